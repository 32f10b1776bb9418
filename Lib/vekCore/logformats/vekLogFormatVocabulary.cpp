// The four simple lists of a log format: frame dimensions, core diameters, data markers and lookup
// tables, with their containers.

#include "logformats/vekTemplates.h"

#include "persistence/vekDataMisc.h"

namespace {

// Changes one field inside the object's transmission block and transmits once.
template <typename V>
void setAndTransmit(TvRadio &aRadio, V &aField, const V &aValue)
{
    // BlockTransmit runs the assignment and tells listeners once. Nothing here compares the old
    // and new values, so setting the same value still notifies.
    aRadio.BlockTransmit([&] { aField = aValue; });
}

} // namespace

// --- TvFrameDim --------------------------------------------------------------------------------

QUuid TvFrameDim::GetClassGUID() const
{
    static const QUuid guid(QStringLiteral("{2999900B-A180-4805-822B-132315580712}"));
    return guid;
}

// The fields are filled directly rather than through the setters, so a frame that is not yet in
// any container sends no notifications. It gets a fresh GUID of its own.
std::unique_ptr<TvFrameDim> TvFrameDim::Make(const QString &aName, double aLengthM, double aWidthM,
                                             double aBlockHeightM)
{
    auto frame = std::make_unique<TvFrameDim>();
    frame->MakeNewIDGUID();
    frame->fName = aName;
    frame->fLengthM = aLengthM;
    frame->fWidthM = aWidthM;
    frame->fBlockHeightM = aBlockHeightM;
    return frame;
}

void TvFrameDim::setName(const QString &aName) { setAndTransmit(*this, fName, aName); }

void TvFrameDim::doLoadFromStream(TvStream &aStream, quint32)
{
    // The fields are read in the same order doSaveToStream writes them: name, length, width, block
    // height.
    ReadString(aStream, fName);
    fLengthM = aStream.ReadDouble();
    fWidthM = aStream.ReadDouble();
    fBlockHeightM = aStream.ReadDouble();
}

void TvFrameDim::doSaveToStream(TvStream &aStream) const
{
    WriteString(aStream, fName);
    aStream.WriteDouble(fLengthM);
    aStream.WriteDouble(fWidthM);
    aStream.WriteDouble(fBlockHeightM);
}

// --- TvCoreDiam --------------------------------------------------------------------------------

QUuid TvCoreDiam::GetClassGUID() const
{
    static const QUuid guid(QStringLiteral("{BBB985AB-2310-417C-97A1-A62017B85C22}"));
    return guid;
}

void TvCoreDiam::setName(const QString &aName) { setAndTransmit(*this, fName, aName); }

void TvCoreDiam::setDiamM(double aDiamM) { setAndTransmit(*this, fDiamM, aDiamM); }

void TvCoreDiam::doLoadFromStream(TvStream &aStream, quint32)
{
    ReadString(aStream, fName);
    fDiamM = aStream.ReadDouble();
}

void TvCoreDiam::doSaveToStream(TvStream &aStream) const
{
    WriteString(aStream, fName);
    aStream.WriteDouble(fDiamM);
}

// --- TvDataMarker ------------------------------------------------------------------------------

QUuid TvDataMarker::GetClassGUID() const
{
    static const QUuid guid(QStringLiteral("{A8911A9A-6E2B-4722-8DC9-4D57DB952561}"));
    return guid;
}

// Any value outside the listed types, such as a byte read from a file that matches none of them,
// is shown as "Unknown datatype" rather than rejected.
QString TvDataMarker::DataTypeToString(int aDataType)
{
    switch (aDataType) {
    case dmFree: return QStringLiteral("Free");
    case dmPoint: return QStringLiteral("Point");
    case dmStructure: return QStringLiteral("Structure");
    case dmContinuousInterval: return QStringLiteral("Continuous Interval");
    case dmDiscreteInterval: return QStringLiteral("Discrete Interval");
    case dmCoreBlock: return QStringLiteral("Core Block");
    case dmSegment: return QStringLiteral("Segment");
    case dmSpacer: return QStringLiteral("Spacer");
    default: return QStringLiteral("Unknown datatype");
    }
}

