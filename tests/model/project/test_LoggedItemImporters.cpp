#include "ChildProcess.h"
#include "ProjectFixture.h"
#include "SheetFixtures.h"
#include "maths/vekAngleConversions.h"
#include "spreadsheets/vekExcelExport.h"
#include "project/vekLoggedItemImporters.h"
#include "items/vekStructures.h"
#include "spreadsheets/vekWorkbookWriter.h"
#include "persistence/vekNumberFormat.h"

#include <cmath>
#include <csignal>
#include <unistd.h>
#include <functional>
#include <map>
#include <variant>
#include <vector>

namespace {

// A tray image at 1000 pixels a metre with two runs of core along y = 100: a block at 10.0 m, a
// segment x 100 to 600 (10.0 to 10.5 m), a block at 11.0 m and a segment x 700 to 900 (11.0 to
// 11.2 m). Depths from 10.5 to 11.0 lie in the gap after the first segment. The core is
// hair-thin, so that lengths are drawn lengths.
class LoggedItemImport : public KRProjectTest
{
protected:
    LoggedItemImport()
    {
        TvFrameDim *tray = fProject->LogFormat().FrameDimContainer().AddFrame(QStringLiteral("Tray"), 1.0, 0.5, 0.1);
        fImage = addImage(QStringLiteral("Tray 1.jpg"));
        fImage->setFrameDim(tray);
        fImage->Geometry()->setPixPerMetre(1000);
        fImage->Geometry()->setCoreDiamM(2e-6);
        fImage->Geometry()->setCoreOffsetM(1e-6);
        fProject->CoreBlockLog().PlaceCoreBlock(fBlockMarker, fImage, {90, 100}, true)->setCoreBlockDepthM(10.0);
        fUpper = fProject->SegmentLog().PlaceSegment(fSegmentMarker, fImage, {100, 100});
        fUpper->setEndPoint({600, 100});
        fProject->CoreBlockLog().PlaceCoreBlock(fBlockMarker, fImage, {650, 100}, true)->setCoreBlockDepthM(11.0);
        fLower = fProject->SegmentLog().PlaceSegment(fSegmentMarker, fImage, {700, 100});
        fLower->setEndPoint({900, 100});
        fProject->Core().DoFullCalculation();

        TvDataMarkerContainer &markers = fProject->LogFormat().DataMarkerContainer();
        fSample = markers.AddDataMarker(QStringLiteral("Sample"), TvDataMarker::dmPoint);
        fVein = markers.AddDataMarker(QStringLiteral("Vein"), TvDataMarker::dmDiscreteInterval);
        fJoint = markers.AddDataMarker(QStringLiteral("Joint"), TvDataMarker::dmStructure);
        fLith = markers.AddDataMarker(QStringLiteral("Lith"), TvDataMarker::dmContinuousInterval);
        TvTemplate *samples = fProject->LogFormat().TemplateContainer().AddTemplate(QStringLiteral("Samples"), fSample);
        fRock = samples->AddColumn(TvTemplateColumn::atManual, QStringLiteral("Rock"), nullptr);
    }

    // Rows from row 2 under a heading row; columns from A.
    void writeSheet(std::initializer_list<std::initializer_list<RvCell>> aRows)
    {
        const QString file = fDir.File(QStringLiteral("items.xlsx"));
        vWriteRowsSheet(file, aRows);
        fXls.SetFileName(file);
    }
    // A core of real thickness lying on the tray floor, instead of the hair-thin one: structures then
    // have a plane to cut through it.
    void useCoreOfRealThickness(double aDiamM = 0.0635, double aOffsetM = 0.0635)
    {
        // The rectified frame spans the 1 m tray at the same scale, so that the project opened again
        // takes that scale from it.
        fImage->UFrame()->Place({RvFPoint{0, 0}, RvFPoint{1000, 0}, RvFPoint{1000, 500}, RvFPoint{0, 500}});
        fImage->setFrameDim(fImage->FrameDim());
        fImage->Geometry()->setCoreDiamM(aDiamM);
        fImage->Geometry()->setCoreOffsetM(aOffsetM);
        fProject->Core().DoFullCalculation();
    }
    static void assign(TvDataMarkerImporter &aImporter, const std::vector<int> &aColumns)
    {
        auto column = aColumns.begin();
        for (auto &mapping : aImporter.ColMappings())
            mapping.ExcelColIdx = column != aColumns.end() ? *column++ : -1;
    }

    // An importer of each kind of item, with the sheet columns it reads: depth from (column B), depth
    // to, then alpha and beta for structures.
    struct ImporterCase
    {
        TvDataMarker *fMarker;
        std::function<std::unique_ptr<TvDataMarkerImporter>()> fMake;
        std::vector<int> fColumns;
    };
    std::vector<ImporterCase> importerOfEachKind()
    {
        const auto make = [this]<typename T>(TvDataMarker *aMarker) {
            return [this, aMarker] { return std::make_unique<T>(fXls, *fProject, aMarker, fLog); };
        };
        return {
            {fSample, make.template operator()<TvPointImporter>(fSample), {1}},
            {fLith, make.template operator()<TvContinuousIntervalImporter>(fLith), {1}},
            {fVein, make.template operator()<TvDiscreteIntervalImporter>(fVein), {1, 2}},
            {fJoint, make.template operator()<TvStructureImporter>(fJoint), {1, -1, 3, 4}},
        };
    }

