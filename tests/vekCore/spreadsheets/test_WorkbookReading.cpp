#include "TestSupport.h"
#include "ZipFixtures.h"

#include "persistence/vekExceptions.h"
#include "persistence/vekStream.h"
#include "spreadsheets/vekExcelExport.h"
#include "spreadsheets/vekWorkbookReader.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>

namespace {

// ---------------------------------------------------------------------------------------------------
// Sheets filled in any order

struct Placed
{
    int fRow, fCol;
    double fValue;
    bool operator==(const Placed &) const = default;
};

std::vector<Placed> cellsOf(const TvSheetData &aSheet)
{
    std::vector<Placed> cells;
    aSheet.ForEachCell([&](int aRow, int aCol, const TvCellValue &aValue) { cells.push_back({aRow, aCol, aValue.fNumber}); });
    return cells;
}

TEST(SheetDataTest, CellsInAnyOrderReadBackRowByRowWithTheLastValueOfACellKept)
{
    // A 40 x 5 block, every cell's value made from its place, added in several orders.
    std::vector<Placed> block;
    for (int r = 1; r <= 40; ++r)
        for (int c = 1; c <= 5; ++c)
            block.push_back({r, c, r * 100.0 + c});
    std::vector<Placed> backwards(block.rbegin(), block.rend());
    std::vector<Placed> shuffled = block;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    std::vector<Placed> columnFirst = block;
    std::stable_sort(columnFirst.begin(), columnFirst.end(), [](const Placed &a, const Placed &b) { return a.fCol < b.fCol; });
    const std::pair<const char *, std::vector<Placed>> orders[] = {
        {"in order", block}, {"backwards", backwards}, {"shuffled", shuffled}, {"column by column", columnFirst}};

    for (const auto &[name, order] : orders) {
        SCOPED_TRACE(name);
        TvSheetData sheet;
        // A cell written first with a stale value, out of order, then again: the last value stays.
        sheet.SetCell(20, 3, TvCellValue::Number(-1));
        for (const Placed &p : order)
            sheet.SetCell(p.fRow, p.fCol, TvCellValue::Number(p.fValue));
        sheet.SetCell(7, 2, TvCellValue::Number(-7));
        sheet.SetCell(7, 2, TvCellValue::Number(702));
        EXPECT_EQ(cellsOf(sheet), block);
        EXPECT_EQ(sheet.CellCount(), 200);
        EXPECT_EQ(sheet.RowCount(), 40);
        EXPECT_EQ(sheet.ColCount(), 5);
        ASSERT_TRUE(sheet.Cell(20, 3));
        EXPECT_EQ(sheet.Cell(20, 3)->fNumber, 2003);
        EXPECT_FALSE(sheet.Cell(41, 1));
        // Adding after reading keeps working.
        sheet.SetCell(1, 1, TvCellValue::Number(5));
        EXPECT_EQ(sheet.Cell(1, 1)->fNumber, 5);
        EXPECT_EQ(sheet.CellCount(), 200);
    }
}

// ---------------------------------------------------------------------------------------------------
// .xlsx sheets read as a stream

// A one-sheet workbook whose sheet part holds aSheetData inside <sheetData>.
void writeSheet(const QString &aFileName, const QByteArray &aSheetData, const QByteArray &aStrings = {})
{
    const QByteArray workbook = R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="S" r:id="rId1"/></sheets></workbook>)";
    const QByteArray rels = R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="sheet.xml"/><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="strings.xml"/></Relationships>)";
    writeZip(aFileName, {{"xl/workbook.xml", workbook},
                         {"xl/_rels/workbook.xml.rels", rels},
                         {"xl/strings.xml", "<sst>" + aStrings + "</sst>"},
                         {"xl/sheet.xml", "<worksheet><sheetData>" + aSheetData + "</sheetData></worksheet>"}});
}

