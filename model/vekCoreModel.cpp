/*
 * Keeps a core's intervals in sorted order, with each interval's CoreIdx matching its position,
 * and runs the full calculation over them: depths, RQDs, item order, per-marker numbering of image
 * elements and interval statistics. The TvCorePieceAccess specialisation lets the generic depth,
 * RQD and figure routines read and write intervals by casting each one to a segment, spacer or
 * core block. Item sorting snapshots every item's interval index and offset into fItemKeys, and
 * element numbering then reuses those keys, so SortItems must run before
 * SortAndNumberImageElements. DoFullCalculation keeps that order and does nothing, not even
 * transmitting, while depth assignment is blocked.
 */
#include "vekCoreModel.h"

#include "vekCoreBlocks.h"
#include "vekImage.h"
#include "vekSegments.h"
#include "vekSort.h"
#include "vekTemplates.h"

#include "vekMathsMisc.h"

#include <algorithm>

// Intervals on no image compare by CoreIdx alone, as -1, 0 or 1; when either interval has an
// image, the element comparison decides.
int vCompareCoreIntervals(const TvCoreInterval &aSelf, const TvCoreInterval &aOther)
{
    if (!aSelf.Image() && !aOther.Image()) {
        const int diff = aSelf.CoreIdx() - aOther.CoreIdx();
        return (diff > 0) - (diff < 0);
    }
    return aSelf.CompareToElement(aOther);
}

// The callback asks the element for its own automatic value first, then aOwn; when neither knows
// the column, the cell shows "Invalid Col Type". The callback refers to aElement, so it is valid
// only while that element lives.
void vInstallAutomaticValues(TvImageElement &aElement, TvOwnAutomaticValue aOwn)
{
    aElement.TemplateRow().setOnGetAutomaticValue(
        [&aElement, own = std::move(aOwn)](TvTemplateRow *, TvTemplateColumn *aColumn, QString &aValue) {
            if (!aElement.getAutomaticValue(aColumn->AutomaticType(), aValue) && !own(*aColumn, aValue))
                aValue = QStringLiteral("Invalid Col Type");
        });
}

// --- piece access -------------------------------------------------------------------------------

TvCorePieceKind TvCorePieceAccess<TvCoreInterval *>::Kind(const TvCoreInterval *aInterval)
{
    // Anything that is neither a segment nor a spacer counts as a core block.
    if (dynamic_cast<const TvSegment *>(aInterval))
        return TvCorePieceKind::Segment;
    if (dynamic_cast<const TvSpacer *>(aInterval))
        return TvCorePieceKind::Spacer;
    return TvCorePieceKind::CoreBlock;
}

double TvCorePieceAccess<TvCoreInterval *>::LengthM(const TvCoreInterval *aInterval)
{
    if (const auto *segment = dynamic_cast<const TvSegment *>(aInterval))
        return segment->getLengthM();
    if (const auto *spacer = dynamic_cast<const TvSpacer *>(aInterval))
        return spacer->LengthM();
    // Core blocks, and anything else that is not a segment or spacer, take no length.
    return 0.0;
}

double TvCorePieceAccess<TvCoreInterval *>::CoreBlockDepthM(const TvCoreInterval *aInterval)
{
    const auto *block = dynamic_cast<const TvCoreBlock *>(aInterval);
    return block ? block->CoreBlockDepthM() : 0.0;
}

bool TvCorePieceAccess<TvCoreInterval *>::Solid(const TvCoreInterval *aInterval)
{
    const auto *segment = dynamic_cast<const TvSegment *>(aInterval);
    // Only segments can be solid; every other piece counts as not solid.
    return segment && segment->Solidity() == segSolid;
}

TvCoreBreak TvCorePieceAccess<TvCoreInterval *>::CoreBreak(const TvCoreInterval *aInterval)
{
    const auto *segment = dynamic_cast<const TvSegment *>(aInterval);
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
    const auto *segment = dynamic_cast<const TvSegment *>(aInterval);
    return segment && segment->RQDMContributor();
}

