#pragma once

#include <QtGlobal>

#include <cmath>
#include <iterator>
#include <vector>

// The arithmetic of the core model: depths, RQD runs and interval figures over the core intervals in
// core order. It is written once over any sequence of pieces; the core model runs it over its
// intervals, and anything else (a table of hand-worked pieces) may run it over its own. How one
// piece is read and written is told by a specialisation of TvCorePieceAccess for the piece type:
//
//   static TvCorePieceKind Kind(P);  static double LengthM(P);  static double CoreBlockDepthM(P);
//   static bool OnImage(P);  static bool Solid(P);  static TvCoreBreak CoreBreak(P);
//   static double StdStartDepthM(P), StdEndDepthM(P), StackedStartDepthM(P), StackedEndDepthM(P);
//   static void SetStdDepths(P, double aStartM, double aEndM);
//   static void SetStackedDepths(P, double aStartM, double aEndM);
//   static bool RQDMContributor(P), RQDM_MechContributor(P);
//   static void SetRQDMContributor(P, bool), SetRQDM_MechContributor(P, bool);

// The break at the top of a segment. Stored as one byte.
enum TvCoreBreak : quint8 { cbMechanical = 0, cbNatural = 1, cbNone = 2 };
// Whether a segment is a solid stick of core or matrix and rubble. Stored as one byte.
enum TvSolidity : quint8 { segSolid = 0, segMatrixRubble = 1 };

enum class TvCorePieceKind { CoreBlock, Segment, Spacer };

template <typename P>
struct TvCorePieceAccess;

// The shortest solid run that counts towards RQD is 0.1 m, and a run of exactly 0.1 m counts. The
// run's length is a sum of doubles, which may land a hair either side of the tenth: 0.09 + 0.01
// sums to just below the double 0.1. A micrometre is far below anything a photograph of core can
// measure, so a run that short of the tenth is a tenth.
inline constexpr double cRQDShortestRunM = 0.1;
inline constexpr double cRQDRunToleranceM = 1e-6;

inline bool vRQDRunCounts(double aRunLengthM)
{
    return aRunLengthM >= cRQDShortestRunM - cRQDRunToleranceM;
}

// Std depths run forward from each core block's depth, laying the segments and spacers after it end
// to end; pieces before the first core block run from 0. Stacked depths run backward: below every
// core block on an image the pieces are stacked upward from that block's depth, so that core loss
// sits at the top of the run. A block without an image anchors nothing: the pieces above it start
// from their own Std end. A block never lies deeper than the stack below it (a gain pushes it up).
// A block whose depth is not a number (a damaged record) keeps that as its own Stacked depth but
// anchors nothing either, so the next block above with a real depth anchors the stack again.
template <typename It>
void vAssignDepths(It aFirst, It aLast)
{
    using A = TvCorePieceAccess<std::iter_value_t<It>>;
    double running = 0.0;
    for (It it = aFirst; it != aLast; ++it) {
        if (A::Kind(*it) == TvCorePieceKind::CoreBlock) {
            running = A::CoreBlockDepthM(*it);
            A::SetStdDepths(*it, running, running);
        } else {
            const double start = running;
            running += A::LengthM(*it);
            A::SetStdDepths(*it, start, running);
        }
    }
    if (aFirst == aLast)
        return;

    double stack = A::StdEndDepthM(*std::prev(aLast));
    bool anchored = true;
    for (It it = aLast; it != aFirst;) {
        --it;
        if (A::Kind(*it) == TvCorePieceKind::CoreBlock) {
            const double depth = A::CoreBlockDepthM(*it);
            if (std::isnan(depth)) {
                A::SetStackedDepths(*it, depth, depth);
                anchored = false;
                continue;
            }
            if (std::isnan(stack) || depth < stack)
                stack = depth;
            A::SetStackedDepths(*it, stack, stack);
            anchored = A::OnImage(*it);
        } else {
            if (!anchored) {
                stack = A::StdEndDepthM(*it);
                anchored = true;
            }
            const double end = stack;
            stack -= A::LengthM(*it);
            A::SetStackedDepths(*it, stack, end);
        }
    }
}

// Marks the segments that count towards RQD: solid pieces in runs of at least 0.1 m between breaks.
// The natural grouping breaks at natural breaks only, the mechanical one at every break; a spacer
// breaks both; a matrix/rubble piece adds nothing and breaks nothing; a core block changes nothing.
template <typename It>
void vCalculateRQDs(It aFirst, It aLast)
{
    using P = std::iter_value_t<It>;
    using A = TvCorePieceAccess<P>;
    struct Grouping
    {
        bool (*fBreaks)(TvCoreBreak);
        void (*fSetFlag)(P, bool);
        std::vector<P> fRun;
        double fRunLengthM = 0.0;

        void close()
        {
            if (vRQDRunCounts(fRunLengthM))
                for (P piece : fRun)
                    fSetFlag(piece, true);
            fRun.clear();
            fRunLengthM = 0.0;
        }
    };
    Grouping groupings[] = {
        {[](TvCoreBreak aBreak) { return aBreak == cbNatural; }, &A::SetRQDMContributor, {}, 0.0},
        {[](TvCoreBreak aBreak) { return aBreak != cbNone; }, &A::SetRQDM_MechContributor, {}, 0.0},
    };
    for (Grouping &grouping : groupings) {
        for (It it = aFirst; it != aLast; ++it) {
            switch (A::Kind(*it)) {
            case TvCorePieceKind::Segment:
                grouping.fSetFlag(*it, false);
                if (grouping.fBreaks(A::CoreBreak(*it)))
                    grouping.close();
                if (A::Solid(*it)) {
                    grouping.fRunLengthM += A::LengthM(*it);
                    grouping.fRun.push_back(*it);
                }
                break;
            case TvCorePieceKind::Spacer:
                grouping.close();
                break;
            case TvCorePieceKind::CoreBlock:
                break;
            }
        }
        grouping.close();
    }
}

