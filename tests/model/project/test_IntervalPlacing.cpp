#include "ProjectFixture.h"
#include "maths/vekAngleConversions.h"
#include "persistence/vekExceptions.h"
#include "project/vekIntervalPlacing.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A tray image at 1000 pixels a metre with two runs of core along y = 100: a block at 10.0 m, a
// segment x 100 to 600 (10.0 to 10.5 m), a block at 11.0 m and a segment x 700 to 900 (11.0 to
// 11.2 m); two continuous-interval markers, "Lith" and "Alteration", each with one interval logged.
class IntervalPlacing : public KRProjectTest
{
protected:
    IntervalPlacing()
    {
        TvFrameDim *tray = fProject->LogFormat().FrameDimContainer().AddFrame(QStringLiteral("Tray"), 1.0, 0.5, 0.1);
        TvImage *image = addImage(QStringLiteral("Tray 1.jpg"));
        image->setFrameDim(tray);
        image->Geometry()->setPixPerMetre(1000);
        image->Geometry()->setCoreDiamM(2e-6);
        image->Geometry()->setCoreOffsetM(1e-6);
        fProject->CoreBlockLog().PlaceCoreBlock(fBlockMarker, image, {90, 100}, true)->setCoreBlockDepthM(10.0);
        fUpper = fProject->SegmentLog().PlaceSegment(fSegmentMarker, image, {100, 100});
        fUpper->setEndPoint({600, 100});
        fProject->CoreBlockLog().PlaceCoreBlock(fBlockMarker, image, {650, 100}, true)->setCoreBlockDepthM(11.0);
        fProject->SegmentLog().PlaceSegment(fSegmentMarker, image, {700, 100})->setEndPoint({900, 100});

        TvDataMarkerContainer &markers = fProject->LogFormat().DataMarkerContainer();
        fLith = markers.AddDataMarker(QStringLiteral("Lith"), TvDataMarker::dmContinuousInterval);
        fAlteration = markers.AddDataMarker(QStringLiteral("Alteration"), TvDataMarker::dmContinuousInterval);
        fProject->Save();
        log().PlaceEndPoint(fLith, fUpper, {150, 100});
        log().PlaceEndPoint(fAlteration, fUpper, {250, 100});
        fProject->Core().DoFullCalculation();
    }

    TvContIntervalEndPointLog &log() const { return fProject->ItemLogs().ContIntervalLog(); }
    static std::vector<QUuid> guidsOf(const TvKRProject &aProject, const QString &aMarker)
    {
        std::vector<QUuid> guids;
        for (const TvContinuousIntervalEndPoint *endPoint : aProject.ItemLogs().ContIntervalLog().Elements())
            if (endPoint->DataMarker() && endPoint->DataMarker()->Name() == aMarker)
                guids.push_back(endPoint->IDGUID());
        std::sort(guids.begin(), guids.end());
        return guids;
    }
    std::vector<double> lithDepths() const
    {
        std::vector<double> depths;
        for (const TvContinuousIntervalEndPoint *endPoint : log().Elements())
            if (endPoint->DataMarker() == fLith)
                depths.push_back(endPoint->StdDepthM());
        std::sort(depths.begin(), depths.end());
        return depths;
    }
    RvIntervalPlacing lithEvery100mm(bool aClear) const
    {
        return {.fDataMarker = fLith, .fClearExisting = aClear, .fStartDepth = 10.05, .fEndDepth = 10.45, .fSpacing = 0.1};
    }

    TvSegment *fUpper = nullptr;
    TvDataMarker *fLith = nullptr;
    TvDataMarker *fAlteration = nullptr;
};

} // namespace

