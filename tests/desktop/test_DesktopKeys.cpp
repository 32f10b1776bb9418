#include "AppFixture.h"
#include "XInput.h"

#include "widgets/frmInputQuery.h"
#include "widgets/vekTKEdit.h"

#include <QMenu>
#include <QTabBar>
#include <QToolBar>

namespace {

// The main window on the desktop, worked with keys typed through the X server only: its tool bars,
// their keys and the Summary list's menu.
class DesktopKeys : public AppTest
{
protected:
    DesktopKeys()
    {
        add(QStringLiteral("A.jpg"));
        add(QStringLiteral("B.jpg"));
        add(QStringLiteral("C.jpg"));
        images().GoToImage(images().Images()[0]);
        fWindow.resize(1000, 700);
        fWindow.PageControl()->setCurrentIndex(0);
        xShowAndActivate(&fWindow);
    }

    QWidget *button(QAction *aAction) const { return summary().ToolBar->widgetForAction(aAction); }
    static bool focusOn(const QWidget *aWidget)
    {
        return xWaitFor([&] { return QApplication::focusWidget() == aWidget; });
    }
};

} // namespace

// From the page tabs Tab goes through Summary's tool bar to the list; Space on a button runs it.
TEST_F(DesktopKeys, tabGoesThroughSummarysToolBarAndSpaceRunsTheButton)
{
    fWindow.PageControl()->findChild<QTabBar *>()->setFocus();
    Tfrm_TabSummary &page = summary();
    page.ListView1->selectRow(1);
    page.UpdateActions();
    for (QAction *action : {page.actnImagesAdd, page.actnImagesSelectAll, page.actnImagesEditParameters,
                            page.actnImagesDuplicate}) {
        xKeys({QStringLiteral("Tab")});
        EXPECT_TRUE(focusOn(button(action))) << action->text().toStdString();
    }
    int asked = 0;
    fUi->fOnExecDialog = [&](QDialog &) {
        ++asked;
        return int(QDialog::Rejected);
    };
    xKeys({QStringLiteral("space")});
    EXPECT_TRUE(xWaitFor([&] { return asked == 1; })) << "Duplicate asks how many";
    for (QAction *action : {page.actnImagesReorder, page.actnImagesDelete, page.actnImagesUndistort}) {
        xKeys({QStringLiteral("Tab")});
        EXPECT_TRUE(focusOn(button(action))) << action->text().toStdString();
    }
    xKeys({QStringLiteral("Tab")});
    EXPECT_TRUE(focusOn(page.ListView1));
}

// Alt+Right and Alt+Left go through the photographs from the list; Ctrl+D duplicates the chosen one.
TEST_F(DesktopKeys, theToolBarsKeysRunTheirCommands)
{
    Tfrm_TabSummary &page = summary();
    page.ListView1->setFocus();
    ASSERT_TRUE(focusOn(page.ListView1));
    xKeys({QStringLiteral("alt+Right")});
    EXPECT_TRUE(xWaitFor([&] { return images().getActiveImageIdx() == 1; }));
    xKeys({QStringLiteral("alt+End")});
    EXPECT_TRUE(xWaitFor([&] { return images().getActiveImageIdx() == 2; }));
    xKeys({QStringLiteral("alt+Left")});
    EXPECT_TRUE(xWaitFor([&] { return images().getActiveImageIdx() == 1; }));
    page.ListView1->selectRow(0);
    fUi->fOnExecDialog = [](QDialog &aDialog) {
        auto &query = dynamic_cast<Tfrm_InputQuery &>(aDialog);
        query.edtValue->setText(QStringLiteral("2"));
        query.btnOK->click();
        return int(QDialog::Accepted);
    };
    xKeys({QStringLiteral("ctrl+d")});
    EXPECT_TRUE(xWaitFor([&] { return images().Count() == 5; })) << "two duplicates of the first photograph";
}

// Shift+F10 and the Menu key open the list's menu on the current row with Rename highlighted:
// Return renames that row's photograph.
TEST_F(DesktopKeys, shiftF10AndTheMenuKeyOpenTheRowMenuReadyForReturn)
{
    Tfrm_TabSummary &page = summary();
    QMenu &menu = *page.PopupMenu;
    int n = 0;
    for (const char *key : {"shift+F10", "Menu"}) {
        SCOPED_TRACE(key);
        page.ListView1->setFocus();
        page.ListView1->setCurrentIndex(page.ListView1->model()->index(2, 1));
        ASSERT_TRUE(focusOn(page.ListView1));
        xKeys({QString::fromLatin1(key)});
        ASSERT_TRUE(xWaitFor([&] { return menu.isVisible(); })) << "the row's menu opens";
        EXPECT_EQ(menu.activeAction(), page.actnRename);
        const QString name = QStringLiteral("Renamed %1.jpg").arg(++n);
        fUi->fOnExecDialog = [&](QDialog &aDialog) {
            auto &query = dynamic_cast<Tfrm_InputQuery &>(aDialog);
            query.edtValue->setText(name);
            query.btnOK->click();
            return int(QDialog::Accepted);
        };
        xKeys({QStringLiteral("Return")});
        EXPECT_TRUE(xWaitFor([&] { return images().Images()[2]->Name() == name; })) << "the current row renamed";
        EXPECT_FALSE(menu.isVisible());
    }
}
