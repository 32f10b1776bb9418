/*
 * Turns .xls and .xlsx files into TvWorkbookData: sheets whose cells are packed entries, sorted
 * only when first read and then found by binary search, with their texts pooled in a TvCellTexts.
 * vReadWorkbook chooses the path from the file's first bytes. An .xls goes to a separate reader
 * process; vXlsReply serialises what readXlsHere reads (freexl cells, then record cells), and
 * vWorkbookFromXlsReply rebuilds the workbook from that reply. An .xlsx is unzipped by XlsxReader,
 * which parses the small XML parts whole with pugixml and streams shared strings and sheets
 * through QXmlStreamReader. Exceeded limits and unreadable input raise EvFile; a progress callback
 * that returns false raises EvCancelled.
 */
#include "spreadsheets/vekWorkbookReader.h"

#include "persistence/vekExceptions.h"
#include "persistence/vekStream.h"
#include "platform/vekZipFile.h"
#include "spreadsheets/vekXlsRecords.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QXmlStreamReader>

#include <freexl.h>
#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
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
        // The shortest text that reads back to the same double, in 'g' form: 0.1 gives "0.1", 1e20
        // gives "1e+20".
        return QString::number(fNumber, 'g', QLocale::FloatingPointShortest);
    case Kind::Boolean:
        // A boolean keeps its value in fNumber: any nonzero number reads as TRUE.
        return fNumber != 0 ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case Kind::Text:
    case Kind::Error:
        return fText;
    case Kind::Unreadable:
        return QStringLiteral("#UNREADABLE");
    }
    return {};
}

qint64 TvCellTexts::Add(QStringView aText)
{
    // All texts sit end to end in one flat UTF-16 array. fStarts gets this text's end offset,
    // which is also where the next text will start.
    fChars.insert(fChars.end(), aText.utf16(), aText.utf16() + aText.size());
    fStarts.push_back(qint64(fChars.size()));
    return Count() - 1;
}

QString TvCellTexts::Text(qint64 aIndex) const
{
    // An index outside the pool gives an empty string, the same result as a stored empty text.
    if (aIndex < 0 || aIndex >= Count())
        return {};
    const qint64 start = fStarts[size_t(aIndex)];
    // Text i runs from fStarts[i] to fStarts[i + 1]. Example: after Add("ab") and then Add("c"),
    // text 1 spans offsets 2 to 3.
    return QString(reinterpret_cast<const QChar *>(fChars.data() + start), qsizetype(fStarts[size_t(aIndex) + 1] - start));
}

// A sheet given no pool gets a private one. XlsxReader hands every sheet of a workbook the same
// pool, so a shared string is stored once for all of them.
TvSheetData::TvSheetData(QString aName, std::shared_ptr<TvCellTexts> aTexts)
    : fName(std::move(aName)), fTexts(aTexts ? std::move(aTexts) : std::make_shared<TvCellTexts>())
{
}

namespace {

// Columns beyond this cannot be told apart in a stored cell; no sheet comes near it.
constexpr int cMaxStoredCol = (1 << 28) - 1;

} // namespace

void TvSheetData::addCell(int aRow, int aCol, TvCellValue::Kind aKind, double aNumber, qint64 aText)
{
    StoredCell cell{};
    cell.fRow = aRow;
    // The column takes the upper 28 bits and the kind the low 4. Example: column 3 with kind value
    // 2 packs to 0x32. cMaxStoredCol is the largest column that fits those 28 bits.
    cell.fColAndKind = quint32(aCol) << 4 | quint32(aKind);
    if (aKind == TvCellValue::Kind::Text || aKind == TvCellValue::Kind::Error)
        cell.fText = aText;
    else
        cell.fNumber = aNumber;
    // In order, a cell goes at the end; anything else is appended too and sorted in later.
    if (!fCells.empty() && !(fCells.back().Key() < cell.Key()))
        fSorted = false;
    fCells.push_back(cell);
    // The counts are the largest row and column ever added, including entries a later duplicate
    // replaces; they never shrink.
    fRowCount = std::max(fRowCount, aRow);
    fColCount = std::max(fColCount, aCol);
}

void TvSheetData::SetCell(int aRow, int aCol, const TvCellValue &aValue)
{
    // Empty values are never stored, so an empty cell and an absent one read the same. Positions
    // out of range are dropped without an error.
    if (aRow < 1 || aCol < 1 || aCol > cMaxStoredCol || aValue.IsEmpty())
        return;
    const bool hasText = aValue.fKind == TvCellValue::Kind::Text || aValue.fKind == TvCellValue::Kind::Error;
    // Every text value is appended to the pool, even when the same text is already there. Only
    // SetTextCell reuses an existing index.
    addCell(aRow, aCol, aValue.fKind, aValue.fNumber, hasText ? fTexts->Add(aValue.fText) : 0);
}

void TvSheetData::SetTextCell(int aRow, int aCol, TvCellValue::Kind aKind, qint64 aTextIndex)
{
    // Accepts only an index already in the pool, and only the Text or Error kind. Anything else is
    // ignored.
    if (aRow < 1 || aCol < 1 || aCol > cMaxStoredCol || aTextIndex < 0 || aTextIndex >= fTexts->Count()
        || (aKind != TvCellValue::Kind::Text && aKind != TvCellValue::Kind::Error))
        return;
    addCell(aRow, aCol, aKind, 0, aTextIndex);
}

TvCellValue TvSheetData::valueOf(const StoredCell &aCell) const
{
    // An Unreadable cell carries neither text nor number; its kind alone says what it is.
    TvCellValue value;
    value.fKind = aCell.Kind();
    if (value.fKind == TvCellValue::Kind::Text || value.fKind == TvCellValue::Kind::Error)
        value.fText = fTexts->Text(aCell.fText);
    else if (value.fKind != TvCellValue::Kind::Unreadable)
        value.fNumber = aCell.fNumber;
    return value;
}

