// Log formats and the list of them.

#include "logformats/vekTemplates.h"

#include "persistence/vekDataMisc.h"

namespace {

// The store's table and a project's copy of its log format share this row layout.
const TvRowTable &logFormatRows()
{
    // The table and key names match the _LogFormats table that the store's database creates. A
    // single static instance serves both loading and saving.
    static const TvRowTable rows(QStringLiteral("_LogFormats"), QStringLiteral("LogFormatID"));
    return rows;
}

} // namespace

// --- TvLogFormat -------------------------------------------------------------------------------

TvLogFormat::TvLogFormat()
    : fFrameDimContainer(std::make_unique<TvFrameDimContainer>(this))
    , fCoreDiamContainer(std::make_unique<TvCoreDiamContainer>(this))
    , fDataMarkerContainer(std::make_unique<TvDataMarkerContainer>(this))
    , fLookupTableContainer(std::make_unique<TvLookupTableContainer>(this))
    , fTemplateContainer(std::make_unique<TvTemplateContainer>(this, fLookupTableContainer.get()))
    , fMapGridContainer(std::make_unique<TvMapGridContainer>())
{
}

TvLogFormat::~TvLogFormat()
{
    // Templates link to markers and tables: they go first.
    fMapGridContainer.reset();
    // The template container was given the lookup-table container when it was constructed, and
    // this order frees it while that container still exists.
    fTemplateContainer.reset();
    fLookupTableContainer.reset();
    fDataMarkerContainer.reset();
    fCoreDiamContainer.reset();
    fFrameDimContainer.reset();
}

QUuid TvLogFormat::GetClassGUID() const
{
    static const QUuid guid(QStringLiteral("{70D0A8BD-C5AE-47D3-93B0-EF7CF5070ECA}"));
    return guid;
}

void TvLogFormat::setName(const QString &aName)
{
    BlockTransmit([&] { fName = aName; });
}

void TvLogFormat::Include(const TvLogFormat &aLogFormat)
{
    BlockTransmit([&] {
        // Frames and diameters have nothing that depends on them, so they can be merged before the
        // rest.
        fFrameDimContainer->CloneFrameDimsByGUID(aLogFormat.fFrameDimContainer->Frames());
        fCoreDiamContainer->CloneCoreDiamsByGUID(aLogFormat.fCoreDiamContainer->CoreDiams());
        // Markers and tables first, so that the templates copied next find theirs by GUID.
        fDataMarkerContainer->CloneDataMarkersByGuid(aLogFormat.fDataMarkerContainer->DataMarkers());
        fLookupTableContainer->CloneTablesByGUID(aLogFormat.fLookupTableContainer->Tables());
        fTemplateContainer->CloneTemplatesByGUID(aLogFormat.fTemplateContainer->Templates());
        fMapGridContainer->CloneByGUID(aLogFormat.fMapGridContainer->MapGrids());
    });
}

// Duplicate markers are folded before duplicate tables. Both steps keep the earliest entry and
// move template links onto it.
void TvLogFormat::RemoveDuplicates(const TvSwitchDataMarkerProc &aSwitchDataMarkerProc)
{
    fDataMarkerContainer->RemoveDuplicates(aSwitchDataMarkerProc);
    fLookupTableContainer->RemoveDuplicates();
}

// Only templates whose marker pointer is aDataMarker get the new GUID. The pointer itself stays,
// so the links and the marker's own identity agree once changeIDGUID has run.
void TvLogFormat::ChangeDataMarkerIDGUID(TvDataMarker *aDataMarker, const QUuid &aNewIDGUID)
{
    for (TvTemplate *aTemplate : fTemplateContainer->Templates()) {
        if (aTemplate->fDataMarker == aDataMarker)
            aTemplate->fDataMarkerGUID = aNewIDGUID;
    }
    aDataMarker->changeIDGUID(aNewIDGUID);
}

