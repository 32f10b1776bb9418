#pragma once

#include "picture/vekColor.h"
#include "maths/vekAlgebra.h"

#include <QBrush>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QPoint>
#include <QRect>

#include <cmath>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The nearest integer of a value inside the int range, halves to the even one. Every vertex of
// every trace and every handle's square go through here on every frame: on x86-64 it is one
// instruction in the default rounding mode, where the library call costs more than the rest.
inline int vRoundToInt(double aValue)
{
#if defined(__SSE2__)
    return _mm_cvtsd_si32(_mm_set_sd(aValue));
#else
    return int(std::nearbyint(aValue));
#endif
}

// The nearest pixel of a position; halves go to the even neighbour, as the point rounding of the
// algebra unit does, so that a handle drawn at x.5 lands where its own rounding puts it.
QPoint vRoundToPixel(const RvFPoint &aPoint);

// The nearest pixel of aPoint * aScale + aOrigin, exactly as vRoundToPixel gives it (the same
// products and sums, the same limits, halves to the even neighbour): every vertex of every trace
// goes through here after a scroll or a zoom step, both coordinates at once where the processor
// allows.
inline QPoint vScaledPixel(const RvFPoint &aPoint, double aScale, const RvFPoint &aOrigin)
{
#if defined(__SSE2__)
    __m128d at = _mm_add_pd(_mm_mul_pd(_mm_set_pd(aPoint.Y, aPoint.X), _mm_set1_pd(aScale)), _mm_set_pd(aOrigin.Y, aOrigin.X));
    // maxpd and minpd give their second operand where one is not a number: passed on, as
    // std::clamp passes it on.
    at = _mm_min_pd(_mm_set1_pd(1.0e9), _mm_max_pd(_mm_set1_pd(-1.0e9), at));
    const __m128i pixel = _mm_cvtpd_epi32(at);
    return QPoint(_mm_cvtsi128_si32(pixel), _mm_cvtsi128_si32(_mm_srli_si128(pixel, 4)));
#else
    return vRoundToPixel(RvFPoint{aPoint.X * aScale + aOrigin.X, aPoint.Y * aScale + aOrigin.Y});
#endif
}

// A canvas's pen and brush (colours, widths and styles), saved before a node paints and put back
// afterwards, so that one node's drawing settings never leak into the next. Held as Qt's own pen
// and brush: saving shares them, and putting back an untouched pen costs nothing.
struct RvaGraphicsProperties
{
    QPen Pen;
    QBrush Brush;

    RvaGraphicsProperties() = default;
    // Taken from the canvas as it stands.
    explicit RvaGraphicsProperties(const QPainter &aCanvas) : Pen(aCanvas.pen()), Brush(aCanvas.brush()) {}

    void SaveCanvas(const QPainter &aCanvas);
    void RestoreCanvas(QPainter &aCanvas) const;
};

class TvaPaintBuffer;

// Line drawing on a canvas with a current pen position, in integer pixels or in RvFPoints rounded
// to the nearest pixel. The variants that take a colour or a width use it for that one line and
// give the pen its previous colour and width back.
class TCanvasHelper
{
public:
    explicit TCanvasHelper(QPainter &aCanvas) : fCanvas(aCanvas) {}
    // On the picture control's frame: lines of a plain one-pixel pen are written into it as
    // TvaPaintBuffer::DrawThinLines writes them, the painter's own pixels without setting its pen
    // twice a line. Each element's outline is a few such lines, and a tray has thousands.
    explicit TCanvasHelper(TvaPaintBuffer &aBuffer);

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
    // Whether aPen at aWidth pixels draws what DrawThinLines writes: solid, square-capped, one
    // pixel wide in a plain colour.
    bool writesThin(const QPen &aPen, qreal aWidth) const;
    void lineTo(const QPoint &aPoint, const QColor &aColor);
    // A line from aFrom to aTo written as a thin one where the pen at aWidth draws one; false, and
    // nothing drawn, where it does not.
    bool drawThin(const RvFPoint &aFrom, const RvFPoint &aTo, const QColor &aColor, double aWidth);

    QPainter &fCanvas;
    TvaPaintBuffer *fBuffer = nullptr;
    QPoint fPenPos;
};