void TvSheetData::sortCells() const
{
    // Every reader (CellCount, Cell, ForEachCell) calls this first. That lets appends stay cheap
    // while the sheet is filled, and the sort runs once per batch of out-of-order adds.
    if (fSorted)
        return;
    // A stable sort keeps the entries of one cell in the order they came, so the last added wins.
    std::stable_sort(fCells.begin(), fCells.end(), [](const StoredCell &a, const StoredCell &b) { return a.Key() < b.Key(); });
    // out trails it, compacting the vector in place.
    auto out = fCells.begin();
    for (auto it = fCells.begin(); it != fCells.end(); ++it) {
        // An entry is skipped when the next one has the same key, so only the last of each run
        // survives. Example: entries A=1, A=2, B=3 leave A=2, B=3.
        if (std::next(it) != fCells.end() && std::next(it)->Key() == it->Key())
            continue;
        *out++ = *it;
    }
    fCells.erase(out, fCells.end());
    fSorted = true;
}

qint64 TvSheetData::CellCount() const
{
    // Sorting first removes duplicates, so the count is the number of distinct positions.
    sortCells();
    return qint64(fCells.size());
}

std::optional<TvCellValue> TvSheetData::Cell(int aRow, int aCol) const
{
    if (aRow < 1 || aCol < 1 || aCol > cMaxStoredCol)
        return std::nullopt;
    sortCells();
    // Row in the upper 32 bits, column in the lower. Example: row 2, column 3 gives
    // 0x0000000200000003. This must order the same way as StoredCell::Key for lower_bound to work.
    const quint64 key = quint64(quint32(aRow)) << 32 | quint32(aCol);
    const auto it = std::lower_bound(fCells.begin(), fCells.end(), key,
                                     [](const StoredCell &c, quint64 k) { return c.Key() < k; });
    if (it == fCells.end() || it->Key() != key)
        return std::nullopt;
    return valueOf(*it);
}

void TvSheetData::ForEachCell(const std::function<void(int, int, const TvCellValue &)> &aProc) const
{
    // Cells come in key order: row by row, and left to right within a row.
    sortCells();
    for (const StoredCell &cell : fCells)
        aProc(cell.fRow, cell.Col(), valueOf(cell));
}

double TvSheetData::ColWidth(int aCol) const
{
    // Ranges are searched from the last added, so a later SetColWidths overrides an earlier one
    // that overlaps it. Example: 1–10 at 12, then 5–5 at 0: column 5 reads 0 and column 6 reads
    // 12.
    for (auto it = fColWidths.rbegin(); it != fColWidths.rend(); ++it)
        if (it->fFirst <= aCol && aCol <= it->fLast)
            return it->fWidth;
    return fDefaultColWidth;
}

double TvSheetData::RowHeight(int aRow) const
{
    // fRowHeights is kept sorted by row (see SetRowHeight), which allows a binary search. A row
    // with no height of its own gets the sheet default.
    const auto it = std::lower_bound(fRowHeights.begin(), fRowHeights.end(), aRow,
                                     [](const auto &h, int n) { return h.first < n; });
    return it != fRowHeights.end() && it->first == aRow ? it->second : fDefaultRowHeight;
}

void TvSheetData::SetColWidths(int aFirstCol, int aLastCol, double aWidth)
{
    // Appended in order, never merged; ColWidth relies on that order.
    fColWidths.push_back(ColRange{aFirstCol, aLastCol, aWidth});
}

void TvSheetData::SetRowHeight(int aRow, double aHeight)
{
    // Inserting at the lower_bound position keeps the rows sorted. Setting a row again overwrites
    // its height.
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
    // Letters in bijective base 26, which has no zero digit. Example 28: (28 − 1) % 26 = 1 gives
    // 'B' and n becomes 1; then (1 − 1) % 26 = 0 gives 'A', so the result is "AB". A column of 0
    // or less gives an empty string.
    for (int n = aCol; n > 0; n = (n - 1) / 26)
        letters.prepend(QChar(u'A' + (n - 1) % 26));
    return letters;
}

namespace {

// The largest sheet a workbook can hold; cells claimed beyond it are not cells.
constexpr int cMaxRows = 1048576;
constexpr int cMaxCols = 16384;

// No single part of a workbook we can import comes near this; a larger one is a damaged or hostile file.
constexpr quint64 cMaxPartSize = quint64(1) << 30;

QString tooManyCells(qint64 aLimit)
{
    // %L1 formats the limit with the locale's digit grouping.
    return QStringLiteral("it holds more than %L1 cells, more than can be imported").arg(aLimit);
}

[[noreturn]] void failRead(const QString &aFileName, const QString &aReason)
{
    // Every read failure ends up as this EvFile, which names the file with the platform's
    // separators.
    throw EvFile(QStringLiteral("Cannot read workbook \"%1\": %2").arg(QDir::toNativeSeparators(aFileName), aReason));
}

// Day counts of the two date systems that workbooks use.
QDate dateEpoch(bool a1904) { return a1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30); }

// "YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS", "HH:MM:SS" (also with a "T" and fractions of seconds) as a
// serial day number in the given date system; false when the text is none of these.
bool dateTextToSerial(const QString &aText, bool a1904, double &aSerial)
{
    // Example: "06:00:00" has no date part, so days stays 0 and the time adds 21600000 / 86400000
    // = 0.25.
    const QString text = aText.trimmed();
    double days = 0;
    QString timeText;
    // A date is recognised by a '-' at index 4. mid(11) skips the one character after the date,
    // whatever it is (a space or a 'T').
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
        // At most "HH:MM:SS.zzz" is parsed. A time longer than 8 characters is read with
        // milliseconds.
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
    // Used as the deleter of a unique_ptr, so the handle is closed on every way out of
    // readXlsHere, failRead's exceptions included.
    void operator()(const void *aHandle) const { freexl_close(aHandle); }
};

