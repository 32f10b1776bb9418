// Every page and dialog of the program shows its captions, headers, labels and buttons whole, on
// the screens geologists log on, with the example log format's long column names.

#include "AppFixture.h"
#include "ExampleStore.h"
#include "SheetFixtures.h"
#include "TestSupport.h"

#include "frmBoreholePathDialogs.h"
#include "frmTabBoreholePath.h"
#include "frmTabDepthLog.h"
#include "frmTabLogs.h"
#include "logformats/vekPathSurveys.h"
#include "platform/vekCrashReport.h"
#include "project/vekProgramSettings.h"
#include "vekMainCommands.h"

#include <QDebug>
#include <QDir>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableWidget>

namespace {

// A project of the example log format, as a geologist logs with it: its templates' columns carry
// the longest captions the program shows ("Northing Std (Mine Grid)").
class ClippedTextsTest : public AppTest
{
public:
    using AppTest::add;
    using AppTest::fDir;
    using AppTest::fUi;
    using AppTest::fWindow;
    using AppTest::project;
    using AppTest::selectRows;

    ClippedTextsTest()
    {
        TvLogFormat *format = fModel.getLogFormatContainer()->AddLogFormat(cExampleLogFormatName);
        vFillExampleLogFormat(*format);
        fModel.ProjectContainer().MakeNewProject(fDir.File(QStringLiteral("DDH001/DDH001.Quenhollow")), *format);
    }

    TvMainCommands &commands() { return fWindow.Commands(); }

