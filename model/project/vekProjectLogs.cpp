/*
 * Builds a project's five item logs and answers, through them, what the core's calculation and the
 * segment log ask of items. Each log is wrapped with its own merge operation and a function that
 * lists a marker's template rows in export order. Free items keep log order, while structures and
 * point items are sorted by core. Continuous-interval end points are sorted by core, and discrete
 * intervals by start point, and both have their stats recalculated before their rows are taken.
 */
#include "project/vekProjectLogs.h"

#include <typeinfo>

namespace {

// Core items in core order.
template <typename E>
void sortByCore(std::vector<E *> &aItems)
{
    TvCore::SortInCoreOrder(aItems);
}

template <typename L>
std::vector<TvTemplateRow *> inLogOrder(L &aLog, const TvDataMarker *aDataMarker)
{
    return vTemplateRows(vElementsOf(aLog.Elements(), aDataMarker));
}

template <typename L>
std::vector<TvTemplateRow *> inCoreOrder(L &aLog, const TvDataMarker *aDataMarker)
{
    auto items = vElementsOf(aLog.Elements(), aDataMarker);
    // Sorts the picked elements only, leaving the log's own order untouched.
    sortByCore(items);
    return vTemplateRows(items);
}

// End points show the figures of the stretch of core they start: fresh ones.
std::vector<TvTemplateRow *> endPointRows(TvContIntervalEndPointLog &aLog, const TvDataMarker *aDataMarker)
{
    auto items = vElementsOf(aLog.Elements(), aDataMarker);
    sortByCore(items);
    // Each end point recalculates its stats before its row is read, so the export lists current
    // figures.
    for (TvContinuousIntervalEndPoint *item : items)
        item->CalculateStats();
    return vTemplateRows(items);
}

// A discrete interval is listed by its start point: its marker, its place in the core and its row.
std::vector<TvTemplateRow *> discreteIntervalRows(TvDiscreteIntervalLog &aLog, const TvDataMarker *aDataMarker)
{
    std::vector<TvDiscreteInterval *> intervals;
    // Filters through getDataMarker here rather than through vElementsOf, because rows come from
    // the intervals and not from their points.
    for (TvDiscreteInterval *interval : aLog.Elements())
        if (interval->getDataMarker() == aDataMarker)
            intervals.push_back(interval);
    // A stable sort, so intervals whose start points compare equal keep their log order.
    vStableMergeSort(intervals, [](const TvDiscreteInterval *aA, const TvDiscreteInterval *aB) {
        return aA->StartPoint().CompareTo(aB->StartPoint()) < 0;
    });
    std::vector<TvTemplateRow *> rows;
    rows.reserve(intervals.size());
    for (TvDiscreteInterval *interval : intervals) {
        interval->CalculateStats();
        rows.push_back(&interval->getTemplateRow());
    }
    return rows;
}

} // namespace

// All five logs share one link set that points at this object's segment finder. fSegmentFinder is
// declared ahead of the logs, so it already exists when they are built.
TvKRItemLogs::TvKRItemLogs(TvCoreServices &aCore, TvImageContainer &aImageContainer, TvLogFormat &aLogFormat,
                           const TvSegmentLog &aSegmentLog)
    : fCore(aCore), fSegmentFinder(aSegmentLog)
{
    const RvItemLogLinks links{&aImageContainer, &aLogFormat, &fSegmentFinder};
    fFreeItems = std::make_unique<TvProjectLogOf<TvFreeItemLog, &TvFreeItemLog::AddFreeItems>>(
        std::make_unique<TvFreeItemLog>(aCore, links), inLogOrder<TvFreeItemLog>);
    fStructures = std::make_unique<TvProjectLogOf<TvStructureLog, &TvStructureLog::AddStructures>>(
        std::make_unique<TvStructureLog>(aCore, links), inCoreOrder<TvStructureLog>);
    fPointItems = std::make_unique<TvProjectLogOf<TvPointItemLog, &TvPointItemLog::AddPointItems>>(
        std::make_unique<TvPointItemLog>(aCore, links), inCoreOrder<TvPointItemLog>);
    fContIntervals =
        std::make_unique<TvProjectLogOf<TvContIntervalEndPointLog, &TvContIntervalEndPointLog::AddEndPoints>>(
            std::make_unique<TvContIntervalEndPointLog>(aCore, links), endPointRows);
    fDiscreteIntervals =
        std::make_unique<TvProjectLogOf<TvDiscreteIntervalLog, &TvDiscreteIntervalLog::AddDiscreteIntervals>>(
            std::make_unique<TvDiscreteIntervalLog>(aCore, links), discreteIntervalRows);
}

TvKRItemLogs::~TvKRItemLogs()
{
    fDiscreteIntervals.reset();
    fContIntervals.reset();
    fPointItems.reset();
    fStructures.reset();
    fFreeItems.reset();
}

// Kinds with no item log here (segments, core blocks, spacers) and any value out of range fall
// through to the free-item log.
TvProjectLog &TvKRItemLogs::Log(TvLogKind aKind) const
{
    switch (aKind) {
    case TvLogKind::lkStructures:
        return *fStructures;
    case TvLogKind::lkPointItems:
        return *fPointItems;
    case TvLogKind::lkContIntervals:
        return *fContIntervals;
    case TvLogKind::lkDiscreteIntervals:
        return *fDiscreteIntervals;
    case TvLogKind::lkFreeItems:
    default:
        return *fFreeItems;
    }
}

bool TvKRItemLogs::TakesItemNumber(const TvImageElement &aElement) const
{
    // Asked of every element at every full calculation: a comparison of the exact kind, where a
    // cast would search the whole class hierarchy of each point that is no interval's end.
    if (typeid(aElement) != typeid(TvDiscreteInterval::TvDIPointItem))
        return true;
    // The exact type was checked just above, so this cast cannot misfire. The point takes no
    // number only when it is the very object its interval names as its end point.
    const auto &end = static_cast<const TvDiscreteInterval::TvDIPointItem &>(aElement);
    return &end != &end.Interval().EndPoint();
}

// Free items are left alone: only the four logs of items that lie on segments are cleared.
void TvKRItemLogs::RemoveItemsFromSegment(TvSegment &aSegment)
{
    StructureLog().RemoveItemsFromSegment(&aSegment);
    PointItemLog().RemoveItemsFromSegment(&aSegment);
    ContIntervalLog().RemoveItemsFromSegment(&aSegment);
    DiscreteIntervalLog().RemoveItemsFromSegment(&aSegment);
}

void TvKRItemLogs::WriteItemRow(TvSegmentItem &aItem)
{
    TvDatabase *db = fCore.Project().Database();
    // An end of a discrete interval saves its interval's row in place of its own.
    if (auto *end = dynamic_cast<TvDiscreteInterval::TvDIPointItem *>(&aItem))
        end->Interval().SaveToDB(db);
    else
        aItem.SaveToDB(db);
}

void TvKRItemLogs::PlaceEndPoint(TvDataMarker *aDataMarker, TvSegment *aSegment, const RvFPoint &aPosition)
{
    // End points are placed only in the continuous-interval log.
    ContIntervalLog().PlaceEndPoint(aDataMarker, aSegment, aPosition);
}
