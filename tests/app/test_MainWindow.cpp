/*
 * Tests the main window, program start-up and shutdown, each GoogleTest case driving a real Qt
 * event loop. Most cases use the AppTest fixture (window fWindow, model fModel, scripted UI fUi,
 * test folder fDir). They change the model or trigger actions, then compare captions, list
 * contents and action states, and compare what a project or settings file holds when a separate
 * object reads it back. MainWindowStartTest writes a fresh model with two projects to disk, then
 * starts a Tfrm_Main with command-line parameters as the program does. ProgramStartTest runs the
 * whole start path through vRunProgram, either in this process or in a child chosen by a ChildRole
 * name that reports its progress as text lines. Dialogs are never left open: message texts collect
 * in fUi->fMessages, and CrashReports captures crash-report text.
 */
#include "AppFixture.h"
#include "ChildProcess.h"

#include "frmSplashScreen.h"
#include "core/vekCoreBlocks.h"
#include "core/vekCoreModel.h"
#include "platform/vekApplicationLoad.h"
#include "persistence/vekNumberFormat.h"
#include "platform/vekCrashReport.h"
#include "logformats/vekLogFormatStore.h"
#include "persistence/vekWriteProbe.h"
#include "project/vekProgramSettings.h"
#include "vekProgramStart.h"
#include "vekCore/ZipFixtures.h"

#include <QAction>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QAbstractItemView>
#include <QUuid>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QWheelEvent>

#include <optional>

#include <csignal>
#include <cstring>
#include <functional>
#include <utility>

#include <signal.h>
#include <sys/resource.h>

namespace {

// The exact text the window shows when the model fails to load; it is compared whole, so any
// change of wording in the window must be made here too.
const QString kLoadFailure = QStringLiteral("Error loading Model. Please close Quenhollow Kestrane.");

// Records the text of every crash report shown; other dialogs are answered as cancelled.
struct CrashReports
{
    // Installs the scripted UI's exec hook; because the constructor assigns fOnExecDialog, each
    // new CrashReports replaces the hook of the one before, and the lambda holds this, so the
    // object must outlive every dialog run while its hook is set.
    explicit CrashReports(ScriptedUi &aUi)
    {
        aUi.fOnExecDialog = [this](QDialog &aDialog) {
            // qobject_cast tells the crash-report dialog from every other dialog, such as the
            // splash screen, which is only counted.
            if (auto *report = qobject_cast<TvCrashReportDialog *>(&aDialog))
                fTexts << report->ReportText().toPlainText();
            else
                ++fOtherDialogs;
            // Ending each dialog as Rejected returns at once, so no exec waits for a user.
            return int(QDialog::Rejected);
        };
    }
    // Plain text of each crash report, in the order shown.
    QStringList fTexts;
    // Count of non-crash dialogs; ProgramStartTest uses it to prove no splash appeared after a
    // failure.
    int fOtherDialogs = 0;
};

// A project as the file holds it, read by an object of its own.
std::unique_ptr<TvKRProject> readBack(const TvModel &aModel, const QString &aFileName)
{
    // A new project object on the model's project links, filled from disk by setFileName, OpenFile
    // and Load in that order, so the result shows what was written, not what the window's project
    // holds in memory.
    auto project = std::make_unique<TvKRProject>(aModel.ProjectLinks());
    project->setFileName(aFileName);
    project->OpenFile(aFileName);
    project->Load();
    return project;
}

QString projectsFolderOnDisk()
{
    // A fresh settings object loaded from disk, so the folder returned is the saved one and not
    // the model's in-memory value.
    TvProgramSettings settings;
    settings.Load();
    return settings.getProjectsFolder();
}

} // namespace

using MainWindowTest = AppTest;

// Each step runs after the one before and the caption is checked after each; its form is the
// program name, a dash, then the project name and its log format in brackets, or "No project
// assigned".
TEST_F(MainWindowTest, CaptionNamesTheProjectAndItsLogFormat)
{
    // A second format with one frame gives ChangeProjectLogFormat and MakeNewProject a usable
    // target.
    TvLogFormat *other = fModel.getLogFormatContainer()->AddLogFormat(QStringLiteral("Core 2"));
    other->FrameDimContainer().AddFrame(QStringLiteral("Tray"), 1.0, 0.5, 0.1);
    const struct
    {
        const char *fStep;
        std::function<void()> fDo;
        QString fCaption;
    } steps[] = {
        {"project open", [] {}, QStringLiteral("Quenhollow Kestrane 4 - Hole 3 [Format]")},
        {"log format changed", [&] { fModel.ProjectContainer().ChangeProjectLogFormat(*other); },
         QStringLiteral("Quenhollow Kestrane 4 - Hole 3 [Core 2]")},
        {"project closed", [&] { fModel.ProjectContainer().CloseProject(); },
         QStringLiteral("Quenhollow Kestrane 4 - No project assigned")},
        {"another project made",
         [&] {
             // Folder and file both carry "Hole 9", the name the caption then shows together with
             // the format the project was made with.
             fModel.ProjectContainer().MakeNewProject(fDir.File(QStringLiteral("Hole 9/Hole 9.Quenhollow")), *other);
         },
         QStringLiteral("Quenhollow Kestrane 4 - Hole 9 [Core 2]")},
    };
    // SCOPED_TRACE labels any failure with the step that produced it.
    for (const auto &step : steps) {
        SCOPED_TRACE(step.fStep);
        step.fDo();
        EXPECT_EQ(fWindow.windowTitle(), step.fCaption);
    }
}

