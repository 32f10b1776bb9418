#include "vekCore/LogFormatFixtures.h"
#include "ModelFakes.h"
#include "mesh/vekSort.h"
#include "images/vekCoreOffsetCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

const QUuid kGeometryClass(QStringLiteral("{C12994F3-FAD2-40B5-B986-6A2B4676856F}"));
const QUuid kDividersClass(QStringLiteral("{5FE66167-DAE0-4ADC-BE4B-21582C4FB761}"));

void expectVector(const RvVector &aActual, const RvVector &aExpected)
{
    EXPECT_NEAR(aActual.X, aExpected.X, 1e-12);
    EXPECT_NEAR(aActual.Y, aExpected.Y, 1e-12);
    EXPECT_NEAR(aActual.Z, aExpected.Z, 1e-12);
}

// A rectified tray: frame corners from (100, 50) to (1100, 550) pixels, a frame of 1.0 x 0.5 m
// with 0.1 m blocks, so 1000 pixels per metre on both axes.
class ImageGeometry : public ::testing::Test
{
protected:
    ImageGeometry()
    {
        fFrameDim = TvFrameDim::Make(QStringLiteral("Tray"), 1.0, 0.5, 0.1);
        fFrameDim->MakeNewIDGUID();
        fImage.UFrame()->Place({RvFPoint{100, 50}, RvFPoint{1100, 50}, RvFPoint{1100, 550}, RvFPoint{100, 550}});
    }

    TvImage fImage{QStringLiteral("/nowhere")};
    TvImage::TvGeometry &fGeometry = *fImage.Geometry();
    std::unique_ptr<TvFrameDim> fFrameDim;
};

TEST_F(ImageGeometry, frameDimensionsGiveTheScaleOfTheUFrame)
{
    TransmitCounter counter(&fImage);
    fImage.setFrameDim(fFrameDim.get());
    EXPECT_EQ(counter.fCount, 1);
    EXPECT_DOUBLE_EQ(fGeometry.XPixPerMetre(), 1000.0);
    EXPECT_DOUBLE_EQ(fGeometry.YPixPerMetre(), 1000.0);
    EXPECT_EQ(fImage.FrameDimIDGUID(), fFrameDim->IDGUID());
    EXPECT_FALSE(fGeometry.PixPerMetreSet()); // only the rectification marks it set
    expectVector(fGeometry.ObserverPositionM(), vZero);

    // A frame of zero width gives no scale and keeps the GUID of the last good frame.
    auto flat = TvFrameDim::Make(QStringLiteral("Flat"), 1.0, 0.0, 0.1);
    flat->MakeNewIDGUID();
    fImage.setFrameDim(flat.get());
    EXPECT_EQ(fImage.FrameDim(), flat.get());
    EXPECT_EQ(fGeometry.XPixPerMetre(), 0.0);
    EXPECT_EQ(fGeometry.YPixPerMetre(), 0.0);
    EXPECT_EQ(fImage.FrameDimIDGUID(), fFrameDim->IDGUID());
    EXPECT_FALSE(fImage.CanUndistort()); // the reference frame is not placed yet
}

TEST_F(ImageGeometry, withoutScaleTheGeometryIsUnavailableAndMapsEverythingToZero)
{
    fGeometry.setPixPerMetre(0.0);
    fGeometry.setCoreDiamM(0.06);
    EXPECT_FALSE(fGeometry.IsAvailable());
    expectVector(fGeometry.ImagePointToRWVectorM({500, 200}), vZero);
    expectVector(fGeometry.ImagePointToCylinderAxisPlaneM({500, 200}), vZero);
    const RvFPoint point = fGeometry.RWVectorMToImagePoint({0.5, 0.2, 0.1});
    EXPECT_EQ(point.X, 0.0);
    EXPECT_EQ(point.Y, 0.0);
    expectVector(fGeometry.ObserverPositionM(), vZero);
}

