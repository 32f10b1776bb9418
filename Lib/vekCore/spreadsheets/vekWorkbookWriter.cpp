#include "spreadsheets/vekWorkbookWriter.h"

#include "persistence/vekExceptions.h"
#include "persistence/vekTempFile.h"
#include "platform/vekZipFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include <pugixml.hpp>
#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <iterator>
#include <limits>
#include <memory>

namespace {

constexpr int cMaxRows = 1048576;
constexpr int cMaxCols = 16384;
constexpr qsizetype cMaxTextLength = 32767; // the most a cell can hold
constexpr double cMaxColWidth = 255;

// Blue-green-red to the red-green-blue of the file; black is a colour of its own there, as 0 means
// "automatic".
lxw_color_t fileColor(quint32 aBGR)
{
    const quint32 rgb = ((aBGR & 0xFF) << 16) | (aBGR & 0xFF00) | ((aBGR >> 16) & 0xFF);
    return rgb == 0 ? lxw_color_t(LXW_COLOR_BLACK) : rgb;
}

// Width of one character in widths of the digit "0" of the default font: close enough to fit a
// column without measuring a font that the machine opening the file may not have.
double charWidth(QChar aChar)
{
    static const QString narrow = QStringLiteral("iljtfrI.,;:'!|() -[]");
    static const QString wide = QStringLiteral("mwMW@%");
    if (narrow.contains(aChar))
        return 0.55;
    if (wide.contains(aChar))
        return 1.4;
    if (aChar.isUpper())
        return 1.15;
    // East Asian ideographs and full-width forms take two columns.
    if (aChar.unicode() >= 0x1100 && (aChar.script() == QChar::Script_Han || aChar.script() == QChar::Script_Hangul
                                      || aChar.script() == QChar::Script_Hiragana || aChar.script() == QChar::Script_Katakana))
        return 2.0;
    return 1.0;
}

double textWidth(const QString &aText)
{
    double width = 0;
    for (const QChar c : aText)
        width += charWidth(c);
    return width;
}

// The width of a number shown in fixed point with aDecimals decimals, without formatting it: every
// digit is as wide as "0", the point and the minus sign are narrow.
double fixedPointWidth(double aValue, int aDecimals)
{
    static constexpr double cPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    constexpr int cExact = int(std::size(cPowers)) - 1;
    const double rounded = aDecimals <= cExact ? std::round(std::fabs(aValue) * cPowers[aDecimals]) : cPowers[cExact];
    if (rounded >= cPowers[cExact])
        return textWidth(QString::number(aValue, 'f', aDecimals));
    const double whole = std::floor(rounded / cPowers[aDecimals]);
    int digits = 1;
    while (whole >= cPowers[digits])
        ++digits;
    return digits + aDecimals + (aDecimals > 0 ? charWidth(u'.') : 0) + (aValue < 0 ? charWidth(u'-') : 0);
}

int decimalsOf(const QString &aNumberFormat)
{
    const qsizetype point = aNumberFormat.indexOf(u'.');
    return point < 0 ? 0 : int(aNumberFormat.size() - point - 1);
}

// A workbook stores characters that XML cannot carry as "_xHHHH_", so a text that holds such a
// sequence literally would read back as another character. The format's answer is to store the
// underscore that starts it as "_x005F_".
std::string escapeLiteralEscapes(const std::string &aText)
{
    const auto isHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
    const auto startsEscape = [&](size_t at) {
        return at + 7 <= aText.size() && aText[at] == '_' && aText[at + 1] == 'x' && isHex(aText[at + 2])
               && isHex(aText[at + 3]) && isHex(aText[at + 4]) && isHex(aText[at + 5]) && aText[at + 6] == '_';
    };
    std::string escaped;
    escaped.reserve(aText.size());
    for (size_t at = 0; at < aText.size(); ++at) {
        if (startsEscape(at))
            escaped += "_x005F_";
        else
            escaped += aText[at];
    }
    return escaped;
}

struct WorkbookCloser
{
    void operator()(lxw_workbook *aBook) const
    {
        // Closing also writes: it is only reached here when Save failed before its own close.
        workbook_close(aBook);
    }
};

} // namespace

TvWorkbookWriter::TvWorkbookWriter(int aSheetCount)
{
    AddFormat(TvCellFormat{});
    for (int i = 1; i <= std::max(aSheetCount, 1); ++i)
        fSheets.push_back(Sheet{QStringLiteral("Sheet%1").arg(i), {}, {}, {}});
}

