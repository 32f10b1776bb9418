#pragma once

#include <QString>

#include <functional>
#include <utility>
#include <vector>

// The value a spreadsheet cell holds: what was stored, never what a number format would show.
struct TvCellValue
{
    enum class Kind : quint8 { Empty, Number, Text, Boolean, Error };

    Kind fKind = Kind::Empty;
    double fNumber = 0; // Number, and Boolean as 0 or 1
    QString fText;      // Text, and the code of an Error ("#DIV/0!")

    static TvCellValue Number(double aValue) { return {Kind::Number, aValue, {}}; }
    static TvCellValue Text(QString aText) { return {Kind::Text, 0, std::move(aText)}; }
    static TvCellValue Boolean(bool aValue) { return {Kind::Boolean, aValue ? 1.0 : 0.0, {}}; }
    static TvCellValue Error(QString aCode) { return {Kind::Error, 0, std::move(aCode)}; }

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

    // 1-based; an empty value is not stored. Readers add rows mostly in order; a cell added twice
    // keeps its last value.
    void SetCell(int aRow, int aCol, TvCellValue aValue);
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

    Row *findRow(int aRow);
    const Row *findRow(int aRow) const;

    QString fName;
    std::vector<Row> fRows; // sorted by row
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

// Reads an .xls (BIFF) or .xlsx workbook, told apart by the file's first bytes. Raises EvFile with
// the reason when the file is missing, damaged, encrypted or holds no worksheet.
TvWorkbookData vReadWorkbook(const QString &aFileName);

// Spreadsheet column letters of a 1-based column: 1 -> "A", 26 -> "Z", 27 -> "AA".
QString vColumnLetters(int aCol);