TEST(XlsxStreamTest, RowNumbersAtTheEdgeOfIntegersDoNotOverflow)
{
    TestDir dir;
    const QString file = dir.File(QStringLiteral("edge.xlsx"));
    // Rows beyond a sheet's last are not rows; the ones counted on from them are not either.
    writeSheet(file, R"(<row r="2"><c><v>2</v></c></row>)"
                     R"(<row r="2147483647"><c><v>9</v></c></row><row><c><v>9</v></c></row>)"
                     R"(<row r="99999999999999999999"><c><v>9</v></c></row><row r="-5"><c><v>9</v></c></row>)"
                     R"(<row r="1048576"><c><v>4</v></c><c r="XFD1048576"><v>5</v></c><c><v>9</v></c></row>)");
    const TvWorkbookData book = vReadWorkbook(file);
    ASSERT_EQ(book.fSheets.size(), 1u);
    const TvSheetData &sheet = book.fSheets[0];
    std::vector<Placed> cells = cellsOf(sheet);
    EXPECT_EQ(cells, (std::vector<Placed>{{2, 1, 2}, {1048576, 1, 4}, {1048576, 16384, 5}}));
}

TEST(XlsxStreamTest, WorkbooksBeyondTheStatedBoundsAreRefusedAndThoseWithinRead)
{
    TestDir dir;
    QByteArray rows;
    for (int r = 1; r <= 10; ++r)
        rows += QStringLiteral(R"(<row r="%1"><c t="s"><v>0</v></c><c t="inlineStr"><is><t>inline text</t></is></c></row>)")
                    .arg(r)
                    .toUtf8();
    const QString file = dir.File(QStringLiteral("twenty.xlsx"));
    writeSheet(file, rows, "<si><t>shared</t></si>");
    // Twenty cells and one shared string; 110 characters of inline text and 6 shared.
    struct Case
    {
        RvWorkbookLimits fLimits;
        const char *fRefusal; // null: read
    };
    const Case cases[] = {
        {{21, 116}, nullptr},
        {{20, 116}, "more than 20 cells"},
        {{21, 115}, "more than 115 characters"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fLimits.fMaxCells * 1000 + c.fLimits.fMaxTextChars);
        if (c.fRefusal) {
            expectFileError([&] { vReadWorkbook(file, c.fLimits); }, c.fRefusal);
        } else {
            const TvWorkbookData book = vReadWorkbook(file, c.fLimits);
            EXPECT_EQ(book.fSheets[0].CellCount(), 20);
            EXPECT_EQ(book.fSheets[0].Cell(10, 2)->fText, "inline text");
        }
    }
}

TEST(XlsxStreamTest, ASheetPartThatBreaksOffIsDamagedEvenWhenItsCellsWereRead)
{
    TestDir dir;
    const QString file = dir.File(QStringLiteral("cut.xlsx"));
    writeZip(file, {{"xl/workbook.xml", R"(<workbook xmlns:r="r"><sheets><sheet name="S" r:id="rId1"/></sheets></workbook>)"},
                    {"xl/_rels/workbook.xml.rels", R"(<Relationships><Relationship Id="rId1" Type="t/worksheet" Target="sheet.xml"/></Relationships>)"},
                    {"xl/sheet.xml", R"(<worksheet><sheetData><row r="1"><c><v>1</v></c></row><row r="2"><c><v)"}});
    expectFileError([&] { vReadWorkbook(file); }, "the part \"xl/sheet.xml\" is damaged");
}

// Texts that look like the format's escapes of characters XML cannot carry must come back as they
// were written, not as the character they name.
TEST(XlsxStreamTest, TextsThatLookLikeEscapesSurviveAWriteAndARead)
{
    TestDir dir;
    const QString file = dir.File(QStringLiteral("escapes.xlsx"));
    const QString texts[] = {
        QStringLiteral("_x0041_"),        QStringLiteral("clay_x000D_silt"), QStringLiteral("_x005F_x0041_"),
        QStringLiteral("_x00e9__xABCD_"), QStringLiteral("_x12_ and _xZZZZ_"), QStringLiteral("tab\there"),
    };
    {
        TvExcelExporter exporter(file, 1);
        for (const QString &text : texts) {
            exporter.WriteText(text, true);
            exporter.NextLine();
        }
        exporter.Save();
    }
    TvExcelImporter importer;
    importer.SetFileName(file);
    for (int row = 1; row <= int(std::size(texts)); ++row) {
        SCOPED_TRACE(row);
        QString text;
        EXPECT_TRUE(importer.ReadCellText(row, 1, text));
        // The importer drops control characters, as it does for every text.
        EXPECT_EQ(text, QString(texts[row - 1]).remove(u'\t'));
        EXPECT_EQ(importer.XlsFile()->fSheets[0].Cell(row, 1)->fText, texts[row - 1]);
    }
}

