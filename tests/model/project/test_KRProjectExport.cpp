/*
 * Tests the CSV and workbook exporters by exporting a small fixture project and reading the
 * results back. Workbooks are read by a python3 openpyxl script in a child process; CSV files are
 * read as raw bytes or through Python's csv module. The fixture builds one tray image, a placed
 * and an unplaced core block, and a three-column template. The full-disk tests start a second run
 * of this test program under a file-size limit and read its one-line report. Other tests check
 * which path the scripted desktop was asked to open, how files are named on repeat exports, and
 * that exports recalculate before writing.
 */
#include "ChildProcess.h"
#include "ProjectFixture.h"
#include "images/vekImageGeometry.h"
#include "project/vekKRProjectExport.h"
#include "platform/vekUiServices.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <map>

namespace {


// Each cell openpyxl reads of every sheet: value, number format and fill colour.
const char *cReadWorkbook = R"(
import sys, json, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
out = {"sheets": wb.sheetnames, "active": wb.index(wb.active), "cells": {}}
for ws in wb.worksheets:
    cells = {}
    for row in ws.iter_rows():
        for c in row:
            if c.value is None and not c.has_style:
                continue
            cells[c.coordinate] = {"value": c.value, "format": c.number_format,
                                   "fill": c.fill.fgColor.rgb if c.fill.fill_type else None,
                                   "border": c.border.left.style}
    out["cells"][ws.title] = cells
print(json.dumps(out))
)";

// Every sheet of a workbook and every CSV file of a folder as rows of cell texts, read as another
// program reads them: a number as the value the cell holds, a CSV field as the csv module splits it.
const char *cReadTables = R"(
import sys, json, csv, os, openpyxl
out = {}
for ws in openpyxl.load_workbook(sys.argv[1]).worksheets:
    out["xlsx:" + ws.title] = [[repr(c.value) if isinstance(c.value, float) else
                                ("" if c.value is None else str(c.value)) for c in row]
                               for row in ws.iter_rows()]
for name in sorted(os.listdir(sys.argv[2])):
    with open(os.path.join(sys.argv[2], name), newline="", encoding="utf-8") as f:
        out["csv:" + name] = list(csv.reader(f))
print(json.dumps(out))
)";

QJsonObject readTables(const QString &aWorkbook, const QString &aCSVFolder)
{
    QProcess python;
    // The script goes in through -c, so the two paths that follow become sys.argv[1] and
    // sys.argv[2].
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(cReadTables), aWorkbook, aCSVFolder});
    // A timeout after 60 s or a non-zero exit only records a failure. The caller then works on
    // whatever stdout parsed to, which is an empty object if stdout is not JSON.
    EXPECT_TRUE(python.waitForFinished(60000) && python.exitCode() == 0) << python.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

// Returns {"sheets", "active", "cells"}, where cells maps sheet title to coordinate to value,
// number format, fill colour and left border style. A cell with no value and no style is left out,
// so a missing key means the exporter never touched that cell.
QJsonObject readWorkbook(const QString &aFileName)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(cReadWorkbook), aFileName});
    EXPECT_TRUE(python.waitForFinished(60000) && python.exitCode() == 0) << python.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

} // namespace

// A project of one photographed tray with a frame, a placed and an unplaced core block and a
// core-block template "Geo.Tech" with a text column, a numeric column and a hidden column.
class KRProjectExportTest : public KRProjectTest
{
protected:
    // Builds the fixture. The 1.5 × 0.4 × 0.05 m tray shows as "[1500 mm, 400 mm, 50 mm]" on the
    // cover page. The core diameter of 0.0635 m shows as 63.5 mm and the offset of 0.012 m as 12
    // mm.
    KRProjectExportTest()
    {
        TvFrameDim *tray = fProject->LogFormat().FrameDimContainer().AddFrame(QStringLiteral("HQ tray"), 1.5, 0.4, 0.05);
        TvImage *image = addImage(QStringLiteral("Tray 1.jpg"));
        image->setFrameDim(tray);
        image->Geometry()->setCoreDiamM(0.0635);
        image->Geometry()->setCoreOffsetM(0.012);
        image->Geometry()->setPixPerMetre(1000);
        // The placed block sits at pixel (100, 100) at 3.5 m. The unplaced one is added straight
        // at 9.0 m, so it follows the placed block in every listing below.
        fPlaced = fProject->CoreBlockLog().PlaceCoreBlock(fBlockMarker, image, RvFPoint{100, 100}, true);
        fPlaced->setCoreBlockDepthM(3.5);
        fUnplaced = fProject->CoreBlockLog().AddDepth(5, 9.0);
        fUnplaced->setDataMarker(fBlockMarker);

        // Each column is added with the one before it as the third argument. The tests read the
        // columns back in the order Rock, Strength, Hidden.
        fTemplate = fProject->LogFormat().TemplateContainer().AddTemplate(QStringLiteral("Geo.Tech"), fBlockMarker);
        fRock = fTemplate->AddColumn(TvTemplateColumn::atManual, QStringLiteral("Rock"), nullptr);
        fStrength = fTemplate->AddColumn(TvTemplateColumn::atManual, QStringLiteral("Strength"), fRock);
        // A numeric column with two decimals. "12.345" is written as 12.35 in CSV, while the
        // workbook keeps 12.345 under the format "0.00". "soft" is not a number: the workbook puts
        // it on red and CSV writes it as is.
        fStrength->setIsNumeric(true);
        fStrength->setDecimalPlaces(2);
        // An invisible column appears in no export: no workbook cell is touched and no CSV field
        // is written.
        TvTemplateColumn *hidden = fTemplate->AddColumn(TvTemplateColumn::atManual, QStringLiteral("Hidden"), fStrength);
        hidden->setVisible(false);
        fPlaced->TemplateRow().setValueAtCol(fRock, QStringLiteral("Granite"));
        fPlaced->TemplateRow().setValueAtCol(fStrength, QStringLiteral("12.345"));
        fUnplaced->TemplateRow().setValueAtCol(fRock, QStringLiteral("Basalt"));
        fUnplaced->TemplateRow().setValueAtCol(fStrength, QStringLiteral("soft"));
    }

    // The paths handed to the desktop.
    QStringList opened() const
    {
        // Turns each URL the scripted UI recorded into a local path, so a test can compare it with
        // the file or folder it exported.
        QStringList paths;
        for (const QUrl &url : fUi->fOpened)
            paths << url.toLocalFile();
        return paths;
    }

