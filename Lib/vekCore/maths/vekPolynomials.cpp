/*
 * Piecewise polynomials of several rows over one variable x, evaluated at x, differentiated and
 * integrated. Each RvPolynomialPiece holds its rows' coefficients in rising powers of t = x −
 * X_Start, then one slot per row for the integral of all earlier pieces up to its X_Start; small
 * blocks sit inline and larger ones on the heap. TvPieceWisePolynomial keeps its pieces ordered by
 * X_Start with one row count, finds the piece for an x by a per-thread hint or a binary search,
 * and answers as matrices or as vectors, which for three rows are summed without matrices.
 * Integrals across pieces read the stored slots, so CalculateCumulativeIntegrals must run after
 * the last AddPiece; the vector routines fall back to the matrix path when it has not.
 */
#include "maths/vekPolynomials.h"

#include "persistence/vekExceptions.h"

#include <algorithm>
#include <cstring>

// --- RvPolynomialPiece -----------------------------------------------------------------------------

RvPolynomialPiece::RvPolynomialPiece(const RvPolynomialPiece &aPiece) : X_Start(aPiece.X_Start), X_End(aPiece.X_End)
{
    copyFrom(aPiece);
}

RvPolynomialPiece::RvPolynomialPiece(RvPolynomialPiece &&aPiece) noexcept { takeFrom(aPiece); }

RvPolynomialPiece &RvPolynomialPiece::operator=(const RvPolynomialPiece &aPiece)
{
    // Without this check, copyFrom's resize would free the very block it is about to copy from.
    if (this != &aPiece) {
        // The interval last, so that a copy that fails leaves the piece as it was.
        copyFrom(aPiece);
        X_Start = aPiece.X_Start;
        X_End = aPiece.X_End;
    }
    return *this;
}

RvPolynomialPiece &RvPolynomialPiece::operator=(RvPolynomialPiece &&aPiece) noexcept
{
    if (this != &aPiece) {
        // takeFrom overwrites the heap pointer without freeing it, so the piece's own block is
        // freed first.
        release();
        takeFrom(aPiece);
    }
    return *this;
}

// Takes the other's coefficients, its heap block if it has one (leaving it empty), into a piece that
// holds no heap block of its own.
void RvPolynomialPiece::takeFrom(RvPolynomialPiece &aPiece) noexcept
{
    X_Start = aPiece.X_Start;
    X_End = aPiece.X_End;
    fRows = aPiece.fRows;
    fCols = aPiece.fCols;
    fHasIntegralToX_Start = aPiece.fHasIntegralToX_Start;
    if (aPiece.onHeap()) {
        fHeap = aPiece.fHeap;
        aPiece.fRows = aPiece.fCols = 0;
        aPiece.fHasIntegralToX_Start = false;
    } else {
        // The whole inline array is copied, whatever part of it is in use, so no size arithmetic
        // is needed.
        std::memcpy(fInline, aPiece.fInline, sizeof fInline);
    }
}

void RvPolynomialPiece::release()
{
    if (onHeap())
        delete[] fHeap;
    fRows = fCols = 0;
    fHasIntegralToX_Start = false;
}

void RvPolynomialPiece::resize(int aRows, int aCols)
{
    // The sizes are stored as 16-bit unsigned numbers, so 0xFFFF (65535) is the most each may be.
    if (aRows < 0 || aCols < 0 || aRows > 0xFFFF || aCols > 0xFFFF)
        throw EvException(QStringLiteral("Polynomial piece size error"));
    // The new block is had before anything of the piece changes: when it cannot be, the piece keeps
    // what it owns and says so, instead of a size whose block it does not hold.
    const std::size_t size = std::size_t(aRows) * std::size_t(aCols + 1);
    // Each row gets one extra slot for the integral to X_Start, so 3 rows of 4 coefficients take 3
    // × 5 = 15 doubles. Blocks larger than cInline go on the heap, zero-filled by the ().
    double *heap = size > std::size_t(cInline) ? new double[size]() : nullptr;
    release();
    fRows = std::uint16_t(aRows);
    fCols = std::uint16_t(aCols);
    if (heap)
        fHeap = heap;
    else
        std::fill(std::begin(fInline), std::end(fInline), 0.0);
}

