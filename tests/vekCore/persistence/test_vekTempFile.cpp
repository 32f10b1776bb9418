#include "TestSupport.h"
#include "persistence/vekExceptions.h"
#include "persistence/vekTempFile.h"

#include <QDir>
#include <QFile>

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

} // namespace
