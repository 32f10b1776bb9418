#pragma once

#include "maths/vekAlgebra.h"
#include "images/vekImage.h"

#include <array>

// What the three frames of an image share: a fixed number of points, stored one after another as
// X and Y doubles, and read by index.
template <int N>
class TvPointFrame : public TvPersistent
{
public:
    static constexpr int cPointCount = N;

    // Raises EvAssertion for an index outside the frame.
    const RvFPoint &getPoints(int aIdx) const { return fPoints[checkedIndex(aIdx)]; }
    const std::array<RvFPoint, N> &PointsArray() const { return fPoints; }

protected:
    static size_t checkedIndex(int aIdx);
    void readPoints(TvStream &aStream);
    void writePoints(TvStream &aStream) const;

    std::array<RvFPoint, N> fPoints{};
};

// The reference frame on the raw photograph: corners at the even indices (0 top-left, 2 top-right,
// 4 bottom-right, 6 bottom-left) and the side midpoints between them at the odd ones. The frame is
// placed with one click, which puts every point there and locks it; dragging point 4 of a locked
// frame spans it as an axis-parallel rectangle from point 0, and any other move unlocks it.
class TvImage::TvRFrame : public TvPointFrame<8>
{
public:
    bool Locked() const { return fLocked; }
    bool Placed() const { return fPlaced; }

    // Every point to aPosition, placed and locked; one transmission.
    void Place(const RvFPoint &aPosition);
    // Moves one point (see the class comment); one transmission.
    void setPoints(int aIdx, const RvFPoint &aPoint);

    QUuid GetClassGUID() const override;
    quint32 GetVersion() const override { return 1; }

protected:
    void doLoadFromStream(TvStream &aStream, quint32 aVersion) override;
    void doSaveToStream(TvStream &aStream) const override;

private:
    // The midpoint 2i+1 is the middle of the corners 2i and 2i+2.
    void centreMidpoint(int aMidIdx);

    bool fLocked = false;
    bool fPlaced = false;
};

// The extent rectangle on the rectified image: point 0 its minimum corner, point 1 its maximum one.
class TvImage::TvEFrame : public TvPointFrame<2>
{
public:
    // Both corners at once, as the rectification gives them; one transmission.
    void Place(const std::array<RvFPoint, 2> &aInitialPosition);
    // Moves one corner; the other is then kept from crossing it: point 1 stays at or beyond point 0
    // in both coordinates. One transmission.
    void setPoints(int aIdx, const RvFPoint &aPoint);

    QUuid GetClassGUID() const override;
    quint32 GetVersion() const override { return 1; }

protected:
    void doLoadFromStream(TvStream &aStream, quint32 aVersion) override;
    void doSaveToStream(TvStream &aStream) const override;
};

// The four frame corners on the rectified image (0 top-left, 1 top-right, 2 bottom-right, 3
// bottom-left), written by the rectification.
class TvImage::TvUFrame : public TvPointFrame<4>
{
public:
    // All four at once; one transmission.
    void Place(const std::array<RvFPoint, 4> &aInitialPosition);
    // Stores one corner without transmitting.
    void setPoints(int aIdx, const RvFPoint &aPoint) { fPoints[checkedIndex(aIdx)] = aPoint; }

    QUuid GetClassGUID() const override;
    quint32 GetVersion() const override { return 1; }

protected:
    void doLoadFromStream(TvStream &aStream, quint32 aVersion) override;
    void doSaveToStream(TvStream &aStream) const override;
};
