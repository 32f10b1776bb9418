#include "images/vekImageGeometry.h"
#include "images/vekCoreOffsetCheck.h"

#include "persistence/vekExceptions.h"
#include "persistence/vekNumberFormat.h"
#include "images/vekImageFrames.h"
#include "logformats/vekTemplates.h"

#include <algorithm>
#include <cmath>

// --- TvGeometry --------------------------------------------------------------------------------

TvImage::TvGeometry::TvGeometry(TvImage *aImage) : fImage(aImage), fEFrame(aImage->EFrame())
{
    ListenTo(fEFrame);
    ListenTo(fImage);
}

TvImage::TvGeometry::~TvGeometry() { StopListeningToAll(); }

QUuid TvImage::TvGeometry::GetClassGUID() const { return QUuid("{C12994F3-FAD2-40B5-B986-6A2B4676856F}"); }

void TvImage::TvGeometry::setPixPerMetre(double aPixPerMetre)
{
    BlockTransmit([&] {
        fXPixPerMetre = aPixPerMetre;
        fYPixPerMetre = aPixPerMetre;
        fPixPerMetreSet = true;
        calculateObserverPosition();
    });
}

void TvImage::TvGeometry::setScale(double aXPixPerMetre, double aYPixPerMetre)
{
    BlockTransmit([&] {
        fXPixPerMetre = aXPixPerMetre;
        fYPixPerMetre = aYPixPerMetre;
        calculateObserverPosition();
    });
}

void TvImage::TvGeometry::setCoreOffsetM(double aCoreOffsetM)
{
    BlockTransmit([&] {
        fCoreOffsetM = aCoreOffsetM;
        fCoreOffsetSet = true;
    });
}

void TvImage::TvGeometry::setCoreDiamM(double aCoreDiamM)
{
    BlockTransmit([&] {
        fCoreDiamM = aCoreDiamM;
        fCoreDiamSet = true;
    });
}

void TvImage::TvGeometry::setCalibrationMode(TvCalibrationMode aCalibrationMode)
{
    BlockTransmit([&] {
        fCalibrationMode = aCalibrationMode;
        calculateObserverPosition();
    });
}

void TvImage::TvGeometry::doReceive(TvRadio *aSender)
{
    if (aSender == fEFrame || aSender == fImage)
        calculateObserverPosition();
}

void TvImage::TvGeometry::calculateObserverPosition()
{
    const TvFrameDim *frameDim = fImage->FrameDim();
    if (!fPixPerMetreSet || !IsAvailable() || !frameDim)
        return;
    if (fCalibrationMode == cmUseFixedObserverPosition) {
        fObserverPositionM = cFixedObserverPositionM;
        return;
    }
    // The camera sits above the point of the extent that divides it as the frame's corners divide
    // their margins: a frame seen further from one side was seen from nearer the other.
    const RvVector e0 = ImagePointToRWVectorM(fEFrame->getPoints(0));
    const RvVector e1 = ImagePointToRWVectorM(fEFrame->getPoints(1));
    const RvVector u0 = ImagePointToRWVectorM(fImage->UFrame()->getPoints(0));
    const RvVector u2 = ImagePointToRWVectorM(fImage->UFrame()->getPoints(2));
    const double xMin = std::min(e0.X, e1.X);
    const double xMax = std::max(e0.X, e1.X);
    const double yMin = std::min(e0.Y, e1.Y);
    const double yMax = std::max(e0.Y, e1.Y);
    const double dL = std::fabs(u0.X - xMin);
    const double dR = std::fabs(u2.X - xMax);
    const double dT = std::fabs(u0.Y - yMin);
    const double dB = std::fabs(u2.Y - yMax);
    const double h = -std::fabs(frameDim->AsVectorM().Z);
    if (vIsZero(dL + dR) || vIsZero(dT + dB) || vIsZero(dR)) {
        fObserverPositionM = cFixedObserverPositionM;
        return;
    }
    const double x = xMin + (xMax - xMin) * dL / (dL + dR);
    const double y = yMin + (yMax - yMin) * dT / (dT + dB);
    fObserverPositionM = {x, y, (xMax - x) * h / dR};
}

namespace {

// The observer by which an offset is judged: without a scale the observer is not placed yet, and
// only the fixed position can be judged.
double judgedObserverZ(const TvImage::TvGeometry &aGeometry, const TvImage &aImage)
{
    const bool placed = aGeometry.PixPerMetreSet() && aGeometry.IsAvailable() && aImage.FrameDim();
    return placed ? aGeometry.ObserverPositionM().Z : TvImage::TvGeometry::cFixedObserverPositionM.Z;
}

} // namespace

