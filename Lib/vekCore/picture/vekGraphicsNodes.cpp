#include "picture/vekGraphicsNodes.h"

#include "picture/vekCanvasHelper.h"
#include "picture/vekGraphicsArea.h"

#include <QPainter>
#include <QScopedValueRollback>

#include <algorithm>
#include <cmath>
#include <optional>
#include <typeinfo>

// ---------------------------------------------------------------------------------------------
// RvaPaintExtent

namespace {

bool finiteBox(const QRectF &aBox)
{
    return std::isfinite(aBox.left()) && std::isfinite(aBox.top()) && std::isfinite(aBox.right()) &&
           std::isfinite(aBox.bottom());
}

} // namespace

void RvaPaintExtent::Unite(const RvaPaintExtent &aOther)
{
    if (!Known)
        return;
    // A vertex or a handle off in no man's land (not a number, infinite) cannot be placed: it is
    // painted as it always was rather than passed over.
    if (!aOther.Known || (!aOther.Empty && (!finiteBox(aOther.Box) || !std::isfinite(aOther.Reach)))) {
        *this = Unknown();
        return;
    }
    if (aOther.Empty)
        return;
    if (Empty) {
        *this = aOther;
        return;
    }
    // By hand: QRectF's union drops boxes of no size, and a handle is a single point.
    Box = QRectF(QPointF(std::min(Box.left(), aOther.Box.left()), std::min(Box.top(), aOther.Box.top())),
                 QPointF(std::max(Box.right(), aOther.Box.right()), std::max(Box.bottom(), aOther.Box.bottom())));
    Reach = std::max(Reach, aOther.Reach);
}

// ---------------------------------------------------------------------------------------------
// The index of a node's children

namespace {

// Fewer children than this are asked in turn: the index would cost more than it saves.
constexpr size_t cIndexedChildren = 64;
// At most this many cells a side.
constexpr int cMaxIndexCells = 64;

} // namespace

// Each child with a known extent is entered in the cells of a uniform grid over picture positions
// that its box meets; a child that may draw anywhere is on a list of its own. A child whose extent
// changed is entered again where it is now, and the entries where it was are left: a query may
// name a child that no longer reaches the part painted, and the child's own test passes it over.
// When the left-over entries pile up, or the children change, the grid is built anew.
struct TvaControl::TvChildIndex
{
    bool Built = false;
    QRectF Bounds;
    double CellWidth = 1.0;
    double CellHeight = 1.0;
    int Columns = 1;
    int Rows = 1;
    std::vector<std::vector<quint32>> Cells;
    std::vector<quint32> Anywhere;
    std::vector<TvaControl *> Changed;
    // The farthest any child reaches beyond its box, in control pixels.
    double Reach = 0.0;
    size_t Entries = 0;
    std::vector<quint8> Marks;

    void cellRange(const QRectF &aBox, int &aFirstColumn, int &aLastColumn, int &aFirstRow, int &aLastRow) const
    {
        const auto cell = [](double aValue, double aOrigin, double aSize, int aCount) {
            const double at = std::floor((aValue - aOrigin) / aSize);
            return at < 0.0 ? 0 : at >= double(aCount) ? aCount - 1 : int(at);
        };
        aFirstColumn = cell(aBox.left(), Bounds.left(), CellWidth, Columns);
        aLastColumn = cell(aBox.right(), Bounds.left(), CellWidth, Columns);
        aFirstRow = cell(aBox.top(), Bounds.top(), CellHeight, Rows);
        aLastRow = cell(aBox.bottom(), Bounds.top(), CellHeight, Rows);
    }

    void enter(const TvaControl &aChild)
    {
        const RvaPaintExtent &extent = aChild.SubtreeExtent();
        if (extent.Known && extent.Empty)
            return;
        if (!extent.Known || !finiteBox(extent.Box) || !std::isfinite(extent.Reach)) {
            Anywhere.push_back(aChild.fIndexSlot);
            return;
        }
        Reach = std::max(Reach, extent.Reach);
        int firstColumn, lastColumn, firstRow, lastRow;
        cellRange(extent.Box, firstColumn, lastColumn, firstRow, lastRow);
        for (int row = firstRow; row <= lastRow; ++row)
            for (int column = firstColumn; column <= lastColumn; ++column)
                Cells[size_t(row * Columns + column)].push_back(aChild.fIndexSlot);
        Entries += size_t(lastColumn - firstColumn + 1) * size_t(lastRow - firstRow + 1);
    }

