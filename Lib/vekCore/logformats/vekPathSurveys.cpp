/*
 * Provides map grids, path surveys and the tools that show and fill them. A map grid is a
 * horizontal frame turned about the vertical and shifted by an origin. Each grid container holds a
 * standard grid and names one grid as the reference. A path survey keeps depth-sorted stations,
 * either directions or 3D positions. From them it calculates interpolants that give positions and
 * directions at any depth, in its own grid or in the reference grid, and it stores its collar in
 * standard coordinates. The survey container listens to the grid container and relinks each
 * survey's grid by GUID whenever the grids transmit. The database container, spreadsheet importer
 * and read-only table view build on these types.
 */
#include "logformats/vekPathSurveys.h"

#include "maths/vekAngleConversions.h"
#include "spreadsheets/vekExcelExport.h"
#include "persistence/vekNumberFormat.h"
#include "widgets/vekFormsMisc.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QTableView>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

namespace {

// A survey element is a depth and a vector: 8 + 24 bytes.
constexpr qint64 cPathElementBytes = 8 + 24;
// Bisection of DepthFromElevation: elevations within this many metres count as reached, and the search
// gives up once the depth interval is narrower than it.
constexpr double cElevationToleranceM = 0.01;

// Shown in a cell whose value cannot be calculated.
const QString cNotAvailable = QStringLiteral("-/-");

bool isFinite(const RvVector &aVector)
{
    return std::isfinite(aVector.X) && std::isfinite(aVector.Y) && std::isfinite(aVector.Z);
}

// A damaged file can hold any bits: a depth, a coordinate or an angle that is no finite number would
// poison every position along the path (and an infinite depth would keep the search for an
// elevation from ever ending), so such a survey is refused as it is read.
void checkFinite(bool aFinite)
{
    if (!aFinite)
        throw EvPersistent(QStringLiteral("Error reading path survey from file"));
}

} // namespace

// The search assumes the height changes sign between depth 0 and aMaxDepthM. Each pass halves the
// interval, so for a finite maximum it ends after about log2(aMaxDepthM / 0.01) steps, about 17
// for 1000 m. For example, with max 100 and height(d) = 50 - d, f(0) = 50, f(100) = -50, and the
// first midpoint 50 gives 0, so the result is 50.
bool vBisectDepthOfElevation(double aMaxDepthM, const std::function<double(double)> &aHeightAbove, double &aDepthM)
{
    aDepthM = 0.0;
    const auto reached = [](double aHeight) { return std::fabs(aHeight) < cElevationToleranceM; };
    double low = 0.0;
    double high = aMaxDepthM;
    double fLow = aHeightAbove(low);
    double fHigh = aHeightAbove(high);
    for (;;) {
        const double mid = (low + high) / 2.0;
        const double fMid = aHeightAbove(mid);
        if (reached(fLow) || reached(fHigh) || reached(fMid)) {
            // When more than one point is within tolerance, low wins over high, and high wins over
            // mid.
            aDepthM = reached(fLow) ? low : reached(fHigh) ? high : mid;
            return true;
        }
        // The bracket keeps the half where the height changes sign.
        if (fLow * fMid < 0.0) {
            high = mid;
            fHigh = fMid;
        } else {
            low = mid;
            fLow = fMid;
        }
        if (std::fabs(high - low) < cElevationToleranceM)
            return false;
    }
}

// --- TvMapGrid -------------------------------------------------------------------------------------

TvMapGrid::TvMapGrid(TvMapGridContainer *aMapGridContainer) : fMapGridContainer(aMapGridContainer) {}

QUuid TvMapGrid::GetClassGUID() const
{
    static const QUuid guid(QStringLiteral("{B8E53EF3-25DA-437A-84F7-64862531E2DF}"));
    return guid;
}

// The axes are orthonormal unit vectors in standard coordinates. At angle 0, north is +Y and east
// is +X. At 90°, north is (1,0,0) and east is (0,-1,0).
void TvMapGrid::setAxes()
{
    const double s = std::sin(fConvergenceAngleRad);
    const double c = std::cos(fConvergenceAngleRad);
    fNorth = {s, c, 0.0};
    fEast = {c, -s, 0.0};
}

void TvMapGrid::setName(const QString &aName)
{
    BlockTransmit([&] { fName = aName; });
}

void TvMapGrid::setOrigin(const RvVector &aOrigin)
{
    // The origin of the standard grid stays at zero. A request to move it is ignored without
    // notice.
    if (!fIsStandard)
        BlockTransmit([&] { fOrigin = aOrigin; });
}

void TvMapGrid::setConvergenceAngleRad(double aConvergenceAngleRad)
{
    if (fIsStandard)
        return;
    BlockTransmit([&] {
        // The angle is reduced modulo 2π by vFloatMod, and the axes are rebuilt from it straight
        // away.
        fConvergenceAngleRad = vFloatMod(aConvergenceAngleRad, 2.0 * std::numbers::pi);
        setAxes();
    });
}

// Making a grid standard sets its origin and angle to zero. Making it non-standard keeps the
// values it has.
void TvMapGrid::setIsStandard(bool aIsStandard)
{
    BlockTransmit([&] {
        fIsStandard = aIsStandard;
        if (fIsStandard) {
            fOrigin = vZero;
            fConvergenceAngleRad = 0.0;
            setAxes();
        }
    });
}

RvVector TvMapGrid::GridToStandardDir(const RvVector &aDirection) const
{
    // The grid components weight the grid's axes as expressed in standard coordinates. Z passes
    // through unchanged, since every grid turns only about the vertical.
    return fEast.Scale(aDirection.X).Add(fNorth.Scale(aDirection.Y)).Add(zHat.Scale(aDirection.Z));
}

RvVector TvMapGrid::StandardToGridDir(const RvVector &aDirection) const
{
    // Because the axes are orthonormal, the dot products undo GridToStandardDir exactly.
    return {aDirection.DotProd(fEast), aDirection.DotProd(fNorth), aDirection.Z};
}

RvVector TvMapGrid::GridToStandard(const RvVector &aPosition) const
{
    return fOrigin.Add(GridToStandardDir(aPosition));
}

// The height is measured from the origin too, so that this is the exact inverse of GridToStandard:
// a collar converted back and forth keeps its elevation.
RvVector TvMapGrid::StandardToGrid(const RvVector &aPosition) const
{
    return StandardToGridDir(aPosition.Sub(fOrigin));
}

// A grid with no container, or whose container has no reference grid, uses itself as the
// reference. The GridToReference pair then returns its input.
const TvMapGrid &TvMapGrid::referenceGrid() const
{
    const TvMapGrid *reference = fMapGridContainer ? fMapGridContainer->ReferenceGrid() : nullptr;
    return reference ? *reference : *this;
}

