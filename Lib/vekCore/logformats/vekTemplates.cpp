// Templates, their columns and the rows of logged values.

#include "logformats/vekTemplates.h"

#include "persistence/vekDataMisc.h"
#include "persistence/vekNumberFormat.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// Bits of TvTemplate::TvDataType: which templates may hold a column kind.
constexpr quint8 bit(TvTemplate::TvDataType aType) { return quint8(1u << aType); }
// Every bit is set, so a column kind with this mask is allowed in a template of any data type.
constexpr quint8 cAll = 0xFF;
// Point and structure templates: the kinds that hold items at a single depth.
constexpr quint8 cDepthItems = bit(TvTemplate::dtPoint) | bit(TvTemplate::dtStructure);
constexpr quint8 cStructure = bit(TvTemplate::dtStructure);
// Interval and core-block templates: kinds that hold a length measured between two depths.
constexpr quint8 cIntervals =
    bit(TvTemplate::dtContinuousInterval) | bit(TvTemplate::dtDiscreteInterval) | bit(TvTemplate::dtCoreBlock);
// Every template with a from and a to depth: the interval kinds plus segments and spacers.
constexpr quint8 cRanges = cIntervals | bit(TvTemplate::dtSegment) | bit(TvTemplate::dtSpacer);
// Segments and spacers only, which are the two kinds that carry a plain length.
constexpr quint8 cPieces = bit(TvTemplate::dtSegment) | bit(TvTemplate::dtSpacer);
constexpr quint8 cSegment = bit(TvTemplate::dtSegment);
constexpr quint8 cCoreBlock = bit(TvTemplate::dtCoreBlock);

// One row of the column-kind table: its caption, its default decimal places, whether its values
// are numbers, and a mask of template data types made with bit().
struct AutomaticKind
{
    const char *fCaption;
    int fDecimals;
    bool fNumeric;
    // Checked in MakeAutomaticColumns against bit() of the template's data type. A zero AND result
    // means the kind is not allowed there.
    quint8 fDataTypes;
};

// The 50 column kinds in the order of TvTemplateColumn::TvAutomaticType.
constexpr std::array<AutomaticKind, TvTemplateColumn::cAutomaticTypeCount> cAutomaticKinds{{
    {"User defined", 0, false, cAll},
    {"Std Depth", 2, true, cDepthItems},
    {"Stacked Depth", 2, true, cDepthItems},
    {"Std Depth From", 2, true, cRanges},
    {"Std Depth To", 2, true, cRanges},
    {"Stacked Depth From", 2, true, cRanges},
    {"Stacked Depth To", 2, true, cRanges},
    {"Alpha QH", 1, true, cStructure},
    {"Beta QH", 1, true, cStructure},
    {"Alpha T", 1, true, cStructure},
    {"Beta T", 1, true, cStructure},
    {"Alpha B", 1, true, cStructure},
    {"Beta B", 1, true, cStructure},
    {"Std Dip", 1, true, cStructure},
    {"Std Dip Dir", 1, true, cStructure},
    {"Stacked Dip", 1, true, cStructure},
    {"Stacked Dip Dir", 1, true, cStructure},
    {"Std Interval Length", 2, true, cIntervals},
    {"Stacked Interval Length", 2, true, cIntervals},
    {"Created", 0, false, cAll},
    {"Modified", 0, false, cAll},
    {"Created By", 0, false, cAll},
    {"Modified By", 0, false, cAll},
    {"Length", 2, true, cPieces},
    {"Core Block Depth", 2, true, cCoreBlock},
    {"Core Orientation", 0, false, cSegment},
    {"Matrix/Rubble", 0, false, cSegment},
    {"Solid Core Recovered", 2, true, cIntervals},
    {"Total Core Recovered", 2, true, cIntervals},
    {"Assigned Core Loss/Gain", 2, true, cIntervals},
    {"RQDm", 2, true, cIntervals},
    {"RDQm_Mechanical", 2, true, cIntervals},
    {"Std Total Core Loss/Gain", 2, true, cIntervals},
    {"Stacked Total Core Loss/Gain", 2, true, cIntervals},
    {"Fracture", 0, false, cSegment},
    {"Advance", 2, true, cCoreBlock},
    {"Image Name", 0, false, cAll},
    {"Image Number", 0, true, cAll},
    {"Item Number", 0, true, cAll},
    {"Matrix/Rubble Length", 2, true, cIntervals},
    {"Unassigned Core Loss Std", 2, true, cIntervals},
    {"Unassigned Core Loss Stacked", 2, true, cIntervals},
    {"Natural fracture count", 2, true, cIntervals},
    {"Mechanical fracture count", 2, true, cIntervals},
    {"Easting Std", 2, true, cDepthItems},
    {"Northing Std", 2, true, cDepthItems},
    {"Elevation Std", 2, true, cDepthItems},
    {"Easting Stacked", 2, true, cDepthItems},
    {"Northing Stacked", 2, true, cDepthItems},
    {"Elevation Stacked", 2, true, cDepthItems},
}};

// Null for a type outside the table, such as -1. Each caller below turns that null into an empty
// caption, 0 decimals or a non-numeric column rather than indexing past the array.
const AutomaticKind *automaticKind(int aType)
{
    return aType >= 0 && aType < TvTemplateColumn::cAutomaticTypeCount ? &cAutomaticKinds[size_t(aType)] : nullptr;
}

// The last known template data type. setDataType rejects anything above it. MakeAutomaticColumns
// and assignDataMarker treat a stored type above it as unknown.
constexpr int cHighestDataType = TvTemplate::dtSpacer;

} // namespace

// --- TvTemplateColumnValue ---------------------------------------------------------------------

QUuid TvTemplateColumnValue::GetClassGUID() const
{
    // Made once, on the first call, and returned by value on every call after that.
    static const QUuid guid(QStringLiteral("{168256AF-C498-45D5-A858-1A52FF8C3FAC}"));
    return guid;
}

