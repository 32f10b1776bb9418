#pragma once

// The log-format library: what may be logged in a project. A log format bundles frame dimensions,
// core diameters, data markers, lookup tables, templates and map grids; templates say which values
// are logged for the items of one data marker, and every logged item keeps its values in a
// template row.

#include "maths/vekAlgebra.h"
#include "picture/vekColor.h"
#include "persistence/vekDataPersistence.h"
#include "logformats/vekPathSurveys.h"
#include "mesh/vekOwnedList.h"

#include <QHash>
#include <QImage>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// A template starts yellow; a data marker starts black, and takes its templates' colour when they
// make it.
inline constexpr TvColor cTemplateDefaultColor = 0x0000FFFF;
inline constexpr TvColor cDataMarkerDefaultColor = 0x00000000;

class TvLogFormat;
class TvTemplate;
class TvTemplateColumn;
class TvTemplateContainer;

// --- Vocabulary: frame dimensions, core diameters, data markers, lookup tables ------------------

// The dimensions of one kind of core-tray frame, in metres.
class TvFrameDim : public TvPersistent
{
public:
    static std::unique_ptr<TvFrameDim> Make(const QString &aName, double aLengthM, double aWidthM,
                                            double aBlockHeightM);

    const QString &Name() const { return fName; }
    double LengthM() const { return fLengthM; }
    double WidthM() const { return fWidthM; }
    double BlockHeightM() const { return fBlockHeightM; }
    // The frame's size in metres: length (x), width (y) and block height (z).
    RvVector AsVectorM() const { return {fLengthM, fWidthM, fBlockHeightM}; }
    void setName(const QString &aName);

    QUuid GetClassGUID() const override;
    quint32 GetVersion() const override { return 1; }

protected:
    void doLoadFromStream(TvStream &aStream, quint32 aVersion) override;
    void doSaveToStream(TvStream &aStream) const override;

private:
    QString fName;
    double fLengthM = 0.0;
    double fWidthM = 0.0;
    double fBlockHeightM = 0.0;
};

// A named core diameter offered when core is logged.
class TvCoreDiam : public TvPersistent
{
public:
    const QString &Name() const { return fName; }
    double DiamM() const { return fDiamM; }
    void setName(const QString &aName);
    void setDiamM(double aDiamM);

    QUuid GetClassGUID() const override;
    quint32 GetVersion() const override { return 1; }

protected:
    void doLoadFromStream(TvStream &aStream, quint32 aVersion) override;
    void doSaveToStream(TvStream &aStream) const override;

private:
    QString fName;
    double fDiamM = 0.0;
};

// A named kind of logged item. Every logged element refers to its marker by GUID.
class TvDataMarker : public TvPersistent
{
public:
    // The kind of item, 1 to 8; stored as one byte, so any other value may come from a file.
    using TvDataType = quint8;
    static constexpr TvDataType dmFree = 1;
    static constexpr TvDataType dmPoint = 2;
    static constexpr TvDataType dmStructure = 3;
    static constexpr TvDataType dmContinuousInterval = 4;
    static constexpr TvDataType dmDiscreteInterval = 5;
    static constexpr TvDataType dmCoreBlock = 6;
    static constexpr TvDataType dmSegment = 7;
    static constexpr TvDataType dmSpacer = 8;

    static QString DataTypeToString(int aDataType);

    const QString &Name() const { return fName; }
    TvDataType DataType() const { return fDataType; }
    TvColor Color() const { return fColor; }
    bool Visible() const { return fVisible; }
    void setName(const QString &aName);
    void setDataType(TvDataType aDataType);
    void setColor(TvColor aColor);
    void setVisible(bool aVisible);

    QUuid GetClassGUID() const override;
    quint32 GetVersion() const override { return 2; }

protected:
    void doLoadFromStream(TvStream &aStream, quint32 aVersion) override;
    void doSaveToStream(TvStream &aStream) const override;

private:
    QString fName;
    TvDataType fDataType = dmFree;
    TvColor fColor = cDataMarkerDefaultColor;
    bool fVisible = false;
};

// A named list of codes behind the list columns of templates.
class TvLookupTable : public TvPersistent
{
public:
    class TvTableValue : public TvPersistent
    {
    public:
        const QString &Code() const { return fCode; }
        const QString &Descriptor() const { return fDescriptor; }
        void setCode(const QString &aCode);
        void setDescriptor(const QString &aDescriptor);

        QUuid GetClassGUID() const override;
        quint32 GetVersion() const override { return 1; }

