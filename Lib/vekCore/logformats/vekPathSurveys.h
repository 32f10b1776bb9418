#pragma once

#include "maths/vekAlgebra.h"
#include "picture/vekColor.h"
#include "persistence/vekDataPersistence.h"
#include "maths/vekInterpolation.h"
#include "mesh/vekOwnedList.h"
#include "maths/vekPolynomials.h"
#include "spreadsheets/vekWorkbookReader.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>

class QTableView;
class TvExcelImporter;
class TvMapGridContainer;
class TvPathGridModel;
class TvPathSurveyContainer;

// Where a borehole runs. Positions are metres in (east, north, up) axes of a map grid, directions are
// vectors in the same axes, depths are metres along the hole from the collar (depth 0).

// The depth search behind TvPathSurvey::DepthFromElevation, for any path: bisection over
// [0, aMaxDepthM] for a depth at which aHeightAbove(depth), the path's height above the elevation
// sought, is within 0.01 m of 0. False and 0 when the bracket narrows below 0.01 m first.
bool vBisectDepthOfElevation(double aMaxDepthM, const std::function<double(double)> &aHeightAbove, double &aDepthM);

// --- Map grids -----------------------------------------------------------------------------------

// A horizontal coordinate system: an origin and a rotation of its north axis, both given in standard
// coordinates. Heights are shared by every grid but measured from the grid's own origin.
class TvMapGrid : public TvPersistent
{
public:
    explicit TvMapGrid(TvMapGridContainer *aMapGridContainer);

    TvMapGridContainer *MapGridContainer() const { return fMapGridContainer; }
    const QString &Name() const { return fName; }
    const RvVector &Origin() const { return fOrigin; }
    double ConvergenceAngleRad() const { return fConvergenceAngleRad; }
    const RvVector &North() const { return fNorth; }
    const RvVector &East() const { return fEast; }
    bool IsStandard() const { return fIsStandard; }

    // Each transmits. The standard grid keeps its origin and angle: those two setters do nothing on it.
    void setName(const QString &aName);
    void setOrigin(const RvVector &aOrigin);
    // Kept in [0, 2 pi).
    void setConvergenceAngleRad(double aConvergenceAngleRad);
    // The standard grid is the identity: making a grid standard puts its origin at zero and its angle at 0.
    void setIsStandard(bool aIsStandard);

    RvVector GridToStandard(const RvVector &aPosition) const;
    RvVector StandardToGrid(const RvVector &aPosition) const;
    RvVector GridToStandardDir(const RvVector &aDirection) const;
    RvVector StandardToGridDir(const RvVector &aDirection) const;
    // Between this grid and its container's reference grid.
    RvVector GridToReference(const RvVector &aPosition) const;
    RvVector ReferenceToGrid(const RvVector &aPosition) const;
    RvVector GridToReferenceDir(const RvVector &aDirection) const;
    RvVector ReferenceToGridDir(const RvVector &aDirection) const;

    QUuid GetClassGUID() const override;
    quint32 GetVersion() const override { return 1; }

protected:
    void doLoadFromStream(TvStream &aStream, quint32 aVersion) override;
    void doSaveToStream(TvStream &aStream) const override;

private:
    const TvMapGrid &referenceGrid() const;
    void setAxes();

    TvMapGridContainer *fMapGridContainer;
    QString fName;
    RvVector fOrigin;
    double fConvergenceAngleRad = 0.0;
    RvVector fNorth = yHat;
    RvVector fEast = xHat;
    bool fIsStandard = false;
};

// The map grids of a log format: always the fixed standard grid first, and a reference grid in which
// results are reported.
class TvMapGridContainer : public TvPersistent
{
public:
    static const QUuid cStandardGridGUID;

    TvMapGridContainer();

    const TvOwnedList<TvMapGrid> &MapGrids() const { return fMapGrids; }
    int Count() const { return fMapGrids.Count(); }
    TvMapGrid *StandardGrid() const { return fStandardGrid; }
    TvMapGrid *ReferenceGrid() const { return fReferenceGrid; }

    // A new grid with a new ID GUID.
    TvMapGrid *AddMapGrid(const QString &aName, const RvVector &aOrigin, double aConvergenceAngleRad);
    bool FindByGUID(const QUuid &aGUID, TvMapGrid *&aMapGrid) const;
    bool Contains(const QUuid &aGUID) const { return fMapGrids.FindByGUID(aGUID) != nullptr; }
    // Adds a copy of the grid when its ID GUID is not yet present; returns this container's grid of
    // that GUID either way.
    TvMapGrid *CloneByGUID(const TvMapGrid &aMapGrid);
    void CloneByGUID(const TvOwnedList<TvMapGrid> &aMapGrids);
    // Back to the standard grid alone, which is also the reference grid.
    void Reset();
    // Transmits the old and the new reference grid, then the container.
    void setReferenceGrid(TvMapGrid *aMapGrid);

