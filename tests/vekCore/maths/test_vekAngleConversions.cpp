#include "maths/vekAngleConversions.h"

#include "persistence/vekExceptions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

constexpr double cDeg = std::numbers::pi / 180.0;

// Azimuths compare on the circle: 359.9999 and 0 are neighbours.
double circularDifference(double aDegA, double aDegB)
{
    const double d = std::fmod(std::fabs(aDegA - aDegB), 360.0);
    return std::min(d, 360.0 - d);
}

#define EXPECT_AZIMUTH(actual, expected) EXPECT_LT(circularDifference((actual), (expected)), 1e-9) << (actual)

// Dip and dip direction of a plane logged on oriented core, worked out from the textbook definitions alone,
// without any of the program's frames: alpha is the angle between the core axis and the long axis of the
// plane's ellipse on the core; beta is measured clockwise, looking down the hole, from the bottom-of-hole
// line to the ellipse's apex farthest down the hole.
void textbookDipAndDipDirection(double aHolePlunge, double aHoleTrend, double aAlpha, double aBeta, double &aDip,
                                double &aDipDirection)
{
    const double p = aHolePlunge * cDeg;
    const double t = aHoleTrend * cDeg;
    const RvVector down = {std::cos(p) * std::sin(t), std::cos(p) * std::cos(t), std::sin(p)};
    // The bottom of the hole: straight down, less its part along the hole.
    const RvVector bottom = Vect(0, 0, -1).Sub(down.Scale(-down.Z)).UnitVector();
    // Clockwise seen looking along the hole is a right-handed turn about the down-hole direction.
    const RvVector apex = bottom.Scale(std::cos(aBeta * cDeg)).Add(down.CrossProd(bottom).Scale(std::sin(aBeta * cDeg)));
    const RvVector longAxis = down.Scale(std::cos(aAlpha * cDeg)).Add(apex.Scale(std::sin(aAlpha * cDeg)));
    const RvVector shortAxis = down.CrossProd(apex);
    RvVector normal = longAxis.CrossProd(shortAxis).UnitVector();
    if (normal.Z < 0)
        normal = normal.Scale(-1);
    aDip = std::acos(normal.Z) / cDeg;
    aDipDirection = std::atan2(normal.X, normal.Y) / cDeg; // the upward pole leans toward the dip direction
}

// The program's road for a structure measured with a bottom-side core stick on a bottom-side line.
void programDipAndDipDirection(double aHolePlunge, double aHoleTrend, double aBStickAlpha, double aBStickBeta,
                               double &aDip, double &aDipDirection)
{
    double alpha, beta;
    AlphaBetaBStickToQH(aBStickAlpha, aBStickBeta, alpha, beta);
    RvVector axisPole, hole;
    AlphaBetaQHtoAxisPlanePole(alpha, beta, axisPole);
    PlungeTrendToBoreholeDirection(aHolePlunge, aHoleTrend, hole);
    const RvVector inSitu = AxisPlanePoleToInSituPlanePole(TvCoreOrientation::coBottomside, axisPole, hole);
    InSituPlanePoleToDipAzimuth(inSitu, aDip, aDipDirection);
}

TEST(CoreAngles, HandWorkedPlanesInAHoleDown60TowardNorth)
{
    struct Case
    {
        double alpha, beta, dip, dipDirection;
    };
    // Perpendicular to the hole: dips 90 - 60 away from the hole's trend. Apex on the top of the core
    // (beta 180): the long axis plunges 30 toward north, the short axis is horizontal, so the plane dips
    // 30 north. Apex on the bottom line at alpha 30: the long axis is vertical, a vertical east-west plane.
    const Case cases[] = {
        {90, 0, 30, 180},
        {90, 123, 30, 180},
        {30, 180, 30, 0},
    };
    for (const Case &c : cases) {
        double dip, direction;
        programDipAndDipDirection(-60, 0, c.alpha, c.beta, dip, direction);
        EXPECT_NEAR(dip, c.dip, 1e-9) << c.alpha << "/" << c.beta;
        EXPECT_AZIMUTH(direction, c.dipDirection);
    }
    double dip, direction;
    programDipAndDipDirection(-60, 0, 30, 0, dip, direction);
    EXPECT_NEAR(dip, 90, 1e-9);
    EXPECT_LT(circularDifference(std::fmod(direction, 180.0), 0), 1e-6) << direction; // strikes east-west
}

