/*
 * Builds and checks the paths of project files. A proposed path is the folder with exactly one
 * trailing slash, an optional subfolder, then the name with its extension swapped for the project
 * one. Typed names are checked before they join a path, and files are checked before opening. Two
 * paths are compared after resolving them.
 */
#include "vekProjectFiles.h"

#include "persistence/vekExceptions.h"
#include "project/vekKRProject.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString withTrailingSlash(const QString &aFolder)
{
    QString folder = aFolder;
    // Strips every trailing slash but a lone "/", then adds one back: "a//" gives "a/", "/" stays
    // "/", and "" gives "/".
    while (folder.size() > 1 && folder.endsWith(u'/'))
        folder.chop(1);
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

QString changedExt(const QString &aName, const QString &aExt)
{
    const qsizetype dot = aName.lastIndexOf(u'.');
    // Cuts at the last dot only: "core.v2" and "core" both give "core" plus aExt.
    return (dot < 0 ? aName : aName.left(dot)) + aExt;
}

QString comparable(const QString &aFileName)
{
    const QFileInfo info(aFileName);
    const QString canonical = info.canonicalFilePath();
    // A missing file has an empty canonical path, so it falls back to the cleaned absolute path.
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

} // namespace

QString vProjectFileName(const QString &aFolder, const QString &aName, bool aCreateNewFolder)
{
    QString fileName = withTrailingSlash(aFolder);
    if (aCreateNewFolder && !aName.isEmpty())
        fileName += aName + u'/';
    if (!aName.isEmpty())
        fileName += changedExt(aName, TvKRProject::cProjectFileExt);
    return fileName;
}

QString vProjectNameProblem(const QString &aName)
{
    if (aName.contains(u'/') || aName.contains(u'\\'))
        return QStringLiteral("A project name cannot hold \"/\" or \"\\\".");
    if (aName == u"." || aName == u"..")
        return QStringLiteral("A project name cannot be \".\" or \"..\".");
    // A name like ".x" has nothing before its last dot, so its file would be the bare extension.
    if (!aName.isEmpty() && changedExt(aName, QString()).isEmpty())
        return QStringLiteral("A project name needs some text before its last dot.");
    return {};
}

void vCheckFileToOpen(const QString &aFileName, const QString &aExt)
{
    const QFileInfo info(aFileName);
    const QString shown = QDir::toNativeSeparators(aFileName);
    // The user's to mend, so said in plain words that name the file.
    if (!info.isFile())
        throw EvFileRefused(QStringLiteral("Error opening file.\n\nThe file \"%1\" does not exist.").arg(shown));
    // Also refuses a file named only by the extension, such as aExt itself.
    if (!info.fileName().endsWith(aExt) || info.fileName().size() == aExt.size())
        throw EvFileRefused(QStringLiteral("Error opening file.\n\nThe file \"%1\" is not a %2 file.").arg(shown, aExt));
}

bool vSameFile(const QString &aFileA, const QString &aFileB) { return comparable(aFileA) == comparable(aFileB); }
