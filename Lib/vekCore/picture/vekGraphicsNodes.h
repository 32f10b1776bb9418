#pragma once

#include "picture/vekCanvasHelper.h"
#include "picture/vekColor.h"
#include "maths/vekAlgebra.h"

#include <QLine>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QRectF>
#include <Qt>

#include <functional>
#include <memory>
#include <vector>

class QMenu;
class TvaGraphicsAreaControl;

// Which modifier keys and mouse buttons were down with a mouse event.
struct TvShiftState
{
    Qt::KeyboardModifiers Keys;
    Qt::MouseButtons Buttons;
    // The press is the second press of a double click. Not part of IsExactly: a Shift+double click
    // is still exactly Shift and the left button.
    bool Double = false;

    bool Has(Qt::KeyboardModifier aKey) const { return Keys.testFlag(aKey); }
    // True when exactly these keys and buttons are down, nothing more.
    bool IsExactly(Qt::KeyboardModifiers aKeys, Qt::MouseButtons aButtons) const
    {
        return Keys == aKeys && Buttons == aButtons;
    }
};

enum class TvaDragState { dsDragEnter, dsDragLeave, dsDragMove };

// Where a node, or a subtree of nodes, may draw its look and its hit shape: a box of picture
// (bitmap) positions and a reach around it in control pixels, since handles and line widths keep
// their size in pixels at every zoom. A frame or a hit test over a part of the view further away
// than that passes the nodes over without asking them to paint. Unknown when a paint handler did
// not say how far it draws: such a node, and every node above it, is always painted.
struct RvaPaintExtent
{
    bool Known = true;
    bool Empty = true; // draws nothing
    QRectF Box;        // bitmap positions; a single point is a box of no size
    double Reach = 0.0;

    static RvaPaintExtent Unknown() { return RvaPaintExtent{false, true, QRectF(), 0.0}; }
    static RvaPaintExtent Around(const QRectF &aBox, double aReach) { return RvaPaintExtent{true, false, aBox, aReach}; }
    void Unite(const RvaPaintExtent &aOther);
};

// One drawable node of the picture control: a group or layer in itself (with an OnPaint handler),
// and the base of paths and handles. Each node paints its look into the paint buffer and, to be
// clickable, its mouse-sensitive shape into the control's hidden colour-index bitmap in its own
// MouseColor. Nodes belong to whoever created them; destroying one detaches it from its control,
// its parent and its children, so a press, a drag or a selection never reaches a node that is gone.
//
// The look and the shape are painted in separate passes: the look with every frame, over the part
// of the view being renewed (aBuffer.ClipRect()); the shape only when a hit test needs it, which may
// be in the middle of a mouse event, over a small part (aColorCanvas.ClipRect()). OnPaint runs in
// both, the other canvas drawing nowhere: a handler draws its look when aBuffer.Drawing(), its
// shape when aColorCanvas.Active(), leaves out what lies off the clip rectangle, and changes no
// node. After any change of what it draws, the owner calls Invalidate (or InvalidateRect).
class TvaControl
{
public:
    using TvNotifyEvent = std::function<void(TvaControl *aSender)>;
    using TvPaintEvent = std::function<void(TvaControl *aSender, TvaPaintBuffer &aBuffer, TvaColorCanvas &aColorCanvas)>;
    using TvMouseEvent =
        std::function<void(TvaControl *aSender, Qt::MouseButton aButton, TvShiftState aShift, int X, int Y)>;
    using TvMouseMoveEvent = std::function<void(TvaControl *aSender, TvShiftState aShift, int X, int Y)>;
    using TvSelectInRectEvent = std::function<void(TvaControl *aSender, const QRect &aRect)>;
    using TvDragOverEvent = std::function<void(TvaControl *aSender, TvaControl *aSource, int X, int Y,
                                               TvaDragState aState, bool &aAccept)>;
    using TvDragDropEvent = std::function<void(TvaControl *aSender, TvaControl *aSource, int X, int Y)>;
    using TvMenuPopupEvent = std::function<void(TvaControl *aSender, QMenu *aMenu)>;

