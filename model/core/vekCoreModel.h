#pragma once

#include "core/vekCoreCalculation.h"
#include "core/vekSegmentShape.h"
#include "items/vekImageElements.h"
#include "maths/vekMathsMisc.h"
#include "mesh/vekLinkIndex.h"
#include "mesh/vekRadioPattern.h"
#include "mesh/vekSort.h"

#include <functional>
#include <iterator>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class TvCore;
class TvCoreBlock;
class TvDataMarkerContainer;
class TvSegment;
class TvSpacer;

// A list of links in the order of registration, with a hash index so that registering, asking and
// unregistering cost the same for the ten-thousandth element as for the first. Removals leave a hole
// that the next read of the list closes up. A reorder (every full calculation reorders the core's
// items) leaves the positions in the index to be brought up to date by the next removal, the one
// reader of them: the set of links, all that registering and asking read, stays as it was.
template <typename T>
class TvRegistry
{
public:
    bool Contains(T *aItem) const { return fIndex.Contains(aItem); }
    // A null link is not registered. Whether the link is new.
    bool Add(T *aItem)
    {
        if (!fIndex.Insert(aItem, fItems.size()).second)
            return false;
        fItems.push_back(aItem);
        return true;
    }
    // Whether the link was registered.
    bool Remove(T *aItem)
    {
        placeAll();
        const size_t *position = fIndex.Find(aItem);
        if (!position)
            return false;
        fItems[*position] = nullptr;
        fIndex.Erase(aItem);
        ++fHoles;
        return true;
    }
    const std::vector<T *> &List() const
    {
        if (fHoles > 0) {
            std::erase(fItems, nullptr);
            fHoles = 0;
            fPositionsStale = true;
        }
        return fItems;
    }
    // Lets go of every link at once.
    void Clear()
    {
        fItems.clear();
        fIndex = {};
        fHoles = 0;
        fPositionsStale = false;
    }
    // Takes the same items in a new order.
    void Reorder(std::vector<T *> aItems)
    {
        fItems = std::move(aItems);
        fHoles = 0;
        fPositionsStale = true;
    }

private:
    void placeAll() const
    {
        if (!fPositionsStale)
            return;
        for (size_t i = 0; i < fItems.size(); ++i)
            if (fItems[i])
                *fIndex.Insert(fItems[i], i).first = i;
        fPositionsStale = false;
    }

    mutable std::vector<T *> fItems;
    mutable TvLinkIndex<T> fIndex;
    mutable size_t fHoles = 0;
    mutable bool fPositionsStale = false;
};

// What the core's statistics step and its numbering ask of the project's logs. The project installs
// it; a core without one skips those steps.
class TvCoreLogs
{
public:
    virtual ~TvCoreLogs() = default;
    // The core-block log sorts its blocks into core order and links their chain.
    virtual void sortAndLinkCoreBlocks() = 0;
    // The continuous-interval log chains each marker's end points in core order.
    virtual void AssignStartPoints() = 0;
    // The discrete-interval log recalculates every interval's statistics.
    virtual void CalculateDiscreteIntervalStats() = 0;
    // Whether the element takes an item number. A discrete interval is numbered once, by its start
    // point: its end point, which carries the same data marker, is not.
    virtual bool TakesItemNumber(const TvImageElement &) const { return true; }

protected:
    TvCoreLogs() = default;
};

// The statistics of the core between a start item (none: the top of the core) and an end item.
// Recalculated on demand, as often as views ask.
class TvIntervalStats
{
public:
    TvCoreItem *fStartItem = nullptr;
    TvCoreItem *fEndItem = nullptr;

    // True when the end item is set and lies on a core interval.
    bool CanCalculateStats() const;
    void CalculateStats();

    const RvIntervalFigures &Figures() const { return fFigures; }
    // The core intervals strictly between the start item's interval and the end item's.
    const std::vector<TvCoreInterval *> &Intervals() const { return fIntervals; }

private:
    TvCore *fCore = nullptr;
    RvIntervalFigures fFigures;
    std::vector<TvCoreInterval *> fIntervals;
};

// The drilled core as one ordered line: the project's core intervals in core order, its core items
// along them and every image element of the project. From that order it gives every interval its
// Std and Stacked depths, marks the segments that count towards RQD, numbers the logged items of
// every data marker and has the statistics recalculated. It owns its lists, never an element.
class TvCore : public TvRadio, public TvCoreServices
{
public:
    TvCore(TvProjectServices &aProject, const TvDataMarkerContainer *aDataMarkerContainer);
    ~TvCore() override;