int TvWorkbookWriter::AddFormat(const TvCellFormat &aFormat)
{
    fFormats.push_back(aFormat);
    fFormatDecimals.push_back(decimalsOf(aFormat.fNumberFormat));
    return int(fFormats.size()) - 1;
}

bool TvWorkbookWriter::TryRenameSheet(int aSheet, const QString &aName)
{
    static const QString forbidden = QStringLiteral("[]:*?/\\");
    if (aName.isEmpty() || aName.size() > 31 || aName.startsWith(u'\'') || aName.endsWith(u'\'')
        || !aName.isValidUtf16())
        return false;
    if (std::any_of(aName.begin(), aName.end(), [](QChar c) { return forbidden.contains(c); }))
        return false;
    for (int i = 0; i < SheetCount(); ++i)
        if (i != aSheet && fSheets[size_t(i)].fName.compare(aName, Qt::CaseInsensitive) == 0)
            return false;
    sheet(aSheet).fName = aName;
    return true;
}

TvWorkbookWriter::Cell &TvWorkbookWriter::cell(int aSheet, int aRow, int aCol, int aFormat)
{
    if (aRow < 1 || aRow > cMaxRows || aCol < 1 || aCol > cMaxCols)
        throw EvException(QStringLiteral("A worksheet has no cell at row %1, column %2 (it holds at most %3 rows and %4 columns).")
                              .arg(aRow)
                              .arg(aCol)
                              .arg(cMaxRows)
                              .arg(cMaxCols));
    auto &rows = sheet(aSheet).fRows;
    if (rows.size() < size_t(aRow))
        rows.resize(size_t(aRow));
    auto &row = rows[size_t(aRow - 1)];
    if (row.size() < size_t(aCol))
        row.resize(size_t(aCol));
    Cell &result = row[size_t(aCol - 1)];
    result.fFormat = quint16(std::clamp(aFormat, 0, int(fFormats.size()) - 1));
    return result;
}

void TvWorkbookWriter::SetText(int aSheet, int aRow, int aCol, const QString &aText, int aFormat)
{
    Cell &target = cell(aSheet, aRow, aCol, aFormat);
    auto &texts = sheet(aSheet).fTexts;
    std::string text = aText.left(cMaxTextLength).toStdString();
    if (target.fKind == Cell::Kind::Text) {
        texts[target.fText] = std::move(text);
    } else {
        target.fKind = Cell::Kind::Text;
        target.fText = quint32(texts.size());
        texts.push_back(std::move(text));
    }
}

void TvWorkbookWriter::SetNumber(int aSheet, int aRow, int aCol, double aValue, int aFormat)
{
    if (!std::isfinite(aValue))
        throw EvAssertion(QStringLiteral("A number that is not finite cannot be written into a workbook."));
    Cell &target = cell(aSheet, aRow, aCol, aFormat);
    target.fKind = Cell::Kind::Number;
    target.fNumber = aValue;
}

void TvWorkbookWriter::SetBlank(int aSheet, int aRow, int aCol, int aFormat)
{
    Cell &target = cell(aSheet, aRow, aCol, aFormat);
    target.fKind = Cell::Kind::Blank;
}

double TvWorkbookWriter::shownWidth(const Sheet &aSheet, const Cell &aCell) const
{
    if (aCell.fKind == Cell::Kind::Text)
        return textWidth(QString::fromStdString(aSheet.fTexts[aCell.fText]));
    if (aCell.fKind != Cell::Kind::Number)
        return 0;
    if (fFormats[aCell.fFormat].fNumberFormat.isEmpty())
        return textWidth(QString::number(aCell.fNumber, 'g', 11));
    return fixedPointWidth(aCell.fNumber, fFormatDecimals[aCell.fFormat]);
}

void TvWorkbookWriter::AutoFitColumns(int aSheet, int aFirstCol, int aLastCol)
{
    Sheet &target = sheet(aSheet);
    const int first = std::max(aFirstCol, 1), last = std::min(aLastCol, cMaxCols);
    if (first > last)
        return;
    // One pass over the rows, the widest text of each column kept.
    std::vector<double> widest(size_t(last - first + 1), 0.0);
    for (const auto &row : target.fRows)
        for (int col = first; col <= std::min(last, int(row.size())); ++col)
            widest[size_t(col - first)] = std::max(widest[size_t(col - first)], shownWidth(target, row[size_t(col - 1)]));
    for (int col = first; col <= last; ++col) {
        // An empty column keeps the default width; others get a little room on both sides.
        if (const double width = widest[size_t(col - first)]; width > 0)
            target.fColWidths[col] = std::min(std::ceil((width + 1.0) * 4) / 4, cMaxColWidth);
        else
            target.fColWidths.erase(col);
    }
}

