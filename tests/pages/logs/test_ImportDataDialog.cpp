#include "frmImportData.h"
#include "frmTabLogs.h"
#include "vekImportDialogParts.h"

#include "SheetFixtures.h"
#include "TestSupport.h"
#include "model/ModelFakes.h"
#include "core/vekCoreBlocks.h"
#include "core/vekSegments.h"
#include "images/vekImageContainer.h"
#include "images/vekImageFrames.h"
#include "images/vekImageGeometry.h"
#include "items/vekItemLogs.h"
#include "logformats/vekLogFormatStore.h"
#include "logformats/vekTemplates.h"
#include "project/vekKRProject.h"
#include "project/vekKRProjectContainer.h"
#include "project/vekLoggedItemImporters.h"
#include "project/vekModel.h"
#include "project/vekProjectLogs.h"
#include "rectification/vekFlatUndistorter.h"
#include "spreadsheets/vekWorkbookWriter.h"
#include "widgets/vekGridKit.h"
#include "widgets/vekTKEdit.h"

#include <QAction>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>
#include <variant>

namespace {

constexpr std::monostate _{};

// The Logs page on the model of an open project "Hole 5" whose tray image has, at 1000 pixels a
// metre along y = 100, a block at 10.0 m, a segment x 100 to 600 (10.0 to 10.5 m), a block at
// 11.0 m and a segment x 700 to 900 (11.0 to 11.2 m). The log format has a marker of each kind;
// the point marker has the templates "Samples" (Rock, and a computed depth) and "Assays" (Grade),
// the discrete-interval marker "Veins" (Mineral). Every question is answered from a script.
class ImportData : public TestUserFolders, public ::testing::Test
{
protected:
    ImportData()
    {
        fModel.Load();
        TvLogFormat *format = fModel.getLogFormatContainer()->AddLogFormat(QStringLiteral("Format"));
        format->FrameDimContainer().AddFrame(QStringLiteral("Tray"), 1.5, 0.5, 0.05);
        const std::pair<const char *, TvDataMarker::TvDataType> kinds[] = {
            {"Free", TvDataMarker::dmFree},          {"Point", TvDataMarker::dmPoint},
            {"Structure", TvDataMarker::dmStructure}, {"Cont", TvDataMarker::dmContinuousInterval},
            {"Disc", TvDataMarker::dmDiscreteInterval}, {"Blocks", TvDataMarker::dmCoreBlock},
            {"Core", TvDataMarker::dmSegment},       {"Spacers", TvDataMarker::dmSpacer}};
        for (const auto &[name, type] : kinds)
            format->DataMarkerContainer().AddDataMarker(QString::fromLatin1(name), type);
        fPage->setModel(&fModel);
        fModel.ProjectContainer().MakeNewProject(projectFile(), *format);
        for (TvDataMarker *marker : project().LogFormat().DataMarkerContainer().DataMarkers())
            fMarkers[marker->DataType()] = marker;
        TvTemplateContainer &templates = project().LogFormat().TemplateContainer();
        TvTemplate *samples = templates.AddTemplate(QStringLiteral("Samples"), marker(TvDataMarker::dmPoint));
        fRock = samples->AddColumn(TvTemplateColumn::atManual, QStringLiteral("Rock"), nullptr);
        samples->AddColumn(TvTemplateColumn::atStdDepth, QStringLiteral("Depth"), fRock);
        fGrade = templates.AddTemplate(QStringLiteral("Assays"), marker(TvDataMarker::dmPoint))
                     ->AddColumn(TvTemplateColumn::atManual, QStringLiteral("Grade"), nullptr);
        fMineral = templates.AddTemplate(QStringLiteral("Veins"), marker(TvDataMarker::dmDiscreteInterval))
                       ->AddColumn(TvTemplateColumn::atManual, QStringLiteral("Mineral"), nullptr);
        project().Save();

        TvImage *image = vAddTwoPhotographs(project().ImageContainer(), fDir)[0];
        image->setFrameDim(project().LogFormat().FrameDimContainer().Frames()[0]);
        image->Geometry()->setPixPerMetre(1000.0);
        image->Geometry()->setCoreDiamM(0.06);
        image->Geometry()->setCoreOffsetM(0.0);
        TvCoreBlockLog &blocks = project().CoreBlockLog();
        blocks.PlaceCoreBlock(marker(TvDataMarker::dmCoreBlock), image, {90, 100}, true)->setCoreBlockDepthM(10.0);
        blocks.PlaceCoreBlock(marker(TvDataMarker::dmCoreBlock), image, {650, 100}, true)->setCoreBlockDepthM(11.0);
        for (auto [x0, x1] : {std::pair{100.0, 600.0}, {700.0, 900.0}})
            project().SegmentLog().PlaceSegment(marker(TvDataMarker::dmSegment), image, {x0, 100})->setEndPoint({x1, 100});
        project().Core().DoFullCalculation();
        project().Save();
    }
    ~ImportData() override
    {
        fModel.Undistorter().CancelUndistortion();
        fPage->setModel(nullptr);
    }

