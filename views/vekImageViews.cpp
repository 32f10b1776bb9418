#include "vekImageViews.h"

#include "vekCoreIntervalViews.h"
#include "vekElementViews.h"
#include "vekFrameHandles.h"

#include "images/vekImage.h"
#include "images/vekImageContainer.h"
#include "images/vekImageFiles.h"
#include "images/vekImageFrames.h"
#include "images/vekImageGeometry.h"
#include "picture/vekCanvasHelper.h"
#include "picture/vekGraphicsArea.h"
#include "picture/vekGraphicsNodes.h"
#include "project/vekKRProject.h"
#include "project/vekKRProjectContainer.h"
#include "project/vekModel.h"
#include "project/vekProjectLogs.h"
#include "project/vekProjectServices.h"

#include <QDir>
#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QScopedValueRollback>
#include <QThreadPool>
#include <QToolTip>

#include <atomic>
#include <mutex>

namespace {

constexpr int cMarkerSize = 16;

double dot(const RvFPoint &a, const RvFPoint &b) { return a.X * b.X + a.Y * b.Y; }

// One decode at a time: a 48 MP picture takes some 200 MB, and a geologist paging quickly through
// the trays would otherwise have one decode running per tray passed. The pool goes with the
// application, which waits for a decode still running.
QThreadPool &decodePool()
{
    static QPointer<QThreadPool> pool;
    if (!pool) {
        pool = new QThreadPool(QCoreApplication::instance());
        pool->setMaxThreadCount(1);
    }
    return *pool;
}

} // namespace

// --- TvUndistortedJPEGView -----------------------------------------------------------------------

// The GUI-thread object a worker posts its picture to. The view lets go of it under the lock, so a
// worker either posts while it exists, or finds it gone and drops the picture; pictures posted but
// not yet delivered go with the object.
struct TvUndistortedJPEGView::RvMailbox
{
    std::mutex fMutex;
    std::unique_ptr<QObject> fReceiver = std::make_unique<QObject>();
    // The request the view waits for; a worker whose request is older does not start decoding.
    std::atomic<quint64> fLatest{0};
};

void TvUndistortedJPEGView::WaitForDecodes() { decodePool().waitForDone(); }

TvUndistortedJPEGView::TvUndistortedJPEGView(TvaGraphicsArea &aGraphicsArea)
    : fGraphicsArea(aGraphicsArea), fMailbox(std::make_shared<RvMailbox>())
{
}

TvUndistortedJPEGView::~TvUndistortedJPEGView()
{
    StopListeningToAll();
    std::unique_ptr<QObject> receiver;
    {
        const std::lock_guard lock(fMailbox->fMutex);
        receiver = std::move(fMailbox->fReceiver);
    }
}

void TvUndistortedJPEGView::setImage(TvImage *aImage)
{
    if (vFollowInstead(*this, fImage, aImage))
        reload();
}

void TvUndistortedJPEGView::doReceive(TvRadio *aSender)
{
    if (aSender == fImage)
        reload();
}

void TvUndistortedJPEGView::reload()
{
    const QString file = fImage && fImage->UndistortedImageExists() ? fImage->getUndistortedImageFileName() : QString();
    const QFileInfo info(file);
    const qint64 size = file.isEmpty() ? -1 : info.size();
    const QDateTime time = file.isEmpty() ? QDateTime() : info.lastModified();
    // The same file, unchanged since it was decoded or while it is: the picture is still right.
    if (file == fShownFile && size == fShownSize && time == fShownTime)
        return;
    fShownFile = file;
    fShownSize = size;
    fShownTime = time;
    fMailbox->fLatest.store(++fRequest);
    if (file.isEmpty()) {
        show(QImage(), false, file);
        return;
    }
    ++fDecodeCount;
    // Read on this thread: it also raises the reader's allocation limit before any worker reads it.
    const QSize pixels = vJPEGSize(file);
    if (pixels.isValid() && qint64(pixels.width()) * pixels.height() >= fBackgroundDecodeFrom) {
        decodeInBackground(file);
        return;
    }
    QImage picture;
    show(picture, vLoadJPEG(file, picture), file);
}

