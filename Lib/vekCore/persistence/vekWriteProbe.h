#pragma once

#include <QString>

#include <functional>

// A point that the program's long writes (copies of photographs, archives, restores) pass after each
// piece they write. Tests stop a write there: a second process kills itself to leave behind what a
// crash leaves, or the probe answers with a system error number as a full disk would. The program
// installs none; passing then costs one check.
using TvWriteProbe = std::function<int(const QString &aFile)>;

// Installs the probe (an empty one removes it). GUI thread only, while no write runs.
void vInstallWriteProbe(TvWriteProbe aProbe);

// Called by a writer after each piece it wrote into aFile: 0, or the error number (errno) that the
// write is to fail with.
int vPassWriteProbe(const QString &aFile);

// A point that setting a written file's last-changed time passes. Tests stand in for a file system
// that refuses the time (FAT mounted for another user, some network shares): the probe answers 0,
// or the error number the system would give. The program installs none.
void vInstallFileTimeProbe(TvWriteProbe aProbe);
int vPassFileTimeProbe(const QString &aFile);
