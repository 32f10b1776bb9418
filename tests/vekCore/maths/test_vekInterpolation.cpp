/*
 * Checks piecewise polynomials and the path interpolant built on them. Pieces are added as
 * coefficient matrices in each piece's local coordinate. CalculateCumulativeIntegrals must run
 * before an integral may cross pieces, and the tests then query values, slopes and integrals at
 * knots and domain edges. A TvPolynomialInterpolant is built on a path element list that it may
 * extend, and Calculate fits pieces of the chosen type. Other tests require the vector readers and
 * each piece's derived coefficients to equal the matrix routines to the last bit, and a piece to
 * keep its old contents when an allocation fails.
 */
#include "maths/vekInterpolation.h"
#include "maths/vekPolynomials.h"

#include "AllocationFailure.h"
#include "MathsTestSupport.h"
#include "persistence/vekExceptions.h"

#include <gtest/gtest.h>

#include <new>
#include <vector>

namespace {

using Type = TvPolynomialInterpolant::TvInterpolantType;

// Builds a one-row matrix whose k-th element is the coefficient of the k-th power, so {10, 0, 1}
// stands for 10 + u^2, with u measured from the piece's start.
RvMatrix column(std::initializer_list<double> aCoefficients)
{
    RvMatrix m(1, int(aCoefficients.size()));
    int k = 0;
    for (double c : aCoefficients)
        m.setElement(0, k++, c);
    return m;
}

// Reads the single row's value from a one-row result.
double scalar(const RvMatrix &aMatrix) { return aMatrix.getElement(0, 0); }

// Keeps the pairs in the order given, with no sorting or checking, so a test can hand the
// interpolant depths that do not increase.
TvPathElementList path(std::initializer_list<std::pair<double, RvVector>> aElements)
{
    TvPathElementList list;
    for (const auto &[depth, vector] : aElements)
        list.emplace_back(depth, vector);
    return list;
}

// Worked through the pieces: at 4 the second piece's slope is 2 * (4 - 2) = 4, and at 5 it gives
// 10 + 3^2 = 19. At the shared 2 the second piece answers 10, not the first piece's 1 + 2 = 3.
TEST(PieceWisePolynomial, EvaluatesInLocalCoordinatesAndLaterPieceWinsAtBoundary)
{
    TvPieceWisePolynomial poly;
    poly.AddPiece(0, 2, column({1, 1}));     // 1 + x on [0, 2]
    poly.AddPiece(2, 5, column({10, 0, 1})); // 10 + (x - 2)^2 on [2, 5]
    poly.CalculateCumulativeIntegrals();
    EXPECT_EQ(scalar(poly.ValueAtX(1)), 2);
    EXPECT_EQ(scalar(poly.ValueAtX(2)), 10); // the piece that starts there
    EXPECT_EQ(scalar(poly.ValueAtX(5)), 19); // the last piece, at its end
    EXPECT_EQ(scalar(poly.DerivativeAtX(4)), 4);
    EXPECT_TRUE(poly.CanCalculate(0));
    EXPECT_TRUE(poly.CanCalculate(5));
    // The domain's end is inclusive with no tolerance, so a step of 1e-7 past 5 is already
    // outside.
    EXPECT_FALSE(poly.CanCalculate(5.0000001));
    expectMessage([&] { poly.ValueAtX(-0.1); }, "X is outside domain");
    expectMessage([&] { poly.DerivativeAtX(6); }, "X is outside domain");
}

TEST(PieceWisePolynomial, IntegratesAcrossPieces)
{
    TvPieceWisePolynomial poly;
    poly.AddPiece(0, 2, column({1, 1}));
    poly.AddPiece(2, 5, column({10, 0, 1}));
    poly.CalculateCumulativeIntegrals();
    // Exact integrals: of 1 + x over [0.5, 2] = 3.375, of 10 + u^2 over u in [0, 2] = 20 + 8/3.
    EXPECT_DOUBLE_EQ(scalar(poly.IntegralAtXFromX_0(4, 0.5)), 3.375 + 20 + 8.0 / 3);
    // The first argument is the end and the second the start: 1 + x from 0.5 to 1.5 gives 1 +
    // (1.125 - 0.125) = 2.
    EXPECT_DOUBLE_EQ(scalar(poly.IntegralAtXFromX_0(1.5, 0.5)), 2.0);
    // The whole domain: 2 + 2 = 4 from the first piece, plus 10 * 3 + 27 / 3 = 39 from the second.
    EXPECT_DOUBLE_EQ(scalar(poly.IntegralAtXFromX_0(5, 0)), 4 + 30 + 9);
    // Equal bounds give exactly zero, while a start past the end is refused below.
    EXPECT_EQ(scalar(poly.IntegralAtXFromX_0(3, 3)), 0);
    expectMessage([&] { poly.IntegralAtXFromX_0(1, 2); }, "Cannot integrate backwards!");
    expectMessage([&] { poly.IntegralAtXFromX_0(5.5, 1); }, "X is outside domain");

    TvPieceWisePolynomial integral;
    // MakeIntegral gives each piece its own antiderivative from its own start, not a running
    // total: at 4 this is 10 * 2 + 2^3 / 3, without the first piece's 4.
    poly.MakeIntegral(integral);
    EXPECT_DOUBLE_EQ(scalar(integral.ValueAtX(4)), 20 + 8.0 / 3); // each piece's own antiderivative
    TvPieceWisePolynomial derivative;
    // The derivative keeps the local coordinate: 2u at x = 3 is 2 * 1 = 2.
    poly.MakeDerivative(derivative);
    EXPECT_EQ(scalar(derivative.ValueAtX(1)), 1);
    EXPECT_EQ(scalar(derivative.ValueAtX(3)), 2);
}

// A piece added in front of an existing one is cut to end where the next one starts. Here [1, 9]
// becomes [1, 4], so 3.9 reads the new constant 2 and 4 reads the old constant 1.
TEST(PieceWisePolynomial, PieceInFrontIsCutAtTheNextStart)
{
    TvPieceWisePolynomial poly;
    poly.AddPiece(4, 6, column({1}));
    poly.AddPiece(1, 9, column({2}));
    ASSERT_EQ(poly.Pieces().size(), 2u);
    EXPECT_EQ(poly.Pieces()[0].X_Start, 1);
    EXPECT_EQ(poly.Pieces()[0].X_End, 4);
    EXPECT_EQ(poly.X_Min(), 1);
    EXPECT_EQ(poly.X_Max(), 6); // the cut piece does not widen the domain
    EXPECT_EQ(scalar(poly.ValueAtX(3.9)), 2);
    EXPECT_EQ(scalar(poly.ValueAtX(4)), 1);

    // Pieces so far have one row, so a two-row matrix breaks the rule that every piece has the
    // same row count.
    RvMatrix twoRows(2, 1);
    expectMessage([&] { poly.AddPiece(7, 8, twoRows); }, "Piecewise Polynomial row count error");
}

// With no pieces, each query reports that the polynomial is empty rather than that x is outside
// the domain.
TEST(PieceWisePolynomial, EmptyPolynomialSaysSoBeforeTheDomain)
{
    TvPieceWisePolynomial poly;
    EXPECT_FALSE(poly.CanCalculate(0));
    expectMessage([&] { poly.ValueAtX(0); }, "Cannot evaluate polynomial with no pieces");
    expectMessage([&] { poly.DerivativeAtX(3); }, "Cannot evaluate polynomial with no pieces");
    expectMessage([&] { poly.IntegralAtXFromX_0(3, 1); }, "Cannot evaluate polynomial with no pieces");
    poly.AddPiece(0, 1, column({1}));
    // ClearPieces drops the pieces and also resets the row count to 0.
    poly.ClearPieces();
    EXPECT_EQ(poly.NumRows(), 0);
    EXPECT_FALSE(poly.CanCalculate(0.5));
}

// Calculate on an empty list adds no element and leaves a polynomial with no domain.
TEST(Interpolant, EmptySurveyStaysEmpty)
{
    TvPathElementList elements;
    TvPolynomialInterpolant interpolant(elements);
    interpolant.Calculate();
    EXPECT_TRUE(elements.empty());
    EXPECT_FALSE(interpolant.Polynomial().CanCalculate(0));
}

// A lone element at depth 5 gets a collar element at depth 0 with the same vector, so every type
// yields a constant. Its slope is then zero and its integral to 5 is five times the vector.
TEST(Interpolant, SingleElementBelowCollarGivesAConstantDirection)
{
    const RvVector down = Vect(0.1, 0.2, -0.97);
    TvPathElementList elements = path({{5, down}});
    TvPolynomialInterpolant interpolant(elements);
    for (Type type : {Type::itLinear, Type::itQuadratic, Type::itCubic}) {
        interpolant.setInterpolantType(type);
        interpolant.Calculate();
        // The same interpolant is recalculated three times over the same list, which must stay two
        // elements long.
        ASSERT_EQ(elements.size(), 2u); // the collar element is added once, not again on recalculation
        EXPECT_EQ(elements[0].Depth, 0);
        EXPECT_TRUE(elements[0].Vector.Equal(down));
        for (double depth : {0.0, 2.5, 5.0})
            EXPECT_TRUE(interpolant.ValueAtX(depth).Equal(down, 1e-12));
        EXPECT_TRUE(interpolant.DerivativeAtX(1).Equal(vZero, 1e-12));
        EXPECT_TRUE(interpolant.IntegralAtX(5).Equal(down.Scale(5), 1e-12));
    }
}

// With two elements every type gives the straight line: at 2.5, x = 0 + 2.5 / 10 * (1 - 0) = 0.25,
// and the slope is 1 / 10 = 0.1 in x.
TEST(Interpolant, TwoElementsGiveTheSameStraightPieceForEveryType)
{
    for (Type type : {Type::itLinear, Type::itQuadratic, Type::itCubic}) {
        TvPathElementList elements = path({{0, Vect(0, 0, -1)}, {10, Vect(1, 0, -1)}});
        TvPolynomialInterpolant interpolant(elements);
        interpolant.setInterpolantType(type);
        interpolant.Calculate();
        EXPECT_TRUE(interpolant.ValueAtX(2.5).Equal(Vect(0.25, 0, -1), 1e-12)) << int(type);
        EXPECT_TRUE(interpolant.DerivativeAtX(7).Equal(Vect(0.1, 0, 0), 1e-12)) << int(type);
    }
}

// No type is set here, and a sum of trapezoids is exactly what straight pieces integrate to.
TEST(Interpolant, LinearPathIntegratesToTheTrapezoids)
{
    TvPathElementList elements =
        path({{0, Vect(0, 0, -1)}, {10, Vect(0.2, 0, -0.9)}, {25, Vect(0.3, 0.1, -0.8)}, {40, Vect(0.3, 0.3, -0.7)}});
    TvPolynomialInterpolant interpolant(elements);
    interpolant.Calculate();
    RvVector trapezoids;
    // Each interval adds (v_i + v_(i+1)) * h / 2. The first gives 10 * (0.1, 0, -0.95) = (1, 0,
    // -9.5).
    for (std::size_t i = 0; i + 1 < elements.size(); ++i) {
        const double h = elements[i + 1].Depth - elements[i].Depth;
        trapezoids = trapezoids.Add(elements[i].Vector.Add(elements[i + 1].Vector).Scale(h / 2));
    }
    EXPECT_TRUE(interpolant.IntegralAtX(40).Equal(trapezoids, 1e-12));
    EXPECT_TRUE(interpolant.ValueAtX(10).Equal(Vect(0.2, 0, -0.9)));
    EXPECT_TRUE(interpolant.ValueAtX(40).Equal(Vect(0.3, 0.3, -0.7), 1e-12));
}

// Four elements give three quadratic pieces. Each must pass through its elements and meet the next
// piece with the same slope.
TEST(Interpolant, QuadraticSplineHasContinuousSlope)
{
    TvPathElementList elements = path({{0, Vect(0, 0, 0)}, {1, Vect(1, 0, 0)}, {3, Vect(0, 2, 0)}, {4, Vect(5, 1, 0)}});
    TvPolynomialInterpolant interpolant(elements);
    interpolant.setInterpolantType(Type::itQuadratic);
    interpolant.Calculate();
    for (const auto &element : elements)
        EXPECT_TRUE(interpolant.ValueAtX(element.Depth).Equal(element.Vector, 1e-12)) << element.Depth;
    const auto &pieces = interpolant.Polynomial().Pieces();
    ASSERT_EQ(pieces.size(), 3u);
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
        const double knot = pieces[i].X_End;
        // Each piece is evaluated at the knot from its own side: the left piece at its X_End, the
        // right at its X_Start.
        EXPECT_TRUE(Vect(pieces[i].DerivativeAtX(knot)).Equal(Vect(pieces[i + 1].DerivativeAtX(knot)), 1e-12)) << knot;
    }
}

