#include "maths/vekPolynomials.h"

#include "persistence/vekExceptions.h"

#include <algorithm>

void RvPolynomialPiece::setPolyMatrix(const RvMatrix &aMatrix)
{
    fPolyMatrix = aMatrix;
    fDerivMatrix = DerivativeMatrix(aMatrix);
    fIntegralMatrix = IntegralMatrix(aMatrix);
}

RvMatrix RvPolynomialPiece::IntegralAtXFromX_0(double aX, double aX_0) const
{
    return EvaluatePoly(fIntegralMatrix, aX - X_Start).Sub(EvaluatePoly(fIntegralMatrix, aX_0 - X_Start));
}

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
    if (!fPieces.empty() && aPolyMatrix.RowCount() != fNumRows)
        throw EvException(QStringLiteral("Piecewise Polynomial row count error"));

    RvPolynomialPiece piece;
    piece.setPolyMatrix(aPolyMatrix);
    piece.X_Start = aX_Start;
    piece.X_End = aX_End;

    if (fPieces.empty()) {
        fX_Min = aX_Start;
        fX_Max = aX_End;
        fNumRows = aPolyMatrix.RowCount();
        fPieces.push_back(std::move(piece));
        return;
    }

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
    if (!(fX_Min <= aX && aX <= fX_Max))
        throw EvException(QStringLiteral("X is outside domain"));
}

const RvPolynomialPiece &TvPieceWisePolynomial::pieceAt(double aX) const
{
    checkDomain(aX);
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

    const RvPolynomialPiece &startPiece = fPieces[std::size_t(i0)];
    const RvPolynomialPiece &afterStart = fPieces[std::size_t(i0 + 1)];
    return startPiece.IntegralAtXFromX_0(startPiece.X_End, aX_0)
        .Add(piece.IntegralToX_Start.Sub(afterStart.IntegralToX_Start))
        .Add(piece.IntegralAtXFromX_0(aX, piece.X_Start));
}

namespace {

// Row aRow of EvaluatePoly(aPolyMatrix, aX), summed as it sums: in rising powers.
inline double evaluateRow(const RvMatrix &aPolyMatrix, int aRow, double aX)
{
    const int columns = aPolyMatrix.ColCount();
    const double *coefficients = aPolyMatrix.Data() + std::ptrdiff_t(aRow) * columns;
    double sum = 0.0;
    double power = 1.0;
    for (int k = 0; k < columns; ++k) {
        sum += coefficients[k] * power;
        power *= aX;
    }
    return sum;
}

// Row aRow of RvPolynomialPiece::IntegralAtXFromX_0.
inline double pieceIntegralRow(const RvPolynomialPiece &aPiece, int aRow, double aX, double aX_0)
{
    return evaluateRow(aPiece.fIntegralMatrix, aRow, aX - aPiece.X_Start) -
           evaluateRow(aPiece.fIntegralMatrix, aRow, aX_0 - aPiece.X_Start);
}

} // namespace

RvVector TvPieceWisePolynomial::ValueVectorAtX(double aX) const
{
    // Anything but three rows fails as the matrix does.
    if (fNumRows != 3)
        return Vect(ValueAtX(aX));
    const RvPolynomialPiece &piece = pieceAt(aX);
    const double t = aX - piece.X_Start;
    return {evaluateRow(piece.fPolyMatrix, 0, t), evaluateRow(piece.fPolyMatrix, 1, t), evaluateRow(piece.fPolyMatrix, 2, t)};
}

RvVector TvPieceWisePolynomial::DerivativeVectorAtX(double aX) const
{
    if (fNumRows != 3)
        return Vect(DerivativeAtX(aX));
    const RvPolynomialPiece &piece = pieceAt(aX);
    const double t = aX - piece.X_Start;
    return {evaluateRow(piece.fDerivMatrix, 0, t), evaluateRow(piece.fDerivMatrix, 1, t),
            evaluateRow(piece.fDerivMatrix, 2, t)};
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
    if (piece.IntegralToX_Start.RowCount() != fNumRows || afterStart.IntegralToX_Start.RowCount() != fNumRows)
        return false;
    for (int row = aFirstRow; row < aFirstRow + aRows; ++row) {
        const double between = piece.IntegralToX_Start.Data()[row] - afterStart.IntegralToX_Start.Data()[row];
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
    if (fNumRows != 3 || !rowIntegrals(2, 1, aX, aX_0, &height))
        return Vect(IntegralAtXFromX_0(aX, aX_0)).Z;
    return height;
}

void TvPieceWisePolynomial::CalculateCumulativeIntegrals()
{
    RvMatrix cumulative = ZeroMatrix(fNumRows, 1);
    for (RvPolynomialPiece &piece : fPieces) {
        piece.IntegralToX_Start = cumulative;
        cumulative = cumulative.Add(piece.IntegralAtXFromX_0(piece.X_End, piece.X_Start));
    }
}

void TvPieceWisePolynomial::makeFromPieces(TvPieceWisePolynomial &aTarget,
                                           RvMatrix RvPolynomialPiece::*aCoefficients) const
{
    aTarget.ClearPieces();
    aTarget.ReservePieces(fPieces.size());
    for (const RvPolynomialPiece &piece : fPieces)
        aTarget.AddPiece(piece.X_Start, piece.X_End, piece.*aCoefficients);
    aTarget.CalculateCumulativeIntegrals();
}

void TvPieceWisePolynomial::MakeDerivative(TvPieceWisePolynomial &aDerivative) const
{
    makeFromPieces(aDerivative, &RvPolynomialPiece::fDerivMatrix);
}

void TvPieceWisePolynomial::MakeIntegral(TvPieceWisePolynomial &aIntegral) const
{
    makeFromPieces(aIntegral, &RvPolynomialPiece::fIntegralMatrix);
}
