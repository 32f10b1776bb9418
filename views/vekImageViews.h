#pragma once

#include "unitNotifiers.h"

#include "images/vekImage.h"
#include "maths/vekGeometry.h"
#include "mesh/vekRadioPattern.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class QComboBox;
class TvContIntervalEndPtGraphicViewSyncer;
class TvCoreBlockGraphicViewSyncer;
class TvDataInputLink;
class TvDiscreteIntervalGraphicViewSyncer;
class TvFreeItemGraphicViewSyncer;
class TvModel;
class TvPointItemGraphicViewSyncer;
class TvSegmentGraphicViewSyncer;
class TvSpacerGraphicViewSyncer;
class TvStructureGraphicViewSyncer;
class TvaControl;
class TvaGraphicsArea;
class TvaMarker;

// The picture of the Data Input page: the active image's rectified photograph. A 48 MP file takes
// long to decode, and the image transmits on every edit of its frames, geometry or dividers: the
// file is decoded again only when it is another file or it changed on disk. A large file is
// decoded on a worker thread, which is handed the file name only; meanwhile the picture is empty
// (nothing can be placed on it) and Decoding is true, and a result for a file no longer shown is
// dropped. A file that exists but cannot be decoded clears the picture, and ErrorText says why.
class TvUndistortedJPEGView : public TvRadio
{
public:
    explicit TvUndistortedJPEGView(TvaGraphicsArea &aGraphicsArea);
    ~TvUndistortedJPEGView() override;

    void setImage(TvImage *aImage);
    // Empty while the picture shows the file, while it is being decoded, or without a file to show.
    const QString &ErrorText() const { return fErrorText; }
    // True while the shown image's file is being decoded off the GUI thread.
    bool Decoding() const { return fDecoding; }
    // How often a file was decoded; the picture is reused otherwise.
    int DecodeCount() const { return fDecodeCount; }
    // Files of at least this many pixels are decoded off the GUI thread.
    void setBackgroundDecodeFrom(qint64 aPixels) { fBackgroundDecodeFrom = aPixels; }
    // Waits until no decode runs or waits to run; the pictures they bring are delivered by the
    // event loop afterwards.
    static void WaitForDecodes();
    // Told whenever ErrorText or Decoding may have changed.
    void SetOnStateChange(std::function<void()> aEvent) { fOnStateChange = std::move(aEvent); }

    // About 12 megapixels take a tenth of a second and more to decode: the GUI would stall.
    static constexpr qint64 cBackgroundDecodeFrom = 12'000'000;

protected:
    void doReceive(TvRadio *aSender) override;

private:
    struct RvMailbox;
    void reload();
    void show(const QImage &aPicture, bool aDecoded, const QString &aFile);
    void decodeInBackground(const QString &aFile);

    TvaGraphicsArea &fGraphicsArea;
    TvImage *fImage = nullptr;
    // What the picture shows or is being decoded for: the file, its size and its time of change.
    QString fShownFile;
    qint64 fShownSize = -1;
    QDateTime fShownTime;
    QString fErrorText;
    int fDecodeCount = 0;
    bool fDecoding = false;
    // Counts the files asked for; a worker's result carries the count it was started with.
    quint64 fRequest = 0;
    qint64 fBackgroundDecodeFrom = cBackgroundDecodeFrom;
    // Where workers deliver their pictures; outlives the view while a worker still runs.
    std::shared_ptr<RvMailbox> fMailbox;
    std::function<void()> fOnStateChange;
};

// The extent rectangle of the tray on the rectified image (the "Blue Line") with its two corner
// handles, and the Q tour that zooms to one corner, the other, and the whole image in turn.
class TvEFrameView : public TvRadio
{
public:
    explicit TvEFrameView(TvaGraphicsArea &aGraphicsArea);
    ~TvEFrameView() override;

    void setImage(TvImage *aImage);
    void GoToNextMarkerAndZoom();
    void ZoomOut();

    TvaControl &Layer() const { return *fEFrameLayer; }
    TvaControl &Graph() const { return *fGraph; }
    TvaMarker &Marker(int aIdx) const { return *fMarkers.at(size_t(aIdx)); }
    int NextZoomMarkerIdx() const { return fNextZoomMarkerIdx; }

protected:
    void doReceive(TvRadio *aSender) override;

private:
    void update();
    void updateMarkerVisibility();
    void setSelected(bool aSelected);
    bool frameShown() const;

    TvImage *fImage = nullptr;
    TvRadio *fEFrame = nullptr;
    TvRadio *fGeometry = nullptr;
    TvaGraphicsArea &fGraphicsArea;
    std::unique_ptr<TvaControl> fEFrameLayer;
    std::unique_ptr<TvaControl> fGraph;
    std::array<std::unique_ptr<TvaMarker>, 2> fMarkers;
    bool fMoving = false;
    bool fSettingCentres = false;
    bool fUpdatingSelection = false;
    int fNextZoomMarkerIdx = 0;
};

