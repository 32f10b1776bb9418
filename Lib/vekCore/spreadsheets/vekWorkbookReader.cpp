#include "spreadsheets/vekWorkbookReader.h"

#include "persistence/vekExceptions.h"
#include "platform/vekZipFile.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QLocale>

#include <freexl.h>
#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>

// ---------------------------------------------------------------------------------------------------
// Cells and sheets

QString TvCellValue::PlainText() const
{
    switch (fKind) {
    case Kind::Empty:
        return {};
    case Kind::Number:
        return QString::number(fNumber, 'g', QLocale::FloatingPointShortest);
    case Kind::Boolean:
        return fNumber != 0 ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case Kind::Text:
    case Kind::Error:
        return fText;
    }
    return {};
}

TvSheetData::Row *TvSheetData::findRow(int aRow)
{
    return const_cast<Row *>(std::as_const(*this).findRow(aRow));
}

const TvSheetData::Row *TvSheetData::findRow(int aRow) const
{
    const auto it = std::lower_bound(fRows.begin(), fRows.end(), aRow, [](const Row &r, int row) { return r.fRow < row; });
    return it != fRows.end() && it->fRow == aRow ? &*it : nullptr;
}

void TvSheetData::SetCell(int aRow, int aCol, TvCellValue aValue)
{
    if (aRow < 1 || aCol < 1 || aValue.IsEmpty())
        return;
    // Files list rows and cells in order, so the common case appends.
    if (fRows.empty() || fRows.back().fRow < aRow)
        fRows.push_back(Row{aRow, {}});
    Row *row = fRows.back().fRow == aRow ? &fRows.back() : findRow(aRow);
    if (!row) {
        const auto it = std::lower_bound(fRows.begin(), fRows.end(), aRow, [](const Row &r, int n) { return r.fRow < n; });
        row = &*fRows.insert(it, Row{aRow, {}});
    }
    auto &cells = row->fCells;
    if (cells.empty() || cells.back().first < aCol) {
        cells.emplace_back(aCol, std::move(aValue));
    } else {
        const auto it = std::lower_bound(cells.begin(), cells.end(), aCol, [](const auto &c, int n) { return c.first < n; });
        if (it != cells.end() && it->first == aCol)
            it->second = std::move(aValue);
        else
            cells.emplace(it, aCol, std::move(aValue));
    }
    fRowCount = std::max(fRowCount, aRow);
    fColCount = std::max(fColCount, aCol);
}

const TvCellValue *TvSheetData::Cell(int aRow, int aCol) const
{
    const Row *row = findRow(aRow);
    if (!row)
        return nullptr;
    const auto &cells = row->fCells;
    const auto it = std::lower_bound(cells.begin(), cells.end(), aCol, [](const auto &c, int n) { return c.first < n; });
    return it != cells.end() && it->first == aCol ? &it->second : nullptr;
}

void TvSheetData::ForEachCell(const std::function<void(int, int, const TvCellValue &)> &aProc) const
{
    for (const Row &row : fRows)
        for (const auto &[col, value] : row.fCells)
            aProc(row.fRow, col, value);
}

double TvSheetData::ColWidth(int aCol) const
{
    for (auto it = fColWidths.rbegin(); it != fColWidths.rend(); ++it)
        if (it->fFirst <= aCol && aCol <= it->fLast)
            return it->fWidth;
    return fDefaultColWidth;
}

double TvSheetData::RowHeight(int aRow) const
{
    const auto it = std::lower_bound(fRowHeights.begin(), fRowHeights.end(), aRow,
                                     [](const auto &h, int n) { return h.first < n; });
    return it != fRowHeights.end() && it->first == aRow ? it->second : fDefaultRowHeight;
}

void TvSheetData::SetColWidths(int aFirstCol, int aLastCol, double aWidth)
{
    fColWidths.push_back(ColRange{aFirstCol, aLastCol, aWidth});
}

void TvSheetData::SetRowHeight(int aRow, double aHeight)
{
    const auto it = std::lower_bound(fRowHeights.begin(), fRowHeights.end(), aRow,
                                     [](const auto &h, int n) { return h.first < n; });
    if (it != fRowHeights.end() && it->first == aRow)
        it->second = aHeight;
    else
        fRowHeights.emplace(it, aRow, aHeight);
}

