#include "maths/vekMathsMisc.h"

#include "persistence/vekExceptions.h"

#include <algorithm>
#include <climits>
#include <numbers>

int vRound(double aValue)
{
    // nearbyint rounds in the current rounding mode, which the program never changes from
    // round-to-nearest-even.
    const double rounded = std::nearbyint(aValue);
    if (!(rounded >= double(INT_MIN) && rounded <= double(INT_MAX)))
        throw EvException(QStringLiteral("Invalid floating point operation"));
    return int(rounded);
}

double vFloatMod(double a, double b)
{
    if (b == 0.0)
        throw EvException(QStringLiteral("Floating point division by zero"));
    double result = a - b * std::floor(a / b);
    // A tiny negative a gives b - tiny, which rounds to b: a whole turn, so 0. For huge a the quotient
    // may be off by one and put the result just outside the period; bring it back in.
    const bool outsideBelow = b > 0.0 ? result < 0.0 : result > 0.0;
    if (outsideBelow)
        result += b;
    if (b > 0.0 ? result >= b : result <= b)
        return 0.0;
    return result;
}

double vFancyArcTan(double aSinTheta, double aCosTheta)
{
    double theta;
    if (vIsZero(aCosTheta)) {
        theta = aSinTheta > 0.0 ? std::numbers::pi / 2 : (aSinTheta < 0.0 ? -std::numbers::pi / 2 : 0.0);
    } else {
        theta = std::atan(aSinTheta / aCosTheta);
        if (aCosTheta < 0.0)
            theta += std::numbers::pi;
    }
    return vFloatMod(theta, 2 * std::numbers::pi);
}

bool vBetweenBounds(double aBoundA, double aBoundB, double aValue)
{
    return std::min(aBoundA, aBoundB) <= aValue && aValue <= std::max(aBoundA, aBoundB);
}

RvFloatRect vNormalRect(const RvFloatRect &aRect)
{
    return {std::min(aRect.Left, aRect.Right), std::min(aRect.Top, aRect.Bottom),
            std::max(aRect.Left, aRect.Right), std::max(aRect.Top, aRect.Bottom)};
}

namespace {

// The first column that spreadsheets no longer offer ("XFD"); only columns below it are accepted.
constexpr int cColumnLimit = 16384;

} // namespace

bool vTryStrToCol(const QString &aString, int &aColIdx)
{
    if (aString.isEmpty()) {
        aColIdx = -1;
        return false;
    }
    int index = 0;
    bool allLetters = true;
    for (const QChar c : aString) {
        char16_t letter = c.unicode();
        // Only the 26 Latin letters name columns: a locale's upper-casing (German sharp s to "SS")
        // must not turn other characters into them.
        if (letter >= u'a' && letter <= u'z')
            letter = letter - u'a' + u'A';
        if (letter < u'A' || letter > u'Z') {
            allLetters = false;
            break;
        }
        // Stop growing once past the limit: the text is refused anyway, and the sum must not overflow.
        if (index < cColumnLimit)
            index = index * 26 + (letter - u'A' + 1);
    }
    aColIdx = index;
    return allLetters && index < cColumnLimit;
}

QString vColIdxToStr(int aColIdx)
{
    QString letters;
    for (int n = aColIdx; n > 0; n = (n - 1) / 26)
        letters.prepend(QChar(u'A' + (n - 1) % 26));
    return letters;
}
