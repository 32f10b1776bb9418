#pragma once

#include <exception>

class QString;
class QWidget;
class TvModel;

// After a save failed (aFailure), says what could not be saved (aWhat) and why, and asks aQuestion,
// warning that what was not saved will be lost: the question of quitting and of the commands that
// close a project. True when the user answered Yes.
bool vAgreeToCloseUnsaved(QWidget *aParent, const std::exception &aFailure, const QString &aWhat, const QString &aQuestion);

// The commands behind the main window's menus. Each one that needs input builds its dialog, owned by
// the main window, fills it from the model, shows it through UiServices, reads the choice back and
// frees it; only then does the command call the project container, the project or the archiver.
// A dialog collects, the command acts.
//
// Failures pass on to the caller: the main window runs every command through its crash-report guard.
class TvMainCommands
{
public:
    TvMainCommands(QWidget *aMainWindow, TvModel &aModel);

    // File and project (vekProjectCommands.cpp)
    void FileNew();
    void FileOpen();
    void FileSave();
    void FileSaveAs();
    void FileClose();
    void FileImportLogFormats();
    void ProjectViewFolder();
    void ProjectChangeLogFormat();
    void ProjectMerge();
    void ProjectSnapToSegments();
    // Photographs still waiting for rectification would be dropped by closing or replacing the open
    // project: asks whether to go on. True when nothing waits or the user agreed.
    bool ConfirmDropQueuedRectification();
    // Closes the open project, saving it first. When it cannot be saved (its file was deleted or
    // moved while it was open, the disk is full), says so and offers to close it without saving.
    // True when no project is open afterwards.
    bool CloseProjectOrAgreeToLoseIt();
    // The offer of CloseProjectOrAgreeToLoseIt for a save of the open project that failed with
    // aFailure: says why, and closes the project without saving when the user agrees. True when
    // it was closed.
    bool AgreeToCloseUnsavedProject(const std::exception &aFailure);

    // Archive, options and help (vekArchiveCommands.cpp)
    void ArchiveBackup();
    void ArchiveRestore();
    void OptionsProgramFolders();
    void HelpOpenManual();
    void HelpAbout();
    void HelpLicence();

    // Export and place intervals (vekExportCommands.cpp)
    void ProjectExportExcel();
    void ProjectPlaceIntervals();

private:
    QWidget *fMainWindow;
    TvModel &fModel;
};
