#pragma once

#include <QImage>
#include <QString>

#include <memory>
#include <vector>

class TvTempFileBeside;

// The photograph files of a project: the raw photographs in the project folder's "Raw" folder and
// the rectified images in "Undistorted", each under the image's name.

inline const QString cRawFolderName = QStringLiteral("Raw");
inline const QString cUndistortedFolderName = QStringLiteral("Undistorted");

// <project folder>/<folder>/<name>: where a photograph of a project lies.
QString vProjectFile(const QString &aProjectPath, const QString &aFolder, const QString &aName);

// The file-name part of a path, whichever of "/" and "\" separates its folders.
QString vFileNamePart(const QString &aPath);

// True when aName can name an image: not empty, "." or "..", and without a folder separator, so that
// the image's files stay inside the project's photograph folders.
bool vIsValidImageName(const QString &aName);

// An image name read from a project file or taken from a merged project, made safe to build file
// paths from: only its file-name part is kept, and "." or ".." (which name folders, not photographs)
// become empty, the name of an image without files.
QString vCleanImageName(const QString &aName);

// True when both names lead to one existing file.
bool vIsSameFile(const QString &aFileA, const QString &aFileB);

// True when both files exist and hold the same bytes (a copy of a photograph, made by the program
// or by anyone). False when either cannot be read.
bool vHaveSameBytes(const QString &aFileA, const QString &aFileB);

// Copies aSource over aTarget through a temporary file beside it, so that a failed copy never
// leaves half a photograph under the target's name. A copy onto the file itself does nothing. A
// missing source or any failure raises EvFile.
void vCopyFileOver(const QString &aSource, const QString &aTarget);

// Copies of several files that land together: each is made in a temporary file beside its target,
// and no target changes until Commit renames them all into place. The copies not committed are
// removed when the object goes, so a failure while copying leaves every target as it was.
class TvPendingCopies
{
public:
    TvPendingCopies();
    ~TvPendingCopies();
    TvPendingCopies(const TvPendingCopies &) = delete;
    TvPendingCopies &operator=(const TvPendingCopies &) = delete;

    // Copies aSource into a temporary file beside aTarget, whose folder must exist. A copy onto the
    // file itself is left out. A missing source or any failure raises EvFile.
    void Add(const QString &aSource, const QString &aTarget);
    void Commit();

private:
    std::vector<std::unique_ptr<TvTempFileBeside>> fCopies;
};

// Decodes a JPEG file as it is stored: no rotation from its orientation tag, since reference points
// are pixels of the file, and with an allocation limit that admits 48-megapixel photographs. False
// when the file is missing or cannot be decoded; never raises.
bool vLoadJPEG(const QString &aFileName, QImage &aImage) noexcept;

// The pixel size a JPEG file declares in its header, read without decoding it; invalid when the
// file is missing or its header cannot be read. Raises the allocation limit as vLoadJPEG does: call
// it on the GUI thread before a worker decodes, so that the worker only reads the limit.
QSize vJPEGSize(const QString &aFileName) noexcept;
