/*
 * Rectifies a photograph of a rectangular frame into a scaled top-down bitmap. Eight raw markers
 * give the frame: corners at even indices and one marker on each side at odd indices.
 * TvUndistortionMap::Setup checks these markers and the frame's size in metres, then fixes the
 * scale, the bitmap size and a weight for each side. PixelMap maps a bitmap pixel back to a raw
 * position by crossing two lines across the frame. Undistort checks and sets up the map before
 * painting, paints the bitmap in column strips through TvPixelLoop, and reports progress and
 * checks for a halt between strips.
 */
#include "vekUndistortionMaths.h"

#include <cmath>
#include <vector>

namespace {

bool isFinite(const RvFPoint &aPoint) { return std::isfinite(aPoint.X) && std::isfinite(aPoint.Y); }

// This is the z component of the 2D cross product; its absolute value is the area of the
// parallelogram on aP and aQ.
double crossZ(const RvFPoint &aP, const RvFPoint &aQ) { return aP.X * aQ.Y - aP.Y * aQ.X; }

} // namespace

// --- TvUndistortionMap ------------------------------------------------------------------------------

bool TvUndistortionMap::Setup(const RvRawFrame &aRawFrame, const RvVector &aFrameDimensionsM)
{
    const double length = aFrameDimensionsM.X;
    const double width = aFrameDimensionsM.Y;
    // The checks are written negated so that a NaN size, which fails every comparison, is rejected
    // as well.
    if (!(std::isfinite(length) && length > 0.0 && std::isfinite(width) && width > 0.0))
        return false;
    for (const RvFPoint &marker : aRawFrame)
        if (!isFinite(marker))
            return false;

    // Frame scale: the rectified frame covers as many pixels as the parallelogram on the two sides that
    // meet at corner 0 covers in the photograph.
    const double area = std::fabs(crossZ(aRawFrame[2].Sub(aRawFrame[0]), aRawFrame[6].Sub(aRawFrame[0])));
    if (vIsZero(area))
        return false;
    // With a 2 m by 1 m frame covering 20000 photo pixels, this gives sqrt(2 / 20000) = 0.01 m per
    // pixel, and a 200 by 100 pixel frame.
    const double metresPerPixel = std::sqrt((length * width) / area);
    if (!(std::isfinite(metresPerPixel) && metresPerPixel > 0.0))
        return false;

    // Side weights: where on its side the midpoint marker sits, by distances.
    std::array<double, 4> weights{};
    // Side s runs from corner 2s through marker 2s+1 to corner 2s+2, wrapping to corner 0 for side
    // 3.
    for (int side = 0; side < 4; ++side) {
        const RvFPoint &start = aRawFrame[std::size_t(2 * side)];
        const RvFPoint &marker = aRawFrame[std::size_t(2 * side + 1)];
        const RvFPoint &end = aRawFrame[std::size_t((2 * side + 2) % 8)];
        // A zero-length side gives an infinite or NaN fraction, which fails the range test below.
        const double fraction = marker.Sub(start).Norm() / end.Sub(start).Norm();
        if (!(fraction > 0.0 && fraction < 1.0))
            return false;
        // A marker halfway along its side gives 0.5 / 0.5 = 1; one a quarter of the way along
        // gives 1/3.
        weights[std::size_t(side)] = fraction / (1.0 - fraction);
    }

    const double frameLength = length / metresPerPixel;
    const double frameWidth = width / metresPerPixel;
    // cMargin of the frame is added on each side, so the bitmap spans (1 + 2 * cMargin) frame
    // lengths.
    const double bitmapWidth = std::trunc((1.0 + 2 * cMargin) * frameLength);
    const double bitmapHeight = std::trunc((1.0 + 2 * cMargin) * frameWidth);
    if (!(bitmapWidth >= 1.0 && bitmapWidth <= cMaxSidePixels && bitmapHeight >= 1.0
          && bitmapHeight <= cMaxSidePixels))
        return false;

    // Members change only after every check has passed, so a failed Setup leaves the map as it
    // was.
    fRawFrame = aRawFrame;
    fFrameDimensionsM = aFrameDimensionsM;
    fSideWeights = weights;
    fMetresPerPixel = metresPerPixel;
    fFrameLengthPixels = frameLength;
    fFrameWidthPixels = frameWidth;
    fWidth = int(bitmapWidth);
    fHeight = int(bitmapHeight);
    return true;
}

RvUndistortedFrame TvUndistortionMap::UndistortedFrame() const
{
    // The frame's corners in the bitmap sit cMargin frame lengths and widths in from the bitmap's
    // origin.
    const double near = cMargin;
    const double far = 1.0 + cMargin;
    return {FPoint(near * fFrameLengthPixels, near * fFrameWidthPixels),
            FPoint(far * fFrameLengthPixels, near * fFrameWidthPixels),
            FPoint(far * fFrameLengthPixels, far * fFrameWidthPixels),
            FPoint(near * fFrameLengthPixels, far * fFrameWidthPixels)};
}

