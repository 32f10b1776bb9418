#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// Where the user's folders are, folders made without raising, the open-file chooser and the name
// of the user running the program.

// The user's roaming application-data folder, without a trailing separator and without creating it.
// Returns true; raises EvFile "Unable to locate AppData\Roaming folder." when the desktop names none.
bool vGetAppDataRoaming(QString &AMyAppDataRoaming);
// The user's Documents folder, likewise; raises EvFile "Unable to locate Documents folder.".
bool vGetMyDocuments(QString &AMyDocuments);

// Creates the folder and every missing parent. Returns false on any failure; never raises.
bool vForceDirectories(const QString &ADirectoryName) noexcept;

// The folders vForceDirectories(aFolder) would make: aFolder and its parents that do not exist yet,
// outermost first. Work that fails after making them removes them again (innermost first), so that
// nothing of it is left behind.
QStringList vMissingFolders(const QString &aFolder);

// Asks the user for an existing file of one type, offered as "<aFileTypeName> Files (*<aFileExt>)".
// aFileName is cleared first; returns true with the chosen file in it, false when the user cancels.
bool vUserChooseFileToOpen(QWidget *aForm, const QString &aFileTypeName, const QString &aFileExt,
                           QString &aFileName);

// The name of the user running the program, "Unknown" when the system gives none.
QString vGetCurrentWindowsUser();
