// Opening a shared log-format store of one log format with 50 templates of 40 columns and 20 lookup
// tables of 2,000 codes, against reading the same blobs with plain SQLite; and checking 10,000
// template rows against a list column of 5,000 codes, against a std::unordered_set look-up loop.

#include "BenchSupport.h"
#include "logformats/vekLogFormatStore.h"

#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <unordered_set>

namespace {

constexpr int kTemplates = 50;
constexpr int kColumns = 40;
constexpr int kListColumnsPerTemplate = 4;
constexpr int kTables = 20;
constexpr int kCodesPerTable = 2000;
constexpr int kRows = 10000;
constexpr int kListCodes = 5000;

QString code(int aIndex) { return QStringLiteral("C%1").arg(aIndex, 5, 10, QLatin1Char('0')); }

// Each iteration runs ours and then the reference, so that both meet the same load of a shared
// machine; each returns its seconds and records them under its name.
template <typename Ours, typename Reference>
void inTurn(benchmark::State &aState, Ours &&aOurs, Reference &&aReference)
{
    for (auto _ : aState)
        aState.SetIterationTime(aOurs() + aReference());
}

// A structure log format: per template the ten structure kinds, then manual columns, four of them
// list columns on the lookup tables in turn.
void fillLogFormat(TvLogFormat &aFormat)
{
    std::vector<TvLookupTable *> tables;
    for (int t = 0; t < kTables; ++t) {
        TvLookupTable *table = aFormat.LookupTableContainer().AddTable(QStringLiteral("Table %1").arg(t));
        for (int c = 0; c < kCodesPerTable; ++c)
            table->AddTableValue(code(c), QStringLiteral("Descriptor of code %1 in table %2").arg(c).arg(t));
        tables.push_back(table);
    }
    for (int t = 0; t < kTemplates; ++t) {
        TvDataMarker *marker =
            aFormat.DataMarkerContainer().AddDataMarker(QStringLiteral("Marker %1").arg(t), TvDataMarker::dmStructure);
        TvTemplate *aTemplate = aFormat.TemplateContainer().AddTemplate(QStringLiteral("Template %1").arg(t), marker);
        TvTemplateColumn *last = nullptr;
        for (int c = 0; c < kColumns; ++c) {
            const auto kind = c < 10 ? TvTemplateColumn::TvAutomaticType(TvTemplateColumn::atAlphaQH + c)
                                     : TvTemplateColumn::atManual;
            last = aTemplate->AddColumn(kind, QStringLiteral("Column %1").arg(c), last);
            if (c >= 10 && c < 10 + kListColumnsPerTemplate)
                last->setLookupTable(tables[size_t((t * kListColumnsPerTemplate + c) % kTables)]);
        }
    }
}

struct StoreFixture
{
    QTemporaryDir dir;
    QString name = dir.filePath(QStringLiteral("Bench.Model"));

