#include "TestSupport.h"
#include "FileFixtures.h"
#include "OwnMounts.h"

#include "persistence/vekSQLite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QStyle>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <exception>
#include <thread>

#include <sched.h>
#include <sys/mount.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QTest>

QByteArray bytes(std::initializer_list<int> aValues)
{
    QByteArray result;
    result.reserve(qsizetype(aValues.size()));
    for (int value : aValues)
        result.append(char(value & 0xFF));
    return result;
}

QByteArray hexBytes(const char *aHex) { return QByteArray::fromHex(QByteArray(aHex).replace(' ', "")); }

QStringList vClippedCaptions(const QHeaderView &aHeader)
{
    QStringList clipped;
    const QAbstractItemModel *model = aHeader.model();
    if (!model)
        return clipped;
    QFont bold = aHeader.font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    const int margin = aHeader.style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, &aHeader);
    const int arrow = aHeader.isSortIndicatorShown()
                          ? aHeader.style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, &aHeader) + margin
                          : 0;
    for (int section = 0; section < aHeader.count(); ++section) {
        if (aHeader.isSectionHidden(section))
            continue;
        const QString caption = model->headerData(section, aHeader.orientation(), Qt::DisplayRole).toString();
        const int needed = metrics.horizontalAdvance(caption) + 2 * margin + arrow;
        if (aHeader.sectionSize(section) < needed)
            clipped << QStringLiteral("%1: %2 < %3").arg(caption).arg(aHeader.sectionSize(section)).arg(needed);
    }
    return clipped;
}

QByteArray readFile(const QString &aFileName)
{
    QFile file(aFileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray writeForeignDatabase(const QString &aFileName)
{
    QDir().mkpath(QFileInfo(aFileName).absolutePath());
    QFile::remove(aFileName);
    {
        TvSQLiteConnection db;
        db.Open(aFileName);
        db.Execute(QStringLiteral("CREATE TABLE Samples (Id INTEGER PRIMARY KEY, Depth REAL, Note TEXT);"
                                  "INSERT INTO Samples (Depth, Note) VALUES (12.5, 'quartz vein'), (13.1, 'fault gouge');"));
    }
    return readFile(aFileName);
}

void writeForeignWalDatabase(const QString &aFileName)
{
    writeForeignDatabase(aFileName);
    {
        TvSQLiteConnection db;
        db.Open(aFileName);
        db.Execute(QStringLiteral("PRAGMA journal_mode = WAL; INSERT INTO Samples (Depth, Note) VALUES (14.0, 'breccia');"));
    }
    ASSERT_FALSE(QFileInfo::exists(aFileName + QStringLiteral("-wal"))) << "the log was not folded in at closing";
    ASSERT_EQ(readFile(aFileName).mid(18, 2), QByteArray("\x02\x02", 2)) << "not in write-ahead-log mode";
}

void copyWithHotJournal(const QString &aFileName, const QString &aSQL, const QString &aCopy)
{
    TvSQLiteConnection writer;
    writer.Open(aFileName);
    writer.Execute(QStringLiteral("PRAGMA cache_size = 2; BEGIN; ") + aSQL);
    const QString journal = aFileName + QStringLiteral("-journal");
    ASSERT_TRUE(QFileInfo::exists(journal));
    QDir().mkpath(QFileInfo(aCopy).absolutePath());
    QFile::remove(aCopy);
    QFile::remove(aCopy + QStringLiteral("-journal"));
    ASSERT_TRUE(QFile::copy(aFileName, aCopy));
    ASSERT_TRUE(QFile::copy(journal, aCopy + QStringLiteral("-journal")));
}

QMap<QString, QByteArray> filesIn(const QString &aFolder)
{
    QMap<QString, QByteArray> files;
    const QDir folder(aFolder);
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System))
        files.insert(name, readFile(folder.filePath(name)));
    return files;
}

// The capability sets of this thread, through the system call itself: the C library's wrappers
// change every thread's, and only this thread's are to change.
namespace {
struct RvCapHeader
{
    quint32 fVersion = 0x20080522; // the 64-bit interface
    int fPid = 0;
};
struct RvCapData
{
    quint32 fEffective = 0, fPermitted = 0, fInheritable = 0;
};
constexpr int cCapDacOverride = 1;
constexpr int cCapDacReadSearch = 2;
} // namespace

WithoutReadingEverything::WithoutReadingEverything()
{
    RvCapHeader header;
    RvCapData data[2];
    if (::syscall(SYS_capget, &header, data) != 0) {
        ADD_FAILURE() << "the capabilities of the thread cannot be read";
        return;
    }
    fEffective[0] = data[0].fEffective;
    fEffective[1] = data[1].fEffective;
    data[0].fEffective &= ~((1u << cCapDacOverride) | (1u << cCapDacReadSearch));
    if (data[0].fEffective == fEffective[0])
        return;
    fChanged = ::syscall(SYS_capset, &header, data) == 0;
    EXPECT_TRUE(fChanged) << "the capabilities of the thread cannot be lowered";
}

