/*
 * Implements two kinds of segment item drawn on a core image: a structure, a plane traced by three
 * image points, and a point item, a single point held on its segment's line, along with helpers
 * that fill template columns automatically. For a structure, place or setPlanePoint sets the
 * points, calculateAxisPlanePole maps them onto the segment's cylinder, builds the plane seen by
 * the observer and turns its pole into a pole relative to the core axis, and the alpha, beta, dip
 * and offset values are all derived from that pole. Each item joins its image's registry after an
 * image change and leaves it before the change and on destruction. Each item also re-derives its
 * geometry when its own segment transmits. Stream loading reads the parent's versioned data and
 * then the item's own fields, in the same order that saving writes them.
 */
#include "items/vekStructures.h"

#include "images/vekImage.h"
#include "images/vekImageGeometry.h"
#include "maths/vekMathsMisc.h"
#include "logformats/vekPathSurveys.h"

#include <cstring>


namespace {

// The depth of a core item on one of its two depth scales.
double depthOf(const TvCoreItem &aItem, bool aUseStdDepth)
{
    // Picks between the two depth scales. Both the survey position and the in-situ pole are looked
    // up at this depth.
    return aUseStdDepth ? aItem.StdDepthM() : aItem.StackedDepthM();
}

bool isAlphaOrBeta(TvTemplateColumn::TvAutomaticType aType)
{
    // Relies on every alpha and beta kind lying between atAlphaQH and atBetaB in the enum.
    // ownAutomaticValue indexes them by their offset from atAlphaQH.
    return aType >= TvTemplateColumn::atAlphaQH && aType <= TvTemplateColumn::atBetaB;
}

// The depth columns that every segment item answers.
bool depthValue(const TvSegmentItem &aItem, bool aKnown, const TvTemplateColumn &aColumn, QString &aValue)
{
    // Returns false for any column that is not a depth column, so the caller can try the next
    // helper. aKnown decides between a formatted number and the no-value text.
    switch (aColumn.AutomaticType()) {
    case TvTemplateColumn::atStdDepth:
        aValue = vNumberOrNoValue(aColumn, aKnown, aItem.StdDepthM());
        return true;
    case TvTemplateColumn::atStackedDepth:
        aValue = vNumberOrNoValue(aColumn, aKnown, aItem.StackedDepthM());
        return true;
    default:
        return false;
    }
}

// Whether two poles describe the same plane (a pole and its opposite do), within a ten-thousandth of
// a radian: what the plane points give back of a pole placed through them. The points on the
// outline lie where the lines of sight graze the core, where a double root costs about half the
// digits of a double, so a sound placement gives the pole back to about a millionth of a radian.
bool samePlane(const RvVector &aPole, const RvVector &aOther)
{
    // The norm of the cross product of two unit vectors is the sine of the angle between them.
    // Opposite poles (an angle of pi) give zero and so count as the same plane. A zero pole never
    // matches anything.
    constexpr double cSinTolerance = 1e-4;
    const RvVector a = aPole.UnitVector();
    const RvVector b = aOther.UnitVector();
    return !a.Equal(vZero) && !b.Equal(vZero) && a.CrossProd(b).Norm() <= cSinTolerance;
}

} // namespace

QString vNumberOrNoValue(const TvTemplateColumn &aColumn, bool aKnown, double aValue)
{
    return aKnown ? aColumn.FormatNumber(aValue) : TvTemplateRow::cNoValue;
}

bool vInSituPosition(const TvSegmentItem &aItem, bool aUseStdDepth, RvVector &aPosition)
{
    // Cleared first, so a failure leaves a zero vector rather than a stale one.
    aPosition = RvVector{};
    const TvPathSurvey *survey = aItem.Core().Project().ActivePathSurvey();
    // Both an active path survey and a segment are needed. Without either, the position is
    // unknown.
    if (!survey || !aItem.Segment())
        return false;
    return survey->TryRefPositionAtDepth(depthOf(aItem, aUseStdDepth), aPosition);
}