    // The CSV exporter writes into "<project name> Export" below the folder it is given;
    // ExportDir() in CSVFolderHoldsQuotedUTF8FilesWithCRLF confirms this for the project "Hole 7".
    QString exportFolder() const { return fDir.File(QStringLiteral("Exports/Hole 7 Export")); }

    // The scripted UI stands in for the desktop for the fixture's lifetime and records in fOpened
    // every URL an export asks to open.
    ScopedScriptedUi fUi;
    TvCoreBlock *fPlaced = nullptr;
    TvCoreBlock *fUnplaced = nullptr;
    TvTemplate *fTemplate = nullptr;
    TvTemplateColumn *fRock = nullptr;
    TvTemplateColumn *fStrength = nullptr;
};

// The calculation runs before the rows are gathered, because their order is the worked-out core
// order and not the order the blocks were logged in.
TEST_F(KRProjectExportTest, TemplateRowsFollowCoreOrderWithUnplacedBlocksLast)
{
    // The two flags choose the cover page and the depth log, as the file lists in the tests below
    // show. Neither file is written here, since only populateTemplateRows is called.
    TvKRProjectCSVExporter exporter(*fProject, fDir.Path(), false, false, {});
    fProject->Core().DoFullCalculation();
    exporter.populateTemplateRows(*fTemplate);
    ASSERT_EQ(exporter.TemplateRows().size(), 2u);
    EXPECT_EQ(exporter.TemplateRows()[0], &fPlaced->TemplateRow());
    EXPECT_EQ(exporter.TemplateRows()[1], &fUnplaced->TemplateRow());
}

// Every kind of item is listed in core order, whatever order it was logged in (free items, which lie
// on no core, in the order they were logged); items of another marker of the same kind stay out.
TEST_F(KRProjectExportTest, EveryKindOfItemIsListedInCoreOrderAndFreeItemsInLogOrder)
{
    // Positions on the image run down the core as x grows. The upper segment spans x 200–400 and
    // the lower one x 500–700, so a smaller x lies higher.
    TvImage *image = fPlaced->Image();
    TvDataMarkerContainer &markers = fProject->LogFormat().DataMarkerContainer();
    // Adds a fresh data marker of the given kind. Items of such a second marker must not show up
    // in the first marker's rows.
    const auto marker = [&](const char *aName, TvDataMarker::TvDataType aKind) {
        return markers.AddDataMarker(QString::fromLatin1(aName), aKind);
    };
    // Everything below is logged bottom first, with an item of a second marker of its kind between.
    TvSegment *lower = fProject->SegmentLog().PlaceSegment(fSegmentMarker, image, {500, 100});
    lower->setEndPoint({700, 100});
    TvDataMarker *otherSegments = marker("Other core", TvDataMarker::dmSegment);
    fProject->SegmentLog().PlaceSegment(otherSegments, image, {800, 100})->setEndPoint({850, 100});
    TvSegment *upper = fProject->SegmentLog().PlaceSegment(fSegmentMarker, image, {200, 100});
    upper->setEndPoint({400, 100});
    // At x 50 and 3.0 m this block lies above fPlaced (x 100, 3.5 m), although it was logged after
    // it.
    TvCoreBlock *above = fProject->CoreBlockLog().PlaceCoreBlock(fBlockMarker, image, {50, 100}, true);
    above->setCoreBlockDepthM(3.0);

    TvDataMarker *spacers = marker("Spacers", TvDataMarker::dmSpacer);
    // The spacer at x 750 is logged first, yet the one at x 450 must come first in the rows.
    TvSpacer *lowerSpacer = fProject->SpacerLog().PlaceSpacer(spacers, image, {750, 100});
    fProject->SpacerLog().PlaceSpacer(marker("Other spacers", TvDataMarker::dmSpacer), image, {600, 100});
    TvSpacer *upperSpacer = fProject->SpacerLog().PlaceSpacer(spacers, image, {450, 100});

    // An item of the marker on the lower piece, one of a second marker of the kind on the upper piece,
    // then one of the marker on the upper piece; the rows of the marker's two in core order.
    const auto loggedBottomFirst = [&](TvDataMarker *aMarker, auto aPlace) {
        auto *bottom = aPlace(aMarker, lower, 600.0);
        // A new "Other" marker of the same kind each time, its data type cast back to the enum the
        // helper takes.
        aPlace(marker("Other", TvDataMarker::TvDataType(aMarker->DataType())), upper, 250.0);
        auto *top = aPlace(aMarker, upper, 300.0);
        // Some item types offer getTemplateRow(), others TemplateRow(). The requires-expression
        // picks the right one at compile time for each instantiation of the lambda.
        const auto rowOf = [](auto *aItem) -> TvTemplateRow * {
            if constexpr (requires { aItem->getTemplateRow(); })
                return &aItem->getTemplateRow();
            else
                return &aItem->TemplateRow();
        };
        // Top before bottom: the item at x 300 on the upper segment precedes the one at x 600 on
        // the lower segment in core order.
        return std::vector<TvTemplateRow *>{rowOf(top), rowOf(bottom)};
    };
    TvKRItemLogs &logs = fProject->ItemLogs();
    TvDataMarker *samples = marker("Samples", TvDataMarker::dmPoint);
    const auto pointRows = loggedBottomFirst(samples, [&](TvDataMarker *aMarker, TvSegment *aSegment, double aX) {
        return logs.PointItemLog().PlacePointItem(aMarker, aSegment, {aX, 100});
    });
    TvDataMarker *joints = marker("Joints", TvDataMarker::dmStructure);
    const auto jointRows = loggedBottomFirst(joints, [&](TvDataMarker *aMarker, TvSegment *aSegment, double aX) {
        return logs.StructureLog().PlaceStructure(aMarker, aSegment, {aX, 100});
    });
    TvDataMarker *lith = marker("Lith", TvDataMarker::dmContinuousInterval);
    const auto lithRows = loggedBottomFirst(lith, [&](TvDataMarker *aMarker, TvSegment *aSegment, double aX) {
        return logs.ContIntervalLog().PlaceEndPoint(aMarker, aSegment, {aX, 100});
    });
    TvDataMarker *veins = marker("Veins", TvDataMarker::dmDiscreteInterval);
    const auto veinRows = loggedBottomFirst(veins, [&](TvDataMarker *aMarker, TvSegment *aSegment, double aX) {
        return logs.DiscreteIntervalLog().PlaceInterval(aMarker, aSegment, {aX, 100});
    });

    TvDataMarker *notes = marker("Notes", TvDataMarker::dmFree);
    // Free items lie on no segment. They must come out in log order (x 600, then x 100), the
    // reverse of their position order, which shows that position plays no part for them.
    TvFreeItem *firstNote = logs.FreeItemLog().PlaceFreeItem(notes, {600, 300});
    logs.FreeItemLog().PlaceFreeItem(marker("Other notes", TvDataMarker::dmFree), {300, 300});
    TvFreeItem *secondNote = logs.FreeItemLog().PlaceFreeItem(notes, {100, 300});
    // All placements are done, so one calculation settles the core order for every case below.
    fProject->Core().DoFullCalculation();

    const struct
    {
        const char *fWhat;
        TvDataMarker *fMarker;
        std::vector<TvTemplateRow *> fExpected;
    } cases[] = {
        {"segments", fSegmentMarker, {&upper->TemplateRow(), &lower->TemplateRow()}},
        {"core blocks", fBlockMarker, {&above->TemplateRow(), &fPlaced->TemplateRow(), &fUnplaced->TemplateRow()}},
        {"spacers", spacers, {&upperSpacer->TemplateRow(), &lowerSpacer->TemplateRow()}},
        {"points", samples, pointRows},
        {"structures", joints, jointRows},
        {"continuous intervals", lith, lithRows},
        {"discrete intervals", veins, veinRows},
        {"free items", notes, {&firstNote->TemplateRow(), &secondNote->TemplateRow()}},
    };
    TvKRProjectCSVExporter exporter(*fProject, fDir.Path(), false, false, {});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fWhat);
        // The core-block case reuses the fixture template. Every other kind gets a new template on
        // its marker, named after the case.
        TvTemplate *aTemplate = c.fMarker == fBlockMarker
            ? fTemplate
            : fProject->LogFormat().TemplateContainer().AddTemplate(QString::fromLatin1(c.fWhat), c.fMarker);
        // One exporter serves all cases. Each call must replace the previous list rather than
        // append to it, or the exact comparison fails from the second case on.
        exporter.populateTemplateRows(*aTemplate);
        EXPECT_EQ(exporter.TemplateRows(), c.fExpected);
    }
}

