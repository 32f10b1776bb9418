#include "core/vekCoreModel.h"

#include "logformats/vekTemplates.h"

#include <limits>

void vInstallAutomaticValues(TvImageElement &aElement, TvOwnAutomaticValue aOwn)
{
    aElement.TemplateRow().setOnGetAutomaticValue(
        [&aElement, own = std::move(aOwn)](TvTemplateRow *, TvTemplateColumn *aColumn, QString &aValue) {
            if (!aElement.getAutomaticValue(aColumn->AutomaticType(), aValue) && !own(*aColumn, aValue))
                aValue = QStringLiteral("Invalid Col Type");
        });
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

bool TvCore::IntervalFiguresKeptBetween(int aFrom, int aTo) const
{
    if (!FlagsAreSet(cfIntervalFiguresMoved))
        return FlagsAreSet(cfIntervalFiguresKept);
    if (FlagsAreSet(cfIntervalFiguresMovedAnywhere))
        return false;
    const auto moved = std::lower_bound(fFiguresMovedAt.begin(), fFiguresMovedAt.end(), aFrom);
    return moved == fFiguresMovedAt.end() || *moved > aTo;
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