TEST_F(MainWindowTest, NavigatorListsFollowTheActiveImageAndPickingMovesIt)
{
    // Three images, so the lists hold names and the 1-based numbers "1" to "3".
    TvImage *first = add(QStringLiteral("a.jpg"));
    TvImage *second = add(QStringLiteral("b.jpg"));
    TvImage *third = add(QStringLiteral("c.jpg"));
    QComboBox &names = fWindow.ImageNameList();
    QComboBox &numbers = fWindow.ImageNumberList();
    auto entries = [](const QComboBox &aList) {
        QStringList texts;
        for (int i = 0; i < aList.count(); ++i)
            texts << aList.itemText(i);
        return texts;
    };
    EXPECT_EQ(entries(names), QStringList({first->Name(), second->Name(), third->Name()}));
    EXPECT_EQ(entries(numbers), QStringList({"1", "2", "3"}));
    EXPECT_EQ(fWindow.ImageCountLabel().text(), QStringLiteral("3"));
    // Non-editable combo boxes let the user only pick an entry, never type one.
    EXPECT_FALSE(names.isEditable()) << "the lists are pick-only";

    // The third image sits at index 2 of both lists.
    images().GoToImage(third);
    EXPECT_EQ(names.currentIndex(), 2);
    EXPECT_EQ(numbers.currentIndex(), 2);

    // Choosing "2" in "Image Number:" as the user does, with the list focused.
    showWindow(0);
    // Focus only goes to widgets of the active window, and without a window manager the window has
    // to be made active by hand.
    QApplication::setActiveWindow(&fWindow);
    numbers.setFocus();
    // Picking happens only once the list truly has the focus, as it would for a user.
    ASSERT_TRUE(vRunEventsUntil([&] { return numbers.hasFocus(); }));
    numbers.setCurrentIndex(1);
    // setCurrentIndex alone does not emit activated, which Qt sends only for user choices, so the
    // signal is emitted by hand to stand for the user's pick.
    emit numbers.activated(1);
    EXPECT_EQ(images().ActiveImage(), second);
    EXPECT_EQ(names.currentIndex(), 1) << "the name list follows the image chosen by number";
    // After a pick neither list keeps the focus.
    EXPECT_FALSE(numbers.hasFocus());
    EXPECT_FALSE(names.hasFocus());

    // The wheel over a list changes nothing.
    QWheelEvent wheel(QPointF(5, 5), names.mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // A delta of (0, -120) is one wheel notch down, which a plain QComboBox would turn into a step
    // to the next entry; the window's lists must ignore it.
    QApplication::sendEvent(&names, &wheel);
    EXPECT_EQ(images().ActiveImage(), second);
    EXPECT_EQ(names.currentIndex(), 1);

    // With the first image gone, the active second image moves to index 0 and the numbers shrink
    // to "1" and "2".
    images().RemoveImage(first, false);
    EXPECT_EQ(entries(numbers), QStringList({"1", "2"}));
    EXPECT_EQ(fWindow.ImageCountLabel().text(), QStringLiteral("2"));
    EXPECT_EQ(names.currentIndex(), 0);

    // Without a project both lists are empty and the count reads "0".
    fModel.ProjectContainer().CloseProject();
    EXPECT_EQ(names.count(), 0);
    EXPECT_EQ(numbers.count(), 0);
    EXPECT_EQ(fWindow.ImageCountLabel().text(), QStringLiteral("0"));
}

TEST_F(MainWindowTest, ActionsAreEnabledByTheProjectAndTheActiveImage)
{
    add(QStringLiteral("a.jpg"));
    add(QStringLiteral("b.jpg"));
    add(QStringLiteral("c.jpg"));
    // The states index both the enter table and each fEnabled column, so their orders must match.
    enum State { None, First, Middle, Last };
    // The states are entered in sequence and each builds on the previous one: First reopens Hole 3
    // after None closed it, Middle steps on from the first image, Last jumps to the end.
    const std::function<void()> enter[] = {
        [&] { fModel.ProjectContainer().CloseProject(); },
        [&] {
            fModel.ProjectContainer().OpenProject(fDir.File(QStringLiteral("Hole 3/Hole 3.Quenhollow")));
            images().GoToFirstImage();
        },
        [&] { images().GoToNextImage(); },
        [&] { images().GoToLastImage(); },
    };
    const struct
    {
        const char *fName;
        const char *fCaption;
        // Navigation backwards is off at the first image and forwards is off at the last; project
        // commands are off with no project, while New, Open, Import, Exit, Restore, Program
        // Folders and Help always work.
        bool fEnabled[4]; // None, First, Middle, Last
    } actions[] = {
        {"actnFileNew", "&New", {true, true, true, true}},
        {"actnFileOpen", "&Open", {true, true, true, true}},
        {"actnFileSave", "&Save", {false, true, true, true}},
        {"actnFileSaveAs", "Save &As", {false, true, true, true}},
        {"actnFileClose", "&Close", {false, true, true, true}},
        {"actnFileImportLogFormats", "&Import Log Formats", {true, true, true, true}},
        {"actnFileExit", "E&xit", {true, true, true, true}},
        {"actnProjectViewFolder", "&View Folder", {false, true, true, true}},
        {"actnProjectChangeLogFormat", "&Change Log format", {false, true, true, true}},
        {"actnProjectMerge", "&Merge", {false, true, true, true}},
        {"actnProjectExportExcel", "&Export Project Data", {false, true, true, true}},
        {"actnProjectPlaceIntervals", "&Place Intervals", {false, true, true, true}},
        {"actnProjectSnapToSegments", "&Snap data to segments", {false, true, true, true}},
        {"actnArchiveBackup", "&Backup", {false, true, true, true}},
        {"actnArchiveRestore", "&Restore", {true, true, true, true}},
        {"actnOptionsProgramFolders", "&Program Folders", {true, true, true, true}},
        {"actnHelpOpenManual", "&Open manual", {true, true, true, true}},
        {"actnHelpAbout", "&About", {true, true, true, true}},
        {"actnHelpLicence", "&Licence", {true, true, true, true}},
        {"actnNavFirst", "First", {false, false, true, true}},
        {"actnNavPrev", "Previous", {false, false, true, true}},
        {"actnNavNext", "Next", {false, true, true, false}},
        {"actnNavLast", "Last", {false, true, true, false}},
        {"actnNavCalculate", "Calc Stats", {false, true, true, true}},
    };
    for (const State state : {None, First, Middle, Last}) {
        // The state prints as its number, 0 for None up to 3 for Last.
        SCOPED_TRACE(testing::Message() << "state " << state);
        enter[state]();
        // The model's notification brings the actions up to date as soon as the GUI is idle.
        QApplication::processEvents();
        for (const auto &expected : actions) {
            SCOPED_TRACE(expected.fName);
            QAction *action = fWindow.Action(QString::fromLatin1(expected.fName));
            ASSERT_NE(action, nullptr);
            EXPECT_EQ(action->text(), QString::fromLatin1(expected.fCaption));
            // Captions keep their '&' mnemonic markers, so the text compared includes them.
            EXPECT_EQ(action->isEnabled(), expected.fEnabled[state]);
        }
    }
    EXPECT_EQ(fWindow.Action(QStringLiteral("actnArchiveBackup"))->statusTip(), QStringLiteral("Backup project to zip file"));
    EXPECT_EQ(fWindow.Action(QStringLiteral("actnArchiveRestore"))->statusTip(),
              QStringLiteral("Restore project from backup"));
}

// Each menu is flattened to "caption: names" with "-" for each separator, so one string comparison
// checks both the order of items and where separators fall.
TEST_F(MainWindowTest, MenusAndToolBarHoldTheActionsInOrder)
{
    QStringList menus;
    for (QAction *menu : fWindow.menuBar()->actions()) {
        QStringList items;
        for (QAction *item : menu->menu()->actions())
            items << (item->isSeparator() ? QStringLiteral("-") : item->objectName());
        menus << menu->text() + QStringLiteral(": ") + items.join(QLatin1Char(' '));
    }
    EXPECT_EQ(menus,
              QStringList({"&File: actnFileNew actnFileOpen - actnFileSave actnFileSaveAs actnFileClose - "
                           "actnFileImportLogFormats - actnFileExit",
                           "&Project: actnProjectViewFolder - actnProjectChangeLogFormat actnProjectMerge - "
                           "actnProjectExportExcel - actnProjectPlaceIntervals actnProjectSnapToSegments",
                           "&Archive: actnArchiveBackup actnArchiveRestore", "&Options: actnOptionsProgramFolders",
                           "&Help: actnHelpOpenManual - actnHelpAbout actnHelpLicence"}));
    QStringList buttons;
    for (QAction *action : fWindow.NavigationToolBar().actions())
        buttons << (action->isSeparator() ? QStringLiteral("-") : action->text());
    // The tool bar lists captions, not object names; its last button is the same Save action as
    // the File menu's, hence "&Save".
    EXPECT_EQ(buttons, QStringList({"First", "Previous", "Next", "Last", "-", "Calc Stats", "-", "&Save"}));
    EXPECT_EQ(fWindow.NavigationToolBar().iconSize(), QSize(32, 32));
    EXPECT_EQ(fWindow.NavigationToolBar().toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    // Every tool bar button except a separator must have an icon, since the style shows text under
    // an icon.
    for (QAction *action : fWindow.NavigationToolBar().actions())
        if (!action->isSeparator()) {
            EXPECT_FALSE(action->icon().isNull()) << action->objectName().toStdString();
        }
}

TEST_F(MainWindowTest, NavigationButtonsMoveTheActiveImage)
{
    add(QStringLiteral("a.jpg"));
    add(QStringLiteral("b.jpg"));
    TvImage *third = add(QStringLiteral("c.jpg"));
    // Action states are brought up to date here first, so the navigation actions are enabled for
    // the presses below.
    fWindow.UpdateActions();
    const struct
    {
        const char *fAction;
        int fExpectedIdx;
    } presses[] = {{"actnNavLast", 2}, {"actnNavPrev", 1}, {"actnNavFirst", 0}, {"actnNavNext", 1}};
    for (const auto &press : presses) {
        SCOPED_TRACE(press.fAction);
        fWindow.Action(QString::fromLatin1(press.fAction))->trigger();
        EXPECT_EQ(images().getActiveImageIdx(), press.fExpectedIdx);
    }
    images().GoToImage(third);
    // UpdateActions disables Next at the last image, so the trigger below must leave the third
    // image active.
    fWindow.UpdateActions();
    fWindow.Action(QStringLiteral("actnNavNext"))->trigger(); // disabled at the last image: nothing happens
    EXPECT_EQ(images().ActiveImage(), third);
}

namespace {

// A depth or length typed into the box of a core block or spacer just placed on Data Input, and
// the picture moved on before Enter as users do it: by the tool bar's Next (a tool button takes no
// focus), by picking another image from the image list's drop-down, or by the File menu's Close (a
// pop-up takes the focus only for a moment). Three rectified trays of the small frame.
class TypedValueLeftBehindTest : public AppTest
{
protected:
    // The three ways the picture moves on before Enter is pressed.
    enum class Road { NextButton, ImageList, FileClose };

    // Adds a small tray frame (0.36 by 0.16 by 0.05), one marker each for core blocks and spacers,
    // and three images rectified onto the same picture, then saves so the file already holds them
    // before anything is typed.
    TypedValueLeftBehindTest()
    {
        TvLogFormat &format = project().LogFormat();
        TvFrameDim *tray = format.FrameDimContainer().AddFrame(QStringLiteral("Small tray"), 0.36, 0.16, 0.05);
        fRuns = format.DataMarkerContainer().AddDataMarker(QStringLiteral("Runs"), TvDataMarker::dmCoreBlock);
        fSpacers = format.DataMarkerContainer().AddDataMarker(QStringLiteral("Spacers"), TvDataMarker::dmSpacer);
        for (const char *name : {"1.jpg", "2.jpg", "3.jpg"})
            vPretendRectified(*add(QString::fromLatin1(name)), tray, fDir.File(QStringLiteral("rectified.jpg")));
        // Starts at image 0; the cases below then walk through the images from here.
        images().GoToImage(images().Images()[0]);
        project().Save();
        showWindow(2);
    }

    // Shift+click with the marker at x on the tray's middle row; the new element's box has the
    // keyboard (the in-place boxes take it only in the active window).
    TvCoreMarkerInterval *place(TvDataMarker *aMarker, double aX)
    {
        Tfrm_TabDataInput &page = *fWindow.DataInputPage();
        // Picking the marker needs both steps, because setCurrentIndex alone does not emit
        // activated.
        const int idx = page.cbxDataMarkerSelect->findText(aMarker->Name());
        page.cbxDataMarkerSelect->setCurrentIndex(idx);
        emit page.cbxDataMarkerSelect->activated(idx);
        TvaGraphicsArea &area = *page.vaGraphicsArea1;
        vFrame(area);
        // Without a window manager, a closed pop-up gives nothing back the activation it took.
        QApplication::setActiveWindow(&fWindow);
        // Gathers every core block and spacer; the new element is found as the one absent before
        // the click, whatever order the logs keep.
        const auto placed = [&] {
            std::vector<TvCoreMarkerInterval *> elements;
            for (TvCoreBlock *block : project().CoreBlockLog().Elements())
                elements.push_back(block);
            for (TvSpacer *spacer : project().SpacerLog().Elements())
                elements.push_back(spacer);
            return elements;
        };
        const std::vector<TvCoreMarkerInterval *> before = placed();
        // A Shift+click at bitmap point (aX, 100), turned into viewport coordinates and rounded to
        // whole pixels, places an element of the selected marker.
        QTest::mouseClick(area.viewport(), Qt::LeftButton, Qt::ShiftModifier,
                          vRoundToPixel(area.BitmapToControl(RvFPoint{aX, 100})));
        QApplication::processEvents();
        for (TvCoreMarkerInterval *element : placed())
            if (std::find(before.begin(), before.end(), element) == before.end())
                return element;
        // Nothing new means the click placed nothing; callers assert on the result.
        return nullptr;
    }

    void leaveBy(Road aRoad)
    {
        switch (aRoad) {
        case Road::NextButton: {
            // Actions are refreshed so Next is enabled and has its tool button.
            fWindow.UpdateActions();
            QWidget *next = fWindow.NavigationToolBar().widgetForAction(fWindow.Action(QStringLiteral("actnNavNext")));
            ASSERT_NE(next, nullptr);
            // Should the button take focus on click, the focus change alone would end the edit,
            // and this road would test nothing beyond the focus loss.
            ASSERT_EQ(next->focusPolicy() & Qt::ClickFocus, 0) << "the button takes the focus";
            QTest::mouseClick(next, Qt::LeftButton);
            break;
        }
        case Road::ImageList: {
            // The list opened and the image above picked with the keys.
            QComboBox &list = fWindow.ImageNameList();
            // The pop-up must be visible before keys reach its view; Up selects the image above
            // the current one and Return picks it.
            list.showPopup();
            ASSERT_TRUE(vRunEventsUntil([&] { return list.view()->isVisible(); }));
            QTest::keyClick(list.view(), Qt::Key_Up);
            QTest::keyClick(list.view(), Qt::Key_Return);
            break;
        }
        case Road::FileClose: {
            QMenuBar &bar = *fWindow.menuBar();
            // The first menu-bar entry is the File menu, as MenusAndToolBarHoldTheActionsInOrder
            // checks.
            QAction *title = bar.actions().value(0);
            ASSERT_TRUE(title && title->menu());
            QTest::mouseClick(&bar, Qt::LeftButton, {}, bar.actionGeometry(title).center());
            QMenu &file = *title->menu();
            ASSERT_TRUE(vRunEventsUntil([&] { return file.isVisible(); }));
            // Close is clicked at the centre of its own rectangle in the open menu.
            QTest::mouseClick(&file, Qt::LeftButton, {}, file.actionGeometry(fWindow.Action(QStringLiteral("actnFileClose"))).center());
            break;
        }
        }
        // Lets the work queued by the move run before the caller checks the image and the file.
        QApplication::processEvents();
    }

    // Only core blocks and spacers are placed by these tests, so anything that is not a core block
    // is read as a spacer.
    static double valueOf(const TvCoreMarkerInterval *aElement)
    {
        if (const auto *block = dynamic_cast<const TvCoreBlock *>(aElement))
            return block->CoreBlockDepthM();
        return static_cast<const TvSpacer *>(aElement)->LengthM();
    }

    TvDataMarker *fRuns = nullptr;
    TvDataMarker *fSpacers = nullptr;
};

} // namespace

// The value is in the file as soon as the picture has moved on, as every other edit of the page
// is: a crash or a kill before the next save loses nothing. Closing the project saves it whole. A
// slip of the decimal separator is no value: the element keeps the one it had.
TEST_F(TypedValueLeftBehindTest, aValueTypedAndLeftBeforeEnterIsTheValueAndIsWrittenAtOnce)
{
    // The typed text uses the separator the number format expects, and "other" is the one that
    // counts as a slip.
    const QString sep = vDecimalSeparator();
    const QString other = sep == QLatin1String(".") ? QStringLiteral(",") : QStringLiteral(".");
    struct Case
    {
        const char *fRoadName;
        Road fRoad;
        bool fBlock;
        double fX;
        const char *fTyped; // "." stands for the decimal separator
        bool fSlip;         // typed with the other separator instead
        int fImageAfter;
    };
    // From image 0 the roads give 1, 2, then the list's Up gives 1 and 0, Next gives 1, and Close
    // ends the project, marked -1.
    const Case cases[] = {
        {"the tool bar's Next", Road::NextButton, true, 60, "12.5", false, 1},
        {"the tool bar's Next", Road::NextButton, false, 320, "0.3", false, 2},
        {"the image list's drop-down", Road::ImageList, true, 90, "14.75", false, 1},
        {"the image list's drop-down", Road::ImageList, false, 290, "0.25", false, 0},
        {"the tool bar's Next", Road::NextButton, true, 150, "1.5", true, 1},
        {"the File menu's Close", Road::FileClose, true, 120, "20.5", false, -1},
    };
    const QString file = project().getFileName();
    // Reads the file anew on each call and finds the element by GUID, as a core block first and
    // then as a spacer; nullopt means the file does not hold it.
    const auto inFile = [&](const QUuid &aID) -> std::optional<double> {
        const auto stored = readBack(fModel, file);
        TvCoreBlock *block = nullptr;
        TvSpacer *spacer = nullptr;
        if (stored->CoreBlockLog().FindCoreBlockByGUID(aID, block))
            return block->CoreBlockDepthM();
        if (stored->SpacerLog().FindSpacerByGUID(aID, spacer))
            return spacer->LengthM();
        return std::nullopt;
    };
    std::vector<std::pair<QUuid, double>> typed;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.fBlock ? "a core block's depth, " : "a spacer's length, ") << c.fRoadName
                                        << ", " << c.fTyped);
        TvCoreMarkerInterval *element = place(c.fBlock ? fRuns : fSpacers, c.fX);
        ASSERT_NE(element, nullptr);
        // The new element's in-place box must already have the keyboard, so the keys below go
        // straight into it.
        auto *box = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        ASSERT_NE(box, nullptr) << "the new element's box has the keyboard";
        const double before = valueOf(element);
        // "12.5" becomes "12,5" where the separator is a comma; a slip swaps in the other
        // separator, so "1.5" would become "1,5" where the separator is a point.
        const QString text = QString::fromLatin1(c.fTyped).replace(QLatin1Char('.'), c.fSlip ? other : sep);
        QTest::keyClicks(box, text);
        double value = before;
        // The conversion must accept the properly typed text and refuse the slip; after a slip the
        // expected value goes back to the element's old one.
        ASSERT_EQ(vTryStrToFloat(text, value), !c.fSlip);
        if (c.fSlip)
            value = before;
        // Kept for the last check, which also covers the value of the case that closes the
        // project.
        typed.emplace_back(element->IDGUID(), value);
        leaveBy(c.fRoad);
        if (c.fImageAfter < 0) {
            // Once the project is closed the element may not be read; only the read-back at the
            // end checks it.
            ASSERT_EQ(fModel.ProjectContainer().Project(), nullptr) << "the project was not closed";
        } else {
            ASSERT_EQ(images().getActiveImageIdx(), c.fImageAfter) << "the picture did not move on";
            EXPECT_EQ(valueOf(element), value);
            // The file must hold the value as soon as the picture has moved on, not only after a
            // later save.
            EXPECT_EQ(inFile(element->IDGUID()), value) << "not written when the picture moved on";
        }
    }
    // A slip is dropped silently: no message of any kind may appear.
    EXPECT_TRUE(fUi->fMessages.isEmpty()) << fUi->fMessages.join(u'\n').toStdString();
    // The file holds every value typed.
    for (const auto &[id, value] : typed)
        EXPECT_EQ(inFile(id), value);
}