// A natural cubic: first and second derivatives match at each interior knot, and the second
// derivative is zero at both ends.
TEST(Interpolant, CubicSplineIsNaturalAndSmooth)
{
    TvPathElementList elements =
        path({{0, Vect(0, 0, 0)}, {1, Vect(1, 2, 0)}, {2.5, Vect(0, 1, 3)}, {4, Vect(2, 0, 1)}, {6, Vect(1, 1, 1)}});
    TvPolynomialInterpolant interpolant(elements);
    interpolant.setInterpolantType(Type::itCubic);
    interpolant.Calculate();
    const auto &pieces = interpolant.Polynomial().Pieces();
    ASSERT_EQ(pieces.size(), 4u);
    // Differentiates the piece's derivative matrix once more and evaluates it at x - X_Start,
    // since piece coefficients are in local coordinates.
    const auto secondDerivative = [](const RvPolynomialPiece &aPiece, double aX) {
        return Vect(EvaluatePoly(DerivativeMatrix(aPiece.DerivMatrix()), aX - aPiece.X_Start));
    };
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        // Each piece ends on the next element's vector.
        EXPECT_TRUE(Vect(pieces[i].ValueAtX(pieces[i].X_End)).Equal(elements[i + 1].Vector, 1e-12)) << i;
        if (i + 1 < pieces.size()) {
            const double knot = pieces[i].X_End;
            EXPECT_TRUE(Vect(pieces[i].DerivativeAtX(knot)).Equal(Vect(pieces[i + 1].DerivativeAtX(knot)), 1e-12));
            EXPECT_TRUE(secondDerivative(pieces[i], knot).Equal(secondDerivative(pieces[i + 1], knot), 1e-12));
        }
    }
    EXPECT_TRUE(secondDerivative(pieces.front(), 0).Equal(vZero, 1e-12));
    EXPECT_TRUE(secondDerivative(pieces.back(), 6).Equal(vZero, 1e-12));
}