// Runs freexl in the calling process; vXlsReply wraps its result for the reader process's reply.
TvWorkbookData readXlsHere(const QString &aFileName)
{
    const void *rawHandle = nullptr;
    // encodeName gives the file name in the platform's local 8-bit encoding.
    const int opened = freexl_open(QFile::encodeName(aFileName).constData(), &rawHandle);
    // A unique_ptr never calls its deleter on null, so a failed open that produced no handle
    // closes nothing.
    std::unique_ptr<const void, FreeXLCloser> handle(rawHandle);
    if (opened != FREEXL_OK)
        failRead(aFileName, QStringLiteral("not a readable .xls workbook (error %1)").arg(opened));

    unsigned int info = 0;
    if (freexl_get_info(handle.get(), FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED)
        failRead(aFileName, QStringLiteral("the workbook is protected by a password"));
    freexl_get_info(handle.get(), FREEXL_BIFF_DATEMODE, &info);
    // The date mode decides the epoch that dateTextToSerial counts days from.
    const bool is1904 = info == FREEXL_BIFF_DATEMODE_1904;
    unsigned int sheetCount = 0;
    freexl_get_info(handle.get(), FREEXL_BIFF_SHEET_COUNT, &sheetCount);

    // The library leaves formula results empty and reads booleans and error values as numbers; those
    // cells are read from the workbook's records instead.
    std::vector<RvXlsRecordSheet> recordSheets;
    {
        QFile file(aFileName);
        if (!file.open(QIODevice::ReadOnly))
            failRead(aFileName, file.errorString());
        // The file is read whole a second time for its records. cMaxPartSize caps that at 1 << 30
        // bytes.
        if (file.size() > qint64(cMaxPartSize))
            failRead(aFileName, QStringLiteral("the file is too large"));
        try {
            recordSheets = vReadXlsRecordCells(file.readAll());
        } catch (const EvFile &e) {
            // The record reader's reason is raised again with this file's name in front.
            failRead(aFileName, e.Message());
        }
    }

    TvWorkbookData book;
    qint64 cells = 0;
    for (unsigned short s = 0; s < sheetCount; ++s) {
        const char *name = nullptr;
        if (freexl_get_worksheet_name(handle.get(), s, &name) != FREEXL_OK
            || freexl_select_active_worksheet(handle.get(), s) != FREEXL_OK)
            failRead(aFileName, QStringLiteral("worksheet %1 cannot be read").arg(s + 1));
        TvSheetData sheet(QString::fromUtf8(name));
        unsigned int rows = 0;
        unsigned short cols = 0;
        freexl_worksheet_dimensions(handle.get(), &rows, &cols);
        // freexl counts rows and columns from 0; the sheet stores them from 1.
        for (unsigned int r = 0; r < rows; ++r) {
            for (unsigned short c = 0; c < cols; ++c) {
                FreeXL_CellValue cell;
                if (freexl_get_cell_value(handle.get(), r, c, &cell) != FREEXL_OK)
                    continue;
                TvCellValue value;
                switch (cell.type) {
                case FREEXL_CELL_INT:
                    // Whole numbers become doubles like every other number.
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
                    // Any other cell type leaves value empty, and the cell is skipped below.
                    break;
                }
                if (value.IsEmpty())
                    continue;
                // The count runs across all sheets. The first cell past cMaxWorkbookCellsKept
                // fails the whole read.
                if (++cells > cMaxWorkbookCellsKept)
                    failRead(aFileName, tooManyCells(cMaxWorkbookCellsKept));
                sheet.SetCell(int(r) + 1, int(c) + 1, std::move(value));
            }
        }
        // The sheets are matched by name; the library lists worksheets in the workbook's order too.
        auto records = std::find_if(recordSheets.begin(), recordSheets.end(),
                                    [&](const RvXlsRecordSheet &r) { return r.fName == sheet.Name(); });
        // When no record sheet has this name, the one at the same position is used.
        if (records == recordSheets.end() && s < recordSheets.size())
            records = recordSheets.begin() + s;
        if (records != recordSheets.end()) {
            // Record cells are added after freexl's. When both hold the same position, sortCells
            // keeps the last added, so the record value wins.
            for (RvXlsRecordCell &cell : records->fCells) {
                if (++cells > cMaxWorkbookCellsKept)
                    failRead(aFileName, tooManyCells(cMaxWorkbookCellsKept));
                sheet.SetCell(cell.fRow, cell.fCol, std::move(cell.fValue));
            }
            // The cells have been copied into the sheet, so their memory is freed now rather than
            // when the workbook is done.
            records->fCells.clear();
        }
        book.fSheets.push_back(std::move(sheet));
    }
    // The BIFF reader does not tell which sheet was active: the first one is.
    book.fActiveSheet = 0;
    return book;
}

// The reply of the reader process: a tag, then either a failure's reason or the workbook, cell by cell.
constexpr char cReplyTag[] = "KestraneXlsCells1";
// The byte after the tag: a failure followed by its reason, or a workbook.
enum : quint8 { cReplyFailed = 0, cReplyWorkbook = 1 };

// How long the reader process may take; one that takes longer has met a file it cannot finish.
constexpr int cXlsReaderTimeoutMs = 300'000;

QString &xlsReaderProgram()
{
    // A function-local static, so it exists before its first use whatever the order of static
    // initialisation. An empty string means: search for the reader.
    static QString program;
    return program;
}

// Beside the program when installed; in the build tree, where the build put it, for the tests.
QString findXlsReader()
{
    // A path set through vSetXlsReaderProgram takes precedence over both searches.
    if (!xlsReaderProgram().isEmpty())
        return xlsReaderProgram();
    // Without a QCoreApplication the application's folder is unknown, so only the path fixed at
    // build time is tried.
    if (QCoreApplication::instance()) {
        const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/" KESTRANE_XLS_READER_NAME);
        if (QFileInfo(beside).isExecutable())
            return beside;
    }
    return QStringLiteral(KESTRANE_XLS_READER_BUILT);
}

// The .xls library cannot be trusted with a damaged file (it reads outside its buffers on some), so
// it never runs in the program's own process: a reader process reads the file and hands the cells
// back, and whatever goes wrong there only makes the workbook unreadable.
TvWorkbookData readXls(const QString &aFileName, const TvWorkProgress &aProgress)
{
    QProcess reader;
    reader.setProgram(findXlsReader());
    reader.setArguments({aFileName});
    // A null standard input means the reader never waits for input.
    reader.setStandardInputFile(QProcess::nullDevice());
    reader.start(QIODevice::ReadOnly);
    if (!reader.waitForStarted())
        failRead(aFileName, QStringLiteral("the .xls reader cannot be started (%1)").arg(reader.errorString()));
    QByteArray reply;
    QElapsedTimer clock;
    clock.start();
    // The reader process tells nothing of how far it has come: the work shows as begun until it ends.
    const auto stop = [&] {
        reader.kill();
        reader.waitForFinished();
    };
    // Standard output is drained on every pass, so the reader is never blocked by a full pipe.
    // With a progress callback, cancellation is checked about every 100 ms; without one, the
    // timeout is checked about every second.
    while (reader.state() != QProcess::NotRunning) {
        if (aProgress && !aProgress(0.0)) {
            stop();
            throw EvCancelled();
        }
        // 300000 ms is five minutes.
        if (clock.hasExpired(cXlsReaderTimeoutMs)) {
            stop();
            failRead(aFileName, QStringLiteral("the .xls reader did not finish"));
        }
        reader.waitForReadyRead(aProgress ? 100 : 1000);
        reply += reader.readAllStandardOutput();
    }
    // Output written between the last read and the exit.
    reply += reader.readAllStandardOutput();
    // A crash or a nonzero exit code makes the file unreadable, whatever the reply holds.
    if (reader.exitStatus() != QProcess::NormalExit || reader.exitCode() != 0)
        failRead(aFileName, QStringLiteral("not a readable .xls workbook (the reader stopped on it)"));
    TvWorkbookData book = vWorkbookFromXlsReply(reply, aFileName);
    // The callback may still cancel once the whole workbook has arrived.
    if (aProgress && !aProgress(1.0))
        throw EvCancelled();
    return book;
}

} // namespace