    protected:
        void doLoadFromStream(TvStream &aStream, quint32 aVersion) override;
        void doSaveToStream(TvStream &aStream) const override;

    private:
        QString fCode;
        QString fDescriptor;
    };

    TvLookupTable();
    ~TvLookupTable() override;

    const QString &Name() const { return fName; }
    const TvOwnedList<TvTableValue> &TableValues() const { return fTableValues; }
    void setName(const QString &aName);

    TvTableValue *AddTableValue(const QString &aCode, const QString &aDescriptor);
    // Frees the value; returns its former index, or -1.
    int RemoveTableValue(TvTableValue *aValue);
    // Nothing happens for the first value moved up or the last moved down.
    void MoveTableValueUp(TvTableValue *aValue);
    void MoveTableValueDown(TvTableValue *aValue);
    // Takes the other table's name and appends every value whose code this table lacks.
    void Include(const TvLookupTable &aLookupTable);

    QUuid GetClassGUID() const override;
    quint32 GetVersion() const override { return 1; }

protected:
    void doLoadFromStream(TvStream &aStream, quint32 aVersion) override;
    void doSaveToStream(TvStream &aStream) const override;

private:
    void moveTableValue(TvTableValue *aValue, int aStep);
    bool hasCode(const QString &aCode) const;

    QString fName;
    TvOwnedList<TvTableValue> fTableValues;
};

// What the four vocabulary containers share: an owned, ordered list of items stored as a count and
// the items' records, a back-reference to the owning log format, and the add, find, clone-by-GUID,
// move and remove operations. Each change runs in the container's transmission block and
// transmits once.
template <typename T>
class TvLogFormatItemContainer : public TvPersistent
{
public:
    explicit TvLogFormatItemContainer(TvLogFormat *aLogFormat) : fLogFormat(aLogFormat) {}

    TvLogFormat *LogFormat() const { return fLogFormat; }
    const TvOwnedList<T> &Items() const { return fItems; }
    int Count() const { return fItems.Count(); }

    quint32 GetVersion() const override { return 1; }

protected:
    T *appendItem(std::unique_ptr<T> aItem)
    {
        T *item = nullptr;
        BlockTransmit([&] { item = fItems.Add(std::move(aItem)); });
        return item;
    }
    // An item with an all-zero identity GUID, filled in by the caller.
    T *appendBlank() { return appendItem(std::make_unique<T>()); }
    bool findByGUID(const QUuid &aGUID, T *&aItem) const
    {
        aItem = fItems.FindByGUID(aGUID);
        return aItem != nullptr;
    }
    // Appends an exact copy of aItem unless an item with its GUID is present; returns the item of
    // that GUID.
    T *cloneByGUID(const T &aItem)
    {
        T *item = fItems.FindByGUID(aItem.IDGUID());
        if (!item)
            BlockTransmit([&] {
                item = fItems.Add(std::make_unique<T>());
                item->Clone(aItem);
            });
        return item;
    }
    template <typename Range>
    void cloneAllByGUID(const Range &aItems)
    {
        BlockTransmit([&] {
            for (const T *item : aItems)
                cloneByGUID(*item);
        });
    }
    void moveItem(const T *aItem, int aStep)
    {
        const int index = fItems.IndexOf(aItem);
        BlockTransmit([&] { fItems.Exchange(index, index + aStep); });
    }
    int removeItem(const T *aItem)
    {
        int index = -1;
        BlockTransmit([&] { index = fItems.Remove(aItem); });
        return index;
    }
    void clearItems()
    {
        BlockTransmit([&] { fItems.Clear(); });
    }

    void doLoadFromStream(TvStream &aStream, quint32) override
    {
        vReadRecordList(aStream, fItems, [] { return std::make_unique<T>(); });
    }
    void doSaveToStream(TvStream &aStream) const override { vWriteRecordList(aStream, fItems); }

    TvOwnedList<T> fItems;

private:
    TvLogFormat *fLogFormat;
};

class TvFrameDimContainer : public TvLogFormatItemContainer<TvFrameDim>
{
public:
    using TvLogFormatItemContainer::TvLogFormatItemContainer;
    QUuid GetClassGUID() const override;

