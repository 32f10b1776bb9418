#include "picture/vekGraphicsArea.h"

#include "picture/vekCanvasHelper.h"
#include "persistence/vekExceptions.h"
#include "widgets/vekMenuKeys.h"

#include <QBackingStore>
#include <QContextMenuEvent>
#include <QGestureEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QPinchGesture>
#include <QRegion>
#include <QScopeGuard>
#include <QScrollBar>
#include <QShowEvent>
#include <QTransform>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

// Colour indices are 24-bit: the colour-index bitmap keeps red, green and blue of the id.
constexpr quint32 cMaxControlId = 0xFFFFFF;
// A right release this close to its press opens the pop-up menu; further away it was a pan.
constexpr int cClickSlop = 2;
constexpr int cEdgeScrollStep = 5;

} // namespace

// ---------------------------------------------------------------------------------------------
// Scroll bar

void TvaScrollBar::initPainter(QPainter *aPainter) const
{
    QScrollBar::initPainter(aPainter);
    // Set while the painter starts, before it has taken the bar's place in the window: so a clip
    // far wider than any window, which takes nothing away wherever the bar lies. The raster engine
    // clips it to the part of the window being repainted.
    constexpr int far = 1 << 24;
    if (aPainter->isActive())
        aPainter->setClipRect(QRect(QPoint(-far, -far), QPoint(far, far)));
}

// ---------------------------------------------------------------------------------------------
// Paint layer

TvaGraphicsAreaPaint::TvaGraphicsAreaPaint(QWidget *aParent) : QAbstractScrollArea(aParent)
{
    // Every frame copies the whole back buffer onto the viewport.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // Scroll bars that come and go would resize the viewport, and every resize resets the zoom.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Both are repainted whenever a zoom step changes their ranges.
    setHorizontalScrollBar(new TvaScrollBar(Qt::Horizontal));
    setVerticalScrollBar(new TvaScrollBar(Qt::Vertical));
}

TvaGraphicsAreaPaint::~TvaGraphicsAreaPaint() = default;

void TvaGraphicsAreaPaint::BeginScreenUpdate() { ++fScreenUpdateCount; }

void TvaGraphicsAreaPaint::EndScreenUpdate()
{
    const int before = fScreenUpdateCount.fetch_sub(1);
    if (before <= 0) {
        ++fScreenUpdateCount;
        throw EvAssertion(QStringLiteral("Assertion failure"));
    }
    if (before == 1)
        Invalidate();
}

TvaScreenUpdateGuard::~TvaScreenUpdateGuard()
{
    try {
        fArea.EndScreenUpdate();
    } catch (const std::exception &error) {
        qWarning("Screen update guard: %s", error.what());
    } catch (...) {
        qWarning("Screen update guard: the screen update could not be ended.");
    }
}

void TvaGraphicsAreaPaint::Invalidate()
{
    contentChanged(QRect());
    if (fScreenUpdateCount.load() == 0)
        viewport()->update();
}

void TvaGraphicsAreaPaint::InvalidateRect(const QRect &aRect)
{
    const QRect rect = aRect & viewport()->rect();
    if (rect.isEmpty())
        return;
    contentChanged(rect);
    if (fScreenUpdateCount.load() == 0)
        viewport()->update(rect);
}

void TvaGraphicsAreaPaint::InvalidateRegion(const QRegion &aRegion)
{
    const QRegion region = aRegion & viewport()->rect();
    if (region.isEmpty())
        return;
    for (const QRect &rect : region)
        contentChanged(rect);
    if (fScreenUpdateCount.load() == 0)
        viewport()->update(region);
}

void TvaGraphicsAreaPaint::contentChanged(const QRect &aRect)
{
    fChangedSinceShown = true;
    if (aRect.isNull())
        fFrameStale = QRegion(viewport()->rect());
    else
        fFrameStale |= aRect.normalized();
    // Many scattered pieces are renewed as one anyway (piecesOf), and a region of thousands of
    // pieces costs more to grow than to paint.
    if (fFrameStale.rectCount() > 32)
        fFrameStale = QRegion(fFrameStale.boundingRect());
    doContentChanged(aRect);
}

QPointF TvaGraphicsAreaPaint::pictureOffset() const
{
    if (fViewPasses > 0)
        return fPassOffset;
    // A picture smaller than the viewport sits in its middle; a larger one is scrolled.
    const QSize scaled = fPicture.ScaledSize(fScale);
    const QSize view = viewport()->size();
    const double x = scaled.width() <= view.width() ? std::floor((view.width() - scaled.width()) / 2.0)
                                                    : -double(horizontalScrollBar()->value());
    const double y = scaled.height() <= view.height() ? std::floor((view.height() - scaled.height()) / 2.0)
                                                      : -double(verticalScrollBar()->value());
    return QPointF(x, y);
}

RvFPoint TvaGraphicsAreaPaint::ControlToBitmap(const RvFPoint &aPoint) const
{
    const QPointF offset = pictureOffset();
    return RvFPoint{(aPoint.X - offset.x()) / fScale, (aPoint.Y - offset.y()) / fScale};
}

RvFPoint TvaGraphicsAreaPaint::ControlToBitmap(int X, int Y) const { return ControlToBitmap(RvFPoint{double(X), double(Y)}); }

QRect TvaGraphicsAreaPaint::BitmapRect() const
{
    if (!fBitmapAssigned)
        return QRect();
    const QPointF offset = pictureOffset();
    return QRect(QPoint(int(offset.x()), int(offset.y())), fPicture.ScaledSize(fScale));
}

QRect TvaGraphicsAreaPaint::VisiblePictureRect() const { return BitmapRect() & viewport()->rect(); }

void TvaGraphicsAreaPaint::ScrollBy(int aDX, int aDY)
{
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() + aDX);
    verticalScrollBar()->setValue(verticalScrollBar()->value() + aDY);
}

void TvaGraphicsAreaPaint::setViewPicture(const QImage &aPicture)
{
    fPicture.SetPicture(aPicture);
    fBitmapAssigned = !aPicture.isNull();
    fXLimit = fBitmapAssigned ? aPicture.width() : 0.0;
    fYLimit = fBitmapAssigned ? aPicture.height() : 0.0;
    updateScrollRanges();
    doPictureChanged();
    Invalidate();
}

void TvaGraphicsAreaPaint::setViewScale(double aScale)
{
    if (aScale == fScale)
        return;
    fScale = aScale;
    updateScrollRanges();
    DoScaleChange();
    Invalidate();
}

void TvaGraphicsAreaPaint::updateScrollRanges()
{
    const QSize scaled = fBitmapAssigned ? fPicture.ScaledSize(fScale) : QSize();
    const QSize view = viewport()->size();
    horizontalScrollBar()->setRange(0, std::max(0, scaled.width() - view.width()));
    verticalScrollBar()->setRange(0, std::max(0, scaled.height() - view.height()));
    horizontalScrollBar()->setPageStep(std::max(1, view.width()));
    verticalScrollBar()->setPageStep(std::max(1, view.height()));
}

