/*
 * Implements the three frames of an image, which share the TvPointFrame template: a bounds-checked
 * index and streaming of all N points in array order. Every Place and transmitting setPoints runs
 * inside BlockTransmit, so listeners hear once per call. TvRFrame keeps each side midpoint at the
 * middle of its two corners and spans a locked frame from point 0. TvEFrame clamps a moved corner
 * so that point 1 never lies below or left of point 0.
 */
#include "images/vekImageFrames.h"

#include "persistence/vekExceptions.h"

// --- TvPointFrame ------------------------------------------------------------------------------

template <int N>
size_t TvPointFrame<N>::checkedIndex(int aIdx)
{
    // With N = 8, indices 0 to 7 pass and 8 raises.
    if (aIdx < 0 || aIdx >= N)
        throw EvAssertion(QStringLiteral("Frame point index out of bounds (%1)").arg(aIdx));
    return size_t(aIdx);
}

template <int N>
void TvPointFrame<N>::readPoints(TvStream &aStream)
{
    for (RvFPoint &point : fPoints)
        point = ReadFPoint(aStream);
}

template <int N>
void TvPointFrame<N>::writePoints(TvStream &aStream) const
{
    for (const RvFPoint &point : fPoints)
        WriteFPoint(aStream, point);
}

// The members are defined in this file, so each point count a frame uses must be instantiated
// here.
template class TvPointFrame<8>;
template class TvPointFrame<2>;
template class TvPointFrame<4>;

// --- TvRFrame ----------------------------------------------------------------------------------

QUuid TvImage::TvRFrame::GetClassGUID() const { return QUuid("{F2BA3BE2-2540-4412-9EEC-21526A4D64E7}"); }

void TvImage::TvRFrame::Place(const RvFPoint &aPosition)
{
    BlockTransmit([&] {
        // All eight points coincide, so a first drag of point 4 spans the frame from that spot.
        fPoints.fill(aPosition);
        fPlaced = true;
        fLocked = true;
    });
}

void TvImage::TvRFrame::centreMidpoint(int aMidIdx)
{
    // (aMidIdx + 7) % 8 is the corner before the midpoint and (aMidIdx + 1) % 8 the corner after
    // it; midpoint 7 wraps to corners 6 and 0.
    fPoints[aMidIdx] = fPoints[(aMidIdx + 7) % 8].Add(fPoints[(aMidIdx + 1) % 8]).Scale(0.5);
}

void TvImage::TvRFrame::setPoints(int aIdx, const RvFPoint &aPoint)
{
    checkedIndex(aIdx);
    BlockTransmit([&] {
        // Example: point 0 at (10,20) and a drag of point 4 to (5,40) give point 4 (10,40), point
        // 2 (10,20) and point 6 (10,40). fLocked stays set, so later drags of point 4 keep
        // spanning the frame.
        if (aIdx == 4 && fLocked) {
            // Spanning a freshly placed frame: point 4 stays right of and below point 0.
            const RvFPoint &topLeft = fPoints[0];
            fPoints[4] = {std::max(aPoint.X, topLeft.X), std::max(aPoint.Y, topLeft.Y)};
            fPoints[2] = {fPoints[4].X, topLeft.Y};
            fPoints[6] = {topLeft.X, fPoints[4].Y};
            for (int mid = 1; mid < 8; mid += 2)
                centreMidpoint(mid);
            return;
        }
        // Once unlocked, a later drag of point 4 moves only that point and its neighbouring
        // midpoints.
        fLocked = false;
        fPoints[aIdx] = aPoint;
        // Only a corner drags its two midpoints along; a moved midpoint simply stays where it is
        // put.
        if (aIdx % 2 == 0) {
            centreMidpoint((aIdx + 7) % 8);
            centreMidpoint((aIdx + 1) % 8);
        }
    });
}

void TvImage::TvRFrame::doLoadFromStream(TvStream &aStream, quint32)
{
    readPoints(aStream);
    // The two flags are read in the order doSaveToStream writes them.
    fLocked = aStream.ReadBool();
    fPlaced = aStream.ReadBool();
}

void TvImage::TvRFrame::doSaveToStream(TvStream &aStream) const
{
    writePoints(aStream);
    aStream.WriteBool(fLocked);
    aStream.WriteBool(fPlaced);
}

// --- TvEFrame ----------------------------------------------------------------------------------

QUuid TvImage::TvEFrame::GetClassGUID() const { return QUuid("{C2C27672-AE5F-4447-949B-D99FD9437892}"); }

void TvImage::TvEFrame::Place(const std::array<RvFPoint, 2> &aInitialPosition)
{
    BlockTransmit([&] { fPoints = aInitialPosition; });
}

void TvImage::TvEFrame::setPoints(int aIdx, const RvFPoint &aPoint)
{
    checkedIndex(aIdx);
    BlockTransmit([&] {
        fPoints[aIdx] = aPoint;
        RvFPoint &low = fPoints[0];
        RvFPoint &high = fPoints[1];
        // The moved corner is the one clamped. Example: with point 0 at (0,0), setting point 1 to
        // (-5,20) gives (0,20); with point 1 at (10,10), setting point 0 to (15,5) gives (10,5).
        if (aIdx == 1)
            high = {std::max(high.X, low.X), std::max(high.Y, low.Y)};
        else
            low = {std::min(low.X, high.X), std::min(low.Y, high.Y)};
    });
}

// Only the points are stored, so the version is not needed.
void TvImage::TvEFrame::doLoadFromStream(TvStream &aStream, quint32) { readPoints(aStream); }
void TvImage::TvEFrame::doSaveToStream(TvStream &aStream) const { writePoints(aStream); }

// --- TvUFrame ----------------------------------------------------------------------------------

QUuid TvImage::TvUFrame::GetClassGUID() const { return QUuid("{2A25AC93-834B-4CE6-BE37-E47B33B02FA0}"); }

void TvImage::TvUFrame::Place(const std::array<RvFPoint, 4> &aInitialPosition)
{
    BlockTransmit([&] { fPoints = aInitialPosition; });
}

void TvImage::TvUFrame::doLoadFromStream(TvStream &aStream, quint32) { readPoints(aStream); }
void TvImage::TvUFrame::doSaveToStream(TvStream &aStream) const { writePoints(aStream); }
