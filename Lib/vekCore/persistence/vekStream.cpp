/*
 * Reads and writes the little-endian byte layout of stored records for TvStream and
 * TvMemoryStream. Each fixed-size value goes through readLE or writeLE, which move a byte array of
 * the value's size through ReadBuffer or WriteBuffer. Floats and doubles travel as the bit pattern
 * of the integer of their size. TvStream works through its device, while TvMemoryStream overrides
 * readRaw, writeRaw and the position to work on its own byte array, the same array the header's
 * ReadBuffer reads directly. Texts and counts are checked against BytesLeft before anything is
 * allocated.
 */
#include "persistence/vekStream.h"

#include "persistence/vekExceptions.h"

#include <QtEndian>
#include <cstring>

void TvStream::SetPosition(qint64 aPosition)
{
    // The end of the data (aPosition equal to Size) is allowed; a seek the device refuses raises
    // as well.
    if (aPosition < 0 || aPosition > Size() || !fDevice->seek(aPosition))
        throw EvPersistent(QStringLiteral("Stream position out of range"));
}

qint64 TvStream::readRaw(void *aBuffer, qint64 aCount) { return fDevice->read(static_cast<char *>(aBuffer), aCount); }

qint64 TvStream::writeRaw(const void *aBuffer, qint64 aCount)
{
    return fDevice->write(static_cast<const char *>(aBuffer), aCount);
}

void TvStream::readBufferChecked(void *aBuffer, qint64 aCount)
{
    if (aCount <= 0)
        return;
    // BytesLeft is checked first, so a read past the end raises without touching the device; a
    // read that comes back short raises too.
    if (aCount > BytesLeft() || readRaw(aBuffer, aCount) != aCount)
        throw EvStreamRead();
}

void TvStream::WriteBuffer(const void *aBuffer, qint64 aCount)
{
    if (aCount <= 0)
        return;
    if (writeRaw(aBuffer, aCount) != aCount)
        throw EvPersistent(QStringLiteral("Stream write error"));
}

QByteArray TvStream::ReadBytes(qint64 aCount)
{
    // Checked before the array is allocated, so a corrupt count raises instead of reserving a huge
    // buffer.
    if (aCount < 0 || aCount > BytesLeft())
        throw EvStreamRead();
    QByteArray bytes(aCount, Qt::Uninitialized);
    ReadBuffer(bytes.data(), aCount);
    return bytes;
}

namespace {

template <typename T>
T readLE(TvStream &aStream)
{
    unsigned char raw[sizeof(T)];
    aStream.ReadBuffer(raw, sizeof(T));
    return qFromLittleEndian<T>(raw);
}

template <typename T>
void writeLE(TvStream &aStream, T aValue)
{
    unsigned char raw[sizeof(T)];
    qToLittleEndian<T>(aValue, raw);
    aStream.WriteBuffer(raw, sizeof(T));
}

} // namespace

quint8 TvStream::ReadByte() { return readLE<quint8>(*this); }
bool TvStream::ReadBool() { return ReadByte() != 0; }
quint16 TvStream::ReadUInt16() { return readLE<quint16>(*this); }
qint32 TvStream::ReadInt32() { return readLE<qint32>(*this); }
quint32 TvStream::ReadUInt32() { return readLE<quint32>(*this); }
qint64 TvStream::ReadInt64() { return readLE<qint64>(*this); }

