/*
 * Tests the Depth Log page and its import dialog against a real model, with every message box,
 * file choice and dialog run answered by ScopedScriptedUi. The fixture builds a project with one
 * log format, a tray frame, block and segment data markers and the images from vAddTwoPhotographs
 * at 1000 pixels a metre. It puts the page in a tab widget beside a data input sheet so that tab
 * switching can be checked. Helpers place blocks and segments, read grid cells by column caption,
 * probe painted colours and write one-column workbooks for import. Each test drives the page's
 * actions or the dialog's edits, then checks blocks, rows, messages and colours.
 */
#include "frmTDDepthLogImport.h"
#include "frmTabDepthLog.h"

#include "TestSupport.h"
#include "model/ModelFakes.h"
#include "core/vekCoreBlocks.h"
#include "core/vekSegments.h"
#include "images/vekImageContainer.h"
#include "images/vekImageFrames.h"
#include "images/vekImageGeometry.h"
#include "logformats/vekLogFormatStore.h"
#include "logformats/vekTemplates.h"
#include "project/vekKRProject.h"
#include "project/vekKRProjectContainer.h"
#include "project/vekModel.h"
#include "rectification/vekFlatUndistorter.h"
#include "spreadsheets/vekWorkbookWriter.h"
#include "widgets/vekGridKit.h"
#include "widgets/vekTKEdit.h"

#include <QAction>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Every block and segment sits on this one y, so only x matters; at 1000 pixels a metre, 400
// pixels along x is 0.4 m of core.
constexpr double kRowY = 100.0;

// The Depth Log page on the model of an open project with two photographs of 1000 pixels a metre,
// the user's folders inside a test folder and scripted answers to every question.
class DepthLogPage : public TestUserFolders, public ::testing::Test
{
protected:
    // Order matters: the tab controller is wired before setModel so the page can switch tabs, the
    // project exists before markers are added to its log format, and images come last so they can
    // take the project's frame.
    DepthLogPage()
    {
        fModel.Load();
        TvLogFormat *format = fModel.getLogFormatContainer()->AddLogFormat(QStringLiteral("Format"));
        format->FrameDimContainer().AddFrame(QStringLiteral("Tray"), 1.5, 0.5, 0.05);
        fTabs.addTab(&fDataInputSheet, QStringLiteral("Data Input"));
        fTabs.addTab(fPage, QStringLiteral("Depth Log"));
        fTabs.setCurrentWidget(fPage);
        fModel.TabController().fPageControl = &fTabs;
        fModel.TabController().fDatainputTab = &fDataInputSheet;
        fPage->setModel(&fModel);
        fModel.ProjectContainer().MakeNewProject(fDir.File(QStringLiteral("Hole 5/Hole 5.Quenhollow")), *format);
        TvDataMarkerContainer &markers = project().LogFormat().DataMarkerContainer();
        fBlockMarker = markers.AddDataMarker(QStringLiteral("Blocks"), TvDataMarker::dmCoreBlock);
        fSegmentMarker = markers.AddDataMarker(QStringLiteral("Core"), TvDataMarker::dmSegment);
        project().Save();
        // The project's first frame, on which all photographs are laid.
        TvFrameDim *tray = project().LogFormat().FrameDimContainer().Frames()[0];
        for (TvImage *image : vAddTwoPhotographs(project().ImageContainer(), fDir)) {
            image->setFrameDim(tray);
            image->Geometry()->setPixPerMetre(1000.0);
            image->Geometry()->setCoreDiamM(0.06);
            image->Geometry()->setCoreOffsetM(0.0);
            fImages.push_back(image);
        }
        project().Save();
        // The widget must be shown at a real size so that viewport grabs paint the rows that
        // cellColour and the painting-count test read.
        fTabs.resize(900, 400);
        fTabs.show();
    }
    ~DepthLogPage() override
    {
        // Pending undistortion is cancelled and the page is detached from the model before any
        // member is destroyed.
        fModel.Undistorter().CancelUndistortion();
        fPage->setModel(nullptr);
    }

