#pragma once

#include "core/vekCoreBlocks.h"
#include "items/vekIntervalItems.h"
#include "items/vekItemLogs.h"
#include "core/vekSegments.h"
#include "mesh/vekSort.h"
#include "items/vekStructures.h"

#include <functional>
#include <memory>
#include <vector>

// The project's eight element logs, in the order the project stores, loads and re-keys them.
enum class TvLogKind : int {
    lkFreeItems,
    lkSegments,
    lkCoreBlocks,
    lkSpacers,
    lkStructures,
    lkPointItems,
    lkContIntervals,
    lkDiscreteIntervals,
};
constexpr int cLogKindCount = 8;

// One element log as the project drives it: stored with the project, re-keyed and switched when data
// markers change, cleared of what lies on an image, merged from another project's log of the same
// kind, and asked for the rows an export lists.
class TvProjectLog
{
public:
    virtual ~TvProjectLog() = default;

    virtual TvDBPersistent &Storage() = 0;
    virtual void SwitchDataMarker(TvDataMarker *aFrom, TvDataMarker *aTo) = 0;
    virtual void changeDataMarkerIDGUID(TvDataMarker *aDataMarker, const QUuid &aNewIDGUID) = 0;
    virtual void RemoveItemsFromImage(TvImage *aImage) = 0;
    // aOther is the same kind of log, of another project; aStep hears of each element taken over.
    virtual void MergeFrom(TvProjectLog &aOther, const TvWorkStep &aStep) = 0;
    virtual int Count() const = 0;
    // Items that lie on segments move onto the closest segment's line; other kinds do nothing and
    // count nothing.
    virtual RvSnapCount SnapToSegmentLine() = 0;
    // The template rows of the marker's elements, in the order an export lists them.
    virtual std::vector<TvTemplateRow *> TemplateRowsOf(const TvDataMarker *aDataMarker) = 0;

protected:
    TvProjectLog() = default;
};

// A log of kind L driven as a TvProjectLog; Merge is the log's own merge operation and aRowsOf lists
// a marker's template rows in export order.
template <typename L, auto Merge>
class TvProjectLogOf final : public TvProjectLog
{
public:
    using TvRowsOf = std::function<std::vector<TvTemplateRow *>(L &aLog, const TvDataMarker *aDataMarker)>;

    TvProjectLogOf(std::unique_ptr<L> aLog, TvRowsOf aRowsOf) : fLog(std::move(aLog)), fRowsOf(std::move(aRowsOf)) {}

    L &Log() const { return *fLog; }
    TvDBPersistent &Storage() override { return *fLog; }
    void SwitchDataMarker(TvDataMarker *aFrom, TvDataMarker *aTo) override { fLog->SwitchDataMarker(aFrom, aTo); }
    void changeDataMarkerIDGUID(TvDataMarker *aDataMarker, const QUuid &aNewIDGUID) override
    {
        fLog->changeDataMarkerIDGUID(aDataMarker, aNewIDGUID);
    }
    void RemoveItemsFromImage(TvImage *aImage) override { fLog->RemoveItemsFromImage(aImage); }
    void MergeFrom(TvProjectLog &aOther, const TvWorkStep &aStep) override
    {
        ((*fLog).*Merge)(static_cast<TvProjectLogOf &>(aOther).Log(), aStep);
    }
    int Count() const override { return fLog->Count(); }
    RvSnapCount SnapToSegmentLine() override
    {
        if constexpr (requires(L &aLog) { aLog.SnapToSegmentLine(); })
            return fLog->SnapToSegmentLine();
        else
            return {};
    }
    std::vector<TvTemplateRow *> TemplateRowsOf(const TvDataMarker *aDataMarker) override
    {
        return fRowsOf(*fLog, aDataMarker);
    }

private:
    std::unique_ptr<L> fLog;
    TvRowsOf fRowsOf;
};

// The elements of the marker in the log, in log order.
template <typename E>
std::vector<E *> vElementsOf(const TvOwnedList<E> &aElements, const TvDataMarker *aDataMarker)
{
    std::vector<E *> picked;
    for (E *element : aElements)
        if (element->DataMarker() == aDataMarker)
            picked.push_back(element);
    return picked;
}

template <typename E>
std::vector<TvTemplateRow *> vTemplateRows(const std::vector<E *> &aElements)
{
    std::vector<TvTemplateRow *> rows;
    rows.reserve(aElements.size());
    for (E *element : aElements)
        rows.push_back(&element->TemplateRow());
    return rows;
}

// The logs of the items that are not core intervals: free items, structures, point items,
// continuous-interval end points and discrete intervals. They answer what the core's calculation
// and the segment log ask of items.
class TvKRItemLogs : public TvSegmentItemLogs
{
public:
    TvKRItemLogs(TvCoreServices &aCore, TvImageContainer &aImageContainer, TvLogFormat &aLogFormat,
                 const TvSegmentLog &aSegmentLog);
    ~TvKRItemLogs() override;

    // One of lkFreeItems, lkStructures, lkPointItems, lkContIntervals, lkDiscreteIntervals.
    TvProjectLog &Log(TvLogKind aKind) const;
    TvFreeItemLog &FreeItemLog() const { return fFreeItems->Log(); }
    TvStructureLog &StructureLog() const { return fStructures->Log(); }
    TvPointItemLog &PointItemLog() const { return fPointItems->Log(); }
    TvContIntervalEndPointLog &ContIntervalLog() const { return fContIntervals->Log(); }
    TvDiscreteIntervalLog &DiscreteIntervalLog() const { return fDiscreteIntervals->Log(); }

    void AssignStartPoints() { ContIntervalLog().AssignStartPoints(); }
    void CalculateDiscreteIntervalStats() { DiscreteIntervalLog().CalculateIntervalStats(); }
    // The end point of a discrete interval takes no number: the interval is numbered by its start.
    bool TakesItemNumber(const TvImageElement &aElement) const;
    void FixDiscreteIntervalPositions() { DiscreteIntervalLog().FixDiscreteIntervalPositions(); }
    // See TvSegmentLogFinder: segments found by GUID through an index while the logs load.
    void BeginSegmentLookups() { fSegmentFinder.BeginSegmentLookups(); }
    void EndSegmentLookups() { fSegmentFinder.EndSegmentLookups(); }

    void RemoveItemsFromSegment(TvSegment &aSegment) override;
    void WriteItemRow(TvSegmentItem &aItem) override;
    void PlaceEndPoint(TvDataMarker *aDataMarker, TvSegment *aSegment, const RvFPoint &aPosition) override;

private:
    TvCoreServices &fCore;
    TvSegmentLogFinder fSegmentFinder;
    // Freed in reverse: discrete intervals first, free items last.
    std::unique_ptr<TvProjectLogOf<TvFreeItemLog, &TvFreeItemLog::AddFreeItems>> fFreeItems;
    std::unique_ptr<TvProjectLogOf<TvStructureLog, &TvStructureLog::AddStructures>> fStructures;
    std::unique_ptr<TvProjectLogOf<TvPointItemLog, &TvPointItemLog::AddPointItems>> fPointItems;
    std::unique_ptr<TvProjectLogOf<TvContIntervalEndPointLog, &TvContIntervalEndPointLog::AddEndPoints>> fContIntervals;
    std::unique_ptr<TvProjectLogOf<TvDiscreteIntervalLog, &TvDiscreteIntervalLog::AddDiscreteIntervals>>
        fDiscreteIntervals;
};
