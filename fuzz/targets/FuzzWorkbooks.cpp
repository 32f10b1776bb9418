// Workbooks from other people and other programs. A damaged one is refused with a message; one that
// reads gives cells inside the sheet that can all be looked up again.
#include "FuzzTargets.h"

#include "persistence/vekExceptions.h"
#include "spreadsheets/vekWorkbookReader.h"
#include "spreadsheets/vekXlsRecords.h"

#include <QFile>

#include <zip.h>

#include <cstring>

namespace {

void checkWorkbook(const TvWorkbookData &aBook)
{
    if (!aBook.fSheets.empty() && (aBook.fActiveSheet < 0 || aBook.fActiveSheet >= int(aBook.fSheets.size())))
        vFuzzFault("the active sheet is not one of the sheets");
    for (const TvSheetData &sheet : aBook.fSheets)
        sheet.ForEachCell([&](int aRow, int aCol, const TvCellValue &aValue) {
            if (aRow < 1 || aRow > 1048576 || aCol < 1 || aCol > 16384 || aRow > sheet.RowCount() || aCol > sheet.ColCount())
                vFuzzFault("a cell outside its sheet");
            // Numbers are compared by their bits: a NaN read from a file is still the same cell.
            const std::optional<TvCellValue> again = sheet.Cell(aRow, aCol);
            if (aValue.IsEmpty() || !again || again->fKind != aValue.fKind || again->fText != aValue.fText
                || std::memcmp(&again->fNumber, &aValue.fNumber, sizeof(double)) != 0)
                vFuzzFault("a cell that cannot be looked up again");
        });
}

void readWorkbook(const QString &aFileName)
{
    try {
        checkWorkbook(vReadWorkbook(aFileName));
    } catch (const EvException &) {
    }
}

} // namespace

// An input that starts with "<" is the XML of a sheet and, after a NUL, of its shared strings,
// packed here into a workbook as they are: the sheet reader meets the fuzzed XML itself instead of
// its compressed bytes. Any other input is the file.
int vFuzzXlsx(const uint8_t *aData, size_t aSize)
{
    if (aSize == 0 || aData[0] != '<') {
        readWorkbook(vFuzzWriteInput(QStringLiteral("input.xlsx"), aData, aSize));
        return 0;
    }
    const QByteArray input(reinterpret_cast<const char *>(aData), qsizetype(aSize));
    const qsizetype split = input.indexOf('\0');
    const QByteArray parts[][2] = {
        {"xl/workbook.xml",
         R"(<workbook xmlns:r="r"><sheets><sheet name="S" r:id="rId1"/></sheets></workbook>)"},
        {"xl/_rels/workbook.xml.rels",
         R"(<Relationships><Relationship Id="rId1" Type="t/worksheet" Target="sheet.xml"/>)"
         R"(<Relationship Id="rId2" Type="t/sharedStrings" Target="strings.xml"/></Relationships>)"},
        {"xl/sheet.xml", split < 0 ? input : input.left(split)},
        {"xl/strings.xml", split < 0 ? QByteArray("<sst/>") : input.mid(split + 1)},
    };
    const QString path = vFuzzScratchFolder() + QStringLiteral("/package.xlsx");
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        vFuzzFault("the package cannot be made");
    for (const auto &part : parts) {
        zip_source_t *source = zip_source_buffer(archive, part[1].constData(), zip_uint64_t(part[1].size()), 0);
        const zip_int64_t index = zip_file_add(archive, part[0].constData(), source, ZIP_FL_OVERWRITE);
        if (index < 0 || zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0) != 0)
            vFuzzFault("the package cannot be made");
    }
    if (zip_close(archive) != 0)
        vFuzzFault("the package cannot be written");
    readWorkbook(path);
    return 0;
}

// The file goes to the reader process, where the .xls library may fail as it likes; and the same
// bytes are given to this side as if they were the reader's answer, which must be checked as
// strictly as a file.
int vFuzzXls(const uint8_t *aData, size_t aSize)
{
    readWorkbook(vFuzzWriteInput(QStringLiteral("input.xls"), aData, aSize));
    try {
        checkWorkbook(vWorkbookFromXlsReply(QByteArray(reinterpret_cast<const char *>(aData), qsizetype(aSize)),
                                            QStringLiteral("reply")));
    } catch (const EvException &) {
    }
    return 0;
}

// The records of an .xls read by our own code (formula results, booleans), in this process: a
// fault here is ours and must be found here.
int vFuzzXlsRecords(const uint8_t *aData, size_t aSize)
{
    try {
        for (const RvXlsRecordSheet &sheet :
             vReadXlsRecordCells(QByteArray(reinterpret_cast<const char *>(aData), qsizetype(aSize))))
            for (const RvXlsRecordCell &cell : sheet.fCells)
                if (cell.fRow < 1 || cell.fRow > 65536 || cell.fCol < 1 || cell.fCol > 16384 || cell.fValue.IsEmpty())
                    vFuzzFault("a record cell outside the sheet, or empty");
    } catch (const EvException &) {
    }
    return 0;
}
