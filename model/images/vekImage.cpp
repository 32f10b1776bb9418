/*
 * Implements the image record: its two photograph files, its frame-dimension scale and its stored
 * form. The constructor builds the R, E and U frames, the geometry and the dividers, and gives
 * each a new identity; the destructor detaches every element still registered. Renaming renames
 * both files and undoes the renames on failure. Moving to another project folder copies the files
 * through pending copies, commits them, and only then changes the path. The stream and database
 * paths share one record layout, read in the order it is written.
 */
#include "images/vekImage.h"

#include "persistence/vekExceptions.h"
#include "platform/vekFilesMisc.h"
#include "images/vekImageContainer.h"
#include "items/vekImageElements.h"
#include "images/vekImageFiles.h"
#include "images/vekImageFrames.h"
#include "images/vekImageGeometry.h"
#include "project/vekProjectServices.h"
#include "logformats/vekTemplates.h"

#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <initializer_list>
#include <vector>

namespace {

// The reserved field of the current record: 33 bytes, written as zeros and skipped when read.
constexpr int cReservedBytes = 33;

// Folders and missing paths both give false, so a folder under a file's name is not taken for the
// file.
bool fileExists(const QString &aFileName) { return QFileInfo(aFileName).isFile(); }

// Renames one file and checks that the new file is there afterwards.
void renameFile(const QString &aFrom, const QString &aTo)
{
    QFile file(aFrom);
    // A rename that reports success but leaves nothing at aTo is treated as a failure too.
    if (!file.rename(aTo) || !fileExists(aTo))
        throw EvFile(QStringLiteral("Cannot rename file \"%1\" to \"%2\". %3").arg(aFrom, aTo, file.errorString()));
}

// Copies a file into a folder of a project, making the folder first.
void copyIntoFolder(const QString &aSource, const QString &aTarget)
{
    // The folder is made first, so copying into a project whose Raw or Undistorted folder is
    // missing still works.
    vForceDirectories(QFileInfo(aTarget).absolutePath());
    vCopyFileOver(aSource, aTarget);
}

} // namespace

TvImage::TvImage(const QString &aProjectPath, TvImageContainer *aContainer)
    : fContainer(aContainer)
    , fProjectPath(aProjectPath)
    , fRFrame(std::make_unique<TvRFrame>())
    , fEFrame(std::make_unique<TvEFrame>())
    , fUFrame(std::make_unique<TvUFrame>())
{
    // Unlike the frames, the geometry and dividers are given the image itself.
    fGeometry = std::make_unique<TvGeometry>(this);
    fCoreTrayDividers = std::make_unique<TvCoreTrayDividers>(this);
    // Every stored record carries an identity; the parts keep theirs through saving and loading.
    for (TvPersistent *part : std::initializer_list<TvPersistent *>{fRFrame.get(), fEFrame.get(), fUFrame.get(),
                                                                     fGeometry.get(), fCoreTrayDividers.get()})
        part->MakeNewIDGUID();
}

TvImage::~TvImage()
{
    // Elements outlive their image: they keep lying nowhere until their log removes them.
    const std::vector<TvImageElement *> elements = fIEManager.Elements();
    // The walk uses a copy of the list, so it does not depend on the manager's list staying the
    // same while elements are detached.
    for (auto it = elements.rbegin(); it != elements.rend(); ++it)
        (*it)->setImage(nullptr);
}

QUuid TvImage::GetClassGUID() const { return QUuid("{504B0E9C-C6FC-4ECE-BA10-4592C8FD4863}"); }

const TvRowTable &TvImage::RowTable()
{
    // Built once, on the first call; every later call returns the same table.
    static const TvRowTable rows(QStringLiteral("Images"), QStringLiteral("ImageID"), true, false);
    return rows;
}

QUuid TvImage::projectIDGUID() const
{
    // Without a container, or a container without a project, the key is a null QUuid.
    return fContainer && fContainer->Project() ? fContainer->Project()->ProjectIDGUID() : QUuid();
}

void TvImage::setName(const QString &aName)
{
    BlockTransmit([&] { fName = vCleanImageName(aName); });
}

void TvImage::ChangeName(const QString &aNewName)
{
    // The same name returns at once: no check, no file touched, nothing transmitted.
    if (aNewName == fName)
        return;
    if (!vIsValidImageName(aNewName))
        throw EvFile(QStringLiteral("\"%1\" cannot be the name of an image.").arg(aNewName));

    const QString oldName = fName;
    // Taken before fName changes, because both paths are built from the name.
    const QString oldFiles[2] = {getRawImageFileName(), getUndistortedImageFileName()};
    // The files renamed so far, so that a failure can give them their old names back.
    std::vector<std::pair<QString, QString>> renamed;
    // Blocked by hand rather than with BlockTransmit, so the failure path can unblock without
    // transmitting.
    BlockTransmission();
    try {
        fName = aNewName;
        const QString newFiles[2] = {getRawImageFileName(), getUndistortedImageFileName()};
        // Both new names are checked before anything moves. If only the undistorted name is taken,
        // the raw file is never renamed.
        if (fileExists(newFiles[0]))
            throw EvFile(QStringLiteral("Raw image file already exists!"));
        if (fileExists(newFiles[1]))
            throw EvFile(QStringLiteral("Undistorted image file already exists!"));
        for (int i = 0; i < 2; ++i) {
            // A missing file is skipped. An image that was never rectified renames only its raw
            // file.
            if (fileExists(oldFiles[i])) {
                renameFile(oldFiles[i], newFiles[i]);
                renamed.emplace_back(oldFiles[i], newFiles[i]);
            }
        }
    } catch (...) {
        // Undone from the last rename to the first; the results of these renames are not checked.
        for (auto it = renamed.rbegin(); it != renamed.rend(); ++it)
            QFile::rename(it->second, it->first);
        fName = oldName;
        UnblockTransmission();
        throw;
    }
    UnblockTransmission();
    Transmit();
}