TEST_F(MainWindowTest, CalcStatsComesBackAfterTheCalculationFails)
{
    // A view of the core that fails when the calculation announces its results.
    struct FailingView : TvRadio
    {
        Tfrm_Main *fWindow = nullptr;
        bool fButtonEnabledDuring = true;
        bool fActionEnabledDuring = true;
        // Stops listening before the view goes out of scope, so the core keeps no link to it.
        ~FailingView() override { StopListeningToAll(); }
        void doReceive(TvRadio *) override
        {
            fButtonEnabledDuring = fWindow->RecalcButton().isEnabled();
            fActionEnabledDuring = fWindow->Action(QStringLiteral("actnNavCalculate"))->isEnabled();
            throw EvException(QStringLiteral("The depths could not be assigned."));
        }
    } view;
    view.fWindow = &fWindow;
    // Listening to the project's core is what routes the calculation's announcement into
    // doReceive.
    view.ListenTo(&project().Core());
    CrashReports reports(*fUi);
    // Refreshed first, so Calc Stats is enabled before it is triggered.
    fWindow.UpdateActions();
    QAction *calc = fWindow.Action(QStringLiteral("actnNavCalculate"));
    ASSERT_TRUE(calc->isEnabled());

    calc->trigger();

    // Both controls are off while the calculation runs, and both must come back on after the
    // exception has been turned into a crash report.
    EXPECT_FALSE(view.fButtonEnabledDuring);
    EXPECT_FALSE(view.fActionEnabledDuring);
    ASSERT_EQ(reports.fTexts.size(), 1);
    EXPECT_TRUE(reports.fTexts[0].contains(QStringLiteral("Message: The depths could not be assigned.")));
    EXPECT_TRUE(reports.fTexts[0].contains(QStringLiteral("Exception class: EvException")));
    EXPECT_TRUE(calc->isEnabled());
    EXPECT_TRUE(fWindow.RecalcButton().isEnabled());
}