    const TvOwnedList<TvFrameDim> &Frames() const { return fItems; }
    TvFrameDim *AddFrame(const QString &aName, double aLengthM, double aWidthM, double aBlockHeightM);
    TvFrameDim *addFrame() { return appendBlank(); }
    bool FindFrameDimByGUID(const QUuid &aGUID, TvFrameDim *&aFrame) const { return findByGUID(aGUID, aFrame); }
    TvFrameDim *CloneFrameDimByGUID(const TvFrameDim &aFrame) { return cloneByGUID(aFrame); }
    template <typename Range>
    void CloneFrameDimsByGUID(const Range &aFrames) { cloneAllByGUID(aFrames); }
    void MoveFrameUp(const TvFrameDim *aFrame) { moveItem(aFrame, -1); }
    void MoveFrameDown(const TvFrameDim *aFrame) { moveItem(aFrame, +1); }
    int RemoveFrame(const TvFrameDim *aFrame) { return removeItem(aFrame); }
    void ClearFrameDims() { clearItems(); }
};

class TvCoreDiamContainer : public TvLogFormatItemContainer<TvCoreDiam>
{
public:
    using TvLogFormatItemContainer::TvLogFormatItemContainer;
    QUuid GetClassGUID() const override;

    const TvOwnedList<TvCoreDiam> &CoreDiams() const { return fItems; }
    TvCoreDiam *AddCoreDiam(const QString &aName, double aDiamM);
    TvCoreDiam *addCoreDiam() { return appendBlank(); }
    bool FindCoreDiamByGUID(const QUuid &aGUID, TvCoreDiam *&aCoreDiam) const
    {
        return findByGUID(aGUID, aCoreDiam);
    }
    TvCoreDiam *CloneCoreDiamByGUID(const TvCoreDiam &aCoreDiam) { return cloneByGUID(aCoreDiam); }
    template <typename Range>
    void CloneCoreDiamsByGUID(const Range &aCoreDiams) { cloneAllByGUID(aCoreDiams); }
    void MoveCoreDiamUp(const TvCoreDiam *aCoreDiam) { moveItem(aCoreDiam, -1); }
    void MoveCoreDiamDown(const TvCoreDiam *aCoreDiam) { moveItem(aCoreDiam, +1); }
    int RemoveCoreDiam(const TvCoreDiam *aCoreDiam) { return removeItem(aCoreDiam); }
    void ClearCoreDiams() { clearItems(); }
};

// Called when a duplicate marker is folded into the one kept, so that the caller re-points its own
// references (a project's logged items) before the duplicate is freed.
using TvSwitchDataMarkerProc = std::function<void(TvDataMarker *aDuplicate, TvDataMarker *aKept)>;

class TvDataMarkerContainer : public TvLogFormatItemContainer<TvDataMarker>
{
public:
    using TvLogFormatItemContainer::TvLogFormatItemContainer;
    QUuid GetClassGUID() const override;

    const TvOwnedList<TvDataMarker> &DataMarkers() const { return fItems; }
    // A new marker: black and not visible.
    TvDataMarker *AddDataMarker(const QString &aName, TvDataMarker::TvDataType aDataType);
    TvDataMarker *addDataMarker() { return appendBlank(); }
    bool FindByIDGUID(const QUuid &aGUID, TvDataMarker *&aDataMarker) const
    {
        return findByGUID(aGUID, aDataMarker);
    }
    TvDataMarker *CloneDataMarkerByGUID(const TvDataMarker &aDataMarker) { return cloneByGUID(aDataMarker); }
    template <typename Range>
    void CloneDataMarkersByGuid(const Range &aDataMarkers) { cloneAllByGUID(aDataMarkers); }
    void MoveDataMarkerUp(const TvDataMarker *aDataMarker) { moveItem(aDataMarker, -1); }
    void MoveDataMarkerDown(const TvDataMarker *aDataMarker) { moveItem(aDataMarker, +1); }
    // Removes the log format's templates of the marker first, then frees the marker.
    int RemoveDataMarker(TvDataMarker *aDataMarker);
    // Folds each later marker into the first earlier one of the same name and kind.
    void RemoveDuplicates(const TvSwitchDataMarkerProc &aSwitchDataMarkerProc);
};

class TvLookupTableContainer : public TvLogFormatItemContainer<TvLookupTable>
{
public:
    using TvLogFormatItemContainer::TvLogFormatItemContainer;
    QUuid GetClassGUID() const override;

