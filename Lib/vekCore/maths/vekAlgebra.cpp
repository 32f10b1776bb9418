/*
 * Provides a 3-component vector, a 2D point and a dense matrix of doubles, plus the algebra built
 * on them: arithmetic, row operations, reduced row echelon form, inverse, LU decomposition and
 * Jacobi eigen decomposition. Matrix elements are stored row by row in one flat vector, and size
 * or index errors raise EvException. Higher operations are built from lower ones. TryInverse
 * appends an identity block and calls ReducedRowEchelonForm, which uses SwapRow, ScaleRow and
 * AddRow. Polynomial matrices hold one polynomial per row, with the coefficient of x^k in column
 * k. The stream helpers read fields in the same order they are written.
 */
#include "maths/vekAlgebra.h"

#include "persistence/vekExceptions.h"
#include "persistence/vekNumberFormat.h"
#include "persistence/vekStream.h"

#include <algorithm>
#include <utility>

namespace {

// Throws EvException with the Latin-1 message. Being noreturn lets callers such as the vector
// getElement end a switch with it and need no return.
[[noreturn]] void raise(const char *aMessage) { throw EvException(QString::fromLatin1(aMessage)); }

const char *const cDimensionError = "Matrix dimension error.";

// General notation with up to 15 significant digits and the locale's decimal separator.
QString floatToText(double aValue)
{
    // 'g' with 15 significant digits drops trailing zeros and switches to exponent form for large
    // or small magnitudes, so 0.1 gives "0.1" and 1e20 gives "1e+20".
    QString text = QString::number(aValue, 'g', 15);
    // The exponent part of 'g' output contains no '.', so only the decimal point itself is
    // replaced.
    if (vDecimalSeparator() != QLatin1Char('.'))
        text.replace(QLatin1Char('.'), vDecimalSeparator());
    return text;
}

} // namespace

// --- RvVector ---------------------------------------------------------------------------------------

double RvVector::getElement(int aIdx) const
{
    // Index 0, 1 and 2 map to X, Y and Z. Any other index raises instead of returning a value.
    switch (aIdx) {
    case 0: return X;
    case 1: return Y;
    case 2: return Z;
    default: raise("Error accessing vector element");
    }
}

void RvVector::setElement(int aIdx, double aValue)
{
    // Uses the same 0..2 mapping as getElement and raises on any other index, so no field is
    // written on a bad index.
    switch (aIdx) {
    case 0: X = aValue; break;
    case 1: Y = aValue; break;
    case 2: Z = aValue; break;
    default: raise("Error accessing vector element");
    }
}

QString RvVector::ToString(int aDecimalPlaces) const
{
    // -1 selects the compact full-precision form "(x,y,z)". Any other value gives "( a, b, c )",
    // where each component comes from vFormatFloat with that many places.
    if (aDecimalPlaces == -1)
        return QLatin1Char('(') + floatToText(X) + QLatin1Char(',') + floatToText(Y) + QLatin1Char(',')
            + floatToText(Z) + QLatin1Char(')');
    const auto component = [aDecimalPlaces](double aValue) {
        return QLatin1Char(' ') + vFormatFloat(aValue, aDecimalPlaces);
    };
    return QLatin1Char('(') + component(X) + QLatin1Char(',') + component(Y) + QLatin1Char(',') + component(Z)
        + QLatin1String(" )");
}

// --- RvFPoint ---------------------------------------------------------------------------------------

void RvFPoint::SaveToStreamAsFloatPoint(TvStream &aStream) const
{
    // Narrows both coordinates to single precision, so values lose precision on a round trip.
    // ReadFPoint and WriteFPoint use doubles instead, so the two formats cannot be mixed.
    aStream.WriteSingle(float(X));
    aStream.WriteSingle(float(Y));
}

