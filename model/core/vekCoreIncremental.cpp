#include "core/vekCoreModel.h"

#include "core/vekCoreModelShared.h"
#include "images/vekImage.h"
#include "images/vekImageGeometry.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace {

// Two places the element order reads alike, compared as stored bits: a place that moved by any
// amount may change the order.
bool vSamePlace(const TvImageElement::RvPlace &aA, const TvImageElement::RvPlace &aB)
{
    const auto same = [](double aX, double aY) { return std::memcmp(&aX, &aY, sizeof aX) == 0; };
    return aA.fImage == aB.fImage && aA.fImageIdx == aB.fImageIdx && same(aA.fPosition.X, aB.fPosition.X)
           && same(aA.fPosition.Y, aB.fPosition.Y);
}

} // namespace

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
