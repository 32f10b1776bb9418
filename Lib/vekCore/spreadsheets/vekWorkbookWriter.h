#pragma once

#include <QString>

#include <map>
#include <string>
#include <vector>

// How a cell looks. Colours are blue-green-red values, as everywhere in the program (0x0000FF red).
struct TvCellFormat
{
    QString fNumberFormat;     // empty: General
    bool fThinBorder = false;  // on all four sides
    quint32 fBorderColor = 0;
    bool fSolidFill = false;
    quint32 fFillColor = 0;
};

// An .xlsx workbook kept in memory and written in one go by Save. The writing library names sheets
// once, when they are added, and cannot size columns to their contents; keeping everything until Save
// lets sheets be renamed and columns fitted at any time before.
class TvWorkbookWriter
{
public:
    // Sheets "Sheet1", "Sheet2", ...; the first is active. Format 0 is the default (General).
    explicit TvWorkbookWriter(int aSheetCount);

    int AddFormat(const TvCellFormat &aFormat);
    const TvCellFormat &Format(int aIndex) const { return fFormats[size_t(aIndex)]; }

    // Sheets are 0-based here; rows and columns 1-based as the user sees them.
    int SheetCount() const { return int(fSheets.size()); }
    int ActiveSheet() const { return fActiveSheet; }
    void SetActiveSheet(int aSheet) { fActiveSheet = aSheet; }
    const QString &SheetName(int aSheet) const { return sheet(aSheet).fName; }
    // Gives the sheet a name unless a workbook refuses it: empty, longer than 31 characters, holding
    // half of a surrogate pair or one of [ ] : * ? / \, starting or ending with an apostrophe, or the
    // name of another sheet in any letter case. Returns false, and keeps the old name, when refused.
    bool TryRenameSheet(int aSheet, const QString &aName);

    void SetText(int aSheet, int aRow, int aCol, const QString &aText, int aFormat);
    // A number that is not finite cannot be stored in a workbook; the caller decides what to write.
    void SetNumber(int aSheet, int aRow, int aCol, double aValue, int aFormat);
    void SetBlank(int aSheet, int aRow, int aCol, int aFormat);
    // Widths of the columns from their contents as they are now, in characters of the default font.
    void AutoFitColumns(int aSheet, int aFirstCol, int aLastCol);
    double ColWidth(int aSheet, int aCol) const;

    // Writes the workbook; an existing file is replaced only once the new one is complete and every
    // part of it reads back whole. Raises EvFile with the reason on failure (EvDiskFull where the
    // disk had no room, also when the writing library did not notice).
    void Save(const QString &aFileName) const;

private:
    // Sixteen bytes a cell: a sheet of a million cells stays small until Save.
    struct Cell
    {
        enum class Kind : quint8 { None, Blank, Number, Text };
        double fNumber = 0;
        quint32 fText = 0; // index into the sheet's texts
        quint16 fFormat = 0;
        Kind fKind = Kind::None;
    };
    struct Sheet
    {
        QString fName;
        std::vector<std::vector<Cell>> fRows; // [row - 1][col - 1], rows grow as written
        std::vector<std::string> fTexts;      // UTF-8, as the file wants it
        std::map<int, double> fColWidths;
    };

    // A part of the written workbook that does not read back whole: its name and the bytes it holds.
    struct PartCutShort
    {
        QString fName; // empty when every part is whole
        qint64 fSize = 0;
    };
    PartCutShort partCutShort(const QString &aWritten) const;
    // Raises the failure of a workbook with a part cut short, by the system's reason where it is found.
    [[noreturn]] static void raiseCutShort(const QString &aFileName, const PartCutShort &aCut);

    Sheet &sheet(int aSheet) { return fSheets.at(size_t(aSheet)); }
    const Sheet &sheet(int aSheet) const { return fSheets.at(size_t(aSheet)); }
    Cell &cell(int aSheet, int aRow, int aCol, int aFormat);
    double shownWidth(const Sheet &aSheet, const Cell &aCell) const;

    std::vector<TvCellFormat> fFormats;
    std::vector<int> fFormatDecimals; // of each format's number format
    std::vector<Sheet> fSheets;
    int fActiveSheet = 0;
};