    TvKRProject &project() const { return *fModel.ProjectContainer().Project(); }
    TvCoreBlockLog &blocks() const { return project().CoreBlockLog(); }
    TvCoreBlockSyncer &syncer() const { return fPage->Syncer(); }
    // The block is deselected after placing so that only the selections a test makes itself count;
    // for example, placed(600, 10.3) lies 500 pixels, or 0.5 m, below placed(100, 10.0) on the
    // same image.
    TvCoreBlock *placed(double aX, double aDepthM, int aImage = 0)
    {
        TvCoreBlock *b = blocks().PlaceCoreBlock(fBlockMarker, fImages[size_t(aImage)], {aX, kRowY}, true);
        b->setCoreBlockDepthM(aDepthM);
        b->setSelected(false);
        return b;
    }
    // Places a segment on the first image from aX0 to aX1; segment(120, 519) spans 399 pixels,
    // about 0.4 m.
    void segment(double aX0, double aX1)
    {
        TvSegment *s = project().SegmentLog().PlaceSegment(fSegmentMarker, fImages[0], {aX0, kRowY});
        s->setEndPoint({aX1, kRowY});
        s->setSelected(false);
    }
    // The rows' blocks, top to bottom.
    std::vector<TvCoreBlock *> rowBlocks() const
    {
        std::vector<TvCoreBlock *> result;
        // Reads the grid rows through the syncer's grid manager; each row's data is a
        // TvCoreBlockGridView that names its block.
        TvGridManager &grid = syncer().GridManager();
        for (int row = 0; row < grid.RowCount(); ++row)
            result.push_back(grid.Rows(row)->DataAs<TvCoreBlockGridView>()->CoreBlock());
        return result;
    }
    QString cell(int aRow, const QString &aCaption) const
    {
        // The column index comes from the caption's place in ColumnCaptions, so a test names
        // columns by caption, not by number.
        const int column = int(TvCoreBlockSyncer::ColumnCaptions().indexOf(aCaption));
        return fPage->VST->model()->index(aRow, column).data().toString();
    }
    // The colour of a cell as the grid paints it, probed off its text near the cell's corner.
    QColor cellColour(int aRow, const QString &aCaption) const
    {
        const int column = int(TvCoreBlockSyncer::ColumnCaptions().indexOf(aCaption));
        QTableView &view = *fPage->VST;
        // Scrolling first brings the cell into the viewport; otherwise its rectangle could fall
        // outside the grabbed image.
        view.scrollTo(view.model()->index(aRow, column));
        const QRect rect = view.visualRect(view.model()->index(aRow, column));
        // Sampling 2 pixels in from the corner reads inside the cell instead of on the grid line.
        return view.viewport()->grab().toImage().pixelColor(rect.topLeft() + QPoint(2, 2));
    }
    // A one-column sheet of depths in column B from row 2 under a title; a null entry is a blank row.
    QString depthSheet(std::initializer_list<const char *> aCells, const char *aName = "depths.xlsx") const
    {
        // One sheet, with the title at row 1 and column 2 (B). For example, {"10.5", nullptr,
        // "12.5", "deep"} fills B2 with 10.5, leaves B3 blank, puts 12.5 in B4 and the text "deep"
        // in B5.
        TvWorkbookWriter writer(1);
        writer.SetText(0, 1, 2, QStringLiteral("Depth"), 0);
        int row = 2;
        for (const char *text : aCells) {
            if (text) {
                bool number = false;
                // Text that parses as a number is written as a number cell; anything else stays
                // text, so the importer meets a non-number.
                const double value = QString::fromLatin1(text).toDouble(&number);
                if (number)
                    writer.SetNumber(0, row, 2, value, 0);
                else
                    writer.SetText(0, row, 2, QString::fromLatin1(text), 0);
            }
            // The row advances for a null entry too, so it leaves a blank row.
            ++row;
        }
        const QString file = fDir.File(QString::fromLatin1(aName));
        writer.Save(file);
        return file;
    }
    std::vector<double> depths() const
    {
        std::vector<double> result;
        for (const TvCoreBlock *block : blocks().Elements())
            result.push_back(block->CoreBlockDepthM());
        return result;
    }

    // Declaration order matters: the scripted UI outlives everything that may ask questions,
    // fMainForm exists before fModel takes it, and fTabs exists before fPage is made its child.
    ScopedScriptedUi fUi;
    QWidget fMainForm;
    TvModel fModel{&fMainForm};
    QTabWidget fTabs;
    QWidget fDataInputSheet;
    // A child of fTabs, deleted with it.
    Tfrm_TabDepthLog *fPage = new Tfrm_TabDepthLog(&fTabs);
    TvDataMarker *fBlockMarker = nullptr;
    TvDataMarker *fSegmentMarker = nullptr;
    std::vector<TvImage *> fImages;
};

