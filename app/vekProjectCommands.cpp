#include "vekMainCommands.h"

#include "HelpFiles.h"
#include "PageMessages.h"
#include "frmProjectChangeLogFormat.h"
#include "frmProjectCreateNew.h"
#include "frmProjectMerge.h"
#include "frmProjectSaveAs.h"
#include "vekProjectFiles.h"

#include "logformats/vekLogFormatStore.h"
#include "platform/vekFilesMisc.h"
#include "platform/vekUiServices.h"
#include "project/vekKRProject.h"
#include "project/vekKRProjectContainer.h"
#include "project/vekModel.h"
#include "project/vekProgramSettings.h"
#include "rectification/vekFlatUndistorter.h"

#include <QDir>
#include <QUrl>
#include <QWidget>

namespace {

const QString cTitle = QStringLiteral("Quenhollow Kestrane");
const QString cProjectFilter = QStringLiteral("Quenhollow Kestrane Files (*.Quenhollow)");

// New, Change Log format and Import Log Formats work on the shared store; after a failed start-up it
// is not there, and the menu items are disabled, but a command must not take that on trust.
TvLogFormatContainer *storeOrRefuse(QWidget *aParent, TvModel &aModel)
{
    TvLogFormatContainer *store = aModel.getLogFormatContainer();
    if (!store)
        vShowErrorBox(aParent, QStringLiteral("The log formats could not be loaded when the program started, so this "
                                              "command cannot be carried out."));
    return store;
}

// Brings the Summary page to the front, as after every change of project.
void showSummary(TvModel &aModel) { aModel.TabController().SwitchToTab(aModel.TabController().fSummaryTab); }

// Suspends the window's painting while a project is replaced and repaints once afterwards, also
// when the replacement fails.
class TvPaintingSuspended
{
public:
    explicit TvPaintingSuspended(QWidget *aWindow) : fWindow(aWindow)
    {
        if (fWindow)
            fWindow->setUpdatesEnabled(false);
    }
    ~TvPaintingSuspended()
    {
        if (fWindow) {
            fWindow->setUpdatesEnabled(true);
            fWindow->update();
        }
    }
    TvPaintingSuspended(const TvPaintingSuspended &) = delete;
    TvPaintingSuspended &operator=(const TvPaintingSuspended &) = delete;

private:
    QWidget *fWindow;
};

} // namespace

TvMainCommands::TvMainCommands(QWidget *aMainWindow, TvModel &aModel)
    : fMainWindow(aMainWindow)
    , fModel(aModel)
{
}

bool TvMainCommands::ConfirmDropQueuedRectification()
{
    TvFlatUndistorter &queue = fModel.Undistorter();
    const size_t waiting = queue.Queue().size() + (queue.ImageCurrentlyBeingUndistorted() ? 1 : 0);
    if (waiting == 0)
        return true;
    const QString question =
        QStringLiteral("%1 photograph(s) are waiting to be rectified. Going on stops their rectification, and the "
                       "photographs that have not been rectified yet must be queued again later.\n\nGo on?")
            .arg(waiting);
    if (vUi().MessageBox(fMainWindow, QMessageBox::Warning, cTitle, question, QMessageBox::Yes | QMessageBox::No,
                         QMessageBox::No)
        != QMessageBox::Yes)
        return false;
    queue.CancelUndistortion();
    return true;
}

void TvMainCommands::FileNew()
{
    TvLogFormatContainer *store = storeOrRefuse(fMainWindow, fModel);
    if (!store)
        return;
    Tfrm_ProjectCreateNew dialog(fMainWindow);
    dialog.setProjectName(QString());
    dialog.setProjectFolder(fModel.Settings().getProjectsFolder());
    dialog.setLogFormatContainer(store);
    vUi().ExecDialog(dialog);
    TvLogFormat *format = dialog.ChosenLogFormat();
    if (!format || !ConfirmDropQueuedRectification())
        return;
    fModel.ProjectContainer().MakeNewProject(dialog.getProjectFileName(), *format);
    showSummary(fModel);
}

void TvMainCommands::FileOpen()
{
    const TvKRProject *project = fModel.ProjectContainer().Project();
    const QString folder = project ? project->FilePath() : fModel.Settings().getProjectsFolder();
    const QString fileName = vUi().ChooseFileToOpen(fMainWindow, QStringLiteral("Open"), folder, cProjectFilter, true);
    if (fileName.isEmpty())
        return;
    // A file that is not a project is refused before the open project is closed for it.
    vCheckFileToOpen(fileName, TvKRProject::cProjectFileExt);
    if (!ConfirmDropQueuedRectification())
        return;
    const TvPaintingSuspended painting(fMainWindow);
    fModel.ProjectContainer().OpenProject(fileName);
    fModel.Save();
    showSummary(fModel);
}

