#pragma once

#include "persistence/vekExceptions.h"
#include "mesh/vekRadioPattern.h"
#include "persistence/vekSQLite.h"
#include "persistence/vekStream.h"

#include <QString>
#include <QUuid>

#include <map>
#include <optional>

// Every stored object is a TvPersistent: a radio with an identity GUID that writes itself as one
// versioned record and reads itself back. The record envelope is
//   class GUID (16) | version (u32) | identity GUID (16) | payload
// and the payload's length is not stored: each class knows it from its version. Readers branch on
// the stored version field by field and fill what an older record lacks with defaults.
class TvPersistent : public TvRadio
{
public:
    TvPersistent() = default;

    const QUuid &IDGUID() const { return fIDGUID; }
    void MakeNewIDGUID();
    void changeIDGUID(const QUuid &aIDGUID) { fIDGUID = aIDGUID; }

    void SaveToStream(TvStream &aStream) const;
    void LoadFromStream(TvStream &aStream);

    // Makes aPersistent a copy of this object through a full record; the target takes this object's
    // identity unless aMakeNewIDGUID asks for a new one. The target transmits once.
    void CopyTo(TvPersistent &aPersistent, bool aMakeNewIDGUID) const;
    // Makes this object an exact copy of aPersistent, identity GUID included.
    void Clone(const TvPersistent &aPersistent);

    virtual QUuid GetClassGUID() const = 0;
    virtual quint32 GetVersion() const = 0;
    // The class name used in error messages ("Error loading class TvTemplate, ...").
    virtual QString ClassName() const;

    // The record as bytes, and an object loaded from them: conveniences over the stream calls.
    QByteArray SaveToBytes() const;
    void LoadFromBytes(const QByteArray &aBytes);

protected:
    virtual void doLoadFromStream(TvStream &aStream, quint32 aVersion) = 0;
    virtual void doSaveToStream(TvStream &aStream) const = 0;

    // Reads a version and refuses one above aHighestReadable with the class's "later than" message.
    quint32 readVersionFromStream(TvStream &aStream, quint32 aHighestReadable) const;
    static void writeVersionToStream(TvStream &aStream, quint32 aVersion) { aStream.WriteUInt32(aVersion); }

private:
    QUuid fIDGUID;
};

// A persistent object kept in a file of its own (the program settings, the older log-format model).
class TvFilePersistent : public TvPersistent
{
public:
    void LoadFromFile(const QString &aFileName);
    // Writes a temporary file beside the target and renames it into place, so that a failure
    // half-way through never destroys the only good copy.
    void SaveToFile(const QString &aFileName) const;
};

class TvDBPersistent;

// One SQLite database with a schema version and an upgrade loop. Subclasses give the tables, the
// current schema version and one upgrade step at a time.
class TvDatabase
{
public:
    TvDatabase();
    virtual ~TvDatabase();
    TvDatabase(const TvDatabase &) = delete;
    TvDatabase &operator=(const TvDatabase &) = delete;

    // Closes any open connection, opens (or creates) the file, switches foreign keys on and makes
    // or upgrades the schema. On a failure the connection may stay open; the caller closes it.
    // Every write transaction refuses a file another program committed into since it was taken as
    // seen (vekChangedElsewhere.h).
    void Open(const QString &aFileName);
    void Close();
    bool IsOpen() const { return fSQLiteDB.IsOpen(); }
    const QString &FileName() const { return fFileName; }

    // What a file chosen to open holds. The file stays as it is, byte for byte, whatever it turns out
    // to be, with nothing made or rolled back beside it: it is judged as it lies
    // (TvSQLiteConnection::OpenReadOnly), or, when a writer stopped half-way left a journal beside
    // it, as a copy of both rolled back in a private temporary folder; the file itself is rolled back
    // only when it is opened for real. Only the schema and the rows doHoldsOwnKind asks for are read,
    // so fvDamaged means damage SQLite met there (a file cut short shows on its first page); damage
    // deeper in shows when the rows are loaded.
    // Raises EvSQLite when SQLite cannot read the file at all (no permission to read it, say).
    enum class TvFileVerdict { fvOwnKind, fvForeign, fvDamaged };
    TvFileVerdict JudgeFile(const QString &aFileName);

    void MakeSchema();
    void Execute(const QString &aSQL) { fSQLiteDB.Execute(aSQL); }
    TvStatement Prepare(const QString &aSQL) { return fSQLiteDB.Prepare(aSQL); }
    TvSQLiteConnection &SQLiteDB() { return fSQLiteDB; }