void TvaGraphicsAreaPaint::DoPaintBuffer(QPainter &aBuffer)
{
    const QRect view = viewport()->rect();
    const QRect picture = VisiblePictureRect();
    // Only the margins around the picture are filled, not what the picture covers anyway.
    const QColor background = palette().color(QPalette::Dark);
    for (const QRect &margin : QRegion(view).subtracted(QRegion(picture)))
        aBuffer.fillRect(margin, background);
    if (picture.isEmpty())
        return;
    const QPoint offset = BitmapRect().topLeft();
    const QImage &tile = fPicture.Tile(fScale, picture.translated(-offset));
    if (!tile.isNull())
        aBuffer.drawImage(offset + fPicture.TileOrigin(), tile);
}

namespace {

// A moved handle renews a few pixels, not the frame. Many scattered pieces are renewed as one.
QList<QRect> piecesOf(const QRegion &aRegion)
{
    return aRegion.rectCount() <= 4 ? QList<QRect>(aRegion.begin(), aRegion.end()) : QList<QRect>{aRegion.boundingRect()};
}

} // namespace

bool TvaGraphicsAreaPaint::takeFrameFromScreen() const
{
    // A widget placed on the view (an editor) paints over the frame on the screen, and may have
    // done so since, even if it has gone: only a view without any shows the frame alone.
    const QObjectList &children = viewport()->children();
    if (std::any_of(children.begin(), children.end(), [](const QObject *aChild) { return aChild->isWidgetType(); }))
        return false;
    QBackingStore *store = window()->backingStore();
    QPaintDevice *device = store ? store->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image)
        return false;
    const QImage &screen = *static_cast<const QImage *>(device);
    const QRect place(viewport()->mapTo(window(), QPoint(0, 0)), viewport()->size());
    if (screen.devicePixelRatio() != 1.0 || !screen.rect().contains(place) || fFrame.size() != place.size() ||
        (screen.format() != QImage::Format_RGB32 && screen.format() != QImage::Format_ARGB32_Premultiplied &&
         screen.format() != QImage::Format_ARGB32))
        return false;
    // Every pixel of the frame is opaque: the same 32 bits in each of these formats.
    for (int y = 0; y < place.height(); ++y)
        std::memcpy(fFrame.scanLine(y), screen.constScanLine(place.top() + y) + qsizetype(place.left()) * 4,
                    size_t(place.width()) * 4);
    return true;
}

void TvaGraphicsAreaPaint::renewFrame() const
{
    auto &self = const_cast<TvaGraphicsAreaPaint &>(*this);
    const QSize size = viewport()->size();
    // A frame that went straight onto the screen since the view took this size is taken from there.
    if (fFrame.size() != size) {
        fFrame = QImage(size, QImage::Format_RGB32);
        if (!fFrameOnScreen)
            fFrameStale = QRegion(fFrame.rect());
    }
    // The frame last shown went straight onto the screen: it is taken back from there, and only
    // what changed since is painted again (a handle moved after a pan).
    if (fFrameOnScreen) {
        fFrameOnScreen = false;
        if (!takeFrameFromScreen())
            fFrameStale = QRegion(fFrame.rect());
    }
    // Taken before painting: a change made while the frame is renewed is renewed with the next.
    const QRegion stale = std::exchange(fFrameStale, QRegion()) & fFrame.rect();
    if (stale.isEmpty())
        return;
    QPainter painter(&fFrame);
    const TvViewPass pass(*this);
    for (const QRect &piece : piecesOf(stale)) {
        self.fPaintRect = piece;
        painter.setClipRect(piece);
        self.DoPaintBuffer(painter);
    }
    self.fPaintRect = QRect();
}

void TvaGraphicsAreaPaint::paintOverlay(QPainter &aPainter, const QList<QRect> &aPieces) const
{
    auto &self = const_cast<TvaGraphicsAreaPaint &>(*this);
    const TvViewPass pass(*this);
    for (const QRect &piece : aPieces) {
        self.fPaintRect = piece;
        aPainter.setClipRect(piece);
        self.doPaintOverlay(aPainter);
    }
    self.fPaintRect = QRect();
}

QImage TvaGraphicsAreaPaint::screenPixels(const QPainter &aPainter) const
{
    // Only while the viewport is being painted into the window's own pixels, at its place there,
    // over the whole viewport (not clipped by anything that lies over it): not while it is
    // rendered elsewhere (a grab), nor on a screen whose pixels are not an image of plain pixels.
    QBackingStore *store = window()->backingStore();
    QPaintDevice *device = store ? store->paintDevice() : nullptr;
    QPaintEngine *engine = aPainter.isActive() ? aPainter.paintEngine() : nullptr;
    if (!device || device->devType() != QInternal::Image || !engine || engine->paintDevice() != device)
        return QImage();
    auto &screen = *static_cast<QImage *>(device);
    const QRect place(viewport()->mapTo(window(), QPoint(0, 0)), viewport()->size());
    if (screen.devicePixelRatio() != 1.0 || !screen.rect().contains(place) || place.isEmpty() ||
        (screen.format() != QImage::Format_RGB32 && screen.format() != QImage::Format_ARGB32_Premultiplied) ||
        aPainter.deviceTransform() != QTransform::fromTranslate(place.left(), place.top()) ||
        !QRegion(place).subtracted(engine->systemClip()).isEmpty())
        return QImage();
    // Written through bits(): a screen shared with a copy would be copied away from the window.
    if (!screen.isDetached())
        return QImage();
    uchar *const corner = screen.bits() + qsizetype(place.top()) * screen.bytesPerLine() + qsizetype(place.left()) * 4;
    return QImage(corner, place.width(), place.height(), screen.bytesPerLine(), screen.format());
}

void TvaGraphicsAreaPaint::paintWholeOnScreen(QPainter &aPainter)
{
    const QRect view = viewport()->rect();
    fFrameStale = QRegion();
    fFrameOnScreen = true;
    fChangedSinceShown = false;
    fLastShownWhole = true;
    {
        const TvViewPass pass(*this);
        fPaintRect = view;
        DoPaintBuffer(aPainter);
        fPaintRect = QRect();
    }
    // What lies over the frame (the rubber band) is no part of it: then the screen is not.
    if (drawsOverlay()) {
        fFrameOnScreen = false;
        fFrameStale = QRegion(view);
        paintOverlay(aPainter, {view});
    }
}