void TvDataMarker::setName(const QString &aName) { setAndTransmit(*this, fName, aName); }

void TvDataMarker::setDataType(TvDataType aDataType) { setAndTransmit(*this, fDataType, aDataType); }

void TvDataMarker::setColor(TvColor aColor) { setAndTransmit(*this, fColor, aColor); }

void TvDataMarker::setVisible(bool aVisible) { setAndTransmit(*this, fVisible, aVisible); }

void TvDataMarker::doLoadFromStream(TvStream &aStream, quint32 aVersion)
{
    ReadString(aStream, fName);
    // The type takes one byte on the stream, the same width doSaveToStream writes with WriteByte.
    fDataType = aStream.ReadByte();
    // Markers of the first version had no colour and were never drawn.
    fColor = aVersion >= 2 ? aStream.ReadUInt32() : cDataMarkerDefaultColor;
    // New files always carry a colour and a visibility flag, because doSaveToStream writes both
    // whatever the version that was read.
    fVisible = aVersion >= 2 ? aStream.ReadBool() : false;
}

void TvDataMarker::doSaveToStream(TvStream &aStream) const
{
    WriteString(aStream, fName);
    aStream.WriteByte(fDataType);
    aStream.WriteUInt32(fColor);
    aStream.WriteBool(fVisible);
}

// --- TvLookupTable -----------------------------------------------------------------------------

QUuid TvLookupTable::TvTableValue::GetClassGUID() const
{
    static const QUuid guid(QStringLiteral("{51C875E7-341C-4302-9591-3594682742AF}"));
    return guid;
}

void TvLookupTable::TvTableValue::setCode(const QString &aCode) { setAndTransmit(*this, fCode, aCode); }

void TvLookupTable::TvTableValue::setDescriptor(const QString &aDescriptor)
{
    setAndTransmit(*this, fDescriptor, aDescriptor);
}

// Codes and descriptors read from a file pass through vCleanStringSpecialChars. Saving writes them
// back exactly as they are kept.
void TvLookupTable::TvTableValue::doLoadFromStream(TvStream &aStream, quint32)
{
    fCode = vCleanStringSpecialChars(aStream.ReadString());
    fDescriptor = vCleanStringSpecialChars(aStream.ReadString());
}

void TvLookupTable::TvTableValue::doSaveToStream(TvStream &aStream) const
{
    WriteString(aStream, fCode);
    WriteString(aStream, fDescriptor);
}

QUuid TvLookupTable::GetClassGUID() const
{
    static const QUuid guid(QStringLiteral("{62BD48C1-E276-48DD-A06F-251114FFD677}"));
    return guid;
}

TvLookupTable::TvLookupTable() = default;

TvLookupTable::~TvLookupTable() = default;

void TvLookupTable::setName(const QString &aName) { setAndTransmit(*this, fName, aName); }

// No check for an existing code is made here. Include is the path that skips codes already
// present. The new value gets a fresh GUID before its code and descriptor are set.
TvLookupTable::TvTableValue *TvLookupTable::AddTableValue(const QString &aCode, const QString &aDescriptor)
{
    TvTableValue *value = nullptr;
    BlockTransmit([&] {
        value = fTableValues.Add(std::make_unique<TvTableValue>());
        value->MakeNewIDGUID();
        value->setCode(aCode);
        value->setDescriptor(aDescriptor);
    });
    return value;
}

int TvLookupTable::RemoveTableValue(TvTableValue *aValue)
{
    int index = -1;
    BlockTransmit([&] { index = fTableValues.Remove(aValue); });
    return index;
}

// A move off either end does nothing, and so does a move of a value that is not in the table. For
// example, the first value with step -1 gives target -1, and a value not found gives index -1.
void TvLookupTable::moveTableValue(TvTableValue *aValue, int aStep)
{
    const int index = fTableValues.IndexOf(aValue);
    const int target = index + aStep;
    if (index < 0 || target < 0 || target >= fTableValues.Count())
        return;
    BlockTransmit([&] { fTableValues.Exchange(index, target); });
}