TEST_F(ImageGeometry, theObserverIsFixedUnlessCalculatedFromTheExtentAndTheFrameMargins)
{
    fImage.setFrameDim(fFrameDim.get());
    fImage.EFrame()->Place({RvFPoint{0, 0}, RvFPoint{1200, 600}});
    fGeometry.setPixPerMetre(1000.0);
    expectVector(fGeometry.ObserverPositionM(), TvImage::TvGeometry::cFixedObserverPositionM);

    // Margins of 0.1 m left and right, 0.05 m top and bottom: the camera sat above the middle,
    // 0.6 m up (half the extent's width times block height over the right margin).
    TransmitCounter counter(&fGeometry);
    fGeometry.setCalibrationMode(TvImage::cmCalculateObserverPosition);
    EXPECT_EQ(counter.fCount, 1);
    expectVector(fGeometry.ObserverPositionM(), {0.6, 0.3, -0.6});

    // A wider right margin moves the camera left: X = 1.3 * 0.1 / 0.3, Z = (1.3 - X) * -0.1 / 0.2.
    fImage.EFrame()->setPoints(1, {1300, 600});
    const double x = 1.3 * 0.1 / 0.3;
    expectVector(fGeometry.ObserverPositionM(), {x, 0.3, (1.3 - x) * -0.1 / 0.2});

    // An extent whose right edge is the frame's right edge gives no right margin: the fixed position.
    fImage.EFrame()->setPoints(1, {1100, 600});
    expectVector(fGeometry.ObserverPositionM(), TvImage::TvGeometry::cFixedObserverPositionM);
}

TEST_F(ImageGeometry, anOffsetThatPutsTheObserverAtOrInsideTheCoreIsRefused)
{
    // Not rectified yet: the fixed observer, 2 m above the frame plane.
    EXPECT_TRUE(fGeometry.ObserverOutsideCore(0.0));
    EXPECT_TRUE(fGeometry.ObserverOutsideCore(1.99));
    EXPECT_FALSE(fGeometry.ObserverOutsideCore(2.0));
    EXPECT_FALSE(fGeometry.ObserverOutsideCore(std::nan("")));

    // The calculated observer 0.6 m up: a core whose top is 0.6 m or more above the plane encloses it.
    fImage.setFrameDim(fFrameDim.get());
    fImage.EFrame()->Place({RvFPoint{0, 0}, RvFPoint{1200, 600}});
    fGeometry.setPixPerMetre(1000.0);
    fGeometry.setCalibrationMode(TvImage::cmCalculateObserverPosition);
    EXPECT_TRUE(fGeometry.ObserverOutsideCore(0.5999));
    EXPECT_TRUE(fGeometry.ObserverOutsideCore(-0.3));
    EXPECT_FALSE(fGeometry.ObserverOutsideCore(0.6001));
    EXPECT_FALSE(fGeometry.ObserverOutsideCore(5.0));
}

// The refusal shows the offset as typed and the limit as it is compared, rounded down to the
// micrometre: whole millimetres told a camera 433.33 mm up that 433.4 mm "must be less than 433 mm".
TEST_F(ImageGeometry, anOffsetRefusalShowsTheLimitAsItIsCompared)
{
    struct Case
    {
        bool fCalculated;
        double fOffsetMm;
        const char *fRefusal;
    };
    const Case cases[] = {
        {false, 1999.999, nullptr},
        {false, 2000.0, "A core offset of 2000 mm puts the camera inside the core: the offset must be less than 2000 mm."},
        {false, 2000.5, "A core offset of 2000.5 mm puts the camera inside the core: the offset must be less than 2000 mm."},
        // X = 1.3 * 0.1 / 0.3, Z = (1.3 - X) * -0.1 / 0.2: the camera 433.333... mm up.
        {true, 433.333, nullptr},
        {true, 433.4, "A core offset of 433.4 mm puts the camera inside the core: the offset must be less than 433.333 mm."},
        {true, 433.3334, "A core offset of 433.333 mm puts the camera inside the core: the offset must be less than 433.333 mm."},
        {true, 1500.0, "A core offset of 1500 mm puts the camera inside the core: the offset must be less than 433.333 mm."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.fCalculated ? "calculated " : "fixed ") << c.fOffsetMm);
        if (c.fCalculated) {
            fImage.setFrameDim(fFrameDim.get());
            fImage.EFrame()->Place({RvFPoint{0, 0}, RvFPoint{1300, 600}});
            fGeometry.setPixPerMetre(1000.0);
            fGeometry.setCalibrationMode(TvImage::cmCalculateObserverPosition);
        }
        EXPECT_EQ(vCoreOffsetRefusal(fImage, c.fOffsetMm / 1000.0), c.fRefusal ? QString::fromLatin1(c.fRefusal) : QString());
    }
}

