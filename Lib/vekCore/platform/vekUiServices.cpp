/*
 * Supplies the desktop implementation of UiServices and the one process-wide slot that vUi and
 * vSetUiServices reach it through. Each chooser builds a QFileDialog on the stack, sets its accept
 * and file modes, and passes it to choose, which widens the dialog and runs it modally; chooseOne
 * keeps only the first pick. current holds a function-local static, so a replacement installed
 * through vSetUiServices is what every later vUi call returns.
 */
#include "platform/vekUiServices.h"

#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QHeaderView>
#include <QTreeView>

namespace {

// Qt's own file dialog (where the desktop offers none of its own) opens small, and its detail view
// cuts the size, type and date of a file down to "32....KiB": it opens wide enough for them, the
// name takes the room left and the other columns the width their text needs.
void fitColumns(QFileDialog &aDialog)
{
    // expandedTo only grows a side that is smaller, so a dialog of 600 by 700 becomes 900 by 700
    // and a larger one keeps its size.
    aDialog.resize(aDialog.size().expandedTo(QSize(900, 520)));
    // The detail view is one of the dialog's child widgets; when there is none, only the resize
    // applies.
    for (QTreeView *view : aDialog.findChildren<QTreeView *>()) {
        QHeaderView *header = view->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        // Column 0 holds the name and stretches; every column from 1 on is sized to its text.
        for (int column = 1; column < header->count(); ++column)
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
}

// The chosen files, none when the user cancelled.
QStringList choose(QFileDialog &aDialog)
{
    fitColumns(aDialog);
    // Closing or cancelling gives an empty list.
    return aDialog.exec() == QDialog::Accepted ? aDialog.selectedFiles() : QStringList();
}

QString chooseOne(QFileDialog &aDialog)
{
    const QStringList chosen = choose(aDialog);
    // An empty list becomes an empty QString, which callers read as a cancel.
    return chosen.isEmpty() ? QString() : chosen.first();
}

class DesktopUiServices final : public UiServices
{
public:
    QMessageBox::StandardButton MessageBox(QWidget *aParent, QMessageBox::Icon aIcon, const QString &aTitle,
                                           const QString &aText, QMessageBox::StandardButtons aButtons,
                                           QMessageBox::StandardButton aDefault) override
    {
        QMessageBox box(aIcon, aTitle, aText, aButtons, aParent);
        box.setDefaultButton(aDefault);
        // exec returns the pressed button's standard value as an int, cast back to the enum here.
        return QMessageBox::StandardButton(box.exec());
    }

    QString ChooseFileToOpen(QWidget *aParent, const QString &aTitle, const QString &aFolder, const QString &aFilter,
                             bool aMustExist) override
    {
        QFileDialog dialog(aParent, aTitle, aFolder, aFilter);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        // With AnyFile the user may type a name that does not exist yet.
        dialog.setFileMode(aMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
        return chooseOne(dialog);
    }

    QStringList ChooseFilesToOpen(QWidget *aParent, const QString &aTitle, const QString &aFolder,
                                  const QString &aFilter) override
    {
        QFileDialog dialog(aParent, aTitle, aFolder, aFilter);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFiles);
        return choose(dialog);
    }

    QString ChooseFileToSave(QWidget *aParent, const QString &aTitle, const QString &aFolder,
                             const QString &aFilter) override
    {
        QFileDialog dialog(aParent, aTitle, aFolder, aFilter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        return chooseOne(dialog);
    }

    QString ChooseFolder(QWidget *aParent, const QString &aTitle, const QString &aFolder) override
    {
        QFileDialog dialog(aParent, aTitle, aFolder);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::Directory);
        // ShowDirsOnly hides plain files, so only a folder can be picked.
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
        return chooseOne(dialog);
    }

    int ExecDialog(QDialog &aDialog) override { return aDialog.exec(); }

    bool OpenWithShell(const QUrl &aUrl) override { return QDesktopServices::openUrl(aUrl); }
};

std::unique_ptr<UiServices> &current()
{
    // Built on the first call, so a desktop implementation is in place before anything is
    // installed.
    static std::unique_ptr<UiServices> services = std::make_unique<DesktopUiServices>();
    return services;
}

} // namespace

UiServices &vUi() { return *current(); }

std::unique_ptr<UiServices> vSetUiServices(std::unique_ptr<UiServices> aServices)
{
    // The caller takes ownership of the replaced services; the slot is refilled on the next line
    // before vUi can be reached again.
    std::unique_ptr<UiServices> previous = std::move(current());
    // A null argument installs a fresh desktop instance, not the one in use before some earlier
    // replacement.
    current() = aServices ? std::move(aServices) : std::make_unique<DesktopUiServices>();
    return previous;
}
