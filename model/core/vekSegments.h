#pragma once

#include "maths/vekAngleConversions.h"
#include "items/vekElementLog.h"
#include "maths/vekGeometry.h"
#include "core/vekSegmentShape.h"

#include <functional>

class TvSegmentLog;

// One piece of recovered core drawn on a rectified tray image: a line from a start point to an end
// point along the core, with a mid point that places the core's axis across it. From its image's
// geometry it builds the 3D cylinder of the piece, which turns an image point on the piece into a
// position along the core axis, and so into a depth. The break it carries is the one at its start.
class TvSegment : public TvCoreInterval, public TvSegmentShape
{
public:
    static constexpr quint32 CURRENT_VERSION = 4;

    explicit TvSegment(TvCoreServices &aCore, TvSegmentLog *aSegmentLog = nullptr,
                       TvMadeFor aMadeFor = TvMadeFor::NewElement);
    ~TvSegment() override;
    const TvSegment *AsSegment() const override { return this; }

    TvSegmentLog *SegmentLog() const { return fSegmentLog; }
    const RvFPoint &StartPoint() const { return fStartPoint; }
    const RvFPoint &MidPoint() const { return fMidPoint; }
    const RvFPoint &EndPoint() const { return fEndPoint; }
    const RvCylinder &Cylinder() const { return fCylinder; }
    const RvFPoint &TopEdgeStart() const { return fTopEdgeStart; }
    const RvFPoint &TopEdgeEnd() const { return fTopEdgeEnd; }
    const RvFPoint &BottomEdgeStart() const { return fBottomEdgeStart; }
    const RvFPoint &BottomEdgeEnd() const { return fBottomEdgeEnd; }
    TvCoreOrientation CoreOrientation() const { return fCoreOrientation; }
    TvSolidity Solidity() const { return fSolidity; }
    bool SolidCore() const override { return fSolidity == segSolid; }
    TvCoreBreak CoreBreak() const { return fCoreBreak; }
    bool RQDMContributor() const { return fRQDMContributor; }
    bool RQDM_MechContributor() const { return fRQDM_MechContributor; }
    // Set by the core's RQD step only.
    void setRQDContributors(bool aNatural, bool aMechanical)
    {
        fRQDMContributor = aNatural;
        fRQDM_MechContributor = aMechanical;
    }

    // Puts a new segment on an image as a single point and into the core order; one transmission.
    void place(TvDataMarker *aDataMarker, TvImage *aImage, const RvFPoint &aPoint);
    // Moving an end re-centres the mid point; the mid point only moves sideways. One transmission
    // each; the structures on the segment keep their angles meanwhile.
    void setStartPoint(const RvFPoint &aPoint);
    void setEndPoint(const RvFPoint &aPoint);
    void setMidPoint(const RvFPoint &aPoint);
    // One transmission each; no row is written (the project's next save stores them).
    void setCoreOrientation(TvCoreOrientation aValue);
    void setSolidity(TvSolidity aValue);
    void setCoreBreak(TvCoreBreak aValue);
    // Segments run left to right: a segment drawn the other way has its ends exchanged and its row
    // written.
    void FixDirection();

    // The length of the piece along its axis in metres; 0 while it lies on no image.
    double getLengthM() const { return fLengthM; }
    RvVector getDirection() const { return fCylinder.fAxis.fDirection; }
    RvVector getOrientationLineDirection() const;
    RvVector getAxisRWStartVector() const;
    RvVector getAxisRWEndVector() const;

    // Where the line of sight through an image point meets the core cylinder (the nearer point).
    RvVector ImagePointToCylinderRWVector(const RvFPoint &aPoint) const;
    double AxisOffsetOf(const RvFPoint &aPoint) const override;
    double ImagePointToStdDepth(const RvFPoint &aPoint) const;
    double ImagePointToStackedDepth(const RvFPoint &aPoint) const;

    // (start X, mid Y): the point by which the core orders the segment on its image.
    RvFPoint ImagePosition() const override { return {fStartPoint.X, fMidPoint.Y}; }

