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
