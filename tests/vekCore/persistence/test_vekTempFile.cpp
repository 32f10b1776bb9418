#include "TestSupport.h"
#include "persistence/vekExceptions.h"
#include "persistence/vekTempFile.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <sys/stat.h>

namespace {

void put(const QString &aFileName, const QByteArray &aContent)
{
    QFile file(aFileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(aContent);
}

QByteArray contentOf(const QString &aFileName)
{
    QFile file(aFileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

mode_t modeOf(const QString &aFileName)
{
    struct stat info{};
    EXPECT_EQ(stat(QFile::encodeName(aFileName).constData(), &info), 0);
    return info.st_mode & 0777;
}

// The process's umask as the system reports it, read without setting it.
int readUmask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("Umask:"))
            return line.mid(6).trimmed().toInt(nullptr, 8);
    }
    return -1;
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
        put(target, "old");
        ScopedUmask mask(c.fUmask);
        TvTempFileBeside temp(target);
        put(temp.Path(), "new");
        temp.Commit();
        EXPECT_EQ(contentOf(target), "new");
        EXPECT_EQ(modeOf(target), c.fMode);
        EXPECT_EQ(QDir(dir.Path()).entryList(QDir::Files), QStringList{QStringLiteral("Hole 7.Quenhollow")});
    }
}

TEST(TempFileBeside, anUncommittedFileGoesAndTheTargetStays)
{
    TestDir dir;
    const QString target = dir.File(QStringLiteral("Store.LogFormats"));
    put(target, "old");
    QString path;
    {
        TvTempFileBeside temp(target);
        path = temp.Path();
        EXPECT_TRUE(QFile::exists(path));
    }
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(contentOf(target), "old");
    EXPECT_THROW(TvTempFileBeside(dir.File(QStringLiteral("missing folder/file"))), EvFile);
}

// The rectification worker creates files while the program commits others: committing must leave
// the process's umask alone at every moment.
TEST(TempFileBeside, committingNeverChangesTheProcessUmaskUnderAnotherThread)
{
    ASSERT_NE(readUmask(), -1);
    TestDir dir;
    ScopedUmask mask(022);
    std::atomic<bool> stop{false};
    std::atomic<int> otherMasksSeen{0};
    std::thread watcher([&] {
        while (!stop.load()) {
            if (readUmask() != 022)
                ++otherMasksSeen;
        }
    });
    const QString target = dir.File(QStringLiteral("settings"));
    for (int i = 0; i < 2000; ++i) {
        TvTempFileBeside temp(target);
        temp.Commit();
    }
    stop = true;
    watcher.join();
    EXPECT_EQ(otherMasksSeen.load(), 0);
}

} // namespace
