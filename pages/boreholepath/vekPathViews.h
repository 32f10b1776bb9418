#pragma once

#include "maths/vekAlgebra.h"
#include "unitNotifiers.h"

#include <functional>
#include <memory>
#include <vector>

class QComboBox;
class QTableWidget;
class Tv2DPlot;
class TvMapGrid;
class TvMapGridContainer;
class TvPathSurvey;
class TvPathSurveyContainer;
class TvPathViewSyncer;
class TvaColorCanvas;
class TvaControl;
class TvaPaintBuffer;

// The Borehole Path page's controls that follow the project's path surveys.
struct RvPathFormControls
{
    QTableWidget *ListView = nullptr;
    Tv2DPlot *ENPlot = nullptr;
    Tv2DPlot *ZEPlot = nullptr;
    Tv2DPlot *ZNPlot = nullptr;
    QComboBox *CbxActiveSurvey = nullptr;
};

// Follows a path-survey container, and where a subclass asks, every survey in it; each
// transmission of what it follows, and a new container, rebuild the subclass's view.
class TvPathSurveyFollower : public TvRadio
{
public:
    ~TvPathSurveyFollower() override;

    TvPathSurveyContainer *PathSurveyContainer() const { return fPathSurveyContainer; }
    void setPathSurveyContainer(TvPathSurveyContainer *aContainer);

protected:
    // Follows the container's surveys in place of those followed so far, and returns them in order.
    const std::vector<TvPathSurvey *> &followSurveys();
    // The surveys followed; a survey freed before its container told is none.
    const std::vector<TvPathSurvey *> &FollowedSurveys() const { return fSurveys; }
    virtual void sync() = 0;
    void doReceive(TvRadio *aSender) override;
    void doDisconnect(TvRadio *aSender) override;

private:
    TvPathSurveyContainer *fPathSurveyContainer = nullptr;
    std::vector<TvPathSurvey *> fSurveys;
};

// The survey list: one row per survey with its name and a cell filled with its colour.
class TvPathListViewSyncer : public TvPathSurveyFollower
{
public:
    static constexpr int cColourColumnWidth = 80;

    TvPathListViewSyncer(TvPathViewSyncer &aPathViewSyncer, QTableWidget *aListView);

    // Selects the survey's row, or none.
    void SelectSurvey(TvPathSurvey *aPathSurvey);
    // The survey of the selected row; none when no row is selected.
    TvPathSurvey *SelectedSurvey() const;
    int SelectedRow() const;

protected:
    void sync() override;

private:
    void selectionChanged();

    TvPathViewSyncer &fPathViewSyncer;
    QTableWidget *fListView;
    bool fSelecting = false;
};

class TvPath2DSyncer;

// One survey's polyline in one plot: the reference positions at the survey's stations.
class TvPath2DView : public TvRadio
{
public:
    TvPath2DView(TvPath2DSyncer &aSyncer, TvPathSurvey *aPathSurvey);
    ~TvPath2DView() override;

    TvPathSurvey *PathSurvey() const { return fPathSurvey; }
    TvaControl &Graph() const { return *fGraph; }
    const std::vector<RvFPoint> &PathPoints() const { return fPathPoints; }
    double MinX() const { return fMinX; }
    double MaxX() const { return fMaxX; }
    double MinY() const { return fMinY; }
    double MaxY() const { return fMaxY; }

    void calculatePoints();

protected:
    void doReceive(TvRadio *aSender) override;
    void doDisconnect(TvRadio *aSender) override;

private:
    void paint(TvaPaintBuffer &aBuffer, TvaColorCanvas &aColorCanvas);

    TvPath2DSyncer &fSyncer;
    TvPathSurvey *fPathSurvey;
    std::unique_ptr<TvaControl> fGraph;
    std::vector<RvFPoint> fPathPoints;
    double fMinX = 0.0, fMaxX = 1.0, fMinY = 0.0, fMaxY = 1.0;
};

