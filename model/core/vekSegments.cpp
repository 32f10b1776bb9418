/*
 * Turns pieces of core drawn on tray images into measured pieces of a 3D cylinder, and manages the
 * project's list of them. Each TvSegment keeps its start, mid and end points, and
 * calculateCylinder rebuilds the cylinder, length and outline edges from them and the image's
 * geometry; it must run again after any point or image change. Image points become axis offsets by
 * intersecting lines of sight with that cylinder, and offsets become depths through the segment's
 * depth intervals. TvSegmentLog places, cuts, joins and removes segments, writes their rows, and
 * maps depths back to image points by binary search plus secant refinement, which needs the log
 * sorted first. A global scope number lets each segment cache its axis start and sight once per
 * TvSegmentAxisStartScope.
 */
#include "core/vekSegments.h"

#include "images/vekImageGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

RvFPoint centre(const RvFPoint &aA, const RvFPoint &aB)
{
    return aA.Add(aB).Scale(0.5);
}

Rv2DLine lineThrough(const RvFPoint &aFrom, const RvFPoint &aTo)
{
    Rv2DLine line;
    return line.MakeFromInitialAndFinalPoint(aFrom, aTo);
}

// How far along the drawn line of a segment (pixels from its start) lies the point at which an item
// measures aOffsetM along the core.
double alongLineAtOffset(const TvSegment &aSegment, const Rv2DLine &aLine, double aDrawnLength, double aOffsetM)
{
    // The camera sees the core in perspective, and the core's surface lies off the frame plane by
    // its offset and thickness, where the picture's scale does not hold. Equal steps along the
    // drawn line are therefore unequal steps along the core, and a point put at the drawn fraction
    // of a depth reads back another depth, by millimetres on a real core.
    // The point sought is the one whose offset along the axis, as an item there measures it, is the
    // one asked for. That offset grows smoothly along the line: secant steps from the two ends of
    // the drawn segment find it to well under a micrometre in a few steps.
    const auto offsetAt = [&](double aAlong) { return aSegment.AxisOffsetOf(aLine.PointAtPosition(aAlong)); };
    // The secant starts from the two ends of the drawn line: 0 pixels and the full drawn length.
    double t0 = 0.0, f0 = offsetAt(t0);
    double t1 = aDrawnLength, f1 = offsetAt(t1);
    // The straight-proportion answer, kept as the fallback; e.g. 400 px drawn, 1 m long, 0.25 m
    // asked gives 100 px.
    const double linear = aDrawnLength * aOffsetM / aSegment.getLengthM();
    constexpr double cCloseEnoughM = 1e-9;
    constexpr int cMaxSteps = 50;
    // Stops within a nanometre of the asked offset, or after 50 steps.
    for (int step = 0; step < cMaxSteps && std::fabs(f1 - aOffsetM) > cCloseEnoughM; ++step) {
        // A non-finite offset or a flat secant (equal offsets) would divide by zero or spread NaN,
        // so the proportional point is used.
        if (!std::isfinite(f0) || !std::isfinite(f1) || f1 == f0)
            return linear;
        // Secant step; e.g. offsets 0 m at 0 px and 1 m at 400 px with 0.25 m asked give 400 +
        // (−0.75)·400/1 = 100 px.
        const double t2 = t1 + (aOffsetM - f1) * (t1 - t0) / (f1 - f0);
        t0 = t1;
        f0 = f1;
        t1 = t2;
        f1 = offsetAt(t1);
    }
    // A line of sight that misses the core altogether has no answer: the drawn fraction stands.
    return std::isfinite(t1) && std::fabs(f1 - aOffsetM) <= 1e-6 ? t1 : linear;
}

} // namespace

// --- TvSegment ----------------------------------------------------------------------------------

TvSegment::TvSegment(TvCoreServices &aCore, TvSegmentLog *aSegmentLog, TvMadeFor aMadeFor)
    : TvCoreInterval(aCore, aMadeFor), fSegmentLog(aSegmentLog)
{
    // Lets the segment answer the automatic template columns it owns through ownValue.
    vInstallAutomaticValues(*this, [this](const TvTemplateColumn &aColumn, QString &aValue) {
        return ownValue(aColumn, aValue);
    });
}

// Stops listening before leaving the image's segment manager, so no geometry broadcast reaches a
// half-destroyed segment.
TvSegment::~TvSegment()
{
    StopListeningToAll();
    if (Image())
        Image()->SegmentManager().unregElement(this);
}

QUuid TvSegment::GetClassGUID() const
{
    // Built once on first call and shared by all segments.
    static const QUuid guid(QStringLiteral("{9EFB2687-E801-479B-B1F3-C298B130710F}"));
    return guid;
}

