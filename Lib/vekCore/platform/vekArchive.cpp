#include "platform/vekArchive.h"

#include "persistence/vekExceptions.h"
#include "persistence/vekTempFile.h"
#include "persistence/vekWriteProbe.h"
#include "platform/vekFileLock.h"
#include "platform/vekZipFile.h"
#include "platform/vfrmArchiveShowProgress.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStorageInfo>

#include <zip.h>

#include <algorithm>
#include <functional>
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

    // Backups killed half-way left their unfinished archives in the folder.
    vRemoveStaleTempFilesIn(QFileInfo(archivePath).path(), QStringLiteral(".+\\.[Zz][Ii][Pp]"));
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
    // The files are read and compressed while the archive closes: that is where progress shows, and
    // where a write that is to fail stops it.
    struct Progress
    {
        Tfrm_ArchiveShowProgress *fWindow;
        QString fArchive;
        int fError = 0;
    } progress{&window, archivePath};
    zip_register_progress_callback_with_state(
        archive.get(), 0.001,
        [](zip_t *, double aProgress, void *aState) {
            auto *state = static_cast<Progress *>(aState);
            state->fWindow->ShowProgress(aProgress);
            if (!state->fError)
                state->fError = vPassWriteProbe(state->fArchive);
        },
        nullptr, &progress);
    zip_register_cancel_callback_with_state(
        archive.get(), [](zip_t *, void *aState) { return static_cast<Progress *>(aState)->fError != 0 ? 1 : 0; },
        nullptr, &progress);
    if (zip_close(archive.get()) != 0) {
        // The system's reason, where libzip had one: a full disk is told as such, with what to do.
        const zip_error_t *zipError = zip_get_error(archive.get());
        const int systemError = zip_error_system_type(zipError) == ZIP_ET_SYS ? zip_error_code_system(zipError) : 0;
        if (progress.fError || vIsDiskFull(systemError))
            vRaiseWriteFailure(QStringLiteral("Cannot create file \"%1\".").arg(QDir::toNativeSeparators(archivePath)),
                               progress.fError ? progress.fError : systemError, QStringLiteral("try again"),
                               QString::fromUtf8(zip_strerror(archive.get())));
        fail(QString::fromUtf8(zip_strerror(archive.get())));
    }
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

// No file of a backup has a control character (a line break, a tab, an escape) in its name; one
// that has was made to do harm, to a journal one line per file above all.
bool isControlCharacter(QChar aChar) { return aChar.category() == QChar::Other_Control; }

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
    // Creates the folder and those above it that are missing, remembering each; aOnFolder hears of
    // each before it is made.
    bool MakeFolder(const QString &aFolder, const std::function<void(const QString &)> &aOnFolder = {})
    {
        QStringList missing;
        for (QString folder = QDir::cleanPath(aFolder); !QFileInfo::exists(folder); folder = QFileInfo(folder).path())
            missing.prepend(folder);
        for (const QString &folder : missing) {
            if (aOnFolder)
                aOnFolder(folder);
            if (!QDir().mkdir(folder))
                return false;
            fFolders.append(folder);
        }
        return true;
    }
    void AddFile(const QString &aFile) { fFiles.append(aFile); }
    const QStringList &Folders() const { return fFolders; }
    void Done() { fDone = true; }

private:
    QStringList fFolders;
    QStringList fFiles;
    bool fDone = false;
};

// A restore's journal in its target folder: held locked while the restore runs and deleted when it
// ends, so one found unheld is what a restore that never finished left. Before the restore creates
// a folder or a file, or a copy beside a file it replaces, it notes it here, each by its path below
// the target: "D" a folder, "R" a file being replaced (its copy waits beside it), "f" a new file with
// the size and the time (seconds since 1970) it will have once complete. A new file is written
// beside its place too and lands whole, so a file of its noted size and time is the restore's own
// and unchanged since. Where the file system refuses to set the time, an "F" line follows the
// file's "f" before the file lands: it is the restore's, but nothing tells whether it changed since.
//
// The first line names the journal's format, and every path is percent-encoded (UTF-8, "/" kept),
// so that no name, whatever it holds, can make a line of its own. Journals of earlier versions have
// no such first line and their paths as they are; their new files, "F" or "f", cannot be vouched
// for (a name could have forged an "f" line): such a file stays, and a restore asks before it
// writes over it.
const QString cRestoreJournalName = QStringLiteral(".unfinished-restore");
const QByteArray cRestoreJournalFormat = QByteArrayLiteral("Quenhollow Kestrane restore journal 2");