    TvProjectServices &Project() const override { return *fProject; }
    void setLogs(TvCoreLogs *aLogs) { fLogs = aLogs; }

    const std::vector<TvCoreInterval *> &Intervals() const { return fIntervals; }
    const std::vector<TvCoreItem *> &CoreItems() const { return fCoreItems.List(); }
    const std::vector<TvImageElement *> &ImageElements() const { return fImageElements.List(); }
    // The interval's position in the core, -1 when the core does not hold it.
    int IndexOf(const TvCoreInterval *aInterval) const;

    // An item with its place along the core, taken once per sort: an offset may cost a ray-cylinder
    // intersection, and a sort compares n log n times.
    struct KeyedItem
    {
        TvCoreItem *fItem = nullptr;
        int fCoreIdx = -1; // -1: on no interval
        int fPlaceIdx = -1; // on no interval: its element place in KeyedItems::fPlaces
        double fOffsetM = 0.0;
    };

    // Sorts core items stably as TvCoreItem::CompareTo orders them, each item's place along the core
    // taken once rather than at every comparison.
    template <typename E>
    static void SortInCoreOrder(std::vector<E *> &aItems)
    {
        KeyedItems keyedItems = keyedAll(aItems.begin(), aItems.end());
        keyedItems.Sort();
        for (size_t i = 0; i < keyedItems.fEntries.size(); ++i)
            aItems[i] = static_cast<E *>(keyedItems.fEntries[i].fItem);
    }

    void registerImageElement(TvImageElement *aElement) override;
    void unregisterImageElement(TvImageElement *aElement) override;
    void registerCoreItem(TvCoreItem *aItem) override { fCoreItems.Add(aItem); }
    void registerFreeItem(TvImageElement *aItem) override { fFreeItemElements.Add(aItem); }
    void unregisterFreeItem(TvImageElement *aItem) override { fFreeItemElements.Remove(aItem); }
    void unregisterCoreItem(TvCoreItem *aItem) override;
    void registerCoreInterval(TvCoreInterval *aInterval) override;
    void unregisterCoreInterval(TvCoreInterval *aInterval) override;
    void elementChanged(TvImageElement *aElement) override;
    // The project is closing and frees every element next. The core lets go of all of them at once
    // and calculates nothing from here on, so that no element, as it goes, is searched for and cut
    // out of lists that still hold thousands of others: closing stays linear in the elements.
    void ReleaseAllElements();

    // Moves one interval to its sorted place by binary search.
    void InsertCoreInterval(TvCoreInterval *aInterval);

    // Long changes of the core (loading, importing, cutting, joining) run with the depth assignment
    // blocked; TvDepthAssignmentBlock pairs the two.
    void BlockDepthAssignment() { ++fDepthAssignmentBlockCount; }
    void UnblockDepthAssignment() { --fDepthAssignmentBlockCount; }
    bool DepthAssignmentBlocked() const { return fDepthAssignmentBlockCount > 0; }

    // Sorts, assigns depths, marks RQD, sorts the items, numbers the elements and has the statistics
    // recalculated, then transmits once. Does nothing at all while the depth assignment is blocked.
    // An element transmits only when something its views show changed: its number, its depths or
    // RQD flags, or the depths of the interval it lies on; a calculation that changes nothing has
    // only the core transmit.
    // When the only edits since the last calculation are items placed or moved (on the core, on
    // free picture, or from one to the other) and intervals changed in length, depth, solidity or
    // break (a segment end dragged along its row), and the order found last time is one the sorts
    // would keep, only what those edits touched is redone; the result is the same. Anything else
    // runs every step.
    void DoFullCalculation();
    // Whether DoFullCalculation may take that shorter road (on by default); off, it always runs
    // every step.
    void setIncrementalCalculation(bool aEnabled) { fIncrementalEnabled = aEnabled; }
    // How many calculations took the shorter road.
    int IncrementalCalculationCount() const { return fIncrementalCount; }
    // Whether the figures of the last calculation still stand: one has run, and since then no
    // element was edited, added or removed, no interval came or went, and the images' tray layouts
    // and the data markers are as it found them. Readers that need fresh figures (the exports)
    // calculate only when this is false; a calculation now would only sort again what the last one
    // sorted. Always false with the shorter road off, which leaves the edits unfollowed.
    bool CalculationUpToDate() const;
    // Raised on the transmission that ends a calculation: Kept when no interval's figures moved
    // (only items were placed, moved or taken away), Moved when some did, and MovedAnywhere besides
    // when the calculation did not follow which (the full one). What is worked out from the
    // intervals alone, a core block's statistics, stands as it was where the figures were kept.
    // Flags gather while the core's transmissions are blocked, and the blocks hear of every
    // calculation held back at once: one that moved figures outweighs any that kept them.
    static constexpr quint32 cfIntervalFiguresKept = 0x1;
    static constexpr quint32 cfIntervalFiguresMoved = 0x2;
    static constexpr quint32 cfIntervalFiguresMovedAnywhere = 0x4;
    // Whether the transmission under way leaves as they were the figures of the intervals from
    // core index aFrom to aTo, both included: what a core block's statistics read.
    bool IntervalFiguresKeptBetween(int aFrom, int aTo) const;
    void SortIntervals();
    void AssignDepths();
    void CalculateRQDs();
    void SortItems();
    void SortAndNumberImageElements();
    void CalculateIntervalStats();