    bool ShouldHoldAngles() const { return fHoldStructureAnglesCount > 0; }
    // Runs aProc as one change during which the structures on the segment keep their angles.
    template <typename F>
    void holdAnglesPerform(F &&aProc)
    {
        ++fHoldStructureAnglesCount;
        struct Lower
        {
            int &fCount;
            ~Lower() { --fCount; }
        } lower{fHoldStructureAnglesCount};
        std::forward<F>(aProc)();
    }

    // Rebuilds the cylinder, the length and the outline edges from the points and the image's
    // geometry. A segment on no image has no cylinder and length 0.
    void calculateCylinder();

    QUuid GetClassGUID() const override;
    quint32 GetVersion() const override { return CURRENT_VERSION; }
    const TvRowTable &RowTable() const override { return TvElementRows::Segments(); }

protected:
    void doReceive(TvRadio *aSender) override;
    void doBeforeSetImage() override;
    void doAfterSetImage() override;
    std::optional<int> rowOrder() const override;
    void doLoadFromStream(TvStream &aStream, quint32 aVersion) override;
    void doSaveToStream(TvStream &aStream) const override;

private:
    friend class TvSegmentLog; // a cut lays both pieces out directly

    bool ownValue(const TvTemplateColumn &aColumn, QString &aValue) const;
    void calculateEdges();
    RvVector axisPointUnder(const RvFPoint &aPoint) const;
    // What every line of sight through the segment's image reads of the camera and of the segment:
    // the image's geometry (none while the segment lies on no image), the intersection's part that
    // depends on the camera alone, and the axis start point.
    struct RvSight
    {
        const TvImage::TvGeometry *fGeometry = nullptr;
        RvCylinder::RvLinesFrom fFromCamera;
        RvVector fAxisStart;
    };
    RvSight sightNow() const;
    RvVector cylinderPointThrough(const TvImage::TvGeometry &aGeometry, const RvCylinder::RvLinesFrom &aFromCamera,
                                  const RvFPoint &aPoint) const;

    TvSegmentLog *fSegmentLog;
    // The axis start point and the sight kept within the TvSegmentAxisStartScope numbered
    // fAxisStartScope and fSightScope (0: none).
    mutable RvVector fAxisStart;
    mutable quint64 fAxisStartScope = 0;
    mutable RvSight fSight;
    mutable quint64 fSightScope = 0;
    RvFPoint fStartPoint;
    RvFPoint fMidPoint;
    RvFPoint fEndPoint;
    RvCylinder fCylinder;
    double fLengthM = 0.0;
    RvFPoint fTopEdgeStart;
    RvFPoint fTopEdgeEnd;
    RvFPoint fBottomEdgeStart;
    RvFPoint fBottomEdgeEnd;
    TvCoreOrientation fCoreOrientation = TvCoreOrientation::coBottomside;
    TvSolidity fSolidity = segSolid;
    TvCoreBreak fCoreBreak = cbMechanical;
    bool fRQDMContributor = false;
    bool fRQDM_MechContributor = false;
    int fHoldStructureAnglesCount = 0;
};

// What the segment log asks of the logs of the items that lie on segments (structures, point items,
// continuous-interval end points, discrete intervals). The project installs it.
class TvSegmentItemLogs
{
public:
    virtual ~TvSegmentItemLogs() = default;
    // Removes, and frees, every item that lies on the segment (a discrete interval with either end).
    virtual void RemoveItemsFromSegment(TvSegment &aSegment) = 0;
    // Writes the row that holds the item: its own, or for an end of a discrete interval the
    // interval's.
    virtual void WriteItemRow(TvSegmentItem &aItem) = 0;
    // Places a continuous-interval end point of the marker on the segment.
    virtual void PlaceEndPoint(TvDataMarker *aDataMarker, TvSegment *aSegment, const RvFPoint &aPosition) = 0;

protected:
    TvSegmentItemLogs() = default;
};

// The project's segments: placing, removing, cutting, joining, setting properties of the selected
// segments, snapping items to the closest segment and mapping depths back to image positions.
class TvSegmentLog : public TvElementLog<TvSegment>
{
public:
    using TvElementLog::TvElementLog;

    void setItemLogs(TvSegmentItemLogs *aItemLogs) { fItemLogs = aItemLogs; }

