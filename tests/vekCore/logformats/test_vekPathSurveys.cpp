/*
 * Google Test cases that fix how map grids convert points and directions between their own,
 * standard and reference coordinates, and how path surveys order stations, interpolate their
 * directions and integrate them into positions. Surveys and grids are also written to and read
 * from byte records, older record versions and a project database. Most tests work through
 * SurveyFixture, whose container holds surveys that point into its grids container, so reloading
 * or merging grids must leave each survey pointing at a grid with the same GUID. Changes are
 * observed with Listener, whose heard list keeps one sender and change-flag pair per transmission.
 * Hand-built records come from RecordBytes and the SurveyRecord helper.
 */
#include "LogFormatFixtures.h"
#include "MathsTestSupport.h"
#include "PathSurveyFixtures.h"
#include "PathSurveyTestSupport.h"
#include "TestSupport.h"

#include "maths/vekGeometry.h"
#include "logformats/vekTemplates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

namespace {

// Half turns and quarter turns below are written from this constant, so expected coordinates such
// as cos(pi/2) carry rounding and need a small tolerance.
constexpr double pi = std::numbers::pi;
// Class GUID written at the head of every hand-built survey record in SurveyRecord::bytes.
const QUuid kSurveyClass(QStringLiteral("{DB335B29-A69C-4FEF-AD85-A57BFBC79C8A}"));
// Class GUID of hand-built survey container records, checked against what a saved container writes
// first.
const QUuid kSurveyContainerClass(QStringLiteral("{F629B092-9F6F-4142-BA9E-E4EF3F13480F}"));
// Class GUID of the declination record that version-1 containers append after their surveys.
const QUuid kDeclinationClass(QStringLiteral("{86CE4467-52A0-4416-91DC-1C376DB28CC0}"));
// GUID under which loading a version-1 container registers the grid for magnetic surveys; the
// tests look the grid up by it.
const QUuid kMagneticGrid(QStringLiteral("{19AE1615-14E8-4420-B9AC-DE195ADA250C}"));

// --- Map grids -------------------------------------------------------------------------------------

TEST(MapGrids, ARotatedGridTurnsItsAxesClockwiseFromStandardNorth)
{
    TvMapGridContainer grids;
    // A convergence of pi/2 makes the rotation easy to read: a quarter turn clockwise seen from
    // above.
    TvMapGrid *grid = grids.AddMapGrid(QStringLiteral("Quarter"), vZero, pi / 2);
    // Turning (1,0,0) by minus a quarter turn about the zenith gives (cos(-pi/2), sin(-pi/2), 0) =
    // (0,-1,0); the tolerance covers cos(pi/2) not being exactly zero.
    expectVectorNear(grid->GridToStandardDir(xHat), {0, -1, 0}, 1e-15);
    expectVectorNear(grid->GridToStandardDir(yHat), xHat, 1e-15);
    // The vertical axis is the rotation axis, so it must come back exactly, hence a tolerance of
    // zero.
    expectVectorNear(grid->GridToStandardDir(zHat), zHat, 0);

    // Directions turn as the rotation about the zenith line by minus the convergence, for any angle.
    RvLine zenith;
    // The zenith line through the origin serves as an independent reference rotation to compare
    // the grid against.
    zenith.MakeFromPointAndDirection(vZero, zHat);
    const RvVector d{0.3, -0.4, 0.866};
    // The angles include zero and ones beyond pi to cover every quadrant of the rotation.
    for (double angle : {0.0, 0.4, 2.0, 4.5}) {
        grid->setConvergenceAngleRad(angle);
        expectVectorNear(grid->GridToStandardDir(d), zenith.RotationOf(d, -angle), 1e-14);
        // StandardToGridDir must be the opposite turn, so both directions are checked against the
        // same reference line.
        expectVectorNear(grid->StandardToGridDir(d), zenith.RotationOf(d, angle), 1e-14);
    }
    // A negative convergence is stored wrapped by a full turn: -pi/2 + 2pi = 1.5pi.
    grid->setConvergenceAngleRad(-pi / 2);
    EXPECT_DOUBLE_EQ(grid->ConvergenceAngleRad(), 1.5 * pi);
}

// The height of a grid's origin counts both ways, so a collar converted back and forth stays put.
TEST(MapGrids, StandardToGridIsTheInverseOfGridToStandardAlsoForAnOriginWithAHeight)
{
    TvMapGridContainer grids;
    // Both grids get origin heights so that the vertical offset is part of every round trip below.
    TvMapGrid *mine = grids.AddMapGrid(QStringLiteral("Mine"), {500, -200, 1250}, 0.35);
    TvMapGrid *lease = grids.AddMapGrid(QStringLiteral("Lease"), {-40, 70, -15}, 2.2);
    // Making the other grid the reference lets the Reference conversions differ from the Standard
    // ones.
    grids.setReferenceGrid(lease);
    const RvVector p{12.5, -3.25, 40};
    expectVectorNear(mine->StandardToGrid(mine->GridToStandard(p)), p, 1e-10);
    expectVectorNear(mine->GridToStandard(mine->StandardToGrid(p)), p, 1e-10);
    // A grid's own origin must land exactly on its zero, with no rounding at all.
    expectVectorNear(mine->StandardToGrid(mine->Origin()), vZero, 0);
    expectVectorNear(mine->ReferenceToGrid(mine->GridToReference(p)), p, 1e-10);
    expectVectorNear(grids.ReferenceToGrid(*mine, grids.GridToReference(*mine, p)), p, 1e-10);
    // Going to the reference grid is the same as going to standard coordinates and then into the
    // reference grid.
    expectVectorNear(mine->GridToReference(p), lease->StandardToGrid(mine->GridToStandard(p)), 1e-10);
    // Direction conversions only rotate and ignore origins, so the round trip can be held to a
    // tighter tolerance.
    expectVectorNear(mine->ReferenceToGridDir(mine->GridToReferenceDir(p)), p, 1e-12);
    // Rotations about the vertical leave heights alone: 40 + 1250 from the mine's origin, then
    // minus the lease origin's -15, gives 1305.
    EXPECT_DOUBLE_EQ(mine->GridToReference(p).Z, p.Z + 1250 + 15);
}

TEST(MapGrids, TheStandardGridKeepsItsOriginAndAngle)
{
    TvMapGridContainer grids;
    // A fresh container already holds its standard grid, which is also the reference grid.
    TvMapGrid *standard = grids.StandardGrid();
    EXPECT_EQ(standard->IDGUID(), TvMapGridContainer::cStandardGridGUID);
    EXPECT_EQ(standard->Name(), QStringLiteral("Standard Grid"));
    EXPECT_EQ(grids.ReferenceGrid(), standard);
    // Attempts to move or turn the standard grid are ignored, as the next two checks show.
    standard->setOrigin({1, 2, 3});
    standard->setConvergenceAngleRad(1);
    expectVectorNear(standard->Origin(), vZero, 0);
    EXPECT_EQ(standard->ConvergenceAngleRad(), 0);

    // A stored container whose first grid was not at the origin still reads that grid as the standard.
    const QByteArray stored = RecordBytes(cls::MapGridContainer, 1, guidN(1))
                                  .i32(2)
                                  .raw(RecordBytes(cls::MapGrid, 1, guidN(2)).str("S").dbl(5).dbl(6).dbl(7).dbl(0.5))
                                  .raw(RecordBytes(cls::MapGrid, 1, guidN(3)).str("M").dbl(5).dbl(6).dbl(7).dbl(0.5))
                                  .guid(guidN(99));
    // The stored grids carry origin (5,6,7) and angle 0.5, yet the first one becomes the standard
    // grid.
    grids.LoadFromBytes(stored);
    EXPECT_EQ(grids.StandardGrid()->IDGUID(), guidN(2));
    EXPECT_TRUE(grids.StandardGrid()->IsStandard());
    const RvVector p{4, 5, 6};
    // As the standard grid, it converts to standard coordinates as the identity, whatever its
    // stored origin.
    expectVectorNear(grids.StandardGrid()->GridToStandard(p), p, 0);
    EXPECT_EQ(grids.ReferenceGrid(), grids.StandardGrid()) << "an unknown reference GUID means the standard grid";
    // Only the first stored grid is treated as standard; the second keeps its stored angle of 0.5.
    EXPECT_FALSE(grids.MapGrids()[1]->IsStandard());
    EXPECT_DOUBLE_EQ(grids.MapGrids()[1]->ConvergenceAngleRad(), 0.5);

    // A damaged record changes nothing; an empty one still leaves the standard grid.
    EXPECT_THROW(grids.LoadFromBytes(stored.chopped(1)), EvStreamRead);
    // The failed load leaves the two grids from the previous load in place.
    EXPECT_EQ(grids.Count(), 2);
    EXPECT_EQ(grids.StandardGrid()->IDGUID(), guidN(2));
    // A record with zero grids still yields one grid, the built-in standard with its fixed GUID.
    grids.LoadFromBytes(RecordBytes(cls::MapGridContainer, 1, guidN(1)).i32(0).guid(guidN(99)));
    ASSERT_EQ(grids.Count(), 1);
    EXPECT_EQ(grids.StandardGrid()->IDGUID(), TvMapGridContainer::cStandardGridGUID);
    EXPECT_EQ(grids.ReferenceGrid(), grids.StandardGrid());
}

TEST(MapGrids, SettingTheReferenceGridTransmitsTheOldTheNewThenTheContainer)
{
    TvMapGridContainer grids;
    TvMapGrid *standard = grids.StandardGrid();
    TvMapGrid *mine = grids.AddMapGrid(QStringLiteral("Mine"), vZero, 0);
    // The listener is attached to the container and to both grids so that the order across all
    // three senders can be seen.
    Listener listener(&grids);
    listener.ListenTo(standard);
    listener.ListenTo(mine);
    // Exactly three transmissions: the old reference grid, the new one, then the container itself.
    grids.setReferenceGrid(mine);
    ASSERT_EQ(listener.heard.size(), 3u);
    EXPECT_EQ(listener.heard[0].first, standard);
    EXPECT_EQ(listener.heard[1].first, mine);
    EXPECT_EQ(listener.heard[2].first, &grids);
    EXPECT_EQ(grids.ReferenceGrid(), mine);
}

TEST(MapGrids, CloneByGUIDAddsOnlyMissingGridsAndTheRecordComesBack)
{
    TvMapGridContainer present, incoming;
    TvMapGrid *mine = incoming.AddMapGrid(QStringLiteral("Mine"), {1, 2, 3}, 0.25);
    // Cloning twice must not add the grid twice, so the count stays at the standard grid plus one
    // copy.
    present.CloneByGUID(incoming.MapGrids());
    present.CloneByGUID(incoming.MapGrids());
    ASSERT_EQ(present.Count(), 2);
    TvMapGrid *copy = nullptr;
    // FindByGUID fills copy through its reference parameter and reports whether a grid was found.
    ASSERT_TRUE(present.FindByGUID(mine->IDGUID(), copy));
    // The copy is a new object owned by the receiving container, yet its record matches the source
    // byte for byte.
    EXPECT_NE(copy, mine);
    EXPECT_EQ(copy->MapGridContainer(), &present);
    EXPECT_EQ(copy->SaveToBytes(), mine->SaveToBytes());

    present.setReferenceGrid(copy);
    // The container gets a new ID before saving so that its record can be compared after being
    // read back.
    present.MakeNewIDGUID();
    TvMapGridContainer back;
    back.LoadFromBytes(present.SaveToBytes());
    // Reading the record back and saving again reproduces it exactly.
    EXPECT_EQ(back.SaveToBytes(), present.SaveToBytes());
    EXPECT_EQ(back.ReferenceGrid()->IDGUID(), mine->IDGUID());
    // East of a grid turned by 0.25 is the X axis turned clockwise: (cos 0.25, -sin 0.25, 0).
    expectVectorNear(back.ReferenceGrid()->East(), {std::cos(0.25), -std::sin(0.25), 0}, 1e-15);
}

// --- Path surveys: building and querying -----------------------------------------------------------

TEST(PathSurveys, AOneStationSurveyHasNoPathUntilASecondStation)
{
    SurveyFixture f;
    // MakeNewPathSurvey starts with one station at depth 0; a plunge of -60 and a trend of 90 give
    // 0.5 on X and -sqrt(3)/2 on Z.
    TvPathSurvey *s = f.container.MakeNewPathSurvey(QStringLiteral("Deep"), -60, 90);
    ASSERT_EQ(s->PathElements().size(), 1u);
    EXPECT_EQ(s->PathElements()[0].Depth, 0);
    expectVectorNear(s->PathElements()[0].Vector, {0.5, 0, -std::sqrt(3.0) / 2}, 1e-15);
    EXPECT_FALSE(s->IDGUID().isNull());
    // New surveys use the cubic interpolant unless told otherwise.
    EXPECT_EQ(s->InterpolantType(), TvPathSurvey::cCubic);

    RvVector v{9, 9, 9};
    // A failed Try call reports false and overwrites the output with zero, whatever it held
    // before.
    EXPECT_FALSE(s->TryRefPositionAtDepth(0, v));
    expectVectorNear(v, vZero, 0);
    EXPECT_FALSE(s->TryRefDirectionAtDepth(0, v));
    EXPECT_FALSE(s->TryRawPositionAtDepth(0, v));
    EXPECT_FALSE(s->TryRawDirectionAtDepth(0, v));
    double depth = 7;
    // DepthFromElevation also resets its output, here from 7 to 0, when it fails.
    EXPECT_FALSE(s->DepthFromElevation(-1, depth)) << "a path that cannot be calculated reaches no elevation";
    EXPECT_EQ(depth, 0);
    // The throwing form of the query passes on the polynomial's error instead of returning false.
    expectMessage([&] { s->RefGridPositionAtDepth(0); }, "Cannot evaluate polynomial with no pieces");

    s->setRefGridCollarPosition({100, 200, 300});
    // AddPathElement returns the index at which the station was put, here 1 after the collar
    // station.
    EXPECT_EQ(s->AddPathElement({10, s->PathElements()[0].Vector}), 1);
    // No explicit CalculateInterpolants call follows, yet the queries at depth 10 succeed after
    // the type change.
    s->setInterpolantType(TvPathSurvey::cLinear);
    ASSERT_TRUE(s->TryRawPositionAtDepth(10, v));
    // Ten metres along (0.5, 0, -sqrt(3)/2) from (100,200,300) give (105, 200, 300 - 5 sqrt(3)).
    expectVectorNear(v, {105, 200, 300 - 5 * std::sqrt(3.0)}, 1e-12);
    ASSERT_TRUE(s->TryRefPositionAtDepth(10, v));
    // The reference grid is the standard grid, so the reference position equals the raw one.
    expectVectorNear(v, {105, 200, 300 - 5 * std::sqrt(3.0)}, 1e-12);
    // Depth 10.5 lies past the last station and -0.5 above the collar; neither can be evaluated.
    EXPECT_FALSE(s->TryRefPositionAtDepth(10.5, v));
    EXPECT_FALSE(s->TryRawDirectionAtDepth(-0.5, v));
    expectMessage([&] { s->RawGridPositionAtDepth(10.5); }, "X is outside domain");
}

TEST(PathSurveys, ElementsGoInDepthOrderAndNegativeOrRepeatedDepthsAreRefused)
{
    SurveyFixture f;
    TvPathSurvey *s = f.container.AddPathSurvey();
    Listener listener(s);
    // Stations are kept sorted by depth; 5 goes before 10, so its index is 0.
    EXPECT_EQ(s->AddPathElement({10, zHat}), 0);
    EXPECT_EQ(s->AddPathElement({5, zHat}), 0);
    EXPECT_EQ(s->AddPathElement({5, xHat}), -1);
    // A depth within near-equality of an existing one counts as a repeat and is refused with -1.
    EXPECT_EQ(s->AddPathElement({5 + 1e-13, xHat}), -1) << "equal by the near-equality rule";
    EXPECT_EQ(s->AddPathElement({-1, xHat}), -1);
    // Depths or direction components that are NaN or infinite are refused like negative depths.
    EXPECT_EQ(s->AddPathElement({std::nan(""), xHat}), -1);
    EXPECT_EQ(s->AddPathElement({HUGE_VAL, xHat}), -1);
    EXPECT_EQ(s->AddPathElement({8, {std::nan(""), 0, -1}}), -1);
    EXPECT_EQ(s->AddPathElement({8, {0, -HUGE_VAL, 0}}), -1);
    // 7.5 falls between 5 and 10, so it is inserted at index 1.
    EXPECT_EQ(s->AddPathElement({7.5, yHat}), 1);
    ASSERT_EQ(s->PathElements().size(), 3u);
    EXPECT_EQ(s->PathElements()[0].Depth, 5);
    EXPECT_EQ(s->PathElements()[1].Depth, 7.5);
    EXPECT_EQ(s->PathElements()[2].Depth, 10);
    EXPECT_EQ(s->MaxDepth(), 10);
    // Only the three accepted stations transmitted, each with the path-elements flag.
    ASSERT_EQ(listener.heard.size(), 3u) << "refused elements change nothing and say nothing";
    EXPECT_EQ(listener.heard[0].second, TvPathSurvey::CG_PATH_ELEMENTS);

    // The collar gets the first station's direction.
    s->CalculateInterpolants();
    ASSERT_EQ(s->PathElements().size(), 4u);
    EXPECT_EQ(s->PathElements()[0].Depth, 0);
    EXPECT_EQ(s->PathElements()[0].Vector.Z, 1);
}

TEST(PathSurveys, RemovingAnElementKeepsTheOrderAndTheDeepestDepth)
{
    SurveyFixture f;
    TvPathSurvey *s = f.container.AddPathSurvey();
    // The station at depth 0 already is the collar, so nothing is added there on calculation.
    for (double depth : {0.0, 10.0, 20.0, 30.0})
        s->AddPathElement({depth, RvVector{0, 0, -1}});
    Listener listener(s);
    // With four stations valid indices run from 0 to 3; index 4 and -1 are refused.
    EXPECT_FALSE(s->RemovePathElement(4));
    EXPECT_FALSE(s->RemovePathElement(-1));
    EXPECT_TRUE(listener.heard.empty()) << "a missing element changes nothing";
    // Removing the deepest station makes MaxDepth fall back to the next one, 20.
    EXPECT_TRUE(s->RemovePathElement(3));
    EXPECT_EQ(s->MaxDepth(), 20) << "the deepest station left";
    // Index 1 is now the station at depth 10, leaving only depths 0 and 20.
    EXPECT_TRUE(s->RemovePathElement(1));
    ASSERT_EQ(s->PathElements().size(), 2u);
    EXPECT_EQ(s->PathElements()[0].Depth, 0);
    EXPECT_EQ(s->PathElements()[1].Depth, 20);
    ASSERT_EQ(listener.heard.size(), 2u);
    EXPECT_EQ(listener.heard[0].second, TvPathSurvey::CG_PATH_ELEMENTS);
    s->CalculateInterpolants();
    RvVector position;
    // After recalculating, the path ends at the new deepest station: 20 can be evaluated, 25
    // cannot.
    EXPECT_TRUE(s->TryRefPositionAtDepth(20, position));
    EXPECT_FALSE(s->TryRefPositionAtDepth(25, position));
}

TEST(PathSurveys, EverySetterTransmitsOnceWithItsOwnChangeFlag)
{
    SurveyFixture f;
    // f.survey takes stations as depth, plunge and trend.
    TvPathSurvey *s = f.survey({{0, -90, 0}, {10, -80, 0}});
    TvMapGrid *grid = f.grids.AddMapGrid(QStringLiteral("Mine"), vZero, 1);
    // Both collar setters share one change flag; every other setter has its own.
    const std::vector<std::pair<std::function<void()>, quint32>> cases{
        {[&] { s->setMapGrid(grid); }, 2},
        {[&] { s->setName(QStringLiteral("N")); }, 4},
        {[&] { s->setColor(0x00FF00); }, 16},
        {[&] { s->setInterpolantType(TvPathSurvey::cCubic); }, 64},
        {[&] { s->setStdGridCollarPosition({1, 2, 3}); }, 128},
        {[&] { s->setRefGridCollarPosition({1, 2, 3}); }, 128},
    };
    for (const auto &[change, flag] : cases) {
        // A fresh listener for each case counts only that setter's transmissions.
        Listener listener(s);
        change();
        ASSERT_EQ(listener.heard.size(), 1u);
        EXPECT_EQ(listener.heard[0].second, flag);
    }
    EXPECT_EQ(s->MapGrid(), grid);
    EXPECT_EQ(s->MapGridGUID(), grid->IDGUID());
    EXPECT_EQ(s->Color(), 0x00FF00u);
}

TEST(PathSurveys, InterpolationTypesAndTheirNames)
{
    // Any type outside 0 to 3, including negative ones, is named Unknown.
    const std::vector<std::pair<qint32, const char *>> names{
        {0, "Linear"}, {1, "Tangential"}, {2, "Cubic"}, {3, "Balanced tangential"}, {4, "Unknown"}, {-1, "Unknown"}};
    for (const auto &[type, name] : names)
        EXPECT_EQ(TvPathSurvey::InterpTypeToStr(type), QString::fromLatin1(name));

    SurveyFixture f;
    // Irregular spacing and turning directions make the cubic and linear paths differ measurably
    // at depth 22.
    TvPathSurvey *s = f.survey({{0, -90, 0}, {10, -70, 30}, {30, -50, 60}, {45, -60, 80}}, TvPathSurvey::cCubic);
    const RvVector cubic = s->RawGridPositionAtDepth(22);
    s->setInterpolantType(TvPathSurvey::cLinear);
    const RvVector linear = s->RawGridPositionAtDepth(22);
    // More than a millimetre apart, so the type change really changes the path.
    EXPECT_GT(linear.Sub(cubic).Norm(), 1e-3);
    for (qint32 type : {TvPathSurvey::cTangential, TvPathSurvey::cBalancedTangential}) {
        s->setInterpolantType(type);
        EXPECT_EQ(s->InterpolantType(), type);
        // The tangential kinds follow exactly the same path as the linear kind, hence a tolerance
        // of zero.
        expectVectorNear(s->RawGridPositionAtDepth(22), linear, 0);
        TvPathSurvey back(f.container);
        // Each type must survive a save and load of the survey record.
        back.LoadFromBytes(s->SaveToBytes());
        EXPECT_EQ(back.InterpolantType(), type);
    }

    // The survey is set to cubic first so the fallback can be told apart from keeping the previous
    // type.
    s->setInterpolantType(TvPathSurvey::cCubic);
    // An unknown type reports an error and leaves the survey linear, not cubic.
    expectMessage([&] { s->setInterpolantType(4); }, "Error setting interpolant.");
    EXPECT_EQ(s->InterpolantType(), TvPathSurvey::cLinear);
    expectVectorNear(s->RawGridPositionAtDepth(22), linear, 0); // the path follows the fallback
}

// The linear kinds integrate the straight-line directions exactly: at the stations the position is the
// collar plus the balanced-tangential sums, and inside a piece the trapezoid up to the depth.
TEST(PathSurveys, LinearKindsGiveTheBalancedTangentialSumsInTheirGridAndTheReferenceGrid)
{
    SurveyFixture f;
    const double angle = 0.3;
    const RvVector origin{10, 20, 5};
    TvMapGrid *grid = f.grids.AddMapGrid(QStringLiteral("Mine"), origin, angle);
    TvMapGrid *reference = f.grids.AddMapGrid(QStringLiteral("Lease"), {-50, 30, 12}, 1.1);
    const RvVector collar{100, 200, 50};
    // The collar in the survey's grid: subtract the grid origin, turn X and Y by the convergence,
    // and subtract the origin height from Z (50 - 5 = 45).
    const RvVector collarInGrid{(collar.X - origin.X) * std::cos(angle) - (collar.Y - origin.Y) * std::sin(angle),
                                (collar.X - origin.X) * std::sin(angle) + (collar.Y - origin.Y) * std::cos(angle),
                                collar.Z - origin.Z};
    const std::vector<SurveyFixture::Station> stations{
        {0, -85, 10}, {10, -80, 20}, {25, -72, 35}, {45, -70, 40}, {60, -61, 52}};

    for (qint32 type : {TvPathSurvey::cLinear, TvPathSurvey::cTangential, TvPathSurvey::cBalancedTangential}) {
        // The loop ends by switching the reference grid, so each pass starts again from the
        // standard grid.
        f.grids.setReferenceGrid(f.grids.StandardGrid());
        TvPathSurvey *s = f.survey({}, type);
        for (const auto &station : stations)
            s->AddPathElement({station.depth, SurveyFixture::direction(station.plungeDeg, station.trendDeg)});
        s->setMapGrid(grid);
        // The collar is given in standard coordinates; raw positions come out in the survey's own
        // grid.
        s->setStdGridCollarPosition(collar);
        s->CalculateInterpolants();

        RvVector sum = collarInGrid;
        for (size_t i = 0; i < stations.size(); ++i) {
            // At each station the position is the collar plus all the trapezoid steps before it.
            expectVectorNear(s->RawGridPositionAtDepth(stations[i].depth), sum, 1e-10);
            if (i + 1 == stations.size())
                break;
            const RvVector a = SurveyFixture::direction(stations[i].plungeDeg, stations[i].trendDeg);
            const RvVector b = SurveyFixture::direction(stations[i + 1].plungeDeg, stations[i + 1].trendDeg);
            const double h = stations[i + 1].depth - stations[i].depth;
            // Testing at 40% of each piece checks positions inside pieces, not only at stations.
            const double t = 0.4 * h;
            expectVectorNear(s->RawGridPositionAtDepth(stations[i].depth + t),
                             sum.Add(a.Scale(t)).Add(b.Sub(a).Scale(t * t / (2 * h))), 1e-10);
            // The direction inside a piece is the straight blend of its end directions, normalised
            // to unit length.
            expectVectorNear(s->RawGridDirectionAtDepth(stations[i].depth + t), a.Add(b.Sub(a).Scale(0.4)).UnitVector(),
                             1e-14);
            // A whole piece adds h(a + b)/2; for the first piece, h = 10, that is 5(a + b).
            sum = sum.Add(a.Add(b).Scale(h / 2));
        }

        // In another reference grid the same path, converted through standard coordinates.
        f.grids.setReferenceGrid(reference);
        for (double depth : {0.0, 17.0, 60.0}) {
            expectVectorNear(s->RefGridPositionAtDepth(depth),
                             reference->StandardToGrid(grid->GridToStandard(s->RawGridPositionAtDepth(depth))), 1e-10);
            expectVectorNear(s->RefGridDirectionAtDepth(depth),
                             reference->StandardToGridDir(grid->GridToStandardDir(s->RawGridDirectionAtDepth(depth))),
                             1e-14);
        }
        // Removing the survey lets the next pass start from an empty container.
        f.container.RemovePathSurvey(s);
    }
}

// The collar given in a reference grid whose origin has a height comes back unchanged.
TEST(PathSurveys, ACollarInAReferenceGridWithAHeightDoesNotDrift)
{
    SurveyFixture f;
    // A lease grid with an origin 850 high and a turn checks that the height is not added twice.
    f.grids.setReferenceGrid(f.grids.AddMapGrid(QStringLiteral("Lease"), {300, -400, 850}, 0.7));
    // A vertical survey makes the expected position at depth 100 simply the collar lowered by 100.
    TvPathSurvey *s = f.survey({{0, -90, 0}, {100, -90, 0}});
    const RvVector collar{12, 34, 56};
    // Setting the collar again three times shows no offset builds up from one conversion to the
    // next.
    for (int round = 0; round < 3; ++round) {
        s->setRefGridCollarPosition(collar);
        expectVectorNear(s->RefGridPositionAtDepth(0), collar, 1e-10);
        // Straight down 100 from Z = 56 gives -44, with X and Y unchanged.
        expectVectorNear(s->RefGridPositionAtDepth(100), {12, 34, -44}, 1e-10);
    }
}

// A hole bending along a circle: the cubic kind integrates toward the true arc as the stations close up.
TEST(PathSurveys, CubicPositionsConvergeOnACircularArcAsTheStationsCloseUp)
{
    const double radius = 300, length = 240;
    // The direction turns in the X-Z plane from straight down at a rate of one radian per 300
    // metres.
    const auto trueDirection = [&](double s) { return RvVector{std::sin(s / radius), 0, -std::cos(s / radius)}; };
    const auto truePosition = [&](double s) {
        // Integrating the direction: the integral of sin(s/R) is R(1 - cos(s/R)), and of -cos(s/R)
        // is -R sin(s/R).
        return RvVector{radius * (1 - std::cos(s / radius)), 0, -radius * std::sin(s / radius)};
    };
    std::vector<double> errors;
    for (double spacing : {40.0, 20.0, 10.0, 5.0}) {
        SurveyFixture f;
        TvPathSurvey *s = f.survey({}, TvPathSurvey::cCubic);
        // The 1e-9 slack makes sure the station at depth 240 is included despite repeated addition
        // of the spacing.
        for (double depth = 0; depth <= length + 1e-9; depth += spacing)
            ASSERT_GE(s->AddPathElement({depth, trueDirection(depth)}), 0);
        s->CalculateInterpolants();
        double worst = 0;
        // 97 evenly spaced samples, including both ends, find the largest position error for each
        // spacing.
        for (int k = 0; k <= 96; ++k) {
            const double depth = length * k / 96;
            worst = std::max(worst, s->RawGridPositionAtDepth(depth).Sub(truePosition(depth)).Norm());
        }
        errors.push_back(worst);
    }
    for (size_t i = 1; i < errors.size(); ++i)
        EXPECT_LT(errors[i], errors[i - 1] / 6) << "spacing halved, step " << i;
    EXPECT_LT(errors.back(), 1e-4);
}

// The natural cubic spline through irregular stations, against SciPy's CubicSpline (see
// make_path_survey_fixtures.py beside this test).
TEST(PathSurveys, CubicSplineAndItsIntegralMatchSciPy)
{
    SurveyFixture f;
    TvPathSurvey *s = f.survey({}, TvPathSurvey::cCubic);
    for (const auto &station : scipy_fixture::stations)
        s->AddPathElement({station.depth, SurveyFixture::direction(station.plunge, station.trend)});
    s->CalculateInterpolants();
    const auto vec = [](const std::array<double, 3> &a) { return RvVector{a[0], a[1], a[2]}; };
    for (const auto &sample : scipy_fixture::samples) {
        SCOPED_TRACE(sample.depth);
        // The interpolant and its derivative are checked directly, then the integral as position
        // and the normalised value as direction.
        expectVectorNear(s->Interpolant().ValueAtX(sample.depth), vec(sample.value), 1e-12);
        expectVectorNear(s->Interpolant().DerivativeAtX(sample.depth), vec(sample.slope), 1e-12);
        expectVectorNear(s->RawGridPositionAtDepth(sample.depth), vec(sample.integral), 1e-9);
        expectVectorNear(s->RawGridDirectionAtDepth(sample.depth), vec(sample.value).UnitVector(), 1e-12);
    }
}

// A survey's stored record, field by field as the given version wrote it.
struct SurveyRecord
{
    // Version 4 is the default; lower versions drop fields in bytes() below.
    quint32 version = 4;
    QUuid id = guidN(50);
    QString name = QStringLiteral("Survey");
    // Written as one byte; only version-1 containers act on it.
    bool magnetic = false;
    quint32 color = 0x0000FF;
    qint32 type = TvPathSurvey::cLinear;
    QUuid grid;
    // Read as the standard-grid collar from version 3 on.
    RvVector collar;
    // When set, the stored element vectors are positions, not directions.
    bool use3D = false;
    std::vector<std::pair<double, RvVector>> elements;