    TvExcelImporter fXls;
    QStringList fLog;
    TvImage *fImage = nullptr;
    TvSegment *fUpper = nullptr;
    TvSegment *fLower = nullptr;
    TvDataMarker *fSample = nullptr;
    TvDataMarker *fVein = nullptr;
    TvDataMarker *fJoint = nullptr;
    TvDataMarker *fLith = nullptr;
    TvTemplateColumn *fRock = nullptr;
};

constexpr std::monostate _{};

// Angles in degrees that are equal up to whole turns, to well within what the grids show.
void expectSameAngle(double aActual, double aExpected)
{
    EXPECT_NEAR(std::remainder(aActual - aExpected, 360.0), 0.0, 1e-3) << aActual << " for " << aExpected;
}

// The imported structure that crosses the core at the depth.
const TvStructure *structureAt(const TvKRProject &aProject, double aStdDepthM)
{
    for (const TvStructure *structure : aProject.ItemLogs().StructureLog().Elements())
        if (structure->Segment() && std::fabs(structure->StdDepthM() - aStdDepthM) < 1e-6)
            return structure;
    return nullptr;
}

TEST_F(LoggedItemImport, pointsArePlacedByStdDepthElseStackedAndBadOrEmptyRowsAreCountedAsFailed)
{
    writeSheet({
        {10.25, _, "Granite"},  // on the upper segment
        {},                     // empty row
        {_, 11.1, "Basalt"},    // stacked depth on the lower segment
        {10.7, _, _},           // in the gap: on the image, off the core
        {9.0, _, "Above"},      // above the first segment
        {"deep", _, _},         // no number
    });
    TvPointImporter importer(fXls, *fProject, fSample, fLog);
    EXPECT_EQ(importer.ColMappings().size(), 2u);
    EXPECT_EQ(importer.ColMappings()[0].Name, QStringLiteral("Std Depth"));
    EXPECT_EQ(importer.ColMappings()[1].Name, QStringLiteral("Stacked Depth"));
    assign(importer, {1, 2});
    importer.TemplateRowImporter().AddColMapping(fRock, 3);
    TransmitCounter heard(&fProject->ItemLogs().PointItemLog());
    importer.Import(2);

    EXPECT_EQ(fLog, (QStringList{QStringLiteral("Importing Data Marker: Sample"), QString(),
                                 QStringLiteral("Failed to import row: 3"),
                                 QStringLiteral("Error at row: 6 Std depth 9 lies off every segment of the core"),
                                 QStringLiteral("Failed to import row: 6"), QStringLiteral("Failed to import row: 7"),
                                 QString(),
                                 QStringLiteral("Successfully imported 3 rows."),
                                 QStringLiteral("Failed to import 3 rows.")}));
    EXPECT_EQ(heard.fCount, 1);
    const auto &points = fProject->ItemLogs().PointItemLog().Elements();
    ASSERT_EQ(points.Count(), 3);
    std::map<QString, const TvPointItem *> byRock;
    for (const TvPointItem *point : points)
        byRock[point->TemplateRow().ValueAtCol(fRock)] = point;
    ASSERT_EQ(byRock.size(), 3u);
    EXPECT_EQ(byRock[QStringLiteral("Granite")]->Segment(), fUpper);
    EXPECT_NEAR(byRock[QStringLiteral("Granite")]->MarkerPosition().X, 350, 1e-3);
    EXPECT_FALSE(byRock[QStringLiteral("Granite")]->Selected());
    EXPECT_EQ(byRock[QStringLiteral("Basalt")]->Segment(), fLower);
    const TvPointItem *inGap = byRock[QString()];
    EXPECT_EQ(inGap->Segment(), nullptr);
    EXPECT_EQ(inGap->Image(), fImage);
    EXPECT_TRUE(inGap->Selected());
}

TEST_F(LoggedItemImport, anImportThatFailsPartWayKeepsNumbersAndAnnouncesWhatItPlacedAndPassesTheErrorOn)
{
    writeSheet({{10.25}, {10.3}, {10.35}});
    // The database refuses the second point's row (the first point's row it takes again).
    fProject->KRDatabase().Execute(QStringLiteral(
        "CREATE TRIGGER refuse BEFORE INSERT ON PointItems WHEN (SELECT COUNT(*) FROM PointItems) >= 1 "
        "AND NOT EXISTS (SELECT 1 FROM PointItems WHERE PointItemID = NEW.PointItemID) "
        "BEGIN SELECT RAISE(ABORT, 'disk full'); END;"));
    TvPointImporter importer(fXls, *fProject, fSample, fLog);
    assign(importer, {1});
    TransmitCounter heard(&fProject->ItemLogs().PointItemLog());
    EXPECT_THROW(importer.Import(2), EvSQLite);

    // The import stopped at the second row: the point it was placing stays in memory for the next
    // save, like the first, and both have their depths and numbers.
    EXPECT_EQ(heard.fCount, 1);
    const auto &points = fProject->ItemLogs().PointItemLog().Elements();
    ASSERT_EQ(points.Count(), 2);
    std::vector<std::pair<int, double>> placed;
    for (const TvPointItem *point : points)
        placed.emplace_back(point->ItemNumber(), point->StdDepthM());
    std::sort(placed.begin(), placed.end());
    EXPECT_EQ(placed[0].first, 1);
    EXPECT_NEAR(placed[0].second, 10.25, 1e-5);
    EXPECT_EQ(placed[1].first, 2);
    EXPECT_NEAR(placed[1].second, 10.3, 1e-5);
}

TEST_F(LoggedItemImport, aStartRowBeyondTheSheetImportsNothing)
{
    writeSheet({{10.25}});
    TvPointImporter importer(fXls, *fProject, fSample, fLog);
    assign(importer, {1});
    importer.Import(5);
    EXPECT_EQ(fLog, (QStringList{QStringLiteral("Importing Data Marker: Sample"), QString(), QString(),
                                 QStringLiteral("Successfully imported 0 rows."),
                                 QStringLiteral("Failed to import 0 rows."), QStringLiteral("No items were imported.")}));
    EXPECT_TRUE(fProject->ItemLogs().PointItemLog().Elements().IsEmpty());
}

// A value repeated down a column is kept once and shared by the items that hold it: a million rows
// of a few rock codes held a million copies of them.
TEST_F(LoggedItemImport, aTextRepeatedDownAColumnIsKeptOnceForTheItemsThatHoldIt)
{
    writeSheet({{10.1, "Granite"}, {10.2, "Gneiss"}, {10.3, "Granite"}, {10.4, "Granite"}});
    TvPointImporter importer(fXls, *fProject, fSample, fLog);
    assign(importer, {1});
    importer.TemplateRowImporter().AddColMapping(fRock, 2);
    importer.Import(2);
    std::map<double, QString> rocks;
    for (TvPointItem *point : fProject->ItemLogs().PointItemLog().Elements())
        rocks[std::round(point->StdDepthM() * 10) / 10] = point->TemplateRow().ValueAtCol(fRock);
    ASSERT_EQ(rocks.size(), 4u);
    EXPECT_EQ(rocks[10.1], QStringLiteral("Granite"));
    EXPECT_EQ(rocks[10.2], QStringLiteral("Gneiss"));
    for (const double depth : {10.3, 10.4}) {
        EXPECT_EQ(rocks[depth], QStringLiteral("Granite"));
        EXPECT_EQ(rocks[depth].constData(), rocks[10.1].constData()) << depth << " keeps a copy of its own";
    }
}

// The import tells how far it has come after each row, up to the whole. Cancelled part-way, it
// takes every item it placed out again, from the project and from its file, for every kind of item;
// the same import let run places them all.
TEST_F(LoggedItemImport, aCancelledImportLeavesNoItemOfItsOwnAndOneLetRunPlacesEveryRow)
{
    useCoreOfRealThickness();
    fProject->Save();
    // Depth from, depth to, alpha, beta.
    writeSheet({{10.05, 10.1, 30.0, 120.0}, {10.15, 10.2, 30.0, 120.0}, {10.25, 10.3, 30.0, 120.0}});
    const auto count = [](const TvKRProject &aProject, TvDataMarker::TvDataType aKind) {
        const TvKRItemLogs &items = aProject.ItemLogs();
        switch (aKind) {
        case TvDataMarker::dmPoint:
            return items.PointItemLog().Count();
        case TvDataMarker::dmContinuousInterval:
            return items.ContIntervalLog().Count();
        case TvDataMarker::dmDiscreteInterval:
            return items.DiscreteIntervalLog().Count();
        default:
            return items.StructureLog().Count();
        }
    };
    const std::vector<ImporterCase> cases = importerOfEachKind();
    for (const ImporterCase &c : cases) {
        SCOPED_TRACE(c.fMarker->Name().toStdString());
        const TvDataMarker::TvDataType kind = c.fMarker->DataType();
        const int before = count(*fProject, kind);

        // Stopped once two of the three rows are in.
        const std::unique_ptr<TvDataMarkerImporter> cancelled = c.fMake();
        assign(*cancelled, c.fColumns);
        std::vector<double> heard;
        fLog.clear();
        EXPECT_THROW(cancelled->Import(2, [&](double aFraction) {
            heard.push_back(aFraction);
            return aFraction < 0.6;
        }), EvCancelled);
        EXPECT_EQ(heard, (std::vector<double>{0.0, 1.0 / 3, 2.0 / 3}));
        EXPECT_TRUE(fLog.contains(QStringLiteral("Import cancelled: no items were imported.")))
            << fLog.join(u'\n').toStdString();
        EXPECT_EQ(count(*fProject, kind), before);
        EXPECT_EQ(count(*reopened(), kind), before);

        // Let run, the same import places every row.
        const std::unique_ptr<TvDataMarkerImporter> finished = c.fMake();
        assign(*finished, c.fColumns);
        heard.clear();
        fLog.clear();
        finished->Import(2, [&](double aFraction) {
            heard.push_back(aFraction);
            return true;
        });
        EXPECT_EQ(heard, (std::vector<double>{0.0, 1.0 / 3, 2.0 / 3, 1.0}));
        EXPECT_TRUE(fLog.contains(QStringLiteral("Successfully imported 3 rows."))) << fLog.join(u'\n').toStdString();
        EXPECT_GT(count(*fProject, kind), before);
        EXPECT_EQ(count(*reopened(), kind), count(*fProject, kind));
    }
}

// Cancelled half-way through a sheet of many rows, an import rolls back its transaction: the file
// is left byte for byte as it was, its size too, and the project's lists hold the items they held,
// in their order, with the continuous intervals chained as before. Items of the same kind imported
// earlier stay.
TEST_F(LoggedItemImport, anImportCancelledHalfWayLeavesTheFileAsItWasAndTheListsAsTheyWere)
{
    useCoreOfRealThickness();
    const std::vector<ImporterCase> cases = importerOfEachKind();
    // Rows of depth from, depth to, alpha and beta along the upper segment.
    const auto writeRows = [this](int aRows) {
        TvWorkbookWriter writer(1);
        writer.SetText(0, 1, 1, QStringLiteral("Heading"), 0);
        for (int i = 0; i < aRows; ++i) {
            const double from = 10.01 + 0.48 * i / aRows;
            const double cells[] = {from, from + 0.005, 30.0 + i % 40, 120.0};
            for (int col = 0; col < 4; ++col)
                writer.SetNumber(0, i + 2, col + 1, cells[col], 0);
        }
        const QString file = fDir.File(QStringLiteral("rows.xlsx"));
        writer.Save(file);
        fXls.SetFileName(file);
    };
    // What the project holds of its items, in their order, and where each end point's interval starts.
    const auto lists = [this] {
        QStringList held;
        const TvKRItemLogs &items = fProject->ItemLogs();
        for (const TvPointItem *item : items.PointItemLog().Elements())
            held << QStringLiteral("point ") + item->IDGUID().toString();
        for (const TvContinuousIntervalEndPoint *end : items.ContIntervalLog().Elements())
            held << QStringLiteral("end ") + end->IDGUID().toString() + QStringLiteral(" from ")
                        + (end->StartPoint() ? end->StartPoint()->IDGUID().toString() : QStringLiteral("the top"));
        for (const TvDiscreteInterval *interval : items.DiscreteIntervalLog().Elements())
            held << QStringLiteral("interval ") + interval->IDGUID().toString();
        for (const TvStructure *structure : items.StructureLog().Elements())
            held << QStringLiteral("structure ") + structure->IDGUID().toString();
        held << QStringLiteral("core items %1, elements %2")
                    .arg(fProject->Core().CoreItems().size())
                    .arg(fProject->Core().ImageElements().size());
        held << QStringLiteral("on the image %1 %2 %3 %4 %5")
                    .arg(fImage->IEManager().Count())
                    .arg(fImage->PointItemManager().Count())
                    .arg(fImage->ContIntervalManager().Count())
                    .arg(fImage->DiscIntervalManager().Count())
                    .arg(fImage->StructureManager().Count());
        return held;
    };
    for (const ImporterCase &c : cases) {
        SCOPED_TRACE(c.fMarker->Name().toStdString());
        // Three rows of the kind are in the project and its file already.
        writeRows(3);
        const std::unique_ptr<TvDataMarkerImporter> earlier = c.fMake();
        assign(*earlier, c.fColumns);
        earlier->Import(2);
        fProject->Save();
        const QByteArray file = readFile(projectFile());
        const QStringList held = lists();

        writeRows(1500);
        const std::unique_ptr<TvDataMarkerImporter> cancelled = c.fMake();
        assign(*cancelled, c.fColumns);
        fLog.clear();
        EXPECT_THROW(cancelled->Import(2, [](double aFraction) { return aFraction < 0.5; }), EvCancelled);
        EXPECT_TRUE(fLog.contains(QStringLiteral("Import cancelled: no items were imported.")))
            << fLog.join(u'\n').toStdString();
        ASSERT_TRUE(fProject->Database()->IsOpen());
        EXPECT_FALSE(fProject->Database()->InTransaction());
        const QByteArray after = readFile(projectFile());
        EXPECT_EQ(after.size(), file.size());
        EXPECT_TRUE(after == file) << "the file's bytes changed";
        EXPECT_EQ(lists(), held);
        EXPECT_EQ(reopened()->ItemLogs().PointItemLog().Count(), fProject->ItemLogs().PointItemLog().Count());
    }
}

TEST_F(LoggedItemImport, eachKindCanImportOnlyWithTheColumnsThatLocateAnItem)
{
    TvPointImporter points(fXls, *fProject, fSample, fLog);
    TvContinuousIntervalImporter lith(fXls, *fProject, fLith, fLog);
    TvDiscreteIntervalImporter veins(fXls, *fProject, fVein, fLog);
    TvStructureImporter joints(fXls, *fProject, fJoint, fLog);
    struct Case
    {
        const char *fWhat;
        TvDataMarkerImporter &fImporter;
        std::initializer_list<int> fColumns;
        bool fCanImport;
    };
    const Case cases[] = {
        {"point, nothing", points, {}, false},
        {"point, stacked only", points, {-1, 2}, true},
        {"continuous, std to", lith, {1}, true},
        {"discrete, std from and stacked to", veins, {1, -1, -1, 4}, false},
        {"discrete, stacked pair", veins, {-1, -1, 3, 4}, true},
        {"structure, depth and alpha/beta Q", joints, {1, -1, 3, 4}, true},
        {"structure, goniometer without core stick", joints, {1, -1, -1, -1, 5, 6}, false},
        {"structure, goniometer", joints, {-1, 2, -1, -1, 5, 6, 7}, true},
        {"structure, dip without a survey", joints, {1, -1, -1, -1, -1, -1, -1, 8, 9}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fWhat);
        assign(c.fImporter, c.fColumns);
        EXPECT_EQ(c.fImporter.CanImport(), c.fCanImport);
    }
    EXPECT_EQ(joints.ColMappings().size(), 9u);
    EXPECT_EQ(joints.ColMappings()[6].Name, QStringLiteral("Corestick (T/B)"));
    EXPECT_EQ(joints.ColMappings()[8].Name, QStringLiteral("Dip direction"));
}

TEST_F(LoggedItemImport, aDiscreteIntervalWithoutItsStdPairIsPlacedByItsStackedPair)
{
    // Stacked depths stack the upper segment up from the next block: 10.5 to 11.0 m.
    writeSheet({
        {10.1, _, 10.6, 10.8},
        {10.2, 10.3, _, _},
    });
    TvDiscreteIntervalImporter importer(fXls, *fProject, fVein, fLog);
    assign(importer, {1, 2, 3, 4});
    importer.Import(2);
    EXPECT_EQ(fLog.filter(QStringLiteral("Successfully")), QStringList{QStringLiteral("Successfully imported 2 rows.")});
    const auto &intervals = fProject->ItemLogs().DiscreteIntervalLog().Elements();
    ASSERT_EQ(intervals.Count(), 2);
    std::vector<double> starts;
    for (const TvDiscreteInterval *interval : intervals)
        starts.push_back(interval->StartPoint().MarkerPosition().X);
    std::sort(starts.begin(), starts.end());
    EXPECT_NEAR(starts[0], 200, 1e-3); // stacked 10.6
    EXPECT_NEAR(starts[1], 300, 1e-3); // std 10.2
}

TEST_F(LoggedItemImport, structuresTakeTheFirstWayTheRowFillsAndReportTheDefaultsTheyFallBackOn)
{
    // A plane is drawn through the core's outline: the hair-thin core has none to speak of.
    useCoreOfRealThickness();
    // Std depth, Alpha_Q, Beta_Q, Alpha_B/T, Beta_B/T, core stick.
    writeSheet({
        {10.1, 45.0, _, _, _, _},        // beta defaults to 0
        {10.2, _, _, 30.0, 20.0, "t"},   // top-side stick
        {10.3, _, _, 30.0, 20.0, "X"},   // stick defaults to B
        {10.4, _, _, 30.0, 20.0, _},     // stick defaults to B
        {10.8, 60.0, 90.0, 10.0, 10.0, "T"}, // in the gap; the Q angles win
        {10.45, _, _, _, _, _},          // no way to orient the plane
    });
    TvStructureImporter importer(fXls, *fProject, fJoint, fLog);
    assign(importer, {1, -1, 2, 3, 4, 5, 6});
    ASSERT_TRUE(importer.CanImport());
    importer.Import(2);

    EXPECT_EQ(fLog.filter(QStringLiteral("row:")),
              (QStringList{QStringLiteral("Error at row: 2 Could not read Beta, defaulting to 0"),
                           QStringLiteral("Error at row: 4 Could not read core stick, defaulting to B"),
                           QStringLiteral("Error at row: 5 Could not read core stick, defaulting to B"),
                           QStringLiteral("Failed to import row: 7")}));
    EXPECT_TRUE(fLog.contains(QStringLiteral("Successfully imported 5 rows.")));
    const auto &structures = fProject->ItemLogs().StructureLog().Elements();
    ASSERT_EQ(structures.Count(), 5);
    const TvStructure *offCore = nullptr;
    for (const TvStructure *structure : structures)
        if (!structure->Segment())
            offCore = structure;
    ASSERT_NE(offCore, nullptr);
    RvVector expected;
    AlphaBetaQHtoAxisPlanePole(60.0, 90.0, expected);
    EXPECT_NEAR(offCore->AxisPlanePole().X, expected.X, 1e-12);
    EXPECT_NEAR(offCore->AxisPlanePole().Y, expected.Y, 1e-12);
    EXPECT_NEAR(offCore->AxisPlanePole().Z, expected.Z, 1e-12);
}

// On a piece of core of real thickness each imported structure's three points carry the angles given
// and cross the core at the depth given, also once the project is opened again. A plane along the core
// (alpha 0) crosses it at no depth and cannot be drawn on it: the row fails and says why.
TEST_F(LoggedItemImport, structuresOnARealPieceOfCoreReadBackTheAnglesAndDepthsGiven)
{
    useCoreOfRealThickness();
    const struct
    {
        double fDepth, fAlpha, fBeta;
    } given[] = {{10.1, 45, 0}, {10.2, 30, 120}, {10.3, 80, 270}, {10.4, 10, 45}, {10.45, 89, 359}};
    writeSheet({{10.1, 45.0, 0.0}, {10.2, 30.0, 120.0}, {10.3, 80.0, 270.0}, {10.4, 10.0, 45.0}, {10.45, 89.0, 359.0},
                {10.25, 0.0, 30.0}});
    TvStructureImporter importer(fXls, *fProject, fJoint, fLog);
    assign(importer, {1, -1, 2, 3});
    importer.Import(2);
    EXPECT_EQ(fLog.filter(QStringLiteral("row:")),
              (QStringList{QStringLiteral("Error at row: 7 The plane cannot be drawn on the segment: it runs along the core, or the core "
                                          "has no thickness there"),
                           QStringLiteral("Failed to import row: 7")}));
    EXPECT_EQ(fProject->ItemLogs().StructureLog().Count(), 5);

    fProject->Save();
    const std::unique_ptr<TvKRProject> again = reopened();
    for (const TvKRProject *project : {fProject.get(), again.get()}) {
        SCOPED_TRACE(project == fProject.get() ? "imported" : "opened again");
        for (const auto &g : given) {
            SCOPED_TRACE(g.fDepth);
            const TvStructure *structure = structureAt(*project, g.fDepth);
            ASSERT_NE(structure, nullptr);
            EXPECT_EQ(structure->Segment()->IDGUID(), fUpper->IDGUID());
            double alpha = 0, beta = 0;
            ASSERT_TRUE(structure->GetAlphaBetaQH(alpha, beta));
            expectSameAngle(alpha, g.fAlpha);
            expectSameAngle(beta, g.fBeta);
        }
    }
}

// Structures given by dip and dip direction are turned into the core's frame through the active survey
// at their depth, and their in-situ pole gives back what was given. A plane that contains the hole runs
// along the core: the row fails and says why.
TEST_F(LoggedItemImport, structuresGivenByDipAndDipDirectionReadBackInSitu)
{
    useCoreOfRealThickness();
    TvPathSurvey *survey = fProject->PathSurveyContainer().MakeNewPathSurvey(QStringLiteral("Survey"), -60, 30);
    RvVector down;
    PlungeTrendToBoreholeDirection(-60, 30, down);
    ASSERT_GE(survey->AddPathElement({50, down}), 0);
    survey->CalculateInterpolants();
    fProject->PathSurveyContainer().setActivePathSurvey(survey);
    fLower->setCoreOrientation(TvCoreOrientation::coUnoriented);

    // Std depth, then the dip and the dip direction in the last two of the nine columns.
    writeSheet({{10.1, 40.0, 120.0}, {10.3, 75.0, 300.0}, {10.2, 90.0, 120.0}, {11.1, 20.0, 200.0}});
    TvStructureImporter importer(fXls, *fProject, fJoint, fLog);
    assign(importer, {1, -1, -1, -1, -1, -1, -1, 2, 3});
    ASSERT_TRUE(importer.CanImport());
    importer.Import(2);
    EXPECT_EQ(fLog.filter(QStringLiteral("row:")),
              (QStringList{QStringLiteral("Error at row: 4 The plane cannot be drawn on the segment: it runs along the core, or the core "
                                          "has no thickness there"),
                           QStringLiteral("Failed to import row: 4"),
                           QStringLiteral("Error at row: 5 Segment is unoriented - defaulting to bottom side.")}));
    EXPECT_EQ(fProject->ItemLogs().StructureLog().Count(), 3);

    const struct
    {
        double fDepth, fDip, fDipDirection;
    } given[] = {{10.1, 40, 120}, {10.3, 75, 300}};
    for (const auto &g : given) {
        SCOPED_TRACE(g.fDepth);
        const TvStructure *structure = structureAt(*fProject, g.fDepth);
        ASSERT_NE(structure, nullptr);
        RvVector pole;
        ASSERT_TRUE(structure->GetInSituPlanePole(true, pole));
        double dip = 0, dipDirection = 0;
        InSituPlanePoleToDipAzimuth(pole, dip, dipDirection);
        expectSameAngle(dip, g.fDip);
        expectSameAngle(dipDirection, g.fDipDirection);
    }
}

// Continuous intervals may come in any depth order: after the import each end point closes the
// interval from the one above it, placed by its Std depth or else its Stacked depth, with its values.
TEST_F(LoggedItemImport, continuousIntervalsChainInCoreOrderWhateverTheOrderOfTheRows)
{
    TvTemplate *lithology = fProject->LogFormat().TemplateContainer().AddTemplate(QStringLiteral("Lithology"), fLith);
    TvTemplateColumn *unit = lithology->AddColumn(TvTemplateColumn::atManual, QStringLiteral("Unit"), nullptr);
    writeSheet({{10.4, _, "Schist"}, {10.1, _, "Granite"}, {_, 11.1, "Basalt"}, {9.0, _, "Above"}});
    TvContinuousIntervalImporter importer(fXls, *fProject, fLith, fLog);
    ASSERT_EQ(importer.ColMappings().size(), 2u);
    EXPECT_EQ(importer.ColMappings()[0].Name, QStringLiteral("Std Depth To"));
    EXPECT_EQ(importer.ColMappings()[1].Name, QStringLiteral("Stacked Depth To"));
    assign(importer, {1, 2});
    importer.TemplateRowImporter().AddColMapping(unit, 3);
    importer.Import(2);

    EXPECT_EQ(fLog.filter(QStringLiteral("row:")),
              (QStringList{QStringLiteral("Error at row: 5 Std depth 9 lies off every segment of the core"),
                           QStringLiteral("Failed to import row: 5")}));
    std::map<QString, const TvContinuousIntervalEndPoint *> byUnit;
    for (const TvContinuousIntervalEndPoint *end : fProject->ItemLogs().ContIntervalLog().Elements())
        byUnit[end->TemplateRow().ValueAtCol(unit)] = end;
    ASSERT_EQ(byUnit.size(), 3u);
    const TvContinuousIntervalEndPoint *granite = byUnit[QStringLiteral("Granite")];
    const TvContinuousIntervalEndPoint *schist = byUnit[QStringLiteral("Schist")];
    const TvContinuousIntervalEndPoint *basalt = byUnit[QStringLiteral("Basalt")];
    EXPECT_EQ(granite->StartPoint(), nullptr);
    EXPECT_EQ(schist->StartPoint(), granite);
    EXPECT_EQ(basalt->StartPoint(), schist);
    EXPECT_EQ(basalt->Segment(), fLower);
    EXPECT_NEAR(schist->IntervalStats().Figures().fStdStartDepthM, 10.1, 1e-5);
    EXPECT_NEAR(schist->IntervalStats().Figures().fStdEndDepthM, 10.4, 1e-5);
    EXPECT_NEAR(basalt->IntervalStats().Figures().fStdEndDepthM, 11.1, 1e-5);
}

// Past the last segment there is no core: the segment's line would carry the item across the tray
// and off the photograph. Such a row fails and says why, like a row above the first segment; an
// import that places nothing says so.
TEST_F(LoggedItemImport, aDepthPastTheLastSegmentIsOffTheCoreAndAnImportOfNothingSaysSo)
{
    writeSheet({{11.5, 11.3}, {_, 12.0}, {11.2001, _}});
    TvPointImporter importer(fXls, *fProject, fSample, fLog);
    assign(importer, {1, 2});
    importer.Import(2);
    EXPECT_EQ(fLog.mid(2), (QStringList{QStringLiteral("Error at row: 2 Std depth 11.5 lies off every segment of the core"),
                                        QStringLiteral("Error at row: 2 Stacked depth 11.3 lies off every segment of the core"),
                                        QStringLiteral("Failed to import row: 2"),
                                        QStringLiteral("Error at row: 3 Stacked depth 12 lies off every segment of the core"),
                                        QStringLiteral("Failed to import row: 3"),
                                        QStringLiteral("Error at row: 4 Std depth 11.2001 lies off every segment of the core"),
                                        QStringLiteral("Failed to import row: 4"), QString(),
                                        QStringLiteral("Successfully imported 0 rows."),
                                        QStringLiteral("Failed to import 3 rows."),
                                        QStringLiteral("No items were imported.")}));
    EXPECT_TRUE(fProject->ItemLogs().PointItemLog().Elements().IsEmpty());
}

// What a row brings besides the bare item (its template values, a structure's pole, a discrete
// interval's ends and values) is in the project file as soon as the import has placed it, before
// any save of the whole project.
TEST_F(LoggedItemImport, whatARowBringsIsWrittenAtOnce)
{
    useCoreOfRealThickness();
    fProject->Save();
    TvTemplate *joints = fProject->LogFormat().TemplateContainer().AddTemplate(QStringLiteral("Joints"), fJoint);
    TvTemplateColumn *fill = joints->AddColumn(TvTemplateColumn::atManual, QStringLiteral("Fill"), nullptr);
    TvTemplate *veins = fProject->LogFormat().TemplateContainer().AddTemplate(QStringLiteral("Veins"), fVein);
    TvTemplateColumn *mineral = veins->AddColumn(TvTemplateColumn::atManual, QStringLiteral("Mineral"), nullptr);
    fProject->Save();
    // Depth, depth to, alpha, beta, text.
    writeSheet({{10.25, 10.45, 30.0, 120.0, "Quartz"}});
    TvPointImporter points(fXls, *fProject, fSample, fLog);
    assign(points, {1});
    points.TemplateRowImporter().AddColMapping(fRock, 5);
    points.Import(2);
    TvStructureImporter structures(fXls, *fProject, fJoint, fLog);
    assign(structures, {1, -1, 3, 4});
    structures.TemplateRowImporter().AddColMapping(fill, 5);
    structures.Import(2);
    TvDiscreteIntervalImporter intervals(fXls, *fProject, fVein, fLog);
    assign(intervals, {1, 2});
    intervals.TemplateRowImporter().AddColMapping(mineral, 5);
    intervals.Import(2);
    ASSERT_EQ(fLog.filter(QStringLiteral("Successfully imported 1 rows.")).size(), 3) << fLog.join(u'\n').toStdString();

    const std::unique_ptr<TvKRProject> again = reopened();
    const TvKRItemLogs &items = again->ItemLogs();
    ASSERT_EQ(items.PointItemLog().Count(), 1);
    EXPECT_EQ(items.PointItemLog().Elements()[0]->TemplateRow().ValueAtCol(fRock), QStringLiteral("Quartz"));
    const TvStructure *structure = structureAt(*again, 10.25);
    ASSERT_NE(structure, nullptr);
    EXPECT_EQ(structure->TemplateRow().ValueAtCol(fill), QStringLiteral("Quartz"));
    double alpha = 0, beta = 0;
    ASSERT_TRUE(structure->GetAlphaBetaQH(alpha, beta));
    expectSameAngle(alpha, 30);
    expectSameAngle(beta, 120);
    ASSERT_EQ(items.DiscreteIntervalLog().Count(), 1);
    const TvDiscreteInterval *interval = items.DiscreteIntervalLog().Elements()[0];
    EXPECT_EQ(interval->getTemplateRow().ValueAtCol(mineral), QStringLiteral("Quartz"));
    const TvDiscreteInterval *imported = fProject->ItemLogs().DiscreteIntervalLog().Elements()[0];
    EXPECT_NEAR(interval->StartPoint().MarkerPosition().X, imported->StartPoint().MarkerPosition().X, 1e-6);
    EXPECT_NEAR(interval->EndPoint().MarkerPosition().X, imported->EndPoint().MarkerPosition().X, 1e-6);
    EXPECT_NE(interval->StartPoint().MarkerPosition().X, interval->EndPoint().MarkerPosition().X);
}

TEST_F(LoggedItemImport, theHintsTellWhichColumnsAreNeeded)
{
    TvPointImporter(fXls, *fProject, fSample, fLog).LogHint();
    TvDiscreteIntervalImporter(fXls, *fProject, fVein, fLog).LogHint();
    TvStructureImporter(fXls, *fProject, fJoint, fLog).LogHint();
    ASSERT_EQ(fLog.size(), 10);
    EXPECT_EQ(fLog[0], QStringLiteral("Either the Std Depth column or the Stacked depth column mustbe filled in "
                                      "before import can proceed."));
    EXPECT_EQ(fLog[2], QStringLiteral("Either: "));
    EXPECT_EQ(fLog[9], QStringLiteral("  * The dip/dip direction values should be relative to the Log Format "
                                      "reference map grid."));
}

} // namespace

