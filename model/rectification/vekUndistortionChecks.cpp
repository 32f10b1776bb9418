/*
 * Checks run before a photograph is rectified: whether the frame's corners are in order, whether
 * the JPEG file reaches its end marker, how much of the frame lies on the photograph, and whether
 * the rectified picture fits in memory. A last helper estimates the memory available. The frame's
 * corners are its points 0, 2, 4 and 6. The helpers turn them into a polygon whose shoelace area
 * both the order check and the fit check use, and less than one square pixel counts as no area.
 */
#include "rectification/vekUndistortionChecks.h"

#include <QFile>
#include <QPolygonF>
#include <QRectF>

#include <unistd.h>

#include <cmath>

namespace {

// A binary megabyte: the sizes in the messages are byte counts divided by this, rounded down.
constexpr qint64 cMegabyte = 1024 * 1024;

// The turn at aAt is the cross product of the incoming edge and the outgoing edge. For (0,0),
// (10,0), (10,10) it is 10·10 − 0·0 = 100, a right turn on a picture whose Y runs down.
double crossAt(const RvFPoint &aPrev, const RvFPoint &aAt, const RvFPoint &aNext)
{
    const RvFPoint in = aAt.Sub(aPrev);
    const RvFPoint out = aNext.Sub(aAt);
    return in.X * out.Y - in.Y * out.X;
}

QPolygonF cornerPolygon(const RvRawFrame &aRawFrame)
{
    QPolygonF polygon;
    // Only the even points are corners; the odd points are not part of the polygon.
    for (int i = 0; i < 8; i += 2)
        polygon << QPointF(aRawFrame[size_t(i)].X, aRawFrame[size_t(i)].Y);
    return polygon;
}

// Shoelace formula, with the last vertex joined back to the first. The absolute value gives the
// same area for either direction of travel, and an empty polygon gives 0.
double polygonArea(const QPolygonF &aPolygon)
{
    double sum = 0.0;
    for (qsizetype i = 0; i < aPolygon.size(); ++i) {
        const QPointF &a = aPolygon[i];
        const QPointF &b = aPolygon[(i + 1) % aPolygon.size()];
        sum += a.x() * b.y() - b.x() * a.y();
    }
    return std::fabs(sum) / 2.0;
}

} // namespace

QString vRawFrameOrderProblem(const RvRawFrame &aRawFrame)
{
    const RvFPoint corners[4] = {aRawFrame[0], aRawFrame[2], aRawFrame[4], aRawFrame[6]};
    if (polygonArea(cornerPolygon(aRawFrame)) < 1.0)
        return QStringLiteral("its reference points enclose no area.");
    // With Y running down the photograph, a clockwise round turns right at every corner: every
    // cross product is positive. A bow tie turns both ways; a mirrored round turns left throughout.
    for (int i = 0; i < 4; ++i) {
        // Written as not-greater so that a zero turn (three corners in line) and a NaN from bad
        // coordinates fail too.
        if (!(crossAt(corners[(i + 3) % 4], corners[i], corners[(i + 1) % 4]) > 0.0))
            return QStringLiteral("its reference points are out of order: the corners must run clockwise from the "
                                  "top left of the tray without crossing.");
    }
    return {};
}

bool vJPEGIsComplete(const QString &aFileName)
{
    QFile file(aFileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = file.readAll();
    const auto byte = [&](qsizetype aIdx) { return quint8(data[aIdx]); };
    const qsizetype n = data.size();
    // A JPEG starts with the start-of-image marker FF D8, and fewer than four bytes cannot hold
    // both it and an end marker.
    if (n < 4 || byte(0) != 0xFF || byte(1) != 0xD8)
        return false;
    qsizetype i = 2;
    while (i + 1 < n) {
        if (byte(i) != 0xFF)
            return false;
        const quint8 marker = byte(i + 1);
        if (marker == 0xFF) { // fill byte before a marker
            ++i;
            continue;
        }
        if (marker == 0xD9)
            return true;
        // These markers stand alone, with no length field after them.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            i += 2;
            continue;
        }
        if (i + 3 >= n)
            return false;
        // The segment length is big-endian and counts its own two bytes but not the marker: a
        // length of 16 at i = 2 puts the next marker at 20.
        const int length = (byte(i + 2) << 8) | byte(i + 3);
        if (length < 2)
            return false;
        i += 2 + length;
        // After the scan header, the compressed data is skipped. FF 00 is a stuffed data byte and
        // FF D0 to D7 are restart markers, so neither ends the scan.
        if (marker == 0xDA) {
            // Entropy-coded data up to the next marker that is neither a stuffed zero nor a restart.
            while (i + 1 < n && !(byte(i) == 0xFF && byte(i + 1) != 0x00 && !(byte(i + 1) >= 0xD0 && byte(i + 1) <= 0xD7)))
                ++i;
        }
    }
    // Running out of data before FF D9 means the file was cut off.
    return false;
}

QString vRawFrameFitProblem(const QSize &aPhotoSize, const RvRawFrame &aRawFrame, const RvVector &aFrameDimensionsM,
                            qint64 aMemoryLimitBytes)
{
    const QPolygonF frame = cornerPolygon(aRawFrame);
    const double frameArea = polygonArea(frame);
    // The overlap is judged only for frames with some area, so the division below never divides by
    // zero. With 1000 square pixels of frame and 400 of them on the photograph, the message
    // reports 40 %.
    if (frameArea >= 1.0) {
        const QPolygonF photo(QRectF(0.0, 0.0, aPhotoSize.width(), aPhotoSize.height()));
        const double onPhoto = polygonArea(frame.intersected(photo));
        if (onPhoto < 0.5 * frameArea)
            return QStringLiteral("its frame lies largely outside the photograph; only %1 % of it is on the picture.")
                .arg(int(std::floor(100.0 * onPhoto / frameArea)));
    }
    TvUndistortionMap map;
    // A map that cannot be set up gives no size to check, so no problem is reported here.
    if (!map.Setup(aRawFrame, aFrameDimensionsM))
        return {};
    // The rectified picture, and the photograph converted to 32 bits beside it.
    const qint64 needed = qint64(map.Width()) * map.Height() * 4 + qint64(aPhotoSize.width()) * aPhotoSize.height() * 4;
    // Example: a 4000 x 3000 picture and a 6000 x 4000 photograph need 48,000,000 + 96,000,000
    // bytes, which is reported as 137 MB.
    if (needed > aMemoryLimitBytes)
        return QStringLiteral("its rectified picture of %1 x %2 pixels would need %3 MB of memory, more than the %4 MB "
                              "available.")
            .arg(map.Width())
            .arg(map.Height())
            .arg(needed / cMegabyte)
            .arg(aMemoryLimitBytes / cMegabyte);
    return {};
}

qint64 vAvailableMemoryBytes()
{
    qint64 available = 0;
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (meminfo.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : meminfo.readAll().split('\n')) {
            if (line.startsWith("MemAvailable:")) {
                // MemAvailable is given in kB after the 13-character label: "MemAvailable:
                // 8000000 kB" yields 8,192,000,000 bytes.
                available = line.mid(13).trimmed().split(' ').value(0).toLongLong() * 1024;
                break;
            }
        }
    }
    if (available <= 0)
        available = qint64(sysconf(_SC_AVPHYS_PAGES)) * qint64(sysconf(_SC_PAGESIZE));
    return std::max(available, 256 * cMegabyte);
}
