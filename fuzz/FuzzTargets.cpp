/*
 * Holds the table of named targets and the helpers they share: one temporary scratch folder per
 * process, a writer that puts an input there as a file, and a fault that prints and traps.
 */
#include "FuzzTargets.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

const TvFuzzTarget cFuzzTargets[] = {
    {"stream", vFuzzStream},           {"xlsx", vFuzzXlsx}, {"xls", vFuzzXls}, {"xls-records", vFuzzXlsRecords},
    {"zip-restore", vFuzzZipRestore}, {"csv", vFuzzCsv},
};
const size_t cFuzzTargetCount = std::size(cFuzzTargets);

QString vFuzzScratchFolder()
{
    // Created on the first call and removed at process exit; every call returns the same path.
    static QTemporaryDir folder;
    return folder.path();
}

QString vFuzzWriteInput(const QString &aName, const uint8_t *aData, size_t aSize)
{
    const QString path = vFuzzScratchFolder() + u'/' + aName;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(reinterpret_cast<const char *>(aData), qint64(aSize)) != qint64(aSize))
        vFuzzFault("the input cannot be written to the scratch folder");
    return path;
}

void vFuzzFault(const char *aWhat)
{
    std::fprintf(stderr, "fuzz fault: %s\n", aWhat);
    std::fflush(stderr);
    __builtin_trap();
}
