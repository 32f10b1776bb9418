#pragma once

#include "persistence/vekDataPersistence.h"
#include "items/vekElementManager.h"

#include <QImage>
#include <QString>
#include <QUuid>

#include <memory>

class TvContinuousIntervalEndPoint;
class TvCoreBlock;
class TvDiscreteInterval;
class TvFrameDim;
class TvFreeItem;
class TvImageContainer;
class TvPendingCopies;
class TvImageElement;
class TvPointItem;
class TvSegment;
class TvSpacer;
class TvStructure;

// One photograph of a core tray. An image owns everything that turns its pixels into metres: the
// eight-point reference frame placed on the raw photograph, the extent rectangle and frame corners
// on the rectified image, the scale and camera model, and the layout of the tray's channels. It also
// keeps one registry per element kind of the logged elements lying on it.
//
// The raw photograph is <project folder>/Raw/<name> and the rectified image
// <project folder>/Undistorted/<name>; the image's record is a row of the table Images.
class TvImage : public TvDBPersistent
{
public:
    class TvRFrame;
    class TvEFrame;
    class TvUFrame;
    class TvGeometry;
    class TvCoreTrayDividers;

    // One byte as stored.
    enum TvCalibrationMode : quint8 {
        cmCalculateObserverPosition = 0,
        cmUseFixedObserverPosition = 1,
    };

    static constexpr quint32 CURRENT_VERSION = 3;

    // The images of a project are made by its container, which passes itself; an image made
    // without one (a copy in the making) has no number of its own and writes no project key.
    explicit TvImage(const QString &aProjectPath, TvImageContainer *aContainer = nullptr);
    // Detaches every element still on the image first, from the last registered to the first.
    ~TvImage() override;

    TvImageContainer *Container() const { return fContainer; }
    const QString &Name() const { return fName; }
    const QString &ProjectPath() const { return fProjectPath; }
    TvFrameDim *FrameDim() const { return fFrameDim; }
    const QUuid &FrameDimIDGUID() const { return fFrameDimIDGUID; }
    TvRFrame *RFrame() const { return fRFrame.get(); }
    TvEFrame *EFrame() const { return fEFrame.get(); }
    TvUFrame *UFrame() const { return fUFrame.get(); }
    TvGeometry *Geometry() const { return fGeometry.get(); }
    TvCoreTrayDividers *CoreTrayDividers() const { return fCoreTrayDividers.get(); }
    int ContainerIdx() const { return fContainerIdx; }
    // The image's number as people see it: its position in the container, counted from 1.
    int getNumber() const { return fContainerIdx + 1; }

    TvElementManager<TvImageElement> &IEManager() { return fIEManager; }
    TvElementManager<TvCoreBlock> &CoreBlockManager() { return fCoreBlockManager; }
    TvElementManager<TvSegment> &SegmentManager() { return fSegmentManager; }
    TvElementManager<TvSpacer> &SpacerManager() { return fSpacerManager; }
    TvElementManager<TvFreeItem> &FreeItemManager() { return fFreeItemManager; }
    TvElementManager<TvPointItem> &PointItemManager() { return fPointItemManager; }
    TvElementManager<TvContinuousIntervalEndPoint> &ContIntervalManager() { return fContIntervalManager; }
    TvElementManager<TvStructure> &StructureManager() { return fStructureManager; }
    TvElementManager<TvDiscreteInterval> &DiscIntervalManager() { return fDiscIntervalManager; }

    // Keeps only the file-name part of aName ("." and ".." give no name); transmits once.
    void setName(const QString &aName);
    // Renames the image and renames its two files with it. Refuses a name that is empty, holds a
    // folder separator or is "." or ".."; raises "Raw image file already exists!" or "Undistorted
    // image file already exists!" when the new name is taken. On any failure every file keeps its
    // old name, the image keeps its name and nothing is transmitted; otherwise it transmits once.
    // The image's row is not written here.
    void ChangeName(const QString &aNewName);
    // Takes the frame dimensions and, when they have a positive length and width, their GUID and
    // the scale they give the U-frame; otherwise no scale (the GUID stays). Transmits once.
    void setFrameDim(TvFrameDim *aFrameDim);
    // Copies both files, those that exist, into another project folder and moves the image there.
    // A failed copy raises and leaves the image, and every file under the new folder, as it was.
    void setProjectPath(const QString &aProjectPath);
    // The first half of setProjectPath: the copies of the files that exist, made beside their
    // places under aProjectPath, for the caller to commit.
    void CopyFilesBeside(const QString &aProjectPath, TvPendingCopies &aCopies) const;
    // The second half: the image's folder, for files that are there already.
    void RelocateTo(const QString &aProjectPath) { fProjectPath = aProjectPath; }
    void setContainerIdx(int aIdx) { fContainerIdx = aIdx; }

    QString getRawImageFileName() const { return getRawImageFileName(fProjectPath); }
    QString getRawImageFileName(const QString &aProjectPath) const;
    QString getUndistortedImageFileName() const { return getUndistortedImageFileName(fProjectPath); }
    QString getUndistortedImageFileName(const QString &aProjectPath) const;

    // Copy aFileName over the raw (rectified) file, making the folder when it is missing. A copy
    // onto the file itself does nothing; a failure raises EvFile.
    void CopyRawFileToRawFolder(const QString &aFileName);
    void CopyUndistortedFileToUndistortedFolder(const QString &aFileName);

    // Decode the raw (rectified) file; false when it is missing or cannot be decoded.
    bool GetRawImageAsJPEG(QImage &aImage) const;
    bool GetUndistortedImageAsJPEG(QImage &aImage) const;
    bool UndistortedImageExists() const;
    // The photograph can be rectified once its reference frame is placed and it has frame dimensions.
    bool CanUndistort() const;

    QUuid GetClassGUID() const override;
    quint32 GetVersion() const override { return CURRENT_VERSION; }

    // The row of an image: ImageID, Data, Version, RowOrder (its position), ProjectID.
    static const TvRowTable &RowTable();

protected:
    void doLoadFromStream(TvStream &aStream, quint32 aVersion) override;
    void doSaveToStream(TvStream &aStream) const override;
    void doLoadFromDB(TvDatabase *aDB) override;
    void doSaveToDB(TvDatabase *aDB) override;
    void doDeleteFromDB(TvDatabase *aDB) override;

private:
    QUuid projectIDGUID() const;

    TvImageContainer *fContainer;
    QString fName;
    QString fProjectPath;
    TvFrameDim *fFrameDim = nullptr;
    QUuid fFrameDimIDGUID;
    std::unique_ptr<TvRFrame> fRFrame;
    std::unique_ptr<TvEFrame> fEFrame;
    std::unique_ptr<TvUFrame> fUFrame;
    std::unique_ptr<TvGeometry> fGeometry;
    std::unique_ptr<TvCoreTrayDividers> fCoreTrayDividers;
    int fContainerIdx = 0;
    TvElementManager<TvImageElement> fIEManager;
    TvElementManager<TvCoreBlock> fCoreBlockManager;
    TvElementManager<TvSegment> fSegmentManager;
    TvElementManager<TvSpacer> fSpacerManager;
    TvElementManager<TvFreeItem> fFreeItemManager;
    TvElementManager<TvPointItem> fPointItemManager;
    TvElementManager<TvContinuousIntervalEndPoint> fContIntervalManager;
    TvElementManager<TvStructure> fStructureManager;
    TvElementManager<TvDiscreteInterval> fDiscIntervalManager;
};