TEST_F(KRProjectExportTest, WorkbookReadsBackWithSheetsCellsFormatsAndFills)
{
    const QString file = fDir.File(QStringLiteral("Hole 7.xlsx"));
    // Both flags are set, so the workbook holds the cover page and the depth log, then one sheet
    // per listed template. The borehole fields add a "Hole ID" column in front on every sheet.
    TvKRProjectExcelExporter exporter(*fProject, file, {true, true}, {fTemplate});
    exporter.fIncludeBHID = true;
    exporter.fBHID = QStringLiteral("BH-7");
    exporter.fBHIDColTitle = QStringLiteral("Hole ID");
    exporter.ExportProject();
    // A finished export asks the desktop to open the workbook exactly once.
    EXPECT_EQ(opened(), QStringList{file});

    const QJsonObject book = readWorkbook(file);
    const QJsonArray sheets = book["sheets"].toArray();
    ASSERT_EQ(sheets.size(), 3);
    EXPECT_EQ(sheets[0].toString(), QStringLiteral("Project Details"));
    EXPECT_EQ(sheets[1].toString(), QStringLiteral("Depth Log"));
    // Only the prefix is checked, so the sheet title need not equal the template name in full.
    EXPECT_TRUE(sheets[2].toString().startsWith(QStringLiteral("Geo"))) << sheets[2].toString().toStdString();
    // The cover page is the sheet selected when the workbook opens.
    EXPECT_EQ(book["active"].toInt(), 0);

    // Cover layout: the title in A1, an empty row 2, column titles in row 3 and one row per image
    // from row 4. C holds the image number, E the core channels, F the diameter in mm with one
    // decimal and G the offset in mm.
    const QJsonObject cover = book["cells"]["Project Details"].toObject();
    EXPECT_EQ(cover["A1"]["value"].toString(), QStringLiteral("Project: Hole 7"));
    EXPECT_EQ(cover["A3"]["value"].toString(), QStringLiteral("Hole ID"));
    EXPECT_EQ(cover["B3"]["value"].toString(), QStringLiteral("Image name"));
    EXPECT_EQ(cover["I3"]["value"].toString(), QStringLiteral("Undistorted?"));
    EXPECT_NE(cover["B3"]["border"].toString(), QString()) << "column titles are framed";
    EXPECT_EQ(cover["A4"]["value"].toString(), QStringLiteral("BH-7"));
    EXPECT_EQ(cover["B4"]["value"].toString(), QStringLiteral("Tray 1.jpg"));
    EXPECT_EQ(cover["C4"]["value"].toDouble(), 1.0);
    EXPECT_EQ(cover["D4"]["value"].toString(), QStringLiteral("HQ tray [1500 mm, 400 mm, 50 mm]"));
    EXPECT_EQ(cover["E4"]["value"].toDouble(), 1.0);
    EXPECT_DOUBLE_EQ(cover["F4"]["value"].toDouble(), 63.5);
    EXPECT_EQ(cover["F4"]["format"].toString(), QStringLiteral("0.0"));
    EXPECT_DOUBLE_EQ(cover["G4"]["value"].toDouble(), 12.0);
    EXPECT_EQ(cover["H4"]["value"].toString(), QStringLiteral("No frame"));
    EXPECT_EQ(cover["I4"]["value"].toString(), QStringLiteral("No"));

    const QJsonObject depth = book["cells"]["Depth Log"].toObject();
    // Fifteen titles fill A to O. The workbook orders the depth-log columns differently from the
    // CSV file, which is checked further down.
    const QStringList titles{"Hole ID",        "Core Block depth [m]", "Advance [m]",       "TCR [m]",
                             "SCR [m]",        "Std TCL/G [m]",        "Stacked TCL/G [m]", "RQD [m]",
                             "RQD_Mech [m]",   "Std Depth From [m]",   "Std Depth To [m]",  "Std Length [m]",
                             "Stacked Depth From [m]", "Stacked Depth To [m]", "Stacked Length [m]"};
    // Builds "A1".."O1" by adding the index to 'A'. This works only while there are fewer than 26
    // columns.
    for (int c = 0; c < titles.size(); ++c)
        EXPECT_EQ(depth[QString(QChar(u'A' + c)) + u'1']["value"].toString(), titles[c]);
    EXPECT_DOUBLE_EQ(depth["B2"]["value"].toDouble(), 3.5);
    EXPECT_EQ(depth["B2"]["format"].toString(), QStringLiteral("0.000"));
    EXPECT_DOUBLE_EQ(depth["B3"]["value"].toDouble(), 9.0);
    // Column F is "Std TCL/G [m]". Row 3 is the unplaced block, whose cell holds the negated
    // standard total core loss of its interval.
    const double loss = fUnplaced->IntervalStats().Figures().fStdTotalCoreLossM;
    EXPECT_DOUBLE_EQ(depth["F3"]["value"].toDouble(), -loss);

    const QJsonObject table = book["cells"][sheets[2].toString()].toObject();
    EXPECT_EQ(table["A1"]["value"].toString(), QStringLiteral("Hole ID"));
    EXPECT_EQ(table["B1"]["value"].toString(), QStringLiteral("Rock"));
    EXPECT_EQ(table["C1"]["value"].toString(), QStringLiteral("Strength"));
    // With no Hole ID there would be D; here D would be the hidden column. An empty key means no
    // value and no style were written there.
    EXPECT_FALSE(table.contains(QStringLiteral("D1"))) << "hidden columns stay out";
    EXPECT_EQ(table["B2"]["value"].toString(), QStringLiteral("Granite"));
    // The cell stores the full 12.345; only the "0.00" format rounds it on screen.
    EXPECT_DOUBLE_EQ(table["C2"]["value"].toDouble(), 12.345);
    EXPECT_EQ(table["C2"]["format"].toString(), QStringLiteral("0.00"));
    EXPECT_TRUE(table["C2"]["fill"].isNull());
    EXPECT_EQ(table["C3"]["value"].toString(), QStringLiteral("soft"));
    // openpyxl reports colours as ARGB, so only the RGB tail is compared.
    EXPECT_TRUE(table["C3"]["fill"].toString().endsWith(QStringLiteral("FF0000"))) << "an invalid value is on red";
}

