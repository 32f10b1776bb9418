/*
 * Converts plane and borehole measurements between angle conventions and unit vectors, and carries
 * plane poles between the core-axis frame and the observer or in-situ frame. Each frame pair
 * builds an RvFrame whose three axes are given in the outer frame; Outward combines those axes
 * with the pole's components, and Inward projects the pole onto each axis. The frames follow from
 * the call's arguments alone, so every call rebuilds its frame and no state is shared between
 * calls. Angles are degrees at the interface and radians only inside.
 */
#include "maths/vekAngleConversions.h"

#include "persistence/vekExceptions.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double cDegToRad = std::numbers::pi / 180.0;
constexpr double cRadToDeg = 180.0 / std::numbers::pi;

double mod360(double aDegrees) { return vFloatMod(aDegrees, 360.0); }

// Rounding can push the sine or cosine of a unit vector's component a hair beyond 1.
double clampedAsinDeg(double aValue) { return std::asin(std::clamp(aValue, -1.0, 1.0)) * cRadToDeg; }
double clampedAcosDeg(double aValue) { return std::acos(std::clamp(aValue, -1.0, 1.0)) * cRadToDeg; }

// vFancyArcTan in degrees, folded again because an angle just below 2 pi may round to 360 degrees.
double fancyArcTanDeg(double aSin, double aCos) { return mod360(vFancyArcTan(aSin, aCos) * cRadToDeg); }

// Three axes: a pole given in their frame turned into the outer one (Outward), and back (Inward).
struct RvFrame
{
    RvVector X, Y, Z;

    // Inward's dot products undo Outward only when the three axes are mutually perpendicular unit
    // vectors.
    RvVector Outward(const RvVector &aPole) const
    {
        return X.Scale(aPole.X).Add(Y.Scale(aPole.Y)).Add(Z.Scale(aPole.Z));
    }
    RvVector Inward(const RvVector &aPole) const { return {aPole.DotProd(X), aPole.DotProd(Y), aPole.DotProd(Z)}; }
};

RvFrame observerFrame(const RvVector &aSegmentDirection, const RvVector &aSegmentOrientationLineDirection)
{
    const RvVector d = aSegmentDirection.UnitVector();
    const RvVector o = aSegmentOrientationLineDirection.UnitVector();
    // The orientation direction becomes Z only normalised, not made perpendicular to the segment,
    // and Y = Z x X; the frame is orthonormal only when the orientation line is perpendicular to
    // the segment.
    return {d, o.CrossProd(d).UnitVector(), o};
}

// The core-axis frame in situ: X down the hole, Z toward the orientation line's side of the hole.
RvFrame inSituCoreFrame(TvCoreOrientation aCoreOrientation, const RvVector &aBoreholeDirection)
{
    const RvVector down = aBoreholeDirection.UnitVector();
    RvVector y;
    // A horizontal hole due north, down = (0,1,0): bottomside gives y = (1,0,0) and Z = down x y =
    // (0,0,-1), so the orientation line lies underneath; topside gives y = (-1,0,0) and Z =
    // (0,0,1).
    switch (aCoreOrientation) {
    case TvCoreOrientation::coBottomside:
        y = down.CrossProd(zHat).UnitVector();
        // For a hole straight down, (0,0,-1), the cross product with zHat is zero; y = xHat then
        // gives Z = (0,-1,0), south, and the topside choice -xHat gives Z north.
        if (y.Equal(vZero, 0.01)) // a vertical hole: the line's side has no up or down
            y = xHat;
        break;
    case TvCoreOrientation::coTopside:
        y = zHat.CrossProd(down).UnitVector();
        if (y.Equal(vZero, 0.01))
            y = xHat.Scale(-1.0);
        break;
    default:
        throw EvException(QStringLiteral("Cannot calculate axis coordinate system for unoriented core"));
    }
    return {down, y, down.CrossProd(y).UnitVector()};
}

} // namespace

void AlphaBetaQHtoAxisPlanePole(double aQHAlpha, double aQHBeta, RvVector &aAxisPlanePole)
{
    const double a = (180.0 - aQHAlpha) * cDegToRad;
    const double b = (360.0 - aQHBeta) * cDegToRad;
    // By the angle identities this is (-sin alpha, cos alpha sin beta, -cos alpha cos beta): alpha
    // 90 gives (-1,0,0), up the hole; alpha 0, beta 0 gives (0,0,-1), away from the orientation
    // line.
    aAxisPlanePole = {-std::sin(a), std::cos(a) * std::sin(b), std::cos(a) * std::cos(b)};
}

void AxisPlanePoleToAlphaBetaQH(const RvVector &aAxisPlanePole, double &aQHAlpha, double &aQHBeta)
{
    RvVector u = aAxisPlanePole.UnitVector();
    // With X at most 0, -u.X lies in [0, 1], so alpha stays between 0 and 90.
    if (aAxisPlanePole.X > 0.0) // both senses of a pole describe one plane: take the one up the hole
        u = u.Scale(-1.0);
    aQHAlpha = clampedAsinDeg(-u.X);
    aQHBeta = mod360(180.0 - fancyArcTanDeg(u.Y, u.Z));
}

