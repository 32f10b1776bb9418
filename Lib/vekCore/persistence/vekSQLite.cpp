#include "persistence/vekSQLite.h"
#include "persistence/vekDatabaseRetryWords.h"

#include "persistence/vekExceptions.h"
#include "persistence/vekWriteFailure.h"
#include "persistence/vekWriteProbe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <type_traits>
#include <utility>

#include <unistd.h>

namespace {

const QString kNotConnected = QStringLiteral("database is not connected.");

// A write refused because the file was deleted, moved away or replaced while the connection had it
// open: SQLite calls that "attempt to write a readonly database", which tells the user nothing of
// what happened. Raises EvFileGone with what did, and what to do.
void raiseWhenFileMoved(sqlite3 *aDB, int aResult)
{
    // A deleted folder may fail the journal before SQLite looks at the file itself: any failure is
    // checked.
    if (!aDB || aResult == SQLITE_OK)
        return;
    int moved = 0;
    if (sqlite3_extended_errcode(aDB) != SQLITE_READONLY_DBMOVED
        && (sqlite3_file_control(aDB, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK || !moved))
        return;
    const char *fileName = sqlite3_db_filename(aDB, "main");
    throw EvFileGone(QStringLiteral("The file \"%1\" was deleted, moved or replaced while it was open, so nothing "
                                      "more can be saved into it. To keep your work, save the project under a new "
                                      "name (File > Save As).")
                           .arg(QDir::toNativeSeparators(QString::fromUtf8(fileName ? fileName : ""))));
}

// The last write call of this thread that the system refused: the error number it gave and the
// file it was for. SQLite keeps neither for a full disk: it answers "database or disk is full"
// alike for a disk without room, for its own page limit and for a full temporary folder, and
// sqlite3_system_errno is not set for it.
struct RvFailedWrite
{
    int fErrno = 0;
    QString fFile;
};
thread_local RvFailedWrite tFailedWrite;

using TvPwrite = ssize_t (*)(int, const void *, size_t, off_t);
using TvWrite = ssize_t (*)(int, const void *, size_t);
TvPwrite gSystemPwrite = nullptr;
TvPwrite gSystemPwrite64 = nullptr;
TvWrite gSystemWrite = nullptr;

QString fileOfHandle(int aHandle)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", aHandle);
    char path[4096];
    const ssize_t length = ::readlink(link, path, sizeof path - 1);
    if (length <= 0)
        return {};
    QString file = QFile::decodeName(QByteArray(path, int(length)));
    // The temporary files of the database are deleted as soon as they are made.
    const QString deleted = QStringLiteral(" (deleted)");
    if (file.endsWith(deleted))
        file.chop(deleted.size());
    return file;
}

// Fails the write call with the error of a fault a test installed, if any.
bool faulted(int aHandle)
{
    if (!vSystemWriteFaultInstalled())
        return false;
    const int fault = vSystemWriteFault(fileOfHandle(aHandle));
    if (!fault)
        return false;
    tFailedWrite = {fault, fileOfHandle(aHandle)};
    errno = fault;
    return true;
}

// One write call of SQLite's, its refusal noted. A write the disk cut short needs no care here:
// SQLite asks again for the rest, and that call is refused with the reason.
template <typename F>
ssize_t watched(int aHandle, F &&aWrite)
{
    if (faulted(aHandle))
        return -1;
    const ssize_t written = aWrite();
    if (written < 0 && errno != EINTR) {
        const int error = errno;
        tFailedWrite = {error, fileOfHandle(aHandle)};
        errno = error;
    }
    return written;
}

ssize_t watchedPwrite(int aHandle, const void *aData, size_t aSize, off_t aOffset)
{
    return watched(aHandle, [&] { return gSystemPwrite(aHandle, aData, aSize, aOffset); });
}

ssize_t watchedPwrite64(int aHandle, const void *aData, size_t aSize, off_t aOffset)
{
    return watched(aHandle, [&] { return gSystemPwrite64(aHandle, aData, aSize, aOffset); });
}

ssize_t watchedWrite(int aHandle, const void *aData, size_t aSize)
{
    return watched(aHandle, [&] { return gSystemWrite(aHandle, aData, aSize); });
}

// A refusal that no failure of a statement took up (SQLite got past it, or a connection was
// closing) says nothing of the next statement.
void forgetFailedWrite()
{
    if (tFailedWrite.fErrno)
        tFailedWrite = {};
}

// Puts the watched write calls into SQLite's own file layer, once, before the first connection.
void watchWrites()
{
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3_vfs *vfs = sqlite3_vfs_find(nullptr);
        if (!vfs || vfs->iVersion < 3 || !vfs->xSetSystemCall || !vfs->xGetSystemCall)
            return;
        const auto watch = [&](const char *aName, auto &aSystem, auto aWatched) {
            if (auto system = vfs->xGetSystemCall(vfs, aName)) {
                aSystem = reinterpret_cast<std::remove_reference_t<decltype(aSystem)>>(system);
                vfs->xSetSystemCall(vfs, aName, reinterpret_cast<sqlite3_syscall_ptr>(aWatched));
            }
        };
        watch("pwrite", gSystemPwrite, &watchedPwrite);
        watch("pwrite64", gSystemPwrite64, &watchedPwrite64);
        watch("write", gSystemWrite, &watchedWrite);
    });
}

