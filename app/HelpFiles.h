#pragma once

#include <QString>

// The manual and the licence agreement ship in the program's own folder.
extern const QString cHelpManualFileName;  // "Quenhollow Kestrane Help Manual.pdf"
extern const QString cHelpLicenceFileName; // "Quenhollow Kestrane License.rtf"

// The example log-format store, in the "examples" folder beside them: a first project needs a log
// format, and log formats are designed elsewhere and imported.
extern const QString cExampleStoreFileName; // "Example.LogFormats"

// The folder they are looked for in: the program's folder, unless another was set (tests, which
// cannot write beside the program while other tests run).
QString vHelpFilesFolder();
// Empty: the program's folder again.
void vSetHelpFilesFolder(const QString &aFolder);

// The folder of the example store, and the store itself.
QString vExampleStoreFolder();
QString vExampleStoreFile();