TEST_F(ImageGeometry, linesOfSightMapBetweenImagePointsAndMetres)
{
    fImage.setFrameDim(fFrameDim.get());
    fImage.EFrame()->Place({RvFPoint{0, 0}, RvFPoint{1200, 600}});
    fGeometry.setPixPerMetre(1000.0);
    fGeometry.setCalibrationMode(TvImage::cmCalculateObserverPosition);
    fGeometry.setCoreDiamM(0.06);
    fGeometry.setCoreOffsetM(0.01);
    const RvVector observer = fGeometry.ObserverPositionM(); // (0.6, 0.3, -0.6)

    expectVector(fGeometry.ImagePointToRWVectorM({500, 200}), {0.5, 0.2, 0.0});

    // A point in the frame plane is seen where it is; one below it is seen nearer the camera's foot.
    const RvFPoint inPlane = fGeometry.RWVectorMToImagePoint({0.5, 0.2, 0.0});
    EXPECT_NEAR(inPlane.X, 500, 1e-9);
    EXPECT_NEAR(inPlane.Y, 200, 1e-9);
    const RvVector below{0.5, 0.2, 0.1};
    const double t = -observer.Z / (below.Z - observer.Z);
    const RvFPoint seen = fGeometry.RWVectorMToImagePoint(below);
    EXPECT_NEAR(seen.X, 1000 * (observer.X + (below.X - observer.X) * t), 1e-9);
    EXPECT_NEAR(seen.Y, 1000 * (observer.Y + (below.Y - observer.Y) * t), 1e-9);

    // The core axis lies at Z = 0.03 - 0.01 below the frame plane.
    const double s = (0.02 - observer.Z) / -observer.Z;
    expectVector(fGeometry.ImagePointToCylinderAxisPlaneM({500, 200}),
                 {observer.X + (0.5 - observer.X) * s, observer.Y + (0.2 - observer.Y) * s, 0.02});
}

TEST(ImageGeometryRecords, versionTwoHoldsBothScalesAndVersionOneOneScaleForBoth)
{
    TvImage image(QStringLiteral("/nowhere"));
    TvImage::TvGeometry &geometry = *image.Geometry();
    geometry.changeIDGUID(guidN(5));
    geometry.setPixPerMetre(812.5);
    geometry.setCoreDiamM(0.0635);
    EXPECT_EQ(geometry.SaveToBytes(), RecordBytes(kGeometryClass, 2, guidN(5))
                                          .dbl(812.5).dbl(812.5).u8(1)
                                          .dbl(0.0).u8(0)
                                          .dbl(0.0635).u8(1)
                                          .u8(TvImage::cmUseFixedObserverPosition)
                                          .Data());

    TvImage older(QStringLiteral("/nowhere"));
    older.Geometry()->LoadFromBytes(RecordBytes(kGeometryClass, 1, guidN(6))
                                        .dbl(640.0).u8(0)
                                        .dbl(0.005).u8(1)
                                        .dbl(0.047).u8(1)
                                        .u8(TvImage::cmCalculateObserverPosition));
    EXPECT_EQ(older.Geometry()->XPixPerMetre(), 640.0);
    EXPECT_EQ(older.Geometry()->YPixPerMetre(), 640.0);
    EXPECT_FALSE(older.Geometry()->PixPerMetreSet()); // the stored flag decides
    EXPECT_EQ(older.Geometry()->CoreOffsetM(), 0.005);
    EXPECT_EQ(older.Geometry()->CalibrationMode(), TvImage::cmCalculateObserverPosition);
}

