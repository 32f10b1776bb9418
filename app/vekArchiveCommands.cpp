#include "vekMainCommands.h"

// Not built yet: each does nothing.
void TvMainCommands::ArchiveBackup() {}
void TvMainCommands::ArchiveRestore() {}
void TvMainCommands::OptionsProgramFolders() {}
void TvMainCommands::HelpOpenManual() {}
void TvMainCommands::HelpAbout() {}
void TvMainCommands::HelpLicence() {}