// Every kind of cell a sheet part holds comes back from the sheet as the value it stored, looked up
// one by one and walked row by row: a shared string however many cells show it, inline strings,
// empty texts, errors, booleans, cells out of order and a cell written twice.
TEST(XlsxStreamTest, EveryKindOfCellReadsBackAsTheValueItStored)
{
    TestDir dir;
    const QString file = dir.File(QStringLiteral("kinds.xlsx"));
    QByteArray rows = R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="C1" t="s"><v>2</v></c>)"
                      R"(<c r="D1" t="inlineStr"><is><t>inline</t></is></c><c r="E1" t="inlineStr"><is><t></t></is></c></row>)"
                      R"(<row r="3"><c r="A3" t="e"><v>#DIV/0!</v></c><c r="B3" t="b"><v>1</v></c><c r="C3" t="b"><v>0</v></c>)"
                      R"(<c r="D3" t="str"><v>formula text</v></c><c r="E3"><v>-2.5</v></c><c r="F3" t="s"><v>7</v></c></row>)"
                      // Out of order: a row above the last, a cell left of the last; B1 written again.
                      R"(<row r="2"><c r="C2" t="s"><v>0</v></c><c r="A2"><v>0.1</v></c></row>)"
                      R"(<row r="1"><c r="B1" t="inlineStr"><is><t>second</t></is></c></row>)";
    // One shared string shown by a hundred cells more.
    for (int r = 10; r < 110; ++r)
        rows += QStringLiteral(R"(<row r="%1"><c t="s"><v>1</v></c></row>)").arg(r).toUtf8();
    writeSheet(file, rows, "<si><t>clay</t></si><si><t>silt</t></si><si><t></t></si>");
    const TvWorkbookData book = vReadWorkbook(file);
    const TvSheetData &sheet = book.fSheets[0];

    using K = TvCellValue::Kind;
    struct Expected
    {
        int fRow, fCol;
        TvCellValue fValue;
    };
    std::vector<Expected> expected = {
        {1, 1, TvCellValue::Text(QStringLiteral("clay"))},     {1, 2, TvCellValue::Text(QStringLiteral("second"))},
        {1, 3, TvCellValue::Text(QString())},                  {1, 4, TvCellValue::Text(QStringLiteral("inline"))},
        {1, 5, TvCellValue::Text(QString())},                  {2, 1, TvCellValue::Number(0.1)},
        {2, 3, TvCellValue::Text(QStringLiteral("clay"))},     {3, 1, TvCellValue::Error(QStringLiteral("#DIV/0!"))},
        {3, 2, TvCellValue::Boolean(true)},                    {3, 3, TvCellValue::Boolean(false)},
        {3, 4, TvCellValue::Text(QStringLiteral("formula text"))}, {3, 5, TvCellValue::Number(-2.5)},
    };
    for (int r = 10; r < 110; ++r)
        expected.push_back({r, 1, TvCellValue::Text(QStringLiteral("silt"))});

    std::vector<Expected> walked;
    sheet.ForEachCell([&](int aRow, int aCol, const TvCellValue &aValue) { walked.push_back({aRow, aCol, aValue}); });
    ASSERT_EQ(walked.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const Expected &e = expected[i];
        SCOPED_TRACE(vColumnLetters(e.fCol).toStdString() + std::to_string(e.fRow));
        EXPECT_EQ(walked[i].fRow, e.fRow);
        EXPECT_EQ(walked[i].fCol, e.fCol);
        EXPECT_EQ(walked[i].fValue, e.fValue);
        const std::optional<TvCellValue> looked = sheet.Cell(e.fRow, e.fCol);
        ASSERT_TRUE(looked);
        EXPECT_EQ(*looked, e.fValue);
        EXPECT_NE(e.fValue.fKind, K::Empty);
    }
    // A shared string that names no string (F3) is no cell; nor is a place never written.
    EXPECT_FALSE(sheet.Cell(3, 6));
    EXPECT_FALSE(sheet.Cell(2, 2));
    EXPECT_EQ(sheet.CellCount(), qint64(expected.size()));
    EXPECT_EQ(sheet.RowCount(), 109);
    EXPECT_EQ(sheet.ColCount(), 5);
    // The shared strings are kept once, not once a cell: three of them, and the texts of the five
    // cells that were not shared (two inline, the error, the formula text, "second").
    EXPECT_EQ(sheet.Texts()->Count(), 3 + 5);
}