    void build(const std::vector<TvaControl *> &aChildren)
    {
        Bounds = QRectF();
        bool any = false;
        for (quint32 slot = 0; slot < aChildren.size(); ++slot) {
            TvaControl &child = *aChildren[slot];
            child.fIndexSlot = slot;
            const RvaPaintExtent &extent = child.SubtreeExtent();
            if (!extent.Known || extent.Empty || !finiteBox(extent.Box))
                continue;
            Bounds = any ? QRectF(QPointF(std::min(Bounds.left(), extent.Box.left()), std::min(Bounds.top(), extent.Box.top())),
                                  QPointF(std::max(Bounds.right(), extent.Box.right()),
                                          std::max(Bounds.bottom(), extent.Box.bottom())))
                         : extent.Box;
            any = true;
        }
        const int side = std::clamp(int(std::sqrt(double(aChildren.size()))), 1, cMaxIndexCells);
        Columns = Bounds.width() > 0.0 ? side : 1;
        Rows = Bounds.height() > 0.0 ? side : 1;
        CellWidth = Bounds.width() > 0.0 ? Bounds.width() / Columns : 1.0;
        CellHeight = Bounds.height() > 0.0 ? Bounds.height() / Rows : 1.0;
        Cells.assign(size_t(Columns) * size_t(Rows), {});
        Anywhere.clear();
        Changed.clear();
        Reach = 0.0;
        Entries = 0;
        for (const TvaControl *child : aChildren)
            enter(*child);
        Marks.assign(aChildren.size(), 0);
        Built = true;
    }
};

// ---------------------------------------------------------------------------------------------
// TvaControl

TvaControl::TvaControl(TvaGraphicsAreaControl &aGraphicsArea) : fGraphicsArea(&aGraphicsArea)
{
    fMouseColor = fGraphicsArea->RegisterControl(this);
}

TvaControl::TvaControl(TvaControl &aParent) : fGraphicsArea(aParent.fGraphicsArea), fParent(&aParent)
{
    if (fGraphicsArea)
        fMouseColor = fGraphicsArea->RegisterControl(this);
    aParent.fChildren.push_back(this);
    aParent.childrenChanged();
    aParent.extentChanged();
    // A new node draws nothing of its own yet, but an ancestor that paints for itself may draw
    // otherwise with one more child: renewed where it lies. A kind of node that draws from the
    // start renews where it does once it is whole.
    renewLook(QRegion(), true);
}

TvaControl::~TvaControl()
{
    if (fGraphicsArea) {
        // Renewed where the node and its painting ancestors lay, taken while it is still in the
        // tree. A kind of node of its own has worked its extent out before its own part went.
        QRegion look;
        const bool known = lookRegion(look);
        fGraphicsArea->UnregisterControl(this, look, known);
    }
    if (fParent)
        fParent->removeChild(this);
    // Children outlive a parent whose owner destroyed it first: they become roots of their own.
    for (TvaControl *child : fChildren)
        child->fParent = nullptr;
    fChildren.clear();
}

void TvaControl::removeChild(TvaControl *aChild)
{
    std::erase(fChildren, aChild);
    childrenChanged();
    extentChanged();
}

template <typename Step>
void TvaControl::forEachChild(Step &&aStep)
{
    const std::vector<TvaControl *> children = fChildren;
    std::vector<quint32> ids;
    if (fGraphicsArea) {
        ids.reserve(children.size());
        for (const TvaControl *child : children)
            ids.push_back(child->fMouseColor);
    }
    for (size_t i = 0; i < children.size(); ++i)
        if (ids.empty() || (fGraphicsArea && fGraphicsArea->ControlOfId(ids[i]) == children[i]))
            aStep(*children[i]);
}

void TvaControl::childrenChanged()
{
    if (fChildIndex)
        fChildIndex->Built = false;
}

void TvaControl::extentChanged()
{
    // A node's extent is worked out only with those of all its children, so above a node whose
    // extent is out of date every extent is out of date already; and its parent's index knows,
    // since it learnt of it when the extent went out of date, or has been built anew since.
    for (TvaControl *node = this; node && node->fSubtreeExtentValid; node = node->fParent) {
        node->fSubtreeExtentValid = false;
        TvChildIndex *index = node->fParent ? node->fParent->fChildIndex.get() : nullptr;
        if (index && index->Built) {
            // A layer that is not painted for long (off the view) does not gather changes for ever.
            if (index->Changed.size() >= node->fParent->fChildren.size())
                index->Built = false;
            else
                index->Changed.push_back(node);
        }
    }
}

RvaPaintExtent TvaControl::doOwnExtent() const
{
    // A plain node draws only through its paint handler; a kind of node that paints in its own
    // way and does not say where is painted everywhere.
    return typeid(*this) == typeid(TvaControl) ? RvaPaintExtent() : RvaPaintExtent::Unknown();
}

void TvaControl::setPaintReach(double aPixels, const QRectF &aBox)
{
    fPaintReach = aPixels;
    fPaintBox = aBox;
    extentChanged();
}

const RvaPaintExtent &TvaControl::SubtreeExtent() const
{
    if (fSubtreeExtentValid)
        return fSubtreeExtent;
    RvaPaintExtent extent; // an invisible node draws nothing, nor does its subtree
    if (fVisible) {
        extent.Unite(doOwnExtent());
        if (fOnPaint && fPaintReach >= 0.0 && !fPaintBox.isNull())
            extent.Unite(RvaPaintExtent::Around(fPaintBox, 0.0));
        for (const TvaControl *child : fChildren)
            extent.Unite(child->SubtreeExtent());
        if (fOnPaint) {
            if (fPaintReach >= 0.0)
                extent.Reach += fPaintReach;
            else
                extent = RvaPaintExtent::Unknown();
        }
    }
    fSubtreeExtent = extent;
    fSubtreeExtentValid = true;
    return fSubtreeExtent;
}

