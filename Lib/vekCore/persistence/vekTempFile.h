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
    // Renames the temporary file over the target; raises EvFile when that fails.
    void Commit();

private:
    QString fTarget;
    QString fPath;
    bool fCommitted = false;
};