// The path always goes through standard coordinates: from this grid out to standard, then from
// standard into the reference grid.
RvVector TvMapGrid::GridToReference(const RvVector &aPosition) const
{
    return referenceGrid().StandardToGrid(GridToStandard(aPosition));
}

RvVector TvMapGrid::ReferenceToGrid(const RvVector &aPosition) const
{
    return StandardToGrid(referenceGrid().GridToStandard(aPosition));
}

RvVector TvMapGrid::GridToReferenceDir(const RvVector &aDirection) const
{
    return referenceGrid().StandardToGridDir(GridToStandardDir(aDirection));
}

RvVector TvMapGrid::ReferenceToGridDir(const RvVector &aDirection) const
{
    return StandardToGridDir(referenceGrid().GridToStandardDir(aDirection));
}

void TvMapGrid::doLoadFromStream(TvStream &aStream, quint32)
{
    // The angle is kept as stored, so that the record reads back byte for byte.
    fName = aStream.ReadString();
    fOrigin = ReadVector(aStream);
    fConvergenceAngleRad = aStream.ReadDouble();
    // The axes are not stored. They are rebuilt from the angle just read. Whether the grid is
    // standard is set by the container after reading.
    setAxes();
}

void TvMapGrid::doSaveToStream(TvStream &aStream) const
{
    aStream.WriteString(fName);
    WriteVector(aStream, fOrigin);
    aStream.WriteDouble(fConvergenceAngleRad);
}

// --- TvMapGridContainer --------------------------------------------------------------------------

const QUuid TvMapGridContainer::cStandardGridGUID(QStringLiteral("{FD55F102-6083-424B-A6CE-E536178236BD}"));

TvMapGridContainer::TvMapGridContainer() { addStandardGrid(); }

QUuid TvMapGridContainer::GetClassGUID() const
{
    static const QUuid guid(QStringLiteral("{69B07172-3AA0-4DE9-AB7D-0F157B8AA252}"));
    return guid;
}

// Every container's standard grid has the same fixed GUID. Merging another container's standard
// grid therefore finds this one instead of adding a second.
void TvMapGridContainer::addStandardGrid()
{
    auto grid = std::make_unique<TvMapGrid>(this);
    grid->changeIDGUID(cStandardGridGUID);
    grid->setName(QStringLiteral("Standard Grid"));
    grid->setIsStandard(true);
    fStandardGrid = fReferenceGrid = fMapGrids.Add(std::move(grid));
}

// The container's own GUID is cleared as well, and a fresh standard grid becomes both standard and
// reference.
void TvMapGridContainer::Reset()
{
    BlockTransmit([&] {
        fMapGrids.Clear();
        changeIDGUID(QUuid());
        addStandardGrid();
    });
}

// The new grid is not standard, so the origin and angle setters take effect.
TvMapGrid *TvMapGridContainer::AddMapGrid(const QString &aName, const RvVector &aOrigin, double aConvergenceAngleRad)
{
    TvMapGrid *grid = nullptr;
    BlockTransmit([&] {
        grid = fMapGrids.Add(std::make_unique<TvMapGrid>(this));
        grid->MakeNewIDGUID();
        grid->setName(aName);
        grid->setOrigin(aOrigin);
        grid->setConvergenceAngleRad(aConvergenceAngleRad);
    });
    return grid;
}

bool TvMapGridContainer::FindByGUID(const QUuid &aGUID, TvMapGrid *&aMapGrid) const
{
    aMapGrid = fMapGrids.FindByGUID(aGUID);
    return aMapGrid != nullptr;
}

TvMapGrid *TvMapGridContainer::CloneByGUID(const TvMapGrid &aMapGrid)
{
    // A grid with the same GUID is returned as it is. Its values are not updated from aMapGrid.
    TvMapGrid *grid = fMapGrids.FindByGUID(aMapGrid.IDGUID());
    if (grid)
        return grid;
    BlockTransmit([&] {
        grid = fMapGrids.Add(std::make_unique<TvMapGrid>(this));
        aMapGrid.CopyTo(*grid, false);
    });
    return grid;
}

void TvMapGridContainer::CloneByGUID(const TvOwnedList<TvMapGrid> &aMapGrids)
{
    BlockTransmit([&] {
        for (const TvMapGrid *grid : aMapGrids)
            CloneByGUID(*grid);
    });
}

// A null grid, or one that belongs to another container, is ignored. The old grid, the new grid
// and the container each transmit, so listeners of any of them see the change.
void TvMapGridContainer::setReferenceGrid(TvMapGrid *aMapGrid)
{
    if (!aMapGrid || !fMapGrids.Contains(aMapGrid))
        return;
    TvMapGrid *old = fReferenceGrid;
    fReferenceGrid = aMapGrid;
    old->Transmit();
    fReferenceGrid->Transmit();
    Transmit();
}

RvVector TvMapGridContainer::GridToReference(const TvMapGrid &aMapGrid, const RvVector &aPosition) const
{
    // These container variants take the grid explicitly and use fReferenceGrid directly, without
    // the self-fallback of TvMapGrid::referenceGrid.
    return fReferenceGrid->StandardToGrid(aMapGrid.GridToStandard(aPosition));
}

RvVector TvMapGridContainer::ReferenceToGrid(const TvMapGrid &aMapGrid, const RvVector &aPosition) const
{
    return aMapGrid.StandardToGrid(fReferenceGrid->GridToStandard(aPosition));
}

RvVector TvMapGridContainer::GridToReferenceDir(const TvMapGrid &aMapGrid, const RvVector &aDirection) const
{
    return fReferenceGrid->StandardToGridDir(aMapGrid.GridToStandardDir(aDirection));
}

RvVector TvMapGridContainer::ReferenceToGridDir(const TvMapGrid &aMapGrid, const RvVector &aDirection) const
{
    return aMapGrid.StandardToGridDir(fReferenceGrid->GridToStandardDir(aDirection));
}

