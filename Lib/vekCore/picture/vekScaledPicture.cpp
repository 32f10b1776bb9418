#include "picture/vekScaledPicture.h"

#include <QPainter>

#include <cmath>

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

void TvaScaledPicture::DropTile()
{
    fTile = QImage();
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

const QImage &TvaScaledPicture::Tile(double aScale, const QRect &aVisible)
{
    const QRect bounds(QPoint(0, 0), ScaledSize(aScale));
    const QRect visible = aVisible & bounds;
    if (IsNull() || visible.isEmpty() || aScale <= 0.0) {
        DropTile();
        return fTile;
    }
    if (aScale != fTileScale || !fTileRect.contains(visible)) {
        // Half a view of slack on every side: small pans stay on the tile.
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

    fTile = QImage(aTileRect.size(), picture.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                : QImage::Format_RGB32);
    fTile.fill(Qt::transparent);
    // Only the source pixels under the tile (plus one for the filter's reach) are read.
    const QRectF sourceRect = QRectF(std::floor(aTileRect.left() / fx) - 1, std::floor(aTileRect.top() / fy) - 1,
                                     std::ceil(aTileRect.width() / fx) + 3, std::ceil(aTileRect.height() / fy) + 3) &
                              QRectF(source.rect());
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