void RvPolynomialPiece::copyFrom(const RvPolynomialPiece &aPiece)
{
    resize(aPiece.fRows, aPiece.fCols);
    std::copy_n(aPiece.data(), std::size_t(fRows) * std::size_t(fCols + 1), data());
    fHasIntegralToX_Start = aPiece.fHasIntegralToX_Start;
}

void RvPolynomialPiece::setCoefficients(int aRows, int aCols, const double *aCoefficients)
{
    resize(aRows, aCols);
    // Only the coefficients are copied. The integral slots keep resize's zeros and release cleared
    // the flag, so cumulative integrals must be worked out again.
    std::copy_n(aCoefficients, std::size_t(aRows) * std::size_t(aCols), data());
}

void RvPolynomialPiece::setPolyMatrix(const RvMatrix &aMatrix)
{
    setCoefficients(aMatrix.RowCount(), aMatrix.ColCount(), aMatrix.Data());
}

void RvPolynomialPiece::setIntegralToX_Start(const double *aIntegrals)
{
    // Writes fRows values after the fRows × fCols coefficients, into the extra column that resize
    // made room for.
    std::copy_n(aIntegrals, fRows, data() + fRows * fCols);
    fHasIntegralToX_Start = true;
}

namespace {

template <typename Coefficient>
RvMatrix matrixOf(int aRows, int aCols, Coefficient aCoefficient)
{
    RvMatrix result(aRows, aCols);
    for (int i = 0; i < aRows; ++i)
        for (int k = 0; k < aCols; ++k)
            result.setElement(i, k, aCoefficient(i, k));
    return result;
}

// The sums of EvaluatePoly, in rising powers.
template <typename Coefficient>
inline double sumTermsOf(int aTerms, double aT, Coefficient aCoefficient)
{
    double sum = 0.0;
    double power = 1.0;
    for (int k = 0; k < aTerms; ++k) {
        // The powers are built up term by term: coefficients 1, 2, 3 at t = 2 give 1 + 2·2 + 3·4 =
        // 17. A count below 1 adds nothing and gives 0.
        sum += aCoefficient(k) * power;
        power *= aT;
    }
    return sum;
}

// A path's pieces have a known number of terms: with the count fixed where the sum is made, the
// divisions of an antiderivative by 1, 2 and 4 become the exact multiplications they are.
template <typename Coefficient>
inline double sumTerms(int aTerms, double aT, Coefficient aCoefficient)
{
    switch (aTerms) {
    case 2: return sumTermsOf(2, aT, aCoefficient);
    case 3: return sumTermsOf(3, aT, aCoefficient);
    case 4: return sumTermsOf(4, aT, aCoefficient);
    case 5: return sumTermsOf(5, aT, aCoefficient);
    default: return sumTermsOf(aTerms, aT, aCoefficient);
    }
}

} // namespace

RvMatrix RvPolynomialPiece::PolyMatrix() const
{
    return matrixOf(fRows, fCols, [this](int aRow, int aK) { return Coefficient(aRow, aK); });
}

RvMatrix RvPolynomialPiece::DerivMatrix() const
{
    // The matrix has one column fewer, but never fewer than zero. DerivativeRow likewise sums
    // fCols − 1 terms, which for a piece of constants is 0.
    return matrixOf(fRows, std::max(fCols - 1, 0),
                    [this](int aRow, int aK) { return DerivativeCoefficient(aRow, aK); });
}

RvMatrix RvPolynomialPiece::IntegralMatrix() const
{
    return matrixOf(fRows, fCols + 1, [this](int aRow, int aK) { return IntegralCoefficient(aRow, aK); });
}

RvMatrix RvPolynomialPiece::IntegralToX_StartMatrix() const
{
    if (!fHasIntegralToX_Start)
        return {};
    return matrixOf(fRows, 1, [this](int aRow, int) { return IntegralToX_Start(aRow); });
}

double RvPolynomialPiece::ValueRow(int aRow, double aT) const
{
    return sumTerms(fCols, aT, [this, aRow](int aK) { return Coefficient(aRow, aK); });
}

double RvPolynomialPiece::DerivativeRow(int aRow, double aT) const
{
    return sumTerms(fCols - 1, aT, [this, aRow](int aK) { return DerivativeCoefficient(aRow, aK); });
}

double RvPolynomialPiece::IntegralRow(int aRow, double aT) const
{
    return sumTerms(fCols + 1, aT, [this, aRow](int aK) { return IntegralCoefficient(aRow, aK); });
}