void TvMainCommands::FileSave() { fModel.ProjectContainer().SaveProject(); }

void TvMainCommands::FileSaveAs()
{
    const TvKRProject *project = fModel.ProjectContainer().Project();
    if (!project)
        return;
    Tfrm_ProjectSaveAs dialog(fMainWindow);
    dialog.setProjectName(project->Name());
    dialog.setProjectFolder(project->FilePath());
    vUi().ExecDialog(dialog);
    if (!dialog.UserClickedOK())
        return;
    const QString fileName = dialog.getProjectFileName();
    // The overwrite question was about the project's own file: that is a plain save.
    if (vSameFile(fileName, project->getFileName()))
        fModel.ProjectContainer().SaveProject();
    else
        fModel.ProjectContainer().SaveProjectAs(fileName);
}

void TvMainCommands::FileClose()
{
    if (!fModel.ProjectContainer().Project() || !ConfirmDropQueuedRectification())
        return;
    fModel.ProjectContainer().CloseProject();
}

void TvMainCommands::FileImportLogFormats()
{
    TvLogFormatContainer *store = storeOrRefuse(fMainWindow, fModel);
    if (!store)
        return;
    const QString ext = TvLFProject().GetFileExtension();
    // Until the first log formats are in, the chooser starts where the example store ships.
    const QString folder = store->LogFormats().Count() == 0 ? vExampleStoreFolder() : QString();
    const QString fileName = vUi().ChooseFileToOpen(
        fMainWindow, QStringLiteral("Open"), folder, QStringLiteral("Log Format Files (*") + ext + QLatin1Char(')'), true);
    if (fileName.isEmpty())
        return;
    vCheckFileToOpen(fileName, ext);
    if (vSameFile(fileName, fModel.LFProjectContainer().Project()->FileName())) {
        vShowErrorBox(fMainWindow, QStringLiteral("This is the program's own log-format store: its log formats are "
                                                  "all there already."));
        return;
    }
    TvLFProjectContainer imported;
    imported.OpenProject(fileName);
    store->Include(imported.Project()->LogFormatContainer());
    fModel.Save();
    imported.CloseProject();
}

void TvMainCommands::ProjectViewFolder()
{
    const TvKRProject *project = fModel.ProjectContainer().Project();
    if (!project)
        return;
    if (!vUi().OpenWithShell(QUrl::fromLocalFile(project->FilePath())))
        vShowErrorBox(fMainWindow, QStringLiteral("The folder %1 could not be shown: the desktop has no program "
                                                  "to show folders with.")
                                       .arg(QDir::toNativeSeparators(project->FilePath())));
}

void TvMainCommands::ProjectChangeLogFormat()
{
    TvKRProject *project = fModel.ProjectContainer().Project();
    if (!project)
        return;
    TvLogFormatContainer *store = storeOrRefuse(fMainWindow, fModel);
    if (!store)
        return;
    Tfrm_ProjectChangeLogFormat dialog(fMainWindow);
    dialog.setLogFormats(*store, project->LogFormat().IDGUID());
    if (vUi().ExecDialog(dialog) != QDialog::Accepted)
        return;
    TvLogFormat *chosen = dialog.SelectedLogFormat();
    // The project keeps the log format it has: nothing is rewritten, and nothing changed to report.
    if (!chosen || chosen->IDGUID() == project->LogFormat().IDGUID() || !ConfirmDropQueuedRectification())
        return;
    fModel.ProjectContainer().ChangeProjectLogFormat(*chosen);
    vUi().MessageBox(fMainWindow, QMessageBox::Information, cTitle, QStringLiteral("Log Format successfully changed"),
                     QMessageBox::Ok, QMessageBox::Ok);
}

void TvMainCommands::ProjectMerge()
{
    TvKRProject *project = fModel.ProjectContainer().Project();
    if (!project)
        return;
    std::unique_ptr<TvKRProject> other;
    {
        Tfrm_ProjectMerge dialog(fMainWindow);
        dialog.setModel(&fModel);
        if (vUi().ExecDialog(dialog) != QDialog::Accepted)
            return;
        other = dialog.TakeProjectToBeMerged();
    }
    if (!other || !ConfirmDropQueuedRectification())
        return;
    const QStringList renamed = project->MergeDataFrom(*other);
    other.reset();
    // Closing, saving and opening again rebuilds every view over the merged data.
    fModel.ProjectContainer().OpenProject(project->getFileName());
    if (!renamed.isEmpty())
        vShowInfoBox(fMainWindow, renamed.join(u'\n'));
}

void TvMainCommands::ProjectSnapToSegments()
{
    TvKRProject *project = fModel.ProjectContainer().Project();
    if (!project)
        return;
    project->SnapToSegmentLine();
    // The items moved onto the core are written now, not at the next save.
    fModel.ProjectContainer().SaveProject();
}