// An empty program brings back the search in findXlsReader.
void vSetXlsReaderProgram(const QString &aProgram) { xlsReaderProgram() = aProgram; }

// The reply's layout is the tag with its terminating NUL, then a byte. A failure is followed by
// its message. A workbook is followed by the active sheet, the sheet count, and for each sheet its
// name, its cell count and then its cells. Each cell is row, column, kind byte, double and string,
// so every cell writes both a number and a text whatever its kind.
QByteArray vXlsReply(const QString &aFileName)
{
    TvMemoryStream out;
    out.WriteBuffer(cReplyTag, qint64(sizeof cReplyTag));
    TvWorkbookData book;
    // Any EvException becomes a failure reply rather than an exit code, so its reason reaches the
    // calling process.
    try {
        book = readXlsHere(aFileName);
    } catch (const EvException &e) {
        out.WriteByte(cReplyFailed);
        out.WriteString(e.Message());
        return out.Data();
    }
    out.WriteByte(cReplyWorkbook);
    out.WriteInt32(book.fActiveSheet);
    out.WriteInt32(qint32(book.fSheets.size()));
    for (const TvSheetData &sheet : book.fSheets) {
        out.WriteString(sheet.Name());
        // CellCount and ForEachCell both sort first, so the count written equals the number of
        // cells that follow.
        out.WriteInt32(qint32(sheet.CellCount()));
        sheet.ForEachCell([&](int aRow, int aCol, const TvCellValue &aValue) {
            out.WriteInt32(aRow);
            out.WriteInt32(aCol);
            out.WriteByte(quint8(aValue.fKind));
            out.WriteDouble(aValue.fNumber);
            out.WriteString(aValue.fText);
        });
    }
    return out.Data();
}

TvWorkbookData vWorkbookFromXlsReply(const QByteArray &aReply, const QString &aFileName)
{
    // sizeof includes the tag's NUL, so the NUL byte is compared too.
    if (!aReply.startsWith(QByteArrayView(cReplyTag, sizeof cReplyTag)))
        failRead(aFileName, QStringLiteral("not a readable .xls workbook (the reader gave no answer)"));
    TvMemoryStream in(aReply);
    in.SetPosition(qint64(sizeof cReplyTag));
    try {
        // The reader's message already names the file, so it is raised as it is, and the EvFile
        // catch below passes it on unwrapped.
        if (in.ReadByte() == cReplyFailed)
            throw EvFile(in.ReadString());
        TvWorkbookData book;
        book.fActiveSheet = in.ReadInt32();
        // A sheet takes at least its name's length and its cell count.
        const qint32 sheets = in.ReadCount(8);
        for (qint32 s = 0; s < sheets; ++s) {
            TvSheetData sheet(in.ReadString());
            // A cell takes at least 21 bytes: 4 for the row, 4 for the column, 1 for the kind, 8
            // for the number, and 4 for the length of its string.
            const qint32 cells = in.ReadCount(4 + 4 + 1 + 8 + 4);
            for (qint32 c = 0; c < cells; ++c) {
                const qint32 row = in.ReadInt32(), col = in.ReadInt32();
                const quint8 kind = in.ReadByte();
                TvCellValue value;
                value.fNumber = in.ReadDouble();
                value.fText = in.ReadString();
                // The whole entry is read before it is checked. A kind past Unreadable, or a
                // position outside the largest sheet, rejects the reply.
                if (kind > quint8(TvCellValue::Kind::Unreadable) || row < 1 || row > cMaxRows || col < 1 || col > cMaxCols)
                    throw EvPersistent(QStringLiteral("a cell outside the sheet"));
                value.fKind = TvCellValue::Kind(kind);
                sheet.SetCell(row, col, value);
            }
            book.fSheets.push_back(std::move(sheet));
        }
        // Trailing bytes make the reply damaged as well.
        if (in.BytesLeft() != 0)
            throw EvPersistent(QStringLiteral("more than a workbook"));
        // An active sheet out of range is pulled inside: 5 with three sheets gives 2, and -1 gives
        // 0.
        book.fActiveSheet = book.fSheets.empty() ? 0 : std::clamp(book.fActiveSheet, 0, int(book.fSheets.size()) - 1);
        return book;
    } catch (const EvFile &) {
        throw;
    } catch (const EvException &e) {
        // Damage found by the stream or by the checks above becomes one EvFile for this file.
        failRead(aFileName, QStringLiteral("not a readable .xls workbook (the reader's answer is damaged: %1)").arg(e.Message()));
    }
}

