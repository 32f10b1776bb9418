/*
 * Turns floating positions into pixels and draws lines, frames, focus rectangles and shades on a
 * QPainter. TCanvasHelper keeps a pen position: MoveTo sets it, LineTo draws from it and moves it,
 * and DrawLine is MoveTo then LineTo. The colour and width variants change a copy of the current
 * pen and pass it to drawLineWith, which puts the previous pen back after the line. The shade
 * keeps one static image that grows to the largest rectangle asked for.
 */
#include "vekCanvasHelper.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

QPoint vRoundToPixel(const RvFPoint &aPoint)
{
    // std::nearbyint follows the current rounding mode; in the default mode 2.5 becomes 2 and 3.5
    // becomes 4.
    return QPoint(int(std::nearbyint(aPoint.X)), int(std::nearbyint(aPoint.Y)));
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
    // The end point becomes the new start, so successive LineTo calls draw a connected polyline.
    fPenPos = aPoint;
}

void TCanvasHelper::DrawLine(const RvFPoint &aFrom, const RvFPoint &aTo)
{
    MoveTo(aFrom);
    LineTo(aTo);
}

void TCanvasHelper::drawLineWith(const RvFPoint &aFrom, const RvFPoint &aTo, const QPen &aPen)
{
    // The whole pen is saved, style and cap included, so the canvas leaves this call with the pen
    // it came with.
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

void vDrawDarkTransparentRect(QPainter &aBuffer, const QRect &aRect)
{
    if (aRect.isEmpty())
        return;
    // The raster engine blends an image about three times faster than it fills with a translucent
    // colour, and every handle on a picture is shaded: keep one shade image and blend a piece of it.
    static QImage shade;
    // Each side grows on its own: a 40x10 request after a 10x40 one leaves a 40x40 image, refilled
    // whole.
    if (shade.width() < aRect.width() || shade.height() < aRect.height()) {
        shade = QImage(std::max(shade.width(), aRect.width()), std::max(shade.height(), aRect.height()),
                       QImage::Format_ARGB32_Premultiplied);
        shade.fill(QColor::fromRgba(0x7F000000));
    }
    // Only the top-left piece of the image, of the rectangle's size, is blended.
    aBuffer.drawImage(aRect.topLeft(), shade, QRect(QPoint(0, 0), aRect.size()));
}

void vFrameRect(QPainter &aCanvas, const QRect &aRect, const QColor &aColor)
{
    if (aRect.isEmpty())
        return;
    // Four one-pixel strips; for a 10x5 rectangle at (0,0) they lie on rows 0 and 4 and columns 0
    // and 9.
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
    // Saving and restoring the painter gives back its antialiasing, pen and brush.
    aCanvas.save();
    aCanvas.setRenderHint(QPainter::Antialiasing, false);
    aCanvas.setPen(QPen(Qt::black, 1, Qt::DotLine));
    aCanvas.setBrush(Qt::NoBrush);
    // drawRect with a one-pixel pen covers width + 1 pixels: shrink so the frame stays inside.
    aCanvas.drawRect(aRect.adjusted(0, 0, -1, -1));
    aCanvas.restore();
}