// Takes the lock of the restore journal in aTarget. Another restore holding it is still running; a
// folder in which the lock file cannot even be made is read-only (or not the user's), and waiting
// would not help. aWhy, when given, says what the lock was wanted for.
std::unique_ptr<TvFileLock> lockRestoreJournal(const QDir &aTarget, const QString &aWhy = {})
{
    try {
        return std::make_unique<TvFileLock>(aTarget.filePath(cRestoreJournalName));
    } catch (const EvFileLocked &refusal) {
        const QString folder = QDir::toNativeSeparators(aTarget.path());
        if (refusal.HeldElsewhere())
            throw EvFile(QStringLiteral("Another restore into \"%1\" is still running. Wait until it has finished.").arg(folder));
        throw EvWriteRefused(QStringLiteral("Cannot restore into \"%1\": %2the folder cannot be written to (%3). Make the "
                                            "folder writable and restore again, or restore into another folder.")
                                 .arg(folder, aWhy, refusal.Detail()));
    }
}

// FAT keeps a file's time to 2 seconds, and some network shares round it as well: a file of the
// noted size whose time lies less than that away is as the restore wrote it. Anything else that
// sets a file's time gives the time of the change, not the archived time of the file.
constexpr qint64 cFileTimeResolutionMs = 2000;

// The folder as an absolute path: the journal names its files relative to it, and a relative
// target would be joined to them a second time.
QString absoluteTarget(const QString &aTargetFolder) { return QDir::cleanPath(QDir(aTargetFolder).absolutePath()); }

// The path below aTarget that a journal line names, or empty when it would lie anywhere else.
QString journalPath(const QDir &aTarget, const QString &aRelative)
{
    if (aRelative.isEmpty() || QDir::isAbsolutePath(aRelative))
        return {};
    const QString target = QDir::cleanPath(aTarget.absolutePath());
    const QString path = QDir::cleanPath(aTarget.absoluteFilePath(aRelative));
    return path == target || path.startsWith(target + u'/') ? path : QString();
}

// What an unfinished restore's journal names, as absolute paths.
struct RvUnfinishedRestore
{
    QStringList fFiles;    // files it made that are as it made them: its to take away
    QStringList fCopying;  // files beside which it may have left temporary copies
    QStringList fFolders;  // folders it made, outermost first
};

RvUnfinishedRestore readRestoreJournal(const QDir &aTarget, const QString &aJournalFile)
{
    QFile journal(aJournalFile);
    if (!journal.open(QIODevice::ReadOnly))
        throw EvFile(QStringLiteral("Cannot read file \"%1\". %2").arg(QDir::toNativeSeparators(aJournalFile), journal.errorString()));
    QList<QByteArray> lines = journal.readAll().split('\n');
    const bool vouches = !lines.isEmpty() && lines.first() == cRestoreJournalFormat;
    if (vouches)
        lines.removeFirst();
    struct NewFile
    {
        QString fPath;
        qint64 fSize, fModified;
    };
    std::vector<NewFile> newFiles;
    QSet<QString> unvouched;
    RvUnfinishedRestore found;
    for (const QByteArray &line : std::as_const(lines)) {
        if (line.size() < 3 || line.at(1) != ' ')
            continue;
        QByteArray rest = line.mid(2);
        qint64 size = -1, modified = 0;
        if (line.at(0) == 'f') {
            const QList<QByteArray> fields = rest.split(' ');
            bool sizeRead = false, timeRead = false;
            if (fields.size() < 3)
                continue;
            size = fields[0].toLongLong(&sizeRead);
            modified = fields[1].toLongLong(&timeRead);
            if (!sizeRead || !timeRead)
                continue;
            rest = rest.mid(fields[0].size() + fields[1].size() + 2);
        }
        const QString path = journalPath(aTarget, QString::fromUtf8(vouches ? QByteArray::fromPercentEncoding(rest) : rest));
        if (path.isEmpty())
            continue;
        switch (line.at(0)) {
        case 'f':
            found.fCopying.append(path);
            if (vouches)
                newFiles.push_back(NewFile{path, size, modified});
            break;
        case 'F':
            found.fCopying.append(path);
            unvouched.insert(path);
            break;
        case 'R':
            found.fCopying.append(path);
            break;
        case 'D':
            found.fFolders.append(path);
            break;
        default:
            break;
        }
    }
    for (const NewFile &noted : newFiles) {
        const QFileInfo file(noted.fPath);
        if (!unvouched.contains(noted.fPath) && file.isFile() && !file.isSymLink() && file.size() == noted.fSize
            && qAbs(file.lastModified().toMSecsSinceEpoch() - noted.fModified * 1000) < cFileTimeResolutionMs)
            found.fFiles.append(noted.fPath);
    }
    return found;
}

