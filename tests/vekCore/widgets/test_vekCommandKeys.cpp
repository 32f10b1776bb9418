#include "widgets/vekCommandKeys.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QSignalSpy>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QToolBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// A cell editor that takes no key of its own before the window's shortcuts (a list of codes): only
// the command bar's rule keeps Delete from the page's command while it is open.
class TvListDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget *createEditor(QWidget *aParent, const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        auto *list = new QComboBox(aParent);
        list->addItems({QStringLiteral("VN"), QStringLiteral("FR")});
        return list;
    }
};

// Two pages, each with a bar whose Delete command has the Delete key and a grid whose cells open
// a list: the same key on both pages, as Summary and Logs have it.
struct Page
{
    QWidget *fWidget = nullptr;
    QToolBar *fBar = nullptr;
    QAction *fDelete = nullptr;
    QAction *fOther = nullptr;
    QTableWidget *fGrid = nullptr;
};

class CommandKeysTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (Page &page : fPages) {
            page.fWidget = new QWidget;
            auto *layout = new QVBoxLayout(page.fWidget);
            page.fBar = new QToolBar(page.fWidget);
            page.fDelete = page.fBar->addAction(QStringLiteral("Delete"));
            page.fOther = page.fBar->addAction(QStringLiteral("Move Up"));
            page.fOther->setToolTip(QStringLiteral("Move the chosen survey up."));
            page.fGrid = new QTableWidget(3, 2, page.fWidget);
            page.fGrid->setItemDelegate(new TvListDelegate(page.fGrid));
            for (int row = 0; row < 3; ++row)
                for (int column = 0; column < 2; ++column)
                    page.fGrid->setItem(row, column, new QTableWidgetItem(QStringLiteral("VN")));
            layout->addWidget(page.fBar);
            layout->addWidget(page.fGrid);
            vMakeCommandBar(page.fBar, {{page.fDelete, QKeySequence::Delete},
                                        {page.fOther, QKeySequence(Qt::CTRL | Qt::Key_Up)}});
            fTabs.addTab(page.fWidget, QStringLiteral("Page"));
        }
        fTabs.resize(500, 400);
        fTabs.show();
        fTabs.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&fTabs));
    }

    QTabWidget fTabs;
    Page fPages[2];
};

// The key runs the command of the page in front only, from its grid, but not while one of the
// grid's cells is open: there the key is the editor's. A key with Ctrl runs its command from an
// open cell too. The buttons are reached by Tab, take no focus from a click, and show their keys.
TEST_F(CommandKeysTest, aKeyRunsTheCommandOfThePageInFrontButLeavesAnOpenCellItsPlainKeys)
{
    Page &front = fPages[1];
    Page &back = fPages[0];
    fTabs.setCurrentIndex(1);
    QSignalSpy frontRuns(front.fDelete, &QAction::triggered);
    QSignalSpy backRuns(back.fDelete, &QAction::triggered);
    QSignalSpy moves(front.fOther, &QAction::triggered);

    front.fGrid->setFocus();
    front.fGrid->setCurrentCell(1, 1);
    QTest::keyClick(front.fGrid, Qt::Key_Delete);
    EXPECT_EQ(frontRuns.count(), 1) << "the page in front runs its command";
    EXPECT_EQ(backRuns.count(), 0) << "the page in the back takes no key";

    front.fGrid->editItem(front.fGrid->item(1, 1));
    QWidget *editor = QApplication::focusWidget();
    ASSERT_TRUE(qobject_cast<QComboBox *>(editor)) << "the cell's list is open";
    QTest::keyClick(editor, Qt::Key_Delete);
    EXPECT_EQ(frontRuns.count(), 1) << "Delete in an open cell is the cell's";
    QTest::keyClick(editor, Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(moves.count(), 1) << "a key with Ctrl is no editor's";
    QTest::keyClick(editor, Qt::Key_Escape);
    ASSERT_EQ(QApplication::focusWidget(), front.fGrid) << "the cell is closed";
    QTest::keyClick(front.fGrid, Qt::Key_Delete);
    EXPECT_EQ(frontRuns.count(), 2) << "with the cell closed the key runs the command again";
    EXPECT_EQ(backRuns.count(), 0);

    fTabs.setCurrentIndex(0);
    back.fGrid->setFocus();
    QTest::keyClick(back.fGrid, Qt::Key_Delete);
    EXPECT_EQ(backRuns.count(), 1) << "the other page's command, once it is in front";
    EXPECT_EQ(frontRuns.count(), 2);

    // Tab from the page tabs goes through the bar's buttons to the grid; a click leaves the focus.
    QWidget *tabs = fTabs.findChild<QTabBar *>();
    tabs->setFocus();
    QWidget *deleteButton = back.fBar->widgetForAction(back.fDelete);
    QWidget *upButton = back.fBar->widgetForAction(back.fOther);
    for (QWidget *next : {deleteButton, upButton, static_cast<QWidget *>(back.fGrid)}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next);
    }
    QTest::mouseClick(upButton, Qt::LeftButton);
    EXPECT_EQ(QApplication::focusWidget(), back.fGrid);
    EXPECT_EQ(back.fDelete->toolTip(), QStringLiteral("Delete (Del)"));
    EXPECT_EQ(back.fOther->toolTip(), QStringLiteral("Move the chosen survey up (Ctrl+Up)"));
}

} // namespace