// A piece whose new coefficients cannot be had keeps what it had, block, size and interval, and
// lets go of it once: it never goes on claiming a size whose block it does not own.
TEST(PolynomialPiece, aPieceWhoseMemoryCannotBeHadStaysAsItWas)
{
    // Fills the coefficients row by row from aFirst upwards and sets the interval [aFirst, aFirst
    // + 1]. So for aFirst = 1, coefficient (r, k) is 1 + r * cols + k and the interval is [1, 2].
    const auto filled = [](int aRows, int aCols, double aFirst) {
        std::vector<double> coefficients(std::size_t(aRows * aCols));
        for (std::size_t i = 0; i < coefficients.size(); ++i)
            coefficients[i] = aFirst + double(i);
        RvPolynomialPiece piece;
        piece.X_Start = aFirst;
        piece.X_End = aFirst + 1;
        piece.setCoefficients(aRows, aCols, coefficients.data());
        return piece;
    };
    struct Case
    {
        const char *fWhat;
        int fRows, fCols;
    };
    // A path's cubic lies inside the piece; 3 x 8 coefficients and 5 x 5 lie on the heap.
    const Case cases[] = {{"inline", 3, 4}, {"on the heap", 3, 8}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fWhat);
        RvPolynomialPiece piece = filled(c.fRows, c.fCols, 1.0);
        const RvPolynomialPiece larger = filled(5, 5, 100.0);
        // Arranges for an array allocation to fail, so that copying the 5 x 5 piece throws
        // bad_alloc. The call with 0 below lets allocation succeed again.
        vFailNextArrayAllocationFrom(1);
        // Both assignment and setCoefficients throw, and afterwards the piece must still report
        // its old rows, columns, interval and coefficients.
        EXPECT_THROW(piece = larger, std::bad_alloc);
        const std::vector<double> more(64, 7.0);
        vFailNextArrayAllocationFrom(1);
        EXPECT_THROW(piece.setCoefficients(8, 8, more.data()), std::bad_alloc);
        vFailNextArrayAllocationFrom(0);
        ASSERT_EQ(piece.RowCount(), c.fRows);
        ASSERT_EQ(piece.ColCount(), c.fCols);
        EXPECT_EQ(piece.X_Start, 1.0);
        EXPECT_EQ(piece.X_End, 2.0);
        for (int r = 0; r < c.fRows; ++r)
            for (int k = 0; k < c.fCols; ++k)
                EXPECT_EQ(piece.Coefficient(r, k), 1.0 + r * c.fCols + k);
        // Once memory can be had again, the same copy is made.
        piece = larger;
        // The copy is the 5 x 5 one, whose last coefficient is 100 + 4 * 5 + 4 = 124.
        EXPECT_EQ(piece.RowCount(), 5);
        EXPECT_EQ(piece.Coefficient(4, 4), 124.0);
    }
}