TEST(CoreAngles, AgreeWithTheTextbookConstructionForManyHolesAndPlanes)
{
    for (double plunge : {-85.0, -60.0, -45.0, -20.0, 15.0})
        for (double trend : {0.0, 37.0, 135.0, 270.0, 331.0})
            for (double alpha : {5.0, 30.0, 55.0, 89.0})
                for (double beta : {0.0, 45.0, 110.0, 180.0, 250.0, 315.0}) {
                    double dip, direction, expectedDip, expectedDirection;
                    programDipAndDipDirection(plunge, trend, alpha, beta, dip, direction);
                    textbookDipAndDipDirection(plunge, trend, alpha, beta, expectedDip, expectedDirection);
                    ASSERT_NEAR(dip, expectedDip, 1e-9) << plunge << " " << trend << " " << alpha << " " << beta;
                    if (expectedDip > 1e-6) {
                        ASSERT_LT(circularDifference(direction, expectedDirection), 1e-7)
                            << plunge << " " << trend << " " << alpha << " " << beta;
                    }
                    ASSERT_GE(direction, 0);
                    ASSERT_LT(direction, 360);
                }
}

TEST(CoreAngles, TopSideLineReadsTheSamePlane)
{
    // The same physical plane, logged against a top-side line, gives the same dip and dip direction.
    // With the line on top, the QH beta of a plane is the bottom-stick beta it would have against a
    // bottom-side line (both count clockwise from the bottom of the hole, looking down it).
    RvVector hole;
    PlungeTrendToBoreholeDirection(-50, 200, hole);
    for (double beta : {0.0, 70.0, 180.0, 300.0}) {
        double qhAlpha, qhBeta;
        AlphaBetaBStickToQH(40, beta, qhAlpha, qhBeta);
        RvVector bottomPole, topPole;
        AlphaBetaQHtoAxisPlanePole(qhAlpha, qhBeta, bottomPole);
        AlphaBetaQHtoAxisPlanePole(40, beta, topPole);
        const RvVector a = AxisPlanePoleToInSituPlanePole(TvCoreOrientation::coBottomside, bottomPole, hole);
        const RvVector b = AxisPlanePoleToInSituPlanePole(TvCoreOrientation::coTopside, topPole, hole);
        EXPECT_TRUE(a.Equal(b, 1e-12)) << beta;
    }
}

TEST(CoreAngles, QHAlphaBetaFromAxisPole)
{
    struct Case
    {
        RvVector pole;
        double alpha, beta;
    };
    const Case cases[] = {
        {{-1, 0, 0}, 90, 180}, // perpendicular to the core axis
        {{1, 0, 0}, 90, 180},  // the other sense of the same pole
        {{0, 0, -1}, 0, 0},    // containing the axis, pole away from the orientation line
        {{0, 0, 1}, 0, 180},
        {{0, 1, 0}, 0, 90},
    };
    for (const Case &c : cases) {
        double alpha, beta;
        AxisPlanePoleToAlphaBetaQH(c.pole, alpha, beta);
        EXPECT_NEAR(alpha, c.alpha, 1e-12) << c.pole.ToString().toStdString();
        EXPECT_AZIMUTH(beta, c.beta);
    }
    // A pole that is not a unit vector, nor quite within [-1, 1] after rounding, still gives angles.
    double alpha, beta;
    AxisPlanePoleToAlphaBetaQH(Vect(-3, 1e-17, 0), alpha, beta);
    EXPECT_DOUBLE_EQ(alpha, 90);
}