namespace {

template <typename Row>
RvMatrix columnOfRows(int aRows, Row aRow)
{
    RvMatrix result(aRows, 1);
    for (int i = 0; i < aRows; ++i)
        result.setElement(i, 0, aRow(i));
    return result;
}

} // namespace

RvMatrix RvPolynomialPiece::ValueAtX(double aX) const
{
    // t is measured from the piece's start, and there is no range check here, so an x outside the
    // piece extrapolates.
    return columnOfRows(fRows, [&](int aRow) { return ValueRow(aRow, aX - X_Start); });
}

RvMatrix RvPolynomialPiece::DerivativeAtX(double aX) const
{
    return columnOfRows(fRows, [&](int aRow) { return DerivativeRow(aRow, aX - X_Start); });
}

RvMatrix RvPolynomialPiece::IntegralAtXFromX_0(double aX, double aX_0) const
{
    // The integral from aX_0 to aX is the antiderivative at aX less its value at aX_0, both
    // measured from X_Start.
    return columnOfRows(fRows,
                        [&](int aRow) { return IntegralRow(aRow, aX - X_Start) - IntegralRow(aRow, aX_0 - X_Start); });
}

// --- TvPieceWisePolynomial -------------------------------------------------------------------------

void TvPieceWisePolynomial::ClearPieces()
{
    fPieces.clear();
    fNumRows = 0;
    fX_Min = 0.0;
    fX_Max = 0.0;
}

namespace {

// The piece last found, per thread: queries along a hole (a search for an elevation closing in, a
// log walked down) mostly land in the piece of the one before or the next.
thread_local const TvPieceWisePolynomial *tHintOwner = nullptr;
thread_local int tHint = -1;

// The last of the ordered pieces whose X_Start <= aX, or -1: a binary search.
int lastPieceStartingBy(const std::vector<RvPolynomialPiece> &aPieces, double aX)
{
    int low = 0;
    int high = int(aPieces.size()) - 1;
    while (low <= high) {
        // The loop ends with low at the first piece that starts after aX. For starts 0, 10, 20: aX
        // = 15 gives 1, aX = 20 gives 2 and aX = −5 gives −1.
        const int mid = (low + high) / 2;
        if (aPieces[std::size_t(mid)].X_Start > aX)
            high = mid - 1;
        else
            low = mid + 1;
    }
    return low - 1;
}

} // namespace

int TvPieceWisePolynomial::findIdxOfPieceLessThanX(double aX) const
{
    // The answer is the last piece that starts at or before aX: a hint that says so is taken as it
    // stands, whatever changed since it was left.
    const int count = int(fPieces.size());
    if (tHintOwner == this) {
        // The hint and the piece after it cover a query repeated in the same piece and one that
        // has walked into the next. Each is tested against the current pieces, so a stale hint
        // only costs the search.
        for (int candidate : {tHint, tHint + 1}) {
            if (candidate >= 0 && candidate < count && fPieces[std::size_t(candidate)].X_Start <= aX &&
                (candidate + 1 == count || fPieces[std::size_t(candidate + 1)].X_Start > aX)) {
                tHint = candidate;
                return candidate;
            }
        }
    }
    const int found = lastPieceStartingBy(fPieces, aX);
    tHintOwner = this;
    tHint = found;
    return found;
}


void TvPieceWisePolynomial::AddPiece(double aX_Start, double aX_End, const RvMatrix &aPolyMatrix)
{
    AddPiece(aX_Start, aX_End, aPolyMatrix.RowCount(), aPolyMatrix.ColCount(), aPolyMatrix.Data());
}

void TvPieceWisePolynomial::AddPiece(double aX_Start, double aX_End, int aRows, int aCols, const double *aCoefficients)
{
    if (!fPieces.empty() && aRows != fNumRows)
        throw EvException(QStringLiteral("Piecewise Polynomial row count error"));

    RvPolynomialPiece piece;
    piece.setCoefficients(aRows, aCols, aCoefficients);
    piece.X_Start = aX_Start;
    piece.X_End = aX_End;

    if (fPieces.empty()) {
        fX_Min = aX_Start;
        fX_Max = aX_End;
        fNumRows = aRows;
        fPieces.push_back(std::move(piece));
        return;
    }

    // The new piece goes after every piece that starts at or before it, so an equal start lands
    // after the existing piece. A later neighbour cuts its end short: with pieces [0, 10] and [20,
    // 30], adding [10, 25] inserts at 1 with end 20. The end of the piece before is left as it
    // was.
    const std::size_t insertAt = std::size_t(findIdxOfPieceLessThanX(aX_Start) + 1);
    if (insertAt < fPieces.size())
        piece.X_End = fPieces[insertAt].X_Start;
    fX_Min = std::min(fX_Min, aX_Start);
    fX_Max = std::max(fX_Max, piece.X_End);
    fPieces.insert(fPieces.begin() + std::ptrdiff_t(insertAt), std::move(piece));
}

