#pragma once

#include <QString>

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
    // Takes the lock, creating the file when it is missing. Raises EvPersistent "File locked
    // externally." when another holder has it, or the file cannot be opened for reading and writing.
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