    TvSegment *PlaceSegment(TvDataMarker *aDataMarker, TvImage *aImage, const RvFPoint &aPosition);
    int RemoveSegment(TvSegment *aSegment);
    void RemoveSegments(const std::vector<TvSegment *> &aSegments);
    void RemoveItemsFromImage(TvImage *aImage);

    // Cuts the segment at the point of its line nearest aPosition; the items below the cut go with
    // the new lower piece. Nothing happens (null) unless the cut lies strictly inside the segment.
    TvSegment *CutSegment(TvSegment *aSegment, const RvFPoint &aPosition);
    // Joins the selected segments of the active image that follow one another in one channel.
    void SegmentsJoin();
    // Set the selected segments of the active image and write their rows at once; the figures
    // that depend on them wait for the next calculation.
    void SegmentsSetCoreBreak(TvCoreBreak aCoreBreak);
    void SegmentsSetSolidity(TvSolidity aSolidity);
    // aApplyToAll: unoriented segments take the orientation too.
    void SegmentsSetCoreOrientation(TvCoreOrientation aCoreOrientation, bool aApplyToAll);

    bool FindSegmentByGUID(const QUuid &aGUID, TvSegment *&aSegment) const { return FindByGUID(aGUID, aSegment); }
    bool CanSnapToSegment(const TvSegmentItem &aSegmentItem) const;
    // The segment in the item's channel whose span lies nearest the item's marker, found when nearer
    // than one core diameter; aSegment is the nearest even when not found.
    bool FindClosestSegment(const TvSegmentItem &aSegmentItem, TvSegment *&aSegment) const;
    void FixSegmentLineDirections();
    void SortSegmentsByCoreIdx();

    // The segment and image point at a depth; callers sort the log by core index first. A depth in the
    // gap after a segment's end gives that segment's image and no segment.
    bool TryMapStdDepthToSegmentOrImage(double aStdDepth, TvSegment *&aSegment, TvImage *&aImage,
                                        RvFPoint &aPlacePoint) const;
    bool TryMapStackedDepthToSegmentOrImage(double aStackedDepth, TvSegment *&aSegment, TvImage *&aImage,
                                            RvFPoint &aPlacePoint) const;
    // Places continuous-interval end points of the marker every aSpacing metres from aStartDepth to
    // aEndDepth, on the segments those depths fall on.
    void PlaceDataMarkerByBHDepth(TvDataMarker *aDataMarker, bool aUseStdDepth, double aStartDepth, double aEndDepth,
                                  double aSpacing);
    // The same over elevations, each turned into a depth along the hole by aDepthFromElevation (the
    // active path survey); elevations it cannot convert are skipped.
    using TvDepthFromElevation = std::function<bool(double aElevation, double &aDepth)>;
    void PlaceDataMarkerByTVDDepth(TvDataMarker *aDataMarker, bool aUseStdDepth, double aStartDepth, double aEndDepth,
                                   double aSpacing, const TvDepthFromElevation &aDepthFromElevation);

    void AddSegments(const TvSegmentLog &aMergeLog, const TvWorkStep &aStep = {});

    // Segments that were loaded onto an image the project no longer has: they have no length. The
    // project reports them after loading.
    std::vector<TvSegment *> SegmentsWithoutImage() const;

    QUuid GetClassGUID() const override;
    quint32 GetVersion() const override { return 1; }

protected:
    std::unique_ptr<TvSegment> newElement(TvMadeFor aMadeFor) override
    {
        return std::make_unique<TvSegment>(Core(), this, aMadeFor);
    }
    const TvRowTable &rowTable() const override { return TvElementRows::Segments(); }

private:
    std::vector<TvSegment *> selectedOnActiveImage() const;
    std::vector<TvSegmentItem *> itemsOn(const TvSegment *aSegment) const;
    void moveItem(TvSegmentItem *aItem, TvSegment *aSegment);
    // Writes the segments' rows in one savepoint.
    void writeRows(const std::vector<TvSegment *> &aSegments);
    bool tryMapDepth(double aDepth, bool aStacked, TvSegment *&aSegment, TvImage *&aImage, RvFPoint &aPlacePoint) const;
    template <typename Place>
    void forEachDepth(double aStartDepth, double aEndDepth, double aSpacing, Place &&aPlace);

    TvSegmentItemLogs *fItemLogs = nullptr;
};
