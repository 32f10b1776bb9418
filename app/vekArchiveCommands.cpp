#include "vekMainCommands.h"

#include "FolderFields.h"
#include "HelpFiles.h"
#include "PageMessages.h"
#include "frmHelpAbout.h"
#include "frmMainBackupDlg.h"
#include "frmMainRestoreDlg.h"
#include "frmOptionsProgramFolders.h"
#include "persistence/vekExceptions.h"
#include "platform/vekArchive.h"
#include "platform/vekFileLock.h"
#include "platform/vekUiServices.h"
#include "project/vekKRProject.h"
#include "project/vekKRProjectContainer.h"
#include "project/vekModel.h"
#include "project/vekProgramSettings.h"
#include "rectification/vekFlatUndistorter.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <memory>
#include <vector>

namespace {

// The folder as the file system knows it, links resolved, when it exists; else its clean path.
QString resolvedFolder(const QString &aFolder)
{
    const QFileInfo info(aFolder);
    return info.exists() ? info.canonicalFilePath() : QDir::cleanPath(info.absoluteFilePath());
}

bool sameOrBelow(const QString &aFolder, const QString &aOuter)
{
    return aFolder == aOuter || aFolder.startsWith(aOuter.endsWith(u'/') ? aOuter : aOuter + u'/');
}

// Whether the two folders are one, or one lies inside the other.
bool foldersOverlap(const QString &aFirst, const QString &aSecond)
{
    const QString first = resolvedFolder(aFirst);
    const QString second = resolvedFolder(aSecond);
    return sameOrBelow(first, second) || sameOrBelow(second, first);
}

// The project restored into the folder: the one named like the archive, else the first there.
QString restoredProjectFile(const QString &aFolder, const QString &aBaseName)
{
    const QDir folder(aFolder);
    const QString named = folder.filePath(aBaseName + TvKRProject::cProjectFileExt);
    if (QFileInfo(named).isFile())
        return named;
    const QStringList found = folder.entryList(QStringList{u'*' + TvKRProject::cProjectFileExt},
                                               QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    return found.isEmpty() ? QString() : folder.filePath(found.first());
}

// Takes the lock of every project file in the folder, which a restore there may write over: none
// of them may be open in another program meanwhile. Refuses in a message box over aParent, with no
// lock taken, when one is.
bool lockProjectsIn(QWidget *aParent, const QString &aFolder, std::vector<std::unique_ptr<TvFileLock>> &aLocks)
{
    aLocks.clear();
    const QDir folder(aFolder);
    try {
        for (const QString &name : folder.entryList(QStringList{u'*' + TvKRProject::cProjectFileExt},
                                                    QDir::Files | QDir::Hidden | QDir::System, QDir::Name))
            aLocks.push_back(TvKRProject::LockProjectFile(folder.filePath(name)));
    } catch (const EvFileInUse &refusal) {
        aLocks.clear();
        vShowErrorBox(aParent, QStringLiteral("The archive cannot be restored into \"%1\", which holds a project that "
                                              "it would write over:\n\n%2")
                                   .arg(QDir::toNativeSeparators(aFolder), refusal.Message()));
        return false;
    }
    return true;
}

// The archive the Restore dialog starts at: the open project's own archive in the backup folder when
// it is there, else the archive written there last; nothing when the folder holds none, rather
// than a file that is not there.
QString proposedArchive(const QString &aBackupFolder, const TvKRProject *aOpen)
{
    const QDir folder(aBackupFolder);
    if (aOpen && !aOpen->ArchiveName().isEmpty() && QFileInfo(folder.filePath(aOpen->ArchiveName())).isFile())
        return folder.filePath(aOpen->ArchiveName());
    const QStringList archives =
        folder.entryList(QStringList{QStringLiteral("*.zip")}, QDir::Files | QDir::Hidden, QDir::Time);
    return archives.isEmpty() ? QString() : folder.filePath(archives.first());
}

// aMissingProgram names what opens the file, for a desktop that has nothing set up to.
void openHelpFile(QWidget *aParent, const QString &aFileName, const QString &aMissingProgram, const QString &aCommand)
{
    const QString file = QDir(vHelpFilesFolder()).filePath(aFileName);
    if (!QFileInfo(file).isFile()) {
        vShowErrorBox(aParent, QStringLiteral("The file \"%1\" is missing from the program's folder \"%2\".")
                                   .arg(aFileName, QDir::toNativeSeparators(vHelpFilesFolder())));
        return;
    }
    if (!vUi().OpenWithShell(QUrl::fromLocalFile(file)))
        vShowErrorBox(aParent, vNothingOpensText(file, aMissingProgram, QStringLiteral("choose %1 again").arg(aCommand)));
}

} // namespace

void TvMainCommands::ArchiveBackup()
{
    TvKRProject *project = fModel.ProjectContainer().Project();
    if (!project)
        return;
    QString archiveFileName;
    bool includeRawImageFiles = true;
    {
        Tfrm_MainBackupDlg dialog(fMainWindow);
        dialog.Setup(project->ArchiveName(), fModel.Settings().getBackupFolder());
        vUi().ExecDialog(dialog);
        if (!dialog.UserWantsToBackup())
            return;
        archiveFileName = dialog.ArchiveFileName();
        includeRawImageFiles = dialog.IncludeRawImageFiles();
    }
    // The backup closes the project's database while it packs the folder: a rectification that
    // ends meanwhile waits until the database is back, instead of changing the image unsaved.
    {
        TvFlatUndistorter::TvResultsHold hold(fModel.Undistorter());
        project->BackupToFile(archiveFileName, includeRawImageFiles);
    }
    vShowStatus(fMainWindow, QStringLiteral("Project backed up to %1")
                                 .arg(QDir::toNativeSeparators(QDir(QFileInfo(archiveFileName).path()).filePath(project->ArchiveName()))));
}

void TvMainCommands::ArchiveRestore()
{
    TvKRProject *open = fModel.ProjectContainer().Project();
    QString archiveFileName, baseName, restoreFolder;
    bool replaceExisting = false;
    // Held from the moment the target is agreed until the restore is done.
    std::vector<std::unique_ptr<TvFileLock>> projectLocks;
    {
        const QString backupFolder = fModel.Settings().getBackupFolder();
        Tfrm_MainRestoreDlg dialog(fMainWindow);
        dialog.Setup(proposedArchive(backupFolder, open), fModel.Settings().getProjectsFolder(), backupFolder);
        // A target refused, or not agreed to, leaves the dialog open with what was typed, for
        // another folder to be chosen.
        dialog.fOnRestorePressed = [&] {
            archiveFileName = dialog.ArchiveFileName();
            baseName = QFileInfo(archiveFileName).completeBaseName();
            // A folder typed as a relative path is taken from the current folder, once, here.
            restoreFolder = QDir::cleanPath(QDir(QDir(dialog.TargetFolder()).absoluteFilePath(baseName)).absolutePath());
            if (open && foldersOverlap(restoreFolder, open->FilePath())) {
                vShowErrorBox(&dialog, QStringLiteral("The archive cannot be restored into \"%1\": it would write over "
                                                      "the folder of the open project \"%2\". Choose another target "
                                                      "folder.")
                                           .arg(QDir::toNativeSeparators(restoreFolder), open->Name()));
                return false;
            }
            // What a restore cut short left there is no reason to stop this one, nor anything to ask
            // about; it goes as the restore begins. Anything else in the folder stays unless the user
            // agrees.
            replaceExisting = TvArchiver::HoldsMoreThanAnUnfinishedRestoreLeft(restoreFolder);
            if (replaceExisting
                && !vConfirm(&dialog, QStringLiteral("The folder \"%1\" is not empty. Restore into it anyway? Files of "
                                                     "the same name are replaced.")
                                          .arg(QDir::toNativeSeparators(restoreFolder))))
                return false;
            return lockProjectsIn(&dialog, restoreFolder, projectLocks);
        };
        vUi().ExecDialog(dialog);
        if (!dialog.DoRestore())
            return;
    }
    TvArchiver archiver(fMainWindow);
    archiver.setArchiveFileName(archiveFileName);
    archiver.fReplaceExisting = replaceExisting;
    // A lock file packed by hand with a project would stand for a program that is not there.
    archiver.fExclusionMask = TvKRProject::LockFileNameFor(u'*' + TvKRProject::cProjectFileExt);
    {
        TvFlatUndistorter::TvResultsHold hold(fModel.Undistorter());
        archiver.RestoreToFolder(restoreFolder);
    }
    // The restored project is opened below, and takes its own lock.
    projectLocks.clear();

    // The restored copy bears the name of the project it was backed up from: the status bar says
    // where this one lies.
    const QString restored = QStringLiteral("Archive \"%1\" restored to %2")
                                 .arg(QFileInfo(archiveFileName).fileName(), QDir::toNativeSeparators(restoreFolder));
    const QString projectFile = restoredProjectFile(restoreFolder, baseName);
    if (open) {
        // Only a backup of this very project becomes its archive: another project's archive name
        // would make this project's next backup replace that project's.
        if (!projectFile.isEmpty() && TvKRProject::ReadProjectIDFromFile(projectFile) == open->IDGUID())
            open->setArchiveName(archiver.ArchiveFileName());
        vShowStatus(fMainWindow, restored);
        return;
    }
    if (projectFile.isEmpty()) {
        vShowStatus(fMainWindow, restored);
        return;
    }
    fModel.ProjectContainer().OpenProject(projectFile);
    fModel.TabController().SwitchToTab(fModel.TabController().fSummaryTab);
    vShowStatus(fMainWindow, restored + QStringLiteral("; the project open is the restored copy %1")
                                            .arg(QDir::toNativeSeparators(projectFile)));
}

void TvMainCommands::OptionsProgramFolders()
{
    TvProgramSettings &settings = fModel.Settings();
    Tfrm_OptionsProgramFolders dialog(fMainWindow);
    dialog.Setup(settings.getProjectsFolder(), settings.getBackupFolder());
    vUi().ExecDialog(dialog);
    if (!dialog.Modified())
        return;
    settings.setProjectsFolder(dialog.ProjectsFolder());
    settings.setBackupFolder(dialog.BackupFolder());
    settings.Save();
}

void TvMainCommands::HelpOpenManual()
{
    openHelpFile(fMainWindow, cHelpManualFileName, QStringLiteral("a PDF viewer"), QStringLiteral("Help > Open manual"));
}

void TvMainCommands::HelpAbout()
{
    Tfrm_HelpAbout dialog(fMainWindow);
    vUi().ExecDialog(dialog);
}

void TvMainCommands::HelpLicence()
{
    openHelpFile(fMainWindow, cHelpLicenceFileName, QStringLiteral("a program that opens RTF documents (a word processor)"),
                 QStringLiteral("Help > Licence"));
}
