#include "maths/vekUndistortionMaths.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

bool isFinite(const RvFPoint &aPoint) { return std::isfinite(aPoint.X) && std::isfinite(aPoint.Y); }

double crossZ(const RvFPoint &aP, const RvFPoint &aQ) { return aP.X * aQ.Y - aP.Y * aQ.X; }

} // namespace

// --- TvUndistortionMap ------------------------------------------------------------------------------

namespace {

// Frame scale: the size of one rectified pixel in metres, chosen so that the rectified frame covers as
// many pixels as the parallelogram on the two sides that meet at corner 0 covers in the photograph.
// False for corners that span no area.
bool FMAParams(const RvRawFrame &aRawFrame, double aLengthM, double aWidthM, double &aMetresPerPixel)
{
    const double area = std::fabs(crossZ(aRawFrame[2].Sub(aRawFrame[0]), aRawFrame[6].Sub(aRawFrame[0])));
    if (vIsZero(area))
        return false;
    aMetresPerPixel = std::sqrt((aLengthM * aWidthM) / area);
    return std::isfinite(aMetresPerPixel) && aMetresPerPixel > 0.0;
}

// Side weights: where on its side each midpoint marker sits, by distances, as w = f / (1 - f). False for
// a marker that is not strictly between its side's corners.
bool PDAParams(const RvRawFrame &aRawFrame, std::array<double, 4> &aWeights)
{
    for (int side = 0; side < 4; ++side) {
        const RvFPoint &start = aRawFrame[std::size_t(2 * side)];
        const RvFPoint &marker = aRawFrame[std::size_t(2 * side + 1)];
        const RvFPoint &end = aRawFrame[std::size_t((2 * side + 2) % 8)];
        const double fraction = marker.Sub(start).Norm() / end.Sub(start).Norm();
        if (!(fraction > 0.0 && fraction < 1.0))
            return false;
        aWeights[std::size_t(side)] = fraction / (1.0 - fraction);
    }
    return true;
}

} // namespace

bool TvUndistortionMap::Setup(const RvRawFrame &aRawFrame, const RvVector &aFrameDimensionsM)
{
    const double length = aFrameDimensionsM.X;
    const double width = aFrameDimensionsM.Y;
    if (!(std::isfinite(length) && length > 0.0 && std::isfinite(width) && width > 0.0))
        return false;
    for (const RvFPoint &marker : aRawFrame)
        if (!isFinite(marker))
            return false;

    double metresPerPixel = 0.0;
    std::array<double, 4> weights{};
    if (!FMAParams(aRawFrame, length, width, metresPerPixel) || !PDAParams(aRawFrame, weights))
        return false;

    const double frameLength = length / metresPerPixel;
    const double frameWidth = width / metresPerPixel;
    const double bitmapWidth = std::trunc((1.0 + 2 * cMargin) * frameLength);
    const double bitmapHeight = std::trunc((1.0 + 2 * cMargin) * frameWidth);
    if (!(bitmapWidth >= 1.0 && bitmapWidth <= cMaxSidePixels && bitmapHeight >= 1.0
          && bitmapHeight <= cMaxSidePixels))
        return false;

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
    return {frame[0], frame[2]};
}

double TvUndistortionMap::ColumnFraction(int aX) const
{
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
    return start.Add(end.Sub(start).Scale(PDA(aT, fSideWeights[std::size_t(aSide)])));
}

RvFPoint TvUndistortionMap::PixelMap(int aX, int aY) const
{
    const double t0 = ColumnFraction(aX);
    const double t1 = RowFraction(aY);
    const RvFPoint q0 = SidePoint(0, t0);
    const RvFPoint q1 = SidePoint(1, t1);
    const RvFPoint q2 = SidePoint(2, 1.0 - t0);
    const RvFPoint q3 = SidePoint(3, 1.0 - t1);
    return LineIntersect(q0, q1, q2.Sub(q0), q3.Sub(q1));
}

QRgb PixelColor(const QImage &aRaw, const RvFPoint &aPosition)
{
    if (!InPixelRange(aPosition, aRaw.width() - 1, aRaw.height() - 1))
        return qRgb(0, 0, 0);
    const auto *line = reinterpret_cast<const QRgb *>(aRaw.constScanLine(int(aPosition.Y)));
    return line[int(aPosition.X)];
}

// --- Undistort ---------------------------------------------------------------------------------------