RvFPoint RvFPoint::LoadFloatPointFromStream(TvStream &aStream)
{
    // Reads X then Y, matching the write order of SaveToStreamAsFloatPoint.
    const float x = aStream.ReadSingle();
    const float y = aStream.ReadSingle();
    return {x, y};
}

// --- RvMatrix ---------------------------------------------------------------------------------------

void RvMatrix::SetSize(int aRowCount, int aColCount)
{
    // Negative sizes raise. Zero is allowed and gives an empty matrix.
    if (aRowCount < 0 || aColCount < 0)
        raise(cDimensionError);
    std::vector<double> elements(std::size_t(aRowCount) * std::size_t(aColCount), 0.0);
    // The overlapping top-left block is copied through getElement while fRowCount and fColCount
    // still hold the old sizes, so the counts may only change after the copy. For example, 2x3
    // resized to 3x2 keeps the 2x2 corner and zero-fills the new row.
    const int keptRows = std::min(aRowCount, fRowCount);
    const int keptCols = std::min(aColCount, fColCount);
    for (int i = 0; i < keptRows; ++i)
        for (int j = 0; j < keptCols; ++j)
            elements[std::size_t(i) * std::size_t(aColCount) + std::size_t(j)] = getElement(i, j);
    fElements = std::move(elements);
    fRowCount = aRowCount;
    fColCount = aColCount;
}

void RvMatrix::checkRow(int aRowIdx) const
{
    if (aRowIdx < 0 || aRowIdx >= fRowCount)
        raise(cDimensionError);
}

void RvMatrix::checkCol(int aColIdx) const
{
    if (aColIdx < 0 || aColIdx >= fColCount)
        raise(cDimensionError);
}

// Row-major offset: with 3 columns, element (1,2) is at 1*3+2 = 5. The size_t arithmetic avoids
// int overflow on large matrices.
std::size_t RvMatrix::index(int aRowIdx, int aColIdx) const
{
    checkRow(aRowIdx);
    checkCol(aColIdx);
    return std::size_t(aRowIdx) * std::size_t(fColCount) + std::size_t(aColIdx);
}

bool RvMatrix::Equal(const RvMatrix &aMatrix, double aEps) const
{
    // Matrices of different shape are never equal. Same-shape matrices are compared element by
    // element with the aEps tolerance of vSameValue.
    if (!SizeEqual(aMatrix))
        return false;
    for (std::size_t k = 0; k < fElements.size(); ++k)
        if (!vSameValue(fElements[k], aMatrix.fElements[k], aEps))
            return false;
    return true;
}

RvMatrix RvMatrix::Transpose() const
{
    RvMatrix result(fColCount, fRowCount);
    for (int i = 0; i < fRowCount; ++i)
        for (int j = 0; j < fColCount; ++j)
            result.setElement(j, i, getElement(i, j));
    return result;
}

namespace {

// Both operands must have identical shape, otherwise aSizeMessage is raised. The result has that
// shape, with aOp applied to each pair of elements.
template <typename Op>
RvMatrix elementWise(const RvMatrix &aA, const RvMatrix &aB, const char *aSizeMessage, Op aOp)
{
    if (!aA.SizeEqual(aB))
        raise(aSizeMessage);
    RvMatrix result(aA.RowCount(), aA.ColCount());
    for (int i = 0; i < aA.RowCount(); ++i)
        for (int j = 0; j < aA.ColCount(); ++j)
            result.setElement(i, j, aOp(aA.getElement(i, j), aB.getElement(i, j)));
    return result;
}

} // namespace

RvMatrix RvMatrix::Add(const RvMatrix &aMatrix) const
{
    return elementWise(*this, aMatrix, "Cannot add matrices of differing dimensions.",
                       [](double a, double b) { return a + b; });
}

RvMatrix RvMatrix::Sub(const RvMatrix &aMatrix) const
{
    return elementWise(*this, aMatrix, "Cannot subtract matrices of differing dimensions.",
                       [](double a, double b) { return a - b; });
}

