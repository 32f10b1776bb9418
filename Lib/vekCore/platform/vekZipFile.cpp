/*
 * Reads zip archives through libzip and turns each libzip failure into an EvFile that names the
 * archive and the cause. The constructor opens the file read-only and the reader owns that handle
 * until its destructor discards it. EntryAt describes one entry from its stat and external
 * attributes. ReadEntry, ReadEntryInChunks and CopyEntry all go through readEntry, which checks
 * the declared size against a cap, inflates in 64 KiB chunks, and hands each chunk to a sink only
 * after checking that the running total has not passed the declared size.
 */
#include "platform/vekZipFile.h"

#include "persistence/vekExceptions.h"
#include "persistence/vekTempFile.h"

#include <QFile>

#include <zip.h>

#include <sys/stat.h>

#include <algorithm>
#include <memory>

namespace {

// Lets a unique_ptr close an opened entry on every exit, including when the sink throws.
struct ZipFileCloser
{
    void operator()(zip_file_t *aFile) const { zip_fclose(aFile); }
};

} // namespace

TvZipReader::TvZipReader(const QString &aFileName) : fFileName(aFileName)
{
    int error = 0;
    // error is filled only when zip_open returns null.
    fZip = zip_open(QFile::encodeName(aFileName).constData(), ZIP_RDONLY, &error);
    if (!fZip) {
        zip_error_t zipError;
        // libzip turns an integer code into text only through a zip_error_t, which must be
        // finalized after use.
        zip_error_init_with_code(&zipError, error);
        const QString reason = QString::fromUtf8(zip_error_strerror(&zipError));
        zip_error_fini(&zipError);
        throw EvFile(QStringLiteral("Cannot open zip archive \"%1\": %2").arg(aFileName, reason));
    }
}

TvZipReader::~TvZipReader()
{
    if (fZip)
        zip_discard(fZip);
}

qint64 TvZipReader::EntryCount() const { return zip_get_num_entries(fZip, 0); }

TvZipReader::Entry TvZipReader::EntryAt(qint64 aIndex) const
{
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(fZip, zip_uint64_t(aIndex), ZIP_FL_ENC_GUESS, &stat) != 0)
        fail(QStringLiteral("entry %1").arg(aIndex));
    Entry entry;
    entry.fName = QString::fromUtf8(stat.name);
    // Size and time count only when their valid flags are set; an entry with no stored size reads
    // as 0, so any byte it inflates exceeds its declared size.
    entry.fSize = (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0;
    entry.fModified = (stat.valid & ZIP_STAT_MTIME) ? qint64(stat.mtime) : 0;
    entry.fIsFolder = entry.fName.endsWith(QLatin1Char('/'));
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    // Unix mode bits sit in the upper 16 bits of the external attributes: 0xA1FF0000 gives 0xA1FF,
    // whose S_IFMT part 0xA000 is S_IFLNK. Entries from other systems keep fIsSymlink false.
    if (zip_file_get_external_attributes(fZip, zip_uint64_t(aIndex), 0, &opsys, &attributes) == 0
        && opsys == ZIP_OPSYS_UNIX)
        entry.fIsSymlink = ((attributes >> 16) & S_IFMT) == S_IFLNK;
    return entry;
}

qint64 TvZipReader::IndexOf(const QString &aName) const
{
    // zip_name_locate returns -1 when no entry has that name.
    return zip_name_locate(fZip, aName.toUtf8().constData(), ZIP_FL_ENC_GUESS);
}

template <typename Sink>
void TvZipReader::readEntry(qint64 aIndex, quint64 aMaxSize, Sink &&aSink) const
{
    const Entry entry = EntryAt(aIndex);
    // Refused before anything is opened or inflated.
    if (entry.fSize > aMaxSize)
        throw EvFile(QStringLiteral("The entry \"%1\" of \"%2\" is too large (%3 bytes).")
                         .arg(entry.fName, fFileName)
                         .arg(entry.fSize));
    std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(fZip, zip_uint64_t(aIndex), 0));
    if (!file)
        fail(entry.fName);
    char chunk[64 * 1024];
    quint64 total = 0;
    for (;;) {
        const zip_int64_t count = zip_fread(file.get(), chunk, sizeof chunk);
        if (count < 0)
            throw EvFile(QStringLiteral("Cannot read \"%1\" from \"%2\": %3")
                             .arg(entry.fName, fFileName, QString::fromUtf8(zip_file_strerror(file.get()))));
        if (count == 0)
            break;
        total += quint64(count);
        // An entry that inflates past its declared size lies about itself: stop before it fills more.
        if (total > entry.fSize)
            throw EvFile(QStringLiteral("The entry \"%1\" of \"%2\" holds more than it declares.")
                             .arg(entry.fName, fFileName));
        // The sink never sees bytes beyond the declared size, because the check above runs first.
        aSink(chunk, qint64(count));
    }
}

QByteArray TvZipReader::ReadEntry(qint64 aIndex, quint64 aMaxSize) const
{
    // The declared size is only a hint: reserve a modest part of it, the rest grows as bytes arrive.
    constexpr quint64 cTrustedReserve = quint64(64) << 20;
    QByteArray data;
    // Declared 1 GiB with a 2 GiB cap reserves 64 MiB; declared 10 bytes reserves 10.
    data.reserve(qsizetype(std::min({EntryAt(aIndex).fSize, aMaxSize, cTrustedReserve})));
    readEntry(aIndex, aMaxSize, [&](const char *aBytes, qint64 aCount) { data.append(aBytes, qsizetype(aCount)); });
    return data;
}

void TvZipReader::ReadEntryInChunks(qint64 aIndex, quint64 aMaxSize,
                                    const std::function<void(const char *, qint64)> &aOnChunk) const
{
    readEntry(aIndex, aMaxSize, aOnChunk);
}

void TvZipReader::CopyEntry(qint64 aIndex, TvFileWriter &aTarget, const std::function<void(qint64)> &aOnBytes) const
{
    // With no cap, the declared size is the only limit: the inflate check in readEntry still stops
    // an entry that grows beyond it.
    readEntry(aIndex, std::numeric_limits<quint64>::max(), [&](const char *aBytes, qint64 aCount) {
        aTarget.Write(aBytes, aCount);
        if (aOnBytes)
            aOnBytes(aCount);
    });
}

void TvZipReader::fail(const QString &aWhat) const
{
    // zip_strerror describes the archive's last error.
    throw EvFile(QStringLiteral("Cannot read %1 of zip archive \"%2\": %3")
                     .arg(aWhat, fFileName, QString::fromUtf8(zip_strerror(fZip))));
}
