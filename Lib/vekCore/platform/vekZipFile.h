#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class TvFileWriter;
struct zip;

// A zip archive opened for reading, on libzip. Entry sizes come from the archive's own directory and
// cannot be trusted: every read is capped, and an entry that inflates beyond the size it declared is
// refused instead of filling memory or disk.
class TvZipReader
{
public:
    struct Entry
    {
        QString fName;        // as stored, "/" separated
        quint64 fSize = 0;    // declared uncompressed size
        qint64 fModified = 0; // seconds since 1970, 0 when not stored
        bool fIsFolder = false;
        bool fIsSymlink = false;
    };

    // Raises EvFile when the file is missing or not a zip archive.
    explicit TvZipReader(const QString &aFileName);
    ~TvZipReader();
    TvZipReader(const TvZipReader &) = delete;
    TvZipReader &operator=(const TvZipReader &) = delete;

    const QString &FileName() const { return fFileName; }
    qint64 EntryCount() const;
    Entry EntryAt(qint64 aIndex) const;
    // The index of the entry of that exact name, or -1.
    qint64 IndexOf(const QString &aName) const;

    // The whole entry in memory. Raises EvFile when it declares or holds more than aMaxSize bytes,
    // or cannot be read.
    QByteArray ReadEntry(qint64 aIndex, quint64 aMaxSize) const;
    // Hands the entry over in chunks as it inflates, so that a large entry never sits in memory
    // whole. Raises EvFile like ReadEntry.
    void ReadEntryInChunks(qint64 aIndex, quint64 aMaxSize, const std::function<void(const char *, qint64)> &aOnChunk) const;
    // Streams the entry into aTarget, never more than its declared size; aOnBytes hears each chunk.
    // A write that fails raises what the writer says of it: the file, the cause and what to do.
    void CopyEntry(qint64 aIndex, TvFileWriter &aTarget, const std::function<void(qint64)> &aOnBytes = {}) const;

private:
    template <typename Sink>
    void readEntry(qint64 aIndex, quint64 aMaxSize, Sink &&aSink) const;
    [[noreturn]] void fail(const QString &aWhat) const;

    QString fFileName;
    zip *fZip = nullptr;
};
