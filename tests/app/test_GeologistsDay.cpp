/*
 * Runs the real main window through a whole working session as one end-to-end test. The fixture
 * first gives the store's first log format one marker of each data type, a "Samples" template and
 * a map grid. The test then creates a project, adds and rectifies three photographs and places
 * items with Shift+clicks on Data Input. It types a template value, imports a depth log and a
 * survey from workbooks it writes itself, and exports to XLSX and CSV, which Python readers check.
 * Finally it backs the project up, closes, restores and reopens it. Each dialog is answered by a
 * handler put in fUi->fOnExecDialog before the action that opens it, and contents() turns a
 * project into text lines so that the states before backup, after restore and after reopening can
 * be compared.
 */
#include "AppFixture.h"
#include "frmMainBackupDlg.h"
#include "frmMainRestoreDlg.h"
#include "frmProjectCreateNew.h"
#include "frmProjectExcelExport.h"
#include "frmBoreholePathDialogs.h"
#include "frmTDDepthLogImport.h"
#include "frmTabBoreholePath.h"
#include "frmTabDataInput.h"
#include "frmTabDepthLog.h"
#include "frmTabLogs.h"
#include "vekDataInputGrids.h"
#include "vekTemplateGrids.h"
#include "core/vekCoreBlocks.h"
#include "core/vekCoreModel.h"
#include "core/vekSegments.h"
#include "items/vekIntervalItems.h"
#include "items/vekItemLogs.h"
#include "items/vekStructures.h"
#include "logformats/vekPathSurveys.h"
#include "project/vekProgramSettings.h"
#include "project/vekProjectLogs.h"
#include "spreadsheets/vekWorkbookWriter.h"
#include "widgets/vekGridKit.h"
#include "widgets/vekTKEdit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>

namespace {

// A geologist's day with the real main window: a new project, three tray photographs with their
// frames placed and rectified, every kind of item logged on Data Input, values typed on Logs, a
// depth log and a survey imported, the project exported, backed up, closed, restored and opened.
class GeologistsDay : public AppTest
{
protected:
    GeologistsDay()
    {
        // The store's log format gets what a day's logging needs: a marker of each kind, two
        // templates and a map grid.
        TvLogFormat &format = *fModel.getLogFormatContainer()->LogFormats()[0];
        // Each pair is a marker's name and its data type, and every marker gets the same colour;
        // the test later finds the segment marker by the name "Core" and the template by
        // "Samples".
        const std::pair<const char *, TvDataMarker::TvDataType> kinds[] = {
            {"Note", TvDataMarker::dmFree},           {"Sample", TvDataMarker::dmPoint},
            {"Joint", TvDataMarker::dmStructure},     {"Lithology", TvDataMarker::dmContinuousInterval},
            {"Vein", TvDataMarker::dmDiscreteInterval}, {"Run", TvDataMarker::dmCoreBlock},
            {"Core", TvDataMarker::dmSegment},        {"Spacer", TvDataMarker::dmSpacer}};
        for (const auto &[name, type] : kinds)
            format.DataMarkerContainer().AddDataMarker(QString::fromLatin1(name), type)->setColor(0x0000FFFF);
        // Index 1 is the "Sample" point marker only because the markers are appended in the order
        // of the kinds list.
        TvDataMarker *sample = format.DataMarkerContainer().DataMarkers()[1];
        // The template is tied to the point marker and has one manual column, "Grade"; the Data
        // Input and Logs grids show one row per point item under it.
        format.TemplateContainer().AddTemplate(QStringLiteral("Samples"), sample)
            ->AddColumn(TvTemplateColumn::atManual, QStringLiteral("Grade"), nullptr);
        // This map grid is what the survey import dialog offers at index 0 of its map grid list.
        format.MapGridContainer().AddMapGrid(QStringLiteral("Mine"), RvVector{1000.0, 2000.0, 0.0}, 0.0);
        // Saving puts the markers, the template and the grid into the format that the project
        // created later is based on.
        fModel.Save();
    }

    // Throws std::logic_error carrying the name when the window has no such action.
    QAction &action(const char *aName)
    {
        QAction *found = fWindow.Action(QString::fromLatin1(aName));
        if (!found)
            throw std::logic_error(aName);
        // Refreshes the enabled states for the current project first, since QAction::trigger does
        // nothing on a disabled action.
        fWindow.UpdateActions();
        return *found;
    }
    // Null while no project is open.
    TvKRProject *openProject() const { return fModel.ProjectContainer().Project(); }
    // Returns the first marker of the open project's format that has aType, or nullptr.
    TvDataMarker *marker(TvDataMarker::TvDataType aType) const
    {
        for (TvDataMarker *m : openProject()->LogFormat().DataMarkerContainer().DataMarkers())
            if (m->DataType() == aType)
                return m;
        return nullptr;
    }