    // The first interval's start depth and the last interval's end depth; 0 for an empty core.
    double StartDepthM(bool aIsStacked) const;
    double EndDepthM(bool aIsStacked) const;

private:
    void renumberFrom(size_t aPosition);
    // AssignDepths and CalculateRQDs in one.
    void assignDepthsAndRQDs();
    // Has the elements whose figures the depth and RQD steps moved transmit, with the items on
    // them; the numbering has had those whose number changed transmit already.
    void tellMovedFigures();
    // The edits since the last calculation can no longer be followed one by one.
    void forgetEdits();
    // Redoes what the edits since the last calculation touched; false, having changed nothing that
    // a full calculation reads, when it cannot show that the result is the full one's.
    bool calculateIncrementally();
    // Takes what the next calculation compares against: the inputs of every interval, the images'
    // order and tray layout, the data markers.
    void keepCalculationInputs();
    bool calculationInputsKept() const;
    // Whether the sort of the intervals would leave their present order as it is.
    bool intervalOrderSettled();
    // Redoes the depths and RQD flags that the changed figures of the intervals at these positions
    // reach, as the full passes would set them; the intervals whose figures moved, in core order.
    std::vector<TvCoreInterval *> refigureAround(std::vector<size_t> aChanged);
    // By core position, whether refigureAround has reached the interval in the edit it works on;
    // all clear between edits.
    std::vector<char> fRefigureReached;
    // The core indices of the intervals whose figures the calculations since the core last told
    // its listeners moved, or that were edited, when only the shorter road ran (sorted, once each).
    std::vector<int> fFiguresMovedAt;

    TvProjectServices *fProject;
    const TvDataMarkerContainer *fDataMarkerContainer;
    TvCoreLogs *fLogs = nullptr;
    std::vector<TvCoreInterval *> fIntervals;
    std::unordered_set<const TvCoreInterval *> fIntervalSet; // the same intervals, to ask membership
    TvRegistry<TvCoreItem> fCoreItems;
    TvRegistry<TvImageElement> fImageElements;
    TvRegistry<TvImageElement> fFreeItemElements; // the log's free items (TvFreeItem): neither core items nor intervals
    quint32 fRegistrations = 0; // the last element's Registration
    int fDepthAssignmentBlockCount = 0;
    // Within one full calculation: by core position, whether the interval's depths or RQD flags
    // moved; and the elements whose number changed (they have told their views already): the items
    // by their place in the item order, the intervals by their place in the core, in flat marks that
    // the walk after the numbering reads in the order it goes; any other element listed.
    std::vector<char> fFiguresMoved;
    std::vector<char> fItemsRenumbered;
    std::vector<char> fIntervalsRenumbered;
    std::vector<TvImageElement *> fOthersRenumbered;
    void noteRenumbered(TvCoreItem *aItem);
    void noteRenumbered(TvCoreInterval *aInterval);
    void noteRenumbered(TvImageElement *aElement);

    // Items keyed for one sort; the places of those on no interval, where the element order decides,
    // lie beside them so that every entry stays small to move.
    struct KeyedItems
    {
        std::vector<KeyedItem> fEntries;
        std::vector<TvImageElement::RvPlace> fPlaces;

