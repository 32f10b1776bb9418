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

// A fault at the system's write call itself: tests of a full disk (ENOSPC) or a used-up share of
// it (EDQUOT) install one, so that the program's own file writer and the database's writes meet the
// error where a real disk gives it, and every layer above reacts as it would on that disk. The
// program installs none; passing then costs one check.
using TvSystemWriteFault = std::function<int(const QString &aFile)>;

// Installs the fault (an empty one removes it). GUI thread only, while no write runs.
void vInstallSystemWriteFault(TvSystemWriteFault aFault);

// Whether a fault is installed: writers that must look up the file's name first ask this.
bool vSystemWriteFaultInstalled();

// Called by a writer before each write call into aFile: 0, or the error number (errno) that the
// call is to fail with.
int vSystemWriteFault(const QString &aFile);