    const TvOwnedList<TvLookupTable> &Tables() const { return fItems; }
    TvLookupTable *AddTable(const QString &aName);
    TvLookupTable *addTable() { return appendBlank(); }
    // An empty table carrying the given identity (older project files bring their own tables).
    TvLookupTable *addTable(const QUuid &aIDGUID);
    bool FindByGUID(const QUuid &aGUID, TvLookupTable *&aTable) const { return findByGUID(aGUID, aTable); }
    TvLookupTable *CloneTableByGUID(const TvLookupTable &aTable) { return cloneByGUID(aTable); }
    template <typename Range>
    void CloneTablesByGUID(const Range &aTables) { cloneAllByGUID(aTables); }
    void MoveTableUp(const TvLookupTable *aTable) { moveItem(aTable, -1); }
    void MoveTableDown(const TvLookupTable *aTable) { moveItem(aTable, +1); }
    // Unlinks the table from every column of the log format's templates, then frees it.
    int RemoveTable(TvLookupTable *aTable);
    // Merges each later table into the first earlier one of the same name.
    void RemoveDuplicates();
};

// --- Templates, columns and rows ----------------------------------------------------------------

// One allowed code of a list column as columns of older files stored it. Columns no longer store
// their codes; they mirror their lookup table (TvTemplateColumn::TvListValue).
class TvTemplateColumnValue : public TvPersistent
{
public:
    static constexpr quint32 CURRENT_VERSION = 2;

    const QString &Code() const { return fCode; }
    const QString &Descriptor() const { return fDescriptor; }

    QUuid GetClassGUID() const override;
    quint32 GetVersion() const override { return CURRENT_VERSION; }

protected:
    void doLoadFromStream(TvStream &aStream, quint32 aVersion) override;
    void doSaveToStream(TvStream &aStream) const override;

private:
    QString fCode;
    QString fDescriptor;
};

// One column of a template: filled by the user (a manual column) or computed from the item (an
// automatic column of one of 50 kinds).
class TvTemplateColumn : public TvPersistent
{
public:
    // One byte as stored; the values 50 to 255 are not used but may come from a file.
    enum TvAutomaticType : quint8 {
        atManual = 0,
        atStdDepth,
        atStackedDepth,
        atStdDepthFrom,
        atStdDepthTo,
        atStackedDepthFrom,
        atStackedDepthTo,
        atAlphaQH,
        atBetaQH,
        atAlphaT,
        atBetaT,
        atAlphaB,
        atBetaB,
        atStdDip,
        atStdDipDirection,
        atStackedDip,
        atStackedDipDirection,
        atStdLength,
        atStackedLength,
        atCreatedDateTime,
        atModifiedDateTime,
        atCreatedByUser,
        atModifiedByUser,
        atLength,
        atCoreBlockDepth,
        atCoreOrientation,
        atMatrixRubble,
        atSolidCoreRecovered,
        atTotalCoreRecovered,
        atAssignedCoreLoss,
        atRockQualityDesignationM,
        atRockQualityDesignationM_Mechanical,
        atStdTotalCoreLoss,
        atStackedTotalCoreLoss,
        atCoreBreak,
        atAdvance,
        atImageName,
        atImageNumber,
        atItemNumber,
        atMatrixRubbleLength,
        atUnassignedCoreLossMStd,
        atUnassignedCoreLossMStacked,
        atFracCount,
        atFracCount_Mech,
        atRefGridXPositionStd,
        atRefGridYPositionStd,
        atRefGridZPositionStd,
        atRefGridXPositionStacked,
        atRefGridYPositionStacked,
        atRefGridZPositionStacked,
    };
    static constexpr int cAutomaticTypeCount = 50;
    static constexpr quint32 CURRENT_VERSION = 8;

    // One allowed code of a list column: a copy of a lookup-table value. A plain pair rather than
    // a persistent object, since it is never stored: a store's templates mirror hundreds of
    // thousands of codes.
    struct TvListValue
    {
        QString fCode;
        QString fDescriptor;
    };

    TvTemplateColumn();
    ~TvTemplateColumn() override;

    // The kind's caption, default decimals and whether its values are numbers; a value outside
    // the 50 kinds gives an empty caption, 0 decimals and not numeric.
    static QString AutoTypeToString(int aType);
    static int AutoTypeDecPlaces(int aType);
    static bool autoTypeIsNumeric(int aType);

    const QString &Name() const { return fName; }
    const QString &DefaultValue() const { return fDefaultValue; }
    bool IsNumeric() const { return fIsNumeric; }
    bool IsNotNull() const { return fIsNotNull; }
    bool IsList() const { return fIsList; }
    const std::vector<TvListValue> &ListValues() const { return fListValues; }
    TvColor TemplateColor() const { return fTemplateColor; }
    TvAutomaticType AutomaticType() const { return fAutomaticType; }
    bool IsAutomatic() const { return fAutomaticType != atManual; }
    bool Visible() const { return fVisible; }
    TvLookupTable *LookupTable() const { return fLookupTable; }
    const QUuid &LookupTableGUID() const { return fLookupTableGUID; }
    int DecimalPlaces() const { return fDecimalPlaces; }
    const QString &DecimalFormatString() const { return fDecimalFormatString; }

