#include "picture/vekScaledPicture.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

void TvaScaledPicture::SetPicture(const QImage &aPicture)
{
    QImage picture = aPicture;
    // Every later copy and blend runs on the raster engine's fast paths only in these formats.
    if (!picture.isNull() && picture.format() != QImage::Format_RGB32 &&
        picture.format() != QImage::Format_ARGB32_Premultiplied)
        picture = picture.convertToFormat(picture.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                    : QImage::Format_RGB32);
    fLevels.assign(1, picture);
    DropTile();
}

TvaScaledPicture::TvTileStore::TvTileStore(size_t aBytes) : Bits(static_cast<uchar *>(std::malloc(std::max<size_t>(aBytes, 1)))), Bytes(aBytes)
{
    if (!Bits)
        throw std::bad_alloc();
}

TvaScaledPicture::TvTileStore::~TvTileStore() { std::free(Bits); }

void TvaScaledPicture::DropTile()
{
    fTile = QImage();
    fTileStore.reset();
    fTileRect = QRect();
    fTileScale = 0.0;
}

QSize TvaScaledPicture::ScaledSize(double aScale) const
{
    const QImage &picture = fLevels.front();
    return QSize(int(std::ceil(picture.width() * aScale)), int(std::ceil(picture.height() * aScale)));
}

const QImage &TvaScaledPicture::level(int aIndex)
{
    while (int(fLevels.size()) <= aIndex) {
        const QImage &previous = fLevels.back();
        if (previous.width() < 2 || previous.height() < 2)
            return fLevels.back();
        fLevels.push_back(previous.scaled(previous.width() / 2, previous.height() / 2, Qt::IgnoreAspectRatio,
                                          Qt::SmoothTransformation));
    }
    return fLevels[size_t(aIndex)];
}

namespace {

// Clears the pixels within aWidth of the image's edges as QImage::fill(Qt::transparent) would.
void clearRing(QImage &aImage, int aWidth)
{
    const quint32 cleared = aImage.format() == QImage::Format_RGB32 ? 0xFF000000u : 0u;
    const int width = aImage.width(), height = aImage.height();
    uchar *const bits = aImage.bits();
    const qsizetype stride = aImage.bytesPerLine();
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<quint32 *>(bits + y * stride);
        if (y < aWidth || y >= height - aWidth) {
            std::fill_n(line, width, cleared);
        } else {
            std::fill_n(line, std::min(aWidth, width), cleared);
            std::fill_n(line + std::max(0, width - aWidth), std::min(aWidth, width), cleared);
        }
    }
}

} // namespace

QImage TvaScaledPicture::tileImage(const QSize &aSize, QImage::Format aFormat)
{
    const qsizetype stride = qsizetype(aSize.width()) * 4;
    const size_t bytes = size_t(stride) * size_t(aSize.height());
    // The last tile is let go first: unless a copy of it lives on, its store is free again.
    fTile = QImage();
    // A store far larger than needed (after the view was enlarged) is given back.
    if (!fTileStore || fTileStore.use_count() > 1 || fTileStore->Bytes < bytes || fTileStore->Bytes / 4 > bytes) {
        fTileStore.reset();
        fTileStore = std::make_shared<TvTileStore>(bytes);
    }
    // The image holds a share of the store until it, and the last copy made of it, goes.
    auto *share = new std::shared_ptr<TvTileStore>(fTileStore);
    return QImage(fTileStore->Bits, aSize.width(), aSize.height(), stride, aFormat,
                  [](void *aShare) { delete static_cast<std::shared_ptr<TvTileStore> *>(aShare); }, share);
}

const QImage &TvaScaledPicture::Tile(double aScale, const QRect &aVisible)
{
    const QRect bounds(QPoint(0, 0), ScaledSize(aScale));
    const QRect visible = aVisible & bounds;
    if (IsNull() || visible.isEmpty() || aScale <= 0.0) {
        DropTile();
        return fTile;
    }
    if (aScale != fTileScale) {
        // A zoom step, often one of several in a row: only what shows is scaled. Enlarged, the
        // slack around it would be three times as much again.
        buildTile(aScale, visible);
    } else if (!fTileRect.contains(visible)) {
        // The view moves at this scale: half a view of slack on every side, so that small pans
        // stay on the tile.
        const int mx = visible.width() / 2, my = visible.height() / 2;
        buildTile(aScale, visible.adjusted(-mx, -my, mx, my) & bounds);
    }
    return fTile;
}

void TvaScaledPicture::buildTile(double aScale, const QRect &aTileRect)
{
    // The smallest halved copy that is still at least as large as the scaled picture: smooth
    // scaling from it never skips source pixels, and it is at most twice the tile's resolution.
    int levelIndex = 0;
    while (aScale * double(1 << (levelIndex + 1)) <= 1.0 && levelIndex < 30)
        ++levelIndex;
    const QImage &source = level(levelIndex);
    const QImage &picture = fLevels.front();
    const double fx = aScale * picture.width() / source.width();
    const double fy = aScale * picture.height() / source.height();

    const bool opaque = !picture.hasAlphaChannel();
    fTile = tileImage(aTileRect.size(), opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    // Only the source pixels under the tile (plus one for the filter's reach) are read.
    const QRectF sourceRect = QRectF(std::floor(aTileRect.left() / fx) - 1, std::floor(aTileRect.top() / fy) - 1,
                                     std::ceil(aTileRect.width() / fx) + 3, std::ceil(aTileRect.height() / fy) + 3) &
                              QRectF(source.rect());
    // An opaque picture drawn over the tile sets every pixel it covers whatever was there, and it
    // covers all but the last pixel or so on the right and at the bottom, where the picture's edge
    // falls within a pixel: only a ring along the edges is cleared first, and the whole tile where
    // the picture is not opaque or falls short of that (bounds as the painter will map them).
    const double left = sourceRect.left() * fx - aTileRect.left(), top = sourceRect.top() * fy - aTileRect.top();
    const double right = (sourceRect.left() + sourceRect.width()) * fx - aTileRect.left();
    const double bottom = (sourceRect.top() + sourceRect.height()) * fy - aTileRect.top();
    constexpr int ring = 3;
    if (opaque && left <= 0.0 && top <= 0.0 && right >= aTileRect.width() - ring && bottom >= aTileRect.height() - ring)
        clearRing(fTile, ring);
    else
        fTile.fill(Qt::transparent);
    QPainter painter(&fTile);
    // Enlarged, the photograph shows its own pixels, as a geologist placing points needs; reduced,
    // it is filtered so that fine fractures do not shimmer away.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, aScale < 1.0);
    painter.translate(-aTileRect.left(), -aTileRect.top());
    painter.scale(fx, fy);
    painter.drawImage(sourceRect, source, sourceRect);
    fTileRect = aTileRect;
    fTileScale = aScale;
}