class TvRestoreJournal
{
public:
    explicit TvRestoreJournal(const QString &aTargetFolder)
        : fTarget(aTargetFolder)
        , fLock(lockRestoreJournal(fTarget))
        , fFile(fLock->FileName())
    {
        // The lock is ours, and what an unfinished restore left here has been cleared: the journal
        // starts afresh.
        if (!fFile.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw EvFile(QStringLiteral("Cannot create file \"%1\". %2")
                             .arg(QDir::toNativeSeparators(fFile.fileName()), fFile.errorString()));
        writeLine(cRestoreJournalFormat);
    }
    void Note(char aKind, const QString &aPath) { write(QByteArray(1, aKind), aPath); }
    // A new file that will be aSize bytes long and last changed at aModified once it is in place;
    // Note('F', ...) after it when it will not have that time.
    void NoteNewFile(const QString &aPath, qint64 aSize, qint64 aModified)
    {
        write("f " + QByteArray::number(aSize) + ' ' + QByteArray::number(aModified), aPath);
    }

private:
    void write(const QByteArray &aHead, const QString &aPath)
    {
        writeLine(aHead + ' ' + fTarget.relativeFilePath(aPath).toUtf8().toPercentEncoding("/"));
    }
    void writeLine(const QByteArray &aText)
    {
        const QByteArray line = aText + '\n';
        if (fFile.write(line) != line.size() || !fFile.flush())
            throw EvFile(QStringLiteral("Cannot write file \"%1\". %2")
                             .arg(QDir::toNativeSeparators(fFile.fileName()), fFile.errorString()));
    }

    QDir fTarget;
    std::unique_ptr<TvFileLock> fLock;
    QFile fFile;
};

} // namespace

void TvArchiver::ClearUnfinishedRestore(const QString &aTargetFolder)
{
    const QDir target(absoluteTarget(aTargetFolder));
    const QString journalFile = target.filePath(cRestoreJournalName);
    if (!QFileInfo(journalFile).isFile())
        return;
    RvUnfinishedRestore found;
    {
        const std::unique_ptr<TvFileLock> lock = lockRestoreJournal(
            target, QStringLiteral("an earlier restore into it was cut short, and what it left cannot be cleared away, for "));
        found = readRestoreJournal(target, journalFile);
        for (const QString &file : found.fCopying)
            vRemoveStaleTempFilesBeside(file);
        for (const QString &file : found.fFiles)
            QFile::remove(file);
        // The lock goes with its journal; only then can the folders it lay in go too.
    }
    for (auto it = found.fFolders.rbegin(); it != found.fFolders.rend(); ++it)
        QDir().rmdir(*it);
}

bool TvArchiver::HoldsMoreThanAnUnfinishedRestoreLeft(const QString &aTargetFolder)
{
    const QDir target(absoluteTarget(aTargetFolder));
    if (!target.exists())
        return false;
    const QString journalFile = target.filePath(cRestoreJournalName);
    RvUnfinishedRestore found;
    if (QFileInfo(journalFile).isFile())
        found = readRestoreJournal(target, journalFile);
    // Asked before every restore, of folders that may hold thousands of photographs.
    const QSet<QString> files(found.fFiles.cbegin(), found.fFiles.cend());
    const QSet<QString> copying(found.fCopying.cbegin(), found.fCopying.cend());
    const QSet<QString> folders(found.fFolders.cbegin(), found.fFolders.cend());
    QDirIterator entries(target.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        if (path == journalFile)
            continue;
        const bool restores = entries.fileInfo().isDir() && !entries.fileInfo().isSymLink()
                                  ? folders.contains(path)
                                  : files.contains(path) || (!copying.isEmpty() && copying.contains(vTempFileTarget(path)));
        if (!restores)
            return true;
    }
    return false;
}

