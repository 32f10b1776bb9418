#include "maths/vekUndistortionMaths.h"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// A photograph whose every pixel tells where it came from.
QImage patternImage(int aWidth, int aHeight)
{
    QImage image(aWidth, aHeight, QImage::Format_RGB32);
    for (int y = 0; y < aHeight; ++y)
        for (int x = 0; x < aWidth; ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, (x / 256) * 16 + y / 256));
    return image;
}

// A frame whose corners form an axis-parallel rectangle, each marker on its side's middle.
RvRawFrame rectangleFrame(double aLeft, double aTop, double aRight, double aBottom)
{
    const double midX = (aLeft + aRight) / 2;
    const double midY = (aTop + aBottom) / 2;
    return {FPoint(aLeft, aTop),     FPoint(midX, aTop),     FPoint(aRight, aTop),   FPoint(aRight, midY),
            FPoint(aRight, aBottom), FPoint(midX, aBottom), FPoint(aLeft, aBottom), FPoint(aLeft, midY)};
}

// A homography from frame metres to photograph pixels: a tray seen obliquely.
struct RvPerspective
{
    double h[9] = {1100, 140, 230, -60, 900, 120, 0.15, 0.35, 1};

    RvFPoint Map(double aX, double aY) const
    {
        const double w = h[6] * aX + h[7] * aY + h[8];
        return FPoint((h[0] * aX + h[1] * aY + h[2]) / w, (h[3] * aX + h[4] * aY + h[5]) / w);
    }
    // Corners and midpoints of a frame of the given size, as the camera sees them.
    RvRawFrame Frame(double aLength, double aWidth) const
    {
        return {Map(0, 0),           Map(aLength / 2, 0),      Map(aLength, 0),
                Map(aLength, aWidth / 2), Map(aLength, aWidth), Map(aLength / 2, aWidth),
                Map(0, aWidth),      Map(0, aWidth / 2)};
    }
};

struct RvOutputs
{
    QImage bitmap;
    RvUndistortedFrame uFrame{};
    RvExtentFrame eFrame{};
    double pixPerMetre = -1;
};

RvOutputs sentinelOutputs()
{
    RvOutputs outputs;
    outputs.bitmap = QImage(3, 2, QImage::Format_RGB32);
    outputs.bitmap.fill(qRgb(1, 2, 3));
    outputs.uFrame.fill(FPoint(-7, -7));
    outputs.eFrame.fill(FPoint(-7, -7));
    outputs.pixPerMetre = -7;
    return outputs;
}

void expectUntouched(const RvOutputs &aOutputs)
{
    const RvOutputs sentinel = sentinelOutputs();
    EXPECT_EQ(aOutputs.bitmap, sentinel.bitmap);
    for (const RvFPoint &p : aOutputs.uFrame)
        EXPECT_TRUE(p.Equal(FPoint(-7, -7)));
    for (const RvFPoint &p : aOutputs.eFrame)
        EXPECT_TRUE(p.Equal(FPoint(-7, -7)));
    EXPECT_EQ(aOutputs.pixPerMetre, -7);
}

TvUndistortResult run(const QImage &aRaw, const RvRawFrame &aFrame, const RvVector &aDimensions, RvOutputs &aOutputs,
                      const TvUndistortHaltFunction &aHalt = {}, const TvUndistortProgressFunction &aProgress = {})
{
    return Undistort(aRaw, aOutputs.bitmap, aFrame, aDimensions, aOutputs.uFrame, aOutputs.eFrame,
                     aOutputs.pixPerMetre, aHalt, aProgress);
}

TEST(Undistort, FrameScaleSizeAndOutputs)
{
    // A 1.0 m by 0.5 m frame whose corner parallelogram covers 2,000,000 square pixels.
    RvOutputs out = sentinelOutputs();
    ASSERT_EQ(run(patternImage(40, 30), rectangleFrame(0, 0, 2000, 1000), Vect(1.0, 0.5, 0.1), out),
              TvUndistortResult::urDone);
    EXPECT_GE(out.bitmap.width(), 2399);
    EXPECT_LE(out.bitmap.width(), 2400);
    EXPECT_GE(out.bitmap.height(), 1199);
    EXPECT_LE(out.bitmap.height(), 1200);
    EXPECT_EQ(out.bitmap.format(), QImage::Format_RGB32);
    EXPECT_NEAR(out.pixPerMetre, 2000, 1e-9);
    const RvFPoint corners[] = {FPoint(200, 100), FPoint(2200, 100), FPoint(2200, 1100), FPoint(200, 1100)};
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(out.uFrame[std::size_t(i)].Equal(corners[i], 1e-9)) << i;
    EXPECT_TRUE(out.eFrame[0].Equal(corners[0], 1e-9));
    EXPECT_TRUE(out.eFrame[1].Equal(corners[2], 1e-9));
}

