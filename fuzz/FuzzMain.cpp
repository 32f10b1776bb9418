// The libFuzzer program of one target, named by KESTRANE_FUZZ_ENTRY.
#include "FuzzTargets.h"

#include <QApplication>

// Runs once before any input. It forces the offscreen platform, then builds one QApplication whose
// static argc and argv outlive it, as Qt requires.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "kestrane-fuzz";
    static char *argv[] = {name, nullptr};
    static QApplication application(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *aData, size_t aSize) { return KESTRANE_FUZZ_ENTRY(aData, aSize); }
