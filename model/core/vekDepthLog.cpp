/*
 * Gives the depth log and its entries their class identifiers and loads them. An entry reads one
 * double; the log reads its entries, making a fresh one for each record.
 */
#include "core/vekDepthLog.h"

QUuid TvDepthLogEntry::GetClassGUID() const
{
    return QUuid(QStringLiteral("{58D8B4B5-AF3B-47A6-9482-4C76ADA13B7B}"));
}

void TvDepthLogEntry::doLoadFromStream(TvStream &aStream, quint32)
{
    fDepthM = aStream.ReadDouble();
}

QUuid TvDepthLog::GetClassGUID() const
{
    return QUuid(QStringLiteral("{15D503D9-5270-442F-9CF1-886A71F168DD}"));
}

void TvDepthLog::doLoadFromStream(TvStream &aStream, quint32)
{
    vReadRecordList(aStream, fEntries, [] { return std::make_unique<TvDepthLogEntry>(); });
}
