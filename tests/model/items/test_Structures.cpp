#include "vekCore/LogFormatFixtures.h"
#include "vekCore/PathSurveyTestSupport.h"
#include "SegmentItemFakes.h"
#include "project/vekDateTime.h"
#include "persistence/vekNumberFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>

namespace {

using C = TvTemplateColumn;

const QUuid kStructureClass(QStringLiteral("{22E3F428-502B-4C9E-AB19-27091F3D1DC1}"));
const QUuid kPointItemClass(QStringLiteral("{D1C5A612-A498-4F77-AC6E-6792ED2A6A01}"));

// A project with one image and one horizontal piece of core on it, from x = 100 to x = 400 pixels at
// height 200, 30 mm in radius, starting at 10 m (Std) and 12 m (Stacked).
class Structures : public ::testing::Test
{
protected:
    Structures()
    {
        fDB.Open(fDir.File(QStringLiteral("Test.Quenhollow")));
        fProject.fDatabase = &fDB;
        fContainer.setProjectPath(fDir.Path());
        const QString file = fDir.File(QStringLiteral("A.jpg"));
        vWriteJPEG(file);
        fContainer.AddImage(file);
        fImage = fContainer.Images()[0];
        fSegment.MakeNewIDGUID();
        fSegment.setImage(fImage);
        fSegment.StdDepthInterval() = {10.0, 10.3};
        fSegment.StackedDepthInterval() = {12.0, 12.3};
        fMarker = fMarkers.AddDataMarker(QStringLiteral("Joint"), TvDataMarker::dmStructure);
    }