RvExtentFrame TvUndistortionMap::ExtentFrame() const
{
    const RvUndistortedFrame frame = UndistortedFrame();
    // The extent runs from corner 0 to the opposite corner 2.
    return {frame[0], frame[2]};
}

double TvUndistortionMap::ColumnFraction(int aX) const
{
    // Maps bitmap column aX to a fraction of the frame's length. It is 0 at column cMargin *
    // fFrameLengthPixels and 1 a full frame length further on; columns in the margin give values
    // outside 0 to 1.
    return ((aX - cMargin * fFrameLengthPixels) * fMetresPerPixel) / fFrameDimensionsM.X;
}

double TvUndistortionMap::RowFraction(int aY) const
{
    return ((aY - cMargin * fFrameWidthPixels) * fMetresPerPixel) / fFrameDimensionsM.Y;
}

RvFPoint TvUndistortionMap::SidePoint(int aSide, double aT) const
{
    const RvFPoint &start = fRawFrame[std::size_t(2 * aSide)];
    const RvFPoint &end = fRawFrame[std::size_t((2 * aSide + 2) % 8)];
    // Finds the point at fraction aT along side aSide, shaped by that side's weight through PDA.
    return start.Add(end.Sub(start).Scale(PDA(aT, fSideWeights[std::size_t(aSide)])));
}

RvFPoint TvUndistortionMap::PixelMap(int aX, int aY) const
{
    const double t0 = ColumnFraction(aX);
    const double t1 = RowFraction(aY);
    const RvFPoint q0 = SidePoint(0, t0);
    const RvFPoint q1 = SidePoint(1, t1);
    // Sides 2 and 3 run opposite to sides 0 and 1, so 1 - t picks the point facing q0 and q1.
    const RvFPoint q2 = SidePoint(2, 1.0 - t0);
    const RvFPoint q3 = SidePoint(3, 1.0 - t1);
    // The pixel's source is where the line from q0 to q2 crosses the line from q1 to q3.
    return LineIntersect(q0, q1, q2.Sub(q0), q3.Sub(q1));
}

QRgb PixelColor(const QImage &aRaw, const RvFPoint &aPosition)
{
    // A position outside the image gives black; coordinates are truncated to a pixel.
    if (!InPixelRange(aPosition, aRaw.width(), aRaw.height()))
        return qRgb(0, 0, 0);
    const auto *line = reinterpret_cast<const QRgb *>(aRaw.constScanLine(int(aPosition.Y)));
    return line[int(aPosition.X)];
}

// --- Undistort --------------------------------------------------------------------------------------

namespace {

// A line across the frame joining matching points of two opposite sides: through A along V.
struct RvFrameLine
{
    RvFPoint A;
    RvFPoint V;
};

// The pixel loop. Every column shares its line between sides 0 and 2 and every row its line between
// sides 1 and 3, so both are computed once; what is left per pixel is the crossing, with one division,
// in exactly the arithmetic of TvUndistortionMap::PixelMap.
class TvPixelLoop
{
public:
    // Precomputes one line per bitmap column and one per row, both with the same fractions and
    // side points PixelMap uses.
    TvPixelLoop(const TvUndistortionMap &aMap, const QImage &aRaw, QImage &aOut)
        : fRaw(aRaw)
        , fOut(aOut)
    {
        fColumns.reserve(std::size_t(aMap.Width()));
        for (int x = 0; x < aMap.Width(); ++x) {
            const double t = aMap.ColumnFraction(x);
            fColumns.push_back(frameLine(aMap.SidePoint(0, t), aMap.SidePoint(2, 1.0 - t)));
        }
        fRows.reserve(std::size_t(aMap.Height()));
        for (int y = 0; y < aMap.Height(); ++y) {
            const double t = aMap.RowFraction(y);
            fRows.push_back(frameLine(aMap.SidePoint(1, t), aMap.SidePoint(3, 1.0 - t)));
        }
    }

