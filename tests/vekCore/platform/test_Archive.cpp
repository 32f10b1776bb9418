#include "ChildProcess.h"
#include "OwnMounts.h"
#include "TestSupport.h"
#include "ZipFixtures.h"

#include "platform/vekArchive.h"
#include "platform/vekFileLock.h"
#include "persistence/vekExceptions.h"
#include "persistence/vekWriteProbe.h"
#include "platform/vfrmArchiveShowProgress.h"

#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// The entry names of a zip as another reader sees them, sorted.
QStringList zipEntries(const QString &aFileName)
{
    const QByteArray names = runPython("import sys, zipfile\nprint('\\n'.join(sorted(zipfile.ZipFile(sys.argv[1]).namelist())))",
                                       {aFileName});
    return QString::fromUtf8(names).trimmed().split(u'\n', Qt::SkipEmptyParts);
}

TEST(ArchiverTest, ArchiveNameAlwaysEndsInZip)
{
    const std::pair<QString, QString> cases[] = {
        {"/backups/KB-7", "/backups/KB-7.zip"},
        {"/backups/KB-7.Quenhollow", "/backups/KB-7.zip"},
        {"/backups/KB-7.zip", "/backups/KB-7.zip"},
        {"/backups/v1.2/KB-7", "/backups/v1.2/KB-7.zip"},
        {"/backups/KB.7.tar", "/backups/KB.7.zip"},
        {"/backups/KB-7.ZIP", "/backups/KB-7.ZIP"},
        {"/backups/KB-7.Zip", "/backups/KB-7.Zip"},
    };
    TvArchiver archiver(nullptr);
    for (const auto &[given, expected] : cases) {
        archiver.setArchiveFileName(given);
        EXPECT_EQ(archiver.ArchiveFileName(), expected);
    }
}

TEST(FileMasksTest, FollowTheWindowsRules)
{
    const TvFileMasks masks(QStringLiteral("Raw\\*.*;*.Quenhollow; Notes/t?mp.txt"));
    const std::pair<const char *, bool> cases[] = {
        {"Raw/a.jpg", true},           {"Raw/sub/b.jpg", true},     {"RAW/NoDot", true},
        {"Raw", false},                {"Undistorted/a.jpg", false}, {"a/Raw/c.jpg", false},
        {"KB-7.Quenhollow", true},     {"sub/kb.QUENHOLLOW", true},  {"KB-7.Quenhollow.bak", false},
        {"Notes/temp.txt", true},      {"Notes/tmp.txt", false},     {"temp.txt", false},
    };
    for (const auto &[path, matches] : cases)
        EXPECT_EQ(masks.Matches(QString::fromUtf8(path)), matches) << path;
    EXPECT_TRUE(TvFileMasks(QStringLiteral("*.*")).Matches(QStringLiteral("README"))) << "*.* takes names without a dot";
    EXPECT_FALSE(TvFileMasks(QString()).Matches(QStringLiteral("a.txt")));
}

// A project folder with a backup folder inside it, as a user may keep it.
class ArchiveProjectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fProject = fDir.File(QStringLiteral("KB-7"));
        for (const char *name : {"KB-7.Quenhollow", "Old.Quenhollow", "Raw/a.jpg", "Raw/sub/b.jpg", "Undistorted/a.jpg",
                                 "notes", ".hidden", "Backup/readme.txt"})
            writeFile(fProject + u'/' + QString::fromUtf8(name), QByteArray("content of ") + name);
        fArchiver.setArchiveFileName(fProject + QStringLiteral("/Backup/KB-7"));
        fArchiver.fExclusionMask = QStringLiteral("Raw\\*.*;*.Quenhollow");
        fArchiver.fInclusionMask = QStringLiteral("KB-7.Quenhollow");
    }

    TestDir fDir;
    QString fProject;
    TvArchiver fArchiver{nullptr};
};

