#include "persistence/vekWriteProbe.h"

#include <cstring>

namespace {

TvWriteProbe &installedProbe()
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

QString vSystemErrorText(int aErrno) { return QString::fromLocal8Bit(std::strerror(aErrno)); }
