#include "core/vekCoreCalculation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

// Hand-worked cores as plain tables of pieces: the depth, RQD and figure arithmetic checked against
// numbers worked out on paper.

namespace {

struct TPiece
{
    TvCorePieceKind fKind;
    double fLengthM = 0.0;       // segments and spacers
    double fCoreBlockDepthM = 0; // core blocks
    bool fOnImage = true;
    TvSolidity fSolidity = segSolid;
    TvCoreBreak fCoreBreak = cbNone;

    double fStdStart = -99, fStdEnd = -99, fStackedStart = -99, fStackedEnd = -99;
    bool fRQD = false, fRQDMech = false;
};

TPiece block(double aDepthM, bool aOnImage = true)
{
    TPiece p{TvCorePieceKind::CoreBlock};
    p.fCoreBlockDepthM = aDepthM;
    p.fOnImage = aOnImage;
    return p;
}
TPiece seg(double aLengthM, TvCoreBreak aBreak = cbNone, TvSolidity aSolidity = segSolid)
{
    TPiece p{TvCorePieceKind::Segment, aLengthM};
    p.fCoreBreak = aBreak;
    p.fSolidity = aSolidity;
    return p;
}
TPiece spacer(double aLengthM)
{
    return TPiece{TvCorePieceKind::Spacer, aLengthM};
}

} // namespace

template <>
struct TvCorePieceAccess<TPiece *>
{
    static TvCorePieceKind Kind(TPiece *p) { return p->fKind; }
    static double LengthM(TPiece *p) { return p->fLengthM; }
    static double CoreBlockDepthM(TPiece *p) { return p->fCoreBlockDepthM; }
    static bool OnImage(TPiece *p) { return p->fOnImage; }
    static bool Solid(TPiece *p) { return p->fSolidity == segSolid; }
    static TvCoreBreak CoreBreak(TPiece *p) { return p->fCoreBreak; }
    static double StdStartDepthM(TPiece *p) { return p->fStdStart; }
    static double StdEndDepthM(TPiece *p) { return p->fStdEnd; }
    static double StackedStartDepthM(TPiece *p) { return p->fStackedStart; }
    static double StackedEndDepthM(TPiece *p) { return p->fStackedEnd; }
    static void SetStdDepths(TPiece *p, double s, double e) { p->fStdStart = s, p->fStdEnd = e; }
    static void SetStackedDepths(TPiece *p, double s, double e) { p->fStackedStart = s, p->fStackedEnd = e; }
    static bool RQDMContributor(TPiece *p) { return p->fRQD; }
    static bool RQDM_MechContributor(TPiece *p) { return p->fRQDMech; }
    static void SetRQDMContributor(TPiece *p, bool v) { p->fRQD = v; }
    static void SetRQDM_MechContributor(TPiece *p, bool v) { p->fRQDMech = v; }
};

namespace {

// A core of pieces, calculated as the core model does it: depths, then RQD flags.
class TCore
{
public:
    explicit TCore(std::vector<TPiece> aPieces) : fPieces(std::move(aPieces))
    {
        for (TPiece &p : fPieces)
            fOrder.push_back(&p);
        vAssignDepths(fOrder.begin(), fOrder.end());
        vCalculateRQDs(fOrder.begin(), fOrder.end());
    }
    TPiece &operator[](int i) { return fPieces[size_t(i)]; }