TEST_F(ArchiveProjectTest, PacksWhatTheMasksChooseAndNeverItself)
{
    // An older archive of the same name holds a file deleted since: it must not come back.
    writeZip(fArchiver.ArchiveFileName(), {{"deleted.txt", "gone"}});
    fArchiver.Archive(fProject);
    EXPECT_EQ(zipEntries(fArchiver.ArchiveFileName()),
              (QStringList{".hidden", "Backup/readme.txt", "KB-7.Quenhollow", "Undistorted/a.jpg", "notes"}));
    fArchiver.Archive(fProject);
    EXPECT_EQ(zipEntries(fArchiver.ArchiveFileName()).size(), 5) << "the archive in the folder is not packed";
    EXPECT_EQ(filesBelow(fProject + QStringLiteral("/Backup")), (QStringList{"KB-7.zip", "readme.txt"}))
        << "no temporary file is left";
}

TEST_F(ArchiveProjectTest, RestoreUnpacksIntoANewFolderWithItsSubfolders)
{
    const QDateTime monday(QDate(2024, 6, 3), QTime(9, 30, 0));
    {
        QFile notes(fProject + QStringLiteral("/notes"));
        ASSERT_TRUE(notes.open(QIODevice::ReadWrite));
        ASSERT_TRUE(notes.setFileTime(monday, QFileDevice::FileModificationTime));
    }
    fArchiver.Archive(fProject);
    const QString target = fDir.File(QStringLiteral("restored/deeper/KB-7"));
    fArchiver.fExclusionMask.clear();
    fArchiver.RestoreToFolder(target);
    const QStringList files = filesBelow(target);
    EXPECT_EQ(files, (QStringList{".hidden", "Backup/readme.txt", "KB-7.Quenhollow", "Undistorted/a.jpg", "notes"}));
    for (const QString &file : files)
        EXPECT_EQ(readFile(target + u'/' + file), readFile(fProject + u'/' + file)) << file.toStdString();
    EXPECT_EQ(QFileInfo(target + QStringLiteral("/notes")).lastModified(), monday);

    // The exclusion mask applies to restoring too.
    const QString partial = fDir.File(QStringLiteral("partial"));
    fArchiver.fExclusionMask = QStringLiteral("Undistorted\\*.*");
    fArchiver.RestoreToFolder(partial);
    EXPECT_FALSE(filesBelow(partial).contains(QStringLiteral("Undistorted/a.jpg")));
    EXPECT_TRUE(filesBelow(partial).contains(QStringLiteral("KB-7.Quenhollow")));
}

TEST_F(ArchiveProjectTest, RestoreRefusesAFolderInUseAndWritesNothing)
{
    fArchiver.Archive(fProject);
    const QString target = fDir.File(QStringLiteral("restored"));
    writeFile(target + QStringLiteral("/zzz-other.txt"), "mine");
    writeFile(target + QStringLiteral("/notes"), "edited since");
    expectFileError([&] { fArchiver.RestoreToFolder(target); }, "in use");
    EXPECT_EQ(readFile(target + QStringLiteral("/notes")), "edited since");
    EXPECT_EQ(filesBelow(target), (QStringList{"notes", "zzz-other.txt"}));
}

// Once the user has agreed to restore into a folder in use, files of the same name are replaced,
// but only after every entry is out: a restore that fails half-way leaves them as they were.
TEST(ArchiverTest, RestoreReplacesFilesOnlyWhenAllEntriesAreOut)
{
    TestDir dir;
    const QString zipName = dir.File(QStringLiteral("KB-7.zip"));
    writeZip(zipName, {{"notes", "restored notes"}, {"Undistorted/a.jpg", "picture"}});
    const QString target = dir.File(QStringLiteral("KB-7"));
    writeFile(target + QStringLiteral("/notes"), "edited since");
    writeFile(target + QStringLiteral("/zzz-other.txt"), "mine");
    // A plain file where the archive's folder belongs: the second entry cannot be written.
    writeFile(target + QStringLiteral("/Undistorted"), "in the way");

    TvArchiver archiver(nullptr);
    archiver.setArchiveFileName(zipName);
    archiver.fReplaceExisting = true;
    EXPECT_THROW(archiver.RestoreToFolder(target), EvFile);
    EXPECT_EQ(readFile(target + QStringLiteral("/notes")), "edited since");
    EXPECT_EQ(filesBelow(target), (QStringList{"Undistorted", "notes", "zzz-other.txt"})) << "no temporary file is left";

    QFile::remove(target + QStringLiteral("/Undistorted"));
    archiver.RestoreToFolder(target);
    EXPECT_EQ(readFile(target + QStringLiteral("/notes")), "restored notes");
    EXPECT_EQ(readFile(target + QStringLiteral("/Undistorted/a.jpg")), "picture");
    EXPECT_EQ(filesBelow(target), (QStringList{"Undistorted/a.jpg", "notes", "zzz-other.txt"}));
}