void TvSegment::place(TvDataMarker *aDataMarker, TvImage *aImage, const RvFPoint &aPoint)
{
    // Everything below goes out as one transmission.
    BlockTransmit([&] {
        setImage(aImage);
        setDataMarker(aDataMarker);
        // All three points coincide, so the new segment has zero drawn length until an end is
        // moved.
        fStartPoint = fMidPoint = fEndPoint = aPoint;
        // The cylinder is worked out before the segment is inserted into the core order.
        calculateCylinder();
        if (auto *core = dynamic_cast<TvCore *>(&Core()))
            core->InsertCoreInterval(this);
        registerCreation();
        registerModification();
    });
}

void TvSegment::setStartPoint(const RvFPoint &aPoint)
{
    holdAnglesPerform([&] {
        BlockTransmit([&] {
            fStartPoint = aPoint;
            // The chord centre projects onto itself, so moving an end puts the mid point back on
            // the chord and drops any sideways offset.
            setMidPoint(centre(fStartPoint, fEndPoint));
        });
    });
}

void TvSegment::setEndPoint(const RvFPoint &aPoint)
{
    holdAnglesPerform([&] {
        BlockTransmit([&] {
            fEndPoint = aPoint;
            setMidPoint(centre(fStartPoint, fEndPoint));
        });
    });
}

// Keeps only the sideways part of aPoint: it is projected onto the line through the chord centre
// at right angles to the chord.
void TvSegment::setMidPoint(const RvFPoint &aPoint)
{
    holdAnglesPerform([&] {
        BlockTransmit([&] {
            Rv2DLine across;
            // E.g. start (0,0), end (10,0), aPoint (3,2): this line is x = 5 and the mid point
            // becomes (5,2).
            across.MakeFromPointAndDirection(centre(fStartPoint, fEndPoint), fEndPoint.Sub(fStartPoint).Orthogonal());
            fMidPoint = across.OrthogonalProjectionOf(aPoint);
            // The mid point sets the axis position, so the cylinder and edges follow it.
            calculateCylinder();
            registerModification();
        });
    });
}

void TvSegment::setCoreOrientation(TvCoreOrientation aValue)
{
    BlockTransmit([&] {
        // Orientation, solidity and break do not affect the geometry, so these setters leave the
        // cylinder alone.
        fCoreOrientation = aValue;
        registerModification();
    });
}

void TvSegment::setSolidity(TvSolidity aValue)
{
    BlockTransmit([&] {
        fSolidity = aValue;
        registerModification();
    });
}

void TvSegment::setCoreBreak(TvCoreBreak aValue)
{
    BlockTransmit([&] {
        fCoreBreak = aValue;
        registerModification();
    });
}

void TvSegment::FixDirection()
{
    // Already left to right (or vertical): nothing changes and nothing is written.
    if (fStartPoint.X <= fEndPoint.X)
        return;
    BlockTransmit([&] {
        // The mid point stays valid because the chord centre does not move; only the axis
        // direction flips.
        std::swap(fStartPoint, fEndPoint);
        calculateCylinder();
        // Written at once, unlike the property setters.
        SaveToDB(Core().Project().Database());
    });
}

void TvSegment::calculateCylinder()
{
    const TvImage::TvGeometry *geometry = Image() ? Image()->Geometry() : nullptr;
    if (!geometry) {
        // A segment whose image has gone keeps its points but has no piece of core to measure.
        fCylinder = {};
        fLengthM = 0.0;
        fTopEdgeStart = fBottomEdgeStart = fStartPoint;
        fTopEdgeEnd = fBottomEdgeEnd = fEndPoint;
        return;
    }
    // The axis passes through the mid point's position on the axis plane and runs along the drawn
    // chord.
    fCylinder.fAxis.fInitialPoint = geometry->ImagePointToCylinderAxisPlaneM(fMidPoint);
    fCylinder.fAxis.setDirection(Vect(fEndPoint.Sub(fStartPoint)));
    fCylinder.fRadius = geometry->CoreDiamM() / 2.0;
    // The length is the distance between the axis points under the start and end, so fCylinder
    // must be set just above.
    fLengthM = getAxisRWEndVector().Sub(getAxisRWStartVector()).Norm();
    // Reached only with a geometry, which calculateEdges dereferences without checking.
    calculateEdges();
}

// Finds the core's silhouette in the image: the two tangent lines from the camera to the cylinder,
// each drawn through its image point parallel to the chord, with the segment's ends dropped
// perpendicularly onto it.
void TvSegment::calculateEdges()
{
    const TvImage::TvGeometry &geometry = *Image()->Geometry();
    BlockTransmit([&] {
        RvVector top, bottom;
        fCylinder.TangentsFromViewPosition(geometry.ObserverPositionM(), top, bottom);
        const RvFPoint along = fEndPoint.Sub(fStartPoint);
        const auto edge = [&](const RvVector &aTangent, RvFPoint &aStart, RvFPoint &aEnd) {
            Rv2DLine line;
            line.MakeFromPointAndDirection(geometry.RWVectorMToImagePoint(aTangent), along);
            aStart = line.OrthogonalProjectionOf(fStartPoint);
            aEnd = line.OrthogonalProjectionOf(fEndPoint);
        };
        edge(top, fTopEdgeStart, fTopEdgeEnd);
        edge(bottom, fBottomEdgeStart, fBottomEdgeEnd);
    });
}