    // A Shift+click of the chosen marker at a point of the rectified picture, in metres from the
    // frame's top left corner.
    void place(TvDataMarker::TvDataType aType, double aXM, double aYM)
    {
        Tfrm_TabDataInput &page = *fWindow.DataInputPage();
        // The combo box lists the markers by name, so the marker is found through its name; a
        // missing one ends place() with a failure.
        const int idx = page.cbxDataMarkerSelect->findText(marker(aType)->Name());
        ASSERT_GE(idx, 0);
        page.cbxDataMarkerSelect->setCurrentIndex(idx);
        // setCurrentIndex does not emit activated, which normally comes only from the user, so it
        // is emitted here for the page to take up the chosen marker.
        emit page.cbxDataMarkerSelect->activated(idx);
        TvaGraphicsArea &area = *page.vaGraphicsArea1;
        vFrame(area);
        QTest::mouseClick(area.viewport(), Qt::LeftButton, Qt::ShiftModifier, at(aXM, aYM));
        // Lets the queued updates from the click land before the caller counts the logs.
        QApplication::processEvents();
    }

    // Everything a day's logging leaves in a project, as text, so that two states can be compared:
    // the images, each logged element with its depth, the typed values, the runs and the surveys.
    static QStringList contents(TvKRProject &aProject)
    {
        QStringList lines;
        // Depths are written with six decimals, so the comparison does not depend on float noise
        // beyond that; 10.0 becomes "10.000000", which is the form the run check in the test
        // expects.
        const auto depth = [](double aValue) { return QString::number(aValue, 'f', 6); };
        // The flag prints as 1 for an image that has a rectified picture, and the test counts "
        // rectified 1" lines.
        for (const TvImage *image : aProject.ImageContainer().Images())
            lines << QStringLiteral("image %1 rectified %2").arg(image->Name()).arg(image->UndistortedImageExists());
        TvKRItemLogs &items = aProject.ItemLogs();
        // A segment is recorded by its two ends, each turned from an image point into a standard
        // depth.
        for (TvSegment *s : aProject.SegmentLog().Elements())
            lines << QStringLiteral("segment %1..%2").arg(depth(s->ImagePointToStdDepth(s->StartPoint())),
                                                           depth(s->ImagePointToStdDepth(s->EndPoint())));
        for (TvCoreBlock *b : aProject.CoreBlockLog().Elements())
            lines << QStringLiteral("run %1").arg(depth(b->CoreBlockDepthM()));
        // Spacers and free items are recorded only by their counts.
        lines << QStringLiteral("spacers %1").arg(aProject.SpacerLog().Count());
        // The first template is taken to be "Samples"; each point's values follow the template's
        // column order, each followed by ';'.
        const TvTemplate &samples = *aProject.LogFormat().TemplateContainer().Templates()[0];
        for (TvPointItem *p : items.PointItemLog().Elements()) {
            QString values;
            for (TvTemplateColumn *column : samples.Columns())
                values += p->TemplateRow().ValueAtCol(column) + QLatin1Char(';');
            lines << QStringLiteral("point %1 %2").arg(depth(p->StdDepthM()), values);
        }
        for (TvStructure *s : items.StructureLog().Elements()) {
            double alpha = 0, beta = 0;
            s->GetAlphaBetaQH(alpha, beta);
            lines << QStringLiteral("structure %1 alpha %2 beta %3").arg(depth(s->StdDepthM()), depth(alpha), depth(beta));
        }
        for (TvContinuousIntervalEndPoint *e : items.ContIntervalLog().Elements())
            lines << QStringLiteral("interval end %1").arg(depth(e->StdDepthM()));
        for (TvDiscreteInterval *d : items.DiscreteIntervalLog().Elements())
            lines << QStringLiteral("discrete %1").arg(depth(d->StartPoint().StdDepthM()));
        lines << QStringLiteral("free %1").arg(items.FreeItemLog().Count());
        // A survey is recorded by its name and its number of stations.
        for (TvPathSurvey *survey : aProject.PathSurveyContainer().PathSurveys())
            lines << QStringLiteral("survey %1 stations %2").arg(survey->Name()).arg(survey->PathElements().size());
        return lines;
    }
};

TEST_F(GeologistsDay, fromANewProjectToItsRestoredBackupEverythingLoggedIsThere)
{
    // Page 0 is Summary.
    showWindow(0);
    // The in-place value boxes take the keyboard only in the active window.
    QApplication::setActiveWindow(&fWindow);
    // Closing first means File New starts with no project open, as the title check confirms.
    action("actnFileClose").trigger();
    ASSERT_EQ(openProject(), nullptr);
    EXPECT_EQ(fWindow.windowTitle(), QStringLiteral("Quenhollow Kestrane 4 - No project assigned"));

    // New project "Hole 7" in the projects folder, in a folder of its own.
    const QString projects = fDir.File(QStringLiteral("Projects"));
    QDir().mkpath(projects);
    // The handler replaces the dialog's exec; the reference dynamic_cast throws std::bad_cast if a
    // different dialog opens.
    fUi->fOnExecDialog = [&](QDialog &aDialog) {
        auto &dialog = dynamic_cast<Tfrm_ProjectCreateNew &>(aDialog);
        dialog.setProjectFolder(projects);
        QTest::keyClicks(dialog.edtProjectName, QStringLiteral("Hole 7"));
        dialog.cbxLogFormats->setCurrentIndex(0);
        emit dialog.cbxLogFormats->activated(0);
        // Programmatic edits may leave the OK button stale, so its state is recomputed before it
        // is checked.
        dialog.UpdateOK();
        EXPECT_TRUE(dialog.btnOK->isEnabled());
        dialog.btnOK->click();
        return int(QDialog::Accepted);
    };
    action("actnFileNew").trigger();
    ASSERT_NE(openProject(), nullptr);
    // The new project gets a folder named after it, holding "Hole 7.Quenhollow".
    const QString projectFile = projects + QStringLiteral("/Hole 7/Hole 7.Quenhollow");
    EXPECT_EQ(openProject()->getFileName(), projectFile);
    EXPECT_EQ(fWindow.windowTitle(), QStringLiteral("Quenhollow Kestrane 4 - Hole 7 [Format]"));

    // Three photographs, their frames placed on Raw Image, rectified through the queue.
    fUi->fFilesToOpen = {photo(QStringLiteral("Tray 1.jpg")), photo(QStringLiteral("Tray 2.jpg")),
                         photo(QStringLiteral("Tray 3.jpg"))};
    // Enables Summary's commands for the project that was just created.
    summary().UpdateActions();
    summary().actnImagesAdd->trigger();
    ASSERT_EQ(images().Count(), 3);
    EXPECT_EQ(fWindow.ImageCountLabel().text(), QStringLiteral("3"));
    for (int row = 0; row < 3; ++row)
        placeFrame(row);
    rectifyAll();
    for (const TvImage *image : images().Images())
        ASSERT_TRUE(image->UndistortedImageExists()) << image->Name().toStdString();

    // On Data Input, the first tray: a run at 10 m, a segment along the core, a spacer, and one item
    // of every other kind on the segment; the image chosen through the navigator's number list.
    fWindow.PageControl()->setCurrentIndex(2);
    fWindow.ImageNumberList().setCurrentIndex(0);
    emit fWindow.ImageNumberList().activated(0);
    QApplication::processEvents();
    ASSERT_EQ(images().ActiveImage(), images().Images()[0]);
    // The window is made active again so that the run's depth box will take the typed keys.
    QApplication::setActiveWindow(&fWindow);
    place(TvDataMarker::dmCoreBlock, 0.02, 0.25);
    ASSERT_EQ(openProject()->CoreBlockLog().Count(), 1);
    QLineEdit *depthBox = nullptr;
    // The last visible line edit in the picture's viewport is taken to be the depth box of the run
    // that was just placed.
    for (QLineEdit *box : fWindow.DataInputPage()->vaGraphicsArea1->viewport()->findChildren<QLineEdit *>())
        if (box->isVisible())
            depthBox = box;
    ASSERT_NE(depthBox, nullptr) << "the new run shows its depth box";
    QTest::keyClicks(depthBox, QStringLiteral("10"));
    QTest::keyClick(depthBox, Qt::Key_Return);
    ASSERT_NEAR(openProject()->CoreBlockLog().Elements()[0]->CoreBlockDepthM(), 10.0, 1e-12);
    {
        Tfrm_TabDataInput &page = *fWindow.DataInputPage();
        // "Core" is the segment marker; the press, two moves and release drag a segment from 0.1 m
        // to 0.8 m along the line y = 0.25 m.
        const int idx = page.cbxDataMarkerSelect->findText(QStringLiteral("Core"));
        page.cbxDataMarkerSelect->setCurrentIndex(idx);
        emit page.cbxDataMarkerSelect->activated(idx);
        QWidget *view = page.vaGraphicsArea1->viewport();
        vFrame(*page.vaGraphicsArea1);
        QTest::mousePress(view, Qt::LeftButton, Qt::ShiftModifier, at(0.1, 0.25));
        QTest::mouseMove(view, at(0.5, 0.25));
        QTest::mouseMove(view, at(0.8, 0.25));
        QTest::mouseRelease(view, Qt::LeftButton, Qt::ShiftModifier, at(0.8, 0.25));
        QApplication::processEvents();
    }
    ASSERT_EQ(openProject()->SegmentLog().Count(), 1);
    // The spacer goes at 0.9 m, past the segment's far end at 0.8 m.
    place(TvDataMarker::dmSpacer, 0.9, 0.25);
    // From right to left: an item just placed is selected, and its label, to the right of it, is
    // drawn over the piece and takes a click there.
    place(TvDataMarker::dmDiscreteInterval, 0.5, 0.25);
    // Each placement lies left of the one before it.
    place(TvDataMarker::dmContinuousInterval, 0.4, 0.25);
    place(TvDataMarker::dmStructure, 0.3, 0.25);
    place(TvDataMarker::dmPoint, 0.2, 0.25);
    // The free item goes at y = 0.05 m, off the core line.
    place(TvDataMarker::dmFree, 0.5, 0.05);
    TvKRItemLogs &items = openProject()->ItemLogs();
    EXPECT_EQ(openProject()->SpacerLog().Count(), 1);
    ASSERT_EQ(items.PointItemLog().Count(), 1);
    EXPECT_EQ(items.StructureLog().Count(), 1);
    EXPECT_EQ(items.ContIntervalLog().Count(), 1);
    EXPECT_EQ(items.DiscreteIntervalLog().Count(), 1);
    EXPECT_EQ(items.FreeItemLog().Count(), 1);
    // 0.1 m down the segment from the run's depth.
    EXPECT_NEAR(items.PointItemLog().Elements()[0]->StdDepthM(), 10.1, 2e-3);

    // The sample's grade typed into its grid under the picture; the Logs page shows it.
    const auto samplesTab = [](const TvTemplateTabSyncer &aSyncer) {
        for (TvTemplateTabView *view : aSyncer.TabViews())
            if (view->Template()->Name() == QStringLiteral("Samples"))
                return view;
        throw std::logic_error("no Samples tab");
    };
    // The cast gives null if the page's template tabs are of another type.
    auto *inputTabs = dynamic_cast<TvDataInputTemplateTabs *>(fWindow.DataInputPage()->TemplateTabs());
    ASSERT_NE(inputTabs, nullptr);
    TvTemplateTabView &inputSamples = *samplesTab(inputTabs->Syncer());
    // Brings the Samples tab to the front so that its grid can be edited.
    fWindow.DataInputPage()->PageControl1->setCurrentWidget(inputSamples.TabSheet());
    TvGridManager &grid = inputSamples.GridManager();
    // One row, for the single sample point.
    ASSERT_EQ(grid.RowCount(), 1);
    ASSERT_EQ(grid.Columns(0)->Name(), QStringLiteral("Grade"));
    ASSERT_TRUE(grid.EditCell(grid.Rows(0), grid.Columns(0)));
    QTest::keyClicks(grid.EditControl(), QStringLiteral("high"));
    // Return commits the typed text to the cell's point item.
    QTest::keyClick(grid.EditControl(), Qt::Key_Return);
    TvPointItem *sample = items.PointItemLog().Elements()[0];
    EXPECT_EQ(sample->TemplateRow().ValueAtCol(inputSamples.Template()->Columns()[0]), QStringLiteral("high"));
    // Page 5 is Logs.
    fWindow.PageControl()->setCurrentIndex(5);
    QApplication::processEvents();
    TvTemplateTabView &logsSamples = *samplesTab(fWindow.LogsPage()->TemplateTabSyncer());
    ASSERT_EQ(logsSamples.GridManager().RowCount(), 1);
    QString shown;
    // The Grade column is found by name, since the Logs grid can hold other columns before it.
    for (int c = 0; c < logsSamples.GridManager().ColCount(); ++c)
        if (logsSamples.GridManager().Columns(c)->Name() == QStringLiteral("Grade"))
            logsSamples.GridManager().Rows(0)->DoGetText(c, shown);
    EXPECT_EQ(shown, QStringLiteral("high"));

    // A depth log from the drillers: the first run's depth kept, a second run below it.
    fWindow.PageControl()->setCurrentIndex(3);
    {
        // A one-sheet workbook holding a header and the depths 10 and 13.5, read back by the
        // dialog from row 2 of column B.
        TvWorkbookWriter sheet(1);
        sheet.SetText(0, 1, 2, QStringLiteral("Depth"), 0);
        sheet.SetNumber(0, 2, 2, 10.0, 0);
        sheet.SetNumber(0, 3, 2, 13.5, 0);
        fUi->fFileToOpen = fDir.File(QStringLiteral("Drillers.xlsx"));
        sheet.Save(fUi->fFileToOpen);
    }
    // Answers Yes to the confirmation that the import asks for, which is the only message the test
    // expects.
    fUi->fMessageAnswer = QMessageBox::Yes;
    fUi->fOnExecDialog = [](QDialog &aDialog) {
        auto &dialog = dynamic_cast<Tfrm_TDDepthLogImport &>(aDialog);
        dialog.edtStartRow->setText(QStringLiteral("2"));
        dialog.edtDepthCol->setText(QStringLiteral("B"));
        dialog.actnImportDepthLog->trigger();
        return int(QDialog::Accepted);
    };
    fWindow.DepthLogPage()->actnImportLog->trigger();
    // The depth 10 matches the existing run, so that run is kept and 13.5 adds a second one, which
    // makes two.
    ASSERT_EQ(openProject()->CoreBlockLog().Count(), 2);

    // A survey of three shots from the surveyors.
    fWindow.PageControl()->setCurrentIndex(4);
    {
        TvWorkbookWriter book(1);
        book.SetText(0, 1, 1, QStringLiteral("Depth"), 0);
        // Three rows of three numbers each, depth first, which become three stations.
        const double shots[][3] = {{0, -60, 45}, {30, -58, 46}, {60, -55, 48}};
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col)
                book.SetNumber(0, row + 2, col + 1, shots[row][col], 0);
        fUi->fFileToOpen = fDir.File(QStringLiteral("Shots.xlsx"));
        book.Save(fUi->fFileToOpen);
    }
    fUi->fOnExecDialog = [](QDialog &aDialog) {
        auto &dialog = dynamic_cast<Tfrm_TBPPathImport &>(aDialog);
        // Index 0 of the map grid list is "Mine", the only grid the fixture added.
        dialog.cbxPlungeConvention->setCurrentIndex(0);
        dialog.cbxMapGrid->setCurrentIndex(0);
        dialog.edtStartRow->setText(QStringLiteral("2"));
        dialog.btnImport->click();
        return int(QDialog::Accepted);
    };
    fWindow.BoreholePathPage()->actnImportSurvey->trigger();
    ASSERT_EQ(openProject()->PathSurveyContainer().PathSurveys().Count(), 1);
    EXPECT_EQ(openProject()->PathSurveyContainer().PathSurveys()[0]->PathElements().size(), 3u);

