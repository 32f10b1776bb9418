#pragma once

#include "core/vekCoreModel.h"

#include "core/vekCoreBlocks.h"
#include "core/vekSegments.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

// What the units of the core share among themselves: reading ahead over scattered elements, the
// interval order as the sorts take it, the offsets that the item order cannot tie and how many free
// items it asks pair by pair, numbering in a given order, and the pieces that the depth and RQD
// passes work on. Included by those units only; each has its own copy of what lies in the unnamed
// namespace.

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

// The interval order on keyed intervals, and the interval each stands for.
constexpr auto kIntervalBefore = [](const RvKeyedInterval &aA, const RvKeyedInterval &aB) {
    return vCompareKeyedIntervals(aA, aB) < 0;
};
constexpr auto kIntervalOf = [](const RvKeyedInterval &aEntry) { return aEntry.fInterval; };

// Two offsets on one interval far enough apart that the near-equality rule of the item order
// cannot tie them, nor tie anything that lies beyond them (its tolerance is a millionth of this).
inline bool vCleanlyApart(double aLowerM, double aUpperM)
{
    return aUpperM - aLowerM > 1e-9 * std::max({1.0, std::fabs(aLowerM), std::fabs(aUpperM)});
}

// How many items on no interval the order of items asks pair by pair; more are sorted.
constexpr size_t kMostFreeItemsOrdered = 256;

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

inline std::vector<RvCorePiece> vPiecesOf(const std::vector<TvCoreInterval *> &aIntervals)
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

} // namespace

inline TvCore::RvElementFacts TvCore::factsOf(const TvImageElement &aElement) const
{
    const TvDataMarker *marker = aElement.DataMarker();
    return {marker, aElement.Image(), aElement.Registration(), !marker || !fLogs || fLogs->TakesItemNumber(aElement)};
}