RvVector TvSegment::ImagePointToCylinderRWVector(const RvFPoint &aPoint) const
{
    // Without an image the answer is the origin vector, vZero.
    if (!Image())
        return vZero;
    const TvImage::TvGeometry &geometry = *Image()->Geometry();
    // Works out the camera's share of the intersection on every call; AxisOffsetOf reuses it
    // inside a scope.
    return cylinderPointThrough(geometry, fCylinder.LinesFrom(geometry.ObserverPositionM()), aPoint);
}

RvVector TvSegment::cylinderPointThrough(const TvImage::TvGeometry &aGeometry, const RvCylinder::RvLinesFrom &aFromCamera,
                                         const RvFPoint &aPoint) const
{
    RvLine sight;
    // The line of sight runs from the camera position through the real-world point the image point
    // stands for; the nearer hit is on the side that faces the camera.
    sight.MakeFromInitialAndFinalPoint(aGeometry.ObserverPositionM(), aGeometry.ImagePointToRWVectorM(aPoint));
    return fCylinder.NearerIntersectionWithLine(sight, aFromCamera);
}

RvVector TvSegment::axisPointUnder(const RvFPoint &aPoint) const
{
    // Drops the surface point perpendicularly onto the axis, which gives its position along the
    // core.
    return fCylinder.fAxis.OrthogonalProjectionOf(ImagePointToCylinderRWVector(aPoint));
}

namespace {

// Number of the innermost open scope; 0 means none is open.
quint64 gAxisStartScope = 0;
// Counts every scope ever opened, so each scope gets a number no earlier cache carries.
quint64 gAxisStartScopesOpened = 0;

} // namespace

// Saves the enclosing scope's number and opens a fresh one; the destructor restores the saved
// number, so scopes nest.
TvSegmentAxisStartScope::TvSegmentAxisStartScope() : fOuter(gAxisStartScope) { gAxisStartScope = ++gAxisStartScopesOpened; }

TvSegmentAxisStartScope::~TvSegmentAxisStartScope() { gAxisStartScope = fOuter; }

quint64 TvSegmentAxisStartScope::Current() { return gAxisStartScope; }

RvVector TvSegment::getAxisRWStartVector() const
{
    // Outside any scope the start is worked out afresh on each call.
    if (gAxisStartScope == 0)
        return axisPointUnder(fStartPoint);
    // Inside a scope it is worked out once per segment and reused until another scope number is
    // current.
    if (fAxisStartScope != gAxisStartScope) {
        fAxisStart = axisPointUnder(fStartPoint);
        fAxisStartScope = gAxisStartScope;
    }
    return fAxisStart;
}

RvVector TvSegment::getAxisRWEndVector() const
{
    return axisPointUnder(fEndPoint);
}

RvVector TvSegment::getOrientationLineDirection() const
{
    // A unit vector from the axis towards where the start point's line of sight meets the surface.
    return fCylinder.fAxis.PerpendicularOf(ImagePointToCylinderRWVector(fStartPoint)).UnitVector();
}

// With no image the geometry stays null and the camera part default; the axis start is still
// filled in.
TvSegment::RvSight TvSegment::sightNow() const
{
    RvSight sight;
    if (Image()) {
        sight.fGeometry = Image()->Geometry();
        sight.fFromCamera = fCylinder.LinesFrom(sight.fGeometry->ObserverPositionM());
    }
    sight.fAxisStart = getAxisRWStartVector();
    return sight;
}

// The items of a segment ask for their offsets one after another in an item sort: within a scope
// the camera's share of every line of sight and the axis start are worked out once per segment, and
// each item costs only its own line. The arithmetic is the one a question outside a scope takes.
double TvSegment::AxisOffsetOf(const RvFPoint &aPoint) const
{
    // The offset is the surface point's distance from the axis start, measured along the axis
    // direction; with no geometry the origin vector stands in for the surface point.
    const auto offsetBy = [&](const RvSight &aSight) {
        const RvVector onCylinder =
            aSight.fGeometry ? cylinderPointThrough(*aSight.fGeometry, aSight.fFromCamera, aPoint) : vZero;
        return onCylinder.Sub(aSight.fAxisStart).DotProd(getDirection());
    };
    if (gAxisStartScope == 0)
        return offsetBy(sightNow());
    // The sight is refreshed once per scope, the same way as the axis start.
    if (fSightScope != gAxisStartScope) {
        fSight = sightNow();
        fSightScope = gAxisStartScope;
    }
    return offsetBy(fSight);
}

double TvSegment::ImagePointToStdDepth(const RvFPoint &aPoint) const
{
    // Both depth conversions go through the same axis offset and differ only in the interval that
    // turns it into a depth.
    return StdDepthInterval().DepthOf(AxisOffsetOf(aPoint));
}

