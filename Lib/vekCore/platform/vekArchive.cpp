#include "platform/vekArchive.h"

#include "persistence/vekExceptions.h"
#include "persistence/vekTempFile.h"
#include "platform/vekZipFile.h"
#include "platform/vfrmArchiveShowProgress.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStorageInfo>

#include <zip.h>

#include <memory>
#include <vector>

// ---------------------------------------------------------------------------------------------------
// Masks

namespace {

// "*" any run of characters, "?" one character, letter case ignored.
bool wildcardMatch(QStringView aPattern, QStringView aText)
{
    qsizetype p = 0, t = 0, starP = -1, starT = 0;
    while (t < aText.size()) {
        if (p < aPattern.size() && (aPattern[p] == u'?' || aPattern[p].toCaseFolded() == aText[t].toCaseFolded())) {
            ++p;
            ++t;
        } else if (p < aPattern.size() && aPattern[p] == u'*') {
            starP = p++;
            starT = t;
        } else if (starP >= 0) {
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    while (p < aPattern.size() && aPattern[p] == u'*')
        ++p;
    return p == aPattern.size();
}

// A name without a dot matches "x.*" as it matches "x": "*.*" takes every file.
bool nameMatches(const QString &aPattern, const QString &aName)
{
    if (wildcardMatch(aPattern, aName))
        return true;
    return aPattern.endsWith(QLatin1String(".*")) && !aName.contains(u'.')
           && wildcardMatch(QStringView(aPattern).chopped(2), aName);
}

} // namespace

TvFileMasks::TvFileMasks(const QString &aMasks)
{
    for (QString mask : aMasks.split(u';', Qt::SkipEmptyParts)) {
        mask = mask.trimmed().replace(u'\\', u'/');
        while (mask.startsWith(QLatin1String("./")))
            mask.remove(0, 2);
        if (mask.isEmpty())
            continue;
        const qsizetype slash = mask.lastIndexOf(u'/');
        fMasks.append(Mask{slash < 0 ? QString() : mask.left(slash), mask.mid(slash + 1)});
    }
}

bool TvFileMasks::Matches(const QString &aRelativePath) const
{
    const qsizetype slash = aRelativePath.lastIndexOf(u'/');
    const QString name = aRelativePath.mid(slash + 1);
    const QString folder = slash < 0 ? QString() : aRelativePath.left(slash);
    for (const Mask &mask : fMasks) {
        if (!nameMatches(mask.fName, name))
            continue;
        if (mask.fFolder.isEmpty())
            return true;
        // The mask's folder or any folder below it.
        for (qsizetype end = folder.size(); end > 0; end = folder.lastIndexOf(u'/', end - 1)) {
            if (wildcardMatch(mask.fFolder, QStringView(folder).left(end)))
                return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------------------
// Archiving

namespace {

struct ZipDiscarder
{
    void operator()(zip_t *aZip) const { zip_discard(aZip); }
};

// The file's path relative to the base, or empty when it is not below it.
QString relativePathBelow(const QDir &aBase, const QString &aPath)
{
    const QString relative = aBase.relativeFilePath(aPath);
    return relative.startsWith(QLatin1String("../")) || QDir::isAbsolutePath(relative) ? QString() : relative;
}

// Photographs and other files that are compressed already gain nothing from deflate but cost its
// whole time: they are stored. Everything else (the project database, notes) is deflated at the
// level of Info-ZIP's default, which packs a database nearly as tight as the highest level in a
// fraction of its time.
zip_int32_t compressionFor(const QString &aRelativePath)
{
    static const QStringList packed{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                    QStringLiteral("gif"), QStringLiteral("zip"), QStringLiteral("xlsx"),
                                    QStringLiteral("gz"), QStringLiteral("7z")};
    return packed.contains(QFileInfo(aRelativePath).suffix(), Qt::CaseInsensitive) ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
}

constexpr zip_uint32_t cDeflateLevel = 6;

} // namespace

void TvArchiver::setArchiveFileName(const QString &aFileName)
{
    const QFileInfo info(aFileName);
    const QString folder = aFileName.left(aFileName.size() - info.fileName().size());
    // An archive named on another system may end in ".ZIP": it is the same archive, and on a
    // file system that tells letter cases apart ".zip" would name a file that is not there.
    if (info.suffix().compare(QLatin1String("zip"), Qt::CaseInsensitive) == 0 && !info.completeBaseName().isEmpty()) {
        fArchiveFileName = aFileName;
        return;
    }
    fArchiveFileName = folder + (info.suffix().isEmpty() ? info.fileName() : info.completeBaseName()) + QStringLiteral(".zip");
}

void TvArchiver::Archive(const QString &aSourceFolder)
{
    const QDir base(aSourceFolder);
    if (!base.exists())
        throw EvFile(QStringLiteral("Folder \"%1\" does not exist.").arg(QDir::toNativeSeparators(aSourceFolder)));

    Tfrm_ArchiveShowProgress window(fParentForm);
    window.setWindowTitle(QStringLiteral("Archive progress"));
    window.show();

    // Two passes over the same files: everything the exclusion mask leaves, then what the inclusion
    // mask names. A file is packed once, and the archive (whose old version may lie in the folder)
    // never.
    const TvFileMasks exclusion(fExclusionMask);
    const TvFileMasks inclusion(fInclusionMask);
    const QString archivePath = QFileInfo(fArchiveFileName).absoluteFilePath();
    QStringList firstPass, secondPass;
    QDirIterator files(base.absolutePath(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        const QString relative = relativePathBelow(base, path);
        if (relative.isEmpty() || QFileInfo(path).absoluteFilePath() == archivePath)
            continue;
        if (!exclusion.Matches(relative))
            firstPass.append(relative);
        else if (inclusion.Matches(relative))
            secondPass.append(relative);
    }
    const QStringList entries = firstPass + secondPass;
    if (entries.isEmpty())
        throw EvFile(QStringLiteral("There is nothing to archive in folder \"%1\".").arg(QDir::toNativeSeparators(aSourceFolder)));

    // A new archive every time: adding to an old one would bring back files deleted since.
    TvTempFileBeside temp(archivePath);
    int error = 0;
    std::unique_ptr<zip_t, ZipDiscarder> archive(
        zip_open(QFile::encodeName(temp.Path()).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error));
    const auto fail = [&](const QString &aReason) {
        throw EvFile(QStringLiteral("Cannot create file \"%1\". %2").arg(QDir::toNativeSeparators(archivePath), aReason));
    };
    if (!archive)
        fail(QStringLiteral("zip error %1").arg(error));
    for (const QString &relative : entries) {
        zip_source_t *source = zip_source_file(archive.get(), QFile::encodeName(base.filePath(relative)).constData(), 0, -1);
        const zip_int64_t index =
            source ? zip_file_add(archive.get(), relative.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            if (source)
                zip_source_free(source);
            fail(QString::fromUtf8(zip_strerror(archive.get())));
        }
        const zip_int32_t method = compressionFor(relative);
        if (zip_set_file_compression(archive.get(), zip_uint64_t(index), method, method == ZIP_CM_DEFLATE ? cDeflateLevel : 0) < 0)
            fail(QString::fromUtf8(zip_strerror(archive.get())));
    }
    // The files are read and compressed while the archive closes: that is where progress shows.
    zip_register_progress_callback_with_state(
        archive.get(), 0.001,
        [](zip_t *, double aProgress, void *aWindow) { static_cast<Tfrm_ArchiveShowProgress *>(aWindow)->ShowProgress(aProgress); },
        nullptr, &window);
    if (zip_close(archive.get()) != 0)
        fail(QString::fromUtf8(zip_strerror(archive.get())));
    archive.release();
    temp.Commit();
}

// ---------------------------------------------------------------------------------------------------
// Restoring

namespace {

// The entry's path below the target, or empty when it would land anywhere else.
QString safeEntryPath(const TvZipReader::Entry &aEntry)
{
    if (aEntry.fIsSymlink)
        return {};
    // Archives made on Windows may separate folders by backslashes.
    QString path = aEntry.fName;
    path.replace(u'\\', u'/');
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
    if (path.isEmpty() || path.startsWith(u'/') || drive.match(path).hasMatch())
        return {};
    const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    if (parts.isEmpty() || parts.contains(QStringLiteral("..")))
        return {};
    return parts.join(u'/');
}

// Everything a restore created, removed again unless the restore completes.
class TvRestoreUndo
{
public:
    ~TvRestoreUndo()
    {
        if (fDone)
            return;
        for (auto it = fFiles.rbegin(); it != fFiles.rend(); ++it)
            QFile::remove(*it);
        for (auto it = fFolders.rbegin(); it != fFolders.rend(); ++it)
            QDir().rmdir(*it);
    }
    // Creates the folder and those above it that are missing, remembering each.
    bool MakeFolder(const QString &aFolder)
    {
        QStringList missing;
        for (QString folder = QDir::cleanPath(aFolder); !QFileInfo::exists(folder); folder = QFileInfo(folder).path())
            missing.prepend(folder);
        for (const QString &folder : missing) {
            if (!QDir().mkdir(folder))
                return false;
            fFolders.append(folder);
        }
        return true;
    }
    void AddFile(const QString &aFile) { fFiles.append(aFile); }
    void Done() { fDone = true; }

private:
    QStringList fFolders;
    QStringList fFiles;
    bool fDone = false;
};

} // namespace

void TvArchiver::RestoreToFolder(const QString &aTargetFolder)
{
    const auto fail = [&](const QString &aReason) {
        throw EvFile(QStringLiteral("Cannot restore \"%1\" into \"%2\". %3")
                         .arg(QDir::toNativeSeparators(fArchiveFileName), QDir::toNativeSeparators(aTargetFolder), aReason));
    };
    TvRestoreUndo undo;
    if (!undo.MakeFolder(aTargetFolder))
        fail(QStringLiteral("The folder cannot be created."));
    const QDir target(aTargetFolder);
    const QString canonicalTarget = QFileInfo(aTargetFolder).canonicalFilePath();

    Tfrm_ArchiveShowProgress window(fParentForm);
    window.setWindowTitle(QStringLiteral("Restore progress"));
    window.show();

    const TvZipReader archive(fArchiveFileName);
    const TvFileMasks exclusion(fExclusionMask);

    // Every entry is checked before anything is written.
    struct Planned
    {
        qint64 fIndex;
        QString fPath;
        bool fIsFolder;
        quint64 fSize;
        qint64 fModified;
    };
    std::vector<Planned> plan;
    quint64 totalSize = 0;
    for (qint64 i = 0; i < archive.EntryCount(); ++i) {
        const TvZipReader::Entry entry = archive.EntryAt(i);
        const QString path = safeEntryPath(entry);
        if (path.isEmpty())
            fail(QStringLiteral("The entry \"%1\" would be written outside the folder.").arg(entry.fName));
        if (!entry.fIsFolder && exclusion.Matches(path))
            continue;
        if (!entry.fIsFolder && !fReplaceExisting && QFileInfo::exists(target.filePath(path)))
            fail(QStringLiteral("The folder is in use: \"%1\" is already there.").arg(QDir::toNativeSeparators(path)));
        plan.push_back(Planned{i, path, entry.fIsFolder, entry.fSize, entry.fModified});
        totalSize += entry.fSize;
    }
    const QStorageInfo storage(canonicalTarget);
    if (storage.isValid() && quint64(storage.bytesAvailable()) < totalSize)
        fail(QStringLiteral("There is not enough free space (%1 bytes needed).").arg(totalSize));

    quint64 written = 0;
    // Files that replace others wait beside them until every entry is out.
    std::vector<std::unique_ptr<TvTempFileBeside>> replacements;
    for (const Planned &item : plan) {
        const QString destination = target.filePath(item.fPath);
        const QString folder = item.fIsFolder ? destination : QFileInfo(destination).path();
        if (!undo.MakeFolder(folder))
            fail(QStringLiteral("The folder \"%1\" cannot be created.").arg(QDir::toNativeSeparators(folder)));
        // A link already in the target must not carry files out of it.
        const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
        if (canonicalFolder != canonicalTarget && !canonicalFolder.startsWith(canonicalTarget + u'/'))
            fail(QStringLiteral("The entry \"%1\" would be written outside the folder.").arg(item.fPath));
        if (item.fIsFolder)
            continue;
        const bool replacing = QFileInfo(destination).exists() || QFileInfo(destination).isSymLink();
        if (replacing)
            replacements.push_back(std::make_unique<TvTempFileBeside>(destination));
        QFile file(replacing ? replacements.back()->Path() : destination);
        if (!file.open(replacing ? QIODevice::WriteOnly | QIODevice::Truncate : QIODevice::WriteOnly | QIODevice::NewOnly))
            fail(QStringLiteral("\"%1\" cannot be created. %2").arg(QDir::toNativeSeparators(item.fPath), file.errorString()));
        if (!replacing)
            undo.AddFile(destination);
        archive.CopyEntry(item.fIndex, file, [&](qint64 aBytes) {
            written += quint64(aBytes);
            window.ShowProgress(totalSize ? double(written) / double(totalSize) : 1.0);
        });
        if (!file.flush())
            fail(QStringLiteral("\"%1\" cannot be written. %2").arg(QDir::toNativeSeparators(item.fPath), file.errorString()));
        // Restored files keep the time they were last changed, as they had when backed up.
        if (item.fModified > 0)
            file.setFileTime(QDateTime::fromSecsSinceEpoch(item.fModified), QFileDevice::FileModificationTime);
    }
    for (const auto &replacement : replacements)
        replacement->Commit();
    undo.Done();
}
