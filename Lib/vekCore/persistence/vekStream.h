#pragma once

#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QString>
#include <QUuid>

#include <cstring>

// A little-endian binary stream over a QIODevice: the byte layout of every stored record.
// QDataStream is not used because its QString and QUuid encodings differ from the stored ones.
//
// Every read checks that the bytes are there (EvStreamRead otherwise), and every count that announces
// how much follows is checked against the bytes left before anything is allocated, so a corrupt or
// truncated record fails with an exception instead of allocating gigabytes.
class TvStream
{
public:
    // A stream over an open device (a file); the device stays the caller's.
    explicit TvStream(QIODevice &aDevice) : fDevice(&aDevice) {}
    virtual ~TvStream() = default;

    TvStream(const TvStream &) = delete;
    TvStream &operator=(const TvStream &) = delete;

    virtual qint64 Position() const { return fDevice->pos(); }
    virtual void SetPosition(qint64 aPosition);
    virtual qint64 Size() const { return fDevice->size(); }
    qint64 BytesLeft() const { return fMemory ? fMemory->size() - *fMemoryPosition : Size() - Position(); }

    void ReadBuffer(void *aBuffer, qint64 aCount)
    {
        // A stream over bytes in memory is read from them directly: opening a project reads some
        // million fields, each a few bytes, and a call through the device layer apiece would cost
        // more than the copy. Anything short or odd takes the checked road.
        if (fMemory && aCount > 0 && aCount <= fMemory->size() - *fMemoryPosition) {
            std::memcpy(aBuffer, fMemory->constData() + *fMemoryPosition, size_t(aCount));
            *fMemoryPosition += aCount;
            return;
        }
        readBufferChecked(aBuffer, aCount);
    }
    void WriteBuffer(const void *aBuffer, qint64 aCount);
    QByteArray ReadBytes(qint64 aCount);
    void WriteBytes(const QByteArray &aBytes) { WriteBuffer(aBytes.constData(), aBytes.size()); }

    quint8 ReadByte();
    bool ReadBool();
    quint16 ReadUInt16();
    qint32 ReadInt32();
    quint32 ReadUInt32();
    qint64 ReadInt64();
    float ReadSingle();
    double ReadDouble();
    QUuid ReadGUID();
    QString ReadString();

    void WriteByte(quint8 aValue);
    void WriteBool(bool aValue) { WriteByte(aValue ? 1 : 0); }
    void WriteUInt16(quint16 aValue);
    void WriteInt32(qint32 aValue);
    void WriteUInt32(quint32 aValue);
    void WriteInt64(qint64 aValue);
    void WriteSingle(float aValue);
    void WriteDouble(double aValue);
    void WriteGUID(const QUuid &aGUID);
    void WriteString(const QString &aText);

    // A signed 32-bit count of items that follow, each at least aMinItemBytes long. A count that
    // cannot fit in the bytes left raises EvPersistent; a count of 0 or below reads as 0.
    qint32 ReadCount(qint64 aMinItemBytes);

protected:
    TvStream() = default;
    // A stream whose bytes lie in memory names them and its read position; ReadBuffer then reads
    // them directly. Both must live as long as the stream.
    void readsFromMemory(const QByteArray *aBytes, qint64 *aPosition)
    {
        fMemory = aBytes;
        fMemoryPosition = aPosition;
    }
    // Moves raw bytes; returns how many were moved.
    virtual qint64 readRaw(void *aBuffer, qint64 aCount);
    virtual qint64 writeRaw(const void *aBuffer, qint64 aCount);

private:
    void readBufferChecked(void *aBuffer, qint64 aCount);

    QIODevice *fDevice = nullptr;
    const QByteArray *fMemory = nullptr;
    qint64 *fMemoryPosition = nullptr;
};

// A stream over bytes held in memory (records copied between objects, database blobs). It works on
// its byte array directly: whole-project saves write tens of thousands of records through it.
class TvMemoryStream : public TvStream
{
public:
    TvMemoryStream() { readsFromMemory(&fData, &fPosition); }
    explicit TvMemoryStream(const QByteArray &aData) : fData(aData) { readsFromMemory(&fData, &fPosition); }

    qint64 Position() const override { return fPosition; }
    void SetPosition(qint64 aPosition) override;
    qint64 Size() const override { return fData.size(); }

    // Empties the stream but keeps its buffer for the next record.
    void Clear()
    {
        fData.resize(0);
        fPosition = 0;
    }
    void SetData(const QByteArray &aData);
    // Copies the bytes into the stream's own buffer, reusing its capacity, and rewinds.
    void Assign(const char *aData, qint64 aSize);
    // Reads the bytes where they lie, without a copy, and rewinds: they must stay as they are while
    // the stream reads them. A write copies them first.
    void View(const char *aData, qint64 aSize);
    const QByteArray &Data() const { return fData; }

protected:
    qint64 readRaw(void *aBuffer, qint64 aCount) override;
    qint64 writeRaw(const void *aBuffer, qint64 aCount) override;

private:
    QByteArray fData;
    qint64 fPosition = 0;
};

// The Windows in-memory layout of a GUID: Data1 as little-endian u32, Data2 and Data3 as
// little-endian u16, then the 8 bytes of Data4. This is how every stored record and key holds one.
QByteArray GUIDToBytes(const QUuid &aGUID);
void GUIDToRaw(const QUuid &aGUID, char *aBytes16);
QUuid GUIDFromBytes(const char *aBytes16);
bool GUIDIsZero(const QUuid &aGUID);