bool TvaControl::mayReach(const QRect &aClip) const { return reachOf(aClip) != TvReach::None; }

TvaControl::TvReach TvaControl::reachOf(const QRect &aClip) const
{
    const RvaPaintExtent &extent = SubtreeExtent();
    if (!extent.Known || !fGraphicsArea)
        return TvReach::May;
    if (extent.Empty || aClip.isEmpty())
        return TvReach::None;
    const RvFPoint topLeft = fGraphicsArea->BitmapToControl(RvFPoint{extent.Box.left(), extent.Box.top()});
    const RvFPoint bottomRight = fGraphicsArea->BitmapToControl(RvFPoint{extent.Box.right(), extent.Box.bottom()});
    // Two pixels more for the rounding of positions to pixels.
    const double reach = extent.Reach + 2.0;
    const double left = aClip.left(), top = aClip.top();
    const double right = left + aClip.width(), bottom = top + aClip.height();
    if (!(topLeft.X - reach <= right && bottomRight.X + reach >= left && topLeft.Y - reach <= bottom &&
          bottomRight.Y + reach >= top))
        return TvReach::None;
    return topLeft.X - reach >= left && bottomRight.X + reach <= right && topLeft.Y - reach >= top &&
                   bottomRight.Y + reach <= bottom
               ? TvReach::Within
               : TvReach::May;
}

void TvaControl::selectByPress(TvShiftState aShift)
{
    if (aShift.Has(Qt::ControlModifier)) {
        setIsSelected(!IsSelected());
    } else {
        if (fGraphicsArea)
            fGraphicsArea->UnselectAll();
        setIsSelected(true);
    }
}

bool TvaControl::viewRect(const RvaPaintExtent &aExtent, QRect &aRect) const
{
    if (aExtent.Empty)
        return false;
    // As far as a pass looks for what may reach the part it paints (mayReach), and a pixel more
    // for the rounding to whole pixels.
    const RvFPoint topLeft = fGraphicsArea->BitmapToControl(RvFPoint{aExtent.Box.left(), aExtent.Box.top()});
    const RvFPoint bottomRight = fGraphicsArea->BitmapToControl(RvFPoint{aExtent.Box.right(), aExtent.Box.bottom()});
    const double reach = aExtent.Reach + 3.0;
    const double left = std::floor(topLeft.X - reach), top = std::floor(topLeft.Y - reach);
    const double right = std::ceil(bottomRight.X + reach), bottom = std::ceil(bottomRight.Y + reach);
    // Only what lies on the view matters; far beyond it the numbers would not fit a pixel.
    const QRect view(QPoint(0, 0), fGraphicsArea->viewport()->size());
    if (right < view.left() || bottom < view.top() || left > view.right() || top > view.bottom())
        return false;
    const auto clamp = [](double aValue, int aLow, int aHigh) { return int(std::clamp(aValue, double(aLow), double(aHigh))); };
    aRect = QRect(QPoint(clamp(left, -1, view.right() + 1), clamp(top, -1, view.bottom() + 1)),
                  QPoint(clamp(right, -1, view.right() + 1), clamp(bottom, -1, view.bottom() + 1)));
    return true;
}

bool TvaControl::lookRegion(QRegion &aRegion) const
{
    if (!fGraphicsArea)
        return false;
    for (const TvaControl *node = this; node; node = node->fParent) {
        if (node != this && !node->fOnPaint)
            continue;
        const RvaPaintExtent &extent = node->SubtreeExtent();
        if (!extent.Known)
            return false;
        QRect rect;
        if (viewRect(extent, rect))
            aRegion |= rect;
    }
    return true;
}

void TvaControl::renewLook(const QRegion &aBefore, bool aBeforeKnown)
{
    doInvalidate();
    extentChanged();
    if (!fGraphicsArea)
        return;
    QRegion after;
    if (aBeforeKnown && lookRegion(after))
        fGraphicsArea->InvalidateRegion(aBefore.united(after));
    else
        fGraphicsArea->Invalidate();
}

QColor TvaControl::mouseQColor() const { return TvaColorCanvas::IndexColor(fMouseColor); }

void TvaControl::setVisible(bool aValue)
{
    if (fSettingVisibility)
        return;
    QScopedValueRollback guard(fSettingVisibility, true);
    QRegion before;
    const bool known = lookRegion(before);
    fVisible = aValue;
    renewLook(before, known);
}

void TvaControl::setIsSelected(bool aValue)
{
    if (fSelecting)
        return;
    QScopedValueRollback guard(fSelecting, true);
    const bool changed = fIsSelected != aValue;
    // Only a node whose selection changes looks otherwise: unselecting all passes over the rest.
    QRegion before;
    const bool known = changed && lookRegion(before);
    fIsSelected = aValue;
    if (fGraphicsArea) {
        if (aValue)
            fGraphicsArea->AddSelected(this);
        else
            fGraphicsArea->RemoveSelected(this);
    }
    // A selection handler may add, remove or destroy children.
    forEachChild([aValue](TvaControl &aChild) { aChild.setIsSelected(aValue); });
    if (changed) {
        doSelectChanged();
        renewLook(before, known);
    }
}