void TvTemplateColumnValue::doLoadFromStream(TvStream &aStream, quint32 aVersion)
{
    // Codes and descriptors read from a stream pass through vCleanStringSpecialChars before they
    // are kept.
    fCode = vCleanStringSpecialChars(aStream.ReadString());
    fDescriptor = vCleanStringSpecialChars(aStream.ReadString());
    // Version-1 records carry a byte and a 32-bit integer after the two strings. They are read
    // only to move the stream past them and are then dropped.
    if (aVersion < 2) {
        aStream.ReadByte();
        aStream.ReadInt32();
    }
}

// Writes only the two strings, which is the layout that doLoadFromStream reads for versions 2 and
// up.
void TvTemplateColumnValue::doSaveToStream(TvStream &aStream) const
{
    WriteString(aStream, fCode);
    WriteString(aStream, fDescriptor);
}

// --- TvTemplateColumn --------------------------------------------------------------------------

TvTemplateColumn::TvTemplateColumn() = default;

// Ends the column's listening, including to its lookup table, before the column is freed.
TvTemplateColumn::~TvTemplateColumn() { StopListeningToAll(); }

QUuid TvTemplateColumn::GetClassGUID() const
{
    static const QUuid guid(QStringLiteral("{BEAA2CD7-47C0-4204-B973-070F10A44F5D}"));
    return guid;
}

QString TvTemplateColumn::AutoTypeToString(int aType)
{
    const AutomaticKind *kind = automaticKind(aType);
    // Captions are plain Latin-1 text in the table. An unknown type gives an empty string.
    return kind ? QString::fromLatin1(kind->fCaption) : QString();
}

int TvTemplateColumn::AutoTypeDecPlaces(int aType)
{
    const AutomaticKind *kind = automaticKind(aType);
    // 0 decimal places for an unknown type.
    return kind ? kind->fDecimals : 0;
}

bool TvTemplateColumn::autoTypeIsNumeric(int aType)
{
    const AutomaticKind *kind = automaticKind(aType);
    // An unknown type is never numeric.
    return kind && kind->fNumeric;
}

// fDecimalPlaces is always within [0, cMaxDecimalPlaces] because setDecimalPlaces clamps it, so
// the formatter never gets a negative count.
QString TvTemplateColumn::FormatNumber(double aNumber) const { return vFormatFloat(aNumber, fDecimalPlaces); }

const QHash<QString, int> &TvTemplateColumn::codeIndex() const
{
    // The index is built lazily and rebuilt only after addListValue or clearListValues has cleared
    // the flag. For example, the codes A, B, A are inserted from index 2 down to 0, so A maps to 0
    // and B maps to 1.
    if (!fCodeIndexIsValid) {
        fCodeIndex.clear();
        fCodeIndex.reserve(qsizetype(fListValues.size()));
        // The first value of a code answers for it, as a search from the front would: filled from
        // the back, the earliest index is written last.
        for (size_t i = fListValues.size(); i-- > 0;)
            fCodeIndex.insert(fListValues[i].fCode, int(i));
        fCodeIndexIsValid = true;
    }
    return fCodeIndex;
}

// -1 when no list value has the code. The match is exact and case-sensitive, because it is a hash
// lookup.
int TvTemplateColumn::IndexOfCode(const QString &aCode) const { return codeIndex().value(aCode, -1); }

bool TvTemplateColumn::PassesBasicValidityCheck(const QString &aValue) const
{
    // An empty value is judged only by the not-null flag. An empty value in a numeric list column
    // therefore passes when the column allows null.
    if (aValue.isEmpty())
        return !fIsNotNull;
    double number = 0.0;
    // The parsed number is thrown away: only whether "1.5" parses (it does) or "abc" parses (it
    // does not) matters.
    if (fIsNumeric && !vTryStrToFloat(aValue, number))
        return false;
    // A column that is not a list passes at this point. A list column needs the value to be one of
    // its codes, so "a" fails where only "A" is listed.
    return !fIsList || IndexOfCode(aValue) >= 0;
}

// For an automatic kind, the numeric flag is replaced by the kind's own flag from the table. For
// atManual, the flag the column already has is kept.
void TvTemplateColumn::setAutomaticType(TvAutomaticType aType)
{
    BlockTransmit([&] {
        fAutomaticType = aType;
        if (aType != atManual)
            fIsNumeric = autoTypeIsNumeric(aType);
    });
}

void TvTemplateColumn::setDecimalPlaces(int aDecimalPlaces)
{
    // A count read from a file is whatever the file holds: a negative one means none, and more than
    // a double can carry would only pad every value with noise, or (in the billions) stop the
    // program when a value is formatted.
    const int decimals = std::clamp(aDecimalPlaces, 0, cMaxDecimalPlaces);
    BlockTransmit([&] {
        fDecimalPlaces = decimals;
        // The format string is kept in step with the decimal count. For example, 3 gives "%.3f",
        // and a request of -2 gives 0 and "%.0f".
        fDecimalFormatString = QStringLiteral("%.%1f").arg(decimals);
    });
}

// The old table's listening ends before the pointer is overwritten, because after that the old
// table could no longer be reached. The list flag and the GUID follow the table: null gives a
// plain column with a null GUID. The codes are then copied again from the new table, or emptied
// when there is none.
void TvTemplateColumn::setLookupTable(TvLookupTable *aTable)
{
    BlockTransmit([&] {
        if (fLookupTable)
            StopListeningTo(fLookupTable);
        fLookupTable = aTable;
        fLookupTableGUID = aTable ? aTable->IDGUID() : QUuid();
        fIsList = aTable != nullptr;
        if (aTable)
            ListenTo(aTable);
        rebuildListValuesFromTable();
    });
}

void TvTemplateColumn::setName(const QString &aName)
{
    BlockTransmit([&] { fName = aName; });
}

void TvTemplateColumn::setDefaultValue(const QString &aDefaultValue)
{
    BlockTransmit([&] { fDefaultValue = aDefaultValue; });
}

void TvTemplateColumn::setIsNotNull(bool aIsNotNull)
{
    BlockTransmit([&] { fIsNotNull = aIsNotNull; });
}

