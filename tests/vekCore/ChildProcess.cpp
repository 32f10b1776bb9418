/*
 * Runs a second copy of this test program as a child that plays a named role, and talks to it over
 * pipes. The parent passes the role and its arguments in environment variables and filters the
 * child to the ChildProcess.Run test, which looks the role up among those registered through
 * ChildRole and calls it. The child sends reports to stdout with vChildReport; the parent reads
 * them with NextReport and writes lines to the child's stdin with Send, which vChildReadLine
 * reads.
 */
#include "ChildProcess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMap>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

const char kRoleVariable[] = "KESTRANE_CHILD_ROLE";
const char kArgsVariable[] = "KESTRANE_CHILD_ARGS";
const QByteArray kReportPrefix = QByteArrayLiteral("child: ");

// The function-local static exists before any ChildRole constructor in another file uses it,
// whatever the static initialization order.
QMap<QString, TvChildRoleProc> &roles()
{
    static QMap<QString, TvChildRoleProc> registered;
    return registered;
}

// Waits up to aTimeoutMs for aDone, handling this process's events in between.
template <typename F>
bool waitWhileServing(QProcess &aProcess, int aTimeoutMs, F &&aDone)
{
    const QDeadlineTimer deadline(aTimeoutMs);
    while (!aDone()) {
        if (deadline.hasExpired())
            return false;
        // The short waits keep the loop from spinning while still handling the parent's own
        // events.
        aProcess.waitForReadyRead(10);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

} // namespace

// QMap::insert replaces an existing entry, so a second role of the same name replaces the first.
ChildRole::ChildRole(const char *aName, TvChildRoleProc aProc) { roles().insert(QString::fromLatin1(aName), std::move(aProc)); }

ChildProcess::ChildProcess(const QString &aRole, const QStringList &aArgs)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kRoleVariable), aRole);
    // Joined with newlines and split again in the child, an argument containing a newline becomes
    // two, and an empty list arrives as one empty string.
    environment.insert(QString::fromLatin1(kArgsVariable), aArgs.join(QLatin1Char('\n')));
    fProcess.setProcessEnvironment(environment);
    // The child's stderr goes straight to the parent's, so only stdout is searched for reports.
    fProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    fProcess.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=ChildProcess.Run")});
    if (!fProcess.waitForStarted(30000))
        ADD_FAILURE() << "the child process did not start: " << fProcess.errorString().toStdString();
}

ChildProcess::~ChildProcess()
{
    if (fProcess.state() != QProcess::NotRunning) {
        fProcess.kill();
        fProcess.waitForFinished(30000);
    }
}

void ChildProcess::collectReports()
{
    while (fProcess.canReadLine()) {
        const QByteArray line = fProcess.readLine().trimmed();
        // Lines without the prefix, such as the test framework's own output, are dropped.
        if (line.startsWith(kReportPrefix))
            fReports.append(QString::fromUtf8(line.mid(kReportPrefix.size())));
    }
}

QString ChildProcess::NextReport(int aTimeoutMs)
{
    waitWhileServing(fProcess, aTimeoutMs, [this] {
        collectReports();
        // Stops once a report is queued, or once the child has ended with no complete line left.
        return !fReports.isEmpty() || (fProcess.state() == QProcess::NotRunning && !fProcess.canReadLine());
    });
    return fReports.isEmpty() ? QString() : fReports.takeFirst();
}

void ChildProcess::Send(const QByteArray &aLine)
{
    fProcess.write(aLine + '\n');
    fProcess.waitForBytesWritten(30000);
}

int ChildProcess::WaitForExit(int aTimeoutMs)
{
    const bool ended = waitWhileServing(fProcess, aTimeoutMs, [this] { return fProcess.state() == QProcess::NotRunning; });
    // -1 covers both a timeout and a crash.
    if (!ended || fProcess.exitStatus() != QProcess::NormalExit)
        return -1;
    return fProcess.exitCode();
}

void vChildReport(const QString &aText)
{
    std::fputs((kReportPrefix + aText.toUtf8() + '\n').constData(), stdout);
    // Flushing makes each report reach the parent at once, even though stdout to a pipe is
    // buffered.
    std::fflush(stdout);
}

QString vChildReadLine()
{
    std::string line;
    // A null QString marks the end of input.
    return std::getline(std::cin, line) ? QString::fromStdString(line) : QString();
}

// The child's side: plays the role it was started for. Run directly, it has nothing to do.
TEST(ChildProcess, Run)
{
    const QString role = qEnvironmentVariable(kRoleVariable);
    if (role.isEmpty())
        GTEST_SKIP() << "runs only as the second process of the tests that need two";
    const auto proc = roles().constFind(role);
    ASSERT_NE(proc, roles().constEnd()) << "unknown child role " << role.toStdString();
    const QStringList args = qEnvironmentVariable(kArgsVariable).split(QLatin1Char('\n'));
    EXPECT_EQ((*proc)(args), 0) << "child role " << role.toStdString();
}