    TestDir fDir;
    TvModelTestDB fDB;
    TvFakeProject fProject;
    TvFakeCore fCore{fProject};
    TvImageContainer fContainer{&fProject, nullptr};
    TvImage *fImage = nullptr;
    TvShapedSegment fSegment{fCore, {100, 200}, {400, 200}};
    TvDataMarkerContainer fMarkers{nullptr};
    TvDataMarker *fMarker = nullptr;
};

TEST_F(Structures, aPlacedStructureCutsSquareAcrossTheCoreThroughTheClick)
{
    TvStructure structure(fCore);
    TransmitCounter heard(&structure);
    structure.place(fMarker, &fSegment, {250, 210});

    EXPECT_EQ(heard.fCount, 1);
    EXPECT_EQ(structure.Image(), fImage);
    EXPECT_EQ(fImage->StructureManager().Elements(), std::vector<TvStructure *>{&structure});
    EXPECT_TRUE(structure.MarkerPosition().Equal({250, 210}));
    EXPECT_TRUE(structure.getPlanePoint(0).Equal({250, 210}));
    EXPECT_TRUE(structure.getPlanePoint(1).Equal({250, 170}, 1e-9)) << "straight above, on the top edge";
    EXPECT_TRUE(structure.getPlanePoint(2).Equal({250, 230}, 1e-9)) << "straight below, on the bottom edge";

    double alpha = 0, beta = 0;
    ASSERT_TRUE(structure.GetAlphaBetaQH(alpha, beta));
    EXPECT_NEAR(alpha, 90.0, 1e-9);
    EXPECT_NEAR(structure.intervalOffsetM(), 0.150, 1e-12);
    EXPECT_NEAR(structure.StdDepthM(), 10.150, 1e-12);
    EXPECT_EQ(vAutoValue(structure, C::atStdDepth), QStringLiteral("10.15"));
    EXPECT_EQ(vAutoValue(structure, C::atStackedDepth), QStringLiteral("12.15"));
}

// Traces drawn on the piece, with their angles worked out on the cylinder: point 0 on the face
// toward the camera, points 1 and 2 on the top and bottom edges, d pixels along the core from it.
// The edge points lie at (x +- d, -+r, 0), the face point at (x, 0, -r): the plane's pole runs along
// (r, d, 0), so alpha = atan(r / d). The plane reaches furthest down the hole on the top edge when d
// is positive (beta 90: a quarter turn clockwise, looking down the hole, from the back of the core,
// which lies opposite the orientation line on the face) and on the bottom edge when d is negative
// (beta 270). Top and bottom stick read beta from the line itself.
TEST_F(Structures, alphaAndBetaFollowTheTraceInAllThreeConventions)
{
    struct Case
    {
        double d; // pixels; the radius is 30
        double alpha, betaQH, betaT, betaB;
    } cases[] = {
        {30, 45, 90, 270, 270},
        {-30, 45, 270, 90, 90},
        {30 * std::sqrt(3.0), 30, 90, 270, 270},
        {30 / std::sqrt(3.0), 60, 90, 270, 270},
    };
    for (const Case &c : cases) {
        TvStructure structure(fCore);
        structure.place(fMarker, &fSegment, {250, 200});
        structure.setPlanePoint(1, {250 + c.d, 170});
        structure.setPlanePoint(2, {250 - c.d, 230});
        SCOPED_TRACE(c.d);
        EXPECT_NEAR(vAutoValue(structure, C::atAlphaQH).toDouble(), c.alpha, 0.006);
        EXPECT_NEAR(vAutoValue(structure, C::atAlphaT).toDouble(), c.alpha, 0.006);
        EXPECT_NEAR(vAutoValue(structure, C::atAlphaB).toDouble(), c.alpha, 0.006);
        EXPECT_NEAR(vAutoValue(structure, C::atBetaQH).toDouble(), c.betaQH, 0.006);
        EXPECT_NEAR(vAutoValue(structure, C::atBetaT).toDouble(), c.betaT, 0.006);
        EXPECT_NEAR(vAutoValue(structure, C::atBetaB).toDouble(), c.betaB, 0.006);
        // The plane still crosses the axis under the face point.
        EXPECT_NEAR(structure.intervalOffsetM(), 0.150, 1e-12);
    }
}

TEST_F(Structures, anglesHoldOnlyOnSolidCoreAndBetaOnlyOnOrientedCore)
{
    TvStructure structure(fCore);
    structure.place(fMarker, &fSegment, {250, 200});
    auto alphaColumn = vAutoColumn(C::atAlphaQH);
    auto betaColumn = vAutoColumn(C::atBetaB);
    auto depthColumn = vAutoColumn(C::atStdDepth);
    EXPECT_TRUE(structure.TemplateRow().ValidAtCol(alphaColumn.get()));

    fSegment.fOrientation = TvCoreOrientation::coUnoriented;
    EXPECT_EQ(structure.TemplateRow().ValueAtCol(alphaColumn.get()), QStringLiteral("90.00"));
    EXPECT_EQ(structure.TemplateRow().ValueAtCol(betaColumn.get()), QStringLiteral("-/-"));

    fSegment.fOrientation = TvCoreOrientation::coTopside;
    fSegment.fSolid = false;
    EXPECT_FALSE(structure.TemplateRow().ValidAtCol(alphaColumn.get()));
    EXPECT_FALSE(structure.TemplateRow().ValidAtCol(betaColumn.get()));
    EXPECT_TRUE(structure.TemplateRow().ValidAtCol(depthColumn.get()));
}

TEST_F(Structures, aStructureOffAnySegmentShowsNoFiguresButItsStamps)
{
    TvStructure structure(fCore);
    structure.placeMarker(fMarker, fImage, {50, 50});
    structure.registerCreation();
    fProject.fActivePathSurvey = nullptr;

    EXPECT_EQ(structure.intervalOffsetM(), -1.0);
    EXPECT_EQ(structure.StdDepthM(), -1.0);
    for (C::TvAutomaticType type : {C::atStdDepth, C::atStackedDepth, C::atAlphaQH, C::atBetaT, C::atStdDip,
                                    C::atStackedDipDirection, C::atRefGridXPositionStd, C::atRefGridZPositionStacked})
        EXPECT_EQ(vAutoValue(structure, type), QStringLiteral("-/-")) << int(type);
    EXPECT_EQ(vAutoValue(structure, C::atCreatedByUser), QStringLiteral("geologist"));
    EXPECT_EQ(vAutoValue(structure, C::atImageNumber), QStringLiteral("1"));
    EXPECT_EQ(vAutoValue(structure, C::atLength), QStringLiteral("Invalid Col Type"));
    double alpha = 1, beta = 1;
    EXPECT_FALSE(structure.GetAlphaBetaQH(alpha, beta));
    EXPECT_EQ(alpha, 0.0);
}

// A plane that cannot be computed gives no figures at all rather than the angles of a stale pole or
// of a plane through three points on one line.
TEST_F(Structures, aStructureWithoutAPlaneShowsNoFigures)
{
    struct Case
    {
        const char *name;
        double radiusM;
        RvFPoint p1, p2;
    } cases[] = {
        {"two points fallen together", 0.03, {250, 200}, {250, 230}},
        {"a piece without a radius", 0.0, {250, 170}, {260, 230}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fSegment.setLine({100, 200}, {400, 200}, 0.03);
        TvStructure structure(fCore);
        structure.place(fMarker, &fSegment, {250, 200});
        fSegment.setLine({100, 200}, {400, 200}, c.radiusM);
        structure.setPlanePoint(1, c.p1);
        structure.setPlanePoint(2, c.p2);
        EXPECT_TRUE(structure.AxisPlanePole().Equal(vZero));
        for (C::TvAutomaticType type : {C::atAlphaQH, C::atBetaQH, C::atStdDepth})
            EXPECT_EQ(vAutoValue(structure, type), QStringLiteral("-/-")) << int(type);
        EXPECT_EQ(structure.intervalOffsetM(), -1.0);
    }
    // A piece of no length: the front line has no direction and meets no plane.
    fSegment.setLine({100, 200}, {100, 200}, 0.03);
    TvStructure structure(fCore);
    structure.place(fMarker, &fSegment, {100, 200});
    EXPECT_EQ(vAutoValue(structure, C::atStdDepth), QStringLiteral("-/-"));
}

TEST_F(Structures, theAnglesFollowTheSegmentWhenItChanges)
{
    TvStructure structure(fCore);
    structure.place(fMarker, &fSegment, {250, 200});
    structure.setPlanePoint(1, {280, 170});
    structure.setPlanePoint(2, {230, 230});
    const RvVector before = structure.AxisPlanePole();

    // The piece is drawn thicker and lower: the same points now cut it at another angle.
    fSegment.setLine({100, 210}, {400, 210}, 0.05);
    fSegment.Changed();
    EXPECT_FALSE(structure.AxisPlanePole().Equal(before, 1e-6));
    EXPECT_TRUE(structure.getPlanePoint(1).Equal({280, 170}));
}

TEST_F(Structures, droppingOnAnotherSegmentLeavesTheLabelWhereItWas)
{
    TvShapedSegment other(fCore, {100, 400}, {400, 400});
    other.setImage(fImage);
    TvStructure structure(fCore);
    structure.place(fMarker, &fSegment, {250, 200});
    structure.setMarkerPosition({260, 150});

    structure.DropOnSegment(&other, {150, 410});
    EXPECT_EQ(structure.Segment(), &other);
    EXPECT_EQ(structure.DataMarker(), fMarker);
    EXPECT_TRUE(structure.MarkerPosition().Equal({260, 150}));
    EXPECT_TRUE(structure.getPlanePoint(0).Equal({150, 410}));
    EXPECT_TRUE(structure.getPlanePoint(1).Equal({150, 370}, 1e-9));

    structure.setPlanePoint(1, {170, 370});
    structure.Reset();
    EXPECT_TRUE(structure.getPlanePoint(0).Equal({260, 150}));
    EXPECT_TRUE(structure.getPlanePoint(1).Equal({260, 370}, 1e-9)) << "square across again, at the marker";
}

// Oriented-core measurements reduced by hand, in the bottom-mark convention of oriented-core logging
// as the drill-core measurement procedures of Holcombe Coughlin & Associates (2005) set it out: alpha
// between the plane and the core axis, beta clockwise, looking down the hole, from the bottom mark to
// the lowest point of the trace's ellipse. With a the unit vector down the hole, b the unit vector square to it pointing down in the
// hole's vertical plane and l = -(a x -b) the bottom-mark's left-hand side seen down the hole, the
// trace's long axis runs along a cos(alpha) + (b cos(beta) + l sin(beta)) sin(alpha); with the short
// axis a x (b cos(beta) + l sin(beta)) it spans the plane, whose upward pole gives dip and dip
// direction. For example, a hole plunging 60 toward north and alpha 60, beta 90: a = (0, 0.5, -0.866),
// b = (0, -0.866, -0.5), l = (-1, 0, 0); long axis (-0.866, 0.25, -0.433), short axis (0, -0.866,
// -0.5); pole (-0.5, -0.433, 0.75): dip acos(0.75) = 41.41 toward 229.11.
TEST(StructuresInSitu, oriented_core_measurements_reduce_to_dip_and_dip_direction_as_worked_by_hand)
{
    struct Case
    {
        double plunge, trend, alpha, betaBottomMark, dip, dipDirection;
    } cases[] = {
        {-60, 0, 90, 0, 30, 180},           // square to the hole: the pole is the hole
        {-60, 0, 60, 0, 60, 180},           // lowest point on the bottom mark
        {-60, 0, 60, 90, 41.4096, 229.1066},
        {-60, 0, 60, 270, 41.4096, 130.8934}, // the mirror image across the hole's vertical plane
        {-45, 90, 30, 0, 75, 90},           // a hole toward east
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.plunge << "/" << c.trend << " " << c.alpha << "/" << c.betaBottomMark);
        double alphaQH = 0, betaQH = 0;
        AlphaBetaBStickToQH(c.alpha, c.betaBottomMark, alphaQH, betaQH);
        RvVector axisPole, hole;
        AlphaBetaQHtoAxisPlanePole(alphaQH, betaQH, axisPole);
        PlungeTrendToBoreholeDirection(c.plunge, c.trend, hole);
        double dip = 0, dipDirection = 0;
        InSituPlanePoleToDipAzimuth(AxisPlanePoleToInSituPlanePole(TvCoreOrientation::coBottomside, axisPole, hole),
                                    dip, dipDirection);
        EXPECT_NEAR(dip, c.dip, 1e-4);
        EXPECT_NEAR(dipDirection, c.dipDirection, 1e-4);
    }
}

// The structure reads the hole's direction at its own depth from the active survey.
TEST_F(Structures, inSituFiguresComeFromTheActiveSurveyAtTheStructuresDepth)
{
    SurveyFixture surveys;
    TvPathSurvey *survey = surveys.survey({{0, -60, 0}, {100, -60, 0}});
    fProject.fActivePathSurvey = survey;

    // On this camera a square cut has its pole along the axis; alpha 90 on any hole.
    TvStructure structure(fCore);
    structure.place(fMarker, &fSegment, {250, 200});
    EXPECT_EQ(vAutoValue(structure, C::atStdDip), QStringLiteral("30.00"));
    EXPECT_EQ(vAutoValue(structure, C::atStackedDip), QStringLiteral("30.00"));
    RvVector std, stacked;
    ASSERT_TRUE(structure.GetInSituPosition(true, std));
    ASSERT_TRUE(structure.GetInSituPosition(false, stacked));
    EXPECT_NEAR(std.Z - stacked.Z, 2.0 * std::sin(std::numbers::pi / 3), 1e-9) << "two metres further along a 60 degree hole";
    EXPECT_EQ(vAutoValue(structure, C::atRefGridZPositionStd), vFormatFloat(std.Z, 2));

    struct Case
    {
        const char *name;
        std::function<void()> change;
    } cases[] = {
        {"unoriented core", [&] { fSegment.fOrientation = TvCoreOrientation::coUnoriented; }},
        {"matrix or rubble", [&] { fSegment.fSolid = false; }},
        {"no active survey", [&] { fProject.fActivePathSurvey = nullptr; }},
        {"stacked depth below the survey", [&] { fSegment.StackedDepthInterval() = {99.9, 100.2}; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fSegment.fOrientation = TvCoreOrientation::coBottomside;
        fSegment.fSolid = true;
        fSegment.StackedDepthInterval() = {12.0, 12.3};
        fProject.fActivePathSurvey = survey;
        c.change();
        for (C::TvAutomaticType type : {C::atStdDip, C::atStdDipDirection, C::atStackedDip})
            EXPECT_EQ(vAutoValue(structure, type), QStringLiteral("-/-")) << int(type);
    }
    // Positions need no orientation, only the survey at both depths.
    fSegment.StackedDepthInterval() = {12.0, 12.3};
    fSegment.fOrientation = TvCoreOrientation::coUnoriented;
    fSegment.fSolid = false;
    EXPECT_NE(vAutoValue(structure, C::atRefGridXPositionStacked), QStringLiteral("-/-"));
    fSegment.StackedDepthInterval() = {99.9, 100.2};
    EXPECT_EQ(vAutoValue(structure, C::atRefGridXPositionStd), QStringLiteral("-/-"));
}

TEST_F(Structures, aStructureRecordCarriesItsPointsDepthAndPole)
{
    TvStructure structure(fCore);
    structure.changeIDGUID(guidN(1));
    structure.place(fMarker, &fSegment, {250, 200});
    structure.setPlanePoint(1, {280, 170});

    RecordBytes expected(kStructureClass, 3, guidN(1));
    expected.u32(2).u32(2).u32(3);
    vElementPart(expected, structure).guid(fSegment.IDGUID()).dbl(250).dbl(200);
    for (int i = 0; i < 3; ++i)
        expected.dbl(structure.getPlanePoint(i).X).dbl(structure.getPlanePoint(i).Y);
    const RvVector &pole = structure.AxisPlanePole();
    expected.dbl(0.0).dbl(pole.X).dbl(pole.Y).dbl(pole.Z);
    EXPECT_EQ(structure.SaveToBytes(), expected.Data());

    TvStructure read(fCore);
    read.LoadFromBytes(expected.Data());
    EXPECT_EQ(read.SaveToBytes(), expected.Data());
    EXPECT_TRUE(read.AxisPlanePole().Equal(pole));
}

// Before version 3 the label marker of a structure on a segment was not stored: it is put at the
// middle of the trace. Reading a file is no edit: the stamps stay those of the record.
TEST_F(Structures, anOlderStructureRecordPutsItsLabelAtTheMiddleOfItsTraceWithoutStampingIt)
{
    const QByteArray row = TvTemplateRow().SaveToBytes();
    auto v2 = [&](const QUuid &aSegment) {
        return RecordBytes(kStructureClass, 2, guidN(1))
            .u32(2).u32(2).u32(3)
            .dbl(40000.5).str(QStringLiteral("author")).dbl(40001.5).str(QStringLiteral("editor"))
            .guid(fImage->IDGUID()).guid(fMarker->IDGUID()).raw(row)
            .guid(aSegment).dbl(7).dbl(8)
            .dbl(30).dbl(60).dbl(60).dbl(90).dbl(90).dbl(30)
            .dbl(12.5).dbl(1).dbl(0).dbl(0)
            .Data();
    };
    fProject.fUser = QStringLiteral("reader");
    TvStructure onSegment(fCore);
    onSegment.LoadFromBytes(v2(fSegment.IDGUID()));
    EXPECT_TRUE(onSegment.MarkerPosition().Equal({60, 60}, 1e-12));
    EXPECT_EQ(onSegment.ModifiedBy(), QStringLiteral("editor"));
    EXPECT_EQ(onSegment.ModificationDateTime(), 40001.5);
    EXPECT_EQ(onSegment.Depth(), 12.5);

    TvStructure offSegment(fCore);
    offSegment.LoadFromBytes(v2(QUuid()));
    EXPECT_TRUE(offSegment.MarkerPosition().Equal({7, 8}));

    // Version 1 had no level prefixes and no stamps of its own.
    TvStructure v1(fCore);
    v1.LoadFromBytes(RecordBytes(kStructureClass, 1, guidN(1))
                         .guid(fImage->IDGUID()).guid(guidN(4)).raw(row)
                         .guid(fSegment.IDGUID())
                         .dbl(0).dbl(0).dbl(3).dbl(0).dbl(0).dbl(3)
                         .dbl(0).dbl(0).dbl(0).dbl(1)
                         .Data());
    EXPECT_TRUE(v1.MarkerPosition().Equal({1, 1}, 1e-12));
    EXPECT_EQ(v1.TemplateIDGUID(), guidN(4));
}

TEST_F(Structures, aPointItemStaysOnItsSegmentLineBetweenStartAndEnd)
{
    TvShapedSegment sloped(fCore, {100, 100}, {400, 400});
    sloped.setImage(fImage);
    TvPointItem item(fCore);
    item.place(fMarker, &sloped, {300, 100});
    EXPECT_TRUE(item.Position().Equal({200, 200}, 1e-9)) << "the foot of the perpendicular";
    EXPECT_TRUE(item.MarkerPosition().Equal({300, 100}));
    EXPECT_EQ(fImage->PointItemManager().Elements(), std::vector<TvPointItem *>{&item});

    const struct
    {
        RvFPoint set, expected;
    } cases[] = {
        {{500, 500}, {400, 400}},
        {{0, 50}, {100, 100}},
        {{250, 250}, {250, 250}},
    };
    for (const auto &c : cases) {
        item.setPosition(c.set);
        EXPECT_TRUE(item.Position().Equal(c.expected, 1e-9)) << c.set.X;
    }

    // The segment moves: the point follows onto its new line.
    sloped.setLine({100, 300}, {400, 300}, 0.03);
    sloped.Changed();
    EXPECT_TRUE(item.Position().Equal({250, 300}, 1e-9));
    EXPECT_NEAR(item.intervalOffsetM(), 0.150, 1e-12);

    // The segment transmits without moving (every calculation numbers it): the points on a sloped
    // line stay exactly where they lie, rather than being projected onto it again, a rounding step
    // away, each time.
    sloped.setLine({100.3, 100.7}, {413.9, 377.1}, 0.03);
    for (const RvFPoint at : {RvFPoint{250.13, 250.77}, RvFPoint{333.3, 101.1}, RvFPoint{123.4, 321.7},
                              RvFPoint{401.9, 300.3}, RvFPoint{170.7, 150.1}}) {
        item.setPosition(at);
        const RvFPoint settled = item.Position();
        for (int i = 0; i < 10; ++i)
            sloped.Changed();
        EXPECT_EQ(std::memcmp(&settled, &item.Position(), sizeof settled), 0) << at.X << ", " << at.Y;
    }
}

TEST_F(Structures, aPointItemAnswersDepthsAndPositionsOnly)
{
    TvPointItem item(fCore);
    EXPECT_EQ(item.intervalOffsetM(), 0.0);
    EXPECT_EQ(vAutoValue(item, C::atStdDepth), QStringLiteral("-/-"));
    item.place(fMarker, &fSegment, {180, 190});
    EXPECT_EQ(vAutoValue(item, C::atStdDepth), QStringLiteral("10.08"));
    EXPECT_EQ(vAutoValue(item, C::atStackedDepth), QStringLiteral("12.08"));
    EXPECT_EQ(vAutoValue(item, C::atAlphaQH), QStringLiteral("Invalid Col Type"));
    EXPECT_EQ(vAutoValue(item, C::atStdDip), QStringLiteral("Invalid Col Type"));
    EXPECT_EQ(vAutoValue(item, C::atRefGridYPositionStd), QStringLiteral("-/-"));
}

TEST_F(Structures, aPointItemRecordCarriesItsPosition)
{
    TvPointItem item(fCore);
    item.changeIDGUID(guidN(2));
    item.place(fMarker, &fSegment, {150, 190});
    RecordBytes expected(kPointItemClass, 2, guidN(2));
    expected.u32(2).u32(2).u32(3);
    vElementPart(expected, item).guid(fSegment.IDGUID()).dbl(150).dbl(190).dbl(150).dbl(200);
    EXPECT_EQ(item.SaveToBytes(), expected.Data());

    TvPointItem read(fCore);
    read.LoadFromBytes(expected.Data());
    EXPECT_TRUE(read.Position().Equal({150, 200}));
    EXPECT_EQ(read.SaveToBytes(), expected.Data());
}

} // namespace
