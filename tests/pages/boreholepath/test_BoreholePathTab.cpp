#include "AppFixture.h"
#include "frmTabBoreholePath.h"
#include "logformats/vekPathSurveys.h"

#include <QTableWidget>

using BoreholePathTab = AppTest;

// The page sits in the fifth tab under its caption, the tab controller knows its sheet, and it
// follows the projects the window's model opens and closes.
TEST_F(BoreholePathTab, theFifthTabShowsTheOpenProjectsSurveys)
{
    QTabWidget &tabs = *fWindow.PageControl();
    ASSERT_NE(fWindow.BoreholePathPage(), nullptr);
    EXPECT_EQ(tabs.tabText(4), QStringLiteral("Borehole Path"));
    EXPECT_TRUE(tabs.widget(4)->isAncestorOf(fWindow.BoreholePathPage()));
    EXPECT_EQ(fModel.TabController().fBoreholePathTab, tabs.widget(4));

    project().PathSurveyContainer().MakeNewPathSurvey(QStringLiteral("Deep"), -60, 45);
    showWindow(4);
    QTableWidget &list = *fWindow.BoreholePathPage()->ListView;
    ASSERT_EQ(list.rowCount(), 1);
    EXPECT_EQ(list.item(0, 0)->text(), QStringLiteral("Deep"));

    fModel.ProjectContainer().CloseProject();
    EXPECT_EQ(list.rowCount(), 0);
}
