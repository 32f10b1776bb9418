// Every dialog of the program as a user who works from the keyboard meets it: where the focus
// starts, where Tab takes it, and what Enter in the first field presses.

#include "AppFixture.h"
#include "SheetFixtures.h"
#include "TestSupport.h"

#include "frmHelpAbout.h"
#include "frmImportData.h"
#include "frmMainBackupDlg.h"
#include "frmMainRestoreDlg.h"
#include "frmOptionsProgramFolders.h"
#include "frmPlaceIntervals.h"
#include "frmBoreholePathDialogs.h"
#include "frmProjectChangeLogFormat.h"
#include "frmProjectCreateNew.h"
#include "frmProjectExcelExport.h"
#include "frmProjectMerge.h"
#include "frmProjectSaveAs.h"
#include "frmTDDepthLogImport.h"
#include "frmTSEditParameters.h"
#include "frmTSReorderImages.h"
#include "frmTSUndistortImages.h"
#include "frmTabBoreholePath.h"
#include "frmTabDepthLog.h"
#include "frmTabLogs.h"
#include "logformats/vekPathSurveys.h"
#include "platform/vekCrashReport.h"
#include "project/vekProgramSettings.h"
#include "vekMainCommands.h"
#include "widgets/frmInputQuery.h"
#include "widgets/vekTKEdit.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabBar>
#include <QTableWidget>
#include <QToolBar>
#include <QTreeWidget>

#include <algorithm>
#include <vector>

namespace {

using RvControls = std::vector<QWidget *>;

// The buttons of a button box as the user sees them, left to right.
RvControls inRow(QDialogButtonBox *aBox)
{
    RvControls buttons;
    for (QAbstractButton *button : aBox->buttons())
        buttons.push_back(button);
    std::sort(buttons.begin(), buttons.end(), [](QWidget *a, QWidget *b) { return a->x() < b->x(); });
    return buttons;
}

RvControls inRow(QToolBar *aBar)
{
    RvControls buttons;
    for (QAction *action : aBar->actions())
        if (QWidget *button = aBar->widgetForAction(action))
            buttons.push_back(button);
    return buttons;
}

RvControls operator+(RvControls aFirst, const RvControls &aSecond)
{
    aFirst.insert(aFirst.end(), aSecond.begin(), aSecond.end());
    return aFirst;
}

template <typename T>
T *child(QDialog &aDialog)
{
    return aDialog.findChild<T *>();
}

QString caption(const QAbstractButton *aButton) { return aButton->text().remove(u'&'); }

class DialogKeysTest;

struct RvDialogCase
{
    const char *fName;
    // Does what the user does to open the dialog.
    std::function<void(DialogKeysTest &)> fOpen;
    // The controls from the one with the focus when the dialog opens, in the order Tab visits them
    // (disabled ones are passed by), as the user reads the dialog.
    std::function<RvControls(QDialog &)> fTabOrder;
    // Typed into the first field before Enter; null: nothing.
    const char *fTyped;
    // The caption of the button Enter in the first field presses; empty: none.
    const char *fEnterPresses;
};

void PrintTo(const RvDialogCase &aCase, std::ostream *aOut) { *aOut << aCase.fName; }

class DialogKeysTest : public AppTest, public ::testing::WithParamInterface<RvDialogCase>
{
public:
    using AppTest::fModel;
    using AppTest::fUi;
    using AppTest::fWindow;
    using AppTest::add;
    using AppTest::fDir;
    using AppTest::selectRows;
    using AppTest::project;

    TvMainCommands &commands() { return fWindow.Commands(); }