// All fourteen captions must appear in this order, and no column may be a tab stop.
TEST_F(DepthLogPage, ColumnsAreTheFourteenRunFiguresInOrder)
{
    QStringList shown;
    for (int c = 0; c < syncer().GridManager().ColCount(); ++c) {
        shown << syncer().GridManager().Columns(c)->Name();
        EXPECT_FALSE(syncer().GridManager().Columns(c)->IsTabStop());
    }
    EXPECT_EQ(shown, (QStringList{"Core Block depth [m]", "Advance [m]", "TCR [m]", "SCR [m]", "Std TCL/G [m]",
                                  "Stacked TCL/G [m]", "RQD [m]", "RQD_Mech [m]", "Std Depth From [m]",
                                  "Std Depth To [m]", "Std Length [m]", "Stacked Depth From [m]",
                                  "Stacked Depth To [m]", "Stacked Length [m]"}));
}

// Two placed blocks with 0.4 m of core between them where the driller logged a 0.3 m run (a gain),
// and an imported depth not yet placed.
TEST_F(DepthLogPage, RowsShowEachRunInCoreOrderWithGainsAndUnplacedDepthsMarked)
{
    // The unplaced depth is added first but still lists last, after the placed blocks in core
    // order.
    TvCoreBlock *unplaced = blocks().AddDepth(0, 11.0);
    TvCoreBlock *upper = placed(100, 10.0);
    segment(120, 519);
    TvCoreBlock *lower = placed(600, 10.3);
    // Figures are recalculated before any cell is read, so the rows show the new blocks.
    project().Core().DoFullCalculation();
    ASSERT_EQ(rowBlocks(), (std::vector<TvCoreBlock *>{upper, lower, unplaced}));

    struct Case
    {
        int fRow;
        QString fCaption, fText;
        bool fRed;
    };
    // Row 1: advance 10.3 − 10.0 = 0.300, TCR 0.400 from the segment, and TCL/G 0.400 − 0.300 =
    // 0.100, red as a gain. Row 0 has no core before it, so its TCL/G of −10.000 is not red. The
    // "* " prefix marks the unplaced depth.
    const Case cases[] = {
        {0, "Core Block depth [m]", "10.000", false},
        {0, "Advance [m]", "10.000", false},
        {0, "Std TCL/G [m]", "-10.000", false},
        {1, "Core Block depth [m]", "10.300", false},
        {1, "Advance [m]", "0.300", false},
        {1, "TCR [m]", "0.400", false},
        {1, "Std TCL/G [m]", "0.100", true},
        {1, "Std Depth From [m]", "10.000", false},
        {1, "Std Depth To [m]", "10.300", false},
        {1, "Std Length [m]", "0.300", false},
        {2, "Core Block depth [m]", "* 11.000", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((QString::number(c.fRow) + QLatin1Char(' ') + c.fCaption).toStdString());
        EXPECT_EQ(cell(c.fRow, c.fCaption), c.fText);
        EXPECT_EQ(syncer().ViewOf(rowBlocks()[size_t(c.fRow)])->CellIsRed(c.fCaption), c.fRed);
    }
    // Checks the painted pixels as well as the CellIsRed flag.
    EXPECT_EQ(cellColour(1, "Std TCL/G [m]"), QColor(Qt::red));
    EXPECT_NE(cellColour(1, "TCR [m]"), QColor(Qt::red));
    EXPECT_NE(cellColour(0, "Std TCL/G [m]"), QColor(Qt::red));
}

TEST_F(DepthLogPage, AnAdvanceBelowZeroIsRed)
{
    // The block at x = 600 lies lower in core order, so row 1's advance is 11.0 − 12.0 = −1.000.
    placed(100, 12.0);
    placed(600, 11.0);
    project().Core().DoFullCalculation();
    EXPECT_EQ(cell(1, "Advance [m]"), "-1.000");
    EXPECT_TRUE(syncer().ViewOf(rowBlocks()[1])->CellIsRed("Advance [m]"));
    EXPECT_EQ(cellColour(1, "Advance [m]"), QColor(Qt::red));
}

// The figures are taken once for all cells of a painted row, and again at the next painting.
TEST_F(DepthLogPage, EachPaintingTakesARowsFiguresOnce)
{
    TvCoreBlock *a = placed(100, 10.0);
    placed(600, 10.3);
    project().Core().DoFullCalculation();
    TvCoreBlockGridView *view = syncer().ViewOf(a);
    // The first grab settles any pending painting. Each later grab must add exactly one to the
    // count, although the row paints fourteen cells.
    fPage->VST->viewport()->grab();
    const int before = view->CalculationCount();
    fPage->VST->viewport()->grab();
    EXPECT_EQ(view->CalculationCount(), before + 1);
    fPage->VST->viewport()->grab();
    EXPECT_EQ(view->CalculationCount(), before + 2);
}

TEST_F(DepthLogPage, SelectionIsSharedWithTheBlocks)
{
    TvCoreBlock *a = placed(100, 10.0);
    TvCoreBlock *b = placed(600, 10.3);
    TvGridManager &grid = syncer().GridManager();
    // Selecting a grid row selects its block, and selecting a block selects its row.
    syncer().ViewOf(b)->GridRow()->SetSelected(true);
    EXPECT_TRUE(b->Selected());
    EXPECT_FALSE(a->Selected());
    a->setSelected(true);
    EXPECT_TRUE(syncer().ViewOf(a)->GridRow()->Selected());
    EXPECT_EQ(grid.SelectedRowCount(), 2);
    b->setSelected(false);
    EXPECT_EQ(grid.SelectedRowCount(), 1);
}

TEST_F(DepthLogPage, DeleteAsksAndRemovesTheSelectedBlocks)
{
    TvCoreBlock *a = placed(100, 10.0);
    TvCoreBlock *b = placed(600, 10.3);
    TvCoreBlock *u = blocks().AddDepth(2, 11.0);
    // With nothing selected, Delete is off.
    fPage->UpdateActions();
    EXPECT_FALSE(fPage->actnRemoveCoreBlock->isEnabled());
    b->setSelected(true);
    u->setSelected(true);
    fPage->UpdateActions();
    ASSERT_TRUE(fPage->actnRemoveCoreBlock->isEnabled());

    fUi->fMessageAnswer = QMessageBox::No;
    fPage->actnRemoveCoreBlock->trigger();
    EXPECT_EQ(fUi->fMessages, QStringList{"Delete the selected core blocks?"});
    // Answering No keeps all three blocks.
    EXPECT_EQ(blocks().Count(), 3);

    fUi->fMessageAnswer = QMessageBox::Yes;
    fPage->actnRemoveCoreBlock->trigger();
    EXPECT_EQ(rowBlocks(), std::vector<TvCoreBlock *>{a});
    // The placed block b also leaves its image's block manager; the unplaced u had none.
    EXPECT_EQ(fImages[0]->CoreBlockManager().Count(), 1);
    // Nothing is selected once the blocks are gone, so Delete turns off again.
    EXPECT_FALSE(fPage->actnRemoveCoreBlock->isEnabled());
}

// Clear takes the imported depths that lie on no image; blocks placed by hand stay.
TEST_F(DepthLogPage, ClearAsksAndRemovesOnlyUnplacedDepths)
{
    TvCoreBlock *a = placed(100, 10.0);
    fPage->UpdateActions();
    EXPECT_FALSE(fPage->actnClearLog->isEnabled()) << "nothing unplaced to clear";
    blocks().AddDepth(1, 11.0);
    blocks().AddDepth(2, 12.0);
    fPage->UpdateActions();
    ASSERT_TRUE(fPage->actnClearLog->isEnabled());

    fUi->fMessageAnswer = QMessageBox::No;
    fPage->actnClearLog->trigger();
    EXPECT_EQ(fUi->fMessages, QStringList{"Clear depth log?"});
    // Answering No leaves the placed block and both unplaced depths.
    EXPECT_EQ(blocks().Count(), 3);

    fUi->fMessageAnswer = QMessageBox::Yes;
    fPage->actnClearLog->trigger();
    EXPECT_EQ(rowBlocks(), std::vector<TvCoreBlock *>{a});
    EXPECT_FALSE(fPage->actnClearLog->isEnabled());
}

// By the mouse or by Enter on the row: nothing needs the mouse.
TEST_F(DepthLogPage, DoubleClickOrEnterShowsAPlacedBlocksImageOnly)
{
    // The placed block lies on the second image, so row 0 shows that image and row 1 is the
    // unplaced depth.
    placed(100, 10.0, 1);
    blocks().AddDepth(1, 11.0);
    QTableView &view = *fPage->VST;
    const std::pair<const char *, std::function<void(int)>> gestures[] = {
        {"double click",
         [&](int aRow) {
             const QRect rect = view.visualRect(view.model()->index(aRow, 0));
             vDoubleClick(view.viewport(), Qt::LeftButton, {}, rect.center());
         }},
        {"Enter",
         [&](int aRow) {
             view.setCurrentIndex(view.model()->index(aRow, 0));
             QTest::keyClick(&view, Qt::Key_Return);
         }},
    };
    for (const auto &[name, show] : gestures) {
        SCOPED_TRACE(name);
        // The active image and tab are reset before each gesture so that the second gesture starts
        // from the same state.
        project().ImageContainer().GoToImage(fImages[0]);
        fTabs.setCurrentWidget(fPage);

        // An unplaced depth has no image, so nothing moves.
        show(1);
        EXPECT_EQ(project().ImageContainer().ActiveImage(), fImages[0]);
        EXPECT_EQ(fTabs.currentWidget(), fPage);

        // A placed block brings up its image and switches to the data input sheet.
        show(0);
        EXPECT_EQ(project().ImageContainer().ActiveImage(), fImages[1]);
        EXPECT_EQ(fTabs.currentWidget(), &fDataInputSheet);
    }
}

TEST_F(DepthLogPage, RowsFollowTheProject)
{
    placed(100, 10.0);
    EXPECT_EQ(syncer().GridManager().RowCount(), 1);
    fPage->UpdateActions();
    EXPECT_TRUE(fPage->actnImportLog->isEnabled());
    // Closing the project empties the grid and disables import and clear.
    fModel.ProjectContainer().CloseProject();
    EXPECT_EQ(syncer().GridManager().RowCount(), 0);
    fPage->UpdateActions();
    EXPECT_FALSE(fPage->actnImportLog->isEnabled());
    EXPECT_FALSE(fPage->actnClearLog->isEnabled());
}

// --- the import dialog ---------------------------------------------------------------------------

TEST_F(DepthLogPage, ImportFieldsAreRedWhileInvalid)
{
    Tfrm_TDDepthLogImport dialog;
    dialog.setCoreBlockLog(&blocks());
    dialog.setCore(&project().Core());
    // A readable file must be loaded before the fields are checked.
    ASSERT_TRUE(dialog.setFileName(depthSheet({"10.5"})));
    struct Case
    {
        QString fRow, fCol;
        bool fRowValid, fColValid;
    };
    // The start row must be a positive whole number, with surrounding spaces allowed. The column
    // must be letters in either case. Digits, a cell reference or an empty field turn the field
    // red, and Import is on only when both fields are valid.
    const Case cases[] = {
        {"2", "B", true, true},     {" 12 ", "ab", true, true}, {"0", "B", false, true},
        {"-3", "B", false, true},   {"1,5", "B", false, true},  {"1.5", "B", false, true},
        {"nan", "B", false, true},  {"inf", "B", false, true},  {"", "B", false, true},
        {"2", "2", true, false},    {"2", "A1", true, false},   {"2", "", true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.fRow + QLatin1Char('|') + c.fCol).toStdString());
        dialog.edtStartRow->setText(c.fRow);
        dialog.edtDepthCol->setText(c.fCol);
        EXPECT_EQ(dialog.edtStartRow->Color(), c.fRowValid ? QColor(Qt::white) : QColor(Qt::red));
        EXPECT_EQ(dialog.edtDepthCol->Color(), c.fColValid ? QColor(Qt::white) : QColor(Qt::red));
        EXPECT_EQ(dialog.actnImportDepthLog->isEnabled(), c.fRowValid && c.fColValid);
    }
}

