/*
 * Shows a given page in the page control and forwards data markers to the installed handler, when
 * present.
 */
#include "project/vekTabController.h"

#include <QTabWidget>

void TvTabController::SwitchToTab(QWidget *aTab) const
{
    if (aTab && fPageControl)
        fPageControl->setCurrentWidget(aTab);
}

void TvTabController::SetActiveDataMarker(TvDataMarker *aDataMarker) const
{
    if (fOnSetActiveDataMarker)
        fOnSetActiveDataMarker(aDataMarker);
}