    // A workbook of sample numbers, depths and grades, chosen in the file chooser that comes next.
    void workbook()
    {
        const QString file = fDir.File(QStringLiteral("DDH001 gyro survey and samples.xlsx"));
        vWriteRowsSheet(file, {{"Sample ID", "From", "To", "Au ppm"},
                               {"DDH001-0001", 100.0, 101.0, 0.25},
                               {"DDH001-0002", 101.0, 102.5, 1.5}});
        fUi->fFileToOpen = file;
    }
    // A survey of its first station, chosen in the Borehole Path page's list.
    void chooseSurvey()
    {
        project().PathSurveyContainer().MakeNewPathSurvey(QStringLiteral("Gyro"), -60, 45);
        QTableWidget &list = *fWindow.BoreholePathPage()->ListView;
        list.selectionModel()->select(list.model()->index(0, 0),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
};

// The page controls in aWidget that lie on no page of another one in it.
QList<QTabWidget *> outermostPages(QWidget &aWidget)
{
    QList<QTabWidget *> outermost;
    for (QTabWidget *pages : aWidget.findChildren<QTabWidget *>()) {
        QWidget *parent = pages->parentWidget();
        while (parent != &aWidget && !qobject_cast<QTabWidget *>(parent))
            parent = parent->parentWidget();
        if (parent == &aWidget)
            outermost << pages;
    }
    return outermost;
}

// Every text cut short in aWidget, on each page of each page control in it in turn, as
// "page: control 'text': width < needed".
QStringList clippedOnEveryPage(QWidget &aWidget, const QString &aWhere = {})
{
    QStringList clipped;
    for (const QString &text : vClippedTexts(aWidget))
        clipped << aWhere + text;
    for (QTabWidget *pages : outermostPages(aWidget)) {
        if (!pages->isVisible())
            continue;
        const int shown = pages->currentIndex();
        for (int page = 0; page < pages->count(); ++page) {
            pages->setCurrentIndex(page);
            QApplication::processEvents();
            clipped << clippedOnEveryPage(*pages->widget(page), aWhere + pages->tabText(page) + QStringLiteral(": "));
        }
        pages->setCurrentIndex(shown);
    }
    clipped.removeDuplicates();
    return clipped;
}

struct RvScreen
{
    const char *fName;
    QSize fWindow; // the main window's room on a screen of that size, below the title bar
};

class PagesTest : public ClippedTextsTest, public ::testing::WithParamInterface<RvScreen>
{
};

} // namespace

TEST_P(PagesTest, everyPageShowsItsTextsWhole)
{
    add(QStringLiteral("tray-1.jpg"));
    chooseSurvey();
    fWindow.resize(GetParam().fWindow);
    fWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&fWindow));
    EXPECT_EQ(clippedOnEveryPage(fWindow), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Screens, PagesTest,
                         ::testing::Values(RvScreen{"1280x1024", QSize(1280, 990)},
                                           RvScreen{"1920x1080", QSize(1920, 1045)}),
                         [](const ::testing::TestParamInfo<RvScreen> &aInfo) {
                             return std::string("Screen") + aInfo.param.fName;
                         });

namespace {

struct RvDialogCase
{
    const char *fName;
    // Does what the user does to open the dialog.
    std::function<void(ClippedTextsTest &)> fOpen;
};

void PrintTo(const RvDialogCase &aCase, std::ostream *aOut) { *aOut << aCase.fName; }

class DialogsTest : public ClippedTextsTest, public ::testing::WithParamInterface<RvDialogCase>
{
};

const RvDialogCase cDialogs[] = {
    {"Archive > Backup", [](ClippedTextsTest &t) { t.commands().ArchiveBackup(); }},
    {"Archive > Restore", [](ClippedTextsTest &t) { t.commands().ArchiveRestore(); }},
    {"Options > Program Folders", [](ClippedTextsTest &t) { t.commands().OptionsProgramFolders(); }},
    {"Help > About", [](ClippedTextsTest &t) { t.commands().HelpAbout(); }},
    {"File > New", [](ClippedTextsTest &t) { t.commands().FileNew(); }},
    {"File > Save As", [](ClippedTextsTest &t) { t.commands().FileSaveAs(); }},
    {"Project > Merge", [](ClippedTextsTest &t) { t.commands().ProjectMerge(); }},
    {"Project > Change Log Format", [](ClippedTextsTest &t) { t.commands().ProjectChangeLogFormat(); }},
    {"Project > Export", [](ClippedTextsTest &t) { t.commands().ProjectExportExcel(); }},
    {"Project > Place Intervals", [](ClippedTextsTest &t) { t.commands().ProjectPlaceIntervals(); }},
    {"Summary > Edit parameters",
     [](ClippedTextsTest &t) {
         t.add(QStringLiteral("tray-1.jpg"));
         t.selectRows({0});
         t.fWindow.SummaryPage()->EditParameters();
     }},
    {"Summary > Reorder Images",
     [](ClippedTextsTest &t) {
         t.add(QStringLiteral("tray-1.jpg"));
         t.add(QStringLiteral("tray-2.jpg"));
         t.fWindow.SummaryPage()->ReorderImages();
     }},
    {"Summary > Rename",
     [](ClippedTextsTest &t) {
         t.add(QStringLiteral("tray-1.jpg"));
         t.fWindow.SummaryPage()->RenameImageAtRow(0);
     }},
    {"Summary > Undistort",
     [](ClippedTextsTest &t) {
         t.add(QStringLiteral("tray-1.jpg"));
         t.fWindow.SummaryPage()->UndistortImages();
     }},
    {"Data Input > Login as new user", [](ClippedTextsTest &t) { t.fWindow.DataInputPage()->ChangeLoggedInUser(); }},
    {"Depth Log > Import",
     [](ClippedTextsTest &t) {
         t.workbook();
         t.fWindow.DepthLogPage()->ImportLog();
     }},
    {"Logs > Import",
     [](ClippedTextsTest &t) {
         t.workbook();
         t.fWindow.LogsPage()->ImportLog();
     }},
    {"Borehole Path > Import Survey",
     [](ClippedTextsTest &t) {
         t.workbook();
         t.fWindow.BoreholePathPage()->ImportSurvey();
     }},
    {"Borehole Path > Collar coordinates",
     [](ClippedTextsTest &t) { t.fWindow.BoreholePathPage()->EditCollarCoords(); }},
    {"Borehole Path > New survey", [](ClippedTextsTest &t) { t.fWindow.BoreholePathPage()->CreateSurvey(); }},
    {"Borehole Path > Edit survey properties",
     [](ClippedTextsTest &t) {
         t.chooseSurvey();
         t.fWindow.BoreholePathPage()->EditSurveyProperties();
     }},
    {"Borehole Path > View values",
     [](ClippedTextsTest &t) {
         t.chooseSurvey();
         t.fWindow.BoreholePathPage()->ViewValues();
     }},
    {"Error report",
     [](ClippedTextsTest &t) {
         RvCrashReport report;
         report.fMessage = QStringLiteral("Something unexpected");
         vShowCrashReport(&t.fWindow, report);
     }},
};

} // namespace

TEST_P(DialogsTest, everyDialogShowsItsTextsWhole)
{
    fWindow.resize(1280, 990);
    fWindow.show();
    bool shown = false;
    fUi->fOnExecDialog = [&](QDialog &aDialog) {
        // A dialog that the one looked at opens (a chooser's, a question) is cancelled.
        if (shown)
            return int(QDialog::Rejected);
        shown = true;
        aDialog.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&aDialog));
        QApplication::processEvents();
        // Where the dialog has a grid, a row of it is selected: its headers show in bold then.
        for (QAbstractItemView *view : aDialog.findChildren<QAbstractItemView *>())
            if (view->model() && view->model()->rowCount() > 0)
                view->setCurrentIndex(view->model()->index(0, 0));
        EXPECT_EQ(clippedOnEveryPage(aDialog), QStringList());
        return int(QDialog::Rejected);
    };
    GetParam().fOpen(*this);
    EXPECT_TRUE(shown) << "the dialog did not open";
}