bool TvPieceWisePolynomial::CanCalculate(double aX) const
{
    return !fPieces.empty() && fX_Min <= aX && aX <= fX_Max;
}

void TvPieceWisePolynomial::checkDomain(double aX) const
{
    if (fPieces.empty())
        throw EvException(QStringLiteral("Cannot evaluate polynomial with no pieces"));
    // The range test is negated so that a NaN x also throws.
    if (!(fX_Min <= aX && aX <= fX_Max))
        throw EvException(QStringLiteral("X is outside domain"));
}

const RvPolynomialPiece &TvPieceWisePolynomial::pieceAt(double aX) const
{
    checkDomain(aX);
    // x is at least fX_Min, the first piece's start, so the index is never −1. An x in a gap
    // between pieces is evaluated by the piece before it, past its X_End.
    return fPieces[std::size_t(findIdxOfPieceLessThanX(aX))];
}

RvMatrix TvPieceWisePolynomial::ValueAtX(double aX) const { return pieceAt(aX).ValueAtX(aX); }

RvMatrix TvPieceWisePolynomial::DerivativeAtX(double aX) const { return pieceAt(aX).DerivativeAtX(aX); }

RvMatrix TvPieceWisePolynomial::IntegralAtXFromX_0(double aX, double aX_0) const
{
    if (aX_0 > aX)
        throw EvException(QStringLiteral("Cannot integrate backwards!"));
    checkDomain(aX);
    checkDomain(aX_0);
    const int i = findIdxOfPieceLessThanX(aX);
    const int i0 = findIdxOfPieceLessThanX(aX_0);
    const RvPolynomialPiece &piece = fPieces[std::size_t(i)];
    if (i == i0)
        return piece.IntegralAtXFromX_0(aX, aX_0);

    // Across pieces the sum has three parts: the rest of the start piece, then the cumulative
    // integrals of the pieces between, then the last piece up to aX. For starts 0, 10, 20 and x
    // from 5 to 25, that is piece 0 from 5 to its end, plus piece 2's IntegralToX_Start less piece
    // 1's, plus piece 2 from 20 to 25.
    const RvPolynomialPiece &startPiece = fPieces[std::size_t(i0)];
    const RvPolynomialPiece &afterStart = fPieces[std::size_t(i0 + 1)];
    return startPiece.IntegralAtXFromX_0(startPiece.X_End, aX_0)
        .Add(piece.IntegralToX_StartMatrix().Sub(afterStart.IntegralToX_StartMatrix()))
        .Add(piece.IntegralAtXFromX_0(aX, piece.X_Start));
}

namespace {

// Row aRow of RvPolynomialPiece::IntegralAtXFromX_0.
inline double pieceIntegralRow(const RvPolynomialPiece &aPiece, int aRow, double aX, double aX_0)
{
    return aPiece.IntegralRow(aRow, aX - aPiece.X_Start) - aPiece.IntegralRow(aRow, aX_0 - aPiece.X_Start);
}

} // namespace

RvVector TvPieceWisePolynomial::ValueVectorAtX(double aX) const
{
    // Anything but three rows fails as the matrix does.
    if (fNumRows != 3)
        return Vect(ValueAtX(aX));
    const RvPolynomialPiece &piece = pieceAt(aX);
    const double t = aX - piece.X_Start;
    return {piece.ValueRow(0, t), piece.ValueRow(1, t), piece.ValueRow(2, t)};
}

RvVector TvPieceWisePolynomial::DerivativeVectorAtX(double aX) const
{
    if (fNumRows != 3)
        return Vect(DerivativeAtX(aX));
    const RvPolynomialPiece &piece = pieceAt(aX);
    const double t = aX - piece.X_Start;
    return {piece.DerivativeRow(0, t), piece.DerivativeRow(1, t), piece.DerivativeRow(2, t)};
}