bool TvCorePieceAccess<TvCoreInterval *>::RQDM_MechContributor(const TvCoreInterval *aInterval)
{
    const auto *segment = dynamic_cast<const TvSegment *>(aInterval);
    return segment && segment->RQDM_MechContributor();
}

void TvCorePieceAccess<TvCoreInterval *>::SetRQDMContributor(TvCoreInterval *aInterval, bool aValue)
{
    // Each setter passes the other flag back unchanged, because setRQDContributors sets both flags
    // at once; pieces that are not segments are ignored.
    if (auto *segment = dynamic_cast<TvSegment *>(aInterval))
        segment->setRQDContributors(aValue, segment->RQDM_MechContributor());
}

void TvCorePieceAccess<TvCoreInterval *>::SetRQDM_MechContributor(TvCoreInterval *aInterval, bool aValue)
{
    if (auto *segment = dynamic_cast<TvSegment *>(aInterval))
        segment->setRQDContributors(segment->RQDMContributor(), aValue);
}

// --- TvIntervalStats ----------------------------------------------------------------------------

bool TvIntervalStats::CanCalculateStats() const
{
    return fEndItem && fEndItem->CoreInterval();
}

void TvIntervalStats::CalculateStats()
{
    // The results are reset first, so a call that cannot calculate leaves no stale figures or
    // intervals behind.
    fFigures = {};
    fIntervals.clear();
    if (!CanCalculateStats())
        return;
    fCore = dynamic_cast<TvCore *>(&fEndItem->Core());
    if (!fCore)
        return;

    using Place = RvCorePlace<TvCoreInterval *>;
    const auto placeOf = [this](const TvCoreItem &aItem) {
        TvCoreInterval *interval = aItem.CoreInterval();
        // An item on no interval gets index -1 and offset 0.
        return Place{interval, interval ? fCore->IndexOf(interval) : -1, interval ? aItem.intervalOffsetM() : 0.0};
    };
    const Place end = placeOf(*fEndItem);
    const std::vector<TvCoreInterval *> &core = fCore->Intervals();
    Place start;
    if (fStartItem)
        start = placeOf(*fStartItem);
    fFigures = vCalculateIntervalFigures(core.begin(), core.end(), fStartItem ? &start : nullptr, end);
    // The listed intervals lie strictly between the start and end items: a start at index 2 and an
    // end at 6 give 3, 4 and 5. Without a start at a valid index the list begins at the first
    // interval. The end item's own interval is never listed.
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
    const int last = int(fIntervals.size()) - 1;
    // Example: an interval with CoreIdx 5, after two earlier intervals were removed, is found at 3
    // after visiting 5, 4 and 3. The min keeps the start in range. An empty core or a negative
    // CoreIdx skips straight to the full search, which gives -1 when the interval is absent.
    for (int i = std::min(aInterval->CoreIdx(), last); i >= 0; --i)
        if (fIntervals[size_t(i)] == aInterval)
            return i;
    const auto it = std::find(fIntervals.begin(), fIntervals.end(), aInterval);
    return it == fIntervals.end() ? -1 : int(it - fIntervals.begin());
}

void TvCore::registerCoreInterval(TvCoreInterval *aInterval)
{
    // A new interval is appended with its CoreIdx set to the end and then moved to its sorted
    // place; registering one already in the core only re-sorts it.
    if (IndexOf(aInterval) < 0) {
        fIntervals.push_back(aInterval);
        aInterval->setCoreIdx(int(fIntervals.size()) - 1);
    }
    InsertCoreInterval(aInterval);
}

