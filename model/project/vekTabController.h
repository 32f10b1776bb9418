#pragma once

#include <functional>

class QTabWidget;
class QWidget;
class TvDataMarker;

// The model's only hold on the main window's pages: the main window hands over its page control
// and the six pages as it builds them, and pages reach one another through it.
class TvTabController
{
public:
    using TvSetActiveDataMarkerEvent = std::function<void(TvDataMarker *aDataMarker)>;

    // Makes aTab the page shown; a page not given (null) is ignored.
    void SwitchToTab(QWidget *aTab) const;
    // Hands the data marker to the Data Input page when it has installed its handler.
    void SetActiveDataMarker(TvDataMarker *aDataMarker) const;

    void SetOnSetActiveDataMarker(TvSetActiveDataMarkerEvent aEvent) { fOnSetActiveDataMarker = std::move(aEvent); }

    QTabWidget *fPageControl = nullptr;
    QWidget *fSummaryTab = nullptr;
    QWidget *fRawImageTab = nullptr;
    QWidget *fDatainputTab = nullptr;
    QWidget *fDepthLogTab = nullptr;
    QWidget *fLogTab = nullptr;
    QWidget *fBoreholePathTab = nullptr;

private:
    TvSetActiveDataMarkerEvent fOnSetActiveDataMarker;
};