    // A root node on the control.
    explicit TvaControl(TvaGraphicsAreaControl &aGraphicsArea);
    // A node on its parent's control, painted after the parent's earlier children.
    explicit TvaControl(TvaControl &aParent);
    virtual ~TvaControl();

    TvaControl(const TvaControl &) = delete;
    TvaControl &operator=(const TvaControl &) = delete;

    qintptr Tag() const { return fTag; }
    void setTag(qintptr aTag) { fTag = aTag; }
    TvaGraphicsAreaControl *GraphicsArea() const { return fGraphicsArea; }
    TvaControl *Parent() const { return fParent; }
    const std::vector<TvaControl *> &Children() const { return fChildren; }
    QMenu *PopupMenu() const { return fPopupMenu; }
    void setPopupMenu(QMenu *aMenu) { fPopupMenu = aMenu; }

    bool Visible() const { return fVisible; }
    void setVisible(bool aValue);
    bool IsSelected() const { return fIsSelected; }
    void setIsSelected(bool aValue);

    void BringToFront(bool aCascade);
    void SendToBack();

    // The node's colour in the colour-index bitmap: its id on the control, never reused, so a press
    // read from a picture painted before a node went away hits nothing rather than another node.
    quint32 MouseColor() const { return fMouseColor; }
    // Whether the node lies under the mouse. A look that asks is drawn again whenever that changes.
    bool HasMouseFocus() const;
    void Invalidate();
    // Repaints only this part of the control (control pixels): for a change that touched nothing else.
    void InvalidateRect(const QRect &aRect);
    void SelectInArea() { doSelection(); }
    // Starts the control's own drag-and-drop mode with this node as the source: at once, or once the
    // mouse has moved aThreshold pixels with the button held.
    void BeginDrag(bool aImmediate, int aThreshold = 5);

    // A new look, and for a marker a new hit shape: repaints.
    void SetOnPaint(TvPaintEvent aEvent)
    {
        fOnPaint = std::move(aEvent);
        Invalidate();
    }
    void SetOnClick(TvNotifyEvent aEvent) { fOnClick = std::move(aEvent); }
    void SetOnDblClick(TvNotifyEvent aEvent) { fOnDblClick = std::move(aEvent); }
    void SetOnMouseDown(TvMouseEvent aEvent) { fOnMouseDown = std::move(aEvent); }
    void SetOnMouseUp(TvMouseEvent aEvent) { fOnMouseUp = std::move(aEvent); }
    void SetOnMouseMove(TvMouseMoveEvent aEvent) { fOnMouseMove = std::move(aEvent); }
    void SetOnSelectChange(TvNotifyEvent aEvent) { fOnSelectChange = std::move(aEvent); }
    void SetOnSelectInRect(TvSelectInRectEvent aEvent) { fOnSelectInRect = std::move(aEvent); }
    void SetOnSelection(TvNotifyEvent aEvent) { fOnSelection = std::move(aEvent); }
    void SetOnDragOver(TvDragOverEvent aEvent) { fOnDragOver = std::move(aEvent); }
    void SetOnDragDrop(TvDragDropEvent aEvent) { fOnDragDrop = std::move(aEvent); }
    // Only a node with this handler hears of changes of the view (doGraphicsAreaChange): a zoom
    // step would otherwise call on every one of tens of thousands of nodes.
    void SetOnGraphicsAreaChange(TvNotifyEvent aEvent);
    void SetOnBeforeMenuPopup(TvMenuPopupEvent aEvent) { fOnBeforeMenuPopup = std::move(aEvent); }