    QString projectFile() const { return fDir.File(QStringLiteral("Hole 5/Hole 5.Quenhollow")); }
    TvKRProject &project() const { return *fModel.ProjectContainer().Project(); }
    TvDataMarker *marker(TvDataMarker::TvDataType aType) const { return fMarkers.at(aType); }

    // Rows from row 2 under a heading, columns from A, as .xlsx (written by the program) or .xls.
    QString sheet(const char *aName, std::initializer_list<std::initializer_list<RvCell>> aRows) const
    {
        const QString file = fDir.File(QString::fromLatin1(aName));
        if (file.endsWith(QLatin1String(".xls"))) {
            QJsonArray rows;
            for (const auto &cells : aRows) {
                QJsonArray row;
                for (const RvCell &cell : cells) {
                    if (const double *number = std::get_if<double>(&cell))
                        row.append(*number);
                    else if (const char *const *text = std::get_if<const char *>(&cell))
                        row.append(QString::fromLatin1(*text));
                    else
                        row.append(QJsonValue());
                }
                rows.append(row);
            }
            runPython("import sys, json, xlwt\n"
                      "book = xlwt.Workbook(); sheet = book.add_sheet('Sheet1'); sheet.write(0, 0, 'Heading')\n"
                      "for r, cells in enumerate(json.loads(sys.argv[2])):\n"
                      "    for c, value in enumerate(cells):\n"
                      "        if value is not None: sheet.write(r + 1, c, value)\n"
                      "book.save(sys.argv[1])\n",
                      {file, QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Compact))});
            return file;
        }
        vWriteRowsSheet(file, aRows);
        return file;
    }

    // The dialog on the project, shown as its command shows it, on a workbook.
    std::unique_ptr<Tfrm_ImportData> dialogOn(const QString &aFile)
    {
        auto dialog = std::make_unique<Tfrm_ImportData>();
        dialog->setProject(&project());
        EXPECT_TRUE(dialog->setFileName(aFile));
        dialog->show();
        return dialog;
    }
    static void choose(Tfrm_ImportData &aDialog, const QString &aMarker)
    {
        const int index = aDialog.cbxDataMarker->findText(aMarker);
        ASSERT_GE(index, 0) << aMarker.toStdString();
        aDialog.cbxDataMarker->setCurrentIndex(index);
    }
    // Types a column's letters into a grid's "Excel Column" cell and presses Enter, as a user does.
    static void type(TvGridManager &aGrid, int aRow, const QString &aText)
    {
        ASSERT_LT(aRow, aGrid.RowCount());
        ASSERT_TRUE(aGrid.EditCell(aGrid.Rows(aRow), aGrid.Columns(1)));
        if (auto *editor = qobject_cast<QLineEdit *>(aGrid.EditControl()))
            editor->clear();
        QTest::keyClicks(aGrid.EditControl(), aText);
        QTest::keyClick(aGrid.EditControl(), Qt::Key_Return);
        aGrid.EndEdit();
    }
    // Each row's cells as "name=column".
    static QStringList rows(const TvGridManager &aGrid)
    {
        QStringList result;
        const QAbstractItemModel &model = *aGrid.Tree()->model();
        for (int row = 0; row < model.rowCount(); ++row)
            result << model.index(row, 0).data().toString() + QLatin1Char('=') + model.index(row, 1).data().toString();
        return result;
    }
    // The fill of an "Excel Column" cell, probed off its text near the cell's corner.
    static QColor excelCellColour(const TvGridManager &aGrid, int aRow)
    {
        QTableView &view = *aGrid.Tree();
        const QRect rect = view.visualRect(view.model()->index(aRow, 1));
        return view.viewport()->grab().toImage().pixelColor(rect.topLeft() + QPoint(2, 2));
    }
    static QStringList tabs(const QTabBar &aTabs)
    {
        QStringList result;
        for (int i = 0; i < aTabs.count(); ++i)
            result << aTabs.tabText(i);
        return result;
    }
    std::map<QString, const TvPointItem *> pointsByRock(const TvKRProject &aProject) const
    {
        std::map<QString, const TvPointItem *> result;
        for (const TvPointItem *point : aProject.ItemLogs().PointItemLog().Elements())
            result[point->TemplateRow().ValueAtCol(fRock)] = point;
        return result;
    }
    // The project as a fresh program run would find it in its file.
    std::unique_ptr<TvKRProject> reopened() const
    {
        auto again = std::make_unique<TvKRProject>(RvProjectModelLinks{.fStoreLogFormats = fModel.getLogFormatContainer()});
        again->setFileName(projectFile());
        again->OpenFile(projectFile());
        again->Load();
        return again;
    }

    ScopedScriptedUi fUi;
    QWidget fMainForm;
    TvModel fModel{&fMainForm};
    std::unique_ptr<Tfrm_TabLogs> fPage = std::make_unique<Tfrm_TabLogs>();
    std::map<TvDataMarker::TvDataType, TvDataMarker *> fMarkers;
    TvTemplateColumn *fRock = nullptr;
    TvTemplateColumn *fGrade = nullptr;
    TvTemplateColumn *fMineral = nullptr;
};

} // namespace