    // Export as a workbook and as CSV files, each read back by another program.
    const QString exports = fDir.File(QStringLiteral("Exports"));
    QDir().mkpath(exports);
    // The first pass exports XLSX and the second CSV; the handler captures csv by reference, so
    // each pass checks its own radio button.
    for (const bool csv : {false, true}) {
        fUi->fOnExecDialog = [&](QDialog &aDialog) {
            auto &dialog = dynamic_cast<Tfrm_ProjectExcelExport &>(aDialog);
            dialog.edtFilePath->setText(exports);
            (csv ? dialog.rbCSV : dialog.rbXLSX)->setChecked(true);
            // Recomputes whether Export can run after the programmatic changes.
            dialog.UpdateActions();
            dialog.btnExport->click();
            return int(QDialog::Accepted);
        };
        action("actnProjectExportExcel").trigger();
    }
    // openpyxl reads every sheet into rows of strings, and the JSON object is keyed by sheet
    // title.
    const QJsonObject workbook = QJsonDocument::fromJson(
        runPython("import sys, json, openpyxl\n"
                  "wb = openpyxl.load_workbook(sys.argv[1])\n"
                  "print(json.dumps({ws.title: [[str(c) for c in r] for r in ws.iter_rows(values_only=True)]"
                  " for ws in wb.worksheets}))",
                  {exports + QStringLiteral("/Hole 7.xlsx")})).object();
    // On failure, prints the whole workbook.
    ASSERT_TRUE(workbook.contains(QStringLiteral("Samples"))) << QJsonDocument(workbook).toJson().toStdString();
    EXPECT_TRUE(QJsonDocument(workbook.value(QStringLiteral("Samples")).toArray()).toJson().contains("high"));
    // The CSV files go into a folder named after the project.
    const QString csvFolder = exports + QStringLiteral("/Hole 7 Export");
    const QStringList csvFiles = QDir(csvFolder).entryList({QStringLiteral("*.csv")});
    // Exactly one CSV file name may contain "Samples"; the failure message lists all of them.
    ASSERT_EQ(csvFiles.filter(QStringLiteral("Samples")).size(), 1) << csvFiles.join(u',').toStdString();
    const QString samplesCsv = csvFolder + QStringLiteral("/") + csvFiles.filter(QStringLiteral("Samples")).value(0);
    // Python's csv module reads the file, and the printed rows are searched for the typed value.
    const QByteArray csvRows = runPython("import sys, csv\nprint(list(csv.reader(open(sys.argv[1], newline=''))))",
                                         {samplesCsv});
    EXPECT_TRUE(csvRows.contains("high")) << csvRows.toStdString();