TEST_F(MainWindowTest, ClosingSavesTheProjectAndTheSettingsWithoutAsking)
{
    add(QStringLiteral("a.jpg"));
    TvImage *second = add(QStringLiteral("b.jpg"));
    add(QStringLiteral("c.jpg"));
    project().Save();
    // The active image changes only in memory here; the read-back below proves closing saved it.
    images().GoToImage(second); // kept in memory until the project is saved whole
    // A new projects folder is set only in memory; closing must write it to the settings file.
    const QString elsewhere = fDir.File(QStringLiteral("Elsewhere/"));
    fModel.Settings().setProjectsFolder(elsewhere);
    showWindow(0);
    fWindow.UpdateActions();

    fWindow.Action(QStringLiteral("actnFileExit"))->trigger();

    EXPECT_FALSE(fWindow.isVisible()) << "Exit closes the window";
    EXPECT_TRUE(fUi->fMessages.isEmpty()) << fUi->fMessages.join(QLatin1Char('\n')).toStdString();
    // A separate read of the project file must find the second image active.
    EXPECT_EQ(readBack(fModel, project().getFileName())
                  ->ImageContainer()
                  .ActiveImage()
                  ->Name(),
              second->Name());
    EXPECT_EQ(projectsFolderOnDisk(), elsewhere);
}