    // Paints columns [aXBegin, aXEnd) of every row; asks aHalt before each row of the strip.
    TvUndistortResult PaintStrip(int aXBegin, int aXEnd, const TvUndistortHaltFunction &aHalt)
    {
        const auto *raw = fRaw.constBits();
        const qsizetype rawStride = fRaw.bytesPerLine();
        auto *out = fOut.bits();
        const qsizetype outStride = fOut.bytesPerLine();
        const double maxX = double(fRaw.width() - 1);
        const double maxY = double(fRaw.height() - 1);
        for (std::size_t y = 0; y < fRows.size(); ++y) {
            if (aHalt && aHalt())
                return TvUndistortResult::urCancelled;
            const RvFrameLine &row = fRows[y];
            auto *outLine = reinterpret_cast<QRgb *>(out + qsizetype(y) * outStride);
            for (int x = aXBegin; x < aXEnd; ++x) {
                const RvFrameLine &column = fColumns[std::size_t(x)];
                const RvFPoint position = LineIntersect(column.A, row.A, column.V, row.V);
                // Positions outside the raw image leave the black fill in place; NaN fails these
                // tests and falls through to the finiteness check.
                if (position.X >= 0.0 && position.X <= maxX && position.Y >= 0.0 && position.Y <= maxY) {
                    const auto *rawLine = reinterpret_cast<const QRgb *>(raw + qsizetype(position.Y) * rawStride);
                    outLine[x] = rawLine[qsizetype(position.X)];
                } else if (!isFinite(position)) {
                    return TvUndistortResult::urFailed; // a division by zero: the markers are degenerate
                }
            }
        }
        return TvUndistortResult::urDone;
    }

    bool LinesAreFinite() const
    {
        for (const std::vector<RvFrameLine> *lines : {&fColumns, &fRows})
            for (const RvFrameLine &line : *lines)
                if (!isFinite(line.A) || !isFinite(line.V))
                    return false;
        return true;
    }

private:
    static RvFrameLine frameLine(const RvFPoint &aFrom, const RvFPoint &aTo) { return {aFrom, aTo.Sub(aFrom)}; }

    const QImage &fRaw;
    QImage &fOut;
    std::vector<RvFrameLine> fColumns;
    std::vector<RvFrameLine> fRows;
};

} // namespace

TvUndistortResult Undistort(const QImage &RBitmap, QImage &UBitmap, const RvRawFrame &RFrame, const RvVector &FrDimM,
                            RvUndistortedFrame &UFrame, RvExtentFrame &EFrame, double &PixPerMetre,
                            const TvUndistortHaltFunction &HaltUndistortion,
                            const TvUndistortProgressFunction &Progress)
{
    // An empty halt function counts as never halting.
    const auto halted = [&HaltUndistortion] { return HaltUndistortion && HaltUndistortion(); };
    const auto report = [&Progress](TvUndistortProgress aProgress) {
        if (Progress)
            Progress(aProgress);
    };

    if (halted())
        return TvUndistortResult::urCancelled;
    // A null or empty photograph cannot be rectified, so it fails before any setup.
    if (RBitmap.isNull() || RBitmap.width() <= 0 || RBitmap.height() <= 0)
        return TvUndistortResult::urFailed;

    TvUndistortionMap map;
    if (!map.Setup(RFrame, FrDimM))
        return TvUndistortResult::urFailed;
    // The frame, extent and scale are written on a cancel after setup as well as on success.
    const auto writeOutputs = [&] {
        UFrame = map.UndistortedFrame();
        EFrame = map.ExtentFrame();
        PixPerMetre = 1.0 / map.MetresPerPixel();
    };
    if (halted()) {
        writeOutputs();
        return TvUndistortResult::urCancelled;
    }

    // RGB32 stores one 32-bit QRgb per pixel, as the scan-line reads in PaintStrip expect.
    const QImage raw = RBitmap.format() == QImage::Format_RGB32 ? RBitmap
                                                                : RBitmap.convertToFormat(QImage::Format_RGB32);
    QImage rectified(map.Width(), map.Height(), QImage::Format_RGB32);
    if (raw.isNull() || rectified.isNull())
        return TvUndistortResult::urFailed;
    // Pixels never painted, in the margin or outside the photograph, stay black.
    rectified.fill(qRgb(0, 0, 0));

    TvPixelLoop loop(map, raw, rectified);
    // Checking the lines once here turns a degenerate frame into a failure before any painting.
    if (!loop.LinesAreFinite())
        return TvUndistortResult::urFailed;

    // Steps are at most about a hundredth of the width, so progress advances in about 100 steps or
    // fewer: a width of 250 gives steps of 3, so 84 strips.
    const int stepWidth = map.Width() / 100 + 1;
    report(TvUndistortProgress::upReset);
    TvUndistortResult result = TvUndistortResult::urDone;
    for (int x = 0; x < map.Width() && result == TvUndistortResult::urDone; x += stepWidth) {
        report(TvUndistortProgress::upStep);
        result = halted() ? TvUndistortResult::urCancelled
                          : loop.PaintStrip(x, std::min(x + stepWidth, map.Width()), HaltUndistortion);
    }
    // A cancelled result still hands over the partly painted bitmap and the outputs; only a
    // failure leaves UBitmap untouched.
    if (result == TvUndistortResult::urFailed)
        return result;
    UBitmap = std::move(rectified);
    writeOutputs();
    return result;
}
