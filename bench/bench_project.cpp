// A synthetic project of 200 photographed trays with 50,000 logged items (45,000 point items and
// 5,000 core blocks). Saving the whole project and opening it again (loading and the full core
// calculation) are measured against plain SQLite writing and reading the same row blobs in one
// transaction; the workbook and CSV exports against a bare libxlsxwriter loop and a bare buffered
// file write of the same cells.
#include "BenchProject.h"
#include "BenchTimes.h"
#include "BenchUi.h"

#include "spreadsheets/vekExcelExport.h"
#include "project/vekKRDataStructures.h"
#include "persistence/vekNumberFormat.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <sqlite3.h>
#include <xlsxwriter.h>

#include <variant>

namespace {

constexpr int cImages = 200;
constexpr int cBlocksPerImage = 25;
constexpr int cPointsPerImage = 225;

QString gFolder;
std::unique_ptr<TvKRProject> gProject;
const TvTemplate *gTemplate = nullptr;

QString projectFile() { return gFolder + QStringLiteral("/Hole/Hole.Quenhollow"); }

void buildProject()
{
    const QString photo = gFolder + QStringLiteral("/tray.jpg");
    QImage(64, 32, QImage::Format_RGB32).save(photo, "JPG");
    QStringList photographs;
    for (int i = 0; i < cImages; ++i) {
        photographs << gFolder + QStringLiteral("/Tray %1.jpg").arg(i + 1);
        QFile::copy(photo, photographs.back());
    }
    RvBenchProject built = vBuildBenchProject(projectFile(), photographs, cBlocksPerImage, cPointsPerImage);
    gProject = std::move(built.fProject);
    gTemplate = built.fTemplate;
}

// --- saving and opening ---------------------------------------------------------------------------

// Every row of the saved project, column by column, table by table: what the reference writes back.
using TvValue = std::variant<std::monostate, qint64, double, QByteArray>;
struct RvTable
{
    std::string fName;
    int fColumns = 0;
    std::vector<std::vector<TvValue>> fRows;
};
std::vector<RvTable> gTables;

QString referenceFile() { return gFolder + QStringLiteral("/reference.db"); }

// The reference starts from a copy of the saved project: the same tables, keys and rows, so that its
// save replaces rows already written, as ours does.
void collectRows()
{
    QFile::copy(projectFile(), referenceFile());
    sqlite3 *db = nullptr;
    sqlite3_open(projectFile().toUtf8().constData(), &db);
    for (const QString &table : TvKRDatabase::TableNames()) {
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(db, QStringLiteral("SELECT * FROM %1").arg(table).toUtf8().constData(), -1, &stmt, nullptr);
        RvTable &rows = gTables.emplace_back(RvTable{table.toStdString(), sqlite3_column_count(stmt), {}});
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            std::vector<TvValue> &row = rows.fRows.emplace_back();
            for (int c = 0; c < rows.fColumns; ++c) {
                switch (sqlite3_column_type(stmt, c)) {
                case SQLITE_INTEGER: row.emplace_back(qint64(sqlite3_column_int64(stmt, c))); break;
                case SQLITE_FLOAT: row.emplace_back(sqlite3_column_double(stmt, c)); break;
                case SQLITE_NULL: row.emplace_back(std::monostate{}); break;
                default:
                    row.emplace_back(QByteArray(static_cast<const char *>(sqlite3_column_blob(stmt, c)),
                                                sqlite3_column_bytes(stmt, c)));
                }
            }
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
}

// Both saves are timed by the thread's CPU time, which the other programs of a shared machine hardly
// touch; the wall-clock times, the commit's disk writes included, are kept beside them.
// Rows written by one save of each side, to show that both do the same work.
sqlite3_int64 gOursRowsPerSave = 0;
sqlite3_int64 gReferenceRowsPerSave = 0;

void saveOurs(benchmark::State &aState)
{
    sqlite3 *db = gProject->KRDatabase().SQLiteDB().Handle();
    for (auto _ : aState) {
        const sqlite3_int64 before = sqlite3_total_changes64(db);
        const RvClockTimes times = vTimedBothClocks([] { gProject->Save(); });
        gOursRowsPerSave = sqlite3_total_changes64(db) - before;
        vRecordTime("save_ours", times.fWall);
        aState.SetIterationTime(times.fThreadCPU);
    }
}

// The reference's connection works as the project's does: foreign keys checked on every row written,
// the same page cache and journals of savepoints in memory.
void configureAsOurs(sqlite3 *aDB)
{
    sqlite3 *ours = gProject->KRDatabase().SQLiteDB().Handle();
    for (const char *pragma : {"foreign_keys", "cache_size", "temp_store"}) {
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(ours, (std::string("PRAGMA ") + pragma).c_str(), -1, &stmt, nullptr);
        if (sqlite3_step(stmt) == SQLITE_ROW)
            sqlite3_exec(aDB, (std::string("PRAGMA ") + pragma + " = " + std::to_string(sqlite3_column_int64(stmt, 0))).c_str(),
                         nullptr, nullptr, nullptr);
        sqlite3_finalize(stmt);
    }
}

// One save of the reference: every row written again, table by table, in one transaction; false when
// SQLite refused any of it.
bool writeReferenceRows(sqlite3 *db)
{
    bool written = true;
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (const RvTable &table : gTables) {
        std::string sql = "INSERT OR REPLACE INTO " + table.fName + " VALUES (?";
        for (int c = 1; c < table.fColumns; ++c)
            sql += ", ?";
        sql += ")";
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
        for (const std::vector<TvValue> &row : table.fRows) {
            for (int c = 0; c < table.fColumns; ++c) {
                const TvValue &value = row[size_t(c)];
                if (const auto *i = std::get_if<qint64>(&value))
                    sqlite3_bind_int64(stmt, c + 1, *i);
                else if (const auto *d = std::get_if<double>(&value))
                    sqlite3_bind_double(stmt, c + 1, *d);
                else if (const auto *b = std::get_if<QByteArray>(&value))
                    sqlite3_bind_blob(stmt, c + 1, b->constData(), int(b->size()), SQLITE_STATIC);
                else
                    sqlite3_bind_null(stmt, c + 1);
            }
            written = sqlite3_step(stmt) == SQLITE_DONE && written;
            sqlite3_reset(stmt);
        }
        sqlite3_finalize(stmt);
    }
    return sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK && written;
}

// The same rows written by plain SQLite over the same rows.
void saveReference(benchmark::State &aState)
{
    sqlite3 *db = nullptr;
    sqlite3_open(referenceFile().toUtf8().constData(), &db);
    configureAsOurs(db);
    for (auto _ : aState) {
        const sqlite3_int64 before = sqlite3_total_changes64(db);
        bool written = false;
        const RvClockTimes times = vTimedBothClocks([&] { written = writeReferenceRows(db); });
        gReferenceRowsPerSave = sqlite3_total_changes64(db) - before;
        if (!written)
            aState.SkipWithError(sqlite3_errmsg(db));
        vRecordTime("save_reference", times.fWall);
        aState.SetIterationTime(times.fThreadCPU);
    }
    sqlite3_close(db);
}


// Opening is timed; freeing the project opened in the round before is not.
void openOurs(benchmark::State &aState)
{
    std::unique_ptr<TvKRProject> project;
    for (auto _ : aState) {
        aState.PauseTiming();
        project.reset();
        aState.ResumeTiming();
        project = std::make_unique<TvKRProject>();
        project->setFileName(projectFile());
        project->OpenFile(project->getFileName());
        project->Load();
        benchmark::DoNotOptimize(project->Core().Intervals().size());
    }
}

// Every table's rows read back in their order, each blob copied out as ours copies it.
void openReference(benchmark::State &aState)
{
    const QByteArray file = referenceFile().toUtf8();
    for (auto _ : aState) {
        sqlite3 *db = nullptr;
        sqlite3_open(file.constData(), &db);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        qint64 bytes = 0;
        for (const RvTable &table : gTables) {
            sqlite3_stmt *stmt = nullptr;
            sqlite3_prepare_v2(db, ("SELECT * FROM " + table.fName + " ORDER BY RowOrder").c_str(), -1, &stmt, nullptr);
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                for (int c = 0; c < table.fColumns; ++c)
                    if (sqlite3_column_type(stmt, c) == SQLITE_BLOB) {
                        QByteArray data(static_cast<const char *>(sqlite3_column_blob(stmt, c)), sqlite3_column_bytes(stmt, c));
                        bytes += data.size();
                    }
            }
            sqlite3_finalize(stmt);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        benchmark::DoNotOptimize(bytes);
    }
}

// --- exports --------------------------------------------------------------------------------------

// The cells both exports hold: the depth log's numbers and the template table's code and grade.
using TvCell = std::variant<QString, double>;
std::vector<std::vector<TvCell>> gDepthCells;
std::vector<std::vector<TvCell>> gTemplateCells;

void collectCells()
{
    gProject->Core().DoFullCalculation();
    for (const TvCoreBlock *block : gProject->CoreBlockLog().Elements()) {
        const RvIntervalFigures &f = block->IntervalStats().Figures();
        gDepthCells.push_back({block->CoreBlockDepthM(), f.fStdAdvanceM, f.fTotalCoreRecoveredM, f.fSolidCoreRecoveredM,
                               -f.fStdTotalCoreLossM, -f.fStackedTotalCoreLossM, f.fRockQualityDesignationM,
                               f.fRockQualityDesignationM_Mechanical, f.fStdStartDepthM, f.fStdEndDepthM,
                               f.fStdAdvanceM, f.fStackedStartDepthM, f.fStackedEndDepthM, f.fStackedAdvanceM});
    }
    TvKRProjectCSVExporter rows(*gProject, gFolder, false, false, {});
    rows.populateTemplateRows(*gTemplate);
    for (TvTemplateRow *row : rows.TemplateRows()) {
        double grade = 0;
        vTryStrToFloat(row->ValueAtCol(gTemplate->Columns()[1]), grade);
        gTemplateCells.push_back({row->ValueAtCol(gTemplate->Columns()[0]), grade});
    }
}

void xlsxOurs(benchmark::State &aState)
{
    for (auto _ : aState)
        TvKRProjectExcelExporter(*gProject, gFolder + QStringLiteral("/ours.xlsx"), {false, true}, {gTemplate})
            .ExportProject();
}

void xlsxReference(benchmark::State &aState)
{
    for (auto _ : aState) {
        lxw_workbook *book = workbook_new((gFolder + QStringLiteral("/reference.xlsx")).toUtf8().constData());
        lxw_format *number3 = workbook_add_format(book);
        format_set_num_format(number3, "0.000");
        lxw_format *number2 = workbook_add_format(book);
        format_set_num_format(number2, "0.00");
        for (const auto *sheet : {&gDepthCells, &gTemplateCells}) {
            lxw_worksheet *ws = workbook_add_worksheet(book, nullptr);
            lxw_row_t r = 1;
            for (const auto &row : *sheet) {
                lxw_col_t c = 0;
                for (const TvCell &cell : row) {
                    if (const auto *text = std::get_if<QString>(&cell))
                        worksheet_write_string(ws, r, c++, text->toUtf8().constData(), nullptr);
                    else
                        worksheet_write_number(ws, r, c++, std::get<double>(cell), sheet == &gDepthCells ? number3 : number2);
                }
                ++r;
            }
        }
        workbook_close(book);
    }
}

void csvOursOnce()
{
    TvKRProjectCSVExporter exporter(*gProject, gFolder, false, true, {gTemplate});
    exporter.ExportProject();
    QDir(exporter.ExportDir()).removeRecursively();
}

// The project does not change between exports, so each finds the core's last calculation standing
// and writes at once. An export after an edit calculates first: that calculation, timed alone on the
// same project, stands beside the ratio. It takes the whole road every time here: the project's
// sample points lie on no core piece, ordered by their trays' rows, and for so many of them the core
// cannot show that sorting again would keep their order.
void csvCalculation(benchmark::State &aState)
{
    for (auto _ : aState)
        gProject->Core().DoFullCalculation();
}

// Written into new files, as ours are: truncating last round's files would cost the file system
// work that ours never meets.
void csvReferenceWrite(const QString &aDepthFile, const QString &aTableFile)
{
    {
        for (const auto *sheet : {&gDepthCells, &gTemplateCells}) {
            QFile file(sheet == &gDepthCells ? aDepthFile : aTableFile);
            file.open(QIODevice::WriteOnly);
            QByteArray buffer;
            for (const auto &row : *sheet) {
                bool first = true;
                for (const TvCell &cell : row) {
                    if (!first)
                        buffer += ',';
                    first = false;
                    buffer += '"';
                    if (const auto *text = std::get_if<QString>(&cell))
                        buffer += text->toUtf8();
                    else
                        buffer += QByteArray::number(std::get<double>(cell), 'f', sheet == &gDepthCells ? 3 : 2);
                    buffer += '"';
                }
                buffer += "\r\n";
                if (buffer.size() > 65536) {
                    file.write(buffer);
                    buffer.clear();
                }
            }
            file.write(buffer);
        }
    }
}

void csvReferenceOnce()
{
    const QString depthFile = gFolder + QStringLiteral("/depth.csv");
    const QString tableFile = gFolder + QStringLiteral("/table.csv");
    QFile::remove(depthFile);
    QFile::remove(tableFile);
    csvReferenceWrite(depthFile, tableFile);
}

// Both exports in turn, round after round, each in thread CPU time: the whole export runs on this
// thread, and the wall clock of a machine shared with other builds stretched single runs by half.
// Removing last round's files is not timed on either side: ours removes its folder after its
// round, the reference its two files before.
void csvInTurn(int aRounds, std::vector<double> &aOurs, std::vector<double> &aReference)
{
    csvOursOnce();
    csvReferenceOnce();
    for (int round = 0; round < aRounds; ++round) {
        for (int side = 0; side < 2; ++side) {
            const bool ours = (side == 0) == (round % 2 == 0);
            if (ours) {
                const double start = vThreadSeconds();
                TvKRProjectCSVExporter exporter(*gProject, gFolder, false, true, {gTemplate});
                exporter.ExportProject();
                aOurs.push_back(vThreadSeconds() - start);
                QDir(exporter.ExportDir()).removeRecursively();
            } else {
                const QString depthFile = gFolder + QStringLiteral("/depth.csv");
                const QString tableFile = gFolder + QStringLiteral("/table.csv");
                QFile::remove(depthFile);
                QFile::remove(tableFile);
                const double start = vThreadSeconds();
                csvReferenceWrite(depthFile, tableFile);
                aReference.push_back(vThreadSeconds() - start);
            }
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    TvBenchEnvironment environment(argc, argv);
    gFolder = environment.Folder();
    vSetUiServices(std::make_unique<TvSilentUi>());
    buildProject();
    gProject->Save();
    collectRows();
    collectCells();

    benchmark::RegisterBenchmark("save_ours", saveOurs)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("save_reference", saveReference)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("open_ours", openOurs)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("open_reference", openReference)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("xlsx_ours", xlsxOurs)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("xlsx_reference", xlsxReference)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("csv_calculation", csvCalculation)->Unit(benchmark::kMillisecond);
    const auto times = vRunBenchmarksTimed(&argc, argv);
    const std::string rows = "; rows written a save: ours " + std::to_string(gOursRowsPerSave) + ", reference " +
                             std::to_string(gReferenceRowsPerSave);
    vReportPair(times, "project_save", "save_ours", "plain SQLite", "save_reference",
                "thread CPU time; the reference binds rows serialised beforehand; ours serialises every object" + rows);
    vReportPair(vTimes(), "project_save_wall", "save_ours", "plain SQLite", "save_reference",
                "wall clock, the commit's disk writes included");
    vReportPair(times, "project_open", "open_ours", "plain SQLite", "open_reference",
                "the reference reads the rows only; ours builds every object and runs the full calculation");
    vReportPair(times, "project_xlsx_export", "xlsx_ours", "libxlsxwriter", "xlsx_reference",
                "the reference writes cells gathered beforehand; ours finds the core's last calculation standing, "
                "puts the rows in core order and gathers them");
    std::string csvNote = "the reference writes cells gathered beforehand; ours finds the core's last calculation "
                          "standing, puts the rows in core order and gathers the cells";
    if (const auto calculation = times.find("csv_calculation"); calculation != times.end())
        csvNote += "; an export after an edit calculates first, which alone takes "
                   + vDescribe(vTimingsOf(calculation->second));
    std::vector<double> csvOurs, csvReference;
    csvInTurn(101, csvOurs, csvReference);
    vReportRatio("project_csv_export", csvOurs, "buffered file write", csvReference,
                 "thread CPU time, 101 rounds in turn; " + csvNote);
    gProject.reset();
    vSetUiServices(nullptr);
    return 0;
}