void TvTemplateColumn::setIsNumeric(bool aIsNumeric)
{
    BlockTransmit([&] { fIsNumeric = aIsNumeric; });
}

void TvTemplateColumn::setTemplateColor(TvColor aColor)
{
    BlockTransmit([&] { fTemplateColor = aColor; });
}

void TvTemplateColumn::setVisible(bool aVisible)
{
    BlockTransmit([&] { fVisible = aVisible; });
}

// Duplicate codes are allowed. Clearing the flag makes the next IndexOfCode rebuild the index so
// that it sees the new value.
void TvTemplateColumn::addListValue(const QString &aCode, const QString &aDescriptor)
{
    fListValues.push_back({aCode, aDescriptor});
    fCodeIndexIsValid = false;
}

void TvTemplateColumn::clearListValues()
{
    fListValues.clear();
    fCodeIndexIsValid = false;
}

// Copies each code and descriptor of the table in the table's order. With no table, the list stays
// empty.
void TvTemplateColumn::rebuildListValuesFromTable()
{
    clearListValues();
    if (!fLookupTable)
        return;
    fListValues.reserve(size_t(fLookupTable->TableValues().Count()));
    for (const TvLookupTable::TvTableValue *value : fLookupTable->TableValues())
        fListValues.push_back({value->Code(), value->Descriptor()});
}

// A code that is already present takes the source's descriptor at its first index; any other code
// is appended in source order. For example, A/x merged with A/y and B/z gives A/y, B/z. Changing
// only a descriptor leaves the code index valid. An append clears it, so a code repeated in the
// source updates the copy just added.
void TvTemplateColumn::mergeListValues(const TvTemplateColumn &aSource)
{
    for (const TvListValue &value : aSource.fListValues) {
        const int index = IndexOfCode(value.fCode);
        if (index >= 0)
            fListValues[size_t(index)].fDescriptor = value.fDescriptor;
        else
            addListValue(value.fCode, value.fDescriptor);
    }
}

void TvTemplateColumn::doReceive(TvRadio *aSender)
{
    // When its lookup table transmits, the column copies the table's codes again, so edits to the
    // table reach the column's list check.
    if (aSender && aSender == fLookupTable)
        BlockTransmit([&] { rebuildListValuesFromTable(); });
    TvPersistent::doReceive(aSender);
}

void TvTemplateColumn::doDisconnect(TvRadio *aSender)
{
    // Only the pointer is cleared. The table's GUID, the list flag and the copied codes stay, so
    // the column can be linked again by GUID.
    if (aSender && aSender == fLookupTable)
        fLookupTable = nullptr;
    TvPersistent::doDisconnect(aSender);
}

// Fields are read in the fixed order of the record. Each version gate below skips data that the
// version does not hold, or supplies a default for it.
void TvTemplateColumn::doLoadFromStream(TvStream &aStream, quint32 aVersion)
{
    ReadString(aStream, fName);
    ReadString(aStream, fDefaultValue);
    fIsNumeric = aStream.ReadBool();
    fIsNotNull = aStream.ReadBool();
    fIsList = aStream.ReadBool();

    // Columns once carried their own codes; they now mirror the lookup table, but the codes of
    // older records still make a table for a column whose table is unknown.
    clearListValues();
    // Version 1 stores a count followed by code and descriptor string pairs directly in the
    // column.
    if (aVersion == 1) {
        const qint32 count = aStream.ReadCount(8);
        for (qint32 i = 0; i < count; ++i) {
            const QString code = vCleanStringSpecialChars(aStream.ReadString());
            addListValue(code, vCleanStringSpecialChars(aStream.ReadString()));
        }
    } else if (aVersion <= 5) {
        TvOwnedList<TvTemplateColumnValue> stored;
        vReadRecordList(aStream, stored, [] { return std::make_unique<TvTemplateColumnValue>(); });
        for (const TvTemplateColumnValue *value : stored)
            addListValue(value->Code(), value->Descriptor());
    }

    // Before version 3, every column is manual.
    const TvAutomaticType type = aVersion >= 3 ? TvAutomaticType(aStream.ReadByte()) : atManual;
    // Before version 7, the decimals come from the kind's default. A version-5 "Std Dip" column
    // therefore gets 1.
    const int decimals = aVersion >= 7 ? aStream.ReadInt32() : AutoTypeDecPlaces(type);
    if (aVersion >= 4 && aVersion <= 7)
        aStream.ReadBool(); // visibility, no longer stored
    // Before version 5 there is no table GUID. The null GUID finds no table, so linkLookupTable
    // builds one from the codes read above.
    fLookupTableGUID = aVersion >= 5 ? aStream.ReadGUID() : QUuid();

    // Visibility is not stored, so every loaded column starts visible.
    fVisible = true;
    // The setters are used rather than direct writes. For an automatic kind the stored numeric
    // flag is replaced by the kind's own flag, and the decimals are clamped and the format string
    // is rebuilt.
    setAutomaticType(type);
    setDecimalPlaces(decimals);
}

// Writes the newest layout: no codes and no visibility, but always the kind, the decimals and the
// table GUID.
void TvTemplateColumn::doSaveToStream(TvStream &aStream) const
{
    WriteString(aStream, fName);
    WriteString(aStream, fDefaultValue);
    aStream.WriteBool(fIsNumeric);
    aStream.WriteBool(fIsNotNull);
    aStream.WriteBool(fIsList);
    aStream.WriteByte(fAutomaticType);
    aStream.WriteInt32(fDecimalPlaces);
    aStream.WriteGUID(fLookupTableGUID);
}

// --- TvTemplate --------------------------------------------------------------------------------

TvTemplate::TvTemplate(TvLookupTableContainer *aLookupTableContainer)
    : fLookupTableContainer(aLookupTableContainer)
    , fBitmap(16, 16, QImage::Format_RGB32)
{
    // Fills the 16 by 16 swatch with the starting color. There are no columns yet to recolor.
    applyColor(fColor);
}

TvTemplate::~TvTemplate() { StopListeningToAll(); }