        void Add(TvCoreItem *aItem);
        // Keys the item at aAt of the entries, made beforehand; the place of an item on no
        // interval joins fPlaces.
        void Place(size_t aAt, TvCoreItem *aItem);
        // TvCoreItem::CompareTo on places taken beforehand: by interval, then by offset (offsets
        // equal by the near-equality rule tie), items on no interval after the others and among
        // themselves in element order. Inline: the item sorts call it some million times a
        // calculation.
        bool Before(const KeyedItem &aA, const KeyedItem &aB) const
        {
            if (aA.fCoreIdx < 0 || aB.fCoreIdx < 0)
                return aA.fCoreIdx >= 0 ? aB.fCoreIdx < 0
                                        : (aB.fCoreIdx < 0
                                           && TvImageElement::ComparePlaces(fPlaces[size_t(aA.fPlaceIdx)],
                                                                            fPlaces[size_t(aB.fPlaceIdx)])
                                                  < 0);
            if (aA.fCoreIdx != aB.fCoreIdx)
                return aA.fCoreIdx < aB.fCoreIdx;
            return !vSameValue(aA.fOffsetM, aB.fOffsetM) && aA.fOffsetM < aB.fOffsetM;
        }
        void Sort()
        {
            if (!sortByIntervals())
                vStableMergeSort(fEntries, [this](const KeyedItem &aA, const KeyedItem &aB) { return Before(aA, aB); });
        }
        // The merge sort's result reached by dealing the items out by interval; false, the entries
        // as they were, where the item order is no true order on these items.
        bool sortByIntervals();
    };
    // Every item keyed, in one pass that moves nothing (so segments keep their axis start meanwhile).
    template <typename It>
    static KeyedItems keyedAll(It aFirst, It aLast);
    // The items as the last item sort keyed and ordered them, by CoreItemIdx.
    KeyedItems fSortedItems;
    KeyedItem keyedAgain(TvCoreItem *aItem);

    // --- what the last calculation left, so that the next one can redo only what edits touched ---
    // What the calculation reads of one interval.
    struct RvIntervalInputs
    {
        const TvDataMarker *fMarker = nullptr;
        TvImageElement::RvPlace fPlace;
        TvCorePieceKind fKind = TvCorePieceKind::CoreBlock;
        double fLengthM = 0.0;
        double fCoreBlockDepthM = 0.0;
        bool fSolid = false;
        TvCoreBreak fCoreBreak = cbNone;

        static RvIntervalInputs Of(TvCoreInterval *aInterval);
        bool SamePlace(const RvIntervalInputs &aOther) const;
        bool SameFigures(const RvIntervalInputs &aOther) const;
    };
    // What the order of elements on an image reads of the image.
    struct RvImageInputs
    {
        const TvImage *fImage = nullptr;
        int fContainerIdx = 0;
        bool fDividersPlaced = false;
        std::vector<RvFPoint> fTrayPoints; // corners, then dividers
        double fRowHeight = 0.0;

        static RvImageInputs Of(const TvImage *aImage);
        bool operator==(const RvImageInputs &aOther) const;
    };
    // One marker's elements in number order, kept where they are numbered as core items.
    struct RvNumberedMarker
    {
        bool fAsItems = false;
        std::vector<TvCoreItem *> fItems;
    };
    enum class TvSettled { Unknown, Yes, No };
    static constexpr size_t kMostEditsFollowed = 4096;

    bool fIncrementalEnabled = true;
    bool fEditsUntracked = true; // no calculation yet, or an edit the shorter road does not follow
    bool fCalculating = false;
    int fIncrementalCount = 0;
    std::unordered_set<TvImageElement *> fChangedElements;
    std::vector<TvImageElement *> fNewElements;
    std::vector<RvIntervalInputs> fIntervalInputs; // by core position
    // What the numbering reads of an item or an interval, taken by its sort while the element is at
    // hand: the numbering need then read no element that its number does not change.
    struct RvElementFacts
    {
        const TvDataMarker *fMarker = nullptr;
        const TvImage *fImage = nullptr;
        quint32 fRegistration = 0;
        bool fTakesNumber = true; // with a marker: the logs number it
    };
    RvElementFacts factsOf(const TvImageElement &aElement) const;
    // The numbering of every marker's elements from what the sorts took of them; false, having
    // done nothing, where they did not see every element. Then it walks the list of elements.
    bool numberFromTheSorts();
    void numberFromTheElementList();
    // Merge-sorts one marker's keyed items, given in element order, numbers them in that order and
    // keeps it in aNumbered.
    void numberItemsBySort(std::vector<KeyedItem> aKeyed, RvNumberedMarker &aNumbered);
    // Within one full calculation, by core position: the places the interval sort read, and what
    // the numbering reads of each interval; by the position in the item order, what it reads of
    // each item.
    std::vector<TvImageElement::RvPlace> fIntervalPlaces;
    std::vector<RvElementFacts> fIntervalFacts;
    std::vector<RvElementFacts> fItemFacts;
    // Whether the interval sort of this calculation showed the interval order a strict total order
    // on the intervals (see vStrictlyRising).
    bool fIntervalsStrictlyOrdered = false;
    std::vector<RvImageInputs> fImageInputs;
    std::vector<std::pair<const TvDataMarker *, int>> fMarkerKinds;
    std::vector<const TvDataMarker *> fSortedItemMarkers; // by CoreItemIdx
    std::unordered_map<const TvDataMarker *, RvNumberedMarker> fNumbered;
    std::vector<TvImageElement *> fUnnumbered; // sorted: elements with a marker that take no number
    // The item order has no two items on one interval whose offsets are near but not equal, and
    // the items on no interval are pairwise in order: a sort would keep it.
    bool fItemOrderClean = false;
    // The items on no interval stand in a true order (runs of ties, each below what follows it),
    // which every sort of them gives, and each marker numbers its own in that order.
    bool fFreeItemsOrdered = false;
    TvSettled fIntervalOrderSettled = TvSettled::Unknown;
};