void TvaControl::BringToFront(bool aCascade)
{
    if (!fParent)
        return;
    if (aCascade)
        fParent->BringToFront(true);
    std::vector<TvaControl *> &siblings = fParent->fChildren;
    // Already on top: nothing lies differently.
    if (siblings.back() == this)
        return;
    // Only where the node's look lies does it now cover its siblings, or they it.
    QRegion region;
    const bool known = lookRegion(region);
    std::erase(siblings, this);
    siblings.push_back(this);
    fParent->childrenChanged();
    renewLook(region, known);
}

void TvaControl::SendToBack()
{
    if (!fParent)
        return;
    std::vector<TvaControl *> &siblings = fParent->fChildren;
    if (siblings.front() == this)
        return;
    QRegion region;
    const bool known = lookRegion(region);
    std::erase(siblings, this);
    siblings.insert(siblings.begin(), this);
    fParent->childrenChanged();
    renewLook(region, known);
}

bool TvaControl::HasMouseFocus() const
{
    if (!fGraphicsArea)
        return false;
    fGraphicsArea->NoteHoverLook(this);
    return fGraphicsArea->ControlAtMouse() == this;
}

void TvaControl::Invalidate()
{
    doInvalidate();
    extentChanged();
    if (fGraphicsArea)
        fGraphicsArea->Invalidate();
}

void TvaControl::InvalidateRect(const QRect &aRect)
{
    doInvalidate();
    extentChanged();
    if (fGraphicsArea)
        fGraphicsArea->InvalidateRect(aRect);
}

void TvaControl::BeginDrag(bool aImmediate, int aThreshold)
{
    if (fGraphicsArea)
        fGraphicsArea->StartDrag(this, aImmediate, aThreshold);
}

void TvaControl::paint(TvaPaintBuffer &aBuffer, TvaColorCanvas &aColorCanvas) { paintSubtree(aBuffer, aColorCanvas, false); }

void TvaControl::paintSubtree(TvaPaintBuffer &aBuffer, TvaColorCanvas &aColorCanvas, bool aWithinClip)
{
    // An invisible node hides its whole subtree, from the eye and from the mouse.
    if (!fVisible)
        return;
    // Zoomed in, most elements of a tray lie off the view, and a moved handle or a hit test
    // renews a small part of it: subtrees that cannot reach that part are passed over whole.
    // Below a subtree that lies wholly within the part painted, every node does too (a subtree's
    // extent holds its children's): each is asked only whether it draws anything at all.
    const QRect clip = (aBuffer.Drawing() ? aBuffer.ClipRect() : QRect()) |
                       (aColorCanvas.Active() ? aColorCanvas.ClipRect() : QRect());
    bool within = aWithinClip;
    if (within) {
        const RvaPaintExtent &extent = SubtreeExtent();
        if (extent.Known && extent.Empty)
            return;
    } else {
        const TvReach reach = reachOf(clip);
        if (reach == TvReach::None)
            return;
        within = reach == TvReach::Within;
    }
    // Pen and brush come back after the subtree; a whole QPainter::save would cost more than the
    // default look of a handle. A node that changes its canvas's font, clip or transform puts them
    // back itself.
    // Only the canvas of the pass: the other one draws nowhere.
    // A group that draws nothing itself (a plain node without a paint handler, as layers and most
    // element groups are) leaves the canvas as it found it: each child puts back its own changes.
    QPainter &canvas = aBuffer.Drawing() ? aBuffer.Painter() : aColorCanvas.Painter();
    std::optional<RvaGraphicsProperties> properties;
    if (fOnPaint || typeid(*this) != typeid(TvaControl))
        properties.emplace(canvas);
    doPaint(aBuffer, aColorCanvas);
    if (within) {
        // Every child may reach the part painted: no index need be asked which.
        for (TvaControl *child : fChildren)
            child->paintSubtree(aBuffer, aColorCanvas, true);
    } else if (fChildren.size() >= cIndexedChildren && fGraphicsArea) {
        paintIndexedChildren(aBuffer, aColorCanvas, clip);
    } else {
        fChildIndex.reset();
        for (TvaControl *child : fChildren)
            child->paintSubtree(aBuffer, aColorCanvas, false);
    }
    if (properties)
        properties->RestoreCanvas(canvas);
}