// One plot of every survey's path. Plot types: 0 east against north, 1 east against Z, 2 north
// against Z. The paths are drawn in the reference grid, whose name the east and north axes carry.
class TvPath2DSyncer : public TvPathSurveyFollower
{
public:
    TvPath2DSyncer(TvPathViewSyncer &aPathViewSyncer, Tv2DPlot *a2DPlot, int aPlotType);
    ~TvPath2DSyncer() override;

    TvPathViewSyncer &PathViewSyncer() const { return fPathViewSyncer; }
    Tv2DPlot &Plot() const { return *f2DPlot; }
    int PlotType() const { return fPlotType; }
    TvaControl &PathViewParent() const { return *fPathViewParent; }
    const std::vector<std::unique_ptr<TvPath2DView>> &Views() const { return fViews; }
    TvPath2DView *ViewOf(const TvPathSurvey *aPathSurvey) const;

    void BringToFront(const TvPathSurvey *aPathSurvey);
    // A view calculated its points anew: the axes are fitted to every path again.
    void ViewRecalculated();

protected:
    void sync() override;
    void doDisconnect(TvRadio *aSender) override;

private:
    // The axes become exactly the union of every view's range.
    void fitAxes();
    // Follows the container's map grids and its reference grid, and names that grid on the axes.
    void showReferenceGrid();

    TvPathViewSyncer &fPathViewSyncer;
    Tv2DPlot *f2DPlot;
    int fPlotType;
    TvMapGridContainer *fMapGrids = nullptr;
    TvMapGrid *fReferenceGrid = nullptr;
    std::unique_ptr<TvaControl> fPathViewParent;
    std::vector<std::unique_ptr<TvPath2DView>> fViews;
    bool fSyncing = false;
};

// The active-survey list: "<None>" and then every survey by name.
class TvActiveSurveySyncer : public TvPathSurveyFollower
{
public:
    explicit TvActiveSurveySyncer(QComboBox *aCbxActiveSurvey);

protected:
    void sync() override;

private:
    void chosen(int aIndex);

    QComboBox *fCbxActiveSurvey;
    bool fSelecting = false;
};

// Follows the open project's path surveys and the selected survey, and keeps the list, the three
// plots and the active-survey list in step with them.
class TvPathViewSyncer : public TvKRProjectChangeNotifier
{
public:
    explicit TvPathViewSyncer(const RvPathFormControls &aFormControls);
    ~TvPathViewSyncer() override;

    TvPathSurveyContainer *PathSurveyContainer() const { return fPathSurveyContainer; }
    TvPathSurvey *SelectedPathSurvey() const { return fSelectedPathSurvey; }
    TvPathListViewSyncer &ListViewSyncer() const { return *fListViewSyncer; }
    TvPath2DSyncer &Plot(int aPlotType) const;

    void setPathSurveyContainer(TvPathSurveyContainer *aContainer);
    // Selects the survey's row and brings its polyline to the front in every plot.
    void setSelectedPathSurvey(TvPathSurvey *aPathSurvey);
    // Told after the selection or the list changed, so that the page's commands follow at once.
    std::function<void()> fOnChange;

protected:
    void doReceive(TvRadio *aSender) override;
    void doDisconnect(TvRadio *aSender) override;
    void doProjectChange() override;

private:
    void changed();

    std::unique_ptr<TvPathListViewSyncer> fListViewSyncer;
    std::unique_ptr<TvPath2DSyncer> fEN2DSyncer;
    std::unique_ptr<TvPath2DSyncer> fZE2DSyncer;
    std::unique_ptr<TvPath2DSyncer> fZN2DSyncer;
    std::unique_ptr<TvActiveSurveySyncer> fActiveSurveySyncer;
    TvPathSurveyContainer *fPathSurveyContainer = nullptr;
    TvPathSurvey *fSelectedPathSurvey = nullptr;
    bool fSelecting = false;
};