void TvaGraphicsAreaPaint::paintEvent(QPaintEvent *aEvent)
{
    // The viewport's paint events are opaque: what it does not paint keeps what it showed. So a
    // frame is copied straight onto it from the retained frame, and during a screen update it
    // keeps the last frame: bulk changes show once, whole.
    if (fScreenUpdateCount.load() != 0)
        return;
    const QRect view = viewport()->rect();
    const bool wholeEvent = QRegion(view).subtracted(aEvent->region()).isEmpty();
    const bool wholeStale = fFrame.size() != view.size() || QRegion(view).subtracted(fFrameStale).isEmpty();
    // A frame renewed whole (after a scroll, a zoom step, a change of every element) is painted
    // straight onto the screen: painted into the retained frame and copied onto the screen, the
    // viewport would be copied twice. The retained frame is taken back from the screen when next
    // needed. A frame of the picture alone goes through the viewport's own painter, changed or not:
    // the picture's tile is as good as a retained frame, and smaller by the margins. The nodes'
    // looks are written straight into the frame's pixels where they can be reached, which the
    // viewport's painter does not allow: they are painted into the window's own pixels where the
    // viewport lies, and else into the retained frame.
    const bool pictureAlone = wholeEvent && !drawsOverPicture(view);
    if (pictureAlone || (wholeEvent && wholeStale && fChangedSinceShown)) {
        QPainter painter(viewport());
        if (pictureAlone) {
            // The paint event covers the whole viewport: its own clip is the view already.
            paintWholeOnScreen(painter);
            return;
        }
        QImage screen = screenPixels(painter);
        if (!screen.isNull()) {
            painter.end();
            QPainter onScreen(&screen);
            onScreen.setClipRect(view);
            paintWholeOnScreen(onScreen);
            return;
        }
    }
    fLastShownWhole = wholeStale;
    fChangedSinceShown = false;
    renewFrame();
    const QList<QRect> pieces = piecesOf(aEvent->region() & view);
    QPainter painter(viewport());
    for (const QRect &piece : pieces)
        painter.drawImage(piece.topLeft(), fFrame, piece);
    paintOverlay(painter, pieces);
}

const QImage &TvaGraphicsAreaPaint::PaintBuffer() const
{
    renewFrame();
    if (fOffScreen.size() != fFrame.size())
        fOffScreen = QImage(fFrame.size(), QImage::Format_RGB32);
    QPainter painter(&fOffScreen);
    painter.drawImage(0, 0, fFrame);
    paintOverlay(painter, {fOffScreen.rect()});
    return fOffScreen;
}

QImage TvaGraphicsAreaPaint::PaintFreshFrame() const
{
    auto &self = const_cast<TvaGraphicsAreaPaint &>(*this);
    QImage frame(viewport()->size(), QImage::Format_RGB32);
    QPainter painter(&frame);
    {
        const TvViewPass pass(*this);
        self.fPaintRect = frame.rect();
        painter.setClipRect(fPaintRect);
        self.DoPaintBuffer(painter);
        self.fPaintRect = QRect();
    }
    paintOverlay(painter, {frame.rect()});
    return frame;
}

bool TvaGraphicsAreaPaint::viewportEvent(QEvent *aEvent)
{
    // A widget put on the view or taken off it has painted over the frame on the screen.
    if (aEvent->type() == QEvent::ChildAdded || aEvent->type() == QEvent::ChildRemoved) {
        if (fFrameOnScreen) {
            fFrameOnScreen = false;
            fFrameStale = QRegion(viewport()->rect());
        }
    }
    return QAbstractScrollArea::viewportEvent(aEvent);
}

void TvaGraphicsAreaPaint::scrollContentsBy(int, int) { Invalidate(); }

void TvaGraphicsAreaPaint::resizeEvent(QResizeEvent *)
{
    contentChanged(QRect());
    updateScrollRanges();
}

void TvaGraphicsAreaPaint::showEvent(QShowEvent *aEvent)
{
    // Whatever changed while the view was hidden and not said, it is shown painted afresh.
    contentChanged(QRect());
    QAbstractScrollArea::showEvent(aEvent);
}

void TvaGraphicsAreaPaint::changeEvent(QEvent *aEvent)
{
    // The margins around the picture take the palette's colour.
    if (aEvent->type() == QEvent::PaletteChange || aEvent->type() == QEvent::StyleChange)
        contentChanged(QRect());
    QAbstractScrollArea::changeEvent(aEvent);
}

// ---------------------------------------------------------------------------------------------
// Control layer

TvaGraphicsAreaControl::TvaGraphicsAreaControl(QWidget *aParent) : TvaGraphicsAreaPaint(aParent)
{
    fRootControl = std::make_unique<TvaControl>(*this);
    fMouseMoveTimer.setInterval(1);
    connect(&fMouseMoveTimer, &QTimer::timeout, this, [this] { runMouseMoveTick(); });
}

TvaGraphicsAreaControl::~TvaGraphicsAreaControl()
{
    fMouseMoveTimer.stop();
    // Nodes belong to their creators, which should have destroyed them by now; any left over must
    // not reach back into a control that is going away.
    for (auto [id, node] : fControls)
        if (node != fRootControl.get())
            node->doGraphicsAreaGone();
    fMouseMoveTimerOwner = nullptr;
    fMouseMoveTick = nullptr;
    fRootControl.reset();
}

quint32 TvaGraphicsAreaControl::RegisterControl(TvaControl *aNode)
{
    // Ids grow and are not handed out again while any node holds them; only after 16.7 million
    // nodes would the count start over, past the ids still in use.
    do {
        fLastId = fLastId >= cMaxControlId ? 1 : fLastId + 1;
    } while (fControls.count(fLastId) != 0);
    // The node renews the frame and the hit tests where it lies once it is in the tree.
    fControls.emplace(fLastId, aNode);
    return fLastId;
}

void TvaGraphicsAreaControl::UnregisterControl(TvaControl *aNode, const QRegion &aLook, bool aLookKnown)
{
    fControls.erase(aNode->MouseColor());
    if (fAreaChangeListeners.erase(aNode->MouseColor()) != 0)
        ++fListenerChanges;
    fHoverLooks.erase(aNode);
    if (fHoverShown == aNode)
        fHoverShown = nullptr;
    // What the node covered is hit through to what lies under it, and shows what lies under it:
    // repainted at once, as nothing else may repaint there for long. Not while the control itself
    // goes (its root is being destroyed).
    if (!fRootControl)
        contentChanged(QRect());
    else if (aLookKnown)
        InvalidateRegion(aLook);
    else
        Invalidate();
    RemoveSelected(aNode);
    if (fMouseFocusControl == aNode)
        fMouseFocusControl = nullptr;
    if (fControlAtMouse == aNode)
        fControlAtMouse = nullptr;
    if (fDragTarget == aNode)
        fDragTarget = nullptr;
    if (fDragSource == aNode) {
        fDragSource = nullptr;
        dragEnd(false);
    }
    ReleaseMouseMoveTimer(aNode);
}

void TvaGraphicsAreaControl::doPictureChanged()
{
    // Handles are drawn held on the picture's edges, which have moved.
    for (const auto &entry : fControls) {
        entry.second->fSubtreeExtentValid = false;
        entry.second->childrenChanged();
    }
}

void TvaGraphicsAreaControl::AddSelected(TvaControl *aNode)
{
    if (aNode->fSelectionSlot >= 0)
        return;
    aNode->fSelectionSlot = qsizetype(fSelectedControls.size());
    fSelectedControls.push_back(aNode);
}

void TvaGraphicsAreaControl::RemoveSelected(TvaControl *aNode)
{
    if (aNode->fSelectionSlot < 0)
        return;
    fSelectedControls[size_t(aNode->fSelectionSlot)] = nullptr;
    aNode->fSelectionSlot = -1;
    ++fSelectionHoles;
    // Closed up once the holes are half the list: each hole is moved over once, on average.
    if (2 * fSelectionHoles > fSelectedControls.size())
        closeSelectionHoles();
}

