#pragma once

#include "persistence/vekExceptions.h"

#include <QString>

// The lock file that guards a database file: in the same folder, named like the database with its
// extension (from the last dot of the last component on) replaced by aExtension + "Lock$", so that
// Kestrane.LogFormats is locked through Kestrane.LogFormatsLock$.
QString vLockFileNameFor(const QString &aFileName, const QString &aExtension);

// Why a lock could not be taken. The message is always "File locked externally."; whether another
// holder has the lock, or the lock file could not be made or opened at all (a folder that cannot be
// written, one that is not there), tells a caller which of the two to explain; the system's own
// words go along as the detail.
class EvFileLocked : public EvPersistent
{
public:
    EvFileLocked(bool aHeldElsewhere, QString aDetail);
    bool HeldElsewhere() const noexcept { return fHeldElsewhere; }

private:
    bool fHeldElsewhere;
};

// A file that this program must have to itself is open in another program (on this computer or
// another, or under another user account), or cannot be held at all. Nothing is wrong with the
// program: the message names the file and says what to do, and it is shown as a plain message,
// never as a crash. A persistence failure, so that it passes on unchanged wherever one does.
class EvFileInUse : public EvPersistent
{
public:
    using EvPersistent::EvPersistent;
    bool IsConditionOfTheWorld() const noexcept override { return true; }
};

// An exclusive lock held by an open descriptor on a lock file: flock(LOCK_EX | LOCK_NB) for as long
// as the object lives. The file's content is never written or read; the locked descriptor alone is
// the lock, so a lock file left behind by a process that died is held by nobody and is taken over.
//
// flock rather than fcntl locks: a process loses an fcntl lock as soon as it closes any descriptor
// of the file, and a lock file must not fall open because some other code glanced at it.
// Not QLockFile either: it writes a process id and decides staleness by its own rules.
class TvFileLock
{
public:
    // Takes the lock, creating the file when it is missing. Raises EvFileLocked ("File locked
    // externally.") when another holder has it, or the file cannot be opened for reading and writing.
    explicit TvFileLock(const QString &aFileName);
    // Deletes the lock file while still holding it, then lets go.
    ~TvFileLock();

    TvFileLock(const TvFileLock &) = delete;
    TvFileLock &operator=(const TvFileLock &) = delete;

    const QString &FileName() const { return fFileName; }

private:
    QString fFileName;
    int fHandle = -1;
};