// Photographs are stored as they are (deflate cannot shrink a JPEG, only spend time on it); the
// database and other files are deflated. Both come back byte for byte.
TEST(ArchiverTest, StoresPicturesAndDeflatesTheRest)
{
    TestDir dir;
    const QByteArray repetitive = QByteArray("tray 12, segment 4, fresh dolerite; ").repeated(2000);
    const char *names[] = {"KB-7.Quenhollow", "notes.txt", "Raw/a.JPG", "Undistorted/a.jpg", "Raw/b.jpeg", "c.png"};
    for (const char *name : names)
        writeFile(dir.File(QStringLiteral("KB-7/")) + QString::fromUtf8(name), repetitive);
    TvArchiver archiver(nullptr);
    archiver.setArchiveFileName(dir.File(QStringLiteral("KB-7.zip")));
    archiver.Archive(dir.File(QStringLiteral("KB-7")));

    const QByteArray listing = runPython("import sys, zipfile\n"
                                         "for i in sorted(zipfile.ZipFile(sys.argv[1]).infolist(), key=lambda i: i.filename):\n"
                                         "    print(i.filename, i.compress_type, i.compress_size < i.file_size // 10)",
                                         {archiver.ArchiveFileName()});
    EXPECT_EQ(QString::fromUtf8(listing).trimmed().split(u'\n'),
              (QStringList{"KB-7.Quenhollow 8 True", "Raw/a.JPG 0 False", "Raw/b.jpeg 0 False",
                           "Undistorted/a.jpg 0 False", "c.png 0 False", "notes.txt 8 True"}));

    const QString target = dir.File(QStringLiteral("restored"));
    archiver.RestoreToFolder(target);
    for (const char *name : names)
        EXPECT_EQ(readFile(target + u'/' + QString::fromUtf8(name)), repetitive) << name;
}

TEST(ArchiverTest, EmptyFolderIsAnErrorAndWritesNoArchive)
{
    TestDir dir;
    QDir().mkpath(dir.File(QStringLiteral("empty/Raw")));
    writeFile(dir.File(QStringLiteral("empty/Raw/a.jpg")), "raw");
    TvArchiver archiver(nullptr);
    archiver.setArchiveFileName(dir.File(QStringLiteral("empty.zip")));
    archiver.fExclusionMask = QStringLiteral("Raw\\*.*");
    expectFileError([&] { archiver.Archive(dir.File(QStringLiteral("empty"))); }, "nothing to archive");
    EXPECT_THROW(archiver.Archive(dir.File(QStringLiteral("missing"))), EvFile);
    EXPECT_FALSE(QFileInfo::exists(archiver.ArchiveFileName()));
}

