#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

class QDialog;
class QWidget;

// Everything that would stop and wait for a person, or hand something to the desktop, goes through
// this one interface: message boxes, file and folder choosers, modal dialogs, opening a file or
// folder with the desktop. The program installs the interactive implementation; tests install one
// that answers from a script, so nothing ever blocks a headless run.
class UiServices
{
public:
    virtual ~UiServices() = default;

    // A message box; returns the button pressed. aDefault is the button that Enter presses.
    virtual QMessageBox::StandardButton MessageBox(QWidget *aParent, QMessageBox::Icon aIcon, const QString &aTitle,
                                                   const QString &aText, QMessageBox::StandardButtons aButtons,
                                                   QMessageBox::StandardButton aDefault) = 0;

    // File choosers: an empty result means the user cancelled. aFilter is a Qt filter text such as
    // "Log Format Files (*.LogFormats)".
    virtual QString ChooseFileToOpen(QWidget *aParent, const QString &aTitle, const QString &aFolder,
                                     const QString &aFilter, bool aMustExist) = 0;
    virtual QStringList ChooseFilesToOpen(QWidget *aParent, const QString &aTitle, const QString &aFolder,
                                          const QString &aFilter) = 0;
    virtual QString ChooseFileToSave(QWidget *aParent, const QString &aTitle, const QString &aFolder,
                                     const QString &aFilter) = 0;
    virtual QString ChooseFolder(QWidget *aParent, const QString &aTitle, const QString &aFolder) = 0;

    // Shows a dialog modally and returns its result code.
    virtual int ExecDialog(QDialog &aDialog) = 0;

    // The desktop's "open" for a file or a folder. Returns false when the desktop refused.
    virtual bool OpenWithShell(const QUrl &aUrl) = 0;
};

// The services in use. Until something is installed, the interactive desktop implementation.
UiServices &vUi();
// Installs a replacement (tests) and returns the one it replaced; null restores the default.
std::unique_ptr<UiServices> vSetUiServices(std::unique_ptr<UiServices> aServices);
