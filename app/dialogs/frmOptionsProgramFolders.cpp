/*
 * Edits the user's projects folder and backup folder, each typed or picked with a folder chooser,
 * and shown with native separators. Every text change runs updateControls, which colours both
 * fields by whether they name an existing folder and greys OK with one reason line per missing
 * folder. Setup fills the fields before the dialog is shown, and its setText calls already trigger
 * that check. After the dialog closes, the caller reads Modified and the two folders, which pass
 * through vFolderOf.
 */
#include "frmOptionsProgramFolders.h"

#include "FolderFields.h"
#include "platform/vekUiServices.h"
#include "widgets/vekDialogKeys.h"
#include "widgets/vekTKEdit.h"
#include "widgets/vekWhyGreyed.h"

#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// Set by the constructor and cleared by the destructor.
Tfrm_OptionsProgramFolders *frm_OptionsProgramFolders = nullptr;

Tfrm_OptionsProgramFolders::Tfrm_OptionsProgramFolders(QWidget *aParent)
    : QDialog(aParent), edtProjectsDir(new TvTKEdit(this)), edtBackupDir(new TvTKEdit(this)),
      btnBrowseProjects(new QPushButton(QStringLiteral("Browse"), this)),
      btnBrowseBackup(new QPushButton(QStringLiteral("Browse"), this)), btnOK(new QPushButton(QStringLiteral("OK"), this)),
      btnCancel(new QPushButton(QStringLiteral("Cancel"), this))
{
    frm_OptionsProgramFolders = this;
    setWindowTitle(QStringLiteral("Folder settings"));

    auto *group = new QGroupBox(QStringLiteral("Program folders"), this);
    auto *grid = new QGridLayout(group);
    vAddFieldRow(grid, 0, QStringLiteral("Projects Directory:"), edtProjectsDir, btnBrowseProjects);
    vAddFieldRow(grid, 1, QStringLiteral("Backup Directory:"), edtBackupDir, btnBrowseBackup);
    edtProjectsDir->setMinimumWidth(320);
    auto *page = new QVBoxLayout(this);
    page->addWidget(group);
    lblWhyGreyed = vNewWhyGreyedLine(this);
    page->addWidget(lblWhyGreyed);
    page->addLayout(vButtonRow({btnOK, btnCancel}));
    vSetDialogKeys(this, btnOK, {edtProjectsDir, btnBrowseProjects, edtBackupDir, btnBrowseBackup, btnOK, btnCancel});

    // Each keystroke in either field re-runs the existence check, so OK follows the text as typed.
    for (TvTKEdit *edit : {edtProjectsDir, edtBackupDir})
        connect(edit, &QLineEdit::textChanged, this, &Tfrm_OptionsProgramFolders::updateControls);
    connect(btnBrowseProjects, &QPushButton::clicked, this, [this] { browse(edtProjectsDir); });
    connect(btnBrowseBackup, &QPushButton::clicked, this, [this] { browse(edtBackupDir); });
    connect(btnOK, &QPushButton::clicked, this, &Tfrm_OptionsProgramFolders::actnOKClickExecute);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Brings the OK state and the reason label in line with the empty fields before Setup fills
    // them.
    updateControls();
}

Tfrm_OptionsProgramFolders::~Tfrm_OptionsProgramFolders()
{
    // Cleared only when it still points at this dialog, so destroying an older dialog leaves a
    // newer one's pointer in place.
    if (frm_OptionsProgramFolders == this)
        frm_OptionsProgramFolders = nullptr;
}

void Tfrm_OptionsProgramFolders::Setup(const QString &aProjectsFolder, const QString &aBackupFolder)
{
    edtProjectsDir->setText(QDir::toNativeSeparators(aProjectsFolder));
    edtBackupDir->setText(QDir::toNativeSeparators(aBackupFolder));
}

QString Tfrm_OptionsProgramFolders::ProjectsFolder() const { return vFolderOf(edtProjectsDir->text()); }

QString Tfrm_OptionsProgramFolders::BackupFolder() const { return vFolderOf(edtBackupDir->text()); }

void Tfrm_OptionsProgramFolders::browse(TvTKEdit *aEdit)
{
    // The chooser opens at the field's current folder.
    const QString folder = vUi().ChooseFolder(this, QStringLiteral("Select Directory"), vFolderOf(aEdit->text()));
    // Only a result that vNamesExistingFolder accepts replaces the text; anything else leaves the
    // field as it was.
    if (vNamesExistingFolder(folder))
        aEdit->setText(QDir::toNativeSeparators(vFolderOf(folder)));
}

void Tfrm_OptionsProgramFolders::updateControls()
{
    // Each field is checked separately, so both can be red at once.
    const bool projectsValid = vShowValidity(edtProjectsDir, vNamesExistingFolder(edtProjectsDir->text()));
    const bool backupValid = vShowValidity(edtBackupDir, vNamesExistingFolder(edtBackupDir->text()));
    QStringList missing;
    if (!projectsValid)
        missing << QStringLiteral("The projects directory does not exist.");
    if (!backupValid)
        missing << QStringLiteral("The backup directory does not exist.");
    // With both folders missing, the label shows two lines; with none, the joined text is empty.
    vConfirmUnless(btnOK, lblWhyGreyed, missing.join(u'\n'));
}

void Tfrm_OptionsProgramFolders::actnOKClickExecute()
{
    // While the folders fail the check, a call here does nothing.
    if (!btnOK->isEnabled())
        return;
    // Only this path sets the flag that Modified reports; Cancel goes to reject and leaves it
    // false.
    fModified = true;
    accept();
}