// What the user does once the disk has room again: "save again", unless work that saves on its way
// said otherwise (TvDatabaseRetryWords).
thread_local const QString *tRetryWords = nullptr;

QString retryWords() { return tRetryWords ? *tRetryWords : QStringLiteral("save again"); }

// A write that found no room: on the disk of the project file, on the disk of the database's
// temporary folder, or within the database's own page limit. Raises EvDiskFull naming the place
// that had none, with what to do; SQLite's words go into the report's detail. A full disk is
// claimed only where the system's write call said so. A write that the disk refused (a failing
// disk, a file or disk made read-only under the connection) is told as the program's own writer
// tells it, an EvWriteRefused naming the file.
void raiseWhenWriteFailed(sqlite3 *aDB, int aResult, const QString &aMessage)
{
    const RvFailedWrite failed = std::exchange(tFailedWrite, {});
    const int primary = aResult & 0xff;
    if (!aDB || (primary != SQLITE_FULL && primary != SQLITE_IOERR))
        return;
    const char *fileName = sqlite3_db_filename(aDB, "main");
    const QString file = QString::fromUtf8(fileName ? fileName : "");
    const QString what = QStringLiteral("Cannot write file \"%1\".").arg(QDir::toNativeSeparators(file));
    const QString detail = QStringLiteral("SQLite3 error: ") + aMessage;
    const int error = failed.fErrno ? failed.fErrno : primary == SQLITE_IOERR ? sqlite3_system_errno(aDB) : 0;
    // A refusal is the write's only where a write call gave it, or SQLite says it met it writing
    // (a read that fails is no write refused).
    const int extended = sqlite3_extended_errcode(aDB);
    const bool writing = failed.fErrno || extended == SQLITE_IOERR_WRITE || extended == SQLITE_IOERR_FSYNC
                      || extended == SQLITE_IOERR_DIR_FSYNC || extended == SQLITE_IOERR_TRUNCATE;
    if (writing && vIsWriteRefused(error))
        vRaiseWriteFailure(what, error, retryWords(), detail);
    if (vIsDiskFull(error)) {
        // The journal and the write-ahead log lie beside the file; anything else is a temporary
        // file of the database, in the system's temporary folder.
        if (failed.fFile.isEmpty() || QFileInfo(failed.fFile).path() == QFileInfo(file).canonicalPath())
            vRaiseWriteFailure(what, error, retryWords(), detail);
        const QString folder = QDir::toNativeSeparators(QFileInfo(failed.fFile).path());
        throw EvDiskFull(QStringLiteral("Cannot save into \"%1\": the database's temporary file in the folder \"%2\" "
                                        "could not be written. %3")
                             .arg(QDir::toNativeSeparators(file), folder,
                                  error == EFBIG ? vFileWriteFailure(error, retryWords())
                                                 : QString::fromLocal8Bit(std::strerror(error))
                                                       + QStringLiteral(". The disk of that folder has no room. Nothing "
                                                                        "saved is lost: free some space on that disk "
                                                                        "(or set TMPDIR to a folder on a disk with room) "
                                                                        "and %1.")
                                                             .arg(retryWords())),
                         error, detail);
    }
    // No write call was refused: the database reached the most pages it is allowed (the limit a
    // connection may set), whatever room the disk has.
    if (primary == SQLITE_FULL)
        throw EvDiskFull(what + QStringLiteral(" The file has reached the largest size its database is allowed to "
                                               "grow to; the disk may well have room. Nothing saved is lost: keep "
                                               "further work in a project of its own."),
                         0, detail);
}

