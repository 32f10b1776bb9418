/*
 * Keeps a page's survey list, three plots and active-survey drop-down in step with one path survey
 * container. TvPathViewSyncer owns a list syncer, three plot syncers (type 0 eastings-northings, 1
 * eastings-Z, 2 northings-Z) and an active-survey syncer. It passes each of them the same
 * container and holds the selected survey. Each follower listens to the container and to every
 * survey in it, and rebuilds its control with sync on any notice. Each plot syncer keeps one
 * TvPath2DView per survey and fits the axes to their combined ranges. The flags fSelecting and
 * fSyncing stop a selection or a rebuild from coming back round through the notices it raises.
 */
#include "vekPathViews.h"

#include "logformats/vekPathSurveys.h"
#include "maths/vekMathsMisc.h"
#include "picture/vek2DPlot.h"
#include "project/vekKRProject.h"
#include "vekViewsMisc.h"

#include <QComboBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPainter>
#include <QScopedValueRollback>
#include <QTableWidget>

#include <algorithm>
#include <limits>

namespace {

// An axis range that holds no extent by the near-equality rule is opened to one unit, so that the
// plot can still place a single station.
void openEmptyRange(double &aMin, double &aMax)
{
    // Example: if every station lies at an easting of 120, the range becomes 120 to 121.
    if (vSameValue(aMin, aMax))
        aMax = aMin + 1.0;
}

} // namespace

// --- TvPathSurveyFollower ---------------------------------------------------------------------------

TvPathSurveyFollower::~TvPathSurveyFollower()
{
    fPathSurveyContainer = nullptr; // letting go of it is no reason to rebuild
    StopListeningToAll();
}

void TvPathSurveyFollower::setPathSurveyContainer(TvPathSurveyContainer *aContainer)
{
    if (vFollowInstead(*this, fPathSurveyContainer, aContainer))
        sync();
}

const std::vector<TvPathSurvey *> &TvPathSurveyFollower::followSurveys()
{
    // Entries nulled when their survey was freed are skipped. The others stop being followed
    // before the list is rebuilt in the container's current order.
    for (TvPathSurvey *survey : fSurveys)
        if (survey)
            StopListeningTo(survey);
    fSurveys.clear();
    if (fPathSurveyContainer)
        for (TvPathSurvey *survey : fPathSurveyContainer->PathSurveys()) {
            fSurveys.push_back(survey);
            ListenTo(survey);
        }
    // Callers index rows and items by this vector, so a rebuild calls this first, and code between
    // rebuilds reads FollowedSurveys instead.
    return fSurveys;
}

void TvPathSurveyFollower::doReceive(TvRadio *aSender)
{
    // Any notice from the container or from a survey (a rename, a new colour, edited stations)
    // rebuilds the whole control.
    TvRadio::doReceive(aSender);
    sync();
}

void TvPathSurveyFollower::doDisconnect(TvRadio *aSender)
{
    // Losing the container empties the control, since followSurveys finds nothing left to follow.
    if (aSender == fPathSurveyContainer) {
        fPathSurveyContainer = nullptr;
        sync();
        return;
    }
    // A survey freed before its container tells: its entry stays until then, but points at nothing.
    std::replace_if(fSurveys.begin(), fSurveys.end(), [aSender](const TvRadio *aSurvey) { return aSurvey == aSender; },
                    nullptr);
}

// --- TvPathListViewSyncer --------------------------------------------------------------------------

TvPathListViewSyncer::TvPathListViewSyncer(TvPathViewSyncer &aPathViewSyncer, QTableWidget *aListView)
    : fPathViewSyncer(aPathViewSyncer), fListView(aListView)
{
    // Two read-only columns: the selection covers whole rows, one row at a time, and the colour
    // column keeps a fixed width.
    fListView->setColumnCount(2);
    fListView->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Colour")});
    fListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    fListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    fListView->setSelectionMode(QAbstractItemView::SingleSelection);
    fListView->verticalHeader()->hide();
    fListView->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    fListView->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Fixed);
    fListView->setColumnWidth(1, cColourColumnWidth);
    // The connection uses the table as its context, so it ends when the table is destroyed.
    QObject::connect(fListView->selectionModel(), &QItemSelectionModel::selectionChanged, fListView,
                     [this] { selectionChanged(); });
}