// Only points, structures and intervals come from spreadsheets. Each marker's grid lists its
// importer's inputs; letters are taken in upper case and anything else stays red and unassigned;
// the template grid has one tab per template of the marker and only the columns the user fills;
// what was typed for a marker is there again when the user comes back to it.
TEST_F(ImportData, eachImportableMarkerHasItsGridsAndKeepsTheColumnsTypedForIt)
{
    auto dialog = dialogOn(sheet("items.xlsx", {{10.25}}));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Import Data"));
    EXPECT_EQ(dialog->lblSelectedWorksheet->text(), QStringLiteral("Sheet1"));
    QStringList offered;
    for (int i = 0; i < dialog->cbxDataMarker->count(); ++i)
        offered << dialog->cbxDataMarker->itemText(i);
    EXPECT_EQ(offered, (QStringList{"Point", "Structure", "Cont", "Disc"}));
    EXPECT_EQ(dialog->cbxDataMarker->currentIndex(), -1);
    EXPECT_FALSE(dialog->actnImport->isEnabled());
    TvColumnSelector &selector = dialog->ColumnSelector();
    TvGridManager &markerGrid = selector.DataMarkerColGrid();
    TvGridManager &templateGrid = selector.TemplateColGrid();
    EXPECT_EQ(markerGrid.RowCount(), 0);

    choose(*dialog, QStringLiteral("Point"));
    EXPECT_EQ(selector.SelectedDataMarker(), marker(TvDataMarker::dmPoint));
    EXPECT_EQ(rows(markerGrid), (QStringList{"Std Depth=", "Stacked Depth="}));
    EXPECT_TRUE(dialog->memoLog->toPlainText().startsWith(QStringLiteral("Either the Std Depth column")));
    EXPECT_EQ(tabs(*dialog->tsTemplates), (QStringList{"Samples", "Assays"}));
    EXPECT_EQ(rows(templateGrid), QStringList{"Rock="}) << "a computed column takes no value";

    type(markerGrid, 0, QStringLiteral("c"));
    type(markerGrid, 1, QStringLiteral("3"));
    type(templateGrid, 0, QStringLiteral("ab"));
    EXPECT_EQ(rows(markerGrid), (QStringList{"Std Depth=C", "Stacked Depth=3"}));
    const auto &mappings = selector.SelectedImporter()->ColMappings();
    EXPECT_EQ(mappings[0].ExcelColIdx, 3);
    EXPECT_EQ(mappings[1].ExcelColIdx, -1);
    EXPECT_EQ(selector.SelectedImporter()->TemplateRowImporter().ColMapping(fRock), 28);
    markerGrid.UnselectAll();
    EXPECT_EQ(excelCellColour(markerGrid, 0), QColor(Qt::white));
    EXPECT_EQ(excelCellColour(markerGrid, 1), QColor(Qt::red));

    dialog->tsTemplates->setCurrentIndex(1);
    EXPECT_EQ(selector.CurrentTemplate()->Name(), QStringLiteral("Assays"));
    EXPECT_EQ(rows(templateGrid), QStringList{"Grade="});
    type(templateGrid, 0, QStringLiteral("d"));

    choose(*dialog, QStringLiteral("Structure"));
    EXPECT_EQ(markerGrid.RowCount(), 9);
    EXPECT_EQ(rows(markerGrid)[6], QStringLiteral("Corestick (T/B)="));
    EXPECT_EQ(dialog->tsTemplates->count(), 0) << "the structure marker has no template";
    EXPECT_EQ(templateGrid.RowCount(), 0);

    choose(*dialog, QStringLiteral("Point"));
    EXPECT_EQ(rows(markerGrid), (QStringList{"Std Depth=C", "Stacked Depth="}));
    EXPECT_EQ(rows(templateGrid), QStringList{"Rock=AB"});
    dialog->tsTemplates->setCurrentIndex(1);
    EXPECT_EQ(rows(templateGrid), QStringList{"Grade=D"});
}

