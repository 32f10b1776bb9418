#include "TestSupport.h"

#include "persistence/vekSQLite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QStyle>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/resource.h>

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