    void BindGUID(TvStatement &aStmt, const char *aParamName, const QUuid &aGUID);
    void BindMemoryStream(TvStatement &aStmt, const char *aParamName, const TvMemoryStream &aStream);
    void BindPersistent(TvStatement &aStmt, const char *aParamName, const TvPersistent &aPersistent);
    // The record of aPersistent in the database's own buffer, which the next call overwrites: for a
    // bind in place just before the statement is stepped.
    const QByteArray &RecordInBuffer(const TvPersistent &aPersistent);
    QUuid ColumnGUID(const TvStatement &aStmt, int aColIdx);
    void ColumnMemoryStream(const TvStatement &aStmt, int aColIdx, TvMemoryStream &aStream);
    void ColumnPersistent(const TvStatement &aStmt, int aColIdx, TvPersistent &aPersistent);

    void BeginNested();
    void CommitNested();
    void RollbackNested();
    // True while a transaction is open on the connection (a savepoint or an explicit one).
    bool InTransaction() const;
    // After a failure inside the newest savepoint: rolls it back and ends it; when it opened the
    // transaction (aOutermost), rolls the transaction back, which leaves the file as it was, bytes
    // and size. Never raises: the failure that led here is the one to report.
    void AbandonNested(bool aOutermost) noexcept;

    // While set, a save leaves alone the rows the file holds as the save would write them
    // (TvRowTable::SaveRow), so that a save with nothing changed writes nothing: for the save of
    // a project that is closed. Other saves write every row.
    void setOnlyChangedRows(bool aOnly) { fOnlyChangedRows = aOnly; }
    bool OnlyChangedRows() const { return fOnlyChangedRows; }

    // The schema version this class writes.
    virtual int GetVersion() const = 0;

protected:
    virtual void doMakeTables() = 0;
    // Whether the database open on aReader (read-only) is of this class's kind: its tables, and the
    // rows that make it one. It may raise EvSQLite. Any SQLite database is, unless a class says more.
    virtual bool doHoldsOwnKind(TvSQLiteConnection &aReader);
    // One upgrade step from the stored version; it must write a higher version before it returns.
    virtual void upgradeDB() = 0;

    int checkDBVersion();
    void writeDBVersion(int aValue);
    // Adds a column; a column that exists already is fine, every other failure passes on.
    void addTableColumn(const QString &aTable, const QString &aColumn);
    void makeTables();

private:
    friend class TvRowTable;

    void refuseNewerSchema(int aStoredVersion) const;

    TvSQLiteConnection fSQLiteDB;
    TvMemoryStream fMemoryStream;
    QString fFileName;
    // How the rows saved in the transaction open now stand, per table (TvRowTable::SaveRow): rows
    // are read back in the order they were written, so a row stored as it would be written is kept
    // only while the rows kept before it lie before it and none was written since.
    struct RvRowRun
    {
        qint64 fLastKept = 0;
        bool fWritten = false;
    };
    std::map<QString, RvRowRun> fRowRuns;
    bool fOnlyChangedRows = false;
};

// Runs aWork inside a savepoint of aDB: committed when it returns, rolled back when it raises. The
// outermost savepoint's release is the commit of the whole transaction, and SQLite may refuse it
// ("database is locked" while another connection reads the file); then everything since is rolled
// back, the transaction ends, and the refusal passes on: nothing is left open to swallow the saves
// that follow.
template <typename F>
void vInSavepoint(TvDatabase &aDB, F &&aWork)
{
    const bool outermost = !aDB.InTransaction();
    aDB.BeginNested();
    try {
        aWork();
        aDB.CommitNested();
    } catch (...) {
        aDB.AbandonNested(outermost);
        throw;
    }
}

// A persistent object stored in database rows, one object a row, its record as the Data blob.
class TvDBPersistent : public TvPersistent
{
public:
    // Raises "Database file not open." when aDB is missing or closed; transmits once on success.
    void LoadFromDB(TvDatabase *aDB);
    // Each runs inside a savepoint: on any failure everything written since is rolled back and the
    // exception passes on. Nothing happens when aDB is missing or closed. Neither transmits.
    void SaveToDB(TvDatabase *aDB);
    void DeleteFromDB(TvDatabase *aDB);
    // For a parent whose own save writes its children one after another and passes every failure
    // of theirs on: the parent's savepoint already rolls back whatever a failed child wrote, so the
    // child opens none of its own (a whole-project save would otherwise open and release one per
    // record, and SQLite copies each touched page into every new savepoint's journal). A parent that
    // catches a child's failure and goes on must call SaveToDB. Outside any transaction this is
    // SaveToDB.
    void SaveToDBWithinParent(TvDatabase *aDB);

protected:
    virtual void doLoadFromDB(TvDatabase *aDB);
    virtual void doSaveToDB(TvDatabase *aDB);
    virtual void doDeleteFromDB(TvDatabase *aDB);
};

