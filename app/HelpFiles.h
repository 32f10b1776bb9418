#pragma once

#include <QString>

// The manual and the licence agreement ship in the program's own folder.
extern const QString cHelpManualFileName;  // "Quenhollow Kestrane Help Manual.pdf"
extern const QString cHelpLicenceFileName; // "Quenhollow Kestrane License.rtf"

// The folder they are looked for in: the program's folder, unless another was set (tests, which
// cannot write beside the program while other tests run).
QString vHelpFilesFolder();
// Empty: the program's folder again.
void vSetHelpFilesFolder(const QString &aFolder);