TEST(Undistort, RectangleWithMiddleMarkersIsAUniformScaleWithBlackMargin)
{
    // The frame is the rectangle (20.5, 10.5) - (120.5, 60.5) in a 150 x 80 photograph; 2 m by 1 m keeps
    // its aspect, so the scale is 1 and rectified pixel (x, y) lands on raw (x - 10 + 20.5, y - 5 + 10.5),
    // half-way into raw pixel (x + 10, y + 5).
    const QImage raw = patternImage(150, 80);
    RvOutputs out = sentinelOutputs();
    ASSERT_EQ(run(raw, rectangleFrame(20.5, 10.5, 120.5, 60.5), Vect(2, 1, 0), out), TvUndistortResult::urDone);
    ASSERT_EQ(out.bitmap.size(), QSize(120, 60));
    int mismatches = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 120; ++x) {
            const int rx = x + 10;
            const int ry = y + 5;
            const QRgb expected = rx < 150 && ry < 80 ? raw.pixel(rx, ry) : qRgb(0, 0, 0);
            mismatches += out.bitmap.pixel(x, y) == expected ? 0 : 1;
        }
    EXPECT_EQ(mismatches, 0);

    // Shifted so that the margin reaches beyond the photograph's top left: black there. Rectified (x, y)
    // now lands on raw (x - 4.5, y - 2.5).
    ASSERT_EQ(run(raw, rectangleFrame(5.5, 2.5, 105.5, 52.5), Vect(2, 1, 0), out), TvUndistortResult::urDone);
    EXPECT_EQ(out.bitmap.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(out.bitmap.pixel(4, 20), qRgb(0, 0, 0));
    EXPECT_EQ(out.bitmap.pixel(5, 3), raw.pixel(0, 0));
    EXPECT_EQ(out.bitmap.pixel(50, 30), raw.pixel(45, 27));
}

TEST(Undistort, MarkersOnATruePerspectiveGiveThatPerspective)
{
    const RvPerspective camera;
    const double length = 1.2;
    const double width = 0.4;
    TvUndistortionMap map;
    ASSERT_TRUE(map.Setup(camera.Frame(length, width), Vect(length, width, 0)));
    const double m = map.MetresPerPixel();
    for (int y = 0; y < map.Height(); y += 7)
        for (int x = 0; x < map.Width(); x += 11) {
            const double fx = (x - 0.1 * length / m) * m;
            const double fy = (y - 0.1 * width / m) * m;
            ASSERT_TRUE(map.PixelMap(x, y).Equal(camera.Map(fx, fy), 1e-7)) << x << ", " << y;
        }
}

TEST(Undistort, PixelLoopIsBitIdenticalToThePixelByPixelForm)
{
    const RvPerspective camera;
    const QImage raw = patternImage(700, 520);
    const RvRawFrame frame = camera.Frame(0.5, 0.3);
    RvOutputs out = sentinelOutputs();
    ASSERT_EQ(run(raw, frame, Vect(0.5, 0.3, 0), out), TvUndistortResult::urDone);

    TvUndistortionMap map;
    ASSERT_TRUE(map.Setup(frame, Vect(0.5, 0.3, 0)));
    ASSERT_EQ(out.bitmap.size(), QSize(map.Width(), map.Height()));
    int mismatches = 0;
    int black = 0;
    for (int y = 0; y < map.Height(); ++y)
        for (int x = 0; x < map.Width(); ++x) {
            const QRgb expected = PixelColor(raw, map.PixelMap(x, y));
            mismatches += out.bitmap.pixel(x, y) == expected ? 0 : 1;
            black += expected == qRgb(0, 0, 0) ? 1 : 0;
        }
    EXPECT_EQ(mismatches, 0);
    // The picture is not trivially black or trivially full.
    EXPECT_GT(black, 0);
    EXPECT_LT(black, map.Width() * map.Height() / 2);
}

