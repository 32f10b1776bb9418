#include "core/vekCoreModel.h"

#include "core/vekCoreBlocks.h"
#include "images/vekImage.h"
#include "images/vekImageGeometry.h"
#include "core/vekSegments.h"
#include "mesh/vekSort.h"
#include "logformats/vekTemplates.h"

#include "maths/vekMathsMisc.h"

#include <QScopedValueRollback>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>

int vCompareCoreIntervals(const TvCoreInterval &aSelf, const TvCoreInterval &aOther)
{
    return vCompareKeyedIntervals({nullptr, aSelf.CoreIdx(), aSelf.PlaceInOrder()},
                                  {nullptr, aOther.CoreIdx(), aOther.PlaceInOrder()});
}

RvKeyedInterval vKeyedInterval(TvCoreInterval *aInterval)
{
    return {aInterval, aInterval->CoreIdx(), aInterval->PlaceInOrder()};
}

int vCompareKeyedIntervals(const RvKeyedInterval &aSelf, const RvKeyedInterval &aOther)
{
    if (!aSelf.fPlace.fImage && !aOther.fPlace.fImage) {
        const int diff = aSelf.fCoreIdx - aOther.fCoreIdx;
        return (diff > 0) - (diff < 0);
    }
    return TvImageElement::ComparePlaces(aSelf.fPlace, aOther.fPlace);
}

namespace {

// The passes over every element read a few fields of each, and the elements lie scattered in
// memory: each pass asks for the element some steps ahead of the one it works on, so that fetching
// it overlaps with the work instead of stalling it. The whole object of type T is asked for (a few
// cache lines), as the fields read lie spread over it.
constexpr size_t kReadAhead = 6;
template <typename T>
inline void vPrefetchObject(const void *aObject)
{
    const char *bytes = static_cast<const char *>(aObject);
    for (size_t offset = 0; offset < sizeof(T); offset += 64)
        __builtin_prefetch(bytes + offset);
}

// The positions of a list's objects in the order they lie in memory, near enough: dealt out by the
// stretch of 64 KiB each begins in. A pass over scattered objects in this order reads the memory
// forward, a few pages at a time; the objects of a project lie mostly in the order they were loaded
// or made, which its core order is not. Where they spread over far more stretches than there are
// objects, the list's own order.
template <typename T>
std::vector<quint32> vInMemoryOrder(const std::vector<T *> &aList)
{
    std::vector<quint32> order(aList.size());
    if (aList.empty())
        return order;
    constexpr int kStretchBits = 16;
    const auto address = [](const T *aObject) { return reinterpret_cast<std::uintptr_t>(aObject); };
    const auto [lowest, highest] = std::minmax_element(aList.begin(), aList.end(), [&](const T *aA, const T *aB) {
        return address(aA) < address(aB);
    });
    const std::uintptr_t from = address(*lowest);
    const size_t stretches = size_t((address(*highest) - from) >> kStretchBits) + 1;
    if (stretches > 4 * aList.size() + 1024) {
        std::iota(order.begin(), order.end(), quint32(0));
        return order;
    }
    const auto stretchOf = [&](const T *aObject) { return size_t((address(aObject) - from) >> kStretchBits); };
    std::vector<quint32> starts(stretches + 1, 0);
    for (const T *object : aList)
        ++starts[stretchOf(object) + 1];
    for (size_t s = 0; s < stretches; ++s)
        starts[s + 1] += starts[s];
    for (size_t i = 0; i < aList.size(); ++i)
        order[starts[stretchOf(aList[i])]++] = quint32(i);
    return order;
}

// The interval order on keyed intervals, and the interval each stands for.
constexpr auto kIntervalBefore = [](const RvKeyedInterval &aA, const RvKeyedInterval &aB) {
    return vCompareKeyedIntervals(aA, aB) < 0;
};
constexpr auto kIntervalOf = [](const RvKeyedInterval &aEntry) { return aEntry.fInterval; };

// Whether the keyed intervals rise strictly in the interval order, and that order is a strict total
// order on them: then every stable sort of them, or of any of them, from any order, gives them in
// this order. Once they rise, the places on one image lie side by side; those are asked of the
// image's tray, whose comparison of places is no order at all in general.
bool vStrictlyRising(const std::vector<RvKeyedInterval> &aKeyed)
{
    for (size_t i = 1; i < aKeyed.size(); ++i)
        if (vCompareKeyedIntervals(aKeyed[i - 1], aKeyed[i]) >= 0)
            return false;
    std::vector<RvFPoint> points;
    for (size_t begin = 0, end = 0; begin < aKeyed.size(); begin = end) {
        const TvImageElement::RvPlace &first = aKeyed[begin].fPlace;
        points.clear();
        for (end = begin; end < aKeyed.size() && aKeyed[end].fPlace.fImageIdx == first.fImageIdx
                          && (aKeyed[end].fPlace.fImage == nullptr) == (first.fImage == nullptr);
             ++end) {
            // Two images of one number would be compared as one.
            if (aKeyed[end].fPlace.fImage != first.fImage)
                return false;
            points.push_back(aKeyed[end].fPlace.fPosition);
        }
        // Intervals on no image follow by index.
        if (first.fImage && !first.fImage->CoreTrayDividers()->OrdersStrictly(points))
            return false;
    }
    return true;
}

// Sorts intervals by the core order, each keyed once: a sort of the whole core compares n log n
// times, and each comparison would otherwise ask both intervals for their image and position.
// Every interval's CoreIdx is its position before the sort (those on no image keep their present
// order by it) and after it. The intervals lie scattered in memory: each is visited once before the
// sort, and once after it, where only a CoreIdx that changed is written. What the calculation keeps
// for the next one of each interval's place, and what the numbering reads of it (aFactsOf), is
// taken in the first visit, and given by core position in aPlaces and aFacts. Intervals that stand
// in order already, as after loading (each is put in its place as it comes) or a calculation, are
// not sorted again where they rise strictly in an order that is a strict total order on them;
// whether theirs is, once sorted, is given too.
template <typename Facts, typename FactsOf>
bool vSortIntervals(std::vector<TvCoreInterval *> &aIntervals, std::vector<TvImageElement::RvPlace> &aPlaces,
                    std::vector<Facts> &aFacts, FactsOf &&aFactsOf)
{
    std::vector<RvKeyedInterval> keyed;
    keyed.reserve(aIntervals.size());
    std::vector<Facts> facts;
    facts.reserve(aIntervals.size());
    for (size_t i = 0; i < aIntervals.size(); ++i) {
        if (i + kReadAhead < aIntervals.size())
            vPrefetchObject<TvCoreInterval>(aIntervals[i + kReadAhead]);
        TvCoreInterval *interval = aIntervals[i];
        interval->setCoreIdx(int(i));
        keyed.push_back({interval, int(i), interval->PlaceInOrder()});
        facts.push_back(aFactsOf(*interval));
    }
    bool strict = vStrictlyRising(keyed);
    if (!strict) {
        vStableMergeSort(keyed, kIntervalBefore);
        strict = vStrictlyRising(keyed);
    }
    aPlaces.resize(keyed.size());
    aFacts.resize(keyed.size());
    for (size_t i = 0; i < keyed.size(); ++i) {
        aIntervals[i] = keyed[i].fInterval;
        aPlaces[i] = keyed[i].fPlace;
        aFacts[i] = facts[size_t(keyed[i].fCoreIdx)];
        if (keyed[i].fCoreIdx != int(i))
            aIntervals[i]->setCoreIdx(int(i));
    }
    return strict;
}

} // namespace

void vInstallAutomaticValues(TvImageElement &aElement, TvOwnAutomaticValue aOwn)
{
    aElement.TemplateRow().setOnGetAutomaticValue(
        [&aElement, own = std::move(aOwn)](TvTemplateRow *, TvTemplateColumn *aColumn, QString &aValue) {
            if (!aElement.getAutomaticValue(aColumn->AutomaticType(), aValue) && !own(*aColumn, aValue))
                aValue = QStringLiteral("Invalid Col Type");
        });
}

// --- piece access -------------------------------------------------------------------------------

// The kind is asked through the interval's own answers (AsSegment, AsSpacer, AsCoreBlock), which
// are what a type test would say at a fraction of its cost: these run for every piece in every pass.
TvCorePieceKind TvCorePieceAccess<TvCoreInterval *>::Kind(const TvCoreInterval *aInterval)
{
    if (aInterval->AsSegment())
        return TvCorePieceKind::Segment;
    if (aInterval->AsSpacer())
        return TvCorePieceKind::Spacer;
    return TvCorePieceKind::CoreBlock;
}

double TvCorePieceAccess<TvCoreInterval *>::LengthM(const TvCoreInterval *aInterval)
{
    if (const TvSegment *segment = aInterval->AsSegment())
        return segment->getLengthM();
    if (const TvSpacer *spacer = aInterval->AsSpacer())
        return spacer->LengthM();
    return 0.0;
}

double TvCorePieceAccess<TvCoreInterval *>::CoreBlockDepthM(const TvCoreInterval *aInterval)
{
    const TvCoreBlock *block = aInterval->AsCoreBlock();
    return block ? block->CoreBlockDepthM() : 0.0;
}

bool TvCorePieceAccess<TvCoreInterval *>::Solid(const TvCoreInterval *aInterval)
{
    const TvSegment *segment = aInterval->AsSegment();
    return segment && segment->Solidity() == segSolid;
}

TvCoreBreak TvCorePieceAccess<TvCoreInterval *>::CoreBreak(const TvCoreInterval *aInterval)
{
    const TvSegment *segment = aInterval->AsSegment();
    return segment ? segment->CoreBreak() : cbNone;
}

void TvCorePieceAccess<TvCoreInterval *>::SetStdDepths(TvCoreInterval *aInterval, double aStartM, double aEndM)
{
    aInterval->StdDepthInterval() = {aStartM, aEndM};
}

void TvCorePieceAccess<TvCoreInterval *>::SetStackedDepths(TvCoreInterval *aInterval, double aStartM, double aEndM)
{
    aInterval->StackedDepthInterval() = {aStartM, aEndM};
}

bool TvCorePieceAccess<TvCoreInterval *>::RQDMContributor(const TvCoreInterval *aInterval)
{
    const TvSegment *segment = aInterval->AsSegment();
    return segment && segment->RQDMContributor();
}

bool TvCorePieceAccess<TvCoreInterval *>::RQDM_MechContributor(const TvCoreInterval *aInterval)
{
    const TvSegment *segment = aInterval->AsSegment();
    return segment && segment->RQDM_MechContributor();
}

// The interval itself is not const here: only the question was asked of a const one.
void TvCorePieceAccess<TvCoreInterval *>::SetRQDMContributor(TvCoreInterval *aInterval, bool aValue)
{
    if (auto *segment = const_cast<TvSegment *>(aInterval->AsSegment()))
        segment->setRQDContributors(aValue, segment->RQDM_MechContributor());
}

void TvCorePieceAccess<TvCoreInterval *>::SetRQDM_MechContributor(TvCoreInterval *aInterval, bool aValue)
{
    if (auto *segment = const_cast<TvSegment *>(aInterval->AsSegment()))
        segment->setRQDContributors(segment->RQDMContributor(), aValue);
}

// --- TvIntervalStats ----------------------------------------------------------------------------

bool TvIntervalStats::CanCalculateStats() const
{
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
    fFigures = {};
    fIntervals.clear();
    if (!CanCalculateStats())
        return;
    fCore = dynamic_cast<TvCore *>(&fEndItem->Core());
    if (!fCore)
        return;

    using Place = RvCorePlace<RvKindedInterval>;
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
    const int from = start.fIndex >= 0 ? start.fIndex + 1 : 0;
    if (end.fIndex > from)
        fIntervals.assign(core.begin() + from, core.begin() + end.fIndex);
}

// --- TvCore -------------------------------------------------------------------------------------

TvCore::TvCore(TvProjectServices &aProject, const TvDataMarkerContainer *aDataMarkerContainer)
    : fProject(&aProject), fDataMarkerContainer(aDataMarkerContainer)
{
}

TvCore::~TvCore() = default;

int TvCore::IndexOf(const TvCoreInterval *aInterval) const
{
    // An interval's CoreIdx is its position, or, after intervals before it have left the core, a
    // little above it (indices are renumbered by the sorts, not by removals): look there first and
    // then downward, and only then through the whole list (a join moves a CoreIdx on purpose).
    if (!fIntervalSet.count(aInterval))
        return -1;
    const int last = int(fIntervals.size()) - 1;
    for (int i = std::min(aInterval->CoreIdx(), last); i >= 0; --i)
        if (fIntervals[size_t(i)] == aInterval)
            return i;
    const auto it = std::find(fIntervals.begin(), fIntervals.end(), aInterval);
    return it == fIntervals.end() ? -1 : int(it - fIntervals.begin());
}