    // A workbook of depths in column A, one per row from row 2.
    QString workbook()
    {
        const QString file = fDir.File(QStringLiteral("Depths.xlsx"));
        vWriteRowsSheet(file, {{1.5, -60.0, 45.0}, {3.0, -61.0, 46.0}});
        fUi->fFileToOpen = file;
        return file;
    }
    // A survey chosen in the Borehole Path page's list.
    void chooseSurvey()
    {
        project().PathSurveyContainer().MakeNewPathSurvey(QStringLiteral("Gyro"), -60, 45);
        QTableWidget &list = *fWindow.BoreholePathPage()->ListView;
        list.selectionModel()->select(list.model()->index(0, 0),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
};

// The control that holds the focus, or the listed control it belongs to (a combo box's own line
// edit stands for the combo box).
QWidget *focusedOf(const RvControls &aListed)
{
    for (QWidget *widget = QApplication::focusWidget(); widget; widget = widget->parentWidget())
        if (std::find(aListed.begin(), aListed.end(), widget) != aListed.end())
            return widget;
    return QApplication::focusWidget();
}

QString nameOf(const QWidget *aWidget)
{
    if (!aWidget)
        return QStringLiteral("(none)");
    if (const auto *button = qobject_cast<const QAbstractButton *>(aWidget))
        return QStringLiteral("%1 \"%2\"").arg(aWidget->metaObject()->className(), caption(button));
    return QStringLiteral("%1 %2").arg(aWidget->metaObject()->className(), aWidget->objectName());
}

QStringList namesOf(const RvControls &aControls)
{
    QStringList names;
    for (const QWidget *control : aControls)
        names << nameOf(control);
    return names;
}

const RvDialogCase cDialogs[] = {
    {"Archive > Backup", [](DialogKeysTest &t) { t.commands().ArchiveBackup(); },
     [](QDialog &d) {
         auto &b = dynamic_cast<Tfrm_MainBackupDlg &>(d);
         return RvControls{b.edtArchiveName, b.edtArchiveFolder, b.btnBrowseArchiveFolder, b.ckIncludeRawImageFiles,
                           b.btnBackup, b.btnCancel};
     },
     nullptr, "Backup"},
    {"Archive > Restore",
     [](DialogKeysTest &t) {
         t.project().BackupToFile(QDir(t.fModel.Settings().getBackupFolder()).filePath(QStringLiteral("Hole 3.zip")), false);
         t.commands().ArchiveRestore();
     },
     [](QDialog &d) {
         auto &r = dynamic_cast<Tfrm_MainRestoreDlg &>(d);
         return RvControls{r.edtArchiveName, r.btnBrowseForArchive, r.edtTargetFolder, r.btnBrowseForTargetFolder,
                           r.btnRestore, r.btnCancel};
     },
     nullptr, "Restore"},
    {"Options > Program Folders", [](DialogKeysTest &t) { t.commands().OptionsProgramFolders(); },
     [](QDialog &d) {
         auto &f = dynamic_cast<Tfrm_OptionsProgramFolders &>(d);
         return RvControls{f.edtProjectsDir, f.btnBrowseProjects, f.edtBackupDir, f.btnBrowseBackup, f.btnOK, f.btnCancel};
     },
     nullptr, "OK"},
    {"Help > About", [](DialogKeysTest &t) { t.commands().HelpAbout(); },
     [](QDialog &d) {
         auto &a = dynamic_cast<Tfrm_HelpAbout &>(d);
         return RvControls{a.memAbout, a.btnOK};
     },
     nullptr, "OK"},
    {"File > New", [](DialogKeysTest &t) { t.commands().FileNew(); },
     [](QDialog &d) {
         auto &n = dynamic_cast<Tfrm_ProjectCreateNew &>(d);
         return RvControls{n.edtProjectName, n.edtProjectFolder, n.btnBrowseForProjectFolder, n.ckCreateNewProjectFolder,
                           n.edtProjectFileName, n.cbxLogFormats} +
                inRow(child<QDialogButtonBox>(d));
     },
     "Hole 4", "OK"},
    {"File > Save As", [](DialogKeysTest &t) { t.commands().FileSaveAs(); },
     [](QDialog &d) {
         auto &s = dynamic_cast<Tfrm_ProjectSaveAs &>(d);
         return RvControls{s.edtProjectName, s.edtProjectFolder, s.btnBrowseForProjectFolder, s.ckCreateNewProjectFolder,
                           s.edtProjectFileName} +
                inRow(child<QDialogButtonBox>(d));
     },
     "Hole 3 copy", "OK"},
    // The name shows what Browse loads: Browse is where the user starts.
    {"Project > Merge", [](DialogKeysTest &t) { t.commands().ProjectMerge(); },
     [](QDialog &d) {
         auto &m = dynamic_cast<Tfrm_ProjectMerge &>(d);
         return RvControls{m.btnBrowse, m.btnOK, m.btnCancel, m.edtMergeProjectName};
     },
     nullptr, "Browse"},
    {"Project > Change Log Format", [](DialogKeysTest &t) { t.commands().ProjectChangeLogFormat(); },
     [](QDialog &d) {
         auto &c = dynamic_cast<Tfrm_ProjectChangeLogFormat &>(d);
         return RvControls{c.cbxLogFormat} + inRow(child<QDialogButtonBox>(d));
     },
     nullptr, "OK"},
    // The file's folder is chosen with Browse, where the user starts.
    {"Project > Export", [](DialogKeysTest &t) { t.commands().ProjectExportExcel(); },
     [](QDialog &d) {
         auto &e = dynamic_cast<Tfrm_ProjectExcelExport &>(d);
         return RvControls{e.btnBrowse, e.rbXLSX, e.ckIncludeBHID, e.edtBHIDColTitle, e.edtBHID} + inRow(e.ToolBar1) +
                RvControls{e.ListView1, e.btnExport, e.btnCancel, e.edtFilePath};
     },
     nullptr, "Browse"},
    // No interval marker to place: OK stays disabled and Enter presses nothing.
    {"Project > Place Intervals", [](DialogKeysTest &t) { t.commands().ProjectPlaceIntervals(); },
     [](QDialog &d) {
         auto &p = dynamic_cast<Tfrm_PlaceIntervals &>(d);
         return RvControls{p.cbxDataMarker, p.ckClearExistingData, p.rbUseBoreholeDepth, p.rbUseStdDepth,
                           p.cbxPathSurvey, p.edtTopBound, p.edtBottomBound, p.edtIntervalSpacing, p.btnOK, p.btnCancel};
     },
     nullptr, ""},
    {"Summary > Edit parameters",
     [](DialogKeysTest &t) {
         t.add(QStringLiteral("A.jpg"));
         t.selectRows({0});
         t.fWindow.SummaryPage()->EditParameters();
     },
     [](QDialog &d) {
         auto &e = dynamic_cast<Tfrm_TSEditParameters &>(d);
         return RvControls{e.cbxFrame, e.cbxCoreRows, e.cbxCoreDiam, e.edtCoreOffset, e.cbxCalibration} +
                inRow(child<QDialogButtonBox>(d));
     },
     nullptr, "OK"},
    // Move Up and Move Down join the order once an image is chosen (nothing is, yet).
    {"Summary > Reorder Images",
     [](DialogKeysTest &t) {
         t.add(QStringLiteral("A.jpg"));
         t.add(QStringLiteral("B.jpg"));
         t.fWindow.SummaryPage()->ReorderImages();
     },
     [](QDialog &d) {
         auto &r = dynamic_cast<Tfrm_TSReorderImages &>(d);
         return RvControls{r.lvImages} + inRow(child<QDialogButtonBox>(d)) + inRow(r.ToolBar);
     },
     nullptr, "OK"},
    {"Summary > Rename",
     [](DialogKeysTest &t) {
         t.add(QStringLiteral("A.jpg"));
         t.fWindow.SummaryPage()->RenameImageAtRow(0);
     },
     [](QDialog &d) {
         auto &q = dynamic_cast<Tfrm_InputQuery &>(d);
         return RvControls{q.edtValue, q.btnOK, q.btnCancel};
     },
     "Tray 9.jpg", "OK"},
    {"Summary > Duplicate",
     [](DialogKeysTest &t) {
         t.add(QStringLiteral("A.jpg"));
         t.selectRows({0});
         t.fWindow.SummaryPage()->DuplicateImages();
     },
     [](QDialog &d) {
         auto &q = dynamic_cast<Tfrm_InputQuery &>(d);
         return RvControls{q.edtValue, q.btnOK, q.btnCancel};
     },
     "2", "OK"},
    {"Data Input > Login as new user", [](DialogKeysTest &t) { t.fWindow.DataInputPage()->ChangeLoggedInUser(); },
     [](QDialog &d) {
         auto &q = dynamic_cast<Tfrm_InputQuery &>(d);
         return RvControls{q.edtValue, q.btnOK, q.btnCancel};
     },
     "geologist", "OK"},
    // The preview passes Tab on to the sheet tabs and the buttons.
    {"Depth Log > Import",
     [](DialogKeysTest &t) {
         t.workbook();
         t.fWindow.DepthLogPage()->ImportLog();
     },
     [](QDialog &d) {
         auto &i = dynamic_cast<Tfrm_TDDepthLogImport &>(d);
         return RvControls{i.edtStartRow, i.edtDepthCol, i.Memo, i.sgSpreadSheet, i.tsSpreadSheet, i.btnImport, i.btnClose};
     },
     nullptr, "Import"},
    // No data marker chosen yet: Import stays disabled.
    {"Logs > Import",
     [](DialogKeysTest &t) {
         t.workbook();
         t.fWindow.LogsPage()->ImportLog();
     },
     [](QDialog &d) {
         auto &i = dynamic_cast<Tfrm_ImportData &>(d);
         return RvControls{i.cbxDataMarker,       i.edtStartRow,     i.vstTemplateCols, i.tsTemplates, i.vstDataMarkerCols,
                           i.sgWorksheetDisplay, i.tsXlsWorksheets, i.memoLog,         i.btnImport,   i.btnClose};
     },
     nullptr, ""},
    // No map grid or plunge convention chosen yet: Import stays disabled.
    {"Borehole Path > Import Survey",
     [](DialogKeysTest &t) {
         t.workbook();
         t.fWindow.BoreholePathPage()->ImportSurvey();
     },
     [](QDialog &d) {
         auto &i = dynamic_cast<Tfrm_TBPPathImport &>(d);
         return RvControls{i.edtSurveyName, i.cbxMapGrid,          i.edtStartRow, i.edtDepthCol, i.edtPlungeCol,
                           i.edtAzimuthCol, i.cbxPlungeConvention, i.grdPreview,  i.tabSheets,   i.memLog,
                           i.btnImport,     i.btnClose};
     },
     nullptr, ""},
    {"Borehole Path > Collar coordinates", [](DialogKeysTest &t) { t.fWindow.BoreholePathPage()->EditCollarCoords(); },
     [](QDialog &d) {
         auto &c = dynamic_cast<Tfrm_EditCollarCoords &>(d);
         return RvControls{c.edtEasting, c.edtNorthing, c.edtElevation, c.cbxMapGrid, c.btnSave, c.btnCancel};
     },
     nullptr, "Save"},
    {"Borehole Path > New survey", [](DialogKeysTest &t) { t.fWindow.BoreholePathPage()->CreateSurvey(); },
     [](QDialog &d) {
         RvControls boxes;
         for (QLineEdit *box : d.findChildren<QLineEdit *>())
             boxes.push_back(box);
         return boxes + inRow(child<QDialogButtonBox>(d));
     },
     // No collar direction typed yet: OK stays greyed and Enter presses nothing.
     "Gyro", ""},
    {"Borehole Path > Edit survey properties",
     [](DialogKeysTest &t) {
         t.chooseSurvey();
         t.fWindow.BoreholePathPage()->EditSurveyProperties();
     },
     [](QDialog &d) {
         auto &p = dynamic_cast<Tfrm_SurveyEditProperties &>(d);
         return RvControls{p.edtName, p.cbxInterpolation, p.btnChangeColour, p.cbxMapGrid, p.btnOK, p.btnCancel};
     },
     "Gyro 2", "OK"},
    // The survey's data: Add, Delete, the stations, the log, OK.
    {"Borehole Path > View values",
     [](DialogKeysTest &t) {
         t.chooseSurvey();
         t.fWindow.BoreholePathPage()->ViewValues();
     },
     [](QDialog &d) {
         auto &v = dynamic_cast<Tfrm_TBPPathEdit &>(d);
         return RvControls{v.btnAdd, v.btnDelete, v.grdPath, v.memLog, v.btnOK};
     },
     nullptr, "Add"},
    {"Error report",
     [](DialogKeysTest &t) {
         RvCrashReport report;
         report.fMessage = QStringLiteral("Something unexpected");
         vShowCrashReport(&t.fWindow, report);
     },
     [](QDialog &d) { return RvControls{child<QPlainTextEdit>(d)} + inRow(child<QDialogButtonBox>(d)); }, nullptr,
     "Close"},
};

} // namespace

TEST_P(DialogKeysTest, focusStartsInTheFirstFieldTabFollowsTheLayoutAndEnterPressesTheConfirmingButton)
{
    const RvDialogCase &c = GetParam();
    showWindow(0);
    bool played = false;
    fUi->fOnExecDialog = [&](QDialog &aDialog) {
        // A dialog that the played one opens (a chooser's, a nested question) is cancelled.
        if (played)
            return int(QDialog::Rejected);
        played = true;
        aDialog.show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &aDialog; }));