// FNV-1a over the visible pixels, row by row.
std::uint64_t pixelChecksum(const QImage &aImage)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (int y = 0; y < aImage.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(aImage.constScanLine(y));
        for (int x = 0; x < aImage.width(); ++x)
            for (int shift = 0; shift < 32; shift += 8) {
                hash ^= (line[x] >> shift) & 0xffu;
                hash *= 1099511628211ull;
            }
    }
    return hash;
}

TEST(Undistort, ObliquePhotographGivesThePinnedPicture)
{
    // A 0.4 m by 0.3 m frame seen obliquely in a 640 x 480 photograph: 425 x 318 rectified pixels, the
    // margin running off the photograph on the right. The positions below were worked out from the camera
    // by hand, none of them near a pixel's edge; the checksum pins every other pixel, so that no change to
    // the pixel loop's arithmetic, tiling or threading can move one unseen.
    const RvPerspective camera;
    const QImage raw = patternImage(640, 480);
    RvOutputs out = sentinelOutputs();
    ASSERT_EQ(run(raw, camera.Frame(0.4, 0.3), Vect(0.4, 0.3, 0), out), TvUndistortResult::urDone);
    ASSERT_EQ(out.bitmap.size(), QSize(425, 318));

    struct Pixel
    {
        int x, y;       // rectified
        int rawX, rawY; // where it lands in the photograph; -1 off the photograph
    };
    const Pixel pixels[] = {
        {60, 40, 260, 130},   // raw (260.18, 130.74)
        {200, 150, 421, 217}, // raw (421.59, 217.60)
        {300, 5, 535, 77},    // raw (535.74, 77.35)
        {400, 300, 620, 318}, // raw (620.63, 318.99)
        {424, 317, -1, -1},   // raw (642.48, 329.33): beyond the right edge
        {424, 0, -1, -1},     // raw (671.26, 63.18)
    };
    for (const Pixel &p : pixels) {
        const QRgb expected = p.rawX < 0 ? qRgb(0, 0, 0) : raw.pixel(p.rawX, p.rawY);
        EXPECT_EQ(out.bitmap.pixel(p.x, p.y), expected) << p.x << ", " << p.y;
    }
    EXPECT_EQ(pixelChecksum(out.bitmap), 15191935287017680321ull);
}

TEST(Undistort, GrayscalePhotographIsReadAsRGB)
{
    QImage gray(60, 40, QImage::Format_Grayscale8);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x)
            gray.scanLine(y)[x] = uchar((x * 4 + y) % 256);
    RvOutputs out = sentinelOutputs();
    ASSERT_EQ(run(gray, rectangleFrame(10.5, 10.5, 50.5, 30.5), Vect(2, 1, 0), out), TvUndistortResult::urDone);
    EXPECT_EQ(out.bitmap.format(), QImage::Format_RGB32);
    const int v = (14 * 4 + 12) % 256; // rectified (8, 4) shows raw (14, 12)
    EXPECT_EQ(out.bitmap.pixel(8, 4), qRgb(v, v, v));
}

TEST(Undistort, ProgressResetsOnceThenStepsEveryFewColumns)
{
    // A frame 208.5 pixels long gives a rectified width of Trunc(1.2 * 208.5) = 250, a step width of 3
    // and a step at columns 0, 3, ..., 249.
    std::vector<TvUndistortProgress> events;
    RvOutputs out = sentinelOutputs();
    ASSERT_EQ(run(patternImage(300, 200), rectangleFrame(10, 10, 218.5, 110), Vect(2.085, 1.0, 0), out, {},
                  [&](TvUndistortProgress p) { events.push_back(p); }),
              TvUndistortResult::urDone);
    ASSERT_EQ(out.bitmap.width(), 250);
    ASSERT_EQ(events.size(), 85u);
    EXPECT_EQ(events.front(), TvUndistortProgress::upReset);
    EXPECT_EQ(std::count(events.begin(), events.end(), TvUndistortProgress::upStep), 84);

    // A wide, low picture (250 by 12) still gets all 84 steps, several a row.
    events.clear();
    ASSERT_EQ(run(patternImage(300, 200), rectangleFrame(10, 10, 218.5, 20), Vect(20.85, 1.0, 0), out, {},
                  [&](TvUndistortProgress p) { events.push_back(p); }),
              TvUndistortResult::urDone);
    ASSERT_EQ(out.bitmap.size(), QSize(250, 12));
    EXPECT_EQ(events.size(), 85u);
}

