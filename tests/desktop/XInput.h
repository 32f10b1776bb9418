#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// Input that goes through the X server, as a user's mouse and keyboard do: xdotool's XTEST requests
// reach the program as real X events, with the pointer grabs, focus changes and event order of a
// desktop. The program's events are processed while xdotool runs, so a press is answered (a list
// dropped down, a grab taken) before a release that follows it, as with a human hand.

// Runs xdotool with the arguments; fails the test when it cannot run or reports an error.
void xdotool(const QStringList &aArguments);

// Moves the pointer onto aPoint of aWidget and waits until the program sees it there.
void xMoveTo(QWidget *aWidget, QPoint aPoint);
// A click of the left button at aPoint of aWidget; the button comes up once the program has seen
// it go down, aHoldMs later if given. Returns when the program has seen it come up.
void xClick(QWidget *aWidget, QPoint aPoint, int aHoldMs = 0);
// A double click there, its second click aSecondOffset pixels away from the first. Returns when
// the program has seen both clicks.
void xDoubleClick(QWidget *aWidget, QPoint aPoint, QPoint aSecondOffset = {});
// Turns the wheel aSteps notches down (towards the user) with the pointer at aPoint of aWidget.
// Returns when the program has seen every notch.
void xWheelDown(QWidget *aWidget, QPoint aPoint, int aSteps);
// A left click with Shift held.
void xShiftClick(QWidget *aWidget, QPoint aPoint);
// Keys by their X names ("Tab", "shift+Tab", "F2", "Escape", "Return", "ctrl+space"), one after another.
void xKeys(const QStringList &aKeys);
// Types the text as key presses, aDelayMs apart (0: as fast as the server takes them).
void xType(const QString &aText, int aDelayMs = 30);

// Lets the double-click interval since the last press pass: a first click that follows a click of
// the test before (on a window in the same place) would otherwise be a double click's second.
void xWaitOutDoubleClick();

// Shows a top-level window and waits until the window manager has mapped it and given it the
// keyboard, so that keys typed through the server reach it.
void xShowAndActivate(QWidget *aWindow);

// Processes the program's events until aCondition holds; false after a minute, which only a
// program that never gets there takes, however loaded the machine.
bool xWaitFor(const std::function<bool()> &aCondition);
