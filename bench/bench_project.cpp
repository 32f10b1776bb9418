// A synthetic project of 200 photographed trays with 50,000 logged items (45,000 point items and
// 5,000 core blocks). Saving the whole project and opening it again (loading and the full core
// calculation) are measured against plain SQLite writing and reading the same row blobs in one
// transaction; the workbook and CSV exports against a bare libxlsxwriter loop and a bare buffered
// file write of the same cells.
#include "BenchTimes.h"

#include "spreadsheets/vekExcelExport.h"
#include "project/vekKRDataStructures.h"
#include "persistence/vekNumberFormat.h"
#include "platform/vekUiServices.h"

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

// Exports hand their file to the desktop when done; here nothing is opened.
class SilentUi : public UiServices
{
public:
    QMessageBox::StandardButton MessageBox(QWidget *, QMessageBox::Icon, const QString &, const QString &,
                                           QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        return QMessageBox::Ok;
    }
    QString ChooseFileToOpen(QWidget *, const QString &, const QString &, const QString &, bool) override { return {}; }
    QStringList ChooseFilesToOpen(QWidget *, const QString &, const QString &, const QString &) override { return {}; }
    QString ChooseFileToSave(QWidget *, const QString &, const QString &, const QString &) override { return {}; }
    QString ChooseFolder(QWidget *, const QString &, const QString &) override { return {}; }
    int ExecDialog(QDialog &) override { return 0; }
    bool OpenWithShell(const QUrl &) override { return true; }
};

QString projectFile() { return gFolder + QStringLiteral("/Hole/Hole.Quenhollow"); }

// Built with the database closed, so that no row is written until the first whole save.
void buildProject()
{
    gProject = std::make_unique<TvKRProject>();
    gProject->setFileName(projectFile());
    TvLogFormat &format = gProject->LogFormat();
    TvDataMarker *blocks = format.DataMarkerContainer().AddDataMarker(QStringLiteral("Blocks"), TvDataMarker::dmCoreBlock);
    TvDataMarker *points = format.DataMarkerContainer().AddDataMarker(QStringLiteral("Samples"), TvDataMarker::dmPoint);
    TvTemplate *tmpl = format.TemplateContainer().AddTemplate(QStringLiteral("Samples"), points);
    TvTemplateColumn *code = tmpl->AddColumn(TvTemplateColumn::atManual, QStringLiteral("Code"), nullptr);
    TvTemplateColumn *grade = tmpl->AddColumn(TvTemplateColumn::atManual, QStringLiteral("Grade"), code);
    grade->setIsNumeric(true);
    grade->setDecimalPlaces(2);
    gTemplate = tmpl;

    const QString photo = gFolder + QStringLiteral("/tray.jpg");
    QImage(64, 32, QImage::Format_RGB32).save(photo, "JPG");
    double depth = 0.0;
    int sample = 0;
    for (int i = 0; i < cImages; ++i) {
        const QString file = gFolder + QStringLiteral("/Tray %1.jpg").arg(i + 1);
        QFile::copy(photo, file);
        TvImage *image = gProject->ImageContainer().AddImage(file);
        for (int b = 0; b < cBlocksPerImage; ++b) {
            depth += 1.5;
            gProject->CoreBlockLog().PlaceCoreBlock(blocks, image, RvFPoint{10.0 + b, 20.0}, true)->setCoreBlockDepthM(depth);
        }
        for (int p = 0; p < cPointsPerImage; ++p) {
            TvPointItem *item = gProject->ItemLogs().PointItemLog().PlacePointItem(points, image, RvFPoint{5.0 + p, 9.0});
            item->TemplateRow().setValueAtCol(code, QStringLiteral("S-%1").arg(++sample));
            item->TemplateRow().setValueAtCol(grade, vFormatFloat(sample * 0.01, 2));
        }
    }
    gProject->OpenFile(projectFile(), TvKRProject::TvOpenMode::omCreate);
}

// --- saving and opening ---------------------------------------------------------------------------

struct RvRow
{
    std::string fTable;
    QByteArray fKey;
    QByteArray fData;
};
std::vector<RvRow> gRows;

