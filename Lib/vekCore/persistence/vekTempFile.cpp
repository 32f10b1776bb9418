#include "persistence/vekTempFile.h"

#include "persistence/vekExceptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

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

// Writes what the system holds of the file or folder through to the disk.
bool syncToDisk(const QString &aPath, int aFlags)
{
    const int fd = ::open(QFile::encodeName(aPath).constData(), aFlags | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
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
    // Without the first sync a power cut after the rename can leave the target empty or half
    // written; without the second the rename itself may not have reached the disk.
    if (!syncToDisk(fPath, O_RDWR))
        throw EvFile(QStringLiteral("Cannot create file \"%1\". %2").arg(fTarget, systemError(errno)));
    // rename() replaces the target in one step; QFile::rename refuses to overwrite.
    if (std::rename(QFile::encodeName(fPath).constData(), QFile::encodeName(fTarget).constData()) != 0)
        throw EvFile(QStringLiteral("Cannot create file \"%1\". %2").arg(fTarget, systemError(errno)));
    fCommitted = true;
    if (!syncToDisk(QFileInfo(fTarget).absolutePath(), O_RDONLY | O_DIRECTORY))
        throw EvFile(QStringLiteral("Cannot create file \"%1\". %2").arg(fTarget, systemError(errno)));
}

void vRemoveStaleTempFilesBeside(const QString &aTarget)
{
    const QFileInfo target(aTarget);
    const QRegularExpression leftOver(QStringLiteral("^") + QRegularExpression::escape(target.fileName())
                                      + QStringLiteral("\\.[A-Za-z0-9]{6}\\.tmp(-journal)?$"));
    const QDir folder = target.absoluteDir();
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden)) {
        if (leftOver.match(name).hasMatch())
            QFile::remove(folder.filePath(name));
    }
}
