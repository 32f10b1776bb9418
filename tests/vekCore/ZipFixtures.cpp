/*
 * Implements the zip helpers of the tests: writing an archive with libzip exactly as the entries
 * give it, listing the files of a folder tree, listing an archive's entry names through the
 * program's own TvZipReader, and overwriting the sizes declared in an archive's headers. writeZip
 * stores every entry uncompressed, which is what lets patchDeclaredSizes find the headers by their
 * signatures and change the declared size alone.
 */
#include "ZipFixtures.h"

#include "platform/vekZipFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <zip.h>

#include <sys/stat.h>

#include <cstring>

void writeZip(const QString &aFileName, const std::vector<ZipEntry> &aEntries)
{
    int error = 0;
    // ZIP_TRUNCATE replaces an archive already at that path instead of adding entries to it.
    zip_t *archive = zip_open(QFile::encodeName(aFileName).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr) << "zip_open error " << error;
    for (const ZipEntry &entry : aEntries) {
        // libzip reads the buffer at close: keep a copy alive in the source itself. An empty entry
        // has none: libzip would never free a buffer of no length.
        void *copy = nullptr;
        if (!entry.fData.isEmpty()) {
            copy = std::malloc(size_t(entry.fData.size()));
            std::memcpy(copy, entry.fData.constData(), size_t(entry.fData.size()));
        }
        // The last argument hands the buffer to libzip to free only when one was allocated here.
        zip_source_t *source = zip_source_buffer(archive, copy, zip_uint64_t(entry.fData.size()), copy != nullptr);
        const zip_int64_t index = zip_file_add(archive, entry.fName.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
        ASSERT_GE(index, 0) << zip_strerror(archive);
        // Stored, not compressed, so the data bytes equal the entry's bytes and the declared sizes
        // can be patched afterwards.
        zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0);
        if (entry.fIsSymlink)
            zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                             zip_uint32_t(S_IFLNK | 0777) << 16);
    }
    ASSERT_EQ(zip_close(archive), 0) << zip_strerror(archive);
}

QStringList filesBelow(const QString &aFolder)
{
    QStringList files;
    QDirIterator it(aFolder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(aFolder).relativeFilePath(it.next()));
    // Sorted so that tests compare against a fixed list whatever order the iterator visits folders
    // in.
    files.sort();
    return files;
}

void patchDeclaredSizes(const QString &aFileName, quint32 aSize)
{
    QFile file(aFileName);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray data = file.readAll();
    const auto patch = [&](const char *aSignature, int aOffset) {
        // Searching again from at + 4 steps past the signature just found, so each header is
        // patched once.
        for (qsizetype at = data.indexOf(aSignature); at >= 0; at = data.indexOf(aSignature, at + 4))
            for (int i = 0; i < 4; ++i)
                data[at + aOffset + i] = char((aSize >> (8 * i)) & 0xFF);
    };
    patch("PK\x03\x04", 22); // local file header: uncompressed size
    patch("PK\x01\x02", 24); // central directory header: uncompressed size
    file.seek(0);
    file.write(data);
}

QStringList zipEntryNames(const QString &aFileName)
{
    const TvZipReader zip(aFileName);
    QStringList names;
    for (qint64 i = 0; i < zip.EntryCount(); ++i)
        names << zip.EntryAt(i).fName;
    // Sorted because the archive's own entry order is not what the tests compare.
    names.sort();
    return names;
}
