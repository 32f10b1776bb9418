/*
 * Maps plot values onto the pixels of a picture control, and paints the two axes of a plot. Each
 * axis either scales its range on its own into its extent less two margins, or, with a scale
 * partner, takes the smaller pixels-per-unit of both axes and centres its range in its room.
 * ValToPixel and PixelToVal try the shared scale first and fall back to the axis's own scale. The
 * Y axis counts from the bottom edge by subtracting from the height. Tv2DPlot owns both axes,
 * links them as partners while equal scale is on, and unlinks them when it goes.
 */
#include "picture/vek2DPlot.h"

#include "maths/vekMathsMisc.h"

#include "persistence/vekNumberFormat.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// Far outside any client area, yet well inside what an integer and a canvas can hold.
constexpr double cPixelLimit = 1.0e6;

const QColor cAxisGrey(0x80, 0x80, 0x80);

// The clamp keeps int() away from infinities and values beyond int's range. A NaN passes the clamp
// unchanged, so every caller turns NaN into -1 before it gets here.
int vTruncatedPixel(double aPixel) { return int(std::trunc(std::clamp(aPixel, -cPixelLimit, cPixelLimit))); }

} // namespace

// ---------------------------------------------------------------------------------------------
// Tv2DAxis

Tv2DAxis::Tv2DAxis(TvaControl &aParent, const QString &aCaption) : TvaControl(aParent), fCaption(aCaption)
{
    // An axis draws over the whole client area from the moment it is there.
    Invalidate();
}

void Tv2DAxis::setCaption(const QString &aCaption)
{
    fCaption = aCaption;
    Invalidate();
}

void Tv2DAxis::setMinVal(double aValue)
{
    fMinVal = aValue;
    Invalidate();
}

void Tv2DAxis::setMaxVal(double aValue)
{
    fMaxVal = aValue;
    Invalidate();
}

void Tv2DAxis::setPixelMargin(int aMargin)
{
    fPixelMargin = aMargin;
    Invalidate();
}

int Tv2DAxis::clientExtent(bool aHorizontal) const
{
    // No graphics area gives 0. Then ownPixelsPerUnit finds no room, and the shared scale does not
    // apply.
    if (!GraphicsArea())
        return 0;
    const QSize client = GraphicsArea()->viewport()->size();
    return aHorizontal ? client.width() : client.height();
}

bool Tv2DAxis::tryScaledOffset(double aVal, int aExtent, double &aOffset) const
{
    const double range = fMaxVal - fMinVal;
    // A zero range would divide by zero, and a NaN would spread into the pixel. The check on the
    // result catches what these tests let through, such as infinity divided by infinity.
    if (vIsZero(range) || std::isnan(aVal) || std::isnan(range))
        return false;
    // Extent 500, margin 50, range 0 to 10 and value 4 give 400 x 4 / 10 = 160. The X axis then
    // adds the margin, giving pixel 210.
    aOffset = double(aExtent - 2 * fPixelMargin) * (aVal - fMinVal) / range;
    return !std::isnan(aOffset);
}

void Tv2DAxis::setScalePartner(const Tv2DAxis *aPartner)
{
    fScalePartner = aPartner;
    Invalidate();
}

double Tv2DAxis::ownPixelsPerUnit() const
{
    const double range = fMaxVal - fMinVal;
    const int room = ownExtent() - 2 * fPixelMargin;
    if (vIsZero(range) || !std::isfinite(range) || room <= 0)
        return 0.0;
    return double(room) / range;
}

bool Tv2DAxis::trySharedScale(double &aPixelsPerUnit, double &aStart) const
{
    if (!fScalePartner)
        return false;
    const double own = ownPixelsPerUnit(), partner = fScalePartner->ownPixelsPerUnit();
    // Ranges run from minimum to maximum, so both scales are positive where they exist at all.
    if (!(own > 0.0) || !(partner > 0.0))
        return false;
    // With room 400 on X and 200 on Y, both for a range of 10, X has 40 pixels per unit and Y has
    // 20, so both take 20. X then starts at 50 + (400 - 200) / 2 = 150 and ends at 350.
    aPixelsPerUnit = std::min(own, partner);
    // The range drawn at the shared scale, centred in the room between the margins.
    const double room = double(ownExtent() - 2 * fPixelMargin);
    aStart = fPixelMargin + (room - aPixelsPerUnit * (fMaxVal - fMinVal)) / 2.0;
    return std::isfinite(aPixelsPerUnit) && std::isfinite(aStart);
}

bool Tv2DAxis::trySharedOffset(double aVal, double &aOffset) const
{
    double pixelsPerUnit = 0.0, start = 0.0;
    if (!trySharedScale(pixelsPerUnit, start))
        return false;
    // A NaN value still returns true, so the caller gives -1 rather than falling back to the
    // axis's own scale.
    aOffset = std::isnan(aVal) ? aVal : start + pixelsPerUnit * (aVal - fMinVal);
    return true;
}

bool Tv2DAxis::trySharedValue(double aOffset, double &aVal) const
{
    double pixelsPerUnit = 0.0, start = 0.0;
    if (!trySharedScale(pixelsPerUnit, start))
        return false;
    // trySharedScale succeeds only with a scale above zero, so this division is always defined.
    aVal = fMinVal + (aOffset - start) / pixelsPerUnit;
    return true;
}

QString Tv2DAxis::valueText(double aVal) const { return vFormatFloat(aVal, 2); }

// ---------------------------------------------------------------------------------------------
// Tv2DXAxis

int Tv2DXAxis::ValToPixel(double aVal) const
{
    double offset = 0.0;
    if (trySharedOffset(aVal, offset))
        return std::isnan(offset) ? -1 : vTruncatedPixel(offset);
    if (!tryScaledOffset(aVal, clientExtent(true), offset))
        return -1;
    return vTruncatedPixel(offset + PixelMargin());
}