double TvWorkbookWriter::ColWidth(int aSheet, int aCol) const
{
    const auto &widths = sheet(aSheet).fColWidths;
    const auto it = widths.find(aCol);
    return it == widths.end() ? LXW_DEF_COL_WIDTH : it->second;
}

void TvWorkbookWriter::Save(const QString &aFileName) const
{
    const auto fail = [&](const QString &aReason) {
        throw EvFile(QStringLiteral("Cannot create file \"%1\". %2").arg(QDir::toNativeSeparators(aFileName), aReason));
    };
    TvTempFileBeside temp(aFileName);
    // The library assembles each part of the file in a scratch file first. In the system's
    // temporary folder a full disk there would be told as the target's, and a scratch file cut
    // short there goes into the workbook unnoticed; beside the target, they share its disk.
    QByteArray scratchFolder = QFile::encodeName(QFileInfo(temp.Path()).absolutePath());
    lxw_workbook_options options{};
    options.tmpdir = scratchFolder.data();
    std::unique_ptr<lxw_workbook, WorkbookCloser> book(workbook_new_opt(QFile::encodeName(temp.Path()).constData(), &options));
    if (!book)
        fail(QStringLiteral("The workbook cannot be started."));

    std::vector<lxw_format *> formats;
    for (const TvCellFormat &format : fFormats) {
        lxw_format *fileFormat = workbook_add_format(book.get());
        if (!format.fNumberFormat.isEmpty())
            format_set_num_format(fileFormat, format.fNumberFormat.toUtf8().constData());
        if (format.fThinBorder) {
            format_set_border(fileFormat, LXW_BORDER_THIN);
            format_set_border_color(fileFormat, fileColor(format.fBorderColor));
        }
        if (format.fSolidFill) {
            format_set_pattern(fileFormat, LXW_PATTERN_SOLID);
            format_set_bg_color(fileFormat, fileColor(format.fFillColor));
        }
        formats.push_back(fileFormat);
    }

    for (int s = 0; s < SheetCount(); ++s) {
        const Sheet &source = fSheets[size_t(s)];
        lxw_worksheet *target = workbook_add_worksheet(book.get(), source.fName.toUtf8().constData());
        if (!target)
            fail(QStringLiteral("The worksheet \"%1\" cannot be added.").arg(source.fName));
        for (const auto &[col, width] : source.fColWidths)
            worksheet_set_column(target, lxw_col_t(col - 1), lxw_col_t(col - 1), width, nullptr);
        for (size_t r = 0; r < source.fRows.size(); ++r) {
            const auto &row = source.fRows[r];
            for (size_t c = 0; c < row.size(); ++c) {
                const Cell &cell = row[c];
                lxw_error error = LXW_NO_ERROR;
                switch (cell.fKind) {
                case Cell::Kind::None:
                    continue;
                case Cell::Kind::Blank:
                    error = worksheet_write_blank(target, lxw_row_t(r), lxw_col_t(c), formats[cell.fFormat]);
                    break;
                case Cell::Kind::Number:
                    error = worksheet_write_number(target, lxw_row_t(r), lxw_col_t(c), cell.fNumber, formats[cell.fFormat]);
                    break;
                case Cell::Kind::Text:
                    // An empty text is a blank cell that keeps its format.
                    error = source.fTexts[cell.fText].empty()
                                ? worksheet_write_blank(target, lxw_row_t(r), lxw_col_t(c), formats[cell.fFormat])
                                : worksheet_write_string(target, lxw_row_t(r), lxw_col_t(c),
                                                         escapeLiteralEscapes(source.fTexts[cell.fText]).c_str(),
                                                         formats[cell.fFormat]);
                    break;
                }
                if (error != LXW_NO_ERROR)
                    fail(QString::fromUtf8(lxw_strerror(error)));
            }
        }
        if (s == fActiveSheet)
            worksheet_activate(target);
    }

    // The library tells only which step failed ("Zip generic error ZIP_ERRNO ..."); the system's
    // reason is left in errno, where the library's own report of the failure reads it too.
    errno = 0;
    const lxw_error closed = workbook_close(book.release());
    const int systemError = errno;
    const QString what = QStringLiteral("Cannot create file \"%1\".").arg(QDir::toNativeSeparators(aFileName));
    if (closed != LXW_NO_ERROR) {
        if (vIsDiskFull(systemError) || vIsWriteRefused(systemError))
            vRaiseWriteFailure(what, systemError, QStringLiteral("try again"), QString::fromUtf8(lxw_strerror(closed)));
        fail(QString::fromUtf8(lxw_strerror(closed)));
    }
    // The library puts each part together in a scratch file and copies that into the zip without
    // checking that its writes went through: a disk that filled up meanwhile leaves a part cut short
    // in a zip that is otherwise sound. The workbook counts as written only once every part reads
    // back whole.
    if (const PartCutShort cut = partCutShort(temp.Path()); !cut.fName.isEmpty())
        raiseCutShort(aFileName, cut);
    temp.Commit();
}