void TvMapGridContainer::doLoadFromStream(TvStream &aStream, quint32)
{
    // Read whole before anything is replaced: a damaged record leaves the grids as they were.
    std::vector<std::unique_ptr<TvMapGrid>> grids;
    const qint32 count = aStream.ReadCount(cMinRecordBytes);
    for (qint32 i = 0; i < count; ++i) {
        grids.push_back(std::make_unique<TvMapGrid>(this));
        grids.back()->LoadFromStream(aStream);
    }
    // The reference grid's GUID follows the grid records, in the same order doSaveToStream writes
    // them.
    const QUuid referenceGUID = aStream.ReadGUID();

    fMapGrids.Clear();
    for (auto &grid : grids)
        fMapGrids.Add(std::move(grid));
    // A container always has its standard grid: the first one stored, or a new one.
    if (fMapGrids.IsEmpty()) {
        addStandardGrid();
        return;
    }
    // The first grid stored is forced to be standard, which zeroes any origin or angle it was
    // stored with.
    fStandardGrid = fMapGrids[0];
    fStandardGrid->setIsStandard(true);
    fReferenceGrid = fMapGrids.FindByGUID(referenceGUID);
    // A reference GUID that matches no grid read falls back to the standard grid.
    if (!fReferenceGrid)
        fReferenceGrid = fStandardGrid;
}

void TvMapGridContainer::doSaveToStream(TvStream &aStream) const
{
    vWriteRecordList(aStream, fMapGrids);
    aStream.WriteGUID(fReferenceGrid->IDGUID());
}

// --- TvPathSurvey ----------------------------------------------------------------------------------

TvPathSurvey::TvPathSurvey(TvPathSurveyContainer &aPathSurveyContainer)
    : fPathSurveyContainer(&aPathSurveyContainer)
    , fMapGridContainer(&aPathSurveyContainer.MapGridContainer())
    , fInterpolant(std::make_unique<TvPolynomialInterpolant>(fPathElements))
    , fDerivative(std::make_unique<TvPieceWisePolynomial>())
{
    // A new survey interpolates cubically and uses the standard grid. Its collar is the reference
    // grid's origin, expressed in standard coordinates.
    applyInterpolantType(cCubic);
    linkMapGrid(TvMapGridContainer::cStandardGridGUID);
    fStdGridCollarPosition = fMapGridContainer->ReferenceGrid()->GridToStandard(vZero);
}

QUuid TvPathSurvey::GetClassGUID() const
{
    static const QUuid guid(QStringLiteral("{DB335B29-A69C-4FEF-AD85-A57BFBC79C8A}"));
    return guid;
}

QString TvPathSurvey::InterpTypeToStr(qint32 aInterpType)
{
    switch (aInterpType) {
    case cLinear: return QStringLiteral("Linear");
    case cTangential: return QStringLiteral("Tangential");
    case cCubic: return QStringLiteral("Cubic");
    case cBalancedTangential: return QStringLiteral("Balanced tangential");
    default: return QStringLiteral("Unknown");
    }
}

// A depth that is negative or NaN fails the first test, since NaN >= 0 is false. An infinite depth
// or a non-finite vector is refused too, and refused stations return -1. Otherwise the station is
// inserted in depth order and its index is returned. The interpolant is not recalculated here;
// CalculateInterpolants must follow. For example, with stations at 0, 10 and 20, depth 15 goes in
// at index 2, while depth 10 is refused.
int TvPathSurvey::AddPathElement(const TvPathElement &aPathElement)
{
    const double depth = aPathElement.Depth;
    if (!(depth >= 0.0) || !std::isfinite(depth) || !isFinite(aPathElement.Vector))
        return -1;
    const auto next = std::upper_bound(fPathElements.begin(), fPathElements.end(), depth,
                                       [](double aDepth, const auto &aElement) { return aDepth < aElement.Depth; });
    // A station within the near-equality rule of one on either side would be a repeat of it.
    if ((next != fPathElements.begin() && vSameValue((next - 1)->Depth, depth))
        || (next != fPathElements.end() && vSameValue(next->Depth, depth)))
        return -1;
    const int index = int(next - fPathElements.begin());
    BlockTransmit([&] {
        // fMaxDepth tracks the deepest station. The first station sets it outright.
        fMaxDepth = fPathElements.empty() ? depth : std::max(fMaxDepth, depth);
        fPathElements.insert(next, aPathElement);
        setFlags(CG_PATH_ELEMENTS);
    });
    return index;
}

bool TvPathSurvey::RemovePathElement(int aIndex)
{
    if (aIndex < 0 || aIndex >= int(fPathElements.size()))
        return false;
    BlockTransmit([&] {
        fPathElements.erase(fPathElements.begin() + aIndex);
        // The stations are sorted, so the last one is the deepest.
        fMaxDepth = fPathElements.empty() ? 0.0 : fPathElements.back().Depth;
        setFlags(CG_PATH_ELEMENTS);
    });
    return true;
}

// No block and no notification of its own. Its callers, the stream load and the import, run it
// inside their own work.
void TvPathSurvey::clearPathElements()
{
    fPathElements.clear();
    fMaxDepth = 0.0;
    setFlags(CG_PATH_ELEMENTS);
}

void TvPathSurvey::CalculateInterpolants()
{
    BlockTransmit([&] {
        // The interpolant was built over fPathElements, so Calculate uses the stations as they
        // stand now.
        fInterpolant->Calculate();
        // Only a survey of positions reads its path from the derivative; for a survey of directions
        // it would be a second copy of every piece of the path, never asked.
        if (fUse3DCoordinates)
            fInterpolant->Polynomial().MakeDerivative(*fDerivative);
        else
            *fDerivative = TvPieceWisePolynomial();
    });
}

void TvPathSurvey::setName(const QString &aName)
{
    BlockTransmit([&] {
        fName = aName;
        setFlags(CG_NAME);
    });
}

void TvPathSurvey::setColor(TvColor aColor)
{
    BlockTransmit([&] {
        fColor = aColor;
        setFlags(CG_COLOR);
    });
}

// An unknown GUID, including the null GUID that files before version 2 give, falls back to the
// standard grid. fMapGridGUID then names the standard grid, so a later relink does not look for
// the original GUID again.
void TvPathSurvey::linkMapGrid(const QUuid &aGUID)
{
    fMapGrid = fMapGridContainer->MapGrids().FindByGUID(aGUID);
    if (!fMapGrid)
        fMapGrid = fMapGridContainer->StandardGrid();
    fMapGridGUID = fMapGrid->IDGUID();
}

void TvPathSurvey::setMapGrid(TvMapGrid *aMapGrid)
{
    BlockTransmit([&] {
        // A null grid means the standard grid.
        linkMapGrid(aMapGrid ? aMapGrid->IDGUID() : TvMapGridContainer::cStandardGridGUID);
        setFlags(CG_MAPGRID);
    });
}

// The collar is given in the reference grid but stored in standard coordinates, so changing the
// reference grid later does not move the collar.
void TvPathSurvey::setRefGridCollarPosition(const RvVector &aCollarPosition)
{
    setStdGridCollarPosition(fMapGridContainer->ReferenceGrid()->GridToStandard(aCollarPosition));
}