double Tv2DXAxis::PixelToVal(int aPixel) const
{
    double value = 0.0;
    if (trySharedValue(double(aPixel), value))
        return value;
    const int width = clientExtent(true);
    // Stops the division below when exactly no room is left. The -1 returned is a value, not a
    // pixel.
    if (width == 2 * PixelMargin())
        return -1.0;
    return MinVal() + double(aPixel - PixelMargin()) / double(width - 2 * PixelMargin()) * (MaxVal() - MinVal());
}

void Tv2DXAxis::doPaint(TvaPaintBuffer &aBuffer, TvaColorCanvas &aColorCanvas)
{
    TvaControl::doPaint(aBuffer, aColorCanvas);
    QPainter &buffer = aBuffer.Painter();
    const int width = clientExtent(true), height = clientExtent(false);
    const int minPixel = ValToPixel(MinVal()), maxPixel = ValToPixel(MaxVal());
    buffer.setPen(QPen(cAxisGrey, 1));
    buffer.drawLine(minPixel, 0, minPixel, height);
    buffer.drawLine(maxPixel, 0, maxPixel, height);

    const QFontMetrics metrics(buffer.font());
    const QString minText = valueText(MinVal()), maxText = valueText(MaxVal());
    const int textTop = height / 2;
    // The minimum's value sits just left of its line, and the maximum's just right of its line,
    // each 2 pixels off and half-way down.
    buffer.drawText(QPoint(minPixel - metrics.horizontalAdvance(minText) - 2, textTop + metrics.ascent()), minText);
    buffer.drawText(QPoint(maxPixel + 2, textTop + metrics.ascent()), maxText);
    buffer.drawText(QPoint(width - metrics.horizontalAdvance(Caption()) - 10, height - metrics.height() - 5 + metrics.ascent()),
                     Caption());
}

// ---------------------------------------------------------------------------------------------
// Tv2DYAxis

int Tv2DYAxis::ValToPixel(double aVal) const
{
    const int height = clientExtent(false);
    double offset = 0.0;
    if (trySharedOffset(aVal, offset))
        return std::isnan(offset) ? -1 : vTruncatedPixel(height - offset);
    if (!tryScaledOffset(aVal, height, offset))
        return -1;
    return vTruncatedPixel(height - PixelMargin() - offset);
}

double Tv2DYAxis::PixelToVal(int aPixel) const
{
    const int height = clientExtent(false);
    double value = 0.0;
    // The pixel is first turned into an offset from the bottom, the edge the shared scale counts
    // from.
    if (trySharedValue(double(height - aPixel), value))
        return value;
    if (height == 2 * PixelMargin())
        return -1.0;
    // With height 300, margin 50 and range 0 to 10, pixel 50 gives (300 - 50 - 50) / 200 x 10 =
    // 10: the top margin holds the maximum.
    return MinVal() + double(height - PixelMargin() - aPixel) / double(height - 2 * PixelMargin()) * (MaxVal() - MinVal());
}

void Tv2DYAxis::doPaint(TvaPaintBuffer &aBuffer, TvaColorCanvas &aColorCanvas)
{
    TvaControl::doPaint(aBuffer, aColorCanvas);
    QPainter &buffer = aBuffer.Painter();
    const int width = clientExtent(true);
    const int minPixel = ValToPixel(MinVal()), maxPixel = ValToPixel(MaxVal());
    buffer.setPen(QPen(cAxisGrey, 1));
    buffer.drawLine(0, minPixel, width, minPixel);
    buffer.drawLine(0, maxPixel, width, maxPixel);

    const QFontMetrics metrics(buffer.font());
    const int textLeft = width / 2;
    // The maximum's value sits above its line and the minimum's below, so neither text covers the
    // range between them.
    buffer.drawText(QPoint(textLeft, maxPixel - metrics.height() - 2 + metrics.ascent()), valueText(MaxVal()));
    buffer.drawText(QPoint(textLeft, minPixel + 2 + metrics.ascent()), valueText(MinVal()));
    buffer.drawText(QPoint(5, 10 + metrics.ascent()), Caption());
}

// ---------------------------------------------------------------------------------------------
// Tv2DPlot

Tv2DPlot::Tv2DPlot(QWidget *aParent) : TvaGraphicsAreaControl(aParent)
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The root control paints its clip white beneath the axes, which are its children.
    RootControl()->SetOnPaint([](TvaControl *, TvaPaintBuffer &aBuffer, TvaColorCanvas &) {
        aBuffer.Painter().fillRect(aBuffer.ClipRect(), QColor::fromRgba(0xFFFFFFFF));
    });
    fXAxis = std::make_unique<Tv2DXAxis>(*RootControl());
    fYAxis = std::make_unique<Tv2DYAxis>(*RootControl());
}

void Tv2DPlot::setEqualScale(bool aEqualScale)
{
    fEqualScale = aEqualScale;
    // Both links change together, so each axis compares its scale with the other's and both settle
    // on the same smaller one.
    fXAxis->setScalePartner(aEqualScale ? fYAxis.get() : nullptr);
    fYAxis->setScalePartner(aEqualScale ? fXAxis.get() : nullptr);
}

// The Y axis goes first, then the X axis (members in reverse order), then the control; neither
// axis is left with a link to the other on the way.
Tv2DPlot::~Tv2DPlot()
{
    fXAxis->setScalePartner(nullptr);
    fYAxis->setScalePartner(nullptr);
}

// The whole viewport is painted: with both scroll bars off, nothing lies outside it.
QRect Tv2DPlot::getPaintAreaClipRect() const { return viewport()->rect(); }
