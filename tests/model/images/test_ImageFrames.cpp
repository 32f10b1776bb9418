/*
 * Tests the frames of an image: the eight-point R-frame, the two-point E-frame and the four-point
 * U-frame. Placing the R-frame locks it, and while it is locked, dragging point 4 spans a
 * rectangle from point 0 with the midpoints recentred; any other move unlocks it. The E-frame
 * keeps its second corner at or beyond its first. Each frame saves to and loads from a record of
 * its points followed by flag bytes.
 */
#include "vekCore/LogFormatFixtures.h"
#include "ModelFakes.h"

#include <gtest/gtest.h>

namespace {

// Class GUIDs that head each frame's record, passed to RecordBytes to build the expected bytes.
const QUuid kRFrameClass(QStringLiteral("{F2BA3BE2-2540-4412-9EEC-21526A4D64E7}"));
const QUuid kEFrameClass(QStringLiteral("{C2C27672-AE5F-4447-949B-D99FD9437892}"));
const QUuid kUFrameClass(QStringLiteral("{2A25AC93-834B-4CE6-BE37-E47B33B02FA0}"));

void expectPoint(const RvFPoint &aActual, double aX, double aY)
{
    EXPECT_DOUBLE_EQ(aActual.X, aX);
    EXPECT_DOUBLE_EQ(aActual.Y, aY);
}

class ImageFrames : public ::testing::Test
{
protected:
    // The frame references below bind through fImage, so fImage must stay declared first; members
    // initialise in declaration order.
    TvImage fImage{QStringLiteral("/nowhere")};
    TvImage::TvRFrame &fRFrame = *fImage.RFrame();
    TvImage::TvEFrame &fEFrame = *fImage.EFrame();
};

TEST_F(ImageFrames, placingLocksTheFrameAndDraggingPointFourSpansARectangleFromPointZero)
{
    fRFrame.Place({100, 50});
    EXPECT_TRUE(fRFrame.Placed());
    EXPECT_TRUE(fRFrame.Locked());

    TransmitCounter counter(&fRFrame);
    // Point 0 is (100, 50), so X is held at 100 and the midpoints 3 and 7 land at Y = (50 + 300) /
    // 2 = 175.
    fRFrame.setPoints(4, {40, 300}); // left of point 0: X is held at point 0's
    EXPECT_EQ(counter.fCount, 1);
    EXPECT_TRUE(fRFrame.Locked());
    expectPoint(fRFrame.getPoints(4), 100, 300);
    expectPoint(fRFrame.getPoints(2), 100, 50);
    expectPoint(fRFrame.getPoints(6), 100, 300);
    expectPoint(fRFrame.getPoints(3), 100, 175);
    expectPoint(fRFrame.getPoints(7), 100, 175);
    expectPoint(fRFrame.getPoints(1), 100, 50);

    // Corners become 0 (100, 50), 2 (300, 50), 4 (300, 250) and 6 (100, 250), so midpoint 1 is
    // (200, 50) and midpoint 3 is (300, 150).
    fRFrame.setPoints(4, {300, 250});
    expectPoint(fRFrame.getPoints(2), 300, 50);
    expectPoint(fRFrame.getPoints(6), 100, 250);
    expectPoint(fRFrame.getPoints(1), 200, 50);
    expectPoint(fRFrame.getPoints(3), 300, 150);
    expectPoint(fRFrame.getPoints(5), 200, 250);
    expectPoint(fRFrame.getPoints(7), 100, 150);

    // The first other move unlocks the frame and moves only that midpoint.
    const auto before = fRFrame.PointsArray();
    fRFrame.setPoints(1, {210, 40});
    EXPECT_FALSE(fRFrame.Locked());
    for (int i = 0; i < 8; ++i) {
        if (i != 1)
            expectPoint(fRFrame.getPoints(i), before[i].X, before[i].Y);
    }
    expectPoint(fRFrame.getPoints(1), 210, 40);
}

TEST_F(ImageFrames, movingACornerOfAnUnlockedFrameRecentresTheTwoMidpointsBesideIt)
{
    fRFrame.Place({0, 0});
    fRFrame.setPoints(4, {100, 100});
    fRFrame.setPoints(3, {120, 50}); // unlocks
    // Midpoint 7 becomes ((0 - 20) / 2, (100 - 10) / 2) = (-10, 45), and midpoint 1 becomes ((-20
    // + 100) / 2, (-10 + 0) / 2) = (40, -5).
    fRFrame.setPoints(0, {-20, -10});
    expectPoint(fRFrame.getPoints(7), -10, 45);  // between 6 (0,100) and 0
    expectPoint(fRFrame.getPoints(1), 40, -5);   // between 0 and 2 (100,0)
    expectPoint(fRFrame.getPoints(3), 120, 50);  // untouched
    // Point 4 of an unlocked frame moves on its own, like every other corner.
    fRFrame.setPoints(4, {10, 10});
    expectPoint(fRFrame.getPoints(4), 10, 10);
    expectPoint(fRFrame.getPoints(2), 100, 0);
    // Indices run from 0 to 7; index 8 raises EvAssertion.
    EXPECT_THROW(fRFrame.setPoints(8, {0, 0}), EvAssertion);
}

TEST_F(ImageFrames, theExtentRectangleKeepsItsMaximumCornerAtOrBeyondItsMinimumCorner)
{
    fEFrame.Place({RvFPoint{10, 20}, RvFPoint{200, 100}});
    TransmitCounter counter(&fEFrame);

    fEFrame.setPoints(1, {5, 150}); // left of point 0: X stays at point 0's
    expectPoint(fEFrame.getPoints(1), 10, 150);
    fEFrame.setPoints(1, {300, 0}); // above point 0: Y stays at point 0's
    expectPoint(fEFrame.getPoints(1), 300, 20);

    // Y 10 is already above point 1's Y 20, so only X is clamped.
    fEFrame.setPoints(0, {400, 10}); // beyond point 1 in X: X pulled back to point 1's
    expectPoint(fEFrame.getPoints(0), 300, 10);
    expectPoint(fEFrame.getPoints(1), 300, 20);
    // Each of the three setPoints calls transmits once, clamped or not.
    EXPECT_EQ(counter.fCount, 3);
}

TEST(ImageFrameRecords, framesAreStoredAsTheirPointsAndFlags)
{
    TvImage image(QStringLiteral("/nowhere"));
    image.RFrame()->changeIDGUID(guidN(1));
    image.RFrame()->Place({1.5, 2.5});
    image.RFrame()->setPoints(4, {9, 8});

    RecordBytes rframe(kRFrameClass, 1, guidN(1));
    for (const RvFPoint &p : image.RFrame()->PointsArray())
        rframe.dbl(p.X).dbl(p.Y);
    // Two one-byte flags follow the eight points; after loading, they make the copy report Locked.
    rframe.u8(1).u8(1);
    EXPECT_EQ(image.RFrame()->SaveToBytes(), rframe.Data());
    // A 36-byte header, eight points of two 8-byte doubles, and two flag bytes: 166 bytes.
    EXPECT_EQ(image.RFrame()->SaveToBytes().size(), 36 + 8 * 16 + 2);

    image.UFrame()->changeIDGUID(guidN(2));
    image.UFrame()->Place({RvFPoint{1, 2}, RvFPoint{3, 4}, RvFPoint{5, 6}, RvFPoint{7, 8}});
    EXPECT_EQ(image.UFrame()->SaveToBytes(),
              RecordBytes(kUFrameClass, 1, guidN(2)).dbl(1).dbl(2).dbl(3).dbl(4).dbl(5).dbl(6).dbl(7).dbl(8).Data());

    TvImage copy(QStringLiteral("/nowhere"));
    // An E-frame record holds just its two points as four doubles.
    copy.EFrame()->LoadFromBytes(RecordBytes(kEFrameClass, 1, guidN(3)).dbl(1).dbl(2).dbl(30).dbl(40));
    expectPoint(copy.EFrame()->getPoints(1), 30, 40);
    copy.RFrame()->LoadFromBytes(rframe);
    EXPECT_TRUE(copy.RFrame()->Locked());
    expectPoint(copy.RFrame()->getPoints(4), 9, 8);
}

} // namespace