void TvaControl::paintIndexedChildren(TvaPaintBuffer &aBuffer, TvaColorCanvas &aColorCanvas, const QRect &aClip)
{
    if (!fChildIndex)
        fChildIndex = std::make_unique<TvChildIndex>();
    TvChildIndex &index = *fChildIndex;
    // Left-over entries beyond a few per child cost more to pass over than a new grid.
    if (!index.Built || index.Entries + index.Anywhere.size() > 8 * fChildren.size() + 1024) {
        index.build(fChildren);
    } else if (!index.Changed.empty()) {
        const std::vector<TvaControl *> changed = std::move(index.Changed);
        index.Changed.clear();
        for (const TvaControl *child : changed)
            index.enter(*child);
    }

    // The part painted in picture positions, widened by the farthest reach of a child and the
    // rounding of positions to pixels, and a pixel more for the rounding of this sum.
    const TvaGraphicsAreaControl &area = *fGraphicsArea;
    const double reach = index.Reach + 3.0;
    const RvFPoint topLeft = area.ControlToBitmap(RvFPoint{aClip.left() - reach, aClip.top() - reach});
    const RvFPoint bottomRight =
        area.ControlToBitmap(RvFPoint{aClip.left() + aClip.width() + reach, aClip.top() + aClip.height() + reach});
    std::vector<quint8> &marks = index.Marks;
    size_t found = 0;
    const auto mark = [&](quint32 aSlot) {
        if (marks[aSlot] == 0) {
            marks[aSlot] = 1;
            ++found;
        }
    };
    if (!aClip.isEmpty() && std::isfinite(topLeft.X) && std::isfinite(topLeft.Y) && std::isfinite(bottomRight.X) &&
        std::isfinite(bottomRight.Y)) {
        int firstColumn, lastColumn, firstRow, lastRow;
        index.cellRange(QRectF(QPointF(topLeft.X, topLeft.Y), QPointF(bottomRight.X, bottomRight.Y)).normalized(),
                        firstColumn, lastColumn, firstRow, lastRow);
        for (int row = firstRow; row <= lastRow; ++row)
            for (int column = firstColumn; column <= lastColumn; ++column)
                for (quint32 slot : index.Cells[size_t(row * index.Columns + column)])
                    mark(slot);
    }
    for (quint32 slot : index.Anywhere)
        mark(slot);
    // In the children's order, as they lie on one another.
    for (size_t slot = 0; found > 0 && slot < marks.size(); ++slot) {
        if (marks[slot] == 0)
            continue;
        marks[slot] = 0;
        --found;
        fChildren[slot]->paintSubtree(aBuffer, aColorCanvas, false);
    }
}

void TvaControl::doPaint(TvaPaintBuffer &aBuffer, TvaColorCanvas &aColorCanvas)
{
    if (fOnPaint)
        fOnPaint(this, aBuffer, aColorCanvas);
}

void TvaControl::doClick()
{
    if (fOnClick)
        fOnClick(this);
}

void TvaControl::doDblClick()
{
    if (fOnDblClick)
        fOnDblClick(this);
}

void TvaControl::doMouseDown(Qt::MouseButton aButton, TvShiftState aShift, int X, int Y)
{
    if (fOnMouseDown)
        fOnMouseDown(this, aButton, aShift, X, Y);
}

void TvaControl::doMouseUp(Qt::MouseButton aButton, TvShiftState aShift, int X, int Y)
{
    if (fOnMouseUp)
        fOnMouseUp(this, aButton, aShift, X, Y);
}

void TvaControl::doMouseMove(TvShiftState aShift, int X, int Y)
{
    if (fOnMouseMove)
        fOnMouseMove(this, aShift, X, Y);
}

void TvaControl::doSelectInRect(const QRect &aRect)
{
    if (fOnSelectInRect)
        fOnSelectInRect(this, aRect);
    forEachChild([&aRect](TvaControl &aChild) { aChild.doSelectInRect(aRect); });
}

void TvaControl::doSelectChanged()
{
    if (fOnSelectChange)
        fOnSelectChange(this);
}

void TvaControl::doDragOver(TvaControl *aSource, int X, int Y, TvaDragState aState, bool &aAccept)
{
    if (fOnDragOver)
        fOnDragOver(this, aSource, X, Y, aState, aAccept);
}

void TvaControl::doDragDrop(TvaControl *aSource, int X, int Y)
{
    if (fOnDragDrop)
        fOnDragDrop(this, aSource, X, Y);
}

void TvaControl::SetOnGraphicsAreaChange(TvNotifyEvent aEvent)
{
    fOnGraphicsAreaChange = std::move(aEvent);
    if (fGraphicsArea)
        fGraphicsArea->ListenToAreaChange(this, bool(fOnGraphicsAreaChange));
}

void TvaControl::doGraphicsAreaChange()
{
    if (fOnGraphicsAreaChange)
        fOnGraphicsAreaChange(this);
}

void TvaControl::doBeforeMenuPopup()
{
    if (fOnBeforeMenuPopup && fPopupMenu)
        fOnBeforeMenuPopup(this, fPopupMenu);
}

void TvaControl::doSelection()
{
    if (fOnSelection)
        fOnSelection(this);
    forEachChild([](TvaControl &aChild) { aChild.doSelection(); });
}

// ---------------------------------------------------------------------------------------------
// TvaPath

void TvaPath::setColor(TvColor aColor)
{
    fColor = aColor;
    Invalidate();
}

void TvaPath::setLineThickness(int aThickness)
{
    fLineThickness = aThickness;
    Invalidate();
}

