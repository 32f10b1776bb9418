#pragma once

#include "maths/vekAlgebra.h"

struct RvPlane;

// The direction of a vector or a point, zero when its length is zero by the near-equality rule.
inline RvVector vUnit(const RvVector &aVector) { return aVector.UnitVector(); }
inline RvFPoint vUnit(const RvFPoint &aFPoint) { return aFPoint.UnitFPoint(); }

// What a line in space and a line in the image plane share: an initial point and a direction that is
// always stored as a unit vector, or as zero when the line was built from two equal points; then every
// projection falls on the initial point.
template <typename TPoint, typename TLine>
struct RvLineOf
{
    TPoint fInitialPoint;
    TPoint fDirection;

    TLine &MakeFromInitialAndFinalPoint(const TPoint &AInitialPoint, const TPoint &AFinalPoint)
    {
        fInitialPoint = AInitialPoint;
        setDirection(AFinalPoint.Sub(AInitialPoint));
        return static_cast<TLine &>(*this);
    }
    TLine &MakeFromPointAndDirection(const TPoint &APoint, const TPoint &ADirection)
    {
        fInitialPoint = APoint;
        setDirection(ADirection);
        return static_cast<TLine &>(*this);
    }
    void setDirection(const TPoint &aDirection) { fDirection = vUnit(aDirection); }

    TPoint PointAtPosition(double AScalarValue) const { return fInitialPoint.Add(fDirection.Scale(AScalarValue)); }
    TPoint OrthogonalProjectionOf(const TPoint &APoint) const
    {
        return PointAtPosition(APoint.Sub(fInitialPoint).DotProd(fDirection));
    }
    // The vector from the line to the point, perpendicular to the line.
    TPoint PerpendicularOf(const TPoint &APoint) const { return APoint.Sub(OrthogonalProjectionOf(APoint)); }
    // Signed distance along the direction from the initial point to the point's projection.
    double ProjectedDistanceFromInitial(const TPoint &aPoint) const
    {
        return OrthogonalProjectionOf(aPoint).Sub(fInitialPoint).DotProd(fDirection);
    }
};

// An infinite straight line in space.
struct RvLine : RvLineOf<RvVector, RvLine>
{
    // The point turned about the line by the angle, right-handed about the direction.
    RvVector RotationOf(const RvVector &aVector, double aThetaRad) const;
    bool IntersectionWithPlane(const RvPlane &APlane, RvVector &AIntersectionVector) const;
};
// A plane through a point, with its unit normal (the pole).
struct RvPlane
{
    RvVector fPlanePoint;
    RvVector fPole;

    void setPole(const RvVector &aPole) { fPole = aPole.UnitVector(); }
    // The plane through three points: its point is their centroid, and the pole's sense follows from the
    // order of the points (the direction of (R - P) x (Q - P)).
    RvPlane &MakeFromPoints(const RvVector &AP, const RvVector &AQ, const RvVector &AR);
    // False only for a line parallel to the plane and off it; the output is then the line's initial point,
    // as it is for a line lying in the plane.
    bool IntersectionWithLine(const RvLine &ALine, RvVector &AIntersectionVector) const;
    // The part of the point's offset from the plane that runs along the pole.
    RvVector PerpendicularOfPoint(const RvVector &AVector) const;
    RvVector OrthogonalProjectionOfPoint(const RvVector &AVector) const;
};

// The part of a vector perpendicular to a unit direction.
inline RvVector vAcross(const RvVector &aVector, const RvVector &aUnitDirection)
{
    return aVector.Sub(aUnitDirection.Scale(aVector.DotProd(aUnitDirection)));
}

// An infinite circular cylinder around an axis line.
struct RvCylinder
{
    RvLine fAxis;
    double fRadius = 0.0;

    const RvLine &getAxis() const { return fAxis; }
    // The two points where the line meets the surface, A the first along the line's direction. False when
    // the line misses (the points are still computed) or runs parallel to the axis (both vZero).
    bool IntersectionWithLine(const RvLine &ALine, RvVector &AIntersectionVectorA,
                              RvVector &AIntersectionVectorB) const;

    // What the intersection with a line reads of the line's initial point alone: lines of sight from
    // one camera share it, and it is worked out once for them all.
    struct RvLinesFrom
    {
        RvVector fAcross; // the initial point's offset from the axis, perpendicular to it
        double fPower = 0.0; // its squared distance from the axis less the squared radius
    };
    RvLinesFrom LinesFrom(const RvVector &aInitialPoint) const;
    // IntersectionWithLine for a line whose initial point aFrom was worked out for; the same results.
    bool IntersectionWithLine(const RvLine &ALine, const RvLinesFrom &aFrom, RvVector &AIntersectionVectorA,
                              RvVector &AIntersectionVectorB) const;
    // Point A of that alone, by the same arithmetic: the one a camera looking along the line sees.
    // Every item on a segment asks it in every calculation, so it is written out here, where the
    // caller's arithmetic and this can run side by side.
    RvVector NearerIntersectionWithLine(const RvLine &ALine, const RvLinesFrom &aFrom) const;
    // The two points of the cross-section through the view position where the lines of sight touch the
    // surface: the visible edges of a core piece seen from the camera. False when the view position lies
    // inside the cylinder or on its axis; the outputs are written in every case.
    bool TangentsFromViewPosition(const RvVector &AViewPosition, RvVector &ATangentVectorA,
                                  RvVector &ATangentVectorB) const;
};

// Where a line of direction aDirection meets the surface of a cylinder whose axis runs along
// aAxisDirection, as positions along the line: (-fAB -/+ fRoot) / fAA. fAA is the squared length of
// the direction across the axis (near zero: the line runs along the axis); the discriminant is below
// zero where the line misses.
struct RvCylinderCrossing
{
    double fAA, fAB, fDiscriminant, fRoot;
};

inline RvCylinderCrossing vCylinderCrossing(const RvVector &aDirection, const RvVector &aAxisDirection,
                                            const RvCylinder::RvLinesFrom &aFrom)
{
    const RvVector a = vAcross(aDirection, aAxisDirection);
    const double aa = a.DotProd(a);
    const double ab = a.DotProd(aFrom.fAcross);
    const double discriminant = ab * ab - aFrom.fPower * aa;
    return {aa, ab, discriminant, std::sqrt(std::fabs(discriminant))};
}

inline RvVector RvCylinder::NearerIntersectionWithLine(const RvLine &ALine, const RvLinesFrom &aFrom) const
{
    const RvCylinderCrossing crossing = vCylinderCrossing(ALine.fDirection, fAxis.fDirection, aFrom);
    return vIsZero(crossing.fAA) ? vZero : ALine.PointAtPosition((-crossing.fAB - crossing.fRoot) / crossing.fAA);
}

// A straight line in the image plane, the twin of RvLine.
struct Rv2DLine : RvLineOf<RvFPoint, Rv2DLine>
{
    // Parallel lines give the own initial point and true only when they coincide.
    bool IntersectionWithLine(const Rv2DLine &aLine, RvFPoint &aIntersectionPoint) const;
};