// A tray rectified from (100, 50) to (1100, 450): its top edge is horizontal, so a point's depth is
// its Y - 50, and the dividers lie on the vertical through X = 600.
class TrayDividers : public ::testing::Test
{
protected:
    TrayDividers()
    {
        fImage.UFrame()->Place({RvFPoint{100, 50}, RvFPoint{1100, 50}, RvFPoint{1100, 450}, RvFPoint{100, 450}});
    }
    std::vector<double> dividerYs() const
    {
        std::vector<double> ys;
        for (int i = 0; i < fDividers.getDividerCount(); ++i)
            ys.push_back(fDividers.getDividerPoint(i).Y);
        return ys;
    }

    TvImage fImage{QStringLiteral("/nowhere")};
    TvImage::TvCoreTrayDividers &fDividers = *fImage.CoreTrayDividers();
};

TEST_F(TrayDividers, channelCountsLayTheDividersOutEvenlyDownToTheBottomRightCorner)
{
    fDividers.setChannelCount(4);
    EXPECT_TRUE(fDividers.Placed());
    EXPECT_EQ(fDividers.getChannelCount(), 4);
    EXPECT_EQ(dividerYs(), (std::vector<double>{150, 250, 350}));
    EXPECT_EQ(fDividers.TopRightCornerPoint().X, 1100);
    EXPECT_EQ(fDividers.TopRightCornerPoint().Y, 50);

    TransmitCounter counter(&fDividers);
    fDividers.setChannelCount(4);
    EXPECT_EQ(counter.fCount, 0);
    fDividers.setChannelCount(1);
    EXPECT_EQ(counter.fCount, 1);
    EXPECT_EQ(fDividers.getDividerCount(), 0);
    fDividers.setChannelCount(0);
    EXPECT_EQ(fDividers.getDividerCount(), 0);
}

TEST_F(TrayDividers, aDraggedDividerStaysBetweenItsNeighbours)
{
    fDividers.setChannelCount(4); // dividers at depths 100, 200, 300
    struct Case
    {
        int fIdx;
        RvFPoint fDrag;
        double fExpectedY;
    } cases[] = {
        {0, {900, -20}, 50},   // above the top edge: depth 0
        {2, {0, 900}, 450},    // below the bottom-right corner: its depth
        {1, {600, 40}, 50},    // above divider 0 (now at the top edge)
        {1, {600, 500}, 450},  // below divider 2
        {1, {123, 300}, 300},  // free: only its depth counts, the point goes onto the line
    };
    for (const Case &c : cases) {
        fDividers.setDividerPoint(c.fIdx, c.fDrag);
        EXPECT_NEAR(fDividers.getDividerPoint(c.fIdx).Y, c.fExpectedY, 1e-9) << "divider " << c.fIdx;
        EXPECT_NEAR(fDividers.getDividerPoint(c.fIdx).X, 600, 1e-9);
    }
    EXPECT_THROW(fDividers.setDividerPoint(3, {0, 0}), EvAssertion);
}

TEST_F(TrayDividers, aBottomRightCornerAboveTheTopEdgeIsPulledOntoIt)
{
    fDividers.setChannelCount(3);
    fDividers.setBottomRightCornerPoint({900, 20});
    EXPECT_NEAR(fDividers.BottomRightCornerPoint().X, 900, 1e-9);
    EXPECT_NEAR(fDividers.BottomRightCornerPoint().Y, 50, 1e-9);
    EXPECT_NEAR(fDividers.TopRightCornerPoint().X, 900, 1e-9);
    EXPECT_EQ(dividerYs(), (std::vector<double>{50, 50}));

    // The top edge now ends at X = 900, so the dividers lie on the vertical through X = 500.
    fDividers.setBottomRightCornerPoint({1000, 350});
    EXPECT_EQ(dividerYs(), (std::vector<double>{150, 250}));
    EXPECT_NEAR(fDividers.getDividerPoint(0).X, 500, 1e-9);
}