TvWorkbookWriter::PartCutShort TvWorkbookWriter::partCutShort(const QString &aWritten) const
{
    // Every sheet holds a cell element for every cell given a value or a format.
    std::vector<size_t> cellCounts;
    for (const Sheet &source : fSheets) {
        size_t count = 0;
        for (const auto &row : source.fRows)
            count += size_t(std::count_if(row.begin(), row.end(), [](const Cell &c) { return c.fKind != Cell::Kind::None; }));
        cellCounts.push_back(count);
    }
    static const QRegularExpression sheetPart(QStringLiteral("^xl/worksheets/sheet(\\d+)\\.xml$"));
    const auto countOf = [](const auto &aRange) { return size_t(std::distance(aRange.begin(), aRange.end())); };
    const TvZipReader zip(aWritten);
    for (qint64 i = 0; i < zip.EntryCount(); ++i) {
        const TvZipReader::Entry entry = zip.EntryAt(i);
        if (entry.fIsFolder || !(entry.fName.endsWith(QLatin1String(".xml")) || entry.fName.endsWith(QLatin1String(".rels"))))
            continue;
        QByteArray text;
        try {
            text = zip.ReadEntry(i, std::numeric_limits<quint64>::max());
        } catch (const EvException &) {
            return {entry.fName, qint64(entry.fSize)};
        }
        const PartCutShort cut{entry.fName, text.size()};
        pugi::xml_document document;
        // A part that stops early leaves an element open.
        if (!document.load_buffer(text.constData(), size_t(text.size())))
            return cut;
        // A part that lost a piece from its middle (the disk had room again for a moment) may still
        // close every element: its count of cells, or of texts, tells.
        if (const QRegularExpressionMatch match = sheetPart.match(entry.fName); match.hasMatch()) {
            const size_t sheet = size_t(match.captured(1).toULongLong()) - 1;
            size_t count = 0;
            for (const pugi::xml_node row : document.child("worksheet").child("sheetData").children("row"))
                count += countOf(row.children("c"));
            if (sheet >= cellCounts.size() || count != cellCounts[sheet])
                return cut;
        } else if (entry.fName == QLatin1String("xl/sharedStrings.xml")) {
            const pugi::xml_node strings = document.child("sst");
            if (countOf(strings.children("si")) != strings.attribute("uniqueCount").as_ullong())
                return cut;
        }
    }
    return {};
}

void TvWorkbookWriter::raiseCutShort(const QString &aFileName, const PartCutShort &aCut)
{
    const QString what = QStringLiteral("Cannot create file \"%1\".").arg(QDir::toNativeSeparators(aFileName));
    const QString detail = QStringLiteral("The part \"%1\" of the workbook was cut short at %2 bytes.").arg(aCut.fName).arg(aCut.fSize);
    // The library let the system's reason go. The write that failed is made again beside the
    // workbook, as large as the part had grown when it failed and a little more: the disk has no
    // more room now than then (the workbook beside it only grew since), so the same refusal comes
    // back, with its reason.
    constexpr qint64 cChunk = 1 << 20;
    const QByteArray chunk(cChunk, '\0');
    {
        TvTempFileBeside probe(aFileName);
        TvFileWriter writer(probe.Path(), aFileName);
        try {
            for (qint64 written = 0; written <= aCut.fSize; written += cChunk)
                writer.Write(chunk);
            writer.Close();
        } catch (const EvException &) {
            const int error = writer.FailureErrno();
            if (vIsDiskFull(error) || vIsWriteRefused(error))
                vRaiseWriteFailure(what, error, QStringLiteral("try again"), detail);
            throw;
        }
    }
    throw EvWriteRefused(what + QStringLiteral(" Part of it did not reach the disk whole, though the disk takes as "
                                               "much again now: it may have been full for a moment, or be failing. "
                                               "Nothing saved is lost: check the disk and try again."),
                         detail);
}
