#include "GraphicsTestSupport.h"

#include "picture/vek2DPlot.h"

#include <cmath>
#include <limits>

namespace {

class PlotTest : public ::testing::Test
{
protected:
    void SetUp() override { vShowWithViewport(fPlot, QSize(200, 150)); }
    Tv2DPlot fPlot;
};

TEST_F(PlotTest, AxesMapValuesLinearlyBetweenTheirMargins)
{
    struct Case
    {
        double Value;
        int X, Y;
    } cases[] = {
        {0.0, 50, 100},   {1.0, 150, 50},  {0.5, 100, 75},     {1.0 / 3.0, 83, 83},
        {2.0, 250, 0},    {-1.0, -50, 150}, {-0.505, 0, 125}, // truncation toward zero
        {std::numeric_limits<double>::quiet_NaN(), -1, -1},
        {1e300, 1000000, -1000000}, {-1e300, -1000000, 1000000}, // far off, yet a pixel
    };
    for (const Case &c : cases) {
        EXPECT_EQ(fPlot.XAxis()->ValToPixel(c.Value), c.X) << c.Value;
        EXPECT_EQ(fPlot.YAxis()->ValToPixel(c.Value), c.Y) << c.Value;
    }
    EXPECT_DOUBLE_EQ(fPlot.XAxis()->PixelToVal(100), 0.5);
    EXPECT_DOUBLE_EQ(fPlot.YAxis()->PixelToVal(100), 0.0);
    EXPECT_DOUBLE_EQ(fPlot.YAxis()->PixelToVal(0), 2.0);
}

TEST_F(PlotTest, RoundTripsOverAMovedRangeAndDegenerateAxesGiveMinusOne)
{
    Tv2DXAxis &x = *fPlot.XAxis();
    x.setMinVal(-250.0);
    x.setMaxVal(1750.0);
    x.setPixelMargin(20);
    for (int pixel : {0, 20, 97, 180, 199})
        EXPECT_EQ(x.ValToPixel(x.PixelToVal(pixel) + 1e-9), pixel);

    x.setMaxVal(-250.0);
    EXPECT_EQ(x.ValToPixel(0.0), -1);
    EXPECT_EQ(x.ValToPixel(-250.0), -1);

    x.setMaxVal(1.0);
    x.setPixelMargin(100); // 2 x margin = width
    EXPECT_EQ(x.PixelToVal(100), -1.0);
    fPlot.YAxis()->setPixelMargin(75);
    EXPECT_EQ(fPlot.YAxis()->PixelToVal(10), -1.0);
}

TEST_F(PlotTest, PaintsWhiteWithGreyAxisLinesAndNothingIsHitExceptAddedNodes)
{
    EXPECT_EQ(fPlot.XAxis()->Caption(), QStringLiteral("X"));
    EXPECT_EQ(fPlot.YAxis()->Caption(), QStringLiteral("Y"));
    const QImage shown = vFrame(fPlot);
    EXPECT_EQ(shown.pixel(180, 20), qRgb(255, 255, 255));
    EXPECT_EQ(shown.pixel(50, 20), qRgb(0x80, 0x80, 0x80));
    EXPECT_EQ(shown.pixel(150, 140), qRgb(0x80, 0x80, 0x80));
    EXPECT_EQ(shown.pixel(10, 100), qRgb(0x80, 0x80, 0x80));
    EXPECT_EQ(shown.pixel(190, 50), qRgb(0x80, 0x80, 0x80));
    for (const QPoint p : {QPoint(50, 20), QPoint(10, 100), QPoint(100, 75)})
        EXPECT_EQ(fPlot.ControlAt(p), nullptr);

    TvaPath series(*fPlot.RootControl());
    series.setHasMouseEvents(true);
    series.setColor(0x0000FF);
    series.Elements() = {RvFPoint{double(fPlot.XAxis()->ValToPixel(0.2)), double(fPlot.YAxis()->ValToPixel(0.2))},
                         RvFPoint{double(fPlot.XAxis()->ValToPixel(0.8)), double(fPlot.YAxis()->ValToPixel(0.2))}};
    const QImage withSeries = vFrame(fPlot);
    EXPECT_EQ(withSeries.pixel(100, 90), qRgb(255, 0, 0));
    EXPECT_EQ(fPlot.ControlAt({100, 90}), &series);
}

// At one scale the axis that would stretch its range further takes the other's scale and sits centred
// in its room: on a plot of 100 x 50 pixels between the margins, a metre is as many pixels either way.
TEST_F(PlotTest, EqualScaleGivesBothAxesOneScaleWithTheNarrowerRangeCentred)
{
    struct Case
    {
        const char *fWhat;
        double fMinX, fMaxX, fMinY, fMaxY;
        int fLeft, fRight, fBottom, fTop; // the pixels of the axes' minima and maxima
    } cases[] = {
        // 5 px a unit, set by the 50 px high room: the 50 px of x sit in the middle of its 100.
        {"square range", 0, 10, 0, 10, 75, 125, 100, 50},
        // 10 px a unit either way fills both rooms: nothing changes.
        {"range of the room's shape", -5, 5, 0, 5, 50, 150, 100, 50},
        // 1 px a unit, set by x: y's 10 px sit in the middle of its 50.
        {"wide range", 0, 100, -10, 0, 50, 150, 80, 70},
        {"far from the origin", 5000, 5010, 7000, 7010, 75, 125, 100, 50},
    };
    fPlot.setEqualScale(true);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fWhat);
        Tv2DXAxis &x = *fPlot.XAxis();
        Tv2DYAxis &y = *fPlot.YAxis();
        x.setMinVal(c.fMinX);
        x.setMaxVal(c.fMaxX);
        y.setMinVal(c.fMinY);
        y.setMaxVal(c.fMaxY);
        EXPECT_EQ(x.ValToPixel(c.fMinX), c.fLeft);
        EXPECT_EQ(x.ValToPixel(c.fMaxX), c.fRight);
        EXPECT_EQ(y.ValToPixel(c.fMinY), c.fBottom);
        EXPECT_EQ(y.ValToPixel(c.fMaxY), c.fTop);
        EXPECT_EQ((c.fRight - c.fLeft) * (c.fMaxY - c.fMinY), (c.fBottom - c.fTop) * (c.fMaxX - c.fMinX));
        for (const int pixel : {0, 37, 75, 100, 199}) {
            EXPECT_EQ(x.ValToPixel(x.PixelToVal(pixel) + 1e-9), pixel);
            EXPECT_EQ(y.ValToPixel(y.PixelToVal(pixel % 150) - 1e-9), pixel % 150);
        }
        EXPECT_EQ(x.ValToPixel(std::numeric_limits<double>::quiet_NaN()), -1);
    }

    // A new shape of the plot takes a new scale: 100 x 100 pixels of room draw the square range square.
    vShowWithViewport(fPlot, QSize(200, 200));
    EXPECT_EQ(fPlot.XAxis()->ValToPixel(5000), 50);
    EXPECT_EQ(fPlot.YAxis()->ValToPixel(7000), 150);
    EXPECT_EQ(fPlot.YAxis()->ValToPixel(7010), 50);

    // An axis without extent maps to -1 as before; so does the other then map on its own.
    fPlot.YAxis()->setMaxVal(7000);
    EXPECT_EQ(fPlot.YAxis()->ValToPixel(7000), -1);
    EXPECT_EQ(fPlot.XAxis()->ValToPixel(5010), 150);

    // Off again, each axis fills its own room.
    fPlot.setEqualScale(false);
    vShowWithViewport(fPlot, QSize(200, 150));
    fPlot.YAxis()->setMaxVal(7010);
    EXPECT_EQ(fPlot.XAxis()->ValToPixel(5000), 50);
    EXPECT_EQ(fPlot.YAxis()->ValToPixel(7010), 50);
    EXPECT_EQ(fPlot.YAxis()->ValToPixel(7000), 100);
}

TEST_F(PlotTest, PressesNeitherPanNorZoom)
{
    int presses = 0;
    fPlot.SetOnMouseDown([&](TvaGraphicsAreaControl *, Qt::MouseButton, TvShiftState, int, int) { ++presses; });
    vFrame(fPlot);
    QTest::mousePress(fPlot.viewport(), Qt::LeftButton, {}, {100, 75});
    QTest::mouseMove(fPlot.viewport(), {60, 40});
    QTest::mouseRelease(fPlot.viewport(), Qt::LeftButton, {}, {60, 40});
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(fPlot.XAxis()->ValToPixel(0.5), 100);
    EXPECT_EQ(fPlot.ViewScale(), 1.0);
}

} // namespace