QString vColumnLetters(int aCol)
{
    QString letters;
    for (int n = aCol; n > 0; n = (n - 1) / 26)
        letters.prepend(QChar(u'A' + (n - 1) % 26));
    return letters;
}

namespace {

// The largest sheet a workbook can hold; cells claimed beyond it are not cells.
constexpr int cMaxRows = 1048576;
constexpr int cMaxCols = 16384;

[[noreturn]] void failRead(const QString &aFileName, const QString &aReason)
{
    throw EvFile(QStringLiteral("Cannot read workbook \"%1\": %2").arg(QDir::toNativeSeparators(aFileName), aReason));
}

// Day counts of the two date systems that workbooks use.
QDate dateEpoch(bool a1904) { return a1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30); }

// "YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS", "HH:MM:SS" (also with a "T" and fractions of seconds) as a
// serial day number in the given date system; false when the text is none of these.
bool dateTextToSerial(const QString &aText, bool a1904, double &aSerial)
{
    const QString text = aText.trimmed();
    double days = 0;
    QString timeText;
    if (text.size() >= 10 && text.at(4) == u'-') {
        const QDate date = QDate::fromString(text.left(10), Qt::ISODate);
        if (!date.isValid())
            return false;
        days = double(dateEpoch(a1904).daysTo(date));
        timeText = text.mid(11);
    } else {
        timeText = text;
    }
    if (!timeText.isEmpty()) {
        const QTime time = QTime::fromString(timeText.left(12), timeText.size() > 8 ? Qt::ISODateWithMs : Qt::ISODate);
        if (!time.isValid())
            return false;
        days += time.msecsSinceStartOfDay() / 86400000.0;
    }
    aSerial = days;
    return true;
}

// ---------------------------------------------------------------------------------------------------
// .xls through freexl

struct FreeXLCloser
{
    void operator()(const void *aHandle) const { freexl_close(aHandle); }
};