TEST_F(KRProjectExportTest, OnlyTemplatesChosenMakesTheTemplateTheFirstSheet)
{
    const QString file = fDir.File(QStringLiteral("Only.xlsx"));
    // With both flags off and no borehole column, the template is the only sheet and Rock is
    // column A, so row 2 starts with the placed block's "Granite".
    TvKRProjectExcelExporter(*fProject, file, {false, false}, {fTemplate}).ExportProject();
    const QJsonObject book = readWorkbook(file);
    ASSERT_EQ(book["sheets"].toArray().size(), 1);
    EXPECT_EQ(book["cells"][book["sheets"].toArray()[0].toString()]["A2"]["value"].toString(), QStringLiteral("Granite"));
}

TEST_F(KRProjectExportTest, CSVFolderHoldsQuotedUTF8FilesWithCRLF)
{
    // Both flags are on, and a template is listed, so the folder should hold the cover page, the
    // depth log and one file for the template.
    TvKRProjectCSVExporter exporter(*fProject, fDir.File(QStringLiteral("Exports")), true, true, {fTemplate});
    exporter.ExportProject();
    EXPECT_EQ(exporter.ExportDir(), exportFolder());
    // The desktop is asked to open the export folder, not a file.
    EXPECT_EQ(opened(), QStringList{exportFolder()});
    EXPECT_EQ(QDir(exportFolder()).entryList(QDir::Files, QDir::Name),
              (QStringList{"Cover Page.csv", "Depth Log.csv", "Geo.csv"}));

    const QByteArray cover = readFile(exportFolder() + QStringLiteral("/Cover Page.csv"));
    EXPECT_TRUE(cover.startsWith("\"Image name\",\"Image no.\",\"Frame\",\"Core channels\",\"Core diameter [mm]\","
                                 "\"Offset [mm]\",\"Calibration mode\",\"Undistorted?\"\r\n"));
    // The writer drops commas from text fields.
    EXPECT_TRUE(cover.contains("\"Tray 1.jpg\",\"1\",\"HQ tray [1500 mm 400 mm 50 mm]\",\"1\",\"63.5\",\"12\",\"No frame\",\"No\"\r\n"))
        << cover.toStdString();

    // Splitting on '\n' leaves the '\r' of each CRLF at the end of every piece, hence the trailing
    // "\r" in the expected header.
    const QList<QByteArray> depth = readFile(exportFolder() + QStringLiteral("/Depth Log.csv")).split('\n');
    EXPECT_EQ(depth[0], "\"Core Block depth [m]\",\"Advance [m]\",\"Std Depth From [m]\",\"Std Depth To [m]\","
                        "\"Std Length [m]\",\"Std TCL/G [m]\",\"Stacked Depth From [m]\",\"Stacked Depth To [m]\","
                        "\"Stacked Length [m]\",\"Stacked TCL/G [m]\",\"TCR [m]\",\"SCR [m]\",\"RQD [m]\",\"RQD_Mech [m]\"\r");
    // Depths are written with three decimals: 3.5 becomes "3.500".
    EXPECT_TRUE(depth[1].startsWith("\"3.500\",")) << depth[1].toStdString();
    EXPECT_TRUE(depth[2].startsWith("\"9.000\",")) << depth[2].toStdString();

    // Two decimals turn 12.345 into "12.35". "soft" is written as it stands, and the hidden column
    // is absent.
    EXPECT_EQ(readFile(exportFolder() + QStringLiteral("/Geo.csv")),
              "\"Rock\",\"Strength\"\r\n\"Granite\",\"12.35\"\r\n\"Basalt\",\"soft\"\r\n");
}

