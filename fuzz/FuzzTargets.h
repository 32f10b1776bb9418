#pragma once

// The fuzz targets: each takes one input of any bytes, returns 0, and ends the process (a trap)
// when it finds the program doing something it must not. Built into the libFuzzer programs by
// scripts/fuzz, and replayed over every committed input by the tests.

#include <QString>

#include <cstddef>
#include <cstdint>

using TvFuzzEntry = int (*)(const uint8_t *aData, size_t aSize);

struct TvFuzzTarget
{
    const char *fName; // also the name of its folders under corpus/ and crashes/
    TvFuzzEntry fEntry;
};

// Every target, in the order scripts/fuzz runs them.
extern const TvFuzzTarget cFuzzTargets[];
extern const size_t cFuzzTargetCount;

int vFuzzStream(const uint8_t *aData, size_t aSize);
int vFuzzXlsx(const uint8_t *aData, size_t aSize);
int vFuzzXls(const uint8_t *aData, size_t aSize);
int vFuzzXlsRecords(const uint8_t *aData, size_t aSize);
int vFuzzZipRestore(const uint8_t *aData, size_t aSize);
int vFuzzCsv(const uint8_t *aData, size_t aSize);

// A folder of this process's own for the files a target writes, removed when the process ends.
QString vFuzzScratchFolder();
// Writes the input to a file of that name in the scratch folder and returns its path.
QString vFuzzWriteInput(const QString &aName, const uint8_t *aData, size_t aSize);
// Ends the process with a message on standard error: the fault a target looks for was found.
[[noreturn]] void vFuzzFault(const char *aWhat);
