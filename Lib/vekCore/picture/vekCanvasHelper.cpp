#include "picture/vekCanvasHelper.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

QPoint vRoundToPixel(const RvFPoint &aPoint)
{
    // Far-off vertices of a path are still drawn toward the right side; the clamp keeps the
    // conversion defined.
    constexpr double limit = 1.0e9;
    return QPoint(vRoundToInt(std::clamp(aPoint.X, -limit, limit)), vRoundToInt(std::clamp(aPoint.Y, -limit, limit)));
}

void RvaGraphicsProperties::SaveCanvas(const QPainter &aCanvas)
{
    Pen = aCanvas.pen();
    Brush = aCanvas.brush();
}

void RvaGraphicsProperties::RestoreCanvas(QPainter &aCanvas) const
{
    aCanvas.setPen(Pen);
    aCanvas.setBrush(Brush);
}

TCanvasHelper::TCanvasHelper(TvaPaintBuffer &aBuffer) : fCanvas(aBuffer.Painter()), fBuffer(&aBuffer) {}

bool TCanvasHelper::writesThin(const QPen &aPen, qreal aWidth) const
{
    // A cosmetic pen differs from a one-pixel one only under a transform, where the buffer hands
    // the line to the painter with a pen of its own.
    return fBuffer && aWidth == 1.0 && aPen.style() == Qt::SolidLine && aPen.capStyle() == Qt::SquareCap &&
           !aPen.isCosmetic() && aPen.brush().style() == Qt::SolidPattern;
}

void TCanvasHelper::lineTo(const QPoint &aPoint, const QColor &aColor)
{
    // Most lines are written without the painter; one that goes to it with a pen of its own gives
    // the caller's back.
    const QPen pen = fCanvas.pen();
    const QLine line(fPenPos, aPoint);
    if (fBuffer->DrawThinLines(&line, 1, aColor))
        fCanvas.setPen(pen);
    fPenPos = aPoint;
}

bool TCanvasHelper::drawThin(const RvFPoint &aFrom, const RvFPoint &aTo, const QColor &aColor, double aWidth)
{
    if (!writesThin(fCanvas.pen(), aWidth))
        return false;
    MoveTo(aFrom);
    lineTo(vRoundToPixel(aTo), aColor);
    return true;
}

void TCanvasHelper::LineTo(const QPoint &aPoint)
{
    const QPen &pen = fCanvas.pen();
    if (writesThin(pen, pen.widthF())) {
        lineTo(aPoint, pen.color());
        return;
    }
    fCanvas.drawLine(fPenPos, aPoint);
    fPenPos = aPoint;
}

void TCanvasHelper::DrawLine(const RvFPoint &aFrom, const RvFPoint &aTo)
{
    MoveTo(aFrom);
    LineTo(aTo);
}

void TCanvasHelper::drawLineWith(const RvFPoint &aFrom, const RvFPoint &aTo, const QPen &aPen)
{
    const QPen previous = fCanvas.pen();
    fCanvas.setPen(aPen);
    DrawLine(aFrom, aTo);
    fCanvas.setPen(previous);
}

void TCanvasHelper::DrawLine(const RvFPoint &aFrom, const RvFPoint &aTo, TvColor aColor)
{
    if (drawThin(aFrom, aTo, vColorToQColor(aColor), fCanvas.pen().widthF()))
        return;
    QPen pen = fCanvas.pen();
    pen.setColor(vColorToQColor(aColor));
    drawLineWith(aFrom, aTo, pen);
}

void TCanvasHelper::DrawLine(const RvFPoint &aFrom, const RvFPoint &aTo, TvColor aColor, int aWidth)
{
    if (drawThin(aFrom, aTo, vColorToQColor(aColor), aWidth))
        return;
    QPen pen = fCanvas.pen();
    pen.setColor(vColorToQColor(aColor));
    pen.setWidth(aWidth);
    drawLineWith(aFrom, aTo, pen);
}

void TCanvasHelper::DrawLineW(const RvFPoint &aFrom, const RvFPoint &aTo, int aWidth)
{
    if (drawThin(aFrom, aTo, fCanvas.pen().color(), aWidth))
        return;
    QPen pen = fCanvas.pen();
    pen.setWidth(aWidth);
    drawLineWith(aFrom, aTo, pen);
}

TvaPaintBuffer::TvaPaintBuffer(QPainter &aPainter, const QRect &aClip) : fPainter(&aPainter), fClip(aClip) {}

TvaPaintBuffer::TvaPaintBuffer()
    : fScratch(std::make_unique<QImage>(1, 1, QImage::Format_RGB32)),
      fScratchPainter(std::make_unique<QPainter>(fScratch.get()))
{
    fPainter = fScratchPainter.get();
}

