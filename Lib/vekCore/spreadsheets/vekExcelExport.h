#pragma once

#include "spreadsheets/vekWorkbookReader.h"
#include "spreadsheets/vekWorkbookWriter.h"

#include <QMetaObject>
#include <QPointer>
#include <QString>

#include <array>
#include <functional>
#include <memory>

class TvFileWriter;

class QLabel;
class QTabBar;
class QTableView;
class TvSheetTableModel;

// Writes a workbook cell by cell at a moving write position (1-based row and column), with a fixed
// set of cell formats: column titles framed, numbers with 0 to 5 decimals, and invalid values on red.
class TvExcelExporter
{
public:
    TvExcelExporter(const QString &aFileName, int aNumberOfSheets);

    TvWorkbookWriter &XlsFile() { return fXlsFile; }
    const QString &FileName() const { return fFileName; }

    int CurrentRow() const { return fCurrentRow; }
    int CurrentCol() const { return fCurrentCol; }
    // 1-based; activating a sheet moves the write position to its first cell.
    int ActiveSheet() const { return fXlsFile.ActiveSheet() + 1; }
    void SetActiveSheet(int aSheet);
    // The sheet after the active one, the first after the last.
    void IncrementActiveSheet();
    void ResetCurrentRow() { fCurrentRow = 1; }
    void ResetCurrentCol() { fCurrentCol = 1; }
    void IncrementCurrentRow() { ++fCurrentRow; }
    void IncrementCurrentCol() { ++fCurrentCol; }
    void NextLine();

    QString SheetName() const { return fXlsFile.SheetName(fXlsFile.ActiveSheet()); }
    // Names the active sheet after aName made acceptable: cut to 31 characters (never inside a
    // surrogate pair), + / \ * ' ? [ ] : replaced by "_", and a numbered suffix added while the name
    // is taken. A name that cannot be given at all leaves the sheet's earlier name, without an error.
    void SetSheetName(const QString &aName);

    // The title, then one empty row.
    void WriteSheetTitle(const QString &aTitle);
    void WriteColTitle(const QString &aTitle);
    void WriteText(const QString &aText, bool aValid);
    // A numeric cell shown with aDecimalPlaces decimals (0 to 5). A number that is not finite
    // cannot be stored in a workbook: its cell is left empty and shown as invalid.
    void WriteNumber(double aNumber, int aDecimalPlaces, bool aValid);
    void AutoFitColumns(int aNumberOfColsToFit);

    // Raises EvFile when the file cannot be written (open in another program, say).
    void Save();
    // Hands the saved file to the desktop; false when nothing on this computer opens it.
    bool OpenExportedFileInExcel();

private:
    void advance() { ++fCurrentCol; }

    TvWorkbookWriter fXlsFile;
    QString fFileName;
    int fCurrentRow = 1;
    int fCurrentCol = 1;
    int fColTitleFormat = 0;
    int fInvalidCellFormat = 0;
    std::array<int, 6> fNumberFormats{};
    std::array<int, 6> fInvalidNumberFormats{};
};

// Reads numbers and texts from the cells of an .xls or .xlsx workbook. Reads never raise: a bad
// index, an empty cell or a cell of the other kind reads as false.
class TvExcelImporter
{
public:
    const QString &FileName() const { return fFileName; }
    // Reads the whole workbook and makes its active sheet the importer's; raises EvFile when the
    // file cannot be read and EvCancelled when aProgress says stop, and then keeps no workbook.
    void SetFileName(const QString &aFileName, const TvWorkProgress &aProgress = {});
    const TvWorkbookData *XlsFile() const { return fXlsFile.get(); }
    // The workbook for whoever must keep showing it after the importer has let it go.
    std::shared_ptr<const TvWorkbookData> SharedXlsFile() const { return fXlsFile; }

    // 1-based; 0 when no workbook is open.
    int ActiveSheet() const { return fXlsFile ? fActiveSheet + 1 : 0; }
    void SetActiveSheet(int aSheet);
    QString SheetName() const;
    // The last used row of the active sheet (1-based); 0 when no workbook is open.
    int ActiveSheetRowCount() const;