// Hostile archives: each would write outside the target folder, or carries a name made to forge a
// line of the restore's journal. Nothing at all may be written, not even the harmless entry that
// comes first.
TEST(ArchiverTest, RestoreRejectsHostileEntries)
{
    const struct
    {
        std::vector<ZipEntry> fEntries;
        const char *fReason;
    } hostile[] = {
        {{{"ok.txt", "fine"}, {"../evil.txt", "evil"}}, "outside the folder"},
        {{{"ok.txt", "fine"}, {"sub/../../evil.txt", "evil"}}, "outside the folder"},
        {{{"ok.txt", "fine"}, {"..\\evil.txt", "evil"}}, "outside the folder"},
        {{{"ok.txt", "fine"}, {"/tmp/kestrane-evil.txt", "evil"}}, "outside the folder"},
        {{{"ok.txt", "fine"}, {"C:/evil.txt", "evil"}}, "outside the folder"},
        {{{"ok.txt", "fine"}, {"c:evil.txt", "evil"}}, "outside the folder"},
        {{{"ok.txt", "fine"}, {"link", "/etc", true}, {"link/evil.txt", "evil"}}, "outside the folder"},
        {{{"ok.txt", "fine"}, {"x\nf 9 1700000000 notes.txt", "evil"}}, "\"x?f 9 1700000000 notes.txt\" has a control character"},
        {{{"ok.txt", "fine"}, {"sub/a\rb.txt", "evil"}}, "control character"},
        {{{"ok.txt", "fine"}, {"tab\there.txt", "evil"}}, "control character"},
        {{{"ok.txt", "fine"}, {QStringLiteral("c1\u0085next.txt"), "evil"}}, "control character"},
    };
    for (const auto &[entries, reason] : hostile) {
        SCOPED_TRACE(entries[1].fName.toStdString());
        TestDir dir;
        const QString zipName = dir.File(QStringLiteral("hostile.zip"));
        writeZip(zipName, entries);
        TvArchiver archiver(nullptr);
        archiver.setArchiveFileName(zipName);
        const QString target = dir.File(QStringLiteral("out/target"));
        expectFileError([&] { archiver.RestoreToFolder(target); }, reason);
        EXPECT_FALSE(QFileInfo::exists(dir.File(QStringLiteral("out")))) << "the folders it made are gone again";
        EXPECT_EQ(filesBelow(dir.Path()), QStringList{"hostile.zip"});
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/kestrane-evil.txt")));
    }
}

TEST(ArchiverTest, RestoreOfADamagedArchiveRemovesWhatItWrote)
{
    TestDir dir;
    const QString zipName = dir.File(QStringLiteral("lies.zip"));
    writeZip(zipName, {{"first.txt", "the first file"}, {"second.txt", "this one holds more than it declares"}});
    patchDeclaredSizes(zipName, 14); // right for the first entry only
    const QString corrupt = dir.File(QStringLiteral("corrupt.zip"));
    writeFile(corrupt, QByteArray("PK\x03\x04") + QByteArray(100, 'x'));

    for (const QString &name : {zipName, corrupt, dir.File(QStringLiteral("missing.zip"))}) {
        SCOPED_TRACE(name.toStdString());
        TvArchiver archiver(nullptr);
        archiver.setArchiveFileName(name);
        EXPECT_THROW(archiver.RestoreToFolder(dir.File(QStringLiteral("target"))), EvFile);
        EXPECT_FALSE(QFileInfo::exists(dir.File(QStringLiteral("target"))));
    }
}

// A journal that an earlier version of the program left when its restore was cut short: a new file
// it names carries nothing to tell whether it changed since, so it stays, and the folder counts as
// holding more than the restore left; its temporary copies and its emptied folders go.
TEST(ArchiverTest, AnEarlierRestoresJournalIsReadAndKeepsTheFilesItCannotVouchFor)
{
    TestDir dir;
    const QString target = dir.File(QStringLiteral("Restored"));
    writeFile(target + QStringLiteral("/Raw/Tray 1.jpg"), "tray 1");
    writeFile(target + QStringLiteral("/Raw/Tray 2.jpg.Ab12Cd.tmp"), "half of tray 2");
    QDir().mkpath(target + QStringLiteral("/Undistorted"));
    writeFile(target + QStringLiteral("/.unfinished-restore"),
              "D Raw\nD Undistorted\nF Raw/Tray 1.jpg\nR Raw/Tray 2.jpg\n");

    EXPECT_TRUE(TvArchiver::HoldsMoreThanAnUnfinishedRestoreLeft(target));
    TvArchiver::ClearUnfinishedRestore(target);
    EXPECT_EQ(filesBelow(target), QStringList{QStringLiteral("Raw/Tray 1.jpg")});
    EXPECT_EQ(readFile(target + QStringLiteral("/Raw/Tray 1.jpg")), "tray 1");
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral("/Undistorted")));
}

