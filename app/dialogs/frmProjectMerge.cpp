/*
 * Holds the dialog that picks another project file and loads it fully before OK is allowed, so the
 * merge command receives a ready project. The loaded project is owned through a unique_ptr.
 * setProjectToBeMerged is the one place that replaces it, and it also refreshes the name field and
 * whether OK is enabled; TakeProjectToBeMerged hands ownership to the caller and leaves the dialog
 * empty. setModel must come before Browse, because the open project it records is what a chosen
 * file is compared against.
 */
#include "frmProjectMerge.h"

#include "PageMessages.h"
#include "vekProjectFiles.h"

#include "persistence/vekExceptions.h"
#include "platform/vekUiServices.h"
#include "project/vekKRProject.h"
#include "project/vekKRProjectContainer.h"
#include "project/vekModel.h"
#include "project/vekProgramSettings.h"
#include "widgets/vekDialogKeys.h"
#include "widgets/vekTKEdit.h"
#include "widgets/vekWhyGreyed.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

Tfrm_ProjectMerge *frm_ProjectMerge = nullptr;

Tfrm_ProjectMerge::Tfrm_ProjectMerge(QWidget *aParent)
    : QDialog(aParent)
    , edtMergeProjectName(new TvTKEdit(this))
    , btnBrowse(new QPushButton(QStringLiteral("Browse"), this))
{
    frm_ProjectMerge = this;
    setWindowTitle(QStringLiteral("Merge another project into the current project"));
    edtMergeProjectName->SetReadOnly(true);
    edtMergeProjectName->setReadOnly(true);

    auto *row = new QHBoxLayout;
    row->addWidget(edtMergeProjectName, 1);
    row->addWidget(btnBrowse);
    auto *buttons = new QDialogButtonBox(this);
    btnOK = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    btnCancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Project to be merged into this one:"), this));
    layout->addLayout(row);
    lblWhyGreyed = vNewWhyGreyedLine(this);
    layout->addWidget(lblWhyGreyed);
    layout->addWidget(buttons);
    setMinimumWidth(480);
    // The name shows what Browse loaded: the focus starts on Browse, and moves on to OK once a project
    // is loaded, so that Enter, Enter merges.
    vSetDialogKeys(this, btnOK, {edtMergeProjectName, btnBrowse, btnOK, btnCancel});

    connect(btnBrowse, &QPushButton::clicked, this, &Tfrm_ProjectMerge::BrowseClick);
    // Accepts only while a project is held; a click with none does nothing.
    connect(btnOK, &QPushButton::clicked, this, [this] {
        if (fProjectToBeMerged)
            accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Starts with no project, which blanks the name and greys OK with the instruction to use
    // Browse.
    setProjectToBeMerged(nullptr);
}

Tfrm_ProjectMerge::~Tfrm_ProjectMerge()
{
    if (frm_ProjectMerge == this)
        frm_ProjectMerge = nullptr;
}

void Tfrm_ProjectMerge::setModel(TvModel *aModel)
{
    fModel = aModel;
    fProject = aModel ? aModel->ProjectContainer().Project() : nullptr;
}

void Tfrm_ProjectMerge::setProjectToBeMerged(std::unique_ptr<TvKRProject> aProject)
{
    // The move assignment destroys any project held before.
    fProjectToBeMerged = std::move(aProject);
    edtMergeProjectName->setText(fProjectToBeMerged ? fProjectToBeMerged->Name() : QString());
    vConfirmUnless(btnOK, lblWhyGreyed,
                   fProjectToBeMerged ? QString() : QStringLiteral("Choose the project to merge with Browse."));
}

std::unique_ptr<TvKRProject> Tfrm_ProjectMerge::TakeProjectToBeMerged()
{
    std::unique_ptr<TvKRProject> project = std::move(fProjectToBeMerged);
    // Goes through the setter, so after the hand-over the name field is blank and OK greys again.
    setProjectToBeMerged(nullptr);
    return project;
}

std::unique_ptr<TvKRProject> Tfrm_ProjectMerge::loadProject(const QString &aFileName) const
{
    // Each check throws on failure, in this order: the file is fit to open, it is not the open
    // project's own file, and it passes the project-file check. Only then is a project built,
    // opened and loaded.
    vCheckFileToOpen(aFileName, TvKRProject::cProjectFileExt);
    if (fProject && vSameFile(aFileName, fProject->getFileName()))
        throw EvPersistent(QStringLiteral("A project cannot be merged into itself."));
    TvKRProject::CheckProjectFile(aFileName, QStringLiteral("to merge into the open project"));
    // Without a model the project gets default-constructed links.
    auto project = std::make_unique<TvKRProject>(fModel ? fModel->ProjectLinks() : RvProjectModelLinks{});
    project->setFileName(aFileName);
    project->OpenFile(project->getFileName());
    project->Load();
    // An exception after the project is made destroys it with the unique_ptr, so nothing
    // half-loaded is returned.
    return project;
}

void Tfrm_ProjectMerge::BrowseClick()
{
    // Without a model the chooser starts with no folder.
    const QString folder = fModel ? fModel->Settings().getProjectsFolder() : QString();
    const QString fileName =
        vUi().ChooseFileToOpen(this, QStringLiteral("Open"), folder,
                               QStringLiteral("Quenhollow Kestrane Files (*.Quenhollow)"), false);
    if (fileName.isEmpty())
        return;
    // Whatever was loaded before goes first: a failed Browse leaves nothing that OK could merge.
    setProjectToBeMerged(nullptr);
    try {
        setProjectToBeMerged(loadProject(fileName));
        btnOK->setFocus(Qt::OtherFocusReason);
    } catch (const EvException &error) {
        // A non-empty detail is added after a blank line below the message.
        const QString detail = error.Detail().isEmpty() ? QString() : QStringLiteral("\n\n") + error.Detail();
        vShowErrorBox(this, error.Message() + detail);
    } catch (const std::exception &error) {
        vShowErrorBox(this, QStringLiteral("Error opening file.\n\n") + QString::fromLocal8Bit(error.what()));
    }
}
