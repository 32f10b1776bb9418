#include "images/vekImageContainer.h"

#include "persistence/vekExceptions.h"
#include "platform/vekFilesMisc.h"
#include "images/vekImageFiles.h"
#include "project/vekProjectServices.h"
#include "logformats/vekTemplates.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

// Duplicates and renamed merged images are numbered "<name> 1" to "<name> 100".
constexpr int cMaxNameNumber = 100;

// Copies a photograph of a merged image where this project has no file of that name, making the
// target folder first. A file already there is never replaced: it is the same photograph, or one
// that this project's frames and items stand on.
void copyIfAbsent(const QString &aSource, const QString &aTarget)
{
    if (!QFileInfo(aSource).isFile() || QFileInfo::exists(aTarget))
        return;
    vForceDirectories(QFileInfo(aTarget).absolutePath());
    vCopyFileOver(aSource, aTarget);
}

// True when the merged image brings a photograph that is not the one this project has under that
// name. A copy with the same bytes, or a photograph on one side only, is no difference; a file of
// ours that cannot be read counts as one, so that it is left alone.
bool differsFromOurs(const QString &aTheirs, const QString &aOurs)
{
    return QFileInfo(aTheirs).isFile() && QFileInfo::exists(aOurs) && !vIsSameFile(aTheirs, aOurs)
        && !vHaveSameBytes(aTheirs, aOurs);
}

} // namespace

TvImageContainer::TvImageContainer(TvProjectServices *aProject, TvFrameDimContainer *aFrameDimContainer)
    : fProject(aProject), fFrameDimContainer(aFrameDimContainer)
{
}

TvImageContainer::~TvImageContainer() { clearImages(); }

QUuid TvImageContainer::GetClassGUID() const { return QUuid("{E3B6B33B-2621-4B8F-922D-4BD6348ED208}"); }

TvDatabase *TvImageContainer::database() const { return fProject ? fProject->Database() : nullptr; }

TvImage *TvImageContainer::appendImage()
{
    TvImage *image = fImages.Add(std::make_unique<TvImage>(fProjectPath, this));
    image->setContainerIdx(fImages.Count() - 1);
    return image;
}

void TvImageContainer::clearImages()
{
    fActiveImage = nullptr;
    fImages.Clear();
}

void TvImageContainer::renumber()
{
    for (int i = 0; i < fImages.Count(); ++i)
        fImages[i]->setContainerIdx(i);
}

bool TvImageContainer::hasImageNamed(const QString &aName) const
{
    for (const TvImage *image : fImages) {
        if (image->Name() == aName)
            return true;
    }
    return false;
}

bool TvImageContainer::isNameTaken(const QString &aName, const QStringList &aAlsoTaken) const
{
    // A photograph kept in the folder must not be overwritten, and a stale rectified file would
    // make a new image look rectified with another tray's picture.
    return hasImageNamed(aName) || aAlsoTaken.contains(aName)
        || QFileInfo::exists(vProjectFile(fProjectPath, cRawFolderName, aName))
        || QFileInfo::exists(vProjectFile(fProjectPath, cUndistortedFolderName, aName));
}

QString TvImageContainer::freeImageName(const QString &aName, const QStringList &aAlsoTaken) const
{
    const QFileInfo name(aName);
    const QString extension = name.suffix().isEmpty() ? QString() : QLatin1Char('.') + name.suffix();
    for (int n = 1; n <= cMaxNameNumber; ++n) {
        const QString candidate = name.completeBaseName() + QLatin1Char(' ') + QString::number(n) + extension;
        if (!isNameTaken(candidate, aAlsoTaken))
            return candidate;
    }
    return {};
}

TvImage *TvImageContainer::AddImage(const QString &aFileName)
{
    const QString name = vFileNamePart(aFileName);
    if (hasImageNamed(name))
        return nullptr;
    TvImage *image = nullptr;
    BlockTransmit([&] {
        image = appendImage();
        if (!fActiveImage)
            fActiveImage = image;
        try {
            image->MakeNewIDGUID();
            image->setName(name);
            image->CopyRawFileToRawFolder(aFileName);
            image->SaveToDB(database());
        } catch (...) {
            try {
                RemoveImage(image, false);
            } catch (...) {
                // The failure that made the image go is the one to report.
            }
            throw;
        }
    });
    return image;
}

