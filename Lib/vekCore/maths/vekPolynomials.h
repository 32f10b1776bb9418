#pragma once

#include "maths/vekAlgebra.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// One piece of a vector-valued piecewise polynomial: one row per component, column k the coefficient of
// (x - X_Start)^k. A path of a million stations holds a million pieces, so a piece keeps only what
// cannot be worked out again cheaply: its coefficients and the integral of the pieces before it, inline
// for a path's cubic (no allocation of its own). The derivative's and the antiderivative's (0 at
// X_Start) coefficients are worked out where they are evaluated, with the operations of
// DerivativeMatrix and IntegralMatrix, so they are the same numbers to the last bit.
class RvPolynomialPiece
{
public:
    double X_Start = 0.0;
    double X_End = 0.0;

    RvPolynomialPiece() = default;
    RvPolynomialPiece(const RvPolynomialPiece &aPiece);
    RvPolynomialPiece(RvPolynomialPiece &&aPiece) noexcept;
    RvPolynomialPiece &operator=(const RvPolynomialPiece &aPiece);
    RvPolynomialPiece &operator=(RvPolynomialPiece &&aPiece) noexcept;
    ~RvPolynomialPiece() { release(); }

    // Takes the coefficients; the integral of the pieces before is unknown again.
    void setPolyMatrix(const RvMatrix &aMatrix);
    // The same from aRows * aCols coefficients row by row.
    void setCoefficients(int aRows, int aCols, const double *aCoefficients);

    int RowCount() const { return fRows; }
    int ColCount() const { return fCols; }
    double Coefficient(int aRow, int aK) const { return data()[aRow * fCols + aK]; }
    // Those of DerivativeMatrix (aK below ColCount() - 1) and of IntegralMatrix (aK up to ColCount()).
    double DerivativeCoefficient(int aRow, int aK) const { return (aK + 1) * Coefficient(aRow, aK + 1); }
    double IntegralCoefficient(int aRow, int aK) const { return aK == 0 ? 0.0 : Coefficient(aRow, aK - 1) / aK; }

    RvMatrix PolyMatrix() const;
    RvMatrix DerivMatrix() const;
    RvMatrix IntegralMatrix() const;

    // Row aRow of the polynomial, its derivative or its antiderivative at aT = x - X_Start, summed as
    // EvaluatePoly sums: in rising powers.
    double ValueRow(int aRow, double aT) const;
    double DerivativeRow(int aRow, double aT) const;
    double IntegralRow(int aRow, double aT) const;

    // Neither checks the interval: a piece extrapolates.
    RvMatrix ValueAtX(double aX) const;
    RvMatrix DerivativeAtX(double aX) const;
    RvMatrix IntegralAtXFromX_0(double aX, double aX_0) const;

    // The integrals of all earlier pieces over their own intervals, summed (a column); an empty matrix
    // until TvPieceWisePolynomial::CalculateCumulativeIntegrals worked it out.
    bool HasIntegralToX_Start() const { return fHasIntegralToX_Start; }
    double IntegralToX_Start(int aRow) const { return data()[fRows * fCols + aRow]; }
    RvMatrix IntegralToX_StartMatrix() const;
    void setIntegralToX_Start(const double *aIntegrals);

private:
    // A path's cubic: 3 x 4 coefficients and 3 integrals.
    static constexpr int cInline = 15;

    // In size_t: the largest piece, 65535 rows of 65535 columns, holds more numbers than an int counts.
    bool onHeap() const { return std::size_t(fRows) * (std::size_t(fCols) + 1) > std::size_t(cInline); }
    double *data() { return onHeap() ? fHeap : fInline; }
    const double *data() const { return onHeap() ? fHeap : fInline; }
    void resize(int aRows, int aCols);
    void release();
    void copyFrom(const RvPolynomialPiece &aPiece);
    void takeFrom(RvPolynomialPiece &aPiece) noexcept;

    union {
        double fInline[cInline];
        double *fHeap;
    };
    std::uint16_t fRows = 0;
    std::uint16_t fCols = 0;
    bool fHasIntegralToX_Start = false;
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
    // The same from aRows * aCols coefficients row by row, without a matrix.
    void AddPiece(double aX_Start, double aX_End, int aRows, int aCols, const double *aCoefficients);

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
    void makeFromPieces(TvPieceWisePolynomial &aTarget, RvMatrix (RvPolynomialPiece::*aCoefficients)() const) const;

    std::vector<RvPolynomialPiece> fPieces;
    double fX_Min = 0.0;
    double fX_Max = 0.0;
    int fNumRows = 0;
};
