/*
 * GoogleTest checks for the vector, 2D point, matrix and polynomial-matrix routines against small
 * hand-worked values. Inputs come from Vect, FPoint and the local rows helper. Bad sizes and
 * indices are checked through expectMessage against the exact exception text. The stream test
 * writes three records to one memory stream and reads them back in the same order. The ToString
 * test switches the number-format locale to German and then back to C, so later output again uses
 * a decimal point.
 */
#include "maths/vekAlgebra.h"

#include "TestSupport.h"
#include "MathsTestSupport.h"
#include "persistence/vekExceptions.h"
#include "persistence/vekNumberFormat.h"
#include "persistence/vekStream.h"

#include <gtest/gtest.h>

#include <QLocale>

namespace {

// Builds a matrix row by row, taking the width from the first row, so it needs at least one row. A
// row longer than the first would reach setElement with a column past the width.
RvMatrix rows(std::initializer_list<std::initializer_list<double>> aRows)
{
    RvMatrix m(int(aRows.size()), int(aRows.begin()->size()));
    int i = 0;
    for (const auto &row : aRows) {
        int j = 0;
        for (double value : row)
            m.setElement(i, j++, value);
        ++i;
    }
    return m;
}

TEST(Vector, Products)
{
    const RvVector a = Vect(1, 2, 3);
    const RvVector b = Vect(-2, 0.5, 4);
    // 1*-2 + 2*0.5 + 3*4 = 11, exact in doubles, so EXPECT_EQ can compare without tolerance.
    EXPECT_EQ(a.DotProd(b), -2 + 1 + 12);
    // The expected components work out to (6.5, -10, 4.5).
    EXPECT_TRUE(a.CrossProd(b).Equal(Vect(2 * 4 - 3 * 0.5, 3 * -2 - 1 * 4, 1 * 0.5 - 2 * -2)));
    EXPECT_TRUE(xHat.CrossProd(yHat).Equal(zHat));
    EXPECT_TRUE(a.ElementMultiply(b).Equal(Vect(-2, 1, 12)));
    EXPECT_TRUE(a.Add(b).Sub(b).Equal(a));
    // 9 + 16 + 144 = 169, whose root is 13.
    EXPECT_DOUBLE_EQ(Vect(3, 4, 12).Norm(), 13);
}

TEST(Vector, UnitVectorOfNearZeroIsZero)
{
    // A length of 1e-13 normalises to exact zero (the tolerance of 1e-300 allows nothing else),
    // while 1e-11 is long enough to give a true unit vector.
    EXPECT_TRUE(Vect(1e-13, 0, 0).UnitVector().Equal(vZero, 1e-300));
    EXPECT_TRUE(Vect(1e-11, 0, 0).UnitVector().Equal(xHat));
    EXPECT_TRUE(Vect(0, -3, 4).UnitVector().Equal(Vect(0, -0.6, 0.8)));
}

TEST(Vector, ElementAccessIsChecked)
{
    RvVector v = Vect(1, 2, 3);
    v.setElement(2, 9);
    EXPECT_EQ(v.getElement(0), 1);
    EXPECT_EQ(v.getElement(2), 9);
    // Valid indices are 0 to 2, so both 3 and -1 are refused.
    expectMessage([&] { v.getElement(3); }, "Error accessing vector element");
    expectMessage([&] { v.setElement(-1, 0); }, "Error accessing vector element");
}

TEST(Vector, ToStringInBothForms)
{
    // With a digit count, each element is padded and separated by ", " inside spaced parentheses.
    // Without it, the shortest form is written with no spaces.
    EXPECT_EQ(Vect(1, 2.5, 3).ToString(2), QStringLiteral("( 1.00, 2.50, 3.00 )"));
    EXPECT_EQ(Vect(1, -2.5, 0.125).ToString(), QStringLiteral("(1,-2.5,0.125)"));
    // The German locale changes only the decimal mark, so "1,0" sits beside the ", " separator.
    vSetFormatLocale(QLocale(QLocale::German));
    EXPECT_EQ(Vect(1, 2.5, 3).ToString(1), QStringLiteral("( 1,0, 2,5, 3,0 )"));
    vSetFormatLocale(QLocale::c());
}

TEST(FPoint, OperationsAndRounding)
{
    const RvFPoint p = FPoint(3, 4);
    EXPECT_EQ(p.Norm(), 5);
    EXPECT_TRUE(p.UnitFPoint().Equal(FPoint(0.6, 0.8)));
    EXPECT_TRUE(FPoint(1e-13, 0).UnitFPoint().Equal(pZero, 1e-300));
    EXPECT_TRUE(p.Orthogonal().Equal(FPoint(-4, 3)));
    EXPECT_EQ(p.Orthogonal().DotProd(p), 0);
    // Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -0.5 gives 0. A value just
    // above a half rounds up.
    EXPECT_EQ(FPoint(2.5, 3.5).ToPoint(), QPoint(2, 4));
    EXPECT_EQ(FPoint(-0.5, 10.5000001).ToPoint(), QPoint(0, 11));
    EXPECT_TRUE(FPoint(QPoint(7, -2)).Equal(FPoint(7, -2)));
    // A point widened to a vector gets Z = 0.
    EXPECT_TRUE(Vect(FPoint(7, -2)).Equal(Vect(7, -2, 0)));
}

TEST(StreamRecords, VectorAndPointLayouts)
{
    TvMemoryStream stream;
    WriteVector(stream, Vect(1.0, -2.0, 0.5));
    WriteFPoint(stream, FPoint(3.0, 0.25));
    FPoint(1.5, -2.0).SaveToStreamAsFloatPoint(stream);
    // The vector takes three 8-byte doubles and each FPoint written as doubles takes two more. The
    // float-point form takes two 4-byte singles, 48 bytes in all, with nothing between the
    // records.
    EXPECT_EQ(stream.Data(), hexBytes("000000000000F03F 00000000000000C0 000000000000E03F"
                                      "0000000000000840 000000000000D03F"
                                      "0000C03F 000000C0"));

    // Rewinding is needed before reading, and the reads must follow the write order.
    stream.SetPosition(0);
    EXPECT_TRUE(ReadVector(stream).Equal(Vect(1.0, -2.0, 0.5), 1e-300));
    EXPECT_TRUE(ReadFPoint(stream).Equal(FPoint(3.0, 0.25), 1e-300));
    EXPECT_TRUE(RvFPoint::LoadFloatPointFromStream(stream).Equal(FPoint(1.5, -2.0), 1e-300));
    // All 48 bytes are consumed, so a further read throws EvStreamRead.
    EXPECT_THROW(RvFPoint::LoadFloatPointFromStream(stream), EvStreamRead);

    // Singles keep what a single holds and no more.
    TvMemoryStream singles;
    // Neither 0.1 nor 1e10 + 1 is exact as a single, so the values come back float-rounded.
    FPoint(0.1, 1e10 + 1).SaveToStreamAsFloatPoint(singles);
    singles.SetPosition(0);
    const RvFPoint back = RvFPoint::LoadFloatPointFromStream(singles);
    EXPECT_EQ(back.X, double(0.1f));
    EXPECT_EQ(back.Y, double(float(1e10 + 1)));
}

TEST(Matrix, ElementAccessAndResizing)
{
    RvMatrix m = ZeroMatrix(2, 3);
    m.setElement(1, 2, 5);
    EXPECT_EQ(m.getElement(1, 2), 5);
    // Growing keeps existing elements in place and fills the new ones with zero.
    m.SetSize(3, 4);
    EXPECT_EQ(m.getElement(1, 2), 5);
    EXPECT_EQ(m.getElement(2, 3), 0);
    m.SetSize(1, 1);
    EXPECT_EQ(m.RowCount(), 1);
    // Each pair is one index past or before the only valid (0, 0).
    for (const auto &[i, j] : {std::pair{1, 0}, {0, 1}, {-1, 0}, {0, -1}}) {
        expectMessage([&] { m.getElement(i, j); }, "Matrix dimension error.");
        expectMessage([&] { m.setElement(i, j, 1); }, "Matrix dimension error.");
    }
    expectMessage([&] { m.SetSize(-1, 2); }, "Matrix dimension error.");
}

TEST(Matrix, ArithmeticAndItsSizeErrors)
{
    const RvMatrix a = rows({{1, 2}, {3, 4}});
    const RvMatrix b = rows({{5, 6}, {7, 8}});
    EXPECT_TRUE(a.Add(b).Equal(rows({{6, 8}, {10, 12}})));
    EXPECT_TRUE(b.Sub(a).Equal(rows({{4, 4}, {4, 4}})));
    EXPECT_TRUE(a.DotMultiply(b).Equal(rows({{5, 12}, {21, 32}})));
    // Row by column: 1*5 + 2*7 = 19, 1*6 + 2*8 = 22, 3*5 + 4*7 = 43, 3*6 + 4*8 = 50.
    EXPECT_TRUE(a.Multiply(b).Equal(rows({{19, 22}, {43, 50}})));
    EXPECT_TRUE(a.Scale(2).Equal(rows({{2, 4}, {6, 8}})));
    // A matrix made from a vector is a 3x1 column.
    EXPECT_TRUE(rows({{1, 2, 3}}).Transpose().Equal(Matrix(Vect(1, 2, 3))));
    EXPECT_EQ(a.Sum(), 10);
    // SumOverCols adds along each row (1+2, 3+4) into a column. SumOverRows adds down each column
    // (1+3, 2+4) into a row.
    EXPECT_TRUE(a.SumOverCols().Equal(rows({{3}, {7}})));
    EXPECT_TRUE(a.SumOverRows().Equal(rows({{4, 6}})));
    // Matrices of different sizes compare unequal rather than throwing.
    EXPECT_FALSE(a.Equal(rows({{1, 2, 0}, {3, 4, 0}})));

    const RvMatrix c = ZeroMatrix(2, 3);
    expectMessage([&] { a.Add(c); }, "Cannot add matrices of differing dimensions.");
    expectMessage([&] { a.Sub(c); }, "Cannot subtract matrices of differing dimensions.");
    expectMessage([&] { a.DotMultiply(c); }, "Cannot dot multiply matrices of differing dimensions.");
    // c is 2x3 and a is 2x2, so the inner sizes 3 and 2 differ.
    expectMessage([&] { c.Multiply(a); }, "Matrix dimension error.");
    expectMessage([&] { c.ReflectAcrossDiagonal(); }, "Cannot reflect non-square matrix");
    expectMessage([&] { Vect(c); }, "Cannot convert matrix to vector, size error.");
}

TEST(Matrix, BlocksAndSideBySide)
{
    const RvMatrix a = rows({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
    // Arguments are first and last row, then first and last column, all inclusive.
    EXPECT_TRUE(a.SubMatrix(1, 2, 0, 1).Equal(rows({{4, 5}, {7, 8}})));
    expectMessage([&] { a.SubMatrix(1, 3, 0, 1); }, "Matrix dimension error.");

    RvMatrix target = ZeroMatrix(3, 3);
    target.SetSubMatrix(1, 1, rows({{1, 2}, {3, 4}}));
    EXPECT_TRUE(target.Equal(rows({{0, 0, 0}, {0, 1, 2}, {0, 3, 4}})));
    // A block that would reach past the matrix is refused, and nothing is written.
    expectMessage([&] { target.SetSubMatrix(2, 2, rows({{9, 9}, {9, 9}})); }, "Matrix dimension error.");
    expectMessage([&] { target.SetSubMatrix(-1, 0, rows({{9}})); }, "Matrix dimension error.");
    EXPECT_TRUE(target.Equal(rows({{0, 0, 0}, {0, 1, 2}, {0, 3, 4}})));

    // A 2x1 and a 2x2 joined side by side give 2x3.
    EXPECT_TRUE(Matrix(rows({{1}, {2}}), rows({{3, 4}, {5, 6}})).Equal(rows({{1, 3, 4}, {2, 5, 6}})));
    EXPECT_TRUE(Matrix({Matrix(xHat), Matrix(yHat), Matrix(zHat)}).Equal(IdentityMatrix(3)));
    // Matrices of different heights cannot stand side by side.
    expectMessage([&] { Matrix(rows({{1}, {2}}), rows({{3}})); }, "Cannot append matrix, size error.");
    expectMessage([&] { Matrix({rows({{1}, {2}}), rows({{3}, {4}}), rows({{5}})}); },
                  "Cannot append matrix, size error.");
    expectMessage([&] { a.Append(rows({{1}})); }, "Cannot append matrix, size error.");
}

TEST(Matrix, RowAndColumnOperationsChangeInPlace)
{
    RvMatrix m = rows({{1, 2}, {3, 4}});
    // Adds 2 times row 1 to row 0 in place, giving (1+6, 2+8). The returned copy equals the
    // changed matrix.
    const RvMatrix copy = m.AddRow(0, 1, 2);
    EXPECT_TRUE(m.Equal(rows({{7, 10}, {3, 4}})));
    EXPECT_TRUE(copy.Equal(m));
    m.ScaleRow(1, -1);
    EXPECT_TRUE(m.Equal(rows({{7, 10}, {-3, -4}})));
    // SwapRow returns the matrix, so calls chain; swapping a row with itself leaves it unchanged.
    m.SwapRow(0, 1).SwapRow(1, 1);
    EXPECT_TRUE(m.Equal(rows({{-3, -4}, {7, 10}})));
    m.SwapCol(0, 1);
    EXPECT_TRUE(m.Equal(rows({{-4, -3}, {10, 7}})));
    expectMessage([&] { m.SwapRow(0, 2); }, "Matrix dimension error.");
    // The upper triangle is copied down, so (1, 0) takes the 2 from (0, 1).
    EXPECT_TRUE(rows({{1, 2}, {3, 4}}).ReflectAcrossDiagonal().Equal(rows({{1, 2}, {2, 4}})));
}

TEST(Matrix, Inverse)
{
    // The determinant is -5, so an inverse exists.
    const RvMatrix a = rows({{0, 2, 1}, {1, 1, 0}, {3, 0, 1}});
    RvMatrix inverse;
    ASSERT_TRUE(a.TryInverse(inverse));
    EXPECT_TRUE(a.Multiply(inverse).Equal(IdentityMatrix(3), 1e-12));
    EXPECT_TRUE(inverse.Multiply(a).Equal(IdentityMatrix(3), 1e-12));

    // Row 1 is twice row 0, so the inverse fails.
    EXPECT_FALSE(rows({{1, 2}, {2, 4}}).TryInverse(inverse));
    RvMatrix untouched = rows({{42}});
    // A non-square matrix returns false and leaves the output as it was.
    EXPECT_FALSE(ZeroMatrix(2, 3).TryInverse(untouched));
    EXPECT_TRUE(untouched.Equal(rows({{42}})));
}

TEST(Matrix, LUDecompositionWithPivoting)
{
    // The determinant is -3, so the decomposition succeeds; it yields P*A = L*U with L unit lower
    // and U upper triangular.
    const RvMatrix a = rows({{1, 2, 3}, {4, 5, 6}, {7, 8, 10}});
    RvMatrix l, u, p;
    ASSERT_TRUE(a.TryLUDecomposition(l, u, p));
    EXPECT_TRUE(p.Multiply(a).Equal(l.Multiply(u), 1e-12));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(l.getElement(i, i), 1);
        for (int j = i + 1; j < 3; ++j) {
            EXPECT_EQ(l.getElement(i, j), 0);
            EXPECT_EQ(u.getElement(j, i), 0);
        }
    }
    // Scaled by their largest elements, the rows offer 1/3, 4/6 and 7/10 as first pivots: row 2 leads.
    EXPECT_EQ(p.getElement(0, 2), 1);

    // Non-square input throws instead of returning false. Singular input throws with one text for
    // a zero row and another for a row that is a multiple of another.
    expectMessage([&] { ZeroMatrix(2, 3).TryLUDecomposition(l, u, p); }, "Cannot decompose non-square");
    expectMessage([&] { rows({{1, 2}, {0, 0}}).TryLUDecomposition(l, u, p); },
                  "Tried LU decomposition of singular matrix");
    expectMessage([&] { rows({{1, 2}, {2, 4}}).TryLUDecomposition(l, u, p); },
                  "Singular matrix cannot be LU decomposed.");
}

TEST(Matrix, JacobiEigenDecompositionOfSymmetricMatrix)
{
    // The trace is 4 + 3 + 5 = 12, which the eigenvalues must sum to.
    const RvMatrix a = rows({{4, 1, 2}, {1, 3, 0}, {2, 0, 5}});
    RvMatrix values, vectors;
    a.JacobiSymmetric(values, vectors);
    ASSERT_EQ(values.RowCount(), 1);
    ASSERT_EQ(values.ColCount(), 3);
    // Eigenvalues come back in one row, largest first.
    EXPECT_GE(values.getElement(0, 0), values.getElement(0, 1));
    EXPECT_GE(values.getElement(0, 1), values.getElement(0, 2));
    EXPECT_NEAR(values.Sum(), 12, 1e-12); // the trace
    for (int k = 0; k < 3; ++k) {
        // Column k of vectors, rows 0 to 2, belongs to eigenvalue k.
        const RvMatrix v = vectors.SubMatrix(0, 2, k, k);
        EXPECT_TRUE(a.Multiply(v).Equal(v.Scale(values.getElement(0, k)), 1e-10)) << k;
    }
    // The eigenvector columns are orthonormal.
    EXPECT_TRUE(vectors.Transpose().Multiply(vectors).Equal(IdentityMatrix(3), 1e-12));

    // A diagonal matrix needs no rotation: its values only get sorted, and its vectors move with them.
    rows({{1, 0}, {0, 3}}).JacobiSymmetric(values, vectors);
    EXPECT_TRUE(values.Equal(rows({{3, 1}})));
    EXPECT_TRUE(vectors.Equal(rows({{0, 1}, {1, 0}})));
}

TEST(Matrix, ToString)
{
    // Each entry is followed by two spaces, rows are separated by CR LF, and the whole is enclosed
    // in brackets.
    EXPECT_EQ(rows({{1, 2}, {3, 4.5}}).ToString(1), QStringLiteral("[ 1.0  2.0  \r\n3.0  4.5  ]"));
}

TEST(PolynomialMatrix, EvaluateDifferentiateIntegrate)
{
    // Row 0: 1 + 2x + 3x^2; row 1: -x.
    const RvMatrix poly = rows({{1, 2, 3}, {0, -1, 0}});
    // The column holds the powers 2^0 to 2^3.
    EXPECT_TRUE(PowerVector(2, 3).Equal(rows({{1}, {2}, {4}, {8}})));
    // Row 0 gives 1 + 4 + 12 = 17; row 1 gives -2.
    EXPECT_TRUE(EvaluatePoly(poly, 2).Equal(rows({{17}, {-2}})));
    // Coefficient k becomes k times itself one place lower: 2*1 = 2, 3*2 = 6.
    EXPECT_TRUE(DerivativeMatrix(poly).Equal(rows({{2, 6}, {-1, 0}})));
    // A zero constant comes first, and each coefficient c_k moves to place k+1 divided by k+1: 2/2
    // = 1, 3/3 = 1, -1/2 = -0.5.
    EXPECT_TRUE(IntegralMatrix(poly).Equal(rows({{0, 1, 1, 1}, {0, 0, -0.5, 0}})));
    // The derivative of a constant has no coefficients left and evaluates to 0.
    const RvMatrix constant = rows({{5}});
    EXPECT_EQ(DerivativeMatrix(constant).ColCount(), 0);
    EXPECT_TRUE(EvaluatePoly(DerivativeMatrix(constant), 3).Equal(rows({{0}})));
}

} // namespace
