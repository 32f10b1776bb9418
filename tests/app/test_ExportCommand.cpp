#include "AppFixture.h"

#include <QStatusBar>
#include "DialogScript.h"
#include "frmProjectExcelExport.h"
#include "spreadsheets/vekWorkbookReader.h"
#include "vekMainCommands.h"
#include "widgets/vekTKEdit.h"

#include <QAction>
#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

#include <functional>

namespace {

// Every row of a sheet as its cells' plain texts joined by "|".
QStringList sheetRows(const TvSheetData &aSheet)
{
    QStringList rows;
    for (int row = 1; row <= aSheet.RowCount(); ++row) {
        QStringList cells;
        for (int col = 1; col <= aSheet.ColCount(); ++col) {
            const std::optional<TvCellValue> cell = aSheet.Cell(row, col);
            cells << (cell ? cell->PlainText() : QString());
        }
        rows << cells.join(u'|');
    }
    return rows;
}

QStringList sheetNames(const TvWorkbookData &aWorkbook)
{
    QStringList names;
    for (const TvSheetData &sheet : aWorkbook.fSheets)
        names << sheet.Name();
    return names;
}

} // namespace

// The project "Hole 3" with one photograph and a core block at 3.5 m on it, logged as "Granite".
class ExportCommand : public AppTest
{
protected:
    ExportCommand()
    {
        TvImage *image = add(QStringLiteral("Tray 1.jpg"));
        image->Geometry()->setPixPerMetre(1000);
        TvDataMarkerContainer &markers = project().LogFormat().DataMarkerContainer();
        fBlocks = markers.AddDataMarker(QStringLiteral("Blocks"), TvDataMarker::dmCoreBlock);
        fBlock = project().CoreBlockLog().PlaceCoreBlock(fBlocks, image, {100, 100}, true);
        fBlock->setCoreBlockDepthM(3.5);
    }

    // Two templates: "Block log" with a "Rock" column, then "Samples".
    void addTemplates()
    {
        TvTemplateContainer &templates = project().LogFormat().TemplateContainer();
        TvTemplate *blockLog = templates.AddTemplate(QStringLiteral("Block log"), fBlocks);
        TvTemplateColumn *rock = blockLog->AddColumn(TvTemplateColumn::atManual, QStringLiteral("Rock"), nullptr);
        fBlock->TemplateRow().setValueAtCol(rock, QStringLiteral("Granite"));
        TvDataMarker *samples = project().LogFormat().DataMarkerContainer().AddDataMarker(QStringLiteral("Samples"),
                                                                                          TvDataMarker::dmPoint);
        templates.AddTemplate(QStringLiteral("Samples"), samples);
    }

    // Runs the command with aChoose playing the user's part in the dialog.
    void exportWith(const std::function<void(Tfrm_ProjectExcelExport &)> &aChoose)
    {
        vPlayDialogs(*fUi, aChoose);
        TvMainCommands(&fWindow, fModel).ProjectExportExcel();
    }

    static QStringList entryNames(const Tfrm_ProjectExcelExport &aDialog)
    {
        QStringList names;
        for (const QTreeWidgetItem *entry : aDialog.Entries())
            names << entry->text(0);
        return names;
    }
    static QTreeWidgetItem *entry(const Tfrm_ProjectExcelExport &aDialog, const QString &aName)
    {
        for (QTreeWidgetItem *item : aDialog.Entries())
            if (item->text(0) == aName)
                return item;
        return nullptr;
    }

    QString projectFolder() const { return project().FilePath(); }

    TvDataMarker *fBlocks = nullptr;
    TvCoreBlock *fBlock = nullptr;
};

