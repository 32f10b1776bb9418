#include "ChildProcess.h"
#include "TestSupport.h"
#include "persistence/vekExceptions.h"
#include "persistence/vekTempFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>

#include <dlfcn.h>
#include <sys/stat.h>

// Every call of umask in this program goes through here, so that a test can see whether one was made.
static std::atomic<int> gUmaskCalls{0};

extern "C" mode_t umask(mode_t aMask) noexcept
{
    using Umask = mode_t (*)(mode_t);
    static const auto real = reinterpret_cast<Umask>(dlsym(RTLD_NEXT, "umask"));
    ++gUmaskCalls;
    return real(aMask);
}

namespace {

mode_t modeOf(const QString &aFileName)
{
    struct stat info{};
    EXPECT_EQ(stat(QFile::encodeName(aFileName).constData(), &info), 0);
    return info.st_mode & 0777;
}

// Sets the umask for one test and puts the one before back.
class ScopedUmask
{
public:
    explicit ScopedUmask(mode_t aMask) : fBefore(umask(aMask)) {}
    ~ScopedUmask() { umask(fBefore); }

private:
    mode_t fBefore;
};

TEST(TempFileBeside, aCommittedFileReplacesTheTargetWithTheModeOfAnyNewFile)
{
    const struct
    {
        mode_t fUmask;
        mode_t fMode;
    } cases[] = {{022, 0644}, {077, 0600}, {002, 0664}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fUmask);
        TestDir dir;
        const QString target = dir.File(QStringLiteral("Hole 7.Quenhollow"));
        writeFile(target, "old");
        ScopedUmask mask(c.fUmask);
        TvTempFileBeside temp(target);
        writeFile(temp.Path(), "new");
        temp.Commit();
        EXPECT_EQ(readFile(target), "new");
        EXPECT_EQ(modeOf(target), c.fMode);
        EXPECT_EQ(QDir(dir.Path()).entryList(QDir::Files), QStringList{QStringLiteral("Hole 7.Quenhollow")});
    }
}

TEST(TempFileBeside, anUncommittedFileGoesAndTheTargetStays)
{
    TestDir dir;
    const QString target = dir.File(QStringLiteral("Store.LogFormats"));
    writeFile(target, "old");
    QString path;
    {
        TvTempFileBeside temp(target);
        path = temp.Path();
        EXPECT_TRUE(QFile::exists(path));
    }
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(readFile(target), "old");
    EXPECT_THROW(TvTempFileBeside(dir.File(QStringLiteral("missing folder/file"))), EvFile);
}

// The rectification worker creates files while the program commits others, and the umask belongs to
// the whole process: committing must never set it, not even for a moment.
TEST(TempFileBeside, committingNeverSetsTheProcessUmask)
{
    TestDir dir;
    const QString target = dir.File(QStringLiteral("settings"));
    gUmaskCalls = 0;
    TvTempFileBeside temp(target);
    temp.Commit();
    EXPECT_EQ(gUmaskCalls.load(), 0);
}