    RvVector GridToReference(const TvMapGrid &aMapGrid, const RvVector &aPosition) const;
    RvVector ReferenceToGrid(const TvMapGrid &aMapGrid, const RvVector &aPosition) const;
    RvVector GridToReferenceDir(const TvMapGrid &aMapGrid, const RvVector &aDirection) const;
    RvVector ReferenceToGridDir(const TvMapGrid &aMapGrid, const RvVector &aDirection) const;

    QUuid GetClassGUID() const override;
    quint32 GetVersion() const override { return 1; }

protected:
    void doLoadFromStream(TvStream &aStream, quint32 aVersion) override;
    void doSaveToStream(TvStream &aStream) const override;

private:
    void addStandardGrid();

    TvOwnedList<TvMapGrid> fMapGrids;
    TvMapGrid *fStandardGrid = nullptr;
    TvMapGrid *fReferenceGrid = nullptr;
};

// --- Path surveys --------------------------------------------------------------------------------

// One survey of a borehole: path elements (depth and direction, or depth and position) in one map
// grid, interpolated along the hole from the collar.
class TvPathSurvey : public TvPersistent
{
public:
    // Change flags of the setters.
    static constexpr quint32 CG_MAPGRID = 2;
    static constexpr quint32 CG_NAME = 4;
    static constexpr quint32 CG_COLOR = 16;
    static constexpr quint32 CG_PATH_ELEMENTS = 32;
    static constexpr quint32 CG_INTERPOLANT = 64;
    static constexpr quint32 CG_COLLAR_POSITION = 128;

    // Interpolation types as stored. Tangential and balanced tangential compute as linear.
    static constexpr qint32 cLinear = 0;
    static constexpr qint32 cTangential = 1;
    static constexpr qint32 cCubic = 2;
    static constexpr qint32 cBalancedTangential = 3;

    // Cubic, in the standard grid, with the collar at the reference grid's origin.
    explicit TvPathSurvey(TvPathSurveyContainer &aPathSurveyContainer);

    TvPathSurveyContainer &PathSurveyContainer() const { return *fPathSurveyContainer; }
    TvMapGridContainer &MapGridContainer() const { return *fMapGridContainer; }
    TvMapGrid *MapGrid() const { return fMapGrid; }
    const QUuid &MapGridGUID() const { return fMapGridGUID; }
    const QString &Name() const { return fName; }
    bool Magnetic() const { return fMagnetic; }
    TvColor Color() const { return fColor; }
    const TvPathElementList &PathElements() const { return fPathElements; }
    double MaxDepth() const { return fMaxDepth; }
    qint32 InterpolantType() const { return fInterpolantType; }
    const TvPolynomialInterpolant &Interpolant() const { return *fInterpolant; }
    // The interpolant's derivative, made only for a survey of positions (Use3DCoordinates): it has no
    // pieces for a survey of directions.
    const TvPieceWisePolynomial &Derivative() const { return *fDerivative; }
    const RvVector &StdGridCollarPosition() const { return fStdGridCollarPosition; }
    bool Use3DCoordinates() const { return fUse3DCoordinates; }

    // Inserts a copy of the element in depth order and returns its index; -1 for a negative depth or
    // one already present, and for a depth or vector that is not finite. The interpolants are left for
    // the caller to recalculate.
    int AddPathElement(const TvPathElement &aPathElement);
    void CalculateInterpolants();
    // Removes the element at the index (false when there is none) and keeps the deepest depth; like
    // AddPathElement it leaves the interpolants for the caller to recalculate.
    bool RemovePathElement(int aIndex);

    void setName(const QString &aName);
    void setColor(TvColor aColor);
    void setMapGrid(TvMapGrid *aMapGrid);
    // The collar given in the reference grid, or in standard coordinates.
    void setRefGridCollarPosition(const RvVector &aCollarPosition);
    void setStdGridCollarPosition(const RvVector &aCollarPosition);
    // 0 to 3; anything else falls back to linear and raises "Error setting interpolant.".
    void setInterpolantType(qint32 aInterpolantType);

    static QString InterpTypeToStr(qint32 aInterpType);