void TvCore::unregisterCoreInterval(TvCoreInterval *aInterval)
{
    const int idx = IndexOf(aInterval);
    // An interval that is not in the core is ignored.
    if (idx < 0)
        return;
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
    // The interval is taken out first so that the search does not find the interval itself.
    const int oldIdx = IndexOf(aInterval);
    if (oldIdx >= 0)
        fIntervals.erase(fIntervals.begin() + oldIdx);
    int low = 0;
    int high = int(fIntervals.size()) - 1;
    // Lower-bound search: low ends at the first interval that does not compare below aInterval, so
    // the interval is placed before any that compare equal.
    while (low <= high) {
        const int mid = (low + high) / 2;
        if (vCompareCoreIntervals(*fIntervals[size_t(mid)], *aInterval) < 0)
            low = mid + 1;
        else
            high = mid - 1;
    }
    // Example: an interval moved from 7 to 2 has positions 2 to 7 renumbered. One moved from 2 to
    // 7 has the intervals that slid down from 3 to 7 renumbered, starting at 2.
    fIntervals.insert(fIntervals.begin() + low, aInterval);
    // Everything between the old and the new place has shifted by one, whichever way it moved.
    renumberFrom(size_t(oldIdx >= 0 ? std::min(oldIdx, low) : low));
}

void TvCore::DoFullCalculation()
{
    if (DepthAssignmentBlocked())
        return;
    // The order matters. Depths and RQDs walk the intervals in sorted order, item keys read the
    // renumbered CoreIdx, and element numbering reuses the keys that SortItems took.
    SortIntervals();
    AssignDepths();
    CalculateRQDs();
    SortItems();
    SortAndNumberImageElements();
    CalculateIntervalStats();
    Transmit();
}

void TvCore::SortIntervals()
{
    // Renumbering before sorting makes intervals without an image compare by their current
    // position, since vCompareCoreIntervals reads CoreIdx for them. The second pass gives each
    // interval its new position.
    renumberFrom(0);
    vStableMergeSort(fIntervals, [](const TvCoreInterval *aA, const TvCoreInterval *aB) {
        return vCompareCoreIntervals(*aA, *aB) < 0;
    });
    renumberFrom(0);
}

void TvCore::AssignDepths()
{
    // The block is checked again here so that a call outside the full calculation also respects
    // it.
    if (!DepthAssignmentBlocked())
        vAssignDepths(fIntervals.begin(), fIntervals.end());
}

void TvCore::CalculateRQDs()
{
    if (!DepthAssignmentBlocked())
        vCalculateRQDs(fIntervals.begin(), fIntervals.end());
}

TvCore::ItemKey TvCore::keyOf(const TvCoreItem &aItem) const
{
    // During a sort, the key taken at its start is used, so every comparison sees the same values;
    // otherwise the item's live interval index and offset are used.
    const auto found = fItemKeys.find(&aItem);
    if (found != fItemKeys.end())
        return found->second;
    const TvCoreInterval *interval = aItem.CoreInterval();
    return interval ? ItemKey{interval->CoreIdx(), aItem.intervalOffsetM()} : ItemKey{};
}

// TvCoreItem::CompareTo on the keys taken for this sort: by interval, then by offset (offsets equal
// by the near-equality rule compare equal), items on no interval after the others and among
// themselves in element order.
int TvCore::itemOrder(const TvCoreItem &aA, const TvCoreItem &aB) const
{
    const ItemKey a = keyOf(aA);
    const ItemKey b = keyOf(aB);
    // Example: a on no interval and b on interval 3 gives 1, which puts a after b.
    if (a.fCoreIdx < 0 || b.fCoreIdx < 0)
        return a.fCoreIdx >= 0 ? -1 : (b.fCoreIdx >= 0 ? 1 : aA.CompareToElement(aB));
    if (a.fCoreIdx != b.fCoreIdx)
        return a.fCoreIdx < b.fCoreIdx ? -1 : 1;
    // Near-equal offsets compare equal, so the stable sort keeps their earlier order.
    if (vSameValue(a.fOffsetM, b.fOffsetM))
        return 0;
    return a.fOffsetM < b.fOffsetM ? -1 : 1;
}

void TvCore::SortItems()
{
    if (DepthAssignmentBlocked())
        return;
    std::vector<TvCoreItem *> items = fCoreItems.List();
    // The keys are cleared first; otherwise keyOf would return the last sort's keys instead of the
    // current ones.
    fItemKeys.clear();
    fItemKeys.reserve(items.size());
    for (const TvCoreItem *item : items)
        fItemKeys.emplace(item, keyOf(*item));
    vStableMergeSort(items, [this](const TvCoreItem *aA, const TvCoreItem *aB) { return itemOrder(*aA, *aB) < 0; });
    // Each item's CoreItemIdx becomes its sorted position before the container takes the new
    // order.
    for (size_t i = 0; i < items.size(); ++i)
        items[i]->setCoreItemIdx(int(i));
    fCoreItems.Reorder(std::move(items));
}