void TvCore::forgetEdits()
{
    fEditsUntracked = true;
    // Clearing a hash set wipes every bucket it ever grew, empty or not, and every element that
    // goes forgets the edits: deleting thousands of elements after a few thousand edits wiped
    // those buckets once for each.
    if (!fChangedElements.empty())
        fChangedElements.clear();
    fNewElements.clear();
}

void TvCore::registerImageElement(TvImageElement *aElement)
{
    if (fImageElements.Add(aElement)) {
        // The list only ever grows at its end, so the count of registrations gives each element's
        // place in it. Should it run out, the elements are counted again in their order.
        if (fRegistrations == std::numeric_limits<quint32>::max()) {
            fRegistrations = 0;
            for (TvImageElement *element : fImageElements.List())
                element->fRegistration = ++fRegistrations;
        } else {
            aElement->fRegistration = ++fRegistrations;
        }
    }
    if (fEditsUntracked)
        return;
    // Many new elements at once (an import) are numbered faster by the full calculation.
    if (fNewElements.size() >= kMostEditsFollowed)
        forgetEdits();
    else
        fNewElements.push_back(aElement);
}

void TvCore::unregisterImageElement(TvImageElement *aElement)
{
    forgetEdits();
    if (fImageElements.Remove(aElement))
        aElement->fRegistration = 0;
}

void TvCore::unregisterCoreItem(TvCoreItem *aItem)
{
    forgetEdits();
    fCoreItems.Remove(aItem);
}

void TvCore::elementChanged(TvImageElement *aElement)
{
    if (fCalculating || fEditsUntracked)
        return;
    // Past a few thousand edits a full calculation costs no more than following them.
    if (fChangedElements.size() >= kMostEditsFollowed)
        forgetEdits();
    else
        fChangedElements.insert(aElement);
}

void TvCore::ReleaseAllElements()
{
    // Blocked for good: a calculation now would read elements half freed.
    BlockDepthAssignment();
    forgetEdits();
    // Each element that goes forgets the edits again: an empty set of few buckets clears at once.
    std::unordered_set<TvImageElement *>().swap(fChangedElements);
    fIntervals.clear();
    fIntervalSet.clear();
    fCoreItems.Clear();
    fImageElements.Clear();
    fFreeItemElements.Clear();
    fSortedItems = {};
    fSortedItemMarkers.clear();
    fNumbered.clear();
    fUnnumbered.clear();
    fItemsRenumbered.clear();
    fIntervalsRenumbered.clear();
    fOthersRenumbered.clear();
    fIntervalPlaces.clear();
    fIntervalFacts.clear();
    fItemFacts.clear();
    fIntervalsStrictlyOrdered = false;
    fFiguresMoved.clear();
    fIntervalInputs.clear();
    fItemOrderClean = false;
    fFreeItemsOrdered = false;
}

void TvCore::registerCoreInterval(TvCoreInterval *aInterval)
{
    forgetEdits();
    if (fIntervalSet.insert(aInterval).second) {
        fIntervals.push_back(aInterval);
        aInterval->setCoreIdx(int(fIntervals.size()) - 1);
    }
    InsertCoreInterval(aInterval);
}

void TvCore::unregisterCoreInterval(TvCoreInterval *aInterval)
{
    forgetEdits();
    const int idx = IndexOf(aInterval);
    if (idx < 0)
        return;
    fIntervalSet.erase(aInterval);
    // The others keep their indices until the next sort: a join compares the indices it read
    // before removing the pieces it joined.
    fIntervals.erase(fIntervals.begin() + idx);
}

void TvCore::renumberFrom(size_t aPosition)
{
    for (size_t i = aPosition; i < fIntervals.size(); ++i)
        fIntervals[i]->setCoreIdx(int(i));
}

void TvCore::InsertCoreInterval(TvCoreInterval *aInterval)
{
    forgetEdits();
    const int oldIdx = IndexOf(aInterval);
    if (oldIdx >= 0)
        fIntervals.erase(fIntervals.begin() + oldIdx);
    int low = 0;
    int high = int(fIntervals.size()) - 1;
    while (low <= high) {
        const int mid = (low + high) / 2;
        if (vCompareCoreIntervals(*fIntervals[size_t(mid)], *aInterval) < 0)
            low = mid + 1;
        else
            high = mid - 1;
    }
    fIntervals.insert(fIntervals.begin() + low, aInterval);
    fIntervalSet.insert(aInterval);
    // Everything between the old and the new place has shifted by one, whichever way it moved.
    renumberFrom(size_t(oldIdx >= 0 ? std::min(oldIdx, low) : low));
}

void TvCore::DoFullCalculation()
{
    if (DepthAssignmentBlocked())
        return;
    // The elements transmit as they are numbered and the core blocks as they take their new
    // figures: none of that is an edit.
    QScopedValueRollback calculating(fCalculating, true);
    if (calculateIncrementally()) {
        ++fIncrementalCount;
        return;
    }
    SortIntervals();
    assignDepthsAndRQDs();
    SortItems();
    SortAndNumberImageElements();
    tellMovedFigures();
    CalculateIntervalStats();
    keepCalculationInputs();
    setFlags(cfIntervalFiguresMoved | cfIntervalFiguresMovedAnywhere);
    Transmit();
}

bool TvCore::IntervalFiguresKeptBetween(int aFrom, int aTo) const
{
    if (!FlagsAreSet(cfIntervalFiguresMoved))
        return FlagsAreSet(cfIntervalFiguresKept);
    if (FlagsAreSet(cfIntervalFiguresMovedAnywhere))
        return false;
    const auto moved = std::lower_bound(fFiguresMovedAt.begin(), fFiguresMovedAt.end(), aFrom);
    return moved == fFiguresMovedAt.end() || *moved > aTo;
}

void TvCore::SortIntervals()
{
    forgetEdits();
    fIntervalsStrictlyOrdered = vSortIntervals(fIntervals, fIntervalPlaces, fIntervalFacts,
                                               [this](const TvImageElement &aElement) { return factsOf(aElement); });
    fFiguresMoved.assign(fIntervals.size(), 0);
}

void TvCore::noteRenumbered(TvCoreItem *aItem)
{
    const int idx = aItem->CoreItemIdx();
    if (idx >= 0 && size_t(idx) < fItemsRenumbered.size() && fSortedItems.fEntries[size_t(idx)].fItem == aItem)
        fItemsRenumbered[size_t(idx)] = 1;
    else
        fOthersRenumbered.push_back(aItem);
}

void TvCore::noteRenumbered(TvCoreInterval *aInterval)
{
    const int idx = aInterval->CoreIdx();
    if (idx >= 0 && size_t(idx) < fIntervalsRenumbered.size() && fIntervals[size_t(idx)] == aInterval)
        fIntervalsRenumbered[size_t(idx)] = 1;
    else
        fOthersRenumbered.push_back(aInterval);
}

void TvCore::noteRenumbered(TvImageElement *aElement)
{
    if (TvCoreItem *item = aElement->AsCoreItem())
        noteRenumbered(item);
    else if (TvCoreInterval *interval = aElement->AsCoreInterval())
        noteRenumbered(interval);
    else
        fOthersRenumbered.push_back(aElement);
}

void TvCore::tellMovedFigures()
{
    // Each element transmits once: those renumbered have already. The marks are read in the order
    // of the walks; the list of other elements is mostly empty.
    std::sort(fOthersRenumbered.begin(), fOthersRenumbered.end());
    const auto marked = [](const std::vector<char> &aMarks, size_t aPosition) {
        return aPosition < aMarks.size() && aMarks[aPosition];
    };
    const auto untold = [this](TvImageElement *aElement) {
        return fOthersRenumbered.empty()
               || !std::binary_search(fOthersRenumbered.begin(), fOthersRenumbered.end(), aElement);
    };
    const size_t n = std::min(fIntervals.size(), fFiguresMoved.size());
    for (size_t i = 0; i < n; ++i)
        if (fFiguresMoved[i] && !marked(fIntervalsRenumbered, i) && untold(fIntervals[i]))
            fIntervals[i]->TransmitCalculated();
    // The items on those intervals: their depths follow the interval's.
    const std::vector<KeyedItem> &entries = fSortedItems.fEntries;
    for (size_t p = 0; p < entries.size(); ++p) {
        const KeyedItem &entry = entries[p];
        if (entry.fCoreIdx >= 0 && size_t(entry.fCoreIdx) < n && fFiguresMoved[size_t(entry.fCoreIdx)]
            && !marked(fItemsRenumbered, p) && entry.fItem->CoreInterval() == fIntervals[size_t(entry.fCoreIdx)]
            && untold(entry.fItem))
            entry.fItem->TransmitCalculated();
    }
    fFiguresMoved.clear();
    fItemsRenumbered.clear();
    fIntervalsRenumbered.clear();
    fOthersRenumbered.clear();
}

namespace {

// An interval of the core with what the depth and RQD passes read of it gathered in one visit: its
// kind, length, block depth, solidity and break, its depths and RQD flags. The passes read and write
// the pieces, which lie side by side, not the intervals, which lie scattered; the depths and flags
// are written back to an interval once, at the end, and only where they changed. Whether anything
// the views show of the interval moved is noted as the passes write it.
struct RvCorePiece
{
    TvCoreInterval *fInterval = nullptr;
    TvCorePieceKind fKind = TvCorePieceKind::CoreBlock;
    bool fOnImage = false;
    bool fSolid = false; // a solid segment
    TvCoreBreak fCoreBreak = cbNone; // a segment's
    double fLengthM = 0.0; // a segment's or a spacer's
    double fCoreBlockDepthM = 0.0; // a core block's
    TvCoreInterval::RvInterval fStd;
    TvCoreInterval::RvInterval fStacked;
    bool fDepthsMoved = false;
    bool fRQD = false;
    bool fRQDMech = false;
    bool fRQDWas = false;
    bool fRQDMechWas = false;
    bool fMoved = false;

    TvSegment *segment() const { return fKind == TvCorePieceKind::Segment ? static_cast<TvSegment *>(fInterval) : nullptr; }
    void setDepths(TvCoreInterval::RvInterval &aDepths, double aStartM, double aEndM)
    {
        const auto same = [](double aA, double aB) { return std::memcmp(&aA, &aB, sizeof aA) == 0; };
        if (!same(aDepths.fStartDepthM, aStartM) || !same(aDepths.fEndDepthM, aEndM)) {
            aDepths = {aStartM, aEndM};
            fDepthsMoved = true;
            fMoved = true;
        }
    }
};

std::vector<RvCorePiece> vPiecesOf(const std::vector<TvCoreInterval *> &aIntervals)
{
    using A = TvCorePieceAccess<TvCoreInterval *>;
    std::vector<RvCorePiece> pieces;
    pieces.reserve(aIntervals.size());
    for (size_t i = 0; i < aIntervals.size(); ++i) {
        if (i + kReadAhead < aIntervals.size())
            vPrefetchObject<TvCoreInterval>(aIntervals[i + kReadAhead]);
        TvCoreInterval *interval = aIntervals[i];
        RvCorePiece &piece = pieces.emplace_back();
        piece.fInterval = interval;
        piece.fKind = A::Kind(interval);
        piece.fOnImage = interval->Image() != nullptr;
        piece.fStd = interval->StdDepthInterval();
        piece.fStacked = interval->StackedDepthInterval();
        switch (piece.fKind) {
        case TvCorePieceKind::Segment: {
            const TvSegment *segment = piece.segment();
            piece.fSolid = segment->Solidity() == segSolid;
            piece.fCoreBreak = segment->CoreBreak();
            piece.fLengthM = segment->getLengthM();
            piece.fRQD = piece.fRQDWas = segment->RQDMContributor();
            piece.fRQDMech = piece.fRQDMechWas = segment->RQDM_MechContributor();
            break;
        }
        case TvCorePieceKind::Spacer:
            piece.fLengthM = static_cast<const TvSpacer *>(interval)->LengthM();
            break;
        case TvCorePieceKind::CoreBlock:
            piece.fCoreBlockDepthM = static_cast<const TvCoreBlock *>(interval)->CoreBlockDepthM();
            break;
        }
    }
    return pieces;
}

} // namespace