    QString FormatNumber(double aNumber) const;
    // The index of the first list value with exactly that code, or -1.
    int IndexOfCode(const QString &aCode) const;
    bool PassesBasicValidityCheck(const QString &aValue) const;

    // Sets the kind; an automatic kind fixes the numeric flag.
    void setAutomaticType(TvAutomaticType aType);
    // Held within 0..cMaxDecimalPlaces.
    void setDecimalPlaces(int aDecimalPlaces);
    static constexpr int cMaxDecimalPlaces = 18;
    // Links the column to a table (a list column) or to none, and mirrors the table's codes.
    void setLookupTable(TvLookupTable *aTable);
    void setName(const QString &aName);
    void setDefaultValue(const QString &aDefaultValue);
    void setIsNotNull(bool aIsNotNull);
    void setIsNumeric(bool aIsNumeric);
    void setTemplateColor(TvColor aColor);
    void setVisible(bool aVisible);
    void addListValue(const QString &aCode, const QString &aDescriptor);

    QUuid GetClassGUID() const override;
    quint32 GetVersion() const override { return CURRENT_VERSION; }

protected:
    void doReceive(TvRadio *aSender) override;
    // A table that is freed drops out of the link; its GUID stays for linking again.
    void doDisconnect(TvRadio *aSender) override;
    void doLoadFromStream(TvStream &aStream, quint32 aVersion) override;
    void doSaveToStream(TvStream &aStream) const override;

private:
    friend class TvTemplate;
    friend class TvLogFormat;

    void rebuildListValuesFromTable();
    void clearListValues();
    // Existing codes take the other column's descriptor, new codes are appended.
    void mergeListValues(const TvTemplateColumn &aSource);
    const QHash<QString, int> &codeIndex() const;

    QString fName;
    QString fDefaultValue;
    bool fIsNumeric = false;
    bool fIsNotNull = false;
    bool fIsList = false;
    std::vector<TvListValue> fListValues;
    // Code to first index in fListValues, built when a code is first looked up: every cell of a
    // list column is checked against it, while most columns of a store are never checked at all.
    mutable QHash<QString, int> fCodeIndex;
    mutable bool fCodeIndexIsValid = false;
    TvColor fTemplateColor = cTemplateDefaultColor;
    TvAutomaticType fAutomaticType = atManual;
    bool fVisible = true;
    TvLookupTable *fLookupTable = nullptr;
    QUuid fLookupTableGUID;
    int fDecimalPlaces = 0;
    QString fDecimalFormatString = QStringLiteral("%.0f");
};

// Which values are logged for the items of one data marker.
class TvTemplate : public TvPersistent
{
public:
    // The kind of item, one byte when stored: the marker's kind minus one.
    enum TvDataType : quint8 {
        dtFree = 0,
        dtPoint,
        dtStructure,
        dtContinuousInterval,
        dtDiscreteInterval,
        dtCoreBlock,
        dtSegment,
        dtSpacer,
    };
    static TvDataType dmTypeToTemplateDataType(int aDataMarkerType);

    explicit TvTemplate(TvLookupTableContainer *aLookupTableContainer);
    ~TvTemplate() override;

    const QString &Name() const { return fName; }
    TvColor Color() const { return fColor; }
    TvDataType DataType() const { return fDataType; }
    const QImage &Bitmap() const { return fBitmap; }
    const TvOwnedList<TvTemplateColumn> &Columns() const { return fColumns; }
    TvTemplateColumn *SymbolColumn() const { return fSymbolColumn; }
    bool Visible() const { return fVisible; }
    TvDataMarker *DataMarker() const { return fDataMarker; }
    const QUuid &DataMarkerGUID() const { return fDataMarkerGUID; }
    const std::vector<TvTemplateColumn::TvAutomaticType> &AutomaticColumnTypes() const
    {
        return fAutomaticColumnTypes;
    }
    TvLookupTableContainer *LookupTableContainer() const { return fLookupTableContainer; }

    // A new column directly behind aColToInsertBehind, or at the front when that is null or not a
    // column of this template.
    TvTemplateColumn *AddColumn(TvTemplateColumn::TvAutomaticType aAutomaticType, const QString &aName,
                                const TvTemplateColumn *aColToInsertBehind);
    int RemoveColumn(TvTemplateColumn *aCol);
    void MoveColumnLeft(const TvTemplateColumn *aCol);
    void MoveColumnRight(const TvTemplateColumn *aCol);

