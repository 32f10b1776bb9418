/*
 * Tests importing a path survey from a spreadsheet and the grid view that lists a survey's
 * stations. Each import test writes a one-sheet workbook from rows of number, text and empty
 * cells, points the importer at that file and runs the import template into a survey that the
 * fixture's container already holds; the log lines, the stored depths and the station directions
 * are then compared with directions made by the same plunge-and-trend conversion. The grid-view
 * tests attach a TvPathGridView to a QTableView and read captions, cells and column widths from
 * its model, also after the survey gains a station or is removed.
 */
#include "LogFormatFixtures.h"
#include "PathSurveyTestSupport.h"
#include "TestSupport.h"

#include "spreadsheets/vekExcelExport.h"
#include "persistence/vekNumberFormat.h"
#include "spreadsheets/vekWorkbookWriter.h"

#include <QHeaderView>
#include <QTableView>

#include <gtest/gtest.h>

#include <numbers>
#include <variant>

namespace {

using Cell = std::variant<std::monostate, double, const char *>;

// A workbook of one sheet whose rows start at row 1.
QString writeWorkbook(const TestDir &aDir, const std::vector<std::vector<Cell>> &aRows)
{
    TvWorkbookWriter writer(1);
    for (size_t r = 0; r < aRows.size(); ++r)
        for (size_t c = 0; c < aRows[r].size(); ++c) {
            // Workbook rows and columns count from 1, so aRows[0][0] lands in row 1, column 1, and
            // aRows[1][2] in row 2, column 3.
            const int row = int(r) + 1, col = int(c) + 1;
            // A std::monostate cell matches neither branch, so nothing is written and the cell
            // stays empty.
            if (const double *number = std::get_if<double>(&aRows[r][c]))
                writer.SetNumber(0, row, col, *number, 0);
            else if (const char *const *text = std::get_if<const char *>(&aRows[r][c]))
                writer.SetText(0, row, col, QString::fromUtf8(*text), 0);
        }
    // Every run in a fixture writes the same file name in the fixture's own folder, replacing the
    // previous workbook.
    const QString fileName = aDir.File(QStringLiteral("survey.xlsx"));
    writer.Save(fileName);
    return fileName;
}

struct ImportFixture : SurveyFixture
{
    TestDir dir;
    TvExcelImporter xls;
    QStringList log;
    RvPathSurveyImportTemplate import;
    // Made when the fixture is built, so a test can give the target stations, a map grid or a
    // listener before run().
    TvPathSurvey *target = container.AddPathSurvey();