void TvImage::setFrameDim(TvFrameDim *aFrameDim)
{
    BlockTransmit([&] {
        fFrameDim = aFrameDim;
        // A zero length or width would divide by zero, so such dimensions give a scale of 0. Their
        // GUID is then not taken, and the old one stays.
        if (aFrameDim && aFrameDim->LengthM() > 0.0 && aFrameDim->WidthM() > 0.0) {
            fFrameDimIDGUID = aFrameDim->IDGUID();
            const RvFPoint &u0 = fUFrame->getPoints(0);
            const RvFPoint &u1 = fUFrame->getPoints(1);
            const RvFPoint &u2 = fUFrame->getPoints(2);
            // Example: U points 0 and 1 at x = 100 and x = 1100 with a length of 0.5 m give 2000
            // pixels per metre across. Points 1 and 2 give the scale along the width in the same
            // way.
            fGeometry->setScale(std::fabs(u1.X - u0.X) / aFrameDim->LengthM(),
                                std::fabs(u2.Y - u1.Y) / aFrameDim->WidthM());
        } else {
            fGeometry->setScale(0.0, 0.0);
        }
    });
}

void TvImage::setProjectPath(const QString &aProjectPath)
{
    if (aProjectPath == fProjectPath)
        return;
    // If Commit raises, RelocateTo is never reached and fProjectPath still names the old folder.
    TvPendingCopies copies;
    CopyFilesBeside(aProjectPath, copies);
    copies.Commit();
    RelocateTo(aProjectPath);
}

void TvImage::CopyFilesBeside(const QString &aProjectPath, TvPendingCopies &aCopies) const
{
    // With the same folder, each copy would be a file onto itself.
    if (aProjectPath == fProjectPath)
        return;
    for (const auto &[from, to] : {std::pair(getRawImageFileName(), getRawImageFileName(aProjectPath)),
                                   std::pair(getUndistortedImageFileName(), getUndistortedImageFileName(aProjectPath))}) {
        if (!fileExists(from))
            continue;
        // The folders are made now, before the copies are committed.
        vForceDirectories(QFileInfo(to).absolutePath());
        aCopies.Add(from, to);
    }
}

QString TvImage::getRawImageFileName(const QString &aProjectPath) const
{
    return vProjectFile(aProjectPath, cRawFolderName, fName);
}

QString TvImage::getUndistortedImageFileName(const QString &aProjectPath) const
{
    return vProjectFile(aProjectPath, cUndistortedFolderName, fName);
}

void TvImage::CopyRawFileToRawFolder(const QString &aFileName) { copyIntoFolder(aFileName, getRawImageFileName()); }

void TvImage::CopyUndistortedFileToUndistortedFolder(const QString &aFileName)
{
    copyIntoFolder(aFileName, getUndistortedImageFileName());
}

bool TvImage::GetRawImageAsJPEG(QImage &aImage) const
{
    return fileExists(getRawImageFileName()) && vLoadJPEG(getRawImageFileName(), aImage);
}

bool TvImage::GetUndistortedImageAsJPEG(QImage &aImage) const
{
    // UndistortedImageExists also requires the scale to be set.
    return UndistortedImageExists() && vLoadJPEG(getUndistortedImageFileName(), aImage);
}

bool TvImage::UndistortedImageExists() const
{
    // The rectification writes the scale into the row; a picture without it was left by a
    // rectification cut short (or is no picture of this image's): it has no frames to log on.
    return !fName.isEmpty() && fGeometry->PixPerMetreSet() && fileExists(getUndistortedImageFileName());
}

bool TvImage::CanUndistort() const { return fRFrame->Placed() && fFrameDim; }

void TvImage::doLoadFromStream(TvStream &aStream, quint32 aVersion)
{
    // The fields are read in the order doSaveToStream writes them.
    fFrameDimIDGUID = aStream.ReadGUID();
    // The name builds the paths of the image's files: a damaged or hostile record must not lead
    // them out of the project folder.
    fName = vCleanImageName(aStream.ReadString());
    fRFrame->LoadFromStream(aStream);
    fEFrame->LoadFromStream(aStream);
    fUFrame->LoadFromStream(aStream);
    // Version 3 or later skips the 33 reserved bytes, version 2 skips one byte, and earlier
    // versions have none.
    if (aVersion >= 3)
        aStream.ReadBytes(cReservedBytes);
    else if (aVersion == 2)
        aStream.ReadBytes(1);
    fGeometry->LoadFromStream(aStream);
    fCoreTrayDividers->LoadFromStream(aStream);
}

void TvImage::doSaveToStream(TvStream &aStream) const
{
    aStream.WriteGUID(fFrameDimIDGUID);
    aStream.WriteString(fName);
    fRFrame->SaveToStream(aStream);
    fEFrame->SaveToStream(aStream);
    fUFrame->SaveToStream(aStream);
    // Always written in the current layout, version 3.
    aStream.WriteBytes(QByteArray(cReservedBytes, '\0'));
    fGeometry->SaveToStream(aStream);
    fCoreTrayDividers->SaveToStream(aStream);
}

void TvImage::doLoadFromDB(TvDatabase *aDB) { RowTable().LoadRow(*aDB, IDGUID(), *this); }

void TvImage::doSaveToDB(TvDatabase *aDB)
{
    // The container index is stored as the row's order, and the project GUID as its key.
    RowTable().SaveRow(*aDB, *this, fContainerIdx, {projectIDGUID(), QUuid()});
}

void TvImage::doDeleteFromDB(TvDatabase *aDB) { RowTable().MarkDeleted(*aDB, IDGUID()); }