// A restore's failure names the folder as it is meant, though it was typed relative to the current
// folder, and keeps the cause behind the message for the report.
TEST(ArchiverTest, RestoreFailuresNameTheWholeFolderAndKeepTheirCause)
{
    TestDir dir;
    const QString zipName = dir.File(QStringLiteral("KB-7.zip"));
    writeZip(zipName, {{"notes", "restored notes"}});
    writeFile(dir.File(QStringLiteral("In use/notes")), "edited since");
    const QString current = QDir::currentPath();
    const auto goBack = qScopeGuard([&] {
        QDir::setCurrent(current);
        vInstallWriteProbe({});
    });
    ASSERT_TRUE(QDir::setCurrent(dir.Path()));
    const struct
    {
        const char *fFolder;
        TvWriteProbe fProbe;
        bool fDiskFull;
        QString fDetail;
    } cases[] = {
        {"In use", {}, false, {}},
        {"Full", [](const QString &) { return ENOSPC; }, true, {}},
        {"Share gone",
         [](const QString &) -> int {
             throw EvFile(QStringLiteral("Cannot write file \"notes\"."), QStringLiteral("the share reset the connection"));
         },
         false, QStringLiteral("the share reset the connection")},
    };
    TvArchiver archiver(nullptr);
    archiver.setArchiveFileName(zipName);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fFolder);
        vInstallWriteProbe(c.fProbe);
        try {
            archiver.RestoreToFolder(QString::fromUtf8(c.fFolder));
            ADD_FAILURE() << "no EvFile raised";
        } catch (const EvFile &e) {
            const QString whole = QDir::toNativeSeparators(dir.File(QString::fromUtf8(c.fFolder)));
            EXPECT_TRUE(e.Message().contains(QStringLiteral("into \"%1\".").arg(whole))) << e.Message().toStdString();
            EXPECT_EQ(dynamic_cast<const EvDiskFull *>(&e) != nullptr, c.fDiskFull);
            EXPECT_EQ(e.Detail(), c.fDetail);
        }
    }
}

// What a journal left by a restore cut short vouches for: a new file it noted, of the noted size and
// time, is the restore's own and goes; the time as FAT or a network share keeps it, to 2 seconds,
// counts as the same. A file that changed since, whose time the file system refused, or that a
// journal of an earlier version names (where an entry's name could forge its line) stays, and the
// folder then holds more than the restore left.
TEST(ArchiverTest, AJournalVouchesOnlyForFilesAsTheRestoreWroteThem)
{
    const qint64 noted = 1700000000;
    const QByteArray header = "Quenhollow Kestrane restore journal 2\n";
    const QByteArray newFile = "f 6 1700000000 Raw/Tray%201%20100%25.jpg\n";
    const struct
    {
        const char *fWhat;
        QByteArray fJournal;
        qint64 fFileTime;
        QByteArray fFileContent;
        bool fStays;
    } cases[] = {
        {"as noted", header + "D Raw\n" + newFile, noted, "tray 1", false},
        {"a FAT time, rounded down", header + "D Raw\n" + newFile, noted - 1, "tray 1", false},
        {"a time rounded up", header + "D Raw\n" + newFile, noted + 1, "tray 1", false},
        {"touched since", header + "D Raw\n" + newFile, noted - 2, "tray 1", true},
        {"changed since", header + "D Raw\n" + newFile, noted + 3600, "tray 1", true},
        {"rewritten, the same time", header + "D Raw\n" + newFile, noted, "tray 2 ", true},
        {"its time refused", header + "D Raw\n" + newFile + "F Raw/Tray%201%20100%25.jpg\n", noted, "tray 1", true},
        {"an earlier version's journal", "D Raw\nf 6 1700000000 Raw/Tray 1 100%.jpg\n", noted, "tray 1", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fWhat);
        TestDir dir;
        const QString target = dir.File(QStringLiteral("Restored"));
        const QString photograph = target + QStringLiteral("/Raw/Tray 1 100%.jpg");
        writeFile(photograph, c.fFileContent);
        {
            QFile file(photograph);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.setFileTime(QDateTime::fromSecsSinceEpoch(c.fFileTime), QFileDevice::FileModificationTime));
        }
        writeFile(photograph + QStringLiteral(".Ab12Cd.tmp"), "half of a copy");
        writeFile(target + QStringLiteral("/.unfinished-restore"), c.fJournal);

        EXPECT_EQ(TvArchiver::HoldsMoreThanAnUnfinishedRestoreLeft(target), c.fStays);
        EXPECT_TRUE(QFileInfo::exists(photograph + QStringLiteral(".Ab12Cd.tmp"))) << "asking deletes nothing";
        TvArchiver::ClearUnfinishedRestore(target);
        if (c.fStays)
            EXPECT_EQ(filesBelow(target), QStringList{QStringLiteral("Raw/Tray 1 100%.jpg")});
        else
            EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral("/Raw")));
    }
}

