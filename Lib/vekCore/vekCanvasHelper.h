#pragma once

#include "vekColor.h"
#include "vekFPoint.h"

#include <QBrush>
#include <QColor>
#include <QPen>
#include <QPoint>
#include <QRect>

class QPainter;

// The nearest pixel of a position; halves go to the even neighbour, as the point rounding of the
// algebra unit does, so that a handle drawn at x.5 lands where its own rounding puts it.
QPoint vRoundToPixel(const RvFPoint &aPoint);

// A canvas's pen and brush (colours, widths and styles), saved before a node paints and put back
// afterwards, so that one node's drawing settings never leak into the next. Held as Qt's own pen
// and brush: saving shares them, and putting back an untouched pen costs nothing.
struct RvaGraphicsProperties
{
    QPen Pen;
    QBrush Brush;

    void SaveCanvas(const QPainter &aCanvas);
    void RestoreCanvas(QPainter &aCanvas) const;
};

// Line drawing on a canvas with a current pen position, in integer pixels or in RvFPoints rounded
// to the nearest pixel. The variants that take a colour or a width use it for that one line and
// give the pen its previous colour and width back.
class TCanvasHelper
{
public:
    explicit TCanvasHelper(QPainter &aCanvas) : fCanvas(aCanvas) {}

    void MoveTo(const QPoint &aPoint) { fPenPos = aPoint; }
    void LineTo(const QPoint &aPoint);
    void MoveTo(const RvFPoint &aPoint) { MoveTo(vRoundToPixel(aPoint)); }
    void LineTo(const RvFPoint &aPoint) { LineTo(vRoundToPixel(aPoint)); }

    void DrawLine(const RvFPoint &aFrom, const RvFPoint &aTo);
    void DrawLine(const RvFPoint &aFrom, const RvFPoint &aTo, TvColor aColor);
    void DrawLine(const RvFPoint &aFrom, const RvFPoint &aTo, TvColor aColor, int aWidth);
    void DrawLineW(const RvFPoint &aFrom, const RvFPoint &aTo, int aWidth);

    QPoint PenPos() const { return fPenPos; }

private:
    void drawLineWith(const RvFPoint &aFrom, const RvFPoint &aTo, const QPen &aPen);

    QPainter &fCanvas;
    QPoint fPenPos;
};

// Blends black at half opacity (alpha 127 of 255) over the rectangle: the shade under a handle.
void vDrawDarkTransparentRect(QPainter &aBuffer, const QRect &aRect);

// A one-pixel frame just inside the rectangle, whose right and bottom edges lie outside it.
void vFrameRect(QPainter &aCanvas, const QRect &aRect, const QColor &aColor);

// The dotted focus rectangle of the desktop, drawn just inside the rectangle.
void vDrawFocusRect(QPainter &aCanvas, const QRect &aRect);