namespace {

// The pixel loop. Every column shares its line between sides 0 and 2, and every row its line between
// sides 1 and 3, so both are computed once; what is left per pixel is their crossing, with one division,
// in exactly the arithmetic of LineIntersect, so the pixels are those of TvUndistortionMap::PixelMap.
// The picture is painted in tiles, so that the photograph is read a small patch at a time however slanted
// the frame lies in it; each row of a tile in two passes: the raw positions (plain arithmetic on arrays,
// which the compiler vectorises), then the pixels they fall on.
class TvPixelLoop
{
public:
    TvPixelLoop(const TvUndistortionMap &aMap, const QImage &aRaw, QImage &aOut)
        : fRaw(aRaw)
        , fOut(aOut)
    {
        const auto width = std::size_t(aMap.Width());
        for (std::vector<double> *column : {&fAX, &fAY, &fVX, &fVY, &fRawX, &fRawY})
            column->resize(width);
        for (std::size_t x = 0; x < width; ++x) {
            const double t = aMap.ColumnFraction(int(x));
            const RvFPoint a = aMap.SidePoint(0, t);
            const RvFPoint v = aMap.SidePoint(2, 1.0 - t).Sub(a);
            fAX[x] = a.X;
            fAY[x] = a.Y;
            fVX[x] = v.X;
            fVY[x] = v.Y;
        }
        fRows.reserve(std::size_t(aMap.Height()));
        for (int y = 0; y < aMap.Height(); ++y) {
            const double t = aMap.RowFraction(y);
            const RvFPoint b = aMap.SidePoint(1, t);
            fRows.push_back({b, aMap.SidePoint(3, 1.0 - t).Sub(b)});
        }
    }

    // A line that is not finite comes from a division by zero in a side's perspective correction.
    bool LinesAreFinite() const
    {
        for (std::size_t x = 0; x < fAX.size(); ++x)
            if (!isFinite(FPoint(fAX[x], fAY[x])) || !isFinite(FPoint(fVX[x], fVY[x])))
                return false;
        for (const RvRowLine &row : fRows)
            if (!isFinite(row.B) || !isFinite(row.U))
                return false;
        return true;
    }

    // Paints columns [aXBegin, aXEnd) of row aY. False when a position is not finite: the lines of a
    // column and a row ran parallel.
    bool PaintSegment(int aY, int aXBegin, int aXEnd)
    {
        const auto begin = std::size_t(aXBegin);
        const auto end = std::size_t(aXEnd);
        computeRawPositions(fRows[std::size_t(aY)], begin, end);

        const uchar *raw = fRaw.constBits();
        const qsizetype rawStride = fRaw.bytesPerLine();
        const double maxX = fRaw.width() - 1;
        const double maxY = fRaw.height() - 1;
        const double *rawX = fRawX.data();
        const double *rawY = fRawY.data();
        auto *out = reinterpret_cast<QRgb *>(fOut.scanLine(aY));
        for (std::size_t x = begin; x < end; ++x) {
            const RvFPoint position = FPoint(rawX[x], rawY[x]);
            if (InPixelRange(position, maxX, maxY))
                out[x] = reinterpret_cast<const QRgb *>(raw + qsizetype(position.Y) * rawStride)[qsizetype(position.X)];
            else if (!isFinite(position))
                return false; // outside stays black from the fill
        }
        return true;
    }

private:
    struct RvRowLine
    {
        RvFPoint B; // on side 1
        RvFPoint U; // toward side 3
    };

    // LineIntersect for a run of columns, operation for operation, written on plain arrays so that the
    // compiler vectorises it; the tests hold the two to bit-identical results.
    void computeRawPositions(const RvRowLine &aRow, std::size_t aBegin, std::size_t aEnd)
    {
        const double bx = aRow.B.X;
        const double by = aRow.B.Y;
        const double ux = aRow.U.X;
        const double uy = aRow.U.Y;
        const double *__restrict ax = fAX.data();
        const double *__restrict ay = fAY.data();
        const double *__restrict vx = fVX.data();
        const double *__restrict vy = fVY.data();
        double *__restrict rawX = fRawX.data();
        double *__restrict rawY = fRawY.data();
        for (std::size_t x = aBegin; x < aEnd; ++x) {
            const double abx = ax[x] - bx;
            const double aby = ay[x] - by;
            const double tau = (abx * vy[x] - aby * vx[x]) / (ux * vy[x] - uy * vx[x]);
            rawX[x] = bx + ux * tau;
            rawY[x] = by + uy * tau;
        }
    }

