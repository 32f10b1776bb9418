#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <array>
#include <memory>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// A thin RAII layer over the SQLite C interface.
//
// Prepared statements belong to their connection: they are cached per SQL text and handed out
// through TvStatement handles. A handle puts its statement back (reset, bindings cleared) when it
// goes out of scope, so a long session of saves reuses a handful of statements instead of piling
// new ones up. The same SQL text may be in use twice at once (a load that recurses into an object
// of its own kind); the cache then prepares a second copy. Closing the connection finalizes every
// statement, whether or not a handle still refers to it; such a handle then fails cleanly.
namespace vekSQLite {

struct CachedStatement;

// The prepared copies of one SQL text; those not handed out wait in fIdle.
struct StatementGroup
{
    std::vector<CachedStatement *> fIdle;
};

struct CachedStatement
{
    sqlite3_stmt *fStmt = nullptr;
    StatementGroup *fGroup = nullptr;
};

struct StatementCache
{
    sqlite3 *fDB = nullptr;
    std::vector<std::unique_ptr<CachedStatement>> fAll;
    QHash<QString, std::shared_ptr<StatementGroup>> fGroups;

    // The groups used last, keyed by the very text buffer they were asked for with. A whole-project
    // save asks for the same few texts (savepoint, insert, release) tens of thousands of times, and
    // the same buffer always holds the same text, so most look-ups end here without hashing.
    struct Recent
    {
        QString fSQL;
        StatementGroup *fGroup = nullptr;
    };
    std::array<Recent, 8> fRecent;
    size_t fNextRecent = 0;

    StatementGroup &GroupFor(const QString &aSQL);
    void FinalizeAll();
};

} // namespace vekSQLite

class TvStatement
{
public:
    TvStatement() = default;
    TvStatement(std::shared_ptr<vekSQLite::StatementCache> aCache, vekSQLite::CachedStatement *aStmt);
    ~TvStatement();
    TvStatement(TvStatement &&aOther) noexcept;
    TvStatement &operator=(TvStatement &&aOther) noexcept;
    TvStatement(const TvStatement &) = delete;
    TvStatement &operator=(const TvStatement &) = delete;

    // Steps once: true when a row is available, false when the statement has run to completion.
    bool Step();
    void Reset();

    // Parameters are named as in the SQL text, "@Name".
    void BindInt(const char *aParamName, qint64 aValue);
    void BindDouble(const char *aParamName, double aValue);
    void BindNull(const char *aParamName);
    void BindText(const char *aParamName, const QString &aText);
    void BindBlob(const char *aParamName, const QByteArray &aBlob); // bound as a copy
    void BindBlob(const char *aParamName, const void *aData, qint64 aSize);
    // Binds the bytes in place, without SQLite's copy: they must stay as they are until the statement
    // has been stepped. The bindings are cleared when the handle goes back to the cache, so nothing
    // points at them afterwards. A whole-project save binds tens of thousands of records this way.
    void BindBlobInPlace(const char *aParamName, const void *aData, qint64 aSize);

    // The number of a named parameter; raises when the statement has none of that name. Every
    // prepared copy of one SQL text numbers its parameters alike, so a caller that binds the same
    // text by the ten thousand looks the numbers up once and binds by number.
    int ParamIndex(const char *aParamName) const;
    void BindIntAt(int aIndex, qint64 aValue);
    void BindNullAt(int aIndex);
    void BindBlobInPlaceAt(int aIndex, const void *aData, qint64 aSize);

    int ColumnCount() const;
    bool ColumnIsNull(int aColIdx) const;
    qint64 ColumnInt(int aColIdx) const;
    double ColumnDouble(int aColIdx) const;
    QString ColumnText(int aColIdx) const;
    QByteArray ColumnBlob(int aColIdx) const;
    // The blob without copying it: valid until the next step, reset or column call.
    const char *ColumnBlobData(int aColIdx, qint64 &aSize) const;

    sqlite3_stmt *Handle() const;

private:
    void bindBlob(int aIndex, const void *aData, qint64 aSize, void (*aLifetime)(void *));
    void check(int aResult) const;
    void release();

    std::shared_ptr<vekSQLite::StatementCache> fCache;
    vekSQLite::CachedStatement *fStmt = nullptr;
};

// One SQLite connection with its statement cache.
class TvSQLiteConnection
{
public:
    TvSQLiteConnection();
    ~TvSQLiteConnection();
    TvSQLiteConnection(const TvSQLiteConnection &) = delete;
    TvSQLiteConnection &operator=(const TvSQLiteConnection &) = delete;

    // Opens (or creates) the file. A connection waits up to BusyTimeoutMs for another one that
    // holds the file locked (a reader passing by, a backup tool) before SQLite reports it locked.
    void Open(const QString &aFileName);
    // Opens an existing file for reading only, as it lies: nothing done through the connection
    // changes it or leaves anything beside it. SQLite takes it as immutable: it takes no lock, does
    // not roll back a journal that a writer stopped half-way left (the file is read without that
    // rollback) and makes no write-ahead log or its index for a file in that mode (what such a log
    // holds that the file does not yet is not read). For a look at a file that may be another
    // program's, never for a file this program goes on to work with.
    void OpenReadOnly(const QString &aFileName);
    void Close();
    bool IsOpen() const { return fCache && fCache->fDB; }
    // True while a transaction is open; false when closed.
    bool InTransaction() const;
    // Raises EvFileGone, naming the file and what to do, when the open file was deleted, moved away
    // or replaced since it was opened; what a write into it would find, asked without writing.
    void RaiseWhenFileMoved() const;
    static constexpr int cDefaultBusyTimeoutMs = 2000;
    // The wait of this connection, now and after every opening.
    void SetBusyTimeoutMs(int aMs);
    sqlite3 *Handle() const { return fCache ? fCache->fDB : nullptr; }

    // Runs one or more statements that return no rows.
    void Execute(const QString &aSQL);
    TvStatement Prepare(const QString &aSQL);

    // How many statements the connection holds prepared (in use or idle in the cache).
    int PreparedStatementCount() const { return fCache ? int(fCache->fAll.size()) : 0; }

    // Raises EvSQLite with the connection's last error message.
    [[noreturn]] void RaiseLastError() const;

private:
    void open(const QString &aFileName, int aFlags);
    sqlite3 *checkedHandle() const;

    std::shared_ptr<vekSQLite::StatementCache> fCache;
    int fBusyTimeoutMs = cDefaultBusyTimeoutMs;
};