// The figures of the core between two items. Losses are held positive (a positive total core loss is
// core missing); whoever shows them to people shows them negated, as loss/gain.
struct RvIntervalFigures
{
    double fStdStartDepthM = 0.0;
    double fStdEndDepthM = 0.0;
    double fStackedStartDepthM = 0.0;
    double fStackedEndDepthM = 0.0;
    double fTotalCoreRecoveredM = 0.0;
    double fSolidCoreRecoveredM = 0.0;
    double fAssignedCoreLossM = 0.0;
    double fRockQualityDesignationM = 0.0;
    double fRockQualityDesignationM_Mechanical = 0.0;
    double fStdAdvanceM = 0.0;
    double fStdTotalCoreLossM = 0.0;
    double fStackedAdvanceM = 0.0;
    double fStackedTotalCoreLossM = 0.0;
    double fFracCount = 0.0;
    double fFracCount_Mech = 0.0;
};

// Where an item lies along the core: the piece it lies on (none: off the core), that piece's position
// in the core (-1 when the core does not hold it) and the item's offset from the piece's start.
template <typename P>
struct RvCorePlace
{
    P fPiece{};
    int fIndex = -1;
    double fOffsetM = 0.0;
};

// The figures of the core from aStart (none: from the top of the core) to aEnd over the whole core
// [aFirst, aLast). All figures stay 0 when the end lies off the core. The partial pieces at both ends
// count recovered core; the break at the top of the start piece lies above the interval and is not
// counted, the break at the top of the end piece is.
template <typename It>
RvIntervalFigures vCalculateIntervalFigures(It aFirst, It aLast, const RvCorePlace<std::iter_value_t<It>> *aStart,
                                            const RvCorePlace<std::iter_value_t<It>> &aEnd)
{
    using P = std::iter_value_t<It>;
    using A = TvCorePieceAccess<P>;
    RvIntervalFigures f;
    if (!aEnd.fPiece || aEnd.fIndex < 0)
        return f;

    const auto addRecovered = [&f](P aPiece, double aLengthM, bool aCountBreak) {
        f.fTotalCoreRecoveredM += aLengthM;
        if (A::Solid(aPiece)) {
            f.fSolidCoreRecoveredM += aLengthM;
            if (aCountBreak) {
                if (A::CoreBreak(aPiece) == cbNatural)
                    f.fFracCount += 1;
                else if (A::CoreBreak(aPiece) == cbMechanical)
                    f.fFracCount_Mech += 1;
            }
        }
        if (A::RQDMContributor(aPiece))
            f.fRockQualityDesignationM += aLengthM;
        if (A::RQDM_MechContributor(aPiece))
            f.fRockQualityDesignationM_Mechanical += aLengthM;
    };
    const auto stdDepth = [](const RvCorePlace<P> &aPlace) {
        return aPlace.fPiece ? A::StdStartDepthM(aPlace.fPiece) + aPlace.fOffsetM : -1.0;
    };
    const auto stackedDepth = [](const RvCorePlace<P> &aPlace) {
        return aPlace.fPiece ? A::StackedStartDepthM(aPlace.fPiece) + aPlace.fOffsetM : -1.0;
    };

    if (aStart) {
        f.fStdStartDepthM = stdDepth(*aStart);
        f.fStackedStartDepthM = stackedDepth(*aStart);
    } else {
        f.fStdStartDepthM = 0.0;
        f.fStackedStartDepthM = aFirst != aLast ? A::StackedStartDepthM(*aFirst) : 0.0;
    }
    f.fStdEndDepthM = stdDepth(aEnd);
    f.fStackedEndDepthM = stackedDepth(aEnd);
    f.fStdAdvanceM = f.fStdEndDepthM - f.fStdStartDepthM;
    f.fStackedAdvanceM = f.fStackedEndDepthM - f.fStackedStartDepthM;

    const bool sameInterval = aStart && aStart->fPiece == aEnd.fPiece;
    if (aStart && aStart->fPiece && A::Kind(aStart->fPiece) == TvCorePieceKind::Segment) {
        const double taken = sameInterval ? aEnd.fOffsetM - aStart->fOffsetM : A::LengthM(aStart->fPiece) - aStart->fOffsetM;
        addRecovered(aStart->fPiece, taken, false);
    }

    const int from = aStart && aStart->fIndex >= 0 ? aStart->fIndex + 1 : 0;
    for (It it = aFirst + from; it < aFirst + aEnd.fIndex; ++it) {
        switch (A::Kind(*it)) {
        case TvCorePieceKind::Segment:
            addRecovered(*it, A::LengthM(*it), true);
            break;
        case TvCorePieceKind::Spacer:
            f.fAssignedCoreLossM += A::LengthM(*it);
            break;
        case TvCorePieceKind::CoreBlock:
            break;
        }
    }

    if (!sameInterval && A::Kind(aEnd.fPiece) == TvCorePieceKind::Segment)
        addRecovered(aEnd.fPiece, aEnd.fOffsetM, true);

    f.fStdTotalCoreLossM = f.fStdAdvanceM - f.fTotalCoreRecoveredM;
    f.fStackedTotalCoreLossM = f.fStackedAdvanceM - f.fTotalCoreRecoveredM;
    return f;
}