void TvaGraphicsAreaControl::closeSelectionHoles() const
{
    if (fSelectionHoles == 0)
        return;
    std::erase(fSelectedControls, nullptr);
    for (size_t slot = 0; slot < fSelectedControls.size(); ++slot)
        fSelectedControls[slot]->fSelectionSlot = qsizetype(slot);
    fSelectionHoles = 0;
}

const std::vector<TvaControl *> &TvaGraphicsAreaControl::SelectedControls() const
{
    closeSelectionHoles();
    return fSelectedControls;
}

void TvaGraphicsAreaControl::ListenToAreaChange(TvaControl *aNode, bool aListen)
{
    const bool changed = aListen ? fAreaChangeListeners.emplace(aNode->MouseColor(), aNode).second
                                 : fAreaChangeListeners.erase(aNode->MouseColor()) != 0;
    if (changed)
        ++fListenerChanges;
}

void TvaGraphicsAreaControl::NotifyGraphicsAreaChange()
{
    // A handler may create or destroy nodes: walk a snapshot and skip the ones that went away. While
    // no handler changed the listeners, the walk goes along the listeners themselves in step with
    // the snapshot, without looking each one up.
    std::vector<quint32> ids;
    ids.reserve(fAreaChangeListeners.size());
    for (const auto &entry : fAreaChangeListeners)
        ids.push_back(entry.first);
    const quint64 listenersBefore = fListenerChanges;
    auto inStep = fAreaChangeListeners.begin();
    for (quint32 id : ids) {
        TvaControl *node = nullptr;
        if (fListenerChanges == listenersBefore) {
            node = inStep->second;
            ++inStep;
        } else if (const auto found = fAreaChangeListeners.find(id); found != fAreaChangeListeners.end()) {
            node = found->second;
        } else {
            continue;
        }
        node->doGraphicsAreaChange();
    }
}

void TvaGraphicsAreaControl::TakeMouseMoveTimer(TvaControl *aOwner, std::function<void()> aTick)
{
    fMouseMoveTimerOwner = aOwner;
    fMouseMoveTick = std::move(aTick);
    if (fPassMouseMoveToControls)
        fMouseMoveTimer.start();
}

void TvaGraphicsAreaControl::ReleaseMouseMoveTimer(TvaControl *aOwner)
{
    if (fMouseMoveTimerOwner != aOwner)
        return;
    fMouseMoveTimer.stop();
    fMouseMoveTimerOwner = nullptr;
    fMouseMoveTick = nullptr;
}

void TvaGraphicsAreaControl::runMouseMoveTick()
{
    // A tick may end the move and so release the timer: run a copy, not the handler it clears.
    if (const std::function<void()> tick = fMouseMoveTick)
        tick();
}

void TvaGraphicsAreaControl::SelectAll() { fRootControl->setIsSelected(true); }

void TvaGraphicsAreaControl::UnselectAll()
{
    // Every selected node is on the list: a click need not walk the tens of thousands that are not.
    // By id, as unselecting a node unselects its subtree and a handler may destroy nodes: one that
    // has gone, or is no longer on the list, has been taken care of already.
    closeSelectionHoles();
    std::vector<quint32> selected;
    selected.reserve(fSelectedControls.size());
    for (const TvaControl *node : fSelectedControls)
        selected.push_back(node->MouseColor());
    for (quint32 id : selected)
        if (TvaControl *node = ControlOfId(id); node && node->fSelectionSlot >= 0)
            node->setIsSelected(false);
}

TvaControl *TvaGraphicsAreaControl::ControlOfId(quint32 aId) const
{
    const auto found = fControls.find(aId);
    return found == fControls.end() ? nullptr : found->second;
}

void TvaGraphicsAreaControl::ChangeMouseFocusControl(TvaControl *aNode)
{
    if (!fInMouseDown)
        return;
    if (TvaControl *previous = fMouseFocusControl) {
        fMouseFocusControl = nullptr;
        previous->doMouseUp(fButton, fShift, fX, fY);
    }
    fMouseFocusControl = aNode;
    if (aNode)
        aNode->doMouseDown(fButton, fShift, fX, fY);
}

bool TvaGraphicsAreaControl::InPaintAreaClipRect(const RvFPoint &aPoint) const
{
    return getPaintAreaClipRect().contains(vRoundToPixel(aPoint));
}

QRect TvaGraphicsAreaControl::getPaintAreaClipRect() const { return VisiblePictureRect(); }

TvaControl *TvaGraphicsAreaControl::ControlAt(const QPoint &aPos) const
{
    updateHits(QRect(aPos, QSize(1, 1)));
    // Off the bitmap (a cursor beyond the viewport while the mouse is captured) nothing is hit.
    if (!fColorPicker.valid(aPos))
        return nullptr;
    const QRgb pixel = fColorPicker.pixel(aPos);
    const quint32 id = quint32(qRed(pixel)) | (quint32(qGreen(pixel)) << 8) | (quint32(qBlue(pixel)) << 16);
    const auto found = fControls.find(id);
    return found == fControls.end() ? nullptr : found->second;
}

TvaControl *TvaGraphicsAreaControl::getControlAtMouse()
{
    fControlAtMouseStale = false;
    fControlAtMouse = ControlAt(fMousePos);
    return fControlAtMouse;
}

TvaControl *TvaGraphicsAreaControl::ControlAtMouse() const
{
    if (fControlAtMouseStale) {
        fControlAtMouseStale = false;
        fControlAtMouse = ControlAt(fMousePos);
    }
    return fControlAtMouse;
}

TvShiftState TvaGraphicsAreaControl::shiftOf(const QMouseEvent *aEvent)
{
    constexpr Qt::KeyboardModifiers keys = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;
    return TvShiftState{aEvent->modifiers() & keys, aEvent->buttons()};
}

void TvaGraphicsAreaControl::DoPaintBuffer(QPainter &aBuffer)
{
    TvaGraphicsAreaPaint::DoPaintBuffer(aBuffer);

    // The look only: the colour-index bitmap is painted when a hit test asks for it. Painting it
    // with every frame cost more than the frame itself once a tray held a few hundred handles.
    const QRect clip = getPaintAreaClipRect() & PaintRect();
    if (clip.isEmpty() || !fRootControl->mayReach(clip))
        return;
    TvaColorCanvas noHits;
    aBuffer.save();
    aBuffer.setClipRect(clip);
    TvaPaintBuffer buffer(aBuffer, clip);
    fRootControl->paint(buffer, noHits);
    aBuffer.restore();
}

bool TvaGraphicsAreaControl::drawsOverPicture(const QRect &aRect) const
{
    const QRect clip = getPaintAreaClipRect() & aRect;
    return (!clip.isEmpty() && fRootControl->mayReach(clip)) || fSelectionActive;
}

void TvaGraphicsAreaControl::doPaintOverlay(QPainter &aPainter)
{
    // The band follows every mouse move and changes no node: it is drawn over the retained frame,
    // never into it.
    if (!fSelectionActive)
        return;
    const QRect clip = getPaintAreaClipRect() & PaintRect();
    if (clip.isEmpty())
        return;
    aPainter.save();
    aPainter.setClipRect(clip);
    TvaPaintBuffer buffer(aPainter, clip);
    doPaintSelection(buffer);
    aPainter.restore();
}