bool TvImage::TvGeometry::ObserverOutsideCore(double aCoreOffsetM) const
{
    return std::isfinite(aCoreOffsetM) && judgedObserverZ(*this, *fImage) < -aCoreOffsetM;
}

namespace {

// Millimetres to the micrometre, without the zeros after the last digit that counts: "149.7", "150".
QString millimetres(double aMillimetres)
{
    QString text = vFormatFloat(aMillimetres, 3);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(vDecimalSeparator()))
        text.chop(1);
    return text;
}

} // namespace

QString vCoreOffsetRefusal(const TvImage &aImage, double aCoreOffsetM)
{
    const TvImage::TvGeometry &geometry = *aImage.Geometry();
    if (geometry.ObserverOutsideCore(aCoreOffsetM))
        return {};
    if (!std::isfinite(aCoreOffsetM))
        return QStringLiteral("The core offset must be a number of millimetres.");
    // The limit as it is compared, rounded down to the micrometre, so that every offset shown below
    // it is taken (a limit a rounding error short of a whole micrometre keeps that micrometre).
    // Whole millimetres made "must be less than 150 mm" of a limit of 149.65 mm, and so refused
    // 149.7 mm as if it lay under the limit.
    const double limitMm = std::floor(-judgedObserverZ(geometry, aImage) * 1e6 + 1e-6) / 1000.0;
    return QStringLiteral("A core offset of %1 mm puts the camera inside the core: the offset must be less than %2 mm.")
        .arg(millimetres(aCoreOffsetM * 1000.0), millimetres(limitMm));
}

RvVector TvImage::TvGeometry::sightLineCut(const RvVector &aThroughM, double aPlaneZ) const
{
    RvLine sight;
    sight.MakeFromInitialAndFinalPoint(fObserverPositionM, aThroughM);
    RvPlane plane;
    plane.fPlanePoint = {0.0, 0.0, aPlaneZ};
    plane.setPole(zHat);
    RvVector cut;
    plane.IntersectionWithLine(sight, cut);
    return cut;
}

RvFPoint TvImage::TvGeometry::RWVectorMToImagePoint(const RvVector &aVectorM) const
{
    if (!IsAvailable())
        return pZero;
    const RvVector cut = sightLineCut(aVectorM, 0.0);
    return {cut.X * fXPixPerMetre, cut.Y * fYPixPerMetre};
}

RvVector TvImage::TvGeometry::ImagePointToCylinderAxisPlaneM(const RvFPoint &aPoint) const
{
    if (!IsAvailable())
        return vZero;
    return sightLineCut(ImagePointToRWVectorM(aPoint), fCoreDiamM / 2.0 - fCoreOffsetM);
}

void TvImage::TvGeometry::doLoadFromStream(TvStream &aStream, quint32 aVersion)
{
    if (aVersion == 1) {
        setPixPerMetre(aStream.ReadDouble());
    } else {
        fXPixPerMetre = aStream.ReadDouble();
        fYPixPerMetre = aStream.ReadDouble();
    }
    fPixPerMetreSet = aStream.ReadBool();
    fCoreOffsetM = aStream.ReadDouble();
    fCoreOffsetSet = aStream.ReadBool();
    fCoreDiamM = aStream.ReadDouble();
    fCoreDiamSet = aStream.ReadBool();
    fCalibrationMode = TvCalibrationMode(aStream.ReadByte());
}

void TvImage::TvGeometry::doSaveToStream(TvStream &aStream) const
{
    aStream.WriteDouble(fXPixPerMetre);
    aStream.WriteDouble(fYPixPerMetre);
    aStream.WriteBool(fPixPerMetreSet);
    aStream.WriteDouble(fCoreOffsetM);
    aStream.WriteBool(fCoreOffsetSet);
    aStream.WriteDouble(fCoreDiamM);
    aStream.WriteBool(fCoreDiamSet);
    aStream.WriteByte(fCalibrationMode);
}

// --- TvCoreTrayDividers ------------------------------------------------------------------------

TvImage::TvCoreTrayDividers::TvCoreTrayDividers(TvImage *aImage) : fImage(aImage) {}

QUuid TvImage::TvCoreTrayDividers::GetClassGUID() const
{
    return QUuid("{5FE66167-DAE0-4ADC-BE4B-21582C4FB761}");
}

