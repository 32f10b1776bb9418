#pragma once

#include "maths/vekGeometry.h"
#include "images/vekImage.h"

#include <vector>

// The scale and camera model of an image. Real-world vectors are in metres: X and Y the image axes
// divided by the pixels per metre, the frame plane at Z = 0 and the camera (observer) on its
// negative side. Without a scale (no frame dimensions, or frame dimensions of zero size) the
// geometry is not available: the mappings give zero vectors and points instead of dividing by zero,
// so lengths come out 0 and the elements show their computed values as "-/-".
class TvImage::TvGeometry : public TvPersistent
{
public:
    // The observer position used unless it is calculated, and whenever it cannot be.
    static constexpr RvVector cFixedObserverPositionM{1.0, 1.0, -2.0};

    // Listens to the image and its E-frame: when either transmits, the observer is placed again.
    explicit TvGeometry(TvImage *aImage);
    ~TvGeometry() override;

    double XPixPerMetre() const { return fXPixPerMetre; }
    double YPixPerMetre() const { return fYPixPerMetre; }
    bool PixPerMetreSet() const { return fPixPerMetreSet; }
    double CoreOffsetM() const { return fCoreOffsetM; }
    bool CoreOffsetSet() const { return fCoreOffsetSet; }
    double CoreDiamM() const { return fCoreDiamM; }
    bool CoreDiamSet() const { return fCoreDiamSet; }
    TvCalibrationMode CalibrationMode() const { return fCalibrationMode; }
    const RvVector &ObserverPositionM() const { return fObserverPositionM; }
    // Both scales are positive: image points can be turned into metres.
    bool IsAvailable() const { return fXPixPerMetre > 0.0 && fYPixPerMetre > 0.0; }

    // Both axes to the rectification's scale, marked set, observer placed again; one transmission.
    void setPixPerMetre(double aPixPerMetre);
    // Store the value and mark it set; one transmission each.
    void setCoreOffsetM(double aCoreOffsetM);
    void setCoreDiamM(double aCoreDiamM);
    // Stores the mode and places the observer again; one transmission.
    void setCalibrationMode(TvCalibrationMode aCalibrationMode);

    // Whether a core whose top stands aCoreOffsetM above the frame plane (Z runs down into the tray,
    // so its top lies at Z = -offset) stays wholly beyond the observer. An observer at or inside the
    // core sees no core surface: the sight lines of the item maths would run backward. Without a
    // scale the observer is not placed yet, and only the fixed position can be judged.
    bool ObserverOutsideCore(double aCoreOffsetM) const;

    // (X / x-scale, Y / y-scale, 0). The first step of every item's offset along its segment, in
    // line with the steps after it.
    RvVector ImagePointToRWVectorM(const RvFPoint &aPoint) const
    {
        if (!IsAvailable())
            return vZero;
        return {aPoint.X / fXPixPerMetre, aPoint.Y / fYPixPerMetre, 0.0};
    }
    // Where the line of sight from the observer to aVectorM meets the frame plane, in pixels.
    RvFPoint RWVectorMToImagePoint(const RvVector &aVectorM) const;
    // Where the line of sight through the image point meets the plane of the core axis (Z = core
    // radius - core offset): where the axis of a core piece seen at that point would lie.
    RvVector ImagePointToCylinderAxisPlaneM(const RvFPoint &aPoint) const;

    QUuid GetClassGUID() const override;
    quint32 GetVersion() const override { return 2; }

protected:
    void doReceive(TvRadio *aSender) override;
    void doLoadFromStream(TvStream &aStream, quint32 aVersion) override;
    void doSaveToStream(TvStream &aStream) const override;

private:
    friend class TvImage;

    // The image sets the scale from its frame dimensions without marking it set.
    void setScale(double aXPixPerMetre, double aYPixPerMetre);
    void calculateObserverPosition();
    // The line of sight from the observer through aThroughM, cut with the plane Z = aPlaneZ.
    RvVector sightLineCut(const RvVector &aThroughM, double aPlaneZ) const;