// The dialog starts in the project's folder with the project's name as the borehole ID and every
// page chosen: the two fixed pages, then the templates in log-format order.
TEST_F(ExportCommand, theDialogStartsFromTheProjectWithEveryPageChosen)
{
    addTemplates();
    Tfrm_ProjectExcelExport dialog;
    dialog.setProject(&project());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Export Project Data"));
    EXPECT_EQ(dialog.edtFilePath->text(), projectFolder());
    // The folder comes from the chooser only, and the field looks it: filled like the dialog, not
    // white as the fields that take typing.
    QTest::keyClicks(dialog.edtFilePath, QStringLiteral("x/../"));
    EXPECT_EQ(dialog.edtFilePath->text(), projectFolder());
    EXPECT_EQ(dialog.edtFilePath->Color(), dialog.palette().color(QPalette::Window));
    EXPECT_NE(dialog.edtFilePath->Color(), dialog.edtBHID->Color());
    EXPECT_EQ(dialog.edtFilePath->toolTip(), QStringLiteral("Choose the folder with Browse"));
    EXPECT_EQ(dialog.edtBHID->text(), QStringLiteral("Hole 3"));
    EXPECT_EQ(dialog.edtBHIDColTitle->text(), QStringLiteral("BHID"));
    EXPECT_TRUE(dialog.ckIncludeBHID->isChecked());
    EXPECT_TRUE(dialog.rbXLSX->isChecked());
    EXPECT_EQ(entryNames(dialog),
              (QStringList{QStringLiteral("Cover Page"), QStringLiteral("Depth Log"), QStringLiteral("Block log"),
                           QStringLiteral("Samples")}));
    for (const QTreeWidgetItem *item : dialog.Entries())
        EXPECT_EQ(item->checkState(0), Qt::Checked) << item->text(0).toStdString();
    EXPECT_EQ(dialog.ListView1->topLevelItemCount(), 2) << "two groups";
    EXPECT_EQ(dialog.ListView1->topLevelItem(1)->indexOfChild(entry(dialog, QStringLiteral("Samples"))), 1);
}

// Select All while some page is unchecked, Select None while some is checked, Export while some is
// checked and the folder exists, even when it goes away with the dialog open.
TEST_F(ExportCommand, exportIsEnabledWhileSomePageIsChosenAndTheFolderExists)
{
    addTemplates();
    const QString other = fDir.File(QStringLiteral("Exports"));
    QDir().mkpath(other);
    const struct Case
    {
        const char *fName;
        std::function<void(Tfrm_ProjectExcelExport &)> fDo;
        bool fSelectAll, fSelectNone, fExport;
    } cases[] = {
        {"every page chosen", [](Tfrm_ProjectExcelExport &) {}, false, true, true},
        {"every page unchecked", [](Tfrm_ProjectExcelExport &d) { d.SelectNone(); }, true, false, false},
        {"one template checked by hand",
         [](Tfrm_ProjectExcelExport &d) {
             d.SelectNone();
             entry(d, QStringLiteral("Samples"))->setCheckState(0, Qt::Checked);
         },
         true, true, true},
        {"all chosen again", [](Tfrm_ProjectExcelExport &d) { d.SelectNone(), d.SelectAll(); }, false, true, true},
        {"the folder removed while open",
         [&](Tfrm_ProjectExcelExport &d) {
             fUi->fFolder = other;
             d.BrowseClick();
             QDir(other).removeRecursively();
         },
         false, true, false},
        {"a browse cancelled keeps the folder",
         [&](Tfrm_ProjectExcelExport &d) {
             fUi->fFolder.clear();
             d.BrowseClick();
         },
         false, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fName);
        Tfrm_ProjectExcelExport dialog;
        dialog.setProject(&project());
        c.fDo(dialog);
        dialog.UpdateActions();
        EXPECT_EQ(dialog.actnSelectAll->isEnabled(), c.fSelectAll);
        EXPECT_EQ(dialog.actnSelectNone->isEnabled(), c.fSelectNone);
        EXPECT_EQ(dialog.actnConfirmExport->isEnabled(), c.fExport);
        EXPECT_EQ(dialog.btnExport->isEnabled(), c.fExport);
        dialog.ConfirmExport();
        EXPECT_EQ(dialog.UserWantsToExport(), c.fExport) << "a disabled Export does nothing";
    }
}

