#include "maths/vekUndistortionMaths.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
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
// which the compiler vectorises), then the pixels they fall on. The loop only reads its lines, so several
// threads paint with it at once, each with its own row scratch.
class TvPixelLoop
{
public:
    // The raw positions of the row segment one painting thread has in work.
    struct RvRowScratch
    {
        std::vector<double> X, Y;
    };

    TvPixelLoop(const TvUndistortionMap &aMap, const QImage &aRaw, QImage &aOut)
        : fRawBits(aRaw.constBits())
        , fRawStride(aRaw.bytesPerLine())
        , fRawMaxX(aRaw.width() - 1)
        , fRawMaxY(aRaw.height() - 1)
        , fOutBits(aOut.bits()) // taken once: QImage::scanLine is not safe to call from several threads
        , fOutStride(aOut.bytesPerLine())
    {
        const auto width = std::size_t(aMap.Width());
        for (std::vector<double> *column : {&fAX, &fAY, &fVX, &fVY})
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

    RvRowScratch NewScratch() const { return {std::vector<double>(fAX.size()), std::vector<double>(fAX.size())}; }

    // Paints every pixel in columns [aXBegin, aXEnd) of row aY: the photograph's pixel where the position
    // falls on it, black elsewhere. False when a position is not finite: the lines of a column and a row
    // ran parallel.
    bool PaintSegment(int aY, int aXBegin, int aXEnd, RvRowScratch &aScratch) const
    {
        const auto begin = std::size_t(aXBegin);
        const auto end = std::size_t(aXEnd);
        computeRawPositions(fRows[std::size_t(aY)], begin, end, aScratch);

        const double *rawX = aScratch.X.data();
        const double *rawY = aScratch.Y.data();
        auto *out = reinterpret_cast<QRgb *>(fOutBits + qsizetype(aY) * fOutStride);
        for (std::size_t x = begin; x < end; ++x) {
            const RvFPoint position = FPoint(rawX[x], rawY[x]);
            if (InPixelRange(position, fRawMaxX, fRawMaxY)) {
                out[x] = reinterpret_cast<const QRgb *>(fRawBits + qsizetype(position.Y) * fRawStride)[qsizetype(
                    position.X)];
            } else {
                if (!isFinite(position))
                    return false;
                out[x] = qRgb(0, 0, 0);
            }
        }
        return true;
    }

    // Paints rows [aTop, aBottom) black: what a cancelled picture shows where it was not finished.
    void Blacken(int aTop, int aBottom) const
    {
        for (int y = aTop; y < aBottom; ++y)
            std::fill_n(reinterpret_cast<QRgb *>(fOutBits + qsizetype(y) * fOutStride), fAX.size(), qRgb(0, 0, 0));
    }

private:
    struct RvRowLine
    {
        RvFPoint B; // on side 1
        RvFPoint U; // toward side 3
    };

    // LineIntersect for a run of columns, operation for operation, written on plain arrays so that the
    // compiler vectorises it; the tests hold the two to bit-identical results.
    void computeRawPositions(const RvRowLine &aRow, std::size_t aBegin, std::size_t aEnd,
                             RvRowScratch &aScratch) const
    {
        const double bx = aRow.B.X;
        const double by = aRow.B.Y;
        const double ux = aRow.U.X;
        const double uy = aRow.U.Y;
        const double *__restrict ax = fAX.data();
        const double *__restrict ay = fAY.data();
        const double *__restrict vx = fVX.data();
        const double *__restrict vy = fVY.data();
        double *__restrict rawX = aScratch.X.data();
        double *__restrict rawY = aScratch.Y.data();
        for (std::size_t x = aBegin; x < aEnd; ++x) {
            const double abx = ax[x] - bx;
            const double aby = ay[x] - by;
            const double tau = (abx * vy[x] - aby * vx[x]) / (ux * vy[x] - uy * vx[x]);
            rawX[x] = bx + ux * tau;
            rawY[x] = by + uy * tau;
        }
    }

    const uchar *fRawBits;
    qsizetype fRawStride;
    double fRawMaxX;
    double fRawMaxY;
    uchar *fOutBits;
    qsizetype fOutStride;
    // Per column: the point on side 0 and the way to its partner on side 2.
    std::vector<double> fAX, fAY, fVX, fVY;
    std::vector<RvRowLine> fRows;
};

// Tiles of the rectified picture: the calling thread hears a cancel before each of its own.
constexpr int cTileRows = 16;
constexpr int cTileColumns = 64;
// The pixels a painting thread should have to repay starting it.
constexpr qint64 cPixelsPerThread = qint64(1) << 16;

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


// Runs aWork on aThreads threads, the calling thread one of them (aWork's argument true there only), and
// returns once all have finished. Where the system gives fewer threads, fewer share the work. Should the
// work throw on any thread (the cancel question, or memory running out), aStopAll makes the others stop
// soon, and the first exception is thrown on here once all have finished, as if one thread had done it all.
void onThreads(int aThreads, const std::function<void(bool)> &aWork, const std::function<void()> &aStopAll)
{
    std::mutex errorLock;
    std::exception_ptr error;
    const auto guarded = [&](bool aCaller) {
        try {
            aWork(aCaller);
        } catch (...) {
            const std::lock_guard lock(errorLock);
            if (!error)
                error = std::current_exception();
            aStopAll();
        }
    };
    std::vector<std::thread> helpers;
    for (int i = 1; i < aThreads; ++i) {
        try {
            helpers.emplace_back(guarded, false);
        } catch (const std::system_error &) {
            break;
        }
    }
    guarded(true);
    for (std::thread &helper : helpers)
        helper.join();
    if (error)
        std::rethrow_exception(error);
}

// Paints the picture in strips of cTileRows rows, handed out from the top down to the calling thread and
// to helper threads, each strip tile by tile. Only the calling thread asks for a cancel and hears progress,
// as the worker's callbacks expect; the helpers stop at their next tile once it has heard a cancel.
// Progress counts the strips finished from the top without a gap, and a cancelled picture is black below
// them, so that it is painted down to where the progress stopped and black beyond, however the strips
// were shared.
class TvStripPainter
{
public:
    TvStripPainter(const TvPixelLoop &aLoop, int aWidth, int aHeight)
        : fLoop(aLoop)
        , fWidth(aWidth)
        , fHeight(aHeight)
        , fStrips((aHeight + cTileRows - 1) / cTileRows)
        , fStripDone(std::size_t(fStrips))
    {
    }