// Clearing takes the chosen marker's intervals only; the new ones lie at their depths once placing
// has recalculated the core, and the project file holds them without a save.
TEST_F(IntervalPlacing, clearsTheChosenMarkerPlacesRecalculatesAndWritesTheFile)
{
    const std::vector<QUuid> oldLith = guidsOf(*fProject, QStringLiteral("Lith"));
    const std::vector<QUuid> alteration = guidsOf(*fProject, QStringLiteral("Alteration"));

    vPlaceIntervals(*fProject, lithEvery100mm(true));

    const std::vector<QUuid> lith = guidsOf(*fProject, QStringLiteral("Lith"));
    ASSERT_EQ(lith.size(), 5u);
    EXPECT_FALSE(std::binary_search(lith.begin(), lith.end(), oldLith[0])) << "the old interval is cleared";
    EXPECT_EQ(guidsOf(*fProject, QStringLiteral("Alteration")), alteration) << "another marker's are kept";
    const std::vector<double> depths = lithDepths();
    for (size_t i = 0; i < depths.size(); ++i)
        EXPECT_NEAR(depths[i], 10.05 + 0.1 * double(i), 1e-6);

    const auto reopened = this->reopened();
    EXPECT_EQ(guidsOf(*reopened, QStringLiteral("Lith")), lith);
    EXPECT_EQ(guidsOf(*reopened, QStringLiteral("Alteration")), alteration);

    // Without clearing the new ones come on top of those there are; depths in the gap after a
    // segment place nothing.
    vPlaceIntervals(*fProject, {.fDataMarker = fLith, .fStartDepth = 11.15, .fEndDepth = 10.35, .fSpacing = 0.2});
    EXPECT_EQ(guidsOf(*fProject, QStringLiteral("Lith")).size(), 5u + 2u);
}

// The file refuses a row half-way through: the cleared interval is back and none of the new ones
// stays, in memory and in the file, and the log goes on working afterwards.
TEST_F(IntervalPlacing, aFailureHalfWayLeavesTheIntervalsAsTheyWere)
{
    const std::vector<QUuid> lith = guidsOf(*fProject, QStringLiteral("Lith"));
    const std::vector<QUuid> alteration = guidsOf(*fProject, QStringLiteral("Alteration"));
    // Two rows are there; the third new one is refused.
    fProject->Database()->Execute(QStringLiteral(
        "CREATE TEMP TRIGGER full_disk BEFORE INSERT ON main.ContIntervals "
        "WHEN (SELECT COUNT(*) FROM main.ContIntervals) >= 4 BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;"));

    EXPECT_THROW(vPlaceIntervals(*fProject, lithEvery100mm(true)), EvException);

    EXPECT_EQ(guidsOf(*fProject, QStringLiteral("Lith")), lith);
    EXPECT_EQ(guidsOf(*fProject, QStringLiteral("Alteration")), alteration);
    ASSERT_EQ(lithDepths().size(), 1u);
    EXPECT_NEAR(lithDepths()[0], 10.05, 1e-6) << "the interval read back lies on its segment again";
    EXPECT_EQ(guidsOf(*reopened(), QStringLiteral("Lith")), lith);
    EXPECT_EQ(guidsOf(*reopened(), QStringLiteral("Alteration")), alteration);

    fProject->Database()->Execute(QStringLiteral("DROP TRIGGER full_disk;"));
    vPlaceIntervals(*fProject, lithEvery100mm(true));
    EXPECT_EQ(guidsOf(*reopened(), QStringLiteral("Lith")).size(), 5u);
}