void TvLookupTable::MoveTableValueUp(TvTableValue *aValue) { moveTableValue(aValue, -1); }

void TvLookupTable::MoveTableValueDown(TvTableValue *aValue) { moveTableValue(aValue, +1); }

// A linear scan using exact, case-sensitive QString equality.
bool TvLookupTable::hasCode(const QString &aCode) const
{
    for (const TvTableValue *value : fTableValues) {
        if (value->Code() == aCode)
            return true;
    }
    return false;
}

// The name is taken from aLookupTable, but existing values keep their descriptors. For example,
// this table {A:"x"} merged with {A:"y", B:"z"} keeps A as "x" and adds B as "z". Values are
// appended in aLookupTable's order.
void TvLookupTable::Include(const TvLookupTable &aLookupTable)
{
    BlockTransmit([&] {
        fName = aLookupTable.fName;
        for (const TvTableValue *value : aLookupTable.fTableValues) {
            if (!hasCode(value->Code()))
                AddTableValue(value->Code(), value->Descriptor());
        }
    });
}

void TvLookupTable::doLoadFromStream(TvStream &aStream, quint32)
{
    ReadString(aStream, fName);
    // The factory makes a fresh value for each record; vReadRecordList fills the table's list with
    // them.
    vReadRecordList(aStream, fTableValues, [] { return std::make_unique<TvTableValue>(); });
}

void TvLookupTable::doSaveToStream(TvStream &aStream) const
{
    WriteString(aStream, fName);
    vWriteRecordList(aStream, fTableValues);
}

// --- Containers --------------------------------------------------------------------------------

QUuid TvFrameDimContainer::GetClassGUID() const
{
    static const QUuid guid(QStringLiteral("{3499F846-3941-4CF8-A1CD-BD1E61F28D71}"));
    return guid;
}

TvFrameDim *TvFrameDimContainer::AddFrame(const QString &aName, double aLengthM, double aWidthM,
                                          double aBlockHeightM)
{
    return appendItem(TvFrameDim::Make(aName, aLengthM, aWidthM, aBlockHeightM));
}

QUuid TvCoreDiamContainer::GetClassGUID() const
{
    static const QUuid guid(QStringLiteral("{6DBA0E4C-2EC9-4119-98BC-936A3E257320}"));
    return guid;
}

// The setters run on a diameter that is not yet in the container, and appendItem then adds it to
// the list.
TvCoreDiam *TvCoreDiamContainer::AddCoreDiam(const QString &aName, double aDiamM)
{
    auto coreDiam = std::make_unique<TvCoreDiam>();
    coreDiam->MakeNewIDGUID();
    coreDiam->setName(aName);
    coreDiam->setDiamM(aDiamM);
    return appendItem(std::move(coreDiam));
}

QUuid TvDataMarkerContainer::GetClassGUID() const
{
    static const QUuid guid(QStringLiteral("{A0126DDE-ED61-4077-9DF2-DEAF735685EC}"));
    return guid;
}

TvDataMarker *TvDataMarkerContainer::AddDataMarker(const QString &aName, TvDataMarker::TvDataType aDataType)
{
    auto marker = std::make_unique<TvDataMarker>();
    marker->MakeNewIDGUID();
    marker->setName(aName);
    marker->setDataType(aDataType);
    return appendItem(std::move(marker));
}

// Every template of the log format that uses the marker is deleted with it. Templates are scanned
// from the last to the first, so removing one does not shift those still to be visited. For
// example, with [T0, T1, T2], where T0 and T2 use the marker, i=2 removes T2 and i=0 removes T0.
int TvDataMarkerContainer::RemoveDataMarker(TvDataMarker *aDataMarker)
{
    int index = -1;
    BlockTransmit([&] {
        // A container with no log format removes only the marker.
        if (LogFormat()) {
            TvTemplateContainer &templates = LogFormat()->TemplateContainer();
            for (int i = templates.Templates().Count() - 1; i >= 0; --i) {
                if (templates.Templates()[i]->DataMarker() == aDataMarker)
                    templates.RemoveTemplate(templates.Templates()[i]);
            }
        }
        index = fItems.Remove(aDataMarker);
    });
    return index;
}

