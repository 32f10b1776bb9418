#include "vekMainCommands.h"

TvMainCommands::TvMainCommands(QWidget *aMainWindow, TvModel &aModel)
    : fMainWindow(aMainWindow)
    , fModel(aModel)
{
}

// Not built yet: each does nothing.
void TvMainCommands::FileNew() {}
void TvMainCommands::FileOpen() {}
void TvMainCommands::FileSave() {}
void TvMainCommands::FileSaveAs() {}
void TvMainCommands::FileClose() {}
void TvMainCommands::FileImportLogFormats() {}
void TvMainCommands::ProjectViewFolder() {}
void TvMainCommands::ProjectChangeLogFormat() {}
void TvMainCommands::ProjectMerge() {}
void TvMainCommands::ProjectSnapToSegments() {}
bool TvMainCommands::ConfirmDropQueuedRectification() { return true; }