// The lines between the core channels of the tray, one handle per divider. A dragged divider is
// kept on the tray by the model; its new place is stored with the next whole-project save.
class TvCoreTrayDividersView : public TvRadio
{
public:
    explicit TvCoreTrayDividersView(TvaControl &aParentLayer);
    ~TvCoreTrayDividersView() override;

    void setImage(TvImage *aImage);

    TvaControl &Layer() const { return *fCoreTrayDividersLayer; }
    TvaControl &Graph() const { return *fGraph; }
    const std::vector<std::unique_ptr<TvaMarker>> &Markers() const { return fDividerMarkers; }
    // The ends of divider aIdx's line in bitmap coordinates: where the line through the divider
    // parallel to the top edge meets the left and the right edge lines.
    std::pair<RvFPoint, RvFPoint> DividerLine(int aIdx) const;

protected:
    void doReceive(TvRadio *aSender) override;

private:
    void syncMarkers();
    void updateVisibility();
    void setSelected(bool aSelected);

    TvImage *fImage = nullptr;
    TvImage::TvCoreTrayDividers *fCoreTrayDividers = nullptr;
    std::unique_ptr<TvaControl> fCoreTrayDividersLayer;
    std::unique_ptr<TvaControl> fGraph;
    std::vector<std::unique_ptr<TvaMarker>> fDividerMarkers;
    bool fMoving = false;
    bool fSelected = false;
    bool fSelecting = false;
};

// The composition root of the picture: follows the open project and its active image, shows the
// rectified photograph, the E-frame and the tray dividers, and keeps one syncer per element kind.
class TvUndistortedImageView : public TvImageChangeNotifier
{
public:
    TvUndistortedImageView(TvaGraphicsArea &aGraphicsArea, TvDataInputLink *aLink);
    ~TvUndistortedImageView() override;

    void setModel(TvModel *aModel);

    TvaGraphicsArea &GraphicsArea() const { return fGraphicsArea; }
    TvUndistortedJPEGView &JPEGView() const { return *fJPEGView; }
    TvEFrameView &EFrameView() const { return *fEFrameView; }
    TvCoreTrayDividersView &CoreTrayDividersView() const { return *fCoreTrayDividersView; }
    TvSegmentGraphicViewSyncer &SegmentSyncer() const { return *fSegmentGraphicViewSyncer; }
    TvCoreBlockGraphicViewSyncer &CoreBlockSyncer() const { return *fCoreBlockGraphicViewSyncer; }
    TvSpacerGraphicViewSyncer &SpacerSyncer() const { return *fSpacerGraphicViewSyncer; }
    TvStructureGraphicViewSyncer &StructureSyncer() const { return *fStructureGraphicViewSyncer; }
    TvPointItemGraphicViewSyncer &PointItemSyncer() const { return *fPointItemGraphicViewSyncer; }
    TvFreeItemGraphicViewSyncer &FreeItemSyncer() const { return *fFreeItemGraphicViewSyncer; }
    TvContIntervalEndPtGraphicViewSyncer &ContIntervalSyncer() const { return *fContIntervalGraphicViewSyncer; }
    TvDiscreteIntervalGraphicViewSyncer &DiscreteIntervalSyncer() const { return *fDiscreteIntervalGraphicViewSyncer; }

protected:
    void doProjectChange() override;
    void doImageChange() override;

private:
    void onGraphicsAreaMouseMove(int X, int Y);
    void keepLayersInOrder();

    TvaGraphicsArea &fGraphicsArea;
    TvModel *fModel = nullptr;
    // Puts the layers back in their order after every press.
    std::unique_ptr<QObject> fPressEndWatch;
    std::unique_ptr<TvUndistortedJPEGView> fJPEGView;
    std::unique_ptr<TvEFrameView> fEFrameView;
    std::unique_ptr<TvCoreTrayDividersView> fCoreTrayDividersView;
    std::unique_ptr<TvSegmentGraphicViewSyncer> fSegmentGraphicViewSyncer;
    std::unique_ptr<TvCoreBlockGraphicViewSyncer> fCoreBlockGraphicViewSyncer;
    std::unique_ptr<TvSpacerGraphicViewSyncer> fSpacerGraphicViewSyncer;
    std::unique_ptr<TvStructureGraphicViewSyncer> fStructureGraphicViewSyncer;
    // The point, free, end-point and interval views share one layer, drawn over the others.
    std::unique_ptr<TvaControl> fItemLayer;
    std::unique_ptr<TvPointItemGraphicViewSyncer> fPointItemGraphicViewSyncer;
    std::unique_ptr<TvFreeItemGraphicViewSyncer> fFreeItemGraphicViewSyncer;
    std::unique_ptr<TvContIntervalEndPtGraphicViewSyncer> fContIntervalGraphicViewSyncer;
    std::unique_ptr<TvDiscreteIntervalGraphicViewSyncer> fDiscreteIntervalGraphicViewSyncer;
};