bool vInSituPositionValue(const TvSegmentItem &aItem, const TvTemplateColumn &aColumn, QString &aValue)
{
    const int type = aColumn.AutomaticType();
    // Relies on six consecutive kinds in the enum: X, Y, Z on the standard scale, then X, Y, Z on
    // the stacked scale.
    if (type < TvTemplateColumn::atRefGridXPositionStd || type > TvTemplateColumn::atRefGridZPositionStacked)
        return false;
    RvVector std, stacked;
    // A value is shown only when both depth scales give a position. A failure on either scale
    // blanks all six columns.
    const bool known = vInSituPosition(aItem, true, std) && vInSituPosition(aItem, false, stacked);
    // Worked example: an offset of 4 is at least 3, so the stacked position is used, and 4 % 3 = 1
    // picks its Y element.
    const int offset = type - TvTemplateColumn::atRefGridXPositionStd;
    const RvVector &position = offset < 3 ? std : stacked;
    aValue = vNumberOrNoValue(aColumn, known, position.getElement(offset % 3));
    return true;
}

// --- TvStructure -------------------------------------------------------------------------------

TvStructure::TvStructure(TvCoreServices &aCore, TvMadeFor aMadeFor) : TvSegmentItem(aCore, aMadeFor)
{
    vInstallAutomaticValues(*this, [this](const TvTemplateColumn &aColumn, QString &aValue) {
        return ownAutomaticValue(aColumn, aValue);
    });
    // The validation hook defers to ValidAtColumn, so alpha and beta cells are marked invalid
    // unless the core is solid.
    TemplateRow().setOnValidate([this](TvTemplateRow *, TvTemplateColumn *aColumn, bool &aValid) {
        aValid = ValidAtColumn(*aColumn);
    });
}

TvStructure::~TvStructure()
{
    StopListeningToAll();
    vLeaveRegistry(this, &TvImage::StructureManager);
}

QUuid TvStructure::GetClassGUID() const
{
    static const QUuid guid(QStringLiteral("{22E3F428-502B-4C9E-AB19-27091F3D1DC1}"));
    return guid;
}

// The item leaves the old image's structure registry before the image changes and joins the new
// image's registry after, so it is only ever listed under its current image.
void TvStructure::doBeforeSetImage() { vLeaveRegistry(this, &TvImage::StructureManager); }
void TvStructure::doAfterSetImage() { vJoinRegistry(this, &TvImage::StructureManager); }

void TvStructure::setPlanePoint(int aIdx, const RvFPoint &aPoint)
{
    BlockTransmit([&] {
        // at() rejects an index outside the point array. The pole is recomputed right after, so
        // the angles follow the moved point.
        fPlanePoints.at(size_t(aIdx)) = aPoint;
        calculateAxisPlanePole();
        registerModification();
    });
}

void TvStructure::place(TvDataMarker *aDataMarker, TvCoreInterval *aSegment, const RvFPoint &aPosition)
{
    BlockTransmit([&] {
        setSegment(aSegment);
        setDataMarker(aDataMarker);
        setMarkerPosition(aPosition);
        // The first plane point is the dropped position. The other two lie where a line through
        // it, square to the top edge, meets the top and bottom edges. This gives a trace across
        // the segment.
        fPlanePoints[0] = aPosition;
        if (const TvSegmentShape *s = shape()) {
            Rv2DLine top, bottom, across;
            top.MakeFromInitialAndFinalPoint(s->TopEdgeStart(), s->TopEdgeEnd());
            bottom.MakeFromInitialAndFinalPoint(s->BottomEdgeStart(), s->BottomEdgeEnd());
            across.MakeFromPointAndDirection(aPosition, top.fDirection.Orthogonal());
            top.IntersectionWithLine(across, fPlanePoints[1]);
            bottom.IntersectionWithLine(across, fPlanePoints[2]);
        } else {
            // Without a shape, all three points coincide. They then give no plane, and
            // calculateAxisPlanePole clears the pole.
            fPlanePoints[1] = fPlanePoints[2] = aPosition;
        }
        calculateAxisPlanePole();
        registerModification();
    });
}

void TvStructure::DropOnSegment(TvCoreInterval *aSegment, const RvFPoint &aPosition)
{
    BlockTransmit([&] {
        // place moves the label marker to aPosition. Restoring the saved marker here keeps the
        // label where it was while the trace moves.
        const RvFPoint marker = MarkerPosition();
        place(DataMarker(), aSegment, aPosition);
        setMarkerPosition(marker);
        registerModification();
    });
}

