#include "persistence/vekTempFile.h"

#include "persistence/vekExceptions.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

TvTempFileBeside::TvTempFileBeside(const QString &aTarget) : fTarget(aTarget)
{
    QTemporaryFile file(aTarget + QStringLiteral(".XXXXXX.tmp"));
    if (!file.open())
        throw EvFile(QStringLiteral("Cannot create file \"%1\". %2").arg(aTarget, file.errorString()));
    file.setAutoRemove(false);
    fPath = file.fileName();
}

TvTempFileBeside::~TvTempFileBeside()
{
    if (!fCommitted)
        QFile::remove(fPath);
}

void TvTempFileBeside::Commit()
{
    // A temporary file is private to its owner; the result gets the mode of any new file.
    const mode_t mask = umask(0);
    umask(mask);
    chmod(QFile::encodeName(fPath).constData(), 0666 & ~mask);
    // rename() replaces the target in one step; QFile::rename refuses to overwrite.
    if (std::rename(QFile::encodeName(fPath).constData(), QFile::encodeName(fTarget).constData()) != 0)
        throw EvFile(QStringLiteral("Cannot create file \"%1\". %2").arg(fTarget, QString::fromLocal8Bit(std::strerror(errno))));
    fCommitted = true;
}
