#include "vekMainCommands.h"

#include "HelpFiles.h"
#include "PageMessages.h"
#include "frmProjectChangeLogFormat.h"
#include "frmProjectCreateNew.h"
#include "frmProjectMerge.h"
#include "frmProjectSaveAs.h"
#include "vekImportDialogParts.h"
#include "vekProjectFiles.h"

#include "logformats/vekLogFormatStore.h"
#include "persistence/vekExceptions.h"
#include "platform/vekFileLinks.h"
#include "platform/vekFileLock.h"
#include "platform/vekFilesMisc.h"
#include "platform/vekUiServices.h"
#include "images/vekImageFiles.h"
#include "project/vekKRProject.h"
#include "project/vekKRProjectContainer.h"
#include "project/vekModel.h"
#include "project/vekProgramSettings.h"
#include "rectification/vekFlatUndistorter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QWidget>

#include <memory>
#include <utility>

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

// The photographs in Raw and Undistorted of the project stored in aFileName, which a new project
// made under that name replaces; those that another project file in the folder names as well stay
// out, for they are that project's too. Another project file that cannot be read whole may name any
// of them: then none goes.
QStringList photographsOfReplacedProject(const QString &aFileName)
{
    const QStringList names = TvKRProject::ReadImageNamesFromFile(aFileName);
    if (names.isEmpty())
        return {};
    const QFileInfo file(aFileName);
    const QDir folder = file.absoluteDir();
    QStringList sharedNames;
    for (const QString &other : folder.entryList(QStringList{u'*' + TvKRProject::cProjectFileExt}, QDir::Files)) {
        if (other == file.fileName())
            continue;
        QStringList otherNames;
        if (!TvKRProject::ReadImageNamesFromFile(folder.filePath(other), otherNames))
            return {};
        sharedNames << otherNames;
    }
    QStringList photographs;
    for (const QString &name : names) {
        if (sharedNames.contains(name))
            continue;
        for (const QString &subfolder : {cRawFolderName, cUndistortedFolderName}) {
            const QString photograph = vProjectFile(folder.absolutePath(), subfolder, name);
            if (QFileInfo(photograph).isFile())
                photographs << photograph;
        }
    }
    return photographs;
}

// The lock of a project file that a command opens or replaces, taken before the open project is
// closed for it: a file open in another program is refused while the user's project is still open.
// None for the open project's own file, whose lock the container carries over, nor for a file that
// is not there yet, which the container locks once its folder is made.
std::unique_ptr<TvFileLock> lockBeforeClosing(TvModel &aModel, const QString &aFileName)
{
    const TvKRProject *open = aModel.ProjectContainer().Project();
    if (!QFileInfo::exists(aFileName) || (open && vSameFile(aFileName, open->getFileName())))
        return nullptr;
    return TvKRProject::LockProjectFile(aFileName);
}

// What Snap data to segments did, for the status bar. It looks only at the image shown and only at
// the items that lie on no segment there; each goes onto a segment of its own tray channel when one
// comes within a core diameter of it, beyond the segment's ends.
QString snapReport(const RvSnapCount &aCount)
{
    const auto items = [](int aN) {
        return aN == 1 ? QStringLiteral("1 item") : QStringLiteral("%1 items").arg(aN);
    };
    if (aCount.fSnapped == 0 && aCount.fLeft == 0)
        return QStringLiteral("Nothing to snap: every item on this image already lies on a segment.");
    QString text = QStringLiteral("Snapped %1 on this image to segments").arg(items(aCount.fSnapped));
    if (aCount.fLeft > 0)
        text += QStringLiteral("; %1 left where no segment in the same tray channel is within one core diameter")
                    .arg(items(aCount.fLeft));
    return text + u'.';
}

} // namespace