    // Columns count from 1: depth in A, azimuth in B, plunge or tilt in C; StartRow 2 skips the
    // caption row that tests put first.
    ImportFixture()
    {
        import.Name = QStringLiteral("Imported");
        import.DepthCol = 1;
        import.AzimuthCol = 2;
        import.PlungeOrTiltCol = 3;
        import.StartRow = 2;
    }
    // Depth, easting, northing and elevation in columns A to D.
    void useCoordinates()
    {
        import.Use3DCoordinates = true;
        import.EastingCol = 2;
        import.NorthingCol = 3;
        import.ElevationCol = 4;
    }
    void run(const std::vector<std::vector<Cell>> &aRows)
    {
        // The workbook is written before the importer is told its name, so the file exists when
        // ImportSurvey reads it.
        xls.SetFileName(writeWorkbook(dir, aRows));
        import.ImportSurvey(*target, xls, log);
    }
    std::vector<double> depths() const
    {
        // The depths in the survey's order, so a test can see both which rows were taken and that
        // no other station remains.
        std::vector<double> result;
        for (const auto &element : target->PathElements())
            result.push_back(element.Depth);
        return result;
    }
};

TEST(PathSurveyImport, GoodRowsBecomeStationsAndBadRowsAreCountedAndLogged)
{
    ImportFixture f;
    // A map grid of the fixture's container, so the imported survey can be checked to refer to it.
    TvMapGrid *grid = f.grids.AddMapGrid(QStringLiteral("Mine"), vZero, 0.5);
    f.import.MapGrid = grid;
    f.import.RefGridCollarPosition = {10, 20, 30};
    // A station at depth 99 before the import; the depths checked below show that the import
    // replaces what the survey held.
    f.target->AddPathElement({99, zHat});
    // Created before the import so that every transmission of the survey during it is counted.
    Listener listener(f.target);
    // Traced by row: row 2 and row 4 are taken, the latter from the text "45.5"; row 3 has azimuth
    // 365, row 5 the plunge text "abc", row 6 a negative depth, row 7 plunge -95, row 8 repeats
    // depth 30 and row 9 has no plunge, which gives the six errors, two imported and six failed.
    f.run({{"Depth", "Azimuth", "Plunge"},
           {0.0, 10.0, -60.0},
           {20.0, 365.0, -60.0},
           {30.0, "45.5", -50.0},
           {40.0, 90.0, "abc"},
           {-5.0, 0.0, -60.0},
           {50.0, 100.0, -95.0},
           {30.0, 50.0, -50.0},
           {60.0, 100.0, {}}});

    EXPECT_EQ(f.log, QStringList({"Error at row 3", "Error at row 5", "Error at row 6", "Error at row 7",
                                  "Error at row 8", "Error at row 9", "", "Successfully imported 2 rows.",
                                  "Failed to import 6 rows.", "Calculated interpolants", ""}));
    EXPECT_EQ(f.depths(), (std::vector<double>{0, 30}));
    // Direction vectors must match the plunge-and-trend conversion of the cell values to 1e-15, so
    // the import applies no other rounding.
    expectVectorNear(f.target->PathElements()[0].Vector, SurveyFixture::direction(-60, 10), 1e-15);
    expectVectorNear(f.target->PathElements()[1].Vector, SurveyFixture::direction(-50, 45.5), 1e-15);
    EXPECT_EQ(f.target->Name(), QStringLiteral("Imported"));
    EXPECT_EQ(f.target->MapGrid(), grid);
    EXPECT_EQ(f.target->MaxDepth(), 30);
    // The collar sits at the reference position given in the template.
    expectVectorNear(f.target->RefGridPositionAtDepth(0), {10, 20, 30}, 1e-12);
    // However many rows are read, the import changes the survey under a single transmission.
    EXPECT_EQ(listener.heard.size(), 1u) << "the survey transmits once";
}

TEST(PathSurveyImport, AzimuthAndPlungeConventions)
{
    struct Case
    {
        TvAzimuthConvention azimuthConvention;
        TvPlungeConvention plungeConvention;
        double azimuth, plungeOrTilt;
        bool accepted;
        double plunge, trend;
    };
    using A = TvAzimuthConvention;
    using P = TvPlungeConvention;
    // Worked cases: an azimuth of 10 measured from south becomes trend 190, and -1 is refused; a
    // positive-down plunge of 60 becomes -60, and 91 is refused; a tilt t gives plunge t - 90, so
    // 0 gives -90 and 120 gives 30, while 190 and -1 are refused; azimuth 360 is kept as trend
    // 360.
    const std::vector<Case> cases{
        {A::azcFromNorth, P::pcPositiveUp, 0, -90, true, -90, 0},
        {A::azcFromNorth, P::pcPositiveUp, 360, 90, true, 90, 360},
        {A::azcFromSouth, P::pcPositiveUp, 10, -45, true, -45, 190},
        {A::azcFromSouth, P::pcPositiveUp, -1, -45, false, 0, 0},
        {A::azcFromNorth, P::pcPositiveDown, 30, 60, true, -60, 30},
        {A::azcFromNorth, P::pcPositiveDown, 30, 91, false, 0, 0},
        {A::azcFromNorth, P::pcTilt, 30, 0, true, -90, 30},
        {A::azcFromNorth, P::pcTilt, 30, 120, true, 30, 30},
        {A::azcFromNorth, P::pcTilt, 30, 190, false, 0, 0},
        {A::azcFromNorth, P::pcTilt, 30, -1, false, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.azimuth << " / " << c.plungeOrTilt);
        // A fresh fixture per case, so no survey or workbook is carried from one case to the next.
        ImportFixture f;
        f.import.AzimuthConvention = c.azimuthConvention;
        f.import.PlungeConvention = c.plungeConvention;
        // The empty first row stands for the skipped caption row.
        f.run({{}, {10.0, c.azimuth, c.plungeOrTilt}});
        // With its one row at depth 10 accepted, the survey holds two stations, the row's being
        // the second; a refused row leaves no station at all.
        ASSERT_EQ(f.target->PathElements().size(), c.accepted ? 2u : 0u);
        if (c.accepted)
            expectVectorNear(f.target->PathElements()[1].Vector, SurveyFixture::direction(c.plunge, c.trend), 1e-15);
    }
}

// Number cells are numbers whatever the decimal separator; only text cells are read as the user typed them.
TEST(PathSurveyImport, NumberCellsAreReadAsNumbersUnderADecimalComma)
{
    // Under the German number format the decimal separator is a comma; it is set back to the C
    // locale right after the import, before any expectation, so later tests read numbers as
    // before.
    vSetFormatLocale(QLocale(QLocale::German, QLocale::Germany));
    ImportFixture f;
    // Row 2 holds numbers and is read as such; row 3's text "12,5" is read as 12.5; row 4's text
    // "12.5" is not a number under a decimal comma and is refused.
    f.run({{}, {0.0, 12.25, -80.5}, {10.5, "12,5", -70.0}, {20.0, "12.5", -70.0}});
    vSetFormatLocale(QLocale::c());
    EXPECT_EQ(f.depths(), (std::vector<double>{0, 10.5}));
    expectVectorNear(f.target->PathElements()[0].Vector, SurveyFixture::direction(-80.5, 12.25), 1e-15);
    expectVectorNear(f.target->PathElements()[1].Vector, SurveyFixture::direction(-70, 12.5), 1e-15);
    EXPECT_TRUE(f.log.contains(QStringLiteral("Error at row 4")));
}

TEST(PathSurveyImport, CoordinatesWithElevationsPositiveDown)
{
    ImportFixture f;
    f.useCoordinates();
    f.import.ElevationPositiveDown = true;
    // The rows at depths 10 and 20 are taken, after a collar station at depth 0; row 4 has no
    // elevation and is refused.
    f.run({{}, {10.0, 300.0, 400.0, -90.0}, {20.0, 306.0, 400.0, -82.0}, {30.0, 1.0, 2.0}});
    ASSERT_TRUE(f.target->Use3DCoordinates());
    ASSERT_EQ(f.depths(), (std::vector<double>{0, 10, 20}));
    // An elevation of -90 read as positive down is stored as 90, the coordinates staying as given,
    // with no tolerance.
    expectVectorNear(f.target->PathElements()[1].Vector, {300, 400, 90}, 0);
    // Between the stations the path runs from (300, 400, 90) to (306, 400, 82), a change of (6, 0,
    // -8) of length 10, so the direction at depth 15 is (0.6, 0, -0.8).
    expectVectorNear(f.target->RawGridDirectionAtDepth(15), {0.6, 0, -0.8}, 1e-12);
    EXPECT_EQ(f.log.first(), QStringLiteral("Error at row 4"));
}

// --- Grid view -------------------------------------------------------------------------------------

QString cell(const QTableView &aTable, int aRow, int aCol)
{
    // The display text of a cell, as the table shows it.
    return aTable.model()->index(aRow, aCol).data().toString();
}

TEST(PathGridView, ElevenColumnsOfRawAndReferenceValues)
{
    SurveyFixture f;
    TvPathSurvey *s = f.survey({{0, -60, 90}, {10, -60, 90}});
    // A map grid turned a quarter turn, so the reference columns differ from the raw ones.
    s->setMapGrid(f.grids.AddMapGrid(QStringLiteral("Quarter"), {100, 0, 0}, std::numbers::pi / 2));
    s->setRefGridCollarPosition({1, 2, 3});
    QTableView table;
    TvPathGridView view(&table, s);

    QStringList captions;
    for (int col = 0; col < table.model()->columnCount(); ++col) {
        captions << table.model()->headerData(col, Qt::Horizontal).toString();
        // Every column is at least 80 pixels wide.
        EXPECT_GE(table.columnWidth(col), 80);
    }
    // A selected row shows every caption in bold: none of them may be cut short then.
    EXPECT_EQ(vClippedCaptions(*table.horizontalHeader()), QStringList());
    // Columns grow only for captions or figures that would not fit otherwise.
    EXPECT_EQ(table.columnWidth(0), 80) << "a column whose caption fits keeps its width";
    EXPECT_EQ(captions, QStringList({"Depth", "Raw Dip", "Raw Azimuth", "Raw East", "Raw North", "Raw Elev", "Dip",
                                     "Azimuth", "East", "North", "Elev"}));
    // Whole rows are selected, which is when the bold captions must fit.
    EXPECT_EQ(table.selectionBehavior(), QAbstractItemView::SelectRows);
    ASSERT_EQ(table.model()->rowCount(), 2);

    // Grid east is standard south: trend 90 in the grid is azimuth 180 in the standard grid.
    QStringList row;
    for (int col = 0; col < TvPathGridView::cColumnCount; ++col)
        row << cell(table, 1, col);
    const RvVector raw = s->RawGridPositionAtDepth(10);
    // The raw east, north and elevation come from the survey itself rather than being worked out
    // here; depth shows three decimals and every other figure two.
    EXPECT_EQ(row, QStringList({"10.000", "-60.00", "90.00", vFormatFloat(raw.X, 2), vFormatFloat(raw.Y, 2),
                                vFormatFloat(raw.Z, 2), "-60.00", "180.00", "1.00", "-3.00", "-5.66"}));
}

// A collar in a mine grid lies millions of metres from its origin: every figure shows whole, also
// those of a station added after the view was made.
TEST(PathGridView, ColumnsWidenToShowLargeCoordinatesWhole)
{
    SurveyFixture f;
    // One station at first; the collar is placed millions of metres from the grid origin, where
    // figures are widest.
    TvPathSurvey *s = f.survey({{0, -60, 120.5}});
    s->setRefGridCollarPosition({-205299.31, -7072473.55, 1250.0});
    QTableView table;
    TvPathGridView view(&table, s);
    table.resize(1200, 300);
    table.show();
    // A station added after the view was made: CalculateInterpolants and Sync bring its row into
    // the model before the widths are checked.
    s->AddPathElement(TvPathElement(150.0, s->PathElements()[0].Vector));
    s->CalculateInterpolants();
    view.Sync();
    ASSERT_EQ(table.model()->rowCount(), 2);
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < TvPathGridView::cColumnCount; ++col) {
            const QString text = cell(table, row, col);
            // The column must be at least 6 pixels wider than the text's advance for the figure to
            // count as whole.
            EXPECT_GE(table.columnWidth(col), table.fontMetrics().horizontalAdvance(text) + 6)
                << "row " << row << " column " << col << ": " << text.toStdString();
        }
}

