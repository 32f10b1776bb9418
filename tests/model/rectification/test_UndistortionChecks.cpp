/*
 * Tests the undistortion checks, where an empty QString means the input passed and any non-empty
 * text describes the problem. The order check must accept a frame regardless of which corner comes
 * first, and reject crossed, mirrored or collapsed ones. The JPEG check must reject truncated,
 * non-JPEG and missing files. The fit check weighs the frame against the photograph's size and a
 * memory budget.
 */
#include "ModelFakes.h"
#include "rectification/vekUndistortionChecks.h"

#include <algorithm>
#include <functional>


#include <gtest/gtest.h>

namespace {

TEST(UndistortionChecks, cornersMustRunClockwiseWithoutCrossingAndEncloseAnArea)
{
    const RvRawFrame good = vRectangleRawFrame(40, 30, 360, 190);
    EXPECT_EQ(vRawFrameOrderProblem(good), QString());

    // Turned a quarter on the photograph: still the tray seen from above.
    RvRawFrame turned = good;
    // Rotating by two elements changes which point comes first but keeps the cyclic order, so the
    // check must not assume a fixed starting corner.
    std::rotate(turned.begin(), turned.begin() + 2, turned.end());
    EXPECT_EQ(vRawFrameOrderProblem(turned), QString());

    struct Case {
        const char *name;
        std::function<void(RvRawFrame &)> spoil;
    };
    const Case cases[] = {
        {"bow tie: bottom corners swapped", [](RvRawFrame &f) { std::swap(f[4], f[6]); }},
        {"mirrored: left and right swapped", [](RvRawFrame &f) { std::swap(f[0], f[2]); std::swap(f[4], f[6]); }},
        {"all points in one place", [](RvRawFrame &f) { f.fill({100, 100}); }},
    };
    for (const Case &c : cases) {
        RvRawFrame frame = good;
        c.spoil(frame);
        // Streaming the case name labels which spoiled frame failed to be reported.
        EXPECT_FALSE(vRawFrameOrderProblem(frame).isEmpty()) << c.name;
    }
}

TEST(UndistortionChecks, aJPEGCutOffBeforeItsEndMarkerIsIncomplete)
{
    TestDir dir;
    QImage picture(300, 200, QImage::Format_RGB32);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x)
            picture.setPixel(x, y, qRgb(x % 256, y, (x * y) % 256));
    const QString whole = dir.File(QStringLiteral("whole.jpg"));
    ASSERT_TRUE(picture.save(whole, "jpg"));
    EXPECT_TRUE(vJPEGIsComplete(whole));

    const QByteArray bytes = readFile(whole);
    const QString cut = dir.File(QStringLiteral("cut.jpg"));
    // Keeping two thirds of the bytes drops the tail of the file.
    writeFile(cut, bytes.left(bytes.size() * 2 / 3));
    // The decoder itself accepts the cut file: that is why the check exists.
    EXPECT_FALSE(QImage(cut).isNull());
    EXPECT_FALSE(vJPEGIsComplete(cut));

    const QString notJpeg = dir.File(QStringLiteral("text.jpg"));
    writeFile(notJpeg, "not a photograph");
    EXPECT_FALSE(vJPEGIsComplete(notJpeg));
    // A file that does not exist also counts as incomplete rather than failing the test.
    EXPECT_FALSE(vJPEGIsComplete(dir.File(QStringLiteral("missing.jpg"))));
}

TEST(UndistortionChecks, aFrameMustLieMostlyOnThePhotographAndItsPictureFitInMemory)
{
    const QSize photo(400, 220);
    const RvVector tray{1.0, 0.5, 0.1};
    // 2^40 bytes leaves the memory budget out of play, so only geometry decides the next checks.
    const qint64 plenty = qint64(1) << 40;
    EXPECT_EQ(vRawFrameFitProblem(photo, vRectangleRawFrame(40, 30, 360, 190), tray, plenty), QString());
    // Partly off the edge is normal for a tray photographed tightly.
    EXPECT_EQ(vRawFrameFitProblem(photo, vRectangleRawFrame(-40, 30, 360, 190), tray, plenty), QString());
    // Spanning 300 to 900 on a 400-wide photo leaves only 100 of 600 columns on it, while -40 to
    // 360 above keeps 360 of 400.
    EXPECT_FALSE(vRawFrameFitProblem(photo, vRectangleRawFrame(300, 30, 900, 190), tray, plenty).isEmpty());
    EXPECT_FALSE(vRawFrameFitProblem(photo, vRectangleRawFrame(1000, 1000, 1400, 1200), tray, plenty).isEmpty());
    // A 256 KiB budget is too small, and the message must name memory as the cause.
    EXPECT_TRUE(vRawFrameFitProblem(photo, vRectangleRawFrame(40, 30, 360, 190), tray, 256 * 1024)
                    .contains(QStringLiteral("memory")));
}

} // namespace