// The repeated depth 5 is not an increase, so Calculate throws EvAssertion.
TEST(Interpolant, DepthsThatDoNotIncreaseAreRefused)
{
    TvPathElementList elements = path({{0, xHat}, {5, yHat}, {5, zHat}});
    TvPolynomialInterpolant interpolant(elements);
    EXPECT_THROW(interpolant.Calculate(), EvAssertion);
}

} // namespace

// A path's positions and directions are read as vectors, without building matrices: the same numbers
// to the last bit as the matrices give, across one piece and many, from the collar and from within,
// and the same failures.
TEST(PieceWisePolynomial, VectorsOfAPathAreTheMatricesToTheLastBit)
{
    // Depths rise by 2.7 plus 0.31 times the change in i % 3, so the smallest step is 2.7 - 0.62 =
    // 2.08. They run from 0 to 39 * 2.7 = 105.3.
    TvPathElementList elements;
    for (int i = 0; i < 40; ++i)
        elements.push_back(TvPathElement(
            i * 2.7 + (i % 3) * 0.31, RvVector{std::sin(i / 4.0), std::cos(i / 7.0), -0.9 + 0.01 * i}));
    TvPolynomialInterpolant interpolant(elements);
    interpolant.setInterpolantType(Type::itCubic);
    interpolant.Calculate();
    const TvPieceWisePolynomial &poly = interpolant.Polynomial();
    const double last = poly.X_Max();
    // The pairs include empty intervals at 0 and at 5.4, a span inside one piece, spans across
    // many pieces, and one running to the domain's end.
    const double starts[] = {0.0, 0.0, 5.4, 13.3, 40.0, 40.0, 103.0};
    const double ends[] = {0.0, 1.3, 5.4, 13.35, 44.2, 103.0, last};
    for (size_t k = 0; k < std::size(ends); ++k) {
        SCOPED_TRACE(ends[k]);
        const RvVector integral = poly.IntegralVectorAtXFromX_0(ends[k], starts[k]);
        const RvVector expected = Vect(poly.IntegralAtXFromX_0(ends[k], starts[k]));
        EXPECT_EQ(integral.X, expected.X);
        EXPECT_EQ(integral.Y, expected.Y);
        EXPECT_EQ(integral.Z, expected.Z);
        // The vertical integral must equal the Z of the full vector integral.
        EXPECT_EQ(poly.VerticalIntegralAtXFromX_0(ends[k], starts[k]), expected.Z);
        for (const auto &[vector, matrix] : {std::pair{poly.ValueVectorAtX(ends[k]), poly.ValueAtX(ends[k])},
                                             std::pair{poly.DerivativeVectorAtX(ends[k]), poly.DerivativeAtX(ends[k])}}) {
            EXPECT_EQ(vector.X, Vect(matrix).X);
            EXPECT_EQ(vector.Y, Vect(matrix).Y);
            EXPECT_EQ(vector.Z, Vect(matrix).Z);
        }
    }
    // Queries that jump about and land on the pieces' starts, where the later piece answers: each
    // from the piece that holds it, whichever piece the query before it found.
    const auto &pieces = poly.Pieces();
    const auto start = [&](size_t aPiece) { return pieces[aPiece].X_Start; };
    // Jumps back and forth, repeats a start and lands just before one, so no answer may rely on
    // the piece the previous query found.
    for (const double x : {50.0, start(1), start(1), start(5) - 0.01, 100.0, start(2), 0.0, last, start(9),
                           start(9) - 1e-9, start(10), start(5), start(4) + 0.5}) {
        SCOPED_TRACE(x);
        // The holder is the last piece whose start is at or below x, which follows the rule that
        // the later piece answers at a shared start. So start(9) - 1e-9 belongs to piece 8.
        size_t holder = 0;
        while (holder + 1 < pieces.size() && pieces[holder + 1].X_Start <= x)
            ++holder;
        EXPECT_EQ(poly.ValueVectorAtX(x).Y, Vect(pieces[holder].ValueAtX(x)).Y);
        EXPECT_EQ(Vect(poly.DerivativeAtX(x)).X, Vect(pieces[holder].DerivativeAtX(x)).X);
    }
    expectMessage([&] { poly.IntegralVectorAtXFromX_0(3.0, 4.0); }, "Cannot integrate backwards!");
    expectMessage([&] { poly.VerticalIntegralAtXFromX_0(last + 1.0, 0.0); }, "X is outside domain");
    expectMessage([&] { poly.ValueVectorAtX(-0.5); }, "X is outside domain");

    // Not a path: fails as the matrices do.
    TvPieceWisePolynomial twoRows;
    // Two rows make a valid polynomial but not a path, so each vector reader must fail with the
    // matrix conversion's message.
    RvMatrix coefficients(2, 2);
    twoRows.AddPiece(0, 5, coefficients);
    twoRows.AddPiece(5, 9, coefficients);
    twoRows.CalculateCumulativeIntegrals();
    expectMessage([&] { twoRows.IntegralVectorAtXFromX_0(7, 1); }, "Cannot convert matrix to vector, size error.");
    expectMessage([&] { twoRows.DerivativeVectorAtX(7); }, "Cannot convert matrix to vector, size error.");
    // Across pieces before the cumulative integrals are worked out, as the matrices do.
    TvPieceWisePolynomial uncounted;
    uncounted.AddPiece(0, 5, RvMatrix(3, 2));
    uncounted.AddPiece(5, 9, RvMatrix(3, 2));
    EXPECT_THROW(uncounted.IntegralVectorAtXFromX_0(7, 1), std::exception);
    EXPECT_EQ(uncounted.IntegralVectorAtXFromX_0(3, 1).Z, 0.0);
}

