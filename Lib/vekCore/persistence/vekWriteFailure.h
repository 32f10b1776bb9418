#pragma once

#include <QString>

// Whether a write failed for want of room: the disk is full (ENOSPC), the user's share of it is used
// up (EDQUOT), or the file grew past what the disk or the system allows (EFBIG). Every writer of the
// program tells these apart from other failures through this one test, and raises them as
// EvDiskFull with the advice of vFileWriteFailure.
bool vIsDiskFull(int aErrno);

// Whether the disk or the folder refused the write itself: a file or folder the user may not write
// (EACCES, EPERM), a disk mounted read-only (EROFS), a disk that did not take the data (EIO). Like a
// full disk these are the user's to mend, not faults of the program.
bool vIsWriteRefused(int aErrno);

// Why writing a file failed, for the message that names the file: the system's words for aErrno
// and, where the user can do something about it (a full disk above all), what to do. Only ENOSPC
// and EDQUOT speak of freeing space; a file too large (EFBIG) is told to go to another disk. aRetry
// ends the advice: what the user does once there is room ("try again", "save again").
QString vFileWriteFailure(int aErrno, const QString &aRetry = QStringLiteral("try again"));

// Raises the failure of a write: aWhat (which file, what was being done) followed by
// vFileWriteFailure; an EvDiskFull when the disk had no room (aDetail for the report, if any), an
// EvWriteRefused when the disk or folder refused it (vIsWriteRefused), else an EvFile.
[[noreturn]] void vRaiseWriteFailure(const QString &aWhat, int aErrno, const QString &aRetry = QStringLiteral("try again"),
                                     const QString &aDetail = {});