TEST_F(DepthLogPage, ImportAsksBeforeOverwritingDepthsAndReportsBadRows)
{
    // The two existing blocks, at 1.0 and 2.0, are what the import may overwrite.
    placed(100, 1.0);
    placed(600, 2.0);
    Tfrm_TDDepthLogImport dialog;
    dialog.setCoreBlockLog(&blocks());
    dialog.setCore(&project().Core());
    ASSERT_TRUE(dialog.setFileName(depthSheet({"10.5", nullptr, "12.5", "deep"})));
    EXPECT_EQ(dialog.windowTitle(), "Import depth log: depths.xlsx");
    EXPECT_EQ(dialog.lblWorksheet->text(), "Sheet1");
    dialog.edtStartRow->setText(QStringLiteral("2"));
    dialog.edtDepthCol->setText(QStringLiteral("B"));
    // Before the question, the dialog says that the rows overwrite the blocks there are, in core order.
    EXPECT_TRUE(dialog.lblHint->text().contains(QStringLiteral("replacing a depth already typed")))
        << dialog.lblHint->text().toStdString();
    EXPECT_TRUE(dialog.lblHint->text().contains(QStringLiteral("2 core blocks: only the rows after the first 2")))
        << dialog.lblHint->text().toStdString();

    fUi->fMessageAnswer = QMessageBox::No;
    dialog.actnImportDepthLog->trigger();
    EXPECT_EQ(fUi->fMessages, QStringList{"Confirm import data?"});
    EXPECT_EQ(depths(), (std::vector<double>{1.0, 2.0}));
    EXPECT_TRUE(dialog.Memo->toPlainText().isEmpty());

    // Sheet rows 2 and 3 map onto the two blocks in core order: B2 turns 1.0 into 10.5, and the
    // blank B3 is an error that leaves 2.0. Later rows add unplaced depths: B4 adds 12.5, and the
    // text in B5 is an error.
    fUi->fMessageAnswer = QMessageBox::Yes;
    dialog.actnImportDepthLog->trigger();
    EXPECT_EQ(depths(), (std::vector<double>{10.5, 2.0, 12.5}));
    EXPECT_EQ(dialog.Memo->toPlainText(),
              "Importing depth log...\nError importing row: 3\nError importing row: 5\n\nImport complete");
    // The new depth shows in the grid as unplaced, on the third row.
    EXPECT_EQ(cell(2, "Core Block depth [m]"), "* 12.500");
    EXPECT_TRUE(dialog.lblHint->text().contains(QStringLiteral("3 core blocks"))) << "the count after the import";
}