// Cells set directly keep their kinds too, whatever order they come in and however often.
TEST(SheetDataTest, EveryKindSetInAnyOrderReadsBackAsSetWithTheLastValueKept)
{
    const std::vector<std::tuple<int, int, TvCellValue>> sets = {
        {5, 2, TvCellValue::Text(QStringLiteral("first"))}, {1, 1, TvCellValue::Error(QStringLiteral("#N/A"))},
        {5, 1, TvCellValue::Boolean(true)},                 {5, 2, TvCellValue::Number(3)},
        {2, 7, TvCellValue::Unreadable()},                  {2, 6, TvCellValue::Text(QString())},
        {1, 1, TvCellValue::Text(QStringLiteral("after the error"))}, {3, 3, TvCellValue()},
    };
    TvSheetData sheet;
    for (const auto &[row, col, value] : sets)
        sheet.SetCell(row, col, value);
    const std::vector<std::tuple<int, int, TvCellValue>> expected = {
        {1, 1, TvCellValue::Text(QStringLiteral("after the error"))}, {2, 6, TvCellValue::Text(QString())},
        {2, 7, TvCellValue::Unreadable()}, {5, 1, TvCellValue::Boolean(true)}, {5, 2, TvCellValue::Number(3)},
    };
    std::vector<std::tuple<int, int, TvCellValue>> walked;
    sheet.ForEachCell([&](int aRow, int aCol, const TvCellValue &aValue) { walked.emplace_back(aRow, aCol, aValue); });
    EXPECT_EQ(walked, expected);
    for (const auto &[row, col, value] : expected)
        EXPECT_EQ(sheet.Cell(row, col), value);
    EXPECT_FALSE(sheet.Cell(3, 3));
    // A copy shows the same cells and goes on by itself.
    TvSheetData copy = sheet;
    copy.SetCell(5, 2, TvCellValue::Text(QStringLiteral("copy's")));
    EXPECT_EQ(sheet.Cell(5, 2), TvCellValue::Number(3));
    EXPECT_EQ(copy.Cell(5, 2), TvCellValue::Text(QStringLiteral("copy's")));
    EXPECT_EQ(copy.Cell(1, 1), TvCellValue::Text(QStringLiteral("after the error")));
}

// Reading tells how far it has come, never going back and ending at the whole; told to stop, it
// raises EvCancelled and the importer keeps no workbook.
TEST(XlsxStreamTest, ReadingReportsItsProgressUpToTheEndAndStopsWhenTold)
{
    TestDir dir;
    const QString file = dir.File(QStringLiteral("progress.xlsx"));
    // More than one megabyte of sheet part, so that it is parsed in several pieces.
    QByteArray rows;
    for (int r = 1; r <= 40000; ++r)
        rows += QStringLiteral(R"(<row r="%1"><c t="s"><v>0</v></c><c><v>%1.5</v></c></row>)").arg(r).toUtf8();
    writeSheet(file, rows, "<si><t>clay</t></si>");

    std::vector<double> heard;
    const TvWorkbookData book = vReadWorkbook(file, {}, [&](double aFraction) {
        heard.push_back(aFraction);
        return true;
    });
    EXPECT_EQ(book.fSheets[0].CellCount(), 80000);
    ASSERT_GE(heard.size(), 3u);
    EXPECT_TRUE(std::is_sorted(heard.begin(), heard.end()));
    EXPECT_GE(heard.front(), 0.0);
    EXPECT_EQ(heard.back(), 1.0);
    EXPECT_GT(std::count_if(heard.begin(), heard.end(), [](double f) { return f > 0 && f < 1; }), 0);

    // Stopped on the first report past the start, and on the very last one.
    for (const size_t stopAt : {size_t(1), heard.size() - 1}) {
        SCOPED_TRACE(stopAt);
        TvExcelImporter importer;
        size_t calls = 0;
        EXPECT_THROW(importer.SetFileName(file, [&](double) { return calls++ < stopAt; }), EvCancelled);
        EXPECT_EQ(calls, stopAt + 1);
        EXPECT_EQ(importer.XlsFile(), nullptr);
        EXPECT_EQ(importer.ActiveSheetRowCount(), 0);
    }
}

// ---------------------------------------------------------------------------------------------------
// .xls read in a process of its own

