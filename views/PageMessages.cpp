/*
 * Shows error, information and Yes/No boxes under one shared title, always through
 * vUi().MessageBox. Also builds the text for a path no program opens, and writes to the main
 * window's status bar.
 */
#include "PageMessages.h"

#include "platform/vekUiServices.h"

#include <QDir>
#include <QMainWindow>
#include <QStatusBar>

namespace {
const QString cTitle = QStringLiteral("Quenhollow Kestrane");
}

void vShowErrorBox(QWidget *aParent, const QString &aMessage)
{
    vUi().MessageBox(aParent, QMessageBox::Critical, cTitle, aMessage, QMessageBox::Ok, QMessageBox::Ok);
}

void vShowInfoBox(QWidget *aParent, const QString &aMessage)
{
    vUi().MessageBox(aParent, QMessageBox::Information, cTitle, aMessage, QMessageBox::Ok, QMessageBox::Ok);
}

bool vConfirm(QWidget *aParent, const QString &aQuestion)
{
    // No is the default button, so any answer other than Yes returns false.
    return vUi().MessageBox(aParent, QMessageBox::Question, cTitle, aQuestion, QMessageBox::Yes | QMessageBox::No,
                            QMessageBox::No)
        == QMessageBox::Yes;
}

QString vNothingOpensText(const QString &aPath, const QString &aMissingProgram, const QString &aThen)
{
    return QStringLiteral("No program on this computer is set up to open \"%1\".\n\nInstall %2, then %3.")
        .arg(QDir::toNativeSeparators(aPath), aMissingProgram, aThen);
}

void vShowStatus(QWidget *aWindow, const QString &aText)
{
    // window() climbs to the top-level widget, so any child of the main window works. A null
    // widget or a top level that is not a QMainWindow shows nothing.
    auto *main = qobject_cast<QMainWindow *>(aWindow ? aWindow->window() : nullptr);
    if (main)
        main->statusBar()->showMessage(aText);
}