void TvUndistortedJPEGView::decodeInBackground(const QString &aFile)
{
    // The picture of the image shown before goes at once: its pixels are not this image's.
    fGraphicsArea.AssignPicture(QImage());
    fErrorText.clear();
    fDecoding = true;
    if (fOnStateChange)
        fOnStateChange();
    const quint64 request = fRequest;
    decodePool().start([mailbox = fMailbox, file = aFile, request, this] {
        if (mailbox->fLatest.load() != request)
            return; // another file was asked for while this one waited
        QImage picture;
        const bool decoded = vLoadJPEG(file, picture);
        const std::lock_guard lock(mailbox->fMutex);
        if (!mailbox->fReceiver)
            return;
        // Runs on the GUI thread, and only while the receiver, and so the view, exists.
        QMetaObject::invokeMethod(
            mailbox->fReceiver.get(),
            [this, picture = std::move(picture), decoded, file, request] {
                if (request == fRequest)
                    show(picture, decoded, file);
            },
            Qt::QueuedConnection);
    });
}

void TvUndistortedJPEGView::show(const QImage &aPicture, bool aDecoded, const QString &aFile)
{
    fDecoding = false;
    fErrorText.clear();
    if (!aFile.isEmpty() && !aDecoded)
        fErrorText = QStringLiteral("The rectified image \"%1\" cannot be read: the file is damaged or not a "
                                    "JPEG picture. Rectify the image again.")
                         .arg(QDir::toNativeSeparators(aFile));
    // A picture that cannot be shown leaves none behind: stale pixels of another image would be
    // logged against this one.
    fGraphicsArea.AssignPicture(aDecoded ? aPicture : QImage());
    if (fOnStateChange)
        fOnStateChange();
}

// --- TvEFrameView --------------------------------------------------------------------------------

TvEFrameView::TvEFrameView(TvaGraphicsArea &aGraphicsArea) : fGraphicsArea(aGraphicsArea)
{
    fEFrameLayer = std::make_unique<TvaControl>(*fGraphicsArea.RootControl());
    fEFrameLayer->setVisible(true);
    fGraph = std::make_unique<TvaControl>(*fEFrameLayer);
    fGraph->SetOnPaint([this](TvaControl *, TvaPaintBuffer &aBuffer, TvaColorCanvas &aColorCanvas) {
        if (!frameShown())
            return;
        const RvFPoint a = fMarkers[0]->ControlCentre();
        const RvFPoint b = fMarkers[1]->ControlCentre();
        const QPoint topLeft(int(std::lround(std::min(a.X, b.X))), int(std::lround(std::min(a.Y, b.Y))));
        const QPoint bottomRight(int(std::lround(std::max(a.X, b.X))), int(std::lround(std::max(a.Y, b.Y))));
        const QRect rect(topLeft, bottomRight);
        QPainter &screen = aBuffer.Painter();
        QPainter &hits = aColorCanvas.Painter();
        screen.save();
        hits.save();
        screen.setBrush(Qt::NoBrush);
        hits.setBrush(Qt::NoBrush);
        screen.setPen(QPen(QColor(0, 255, 255), 2));
        hits.setPen(QPen(TvaColorCanvas::IndexColor(fGraph->MouseColor()), 5));
        screen.drawRect(rect);
        hits.drawRect(rect);
        hits.restore();
        screen.restore();
    });
    fGraph->SetOnMouseDown([this](TvaControl *, Qt::MouseButton, TvShiftState, int, int) { setSelected(true); });
    fGraph->SetOnSelectChange([this](TvaControl *aNode) { setSelected(aNode->IsSelected()); });
    for (int i = 0; i < 2; ++i)
        fMarkers[size_t(i)] = vMakeFrameHandle(
            *fGraph, i,
            [this](int aIdx, const RvFPoint &aCentre) {
                if (fMoving || fSettingCentres || !fImage)
                    return;
                QScopedValueRollback guard(fMoving, true);
                fImage->EFrame()->setPoints(aIdx, aCentre);
            },
            [this] { vSaveImageRow(fImage); }, [this](bool aSelected) { setSelected(aSelected); });
    update();
}

