#include "spreadsheets/vekExcelExport.h"

#include "persistence/vekDataMisc.h"
#include "persistence/vekExceptions.h"
#include "persistence/vekNumberFormat.h"
#include "persistence/vekTempFile.h"
#include "platform/vekUiServices.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QLabel>
#include <QTabBar>
#include <QTableView>

#include <algorithm>
#include <cmath>
#include <map>

// ---------------------------------------------------------------------------------------------------
// TvExcelExporter

namespace {

constexpr quint32 cBlack = 0x000000;
constexpr quint32 cRed = 0x0000FF; // blue-green-red
constexpr int cSheetNameAttempts = 1000;

// The first aLength code units of aText, one fewer when the cut would split a character made of a
// surrogate pair: half of an emoji is no text a workbook accepts.
QString leftAtCharacterBoundary(const QString &aText, qsizetype aLength)
{
    QString result = aText.left(aLength);
    if (result.size() < aText.size() && !result.isEmpty() && result.back().isHighSurrogate())
        result.chop(1);
    return result;
}

} // namespace

TvExcelExporter::TvExcelExporter(const QString &aFileName, int aNumberOfSheets)
    : fXlsFile(aNumberOfSheets), fFileName(aFileName)
{
    fColTitleFormat = fXlsFile.AddFormat(TvCellFormat{{}, true, cBlack, false, 0});
    fInvalidCellFormat = fXlsFile.AddFormat(TvCellFormat{{}, false, 0, true, cRed});
    QString numberFormat = QStringLiteral("0");
    for (size_t d = 0; d < fNumberFormats.size(); ++d) {
        fNumberFormats[d] = fXlsFile.AddFormat(TvCellFormat{numberFormat, false, 0, false, 0});
        fInvalidNumberFormats[d] = fXlsFile.AddFormat(TvCellFormat{numberFormat, false, 0, true, cRed});
        numberFormat += d == 0 ? QStringLiteral(".0") : QStringLiteral("0");
    }
    SetActiveSheet(1);
}

void TvExcelExporter::SetActiveSheet(int aSheet)
{
    fXlsFile.SetActiveSheet(std::clamp(aSheet, 1, fXlsFile.SheetCount()) - 1);
    ResetCurrentRow();
    ResetCurrentCol();
}

void TvExcelExporter::IncrementActiveSheet() { SetActiveSheet(ActiveSheet() % fXlsFile.SheetCount() + 1); }

void TvExcelExporter::NextLine()
{
    ResetCurrentCol();
    IncrementCurrentRow();
}

void TvExcelExporter::SetSheetName(const QString &aName)
{
    static const QString replaced = QStringLiteral("+/\\*'?[]:");
    QString name = leftAtCharacterBoundary(aName, 31);
    for (QChar &c : name)
        if (replaced.contains(c))
            c = u'_';
    const int sheet = fXlsFile.ActiveSheet();
    // Suffixes pile up on purpose: a name refused twice is tried as "Name 1", then "Name 1 2".
    for (int attempt = 1; !fXlsFile.TryRenameSheet(sheet, name) && attempt < cSheetNameAttempts; ++attempt) {
        const QString suffix = QStringLiteral(" %1").arg(attempt);
        name = leftAtCharacterBoundary(name, 30 - suffix.size()) + suffix;
    }
}

void TvExcelExporter::WriteSheetTitle(const QString &aTitle)
{
    fXlsFile.SetText(fXlsFile.ActiveSheet(), fCurrentRow, fCurrentCol, aTitle, 0);
    NextLine();
    NextLine();
}

void TvExcelExporter::WriteColTitle(const QString &aTitle)
{
    fXlsFile.SetText(fXlsFile.ActiveSheet(), fCurrentRow, fCurrentCol, aTitle, fColTitleFormat);
    advance();
}

void TvExcelExporter::WriteText(const QString &aText, bool aValid)
{
    fXlsFile.SetText(fXlsFile.ActiveSheet(), fCurrentRow, fCurrentCol, aText, aValid ? 0 : fInvalidCellFormat);
    advance();
}

void TvExcelExporter::WriteNumber(double aNumber, int aDecimalPlaces, bool aValid)
{
    const size_t decimals = size_t(std::clamp(aDecimalPlaces, 0, int(fNumberFormats.size()) - 1));
    // NaN or infinity in a numeric cell makes a file that spreadsheet programs refuse to open.
    if (!std::isfinite(aNumber))
        fXlsFile.SetBlank(fXlsFile.ActiveSheet(), fCurrentRow, fCurrentCol, fInvalidNumberFormats[decimals]);
    else
        fXlsFile.SetNumber(fXlsFile.ActiveSheet(), fCurrentRow, fCurrentCol, aNumber,
                           aValid ? fNumberFormats[decimals] : fInvalidNumberFormats[decimals]);
    advance();
}

