#pragma once

#include <QImage>
#include <QRect>

#include <cstddef>
#include <memory>
#include <vector>

// The picture as the view shows it at one scale, kept between frames so that painting a frame is a
// plain copy. A rectified tray photograph has up to 48 megapixels: scaling it for every frame would
// make panning crawl, and a whole enlarged copy would take gigabytes. So the cache holds the part
// of the scaled picture around what is visible (at small scales that is the whole picture), and
// scales it from a pyramid of halved copies so that even a zoom step costs little.
class TvaScaledPicture
{
public:
    void SetPicture(const QImage &aPicture);
    const QImage &Picture() const { return fLevels.front(); }
    bool IsNull() const { return fLevels.front().isNull(); }

    // The whole picture's size at aScale, in scaled pixels.
    QSize ScaledSize(double aScale) const;

    // A tile of the picture scaled by aScale that covers aVisible (scaled pixels, clipped to the
    // scaled picture); TileOrigin() tells where the tile lies. Rebuilt only when the scale changed
    // (then just what is visible) or the view moved off the tile (then with slack around it).
    const QImage &Tile(double aScale, const QRect &aVisible);
    QPoint TileOrigin() const { return fTileRect.topLeft(); }

    // Forgets the tile and lets its pixels go (the picture stays), e.g. when a page is hidden.
    void DropTile();

private:
    // The memory of the tile's pixels, kept from one tile to the next: a zoom step builds a tile
    // of many megabytes, and memory fresh from the system costs a fault on every page it spans.
    // The tile, and every copy made of it, share it: it is used again only once they have gone.
    struct TvTileStore
    {
        explicit TvTileStore(size_t aBytes);
        ~TvTileStore();
        TvTileStore(const TvTileStore &) = delete;
        TvTileStore &operator=(const TvTileStore &) = delete;
        uchar *Bits;
        size_t Bytes;
    };

    const QImage &level(int aIndex);
    void buildTile(double aScale, const QRect &aTileRect);
    // An image of aSize in aFormat on the kept store, or on a new one where the kept one is too
    // small, far too large, or still shared with a copy of an earlier tile. Its pixels are not set.
    QImage tileImage(const QSize &aSize, QImage::Format aFormat);

    std::vector<QImage> fLevels{QImage()}; // [0] the picture, [k] halved k times, built on demand
    std::shared_ptr<TvTileStore> fTileStore;
    QImage fTile;
    QRect fTileRect;
    double fTileScale = 0.0;
};