template <>
struct TvCorePieceAccess<RvCorePiece *>
{
    static TvCorePieceKind Kind(const RvCorePiece *aP) { return aP->fKind; }
    static double LengthM(const RvCorePiece *aP) { return aP->fLengthM; }
    static double CoreBlockDepthM(const RvCorePiece *aP) { return aP->fCoreBlockDepthM; }
    static bool OnImage(const RvCorePiece *aP) { return aP->fOnImage; }
    static bool Solid(const RvCorePiece *aP) { return aP->fSolid; }
    static TvCoreBreak CoreBreak(const RvCorePiece *aP) { return aP->fCoreBreak; }
    static double StdStartDepthM(const RvCorePiece *aP) { return aP->fStd.fStartDepthM; }
    static double StdEndDepthM(const RvCorePiece *aP) { return aP->fStd.fEndDepthM; }
    static double StackedStartDepthM(const RvCorePiece *aP) { return aP->fStacked.fStartDepthM; }
    static double StackedEndDepthM(const RvCorePiece *aP) { return aP->fStacked.fEndDepthM; }
    static void SetStdDepths(RvCorePiece *aP, double aStartM, double aEndM) { aP->setDepths(aP->fStd, aStartM, aEndM); }
    static void SetStackedDepths(RvCorePiece *aP, double aStartM, double aEndM)
    {
        aP->setDepths(aP->fStacked, aStartM, aEndM);
    }
    static bool RQDMContributor(const RvCorePiece *aP) { return aP->fRQD; }
    static bool RQDM_MechContributor(const RvCorePiece *aP) { return aP->fRQDMech; }
    static void SetRQDMContributor(RvCorePiece *aP, bool aValue)
    {
        if (aP->segment())
            aP->fRQD = aValue;
    }
    static void SetRQDM_MechContributor(RvCorePiece *aP, bool aValue)
    {
        if (aP->segment())
            aP->fRQDMech = aValue;
    }
};

namespace {

// The pieces of the core as pointers, the form the arithmetic iterates over; the depths and RQD
// flags that the pass changed are written back. Gives the pieces as the pass left them.
template <typename F>
std::vector<RvCorePiece> vOverPieces(const std::vector<TvCoreInterval *> &aIntervals, F &&aPass)
{
    std::vector<RvCorePiece> pieces = vPiecesOf(aIntervals);
    std::vector<RvCorePiece *> order;
    order.reserve(pieces.size());
    for (RvCorePiece &piece : pieces)
        order.push_back(&piece);
    aPass(order.begin(), order.end());
    for (RvCorePiece &piece : pieces) {
        if (piece.fDepthsMoved) {
            piece.fInterval->StdDepthInterval() = piece.fStd;
            piece.fInterval->StackedDepthInterval() = piece.fStacked;
        }
        if (piece.fRQD != piece.fRQDWas || piece.fRQDMech != piece.fRQDMechWas) {
            piece.segment()->setRQDContributors(piece.fRQD, piece.fRQDMech);
            piece.fMoved = true;
        }
    }
    return pieces;
}

// Notes, by core position, the pieces whose figures the pass moved.
void vNoteMoved(std::vector<char> &aMoved, const std::vector<RvCorePiece> &aPieces)
{
    aMoved.resize(aPieces.size(), 0);
    for (size_t i = 0; i < aPieces.size(); ++i)
        aMoved[i] = char(aMoved[i] | char(aPieces[i].fMoved));
}

} // namespace

void TvCore::AssignDepths()
{
    forgetEdits();
    if (!DepthAssignmentBlocked())
        vNoteMoved(fFiguresMoved, vOverPieces(fIntervals, [](auto aFirst, auto aLast) { vAssignDepths(aFirst, aLast); }));
}

// The two passes read the same pieces, which are gathered once for both: neither reads what the
// other writes. The pieces also hold what the next calculation compares the intervals against; with
// the places and markers that the interval sort took, those are kept here, so that no third visit to
// every interval is needed.
void TvCore::assignDepthsAndRQDs()
{
    forgetEdits();
    if (DepthAssignmentBlocked())
        return;
    const std::vector<RvCorePiece> pieces = vOverPieces(fIntervals, [](auto aFirst, auto aLast) {
        vAssignDepths(aFirst, aLast);
        vCalculateRQDs(aFirst, aLast);
    });
    vNoteMoved(fFiguresMoved, pieces);
    fIntervalInputs.clear();
    if (fIntervalPlaces.size() != pieces.size() || fIntervalFacts.size() != pieces.size())
        return; // the intervals were not sorted just before: keepCalculationInputs reads them
    using A = TvCorePieceAccess<RvCorePiece *>;
    fIntervalInputs.reserve(pieces.size());
    for (size_t i = 0; i < pieces.size(); ++i) {
        const RvCorePiece *piece = &pieces[i];
        fIntervalInputs.push_back({fIntervalFacts[i].fMarker, fIntervalPlaces[i], piece->fKind, A::LengthM(piece),
                                   A::CoreBlockDepthM(piece), A::Solid(piece), A::CoreBreak(piece)});
    }
}

void TvCore::CalculateRQDs()
{
    forgetEdits();
    if (!DepthAssignmentBlocked())
        vNoteMoved(fFiguresMoved, vOverPieces(fIntervals, [](auto aFirst, auto aLast) { vCalculateRQDs(aFirst, aLast); }));
}

namespace {

// Two offsets on one interval far enough apart that the near-equality rule of the item order
// cannot tie them, nor tie anything that lies beyond them (its tolerance is a millionth of this).
bool vCleanlyApart(double aLowerM, double aUpperM)
{
    return aUpperM - aLowerM > 1e-9 * std::max({1.0, std::fabs(aLowerM), std::fabs(aUpperM)});
}

// How many items on no interval the order of items asks pair by pair; more are sorted.
constexpr size_t kMostFreeItemsOrdered = 256;

// Two places the element order reads alike, compared as stored bits: a place that moved by any
// amount may change the order.
bool vSamePlace(const TvImageElement::RvPlace &aA, const TvImageElement::RvPlace &aB)
{
    const auto same = [](double aX, double aY) { return std::memcmp(&aX, &aY, sizeof aX) == 0; };
    return aA.fImage == aB.fImage && aA.fImageIdx == aB.fImageIdx && same(aA.fPosition.X, aB.fPosition.X)
           && same(aA.fPosition.Y, aB.fPosition.Y);
}

// Whether the items on no interval, from aFrom to the end (after every item on one), stand in an
// order the merge sort keeps: no item compares below one before it. The tray rows of an image are
// not a transitive order, so they are asked pair by pair, and only while they are few.
// aTrueOrder tells whether, besides, they stand in a true order: runs of items that tie with one
// another, each run below every item after it. Any sort gives such an order, ties in the order they
// came in.
bool vTailInOrder(const std::vector<TvCore::KeyedItem> &aEntries, const std::vector<TvImageElement::RvPlace> &aPlaces,
                  size_t aFrom, bool *aTrueOrder = nullptr)
{
    if (aTrueOrder)
        *aTrueOrder = false;
    if (aEntries.size() - aFrom > kMostFreeItemsOrdered)
        return false;
    // An item on an interval after one on none is out of order, and has no place to compare.
    if (std::any_of(aEntries.begin() + std::ptrdiff_t(aFrom), aEntries.end(),
                    [](const TvCore::KeyedItem &aEntry) { return aEntry.fCoreIdx >= 0; }))
        return false;
    // The places compare antisymmetrically, so the one question per pair also tells whether the
    // two tie, which in a true order they do exactly when no step up lies between them.
    const auto compare = [&](size_t aA, size_t aB) {
        return TvImageElement::ComparePlaces(aPlaces[size_t(aEntries[aA].fPlaceIdx)],
                                             aPlaces[size_t(aEntries[aB].fPlaceIdx)]);
    };
    std::vector<size_t> run(aEntries.size() - aFrom, 0);
    for (size_t i = aFrom + 1; i < aEntries.size(); ++i)
        run[i - aFrom] = run[i - 1 - aFrom] + (compare(i, i - 1) != 0);
    bool trueOrder = true;
    for (size_t a = aFrom; a < aEntries.size(); ++a) {
        for (size_t b = a + 1; b < aEntries.size(); ++b) {
            const int comparison = compare(b, a);
            if (comparison < 0)
                return false;
            trueOrder = trueOrder && (comparison == 0) == (run[a - aFrom] == run[b - aFrom]);
        }
    }
    if (aTrueOrder)
        *aTrueOrder = trueOrder;
    return true;
}

// Whether sorting the keyed items again would leave them as they are: a merge sort moves an item
// only past one that it compares below, so it keeps an order in which no item compares below one
// before it. Items on intervals have that when they rise by interval and, on one interval, by
// offset (an offset that is not a number rises past nothing).
bool vKeptBySort(const std::vector<TvCore::KeyedItem> &aEntries, const std::vector<TvImageElement::RvPlace> &aPlaces)
{
    size_t i = 0;
    for (; i < aEntries.size() && aEntries[i].fCoreIdx >= 0; ++i) {
        if (i == 0)
            continue;
        const TvCore::KeyedItem &a = aEntries[i - 1];
        const TvCore::KeyedItem &b = aEntries[i];
        if (b.fCoreIdx < a.fCoreIdx || (b.fCoreIdx == a.fCoreIdx && !(a.fOffsetM <= b.fOffsetM)))
            return false;
    }
    return vTailInOrder(aEntries, aPlaces, i);
}

// Whether sorting the keyed items again would leave them as they are whatever order they came in:
// items on one interval have that when their offsets rise and no two of them are near without
// being equal (then the item order is a true order, ties being exact). aFreeInTrueOrder tells
// whether, besides, the items on no interval stand in a true order.
bool vItemOrderClean(const std::vector<TvCore::KeyedItem> &aEntries, const std::vector<TvImageElement::RvPlace> &aPlaces,
                     bool &aFreeInTrueOrder)
{
    size_t i = 1;
    for (; i < aEntries.size() && aEntries[i].fCoreIdx >= 0; ++i) {
        const TvCore::KeyedItem &a = aEntries[i - 1];
        const TvCore::KeyedItem &b = aEntries[i];
        if (a.fCoreIdx == b.fCoreIdx && a.fOffsetM != b.fOffsetM && !vCleanlyApart(a.fOffsetM, b.fOffsetM))
            return false;
    }
    return vTailInOrder(aEntries, aPlaces, aEntries.empty() || aEntries[0].fCoreIdx < 0 ? 0 : i, &aFreeInTrueOrder);
}

} // namespace

// The item order puts items by interval first, and an interval's position is a small whole number:
// the items are dealt out by interval in one stable pass over compact keys, and only the few on one
// interval are ordered by offset among themselves. Where the item order is a true order on the
// items at hand, every stable sort gives the one result, ties in the order they came in, so this is
// the merge sort's result. That holds when, on each interval, no two offsets are near without being
// equal (nor is any not a number), and the items on no interval, which follow all the others, stand
// in a true order of their places once sorted; both are checked here, and where either fails nothing
// has moved and the caller merge-sorts.
bool TvCore::KeyedItems::sortByIntervals()
{
    const size_t count = fEntries.size();
    int highest = -1;
    size_t freeCount = 0;
    for (const KeyedItem &entry : fEntries) {
        if (entry.fCoreIdx < 0)
            ++freeCount;
        else if (std::isnan(entry.fOffsetM))
            return false;
        else
            highest = std::max(highest, entry.fCoreIdx);
    }
    // A few items over a long core (one marker's, for an export) are sorted faster by merging.
    if (size_t(highest + 1) > 4 * count + 64 || freeCount > kMostFreeItemsOrdered)
        return false;
    // ends[k] is first where interval k's items start, and after dealing where they end.
    std::vector<quint32> ends(size_t(highest + 2), 0);
    for (const KeyedItem &entry : fEntries)
        if (entry.fCoreIdx >= 0)
            ++ends[size_t(entry.fCoreIdx) + 1];
    for (size_t k = 1; k < ends.size(); ++k)
        ends[k] += ends[k - 1];
    std::vector<KeyedItem> dealt(count);
    size_t nextFree = count - freeCount;
    for (const KeyedItem &entry : fEntries)
        dealt[entry.fCoreIdx >= 0 ? ends[size_t(entry.fCoreIdx)]++ : nextFree++] = entry;

    const auto byOffset = [](const KeyedItem &aA, const KeyedItem &aB) { return aA.fOffsetM < aB.fOffsetM; };
    size_t begin = 0;
    for (size_t k = 0; k + 1 < ends.size(); ++k) {
        const size_t end = ends[k];
        if (end - begin > 1) {
            const auto first = dealt.begin() + std::ptrdiff_t(begin);
            const auto last = dealt.begin() + std::ptrdiff_t(end);
            // Mostly a handful of items: an insertion sort, stable, moves them in place.
            if (end - begin <= 16) {
                for (auto it = first + 1; it != last; ++it)
                    for (auto at = it; at != first && byOffset(*at, *(at - 1)); --at)
                        std::iter_swap(at, at - 1);
            } else {
                std::stable_sort(first, last, byOffset);
            }
            for (auto it = first + 1; it != last; ++it)
                if ((it - 1)->fOffsetM != it->fOffsetM && !vCleanlyApart((it - 1)->fOffsetM, it->fOffsetM))
                    return false;
        }
        begin = end;
    }
    if (freeCount > 1) {
        const size_t from = count - freeCount;
        std::vector<KeyedItem> free(dealt.begin() + std::ptrdiff_t(from), dealt.end());
        vStableMergeSort(free, [this](const KeyedItem &aA, const KeyedItem &aB) { return Before(aA, aB); });
        std::copy(free.begin(), free.end(), dealt.begin() + std::ptrdiff_t(from));
        bool trueOrder = false;
        if (!vTailInOrder(dealt, fPlaces, from, &trueOrder) || !trueOrder)
            return false;
    }
    fEntries.swap(dealt);
    return true;
}