double TvSegment::ImagePointToStackedDepth(const RvFPoint &aPoint) const
{
    return StackedDepthInterval().DepthOf(AxisOffsetOf(aPoint));
}

// Only a change of its own image's geometry moves a segment; structures keep their angles while it
// is rebuilt.
void TvSegment::doReceive(TvRadio *aSender)
{
    if (Image() && aSender == Image()->Geometry())
        holdAnglesPerform([this] { calculateCylinder(); });
}

// Leaves the old image's segment manager and stops hearing its geometry before the image changes.
void TvSegment::doBeforeSetImage()
{
    if (Image()) {
        Image()->SegmentManager().unregElement(this);
        StopListeningTo(Image()->Geometry());
    }
}

// Joins the new image and hears its geometry; the cylinder is rebuilt even without an image, which
// zeroes the length.
void TvSegment::doAfterSetImage()
{
    if (Image()) {
        Image()->SegmentManager().regElement(this);
        ListenTo(Image()->Geometry());
    }
    calculateCylinder();
}

std::optional<int> TvSegment::rowOrder() const
{
    // The segment's index in its log, or no order when it belongs to no log.
    return fSegmentLog ? std::optional<int>(fSegmentLog->IndexOf(this)) : std::nullopt;
}

void TvSegment::doLoadFromStream(TvStream &aStream, quint32 aVersion)
{
    // The parent part carries its own version, read here, ahead of the segment's fields.
    TvCoreInterval::doLoadFromStream(aStream, readParentVersion(aStream, aVersion, TvCoreInterval::CURRENT_VERSION));
    // Points come in the order start, mid, end, X before Y, the order doSaveToStream writes.
    fStartPoint = {aStream.ReadDouble(), aStream.ReadDouble()};
    fMidPoint = {aStream.ReadDouble(), aStream.ReadDouble()};
    fEndPoint = {aStream.ReadDouble(), aStream.ReadDouble()};
    // Defaults for older streams: before version 3 there is no orientation or solidity, before
    // version 4 no break.
    fCoreOrientation = TvCoreOrientation::coBottomside;
    fSolidity = segSolid;
    fCoreBreak = cbMechanical;
    if (aVersion >= 3) {
        fCoreOrientation = TvCoreOrientation(aStream.ReadByte());
        fSolidity = TvSolidity(aStream.ReadByte());
    }
    if (aVersion >= 4)
        fCoreBreak = TvCoreBreak(aStream.ReadByte());
    // The cylinder is not stored; it is rebuilt from the loaded points.
    calculateCylinder();
}

void TvSegment::doSaveToStream(TvStream &aStream) const
{
    // Writes the parent's version first, matching readParentVersion on load.
    writeVersionToStream(aStream, TvCoreInterval::CURRENT_VERSION);
    TvCoreInterval::doSaveToStream(aStream);
    for (const RvFPoint &point : {fStartPoint, fMidPoint, fEndPoint}) {
        aStream.WriteDouble(point.X);
        aStream.WriteDouble(point.Y);
    }
    // Always the version 4 layout: three bytes follow the points.
    aStream.WriteByte(quint8(fCoreOrientation));
    aStream.WriteByte(fSolidity);
    aStream.WriteByte(fCoreBreak);
}

bool TvSegment::ownValue(const TvTemplateColumn &aColumn, QString &aValue) const
{
    // True means aValue was set; any other column type returns false and leaves aValue alone.
    switch (aColumn.AutomaticType()) {
    case TvTemplateColumn::atStdDepthFrom:
        aValue = aColumn.FormatNumber(StdDepthInterval().fStartDepthM);
        return true;
    case TvTemplateColumn::atStdDepthTo:
        aValue = aColumn.FormatNumber(StdDepthInterval().fEndDepthM);
        return true;
    case TvTemplateColumn::atStackedDepthFrom:
        aValue = aColumn.FormatNumber(StackedDepthInterval().fStartDepthM);
        return true;
    case TvTemplateColumn::atStackedDepthTo:
        aValue = aColumn.FormatNumber(StackedDepthInterval().fEndDepthM);
        return true;
    case TvTemplateColumn::atLength:
        aValue = aColumn.FormatNumber(getLengthM());
        return true;
    case TvTemplateColumn::atCoreOrientation:
        switch (fCoreOrientation) {
        case TvCoreOrientation::coBottomside: aValue = QStringLiteral("Bottomside"); return true;
        case TvCoreOrientation::coTopside: aValue = QStringLiteral("Topside"); return true;
        case TvCoreOrientation::coUnoriented: aValue = QStringLiteral("Unoriented"); return true;
        }
        // An orientation value outside the three named ones gives no value.
        return false;
    case TvTemplateColumn::atMatrixRubble:
        aValue = fSolidity == segSolid ? QStringLiteral("Solid") : QStringLiteral("Matrix/Rubble");
        return true;
    case TvTemplateColumn::atCoreBreak:
        // Any break other than mechanical or natural reads "None".
        aValue = fCoreBreak == cbMechanical ? QStringLiteral("Mechanical")
                 : fCoreBreak == cbNatural  ? QStringLiteral("Natural")
                                            : QStringLiteral("None");
        return true;
    default:
        return false;
    }
}

