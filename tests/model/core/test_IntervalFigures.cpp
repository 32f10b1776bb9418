/*
 * Checks the figures that interval items on the core show in template columns: end points,
 * discrete intervals and structures are placed through their logs, the core is calculated, and
 * vAutoValue reads each column as text with two decimals, or "-/-" where there is no figure. The
 * fixture lays a single 5 m piece on image A below a block at 0 m, so a depth turns into an x
 * position by depthAt, and all logs share the segment log through one finder. A free-standing test
 * checks vIntervalFiguresValue against figures filled by hand. StructuresOnRealCore adds a thick
 * slanted segment on image B to check that a structure's angles survive the camera mapping and a
 * redrawn segment.
 */
#include "CoreModelFixture.h"
#include "SegmentItemFakes.h"

#include <cmath>

namespace {

using C = TvTemplateColumn;

// Intervals on the project's own core: a block at 0 m and one piece of 5 m from x = 100 to 5100,
// so that an item at x lies at (x - 100) / 1000 m. The item logs are linked to the real segment log.
class IntervalFigures : public CoreModelTest
{
protected:
    IntervalFigures()
    {
        // The markers go into the log format's own container, which the logs below are given.
        TvDataMarkerContainer &markers = fLogFormat.DataMarkerContainer();
        fLith = markers.AddDataMarker(QStringLiteral("Lith"), TvDataMarker::dmContinuousInterval);
        fAlteration = markers.AddDataMarker(QStringLiteral("Alteration"), TvDataMarker::dmContinuousInterval);
        fVein = markers.AddDataMarker(QStringLiteral("Vein"), TvDataMarker::dmDiscreteInterval);
        block(10, 0.0);
        // 5000 pixels for 5 m gives 1000 pixels per metre, the scale depthAt relies on.
        fPiece = segment(100, 5100, cbNatural);
    }

    // For example depthAt(2.5) is at(100 + 2500) = at(2600).
    static RvFPoint depthAt(double aDepthM) { return at(100 + aDepthM * 1000); }