void TvExcelExporter::AutoFitColumns(int aNumberOfColsToFit)
{
    fXlsFile.AutoFitColumns(fXlsFile.ActiveSheet(), 1, aNumberOfColsToFit);
}

void TvExcelExporter::Save() { fXlsFile.Save(fFileName); }

bool TvExcelExporter::OpenExportedFileInExcel() { return vUi().OpenWithShell(QUrl::fromLocalFile(fFileName)); }

// ---------------------------------------------------------------------------------------------------
// TvExcelImporter

void TvExcelImporter::SetFileName(const QString &aFileName, const TvWorkProgress &aProgress)
{
    fXlsFile.reset();
    fFileName = aFileName;
    fXlsFile = std::make_shared<const TvWorkbookData>(vReadWorkbook(aFileName, {}, aProgress));
    fActiveSheet = fXlsFile->fActiveSheet;
}

void TvExcelImporter::SetActiveSheet(int aSheet)
{
    if (fXlsFile && aSheet >= 1 && aSheet <= int(fXlsFile->fSheets.size()))
        fActiveSheet = aSheet - 1;
}

QString TvExcelImporter::SheetName() const
{
    return fXlsFile ? fXlsFile->fSheets[size_t(fActiveSheet)].Name() : QString();
}

std::optional<TvCellValue> TvExcelImporter::cell(int aRow, int aCol) const
{
    if (!fXlsFile || aRow < 1 || aCol < 1)
        return std::nullopt;
    std::optional<TvCellValue> value = fXlsFile->fSheets[size_t(fActiveSheet)].Cell(aRow, aCol);
    // A value the file holds but that could not be read is named, never taken for an empty cell.
    if (value && value->fKind == TvCellValue::Kind::Unreadable)
        throw EvFile(QStringLiteral("The cell %1%2 of the sheet \"%3\" cannot be read: the workbook holds a value there "
                                    "that this program cannot read.")
                         .arg(vColumnLetters(aCol))
                         .arg(aRow)
                         .arg(SheetName()));
    return value;
}

bool TvExcelImporter::ReadCellNumber(int aRow, int aCol, double &aNumber) const
{
    aNumber = 0;
    const std::optional<TvCellValue> value = cell(aRow, aCol);
    if (!value || value->fKind != TvCellValue::Kind::Number)
        return false;
    aNumber = value->fNumber;
    return true;
}

int TvExcelImporter::ActiveSheetRowCount() const
{
    return fXlsFile && !fXlsFile->fSheets.empty() ? fXlsFile->fSheets[size_t(fActiveSheet)].RowCount() : 0;
}

bool TvExcelImporter::ReadCellFigure(int aRow, int aCol, double &aNumber) const
{
    if (ReadCellNumber(aRow, aCol, aNumber))
        return true;
    QString text;
    return ReadCellText(aRow, aCol, text) && vTryStrToFloat(text, aNumber);
}

bool TvExcelImporter::ReadCellText(int aRow, int aCol, QString &aText) const
{
    aText.clear();
    const std::optional<TvCellValue> value = cell(aRow, aCol);
    if (!value || value->IsEmpty())
        return false;
    aText = vCleanStringSpecialChars(value->PlainText());
    return true;
}

// ---------------------------------------------------------------------------------------------------
// TvXlsFileDisplay

namespace {

// The first rows of a sheet are those the preview opens on; values further down are not measured.
constexpr int cMeasuredRows = 200;
// The widest a column grows to show its values, in average characters: a column of long remarks
// would push every other column out of sight.
constexpr int cWidestValueChars = 40;

// Widens each column of the preview narrower than the values in the sheet's first rows (sample
// numbers such as "DDH001-0012" in a sheet of default widths) to show them whole, up to the widest a
// value may make a column. A column as wide as its values, or wider, keeps its width.
void widenColumnsToValues(const TvSheetData &aSheet, QTableView &aGrid)
{
    const QFontMetrics metrics(aGrid.font());
    std::map<int, int> textWidths; // 1-based column, widest value text in the measured rows
    aSheet.ForEachCell([&](int aRow, int aCol, const TvCellValue &aValue) {
        if (aRow > cMeasuredRows)
            return;
        int &widest = textWidths[aCol];
        widest = std::max(widest, metrics.horizontalAdvance(aValue.PlainText()));
    });
    QHeaderView &columns = *aGrid.horizontalHeader();
    const int widestAllowed = metrics.averageCharWidth() * cWidestValueChars;
    QAbstractItemView &view = aGrid;
    for (const auto &[col, textWidth] : textWidths) {
        const int section = col - 1;
        // The view's own measure adds the cell's margins to the text: asked only of columns whose
        // text alone comes near their width.
        if (textWidth < columns.sectionSize(section) - metrics.averageCharWidth())
            continue;
        const int fitted = std::min(view.sizeHintForColumn(section), widestAllowed);
        if (fitted > columns.sectionSize(section))
            columns.resizeSection(section, fitted);
    }
}

} // namespace