// Every byte of a small export with a borehole column: the quoting, the separator, the dropped quotes
// and commas, the number formats (rounded, halfway rounded away from zero, negative, negative zero,
// exponent typed) and the UTF-8 text.
TEST_F(KRProjectExportTest, CSVExportBytesStayAsTheyAre)
{
    // 12.0625 is exactly halfway, and its three-decimal text "12.063" shows halves rounded away
    // from zero. The advance 12.0625 − 9.0 = 3.0625 gives "3.063", and the next one, 15.5 −
    // 12.0625 = 3.4375, gives "3.438".
    TvCoreBlock *third = fProject->CoreBlockLog().AddDepth(6, 12.0625);
    third->setDataMarker(fBlockMarker);
    third->TemplateRow().setValueAtCol(fRock, QStringLiteral("Gneiß, \"grau\""));
    // "-0.125e1" is −1.25 and must come out as "-1.25". " -0 " has blanks around it and must come
    // out as "0.00", without the minus sign.
    third->TemplateRow().setValueAtCol(fStrength, QStringLiteral("-0.125e1"));
    TvCoreBlock *fourth = fProject->CoreBlockLog().AddDepth(7, 15.5);
    fourth->setDataMarker(fBlockMarker);
    fourth->TemplateRow().setValueAtCol(fStrength, QStringLiteral(" -0 "));
    TvCoreBlock *fifth = fProject->CoreBlockLog().AddDepth(8, 16.0);
    fifth->setDataMarker(fBlockMarker);
    // A comma inside a text field is dropped, so "1,5" is written as "15". "0.125" is halfway and
    // becomes "0.13".
    fifth->TemplateRow().setValueAtCol(fRock, QStringLiteral("1,5"));
    fifth->TemplateRow().setValueAtCol(fStrength, QStringLiteral("0.125"));
    TvKRProjectCSVExporter exporter(*fProject, fDir.File(QStringLiteral("Exports")), true, true, {fTemplate});
    exporter.fIncludeBHID = true;
    // The Hole ID value and its column title lose their comma and quotes in every file: "BH-7 Süd"
    // and "Hole ID".
    exporter.fBHID = QStringLiteral("BH-7, Süd");
    exporter.fBHIDColTitle = QStringLiteral("Hole \"ID\"");
    exporter.ExportProject();

    // Non-ASCII text is written as UTF-8 bytes. Each literal is split after an escape so that a
    // following letter which is a hex digit, such as "d", is not read as part of the escape.
    EXPECT_EQ(readFile(exportFolder() + QStringLiteral("/Cover Page.csv")),
              QByteArray("\"Hole ID\",\"Image name\",\"Image no.\",\"Frame\",\"Core channels\",\"Core diameter [mm]\",\"Offset [mm]\",\"Calibration mode\",\"Undistorted?\"\r\n"
                         "\"BH-7 S\xC3\xBC" "d\",\"Tray 1.jpg\",\"1\",\"HQ tray [1500 mm 400 mm 50 mm]\",\"1\",\"63.5\",\"12\",\"No frame\",\"No\"\r\n"));
    // Five rows in depth order. The advance is the step from the previous depth: for example 9.0 −
    // 3.5 gives "5.500".
    EXPECT_EQ(readFile(exportFolder() + QStringLiteral("/Depth Log.csv")),
              QByteArray("\"Hole ID\",\"Core Block depth [m]\",\"Advance [m]\",\"Std Depth From [m]\",\"Std Depth To [m]\",\"Std Length [m]\",\"Std TCL/G [m]\",\"Stacked Depth From [m]\",\"Stacked Depth To [m]\",\"Stacked Length [m]\",\"Stacked TCL/G [m]\",\"TCR [m]\",\"SCR [m]\",\"RQD [m]\",\"RQD_Mech [m]\"\r\n"
                         "\"BH-7 S\xC3\xBC" "d\",\"3.500\",\"3.500\",\"0.000\",\"3.500\",\"3.500\",\"-3.500\",\"3.500\",\"3.500\",\"0.000\",\"0.000\",\"0.000\",\"0.000\",\"0.000\",\"0.000\"\r\n"
                         "\"BH-7 S\xC3\xBC" "d\",\"9.000\",\"5.500\",\"3.500\",\"9.000\",\"5.500\",\"-5.500\",\"3.500\",\"9.000\",\"5.500\",\"-5.500\",\"0.000\",\"0.000\",\"0.000\",\"0.000\"\r\n"
                         "\"BH-7 S\xC3\xBC" "d\",\"12.063\",\"3.063\",\"9.000\",\"12.063\",\"3.063\",\"-3.063\",\"9.000\",\"12.063\",\"3.063\",\"-3.063\",\"0.000\",\"0.000\",\"0.000\",\"0.000\"\r\n"
                         "\"BH-7 S\xC3\xBC" "d\",\"15.500\",\"3.438\",\"12.063\",\"15.500\",\"3.438\",\"-3.438\",\"12.063\",\"15.500\",\"3.438\",\"-3.438\",\"0.000\",\"0.000\",\"0.000\",\"0.000\"\r\n"
                         "\"BH-7 S\xC3\xBC" "d\",\"16.000\",\"0.500\",\"15.500\",\"16.000\",\"0.500\",\"-0.500\",\"15.500\",\"16.000\",\"0.500\",\"-0.500\",\"0.000\",\"0.000\",\"0.000\",\"0.000\"\r\n"));
    // Five template rows. The fourth block has no Rock value and no default, so its Rock field is
    // the empty "".
    EXPECT_EQ(readFile(exportFolder() + QStringLiteral("/Geo.csv")),
              QByteArray("\"Hole ID\",\"Rock\",\"Strength\"\r\n"
                         "\"BH-7 S\xC3\xBC" "d\",\"Granite\",\"12.35\"\r\n"
                         "\"BH-7 S\xC3\xBC" "d\",\"Basalt\",\"soft\"\r\n"
                         "\"BH-7 S\xC3\xBC" "d\",\"Gnei\xC3\x9F grau\",\"-1.25\"\r\n"
                         "\"BH-7 S\xC3\xBC" "d\",\"\",\"0.00\"\r\n"
                         "\"BH-7 S\xC3\xBC" "d\",\"15\",\"0.13\"\r\n"));
}