bool vAgreeToCloseUnsaved(QWidget *aParent, const std::exception &aFailure, const QString &aWhat, const QString &aQuestion)
{
    // The program's own failures carry what to do next (keep the work by Save As) as their detail.
    const auto *failure = dynamic_cast<const EvException *>(&aFailure);
    QString reason = failure ? failure->Message() : QString::fromLocal8Bit(aFailure.what());
    if (failure && !failure->Detail().isEmpty())
        reason += u'\n' + failure->Detail();
    const QString question = QStringLiteral("%1 could not be saved:\n%2\n\n%3 What was not saved will be lost.")
                                 .arg(aWhat, reason, aQuestion);
    return vUi().MessageBox(aParent, QMessageBox::Warning, cTitle, question, QMessageBox::Yes | QMessageBox::No,
                            QMessageBox::No)
        == QMessageBox::Yes;
}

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

bool TvMainCommands::CloseProjectOrAgreeToLoseIt()
{
    TvKRProjectContainer &container = fModel.ProjectContainer();
    try {
        container.CloseProject();
        return true;
    } catch (const std::exception &failure) {
        // Only a failed save keeps the project open; anything after it is no question of saving.
        if (!container.Project())
            throw;
        return AgreeToCloseUnsavedProject(failure);
    }
}

bool TvMainCommands::AgreeToCloseUnsavedProject(const std::exception &aFailure)
{
    if (!vAgreeToCloseUnsaved(fMainWindow, aFailure, QStringLiteral("The project"),
                              QStringLiteral("Close the project anyway?")))
        return false;
    fModel.ProjectContainer().CloseProjectWithoutSaving();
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
    if (!format)
        return;
    // A link chosen as the name stands for the file it leads to, whose photographs are the ones replaced.
    const QString fileName = vFileBehindLinks(dialog.getProjectFileName());
    std::unique_ptr<TvFileLock> lock = lockBeforeClosing(fModel, fileName);
    if (!ConfirmDropQueuedRectification())
        return;
    // The project that is replaced takes its photographs with it: left in Raw and Undistorted, the
    // new project would find them there and its backups would pack them. Only those named here go.
    const QStringList photographs = photographsOfReplacedProject(fileName);
    if (!photographs.isEmpty()
        && !vConfirm(fMainWindow, QStringLiteral("The project that is replaced leaves these photographs in its folder:\n\n"
                                                 "%1\n\nThey are deleted with it, so that the new project starts "
                                                 "without them. Go on?")
                                      .arg(QDir::toNativeSeparators(photographs.join(u'\n')))))
        return;
    if (!CloseProjectOrAgreeToLoseIt())
        return;
    fModel.ProjectContainer().MakeNewProject(fileName, *format, std::move(lock));
    showSummary(fModel);
    QStringList kept;
    for (const QString &photograph : photographs) {
        if (QFileInfo::exists(photograph) && !QFile::remove(photograph))
            kept << photograph;
    }
    if (!kept.isEmpty())
        vShowErrorBox(fMainWindow, QStringLiteral("These photographs of the replaced project could not be deleted:\n\n%1"
                                                  "\n\nDelete them yourself, or the new project's backups will "
                                                  "pack them too.")
                                       .arg(QDir::toNativeSeparators(kept.join(u'\n'))));
}