void TvPathListViewSyncer::sync()
{
    // While the rows are rebuilt, the selection signals that setRowCount and setItem raise do not
    // push a selection back to the view syncer.
    const QScopedValueRollback<bool> guard(fSelecting, true);
    const std::vector<TvPathSurvey *> &rows = followSurveys();
    // Rows beyond the survey count are dropped. Example: going from four surveys to three removes
    // row 3, and setItem replaces the items in rows 0 to 2.
    fListView->setRowCount(int(rows.size()));
    for (int row = 0; row < int(rows.size()); ++row) {
        auto *name = new QTableWidgetItem(rows[size_t(row)]->Name());
        fListView->setItem(row, 0, name);
        auto *colour = new QTableWidgetItem();
        // Not selectable, so that the selected row's highlight does not hide the survey's colour.
        colour->setFlags(Qt::ItemIsEnabled);
        colour->setBackground(vColorToQColor(rows[size_t(row)]->Color()));
        fListView->setItem(row, 1, colour);
    }
    // Rebuilding clears nothing for good: the selected survey's row is selected again.
    SelectSurvey(fPathViewSyncer.SelectedPathSurvey());
}

void TvPathListViewSyncer::SelectSurvey(TvPathSurvey *aPathSurvey)
{
    // SelectSurvey can be called from inside sync, where fSelecting is already set. Only the
    // outermost call clears the flag, so the rest of sync stays guarded.
    const bool outer = !fSelecting;
    fSelecting = true;
    const std::vector<TvPathSurvey *> &rows = FollowedSurveys();
    // A null survey, or one the list does not hold yet, clears the selection.
    const auto found = aPathSurvey ? std::find(rows.begin(), rows.end(), aPathSurvey) : rows.end();
    if (found == rows.end())
        fListView->clearSelection();
    else
        fListView->selectRow(int(found - rows.begin()));
    if (outer)
        fSelecting = false;
}