void TvPathSurvey::setStdGridCollarPosition(const RvVector &aCollarPosition)
{
    BlockTransmit([&] {
        fStdGridCollarPosition = aCollarPosition;
        setFlags(CG_COLLAR_POSITION);
    });
}

void TvPathSurvey::applyInterpolantType(qint32 aInterpolantType)
{
    using Type = TvPolynomialInterpolant::TvInterpolantType;
    // Four types are accepted, the range from cLinear to cBalancedTangential. Only cubic gets a
    // cubic interpolant; linear, tangential and balanced tangential all interpolate linearly. An
    // unknown value is stored as cLinear and then reported, so for 7 the survey is left linear
    // when the exception leaves.
    const bool known = aInterpolantType >= cLinear && aInterpolantType <= cBalancedTangential;
    fInterpolantType = known ? aInterpolantType : cLinear;
    fInterpolant->setInterpolantType(fInterpolantType == cCubic ? Type::itCubic : Type::itLinear);
    if (!known)
        throw EvException(QStringLiteral("Error setting interpolant."));
}

void TvPathSurvey::setInterpolantType(qint32 aInterpolantType)
{
    BlockTransmit([&] {
        // The flag is set whether or not the type is accepted, since a rejected value still
        // changes the type to linear.
        setFlags(CG_INTERPOLANT);
        try {
            applyInterpolantType(aInterpolantType);
        } catch (const EvException &) {
            // The path follows the type it fell back to before the failure is reported.
            CalculateInterpolants();
            throw;
        }
        CalculateInterpolants();
    });
}

bool TvPathSurvey::canCalculate(double aDepth) const { return fInterpolant->Polynomial().CanCalculate(aDepth); }

RvVector TvPathSurvey::interpolatedDirection(double aDepth) const
{
    // A survey of positions takes its direction from the derivative of the position. A survey of
    // directions interpolates the stored directions themselves.
    return fUse3DCoordinates ? fInterpolant->DerivativeAtX(aDepth) : fInterpolant->ValueAtX(aDepth);
}

RvVector TvPathSurvey::offsetFromCollar(double aDepth) const
{
    // A survey of positions integrates its derivative from depth 0, which gives the move from the
    // position at depth 0. A survey of directions integrates the directions.
    return fUse3DCoordinates ? fDerivative->IntegralVectorAtXFromX_0(aDepth, 0.0) : fInterpolant->IntegralAtX(aDepth);
}

bool TvPathSurvey::unitDirectionAt(double aDepth, RvVector &aDirection) const
{
    // A vector without length has no direction (a survey of positions stands still above its first
    // station): the angle maths must never be handed one.
    const RvVector direction = interpolatedDirection(aDepth);
    // The unit vector is worked out even for a zero vector, and the return value says whether it
    // may be used.
    aDirection = direction.UnitVector();
    return !vIsZero(direction.Norm());
}

RvVector TvPathSurvey::RawGridDirectionAtDepth(double aDepth) const
{
    RvVector direction;
    if (!unitDirectionAt(aDepth, direction))
        throw EvException(QStringLiteral("The path has no direction at this depth."));
    return direction;
}

RvVector TvPathSurvey::RawGridPositionAtDepth(double aDepth) const
{
    // A survey of positions returns its interpolated coordinates, in its own grid, without the
    // collar. A survey of directions adds the integrated offset to the collar, expressed in its
    // own grid.
    if (fUse3DCoordinates)
        return fInterpolant->ValueAtX(aDepth);
    return fMapGrid->StandardToGrid(fStdGridCollarPosition).Add(fInterpolant->IntegralAtX(aDepth));
}

RvVector TvPathSurvey::RefGridDirectionAtDepth(double aDepth) const
{
    return fMapGrid->GridToReferenceDir(RawGridDirectionAtDepth(aDepth));
}

RvVector TvPathSurvey::RefGridPositionAtDepth(double aDepth) const
{
    // The reference-grid position is always the collar plus the offset from depth 0, turned into
    // the reference grid. For a survey of positions it is anchored at the collar, not at the first
    // station's coordinates as in RawGridPositionAtDepth.
    return fMapGridContainer->ReferenceGrid()
        ->StandardToGrid(fStdGridCollarPosition)
        .Add(fMapGrid->GridToReferenceDir(offsetFromCollar(aDepth)));
}

bool TvPathSurvey::TryRawDirectionAtDepth(double aDepth, RvVector &aDirection) const
{
    // A failed attempt leaves a zero vector.
    aDirection = vZero;
    return canCalculate(aDepth) && unitDirectionAt(aDepth, aDirection);
}

bool TvPathSurvey::TryRawPositionAtDepth(double aDepth, RvVector &aPosition) const
{
    const bool can = canCalculate(aDepth);
    aPosition = can ? RawGridPositionAtDepth(aDepth) : vZero;
    return can;
}

bool TvPathSurvey::TryRefDirectionAtDepth(double aDepth, RvVector &aDirection) const
{
    if (!TryRawDirectionAtDepth(aDepth, aDirection))
        return false;
    aDirection = fMapGrid->GridToReferenceDir(aDirection);
    return true;
}

bool TvPathSurvey::TryRefPositionAtDepth(double aDepth, RvVector &aPosition) const
{
    const bool can = canCalculate(aDepth);
    aPosition = can ? RefGridPositionAtDepth(aDepth) : vZero;
    return can;
}

bool TvPathSurvey::DepthFromElevation(double aElevationM, double &aDepthM) const
{
    aDepthM = 0.0;
    // A path of fewer than two stations, or one not recalculated since its last station was added,
    // reaches no elevation.
    if (!canCalculate(0.0) || !canCalculate(fMaxDepth))
        return false;
    // Grids turn about the vertical and share it: the height in the reference grid is the collar's
    // there plus the height climbed along the path, exactly as RefGridPositionAtDepth(aDepth).Z sums
    // it, without the horizontal components the search does not look at.
    const double collarHeight = fMapGridContainer->ReferenceGrid()->StandardToGrid(fStdGridCollarPosition).Z;
    // For example, with a collar height of 100, a path straight down and an elevation of 40, the
    // function gives 60 - d. With fMaxDepth 100, the bisection narrows to the depth 60.
    return vBisectDepthOfElevation(
        fMaxDepth,
        [&](double aDepth) {
            const double climbed = fUse3DCoordinates ? fDerivative->VerticalIntegralAtXFromX_0(aDepth, 0.0)
                                                     : fInterpolant->VerticalIntegralAtX(aDepth);
            return collarHeight + climbed - aElevationM;
        },
        aDepthM);
}