// A write that the folder of the file refused: made read-only while the project was open, or on a
// disk mounted read-only since. SQLite cannot make its journal beside the file and says only "unable
// to open database file". Raises EvWriteRefused naming the file and its folder, with what to do.
void raiseWhenFolderRefuses(sqlite3 *aDB, int aResult, const QString &aMessage)
{
    if (!aDB || (aResult & 0xff) != SQLITE_CANTOPEN)
        return;
    const char *fileName = sqlite3_db_filename(aDB, "main");
    if (!fileName || !*fileName)
        return;
    // SQLite's own error number is gone by the time it reports (it looks for other files after the
    // journal's refusal): the folder is asked again.
    const QFileInfo file(QString::fromUtf8(fileName));
    if (::access(QFile::encodeName(file.absolutePath()).constData(), W_OK) == 0)
        return;
    const int error = errno;
    if (!vIsWriteRefused(error))
        return;
    throw EvWriteRefused(QStringLiteral("Cannot write file \"%1\". %2: its folder \"%3\" cannot be written to (it, or "
                                        "its disk, is read-only), so nothing more can be saved there. Nothing saved "
                                        "is lost: make the folder writable again and %4, or save the project under a "
                                        "new name in another folder (File > Save As).")
                             .arg(QDir::toNativeSeparators(file.filePath()),
                                  QString::fromLocal8Bit(std::strerror(error)),
                                  QDir::toNativeSeparators(file.absolutePath()), retryWords()),
                         QStringLiteral("SQLite3 error: ") + aMessage);
}

// Raises the failure of a statement that ran: a moved file, a full disk, a disk that refuses the
// write or a folder that does as what they are, any other as SQLite words it.
[[noreturn]] void raiseFailure(sqlite3 *aDB, int aResult, const QString &aMessage)
{
    raiseWhenFileMoved(aDB, aResult);
    raiseWhenWriteFailed(aDB, aResult, aMessage);
    raiseWhenFolderRefuses(aDB, aResult, aMessage);
    throw EvSQLite(aMessage, aDB ? sqlite3_extended_errcode(aDB) : aResult);
}

} // namespace

TvDatabaseRetryWords::TvDatabaseRetryWords(QString aRetry) : fRetry(std::move(aRetry)), fPrevious(tRetryWords)
{
    tRetryWords = &fRetry;
}

TvDatabaseRetryWords::~TvDatabaseRetryWords() { tRetryWords = fPrevious; }

vekSQLite::StatementGroup &vekSQLite::StatementCache::GroupFor(const QString &aSQL)
{
    for (const Recent &recent : fRecent) {
        if (recent.fGroup && recent.fSQL.constData() == aSQL.constData() && recent.fSQL.size() == aSQL.size())
            return *recent.fGroup;
    }
    std::shared_ptr<StatementGroup> &group = fGroups[aSQL];
    if (!group)
        group = std::make_shared<StatementGroup>();
    fRecent[fNextRecent] = Recent{aSQL, group.get()};
    fNextRecent = (fNextRecent + 1) % fRecent.size();
    return *group;
}

void vekSQLite::StatementCache::FinalizeAll()
{
    for (auto &entry : fAll) {
        sqlite3_finalize(entry->fStmt);
        entry->fStmt = nullptr;
    }
    for (auto &group : fGroups)
        group->fIdle.clear();
}

TvStatement::TvStatement(std::shared_ptr<vekSQLite::StatementCache> aCache, vekSQLite::CachedStatement *aStmt)
    : fCache(std::move(aCache))
    , fStmt(aStmt)
{
}

TvStatement::~TvStatement() { release(); }

TvStatement::TvStatement(TvStatement &&aOther) noexcept
    : fCache(std::move(aOther.fCache))
    , fStmt(std::exchange(aOther.fStmt, nullptr))
{
}

TvStatement &TvStatement::operator=(TvStatement &&aOther) noexcept
{
    if (this != &aOther) {
        release();
        fCache = std::move(aOther.fCache);
        fStmt = std::exchange(aOther.fStmt, nullptr);
    }
    return *this;
}

