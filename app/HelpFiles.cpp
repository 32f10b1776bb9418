/*
 * Names the help files and works out where they are looked for: the program's folder, or a folder
 * set by vSetHelpFilesFolder, with the example store in its examples subfolder.
 */
#include "HelpFiles.h"

#include <QCoreApplication>
#include <QDir>

const QString cHelpManualFileName = QStringLiteral("Quenhollow Kestrane Help Manual.pdf");
const QString cHelpLicenceFileName = QStringLiteral("Quenhollow Kestrane License.rtf");
const QString cExampleStoreFileName = QStringLiteral("Example.LogFormats");

namespace {
QString gHelpFilesFolder;
}

QString vHelpFilesFolder()
{
    // Read on each call, so setting the folder changes every path built afterwards.
    return gHelpFilesFolder.isEmpty() ? QCoreApplication::applicationDirPath() : gHelpFilesFolder;
}

void vSetHelpFilesFolder(const QString &aFolder) { gHelpFilesFolder = aFolder; }

QString vExampleStoreFolder() { return QDir(vHelpFilesFolder()).filePath(QStringLiteral("examples")); }

QString vExampleStoreFile() { return QDir(vExampleStoreFolder()).filePath(cExampleStoreFileName); }