float TvStream::ReadSingle()
{
    // memcpy reinterprets the bits without casting one pointer type to another.
    const quint32 bits = ReadUInt32();
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

double TvStream::ReadDouble()
{
    const quint64 bits = readLE<quint64>(*this);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

QUuid TvStream::ReadGUID()
{
    char raw[16];
    ReadBuffer(raw, 16);
    return GUIDFromBytes(raw);
}

QString TvStream::ReadString()
{
    // The count is in UTF-16 units of two bytes each. For example, a count of 3 needs 6 bytes, so
    // with 4 bytes left it raises before the string is allocated. A count of 0 or below reads as
    // an empty string.
    const qint32 count = ReadInt32();
    if (count <= 0)
        return QString();
    if (qint64(count) * 2 > BytesLeft())
        throw EvStreamRead(QStringLiteral("Corrupt stream: a text of %1 characters runs past the end of the data")
                               .arg(count));
    QString text(count, Qt::Uninitialized);
    ReadBuffer(text.data(), qint64(count) * 2);
    // The bytes are stored little-endian, so on a big-endian host each character is swapped after
    // the whole block has been read.
    if constexpr (Q_BYTE_ORDER == Q_BIG_ENDIAN) {
        for (QChar &c : text)
            c = QChar(qFromLittleEndian(c.unicode()));
    }
    return text;
}

void TvStream::WriteByte(quint8 aValue) { writeLE<quint8>(*this, aValue); }
void TvStream::WriteUInt16(quint16 aValue) { writeLE<quint16>(*this, aValue); }
void TvStream::WriteInt32(qint32 aValue) { writeLE<qint32>(*this, aValue); }
void TvStream::WriteUInt32(quint32 aValue) { writeLE<quint32>(*this, aValue); }
void TvStream::WriteInt64(qint64 aValue) { writeLE<qint64>(*this, aValue); }

void TvStream::WriteSingle(float aValue)
{
    quint32 bits;
    std::memcpy(&bits, &aValue, sizeof bits);
    WriteUInt32(bits);
}

void TvStream::WriteDouble(double aValue)
{
    quint64 bits;
    std::memcpy(&bits, &aValue, sizeof bits);
    writeLE<quint64>(*this, bits);
}

void TvStream::WriteGUID(const QUuid &aGUID)
{
    char raw[16];
    GUIDToRaw(aGUID, raw);
    WriteBuffer(raw, 16);
}

void TvStream::WriteString(const QString &aText)
{
    const qint32 count = qint32(aText.size());
    // The count is written even when it is 0, so the reader's ReadString sees an empty text.
    WriteInt32(count);
    if (count <= 0)
        return;
    if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
        // On a little-endian host the string's UTF-16 buffer is already in the stored order and is
        // written as one block.
        WriteBuffer(aText.constData(), qint64(count) * 2);
    } else {
        for (QChar c : aText)
            WriteUInt16(c.unicode());
    }
}

qint32 TvStream::ReadCount(qint64 aMinItemBytes)
{
    const qint32 count = ReadInt32();
    if (count <= 0)
        return 0;
    // aMinItemBytes is raised to at least 1, so even items with no minimum size are bounded. For
    // example, a count of 1000 with 10 bytes left raises.
    if (qint64(count) * qMax<qint64>(aMinItemBytes, 1) > BytesLeft())
        throw EvStreamRead(QStringLiteral("Corrupt stream: a list of %1 items runs past the end of the data")
                               .arg(count));
    return count;
}

void TvMemoryStream::SetPosition(qint64 aPosition)
{
    if (aPosition < 0 || aPosition > Size())
        throw EvPersistent(QStringLiteral("Stream position out of range"));
    // The position is only an index into fData, so no device seek is needed.
    fPosition = aPosition;
}

void TvMemoryStream::SetData(const QByteArray &aData)
{
    fData = aData;
    fPosition = 0;
}

void TvMemoryStream::Assign(const char *aData, qint64 aSize)
{
    fData.resize(aSize);
    // Skipping the copy when aSize is 0 means aData is never read for an empty record.
    if (aSize > 0)
        std::memcpy(fData.data(), aData, size_t(aSize));
    fPosition = 0;
}

void TvMemoryStream::View(const char *aData, qint64 aSize)
{
    fData = QByteArray::fromRawData(aData, aSize);
    fPosition = 0;
}

qint64 TvMemoryStream::readRaw(void *aBuffer, qint64 aCount)
{
    // The count is clamped to what is left. For example, with Size 10, position 8 and a request
    // for 4, only 2 bytes are copied, and readBufferChecked sees the short count.
    const qint64 count = qMin(aCount, Size() - fPosition);
    std::memcpy(aBuffer, fData.constData() + fPosition, size_t(count));
    fPosition += count;
    return count;
}

qint64 TvMemoryStream::writeRaw(const void *aBuffer, qint64 aCount)
{
    const qint64 end = fPosition + aCount;
    if (end > fData.size()) {
        // Capacity at least doubles, so many small writes reallocate rarely. For example, with
        // capacity 64, writing up to 70 reserves 128.
        if (end > fData.capacity())
            fData.reserve(qMax(end, 2 * fData.capacity()));
        fData.resize(end);
    }
    // A write before the end overwrites the bytes in place and does not insert them.
    std::memcpy(fData.data() + fPosition, aBuffer, size_t(aCount));
    fPosition = end;
    return aCount;
}

QByteArray GUIDToBytes(const QUuid &aGUID)
{
    QByteArray bytes(16, Qt::Uninitialized);
    GUIDToRaw(aGUID, bytes.data());
    return bytes;
}

void GUIDToRaw(const QUuid &aGUID, char *aBytes16)
{
    auto *raw = reinterpret_cast<uchar *>(aBytes16);
    // Bytes 0 to 3 hold data1, 4 and 5 hold data2, 6 and 7 hold data3, and 8 to 15 hold data4
    // unchanged.
    qToLittleEndian<quint32>(aGUID.data1, raw);
    qToLittleEndian<quint16>(aGUID.data2, raw + 4);
    qToLittleEndian<quint16>(aGUID.data3, raw + 6);
    std::memcpy(raw + 8, aGUID.data4, 8);
}

QUuid GUIDFromBytes(const char *aBytes16)
{
    const auto *raw = reinterpret_cast<const uchar *>(aBytes16);
    QUuid guid;
    guid.data1 = qFromLittleEndian<quint32>(raw);
    guid.data2 = qFromLittleEndian<quint16>(raw + 4);
    guid.data3 = qFromLittleEndian<quint16>(raw + 6);
    std::memcpy(guid.data4, raw + 8, 8);
    return guid;
}

bool GUIDIsZero(const QUuid &aGUID) { return aGUID.isNull(); }
