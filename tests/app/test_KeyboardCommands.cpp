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