    void setName(const QString &aName);
    void setColor(TvColor aColor);
    // Raises "Invalid data type" above dtSpacer.
    void setDataType(int aDataType);
    // Raises "Template data marker not assigned" for none.
    void setDataMarker(TvDataMarker *aDataMarker);
    void setSymbolColumn(TvTemplateColumn *aColumn);
    void setVisible(bool aVisible);

    bool findColWithMatchingGUID(const QUuid &aGUID, TvTemplateColumn *&aColumn) const;
    void Include(const TvTemplate &aSource);
    void MakeAutomaticColumns();

    QUuid GetClassGUID() const override;
    quint32 GetVersion() const override { return 8; }

protected:
    void doReceive(TvRadio *aSender) override;
    // A marker that is freed drops out of the link; its GUID stays for linking again.
    void doDisconnect(TvRadio *aSender) override;
    void doLoadFromStream(TvStream &aStream, quint32 aVersion) override;
    void doSaveToStream(TvStream &aStream) const override;

private:
    friend class TvLogFormat;

    void applyColor(TvColor aColor);
    // Links a column just read to its table by GUID, making a table from its stored codes when an
    // older list column names none that exists.
    void linkLookupTable(TvTemplateColumn &aColumn);
    void includeColumn(const TvTemplateColumn &aSource);
    bool hasColumnOfKind(TvTemplateColumn::TvAutomaticType aType) const;
    void moveColumn(const TvTemplateColumn *aCol, int aStep);

    TvLookupTableContainer *fLookupTableContainer;
    QString fName;
    TvColor fColor = cTemplateDefaultColor;
    TvDataType fDataType = dtFree;
    QImage fBitmap;
    TvOwnedList<TvTemplateColumn> fColumns;
    TvTemplateColumn *fSymbolColumn = nullptr;
    bool fVisible = true;
    TvDataMarker *fDataMarker = nullptr;
    QUuid fDataMarkerGUID;
    std::vector<TvTemplateColumn::TvAutomaticType> fAutomaticColumnTypes;
};

// A row's values by column GUID: a vector of pairs sorted by the GUIDs' bits. A row holds a few
// dozen values and tens of thousands of rows are checked in one go, so the values of one row lie
// together in memory instead of in one tree node each, and comparing two GUIDs' bits is two word
// comparisons, where QUuid's own ordering first works out each GUID's variant.
class TvGUIDDictionary
{
public:
    using value_type = std::pair<QUuid, QString>;
    using const_iterator = std::vector<value_type>::const_iterator;

    const_iterator begin() const { return fItems.begin(); }
    const_iterator end() const { return fItems.end(); }
    size_t size() const { return fItems.size(); }
    bool empty() const { return fItems.empty(); }
    void clear() { fItems.clear(); }
    void reserve(size_t aCount) { fItems.reserve(aCount); }

    // The value under aKey, or null.
    const QString *find(const QUuid &aKey) const;
    // Raises EvAssertion for a missing key.
    const QString &at(const QUuid &aKey) const;
    // Adds aValue under aKey unless the key is present; returns the value under the key and
    // whether it was added.
    std::pair<QString *, bool> tryEmplace(const QUuid &aKey, const QString &aValue);
    void insertOrAssign(const QUuid &aKey, const QString &aValue);

    bool operator==(const TvGUIDDictionary &aOther) const { return fItems == aOther.fItems; }

private:
    std::vector<value_type>::iterator lowerBound(const QUuid &aKey);

    std::vector<value_type> fItems;
};

// The logged values of one item: the manual columns' values by column GUID. Automatic values are
// asked of the owning element each time they are read.
class TvTemplateRow : public TvPersistent
{
public:

    using TvGetAutomaticValueEvent =
        std::function<void(TvTemplateRow *aRow, TvTemplateColumn *aColumn, QString &aValue)>;
    using TvValidateEvent = std::function<void(TvTemplateRow *aRow, TvTemplateColumn *aColumn, bool &aValid)>;

    // What an automatic column reads when the element computes nothing.
    static const QString cNoValue;

    // The value of a manual column; a row without one takes the column's default, which is then
    // stored in the row (silently: no transmission, no OnSetValueAtCol).
    QString ValueAtCol(TvTemplateColumn *aCol);
    bool ValidAtCol(TvTemplateColumn *aCol);
    // Stores the value unchecked: invalid values are kept and shown as invalid.
    void setValueAtCol(TvTemplateColumn *aCol, const QString &aValue);
    void CopyFrom(const TvTemplateRow &aTemplateRow);

