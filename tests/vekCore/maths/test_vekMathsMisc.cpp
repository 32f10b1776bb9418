#include "maths/vekMathsMisc.h"

#include "persistence/vekExceptions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace {

constexpr double pi = std::numbers::pi;

TEST(NearEquality, ZeroAndRelativeDefaultAndGivenTolerance)
{
    EXPECT_TRUE(vIsZero(1e-12));
    EXPECT_TRUE(vIsZero(-1e-12));
    EXPECT_FALSE(vIsZero(1.1e-12));
    // Large values compare relatively: one part in 1e12.
    EXPECT_TRUE(vSameValue(1e6, 1e6 + 1e-7));
    EXPECT_FALSE(vSameValue(1e6, 1e6 + 1e-5));
    // The tolerance scales with the smaller magnitude, so a large value is not "the same" as a small one.
    EXPECT_FALSE(vSameValue(1e6, 1.0));
    EXPECT_TRUE(vSameValue(1.0, 1.05, 0.1));
    EXPECT_FALSE(vSameValue(1.0, 1.2, 0.1));
}

TEST(NearEquality, ZeroIsTheSameValueAsZero)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double values[] = {0.0, -0.0, 1e-12, -1e-12, std::nextafter(1e-12, 1.0), std::nextafter(-1e-12, -1.0),
                             5e-324, 1e-300, 0.5e-6, 2e-6, 1.0, -1e300, inf, -inf, std::nan("")};
    for (const double epsilon : {0.0, 1e-6, 1e-20})
        for (const double value : values)
            EXPECT_EQ(vIsZero(value, epsilon), vSameValue(value, 0.0, epsilon)) << value << " within " << epsilon;
}

TEST(Round, HalvesGoToTheEvenNeighbour)
{
    EXPECT_EQ(vRound(0.5), 0);
    EXPECT_EQ(vRound(1.5), 2);
    EXPECT_EQ(vRound(2.5), 2);
    EXPECT_EQ(vRound(-2.5), -2);
    EXPECT_EQ(vRound(-3.5), -4);
    EXPECT_EQ(vRound(2.4999), 2);
    EXPECT_EQ(vRound(2.5001), 3);
    EXPECT_THROW(vRound(3e9), EvException);
    EXPECT_THROW(vRound(std::nan("")), EvException);
}

TEST(FloatMod, FoldsIntoThePeriodAndNeverReturnsTheModulus)
{
    EXPECT_DOUBLE_EQ(vFloatMod(-30, 360), 330);
    EXPECT_EQ(vFloatMod(720, 360), 0);
    EXPECT_EQ(vFloatMod(360, 360), 0);
    EXPECT_DOUBLE_EQ(vFloatMod(370, 360), 10);
    // -1e-14 - 360 * floor(-1e-14 / 360) rounds to exactly 360: a whole turn, folded to 0.
    EXPECT_EQ(vFloatMod(-1e-14, 360), 0);
    EXPECT_EQ(vFloatMod(-1e-17, 2 * pi), 0);
    for (double a : {-1e-300, -1e-15, -7e-14, 1e17, -1e17, 359.99999999999994}) {
        const double folded = vFloatMod(a, 360);
        EXPECT_GE(folded, 0) << a;
        EXPECT_LT(folded, 360) << a;
    }
    EXPECT_THROW(vFloatMod(1, 0), EvException);
}

TEST(FancyArcTan, AngleInFullCircleFromSineAndCosine)
{
    struct Case
    {
        double sine, cosine, theta;
    };
    const Case cases[] = {
        {0, 0, 0},          {1, 0, pi / 2},   {-1, 0, 3 * pi / 2}, {0, -1, pi},
        {0, 1, 0},          {-0.5, std::sqrt(3.0) / 2, 2 * pi - pi / 6},
        {0.5, -0.5, 3 * pi / 4}, {-0.5, -0.5, 5 * pi / 4},
    };
    for (const Case &c : cases) {
        const double theta = vFancyArcTan(c.sine, c.cosine);
        EXPECT_NEAR(theta, c.theta, 1e-12) << c.sine << ", " << c.cosine;
        EXPECT_GE(theta, 0);
        EXPECT_LT(theta, 2 * pi);
    }
    // A cosine that counts as zero gives exactly a quarter turn, where atan2 would not.
    EXPECT_EQ(vFancyArcTan(1e-3, 1e-13), pi / 2);
    EXPECT_NE(std::atan2(1e-3, 1e-13), pi / 2);
    // A tiny negative angle folds to 0, not to a full turn.
    EXPECT_EQ(vFancyArcTan(-1e-17, 1), 0);
}