TEST_F(MainWindowTest, AFailedSaveOnCloseKeepsTheWindowUnlessTheUserQuitsAnyway)
{
    // The settings file cannot be written: a folder stands in its place.
    QFile::remove(TvProgramSettings::settingsFileName());
    // A folder at the settings file's path makes every write of the settings fail.
    ASSERT_TRUE(QDir().mkpath(TvProgramSettings::settingsFileName()));
    showWindow(0);
    // The first close gets No and must be refused with the window kept; the second gets Yes and
    // the window closes despite the failed save.
    fUi->fMessageAnswers = {QMessageBox::No, QMessageBox::Yes};

    EXPECT_FALSE(fWindow.close());
    EXPECT_TRUE(fWindow.isVisible());
    ASSERT_EQ(fUi->fMessages.size(), 1);
    EXPECT_TRUE(fUi->fMessages[0].contains(QStringLiteral("could not be saved")));

    EXPECT_TRUE(fWindow.close());
    EXPECT_FALSE(fWindow.isVisible());
}

TEST_F(MainWindowTest, TheSessionsEndSavesWithoutAskingAndNotAgainAfterAClose)
{
    CrashReports reports(*fUi);
    const QString first = fDir.File(QStringLiteral("First/"));
    fModel.Settings().setProjectsFolder(first);
    // The session's end writes the settings without any question.
    fWindow.SaveAtSessionEnd();
    EXPECT_EQ(projectsFolderOnDisk(), first);

    // Failing at the session's end: reported, nobody asked.
    QFile::remove(TvProgramSettings::settingsFileName());
    ASSERT_TRUE(QDir().mkpath(TvProgramSettings::settingsFileName()));
    // With the settings unwritable, the session's end gives one crash report and no message, since
    // nobody can be asked then.
    fWindow.SaveAtSessionEnd();
    EXPECT_EQ(reports.fTexts.size(), 1);
    EXPECT_TRUE(fUi->fMessages.isEmpty());
    // Removing the folder makes the settings writable again for the rest of the test.
    ASSERT_TRUE(QDir().rmdir(TvProgramSettings::settingsFileName()));

    // Once closing saved, quitting afterwards writes nothing more.
    showWindow(0);
    ASSERT_TRUE(fWindow.close());
    // Changed after the close, so a second save at session end would write "Second/" and fail the
    // check below.
    fModel.Settings().setProjectsFolder(fDir.File(QStringLiteral("Second/")));
    fWindow.SaveAtSessionEnd();
    EXPECT_EQ(projectsFolderOnDisk(), first);
}

// A main window whose model is not loaded yet, as the program starts it, over a test folder that
// already holds the projects "Hole 3" (three images, the second active) and "Hole 4".
class MainWindowStartTest : public ::testing::Test
{
protected:
    // All members, the redirected HOME and XDG folders among them, are set before this body runs,
    // so the model written here lands in the test folder; the throwaway window is used only for
    // its model.
    MainWindowStartTest()
    {
        Tfrm_Main maker;
        TvModel &model = maker.Model();
        model.Load();
        TvLogFormat *format = model.getLogFormatContainer()->AddLogFormat(QStringLiteral("Format"));
        format->FrameDimContainer().AddFrame(QStringLiteral("Tray"), 1.0, 0.5, 0.1);
        // Hole 4 is made first and Hole 3 second, then the project is closed and the model saved,
        // so start-up finds both projects and none open.
        for (const char *hole : {"Hole 4", "Hole 3"}) {
            const QString name = QString::fromLatin1(hole);
            model.ProjectContainer().MakeNewProject(fDir.File(name + QLatin1Char('/') + name + QStringLiteral(".Quenhollow")),
                                                    *format);
        }
        model.ProjectContainer().CloseProject();
        model.Save();
    }
    // One case changes the current folder, and this puts it back for the tests that follow.
    ~MainWindowStartTest() override { QDir::setCurrent(fStartFolder); }

    QString holeFile(const char *aHole) const
    {
        const QString name = QString::fromLatin1(aHole);
        return fDir.File(name + QLatin1Char('/') + name + QStringLiteral(".Quenhollow"));
    }
    // Null when no project is open.
    TvKRProject *openProject() const { return fWindow->Model().ProjectContainer().Project(); }
    // Shows the window as start-up does and waits until its first-show work is done.
    void start(const QStringList &aParameters)
    {
        // LoadOnFirstShow must come before show; the window being maximized is taken as the sign
        // that its first-show work has run, and one more pass of events lets queued work finish.
        fWindow = std::make_unique<Tfrm_Main>();
        fWindow->LoadOnFirstShow(aParameters);
        fWindow->show();
        ASSERT_TRUE(vRunEventsUntil([&] { return fWindow->isMaximized(); }));
        QApplication::processEvents();
    }