// A number cell of a numeric column becomes the text the user would type in the grid, so that it is
// valid whatever the locale's decimal separator; text cells and other columns keep the cell's text.
TEST_F(LoggedItemImport, aNumberCellOfANumericColumnIsValidInADecimalCommaLocale)
{
    struct DecimalComma
    {
        const QLocale fSaved = vFormatLocale();
        DecimalComma() { vSetFormatLocale(QLocale(QLocale::German, QLocale::Germany)); }
        ~DecimalComma() { vSetFormatLocale(fSaved); }
    } decimalComma;
    fRock->setIsNumeric(false);
    TvTemplate *samples = fProject->LogFormat().TemplateContainer().Templates()[0];
    TvTemplateColumn *grade = samples->AddColumn(TvTemplateColumn::atManual, QStringLiteral("Grade"), fRock);
    grade->setIsNumeric(true);
    writeSheet({{12.5, 12.5}, {0.000123456789, "7,25"}, {-3.0, "n/a"}});
    TvTemplateRowImporter importer(fXls);
    importer.AddColMapping(grade, 1);
    importer.AddColMapping(fRock, 2);

    const struct
    {
        int fRow;
        const char *fGrade;
        bool fGradeValid;
        const char *fRock;
    } cases[] = {{2, "12,5", true, "12.5"}, {3, "0,000123456789", true, "7,25"}, {4, "-3", true, "n/a"}};
    for (const auto &c : cases) {
        TvTemplateRow row;
        importer.ImportRow(row, c.fRow);
        EXPECT_EQ(row.ValueAtCol(grade), QString::fromLatin1(c.fGrade)) << c.fRow;
        EXPECT_EQ(row.ValidAtCol(grade), c.fGradeValid) << c.fRow;
        EXPECT_EQ(row.ValueAtCol(fRock), QString::fromLatin1(c.fRock)) << c.fRow;
    }
}