    // How far the node's paint handler draws: within aPixels (control pixels) of the node's own
    // extent (a handle's square and centre, a path's vertices) and of its children's, and of
    // aBox (bitmap positions) when given, for a handler that draws from the element's geometry.
    // The owner says it again whenever the box moves. Until told, a node with a paint handler is
    // taken to draw anywhere, and is painted in every frame and every hit test.
    void setPaintReach(double aPixels, const QRectF &aBox = QRectF());
    // The extent of the node and its visible subtree, kept until one of them changes.
    const RvaPaintExtent &SubtreeExtent() const;

    // Paints the node and its subtree; the control starts it at its root for every frame.
    void paint(TvaPaintBuffer &aBuffer, TvaColorCanvas &aColorCanvas);

    virtual void doPaint(TvaPaintBuffer &aBuffer, TvaColorCanvas &aColorCanvas);
    virtual void doClick();
    virtual void doDblClick();
    virtual void doMouseDown(Qt::MouseButton aButton, TvShiftState aShift, int X, int Y);
    virtual void doMouseUp(Qt::MouseButton aButton, TvShiftState aShift, int X, int Y);
    virtual void doMouseMove(TvShiftState aShift, int X, int Y);
    virtual void doSelectInRect(const QRect &aRect);
    virtual void doSelectChanged();
    virtual void doDragOver(TvaControl *aSource, int X, int Y, TvaDragState aState, bool &aAccept);
    virtual void doDragDrop(TvaControl *aSource, int X, int Y);
    // The view's scale or place changed; called on the nodes with an OnGraphicsAreaChange handler.
    virtual void doGraphicsAreaChange();
    virtual void doBeforeMenuPopup();
    virtual void doSelection();

protected:
    // The control is destroyed before this node: nothing may reach it any more.
    virtual void doGraphicsAreaGone() { fGraphicsArea = nullptr; }
    // The owner changed the node (Invalidate, InvalidateRect): what the node keeps of its drawing goes.
    virtual void doInvalidate() {}
    // Where the node draws without its paint handler: nothing for a plain node, anywhere for a
    // kind of node that does not say. Every kind of node calls SubtreeExtent() in its destructor,
    // while it is still whole: the control renews where the node lay from it.
    virtual RvaPaintExtent doOwnExtent() const;
    // The node's extent no longer holds, nor that of any node above it.
    void extentChanged();
    // The node's pen on the colour-index canvas.
    QColor mouseQColor() const;
    bool hasPaintHandler() const { return bool(fOnPaint); }
    // A press on the node: with Ctrl it toggles the node's selection, else the node alone is selected.
    void selectByPress(TvShiftState aShift);
    // Where the node's look lies (control pixels): its subtree's extent, and that of every node above
    // it that paints for itself, as such a node may draw after its children's state. False when a
    // part of it may draw anywhere.
    bool lookRegion(QRegion &aRegion) const;
    // Where an extent lies on the view (control pixels, held a pixel beyond its edges); false when
    // it draws nothing there.
    bool viewRect(const RvaPaintExtent &aExtent, QRect &aRect) const;
    // The node's selection, visibility or hover look changed: the kept frame is renewed where its
    // look was, aBefore (from lookRegion before the change; aBeforeKnown its answer), and where it is.
    void renewLook(const QRegion &aBefore, bool aBeforeKnown);

private:
    friend class TvaGraphicsAreaControl;
    struct TvChildIndex;

    void removeChild(TvaControl *aChild);
    // Runs aStep on each child as the children are now, passing over those a handler destroys on
    // the way (known by their ids, which no node takes again).
    template <typename Step>
    void forEachChild(Step &&aStep);
    // Whether the subtree may draw anything inside aClip (control pixels) in this pass.
    bool mayReach(const QRect &aClip) const;
    // Whether the subtree draws nothing inside aClip, may draw there, or draws nowhere else.
    enum class TvReach { None, May, Within };
    TvReach reachOf(const QRect &aClip) const;
    // paint, for a node whose parent already found it wholly within the part painted or not.
    void paintSubtree(TvaPaintBuffer &aBuffer, TvaColorCanvas &aColorCanvas, bool aWithinClip);
    // The children were added, removed or reordered, or every extent went: the index is built anew.
    void childrenChanged();
    // Paints the children that may reach aClip, in their order, found through the index.
    void paintIndexedChildren(TvaPaintBuffer &aBuffer, TvaColorCanvas &aColorCanvas, const QRect &aClip);