// A piece keeps only its coefficients and works out those of its derivative and antiderivative when
// evaluated: the numbers must be those of the matrices DerivativeMatrix and IntegralMatrix made from
// the coefficients, evaluated by EvaluatePoly, to the last bit. A table of shapes: a path's line,
// quadratic and cubic, a constant, and pieces too big to keep inline.
TEST(PieceWisePolynomial, DerivedCoefficientsAreThoseOfTheMatricesToTheLastBit)
{
    struct Shape {
        int rows;
        int cols;
    };
    for (const Shape shape : {Shape{3, 2}, Shape{3, 3}, Shape{3, 4}, Shape{1, 1}, Shape{2, 5}, Shape{3, 5}, Shape{4, 6}}) {
        SCOPED_TRACE(testing::Message() << shape.rows << " x " << shape.cols);
        std::vector<RvMatrix> matrices;
        std::vector<double> starts = {0.0};
        TvPieceWisePolynomial poly;
        for (int p = 0; p < 6; ++p) {
            RvMatrix m(shape.rows, shape.cols);
            for (int i = 0; i < shape.rows; ++i)
                for (int k = 0; k < shape.cols; ++k)
                    m.setElement(i, k, std::sin(1.7 * p + 0.9 * i + 2.3 * k) / (1 + k * k) * 7.3);
            // (p * 5) % 3 cycles 0, 2, 1, so the piece widths are 0.37, 2.63 and 1.5, repeated
            // twice.
            starts.push_back(starts.back() + 0.37 + 1.13 * ((p * 5) % 3));
            matrices.push_back(m);
            poly.AddPiece(starts[std::size_t(p)], starts[std::size_t(p) + 1], m);
        }
        poly.CalculateCumulativeIntegrals();
        // The copy must carry the derived matrices and cumulative integrals as well, heap-held
        // pieces included.
        const TvPieceWisePolynomial copied = poly; // pieces copied, heap ones too
        const auto expectSame = [](const char *aWhat, const RvMatrix &aActual, const RvMatrix &aExpected) {
            ASSERT_TRUE(aActual.SizeEqual(aExpected)) << aWhat;
            for (int i = 0; i < aExpected.RowCount(); ++i)
                for (int k = 0; k < aExpected.ColCount(); ++k)
                    EXPECT_EQ(aActual.getElement(i, k), aExpected.getElement(i, k)) << aWhat << " " << i << ", " << k;
        };

        // The sums of the pieces' integrals as the stored matrices added them.
        std::vector<RvMatrix> before;
        // before[p] is the integral from the domain start to piece p's start, summed piece by
        // piece in order, so that the bits can match the stored sums.
        RvMatrix cumulative = ZeroMatrix(shape.rows, 1);
        for (std::size_t p = 0; p < matrices.size(); ++p) {
            before.push_back(cumulative);
            const RvMatrix antiderivative = IntegralMatrix(matrices[p]);
            // The lower limit starts[p] - starts[p] is local coordinate 0.
            cumulative = cumulative.Add(EvaluatePoly(antiderivative, starts[p + 1] - starts[p])
                                            .Sub(EvaluatePoly(antiderivative, starts[p] - starts[p])));
        }
        const TvPieceWisePolynomial *const polynomials[] = {&poly, &copied};
        for (const TvPieceWisePolynomial *polynomial : polynomials) {
            const auto &pieces = polynomial->Pieces();
            ASSERT_EQ(pieces.size(), matrices.size());
            for (std::size_t p = 0; p < pieces.size(); ++p) {
                const RvPolynomialPiece &piece = pieces[p];
                const RvMatrix derivative = DerivativeMatrix(matrices[p]);
                const RvMatrix antiderivative = IntegralMatrix(matrices[p]);
                expectSame("coefficients", piece.PolyMatrix(), matrices[p]);
                expectSame("derivative", piece.DerivMatrix(), derivative);
                expectSame("antiderivative", piece.IntegralMatrix(), antiderivative);
                expectSame("integral before", piece.IntegralToX_StartMatrix(), before[p]);
                // The last point lies 0.6 past X_End, and a piece evaluated directly is expected
                // to answer there without a domain check.
                for (const double x : {piece.X_Start, piece.X_Start + 0.31, piece.X_End, piece.X_End + 0.6}) {
                    const double t = x - piece.X_Start;
                    expectSame("value", piece.ValueAtX(x), EvaluatePoly(matrices[p], t));
                    expectSame("slope", piece.DerivativeAtX(x), EvaluatePoly(derivative, t));
                    const double x_0 = piece.X_Start + 0.17;
                    expectSame("integral", piece.IntegralAtXFromX_0(x, x_0),
                               EvaluatePoly(antiderivative, t).Sub(EvaluatePoly(antiderivative, x_0 - piece.X_Start)));
                }
            }
            // Across pieces: the first piece to its end, the sums between, the last piece to x.
            const std::size_t first = 1, last = 4;
            const double x_0 = starts[first] + 0.2, x = starts[last] + 0.3;
            const RvMatrix firstIntegral = IntegralMatrix(matrices[first]);
            const RvMatrix lastIntegral = IntegralMatrix(matrices[last]);
            const RvMatrix expected =
                EvaluatePoly(firstIntegral, starts[first + 1] - starts[first])
                    .Sub(EvaluatePoly(firstIntegral, x_0 - starts[first]))
                    .Add(before[last].Sub(before[first + 1]))
                    .Add(EvaluatePoly(lastIntegral, x - starts[last]).Sub(EvaluatePoly(lastIntegral, 0.0)));
            expectSame("across pieces", polynomial->IntegralAtXFromX_0(x, x_0), expected);
            // Only three-row pieces read as vectors, so only those shapes check the vector
            // integral.
            if (shape.rows == 3) {
                const RvVector vector = polynomial->IntegralVectorAtXFromX_0(x, x_0);
                EXPECT_EQ(vector.X, expected.getElement(0, 0));
                EXPECT_EQ(vector.Y, expected.getElement(1, 0));
                EXPECT_EQ(vector.Z, expected.getElement(2, 0));
            }
        }
        // Pieces added in front of others are moved along in the list: each keeps its coefficients.
        TvPieceWisePolynomial shuffled;
        // Adding pieces 3, 4 and 5 first and then 0, 1 and 2 puts each new piece in front of
        // others. Each ends where the next begins, so none is cut, and each must still answer with
        // its own coefficients.
        for (const std::size_t p : {3, 4, 5, 0, 1, 2})
            shuffled.AddPiece(starts[p], starts[p + 1], matrices[p]);
        for (std::size_t p = 0; p < matrices.size(); ++p)
            expectSame("moved", shuffled.ValueAtX(starts[p] + 0.1), EvaluatePoly(matrices[p], (starts[p] + 0.1) - starts[p]));
    }
}