TvaPaintBuffer::~TvaPaintBuffer() = default;

QImage *TvaPaintBuffer::directPixels() const
{
    if (fScratch)
        return nullptr;
    QPaintDevice *device = fPainter->device();
    if (!device)
        return nullptr;
    if (device->devType() != QInternal::Image)
        return nullptr;
    QImage *image = static_cast<QImage *>(device);
    const QImage::Format format = image->format();
    // A shared image would be copied on the first write, away from the painter.
    if ((format != QImage::Format_RGB32 && format != QImage::Format_ARGB32_Premultiplied) || !image->isDetached())
        return nullptr;
    if (image->devicePixelRatio() != 1.0 || !fPainter->worldTransform().isIdentity() ||
        fPainter->testRenderHint(QPainter::Antialiasing) || fPainter->opacity() != 1.0 ||
        fPainter->compositionMode() != QPainter::CompositionMode_SourceOver)
        return nullptr;
    return image;
}

namespace {

// x * a / 255 on each byte of a pixel, rounded as the painter rounds when it blends a colour.
inline quint32 byteMul(quint32 aPixel, quint32 aAlpha)
{
    quint32 t = (aPixel & 0xff00ff) * aAlpha;
    t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
    t &= 0xff00ff;
    quint32 x = ((aPixel >> 8) & 0xff00ff) * aAlpha;
    x = x + ((x >> 8) & 0xff00ff) + 0x800080;
    x &= 0xff00ff00;
    return x | t;
}

// Whether a line runs along a row, a column or a diagonal, so that the pixels it covers are
// beyond doubt: its ends and every step between. A line of no length is left to the painter.
inline bool straightLine(const QLine &aLine)
{
    const int dx = std::abs(aLine.dx()), dy = std::abs(aLine.dy());
    return (dx | dy) != 0 && (dx == 0 || dy == 0 || dx == dy);
}

// Lines at most this many pixels across and down: an enlarged trace is made of them.
constexpr int cShortLine = 3;
// How far around a short stroke's start its pixels are looked for.
constexpr int cShapeReach = cShortLine + 4;

// The pixels the painter covers with each short one-pixel line, from its start. The painter
// places a line whose ends are whole pixels the same wherever it lies, so each shape is asked of
// the painter once and then written wherever such a line is drawn.
struct RvShortLineShapes
{
    std::vector<QPoint> Pixels[(2 * cShortLine + 1) * (2 * cShortLine + 1)];