// --- TvSegmentLog -------------------------------------------------------------------------------

QUuid TvSegmentLog::GetClassGUID() const
{
    // Built on each call; the value is fixed.
    return QUuid(QStringLiteral("{4F2A346F-281E-4160-BF81-F99992C3465B}"));
}

TvSegment *TvSegmentLog::PlaceSegment(TvDataMarker *aDataMarker, TvImage *aImage, const RvFPoint &aPosition)
{
    TvSegment *segment = nullptr;
    // Creation, placing and the row write go out as one transmission.
    BlockTransmit([&] {
        segment = addNew();
        segment->place(aDataMarker, aImage, aPosition);
        writeRow(segment);
    });
    return segment;
}

int TvSegmentLog::RemoveSegment(TvSegment *aSegment)
{
    int index = -1;
    BlockTransmit([&] {
        // Items are removed while the segment still exists; with a null segment or no item logs
        // the items are not touched.
        if (aSegment && fItemLogs)
            fItemLogs->RemoveItemsFromSegment(*aSegment);
        // The index is whatever removeElement returns; it stays −1 only if the block body never
        // runs.
        index = removeElement(aSegment);
    });
    return index;
}

void TvSegmentLog::RemoveSegments(const std::vector<TvSegment *> &aSegments)
{
    // Each removal runs inside one outer transmission.
    BlockTransmit([&] {
        for (TvSegment *segment : aSegments)
            RemoveSegment(segment);
    });
}

void TvSegmentLog::RemoveItemsFromImage(TvImage *aImage)
{
    // Removes every segment on aImage together with the items on it.
    RemoveSegments(pickBackward([aImage](const TvSegment *aSegment) { return aSegment->Image() == aImage; }));
}

std::vector<TvSegmentItem *> TvSegmentLog::itemsOn(const TvSegment *aSegment) const
{
    std::vector<TvSegmentItem *> items;
    // Scans all core items on each call, keeping those on this segment that are segment items.
    for (TvCoreItem *item : Core().CoreItems())
        if (item->CoreInterval() == aSegment)
            if (auto *segmentItem = dynamic_cast<TvSegmentItem *>(item))
                items.push_back(segmentItem);
    return items;
}

void TvSegmentLog::moveItem(TvSegmentItem *aItem, TvSegment *aSegment)
{
    // The item's row is written only when item logs are installed.
    aItem->setSegment(aSegment);
    if (fItemLogs)
        fItemLogs->WriteItemRow(*aItem);
}

TvSegment *TvSegmentLog::CutSegment(TvSegment *aSegment, const RvFPoint &aPosition)
{
    if (!aSegment || !aSegment->Image())
        return nullptr;
    const RvFPoint start = aSegment->StartPoint();
    const RvFPoint end = aSegment->EndPoint();
    Rv2DLine startLine;
    startLine.MakeFromPointAndDirection(start, end.Sub(start));
    // The cut's distance along the drawn line; e.g. line (0,0)→(100,0) and a click at (30,5) give
    // 30.
    const double cutAt = startLine.ProjectedDistanceFromInitial(aPosition);
    // Only a cut strictly inside the piece makes two pieces of it; a cut at or beyond an end would
    // leave a piece of no or negative length.
    if (!(cutAt > 0.0 && cutAt < end.Sub(start).Norm()))
        return nullptr;

    // Unit-free normal to the chord, used to carry the mid point's sideways offset over to both
    // pieces.
    const RvFPoint normal = startLine.fDirection.Orthogonal();
    const RvFPoint cut = startLine.PointAtPosition(cutAt);
    RvLine axis;
    axis.MakeFromInitialAndFinalPoint(aSegment->ImagePointToCylinderRWVector(start),
                                      aSegment->ImagePointToCylinderRWVector(end));
    // The cut's real-world distance along the line between the surface points of start and end;
    // items beyond it go to the lower piece.
    const double threshold = axis.ProjectedDistanceFromInitial(aSegment->ImagePointToCylinderRWVector(cut));
    // The mid point's signed sideways distance from the chord; both pieces keep it, e.g. 4 px
    // beside the chord stays 4 px beside each new chord.
    const double midOffset = aSegment->MidPoint().Sub(startLine.OrthogonalProjectionOf(aSegment->MidPoint())).DotProd(normal);
    const auto midFor = [&](const RvFPoint &aStart, const RvFPoint &aEnd) {
        return centre(aStart, aEnd).Add(normal.Scale(midOffset));
    };

    // Offsets are taken on the whole piece, before it is shortened.
    std::vector<TvSegmentItem *> below;
    for (TvSegmentItem *item : itemsOn(aSegment))
        if (item->intervalOffsetM() > threshold)
            below.push_back(item);

    TvSegment *lower = nullptr;
    BlockTransmit([&] {
        {
            // The block closes before the lower piece is inserted into the core order.
            TvDepthAssignmentBlock block(Core());
            lower = addNew();
            // Fields are set directly rather than through setters, so the mid point is not
            // re-centred and the piece goes out as one transmission.
            lower->BlockTransmit([&] {
                lower->setImage(aSegment->Image());
                lower->setDataMarker(aSegment->DataMarker());
                lower->fStartPoint = cut;
                lower->fEndPoint = end;
                lower->fMidPoint = midFor(cut, end);
                lower->fCoreOrientation = aSegment->CoreOrientation();
                lower->fSolidity = aSegment->Solidity();
                lower->fCoreBreak = aSegment->CoreBreak();
                lower->calculateCylinder();
                lower->registerCreation();
                lower->registerModification();
            });
            writeRow(lower);
            // Items move only after the lower piece's row exists.
            for (TvSegmentItem *item : below)
                moveItem(item, lower);
            // The upper piece is shortened last, after the item offsets were read on the whole
            // piece, with structure angles held.
            aSegment->holdAnglesPerform([&] {
                aSegment->BlockTransmit([&] {
                    aSegment->fEndPoint = cut;
                    aSegment->fMidPoint = midFor(start, cut);
                    aSegment->calculateCylinder();
                });
            });
            writeRow(aSegment);
        }
        Core().InsertCoreInterval(lower);
    });
    return lower;
}