    // Figures from an item at (piece, offset) to another; aFromIdx -1: from the top of the core.
    RvIntervalFigures figures(int aFromIdx, double aFromOffset, int aToIdx, double aToOffset)
    {
        const RvCorePlace<TPiece *> end{fOrder[size_t(aToIdx)], aToIdx, aToOffset};
        if (aFromIdx < 0)
            return vCalculateIntervalFigures(fOrder.begin(), fOrder.end(), nullptr, end);
        const RvCorePlace<TPiece *> start{fOrder[size_t(aFromIdx)], aFromIdx, aFromOffset};
        return vCalculateIntervalFigures(fOrder.begin(), fOrder.end(), &start, end);
    }

private:
    std::vector<TPiece> fPieces;
    std::vector<TPiece *> fOrder;
};

constexpr double kEps = 1e-9;

struct DepthRow
{
    const char *fName;
    double fStdStart, fStdEnd, fStackedStart, fStackedEnd;
    bool fRQD, fRQDMech;
};

void expectDepths(TCore &aCore, const std::vector<DepthRow> &aRows)
{
    for (size_t i = 0; i < aRows.size(); ++i) {
        SCOPED_TRACE(aRows[i].fName);
        const TPiece &p = aCore[int(i)];
        EXPECT_NEAR(p.fStdStart, aRows[i].fStdStart, kEps);
        EXPECT_NEAR(p.fStdEnd, aRows[i].fStdEnd, kEps);
        EXPECT_NEAR(p.fStackedStart, aRows[i].fStackedStart, kEps);
        EXPECT_NEAR(p.fStackedEnd, aRows[i].fStackedEnd, kEps);
        EXPECT_EQ(p.fRQD, aRows[i].fRQD);
        EXPECT_EQ(p.fRQDMech, aRows[i].fRQDMech);
    }
}

struct FigureRow
{
    double fStdStart, fStdEnd, fStackedStart, fStackedEnd;
    double fTotal, fSolid, fAssigned, fRQD, fRQDMech, fFrac, fFracMech;
    double fStdLoss, fStackedLoss;
};

void expectFigures(const RvIntervalFigures &f, const FigureRow &r)
{
    EXPECT_NEAR(f.fStdStartDepthM, r.fStdStart, kEps);
    EXPECT_NEAR(f.fStdEndDepthM, r.fStdEnd, kEps);
    EXPECT_NEAR(f.fStackedStartDepthM, r.fStackedStart, kEps);
    EXPECT_NEAR(f.fStackedEndDepthM, r.fStackedEnd, kEps);
    EXPECT_NEAR(f.fStdAdvanceM, r.fStdEnd - r.fStdStart, kEps);
    EXPECT_NEAR(f.fStackedAdvanceM, r.fStackedEnd - r.fStackedStart, kEps);
    EXPECT_NEAR(f.fTotalCoreRecoveredM, r.fTotal, kEps);
    EXPECT_NEAR(f.fSolidCoreRecoveredM, r.fSolid, kEps);
    EXPECT_NEAR(f.fAssignedCoreLossM, r.fAssigned, kEps);
    EXPECT_NEAR(f.fRockQualityDesignationM, r.fRQD, kEps);
    EXPECT_NEAR(f.fRockQualityDesignationM_Mechanical, r.fRQDMech, kEps);
    EXPECT_EQ(f.fFracCount, r.fFrac);
    EXPECT_EQ(f.fFracCount_Mech, r.fFracMech);
    EXPECT_NEAR(f.fStdTotalCoreLossM, r.fStdLoss, kEps);
    EXPECT_NEAR(f.fStackedTotalCoreLossM, r.fStackedLoss, kEps);
}

// Two core blocks with a run of pieces between them and one piece after the last block:
//   A block 10.00 | S1 0.50 mech | S2 0.30 natural | M 0.20 matrix, mech | S3 0.06 mech
//   | P spacer 0.10 | S4 0.60 natural | B block 11.90 | S5 0.25 no break
TCore workedCore()
{
    return TCore({block(10.00), seg(0.50, cbMechanical), seg(0.30, cbNatural), seg(0.20, cbMechanical, segMatrixRubble),
                  seg(0.06, cbMechanical), spacer(0.10), seg(0.60, cbNatural), block(11.90), seg(0.25, cbNone)});
}

} // namespace

