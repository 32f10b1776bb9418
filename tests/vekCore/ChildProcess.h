#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>

// A second process for tests in which two processes contend for something (a lock file, the
// single-instance name). It is this test program run again with only ChildProcess.Run selected;
// that test plays the role named in the environment and reports through "child: <text>" lines on
// its standard output. Roles are registered by the test files that need them (ChildRole below).
class ChildProcess
{
public:
    ChildProcess(const QString &aRole, const QStringList &aArgs);
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // The next report of the child, or an empty text when it ended or aTimeoutMs passed first.
    // While waiting, this process keeps handling its own events, so that a server in it answers.
    QString NextReport(int aTimeoutMs = 30000);
    // A line for the child's standard input.
    void Send(const QByteArray &aLine);
    // Waits (handling events likewise) for the child to end; its exit code, or -1 when it was killed
    // or had not ended within aTimeoutMs.
    int WaitForExit(int aTimeoutMs = 30000);

private:
    void collectReports();

    QProcess fProcess;
    QStringList fReports;
};

// One role a child can play: it is given the arguments and returns 0 when all went as planned
// (the child then ends with exit code 0, otherwise 1).
using TvChildRoleProc = std::function<int(const QStringList &aArgs)>;

struct ChildRole
{
    ChildRole(const char *aName, TvChildRoleProc aProc);
};

// Writes one report line from the child.
void vChildReport(const QString &aText);
// Reads one line the parent sent; empty when the parent closed the channel.
QString vChildReadLine();
