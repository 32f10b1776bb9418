#pragma once

#include "images/vekImage.h"
#include "mesh/vekGUIDIndex.h"
#include "mesh/vekOwnedList.h"
#include "platform/vekWorkSteps.h"

#include <QStringList>

class TvFrameDimContainer;
class TvProjectServices;

// The images of a project in their order, and which of them is active. Every image's number is its
// position + 1; image names are unique within the container (exact comparison).
class TvImageContainer : public TvDBPersistent
{
public:
    static constexpr quint32 CURRENT_VERSION = 2;

    // aProject gives the database and the project key; aFrameDimContainer the log format's frame
    // dimensions that images are linked to. Either may be null (a container in the making).
    TvImageContainer(TvProjectServices *aProject, TvFrameDimContainer *aFrameDimContainer);
    ~TvImageContainer() override;

    TvProjectServices *Project() const { return fProject; }
    TvFrameDimContainer *FrameDimContainer() const { return fFrameDimContainer; }
    const TvOwnedList<TvImage> &Images() const { return fImages; }
    int Count() const { return fImages.Count(); }
    TvImage *ActiveImage() const { return fActiveImage; }
    const QString &ProjectPath() const { return fProjectPath; }

    // Adds the photograph as a new image at the end (active when none was): copies it into the
    // "Raw" folder and writes the image's row. Returns null, and copies nothing, when an image of
    // that file name exists. When a step fails the image goes again and the failure passes on.
    TvImage *AddImage(const QString &aFileName);
    // Removes the logged elements on the image, marks its row deleted, frees it and, when asked,
    // deletes its two files unless another image here has the same name and so shows them. Returns
    // the image's former position, -1 when it is not here.
    int RemoveImage(TvImage *aImage, bool aDeleteFiles);
    // Copies each image's photograph aNumberOfDuplicates times under a free name ("<name> <n>.<ext>")
    // and adds the copies right after it, in order. Every image's row is written afterwards: the
    // images behind the copies have moved, and their stored order carries the depth chain.
    void DuplicateImages(const std::vector<TvImage *> &aImages, int aNumberOfDuplicates);
    // Puts the images into the order of aImageList; images missing from it go first. Every image's
    // row is written with its new position, so that a reopened project keeps the order.
    void SortImagesUsingList(const std::vector<TvImage *> &aImageList);
    // Renames the image and its files (TvImage::ChangeName) and writes its row at once, so that the
    // stored project never names files that are gone. The container transmits too, for the lists
    // that show image names. Failures pass on with the image and its files as they were.
    void RenameImage(TvImage *aImage, const QString &aNewName);
    // Takes over the images of another project's container, matched by GUID, with their files, under
    // the names mergedImageNames gives; the texts returned report each image whose name differs
    // there and here. A photograph of this project is never replaced: where the merged one has the
    // same bytes there is nothing to copy, and where it differs (raw or rectified) the image here
    // stays whole, photographs and record, and one text at the end names every such image. An image
    // here changes only once its photographs are copied. When no free name is found nothing changes
    // at all.
    QStringList AddImages(const TvImageContainer &aMergeContainer, const TvWorkStep &aStep = {});
    // The name each image of aMergeContainer takes here, in its order. An image merged before (the
    // same GUID) keeps the name it has here, so that merging a project again finds its photographs
    // under the names they have here; a new image keeps its own name unless another image or a file in the
    // "Raw" or "Undistorted" folder has it, and then takes a free one, so that no photograph of this
    // project is overwritten or taken for the new image's. Raises EvFile, before anything changes,
    // when no free name is found.
    std::vector<QString> mergedImageNames(const TvImageContainer &aMergeContainer) const;

    bool FindImageByGUID(const QUuid &aGUID, TvImage *&aImage) const;
    // While the project's logs load and link their elements the images stand still: between these
    // two, FindImageByGUID answers from an index made once, and nothing may add, remove or re-key an
    // image.
    void BeginImageLookups() { fLookups.Build(fImages); }
    void EndImageLookups() { fLookups.Drop(); }

    // Navigation; each transmits once, also when nothing changes.
    void GoToImage(TvImage *aImage);
    void GoToFirstImage();
    void GoToLastImage();
    void GoToNextImage();
    void GoToPreviousImage();
    bool CanGoToNextImage() const { return getActiveImageIdx() < Count() - 1; }
    bool CanGoToPreviousImage() const { return getActiveImageIdx() > 0; }
    int getActiveImageIdx() const { return fImages.IndexOf(fActiveImage); }
    void setActiveImageIdx(int aImageIdx);

    // Links the image to the frame dimensions of its stored GUID (none when they are not found).
    void hookup(TvImage *aImage);
    // Moves every image into another project folder, files included (Save As): every image moves
    // or, when a copy fails, none does and no file under the new folder has changed.
    void setProjectPath(const QString &aProjectPath);
    // The two halves of setProjectPath, for a caller that has more to commit with the copies.
    void CopyFilesBeside(const QString &aProjectPath, TvPendingCopies &aCopies) const;
    void RelocateTo(const QString &aProjectPath);

    QUuid GetClassGUID() const override;
    quint32 GetVersion() const override { return CURRENT_VERSION; }

protected:
    void doLoadFromStream(TvStream &aStream, quint32 aVersion) override;
    void doSaveToStream(TvStream &aStream) const override;
    void doLoadFromDB(TvDatabase *aDB) override;
    void doSaveToDB(TvDatabase *aDB) override;

private:
    TvDatabase *database() const;
    TvImage *appendImage();
    void clearImages();
    void renumber();
    bool hasImageNamed(const QString &aName) const;
    // True when an image here, one of aAlsoTaken, or a file in the "Raw" or "Undistorted" folder has
    // the name.
    bool isNameTaken(const QString &aName, const QStringList &aAlsoTaken) const;
    // "<base> <n><.ext>" for the first n from 1 to 100 whose name is not taken; empty when none is free.
    QString freeImageName(const QString &aName, const QStringList &aAlsoTaken = {}) const;

    TvProjectServices *fProject;
    TvFrameDimContainer *fFrameDimContainer;
    TvOwnedList<TvImage> fImages;
    TvGUIDIndex<TvImage> fLookups;
    TvImage *fActiveImage = nullptr;
    QString fProjectPath;
};