// The workbook and the CSV files of one project tell a reader the same: each cover-page and depth-log
// column (matched by title, as the two lay the depth log out in their own orders) holds the same
// texts and the same numbers, a worked-out depth of many decimals included; a CSV text is the
// workbook's less its commas and quotes, which the CSV files never hold inside a field.
TEST_F(KRProjectExportTest, WorkbookAndCSVFilesHoldTheSameTextsAndFigures)
{
    // A depth of many decimals and an offset of 0.01234 m (12.34 mm) test that both files round
    // the same way.
    fPlaced->setCoreBlockDepthM(4.209833353543916);
    fProject->ImageContainer().Images()[0]->Geometry()->setCoreOffsetM(0.01234);
    const QString file = fDir.File(QStringLiteral("Hole 7.xlsx"));
    TvKRProjectExcelExporter(*fProject, file, {true, true}, {}).ExportProject();
    TvKRProjectCSVExporter(*fProject, fDir.File(QStringLiteral("Exports")), true, true, {}).ExportProject();
    const QJsonObject tables = readTables(file, exportFolder());

    struct Table
    {
        const char *fSheet;
        // The sheet needs this many leading rows skipped to reach its titles; every CSV file has
        // its titles on row 0.
        int fSheetTitleRow; // the cover sheet starts with the project's title and an empty row
        const char *fCSVFile;
    };
    for (const Table &t : {Table{"Project Details", 2, "Cover Page.csv"}, Table{"Depth Log", 0, "Depth Log.csv"}}) {
        SCOPED_TRACE(t.fSheet);
        const QJsonArray sheet = tables[QStringLiteral("xlsx:") + QString::fromLatin1(t.fSheet)].toArray();
        const QJsonArray csv = tables[QStringLiteral("csv:") + QString::fromLatin1(t.fCSVFile)].toArray();
        ASSERT_GE(sheet.size(), t.fSheetTitleRow + 2);
        // After the sheet's lead rows are skipped, both tables must hold the same number of rows.
        ASSERT_EQ(sheet.size() - t.fSheetTitleRow, csv.size());
        const QJsonArray sheetTitles = sheet[t.fSheetTitleRow].toArray();
        const QJsonArray csvTitles = csv[0].toArray();
        int matched = 0;
        for (int sc = 0; sc < sheetTitles.size(); ++sc) {
            const QString title = sheetTitles[sc].toString();
            // A blank title cell in the sheet has no CSV counterpart and is skipped.
            if (title.isEmpty())
                continue;
            int cc = 0;
            // The column is found by title with a linear search, because the two formats order the
            // depth-log columns differently.
            while (cc < csvTitles.size() && csvTitles[cc].toString() != title)
                ++cc;
            ASSERT_LT(cc, csvTitles.size()) << "the CSV file has no column " << title.toStdString();
            ++matched;
            for (int r = 1; r < csv.size(); ++r) {
                const QString inSheet = sheet[t.fSheetTitleRow + r].toArray()[sc].toString();
                const QString inCSV = csv[r].toArray()[cc].toString();
                bool sheetNumber = false, csvNumber = false;
                // Where both texts parse as numbers, they must be exactly equal, so both formats
                // must round to the same value. Otherwise the workbook text, less its commas and
                // quotes, must equal the CSV text.
                const double sheetValue = inSheet.toDouble(&sheetNumber), csvValue = inCSV.toDouble(&csvNumber);
                if (sheetNumber && csvNumber)
                    EXPECT_EQ(sheetValue, csvValue) << title.toStdString() << " row " << r << ": " << inSheet.toStdString()
                                                    << " in the workbook, " << inCSV.toStdString() << " in the CSV file";
                else
                    EXPECT_EQ(QString(inSheet).remove(u',').remove(u'"'), inCSV) << title.toStdString() << " row " << r;
            }
        }
        // Every CSV column was matched by some sheet column, so the CSV holds no column the
        // workbook lacks.
        EXPECT_EQ(matched, csvTitles.size());
    }
    const QJsonArray depth = tables[QStringLiteral("xlsx:Depth Log")].toArray();
    // The workbook cell holds 4.21, the depth rounded to three places (repr drops the trailing
    // zero), while the CSV writes "4.210". The loop above counts them as the same number.
    EXPECT_EQ(depth[1].toArray()[0].toString(), QStringLiteral("4.21"));
    EXPECT_EQ(tables[QStringLiteral("csv:Depth Log.csv")].toArray()[1].toArray()[0].toString(), QStringLiteral("4.210"));
    // Field 2 of the first cover row is the frame text, written without its commas.
    EXPECT_EQ(tables[QStringLiteral("csv:Cover Page.csv")].toArray()[1].toArray()[2].toString(),
              QStringLiteral("HQ tray [1500 mm 400 mm 50 mm]"));
}

// An export on a disk that fills: a second run of this test program writes the export with a limit on
// the size of every file it writes (as a full disk refuses the bytes), and the export must then leave
// nothing behind that passes for an export (a 0-byte "Cover Page.csv", the files written before the
// one that failed, a half-written or temporary workbook), while a user's files and an earlier
// workbook stay untouched.
class ExportOnAFullDisk : public KRProjectExportTest
{
public:
    // The gtest base declares TestBody pure virtual. An empty override lets the fixture be built
    // as a plain object in the child process.
    void TestBody() override {}

    // aArgs: "csv" or "xlsx", the folder (CSV) or file (workbook) to export to, the byte limit.
    int Export(const QStringList &aArgs)
    {
        // Once a write passes RLIMIT_FSIZE, SIGXFSZ would kill the process. Ignoring it makes the
        // write fail with EFBIG instead, which the exporter meets like a full disk.
        std::signal(SIGXFSZ, SIG_IGN);
        // The soft limit comes from the third argument and applies to each file separately. A
        // limit of 0 lets no byte into any file. If setting the limit fails, the role exits with
        // 1, which the parent's exit-code check reports.
        const rlimit limit{rlim_t(aArgs.value(2).toLongLong()), RLIM_INFINITY};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 1;
        // Both outcomes are reported as text and exit 0. A crash or an exception of another type
        // therefore shows up as a wrong report or a wrong exit code.
        try {
            if (aArgs.value(0) == QStringLiteral("csv"))
                TvKRProjectCSVExporter(*fProject, aArgs.value(1), true, true, {fTemplate}).ExportProject();
            else
                TvKRProjectExcelExporter(*fProject, aArgs.value(1), {true, true}, {fTemplate}).ExportProject();
            vChildReport(QStringLiteral("exported"));
        } catch (const EvException &e) {
            vChildReport(QStringLiteral("failed: ") + e.Message());
        }
        return 0;
    }
};

// Registers the role under the name ChildProcess starts. The child builds its own fixture, so it
// exports the same project.
const ChildRole kExportOnAFullDisk("export-on-a-full-disk", [](const QStringList &aArgs) {
    ExportOnAFullDisk scene;
    return scene.Export(aArgs);
});

// What a folder holds, every file with its size, for a before-and-after comparison.
QStringList folderListing(const QString &aFolder)
{
    // Hidden files and folders are included, with −1 as the size of a folder, so a leftover
    // temporary file or subfolder changes the listing.
    QStringList listing;
    for (const QFileInfo &info : QDir(aFolder).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name))
        listing << info.fileName() + u' ' + QString::number(info.isDir() ? -1 : info.size());
    return listing;
}

