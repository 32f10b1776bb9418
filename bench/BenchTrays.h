#pragma once

#include "core/vekCoreBlocks.h"
#include "core/vekSegments.h"
#include "images/vekImage.h"
#include "images/vekImageContainer.h"
#include "images/vekImageGeometry.h"
#include "logformats/vekTemplates.h"

#include <QFile>
#include <QImage>
#include <QString>

#include <algorithm>
#include <array>
#include <numeric>
#include <random>
#include <vector>

// The synthetic borehole the core calculation and the Data Input page are measured on: 300 trays,
// 10,000 segments, 1,000 spacers, 300 core blocks and 30,000 items at full size. Each image is a
// tray of five rows with one block at its top, its segments and spacers laid along the rows and the
// items on the segments. Elements are placed in a shuffled order, as a geologist jumping between
// trays would, but the hole itself is a plausible one: the trays follow each other down the hole,
// each block's depth the one before it plus the run the tray's core came from, with 95 % of that
// run recovered.
struct RvTrayCounts
{
    static constexpr int cSegmentsPerImage = 10000 / 300 + 1;
    static constexpr int cSpacersPerImage = 1000 / 300 + 1;
    static constexpr int cItemsPerImage = 30000 / 300;
    static int Images(double aScale) { return std::max(1, int(std::lround(300 * aScale))); }
};

// The markers the trays are logged with: three kinds of point item share the items.
struct RvTrayMarkers
{
    TvDataMarker *fBlocks = nullptr;
    TvDataMarker *fSegments = nullptr;
    TvDataMarker *fSpacers = nullptr;
    std::array<TvDataMarker *, 3> fPoints{};
};

inline RvTrayMarkers vAddTrayMarkers(TvDataMarkerContainer &aMarkers)
{
    return {aMarkers.AddDataMarker(QStringLiteral("Blocks"), TvDataMarker::dmCoreBlock),
            aMarkers.AddDataMarker(QStringLiteral("Core"), TvDataMarker::dmSegment),
            aMarkers.AddDataMarker(QStringLiteral("Spacers"), TvDataMarker::dmSpacer),
            {aMarkers.AddDataMarker(QStringLiteral("Samples"), TvDataMarker::dmPoint),
             aMarkers.AddDataMarker(QStringLiteral("Joints"), TvDataMarker::dmPoint),
             aMarkers.AddDataMarker(QStringLiteral("Veins"), TvDataMarker::dmPoint)}};
}

// aCount tray photographs, each a copy of one small JPEG in aFolder, added to aContainer with the
// frame aFrameDim at 1000 pixels a metre and a 60 mm core.
inline std::vector<TvImage *> vAddTrayImages(TvImageContainer &aContainer, const QString &aFolder, int aCount,
                                             TvFrameDim *aFrameDim)
{
    const QString photo = aFolder + QStringLiteral("/photo.jpg");
    if (!QFile::exists(photo)) {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::white);
        image.save(photo, "JPEG");
    }
    std::vector<TvImage *> images;
    for (int i = 0; i < aCount; ++i) {
        const QString name = aFolder + QStringLiteral("/tray%1.jpg").arg(i);
        QFile::copy(photo, name);
        TvImage *image = aContainer.AddImage(name);
        image->setFrameDim(aFrameDim);
        image->Geometry()->setPixPerMetre(1000);
        image->Geometry()->setCoreDiamM(0.06);
        images.push_back(image);
    }
    return images;
}

// Logs every tray of aImages. aPlaceItem(aMarker, aImage, aSegment, aPosition) places one item on
// a segment; the caller decides what kind of object an item is.
template <typename PlaceItem>
void vLayOutTrays(const std::vector<TvImage *> &aImages, TvCoreBlockLog &aBlocks, TvSegmentLog &aSegments,
                  TvSpacerLog &aSpacers, const RvTrayMarkers &aMarkers, PlaceItem &&aPlaceItem)
{
    constexpr int segmentsPerImage = RvTrayCounts::cSegmentsPerImage;
    constexpr int spacersPerImage = RvTrayCounts::cSpacersPerImage;
    std::vector<int> order(aImages.size());
    std::iota(order.begin(), order.end(), 0);
    std::mt19937 random(7);
    std::shuffle(order.begin(), order.end(), random);
    constexpr double cSegmentLengthM = 0.18; // 180 pixels at 1000 pixels a metre
    constexpr double cSpacerLengthM = 0.02;
    constexpr double cCorePerTrayM = segmentsPerImage * cSegmentLengthM + spacersPerImage * cSpacerLengthM;
    constexpr double cRunPerTrayM = cCorePerTrayM / 0.95;
    for (int i : order) {
        TvImage *image = aImages[size_t(i)];
        TvCoreBlock *block = aBlocks.PlaceCoreBlock(aMarkers.fBlocks, image, {20, 100}, true);
        block->setCoreBlockDepthM(10.0 + cRunPerTrayM * i);
        std::vector<TvSegment *> segments;
        const int perRow = (segmentsPerImage + spacersPerImage) / 5 + 1;
        for (int k = 0; k < segmentsPerImage + spacersPerImage; ++k) {
            const double x = 50 + 200.0 * (k % perRow);
            const double y = 100 + 100.0 * (k / perRow);
            if (k % (segmentsPerImage / spacersPerImage + 1) == 3) {
                aSpacers.PlaceSpacer(aMarkers.fSpacers, image, {x + 100, y})->setLengthM(cSpacerLengthM);
                continue;
            }
            TvSegment *segment = aSegments.PlaceSegment(aMarkers.fSegments, image, {x, y});
            segment->setEndPoint({x + 180, y});
            segment->setCoreBreak(TvCoreBreak(k % 3));
            segments.push_back(segment);
        }
        for (int k = 0; k < RvTrayCounts::cItemsPerImage; ++k) {
            TvSegment *segment = segments[size_t(random() % segments.size())];
            aPlaceItem(aMarkers.fPoints[size_t(k % 3)], image, segment,
                       RvFPoint{segment->StartPoint().X + double(random() % 180), segment->StartPoint().Y});
        }
    }
}