void TvPathSurvey::doLoadFromStream(TvStream &aStream, quint32 aVersion)
{
    fName = aStream.ReadString();
    fMagnetic = aStream.ReadBool();
    fColor = aStream.ReadUInt32();
    const qint32 interpolantType = aStream.ReadInt32();
    // Defaults for older files: before version 2 there is no grid (the null GUID links the
    // standard grid), before version 3 the collar is the reference origin, and before version 4
    // the stations are directions.
    const QUuid mapGridGUID = aVersion >= 2 ? aStream.ReadGUID() : QUuid();
    fStdGridCollarPosition = aVersion >= 3 ? ReadVector(aStream) : fMapGridContainer->ReferenceGrid()->GridToStandard(vZero);
    fUse3DCoordinates = aVersion >= 4 ? aStream.ReadBool() : false;
    checkFinite(isFinite(fStdGridCollarPosition));

    // Stations go through AddPathElement, so a stored station with a bad depth or vector, or a
    // repeated one, stops the whole read. The fields read above have already been replaced by
    // then.
    clearPathElements();
    const qint32 count = aStream.ReadCount(cPathElementBytes);
    for (qint32 i = 0; i < count; ++i) {
        TvPathElement element;
        element.Depth = aStream.ReadDouble();
        element.Vector = ReadVector(aStream);
        if (AddPathElement(element) < 0)
            throw EvPersistent(QStringLiteral("Error reading path survey from file"));
    }
    linkMapGrid(mapGridGUID);
    // An unknown stored type throws from here after falling back to linear, and
    // CalculateInterpolants is then not reached.
    applyInterpolantType(interpolantType);
    CalculateInterpolants();
}

void TvPathSurvey::doSaveToStream(TvStream &aStream) const
{
    // The newest layout is always written, in the order doLoadFromStream reads it, grid GUID,
    // collar and coordinate flag included.
    aStream.WriteString(fName);
    aStream.WriteBool(fMagnetic);
    aStream.WriteUInt32(fColor);
    aStream.WriteInt32(fInterpolantType);
    aStream.WriteGUID(fMapGridGUID);
    WriteVector(aStream, fStdGridCollarPosition);
    aStream.WriteBool(fUse3DCoordinates);
    aStream.WriteInt32(qint32(fPathElements.size()));
    for (const auto &element : fPathElements) {
        aStream.WriteDouble(element.Depth);
        WriteVector(aStream, element.Vector);
    }
}

// --- TvPathSurveyContainer -------------------------------------------------------------------------

namespace {

// The magnetic declination that containers of the first version stored after their surveys.
class TvDeclinationRecord : public TvPersistent
{
public:
    // In radians; it sets the angle of the magnetic grid made when an older container is read.
    double fDeclinationRad = 0.0;

    QUuid GetClassGUID() const override
    {
        static const QUuid guid(QStringLiteral("{86CE4467-52A0-4416-91DC-1C376DB28CC0}"));
        return guid;
    }
    quint32 GetVersion() const override { return 1; }

protected:
    void doLoadFromStream(TvStream &aStream, quint32) override { fDeclinationRad = aStream.ReadDouble(); }
    void doSaveToStream(TvStream &aStream) const override { aStream.WriteDouble(fDeclinationRad); }
};

// A fixed GUID, so that magneticGrid finds the grid it made before instead of adding another.
const QUuid cMagneticGridGUID(QStringLiteral("{19AE1615-14E8-4420-B9AC-DE195ADA250C}"));

} // namespace

TvPathSurveyContainer::TvPathSurveyContainer(TvMapGridContainer &aMapGridContainer)
    : fMapGridContainer(&aMapGridContainer)
{
    // Listening lets doReceive relink every survey when the map grids change.
    ListenTo(fMapGridContainer);
}

TvPathSurveyContainer::~TvPathSurveyContainer()
{
    // Listening stops before the surveys are freed.
    StopListeningToAll();
    fActivePathSurvey = nullptr;
    fPathSurveys.Clear();
}

QUuid TvPathSurveyContainer::GetClassGUID() const
{
    static const QUuid guid(QStringLiteral("{F629B092-9F6F-4142-BA9E-E4EF3F13480F}"));
    return guid;
}

// The map grids were read anew or grew: every survey finds its grid again by GUID, so that none keeps a
// link to a grid that is gone.
void TvPathSurveyContainer::doReceive(TvRadio *aSender)
{
    if (aSender == fMapGridContainer)
        linkSurveysToMapGrids();
    TvPersistent::doReceive(aSender);
}

void TvPathSurveyContainer::linkSurveysToMapGrids()
{
    for (TvPathSurvey *survey : fPathSurveys)
        survey->linkMapGrid(survey->fMapGridGUID);
}

void TvPathSurveyContainer::clearPathSurveys()
{
    fActivePathSurvey = nullptr;
    fPathSurveys.Clear();
}

TvPathSurvey *TvPathSurveyContainer::AddPathSurvey()
{
    TvPathSurvey *survey = fPathSurveys.Add(std::make_unique<TvPathSurvey>(*this));
    Transmit();
    return survey;
}

TvPathSurvey *TvPathSurveyContainer::MakeNewPathSurvey(const QString &aName, double aFirstElementPlungeDeg,
                                                       double aFirstElementTrendDeg)
{
    TvPathSurvey *survey = nullptr;
    BlockTransmit([&] {
        survey = AddPathSurvey();
        survey->MakeNewIDGUID();
        survey->setName(aName);
        TvPathElement collar;
        PlungeTrendToBoreholeDirection(aFirstElementPlungeDeg, aFirstElementTrendDeg, collar.Vector);
        survey->AddPathElement(collar);
        survey->CalculateInterpolants();
    });
    return survey;
}

// Removing the active survey leaves no survey active.
int TvPathSurveyContainer::RemovePathSurvey(TvPathSurvey *aPathSurvey)
{
    if (fActivePathSurvey == aPathSurvey)
        fActivePathSurvey = nullptr;
    const int index = fPathSurveys.Remove(aPathSurvey);
    Transmit();
    return index;
}

void TvPathSurveyContainer::moveBy(TvPathSurvey *aPathSurvey, int aStep)
{
    const int index = fPathSurveys.IndexOf(aPathSurvey);
    const int neighbour = index + aStep;
    if (index < 0 || neighbour < 0 || neighbour >= fPathSurveys.Count())
        return;
    BlockTransmit([&] { fPathSurveys.Exchange(index, neighbour); });
}

void TvPathSurveyContainer::MoveUp(TvPathSurvey *aPathSurvey) { moveBy(aPathSurvey, -1); }
void TvPathSurveyContainer::MoveDown(TvPathSurvey *aPathSurvey) { moveBy(aPathSurvey, 1); }

