#pragma once

class QWidget;
class TvModel;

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
