#include "core/vekCoreModel.h"

#include "core/vekCoreBlocks.h"
#include "images/vekImage.h"
#include "core/vekSegments.h"
#include "mesh/vekSort.h"
#include "logformats/vekTemplates.h"

#include "maths/vekMathsMisc.h"

#include <algorithm>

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

// Sorts intervals by the core order, each keyed once: a sort of the whole core compares n log n
// times, and each comparison would otherwise ask both intervals for their image and position.
void vSortIntervals(std::vector<TvCoreInterval *> &aIntervals)
{
    std::vector<RvKeyedInterval> keyed;
    keyed.reserve(aIntervals.size());
    for (TvCoreInterval *interval : aIntervals)
        keyed.push_back(vKeyedInterval(interval));
    vStableMergeSort(keyed, [](const RvKeyedInterval &aA, const RvKeyedInterval &aB) {
        return vCompareKeyedIntervals(aA, aB) < 0;
    });
    for (size_t i = 0; i < keyed.size(); ++i)
        aIntervals[i] = keyed[i].fInterval;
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

void TvIntervalStats::CalculateStats()
{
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
        return Place{interval, interval ? fCore->IndexOf(interval) : -1, interval ? aItem.intervalOffsetM() : 0.0};
    };
    const Place end = placeOf(*fEndItem);
    const std::vector<TvCoreInterval *> &core = fCore->Intervals();
    Place start;
    if (fStartItem)
        start = placeOf(*fStartItem);
    fFigures = vCalculateIntervalFigures(core.begin(), core.end(), fStartItem ? &start : nullptr, end);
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

void TvCore::registerCoreInterval(TvCoreInterval *aInterval)
{
    if (fIntervalSet.insert(aInterval).second) {
        fIntervals.push_back(aInterval);
        aInterval->setCoreIdx(int(fIntervals.size()) - 1);
    }
    InsertCoreInterval(aInterval);
}

void TvCore::unregisterCoreInterval(TvCoreInterval *aInterval)
{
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
    renumberFrom(0);
    vSortIntervals(fIntervals);
    renumberFrom(0);
}

namespace {

// An interval of the core with its kind found once for a whole pass, so that the pass reads its
// length, break and depths without asking the interval's type again and again.
struct RvCorePiece
{
    TvCoreInterval *fInterval;
    TvCorePieceKind fKind;

    TvSegment *segment() const { return fKind == TvCorePieceKind::Segment ? static_cast<TvSegment *>(fInterval) : nullptr; }
};

std::vector<RvCorePiece> vPiecesOf(const std::vector<TvCoreInterval *> &aIntervals)
{
    std::vector<RvCorePiece> pieces;
    pieces.reserve(aIntervals.size());
    for (TvCoreInterval *interval : aIntervals)
        pieces.push_back({interval, TvCorePieceAccess<TvCoreInterval *>::Kind(interval)});
    return pieces;
}

} // namespace

template <>
struct TvCorePieceAccess<RvCorePiece *>
{
    using A = TvCorePieceAccess<TvCoreInterval *>;
    static TvCorePieceKind Kind(const RvCorePiece *aP) { return aP->fKind; }
    static double LengthM(const RvCorePiece *aP)
    {
        switch (aP->fKind) {
        case TvCorePieceKind::Segment: return static_cast<const TvSegment *>(aP->fInterval)->getLengthM();
        case TvCorePieceKind::Spacer: return static_cast<const TvSpacer *>(aP->fInterval)->LengthM();
        case TvCorePieceKind::CoreBlock: break;
        }
        return 0.0;
    }
    static double CoreBlockDepthM(const RvCorePiece *aP)
    {
        return aP->fKind == TvCorePieceKind::CoreBlock ? static_cast<const TvCoreBlock *>(aP->fInterval)->CoreBlockDepthM()
                                                       : 0.0;
    }
    static bool OnImage(const RvCorePiece *aP) { return aP->fInterval->Image() != nullptr; }
    static bool Solid(const RvCorePiece *aP) { return aP->segment() && aP->segment()->Solidity() == segSolid; }
    static TvCoreBreak CoreBreak(const RvCorePiece *aP) { return aP->segment() ? aP->segment()->CoreBreak() : cbNone; }
    static double StdStartDepthM(const RvCorePiece *aP) { return A::StdStartDepthM(aP->fInterval); }
    static double StdEndDepthM(const RvCorePiece *aP) { return A::StdEndDepthM(aP->fInterval); }
    static double StackedStartDepthM(const RvCorePiece *aP) { return A::StackedStartDepthM(aP->fInterval); }
    static double StackedEndDepthM(const RvCorePiece *aP) { return A::StackedEndDepthM(aP->fInterval); }
    static void SetStdDepths(RvCorePiece *aP, double aStartM, double aEndM) { A::SetStdDepths(aP->fInterval, aStartM, aEndM); }
    static void SetStackedDepths(RvCorePiece *aP, double aStartM, double aEndM)
    {
        A::SetStackedDepths(aP->fInterval, aStartM, aEndM);
    }
    static bool RQDMContributor(const RvCorePiece *aP) { return aP->segment() && aP->segment()->RQDMContributor(); }
    static bool RQDM_MechContributor(const RvCorePiece *aP) { return aP->segment() && aP->segment()->RQDM_MechContributor(); }
    static void SetRQDMContributor(RvCorePiece *aP, bool aValue)
    {
        if (TvSegment *s = aP->segment())
            s->setRQDContributors(aValue, s->RQDM_MechContributor());
    }
    static void SetRQDM_MechContributor(RvCorePiece *aP, bool aValue)
    {
        if (TvSegment *s = aP->segment())
            s->setRQDContributors(s->RQDMContributor(), aValue);
    }
};

namespace {

// The pieces of the core as pointers, the form the arithmetic iterates over.
template <typename F>
void vOverPieces(const std::vector<TvCoreInterval *> &aIntervals, F &&aPass)
{
    std::vector<RvCorePiece> pieces = vPiecesOf(aIntervals);
    std::vector<RvCorePiece *> order;
    order.reserve(pieces.size());
    for (RvCorePiece &piece : pieces)
        order.push_back(&piece);
    aPass(order.begin(), order.end());
}

} // namespace

void TvCore::AssignDepths()
{
    if (!DepthAssignmentBlocked())
        vOverPieces(fIntervals, [](auto aFirst, auto aLast) { vAssignDepths(aFirst, aLast); });
}

void TvCore::CalculateRQDs()
{
    if (!DepthAssignmentBlocked())
        vOverPieces(fIntervals, [](auto aFirst, auto aLast) { vCalculateRQDs(aFirst, aLast); });
}

void TvCore::KeyedItems::Add(TvCoreItem *aItem)
{
    if (const TvCoreInterval *interval = aItem->CoreInterval()) {
        fEntries.push_back({aItem, interval->CoreIdx(), -1, aItem->intervalOffsetM()});
        return;
    }
    fEntries.push_back({aItem, -1, int(fPlaces.size()), 0.0});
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
    if (DepthAssignmentBlocked())
        return;
    const std::vector<TvCoreItem *> &items = fCoreItems.List();
    fSortedItems = keyedAll(items.begin(), items.end());
    fSortedItems.Sort();
    std::vector<TvCoreItem *> sorted;
    sorted.reserve(fSortedItems.fEntries.size());
    for (const KeyedItem &entry : fSortedItems.fEntries) {
        entry.fItem->setCoreItemIdx(int(sorted.size()));
        sorted.push_back(entry.fItem);
    }
    fCoreItems.Reorder(std::move(sorted));
}

namespace {

// An element of a marker's list, with what numbering asks of it found in the one pass that reads
// the element anyway: its kind and, for a core item, its keyed place from the item sort.
struct RvNumbered
{
    TvImageElement *fElement;
    TvCoreInterval *fInterval;
    bool fIsItem;
    TvCore::KeyedItem fKeyed;
};

// Sorts one marker's elements, each taken once into the form its comparer reads, and numbers them
// 1, 2, 3, ... in that order.
template <typename Entry, typename Take, typename Before, typename ElementOf>
void numberInOrder(const std::vector<RvNumbered> &aElements, Take &&aTake, Before &&aBefore, ElementOf &&aElementOf)
{
    std::vector<Entry> entries;
    entries.reserve(aElements.size());
    for (const RvNumbered &element : aElements)
        entries.push_back(aTake(element));
    vStableMergeSort(entries, aBefore);
    int number = 0;
    for (const Entry &entry : entries)
        aElementOf(entry)->setItemNumber(++number);
}

} // namespace

void TvCore::SortAndNumberImageElements()
{
    if (DepthAssignmentBlocked() || !fDataMarkerContainer)
        return;
    // One pass hands every element to its marker's list, in element order (what filtering the
    // element list marker by marker gives, without reading the list once per marker). An item's
    // keyed place is the one its sort took, so it is read here while the element is at hand; an
    // interval's place is read at its marker's turn, after the numbering of the markers before.
    std::unordered_map<const TvDataMarker *, std::vector<RvNumbered>> byMarker;
    for (TvImageElement *element : fImageElements.List()) {
        const TvDataMarker *marker = element->DataMarker();
        if (!marker || (fLogs && !fLogs->TakesItemNumber(*element)))
            continue;
        TvCoreItem *item = element->AsCoreItem();
        byMarker[marker].push_back({element, element->AsCoreInterval(), item != nullptr, item ? keyedAgain(item) : KeyedItem{}});
    }
    for (const TvDataMarker *marker : fDataMarkerContainer->DataMarkers()) {
        const auto found = byMarker.find(marker);
        if (found == byMarker.end())
            continue;
        const std::vector<RvNumbered> &elements = found->second;
        switch (marker->DataType()) {
        case TvDataMarker::dmPoint:
        case TvDataMarker::dmStructure:
        case TvDataMarker::dmContinuousInterval:
        case TvDataMarker::dmDiscreteInterval:
            if (std::all_of(elements.begin(), elements.end(), [](const RvNumbered &aE) { return aE.fIsItem; })) {
                numberInOrder<KeyedItem>(
                    elements, [](const RvNumbered &aE) { return aE.fKeyed; },
                    [this](const KeyedItem &aA, const KeyedItem &aB) { return fSortedItems.Before(aA, aB); },
                    [](const KeyedItem &aEntry) { return aEntry.fItem; });
                continue;
            }
            break;
        case TvDataMarker::dmCoreBlock:
        case TvDataMarker::dmSegment:
        case TvDataMarker::dmSpacer:
            if (std::all_of(elements.begin(), elements.end(), [](const RvNumbered &aE) { return aE.fInterval != nullptr; })) {
                numberInOrder<RvKeyedInterval>(
                    elements, [](const RvNumbered &aE) { return vKeyedInterval(aE.fInterval); },
                    [](const RvKeyedInterval &aA, const RvKeyedInterval &aB) { return vCompareKeyedIntervals(aA, aB) < 0; },
                    [](const RvKeyedInterval &aEntry) { return aEntry.fInterval; });
                continue;
            }
            break;
        default:
            break;
        }
        // Free items, and elements of a marker whose kind they are not, in element order.
        numberInOrder<TvImageElement *>(
            elements, [](const RvNumbered &aE) { return aE.fElement; },
            [](const TvImageElement *aA, const TvImageElement *aB) { return aA->CompareToElement(*aB) < 0; },
            [](TvImageElement *aElement) { return aElement; });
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