TvEFrameView::~TvEFrameView()
{
    StopListeningToAll();
    for (auto &marker : fMarkers)
        marker.reset();
    fGraph.reset();
    fEFrameLayer.reset();
}

bool TvEFrameView::frameShown() const
{
    return fImage && fImage->Geometry()->CalibrationMode() != TvImage::cmUseFixedObserverPosition;
}

void TvEFrameView::setImage(TvImage *aImage)
{
    if (aImage == fImage)
        return;
    StopListeningToAll();
    // The frame of the tray shown before was selected, not this one's: its handles stay hidden
    // until this frame is selected itself.
    setSelected(false);
    fImage = aImage;
    fEFrame = aImage ? aImage->EFrame() : nullptr;
    fGeometry = aImage ? aImage->Geometry() : nullptr;
    for (TvRadio *radio : {static_cast<TvRadio *>(fImage), fEFrame, fGeometry})
        if (radio)
            ListenTo(radio);
    update();
    ZoomOut();
}

void TvEFrameView::doReceive(TvRadio *) { update(); }

void TvEFrameView::update()
{
    const bool visible = fImage && fImage->EFrame() && fImage->UndistortedImageExists();
    fGraph->setVisible(visible);
    if (visible) {
        QScopedValueRollback guard(fSettingCentres, true);
        for (int i = 0; i < 2; ++i)
            fMarkers[size_t(i)]->setCentre(fImage->EFrame()->getPoints(i));
    }
    updateMarkerVisibility();
    fGraph->Invalidate();
}

void TvEFrameView::updateMarkerVisibility()
{
    const bool visible = fGraph->IsSelected() && frameShown();
    for (auto &marker : fMarkers)
        marker->setVisible(visible);
}

void TvEFrameView::setSelected(bool aSelected)
{
    if (fUpdatingSelection)
        return;
    QScopedValueRollback guard(fUpdatingSelection, true);
    fGraph->setIsSelected(aSelected);
    for (auto &marker : fMarkers)
        marker->setIsSelected(aSelected);
    updateMarkerVisibility();
}

void TvEFrameView::GoToNextMarkerAndZoom()
{
    if (!fGraph->Visible())
        return;
    if (fNextZoomMarkerIdx < 2)
        vZoomToBitmapPoint(fGraphicsArea, fMarkers[size_t(fNextZoomMarkerIdx)]->Centre());
    else
        fGraphicsArea.setScale(fGraphicsArea.MinScale());
    fNextZoomMarkerIdx = (fNextZoomMarkerIdx + 1) % 3;
}

void TvEFrameView::ZoomOut()
{
    fGraphicsArea.setScale(fGraphicsArea.MinScale());
    fNextZoomMarkerIdx = 0;
}

// --- TvCoreTrayDividersView ----------------------------------------------------------------------

TvCoreTrayDividersView::TvCoreTrayDividersView(TvaControl &aParentLayer)
{
    fCoreTrayDividersLayer = std::make_unique<TvaControl>(aParentLayer);
    fCoreTrayDividersLayer->setVisible(true);
    fGraph = std::make_unique<TvaControl>(*fCoreTrayDividersLayer);
    fGraph->SetOnPaint([this](TvaControl *, TvaPaintBuffer &aBuffer, TvaColorCanvas &aColorCanvas) {
        TvaGraphicsAreaControl *area = fGraph->GraphicsArea();
        if (!fCoreTrayDividers || !area)
            return;
        QPainter &screen = aBuffer.Painter();
        QPainter &hits = aColorCanvas.Painter();
        screen.save();
        hits.save();
        screen.setPen(QPen(QColor(0, 255, 0), 2));
        hits.setPen(QPen(TvaColorCanvas::IndexColor(fGraph->MouseColor()), 4));
        for (int i = 0; i < fCoreTrayDividers->getDividerCount(); ++i) {
            const auto [from, to] = DividerLine(i);
            const QPoint a = vRoundToPixel(area->BitmapToControl(from));
            const QPoint b = vRoundToPixel(area->BitmapToControl(to));
            screen.drawLine(a, b);
            hits.drawLine(a, b);
        }
        hits.restore();
        screen.restore();
    });
    fGraph->SetOnMouseDown([this](TvaControl *, Qt::MouseButton, TvShiftState, int, int) { setSelected(true); });
    fGraph->SetOnSelectChange([this](TvaControl *aNode) { setSelected(aNode->IsSelected()); });
    updateVisibility();
}

