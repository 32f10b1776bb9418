#pragma once

#include "maths/vekAlgebra.h"
#include "picture/vekGraphicsNodes.h"
#include "picture/vekScaledPicture.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <QRegion>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

class QMenu;

// The zoomable, pannable picture control on which the Raw Image and Data Input pages show a
// photograph and every reference point, logged element and handle. It is built in layers, each a
// class adding one concern; pages place a TvaGraphicsArea, the 2D plot derives from the Control layer.
//
// Control coordinates are pixels of the viewport; bitmap coordinates are pixels of the picture.

// A scroll bar whose painter has a clip. On a painter without one, the raster engine hands every
// line and gradient fill of more than about a hundred pixel runs to its worker threads in pieces,
// and the style's outlines along a bar as long as the view make that dozens of thread wake-ups for
// a few thousand pixels: 1-2 ms of the painting thread each time a zoom step changes the bars'
// ranges, against a few hundredths of that with a clip. The clip takes nothing away: the pixels are
// the same.
class TvaScrollBar : public QScrollBar
{
    Q_OBJECT

public:
    explicit TvaScrollBar(Qt::Orientation aOrientation, QWidget *aParent = nullptr) : QScrollBar(aOrientation, aParent) {}

protected:
    void initPainter(QPainter *aPainter) const override;
};

// Coordinate mapping, clamping to the picture and the nested screen-update counter.
class TvaGraphicsAreaPaint : public QAbstractScrollArea
{
    Q_OBJECT

public:
    explicit TvaGraphicsAreaPaint(QWidget *aParent = nullptr);
    ~TvaGraphicsAreaPaint() override;

    // Bulk changes between the two repaint once, at the last EndScreenUpdate.
    void BeginScreenUpdate();
    void EndScreenUpdate();
    bool ScreenUpdating() const { return fScreenUpdateCount.load() != 0; }
    // Repaints, unless a screen update is running.
    void Invalidate();
    // Repaints only this part of the viewport (control pixels), unless a screen update is running:
    // for a change that touched nothing else.
    void InvalidateRect(const QRect &aRect);
    // Repaints only this part of the viewport, as InvalidateRect.
    void InvalidateRegion(const QRegion &aRegion);

    RvFPoint ControlToBitmap(const RvFPoint &aPoint) const;
    RvFPoint ControlToBitmap(int X, int Y) const;
    // Every handle, trace and extent is mapped on every frame: inline, with the picture's place
    // taken once per pass.
    RvFPoint BitmapToControl(const RvFPoint &aPoint) const
    {
        const QPointF offset = fViewPasses > 0 ? fPassOffset : pictureOffset();
        return RvFPoint{aPoint.X * fScale + offset.x(), aPoint.Y * fScale + offset.y()};
    }
    // The point clamped into [0, width] x [0, height] of the picture; unchanged without a picture.
    // Every handle is placed through here on every frame: inline.
    RvFPoint ClampToBitmap(const RvFPoint &aPoint) const
    {
        if (!fBitmapAssigned)
            return aPoint;
        return RvFPoint{std::clamp(aPoint.X, 0.0, fXLimit), std::clamp(aPoint.Y, 0.0, fYLimit)};
    }

    // The pass painting now (a number no other pass had), or 0 when none is: while a pass paints,
    // the view stands still.
    quint64 ViewPassSerial() const { return fViewPasses > 0 ? fPassSerial : 0; }

