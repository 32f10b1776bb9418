#include "core/vekCoreModel.h"

#include "core/vekCoreModelShared.h"
#include "mesh/vekSort.h"

#include <algorithm>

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