void TvStructure::Reset()
{
    BlockTransmit([&] {
        // Re-places the plane at the marker position, which discards any edited plane points. This
        // does nothing when the item has no segment.
        if (Segment())
            place(DataMarker(), Segment(), MarkerPosition());
    });
}

RvLine TvStructure::frontLine(const TvSegmentShape &aShape)
{
    // Joins the shape's start and end points in real-world cylinder coordinates. The offset along
    // the core is measured against this line.
    RvLine line;
    return line.MakeFromInitialAndFinalPoint(aShape.ImagePointToCylinderRWVector(aShape.StartPoint()),
                                             aShape.ImagePointToCylinderRWVector(aShape.EndPoint()));
}

bool TvStructure::tryObserverPlane(const TvSegmentShape &aShape, RvPlane &aPlane) const
{
    // A cylinder without a radius or an axis maps every point onto one line: no plane.
    if (!(aShape.Cylinder().fRadius > 0.0) || aShape.getDirection().Equal(vZero))
        return false;
    // Three collinear points, including repeated ones, give a zero pole, and then false is
    // returned.
    aPlane.MakeFromPoints(aShape.ImagePointToCylinderRWVector(fPlanePoints[0]),
                          aShape.ImagePointToCylinderRWVector(fPlanePoints[1]),
                          aShape.ImagePointToCylinderRWVector(fPlanePoints[2]));
    return !aPlane.fPole.Equal(vZero);
}

void TvStructure::calculateAxisPlanePole()
{
    const TvSegmentShape *s = shape();
    // Without a shape or an image, the old pole is kept untouched, unlike the case of points that
    // give no plane.
    if (!s || !Image())
        return;
    BlockTransmit([&] {
        RvPlane plane;
        // Points that give no plane leave no pole rather than a stale one: the angles read "-/-".
        fAxisPlanePole = tryObserverPlane(*s, plane)
            ? ObserverPlanePoleToAxisPlanePole(s->getDirection(), s->getOrientationLineDirection(), plane.fPole)
            : RvVector{};
    });
}

bool TvStructure::tryIntervalOffsetM(double &aOffsetM) const
{
    // -1 marks an offset that could not be found.
    aOffsetM = -1.0;
    const TvSegmentShape *s = shape();
    RvPlane plane;
    if (!s || !tryObserverPlane(*s, plane))
        return false;
    const RvLine front = frontLine(*s);
    RvVector crossing;
    if (front.fDirection.Equal(vZero) || !plane.IntersectionWithLine(front, crossing))
        return false;
    // The offset is the distance from the axis start to where the plane crosses the front line,
    // projected onto the axis direction. For example, a crossing 0.3 m along the axis from its
    // start gives 0.3.
    aOffsetM = crossing.Sub(s->getAxisRWStartVector()).DotProd(s->getDirection());
    return true;
}

double TvStructure::intervalOffsetM() const
{
    double offset = -1.0;
    tryIntervalOffsetM(offset);
    return offset;
}

void TvStructure::setAxisPlanePole(const RvVector &aAxisPlanePole)
{
    BlockTransmit([&] { fAxisPlanePole = aAxisPlanePole; });
}

