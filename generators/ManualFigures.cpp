#include "ManualFigures.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace {

// Two pixels a millimetre: an HQ core (63.5 mm) is 127 pixels across.
constexpr double cPxPerMm = 2.0;
constexpr double cCoreMm = 63.5;

void arrow(QPainter &aPainter, QPointF aFrom, QPointF aTo)
{
    aPainter.drawLine(aFrom, aTo);
    const double dir = aTo.y() > aFrom.y() ? 1.0 : -1.0;
    QPainterPath head;
    head.moveTo(aTo);
    head.lineTo(aTo.x() - 4, aTo.y() - 7 * dir);
    head.lineTo(aTo.x() + 4, aTo.y() - 7 * dir);
    head.closeSubpath();
    aPainter.fillPath(head, aPainter.pen().color());
}

} // namespace

QImage vDrawCoreOffsetFigure()
{
    const int width = 620, height = 372;
    QImage figure(width, height, QImage::Format_RGB32);
    figure.fill(Qt::white);
    // A screen pixel at 96 per inch, as the manual lays its pictures out.
    figure.setDotsPerMeterX(3780);
    figure.setDotsPerMeterY(3780);
    QPainter p(&figure);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12); // 9 pt at 96 per inch
    p.setFont(font);
    const QFontMetrics metrics(font);

    const double planeY = 112.0;
    const double core = cCoreMm * cPxPerMm;
    const double channel = 170.0;
    const double left = 60.0;
    const QColor wall(90, 90, 90), floorColour(150, 150, 150), coreColour(196, 170, 130), red(200, 30, 30),
        blue(30, 80, 200);

    // The three channels: the core's top 15 mm above the frame's plane, level with it, 20 mm below.
    struct Channel
    {
        double fOffsetMm;
        const char *fLabel;
        const char *fNote;
    };
    const Channel channels[] = {{15.0, "offset +15 mm", "top above the frame"},
                                {0.0, "offset 0", "top level with the frame"},
                                {-20.0, "offset -20 mm", "top below the rim"}};
    for (int i = 0; i < 3; ++i) {
        const double x0 = left + i * channel;
        const double top = planeY - channels[i].fOffsetMm * cPxPerMm;
        const double floorY = top + core;
        // The channel: its floor under the core, the walls up to the rim that carries the frame.
        p.setPen(Qt::NoPen);
        p.setBrush(floorColour);
        p.drawRect(QRectF(x0, floorY, channel, 8));
        p.setBrush(wall);
        p.drawRect(QRectF(x0 - 4, planeY, 8, floorY + 8 - planeY));
        if (i == 2)
            p.drawRect(QRectF(x0 + channel - 4, planeY, 8, floorY + 8 - planeY));
        // The core, seen end on.
        const QRectF disc(x0 + (channel - core) / 2, top, core, core);
        p.setBrush(coreColour);
        p.setPen(QPen(QColor(120, 95, 60), 1.5));
        p.drawEllipse(disc);
        // Its axis, half the diameter minus the offset below the frame's plane.
        const QPointF centre = disc.center();
        p.setPen(QPen(blue, 1.5));
        p.drawLine(QPointF(centre.x() - 8, centre.y()), QPointF(centre.x() + 8, centre.y()));
        p.drawLine(QPointF(centre.x(), centre.y() - 8), QPointF(centre.x(), centre.y() + 8));
        // The offset: from the frame's plane up (positive) or down (negative) to the core's top.
        const double ax = centre.x() + core / 2 + 12;
        p.setPen(QPen(red, 1.5));
        if (channels[i].fOffsetMm != 0.0) {
            arrow(p, QPointF(ax, planeY), QPointF(ax, top));
            p.setPen(QPen(red, 1, Qt::DotLine));
            p.drawLine(QPointF(centre.x(), top), QPointF(ax + 5, top));
            p.setPen(QPen(red, 1.5));
        }
        else
            p.drawEllipse(QPointF(centre.x(), top), 3, 3);
        p.setPen(Qt::black);
        const QRectF label(x0, floorY + 14, channel, metrics.height());
        QFont bold = font;
        bold.setBold(true);
        p.setFont(bold);
        p.drawText(label, Qt::AlignHCenter, QString::fromLatin1(channels[i].fLabel));
        p.setFont(font);
        p.drawText(label.translated(0, metrics.height() + 2), Qt::AlignHCenter, QString::fromLatin1(channels[i].fNote));
    }

    // The frame's plane across the whole tray, through the reference points on the rim.
    p.setPen(QPen(QColor(220, 150, 0), 2, Qt::DashLine));
    p.drawLine(QPointF(20, planeY), QPointF(width - 20, planeY));
    p.setBrush(QColor(255, 200, 0));
    p.setPen(QPen(Qt::black, 1));
    for (double x : {left, left + 3 * channel})
        p.drawRect(QRectF(x - 5, planeY - 5, 10, 10));
    p.setPen(Qt::black);
    p.drawText(QPointF(20, 20), QStringLiteral("plane of the frame: through the reference points on the rim"));
    p.drawText(QPointF(20, 36), QStringLiteral("(the camera looks down on it from above)"));

    // The key.
    // Below the deepest channel's two lines of labels.
    const double keyY = height - 12;
    p.setPen(QPen(blue, 1.5));
    p.drawLine(QPointF(20, keyY - 4), QPointF(36, keyY - 4));
    p.drawLine(QPointF(28, keyY - 12), QPointF(28, keyY + 4));
    p.setPen(Qt::black);
    p.drawText(QPointF(44, keyY), QStringLiteral("core axis: half the diameter minus the offset below the frame's plane"));
    p.end();
    return figure;
}