    TestDir fDir;
    const QString fStartFolder = QDir::currentPath();
    ScopedEnvironment fHome{"HOME", fDir.File(QStringLiteral("home"))};
    ScopedEnvironment fData{"XDG_DATA_HOME", fDir.File(QStringLiteral("roaming"))};
    // A config folder that does not exist gives the runs no outside configuration.
    ScopedEnvironment fConfig{"XDG_CONFIG_HOME", fDir.File(QStringLiteral("no-config"))};
    ScopedScriptedUi fUi;
    std::unique_ptr<Tfrm_Main> fWindow;
};

TEST_F(MainWindowStartTest, TheFirstCommandLineParameterIsOpenedAndSummaryShown)
{
    const struct
    {
        const char *fCase;
        std::function<QStringList()> fParameters;
        QString fOpened; // empty: no project
    } cases[] = {
        {"none", [] { return QStringList(); }, {}},
        {"relative path",
         [&] {
             // The relative path resolves only against the test folder, so that folder is made
             // current first.
             QDir::setCurrent(fDir.Path());
             return QStringList({QStringLiteral("Hole 3/Hole 3.Quenhollow")});
         },
         QStringLiteral("Hole 3")},
        {"file URL", [&] { return QStringList({QUrl::fromLocalFile(holeFile("Hole 3")).toString()}); },
         QStringLiteral("Hole 3")},
        {"two parameters", [&] { return QStringList({holeFile("Hole 4"), holeFile("Hole 3")}); },
         QStringLiteral("Hole 4")},
        // A missing file is refused in plain words, as ACommandLineFileThatIsMissingOrNoProject... shows.
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fCase);
        CrashReports reports(*fUi);
        start(c.fParameters());
        // A non-null log format container shows the model was loaded.
        ASSERT_NE(fWindow->Model().getLogFormatContainer(), nullptr) << "the model was loaded";
        EXPECT_EQ(openProject() ? openProject()->Name() : QString(), c.fOpened);
        if (!c.fOpened.isEmpty()) {
            // With a project open, the window shows its first page.
            EXPECT_EQ(fWindow->PageControl()->currentIndex(), 0);
        }
        EXPECT_TRUE(reports.fTexts.isEmpty()) << reports.fTexts.join(u'\n').toStdString();
        // Each case starts its own window; the current folder is put back after each.
        fWindow.reset();
        QDir::setCurrent(fStartFolder);
    }
}

// A file named on the command line that is missing or no project is refused in plain words, and left
// as it was.
TEST_F(MainWindowStartTest, ACommandLineFileThatIsMissingOrNoProjectIsRefusedPlainlyAndLeftAsItWas)
{
    // Three files share the project extension: a foreign database, a plain text file and a path
    // with no file at all.
    const QString foreign = fDir.File(QStringLiteral("Foreign/samples.Quenhollow"));
    writeForeignDatabase(foreign);
    const QString text = fDir.File(QStringLiteral("Notes/notes.Quenhollow"));
    writeFile(text, QByteArray("field notes, typed on site\n").repeated(10));
    const QString missing = fDir.File(QStringLiteral("Moved/Hole 9.Quenhollow"));
    // %1 is filled with the file's path in native separators, as the window shows it.
    const QString notAProject = QStringLiteral("The file \"%1\" is not a project of this program. Choose a project file to open.");
    const std::pair<QString, QString> cases[] = {
        {foreign, notAProject},
        {text, notAProject},
        {missing, QStringLiteral("Error opening file.\n\nThe file \"%1\" does not exist.")},
    };
    for (const auto &[file, says] : cases) {
        SCOPED_TRACE(file.toStdString());
        // The bytes are read before start so that after the refusal the file can be shown
        // untouched.
        const QByteArray bytes = readFile(file);
        CrashReports reports(*fUi);
        fUi->fMessages.clear();
        start({file});
        EXPECT_EQ(openProject(), nullptr);
        EXPECT_TRUE(reports.fTexts.isEmpty()) << reports.fTexts.join(u'\n').toStdString();
        EXPECT_EQ(fUi->fMessages, QStringList{says.arg(QDir::toNativeSeparators(file))});
        fWindow.reset();
        EXPECT_EQ(readFile(file), bytes);
    }
    // Refusing a missing file must not create it.
    EXPECT_FALSE(QFileInfo::exists(missing));
}

TEST_F(MainWindowStartTest, WithoutTheLogFormatStoreItsCommandsAreDisabled)
{
    // A store file that is no database at all.
    const QString store = TvLFProjectContainer::StoreFileNameFor(TvKestraneModel::getFileName());
    ASSERT_TRUE(QFile::exists(store));
    // 4096 bytes of 'x' make a file that is no database at all.
    writeFile(store, QByteArray(4096, 'x'));
    CrashReports reports(*fUi);

    start({holeFile("Hole 3")});

    // The load failure gives exactly one message and also one crash report, and the window stays
    // up.
    EXPECT_EQ(fUi->fMessages, QStringList({kLoadFailure}));
    EXPECT_EQ(reports.fTexts.size(), 1) << "the failure reaches the crash report";
    EXPECT_TRUE(fWindow->isVisible());
    EXPECT_EQ(openProject(), nullptr) << "no command-line project after a failed load";

    // A project opened afterwards still may not change to another log format.
    fWindow->Model().ProjectContainer().OpenProject(holeFile("Hole 3"));
    QApplication::processEvents();
    // New, Import Log Formats and Change Log Format need the store and stay off; Open, Save and
    // Merge do not and stay on.
    for (const char *name : {"actnFileNew", "actnFileImportLogFormats", "actnProjectChangeLogFormat"})
        EXPECT_FALSE(fWindow->Action(QString::fromLatin1(name))->isEnabled()) << name;
    for (const char *name : {"actnFileOpen", "actnFileSave", "actnProjectMerge"})
        EXPECT_TRUE(fWindow->Action(QString::fromLatin1(name))->isEnabled()) << name;
}

