#pragma once

#include "vekAlgebra.h"

struct RvPlane;

// An infinite straight line in space. The direction is always stored as a unit vector, or as the zero
// vector when the line was built from two equal points; then every projection falls on the initial point.
struct RvLine
{
    RvVector fInitialPoint;
    RvVector fDirection;

    RvLine &MakeFromInitialAndFinalPoint(const RvVector &AInitialPoint, const RvVector &AFinalPoint);
    RvLine &MakeFromPointAndDirection(const RvVector &APoint, const RvVector &ADirection);
    void setDirection(const RvVector &aDirection) { fDirection = aDirection.UnitVector(); }

    RvVector PointAtPosition(double AScalarValue) const;
    RvVector OrthogonalProjectionOf(const RvVector &AVector) const;
    // The vector from the line to the point, perpendicular to the line.
    RvVector PerpendicularOf(const RvVector &AVector) const;
    // Signed distance along the direction from the initial point to the point's projection.
    double ProjectedDistanceFromInitial(const RvVector &aPoint) const;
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
    // The two points of the cross-section through the view position where the lines of sight touch the
    // surface: the visible edges of a core piece seen from the camera. False when the view position lies
    // inside the cylinder or on its axis; the outputs are written in every case.
    bool TangentsFromViewPosition(const RvVector &AViewPosition, RvVector &ATangentVectorA,
                                  RvVector &ATangentVectorB) const;
};

// A straight line in the image plane, the twin of RvLine.
struct Rv2DLine
{
    RvFPoint fInitialPoint;
    RvFPoint fDirection;

    Rv2DLine &MakeFromInitialAndFinalPoint(const RvFPoint &AInitialPoint, const RvFPoint &AFinalPoint);
    Rv2DLine &MakeFromPointAndDirection(const RvFPoint &APoint, const RvFPoint &ADirection);
    void setDirection(const RvFPoint &aDirection) { fDirection = aDirection.UnitFPoint(); }

    RvFPoint PointAtPosition(double AScalarValue) const;
    RvFPoint OrthogonalProjectionOf(const RvFPoint &AFPoint) const;
    RvFPoint PerpendicularOf(const RvFPoint &AFPoint) const;
    double ProjectedDistanceFromInitial(const RvFPoint &aPoint) const;
    // Parallel lines give the own initial point and true only when they coincide.
    bool IntersectionWithLine(const Rv2DLine &aLine, RvFPoint &aIntersectionPoint) const;
};
