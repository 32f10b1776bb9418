// Saving 50,000 records of about 200 bytes as a whole-project save writes a log of them, and loading
// them back through the row convention, against plain prepared SQLite loops over the same blobs.

#include "BenchSupport.h"
#include "persistence/vekDataPersistence.h"

#include <QTemporaryDir>

#include <sqlite3.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <map>

namespace {

constexpr int kCount = 50000;
const QUuid kSampleClass(QStringLiteral("{3E9A5C71-2B4D-4F60-8C1E-7D2A9B0F4E36}"));

// About 200 bytes a record: a 36-byte envelope, a 60-character name and a few figures.
class TvBenchItem : public TvDBPersistent
{
public:
    // Serialised into the record's blob by doSaveToStream and read back by doLoadFromStream, so
    // the two methods must keep the same order: name first, then the five figures.
    QString fName;
    double fFigures[5] = {};
    // Not part of the blob; doSaveToDB hands it to SaveRow as the row's order, which the
    // reference's SELECT sorts by.
    int fRowOrder = 0;

    QUuid GetClassGUID() const override { return kSampleClass; }
    quint32 GetVersion() const override { return 1; }

protected:
    void doSaveToStream(TvStream &aStream) const override
    {
        aStream.WriteString(fName);
        for (double figure : fFigures)
            aStream.WriteDouble(figure);
    }
    // The version argument goes unread, since GetVersion only ever answers 1.
    void doLoadFromStream(TvStream &aStream, quint32) override
    {
        fName = aStream.ReadString();
        for (double &figure : fFigures)
            figure = aStream.ReadDouble();
    }
    void doSaveToDB(TvDatabase *aDB) override;
};

// Its table and key column names match the Items table that TvBenchDB::doMakeTables creates;
// LoadRows in BM_Load reads back through the same object.
const TvRowTable kItems(QStringLiteral("Items"), QStringLiteral("ItemID"));

void TvBenchItem::doSaveToDB(TvDatabase *aDB) { kItems.SaveRow(*aDB, *this, fRowOrder); }

class TvBenchDB : public TvDatabase
{
public:
    int GetVersion() const override { return 1; }

protected:
    // Items receives our rows and Plain the reference's, both in the same column layout, so each
    // side writes into a table of the same shape.
    void doMakeTables() override
    {
        Execute(QStringLiteral("CREATE TABLE IF NOT EXISTS Items (ItemID PRIMARY KEY NOT NULL, Data, Version, "
                               "RowOrder, deleted);"
                               "CREATE TABLE IF NOT EXISTS Plain (ItemID PRIMARY KEY NOT NULL, Data, Version, "
                               "RowOrder, deleted);"));
    }
    void upgradeDB() override { writeDBVersion(1); }
};

// Every record is serialised once, up front, so that plainInsert binds ready-made keys and blobs
// and times only SQLite's work.
struct Fixture
{
    QTemporaryDir dir;
    std::vector<std::unique_ptr<TvBenchItem>> items;
    std::vector<QByteArray> keys, blobs;

