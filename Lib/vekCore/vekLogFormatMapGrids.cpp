/*
 * Keeps the map-grid container's record of a log format as opaque byte blocks, one per grid,
 * reading only each grid's GUID. Loading walks each grid record field by field to find its end,
 * then rereads its bytes whole; saving writes the count, the stored blocks unchanged and the
 * reference GUID. A new object holds one standard grid built by gridRecord, and CloneByGUID
 * appends the grids whose GUID is missing.
 */
#include "vekLogFormatMapGrids.h"

#include "vekOwnedList.h"

namespace {

const QUuid cMapGridContainerClass(QStringLiteral("{69B07172-3AA0-4DE9-AB7D-0F157B8AA252}"));
const QUuid cMapGridClass(QStringLiteral("{B8E53EF3-25DA-437A-84F7-64862531E2DF}"));
constexpr quint32 cMapGridVersion = 1;

// A map grid's record: envelope, name, origin (three doubles) and convergence angle.
QByteArray gridRecord(const QUuid &aIDGUID, const QString &aName)
{
    // The layout matches what doLoadFromStream skips over, so a built record and a read one save
    // alike.
    TvMemoryStream stream;
    stream.WriteGUID(cMapGridClass);
    stream.WriteUInt32(cMapGridVersion);
    stream.WriteGUID(aIDGUID);
    stream.WriteString(aName);
    for (int i = 0; i < 4; ++i)
        stream.WriteDouble(0.0);
    return stream.Data();
}

} // namespace

const QUuid TvLogFormatMapGrids::cStandardGridGUID(QStringLiteral("{FD55F102-6083-424B-A6CE-E536178236BD}"));

TvLogFormatMapGrids::TvLogFormatMapGrids()
    : fGrids{{cStandardGridGUID, gridRecord(cStandardGridGUID, QStringLiteral("Standard Grid"))}}
    , fReferenceGridGUID(cStandardGridGUID)
{
}

QUuid TvLogFormatMapGrids::GetClassGUID() const { return cMapGridContainerClass; }

bool TvLogFormatMapGrids::Contains(const QUuid &aGUID) const
{
    for (const Grid &grid : fGrids) {
        if (grid.fIDGUID == aGUID)
            return true;
    }
    return false;
}

void TvLogFormatMapGrids::CloneByGUID(const TvLogFormatMapGrids &aSource)
{
    BlockTransmit([&] {
        for (const Grid &grid : aSource.fGrids) {
            // Contains sees grids appended in this loop, so a GUID repeated in aSource is added
            // once.
            if (!Contains(grid.fIDGUID))
                fGrids.push_back(grid);
        }
    });
}

void TvLogFormatMapGrids::doLoadFromStream(TvStream &aStream, quint32)
{
    std::vector<Grid> grids;
    const qint32 count = aStream.ReadCount(cMinRecordBytes);
    for (qint32 i = 0; i < count; ++i) {
        const qint64 start = aStream.Position();
        if (aStream.ReadGUID() != cMapGridClass)
            throw EvPersistent(QStringLiteral("Error loading class TvMapGrid, Class GUID mismatch."));
        // Equal or older versions load; only a later one is refused.
        if (aStream.ReadUInt32() > cMapGridVersion)
            throw EvPersistent(
                QStringLiteral("Error loading class TvMapGrid, Version is later than this program can read."));
        Grid grid;
        grid.fIDGUID = aStream.ReadGUID();
        aStream.ReadString();
        for (int d = 0; d < 4; ++d)
            aStream.ReadDouble();
        const qint64 end = aStream.Position();
        // Rewinding to the start stores the full record, class GUID and version included, for
        // saving back byte for byte.
        aStream.SetPosition(start);
        grid.fRecord = aStream.ReadBytes(end - start);
        grids.push_back(std::move(grid));
    }
    // Nothing is assigned until every record has been read, so a throw leaves the grids and
    // reference GUID as they were.
    fReferenceGridGUID = aStream.ReadGUID();
    fGrids = std::move(grids);
}

void TvLogFormatMapGrids::doSaveToStream(TvStream &aStream) const
{
    // The count comes first, as doLoadFromStream reads it before the records.
    aStream.WriteInt32(int(fGrids.size()));
    for (const Grid &grid : fGrids)
        aStream.WriteBytes(grid.fRecord);
    aStream.WriteGUID(fReferenceGridGUID);
}
