#include "persistence/vekDataPersistence.h"

#include "persistence/vekChangedElsewhere.h"

#include "persistence/vekTempFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cxxabi.h>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <typeinfo>

// --- TvPersistent -----------------------------------------------------------------------------

void TvPersistent::MakeNewIDGUID() { fIDGUID = QUuid::createUuid(); }

QString TvPersistent::ClassName() const
{
    int status = 0;
    const char *mangled = typeid(*this).name();
    std::unique_ptr<char, void (*)(void *)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                      std::free);
    QString name = QString::fromLatin1(status == 0 && demangled ? demangled.get() : mangled);
    const qsizetype scope = name.lastIndexOf(QLatin1String("::"));
    return scope >= 0 ? name.mid(scope + 2) : name;
}

void TvPersistent::SaveToStream(TvStream &aStream) const
{
    aStream.WriteGUID(GetClassGUID());
    aStream.WriteUInt32(GetVersion());
    aStream.WriteGUID(fIDGUID);
    doSaveToStream(aStream);
}

quint32 TvPersistent::readVersionFromStream(TvStream &aStream, quint32 aHighestReadable) const
{
    const quint32 version = aStream.ReadUInt32();
    if (version > aHighestReadable)
        throw EvPersistent(QStringLiteral("Error loading class %1, Version is later than this program can read.")
                               .arg(ClassName()));
    return version;
}

void TvPersistent::LoadFromStream(TvStream &aStream)
{
    BlockTransmission();
    try {
        if (aStream.ReadGUID() != GetClassGUID())
            throw EvPersistent(QStringLiteral("Error loading class %1, Class GUID mismatch.").arg(ClassName()));
        const quint32 version = readVersionFromStream(aStream, GetVersion());
        fIDGUID = aStream.ReadGUID();
        if (fIDGUID.isNull())
            MakeNewIDGUID();
        doLoadFromStream(aStream, version);
    } catch (...) {
        UnblockTransmission();
        throw;
    }
    UnblockTransmission();
    Transmit();
}

void TvPersistent::CopyTo(TvPersistent &aPersistent, bool aMakeNewIDGUID) const
{
    aPersistent.BlockTransmit([&] {
        TvMemoryStream stream;
        SaveToStream(stream);
        stream.SetPosition(0);
        aPersistent.LoadFromStream(stream);
        if (aMakeNewIDGUID)
            aPersistent.MakeNewIDGUID();
    });
}

void TvPersistent::Clone(const TvPersistent &aPersistent)
{
    BlockTransmit([&] { aPersistent.CopyTo(*this, false); });
}

QByteArray TvPersistent::SaveToBytes() const
{
    TvMemoryStream stream;
    SaveToStream(stream);
    return stream.Data();
}

void TvPersistent::LoadFromBytes(const QByteArray &aBytes)
{
    TvMemoryStream stream(aBytes);
    LoadFromStream(stream);
}

// --- TvFilePersistent -------------------------------------------------------------------------