// "Import" needs a marker, the columns that locate its items and a start row from 1; the start row
// field is red while it holds no such row.
TEST_F(ImportData, importWaitsForTheColumnsThatLocateAnItemAndAWholeStartRowFromOne)
{
    auto dialog = dialogOn(sheet("items.xlsx", {{10.25}}));
    // What a keyboard user reads instead of a bare greyed Import.
    const auto whyGreyed = [&] {
        const QLabel *why = dialog->lblWhyGreyed;
        return why->isVisibleTo(dialog.get()) ? why->text() : QString();
    };
    EXPECT_EQ(dialog->edtStartRow->text(), QString());
    EXPECT_EQ(dialog->edtStartRow->Color(), QColor(Qt::red));
    EXPECT_EQ(whyGreyed(), QStringLiteral("Choose the data marker to import."));
    choose(*dialog, QStringLiteral("Disc"));
    EXPECT_EQ(whyGreyed(), QStringLiteral("The start row is not a row number."));
    TvGridManager &grid = dialog->ColumnSelector().DataMarkerColGrid();
    dialog->edtStartRow->setText(QStringLiteral("2"));
    EXPECT_EQ(dialog->edtStartRow->Color(), QColor(Qt::white));
    type(grid, 0, QStringLiteral("A"));
    EXPECT_FALSE(dialog->actnImport->isEnabled()) << "a discrete interval needs both ends";
    EXPECT_EQ(whyGreyed(), QStringLiteral("Give the columns that place the items: the log says which."));
    type(grid, 1, QStringLiteral("B"));
    EXPECT_TRUE(dialog->actnImport->isEnabled());
    EXPECT_EQ(whyGreyed(), QString());

    const struct
    {
        const char *fText;
        bool fValid;
    } cases[] = {{"1", true}, {"12", true}, {"", false}, {"0", false}, {"-1", false}, {"x", false},
                 {"1.5", false}, {"1,5", false}, {"nan", false}, {"inf", false}, {"99999999999", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fText);
        dialog->edtStartRow->setText(QString::fromLatin1(c.fText));
        EXPECT_EQ(dialog->actnImport->isEnabled(), c.fValid);
        EXPECT_EQ(dialog->btnImport->isEnabled(), c.fValid);
        EXPECT_EQ(dialog->edtStartRow->Color(), c.fValid ? QColor(Qt::white) : QColor(Qt::red));
    }
}