RvMatrix RvMatrix::DotMultiply(const RvMatrix &aMatrix) const
{
    return elementWise(*this, aMatrix, "Cannot dot multiply matrices of differing dimensions.",
                       [](double a, double b) { return a * b; });
}

RvMatrix RvMatrix::Multiply(const RvMatrix &aMatrix) const
{
    // An m x n matrix times an n x p matrix gives m x p. With n = 0 the loop over k never runs, so
    // the result is all zeros.
    if (fColCount != aMatrix.fRowCount)
        raise(cDimensionError);
    RvMatrix result(fRowCount, aMatrix.fColCount);
    for (int i = 0; i < fRowCount; ++i)
        for (int j = 0; j < aMatrix.fColCount; ++j) {
            double sum = 0.0;
            for (int k = 0; k < fColCount; ++k)
                sum += getElement(i, k) * aMatrix.getElement(k, j);
            result.setElement(i, j, sum);
        }
    return result;
}

RvMatrix RvMatrix::Scale(double aFactor) const
{
    // Works on a copy, so this matrix is left unchanged.
    RvMatrix result = *this;
    for (double &element : result.fElements)
        element *= aFactor;
    return result;
}

RvMatrix RvMatrix::SubMatrix(int aRowTop, int aRowBottom, int aColLeft, int aColRight) const
{
    // An empty range (bottom just above top) is allowed and gives an empty block.
    const int rows = aRowBottom - aRowTop + 1;
    // A range with bottom one less than top yields 0 rows. One more than that gives -1 and raises.
    // Example: SubMatrix(1,2,0,0) of a 3x3 matrix is the 2x1 block of rows 1 and 2 in column 0.
    const int cols = aColRight - aColLeft + 1;
    if (rows < 0 || cols < 0 || aRowTop < 0 || aColLeft < 0 || aRowBottom >= fRowCount || aColRight >= fColCount)
        raise(cDimensionError);
    RvMatrix result(rows, cols);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j)
            result.setElement(i, j, getElement(aRowTop + i, aColLeft + j));
    return result;
}

void RvMatrix::SetSubMatrix(int aRowTop, int aColLeft, const RvMatrix &aMatrix)
{
    // The whole block must fit before anything is written, so a failing call changes nothing. A
    // 2x2 block fits in a 3x3 at (1,1) but raises at (2,0).
    if (aRowTop < 0 || aColLeft < 0 || aRowTop + aMatrix.fRowCount > fRowCount
        || aColLeft + aMatrix.fColCount > fColCount)
        raise(cDimensionError);
    for (int i = 0; i < aMatrix.fRowCount; ++i)
        for (int j = 0; j < aMatrix.fColCount; ++j)
            setElement(aRowTop + i, aColLeft + j, aMatrix.getElement(i, j));
}

RvMatrix RvMatrix::Append(const RvMatrix &aMatrix) const
{
    // Concatenates side by side: the row counts must match, and this matrix fills the left columns
    // with aMatrix to its right.
    if (fRowCount != aMatrix.fRowCount)
        raise("Cannot append matrix, size error.");
    RvMatrix result(fRowCount, fColCount + aMatrix.fColCount);
    result.SetSubMatrix(0, 0, *this);
    result.SetSubMatrix(0, fColCount, aMatrix);
    return result;
}

// Replaces row A with row A plus aRowBScale times row B, in place. It returns a copy of the
// changed matrix. If A equals B, the row becomes (1+scale) times itself.
RvMatrix RvMatrix::AddRow(int aRowA, int aRowB, double aRowBScale)
{
    checkRow(aRowA);
    checkRow(aRowB);
    for (int j = 0; j < fColCount; ++j)
        setElement(aRowA, j, getElement(aRowA, j) + aRowBScale * getElement(aRowB, j));
    return *this;
}