    bool BitmapAssigned() const { return fBitmapAssigned; }
    const QImage &Picture() const { return fPicture.Picture(); }
    double ViewScale() const { return fScale; }
    // Where the picture lies on the control (may reach beyond the viewport).
    QRect BitmapRect() const;
    // The part of the viewport that shows picture.
    QRect VisiblePictureRect() const;
    void ScrollBy(int aDX, int aDY);
    // A frame of the view as it stands, painted off screen as the viewport paints it: from the
    // retained frame, renewed where something changed.
    const QImage &PaintBuffer() const;
    // A frame of the view as it stands, every layer painted afresh over the whole viewport; the
    // retained frame is neither used nor changed. What the screen shows must always equal it.
    QImage PaintFreshFrame() const;

protected:
    // The picture as the image view shows it: sets the scale, scroll ranges and limits.
    void setViewPicture(const QImage &aPicture);
    void setViewScale(double aScale);
    // Called after every change of the view's scale.
    virtual void DoScaleChange() {}
    // Called when another picture is shown, before the repaint.
    virtual void doPictureChanged() {}
    // Paints the frame (the picture first) over PaintRect(), to which aBuffer is clipped; aBuffer
    // paints on the retained frame, straight onto the screen for a frame renewed whole, or on a
    // fresh one for PaintFreshFrame(). Every road must paint the same pixels.
    virtual void DoPaintBuffer(QPainter &aBuffer);
    // Paints what lies over the retained frame and changes too often to be kept in it (the rubber
    // band), clipped to PaintRect(); aPainter paints on the viewport or an off-screen frame.
    virtual void doPaintOverlay(QPainter &aPainter) { Q_UNUSED(aPainter); }
    // Whether doPaintOverlay draws anything now.
    virtual bool drawsOverlay() const { return true; }
    // The part of the viewport the frame being painted renews.
    QRect PaintRect() const { return fPaintRect; }
    // Whether anything is drawn over the picture and its margins in aRect (control pixels); a
    // frame in which nothing is needs no retained frame.
    virtual bool drawsOverPicture(const QRect &aRect) const
    {
        Q_UNUSED(aRect);
        return true;
    }
    // What was painted over aRect (control pixels; a null rectangle for the whole view) no longer
    // holds: the retained frame is renewed there, and the node layer hears of it.
    void contentChanged(const QRect &aRect);
    // Called by every Invalidate, also during a screen update: what was painted over aRect (control
    // pixels; a null rectangle for the whole view) no longer holds.
    virtual void doContentChanged(const QRect &aRect) { Q_UNUSED(aRect); }
    // While a pass paints the nodes, the view stands still: the picture's place on the control is
    // worked out once for the pass, not again for every position of every node.
    class TvViewPass
    {
    public:
        explicit TvViewPass(const TvaGraphicsAreaPaint &aArea) : fArea(aArea)
        {
            if (fArea.fViewPasses == 0) {
                fArea.fPassOffset = fArea.pictureOffset();
                ++fArea.fPassSerial;
            }
            ++fArea.fViewPasses;
        }
        ~TvViewPass() { --fArea.fViewPasses; }
        TvViewPass(const TvViewPass &) = delete;
        TvViewPass &operator=(const TvViewPass &) = delete;

    private:
        const TvaGraphicsAreaPaint &fArea;
    };

    void paintEvent(QPaintEvent *aEvent) override;
    bool viewportEvent(QEvent *aEvent) override;
    void scrollContentsBy(int aDX, int aDY) override;
    void resizeEvent(QResizeEvent *aEvent) override;
    void showEvent(QShowEvent *aEvent) override;
    void changeEvent(QEvent *aEvent) override;

private:
    QPointF pictureOffset() const;
    void updateScrollRanges();
    // Brings the retained frame up to date where it is stale.
    void renewFrame() const;
    // The frame painted straight onto the screen, copied back into the retained frame; false
    // where the screen's pixels cannot be read.
    bool takeFrameFromScreen() const;
    // The window's own pixels where the viewport lies, while aPainter (on the viewport) paints
    // into them over the whole viewport; a null image where they cannot be written directly.
    QImage screenPixels(const QPainter &aPainter) const;
    // Paints the whole frame with aPainter onto the screen, not into the retained frame.
    void paintWholeOnScreen(QPainter &aPainter);
    // Paints the overlay over each of aPieces, on a painter that holds a full frame.
    void paintOverlay(QPainter &aPainter, const QList<QRect> &aPieces) const;

