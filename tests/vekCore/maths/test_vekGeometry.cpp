#include "maths/vekGeometry.h"

#include <gtest/gtest.h>

#include <cstring>

#include <numbers>

namespace {

constexpr double pi = std::numbers::pi;

TEST(Line, ProjectionsAlongAUnitDirection)
{
    RvLine line;
    line.MakeFromInitialAndFinalPoint(Vect(1, 1, 0), Vect(1, 5, 0));
    EXPECT_TRUE(line.fDirection.Equal(yHat));
    EXPECT_TRUE(line.PointAtPosition(2).Equal(Vect(1, 3, 0)));
    EXPECT_TRUE(line.OrthogonalProjectionOf(Vect(4, -2, 7)).Equal(Vect(1, -2, 0)));
    EXPECT_TRUE(line.PerpendicularOf(Vect(4, -2, 7)).Equal(Vect(3, 0, 7)));
    EXPECT_DOUBLE_EQ(line.ProjectedDistanceFromInitial(Vect(4, -2, 7)), -3);

    // A line from two equal points has no direction: everything projects onto its initial point.
    RvLine degenerate;
    degenerate.MakeFromInitialAndFinalPoint(Vect(2, 2, 2), Vect(2, 2, 2));
    EXPECT_TRUE(degenerate.fDirection.Equal(vZero));
    EXPECT_TRUE(degenerate.OrthogonalProjectionOf(Vect(9, 9, 9)).Equal(Vect(2, 2, 2)));
}

TEST(Line, RotationIsRightHandedAboutTheDirection)
{
    RvLine axis;
    axis.MakeFromPointAndDirection(Vect(1, 0, 0), Vect(0, 0, 3));
    EXPECT_TRUE(axis.RotationOf(Vect(2, 0, 5), pi / 2).Equal(Vect(1, 1, 5), 1e-12));
    EXPECT_TRUE(axis.RotationOf(Vect(2, 0, 5), pi).Equal(Vect(0, 0, 5), 1e-12));
    // A point on the axis stays where it is.
    EXPECT_TRUE(axis.RotationOf(Vect(1, 0, -4), 1.0).Equal(Vect(1, 0, -4)));
}

TEST(Plane, FromThreePointsHasCentroidAndOrderedPole)
{
    RvPlane plane;
    plane.MakeFromPoints(Vect(0, 0, 1), Vect(3, 0, 1), Vect(0, 3, 1));
    EXPECT_TRUE(plane.fPlanePoint.Equal(Vect(1, 1, 1)));
    // The sense of the pole follows the order of the points: (R - P) x (Q - P).
    EXPECT_TRUE(plane.fPole.Equal(Vect(0, 0, -1)));
    plane.MakeFromPoints(Vect(0, 0, 1), Vect(0, 3, 1), Vect(3, 0, 1));
    EXPECT_TRUE(plane.fPole.Equal(zHat));
    EXPECT_TRUE(plane.PerpendicularOfPoint(Vect(5, 6, 4)).Equal(Vect(0, 0, 3)));
    EXPECT_TRUE(plane.OrthogonalProjectionOfPoint(Vect(5, 6, 4)).Equal(Vect(5, 6, 1)));
}

TEST(Plane, LineIntersection)
{
    RvPlane plane;
    plane.fPlanePoint = Vect(0, 0, 2);
    plane.setPole(Vect(0, 0, 5));

    RvLine line;
    RvVector hit;
    line.MakeFromPointAndDirection(Vect(1, 1, 0), Vect(1, 0, 1));
    EXPECT_TRUE(plane.IntersectionWithLine(line, hit));
    EXPECT_TRUE(hit.Equal(Vect(3, 1, 2)));
    EXPECT_TRUE(line.IntersectionWithPlane(plane, hit));
    EXPECT_TRUE(hit.Equal(Vect(3, 1, 2)));

    // Parallel: in the plane -> true and its initial point; off the plane -> false and its initial point.
    line.MakeFromPointAndDirection(Vect(4, 5, 2), xHat);
    EXPECT_TRUE(plane.IntersectionWithLine(line, hit));
    EXPECT_TRUE(hit.Equal(Vect(4, 5, 2)));
    line.MakeFromPointAndDirection(Vect(4, 5, 3), xHat);
    EXPECT_FALSE(plane.IntersectionWithLine(line, hit));
    EXPECT_TRUE(hit.Equal(Vect(4, 5, 3)));
}

TEST(Cylinder, LineIntersection)
{
    RvCylinder cylinder;
    cylinder.fAxis.MakeFromPointAndDirection(Vect(0, 0, 0), zHat);
    cylinder.fRadius = 2;

    RvVector a, b;
    RvLine line;
    // Both points, and beside them the nearer one alone, which must be the first to the last bit.
    const auto intersect = [&] {
        const bool hit = cylinder.IntersectionWithLine(line, a, b);
        const RvVector nearer = cylinder.NearerIntersectionWithLine(line, cylinder.LinesFrom(line.fInitialPoint));
        EXPECT_EQ(std::memcmp(&nearer, &a, sizeof a), 0);
        return hit;
    };
    // Along the axis: no crossing, both outputs zero.
    line.MakeFromPointAndDirection(Vect(1, 0, 0), Vect(0, 0, -1));
    EXPECT_FALSE(intersect());
    EXPECT_TRUE(a.Equal(vZero));
    EXPECT_TRUE(b.Equal(vZero));

    // Across through the axis: the points at +-radius, A the first along the direction.
    line.MakeFromPointAndDirection(Vect(-5, 0, 3), xHat);
    EXPECT_TRUE(intersect());
    EXPECT_TRUE(a.Equal(Vect(-2, 0, 3)));
    EXPECT_TRUE(b.Equal(Vect(2, 0, 3)));
    line.MakeFromPointAndDirection(Vect(5, 0, 3), Vect(-1, 0, 0));
    EXPECT_TRUE(intersect());
    EXPECT_TRUE(a.Equal(Vect(2, 0, 3)));

    // Slanted through the axis: the crossing lies at radius from the axis.
    line.MakeFromPointAndDirection(Vect(0, -4, -4), Vect(0, 1, 1));
    EXPECT_TRUE(intersect());
    EXPECT_TRUE(a.Equal(Vect(0, -2, -2)));
    EXPECT_TRUE(b.Equal(Vect(0, 2, 2)));

    // A miss is reported, though points are still given.
    line.MakeFromPointAndDirection(Vect(-5, 3, 0), xHat);
    EXPECT_FALSE(intersect());
}

TEST(Cylinder, SilhouetteTangents)
{
    RvCylinder cylinder;
    cylinder.fAxis.MakeFromPointAndDirection(Vect(0, 0, 0), zHat);
    cylinder.fRadius = 1;

    RvVector a, b;
    // Seen from (2, 0, 5): the tangent points lie at 60 degrees either side, in the viewer's cross-section.
    EXPECT_TRUE(cylinder.TangentsFromViewPosition(Vect(2, 0, 5), a, b));
    const double half = std::sqrt(3.0) / 2;
    EXPECT_TRUE(a.Equal(Vect(0.5, half, 5), 1e-12) || a.Equal(Vect(0.5, -half, 5), 1e-12));
    EXPECT_TRUE(b.Equal(Vect(0.5, -a.Y, 5), 1e-12));
    // Each is a tangent: the line of sight is perpendicular to the radius there.
    EXPECT_NEAR(a.Sub(Vect(2, 0, 5)).DotProd(Vect(a.X, a.Y, 0)), 0, 1e-12);

    EXPECT_FALSE(cylinder.TangentsFromViewPosition(Vect(0, 0, 3), a, b)); // on the axis
    EXPECT_FALSE(cylinder.TangentsFromViewPosition(Vect(0.5, 0, 3), a, b)); // inside
    EXPECT_FALSE(cylinder.TangentsFromViewPosition(Vect(1, 0, 3), a, b)); // on the surface
}

TEST(Line2D, ProjectionAndIntersection)
{
    Rv2DLine line;
    line.MakeFromInitialAndFinalPoint(FPoint(0, 0), FPoint(4, 4));
    EXPECT_TRUE(line.OrthogonalProjectionOf(FPoint(2, 0)).Equal(FPoint(1, 1)));
    EXPECT_TRUE(line.PerpendicularOf(FPoint(2, 0)).Equal(FPoint(1, -1)));
    EXPECT_DOUBLE_EQ(line.ProjectedDistanceFromInitial(FPoint(2, 0)), std::sqrt(2.0));

    Rv2DLine other;
    RvFPoint hit;
    other.MakeFromPointAndDirection(FPoint(0, 2), FPoint(1, 0));
    EXPECT_TRUE(line.IntersectionWithLine(other, hit));
    EXPECT_TRUE(hit.Equal(FPoint(2, 2)));

    // Parallel: coinciding -> true, apart -> false; both with the own initial point.
    other.MakeFromPointAndDirection(FPoint(-3, -3), FPoint(-2, -2));
    EXPECT_TRUE(line.IntersectionWithLine(other, hit));
    EXPECT_TRUE(hit.Equal(FPoint(0, 0)));
    other.MakeFromPointAndDirection(FPoint(1, 0), FPoint(2, 2));
    EXPECT_FALSE(line.IntersectionWithLine(other, hit));
    EXPECT_TRUE(hit.Equal(FPoint(0, 0)));
}

} // namespace