RvMatrix RvMatrix::ScaleRow(int aRowIdx, double aFactor)
{
    checkRow(aRowIdx);
    for (int j = 0; j < fColCount; ++j)
        setElement(aRowIdx, j, getElement(aRowIdx, j) * aFactor);
    return *this;
}

RvMatrix RvMatrix::SwapRow(int aRowA, int aRowB)
{
    checkRow(aRowA);
    checkRow(aRowB);
    // Swapping a row with itself is skipped. Each index call re-checks the bounds that checkRow
    // already enforced.
    if (aRowA != aRowB)
        for (int j = 0; j < fColCount; ++j)
            std::swap(fElements[index(aRowA, j)], fElements[index(aRowB, j)]);
    return *this;
}

RvMatrix RvMatrix::SwapCol(int aColA, int aColB)
{
    checkCol(aColA);
    checkCol(aColB);
    if (aColA != aColB)
        for (int i = 0; i < fRowCount; ++i)
            std::swap(fElements[index(i, aColA)], fElements[index(i, aColB)]);
    return *this;
}

double RvMatrix::Sum() const
{
    double sum = 0.0;
    for (const double element : fElements)
        sum += element;
    return sum;
}

RvMatrix RvMatrix::SumOverCols() const
{
    // Gives a column of row sums, n x 1. SumOverRows gives the row of column sums, 1 x n. With no
    // columns to add, every sum is 0.
    RvMatrix result(fRowCount, 1);
    for (int i = 0; i < fRowCount; ++i) {
        double sum = 0.0;
        for (int j = 0; j < fColCount; ++j)
            sum += getElement(i, j);
        result.setElement(i, 0, sum);
    }
    return result;
}

RvMatrix RvMatrix::SumOverRows() const
{
    RvMatrix result(1, fColCount);
    for (int j = 0; j < fColCount; ++j) {
        double sum = 0.0;
        for (int i = 0; i < fRowCount; ++i)
            sum += getElement(i, j);
        result.setElement(0, j, sum);
    }
    return result;
}

RvMatrix RvMatrix::ReflectAcrossDiagonal() const
{
    if (!IsSquare())
        raise("Cannot reflect non-square matrix");
    // Copies the upper triangle onto the lower one and keeps the diagonal and upper part.
    // [[1,2],[3,4]] becomes [[1,2],[2,4]].
    RvMatrix result = *this;
    for (int i = 0; i < fRowCount; ++i)
        for (int j = i + 1; j < fColCount; ++j)
            result.setElement(j, i, getElement(i, j));
    return result;
}

RvMatrix RvMatrix::ReducedRowEchelonForm() const
{
    RvMatrix result = *this;
    // This is Gauss-Jordan elimination with partial pivoting. Pivot k is only sought in column k
    // at or below row k. A column with no usable pivot is skipped, and row k stays where it is.
    const int pivots = std::min(fRowCount, fColCount);
    for (int k = 0; k < pivots; ++k) {
        int pivotRow = -1;
        double pivotMagnitude = 0.0;
        for (int i = k; i < fRowCount; ++i) {
            const double magnitude = std::fabs(result.getElement(i, k));
            // Near-zero entries, as judged by vIsZero, are never used as pivots. Taking the
            // largest magnitude limits how much rounding errors grow. Example: [[2,4],[1,3]] picks
            // 2, scales row 0 to [1,2] and clears row 1 to [0,1]. In the second pass row 1 clears
            // row 0, which leaves the identity.
            if (!vIsZero(magnitude) && magnitude > pivotMagnitude) {
                pivotRow = i;
                pivotMagnitude = magnitude;
            }
        }
        if (pivotRow < 0)
            continue;
        result.SwapRow(pivotRow, k);
        result.ScaleRow(k, 1.0 / result.getElement(k, k));
        // Rows above the pivot are cleared as well as rows below it, so each pivot column ends as
        // a unit column. This is what makes the form reduced.
        for (int i = 0; i < fRowCount; ++i)
            if (i != k)
                result.AddRow(i, k, -result.getElement(i, k));
    }
    return result;
}