QString TvPathSurveyContainer::GetUniqueName(const QString &aSurveyName) const
{
    // For example, with "A" and "A (1)" taken, asking for "A" yields "A (2)". The number is always
    // added to the original name, so suffixes never stack.
    const auto taken = [&](const QString &aName) {
        for (const TvPathSurvey *survey : fPathSurveys)
            if (survey->Name() == aName)
                return true;
        return false;
    };
    QString name = aSurveyName;
    for (int n = 1; taken(name); ++n)
        name = QStringLiteral("%1 (%2)").arg(aSurveyName, QString::number(n));
    return name;
}

bool TvPathSurveyContainer::FindPathSurveyByGUID(const QUuid &aGUID, TvPathSurvey *&aPathSurvey) const
{
    aPathSurvey = fPathSurveys.FindByGUID(aGUID);
    return aPathSurvey != nullptr;
}

void TvPathSurveyContainer::setActivePathSurvey(TvPathSurvey *aPathSurvey)
{
    // Null clears the active survey. A survey from another container is ignored, and a
    // notification goes out only on a real change.
    if (aPathSurvey == fActivePathSurvey || (aPathSurvey && !fPathSurveys.Contains(aPathSurvey)))
        return;
    fActivePathSurvey = aPathSurvey;
    Transmit();
}

void TvPathSurveyContainer::setActivePathSurveyIdx(int aIdx)
{
    // An index out of range is ignored.
    if (aIdx >= 0 && aIdx < fPathSurveys.Count())
        setActivePathSurvey(fPathSurveys[aIdx]);
}

void TvPathSurveyContainer::AddPathSurveys(const TvPathSurveyContainer &aPathSurveyContainer)
{
    BlockTransmit([&] {
        for (const TvPathSurvey *other : aPathSurveyContainer.PathSurveys()) {
            // The other survey's grid is found or cloned by GUID first, even when the survey
            // itself is skipped because its GUID is already present.
            const TvMapGrid *grid = fMapGridContainer->CloneByGUID(*other->MapGrid());
            if (fPathSurveys.FindByGUID(other->IDGUID()))
                continue;
            TvPathSurvey *survey = AddPathSurvey();
            other->CopyTo(*survey, false);
            // The copy is linked to this container's grid by GUID, not to the other container's
            // grid object.
            survey->linkMapGrid(grid->IDGUID());
        }
    });
}

TvMapGrid *TvPathSurveyContainer::magneticGrid(double aDeclinationRad)
{
    TvMapGrid *grid = nullptr;
    // The magnetic grid is reused if it is present. Otherwise it is added with a zero origin,
    // turned by the declination, and given the fixed GUID.
    if (!fMapGridContainer->FindByGUID(cMagneticGridGUID, grid)) {
        grid = fMapGridContainer->AddMapGrid(QStringLiteral("Magnetic Grid"), vZero, aDeclinationRad);
        grid->changeIDGUID(cMagneticGridGUID);
    }
    return grid;
}

void TvPathSurveyContainer::doLoadFromStream(TvStream &aStream, quint32 aVersion)
{
    clearPathSurveys();
    vReadRecordList(aStream, fPathSurveys, [this] { return std::make_unique<TvPathSurvey>(*this); });
    const qint32 activeIdx = aStream.ReadInt32();
    // Surveys are linked to grids right after reading; the version-1 step below may move some of
    // them to the magnetic grid.
    linkSurveysToMapGrids();
    // A version-1 container stores the declination after its surveys. Surveys flagged as magnetic
    // are moved onto a grid turned by that declination.
    if (aVersion < 2) {
        TvDeclinationRecord declination;
        declination.LoadFromStream(aStream);
        checkFinite(std::isfinite(declination.fDeclinationRad));
        TvMapGrid *magnetic = magneticGrid(declination.fDeclinationRad);
        for (TvPathSurvey *survey : fPathSurveys)
            if (survey->Magnetic())
                survey->linkMapGrid(magnetic->IDGUID());
    }
    // A stored index outside the list leaves no survey active.
    if (activeIdx >= 0 && activeIdx < fPathSurveys.Count())
        fActivePathSurvey = fPathSurveys[activeIdx];
}

void TvPathSurveyContainer::doSaveToStream(TvStream &aStream) const
{
    vWriteRecordList(aStream, fPathSurveys);
    aStream.WriteInt32(getActivePathSurveyIdx());
}

// --- TvDBPathSurveyContainer -----------------------------------------------------------------------

namespace {

const TvRowTable &pathSurveyRows()
{
    static const TvRowTable rows(QStringLiteral("PathSurveys"), QStringLiteral("PathSurveyID"), true);
    return rows;
}

} // namespace

TvDBPathSurveyContainer::TvDBPathSurveyContainer(TvMapGridContainer &aMapGridContainer, const TvPersistent *aProject)
    : TvPathSurveyContainer(aMapGridContainer)
    , fProject(aProject)
{
}

// A closed database throws here, while SaveToDB skips one without a word. Only rows of this
// project are read, and each row's key becomes the survey's GUID after its data is read.
void TvDBPathSurveyContainer::LoadFromDB(TvDatabase *aDB)
{
    if (!aDB || !aDB->IsOpen())
        throw EvPersistent(QStringLiteral("Database file not open."));
    BlockTransmit([&] {
        clearPathSurveys();
        pathSurveyRows().LoadRows(
            *aDB,
            [&](const QUuid &aID, TvMemoryStream &aData) {
                TvPathSurvey *survey = AddPathSurvey();
                survey->LoadFromStream(aData);
                survey->changeIDGUID(aID);
            },
            QStringLiteral("ProjectID"), fProject->IDGUID());
        linkSurveysToMapGrids();
    });
}