INSTANTIATE_TEST_SUITE_P(EveryDialog, DialogsTest, ::testing::ValuesIn(cDialogs),
                         [](const ::testing::TestParamInfo<RvDialogCase> &aInfo) {
                             return vTestNameOf(aInfo.param.fName);
                         });

namespace {

// Each visible control of aDialog that reaches past the dialog's edge or lies over another control
// beside it (a field that slid under its Browse button), as "control: where".
QStringList misplaced(QDialog &aDialog)
{
    QStringList found;
    const QRect inside = aDialog.rect();
    const auto nameOf = [](const QWidget *aWidget) {
        return QStringLiteral("%1 %2").arg(QString::fromLatin1(aWidget->metaObject()->className()), aWidget->objectName());
    };
    QList<QWidget *> parents{&aDialog};
    parents << aDialog.findChildren<QWidget *>();
    for (QWidget *parent : parents) {
        QList<QWidget *> shown;
        for (QWidget *child : parent->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (child->isVisible() && !child->isWindow())
                shown << child;
        for (int i = 0; i < shown.size(); ++i) {
            const QRect place(shown[i]->mapTo(&aDialog, QPoint(0, 0)), shown[i]->size());
            if (parent == &aDialog && !inside.contains(place))
                found << QStringLiteral("%1: %2 past the dialog's %3").arg(nameOf(shown[i]), QDebug::toString(place), QDebug::toString(inside));
            for (int j = i + 1; j < shown.size(); ++j)
                if (shown[i]->geometry().intersects(shown[j]->geometry()))
                    found << QStringLiteral("%1 over %2").arg(nameOf(shown[i]), nameOf(shown[j]));
        }
    }
    return found;
}

class TypedPathsTest : public DialogsTest
{
};

} // namespace

// A path field widens to its text as the user types, and the dialog grows with it: no label gives
// way and no field runs under its button or past the dialog's edge. The names are typed here, so
// that what an earlier test left in the settings makes no difference.
TEST_P(TypedPathsTest, aDialogGrowsWithTheNamesTypedIntoItsFields)
{
    fWindow.resize(1280, 990);
    fWindow.show();
    bool shown = false;
    fUi->fOnExecDialog = [&](QDialog &aDialog) {
        if (std::exchange(shown, true))
            return int(QDialog::Rejected);
        aDialog.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&aDialog));
        QApplication::processEvents();
        for (QLineEdit *field : aDialog.findChildren<QLineEdit *>()) {
            if (!field->isVisible() || !field->isEnabled() || field->isReadOnly())
                continue;
            field->setFocus();
            field->end(false);
            QTest::keyClicks(field, QStringLiteral(" DDH002 northern block extension, second attempt"));
            QApplication::processEvents();
            const QString typedInto = field->objectName() + QStringLiteral(": ");
            // A path of over 90 characters shows its first 90: the dialog keeps to a small screen.
            QStringList longPaths;
            for (const QLineEdit *path : aDialog.findChildren<QLineEdit *>())
                if (path->text().size() > 90)
                    longPaths << QStringLiteral("QLineEdit '%1'").arg(path->text());
            for (const QString &text : clippedOnEveryPage(aDialog))
                if (std::none_of(longPaths.begin(), longPaths.end(), [&](const QString &aPath) { return text.startsWith(aPath); }))
                    ADD_FAILURE() << typedInto.toStdString() << text.toStdString();
            for (const QString &place : misplaced(aDialog))
                ADD_FAILURE() << typedInto.toStdString() << place.toStdString();
        }
        return int(QDialog::Rejected);
    };
    GetParam().fOpen(*this);
    EXPECT_TRUE(shown) << "the dialog did not open";
}

INSTANTIATE_TEST_SUITE_P(PathDialogs, TypedPathsTest,
                         ::testing::Values(cDialogs[0], cDialogs[1], cDialogs[2], cDialogs[4], cDialogs[5]),
                         [](const ::testing::TestParamInfo<RvDialogCase> &aInfo) {
                             return vTestNameOf(aInfo.param.fName);
                         });
