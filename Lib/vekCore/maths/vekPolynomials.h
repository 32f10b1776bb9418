#pragma once

#include "maths/vekAlgebra.h"

#include <vector>

// One piece of a vector-valued piecewise polynomial: one row per component, column k the coefficient of
// (x - X_Start)^k. The derivative and the antiderivative (0 at X_Start) are kept beside it.
struct RvPolynomialPiece
{
    RvMatrix fPolyMatrix;
    RvMatrix fDerivMatrix;
    RvMatrix fIntegralMatrix;
    double X_Start = 0.0;
    double X_End = 0.0;
    // The integrals of all earlier pieces over their own intervals, summed (a column).
    RvMatrix IntegralToX_Start;

    void setPolyMatrix(const RvMatrix &aMatrix);

    // Neither checks the interval: a piece extrapolates.
    RvMatrix ValueAtX(double aX) const { return EvaluatePoly(fPolyMatrix, aX - X_Start); }
    RvMatrix DerivativeAtX(double aX) const { return EvaluatePoly(fDerivMatrix, aX - X_Start); }
    RvMatrix IntegralAtXFromX_0(double aX, double aX_0) const;
};

// A piecewise polynomial over [fX_Min, fX_Max], its pieces ordered by X_Start. Where two pieces share a
// boundary the later one answers. Evaluating raises EvException "Cannot evaluate polynomial with no pieces"
// or "X is outside domain"; ask CanCalculate first where a failure must not surface.
class TvPieceWisePolynomial
{
public:
    void ClearPieces();
    // Room for that many pieces, so that a long path is built without copying its pieces along as
    // their list grows.
    void ReservePieces(std::size_t aCount) { fPieces.reserve(aCount); }
    // A piece added in front of existing ones is cut back to where the next one starts; the piece before
    // is not shortened. Every piece must have the same row count ("Piecewise Polynomial row count error").
    void AddPiece(double aX_Start, double aX_End, const RvMatrix &aPolyMatrix);

    bool CanCalculate(double aX) const;
    RvMatrix ValueAtX(double aX) const;
    RvMatrix DerivativeAtX(double aX) const;
    // The integral from aX_0 to aX; aX_0 above aX raises "Cannot integrate backwards!". Needs the cumulative
    // integrals to be calculated after the last AddPiece.
    RvMatrix IntegralAtXFromX_0(double aX, double aX_0) const;
    void CalculateCumulativeIntegrals();

    // The same for a polynomial of three rows (a path), as a vector; the last also for its third
    // row alone, the height. Every position along a borehole and every step of the search for an
    // elevation asks one of these: they build no matrix, and make the same sums in the same order,
    // so give the same numbers to the last bit. Other row counts fail as the matrices do.
    RvVector ValueVectorAtX(double aX) const;
    RvVector DerivativeVectorAtX(double aX) const;
    RvVector IntegralVectorAtXFromX_0(double aX, double aX_0) const;
    double VerticalIntegralAtXFromX_0(double aX, double aX_0) const;

    // The derivative or antiderivative as a polynomial of its own, piece by piece over the same intervals.
    void MakeDerivative(TvPieceWisePolynomial &aDerivative) const;
    void MakeIntegral(TvPieceWisePolynomial &aIntegral) const;

    const std::vector<RvPolynomialPiece> &Pieces() const { return fPieces; }
    double X_Min() const { return fX_Min; }
    double X_Max() const { return fX_Max; }
    int NumRows() const { return fNumRows; }

private:
    // The last piece whose X_Start <= aX, or -1.
    int findIdxOfPieceLessThanX(double aX) const;
    // The piece that answers for aX, after the emptiness and domain checks.
    const RvPolynomialPiece &pieceAt(double aX) const;
    void checkDomain(double aX) const;
    // The integrals of aRows rows from aFirstRow; false when the cumulative integrals are missing.
    bool rowIntegrals(int aFirstRow, int aRows, double aX, double aX_0, double *aIntegrals) const;
    // Clears aTarget and gives it one piece per own piece with the chosen coefficients.
    void makeFromPieces(TvPieceWisePolynomial &aTarget, RvMatrix RvPolynomialPiece::*aCoefficients) const;

    std::vector<RvPolynomialPiece> fPieces;
    double fX_Min = 0.0;
    double fX_Max = 0.0;
    int fNumRows = 0;
};