    TvLogFormat fLogFormat;
    TvDataMarker *fLith = nullptr;
    TvDataMarker *fAlteration = nullptr;
    TvDataMarker *fVein = nullptr;
    TvSegment *fPiece = nullptr;
    TvSegmentLogFinder fFinder{fSegments};
    // Both logs get the same container, log format and finder, so a position on the core is
    // resolved through fSegments.
    TvContIntervalEndPointLog fEndPoints{fCore, {&fContainer, &fLogFormat, &fFinder}};
    TvDiscreteIntervalLog fIntervals{fCore, {&fContainer, &fLogFormat, &fFinder}};
};

TEST_F(IntervalFigures, endPointsChainAndCarryTheFiguresOfTheCoreSinceThePreviousOne)
{
    // Placed out of depth order (4.0, 1.0, 2.5) so the chain checked below must come from sorting
    // by depth, not from the order of placing.
    TvContinuousIntervalEndPoint *third = fEndPoints.PlaceEndPoint(fLith, fPiece, depthAt(4.0));
    TvContinuousIntervalEndPoint *first = fEndPoints.PlaceEndPoint(fLith, fPiece, depthAt(1.0));
    TvContinuousIntervalEndPoint *second = fEndPoints.PlaceEndPoint(fLith, fPiece, depthAt(2.5));
    TvContinuousIntervalEndPoint *other = fEndPoints.PlaceEndPoint(fAlteration, fPiece, depthAt(3.0));
    fCore.DoFullCalculation();

    EXPECT_EQ(first->StartPoint(), nullptr);
    EXPECT_EQ(second->StartPoint(), first);
    EXPECT_EQ(third->StartPoint(), second);
    // The Alteration marker keeps its own chain, so its only end point has no start.
    EXPECT_EQ(other->StartPoint(), nullptr);
    // Second runs from first at 1.00 to itself at 2.50: length 2.50 - 1.00 = 1.50, all of it
    // recovered because the piece has no gap there.
    EXPECT_EQ(vAutoValue(*second, C::atStdDepthFrom), QStringLiteral("1.00"));
    EXPECT_EQ(vAutoValue(*second, C::atStdDepthTo), QStringLiteral("2.50"));
    EXPECT_EQ(vAutoValue(*second, C::atStdLength), QStringLiteral("1.50"));
    EXPECT_EQ(vAutoValue(*second, C::atTotalCoreRecovered), QStringLiteral("1.50"));
    // With no start point the interval reaches up to the top of the core at 0.00.
    EXPECT_EQ(vAutoValue(*first, C::atStdDepthFrom), QStringLiteral("0.00")) << "from the top of the core";
    EXPECT_EQ(vAutoValue(*other, C::atStdDepthTo), QStringLiteral("3.00"));

    // Removing the middle end point relinks the chain, so third now spans 1.00 to 4.00 without
    // another calculation.
    fEndPoints.RemoveEndPoint(second);
    EXPECT_EQ(third->StartPoint(), first);
    EXPECT_EQ(vAutoValue(*third, C::atStdDepthFrom), QStringLiteral("1.00"));
    EXPECT_EQ(vAutoValue(*third, C::atStdDepthTo), QStringLiteral("4.00"));
}

TEST_F(IntervalFigures, anEndPointOffTheCoreShowsNoFigures)
{
    // At x 50 and y 300 the point lies left of the piece and off its row, so it sits on no
    // segment.
    TvContinuousIntervalEndPoint *off = fEndPoints.PlaceEndPoint(fLith, fImageA, at(50, 300));
    fCore.DoFullCalculation();
    for (C::TvAutomaticType type : {C::atStdDepthFrom, C::atStackedDepthTo, C::atStdLength, C::atSolidCoreRecovered,
                                    C::atAssignedCoreLoss, C::atRockQualityDesignationM, C::atMatrixRubbleLength,
                                    C::atUnassignedCoreLossMStacked, C::atFracCount_Mech})
        EXPECT_EQ(vAutoValue(*off, type), QStringLiteral("-/-")) << int(type);
    // A column that is not an interval figure gets this text instead of "-/-".
    EXPECT_EQ(vAutoValue(*off, C::atRefGridXPositionStd), QStringLiteral("Invalid Col Type"));
}

// Snapping asks the project's segment log for the closest segment.
TEST_F(IntervalFigures, endPointsMarkedBesideTheCoreSnapOntoItThroughTheSegmentLog)
{
    // Three pixels off the row at x 1600; snapping puts it on the piece's axis, at depth (1600 -
    // 100) / 1000 = 1.50.
    TvContinuousIntervalEndPoint *beside = fEndPoints.PlaceEndPoint(fLith, fImageA, at(1600, kRowY + 3));
    // The same spot on image B is left alone because only the active image snaps.
    TvContinuousIntervalEndPoint *onB = fEndPoints.PlaceEndPoint(fLith, fImageB, at(1600, kRowY + 3));
    fEndPoints.SnapToSegmentLine();
    fCore.DoFullCalculation();
    EXPECT_EQ(beside->Segment(), fPiece);
    EXPECT_TRUE(beside->Position().Equal(at(1600), 1e-9));
    EXPECT_EQ(vAutoValue(*beside, C::atStdDepthTo), QStringLiteral("1.50"));
    EXPECT_EQ(onB->Segment(), nullptr) << "not on the active image";
}

// Losses are held as positive numbers and shown as loss/gain.
TEST(IntervalFigureColumns, lossesShowNegatedAndTheOtherFiguresAsHeld)
{
    RvIntervalFigures figures;
    figures.fAssignedCoreLossM = 0.10;
    figures.fStdTotalCoreLossM = 0.20;
    figures.fStackedTotalCoreLossM = 0.25;
    figures.fTotalCoreRecoveredM = 2.0;
    figures.fSolidCoreRecoveredM = 1.5;
    figures.fRockQualityDesignationM = 1.25;
    figures.fRockQualityDesignationM_Mechanical = 1.0;
    figures.fFracCount = 7;
    figures.fFracCount_Mech = 3;
    // The unassigned losses are derived: 0.20 - 0.10 = 0.10 and 0.25 - 0.10 = 0.15; matrix rubble
    // is total minus solid recovery, 2.0 - 1.5 = 0.50; the counts also show two decimals.
    const struct
    {
        C::TvAutomaticType type;
        const char *shown;
    } cases[] = {
        {C::atAssignedCoreLoss, "-0.10"},          {C::atStdTotalCoreLoss, "-0.20"},
        {C::atStackedTotalCoreLoss, "-0.25"},      {C::atUnassignedCoreLossMStd, "-0.10"},
        {C::atUnassignedCoreLossMStacked, "-0.15"}, {C::atMatrixRubbleLength, "0.50"},
        {C::atSolidCoreRecovered, "1.50"},         {C::atTotalCoreRecovered, "2.00"},
        {C::atRockQualityDesignationM, "1.25"},    {C::atRockQualityDesignationM_Mechanical, "1.00"},
        {C::atFracCount, "7.00"},                  {C::atFracCount_Mech, "3.00"},
    };
    for (const auto &c : cases) {
        QString shown;
        // With true the held figure is written; with false the call still succeeds but writes
        // "-/-".
        ASSERT_TRUE(vIntervalFiguresValue(*vAutoColumn(c.type), true, figures, shown)) << int(c.type);
        EXPECT_EQ(shown, QString::fromLatin1(c.shown)) << int(c.type);
        ASSERT_TRUE(vIntervalFiguresValue(*vAutoColumn(c.type), false, figures, shown));
        EXPECT_EQ(shown, QStringLiteral("-/-"));
    }
    QString untouched = QStringLiteral("kept");
    // A column outside the interval figures returns false and leaves the string untouched.
    EXPECT_FALSE(vIntervalFiguresValue(*vAutoColumn(C::atStdDip), true, figures, untouched));
    EXPECT_EQ(untouched, QStringLiteral("kept"));
}

TEST_F(IntervalFigures, aDiscreteIntervalCarriesTheFiguresBetweenItsEnds)
{
    // The figures are read from the start point, which stands for the interval's row.
    TvDiscreteInterval *interval = fIntervals.PlaceInterval(fVein, fPiece, depthAt(1.0));
    interval->EndPoint().setPosition(depthAt(1.75));
    fCore.DoFullCalculation();
    TvImageElement &row = interval->StartPoint();
    EXPECT_EQ(vAutoValue(row, C::atStdDepthFrom), QStringLiteral("1.00"));
    EXPECT_EQ(vAutoValue(row, C::atStdDepthTo), QStringLiteral("1.75"));
    EXPECT_EQ(vAutoValue(row, C::atStdLength), QStringLiteral("0.75"));
    EXPECT_EQ(vAutoValue(row, C::atTotalCoreRecovered), QStringLiteral("0.75"));

    // An end dragged above the start: the ends swap at the next fix and the figures follow.
    interval->EndPoint().setPosition(depthAt(0.5));
    // The end at 0.5 now lies above the start at 1.0; after the fix the interval runs 0.50 to
    // 1.00, so 0.50 is recovered.
    fIntervals.FixDiscreteIntervalPositions();
    fCore.DoFullCalculation();
    EXPECT_EQ(vAutoValue(row, C::atStdDepthFrom), QStringLiteral("0.50"));
    EXPECT_EQ(vAutoValue(row, C::atTotalCoreRecovered), QStringLiteral("0.50"));
}

// On a core of real thickness seen through the image's camera, a structure keeps its angles while its
// segment is redrawn, and its points follow.
class StructuresOnRealCore : public IntervalFigures
{
protected:
    StructuresOnRealCore()
    {
        // Image B gets a core 0.06 m across so a plane through it has real extent.
        fImageB->Geometry()->setCoreDiamM(0.06);
        fImageB->Geometry()->setCoreOffsetM(0.03);
        fThick = segment(100, 400, cbNatural, segSolid, fImageB);
        // Raising the end to y 120 slants the segment, so its axis is not along the image rows.
        fThick->setEndPoint(at(400, 120));
        // Calculated once here so structures placed in the tests find their segment's positions
        // already worked out.
        fCore.DoFullCalculation();
    }

