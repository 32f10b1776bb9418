#include "platform/vekFileLock.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// True while aPath still names the file that aHandle has open.
bool namesOpenFile(int aHandle, const QByteArray &aPath)
{
    struct stat opened{};
    struct stat named{};
    return ::fstat(aHandle, &opened) == 0 && ::stat(aPath.constData(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

} // namespace

QString vLockFileNameFor(const QString &aFileName, const QString &aExtension)
{
    const qsizetype dot = aFileName.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > aFileName.lastIndexOf(QLatin1Char('/')) ? aFileName.left(dot) : aFileName;
    return stem + aExtension + QStringLiteral("Lock$");
}

EvFileLocked::EvFileLocked(bool aHeldElsewhere, QString aDetail)
    : EvPersistent(QStringLiteral("File locked externally."), std::move(aDetail))
    , fHeldElsewhere(aHeldElsewhere)
{
}

TvFileLock::TvFileLock(const QString &aFileName)
    : fFileName(aFileName)
{
    const QByteArray path = QFile::encodeName(aFileName);
    // A holder deletes the file before it lets go. Whoever opened that file just before the
    // deletion then locks a file that no longer has a name, and must take the new one: one retry.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int handle = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (handle < 0)
            throw EvFileLocked(false, QString::fromLocal8Bit(std::strerror(errno)));
        if (::flock(handle, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(handle);
            throw EvFileLocked(error == EWOULDBLOCK, QString::fromLocal8Bit(std::strerror(error)));
        }
        if (namesOpenFile(handle, path)) {
            fHandle = handle;
            return;
        }
        ::close(handle);
    }
    // The name was taken away and made anew twice while we looked: someone else is busy with it.
    throw EvFileLocked(true, QString());
}

TvFileLock::~TvFileLock()
{
    // Deleting before closing means no other process can lock the old file after we let go and
    // believe it holds the name: it finds the name gone (or naming a new file) and starts again.
    // A failed deletion only leaves an unheld lock file behind, which the next opener takes over.
    ::unlink(QFile::encodeName(fFileName).constData());
    ::close(fHandle);
}