std::vector<TvSegment *> TvSegmentLog::selectedOnActiveImage() const
{
    std::vector<TvSegment *> selected;
    const TvImage *active = ImageContainer() ? ImageContainer()->ActiveImage() : nullptr;
    // No active image gives an empty selection.
    if (!active)
        return selected;
    for (TvSegment *segment : fElements)
        if (segment->Image() == active && segment->Selected())
            selected.push_back(segment);
    // Sorted by core index; stable, so equal indices keep log order.
    std::stable_sort(selected.begin(), selected.end(),
                     [](const TvSegment *aA, const TvSegment *aB) { return aA->CoreIdx() < aB->CoreIdx(); });
    return selected;
}

void TvSegmentLog::SegmentsJoin()
{
    // The full calculation runs before the selection and core indices are read.
    Core().DoFullCalculation();
    const std::vector<TvSegment *> selected = selectedOnActiveImage();
    BlockTransmit([&] {
        if (!selected.empty()) {
            TvDepthAssignmentBlock block(Core());
            TvSegment *current = selected.front();
            for (size_t i = 1; i < selected.size(); ++i) {
                TvSegment *next = selected[i];
                // Only a piece that directly follows in the core (no block or spacer between) and lies in
                // the same channel of the tray joins.
                if (current->getChannel() == next->getChannel() && next->CoreIdx() - current->CoreIdx() < 2) {
                    // setEndPoint re-centres the mid point on the new chord.
                    current->setEndPoint(next->EndPoint());
                    for (TvSegmentItem *item : itemsOn(next))
                        moveItem(item, current);
                    // Taking the joined piece's index lets a run such as 4, 5, 6 fold into the
                    // first piece.
                    current->setCoreIdx(next->CoreIdx());
                    writeRow(current);
                    RemoveSegment(next);
                } else {
                    // A gap or channel change starts a new run from this piece.
                    current = next;
                }
            }
        }
        Core().DoFullCalculation();
    });
}

void TvSegmentLog::SegmentsSetCoreBreak(TvCoreBreak aCoreBreak)
{
    const std::vector<TvSegment *> selected = selectedOnActiveImage();
    {
        // The block closes before the rows are written.
        TvDepthAssignmentBlock block(Core());
        for (TvSegment *segment : selected)
            segment->setCoreBreak(aCoreBreak);
    }
    writeRows(selected);
}

void TvSegmentLog::SegmentsSetSolidity(TvSolidity aSolidity)
{
    const std::vector<TvSegment *> selected = selectedOnActiveImage();
    {
        TvDepthAssignmentBlock block(Core());
        for (TvSegment *segment : selected)
            segment->setSolidity(aSolidity);
    }
    writeRows(selected);
}

void TvSegmentLog::SegmentsSetCoreOrientation(TvCoreOrientation aCoreOrientation, bool aApplyToAll)
{
    std::vector<TvSegment *> changed;
    {
        TvDepthAssignmentBlock block(Core());
        for (TvSegment *segment : selectedOnActiveImage())
            if (aApplyToAll || segment->CoreOrientation() != TvCoreOrientation::coUnoriented) {
                segment->setCoreOrientation(aCoreOrientation);
                changed.push_back(segment);
            }
    }
    writeRows(changed);
}