bool TvPieceWisePolynomial::rowIntegrals(int aFirstRow, int aRows, double aX, double aX_0, double *aIntegrals) const
{
    if (aX_0 > aX)
        throw EvException(QStringLiteral("Cannot integrate backwards!"));
    checkDomain(aX);
    checkDomain(aX_0);
    const int i = findIdxOfPieceLessThanX(aX);
    // Positions are integrated from the collar, where the first piece starts: found without a search.
    const bool fromFirst = aX_0 == fPieces.front().X_Start && (fPieces.size() == 1 || fPieces[1].X_Start > aX_0);
    const int i0 = fromFirst ? 0 : findIdxOfPieceLessThanX(aX_0);
    const RvPolynomialPiece &piece = fPieces[std::size_t(i)];
    if (i == i0) {
        for (int row = aFirstRow; row < aFirstRow + aRows; ++row)
            aIntegrals[row - aFirstRow] = pieceIntegralRow(piece, row, aX, aX_0);
        return true;
    }
    const RvPolynomialPiece &startPiece = fPieces[std::size_t(i0)];
    const RvPolynomialPiece &afterStart = fPieces[std::size_t(i0 + 1)];
    // Cumulative integrals not worked out: the matrices say what is wrong.
    if (!piece.HasIntegralToX_Start() || !afterStart.HasIntegralToX_Start())
        return false;
    for (int row = aFirstRow; row < aFirstRow + aRows; ++row) {
        // The same three-part sum as IntegralAtXFromX_0, one row at a time, written from
        // aIntegrals[0] on.
        const double between = piece.IntegralToX_Start(row) - afterStart.IntegralToX_Start(row);
        aIntegrals[row - aFirstRow] = pieceIntegralRow(startPiece, row, startPiece.X_End, aX_0) + between +
                          pieceIntegralRow(piece, row, aX, piece.X_Start);
    }
    return true;
}

RvVector TvPieceWisePolynomial::IntegralVectorAtXFromX_0(double aX, double aX_0) const
{
    double integrals[3];
    if (fNumRows != 3 || !rowIntegrals(0, 3, aX, aX_0, integrals))
        return Vect(IntegralAtXFromX_0(aX, aX_0));
    return {integrals[0], integrals[1], integrals[2]};
}

double TvPieceWisePolynomial::VerticalIntegralAtXFromX_0(double aX, double aX_0) const
{
    double height = 0.0;
    // Only the third row is summed here; the fallback works out the whole integral matrix and
    // keeps its Z.
    if (fNumRows != 3 || !rowIntegrals(2, 1, aX, aX_0, &height))
        return Vect(IntegralAtXFromX_0(aX, aX_0)).Z;
    return height;
}

void TvPieceWisePolynomial::CalculateCumulativeIntegrals()
{
    // Each row summed as the matrices of the pieces' integrals would be added.
    std::vector<double> cumulative(std::size_t(fNumRows), 0.0);
    for (RvPolynomialPiece &piece : fPieces) {
        // Each piece gets the running total before its own full integral is added, so the first
        // piece stores 0. Two pieces of constant 2 over [0, 10] and [10, 20] store 0 and 20.
        piece.setIntegralToX_Start(cumulative.data());
        for (int row = 0; row < fNumRows; ++row)
            cumulative[std::size_t(row)] += pieceIntegralRow(piece, row, piece.X_End, piece.X_Start);
    }
}

void TvPieceWisePolynomial::makeFromPieces(TvPieceWisePolynomial &aTarget,
                                           RvMatrix (RvPolynomialPiece::*aCoefficients)() const) const
{
    // The target is rebuilt from scratch over the same intervals and gets its own cumulative
    // integrals, so it answers integrals across pieces without a further call.
    aTarget.ClearPieces();
    aTarget.ReservePieces(fPieces.size());
    for (const RvPolynomialPiece &piece : fPieces)
        aTarget.AddPiece(piece.X_Start, piece.X_End, (piece.*aCoefficients)());
    aTarget.CalculateCumulativeIntegrals();
}

void TvPieceWisePolynomial::MakeDerivative(TvPieceWisePolynomial &aDerivative) const
{
    makeFromPieces(aDerivative, &RvPolynomialPiece::DerivMatrix);
}

void TvPieceWisePolynomial::MakeIntegral(TvPieceWisePolynomial &aIntegral) const
{
    makeFromPieces(aIntegral, &RvPolynomialPiece::IntegralMatrix);
}