TvCoreTrayDividersView::~TvCoreTrayDividersView()
{
    StopListeningToAll();
    fDividerMarkers.clear();
    fGraph.reset();
    fCoreTrayDividersLayer.reset();
}

std::pair<RvFPoint, RvFPoint> TvCoreTrayDividersView::DividerLine(int aIdx) const
{
    const RvFPoint topLeft = fCoreTrayDividers->TopLeftCornerPoint();
    const RvFPoint topRight = fCoreTrayDividers->TopRightCornerPoint();
    const RvFPoint point = fCoreTrayDividers->getDividerPoint(aIdx);
    RvFPoint along = topRight.Sub(topLeft);
    const double length = std::sqrt(dot(along, along));
    if (length <= 0.0)
        return {point, point};
    along = along.Scale(1.0 / length);
    // The edge lines stand square on the top edge, so along the divider's line they lie where the
    // corners project.
    return {point.Add(along.Scale(dot(topLeft.Sub(point), along))),
            point.Add(along.Scale(dot(topRight.Sub(point), along)))};
}

void TvCoreTrayDividersView::setImage(TvImage *aImage)
{
    if (aImage == fImage)
        return;
    // As with the frame: the dividers of another tray were selected, not these.
    setSelected(false);
    fImage = aImage;
    vFollowInstead<TvImage::TvCoreTrayDividers>(*this, fCoreTrayDividers,
                                               aImage ? aImage->CoreTrayDividers() : nullptr);
    syncMarkers();
    updateVisibility();
}

void TvCoreTrayDividersView::doReceive(TvRadio *aSender)
{
    if (aSender != fCoreTrayDividers)
        return;
    syncMarkers();
    updateVisibility();
}

void TvCoreTrayDividersView::syncMarkers()
{
    const int count = fCoreTrayDividers ? fCoreTrayDividers->getDividerCount() : 0;
    while (int(fDividerMarkers.size()) > count)
        fDividerMarkers.pop_back();
    while (int(fDividerMarkers.size()) < count) {
        auto marker = std::make_unique<TvaMarker>(*fGraph);
        marker->setSize(RvFPoint{cMarkerSize, cMarkerSize});
        marker->setTag(qintptr(fDividerMarkers.size()));
        marker->setIsSelected(fSelected);
        marker->SetOnMove([this](TvaControl *aNode) {
            if (fMoving || !fCoreTrayDividers)
                return;
            QScopedValueRollback guard(fMoving, true);
            fCoreTrayDividers->setDividerPoint(int(aNode->Tag()), static_cast<TvaMarker *>(aNode)->Centre());
        });
        marker->SetOnSelectChange([this](TvaControl *aNode) { setSelected(aNode->IsSelected()); });
        fDividerMarkers.push_back(std::move(marker));
    }
    // A marker being dragged is where the mouse put it; the model may have kept the divider short
    // of that, and the marker follows the model.
    QScopedValueRollback guard(fMoving, true);
    for (int i = 0; i < count; ++i)
        fDividerMarkers[size_t(i)]->setCentre(fCoreTrayDividers->getDividerPoint(i));
    fGraph->Invalidate();
}

void TvCoreTrayDividersView::updateVisibility()
{
    const bool visible = fCoreTrayDividers && fCoreTrayDividers->Placed();
    fGraph->setVisible(visible);
    for (auto &marker : fDividerMarkers)
        marker->setVisible(visible && fSelected);
    fGraph->Invalidate();
}

