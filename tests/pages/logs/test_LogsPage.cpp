/*
 * Drives the Logs page on the fixture's open project, with two templates registered, two
 * structures placed on the fixture's image and a tab widget wired into the model's tab controller.
 * The three tests check the page's Select All, Select None and Delete actions, what the page does
 * once the project closes, and a double click on a grid row, all against the model's own state.
 * The constructor hands the controller the tab widget and both sheets before it calls setModel.
 * The destructor detaches the model and resets the controller, so no pointer to the pages outlives
 * the tab widget that owns them. logsTab and enabled both call UpdateActions before the action
 * states are read.
 */
#include "DataInputFixture.h"
#include "frmTabLogs.h"
#include "vekTemplateGrids.h"

#include "items/vekItemLogs.h"
#include "widgets/vekGridKit.h"
#include "TestSupport.h"

#include <QAction>
#include <QTabWidget>
#include <QTableView>

namespace {

// The Data Input page of the fixture and a Logs page, both on the model of the open project "Hole 5",
// with a stand-in main window: a page control whose sheets the tab controller knows, the Logs page
// in front. Templates "Samples" (points) and "Joints" (structures), each with a column "Note"; two
// unselected joints on the image.
class LogsPage : public DataInputTest
{
protected:
    LogsPage()
    {
        TvTemplateContainer &templates = project().LogFormat().TemplateContainer();
        // Each template gets one manual column "Note". The pairs in the braced list are unpacked
        // by a structured binding, so both kinds share one loop.
        for (auto [name, kind] : {std::pair{"Samples", TvDataMarker::dmPoint}, {"Joints", TvDataMarker::dmStructure}})
            templates.AddTemplate(QString::fromLatin1(name), marker(kind))
                ->AddColumn(TvTemplateColumn::atManual, QStringLiteral("Note"), nullptr);
        for (double x : {100.0, 250.0}) {
            // Both joints share y = 100 and differ only in x. The structure log therefore holds
            // them in the order 100 then 250, and fJoints mirrors that order.
            fJoints.push_back(items().StructureLog().PlaceStructure(marker(TvDataMarker::dmStructure), fImage, {x, 100}));
            // Each joint is deselected as soon as it is placed, so every test starts with nothing
            // selected; the first Joints check expects Select None to be off.
            fJoints.back()->setSelected(false);
        }

        fMainPages.addTab(fDataInputSheet, QStringLiteral("Data Input"));
        fMainPages.addTab(fLogs, QStringLiteral("Logs"));
        TvTabController &tabs = fModel.TabController();
        // With the page control and both sheets known, a double click on a Logs grid can switch
        // the main pages to the Data Input sheet.
        tabs.fPageControl = &fMainPages;
        tabs.fDatainputTab = fDataInputSheet;
        tabs.fLogTab = fLogs;
        fLogs->setModel(&fModel);
        fMainPages.setCurrentWidget(fLogs);
        fMainPages.resize(800, 400);
        fMainPages.show();
        // Lets the tab widget show and lay out before any test asks a grid for visual rectangles.
        QApplication::processEvents();
    }
    ~LogsPage() override
    {
        fLogs->setModel(nullptr);
        fModel.TabController() = TvTabController();
    }

    // Brings the tab of the template named to the front of the Logs page.
    TvTemplateTabView &logsTab(const QString &aTemplate)
    {
        // Finds the view by template name. When no view matches, it records a gtest failure and
        // then throws, since it has no reference to return.
        for (TvTemplateTabView *view : fLogs->TemplateTabSyncer().TabViews())
            if (view->Template()->Name() == aTemplate) {
                fLogs->PageControl1->setCurrentWidget(view->TabSheet());
                // The action states follow the tab in front, so they are refreshed right after the
                // switch.
                fLogs->UpdateActions();
                return *view;
            }
        ADD_FAILURE() << "no tab " << aTemplate.toStdString();
        throw std::logic_error("no tab");
    }
    // Enabled: select all, select none, delete.
    std::array<bool, 3> enabled() const
    {
        // Refreshed first so the states reflect the current tab and selection, not the last
        // refresh.
        fLogs->UpdateActions();
        return {fLogs->actnSelectAll->isEnabled(), fLogs->actnSelectNone->isEnabled(),
                fLogs->actnDelete->isEnabled()};
    }
    int joints() const { return items().StructureLog().Count(); }

