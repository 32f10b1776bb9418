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

int TvPieceWisePolynomial::findIdxOfPieceLessThanX(double aX) const
{
    int low = 0;
    int high = int(fPieces.size()) - 1;
    while (low <= high) {
        const int mid = (low + high) / 2;
        if (fPieces[std::size_t(mid)].X_Start > aX)
            high = mid - 1;
        else
            low = mid + 1;
    }
    return low - 1;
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
