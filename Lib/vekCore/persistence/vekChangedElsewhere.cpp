#include "persistence/vekChangedElsewhere.h"

#include "persistence/vekDataPersistence.h"

#include <QDir>
#include <QFile>

#include <optional>
#include <unordered_map>
#include <utility>

namespace {

// The database header with the file's size: every commit of a file kept with a rollback journal
// changes its change counter. Empty when there is no file to read.
QByteArray commitStamp(const QString &aFileName)
{
    QFile file(aFileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(100) + QByteArray::number(file.size());
}

// What a database knows of its file's commits by other programs. Kept beside the databases, on the
// GUI thread that every database lives on.
struct RvWriteGuard
{
    // SQLite's count of other connections' commits when the file was taken as seen; none while
    // nothing is open.
    std::optional<qint64> fSeenDataVersion;
    bool fChangedElsewhere = false;
    // The file last closed, how its header stood then and whether it had been refused already: a
    // connection closed for a while misses what others commit meanwhile.
    QString fClosedFileName;
    QByteArray fClosedHeader;
    bool fClosedChangedElsewhere = false;
    std::function<QString(const QString &)> fWords;
};

std::unordered_map<const TvDatabase *, RvWriteGuard> &writeGuards()
{
    // Never freed: a database that outlives the others at the program's end still finds it.
    static auto *guards = new std::unordered_map<const TvDatabase *, RvWriteGuard>;
    return *guards;
}

qint64 dataVersion(TvDatabase &aDB)
{
    TvStatement stmt = aDB.Prepare(QStringLiteral("PRAGMA data_version;"));
    if (!stmt.Step())
        throw EvSQLite(QStringLiteral("PRAGMA data_version gave no value."));
    return stmt.ColumnInt(0);
}

} // namespace

void vTakeFileAsSeen(TvDatabase &aDB)
{
    if (!aDB.IsOpen())
        return;
    RvWriteGuard &guard = writeGuards()[&aDB];
    guard.fSeenDataVersion = dataVersion(aDB);
    guard.fChangedElsewhere = false;
}

bool vChangedElsewhere(TvDatabase &aDB)
{
    RvWriteGuard &guard = writeGuards()[&aDB];
    if (!guard.fChangedElsewhere && guard.fSeenDataVersion && aDB.IsOpen()
        && dataVersion(aDB) != *guard.fSeenDataVersion)
        guard.fChangedElsewhere = true;
    return guard.fChangedElsewhere;
}

void vSetChangedElsewhereWords(TvDatabase &aDB, std::function<QString(const QString &)> aWords)
{
    writeGuards()[&aDB].fWords = std::move(aWords);
}

bool vChangedWhileClosed(TvDatabase &aDB, const QString &aFileName)
{
    RvWriteGuard &guard = writeGuards()[&aDB];
    const bool reopened = !guard.fClosedFileName.isEmpty() && guard.fClosedFileName == aFileName;
    const bool changed = reopened && (guard.fClosedChangedElsewhere || commitStamp(aFileName) != guard.fClosedHeader);
    guard.fClosedFileName.clear();
    guard.fClosedHeader.clear();
    return changed;
}

void vTakeFileAsOpened(TvDatabase &aDB, bool aChangedWhileClosed)
{
    vTakeFileAsSeen(aDB);
    writeGuards()[&aDB].fChangedElsewhere = aChangedWhileClosed;
}

void vNoteFileClosed(TvDatabase &aDB, const QString &aFileName, bool aWasOpen)
{
    RvWriteGuard &guard = writeGuards()[&aDB];
    if (aWasOpen) {
        guard.fClosedFileName = aFileName;
        guard.fClosedHeader = commitStamp(aFileName);
        guard.fClosedChangedElsewhere = guard.fChangedElsewhere;
    }
    guard.fSeenDataVersion.reset();
    guard.fChangedElsewhere = false;
}

void vForgetWriteGuard(const TvDatabase &aDB) { writeGuards().erase(&aDB); }

void vRaiseChangedElsewhere(const TvDatabase &aDB)
{
    const QString shown = QDir::toNativeSeparators(aDB.FileName());
    const RvWriteGuard &guard = writeGuards()[&aDB];
    throw EvFileChangedElsewhere(guard.fWords ? guard.fWords(shown)
                                              : QStringLiteral("The file \"%1\" was changed by another program since "
                                                               "this program opened it, so nothing more is saved into it: "
                                                               "that would undo the other program's work.")
                                                    .arg(shown));
}