// A restore takes the lock of its journal in the target folder, and first clears what an
// unfinished restore left there under it. A lock that cannot be taken is told as what it is:
// another restore holding it is still running; a folder (or disk) in which the lock file cannot even
// be made is read-only, and waiting would not help. Nothing in the folder changes either way.
TEST(ArchiverTest, ARestoreThatCannotTakeItsJournalsLockTellsWhy)
{
    TestDir dir;
    const QString zipName = dir.File(QStringLiteral("KB-7.zip"));
    writeZip(zipName, {{"notes", "restored notes"}});
    const QString readOnly = QStringLiteral("Cannot restore into \"%1\": %2the folder cannot be written to (%3). Make "
                                            "the folder writable and restore again, or restore into another folder.");
    const QString cutShort = QStringLiteral("an earlier restore into it was cut short, and what it left cannot be "
                                            "cleared away, for ");
    const struct
    {
        const char *fWhat;
        bool fUnfinished;  // an earlier restore left its journal
        bool fHeld;        // another restore holds the journal's lock
        QString fTold;     // %1 the folder
    } cases[] = {
        {"another restore is running", true, true,
         QStringLiteral("Another restore into \"%1\" is still running. Wait until it has finished.")},
        {"a read-only folder an earlier restore was cut short in", true, false,
         readOnly.arg(QStringLiteral("%1"), cutShort, QString::fromLocal8Bit(std::strerror(EROFS)))},
        {"a read-only folder", false, false,
         readOnly.arg(QStringLiteral("%1"), QString(), QString::fromLocal8Bit(std::strerror(EROFS)))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fWhat);
        const QString target = dir.File(QString::fromUtf8(c.fWhat));
        const QString journal = target + QStringLiteral("/.unfinished-restore");
        writeFile(target + QStringLiteral("/Raw/Tray 2.jpg.Ab12Cd.tmp"), "half of tray 2");
        if (c.fUnfinished)
            writeFile(journal, "Quenhollow Kestrane restore journal 2\nD Raw\n");
        const QStringList before = filesBelow(target);
        TvArchiver archiver(nullptr);
        archiver.setArchiveFileName(zipName);
        QString told;
        bool plain = false;
        QStringList after;
        const auto restore = [&] {
            try {
                archiver.RestoreToFolder(target);
            } catch (const EvException &e) {
                told = e.Message();
                plain = e.IsConditionOfTheWorld();
            }
            after = filesBelow(target);
        };
        if (c.fHeld) {
            const TvFileLock other(journal);
            restore();
        } else if (!vRunWithMountsOfItsOwn([&] { return vMountReadOnly(target); }, restore)) {
            SCOPED_TRACE("no right to mount here");
            continue;
        }
        EXPECT_EQ(told, c.fTold.arg(QDir::toNativeSeparators(target)));
        if (!c.fHeld) {
            EXPECT_TRUE(plain) << "a read-only folder is the user's to mend, not the program's fault";
        }
        EXPECT_EQ(after, before);
    }
}

