#include "persistence/vekExceptions.h"

EvException::EvException(QString aMessage)
    : fMessage(std::move(aMessage))
    , fUtf8(fMessage.toUtf8())
{
}

EvStreamRead::EvStreamRead()
    : EvPersistent(QStringLiteral("Stream read error"))
{
}

EvSQLite::EvSQLite(const QString &aSQLiteMessage)
    : EvException(QStringLiteral("SQLite3 error: ") + aSQLiteMessage)
{
}