TEST(CoreCalculation, WorkedCoreDepthsAndRQDFlags)
{
    TCore core = workedCore();
    // Std runs forward from A; Stacked stacks upward from B (loss at the top of the run), and from
    // S5's own end below the last block. S3 joins S2 across the matrix piece in the natural grouping
    // (0.36 m) but stands alone (0.06 m) between mechanical breaks.
    expectDepths(core, {
                           {"A", 10.00, 10.00, 10.00, 10.00, false, false},
                           {"S1", 10.00, 10.50, 10.14, 10.64, true, true},
                           {"S2", 10.50, 10.80, 10.64, 10.94, true, true},
                           {"M", 10.80, 11.00, 10.94, 11.14, false, false},
                           {"S3", 11.00, 11.06, 11.14, 11.20, true, false},
                           {"P", 11.06, 11.16, 11.20, 11.30, false, false},
                           {"S4", 11.16, 11.76, 11.30, 11.90, true, true},
                           {"B", 11.90, 11.90, 11.90, 11.90, false, false},
                           {"S5", 11.90, 12.15, 11.90, 12.15, true, true},
                       });
}

TEST(CoreCalculation, WorkedCoreFigures)
{
    TCore core = workedCore();
    struct Case
    {
        const char *fName;
        int fFrom;
        double fFromOffset;
        int fTo;
        double fToOffset;
        FigureRow fExpected;
    } cases[] = {
        // B's run from A: recovered 0.50 + 0.30 + 0.20 + 0.06 + 0.60; the matrix piece is recovered but
        // not solid and counts no break; the spacer is assigned loss; total loss 1.90 - 1.66.
        {"block B", 0, 0.0, 7, 0.0, {10.00, 11.90, 10.00, 11.90, 1.66, 1.46, 0.10, 1.46, 1.40, 2, 2, 0.24, 0.24}},
        // The first block has no start: Std from 0, Stacked from the first piece's Stacked start.
        {"block A", -1, 0.0, 0, 0.0, {0.0, 10.00, 10.00, 10.00, 0, 0, 0, 0, 0, 0, 0, 10.00, 0.0}},
        // From 0.10 into S2 to 0.20 into S4: the start piece's break lies above the interval, the end
        // piece's natural break is counted.
        {"items", 2, 0.10, 6, 0.20, {10.60, 11.36, 10.74, 11.50, 0.66, 0.46, 0.10, 0.46, 0.40, 1, 1, 0.10, 0.10}},
        // Both items on S4: the difference of their offsets, no break.
        {"same segment", 6, 0.10, 6, 0.45, {11.26, 11.61, 11.40, 11.75, 0.35, 0.35, 0, 0.35, 0.35, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fName);
        expectFigures(core.figures(c.fFrom, c.fFromOffset, c.fTo, c.fToOffset), c.fExpected);
    }
}

TEST(CoreCalculation, DepthCases)
{
    struct Case
    {
        const char *fName;
        std::vector<TPiece> fPieces;
        std::vector<DepthRow> fExpected;
    } cases[] = {
        // More core than advance: the stack below B reaches above A, and A moves up with it.
        {"gain",
         {block(10.00), seg(0.80), seg(0.50), block(11.00)},
         {{"A", 10.00, 10.00, 9.70, 9.70, false, false},
          {"S1", 10.00, 10.80, 9.70, 10.50, true, true},
          {"S2", 10.80, 11.30, 10.50, 11.00, true, true},
          {"B", 11.00, 11.00, 11.00, 11.00, false, false}}},
        // A block without an image sorts last and anchors nothing: the piece above it keeps its own
        // Std end as the top of its stack.
        {"block without image",
         {block(10.00), seg(0.50), block(11.00), seg(0.30), block(12.00, false)},
         {{"A", 10.00, 10.00, 10.00, 10.00, false, false},
          {"S1", 10.00, 10.50, 10.50, 11.00, true, true},
          {"B", 11.00, 11.00, 11.00, 11.00, false, false},
          {"S2", 11.00, 11.30, 11.00, 11.30, true, true},
          {"U", 12.00, 12.00, 12.00, 12.00, false, false}}},
        // No block above the first pieces: Std from 0, Stacked equal to Std.
        {"no block", {seg(0.40), spacer(0.20)}, {{"S", 0, 0.40, 0, 0.40, true, true}, {"P", 0.40, 0.60, 0.40, 0.60, false, false}}},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.fName);
        TCore core(c.fPieces);
        expectDepths(core, c.fExpected);
    }
}

