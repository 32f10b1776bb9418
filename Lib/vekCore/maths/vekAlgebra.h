#pragma once

#include "maths/vekMathsMisc.h"

#include <QPoint>
#include <QString>

#include <cmath>
#include <initializer_list>
#include <vector>

class TvStream;

// Value records of the program's geometry. Real-world vectors use X east, Y north, Z up; image points
// are bitmap pixels, X right and Y down. Every operation returns a new value and leaves its operands
// alone. The vector and point operations are inline and allocate nothing: the rectification calls them
// for every pixel of a photograph.

// A position or a direction in space.
struct RvVector
{
    double X = 0.0;
    double Y = 0.0;
    double Z = 0.0;

    RvVector Add(const RvVector &aVector) const { return {X + aVector.X, Y + aVector.Y, Z + aVector.Z}; }
    RvVector Sub(const RvVector &aVector) const { return {X - aVector.X, Y - aVector.Y, Z - aVector.Z}; }
    RvVector Scale(double aScaleFactor) const { return {X * aScaleFactor, Y * aScaleFactor, Z * aScaleFactor}; }
    double DotProd(const RvVector &aVector) const { return X * aVector.X + Y * aVector.Y + Z * aVector.Z; }
    RvVector CrossProd(const RvVector &aVector) const
    {
        return {Y * aVector.Z - Z * aVector.Y, Z * aVector.X - X * aVector.Z, X * aVector.Y - Y * aVector.X};
    }
    RvVector ElementMultiply(const RvVector &aVector) const { return {X * aVector.X, Y * aVector.Y, Z * aVector.Z}; }
    double Norm() const { return std::sqrt(DotProd(*this)); }
    // The direction of the vector; the zero vector when its length is zero by the near-equality rule.
    RvVector UnitVector() const
    {
        const double norm = Norm();
        return vIsZero(norm) ? RvVector{} : Scale(1.0 / norm);
    }
    bool Equal(const RvVector &aVector, double aEpsilon = 0.0) const
    {
        return vSameValue(X, aVector.X, aEpsilon) && vSameValue(Y, aVector.Y, aEpsilon)
            && vSameValue(Z, aVector.Z, aEpsilon);
    }

    // X, Y, Z for 0, 1, 2; any other index raises EvException "Error accessing vector element".
    double getElement(int aIdx) const;
    void setElement(int aIdx, double aValue);

    RvFloatPoint ToFloatPoint() const { return {float(X), float(Y)}; }
    // -1: "(X,Y,Z)" with up to 15 significant digits each; otherwise "( 1.00, 2.50, 3.00 )" with that many
    // decimals. Both with the locale's decimal separator.
    QString ToString(int aDecimalPlaces = -1) const;
};

// A position in a bitmap, in pixels, or a direction in the image plane.
struct RvFPoint
{
    double X = 0.0;
    double Y = 0.0;

    RvFPoint Add(const RvFPoint &aFPoint) const { return {X + aFPoint.X, Y + aFPoint.Y}; }
    RvFPoint Sub(const RvFPoint &aFPoint) const { return {X - aFPoint.X, Y - aFPoint.Y}; }
    RvFPoint Scale(double aScaleFactor) const { return {X * aScaleFactor, Y * aScaleFactor}; }
    double DotProd(const RvFPoint &aFPoint) const { return X * aFPoint.X + Y * aFPoint.Y; }
    RvFPoint ElementMultiply(const RvFPoint &aFPoint) const { return {X * aFPoint.X, Y * aFPoint.Y}; }
    double Norm() const { return std::sqrt(DotProd(*this)); }
    RvFPoint UnitFPoint() const
    {
        const double norm = Norm();
        return vIsZero(norm) ? RvFPoint{} : Scale(1.0 / norm);
    }
    bool Equal(const RvFPoint &aFPoint, double aEpsilon = 0.0) const
    {
        return vSameValue(X, aFPoint.X, aEpsilon) && vSameValue(Y, aFPoint.Y, aEpsilon);
    }
    // The quarter turn (-Y, X).
    RvFPoint Orthogonal() const { return {-Y, X}; }

    RvFloatPoint ToFloatPoint() const { return {float(X), float(Y)}; }
    // Both coordinates rounded to the nearest pixel, halves to even.
    QPoint ToPoint() const { return {vRound(X), vRound(Y)}; }

    // The compact stored form of a marker position: X then Y as two 4-byte singles.
    void SaveToStreamAsFloatPoint(TvStream &aStream) const;
    static RvFPoint LoadFloatPointFromStream(TvStream &aStream);
};

inline constexpr RvVector vZero{0.0, 0.0, 0.0};
inline constexpr RvVector xHat{1.0, 0.0, 0.0};
inline constexpr RvVector yHat{0.0, 1.0, 0.0};
inline constexpr RvVector zHat{0.0, 0.0, 1.0};
inline constexpr RvFPoint pZero{0.0, 0.0};
// The threshold factor of the Jacobi eigen decomposition.
inline constexpr double EPS = 1e-20;

// A dense matrix, row-major, element (i, j) zero-based. It owns its elements and copies them with itself.
// Element access is range-checked: a wrong index raises "Matrix dimension error." instead of touching
// memory outside the matrix.
class RvMatrix
{
public:
    RvMatrix() = default;
    RvMatrix(int aRowCount, int aColCount) { SetSize(aRowCount, aColCount); }

    int RowCount() const { return fRowCount; }
    int ColCount() const { return fColCount; }
    // The elements row by row, for loops that must not check every index.
    const double *Data() const { return fElements.data(); }