    qintptr fTag = 0; // free for the owner: element views keep themselves here
    TvaGraphicsAreaControl *fGraphicsArea;
    TvaControl *fParent = nullptr;
    std::vector<TvaControl *> fChildren;
    QMenu *fPopupMenu = nullptr;
    quint32 fMouseColor = 0;
    bool fVisible = true;
    bool fSettingVisibility = false;
    bool fIsSelected = false;
    bool fSelecting = false;
    double fPaintReach = -1.0; // below zero: not told
    QRectF fPaintBox;
    mutable bool fSubtreeExtentValid = false;
    mutable RvaPaintExtent fSubtreeExtent;
    // A layer holds thousands of elements, and a frame over a moved handle or a hit test meets a
    // few: the children are found on a grid of picture positions, not by asking each in turn.
    std::unique_ptr<TvChildIndex> fChildIndex;
    // The node's place among its parent's children when the parent's index was last built.
    quint32 fIndexSlot = 0;
    // The node's place on the control's list of selected nodes; below zero: not on it.
    qsizetype fSelectionSlot = -1;

    TvPaintEvent fOnPaint;
    TvNotifyEvent fOnClick;
    TvNotifyEvent fOnDblClick;
    TvMouseEvent fOnMouseDown;
    TvMouseEvent fOnMouseUp;
    TvMouseMoveEvent fOnMouseMove;
    TvNotifyEvent fOnSelectChange;
    TvSelectInRectEvent fOnSelectInRect;
    TvNotifyEvent fOnSelection;
    TvDragOverEvent fOnDragOver;
    TvDragDropEvent fOnDragDrop;
    TvNotifyEvent fOnGraphicsAreaChange;
    TvMenuPopupEvent fOnBeforeMenuPopup;
};

// A polyline: a trace along a core axis, a frame edge, a plotted series.
class TvaPath : public TvaControl
{
public:
    enum class TvaPathType { ptControl, ptBitmap };

    explicit TvaPath(TvaGraphicsAreaControl &aGraphicsArea) : TvaControl(aGraphicsArea) {}
    explicit TvaPath(TvaControl &aParent) : TvaControl(aParent) {}
    ~TvaPath() override { SubtreeExtent(); }

    // The vertices; owners edit them and call Invalidate on the path.
    std::vector<RvFPoint> &Elements()
    {
        fExtentKnown = false;
        fLinesKnown = false;
        extentChanged();
        return fElements;
    }
    const std::vector<RvFPoint> &Elements() const { return fElements; }
    TvColor Color() const { return fColor; }
    void setColor(TvColor aColor);
    int LineThickness() const { return fLineThickness; }
    void setLineThickness(int aThickness);
    TvaPathType PathType() const { return fPathType; }
    void setPathType(TvaPathType aType)
    {
        fPathType = aType;
        Invalidate();
    }
    // Whether the path can be hit; its hit band is two pixels wider than the line.
    bool HasMouseEvents() const { return fHasMouseEvents; }
    void setHasMouseEvents(bool aValue)
    {
        fHasMouseEvents = aValue;
        Invalidate();
    }

    void doPaint(TvaPaintBuffer &aBuffer, TvaColorCanvas &aColorCanvas) override;
    void doMouseDown(Qt::MouseButton aButton, TvShiftState aShift, int X, int Y) override;

protected:
    void doInvalidate() override
    {
        fExtentKnown = false;
        fLinesKnown = false;
    }
    RvaPaintExtent doOwnExtent() const override;

private:
    // The vertices' extent, worked out again after an edit.
    void updateVertexExtent() const;