        RvControls expected;
        for (QWidget *control : c.fTabOrder(aDialog))
            if (control && control->isEnabled() && control->isVisible())
                expected.push_back(control);
        EXPECT_FALSE(expected.empty());
        if (expected.empty())
            return int(QDialog::Rejected);

        // Around the Tab order once, back to where it started.
        RvControls visited{focusedOf(expected)};
        for (size_t i = 0; i < expected.size() + 3; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget *now = focusedOf(expected);
            if (now == visited.front())
                break;
            visited.push_back(now);
        }
        EXPECT_EQ(namesOf(visited), namesOf(expected)) << "the first is where the focus starts";
        EXPECT_EQ(focusedOf(expected), expected.front()) << "Tab comes round to the first control again";

        QStringList pressed;
        for (QAbstractButton *button : aDialog.findChildren<QAbstractButton *>())
            QObject::connect(button, &QAbstractButton::clicked, &aDialog, [&pressed, button] { pressed << caption(button); });
        if (c.fTyped) {
            auto *field = qobject_cast<QLineEdit *>(QApplication::focusWidget());
            EXPECT_NE(field, nullptr);
            if (field) {
                EXPECT_EQ(field->selectedText(), field->text()) << "typing replaces the text";
                QTest::keyClicks(field, QString::fromUtf8(c.fTyped));
                EXPECT_EQ(field->text(), QString::fromUtf8(c.fTyped));
            }
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_EQ(pressed.join(u','), QString::fromUtf8(c.fEnterPresses));
        if (aDialog.isVisible())
            aDialog.reject();
        return aDialog.result();
    };
    c.fOpen(*this);
    EXPECT_TRUE(played) << "the dialog did not open";
}

