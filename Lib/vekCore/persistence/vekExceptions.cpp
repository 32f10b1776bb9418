/*
 * Builds the exception classes: each keeps its message alongside a UTF-8 copy that what() returns,
 * and an SQLite failure keeps its result code so a damaged file can be told apart.
 */
#include "persistence/vekExceptions.h"

#include <sqlite3.h>

// fUtf8 is built from fMessage because aMessage has already been moved from; this works only while
// fMessage is declared before fUtf8.
EvException::EvException(QString aMessage, QString aDetail)
    : fMessage(std::move(aMessage))
    , fDetail(std::move(aDetail))
    , fUtf8(fMessage.toUtf8())
{
}

EvStreamRead::EvStreamRead()
    : EvPersistent(QStringLiteral("Stream read error"))
{
}

EvStreamRead::EvStreamRead(QString aMessage)
    : EvPersistent(std::move(aMessage))
{
}

EvDiskFull::EvDiskFull(QString aMessage, int aErrno, QString aDetail)
    : EvFile(std::move(aMessage), std::move(aDetail))
    , fErrno(aErrno)
{
}

EvSQLite::EvSQLite(const QString &aSQLiteMessage, int aResultCode)
    : EvException(QStringLiteral("SQLite3 error: ") + aSQLiteMessage)
    , fResultCode(aResultCode)
{
}

bool EvSQLite::SaysFileDamaged() const noexcept
{
    // The low byte of an extended result code is its primary code, so every extended variant of a
    // corrupt file matches too; a code of 0 matches neither.
    const int primary = fResultCode & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}