void TvCore::KeyedItems::Add(TvCoreItem *aItem)
{
    fEntries.emplace_back();
    Place(fEntries.size() - 1, aItem);
}

void TvCore::KeyedItems::Place(size_t aAt, TvCoreItem *aItem)
{
    if (const TvCoreInterval *interval = aItem->CoreInterval()) {
        fEntries[aAt] = {aItem, interval->CoreIdx(), -1, aItem->intervalOffsetM()};
        return;
    }
    fEntries[aAt] = {aItem, -1, int(fPlaces.size()), 0.0};
    fPlaces.push_back(aItem->PlaceInOrder());
}

inline TvCore::RvElementFacts TvCore::factsOf(const TvImageElement &aElement) const
{
    const TvDataMarker *marker = aElement.DataMarker();
    return {marker, aElement.Image(), aElement.Registration(), !marker || !fLogs || fLogs->TakesItemNumber(aElement)};
}

TvCore::KeyedItem TvCore::keyedAgain(TvCoreItem *aItem)
{
    const int idx = aItem->CoreItemIdx();
    const std::vector<KeyedItem> &entries = fSortedItems.fEntries;
    if (idx >= 0 && size_t(idx) < entries.size() && entries[size_t(idx)].fItem == aItem)
        return entries[size_t(idx)];
    // An item the last sort did not see: keyed now, beside the others.
    fSortedItems.Add(aItem);
    return fSortedItems.fEntries.back();
}

void TvCore::SortItems()
{
    forgetEdits();
    if (DepthAssignmentBlocked())
        return;
    // Every item keyed in one pass that moves nothing (segments keep their axis start meanwhile),
    // and given its present position as its index while it is at hand: after a calculation the items
    // stand in core order, and mostly still do at the next one, where the sort would leave them as
    // they are.
    const std::vector<TvCoreItem *> &items = fCoreItems.List();
    fSortedItems = {};
    fSortedItems.fEntries.resize(items.size());
    fItemFacts.resize(items.size());
    {
        TvSegmentAxisStartScope scope;
        // The items are taken in the order they lie in memory, and an item's offset reads the
        // segment it lies on, scattered further: asked for once the item that leads to it has
        // come in. Each item's key is its own, whatever order they are worked out in.
        const std::vector<quint32> inMemory = vInMemoryOrder(items);
        constexpr size_t kSegmentAhead = kReadAhead / 2;
        for (size_t k = 0; k < inMemory.size(); ++k) {
            if (k + kReadAhead < inMemory.size())
                items[inMemory[k + kReadAhead]]->PrefetchForItemSort();
            if (k + kSegmentAhead < inMemory.size())
                if (const TvCoreInterval *interval = items[inMemory[k + kSegmentAhead]]->CoreInterval())
                    vPrefetchObject<TvSegment>(interval);
            const size_t i = inMemory[k];
            TvCoreItem *item = items[i];
            fSortedItems.Place(i, item);
            fItemFacts[i] = factsOf(*item);
            if (item->CoreItemIdx() != int(i))
                item->setCoreItemIdx(int(i));
        }
    }
    if (!vKeptBySort(fSortedItems.fEntries, fSortedItems.fPlaces)) {
        fSortedItems.Sort();
        // Each item's index is its position before the sort until it is given the new one: it
        // tells where its facts stand meanwhile.
        const std::vector<KeyedItem> &entries = fSortedItems.fEntries;
        std::vector<TvCoreItem *> sorted(entries.size());
        std::vector<RvElementFacts> facts(entries.size());
        for (size_t p = 0; p < entries.size(); ++p) {
            if (p + kReadAhead < entries.size())
                entries[p + kReadAhead].fItem->PrefetchCoreItemIdx();
            TvCoreItem *item = entries[p].fItem;
            facts[p] = fItemFacts[size_t(item->CoreItemIdx())];
            item->setCoreItemIdx(int(p));
            sorted[p] = item;
        }
        fItemFacts.swap(facts);
        fCoreItems.Reorder(std::move(sorted));
    }
    fSortedItemMarkers.resize(fItemFacts.size());
    for (size_t p = 0; p < fItemFacts.size(); ++p)
        fSortedItemMarkers[p] = fItemFacts[p].fMarker;
    fItemOrderClean = vItemOrderClean(fSortedItems.fEntries, fSortedItems.fPlaces, fFreeItemsOrdered);
}

namespace {

// An element of a marker's list, with what numbering asks of it found in the one pass that reads
// the element anyway: its kind and, for a core item, its keyed place from the item sort.
struct RvNumbered
{
    TvImageElement *fElement;
    TvCoreInterval *fInterval;
    int fIntervalIdx; // an interval's CoreIdx
    bool fIsItem;
    TvCore::KeyedItem fKeyed;
};

// One marker's elements in element order and, for those that the item sort placed, their positions
// in this list taken in core order.
struct RvMarkerElements
{
    std::vector<RvNumbered> fElements;
    std::vector<int> fInCoreOrder;
};

// Numbers the elements 1, 2, 3, ... in the order given. An element whose number changes transmits
// and is handed to aNoteRenumbered; one that keeps its number is left alone (its views have nothing
// new to show).
// The elements come in core order, scattered in memory: each one's number is asked for some steps
// ahead, and only for one that will be renumbered what its transmission reads besides (a
// calculation repeated on an unchanged project renumbers nothing). It tells the listeners that hear
// what the calculation gives (views), as scattered again: their list is asked for once the element
// has come in, and they themselves once the list has. The elements before aFrom are known to keep
// their numbers.
template <typename Range, typename ElementOf, typename Note>
void vNumberAsListed(const Range &aOrder, ElementOf &&aElementOf, Note &&aNoteRenumbered, size_t aFrom = 0)
{
    constexpr size_t kNumberAhead = kReadAhead + 2;
    constexpr size_t kListAhead = kReadAhead - 2;
    constexpr size_t kListenersAhead = kReadAhead - 4;
    const auto renumbered = [](const TvImageElement *aElement, size_t aPosition) {
        return aElement->ItemNumber() != int(aPosition + 1);
    };
    int number = int(aFrom);
    const size_t count = aOrder.size();
    for (size_t i = aFrom; i < count; ++i) {
        if (i + kNumberAhead < count)
            aElementOf(aOrder[i + kNumberAhead])->PrefetchNumber();
        if (i + kReadAhead < count) {
            const TvImageElement *ahead = aElementOf(aOrder[i + kReadAhead]);
            if (renumbered(ahead, i + kReadAhead))
                ahead->PrefetchForNumbering();
        }
        if (i + kListAhead < count) {
            const TvImageElement *ahead = aElementOf(aOrder[i + kListAhead]);
            if (renumbered(ahead, i + kListAhead))
                ahead->PrefetchListenerList(TvRadio::TvHearing::AllButCalculated);
        }
        if (i + kListenersAhead < count) {
            const TvImageElement *ahead = aElementOf(aOrder[i + kListenersAhead]);
            if (renumbered(ahead, i + kListenersAhead))
                ahead->PrefetchListeners(TvRadio::TvHearing::AllButCalculated);
        }
        auto *element = aElementOf(aOrder[i]);
        if (element->ItemNumber() != ++number) {
            element->setItemNumber(number);
            aNoteRenumbered(element);
        }
    }
}

// The order in which a stable sort by the item order would leave one marker's items, read off the
// order of all the items instead of sorting them again. That holds when every one of them lies on an
// interval and, in core order, no two on one interval are near without being equal: then the item
// order is a true order on them whose ties are exact, and a stable sort of them in element order
// gives them in core order, items of equal place in element order. aOrder holds the items in core
// order, each as a number that aKeyOf takes to its keyed place and aTieBefore orders as the element
// order does; empty when that cannot be shown (the caller sorts).
template <typename KeyOf, typename TieBefore>
std::vector<int> vItemsInSortedOrder(std::vector<int> aOrder, KeyOf &&aKeyOf, TieBefore &&aTieBefore)
{
    size_t runStart = 0;
    const auto closeRun = [&](size_t aEnd) {
        if (aEnd - runStart > 1)
            std::sort(aOrder.begin() + std::ptrdiff_t(runStart), aOrder.begin() + std::ptrdiff_t(aEnd), aTieBefore);
        runStart = aEnd;
    };
    for (size_t i = 0; i < aOrder.size(); ++i) {
        const TvCore::KeyedItem &key = aKeyOf(aOrder[i]);
        if (key.fCoreIdx < 0)
            return {};
        if (i == 0)
            continue;
        const TvCore::KeyedItem &before = aKeyOf(aOrder[i - 1]);
        if (before.fCoreIdx == key.fCoreIdx && before.fOffsetM == key.fOffsetM)
            continue;
        if (before.fCoreIdx > key.fCoreIdx
            || (before.fCoreIdx == key.fCoreIdx && !vCleanlyApart(before.fOffsetM, key.fOffsetM)))
            return {};
        closeRun(i);
    }
    closeRun(aOrder.size());
    return aOrder;
}

// The same for one marker's list from the walk over the elements: its items are numbered by their
// positions in the list, which is in element order.
std::vector<int> vItemsInSortedOrder(RvMarkerElements &aMarker)
{
    const std::vector<RvNumbered> &elements = aMarker.fElements;
    if (aMarker.fInCoreOrder.size() != elements.size())
        return {};
    return vItemsInSortedOrder(
        std::move(aMarker.fInCoreOrder),
        [&](int aPosition) -> const TvCore::KeyedItem & { return elements[size_t(aPosition)].fKeyed; }, std::less<>());
}

// Which elements a marker numbers in an order of their own: core items in the item order,
// intervals in the core's; any other elements it numbers in the order of elements.
enum class TvMarkerKind { Items, Intervals, Other };

TvMarkerKind vMarkerKind(const TvDataMarker &aMarker)
{
    switch (aMarker.DataType()) {
    case TvDataMarker::dmPoint:
    case TvDataMarker::dmStructure:
    case TvDataMarker::dmContinuousInterval:
    case TvDataMarker::dmDiscreteInterval:
        return TvMarkerKind::Items;
    case TvDataMarker::dmCoreBlock:
    case TvDataMarker::dmSegment:
    case TvDataMarker::dmSpacer:
        return TvMarkerKind::Intervals;
    default:
        return TvMarkerKind::Other;
    }
}

// The order of elements, where no order of their own kind holds, and the element each sorted
// entry stands for.
constexpr auto kElementBefore = [](const TvImageElement *aA, const TvImageElement *aB) {
    return aA->CompareToElement(*aB) < 0;
};
constexpr auto kElementItself = [](TvImageElement *aElement) { return aElement; };

// Sorts one marker's elements, given in element order in the form its comparer reads, and numbers
// them in that order.
template <typename Entry, typename Before, typename ElementOf, typename Note>
std::vector<Entry> numberSorted(std::vector<Entry> aEntries, Before &&aBefore, ElementOf &&aElementOf,
                                Note &&aNoteRenumbered)
{
    vStableMergeSort(aEntries, aBefore);
    vNumberAsListed(aEntries, aElementOf, aNoteRenumbered);
    return aEntries;
}

// The same for elements in a marker's list, each taken once into that form.
template <typename Entry, typename Take, typename Before, typename ElementOf, typename Note>
std::vector<Entry> numberInOrder(const std::vector<RvNumbered> &aElements, Take &&aTake, Before &&aBefore,
                                 ElementOf &&aElementOf, Note &&aNoteRenumbered)
{
    std::vector<Entry> entries;
    entries.reserve(aElements.size());
    for (const RvNumbered &element : aElements)
        entries.push_back(aTake(element));
    return numberSorted(std::move(entries), aBefore, aElementOf, aNoteRenumbered);
}

} // namespace

void TvCore::SortAndNumberImageElements()
{
    forgetEdits();
    fNumbered.clear();
    fItemsRenumbered.assign(fSortedItems.fEntries.size(), 0);
    fIntervalsRenumbered.assign(fIntervals.size(), 0);
    fOthersRenumbered.clear();
    fImageInputs.clear();
    fUnnumbered.clear();
    if (DepthAssignmentBlocked() || !fDataMarkerContainer)
        return;
    if (!numberFromTheSorts())
        numberFromTheElementList();
    // The short road numbers a marker's free items in the order of the row of free items; the
    // numbering takes ties in element order, the item sort in the order the items came in, so that
    // holds only where each marker's free items came out numbered upward along the row.
    if (fFreeItemsOrdered) {
        const std::vector<KeyedItem> &entries = fSortedItems.fEntries;
        std::vector<std::pair<const TvDataMarker *, int>> lastNumbers;
        for (size_t i = size_t(std::partition_point(entries.begin(), entries.end(),
                                                    [](const KeyedItem &aE) { return aE.fCoreIdx >= 0; })
                               - entries.begin());
             i < entries.size() && fFreeItemsOrdered; ++i) {
            TvCoreItem *item = entries[i].fItem;
            const TvDataMarker *marker = fSortedItemMarkers[i];
            if (!marker || std::binary_search(fUnnumbered.begin(), fUnnumbered.end(), item))
                continue;
            auto last = std::find_if(lastNumbers.begin(), lastNumbers.end(),
                                     [marker](const auto &aLast) { return aLast.first == marker; });
            if (last == lastNumbers.end())
                last = lastNumbers.insert(lastNumbers.end(), {marker, 0});
            fFreeItemsOrdered = item->ItemNumber() > last->second;
            last->second = item->ItemNumber();
        }
    }
}