TEST_F(KRProjectExportTest, CSVExportOnAFullDiskRemovesWhatItBegan)
{
    // The size of the cover page, measured on a disk with room: a limit of that size lets it through
    // and stops the depth log.
    TvKRProjectCSVExporter(*fProject, fDir.File(QStringLiteral("Measure")), true, true, {fTemplate}).ExportProject();
    const qint64 cover = QFileInfo(fDir.File(QStringLiteral("Measure/Hole 7 Export/Cover Page.csv"))).size();
    ASSERT_GT(QFileInfo(fDir.File(QStringLiteral("Measure/Hole 7 Export/Depth Log.csv"))).size(), cover);

    struct Case
    {
        const char *fWhat;
        qint64 fLimit;
        bool fFolderThere; // with a cover page of the user's in the export folder
    };
    for (const Case &c : {Case{"no byte fits", 0, false}, Case{"the cover page fits", cover, false},
                          Case{"into a folder of the user's", cover, true}}) {
        SCOPED_TRACE(c.fWhat);
        // Each case exports below its own root, so nothing one case leaves behind can mask
        // another's.
        const QString exports = fDir.File(QStringLiteral("Full %1").arg(c.fWhat));
        const QString folder = exports + QStringLiteral("/Hole 7 Export");
        // The user's file is in place before the export, so the export folder already exists and
        // must not be removed.
        if (c.fFolderThere)
            writeFile(folder + QStringLiteral("/Cover Page.csv"), "the user's own");
        // Taken before the child runs, so the comparison after it covers every file, including the
        // user's one.
        const QStringList before = folderListing(folder);

        ChildProcess child(QStringLiteral("export-on-a-full-disk"), {QStringLiteral("csv"), exports, QString::number(c.fLimit)});
        const QString report = child.NextReport();
        EXPECT_TRUE(report.startsWith(QStringLiteral("failed: "))) << report.toStdString();
        EXPECT_EQ(child.WaitForExit(), 0);

        if (c.fFolderThere) {
            EXPECT_EQ(folderListing(folder), before);
            EXPECT_EQ(readFile(folder + QStringLiteral("/Cover Page.csv")), "the user's own");
        } else {
            // The exporter created the whole tree here, so neither the export folder nor the root
            // above it may remain.
            EXPECT_FALSE(QFileInfo::exists(exports)) << folderListing(folder).join(u'|').toStdString();
        }
    }
}

TEST_F(KRProjectExportTest, WorkbookExportOnAFullDiskLeavesNoHalfWrittenFile)
{
    // This file only has the workbook's name; its text must survive a failed export over it.
    const QString earlier = fDir.File(QStringLiteral("Earlier/Hole 7.xlsx"));
    writeFile(earlier, "an earlier export");
    struct Case
    {
        const char *fWhat;
        QString fFile;
        qint64 fLimit;
    };
    // The limits are 0 bytes, 2000 bytes (part of a workbook fits) and 2000 bytes writing over the
    // earlier file.
    for (const Case &c : {Case{"no byte fits", fDir.File(QStringLiteral("New/Hole 7.xlsx")), 0},
                          Case{"a part fits", fDir.File(QStringLiteral("New/Hole 7.xlsx")), 2000},
                          Case{"over an earlier export", earlier, 2000}}) {
        SCOPED_TRACE(c.fWhat);
        const QString folder = QFileInfo(c.fFile).path();
        // The folder is created first so that the listing before the export has something to
        // compare against.
        QDir().mkpath(folder);
        const QStringList before = folderListing(folder);
        ChildProcess child(QStringLiteral("export-on-a-full-disk"), {QStringLiteral("xlsx"), c.fFile, QString::number(c.fLimit)});
        const QString report = child.NextReport();
        EXPECT_TRUE(report.startsWith(QStringLiteral("failed: "))) << report.toStdString();
        EXPECT_EQ(child.WaitForExit(), 0);
        // The same names and sizes as before: no new file, no temporary file, and no change in
        // size to the earlier export.
        EXPECT_EQ(folderListing(folder), before);
    }
    EXPECT_EQ(readFile(earlier), "an earlier export");
}

// A table longer than the few rows above: every line holds its own row's values, and a row that
// holds none writes the columns' defaults (which it keeps from then on).
TEST_F(KRProjectExportTest, LongCSVTableWritesEachRowsOwnValuesOrTheDefaults)
{
    // Only Rock gets a default, so an unlogged row writes "Unlogged" and an empty Strength.
    fRock->setDefaultValue(QStringLiteral("Unlogged"));
    // Expected lines are keyed by row, so the expected file follows the exporter's own row order
    // rather than an order assumed here.
    std::map<const TvTemplateRow *, QByteArray> lines{{&fPlaced->TemplateRow(), "\"Granite\",\"12.35\"\r\n"},
                                                      {&fUnplaced->TemplateRow(), "\"Basalt\",\"soft\"\r\n"}};
    std::vector<TvCoreBlock *> unlogged;
    // Sixty blocks at 11 to 70 m. Every seventh (7, 14, …, 56, eight blocks in all) gets no
    // values. The others get "R<i>" and i × 0.25, which two decimals write as, say, "2.50" for i =
    // 10.
    for (int i = 1; i <= 60; ++i) {
        TvCoreBlock *block = fProject->CoreBlockLog().AddDepth(-1, 10.0 + i);
        block->setDataMarker(fBlockMarker);
        if (i % 7 == 0) {
            lines[&block->TemplateRow()] = "\"Unlogged\",\"\"\r\n";
            unlogged.push_back(block);
            continue;
        }
        block->TemplateRow().setValueAtCol(fRock, QStringLiteral("R%1").arg(i));
        block->TemplateRow().setValueAtCol(fStrength, QString::number(i * 0.25));
        lines[&block->TemplateRow()] = "\"R" + QByteArray::number(i) + "\",\"" + QByteArray::number(i * 0.25, 'f', 2) + "\"\r\n";
    }
    TvKRProjectCSVExporter exporter(*fProject, fDir.File(QStringLiteral("Exports")), false, false, {fTemplate});
    exporter.ExportProject();

    // The two fixture blocks plus the sixty, each present once.
    ASSERT_EQ(exporter.TemplateRows().size(), lines.size());
    QByteArray expected = "\"Rock\",\"Strength\"\r\n";
    for (const TvTemplateRow *row : exporter.TemplateRows())
        expected += lines.at(row);
    EXPECT_EQ(readFile(exportFolder() + QStringLiteral("/Geo.csv")), expected);
    // The export stores the defaults in each unlogged row, which then holds two entries.
    for (TvCoreBlock *block : unlogged)
        EXPECT_EQ(block->TemplateRow().GUIDDic().size(), 2u) << "the defaults are kept in the row";
}

TEST_F(KRProjectExportTest, RepeatedCSVExportsNumberTheirFilesAlsoForNamesWithDots)
{
    // Renamed so that its file name clashes with the cover page. Each export then writes "Cover
    // Page.csv" and numbers the template's copy.
    fTemplate->setName(QStringLiteral("Cover Page"));
    // Separators, a tab, a colon and dots. The expected file list shows this name written as
    // "Geo.Tech.csv", with the repeat numbered before ".csv" and not at an earlier dot.
    TvTemplate *dotted = fProject->LogFormat().TemplateContainer().AddTemplate(QStringLiteral("a/b\tc:Geo.Tech.v2"),
                                                                               fBlockMarker);
    TvKRProjectCSVExporter exporter(*fProject, fDir.File(QStringLiteral("Exports")), true, false, {fTemplate, dotted});
    exporter.ExportProject();
    // The second export writes into the same folder and numbers its files (2) and (3) instead of
    // overwriting the first run.
    exporter.ExportProject();
    EXPECT_EQ(QDir(exportFolder()).entryList(QDir::Files, QDir::Name),
              (QStringList{"Cover Page (1).csv", "Cover Page (2).csv", "Cover Page (3).csv", "Cover Page.csv",
                           "Geo.Tech (1).csv", "Geo.Tech.csv"}));
    // A name made only of control characters gives "Unknown.csv".
    EXPECT_EQ(exporter.getUniqueCSVFileName(QString::fromLatin1("\x01\x02")), exportFolder() + QStringLiteral("/Unknown.csv"));
}

