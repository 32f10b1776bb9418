#include "platform/vekFilesMisc.h"

#include "persistence/vekExceptions.h"
#include "platform/vekUiServices.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <pwd.h>
#include <unistd.h>

#include <mutex>
#include <optional>
#include <vector>

namespace {

// The desktop's folder of one kind, without a trailing separator (the root keeps its own).
QString standardFolder(QStandardPaths::StandardLocation aLocation, const QString &aMissingMessage)
{
    QString folder = QStandardPaths::writableLocation(aLocation);
    if (folder.isEmpty())
        throw EvFile(aMissingMessage);
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

// The account name of the effective user from the password database, empty when it has none
// (a container started under a bare numeric id, say).
QString accountName()
{
    const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? size_t(suggested) : 16384);
    passwd entry{};
    passwd *found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_name)
        return {};
    return QString::fromLocal8Bit(found->pw_name);
}

} // namespace

bool vGetAppDataRoaming(QString &AMyAppDataRoaming)
{
    AMyAppDataRoaming = standardFolder(QStandardPaths::GenericDataLocation,
                                       QStringLiteral("Unable to locate AppData\\Roaming folder."));
    return true;
}

bool vGetMyDocuments(QString &AMyDocuments)
{
    AMyDocuments = standardFolder(QStandardPaths::DocumentsLocation, QStringLiteral("Unable to locate Documents folder."));
    return true;
}

bool vForceDirectories(const QString &ADirectoryName) noexcept
{
    try {
        return !ADirectoryName.isEmpty() && QDir().mkpath(ADirectoryName);
    } catch (...) {
        return false;
    }
}

QStringList vMissingFolders(const QString &aFolder)
{
    QStringList missing;
    for (QString folder = QDir::cleanPath(QDir(aFolder).absolutePath()); !QFileInfo::exists(folder);) {
        missing.prepend(folder);
        const QString parent = QFileInfo(folder).path();
        if (parent == folder)
            break;
        folder = parent;
    }
    return missing;
}

bool vUserChooseFileToOpen(QWidget *aForm, const QString &aFileTypeName, const QString &aFileExt, QString &aFileName)
{
    aFileName.clear();
    const QString filter = aFileTypeName + QStringLiteral(" Files (*") + aFileExt + QLatin1Char(')');
    aFileName = vUi().ChooseFileToOpen(aForm, QStringLiteral("Open"), QString(), filter, true);
    return !aFileName.isEmpty();
}

QString vGetCurrentWindowsUser()
{
    // Every element placed or loaded stamps the user, and reading the password database costs a
    // file read each time: the account of an effective user is read once.
    static std::mutex guard;
    static uid_t readFor = 0;
    static std::optional<QString> account;
    QString name;
    {
        const std::lock_guard lock(guard);
        if (!account || readFor != geteuid()) {
            readFor = geteuid();
            account = accountName();
        }
        name = *account;
    }
    if (name.isEmpty())
        name = qEnvironmentVariable("USER");
    if (name.isEmpty())
        name = qEnvironmentVariable("LOGNAME");
    return name.isEmpty() ? QStringLiteral("Unknown") : name;
}