// One sheet as a table: row r, column c of the sheet at model row r - 1, column c - 1, with one empty
// row and column beyond the used ones. Cells are looked up when shown, so the table costs nothing for
// the rectangle up to a stray far cell.
class TvSheetTableModel : public QAbstractTableModel
{
public:
    TvSheetTableModel(std::shared_ptr<const TvWorkbookData> aBook, size_t aSheet)
        : fBook(std::move(aBook)), fSheet(fBook->fSheets[aSheet])
    {
    }

    int rowCount(const QModelIndex &aParent = {}) const override { return aParent.isValid() ? 0 : fSheet.RowCount() + 1; }
    int columnCount(const QModelIndex &aParent = {}) const override
    {
        return aParent.isValid() ? 0 : fSheet.ColCount() + 1;
    }
    QVariant data(const QModelIndex &aIndex, int aRole) const override
    {
        if (aRole != Qt::DisplayRole || !aIndex.isValid())
            return {};
        const std::optional<TvCellValue> value = fSheet.Cell(aIndex.row() + 1, aIndex.column() + 1);
        return value ? value->PlainText() : QString();
    }
    QVariant headerData(int aSection, Qt::Orientation aOrientation, int aRole) const override
    {
        if (aRole != Qt::DisplayRole)
            return {};
        return aOrientation == Qt::Horizontal ? vColumnLetters(aSection + 1) : QString::number(aSection + 1);
    }

private:
    // Shared, not copied: the importer lets its workbook go when it opens another file, or fails
    // to, while the grid may still paint this one; a copy would double what a large sheet costs.
    const std::shared_ptr<const TvWorkbookData> fBook;
    const TvSheetData &fSheet;
};

TvXlsFileDisplay::TvXlsFileDisplay(QTableView *aStringGrid, QTabBar *aTabSet, QLabel *aCurrentWorksheetLabel,
                                   TvExcelImporter *aImporter)
    : fStringGrid(aStringGrid), fTabSet(aTabSet), fCurrentWorksheetLabel(aCurrentWorksheetLabel),
      fExcelImporter(aImporter)
{
    fTabConnection = QObject::connect(aTabSet, &QTabBar::currentChanged, aTabSet, [this](int aIndex) {
        if (aIndex >= 0)
            showSheet(aIndex + 1);
    });
}

TvXlsFileDisplay::~TvXlsFileDisplay()
{
    QObject::disconnect(fTabConnection);
    if (fStringGrid && fStringGrid->model() == fModel.get())
        fStringGrid->setModel(nullptr);
}

int TvXlsFileDisplay::ColWidthToPixels(double aCharacters)
{
    // Seven pixels a character of the default font plus five of cell margin, as spreadsheets draw it.
    return aCharacters <= 0 ? 0 : int(std::lround(aCharacters * 7 + 5));
}

int TvXlsFileDisplay::RowHeightToPixels(double aPoints) { return int(std::lround(aPoints * 96 / 72)); }

void TvXlsFileDisplay::DisplayFile()
{
    const TvWorkbookData *book = fExcelImporter->XlsFile();
    if (!book) {
        clear();
        return;
    }
    if (!fTabSet)
        return;
    fSettingWorksheet = true;
    while (fTabSet->count() > 0)
        fTabSet->removeTab(fTabSet->count() - 1);
    for (const TvSheetData &sheet : book->fSheets)
        fTabSet->addTab(sheet.Name());
    fSettingWorksheet = false;
    showSheet(fExcelImporter->ActiveSheet());
}

void TvXlsFileDisplay::clear()
{
    // No workbook open (the last file could not be read): show nothing rather than a workbook that
    // the import would no longer read.
    fSettingWorksheet = true;
    if (fTabSet)
        while (fTabSet->count() > 0)
            fTabSet->removeTab(fTabSet->count() - 1);
    fSettingWorksheet = false;
    if (fStringGrid)
        fStringGrid->setModel(nullptr);
    fModel.reset();
    if (fCurrentWorksheetLabel)
        fCurrentWorksheetLabel->clear();
}