    StoreFixture()
    {
        TvLFProjectContainer container;
        container.MakeNewProject(name);
        fillLogFormat(*container.Project()->LogFormatContainer().AddLogFormat(QStringLiteral("Structures")));
        container.SaveProject();
        container.CloseProject();
    }
    QString fileName() const { return dir.filePath(QStringLiteral("Bench.LogFormats")); }
};

StoreFixture &store()
{
    static StoreFixture f;
    return f;
}

// Ours: the store opened through its container (lock, schema check, every row read and linked).
double openStore(benchmark::State &aState, TvLFProjectContainer &aContainer)
{
    const double seconds = vTimed([&] { aContainer.OpenProject(store().name); });
    const TvLogFormat *format = aContainer.Project()->LogFormatContainer().LogFormats()[0];
    if (format->TemplateContainer().Templates().Count() != kTemplates
        || format->TemplateContainer().Templates()[0]->Columns()[10]->ListValues().size() != kCodesPerTable)
        aState.SkipWithError("the store did not come back whole");
    aContainer.CloseProject();
    vRecordTime("open", seconds);
    return seconds;
}

// The reference: the same rows' blobs read with plain SQLite calls.
double selectBlobs(benchmark::State &aState)
{
    const QByteArray file = store().fileName().toUtf8();
    std::vector<QByteArray> blobs;
    const double seconds = vTimed([&] {
        sqlite3 *db = nullptr;
        sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(db, "SELECT LogFormatID, Data FROM _LogFormats WHERE deleted IS NULL ORDER BY RowOrder", -1,
                           &stmt, nullptr);
        while (sqlite3_step(stmt) == SQLITE_ROW)
            blobs.emplace_back(static_cast<const char *>(sqlite3_column_blob(stmt, 1)), sqlite3_column_bytes(stmt, 1));
        sqlite3_finalize(stmt);
        sqlite3_close(db);
    });
    if (blobs.size() != 1)
        aState.SkipWithError("no blob");
    vRecordTime("select", seconds);
    return seconds;
}

void BM_OpenStore(benchmark::State &aState)
{
    TvLFProjectContainer container;
    inTurn(aState, [&] { return openStore(aState, container); }, [&] { return selectBlobs(aState); });
}

// One list column of 5,000 codes and 10,000 rows, each with 30 manual values; every tenth row's
// list value is not a code.
struct RowFixture
{
    TvLookupTable table;
    TvTemplate aTemplate{nullptr};
    TvTemplateColumn *listColumn = nullptr;
    std::vector<std::unique_ptr<TvTemplateRow>> rows;
    std::vector<QString> values;
    int expectedValid = 0;

    RowFixture()
    {
        for (int c = 0; c < kListCodes; ++c)
            table.AddTableValue(code(c), QString());
        std::vector<TvTemplateColumn *> columns;
        for (int c = 0; c < 30; ++c)
            columns.push_back(aTemplate.AddColumn(TvTemplateColumn::atManual, QStringLiteral("Column %1").arg(c), nullptr));
        listColumn = columns[15];
        listColumn->setLookupTable(&table);
        for (int r = 0; r < kRows; ++r) {
            auto row = std::make_unique<TvTemplateRow>();
            for (TvTemplateColumn *column : columns)
                row->setValueAtCol(column, QStringLiteral("%1").arg(r));
            const QString value = r % 10 == 9 ? QStringLiteral("X%1").arg(r) : code((r * 7919) % kListCodes);
            row->setValueAtCol(listColumn, value);
            values.push_back(value);
            expectedValid += r % 10 == 9 ? 0 : 1;
            rows.push_back(std::move(row));
        }
        listColumn->IndexOfCode(code(0)); // the index is built on first use, not in the loop
    }
};

RowFixture &rowFixture()
{
    static RowFixture f;
    return f;
}

void BM_ValidateRows(benchmark::State &aState)
{
    RowFixture &f = rowFixture();
    std::unordered_set<QString> codes;
    for (const TvLookupTable::TvTableValue *value : f.table.TableValues())
        codes.insert(value->Code());
    // Counts the valid cells the way aIsValid judges them, timed under aName.
    const auto count = [&](const char *aName, auto &&aIsValid) {
        int valid = 0;
        const double seconds = vTimed([&] {
            for (size_t r = 0; r < f.rows.size(); ++r)
                valid += aIsValid(r) ? 1 : 0;
        });
        if (valid != f.expectedValid)
            aState.SkipWithError("wrong validity");
        vRecordTime(aName, seconds);
        return seconds;
    };
    inTurn(
        aState, [&] { return count("validate", [&](size_t r) { return f.rows[r]->ValidAtCol(f.listColumn); }); },
        [&] { return count("set", [&](size_t r) { return codes.count(f.values[r]) != 0; }); });
}

BENCHMARK(BM_OpenStore)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ValidateRows)->UseManualTime()->Iterations(20)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    vReportRatio("open-log-format-store", vTimes()["open"], "plain SQLite blob read", vTimes()["select"],
                 "the reference reads the blobs only; ours also locks, checks the schema and builds the log formats");
    vReportRatio("validate-10k-list-cells", vTimes()["validate"], "std::unordered_set look-ups", vTimes()["set"]);
    return 0;
}