// Columns are matched by their table pointer, and only their stored GUID changes.
void TvLogFormat::ChangeLookupTableIDGUID(TvLookupTable *aLookupTable, const QUuid &aNewIDGUID)
{
    for (const TvTemplate *aTemplate : fTemplateContainer->Templates()) {
        for (TvTemplateColumn *column : aTemplate->Columns()) {
            if (column->fLookupTable == aLookupTable)
                column->fLookupTableGUID = aNewIDGUID;
        }
    }
    aLookupTable->changeIDGUID(aNewIDGUID);
}

// The read order must match doSaveToStream: name, frames, diameters, markers, tables, templates,
// then map grids. Templates come after markers and tables, the parts they refer to.
void TvLogFormat::doLoadFromStream(TvStream &aStream, quint32 aVersion)
{
    ReadString(aStream, fName);
    fFrameDimContainer->LoadFromStream(aStream);
    fCoreDiamContainer->LoadFromStream(aStream);
    fDataMarkerContainer->LoadFromStream(aStream);
    fLookupTableContainer->LoadFromStream(aStream);
    fTemplateContainer->LoadFromStream(aStream);
    // A log format of the first version had no map grids: it keeps the standard grid alone. The
    // container is read in place: the project's path surveys hold on to it.
    if (aVersion >= 2)
        fMapGridContainer->LoadFromStream(aStream);
    else
        fMapGridContainer->Reset();
}

void TvLogFormat::doSaveToStream(TvStream &aStream) const
{
    WriteString(aStream, fName);
    fFrameDimContainer->SaveToStream(aStream);
    fCoreDiamContainer->SaveToStream(aStream);
    fDataMarkerContainer->SaveToStream(aStream);
    fLookupTableContainer->SaveToStream(aStream);
    fTemplateContainer->SaveToStream(aStream);
    fMapGridContainer->SaveToStream(aStream);
}

// The older file has its own order: tables (only from model version 2 on), then templates, frames
// and diameters. It holds no markers and no map grids.
void TvLogFormat::loadOlderModelPayload(TvStream &aStream, quint32 aModelVersion)
{
    BlockTransmit([&] {
        if (aModelVersion >= 2)
            fLookupTableContainer->LoadFromStream(aStream);
        fTemplateContainer->LoadFromStream(aStream);
        fFrameDimContainer->LoadFromStream(aStream);
        fCoreDiamContainer->LoadFromStream(aStream);
    });
}

// The row order is set before SaveToDB so that doSaveToDB writes it into the row.
void TvLogFormat::SaveToDBAt(TvDatabase *aDB, int aRowOrder)
{
    fRowOrder = aRowOrder;
    SaveToDB(aDB);
}

// Only a row that has not been marked deleted is read. If there is none, the log format keeps what
// it already holds.
void TvLogFormat::doLoadFromDB(TvDatabase *aDB)
{
    TvStatement stmt = aDB->Prepare(QStringLiteral(
        "SELECT Data, Version FROM _LogFormats WHERE LogFormatID = @idguid AND deleted IS NULL"));
    aDB->BindGUID(stmt, "@idguid", IDGUID());
    if (stmt.Step())
        aDB->ColumnPersistent(stmt, 0, *this);
}

void TvLogFormat::doSaveToDB(TvDatabase *aDB) { logFormatRows().SaveRow(*aDB, *this, fRowOrder); }

// Removal marks the row as deleted rather than erasing it, and doLoadFromDB and the container's
// load skip such rows.
void TvLogFormat::doDeleteFromDB(TvDatabase *aDB) { logFormatRows().MarkDeleted(*aDB, IDGUID()); }

// --- TvLogFormatContainer ----------------------------------------------------------------------

TvLogFormatContainer::TvLogFormatContainer(TvDatabase *aDatabase) : fDatabase(aDatabase) {}

QUuid TvLogFormatContainer::GetClassGUID() const
{
    static const QUuid guid(QStringLiteral("{0BD005FC-21D5-4C0F-84E7-F49DA825EAD6}"));
    return guid;
}

TvLogFormat *TvLogFormatContainer::AddLogFormat(const QString &aName)
{
    TvLogFormat *logFormat = nullptr;
    BlockTransmit([&] {
        logFormat = fLogFormats.Add(std::make_unique<TvLogFormat>());
        logFormat->MakeNewIDGUID();
        logFormat->setName(aName);
    });
    return logFormat;
}