TEST(PathGridView, FollowsItsSurveyAndShowsWhatIsNotAvailable)
{
    ImportFixture f;
    f.useCoordinates();
    // A quarter-turn grid at the origin: the stored coordinates (300, 400) show in the reference
    // columns as east 400, north -300.
    f.import.MapGrid = f.grids.AddMapGrid(QStringLiteral("Quarter"), vZero, std::numbers::pi / 2);
    // Set before the import so the stations get linear interpolants.
    f.target->setInterpolantType(TvPathSurvey::cLinear);
    f.run({{}, {10.0, 300.0, 400.0, 90.0}, {20.0, 306.0, 400.0, 82.0}});

    QTableView table;
    auto view = std::make_unique<TvPathGridView>(&table, f.target);
    int syncs = 0;
    // The view transmits through this callback after it has followed a change of its survey.
    view->SetOnSync([&](TvRadio *aSender) {
        EXPECT_EQ(aSender, view.get());
        ++syncs;
    });
    ASSERT_EQ(table.model()->rowCount(), 3);
    // The collar row of a coordinate survey has no direction; its position is the first station's.
    EXPECT_EQ(cell(table, 0, 1), QStringLiteral("-/-"));
    EXPECT_EQ(cell(table, 0, 6), QStringLiteral("-/-"));
    EXPECT_EQ(cell(table, 0, 3), QStringLiteral("300.00"));
    // Dip and azimuth of the reference columns are turned into the reference grid like the rest.
    EXPECT_EQ(cell(table, 1, 2), QStringLiteral("90.00"));
    EXPECT_EQ(cell(table, 1, 7), QStringLiteral("180.00"));
    EXPECT_EQ(cell(table, 1, 8), QStringLiteral("400.00"));
    EXPECT_EQ(cell(table, 1, 9), QStringLiteral("-300.00"));

    // Adding a station makes the view follow the survey once, adding one row.
    f.target->AddPathElement({30, {312, 400, 74}});
    EXPECT_EQ(syncs, 1);
    EXPECT_EQ(table.model()->rowCount(), 4);

    // Removing the survey from its container leaves the view with no survey and an empty model.
    f.container.RemovePathSurvey(f.target);
    EXPECT_EQ(view->PathSurvey(), nullptr);
    EXPECT_EQ(table.model()->rowCount(), 0);
    // Destroying the view takes its model off the table.
    view.reset();
    EXPECT_EQ(table.model(), nullptr);
}

} // namespace