    std::atomic<int> fScreenUpdateCount{0};
    bool fBitmapAssigned = false;
    double fXLimit = 0.0;
    double fYLimit = 0.0;
    double fScale = 1.0;
    TvaScaledPicture fPicture;
    mutable QImage fOffScreen;
    // The frame as last painted (picture and nodes, in control pixels), kept between frames so that
    // a frame in which nothing changed is one copy, and a change repaints only where it reached.
    mutable QImage fFrame;
    mutable QRegion fFrameStale;
    // Something changed since the last frame was shown.
    bool fChangedSinceShown = true;
    // The last frame shown renewed the whole view.
    bool fLastShownWhole = false;
    // The last frame was painted straight onto the screen and not kept: the retained frame is
    // taken back from the screen when next needed, fFrameStale saying what changed since.
    mutable bool fFrameOnScreen = false;
    QRect fPaintRect;
    mutable int fViewPasses = 0;
    mutable QPointF fPassOffset;
    // Counts the passes, so that what is worked out once in a pass is known to hold in it.
    mutable quint64 fPassSerial = 0;
};

// Ends a screen update when it goes out of scope, also when the bulk change throws. It never throws
// itself: an end that finds no update running (the bulk change ended one too many) is dropped, as a
// destructor that throws would end the program, or hide the failure that is unwinding the stack.
class TvaScreenUpdateGuard
{
public:
    explicit TvaScreenUpdateGuard(TvaGraphicsAreaPaint &aArea) : fArea(aArea) { fArea.BeginScreenUpdate(); }
    ~TvaScreenUpdateGuard();
    TvaScreenUpdateGuard(const TvaScreenUpdateGuard &) = delete;
    TvaScreenUpdateGuard &operator=(const TvaScreenUpdateGuard &) = delete;

private:
    TvaGraphicsAreaPaint &fArea;
};

// Hosts the tree of drawable nodes, paints it, hit-tests through the hidden colour-index bitmap and
// routes presses, moves, releases, clicks, keys, pop-up menus and drag-and-drop to the nodes;
// rubber-band selection with Ctrl + left button.
class TvaGraphicsAreaControl : public TvaGraphicsAreaPaint
{
    Q_OBJECT

public:
    using TvAreaNotifyEvent = std::function<void(TvaGraphicsAreaControl *aSender)>;
    using TvAreaMouseEvent = std::function<void(TvaGraphicsAreaControl *aSender, Qt::MouseButton aButton,
                                                TvShiftState aShift, int X, int Y)>;
    using TvAreaMouseMoveEvent =
        std::function<void(TvaGraphicsAreaControl *aSender, TvShiftState aShift, int X, int Y)>;
    using TvAreaKeyEvent = std::function<void(TvaGraphicsAreaControl *aSender, QKeyEvent *aEvent)>;

    explicit TvaGraphicsAreaControl(QWidget *aParent = nullptr);
    ~TvaGraphicsAreaControl() override;

    TvaControl *RootControl() const { return fRootControl.get(); }
    // The node under the mouse, found by a hit test at the last mouse event (or when first asked
    // after a move).
    TvaControl *ControlAtMouse() const;
    TvaControl *MouseFocusControl() const { return fMouseFocusControl; }
    // The selected nodes in the order they were selected.
    const std::vector<TvaControl *> &SelectedControls() const;
    bool PassMouseMoveToControls() const { return fPassMouseMoveToControls; }
    void setPassMouseMoveToControls(bool aValue) { fPassMouseMoveToControls = aValue; }
    // The control's own pop-up menu over free picture (not owned).
    void setPopupMenu(QMenu *aMenu) { fPopupMenu = aMenu; }

    void SelectAll();
    void UnselectAll();
    // Bitmap position of the last press.
    RvFPoint LastClickPos() const { return fSelectOrig; }
    // Keys and buttons of the last press; Double tells the second press of a double click, which
    // reaches only the double-click handlers.
    TvShiftState PressShift() const { return fShift; }
    // The cursor position in control coordinates, as the last mouse event left it.
    QPoint MousePos() const { return fMousePos; }
    // The mouse buttons held, as the last mouse event left them.
    Qt::MouseButtons ButtonsDown() const { return fButtonsDown; }
    // Only while a press is being dispatched: the focus node gets a release, aNode gets the press.
    void ChangeMouseFocusControl(TvaControl *aNode);
    bool InPaintAreaClipRect(const RvFPoint &aPoint) const;
    bool SelectionActive() const { return fSelectionActive; }
    QRect SelectionRect() const { return fSelectionRect; }

