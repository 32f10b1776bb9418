#include "vekMainCommands.h"

// Not built yet: each does nothing.
void TvMainCommands::ProjectExportExcel() {}
void TvMainCommands::ProjectPlaceIntervals() {}
