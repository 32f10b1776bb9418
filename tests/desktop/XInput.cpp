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
        if (timer.elapsed() > 20000)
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

void xMoveTo(QWidget *aWidget, QPoint aPoint)
{
    const QPoint global = aWidget->mapToGlobal(aPoint);
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(global.x()),
             QString::number(global.y())});
    ASSERT_TRUE(xWaitFor([&] { return QApplication::widgetAt(QCursor::pos()) == aWidget; }))
        << "the pointer is not over " << aWidget->metaObject()->className() << " "
        << aWidget->objectName().toStdString();
}

void xClick(QWidget *aWidget, QPoint aPoint)
{
    xMoveTo(aWidget, aPoint);
    // A hand holds the button down for a moment: long enough for the program to answer the press
    // (drop a list down, grab the pointer) before the release comes.
    xdotool({QStringLiteral("mousedown"), QStringLiteral("1"), QStringLiteral("sleep"), QStringLiteral("0.12"),
             QStringLiteral("mouseup"), QStringLiteral("1")});
}

void xDoubleClick(QWidget *aWidget, QPoint aPoint)
{
    xMoveTo(aWidget, aPoint);
    // Both clicks in one run of xdotool, well inside the double-click time however busy the program
    // is: the server stamps the events as they come.
    const QStringList click{QStringLiteral("mousedown"), QStringLiteral("1"), QStringLiteral("sleep"),
                            QStringLiteral("0.06"), QStringLiteral("mouseup"), QStringLiteral("1")};
    xdotool(click + QStringList{QStringLiteral("sleep"), QStringLiteral("0.06")} + click);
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

void xType(const QString &aText)
{
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), aText});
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