void TvCore::SortAndNumberImageElements()
{
    if (DepthAssignmentBlocked() || !fDataMarkerContainer)
        return;
    // One pass hands every element to its marker's list, in element order (what filtering the
    // element list marker by marker gives, without reading the list once per marker).
    std::unordered_map<const TvDataMarker *, std::vector<TvImageElement *>> byMarker;
    for (TvImageElement *element : fImageElements.List()) {
        // Elements with no marker, or that fLogs (when present) does not number, get no number
        // here.
        if (element->DataMarker() && (!fLogs || fLogs->TakesItemNumber(*element)))
            byMarker[element->DataMarker()].push_back(element);
    }
    // Markers are handled in the container's order, and a marker without elements is skipped.
    for (const TvDataMarker *marker : fDataMarkerContainer->DataMarkers()) {
        const auto found = byMarker.find(marker);
        if (found == byMarker.end())
            continue;
        std::vector<TvImageElement *> &elements = found->second;
        switch (marker->DataType()) {
        case TvDataMarker::dmFree:
            vStableMergeSort(elements, [](const TvImageElement *aA, const TvImageElement *aB) {
                return aA->CompareToElement(*aB) < 0;
            });
            break;
        case TvDataMarker::dmPoint:
        case TvDataMarker::dmStructure:
        case TvDataMarker::dmContinuousInterval:
        case TvDataMarker::dmDiscreteInterval:
            vStableMergeSort(elements, [this](const TvImageElement *aA, const TvImageElement *aB) {
                const auto *a = dynamic_cast<const TvCoreItem *>(aA);
                const auto *b = dynamic_cast<const TvCoreItem *>(aB);
                // Item-type markers sort by item order, using the keys SortItems left; elements
                // that are not items fall back to element order.
                return (a && b ? itemOrder(*a, *b) : aA->CompareToElement(*aB)) < 0;
            });
            break;
        default:
            vStableMergeSort(elements, [](const TvImageElement *aA, const TvImageElement *aB) {
                // Any other marker type sorts its elements as intervals, with element order for
                // elements that are not intervals.
                const auto *a = dynamic_cast<const TvCoreInterval *>(aA);
                const auto *b = dynamic_cast<const TvCoreInterval *>(aB);
                return (a && b ? vCompareCoreIntervals(*a, *b) : aA->CompareToElement(*aB)) < 0;
            });
            break;
        }
        int number = 0;
        // Numbers run from 1 within each marker: three elements get 1, 2 and 3.
        for (TvImageElement *element : elements)
            element->setItemNumber(++number);
    }
}

void TvCore::CalculateIntervalStats()
{
    // Without logs there are no statistics to calculate.
    if (!fLogs)
        return;
    fLogs->sortAndLinkCoreBlocks();
    fLogs->AssignStartPoints();
    fLogs->CalculateDiscreteIntervalStats();
}

double TvCore::StartDepthM(bool aIsStacked) const
{
    // An empty core starts at 0. Otherwise the first interval in sorted order gives the start
    // depth, stacked or standard.
    if (fIntervals.empty())
        return 0.0;
    const TvCoreInterval *first = fIntervals.front();
    return aIsStacked ? first->StackedDepthInterval().fStartDepthM : first->StdDepthInterval().fStartDepthM;
}

double TvCore::EndDepthM(bool aIsStacked) const
{
    // An empty core ends at 0. Otherwise the last interval in sorted order gives the end depth.
    if (fIntervals.empty())
        return 0.0;
    const TvCoreInterval *last = fIntervals.back();
    return aIsStacked ? last->StackedDepthInterval().fEndDepthM : last->StdDepthInterval().fEndDepthM;
}