void TvCore::numberItemsBySort(std::vector<KeyedItem> aKeyed, RvNumberedMarker &aNumbered)
{
    const std::vector<KeyedItem> order = numberSorted(
        std::move(aKeyed), [this](const KeyedItem &aA, const KeyedItem &aB) { return fSortedItems.Before(aA, aB); },
        [](const KeyedItem &aEntry) { return aEntry.fItem; }, [this](TvCoreItem *aItem) { noteRenumbered(aItem); });
    for (const KeyedItem &entry : order)
        aNumbered.fItems.push_back(entry.fItem);
}

bool TvCore::numberFromTheSorts()
{
    const std::vector<KeyedItem> &entries = fSortedItems.fEntries;
    // The sorts of this calculation took the facts of every item and interval; the free items of
    // the free-item log, which are few, are read here. Those are all the elements when each of
    // them is registered once and there are as many elements as items, intervals and free items.
    const std::vector<TvImageElement *> &freeItemElements = fFreeItemElements.List();
    if (!fCalculating || fItemFacts.size() != entries.size() || fIntervalFacts.size() != fIntervals.size()
        || fIntervalPlaces.size() != fIntervals.size()
        || fImageElements.List().size() != entries.size() + fIntervals.size() + freeItemElements.size())
        return false;
    std::vector<RvElementFacts> freeItemFacts;
    freeItemFacts.reserve(freeItemElements.size());
    for (const TvImageElement *item : freeItemElements)
        freeItemFacts.push_back(factsOf(*item));
    const auto registered = [](const RvElementFacts &aFacts) { return aFacts.fRegistration != 0; };
    if (!std::all_of(fItemFacts.begin(), fItemFacts.end(), registered)
        || !std::all_of(fIntervalFacts.begin(), fIntervalFacts.end(), registered)
        || !std::all_of(freeItemFacts.begin(), freeItemFacts.end(), registered))
        return false;
    const auto noteRenumbered = [this](auto *aElement) { this->noteRenumbered(aElement); };

    // Each marker's share: the positions of its items in the item order and of its intervals in
    // the core, both in core order, and its free items. The same pass takes the images that the
    // next calculation compares against.
    struct RvShare
    {
        std::vector<int> fItems;
        std::vector<int> fIntervals;
        std::vector<int> fFreeItemElements;
    };
    std::unordered_map<const TvDataMarker *, RvShare> shares;
    std::unordered_set<const TvImage *> seenImages;
    const TvImage *lastImage = nullptr;
    const TvDataMarker *lastMarker = nullptr;
    RvShare *lastShare = nullptr;
    const auto take = [&](const RvElementFacts &aFacts, TvImageElement *aElement) -> RvShare * {
        if (aFacts.fImage && aFacts.fImage != lastImage) {
            lastImage = aFacts.fImage;
            if (seenImages.insert(aFacts.fImage).second)
                fImageInputs.push_back(RvImageInputs::Of(aFacts.fImage));
        }
        if (!aFacts.fMarker)
            return nullptr;
        if (!aFacts.fTakesNumber) {
            fUnnumbered.push_back(aElement);
            return nullptr;
        }
        if (aFacts.fMarker != lastMarker) {
            lastMarker = aFacts.fMarker;
            lastShare = &shares[aFacts.fMarker];
        }
        return lastShare;
    };
    for (size_t p = 0; p < entries.size(); ++p)
        if (RvShare *share = take(fItemFacts[p], entries[p].fItem))
            share->fItems.push_back(int(p));
    for (size_t i = 0; i < fIntervals.size(); ++i)
        if (RvShare *share = take(fIntervalFacts[i], fIntervals[i]))
            share->fIntervals.push_back(int(i));
    for (size_t i = 0; i < freeItemElements.size(); ++i)
        if (RvShare *share = take(freeItemFacts[i], freeItemElements[i]))
            share->fFreeItemElements.push_back(int(i));
    std::sort(fUnnumbered.begin(), fUnnumbered.end());

    // A share's elements in element order, which a later registration follows.
    const auto inElementOrder = [](std::vector<std::pair<quint32, TvImageElement *>> aElements) {
        std::sort(aElements.begin(), aElements.end(),
                  [](const auto &aA, const auto &aB) { return aA.first < aB.first; });
        return aElements;
    };
    // Positions into aFacts, by registration; and a share's items or intervals in element order.
    const auto byRegistration = [](const std::vector<RvElementFacts> &aFacts) {
        return [&aFacts](int aA, int aB) { return aFacts[size_t(aA)].fRegistration < aFacts[size_t(aB)].fRegistration; };
    };
    const auto inElementOrderOf = [&](std::vector<int> aPositions, const std::vector<RvElementFacts> &aFacts) {
        std::sort(aPositions.begin(), aPositions.end(), byRegistration(aFacts));
        return aPositions;
    };

    for (const TvDataMarker *marker : fDataMarkerContainer->DataMarkers()) {
        const auto found = shares.find(marker);
        if (found == shares.end())
            continue;
        const RvShare &share = found->second;
        const TvMarkerKind kind = vMarkerKind(*marker);
        if (kind == TvMarkerKind::Items && share.fIntervals.empty() && share.fFreeItemElements.empty()) {
            RvNumberedMarker &numbered = fNumbered[marker];
            numbered.fAsItems = true;
            numbered.fItems.reserve(share.fItems.size());
            const std::vector<int> inOrder = vItemsInSortedOrder(
                share.fItems, [&](int aPosition) -> const KeyedItem & { return entries[size_t(aPosition)]; },
                byRegistration(fItemFacts));
            if (!inOrder.empty()) {
                for (int position : inOrder)
                    numbered.fItems.push_back(entries[size_t(position)].fItem);
                vNumberAsListed(numbered.fItems, [](TvCoreItem *aItem) { return aItem; }, noteRenumbered);
                continue;
            }
            std::vector<KeyedItem> keyed;
            keyed.reserve(share.fItems.size());
            for (int position : inElementOrderOf(share.fItems, fItemFacts))
                keyed.push_back(entries[size_t(position)]);
            numberItemsBySort(std::move(keyed), numbered);
            continue;
        }
        if (kind == TvMarkerKind::Intervals && share.fItems.empty() && share.fFreeItemElements.empty()) {
            // Where the interval sort showed its order a strict total order, the share stands
            // in it already.
            if (fIntervalsStrictlyOrdered) {
                vNumberAsListed(share.fIntervals, [this](int aPosition) { return fIntervals[size_t(aPosition)]; },
                                noteRenumbered);
                continue;
            }
            std::vector<RvKeyedInterval> keyed;
            keyed.reserve(share.fIntervals.size());
            for (int position : inElementOrderOf(share.fIntervals, fIntervalFacts))
                keyed.push_back({fIntervals[size_t(position)], position, fIntervalPlaces[size_t(position)]});
            numberSorted(std::move(keyed), kIntervalBefore, kIntervalOf, noteRenumbered);
            continue;
        }
        // Free items, and elements of a marker whose kind they are not, in element order.
        fNumbered[marker].fAsItems = false;
        std::vector<std::pair<quint32, TvImageElement *>> listed;
        listed.reserve(share.fItems.size() + share.fIntervals.size() + share.fFreeItemElements.size());
        for (int position : share.fItems)
            listed.emplace_back(fItemFacts[size_t(position)].fRegistration, entries[size_t(position)].fItem);
        for (int position : share.fIntervals)
            listed.emplace_back(fIntervalFacts[size_t(position)].fRegistration, fIntervals[size_t(position)]);
        for (int position : share.fFreeItemElements)
            listed.emplace_back(freeItemFacts[size_t(position)].fRegistration, freeItemElements[size_t(position)]);
        std::vector<TvImageElement *> elements;
        elements.reserve(listed.size());
        for (const auto &[registration, element] : inElementOrder(std::move(listed)))
            elements.push_back(element);
        numberSorted(std::move(elements), kElementBefore, kElementItself, noteRenumbered);
    }
    return true;
}

void TvCore::numberFromTheElementList()
{
    const auto noteRenumbered = [this](auto *aElement) { this->noteRenumbered(aElement); };
    // One pass hands every element to its marker's list, in element order (what filtering the
    // element list marker by marker gives, without reading the list once per marker). An item's
    // keyed place is the one its sort took, so it is read here while the element is at hand; an
    // interval's place is read at its marker's turn, after the numbering of the markers before.
    // The same pass takes what the next calculation compares against: each element's image (whose
    // tray layout orders it), read while the element is at hand. The item sort took the items'
    // markers.
    std::unordered_map<const TvDataMarker *, RvMarkerElements> byMarker;
    const TvDataMarker *lastMarker = nullptr;
    RvMarkerElements *lastList = nullptr;
    struct RecentList
    {
        const TvDataMarker *fMarker = nullptr;
        RvMarkerElements *fList = nullptr;
    } recent[4];
    size_t nextRecent = 0;
    // By position in the item order: the list that numbers the item there, and its place in it.
    std::vector<std::pair<RvMarkerElements *, int>> numberedAt(fSortedItems.fEntries.size(), {nullptr, 0});
    std::unordered_set<const TvImage *> seenImages;
    const TvImage *lastImage = nullptr;
    const std::vector<TvImageElement *> &all = fImageElements.List();
    for (size_t i = 0; i < all.size(); ++i) {
        if (i + kReadAhead < all.size())
            all[i + kReadAhead]->PrefetchForCore();
        TvImageElement *element = all[i];
        const TvDataMarker *marker = element->DataMarker();
        if (const TvImage *image = element->Image(); image && image != lastImage) {
            lastImage = image;
            if (seenImages.insert(image).second)
                fImageInputs.push_back(RvImageInputs::Of(image));
        }
        TvCoreItem *item = element->AsCoreItem();
        if (marker && fLogs && !fLogs->TakesItemNumber(*element)) {
            fUnnumbered.push_back(element);
            continue;
        }
        if (!marker)
            continue;
        // Markers are few, and the elements of a handful of them often follow one another (the
        // items of a few markers, logged as they came): the lists used lately are looked at first.
        if (marker != lastMarker) {
            lastMarker = marker;
            const auto seen = std::find_if(std::begin(recent), std::end(recent),
                                           [marker](const RecentList &aRecent) { return aRecent.fMarker == marker; });
            if (seen != std::end(recent)) {
                lastList = seen->fList;
            } else {
                lastList = &byMarker[marker];
                recent[nextRecent++ % std::size(recent)] = {marker, lastList};
            }
        }
        if (item) {
            const int idx = item->CoreItemIdx();
            if (idx >= 0 && size_t(idx) < numberedAt.size() && fSortedItems.fEntries[size_t(idx)].fItem == item)
                numberedAt[size_t(idx)] = {lastList, int(lastList->fElements.size())};
        }
        TvCoreInterval *interval = element->AsCoreInterval();
        lastList->fElements.push_back({element, interval, interval ? interval->CoreIdx() : -1, item != nullptr,
                                       item ? keyedAgain(item) : KeyedItem{}});
    }
    std::sort(fUnnumbered.begin(), fUnnumbered.end());
    const bool placesKept = fCalculating && fIntervalPlaces.size() == fIntervals.size();
    for (const auto &[list, position] : numberedAt)
        if (list)
            list->fInCoreOrder.push_back(position);
    for (const TvDataMarker *marker : fDataMarkerContainer->DataMarkers()) {
        const auto found = byMarker.find(marker);
        if (found == byMarker.end())
            continue;
        const std::vector<RvNumbered> &elements = found->second.fElements;
        const TvMarkerKind kind = vMarkerKind(*marker);
        if (kind == TvMarkerKind::Items
            && std::all_of(elements.begin(), elements.end(), [](const RvNumbered &aE) { return aE.fIsItem; })) {
            RvNumberedMarker &numbered = fNumbered[marker];
            numbered.fAsItems = true;
            numbered.fItems.reserve(elements.size());
            if (const std::vector<int> inOrder = vItemsInSortedOrder(found->second); !inOrder.empty()) {
                for (int position : inOrder)
                    numbered.fItems.push_back(static_cast<TvCoreItem *>(elements[size_t(position)].fKeyed.fItem));
                vNumberAsListed(numbered.fItems, [](TvCoreItem *aItem) { return aItem; }, noteRenumbered);
                continue;
            }
            std::vector<KeyedItem> keyed;
            keyed.reserve(elements.size());
            for (const RvNumbered &element : elements)
                keyed.push_back(element.fKeyed);
            numberItemsBySort(std::move(keyed), numbered);
            continue;
        }
        if (kind == TvMarkerKind::Intervals
            && std::all_of(elements.begin(), elements.end(), [](const RvNumbered &aE) { return aE.fInterval != nullptr; })) {
            // Where the interval sort showed its order a strict total order, the marker's
            // intervals stand in it already, in core order, whatever order a sort took them in.
            if (placesKept && fIntervalsStrictlyOrdered) {
                std::vector<TvCoreInterval *> inOrder;
                inOrder.reserve(elements.size());
                for (size_t i = 0; i < fIntervals.size(); ++i)
                    if (fIntervalFacts[i].fMarker == marker
                        && (fUnnumbered.empty()
                            || !std::binary_search(fUnnumbered.begin(), fUnnumbered.end(), fIntervals[i])))
                        inOrder.push_back(fIntervals[i]);
                if (inOrder.size() == elements.size()) {
                    vNumberAsListed(inOrder, [](TvCoreInterval *aInterval) { return aInterval; }, noteRenumbered);
                    continue;
                }
            }
            numberInOrder<RvKeyedInterval>(
                elements,
                [&](const RvNumbered &aE) {
                    // Within a calculation the interval sort has read the place already.
                    const size_t idx = size_t(aE.fIntervalIdx);
                    if (placesKept && idx < fIntervals.size() && fIntervals[idx] == aE.fInterval)
                        return RvKeyedInterval{aE.fInterval, aE.fIntervalIdx, fIntervalPlaces[idx]};
                    return vKeyedInterval(aE.fInterval);
                },
                kIntervalBefore, kIntervalOf, noteRenumbered);
            continue;
        }
        // Free items, and elements of a marker whose kind they are not, in element order.
        fNumbered[marker].fAsItems = false;
        numberInOrder<TvImageElement *>(
            elements, [](const RvNumbered &aE) { return aE.fElement; }, kElementBefore, kElementItself, noteRenumbered);
    }
}