// Rebuilds the three points from an offset and an axis pole. The plane passes through the
// front-line point at aOffsetM, and the points are where it meets the front line and the core's
// two silhouette edges. An early false leaves the points unchanged. A false at the end means the
// points moved but the recomputed pole differs from aAxisPlanePole.
bool TvStructure::SetOffsetPole(double aOffsetM, const RvVector &aAxisPlanePole)
{
    const TvSegmentShape *s = shape();
    if (!s || !Image() || aAxisPlanePole.Equal(vZero))
        return false;
    const RvLine front = frontLine(*s);
    RvPlane plane;
    plane.fPlanePoint = front.PointAtPosition(aOffsetM);
    plane.setPole(AxisPlanePoleToObserverPlanePole(s->getDirection(), s->getOrientationLineDirection(), aAxisPlanePole));
    RvVector tangent1, tangent2;
    // The tangent points are where lines of sight from the observer graze the cylinder. Lines
    // along the axis through them give the visible outline edges.
    s->Cylinder().TangentsFromViewPosition(Image()->Geometry()->ObserverPositionM(), tangent1, tangent2);
    RvLine edge1, edge2;
    edge1.MakeFromPointAndDirection(tangent1, s->getDirection());
    edge2.MakeFromPointAndDirection(tangent2, s->getDirection());
    std::array<RvVector, 3> corners;
    // A plane that runs along the core meets its lines nowhere: the points stay where they are.
    if (!plane.IntersectionWithLine(front, corners[0]) || !plane.IntersectionWithLine(edge1, corners[1])
        || !plane.IntersectionWithLine(edge2, corners[2]))
        return false;
    BlockTransmit([&] {
        for (size_t i = 0; i < corners.size(); ++i)
            fPlanePoints[i] = Image()->Geometry()->RWVectorMToImagePoint(corners[i]);
        calculateAxisPlanePole();
    });
    // Checks the round trip: the pole recomputed from the new points must give back the requested
    // plane within samePlane's tolerance.
    return samePlane(fAxisPlanePole, aAxisPlanePole);
}

bool TvStructure::GetAlphaBetaQH(double &aAlphaQH, double &aBetaQH) const
{
    // Both angles read zero when there is no segment or no pole.
    aAlphaQH = aBetaQH = 0.0;
    if (!Segment() || fAxisPlanePole.Equal(vZero))
        return false;
    AxisPlanePoleToAlphaBetaQH(fAxisPlanePole, aAlphaQH, aBetaQH);
    return true;
}

bool TvStructure::GetInSituPlanePole(bool aUseStdDepth, RvVector &aPole) const
{
    aPole = RvVector{};
    const TvPathSurvey *survey = Core().Project().ActivePathSurvey();
    const TvSegmentShape *s = shape();
    double offset = 0.0;
    // The in-situ pole needs a survey, a solid and oriented core, a pole, and a plane that crosses
    // the front line.
    if (!survey || !s || !s->SolidCore() || s->CoreOrientation() == TvCoreOrientation::coUnoriented
        || fAxisPlanePole.Equal(vZero) || !tryIntervalOffsetM(offset))
        return false;
    RvVector direction;
    if (!survey->TryRefDirectionAtDepth(depthOf(*this, aUseStdDepth), direction))
        return false;
    // Combines the core orientation, the axis pole and the path direction at the item's depth.
    aPole = AxisPlanePoleToInSituPlanePole(s->CoreOrientation(), fAxisPlanePole, direction);
    return true;
}

bool TvStructure::GetInSituPosition(bool aUseStdDepth, RvVector &aPosition) const
{
    return vInSituPosition(*this, aUseStdDepth, aPosition);
}

bool TvStructure::ownAutomaticValue(const TvTemplateColumn &aColumn, QString &aValue) const
{
    using C = TvTemplateColumn;
    const C::TvAutomaticType type = aColumn.AutomaticType();
    double offset = 0.0;
    // A structure's depth columns count as known only when its plane crosses the front line, which
    // is what gives it an offset along the core.
    if (depthValue(*this, tryIntervalOffsetM(offset), aColumn, aValue) || vInSituPositionValue(*this, aColumn, aValue))
        return true;
    if (isAlphaOrBeta(type)) {
        double alpha[3], beta[3];
        const bool known = GetAlphaBetaQH(alpha[0], beta[0]);
        // The stick conventions are converted even when the pole is unknown. vNumberOrNoValue then
        // hides them.
        AlphaBetaQHtoTStick(alpha[0], beta[0], alpha[1], beta[1]);
        AlphaBetaQHtoBStick(alpha[0], beta[0], alpha[2], beta[2]);
        // The kinds alternate alpha, beta for QH, top stick, bottom stick.
        const int convention = (type - C::atAlphaQH) / 2;
        const bool isBeta = (type - C::atAlphaQH) % 2 == 1;
        // Unoriented core has an axis but no reference line round it: alpha holds, beta does not.
        const bool betaKnown = known && shape()->CoreOrientation() != TvCoreOrientation::coUnoriented;
        aValue = isBeta ? vNumberOrNoValue(aColumn, betaKnown, beta[convention])
                        : vNumberOrNoValue(aColumn, known, alpha[convention]);
        return true;
    }
    // Relies on the order standard dip, standard dip direction, stacked dip, stacked dip
    // direction. Both poles must be found for any of the four to be shown.
    if (type >= C::atStdDip && type <= C::atStackedDipDirection) {
        RvVector std, stacked;
        const bool known = GetInSituPlanePole(true, std) && GetInSituPlanePole(false, stacked);
        double dip = 0.0, azimuth = 0.0;
        InSituPlanePoleToDipAzimuth(type <= C::atStdDipDirection ? std : stacked, dip, azimuth);
        const bool isDip = type == C::atStdDip || type == C::atStackedDip;
        aValue = vNumberOrNoValue(aColumn, known, isDip ? dip : azimuth);
        return true;
    }
    return false;
}