void TvDBPathSurveyContainer::SaveToDB(TvDatabase *aDB)
{
    if (!aDB || !aDB->IsOpen())
        return;
    // The check and the rewrite share one savepoint.
    vInSavepoint(*aDB, [&] {
        const TvRowTable::Owners owners{fProject->IDGUID(), {}};
        // The surveys stored as they would be written are left alone: written again, even with the
        // same bytes, they would change the file.
        if (aDB->OnlyChangedRows()) {
            TvStatement count = aDB->Prepare(QStringLiteral("SELECT count(*) FROM PathSurveys WHERE ProjectID = @ProjectID;"));
            aDB->BindGUID(count, "@ProjectID", fProject->IDGUID());
            // The rows are kept only if their count matches and every survey matches the row at
            // its own index. For example, three stored rows against two surveys fail the count,
            // and all rows are rewritten.
            bool same = count.Step() && count.ColumnInt(0) == PathSurveys().Count();
            for (int i = 0; same && i < PathSurveys().Count(); ++i)
                same = pathSurveyRows().HoldsRow(*aDB, *PathSurveys()[i], i, owners);
            if (same)
                return;
        }
        // Otherwise all of the project's rows are deleted and written again in list order, which
        // stores each survey's index as its row order.
        TvStatement remove = aDB->Prepare(QStringLiteral("DELETE FROM PathSurveys WHERE ProjectID = @ProjectID;"));
        aDB->BindGUID(remove, "@ProjectID", fProject->IDGUID());
        remove.Step();
        for (int i = 0; i < PathSurveys().Count(); ++i)
            pathSurveyRows().SaveRow(*aDB, *PathSurveys()[i], i, owners);
    });
}

// --- RvPathSurveyImportTemplate --------------------------------------------------------------------

bool RvPathSurveyImportTemplate::readNumber(int aRow, int aCol, double &aValue) const
{
    return fXlsFile->ReadCellFigure(aRow, aCol, aValue);
}

bool RvPathSurveyImportTemplate::readDirection(int aRow, TvPathElement &aElement) const
{
    double azimuth = 0.0, plungeOrTilt = 0.0;
    if (!readNumber(aRow, DepthCol, aElement.Depth) || !readNumber(aRow, AzimuthCol, azimuth)
        || !readNumber(aRow, PlungeOrTiltCol, plungeOrTilt))
        return false;
    // Azimuths outside 0 to 360 fail the row. Measured from south, 180 is added, so a trend of up
    // to 540 is handed on.
    if (azimuth < 0.0 || azimuth > 360.0)
        return false;
    if (AzimuthConvention == TvAzimuthConvention::azcFromSouth)
        azimuth += 180.0;
    double plunge = 0.0;
    switch (PlungeConvention) {
    case TvPlungeConvention::pcPositiveUp:
    case TvPlungeConvention::pcPositiveDown:
        if (plungeOrTilt < -90.0 || plungeOrTilt > 90.0)
            return false;
        // Inside the survey a negative plunge points down. For example, 60 with positive down and
        // a tilt of 30 both give -60.
        plunge = PlungeConvention == TvPlungeConvention::pcPositiveUp ? plungeOrTilt : -plungeOrTilt;
        break;
    case TvPlungeConvention::pcTilt:
        // A tilt of 0 points straight down.
        if (plungeOrTilt < 0.0 || plungeOrTilt > 180.0)
            return false;
        plunge = plungeOrTilt - 90.0;
        break;
    }
    PlungeTrendToBoreholeDirection(plunge, azimuth, aElement.Vector);
    return true;
}

bool RvPathSurveyImportTemplate::readPosition(int aRow, TvPathElement &aElement) const
{
    RvVector &position = aElement.Vector;
    if (!readNumber(aRow, DepthCol, aElement.Depth) || !readNumber(aRow, EastingCol, position.X)
        || !readNumber(aRow, NorthingCol, position.Y) || !readNumber(aRow, ElevationCol, position.Z))
        return false;
    // Stored elevations point up, so positive-down input is negated.
    if (ElevationPositiveDown)
        position.Z = -position.Z;
    return true;
}

bool RvPathSurveyImportTemplate::readElement(int aRow, TvPathElement &aElement) const
{
    // The template's own Use3DCoordinates setting decides which columns are read.
    return Use3DCoordinates ? readPosition(aRow, aElement) : readDirection(aRow, aElement);
}

void RvPathSurveyImportTemplate::ImportSurvey(TvPathSurvey &aPathSurvey, const TvExcelImporter &aXlsFile,
                                              QStringList &aLog, const TvWorkProgress &aProgress)
{
    fPathSurvey = &aPathSurvey;
    fXlsFile = &aXlsFile;
    fLog = &aLog;
    const int lastRow = aXlsFile.ActiveSheetRowCount();

    aPathSurvey.BlockTransmit([&] {
        aPathSurvey.setName(Name);
        aPathSurvey.setMapGrid(MapGrid);
        aPathSurvey.setRefGridCollarPosition(RefGridCollarPosition);
        // The flag is set directly and sends no notification of its own; the block around it
        // covers that.
        aPathSurvey.fUse3DCoordinates = Use3DCoordinates;
        aPathSurvey.clearPathElements();

        int imported = 0, failed = 0;
        // A start row below 1 counts as 1. The divisor is at least 1, so progress never divides by
        // zero. For example, rows 2 to 11 give 0.1 after row 2 and 1.0 after row 11.
        const int firstRow = std::max(StartRow, 1);
        const double rows = std::max(1.0, double(lastRow) - firstRow + 1);
        // Cancelling throws EvCancelled out of the block. The survey then keeps the stations added
        // so far, with its interpolants not recalculated.
        if (aProgress && !aProgress(0.0))
            throw EvCancelled();
        for (int row = firstRow; row <= lastRow; ++row) {
            TvPathElement element;
            // A row counts as failed both when a cell cannot be read and when the survey refuses
            // the station, such as a repeated depth. Each failed row is logged by number.
            if (readElement(row, element) && aPathSurvey.AddPathElement(element) >= 0) {
                ++imported;
            } else {
                ++failed;
                aLog << QStringLiteral("Error at row ") + QString::number(row);
            }
            if (aProgress && !aProgress(std::min(1.0, (row - firstRow + 1) / rows)))
                throw EvCancelled();
        }
        // With no rows to read, progress still reaches 1.0 once.
        if (aProgress && lastRow < firstRow && !aProgress(1.0))
            throw EvCancelled();
        aLog << QString() << QStringLiteral("Successfully imported %1 rows.").arg(imported)
             << QStringLiteral("Failed to import %1 rows.").arg(failed);
        aPathSurvey.CalculateInterpolants();
        aLog << QStringLiteral("Calculated interpolants") << QString();
    });
}

// --- TvPathGridView --------------------------------------------------------------------------------

// The table behind the grid view: as many rows as the view last synced, each cell asked of the survey
// when it is shown.
class TvPathGridModel : public QAbstractTableModel
{
public:
    explicit TvPathGridModel(const TvPathGridView &aView) : fView(aView) {}

    void setRowCount(int aRowCount)
    {
        // Each change of row count resets the whole model, so every cell is asked for again.
        beginResetModel();
        fRowCount = aRowCount;
        endResetModel();
    }