void TvCore::CalculateIntervalStats()
{
    if (!fLogs)
        return;
    fLogs->sortAndLinkCoreBlocks();
    fLogs->AssignStartPoints();
    fLogs->CalculateDiscreteIntervalStats();
}

double TvCore::StartDepthM(bool aIsStacked) const
{
    if (fIntervals.empty())
        return 0.0;
    const TvCoreInterval *first = fIntervals.front();
    return aIsStacked ? first->StackedDepthInterval().fStartDepthM : first->StdDepthInterval().fStartDepthM;
}

double TvCore::EndDepthM(bool aIsStacked) const
{
    if (fIntervals.empty())
        return 0.0;
    const TvCoreInterval *last = fIntervals.back();
    return aIsStacked ? last->StackedDepthInterval().fEndDepthM : last->StdDepthInterval().fEndDepthM;
}

// --- the shorter road ---------------------------------------------------------------------------

TvCore::RvIntervalInputs TvCore::RvIntervalInputs::Of(TvCoreInterval *aInterval)
{
    using A = TvCorePieceAccess<TvCoreInterval *>;
    return {aInterval->DataMarker(), aInterval->PlaceInOrder(), A::Kind(aInterval),      A::LengthM(aInterval),
            A::CoreBlockDepthM(aInterval), A::Solid(aInterval), A::CoreBreak(aInterval)};
}

// Compared as stored bits: a place that moved by any amount may change the order.
bool TvCore::RvIntervalInputs::SamePlace(const RvIntervalInputs &aOther) const
{
    return fMarker == aOther.fMarker && fKind == aOther.fKind && vSamePlace(fPlace, aOther.fPlace);
}

bool TvCore::RvIntervalInputs::SameFigures(const RvIntervalInputs &aOther) const
{
    const auto same = [](double aA, double aB) { return std::memcmp(&aA, &aB, sizeof aA) == 0; };
    return same(fLengthM, aOther.fLengthM) && same(fCoreBlockDepthM, aOther.fCoreBlockDepthM)
           && fSolid == aOther.fSolid && fCoreBreak == aOther.fCoreBreak;
}

TvCore::RvImageInputs TvCore::RvImageInputs::Of(const TvImage *aImage)
{
    RvImageInputs inputs;
    inputs.fImage = aImage;
    inputs.fContainerIdx = aImage->ContainerIdx();
    const TvImage::TvCoreTrayDividers *dividers = aImage->CoreTrayDividers();
    inputs.fDividersPlaced = dividers->Placed();
    inputs.fTrayPoints = {dividers->TopLeftCornerPoint(), dividers->TopRightCornerPoint(),
                          dividers->BottomRightCornerPoint()};
    for (int i = 0; i < dividers->getDividerCount(); ++i)
        inputs.fTrayPoints.push_back(dividers->getDividerPoint(i));
    inputs.fRowHeight = aImage->Geometry()->CoreDiamM() * aImage->Geometry()->YPixPerMetre();
    return inputs;
}

bool TvCore::RvImageInputs::operator==(const RvImageInputs &aOther) const
{
    const auto same = [](double aA, double aB) { return std::memcmp(&aA, &aB, sizeof aA) == 0; };
    if (fImage != aOther.fImage || fContainerIdx != aOther.fContainerIdx || fDividersPlaced != aOther.fDividersPlaced
        || !same(fRowHeight, aOther.fRowHeight) || fTrayPoints.size() != aOther.fTrayPoints.size())
        return false;
    for (size_t i = 0; i < fTrayPoints.size(); ++i)
        if (!same(fTrayPoints[i].X, aOther.fTrayPoints[i].X) || !same(fTrayPoints[i].Y, aOther.fTrayPoints[i].Y))
            return false;
    return true;
}

void TvCore::keepCalculationInputs()
{
    // The depth and RQD step took the intervals' inputs as it gathered them.
    if (fIntervalInputs.size() != fIntervals.size()) {
        fIntervalInputs.clear();
        fIntervalInputs.reserve(fIntervals.size());
        for (size_t i = 0; i < fIntervals.size(); ++i) {
            if (i + kReadAhead < fIntervals.size())
                vPrefetchObject<TvCoreInterval>(fIntervals[i + kReadAhead]);
            fIntervalInputs.push_back(RvIntervalInputs::Of(fIntervals[i]));
        }
    }
    fIntervalPlaces.clear();
    fIntervalFacts.clear();
    fItemFacts.clear();
    fIntervalsStrictlyOrdered = false;

    fMarkerKinds.clear();
    if (fDataMarkerContainer)
        for (const TvDataMarker *marker : fDataMarkerContainer->DataMarkers())
            fMarkerKinds.emplace_back(marker, int(marker->DataType()));

    fIntervalOrderSettled = TvSettled::Unknown;
    fChangedElements.clear();
    fNewElements.clear();
    // The steps ran one after another from this calculation: every derived figure matches these
    // inputs, and the next edit can be followed from here.
    fEditsUntracked = !fIncrementalEnabled || !fDataMarkerContainer || DepthAssignmentBlocked();
}

bool TvCore::calculationInputsKept() const
{
    if (!fDataMarkerContainer || fDataMarkerContainer->DataMarkers().Count() != int(fMarkerKinds.size()))
        return false;
    size_t i = 0;
    for (const TvDataMarker *marker : fDataMarkerContainer->DataMarkers()) {
        if (fMarkerKinds[i].first != marker || fMarkerKinds[i].second != int(marker->DataType()))
            return false;
        ++i;
    }
    return std::all_of(fImageInputs.begin(), fImageInputs.end(),
                       [](const RvImageInputs &aKept) { return RvImageInputs::Of(aKept.fImage) == aKept; });
}

bool TvCore::CalculationUpToDate() const
{
    return !fEditsUntracked && fChangedElements.empty() && fNewElements.empty() && !DepthAssignmentBlocked()
           && calculationInputsKept();
}

bool TvCore::intervalOrderSettled()
{
    if (fIntervalOrderSettled == TvSettled::Unknown) {
        // The same argument as for the items: the interval sort keeps an order in which no interval
        // compares below one before it. Images follow one another by number and intervals on none
        // by their index, so only pairs on one image need asking, and those pair by pair.
        std::vector<RvKeyedInterval> keyed;
        keyed.reserve(fIntervals.size());
        for (TvCoreInterval *interval : fIntervals)
            keyed.push_back(vKeyedInterval(interval));
        bool settled = true;
        for (size_t first = 0; settled && first < keyed.size();) {
            size_t end = first + 1;
            while (end < keyed.size() && keyed[end].fPlace.fImage == keyed[first].fPlace.fImage)
                ++end;
            if (end < keyed.size() && vCompareKeyedIntervals(keyed[end], keyed[first]) <= 0)
                settled = false; // two images, or an image after none, out of their order
            if (keyed[first].fPlace.fImage)
                for (size_t a = first; settled && a < end; ++a)
                    for (size_t b = a + 1; settled && b < end; ++b)
                        settled = vCompareKeyedIntervals(keyed[b], keyed[a]) >= 0;
            first = end;
        }
        fIntervalOrderSettled = settled ? TvSettled::Yes : TvSettled::No;
    }
    return fIntervalOrderSettled == TvSettled::Yes;
}

std::vector<TvCoreInterval *> TvCore::refigureAround(std::vector<size_t> aChanged)
{
    using A = TvCorePieceAccess<TvCoreInterval *>;
    const size_t n = fIntervals.size();
    std::sort(aChanged.begin(), aChanged.end());
    const auto isBlock = [&](size_t aIdx) { return A::Kind(fIntervals[aIdx]) == TvCorePieceKind::CoreBlock; };
    const auto isSpacer = [&](size_t aIdx) { return A::Kind(fIntervals[aIdx]) == TvCorePieceKind::Spacer; };
    struct RvFigures
    {
        TvCoreInterval::RvInterval fStd, fStacked;
        bool fRQD = false, fRQDMech = false;
    };
    // The figures of each interval the edit reaches, as they were, in the order first reached. The
    // marks of which were reached outlive the edit, cleared again on the way out, so that an edit
    // costs what it reaches and not the length of the core.
    std::vector<std::pair<size_t, RvFigures>> before;
    std::vector<char> &kept = fRefigureReached;
    kept.resize(n, 0);
    struct TvUnmark
    {
        std::vector<char> &fKept;
        const std::vector<std::pair<size_t, RvFigures>> &fBefore;
        ~TvUnmark()
        {
            for (const auto &reached : fBefore)
                fKept[reached.first] = 0;
        }
    } unmark{kept, before};
    const auto keep = [&](size_t aIdx) {
        if (kept[aIdx])
            return;
        kept[aIdx] = 1;
        TvCoreInterval *interval = fIntervals[aIdx];
        before.push_back({aIdx,
                          {interval->StdDepthInterval(), interval->StackedDepthInterval(),
                           A::RQDMContributor(interval), A::RQDM_MechContributor(interval)}});
    };
    const auto sameBits = [](double aA, double aB) { return std::memcmp(&aA, &aB, sizeof aA) == 0; };

    // Std depths run forward from each core block: a changed piece moves the pieces after it up to
    // the next block, and nothing else.
    size_t lowest = n, highestEnd = 0;
    for (size_t c : aChanged) {
        size_t from = c;
        while (from > 0 && !isBlock(from))
            --from;
        size_t to = c + 1;
        while (to < n && !isBlock(to))
            ++to;
        lowest = std::min(lowest, from);
        highestEnd = std::max(highestEnd, to);
        double running = 0.0;
        for (size_t i = from; i < to; ++i) {
            keep(i);
            if (isBlock(i)) {
                running = A::CoreBlockDepthM(fIntervals[i]);
                A::SetStdDepths(fIntervals[i], running, running);
            } else {
                const double start = running;
                running += A::LengthM(fIntervals[i]);
                A::SetStdDepths(fIntervals[i], start, running);
            }
        }
    }

    // Stacked depths run backward, each piece hanging on what lies below it: from the lowest piece
    // whose Std depths moved upward, until a core block takes the very depth it had (above it the
    // running depth, and so everything, is as it was). The block below the stretch hands on what
    // it took; one whose depth is not a number hands on nothing that was kept, so then the pass
    // runs from the bottom of the core.
    size_t k = highestEnd;
    double stack = 0.0;
    bool anchored = true;
    if (k < n && std::isnan(A::CoreBlockDepthM(fIntervals[k])))
        k = n;
    if (k == n) {
        stack = A::StdEndDepthM(fIntervals[n - 1]);
    } else {
        stack = A::StackedStartDepthM(fIntervals[k]);
        anchored = A::OnImage(fIntervals[k]);
    }
    while (k > 0) {
        --k;
        TvCoreInterval *interval = fIntervals[k];
        keep(k);
        if (isBlock(k)) {
            const double depth = A::CoreBlockDepthM(interval);
            if (std::isnan(depth)) {
                A::SetStackedDepths(interval, depth, depth);
                anchored = false;
                continue;
            }
            if (std::isnan(stack) || depth < stack)
                stack = depth;
            const double was = interval->StackedDepthInterval().fStartDepthM;
            A::SetStackedDepths(interval, stack, stack);
            anchored = A::OnImage(interval);
            if (k < lowest && sameBits(was, stack))
                break;
        } else {
            if (!anchored) {
                stack = A::StdEndDepthM(interval);
                anchored = true;
            }
            const double end = stack;
            stack -= A::LengthM(interval);
            A::SetStackedDepths(interval, stack, end);
        }
    }

    // RQD runs close at every spacer: only the runs between the spacers around a changed piece.
    for (size_t c : aChanged) {
        size_t from = c;
        while (from > 0 && !isSpacer(from - 1))
            --from;
        size_t to = c + 1;
        while (to < n && !isSpacer(to))
            ++to;
        for (size_t i = from; i < to; ++i)
            keep(i);
        vOverPieces(std::vector<TvCoreInterval *>(fIntervals.begin() + std::ptrdiff_t(from), fIntervals.begin() + std::ptrdiff_t(to)),
                    [](auto aFirst, auto aLast) { vCalculateRQDs(aFirst, aLast); });
    }

    std::vector<size_t> moved;
    for (const auto &[idx, was] : before) {
        TvCoreInterval *interval = fIntervals[idx];
        const TvCoreInterval::RvInterval &stdDepths = interval->StdDepthInterval();
        const TvCoreInterval::RvInterval &stacked = interval->StackedDepthInterval();
        if (!sameBits(was.fStd.fStartDepthM, stdDepths.fStartDepthM) || !sameBits(was.fStd.fEndDepthM, stdDepths.fEndDepthM)
            || !sameBits(was.fStacked.fStartDepthM, stacked.fStartDepthM)
            || !sameBits(was.fStacked.fEndDepthM, stacked.fEndDepthM) || was.fRQD != A::RQDMContributor(interval)
            || was.fRQDMech != A::RQDM_MechContributor(interval))
            moved.push_back(idx);
    }
    std::sort(moved.begin(), moved.end());
    std::vector<TvCoreInterval *> touched;
    touched.reserve(moved.size());
    for (size_t idx : moved)
        touched.push_back(fIntervals[idx]);
    return touched;
}