// The new log format is added to the list first and then filled by Clone, all inside one block.
TvLogFormat *TvLogFormatContainer::CopyLogFormat(const TvLogFormat &aLogFormat)
{
    TvLogFormat *logFormat = nullptr;
    BlockTransmit([&] {
        logFormat = fLogFormats.Add(std::make_unique<TvLogFormat>());
        logFormat->Clone(aLogFormat);
    });
    return logFormat;
}

int TvLogFormatContainer::FindIndexOfGUID(const QUuid &aGUID) const
{
    return fLogFormats.IndexOf(fLogFormats.FindByGUID(aGUID));
}

bool TvLogFormatContainer::FindByGUID(const QUuid &aGUID, TvLogFormat *&aLogFormat) const
{
    aLogFormat = fLogFormats.FindByGUID(aGUID);
    return aLogFormat != nullptr;
}

// A source log format whose GUID is already present is merged into that entry. Any other source
// log format is appended as a copy. For example, merging {A, B} into {B, C} merges B and appends
// A, giving {B, C, A}.
void TvLogFormatContainer::Include(const TvLogFormatContainer &aSource)
{
    BlockTransmit([&] {
        for (const TvLogFormat *source : aSource.fLogFormats) {
            TvLogFormat *present = nullptr;
            if (FindByGUID(source->IDGUID(), present))
                present->Include(*source);
            else
                CopyLogFormat(*source);
        }
    });
}

void TvLogFormatContainer::moveLogFormat(const TvLogFormat *aLogFormat, int aStep)
{
    const int index = fLogFormats.IndexOf(aLogFormat);
    BlockTransmit([&] { fLogFormats.Exchange(index, index + aStep); });
}

void TvLogFormatContainer::MoveLogFormatUp(const TvLogFormat *aLogFormat) { moveLogFormat(aLogFormat, -1); }

void TvLogFormatContainer::MoveLogFormatDown(const TvLogFormat *aLogFormat) { moveLogFormat(aLogFormat, +1); }

// Only a container that has a database, like the store's, marks the row deleted, and only for a
// log format that is actually in its list. The older model's container has no database and just
// drops the entry.
int TvLogFormatContainer::RemoveLogFormat(TvLogFormat *aLogFormat)
{
    int index = -1;
    BlockTransmit([&] {
        if (fDatabase && fLogFormats.Contains(aLogFormat))
            aLogFormat->DeleteFromDB(fDatabase);
        index = fLogFormats.Remove(aLogFormat);
    });
    return index;
}

// Every log format read from a stream has its duplicate markers and tables folded at once, with no
// callback for markers.
void TvLogFormatContainer::doLoadFromStream(TvStream &aStream, quint32)
{
    vReadRecordList(aStream, fLogFormats, [] { return std::make_unique<TvLogFormat>(); });
    for (TvLogFormat *logFormat : fLogFormats)
        logFormat->RemoveDuplicates({});
}

void TvLogFormatContainer::doSaveToStream(TvStream &aStream) const { vWriteRecordList(aStream, fLogFormats); }

// The list is emptied, then filled in the order LoadRows delivers the rows. Each log format's
// position becomes its fRowOrder, so a save straight after a load writes the same order.
void TvLogFormatContainer::doLoadFromDB(TvDatabase *aDB)
{
    fLogFormats.Clear();
    logFormatRows().LoadRows(*aDB, [&](const QUuid &aID, TvMemoryStream &aData) {
        TvLogFormat *logFormat = fLogFormats.Add(std::make_unique<TvLogFormat>());
        logFormat->setIDGUID(aID);
        logFormat->fRowOrder = fLogFormats.Count() - 1;
        logFormat->LoadFromStream(aData);
    });
}

void TvLogFormatContainer::doSaveToDB(TvDatabase *aDB)
{
    // Each log format's place in the list is its row order, so the order survives a reload.
    for (int i = 0; i < fLogFormats.Count(); ++i)
        fLogFormats[i]->SaveToDBAt(aDB, i);
}