bool TvStructure::ValidAtColumn(const TvTemplateColumn &aColumn) const
{
    // Every column other than alpha and beta is always valid.
    if (!isAlphaOrBeta(aColumn.AutomaticType()))
        return true;
    const TvSegmentShape *s = shape();
    return s && s->SolidCore();
}

void TvStructure::doReceive(TvRadio *aSender)
{
    TvSegmentItem::doReceive(aSender);
    const TvSegmentShape *s = shape();
    // Only transmissions from the item's own segment re-derive the plane. The parent still handles
    // every transmission first.
    if (!s || aSender != Segment())
        return;
    double offset = 0.0;
    // When the shape holds angles, the points are moved to keep the same pole at the old offset.
    // Otherwise the pole is recomputed from the points as they lie on the changed shape.
    if (s->ShouldHoldAngles() && tryIntervalOffsetM(offset))
        SetOffsetPole(offset, fAxisPlanePole);
    else
        calculateAxisPlanePole();
}

void TvStructure::doLoadFromStream(TvStream &aStream, quint32 aVersion)
{
    // The parent's data comes first, read with its own stored version, and then this item's fields
    // in the order doSaveToStream writes them.
    TvSegmentItem::doLoadFromStream(aStream, readParentVersion(aStream, aVersion, TvSegmentItem::CURRENT_VERSION));
    for (RvFPoint &point : fPlanePoints)
        point = ReadFPoint(aStream);
    fDepth = aStream.ReadDouble();
    fAxisPlanePole = ReadVector(aStream);
    // Older records kept no label marker of their own: it goes to the middle of the trace. Reading
    // a record is no change by the user running the program, so nothing is stamped.
    if (aVersion <= 2 && !SegmentIDGUID().isNull())
        loadMarkerPosition(fPlanePoints[0].Add(fPlanePoints[1]).Add(fPlanePoints[2]).Scale(0.3333333333333333));
}

void TvStructure::doSaveToStream(TvStream &aStream) const
{
    // The parent version is written ahead of the parent data, which is what readParentVersion
    // reads back on loading.
    writeVersionToStream(aStream, TvSegmentItem::CURRENT_VERSION);
    TvSegmentItem::doSaveToStream(aStream);
    for (const RvFPoint &point : fPlanePoints)
        WriteFPoint(aStream, point);
    aStream.WriteDouble(fDepth);
    WriteVector(aStream, fAxisPlanePole);
}

// --- TvPointItem -------------------------------------------------------------------------------

TvPointItem::TvPointItem(TvCoreServices &aCore, TvMadeFor aMadeFor) : TvSegmentItem(aCore, aMadeFor)
{
    vInstallAutomaticValues(*this, [this](const TvTemplateColumn &aColumn, QString &aValue) {
        return ownAutomaticValue(aColumn, aValue);
    });
}

TvPointItem::~TvPointItem()
{
    StopListeningToAll();
    vLeaveRegistry(this, &TvImage::PointItemManager);
}

QUuid TvPointItem::GetClassGUID() const
{
    static const QUuid guid(QStringLiteral("{D1C5A612-A498-4F77-AC6E-6792ED2A6A01}"));
    return guid;
}

void TvPointItem::doBeforeSetImage() { vLeaveRegistry(this, &TvImage::PointItemManager); }
void TvPointItem::doAfterSetImage() { vJoinRegistry(this, &TvImage::PointItemManager); }

