#include "persistence/vekTempFile.h"

#include "persistence/vekExceptions.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

QString systemError(int aErrno) { return QString::fromLocal8Bit(std::strerror(aErrno)); }

// "<target>.<six letters>.tmp"
QString tempNameBeside(const QString &aTarget)
{
    static const char cLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString suffix;
    for (int i = 0; i < 6; ++i)
        suffix += QLatin1Char(cLetters[QRandomGenerator::global()->bounded(int(sizeof cLetters) - 1)]);
    return aTarget + QLatin1Char('.') + suffix + QStringLiteral(".tmp");
}

} // namespace

TvTempFileBeside::TvTempFileBeside(const QString &aTarget) : fTarget(aTarget)
{
    // The file is made with the mode of any new file, the process's umask applied by the system as
    // it creates it: the result needs no mode of its own later, and the umask is never touched
    // (changing it, even for a moment, would race with every other thread that creates files).
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
        const QString path = tempNameBeside(aTarget);
        const int fd = ::open(QFile::encodeName(path).constData(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            fPath = path;
            return;
        }
        error = errno;
    }
    throw EvFile(QStringLiteral("Cannot create file \"%1\". %2").arg(aTarget, systemError(error)));
}

TvTempFileBeside::~TvTempFileBeside()
{
    if (!fCommitted)
        QFile::remove(fPath);
}

void TvTempFileBeside::Commit()
{
    // rename() replaces the target in one step; QFile::rename refuses to overwrite.
    if (std::rename(QFile::encodeName(fPath).constData(), QFile::encodeName(fTarget).constData()) != 0)
        throw EvFile(QStringLiteral("Cannot create file \"%1\". %2").arg(fTarget, systemError(errno)));
    fCommitted = true;
}