int TvImageContainer::RemoveImage(TvImage *aImage, bool aDeleteFiles)
{
    const int index = fImages.IndexOf(aImage);
    if (index < 0)
        return -1;
    BlockTransmit([&] {
        const QString name = aImage->Name();
        const QString rawFile = aImage->getRawImageFileName();
        const QString undistortedFile = aImage->getUndistortedImageFileName();
        if (fProject)
            fProject->RemoveElementsOnImage(*aImage);
        aImage->DeleteFromDB(database());
        const bool wasActive = aImage == fActiveImage;
        if (wasActive)
            fActiveImage = nullptr;
        fImages.Delete(index);
        renumber();
        if (wasActive && !fImages.IsEmpty())
            fActiveImage = fImages[0];
        // A file that another image of the same name (from a damaged project file) still shows stays.
        if (aDeleteFiles && !name.isEmpty() && !hasImageNamed(name)) {
            QFile::remove(rawFile);
            QFile::remove(undistortedFile);
        }
    });
    return index;
}

void TvImageContainer::DuplicateImages(const std::vector<TvImage *> &aImages, int aNumberOfDuplicates)
{
    BlockTransmit([&] {
        try {
            for (TvImage *source : aImages) {
                if (!fImages.Contains(source))
                    continue;
                int copies = 0;
                for (int k = 0; k < aNumberOfDuplicates; ++k) {
                    const QString name = freeImageName(source->Name());
                    if (name.isEmpty())
                        continue;
                    const QString copyFile = vProjectFile(source->ProjectPath(), cRawFolderName, name);
                    vCopyFileOver(source->getRawImageFileName(), copyFile);
                    TvImage *copy = AddImage(copyFile);
                    if (!copy)
                        continue;
                    ++copies;
                    fImages.Insert(fImages.IndexOf(source) + copies, fImages.Extract(fImages.IndexOf(copy)));
                }
            }
        } catch (...) {
            renumber();
            SaveToDB(database());
            throw;
        }
        renumber();
        SaveToDB(database());
    });
}

void TvImageContainer::SortImagesUsingList(const std::vector<TvImage *> &aImageList)
{
    BlockTransmit([&] {
        std::vector<std::pair<int, std::unique_ptr<TvImage>>> ranked;
        while (!fImages.IsEmpty()) {
            std::unique_ptr<TvImage> image = fImages.Extract(0);
            const auto found = std::find(aImageList.begin(), aImageList.end(), image.get());
            const int rank = found == aImageList.end() ? -1 : int(found - aImageList.begin());
            ranked.emplace_back(rank, std::move(image));
        }
        std::stable_sort(ranked.begin(), ranked.end(),
                         [](const auto &aA, const auto &aB) { return aA.first < aB.first; });
        for (auto &entry : ranked)
            fImages.Add(std::move(entry.second));
        renumber();
        SaveToDB(database());
    });
}

void TvImageContainer::RenameImage(TvImage *aImage, const QString &aNewName)
{
    if (!aImage || !fImages.Contains(aImage))
        return;
    BlockTransmit([&] {
        const QString oldName = aImage->Name();
        aImage->ChangeName(aNewName);
        try {
            aImage->SaveToDB(database());
        } catch (...) {
            // The row still names the old files: give them their names back.
            try {
                aImage->ChangeName(oldName);
            } catch (...) {
            }
            throw;
        }
    });
}