WithoutReadingEverything::~WithoutReadingEverything()
{
    if (!fChanged)
        return;
    RvCapHeader header;
    RvCapData data[2];
    if (::syscall(SYS_capget, &header, data) != 0)
        return;
    data[0].fEffective = fEffective[0];
    data[1].fEffective = fEffective[1];
    ::syscall(SYS_capset, &header, data);
}

void writeFile(const QString &aFileName, const QByteArray &aContent)
{
    QDir().mkpath(QFileInfo(aFileName).absolutePath());
    QFile file(aFileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << aFileName.toStdString();
    file.write(aContent);
}

void PrintTo(const QString &aText, std::ostream *aOut) { *aOut << '"' << aText.toStdString() << '"'; }

void PrintTo(const QByteArray &aBytes, std::ostream *aOut) { *aOut << aBytes.toHex(' ').toStdString(); }

bool vRunEventsUntil(const std::function<bool()> &aCondition, int aMilliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (!aCondition()) {
        if (timer.elapsed() > aMilliseconds)
            return false;
        QTest::qWait(5);
    }
    return true;
}

TestDir::TestDir()
{
    if (!fDir.isValid())
        ADD_FAILURE() << "could not create a temporary folder";
}

QMessageBox::StandardButton ScriptedUi::MessageBox(QWidget *, QMessageBox::Icon, const QString &,
                                                   const QString &aText, QMessageBox::StandardButtons,
                                                   QMessageBox::StandardButton)
{
    fMessages << aText;
    return fMessageAnswers.isEmpty() ? fMessageAnswer : fMessageAnswers.takeFirst();
}

QString ScriptedUi::ChooseFileToOpen(QWidget *, const QString &aTitle, const QString &aFolder, const QString &, bool)
{
    fOpenTitle = aTitle;
    fOpenStartFolder = aFolder;
    return fFileToOpen;
}

QStringList ScriptedUi::ChooseFilesToOpen(QWidget *, const QString &aTitle, const QString &aFolder, const QString &)
{
    fOpenTitle = aTitle;
    fOpenStartFolder = aFolder;
    return fFilesToOpen;
}

QString ScriptedUi::ChooseFileToSave(QWidget *, const QString &, const QString &, const QString &)
{
    return fFileToSave;
}

QString ScriptedUi::ChooseFolder(QWidget *, const QString &, const QString &) { return fFolder; }

int ScriptedUi::ExecDialog(QDialog &aDialog) { return fOnExecDialog ? fOnExecDialog(aDialog) : fExecResult; }

bool ScriptedUi::OpenWithShell(const QUrl &aUrl)
{
    fOpened << aUrl;
    return fShellOpens;
}

ScopedScriptedUi::ScopedScriptedUi()
{
    auto ui = std::make_unique<ScriptedUi>();
    fUi = ui.get();
    fPrevious = vSetUiServices(std::move(ui));
}

ScopedScriptedUi::~ScopedScriptedUi() { vSetUiServices(std::move(fPrevious)); }

QByteArray runPython(const char *aScript, const QStringList &aArguments)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), QString::fromUtf8(aScript)} + aArguments);
    const bool finished = python.waitForFinished(60000);
    EXPECT_TRUE(finished && python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0)
        << python.readAllStandardError().toStdString();
    return python.readAllStandardOutput();
}

void vDoubleClick(QWidget *aWidget, Qt::MouseButton aButton, Qt::KeyboardModifiers aKeys, QPoint aPos)
{
    QTest::mouseDClick(aWidget, aButton, aKeys, aPos);
    QTest::mouseRelease(aWidget, aButton, aKeys, aPos);
}

ScopedFileSizeLimit::ScopedFileSizeLimit(qint64 aBytes)
{
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    fPreviousLimit = limit.rlim_cur;
    fPreviousHandler = std::signal(SIGXFSZ, SIG_IGN);
    limit.rlim_cur = rlim_t(aBytes);
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
}

ScopedFileSizeLimit::~ScopedFileSizeLimit()
{
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = rlim_t(fPreviousLimit);
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, fPreviousHandler);
}

bool vRunOnThreadOfItsOwn(const std::function<bool()> &aPrepare, const std::function<void()> &aWork)
{
    bool prepared = false;
    std::exception_ptr failure;
    std::thread([&] {
        prepared = aPrepare();
        if (!prepared)
            return;
        try {
            aWork();
        } catch (...) {
            failure = std::current_exception();
        }
    }).join();
    if (failure)
        std::rethrow_exception(failure);
    return prepared;
}

bool vRunWithMountsOfItsOwn(const std::function<bool()> &aMount, const std::function<void()> &aWork)
{
    return vRunOnThreadOfItsOwn(
        [&] { return unshare(CLONE_NEWNS) == 0 && mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 && aMount(); },
        aWork);
}

bool vMountSmallDisk(const QString &aFolder, qint64 aBytes)
{
    const QByteArray folder = QFile::encodeName(aFolder);
    const QByteArray options = "size=" + QByteArray::number(aBytes);
    return mount("tmpfs", folder.constData(), "tmpfs", 0, options.constData()) == 0;
}

bool vMountReadOnly(const QString &aFolder)
{
    const QByteArray folder = QFile::encodeName(aFolder);
    return mount(folder.constData(), folder.constData(), nullptr, MS_BIND, nullptr) == 0
        && mount(nullptr, folder.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}