namespace {

// ---------------------------------------------------------------------------------------------------
// .xlsx: a zip of XML parts

// Element names may carry a namespace prefix ("x:row"); only the local name counts.
bool isNamed(const pugi::xml_node &aNode, const char *aLocalName)
{
    const char *name = aNode.name();
    const char *colon = std::strchr(name, ':');
    // Example: "x:row" and "row" both match "row".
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
    // The first attribute whose local name matches, with or without a prefix. Example: "r:id"
    // matches "id".
    for (pugi::xml_attribute a = aNode.first_attribute(); a; a = a.next_attribute()) {
        const char *name = a.name();
        const char *colon = std::strchr(name, ':');
        if (std::strcmp(colon ? colon + 1 : name, aLocalName) == 0)
            return a;
    }
    return {};
}

// Characters XML cannot carry are stored as _xHHHH_ (and a literal "_x" that looks like one as
// _x005F_x...): turns them back into the characters they stand for.
QString decodeEscapes(QString aText)
{
    // An escape needs seven characters: "_x", four hex digits and "_". After a replacement the
    // search restarts one character later, so the decoded character is not scanned again. Example:
    // "_x0041_" becomes "A". "_x005F_x0041_" becomes "_x0041_" and stays that way.
    for (qsizetype at = aText.indexOf(QLatin1String("_x")); at >= 0 && at + 7 <= aText.size();
         at = aText.indexOf(QLatin1String("_x"), at + 1)) {
        if (aText.at(at + 6) != u'_')
            continue;
        bool ok = false;
        const ushort code = QStringView(aText).mid(at + 2, 4).toUShort(&ok, 16);
        // Text that is not hex is left as it is.
        if (ok)
            aText.replace(at, 7, QChar(code));
    }
    return aText;
}

bool parseNumber(const char *aText, double &aValue)
{
    // Only leading spaces are skipped. from_chars ignores the locale, takes no leading '+', fails
    // on values out of range, and leaves any characters after the number unread ("1.5abc" reads
    // 1.5).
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
        // & 0x1F maps 'A' and 'a' alike to 1, so letter case does not matter. Example "AB": 1 × 26
        // + 2 = 28. The check after each letter stops the running value before it can overflow.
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
    // The reference must end with its digits, and row 0 is refused. "A0", "A", "$A$1" and "A1:B2"
    // all fail.
    if (p == digits || *p || row < 1)
        return false;
    aRow = row;
    aCol = col;
    return true;
}

// The small parts of the package (relations, the workbook) are parsed whole; none comes near this.
constexpr quint64 cMaxSmallPartSize = quint64(64) << 20;

// One small XML part of the package, parsed in place: the document points into the bytes it keeps.
struct XmlPart
{
    // load_buffer_inplace makes the nodes point into fData, so fData must stay unchanged for as
    // long as fDocument is used. Parts are held through unique_ptr, which never moves them.
    QByteArray fData;
    pugi::xml_document fDocument;
    pugi::xml_node Root() const { return fDocument.document_element(); }
};

struct Relation
{
    QString fId;
    QString fType;
    // An absolute target has its leading '/' removed. A relative one is joined to the folder and
    // cleaned, so "../" steps resolve.
    QString fPath; // resolved against the folder of the part that names it
};

// The local name of an element read without namespace processing ("x:row" -> "row"): files use
// prefixes freely, and an undeclared one must not make the part unreadable.
QStringView localName(const QXmlStreamReader &aXml)
{
    const QStringView name = aXml.qualifiedName();
    const qsizetype colon = name.indexOf(u':');
    return colon < 0 ? name : name.mid(colon + 1);
}

// The parser builds the list of attributes anew on every call: an element's is taken once.
QStringView streamAttribute(const QXmlStreamAttributes &aAttributes, QLatin1StringView aLocalName)
{
    for (const QXmlStreamAttribute &a : aAttributes) {
        QStringView name = a.qualifiedName();
        if (const qsizetype colon = name.indexOf(u':'); colon >= 0)
            name = name.mid(colon + 1);
        if (name == aLocalName)
            return a.value();
    }
    return {};
}

double attributeDouble(const QXmlStreamAttributes &aXml, QLatin1StringView aName, double aDefault)
{
    bool ok = false;
    const double value = streamAttribute(aXml, aName).toDouble(&ok);
    return ok && std::isfinite(value) ? value : aDefault;
}

// A whole number attribute, or aDefault; never beyond what 64 bits hold.
qint64 attributeInt(const QXmlStreamAttributes &aXml, QLatin1StringView aName, qint64 aDefault)
{
    bool ok = false;
    // toLongLong fails on overflow, which gives aDefault too.
    const qint64 value = streamAttribute(aXml, aName).trimmed().toLongLong(&ok);
    return ok ? value : aDefault;
}

bool attributeBool(const QXmlStreamAttributes &aXml, QLatin1StringView aName)
{
    const QStringView value = streamAttribute(aXml, aName);
    // Only "1" and "true" count; anything else, or a missing attribute, reads false.
    return value == u"1" || value == u"true";
}

class XlsxReader
{
public:
    XlsxReader(const QString &aFileName, const RvWorkbookLimits &aLimits, const TvWorkProgress &aProgress)
        : fFileName(aFileName), fLimits(aLimits), fProgress(aProgress), fZip(aFileName)
    {
    }

    // The order matters: shared strings are read before any sheet, because the sheets check their
    // indices against fSharedCount.
    TvWorkbookData Read()
    {
        const QString workbookPath = officeDocumentPath();
        const std::unique_ptr<XmlPart> workbook = parsePart(workbookPath, true);
        const pugi::xml_node root = workbook->Root();
        const std::vector<Relation> relations = readRelations(workbookPath);

        // A missing workbookPr gives an empty attribute, which reads false: the 1900 date system.
        fIs1904 = attribute(child(root, "workbookPr"), "date1904").as_bool();
        // Progress goes by the bytes of the large parts as they inflate: the shared strings and
        // the sheets.
        for (const Relation &relation : relations)
            if (relation.fType.endsWith(QLatin1String("/sharedStrings")) || relation.fType.endsWith(QLatin1String("/worksheet")))
                if (const qint64 index = fZip.IndexOf(relation.fPath); index >= 0)
                    fBytesToRead += fZip.EntryAt(index).fSize;
        report();
        for (const Relation &relation : relations)
            if (relation.fType.endsWith(QLatin1String("/sharedStrings")))
                readSharedStrings(relation.fPath);
        // Later texts (inline and formula results) are added after this count, so a shared index
        // can never reach them.
        fSharedCount = fTexts->Count();

        // Sheet parts are found through the workbook's relations: their file names mean nothing.
        TvWorkbookData book;
        // Sheets come in the order of the <sheets> element.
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
        // A missing activeTab reads 0, the first sheet.
        const int active = child(child(root, "bookViews"), "workbookView").attribute("activeTab").as_int(0);
        book.fActiveSheet = std::clamp(active, 0, int(book.fSheets.size()) - 1);
        if (fProgress && !fProgress(1.0))
            throw EvCancelled();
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
        part->fData = fZip.ReadEntry(index, cMaxSmallPartSize);
        // parse_ws_pcdata_single keeps whitespace-only text when it is an element's only child, so
        // <t> </t> keeps its space.
        const pugi::xml_parse_result result = part->fDocument.load_buffer_inplace(
            part->fData.data(), size_t(part->fData.size()), pugi::parse_default | pugi::parse_ws_pcdata_single);
        if (!result)
            failRead(fFileName,
                     QStringLiteral("the part \"%1\" is damaged (%2)").arg(aPath, QString::fromUtf8(result.description())));
        return part;
    }