// The workbook holds the chosen pages in list order, each row led by the borehole ID, lands in the
// chosen folder and is handed to the desktop.
TEST_F(ExportCommand, aWorkbookHoldsTheChosenPagesAndReadsBack)
{
    addTemplates();
    const QString folder = fDir.File(QStringLiteral("Exports"));
    QDir().mkpath(folder);
    exportWith([&](Tfrm_ProjectExcelExport &aDialog) {
        fUi->fFolder = folder + u'/';
        aDialog.BrowseClick();
        entry(aDialog, QStringLiteral("Cover Page"))->setCheckState(0, Qt::Unchecked);
        entry(aDialog, QStringLiteral("Samples"))->setCheckState(0, Qt::Unchecked);
        aDialog.edtBHID->setText(QStringLiteral("DH-7"));
        aDialog.edtBHIDColTitle->setText(QStringLiteral("Hole"));
        aDialog.ConfirmExport();
    });

    const QString file = folder + QStringLiteral("/Hole 3.xlsx");
    EXPECT_TRUE(fUi->fMessages.isEmpty()) << "nothing to overwrite, nothing asked";
    EXPECT_EQ(fWindow.statusBar()->currentMessage(),
              QStringLiteral("Project data exported to %1").arg(QDir::toNativeSeparators(file)));
    ASSERT_EQ(fUi->fOpened.size(), 1);
    EXPECT_EQ(fUi->fOpened[0].toLocalFile(), file);
    const TvWorkbookData workbook = vReadWorkbook(file);
    EXPECT_EQ(sheetNames(workbook), (QStringList{QStringLiteral("Depth Log"), QStringLiteral("Block log")}));
    const QStringList depthLog = sheetRows(workbook.fSheets[0]);
    ASSERT_EQ(depthLog.size(), 2);
    EXPECT_TRUE(depthLog[0].startsWith(QStringLiteral("Hole|Core Block depth [m]|Advance [m]|"))) << depthLog[0].toStdString();
    EXPECT_TRUE(depthLog[1].startsWith(QStringLiteral("DH-7|3.5|"))) << depthLog[1].toStdString();
    EXPECT_EQ(sheetRows(workbook.fSheets[1]), (QStringList{QStringLiteral("Hole|Rock"), QStringLiteral("DH-7|Granite")}));

    // Without the borehole-ID column the tables start with their own first column.
    exportWith([&](Tfrm_ProjectExcelExport &aDialog) {
        aDialog.ckIncludeBHID->setChecked(false);
        aDialog.SelectNone();
        entry(aDialog, QStringLiteral("Block log"))->setCheckState(0, Qt::Checked);
        aDialog.ConfirmExport();
    });
    const TvWorkbookData templatesOnly = vReadWorkbook(projectFolder() + QStringLiteral("/Hole 3.xlsx"));
    EXPECT_EQ(sheetNames(templatesOnly), QStringList{QStringLiteral("Block log")});
    EXPECT_EQ(sheetRows(templatesOnly.fSheets[0]), (QStringList{QStringLiteral("Rock"), QStringLiteral("Granite")}));
}

// A log format without templates exports the fixed pages alone.
TEST_F(ExportCommand, withoutTemplatesOnlyTheFixedPagesAreExported)
{
    exportWith([](Tfrm_ProjectExcelExport &aDialog) {
        EXPECT_EQ(aDialog.Entries().size(), 2u);
        aDialog.ConfirmExport();
    });
    const TvWorkbookData workbook = vReadWorkbook(projectFolder() + QStringLiteral("/Hole 3.xlsx"));
    EXPECT_EQ(sheetNames(workbook), (QStringList{QStringLiteral("Project Details"), QStringLiteral("Depth Log")}));
    EXPECT_EQ(sheetRows(workbook.fSheets[0]).filter(QStringLiteral("Tray 1.jpg")).size(), 1);
}

// A workbook of the same name is replaced only when the user agrees; declining keeps the dialog
// open with the old file untouched.
TEST_F(ExportCommand, anExistingWorkbookIsReplacedOnlyWhenTheUserAgrees)
{
    const QString file = projectFolder() + QStringLiteral("/Hole 3.xlsx");
    writeFile(file, "a workbook the geologist keeps");
    bool stayedOpen = false;
    exportWith([&](Tfrm_ProjectExcelExport &aDialog) {
        fUi->fMessageAnswers = {QMessageBox::No};
        aDialog.ConfirmExport();
        stayedOpen = !aDialog.UserWantsToExport() && aDialog.result() != QDialog::Accepted;
    });
    EXPECT_TRUE(stayedOpen);
    ASSERT_EQ(fUi->fMessages.size(), 1);
    EXPECT_TRUE(fUi->fMessages[0].startsWith(QStringLiteral("Export file already exists! Overwrite?")));
    EXPECT_TRUE(fUi->fMessages[0].contains(file));
    EXPECT_EQ(readFile(file), QByteArray("a workbook the geologist keeps"));
    EXPECT_TRUE(fUi->fOpened.isEmpty());

    exportWith([&](Tfrm_ProjectExcelExport &aDialog) {
        fUi->fMessageAnswers = {QMessageBox::Yes};
        aDialog.ConfirmExport();
    });
    EXPECT_EQ(sheetNames(vReadWorkbook(file)), (QStringList{QStringLiteral("Project Details"), QStringLiteral("Depth Log")}));
}