    // The node whose mouse-sensitive shape lies on top at this control position, or none. The
    // colour-index bitmap is painted only where a hit test needs it, and again only where something
    // changed since: so a hit test always sees the nodes as they are now, frame or no frame.
    TvaControl *ControlAt(const QPoint &aPos) const;
    // The whole hidden colour-index bitmap, brought up to date.
    const QImage &ColorPicker() const;
    // aNode's look depends on whether it lies under the mouse: it is drawn again whenever that
    // changes, as the kept frame would otherwise go on showing it lit or unlit.
    void NoteHoverLook(const TvaControl *aNode) const;
    bool Dragging() const { return fDragSource != nullptr; }
    TvaControl *DragSource() const { return fDragSource; }

    void SetOnMouseDown(TvAreaMouseEvent aEvent) { fOnMouseDown = std::move(aEvent); }
    void SetOnMouseUp(TvAreaMouseEvent aEvent) { fOnMouseUp = std::move(aEvent); }
    void SetOnMouseMove(TvAreaMouseMoveEvent aEvent) { fOnMouseMove = std::move(aEvent); }
    void SetOnClick(TvAreaNotifyEvent aEvent) { fOnClick = std::move(aEvent); }
    void SetOnDblClick(TvAreaNotifyEvent aEvent) { fOnDblClick = std::move(aEvent); }
    void SetOnKeyPress(TvAreaKeyEvent aEvent) { fOnKeyPress = std::move(aEvent); }
    void SetOnBeforeMenuPopup(TvAreaNotifyEvent aEvent) { fOnBeforeMenuPopup = std::move(aEvent); }

    // Used by the nodes.
    quint32 RegisterControl(TvaControl *aNode);
    // aLook: where the node and its painting ancestors lay (control pixels), renewed; the whole
    // view when not aLookKnown.
    void UnregisterControl(TvaControl *aNode, const QRegion &aLook, bool aLookKnown);
    // The node of this id, or none once it has been destroyed: ids are never reused.
    TvaControl *ControlOfId(quint32 aId) const;
    void AddSelected(TvaControl *aNode);
    void RemoveSelected(TvaControl *aNode);
    // Tells the nodes that listen (those with an OnGraphicsAreaChange handler) that the view changed.
    void NotifyGraphicsAreaChange();
    // aNode hears of changes of the view from now on, or no longer.
    void ListenToAreaChange(TvaControl *aNode, bool aListen);
    void StartDrag(TvaControl *aSource, bool aImmediate, int aThreshold);
    // The 1 ms timer that makes a held handle follow the mouse; also run on every mouse move.
    void TakeMouseMoveTimer(TvaControl *aOwner, std::function<void()> aTick);
    void ReleaseMouseMoveTimer(TvaControl *aOwner);
    bool MouseMoveTimerTaken() const { return fMouseMoveTimerOwner != nullptr; }
    // A cursor position held inside the visible picture while a drag or a band is constrained.
    virtual QPoint ConstrainToVisible(const QPoint &aPos) const { return aPos; }

    virtual QRect getPaintAreaClipRect() const;
    virtual void EnableConstrainedScroll() = 0;
    virtual void DisableConstrainedScroll() = 0;

protected:
    virtual void doClick();
    virtual void doDblClick();
    virtual void doMouseDown(Qt::MouseButton aButton, TvShiftState aShift, int X, int Y);
    virtual void doMouseUp(Qt::MouseButton aButton, TvShiftState aShift, int X, int Y);
    virtual void doMouseMove(TvShiftState aShift, int X, int Y);
    virtual void doResize() {}
    virtual void doBeforeMenuPopup();
    virtual void doPaintSelection(TvaPaintBuffer &aBuffer);
    virtual void doStartSelection(const QPoint &aPoint);
    virtual void doUpdateSelection(const QPoint &aOrigin, const QPoint &aPoint);
    virtual void doSelection();
    // After the view scrolled under a held cursor: the band and a held handle catch up with it.
    void followScrolledView();
    // While the picture is being panned, moves over nodes still pan it.
    virtual bool panActive() const { return false; }