// A block whose depth is not a number (a damaged record) takes no part in the stacking: the next
// block above with a real depth anchors the pieces again, as a block without an image would.
TEST(CoreCalculation, BlockDepthThatIsNotANumberLeavesTheStackAboveItReal)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char *fName;
        std::vector<TPiece> fPieces;
        std::vector<std::pair<double, double>> fStacked; // start and end of each piece
    } cases[] = {
        {"last block", {block(10.0), seg(0.5), block(nan)}, {{10.0, 10.0}, {10.0, 10.5}, {nan, nan}}},
        {"between two real blocks",
         {block(10.0), seg(0.5), block(nan), seg(0.3), block(12.0)},
         {{10.0, 10.0}, {10.0, 10.5}, {nan, nan}, {11.7, 12.0}, {12.0, 12.0}}},
        {"right below a real block", {block(10.0), block(nan), seg(0.3)}, {{10.0, 10.0}, {nan, nan}, {nan, nan}}},
    };
    const auto expectSame = [](double aActual, double aExpected) {
        if (std::isnan(aExpected))
            EXPECT_TRUE(std::isnan(aActual)) << aActual;
        else
            EXPECT_NEAR(aActual, aExpected, kEps);
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.fName);
        TCore core(c.fPieces);
        for (size_t i = 0; i < c.fStacked.size(); ++i) {
            SCOPED_TRACE(i);
            expectSame(core[int(i)].fStackedStart, c.fStacked[i].first);
            expectSame(core[int(i)].fStackedEnd, c.fStacked[i].second);
        }
    }
}

TEST(CoreCalculation, RQDRunThreshold)
{
    struct Case
    {
        const char *fName;
        std::vector<TPiece> fPieces;
        bool fNatural, fMechanical; // whether the first piece counts in each grouping
    } cases[] = {
        {"0.05 + 0.05 counts", {seg(0.05), seg(0.05, cbMechanical)}, true, false},
        {"0.09 + 0.01 counts", {seg(0.09), seg(0.01)}, true, true},
        {"0.1 alone counts", {seg(0.1)}, true, true},
        {"0.09 alone does not", {seg(0.09)}, false, false},
        {"0.0999 (a tenth of a millimetre short) does not", {seg(0.0999)}, false, false},
        {"matrix between does not split", {seg(0.06), seg(0.5, cbNone, segMatrixRubble), seg(0.04)}, true, true},
        {"spacer splits", {seg(0.06), spacer(0.01), seg(0.04)}, false, false},
        {"natural break splits both", {seg(0.06), seg(0.04, cbNatural)}, false, false},
        {"mechanical break splits only the mechanical grouping", {seg(0.06), seg(0.04, cbMechanical)}, true, false},
        {"core block does not split", {seg(0.06), block(3.0), seg(0.04)}, true, true},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.fName);
        TCore core(c.fPieces);
        EXPECT_EQ(core[0].fRQD, c.fNatural);
        EXPECT_EQ(core[0].fRQDMech, c.fMechanical);
    }
}

TEST(CoreCalculation, FiguresOfAnEndOffTheCoreAreZero)
{
    TCore core({block(10.0), seg(0.5)});
    std::vector<TPiece *> order{&core[0], &core[1]};
    const RvCorePlace<TPiece *> offCore{};
    const RvIntervalFigures f = vCalculateIntervalFigures(order.begin(), order.end(), nullptr, offCore);
    EXPECT_EQ(f.fStdEndDepthM, 0.0);
    EXPECT_EQ(f.fStdTotalCoreLossM, 0.0);

    // A start item on no piece gives start depths of -1.
    const RvCorePlace<TPiece *> start{}, end{&core[1], 1, 0.25};
    const RvIntervalFigures g = vCalculateIntervalFigures(order.begin(), order.end(), &start, end);
    EXPECT_EQ(g.fStdStartDepthM, -1.0);
    EXPECT_EQ(g.fStackedStartDepthM, -1.0);
    EXPECT_NEAR(g.fTotalCoreRecoveredM, 0.25, kEps);
}