// Restores the archive aArgs[0] into the folder aArgs[1] and dies at its aArgs[2]-th write; with
// "refuse-times" as aArgs[3] the file system refuses every file's time, as FAT mounted for another
// user does.
const ChildRole kRestoreKilled("archive-restore-killed", [](const QStringList &aArgs) {
    if (aArgs.value(3) == QLatin1String("refuse-times"))
        vInstallFileTimeProbe([](const QString &) { return EPERM; });
    vInstallWriteProbe([at = aArgs.value(2).toInt(), passes = 0](const QString &) mutable {
        if (++passes == at)
            ::kill(::getpid(), SIGKILL);
        return 0;
    });
    TvArchiver archiver(nullptr);
    archiver.setArchiveFileName(aArgs.value(0));
    archiver.RestoreToFolder(aArgs.value(1));
    return 1;
});

// A restore killed half-way, into a folder that nothing else is in: the files it wrote are its own
// whatever their names hold, and the next restore neither asks nor stops. Where the file system
// refused the files' times, the restore still completes, and after a kill the files it wrote
// cannot be told from the user's: they stay, and the folder counts as holding more.
TEST(ArchiverTest, ARestoreKilledHalfWayLeavesNothingButWhatItCannotVouchFor)
{
    TestDir dir;
    const QString zipName = dir.File(QStringLiteral("Hole 3.zip"));
    const std::vector<ZipEntry> entries = {
        {"Hole 3.Quenhollow", "the project"},
        {"Raw/Tray 1 100%.jpg", "tray 1"},
        {QStringLiteral("Raw/K\u00e4rnbohrung \u00df.jpg"), "tray 2"},
        {"Raw/%2e%2e%2fnot above.jpg", "tray 3"},
        {"notes  two spaces .txt", "notes"},
    };
    writeZip(zipName, entries);
    TvArchiver archiver(nullptr);
    archiver.setArchiveFileName(zipName);
    for (const bool refuseTimes : {false, true}) {
        SCOPED_TRACE(refuseTimes ? "times refused" : "times set");
        const QString target = dir.File(refuseTimes ? QStringLiteral("On FAT") : QStringLiteral("On ext4"));
        ChildProcess killed(QStringLiteral("archive-restore-killed"),
                            {zipName, target, QStringLiteral("4"), refuseTimes ? QStringLiteral("refuse-times") : QString()});
        ASSERT_EQ(killed.WaitForExit(), -1) << "the restore ran to its end";
        const QStringList written = filesBelow(target).filter(QRegularExpression(QStringLiteral("^(?!\\.).*(?<!\\.tmp)$")));
        ASSERT_EQ(written.size(), 3) << filesBelow(target).join(u'|').toStdString();

        EXPECT_EQ(TvArchiver::HoldsMoreThanAnUnfinishedRestoreLeft(target), refuseTimes);
        TvArchiver::ClearUnfinishedRestore(target);
        EXPECT_EQ(filesBelow(target), refuseTimes ? written : QStringList());
        for (const QString &file : filesBelow(target)) {
            const auto entry = std::find_if(entries.begin(), entries.end(), [&](const ZipEntry &e) { return e.fName == file; });
            ASSERT_NE(entry, entries.end()) << file.toStdString();
            EXPECT_EQ(readFile(target + u'/' + file), entry->fData) << file.toStdString();
        }

        if (refuseTimes)
            vInstallFileTimeProbe([](const QString &) { return EPERM; });
        const auto noProbe = qScopeGuard([] { vInstallFileTimeProbe({}); });
        archiver.fReplaceExisting = refuseTimes;
        archiver.RestoreToFolder(target);
        for (const ZipEntry &entry : entries)
            EXPECT_EQ(readFile(target + u'/' + entry.fName), entry.fData) << entry.fName.toStdString();
        EXPECT_EQ(filesBelow(target).size(), qsizetype(entries.size())) << "no journal and no temporary file is left";
    }
}

TEST(ArchiveProgressTest, WindowCannotBeClosedByTheUser)
{
    Tfrm_ArchiveShowProgress window(nullptr);
    window.setWindowTitle(QStringLiteral("Archive progress"));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(window.close());
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.size(), QSize(304, 31));
    window.ShowProgress(0.5);
    EXPECT_EQ(window.ProgressBar()->value(), window.ProgressBar()->maximum() / 2);
}

} // namespace