// The CSV export writes into "<project> Export" beside the chosen folder's other files and never
// replaces one: a name already taken is numbered, so there is nothing to ask.
TEST_F(ExportCommand, aCSVExportNumbersItsFilesInsteadOfReplacingThem)
{
    addTemplates();
    const QString exportFolder = projectFolder() + QStringLiteral("/Hole 3 Export");
    writeFile(exportFolder + QStringLiteral("/Depth Log.csv"), "earlier export");
    exportWith([](Tfrm_ProjectExcelExport &aDialog) {
        aDialog.rbCSV->setChecked(true);
        entry(aDialog, QStringLiteral("Samples"))->setCheckState(0, Qt::Unchecked);
        aDialog.ConfirmExport();
    });

    EXPECT_TRUE(fUi->fMessages.isEmpty());
    EXPECT_EQ(readFile(exportFolder + QStringLiteral("/Depth Log.csv")), QByteArray("earlier export"));
    QStringList files = QDir(exportFolder).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(files, (QStringList{QStringLiteral("Block log.csv"), QStringLiteral("Cover Page.csv"),
                                  QStringLiteral("Depth Log (1).csv"), QStringLiteral("Depth Log.csv")}));
    const QByteArray depthLog = readFile(exportFolder + QStringLiteral("/Depth Log (1).csv"));
    EXPECT_TRUE(depthLog.startsWith("\"BHID\",\"Core Block depth [m]\",\"Advance [m]\",\"Std Depth From [m]\""))
        << depthLog.toStdString();
    EXPECT_TRUE(depthLog.contains("\r\n\"Hole 3\",\"3.500\",")) << depthLog.toStdString();
    EXPECT_EQ(readFile(exportFolder + QStringLiteral("/Block log.csv")), QByteArray("\"BHID\",\"Rock\"\r\n\"Hole 3\",\"Granite\"\r\n"));
    ASSERT_EQ(fUi->fOpened.size(), 1);
    EXPECT_EQ(fUi->fOpened[0].toLocalFile(), exportFolder);
    EXPECT_EQ(fWindow.statusBar()->currentMessage(),
              QStringLiteral("Project data exported to %1").arg(QDir::toNativeSeparators(exportFolder)));
}

// A desktop with nothing to open the export with: the export is complete and the status bar says
// where it is; a message names the file or folder and what program to install.
TEST_F(ExportCommand, whereNothingOpensTheExportTheUserIsToldWhatToInstall)
{
    const struct
    {
        bool fCSV;
        QString fWritten;
        QString fInstall;
    } cases[] = {
        {false, projectFolder() + QStringLiteral("/Hole 3.xlsx"),
         QStringLiteral("Install a spreadsheet program that opens .xlsx workbooks, then open the workbook with it.")},
        {true, projectFolder() + QStringLiteral("/Hole 3 Export"),
         QStringLiteral("Install a file manager, then open the folder with it.")},
    };
    fUi->fShellOpens = false;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fWritten.toStdString());
        fUi->fMessages.clear();
        exportWith([&](Tfrm_ProjectExcelExport &aDialog) {
            aDialog.rbCSV->setChecked(c.fCSV);
            aDialog.ConfirmExport();
        });
        EXPECT_TRUE(QFileInfo::exists(c.fWritten));
        const QString written = QDir::toNativeSeparators(c.fWritten);
        EXPECT_EQ(fWindow.statusBar()->currentMessage(), QStringLiteral("Project data exported to %1").arg(written));
        ASSERT_EQ(fUi->fMessages.size(), 1);
        EXPECT_EQ(fUi->fMessages[0], QStringLiteral("No program on this computer is set up to open \"%1\".\n\n%2 "
                                                    "The export itself is complete.")
                                         .arg(written, c.fInstall));
    }
}

// Cancel exports nothing.
TEST_F(ExportCommand, cancelExportsNothing)
{
    exportWith([](Tfrm_ProjectExcelExport &aDialog) { aDialog.reject(); });
    EXPECT_FALSE(QFileInfo::exists(projectFolder() + QStringLiteral("/Hole 3.xlsx")));
    EXPECT_TRUE(fUi->fOpened.isEmpty());
}