QUuid TvTemplate::GetClassGUID() const
{
    static const QUuid guid(QStringLiteral("{4EECCA1A-8326-4591-BE6A-286F76887E28}"));
    return guid;
}

// The inverse of the +1 in TvTemplateContainer::assignDataMarker: a marker type from dmPoint to
// dmSpacer maps to the template type one below it. Any other marker type maps to dtFree.
TvTemplate::TvDataType TvTemplate::dmTypeToTemplateDataType(int aDataMarkerType)
{
    return aDataMarkerType >= TvDataMarker::dmPoint && aDataMarkerType <= TvDataMarker::dmSpacer
               ? TvDataType(aDataMarkerType - 1)
               : dtFree;
}

// The new column gets a fresh ID GUID, the template's color and the kind's default decimals. For
// example, with columns [a, b], inserting behind a gives [a, new, b].
TvTemplateColumn *TvTemplate::AddColumn(TvTemplateColumn::TvAutomaticType aAutomaticType, const QString &aName,
                                        const TvTemplateColumn *aColToInsertBehind)
{
    TvTemplateColumn *column = nullptr;
    BlockTransmit([&] {
        auto made = std::make_unique<TvTemplateColumn>();
        made->MakeNewIDGUID();
        made->setTemplateColor(fColor);
        made->setName(aName);
        made->setAutomaticType(aAutomaticType);
        made->setDecimalPlaces(TvTemplateColumn::AutoTypeDecPlaces(aAutomaticType));
        // IndexOf gives -1 for none or a stranger: the new column then goes to the front.
        column = fColumns.Insert(fColumns.IndexOf(aColToInsertBehind) + 1, std::move(made));
    });
    return column;
}

// The symbol column is cleared first, so that it never points at the column the list is about to
// remove.
int TvTemplate::RemoveColumn(TvTemplateColumn *aCol)
{
    int index = -1;
    BlockTransmit([&] {
        if (fSymbolColumn == aCol)
            fSymbolColumn = nullptr;
        index = fColumns.Remove(aCol);
    });
    return index;
}

void TvTemplate::moveColumn(const TvTemplateColumn *aCol, int aStep)
{
    // Swaps the column with the one aStep places away: -1 moves it left and +1 moves it right.
    const int index = fColumns.IndexOf(aCol);
    BlockTransmit([&] { fColumns.Exchange(index, index + aStep); });
}

void TvTemplate::MoveColumnLeft(const TvTemplateColumn *aCol) { moveColumn(aCol, -1); }

void TvTemplate::MoveColumnRight(const TvTemplateColumn *aCol) { moveColumn(aCol, +1); }

void TvTemplate::setName(const QString &aName)
{
    BlockTransmit([&] { fName = aName; });
}

// Sets the color on the template, its swatch and every column, without transmitting itself. The
// constructor, the loader, Include and setDataMarker call it from code that already groups its
// changes.
void TvTemplate::applyColor(TvColor aColor)
{
    fColor = aColor;
    fBitmap.fill(vColorToQColor(aColor));
    for (TvTemplateColumn *column : fColumns)
        column->setTemplateColor(aColor);
}

void TvTemplate::setColor(TvColor aColor)
{
    BlockTransmit([&] { applyColor(aColor); });
}

namespace {

void checkDataType(int aDataType)
{
    // Rejects a type outside [0, cHighestDataType] before anything changes.
    if (aDataType < 0 || aDataType > cHighestDataType)
        throw EvException(QStringLiteral("Invalid data type"));
}

} // namespace

void TvTemplate::setDataType(int aDataType)
{
    // The check runs first, so a value such as -1 or one above dtSpacer leaves fDataType as it
    // was.
    checkDataType(aDataType);
    BlockTransmit([&] { fDataType = TvDataType(aDataType); });
}

void TvTemplate::setDataMarker(TvDataMarker *aDataMarker)
{
    // A null marker throws before any change is made.
    if (!aDataMarker)
        throw EvAssertion(QStringLiteral("Template data marker not assigned"));
    BlockTransmit([&] {
        // Listening to the old marker ends before it is replaced. The template then takes the new
        // marker's GUID, its data type (mapped through dmTypeToTemplateDataType) and its color,
        // which also recolors every column.
        if (fDataMarker)
            StopListeningTo(fDataMarker);
        fDataMarker = aDataMarker;
        ListenTo(aDataMarker);
        fDataMarkerGUID = aDataMarker->IDGUID();
        fDataType = dmTypeToTemplateDataType(aDataMarker->DataType());
        applyColor(aDataMarker->Color());
    });
}

void TvTemplate::setSymbolColumn(TvTemplateColumn *aColumn)
{
    BlockTransmit([&] { fSymbolColumn = aColumn; });
}

void TvTemplate::setVisible(bool aVisible)
{
    BlockTransmit([&] { fVisible = aVisible; });
}

bool TvTemplate::findColWithMatchingGUID(const QUuid &aGUID, TvTemplateColumn *&aColumn) const
{
    // aColumn is null when no column has the GUID.
    aColumn = fColumns.FindByGUID(aGUID);
    return aColumn != nullptr;
}

// A linear scan that stops at the first column of the kind.
bool TvTemplate::hasColumnOfKind(TvTemplateColumn::TvAutomaticType aType) const
{
    for (const TvTemplateColumn *column : fColumns) {
        if (column->AutomaticType() == aType)
            return true;
    }
    return false;
}