TEST(CoreAngles, QHRoundTrip)
{
    for (double alpha = 0; alpha < 90; alpha += 7.5)
        for (double beta = 0; beta < 360; beta += 15) {
            RvVector pole;
            AlphaBetaQHtoAxisPlanePole(alpha, beta, pole);
            EXPECT_NEAR(pole.Norm(), 1, 1e-12);
            EXPECT_LE(pole.X, 0); // points up the hole
            double a, b;
            AxisPlanePoleToAlphaBetaQH(pole, a, b);
            EXPECT_NEAR(a, alpha, 1e-9);
            if (alpha < 89.999) {
                EXPECT_LT(circularDifference(b, beta), 1e-9) << alpha << " " << beta;
            }
        }
}

TEST(CoreAngles, CoreStickConventions)
{
    struct Case
    {
        double qhAlpha, qhBeta, tAlpha, tBeta, bAlpha, bBeta;
    };
    const Case cases[] = {
        {30, 30, 30, 330, 30, 210},
        {45, 0, 45, 0, 45, 180},
        {120, 10, 60, 170, 60, 10},
        {90, 180, 90, 180, 90, 0},
    };
    for (const Case &c : cases) {
        double a, b;
        AlphaBetaQHtoTStick(c.qhAlpha, c.qhBeta, a, b);
        EXPECT_DOUBLE_EQ(a, c.tAlpha);
        EXPECT_DOUBLE_EQ(b, c.tBeta);
        AlphaBetaQHtoBStick(c.qhAlpha, c.qhBeta, a, b);
        EXPECT_DOUBLE_EQ(a, c.bAlpha);
        EXPECT_DOUBLE_EQ(b, c.bBeta);
    }
    double alpha, beta;
    AlphaBetaTStickToQH(25, 0, alpha, beta);
    EXPECT_EQ(alpha, 25);
    EXPECT_EQ(beta, 0); // 360 folds to 0
    AlphaBetaBStickToQH(25, 0, alpha, beta);
    EXPECT_EQ(beta, 180);
    AlphaBetaBStickToQH(25, 180, alpha, beta);
    EXPECT_EQ(beta, 0);
    // The stick conversions undo each other for alpha up to 90.
    for (double b0 = 0; b0 < 360; b0 += 22.5) {
        double t, tb, back, backBeta;
        AlphaBetaQHtoTStick(40, b0, t, tb);
        AlphaBetaTStickToQH(t, tb, back, backBeta);
        EXPECT_DOUBLE_EQ(backBeta, b0);
        AlphaBetaQHtoBStick(40, b0, t, tb);
        AlphaBetaBStickToQH(t, tb, back, backBeta);
        EXPECT_DOUBLE_EQ(backBeta, b0);
    }
}

TEST(CoreAngles, InSituFrameOfAVerticalHole)
{
    RvVector down;
    PlungeTrendToBoreholeDirection(-90, 0, down);
    // Bottom-side line: X down, Y east, Z south. Top-side line: Y west, Z north.
    using O = TvCoreOrientation;
    EXPECT_TRUE(AxisPlanePoleToInSituPlanePole(O::coBottomside, xHat, down).Equal(Vect(0, 0, -1), 1e-12));
    EXPECT_TRUE(AxisPlanePoleToInSituPlanePole(O::coBottomside, yHat, down).Equal(Vect(1, 0, 0), 1e-12));
    EXPECT_TRUE(AxisPlanePoleToInSituPlanePole(O::coBottomside, zHat, down).Equal(Vect(0, -1, 0), 1e-12));
    EXPECT_TRUE(AxisPlanePoleToInSituPlanePole(O::coTopside, yHat, down).Equal(Vect(-1, 0, 0), 1e-12));
    EXPECT_TRUE(AxisPlanePoleToInSituPlanePole(O::coTopside, zHat, down).Equal(Vect(0, 1, 0), 1e-12));

    for (O orientation : {O::coBottomside, O::coTopside}) {
        RvVector hole;
        PlungeTrendToBoreholeDirection(-35, 290, hole);
        const RvVector pole = Vect(0.3, -0.5, 0.8).UnitVector();
        const RvVector inSitu = AxisPlanePoleToInSituPlanePole(orientation, pole, hole);
        EXPECT_TRUE(InSituPlanePoleToAxisPlanePole(orientation, inSitu, hole).Equal(pole, 1e-12));
    }
    try {
        AxisPlanePoleToInSituPlanePole(O::coUnoriented, xHat, down);
        ADD_FAILURE();
    } catch (const EvException &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Cannot calculate axis coordinate system for unoriented core"));
    }
    EXPECT_THROW(InSituPlanePoleToAxisPlanePole(O::coUnoriented, xHat, down), EvException);
}