    // Lays out the record in the order the fields appear here, skipping the grid before version 2,
    // the collar before 3 and use3D before 4, followed by the element count and each depth with
    // its vector.
    QByteArray bytes() const
    {
        RecordBytes r(kSurveyClass, version, id);
        r.str(name).u8(magnetic).u32(color).i32(type);
        if (version >= 2)
            r.guid(grid);
        if (version >= 3)
            r.dbl(collar.X).dbl(collar.Y).dbl(collar.Z);
        if (version >= 4)
            r.u8(use3D);
        r.i32(qint32(elements.size()));
        for (const auto &[depth, v] : elements)
            r.dbl(depth).dbl(v.X).dbl(v.Y).dbl(v.Z);
        // Returns the RecordBytes, which converts to the byte array.
        return r;
    }
};

TEST(PathSurveys, PositionSurveysFollowTheirStationsAndHaveNoDirectionAboveTheFirst)
{
    SurveyFixture f;
    // The lease grid is unturned, so converting into it only subtracts its origin.
    f.grids.setReferenceGrid(f.grids.AddMapGrid(QStringLiteral("Lease"), {1000, 2000, 0}, 0));
    SurveyRecord record;
    record.use3D = true;
    record.collar = {5, 6, 7};
    // Each 10 metres of depth moves by (6, 0, -8), a step of length 10, so the direction is (0.6,
    // 0, -0.8).
    record.elements = {{10, {300, 400, 90}}, {20, {306, 400, 82}}, {30, {312, 400, 74}}};
    TvPathSurvey *s = f.container.AddPathSurvey();
    s->LoadFromBytes(record.bytes());
    ASSERT_TRUE(s->Use3DCoordinates());
    // Three stored stations become four elements: the collar at depth 0 holds the first station's
    // position.
    ASSERT_EQ(s->PathElements().size(), 4u) << "the collar holds the first station's position";

    RvVector v;
    ASSERT_TRUE(s->TryRawDirectionAtDepth(15, v));
    expectVectorNear(v, {0.6, 0, -0.8}, 1e-12);
    // Halfway between (300,400,90) and (306,400,82) is (303,400,86).
    expectVectorNear(s->RawGridPositionAtDepth(15), {303, 400, 86}, 1e-12);
    // In the reference grid the path hangs from the collar, relative to its first station.
    expectVectorNear(s->RefGridPositionAtDepth(25), RvVector{5, 6, 7}.Sub({1000, 2000, 0}).Add({9, 0, -12}), 1e-10);

    // Between the collar and the first station the position does not move: no direction there.
    EXPECT_FALSE(s->TryRawDirectionAtDepth(5, v));
    // The failed query zeroes its output, like the direction queries elsewhere.
    expectVectorNear(v, vZero, 0);
    EXPECT_FALSE(s->TryRefDirectionAtDepth(5, v));
    expectMessage([&] { s->RawGridDirectionAtDepth(5); }, "The path has no direction at this depth.");
    EXPECT_TRUE(s->TryRawPositionAtDepth(5, v));
    // Above the first station the position is that station's own, exactly.
    expectVectorNear(v, {300, 400, 90}, 0);
}

TEST(PathSurveys, DepthFromElevationBisectsTheReferenceHeight)
{
    SurveyFixture f;
    // A straight path at a plunge of -30 drops half a metre per metre of depth.
    TvPathSurvey *s = f.survey({{0, -30, 0}, {200, -30, 0}});
    // With the collar at height 100, elevation e is reached at depth (100 - e)/0.5: 50 gives 100,
    // 73.2 gives 53.6.
    s->setStdGridCollarPosition({0, 0, 100});
    struct Case
    {
        double elevation;
        bool found;
        double depth;
    };
    // 0.004 lies just above the bottom at depth 200; 100.5 is above the collar and -1 below the
    // deepest point, so both fail.
    for (const Case &c : {Case{50, true, 100}, Case{100, true, 0}, Case{0.004, true, 200}, Case{73.2, true, 53.6},
                          Case{100.5, false, 0}, Case{-1, false, 0}}) {
        SCOPED_TRACE(c.elevation);
        // The output starts at -5 to show it is overwritten both on success and on failure.
        double depth = -5;
        EXPECT_EQ(s->DepthFromElevation(c.elevation, depth), c.found);
        // The search stops within a tolerance, so the depth is only checked to 0.02 and the
        // elevation to 0.01.
        EXPECT_NEAR(depth, c.depth, 0.02);
        if (c.found) {
            EXPECT_LT(std::fabs(s->RefGridPositionAtDepth(depth).Z - c.elevation), 0.01);
        }
    }
    // Stations added but not yet calculated: the surveyed depths run past the path.
    s->AddPathElement({300, SurveyFixture::direction(-30, 0)});
    double depth = -5;
    // Elevation 50 lies within the calculated path, yet the search fails and resets the depth to
    // 0.
    EXPECT_FALSE(s->DepthFromElevation(50, depth));
    EXPECT_EQ(depth, 0);
}

// --- Path surveys: records -------------------------------------------------------------------------

TEST(PathSurveyRecords, VersionFourWritesEveryFieldInOrder)
{
    SurveyFixture f;
    TvMapGrid *grid = f.grids.AddMapGrid(QStringLiteral("Mine"), vZero, 1);
    TvPathSurvey *s = f.survey({{0, -90, 0}, {10, -80, 90}});
    // The ID, name and colour are set to SurveyRecord's defaults so that the whole record can be
    // compared.
    s->changeIDGUID(guidN(50));
    s->setName(QStringLiteral("Survey"));
    s->setColor(0x0000FF);
    s->setMapGrid(grid);
    s->setStdGridCollarPosition({1, 2, 3});
    SurveyRecord record;
    record.grid = grid->IDGUID();
    record.collar = {1, 2, 3};
    // The element vectors are taken from the survey so the direction values match bit for bit.
    record.elements = {{0, s->PathElements()[0].Vector}, {10, s->PathElements()[1].Vector}};
    EXPECT_EQ(s->SaveToBytes(), record.bytes());

    TvPathSurvey back(f.container);
    back.LoadFromBytes(s->SaveToBytes());
    EXPECT_EQ(back.SaveToBytes(), s->SaveToBytes());
    EXPECT_EQ(back.MapGrid(), grid);
    // The reloaded survey gives exactly the same position, so the interpolants are rebuilt on
    // load.
    expectVectorNear(back.RawGridPositionAtDepth(10), s->RawGridPositionAtDepth(10), 0);
}

TEST(PathSurveyRecords, OlderVersionsFillWhatTheyLackWithDefaults)
{
    SurveyFixture f;
    TvMapGrid *grid = f.grids.AddMapGrid(QStringLiteral("Mine"), vZero, 1);
    // The lease grid's origin is the collar that records without a stored collar end up with.
    f.grids.setReferenceGrid(f.grids.AddMapGrid(QStringLiteral("Lease"), {7, 8, 9}, 0.5));
    for (quint32 version : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(version);
        SurveyRecord record;
        record.version = version;
        record.grid = grid->IDGUID();
        record.collar = {1, 2, 3};
        record.use3D = true;
        // With use3D these are positions; for versions below 4 the flag is not written and they
        // are read as directions.
        record.elements = {{0, {0, 0, 0}}, {10, {0, 0, -10}}};
        TvPathSurvey s(f.container);
        s.LoadFromBytes(record.bytes());
        // Version 1 stores no grid GUID, so the survey gets the standard grid.
        EXPECT_EQ(s.MapGrid(), version >= 2 ? grid : f.grids.StandardGrid());
        // Before version 3 the collar is not stored and becomes the reference grid's origin
        // (7,8,9).
        expectVectorNear(s.StdGridCollarPosition(), version >= 3 ? RvVector{1, 2, 3} : RvVector{7, 8, 9}, 0);
        EXPECT_EQ(s.Use3DCoordinates(), version >= 4);
        EXPECT_EQ(s.PathElements().size(), 2u);
        // Loading calculates the interpolants, so depth 5 can be evaluated without any further
        // call.
        EXPECT_TRUE(s.Interpolant().Polynomial().CanCalculate(5)) << "the interpolants are calculated";
    }
}

TEST(PathSurveyRecords, BadStoredElementsAndTypesAreRefused)
{
    SurveyFixture f;
    // A repeated depth and a negative depth are both refused while loading, with the same message.
    const std::vector<std::pair<std::vector<std::pair<double, RvVector>>, const char *>> cases{
        {{{0, zHat}, {5, zHat}, {5, xHat}}, "Error reading path survey from file"},
        {{{-1, zHat}}, "Error reading path survey from file"},
    };
    for (const auto &[elements, message] : cases) {
        SurveyRecord record;
        record.elements = elements;
        TvPathSurvey s(f.container);
        expectMessage([&] { s.LoadFromBytes(record.bytes()); }, message);
    }
    SurveyRecord record;
    // Type 7 is outside the known interpolant types.
    record.type = 7;
    TvPathSurvey s(f.container);
    expectMessage([&] { s.LoadFromBytes(record.bytes()); }, "Error setting interpolant.");
    SurveyRecord truncated;
    truncated.elements = {{0, zHat}};
    // Cutting four bytes leaves the last stored double incomplete, which raises EvPersistent.
    EXPECT_THROW(s.LoadFromBytes(truncated.bytes().chopped(4)), EvPersistent);
}

// A damaged file may hold numbers that are no finite numbers; a survey holding one is refused, as an
// infinite depth would keep the search for an elevation from ever ending.
TEST(PathSurveyRecords, StoredNumbersThatAreNotFiniteAreRefused)
{
    SurveyFixture f;
    const double inf = HUGE_VAL;
    const double nan = std::nan("");
    // Each case damages a default record in one place; each must be refused with the same message.
    const struct
    {
        const char *fWhat;
        std::function<void(SurveyRecord &)> fDamage;
    } cases[] = {
        {"infinite depth", [&](SurveyRecord &r) { r.elements = {{0, zHat}, {inf, zHat}}; }},
        {"direction not a number", [&](SurveyRecord &r) { r.elements = {{0, zHat}, {10, {nan, 0, -1}}}; }},
        {"infinite position", [&](SurveyRecord &r) {
             // The position case needs use3D so the infinite vector is read as a position.
             r.use3D = true;
             r.elements = {{0, vZero}, {10, {0, 0, -inf}}};
         }},
        {"collar not a number", [&](SurveyRecord &r) { r.collar = {1, nan, 3}; }},
        {"infinite collar", [&](SurveyRecord &r) { r.collar = {-inf, 2, 3}; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fWhat);
        SurveyRecord record;
        // The damage is applied to a fresh record each time, so only one fault is present per
        // case.
        c.fDamage(record);
        TvPathSurvey s(f.container);
        expectMessage([&] { s.LoadFromBytes(record.bytes()); }, "Error reading path survey from file");
    }

    // The magnetic declination of the first containers is an angle of the surveys too.
    RecordBytes older(kSurveyContainerClass, 1, guidN(60));
    // A version-1 container with zero surveys and -1 for the active index, followed by a
    // declination that is not a number.
    older.i32(0).i32(-1).raw(RecordBytes(kDeclinationClass, 1, guidN(61)).dbl(nan));
    TvPathSurveyContainer container(f.grids);
    expectMessage([&] { container.LoadFromBytes(older); }, "Error reading path survey from file");
    TvMapGrid *magnetic = nullptr;
    // The refused declination must leave no magnetic grid behind in the grids container.
    EXPECT_FALSE(f.grids.FindByGUID(kMagneticGrid, magnetic)) << "no grid is made of it";
}

// --- Survey containers -----------------------------------------------------------------------------

TEST(PathSurveyContainers, NamesOrderAndTheActiveSurvey)
{
    SurveyFixture f;
    // The second name already has a suffix, and the third differs only in letter case.
    TvPathSurvey *a = f.container.MakeNewPathSurvey(QStringLiteral("Survey"), -90, 0);
    TvPathSurvey *b = f.container.MakeNewPathSurvey(QStringLiteral("Survey (1)"), -90, 0);
    TvPathSurvey *c = f.container.MakeNewPathSurvey(QStringLiteral("survey (2)"), -90, 0);
    // Lowercase "survey (2)" does not block "Survey (2)", so name matching is case sensitive.
    EXPECT_EQ(f.container.GetUniqueName(QStringLiteral("Survey")), QStringLiteral("Survey (2)"));
    EXPECT_EQ(f.container.GetUniqueName(QStringLiteral("Other")), QStringLiteral("Other"));

    Listener listener(&f.container);
    // Only the first call changes anything: setting 1 again, the out-of-range 3 and -1 are all
    // ignored.
    f.container.setActivePathSurveyIdx(1);
    f.container.setActivePathSurveyIdx(1);
    f.container.setActivePathSurveyIdx(3);
    f.container.setActivePathSurveyIdx(-1);
    EXPECT_EQ(f.container.ActivePathSurvey(), b);
    EXPECT_EQ(listener.heard.size(), 1u) << "only a change transmits";

    // Moving the first survey up or the last one down does nothing; then b moves to the top.
    f.container.MoveUp(a);
    f.container.MoveDown(c);
    f.container.MoveUp(b);
    EXPECT_EQ(f.container.PathSurveys()[0], b);
    // The active index follows the active survey to its new place.
    EXPECT_EQ(f.container.getActivePathSurveyIdx(), 0);
    f.container.MoveDown(b);
    EXPECT_EQ(f.container.PathSurveys()[1], b);

    // RemovePathSurvey returns the index the survey had; removing the active one leaves none
    // active.
    EXPECT_EQ(f.container.RemovePathSurvey(b), 1);
    EXPECT_EQ(f.container.ActivePathSurvey(), nullptr);
    EXPECT_EQ(f.container.getActivePathSurveyIdx(), -1);
    EXPECT_EQ(f.container.PathSurveys().Count(), 2);
    TvPathSurvey *found = nullptr;
    EXPECT_TRUE(f.container.FindPathSurveyByGUID(c->IDGUID(), found));
    EXPECT_EQ(found, c);
    // %1 in a name is kept as text: the next unique name only appends " (1)".
    f.container.MakeNewPathSurvey(QStringLiteral("Run %1"), -90, 0);
    EXPECT_EQ(f.container.GetUniqueName(QStringLiteral("Run %1")), QStringLiteral("Run %1 (1)"));
}

TEST(PathSurveyContainers, TheRecordKeepsSurveysTheirGridsAndTheActiveOne)
{
    SurveyFixture f;
    // Only survey B is put on this grid, so the reload can tell the two grids apart.
    TvMapGrid *grid = f.grids.AddMapGrid(QStringLiteral("Mine"), {1, 2, 3}, 0.4);
    f.container.MakeNewPathSurvey(QStringLiteral("A"), -90, 0);
    TvPathSurvey *b = f.container.MakeNewPathSurvey(QStringLiteral("B"), -60, 45);
    b->setMapGrid(grid);
    f.container.setActivePathSurvey(b);
    // A fresh ID makes the record comparable after reading it back.
    f.container.MakeNewIDGUID();
    const QByteArray bytes = f.container.SaveToBytes();
    // The first 20 bytes hold the class GUID and the version, so this checks that containers are
    // written as version 2.
    EXPECT_EQ(bytes.left(20), RecordBytes(kSurveyContainerClass, 2).Data().left(20));

    TvPathSurveyContainer back(f.grids);
    back.LoadFromBytes(bytes);
    ASSERT_EQ(back.PathSurveys().Count(), 2);
    EXPECT_EQ(back.ActivePathSurvey(), back.PathSurveys()[1]);
    EXPECT_EQ(back.PathSurveys()[1]->MapGrid(), grid);
    // Survey A never had a grid set and reads back on the standard grid.
    EXPECT_EQ(back.PathSurveys()[0]->MapGrid(), f.grids.StandardGrid());
    EXPECT_EQ(back.SaveToBytes(), bytes);
}

// The first version kept a magnetic declination after the surveys; surveys measured against magnetic
// north move onto a grid turned by it.
TEST(PathSurveyContainers, TheFirstVersionPutsMagneticSurveysOnAMagneticGrid)
{
    SurveyFixture f;
    TvMapGrid *mine = f.grids.AddMapGrid(QStringLiteral("Mine"), vZero, 0);
    SurveyRecord magnetic, plain, lost;
    magnetic.magnetic = true;
    magnetic.grid = mine->IDGUID();
    magnetic.id = guidN(51);
    plain.grid = mine->IDGUID();
    plain.id = guidN(52);
    lost.grid = guidN(99);
    lost.id = guidN(53);
    // Builds a container record of three surveys with active index 2; versions below 2 also get a
    // declination of 0.2.
    const auto container = [&](quint32 aVersion) {
        RecordBytes r(kSurveyContainerClass, aVersion, guidN(60));
        r.i32(3).raw(magnetic.bytes()).raw(plain.bytes()).raw(lost.bytes()).i32(2);
        if (aVersion < 2)
            r.raw(RecordBytes(kDeclinationClass, 1, guidN(61)).dbl(0.2));
        return QByteArray(r);
    };

    TvPathSurveyContainer current(f.grids);
    // In version 2 the magnetic byte is ignored: the survey keeps its grid and no grid is added.
    current.LoadFromBytes(container(2));
    EXPECT_EQ(current.PathSurveys()[0]->MapGrid(), mine);
    EXPECT_EQ(f.grids.Count(), 2);

    TvPathSurveyContainer older(f.grids);
    // In version 1 the magnetic survey moves onto a new grid turned by the declination, so the
    // count becomes 3.
    older.LoadFromBytes(container(1));
    ASSERT_EQ(f.grids.Count(), 3);
    TvMapGrid *grid = nullptr;
    ASSERT_TRUE(f.grids.FindByGUID(kMagneticGrid, grid));
    EXPECT_EQ(grid->Name(), QStringLiteral("Magnetic Grid"));
    EXPECT_DOUBLE_EQ(grid->ConvergenceAngleRad(), 0.2);
    EXPECT_EQ(older.PathSurveys()[0]->MapGrid(), grid);
    EXPECT_EQ(older.PathSurveys()[1]->MapGrid(), mine);
    // The survey whose grid GUID is unknown falls back to the standard grid.
    EXPECT_EQ(older.PathSurveys()[2]->MapGrid(), f.grids.StandardGrid());
    EXPECT_EQ(older.ActivePathSurvey(), older.PathSurveys()[2]);

    // A second older container finds the magnetic grid already there.
    TvPathSurveyContainer again(f.grids);
    // The magnetic grid is found again by its GUID, so no fourth grid is made.
    again.LoadFromBytes(container(1));
    EXPECT_EQ(f.grids.Count(), 3);
    EXPECT_EQ(again.PathSurveys()[0]->MapGrid(), grid);
}

TEST(PathSurveyContainers, MergingCopiesMissingSurveysWithTheirGridsAndKeepsPresentOnes)
{
    SurveyFixture present, other;
    TvMapGrid *otherGrid = other.grids.AddMapGrid(QStringLiteral("Their grid"), {5, 5, 5}, 0.1);
    TvPathSurvey *shared = other.container.MakeNewPathSurvey(QStringLiteral("Shared"), -90, 0);
    TvPathSurvey *theirs = other.container.MakeNewPathSurvey(QStringLiteral("Theirs"), -45, 0);
    theirs->setMapGrid(otherGrid);
    theirs->AddPathElement({10, SurveyFixture::direction(-45, 0)});
    theirs->CalculateInterpolants();
    TvPathSurvey *mine = present.container.AddPathSurvey();
    // The clone keeps the other survey's GUID, so the merge below sees it as already present.
    mine->Clone(*shared);
    mine->setName(QStringLiteral("Mine now"));

    // AddPathSurveys copies only surveys whose GUID is missing and leaves the renamed clone alone.
    present.container.AddPathSurveys(other.container);
    ASSERT_EQ(present.container.PathSurveys().Count(), 2);
    EXPECT_EQ(present.container.PathSurveys()[0]->Name(), QStringLiteral("Mine now"));
    TvPathSurvey *copy = present.container.PathSurveys()[1];
    EXPECT_EQ(copy->IDGUID(), theirs->IDGUID());
    ASSERT_NE(copy->MapGrid(), nullptr);
    // The copy's grid is a copy owned by the receiving grids container, not the other fixture's
    // grid.
    EXPECT_EQ(copy->MapGrid()->MapGridContainer(), &present.grids);
    EXPECT_EQ(copy->MapGrid()->IDGUID(), otherGrid->IDGUID());
    // The standard grid plus the one copied grid.
    EXPECT_EQ(present.grids.Count(), 2);
    // Copied stations and grid give exactly the same position at depth 10.
    expectVectorNear(copy->RawGridPositionAtDepth(10), theirs->RawGridPositionAtDepth(10), 0);
}

// A log format reads its map grids in place: the surveys that follow them find their grids again.
TEST(PathSurveyContainers, SurveysFollowTheLogFormatsGridsWhenTheyAreReadAgain)
{
    TvLogFormat format;
    TvMapGrid *grid = format.MapGridContainer().AddMapGrid(QStringLiteral("Mine"), {1, 2, 3}, 0.5);
    const QUuid gridID = grid->IDGUID();
    // The surveys use the log format's own grids container, which the format later reloads.
    TvPathSurveyContainer surveys(format.MapGridContainer());
    TvPathSurvey *s = surveys.MakeNewPathSurvey(QStringLiteral("S"), -90, 0);
    s->setMapGrid(grid);

    TvLogFormat moved;
    moved.Clone(format);
    // Index 1 is the grid added above, after the standard grid at index 0.
    moved.MapGridContainer().MapGrids()[1]->setOrigin({10, 20, 30});
    // Reloading the format keeps the survey's grid pointer valid, now with the moved origin.
    format.LoadFromBytes(moved.SaveToBytes());
    ASSERT_EQ(&surveys.MapGridContainer(), &format.MapGridContainer());
    ASSERT_NE(s->MapGrid(), nullptr);
    EXPECT_EQ(s->MapGrid()->IDGUID(), gridID);
    expectVectorNear(s->MapGrid()->Origin(), {10, 20, 30}, 0);

    // A first-version log format has the standard grid alone: the survey falls back to it.
    TvLogFormat first;
    QByteArray v1 = first.SaveToBytes();
    // Dropping the grids container from the end of the record leaves the layout a version-1 format
    // has.
    v1.chop(int(first.MapGridContainer().SaveToBytes().size()));
    // The version sits at byte offset 16, just after the 16-byte class GUID; it is overwritten
    // with 1.
    v1.replace(16, 4, RecordBytes().u32(1).Data());
    format.LoadFromBytes(v1);
    // With only the standard grid left, the survey falls back to it, and the container reads back
    // with a null ID.
    EXPECT_EQ(s->MapGrid(), format.MapGridContainer().StandardGrid());
    EXPECT_EQ(format.MapGridContainer().IDGUID(), QUuid());
}

// --- Surveys in the project database ---------------------------------------------------------------

class SurveyDB : public TvDatabase
{
public:
    // The schema version written by upgradeDB below.
    int GetVersion() const override { return 1; }

    // A survey row refers to its project, so each project's row is inserted before saving its
    // surveys.
    void addProject(const QUuid &aProjectID)
    {
        TvStatement stmt = Prepare(QStringLiteral("INSERT INTO Projects (ProjectID) VALUES (@ProjectID)"));
        BindGUID(stmt, "@ProjectID", aProjectID);
        stmt.Step();
    }
    // Counts every row of a project, whatever its deleted column holds.
    int rowCount(const QUuid &aProjectID)
    {
        TvStatement stmt = Prepare(QStringLiteral("SELECT COUNT(*) FROM PathSurveys WHERE ProjectID = @ProjectID"));
        BindGUID(stmt, "@ProjectID", aProjectID);
        stmt.Step();
        return int(stmt.ColumnInt(0));
    }

protected:
    // The tables hold only the columns the survey container's reads and writes need.
    void doMakeTables() override
    {
        Execute(QStringLiteral("CREATE TABLE IF NOT EXISTS Projects (ProjectID PRIMARY KEY NOT NULL);"));
        Execute(QStringLiteral("CREATE TABLE IF NOT EXISTS PathSurveys (PathSurveyID PRIMARY KEY NOT NULL, Data, "
                               "Version, RowOrder, ProjectID REFERENCES Projects(ProjectID), deleted);"));
    }
    // Upgrading only records the version, as the tables are made in doMakeTables.
    void upgradeDB() override { writeDBVersion(1); }
};

// Stands for the project that owns the surveys: only its identity matters here.
class ProjectStub : public TvPersistent
{
public:
    // The survey rows are keyed by this ID.
    explicit ProjectStub(const QUuid &aID) { changeIDGUID(aID); }
    QUuid GetClassGUID() const override { return guidN(70); }
    quint32 GetVersion() const override { return 1; }

protected:
    // Reading and writing the project itself is never needed, so both do nothing.
    void doLoadFromStream(TvStream &, quint32) override {}
    void doSaveToStream(TvStream &) const override {}
};

TEST(DBPathSurveys, SurveysAreWrittenWholeAndComeBackInOrderWithTheirGrids)
{
    TestDir dir;
    SurveyDB db;
    db.Open(dir.File(QStringLiteral("project.db")));
    ProjectStub project(guidN(80)), neighbour(guidN(81));
    db.addProject(project.IDGUID());
    db.addProject(neighbour.IDGUID());

    TvMapGridContainer grids;
    TvMapGrid *grid = grids.AddMapGrid(QStringLiteral("Mine"), {1, 2, 3}, 0.3);
    // Two containers for two projects share one grids container and one table.
    TvDBPathSurveyContainer surveys(grids, &project), others(grids, &neighbour);
    for (const char *name : {"A", "B", "C"})
        surveys.MakeNewPathSurvey(QString::fromLatin1(name), -80, 10);
    surveys.PathSurveys()[2]->setMapGrid(grid);
    others.MakeNewPathSurvey(QStringLiteral("Theirs"), -90, 0);
    others.SaveToDB(&db);
    surveys.SaveToDB(&db);
    // Each project only sees its own rows; the neighbour's row is not counted.
    EXPECT_EQ(db.rowCount(project.IDGUID()), 3);

    // After removing A the list is B, C; moving C up makes it C, B.
    surveys.RemovePathSurvey(surveys.PathSurveys()[0]);
    surveys.MoveUp(surveys.PathSurveys()[1]);
    surveys.SaveToDB(&db);
    // The removed survey's row is gone, not merely marked, since rowCount counts every row.
    EXPECT_EQ(db.rowCount(project.IDGUID()), 2);
    EXPECT_EQ(db.rowCount(neighbour.IDGUID()), 1);

    TvDBPathSurveyContainer back(grids, &project);
    Listener listener(&back);
    back.LoadFromDB(&db);
    // Loading a whole set of surveys transmits only once.
    EXPECT_EQ(listener.heard.size(), 1u);
    ASSERT_EQ(back.PathSurveys().Count(), 2);
    EXPECT_EQ(back.PathSurveys()[0]->Name(), QStringLiteral("C"));
    // The survey's grid is found again in the shared grids container by its GUID.
    EXPECT_EQ(back.PathSurveys()[0]->MapGrid(), grid);
    EXPECT_EQ(back.PathSurveys()[0]->IDGUID(), surveys.PathSurveys()[0]->IDGUID());
    EXPECT_EQ(back.PathSurveys()[1]->Name(), QStringLiteral("B"));
}

TEST(DBPathSurveys, AFailedSaveLeavesTheStoredSurveysAsTheyWere)
{
    TestDir dir;
    SurveyDB db;
    db.Open(dir.File(QStringLiteral("project.db")));
    ProjectStub project(guidN(80));
    db.addProject(project.IDGUID());
    TvMapGridContainer grids;
    TvDBPathSurveyContainer surveys(grids, &project);
    surveys.MakeNewPathSurvey(QStringLiteral("A"), -80, 10);
    surveys.SaveToDB(&db);

    // The second row is refused after the old rows were deleted and the first one written again.
    db.Execute(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON PathSurveys WHEN NEW.RowOrder = 1 "
                              "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    surveys.PathSurveys()[0]->setName(QStringLiteral("A renamed"));
    surveys.MakeNewPathSurvey(QStringLiteral("B"), -80, 10);
    // The trigger aborts the second insert, so SaveToDB throws EvSQLite.
    EXPECT_THROW(surveys.SaveToDB(&db), EvSQLite);
    TvDBPathSurveyContainer back(grids, &project);
    back.LoadFromDB(&db);
    ASSERT_EQ(back.PathSurveys().Count(), 1);
    // The rename and the added survey are both rolled back: the stored survey keeps its old name.
    EXPECT_EQ(back.PathSurveys()[0]->Name(), QStringLiteral("A"));

    TvDBPathSurveyContainer closed(grids, &project);
    // Saving with no database and saving to a closed one raise nothing.
    closed.SaveToDB(nullptr);
    db.Close();
    closed.SaveToDB(&db);
    // Loading from a closed database does report an error.
    expectMessage([&] { closed.LoadFromDB(&db); }, "Database file not open.");
}

} // namespace
