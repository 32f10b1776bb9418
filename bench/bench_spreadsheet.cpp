// A sheet of 50,000 rows by 20 columns (a text column and 19 numbers): written through the exporter
// against a bare libxlsxwriter loop, and read through the importer against openpyxl's read-only
// mode, run as a child process on the same file.
#include "BenchTimes.h"

#include "spreadsheets/vekExcelExport.h"


#include <xlsxwriter.h>

#include <cstdio>

namespace {

// The sheet holds these 50,000 data rows plus one title row above them, so it has 50,001 rows in
// all. That is why readOurs runs r up to cRows + 1.
constexpr int cRows = 50000;
constexpr int cCols = 20;

QString gFolder;

QString title(int aCol) { return QStringLiteral("Column %1").arg(aCol); }
QString text(int aRow) { return QStringLiteral("Sample %1").arg(aRow); }
// Both writers get the same values from this function, so the two files have the same content. For
// example, row 2, column 3 gives 0.25 + 3.003 = 3.253.
double number(int aRow, int aCol) { return aRow * 0.125 + aCol * 1.001; }

// The column titles come first and NextLine closes them. Then each row is one text cell followed
// by 19 numbers and its own NextLine.
void writeThroughExporter(const QString &aFileName)
{
    TvExcelExporter exporter(aFileName, 1);
    exporter.SetSheetName(QStringLiteral("Depth Log"));
    for (int c = 1; c <= cCols; ++c)
        exporter.WriteColTitle(title(c));
    exporter.NextLine();
    for (int r = 1; r <= cRows; ++r) {
        exporter.WriteText(text(r), true);
        for (int c = 2; c <= cCols; ++c)
            exporter.WriteNumber(number(r, c), 3, true);
        exporter.NextLine();
    }
    // Auto-fitting the columns happens only on this side, so its cost is counted in write_ours.
    exporter.AutoFitColumns(cCols);
    exporter.Save();
}

// This writes the same sheet through libxlsxwriter directly, with titles in row 0 and data in rows
// 1 to cRows. libxlsxwriter counts columns from zero, hence c - 1.
void writeBareLibrary(const QString &aFileName)
{
    lxw_workbook *book = workbook_new(aFileName.toUtf8().constData());
    lxw_worksheet *sheet = workbook_add_worksheet(book, "Depth Log");
    lxw_format *titleFormat = workbook_add_format(book);
    format_set_border(titleFormat, LXW_BORDER_THIN);
    lxw_format *numberFormat = workbook_add_format(book);
    format_set_num_format(numberFormat, "0.000");
    for (int c = 1; c <= cCols; ++c)
        worksheet_write_string(sheet, 0, lxw_col_t(c - 1), title(c).toUtf8().constData(), titleFormat);
    for (int r = 1; r <= cRows; ++r) {
        worksheet_write_string(sheet, lxw_row_t(r), 0, text(r).toUtf8().constData(), nullptr);
        for (int c = 2; c <= cCols; ++c)
            worksheet_write_number(sheet, lxw_row_t(r), lxw_col_t(c - 1), number(r, c), numberFormat);
    }
    // Closing the workbook is what writes the file and frees the workbook, so it belongs inside
    // the timed work.
    workbook_close(book);
}

// Each iteration overwrites the same file.
void writeOurs(benchmark::State &aState)
{
    for (auto _ : aState)
        writeThroughExporter(gFolder + QStringLiteral("/ours.xlsx"));
}

void writeReference(benchmark::State &aState)
{
    for (auto _ : aState)
        writeBareLibrary(gFolder + QStringLiteral("/reference.xlsx"));
}

// This reads the file main wrote before any benchmark ran. Row 1 is the title row, so only its
// text read succeeds there. A failed read is not counted.
void readOurs(benchmark::State &aState)
{
    for (auto _ : aState) {
        TvExcelImporter importer;
        importer.SetFileName(gFolder + QStringLiteral("/ours.xlsx"));
        double sum = 0;
        qsizetype characters = 0;
        for (int r = 1; r <= cRows + 1; ++r) {
            QString cellText;
            if (importer.ReadCellText(r, 1, cellText))
                characters += cellText.size();
            for (int c = 2; c <= cCols; ++c) {
                double value = 0;
                if (importer.ReadCellNumber(r, c, value))
                    sum += value;
            }
        }
        // DoNotOptimize keeps the sums from being optimised away, which would leave the reads with
        // no visible use.
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(characters);
    }
}

// Each iteration starts a fresh interpreter, so the time includes starting Python and importing
// openpyxl. The script adds up only float cells.
void readReference(benchmark::State &aState)
{
    const char *script = R"(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1], read_only=True)
total = 0
for row in wb.active.iter_rows(values_only=True):
    for value in row:
        if isinstance(value, float):
            total += value
print(total)
)";
    for (auto _ : aState) {
        if (!vRunReferenceProgram(QStringLiteral("/usr/bin/python3"),
                                  {QStringLiteral("-c"), QString::fromUtf8(script), gFolder + QStringLiteral("/ours.xlsx")})) {
            // The benchmark is marked skipped and the loop stops at the first failure, so no
            // timing is reported from a failed run.
            aState.SkipWithError("openpyxl failed");
            break;
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    TvBenchEnvironment environment(argc, argv);
    gFolder = environment.Folder();
    // The file that both readers read.
    writeThroughExporter(gFolder + QStringLiteral("/ours.xlsx"));

    benchmark::RegisterBenchmark("write_ours", writeOurs)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("write_reference", writeReference)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("read_ours", readOurs)->Unit(benchmark::kMillisecond);
    // Each run is a whole child process, so three single-iteration repetitions are enough to give
    // a spread.
    benchmark::RegisterBenchmark("read_reference", readReference)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
    const auto times = vRunBenchmarksTimed(&argc, argv);
    // Each report sets a measurement of ours beside the reference measured on the same data.
    vReportPair(times, "xlsx_write", "write_ours", "libxlsxwriter", "write_reference");
    vReportPair(times, "xlsx_read", "read_ours", "openpyxl read-only", "read_reference");
    return 0;
}