namespace {

// The camera sees a core of real thickness in perspective, its surface off the frame plane where
// the picture's scale does not hold: a point put at the drawn fraction of a depth reads back another,
// by millimetres. Every kind placed by depth reads back the depths of its row, Std or Stacked, to a
// tenth of a millimetre, and so after the project is saved and opened again, whatever the core's
// diameter and offset.
struct RvCoreSetting
{
    double fDiamM;
    double fOffsetM;
};

class ImportedDepthsReadBack : public LoggedItemImport, public testing::WithParamInterface<RvCoreSetting>
{
};

TEST_P(ImportedDepthsReadBack, pointsIntervalEndsAndDiscreteIntervalsLieAtTheDepthsOfTheirRows)
{
    useCoreOfRealThickness(GetParam().fDiamM, GetParam().fOffsetM);
    // Pieces drawn by hand across the tray, not quite along its rows.
    fUpper->setStartPoint({100, 90});
    fUpper->setEndPoint({600, 130});
    fLower->setEndPoint({900, 85});
    fProject->Core().DoFullCalculation();
    ASSERT_TRUE(fImage->Geometry()->ObserverOutsideCore(GetParam().fOffsetM));
    constexpr double cTenthOfAMillimetre = 1e-4;

    // Depths along both pieces, from their tops to just short of their ends; each row tagged.
    struct Row
    {
        double fDepth;
        bool fStacked;
        std::string fTag;
    };
    std::vector<Row> rows;
    for (const TvSegment *segment : {fUpper, fLower})
        for (const bool stacked : {false, true}) {
            const TvCoreInterval::RvInterval run = stacked ? segment->StackedDepthInterval() : segment->StdDepthInterval();
            for (const double fraction : {0.0005, 0.013, 0.2, 0.5, 0.77, 0.9995})
                rows.push_back({run.fStartDepthM + fraction * run.AdvanceM(), stacked, "r" + std::to_string(rows.size())});
        }
    // Rows from row 2 under a heading row, as writeSheet writes them.
    const QString file = fDir.File(QStringLiteral("items.xlsx"));
    {
        TvWorkbookWriter writer(1);
        writer.SetText(0, 1, 1, QStringLiteral("Heading"), 0);
        for (size_t i = 0; i < rows.size(); ++i) {
            writer.SetNumber(0, int(i) + 2, rows[i].fStacked ? 2 : 1, rows[i].fDepth, 0);
            writer.SetText(0, int(i) + 2, 3, QString::fromStdString(rows[i].fTag), 0);
        }
        writer.Save(file);
    }
    fXls.SetFileName(file);
    TvPointImporter points(fXls, *fProject, fSample, fLog);
    assign(points, {1, 2});
    points.TemplateRowImporter().AddColMapping(fRock, 3);
    points.Import(2);
    TvTemplate *lithology = fProject->LogFormat().TemplateContainer().AddTemplate(QStringLiteral("Lithology"), fLith);
    TvTemplateColumn *unit = lithology->AddColumn(TvTemplateColumn::atManual, QStringLiteral("Unit"), nullptr);
    TvContinuousIntervalImporter ends(fXls, *fProject, fLith, fLog);
    assign(ends, {1, 2});
    ends.TemplateRowImporter().AddColMapping(unit, 3);
    ends.Import(2);

    // Discrete intervals from each Std depth of a piece to the next one down it.
    std::vector<std::pair<double, double>> spans;
    for (size_t i = 0; i + 1 < rows.size(); ++i)
        if (!rows[i].fStacked && !rows[i + 1].fStacked && rows[i + 1].fDepth > rows[i].fDepth)
            spans.emplace_back(rows[i].fDepth, rows[i + 1].fDepth);
    {
        TvWorkbookWriter writer(1);
        writer.SetText(0, 1, 1, QStringLiteral("Heading"), 0);
        for (size_t i = 0; i < spans.size(); ++i) {
            writer.SetNumber(0, int(i) + 2, 1, spans[i].first, 0);
            writer.SetNumber(0, int(i) + 2, 2, spans[i].second, 0);
        }
        const QString spansFile = fDir.File(QStringLiteral("intervals.xlsx"));
        writer.Save(spansFile);
        fXls.SetFileName(spansFile);
    }
    TvDiscreteIntervalImporter intervals(fXls, *fProject, fVein, fLog);
    assign(intervals, {1, 2});
    intervals.Import(2);
    EXPECT_EQ(fLog.filter(QStringLiteral("row:")), QStringList());

    fProject->Save();
    const std::unique_ptr<TvKRProject> again = reopened();
    for (const TvKRProject *project : {fProject.get(), again.get()}) {
        SCOPED_TRACE(project == fProject.get() ? "imported" : "opened again");
        const auto depthOf = [](const TvCoreItem &aItem, bool aStacked) {
            return aStacked ? aItem.StackedDepthM() : aItem.StdDepthM();
        };
        std::map<QString, const TvPointItem *> pointByTag;
        for (const TvPointItem *point : project->ItemLogs().PointItemLog().Elements())
            pointByTag[point->TemplateRow().ValueAtCol(fRock)] = point;
        std::map<QString, const TvContinuousIntervalEndPoint *> endByTag;
        for (const TvContinuousIntervalEndPoint *end : project->ItemLogs().ContIntervalLog().Elements())
            endByTag[end->TemplateRow().ValueAtCol(unit)] = end;
        for (const Row &row : rows) {
            SCOPED_TRACE(testing::Message() << (row.fStacked ? "stacked " : "std ") << row.fDepth);
            const QString tag = QString::fromStdString(row.fTag);
            ASSERT_TRUE(pointByTag.count(tag) && endByTag.count(tag));
            EXPECT_NEAR(depthOf(*pointByTag[tag], row.fStacked), row.fDepth, cTenthOfAMillimetre) << "point";
            EXPECT_NEAR(depthOf(*endByTag[tag], row.fStacked), row.fDepth, cTenthOfAMillimetre) << "interval end";
        }
        std::vector<std::pair<double, double>> read;
        for (const TvDiscreteInterval *interval : project->ItemLogs().DiscreteIntervalLog().Elements())
            read.emplace_back(interval->StartPoint().StdDepthM(), interval->EndPoint().StdDepthM());
        std::sort(read.begin(), read.end());
        ASSERT_EQ(read.size(), spans.size());
        for (size_t i = 0; i < spans.size(); ++i) {
            EXPECT_NEAR(read[i].first, spans[i].first, cTenthOfAMillimetre) << "discrete interval from";
            EXPECT_NEAR(read[i].second, spans[i].second, cTenthOfAMillimetre) << "discrete interval to";
        }
    }
}

// NQ, HQ and PQ core, lying on the frame plane, raised off it and sunk below it.
INSTANTIATE_TEST_SUITE_P(CoresAndOffsets, ImportedDepthsReadBack,
                         testing::Values(RvCoreSetting{0.0476, 0.0}, RvCoreSetting{0.0635, 0.0635},
                                         RvCoreSetting{0.0635, -0.02}, RvCoreSetting{0.085, 0.03},
                                         RvCoreSetting{0.085, 0.12}));

} // namespace

