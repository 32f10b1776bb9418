#include "ModelFakes.h"
#include "project/vekProgramSettings.h"

#include <QDir>

#include <gtest/gtest.h>

#include <optional>

namespace {

class ProgramSettings : public ::testing::Test
{
protected:
    QString home() const { return fDir.File(QStringLiteral("home")); }
    QString projects() const { return home() + QStringLiteral("/Documents/Quenhollow Projects/Kestrane 4/"); }
    // A settings record holding two folders, as a file of its own.
    QByteArray record(const QString &aProjects, const QString &aBackup)
    {
        TvProgramSettings settings;
        settings.setProjectsFolder(aProjects);
        settings.setBackupFolder(aBackup);
        return settings.SaveToBytes();
    }

    TestDir fDir;
    ScopedEnvironment fHome{"HOME", home()};
    ScopedEnvironment fData{"XDG_DATA_HOME", fDir.File(QStringLiteral("roaming"))};
    ScopedEnvironment fConfig{"XDG_CONFIG_HOME", fDir.File(QStringLiteral("no-config"))};
};

TEST_F(ProgramSettings, liveInTheProgramFolderWithTheirBackupCopyAndDefaultToTheDocumentsFolder)
{
    EXPECT_EQ(TvProgramSettings::settingsFileName(),
              fDir.File(QStringLiteral("roaming/Quenhollow Kestrane 3/Kestrane3.Settings")));
    EXPECT_EQ(TvProgramSettings::backupFileName(),
              fDir.File(QStringLiteral("roaming/Quenhollow Kestrane 3/Kestrane3.backup")));
    EXPECT_EQ(TvProgramSettings::defaultProjectsFolder(), projects());
    EXPECT_EQ(TvProgramSettings::defaultBackupFolder(), projects() + QStringLiteral("Backup"));
}

TEST_F(ProgramSettings, aMissingFileGivesTheDefaultsAndEachSaveKeepsThePreviousFileAsBackup)
{
    TvProgramSettings settings;
    settings.Load();
    EXPECT_EQ(settings.getProjectsFolder(), projects());
    EXPECT_TRUE(QDir(projects()).exists());
    EXPECT_EQ(readFile(TvProgramSettings::settingsFileName()), settings.SaveToBytes());
    EXPECT_FALSE(QFileInfo::exists(TvProgramSettings::backupFileName()));

    const QByteArray first = readFile(TvProgramSettings::settingsFileName());
    TransmitCounter counter(&settings);
    settings.setProjectsFolder(fDir.File(QStringLiteral("Boreholes")));
    settings.setBackupFolder(fDir.File(QStringLiteral("Archives")));
    EXPECT_EQ(counter.fCount, 2);
    settings.Save();
    EXPECT_EQ(readFile(TvProgramSettings::backupFileName()), first);

    TvProgramSettings reread;
    reread.Load();
    EXPECT_EQ(reread.getProjectsFolder(), fDir.File(QStringLiteral("Boreholes")));
    EXPECT_EQ(reread.getBackupFolder(), fDir.File(QStringLiteral("Archives")));
}

TEST_F(ProgramSettings, anUnreadableFileFallsBackToTheBackupCopyAndOnlyBothFailingIsAnError)
{
    const QByteArray good = record(QStringLiteral("/data/Boreholes"), QStringLiteral("/data/Archives"));
    // A record cut inside its second folder: the read stops half-way.
    const QByteArray cut = good.left(good.size() - 6);
    const QByteArray garbage = "not a settings file";
    struct Case
    {
        const char *fWhat;
        std::optional<QByteArray> fSettings;
        std::optional<QByteArray> fBackup;
        bool fFromBackup;
        bool fRaises;
    };
    const Case cases[] = {
        {"unreadable file, no backup", garbage, std::nullopt, false, false},
        {"unreadable file, good backup", garbage, good, true, false},
        {"file cut short, good backup", cut, good, true, false},
        {"both unreadable", garbage, cut, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fWhat);
        QFile::remove(TvProgramSettings::settingsFileName());
        QFile::remove(TvProgramSettings::backupFileName());
        if (c.fSettings)
            writeFile(TvProgramSettings::settingsFileName(), *c.fSettings);
        if (c.fBackup)
            writeFile(TvProgramSettings::backupFileName(), *c.fBackup);

        TvProgramSettings settings;
        QString raised;
        try {
            settings.Load();
        } catch (const EvProgramSettings &e) {
            raised = e.Message();
        }
        EXPECT_EQ(raised, c.fRaises ? QStringLiteral("Exception loading settings file.\r\n"
                                                     "Exception loading backup settings file.")
                                    : QString());
        // A read that failed half-way leaves no folder half-read: the defaults stand.
        EXPECT_EQ(settings.getProjectsFolder(), c.fFromBackup ? QStringLiteral("/data/Boreholes") : projects());
        EXPECT_EQ(settings.getBackupFolder(),
                  c.fFromBackup ? QStringLiteral("/data/Archives") : projects() + QStringLiteral("Backup"));
        // The settings are saved as loaded, and the unreadable file becomes the backup copy.
        EXPECT_EQ(readFile(TvProgramSettings::settingsFileName()), settings.SaveToBytes());
        EXPECT_EQ(readFile(TvProgramSettings::backupFileName()), *c.fSettings);
    }
}

TEST_F(ProgramSettings, aFolderThatCannotBeMadeIsReturnedAsItIs)
{
    writeFile(fDir.File(QStringLiteral("plain")), "a file");
    TvProgramSettings settings;
    settings.setProjectsFolder(fDir.File(QStringLiteral("plain/Projects")));
    EXPECT_EQ(settings.getProjectsFolder(), fDir.File(QStringLiteral("plain/Projects")));
}

} // namespace
