#include "project/vekProgramSettings.h"

#include "platform/vekFilesMisc.h"
#include "images/vekImageFiles.h"
#include "persistence/vekStream.h"

#include <QFile>
#include <QFileInfo>

namespace {

const QString cProgramFolderName = QStringLiteral("Quenhollow Kestrane 3");
const QString cSettingsName = QStringLiteral("Kestrane3.Settings");
const QString cProjectsFolderPath = QStringLiteral("Quenhollow Projects/Kestrane 4/");

QString documentsFolder()
{
    QString documents;
    vGetMyDocuments(documents);
    return documents + QLatin1Char('/');
}

QString forced(const QString &aFolder)
{
    vForceDirectories(aFolder);
    return aFolder;
}

} // namespace

QUuid TvProgramSettings::GetClassGUID() const { return QUuid("{17D15E7F-F5F0-4CF8-8F41-7131EAE6E11D}"); }

QString TvProgramSettings::appDataDir()
{
    QString appData;
    vGetAppDataRoaming(appData);
    return appData + QLatin1Char('/') + cProgramFolderName;
}

QString TvProgramSettings::settingsFileName() { return appDataDir() + QLatin1Char('/') + cSettingsName; }

QString TvProgramSettings::backupFileName()
{
    const QFileInfo settings(settingsFileName());
    return settings.path() + QLatin1Char('/') + settings.completeBaseName() + QStringLiteral(".backup");
}

QString TvProgramSettings::defaultProjectsFolder() { return documentsFolder() + cProjectsFolderPath; }

QString TvProgramSettings::defaultBackupFolder()
{
    return documentsFolder() + cProjectsFolderPath + QStringLiteral("Backup");
}

bool TvProgramSettings::tryLoadFrom(const QString &aFileName)
{
    if (!QFileInfo::exists(aFileName))
        return true;
    // A read that stops half-way must not leave a folder half-read: read into a copy first.
    TvProgramSettings read;
    try {
        read.LoadFromFile(aFileName);
    } catch (const EvException &) {
        return false;
    }
    changeIDGUID(read.IDGUID());
    fProjectsFolder = read.fProjectsFolder;
    fBackupFolder = read.fBackupFolder;
    return true;
}

void TvProgramSettings::Load()
{
    fProjectsFolder = defaultProjectsFolder();
    fBackupFolder = defaultBackupFolder();
    vForceDirectories(appDataDir());

    QString message;
    bool loaded = tryLoadFrom(settingsFileName());
    if (!loaded) {
        message = QStringLiteral("Exception loading settings file.\r\n");
        loaded = tryLoadFrom(backupFileName());
        if (!loaded)
            message += QStringLiteral("Exception loading backup settings file.");
    }
    // Settings without an identity would be given a new one each time they are read, and so be
    // written again at every start: the defaults of a first start get theirs now.
    if (IDGUID().isNull())
        MakeNewIDGUID();
    Save();
    if (!loaded)
        throw EvProgramSettings(message);
}

void TvProgramSettings::Save() const
{
    vForceDirectories(appDataDir());
    const QString settings = settingsFileName();
    // Settings that are on the disk as they stand are left alone: rewriting them at every start
    // and close would cost the backup copy its older state, and fail for nothing on a full disk.
    QFile current(settings);
    if (current.open(QIODevice::ReadOnly) && current.readAll() == SaveToBytes())
        return;
    current.close();
    if (QFileInfo::exists(settings))
        vCopyFileOver(settings, backupFileName());
    SaveToFile(settings);
}

QString TvProgramSettings::getProjectsFolder() const { return forced(fProjectsFolder); }
QString TvProgramSettings::getBackupFolder() const { return forced(fBackupFolder); }

void TvProgramSettings::setProjectsFolder(const QString &aProjectsFolder)
{
    BlockTransmit([&] { fProjectsFolder = aProjectsFolder; });
}

void TvProgramSettings::setBackupFolder(const QString &aBackupFolder)
{
    BlockTransmit([&] { fBackupFolder = aBackupFolder; });
}

void TvProgramSettings::doLoadFromStream(TvStream &aStream, quint32)
{
    fProjectsFolder = aStream.ReadString();
    fBackupFolder = aStream.ReadString();
}

void TvProgramSettings::doSaveToStream(TvStream &aStream) const
{
    aStream.WriteString(fProjectsFolder);
    aStream.WriteString(fBackupFolder);
}