bool RvMatrix::TryInverse(RvMatrix &aInverse) const
{
    // A non-square matrix returns false and leaves aInverse untouched.
    if (!IsSquare())
        return false;
    const int n = fRowCount;
    // Reduces [A | I]. When the left half becomes the identity, the right half is the inverse.
    // aInverse is assigned even on failure, and the result depends on Equal's default tolerance.
    // For the singular [[1,2],[2,4]] the left half keeps a zero row, so the call returns false.
    const RvMatrix reduced = Append(IdentityMatrix(n)).ReducedRowEchelonForm();
    aInverse = reduced.SubMatrix(0, n - 1, n, 2 * n - 1);
    return reduced.SubMatrix(0, n - 1, 0, n - 1).Equal(IdentityMatrix(n));
}

// The result satisfies P*A = L*U, with L unit lower triangular and P a row permutation. Every
// failure raises, so the call never returns false.
bool RvMatrix::TryLUDecomposition(RvMatrix &aL, RvMatrix &aU, RvMatrix &aP) const
{
    if (!IsSquare())
        raise("Cannot decompose non-square");
    const int n = fRowCount;
    RvMatrix u = *this;
    RvMatrix p = IdentityMatrix(n);

    // Implicit row scaling: pivots are chosen as if every row's largest element were 1.
    std::vector<double> scale(std::size_t(n), 0.0);
    for (int i = 0; i < n; ++i) {
        double largest = 0.0;
        for (int j = 0; j < n; ++j)
            largest = std::max(largest, std::fabs(u.getElement(i, j)));
        // An all-zero row makes the matrix singular. The check also guarantees that 1/largest is
        // finite.
        if (vIsZero(largest))
            raise("Tried LU decomposition of singular matrix");
        scale[std::size_t(i)] = 1.0 / largest;
    }

    for (int k = 0; k < n; ++k) {
        int pivotRow = k;
        // Pivots are compared after scaling each row by its largest element. For rows [3,1000] and
        // [2,1] the scaled candidates are 0.003 and 1. Row 1 is chosen, although 3 is the larger
        // raw value.
        double best = std::fabs(u.getElement(k, k)) * scale[std::size_t(k)];
        for (int i = k + 1; i < n; ++i) {
            const double candidate = std::fabs(u.getElement(i, k)) * scale[std::size_t(i)];
            if (candidate > best) {
                best = candidate;
                pivotRow = i;
            }
        }
        u.SwapRow(pivotRow, k);
        p.SwapRow(pivotRow, k);
        // The scale factor must follow its row, or later pivot choices would use another row's
        // scale.
        std::swap(scale[std::size_t(pivotRow)], scale[std::size_t(k)]);

        const double pivot = u.getElement(k, k);
        if (vIsZero(pivot))
            raise("Singular matrix cannot be LU decomposed.");
        for (int i = k + 1; i < n; ++i) {
            const double multiplier = u.getElement(i, k) / pivot;
            // The multiplier is stored in the entry it eliminates, so the lower triangle of u
            // holds the entries of L. Whole-row swaps in later steps carry these multipliers along
            // with their rows, which keeps P*A = L*U true.
            u.setElement(i, k, multiplier);
            for (int j = k + 1; j < n; ++j)
                u.setElement(i, j, u.getElement(i, j) - multiplier * u.getElement(k, j));
        }
    }

    // Splits the combined storage: the strict lower part of u becomes L below L's unit diagonal,
    // and those entries of u are set to zero.
    RvMatrix l = IdentityMatrix(n);
    for (int i = 1; i < n; ++i)
        for (int j = 0; j < i; ++j) {
            l.setElement(i, j, u.getElement(i, j));
            u.setElement(i, j, 0.0);
        }
    aL = std::move(l);
    aU = std::move(u);
    aP = std::move(p);
    return true;
}