    const TvGUIDDictionary &GUIDDic() const { return fGUIDDic; }

    void setOnGetAutomaticValue(TvGetAutomaticValueEvent aEvent) { fOnGetAutomaticValue = std::move(aEvent); }
    void setOnValidate(TvValidateEvent aEvent) { fOnValidate = std::move(aEvent); }
    void setOnSetValueAtCol(TvNotifyEvent aEvent) { fOnSetValueAtCol = std::move(aEvent); }

    QUuid GetClassGUID() const override;
    quint32 GetVersion() const override { return 1; }

protected:
    void doLoadFromStream(TvStream &aStream, quint32 aVersion) override;
    void doSaveToStream(TvStream &aStream) const override;

private:
    TvGUIDDictionary fGUIDDic;
    TvGetAutomaticValueEvent fOnGetAutomaticValue;
    TvValidateEvent fOnValidate;
    TvNotifyEvent fOnSetValueAtCol;
};

// The templates of one log format.
class TvTemplateContainer : public TvPersistent
{
public:
    TvTemplateContainer(TvLogFormat *aLogFormat, TvLookupTableContainer *aLookupTableContainer);

    TvLogFormat *LogFormat() const { return fLogFormat; }
    const TvOwnedList<TvTemplate> &Templates() const { return fTemplates; }
    TvLookupTableContainer *LookupTableContainer() const { return fLookupTableContainer; }

    // A new template for the marker, with the marker's allowed column kinds and no columns.
    TvTemplate *AddTemplate(const QString &aTemplateName, TvDataMarker *aDataMarker);
    // Takes over a template made elsewhere; one already in the list stays where it is.
    TvTemplate *AddTemplate(std::unique_ptr<TvTemplate> aTemplate);
    bool FindTemplateByGUID(const QUuid &aGUID, TvTemplate *&aTemplate) const;
    void MoveTemplateUp(const TvTemplate *aTemplate);
    void MoveTemplateDown(const TvTemplate *aTemplate);
    int RemoveTemplate(const TvTemplate *aTemplate);

    // Gives the template its marker by the stored GUID, making a marker when none has it.
    void assignDataMarker(TvTemplate &aTemplate);
    void CloneTemplateByGUID(const TvTemplate &aTemplate);
    template <typename Range>
    void CloneTemplatesByGUID(const Range &aTemplates)
    {
        BlockTransmit([&] {
            for (const TvTemplate *source : aTemplates)
                includeOrCopy(*source);
            relink();
        });
    }

    QUuid GetClassGUID() const override;
    quint32 GetVersion() const override { return 1; }

protected:
    void doLoadFromStream(TvStream &aStream, quint32 aVersion) override;
    void doSaveToStream(TvStream &aStream) const override;

private:
    std::unique_ptr<TvTemplate> makeTemplate() const;
    void includeOrCopy(const TvTemplate &aSource);
    // Re-reads the container from its own record: every template is linked again to its marker and
    // every column to its table by GUID, and whatever is missing is made. The templates are new
    // objects afterwards.
    void relink();
    void moveTemplate(const TvTemplate *aTemplate, int aStep);

    TvLogFormat *fLogFormat;
    TvLookupTableContainer *fLookupTableContainer;
    TvOwnedList<TvTemplate> fTemplates;
};

// Reads the template section of older single-stream project files into the log format's
// templates; it writes nothing.
class TvProjectTemplateContainer : public TvPersistent
{
public:
    explicit TvProjectTemplateContainer(TvLogFormat *aLogFormat);
    ~TvProjectTemplateContainer() override;

    const std::vector<TvTemplate *> &Templates() const { return fTemplates; }
    TvTemplate *ActiveTemplate() const { return fActiveTemplate; }
    void setActiveTemplate(TvTemplate *aTemplate);
    bool FindTemplateByGUID(const QUuid &aGUID, TvTemplate *&aTemplate) const;

    QUuid GetClassGUID() const override;
    quint32 GetVersion() const override { return 2; }

protected:
    // The templates belong to the log format, which may replace them (a merge re-reads its
    // templates as new objects): one that goes leaves this list too.
    void doDisconnect(TvRadio *aSender) override;
    void doLoadFromStream(TvStream &aStream, quint32 aVersion) override;
    void doSaveToStream(TvStream &aStream) const override;

private:
    TvLogFormat *fLogFormat;
    std::vector<TvTemplate *> fTemplates;
    TvTemplate *fActiveTemplate = nullptr;
};