// First adds to fAutomaticColumnTypes every kind whose mask has the template's type bit, skipping
// those already listed. Entries are only added here; doLoadFromStream clears the list. Then, for a
// known type, it removes each column whose kind is not listed. For example, in a structure
// template "Std Depth" is allowed, but a "Std Depth From" column is removed.
void TvTemplate::MakeAutomaticColumns()
{
    // A data type this program does not know allows what every template may hold, and judges no
    // column: its marker decides what the template is for.
    const bool knownType = fDataType <= cHighestDataType;
    BlockTransmit([&] {
        // Kind 0 has the mask cAll, so it is allowed for every type.
        const quint8 typeBit = bit(knownType ? fDataType : dtFree);
        for (int type = 0; type < TvTemplateColumn::cAutomaticTypeCount; ++type) {
            const auto kind = TvTemplateColumn::TvAutomaticType(type);
            if ((cAutomaticKinds[size_t(type)].fDataTypes & typeBit) == 0)
                continue;
            if (std::find(fAutomaticColumnTypes.begin(), fAutomaticColumnTypes.end(), kind)
                == fAutomaticColumnTypes.end())
                fAutomaticColumnTypes.push_back(kind);
        }
        if (!knownType)
            return;
        // Walks backwards, so that removing a column does not shift the indices still to be
        // visited.
        for (int i = fColumns.Count() - 1; i >= 0; --i) {
            TvTemplateColumn *column = fColumns[i];
            if (std::find(fAutomaticColumnTypes.begin(), fAutomaticColumnTypes.end(), column->AutomaticType())
                == fAutomaticColumnTypes.end())
                RemoveColumn(column);
        }
    });
}

// Matches the columns by ID GUID. Only a new column takes the source's name, decimals and table. A
// present column keeps its own name, decimals and table, and gets the remaining fields and the
// codes below.
void TvTemplate::includeColumn(const TvTemplateColumn &aSource)
{
    TvTemplateColumn *column = nullptr;
    if (!findColWithMatchingGUID(aSource.IDGUID(), column)) {
        auto made = std::make_unique<TvTemplateColumn>();
        made->changeIDGUID(aSource.IDGUID());
        made->setName(aSource.Name());
        made->setTemplateColor(fColor);
        // A new column brings its decimals and its codes' table along: without the table every
        // stored value of a list column would fail the list check after the merge.
        made->setDecimalPlaces(aSource.DecimalPlaces());
        // The table is looked up by GUID in this template's container first. Only when it is
        // missing there is the source's table cloned in. Without a container, no table is linked.
        if (aSource.IsList() && fLookupTableContainer) {
            TvLookupTable *table = nullptr;
            if (!fLookupTableContainer->FindByGUID(aSource.LookupTableGUID(), table) && aSource.LookupTable())
                table = fLookupTableContainer->CloneTableByGUID(*aSource.LookupTable());
            made->setLookupTable(table);
        }
        column = fColumns.Add(std::move(made));
    }
    // These are direct writes that bypass the setters. The kind is copied without resetting the
    // numeric flag, so the flag is the source's own. The list flag is copied after setLookupTable
    // has set it, so a list column that got no table is still marked as a list.
    column->BlockTransmit([&] {
        column->fDefaultValue = aSource.fDefaultValue;
        column->fIsNumeric = aSource.fIsNumeric;
        column->fIsNotNull = aSource.fIsNotNull;
        column->fIsList = aSource.fIsList;
        column->fVisible = aSource.fVisible;
        column->mergeListValues(aSource);
        column->fAutomaticType = aSource.fAutomaticType;
    });
}

void TvTemplate::Include(const TvTemplate &aSource)
{
    BlockTransmit([&] {
        // The name, color and data type come from the source. The data marker and the
        // automatic-kind list stay this template's own.
        fName = aSource.fName;
        applyColor(aSource.fColor);
        fDataType = aSource.fDataType;
        for (const TvTemplateColumn *source : aSource.fColumns) {
            // An automatic kind that this template has already stays as it is.
            if (source->IsAutomatic() && hasColumnOfKind(source->AutomaticType()))
                continue;
            includeColumn(*source);
        }
        // The symbol column is found again among this template's columns by GUID. It is null when
        // the source had none or no column with that GUID is here.
        fSymbolColumn = aSource.fSymbolColumn ? fColumns.FindByGUID(aSource.fSymbolColumn->IDGUID()) : nullptr;
    });
}

// Called for each column as it is read. Without a container, the column keeps the codes and list
// flag it read and is linked to no table.
void TvTemplate::linkLookupTable(TvTemplateColumn &aColumn)
{
    if (!fLookupTableContainer)
        return;
    TvLookupTable *table = nullptr;
    // The table is built from the codes the column read before setLookupTable is called, because
    // setLookupTable replaces those codes with the table's. A column that is not a list and has no
    // known table gets null, which makes it a plain column with no codes.
    if (!fLookupTableContainer->FindByGUID(aColumn.LookupTableGUID(), table) && aColumn.IsList()) {
        // An older list column whose codes lived in the column: they become a table of its name.
        table = fLookupTableContainer->AddTable(aColumn.Name());
        for (const TvTemplateColumn::TvListValue &value : aColumn.ListValues())
            table->AddTableValue(value.fCode, value.fDescriptor);
    }
    aColumn.setLookupTable(table);
}

void TvTemplate::doReceive(TvRadio *aSender)
{
    // When the marker transmits, the template takes its color, which also recolors the swatch and
    // the columns.
    if (aSender && aSender == fDataMarker)
        setColor(fDataMarker->Color());
    TvPersistent::doReceive(aSender);
}

void TvTemplate::doDisconnect(TvRadio *aSender)
{
    // Only the pointer is cleared. fDataMarkerGUID stays, so the template can be linked to the
    // marker again.
    if (aSender && aSender == fDataMarker)
        fDataMarker = nullptr;
    TvPersistent::doDisconnect(aSender);
}