// The row convention every table follows: key GUID, Data, Version, RowOrder, [ProjectID], [ImageID],
// deleted. Saving replaces the row with deleted NULL; deleting marks it 1; loading reads the live
// rows in RowOrder. A table names its key column after the object kind ("ImageID").
class TvRowTable
{
public:
    TvRowTable(QString aTable, QString aKeyColumn, bool aHasProjectID = false, bool aHasImageID = false);

    const QString &Table() const { return fTable; }
    const QString &KeyColumn() const { return fKeyColumn; }

    // A null image GUID is written as NULL: an element that lies on no image has no ImageID.
    struct Owners
    {
        QUuid fProjectID;
        QUuid fImageID;
    };

    // Writes aObject's row; while aDB writes only changed rows (TvDatabase::setOnlyChangedRows), not
    // when the table holds it as it would be written already, in its place among this save's rows.
    void SaveRow(TvDatabase &aDB, const TvPersistent &aObject, std::optional<int> aRowOrder,
                 const Owners &aOwners = {}) const;
    // Whether the table holds aObject's live row as SaveRow would write it.
    bool HoldsRow(TvDatabase &aDB, const TvPersistent &aObject, std::optional<int> aRowOrder,
                  const Owners &aOwners = {}) const;
    void MarkDeleted(TvDatabase &aDB, const QUuid &aID) const;
    // Loads aObject from the Data of the row with key aID, deleted or not; false when there is no row.
    bool LoadRow(TvDatabase &aDB, const QUuid &aID, TvPersistent &aObject) const;

    // Loads every live row in RowOrder, optionally only those of one owner column ("ProjectID" or
    // "ImageID"), calling aLoad with each row's key and its Data in a stream. The stream reads the
    // Data where SQLite holds it, until the next row: aLoad reads the record and keeps no bytes.
    template <typename F>
    void LoadRows(TvDatabase &aDB, F &&aLoad, const QString &aOwnerColumn = {}, const QUuid &aOwnerID = {}) const
    {
        TvStatement stmt = aDB.Prepare(aOwnerColumn.isEmpty() ? fSelectSQL : selectByOwnerSQL(aOwnerColumn));
        if (!aOwnerColumn.isEmpty())
            aDB.BindGUID(stmt, "@Owner", aOwnerID);
        TvMemoryStream data;
        while (stmt.Step()) {
            qint64 size = 0;
            const char *blob = stmt.ColumnBlobData(1, size);
            data.View(blob, size);
            aLoad(aDB.ColumnGUID(stmt, 0), data);
        }
    }

private:
    QString selectByOwnerSQL(const QString &aOwnerColumn) const;

    // The numbers of the insert's parameters, alike in every prepared copy on any connection: looked
    // up at the first save instead of by name for every row.
    struct RvInsertParams
    {
        int fKey = 0, fData = 0, fVersion = 0, fRowOrder = 0, fProjectID = 0, fImageID = 0, fDeleted = 0;
    };
    RvInsertParams paramsOf(const TvStatement &aStmt, bool aHasDeleted) const;
    const RvInsertParams &insertParams(const TvStatement &aInsert) const;
    const RvInsertParams &matchParams(const TvStatement &aMatch) const;
    // Binds the row of aObject (its record in aDB's buffer) to aStmt; every buffer bound in place is
    // one of aRow's, which must outlive the statement's step.
    struct RvRowBytes
    {
        char fKey[16], fProject[16], fImage[16];
    };
    void bindRow(TvStatement &aStmt, const RvInsertParams &aParams, const QByteArray &aRecord,
                 const TvPersistent &aObject, std::optional<int> aRowOrder, const Owners &aOwners, RvRowBytes &aRow) const;
    mutable std::optional<RvInsertParams> fInsertParams;
    mutable std::optional<RvInsertParams> fMatchParams;

    QString fTable;
    QString fKeyColumn;
    bool fHasProjectID;
    bool fHasImageID;
    // Built once: saves run by the ten thousand in a whole-project save.
    QByteArray fKeyParam;
    QString fInsertSQL;
    QString fMatchSQL;
    QString fDeleteSQL;
    QString fSelectSQL;
    QString fSelectOneSQL;
};
