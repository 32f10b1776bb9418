#include "XInput.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

bool xWaitFor(const std::function<bool()> &aCondition)
{
    QElapsedTimer timer;
    timer.start();
    while (!aCondition()) {
        if (timer.elapsed() > 60000)
            return false;
        QTest::qWait(5);
    }
    return true;
}

void xdotool(const QStringList &aArguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("xdotool"), aArguments);
    ASSERT_TRUE(process.waitForStarted()) << "xdotool did not start: " << process.errorString().toStdString();
    // The program keeps answering its events meanwhile, as it does while a user's hand moves.
    ASSERT_TRUE(xWaitFor([&] { return process.state() == QProcess::NotRunning; }))
        << "xdotool " << aArguments.join(u' ').toStdString() << " did not finish";
    ASSERT_EQ(process.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(process.exitCode(), 0) << "xdotool " << aArguments.join(u' ').toStdString() << ": "
                                     << process.readAll().toStdString();
}

namespace {

// Counts the presses and releases of the mouse buttons that reach the program's windows, wherever
// they go from there (a list's window, the grid, a filter that swallows them).
class ButtonCounter : public QObject
{
public:
    static ButtonCounter &instance()
    {
        static ButtonCounter *counter = [] {
            auto *c = new ButtonCounter;
            QCoreApplication::instance()->installEventFilter(c);
            return c;
        }();
        return *counter;
    }
    int fPresses = 0;
    int fReleases = 0;
    int fWheels = 0;
    QElapsedTimer fSinceLastPress; // invalid before the first press

protected:
    bool eventFilter(QObject *aWatched, QEvent *aEvent) override
    {
        if (aWatched->isWindowType()) {
            if (aEvent->type() == QEvent::MouseButtonPress) {
                ++fPresses;
                fSinceLastPress.start();
            }
            else if (aEvent->type() == QEvent::MouseButtonRelease)
                ++fReleases;
            else if (aEvent->type() == QEvent::Wheel)
                ++fWheels;
        }
        return false;
    }
};

void waitForReleases(int aReleases)
{
    ASSERT_TRUE(xWaitFor([&] { return ButtonCounter::instance().fReleases >= aReleases; }))
        << "the program did not see the button come up";
}

} // namespace

void xWaitOutDoubleClick()
{
    const QElapsedTimer &since = ButtonCounter::instance().fSinceLastPress;
    const qint64 interval = QApplication::doubleClickInterval();
    if (since.isValid() && since.elapsed() <= interval)
        QTest::qWait(int(interval - since.elapsed()) + 50);
}

void xMoveTo(QWidget *aWidget, QPoint aPoint)
{
    const QPoint global = aWidget->mapToGlobal(aPoint);
    // No --sync: xdotool waits for a move that never comes when the pointer is there already.
    xdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())});
    ASSERT_TRUE(xWaitFor([&] { return QCursor::pos() == global && QApplication::widgetAt(global) == aWidget; }))
        << "the pointer is not over " << aWidget->metaObject()->className() << " "
        << aWidget->objectName().toStdString();
}

void xClick(QWidget *aWidget, QPoint aPoint, int aHoldMs)
{
    xMoveTo(aWidget, aPoint);
    ButtonCounter &counter = ButtonCounter::instance();
    const int presses = counter.fPresses;
    const int releases = counter.fReleases;
    // A hand holds the button down until the program has answered the press (dropped a list down,
    // grabbed the pointer), and sometimes a good while longer.
    xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
    ASSERT_TRUE(xWaitFor([&] { return counter.fPresses > presses; })) << "the program did not see the press";
    QStringList up{QStringLiteral("mouseup"), QStringLiteral("1")};
    if (aHoldMs > 0)
        up = QStringList{QStringLiteral("sleep"), QString::number(aHoldMs / 1000.0)} + up;
    xdotool(up);
    waitForReleases(releases + 1);
}

void xDoubleClick(QWidget *aWidget, QPoint aPoint, QPoint aSecondOffset)
{
    xMoveTo(aWidget, aPoint);
    const int releases = ButtonCounter::instance().fReleases;
    // Both clicks in one run of xdotool, well inside the double-click time however busy the program
    // is: the server stamps the events as they come, and the program takes them in their order.
    const QStringList click{QStringLiteral("mousedown"), QStringLiteral("1"), QStringLiteral("mouseup"),
                            QStringLiteral("1")};
    QStringList arguments = click;
    if (!aSecondOffset.isNull())
        arguments << QStringLiteral("mousemove_relative") << QStringLiteral("--") << QString::number(aSecondOffset.x())
                  << QString::number(aSecondOffset.y());
    xdotool(arguments + click);
    waitForReleases(releases + 2);
}

void xWheelDown(QWidget *aWidget, QPoint aPoint, int aSteps)
{
    xMoveTo(aWidget, aPoint);
    ButtonCounter &counter = ButtonCounter::instance();
    const int wheels = counter.fWheels;
    xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(aSteps), QStringLiteral("5")});
    ASSERT_TRUE(xWaitFor([&] { return counter.fWheels >= wheels + aSteps; })) << "the program did not see the wheel";
}

void xShiftClick(QWidget *aWidget, QPoint aPoint)
{
    xMoveTo(aWidget, aPoint);
    xdotool({QStringLiteral("keydown"), QStringLiteral("shift"), QStringLiteral("click"), QStringLiteral("1"),
             QStringLiteral("keyup"), QStringLiteral("shift")});
}

void xKeys(const QStringList &aKeys)
{
    QStringList arguments{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("30")};
    xdotool(arguments + aKeys);
}

void xType(const QString &aText, int aDelayMs)
{
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QString::number(aDelayMs), aText});
}

void xShowAndActivate(QWidget *aWindow)
{
    aWindow->show();
    aWindow->raise();
    aWindow->activateWindow();
    ASSERT_TRUE(xWaitFor([&] {
        return aWindow->windowHandle() && aWindow->windowHandle()->isExposed() && aWindow->isActiveWindow();
    })) << "the window manager did not show and activate " << aWindow->windowTitle().toStdString();
}