void AlphaBetaQHtoTStick(double aQHAlpha, double aQHBeta, double &aTStickAlpha, double &aTStickBeta)
{
    // Alpha above 90 is folded to its supplement: alpha 120, beta 30 gives the stick reading (60,
    // 150), which AlphaBetaTStickToQH returns as (60, 210); both give the same axis pole, (-0.866,
    // -0.25, 0.433).
    if (aQHAlpha <= 90.0) {
        aTStickAlpha = aQHAlpha;
        aTStickBeta = mod360(360.0 - aQHBeta);
    } else {
        aTStickAlpha = 180.0 - aQHAlpha;
        aTStickBeta = mod360(180.0 - aQHBeta);
    }
}

void AlphaBetaQHtoBStick(double aQHAlpha, double aQHBeta, double &aBStickAlpha, double &aBStickBeta)
{
    if (aQHAlpha <= 90.0) {
        aBStickAlpha = aQHAlpha;
        aBStickBeta = mod360(aQHBeta + 180.0);
    } else {
        aBStickAlpha = 180.0 - aQHAlpha;
        aBStickBeta = aQHBeta;
    }
}

void AlphaBetaTStickToQH(double aTStickAlpha, double aTStickBeta, double &aQHAlpha, double &aQHBeta)
{
    aQHAlpha = aTStickAlpha;
    aQHBeta = mod360(360.0 - aTStickBeta);
}

void AlphaBetaBStickToQH(double aBStickAlpha, double aBStickBeta, double &aQHAlpha, double &aQHBeta)
{
    aQHAlpha = aBStickAlpha;
    aQHBeta = mod360(aBStickBeta + 180.0);
}

RvVector AxisPlanePoleToObserverPlanePole(const RvVector &aSegmentDirection,
                                          const RvVector &aSegmentOrientationLineDirection,
                                          const RvVector &aAxisPlanePole)
{
    return observerFrame(aSegmentDirection, aSegmentOrientationLineDirection).Outward(aAxisPlanePole);
}

RvVector ObserverPlanePoleToAxisPlanePole(const RvVector &aSegmentDirection,
                                          const RvVector &aSegmentOrientationLineDirection,
                                          const RvVector &aObserverPlanePole)
{
    return observerFrame(aSegmentDirection, aSegmentOrientationLineDirection).Inward(aObserverPlanePole);
}

RvVector AxisPlanePoleToInSituPlanePole(TvCoreOrientation aCoreOrientation, const RvVector &aAxisPlanePole,
                                        const RvVector &aBoreholeDirection)
{
    return inSituCoreFrame(aCoreOrientation, aBoreholeDirection).Outward(aAxisPlanePole);
}

RvVector InSituPlanePoleToAxisPlanePole(TvCoreOrientation aCoreOrientation, const RvVector &aInSituPlanePole,
                                        const RvVector &aBoreholeDirection)
{
    return inSituCoreFrame(aCoreOrientation, aBoreholeDirection).Inward(aInSituPlanePole);
}

void InSituPlanePoleToDipAzimuth(const RvVector &aInSituPlanePole, double &aDip, double &aAzimuth)
{
    RvVector u = aInSituPlanePole.UnitVector();
    // The upward sense keeps the dip within 0 to 90, and the pole then leans toward the dip
    // direction, so its horizontal part yields the azimuth.
    if (u.Z < 0.0)
        u = u.Scale(-1.0);
    aDip = clampedAcosDeg(u.Z);
    aAzimuth = fancyArcTanDeg(u.X, u.Y);
}

void DipAzimuthToInSituPlanePole(double aDip, double aAzimuth, RvVector &aInSituPlanePole)
{
    const double dip = aDip * cDegToRad;
    const double azimuth = aAzimuth * cDegToRad;
    // Dip 30, azimuth 90 gives (0.5, 0, 0.866), a pole leaning east.
    aInSituPlanePole = {std::sin(dip) * std::sin(azimuth), std::sin(dip) * std::cos(azimuth), std::cos(dip)};
}

void PlungeTrendToBoreholeDirection(double aPlungeDeg, double aTrendDeg, RvVector &aBoreholeDirection)
{
    const double plunge = aPlungeDeg * cDegToRad;
    const double trend = aTrendDeg * cDegToRad;
    // Plunge -60, trend 0 gives (0, 0.5, -0.866), heading north and down.
    aBoreholeDirection = {std::cos(plunge) * std::sin(trend), std::cos(plunge) * std::cos(trend), std::sin(plunge)};
}

void BoreholeDirectionToPlungeTrend(const RvVector &aBoreholeDirection, double &aPlungeDeg, double &aTrendDeg)
{
    // asin of Z equals the plunge only for a unit vector; the clamp covers rounding alone.
    aPlungeDeg = clampedAsinDeg(aBoreholeDirection.Z);
    aTrendDeg = fancyArcTanDeg(aBoreholeDirection.X, aBoreholeDirection.Y);
}
