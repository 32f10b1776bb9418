#include "core/vekCoreModel.h"

#include "core/vekCoreModelShared.h"

#include <QScopedValueRollback>

#include <algorithm>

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

namespace {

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

void TvCore::CalculateIntervalStats()
{
    if (!fLogs)
        return;
    fLogs->sortAndLinkCoreBlocks();
    fLogs->AssignStartPoints();
    fLogs->CalculateDiscreteIntervalStats();
}