// The same rows from either kind of workbook.
class ImportDataFromEither : public ImportData, public ::testing::WithParamInterface<const char *>
{
};

INSTANTIATE_TEST_SUITE_P(Workbooks, ImportDataFromEither, ::testing::Values("items.xlsx", "items.xls"));

// No at the question leaves the project as it was. Yes places the rows that locate an item, with
// their template values, writes them to the project file at once, and tells of every other row and
// why it failed; the dialog stays for another import, and one that places nothing says so.
TEST_P(ImportDataFromEither, importAsksFirstPlacesGoodRowsAtOnceAndReportsTheOthers)
{
    auto dialog = dialogOn(sheet(GetParam(), {
                                                 {10.25, _, "Granite"}, // on the upper segment
                                                 {},                    // empty
                                                 {"deep", _, "Bad"},    // no depth
                                                 {12.0, _, "Off"},      // past the core's end
                                                 {_, 11.1, "Basalt"},   // stacked, on the lower segment
                                             }));
    choose(*dialog, QStringLiteral("Point"));
    TvGridManager &grid = dialog->ColumnSelector().DataMarkerColGrid();
    type(grid, 0, QStringLiteral("a"));
    type(grid, 1, QStringLiteral("b"));
    type(dialog->ColumnSelector().TemplateColGrid(), 0, QStringLiteral("c"));
    dialog->edtStartRow->setText(QStringLiteral("2"));
    ASSERT_TRUE(dialog->actnImport->isEnabled());
    const QString hint = dialog->memoLog->toPlainText();

    fUi->fMessageAnswer = QMessageBox::No;
    dialog->actnImport->trigger();
    EXPECT_EQ(fUi->fMessages, QStringList{"Confirm import data?"});
    EXPECT_EQ(project().ItemLogs().PointItemLog().Count(), 0);
    EXPECT_EQ(reopened()->ItemLogs().PointItemLog().Count(), 0);
    EXPECT_EQ(dialog->memoLog->toPlainText(), hint);

    fUi->fMessageAnswer = QMessageBox::Yes;
    dialog->actnImport->trigger();
    EXPECT_EQ(dialog->memoLog->toPlainText().mid(hint.size() + 1).split(u'\n'),
              (QStringList{"Importing Data Marker: Point", "", "Failed to import row: 3", "Failed to import row: 4",
                           "Error at row: 5 Std depth 12 lies off every segment of the core",
                           "Failed to import row: 5", "", "Successfully imported 2 rows.",
                           "Failed to import 3 rows."}));
    const std::unique_ptr<TvKRProject> again = reopened();
    for (const TvKRProject *p : {static_cast<const TvKRProject *>(&project()), static_cast<const TvKRProject *>(again.get())}) {
        SCOPED_TRACE(p == &project() ? "in the program" : "in the file");
        const auto points = pointsByRock(*p);
        ASSERT_EQ(points.size(), 2u);
        ASSERT_EQ(points.count(QStringLiteral("Granite")), 1u);
        ASSERT_EQ(points.count(QStringLiteral("Basalt")), 1u);
        // Within a pixel: on a core of some thickness the marker sits on the axis under the depth.
        EXPECT_NEAR(points.at(QStringLiteral("Granite"))->MarkerPosition().X, 350, 1.0);
        const double basaltX = points.at(QStringLiteral("Basalt"))->MarkerPosition().X;
        EXPECT_TRUE(basaltX > 700 && basaltX < 900) << basaltX;
    }

    // Enter now closes the dialog: pressed again it would bring the same rows in a second time.
    EXPECT_TRUE(dialog->btnClose->isDefault());
    EXPECT_FALSE(dialog->btnImport->isDefault());
    const qsizetype asked = fUi->fMessages.size();
    dialog->show();
    QTest::keyClick(dialog->edtStartRow, Qt::Key_Return);
    EXPECT_EQ(fUi->fMessages.size(), asked) << "no second import was asked for";
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(project().ItemLogs().PointItemLog().Count(), 2);

    // Another start row is another import: Import is the default again.
    dialog->edtStartRow->setText(QStringLiteral("40"));
    EXPECT_TRUE(dialog->btnImport->isDefault());
    dialog->actnImport->trigger();
    EXPECT_TRUE(dialog->memoLog->toPlainText().endsWith(QStringLiteral("No items were imported.")));
    EXPECT_EQ(project().ItemLogs().PointItemLog().Count(), 2);
}