    // Reads a large part as it inflates, handing each token to aOnToken; the part never sits in
    // memory whole. A missing optional part reads as empty.
    void streamPart(const QString &aPath, bool aRequired, const std::function<void(QXmlStreamReader &)> &aOnToken)
    {
        const qint64 index = fZip.IndexOf(aPath);
        if (index < 0) {
            if (aRequired)
                failRead(fFileName, QStringLiteral("the part \"%1\" is missing").arg(aPath));
            return;
        }
        QXmlStreamReader xml;
        // With namespace processing off, an undeclared prefix is not an error.
        xml.setNamespaceProcessing(false);
        const auto readTokens = [&] {
            while (!xml.atEnd()) {
                xml.readNext();
                if (xml.hasError())
                    break;
                aOnToken(xml);
            }
        };
        // The parser runs best on large pieces; the zip hands over small ones.
        constexpr qsizetype cPiece = qsizetype(1) << 20;
        QByteArray piece;
        const auto parsePiece = [&] {
            // std::exchange hands the bytes to the parser and leaves piece empty.
            xml.addData(std::exchange(piece, {}));
            readTokens();
            // Running out of bytes mid-token only means the next piece is needed.
            if (xml.hasError() && xml.error() != QXmlStreamReader::PrematureEndOfDocumentError)
                damaged(aPath, xml);
        };
        // fBytesRead counts inflated bytes against the entry sizes summed in Read. Progress is
        // reported once per collected megabyte.
        fZip.ReadEntryInChunks(index, cMaxPartSize, [&](const char *aBytes, qint64 aCount) {
            piece.append(aBytes, qsizetype(aCount));
            fBytesRead += quint64(aCount);
            if (piece.size() >= cPiece) {
                parsePiece();
                report();
            }
        });
        if (!piece.isEmpty())
            parsePiece();
        // After the last piece, running out of input is final: an early end counts as damage too.
        if (xml.hasError() || !xml.atEnd())
            damaged(aPath, xml);
    }

    [[noreturn]] void damaged(const QString &aPath, const QXmlStreamReader &aXml)
    {
        failRead(fFileName, QStringLiteral("the part \"%1\" is damaged (%2)")
                                .arg(aPath, aXml.errorString().isEmpty() ? QStringLiteral("it ends early") : aXml.errorString()));
    }

    // Cells, row heights, column ranges and shared strings all count together against fMaxCells.
    void keepItem()
    {
        if (++fItemsKept > fLimits.fMaxCells)
            failRead(fFileName, tooManyCells(fLimits.fMaxCells));
    }

    [[noreturn]] void tooMuchText()
    {
        failRead(fFileName,
                 QStringLiteral("it holds more than %L1 characters of text, more than can be imported").arg(fLimits.fMaxTextChars));
    }

    void keepText(qsizetype aLength)
    {
        // The total across the whole workbook. A shared string is counted once, when the table is
        // read.
        fTextKept += aLength;
        if (fTextKept > fLimits.fMaxTextChars)
            tooMuchText();
    }

    // Text of one value as it streams in; a single value may not exceed what a whole workbook may keep.
    void append(QString &aText, QStringView aMore)
    {
        // Checks a single value as it grows. Example: with a limit of 1000, a value of 600
        // characters that gets 500 more fails, whatever the workbook total is.
        if (aText.size() + aMore.size() > fLimits.fMaxTextChars)
            tooMuchText();
        aText += aMore;
    }

    // Example: "xl/workbook.xml" has folder "xl/" and relations in "xl/_rels/workbook.xml.rels".
    // An empty path gives "_rels/.rels", the relations of the package itself. A missing relations
    // part gives no relations.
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
        // Used when the package names no office document.
        return QStringLiteral("xl/workbook.xml");
    }

    // The text of a string item (<si> or <is>) as it streams past: the <t> itself, or the runs of
    // rich text joined; phonetic hints left out.
    class StringItem
    {
    public:
        // fInHint counts nested rPh elements. <t> text is gathered only while that count is 0.
        explicit StringItem(XlsxReader &aReader) : fReader(aReader) {}

        void Start(QStringView aName)
        {
            if (aName == u"rPh")
                ++fInHint;
            else if (aName == u"t")
                fInText = fInHint == 0;
        }
        void End(QStringView aName)
        {
            if (aName == u"rPh")
                --fInHint;
            else if (aName == u"t")
                fInText = false;
        }
        void Characters(QStringView aText)
        {
            if (fInText)
                fReader.append(fText, aText);
        }
        void Clear()
        {
            fText.clear();
            fInHint = 0;
            fInText = false;
        }
        QString Take()
        {
            // Escapes are decoded once, on the whole text, after all runs are joined.
            QString text = decodeEscapes(std::exchange(fText, {}));
            Clear();
            return text;
        }

    private:
        XlsxReader &fReader;
        QString fText;
        int fInHint = 0;
        bool fInText = false;
    };

    void readSharedStrings(const QString &aPath)
    {
        StringItem item(*this);
        bool inItem = false;
        // The shared strings part is optional: without one, no cell can name a shared string.
        streamPart(aPath, false, [&](QXmlStreamReader &aXml) {
            if (aXml.isStartElement()) {
                const QStringView name = localName(aXml);
                // Each <si> starts a new item, and every one is added in order, even an empty one,
                // so the table's indices match the numbers the cells store.
                if (name == u"si") {
                    inItem = true;
                    item.Clear();
                }
                else if (inItem)
                    item.Start(name);
            } else if (aXml.isEndElement()) {
                const QStringView name = localName(aXml);
                if (name == u"si" && inItem) {
                    inItem = false;
                    keepItem();
                    const QString text = item.Take();
                    keepText(text.size());
                    fTexts->Add(text);
                } else if (inItem) {
                    item.End(name);
                }
            } else if (aXml.isCharacters() && inItem) {
                item.Characters(aXml.text());
            }
        });
    }