INSTANTIATE_TEST_SUITE_P(EveryDialog, DialogKeysTest, ::testing::ValuesIn(cDialogs),
                         [](const ::testing::TestParamInfo<RvDialogCase> &aInfo) {
                             return vTestNameOf(aInfo.param.fName);
                         });

namespace {

// The line that says why the dialog's confirming button is greyed, or none.
QLabel *whyGreyedLine(QDialog &aDialog) { return aDialog.findChild<QLabel *>(QStringLiteral("lblWhyGreyed")); }

QPushButton *confirmingButton(QDialog &aDialog)
{
    for (QPushButton *button : aDialog.findChildren<QPushButton *>())
        if (button->isDefault() && button->window() == &aDialog)
            return button;
    return nullptr;
}

// Plays the first dialog that opens: aLook sees it with its confirming button and its why line,
// then it is cancelled, as is any dialog that it opens.
std::function<int(QDialog &)> lookAtFirstDialog(bool &aPlayed,
                                                std::function<void(QDialog &, QPushButton *, QLabel *)> aLook)
{
    return [&aPlayed, aLook](QDialog &aDialog) {
        if (std::exchange(aPlayed, true))
            return int(QDialog::Rejected);
        // Asked before the dialog is shown: the button with the focus then becomes the default one.
        aLook(aDialog, confirmingButton(aDialog), whyGreyedLine(aDialog));
        aDialog.reject();
        return aDialog.result();
    };
}

} // namespace

