#include "persistence/vekWriteProbe.h"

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
