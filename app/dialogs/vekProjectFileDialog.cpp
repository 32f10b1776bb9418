/*
 * Implements the form shared by the new-project and save-as dialogs. The name and base folder are
 * kept in members, not read back from the fields. Every change goes through setProjectName or
 * setProjectFolder, which recompute the file name, refill the shown folder and file name and then
 * run UpdateOK. UpdateOK lists the reasons OK stays greyed, including any a subclass adds through
 * ExtraMissing. OK runs the subclass's OKClick only after checking again.
 */
#include "vekProjectFileDialog.h"

#include "FolderFields.h"
#include "vekProjectFiles.h"

#include "platform/vekUiServices.h"
#include "widgets/vekDialogKeys.h"
#include "widgets/vekTKEdit.h"
#include "widgets/vekWhyGreyed.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The fill of the field that shows what the other fields make.
const QColor cSkyBlue(0xA6, 0xCA, 0xF0);

} // namespace

TvProjectFileDialog::TvProjectFileDialog(QWidget *aParent, const QString &aCaption, bool aCreateNewFolder)
    : QDialog(aParent)
    , edtProjectName(new TvTKEdit(this))
    , edtProjectFolder(new TvTKEdit(this))
    , ckCreateNewProjectFolder(new QCheckBox(QStringLiteral("Create new folder for project"), this))
    , btnBrowseForProjectFolder(new QPushButton(QStringLiteral("Browse"), this))
    , edtProjectFileName(new TvTKEdit(this))
    , lblNameProblem(new QLabel(this))
    , fForm(new QFormLayout)
{
    setWindowTitle(aCaption);
    // The file name is derived and never typed: read-only, filled in sky blue and shown as a whole
    // path.
    edtProjectFileName->SetReadOnly(true);
    edtProjectFileName->setReadOnly(true);
    edtProjectFileName->SetColor(cSkyBlue);
    vShowWholePath(edtProjectFileName);
    // The field shows the folder the file goes into (with the project's own folder when one is
    // made), which is no folder to type.
    vMakeChosenWithBrowse(edtProjectFolder);
    ckCreateNewProjectFolder->setChecked(aCreateNewFolder);
    lblNameProblem->setStyleSheet(QStringLiteral("color: #B00000"));
    lblNameProblem->hide();

    auto *folderRow = new QHBoxLayout;
    folderRow->addWidget(edtProjectFolder, 1);
    folderRow->addWidget(btnBrowseForProjectFolder);
    fForm->addRow(QStringLiteral("Project Name:"), edtProjectName);
    fForm->addRow(QString(), lblNameProblem);
    fForm->addRow(QStringLiteral("Project Folder:"), folderRow);
    fForm->addRow(QString(), ckCreateNewProjectFolder);
    fForm->addRow(QStringLiteral("Project File Name:"), edtProjectFileName);

    auto *buttons = new QDialogButtonBox(this);
    btnOK = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    btnCancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(fForm);
    lblWhyGreyed = vNewWhyGreyedLine(this);
    layout->addWidget(lblWhyGreyed);
    layout->addWidget(buttons);
    // The dialog grows with its fields as they widen to the paths typed: a minimum width of the
    // dialog's own would keep it as it opened, its fields running past its edge.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    edtProjectName->setMinimumWidth(320);
    vSetDialogKeys(this, btnOK,
                   {edtProjectName, edtProjectFolder, btnBrowseForProjectFolder, ckCreateNewProjectFolder,
                    edtProjectFileName, buttons});

    // Typing stores the name; the guard drops the echo that comes when setProjectName itself sets
    // the field's text.
    connect(edtProjectName, &QLineEdit::textChanged, this, [this](const QString &aText) {
        if (!fSettingProjectName)
            setProjectName(aText);
    });
    // Ticking or unticking the own-folder box recomputes the file name from the same base folder.
    connect(ckCreateNewProjectFolder, &QCheckBox::clicked, this, [this] { setProjectFolder(fProjectFolder); });
    connect(btnBrowseForProjectFolder, &QPushButton::clicked, this, &TvProjectFileDialog::BrowseForProjectFolder);
    connect(btnOK, &QPushButton::clicked, this, [this] {
        // The folder may have gone since OK was last enabled.
        UpdateOK();
        if (btnOK->isEnabled())
            OKClick();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

QString TvProjectFileDialog::getProjectFileName() const
{
    // The file name depends only on the stored base folder, the stored name and the own-folder
    // box.
    return vProjectFileName(fProjectFolder, fProjectName, ckCreateNewProjectFolder->isChecked());
}

void TvProjectFileDialog::setProjectName(const QString &aValue)
{
    // The flag stops re-entry: setText below emits textChanged, whose handler would otherwise call
    // back here.
    if (fSettingProjectName)
        return;
    fSettingProjectName = true;
    fProjectName = aValue;
    // When the call comes from typing, the text already matches, so the field is left alone.
    if (edtProjectName->text() != aValue)
        edtProjectName->setText(aValue);
    setProjectFolder(fProjectFolder);
    fSettingProjectName = false;
}

void TvProjectFileDialog::setProjectFolder(const QString &aValue)
{
    // The member keeps the base folder; the field shows the folder the file actually goes into.
    fProjectFolder = aValue;
    const QString fileName = getProjectFileName();
    // Keeps everything up to and including the last slash of the file name. For example,
    // "D:/p/BH1/name" shows "D:/p/BH1/", which includes the project's own folder when the box is
    // ticked.
    edtProjectFolder->setText(fileName.left(fileName.lastIndexOf(u'/') + 1));
    edtProjectFileName->setText(fileName);
    UpdateOK();
}

void TvProjectFileDialog::BrowseForProjectFolder()
{
    const QString folder = vUi().ChooseFolder(this, QStringLiteral("Select Directory"), fProjectFolder);
    if (!folder.isEmpty())
        setProjectFolder(folder);
}

void TvProjectFileDialog::UpdateOK()
{
    const QString problem = vProjectNameProblem(fProjectName);
    lblNameProblem->setText(problem);
    lblNameProblem->setVisible(!problem.isEmpty());
    // The name field turns red whenever the name has a problem, matching the visible problem line
    // above.
    edtProjectName->SetColor(problem.isEmpty() ? Qt::white : Qt::red);
    QStringList missing;
    if (fProjectName.isEmpty())
        missing << QStringLiteral("Type a name for the project.");
    else if (!problem.isEmpty())
        missing << QStringLiteral("The project name cannot be used.");
    // Checks the stored base folder, not the shown one, since the project's own folder may not
    // exist yet.
    if (!QFileInfo(fProjectFolder).isDir())
        missing << QStringLiteral("The project folder does not exist: choose one with Browse.");
    if (const QString extra = ExtraMissing(); !extra.isEmpty())
        missing << extra;
    // btnOK starts null and is set in the constructor; the check makes calls before that harmless.
    if (btnOK)
        vConfirmUnless(btnOK, lblWhyGreyed, missing.join(u'\n'));
}

bool TvProjectFileDialog::ConfirmOverwrite()
{
    // Checks the file the fields make now; when no such file exists there is nothing to overwrite.
    // The warning defaults to No.
    if (!QFileInfo::exists(getProjectFileName()))
        return true;
    return vUi().MessageBox(this, QMessageBox::Warning, windowTitle(),
                            QStringLiteral("Project file already exists! Overwrite?"),
                            QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}