// Cyclic Jacobi eigen method that reads only the diagonal and the upper triangle, so symmetry is
// assumed but never checked. Eigenvalues come back as a 1 x n row, in descending order. The
// eigenvectors are the columns of aEigVecs. d holds the current diagonal and b the diagonal at the
// start of the sweep. z gathers the shifts made during the sweep.
void RvMatrix::JacobiSymmetric(RvMatrix &aEigVals, RvMatrix &aEigVecs) const
{
    if (!IsSquare())
        raise(cDimensionError);
    const int n = fRowCount;
    RvMatrix a = *this;
    RvMatrix v = IdentityMatrix(n);
    const auto count = std::size_t(n);
    std::vector<double> d(count), b(count), z(count, 0.0);
    for (int i = 0; i < n; ++i)
        d[std::size_t(i)] = b[std::size_t(i)] = a.getElement(i, i);

    // Applies one rotation to the element pair (i,j) and (k,l) in the tau form, which only adds
    // small corrections to g and h.
    const auto rotate = [](RvMatrix &m, int i, int j, int k, int l, double s, double tau) {
        const double g = m.getElement(i, j);
        const double h = m.getElement(k, l);
        m.setElement(i, j, g - s * (h + g * tau));
        m.setElement(k, l, h + s * (g - h * tau));
    };

    for (int sweep = 0; sweep < 50; ++sweep) {
        double offDiagonal = 0.0;
        for (int p = 0; p < n - 1; ++p)
            for (int q = p + 1; q < n; ++q)
                offDiagonal += std::fabs(a.getElement(p, q));
        // Converges once the summed magnitude of the upper off-diagonal entries is zero within
        // EPS. After 50 sweeps the call raises instead.
        if (vIsZero(offDiagonal, EPS)) {
            // Eigenvalues in descending order, their vectors moved with them; of equal values the later wins.
            for (int i = 0; i < n - 1; ++i) {
                // Selection sort that swaps eigenvector columns along with their values. Because
                // of >=, equal values pick the later index: d = [1,3,3] makes i=0 choose k=2,
                // which gives [3,3,1] and swaps columns 0 and 2.
                int k = i;
                for (int j = i + 1; j < n; ++j)
                    if (d[std::size_t(j)] >= d[std::size_t(k)])
                        k = j;
                if (k != i) {
                    std::swap(d[std::size_t(k)], d[std::size_t(i)]);
                    v.SwapCol(i, k);
                }
            }
            RvMatrix values(1, n);
            for (int i = 0; i < n; ++i)
                values.setElement(0, i, d[std::size_t(i)]);
            aEigVals = std::move(values);
            aEigVecs = std::move(v);
            return;
        }

        // Only the first four sweeps rotate just the elements above 0.2*S/n^2. For n=3 and S=0.9
        // the threshold is 0.02. Later sweeps rotate every nonzero element.
        const double threshold = sweep < 4 ? 0.2 * offDiagonal / (double(n) * double(n)) : 0.0;
        for (int p = 0; p < n - 1; ++p)
            for (int q = p + 1; q < n; ++q) {
                const double apq = a.getElement(p, q);
                const double g = 100.0 * std::fabs(apq);
                const double dp = d[std::size_t(p)];
                const double dq = d[std::size_t(q)];
                // After four sweeps, an element negligible against both diagonal entries is set to
                // zero without a rotation.
                if (sweep > 4 && g <= EPS * std::fabs(dp) && g <= EPS * std::fabs(dq)) {
                    a.setElement(p, q, 0.0);
                } else if (std::fabs(apq) > threshold) {
                    const double h = dq - dp;
                    double t;
                    // t is the smaller root of t^2 + 2*theta*t - 1 = 0. When h dwarfs apq, apq/h
                    // approximates that root and avoids overflow in theta*theta.
                    if (std::fabs(h) * EPS > g) {
                        t = apq / h;
                    } else {
                        const double theta = h / (2.0 * apq);
                        t = 1.0 / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
                        if (theta < 0.0)
                            t = -t;
                    }
                    const double c = 1.0 / std::sqrt(t * t + 1.0);
                    const double s = t * c;
                    const double tau = s / (1.0 + c);
                    // The rotation moves t*apq from diagonal entry p to diagonal entry q and
                    // zeroes (p,q).
                    const double shift = t * apq;
                    z[std::size_t(p)] -= shift;
                    z[std::size_t(q)] += shift;
                    d[std::size_t(p)] -= shift;
                    d[std::size_t(q)] += shift;
                    a.setElement(p, q, 0.0);
                    // The loops are split by the position of j against p and q, so that only
                    // upper-triangle elements (row < column) are read and written.
                    for (int j = 0; j < p; ++j)
                        rotate(a, j, p, j, q, s, tau);
                    for (int j = p + 1; j < q; ++j)
                        rotate(a, p, j, j, q, s, tau);
                    for (int j = q + 1; j < n; ++j)
                        rotate(a, p, j, q, j, s, tau);
                    // Accumulates the rotation into columns p and q of v, which turn into the
                    // eigenvectors.
                    for (int j = 0; j < n; ++j)
                        rotate(v, j, p, j, q, s, tau);
                }
            }
        // At the end of each sweep the accumulated shifts are folded into b, and d is refreshed
        // from b. Summing the shifts in z first reduces rounding compared with updating d alone.
        for (int i = 0; i < n; ++i) {
            b[std::size_t(i)] += z[std::size_t(i)];
            d[std::size_t(i)] = b[std::size_t(i)];
            z[std::size_t(i)] = 0.0;
        }
    }
    raise("Too many Jacobi iterations.");
}

