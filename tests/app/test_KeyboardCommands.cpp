// The main window and its pages as a user who works from the keyboard meets them: Tab reaches every
// tool bar button where the bar stands, the commands with a key run by it on their own page only,
// the tooltips name the keys, context menus open from the keyboard, and every menu entry has a
// letter of its own.

#include "AppFixture.h"
#include "TestSupport.h"

#include "frmTabBoreholePath.h"
#include "frmTabDepthLog.h"
#include "frmTabLogs.h"
#include "widgets/frmInputQuery.h"
#include "widgets/vekTKEdit.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTabBar>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include <functional>
#include <vector>

namespace {

enum Tab { Summary = 0, RawImage = 1, DataInput = 2, DepthLog = 3, BoreholePath = 4, Logs = 5 };

class KeyboardCommands : public AppTest
{
protected:
    // The window shown on aTab and active, as the user's window is: keys go to it.
    void showActive(int aTab)
    {
        showWindow(aTab);
        QApplication::setActiveWindow(&fWindow);
        ASSERT_TRUE(vRunEventsUntil([&] { return QApplication::activeWindow() == &fWindow; }));
    }

    // The button of aAction on whichever tool bar of the window holds it.
    QWidget *button(QAction *aAction) const
    {
        for (QToolBar *bar : fWindow.findChildren<QToolBar *>())
            if (QWidget *found = bar->widgetForAction(aAction))
                return found;
        return nullptr;
    }

    // Every command of the tool bars of aPage enabled, as a project in a fitting state has them: a
    // greyed button is rightly passed by Tab.
    static void enableCommands(QWidget *aPage)
    {
        QList<QToolBar *> bars = aPage->findChildren<QToolBar *>();
        if (auto *bar = qobject_cast<QToolBar *>(aPage))
            bars << bar;
        for (QToolBar *bar : bars)
            for (QAction *action : bar->actions())
                action->setEnabled(true);
    }

    QTabBar *pageTabs() const { return fWindow.PageControl()->findChild<QTabBar *>(QString(), Qt::FindDirectChildrenOnly); }

    // The controls that have the focus after each of aCount presses of Tab from aStart.
    static std::vector<QWidget *> tabbedFrom(QWidget *aStart, size_t aCount)
    {
        aStart->setFocus(Qt::OtherFocusReason);
        EXPECT_EQ(QApplication::focusWidget(), aStart) << "the walk starts where it should ";
        std::vector<QWidget *> reached;
        while (reached.size() < aCount) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            reached.push_back(QApplication::focusWidget());
        }
        return reached;
    }

    static QString nameOf(const QWidget *aWidget)
    {
        if (!aWidget)
            return QStringLiteral("(nothing)");
        if (const auto *tool = qobject_cast<const QToolButton *>(aWidget); tool && tool->defaultAction())
            return tool->defaultAction()->text();
        return QString::fromLatin1(aWidget->metaObject()->className()) + QLatin1Char(' ') + aWidget->objectName();
    }
    static QStringList namesOf(const std::vector<QWidget *> &aWidgets)
    {
        QStringList names;
        for (const QWidget *widget : aWidgets)
            names << nameOf(widget);
        return names;
    }
};