// Two markers count as duplicates when both their name and their data type match. For example,
// with three markers all named "Gr" of type point, index 2 folds into index 1, and index 1 then
// folds into index 0, taking with it the templates it gained from index 2.
void TvDataMarkerContainer::RemoveDuplicates(const TvSwitchDataMarkerProc &aSwitchDataMarkerProc)
{
    BlockTransmit([&] {
        // From the end, so that a later duplicate of a duplicate folds into the earliest marker.
        for (int a = fItems.Count() - 1; a >= 1; --a) {
            TvDataMarker *duplicate = fItems[a];
            for (int b = a - 1; b >= 0; --b) {
                TvDataMarker *kept = fItems[b];
                if (kept->Name() != duplicate->Name() || kept->DataType() != duplicate->DataType())
                    continue;
                // The callback sees the duplicate and the kept marker while the duplicate still
                // exists, before any template is moved.
                if (aSwitchDataMarkerProc)
                    aSwitchDataMarkerProc(duplicate, kept);
                if (LogFormat()) {
                    for (TvTemplate *aTemplate : LogFormat()->TemplateContainer().Templates()) {
                        if (aTemplate->DataMarker() == duplicate)
                            aTemplate->setDataMarker(kept);
                    }
                }
                // Moving the templates first matters. RemoveDataMarker deletes every template that
                // still points at the marker, and at this point none do.
                RemoveDataMarker(duplicate);
                // Only index a is removed, so the lower indices that the outer loop still visits
                // keep their places.
                break;
            }
        }
    });
}

QUuid TvLookupTableContainer::GetClassGUID() const
{
    static const QUuid guid(QStringLiteral("{07B6F499-B120-4E0D-B63D-D7A396AF29C5}"));
    return guid;
}

TvLookupTable *TvLookupTableContainer::AddTable(const QString &aName)
{
    auto table = std::make_unique<TvLookupTable>();
    table->MakeNewIDGUID();
    table->setName(aName);
    return appendItem(std::move(table));
}

// The table keeps the GUID the caller gives it instead of a fresh one, and its name is left empty.
TvLookupTable *TvLookupTableContainer::addTable(const QUuid &aIDGUID)
{
    auto table = std::make_unique<TvLookupTable>();
    table->changeIDGUID(aIDGUID);
    return appendItem(std::move(table));
}

namespace {

// Every column of the log format's templates that uses aTable is given aNewTable (or none).
void relinkColumns(TvLogFormat *aLogFormat, const TvLookupTable *aTable, TvLookupTable *aNewTable)
{
    // Without a log format there are no templates to update.
    if (!aLogFormat)
        return;
    for (const TvTemplate *aTemplate : aLogFormat->TemplateContainer().Templates()) {
        for (TvTemplateColumn *column : aTemplate->Columns()) {
            if (column->LookupTable() == aTable)
                column->setLookupTable(aNewTable);
        }
    }
}

} // namespace

// Columns that used the table are set to no table before it is freed, so none keeps a pointer to
// it.
int TvLookupTableContainer::RemoveTable(TvLookupTable *aTable)
{
    int index = -1;
    BlockTransmit([&] {
        relinkColumns(LogFormat(), aTable, nullptr);
        index = fItems.Remove(aTable);
    });
    return index;
}

// Lookup tables count as duplicates by name alone. The kept table first takes in the duplicate's
// codes it lacks, then takes over its columns. By the time RemoveTable runs, no column is left
// pointing at the duplicate, so its unlinking step changes nothing.
void TvLookupTableContainer::RemoveDuplicates()
{
    BlockTransmit([&] {
        for (int a = fItems.Count() - 1; a >= 1; --a) {
            TvLookupTable *duplicate = fItems[a];
            for (int b = a - 1; b >= 0; --b) {
                TvLookupTable *kept = fItems[b];
                if (kept->Name() != duplicate->Name())
                    continue;
                kept->Include(*duplicate);
                relinkColumns(LogFormat(), duplicate, kept);
                RemoveTable(duplicate);
                break;
            }
        }
    });
}
