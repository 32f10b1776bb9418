#include "picture/vekCanvasHelper.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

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

void TCanvasHelper::LineTo(const QPoint &aPoint)
{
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
    QPen pen = fCanvas.pen();
    pen.setColor(vColorToQColor(aColor));
    drawLineWith(aFrom, aTo, pen);
}

void TCanvasHelper::DrawLine(const RvFPoint &aFrom, const RvFPoint &aTo, TvColor aColor, int aWidth)
{
    QPen pen = fCanvas.pen();
    pen.setColor(vColorToQColor(aColor));
    pen.setWidth(aWidth);
    drawLineWith(aFrom, aTo, pen);
}

void TCanvasHelper::DrawLineW(const RvFPoint &aFrom, const RvFPoint &aTo, int aWidth)
{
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

void TvaPaintBuffer::DrawDarkTransparentRect(const QRect &aRect)
{
    const QRect area = aRect & fClip;
    if (!area.isEmpty())
        fPainter->fillRect(area, QColor::fromRgba(0x7F000000));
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