TEST_F(TrayDividers, channelsCountTheDividersAboveAPoint)
{
    fDividers.setChannelCount(4);
    const std::pair<double, int> cases[] = {{-10, 0}, {100, 0}, {150, 0}, {151, 1}, {250, 1}, {300, 2}, {400, 3}, {999, 3}};
    for (const auto &[y, channel] : cases)
        EXPECT_EQ(fDividers.GetChannel({250, y}), channel) << "y " << y;
}

TEST_F(TrayDividers, placedDividersOrderByChannelThenX)
{
    fDividers.setChannelCount(4);
    EXPECT_EQ(fDividers.ComparePoints({900, 120}, {200, 140}), 1);
    EXPECT_EQ(fDividers.ComparePoints({900, 140}, {200, 160}), -1);
    EXPECT_EQ(fDividers.ComparePoints({300, 100}, {300, 149}), 0);
    EXPECT_EQ(fDividers.ComparePoints({300, 260}, {100, 100}), 1);
}

TEST_F(TrayDividers, unplacedDividersOrderByRowsOneCoreDiameterApartAndTheOrderIsNotTransitive)
{
    fImage.Geometry()->setPixPerMetre(1000);
    fImage.Geometry()->setCoreDiamM(0.06); // rows 60 pixels apart
    ASSERT_FALSE(fDividers.Placed());
    EXPECT_EQ(fDividers.ComparePoints({500, 100}, {100, 150}), 1);  // one row: by X
    EXPECT_EQ(fDividers.ComparePoints({500, 100}, {100, 170}), -1); // next row down
    EXPECT_EQ(fDividers.ComparePoints({100, 170}, {500, 100}), 1);
    EXPECT_EQ(fDividers.ComparePoints({100, 100}, {100, 130}), 0);

    // Each point lies within a row of the next but not of the one after: a cycle. The merge sort
    // still returns every point once and stops.
    const RvFPoint a{300, 0}, b{200, 50}, c{100, 100};
    EXPECT_EQ(fDividers.ComparePoints(a, b), 1);
    EXPECT_EQ(fDividers.ComparePoints(b, c), 1);
    EXPECT_EQ(fDividers.ComparePoints(a, c), -1);
    std::vector<RvFPoint> points{a, b, c, a, b, c};
    vStableMergeSort(points,
                     [&](const RvFPoint &x, const RvFPoint &y) { return fDividers.ComparePoints(x, y) < 0; });
    EXPECT_EQ(points.size(), 6u);
    for (const RvFPoint &p : {a, b, c})
        EXPECT_EQ(std::count_if(points.begin(), points.end(), [&](const RvFPoint &q) { return q.Equal(p); }), 2);
}