void TvXlsFileDisplay::showSheet(int aSheet)
{
    const TvWorkbookData *book = fExcelImporter->XlsFile();
    if (fSettingWorksheet || !book || !fStringGrid)
        return;
    fSettingWorksheet = true;
    struct Reset
    {
        bool &fFlag;
        ~Reset() { fFlag = false; }
    } reset{fSettingWorksheet};

    fExcelImporter->SetActiveSheet(aSheet);
    const TvSheetData &sheet = book->fSheets[size_t(fExcelImporter->ActiveSheet() - 1)];
    if (fCurrentWorksheetLabel)
        fCurrentWorksheetLabel->setText(sheet.Name());

    auto model = std::make_unique<TvSheetTableModel>(fExcelImporter->SharedXlsFile(), size_t(fExcelImporter->ActiveSheet() - 1));
    fStringGrid->setModel(model.get());
    fModel = std::move(model);

    QHeaderView *columns = fStringGrid->horizontalHeader();
    QHeaderView *rows = fStringGrid->verticalHeader();
    columns->setDefaultSectionSize(ColWidthToPixels(sheet.DefaultColWidth()));
    rows->setDefaultSectionSize(RowHeightToPixels(sheet.DefaultRowHeight()));
    for (int col = 1; col <= sheet.ColCount() + 1; ++col)
        if (const int pixels = ColWidthToPixels(sheet.ColWidth(col)); pixels != columns->defaultSectionSize())
            columns->resizeSection(col - 1, pixels);
    for (const auto &[row, height] : sheet.RowHeights())
        if (row <= sheet.RowCount() + 1)
            rows->resizeSection(row - 1, RowHeightToPixels(height));
    widenColumnsToValues(sheet, *fStringGrid);

    if (fTabSet)
        fTabSet->setCurrentIndex(fExcelImporter->ActiveSheet() - 1);
    if (fOnSetActiveSheet)
        fOnSetActiveSheet(this);
}

// ---------------------------------------------------------------------------------------------------
// TvCSVWriter

namespace {

constexpr qsizetype cCSVBufferBytes = 1 << 16;

} // namespace

TvCSVWriter::TvCSVWriter(const QString &aFileName) : fWriter(std::make_unique<TvFileWriter>(aFileName, aFileName))
{
    fBuffer.reserve(2 * cCSVBufferBytes);
}

TvCSVWriter::~TvCSVWriter()
{
    if (!fWriter)
        return;
    try {
        fWriter->Write(fBuffer);
    } catch (const EvException &) {
        // Close reports it; a writer left without Close has nobody to tell.
    }
}

void TvCSVWriter::flush()
{
    fWriter->Write(fBuffer);
    fBuffer.resize(0); // keeps the room already taken
}

void TvCSVWriter::openField()
{
    if (fCurrentColIdx++ > 0)
        fBuffer += char(fDelimiter.unicode());
    fBuffer += char(fQuoteChar.unicode());
}

void TvCSVWriter::WriteField(const QString &aValue)
{
    openField();
    const char quote = char(fQuoteChar.unicode());
    const char delimiter = char(fDelimiter.unicode());
    // Text all in ASCII (every number, most codes) is copied straight into the gathered bytes, less
    // its quotes and commas; from the first other character on it is converted as a whole.
    const qsizetype start = fBuffer.size();
    fBuffer.resize(start + aValue.size());
    char *const begin = fBuffer.data() + start;
    char *out = begin;
    qsizetype i = 0;
    for (; i < aValue.size(); ++i) {
        const char16_t c = aValue[i].unicode();
        if (c >= 0x80)
            break;
        if (c != quote && c != delimiter)
            *out++ = char(c);
    }
    fBuffer.resize(start + (out - begin));
    if (i < aValue.size()) {
        QString rest = aValue.mid(i);
        rest.remove(fQuoteChar);
        rest.remove(fDelimiter);
        fBuffer += rest.toUtf8();
    }
    fBuffer += quote;
}

void TvCSVWriter::WriteNumber(double aNumber, int aDecimalPlaces)
{
    // The field is quoted, so a decimal comma is safe inside it; deleting it would turn 2,50 into 250.
    openField();
    vAppendFormattedFloat(fBuffer, aNumber, aDecimalPlaces < 0 ? 2 : aDecimalPlaces);
    fBuffer += char(fQuoteChar.unicode());
}

void TvCSVWriter::NewLine()
{
    fBuffer += "\r\n";
    fCurrentColIdx = 0;
    if (fBuffer.size() >= cCSVBufferBytes)
        flush();
}

void TvCSVWriter::Close()
{
    if (!fWriter)
        return;
    flush();
    const std::unique_ptr<TvFileWriter> writer = std::move(fWriter);
    writer->Close();
}