void TvStatement::release()
{
    if (fStmt && fCache && fStmt->fStmt) {
        sqlite3_reset(fStmt->fStmt);
        sqlite3_clear_bindings(fStmt->fStmt);
        fStmt->fGroup->fIdle.push_back(fStmt);
    }
    fStmt = nullptr;
    fCache.reset();
}

sqlite3_stmt *TvStatement::Handle() const
{
    if (!fStmt || !fStmt->fStmt)
        throw EvSQLite(kNotConnected);
    return fStmt->fStmt;
}

void TvStatement::check(int aResult) const
{
    if (aResult != SQLITE_OK)
        throw EvSQLite(QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(Handle()))));
}

bool TvStatement::Step()
{
    sqlite3_stmt *stmt = Handle();
    forgetFailedWrite();
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    const QString message = QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(stmt)));
    sqlite3_reset(stmt);
    raiseFailure(sqlite3_db_handle(stmt), rc, message);
}

void TvStatement::Reset() { sqlite3_reset(Handle()); }

int TvStatement::ParamIndex(const char *aParamName) const
{
    const int index = sqlite3_bind_parameter_index(Handle(), aParamName);
    if (index == 0)
        throw EvSQLite(QStringLiteral("no parameter named %1.").arg(QLatin1String(aParamName)));
    return index;
}

void TvStatement::BindInt(const char *aParamName, qint64 aValue) { BindIntAt(ParamIndex(aParamName), aValue); }

void TvStatement::BindIntAt(int aIndex, qint64 aValue) { check(sqlite3_bind_int64(Handle(), aIndex, aValue)); }

void TvStatement::BindDouble(const char *aParamName, double aValue)
{
    check(sqlite3_bind_double(Handle(), ParamIndex(aParamName), aValue));
}

void TvStatement::BindNull(const char *aParamName) { BindNullAt(ParamIndex(aParamName)); }

void TvStatement::BindNullAt(int aIndex) { check(sqlite3_bind_null(Handle(), aIndex)); }

void TvStatement::BindText(const char *aParamName, const QString &aText)
{
    const QByteArray utf8 = aText.toUtf8();
    check(sqlite3_bind_text64(Handle(), ParamIndex(aParamName), utf8.constData(), sqlite3_uint64(utf8.size()),
                              SQLITE_TRANSIENT, SQLITE_UTF8));
}

void TvStatement::BindBlob(const char *aParamName, const QByteArray &aBlob)
{
    BindBlob(aParamName, aBlob.constData(), aBlob.size());
}

void TvStatement::BindBlob(const char *aParamName, const void *aData, qint64 aSize)
{
    bindBlob(ParamIndex(aParamName), aData, aSize, SQLITE_TRANSIENT);
}

void TvStatement::BindBlobInPlace(const char *aParamName, const void *aData, qint64 aSize)
{
    bindBlob(ParamIndex(aParamName), aData, aSize, SQLITE_STATIC);
}

void TvStatement::BindBlobInPlaceAt(int aIndex, const void *aData, qint64 aSize)
{
    bindBlob(aIndex, aData, aSize, SQLITE_STATIC);
}

void TvStatement::bindBlob(int aIndex, const void *aData, qint64 aSize, void (*aLifetime)(void *))
{
    // A zero-length blob must still bind as a blob, not as NULL: give SQLite a valid pointer.
    static const char empty = 0;
    check(sqlite3_bind_blob64(Handle(), aIndex, aSize > 0 ? aData : &empty,
                              sqlite3_uint64(qMax<qint64>(aSize, 0)), aLifetime));
}

int TvStatement::ColumnCount() const { return sqlite3_column_count(Handle()); }

bool TvStatement::ColumnIsNull(int aColIdx) const
{
    return sqlite3_column_type(Handle(), aColIdx) == SQLITE_NULL;
}

qint64 TvStatement::ColumnInt(int aColIdx) const { return sqlite3_column_int64(Handle(), aColIdx); }

double TvStatement::ColumnDouble(int aColIdx) const { return sqlite3_column_double(Handle(), aColIdx); }

QString TvStatement::ColumnText(int aColIdx) const
{
    sqlite3_stmt *stmt = Handle();
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, aColIdx));
    return QString::fromUtf8(text, sqlite3_column_bytes(stmt, aColIdx));
}

QByteArray TvStatement::ColumnBlob(int aColIdx) const
{
    qint64 size = 0;
    const char *blob = ColumnBlobData(aColIdx, size);
    return blob ? QByteArray(blob, size) : QByteArray();
}