void TvCoreTrayDividersView::setSelected(bool aSelected)
{
    if (fSelecting)
        return;
    QScopedValueRollback guard(fSelecting, true);
    fSelected = aSelected;
    fGraph->setIsSelected(aSelected);
    for (auto &marker : fDividerMarkers)
        marker->setIsSelected(aSelected);
    updateVisibility();
}

// --- TvUndistortedImageView ----------------------------------------------------------------------

namespace {

// Runs its work once the picture has handled the release that ends a press.
class TvPressEndWatch : public QObject
{
public:
    TvPressEndWatch(QWidget &aViewport, std::function<void()> aWork) : fWork(std::move(aWork))
    {
        aViewport.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *aWatched, QEvent *aEvent) override
    {
        if (aEvent->type() == QEvent::MouseButtonRelease)
            QMetaObject::invokeMethod(this, fWork, Qt::QueuedConnection);
        return QObject::eventFilter(aWatched, aEvent);
    }

private:
    std::function<void()> fWork;
};

} // namespace

TvUndistortedImageView::TvUndistortedImageView(TvaGraphicsArea &aGraphicsArea, TvDataInputLink *aLink)
    : fGraphicsArea(aGraphicsArea)
{
    fGraphicsArea.SetOnMouseMove(
        [this](TvaGraphicsAreaControl *, TvShiftState, int X, int Y) { onGraphicsAreaMouseMove(X, Y); });
    TvaControl &root = *fGraphicsArea.RootControl();
    fJPEGView = std::make_unique<TvUndistortedJPEGView>(fGraphicsArea);
    fEFrameView = std::make_unique<TvEFrameView>(fGraphicsArea);
    fCoreTrayDividersView = std::make_unique<TvCoreTrayDividersView>(root);
    fSegmentGraphicViewSyncer = std::make_unique<TvSegmentGraphicViewSyncer>(fGraphicsArea, aLink);
    fCoreBlockGraphicViewSyncer = std::make_unique<TvCoreBlockGraphicViewSyncer>(fGraphicsArea, aLink);
    fSpacerGraphicViewSyncer = std::make_unique<TvSpacerGraphicViewSyncer>(fGraphicsArea, aLink);
    fStructureGraphicViewSyncer = std::make_unique<TvStructureGraphicViewSyncer>(root, aLink);
    fItemLayer = std::make_unique<TvaControl>(root);
    fPointItemGraphicViewSyncer = std::make_unique<TvPointItemGraphicViewSyncer>(*fItemLayer, aLink);
    fFreeItemGraphicViewSyncer = std::make_unique<TvFreeItemGraphicViewSyncer>(*fItemLayer, aLink);
    fContIntervalGraphicViewSyncer = std::make_unique<TvContIntervalEndPtGraphicViewSyncer>(*fItemLayer, aLink);
    fDiscreteIntervalGraphicViewSyncer = std::make_unique<TvDiscreteIntervalGraphicViewSyncer>(*fItemLayer, aLink);
    fSegmentGraphicViewSyncer->setItemSyncers({fStructureGraphicViewSyncer.get(), fPointItemGraphicViewSyncer.get(),
                                               fContIntervalGraphicViewSyncer.get(),
                                               fDiscreteIntervalGraphicViewSyncer.get()});
    fPressEndWatch = std::make_unique<TvPressEndWatch>(*fGraphicsArea.viewport(), [this] { keepLayersInOrder(); });
}

void TvUndistortedImageView::keepLayersInOrder()
{
    // A pressed handle comes to the front with every node above it, its layer too, so that it is
    // drawn over everything while it is dragged. Once let go, the layers go back to their order:
    // the items logged on a piece of core lie over it, as drawn and as clicked, so that a double
    // click on a structure's point reaches the structure and not the piece under it.
    TvaControl *const order[] = {&fEFrameView->Layer(),
                                 &fCoreTrayDividersView->Layer(),
                                 &fSegmentGraphicViewSyncer->Layer(),
                                 &fCoreBlockGraphicViewSyncer->Layer(),
                                 &fSpacerGraphicViewSyncer->Layer(),
                                 &fStructureGraphicViewSyncer->Layer(),
                                 fItemLayer.get()};
    // The layers still in order from the first on stay where they are; the rest come to the front
    // one after another.
    const std::vector<TvaControl *> &layers = fGraphicsArea.RootControl()->Children();
    auto next = layers.begin();
    size_t placed = 0;
    for (; placed < std::size(order); ++placed) {
        next = std::find(next, layers.end(), order[placed]);
        if (next == layers.end())
            break;
    }
    for (size_t i = placed; i < std::size(order); ++i)
        order[i]->BringToFront(false);
}