void TvTemplate::doLoadFromStream(TvStream &aStream, quint32 aVersion)
{
    ReadString(aStream, fName);
    fColor = aStream.ReadUInt32();
    // Version 2 holds an extra byte here, which is skipped.
    if (aVersion == 2)
        aStream.ReadByte();
    if (aVersion >= 5) {
        // A kind this program does not know is kept as stored: the template's marker says what it
        // is for (one made for it is a free-item marker), and the rest of the log format opens.
        fDataType = TvDataType(aStream.ReadByte());
    } else {
        fDataType = dtFree;
    }
    // Before version 8 the GUID is null. assignDataMarker then finds no marker and makes one.
    fDataMarkerGUID = aVersion >= 8 ? aStream.ReadGUID() : QUuid();
    // The record says which marker the template has; a link to another one is dropped, and the
    // template container links the template again by GUID.
    if (fDataMarker && fDataMarker->IDGUID() != fDataMarkerGUID) {
        StopListeningTo(fDataMarker);
        fDataMarker = nullptr;
    }

    // Cleared before the columns are replaced, so that the symbol never points at a column being
    // freed.
    fSymbolColumn = nullptr;
    // Emptied so that MakeAutomaticColumns builds the allowed kinds from the loaded data type
    // alone.
    fAutomaticColumnTypes.clear();
    // Each column is made in the template's color and linked to its lookup table right after it is
    // read.
    vReadRecordList(
        aStream, fColumns,
        [this] {
            auto column = std::make_unique<TvTemplateColumn>();
            column->fTemplateColor = fColor;
            return column;
        },
        [this](TvTemplateColumn *aColumn) { linkLookupTable(*aColumn); });
    const QUuid symbolGUID = aVersion >= 4 ? aStream.ReadGUID() : QUuid();

    TvTemplateColumn *symbol = fColumns.FindByGUID(symbolGUID);
    // Only a manual column can be the symbol. A stored GUID of an automatic column gives none.
    fSymbolColumn = symbol && !symbol->IsAutomatic() ? symbol : nullptr;
    // Drops any loaded column whose kind the data type does not allow.
    MakeAutomaticColumns();
    // Paints the swatch in the loaded color and sets that color on every column.
    applyColor(fColor);
}

// Writes the layout that doLoadFromStream reads from version 8 on, with a null GUID when there is
// no symbol column.
void TvTemplate::doSaveToStream(TvStream &aStream) const
{
    WriteString(aStream, fName);
    aStream.WriteUInt32(fColor);
    aStream.WriteByte(fDataType);
    aStream.WriteGUID(fDataMarkerGUID);
    vWriteRecordList(aStream, fColumns);
    aStream.WriteGUID(fSymbolColumn ? fSymbolColumn->IDGUID() : QUuid());
}

// --- TvGUIDDictionary --------------------------------------------------------------------------

namespace {

// Any total order serves, as the order of a row's values is not significant: two 64-bit words.
bool guidLess(const QUuid &a, const QUuid &b)
{
    // Reading each GUID as two 64-bit words needs QUuid to be exactly 16 bytes. The words are
    // compared in the machine's byte order. Rows are sorted again as they are loaded through
    // tryEmplace, so a file saved on a machine with another byte order still loads.
    static_assert(sizeof(QUuid) == 16);
    quint64 wa[2], wb[2];
    std::memcpy(wa, &a, 16);
    std::memcpy(wb, &b, 16);
    return wa[0] != wb[0] ? wa[0] < wb[0] : wa[1] < wb[1];
}

} // namespace

// fItems is kept sorted by guidLess. This returns the first item whose key is not less than aKey.
std::vector<TvGUIDDictionary::value_type>::iterator TvGUIDDictionary::lowerBound(const QUuid &aKey)
{
    return std::lower_bound(fItems.begin(), fItems.end(), aKey,
                            [](const value_type &aItem, const QUuid &aGUID) { return guidLess(aItem.first, aGUID); });
}

const QString *TvGUIDDictionary::find(const QUuid &aKey) const
{
    // The const_cast only lets the const lookup share lowerBound, which does not modify the
    // vector. The result is null when the key is absent.
    const auto it = const_cast<TvGUIDDictionary *>(this)->lowerBound(aKey);
    return it != fItems.end() && it->first == aKey ? &it->second : nullptr;
}

const QString &TvGUIDDictionary::at(const QUuid &aKey) const
{
    if (const QString *value = find(aKey))
        return *value;
    // Unlike find, an absent column throws, and the message names the column's GUID.
    throw EvAssertion(QStringLiteral("No value under the column %1.").arg(aKey.toString()));
}

// A present key keeps its value and returns false. Otherwise the pair is inserted at its sorted
// place and true is returned. The returned pointer is into the vector, so the next insertion may
// move the value it points to.
std::pair<QString *, bool> TvGUIDDictionary::tryEmplace(const QUuid &aKey, const QString &aValue)
{
    auto it = lowerBound(aKey);
    if (it != fItems.end() && it->first == aKey)
        return {&it->second, false};
    return {&fItems.insert(it, {aKey, aValue})->second, true};
}

void TvGUIDDictionary::insertOrAssign(const QUuid &aKey, const QString &aValue)
{
    const auto [value, added] = tryEmplace(aKey, aValue);
    // Overwrites the value when the key was already present.
    if (!added)
        *value = aValue;
}

// --- TvTemplateRow -----------------------------------------------------------------------------

const QString TvTemplateRow::cNoValue = QStringLiteral("-/-");

QUuid TvTemplateRow::GetClassGUID() const
{
    static const QUuid guid(QStringLiteral("{B5B242CA-C88F-49C9-8C32-D620C38E6F5F}"));
    return guid;
}

QString TvTemplateRow::ValueAtCol(TvTemplateColumn *aCol)
{
    // An automatic value always comes from the handler. With no handler it is "-/-". A handler
    // that leaves the value untouched gives an empty string.
    if (aCol->IsAutomatic()) {
        if (!fOnGetAutomaticValue)
            return cNoValue;
        QString value;
        fOnGetAutomaticValue(this, aCol, value);
        return value;
    }
    // A row that has no value yet takes the default and keeps it from then on.
    if (const QString *value = fGUIDDic.find(aCol->IDGUID()))
        return *value;
    // The default is stored permanently in the row, so a later change to the column's default does
    // not reach this row.
    return *fGUIDDic.tryEmplace(aCol->IDGUID(), aCol->DefaultValue()).first;
}

bool TvTemplateRow::ValidAtCol(TvTemplateColumn *aCol)
{
    // The handler can veto any column. An automatic column is judged by the handler alone; a
    // manual one must also pass the column's basic check.
    bool valid = true;
    if (fOnValidate)
        fOnValidate(this, aCol, valid);
    if (aCol->IsAutomatic())
        return valid;
    // Validation goes through ValueAtCol, so checking a row that has no value yet stores the
    // column's default in it.
    return valid && aCol->PassesBasicValidityCheck(ValueAtCol(aCol));
}

