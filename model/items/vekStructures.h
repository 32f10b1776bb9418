#pragma once

#include "core/vekCoreModel.h"
#include "images/vekImage.h"
#include "items/vekImageElements.h"
#include "core/vekSegmentShape.h"

#include <array>

// Structures and point items: the logged items that lie on a segment of core.
//
// A structure is a planar feature (a fracture, a vein, a bedding plane) marked by three points of its
// trace on a piece of core: point 0 where the user clicked, points 1 and 2 on the piece's outline.
// Through the core cylinder the three points become a plane, whose pole in the core-axis frame gives
// alpha and beta, and with the hole's direction at the structure's depth its dip and dip direction.
// A point item is a single point on a segment's line: a sample, a feature at one depth.

// An automatic column's number in the column's format, or "-/-" when it is not known.
QString vNumberOrNoValue(const TvTemplateColumn &aColumn, bool aKnown, double aValue);

class TvStructure : public TvSegmentItem
{
public:
    static constexpr quint32 CURRENT_VERSION = 3;

    // A structure registers with the core for its whole life and answers its template row's automatic
    // values and validity.
    explicit TvStructure(TvCoreServices &aCore, TvMadeFor aMadeFor = TvMadeFor::NewElement);
    ~TvStructure() override;

    const RvFPoint &getPlanePoint(int aIdx) const { return fPlanePoints.at(size_t(aIdx)); }
    // Stores the point and recalculates the pole; one transmission.
    void setPlanePoint(int aIdx, const RvFPoint &aPoint);
    double Depth() const { return fDepth; }
    // The unit pole in the core-axis frame; zero until it is first calculated, and zero when the three
    // points give no plane.
    const RvVector &AxisPlanePole() const { return fAxisPlanePole; }

    // Places the structure square across the segment through aPosition: point 0 and the marker at
    // aPosition, points 1 and 2 straight across on the segment's two outline edges. One transmission.
    void place(TvDataMarker *aDataMarker, TvCoreInterval *aSegment, const RvFPoint &aPosition);
    // Places the structure on another segment and leaves its label marker where it was.
    void DropOnSegment(TvCoreInterval *aSegment, const RvFPoint &aPosition);
    // Places the structure again, square across its segment at its marker; nothing off a segment.
    void Reset();
    // Moves the points so that the plane has the given core-axis pole and crosses the core at the
    // given offset along the segment. Nothing without a segment. False when the points cannot carry
    // that pole: a plane along the core meets the core's outline nowhere (the points then stay where
    // they were), and a core without thickness gives no plane back.
    bool SetOffsetPole(double aOffsetM, const RvVector &aAxisPlanePole);
    // Takes the pole as given and leaves the points as they are: a structure imported off the core.
    // One transmission.
    void setAxisPlanePole(const RvVector &aAxisPlanePole);
    // The pole from the three points through the segment's cylinder. Nothing (and no transmission)
    // unless the structure lies on a segment and an image.
    void calculateAxisPlanePole();

    // QH alpha and beta in degrees; false and zeros without a segment or without a plane.
    bool GetAlphaBetaQH(double &aAlphaQH, double &aBetaQH) const;
    // The pole in situ at the structure's Std (or Stacked) depth, from the active path survey; false
    // and zero unless the structure lies on oriented solid core inside the surveyed depths.
    bool GetInSituPlanePole(bool aUseStdDepth, RvVector &aPole) const;
    // The reference-grid position of the structure's depth on the active path survey.
    bool GetInSituPosition(bool aUseStdDepth, RvVector &aPosition) const;

    // Where the plane crosses the segment's axis, in metres from the axis start; -1.0 without a
    // segment or when the plane does not cross the core.
    double intervalOffsetM() const override;
    // The same, false when it cannot be calculated.
    bool tryIntervalOffsetM(double &aOffsetM) const;