    // The hole's unit direction and its position at a depth, in the survey's own grid (raw) or in the
    // reference grid. Outside the surveyed depths they raise the polynomial's errors; where the
    // direction is undefined (the interpolated vector has no length) the direction raises too.
    RvVector RawGridDirectionAtDepth(double aDepth) const;
    RvVector RawGridPositionAtDepth(double aDepth) const;
    RvVector RefGridDirectionAtDepth(double aDepth) const;
    RvVector RefGridPositionAtDepth(double aDepth) const;
    // The guarded forms: false and the zero vector where the unguarded ones raise.
    bool TryRawDirectionAtDepth(double aDepth, RvVector &aDirection) const;
    bool TryRawPositionAtDepth(double aDepth, RvVector &aPosition) const;
    bool TryRefDirectionAtDepth(double aDepth, RvVector &aDirection) const;
    bool TryRefPositionAtDepth(double aDepth, RvVector &aPosition) const;

    // The depth at which the hole reaches the elevation (reference grid, within 0.01 m), by bisection
    // over the surveyed depths; false and 0 when there is none or the path cannot be calculated.
    bool DepthFromElevation(double aElevationM, double &aDepthM) const;

    QUuid GetClassGUID() const override;
    quint32 GetVersion() const override { return 4; }

protected:
    void doLoadFromStream(TvStream &aStream, quint32 aVersion) override;
    void doSaveToStream(TvStream &aStream) const override;

private:
    friend class TvPathSurveyContainer;
    friend struct RvPathSurveyImportTemplate;

    bool canCalculate(double aDepth) const;
    // The interpolated direction or the position's derivative at the depth, of any length.
    RvVector interpolatedDirection(double aDepth) const;
    // Its unit vector; false (and the zero vector) where it has no length.
    bool unitDirectionAt(double aDepth, RvVector &aDirection) const;
    // The path's offset from the collar at the depth, in the survey's grid.
    RvVector offsetFromCollar(double aDepth) const;
    // Links the grid without transmitting: the one of aGUID, else the standard grid.
    void linkMapGrid(const QUuid &aGUID);
    void applyInterpolantType(qint32 aInterpolantType);
    void clearPathElements();

    TvPathSurveyContainer *fPathSurveyContainer;
    TvMapGridContainer *fMapGridContainer;
    TvMapGrid *fMapGrid = nullptr;
    QUuid fMapGridGUID;
    QString fName;
    bool fMagnetic = false;
    TvColor fColor = 0;
    TvPathElementList fPathElements;
    double fMaxDepth = 0.0;
    std::unique_ptr<TvPolynomialInterpolant> fInterpolant;
    std::unique_ptr<TvPieceWisePolynomial> fDerivative;
    qint32 fInterpolantType = cCubic;
    RvVector fStdGridCollarPosition;
    bool fUse3DCoordinates = false;
};

// The surveys of a project, in display order, with one active survey. It follows the map grids of the
// log format it was given, which must outlive it: when they are read anew, every survey is linked again
// to its grid by GUID.
class TvPathSurveyContainer : public TvPersistent
{
public:
    explicit TvPathSurveyContainer(TvMapGridContainer &aMapGridContainer);
    ~TvPathSurveyContainer() override;

    TvMapGridContainer &MapGridContainer() const { return *fMapGridContainer; }
    const TvOwnedList<TvPathSurvey> &PathSurveys() const { return fPathSurveys; }
    TvPathSurvey *ActivePathSurvey() const { return fActivePathSurvey; }

    // An empty survey appended to the list; transmits.
    TvPathSurvey *AddPathSurvey();
    // A survey with a new ID GUID whose one element at depth 0 points along the collar's plunge and
    // trend (degrees), its interpolants calculated.
    TvPathSurvey *MakeNewPathSurvey(const QString &aName, double aFirstElementPlungeDeg, double aFirstElementTrendDeg);
    // Frees the survey; returns its former index (-1 when it is not in the list).
    int RemovePathSurvey(TvPathSurvey *aPathSurvey);
    // Exchange the survey with its neighbour; nothing happens at the ends of the list.
    void MoveUp(TvPathSurvey *aPathSurvey);
    void MoveDown(TvPathSurvey *aPathSurvey);
    // The name, or the first of "name (1)", "name (2)", ... that no survey has (case-sensitive).
    QString GetUniqueName(const QString &aSurveyName) const;
    bool FindPathSurveyByGUID(const QUuid &aGUID, TvPathSurvey *&aPathSurvey) const;

    int getActivePathSurveyIdx() const { return fPathSurveys.IndexOf(fActivePathSurvey); }
    // Transmits only on a change.
    void setActivePathSurvey(TvPathSurvey *aPathSurvey);
    // An index outside the list is ignored.
    void setActivePathSurveyIdx(int aIdx);

    // Merges another project's surveys by GUID: present ones stay as they are, missing ones are copied
    // in, and so is any map grid they use that this log format lacks.
    void AddPathSurveys(const TvPathSurveyContainer &aPathSurveyContainer);

