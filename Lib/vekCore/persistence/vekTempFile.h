#pragma once

#include <QString>

// A temporary file beside a target, for libraries that write a file by its path (the workbook and
// zip writers). The target is replaced only by Commit, in one rename, so a failure half-way leaves
// the earlier file as it was; an uncommitted temporary file is removed.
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
    bool fCommitted = false;
};

// Removes what an earlier TvTempFileBeside of aTarget left when the program ended before it could
// (a crash or a power cut in the middle of a save): "<target>.<six letters>.tmp" and the database
// journal beside it. Nothing else in the folder is touched.
void vRemoveStaleTempFilesBeside(const QString &aTarget);