void TvArchiver::RestoreToFolder(const QString &aTargetFolder)
{
    // The folder is named as it is meant, wherever the program's current folder lies.
    const QString targetFolder = absoluteTarget(aTargetFolder);
    const auto failure = [&](const QString &aReason) {
        return QStringLiteral("Cannot restore \"%1\" into \"%2\". %3")
            .arg(QDir::toNativeSeparators(fArchiveFileName), QDir::toNativeSeparators(targetFolder), aReason);
    };
    const auto fail = [&](const QString &aReason, const QString &aDetail = {}) { throw EvFile(failure(aReason), aDetail); };
    ClearUnfinishedRestore(targetFolder);
    TvRestoreUndo undo;
    if (!undo.MakeFolder(targetFolder))
        fail(QStringLiteral("The folder cannot be created."));
    const QDir target(targetFolder);
    const QString canonicalTarget = QFileInfo(targetFolder).canonicalFilePath();
    // Goes before the undo does, so that the folders the undo removes are empty by then.
    TvRestoreJournal journal(targetFolder);
    for (const QString &folder : undo.Folders())
        journal.Note('D', folder);
    const auto noteFolder = [&](const QString &aFolder) { journal.Note('D', aFolder); };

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
        if (std::any_of(entry.fName.cbegin(), entry.fName.cend(), isControlCharacter)) {
            QString shown = entry.fName;
            std::replace_if(shown.begin(), shown.end(), isControlCharacter, u'?');
            fail(QStringLiteral("The entry \"%1\" has a control character in its name, which no file of a backup has: "
                                "the archive is damaged or was made to do harm. Restore from another backup.")
                     .arg(shown));
        }
        const QString path = safeEntryPath(entry);
        if (path.isEmpty())
            fail(QStringLiteral("The entry \"%1\" would be written outside the folder.").arg(entry.fName));
        if (!entry.fIsFolder && exclusion.Matches(path))
            continue;
        // A journal that a backup packed along belongs to no restore of this one.
        if (path == cRestoreJournalName)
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
    const qint64 startTime = QDateTime::currentSecsSinceEpoch();
    // Files that replace others wait beside them until every entry is out.
    std::vector<std::unique_ptr<TvTempFileBeside>> replacements;
    for (const Planned &item : plan) {
        const QString destination = target.filePath(item.fPath);
        const QString folder = item.fIsFolder ? destination : QFileInfo(destination).path();
        if (!undo.MakeFolder(folder, noteFolder))
            fail(QStringLiteral("The folder \"%1\" cannot be created.").arg(QDir::toNativeSeparators(folder)));
        // A link already in the target must not carry files out of it.
        const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
        if (canonicalFolder != canonicalTarget && !canonicalFolder.startsWith(canonicalTarget + u'/'))
            fail(QStringLiteral("The entry \"%1\" would be written outside the folder.").arg(item.fPath));
        if (item.fIsFolder)
            continue;
        const bool replacing = QFileInfo(destination).exists() || QFileInfo(destination).isSymLink();
        // Restored files keep the time they were last changed, as they had when backed up; one the
        // archive has no time for gets the time the restore began.
        const qint64 modified = item.fModified > 0 ? item.fModified : startTime;
        if (replacing)
            journal.Note('R', destination);
        else
            journal.NoteNewFile(destination, qint64(item.fSize), modified);
        // Every file is written beside its place, so that a restore cut short leaves no half file
        // under its name.
        auto copy = std::make_unique<TvTempFileBeside>(destination);
        // A file that cannot be written is named with the cause, and a full disk with what to do.
        try {
            const QString name = QDir::toNativeSeparators(item.fPath);
            TvFileWriter file(copy->Path(), name);
            archive.CopyEntry(item.fIndex, file, [&](qint64 aBytes) {
                written += quint64(aBytes);
                window.ShowProgress(totalSize ? double(written) / double(totalSize) : 1.0);
                if (const int error = vPassWriteProbe(destination))
                    vRaiseWriteFailure(QStringLiteral("Cannot write file \"%1\".").arg(name), error);
            });
            // A file system that will not take the time (FAT mounted for another user, some
            // network shares) gets the file all the same, as it would from a copy by hand; the
            // journal then cannot vouch for it, before it lands.
            if (!file.SetModified(modified) && !replacing)
                journal.Note('F', destination);
            file.Close();
        } catch (const EvDiskFull &e) {
            throw EvDiskFull(failure(e.Message()), e.Errno(), e.Detail());
        } catch (const EvWriteRefused &e) {
            throw EvWriteRefused(failure(e.Message()), e.Detail());
        } catch (const EvFile &e) {
            fail(e.Message(), e.Detail());
        }
        if (replacing) {
            replacements.push_back(std::move(copy));
            continue;
        }
        // A new file lands at once, whole and with its time; one that came meanwhile is not replaced.
        if (QFileInfo::exists(destination) || QFileInfo(destination).isSymLink())
            fail(QStringLiteral("The folder is in use: \"%1\" is already there.").arg(QDir::toNativeSeparators(item.fPath)));
        undo.AddFile(destination);
        copy->Commit();
    }
    for (const auto &replacement : replacements)
        replacement->Commit();
    undo.Done();
}
