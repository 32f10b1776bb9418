/*
 * Line, plane and cylinder geometry in space, and the crossing of two lines in the image plane. A
 * line asks the plane for their intersection, so both orders share one rule. A cylinder splits a
 * line's crossing into two parts: the part that depends only on the initial point, LinesFrom, and
 * the part that depends on the direction, vCylinderCrossing, so lines of sight from one point can
 * reuse the first. Parallel and degenerate cases are decided by vIsZero, and the outputs are
 * written in them too.
 */
#include "maths/vekGeometry.h"

#include <cmath>

// --- RvLine -----------------------------------------------------------------------------------------

RvVector RvLine::RotationOf(const RvVector &aVector, double aThetaRad) const
{
    const RvVector foot = OrthogonalProjectionOf(aVector);
    const RvVector offset = aVector.Sub(foot);
    const double radius = offset.Norm();
    const RvVector u = offset.UnitVector(); // zero for a point on the line, which then stays put
    // u and w span the plane through foot at right angles to the line, with w a quarter turn from
    // u, so the result is foot + r(u cos θ + w sin θ). About the z axis, (1, 0, 0) turned by π/2
    // gives u (1, 0, 0) and w = z × x = (0, 1, 0), so the result is (0, 1, 0).
    const RvVector w = fDirection.CrossProd(u);
    return foot.Add(u.Scale(radius * std::cos(aThetaRad))).Add(w.Scale(radius * std::sin(aThetaRad)));
}

bool RvLine::IntersectionWithPlane(const RvPlane &APlane, RvVector &AIntersectionVector) const
{
    return APlane.IntersectionWithLine(*this, AIntersectionVector);
}

// --- RvPlane ----------------------------------------------------------------------------------------

RvPlane &RvPlane::MakeFromPoints(const RvVector &AP, const RvVector &AQ, const RvVector &AR)
{
    fPlanePoint = AP.Add(AQ).Add(AR).Scale(1.0 / 3.0);
    // The three cross products are equal for exact arithmetic; summing them evens out rounding.
    const RvVector atQ = AP.Sub(AQ).CrossProd(AR.Sub(AQ));
    const RvVector atR = AQ.Sub(AR).CrossProd(AP.Sub(AR));
    const RvVector atP = AR.Sub(AP).CrossProd(AQ.Sub(AP));
    setPole(atQ.Add(atR).Add(atP));
    return *this;
}

bool RvPlane::IntersectionWithLine(const RvLine &ALine, RvVector &AIntersectionVector) const
{
    const double along = ALine.fDirection.DotProd(fPole);
    const double offset = fPlanePoint.Sub(ALine.fInitialPoint).DotProd(fPole);
    const bool parallel = vIsZero(along);
    // t = offset / along solves (P0 + t d − Pp) · n = 0. For the plane z = 5 and a line from the
    // origin along z, 5 / 1 gives (0, 0, 5).
    AIntersectionVector = ALine.PointAtPosition(parallel ? 0.0 : offset / along);
    return !parallel || vIsZero(offset);
}

RvVector RvPlane::PerpendicularOfPoint(const RvVector &AVector) const
{
    return fPole.Scale(AVector.Sub(fPlanePoint).DotProd(fPole));
}

RvVector RvPlane::OrthogonalProjectionOfPoint(const RvVector &AVector) const
{
    return AVector.Sub(PerpendicularOfPoint(AVector));
}

// --- RvCylinder -------------------------------------------------------------------------------------

bool RvCylinder::IntersectionWithLine(const RvLine &ALine, RvVector &AIntersectionVectorA,
                                      RvVector &AIntersectionVectorB) const
{
    return IntersectionWithLine(ALine, LinesFrom(ALine.fInitialPoint), AIntersectionVectorA, AIntersectionVectorB);
}

RvCylinder::RvLinesFrom RvCylinder::LinesFrom(const RvVector &aInitialPoint) const
{
    const RvVector b = vAcross(aInitialPoint.Sub(fAxis.fInitialPoint), fAxis.fDirection);
    return {b, b.DotProd(b) - fRadius * fRadius};
}

bool RvCylinder::IntersectionWithLine(const RvLine &ALine, const RvLinesFrom &aFrom, RvVector &AIntersectionVectorA,
                                      RvVector &AIntersectionVectorB) const
{
    const RvCylinderCrossing crossing = vCylinderCrossing(ALine.fDirection, fAxis.fDirection, aFrom);
    if (vIsZero(crossing.fAA)) {
        AIntersectionVectorA = vZero;
        AIntersectionVectorB = vZero;
        return false;
    }
    // These are the roots of fAA t² + 2 fAB t + fPower = 0, which comes from |b + t a|² = r². For
    // the z axis, radius 1, and a line from (−3, 0, 0) along x: fAA 1, fAB −3, fPower 8 and root 1
    // give positions 2 and 4, the points (−1, 0, 0) and (1, 0, 0).
    AIntersectionVectorA = ALine.PointAtPosition((-crossing.fAB - crossing.fRoot) / crossing.fAA);
    AIntersectionVectorB = ALine.PointAtPosition((crossing.fRoot - crossing.fAB) / crossing.fAA);
    return crossing.fDiscriminant >= 0.0;
}

bool RvCylinder::TangentsFromViewPosition(const RvVector &AViewPosition, RvVector &ATangentVectorA,
                                          RvVector &ATangentVectorB) const
{
    const RvVector toAxis = fAxis.OrthogonalProjectionOf(AViewPosition).Sub(AViewPosition);
    const double distance = toAxis.Norm();
    const RvVector c = toAxis.UnitVector();
    const RvVector d = c.CrossProd(fAxis.fDirection);
    const double powerOfPoint = distance * distance - fRadius * fRadius;
    // Each tangent touches the surface k = (D² − r²) / D along c towards the axis and h = √(D² −
    // r² − k²) across it. For D = 2 and r = 1, k is 1.5 and h ≈ 0.87. Inside the cylinder g is
    // negative, so h is 0.
    const double k = vIsZero(distance) ? 0.0 : powerOfPoint / distance;
    const double g = powerOfPoint - k * k;
    const double h = g >= 0.0 ? std::sqrt(g) : 0.0;
    const RvVector foot = AViewPosition.Add(c.Scale(k));
    ATangentVectorA = foot.Add(d.Scale(h));
    ATangentVectorB = foot.Sub(d.Scale(h));
    return h > 0.0 && !c.Equal(vZero);
}

// --- Rv2DLine ---------------------------------------------------------------------------------------

bool Rv2DLine::IntersectionWithLine(const Rv2DLine &aLine, RvFPoint &aIntersectionPoint) const
{
    const RvFPoint normal = aLine.fDirection.Orthogonal().UnitFPoint();
    const double along = fDirection.DotProd(normal);
    // Both are measured along the other line's unit normal, so offset / along is this line's
    // position at the crossing.
    const double offset = aLine.fInitialPoint.Sub(fInitialPoint).DotProd(normal);
    if (vIsZero(along)) {
        aIntersectionPoint = fInitialPoint;
        return vIsZero(offset);
    }
    aIntersectionPoint = PointAtPosition(offset / along);
    return true;
}
