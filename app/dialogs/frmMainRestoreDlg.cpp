/*
 * Asks for an archive file and a target folder, and reports them through DoRestore,
 * ArchiveFileName and TargetFolder. Each edit reruns updateControls, which paints the fields,
 * enables Restore only while the file and the folder exist, and lists what is missing. Browsing
 * for the archive starts in the backup folder given to Setup. An optional fOnRestorePressed check
 * can still veto Restore before the dialog accepts.
 */
#include "frmMainRestoreDlg.h"

#include "FolderFields.h"
#include "platform/vekUiServices.h"
#include "widgets/vekDialogKeys.h"
#include "widgets/vekTKEdit.h"
#include "widgets/vekWhyGreyed.h"

#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

Tfrm_MainRestoreDlg *frm_MainRestoreDlg = nullptr;

Tfrm_MainRestoreDlg::Tfrm_MainRestoreDlg(QWidget *aParent)
    : QDialog(aParent), edtArchiveName(new TvTKEdit(this)),
      btnBrowseForArchive(new QPushButton(QStringLiteral("Browse"), this)), edtTargetFolder(new TvTKEdit(this)),
      btnBrowseForTargetFolder(new QPushButton(QStringLiteral("Browse"), this)),
      btnRestore(new QPushButton(QStringLiteral("Restore"), this)), btnCancel(new QPushButton(QStringLiteral("Cancel"), this))
{
    frm_MainRestoreDlg = this;
    setWindowTitle(QStringLiteral("Restore from archive"));

    auto *grid = new QGridLayout(this);
    vAddFieldRow(grid, 0, QStringLiteral("Restore from archive:"), edtArchiveName, btnBrowseForArchive);
    vAddFieldRow(grid, 1, QStringLiteral("Target Folder:"), edtTargetFolder, btnBrowseForTargetFolder);
    lblWhyGreyed = vNewWhyGreyedLine(this);
    grid->addWidget(lblWhyGreyed, 2, 0, 1, 3);
    grid->addLayout(vButtonRow({btnRestore, btnCancel}), 3, 0, 1, 3);
    edtArchiveName->setMinimumWidth(320);
    vSetDialogKeys(this, btnRestore,
                   {edtArchiveName, btnBrowseForArchive, edtTargetFolder, btnBrowseForTargetFolder, btnRestore, btnCancel});

    connect(edtArchiveName, &QLineEdit::textChanged, this, &Tfrm_MainRestoreDlg::updateControls);
    connect(edtTargetFolder, &QLineEdit::textChanged, this, &Tfrm_MainRestoreDlg::updateControls);
    connect(btnBrowseForArchive, &QPushButton::clicked, this, &Tfrm_MainRestoreDlg::btnBrowseForArchiveClick);
    connect(btnBrowseForTargetFolder, &QPushButton::clicked, this, &Tfrm_MainRestoreDlg::btnBrowseForTargetFolderClick);
    connect(btnRestore, &QPushButton::clicked, this, &Tfrm_MainRestoreDlg::actnSetDoRestoreExecute);
    connect(btnCancel, &QPushButton::clicked, this, [this] {
        fDoRestore = false;
        reject();
    });
    // Runs once so Restore starts greyed, with its reason shown, before Setup fills the fields.
    updateControls();
}

Tfrm_MainRestoreDlg::~Tfrm_MainRestoreDlg()
{
    if (frm_MainRestoreDlg == this)
        frm_MainRestoreDlg = nullptr;
}

void Tfrm_MainRestoreDlg::Setup(const QString &aArchiveFileName, const QString &aTargetFolder, const QString &aBackupFolder)
{
    // Kept only as the place where browsing for an archive starts.
    fBackupFolder = aBackupFolder;
    edtArchiveName->setText(QDir::toNativeSeparators(aArchiveFileName));
    edtTargetFolder->setText(QDir::toNativeSeparators(vFolderOf(aTargetFolder)));
}

// Trimmed and given "/" separators, but otherwise as typed.
QString Tfrm_MainRestoreDlg::ArchiveFileName() const { return QDir::fromNativeSeparators(edtArchiveName->text().trimmed()); }

QString Tfrm_MainRestoreDlg::TargetFolder() const { return vFolderOf(edtTargetFolder->text()); }

void Tfrm_MainRestoreDlg::updateControls()
{
    // archiveValid alone decides the button; only the paint forgives an empty field.
    const bool archiveValid = vNamesExistingFile(edtArchiveName->text());
    // With no project open the field starts empty, waiting for the user's choice: nothing typed is
    // wrong yet.
    vShowValidity(edtArchiveName, archiveValid || edtArchiveName->text().trimmed().isEmpty());
    const bool targetValid = vShowValidity(edtTargetFolder, vNamesExistingFolder(edtTargetFolder->text()));
    QStringList missing;
    if (!archiveValid)
        missing << (edtArchiveName->text().trimmed().isEmpty() ? QStringLiteral("Choose the archive to restore with Browse.")
                                                                : QStringLiteral("The archive does not exist."));
    if (!targetValid)
        missing << QStringLiteral("The target folder does not exist.");
    vConfirmUnless(btnRestore, lblWhyGreyed, missing.join(u'\n'));
}

void Tfrm_MainRestoreDlg::btnBrowseForArchiveClick()
{
    const QString proposed = QFileInfo(ArchiveFileName()).fileName();
    // Only the file name of what was typed is kept, placed in the backup folder. For example,
    // "/old/p.zip" with backup folder "/bk" starts at "/bk/p.zip", and an empty field starts at
    // "/bk".
    const QString start = proposed.isEmpty() ? fBackupFolder : QDir(fBackupFolder).filePath(proposed);
    const QString chosen =
        vUi().ChooseFileToOpen(this, QStringLiteral("Restore from archive"), start, QStringLiteral("Zip Files (*.zip)"), true);
    if (!chosen.isEmpty())
        edtArchiveName->setText(QDir::toNativeSeparators(chosen));
}

void Tfrm_MainRestoreDlg::btnBrowseForTargetFolderClick()
{
    const QString folder = vUi().ChooseFolder(this, QStringLiteral("Select directory"), TargetFolder());
    if (!folder.isEmpty())
        edtTargetFolder->setText(QDir::toNativeSeparators(vFolderOf(folder)));
}

void Tfrm_MainRestoreDlg::actnSetDoRestoreExecute()
{
    // The check runs only while Restore is enabled; a false answer leaves the dialog open and
    // fDoRestore unchanged.
    if (!btnRestore->isEnabled() || (fOnRestorePressed && !fOnRestorePressed()))
        return;
    // Set before accept, so DoRestore reads true after exec only for an accepted restore; Cancel
    // sets it false.
    fDoRestore = true;
    accept();
}