QString RvMatrix::ToString(int aDecPlaces) const
{
    // Opens with "[ ". Rows are separated by CRLF, each element is followed by two spaces, and a
    // final ']' closes the text, so an empty matrix gives "[ ]".
    QString text = QStringLiteral("[ ");
    for (int i = 0; i < fRowCount; ++i) {
        if (i > 0)
            text += QLatin1String("\r\n");
        for (int j = 0; j < fColCount; ++j)
            text += vFormatFloat(getElement(i, j), aDecPlaces) + QLatin1String("  ");
    }
    return text + QLatin1Char(']');
}

// --- Constructors -----------------------------------------------------------------------------------


RvVector Vect(const RvMatrix &aMatrix)
{
    // Only a 3 x 1 column converts. A 1 x 3 row raises.
    if (aMatrix.RowCount() != 3 || aMatrix.ColCount() != 1)
        raise("Cannot convert matrix to vector, size error.");
    return {aMatrix.getElement(0, 0), aMatrix.getElement(1, 0), aMatrix.getElement(2, 0)};
}


RvMatrix Matrix(const RvVector &aVector)
{
    RvMatrix result(3, 1);
    for (int i = 0; i < 3; ++i)
        result.setElement(i, 0, aVector.getElement(i));
    return result;
}

RvMatrix Matrix(const RvMatrix &aAMatrix, const RvMatrix &aBMatrix) { return aAMatrix.Append(aBMatrix); }

RvMatrix Matrix(std::initializer_list<RvMatrix> aMatrices)
{
    // Joins the matrices side by side, starting from a block with the first matrix's row count and
    // no columns. A row-count mismatch makes Append raise, and an empty list returns a
    // default-constructed matrix.
    if (aMatrices.size() == 0)
        return {};
    RvMatrix result(aMatrices.begin()->RowCount(), 0);
    for (const RvMatrix &matrix : aMatrices)
        result = result.Append(matrix);
    return result;
}

RvMatrix ZeroMatrix(int aRowCount, int aColCount) { return RvMatrix(aRowCount, aColCount); }

