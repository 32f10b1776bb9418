#include "persistence/vekTempFile.h"

#include "persistence/vekExceptions.h"
#include "persistence/vekWriteProbe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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
            // The lock is held on this descriptor until the file is committed or removed; a new
            // file nobody else has opened yet cannot be locked already.
            ::flock(fd, LOCK_EX | LOCK_NB);
            fLockHandle = fd;
            fPath = path;
            return;
        }
        error = errno;
    }
    vRaiseWriteFailure(QStringLiteral("Cannot create file \"%1\".").arg(aTarget), error);
}

TvTempFileBeside::~TvTempFileBeside()
{
    if (!fCommitted)
        QFile::remove(fPath);
    if (fLockHandle >= 0)
        ::close(fLockHandle);
}

void TvTempFileBeside::Commit()
{
    // Without the first sync a power cut after the rename can leave the target empty or half
    // written; without the second the rename itself may not have reached the disk.
    if (!syncToDisk(fPath, O_RDWR))
        vRaiseWriteFailure(QStringLiteral("Cannot create file \"%1\".").arg(fTarget), errno);
    // rename() replaces the target in one step; QFile::rename refuses to overwrite.
    if (std::rename(QFile::encodeName(fPath).constData(), QFile::encodeName(fTarget).constData()) != 0)
        vRaiseWriteFailure(QStringLiteral("Cannot create file \"%1\".").arg(fTarget), errno);
    fCommitted = true;
    if (!syncToDisk(QFileInfo(fTarget).absolutePath(), O_RDONLY | O_DIRECTORY))
        vRaiseWriteFailure(QStringLiteral("Cannot create file \"%1\".").arg(fTarget), errno);
}

TvFileWriter::TvFileWriter(const QString &aPath, const QString &aTarget) : fTarget(aTarget)
{
    fHandle = ::open(QFile::encodeName(aPath).constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_TRUNC, 0666);
    if (fHandle < 0)
        fail(errno);
}

TvFileWriter::~TvFileWriter()
{
    if (fHandle >= 0)
        ::close(fHandle);
}

void TvFileWriter::Write(const char *aData, qint64 aSize)
{
    while (aSize > 0) {
        if (const int fault = vSystemWriteFault(fTarget))
            fail(fault);
        const ssize_t written = ::write(fHandle, aData, size_t(aSize));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
        }
        // A write cut short says nothing of why: the next one, for the rest, does.
        aData += written;
        aSize -= written;
    }
}

bool TvFileWriter::SetModified(qint64 aSecsSinceEpoch)
{
    if (vPassFileTimeProbe(fTarget) != 0)
        return false;
    const timespec times[2] = {{0, UTIME_OMIT}, {time_t(aSecsSinceEpoch), 0}};
    return ::futimens(fHandle, times) == 0;
}

void TvFileWriter::Close()
{
    const int handle = std::exchange(fHandle, -1);
    if (::close(handle) != 0 && errno != EINTR)
        fail(errno);
}

void TvFileWriter::fail(int aErrno)
{
    fFailureErrno = aErrno;
    vRaiseWriteFailure(QStringLiteral("Cannot write file \"%1\".").arg(fTarget), aErrno);
}

namespace {

// Whether a running TvTempFileBeside holds the file: its flock is taken. A file that cannot be
// opened at all is left alone too.
bool heldByAWriter(const QString &aPath)
{
    const int fd = ::open(QFile::encodeName(aPath).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return errno != ENOENT;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

// "<target>.<six letters>.tmp" with the journal's and the zip writer's own suffixes after it. The
// first group is the temporary file the other two belong to, the second its target's name.
QRegularExpression leftOverNames(const QString &aTargetNames)
{
    return QRegularExpression(QStringLiteral("^((") + aTargetNames
                              + QStringLiteral(")\\.[A-Za-z0-9]{6}\\.tmp)(-journal|\\.[A-Za-z0-9]{6})?$"));
}

void removeStaleTempFiles(const QDir &aFolder, const QString &aTargetNames)
{
    const QRegularExpression leftOver = leftOverNames(aTargetNames);
    for (const QString &name : aFolder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QRegularExpressionMatch match = leftOver.match(name);
        if (!match.hasMatch())
            continue;
        // A journal or a zip writer's file belongs to the temporary file it is named after: while
        // that is written, so are they.
        if (heldByAWriter(aFolder.filePath(match.captured(1))))
            continue;
        QFile::remove(aFolder.filePath(name));
    }
}

} // namespace

void vRemoveStaleTempFilesBeside(const QString &aTarget)
{
    const QFileInfo target(aTarget);
    removeStaleTempFiles(target.absoluteDir(), QRegularExpression::escape(target.fileName()));
}

void vRemoveStaleTempFilesIn(const QString &aFolder, const QString &aTargetNames)
{
    const QDir folder(aFolder);
    if (folder.exists())
        removeStaleTempFiles(folder, aTargetNames.isEmpty() ? QStringLiteral(".+") : aTargetNames);
}

QString vTempFileTarget(const QString &aPath)
{
    static const QRegularExpression leftOver = leftOverNames(QStringLiteral(".+"));
    const QFileInfo file(aPath);
    const QRegularExpressionMatch match = leftOver.match(file.fileName());
    return match.hasMatch() ? file.dir().filePath(match.captured(2)) : QString();
}
