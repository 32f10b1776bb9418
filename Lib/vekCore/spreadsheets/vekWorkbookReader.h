#pragma once

#include <QString>

#include <functional>
#include <utility>
#include <vector>

// The most cells (and, for .xlsx, shared strings, row heights and column ranges) that one workbook
// may make the reader keep: memory follows what is kept, and a workbook beyond this is refused
// rather than filling the machine. A log of 100,000 rows in 20 columns is two million cells.
inline constexpr qint64 cMaxWorkbookCellsKept = 10'000'000;

// The value a spreadsheet cell holds: what was stored, never what a number format would show.
// Unreadable: the file holds a value there that could not be read (an .xls formula whose text
// result is missing); it is not empty, and whoever imports it must say so.
struct TvCellValue
{
    enum class Kind : quint8 { Empty, Number, Text, Boolean, Error, Unreadable };

    Kind fKind = Kind::Empty;
    double fNumber = 0; // Number, and Boolean as 0 or 1
    QString fText;      // Text, and the code of an Error ("#DIV/0!")

    static TvCellValue Number(double aValue) { return {Kind::Number, aValue, {}}; }
    static TvCellValue Text(QString aText) { return {Kind::Text, 0, std::move(aText)}; }
    static TvCellValue Boolean(bool aValue) { return {Kind::Boolean, aValue ? 1.0 : 0.0, {}}; }
    static TvCellValue Error(QString aCode) { return {Kind::Error, 0, std::move(aCode)}; }
    static TvCellValue Unreadable() { return {Kind::Unreadable, 0, {}}; }

    bool IsEmpty() const { return fKind == Kind::Empty; }
    // The value as plain text: a number in its shortest form that reads back to the same double
    // ("2.5", "0.1", "1e+20"), never rounded by a display format and never localised.
    QString PlainText() const;
};

// One worksheet as read from a file. Cells are kept sparse, row by row, so that a stray cell far
// out costs one entry and not the rectangle up to it.
class TvSheetData
{
public:
    explicit TvSheetData(QString aName = {}) : fName(std::move(aName)) {}

    const QString &Name() const { return fName; }

    // 1-based; an empty value is not stored. Cells may come in any order at the same cost (files
    // mostly list them in order, some backwards); a cell added twice keeps its last value.
    void SetCell(int aRow, int aCol, TvCellValue aValue);
    // How many cells are stored.
    qint64 CellCount() const;
    // The cell, or null when nothing is stored there.
    const TvCellValue *Cell(int aRow, int aCol) const;
    // The last used row and column (0 for an empty sheet).
    int RowCount() const { return fRowCount; }
    int ColCount() const { return fColCount; }
    // Every stored cell, row by row and left to right.
    void ForEachCell(const std::function<void(int aRow, int aCol, const TvCellValue &aValue)> &aProc) const;

    // Column widths in characters of the default font, row heights in points.
    double ColWidth(int aCol) const;
    double RowHeight(int aRow) const;
    double DefaultColWidth() const { return fDefaultColWidth; }
    double DefaultRowHeight() const { return fDefaultRowHeight; }
    // The rows whose height differs from the default, in row order.
    const std::vector<std::pair<int, double>> &RowHeights() const { return fRowHeights; }
    void SetDefaultColWidth(double aWidth) { fDefaultColWidth = aWidth; }
    void SetDefaultRowHeight(double aHeight) { fDefaultRowHeight = aHeight; }
    void SetColWidths(int aFirstCol, int aLastCol, double aWidth);
    void SetRowHeight(int aRow, double aHeight);

private:
    struct Row
    {
        int fRow;
        std::vector<std::pair<int, TvCellValue>> fCells; // sorted by column
    };
    struct ColRange
    {
        int fFirst, fLast;
        double fWidth;
    };

    const Row *findRow(int aRow) const;
    // Cells that came out of order are appended and put in order only when the sheet is read, so
    // that filling a sheet backwards costs n log n and not n squared.
    void sortCells() const;

    QString fName;
    mutable std::vector<Row> fRows; // sorted by row once sortCells has run
    mutable bool fSorted = true;
    int fRowCount = 0;
    int fColCount = 0;
    double fDefaultColWidth = 8.43;
    double fDefaultRowHeight = 15.0;
    std::vector<ColRange> fColWidths;              // later ranges win
    std::vector<std::pair<int, double>> fRowHeights; // sorted by row
};

// A whole workbook: every worksheet in order and the one that was active when it was saved.
struct TvWorkbookData
{
    std::vector<TvSheetData> fSheets;
    int fActiveSheet = 0; // 0-based
};

// What reading one workbook may keep: cells (for .xlsx also shared strings, row heights and column
// ranges, one each) and characters of text. Sheets are read as a stream, so memory follows these
// and not the size of the file's XML.
struct RvWorkbookLimits
{
    qint64 fMaxCells = cMaxWorkbookCellsKept;
    qint64 fMaxTextChars = 100'000'000;
};

// Reads an .xls (BIFF) or .xlsx workbook, told apart by the file's first bytes. Raises EvFile with
// the reason when the file is missing, damaged, encrypted, holds no worksheet or more than the
// limits (the .xls reader process keeps the default ones).
TvWorkbookData vReadWorkbook(const QString &aFileName, const RvWorkbookLimits &aLimits = {});

// The .xls library runs in a reader process of our own (the program "kestrane-xls-reader"), never in
// the program: a damaged file can make it read outside its buffers. vXlsReply is what that process
// does with a file (the workbook, or why it cannot be read, as bytes that never raise);
// vWorkbookFromXlsReply turns the reply back into a workbook, raising EvFile as vReadWorkbook does
// on a failure or on a reply that is not whole.
QByteArray vXlsReply(const QString &aFileName);
TvWorkbookData vWorkbookFromXlsReply(const QByteArray &aReply, const QString &aFileName);
// Another reader program (tests; empty: the one beside the program, else the one the build made).
void vSetXlsReaderProgram(const QString &aProgram);

// Spreadsheet column letters of a 1-based column: 1 -> "A", 26 -> "Z", 27 -> "AA".
QString vColumnLetters(int aCol);