    static size_t slot(int aDX, int aDY) { return size_t((aDY + cShortLine) * (2 * cShortLine + 1) + aDX + cShortLine); }
};

const RvShortLineShapes &shortLineShapes()
{
    static const RvShortLineShapes shapes = [] {
        RvShortLineShapes result;
        const int size = 2 * cShapeReach + 1;
        const QPoint origin(cShapeReach, cShapeReach);
        QImage canvas(size, size, QImage::Format_RGB32);
        for (int dy = -cShortLine; dy <= cShortLine; ++dy) {
            for (int dx = -cShortLine; dx <= cShortLine; ++dx) {
                canvas.fill(Qt::black);
                {
                    QPainter painter(&canvas);
                    painter.setPen(QPen(Qt::white, 1, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
                    painter.drawLine(QLine(origin, origin + QPoint(dx, dy)));
                }
                for (int y = 0; y < size; ++y)
                    for (int x = 0; x < size; ++x)
                        if (canvas.pixel(x, y) != qRgb(0, 0, 0))
                            result.Pixels[RvShortLineShapes::slot(dx, dy)].push_back(QPoint(x, y) - origin);
            }
        }
        return result;
    }();
    return shapes;
}

// Longer lines, up to this many pixels across and down: a segment's outline or an interval's
// joining line zoomed out. There are too many shapes of them to ask for all at once; each is asked
// of the painter the first time such a line is drawn, and kept.
constexpr int cCachedLine = 255;
// How far around a longer line's ends its pixels are looked for.
constexpr int cCachedMargin = 4;
// Shapes kept at most; beyond that the kept ones are let go and asked for again as needed.
constexpr size_t cCachedShapes = 4096;

// The pixels the painter covers with a one-pixel line from the origin to (aDX, aDY), as the short
// strokes' shapes: the painter places such a line the same wherever it lies.
const std::vector<QPoint> &cachedLineShape(int aDX, int aDY)
{
    thread_local std::unordered_map<quint32, std::vector<QPoint>> shapes;
    const quint32 key = (quint32(aDX + cCachedLine) << 16) | quint32(aDY + cCachedLine);
    if (const auto found = shapes.find(key); found != shapes.end())
        return found->second;
    if (shapes.size() >= cCachedShapes)
        shapes.clear();
    const QPoint origin(cCachedMargin + std::max(0, -aDX), cCachedMargin + std::max(0, -aDY));
    QImage canvas(std::abs(aDX) + 2 * cCachedMargin + 1, std::abs(aDY) + 2 * cCachedMargin + 1, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    {
        QPainter painter(&canvas);
        painter.setPen(QPen(Qt::white, 1, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        painter.drawLine(QLine(origin, origin + QPoint(aDX, aDY)));
    }
    std::vector<QPoint> pixels;
    for (int y = 0; y < canvas.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(canvas.constScanLine(y));
        for (int x = 0; x < canvas.width(); ++x)
            if (row[x] != qRgb(0, 0, 0))
                pixels.push_back(QPoint(x, y) - origin);
    }
    return shapes.emplace(key, std::move(pixels)).first->second;
}

} // namespace

void TvaPaintBuffer::DrawDarkTransparentRect(const QRect &aRect)
{
    QRect area = aRect & fClip;
    if (area.isEmpty())
        return;
    QImage *image = directPixels();
    if (!image) {
        fPainter->fillRect(area, QColor::fromRgba(0x7F000000));
        return;
    }
    area &= image->rect();
    // Black at alpha 0x7F over an opaque pixel: the colour keeps 0x80 of 0xFF of each byte, and
    // the pixel stays opaque (0x7F + 0x80).
    uchar *const bits = image->bits();
    const qsizetype stride = image->bytesPerLine();
    // Handles lie scattered over a frame far larger than the cache, each row of a shade on a line
    // of memory of its own: all rows are asked for before the first is blended, so that they
    // arrive together rather than one after the other.
    for (int y = area.top(); y < area.top() + area.height(); ++y) {
        const auto *row = reinterpret_cast<const quint32 *>(bits + y * stride);
        __builtin_prefetch(row + area.left(), 1);
        __builtin_prefetch(row + area.left() + area.width() - 1, 1);
    }
    for (int y = area.top(); y < area.top() + area.height(); ++y) {
        auto *pixel = reinterpret_cast<quint32 *>(bits + y * stride) + area.left();
        for (int x = 0; x < area.width(); ++x)
            pixel[x] = 0x7F000000u + byteMul(pixel[x], 0x80);
    }
}

void TvaPaintBuffer::FillRect(const QRect &aRect, const QColor &aColor)
{
    // Only an opaque colour given as red, green and blue is written here: the painter converts one
    // given in another colour model its own way. A colour equals its RGB form only when it is given
    // as RGB, and then that form is a plain copy, not a conversion.
    const bool opaqueRgb = aColor.alpha() == 255 && aColor == aColor.toRgb();
    QImage *image = opaqueRgb ? directPixels() : nullptr;
    if (!image) {
        fPainter->fillRect(aRect, aColor);
        return;
    }
    const QRect area = aRect & fClip & image->rect();
    if (area.isEmpty())
        return;
    const quint32 value = 0xFF000000u | aColor.rgb();
    uchar *const bits = image->bits();
    const qsizetype stride = image->bytesPerLine();
    for (int y = area.top(); y < area.top() + area.height(); ++y)
        std::fill_n(reinterpret_cast<quint32 *>(bits + y * stride) + area.left(), area.width(), value);
}

bool TvaPaintBuffer::DrawThinLines(const QLine *aLines, int aCount, const QColor &aColor)
{
    if (aCount <= 0)
        return false;
    QImage *image = aColor.alpha() == 255 ? directPixels() : nullptr;
    if (!image) {
        fPainter->setPen(QPen(aColor, 1, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        fPainter->drawLines(aLines, aCount);
        return true;
    }
    const quint32 value = 0xFF000000u | aColor.rgb();
    uchar *const bits = image->bits();
    const qsizetype stride = image->bytesPerLine();
    const QRect clip = fClip & image->rect();
    const int left = clip.left(), top = clip.top(), right = clip.right(), bottom = clip.bottom();
    const auto put = [&](int aX, int aY) {
        if (aX >= left && aX <= right && aY >= top && aY <= bottom)
            reinterpret_cast<quint32 *>(bits + aY * stride)[aX] = value;
    };
    const RvShortLineShapes &shapes = shortLineShapes();
    bool penSet = false;
    for (int i = 0; i < aCount; ++i) {
        const QLine &line = aLines[i];
        if (std::abs(line.dx()) <= cShortLine && std::abs(line.dy()) <= cShortLine) {
            const std::vector<QPoint> &pixels = shapes.Pixels[RvShortLineShapes::slot(line.dx(), line.dy())];
            // Most short strokes lie wholly inside the part painted (a shape's pixels were taken
            // from a canvas reaching cShapeReach around the line's start): no pixel need be asked.
            const int x1 = line.x1(), y1 = line.y1();
            if (x1 - cShapeReach >= left && x1 + cShapeReach <= right && y1 - cShapeReach >= top && y1 + cShapeReach <= bottom) {
                for (const QPoint &pixel : pixels)
                    reinterpret_cast<quint32 *>(bits + (y1 + pixel.y()) * stride)[x1 + pixel.x()] = value;
            } else {
                for (const QPoint &pixel : pixels)
                    put(x1 + pixel.x(), y1 + pixel.y());
            }
            continue;
        }
        if (!straightLine(line)) {
            const int x1 = line.x1(), y1 = line.y1(), x2 = line.x2(), y2 = line.y2();
            // Only a line wholly inside the part painted: the painter cuts the others at the clip.
            if (std::abs(line.dx()) <= cCachedLine && std::abs(line.dy()) <= cCachedLine &&
                std::min(x1, x2) - cCachedMargin >= left && std::max(x1, x2) + cCachedMargin <= right &&
                std::min(y1, y2) - cCachedMargin >= top && std::max(y1, y2) + cCachedMargin <= bottom) {
                for (const QPoint &pixel : cachedLineShape(line.dx(), line.dy()))
                    reinterpret_cast<quint32 *>(bits + (y1 + pixel.y()) * stride)[x1 + pixel.x()] = value;
                continue;
            }
            if (!penSet) {
                fPainter->setPen(QPen(aColor, 1, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
                penSet = true;
            }
            fPainter->drawLine(line);
            continue;
        }
        const int steps = std::max(std::abs(line.dx()), std::abs(line.dy()));
        const int sx = line.dx() > 0 ? 1 : line.dx() < 0 ? -1 : 0;
        const int sy = line.dy() > 0 ? 1 : line.dy() < 0 ? -1 : 0;
        int x = line.x1(), y = line.y1();
        for (int k = 0; k <= steps; ++k, x += sx, y += sy)
            put(x, y);
    }
    return penSet;
}

TvaColorCanvas::TvaColorCanvas(QImage &aImage, const QRect &aClip)
    : fImage(&aImage), fClip(aClip & aImage.rect()), fPainter(&aImage)
{
    fPainter.setRenderHint(QPainter::Antialiasing, false);
    fPainter.setClipRect(fClip);
}

TvaColorCanvas::TvaColorCanvas() : fScratch(1, 1, QImage::Format_RGB32), fImage(&fScratch), fPainter(&fScratch) {}

TvaColorCanvas::~TvaColorCanvas() = default;

QColor TvaColorCanvas::IndexColor(quint32 aColorIndex)
{
    return QColor(int(aColorIndex & 0xFF), int((aColorIndex >> 8) & 0xFF), int((aColorIndex >> 16) & 0xFF));
}

void TvaColorCanvas::FillRect(const QRect &aRect, quint32 aColorIndex)
{
    const QRect area = aRect & fClip;
    if (area.isEmpty())
        return;
    const QRgb pixel = IndexColor(aColorIndex).rgb();
    // bits() once: scanLine() would check for sharing on every line.
    uchar *const bits = fImage->bits();
    const qsizetype stride = fImage->bytesPerLine();
    for (int y = area.top(); y < area.top() + area.height(); ++y)
        std::fill_n(reinterpret_cast<QRgb *>(bits + y * stride) + area.left(), area.width(), pixel);
}

void vFrameRect(QPainter &aCanvas, const QRect &aRect, const QColor &aColor)
{
    if (aRect.isEmpty())
        return;
    const int l = aRect.left(), t = aRect.top(), w = aRect.width(), h = aRect.height();
    aCanvas.fillRect(QRect(l, t, w, 1), aColor);
    aCanvas.fillRect(QRect(l, t + h - 1, w, 1), aColor);
    aCanvas.fillRect(QRect(l, t, 1, h), aColor);
    aCanvas.fillRect(QRect(l + w - 1, t, 1, h), aColor);
}

void vDrawFocusRect(QPainter &aCanvas, const QRect &aRect)
{
    if (aRect.isEmpty())
        return;
    aCanvas.save();
    aCanvas.setRenderHint(QPainter::Antialiasing, false);
    aCanvas.setPen(QPen(Qt::black, 1, Qt::DotLine));
    aCanvas.setBrush(Qt::NoBrush);
    // drawRect with a one-pixel pen covers width + 1 pixels: shrink so the frame stays inside.
    aCanvas.drawRect(aRect.adjusted(0, 0, -1, -1));
    aCanvas.restore();
}