namespace {

// Lines aLineWidth pixels wide as side-by-side one-pixel lines, across the run of each line: the
// painter draws one-pixel lines directly, while wider ones go through its general rasteriser, which
// costs about ten times as much, and a structure trace is hundreds of lines. Aliased, the pixels
// covered are those of a wide line; the ends are cut square at the vertices, where the next line
// takes over.
void widenLines(const std::vector<QLine> &aLines, int aLineWidth, std::vector<QLine> &aWide)
{
    const int width = std::max(1, aLineWidth);
    aWide.clear();
    aWide.reserve(aLines.size() * size_t(width));
    for (const QLine &line : aLines) {
        const bool flat = std::abs(line.dx()) >= std::abs(line.dy());
        for (int k = -(width / 2); k <= (width - 1) / 2; ++k)
            aWide.push_back(line.translated(flat ? QPoint(0, k) : QPoint(k, 0)));
    }
}

void drawOnePixelLines(QPainter &aCanvas, const std::vector<QLine> &aLines, const QColor &aColor)
{
    aCanvas.setPen(QPen(aColor, 1, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    aCanvas.drawLines(aLines.data(), int(aLines.size()));
}

// Where a path's line may reach beyond its vertices: half the wider pen (the hit band) and its caps.
int lineReach(int aLineThickness) { return std::max(1, aLineThickness) / 2 + 2; }

} // namespace

void TvaPath::doPaint(TvaPaintBuffer &aBuffer, TvaColorCanvas &aColorCanvas)
{
    TvaControl::doPaint(aBuffer, aColorCanvas);
    const bool look = aBuffer.Drawing();
    const bool hitShape = fHasMouseEvents && aColorCanvas.Active();
    if (fElements.size() < 2 || !GraphicsArea() || !(look || hitShape))
        return;
    // Bitmap to control is a scale and a shift: taken once, not asked of the control per vertex.
    const bool bitmap = fPathType == TvaPathType::ptBitmap;
    const double scale = bitmap ? GraphicsArea()->ViewScale() : 1.0;
    const RvFPoint origin = bitmap ? GraphicsArea()->BitmapToControl(RvFPoint{0.0, 0.0}) : RvFPoint{0.0, 0.0};

    // Zoomed in, most traces of a tray lie off the part being painted: the vertices' extent tells.
    updateVertexExtent();
    const int reach = lineReach(fLineThickness);
    const QRect extent = QRect(vRoundToPixel(RvFPoint{fExtentMin.X * scale + origin.X, fExtentMin.Y * scale + origin.Y}),
                               vRoundToPixel(RvFPoint{fExtentMax.X * scale + origin.X, fExtentMax.Y * scale + origin.Y}))
                             .adjusted(-reach, -reach, reach, reach);
    const bool drawLook = look && extent.intersects(aBuffer.ClipRect());
    const bool drawHits = hitShape && extent.intersects(aColorCanvas.ClipRect());
    if (!drawLook && !drawHits)
        return;

    // A structure's trace has 402 vertices; zoomed out, runs of them round to one pixel. The lines
    // are kept while the view stands still and the vertices do (a repaint of a moved handle
    // nearby, another frame of the same view); a scroll or a zoom works them out again.
    if (!fLinesKnown || fLinesScale != scale || fLinesOrigin.X != origin.X || fLinesOrigin.Y != origin.Y || fLinesOf != fElements.data() ||
        fLinesCount != fElements.size()) {
        fLines.clear();
        fLines.reserve(fElements.size());
        QPoint previous = vScaledPixel(fElements.front(), scale, origin);
        for (size_t i = 1; i < fElements.size(); ++i) {
            const QPoint pixel = vScaledPixel(fElements[i], scale, origin);
            if (pixel == previous && !fLines.empty())
                continue;
            fLines.emplace_back(previous, pixel);
            previous = pixel;
        }
        widenLines(fLines, fLineThickness, fLookLines);
        fLinesKnown = true;
        fLinesScale = scale;
        fLinesOrigin = origin;
        fLinesOf = fElements.data();
        fLinesCount = fElements.size();
    }
    if (drawLook)
        aBuffer.DrawThinLines(fLookLines.data(), int(fLookLines.size()), vColorToQColor(fColor));
    if (drawHits) {
        widenLines(fLines, fLineThickness + 2, fWideLines);
        drawOnePixelLines(aColorCanvas.Painter(), fWideLines, mouseQColor());
    }
}

void TvaPath::updateVertexExtent() const
{
    // Kept until the owner edits the vertices (and says so, as it must for the repaint).
    if (fExtentKnown && fExtentOf == fElements.data() && fExtentCount == fElements.size())
        return;
    fExtentMin = fExtentMax = fElements.empty() ? RvFPoint{0.0, 0.0} : fElements.front();
    fExtentFinite = true;
    for (const RvFPoint &vertex : fElements) {
        fExtentFinite = fExtentFinite && std::isfinite(vertex.X) && std::isfinite(vertex.Y);
        fExtentMin = RvFPoint{std::min(fExtentMin.X, vertex.X), std::min(fExtentMin.Y, vertex.Y)};
        fExtentMax = RvFPoint{std::max(fExtentMax.X, vertex.X), std::max(fExtentMax.Y, vertex.Y)};
    }
    fExtentKnown = true;
    fExtentOf = fElements.data();
    fExtentCount = fElements.size();
}

RvaPaintExtent TvaPath::doOwnExtent() const
{
    if (fElements.size() < 2)
        return RvaPaintExtent();
    // A path in control positions moves with nothing the picture does: it is always painted.
    if (fPathType != TvaPathType::ptBitmap)
        return RvaPaintExtent::Unknown();
    updateVertexExtent();
    // A vertex that is not a number or infinite cannot be placed: the path is painted as ever.
    if (!fExtentFinite)
        return RvaPaintExtent::Unknown();
    return RvaPaintExtent::Around(QRectF(QPointF(fExtentMin.X, fExtentMin.Y), QPointF(fExtentMax.X, fExtentMax.Y)),
                                  lineReach(fLineThickness));
}

void TvaPath::doMouseDown(Qt::MouseButton aButton, TvShiftState aShift, int X, int Y)
{
    TvaControl::doMouseDown(aButton, aShift, X, Y);
    selectByPress(aShift);
}

// ---------------------------------------------------------------------------------------------
// TvaMarker

TvaMarker::TvaMarker(TvaGraphicsAreaControl &aGraphicsArea) : TvaControl(aGraphicsArea) { updateBoundsRect(); }

TvaMarker::TvaMarker(TvaControl &aParent) : TvaControl(aParent)
{
    updateBoundsRect();
    // The node was placed in the tree before it was a handle: its extent is worked out again, and
    // the frame renewed where the handle now lies, in its default look. (Where a painting ancestor
    // draws after its handles, its owner renews it when it places them, as for a move.)
    extentChanged();
    if (GraphicsArea())
        GraphicsArea()->InvalidateRect(paintedRect());
}

TvaMarker::~TvaMarker()
{
    endMove();
    // Worked out while the node is still a handle: the control renews where it lay.
    SubtreeExtent();
}

void TvaMarker::doGraphicsAreaGone()
{
    fMoving = false;
    TvaControl::doGraphicsAreaGone();
}

RvFPoint TvaMarker::ControlCentre() const
{
    return GraphicsArea() ? GraphicsArea()->BitmapToControl(fCentre) : fCentre;
}

QRect TvaMarker::BoundsRect() const
{
    updateBoundsRect();
    return fBoundsRect;
}

void TvaMarker::updateBoundsRect() const
{
    if (!GraphicsArea())
        return;
    // The view stands still while a pass paints: the square worked out once in the pass holds,
    // however often the handler asks for it.
    const quint64 pass = GraphicsArea()->ViewPassSerial();
    if (pass != 0 && pass == fBoundsPass)
        return;
    fBoundsPass = pass;
    const RvFPoint centre = GraphicsArea()->BitmapToControl(GraphicsArea()->ClampToBitmap(fCentre));
    // Single precision and rounding, as the square has always been placed: a 10 x 10 marker covers
    // 11 x 11 pixels.
    const float x = float(centre.X + fPaintOffset.X), y = float(centre.Y + fPaintOffset.Y);
    const float halfWidth = float(fSize.X) / 2.0f, halfHeight = float(fSize.Y) / 2.0f;
    const int left = vRoundToInt(x - halfWidth), top = vRoundToInt(y - halfHeight);
    const int right = vRoundToInt(x + halfWidth + 1.0f), bottom = vRoundToInt(y + halfHeight + 1.0f);
    fBoundsRect = QRect(left, top, right - left, bottom - top);
}

RvaPaintExtent TvaMarker::doOwnExtent() const
{
    const RvFPoint centre = GraphicsArea() ? GraphicsArea()->ClampToBitmap(fCentre) : fCentre;
    // The square where the paint offset puts it, one pixel of rounding, and the hit area 10
    // pixels around it.
    const double reach = std::max(std::abs(fPaintOffset.X) + std::abs(fSize.X) / 2.0,
                                  std::abs(fPaintOffset.Y) + std::abs(fSize.Y) / 2.0) +
                         1.0 + 10.0;
    return RvaPaintExtent::Around(QRectF(centre.X, centre.Y, 0.0, 0.0), reach);
}

void TvaMarker::setCentre(const RvFPoint &aCentre)
{
    if (aCentre.Equal(fCentre)) // a handle put back where it is reports no move
        return;
    // Where the handle lies on the view as it stands (scrolled since it was last painted, maybe).
    updateBoundsRect();
    const QRect before = paintedRect();
    fCentre = aCentre;
    fBoundsPass = 0;
    updateBoundsRect();
    doMove();
    // A handle in the default look is all inside its hit area: a drag repaints where it was and
    // where it is. What an owner's paint handler draws may reach anywhere.
    if (hasPaintHandler()) {
        Invalidate();
    } else {
        InvalidateRect(before);
        InvalidateRect(paintedRect());
    }
}

// The handle's square grows, moves or takes another colour: the frame is renewed where its own
// look lay and where it lies. As for a move, a painting ancestor that draws after its handles is
// renewed by its owner.
template <typename Change>
void TvaMarker::changeLook(Change &&aChange)
{
    QRect before, after;
    const bool known = ownLook(before);
    aChange();
    fBoundsPass = 0;
    updateBoundsRect();
    doInvalidate();
    extentChanged();
    if (!GraphicsArea())
        return;
    if (known && ownLook(after)) {
        GraphicsArea()->InvalidateRect(before);
        GraphicsArea()->InvalidateRect(after);
    } else {
        GraphicsArea()->Invalidate();
    }
}

bool TvaMarker::ownLook(QRect &aRect) const
{
    if (!GraphicsArea())
        return false;
    if (!hasPaintHandler()) {
        updateBoundsRect();
        aRect = paintedRect();
        return true;
    }
    const RvaPaintExtent &extent = SubtreeExtent();
    if (!extent.Known)
        return false;
    if (!viewRect(extent, aRect))
        aRect = QRect();
    return true;
}

void TvaMarker::setSize(const RvFPoint &aSize)
{
    changeLook([&] { fSize = aSize; });
}

void TvaMarker::setPaintOffset(const RvFPoint &aOffset)
{
    changeLook([&] { fPaintOffset = aOffset; });
}

void TvaMarker::setColor(TvColor aColor)
{
    changeLook([&] { fColor = aColor; });
}

void TvaMarker::doMove()
{
    if (fOnMove)
        fOnMove(this);
}

void TvaMarker::doPaint(TvaPaintBuffer &aBuffer, TvaColorCanvas &aColorCanvas)
{
    updateBoundsRect();
    TvaControl::doPaint(aBuffer, aColorCanvas);
    const QRect bounds = fBoundsRect;
    // The hit area reaches 10 pixels beyond the square: handles are small, fingers and mice are not.
    const QRect hitArea = paintedRect();
    // Zoomed in, most handles of a tray lie off screen, and a repaint of a moved handle covers a
    // few of them: the others need not be drawn at all.
    if (aBuffer.Drawing() && bounds.intersects(aBuffer.ClipRect())) {
        QPainter &buffer = aBuffer.Painter();
        if (!hasPaintHandler()) {
            aBuffer.DrawDarkTransparentRect(bounds.adjusted(1, 1, -1, -1));
            const int right = bounds.left() + bounds.width() - 1, bottom = bounds.top() + bounds.height() - 1;
            const QLine cross[2] = {QLine(bounds.left(), bounds.top(), right, bottom),
                                    QLine(bounds.left(), bottom, right, bounds.top())};
            aBuffer.DrawThinLines(cross, 2, vColorToQColor(fColor));
        }
        if (IsSelected()) {
            vFrameRect(buffer, bounds.adjusted(1, 1, -1, -1), QColor::fromRgba(0xFF00FF00));
            vDrawFocusRect(buffer, bounds);
        }
    }
    aColorCanvas.FillRect(hitArea, MouseColor());
}

void TvaMarker::doMouseDown(Qt::MouseButton aButton, TvShiftState aShift, int X, int Y)
{
    BringToFront(true);
    const RvFPoint centre = ControlCentre();
    fMoveDisp = RvFPoint{X - centre.X, Y - centre.Y};
    TvaControl::doMouseDown(aButton, aShift, X, Y);
    selectByPress(aShift);
    if (IsSelected() && aButton == Qt::LeftButton && GraphicsArea()) {
        GraphicsArea()->TakeMouseMoveTimer(this, [this] { followMouse(); });
        GraphicsArea()->EnableConstrainedScroll();
        fMoving = true;
    }
}

void TvaMarker::followMouse()
{
    TvaGraphicsAreaControl *area = GraphicsArea();
    if (!fMoving || !area)
        return;
    if ((area->ButtonsDown() & (Qt::LeftButton | Qt::RightButton)) == 0) {
        endMove();
        return;
    }
    const QPoint mouse = area->ConstrainToVisible(area->MousePos());
    setCentre(area->ControlToBitmap(RvFPoint{mouse.x() - fMoveDisp.X, mouse.y() - fMoveDisp.Y}));
}

void TvaMarker::doMouseUp(Qt::MouseButton aButton, TvShiftState aShift, int X, int Y)
{
    TvaControl::doMouseUp(aButton, aShift, X, Y);
    endMove();
}

void TvaMarker::endMove()
{
    if (!fMoving)
        return;
    fMoving = false;
    if (TvaGraphicsAreaControl *area = GraphicsArea()) {
        area->ReleaseMouseMoveTimer(this);
        area->DisableConstrainedScroll();
    }
}

void TvaMarker::doSelectInRect(const QRect &aRect)
{
    if (Visible() && !IsSelected()) {
        const RvFPoint centre = ControlCentre();
        // Left and top inside, right and bottom outside, as every rectangle here.
        if (aRect.left() <= centre.X && centre.X < aRect.left() + aRect.width() && aRect.top() <= centre.Y &&
            centre.Y < aRect.top() + aRect.height())
            setIsSelected(true);
    }
    TvaControl::doSelectInRect(aRect);
}