namespace {

// Opens the project file of the first argument and imports the samples of the workbook of the
// second, their std depth in column A from row 2, with the marker named "Sample"; it dies half-way
// through the rows, as a program killed during an import would.
const ChildRole kDieImportingSamples("die-importing-samples", [](const QStringList &aArgs) {
    TvLogFormatContainer store;
    TvKRProject project(RvProjectModelLinks{.fStoreLogFormats = &store});
    project.setFileName(aArgs.value(0));
    project.OpenFile(project.getFileName());
    project.Load();
    TvDataMarker *sample = nullptr;
    for (TvDataMarker *marker : project.LogFormat().DataMarkerContainer().DataMarkers())
        if (marker->Name() == QStringLiteral("Sample"))
            sample = marker;
    TvExcelImporter xls;
    xls.SetFileName(aArgs.value(1));
    QStringList log;
    TvPointImporter importer(xls, project, sample, log);
    importer.ColMappings()[0].ExcelColIdx = 1;
    vChildReport(QStringLiteral("importing"));
    importer.Import(2, [](double aFraction) {
        if (aFraction >= 0.5)
            ::kill(::getpid(), SIGKILL);
        return true;
    });
    vChildReport(QStringLiteral("survived"));
    return 1;
});

// An import is one piece of work in the file: killed half-way, it leaves the project file with
// none of its items, never with the first half of the sheet, and the file opens as before.
TEST_F(LoggedItemImport, anImportKilledHalfWayLeavesTheFileWithNoneOfItsItems)
{
    writeSheet({{10.05}, {10.1}, {10.15}, {10.2}, {10.25}, {10.3}, {10.35}, {10.4}});
    fProject->Save();
    const int before = reopened()->ItemLogs().PointItemLog().Count();

    ChildProcess child(QStringLiteral("die-importing-samples"),
                       {projectFile(), fDir.File(QStringLiteral("items.xlsx"))});
    EXPECT_EQ(child.NextReport(), QStringLiteral("importing"));
    EXPECT_EQ(child.WaitForExit(), -1) << "the child was to die half-way: " << child.NextReport(0).toStdString();
    EXPECT_EQ(reopened()->ItemLogs().PointItemLog().Count(), before);

    // The same sheet imported to the end is all there.
    TvPointImporter importer(fXls, *fProject, fSample, fLog);
    assign(importer, {1});
    importer.Import(2);
    EXPECT_EQ(reopened()->ItemLogs().PointItemLog().Count(), before + 8);
}

} // namespace