size_t TvImage::TvCoreTrayDividers::checkedIndex(int aIdx) const
{
    if (aIdx < 0 || aIdx >= getDividerCount())
        throw EvAssertion(QStringLiteral("Tray divider index out of bounds (%1)").arg(aIdx));
    return size_t(aIdx);
}

const RvFPoint &TvImage::TvCoreTrayDividers::getDividerPoint(int aIdx) const
{
    return fDividerPoints[checkedIndex(aIdx)];
}

RvFPoint TvImage::TvCoreTrayDividers::acrossDirection() const
{
    return vUnit(fTopRightCornerPoint.Sub(fTopLeftCornerPoint)).Orthogonal();
}

Rv2DLine TvImage::TvCoreTrayDividers::acrossLine() const
{
    Rv2DLine line;
    return line.MakeFromPointAndDirection(fTopLeftCornerPoint.Add(fTopRightCornerPoint).Scale(0.5), acrossDirection());
}

double TvImage::TvCoreTrayDividers::depthOf(const RvFPoint &aPoint) const
{
    return acrossLine().ProjectedDistanceFromInitial(aPoint);
}

int TvImage::TvCoreTrayDividers::GetChannel(const RvFPoint &aPoint) const
{
    const double depth = depthOf(aPoint);
    for (int i = 0; i < getDividerCount(); ++i) {
        if (depthOf(fDividerPoints[i]) >= depth)
            return i;
    }
    return getDividerCount();
}

namespace {

int compareX(const RvFPoint &aPointA, const RvFPoint &aPointB)
{
    if (vSameValue(aPointA.X, aPointB.X))
        return 0;
    return aPointA.X < aPointB.X ? -1 : 1;
}

} // namespace

int TvImage::TvCoreTrayDividers::ComparePoints(const RvFPoint &aPointA, const RvFPoint &aPointB) const
{
    if (fPlaced) {
        const int channelA = GetChannel(aPointA);
        const int channelB = GetChannel(aPointB);
        if (channelA != channelB)
            return channelA < channelB ? -1 : 1;
        return compareX(aPointA, aPointB);
    }
    // Without dividers, points more than a core diameter apart vertically lie in different rows.
    const TvGeometry *geometry = fImage->Geometry();
    const double rowHeight = geometry->CoreDiamM() * geometry->YPixPerMetre();
    if (aPointB.Y - aPointA.Y > rowHeight)
        return -1;
    if (aPointA.Y - aPointB.Y > rowHeight)
        return 1;
    return compareX(aPointA, aPointB);
}

bool TvImage::TvCoreTrayDividers::OrdersStrictly(std::vector<RvFPoint> aPoints) const
{
    if (std::any_of(aPoints.begin(), aPoints.end(),
                    [](const RvFPoint &aPoint) { return std::isnan(aPoint.X) || std::isnan(aPoint.Y); }))
        return false;
    // Each point's row and X: where the rows are cleanly apart, ComparePoints is the plain order of
    // the rows, and within one row that of compareX.
    std::vector<std::pair<int, double>> keys;
    keys.reserve(aPoints.size());
    if (fPlaced) {
        for (const RvFPoint &point : aPoints)
            keys.emplace_back(GetChannel(point), point.X);
    } else {
        // Rows: points more than a core diameter below the one above them start a new row, and no
        // row may reach further than a core diameter from its top, or the rule would chain along
        // it. The differences are taken as ComparePoints takes them, and only grow for points
        // further apart.
        const TvGeometry *geometry = fImage->Geometry();
        const double rowHeight = geometry->CoreDiamM() * geometry->YPixPerMetre();
        std::sort(aPoints.begin(), aPoints.end(), [](const RvFPoint &aA, const RvFPoint &aB) { return aA.Y < aB.Y; });
        int row = 0;
        double rowTop = aPoints.empty() ? 0.0 : aPoints.front().Y;
        for (size_t i = 0; i < aPoints.size(); ++i) {
            if (i > 0 && aPoints[i].Y - aPoints[i - 1].Y > rowHeight) {
                ++row;
                rowTop = aPoints[i].Y;
            } else if (aPoints[i].Y - rowTop > rowHeight) {
                return false;
            }
            keys.emplace_back(row, aPoints[i].X);
        }
    }
    // Along a row, compareX ties points within the near-equality tolerance, which stays below a
    // thousandth of the gap asked for here between neighbours: then no two points of the row tie,
    // neighbours or not.
    std::sort(keys.begin(), keys.end());
    for (size_t begin = 0, end = 0; begin < keys.size(); begin = end) {
        double largest = 1.0;
        for (end = begin; end < keys.size() && keys[end].first == keys[begin].first; ++end)
            largest = std::max(largest, std::fabs(keys[end].second));
        for (size_t i = begin + 1; i < end; ++i)
            if (!(keys[i].second - keys[i - 1].second > 1e-9 * largest))
                return false;
    }
    return true;
}