void TvTemplateRow::setValueAtCol(TvTemplateColumn *aCol, const QString &aValue)
{
    BlockTransmit([&] {
        // Inserts or overwrites the value, then calls the row's setter callback once.
        fGUIDDic.insertOrAssign(aCol->IDGUID(), aValue);
        if (fOnSetValueAtCol)
            fOnSetValueAtCol(this);
    });
}

void TvTemplateRow::CopyFrom(const TvTemplateRow &aTemplateRow)
{
    // The whole dictionary is replaced. The row's handlers are left as they are.
    BlockTransmit([&] { fGUIDDic = aTemplateRow.fGUIDDic; });
}

void TvTemplateRow::doLoadFromStream(TvStream &aStream, quint32)
{
    // Old values are cleared first, so the row holds only what the record lists.
    fGUIDDic.clear();
    const qint32 count = aStream.ReadCount(16 + 4);
    fGUIDDic.reserve(size_t(count));
    for (qint32 i = 0; i < count; ++i) {
        const QUuid column = aStream.ReadGUID();
        // tryEmplace keeps the values sorted as they arrive. A second value for the same column
        // throws instead of being lost.
        if (!fGUIDDic.tryEmplace(column, vCleanStringSpecialChars(aStream.ReadString())).second)
            throw EvPersistent(QStringLiteral("Error loading class TvTemplateRow, the column %1 has two values.")
                                   .arg(column.toString(QUuid::WithBraces).toUpper()));
    }
}

void TvTemplateRow::doSaveToStream(TvStream &aStream) const
{
    // Writes the count, then each GUID and value pair in the dictionary's sorted order.
    aStream.WriteInt32(int(fGUIDDic.size()));
    for (const auto &[column, value] : fGUIDDic) {
        aStream.WriteGUID(column);
        WriteString(aStream, value);
    }
}

// --- TvTemplateContainer -----------------------------------------------------------------------

TvTemplateContainer::TvTemplateContainer(TvLogFormat *aLogFormat, TvLookupTableContainer *aLookupTableContainer)
    : fLogFormat(aLogFormat)
    , fLookupTableContainer(aLookupTableContainer)
{
}

QUuid TvTemplateContainer::GetClassGUID() const
{
    static const QUuid guid(QStringLiteral("{C2291FAE-FB8E-451E-A46D-76496A3D5336}"));
    return guid;
}

std::unique_ptr<TvTemplate> TvTemplateContainer::makeTemplate() const
{
    // Every template made here shares the container's lookup table container, so its list columns
    // link to the same tables.
    return std::make_unique<TvTemplate>(fLookupTableContainer);
}

// The template gets a fresh GUID, its name and its marker, and MakeAutomaticColumns then records
// the kinds the marker's type allows. A null marker throws inside setDataMarker before anything is
// added, and the made template is freed.
TvTemplate *TvTemplateContainer::AddTemplate(const QString &aTemplateName, TvDataMarker *aDataMarker)
{
    TvTemplate *aTemplate = nullptr;
    BlockTransmit([&] {
        auto made = makeTemplate();
        made->MakeNewIDGUID();
        made->setName(aTemplateName);
        made->setDataMarker(aDataMarker);
        made->MakeAutomaticColumns();
        aTemplate = fTemplates.Add(std::move(made));
    });
    return aTemplate;
}

TvTemplate *TvTemplateContainer::AddTemplate(std::unique_ptr<TvTemplate> aTemplate)
{
    // A template the list already holds is released, so that the list stays its only owner, and
    // the same pointer is returned.
    if (fTemplates.Contains(aTemplate.get()))
        return aTemplate.release(); // already ours: the list owns it
    TvTemplate *added = nullptr;
    BlockTransmit([&] { added = fTemplates.Add(std::move(aTemplate)); });
    return added;
}

bool TvTemplateContainer::FindTemplateByGUID(const QUuid &aGUID, TvTemplate *&aTemplate) const
{
    // aTemplate is null when no template has the GUID.
    aTemplate = fTemplates.FindByGUID(aGUID);
    return aTemplate != nullptr;
}

void TvTemplateContainer::moveTemplate(const TvTemplate *aTemplate, int aStep)
{
    // Swaps the template with the one aStep places away in the list.
    const int index = fTemplates.IndexOf(aTemplate);
    BlockTransmit([&] { fTemplates.Exchange(index, index + aStep); });
}

void TvTemplateContainer::MoveTemplateUp(const TvTemplate *aTemplate) { moveTemplate(aTemplate, -1); }

void TvTemplateContainer::MoveTemplateDown(const TvTemplate *aTemplate) { moveTemplate(aTemplate, +1); }

int TvTemplateContainer::RemoveTemplate(const TvTemplate *aTemplate)
{
    int index = -1;
    // Returns the list's Remove result for the template.
    BlockTransmit([&] { index = fTemplates.Remove(aTemplate); });
    return index;
}

void TvTemplateContainer::assignDataMarker(TvTemplate &aTemplate)
{
    // Without a log format there are no markers, and the template keeps its current marker.
    if (!fLogFormat)
        return;
    TvDataMarkerContainer &markers = fLogFormat->DataMarkerContainer();
    TvDataMarker *marker = nullptr;
    if (!markers.FindByIDGUID(aTemplate.DataMarkerGUID(), marker)) {
        // Templates of older files had no marker: each makes one after itself.
        const int dataType = aTemplate.DataType();
        // Maps the template type to a marker type by adding 1, the inverse of
        // dmTypeToTemplateDataType. For example, type 2 makes marker type 3, which setDataMarker
        // maps back to 2. A type above cHighestDataType makes marker type 1.
        const auto kind = TvDataMarker::TvDataType(dataType <= cHighestDataType ? dataType + 1 : 1);
        marker = markers.AddDataMarker(aTemplate.Name(), kind);
        marker->setColor(aTemplate.Color());
        marker->setVisible(aTemplate.Visible());
    }
    // setDataMarker also takes the marker's type and color, so the template's stored type is
    // replaced by the one its marker maps to.
    aTemplate.setDataMarker(marker);
}