void collectRows()
{
    sqlite3 *db = nullptr;
    sqlite3_open(projectFile().toUtf8().constData(), &db);
    for (const QString &table : TvKRDatabase::TableNames()) {
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(db, QStringLiteral("SELECT * FROM %1").arg(table).toUtf8().constData(), -1, &stmt, nullptr);
        while (sqlite3_step(stmt) == SQLITE_ROW)
            gRows.push_back({table.toStdString(),
                             QByteArray(static_cast<const char *>(sqlite3_column_blob(stmt, 0)), sqlite3_column_bytes(stmt, 0)),
                             QByteArray(static_cast<const char *>(sqlite3_column_blob(stmt, 1)), sqlite3_column_bytes(stmt, 1))});
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
}

void saveOurs(benchmark::State &aState)
{
    for (auto _ : aState)
        gProject->Save();
}

// The same rows written by plain SQLite into a table of the same columns, in one transaction.
void saveReference(benchmark::State &aState)
{
    const QByteArray file = (gFolder + QStringLiteral("/reference.db")).toUtf8();
    sqlite3 *db = nullptr;
    sqlite3_open(file.constData(), &db);
    sqlite3_exec(db, "CREATE TABLE IF NOT EXISTS Rows (ID PRIMARY KEY NOT NULL, Data, Version, RowOrder, Owner, deleted)",
                 nullptr, nullptr, nullptr);
    for (auto _ : aState) {
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO Rows (ID, Data, Version, RowOrder, Owner) VALUES (?, ?, 1, ?, ?)",
                           -1, &stmt, nullptr);
        int order = 0;
        for (const RvRow &row : gRows) {
            sqlite3_bind_blob(stmt, 1, row.fKey.constData(), int(row.fKey.size()), SQLITE_STATIC);
            sqlite3_bind_blob(stmt, 2, row.fData.constData(), int(row.fData.size()), SQLITE_STATIC);
            sqlite3_bind_int(stmt, 3, order++);
            sqlite3_bind_blob(stmt, 4, row.fKey.constData(), int(row.fKey.size()), SQLITE_STATIC);
            sqlite3_step(stmt);
            sqlite3_reset(stmt);
        }
        sqlite3_finalize(stmt);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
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

void openReference(benchmark::State &aState)
{
    const QByteArray file = (gFolder + QStringLiteral("/reference.db")).toUtf8();
    for (auto _ : aState) {
        sqlite3 *db = nullptr;
        sqlite3_open(file.constData(), &db);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(db, "SELECT ID, Data FROM Rows WHERE deleted IS NULL ORDER BY RowOrder", -1, &stmt, nullptr);
        qint64 bytes = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            QByteArray data(static_cast<const char *>(sqlite3_column_blob(stmt, 1)), sqlite3_column_bytes(stmt, 1));
            bytes += data.size();
        }
        sqlite3_finalize(stmt);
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

void csvOurs(benchmark::State &aState)
{
    for (auto _ : aState) {
        TvKRProjectCSVExporter exporter(*gProject, gFolder, false, true, {gTemplate});
        exporter.ExportProject();
        aState.PauseTiming();
        QDir(exporter.ExportDir()).removeRecursively();
        aState.ResumeTiming();
    }
}

void csvReference(benchmark::State &aState)
{
    for (auto _ : aState) {
        for (const auto *sheet : {&gDepthCells, &gTemplateCells}) {
            QFile file(gFolder + (sheet == &gDepthCells ? QStringLiteral("/depth.csv") : QStringLiteral("/table.csv")));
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

} // namespace

int main(int argc, char **argv)
{
    TvBenchEnvironment environment(argc, argv);
    gFolder = environment.Folder();
    vSetUiServices(std::make_unique<SilentUi>());
    buildProject();
    gProject->Save();
    collectRows();
    collectCells();

    benchmark::RegisterBenchmark("save_ours", saveOurs)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("save_reference", saveReference)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("open_ours", openOurs)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("open_reference", openReference)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("xlsx_ours", xlsxOurs)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("xlsx_reference", xlsxReference)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("csv_ours", csvOurs)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("csv_reference", csvReference)->Unit(benchmark::kMillisecond);
    const auto times = vRunBenchmarksTimed(&argc, argv);
    vReportPair(times, "project_save", "save_ours", "plain SQLite", "save_reference");
    vReportPair(times, "project_open", "open_ours", "plain SQLite", "open_reference");
    vReportPair(times, "project_xlsx_export", "xlsx_ours", "libxlsxwriter", "xlsx_reference");
    vReportPair(times, "project_csv_export", "csv_ours", "buffered file write", "csv_reference");
    gProject.reset();
    vSetUiServices(nullptr);
    return 0;
}