// Discrete intervals take both ends from the row and keep the values in the interval's row, written
// at once.
TEST_F(ImportData, discreteIntervalsAreWrittenWithBothEndsAndTheirValues)
{
    auto dialog = dialogOn(sheet("veins.xlsx", {{10.1, 10.3, "Quartz"}, {10.2, 13.0, "Calcite"}}));
    choose(*dialog, QStringLiteral("Disc"));
    EXPECT_EQ(tabs(*dialog->tsTemplates), QStringList{"Veins"});
    type(dialog->ColumnSelector().DataMarkerColGrid(), 0, QStringLiteral("A"));
    type(dialog->ColumnSelector().DataMarkerColGrid(), 1, QStringLiteral("B"));
    type(dialog->ColumnSelector().TemplateColGrid(), 0, QStringLiteral("C"));
    dialog->edtStartRow->setText(QStringLiteral("2"));
    fUi->fMessageAnswer = QMessageBox::Yes;
    dialog->actnImport->trigger();
    EXPECT_TRUE(dialog->memoLog->toPlainText().contains(
        QStringLiteral("Error at row: 3 Std depth 13 lies off every segment of the core\nFailed to import row: 3")));

    const std::unique_ptr<TvKRProject> again = reopened();
    const auto &intervals = again->ItemLogs().DiscreteIntervalLog().Elements();
    ASSERT_EQ(intervals.Count(), 1);
    EXPECT_EQ(intervals[0]->getTemplateRow().ValueAtCol(fMineral), QStringLiteral("Quartz"));
    // Within a pixel: on a core of some thickness the ends sit on the core's axis under the depths.
    EXPECT_NEAR(intervals[0]->StartPoint().MarkerPosition().X, 200, 1.0);
    EXPECT_NEAR(intervals[0]->EndPoint().MarkerPosition().X, 400, 1.0);
}

// A log format that logs nothing a spreadsheet can bring in offers no marker, and nothing can be
// imported.
TEST_F(ImportData, aLogFormatWithoutImportableMarkersOffersNothing)
{
    TvLogFormat *bare = fModel.getLogFormatContainer()->AddLogFormat(QStringLiteral("Bare"));
    bare->DataMarkerContainer().AddDataMarker(QStringLiteral("Blocks"), TvDataMarker::dmCoreBlock);
    bare->DataMarkerContainer().AddDataMarker(QStringLiteral("Free"), TvDataMarker::dmFree);
    fModel.ProjectContainer().MakeNewProject(fDir.File(QStringLiteral("Hole 6/Hole 6.Quenhollow")), *bare);
    auto dialog = dialogOn(sheet("items.xlsx", {{10.25}}));
    dialog->edtStartRow->setText(QStringLiteral("2"));
    EXPECT_EQ(dialog->cbxDataMarker->count(), 0);
    EXPECT_FALSE(dialog->actnImport->isEnabled());
    EXPECT_EQ(dialog->ColumnSelector().DataMarkerColGrid().RowCount(), 0);
}