TEST(Undistort, CancelBeforeTheStartTouchesNothing)
{
    RvOutputs out = sentinelOutputs();
    int progress = 0;
    EXPECT_EQ(run(patternImage(100, 100), rectangleFrame(10, 10, 90, 50), Vect(2, 1, 0), out, [] { return true; },
                  [&](TvUndistortProgress) { ++progress; }),
              TvUndistortResult::urCancelled);
    expectUntouched(out);
    EXPECT_EQ(progress, 0);
}

TEST(Undistort, CancelWhileTheImageIsPreparedSetsOnlyTheOutputs)
{
    int asked = 0;
    RvOutputs out = sentinelOutputs();
    // Asked at the start, after the frame's measures, then once the new image is prepared.
    EXPECT_EQ(run(patternImage(100, 100), rectangleFrame(10, 10, 90, 50), Vect(2, 1, 0), out,
                  [&] { return ++asked == 3; }),
              TvUndistortResult::urCancelled);
    EXPECT_EQ(out.bitmap, sentinelOutputs().bitmap);
    EXPECT_NEAR(out.pixPerMetre, 40, 1e-9);
    EXPECT_TRUE(out.eFrame[1].Equal(FPoint(88, 44), 1e-9));
}

// A user who cancels as progress step aStep comes in, counting the cancel questions and noting any
// callback that came on another thread than the one that built it.
struct RvCancelAtStep
{
    explicit RvCancelAtStep(int aStep) : step(aStep) {}

    TvUndistortHaltFunction Halt()
    {
        return [this] {
            noteThread();
            ++asked;
            return halt;
        };
    }
    TvUndistortProgressFunction Progress()
    {
        return [this](TvUndistortProgress p) {
            noteThread();
            if (p == TvUndistortProgress::upStep && ++steps == step) {
                halt = true;
                askedWhenHalted = asked;
            }
        };
    }
    void noteThread() { foreignCalls += std::this_thread::get_id() == caller ? 0 : 1; }

    const int step;
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> foreignCalls{0};
    int asked = 0;
    int askedWhenHalted = -1;
    int steps = 0;
    bool halt = false;
};