std::vector<QString> TvImageContainer::mergedImageNames(const TvImageContainer &aMergeContainer) const
{
    std::vector<QString> names;
    QStringList newNames; // the names planned for images that are not here yet
    // Two projects kept in one folder share their photographs: there a file under the merged image's
    // name is its own.
    const bool sharedFolder = vIsSameFile(aMergeContainer.ProjectPath(), fProjectPath);
    for (const TvImage *other : aMergeContainer.Images()) {
        // An image here whose name a damaged file left empty has no files to keep: it is named anew.
        if (const TvImage *here = fImages.FindByGUID(other->IDGUID()); here && !here->Name().isEmpty()) {
            names.push_back(here->Name());
            continue;
        }
        QString name = other->Name();
        // An image without a name has no files, so its name takes nothing from another image.
        const bool taken =
            sharedFolder ? hasImageNamed(name) || newNames.contains(name) : isNameTaken(name, newNames);
        if (!name.isEmpty() && taken) {
            name = freeImageName(other->Name(), newNames);
            if (name.isEmpty())
                throw EvFile(QStringLiteral("The merged image \"%1\" cannot be added: every free name for it "
                                            "is taken.")
                                 .arg(other->Name()));
        }
        newNames << name;
        names.push_back(name);
    }
    return names;
}

QStringList TvImageContainer::AddImages(const TvImageContainer &aMergeContainer, const TvWorkStep &aStep)
{
    const std::vector<QString> names = mergedImageNames(aMergeContainer);
    QStringList report;
    QStringList kept; // images here whose photographs differ from the merged ones
    BlockTransmit([&] {
        try {
            // Each image taken over, or kept as it was, is a step done.
            for (int i = 0; i < aMergeContainer.Count(); ++i, vStepDone(aStep)) {
                const TvImage *other = aMergeContainer.Images()[i];
                const QString &name = names[size_t(i)];
                const QString raw = vProjectFile(fProjectPath, cRawFolderName, name);
                const QString undistorted = vProjectFile(fProjectPath, cUndistortedFolderName, name);
                TvImage *image = fImages.FindByGUID(other->IDGUID());
                // A copy of this project logged elsewhere may carry another picture under the image's
                // name. This project's frames, reference points and items stand on its own
                // photograph: the image stays as it is, photographs and record alike.
                if (image
                    && (differsFromOurs(other->getRawImageFileName(), raw)
                        || differsFromOurs(other->getUndistortedImageFileName(), undistorted))) {
                    kept << u'"' + name + u'"';
                    continue;
                }
                // Rectified here but not there: our rectified picture was made with our frame and
                // reference points, which the merged record would replace with others.
                if (image && QFileInfo::exists(undistorted)
                    && !QFileInfo(other->getUndistortedImageFileName()).isFile())
                    continue;
                copyIfAbsent(other->getRawImageFileName(), raw);
                copyIfAbsent(other->getUndistortedImageFileName(), undistorted);
                const bool isNew = !image;
                if (isNew)
                    image = appendImage();
                try {
                    other->CopyTo(*image, false);
                    image->setName(name);
                    hookup(image);
                    image->SaveToDBWithinParent(database());
                } catch (...) {
                    if (isNew)
                        fImages.Remove(image);
                    throw;
                }
                if (name == other->Name())
                    continue;
                if (isNew)
                    report << QStringLiteral("The merged image \"%1\" was added as \"%2\": another image or "
                                             "photograph of this project has that name.")
                                  .arg(other->Name(), name);
                else
                    report << QStringLiteral("The merged image \"%1\" is called \"%2\" in this project.")
                                  .arg(other->Name(), name);
            }
        } catch (...) {
            renumber();
            throw;
        }
        renumber();
    });
    if (!kept.isEmpty())
        report << QStringLiteral("These photographs of this project differ from the merged project's of the same "
                                 "images and were kept as they were, with the frames set on them: %1. The merged "
                                 "project's photographs are still in its folder \"%2\".")
                      .arg(kept.join(QStringLiteral(", ")), QDir::toNativeSeparators(aMergeContainer.ProjectPath()));
    return report;
}

bool TvImageContainer::FindImageByGUID(const QUuid &aGUID, TvImage *&aImage) const
{
    aImage = fLookups.Built() ? fLookups.Find(aGUID) : fImages.FindByGUID(aGUID);
    return aImage != nullptr;
}