    // Snapshot of the day's work, compared later against the restored and the reopened project.
    const QStringList dayWork = contents(*openProject());
    // The filter keeps both runs in log order.
    EXPECT_EQ(dayWork.filter(QStringLiteral("run ")), (QStringList{"run 10.000000", "run 13.500000"}));
    EXPECT_EQ(dayWork.filter(QStringLiteral("survey ")).size(), 1);
    EXPECT_EQ(dayWork.filter(QStringLiteral(" rectified 1")).size(), 3);

    // Backup with the raw photographs, close, and restore into a folder of its own.
    fUi->fOnExecDialog = [](QDialog &aDialog) {
        auto &dialog = dynamic_cast<Tfrm_MainBackupDlg &>(aDialog);
        // The raw photographs are expected to be included by default.
        EXPECT_TRUE(dialog.ckIncludeRawImageFiles->isChecked());
        dialog.btnBackup->click();
        return int(QDialog::Accepted);
    };
    action("actnArchiveBackup").trigger();
    // The archive is named after the project and written into the backup folder from the settings.
    const QString archive = fModel.Settings().getBackupFolder() + QStringLiteral("/Hole 7.zip");
    ASSERT_TRUE(QFileInfo::exists(archive)) << archive.toStdString();
    action("actnFileClose").trigger();
    ASSERT_EQ(openProject(), nullptr);