namespace {

// The colour-index bitmap is brought up to date in tiles of this many pixels square: a hit test
// paints the nodes over one tile, not over the view.
constexpr int cHitTile = 64;

QRect hitTileRect(int aColumn, int aRow) { return QRect(aColumn * cHitTile, aRow * cHitTile, cHitTile, cHitTile); }

} // namespace

void TvaGraphicsAreaControl::doContentChanged(const QRect &aRect)
{
    ++fContentChanges;
    if (aRect.isNull() || fHitColumns == 0) {
        std::fill(fHitTileValid.begin(), fHitTileValid.end(), false);
        return;
    }
    const int rows = int(fHitTileValid.size()) / fHitColumns;
    const QRect rect = aRect.normalized();
    const int firstColumn = std::max(0, rect.left() / cHitTile), lastColumn = std::min(fHitColumns - 1, rect.right() / cHitTile);
    const int firstRow = std::max(0, rect.top() / cHitTile), lastRow = std::min(rows - 1, rect.bottom() / cHitTile);
    for (int row = firstRow; row <= lastRow; ++row)
        for (int column = firstColumn; column <= lastColumn; ++column)
            fHitTileValid[size_t(row * fHitColumns + column)] = false;
}

void TvaGraphicsAreaControl::updateHits(const QRect &aRect) const
{
    // A hit test from a node's paint handler during the pass reads what is there so far.
    if (fPaintingHits)
        return;
    const QSize size = viewport()->size();
    if (fColorPicker.size() != size) {
        fColorPicker = QImage(size, QImage::Format_RGB32);
        fHitColumns = (size.width() + cHitTile - 1) / cHitTile;
        const int rows = (size.height() + cHitTile - 1) / cHitTile;
        fHitTileValid.assign(size_t(fHitColumns) * size_t(rows), false);
    }
    const QRect area = aRect & fColorPicker.rect();
    if (area.isEmpty())
        return;
    const int firstColumn = area.left() / cHitTile, lastColumn = area.right() / cHitTile;
    const int firstRow = area.top() / cHitTile, lastRow = area.bottom() / cHitTile;
    QRect stale;
    for (int row = firstRow; row <= lastRow; ++row)
        for (int column = firstColumn; column <= lastColumn; ++column)
            if (!fHitTileValid[size_t(row * fHitColumns + column)])
                stale |= hitTileRect(column, row);
    stale &= fColorPicker.rect();
    if (stale.isEmpty())
        return;

    // Colour index 0: no node.
    uchar *const bits = fColorPicker.bits();
    const qsizetype stride = fColorPicker.bytesPerLine();
    for (int y = stale.top(); y <= stale.bottom(); ++y)
        std::fill_n(reinterpret_cast<QRgb *>(bits + y * stride) + stale.left(), stale.width(), QRgb(0));

    fPaintingHits = true;
    const auto endOfPass = qScopeGuard([this] { fPaintingHits = false; });
    const quint64 changesBefore = fContentChanges;
    {
        const TvViewPass pass(*this);
        TvaColorCanvas colors(fColorPicker, getPaintAreaClipRect() & stale);
        TvaPaintBuffer noLook;
        if (!colors.ClipRect().isEmpty())
            fRootControl->paint(noLook, colors);
    }
    // A node that changed while the pass ran leaves the tiles out of date for the next test.
    if (fContentChanges != changesBefore)
        return;
    for (int row = stale.top() / cHitTile; row <= stale.bottom() / cHitTile; ++row)
        for (int column = stale.left() / cHitTile; column <= stale.right() / cHitTile; ++column)
            fHitTileValid[size_t(row * fHitColumns + column)] = true;
}

const QImage &TvaGraphicsAreaControl::ColorPicker() const
{
    updateHits(viewport()->rect());
    return fColorPicker;
}

void TvaGraphicsAreaControl::NoteHoverLook(const TvaControl *aNode) const { fHoverLooks.insert(aNode); }

void TvaGraphicsAreaControl::followHover()
{
    // A held node keeps the mouse to itself; what lies under the cursor is looked at again once
    // it is let go.
    if (fHoverLooks.empty() || fMouseFocusControl)
        return;
    TvaControl *const now = ControlAtMouse();
    if (now == fHoverShown)
        return;
    TvaControl *const before = std::exchange(fHoverShown, now);
    // Lit or unlit, a look keeps its place.
    for (TvaControl *node : {before, now}) {
        if (node && fHoverLooks.count(node) != 0) {
            QRegion region;
            const bool known = node->lookRegion(region);
            node->renewLook(region, known);
        }
    }
}

void TvaGraphicsAreaControl::doPaintSelection(TvaPaintBuffer &aBuffer)
{
    vDrawFocusRect(aBuffer.Painter(), fSelectionRect);
    vFrameRect(aBuffer.Painter(), fSelectionRect.adjusted(1, 1, -1, -1), vColorToQColor(0x00FF00));
}

void TvaGraphicsAreaControl::doStartSelection(const QPoint &aPoint) { fSelectionRect = QRect(aPoint, QSize(0, 0)); }

void TvaGraphicsAreaControl::doUpdateSelection(const QPoint &aOrigin, const QPoint &aPoint)
{
    fSelectionRect = QRect(QPoint(std::min(aOrigin.x(), aPoint.x()), std::min(aOrigin.y(), aPoint.y())),
                           QSize(std::abs(aPoint.x() - aOrigin.x()), std::abs(aPoint.y() - aOrigin.y())));
}

void TvaGraphicsAreaControl::doSelection() { fRootControl->doSelectInRect(fSelectionRect); }

void TvaGraphicsAreaControl::updateBand()
{
    doUpdateSelection(vRoundToPixel(BitmapToControl(fSelectOrig)), ConstrainToVisible(fMousePos));
    // The band is drawn over the nodes and changes none of them: the hit tests stand.
    if (!ScreenUpdating())
        viewport()->update();
}

void TvaGraphicsAreaControl::followScrolledView()
{
    if (fSelectionActive)
        updateBand();
    runMouseMoveTick();
}

void TvaGraphicsAreaControl::doClick()
{
    if (fOnClick)
        fOnClick(this);
}

void TvaGraphicsAreaControl::doDblClick()
{
    if (fOnDblClick)
        fOnDblClick(this);
}

void TvaGraphicsAreaControl::doMouseDown(Qt::MouseButton aButton, TvShiftState aShift, int X, int Y)
{
    if (fOnMouseDown)
        fOnMouseDown(this, aButton, aShift, X, Y);
}

void TvaGraphicsAreaControl::doMouseUp(Qt::MouseButton aButton, TvShiftState aShift, int X, int Y)
{
    if (fOnMouseUp)
        fOnMouseUp(this, aButton, aShift, X, Y);
}

void TvaGraphicsAreaControl::doMouseMove(TvShiftState aShift, int X, int Y)
{
    if (fOnMouseMove)
        fOnMouseMove(this, aShift, X, Y);
}