int TvPathListViewSyncer::SelectedRow() const
{
    const QModelIndexList rows = fListView->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

TvPathSurvey *TvPathListViewSyncer::SelectedSurvey() const
{
    const int row = SelectedRow();
    const std::vector<TvPathSurvey *> &rows = FollowedSurveys();
    // Gives null when no row is selected, or when the row's survey was freed and its entry nulled.
    return row >= 0 && row < int(rows.size()) ? rows[size_t(row)] : nullptr;
}

void TvPathListViewSyncer::selectionChanged()
{
    if (fSelecting)
        return;
    const QScopedValueRollback<bool> guard(fSelecting, true);
    // A row chosen selects its survey; a list left without a selected row selects none, so that the
    // commands on the selected survey never act on a row that no longer shows as chosen.
    fPathViewSyncer.setSelectedPathSurvey(SelectedSurvey());
}

// --- TvPath2DView ---------------------------------------------------------------------------------

TvPath2DView::TvPath2DView(TvPath2DSyncer &aSyncer, TvPathSurvey *aPathSurvey)
    : fSyncer(aSyncer), fPathSurvey(aPathSurvey), fGraph(std::make_unique<TvaControl>(aSyncer.PathViewParent()))
{
    // Drawing is left to paint, which places the points on the plot's current axes.
    fGraph->SetOnPaint([this](TvaControl *, TvaPaintBuffer &aBuffer, TvaColorCanvas &aColors) { paint(aBuffer, aColors); });
    // A plain left click, found through the hit-test colour drawn in paint, selects this view's
    // survey. A click with any modifier key does nothing.
    fGraph->SetOnMouseDown([this](TvaControl *, Qt::MouseButton aButton, TvShiftState aShift, int, int) {
        if (aButton == Qt::LeftButton && aShift.Keys == Qt::NoModifier && fPathSurvey)
            fSyncer.PathViewSyncer().setSelectedPathSurvey(fPathSurvey);
    });
    // The view listens to its survey, so any notice from it recalculates the points.
    ListenTo(fPathSurvey);
    calculatePoints();
}

TvPath2DView::~TvPath2DView() { StopListeningToAll(); }

void TvPath2DView::doReceive(TvRadio *aSender)
{
    TvRadio::doReceive(aSender);
    calculatePoints();
}

void TvPath2DView::doDisconnect(TvRadio *aSender)
{
    // The bounds from the last calculation stay, so the axes do not jump while the freed survey's
    // view waits to be removed by the next sync.
    if (aSender == fPathSurvey) {
        fPathSurvey = nullptr;
        fPathPoints.clear();
    }
}

void TvPath2DView::calculatePoints()
{
    // Without a survey the range stays 0 to 1 on both axes.
    fPathPoints.clear();
    fMinX = fMinY = 0.0;
    fMaxX = fMaxY = 1.0;
    if (!fPathSurvey)
        return;
    const auto pointOf = [this](const RvVector &aPosition) {
        // The axes match the plot captions: type 0 takes X against Y, type 1 takes X against Z,
        // and any other type takes Y against Z.
        switch (fSyncer.PlotType()) {
        case 0:
            return RvFPoint{aPosition.X, aPosition.Y};
        case 1:
            return RvFPoint{aPosition.X, aPosition.Z};
        default:
            return RvFPoint{aPosition.Y, aPosition.Z};
        }
    };
    const TvPathElementList &elements = fPathSurvey->PathElements();
    fPathPoints.reserve(elements.size());
    RvVector position;
    // With two or more elements, the range starts at the first station rather than 0 to 1. With
    // one element it keeps the default. Example: a lone station at easting 500 gives an X range of
    // 0 to 500.
    if (elements.size() > 1 && fPathSurvey->TryRefPositionAtDepth(elements.front().Depth, position)) {
        const RvFPoint first = pointOf(position);
        fMinX = fMaxX = first.X;
        fMinY = fMaxY = first.Y;
    }
    for (const auto &element : elements) {
        // A depth at which no position can be found leaves that station out of both the line and
        // the range.
        if (!fPathSurvey->TryRefPositionAtDepth(element.Depth, position))
            continue;
        const RvFPoint point = pointOf(position);
        fPathPoints.push_back(point);
        fMinX = std::min(fMinX, point.X);
        fMaxX = std::max(fMaxX, point.X);
        fMinY = std::min(fMinY, point.Y);
        fMaxY = std::max(fMaxY, point.Y);
    }
    openEmptyRange(fMinX, fMaxX);
    openEmptyRange(fMinY, fMaxY);
    // Lets the syncer fit the axes again to the new range.
    fSyncer.ViewRecalculated();
}

void TvPath2DView::paint(TvaPaintBuffer &aBuffer, TvaColorCanvas &aColorCanvas)
{
    // A line needs two points, so a survey with fewer than two stations draws nothing.
    if (fPathPoints.size() < 2 || !fPathSurvey)
        return;
    const Tv2DPlot &plot = fSyncer.Plot();
    std::vector<QPoint> points;
    points.reserve(fPathPoints.size());
    for (const RvFPoint &point : fPathPoints)
        points.emplace_back(plot.XAxis()->ValToPixel(point.X), plot.YAxis()->ValToPixel(point.Y));
    QPainter &buffer = aBuffer.Painter();
    buffer.setPen(QPen(vColorToQColor(fPathSurvey->Color()), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    buffer.drawPolyline(points.data(), int(points.size()));
    // Twice as wide in the hit-test colours, so that a click near the line finds it.
    QPainter &colors = aColorCanvas.Painter();
    colors.setPen(QPen(TvaColorCanvas::IndexColor(fGraph->MouseColor()), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    colors.drawPolyline(points.data(), int(points.size()));
}

// --- TvPath2DSyncer -------------------------------------------------------------------------------

TvPath2DSyncer::TvPath2DSyncer(TvPathViewSyncer &aPathViewSyncer, Tv2DPlot *a2DPlot, int aPlotType)
    : fPathViewSyncer(aPathViewSyncer), f2DPlot(a2DPlot), fPlotType(aPlotType),
      fPathViewParent(std::make_unique<TvaControl>(*a2DPlot->RootControl()))
{
    // Every survey view's control is made as a child of fPathViewParent, which sits under the
    // plot's root control.
    showReferenceGrid();
    // Plan and sections are maps in metres: at one scale on both axes a hole keeps its shape, where
    // filling the plot each way would make a hole that barely strays look bent far off its line.
    f2DPlot->setEqualScale(true);
    fitAxes();
}

TvPath2DSyncer::~TvPath2DSyncer()
{
    // The views are cleared in the body, before any member is destroyed, so they always go ahead
    // of the parent control their graphs were made in.
    fViews.clear();
    StopListeningTo(fMapGrids);
    StopListeningTo(fReferenceGrid);
}

void TvPath2DSyncer::showReferenceGrid()
{
    TvMapGridContainer *grids = PathSurveyContainer() ? &PathSurveyContainer()->MapGridContainer() : nullptr;
    // Following both the grid container and its reference grid means a notice from either one
    // calls sync, which names the axes again.
    vFollowInstead(*this, fMapGrids, grids);
    // A grid renamed, or another made the reference grid, names the axes anew.
    vFollowInstead(*this, fReferenceGrid, grids ? grids->ReferenceGrid() : nullptr);
    // A collar typed in one grid comes back here converted into the reference grid: without its
    // name a position in the plots would look like a wrong copy of the one typed.
    const QString grid = fReferenceGrid ? QStringLiteral(" (%1)").arg(fReferenceGrid->Name()) : QString();
    static const char *const captions[3][2] = {{"E", "N"}, {"E", "Z"}, {"N", "Z"}};
    // A plot type outside 0 to 2 takes the nearest row of captions.
    const int type = std::clamp(fPlotType, 0, 2);
    // Example: with a reference grid named Local, the eastings-TVD plot shows the captions "E
    // (Local)" and "Z".
    const auto caption = [&grid](const char *aAxis) {
        const QString axis = QString::fromLatin1(aAxis);
        // Heights are the same in every grid.
        return axis == QStringLiteral("Z") ? axis : axis + grid;
    };
    f2DPlot->XAxis()->setCaption(caption(captions[type][0]));
    f2DPlot->YAxis()->setCaption(caption(captions[type][1]));
}

void TvPath2DSyncer::doDisconnect(TvRadio *aSender)
{
    // Each pointer is nulled before the base handles the sender, so nothing stops listening to an
    // object that has already gone.
    if (aSender == fMapGrids)
        fMapGrids = nullptr;
    if (aSender == fReferenceGrid)
        fReferenceGrid = nullptr;
    TvPathSurveyFollower::doDisconnect(aSender);
}

TvPath2DView *TvPath2DSyncer::ViewOf(const TvPathSurvey *aPathSurvey) const
{
    for (const auto &view : fViews)
        if (view->PathSurvey() == aPathSurvey && aPathSurvey)
            return view.get();
    return nullptr;
}

void TvPath2DSyncer::sync()
{
    // Each new view calls ViewRecalculated as it is made. The flag holds those calls back so the
    // axes are fitted once, at the end, over every view.
    const QScopedValueRollback<bool> syncing(fSyncing, true);
    std::vector<std::unique_ptr<TvPath2DView>> views;
    if (PathSurveyContainer())
        for (TvPathSurvey *survey : PathSurveyContainer()->PathSurveys()) {
            // Views are kept by survey and reordered to match the container. Entries already moved
            // out are null, which the aView check skips. Example: surveys A, B, C with views A, C,
            // D give views A, a new B and C, and D is destroyed.
            const auto found = std::find_if(fViews.begin(), fViews.end(),
                                            [survey](const auto &aView) { return aView && aView->PathSurvey() == survey; });
            if (found != fViews.end())
                views.push_back(std::move(*found));
            else
                views.push_back(std::make_unique<TvPath2DView>(*this, survey));
        }
    fViews = std::move(views); // views whose survey left go here
    // Later surveys are drawn over earlier ones, and the selected one over all.
    for (const auto &view : fViews)
        view->Graph().BringToFront(false);
    // The selected survey is then raised over all the others.
    BringToFront(fPathViewSyncer.SelectedPathSurvey());
    showReferenceGrid();
    fitAxes();
}

void TvPath2DSyncer::BringToFront(const TvPathSurvey *aPathSurvey)
{
    if (TvPath2DView *view = ViewOf(aPathSurvey)) {
        view->Graph().BringToFront(false);
        f2DPlot->Invalidate();
    }
}

void TvPath2DSyncer::ViewRecalculated()
{
    // A path that moved (a new collar, stations edited) can leave the ground the plot showed:
    // axes that only widened would keep the old place in view and shrink the hole to a dot in a
    // corner. So they hold exactly every path as it is now. While the views are made anew, the
    // sync fits the axes once they are all there.
    if (!fSyncing)
        fitAxes();
}

void TvPath2DSyncer::fitAxes()
{
    // With no views the axes show 0 to 1. Otherwise they show the union of the views' ranges.
    // Example: X ranges of 0 to 100 and 50 to 300 give 0 to 300.
    double minX = 0.0, maxX = 1.0, minY = 0.0, maxY = 1.0;
    if (!fViews.empty()) {
        minX = minY = std::numeric_limits<double>::max();
        maxX = maxY = std::numeric_limits<double>::lowest();
        for (const auto &view : fViews) {
            minX = std::min(minX, view->MinX());
            maxX = std::max(maxX, view->MaxX());
            minY = std::min(minY, view->MinY());
            maxY = std::max(maxY, view->MaxY());
        }
        openEmptyRange(minX, maxX);
        openEmptyRange(minY, maxY);
    }
    // The guard is held across the four limit changes, which the Invalidate then brings to the
    // screen.
    TvaScreenUpdateGuard update(*f2DPlot);
    f2DPlot->XAxis()->setMinVal(minX);
    f2DPlot->XAxis()->setMaxVal(maxX);
    f2DPlot->YAxis()->setMinVal(minY);
    f2DPlot->YAxis()->setMaxVal(maxY);
    f2DPlot->Invalidate();
}

// --- TvActiveSurveySyncer ---------------------------------------------------------------------------

TvActiveSurveySyncer::TvActiveSurveySyncer(QComboBox *aCbxActiveSurvey) : fCbxActiveSurvey(aCbxActiveSurvey)
{
    // The index also changes when sync clears and refills the list. fSelecting keeps chosen from
    // acting on those changes.
    QObject::connect(fCbxActiveSurvey, &QComboBox::currentIndexChanged, fCbxActiveSurvey,
                     [this](int aIndex) { chosen(aIndex); });
    sync();
}

void TvActiveSurveySyncer::sync()
{
    // If choosing a survey makes the container announce it, that rebuild is skipped while chosen
    // is still running.
    if (fSelecting)
        return;
    const QScopedValueRollback<bool> guard(fSelecting, true);
    const std::vector<TvPathSurvey *> &surveys = followSurveys();
    fCbxActiveSurvey->clear();
    TvPathSurveyContainer *container = PathSurveyContainer();
    fCbxActiveSurvey->setEnabled(container != nullptr);
    // Without a container the drop-down stays empty and greyed.
    if (!container)
        return;
    // Entry 0 is <None> and survey i sits at entry i + 1. An active index of -1 therefore shows
    // <None>.
    fCbxActiveSurvey->addItem(QStringLiteral("<None>"));
    for (TvPathSurvey *survey : surveys)
        fCbxActiveSurvey->addItem(survey->Name());
    fCbxActiveSurvey->setCurrentIndex(container->getActivePathSurveyIdx() + 1);
}

void TvActiveSurveySyncer::chosen(int aIndex)
{
    TvPathSurveyContainer *container = PathSurveyContainer();
    // Index -1 arrives when the list is cleared, and it is ignored.
    if (fSelecting || !container || aIndex < 0)
        return;
    const QScopedValueRollback<bool> guard(fSelecting, true);
    const std::vector<TvPathSurvey *> &surveys = FollowedSurveys();
    // Entry 0, or any index past the surveys, makes no survey active.
    container->setActivePathSurvey(aIndex >= 1 && aIndex <= int(surveys.size()) ? surveys[size_t(aIndex - 1)] : nullptr);
}

// --- TvPathViewSyncer -------------------------------------------------------------------------------

TvPathViewSyncer::TvPathViewSyncer(const RvPathFormControls &aFormControls)
    : fListViewSyncer(std::make_unique<TvPathListViewSyncer>(*this, aFormControls.ListView)),
      fEN2DSyncer(std::make_unique<TvPath2DSyncer>(*this, aFormControls.ENPlot, 0)),
      fZE2DSyncer(std::make_unique<TvPath2DSyncer>(*this, aFormControls.ZEPlot, 1)),
      fZN2DSyncer(std::make_unique<TvPath2DSyncer>(*this, aFormControls.ZNPlot, 2)),
      fActiveSurveySyncer(std::make_unique<TvActiveSurveySyncer>(aFormControls.CbxActiveSurvey))
{
}

TvPathViewSyncer::~TvPathViewSyncer() { StopListeningToAll(); }

TvPath2DSyncer &TvPathViewSyncer::Plot(int aPlotType) const
{
    // Any plot type other than 0 or 1 gives the northings-Z plot.
    return aPlotType == 0 ? *fEN2DSyncer : aPlotType == 1 ? *fZE2DSyncer : *fZN2DSyncer;
}

void TvPathViewSyncer::doProjectChange()
{
    // The container follows the project; the base class is told of the project change afterwards.
    setPathSurveyContainer(Project() ? &Project()->PathSurveyContainer() : nullptr);
    TvKRProjectChangeNotifier::doProjectChange();
}

void TvPathViewSyncer::setPathSurveyContainer(TvPathSurveyContainer *aContainer)
{
    // Handing over the same container again changes nothing.
    if (aContainer == fPathSurveyContainer)
        return;
    // The selection is cleared before the switch, so no survey from the previous container stays
    // selected.
    setSelectedPathSurvey(nullptr);
    vFollowInstead(*this, fPathSurveyContainer, aContainer);
    fListViewSyncer->setPathSurveyContainer(aContainer);
    fEN2DSyncer->setPathSurveyContainer(aContainer);
    fZE2DSyncer->setPathSurveyContainer(aContainer);
    fZN2DSyncer->setPathSurveyContainer(aContainer);
    fActiveSurveySyncer->setPathSurveyContainer(aContainer);
    changed();
}

void TvPathViewSyncer::doReceive(TvRadio *aSender)
{
    TvKRProjectChangeNotifier::doReceive(aSender);
    if (aSender == fPathSurveyContainer && fPathSurveyContainer) {
        // A survey removed from the container stops being the selected one.
        if (fSelectedPathSurvey && !fPathSurveyContainer->PathSurveys().Contains(fSelectedPathSurvey))
            setSelectedPathSurvey(nullptr);
        changed();
    }
}

void TvPathViewSyncer::doDisconnect(TvRadio *aSender)
{
    TvKRProjectChangeNotifier::doDisconnect(aSender);
    // When the selected survey is freed, its list row is cleared without going through
    // setSelectedPathSurvey.
    if (aSender == fSelectedPathSurvey) {
        fSelectedPathSurvey = nullptr;
        fListViewSyncer->SelectSurvey(nullptr);
    }
    if (aSender == fPathSurveyContainer)
        fPathSurveyContainer = nullptr;
}

void TvPathViewSyncer::setSelectedPathSurvey(TvPathSurvey *aPathSurvey)
{
    // A selection made while another selection is in progress is ignored, such as the one the
    // list's own selection signal would make.
    if (fSelecting)
        return;
    const QScopedValueRollback<bool> guard(fSelecting, true);
    // The selected survey is followed only to learn when it is freed.
    vFollowInstead(*this, fSelectedPathSurvey, aPathSurvey);
    fListViewSyncer->SelectSurvey(aPathSurvey);
    // The survey is raised in all three plots. A null survey, or one with no view, raises nothing.
    for (int type = 0; type < 3; ++type)
        Plot(type).BringToFront(aPathSurvey);
    changed();
}

void TvPathViewSyncer::changed()
{
    // Stays empty until the page sets it after construction.
    if (fOnChange)
        fOnChange();
}