TvWorkbookData readXls(const QString &aFileName)
{
    const void *rawHandle = nullptr;
    const int opened = freexl_open(QFile::encodeName(aFileName).constData(), &rawHandle);
    std::unique_ptr<const void, FreeXLCloser> handle(rawHandle);
    if (opened != FREEXL_OK)
        failRead(aFileName, QStringLiteral("not a readable .xls workbook (error %1)").arg(opened));

    unsigned int info = 0;
    if (freexl_get_info(handle.get(), FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED)
        failRead(aFileName, QStringLiteral("the workbook is protected by a password"));
    freexl_get_info(handle.get(), FREEXL_BIFF_DATEMODE, &info);
    const bool is1904 = info == FREEXL_BIFF_DATEMODE_1904;
    unsigned int sheetCount = 0;
    freexl_get_info(handle.get(), FREEXL_BIFF_SHEET_COUNT, &sheetCount);

    TvWorkbookData book;
    for (unsigned short s = 0; s < sheetCount; ++s) {
        const char *name = nullptr;
        if (freexl_get_worksheet_name(handle.get(), s, &name) != FREEXL_OK
            || freexl_select_active_worksheet(handle.get(), s) != FREEXL_OK)
            failRead(aFileName, QStringLiteral("worksheet %1 cannot be read").arg(s + 1));
        TvSheetData sheet(QString::fromUtf8(name));
        unsigned int rows = 0;
        unsigned short cols = 0;
        freexl_worksheet_dimensions(handle.get(), &rows, &cols);
        for (unsigned int r = 0; r < rows; ++r) {
            for (unsigned short c = 0; c < cols; ++c) {
                FreeXL_CellValue cell;
                if (freexl_get_cell_value(handle.get(), r, c, &cell) != FREEXL_OK)
                    continue;
                TvCellValue value;
                switch (cell.type) {
                case FREEXL_CELL_INT:
                    value = TvCellValue::Number(cell.value.int_value);
                    break;
                case FREEXL_CELL_DOUBLE:
                    value = TvCellValue::Number(cell.value.double_value);
                    break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT:
                    value = TvCellValue::Text(QString::fromUtf8(cell.value.text_value));
                    break;
                case FREEXL_CELL_DATE:
                case FREEXL_CELL_DATETIME:
                case FREEXL_CELL_TIME: {
                    // freexl hands dates over as text; the workbook stored the day number.
                    const QString text = QString::fromUtf8(cell.value.text_value);
                    double serial = 0;
                    value = dateTextToSerial(text, is1904, serial) ? TvCellValue::Number(serial) : TvCellValue::Text(text);
                    break;
                }
                default:
                    break;
                }
                sheet.SetCell(int(r) + 1, int(c) + 1, std::move(value));
            }
        }
        book.fSheets.push_back(std::move(sheet));
    }
    // The BIFF reader does not tell which sheet was active: the first one is.
    book.fActiveSheet = 0;
    return book;
}

// ---------------------------------------------------------------------------------------------------
// .xlsx: a zip of XML parts

// No single part of a workbook we can import comes near this; a larger one is a damaged or hostile file.
constexpr quint64 cMaxPartSize = quint64(1) << 30;

// Element names may carry a namespace prefix ("x:row"); only the local name counts.
bool isNamed(const pugi::xml_node &aNode, const char *aLocalName)
{
    const char *name = aNode.name();
    const char *colon = std::strchr(name, ':');
    return std::strcmp(colon ? colon + 1 : name, aLocalName) == 0;
}

pugi::xml_node child(const pugi::xml_node &aNode, const char *aLocalName)
{
    for (pugi::xml_node c = aNode.first_child(); c; c = c.next_sibling())
        if (isNamed(c, aLocalName))
            return c;
    return {};
}

pugi::xml_attribute attribute(const pugi::xml_node &aNode, const char *aLocalName)
{
    for (pugi::xml_attribute a = aNode.first_attribute(); a; a = a.next_attribute()) {
        const char *name = a.name();
        const char *colon = std::strchr(name, ':');
        if (std::strcmp(colon ? colon + 1 : name, aLocalName) == 0)
            return a;
    }
    return {};
}

// Text of a string item: the <t> itself, or the runs of rich text joined; phonetic hints left out.
// Characters XML cannot carry are stored as _xHHHH_.
QString stringItemText(const pugi::xml_node &aItem)
{
    std::string utf8;
    for (pugi::xml_node c = aItem.first_child(); c; c = c.next_sibling()) {
        if (isNamed(c, "t"))
            utf8 += c.text().get();
        else if (isNamed(c, "r"))
            utf8 += child(c, "t").text().get();
    }
    QString text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    for (qsizetype at = text.indexOf(QLatin1String("_x")); at >= 0 && at + 7 <= text.size();
         at = text.indexOf(QLatin1String("_x"), at + 1)) {
        if (text.at(at + 6) != u'_')
            continue;
        bool ok = false;
        const ushort code = text.mid(at + 2, 4).toUShort(&ok, 16);
        if (ok)
            text.replace(at, 7, QChar(code));
    }
    return text;
}

bool parseNumber(const char *aText, double &aValue)
{
    while (*aText == ' ')
        ++aText;
    const char *end = aText + std::strlen(aText);
    const auto result = std::from_chars(aText, end, aValue);
    return result.ec == std::errc() && result.ptr != aText;
}

// "AB12" -> column 28, row 12; false for anything else.
bool parseCellRef(const char *aRef, int &aRow, int &aCol)
{
    int col = 0, row = 0;
    const char *p = aRef;
    for (; (*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z'); ++p) {
        col = col * 26 + ((*p & 0x1F));
        if (col > cMaxCols)
            return false;
    }
    if (p == aRef)
        return false;
    const char *digits = p;
    for (; *p >= '0' && *p <= '9'; ++p) {
        row = row * 10 + (*p - '0');
        if (row > cMaxRows)
            return false;
    }
    if (p == digits || *p || row < 1)
        return false;
    aRow = row;
    aCol = col;
    return true;
}

// One XML part of the package, parsed in place: the document points into the bytes it keeps.
struct XmlPart
{
    QByteArray fData;
    pugi::xml_document fDocument;
    pugi::xml_node Root() const { return fDocument.document_element(); }
};

struct Relation
{
    QString fId;
    QString fType;
    QString fPath; // resolved against the folder of the part that names it
};

class XlsxReader
{
public:
    explicit XlsxReader(const QString &aFileName) : fFileName(aFileName), fZip(aFileName) {}

    TvWorkbookData Read()
    {
        const QString workbookPath = officeDocumentPath();
        const std::unique_ptr<XmlPart> workbook = parsePart(workbookPath, true);
        const pugi::xml_node root = workbook->Root();
        const std::vector<Relation> relations = readRelations(workbookPath);

        fIs1904 = attribute(child(root, "workbookPr"), "date1904").as_bool();
        for (const Relation &relation : relations)
            if (relation.fType.endsWith(QLatin1String("/sharedStrings")))
                readSharedStrings(relation.fPath);

        // Sheet parts are found through the workbook's relations: their file names mean nothing.
        TvWorkbookData book;
        for (pugi::xml_node sheet = child(root, "sheets").first_child(); sheet; sheet = sheet.next_sibling()) {
            if (!isNamed(sheet, "sheet"))
                continue;
            const QString name = QString::fromUtf8(sheet.attribute("name").value());
            const QString id = QString::fromUtf8(attribute(sheet, "id").value());
            const auto relation =
                std::find_if(relations.begin(), relations.end(), [&](const Relation &r) { return r.fId == id; });
            if (relation == relations.end())
                failRead(fFileName, QStringLiteral("the worksheet \"%1\" has no part").arg(name));
            book.fSheets.push_back(readSheet(name, relation->fPath));
        }
        if (book.fSheets.empty())
            failRead(fFileName, QStringLiteral("the workbook holds no worksheet"));
        const int active = child(child(root, "bookViews"), "workbookView").attribute("activeTab").as_int(0);
        book.fActiveSheet = std::clamp(active, 0, int(book.fSheets.size()) - 1);
        return book;
    }

private:
    // A missing optional part reads as an empty document.
    std::unique_ptr<XmlPart> parsePart(const QString &aPath, bool aRequired)
    {
        auto part = std::make_unique<XmlPart>();
        const qint64 index = fZip.IndexOf(aPath);
        if (index < 0) {
            if (aRequired)
                failRead(fFileName, QStringLiteral("the part \"%1\" is missing").arg(aPath));
            return part;
        }
        part->fData = fZip.ReadEntry(index, cMaxPartSize);
        const pugi::xml_parse_result result = part->fDocument.load_buffer_inplace(
            part->fData.data(), size_t(part->fData.size()), pugi::parse_default | pugi::parse_ws_pcdata_single);
        if (!result)
            failRead(fFileName,
                     QStringLiteral("the part \"%1\" is damaged (%2)").arg(aPath, QString::fromUtf8(result.description())));
        return part;
    }

    std::vector<Relation> readRelations(const QString &aPartPath)
    {
        const QString folder = aPartPath.left(aPartPath.lastIndexOf(u'/') + 1);
        const QString relsPath = folder + QStringLiteral("_rels/") + aPartPath.mid(folder.size()) + QStringLiteral(".rels");
        const std::unique_ptr<XmlPart> rels = parsePart(relsPath, false);
        std::vector<Relation> relations;
        for (pugi::xml_node r = rels->Root().first_child(); r; r = r.next_sibling()) {
            if (!isNamed(r, "Relationship") || std::strcmp(r.attribute("TargetMode").value(), "External") == 0)
                continue;
            const QString target = QString::fromUtf8(r.attribute("Target").value());
            relations.push_back(Relation{QString::fromUtf8(r.attribute("Id").value()),
                                         QString::fromUtf8(r.attribute("Type").value()),
                                         target.startsWith(u'/') ? target.mid(1) : QDir::cleanPath(folder + target)});
        }
        return relations;
    }

    QString officeDocumentPath()
    {
        for (const Relation &relation : readRelations(QString()))
            if (relation.fType.endsWith(QLatin1String("/officeDocument")))
                return relation.fPath;
        return QStringLiteral("xl/workbook.xml");
    }

    void readSharedStrings(const QString &aPath)
    {
        const std::unique_ptr<XmlPart> strings = parsePart(aPath, false);
        for (pugi::xml_node si = strings->Root().first_child(); si; si = si.next_sibling())
            if (isNamed(si, "si"))
                fSharedStrings.push_back(stringItemText(si));
    }

    TvCellValue cellValue(const pugi::xml_node &aCell)
    {
        const char *type = attribute(aCell, "t").value();
        if (std::strcmp(type, "inlineStr") == 0)
            return TvCellValue::Text(stringItemText(child(aCell, "is")));
        // A formula cell is read by the value it was last calculated to.
        const pugi::xml_node v = child(aCell, "v");
        if (!v)
            return {};
        const char *text = v.text().get();
        if (*type == 0 || std::strcmp(type, "n") == 0) {
            double number = 0;
            return parseNumber(text, number) ? TvCellValue::Number(number) : TvCellValue{};
        }
        if (std::strcmp(type, "s") == 0) {
            const int index = v.text().as_int(-1);
            return index >= 0 && size_t(index) < fSharedStrings.size() ? TvCellValue::Text(fSharedStrings[size_t(index)])
                                                                       : TvCellValue{};
        }
        if (std::strcmp(type, "str") == 0)
            return TvCellValue::Text(QString::fromUtf8(text));
        if (std::strcmp(type, "b") == 0)
            return TvCellValue::Boolean(std::strcmp(text, "1") == 0 || std::strcmp(text, "true") == 0);
        if (std::strcmp(type, "e") == 0)
            return TvCellValue::Error(QString::fromUtf8(text));
        if (std::strcmp(type, "d") == 0) {
            double serial = 0;
            return dateTextToSerial(QString::fromUtf8(text), fIs1904, serial) ? TvCellValue::Number(serial)
                                                                               : TvCellValue::Text(QString::fromUtf8(text));
        }
        return {};
    }

    TvSheetData readSheet(const QString &aName, const QString &aPath)
    {
        TvSheetData sheet(aName);
        const std::unique_ptr<XmlPart> part = parsePart(aPath, true);
        const pugi::xml_node root = part->Root();

        const pugi::xml_node format = child(root, "sheetFormatPr");
        if (const pugi::xml_attribute height = format.attribute("defaultRowHeight"))
            sheet.SetDefaultRowHeight(height.as_double(15.0));
        if (const pugi::xml_attribute width = format.attribute("defaultColWidth"))
            sheet.SetDefaultColWidth(width.as_double(8.43));
        else if (const pugi::xml_attribute base = format.attribute("baseColWidth"))
            sheet.SetDefaultColWidth(base.as_double(8) + 0.43);
        for (pugi::xml_node col = child(child(root, "cols"), "col"); col; col = col.next_sibling()) {
            const int first = col.attribute("min").as_int(0), last = col.attribute("max").as_int(0);
            if (first >= 1 && last >= first)
                sheet.SetColWidths(first, std::min(last, cMaxCols),
                                   col.attribute("hidden").as_bool() ? 0.0 : col.attribute("width").as_double(8.43));
        }

        int rowNumber = 0;
        for (pugi::xml_node row = child(root, "sheetData").first_child(); row; row = row.next_sibling()) {
            if (!isNamed(row, "row"))
                continue;
            // Rows and cells without a reference follow the one before them.
            rowNumber = row.attribute("r").as_int(rowNumber + 1);
            if (rowNumber < 1 || rowNumber > cMaxRows)
                continue;
            if (const pugi::xml_attribute height = row.attribute("ht"))
                sheet.SetRowHeight(rowNumber, row.attribute("hidden").as_bool() ? 0.0 : height.as_double());
            int colNumber = 0;
            for (pugi::xml_node cell = row.first_child(); cell; cell = cell.next_sibling()) {
                if (!isNamed(cell, "c"))
                    continue;
                int r = rowNumber, c = colNumber + 1;
                if (const pugi::xml_attribute ref = cell.attribute("r"); ref && !parseCellRef(ref.value(), r, c))
                    continue;
                colNumber = c;
                if (c <= cMaxCols)
                    sheet.SetCell(r, c, cellValue(cell));
            }
        }
        return sheet;
    }

    QString fFileName;
    TvZipReader fZip;
    std::vector<QString> fSharedStrings;
    bool fIs1904 = false;
};

} // namespace

TvWorkbookData vReadWorkbook(const QString &aFileName)
{
    QFile file(aFileName);
    if (!file.open(QIODevice::ReadOnly))
        failRead(aFileName, file.errorString());
    const QByteArray magic = file.read(4);
    file.close();
    if (magic == QByteArray::fromHex("D0CF11E0"))
        return readXls(aFileName);
    if (magic.startsWith("PK"))
        return XlsxReader(aFileName).Read();
    failRead(aFileName, QStringLiteral("the file is neither an .xls nor an .xlsx workbook"));
}