TEST(XlsReaderProcessTest, AReaderThatFailsInAnyWayLeavesAnUnreadableWorkbook)
{
    TestDir dir;
    const QString xls = dir.File(QStringLiteral("book.xls"));
    runPython("import sys, xlwt\nb = xlwt.Workbook(); b.add_sheet('A').write(0, 0, 1.5); b.save(sys.argv[1])\n", {xls});
    const auto script = [&](const char *aName, const QByteArray &aBody) {
        const QString path = dir.File(QString::fromUtf8(aName));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + aBody + "\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    };
    const std::pair<QString, const char *> readers[] = {
        {script("crashes", "kill -SEGV $$"), "the reader stopped on it"},
        {script("fails", "echo partial; exit 3"), "the reader stopped on it"},
        {script("says-nothing", "exit 0"), "the reader gave no answer"},
        {script("babbles", "printf 'KestraneXlsCells1\\000\\001\\000\\000'"), "the reader's answer is damaged"},
        {dir.File(QStringLiteral("missing-reader")), "cannot be started"},
    };
    for (const auto &[reader, reason] : readers) {
        SCOPED_TRACE(reader.toStdString());
        vSetXlsReaderProgram(reader);
        TvExcelImporter importer;
        expectFileError([&] { importer.SetFileName(xls); }, reason);
        EXPECT_EQ(importer.XlsFile(), nullptr);
    }
    vSetXlsReaderProgram({});
    TvExcelImporter importer;
    importer.SetFileName(xls);
    double value = 0;
    EXPECT_TRUE(importer.ReadCellNumber(1, 1, value));
    EXPECT_EQ(value, 1.5);
}

// A file found by fuzzing on which the .xls library reads before the start of a buffer on its stack:
// the reader process ends, this one reports the workbook as unreadable and goes on.
TEST(XlsReaderProcessTest, AFileThatBreaksTheXlsLibraryOnlyEndsTheReader)
{
    TvExcelImporter importer;
    expectFileError([&] { importer.SetFileName(QStringLiteral(KESTRANE_TEST_SOURCE_DIR "/../../fuzz/crashes/xls/xls-library-stack-underflow.xls")); },
                    "not a readable .xls workbook");
    EXPECT_EQ(importer.XlsFile(), nullptr);
}

TEST(XlsReaderProcessTest, TheReadersAnswerIsCheckedBeforeItIsBelieved)
{
    TestDir dir;
    const QString xls = dir.File(QStringLiteral("book.xls"));
    runPython("import sys, xlwt\nb = xlwt.Workbook(); s = b.add_sheet('A'); s.write(0, 0, 1.5); s.write(2, 1, 'clay')\n"
              "b.save(sys.argv[1])\n",
              {xls});
    const QByteArray reply = vXlsReply(xls);
    const TvWorkbookData book = vWorkbookFromXlsReply(reply, xls);
    ASSERT_EQ(book.fSheets.size(), 1u);
    EXPECT_EQ(book.fSheets[0].Name(), "A");
    EXPECT_EQ(book.fSheets[0].Cell(3, 2)->fText, "clay");

    // Cut anywhere, or with bytes to spare, the answer is refused.
    for (qsizetype cut : {qsizetype(0), qsizetype(10), reply.size() / 2, reply.size() - 1})
        expectFileError([&] { vWorkbookFromXlsReply(reply.left(cut), xls); }, "not a readable .xls workbook");
    expectFileError([&] { vWorkbookFromXlsReply(reply + "x", xls); }, "damaged");

    // A cell outside any sheet, and a kind of value that does not exist.
    const auto answer = [](int aRow, int aCol, int aKind) {
        TvMemoryStream out;
        out.WriteBuffer("KestraneXlsCells1", 18);
        out.WriteByte(1);
        out.WriteInt32(0);
        out.WriteInt32(1);
        out.WriteString(QStringLiteral("A"));
        out.WriteInt32(1);
        out.WriteInt32(aRow);
        out.WriteInt32(aCol);
        out.WriteByte(quint8(aKind));
        out.WriteDouble(1);
        out.WriteString({});
        return out.Data();
    };
    EXPECT_EQ(vWorkbookFromXlsReply(answer(3, 4, 1), xls).fSheets[0].Cell(3, 4)->fNumber, 1);
    for (const QByteArray &bad : {answer(0, 1, 1), answer(1048577, 1, 1), answer(1, 16385, 1), answer(1, 1, 99)})
        expectFileError([&] { vWorkbookFromXlsReply(bad, xls); }, "damaged");

    // The reader's own refusal reaches the user as it was.
    const QString notXls = dir.File(QStringLiteral("zeros.xls"));
    QFile zeros(notXls);
    ASSERT_TRUE(zeros.open(QIODevice::WriteOnly));
    zeros.write(hexBytes("D0CF11E0A1B11AE1") + QByteArray(600, '\0'));
    zeros.close();
    expectFileError([&] { vWorkbookFromXlsReply(vXlsReply(notXls), notXls); }, "not a readable .xls workbook (error");
}

// An .xls saved by a spreadsheet program holds the last calculated result of every formula; the
// .xls library leaves those cells empty and reads booleans as numbers. The results are written into
// a file here the way such a program stores them: a number in place, a boolean or error value
// flagged in place, and a text in a record of its own behind the formula.
TEST(XlsFormulaResultsTest, FormulaResultsBooleansAndErrorsReadAsTheirValues)
{
    TestDir dir;
    const QString xls = dir.File(QStringLiteral("results.xls"));
    runPython(R"(
import struct, sys, xlwt
book = xlwt.Workbook(); s = book.add_sheet("Logs")
s.write(0, 0, "Depth"); s.write(0, 1, 2.5)
s.write(1, 0, xlwt.Formula("B1*3"))
s.write(2, 0, xlwt.Formula("B1>1"))
s.write(3, 0, xlwt.Formula("1/0"))
s.write(4, 0, xlwt.Formula('"a"&"b"')); s.write(4, 1, "placeholder")
s.write(5, 0, xlwt.Formula('"c"&"d"'))
s.write(6, 0, True); s.write(6, 1, False)
book.save(sys.argv[1])
data = bytearray(open(sys.argv[1], "rb").read())
def record(rtype, row, col):
    head = struct.pack("<H", rtype)
    for i in range(len(data) - 8):
        if data[i:i+2] == head and data[i+4:i+8] == struct.pack("<HH", row, col):
            return i
    raise SystemExit("no record %x at %d,%d" % (rtype, row, col))
def result(row, raw):
    at = record(0x0006, row, 0) + 4 + 6
    data[at:at+8] = raw
result(1, struct.pack("<d", 7.5))
result(2, bytes([1, 0, 1, 0, 0, 0, 0xFF, 0xFF]))
result(3, bytes([2, 0, 7, 0, 0, 0, 0xFF, 0xFF]))
result(4, bytes([0, 0, 0, 0, 0, 0, 0xFF, 0xFF]))
result(5, bytes([0, 0, 0, 0, 0, 0, 0xFF, 0xFF]))
# The text result of row 5 takes the place of the cell behind it, a record of the same length.
at = record(0x00FD, 4, 1)
data[at:at+14] = struct.pack("<HHHB", 0x0207, 10, 7, 0) + b"clay ok"
open(sys.argv[1], "wb").write(bytes(data))
)",
              {xls});
    TvExcelImporter importer;
    importer.SetFileName(xls);
    double number = 0;
    EXPECT_TRUE(importer.ReadCellNumber(2, 1, number));
    EXPECT_EQ(number, 7.5);
    struct Case
    {
        int fRow, fCol;
        const char *fText;
        bool fIsNumber;
    };
    const Case cases[] = {
        {1, 2, "2.5", true},      {2, 1, "7.5", true},  {3, 1, "TRUE", false}, {4, 1, "#DIV/0!", false},
        {5, 1, "clay ok", false}, {7, 1, "TRUE", false}, {7, 2, "FALSE", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fText);
        QString text;
        EXPECT_TRUE(importer.ReadCellText(c.fRow, c.fCol, text));
        EXPECT_EQ(text, QString::fromUtf8(c.fText));
        EXPECT_EQ(importer.ReadCellNumber(c.fRow, c.fCol, number), c.fIsNumber);
    }
    // The text of the last formula is missing from the file: the import names the cell.
    QString text;
    expectFileError([&] { importer.ReadCellText(6, 1, text); }, "The cell A6 of the sheet \"Logs\" cannot be read");
    expectFileError([&] { importer.ReadCellFigure(6, 1, number); }, "A6");
}

} // namespace