    const QImage &fRaw;
    QImage &fOut;
    // Per column: the point on side 0 and the way to its partner on side 2.
    std::vector<double> fAX, fAY, fVX, fVY;
    std::vector<RvRowLine> fRows;
    // The raw positions of the row in work.
    std::vector<double> fRawX, fRawY;
};

// Tiles of the rectified picture: a cancel is heard before each.
constexpr int cTileRows = 16;
constexpr int cTileColumns = 64;

// Progress as the undistortion queue counts it: one step for every multiple of Trunc(width / 100) + 1
// among the columns (about a hundred), spread evenly over the rows as they are painted.
class TvProgressSteps
{
public:
    TvProgressSteps(int aWidth, int aHeight, const TvUndistortProgressFunction &aProgress)
        : fSteps((aWidth - 1) / (aWidth / 100 + 1) + 1)
        , fRows(aHeight)
        , fProgress(aProgress)
    {
    }

    // Posts the steps due by row aY: step k is due at row Trunc(k * height / steps).
    void BeforeRow(int aY)
    {
        while (fDone < fSteps && qint64(fDone) * fRows < qint64(aY + 1) * fSteps) {
            ++fDone;
            if (fProgress)
                fProgress(TvUndistortProgress::upStep);
        }
    }

private:
    int fSteps;
    int fRows;
    int fDone = 0;
    const TvUndistortProgressFunction &fProgress;
};

} // namespace

TvUndistortResult Undistort(const QImage &RBitmap, QImage &UBitmap, const RvRawFrame &RFrame, const RvVector &FrDimM,
                            RvUndistortedFrame &UFrame, RvExtentFrame &EFrame, double &PixPerMetre,
                            const TvUndistortHaltFunction &HaltUndistortion,
                            const TvUndistortProgressFunction &Progress)
{
    const auto halted = [&HaltUndistortion] { return HaltUndistortion && HaltUndistortion(); };

    if (halted())
        return TvUndistortResult::urCancelled;
    if (RBitmap.isNull() || RBitmap.width() <= 0 || RBitmap.height() <= 0)
        return TvUndistortResult::urFailed;

    TvUndistortionMap map;
    if (!map.Setup(RFrame, FrDimM))
        return TvUndistortResult::urFailed;
    const auto writeOutputs = [&] {
        UFrame = map.UndistortedFrame();
        EFrame = map.ExtentFrame();
        PixPerMetre = 1.0 / map.MetresPerPixel();
    };
    // Cancelled before the pixels: the outputs are set, the bitmap is neither resized nor painted.
    const auto cancelledBeforePixels = [&] {
        writeOutputs();
        return TvUndistortResult::urCancelled;
    };
    if (halted())
        return cancelledBeforePixels();

    const QImage raw = RBitmap.format() == QImage::Format_RGB32 ? RBitmap
                                                                : RBitmap.convertToFormat(QImage::Format_RGB32);
    QImage rectified(map.Width(), map.Height(), QImage::Format_RGB32);
    if (raw.isNull() || rectified.isNull())
        return TvUndistortResult::urFailed;
    // Black first, so that a cancelled picture is black where it was not painted. Filling a large image
    // takes a while, so a cancel is heard here too.
    for (int y = 0; y < map.Height(); ++y) {
        if (y % 64 == 0 && halted())
            return cancelledBeforePixels();
        std::fill_n(reinterpret_cast<QRgb *>(rectified.scanLine(y)), map.Width(), qRgb(0, 0, 0));
    }

    TvPixelLoop loop(map, raw, rectified);
    if (!loop.LinesAreFinite())
        return TvUndistortResult::urFailed;

    if (Progress)
        Progress(TvUndistortProgress::upReset);
    TvProgressSteps progress(map.Width(), map.Height(), Progress);
    const auto paint = [&]() -> TvUndistortResult {
        for (int top = 0; top < map.Height(); top += cTileRows) {
            const int bottom = std::min(top + cTileRows, map.Height());
            progress.BeforeRow(bottom - 1);
            for (int left = 0; left < map.Width(); left += cTileColumns) {
                if (halted())
                    return TvUndistortResult::urCancelled;
                const int right = std::min(left + cTileColumns, map.Width());
                for (int y = top; y < bottom; ++y)
                    if (!loop.PaintSegment(y, left, right))
                        return TvUndistortResult::urFailed;
            }
        }
        return TvUndistortResult::urDone;
    };
    const TvUndistortResult result = paint();
    if (result == TvUndistortResult::urFailed)
        return result;
    UBitmap = std::move(rectified);
    writeOutputs();
    return result;
}