    // The t attribute of a cell.
    enum class CellType { Number, Shared, FormulaText, Inline, Boolean, Error, Date, Unknown };

    static CellType cellType(QStringView aType)
    {
        // A cell with no t attribute is a number.
        if (aType.isEmpty() || aType == u"n")
            return CellType::Number;
        if (aType == u"s")
            return CellType::Shared;
        if (aType == u"str")
            return CellType::FormulaText;
        if (aType == u"inlineStr")
            return CellType::Inline;
        if (aType == u"b")
            return CellType::Boolean;
        if (aType == u"e")
            return CellType::Error;
        if (aType == u"d")
            return CellType::Date;
        return CellType::Unknown;
    }

    // One <c> as it streams past.
    struct CellInProgress
    {
        bool fSkip = false;
        int fRow = 0, fCol = 0;
        CellType fType = CellType::Number;
        bool fHasValue = false;
        bool fInValue = false;
        QString fValue;
        bool fInInline = false;
        bool fHasInline = false;
    };

    TvCellValue cellValue(CellInProgress &aCell, StringItem &aInline)
    {
        // An inline string cell with no <is> is empty.
        if (aCell.fType == CellType::Inline)
            return aCell.fHasInline ? TvCellValue::Text(aInline.Take()) : TvCellValue{};
        // A formula cell is read by the value it was last calculated to.
        if (!aCell.fHasValue)
            return {};
        const QString &text = aCell.fValue;
        switch (aCell.fType) {
        case CellType::Number: {
            double number = 0;
            const QByteArray latin = text.toLatin1();
            // A number that does not parse leaves the cell empty, so it is not stored.
            return parseNumber(latin.constData(), number) ? TvCellValue::Number(number) : TvCellValue{};
        }
        case CellType::Shared:
            // Stored by its index, never copied: see readSheet.
            break;
        case CellType::FormulaText:
            // The calculated result of a formula that gave text.
            return TvCellValue::Text(text);
        case CellType::Boolean:
            return TvCellValue::Boolean(text == u"1" || text == u"true");
        case CellType::Error:
            return TvCellValue::Error(text);
        case CellType::Date: {
            double serial = 0;
            return dateTextToSerial(text, fIs1904, serial) ? TvCellValue::Number(serial) : TvCellValue::Text(text);
        }
        case CellType::Inline:
        case CellType::Unknown:
            break;
        }
        return {};
    }

    // The shared string a cell names; -1 when it names none.
    qint64 sharedIndex(const CellInProgress &aCell) const
    {
        // Example with three shared strings: "2" gives 2, " 1 " gives 1, "3" and "-1" give -1.
        if (!aCell.fHasValue)
            return -1;
        bool ok = false;
        const qlonglong index = QStringView(aCell.fValue).trimmed().toLongLong(&ok);
        return ok && index >= 0 && index < fSharedCount ? index : -1;
    }

    // Tells how far the large parts have been read; raises EvCancelled when told to stop.
    void report()
    {
        // The ratio is capped at 1, and reported as 0 while no large part has a known size.
        if (fProgress && !fProgress(fBytesToRead == 0 ? 0.0 : std::min(1.0, double(fBytesRead) / double(fBytesToRead))))
            throw EvCancelled();
    }