// The picture control's frame as nodes paint on it: its painter, clipped to ClipRect(), and the
// shade under a handle. All positions are control pixels.
//
// The control paints its nodes in two passes: the look, into the back buffer, on every frame; the
// mouse-sensitive shapes, into the colour-index bitmap, only where a hit test needs them. In the
// pass of the shapes the buffer draws nothing (Drawing() is false, ClipRect() is empty and its
// painter is a throw-away one), so a node may skip its look there.
class TvaPaintBuffer
{
public:
    TvaPaintBuffer(QPainter &aPainter, const QRect &aClip);
    // A painter on an image: clipped to the image as well.
    TvaPaintBuffer(QImage &aImage, QPainter &aPainter, const QRect &aClip)
        : TvaPaintBuffer(aPainter, aClip & aImage.rect())
    {
    }
    // A buffer that draws nothing.
    TvaPaintBuffer();
    ~TvaPaintBuffer();
    TvaPaintBuffer(const TvaPaintBuffer &) = delete;
    TvaPaintBuffer &operator=(const TvaPaintBuffer &) = delete;

    QPainter &Painter() { return *fPainter; }
    QRect ClipRect() const { return fClip; }
    bool Drawing() const { return !fScratch; }
    // Blends black at alpha 127 of 255 (0x7F000000) over the rectangle: the shade under a handle.
    void DrawDarkTransparentRect(const QRect &aRect);
    // Fills the rectangle as QPainter::fillRect does; an opaque colour is written straight into the
    // frame, without the brush the painter makes for every fill. The bars and labels of thousands
    // of elements are such fills.
    void FillRect(const QRect &aRect, const QColor &aColor);
    // One-pixel lines in an opaque colour with square caps (each line covers both of its ends),
    // clipped to ClipRect(). A trace is hundreds of strokes a few pixels long, and a handle's cross
    // two diagonals: short lines, lines along a row, a column or a diagonal, and lines up to 255
    // pixels across and down that lie wholly inside the part painted are written straight into
    // the frame, the others go through the painter. The pixels are the painter's either way.
    // Leaves the painter's pen as it was, or set to the lines' pen: then true.
    bool DrawThinLines(const QLine *aLines, int aCount, const QColor &aColor);

private:
    // The frame's pixels, when the painter draws straight onto an image of 32-bit opaque pixels
    // (no transform, no antialiasing, full opacity, plain source-over) and the handlers keep its
    // clip to ClipRect(): then what the painter would draw can be written into it directly.
    QImage *directPixels() const;

    QPainter *fPainter = nullptr;
    QRect fClip;
    std::unique_ptr<QImage> fScratch;
    std::unique_ptr<QPainter> fScratchPainter;
};

// The hidden colour-index bitmap as nodes paint their mouse-sensitive shapes onto it: each shape in
// the node's MouseColor, without antialiasing, so that every pixel names exactly one node. Filled
// rectangles, the shape of every handle, are written straight into the bitmap: with thousands of
// handles on a tray photograph that is most of the hit-test painting. Anything else is drawn with
// Painter(). All positions are control pixels. In the pass of the look the canvas is inactive
// (Active() is false, ClipRect() is empty, its painter a throw-away one).
class TvaColorCanvas
{
public:
    TvaColorCanvas(QImage &aImage, const QRect &aClip);
    // A canvas that takes nothing.
    TvaColorCanvas();
    ~TvaColorCanvas();
    TvaColorCanvas(const TvaColorCanvas &) = delete;
    TvaColorCanvas &operator=(const TvaColorCanvas &) = delete;

    void FillRect(const QRect &aRect, quint32 aColorIndex);
    QPainter &Painter() { return fPainter; }
    QRect ClipRect() const { return fClip; }
    bool Active() const { return fImage != &fScratch; }
    static QColor IndexColor(quint32 aColorIndex);

private:
    QImage fScratch;
    QImage *fImage;
    QRect fClip;
    QPainter fPainter;
};

// A one-pixel frame just inside the rectangle, whose right and bottom edges lie outside it.
void vFrameRect(QPainter &aCanvas, const QRect &aRect, const QColor &aColor);

// The dotted focus rectangle of the desktop, drawn just inside the rectangle.
void vDrawFocusRect(QPainter &aCanvas, const QRect &aRect);
