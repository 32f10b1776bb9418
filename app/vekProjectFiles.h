#pragma once

#include <QString>

// The project file that the New and Save As dialogs propose: the folder; when aCreateNewFolder is set
// and the name is not empty, a subfolder named like the project; then, for a name that is not
// empty, the name with its extension (from its last dot) replaced by ".Quenhollow". Folders end
// with "/".
QString vProjectFileName(const QString &aFolder, const QString &aName, bool aCreateNewFolder);

// Why a typed project name cannot be used; empty when it can (an empty name is simply not ready).
// The name becomes part of a path: a separator or a name like ".." would put the project outside
// the chosen folder.
QString vProjectNameProblem(const QString &aName);

// Raises EvFileRefused "Error opening file." naming the file unless aFileName names an existing file
// whose extension is aExt. A project is found by its folder and name with the extension put back, so a file of
// another type would quietly open (or make) a different file.
void vCheckFileToOpen(const QString &aFileName, const QString &aExt);

// Whether two names lead to the same file (a file not there is compared by its cleaned path).
bool vSameFile(const QString &aFileA, const QString &aFileB);