    void DoPaintBuffer(QPainter &aBuffer) override;
    void doPaintOverlay(QPainter &aPainter) override;
    void doContentChanged(const QRect &aRect) override;
    bool drawsOverPicture(const QRect &aRect) const override;
    bool drawsOverlay() const override { return fSelectionActive; }
    void doPictureChanged() override;
    void mousePressEvent(QMouseEvent *aEvent) override;
    void mouseDoubleClickEvent(QMouseEvent *aEvent) override;
    void mouseMoveEvent(QMouseEvent *aEvent) override;
    void mouseReleaseEvent(QMouseEvent *aEvent) override;
    void keyPressEvent(QKeyEvent *aEvent) override;
    void resizeEvent(QResizeEvent *aEvent) override;
    void contextMenuEvent(QContextMenuEvent *aEvent) override;

    TvaControl *getControlAtMouse();
    static TvShiftState shiftOf(const QMouseEvent *aEvent);

private:
    void press(QMouseEvent *aEvent, bool aDoubleClick);
    void noteMouse(const QMouseEvent *aEvent);
    void dragMove(const QPoint &aPos);
    void dragEnd(bool aDrop);
    // The menu of what lies at aPos (control pixels), opened there: an item's, or the picture's own.
    void showPopupMenu(const QPoint &aPos);
    // The node whose menu aNode opens: itself or the nearest node above it that has one; none.
    static TvaControl *menuOwner(TvaControl *aNode);
    // Where a node lies on the viewport (control pixels), held inside it.
    QPoint placeOf(const TvaControl &aNode) const;
    void popupNodeMenu(TvaControl &aOwner, const QPoint &aPos);
    void popupAreaMenu(const QPoint &aPos);
    void runMouseMoveTick();
    // The rubber band follows the mouse.
    void updateBand();
    // Paints the colour-index bitmap where it is out of date within aRect.
    void updateHits(const QRect &aRect) const;
    // After a mouse move: the looks that light up under the mouse follow it.
    void followHover();

    std::unique_ptr<TvaControl> fRootControl;
    // The colour-index bitmap, in square tiles each either up to date or not.
    mutable QImage fColorPicker;
    mutable std::vector<bool> fHitTileValid;
    mutable int fHitColumns = 0;
    mutable bool fPaintingHits = false;
    quint64 fContentChanges = 0;
    std::map<quint32, TvaControl *> fControls; // by id, that is in creation order
    // The nodes that hear of changes of the view, by id.
    std::map<quint32, TvaControl *> fAreaChangeListeners;
    // Counts the nodes added to and taken off fAreaChangeListeners.
    quint64 fListenerChanges = 0;
    quint32 fLastId = 0;
    // Selecting or unselecting all touches thousands of nodes: each knows its slot on the list, and a
    // node taken off leaves a hole there, closed up (in order) once the holes are many or the list is
    // asked for, so neither adding nor removing searches the list.
    mutable std::vector<TvaControl *> fSelectedControls;
    mutable size_t fSelectionHoles = 0;
    void closeSelectionHoles() const;
    TvaControl *fMouseFocusControl = nullptr;
    mutable TvaControl *fControlAtMouse = nullptr;
    mutable bool fControlAtMouseStale = false;
    mutable std::set<const TvaControl *> fHoverLooks;
    // The node under the mouse when the looks that depend on it were last made to follow it.
    TvaControl *fHoverShown = nullptr;
    QTimer fMouseMoveTimer;
    TvaControl *fMouseMoveTimerOwner = nullptr;
    std::function<void()> fMouseMoveTick;
    bool fSelectionActive = false;
    QRect fSelectionRect;
    RvFPoint fSelectOrig;
    QMenu *fPopupMenu = nullptr;

    TvaControl *fDragSource = nullptr;
    TvaControl *fDragTarget = nullptr;
    bool fDragStarted = false;
    bool fDragAccepted = false;
    QPoint fDragStartPos;
    int fDragThreshold = 0;