void TvImageContainer::GoToImage(TvImage *aImage)
{
    BlockTransmit([&] {
        // An image of another container never becomes this one's active image.
        if (!aImage || fImages.Contains(aImage))
            fActiveImage = aImage;
    });
}

void TvImageContainer::GoToFirstImage() { GoToImage(fImages.IsEmpty() ? nullptr : fImages[0]); }

void TvImageContainer::GoToLastImage() { GoToImage(fImages.IsEmpty() ? nullptr : fImages[Count() - 1]); }

void TvImageContainer::GoToNextImage()
{
    const int index = getActiveImageIdx();
    if (fImages.IsEmpty())
        GoToImage(nullptr);
    else if (index < 0)
        GoToFirstImage();
    else if (index >= Count() - 1)
        GoToLastImage();
    else
        GoToImage(fImages[index + 1]);
}

void TvImageContainer::GoToPreviousImage()
{
    const int index = getActiveImageIdx();
    if (index > 0)
        GoToImage(fImages[index - 1]);
    else
        GoToFirstImage();
}

void TvImageContainer::setActiveImageIdx(int aImageIdx)
{
    if (aImageIdx >= 0 && aImageIdx < Count())
        GoToImage(fImages[aImageIdx]);
}

void TvImageContainer::hookup(TvImage *aImage)
{
    TvFrameDim *frameDim = nullptr;
    if (fFrameDimContainer)
        fFrameDimContainer->FindFrameDimByGUID(aImage->FrameDimIDGUID(), frameDim);
    aImage->setFrameDim(frameDim);
}

void TvImageContainer::setProjectPath(const QString &aProjectPath)
{
    // Every photograph is copied before any image moves: a copy that fails leaves them all behind.
    TvPendingCopies copies;
    CopyFilesBeside(aProjectPath, copies);
    copies.Commit();
    RelocateTo(aProjectPath);
}

void TvImageContainer::CopyFilesBeside(const QString &aProjectPath, TvPendingCopies &aCopies) const
{
    for (const TvImage *image : fImages)
        image->CopyFilesBeside(aProjectPath, aCopies);
}

void TvImageContainer::RelocateTo(const QString &aProjectPath)
{
    BlockTransmit([&] {
        fProjectPath = aProjectPath;
        for (TvImage *image : fImages)
            image->RelocateTo(aProjectPath);
    });
}

void TvImageContainer::doLoadFromStream(TvStream &aStream, quint32 aVersion)
{
    clearImages();
    const qint32 count = aStream.ReadCount(cMinRecordBytes);
    for (qint32 i = 0; i < count; ++i) {
        TvImage *image = appendImage();
        try {
            image->LoadFromStream(aStream);
            hookup(image);
        } catch (...) {
            fImages.Remove(image);
            throw;
        }
    }
    TvImage *active = nullptr;
    if (aVersion >= 2)
        active = fImages.FindByGUID(aStream.ReadGUID());
    if (!active && !fImages.IsEmpty())
        active = fImages[0];
    fActiveImage = active;
}

void TvImageContainer::doSaveToStream(TvStream &aStream) const
{
    aStream.WriteInt32(fImages.Count());
    for (const TvImage *image : fImages)
        image->SaveToStream(aStream);
    aStream.WriteGUID(fActiveImage ? fActiveImage->IDGUID() : QUuid());
}

void TvImageContainer::doLoadFromDB(TvDatabase *aDB)
{
    clearImages();
    TvImage::RowTable().LoadRows(
        *aDB,
        [&](const QUuid &aKey, TvMemoryStream &aData) {
            TvImage *image = appendImage();
            try {
                image->LoadFromStream(aData);
                image->changeIDGUID(aKey);
                hookup(image);
            } catch (...) {
                fImages.Remove(image);
                throw;
            }
        },
        QStringLiteral("ProjectID"), fProject ? fProject->ProjectIDGUID() : QUuid());
    // A project opens on its first image.
    fActiveImage = fImages.IsEmpty() ? nullptr : fImages[0];
}

void TvImageContainer::doSaveToDB(TvDatabase *aDB)
{
    for (TvImage *image : fImages)
        image->SaveToDBWithinParent(aDB);
}