void TvaGraphicsAreaControl::doBeforeMenuPopup()
{
    if (fOnBeforeMenuPopup)
        fOnBeforeMenuPopup(this);
}

void TvaGraphicsAreaControl::noteMouse(const QMouseEvent *aEvent)
{
    fMousePos = aEvent->position().toPoint();
    fButtonsDown = aEvent->buttons();
}

void TvaGraphicsAreaControl::mousePressEvent(QMouseEvent *aEvent) { press(aEvent, false); }

void TvaGraphicsAreaControl::mouseDoubleClickEvent(QMouseEvent *aEvent) { press(aEvent, true); }

void TvaGraphicsAreaControl::press(QMouseEvent *aEvent, bool aDoubleClick)
{
    noteMouse(aEvent);
    aEvent->accept();
    if (fInMouseDown)
        return;
    fInMouseDown = true;
    const auto endOfPress = qScopeGuard([this] { fInMouseDown = false; });

    fButton = aEvent->button();
    fShift = shiftOf(aEvent);
    fShift.Double = aDoubleClick;
    fX = fMousePos.x();
    fY = fMousePos.y();
    if (fButton == Qt::RightButton)
        fRightPressPos = fMousePos;
    fSelectOrig = ControlToBitmap(fX, fY);
    fMouseFocusControl = nullptr;

    // A left double click is one gesture: its first press and release have already run as a
    // click, so the second press goes to the double click alone. Run as a press as well, a
    // Shift+double click would place an item twice more and a plain one would unselect it again.
    // Its release is no click, and reaches only a node that the double click handed the press to.
    fDoubleClickHeld = aDoubleClick && fButton == Qt::LeftButton;
    if (fDoubleClickHeld) {
        if (TvaControl *node = getControlAtMouse())
            node->doDblClick();
        else
            doDblClick();
        return;
    }

    if (fShift.IsExactly(Qt::ControlModifier, Qt::LeftButton)) {
        fSelectionActive = true;
        doStartSelection(fMousePos);
        EnableConstrainedScroll();
    }

    if (TvaControl *node = getControlAtMouse()) {
        fMouseFocusControl = node;
        node->doMouseDown(fButton, fShift, fX, fY);
    } else {
        doMouseDown(fButton, fShift, fX, fY);
        if (fShift.IsExactly(Qt::NoModifier, Qt::LeftButton))
            UnselectAll();
    }
}

void TvaGraphicsAreaControl::mouseMoveEvent(QMouseEvent *aEvent)
{
    noteMouse(aEvent);
    aEvent->accept();
    const TvShiftState shift = shiftOf(aEvent);
    const int x = fMousePos.x(), y = fMousePos.y();
    // Found when asked: while a handle is dragged nothing else needs the node under the mouse, and
    // the handle's move has just put the hit tests out of date.
    fControlAtMouseStale = true;

    if (fDragSource) {
        dragMove(fMousePos);
        if (fDragStarted)
            return;
    }
    followHover();
    if (fSelectionActive)
        updateBand();
    if (fPassMouseMoveToControls && !panActive()) {
        // A held handle follows every move at once; its timer keeps it with the cursor while the
        // view scrolls under a cursor that stands still.
        if (fMouseMoveTimer.isActive())
            runMouseMoveTick();
        if (TvaControl *target = fMouseFocusControl ? fMouseFocusControl : getControlAtMouse()) {
            target->doMouseMove(shift, x, y);
            return;
        }
    }
    doMouseMove(shift, x, y);
}

void TvaGraphicsAreaControl::mouseReleaseEvent(QMouseEvent *aEvent)
{
    noteMouse(aEvent);
    aEvent->accept();
    const Qt::MouseButton button = aEvent->button();
    const TvShiftState shift = shiftOf(aEvent);
    const int x = fMousePos.x(), y = fMousePos.y();

    if (fDoubleClickHeld && button == Qt::LeftButton) {
        fDoubleClickHeld = false;
        if (fDragSource)
            dragEnd(fDragStarted);
        if (TvaControl *focus = fMouseFocusControl) {
            fMouseFocusControl = nullptr;
            focus->doMouseUp(button, shift, x, y);
        }
        return;
    }

    if (fDragSource)
        dragEnd(fDragStarted);
    if (fSelectionActive) {
        doUpdateSelection(vRoundToPixel(BitmapToControl(fSelectOrig)), ConstrainToVisible(fMousePos));
        doSelection();
        fSelectionActive = false;
        // The band leaves the view's overlay; the nodes it selected renewed their own looks.
        if (!ScreenUpdating())
            viewport()->update();
    }
    if (button == Qt::LeftButton) {
        if (TvaControl *node = getControlAtMouse())
            node->doClick();
        else
            doClick();
    }
    if (TvaControl *focus = fMouseFocusControl) {
        fMouseFocusControl = nullptr;
        focus->doMouseUp(button, shift, x, y);
    } else {
        doMouseUp(button, shift, x, y);
    }
    if (button == Qt::RightButton && (fMousePos - fRightPressPos).manhattanLength() <= cClickSlop)
        showPopupMenu(fMousePos);
}

void TvaGraphicsAreaControl::contextMenuEvent(QContextMenuEvent *aEvent)
{
    // Mouse-made menus open on the right release (the press may start a pan). The keyboard's open
    // here: the menu of the item selected last, at that item, or with nothing selected the
    // picture's own, where the event points.
    aEvent->accept();
    if (aEvent->reason() == QContextMenuEvent::Mouse)
        return;
    const std::vector<TvaControl *> &selected = SelectedControls();
    for (auto node = selected.rbegin(); node != selected.rend(); ++node)
        if (TvaControl *owner = menuOwner(*node)) {
            popupNodeMenu(*owner, placeOf(**node));
            return;
        }
    const QPoint at = viewport()->mapFrom(this, aEvent->pos());
    popupAreaMenu(viewport()->rect().contains(at) ? at : viewport()->rect().center());
}

TvaControl *TvaGraphicsAreaControl::menuOwner(TvaControl *aNode)
{
    // A handle has no menu of its own: it belongs to its item, whose menu it opens.
    while (aNode && !aNode->PopupMenu())
        aNode = aNode->Parent();
    return aNode;
}

QPoint TvaGraphicsAreaControl::placeOf(const TvaControl &aNode) const
{
    const QRect view = viewport()->rect();
    const RvaPaintExtent &extent = aNode.SubtreeExtent();
    if (!extent.Known || extent.Empty)
        return view.center();
    const QPoint centre = vRoundToPixel(BitmapToControl(RvFPoint{extent.Box.center().x(), extent.Box.center().y()}));
    return QPoint(std::clamp(centre.x(), view.left(), view.right()), std::clamp(centre.y(), view.top(), view.bottom()));
}

void TvaGraphicsAreaControl::showPopupMenu(const QPoint &aPos)
{
    if (TvaControl *node = getControlAtMouse()) {
        if (TvaControl *owner = menuOwner(node))
            popupNodeMenu(*owner, aPos);
        return;
    }
    popupAreaMenu(aPos);
}