    TvSegment *fThick = nullptr;
    TvStructureLog fStructures{fCore, {&fContainer, &fLogFormat, &fFinder}};
};

TEST_F(StructuresOnRealCore, aPlaneSetByItsAnglesReadsTheSameAnglesBackFromItsPoints)
{
    TvStructure *structure = fStructures.PlaceStructure(fVein, fThick, at(250, 110));
    // Kept to check that setting a new pole does not move the structure along the axis.
    const double offset = structure->intervalOffsetM();
    const struct
    {
        double alpha, beta;
    } cases[] = {{40, 120}, {75, 300}, {20, 10}};
    for (const auto &c : cases) {
        RvVector pole;
        // Each case turns the angles into a pole, sets it, and reads the angles back from the
        // structure's points.
        AlphaBetaQHtoAxisPlanePole(c.alpha, c.beta, pole);
        structure->SetOffsetPole(offset, pole);
        double alpha = 0, beta = 0;
        ASSERT_TRUE(structure->GetAlphaBetaQH(alpha, beta));
        // Through the camera and back: image points are found by the camera's inverse mapping.
        EXPECT_NEAR(alpha, c.alpha, 1e-3);
        EXPECT_NEAR(beta, c.beta, 1e-3);
        EXPECT_NEAR(structure->intervalOffsetM(), offset, 1e-6);
    }
}

TEST_F(StructuresOnRealCore, redrawingTheSegmentKeepsTheStructuresAnglesAndMovesItsPoints)
{
    TvStructure *structure = fStructures.PlaceStructure(fVein, fThick, at(250, 110));
    RvVector pole;
    AlphaBetaQHtoAxisPlanePole(50, 200, pole);
    structure->SetOffsetPole(structure->intervalOffsetM(), pole);
    // A point of the plane taken before the redraw, to show that redrawing moves it.
    const RvFPoint before = structure->getPlanePoint(1);

    // The end moves to (450, 160), changing length and slant; the angles must stay while the image
    // points move.
    fThick->setEndPoint(at(450, 160));
    double alpha = 0, beta = 0;
    ASSERT_TRUE(structure->GetAlphaBetaQH(alpha, beta));
    EXPECT_NEAR(alpha, 50, 1e-3);
    EXPECT_NEAR(beta, 200, 1e-3);
    EXPECT_FALSE(structure->getPlanePoint(1).Equal(before, 1e-3));
}

} // namespace
