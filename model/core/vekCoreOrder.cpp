#include "core/vekCoreModel.h"

#include "core/vekCoreModelShared.h"
#include "images/vekImage.h"
#include "images/vekImageGeometry.h"
#include "mesh/vekSort.h"

#include <algorithm>
#include <cstdint>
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

void TvCore::SortIntervals()
{
    forgetEdits();
    fIntervalsStrictlyOrdered = vSortIntervals(fIntervals, fIntervalPlaces, fIntervalFacts,
                                               [this](const TvImageElement &aElement) { return factsOf(aElement); });
    fFiguresMoved.assign(fIntervals.size(), 0);
}

namespace {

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