// A disk without room at start: the settings or the log-format store cannot be written. It is told
// once, plainly (no "please close", no crash report), the window works on, and the store's commands
// work as soon as there is room.
TEST_F(MainWindowStartTest, AFullDiskAtStartIsToldOnceAndTheCommandsWorkOnceThereIsRoom)
{
    const QString settings = TvProgramSettings::settingsFileName();
    const QString store = TvLFProjectContainer::StoreFileNameFor(TvKestraneModel::getFileName());
    const struct
    {
        const char *fWhat;
        QString fRemoved;     // the file that start-up has to write again
        QString fFullFor;     // the writes that find the disk full: those of files starting so
    } cases[] = {
        {"the settings", settings, settings},
        {"the store", store, store},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fWhat);
        // The removed file has to be written again at start-up, and that write is the one that
        // fails.
        ASSERT_TRUE(QFile::remove(c.fRemoved));
        // Any write to a file whose path starts with fFullFor fails with ENOSPC; 0 lets all other
        // writes through.
        vInstallSystemWriteFault([&](const QString &aFile) { return aFile.startsWith(c.fFullFor) ? ENOSPC : 0; });
        // The guard takes the fault down if an assertion leaves the iteration early.
        auto noFault = qScopeGuard([] { vInstallSystemWriteFault({}); });
        CrashReports reports(*fUi);
        fUi->fMessages.clear();
        start({});

        ASSERT_EQ(fUi->fMessages.size(), 1) << fUi->fMessages.join(u'|').toStdString();
        // The message names the file that could not be written and says the disk is full.
        EXPECT_TRUE(fUi->fMessages[0].startsWith(QStringLiteral("Cannot write file \"%1").arg(c.fFullFor)))
            << fUi->fMessages[0].toStdString();
        EXPECT_TRUE(fUi->fMessages[0].contains(QStringLiteral("The disk is full."))) << fUi->fMessages[0].toStdString();
        EXPECT_EQ(reports.fTexts.size(), 0);
        // Unlike a store that is no database, a full disk leaves the store's commands enabled.
        for (const char *name : {"actnFileNew", "actnFileImportLogFormats"})
            EXPECT_TRUE(fWindow->Action(QString::fromLatin1(name))->isEnabled()) << name;

        // Room again: the store's command opens the store before it does its work.
        noFault.dismiss();
        vInstallSystemWriteFault({});
        // New must open the store before doing its work, giving the model a log format container
        // without a further message or report.
        fWindow->Action(QStringLiteral("actnFileNew"))->trigger();
        EXPECT_NE(fWindow->Model().getLogFormatContainer(), nullptr);
        EXPECT_EQ(fUi->fMessages.size(), 1) << fUi->fMessages.join(u'|').toStdString();
        EXPECT_EQ(reports.fTexts.size(), 0);
        fWindow.reset();
    }
}

