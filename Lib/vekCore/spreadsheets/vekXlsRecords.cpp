/*
 * Reads an old binary .xls workbook from its bytes and returns, for each worksheet, its name and
 * cells. CompoundFile unpacks the container: the header, the allocation tables and the directory
 * are all parsed in its constructor, after which Stream returns one named stream.
 * vReadXlsRecordCells then walks that stream's records. It first lists the worksheets from the
 * globals, then walks each sheet's records once. Only formula results and boolean/error records
 * become cells. Any inconsistency in the bytes raises EvFile through damaged, so a caller gets
 * either the full result or an exception.
 */
#include "spreadsheets/vekXlsRecords.h"

#include "persistence/vekExceptions.h"

#include <QStringList>
#include <QtEndian>

#include <algorithm>
#include <set>

namespace {

// Every parse failure ends here; being [[noreturn]], it can stand where a value would otherwise be
// needed.
[[noreturn]] void damaged(const QString &aWhat)
{
    throw EvFile(QStringLiteral("its records are damaged (%1)").arg(aWhat));
}

// Up to aCount bytes from aAt, fewer where the bytes end, none past them.
QByteArrayView slice(QByteArrayView aBytes, qint64 aAt, qint64 aCount)
{
    // For example, with 10 bytes, aAt 8 and aCount 4, this returns the 2 bytes at offsets 8 and 9.
    if (aAt < 0 || aAt >= aBytes.size())
        return {};
    return aBytes.sliced(aAt, std::min(aCount, aBytes.size() - aAt));
}

quint8 u8At(QByteArrayView aBytes, qint64 aAt)
{
    if (aAt < 0 || aAt + 1 > aBytes.size())
        damaged(QStringLiteral("a field runs past the end"));
    return quint8(aBytes[aAt]);
}

// Fields are little-endian; each read checks its bounds first and raises instead of reading out of
// range.
quint16 u16At(QByteArrayView aBytes, qint64 aAt)
{
    if (aAt < 0 || aAt + 2 > aBytes.size())
        damaged(QStringLiteral("a field runs past the end"));
    return qFromLittleEndian<quint16>(aBytes.data() + aAt);
}

quint32 u32At(QByteArrayView aBytes, qint64 aAt)
{
    if (aAt < 0 || aAt + 4 > aBytes.size())
        damaged(QStringLiteral("a field runs past the end"));
    return qFromLittleEndian<quint32>(aBytes.data() + aAt);
}

// ---------------------------------------------------------------------------------------------------
// The compound file that holds the workbook stream: sectors chained by an allocation table, small
// streams in a mini stream of 64-byte sectors chained by a table of their own.

constexpr quint32 cEndOfChain = 0xFFFFFFFE;

// Holds a reference to the caller's bytes, so that array must outlive the object.
class CompoundFile
{
public:
    explicit CompoundFile(const QByteArray &aFile) : fFile(aFile)
    {
        static const char cSignature[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
        if (aFile.size() < 512 || !aFile.startsWith(QByteArrayView(cSignature, 8)))
            damaged(QStringLiteral("no compound file header"));
        const quint16 shift = u16At(aFile, 0x1E);
        // Shift 9 gives 512-byte sectors and 12 gives 4096-byte sectors; the mini sector shift at
        // 0x20 must be 6, for 64 bytes.
        if ((shift != 9 && shift != 12) || u16At(aFile, 0x20) != 6)
            damaged(QStringLiteral("unknown sector size"));
        fSectorSize = qint64(1) << shift;
        // The header fills the first sector-sized block, and a partial last sector counts. For
        // 5000 bytes and 512-byte sectors: (5000 - 512 + 511) / 512 = 9.
        fSectorCount = std::max<qint64>(0, (aFile.size() - fSectorSize + fSectorSize - 1) / fSectorSize);
        // Streams smaller than this many bytes live in the mini stream.
        fMiniCutoff = u32At(aFile, 0x38);

        // The allocation table's own sectors: 109 in the header, the rest in a chain of their own.
        const quint32 fatSectors = u32At(aFile, 0x2C);
        // Bounding this by the sector count keeps a damaged count from driving the loops below
        // without end.
        if (fatSectors > quint64(fSectorCount))
            damaged(QStringLiteral("more table sectors than sectors"));
        std::vector<quint32> fatList;
        for (int i = 0; i < 109 && fatList.size() < fatSectors; ++i)
            fatList.push_back(u32At(aFile, 0x4C + 4 * i));
        quint32 difat = u32At(aFile, 0x44);
        // Each chained sector holds sectorSize / 4 - 1 table sector numbers, and its last word
        // names the next one. The step bound stops a loop in the chain.
        for (qint64 steps = 0; fatList.size() < fatSectors; ++steps) {
            if (difat >= quint64(fSectorCount) || steps > fSectorCount)
                damaged(QStringLiteral("the table of table sectors breaks off"));
            const QByteArrayView sector = sectorAt(difat);
            for (qint64 i = 0; i + 1 < fSectorSize / 4 && fatList.size() < fatSectors; ++i)
                fatList.push_back(u32At(sector, 4 * i));
            difat = u32At(sector, fSectorSize - 4);
        }
        for (quint32 s : fatList) {
            if (s >= quint64(fSectorCount))
                damaged(QStringLiteral("a table sector outside the file"));
            const QByteArrayView sector = sectorAt(s);
            for (qint64 i = 0; i < fSectorSize / 4; ++i)
                fFat.push_back(u32At(sector, 4 * i));
        }

        // The directory is read as a whole chain; each 128-byte entry is one stream or storage.
        const QByteArray directory = readChain(fFat, u32At(aFile, 0x30), -1);
        for (qint64 at = 0; at + 128 <= directory.size(); at += 128) {
            const QByteArrayView entry = slice(directory, at, 128);
            // The length at 0x40 counts bytes including the terminating null and is capped at 64.
            // For "Workbook", 18 bytes give 18 / 2 - 1 = 8 characters; a length of 0 or 1 gives an
            // empty name.
            const quint16 nameBytes = std::min<quint16>(u16At(entry, 0x40), 64);
            DirEntry dir;
            dir.fName = QString::fromUtf16(reinterpret_cast<const char16_t *>(entry.data()), std::max(0, nameBytes / 2 - 1));
            dir.fType = u8At(entry, 0x42);
            dir.fStart = u32At(entry, 0x74);
            // Version 3 files may hold anything in the upper half of the size.
            dir.fSize = shift == 9 ? u32At(entry, 0x78) : qFromLittleEndian<quint64>(entry.data() + 0x78);
            fDirectory.push_back(dir);
        }
        // Type 5 is the root entry, whose start and size locate the mini stream.
        if (fDirectory.empty() || fDirectory.front().fType != 5)
            damaged(QStringLiteral("no root entry"));

        const quint32 miniFatStart = u32At(aFile, 0x3C);
        // With no mini table, fMiniFat stays empty, and any small stream then fails in
        // readMiniChain.
        if (miniFatStart != cEndOfChain) {
            const QByteArray miniFat = readChain(fFat, miniFatStart, -1);
            for (qint64 at = 0; at + 4 <= miniFat.size(); at += 4)
                fMiniFat.push_back(u32At(miniFat, at));
            fMiniStream = readChain(fFat, fDirectory.front().fStart, qint64(std::min<quint64>(fDirectory.front().fSize, quint64(aFile.size()))));
        }
    }

    // The stream of the first of these names (in any letter case), or an empty array when none is there.
    QByteArray Stream(const QStringList &aNames) const
    {
        // Names are tried in the order given, so an earlier name wins even if a later one comes
        // first in the directory; type 2 marks a stream.
        for (const QString &name : aNames)
            for (const DirEntry &entry : fDirectory)
                if (entry.fType == 2 && entry.fName.compare(name, Qt::CaseInsensitive) == 0) {
                    if (entry.fSize > quint64(fFile.size()))
                        damaged(QStringLiteral("a stream larger than the file"));
                    return entry.fSize < fMiniCutoff ? readMiniChain(entry.fStart, qint64(entry.fSize))
                                                     : readChain(fFat, entry.fStart, qint64(entry.fSize));
                }
        return {};
    }

private:
    struct DirEntry
    {
        QString fName;
        quint8 fType = 0;
        quint32 fStart = 0;
        quint64 fSize = 0;
    };

    QByteArrayView sectorAt(quint32 aSector) const
    {
        // Sector N sits at (N + 1) * size because the header takes the first block. A short or
        // missing last sector gives a short view, which readChain catches by size.
        return slice(fFile, (qint64(aSector) + 1) * fSectorSize, fSectorSize);
    }

    // The sectors of a chain joined; aSize < 0: the whole chain. Every step is checked, and a chain
    // longer than the table is a loop.
    QByteArray readChain(const std::vector<quint32> &aFat, quint32 aStart, qint64 aSize) const
    {
        QByteArray bytes;
        qint64 steps = 0;
        for (quint32 s = aStart; s != cEndOfChain && (aSize < 0 || bytes.size() < aSize); s = aFat[s]) {
            // Checking s here, before the loop's next step reads aFat[s], keeps every index inside
            // the table. Counting steps against the table's length catches a chain that loops back
            // on itself.
            if (s >= aFat.size() || s >= quint64(fSectorCount) || ++steps > qint64(aFat.size()))
                damaged(QStringLiteral("a broken chain of sectors"));
            bytes += sectorAt(s);
        }
        if (aSize >= 0) {
            if (bytes.size() < aSize)
                damaged(QStringLiteral("a stream shorter than it declares"));
            // The last sector is padded, so the bytes are cut to the declared size.
            bytes.truncate(aSize);
        }
        return bytes;
    }

    QByteArray readMiniChain(quint32 aStart, qint64 aSize) const
    {
        QByteArray bytes;
        qint64 steps = 0;
        // Same walk as readChain, over 64-byte sectors inside fMiniStream; each sector must lie
        // wholly within it.
        for (quint32 s = aStart; s != cEndOfChain && bytes.size() < aSize; s = fMiniFat[s]) {
            if (s >= fMiniFat.size() || (qint64(s) + 1) * 64 > fMiniStream.size() || ++steps > qint64(fMiniFat.size()))
                damaged(QStringLiteral("a broken chain of small sectors"));
            bytes += slice(fMiniStream, qint64(s) * 64, 64);
        }
        if (bytes.size() < aSize)
            damaged(QStringLiteral("a stream shorter than it declares"));
        bytes.truncate(aSize);
        return bytes;
    }

    const QByteArray &fFile;
    qint64 fSectorSize = 512;
    qint64 fSectorCount = 0;
    quint32 fMiniCutoff = 4096;
    std::vector<quint32> fFat;
    std::vector<quint32> fMiniFat;
    QByteArray fMiniStream;
    std::vector<DirEntry> fDirectory;
};

// ---------------------------------------------------------------------------------------------------
// The workbook's records

enum : quint16 {
    cFormula = 0x0006,
    cEof = 0x000A,
    cBoundSheet = 0x0085,
    cBoolErr = 0x0205,
    cString = 0x0207,
    cArray = 0x0221,
    cTable = 0x0236,
    cSharedFormula = 0x04BC,
    cBof = 0x0809,
};

// fData views the stream's bytes, so the stream must outlive the record; fNext is the offset of
// the following record.
struct Record
{
    quint16 fType = 0;
    QByteArrayView fData;
    qint64 fNext = 0;
};

// A header holds a 2-byte type and a 2-byte length. At offset 0 with length 16, the data is bytes
// 4 to 19 and the next record starts at 20.
Record recordAt(const QByteArray &aStream, qint64 aAt)
{
    const quint16 type = u16At(aStream, aAt);
    const quint16 length = u16At(aStream, aAt + 2);
    if (aAt + 4 + length > aStream.size())
        damaged(QStringLiteral("a record runs past the end"));
    return {type, slice(aStream, aAt + 4, length), aAt + 4 + length};
}

QString errorText(quint8 aCode)
{
    // Unknown codes read as #N/A as well.
    switch (aCode) {
    case 0x00: return QStringLiteral("#NULL!");
    case 0x07: return QStringLiteral("#DIV/0!");
    case 0x0F: return QStringLiteral("#VALUE!");
    case 0x17: return QStringLiteral("#REF!");
    case 0x1D: return QStringLiteral("#NAME?");
    case 0x24: return QStringLiteral("#NUM!");
    case 0x2A: return QStringLiteral("#N/A");
    }
    return QStringLiteral("#N/A");
}

// Characters of a text that starts at aAt: BIFF8 texts carry an option byte (16-bit characters,
// rich-text runs, extra data) after their count, BIFF5 texts are 8-bit. False when the text goes
// on in a record of its own, which is not followed here.
bool readText(QByteArrayView aData, qint64 aAt, qint64 aCount, bool aBiff8, QString &aText)
{
    // Flag 0x08 adds a 2-byte run count and 0x04 a 4-byte size, both skipped; the runs and extra
    // data after the characters are not read. A wide text of 3 characters takes 6 bytes.
    bool wide = false;
    if (aBiff8) {
        const quint8 options = u8At(aData, aAt++);
        wide = options & 0x01;
        if (options & 0x08)
            aAt += 2;
        if (options & 0x04)
            aAt += 4;
    }
    const qint64 bytes = wide ? aCount * 2 : aCount;
    if (aAt + bytes > aData.size())
        return false;
    aText = wide ? QString::fromUtf16(reinterpret_cast<const char16_t *>(aData.data() + aAt), aCount)
                 : QString::fromLatin1(aData.data() + aAt, aCount);
    return true;
}

} // namespace

std::vector<RvXlsRecordSheet> vReadXlsRecordCells(const QByteArray &aFile)
{
    const CompoundFile container(aFile);
    // "Workbook" is tried before "Book".
    const QByteArray stream = container.Stream({QStringLiteral("Workbook"), QStringLiteral("Book")});
    if (stream.isEmpty())
        damaged(QStringLiteral("no workbook stream"));

    const Record bof = recordAt(stream, 0);
    if (bof.fType != cBof)
        damaged(QStringLiteral("the workbook does not begin"));
    // The version sits in the first field of the opening record.
    const quint16 version = u16At(bof.fData, 0);
    if (version != 0x0600 && version != 0x0500)
        damaged(QStringLiteral("neither BIFF5 nor BIFF8"));
    const bool biff8 = version == 0x0600;

    struct Sheet
    {
        QString fName;
        quint32 fOffset;
    };
    std::vector<Sheet> sheets;
    for (qint64 at = bof.fNext; at < stream.size();) {
        const Record record = recordAt(stream, at);
        at = record.fNext;
        if (record.fType == cEof)
            break;
        // Worksheets only: charts and macro sheets hold no cells to import.
        if (record.fType == cBoundSheet && u8At(record.fData, 5) == 0) {
            Sheet sheet{{}, u32At(record.fData, 0)};
            if (!readText(record.fData, 7, u8At(record.fData, 6), biff8, sheet.fName))
                damaged(QStringLiteral("a sheet name runs past its record"));
            sheets.push_back(sheet);
        }
    }

    std::vector<RvXlsRecordSheet> result;
    // Every sheet's records are walked once, however many sheets claim the same ones, and the walk
    // as a whole stays within a few passes over the stream.
    std::set<quint32> walked;
    // A record takes at least 4 bytes, so stream.size() / 4 + 1 bounds the records in one pass,
    // and the budget allows four passes in all. For a 4000-byte stream, that is 4 * 1001 = 4004
    // records across all sheets.
    qint64 budget = 4 * (stream.size() / 4 + 1);
    qint64 cells = 0;
    for (const Sheet &sheet : sheets) {
        RvXlsRecordSheet &out = result.emplace_back();
        out.fName = sheet.fName;
        // A sheet whose offset was already walked still gets an entry with its name, but no cells.
        if (!walked.insert(sheet.fOffset).second)
            continue;
        const Record first = recordAt(stream, sheet.fOffset);
        if (first.fType != cBof)
            damaged(QStringLiteral("a sheet does not begin"));
        // Nested opening and ending records, such as a chart's, raise and lower the depth; the
        // sheet ends when its own ending record brings the depth to 0.
        int depth = 1;
        // A formula whose result is a text waits for the record that holds the text.
        bool pendingText = false;
        RvXlsRecordCell pending;
        const auto add = [&](RvXlsRecordCell aCell) {
            // Cells beyond these bounds are dropped without error, while the count across all
            // sheets beyond cMaxWorkbookCellsKept raises.
            if (aCell.fRow > 65536 || aCell.fCol > 16384)
                return;
            if (++cells > cMaxWorkbookCellsKept)
                damaged(QStringLiteral("more cells than can be imported"));
            out.fCells.push_back(std::move(aCell));
        };
        for (qint64 at = first.fNext; depth > 0 && at < stream.size();) {
            if (--budget < 0)
                damaged(QStringLiteral("sheets that overlap"));
            const Record record = recordAt(stream, at);
            at = record.fNext;
            if (record.fType == cBof) {
                ++depth;
                continue;
            }
            if (record.fType == cEof) {
                --depth;
                continue;
            }
            if (depth != 1)
                continue; // a chart's records inside the sheet
            if (pendingText) {
                // These records may stand between a formula and its text record, so they are
                // passed over.
                if (record.fType == cArray || record.fType == cTable || record.fType == cSharedFormula)
                    continue;
                pendingText = false;
                QString text;
                if (record.fType == cString
                    && readText(record.fData, 2, u16At(record.fData, 0), biff8, text)) {
                    pending.fValue = TvCellValue::Text(text);
                } else {
                    pending.fValue = TvCellValue::Unreadable();
                }
                // When the next record is not the text, the cell is added as unreadable, and that
                // record then falls through to be handled like any other.
                add(pending);
                if (record.fType == cString)
                    continue;
            }
            if (record.fType == cFormula) {
                // Row and column are 0-based in the record, 1-based in the result.
                RvXlsRecordCell cell{u16At(record.fData, 0) + 1, u16At(record.fData, 2) + 1, {}};
                // The cached result takes 8 bytes at offset 6.
                const QByteArrayView result = slice(record.fData, 6, 8);
                if (result.size() < 8)
                    damaged(QStringLiteral("a formula without its result"));
                // Unless its top two bytes are 0xFFFF, the result is a plain double.
                if (u16At(result, 6) != 0xFFFF) {
                    cell.fValue = TvCellValue::Number(qFromLittleEndian<double>(result.data()));
                    add(cell);
                } else {
                    // Byte 0 tells the kind: 0 is a text in the following record, 1 a boolean in
                    // byte 2, 2 an error code in byte 2, 3 an empty text.
                    switch (u8At(result, 0)) {
                    case 0:
                        pendingText = true;
                        pending = cell;
                        break;
                    case 1:
                        cell.fValue = TvCellValue::Boolean(u8At(result, 2) != 0);
                        add(cell);
                        break;
                    case 2:
                        cell.fValue = TvCellValue::Error(errorText(u8At(result, 2)));
                        add(cell);
                        break;
                    case 3:
                        break; // an empty text: an empty cell
                    default:
                        cell.fValue = TvCellValue::Unreadable();
                        add(cell);
                    }
                }
            } else if (record.fType == cBoolErr) {
                RvXlsRecordCell cell{u16At(record.fData, 0) + 1, u16At(record.fData, 2) + 1, {}};
                const quint8 value = u8At(record.fData, 6);
                // Byte 6 holds the value and byte 7 tells whether it is an error code or a
                // boolean.
                cell.fValue = u8At(record.fData, 7) ? TvCellValue::Error(errorText(value)) : TvCellValue::Boolean(value != 0);
                add(cell);
            }
        }
        // A sheet that ends while its text is still awaited gives that cell as unreadable.
        if (pendingText) {
            pending.fValue = TvCellValue::Unreadable();
            add(pending);
        }
    }
    return result;
}