TEST_F(KRProjectExportTest, ExportsRecalculateFirstAndWriteNonFiniteNumbersEmpty)
{
    TvKRProjectCSVExporter exporter(*fProject, fDir.File(QStringLiteral("Exports")), false, true, {});
    fProject->Core().DoFullCalculation();
    // Changed while the depth assignment is held back: only a fresh calculation shows them.
    {
        // While this guard lives, edits do not trigger depth assignment. The two changes stay
        // uncalculated until something recalculates.
        TvDepthAssignmentBlock hold(fProject->Core());
        fUnplaced->setCoreBlockDepthM(std::nan(""));
        fPlaced->setCoreBlockDepthM(4.25);
    }
    // The export must recalculate first: Std Depth To of the placed block then reads 4.250, not
    // the earlier 3.500.
    exporter.ExportProject();
    const QList<QByteArray> depth = readFile(exportFolder() + QStringLiteral("/Depth Log.csv")).split('\n');
    ASSERT_GE(depth.size(), 3);
    const QList<QByteArray> placed = depth[1].split(',');
    ASSERT_GE(placed.size(), 4);
    EXPECT_EQ(placed[0], "\"4.250\"");
    EXPECT_EQ(placed[3], "\"4.250\"") << "Std Depth To after the recalculation: " << depth[1].toStdString();
    // The unplaced block's NaN depth, and anything derived from it, must not appear as "nan" or
    // "inf" text.
    EXPECT_FALSE(depth[2].contains("nan")) << depth[2].toStdString();
    EXPECT_FALSE(depth[2].contains("inf")) << depth[2].toStdString();

    const QString file = fDir.File(QStringLiteral("Nan.xlsx"));
    TvKRProjectExcelExporter(*fProject, file, {false, true}, {}).ExportProject();
    const QJsonObject depthSheet = readWorkbook(file)["cells"].toObject()["Depth Log"].toObject();
    // In the workbook, the NaN depth leaves A3 without a value but on a red fill, like an invalid
    // entry.
    EXPECT_TRUE(depthSheet["A3"]["value"].isNull());
    EXPECT_TRUE(depthSheet["A3"]["fill"].toString().endsWith(QStringLiteral("FF0000")));
}

// An export of a core calculated since its last edit writes what that calculation worked out; an
// edit made after it (no calculation between) is calculated before the next export writes.
TEST_F(KRProjectExportTest, EachExportWritesTheFiguresOfTheLatestEdit)
{
    // Returns Std Depth To of both blocks as text. In a workbook without Hole ID that is column J;
    // in the CSV file it is field 3.
    const auto depthLog = [this](bool aExcel) {
        if (aExcel) {
            const QString file = fDir.File(QStringLiteral("Depth.xlsx"));
            TvKRProjectExcelExporter(*fProject, file, {false, true}, {}).ExportProject();
            const QJsonObject sheet = readWorkbook(file)["cells"].toObject()["Depth Log"].toObject();
            // QString::arg on a double uses the shortest form, so 3.5 and 9.0 read "3.5 9".
            return QStringLiteral("%1 %2").arg(sheet["J2"]["value"].toDouble()).arg(sheet["J3"]["value"].toDouble());
        }
        TvKRProjectCSVExporter exporter(*fProject, fDir.File(QStringLiteral("Exports")), false, true, {});
        exporter.ExportProject();
        const QList<QByteArray> lines = readFile(exporter.ExportDir() + QStringLiteral("/Depth Log.csv")).split('\n');
        // The folder is removed after each read so the next export writes "Depth Log.csv" again
        // rather than a numbered copy.
        QDir(exporter.ExportDir()).removeRecursively();
        // Std Depth To of both blocks.
        return QString::fromLatin1(lines.value(1).split(',').value(3) + ' ' + lines.value(2).split(',').value(3));
    };
    // Each pass resets both depths and recalculates, so the workbook pass starts from the same
    // state as the CSV pass.
    for (const bool excel : {false, true}) {
        SCOPED_TRACE(excel ? "workbook" : "CSV");
        fPlaced->setCoreBlockDepthM(3.5);
        fUnplaced->setCoreBlockDepthM(9.0);
        fProject->Core().DoFullCalculation();
        EXPECT_EQ(depthLog(excel), excel ? QStringLiteral("3.5 9") : QStringLiteral("\"3.500\" \"9.000\""));
        // No calculation follows this edit; the export itself must pick up 4.0.
        fPlaced->setCoreBlockDepthM(4.0);
        EXPECT_EQ(depthLog(excel), excel ? QStringLiteral("4 9") : QStringLiteral("\"4.000\" \"9.000\""));
        // A second edit, this time to the unplaced block, must show in the next export as well.
        fUnplaced->setCoreBlockDepthM(10.25);
        EXPECT_EQ(depthLog(excel), excel ? QStringLiteral("4 10.25") : QStringLiteral("\"4.000\" \"10.250\""));
    }
}

TEST_F(KRProjectExportTest, UnwritableExportPlacesAreReportedAndTheProjectStaysWhole)
{
    const QString blocked = fDir.File(QStringLiteral("Blocked"));
    // A file stands where the CSV export would create its folder, and where the workbook's parent
    // folder would be.
    writeFile(blocked, "a file where the folder would go");
    // The CSV exporter must throw EvFile. For the workbook the test only requires an EvException.
    EXPECT_THROW(TvKRProjectCSVExporter(*fProject, blocked, true, true, {fTemplate}).ExportProject(), EvFile);
    EXPECT_THROW(TvKRProjectExcelExporter(*fProject, blocked + QStringLiteral("/x.xlsx"), {true, true}, {fTemplate})
                     .ExportProject(),
                 EvException);
    // A failed export asks the desktop to open nothing, and the project still holds its two core
    // blocks.
    EXPECT_TRUE(fUi->fOpened.isEmpty());
    EXPECT_EQ(fProject->CoreBlockLog().Count(), 2);
}