    TvUndistortResult Paint(const std::function<bool()> &aHalted, TvProgressSteps &aProgress)
    {
        bool cancelled = false;
        // Posts the progress of the strips finished from the top, then asks for a cancel.
        const auto stopAsked = [&] {
            while (fReported < fStrips && fStripDone[std::size_t(fReported)].load(std::memory_order_acquire))
                ++fReported;
            if (fReported > 0)
                aProgress.BeforeRow(std::min(fReported * cTileRows, fHeight) - 1);
            if (aHalted()) {
                cancelled = true;
                fStop.store(true, std::memory_order_relaxed);
            }
            return cancelled;
        };

        const int threads = paintingThreads();
        const auto stopAll = [this] { fStop.store(true); };
        onThreads(
            threads,
            [&](bool aCaller) {
                if (aCaller)
                    paintStrips([&] { return stopAsked() || fStop.load(std::memory_order_relaxed); });
                else
                    paintStrips([this] { return fStop.load(std::memory_order_relaxed); });
            },
            stopAll);
        if (fFailed.load())
            return TvUndistortResult::urFailed;
        // A cancel that came while the last strips were finished is heard too.
        if (!cancelled)
            stopAsked();
        if (!cancelled)
            return TvUndistortResult::urDone;

        // Every painter has stopped: the strips below those finished from the top are blackened, shared
        // out again, since most of a large picture may be left.
        std::atomic<int> nextBlack{fReported};
        onThreads(
            threads,
            [&](bool) {
                for (int strip = nextBlack.fetch_add(1); strip < fStrips; strip = nextBlack.fetch_add(1))
                    fLoop.Blacken(strip * cTileRows, std::min((strip + 1) * cTileRows, fHeight));
            },
            [&] { nextBlack.store(fStrips); });
        return TvUndistortResult::urCancelled;
    }

private:
    int paintingThreads() const
    {
        const qint64 byPixels = std::max<qint64>(1, qint64(fWidth) * fHeight / cPixelsPerThread);
        const qint64 cores = std::max(1u, std::thread::hardware_concurrency());
        return int(std::min({byPixels, cores, qint64(fStrips)}));
    }

    // Takes strips until none is left or aStop says so before a tile.
    void paintStrips(const std::function<bool()> &aStop)
    {
        TvPixelLoop::RvRowScratch scratch = fLoop.NewScratch();
        for (;;) {
            const int strip = fNextStrip.fetch_add(1);
            if (strip >= fStrips)
                return;
            const int top = strip * cTileRows;
            const int bottom = std::min(top + cTileRows, fHeight);
            for (int left = 0; left < fWidth; left += cTileColumns) {
                if (aStop())
                    return;
                const int right = std::min(left + cTileColumns, fWidth);
                for (int y = top; y < bottom; ++y)
                    if (!fLoop.PaintSegment(y, left, right, scratch)) {
                        fFailed.store(true);
                        fStop.store(true);
                        return;
                    }
            }
            fStripDone[std::size_t(strip)].store(true, std::memory_order_release);
        }
    }

    const TvPixelLoop &fLoop;
    const int fWidth;
    const int fHeight;
    const int fStrips;
    std::vector<std::atomic<bool>> fStripDone;
    std::atomic<int> fNextStrip{0};
    std::atomic<bool> fStop{false};
    std::atomic<bool> fFailed{false};
    // The strips finished from the top that progress has heard of; the calling thread's alone.
    int fReported = 0;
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
    // The new picture is not filled first: the painting sets every pixel, black where the position falls
    // off the photograph, and a cancelled picture is blackened below what was finished.
    TvPixelLoop loop(map, raw, rectified);
    if (!loop.LinesAreFinite())
        return TvUndistortResult::urFailed;
    if (halted())
        return cancelledBeforePixels();

    if (Progress)
        Progress(TvUndistortProgress::upReset);
    TvProgressSteps progress(map.Width(), map.Height(), Progress);
    TvStripPainter painter(loop, map.Width(), map.Height());
    const TvUndistortResult result = painter.Paint(halted, progress);
    if (result == TvUndistortResult::urFailed)
        return result;
    UBitmap = std::move(rectified);
    writeOutputs();
    return result;
}