TvUndistortedImageView::~TvUndistortedImageView()
{
    StopListeningToAll();
    fPressEndWatch.reset();
    fGraphicsArea.SetOnMouseMove({});
    fDiscreteIntervalGraphicViewSyncer.reset();
    fContIntervalGraphicViewSyncer.reset();
    fFreeItemGraphicViewSyncer.reset();
    fPointItemGraphicViewSyncer.reset();
    fItemLayer.reset();
    fStructureGraphicViewSyncer.reset();
    fSpacerGraphicViewSyncer.reset();
    fCoreBlockGraphicViewSyncer.reset();
    fSegmentGraphicViewSyncer.reset();
    fCoreTrayDividersView.reset();
    fEFrameView.reset();
    fJPEGView.reset();
}

void TvUndistortedImageView::setModel(TvModel *aModel)
{
    fModel = aModel;
    fSegmentGraphicViewSyncer->setModelRoot(aModel);
    setProjectContainer(aModel ? &aModel->ProjectContainer() : nullptr);
    // Without it the handles never hear the mouse move and cannot be dragged.
    fGraphicsArea.setPassMouseMoveToControls(true);
}

void TvUndistortedImageView::doProjectChange()
{
    TvKRProject *project = Project();
    TvKRItemLogs *items = project ? &project->ItemLogs() : nullptr;
    fSegmentGraphicViewSyncer->setSegmentLog(project ? &project->SegmentLog() : nullptr);
    fCoreBlockGraphicViewSyncer->setCoreBlockLog(project ? &project->CoreBlockLog() : nullptr);
    fSpacerGraphicViewSyncer->setSpacerLog(project ? &project->SpacerLog() : nullptr);
    fStructureGraphicViewSyncer->setStructureLog(items ? &items->StructureLog() : nullptr);
    fPointItemGraphicViewSyncer->setPointItemLog(items ? &items->PointItemLog() : nullptr);
    fFreeItemGraphicViewSyncer->setFreeItemLog(items ? &items->FreeItemLog() : nullptr);
    fContIntervalGraphicViewSyncer->setPointItemLog(items ? &items->ContIntervalLog() : nullptr);
    fDiscreteIntervalGraphicViewSyncer->setDiscreteIntervalLog(items ? &items->DiscreteIntervalLog() : nullptr);
    TvImageChangeNotifier::doProjectChange();
}

void TvUndistortedImageView::doImageChange()
{
    TvImage *image = Image();
    fJPEGView->setImage(image);
    fEFrameView->setImage(image);
    fCoreTrayDividersView->setImage(image);
    fSegmentGraphicViewSyncer->setImage(image);
    fCoreBlockGraphicViewSyncer->setImage(image);
    fSpacerGraphicViewSyncer->setImage(image);
    fStructureGraphicViewSyncer->setImage(image);
    fPointItemGraphicViewSyncer->setImage(image);
    fFreeItemGraphicViewSyncer->setImage(image);
    fContIntervalGraphicViewSyncer->setImage(image);
    fDiscreteIntervalGraphicViewSyncer->setImage(image);
    TvImageChangeNotifier::doImageChange();
}

void TvUndistortedImageView::onGraphicsAreaMouseMove(int X, int Y)
{
    // The hint an element view set while the mouse was over it goes as the mouse leaves it.
    QWidget *viewport = fGraphicsArea.viewport();
    viewport->setToolTip(QString());
    QToolTip::showText(viewport->mapToGlobal(QPoint(X, Y)), QString(), viewport);
}