// What a write cut short leaves goes at the next sweep of the folder: the temporary file, its
// database journal and the zip writer's own file beside it. A temporary file whose writer still runs
// stays with what belongs to it, and so does every file of another pattern, a user's among them.
TEST(TempFileBeside, aSweepTakesOnlyTheProgramsOwnStaleFiles)
{
    TestDir dir;
    const QString folder = dir.File(QStringLiteral("Undistorted"));
    QDir().mkpath(folder);
    const QStringList stale{
        QStringLiteral("Tray 1.jpg.a1B2c3.tmp"),         // a rectification or a copy cut short
        QStringLiteral("Hole 3.Quenhollow.Zz9yX8.tmp"),  // a Save As cut short
        QStringLiteral("Hole 3.Quenhollow.Zz9yX8.tmp-journal"),
        QStringLiteral("backup.zip.QwErTy.tmp"),         // a backup cut short
        QStringLiteral("backup.zip.QwErTy.tmp.k3j4h5"),  // and the zip writer's file of it
        QStringLiteral("orphan.zip.AAAAAA.tmp.bbbbbb"),  // its archive already gone
    };
    const QStringList kept{
        QStringLiteral("Tray 1.jpg"),
        QStringLiteral("notes.tmp"),
        QStringLiteral("Tray 2.jpg.tmp"),
        QStringLiteral("Tray 2.jpg.abc12.tmp"),          // five letters: not ours
        QStringLiteral("Tray 2.jpg.abcdef.tmp.bak"),
        QStringLiteral("Tray 2.jpg.abcdef.tmp-journal.old"),
        QStringLiteral("Tray 2.jpg.ab-def.tmp"),
    };
    for (const QString &name : stale + kept)
        writeFile(QDir(folder).filePath(name), "x");

    // A write that is running: its temporary file and the files named after it stay.
    TvTempFileBeside running(QDir(folder).filePath(QStringLiteral("Tray 3.jpg")));
    const QString runningName = QFileInfo(running.Path()).fileName();
    writeFile(running.Path() + QStringLiteral("-journal"), "x");
    writeFile(running.Path() + QStringLiteral(".Q1w2E3"), "x");

    vRemoveStaleTempFilesIn(folder);
    QStringList expected = kept;
    expected << runningName << runningName + QStringLiteral("-journal") << runningName + QStringLiteral(".Q1w2E3");
    expected.sort();
    EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name), expected);

    // Only archives' files where only archives are written.
    writeFile(QDir(folder).filePath(QStringLiteral("a.zip.AbCdEf.tmp")), "x");
    writeFile(QDir(folder).filePath(QStringLiteral("a.ZIP.AbCdEg.tmp")), "x");
    vRemoveStaleTempFilesIn(folder, QStringLiteral(".+\\.[Zz][Ii][Pp]"));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name), expected);

    // Beside one target, only that target's.
    writeFile(QDir(folder).filePath(QStringLiteral("Tray 4.jpg.AbCdEf.tmp")), "x");
    writeFile(QDir(folder).filePath(QStringLiteral("Tray 5.jpg.AbCdEf.tmp")), "x");
    vRemoveStaleTempFilesBeside(QDir(folder).filePath(QStringLiteral("Tray 4.jpg")));
    EXPECT_FALSE(QFile::exists(QDir(folder).filePath(QStringLiteral("Tray 4.jpg.AbCdEf.tmp"))));
    EXPECT_TRUE(QFile::exists(QDir(folder).filePath(QStringLiteral("Tray 5.jpg.AbCdEf.tmp"))));
}

// Writes a temporary file beside the target named by the parent, reports its path and keeps it
// until the parent sends a line.
const ChildRole kWriteTempFile("write-temp-file", [](const QStringList &aArgs) {
    TvTempFileBeside temp(aArgs.value(0));
    vChildReport(temp.Path());
    vChildReadLine();
    return 0;
});

// Another running copy of the program may be writing into the same folder: its file stays.
TEST(TempFileBeside, aSweepLeavesWhatAnotherRunningCopyWrites)
{
    TestDir dir;
    const QString target = dir.File(QStringLiteral("Backup/Hole 3.zip"));
    QDir().mkpath(dir.File(QStringLiteral("Backup")));
    ChildProcess writer(QStringLiteral("write-temp-file"), {target});
    const QString path = writer.NextReport();
    ASSERT_TRUE(QFile::exists(path)) << path.toStdString();
    vRemoveStaleTempFilesIn(dir.File(QStringLiteral("Backup")));
    vRemoveStaleTempFilesBeside(target);
    EXPECT_TRUE(QFile::exists(path));
    writer.Send("done");
    EXPECT_EQ(writer.WaitForExit(), 0);
    EXPECT_FALSE(QFile::exists(path));
}

} // namespace