void TvImage::TvCoreTrayDividers::place()
{
    BlockTransmit([&] {
        const TvUFrame *uFrame = fImage->UFrame();
        fTopLeftCornerPoint = uFrame->getPoints(0);
        fBottomRightCornerPoint = uFrame->getPoints(2);
        fTopRightCornerPoint = {fBottomRightCornerPoint.X, fTopLeftCornerPoint.Y};
        setBottomRightCornerPoint(fBottomRightCornerPoint);
        fPlaced = true;
    });
}

void TvImage::TvCoreTrayDividers::setBottomRightCornerPoint(const RvFPoint &aPoint)
{
    BlockTransmit([&] {
        const RvFPoint across = acrossDirection();
        const Rv2DLine acrossTray = acrossLine();
        Rv2DLine topEdge;
        topEdge.MakeFromInitialAndFinalPoint(acrossTray.fInitialPoint, fTopRightCornerPoint);
        // A corner dragged above the top edge is pulled back onto it.
        fBottomRightCornerPoint = topEdge.PerpendicularOf(aPoint).DotProd(across) < 0.0
            ? topEdge.OrthogonalProjectionOf(aPoint)
            : aPoint;
        fTopRightCornerPoint = topEdge.OrthogonalProjectionOf(fBottomRightCornerPoint);
        const double step = acrossTray.ProjectedDistanceFromInitial(fBottomRightCornerPoint) / getChannelCount();
        for (size_t i = 0; i < fDividerPoints.size(); ++i)
            fDividerPoints[i] = acrossTray.PointAtPosition(double(i + 1) * step);
    });
}

void TvImage::TvCoreTrayDividers::setChannelCount(int aChannelCount)
{
    if (fPlaced && getChannelCount() == aChannelCount)
        return;
    BlockTransmit([&] {
        fPlaced = false;
        fDividerPoints.assign(size_t(std::max(aChannelCount - 1, 0)), RvFPoint{});
        place();
    });
}

void TvImage::TvCoreTrayDividers::setDividerPoint(int aIdx, const RvFPoint &aPoint)
{
    const size_t index = checkedIndex(aIdx);
    BlockTransmit([&] {
        const Rv2DLine acrossTray = acrossLine();
        const double lower = index == 0 ? 0.0 : depthOf(fDividerPoints[index - 1]);
        const double upper = index + 1 == fDividerPoints.size() ? depthOf(fBottomRightCornerPoint)
                                                                 : depthOf(fDividerPoints[index + 1]);
        double depth = acrossTray.ProjectedDistanceFromInitial(aPoint);
        if (depth < lower)
            depth = lower;
        else if (depth > upper)
            depth = upper;
        fDividerPoints[index] = acrossTray.PointAtPosition(depth);
    });
}

void TvImage::TvCoreTrayDividers::doLoadFromStream(TvStream &aStream, quint32 aVersion)
{
    fPlaced = aStream.ReadBool();
    fTopLeftCornerPoint = ReadFPoint(aStream);
    fBottomRightCornerPoint = ReadFPoint(aStream);
    fTopRightCornerPoint = ReadFPoint(aStream);
    const qint32 count = aStream.ReadCount(16);
    fDividerPoints.resize(size_t(count));
    for (RvFPoint &point : fDividerPoints)
        point = ReadFPoint(aStream);
    // Records of the first version, and trays rectified before their dividers were laid out, get
    // an even layout now.
    if (aVersion == 1 || (!fPlaced && fImage->UndistortedImageExists()))
        place();
}

void TvImage::TvCoreTrayDividers::doSaveToStream(TvStream &aStream) const
{
    aStream.WriteBool(fPlaced);
    WriteFPoint(aStream, fTopLeftCornerPoint);
    WriteFPoint(aStream, fBottomRightCornerPoint);
    WriteFPoint(aStream, fTopRightCornerPoint);
    aStream.WriteInt32(getDividerCount());
    for (const RvFPoint &point : fDividerPoints)
        WriteFPoint(aStream, point);
}
