/*
 * Works out the figures of the core between an optional start item and an end item, and keeps the
 * intervals lying between them. CalculateStats turns each item into a place: its interval with its
 * kind, that interval's index, and the item's offset. It then walks every core interval through
 * TvKindedIntervals into vCalculateIntervalFigures, which reads each piece through the
 * TvCorePieceAccess specialization below. An interval is asked whether it is a segment or spacer
 * once per visit, not once per figure.
 */
#include "core/vekCoreModel.h"

#include "core/vekCoreBlocks.h"
#include "core/vekSegments.h"

// --- TvIntervalStats ----------------------------------------------------------------------------

bool TvIntervalStats::CanCalculateStats() const
{
    // The end item must lie on an interval; the start item may be absent.
    return fEndItem && fEndItem->CoreInterval();
}

namespace {

// A core interval with its kind asked once. The figures read a segment's length, solidity, break
// and both RQD flags, and a spacer's length; through the interval alone every one of those reads
// would ask its kind again, and statistics are recalculated as often as views ask, over every
// interval between two items.
struct RvKindedInterval
{
    TvCoreInterval *fInterval = nullptr;
    const TvSegment *fSegment = nullptr;
    const TvSpacer *fSpacer = nullptr;

    explicit operator bool() const { return fInterval != nullptr; }
    bool operator==(const RvKindedInterval &aOther) const { return fInterval == aOther.fInterval; }
};

RvKindedInterval vKinded(TvCoreInterval *aInterval)
{
    if (!aInterval)
        return {};
    // A spacer is asked for only when the interval is no segment, so at most one of the two is
    // set. Neither being set means another kind.
    const TvSegment *segment = aInterval->AsSegment();
    return {aInterval, segment, segment ? nullptr : aInterval->AsSpacer()};
}

// The core's intervals, each given with its kind as the walk reaches it.
class TvKindedIntervals
{
public:
    using value_type = RvKindedInterval;
    using difference_type = std::ptrdiff_t;

    TvKindedIntervals() = default;
    explicit TvKindedIntervals(std::vector<TvCoreInterval *>::const_iterator aAt) : fAt(aAt) {}
    // The kind is worked out on each dereference, not stored in the iterator.
    RvKindedInterval operator*() const { return vKinded(*fAt); }
    TvKindedIntervals &operator++()
    {
        ++fAt;
        return *this;
    }
    TvKindedIntervals operator+(difference_type aCount) const { return TvKindedIntervals(fAt + aCount); }
    bool operator==(const TvKindedIntervals &aOther) const { return fAt == aOther.fAt; }
    bool operator<(const TvKindedIntervals &aOther) const { return fAt < aOther.fAt; }

private:
    std::vector<TvCoreInterval *>::const_iterator fAt;
};

} // namespace

template <>
struct TvCorePieceAccess<RvKindedInterval>
{
    static TvCorePieceKind Kind(const RvKindedInterval &aP)
    {
        // An interval that is neither segment nor spacer counts as a core block, with length 0
        // below.
        return aP.fSegment ? TvCorePieceKind::Segment : aP.fSpacer ? TvCorePieceKind::Spacer : TvCorePieceKind::CoreBlock;
    }
    static double LengthM(const RvKindedInterval &aP)
    {
        return aP.fSegment ? aP.fSegment->getLengthM() : aP.fSpacer ? aP.fSpacer->LengthM() : 0.0;
    }
    static bool Solid(const RvKindedInterval &aP) { return aP.fSegment && aP.fSegment->Solidity() == segSolid; }
    static TvCoreBreak CoreBreak(const RvKindedInterval &aP) { return aP.fSegment ? aP.fSegment->CoreBreak() : cbNone; }
    static bool RQDMContributor(const RvKindedInterval &aP) { return aP.fSegment && aP.fSegment->RQDMContributor(); }
    static bool RQDM_MechContributor(const RvKindedInterval &aP)
    {
        return aP.fSegment && aP.fSegment->RQDM_MechContributor();
    }
    static double StdStartDepthM(const RvKindedInterval &aP) { return aP.fInterval->StdDepthInterval().fStartDepthM; }
    static double StackedStartDepthM(const RvKindedInterval &aP)
    {
        return aP.fInterval->StackedDepthInterval().fStartDepthM;
    }
};

void TvIntervalStats::CalculateStats()
{
    // Reset first, so that a failed check leaves empty figures rather than those of the last
    // calculation.
    fFigures = {};
    fIntervals.clear();
    if (!CanCalculateStats())
        return;
    // A core of another type stops the calculation with the figures left empty.
    fCore = dynamic_cast<TvCore *>(&fEndItem->Core());
    if (!fCore)
        return;

    using Place = RvCorePlace<RvKindedInterval>;
    // An item on no interval gets index -1 and offset 0.
    const auto placeOf = [this](const TvCoreItem &aItem) {
        TvCoreInterval *interval = aItem.CoreInterval();
        return Place{vKinded(interval), interval ? fCore->IndexOf(interval) : -1,
                     interval ? aItem.intervalOffsetM() : 0.0};
    };
    const Place end = placeOf(*fEndItem);
    const std::vector<TvCoreInterval *> &core = fCore->Intervals();
    Place start;
    if (fStartItem)
        start = placeOf(*fStartItem);
    fFigures = vCalculateIntervalFigures(TvKindedIntervals(core.begin()), TvKindedIntervals(core.end()),
                                         fStartItem ? &start : nullptr, end);
    // The kept intervals lie strictly between the two items. For example, a start at index 3 and
    // an end at index 7 keep intervals 4, 5 and 6. A start index of -1 begins at interval 0, and
    // an end at or before that point keeps none.
    const int from = start.fIndex >= 0 ? start.fIndex + 1 : 0;
    if (end.fIndex > from)
        fIntervals.assign(core.begin() + from, core.begin() + end.fIndex);
}
