/*
 * Checks the single-instance guard across real processes: the test process acts as the first copy,
 * and child processes started through ChildProcess roles act as later copies. Each child reports
 * one line saying what DetectandRestoreRunningInstance told it. Every test uses a fresh UUID as
 * the instance name, and TearDown calls FinalizeRunningInstanceCheck so that a name claimed by a
 * test is given up before the next test runs.
 */
#include "ChildProcess.h"

#include "platform/vekApplicationLoad.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMainWindow>
#include <QThread>
#include <QUuid>

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <functional>

namespace {

// The two possible reports; the parent compares each child's output against these exact strings.
const QString kFirstCopy = QStringLiteral("first copy");
const QString kAnotherCopyRuns = QStringLiteral("another copy runs");

// A copy of the program starting: it reports what the check told it, then ends.
const ChildRole kStartCopy("start-copy", [](const QStringList &aArgs) {
    // aArgs.value(0) is the instance name the parent passed; value() gives an empty string rather
    // than failing when it is absent.
    vChildReport(DetectandRestoreRunningInstance(nullptr, aArgs.value(0)) ? kAnotherCopyRuns : kFirstCopy);
    // Ends the check the same way TearDown does in the parent, before the role returns.
    FinalizeRunningInstanceCheck();
    return 0;
});

// A first copy that dies without giving its name up.
const ChildRole kDieAsFirstCopy("die-as-first-copy", [](const QStringList &aArgs) {
    vChildReport(DetectandRestoreRunningInstance(nullptr, aArgs.value(0)) ? kAnotherCopyRuns : kFirstCopy);
    ::kill(::getpid(), SIGKILL);
    // SIGKILL cannot be caught, so this return is not reached and whatever the check set up stays
    // behind as after a crash; the parent sees the kill as -1 from WaitForExit.
    return 1;
});

// Polls aDone and pumps the Qt event loop for up to 10 ms between checks, so queued window events
// are delivered on this thread while it waits; returns false once aTimeoutMs (10 s by default)
// passes without aDone holding.
bool waitUntil(const std::function<bool()> &aDone, int aTimeoutMs = 10000)
{
    const QDeadlineTimer deadline(aTimeoutMs);
    while (!aDone()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}

// What a copy started now is told.
QString startAnotherCopy(const QString &aName)
{
    // The one report is read before waiting for the exit; an exit code other than 0 fails the
    // calling test, but the report is still returned.
    ChildProcess copy(QStringLiteral("start-copy"), {aName});
    const QString report = copy.NextReport();
    EXPECT_EQ(copy.WaitForExit(), 0);
    return report;
}

class SingleInstanceTest : public ::testing::Test
{
protected:
    // Runs even when an assertion ends a test early, so the name is given up in every case.
    void TearDown() override { FinalizeRunningInstanceCheck(); }

    // Each test has a name of its own, so that tests running side by side do not meet.
    const QString fName = QUuid::createUuid().toString(QUuid::WithBraces);
};

} // namespace

// Runs twice: once handing the check the window to restore, and once passing nullptr so the first
// copy must find its window itself; each pass starts copies 2 and 3 in turn.
TEST_F(SingleInstanceTest, LaterCopiesBringTheFirstOneBackAndEnd)
{
    for (const bool givenWindow : {true, false}) {
        SCOPED_TRACE(givenWindow ? "window given" : "window found by the first copy");
        QMainWindow window;
        window.show();
        // This process claims the name; false means no other copy held it.
        ASSERT_FALSE(DetectandRestoreRunningInstance(givenWindow ? &window : nullptr, fName));
        for (int copy = 2; copy <= 3; ++copy) {
            SCOPED_TRACE(copy);
            // Another widget takes the focus and the window is minimised, so the checks that
            // follow pass only if starting the later copy restored and activated it.
            QWidget elsewhere;
            elsewhere.show();
            elsewhere.activateWindow();
            window.showMinimized();
            ASSERT_TRUE(waitUntil([&] { return window.isMinimized() && QApplication::activeWindow() != &window; }));

            EXPECT_EQ(startAnotherCopy(fName), kAnotherCopyRuns);

            EXPECT_TRUE(waitUntil([&] { return !window.isMinimized(); })) << "the first copy stayed minimised";
            EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &window; }))
                << "the first copy did not come to the front";
        }
        // Gives the name up so that the next pass of the loop can claim it anew as the first copy.
        FinalizeRunningInstanceCheck();
    }
}

TEST_F(SingleInstanceTest, AfterTheFirstCopyEndsTheNextOneIsFirst)
{
    // Asking twice within one process still answers false; only after finalizing can a child
    // become the first copy, and once this process claims the name again, a child is told another
    // copy runs.
    ASSERT_FALSE(DetectandRestoreRunningInstance(nullptr, fName));
    EXPECT_FALSE(DetectandRestoreRunningInstance(nullptr, fName)) << "asking again within the first copy";
    FinalizeRunningInstanceCheck();

    EXPECT_EQ(startAnotherCopy(fName), kFirstCopy);
    EXPECT_FALSE(DetectandRestoreRunningInstance(nullptr, fName));
    EXPECT_EQ(startAnotherCopy(fName), kAnotherCopyRuns);
}

TEST_F(SingleInstanceTest, WhatACrashedFirstCopyLeftIsTakenOver)
{
    // The child claims the name and is killed; this process must still become first, and a later
    // child must then see it as running.
    ChildProcess crashing(QStringLiteral("die-as-first-copy"), {fName});
    ASSERT_EQ(crashing.NextReport(), kFirstCopy);
    ASSERT_EQ(crashing.WaitForExit(), -1);

    EXPECT_FALSE(DetectandRestoreRunningInstance(nullptr, fName));
    EXPECT_EQ(startAnotherCopy(fName), kAnotherCopyRuns) << "the leftover socket was not taken over";
}
