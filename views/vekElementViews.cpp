/*
 * Builds the views that show data input elements on the rectified image: segment items, free
 * items, point items, structures and discrete intervals, plus the markers they draw with and a
 * registry that finds which view owns a dropped label. Each view owns a group node with handle
 * markers and listens to its element. When the element announces a change, the view moves its
 * handles; when the user moves a handle, the view writes the move back into the element. Guard
 * flags keep those two directions from feeding each other. Selection also runs both ways between
 * node, element and the page's tracker, and edits are saved to the project database on mouse up or
 * drop.
 */
#include "vekElementViews.h"

#include "core/vekSegments.h"
#include "images/vekImageGeometry.h"
#include "maths/vekAngleConversions.h"
#include "picture/vekCanvasHelper.h"

#include <QScopedValueRollback>

#include <algorithm>
#include <cmath>

namespace {

constexpr TvColor cWhite = 0xFFFFFF;
constexpr TvColor cGreen = 65280;

TvDatabase *databaseOf(TvCoreServices &aCore) { return aCore.Project().Database(); }

// The page's tracker follows a view's selection; nothing without the page or the element.
template <typename T>
void vTrackSelection(TvDataInputLink *aLink, T *aElement, bool aSelected)
{
    if (!aLink || !aElement)
        return;
    // Adding and removing go through the link's overload for T, so one template serves image
    // elements and discrete intervals alike.
    if (aSelected)
        aLink->addToSelectedList(aElement);
    else
        aLink->removeFromSelectedList(aElement);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TvDropMarkerRegistry

std::map<const TvaControl *, TvSegmentDropTarget *> &TvDropMarkerRegistry::map()
{
    // A function-local static is built on first use, so the map exists whenever a marker
    // registers, whatever order static objects in other files are built in.
    static std::map<const TvaControl *, TvSegmentDropTarget *> owners;
    return owners;
}

// One owner per marker: registering the same marker again replaces its owner.
void TvDropMarkerRegistry::Register(const TvaControl *aMarker, TvSegmentDropTarget *aOwner) { map()[aMarker] = aOwner; }

// Erasing a marker that is not in the map does nothing.
void TvDropMarkerRegistry::Unregister(const TvaControl *aMarker) { map().erase(aMarker); }

TvSegmentDropTarget *TvDropMarkerRegistry::OwnerOf(const TvaControl *aMarker)
{
    const auto found = map().find(aMarker);
    // A marker never registered, or already unregistered by its view's destructor, yields null.
    return found == map().end() ? nullptr : found->second;
}

// ---------------------------------------------------------------------------------------------
// Markers

std::unique_ptr<TvaMarker> vViews::MakeLabelMarker(TvaControl &aParent, std::function<TvColor()> aColor)
{
    // A 10 by 10 square, painted 18 pixels right of the marker's centre through the paint offset,
    // with a tail back to the centre. The colour is asked for at every paint, so it follows the
    // data marker without the marker being rebuilt.
    auto marker = std::make_unique<TvaMarker>(aParent);
    marker->setSize({10.0, 10.0});
    marker->setPaintOffset({18.0, 0.0});
    // The lambda captures the raw pointer, not the unique_ptr, because ownership moves to the
    // caller on return.
    TvaMarker *self = marker.get();
    marker->SetOnPaint([self, aColor](TvaControl *, TvaPaintBuffer &aBuffer, TvaColorCanvas &) {
        if (!aBuffer.Drawing()) // draws the look only
            return;
        const QColor color = vColorToQColor(aColor());
        QPainter &painter = aBuffer.Painter();
        aBuffer.FillRect(self->BoundsRect(), color);
        const RvFPoint label = self->ControlCentre();
        // The tail ends five pixels, half the square's width, short of the offset: with offset 18
        // it runs from the centre to X+13.
        TCanvasHelper(painter).DrawLine(label, {label.X + self->PaintOffset().X - 5.0, label.Y}, aColor(), 2);
    });
    // The tail runs from the label position to the square, a two-pixel pen wide.
    marker->setPaintReach(2.0);
    return marker;
}

std::unique_ptr<TvaMarker> vViews::MakeBarMarker(TvaControl &aParent, double aWidth, double aHeight,
                                                 std::function<TvColor()> aColor,
                                                 std::function<void(QPainter &, const RvFPoint &)> aExtra)
{
    // A filled bar of the given size, in a colour asked for at each paint. When aExtra is given,
    // it draws more around the centre with a painter whose pen and brush are already set to that
    // colour.
    auto marker = std::make_unique<TvaMarker>(aParent);
    marker->setSize({aWidth, aHeight});
    TvaMarker *self = marker.get();
    marker->SetOnPaint([self, aColor, aExtra](TvaControl *, TvaPaintBuffer &aBuffer, TvaColorCanvas &) {
        if (!aBuffer.Drawing()) // draws the look only
            return;
        QPainter &painter = aBuffer.Painter();
        const QColor color = vColorToQColor(aColor());
        painter.setPen(color);
        painter.setBrush(color);
        aBuffer.FillRect(self->BoundsRect(), color);
        if (aExtra)
            aExtra(painter, self->ControlCentre());
    });
    // What an extra draws may reach another handle: only a plain bar says how far it draws.
    if (!aExtra)
        marker->setPaintReach(1.0);
    return marker;
}

// ---------------------------------------------------------------------------------------------
// TvImageElementGraphicView

TvImageElementGraphicView::TvImageElementGraphicView(TvaControl &aLayer, TvImageElement *aImageElement,
                                                     TvDataInputLink *aLink)
    : fImageElement(aImageElement), fLayer(&aLayer), fLink(aLink), fGraph(std::make_unique<TvaControl>(aLayer))
{
    // hookNode lets a click on the group node select the view and a double click open the edit
    // form. ListenTo ties the element's announcements to doReceive and its freeing to
    // doDisconnect.
    hookNode(*fGraph);
    ListenTo(fImageElement);
}

TvImageElementGraphicView::~TvImageElementGraphicView()
{
    // Listening stops first, so no announcement reaches a view being torn down. The element then
    // leaves the page's selection list along with its view.
    StopListeningToAll();
    vTrackSelection(fLink, fImageElement, false);
}

void TvImageElementGraphicView::setSelected(bool aValue)
{
    // fSelecting breaks the loop: selecting the node or the element fires their own callbacks,
    // which come back here. The rollback clears the flag on any exit.
    if (fSelecting)
        return;
    QScopedValueRollback guard(fSelecting, true);
    fSelected = aValue;
    fGraph->setIsSelected(aValue);
    // The element is set only when it differs, so a value that came here from the element's own
    // announcement is not announced again.
    if (fImageElement && fImageElement->Selected() != aValue)
        fImageElement->setSelected(aValue);
    // doSetSelected lets a subclass show or hide its own handles before the page's tracker is
    // told.
    doSetSelected();
    vTrackSelection(fLink, fImageElement, aValue);
}

void TvImageElementGraphicView::doReceive(TvRadio *aSender)
{
    // Only the element's own announcements are handled here; anything else is ignored.
    if (!fImageElement || aSender != fImageElement)
        return;
    // Only selected or unselected: the node renews its own look where it lies, not the whole
    // picture (a click would otherwise repaint every element of the tray).
    if (fImageElement->AnnouncesSelectionOnly()) {
        setSelected(fImageElement->Selected());
        return;
    }
    {
        // fSettingCentres makes the handles' move callbacks ignore moves made by doElementChanged.
        // Without it, placing a handle from the element would write the same point back into the
        // element.
        QScopedValueRollback guard(fSettingCentres, true);
        doElementChanged();
    }
    setSelected(fImageElement->Selected());
    // After a full change the whole group node is repainted, unlike the selection-only case above.
    fGraph->Invalidate();
}

void TvImageElementGraphicView::doDisconnect(TvRadio *aSender)
{
    // The element is being freed: the tracker must not keep it a moment longer.
    if (fImageElement && aSender == fImageElement) {
        vTrackSelection(fLink, fImageElement, false);
        // Nulling the pointer makes the view's later callbacks return early. The graph is hidden,
        // not destroyed.
        fImageElement = nullptr;
        fGraph->setVisible(false);
    }
}

TvColor TvImageElementGraphicView::markerColor() const
{
    // With no element, or no data marker on it, the colour is 0.
    return fImageElement && fImageElement->DataMarker() ? fImageElement->DataMarker()->Color() : 0;
}

void TvImageElementGraphicView::saveElement()
{
    // The save goes to the database of the project open in the element's own core.
    if (fImageElement)
        fImageElement->SaveToDB(databaseOf(fImageElement->Core()));
}

void TvImageElementGraphicView::hookNode(TvaControl &aNode)
{
    // The node's own selected state is passed on, so selecting any one handle selects the whole
    // view and its element.
    aNode.SetOnSelectChange([this](TvaControl *aSender) { setSelected(aSender->IsSelected()); });
    aNode.SetOnDblClick([this](TvaControl *) {
        // A double click opens the edit form only while the element lives and a page is linked.
        if (fImageElement && fLink)
            fLink->showEditForm(fImageElement);
    });
}

void TvImageElementGraphicView::placeMarker(TvaMarker &aMarker, const RvFPoint &aCentre)
{
    // Setting the centre fires the marker's move callback. The guard marks the move as coming from
    // the element, so the callback does not write it back.
    QScopedValueRollback guard(fSettingCentres, true);
    aMarker.setCentre(aCentre);
}

// ---------------------------------------------------------------------------------------------
// TvSegmentItemGraphicView

TvSegmentItemGraphicView::TvSegmentItemGraphicView(TvaControl &aLayer, TvSegmentItem *aSegmentItem,
                                                   TvDataInputLink *aLink)
    : TvImageElementGraphicView(aLayer, aSegmentItem, aLink), fSegmentItem(aSegmentItem),
      fPositionMarker(vViews::MakeLabelMarker(Graph(), [this] { return markerColor(); }))
{
    // The label is registered as a drop marker, so TvDropMarkerRegistry::OwnerOf can route a drop
    // of it onto a segment back to this view.
    hookNode(*fPositionMarker);
    TvDropMarkerRegistry::Register(fPositionMarker.get(), this);
    fPositionMarker->setCentre(aSegmentItem->MarkerPosition());
    fPositionMarker->SetOnMove([this](TvaControl *) {
        // The write is skipped in three cases: a move made by placeMarker, a move that arrives
        // while this callback is still writing, or an element already freed.
        if (settingCentres() || fMovingPosMarker || !SegmentItem())
            return;
        QScopedValueRollback guard(fMovingPosMarker, true);
        fSegmentItem->setMarkerPosition(fPositionMarker->Centre());
    });
    // A right press alone picks the label up to drop it onto a segment.
    fPositionMarker->SetOnMouseDown([this](TvaControl *, Qt::MouseButton aButton, TvShiftState aShift, int, int) {
        // IsExactly asks for the right button with no keys held, so a right press with Shift or
        // Ctrl held does not start a drag.
        if (aButton == Qt::RightButton && aShift.IsExactly(Qt::NoModifier, Qt::RightButton))
            fPositionMarker->BeginDrag(true);
    });
}

// Unregistering before the label is freed keeps the registry from handing out this view for a dead
// marker.
TvSegmentItemGraphicView::~TvSegmentItemGraphicView() { TvDropMarkerRegistry::Unregister(fPositionMarker.get()); }

void TvSegmentItemGraphicView::DropMarkerOntoSegment(TvaControl *aMarker, TvSegment *aSegment,
                                                     const RvFPoint &aPosition)
{
    // Every drop of a registered marker reaches its owner, so the marker is compared and only this
    // view's own label is acted on.
    if (aMarker != fPositionMarker.get() || !SegmentItem() || !aSegment)
        return;
    // The subclass decides what a drop means for its element. Visibility is then renewed, since
    // being on a segment changes whether the label shows.
    DropPositionMarkerOntoSegment(aSegment, aPosition);
    updateVisibility();
    // A drop is a finished edit: it is stored at once.
    saveElement();
}

void TvSegmentItemGraphicView::updateVisibility()
{
    const TvSegmentItem *item = SegmentItem();
    // The label shows while the item has no segment, or while it is selected. For example, an
    // unselected point item on a segment shows only its bar.
    fPositionMarker->setVisible(item && (!item->Segment() || Selected()));
}

void TvSegmentItemGraphicView::doSetSelected()
{
    fPositionMarker->setIsSelected(Selected());
    updateVisibility();
}

// ---------------------------------------------------------------------------------------------
// TvFreeItemGraphicView

TvFreeItemGraphicView::TvFreeItemGraphicView(TvaControl &aLayer, TvFreeItem *aFreeItem, TvDataInputLink *aLink)
    : TvImageElementGraphicView(aLayer, aFreeItem, aLink), fFreeItem(aFreeItem),
      fPositionMarker(std::make_unique<TvaMarker>(Graph()))
{
    fPositionMarker->setSize({10.0, 10.0});
    fPositionMarker->SetOnPaint([this](TvaControl *, TvaPaintBuffer &aBuffer, TvaColorCanvas &) {
        if (!aBuffer.Drawing()) // draws the look only
            return;
        QPainter &painter = aBuffer.Painter();
        const QColor color = vColorToQColor(markerColor());
        painter.setPen(QPen(color, 1));
        painter.setBrush(color);
        const QRect bounds = fPositionMarker->BoundsRect();
        // adjusted(0,0,-1,-1) keeps the circle inside the 10 by 10 bounds, because a one-pixel
        // outline drawn on a QRect reaches one pixel past its right and bottom edges.
        painter.drawEllipse(bounds.adjusted(0, 0, -1, -1));
    });
    fPositionMarker->setPaintReach(1.0);
    hookNode(*fPositionMarker);
    // A free item has no label and takes no drops: its single circle is both its position and its
    // selection handle.
    fPositionMarker->setCentre(aFreeItem->Position());
    fPositionMarker->SetOnMove([this](TvaControl *) {
        if (settingCentres() || fMoving || !ImageElement())
            return;
        QScopedValueRollback guard(fMoving, true);
        fFreeItem->setPosition(fPositionMarker->Centre());
    });
    // Dragging only changes the element in memory; the position reached is saved when the mouse is
    // released.
    fPositionMarker->SetOnMouseUp([this](TvaControl *, Qt::MouseButton, TvShiftState, int, int) { saveElement(); });
}

TvFreeItemGraphicView::~TvFreeItemGraphicView() = default;

void TvFreeItemGraphicView::doSetSelected() { fPositionMarker->setIsSelected(Selected()); }

void TvFreeItemGraphicView::doElementChanged()
{
    // During the user's own drag the marker already stands at the new position, and placing it
    // again would fight the drag.
    if (!fMoving)
        placeMarker(*fPositionMarker, fFreeItem->Position());
}

// ---------------------------------------------------------------------------------------------
// TvPointItemGraphicView

TvPointItemGraphicView::TvPointItemGraphicView(TvaControl &aLayer, TvPointItem *aPointItem, TvDataInputLink *aLink,
                                               bool aEndPointLook)
    : TvSegmentItemGraphicView(aLayer, aPointItem, aLink), fPointItem(aPointItem)
{
    // The end-point look adds two slanted ticks, one on each side. Each runs from 15 pixels out
    // and 10 up (toward smaller Y) down to 5 pixels from the centre.
    auto extra = [this, aEndPointLook](QPainter &aPainter, const RvFPoint &aCentre) {
        TCanvasHelper canvas(aPainter);
        if (aEndPointLook) {
            const TvColor color = markerColor();
            canvas.DrawLine({aCentre.X + 15, aCentre.Y - 10}, {aCentre.X + 5, aCentre.Y}, color, 2);
            canvas.DrawLine({aCentre.X - 15, aCentre.Y - 10}, {aCentre.X - 5, aCentre.Y}, color, 2);
        }
        // While the item is selected and on a segment, a white line joins the bar to its label.
        if (Selected() && SegmentItem() && SegmentItem()->Segment())
            canvas.DrawLine(aCentre, PositionMarker().ControlCentre(), cWhite, 1);
    };
    // The 20 by 4 bar is made on the layer, outside the group node, which is why the destructor
    // frees it itself.
    fPosMarker = vViews::MakeBarMarker(layer(), 20.0, 4.0, [this] { return markerColor(); }, extra);
    hookNode(*fPosMarker);
    fPosMarker->setCentre(aPointItem->Position());
    // The reach is set only once the bar is placed, because it is worked out from the bar's and
    // the label's centres.
    sayHowFarBarDraws(drawsLineToLabel());
    fPosMarker->SetOnMove([this](TvaControl *) {
        if (settingCentres() || fMoving || !SegmentItem())
            return;
        QScopedValueRollback guard(fMoving, true);
        fPointItem->setPosition(fPosMarker->Centre());
    });
    // As with the free item, the drag changes memory only and the release saves.
    fPosMarker->SetOnMouseUp([this](TvaControl *, Qt::MouseButton, TvShiftState, int, int) { saveElement(); });
    updateVisibility();
}

TvPointItemGraphicView::~TvPointItemGraphicView()
{
    // The bar hangs on the layer, not on the group node: it goes with the view.
    fPosMarker.reset();
}

void TvPointItemGraphicView::DropPositionMarkerOntoSegment(TvSegment *aSegment, const RvFPoint &aPosition)
{
    fPointItem->setSegment(aSegment);
    fPointItem->setPosition(aPosition);
}

void TvPointItemGraphicView::updateVisibility()
{
    TvSegmentItemGraphicView::updateVisibility();
    // fPosMarker is null until the constructor has made it. The bar shows only while the point
    // lies on a segment.
    if (fPosMarker)
        fPosMarker->setVisible(SegmentItem() && SegmentItem()->Segment());
}

bool TvPointItemGraphicView::drawsLineToLabel() const
{
    return Selected() && SegmentItem() && SegmentItem()->Segment();
}

void TvPointItemGraphicView::sayHowFarBarDraws(bool aWithLine)
{
    // The bar's own ticks stay within a few pixels of it; the line to the label runs between the
    // two, wherever the label is.
    const RvFPoint bar = fPosMarker->Centre(), label = PositionMarker().Centre();
    // With the line, the reach includes the rectangle spanned by the bar and label centres.
    // normalized() gives it a positive size whichever way the label lies: a bar at (100,50) and a
    // label at (60,80) give (60,50) to (100,80). Without the line, an empty QRectF is passed.
    fPosMarker->setPaintReach(16.0, aWithLine ? QRectF(QPointF(bar.X, bar.Y), QPointF(label.X, label.Y)).normalized()
                                              : QRectF());
}

void TvPointItemGraphicView::doSetSelected()
{
    // The picture is renewed where the bar drew and where it draws: with the line to the label
    // while either has it.
    sayHowFarBarDraws(true);
    fPosMarker->setIsSelected(Selected());
    TvSegmentItemGraphicView::doSetSelected();
    // Once the change is done, the reach is narrowed again to what the new state draws.
    sayHowFarBarDraws(drawsLineToLabel());
}

void TvPointItemGraphicView::doElementChanged()
{
    // Positions are taken from the element only when the change did not come from this view's own
    // drag. The reach is renewed last, after visibility and selection may have changed.
    if (!fMoving)
        placeMarker(*fPosMarker, fPointItem->Position());
    updateVisibility();
    sayHowFarBarDraws(drawsLineToLabel());
}

// ---------------------------------------------------------------------------------------------
// TvStructureGraphicView

TvStructureGraphicView::TvStructureGraphicView(TvaControl &aLayer, TvStructure *aStructure, TvDataInputLink *aLink)
    : TvSegmentItemGraphicView(aLayer, aStructure, aLink), fStructure(aStructure)
{
    // The front trace takes mouse events and is hooked, so clicking its curve selects the
    // structure. The back trace has neither.
    fFrontTrace = std::make_unique<TvaPath>(Graph());
    fFrontTrace->setPathType(TvaPath::TvaPathType::ptBitmap);
    fFrontTrace->setLineThickness(2);
    fFrontTrace->setHasMouseEvents(true);
    hookNode(*fFrontTrace);
    fBackTrace = std::make_unique<TvaPath>(Graph());
    fBackTrace->setPathType(TvaPath::TvaPathType::ptBitmap);
    fBackTrace->setLineThickness(2);
    fBackTrace->setColor(cWhite);
    // Three plane point handles, tagged 0 to 2, each write their own point of the plane by index.
    for (int i = 0; i < 3; ++i) {
        auto marker = std::make_unique<TvaMarker>(Graph());
        marker->setSize({11.0, 11.0});
        marker->setTag(i);
        marker->setCentre(aStructure->getPlanePoint(i));
        hookNode(*marker);
        TvaMarker *self = marker.get();
        marker->SetOnMove([this, self, i](TvaControl *) {
            if (settingCentres() || fMoving || !SegmentItem())
                return;
            QScopedValueRollback guard(fMoving, true);
            fStructure->setPlanePoint(i, self->Centre());
        });
        // Releasing any plane point handle saves the structure.
        marker->SetOnMouseUp([this](TvaControl *, Qt::MouseButton, TvShiftState, int, int) { saveElement(); });
        fPlanePointMarkers[size_t(i)] = std::move(marker);
    }
    // White lines from the plane points to the label while selected on a segment.
    Graph().SetOnPaint([this](TvaControl *, TvaPaintBuffer &aBuffer, TvaColorCanvas &) {
        if (!aBuffer.Drawing()) // draws the look only
            return;
        if (!Selected() || !SegmentItem() || !fStructure->Segment())
            return;
        TCanvasHelper canvas(aBuffer);
        for (const auto &marker : fPlanePointMarkers)
            canvas.DrawLine(marker->ControlCentre(), PositionMarker().ControlCentre(), cWhite, 1);
    });
    // Those lines join handles of this view's own.
    Graph().setPaintReach(1.0);
    // Rubber-band selection: the structure joins the selection when any of its three plane points
    // or its label lies inside the rectangle. Points are tested in control coordinates after
    // conversion from bitmap pixels. Right and bottom edges are exclusive: a rectangle with left
    // 10 and width 5 takes X from 10 up to, but not including, 15.
    Graph().SetOnSelectInRect([this](TvaControl *, const QRect &aRect) {
        // Without an area there is no way to convert bitmap pixels into control coordinates, so
        // nothing is selected.
        if (!SegmentItem() || !area())
            return;
        auto inside = [&](const RvFPoint &aBitmap) {
            const RvFPoint p = area()->BitmapToControl(aBitmap);
            return aRect.left() <= p.X && p.X < aRect.left() + aRect.width() && aRect.top() <= p.Y &&
                   p.Y < aRect.top() + aRect.height();
        };
        if (inside(fStructure->getPlanePoint(0)) || inside(fStructure->getPlanePoint(1)) ||
            inside(fStructure->getPlanePoint(2)) || inside(fStructure->MarkerPosition()))
            setSelected(true);
    });
    // followDataMarker also gives the front trace its colour. The traces are then built from the
    // current plane and segment, and visibility is set to match.
    followDataMarker();
    calculateStructureTrace();
    updateVisibility();
}

TvStructureGraphicView::~TvStructureGraphicView() { StopListeningToAll(); }

TvColor TvStructureGraphicView::frontTraceColor() const
{
    return SegmentItem() && fStructure->DataMarker() ? fStructure->DataMarker()->Color() : cGreen;
}

void TvStructureGraphicView::followDataMarker()
{
    // vFollowInstead changes which data marker the view follows: the structure's current one, or
    // none once the element is freed. The trace colour is renewed in either case.
    vFollowInstead(*this, fDataMarker, SegmentItem() ? fStructure->DataMarker() : nullptr);
    fFrontTrace->setColor(frontTraceColor());
}

void TvStructureGraphicView::doReceive(TvRadio *aSender)
{
    // A data marker announcement only recolours the front trace. Passed to the base, it would be
    // ignored, because it does not come from the element.
    if (fDataMarker && aSender == fDataMarker) {
        fFrontTrace->setColor(frontTraceColor());
        return;
    }
    TvSegmentItemGraphicView::doReceive(aSender);
}

void TvStructureGraphicView::calculateStructureTrace()
{
    std::vector<RvFPoint> &front = fFrontTrace->Elements();
    std::vector<RvFPoint> &back = fBackTrace->Elements();
    // Both traces are emptied first, so an early return leaves no curve from an earlier segment or
    // plane.
    front.clear();
    back.clear();
    fFrontTrace->Invalidate();
    // The structure's segment is used only when it is a TvSegment with an image, since the trace
    // needs its cylinder and the image geometry.
    const auto *segment = SegmentItem() ? dynamic_cast<const TvSegment *>(fStructure->Segment()) : nullptr;
    if (!segment || !segment->Image())
        return;
    const RvCylinder &cylinder = segment->Cylinder();
    const double r = cylinder.fRadius;
    // A radius that is zero, negative, NaN or infinite gives no surface to trace on. The negated
    // comparison also catches NaN, which fails every comparison.
    if (!(r > 0.0) || !std::isfinite(r))
        return;
    const TvImage::TvGeometry &geometry = *segment->Image()->Geometry();

    RvPlane plane;
    // The plane passes through plane point 0, carried onto the cylinder in real-world units. Its
    // pole is turned from the core's axis frame into the observer's frame.
    plane.fPlanePoint = segment->ImagePointToCylinderRWVector(fStructure->getPlanePoint(0));
    plane.setPole(AxisPlanePoleToObserverPlanePole(segment->getDirection(), segment->getOrientationLineDirection(),
                                                   fStructure->AxisPlanePole()));

    const RvVector p0 = cylinder.fAxis.fInitialPoint;
    const RvVector d = cylinder.fAxis.fDirection;
    RvVector tangentA, tangentB;
    // Seen from inside the cylinder there are no visible edges to run the trace between.
    if (!cylinder.TangentsFromViewPosition(geometry.ObserverPositionM(), tangentA, tangentB))
        return;
    // e1 and e2 point from the axis toward the two tangent lines, the edges visible from the
    // observer. v is e2 made perpendicular to e1, so e1 and v span the circle, angle 0 lies on
    // edge A, and angles grow toward edge B.
    const RvVector e1 = cylinder.fAxis.PerpendicularOf(tangentA).UnitVector();
    const RvVector e2 = cylinder.fAxis.PerpendicularOf(tangentB).UnitVector();
    const RvVector v = e2.Sub(e1.Scale(e1.DotProd(e2))).UnitVector();
    // Rounding may carry the cosine a hair past 1: arccos would give no angle at all.
    const double span = std::acos(std::clamp(e1.DotProd(e2), -1.0, 1.0));

    // Each angle picks a point on the circle around p0. A line is run through that point along the
    // axis and intersected with the plane, and the hit is projected to image pixels.
    auto tracePoint = [&](double aAngle, std::vector<RvFPoint> &aTrace) {
        const RvVector surface = p0.Add(e1.Scale(r * std::cos(aAngle)).Add(v.Scale(r * std::sin(aAngle))));
        RvLine line;
        line.MakeFromPointAndDirection(surface, d);
        RvVector hit;
        // A line along the core parallel to the plane never meets it: that point is left out.
        if (!plane.IntersectionWithLine(line, hit))
            return;
        const RvFPoint point = geometry.RWVectorMToImagePoint(hit);
        // A hit that projects to no finite pixel is dropped rather than drawn.
        if (std::isfinite(point.X) && std::isfinite(point.Y))
            aTrace.push_back(point);
    };
    // Each arc gets cTraceSteps+1 points, ends included, so front and back meet at the visible
    // edges. With 10 steps and a span of π/2, for example, the front points lie π/20 apart.
    for (int i = 0; i <= cTraceSteps; ++i)
        tracePoint(span / cTraceSteps * i, front);
    for (int i = 0; i <= cTraceSteps; ++i)
        tracePoint(span + (2.0 * M_PI - span) / cTraceSteps * i, back);
    fFrontTrace->Invalidate();
}

void TvStructureGraphicView::DropPositionMarkerOntoSegment(TvSegment *aSegment, const RvFPoint &aPosition)
{
    fStructure->DropOnSegment(aSegment, aPosition);
}

void TvStructureGraphicView::updateVisibility()
{
    TvSegmentItemGraphicView::updateVisibility();
    // The front trace shows whenever the structure is on a segment. The plane point handles and
    // the back trace show only when it is also selected.
    const bool onSegment = SegmentItem() && fStructure->Segment();
    for (const auto &marker : fPlanePointMarkers)
        if (marker)
            marker->setVisible(onSegment && Selected());
    if (fFrontTrace)
        fFrontTrace->setVisible(onSegment);
    if (fBackTrace)
        fBackTrace->setVisible(onSegment && Selected());
}

// Nothing is added to the base here: the handles and traces follow selection through
// updateVisibility.
void TvStructureGraphicView::doSetSelected() { TvSegmentItemGraphicView::doSetSelected(); }

void TvStructureGraphicView::doElementChanged()
{
    if (!fMoving) {
        placeMarker(PositionMarker(), fStructure->MarkerPosition());
        for (int i = 0; i < 3; ++i)
            placeMarker(*fPlanePointMarkers[size_t(i)], fStructure->getPlanePoint(i));
    }
    followDataMarker();
    // The trace is rebuilt on every change, since a moved plane point, a new pole or a new segment
    // all change it.
    calculateStructureTrace();
    updateVisibility();
}

// ---------------------------------------------------------------------------------------------
// TvDiscreteIntervalGraphicView

TvDiscreteIntervalGraphicView::TvDiscreteIntervalGraphicView(TvaControl &aLayer, TvDiscreteInterval *aInterval,
                                                             TvImage *aImage, TvDataInputLink *aLink)
    : fDiscreteInterval(aInterval), fImage(aImage), fLink(aLink), fGraph(std::make_unique<TvaControl>(aLayer))
{
    // Each end of the interval has a label and a bar. All four are made on the group node and
    // coloured from the interval's data marker.
    auto color = [this] { return markerColor(); };
    fStartPosMarker = vViews::MakeLabelMarker(*fGraph, color);
    fEndPosMarker = vViews::MakeLabelMarker(*fGraph, color);
    auto segMarker = [this, color](bool aStart) {
        // The start bar's ticks slant 10 pixels toward larger Y and the end bar's toward smaller
        // Y. A start bar at (50,100) draws ticks to (60,110) and (40,110).
        const double dy = aStart ? 10.0 : -10.0;
        return vViews::MakeBarMarker(*fGraph, 16.0, 4.0, color,
                                     [this, dy, aStart](QPainter &aPainter, const RvFPoint &aCentre) {
                                         TCanvasHelper canvas(aPainter);
                                         const TvColor c = markerColor();
                                         canvas.DrawLine(aCentre, {aCentre.X + 10, aCentre.Y + dy}, c, 2);
                                         canvas.DrawLine(aCentre, {aCentre.X - 10, aCentre.Y + dy}, c, 2);
                                         if (fSelected) {
                                             // The white line to the label is drawn only while
                                             // selected, and fSelected is read at paint time.
                                             const TvaMarker &label = aStart ? *fStartPosMarker : *fEndPosMarker;
                                             canvas.DrawLine(aCentre, label.ControlCentre(), cWhite, 1);
                                         }
                                     });
    };
    fStartSegMarker = segMarker(true);
    fEndSegMarker = segMarker(false);
    // The reach is set only after both bars exist, since it goes through the pair of them.
    sayHowFarEndBarsDraw();
    hookNode(*fGraph);
    hookEnd(*fStartPosMarker, *fStartSegMarker, true);
    hookEnd(*fEndPosMarker, *fEndSegMarker, false);
    ListenTo(fDiscreteInterval);
}

TvDiscreteIntervalGraphicView::~TvDiscreteIntervalGraphicView()
{
    StopListeningToAll();
    // Registry entries go before the labels are freed. The bars are reset before the labels,
    // because a bar's paint reads its label's centre.
    TvDropMarkerRegistry::Unregister(fStartPosMarker.get());
    TvDropMarkerRegistry::Unregister(fEndPosMarker.get());
    vTrackSelection(fLink, fDiscreteInterval, false);
    fEndSegMarker.reset();
    fStartSegMarker.reset();
    fEndPosMarker.reset();
    fStartPosMarker.reset();
}

void TvDiscreteIntervalGraphicView::sayHowFarEndBarsDraw()
{
    // Their ticks stay near them; selected, a line joins each to its label, wherever that is.
    for (TvaMarker *bar : {fStartSegMarker.get(), fEndSegMarker.get()})
        if (bar)
            bar->setPaintReach(fSelected ? -1.0 : 2.0);
}

TvColor TvDiscreteIntervalGraphicView::markerColor() const
{
    return fDiscreteInterval && fDiscreteInterval->getDataMarker() ? fDiscreteInterval->getDataMarker()->Color() : 0;
}

void TvDiscreteIntervalGraphicView::hookNode(TvaControl &aNode)
{
    aNode.SetOnSelectChange([this](TvaControl *aSender) { setSelected(aSender->IsSelected()); });
    aNode.SetOnDblClick([this](TvaControl *) {
        if (fDiscreteInterval && fLink)
            fLink->showEditForm(fDiscreteInterval);
    });
}

void TvDiscreteIntervalGraphicView::hookEnd(TvaMarker &aLabel, TvaMarker &aSegMarker, bool aStart)
{
    hookNode(aLabel);
    hookNode(aSegMarker);
    TvDropMarkerRegistry::Register(&aLabel, this);
    // point maps this end to the interval's start or end point, or to null once the interval is
    // freed, so each callback reaches the current point object.
    auto point = [this, aStart]() -> TvPointItem * {
        if (!fDiscreteInterval)
            return nullptr;
        return aStart ? static_cast<TvPointItem *>(&fDiscreteInterval->StartPoint())
                      : static_cast<TvPointItem *>(&fDiscreteInterval->EndPoint());
    };
    aLabel.SetOnMove([this, point, &aLabel](TvaControl *) {
        TvPointItem *p = point();
        // A handle moves its point only when that point is on this view's image. A move is also
        // skipped while centres are being synced, or while a write is already under way.
        if (fSyncingMarkerCentres || fMoving || !p || !onThisImage(*p))
            return;
        QScopedValueRollback guard(fMoving, true);
        p->setMarkerPosition(aLabel.Centre());
    });
    aSegMarker.SetOnMove([this, point, &aSegMarker](TvaControl *) {
        TvPointItem *p = point();
        if (fSyncingMarkerCentres || fMoving || !p || !onThisImage(*p))
            return;
        QScopedValueRollback guard(fMoving, true);
        p->setPosition(aSegMarker.Centre());
    });
    // Releasing any handle of either end fixes the ends and saves the whole interval.
    auto release = [this](TvaControl *, Qt::MouseButton, TvShiftState, int, int) { fixAndSave(); };
    aLabel.SetOnMouseUp(release);
    aSegMarker.SetOnMouseUp(release);
    // As with segment items, only a right press with no keys held starts a drag of the label.
    aLabel.SetOnMouseDown([&aLabel](TvaControl *, Qt::MouseButton aButton, TvShiftState aShift, int, int) {
        if (aButton == Qt::RightButton && aShift.IsExactly(Qt::NoModifier, Qt::RightButton))
            aLabel.BeginDrag(true);
    });
}

void TvDiscreteIntervalGraphicView::fixAndSave()
{
    if (!fDiscreteInterval)
        return;
    // The positions are fixed before the save, so the stored row holds the fixed ones.
    fDiscreteInterval->FixStartAndEndPointPositions();
    fDiscreteInterval->SaveToDB(databaseOf(fDiscreteInterval->Core()));
}

void TvDiscreteIntervalGraphicView::setSelected(bool aValue)
{
    if (fSelecting)
        return;
    QScopedValueRollback guard(fSelecting, true);
    fSelected = aValue;
    // fSelected is set before the reach is renewed, because the reach reads it.
    sayHowFarEndBarsDraw();
    fGraph->setIsSelected(aValue);
    if (fDiscreteInterval && fDiscreteInterval->Selected() != aValue)
        fDiscreteInterval->setSelected(aValue);
    vTrackSelection(fLink, fDiscreteInterval, aValue);
    updateVisibility();
}

void TvDiscreteIntervalGraphicView::syncMarkerCentres()
{
    // The guard is raised before the early return. During the user's drag the centres are not
    // pushed back, since the dragged handle already stands where it set its point.
    QScopedValueRollback guard(fSyncingMarkerCentres, true);
    if (fMoving)
        return;
    const TvPointItem &start = fDiscreteInterval->StartPoint();
    const TvPointItem &end = fDiscreteInterval->EndPoint();
    fStartPosMarker->setCentre(start.MarkerPosition());
    fEndPosMarker->setCentre(end.MarkerPosition());
    fStartSegMarker->setCentre(start.Position());
    fEndSegMarker->setCentre(end.Position());
}

void TvDiscreteIntervalGraphicView::updateVisibility()
{
    if (!fDiscreteInterval) {
        fGraph->setVisible(false);
        return;
    }
    const TvPointItem &start = fDiscreteInterval->StartPoint();
    const TvPointItem &end = fDiscreteInterval->EndPoint();
    // An end on another image has its pixels there: drawn here it would sit in the wrong place.
    fStartPosMarker->setVisible(onThisImage(start) && (fSelected || !start.Segment()));
    fEndPosMarker->setVisible(onThisImage(end) && (fSelected || !end.Segment()));
    // A bar shows only for an end on a segment. The end's label shows while that end is off a
    // segment, or while the interval is selected.
    fStartSegMarker->setVisible(onThisImage(start) && start.Segment());
    fEndSegMarker->setVisible(onThisImage(end) && end.Segment());
}

void TvDiscreteIntervalGraphicView::doReceive(TvRadio *aSender)
{
    if (!fDiscreteInterval || aSender != fDiscreteInterval)
        return;
    // Centres are synced first, then selection. The final updateVisibility covers the case where
    // setSelected returns early because its own guard is raised.
    syncMarkerCentres();
    setSelected(fDiscreteInterval->Selected());
    updateVisibility();
    fGraph->Invalidate();
}

void TvDiscreteIntervalGraphicView::doDisconnect(TvRadio *aSender)
{
    if (fDiscreteInterval && aSender == fDiscreteInterval) {
        // As for image elements, the tracker lets go of the interval before the pointer is nulled,
        // and the graph is hidden.
        vTrackSelection(fLink, fDiscreteInterval, false);
        fDiscreteInterval = nullptr;
        fGraph->setVisible(false);
    }
}

void TvDiscreteIntervalGraphicView::DropMarkerOntoSegment(TvaControl *aMarker, TvSegment *aSegment,
                                                          const RvFPoint &aPosition)
{
    if (!fDiscreteInterval || !aSegment)
        return;
    TvPointItem *point = nullptr;
    // The dropped marker decides which end takes the segment; a marker that is neither label is
    // ignored.
    if (aMarker == fStartPosMarker.get())
        point = &fDiscreteInterval->StartPoint();
    else if (aMarker == fEndPosMarker.get())
        point = &fDiscreteInterval->EndPoint();
    if (!point)
        return;
    // The end takes the segment and the drop point, then fixAndSave runs as it does on a release.
    point->setSegment(aSegment);
    point->setPosition(aPosition);
    fixAndSave();
    updateVisibility();
}

// ---------------------------------------------------------------------------------------------
// Syncers

TvFreeItem *TvFreeItemGraphicViewSyncer::PlaceFreeItem(const RvFPoint &aPosition)
{
    // Placing needs a chosen data marker and a log. Without them nothing is placed and null is
    // returned.
    TvDataMarker *marker = activeDataMarker();
    if (!marker || !Log())
        return nullptr;
    TvFreeItem *item = Log()->PlaceFreeItem(marker, aPosition);
    // takePlacingPress is given the item and a way to reach its new view's position marker.
    takePlacingPress(item, [](TvFreeItemGraphicView &aView) -> TvaControl & { return aView.PositionMarker(); });
    return item;
}

std::unique_ptr<TvDiscreteIntervalGraphicView> TvDiscreteIntervalGraphicViewSyncer::makeView(TvDiscreteInterval *aInterval)
{
    return std::make_unique<TvDiscreteIntervalGraphicView>(Layer(), aInterval, Image(), fLink);
}

bool TvDiscreteIntervalGraphicViewSyncer::accepts(TvDiscreteInterval *aInterval)
{
    // An interval belongs on this image when either end lies on it. An interval from image A to
    // image B gets a view on both, and updateVisibility shows only the end that lies on each.
    if (!Image() || (aInterval->StartPoint().Image() != Image() && aInterval->EndPoint().Image() != Image()))
        return false;
    TvDataMarker *marker = aInterval->getDataMarker();
    if (!marker)
        return false;
    // The marker is listened to before its visibility is read, so a hidden marker still reaches
    // the syncer when it changes.
    listenToDataMarker(marker);
    return marker->Visible();
}