namespace {

// Scripted answers that also keep where the file chooser was asked to start and what it offered.
class ChooserRecordingUi : public ScriptedUi
{
public:
    QString fFolderAsked;
    QString fFilterAsked;
    QString ChooseFileToOpen(QWidget *aParent, const QString &aTitle, const QString &aFolder, const QString &aFilter,
                             bool aMustExist) override
    {
        fFolderAsked = aFolder;
        fFilterAsked = aFilter;
        return ScriptedUi::ChooseFileToOpen(aParent, aTitle, aFolder, aFilter, aMustExist);
    }
};

} // namespace

// The page's Import chooses a workbook from the project's folder and runs the dialog on it; a
// workbook that cannot be read is reported and shows no dialog; without a project there is no
// Import.
TEST_F(ImportData, thePagesImportChoosesAWorkbookAndRunsTheDialogOnIt)
{
    auto recording = std::make_unique<ChooserRecordingUi>();
    ChooserRecordingUi &ui = *recording;
    struct Restore
    {
        std::unique_ptr<UiServices> fPrevious;
        ~Restore() { vSetUiServices(std::move(fPrevious)); }
    } restore{vSetUiServices(std::move(recording))};

    fPage->UpdateActions();
    ASSERT_TRUE(fPage->actnImportLog->isEnabled());
    ui.fFileToOpen = sheet("samples.xlsx", {{10.3, "Schist"}});
    int shown = 0;
    ui.fOnExecDialog = [&](QDialog &aDialog) {
        ++shown;
        auto &dialog = dynamic_cast<Tfrm_ImportData &>(aDialog);
        EXPECT_EQ(frm_ImportData, &dialog);
        dialog.show();
        choose(dialog, QStringLiteral("Point"));
        type(dialog.ColumnSelector().DataMarkerColGrid(), 0, QStringLiteral("A"));
        type(dialog.ColumnSelector().TemplateColGrid(), 0, QStringLiteral("B"));
        dialog.edtStartRow->setText(QStringLiteral("2"));
        ui.fMessageAnswer = QMessageBox::Yes;
        dialog.actnImport->trigger();
        return int(QDialog::Rejected);
    };
    fPage->actnImportLog->trigger();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(frm_ImportData, nullptr);
    EXPECT_EQ(ui.fFolderAsked, QFileInfo(projectFile()).absolutePath());
    EXPECT_EQ(ui.fFilterAsked, QStringLiteral("Excel Files (*.xls *.xlsx *.XLS *.XLSX)"));
    EXPECT_EQ(pointsByRock(project()).count(QStringLiteral("Schist")), 1u);

    const QString broken = fDir.File(QStringLiteral("broken.xlsx"));
    writeFile(broken, "not a workbook");
    ui.fFileToOpen = broken;
    ui.fMessages.clear();
    fPage->actnImportLog->trigger();
    EXPECT_EQ(ui.fMessages, QStringList{"Error opening Excel file"});
    EXPECT_EQ(shown, 1);

    ui.fFileToOpen.clear(); // the chooser cancelled
    ui.fMessages.clear();
    fPage->actnImportLog->trigger();
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(ui.fMessages.isEmpty());

    fModel.ProjectContainer().CloseProject();
    fPage->UpdateActions();
    EXPECT_FALSE(fPage->actnImportLog->isEnabled());
}