    bool ReadCellNumber(int aRow, int aCol, double &aNumber) const;
    // What every importer reads as a figure: a number cell as the number it holds, never through a
    // localised text; a text cell parsed as the user typed it (locale decimal separator, finite).
    bool ReadCellFigure(int aRow, int aCol, double &aNumber) const;
    // The stored value as plain text, characters below code 32 removed.
    bool ReadCellText(int aRow, int aCol, QString &aText) const;

private:
    std::optional<TvCellValue> cell(int aRow, int aCol) const;

    std::shared_ptr<const TvWorkbookData> fXlsFile;
    QString fFileName;
    int fActiveSheet = 0;
};

// Shows the sheets of the importer's workbook so that the user can pick rows and columns: one tab
// per sheet, the sheet's cells in a table with row numbers and column letters, and the sheet's name
// in a label. The controls belong to the dialog.
class TvXlsFileDisplay
{
public:
    TvXlsFileDisplay(QTableView *aStringGrid, QTabBar *aTabSet, QLabel *aCurrentWorksheetLabel,
                     TvExcelImporter *aImporter);
    ~TvXlsFileDisplay();
    TvXlsFileDisplay(const TvXlsFileDisplay &) = delete;
    TvXlsFileDisplay &operator=(const TvXlsFileDisplay &) = delete;

    // Fills the tabs with the sheet names and shows the workbook's active sheet; with no workbook
    // open, empties the tabs, the table and the label.
    void DisplayFile();
    void SetOnSetActiveSheet(std::function<void(TvXlsFileDisplay *)> aEvent) { fOnSetActiveSheet = std::move(aEvent); }

    // Sheet sizes to screen pixels, keeping the sheet's proportions.
    static int ColWidthToPixels(double aCharacters);
    static int RowHeightToPixels(double aPoints);

private:
    void showSheet(int aSheet);
    void clear();

    QPointer<QTableView> fStringGrid;
    QPointer<QTabBar> fTabSet;
    QPointer<QLabel> fCurrentWorksheetLabel;
    TvExcelImporter *fExcelImporter;
    std::unique_ptr<TvSheetTableModel> fModel;
    bool fSettingWorksheet = false;
    std::function<void(TvXlsFileDisplay *)> fOnSetActiveSheet;
    QMetaObject::Connection fTabConnection;
};

// Writes comma-separated files: UTF-8 without byte-order mark, lines ended by CR LF, every field in
// double quotes. A text field loses its own double quotes and commas (there is no escaping); a
// number keeps its decimal separator, comma or point.
class TvCSVWriter
{
public:
    // Creates or truncates the file; raises EvFile when it cannot.
    explicit TvCSVWriter(const QString &aFileName);
    TvCSVWriter(const TvCSVWriter &) = delete;
    TvCSVWriter &operator=(const TvCSVWriter &) = delete;
    // Closes the file; a failure to write the last bytes cannot be reported here: call Close first.
    ~TvCSVWriter();

    QChar QuoteChar() const { return fQuoteChar; }
    QChar Delimiter() const { return fDelimiter; }

    void WriteField(const QString &aValue);
    // "%.nf" with the locale's decimal separator; a negative count means two decimals.
    void WriteNumber(double aNumber, int aDecimalPlaces);
    void NewLine();
    // Flushes and closes; raises EvFile when the bytes cannot be written (EvDiskFull, with what to
    // do, when the disk has no room for them).
    void Close();

private:
    // Writes the delimiter before every field but a line's first, then the opening quote.
    void openField();
    // Hands the gathered bytes to the file; raises EvFile when it cannot take them.
    void flush();

    // Every byte handed to it is written, or the system's reason for the failure is told.
    std::unique_ptr<TvFileWriter> fWriter;
    // Fields gathered for the file: one write per some ten thousand fields instead of one per field.
    QByteArray fBuffer;
    int fCurrentColIdx = 0;
    const QChar fQuoteChar = u'"';
    const QChar fDelimiter = u',';
};