void TvSegmentLog::writeRows(const std::vector<TvSegment *> &aSegments)
{
    TvDatabase *db = database();
    // With nothing to write or no open database nothing happens.
    if (aSegments.empty() || !db || !db->IsOpen())
        return;
    // The natural breaks of a whole tray, marked piece by piece, are as much work as a drag: they
    // go into the file at once, and together or not at all.
    vInSavepoint(*db, [&] {
        for (TvSegment *segment : aSegments)
            segment->SaveToDBWithinParent(db);
    });
}

bool TvSegmentLog::CanSnapToSegment(const TvSegmentItem &aSegmentItem) const
{
    // Only an item on the active image that has a data marker and lies on no segment yet can snap.
    return aSegmentItem.Image() && ImageContainer() && aSegmentItem.Image() == ImageContainer()->ActiveImage()
           && aSegmentItem.DataMarker() && !aSegmentItem.Segment();
}

bool TvSegmentLog::FindClosestSegment(const TvSegmentItem &aSegmentItem, TvSegment *&aSegment) const
{
    aSegment = nullptr;
    const TvImage *image = aSegmentItem.Image();
    if (!image)
        return false;
    const int channel = aSegmentItem.getChannel();
    // Looks only at distance along each segment's line, not sideways; on a tie the earlier segment
    // in the log wins.
    double best = 0.0;
    for (TvSegment *segment : fElements) {
        if (segment->Image() != image || segment->getChannel() != channel)
            continue;
        const double along = lineThrough(segment->StartPoint(), segment->EndPoint())
                                 .ProjectedDistanceFromInitial(aSegmentItem.MarkerPosition());
        const double length = segment->EndPoint().Sub(segment->StartPoint()).Norm();
        // Zero inside the span, otherwise how far beyond an end; e.g. length 200, along 230 gives
        // 30, along −15 gives 15.
        const double beyond = along > length ? along - length : (along >= 0.0 ? 0.0 : -along);
        if (!aSegment || beyond < best) {
            aSegment = segment;
            best = beyond;
        }
    }
    const TvImage::TvGeometry &geometry = *image->Geometry();
    // The limit is one core diameter in pixels, e.g. 0.05 m × 2000 px/m = 100 px.
    return aSegment && best < geometry.CoreDiamM() * geometry.XPixPerMetre();
}

void TvSegmentLog::FixSegmentLineDirections()
{
    for (TvSegment *segment : fElements) {
        // FixDirection only rebuilds swapped segments; the cylinder is rebuilt here for every
        // segment.
        segment->FixDirection();
        segment->calculateCylinder();
    }
}

void TvSegmentLog::SortSegmentsByCoreIdx()
{
    std::vector<std::unique_ptr<TvSegment>> segments;
    // Taken from the back, then reversed, so log order is kept for the stable sort.
    while (!fElements.IsEmpty())
        segments.push_back(fElements.Extract(fElements.Count() - 1));
    std::reverse(segments.begin(), segments.end());
    // Stable, so segments with the same core index keep their log order.
    std::stable_sort(segments.begin(), segments.end(),
                     [](const auto &aA, const auto &aB) { return aA->CoreIdx() < aB->CoreIdx(); });
    for (auto &segment : segments)
        fElements.Add(std::move(segment));
}

// Binary search for the last segment whose start depth is at or above aDepth; it needs start
// depths rising through the log.
bool TvSegmentLog::tryMapDepth(double aDepth, bool aStacked, TvSegment *&aSegment, TvImage *&aImage,
                               RvFPoint &aPlacePoint) const
{
    const auto startOf = [aStacked](const TvSegment *aS) {
        return aStacked ? aS->StackedDepthInterval().fStartDepthM : aS->StdDepthInterval().fStartDepthM;
    };
    aSegment = nullptr;
    int low = 0;
    int high = fElements.Count() - 1;
    while (low <= high) {
        const int mid = (low + high) / 2;
        if (startOf(fElements[mid]) > aDepth) {
            high = mid - 1;
        } else {
            aSegment = fElements[mid];
            low = mid + 1;
        }
    }
    // A depth before the first segment's start maps to nothing.
    if (!aSegment) {
        aImage = nullptr;
        aPlacePoint = {0.0, 0.0};
        return false;
    }
    aImage = aSegment->Image();
    const double length = aSegment->getLengthM();
    // A zero-length segment places everything at its start.
    const double fraction = length == 0.0 ? 0.0 : (aDepth - startOf(aSegment)) / length;
    const RvFPoint start = aSegment->StartPoint();
    const RvFPoint end = aSegment->EndPoint();
    const Rv2DLine line = lineThrough(start, end);
    const double drawnLength = end.Sub(start).Norm();
    // The proportional point first; it stays when either length is zero.
    aPlacePoint = line.PointAtPosition(drawnLength * fraction);
    if (length > 0.0 && drawnLength > 0.0)
        aPlacePoint = line.PointAtPosition(alongLineAtOffset(*aSegment, line, drawnLength, aDepth - startOf(aSegment)));
    // E.g. start 10.0 m, length 0.8 m, depth 10.9 m gives fraction 1.125: in the gap, so the image
    // and point are kept but the segment is dropped.
    if (fraction > 1.0)
        aSegment = nullptr;
    return true;
}

