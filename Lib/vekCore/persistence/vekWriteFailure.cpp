#include "persistence/vekWriteFailure.h"

#include "persistence/vekExceptions.h"

#include <cerrno>
#include <cstring>

bool vIsDiskFull(int aErrno) { return aErrno == ENOSPC || aErrno == EDQUOT || aErrno == EFBIG; }

bool vIsWriteRefused(int aErrno) { return aErrno == EACCES || aErrno == EPERM || aErrno == EROFS || aErrno == EIO; }

QString vFileWriteFailure(int aErrno, const QString &aRetry)
{
    const QString cause = QString::fromLocal8Bit(std::strerror(aErrno));
    // One advice for every way of running out of room, whichever writer met it: what was saved
    // before is still there, and the same command works once the disk has room.
    const auto noRoom = [&](const QString &aWhat) {
        return cause + QStringLiteral(". ") + aWhat
             + QStringLiteral(" Nothing saved is lost: free some space on the disk, or choose another disk, and %1.").arg(aRetry);
    };
    switch (aErrno) {
    case ENOSPC:
        return noRoom(QStringLiteral("The disk is full."));
    case EDQUOT:
        return noRoom(QStringLiteral("Your share of the disk is used up."));
    case EFBIG:
        // Freeing space never helps here: the file system (FAT takes no file of 4 GiB) or the
        // limit set for this program refuses a file of this size, however empty the disk is.
        return cause + QStringLiteral(". The file is too large for this disk or for the limit this program runs under. "
                                      "Nothing saved is lost: choose another disk, one that takes larger files, and %1.")
                           .arg(aRetry);
    case EACCES:
    case EPERM:
        return cause + QStringLiteral(". The file or its folder may not be written by you (it is read-only, or "
                                      "belongs to another user). Nothing saved is lost: choose a folder you may write "
                                      "to, or have the right to this one given to you, and %1.")
                           .arg(aRetry);
    case EROFS:
        return cause + QStringLiteral(". The disk cannot be written to: keep the project on a disk that can, and %1.").arg(aRetry);
    case EIO:
        return cause + QStringLiteral(". The disk did not take the data: check the disk (or its connection) and %1.").arg(aRetry);
    default:
        return cause;
    }
}

void vRaiseWriteFailure(const QString &aWhat, int aErrno, const QString &aRetry, const QString &aDetail)
{
    const QString message = aWhat + u' ' + vFileWriteFailure(aErrno, aRetry);
    if (vIsDiskFull(aErrno))
        throw EvDiskFull(message, aErrno, aDetail);
    if (vIsWriteRefused(aErrno))
        throw EvWriteRefused(message, aDetail);
    throw EvFile(message, aDetail);
}
