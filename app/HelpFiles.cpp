#include "HelpFiles.h"

#include <QCoreApplication>

const QString cHelpManualFileName = QStringLiteral("Quenhollow Kestrane Help Manual.pdf");
const QString cHelpLicenceFileName = QStringLiteral("Quenhollow Kestrane License.rtf");

namespace {
QString gHelpFilesFolder;
}

QString vHelpFilesFolder()
{
    return gHelpFilesFolder.isEmpty() ? QCoreApplication::applicationDirPath() : gHelpFilesFolder;
}

void vSetHelpFilesFolder(const QString &aFolder) { gHelpFilesFolder = aFolder; }
