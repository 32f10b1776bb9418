#pragma once

#include <QByteArray>
#include <QString>

#include "persistence/vekWriteFailure.h"

// A temporary file beside a target, for libraries that write a file by its path (the workbook and
// zip writers). The target is replaced only by Commit, in one rename, so a failure half-way leaves
// the earlier file as it was; an uncommitted temporary file is removed. While the object lives it
// holds an exclusive flock on the file, which tells every sweep of stale temporary files, in this
// program or another running copy of it, that the file is being written.
class TvTempFileBeside
{
public:
    // Raises EvFile "Cannot create file ..." when the target's folder is not writable.
    explicit TvTempFileBeside(const QString &aTarget);
    ~TvTempFileBeside();
    TvTempFileBeside(const TvTempFileBeside &) = delete;
    TvTempFileBeside &operator=(const TvTempFileBeside &) = delete;

    const QString &Path() const { return fPath; }
    // Writes the temporary file through to the disk, renames it over the target and writes the
    // folder's new entry through as well, so that a machine that dies right after still finds the
    // whole file under its name; raises EvFile when any of it fails.
    void Commit();

private:
    QString fTarget;
    QString fPath;
    int fLockHandle = -1;
    bool fCommitted = false;
};

// Removes what an earlier TvTempFileBeside of aTarget left when the program ended before it could
// (a crash, a kill or a power cut in the middle of a save): "<target>.<six letters>.tmp", the
// database journal "<...>.tmp-journal" and the zip writer's own "<...>.tmp.<six letters>". A file
// whose TvTempFileBeside still lives, in this process or another, is left alone; nothing else in the
// folder is touched.
void vRemoveStaleTempFilesBeside(const QString &aTarget);

// The target whose TvTempFileBeside left the file aPath (its temporary file, or the database
// journal or zip writer's file of one), or empty when aPath is no such file.
QString vTempFileTarget(const QString &aPath);

// The same for every target in aFolder whose file name matches aTargetNames (a regular expression
// matched against the whole name; any name when empty): for the folders that the program writes
// photographs or archives into, where a write cut short may have been for any file.
void vRemoveStaleTempFilesIn(const QString &aFolder, const QString &aTargetNames = {});

// Writes a file from the start, all of every piece handed to it: a write that the system cuts short
// (as it does when the disk fills up half-way) is carried on until the system names the cause.
// Every failure raises EvFile "Cannot write file "<aTarget>". <cause and what to do>" (EvDiskFull when
// the disk had no room), where aTarget is the file the user knows (the temporary file's target).
class TvFileWriter
{
public:
    // Creates the file, or empties the one there.
    TvFileWriter(const QString &aPath, const QString &aTarget);
    ~TvFileWriter();
    TvFileWriter(const TvFileWriter &) = delete;
    TvFileWriter &operator=(const TvFileWriter &) = delete;

    void Write(const char *aData, qint64 aSize);
    void Write(const QByteArray &aData) { Write(aData.constData(), aData.size()); }
    // Gives the file the time it was last changed (seconds since 1970). Some file systems refuse
    // (FAT mounted for another user, some network shares): the file is whole all the same, so that
    // is no failure; false tells the caller the file keeps the time it was written at.
    [[nodiscard]] bool SetModified(qint64 aSecsSinceEpoch);
    // Closes the file; a failure (some file systems report a full disk only now) raises.
    void Close();
    // After a failure: the system's error number.
    int FailureErrno() const { return fFailureErrno; }

private:
    [[noreturn]] void fail(int aErrno);

    QString fTarget;
    int fFailureErrno = 0;
    int fHandle = -1;
};