    // The automatic kinds the element base does not answer; false, and aValue untouched, for the kinds
    // a structure does not answer either. Its template row asks the base first, then this.
    bool ownAutomaticValue(const TvTemplateColumn &aColumn, QString &aValue) const;
    // Alpha and beta columns are valid only on solid core; every other column is valid.
    bool ValidAtColumn(const TvTemplateColumn &aColumn) const;

    QUuid GetClassGUID() const override;
    quint32 GetVersion() const override { return CURRENT_VERSION; }
    const TvRowTable &RowTable() const override { return TvElementRows::Structures(); }

protected:
    void doReceive(TvRadio *aSender) override;
    void doBeforeSetImage() override;
    void doAfterSetImage() override;
    void doLoadFromStream(TvStream &aStream, quint32 aVersion) override;
    void doSaveToStream(TvStream &aStream) const override;

private:
    // The plane of the three points through the segment's cylinder, in the observer frame.
    bool tryObserverPlane(const TvSegmentShape &aShape, RvPlane &aPlane) const;
    // The line along the front of the core from the cylinder point under the segment's start to the
    // one under its end.
    static RvLine frontLine(const TvSegmentShape &aShape);
    const TvSegmentShape *shape() const { return vSegmentShape(Segment()); }

    std::array<RvFPoint, 3> fPlanePoints{};
    double fDepth = 0.0;
    RvVector fAxisPlanePole;
};

class TvPointItem : public TvSegmentItem
{
public:
    static constexpr quint32 CURRENT_VERSION = 2;

    explicit TvPointItem(TvCoreServices &aCore, TvMadeFor aMadeFor = TvMadeFor::NewElement);
    ~TvPointItem() override;

    const RvFPoint &Position() const { return fPosition; }
    // Stores the point and snaps it onto the segment's line; one transmission.
    void setPosition(const RvFPoint &aPosition);
    // Position and marker at aPosition on the segment, snapped onto its line; one transmission.
    void place(TvDataMarker *aDataMarker, TvCoreInterval *aSegment, const RvFPoint &aPosition);
    // Moves the position onto the segment's line between its start and end; nothing off a segment.
    void calculatePosition();

    // The point's distance along the segment's axis from its start; 0.0 without a segment.
    double intervalOffsetM() const override;
    bool GetInSituPosition(bool aUseStdDepth, RvVector &aPosition) const;

    bool ownAutomaticValue(const TvTemplateColumn &aColumn, QString &aValue) const;

    QUuid GetClassGUID() const override;
    quint32 GetVersion() const override { return CURRENT_VERSION; }
    const TvRowTable &RowTable() const override { return TvElementRows::PointItems(); }

protected:
    void doReceive(TvRadio *aSender) override;
    void doBeforeSetImage() override;
    void doAfterSetImage() override;
    void doLoadFromStream(TvStream &aStream, quint32 aVersion) override;
    void doSaveToStream(TvStream &aStream) const override;

private:
    RvFPoint fPosition;
    // The segment's start and end when the point was last put onto its line.
    std::pair<RvFPoint, RvFPoint> fSnappedLine;
};

// The reference-grid position at a core item's Std (or Stacked) depth on the project's active path
// survey; false and zero without a survey, off a segment or outside the surveyed depths.
// Joins (leaves) the registry of the element's kind on the element's image, when it lies on one.
template <typename T>
void vJoinRegistry(T *aElement, TvElementManager<T> &(TvImage::*aRegistry)())
{
    if (TvImage *image = aElement->Image())
        (image->*aRegistry)().regElement(aElement);
}
template <typename T>
void vLeaveRegistry(T *aElement, TvElementManager<T> &(TvImage::*aRegistry)())
{
    if (TvImage *image = aElement->Image())
        (image->*aRegistry)().unregElement(aElement);
}

bool vInSituPosition(const TvSegmentItem &aItem, bool aUseStdDepth, RvVector &aPosition);
// The automatic columns of a position at both depths (X, Y, Z, Std and Stacked): "-/-" for all six
// unless both are known. False for any other kind.
bool vInSituPositionValue(const TvSegmentItem &aItem, const TvTemplateColumn &aColumn, QString &aValue);