TEST(SplashScreen, ClosesItselfWhenItsTimeIsUp)
{
    // A 10 ms lifetime lets the splash close itself quickly.
    Tfrm_SplashScreen splash(nullptr, 10);
    EXPECT_EQ(splash.size(), QSize(650, 286));
    EXPECT_TRUE(splash.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(splash.windowFlags() & Qt::WindowStaysOnTopHint);
    // The timer is idle until the splash is shown, so a constructed but hidden splash never closes
    // on its own.
    EXPECT_FALSE(splash.Timer().isActive()) << "the timer starts when the splash is shown";
    bool closed = false;
    QObject::connect(&splash, &QDialog::finished, [&] { closed = true; });
    splash.open();
    EXPECT_TRUE(splash.Timer().isActive());
    // The splash must end itself, shown by finished, and stop its timer.
    EXPECT_TRUE(vRunEventsUntil([&] { return closed; }));
    EXPECT_FALSE(splash.isVisible());
    EXPECT_FALSE(splash.Timer().isActive());
}

// --- Start-up of the whole program

namespace {

const QString kWindowShown = QStringLiteral("main window shown");

// A copy of the program starting with a project on its command line: it reports whether its main
// window came up, then how the run ended.
const ChildRole kStartProgram("start-program", [](const QStringList &aArgs) {
    ScopedScriptedUi ui;
    RvProgramStart start;
    start.fInstanceName = aArgs.value(0);
    start.fParameters = aArgs.mid(1);
    // No splash, so the run reaches the main window at once.
    start.fSplashMs = 0;
    start.fOnMainWindow = [](Tfrm_Main &) { vChildReport(kWindowShown); };
    const int exitCode = vRunProgram(start);
    vChildReport(QStringLiteral("ended %1").arg(exitCode));
    // Finishes the single-instance check before the child returns.
    FinalizeRunningInstanceCheck();
    return 0;
});

} // namespace

class ProgramStartTest : public MainWindowStartTest
{
protected:
    // Finishes the single-instance check this process may have taken, so later tests start without
    // it.
    ~ProgramStartTest() override { FinalizeRunningInstanceCheck(); }
    // A fresh braced UUID per test keeps each run's instance name apart from any other test's.
    const QString fName = QUuid::createUuid().toString(QUuid::WithBraces);
};

TEST_F(ProgramStartTest, ASecondCopyEndsBeforeShowingAnything)
{
    {
        SCOPED_TRACE("alone, the copy starts");
        ChildProcess copy(QStringLiteral("start-program"), {fName, holeFile("Hole 3")});
        // Alone, the copy reports its window and then ends with 0.
        EXPECT_EQ(copy.NextReport(), kWindowShown);
        EXPECT_EQ(copy.NextReport(), QStringLiteral("ended 0"));
        EXPECT_EQ(copy.WaitForExit(), 0);
    }
    // No running instance is found under fName; after this call a second copy ends at once without
    // reporting its window, as the next block expects.
    ASSERT_FALSE(DetectandRestoreRunningInstance(nullptr, fName));
    {
        SCOPED_TRACE("with this copy running");
        ChildProcess copy(QStringLiteral("start-program"), {fName, holeFile("Hole 3")});
        EXPECT_EQ(copy.NextReport(), QStringLiteral("ended 0"));
        EXPECT_EQ(copy.WaitForExit(), 0);
    }
}

TEST_F(ProgramStartTest, AFailingSingleInstanceCheckReachesTheCrashReport)
{
    CrashReports reports(*fUi);
    RvProgramStart start;
    // The check's files would go into a folder that does not exist.
    start.fInstanceName = QStringLiteral("no such folder/") + fName;
    start.fOnMainWindow = [](Tfrm_Main &) { ADD_FAILURE() << "the program went on"; };

    // The run returns 1 before the main window, after one crash report and no splash.
    EXPECT_EQ(vRunProgram(start), 1);

    ASSERT_EQ(reports.fTexts.size(), 1);
    EXPECT_TRUE(reports.fTexts[0].contains(QStringLiteral("single-instance check")));
    EXPECT_TRUE(reports.fTexts[0].contains(QStringLiteral("Program version: 4.8.0")));
    EXPECT_EQ(reports.fOtherDialogs, 0) << "no splash after the failure";
}

TEST_F(ProgramStartTest, SigtermSavesAsClosingTheWindowDoes)
{
    RvProgramStart start;
    start.fInstanceName = fName;
    start.fSplashMs = 0;
    start.fParameters = {holeFile("Hole 3")};
    bool closed = false;
    start.fOnMainWindow = [&](Tfrm_Main &aWindow) {
        // Waits for the command-line project to open before changing the projects folder, so the
        // change is made on a loaded model.
        ASSERT_TRUE(vRunEventsUntil([&] { return aWindow.Model().ProjectContainer().Project() != nullptr; }));
        aWindow.Model().Settings().setProjectsFolder(fDir.File(QStringLiteral("After SIGTERM/")));
        ::raise(SIGTERM);
        closed = vRunEventsUntil([&] { return !aWindow.isVisible(); });
    };

    EXPECT_EQ(vRunProgram(start), 0);

    EXPECT_TRUE(closed);
    // The folder set in memory just before SIGTERM is on disk, so the signal saved as closing the
    // window does.
    EXPECT_EQ(projectsFolderOnDisk(), fDir.File(QStringLiteral("After SIGTERM/")));
    struct sigaction now = {};
    ::sigaction(SIGTERM, nullptr, &now);
    // After the run SIGTERM's handler is back to SIG_DFL.
    EXPECT_EQ(now.sa_handler, SIG_DFL) << "the program's handler is taken down with the run";
}

namespace {

// A copy of the program started, as from a shell, under a limit on the size of files: the signal
// that the system sends a write past the limit is at its default, which ends the process. With the
// project aArgs[1] open, the limit becomes aArgs[2] bytes, and the copy backs the project up into
// aArgs[3] and saves it as aArgs[4], reporting how each ended.
const ChildRole kStartUnderAFileSizeLimit("start-under-a-file-size-limit", [](const QStringList &aArgs) {
    // SIGXFSZ at its default ends the process on a write past the limit, as it would when started
    // from a shell.
    std::signal(SIGXFSZ, SIG_DFL);
    ScopedScriptedUi ui;
    RvProgramStart start;
    start.fInstanceName = aArgs.value(0);
    start.fParameters = {aArgs.value(1)};
    start.fSplashMs = 0;
    start.fOnMainWindow = [&](Tfrm_Main &aWindow) {
        // Without an open project no command is run, and the parent gets fewer reports than it
        // waits for.
        if (!vRunEventsUntil([&] { return aWindow.Model().ProjectContainer().Project() != nullptr; }))
            return;
        TvKRProject &project = *aWindow.Model().ProjectContainer().Project();
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        // rlim_cur is kept as it was, so the guard below can restore it once both commands have
        // run.
        const rlim_t unlimited = limit.rlim_cur;
        // aArgs[2] becomes the soft limit in bytes, 8192 in the test below.
        limit.rlim_cur = aArgs.value(2).toULongLong();
        setrlimit(RLIMIT_FSIZE, &limit);
        const auto lift = qScopeGuard([&] {
            limit.rlim_cur = unlimited;
            setrlimit(RLIMIT_FSIZE, &limit);
        });
        // Backup runs before Save As; each reports "written" or the message of the EvException it
        // threw.
        const std::pair<QString, std::function<void()>> commands[] = {
            {QStringLiteral("Backup"), [&] { project.BackupToFile(aArgs.value(3), true); }},
            {QStringLiteral("Save As"), [&] { project.SaveAs(aArgs.value(4)); }},
        };
        for (const auto &[name, run] : commands) {
            try {
                run();
                vChildReport(name + QStringLiteral(": written"));
            } catch (const EvException &e) {
                vChildReport(name + QStringLiteral(": ") + e.Message());
            }
        }
    };
    vRunProgram(start);
    FinalizeRunningInstanceCheck();
    return 0;
});

} // namespace

// Under a limit on the size of files (ulimit -f) a write past it is refused with "File too large",
// told as a file system's own limit is, not the end of the program; nothing the command began is
// left behind.
TEST_F(ProgramStartTest, AFileSizeLimitFailsTheWriteInsteadOfEndingTheProgram)
{
    const QString backup = fDir.File(QStringLiteral("Backups/Hole 3.zip"));
    QDir().mkpath(QFileInfo(backup).path());
    const QString copy = fDir.File(QStringLiteral("Copy/Hole 3 copy.Quenhollow"));
    // The project file is over 8192 bytes, so both the backup and the copy must pass the limit.
    ASSERT_GT(QFileInfo(holeFile("Hole 3")).size(), 8192);
    ChildProcess run(QStringLiteral("start-under-a-file-size-limit"),
                     {fName, holeFile("Hole 3"), QStringLiteral("8192"), backup, copy});
    // The expected report is the system's text for EFBIG followed by the program's own
    // explanation.
    const QString tooLarge = QString::fromLocal8Bit(std::strerror(EFBIG))
                           + QStringLiteral(". The file is too large for this disk or for the limit this program runs under.");
    for (const char *command : {"Backup", "Save As"}) {
        SCOPED_TRACE(command);
        const QString report = run.NextReport();
        EXPECT_TRUE(report.startsWith(QLatin1String(command) + QStringLiteral(": "))) << report.toStdString();
        EXPECT_TRUE(report.contains(tooLarge)) << report.toStdString();
    }
    // Exit code 0 means SIGXFSZ did not end the child.
    EXPECT_EQ(run.WaitForExit(), 0) << "the program was ended";
    // Neither command may leave a temporary file, the backup or the copy's folder behind.
    EXPECT_EQ(filesBelow(fDir.Path()).filter(QRegularExpression(QStringLiteral("\\.tmp"))), QStringList());
    EXPECT_FALSE(QFileInfo::exists(backup));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(copy).path()));
}

TEST(EventGuard, AnExceptionFromAnyEventHandlerReachesTheCrashReport)
{
    QProcess probe;
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The probe's path comes from the KESTRANE_EVENT_GUARD_PROBE build definition; its errors go
    // straight to this test's error stream.
    probe.start(QStringLiteral(KESTRANE_EVENT_GUARD_PROBE), {});
    ASSERT_TRUE(probe.waitForFinished(60000));
    const QString output = QString::fromUtf8(probe.readAllStandardOutput());
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe.exitCode(), 0) << output.toStdString();
    // Three exceptions are expected in the output: an EvException with a detail line, a
    // std::runtime_error from a timer handler and a thrown int, plus the program version and
    // "still running", showing the probe went on after them.
    for (const char *expected : {"Message: The tray could not be read.\nException class: EvException\nDetail: row 7 of 12",
                                 "Message: timer handler failed\nException class: std::runtime_error",
                                 "Exception class: int", "Program version: 4.8.0", "still running"})
        EXPECT_TRUE(output.contains(QString::fromLatin1(expected))) << expected << "\nin:\n" << output.toStdString();
    // One "dialog:" header per exception, three in all.
    EXPECT_EQ(output.count(QStringLiteral("dialog:\n")), 3);
    EXPECT_TRUE(output.contains(QStringLiteral("Qt version: ") + QString::fromLatin1(qVersion())));
    // The stack trace in the report must name frames, TvApplication::notify among them.
    EXPECT_TRUE(output.contains(QStringLiteral("TvApplication::notify"))) << "the stack trace names the frames";
}