    const QString restored = fDir.File(QStringLiteral("Restored"));
    QDir().mkpath(restored);
    fUi->fOnExecDialog = [&](QDialog &aDialog) {
        auto &dialog = dynamic_cast<Tfrm_MainRestoreDlg &>(aDialog);
        dialog.edtArchiveName->setText(archive);
        dialog.edtTargetFolder->setText(restored);
        // Lets the dialog react to the typed paths before Restore is clicked.
        QApplication::processEvents();
        dialog.btnRestore->click();
        return int(QDialog::Accepted);
    };
    action("actnArchiveRestore").trigger();
    ASSERT_NE(openProject(), nullptr);
    // The restore unpacks into a subfolder named after the project inside the target folder.
    EXPECT_EQ(QFileInfo(openProject()->getFileName()).absolutePath(), restored + QStringLiteral("/Hole 7"));
    EXPECT_EQ(contents(*openProject()), dayWork);
    for (const TvImage *image : images().Images()) {
        QImage picture;
        // Each restored image's rectified picture must load as JPEG.
        EXPECT_TRUE(image->GetUndistortedImageAsJPEG(picture)) << image->Name().toStdString();
    }

    // And the project where it was made opens with the same day's work.
    action("actnFileClose").trigger();
    // Reopens the original project file, not the restored copy.
    fUi->fFileToOpen = projectFile;
    action("actnFileOpen").trigger();
    ASSERT_NE(openProject(), nullptr);
    EXPECT_EQ(openProject()->getFileName(), projectFile);
    EXPECT_EQ(contents(*openProject()), dayWork);
    EXPECT_EQ(fWindow.PageControl()->currentIndex(), 0) << "an opened project shows Summary";
    // fMessages records every message shown; the depth import's confirmation must be the only one.
    EXPECT_EQ(fUi->fMessages, QStringList{"Confirm import data?"}) << "the day asked nothing else";
}

} // namespace
