#pragma once

#include "maths/vekAlgebra.h"

#include <cstdint>

// How planar structures are measured on oriented drill core, and how a borehole is oriented in space.
// Angles here are degrees. Frames:
// - in situ: X east, Y north, Z up;
// - core axis: X along the core axis pointing down the hole, Z from the axis toward the orientation line,
//   Y = Z x X;
// - observer: the camera frame of a rectified image, in which the core-axis frame sits along a segment.
// Plunge is positive upward (a downward hole has a negative plunge); trend and azimuth run clockwise
// from north.

// Where the orientation line of a core piece was drawn; stored as one byte.
enum class TvCoreOrientation : std::uint8_t { coBottomside = 0, coTopside = 1, coUnoriented = 2 };

// The program's own alpha and beta (suffix QH) and the core-axis pole of the plane. Alpha is the angle
// between plane and core axis (0 to 90); beta locates the plane's lowest point on the core's
// circumference, 0 opposite the orientation line and growing clockwise looking down the hole.
void AlphaBetaQHtoAxisPlanePole(double aQHAlpha, double aQHBeta, RvVector &aAxisPlanePole);
void AxisPlanePoleToAlphaBetaQH(const RvVector &aAxisPlanePole, double &aQHAlpha, double &aQHBeta);

// The same angles as read against a top-side or a bottom-side core stick.
void AlphaBetaQHtoTStick(double aQHAlpha, double aQHBeta, double &aTStickAlpha, double &aTStickBeta);
void AlphaBetaQHtoBStick(double aQHAlpha, double aQHBeta, double &aBStickAlpha, double &aBStickBeta);
void AlphaBetaTStickToQH(double aTStickAlpha, double aTStickBeta, double &aQHAlpha, double &aQHBeta);
void AlphaBetaBStickToQH(double aBStickAlpha, double aBStickBeta, double &aQHAlpha, double &aQHBeta);

// Between the core-axis frame and the observer frame of a segment on the image.
RvVector AxisPlanePoleToObserverPlanePole(const RvVector &aSegmentDirection,
                                          const RvVector &aSegmentOrientationLineDirection,
                                          const RvVector &aAxisPlanePole);
RvVector ObserverPlanePoleToAxisPlanePole(const RvVector &aSegmentDirection,
                                          const RvVector &aSegmentOrientationLineDirection,
                                          const RvVector &aObserverPlanePole);

// Between the core-axis frame and the in-situ frame of an oriented core in a hole running along
// aBoreholeDirection. Unoriented core raises EvException
// "Cannot calculate axis coordinate system for unoriented core".
RvVector AxisPlanePoleToInSituPlanePole(TvCoreOrientation aCoreOrientation, const RvVector &aAxisPlanePole,
                                        const RvVector &aBoreholeDirection);
RvVector InSituPlanePoleToAxisPlanePole(TvCoreOrientation aCoreOrientation, const RvVector &aInSituPlanePole,
                                        const RvVector &aBoreholeDirection);

// Dip (0 to 90) and dip direction (clockwise from north, [0, 360)) of a plane and its upward unit pole.
void InSituPlanePoleToDipAzimuth(const RvVector &aInSituPlanePole, double &aDip, double &aAzimuth);
void DipAzimuthToInSituPlanePole(double aDip, double aAzimuth, RvVector &aInSituPlanePole);

// A hole's plunge and trend and its unit direction down the hole. The direction is not normalised
// before it is read back, so pass unit vectors.
void PlungeTrendToBoreholeDirection(double aPlungeDeg, double aTrendDeg, RvVector &aBoreholeDirection);
void BoreholeDirectionToPlungeTrend(const RvVector &aBoreholeDirection, double &aPlungeDeg, double &aTrendDeg);