// --- Log formats ---------------------------------------------------------------------------------

// Everything that defines what may be logged in a project.
class TvLogFormat : public TvDBPersistent
{
public:
    TvLogFormat();
    ~TvLogFormat() override;

    const QString &Name() const { return fName; }
    TvFrameDimContainer &FrameDimContainer() const { return *fFrameDimContainer; }
    TvCoreDiamContainer &CoreDiamContainer() const { return *fCoreDiamContainer; }
    TvDataMarkerContainer &DataMarkerContainer() const { return *fDataMarkerContainer; }
    TvLookupTableContainer &LookupTableContainer() const { return *fLookupTableContainer; }
    TvTemplateContainer &TemplateContainer() const { return *fTemplateContainer; }
    TvMapGridContainer &MapGridContainer() const { return *fMapGridContainer; }

    void setName(const QString &aName);
    void setIDGUID(const QUuid &aGUID) { changeIDGUID(aGUID); }
    // Merges by GUID: what is missing is copied in, templates present are merged; the name stays.
    void Include(const TvLogFormat &aLogFormat);
    void RemoveDuplicates(const TvSwitchDataMarkerProc &aSwitchDataMarkerProc);
    void ChangeDataMarkerIDGUID(TvDataMarker *aDataMarker, const QUuid &aNewIDGUID);
    void ChangeLookupTableIDGUID(TvLookupTable *aLookupTable, const QUuid &aNewIDGUID);

    // Writes the log format's row; aRowOrder is its place in its list, when it has one.
    void SaveToDBAt(TvDatabase *aDB, int aRowOrder);

    QUuid GetClassGUID() const override;
    quint32 GetVersion() const override { return 2; }

protected:
    void doLoadFromStream(TvStream &aStream, quint32 aVersion) override;
    void doSaveToStream(TvStream &aStream) const override;
    void doLoadFromDB(TvDatabase *aDB) override;
    void doSaveToDB(TvDatabase *aDB) override;
    void doDeleteFromDB(TvDatabase *aDB) override;

private:
    friend class TvKestraneModel;
    friend class TvLogFormatContainer;
    // The older single-file model held one log format without its own record: its lookup tables
    // (version 2 only), templates, frame dimensions and core diameters, in that order.
    void loadOlderModelPayload(TvStream &aStream, quint32 aModelVersion);

    QString fName;
    std::unique_ptr<TvFrameDimContainer> fFrameDimContainer;
    std::unique_ptr<TvCoreDiamContainer> fCoreDiamContainer;
    std::unique_ptr<TvDataMarkerContainer> fDataMarkerContainer;
    std::unique_ptr<TvLookupTableContainer> fLookupTableContainer;
    std::unique_ptr<TvTemplateContainer> fTemplateContainer;
    std::unique_ptr<TvMapGridContainer> fMapGridContainer;
    std::optional<int> fRowOrder;
};

// The log formats of the shared store, or of a file being imported.
class TvLogFormatContainer : public TvDBPersistent
{
public:
    // aDatabase: where removed log formats are marked deleted; null for a list kept in memory.
    explicit TvLogFormatContainer(TvDatabase *aDatabase = nullptr);

    const TvOwnedList<TvLogFormat> &LogFormats() const { return fLogFormats; }
    TvDatabase *Database() const { return fDatabase; }

    TvLogFormat *AddLogFormat(const QString &aName);
    TvLogFormat *CopyLogFormat(const TvLogFormat &aLogFormat);
    int FindIndexOfGUID(const QUuid &aGUID) const;
    bool FindByGUID(const QUuid &aGUID, TvLogFormat *&aLogFormat) const;
    void Include(const TvLogFormatContainer &aSource);
    void MoveLogFormatUp(const TvLogFormat *aLogFormat);
    void MoveLogFormatDown(const TvLogFormat *aLogFormat);
    int RemoveLogFormat(TvLogFormat *aLogFormat);

    QUuid GetClassGUID() const override;
    quint32 GetVersion() const override { return 1; }

protected:
    void doLoadFromStream(TvStream &aStream, quint32 aVersion) override;
    void doSaveToStream(TvStream &aStream) const override;
    void doLoadFromDB(TvDatabase *aDB) override;
    void doSaveToDB(TvDatabase *aDB) override;

private:
    void moveLogFormat(const TvLogFormat *aLogFormat, int aStep);

    TvOwnedList<TvLogFormat> fLogFormats;
    TvDatabase *fDatabase;
};