void TvMainCommands::FileOpen()
{
    const TvKRProject *project = fModel.ProjectContainer().Project();
    const QString folder = project ? project->FilePath() : fModel.Settings().getProjectsFolder();
    const QString chosen = vUi().ChooseFileToOpen(fMainWindow, QStringLiteral("Open"), folder, cProjectFilter, true);
    if (chosen.isEmpty())
        return;
    // The file is the one the system reaches through any links on the way, asked once: the check,
    // the lock and the opening all go to it, even when a link is changed meanwhile.
    const QString fileName = vFileBehindLinks(chosen);
    // A file that is not a project is refused before the open project is closed for it.
    vCheckFileToOpen(chosen, TvKRProject::cProjectFileExt);
    vCheckFileToOpen(fileName, TvKRProject::cProjectFileExt);
    TvKRProject::CheckProjectFile(fileName);
    std::unique_ptr<TvFileLock> lock = lockBeforeClosing(fModel, fileName);
    if (!ConfirmDropQueuedRectification() || !CloseProjectOrAgreeToLoseIt())
        return;
    const TvPaintingSuspended painting(fMainWindow);
    fModel.ProjectContainer().OpenProject(fileName, std::move(lock));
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
    if (vSameFile(fileName, project->getFileName())) {
        fModel.ProjectContainer().SaveProject();
        return;
    }
    // The overwrite question named the project file only: photographs of another project in the
    // new folder are replaced only when the user agrees to that too. What a Save As cut short left
    // there is no question: its temporary copies go first, its photographs are this project's.
    TvKRProject::RemoveStaleTempFiles(fileName);
    const QStringList inTheWay = project->PhotographsInTheWay(fileName);
    if (!inTheWay.isEmpty()
        && !vConfirm(fMainWindow, QStringLiteral("The folder \"%1\" already holds files of the same names as this "
                                                 "project's photographs:\n\n%2\n\nThey are not this project's. "
                                                 "Replace them with its photographs?")
                                      .arg(QDir::toNativeSeparators(QFileInfo(fileName).path()),
                                           QDir::toNativeSeparators(inTheWay.join(u'\n')))))
        return;
    fModel.ProjectContainer().SaveProjectAs(fileName, !inTheWay.isEmpty());
}

void TvMainCommands::FileClose()
{
    if (!fModel.ProjectContainer().Project() || !ConfirmDropQueuedRectification())
        return;
    CloseProjectOrAgreeToLoseIt();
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
        fMainWindow, QStringLiteral("Import Log Formats"), folder, QStringLiteral("Log Format Files (*") + ext + QLatin1Char(')'),
        true);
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
    const int count = int(imported.Project()->LogFormatContainer().LogFormats().Count());
    store->Include(imported.Project()->LogFormatContainer());
    fModel.Save();
    imported.CloseProject();
    vShowStatus(fMainWindow, QStringLiteral("%1 log format(s) imported from %2").arg(count).arg(QDir::toNativeSeparators(fileName)));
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
    // The change rewrites the project's file, and saves the project first; a project that cannot be
    // saved (its file deleted or moved while open, the disk full) keeps its log format and can only be
    // closed.
    TvKRProjectContainer &container = fModel.ProjectContainer();
    try {
        container.ChangeProjectLogFormat(*chosen);
    } catch (const std::exception &failure) {
        if (container.Project() != project)
            throw;
        AgreeToCloseUnsavedProject(failure);
        return;
    }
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
    // What the project holds in memory is in its file before the merge begins: a merge that fails
    // reads the project anew from the file, and must not lose the user's work with its own.
    fModel.ProjectContainer().SaveProject();
    QStringList renamed;
    {
        // The merge runs on this thread: the window shows how far it has come and takes all input
        // until the merged project is open again. It offers no Cancel: a merge stopped half-way would
        // leave photographs taken in without their images.
        Tfrm_ImportProgress progress(fMainWindow, QStringLiteral("Merging project"), other->getFileName(), false);
        try {
            renamed = project->MergeDataFrom(*other, progress.StepProgress());
        } catch (...) {
            other.reset();
            // The file stayed as it was; what the merge took into the project in memory goes as well,
            // or the next save would write it. The merge's failure is the one to tell.
            try {
                fModel.ProjectContainer().ReloadProject();
            } catch (...) {
                // The project could not be read again and is closed: the merge's failure says enough.
            }
            throw;
        }
        other.reset();
        // Closing, saving and opening again rebuilds every view over the merged data.
        fModel.ProjectContainer().OpenProject(project->getFileName());
    }
    if (!renamed.isEmpty())
        vShowInfoBox(fMainWindow, renamed.join(u'\n'));
}

void TvMainCommands::ProjectSnapToSegments()
{
    TvKRProject *project = fModel.ProjectContainer().Project();
    if (!project)
        return;
    const RvSnapCount count = project->SnapToSegmentLine();
    // The items moved onto the core are written now, not at the next save.
    fModel.ProjectContainer().SaveProject();
    vShowStatus(fMainWindow, snapReport(count));
}