template <typename It>
TvCore::KeyedItems TvCore::keyedAll(It aFirst, It aLast)
{
    KeyedItems keyed;
    keyed.fEntries.reserve(size_t(std::distance(aFirst, aLast)));
    TvSegmentAxisStartScope scope;
    for (It it = aFirst; it != aLast; ++it)
        keyed.Add(*it);
    return keyed;
}

// The order of core intervals: on images by image number and the tray's order of their positions;
// an interval on an image before one on none; two on none by their present core order. -1 when aSelf
// comes first. Not a strict weak order (tray positions compare with a tolerance): sort with
// vStableMergeSort.
int vCompareCoreIntervals(const TvCoreInterval &aSelf, const TvCoreInterval &aOther);

// An interval with what the core order reads of it, taken once per sort.
struct RvKeyedInterval
{
    TvCoreInterval *fInterval = nullptr;
    int fCoreIdx = 0;
    TvImageElement::RvPlace fPlace;
};
RvKeyedInterval vKeyedInterval(TvCoreInterval *aInterval);
// vCompareCoreIntervals on intervals keyed beforehand.
int vCompareKeyedIntervals(const RvKeyedInterval &aSelf, const RvKeyedInterval &aOther);

// Answers the automatic columns of an element's template row: the element base's kinds first, then
// the kinds aOwn answers; any other kind reads "Invalid Col Type".
using TvOwnAutomaticValue = std::function<bool(const TvTemplateColumn &aColumn, QString &aValue)>;
void vInstallAutomaticValues(TvImageElement &aElement, TvOwnAutomaticValue aOwn);

// Blocks the core's depth assignment for its own lifetime.
class TvDepthAssignmentBlock
{
public:
    explicit TvDepthAssignmentBlock(TvCore &aCore) : fCore(aCore) { fCore.BlockDepthAssignment(); }
    ~TvDepthAssignmentBlock() { fCore.UnblockDepthAssignment(); }
    TvDepthAssignmentBlock(const TvDepthAssignmentBlock &) = delete;
    TvDepthAssignmentBlock &operator=(const TvDepthAssignmentBlock &) = delete;

private:
    TvCore &fCore;
};

// How the core's arithmetic reads and writes its intervals.
template <>
struct TvCorePieceAccess<TvCoreInterval *>
{
    static TvCorePieceKind Kind(const TvCoreInterval *aInterval);
    static double LengthM(const TvCoreInterval *aInterval);
    static double CoreBlockDepthM(const TvCoreInterval *aInterval);
    static bool OnImage(const TvCoreInterval *aInterval) { return aInterval->Image() != nullptr; }
    static bool Solid(const TvCoreInterval *aInterval);
    static TvCoreBreak CoreBreak(const TvCoreInterval *aInterval);
    static double StdStartDepthM(const TvCoreInterval *aI) { return aI->StdDepthInterval().fStartDepthM; }
    static double StdEndDepthM(const TvCoreInterval *aI) { return aI->StdDepthInterval().fEndDepthM; }
    static double StackedStartDepthM(const TvCoreInterval *aI) { return aI->StackedDepthInterval().fStartDepthM; }
    static double StackedEndDepthM(const TvCoreInterval *aI) { return aI->StackedDepthInterval().fEndDepthM; }
    static void SetStdDepths(TvCoreInterval *aInterval, double aStartM, double aEndM);
    static void SetStackedDepths(TvCoreInterval *aInterval, double aStartM, double aEndM);
    static bool RQDMContributor(const TvCoreInterval *aInterval);
    static bool RQDM_MechContributor(const TvCoreInterval *aInterval);
    static void SetRQDMContributor(TvCoreInterval *aInterval, bool aValue);
    static void SetRQDM_MechContributor(TvCoreInterval *aInterval, bool aValue);
};
