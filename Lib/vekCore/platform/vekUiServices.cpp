#include "platform/vekUiServices.h"

#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>

namespace {

class DesktopUiServices final : public UiServices
{
public:
    QMessageBox::StandardButton MessageBox(QWidget *aParent, QMessageBox::Icon aIcon, const QString &aTitle,
                                           const QString &aText, QMessageBox::StandardButtons aButtons,
                                           QMessageBox::StandardButton aDefault) override
    {
        QMessageBox box(aIcon, aTitle, aText, aButtons, aParent);
        box.setDefaultButton(aDefault);
        return QMessageBox::StandardButton(box.exec());
    }

    QString ChooseFileToOpen(QWidget *aParent, const QString &aTitle, const QString &aFolder, const QString &aFilter,
                             bool aMustExist) override
    {
        QFileDialog dialog(aParent, aTitle, aFolder, aFilter);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(aMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().first()
                                                                                       : QString();
    }

    QStringList ChooseFilesToOpen(QWidget *aParent, const QString &aTitle, const QString &aFolder,
                                  const QString &aFilter) override
    {
        return QFileDialog::getOpenFileNames(aParent, aTitle, aFolder, aFilter);
    }

    QString ChooseFileToSave(QWidget *aParent, const QString &aTitle, const QString &aFolder,
                             const QString &aFilter) override
    {
        return QFileDialog::getSaveFileName(aParent, aTitle, aFolder, aFilter);
    }

    QString ChooseFolder(QWidget *aParent, const QString &aTitle, const QString &aFolder) override
    {
        return QFileDialog::getExistingDirectory(aParent, aTitle, aFolder);
    }

    int ExecDialog(QDialog &aDialog) override { return aDialog.exec(); }

    bool OpenWithShell(const QUrl &aUrl) override { return QDesktopServices::openUrl(aUrl); }
};

std::unique_ptr<UiServices> &current()
{
    static std::unique_ptr<UiServices> services = std::make_unique<DesktopUiServices>();
    return services;
}

} // namespace

UiServices &vUi() { return *current(); }

std::unique_ptr<UiServices> vSetUiServices(std::unique_ptr<UiServices> aServices)
{
    std::unique_ptr<UiServices> previous = std::move(current());
    current() = aServices ? std::move(aServices) : std::make_unique<DesktopUiServices>();
    return previous;
}
