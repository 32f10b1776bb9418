#pragma once

#include <QString>

class QWidget;

// The message boxes of the image pages, all through UiServices so that nothing blocks a test.

// An error box with the message and an OK button.
void vShowErrorBox(QWidget *aParent, const QString &aMessage);
// An information box with an OK button.
void vShowInfoBox(QWidget *aParent, const QString &aMessage);
// A confirmation of a destructive step: Yes/No with No as the default. True for Yes.
bool vConfirm(QWidget *aParent, const QString &aQuestion);
// What to tell when the desktop has no program for a file or folder handed to it: the path, what
// to install (aMissingProgram, "a PDF viewer") and what to do then (aThen, "choose Help > Open
// manual again").
QString vNothingOpensText(const QString &aPath, const QString &aMissingProgram, const QString &aThen);
// Says in the main window's status bar what a command has done (aWindow: the main window or any
// widget in it); nothing when it has none.
void vShowStatus(QWidget *aWindow, const QString &aText);