// The import holds the project's transaction while its progress window lets events through. A
// rectification that ends then must wait: written inside the import's transaction, its image's row
// would go with a rollback of the import while its picture stayed on disk.
TEST_F(ImportData, rectificationResultsWaitWhileThePagesImportHoldsItsTransaction)
{
    fUi->fFileToOpen = sheet("samples.xlsx", {{10.3, "Schist"}, {10.4, "Gneiss"}});
    bool ran = false, held = false, inTransaction = false;
    fUi->fOnExecDialog = [&](QDialog &aDialog) {
        auto &dialog = dynamic_cast<Tfrm_ImportData &>(aDialog);
        dialog.show();
        choose(dialog, QStringLiteral("Point"));
        type(dialog.ColumnSelector().DataMarkerColGrid(), 0, QStringLiteral("A"));
        dialog.edtStartRow->setText(QStringLiteral("2"));
        fUi->fMessageAnswer = QMessageBox::Yes;
        QTimer::singleShot(0, [&] {
            ran = true;
            held = fModel.Undistorter().ResultsHeld();
            inTransaction = project().Database()->InTransaction();
        });
        dialog.actnImport->trigger();
        return int(QDialog::Rejected);
    };
    fPage->actnImportLog->trigger();
    ASSERT_TRUE(ran) << "the import's progress window let no events through";
    EXPECT_TRUE(inTransaction);
    EXPECT_TRUE(held);
    EXPECT_FALSE(fModel.Undistorter().ResultsHeld());
    EXPECT_EQ(project().ItemLogs().PointItemLog().Count(), 2);
}

// An unreadable workbook leaves the preview and the worksheet name empty and "Import" off.
// Cancel in the progress window is no failure: cancelled while the workbook is read, nothing is
// shown; cancelled while the rows are imported, no item is placed, in the project or its file.
TEST_F(ImportData, aCancelledReadingOrImportLeavesNothingAndTellsNoError)
{
    const QString file = sheet("items.xlsx", {{10.25, _, "Granite"}, {10.3, _, "Gneiss"}});
    Tfrm_ImportData dialog;
    dialog.setProject(&project());
    dialog.show();
    int cancels = 0;
    vClickWhenShown(&Tfrm_ImportProgress::btnCancel, cancels);
    EXPECT_FALSE(dialog.setFileName(file));
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(fUi->fMessages.isEmpty());
    EXPECT_EQ(dialog.sgWorksheetDisplay->model(), nullptr);
    EXPECT_EQ(dialog.tsXlsWorksheets->count(), 0);

    ASSERT_TRUE(dialog.setFileName(file));
    choose(dialog, QStringLiteral("Point"));
    type(dialog.ColumnSelector().DataMarkerColGrid(), 0, QStringLiteral("A"));
    dialog.edtStartRow->setText(QStringLiteral("2"));
    fUi->fMessageAnswer = QMessageBox::Yes;
    vClickWhenShown(&Tfrm_ImportProgress::btnCancel, cancels);
    dialog.actnImport->trigger();
    EXPECT_EQ(cancels, 2);
    EXPECT_EQ(fUi->fMessages, QStringList{"Confirm import data?"});
    EXPECT_TRUE(dialog.memoLog->toPlainText().endsWith(QStringLiteral("Import cancelled: no items were imported.")));
    EXPECT_EQ(project().ItemLogs().PointItemLog().Count(), 0);
    EXPECT_EQ(reopened()->ItemLogs().PointItemLog().Count(), 0);

    // Let run, the same import places both rows.
    dialog.actnImport->trigger();
    EXPECT_EQ(project().ItemLogs().PointItemLog().Count(), 2);
}

TEST_F(ImportData, anUnreadableWorkbookIsReportedAndNotShown)
{
    const QString broken = fDir.File(QStringLiteral("broken.xls"));
    writeFile(broken, "not a workbook");
    Tfrm_ImportData dialog;
    dialog.setProject(&project());
    EXPECT_FALSE(dialog.setFileName(broken));
    EXPECT_EQ(fUi->fMessages, QStringList{"Error opening Excel file"});
    EXPECT_EQ(dialog.sgWorksheetDisplay->model(), nullptr);
    EXPECT_EQ(dialog.tsXlsWorksheets->count(), 0);
    EXPECT_EQ(dialog.lblSelectedWorksheet->text(), QString());
    dialog.show();
    choose(dialog, QStringLiteral("Point"));
    type(dialog.ColumnSelector().DataMarkerColGrid(), 0, QStringLiteral("A"));
    dialog.edtStartRow->setText(QStringLiteral("2"));
    EXPECT_FALSE(dialog.actnImport->isEnabled());
}