TEST(Undistort, CancelDuringThePixelsStopsAtTheNextQuestion)
{
    // White photographs whose frames give pictures white in the checked column from top to bottom; the
    // user cancels as a progress step comes in. A small picture is painted on the calling thread alone, a
    // large one is shared among painting threads. Either way the very next question stops the work, the
    // callbacks all come on the calling thread, and the picture has its size, is white from the top down
    // to no further than the rows progress has reported, and black in every row below.
    struct Case
    {
        const char *what;
        QSize photo;
        RvRawFrame frame;
        RvVector dimensions;
        int cancelAtStep;
        QSize picture;
        int allSteps;
        int column;
        double pixPerMetre;
        RvFPoint corner0;
        // On one thread the cancel comes before the last row; helpers may finish every strip before the
        // calling thread reports the step, and the cancel is then heard at the end.
        bool stopsEarly;
    };
    const Case cases[] = {
        // 192 by 96: 96 progress steps, one a row.
        {"one thread", QSize(200, 100), rectangleFrame(20, 10, 180, 90), Vect(2, 1, 0), 20, QSize(192, 96), 96, 100,
         80, FPoint(16, 8), true},
        // 1080 by 600: 99 steps; rectified (540, y) lands on raw (500, y + 10.5).
        {"shared among threads", QSize(1000, 700), rectangleFrame(50, 60.5, 950, 560.5), Vect(1.8, 1, 0), 50,
         QSize(1080, 600), 99, 540, 500, FPoint(90, 50), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QImage white(c.photo, QImage::Format_RGB32);
        white.fill(qRgb(255, 255, 255));
        RvCancelAtStep user(c.cancelAtStep);
        RvOutputs out = sentinelOutputs();
        ASSERT_EQ(run(white, c.frame, c.dimensions, out, user.Halt(), user.Progress()),
                  TvUndistortResult::urCancelled);
        EXPECT_EQ(user.foreignCalls.load(), 0);
        EXPECT_EQ(user.asked, user.askedWhenHalted + 1); // the very next question stops the work
        if (c.stopsEarly) {
            EXPECT_LT(user.steps, c.allSteps);
        }
        EXPECT_NEAR(out.pixPerMetre, c.pixPerMetre, 1e-9);
        EXPECT_TRUE(out.uFrame[0].Equal(c.corner0, 1e-9));
        ASSERT_EQ(out.bitmap.size(), c.picture);

        const int height = c.picture.height();
        int painted = 0;
        while (painted < height && out.bitmap.pixel(c.column, painted) == qRgb(255, 255, 255))
            ++painted;
        EXPECT_GT(painted, 0);
        EXPECT_LE(painted * c.allSteps, user.steps * height); // no row painted beyond what progress reported
        // Read as stored, not through QImage::pixel, which would show fresh zeroed memory as black too.
        for (int y = painted; y < height; ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(out.bitmap.constScanLine(y));
            for (int x = 0; x < c.picture.width(); x += 7)
                ASSERT_EQ(line[x], qRgb(0, 0, 0)) << x << ", " << y;
        }
    }
}

TEST(Undistort, ACancelQuestionThatThrowsWhilePaintingOnSeveralThreadsReachesTheCaller)
{
    // The worker treats anything thrown inside the rectification as a failed image; the painting threads
    // must stop and hand the exception on rather than end the program.
    QImage white(1000, 700, QImage::Format_RGB32);
    white.fill(qRgb(255, 255, 255));
    int steps = 0;
    const auto haltFunction = [&] {
        if (steps >= 30)
            throw std::runtime_error("the worker's flag could not be read");
        return false;
    };
    const auto progress = [&](TvUndistortProgress p) { steps += p == TvUndistortProgress::upStep ? 1 : 0; };
    RvOutputs out = sentinelOutputs();
    EXPECT_THROW(run(white, rectangleFrame(50, 60.5, 950, 560.5), Vect(1.8, 1, 0), out, haltFunction, progress),
                 std::runtime_error);
    EXPECT_EQ(out.bitmap, sentinelOutputs().bitmap);
}

TEST(Undistort, DegenerateInputFailsAndTouchesNothing)
{
    const QImage raw = patternImage(100, 80);
    const RvRawFrame good = rectangleFrame(10, 10, 90, 50);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    struct Case
    {
        const char *what;
        QImage raw;
        RvRawFrame frame;
        RvVector dimensions;
    };
    std::vector<Case> cases = {
        {"empty photograph", QImage(), good, Vect(2, 1, 0)},
        {"zero length", raw, good, Vect(0, 1, 0)},
        {"negative width", raw, good, Vect(2, -1, 0)},
        {"length not a number", raw, good, Vect(nan, 1, 0)},
        {"infinite width", raw, good, Vect(2, inf, 0)},
        // 60,000 by 100 pixels of frame for 600 m by 1 m: a rectified width of 72,000 pixels.
        {"output side above 65,500", raw, rectangleFrame(0, 0, 60000, 100), Vect(600, 1, 0)},
        // 80 by 0.5 pixels of frame for 160 m by 1 m: a rectified height of Trunc(0.6) pixels.
        {"output side below 1", raw, rectangleFrame(10, 10, 90, 10.5), Vect(160, 1, 0)},
    };
    RvRawFrame markerOnCorner = good;
    markerOnCorner[1] = markerOnCorner[0];
    cases.push_back({"midpoint marker on its corner", raw, markerOnCorner, Vect(2, 1, 0)});
    RvRawFrame markerOnFarCorner = good;
    markerOnFarCorner[3] = markerOnFarCorner[4];
    cases.push_back({"midpoint marker on the far corner", raw, markerOnFarCorner, Vect(2, 1, 0)});
    RvRawFrame markerBeyond = good;
    markerBeyond[5] = FPoint(-30, 50);
    cases.push_back({"midpoint marker beyond its side", raw, markerBeyond, Vect(2, 1, 0)});
    RvRawFrame flat = good;
    flat[6] = FPoint(50, 10); // corner 6 on the line through corners 0 and 2
    cases.push_back({"corners without area", raw, flat, Vect(2, 1, 0)});
    RvRawFrame notFinite = good;
    notFinite[2] = FPoint(nan, 10);
    cases.push_back({"marker not finite", raw, notFinite, Vect(2, 1, 0)});

    for (const Case &c : cases) {
        RvOutputs out = sentinelOutputs();
        EXPECT_EQ(run(c.raw, c.frame, c.dimensions, out), TvUndistortResult::urFailed) << c.what;
        expectUntouched(out);
    }
}

} // namespace