RvMatrix IdentityMatrix(int aSize)
{
    RvMatrix result(aSize, aSize);
    for (int i = 0; i < aSize; ++i)
        result.setElement(i, i, 1.0);
    return result;
}

// --- Polynomial matrices ----------------------------------------------------------------------------

RvMatrix PowerVector(double aX, int aMaxPower)
{
    // Builds the column [1, x, x^2, ..., x^m]; x=2 and m=3 give [1,2,4,8]. A negative aMaxPower
    // gives zero rows and skips the loop.
    RvMatrix result(std::max(aMaxPower + 1, 0), 1);
    double power = 1.0;
    for (int k = 0; k <= aMaxPower; ++k) {
        result.setElement(k, 0, power);
        power *= aX;
    }
    return result;
}

RvMatrix EvaluatePoly(const RvMatrix &aPolyMatrix, double aX)
{
    // The product with PowerVector, term by term in rising powers as the product sums them, without
    // building the power column: every path query along a borehole evaluates one of these.
    RvMatrix result(aPolyMatrix.RowCount(), 1);
    // A row [1,0,3] at x=2 evaluates to 1 + 0*2 + 3*4 = 13.
    for (int i = 0; i < aPolyMatrix.RowCount(); ++i) {
        double sum = 0.0;
        double power = 1.0;
        for (int k = 0; k < aPolyMatrix.ColCount(); ++k) {
            sum += aPolyMatrix.getElement(i, k) * power;
            power *= aX;
        }
        result.setElement(i, 0, sum);
    }
    return result;
}

RvMatrix DerivativeMatrix(const RvMatrix &aPolyMatrix)
{
    // Each coefficient shifts one column down and is multiplied by its old power: [1,0,3] becomes
    // [0,6]. A single-column matrix gives zero columns.
    RvMatrix result(aPolyMatrix.RowCount(), std::max(aPolyMatrix.ColCount() - 1, 0));
    for (int i = 0; i < result.RowCount(); ++i)
        for (int k = 0; k < result.ColCount(); ++k)
            result.setElement(i, k, (k + 1) * aPolyMatrix.getElement(i, k + 1));
    return result;
}

RvMatrix IntegralMatrix(const RvMatrix &aPolyMatrix)
{
    // The constant term is 0, and coefficient k moves to column k+1 divided by k+1: [0,6] becomes
    // [0,0,3].
    RvMatrix result(aPolyMatrix.RowCount(), aPolyMatrix.ColCount() + 1);
    for (int i = 0; i < aPolyMatrix.RowCount(); ++i)
        for (int k = 0; k < aPolyMatrix.ColCount(); ++k)
            result.setElement(i, k + 1, aPolyMatrix.getElement(i, k) / (k + 1));
    return result;
}

// --- Stream helpers ---------------------------------------------------------------------------------

RvVector ReadVector(TvStream &aStream)
{
    // Reads three doubles in the order X, Y, Z, the same order WriteVector writes them.
    RvVector vector;
    vector.X = aStream.ReadDouble();
    vector.Y = aStream.ReadDouble();
    vector.Z = aStream.ReadDouble();
    return vector;
}

void WriteVector(TvStream &aStream, const RvVector &aVector)
{
    aStream.WriteDouble(aVector.X);
    aStream.WriteDouble(aVector.Y);
    aStream.WriteDouble(aVector.Z);
}

RvFPoint ReadFPoint(TvStream &aStream)
{
    // Reads doubles, unlike LoadFloatPointFromStream, which reads singles. The data must come from
    // WriteFPoint.
    RvFPoint point;
    point.X = aStream.ReadDouble();
    point.Y = aStream.ReadDouble();
    return point;
}

void WriteFPoint(TvStream &aStream, const RvFPoint &aFPoint)
{
    aStream.WriteDouble(aFPoint.X);
    aStream.WriteDouble(aFPoint.Y);
}
