#pragma once

#include <QString>

#include <cmath>

// Scalar helpers that every piece of the program's geometry stands on.

// The one near-equality rule of all the maths: a and b are the same when |a - b| <= eps. A tolerance of 0
// stands for the relative default max(min(|a|, |b|) * 1e-12, 1e-12), so x counts as zero when |x| <= 1e-12.
inline double vDefaultTolerance(double a, double b)
{
    const double relative = std::fmin(std::fabs(a), std::fabs(b)) * 1e-12;
    return relative > 1e-12 ? relative : 1e-12;
}

inline bool vSameValue(double a, double b, double aEpsilon = 0.0)
{
    const double epsilon = aEpsilon == 0.0 ? vDefaultTolerance(a, b) : aEpsilon;
    return std::fabs(a - b) <= epsilon;
}

// vSameValue(aValue, 0.0, aEpsilon) without the relative part, which for a comparison with zero is
// always 0 (min(|x|, 0) is 0 even for a NaN): the default tolerance is 1e-12. Every vector that is
// normalised asks this, so it stays a comparison rather than a call.
inline bool vIsZero(double aValue, double aEpsilon = 0.0)
{
    return std::fabs(aValue) <= (aEpsilon == 0.0 ? 1e-12 : aEpsilon);
}

// Rounds to the nearest integer with halves going to the even neighbour (2.5 -> 2, 3.5 -> 4), as every
// stored pixel position has always been rounded. Raises EvException for values that do not fit an int.
int vRound(double aValue);

// a - b * floor(a / b), folded so that the modulus itself never comes back: for b > 0 the result lies in
// [0, b) even where floating-point rounding would give b (a tiny negative angle folds to 0, not 360).
// A modulus of 0 raises EvException.
double vFloatMod(double a, double b);

// The angle in [0, 2 pi) whose sine and cosine point the given way. A cosine that is zero by the
// near-equality rule gives exactly pi/2 or 3 pi/2 (0 when the sine is zero too), unlike atan2.
double vFancyArcTan(double aSinTheta, double aCosTheta);

// True when aValue lies between the two bounds, which may come in either order; the bounds count as inside.
bool vBetweenBounds(double aBoundA, double aBoundB, double aValue);

// The single-precision point and rectangle of the drawing layer (pixels of a bitmap).
struct RvFloatPoint
{
    float X = 0.0f;
    float Y = 0.0f;
};

struct RvFloatRect
{
    float Left = 0.0f;
    float Top = 0.0f;
    float Right = 0.0f;
    float Bottom = 0.0f;
};

// The rectangle with left <= right and top <= bottom, whichever way its corners were given.
RvFloatRect vNormalRect(const RvFloatRect &aRect);

// Spreadsheet columns: letters to the 1-based column number (bijective base 26, "A" = 1, "AA" = 27).
// Letters of either case are read; anything else, an empty text or a column beyond "XFC" gives false.
// The empty text leaves aColIdx at -1.
bool vTryStrToCol(const QString &aString, int &aColIdx);
// The letters of a 1-based column number; the empty text for 0 or below.
QString vColIdxToStr(int aColIdx);