// A keyboard user reads why the confirming button is greyed without hovering over a field: a line
// of the dialog says it, and says nothing while the button can be pressed.
TEST_P(DialogKeysTest, aGreyedConfirmingButtonSaysWhy)
{
    const RvDialogCase &c = GetParam();
    showWindow(0);
    bool played = false;
    fUi->fOnExecDialog = lookAtFirstDialog(played, [](QDialog &aDialog, QPushButton *confirm, QLabel *why) {
        if (confirm && !confirm->isEnabled()) {
            EXPECT_NE(why, nullptr) << "\"" << caption(confirm).toStdString() << "\" is greyed and nothing says why";
            if (why) {
                EXPECT_TRUE(why->isVisibleTo(&aDialog));
                EXPECT_FALSE(why->text().trimmed().isEmpty());
            }
        } else if (why) {
            EXPECT_FALSE(why->isVisibleTo(&aDialog)) << why->text().toStdString();
        }
    });
    c.fOpen(*this);
    EXPECT_TRUE(played) << "the dialog did not open";
}

// The roads where a confirming button greys as the user goes: the line follows, in words, and goes
// when the field is mended.
TEST_F(AppTest, aConfirmingButtonGreyedOnTheWaySaysWhyUntilMended)
{
    showWindow(0);
    struct RvCase
    {
        const char *fName;
        std::function<void()> fOpen;
        // Makes the dialog wrong, then mends it.
        std::function<void(QDialog &)> fSpoil;
        std::function<void(QDialog &)> fMend;
        const char *fSays;
    };
    const QString missing = fDir.File(QStringLiteral("no such folder"));
    const RvCase cases[] = {
        {"Options > Program Folders", [&] { fWindow.Commands().OptionsProgramFolders(); },
         [&](QDialog &d) { dynamic_cast<Tfrm_OptionsProgramFolders &>(d).edtBackupDir->setText(missing); },
         [&](QDialog &d) { dynamic_cast<Tfrm_OptionsProgramFolders &>(d).edtBackupDir->setText(fDir.Path()); },
         "The backup directory does not exist."},
        {"File > New", [&] { fWindow.Commands().FileNew(); },
         [](QDialog &d) { dynamic_cast<Tfrm_ProjectCreateNew &>(d).edtProjectName->clear(); },
         [](QDialog &d) { QTest::keyClicks(dynamic_cast<Tfrm_ProjectCreateNew &>(d).edtProjectName, QStringLiteral("Hole 5")); },
         "Type a name for the project."},
        {"Summary > Undistort",
         [&] {
             add(QStringLiteral("A.jpg"));
             fWindow.SummaryPage()->UndistortImages();
         },
         [](QDialog &) {}, nullptr,
         "No image is ready: each needs a frame and its eight reference points placed on the Raw Image page."},
    };
    for (const RvCase &c : cases) {
        SCOPED_TRACE(c.fName);
        bool played = false;
        fUi->fOnExecDialog = lookAtFirstDialog(played, [&c](QDialog &aDialog, QPushButton *confirm, QLabel *why) {
            ASSERT_TRUE(confirm && why);
            c.fSpoil(aDialog);
            EXPECT_FALSE(confirm->isEnabled());
            EXPECT_TRUE(why->isVisibleTo(&aDialog));
            EXPECT_EQ(why->text(), QString::fromUtf8(c.fSays));
            if (c.fMend) {
                c.fMend(aDialog);
                EXPECT_TRUE(confirm->isEnabled());
                EXPECT_FALSE(why->isVisibleTo(&aDialog)) << why->text().toStdString();
            }
        });
        c.fOpen();
        EXPECT_TRUE(played) << "the dialog did not open";
    }
}