void TvFilePersistent::LoadFromFile(const QString &aFileName)
{
    QFile file(aFileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EvFile(QStringLiteral("Cannot open file \"%1\". %2").arg(aFileName, file.errorString()));
    TvStream stream(file);
    LoadFromStream(stream);
}

void TvFilePersistent::SaveToFile(const QString &aFileName) const
{
    // The record is whole before anything is written; a write the disk refuses names its cause (a
    // full disk with what to do), and the earlier file stays until the new one is all there.
    TvMemoryStream record;
    SaveToStream(record);
    TvTempFileBeside temp(aFileName);
    TvFileWriter file(temp.Path(), aFileName);
    file.Write(record.Data());
    file.Close();
    temp.Commit();
}

// --- TvDatabase -------------------------------------------------------------------------------

TvDatabase::TvDatabase() = default;

TvDatabase::~TvDatabase()
{
    Close();
    vForgetWriteGuard(*this);
}

void TvDatabase::Open(const QString &aFileName)
{
    Close();
    const bool changedWhileClosed = vChangedWhileClosed(*this, aFileName);
    fFileName = aFileName;
    fSQLiteDB.Open(aFileName);
    Execute(QStringLiteral("PRAGMA foreign_keys = true;"));
    // Every save runs inside its own savepoint; their rollback journals are transient and need not
    // go through temporary files.
    Execute(QStringLiteral("PRAGMA temp_store = MEMORY;"));
    MakeSchema();
    vTakeFileAsOpened(*this, changedWhileClosed);
}

void TvDatabase::Close()
{
    const bool wasOpen = fSQLiteDB.IsOpen();
    if (wasOpen)
        fSQLiteDB.Close();
    vNoteFileClosed(*this, fFileName, wasOpen);
}

namespace {

// A copy of aFileName and of the journal beside it in a private folder of this program's, opened
// as SQLite opens a file for work: its first read rolls the journal back, in the copy only. The
// connection stays closed when the copy cannot be made (no room in the temporary folder, say).
class TvRolledBackCopy
{
public:
    TvRolledBackCopy(const QString &aFileName, const QString &aJournal)
    {
        if (!fFolder.isValid())
            return;
        const QString copy = fFolder.filePath(QStringLiteral("judged.db"));
        const QString journal = copy + QStringLiteral("-journal");
        // A file the user may only read is copied as such; the copy must take its rollback.
        const auto writable = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        if (!QFile::copy(aFileName, copy) || !QFile::setPermissions(copy, writable) || !QFile::copy(aJournal, journal)
            || !QFile::setPermissions(journal, writable))
            return;
        fConnection.Open(copy);
    }
    TvSQLiteConnection &Connection() { return fConnection; }

private:
    QTemporaryDir fFolder;
    TvSQLiteConnection fConnection;
};

} // namespace

// What a file chosen to open holds. It stays as it is, byte for byte, whatever it turns out to be,
// with nothing made or rolled back beside it: another program's write-ahead log and its index, the
// journal a writer stopped half-way left. A file with such a journal is judged as SQLite sees it
// once the journal is rolled back, from a rolled-back copy: the file itself is half written, and
// read as it lies would look damaged. A project of ours is rolled back in place by its real opening.
TvDatabase::TvFileVerdict TvDatabase::JudgeFile(const QString &aFileName)
{
    try {
        // Only the schema and the few rows that make the file one of ours are read: a project file
        // runs to hundreds of megabytes, and is read once more as it loads. SQLite finds a file cut
        // short as it reads the first page (its header counts more pages than the file holds);
        // damage further in is found where the load reads it.
        const QString journal = aFileName + QStringLiteral("-journal");
        if (QFileInfo(journal).size() > 0) {
            TvRolledBackCopy copy(aFileName, journal);
            if (copy.Connection().IsOpen())
                return doHoldsOwnKind(copy.Connection()) ? TvFileVerdict::fvOwnKind : TvFileVerdict::fvForeign;
        }
        // Read as it lies, another program's database keeps its journal and gains no write-ahead
        // log beside it.
        TvSQLiteConnection reader;
        reader.OpenReadOnly(aFileName);
        return doHoldsOwnKind(reader) ? TvFileVerdict::fvOwnKind : TvFileVerdict::fvForeign;
    } catch (const EvSQLite &e) {
        if ((e.ResultCode() & 0xff) == SQLITE_NOTADB)
            return TvFileVerdict::fvForeign;
        if (e.SaysFileDamaged())
            return TvFileVerdict::fvDamaged;
        throw;
    }
}

bool TvDatabase::doHoldsOwnKind(TvSQLiteConnection &aReader)
{
    aReader.Prepare(QStringLiteral("SELECT count(*) FROM sqlite_master;")).Step();
    return true;
}

void TvDatabase::makeTables()
{
    Execute(QStringLiteral("CREATE TABLE IF NOT EXISTS _DBInfo (DBVersion)"));
    doMakeTables();
}

void TvDatabase::MakeSchema()
{
    // A file written by a newer program is refused before anything is created in it: "upgrading" it
    // would relabel a schema this program does not know.
    Execute(QStringLiteral("CREATE TABLE IF NOT EXISTS _DBInfo (DBVersion)"));
    refuseNewerSchema(checkDBVersion());
    makeTables();
    for (;;) {
        const int stored = checkDBVersion();
        if (stored == GetVersion())
            return;
        refuseNewerSchema(stored);
        // Each step and its version write are one unit: a step that fails leaves the file as it was.
        vInSavepoint(*this, [&] {
            upgradeDB();
            if (checkDBVersion() <= stored)
                throw EvPersistent(QStringLiteral("Upgrading the database %1 from version %2 did not raise its version.")
                                       .arg(fFileName)
                                       .arg(stored));
        });
    }
}

void TvDatabase::refuseNewerSchema(int aStoredVersion) const
{
    if (aStoredVersion > GetVersion())
        throw EvPersistent(QStringLiteral("The database %1 has version %2, which is later than this program can "
                                          "read (version %3).")
                               .arg(fFileName)
                               .arg(aStoredVersion)
                               .arg(GetVersion()));
}

int TvDatabase::checkDBVersion()
{
    TvStatement stmt = Prepare(QStringLiteral("SELECT DBVersion FROM _DBInfo"));
    return stmt.Step() ? int(stmt.ColumnInt(0)) : 0;
}

void TvDatabase::writeDBVersion(int aValue)
{
    Execute(QStringLiteral("DELETE FROM _DBInfo"));
    TvStatement stmt = Prepare(QStringLiteral("INSERT INTO _DBInfo (DBVersion) VALUES (@DBVersion)"));
    stmt.BindInt("@DBVersion", aValue);
    stmt.Step();
}

void TvDatabase::addTableColumn(const QString &aTable, const QString &aColumn)
{
    try {
        Execute(QStringLiteral("ALTER TABLE ") + aTable + QStringLiteral(" ADD COLUMN ") + aColumn + QLatin1Char(';'));
    } catch (const EvSQLite &error) {
        if (!error.Message().contains(QLatin1String("duplicate column name")))
            throw;
    }
}

void TvDatabase::BindGUID(TvStatement &aStmt, const char *aParamName, const QUuid &aGUID)
{
    char raw[16];
    GUIDToRaw(aGUID, raw);
    aStmt.BindBlob(aParamName, raw, 16);
}

void TvDatabase::BindMemoryStream(TvStatement &aStmt, const char *aParamName, const TvMemoryStream &aStream)
{
    aStmt.BindBlob(aParamName, aStream.Data());
}

void TvDatabase::BindPersistent(TvStatement &aStmt, const char *aParamName, const TvPersistent &aPersistent)
{
    aStmt.BindBlob(aParamName, RecordInBuffer(aPersistent));
}

const QByteArray &TvDatabase::RecordInBuffer(const TvPersistent &aPersistent)
{
    fMemoryStream.Clear();
    aPersistent.SaveToStream(fMemoryStream);
    return fMemoryStream.Data();
}

QUuid TvDatabase::ColumnGUID(const TvStatement &aStmt, int aColIdx)
{
    qint64 size = 0;
    const char *blob = aStmt.ColumnBlobData(aColIdx, size);
    if (!blob || size < 16)
        throw EvPersistent(QStringLiteral("A stored identity GUID is missing or shorter than 16 bytes."));
    return GUIDFromBytes(blob);
}

void TvDatabase::ColumnMemoryStream(const TvStatement &aStmt, int aColIdx, TvMemoryStream &aStream)
{
    qint64 size = 0;
    const char *blob = aStmt.ColumnBlobData(aColIdx, size);
    aStream.Assign(blob, size);
}

void TvDatabase::ColumnPersistent(const TvStatement &aStmt, int aColIdx, TvPersistent &aPersistent)
{
    ColumnMemoryStream(aStmt, aColIdx, fMemoryStream);
    aPersistent.LoadFromStream(fMemoryStream);
}

void TvDatabase::BeginNested()
{
    const bool outermost = !InTransaction();
    Prepare(QStringLiteral("SAVEPOINT Nested;")).Step();
    if (!outermost)
        return;
    fRowRuns.clear();
    // Asked inside the transaction: the question is this transaction's first read, so no other
    // connection can commit between the answer and this one's writes (SQLite refuses them as busy).
    bool changed = false;
    try {
        changed = vChangedElsewhere(*this);
    } catch (...) {
        AbandonNested(true);
        throw;
    }
    if (changed) {
        AbandonNested(true);
        vRaiseChangedElsewhere(*this);
    }
}

void TvDatabase::CommitNested() { Prepare(QStringLiteral("RELEASE Nested;")).Step(); }

void TvDatabase::RollbackNested()
{
    Prepare(QStringLiteral("ROLLBACK TO Nested;")).Step();
    Prepare(QStringLiteral("RELEASE Nested;")).Step();
}

bool TvDatabase::InTransaction() const { return fSQLiteDB.InTransaction(); }

void TvDatabase::AbandonNested(bool aOutermost) noexcept
{
    // The savepoint that opened the transaction goes with the transaction: rolled back to and then
    // released, it would commit a write transaction that changed nothing, and the commit alone
    // rewrites the file's header (its change counter).
    if (aOutermost) {
        try {
            Execute(QStringLiteral("ROLLBACK;"));
        } catch (...) {
            // Tried again below, the long way.
        }
        if (!InTransaction())
            return;
    }
    try {
        RollbackNested();
    } catch (...) {
        // Ending the savepoint is the commit of an outermost one, which SQLite may refuse again.
    }
    if (aOutermost && InTransaction()) {
        try {
            Execute(QStringLiteral("ROLLBACK;"));
        } catch (...) {
            // SQLite rolls back by itself what it cannot commit when the connection closes.
        }
    }
}

// --- TvDBPersistent ---------------------------------------------------------------------------

void TvDBPersistent::LoadFromDB(TvDatabase *aDB)
{
    if (!aDB || !aDB->IsOpen())
        throw EvPersistent(QStringLiteral("Database file not open."));
    BlockTransmission();
    try {
        doLoadFromDB(aDB);
    } catch (...) {
        UnblockTransmission();
        throw;
    }
    UnblockTransmission();
    Transmit();
}

void TvDBPersistent::SaveToDB(TvDatabase *aDB)
{
    if (aDB && aDB->IsOpen())
        vInSavepoint(*aDB, [&] { doSaveToDB(aDB); });
}

void TvDBPersistent::SaveToDBWithinParent(TvDatabase *aDB)
{
    if (!aDB || !aDB->IsOpen())
        return;
    if (aDB->InTransaction())
        doSaveToDB(aDB);
    else
        SaveToDB(aDB);
}

void TvDBPersistent::DeleteFromDB(TvDatabase *aDB)
{
    if (aDB && aDB->IsOpen())
        vInSavepoint(*aDB, [&] { doDeleteFromDB(aDB); });
}

void TvDBPersistent::doLoadFromDB(TvDatabase *) {}
void TvDBPersistent::doSaveToDB(TvDatabase *) {}
void TvDBPersistent::doDeleteFromDB(TvDatabase *) {}

// --- TvRowTable -------------------------------------------------------------------------------

TvRowTable::TvRowTable(QString aTable, QString aKeyColumn, bool aHasProjectID, bool aHasImageID)
    : fTable(std::move(aTable))
    , fKeyColumn(std::move(aKeyColumn))
    , fHasProjectID(aHasProjectID)
    , fHasImageID(aHasImageID)
    , fKeyParam((QStringLiteral("@") + fKeyColumn).toUtf8())
{
    QString columns = fKeyColumn + QStringLiteral(", Data, Version, RowOrder");
    QString values = QStringLiteral("@") + fKeyColumn + QStringLiteral(", @Data, @Version, @RowOrder");
    if (fHasProjectID) {
        columns += QStringLiteral(", ProjectID");
        values += QStringLiteral(", @ProjectID");
    }
    if (fHasImageID) {
        columns += QStringLiteral(", ImageID");
        values += QStringLiteral(", @ImageID");
    }
    fInsertSQL = QStringLiteral("INSERT OR REPLACE INTO %1 (%2, deleted) VALUES (%3, @deleted)")
                     .arg(fTable, columns, values);
    // "IS" compares as the row is stored: NULL with NULL, a blob byte for byte.
    QStringList matches;
    const QStringList columnList = columns.split(QStringLiteral(", "));
    const QStringList valueList = values.split(QStringLiteral(", "));
    for (qsizetype i = 1; i < columnList.size(); ++i)
        matches << columnList[i] + QStringLiteral(" IS ") + valueList[i];
    fMatchSQL = QStringLiteral("SELECT _rowid_ FROM %1 WHERE %2 = @%2 AND %3 AND deleted IS NULL")
                    .arg(fTable, fKeyColumn, matches.join(QStringLiteral(" AND ")));
    fDeleteSQL = QStringLiteral("UPDATE %1 SET deleted = 1 WHERE %2 = @%2").arg(fTable, fKeyColumn);
    fSelectSQL = QStringLiteral("SELECT %1, Data FROM %2 WHERE deleted IS NULL ORDER BY RowOrder")
                     .arg(fKeyColumn, fTable);
    fSelectOneSQL = QStringLiteral("SELECT Data FROM %1 WHERE %2 = @%2;").arg(fTable, fKeyColumn);
}

void TvRowTable::bindRow(TvStatement &aStmt, const RvInsertParams &aParams, const QByteArray &aRecord,
                         const TvPersistent &aObject, std::optional<int> aRowOrder, const Owners &aOwners,
                         RvRowBytes &aRow) const
{
    GUIDToRaw(aObject.IDGUID(), aRow.fKey);
    aStmt.BindBlobInPlaceAt(aParams.fKey, aRow.fKey, 16);
    aStmt.BindBlobInPlaceAt(aParams.fData, aRecord.constData(), aRecord.size());
    aStmt.BindIntAt(aParams.fVersion, aObject.GetVersion());
    if (aRowOrder)
        aStmt.BindIntAt(aParams.fRowOrder, *aRowOrder);
    else
        aStmt.BindNullAt(aParams.fRowOrder);
    if (fHasProjectID) {
        GUIDToRaw(aOwners.fProjectID, aRow.fProject);
        aStmt.BindBlobInPlaceAt(aParams.fProjectID, aRow.fProject, 16);
    }
    if (fHasImageID) {
        if (aOwners.fImageID.isNull()) {
            aStmt.BindNullAt(aParams.fImageID);
        } else {
            GUIDToRaw(aOwners.fImageID, aRow.fImage);
            aStmt.BindBlobInPlaceAt(aParams.fImageID, aRow.fImage, 16);
        }
    }
    if (aParams.fDeleted)
        aStmt.BindNullAt(aParams.fDeleted);
}

bool TvRowTable::HoldsRow(TvDatabase &aDB, const TvPersistent &aObject, std::optional<int> aRowOrder,
                          const Owners &aOwners) const
{
    TvStatement match = aDB.Prepare(fMatchSQL);
    const QByteArray &record = aDB.RecordInBuffer(aObject);
    RvRowBytes row;
    bindRow(match, matchParams(match), record, aObject, aRowOrder, aOwners, row);
    return match.Step();
}

void TvRowTable::SaveRow(TvDatabase &aDB, const TvPersistent &aObject, std::optional<int> aRowOrder,
                         const Owners &aOwners) const
{
    // Saves come by the ten thousand: the key, the record and the owners are bound in place, without
    // SQLite copying each; every buffer here outlives the steps below. A row that is stored as it
    // would be written is not written again, for even the same bytes rewritten change the file; but
    // rows load in the order they were written, and a row written goes after every other, so a row
    // is kept only where it keeps its place among the rows of this save.
    const QByteArray &record = aDB.RecordInBuffer(aObject);
    RvRowBytes row;
    if (aDB.OnlyChangedRows()) {
        TvDatabase::RvRowRun &run = aDB.fRowRuns[fTable];
        if (!run.fWritten) {
            TvStatement match = aDB.Prepare(fMatchSQL);
            bindRow(match, matchParams(match), record, aObject, aRowOrder, aOwners, row);
            if (match.Step() && match.ColumnInt(0) > run.fLastKept) {
                run.fLastKept = match.ColumnInt(0);
                return;
            }
        }
        run.fWritten = true;
    }
    TvStatement stmt = aDB.Prepare(fInsertSQL);
    bindRow(stmt, insertParams(stmt), record, aObject, aRowOrder, aOwners, row);
    stmt.Step();
}

TvRowTable::RvInsertParams TvRowTable::paramsOf(const TvStatement &aStmt, bool aHasDeleted) const
{
    RvInsertParams params;
    params.fKey = aStmt.ParamIndex(fKeyParam.constData());
    params.fData = aStmt.ParamIndex("@Data");
    params.fVersion = aStmt.ParamIndex("@Version");
    params.fRowOrder = aStmt.ParamIndex("@RowOrder");
    if (fHasProjectID)
        params.fProjectID = aStmt.ParamIndex("@ProjectID");
    if (fHasImageID)
        params.fImageID = aStmt.ParamIndex("@ImageID");
    if (aHasDeleted)
        params.fDeleted = aStmt.ParamIndex("@deleted");
    return params;
}

const TvRowTable::RvInsertParams &TvRowTable::insertParams(const TvStatement &aInsert) const
{
    if (!fInsertParams)
        fInsertParams = paramsOf(aInsert, true);
    return *fInsertParams;
}

const TvRowTable::RvInsertParams &TvRowTable::matchParams(const TvStatement &aMatch) const
{
    if (!fMatchParams)
        fMatchParams = paramsOf(aMatch, false);
    return *fMatchParams;
}

void TvRowTable::MarkDeleted(TvDatabase &aDB, const QUuid &aID) const
{
    TvStatement stmt = aDB.Prepare(fDeleteSQL);
    aDB.BindGUID(stmt, fKeyParam.constData(), aID);
    stmt.Step();
}

bool TvRowTable::LoadRow(TvDatabase &aDB, const QUuid &aID, TvPersistent &aObject) const
{
    TvStatement stmt = aDB.Prepare(fSelectOneSQL);
    aDB.BindGUID(stmt, fKeyParam.constData(), aID);
    if (!stmt.Step())
        return false;
    aDB.ColumnPersistent(stmt, 0, aObject);
    return true;
}

QString TvRowTable::selectByOwnerSQL(const QString &aOwnerColumn) const
{
    return QStringLiteral("SELECT %1, Data FROM %2 WHERE deleted IS NULL AND %3 = @Owner ORDER BY RowOrder")
        .arg(fKeyColumn, fTable, aOwnerColumn);
}