const char *TvStatement::ColumnBlobData(int aColIdx, qint64 &aSize) const
{
    sqlite3_stmt *stmt = Handle();
    const void *blob = sqlite3_column_blob(stmt, aColIdx);
    aSize = blob ? sqlite3_column_bytes(stmt, aColIdx) : 0;
    return static_cast<const char *>(blob);
}

TvSQLiteConnection::TvSQLiteConnection() = default;

TvSQLiteConnection::~TvSQLiteConnection() { Close(); }

void TvSQLiteConnection::Open(const QString &aFileName) { open(aFileName, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE); }

void TvSQLiteConnection::OpenReadOnly(const QString &aFileName)
{
    // A URI spells the name with every character that means something in one escaped.
    const QString uri = QString::fromLatin1(QUrl::fromLocalFile(QFileInfo(aFileName).absoluteFilePath()).toEncoded());
    open(uri + QStringLiteral("?immutable=1"), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
}

void TvSQLiteConnection::open(const QString &aFileName, int aFlags)
{
    Close();
    watchWrites();
    sqlite3 *db = nullptr;
    // One thread uses a connection: SQLite need not lock it.
    const int rc = sqlite3_open_v2(aFileName.toUtf8().constData(), &db, aFlags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        const int code = db ? sqlite3_extended_errcode(db) : rc;
        sqlite3_close_v2(db);
        throw EvSQLite(message, code);
    }
    sqlite3_busy_timeout(db, fBusyTimeoutMs);
    fCache = std::make_shared<vekSQLite::StatementCache>();
    fCache->fDB = db;
}

void TvSQLiteConnection::SetBusyTimeoutMs(int aMs)
{
    fBusyTimeoutMs = aMs;
    if (IsOpen())
        sqlite3_busy_timeout(fCache->fDB, aMs);
}

void TvSQLiteConnection::RaiseWhenFileMoved() const
{
    if (IsOpen())
        raiseWhenFileMoved(fCache->fDB, SQLITE_ERROR);
}

bool TvSQLiteConnection::InTransaction() const { return IsOpen() && sqlite3_get_autocommit(fCache->fDB) == 0; }

void TvSQLiteConnection::Close()
{
    if (!fCache)
        return;
    fCache->FinalizeAll();
    sqlite3_close_v2(fCache->fDB);
    fCache->fDB = nullptr;
    fCache.reset();
}

sqlite3 *TvSQLiteConnection::checkedHandle() const
{
    if (!IsOpen())
        throw EvSQLite(kNotConnected);
    return fCache->fDB;
}

void TvSQLiteConnection::RaiseLastError() const
{
    sqlite3 *db = checkedHandle();
    throw EvSQLite(QString::fromUtf8(sqlite3_errmsg(db)), sqlite3_extended_errcode(db));
}

void TvSQLiteConnection::Execute(const QString &aSQL)
{
    sqlite3 *db = checkedHandle();
    char *error = nullptr;
    forgetFailedWrite();
    if (const int rc = sqlite3_exec(db, aSQL.toUtf8().constData(), nullptr, nullptr, &error); rc != SQLITE_OK) {
        const QString message = QString::fromUtf8(error ? error : sqlite3_errmsg(db));
        sqlite3_free(error);
        raiseFailure(db, rc, message);
    }
}

TvStatement TvSQLiteConnection::Prepare(const QString &aSQL)
{
    sqlite3 *db = checkedHandle();
    vekSQLite::StatementGroup &group = fCache->GroupFor(aSQL);
    if (!group.fIdle.empty()) {
        vekSQLite::CachedStatement *stmt = group.fIdle.back();
        group.fIdle.pop_back();
        return TvStatement(fCache, stmt);
    }

    const QByteArray utf8 = aSQL.toUtf8();
    sqlite3_stmt *raw = nullptr;
    if (sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &raw, nullptr) != SQLITE_OK)
        throw EvSQLite(QString::fromUtf8(sqlite3_errmsg(db)), sqlite3_extended_errcode(db));
    if (!raw) // the text held no statement at all
        throw EvSQLite(QStringLiteral("not an SQL statement."));
    auto entry = std::make_unique<vekSQLite::CachedStatement>();
    entry->fStmt = raw;
    entry->fGroup = &group;
    fCache->fAll.push_back(std::move(entry));
    return TvStatement(fCache, fCache->fAll.back().get());
}