    int rowCount(const QModelIndex &aParent = {}) const override { return aParent.isValid() ? 0 : fRowCount; }
    int columnCount(const QModelIndex &aParent = {}) const override
    {
        return aParent.isValid() ? 0 : TvPathGridView::cColumnCount;
    }
    QVariant data(const QModelIndex &aIndex, int aRole) const override
    {
        const TvPathSurvey *survey = fView.PathSurvey();
        // The row is also checked against the survey itself, in case the survey shrinks before the
        // next Sync.
        if (!aIndex.isValid() || !survey || aIndex.row() >= int(survey->PathElements().size()))
            return {};
        if (aRole == Qt::TextAlignmentRole)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        if (aRole != Qt::DisplayRole)
            return {};
        // The text is worked out on each call; nothing is cached.
        return TvPathGridView::CellText(*survey, aIndex.row(), aIndex.column());
    }
    QVariant headerData(int aSection, Qt::Orientation aOrientation, int aRole) const override
    {
        static const QStringList captions{
            QStringLiteral("Depth"),     QStringLiteral("Raw Dip"), QStringLiteral("Raw Azimuth"),
            QStringLiteral("Raw East"),  QStringLiteral("Raw North"), QStringLiteral("Raw Elev"),
            QStringLiteral("Dip"),       QStringLiteral("Azimuth"), QStringLiteral("East"),
            QStringLiteral("North"),     QStringLiteral("Elev")};
        // Anything other than a horizontal caption is left to the base class.
        if (aRole != Qt::DisplayRole || aOrientation != Qt::Horizontal || aSection < 0 || aSection >= captions.size())
            return QAbstractTableModel::headerData(aSection, aOrientation, aRole);
        return captions[aSection];
    }

private:
    const TvPathGridView &fView;
    int fRowCount = 0;
};

TvPathGridView::TvPathGridView(QTableView *aVST, TvPathSurvey *aPathSurvey)
    : fVST(aVST)
    , fPathSurvey(aPathSurvey)
    , fModel(std::make_unique<TvPathGridModel>(*this))
{
    // The model is owned by the view object and set on the table. The destructor takes it off
    // again.
    fVST->setModel(fModel.get());
    fVST->horizontalHeader()->setVisible(true);
    fVST->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    fVST->horizontalHeader()->setDefaultSectionSize(80);
    fVST->setShowGrid(true);
    fVST->setSelectionBehavior(QAbstractItemView::SelectRows);
    fVST->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Every column starts 80 pixels wide, then widens to its caption.
    for (int col = 0; col < cColumnCount; ++col)
        fVST->setColumnWidth(col, 80);
    // "Raw Azimuth" and "Raw North" outgrow 80 pixels once a selected row shows them in bold.
    vWidenSectionsToCaptions(fVST->horizontalHeader());
    // Listening makes every change to the survey resync the table.
    ListenTo(fPathSurvey);
    Sync();
}

QTableView *TvPathGridView::VST() const { return fVST; }

TvPathGridView::~TvPathGridView()
{
    StopListeningToAll();
    // The model is taken off only if the table still uses this one.
    if (fVST && fVST->model() == fModel.get())
        fVST->setModel(nullptr);
}

void TvPathGridView::Sync()
{
    fModel->setRowCount(fPathSurvey ? int(fPathSurvey->PathElements().size()) : 0);
    // A position in a mine grid runs to millions of metres: a column widens to the widest figure in
    // sight, so that none is cut short, and never narrows under the user.
    if (fVST)
        for (int col = 0; col < cColumnCount; ++col)
            if (const int needed = static_cast<const QAbstractItemView *>(fVST)->sizeHintForColumn(col);
                fVST->columnWidth(col) < needed)
                fVST->setColumnWidth(col, needed);
    // The callback runs after the row count and widths are set.
    if (fOnSync)
        fOnSync(this);
    if (fVST)
        fVST->viewport()->update();
}

void TvPathGridView::doReceive(TvRadio *aSender)
{
    if (aSender == fPathSurvey)
        Sync();
    TvRadio::doReceive(aSender);
}

void TvPathGridView::doDisconnect(TvRadio *aSender)
{
    // A survey that goes away is dropped and the table emptied. A later Sync also shows no rows.
    if (aSender == fPathSurvey) {
        fPathSurvey = nullptr;
        fModel->setRowCount(0);
    }
    TvRadio::doDisconnect(aSender);
}

namespace {

// Plunge (dip) and azimuth of a direction, or nothing for a vector without length.
std::optional<std::pair<double, double>> plungeTrend(const std::optional<RvVector> &aDirection)
{
    if (!aDirection || vIsZero(aDirection->Norm()))
        return std::nullopt;
    double plunge = 0.0, trend = 0.0;
    BoreholeDirectionToPlungeTrend(aDirection->UnitVector(), plunge, trend);
    return std::make_pair(plunge, trend);
}

} // namespace

QString TvPathGridView::CellText(const TvPathSurvey &aPathSurvey, int aRow, int aCol)
{
    const TvPathElement &element = aPathSurvey.PathElements().at(size_t(aRow));
    if (aCol == 0)
        return vFormatFloat(element.Depth, 3);

    // Columns 1 to 5 are in the survey's own grid, 6 to 10 the same in the reference grid.
    const bool reference = aCol > 5;
    // For example, column 7 gives field 1, the azimuth in the reference grid, and column 10 gives
    // field 4, the elevation, read as vector element 2.
    const int field = (aCol - 1) % 5; // dip, azimuth, east, north, elevation
    const TvMapGrid &grid = *aPathSurvey.MapGrid();
    RvVector vector;
    std::optional<RvVector> value;
    if (field < 2) {
        // A survey of directions shows the angles of its stored vector, turned into the reference
        // grid when asked. A survey of positions shows the interpolated direction, which can be
        // unavailable.
        if (!aPathSurvey.Use3DCoordinates())
            value = reference ? grid.GridToReferenceDir(element.Vector) : element.Vector;
        else if (reference ? aPathSurvey.TryRefDirectionAtDepth(element.Depth, vector)
                           : aPathSurvey.TryRawDirectionAtDepth(element.Depth, vector))
            value = vector;
        const auto angles = plungeTrend(value);
        return angles ? vFormatFloat(field == 0 ? angles->first : angles->second, 2) : cNotAvailable;
    }
    // A survey of positions shows its stored coordinates. A survey of directions shows the
    // interpolated position in its own grid.
    if (aPathSurvey.Use3DCoordinates())
        value = element.Vector;
    else if (aPathSurvey.TryRawPositionAtDepth(element.Depth, vector))
        value = vector;
    if (!value)
        return cNotAvailable;
    if (reference)
        value = grid.GridToReference(*value);
    return vFormatFloat(value->getElement(field - 2), 2);
}