// A placing that cannot be carried out is refused, saying why, before anything is cleared.
TEST_F(IntervalPlacing, anUnsoundPlacingIsRefusedBeforeAnythingIsCleared)
{
    TvPathSurvey *oneStation = fProject->PathSurveyContainer().MakeNewPathSurvey(QStringLiteral("Collar only"), -90, 0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct Case
    {
        const char *fName;
        RvIntervalPlacing fPlacing;
        const char *fSays;
    } cases[] = {
        {"spacing 0", {.fDataMarker = fLith, .fStartDepth = 10, .fEndDepth = 10.5, .fSpacing = 0}, "greater than 0"},
        {"negative spacing", {.fDataMarker = fLith, .fStartDepth = 10, .fEndDepth = 10.5, .fSpacing = -0.1}, "greater than 0"},
        {"start equal to end", {.fDataMarker = fLith, .fStartDepth = 10.2, .fEndDepth = 10.2, .fSpacing = 0.1}, "must differ"},
        {"no number", {.fDataMarker = fLith, .fStartDepth = nan, .fEndDepth = 10.5, .fSpacing = 0.1}, "must be numbers"},
        {"no marker", {.fStartDepth = 10, .fEndDepth = 10.5, .fSpacing = 0.1}, "continuous-interval data marker"},
        {"a segment marker", {.fDataMarker = fSegmentMarker, .fStartDepth = 10, .fEndDepth = 10.5, .fSpacing = 0.1},
         "continuous-interval data marker"},
        {"a survey of one station",
         {.fDataMarker = fLith, .fPathSurvey = oneStation, .fStartDepth = -10, .fEndDepth = -10.5, .fSpacing = 0.1},
         "needs two stations"},
        // 1 mm over a 1 km hole: a million and one markers.
        {"too many markers", {.fDataMarker = fLith, .fStartDepth = 0, .fEndDepth = 1000, .fSpacing = 0.001},
         "would place 1000001 data markers; at most 10000"},
    };
    const std::vector<QUuid> lith = guidsOf(*fProject, QStringLiteral("Lith"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fName);
        RvIntervalPlacing placing = c.fPlacing;
        placing.fClearExisting = true;
        EXPECT_TRUE(vIntervalPlacingProblem(placing).contains(QString::fromLatin1(c.fSays))) << vIntervalPlacingProblem(placing).toStdString();
        EXPECT_THROW(vPlaceIntervals(*fProject, placing), EvException);
        EXPECT_EQ(guidsOf(*fProject, QStringLiteral("Lith")), lith);
    }
    EXPECT_EQ(guidsOf(*reopened(), QStringLiteral("Lith")), lith);
}

// The count the limit is checked against is what placing walks through: both ends included, either
// way round, an even spacing keeping its last depth despite rounding.
TEST(IntervalPlacingCount, countsBothEndsInEitherDirection)
{
    const struct
    {
        double fStart, fEnd, fSpacing, fCount;
    } cases[] = {
        {10.0, 10.5, 0.1, 6},   {10.5, 10.0, 0.1, 6},  {10.0, 10.55, 0.1, 6}, {0.0, 1000.0, 0.1, 10001},
        {55.5, 10.0, 15.0, 4},  {10.0, 11.0, 2.0, 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(vIntervalPlacingCount(c.fStart, c.fEnd, c.fSpacing), c.fCount) << c.fStart << " to " << c.fEnd;
    EXPECT_TRUE(std::isinf(vIntervalPlacingCount(10, 11, 0)));
    EXPECT_GT(vIntervalPlacingCount(0, 1e6, 1e-9), 1e14) << "no overflow on absurd spacings";
}

// By elevation: each elevation becomes a depth on the survey; a vertical hole from a collar at 0 m
// takes -10.1 to -10.4 m down to 10.1 to 10.4 m along the hole.
TEST_F(IntervalPlacing, placesByElevationOnASurveyOfTwoStations)
{
    TvPathSurvey *survey = fProject->PathSurveyContainer().MakeNewPathSurvey(QStringLiteral("Gyro"), -90, 0);
    RvVector down;
    PlungeTrendToBoreholeDirection(-90, 0, down);
    ASSERT_GE(survey->AddPathElement({50, down}), 0);
    survey->CalculateInterpolants();
    double top = 1.0;
    double bottom = 1.0;
    ASSERT_TRUE(vSurveyElevationRange(*survey, top, bottom));
    EXPECT_NEAR(top, 0.0, 1e-9);
    EXPECT_NEAR(bottom, -50.0, 1e-6);

    vPlaceIntervals(*fProject, {.fDataMarker = fLith,
                                .fClearExisting = true,
                                .fPathSurvey = survey,
                                .fStartDepth = -10.1,
                                .fEndDepth = -10.4,
                                .fSpacing = 0.1});
    const std::vector<double> depths = lithDepths();
    ASSERT_EQ(depths.size(), 4u);
    for (size_t i = 0; i < depths.size(); ++i)
        EXPECT_NEAR(depths[i], 10.1 + 0.1 * double(i), 0.011) << "the survey finds a depth to 1 cm";
}