void TvaGraphicsAreaControl::popupNodeMenu(TvaControl &aOwner, const QPoint &aPos)
{
    QMenu *menu = aOwner.PopupMenu();
    aOwner.doBeforeMenuPopup();
    vPopupMenu(*menu, viewport()->mapToGlobal(aPos));
}

void TvaGraphicsAreaControl::popupAreaMenu(const QPoint &aPos)
{
    if (!fPopupMenu)
        return;
    doBeforeMenuPopup();
    vPopupMenu(*fPopupMenu, viewport()->mapToGlobal(aPos));
}

void TvaGraphicsAreaControl::keyPressEvent(QKeyEvent *aEvent)
{
    TvaGraphicsAreaPaint::keyPressEvent(aEvent);
    const bool ctrl = aEvent->modifiers().testFlag(Qt::ControlModifier);
    if (ctrl && aEvent->key() == Qt::Key_A) {
        SelectAll();
        aEvent->accept();
    } else if (aEvent->key() == Qt::Key_Escape) {
        if (fDragSource)
            dragEnd(false);
        UnselectAll();
        aEvent->accept();
    }
    if (fOnKeyPress)
        fOnKeyPress(this, aEvent);
}

void TvaGraphicsAreaControl::resizeEvent(QResizeEvent *aEvent)
{
    TvaGraphicsAreaPaint::resizeEvent(aEvent);
    doResize();
    Invalidate();
}

void TvaGraphicsAreaControl::StartDrag(TvaControl *aSource, bool aImmediate, int aThreshold)
{
    if (fDragSource)
        dragEnd(false);
    fDragSource = aSource;
    fDragTarget = nullptr;
    fDragAccepted = false;
    fDragStarted = aImmediate;
    fDragStartPos = fMousePos;
    fDragThreshold = aThreshold;
    if (aImmediate)
        dragMove(fMousePos);
}

void TvaGraphicsAreaControl::dragMove(const QPoint &aPos)
{
    if (!fDragStarted) {
        if ((aPos - fDragStartPos).manhattanLength() < fDragThreshold)
            return;
        fDragStarted = true;
    }
    TvaControl *target = getControlAtMouse();
    if (target != fDragTarget && fDragTarget) {
        bool ignored = false;
        fDragTarget->doDragOver(fDragSource, aPos.x(), aPos.y(), TvaDragState::dsDragLeave, ignored);
    }
    const TvaDragState state = target == fDragTarget ? TvaDragState::dsDragMove : TvaDragState::dsDragEnter;
    fDragTarget = target;
    fDragAccepted = false;
    // The handlers above may have ended the drag (a node destroyed): check before every call.
    if (fDragTarget && fDragSource)
        fDragTarget->doDragOver(fDragSource, aPos.x(), aPos.y(), state, fDragAccepted);
    if (fDragSource)
        viewport()->setCursor(fDragAccepted ? Qt::PointingHandCursor : Qt::DragMoveCursor);
}

void TvaGraphicsAreaControl::dragEnd(bool aDrop)
{
    TvaControl *source = fDragSource;
    TvaControl *target = fDragTarget;
    const bool accepted = fDragAccepted && fDragStarted;
    fDragSource = nullptr;
    fDragTarget = nullptr;
    fDragStarted = false;
    fDragAccepted = false;
    viewport()->unsetCursor();
    if (!target || !source)
        return;
    if (aDrop && accepted) {
        target->doDragDrop(source, fMousePos.x(), fMousePos.y());
    } else {
        bool ignored = false;
        target->doDragOver(source, fMousePos.x(), fMousePos.y(), TvaDragState::dsDragLeave, ignored);
    }
}

// ---------------------------------------------------------------------------------------------
// Scale layer

TvaGraphicsAreaScale::TvaGraphicsAreaScale(QWidget *aParent) : TvaGraphicsAreaControl(aParent)
{
    // Nothing to press on until there is a picture.
    setEnabled(false);
}

void TvaGraphicsAreaScale::AssignPicture(const QImage &aPicture)
{
    setViewPicture(aPicture);
    setEnabled(!aPicture.isNull());
    ResetZoom();
    Invalidate();
}

double TvaGraphicsAreaScale::MinScale() const
{
    if (!BitmapAssigned())
        return 1.0;
    // A hidden page or a minimised window has an empty viewport; one pixel keeps the scale positive.
    const double viewWidth = std::max(1, viewport()->width());
    const double viewHeight = std::max(1, viewport()->height());
    const double width = Picture().width(), height = Picture().height();
    if (width <= viewWidth && height <= viewHeight)
        return 1.0;
    return std::min(viewWidth / (width + 1.0), viewHeight / (height + 1.0));
}

void TvaGraphicsAreaScale::setScale(double aScale)
{
    if (!std::isfinite(aScale))
        return;
    setViewScale(std::clamp(aScale, MinScale(), MaxScale()));
}

void TvaGraphicsAreaScale::ZoomIn() { setScale(Scale() * 1.25); }

void TvaGraphicsAreaScale::ZoomOut() { setScale(Scale() * 0.8); }

void TvaGraphicsAreaScale::ResetZoom() { setScale(MinScale()); }

void TvaGraphicsAreaScale::resizeEvent(QResizeEvent *aEvent)
{
    TvaGraphicsAreaControl::resizeEvent(aEvent);
    ResetZoom();
}

// ---------------------------------------------------------------------------------------------
// Zoom, pan and scroll layer

TvaGraphicsAreaZoomPanScroll::TvaGraphicsAreaZoomPanScroll(QWidget *aParent) : TvaGraphicsAreaScale(aParent)
{
    fScrollTimer.setInterval(5);
    connect(&fScrollTimer, &QTimer::timeout, this, [this] { edgeScrollTick(); });
    ResetZoom();
}

void TvaGraphicsAreaZoomPanScroll::doMouseDown(Qt::MouseButton aButton, TvShiftState aShift, int X, int Y)
{
    fMousePosBitmapCoords = ControlToBitmap(X, Y);
    fZoomAnchor = QPoint(X, Y);
    fPanOrigin = QPoint(X, Y);
    TvaGraphicsAreaScale::doMouseDown(aButton, aShift, X, Y);
    if (aShift.IsExactly(Qt::NoModifier, Qt::RightButton) || aShift.IsExactly(Qt::ControlModifier, Qt::LeftButton))
        EnableConstrainedScroll();
    // A rubber band is drawn over a picture that stays put.
    if (!SelectionActive())
        beginPan(X, Y);
}

void TvaGraphicsAreaZoomPanScroll::doMouseMove(TvShiftState aShift, int X, int Y)
{
    TvaGraphicsAreaScale::doMouseMove(aShift, X, Y);
    // A release that went elsewhere (a dialog opened by the press) must not leave the picture
    // glued to a mouse whose buttons are up.
    if (fPanning && (aShift.Buttons & (Qt::LeftButton | Qt::RightButton)) == 0)
        endPan();
    if (fPanning) {
        ScrollBy(fPanOrigin.x() - X, fPanOrigin.y() - Y);
        fPanOrigin = QPoint(X, Y);
    }
    fMousePosBitmapCoords = ControlToBitmap(X, Y);
    fZoomAnchor = QPoint(X, Y);
}