void TvPointItem::setPosition(const RvFPoint &aPosition)
{
    BlockTransmit([&] {
        // The new position is snapped onto the segment's line straight away.
        fPosition = aPosition;
        calculatePosition();
        registerModification();
    });
}

void TvPointItem::place(TvDataMarker *aDataMarker, TvCoreInterval *aSegment, const RvFPoint &aPosition)
{
    BlockTransmit([&] {
        fPosition = aPosition;
        setMarkerPosition(aPosition);
        setDataMarker(aDataMarker);
        setSegment(aSegment);
        calculatePosition();
        registerModification();
    });
}

void TvPointItem::calculatePosition()
{
    // Without a segment shape, the position and the remembered line are left as they are.
    const TvSegmentShape *s = vSegmentShape(Segment());
    if (!s)
        return;
    // Remembers the line snapped to, so doReceive can tell whether the segment has since moved it.
    fSnappedLine = {s->StartPoint(), s->EndPoint()};
    BlockTransmit([&] {
        Rv2DLine line;
        line.MakeFromInitialAndFinalPoint(s->StartPoint(), s->EndPoint());
        const double along = line.ProjectedDistanceFromInitial(fPosition);
        // Clamps to the segment. For example, on a line from (0,0) to (10,0), the point (12,3)
        // lies 12 along, past the end at 10, so it becomes (10,0). The point (4,3) projects to
        // (4,0).
        if (along < 0.0)
            fPosition = s->StartPoint();
        else if (along > line.ProjectedDistanceFromInitial(s->EndPoint()))
            fPosition = s->EndPoint();
        else
            fPosition = line.OrthogonalProjectionOf(fPosition);
    });
}

double TvPointItem::intervalOffsetM() const
{
    const TvSegmentShape *s = vSegmentShape(Segment());
    // With no segment shape, the offset is 0.
    if (!s)
        return 0.0;
    return s->AxisOffsetOf(fPosition);
}

bool TvPointItem::GetInSituPosition(bool aUseStdDepth, RvVector &aPosition) const
{
    return vInSituPosition(*this, aUseStdDepth, aPosition);
}

bool TvPointItem::ownAutomaticValue(const TvTemplateColumn &aColumn, QString &aValue) const
{
    // A point item's depth is known whenever it has a segment.
    return depthValue(*this, Segment() != nullptr, aColumn, aValue) || vInSituPositionValue(*this, aColumn, aValue);
}

void TvPointItem::doReceive(TvRadio *aSender)
{
    TvSegmentItem::doReceive(aSender);
    // The point follows its segment's line when the line moves. A transmission that moved nothing
    // (a new item number, a selection, every full calculation) leaves it where it is: projecting it
    // again onto the line it lies on would move it by a rounding step each time.
    if (aSender && aSender == Segment()) {
        const TvSegmentShape *s = vSegmentShape(Segment());
        // Compares the coordinates bit for bit, with no tolerance, so any movement of the line
        // counts as a change.
        const auto same = [](const RvFPoint &aA, const RvFPoint &aB) {
            return std::memcmp(&aA.X, &aB.X, sizeof aA.X) == 0 && std::memcmp(&aA.Y, &aB.Y, sizeof aA.Y) == 0;
        };
        if (!s || !same(s->StartPoint(), fSnappedLine.first) || !same(s->EndPoint(), fSnappedLine.second))
            calculatePosition();
    }
}

void TvPointItem::doLoadFromStream(TvStream &aStream, quint32 aVersion)
{
    TvSegmentItem::doLoadFromStream(aStream, readParentVersion(aStream, aVersion, TvSegmentItem::CURRENT_VERSION));
    fPosition = ReadFPoint(aStream);
    // The loaded position is snapped at once, so a stored point off the current line is moved onto
    // it.
    calculatePosition();
}

void TvPointItem::doSaveToStream(TvStream &aStream) const
{
    // Mirrors doLoadFromStream: the version, then the parent's data, then the position.
    writeVersionToStream(aStream, TvSegmentItem::CURRENT_VERSION);
    TvSegmentItem::doSaveToStream(aStream);
    WriteFPoint(aStream, fPosition);
}