    TvImage *fImage;
    TvEFrame *fEFrame;
    double fXPixPerMetre = 0.0;
    double fYPixPerMetre = 0.0;
    bool fPixPerMetreSet = false;
    double fCoreOffsetM = 0.0;
    bool fCoreOffsetSet = false;
    double fCoreDiamM = 0.0;
    bool fCoreDiamSet = false;
    TvCalibrationMode fCalibrationMode = cmUseFixedObserverPosition;
    RvVector fObserverPositionM;
};

// The channels of a core tray on the rectified image. The top edge runs from the top-left to the
// top-right corner; the depth of a point is its signed distance from the top edge, across it into
// the tray. The dividers between channels lie on the line across the tray through the middle of the
// top edge, in order of depth; channel 0 is the top channel.
class TvImage::TvCoreTrayDividers : public TvPersistent
{
public:
    explicit TvCoreTrayDividers(TvImage *aImage);

    bool Placed() const { return fPlaced; }
    int getChannelCount() const { return getDividerCount() + 1; }
    int getDividerCount() const { return int(fDividerPoints.size()); }
    // Raises EvAssertion for an index outside the dividers.
    const RvFPoint &getDividerPoint(int aIdx) const;
    const RvFPoint &TopLeftCornerPoint() const { return fTopLeftCornerPoint; }
    const RvFPoint &TopRightCornerPoint() const { return fTopRightCornerPoint; }
    const RvFPoint &BottomRightCornerPoint() const { return fBottomRightCornerPoint; }

    // The channel a point lies in: how many dividers lie above it.
    int GetChannel(const RvFPoint &aPoint) const;
    // The order of two points on the tray, -1 when aPointA comes first. Placed dividers order by
    // channel and then X; otherwise points order by rows one core diameter apart and then X. The
    // second rule is not transitive: sort with vStableMergeSort (vekSort.h).
    int ComparePoints(const RvFPoint &aPointA, const RvFPoint &aPointB) const;
    // Whether ComparePoints is a strict total order on aPoints: no two of them tie, and every stable
    // sort of them ends in the one order, whatever order they came in. That holds where the rows (or
    // channels) at hand lie cleanly apart and so do the points along each row. False when it cannot be
    // shown; a position that is not a number shows nothing.
    bool OrdersStrictly(std::vector<RvFPoint> aPoints) const;

    // Lays the tray out from the U-frame and spaces the dividers evenly; one transmission.
    void place();
    // Nothing when the dividers are placed with that many channels already; otherwise makes that
    // many channels and places them. One transmission.
    void setChannelCount(int aChannelCount);
    // Moves a divider along the line across the tray, kept between its neighbours (the top edge
    // above the first, the bottom-right corner below the last); one transmission.
    void setDividerPoint(int aIdx, const RvFPoint &aPoint);
    // Settles the bottom-right corner (not above the top edge), squares the top-right corner to it
    // and spaces the dividers evenly down to its depth; one transmission.
    void setBottomRightCornerPoint(const RvFPoint &aPoint);

    QUuid GetClassGUID() const override;
    quint32 GetVersion() const override { return 2; }

protected:
    void doLoadFromStream(TvStream &aStream, quint32 aVersion) override;
    void doSaveToStream(TvStream &aStream) const override;

private:
    // The unit vector across the top edge into the tray.
    RvFPoint acrossDirection() const;
    // The line across the tray through the middle of the top edge.
    Rv2DLine acrossLine() const;
    double depthOf(const RvFPoint &aPoint) const;
    size_t checkedIndex(int aIdx) const;

    TvImage *fImage;
    bool fPlaced = false;
    std::vector<RvFPoint> fDividerPoints;
    RvFPoint fTopLeftCornerPoint;
    RvFPoint fBottomRightCornerPoint;
    RvFPoint fTopRightCornerPoint;
};
