#pragma once

#include "maths/vekAlgebra.h"

#include <QImage>

#include <array>
#include <functional>

// Rectification of a core-tray photograph. The user marks eight points on the tray frame in the raw
// photograph: the corners at even indices 0, 2, 4, 6 in order round the frame, and at odd index 2i + 1 a
// marker on the middle of the side from corner 2i to corner 2i + 2 (index 7 on the side from corner 6
// back to corner 0). Side 0 runs along the frame's length, side 1 along its width. The rectified image
// shows the frame as a true-scale rectangle, corner 0 top left and corner 2 top right, with a margin of
// 10 % of the frame's size on every side.

using RvRawFrame = std::array<RvFPoint, 8>;
using RvUndistortedFrame = std::array<RvFPoint, 4>;
using RvExtentFrame = std::array<RvFPoint, 2>;

// The mapping of rectified pixels back into the raw photograph. Each side is mapped by the
// one-dimensional projective map that sends its ends to its corners and its middle to its midpoint
// marker, and a frame position is the crossing of the two lines that join matching points of opposite
// sides. For markers that lie on a true perspective of the frame this is that perspective.
class TvUndistortionMap
{
public:
    // The largest side of a rectified image, in pixels.
    static constexpr double cMaxSidePixels = 65500.0;
    // The margin around the frame, as a fraction of the frame's size.
    static constexpr double cMargin = 0.1;

    // Frame scale and side weights from the markers and the frame's length (X) and width (Y) in metres.
    // False when they cannot give a rectified image: a frame dimension that is not a positive finite
    // number, a marker that is not finite, corners that span no area, a midpoint marker that is not
    // strictly between its side's corners, or a rectified side below 1 or above 65,500 pixels.
    bool Setup(const RvRawFrame &aRawFrame, const RvVector &aFrameDimensionsM);

    int Width() const { return fWidth; }
    int Height() const { return fHeight; }
    double MetresPerPixel() const { return fMetresPerPixel; }
    // The frame's corners in the rectified image, and its extent rectangle (corner 0 and corner 2).
    RvUndistortedFrame UndistortedFrame() const;
    RvExtentFrame ExtentFrame() const;

    // The fractions along the sides at a rectified pixel's column (sides 0 and 2) or row (sides 1 and 3).
    double ColumnFraction(int aX) const;
    double RowFraction(int aY) const;
    // The raw point at fraction aT along side aSide after its perspective correction.
    RvFPoint SidePoint(int aSide, double aT) const;
    // The raw position of a rectified pixel, computed from scratch.
    RvFPoint PixelMap(int aX, int aY) const;

private:
    RvRawFrame fRawFrame{};
    RvVector fFrameDimensionsM;
    std::array<double, 4> fSideWeights{};
    double fMetresPerPixel = 0.0;
    double fFrameLengthPixels = 0.0;
    double fFrameWidthPixels = 0.0;
    int fWidth = 0;
    int fHeight = 0;
};

// The one-dimensional projective map of a side with weight w = f / (1 - f), f the fraction at which its
// midpoint marker sits: 0 -> 0, 1 -> 1, 1/2 -> f.
inline double PDA(double aT, double aWeight)
{
    if (aT == 0.0)
        return 0.0;
    const double k = (1.0 - aT) / (aT * aWeight);
    return 1.0 / (k + 1.0);
}

// The crossing of the line through aA along aV with the line through aB along aU; parallel lines give a
// position that is not finite.
inline RvFPoint LineIntersect(const RvFPoint &aA, const RvFPoint &aB, const RvFPoint &aV, const RvFPoint &aU)
{
    const RvFPoint ab = aA.Sub(aB);
    const double tau = (ab.X * aV.Y - ab.Y * aV.X) / (aU.X * aV.Y - aU.Y * aV.X);
    return aB.Add(aU.Scale(tau));
}

// Whether a raw position lies on a pixel of an image whose last pixel is (aMaxX, aMaxY).
inline bool InPixelRange(const RvFPoint &aPosition, double aMaxX, double aMaxY)
{
    return aPosition.X >= 0.0 && aPosition.X <= aMaxX && aPosition.Y >= 0.0 && aPosition.Y <= aMaxY;
}

// The raw pixel below and left of the position (no interpolation), or black outside the photograph.
// aRaw is in QImage::Format_RGB32.
QRgb PixelColor(const QImage &aRaw, const RvFPoint &aPosition);

enum class TvUndistortResult { urDone, urCancelled, urFailed };
// Progress of the pixel loop: one reset as it starts, then about one hundred steps.
enum class TvUndistortProgress { upReset = 0, upStep = 1 };

using TvUndistortHaltFunction = std::function<bool()>;
using TvUndistortProgressFunction = std::function<void(TvUndistortProgress)>;

// Rectifies RBitmap (any format; converted to RGB32 first) into UBitmap (RGB32) and reports where the
// frame lies in it and its pixels per metre. Runs on the worker thread and paints with helper threads on
// the machine's other cores; HaltUndistortion and Progress are called on the calling thread only.
// HaltUndistortion must be cheap, and is asked before the work, once the new image is prepared and before
// every tile of it that the calling thread paints. Progress hears one reset as the pixels start, then about
// a hundred steps as rows are finished from the top.
// - Done: UBitmap and the outputs are set.
// - Cancelled at the start: nothing is touched. Cancelled while the image is prepared: the outputs are
//   set, UBitmap is untouched. Cancelled during the pixels: the outputs are set, and UBitmap has its new
//   size, painted down to the row where the loop stopped (black beyond).
// - Failed (a degenerate marker layout, an empty photograph, an image that cannot be allocated, a
//   position that is not finite): UBitmap and the outputs are untouched.
TvUndistortResult Undistort(const QImage &RBitmap, QImage &UBitmap, const RvRawFrame &RFrame, const RvVector &FrDimM,
                            RvUndistortedFrame &UFrame, RvExtentFrame &EFrame, double &PixPerMetre,
                            const TvUndistortHaltFunction &HaltUndistortion,
                            const TvUndistortProgressFunction &Progress);
