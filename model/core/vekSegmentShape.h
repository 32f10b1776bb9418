#pragma once

#include "maths/vekAngleConversions.h"
#include "maths/vekGeometry.h"

class TvCoreInterval;

// What the items lying on a segment read of it: its line and outline on the image, its core cylinder
// in metres, and the state of the core piece. Structures turn their three trace points into a plane
// through it; point items snap onto its line and measure their offset along its axis. TvSegment is the
// one shape of the program; the items hold their segment as the core interval it is and reach its
// shape through vSegmentShape.
class TvSegmentShape
{
public:
    virtual ~TvSegmentShape() = default;

    virtual const RvFPoint &StartPoint() const = 0;
    virtual const RvFPoint &EndPoint() const = 0;
    virtual const RvFPoint &TopEdgeStart() const = 0;
    virtual const RvFPoint &TopEdgeEnd() const = 0;
    virtual const RvFPoint &BottomEdgeStart() const = 0;
    virtual const RvFPoint &BottomEdgeEnd() const = 0;
    virtual const RvCylinder &Cylinder() const = 0;
    virtual TvCoreOrientation CoreOrientation() const = 0;
    // Solid core, as opposed to matrix or rubble: only solid pieces carry measurable planes.
    virtual bool SolidCore() const = 0;
    // True while the segment changes in a way that the structures on it must follow with their points
    // rather than with their angles.
    virtual bool ShouldHoldAngles() const = 0;

    // The unit direction of the core axis, down the hole.
    virtual RvVector getDirection() const = 0;
    // The unit direction from the axis toward the cylinder point under the start point.
    virtual RvVector getOrientationLineDirection() const = 0;
    // The axis point under the start point.
    virtual RvVector getAxisRWStartVector() const = 0;
    // Where the line of sight through an image point meets the core cylinder, the nearer point.
    virtual RvVector ImagePointToCylinderRWVector(const RvFPoint &aPoint) const = 0;
    // How far along the axis from its start point the cylinder point under an image point lies: the
    // offset of a point item there.
    virtual double AxisOffsetOf(const RvFPoint &aPoint) const
    {
        return ImagePointToCylinderRWVector(aPoint).Sub(getAxisRWStartVector()).DotProd(getDirection());
    }

protected:
    TvSegmentShape() = default;
    TvSegmentShape(const TvSegmentShape &) = default;
    TvSegmentShape &operator=(const TvSegmentShape &) = default;
};

// While one lives, segments keep their axis start point, and what the lines of sight from their
// image's camera share, once worked out: for a pass that reads every item's offset and changes no
// segment, image or geometry meanwhile (the core's item sorts). Outside such a pass every question
// is worked out afresh. Every scope has a new number, so that a point kept
// in an earlier one is never taken for the present one.
class TvSegmentAxisStartScope
{
public:
    TvSegmentAxisStartScope();
    ~TvSegmentAxisStartScope();
    TvSegmentAxisStartScope(const TvSegmentAxisStartScope &) = delete;
    TvSegmentAxisStartScope &operator=(const TvSegmentAxisStartScope &) = delete;

    // The number of the scope open now; 0 when none is.
    static quint64 Current();

private:
    quint64 fOuter;
};

// The shape of the core interval a segment item lies on; null when it lies on none or the interval
// is no segment.
const TvSegmentShape *vSegmentShape(const TvCoreInterval *aSegment);
