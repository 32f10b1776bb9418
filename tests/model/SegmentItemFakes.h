#pragma once

#include "vekCore/LogFormatFixtures.h"
#include "ModelFakes.h"

#include <cmath>

// A segment with the simplest camera there is: looking straight at a horizontal piece of core from
// far away. Image X runs along the core axis and image Y across it, one pixel to the millimetre; the
// axis lies at image height fAxisY and at world height 0, and the face toward the camera is at
// negative Z. So an image point (x, y) on the piece lies on the cylinder at
// (x, y - fAxisY, -sqrt(r^2 - (y - fAxisY)^2)) millimetres, in metres.
class TvShapedSegment : public TvCoreInterval, public TvSegmentShape
{
public:
    static constexpr double cMetresPerPixel = 0.001;

    TvShapedSegment(TvCoreServices &aCore, const RvFPoint &aStart, const RvFPoint &aEnd, double aRadiusM = 0.03)
        : TvCoreInterval(aCore)
    {
        setLine(aStart, aEnd, aRadiusM);
    }

    void setLine(const RvFPoint &aStart, const RvFPoint &aEnd, double aRadiusM)
    {
        fStart = aStart;
        fEnd = aEnd;
        fCylinder.fAxis.MakeFromPointAndDirection({0, 0, 0}, {1, 0, 0});
        fCylinder.fRadius = aRadiusM;
        const double halfWidthPx = aRadiusM / cMetresPerPixel;
        fTopStart = {aStart.X, aStart.Y - halfWidthPx};
        fTopEnd = {aEnd.X, aEnd.Y - halfWidthPx};
        fBottomStart = {aStart.X, aStart.Y + halfWidthPx};
        fBottomEnd = {aEnd.X, aEnd.Y + halfWidthPx};
    }

    TvCoreOrientation fOrientation = TvCoreOrientation::coBottomside;
    bool fSolid = true;
    bool fHoldAngles = false;

    const RvFPoint &StartPoint() const override { return fStart; }
    const RvFPoint &EndPoint() const override { return fEnd; }
    const RvFPoint &TopEdgeStart() const override { return fTopStart; }
    const RvFPoint &TopEdgeEnd() const override { return fTopEnd; }
    const RvFPoint &BottomEdgeStart() const override { return fBottomStart; }
    const RvFPoint &BottomEdgeEnd() const override { return fBottomEnd; }
    const RvCylinder &Cylinder() const override { return fCylinder; }
    TvCoreOrientation CoreOrientation() const override { return fOrientation; }
    bool SolidCore() const override { return fSolid; }
    bool ShouldHoldAngles() const override { return fHoldAngles; }
    RvVector getDirection() const override { return fCylinder.fAxis.fDirection; }
    RvVector getOrientationLineDirection() const override { return {0, 0, -1}; }
    RvVector getAxisRWStartVector() const override { return {fStart.X * cMetresPerPixel, 0, 0}; }
    RvVector ImagePointToCylinderRWVector(const RvFPoint &aPoint) const override
    {
        const double across = (aPoint.Y - fStart.Y) * cMetresPerPixel;
        const double r = fCylinder.fRadius;
        return {aPoint.X * cMetresPerPixel, across, -std::sqrt(std::max(0.0, r * r - across * across))};
    }

    RvFPoint ImagePosition() const override { return fStart; }
    QUuid GetClassGUID() const override { return QUuid(QStringLiteral("{8B7D2F3C-6E5A-4B4C-AD9E-2F3A4B5C6D7E}")); }
    quint32 GetVersion() const override { return 4; }
    const TvRowTable &RowTable() const override { return TvElementRows::Segments(); }

    // The segment changes and tells the items on it.
    void Changed() { Transmit(); }

private:
    RvFPoint fStart, fEnd, fTopStart, fTopEnd, fBottomStart, fBottomEnd;
    RvCylinder fCylinder;
};

// An automatic template column of one kind, two decimals.
inline std::unique_ptr<TvTemplateColumn> vAutoColumn(TvTemplateColumn::TvAutomaticType aType)
{
    auto column = std::make_unique<TvTemplateColumn>();
    column->setAutomaticType(aType);
    column->setDecimalPlaces(2);
    return column;
}

// The text an element's template row shows in an automatic column of the kind.
inline QString vAutoValue(TvImageElement &aElement, TvTemplateColumn::TvAutomaticType aType)
{
    return aElement.TemplateRow().ValueAtCol(vAutoColumn(aType).get());
}

// The element part of a record as TvImageElement writes it.
inline RecordBytes &vElementPart(RecordBytes &aBytes, const TvImageElement &aElement)
{
    return aBytes.dbl(aElement.CreationDateTime())
        .str(aElement.CreatedBy())
        .dbl(aElement.ModificationDateTime())
        .str(aElement.ModifiedBy())
        .guid(aElement.ImageIDGUID())
        .guid(aElement.DataMarkerIDGUID())
        .raw(aElement.TemplateRow().SaveToBytes());
}