    Fixture()
    {
        for (int i = 0; i < kCount; ++i) {
            auto item = std::make_unique<TvBenchItem>();
            // The ID must exist before its bytes become the record's key just below.
            item->MakeNewIDGUID();
            item->fName = QStringLiteral("Segment %1 of tray 12, fresh dolerite with calcite veins").arg(i, 5);
            for (int f = 0; f < 5; ++f)
                item->fFigures[f] = i * 0.001 + f;
            item->fRowOrder = i;
            // plainInsert binds exactly 16 bytes of each key.
            keys.push_back(GUIDToBytes(item->IDGUID()));
            blobs.push_back(item->SaveToBytes());
            items.push_back(std::move(item));
        }
    }
};

// Built on first use and kept for the whole run, so both benchmarks share the same 50,000 records.
Fixture &fixture()
{
    static Fixture f;
    return f;
}

// Each run starts from an empty file.
std::unique_ptr<TvBenchDB> freshDB(const QString &aName)
{
    const QString file = fixture().dir.filePath(aName);
    // Removing the old file means each save writes into empty tables, so no round finds rows left
    // by a previous one.
    QFile::remove(file);
    auto db = std::make_unique<TvBenchDB>();
    db->Open(file);
    return db;
}

// A log of the records as the project keeps one: its save is one savepoint around every record's row.
class TvBenchLog : public TvDBPersistent
{
public:
    QUuid GetClassGUID() const override { return kSampleClass; }
    quint32 GetVersion() const override { return 1; }

protected:
    void doSaveToStream(TvStream &) const override {}
    void doLoadFromStream(TvStream &, quint32) override {}
    void doSaveToDB(TvDatabase *aDB) override
    {
        // Each record's row is written from within the log's save, so all 50,000 rows fall under
        // the one savepoint that saveAll opens.
        for (auto &item : fixture().items)
            item->SaveToDBWithinParent(aDB);
    }
};

// What a whole-project save does with one log: the log's save inside the project's savepoint.
void saveAll(TvDatabase &aDB)
{
    TvBenchLog log;
    vInSavepoint(aDB, [&] { log.SaveToDB(&aDB); });
}

std::unique_ptr<TvBenchDB> filledDB(const QString &aName)
{
    auto db = freshDB(aName);
    saveAll(*db);
    return db;
}

// Ours and the reference in turn, each round on a fresh file, so that both meet the same load of a
// shared machine.
RvClockTimes saveOurs()
{
    // Only the save is timed; opening the fresh file happens before the clocks start.
    auto db = freshDB(QStringLiteral("ours.db"));
    return vTimedBothClocks([&] { saveAll(*db); });
}

RvClockTimes plainInsert()
{
    auto db = freshDB(QStringLiteral("plain.db"));
    sqlite3 *raw = db->SQLiteDB().Handle();
    return vTimedBothClocks([&] {
        // One explicit transaction around all 50,000 inserts, matching ours, which also commits
        // once.
        sqlite3_exec(raw, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(raw,
                           "INSERT OR REPLACE INTO Plain (ItemID, Data, Version, RowOrder, deleted) "
                           "VALUES (?1, ?2, 1, ?3, NULL)",
                           -1, &stmt, nullptr);
        const Fixture &f = fixture();
        for (int i = 0; i < kCount; ++i) {
            // SQLITE_TRANSIENT makes SQLite copy each bound blob before sqlite3_bind_blob returns.
            sqlite3_bind_blob(stmt, 1, f.keys[i].constData(), 16, SQLITE_TRANSIENT);
            sqlite3_bind_blob(stmt, 2, f.blobs[i].constData(), int(f.blobs[i].size()), SQLITE_TRANSIENT);
            sqlite3_bind_int(stmt, 3, i);
            sqlite3_step(stmt);
            // The reset lets the same prepared statement run again with the next row's bindings,
            // so the SQL is compiled only once.
            sqlite3_reset(stmt);
        }
        sqlite3_finalize(stmt);
        sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);
    });
}

void BM_Save(benchmark::State &aState)
{
    for (auto _ : aState) {
        // Ours always runs first and the reference second, each in its own fresh file; only the
        // wall times add up to the iteration time the benchmark reports.
        const RvClockTimes ours = saveOurs();
        const RvClockTimes reference = plainInsert();
        vRecordTime("save", ours.fThreadCPU);
        vRecordTime("insert", reference.fThreadCPU);
        vRecordTime("save-wall", ours.fWall);
        vRecordTime("insert-wall", reference.fWall);
        aState.SetIterationTime(ours.fWall + reference.fWall);
    }
}

void BM_Load(benchmark::State &aState)
{
    // Filled once, outside the loop, through the same save path as BM_Save, so every iteration
    // reads the same 50,000 rows.
    auto db = filledDB(QStringLiteral("load.db"));
    sqlite3 *raw = db->SQLiteDB().Handle();
    for (auto _ : aState) {
        std::vector<std::unique_ptr<TvBenchItem>> loaded;
        loaded.reserve(kCount);
        const RvClockTimes ours = vTimedBothClocks([&] {
            // The callback is given each row's key and data stream; only the data is used, and
            // each record is rebuilt from it.
            kItems.LoadRows(*db, [&](const QUuid &, TvMemoryStream &aData) {
                auto item = std::make_unique<TvBenchItem>();
                item->LoadFromStream(aData);
                loaded.push_back(std::move(item));
            });
        });
        // Marks the run as skipped when any row failed to come back, so that a ratio is never
        // based on a short read.
        if (loaded.size() != size_t(kCount))
            aState.SkipWithError("lost rows");
        std::vector<QByteArray> blobs;
        blobs.reserve(kCount);
        const RvClockTimes reference = vTimedBothClocks([&] {
            sqlite3_stmt *stmt = nullptr;
            // Same table, filter and order as ours, but each blob is only copied into a
            // QByteArray, with no record built from it.
            sqlite3_prepare_v2(raw, "SELECT ItemID, Data FROM Items WHERE deleted IS NULL ORDER BY RowOrder", -1,
                               &stmt, nullptr);
            while (sqlite3_step(stmt) == SQLITE_ROW)
                blobs.emplace_back(static_cast<const char *>(sqlite3_column_blob(stmt, 1)), sqlite3_column_bytes(stmt, 1));
            sqlite3_finalize(stmt);
        });
        vRecordTime("load", ours.fWall);
        vRecordTime("select", reference.fWall);
        vRecordTime("load-cpu", ours.fThreadCPU);
        vRecordTime("select-cpu", reference.fThreadCPU);
        aState.SetIterationTime(ours.fWall + reference.fWall);
    }
}

// With manual time, the benchmark's own figure is the sum that SetIterationTime sets; the ratios
// printed in main come from vRecordTime.
BENCHMARK(BM_Save)->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load)->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Each ratio pairs two lists recorded under matching names in the same iterations, 9 entries
    // each, on thread CPU time or the wall clock.
    vReportRatio("save-50k-records", vTimes()["save"], "prepared INSERT loop", vTimes()["insert"],
                 "thread CPU time; the reference binds blobs serialised beforehand; ours serialises every record");
    vReportRatio("save-50k-records-wall", vTimes()["save-wall"], "prepared INSERT loop", vTimes()["insert-wall"],
                 "wall clock, commit's disk writes included");
    vReportRatio("load-50k-records", vTimes()["load"], "plain SELECT loop", vTimes()["select"],
                 "the reference builds no objects; ours reads every record into one");
    vReportRatio("load-50k-records-thread-cpu", vTimes()["load-cpu"], "plain SELECT loop", vTimes()["select-cpu"],
                 "thread CPU time of the same runs");
    return 0;
}
