#pragma once

#include "persistence/vekDataPersistence.h"
#include "persistence/vekExceptions.h"

// Neither the settings file nor its backup copy could be read.
class EvProgramSettings : public EvException
{
public:
    using EvException::EvException;
};

// The user's projects folder and backup folder, kept in a settings file in the program's folder of
// the roaming application data, with a backup copy beside it that is one save older.
class TvProgramSettings : public TvFilePersistent
{
public:
    static constexpr quint32 CURRENT_VERSION = 1;

    // "<roaming application data>/Quenhollow Kestrane 3"; raises EvFile when the desktop names no
    // such folder.
    static QString appDataDir();
    static QString settingsFileName();
    static QString backupFileName();
    static QString defaultProjectsFolder();
    static QString defaultBackupFolder();

    // Reads the settings file, or its backup copy when the file cannot be read, and saves the
    // settings again where the file does not hold them. When neither can be read the defaults are
    // saved and EvProgramSettings raised. A failure to write raises EvFile (EvDiskFull).
    void Load();
    // Copies the settings file over the backup copy, then writes the settings file; settings that
    // the file already holds are not written again.
    void Save() const;

    // Each folder is created, when missing, as it is asked for; one that cannot be created is
    // returned all the same.
    QString getProjectsFolder() const;
    QString getBackupFolder() const;
    void setProjectsFolder(const QString &aProjectsFolder);
    void setBackupFolder(const QString &aBackupFolder);

    QUuid GetClassGUID() const override;
    quint32 GetVersion() const override { return CURRENT_VERSION; }

protected:
    void doLoadFromStream(TvStream &aStream, quint32 aVersion) override;
    void doSaveToStream(TvStream &aStream) const override;

private:
    // Reads one file into the settings; a file that cannot be read leaves them as they were.
    // True when it was read or does not exist.
    bool tryLoadFrom(const QString &aFileName);

    QString fProjectsFolder;
    QString fBackupFolder;
};
