#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// File masks as the backup uses them, separated by ";": "*" and "?" wildcards, any letter case,
// "*.*" matching names without a dot too, and a mask with a folder part ("Raw\*.*" or "Raw/*.*")
// matching only below that folder of the base folder, at any depth.
class TvFileMasks
{
public:
    explicit TvFileMasks(const QString &aMasks);
    bool IsEmpty() const { return fMasks.isEmpty(); }
    // aRelativePath: a file's path below the base folder, "/" separated.
    bool Matches(const QString &aRelativePath) const;

private:
    struct Mask
    {
        QString fFolder; // empty: any folder
        QString fName;
    };
    QList<Mask> fMasks;
};

// Packs a folder into a zip archive and unpacks an archive into a folder, showing a progress window
// owned by the parent form meanwhile. Both run to completion on the calling thread.
class TvArchiver
{
public:
    explicit TvArchiver(QWidget *aParentForm) : fParentForm(aParentForm) {}

    const QString &ArchiveFileName() const { return fArchiveFileName; }
    // The name with its extension made ".zip" (added when there is none); ".ZIP" or any other letter
    // case of it is kept.
    void setArchiveFileName(const QString &aFileName);

    // Files to leave out and files to add in a second pass, as TvFileMasks; empty means none.
    QString fExclusionMask;
    QString fInclusionMask;

    // Writes a new archive of every file below the folder except those the exclusion mask names,
    // then those the inclusion mask names; the archive itself is never packed into itself. An older
    // archive of the same name is replaced only once the new one is complete. Raises EvFile when
    // nothing is there to archive or the archive cannot be written.
    void Archive(const QString &aSourceFolder);

    // Whether a restore may replace files already in the target folder; the caller asks the user
    // first. Off: such a file stops the restore before anything is written.
    bool fReplaceExisting = false;

    // Unpacks every entry the exclusion mask leaves, creating the folder and the archive's
    // subfolders. Nothing is written, and EvFile raised, when an entry would land outside the
    // folder (absolute paths, "..", drive letters, links), has a control character in its name or,
    // unless fReplaceExisting, would land on a file that is already there; a failure half-way
    // removes what this restore wrote. A file that is replaced is written beside itself and renamed
    // over it only once every entry is out, so a failed restore leaves it as it was. A file system
    // that refuses to set file times stops nothing: such files keep the time they were written at.
    // A restore cut short (killed, a power cut) first takes away what the unfinished one wrote, as
    // ClearUnfinishedRestore does. A relative folder is taken from the current folder.
    void RestoreToFolder(const QString &aTargetFolder);

    // Takes away what a restore into the folder wrote when it ended before it could finish, as its
    // journal in the folder lists them: its temporary copies beside the files it was writing, the
    // files it created that are unchanged since (the size and time they were written with), and
    // the folders it created once they are empty; nothing else. Raises EvFile when a restore into
    // the folder is running still.
    static void ClearUnfinishedRestore(const QString &aTargetFolder);

    // Whether the folder holds anything that ClearUnfinishedRestore would not take away: what a
    // restore must ask about before it writes there. It only asks: nothing is taken away, not even
    // the temporary copies that an unfinished restore was writing (those count as its own).
    static bool HoldsMoreThanAnUnfinishedRestoreLeft(const QString &aTargetFolder);

private:
    QWidget *fParentForm;
    QString fArchiveFileName;
};