// From the control before each bar, Tab goes through the bar's buttons in their order and on to
// the control after it: the navigation bar between the image lists and the page tabs, a page's bar
// between the page tabs and its list, the Data Input's bars beside what they act on.
TEST_F(KeyboardCommands, tabReachesEveryToolBarButtonInItsPlace)
{
    struct Case
    {
        const char *fWhere;
        int fTab;
        std::function<QWidget *()> fStart;
        std::function<std::vector<QWidget *>()> fThen;
    };
    Tfrm_TabSummary &sum = summary();
    Tfrm_TabDataInput &input = *fWindow.DataInputPage();
    Tfrm_TabDepthLog &depth = *fWindow.DepthLogPage();
    Tfrm_TabBoreholePath &path = *fWindow.BoreholePathPage();
    Tfrm_TabLogs &logs = *fWindow.LogsPage();
    const auto main = [this](const char *aName) { return button(fWindow.Action(QString::fromLatin1(aName))); };
    const Case cases[] = {
        {"the navigation bar", Summary, [&] { return static_cast<QWidget *>(&fWindow.ImageNumberList()); },
         [&] {
             return std::vector<QWidget *>{main("actnNavFirst"), main("actnNavPrev"), main("actnNavNext"),
                                           main("actnNavLast"), main("actnNavCalculate"), main("actnFileSave"),
                                           pageTabs()};
         }},
        {"Summary", Summary, [&] { return static_cast<QWidget *>(pageTabs()); },
         [&] {
             return std::vector<QWidget *>{button(sum.actnImagesAdd), button(sum.actnImagesSelectAll),
                                           button(sum.actnImagesEditParameters), button(sum.actnImagesDuplicate),
                                           button(sum.actnImagesReorder), button(sum.actnImagesDelete),
                                           button(sum.actnImagesUndistort), sum.ListView1};
         }},
        {"Data Input's visibility list", DataInput, [&] { return static_cast<QWidget *>(input.cbxDataMarkerSelect); },
         [&] {
             return std::vector<QWidget *>{button(input.actnVizSelectAll), button(input.actnVizSelectNone),
                                           input.lvDataMarkerVisibility};
         }},
        {"Data Input's picture", DataInput,
         [&] {
             // A picture shown: the control takes the keyboard only then.
             QImage picture(64, 48, QImage::Format_RGB32);
             picture.fill(Qt::gray);
             input.vaGraphicsArea1->AssignPicture(picture);
             return static_cast<QWidget *>(input.vaGraphicsArea1);
         },
         [&] { return std::vector<QWidget *>{button(input.actnDeleteSelected), button(input.actnTakeScreenshot)}; }},
        {"Depth Log", DepthLog, [&] { return static_cast<QWidget *>(pageTabs()); },
         [&] {
             return std::vector<QWidget *>{button(depth.actnImportLog), button(depth.actnClearLog),
                                           button(depth.actnRemoveCoreBlock), depth.VST};
         }},
        {"Borehole Path", BoreholePath, [&] { return static_cast<QWidget *>(pageTabs()); },
         [&] {
             return std::vector<QWidget *>{button(path.actnCollarCoords),   button(path.actnImportSurvey),
                                           button(path.actnCreateSurvey),   button(path.actnViewValues),
                                           button(path.actnDelete),         button(path.actnEditProperties),
                                           button(path.actnMoveUp),         button(path.actnMoveDown),
                                           path.ListView};
         }},
        {"Logs", Logs, [&] { return static_cast<QWidget *>(pageTabs()); },
         [&] {
             return std::vector<QWidget *>{button(logs.actnImportLog), button(logs.actnSelectAll),
                                           button(logs.actnSelectNone), button(logs.actnDelete),
                                           logs.PageControl1->findChild<QTabBar *>()};
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fWhere);
        showActive(c.fTab);
        enableCommands(fWindow.PageControl()->currentWidget());
        enableCommands(&fWindow.NavigationToolBar());
        const std::vector<QWidget *> expected = c.fThen();
        for (QWidget *control : expected)
            ASSERT_NE(control, nullptr);
        EXPECT_EQ(namesOf(tabbedFrom(c.fStart(), expected.size())), namesOf(expected));
    }
}

// Each command with a key runs by it wherever the focus is while its page is in front (the
// navigation bar's on every page), and never from another page, where the same key may be another page's command; its
// tooltip names the key.
TEST_F(KeyboardCommands, eachCommandsKeyRunsItOnItsPageOnlyAndItsTooltipNamesIt)
{
    add(QStringLiteral("a.jpg"));
    add(QStringLiteral("b.jpg"));
    add(QStringLiteral("c.jpg"));
    images().GoToImage(images().Images()[1]);
    struct Case
    {
        int fTab; // -1: the window's own, on every page
        std::function<QAction *()> fAction;
        QKeySequence fKey;
        const char *fTooltip;
    };
    Tfrm_TabSummary &sum = summary();
    Tfrm_TabDataInput &input = *fWindow.DataInputPage();
    Tfrm_TabDepthLog &depth = *fWindow.DepthLogPage();
    Tfrm_TabBoreholePath &path = *fWindow.BoreholePathPage();
    Tfrm_TabLogs &logs = *fWindow.LogsPage();
    const auto main = [this](const char *aName) {
        return [this, aName] { return fWindow.Action(QString::fromLatin1(aName)); };
    };
    const auto of = [](QAction *aAction) { return [aAction] { return aAction; }; };
    const Case cases[] = {
        {-1, main("actnNavFirst"), QKeySequence(Qt::ALT | Qt::Key_Home), "First (Alt+Home)"},
        {-1, main("actnNavPrev"), QKeySequence(Qt::ALT | Qt::Key_Left), "Previous (Alt+Left)"},
        {-1, main("actnNavNext"), QKeySequence(Qt::ALT | Qt::Key_Right), "Next (Alt+Right)"},
        {-1, main("actnNavLast"), QKeySequence(Qt::ALT | Qt::Key_End), "Last (Alt+End)"},
        {-1, main("actnNavCalculate"), QKeySequence(Qt::Key_F9), "Calc Stats (F9)"},
        {-1, main("actnFileSave"), QKeySequence(Qt::CTRL | Qt::Key_S), "Save (Ctrl+S)"},
        {Summary, of(sum.actnImagesAdd), QKeySequence(Qt::Key_Insert), "Add (Ins)"},
        {Summary, of(sum.actnImagesSelectAll), QKeySequence(Qt::CTRL | Qt::Key_A), "Select All (Ctrl+A)"},
        {Summary, of(sum.actnImagesEditParameters), QKeySequence(Qt::ALT | Qt::Key_Return), "Parameters (Alt+Return)"},
        {Summary, of(sum.actnImagesDuplicate), QKeySequence(Qt::CTRL | Qt::Key_D), "Duplicate (Ctrl+D)"},
        {Summary, of(sum.actnImagesDelete), QKeySequence(Qt::Key_Delete), "Delete (Del)"},
        {DataInput, of(input.actnDeleteSelected), QKeySequence(Qt::SHIFT | Qt::Key_Delete),
         "Delete selected items (Shift+Del)"},
        {DepthLog, of(depth.actnRemoveCoreBlock), QKeySequence(Qt::Key_Delete), "Delete (Del)"},
        {BoreholePath, of(path.actnDelete), QKeySequence(Qt::Key_Delete), "Delete (Del)"},
        {BoreholePath, of(path.actnEditProperties), QKeySequence(Qt::ALT | Qt::Key_Return),
         "Edit survey properties (Alt+Return)"},
        {BoreholePath, of(path.actnMoveUp), QKeySequence(Qt::CTRL | Qt::Key_Up), "Move Up (Ctrl+Up)"},
        {BoreholePath, of(path.actnMoveDown), QKeySequence(Qt::CTRL | Qt::Key_Down), "Move Down (Ctrl+Down)"},
        {Logs, of(logs.actnDelete), QKeySequence(Qt::Key_Delete), "Delete (Del)"},
    };
    QWidget *elsewhere = rawPage().vaGraphicsArea1;
    for (const Case &c : cases) {
        QAction *action = c.fAction();
        SCOPED_TRACE(c.fTooltip);
        EXPECT_EQ(action->toolTip(), QString::fromLatin1(c.fTooltip));
        const QKeyCombination key = c.fKey[0];
        const auto press = [&](int aTab, QWidget *aFocus) {
            showActive(aTab);
            aFocus->setFocus(Qt::OtherFocusReason);
            // Enabled just before the key, as the page's own state would have it.
            action->setEnabled(true);
            QSignalSpy runs(action, &QAction::triggered);
            QTest::keyClick(QApplication::focusWidget(), key.key(), key.keyboardModifiers());
            QApplication::processEvents();
            return runs.count();
        };
        const int home = c.fTab < 0 ? Summary : c.fTab;
        EXPECT_EQ(press(home, pageTabs()), 1) << "the key runs the command of the page in front";
        EXPECT_EQ(press(RawImage, elsewhere), c.fTab < 0 ? 1 : 0)
            << (c.fTab < 0 ? "the window's keys work on every page" : "another page takes no key of this one");
    }
}

// Shift+F10 and the Menu key open the Summary list's menu for the current row, beside that row,
// with its first entry highlighted, so that Enter runs it on that row; a right click opens it for
// the row clicked, nothing highlighted.
TEST_F(KeyboardCommands, summarysRowMenuOpensFromTheKeyboardOnTheCurrentRowWithItsEntryHighlighted)
{
    add(QStringLiteral("A.jpg"));
    add(QStringLiteral("B.jpg"));
    add(QStringLiteral("C.jpg"));
    showActive(Summary);
    QTableView &view = *summary().ListView1;
    QMenu &menu = *summary().PopupMenu;
    const auto menuKey = [&] {
        // What the platform sends for the Menu key: a keyboard's context-menu event on the focus
        // widget, pointing at its input position.
        const QPoint pos = view.inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
        QContextMenuEvent event(QContextMenuEvent::Keyboard, pos, view.mapToGlobal(pos));
        QApplication::sendEvent(&view, &event);
    };
    struct Case
    {
        const char *fName;
        std::function<void()> fOpen;
    };
    const Case cases[] = {
        {"Shift+F10", [&] { QTest::keyClick(&view, Qt::Key_F10, Qt::ShiftModifier); }},
        {"the Menu key", menuKey},
    };
    int renamed = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fName);
        const int row = 2 - renamed;
        view.setFocus();
        view.setCurrentIndex(view.model()->index(row, 1));
        c.fOpen();
        ASSERT_TRUE(menu.isVisible()) << "the row's menu opens";
        EXPECT_EQ(menu.activeAction(), summary().actnRename) << "its first entry is highlighted";
        const QRect rowRect(view.viewport()->mapToGlobal(view.visualRect(view.model()->index(row, 1)).topLeft()),
                            view.visualRect(view.model()->index(row, 1)).size());
        EXPECT_TRUE(rowRect.contains(menu.geometry().topLeft())) << "the menu opens at the row";
        const QString name = images().Images()[row]->Name();
        fUi->fOnExecDialog = [&](QDialog &aDialog) {
            auto &query = dynamic_cast<Tfrm_InputQuery &>(aDialog);
            EXPECT_EQ(query.edtValue->text(), name) << "the current row is renamed";
            query.edtValue->setText(QStringLiteral("Renamed %1.jpg").arg(++renamed));
            query.btnOK->click();
            return 1;
        };
        QTest::keyClick(&menu, Qt::Key_Return);
        QApplication::processEvents();
        EXPECT_FALSE(menu.isVisible());
        EXPECT_EQ(images().Images()[row]->Name(), QStringLiteral("Renamed %1.jpg").arg(renamed));
    }
    EXPECT_EQ(renamed, 2);

    // A right click opens the clicked row's menu, nothing highlighted under the pointer.
    const QPoint onRow = view.visualRect(view.model()->index(0, 1)).center();
    QContextMenuEvent click(QContextMenuEvent::Mouse, onRow, view.viewport()->mapToGlobal(onRow));
    QApplication::sendEvent(view.viewport(), &click);
    ASSERT_TRUE(menu.isVisible());
    EXPECT_EQ(menu.activeAction(), nullptr);
    menu.hide();
}

// Every entry of every menu has a letter to choose it by (Alt+letter on the bar, the letter in the
// open menu), none shared within its menu; the menus' titles too.
TEST_F(KeyboardCommands, everyMenuEntryHasALetterOfItsOwn)
{
    const auto letterOf = [](const QString &aText) { return QKeySequence::mnemonic(aText); };
    QList<QKeySequence> titles;
    for (QAction *title : fWindow.menuBar()->actions()) {
        SCOPED_TRACE(title->text().toStdString());
        const QKeySequence letter = letterOf(title->text());
        EXPECT_FALSE(letter.isEmpty()) << "the menu's title has a letter";
        EXPECT_FALSE(titles.contains(letter)) << "and no other title has it";
        titles << letter;
        QList<QKeySequence> letters;
        for (QAction *entry : title->menu()->actions()) {
            if (entry->isSeparator())
                continue;
            const QKeySequence entryLetter = letterOf(entry->text());
            EXPECT_FALSE(entryLetter.isEmpty()) << entry->text().toStdString() << " has no letter";
            EXPECT_FALSE(!entryLetter.isEmpty() && letters.contains(entryLetter))
                << entry->text().toStdString() << " shares its letter";
            letters << entryLetter;
        }
    }
}

} // namespace