    QUuid GetClassGUID() const override;
    quint32 GetVersion() const override { return 2; }

protected:
    void doReceive(TvRadio *aSender) override;
    void doLoadFromStream(TvStream &aStream, quint32 aVersion) override;
    void doSaveToStream(TvStream &aStream) const override;
    void clearPathSurveys();
    void linkSurveysToMapGrids();

private:
    void moveBy(TvPathSurvey *aPathSurvey, int aStep);
    // The grid that surveys of older files measured against magnetic north, made on first need.
    TvMapGrid *magneticGrid(double aDeclinationRad);

    TvMapGridContainer *fMapGridContainer;
    TvOwnedList<TvPathSurvey> fPathSurveys;
    TvPathSurvey *fActivePathSurvey = nullptr;
};

// The surveys of a project as the project database keeps them: one row per survey in PathSurveys,
// always written whole.
class TvDBPathSurveyContainer : public TvPathSurveyContainer
{
public:
    // aProject is the owning project, whose ID GUID keys its rows.
    TvDBPathSurveyContainer(TvMapGridContainer &aMapGridContainer, const TvPersistent *aProject);

    const TvPersistent *Project() const { return fProject; }

    // Raises "Database file not open." when aDB is missing or closed; transmits once.
    void LoadFromDB(TvDatabase *aDB);
    // Replaces the project's rows by one row per survey, in list order, inside a savepoint that is
    // rolled back on failure. Nothing happens when aDB is missing or closed; it does not transmit.
    void SaveToDB(TvDatabase *aDB);

private:
    const TvPersistent *fProject;
};

// --- Spreadsheet import ----------------------------------------------------------------------------

enum class TvAzimuthConvention : quint8 { azcFromNorth, azcFromSouth };
enum class TvPlungeConvention : quint8 { pcPositiveUp, pcPositiveDown, pcTilt };

// Reads a survey from the active worksheet of a workbook: one element per row from the start row to
// the sheet's last row. Columns are 1-based numbers.
struct RvPathSurveyImportTemplate
{
    TvPathSurvey *fPathSurvey = nullptr;
    const TvExcelImporter *fXlsFile = nullptr;
    QStringList *fLog = nullptr;
    RvVector fMapGridCollarPosition;
    QString Name;
    int DepthCol = 0;
    int AzimuthCol = 0;
    TvAzimuthConvention AzimuthConvention = TvAzimuthConvention::azcFromNorth;
    int PlungeOrTiltCol = 0;
    TvPlungeConvention PlungeConvention = TvPlungeConvention::pcPositiveUp;
    int EastingCol = 0;
    int NorthingCol = 0;
    int ElevationCol = 0;
    // Null: the survey's standard grid.
    TvMapGrid *MapGrid = nullptr;
    int StartRow = 1;
    bool Use3DCoordinates = false;
    RvVector RefGridCollarPosition;
    bool ElevationPositiveDown = false;

    // Replaces the survey's name, grid, collar and elements; rows that give no element are counted and
    // logged, and the import goes on. The survey transmits once. aProgress hears the share of the rows
    // read; when it says stop, EvCancelled passes on and the survey is left part-filled, like one whose
    // import failed: the caller drops it.
    void ImportSurvey(TvPathSurvey &aPathSurvey, const TvExcelImporter &aXlsFile, QStringList &aLog,
                      const TvWorkProgress &aProgress = {});

private:
    bool readElement(int aRow, TvPathElement &aElement) const;
    bool readDirection(int aRow, TvPathElement &aElement) const;
    bool readPosition(int aRow, TvPathElement &aElement) const;
    bool readNumber(int aRow, int aCol, double &aValue) const;
};

// --- Grid view -------------------------------------------------------------------------------------

// One survey's elements in a table: depth, then dip, azimuth, east, north and elevation in the
// survey's own grid ("Raw") and in the reference grid. It follows the survey.
class TvPathGridView : public TvRadio
{
public:
    static constexpr int cColumnCount = 11;

    TvPathGridView(QTableView *aVST, TvPathSurvey *aPathSurvey);
    ~TvPathGridView() override;

    TvPathSurvey *PathSurvey() const { return fPathSurvey; }
    QTableView *VST() const;
    void SetOnSync(TvNotifyEvent aEvent) { fOnSync = std::move(aEvent); }

    // The row count becomes the element count, OnSync fires and the table repaints.
    void Sync();

    // The text of one cell; "-/-" for a value that is not available.
    static QString CellText(const TvPathSurvey &aPathSurvey, int aRow, int aCol);

protected:
    void doReceive(TvRadio *aSender) override;
    void doDisconnect(TvRadio *aSender) override;

private:
    QPointer<QTableView> fVST;
    TvPathSurvey *fPathSurvey;
    std::unique_ptr<TvPathGridModel> fModel;
    TvNotifyEvent fOnSync;
};
