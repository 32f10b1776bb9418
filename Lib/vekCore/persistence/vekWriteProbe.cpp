/*
 * Keeps the test hooks that writers pass: two probes and one system write fault, each held in a
 * function-local static and empty until a test installs it. An empty hook answers 0, so writing
 * goes on as usual. The fault also has an atomic flag, so a writer can learn that none is
 * installed with one load and without touching the std::function.
 */
#include "persistence/vekWriteProbe.h"

#include <atomic>

namespace {

TvWriteProbe &installedProbe()
{
    static TvWriteProbe probe;
    return probe;
}

TvWriteProbe &installedFileTimeProbe()
{
    static TvWriteProbe probe;
    return probe;
}

} // namespace

void vInstallWriteProbe(TvWriteProbe aProbe) { installedProbe() = std::move(aProbe); }

int vPassWriteProbe(const QString &aFile)
{
    const TvWriteProbe &probe = installedProbe();
    return probe ? probe(aFile) : 0;
}

void vInstallFileTimeProbe(TvWriteProbe aProbe) { installedFileTimeProbe() = std::move(aProbe); }

int vPassFileTimeProbe(const QString &aFile)
{
    const TvWriteProbe &probe = installedFileTimeProbe();
    return probe ? probe(aFile) : 0;
}

namespace {

TvSystemWriteFault &installedFault()
{
    static TvSystemWriteFault fault;
    return fault;
}

std::atomic<bool> gFaultInstalled{false};

} // namespace

void vInstallSystemWriteFault(TvSystemWriteFault aFault)
{
    // The flag changes before the function is stored. vSystemWriteFault still checks the function
    // itself, so the flag only serves as a quick way out.
    gFaultInstalled.store(bool(aFault));
    installedFault() = std::move(aFault);
}

bool vSystemWriteFaultInstalled() { return gFaultInstalled.load(std::memory_order_relaxed); }

int vSystemWriteFault(const QString &aFile)
{
    if (!vSystemWriteFaultInstalled())
        return 0;
    const TvSystemWriteFault &fault = installedFault();
    return fault ? fault(aFile) : 0;
}