bool TvCore::calculateIncrementally()
{
    if (!fIncrementalEnabled || fEditsUntracked || !fItemOrderClean || !fDataMarkerContainer)
        return false;
    std::vector<KeyedItem> &entries = fSortedItems.fEntries;

    // What changed. New elements must be items; a changed interval may change its figures but not
    // its place in the order nor its marker; a changed item may move along the core, on the free
    // picture, or from one to the other, but keeps its marker. Anything else takes the full road.
    std::vector<TvCoreItem *> addedInOrder;
    std::unordered_set<TvCoreItem *> added;
    for (TvImageElement *element : fNewElements) {
        TvCoreItem *item = element->AsCoreItem();
        if (!item || !fCoreItems.Contains(item))
            return false;
        if (added.insert(item).second)
            addedInOrder.push_back(item);
    }
    std::vector<size_t> changedIntervals;
    std::unordered_set<TvCoreItem *> rekeyed;
    bool figuresChanged = false;
    for (TvImageElement *element : fChangedElements) {
        // Whether an element takes a number is its own (a discrete interval's end point does not);
        // asked again of the elements that changed.
        if (fLogs && element->DataMarker()
            && fLogs->TakesItemNumber(*element) == std::binary_search(fUnnumbered.begin(), fUnnumbered.end(), element))
            return false;
        if (TvCoreInterval *interval = element->AsCoreInterval()) {
            const int idx = interval->CoreIdx();
            if (idx < 0 || size_t(idx) >= fIntervals.size() || fIntervals[size_t(idx)] != interval)
                return false;
            const RvIntervalInputs now = RvIntervalInputs::Of(interval);
            if (!now.SamePlace(fIntervalInputs[size_t(idx)]))
                return false;
            figuresChanged = figuresChanged || !now.SameFigures(fIntervalInputs[size_t(idx)]);
            changedIntervals.push_back(size_t(idx));
        } else if (TvCoreItem *item = element->AsCoreItem()) {
            if (added.count(item))
                continue;
            const int idx = item->CoreItemIdx();
            if (idx < 0 || size_t(idx) >= entries.size() || entries[size_t(idx)].fItem != item
                || fSortedItemMarkers[size_t(idx)] != item->DataMarker())
                return false;
            rekeyed.insert(item);
        } else {
            return false;
        }
    }
    // Only now are the images asked: every element that left an image is among those above, so an
    // image kept from the last calculation that has gone since has sent the road to the full one.
    if (!calculationInputsKept() || !intervalOrderSettled())
        return false;

    // The items on a changed interval: their offsets follow its shape.
    const auto onInterval = entries.begin()
                            + (std::partition_point(entries.begin(), entries.end(),
                                                    [](const KeyedItem &aE) { return aE.fCoreIdx >= 0; })
                               - entries.begin());
    const auto byIdx = [](const KeyedItem &aE, int aIdx) { return aE.fCoreIdx < aIdx; };
    for (size_t idx : changedIntervals)
        for (auto it = std::lower_bound(entries.begin(), onInterval, int(idx), byIdx);
             it != onInterval && it->fCoreIdx == int(idx); ++it)
            rekeyed.insert(it->fItem);

    // Every moved or new item keyed again. One on an interval goes where its key falls among the
    // items on the core; one on no interval (placed on free picture, moved on it, or taken off the
    // core) goes into the row of free items after them, where its place on the picture decides.
    const size_t onCore = size_t(onInterval - entries.begin());
    std::vector<KeyedItem> moved; // now on an interval
    std::vector<TvCoreItem *> freed; // now on no interval, at a place the row has not seen it at
    std::vector<size_t> movedFrom; // the old places of the items that moved, in order once all are known
    {
        TvSegmentAxisStartScope scope;
        const auto keyOf = [this](TvCoreItem *aItem, KeyedItem &aKey) {
            TvCoreInterval *interval = aItem->CoreInterval();
            if (!interval) {
                aKey = {aItem, -1, -1, 0.0};
                return true;
            }
            if (!fIntervalSet.count(interval))
                return false;
            aKey = {aItem, interval->CoreIdx(), -1, aItem->intervalOffsetM()};
            return true;
        };
        const auto take = [&](const KeyedItem &aKey) {
            if (aKey.fCoreIdx >= 0)
                moved.push_back(aKey);
            else
                freed.push_back(aKey.fItem);
        };
        for (TvCoreItem *item : rekeyed) {
            KeyedItem key;
            if (!keyOf(item, key))
                return false;
            const size_t idx = size_t(item->CoreItemIdx());
            const KeyedItem &old = entries[idx];
            const bool stays = old.fCoreIdx < 0
                                   ? key.fCoreIdx < 0
                                         && vSamePlace(fSortedItems.fPlaces[size_t(old.fPlaceIdx)], item->PlaceInOrder())
                                   : key.fCoreIdx == old.fCoreIdx
                                         && std::memcmp(&key.fOffsetM, &old.fOffsetM, sizeof key.fOffsetM) == 0;
            if (stays)
                continue;
            movedFrom.push_back(idx);
            take(key);
        }
        for (TvCoreItem *item : addedInOrder) {
            KeyedItem key;
            if (!keyOf(item, key))
                return false;
            take(key);
        }
    }
    std::sort(movedFrom.begin(), movedFrom.end());
    const auto wasMoved = [&](size_t aIdx) { return std::binary_search(movedFrom.begin(), movedFrom.end(), aIdx); };
    const auto keyLess = [](const KeyedItem &aA, const KeyedItem &aB) {
        // On-interval items by interval and offset; the items on no interval after them.
        if ((aA.fCoreIdx < 0) != (aB.fCoreIdx < 0))
            return aB.fCoreIdx < 0;
        return aA.fCoreIdx != aB.fCoreIdx ? aA.fCoreIdx < aB.fCoreIdx : aA.fOffsetM < aB.fOffsetM;
    };
    // Each moved item is put into its marker's numbering one by one: past a few thousand the full
    // numbering is faster.
    if (moved.size() + freed.size() > kMostEditsFollowed)
        return false;
    // New items that tie keep the order they came in, as in the sorts (they come last in both).
    std::stable_sort(moved.begin(), moved.end(), keyLess);

    // The row of free items, when edits changed it: the others keep their order, and each freed
    // item must compare above every one of them before the place it takes and below every one
    // after it. A new item may instead tie with one run of items that tie: it came last into both
    // the item sort and the numbering, so both put it after them, where it goes here. Then the row
    // stays a true order, which every sort gives, ties in the order they came in. Places that do
    // not follow one another, or a moved item that ties, are left to the full road.
    struct RvFreeItem
    {
        KeyedItem fKey;
        TvImageElement::RvPlace fPlace;
        const TvDataMarker *fMarker = nullptr;
        bool fMoved = false;
    };
    std::vector<RvFreeItem> row;
    const bool rowChanged = !freed.empty()
                            || (!movedFrom.empty() && movedFrom.back() >= onCore);
    if (rowChanged) {
        if (!fFreeItemsOrdered)
            return false;
        for (size_t i = onCore; i < entries.size(); ++i)
            if (!wasMoved(i))
                row.push_back({entries[i], fSortedItems.fPlaces[size_t(entries[i].fPlaceIdx)], fSortedItemMarkers[i], false});
        for (TvCoreItem *item : freed) {
            const TvImageElement::RvPlace place = item->PlaceInOrder();
            const bool isNew = added.count(item) != 0;
            // Above the first items, tied with the next ones (a new item only), below the rest.
            size_t before = 0, ties = 0;
            int last = 1;
            for (size_t i = 0; i < row.size(); ++i) {
                const int comparison = TvImageElement::ComparePlaces(place, row[i].fPlace);
                if (comparison > last || (comparison == 0 && !isNew))
                    return false;
                last = comparison;
                before += comparison >= 0;
                ties += comparison == 0;
            }
            // The items it ties with, if any, must be one whole run, and the items above and below
            // it must not tie across its place.
            const size_t tiedFrom = before - ties;
            const auto tiesWithBefore = [&](size_t aAt) {
                return aAt > 0 && aAt < row.size() && TvImageElement::ComparePlaces(row[aAt].fPlace, row[aAt - 1].fPlace) == 0;
            };
            if (tiesWithBefore(tiedFrom) || tiesWithBefore(before))
                return false;
            for (size_t i = tiedFrom + 1; i < before; ++i)
                if (!tiesWithBefore(i))
                    return false;
            row.insert(row.begin() + std::ptrdiff_t(before), RvFreeItem{{item, -1, -1, 0.0}, place, item->DataMarker(), true});
        }
        // The full road asks the free items pair by pair only while they are few.
        if (row.size() > kMostFreeItemsOrdered)
            return false;
    }

    // The new item order: the others keep theirs, each moved item goes where its key falls. A moved
    // item must lie clearly apart from its neighbours on its interval, so that the sort can place it
    // only there, whatever order ties would take. A new item may tie exactly: it came last into
    // both sorts, so it goes after the items it ties with, where it is put here. The markers go
    // along with the items, so that no item but the moved ones is read for its marker.
    std::vector<KeyedItem> order;
    std::vector<const TvDataMarker *> orderMarkers;
    std::vector<TvImageElement::RvPlace> rowPlaces;
    size_t firstChange = entries.size();
    size_t orderOnCore = onCore; // where the free items begin in the new order
    if (!moved.empty() || rowChanged) {
        const size_t count = entries.size() + added.size();
        // Built up, not filled in: most of the project's items are copied here at every edit, a run
        // between two moved items at a time.
        order.reserve(count);
        orderMarkers.reserve(count);
        std::vector<size_t> movedAt; // where the moved items stand in the new order
        const auto takeKept = [&](size_t aFrom, size_t aTo) {
            auto skip = std::lower_bound(movedFrom.begin(), movedFrom.end(), aFrom);
            while (aFrom < aTo) {
                const bool movedBefore = skip != movedFrom.end() && *skip < aTo;
                const size_t end = movedBefore ? *skip : aTo;
                order.insert(order.end(), entries.begin() + std::ptrdiff_t(aFrom), entries.begin() + std::ptrdiff_t(end));
                orderMarkers.insert(orderMarkers.end(), fSortedItemMarkers.begin() + std::ptrdiff_t(aFrom),
                                    fSortedItemMarkers.begin() + std::ptrdiff_t(end));
                if (!movedBefore)
                    break;
                aFrom = end + 1; // past the moved item's old place
                ++skip;
            }
        };
        const auto takeMoved = [&](const KeyedItem &aKey, const TvDataMarker *aMarker) {
            movedAt.push_back(order.size());
            order.push_back(aKey);
            orderMarkers.push_back(aMarker);
        };
        // The items on the core stand in key order (a clean order has no near ties), so each moved
        // item goes before the first of them whose key is above its own, and after the others; the
        // old places of moved items among them are passed over.
        size_t from = 0;
        for (const KeyedItem &key : moved) {
            const size_t to = size_t(
                std::upper_bound(entries.begin() + std::ptrdiff_t(from), onInterval, key, keyLess) - entries.begin());
            takeKept(from, to);
            takeMoved(key, key.fItem->DataMarker());
            from = to;
        }
        takeKept(from, onCore);
        orderOnCore = order.size();
        if (rowChanged) {
            rowPlaces.reserve(row.size());
            for (RvFreeItem &free : row) {
                free.fKey.fPlaceIdx = int(rowPlaces.size());
                rowPlaces.push_back(free.fPlace);
                if (free.fMoved) {
                    takeMoved(free.fKey, free.fMarker);
                } else {
                    order.push_back(free.fKey);
                    orderMarkers.push_back(free.fMarker);
                }
            }
        } else {
            takeKept(onCore, entries.size());
        }
        if (order.size() != count)
            return false; // an item counted twice or not at all: the full road sorts it out
        // Items between a moved item's old place and its new one shift by one.
        firstChange = movedFrom.empty() ? entries.size() : movedFrom.front();
        for (const size_t i : movedAt) {
            firstChange = std::min(firstChange, i);
            if (order[i].fCoreIdx < 0)
                continue; // placed in the row of free items above
            const bool isNew = added.count(order[i].fItem) != 0;
            const auto apart = [&](const KeyedItem &aLower, const KeyedItem &aUpper) {
                return aLower.fCoreIdx != aUpper.fCoreIdx || vCleanlyApart(aLower.fOffsetM, aUpper.fOffsetM)
                       || (isNew && aLower.fOffsetM == aUpper.fOffsetM);
            };
            if ((i > 0 && !apart(order[i - 1], order[i])) || (i + 1 < order.size() && !apart(order[i], order[i + 1])))
                return false;
        }
    }

    // Each marker's numbering, redone where moved items belong: a marker numbered in core order
    // keeps its others in their order and takes each moved item where its key falls (the numbering
    // order on each interval is the core order), after the others whose keys it equals. Its list
    // stands in key order, so a moved item is found, and its new place, by halving the list: only
    // the items halving reads are asked for their keys, the ones the last calculation took. Its
    // free items close the list, in the order of the row of free items, which is theirs only when
    // that row is strictly ordered: they are taken off and put back from the new row.
    const auto keyAt = [&](const TvCoreItem *aItem) -> const KeyedItem & {
        return entries[size_t(aItem->CoreItemIdx())];
    };
    const auto keyBefore = [&](const KeyedItem &aKey, const TvCoreItem *aItem) { return keyLess(aKey, keyAt(aItem)); };
    const auto itemBefore = [&](const TvCoreItem *aItem, const KeyedItem &aKey) { return keyLess(keyAt(aItem), aKey); };
    std::unordered_map<const TvDataMarker *, std::vector<TvCoreItem *>> renumbered;
    std::unordered_map<const TvDataMarker *, std::vector<const KeyedItem *>> movedOf;
    const auto takesNumber = [this](const TvCoreItem *aItem) {
        return aItem->DataMarker() && (!fLogs || fLogs->TakesItemNumber(*aItem));
    };
    enum class TvNumbering { None, Renumbered, Refused };
    // Readies the numbering of the item's marker to be redone.
    const auto touch = [&](const TvCoreItem *aItem) {
        const TvDataMarker *marker = aItem->DataMarker();
        if (!takesNumber(aItem))
            return TvNumbering::None;
        const auto kind = std::find_if(fMarkerKinds.begin(), fMarkerKinds.end(),
                                       [marker](const auto &aKind) { return aKind.first == marker; });
        if (kind == fMarkerKinds.end())
            return TvNumbering::None; // a marker of another log format: the full road leaves it unnumbered too
        switch (kind->second) {
        case TvDataMarker::dmPoint:
        case TvDataMarker::dmStructure:
        case TvDataMarker::dmContinuousInterval:
        case TvDataMarker::dmDiscreteInterval:
            break;
        default:
            return TvNumbering::Refused;
        }
        if (renumbered.count(marker))
            return TvNumbering::Renumbered;
        std::vector<TvCoreItem *> &list = renumbered[marker];
        if (const auto found = fNumbered.find(marker); found != fNumbered.end()) {
            if (!found->second.fAsItems)
                return TvNumbering::Refused;
            list = found->second.fItems;
        }
        const auto free = std::partition_point(list.begin(), list.end(),
                                               [&](const TvCoreItem *aListed) { return keyAt(aListed).fCoreIdx >= 0; });
        if (free != list.end() && !fFreeItemsOrdered)
            return TvNumbering::Refused;
        list.erase(free, list.end());
        return TvNumbering::Renumbered;
    };
    for (const KeyedItem &key : moved) {
        const TvNumbering numbering = touch(key.fItem);
        if (numbering == TvNumbering::Refused)
            return false;
        if (numbering == TvNumbering::Renumbered)
            movedOf[key.fItem->DataMarker()].push_back(&key);
    }
    for (const TvCoreItem *item : freed)
        if (touch(item) == TvNumbering::Refused)
            return false;
    // Moved items that were numbered on the core leave their old places first (new ones were not
    // numbered, and free ones were taken off with the others).
    const auto leave = [&](TvCoreItem *aItem) {
        if (added.count(aItem) || keyAt(aItem).fCoreIdx < 0)
            return true;
        const auto found = renumbered.find(aItem->DataMarker());
        if (found == renumbered.end())
            return true;
        std::vector<TvCoreItem *> &items = found->second;
        const KeyedItem &was = keyAt(aItem);
        auto it = std::lower_bound(items.begin(), items.end(), was, itemBefore);
        while (it != items.end() && *it != aItem && !keyLess(was, keyAt(*it)))
            ++it;
        if (it == items.end() || *it != aItem)
            return false; // not where its key says: the full road
        items.erase(it);
        return true;
    };
    for (const KeyedItem &key : moved)
        if (!leave(key.fItem))
            return false;
    for (TvCoreItem *item : freed)
        if (!leave(item))
            return false;
    // Then each goes after the others whose keys it equals; all places are found in the list as it
    // stands before any goes in, and the moved items, in key order, go in together.
    for (auto &[marker, keys] : movedOf) {
        std::vector<TvCoreItem *> &list = renumbered[marker];
        std::vector<size_t> places;
        places.reserve(keys.size());
        for (const KeyedItem *key : keys)
            places.push_back(size_t(std::upper_bound(list.begin(), list.end(), *key, keyBefore) - list.begin()));
        std::vector<TvCoreItem *> merged;
        merged.reserve(list.size() + keys.size());
        size_t from = 0;
        for (size_t k = 0; k < keys.size(); ++k) {
            merged.insert(merged.end(), list.begin() + std::ptrdiff_t(from), list.begin() + std::ptrdiff_t(places[k]));
            from = places[k];
            merged.push_back(keys[k]->fItem);
        }
        merged.insert(merged.end(), list.begin() + std::ptrdiff_t(from), list.end());
        list = std::move(merged);
    }
    for (auto &[marker, list] : renumbered)
        for (size_t i = orderOnCore; i < order.size(); ++i)
            if (orderMarkers[i] == marker && takesNumber(order[i].fItem))
                list.push_back(order[i].fItem);

    // Nothing above changed the model; from here on the result is written.
    std::vector<TvCoreInterval *> touchedIntervals;
    if (figuresChanged)
        touchedIntervals = refigureAround(changedIntervals);
    for (size_t idx : changedIntervals)
        fIntervalInputs[idx] = RvIntervalInputs::Of(fIntervals[idx]);

    if (firstChange < order.size()) {
        entries = std::move(order);
        fSortedItemMarkers = std::move(orderMarkers);
        std::vector<TvCoreItem *> items(entries.size());
        for (size_t i = 0; i < entries.size(); ++i)
            items[i] = entries[i].fItem;
        // Mostly thousands of items, scattered: each is asked for some steps ahead.
        for (size_t i = firstChange; i < entries.size(); ++i) {
            if (i + kReadAhead < entries.size())
                entries[i + kReadAhead].fItem->PrefetchCoreItemIdx();
            entries[i].fItem->setCoreItemIdx(int(i));
        }
        fCoreItems.Reorder(std::move(items));
    }
    if (rowChanged) {
        fSortedItems.fPlaces = std::move(rowPlaces);
        fFreeItemsOrdered = true;
        // The order of the free items reads the tray layout of their images: an image that held no
        // element at the last calculation is watched from now on.
        for (const TvCoreItem *item : freed)
            if (const TvImage *image = item->Image();
                image && std::none_of(fImageInputs.begin(), fImageInputs.end(),
                                      [image](const RvImageInputs &aKept) { return aKept.fImage == image; }))
                fImageInputs.push_back(RvImageInputs::Of(image));
    }

    // What views show changed for: renumbered elements, the elements edited, the intervals whose
    // figures moved and the items on them. The full road has every element transmit; here only
    // those do.
    // Each element is told once: the few edited, moved or renumbered ones first, then every
    // interval whose figures moved with the items on it (in core order, one walk of the items).
    std::vector<TvImageElement *> renumberedElements;
    for (auto &[marker, numbered] : renumbered) {
        RvNumberedMarker &kept = fNumbered[marker];
        // The items before the first one whose place in the list changed keep their numbers.
        const size_t same = size_t(std::mismatch(numbered.begin(), numbered.end(), kept.fItems.begin(), kept.fItems.end()).first
                                   - numbered.begin());
        vNumberAsListed(
            numbered, [](TvCoreItem *aItem) { return aItem; },
            [&](TvCoreItem *aItem) { renumberedElements.push_back(aItem); }, same);
        kept.fAsItems = true;
        kept.fItems = std::move(numbered);
    }
    // A placed item renumbers the items after it, often thousands, and is asked about with the
    // few edited ones: those few are looked for along the list; only many questions (the items on
    // intervals whose depths moved) pay for sorting it.
    size_t asked = 0;
    bool renumberedSorted = false;
    const auto renumberedAlready = [&](TvImageElement *aElement) {
        if (!renumberedSorted && ++asked > 32) {
            std::sort(renumberedElements.begin(), renumberedElements.end());
            renumberedSorted = true;
        }
        return renumberedSorted
                   ? std::binary_search(renumberedElements.begin(), renumberedElements.end(), aElement)
                   : std::find(renumberedElements.begin(), renumberedElements.end(), aElement) != renumberedElements.end();
    };
    std::vector<TvImageElement *> told;
    for (TvImageElement *element : fChangedElements)
        told.push_back(element);
    for (const KeyedItem &key : moved)
        told.push_back(key.fItem);
    told.insert(told.end(), freed.begin(), freed.end());
    std::sort(told.begin(), told.end());
    told.erase(std::unique(told.begin(), told.end()), told.end());
    for (TvImageElement *element : told)
        if (!renumberedAlready(element))
            element->Transmit();
    const auto toldAlready = [&](TvImageElement *aElement) {
        return std::binary_search(told.begin(), told.end(), aElement) || renumberedAlready(aElement);
    };
    auto item = entries.begin();
    for (TvCoreInterval *interval : touchedIntervals) {
        if (!toldAlready(interval))
            interval->TransmitCalculated();
        for (; item != entries.end() && item->fCoreIdx >= 0 && item->fCoreIdx < interval->CoreIdx(); ++item) {
        }
        for (; item != entries.end() && item->fCoreIdx == interval->CoreIdx(); ++item)
            if (!toldAlready(item->fItem))
                item->fItem->TransmitCalculated();
    }

    fChangedElements.clear();
    fNewElements.clear();
    CalculateIntervalStats();
    // No flag left standing: the listeners heard of every calculation before this one, and of the
    // intervals it moved.
    if (ChangeFlags() == 0)
        fFiguresMovedAt.clear();
    if (figuresChanged) {
        for (size_t idx : changedIntervals)
            fFiguresMovedAt.push_back(int(idx));
        for (const TvCoreInterval *interval : touchedIntervals)
            fFiguresMovedAt.push_back(interval->CoreIdx());
        std::sort(fFiguresMovedAt.begin(), fFiguresMovedAt.end());
        fFiguresMovedAt.erase(std::unique(fFiguresMovedAt.begin(), fFiguresMovedAt.end()), fFiguresMovedAt.end());
        setFlags(cfIntervalFiguresMoved);
    } else {
        setFlags(cfIntervalFiguresKept);
    }
    Transmit();
    return true;
}