// The tray order is a strict total order on the points at hand exactly where their rows (or
// channels) lie cleanly apart and so do the points along each row: then every shuffle of them
// sorts to one order. Where it is shown, the test shuffles and sorts to check it.
TEST_F(TrayDividers, theOrderIsStrictWhereRowsAndPointsAlongThemLieCleanlyApart)
{
    fImage.Geometry()->setPixPerMetre(1000);
    fImage.Geometry()->setCoreDiamM(0.06); // rows 60 pixels apart
    const double nan = std::nan("");
    struct Case
    {
        const char *fName;
        int fChannels; // 0: dividers not placed
        std::vector<RvFPoint> fPoints;
        bool fStrict;
    };
    const std::vector<Case> cases = {
        {"three rows far apart", 0, {{500, 100}, {100, 110}, {300, 200}, {900, 190}, {50, 300}, {60, 330}}, true},
        {"a row no taller than a core", 0, {{500, 100}, {100, 160}, {300, 130}}, true},
        {"rows that chain", 0, {{300, 0}, {200, 50}, {100, 100}}, false},
        {"two points at one X in a row", 0, {{300, 100}, {300, 120}, {500, 400}}, false},
        {"two points a hair apart in a row", 0, {{300, 100}, {300 + 1e-10, 120}}, false},
        {"one X in two rows", 0, {{300, 100}, {300, 300}}, true},
        {"a point that is not a number", 0, {{300, 100}, {nan, 300}}, false},
        {"no point", 0, {}, true},
        {"channels", 4, {{900, 120}, {200, 140}, {900, 160}, {100, 260}, {100, 400}}, true},
        {"one X twice in a channel", 4, {{300, 100}, {300, 149}}, false},
        {"one X in two channels", 4, {{300, 100}, {300, 151}}, true},
    };
    std::mt19937 random(3);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fName);
        if (c.fChannels > 0)
            fDividers.setChannelCount(c.fChannels);
        ASSERT_EQ(fDividers.Placed(), c.fChannels > 0);
        EXPECT_EQ(fDividers.OrdersStrictly(c.fPoints), c.fStrict);
        if (!c.fStrict)
            continue;
        const auto sorted = [&](std::vector<RvFPoint> aPoints) {
            vStableMergeSort(aPoints,
                             [&](const RvFPoint &x, const RvFPoint &y) { return fDividers.ComparePoints(x, y) < 0; });
            return aPoints;
        };
        const std::vector<RvFPoint> first = sorted(c.fPoints);
        for (int shuffle = 0; shuffle < 20; ++shuffle) {
            std::vector<RvFPoint> points = c.fPoints;
            std::shuffle(points.begin(), points.end(), random);
            const std::vector<RvFPoint> again = sorted(points);
            ASSERT_TRUE(std::equal(first.begin(), first.end(), again.begin(), again.end(),
                                   [](const RvFPoint &a, const RvFPoint &b) { return a.Equal(b); }));
        }
    }
}

TEST_F(TrayDividers, recordsHoldCornersAndDividersAndFirstVersionsAreLaidOutAgain)
{
    fDividers.changeIDGUID(guidN(7));
    fDividers.setChannelCount(2);
    const QByteArray expected = RecordBytes(kDividersClass, 2, guidN(7))
                                    .u8(1)
                                    .dbl(100).dbl(50)
                                    .dbl(1100).dbl(450)
                                    .dbl(1100).dbl(50)
                                    .i32(1)
                                    .dbl(600).dbl(250)
                                    .Data();
    EXPECT_EQ(fDividers.SaveToBytes(), expected);

    // An unplaced version 2 record stays as stored; a version 1 record is laid out from the U-frame.
    const auto stored = [](quint32 aVersion) {
        return RecordBytes(kDividersClass, aVersion, guidN(8)).u8(0).dbl(0).dbl(0).dbl(0).dbl(0).dbl(0).dbl(0)
            .i32(2).dbl(1).dbl(2).dbl(3).dbl(4).Data();
    };
    fDividers.LoadFromBytes(stored(2));
    EXPECT_FALSE(fDividers.Placed());
    EXPECT_EQ(fDividers.getDividerPoint(1).Y, 4);
    fDividers.LoadFromBytes(stored(1));
    EXPECT_TRUE(fDividers.Placed());
    EXPECT_EQ(dividerYs(), (std::vector<double>{50 + 400.0 / 3, 50 + 800.0 / 3}));

    // A count beyond the bytes left is refused before anything is allocated.
    EXPECT_THROW(fDividers.LoadFromBytes(RecordBytes(kDividersClass, 2, guidN(8)).u8(0).raw(QByteArray(48, 0))
                                             .i32(100000000).Data()),
                 EvPersistent);
}

} // namespace
