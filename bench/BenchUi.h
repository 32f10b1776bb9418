#pragma once

#include "platform/vekUiServices.h"

// Answers every question at once and opens nothing: exports hand their file to the desktop when
// done, and the pages ask before they delete; a benchmark waits for nobody.
class TvSilentUi : public UiServices
{
public:
    QMessageBox::StandardButton MessageBox(QWidget *, QMessageBox::Icon, const QString &, const QString &,
                                           QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        return QMessageBox::Ok;
    }
    QString ChooseFileToOpen(QWidget *, const QString &, const QString &, const QString &, bool) override { return {}; }
    QStringList ChooseFilesToOpen(QWidget *, const QString &, const QString &, const QString &) override { return {}; }
    QString ChooseFileToSave(QWidget *, const QString &, const QString &, const QString &) override { return {}; }
    QString ChooseFolder(QWidget *, const QString &, const QString &) override { return {}; }
    int ExecDialog(QDialog &) override { return 0; }
    bool OpenWithShell(const QUrl &) override { return true; }
};