bool TvSegmentLog::TryMapStdDepthToSegmentOrImage(double aStdDepth, TvSegment *&aSegment, TvImage *&aImage,
                                                  RvFPoint &aPlacePoint) const
{
    return tryMapDepth(aStdDepth, false, aSegment, aImage, aPlacePoint);
}

bool TvSegmentLog::TryMapStackedDepthToSegmentOrImage(double aStackedDepth, TvSegment *&aSegment, TvImage *&aImage,
                                                      RvFPoint &aPlacePoint) const
{
    return tryMapDepth(aStackedDepth, true, aSegment, aImage, aPlacePoint);
}

// Depth k is aStartDepth + k x step, not a running sum, so that rounding does not pile up; the end
// bound has a small tolerance so that the last depth of an even spacing is not lost to rounding; a
// step of 0, or one too small to change the depth, places the start depth once and stops.
template <typename Place>
void TvSegmentLog::forEachDepth(double aStartDepth, double aEndDepth, double aSpacing, Place &&aPlace)
{
    // A cap on how many depths one call can place.
    constexpr int cMaxDepths = 1000000;
    const double span = std::abs(aEndDepth - aStartDepth);
    // Direction comes from the ends; the spacing's sign is ignored.
    const double sign = (aEndDepth > aStartDepth) - (aEndDepth < aStartDepth);
    const double step = sign * std::abs(aSpacing);
    const double tolerance = 1e-9 * std::max(1.0, span);
    double previous = std::numeric_limits<double>::quiet_NaN();
    for (int k = 0; k < cMaxDepths; ++k) {
        const double depth = aStartDepth + k * step;
        // The depth lies outside the range once its distances to both ends exceed the span; e.g.
        // 10 to 11 m every 0.25 m gives 10, 10.25, 10.5, 10.75 and 11.
        if (std::abs(depth - aStartDepth) + std::abs(depth - aEndDepth) > span + tolerance)
            break;
        // Catches a step too small to change the depth, and a zero step, which also covers start
        // equal to end.
        if (depth == previous)
            break;
        aPlace(depth);
        previous = depth;
    }
}

void TvSegmentLog::PlaceDataMarkerByBHDepth(TvDataMarker *aDataMarker, bool aUseStdDepth, double aStartDepth,
                                            double aEndDepth, double aSpacing)
{
    // Depths along the hole need no conversion, so every one is accepted as it is.
    PlaceDataMarkerByTVDDepth(aDataMarker, aUseStdDepth, aStartDepth, aEndDepth, aSpacing,
                              [](double aDepthAlongHole, double &aDepth) {
                                  aDepth = aDepthAlongHole;
                                  return true;
                              });
}

void TvSegmentLog::PlaceDataMarkerByTVDDepth(TvDataMarker *aDataMarker, bool aUseStdDepth, double aStartDepth,
                                             double aEndDepth, double aSpacing,
                                             const TvDepthFromElevation &aDepthFromElevation)
{
    // Sorting first is what tryMapDepth's binary search needs.
    SortSegmentsByCoreIdx();
    if (fElements.IsEmpty() || !fItemLogs)
        return;
    forEachDepth(aStartDepth, aEndDepth, aSpacing, [&](double aElevation) {
        double depth = 0.0;
        if (!aDepthFromElevation(aElevation, depth))
            return;
        TvSegment *segment = nullptr;
        TvImage *image = nullptr;
        RvFPoint point;
        // Depths in a gap or before the first segment place nothing.
        if (tryMapDepth(depth, !aUseStdDepth, segment, image, point) && segment)
            fItemLogs->PlaceEndPoint(aDataMarker, segment, point);
    });
}

void TvSegmentLog::AddSegments(const TvSegmentLog &aMergeLog, const TvWorkStep &aStep)
{
    // The merged segments arrive in one transmission.
    BlockTransmit([&] { addElementsFrom(aMergeLog, aStep); });
}

std::vector<TvSegment *> TvSegmentLog::SegmentsWithoutImage() const
{
    std::vector<TvSegment *> orphans;
    for (TvSegment *segment : fElements)
        if (!segment->Image())
            orphans.push_back(segment);
    return orphans;
}

// Every point item asks this at every full calculation: a segment answers for itself, and only other
// shaped intervals need the type test.
const TvSegmentShape *vSegmentShape(const TvCoreInterval *aSegment)
{
    // Null in, null out.
    if (!aSegment)
        return nullptr;
    // Virtual fast path that avoids the dynamic_cast for segments.
    if (const TvSegment *segment = aSegment->AsSegment())
        return segment;
    return dynamic_cast<const TvSegmentShape *>(aSegment);
}
