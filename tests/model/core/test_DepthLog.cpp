#include "TestSupport.h"
#include "core/vekDepthLog.h"

#include <gtest/gtest.h>

namespace {

const QUuid kLogClass(QStringLiteral("{15D503D9-5270-442F-9CF1-886A71F168DD}"));
const QUuid kEntryClass(QStringLiteral("{58D8B4B5-AF3B-47A6-9482-4C76ADA13B7B}"));

// The depth log of an older project file, as that file holds it: the log's envelope, a count, and
// one whole entry record per depth.
QByteArray olderDepthLog(std::initializer_list<double> aDepths, qint32 aCount)
{
    TvMemoryStream s;
    s.WriteGUID(kLogClass);
    s.WriteUInt32(1);
    s.WriteGUID(QUuid::createUuid());
    s.WriteInt32(aCount);
    for (double depth : aDepths) {
        s.WriteGUID(kEntryClass);
        s.WriteUInt32(1);
        s.WriteGUID(QUuid::createUuid());
        s.WriteDouble(depth);
    }
    return s.Data();
}

} // namespace

TEST(DepthLog, OlderFileReadsEveryDepthInOrder)
{
    TvDepthLog log;
    log.LoadFromBytes(olderDepthLog({12.5, 15.25, 18.0}, 3));
    ASSERT_EQ(log.Entries().Count(), 3);
    EXPECT_EQ(log.Entries()[0]->DepthM(), 12.5);
    EXPECT_EQ(log.Entries()[2]->DepthM(), 18.0);

    // Reading again replaces, never appends.
    log.LoadFromBytes(olderDepthLog({3.0}, 1));
    ASSERT_EQ(log.Entries().Count(), 1);
    EXPECT_EQ(log.Entries()[0]->DepthM(), 3.0);
}

TEST(DepthLog, CountBeyondTheBytesLeftIsRefused)
{
    TvDepthLog log;
    EXPECT_THROW(log.LoadFromBytes(olderDepthLog({12.5}, 1000000)), EvPersistent);
}
