/*
 * Asks for an archive name and folder and whether raw images go in, and reports the answer through
 * UserWantsToBackup and ArchiveFileName. Each edit of either field reruns updateControls, which
 * paints both fields, enables Backup only when both are valid and lists what is missing. Backup
 * asks before overwriting an existing archive, and only a confirmed Backup sets the flag and
 * accepts. Setup fills the fields after construction.
 */
#include "frmMainBackupDlg.h"

#include "FolderFields.h"
#include "platform/vekArchive.h"
#include "platform/vekUiServices.h"
#include "widgets/vekDialogKeys.h"
#include "widgets/vekTKEdit.h"
#include "widgets/vekWhyGreyed.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

Tfrm_MainBackupDlg *frm_MainBackupDlg = nullptr;

Tfrm_MainBackupDlg::Tfrm_MainBackupDlg(QWidget *aParent)
    : QDialog(aParent), edtArchiveName(new TvTKEdit(this)), edtArchiveFolder(new TvTKEdit(this)),
      btnBrowseArchiveFolder(new QPushButton(QStringLiteral("Browse"), this)),
      ckIncludeRawImageFiles(new QCheckBox(QStringLiteral("Include Raw Image JPEG files"), this)),
      btnBackup(new QPushButton(QStringLiteral("Backup"), this)), btnCancel(new QPushButton(QStringLiteral("Cancel"), this))
{
    frm_MainBackupDlg = this;
    setWindowTitle(QStringLiteral("Backup to archive"));
    // Raw images go in unless the user unticks the box.
    ckIncludeRawImageFiles->setChecked(true);

    auto *grid = new QGridLayout(this);
    vAddFieldRow(grid, 0, QStringLiteral("Archive Name:"), edtArchiveName);
    vAddFieldRow(grid, 1, QStringLiteral("Archive folder:"), edtArchiveFolder, btnBrowseArchiveFolder);
    grid->addWidget(ckIncludeRawImageFiles, 2, 1);
    lblWhyGreyed = vNewWhyGreyedLine(this);
    grid->addWidget(lblWhyGreyed, 3, 0, 1, 3);
    grid->addLayout(vButtonRow({btnBackup, btnCancel}), 4, 0, 1, 3);
    edtArchiveFolder->setMinimumWidth(320);
    vSetDialogKeys(this, btnBackup,
                   {edtArchiveName, edtArchiveFolder, btnBrowseArchiveFolder, ckIncludeRawImageFiles, btnBackup, btnCancel});

    connect(edtArchiveName, &QLineEdit::textChanged, this, &Tfrm_MainBackupDlg::updateControls);
    connect(edtArchiveFolder, &QLineEdit::textChanged, this, &Tfrm_MainBackupDlg::updateControls);
    connect(btnBrowseArchiveFolder, &QPushButton::clicked, this, &Tfrm_MainBackupDlg::btnBrowseArchiveFolderClick);
    connect(btnBackup, &QPushButton::clicked, this, &Tfrm_MainBackupDlg::btnBackupClick);
    connect(btnCancel, &QPushButton::clicked, this, [this] {
        fUserWantsToBackup = false;
        reject();
    });
    // Runs once so the button and the reason line match the empty fields before Setup fills them.
    updateControls();
}

Tfrm_MainBackupDlg::~Tfrm_MainBackupDlg()
{
    if (frm_MainBackupDlg == this)
        frm_MainBackupDlg = nullptr;
}

void Tfrm_MainBackupDlg::Setup(const QString &aArchiveName, const QString &aArchiveFolder)
{
    edtArchiveName->setText(aArchiveName);
    // setText fires textChanged, so updateControls reruns without an explicit call. For example,
    // "/data/backups" is shown as "/data/backups/" where "/" is the separator.
    edtArchiveFolder->setText(vWithTrailingSeparator(QDir::toNativeSeparators(aArchiveFolder)));
}

bool Tfrm_MainBackupDlg::IncludeRawImageFiles() const { return ckIncludeRawImageFiles->isChecked(); }

QString Tfrm_MainBackupDlg::ArchiveFileName() const
{
    // The parentless archiver is used only for its name rule, so the name returned is the one the
    // archiver itself settles on.
    TvArchiver archiver(nullptr);
    archiver.setArchiveFileName(QDir(vFolderOf(edtArchiveFolder->text())).filePath(edtArchiveName->text()));
    return archiver.ArchiveFileName();
}

bool Tfrm_MainBackupDlg::IsPlainArchiveName(const QString &aName)
{
    // Blank names, ".", separators of either kind and any ".." are rejected before the archiver
    // sees the name.
    if (aName.trimmed().isEmpty() || aName.trimmed() == QStringLiteral(".") || aName.contains(u'/')
        || aName.contains(u'\\') || aName.contains(QStringLiteral("..")))
        return false;
    for (const QChar c : aName) {
        if (c.category() == QChar::Other_Control)
            return false;
    }
    TvArchiver archiver(nullptr);
    archiver.setArchiveFileName(aName);
    // A bare ".zip" means no name was left once the archiver applied its extension.
    return archiver.ArchiveFileName() != QStringLiteral(".zip");
}

void Tfrm_MainBackupDlg::updateControls()
{
    const bool nameValid = vShowValidity(edtArchiveName, IsPlainArchiveName(edtArchiveName->text()));
    const bool folderValid = vShowValidity(edtArchiveFolder, vNamesExistingFolder(edtArchiveFolder->text()));
    QStringList missing;
    // Both messages can appear together, one per line.
    if (!nameValid)
        missing << QStringLiteral("Type a name for the archive.");
    if (!folderValid)
        missing << QStringLiteral("The archive folder does not exist.");
    vConfirmUnless(btnBackup, lblWhyGreyed, missing.join(u'\n'));
}

void Tfrm_MainBackupDlg::btnBrowseArchiveFolderClick()
{
    const QString folder = vUi().ChooseFolder(this, QStringLiteral("Select Directory"), vFolderOf(edtArchiveFolder->text()));
    if (!folder.isEmpty())
        edtArchiveFolder->setText(vWithTrailingSeparator(QDir::toNativeSeparators(folder)));
}

void Tfrm_MainBackupDlg::btnBackupClick()
{
    // Guards direct calls to this public method while the fields are invalid.
    if (!btnBackup->isEnabled())
        return;
    if (QFileInfo::exists(ArchiveFileName())
        && vUi().MessageBox(this, QMessageBox::Warning, windowTitle(), QStringLiteral("Archive file already exists! Overwrite?"),
                            QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
            != QMessageBox::Yes)
        return;
    // Set just before accept, so UserWantsToBackup reads true after exec only for a confirmed
    // backup; Cancel sets it false.
    fUserWantsToBackup = true;
    accept();
}