TEST(CoreAngles, ObserverFrame)
{
    const RvVector segment = Vect(2, 0, 0);
    const RvVector line = Vect(0, 0, 3);
    // X along the segment, Z along the orientation line, Y = Z x X.
    EXPECT_TRUE(AxisPlanePoleToObserverPlanePole(segment, line, xHat).Equal(xHat));
    EXPECT_TRUE(AxisPlanePoleToObserverPlanePole(segment, line, yHat).Equal(yHat));
    EXPECT_TRUE(AxisPlanePoleToObserverPlanePole(segment, line, zHat).Equal(zHat));
    const RvVector tiltedSegment = Vect(1, 1, 0);
    const RvVector tiltedLine = Vect(-1, 1, 2);
    const RvVector pole = Vect(0.2, -0.4, 0.9);
    const RvVector observed = AxisPlanePoleToObserverPlanePole(tiltedSegment, tiltedLine, pole);
    EXPECT_TRUE(ObserverPlanePoleToAxisPlanePole(tiltedSegment, tiltedLine, observed).Equal(pole, 1e-12));
}

TEST(CoreAngles, DipAndAzimuth)
{
    struct Case
    {
        RvVector pole;
        double dip, azimuth;
    };
    const Case cases[] = {
        {{0, 0, 1}, 0, 0},   {{0, 0, -1}, 0, 0},  {{1, 0, 0}, 90, 90},
        {{0, -1, 1}, 45, 180}, {{0, 1, -1}, 45, 180}, // the downward pole is turned up
        {{-1, 1, std::sqrt(2.0)}, 45, 315},
    };
    for (const Case &c : cases) {
        double dip, azimuth;
        InSituPlanePoleToDipAzimuth(c.pole, dip, azimuth);
        EXPECT_NEAR(dip, c.dip, 1e-12) << c.pole.ToString().toStdString();
        EXPECT_AZIMUTH(azimuth, c.azimuth);
        EXPECT_LT(azimuth, 360);
    }
    for (double dip : {0.5, 30.0, 89.5})
        for (double azimuth : {0.0, 10.0, 181.0, 359.0}) {
            RvVector pole;
            DipAzimuthToInSituPlanePole(dip, azimuth, pole);
            double d, a;
            InSituPlanePoleToDipAzimuth(pole, d, a);
            EXPECT_NEAR(d, dip, 1e-9);
            EXPECT_AZIMUTH(a, azimuth);
        }
}

TEST(CoreAngles, PlungeAndTrend)
{
    RvVector direction;
    PlungeTrendToBoreholeDirection(-60, 45, direction);
    EXPECT_TRUE(direction.Equal(Vect(0.35355339059327, 0.35355339059327, -0.86602540378444), 1e-12));
    double plunge, trend;
    BoreholeDirectionToPlungeTrend(direction, plunge, trend);
    EXPECT_NEAR(plunge, -60, 1e-12);
    EXPECT_NEAR(trend, 45, 1e-12);

    // Straight down; a Z a hair beyond -1 from rounding still reads as -90.
    BoreholeDirectionToPlungeTrend(Vect(0, 0, -1.0000000000000002), plunge, trend);
    EXPECT_EQ(plunge, -90);
    EXPECT_EQ(trend, 0);
    // A trend just west of north stays below 360.
    BoreholeDirectionToPlungeTrend(Vect(-1e-17, 1, 0), plunge, trend);
    EXPECT_GE(trend, 0);
    EXPECT_LT(trend, 360);
}

} // namespace