void TvaGraphicsAreaZoomPanScroll::doMouseUp(Qt::MouseButton aButton, TvShiftState aShift, int X, int Y)
{
    DisableConstrainedScroll();
    endPan();
    TvaGraphicsAreaScale::doMouseUp(aButton, aShift, X, Y);
}

void TvaGraphicsAreaZoomPanScroll::beginPan(int X, int Y)
{
    if (fPanning || MouseMoveTimerTaken())
        return;
    if (MouseFocusControl() || ControlAtMouse())
        return;
    fPanning = true;
    fPanOrigin = QPoint(X, Y);
}

void TvaGraphicsAreaZoomPanScroll::endPan() { fPanning = false; }

void TvaGraphicsAreaZoomPanScroll::EnableConstrainedScroll()
{
    fConstrained = true;
    fScrollTimer.start();
}

void TvaGraphicsAreaZoomPanScroll::DisableConstrainedScroll()
{
    fScrollTimer.stop();
    fConstrained = false;
}

QPoint TvaGraphicsAreaZoomPanScroll::ConstrainToVisible(const QPoint &aPos) const
{
    // No pointer confinement on every desktop: the positions a drag uses are held inside instead.
    const QRect visible = VisiblePictureRect();
    if (!fConstrained || visible.isEmpty())
        return aPos;
    return QPoint(std::clamp(aPos.x(), visible.left(), visible.left() + visible.width() - 1),
                  std::clamp(aPos.y(), visible.top(), visible.top() + visible.height() - 1));
}

QPoint TvaGraphicsAreaZoomPanScroll::EdgeScrollStep(const QPoint &aPos) const
{
    const QRect visible = VisiblePictureRect();
    if (visible.isEmpty())
        return QPoint();
    const int right = visible.left() + visible.width(), bottom = visible.top() + visible.height();
    const auto step = [](int aValue, int aLow, int aHigh) {
        return aValue < aLow + cEdgeScrollStep ? -cEdgeScrollStep : aValue > aHigh - cEdgeScrollStep ? cEdgeScrollStep : 0;
    };
    return QPoint(step(aPos.x(), visible.left(), right), step(aPos.y(), visible.top(), bottom));
}

void TvaGraphicsAreaZoomPanScroll::edgeScrollTick()
{
    if ((ButtonsDown() & (Qt::LeftButton | Qt::RightButton)) == 0) {
        DisableConstrainedScroll();
        return;
    }
    const QPoint step = EdgeScrollStep(MousePos());
    if (step.isNull())
        return;
    const QPoint before(horizontalScrollBar()->value(), verticalScrollBar()->value());
    ScrollBy(step.x(), step.y());
    if (QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value()) != before)
        followScrolledView();
}

void TvaGraphicsAreaZoomPanScroll::zoomAt(const QPoint &aAnchor, double aScale)
{
    fZoomAnchor = aAnchor;
    fMousePosBitmapCoords = ControlToBitmap(aAnchor.x(), aAnchor.y());
    setScale(aScale);
}

void TvaGraphicsAreaZoomPanScroll::DoScaleChange()
{
    if (!fScaleChangePanDisabled) {
        const QPoint moved = vRoundToPixel(BitmapToControl(fMousePosBitmapCoords)) - fZoomAnchor;
        ScrollBy(moved.x(), moved.y());
    }
    NotifyGraphicsAreaChange();
}

namespace {

// The turn of a wheel notification: the wheel's angle, or the pixels a touchpad moved when it
// reports no angle; vertical first.
int wheelDelta(const QWheelEvent &aEvent)
{
    for (const QPoint delta : {aEvent.angleDelta(), aEvent.pixelDelta()}) {
        if (delta.y() != 0)
            return delta.y();
        if (delta.x() != 0)
            return delta.x();
    }
    return 0;
}

} // namespace

void TvaGraphicsAreaZoomPanScroll::wheelEvent(QWheelEvent *aEvent)
{
    if (fPerformingMouseWheel) {
        aEvent->ignore();
        return;
    }
    aEvent->accept();
    // A touchpad opens and closes every scroll with a notification that turns nothing: that is no
    // zoom step either way.
    const int delta = wheelDelta(*aEvent);
    if (delta == 0)
        return;
    fPerformingMouseWheel = true;
    const auto endOfWheel = qScopeGuard([this] { fPerformingMouseWheel = false; });
    // One notification is one zoom step, however far the wheel turned; the picture point under
    // the cursor stays under it.
    zoomAt(aEvent->position().toPoint(), Scale() * (delta < 0 ? 0.8 : 1.25));
}

void TvaGraphicsAreaZoomPanScroll::keyPressEvent(QKeyEvent *aEvent)
{
    TvaGraphicsAreaScale::keyPressEvent(aEvent);
    if (!aEvent->modifiers().testFlag(Qt::ControlModifier))
        return;
    const int key = aEvent->key();
    if (key != Qt::Key_Minus && key != Qt::Key_Plus && key != Qt::Key_Equal)
        return;
    // Zoom about the cursor when it is over the view, else about the middle of the view.
    const QPoint anchor = viewport()->rect().contains(MousePos()) && underMouse() ? MousePos() : viewport()->rect().center();
    zoomAt(anchor, Scale() * (key == Qt::Key_Minus ? 0.8 : 1.25));
    aEvent->accept();
}

// ---------------------------------------------------------------------------------------------
// Gesture layer

TvaGraphicsAreaGesture::TvaGraphicsAreaGesture(QWidget *aParent) : TvaGraphicsAreaZoomPanScroll(aParent)
{
    viewport()->grabGesture(Qt::PinchGesture);
}

void TvaGraphicsAreaGesture::PinchZoom(const QPoint &aCentre, double aFactor)
{
    if (MouseFocusControl() || !std::isfinite(aFactor) || aFactor <= 0.0)
        return;
    const RvFPoint underFingers = ControlToBitmap(aCentre.x(), aCentre.y());
    fScaleChangePanDisabled = true;
    const auto endOfZoom = qScopeGuard([this] { fScaleChangePanDisabled = false; });
    setScale(Scale() * aFactor);
    const QPoint moved = vRoundToPixel(BitmapToControl(underFingers)) - aCentre;
    ScrollBy(moved.x(), moved.y());
}

bool TvaGraphicsAreaGesture::viewportEvent(QEvent *aEvent)
{
    if (aEvent->type() == QEvent::Gesture) {
        auto *gestures = static_cast<QGestureEvent *>(aEvent);
        if (auto *pinch = static_cast<QPinchGesture *>(gestures->gesture(Qt::PinchGesture))) {
            if (pinch->changeFlags().testFlag(QPinchGesture::ScaleFactorChanged))
                PinchZoom(viewport()->mapFromGlobal(pinch->centerPoint()).toPoint(), pinch->scaleFactor());
            gestures->accept(pinch);
            return true;
        }
    } else if (aEvent->type() == QEvent::NativeGesture) {
        auto *gesture = static_cast<QNativeGestureEvent *>(aEvent);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            PinchZoom(gesture->position().toPoint(), 1.0 + gesture->value());
            return true;
        }
    }
    return TvaGraphicsAreaZoomPanScroll::viewportEvent(aEvent);
}