    TvSheetData readSheet(const QString &aName, const QString &aPath)
    {
        // The sheet shares the reader's text pool, so shared indices stay valid in it.
        TvSheetData sheet(aName, fTexts);
        // Rows and cells without a reference follow the one before them. Kept wider than a row
        // number can be, so that counting on from a huge one cannot overflow.
        qint64 rowNumber = 0;
        qint64 colNumber = 0;
        bool inSheetData = false, inCols = false, rowUsable = false;
        CellInProgress cell;
        bool inCell = false;
        StringItem inlineText(*this);

        streamPart(aPath, true, [&](QXmlStreamReader &aXml) {
            if (aXml.isStartElement()) {
                const QStringView name = localName(aXml);
                if (inCell) {
                    if (name == u"v") {
                        cell.fInValue = true;
                        cell.fHasValue = true;
                        cell.fValue.clear();
                    } else if (name == u"is") {
                        cell.fInInline = cell.fHasInline = true;
                    } else if (cell.fInInline) {
                        inlineText.Start(name);
                    }
                } else if (name == u"c" && inSheetData) {
                    inCell = true;
                    const QXmlStreamAttributes attributes = aXml.attributes();
                    cell.fType = cellType(streamAttribute(attributes, QLatin1StringView("t")));
                    // Each <c> starts with fresh state, so nothing carries over from the cell
                    // before it.
                    cell.fHasValue = cell.fInValue = cell.fInInline = cell.fHasInline = false;
                    cell.fValue.resize(0);
                    inlineText.Clear();
                    // A cell in an unusable row is still parsed, so the stream stays in step, but
                    // it is never stored.
                    bool skip = !rowUsable;
                    int r = int(std::clamp<qint64>(rowNumber, 0, cMaxRows));
                    // Without a reference, the cell goes one column to the right of the previous
                    // cell. Example: after <c r="C4"/>, a bare <c/> is D4; as the first cell of a
                    // row it is column 1. Counting past the last column gives cMaxCols + 1, which
                    // is skipped below.
                    int c = int(std::min<qint64>(colNumber + 1, cMaxCols + 1));
                    const QStringView ref = streamAttribute(attributes, QLatin1StringView("r"));
                    // A reference that does not parse skips the cell and leaves colNumber where it
                    // was.
                    if (!ref.isEmpty() && !parseCellRef(ref.toLatin1().constData(), r, c))
                        skip = true;
                    else
                        colNumber = c;
                    cell.fRow = r;
                    cell.fCol = c;
                    cell.fSkip = skip || c > cMaxCols;
                } else if (name == u"row" && inSheetData) {
                    const QXmlStreamAttributes attributes = aXml.attributes();
                    // A missing r counts on from the previous row. The clamp keeps the value in
                    // 0..cMaxRows + 1, so rowUsable marks the values outside the sheet. Example:
                    // r="0" gives 0 and r="2000000" gives cMaxRows + 1; both are unusable.
                    rowNumber = std::clamp<qint64>(attributeInt(attributes, QLatin1StringView("r"), rowNumber + 1), 0,
                                                   qint64(cMaxRows) + 1);
                    colNumber = 0;
                    rowUsable = rowNumber >= 1 && rowNumber <= cMaxRows;
                    // Only rows that give a height get one. A hidden row is stored with height 0.
                    if (rowUsable && !streamAttribute(attributes, QLatin1StringView("ht")).isEmpty()) {
                        keepItem();
                        sheet.SetRowHeight(int(rowNumber), attributeBool(attributes, QLatin1StringView("hidden"))
                                                               ? 0.0
                                                               : attributeDouble(attributes, QLatin1StringView("ht"), 0.0));
                    }
                } else if (name == u"sheetData") {
                    inSheetData = true;
                } else if (name == u"cols") {
                    inCols = true;
                } else if (name == u"col" && inCols) {
                    const QXmlStreamAttributes attributes = aXml.attributes();
                    const qint64 first = attributeInt(attributes, QLatin1StringView("min"), 0);
                    const qint64 last = attributeInt(attributes, QLatin1StringView("max"), 0);
                    // A range starting outside the sheet, or one that ends before it starts, is
                    // ignored; one that runs past the last column is cut there. The width is in
                    // characters.
                    if (first >= 1 && first <= cMaxCols && last >= first) {
                        keepItem();
                        sheet.SetColWidths(int(first), int(std::min<qint64>(last, cMaxCols)),
                                           attributeBool(attributes, QLatin1StringView("hidden"))
                                               ? 0.0
                                               : attributeDouble(attributes, QLatin1StringView("width"), 8.43));
                    }
                } else if (name == u"sheetFormatPr") {
                    const QXmlStreamAttributes attributes = aXml.attributes();
                    // The row height is in points. A base width of 8 gives a default width of 8 +
                    // 0.43 = 8.43.
                    sheet.SetDefaultRowHeight(attributeDouble(attributes, QLatin1StringView("defaultRowHeight"), 15.0));
                    if (!streamAttribute(attributes, QLatin1StringView("defaultColWidth")).isEmpty())
                        sheet.SetDefaultColWidth(attributeDouble(attributes, QLatin1StringView("defaultColWidth"), 8.43));
                    else if (!streamAttribute(attributes, QLatin1StringView("baseColWidth")).isEmpty())
                        sheet.SetDefaultColWidth(attributeDouble(attributes, QLatin1StringView("baseColWidth"), 8) + 0.43);
                }
            } else if (aXml.isEndElement()) {
                const QStringView name = localName(aXml);
                if (inCell) {
                    if (name == u"c") {
                        inCell = false;
                        if (cell.fType == CellType::Shared) {
                            // A shared string's text is kept once, in the table, however many cells show it.
                            const qint64 index = sharedIndex(cell);
                            // Only the index is stored, and it counts as one item; its characters
                            // were already counted when the table was read.
                            if (!cell.fSkip && index >= 0) {
                                keepItem();
                                sheet.SetTextCell(cell.fRow, cell.fCol, TvCellValue::Kind::Text, index);
                            }
                            // Returns from this token only; streaming goes on.
                            return;
                        }
                        TvCellValue value = cellValue(cell, inlineText);
                        if (!cell.fSkip && !value.IsEmpty()) {
                            keepItem();
                            // Only Text and Error values carry fText, so other kinds add 0
                            // characters.
                            keepText(value.fText.size());
                            sheet.SetCell(cell.fRow, cell.fCol, std::move(value));
                        }
                    } else if (name == u"v") {
                        cell.fInValue = false;
                    } else if (name == u"is") {
                        cell.fInInline = false;
                    } else if (cell.fInInline) {
                        inlineText.End(name);
                    }
                } else if (name == u"sheetData") {
                    inSheetData = false;
                } else if (name == u"cols") {
                    inCols = false;
                }
            } else if (aXml.isCharacters() && inCell) {
                if (cell.fInValue) {
                    // The value may come in several character tokens, for example across two
                    // pieces, so it is appended to.
                    append(cell.fValue, aXml.text());
                } else if (cell.fInInline) {
                    inlineText.Characters(aXml.text());
                }
            }
        });
        return sheet;
    }

    QString fFileName;
    RvWorkbookLimits fLimits;
    TvWorkProgress fProgress;
    TvZipReader fZip;
    // The texts of every sheet's cells; the shared strings are its first fSharedCount.
    std::shared_ptr<TvCellTexts> fTexts = std::make_shared<TvCellTexts>();
    // Fixed once the shared strings are read; sharedIndex accepts only indices below it.
    qint64 fSharedCount = 0;
    // Sum of the entry sizes of the shared strings and sheet parts, set before the first report.
    quint64 fBytesToRead = 0;
    quint64 fBytesRead = 0;
    bool fIs1904 = false;
    // Cells, row heights, column ranges and shared strings counted so far against
    // fLimits.fMaxCells.
    qint64 fItemsKept = 0;
    qint64 fTextKept = 0;
};

} // namespace

// aLimits apply to .xlsx files only. An .xls is held to cMaxWorkbookCellsKept by readXlsHere.
TvWorkbookData vReadWorkbook(const QString &aFileName, const RvWorkbookLimits &aLimits, const TvWorkProgress &aProgress)
{
    QFile file(aFileName);
    if (!file.open(QIODevice::ReadOnly))
        failRead(aFileName, file.errorString());
    // Four bytes decide the format. "PK" begins a zip archive, the container of an .xlsx.
    const QByteArray magic = file.read(4);
    file.close();
    if (magic == QByteArray::fromHex("D0CF11E0"))
        return readXls(aFileName, aProgress);
    if (magic.startsWith("PK"))
        return XlsxReader(aFileName, aLimits, aProgress).Read();
    // failRead never returns, so no value is needed after it.
    failRead(aFileName, QStringLiteral("the file is neither an .xls nor an .xlsx workbook"));
}