TEST_F(DepthLogPage, AnUnreadableWorkbookIsReportedAndNotShown)
{
    const QString bad = fDir.File(QStringLiteral("broken.xlsx"));
    // The file has an .xlsx name but is not a workbook.
    writeFile(bad, "not a workbook");
    Tfrm_TDDepthLogImport dialog;
    dialog.setCoreBlockLog(&blocks());
    dialog.setCore(&project().Core());
    EXPECT_FALSE(dialog.setFileName(bad));
    EXPECT_EQ(fUi->fMessages, QStringList{"Error opening Excel file"});
    // A failed load leaves no model, no sheet tabs and Import disabled.
    EXPECT_EQ(dialog.sgSpreadSheet->model(), nullptr);
    EXPECT_EQ(dialog.tsSpreadSheet->count(), 0);
    EXPECT_FALSE(dialog.actnImportDepthLog->isEnabled());

    // The page does not open a dialog that has nothing to import.
    fUi->fMessages.clear();
    fUi->fFileToOpen = bad;
    int shown = 0;
    // Counts every dialog run and returns 0; the page must not run one.
    fUi->fOnExecDialog = [&](QDialog &) { return ++shown, 0; };
    fPage->actnImportLog->trigger();
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(fUi->fMessages, QStringList{"Error opening Excel file"});
}

TEST_F(DepthLogPage, ImportCommandRunsTheDialogOnTheChosenWorkbook)
{
    fUi->fFileToOpen = depthSheet({"20.25", "21.5"});
    // The import runs while the dialog is executing, and the dialog then returns Rejected. The
    // depths still stay, because the import applies when the action is triggered, not when the
    // dialog is accepted.
    fUi->fOnExecDialog = [](QDialog &aDialog) {
        auto &dialog = dynamic_cast<Tfrm_TDDepthLogImport &>(aDialog);
        dialog.edtStartRow->setText(QStringLiteral("2"));
        dialog.edtDepthCol->setText(QStringLiteral("B"));
        dialog.actnImportDepthLog->trigger();
        return int(QDialog::Rejected);
    };
    fPage->actnImportLog->trigger();
    // With no blocks yet there is nothing to overwrite, so no confirmation is asked.
    EXPECT_TRUE(fUi->fMessages.isEmpty()) << "an empty log has no depths to overwrite";
    EXPECT_EQ(depths(), (std::vector<double>{20.25, 21.5}));
    EXPECT_EQ(cell(0, "Core Block depth [m]"), "* 20.250");
    EXPECT_EQ(cell(1, "Core Block depth [m]"), "* 21.500");
}

} // namespace
