#pragma once

#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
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
    bool operator==(const TvCellValue &) const = default;
    // The value as plain text: a number in its shortest form that reads back to the same double
    // ("2.5", "0.1", "1e+20"), never rounded by a display format and never localised.
    QString PlainText() const;
};

// The texts of a workbook's cells, each stored once in one run of characters: a workbook's shared
// string is kept here once however many cells show it, and a cell names its text by index, so that
// a sheet of a million text cells holds no million strings of its own. Texts are only ever added,
// so an index stays good for as long as the store lives.
class TvCellTexts
{
public:
    // The index of the text added.
    qint64 Add(QStringView aText);
    qint64 Count() const { return qint64(fStarts.size()) - 1; }
    // The text at an index from Add; an index outside the store reads as empty.
    QString Text(qint64 aIndex) const;

private:
    std::vector<char16_t> fChars;
    std::vector<qint64> fStarts{0}; // text i runs from fStarts[i] to fStarts[i + 1]
};

// One worksheet as read from a file. Cells are kept sparse, in one flat list in row and column
// order, so that a stray cell far out costs one entry and not the rectangle up to it, and a cell
// costs sixteen bytes: a number is held in the entry, a text by its index among the texts, which
// the sheets of one workbook share.
class TvSheetData
{
public:
    explicit TvSheetData(QString aName = {}, std::shared_ptr<TvCellTexts> aTexts = {});

    const QString &Name() const { return fName; }

    // 1-based; an empty value is not stored. Cells may come in any order at the same cost (files
    // mostly list them in order, some backwards); a cell added twice keeps its last value.
    void SetCell(int aRow, int aCol, const TvCellValue &aValue);
    // A text or error cell whose text is already in the sheet's store (a workbook's shared string):
    // the text is not copied again. An index outside the store stores nothing.
    void SetTextCell(int aRow, int aCol, TvCellValue::Kind aKind, qint64 aTextIndex);
    // How many cells are stored.
    qint64 CellCount() const;
    // The cell, or nothing when nothing is stored there.
    std::optional<TvCellValue> Cell(int aRow, int aCol) const;
    // The last used row and column (0 for an empty sheet).
    int RowCount() const { return fRowCount; }
    int ColCount() const { return fColCount; }
    // Every stored cell, row by row and left to right.
    void ForEachCell(const std::function<void(int aRow, int aCol, const TvCellValue &aValue)> &aProc) const;
    // The store of the cells' texts, shared by the sheets of one workbook.
    const std::shared_ptr<TvCellTexts> &Texts() const { return fTexts; }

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
    // One cell: its place, its kind, and a number or the index of its text.
    struct StoredCell
    {
        qint32 fRow;
        quint32 fColAndKind; // column << 4 | kind
        union {
            double fNumber;
            qint64 fText;
        };
        int Col() const { return int(fColAndKind >> 4); }
        TvCellValue::Kind Kind() const { return TvCellValue::Kind(fColAndKind & 0xF); }
        quint64 Key() const { return quint64(quint32(fRow)) << 32 | (fColAndKind >> 4); }
    };
    static_assert(sizeof(StoredCell) == 16);
    struct ColRange
    {
        int fFirst, fLast;
        double fWidth;
    };

    void addCell(int aRow, int aCol, TvCellValue::Kind aKind, double aNumber, qint64 aText);
    TvCellValue valueOf(const StoredCell &aCell) const;
    // Cells that came out of order are appended and put in order only when the sheet is read, so
    // that filling a sheet backwards costs n log n and not n squared.
    void sortCells() const;

    QString fName;
    std::shared_ptr<TvCellTexts> fTexts;
    // In row and column order once sortCells has run. Kept in blocks, not one array: a million
    // cells grow without ever being copied into a larger array beside the old one.
    mutable std::deque<StoredCell> fCells;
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

// Hears how far a long piece of work has come (0 to 1, never backwards, 1 last) and answers whether
// to go on: false stops the work, which then raises EvCancelled.
using TvWorkProgress = std::function<bool(double aFraction)>;

// Reads an .xls (BIFF) or .xlsx workbook, told apart by the file's first bytes. Raises EvFile with
// the reason when the file is missing, damaged, encrypted, holds no worksheet or more than the
// limits (the .xls reader process keeps the default ones), and EvCancelled when aProgress says stop.
TvWorkbookData vReadWorkbook(const QString &aFileName, const RvWorkbookLimits &aLimits = {},
                             const TvWorkProgress &aProgress = {});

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
