#include "AppFixture.h"
#include "frmTabLogs.h"
#include "logformats/vekTemplates.h"

using LogsTab = AppTest;

// The page sits in the last tab under its caption, the tab controller knows its sheet, and its
// template tabs follow the projects the window's model opens and closes.
TEST_F(LogsTab, theLastTabShowsTheOpenProjectsTemplates)
{
    QTabWidget &tabs = *fWindow.PageControl();
    ASSERT_NE(fWindow.LogsPage(), nullptr);
    ASSERT_EQ(tabs.count(), 6);
    EXPECT_EQ(tabs.tabText(5), QStringLiteral("Logs"));
    EXPECT_TRUE(tabs.widget(5)->isAncestorOf(fWindow.LogsPage()));
    EXPECT_EQ(fModel.TabController().fLogTab, tabs.widget(5));

    TvDataMarker *joints =
        project().LogFormat().DataMarkerContainer().AddDataMarker(QStringLiteral("Joints"), TvDataMarker::dmStructure);
    project().LogFormat().TemplateContainer().AddTemplate(QStringLiteral("Joint log"), joints);
    showWindow(5);
    QTabWidget &pages = *fWindow.LogsPage()->PageControl1;
    ASSERT_EQ(pages.count(), 1);
    EXPECT_EQ(pages.tabText(0), QStringLiteral("Joint log"));

    fModel.ProjectContainer().CloseProject();
    EXPECT_EQ(pages.count(), 0);
}