    // Resizes, keeping the elements that stay inside; new elements are 0.
    void SetSize(int aRowCount, int aColCount);
    double getElement(int aRowIdx, int aColIdx) const { return fElements[index(aRowIdx, aColIdx)]; }
    void setElement(int aRowIdx, int aColIdx, double aValue) { fElements[index(aRowIdx, aColIdx)] = aValue; }

    bool SizeEqual(const RvMatrix &aMatrix) const
    {
        return fRowCount == aMatrix.fRowCount && fColCount == aMatrix.fColCount;
    }
    bool IsSquare() const { return fRowCount == fColCount; }
    bool Equal(const RvMatrix &aMatrix, double aEps = 0.0) const;

    RvMatrix Copy() const { return *this; }
    RvMatrix Transpose() const;
    RvMatrix Add(const RvMatrix &aMatrix) const;
    RvMatrix Sub(const RvMatrix &aMatrix) const;
    RvMatrix DotMultiply(const RvMatrix &aMatrix) const;
    RvMatrix Multiply(const RvMatrix &aMatrix) const;
    RvMatrix Scale(double aFactor) const;
    // The block of the inclusive row and column ranges.
    RvMatrix SubMatrix(int aRowTop, int aRowBottom, int aColLeft, int aColRight) const;
    // Writes aMatrix into this one with its top left at the given element; it must fit.
    void SetSubMatrix(int aRowTop, int aColLeft, const RvMatrix &aMatrix);
    // This matrix and aMatrix side by side.
    RvMatrix Append(const RvMatrix &aMatrix) const;

    // Row operations change the matrix and return a copy of it.
    RvMatrix AddRow(int aRowA, int aRowB, double aRowBScale);
    RvMatrix ScaleRow(int aRowIdx, double aFactor);
    RvMatrix SwapRow(int aRowA, int aRowB);
    RvMatrix SwapCol(int aColA, int aColB);

    double Sum() const;
    // The column of row sums (rows x 1) and the row of column sums (1 x columns).
    RvMatrix SumOverCols() const;
    RvMatrix SumOverRows() const;
    // Copies the upper triangle onto the lower one.
    RvMatrix ReflectAcrossDiagonal() const;

    RvMatrix ReducedRowEchelonForm() const;
    // False for a non-square matrix (aInverse untouched) and for a singular one (aInverse receives what
    // the elimination left).
    bool TryInverse(RvMatrix &aInverse) const;
    // P * A = L * U with partial pivoting on implicitly scaled rows. Failures raise; true otherwise.
    bool TryLUDecomposition(RvMatrix &aL, RvMatrix &aU, RvMatrix &aP) const;
    // Eigenvalues (a 1 x n row, descending) and eigenvectors (columns) of a symmetric matrix; only the
    // upper triangle is read.
    void JacobiSymmetric(RvMatrix &aEigVals, RvMatrix &aEigVecs) const;

    // "[ " then every element with aDecPlaces decimals and two blanks, rows separated by CR LF, then "]".
    QString ToString(int aDecPlaces) const;

private:
    std::size_t index(int aRowIdx, int aColIdx) const;
    void checkRow(int aRowIdx) const;
    void checkCol(int aColIdx) const;

    int fRowCount = 0;
    int fColCount = 0;
    std::vector<double> fElements;
};

inline RvVector Vect(double aX, double aY, double aZ) { return {aX, aY, aZ}; }
inline RvVector Vect(const RvFPoint &aFPoint) { return {aFPoint.X, aFPoint.Y, 0.0}; }
// A 3 x 1 matrix; anything else raises "Cannot convert matrix to vector, size error.".
RvVector Vect(const RvMatrix &aMatrix);

inline RvFPoint FPoint(double aX, double aY) { return {aX, aY}; }
inline RvFPoint FPoint(const RvFloatPoint &aFloatPoint) { return {aFloatPoint.X, aFloatPoint.Y}; }
inline RvFPoint FPoint(const QPoint &aPoint) { return {double(aPoint.x()), double(aPoint.y())}; }

// The vector as a 3 x 1 column.
RvMatrix Matrix(const RvVector &aVector);
// The matrices side by side; they must have the same row count ("Cannot append matrix, size error.").
RvMatrix Matrix(const RvMatrix &aAMatrix, const RvMatrix &aBMatrix);
RvMatrix Matrix(std::initializer_list<RvMatrix> aMatrices);
RvMatrix ZeroMatrix(int aRowCount, int aColCount);
RvMatrix IdentityMatrix(int aSize);

// Polynomial matrices hold one polynomial per row, the coefficient of x^k in column k.
// The column (1, x, x^2, ..., x^aMaxPower).
RvMatrix PowerVector(double aX, int aMaxPower);
// The column of every row's value at x.
RvMatrix EvaluatePoly(const RvMatrix &aPolyMatrix, double aX);
// One column fewer (none left for a constant); entry (i, k) = (k + 1) * entry (i, k + 1).
RvMatrix DerivativeMatrix(const RvMatrix &aPolyMatrix);
// One column more; the antiderivative that is 0 at x = 0.
RvMatrix IntegralMatrix(const RvMatrix &aPolyMatrix);

// Stored records hold a vector as three doubles X, Y, Z (24 bytes) and a point as two doubles X, Y
// (16 bytes).
RvVector ReadVector(TvStream &aStream);
void WriteVector(TvStream &aStream, const RvVector &aVector);
RvFPoint ReadFPoint(TvStream &aStream);
void WriteFPoint(TvStream &aStream, const RvFPoint &aFPoint);