    std::vector<TvStructure *> fJoints;
    QTabWidget fMainPages;
    // Both pages are children of fMainPages, which deletes them. They are declared after it, so it
    // already exists when they are constructed.
    QWidget *fDataInputSheet = new QWidget(&fMainPages);
    Tfrm_TabLogs *fLogs = new Tfrm_TabLogs(&fMainPages);
};

using Enabled = std::array<bool, 3>;

} // namespace

TEST_F(LogsPage, selectingFollowsTheTabInFrontAndDeletingAsksFirst)
{
    EXPECT_EQ(fLogs->windowTitle(), QStringLiteral("Logs"));
    logsTab(QStringLiteral("Samples"));
    // The Samples template has no logged items, so there is nothing to select and nothing to
    // delete.
    EXPECT_EQ(enabled(), (Enabled{false, false, false})) << "no sample is logged";

    TvTemplateTabView &jointsTab = logsTab(QStringLiteral("Joints"));
    ASSERT_EQ(jointsTab.GridManager().RowCount(), 2);
    // Two rows, neither selected: only Select All has anything to do.
    EXPECT_EQ(enabled(), (Enabled{true, false, false}));
    fLogs->actnSelectAll->trigger();
    EXPECT_TRUE(jointsTab.AllItemsSelected());
    EXPECT_TRUE(fJoints[0]->Selected() && fJoints[1]->Selected());
    EXPECT_EQ(enabled(), (Enabled{false, true, true}));
    fLogs->actnSelectNone->trigger();
    EXPECT_FALSE(jointsTab.SomeItemsSelected());
    EXPECT_FALSE(fJoints[0]->Selected() || fJoints[1]->Selected());
    EXPECT_EQ(enabled(), (Enabled{true, false, false}));

    fLogs->actnSelectAll->trigger();
    // The scripted answer No declines the question, so Delete must leave both joints in the log.
    fUi->fMessageAnswer = QMessageBox::No;
    fLogs->actnDelete->trigger();
    EXPECT_EQ(fUi->fMessages, QStringList{"Delete selected items?"});
    EXPECT_EQ(joints(), 2) << "No keeps the items";

    fUi->fMessageAnswer = QMessageBox::Yes;
    fLogs->actnDelete->trigger();
    EXPECT_EQ(joints(), 0);
    EXPECT_EQ(jointsTab.GridManager().RowCount(), 0);
    EXPECT_EQ(enabled(), (Enabled{false, false, false}));
}

// Closing the project removes every template tab. DeleteSelected is called directly because the
// disabled action cannot be triggered.
TEST_F(LogsPage, everyActionIsOffWithoutAProjectAndTheTabsGo)
{
    logsTab(QStringLiteral("Joints"));
    fLogs->actnSelectAll->trigger();
    fModel.ProjectContainer().CloseProject();
    EXPECT_EQ(enabled(), (Enabled{false, false, false}));
    EXPECT_EQ(fLogs->PageControl1->count(), 0);
    fUi->fMessageAnswer = QMessageBox::Yes;
    fLogs->DeleteSelected(); // the command asks nothing and does nothing
    EXPECT_TRUE(fUi->fMessages.isEmpty());
}

TEST_F(LogsPage, aDoubleClickedRowShowsItsItemOnTheDataInputPageWithItsMarkersTab)
{
    // The Data Input page starts on Samples, so a later switch to Joints can only come from the
    // double click.
    fPage.PageControl1->setCurrentIndex(0);
    ASSERT_EQ(fPage.PageControl1->tabText(0), QStringLiteral("Samples"));
    TvTemplateTabView &jointsTab = logsTab(QStringLiteral("Joints"));
    const int logsIndex = fLogs->PageControl1->currentIndex();
    QTableView *grid = jointsTab.Grid();
    // The centre of row 1's first cell, the row of the second joint.
    const QPoint at = grid->visualRect(grid->model()->index(1, 0)).center();
    vDoubleClick(grid->viewport(), Qt::LeftButton, {}, at);

    EXPECT_EQ(fMainPages.currentWidget(), fDataInputSheet);
    EXPECT_EQ(fPage.PageControl1->tabText(fPage.PageControl1->currentIndex()), QStringLiteral("Joints"));
    EXPECT_EQ(project().ImageContainer().ActiveImage(), fImage);
    EXPECT_EQ(fLogs->PageControl1->currentIndex(), logsIndex) << "the Logs page keeps its own tab";
    EXPECT_EQ(joints(), 2);
}
