/*
 * Checks a tab controller wired by hand to a two-page tab widget: it switches to a page it knows,
 * leaves the current page when asked for the depth log tab, which is never set, and hands an
 * active data marker on only once a handler is installed.
 */
#include "project/vekTabController.h"
#include "logformats/vekTemplates.h"

#include <QTabWidget>

#include <gtest/gtest.h>

TEST(TabController, switchesToAGivenPageIgnoresAMissingOneAndPassesTheDataMarkerOnOnlyWhenAsked)
{
    QTabWidget pages;
    // addTab makes the tab widget their parent, so it deletes them.
    auto *summary = new QWidget;
    auto *dataInput = new QWidget;
    pages.addTab(summary, QStringLiteral("Summary"));
    pages.addTab(dataInput, QStringLiteral("Data Input"));
    TvTabController controller;
    controller.fPageControl = &pages;
    controller.fSummaryTab = summary;
    controller.fDatainputTab = dataInput;

    controller.SwitchToTab(controller.fDatainputTab);
    EXPECT_EQ(pages.currentWidget(), dataInput);
    // The current page must stay as it was.
    controller.SwitchToTab(controller.fDepthLogTab);
    EXPECT_EQ(pages.currentWidget(), dataInput);

    TvDataMarker marker;
    controller.SetActiveDataMarker(&marker); // no handler installed: nothing happens
    std::vector<TvDataMarker *> received;
    controller.SetOnSetActiveDataMarker([&](TvDataMarker *aMarker) { received.push_back(aMarker); });
    controller.SetActiveDataMarker(&marker);
    // Only the call made after the handler was installed reaches it.
    EXPECT_EQ(received, std::vector<TvDataMarker *>{&marker});
}