TEST(BetweenBounds, InclusiveInEitherOrder)
{
    EXPECT_TRUE(vBetweenBounds(1, 3, 2));
    EXPECT_TRUE(vBetweenBounds(3, 1, 2));
    EXPECT_TRUE(vBetweenBounds(1, 3, 1));
    EXPECT_TRUE(vBetweenBounds(1, 3, 3));
    EXPECT_FALSE(vBetweenBounds(1, 3, 3.0000001));
    EXPECT_FALSE(vBetweenBounds(3, 1, 0.9999999));
    // Values strictly inside that the sum of the distances to the bounds, compared with the bounds'
    // distance, misses through rounding (about one value in a hundred).
    EXPECT_TRUE(vBetweenBounds(5.1117355050439635, -5.008815486931544, 4.003650269469998));
    EXPECT_TRUE(vBetweenBounds(8.121687026983722, -9.290607193562298, 7.062118336028378));
    EXPECT_TRUE(vBetweenBounds(3.432923218774933, -7.627067268621075, 0.49832848548502584));
}

TEST(NormalRect, OrdersEachPair)
{
    const RvFloatRect rect = vNormalRect({5, 7, 1, 2});
    EXPECT_EQ(rect.Left, 1);
    EXPECT_EQ(rect.Top, 2);
    EXPECT_EQ(rect.Right, 5);
    EXPECT_EQ(rect.Bottom, 7);
}

TEST(ColumnLetters, LettersToNumbers)
{
    struct Case
    {
        const char16_t *text;
        bool ok;
        int index;
    };
    const Case cases[] = {
        {u"A", true, 1},      {u"Z", true, 26},    {u"AA", true, 27},  {u"AZ", true, 52},
        {u"ab", true, 28},    {u"zz", true, 702},  {u"AAA", true, 703}, {u"XFC", true, 16383},
        {u"XFD", false, 16384},
    };
    for (const Case &c : cases) {
        int index = 0;
        EXPECT_EQ(vTryStrToCol(QString::fromUtf16(c.text), index), c.ok) << QString::fromUtf16(c.text).toStdString();
        EXPECT_EQ(index, c.index) << QString::fromUtf16(c.text).toStdString();
    }
    int index = 0;
    EXPECT_FALSE(vTryStrToCol(QString(), index));
    EXPECT_EQ(index, -1);
    EXPECT_FALSE(vTryStrToCol(QStringLiteral("A1"), index));
    EXPECT_FALSE(vTryStrToCol(QStringLiteral(" A"), index));
    // Only Latin letters: the sharp s upper-cases to "SS" in some locales but is not a column.
    EXPECT_FALSE(vTryStrToCol(QString::fromUtf16(u"\u00DF"), index));
    EXPECT_FALSE(vTryStrToCol(QString::fromUtf16(u"\u00C4"), index));
    // A long text is refused without its number overflowing.
    EXPECT_FALSE(vTryStrToCol(QString(40, QLatin1Char('Z')), index));
    EXPECT_GE(index, 16384);
}

TEST(ColumnLetters, NumbersToLettersRoundTrip)
{
    EXPECT_EQ(vColIdxToStr(1), QStringLiteral("A"));
    EXPECT_EQ(vColIdxToStr(26), QStringLiteral("Z"));
    EXPECT_EQ(vColIdxToStr(52), QStringLiteral("AZ"));
    EXPECT_EQ(vColIdxToStr(702), QStringLiteral("ZZ"));
    EXPECT_EQ(vColIdxToStr(703), QStringLiteral("AAA"));
    EXPECT_EQ(vColIdxToStr(0), QString());
    EXPECT_EQ(vColIdxToStr(-5), QString());
    for (int n = 1; n < 16384; ++n) {
        int back = 0;
        ASSERT_TRUE(vTryStrToCol(vColIdxToStr(n), back)) << n;
        ASSERT_EQ(back, n);
    }
}

} // namespace
