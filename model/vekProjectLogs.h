#pragma once

#include "vekElementLog.h"
#include "vekSegments.h"
#include "vekSort.h"

#include <functional>
#include <memory>
#include <vector>

class TvKRProject;

// The project's eight element logs, in the order the project stores, loads, merges and re-keys them.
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
    // aOther is the same kind of log, of another project.
    virtual void MergeFrom(TvProjectLog &aOther) = 0;
    // Items that lie on segments move onto the closest segment's line; other kinds do nothing.
    virtual void SnapToSegmentLine() {}
    // The template rows of the marker's elements, in the order an export lists them.
    virtual std::vector<TvTemplateRow *> TemplateRowsOf(const TvDataMarker *aDataMarker) = 0;

protected:
    TvProjectLog() = default;
};

// The project's own logs of core intervals (segments, core blocks, spacers): an export lists them in
// core order.
template <typename L, auto Merge>
class TvCoreIntervalLogOf final : public TvProjectLog
{
public:
    explicit TvCoreIntervalLogOf(std::unique_ptr<L> aLog) : fLog(std::move(aLog)) {}
    // The logs go before anything they link to; the project frees them in its own order.
    void Free() { fLog.reset(); }

    L &Log() const { return *fLog; }
    TvDBPersistent &Storage() override { return *fLog; }
    void SwitchDataMarker(TvDataMarker *aFrom, TvDataMarker *aTo) override { fLog->SwitchDataMarker(aFrom, aTo); }
    void changeDataMarkerIDGUID(TvDataMarker *aDataMarker, const QUuid &aNewIDGUID) override
    {
        fLog->changeDataMarkerIDGUID(aDataMarker, aNewIDGUID);
    }
    void RemoveItemsFromImage(TvImage *aImage) override { fLog->RemoveItemsFromImage(aImage); }
    void MergeFrom(TvProjectLog &aOther) override { ((*fLog).*Merge)(static_cast<TvCoreIntervalLogOf &>(aOther).Log()); }
    std::vector<TvTemplateRow *> TemplateRowsOf(const TvDataMarker *aDataMarker) override
    {
        std::vector<TvCoreInterval *> intervals;
        for (auto *element : fLog->Elements())
            if (element->DataMarker() == aDataMarker)
                intervals.push_back(element);
        vStableMergeSort(intervals, [](const TvCoreInterval *aA, const TvCoreInterval *aB) {
            return vCompareCoreIntervals(*aA, *aB) < 0;
        });
        std::vector<TvTemplateRow *> rows;
        rows.reserve(intervals.size());
        for (TvCoreInterval *interval : intervals)
            rows.push_back(&interval->TemplateRow());
        return rows;
    }

private:
    std::unique_ptr<L> fLog;
};

// SEAM: the logs of free items, structures, point items, continuous-interval end points and discrete
// intervals are built apart from the project. They come to it through this interface, made by the
// maker the project is given; a project made without one holds no such items (its stream records
// then cannot be read). The interface also answers what the core and the segment log ask of them.
class TvProjectItemLogs : public TvSegmentItemLogs
{
public:
    // One of lkFreeItems, lkStructures, lkPointItems, lkContIntervals, lkDiscreteIntervals.
    virtual TvProjectLog &Log(TvLogKind aKind) = 0;
    virtual void AssignStartPoints() = 0;
    virtual void CalculateDiscreteIntervalStats() = 0;
    virtual bool TakesItemNumber(const TvImageElement &aElement) const = 0;
    virtual void FixDiscreteIntervalPositions() = 0;
};
using TvProjectItemLogsMaker = std::function<std::unique_ptr<TvProjectItemLogs>(TvKRProject &aProject)>;