    Qt::MouseButton fButton = Qt::NoButton;
    TvShiftState fShift;
    int fX = 0;
    int fY = 0;
    bool fInMouseDown = false;
    bool fPassMouseMoveToControls = false;
    QPoint fMousePos;
    Qt::MouseButtons fButtonsDown;
    QPoint fRightPressPos;
    // From the second press of a left double click to its release.
    bool fDoubleClickHeld = false;

    TvAreaMouseEvent fOnMouseDown;
    TvAreaMouseEvent fOnMouseUp;
    TvAreaMouseMoveEvent fOnMouseMove;
    TvAreaNotifyEvent fOnClick;
    TvAreaNotifyEvent fOnDblClick;
    TvAreaKeyEvent fOnKeyPress;
    TvAreaNotifyEvent fOnBeforeMenuPopup;
};

// Zoom limits, zoom steps and assigning a picture.
class TvaGraphicsAreaScale : public TvaGraphicsAreaControl
{
    Q_OBJECT

public:
    explicit TvaGraphicsAreaScale(QWidget *aParent = nullptr);

    // Shows the picture (a null image shows none) at the smallest scale.
    void AssignPicture(const QImage &aPicture);
    // The scale at which the whole picture fits the viewport, never above 1 nor at or below 0.
    double MinScale() const;
    double MaxScale() const { return 2.0; }
    double Scale() const { return ViewScale(); }
    void setScale(double aScale);
    void ZoomIn();
    void ZoomOut();
    void ResetZoom();

protected:
    void resizeEvent(QResizeEvent *aEvent) override;
};

// Wheel and key zoom, panning with the mouse, edge scrolling while a handle, a rubber band or a
// right-button press is held.
class TvaGraphicsAreaZoomPanScroll : public TvaGraphicsAreaScale
{
    Q_OBJECT

public:
    explicit TvaGraphicsAreaZoomPanScroll(QWidget *aParent = nullptr);

    bool Panning() const { return fPanning; }
    bool ConstrainedScroll() const { return fConstrained; }
    void EnableConstrainedScroll() override;
    void DisableConstrainedScroll() override;
    QPoint ConstrainToVisible(const QPoint &aPos) const override;
    // One step of edge scrolling: 5 pixels toward every edge the cursor is within 5 pixels of.
    QPoint EdgeScrollStep(const QPoint &aPos) const;

protected:
    void doMouseDown(Qt::MouseButton aButton, TvShiftState aShift, int X, int Y) override;
    void doMouseUp(Qt::MouseButton aButton, TvShiftState aShift, int X, int Y) override;
    void doMouseMove(TvShiftState aShift, int X, int Y) override;
    bool panActive() const override { return fPanning; }
    void DoScaleChange() override;
    void wheelEvent(QWheelEvent *aEvent) override;
    void keyPressEvent(QKeyEvent *aEvent) override;

    // Zooms to aScale keeping the bitmap point under aAnchor (control coordinates) in place.
    void zoomAt(const QPoint &aAnchor, double aScale);
    bool fScaleChangePanDisabled = false;

private:
    void beginPan(int X, int Y);
    void endPan();
    void edgeScrollTick();

    QPoint fPanOrigin;
    bool fPanning = false;
    QPoint fZoomAnchor;
    RvFPoint fMousePosBitmapCoords;
    bool fPerformingMouseWheel = false;
    QTimer fScrollTimer;
    bool fConstrained = false;
};

// Pinch zoom from touch screens and touch pads.
class TvaGraphicsAreaGesture : public TvaGraphicsAreaZoomPanScroll
{
    Q_OBJECT

public:
    explicit TvaGraphicsAreaGesture(QWidget *aParent = nullptr);

    // Zooms by aFactor about the control position aCentre; ignored while a node holds the mouse.
    void PinchZoom(const QPoint &aCentre, double aFactor);

protected:
    bool viewportEvent(QEvent *aEvent) override;
};

// The picture control placed on pages.
class TvaGraphicsArea : public TvaGraphicsAreaGesture
{
    Q_OBJECT

public:
    using TvaGraphicsAreaGesture::TvaGraphicsAreaGesture;
};