    std::vector<RvFPoint> fElements;
    // The vertices' extent in their own coordinates, kept between paints.
    mutable bool fExtentKnown = false;
    mutable const RvFPoint *fExtentOf = nullptr;
    mutable size_t fExtentCount = 0;
    mutable RvFPoint fExtentMin;
    mutable RvFPoint fExtentMax;
    mutable bool fExtentFinite = true;
    // The lines between the vertices' pixels at the view they were worked out for, and the
    // one-pixel strokes of the look; the strokes of the hit band are worked out when needed.
    std::vector<QLine> fLines;
    std::vector<QLine> fLookLines;
    std::vector<QLine> fWideLines;
    bool fLinesKnown = false;
    double fLinesScale = 0.0;
    RvFPoint fLinesOrigin;
    const RvFPoint *fLinesOf = nullptr;
    size_t fLinesCount = 0;
    TvColor fColor = 0;
    int fLineThickness = 1;
    TvaPathType fPathType = TvaPathType::ptControl;
    bool fHasMouseEvents = false;
};

// A square handle centred on a bitmap position, the same size in screen pixels at every zoom. Its
// default look is a shaded square with a cross; it is hit within 10 pixels of its square, and a
// left press on it, once selected, drags it with the mouse.
class TvaMarker : public TvaControl
{
public:
    explicit TvaMarker(TvaGraphicsAreaControl &aGraphicsArea);
    explicit TvaMarker(TvaControl &aParent);
    ~TvaMarker() override;

    // The square on the view as it stands.
    QRect BoundsRect() const;
    RvFPoint Centre() const { return fCentre; }
    // Moves the handle and fires OnMove. A handle in the default look repaints only where it was
    // and where it is: an owner that draws something following it (a line to it) repaints that.
    void setCentre(const RvFPoint &aCentre);
    // The centre in control coordinates, not clamped to the picture.
    RvFPoint ControlCentre() const;
    RvFPoint Size() const { return fSize; }
    void setSize(const RvFPoint &aSize);
    RvFPoint PaintOffset() const { return fPaintOffset; }
    void setPaintOffset(const RvFPoint &aOffset);
    TvColor Color() const { return fColor; }
    void setColor(TvColor aColor);
    bool Moving() const { return fMoving; }

    void SetOnMove(TvNotifyEvent aEvent) { fOnMove = std::move(aEvent); }

    void doPaint(TvaPaintBuffer &aBuffer, TvaColorCanvas &aColorCanvas) override;
    void doMouseDown(Qt::MouseButton aButton, TvShiftState aShift, int X, int Y) override;
    void doMouseUp(Qt::MouseButton aButton, TvShiftState aShift, int X, int Y) override;
    void doSelectInRect(const QRect &aRect) override;
    virtual void doMove();

protected:
    void doGraphicsAreaGone() override;
    RvaPaintExtent doOwnExtent() const override;

private:
    void updateBoundsRect() const;
    template <typename Change>
    void changeLook(Change &&aChange);
    // Where the handle's own look lies on the view; false when it may lie anywhere.
    bool ownLook(QRect &aRect) const;
    // Everything the default look and the hit area of the marker cover.
    QRect paintedRect() const { return fBoundsRect.adjusted(-10, -10, 10, 10); }
    void followMouse();
    void endMove();

    RvFPoint fCentre;
    RvFPoint fSize{32.0, 32.0};
    mutable QRect fBoundsRect;
    // The view pass fBoundsRect was worked out in (ViewPassSerial); 0: none.
    mutable quint64 fBoundsPass = 0;
    RvFPoint fPaintOffset;
    TvColor fColor = 0x0000FF;
    TvNotifyEvent fOnMove;
    RvFPoint fMoveDisp;
    bool fMoving = false;
};