void TvTemplateContainer::includeOrCopy(const TvTemplate &aSource)
{
    // A template present by GUID is merged with Include. Otherwise a new template is made here and
    // cloned from the source.
    TvTemplate *present = fTemplates.FindByGUID(aSource.IDGUID());
    if (present)
        present->Include(aSource);
    else
        fTemplates.Add(makeTemplate())->Clone(aSource);
}

void TvTemplateContainer::relink() { Clone(*this); }

void TvTemplateContainer::CloneTemplateByGUID(const TvTemplate &aTemplate)
{
    BlockTransmit([&] {
        // Only for a GUID that is absent here: the template's marker and the tables of its list
        // columns are copied into this log format first, so its stored GUIDs find them.
        if (!fTemplates.FindByGUID(aTemplate.IDGUID())) {
            if (fLogFormat && aTemplate.DataMarker())
                fLogFormat->DataMarkerContainer().CloneDataMarkerByGUID(*aTemplate.DataMarker());
            if (fLookupTableContainer) {
                for (const TvTemplateColumn *column : aTemplate.Columns()) {
                    if (column->IsList() && column->LookupTable())
                        fLookupTableContainer->CloneTableByGUID(*column->LookupTable());
                }
            }
            fTemplates.Add(makeTemplate())->Clone(aTemplate);
        }
        // Runs even when the template was already present.
        relink();
    });
}

void TvTemplateContainer::doLoadFromStream(TvStream &aStream, quint32)
{
    vReadRecordList(
        aStream, fTemplates, [this] { return makeTemplate(); },
        [this](TvTemplate *aTemplate) {
            // Each template gets its marker as soon as it is read, before the duplicate check.
            assignDataMarker(*aTemplate);
            // The first of two templates with one GUID is kept.
            if (fTemplates.FindByGUID(aTemplate->IDGUID()) != aTemplate)
                fTemplates.Remove(aTemplate);
        });
}

void TvTemplateContainer::doSaveToStream(TvStream &aStream) const { vWriteRecordList(aStream, fTemplates); }

// --- TvProjectTemplateContainer ----------------------------------------------------------------

TvProjectTemplateContainer::TvProjectTemplateContainer(TvLogFormat *aLogFormat) : fLogFormat(aLogFormat) {}

TvProjectTemplateContainer::~TvProjectTemplateContainer() { StopListeningToAll(); }

void TvProjectTemplateContainer::doDisconnect(TvRadio *aSender)
{
    // Removes every entry pointing at the template that is going away, and clears the active
    // template if it was that one.
    std::erase(fTemplates, aSender);
    if (fActiveTemplate == aSender)
        fActiveTemplate = nullptr;
    TvPersistent::doDisconnect(aSender);
}

QUuid TvProjectTemplateContainer::GetClassGUID() const
{
    static const QUuid guid(QStringLiteral("{6EC8BDE8-4D9F-49E1-A6BF-4E63E12CB5BC}"));
    return guid;
}

void TvProjectTemplateContainer::setActiveTemplate(TvTemplate *aTemplate)
{
    // Stores the pointer as given. doDisconnect clears it when that template goes away.
    BlockTransmit([&] { fActiveTemplate = aTemplate; });
}

bool TvProjectTemplateContainer::FindTemplateByGUID(const QUuid &aGUID, TvTemplate *&aTemplate) const
{
    aTemplate = nullptr;
    // A linear search over the listened templates, which this list does not own. aTemplate is null
    // when none matches.
    for (TvTemplate *candidate : fTemplates) {
        if (candidate->IDGUID() == aGUID) {
            aTemplate = candidate;
            return true;
        }
    }
    return false;
}

// Reads the record that older project files hold and merges it into the log format. The tables are
// read first so that the templates read after them can link their list columns by GUID.
void TvProjectTemplateContainer::doLoadFromStream(TvStream &aStream, quint32 aVersion)
{
    TvLookupTableContainer &tables = fLogFormat->LookupTableContainer();
    TvTemplateContainer &templates = fLogFormat->TemplateContainer();
    if (aVersion >= 2) {
        const qint32 count = aStream.ReadCount(cMinRecordBytes);
        for (qint32 i = 0; i < count; ++i) {
            // Each table is read into a temporary and merged by GUID into the log format's table.
            // The table is added under that GUID when it is missing.
            TvLookupTable read;
            read.LoadFromStream(aStream);
            TvLookupTable *table = nullptr;
            if (!tables.FindByGUID(read.IDGUID(), table))
                table = tables.addTable(read.IDGUID());
            table->Include(read);
        }
    }

    // Ends listening to the earlier templates before the list is emptied, so they no longer notify
    // this container.
    StopListeningToAll();
    fTemplates.clear();
    fActiveTemplate = nullptr;
    const qint32 count = aStream.ReadCount(cMinRecordBytes);
    for (qint32 i = 0; i < count; ++i) {
        // Read with the log format's tables and given a marker before being merged. A template
        // already present by GUID takes it in through Include; a new one is handed to the log
        // format's container, which owns it from then on.
        auto read = std::make_unique<TvTemplate>(&tables);
        read->LoadFromStream(aStream);
        templates.assignDataMarker(*read);
        TvTemplate *present = nullptr;
        if (templates.FindTemplateByGUID(read->IDGUID(), present))
            present->Include(*read);
        else
            present = templates.AddTemplate(std::move(read));
        // A template that appears twice in the record is listed and listened to only once.
        if (std::find(fTemplates.begin(), fTemplates.end(), present) == fTemplates.end()) {
            fTemplates.push_back(present);
            ListenTo(present);
        }
    }
}

// Writes nothing.
void TvProjectTemplateContainer::doSaveToStream(TvStream &) const
{
    // Only older project files hold this record; it is never written again.
}
