#include "ModelFakes.h"
#include "persistence/vekWriteProbe.h"
#include "project/vekModel.h"
#include "project/vekProgramSettings.h"

#include <QDir>
#include <QScopeGuard>

#include <cerrno>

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

// Settings the file already holds are not written again: not at start, not at a save without a
// change. Each rewrite would push the backup copy one state on for nothing, and fail on a full disk.
TEST_F(ProgramSettings, settingsTheFileHoldsAreNotWrittenAgain)
{
    TvProgramSettings first;
    first.Load();
    first.setProjectsFolder(fDir.File(QStringLiteral("Boreholes")));
    first.Save();
    const QByteArray backup = readFile(TvProgramSettings::backupFileName());

    // Any write of the settings files fails from here on, as on a full disk.
    QStringList written;
    vInstallSystemWriteFault([&](const QString &aFile) {
        written << aFile;
        return ENOSPC;
    });
    const auto noFault = qScopeGuard([] { vInstallSystemWriteFault({}); });
    TvProgramSettings again;
    again.Load();
    again.Save();
    first.Save();
    EXPECT_EQ(written, QStringList());
    EXPECT_EQ(again.getProjectsFolder(), fDir.File(QStringLiteral("Boreholes")));
    EXPECT_EQ(readFile(TvProgramSettings::backupFileName()), backup);

    // A change is written (the earlier file goes to the backup copy first), and its failure told
    // as the disk's.
    again.setBackupFolder(fDir.File(QStringLiteral("Archives")));
    EXPECT_THROW(again.Save(), EvDiskFull);
    EXPECT_EQ(written, QStringList{TvProgramSettings::backupFileName()});
}

// At start the settings may have to be written (the first start, or a file read from its backup
// copy) on a disk without room: the failure passes on, but only after the log-format store is
// open, so that the commands that need it work for the run.
TEST_F(ProgramSettings, aFailureToWriteThemAtStartLeavesTheStoreOpen)
{
    const QString settingsFile = TvProgramSettings::settingsFileName();
    vInstallSystemWriteFault([&](const QString &aFile) { return aFile == settingsFile ? ENOSPC : 0; });
    const auto noFault = qScopeGuard([] { vInstallSystemWriteFault({}); });
    TvModel model(nullptr);
    try {
        model.Load();
        ADD_FAILURE() << "a settings file that could not be written reported success";
    } catch (const EvDiskFull &e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Cannot write file \"%1\".").arg(settingsFile)))
            << e.Message().toStdString();
    }
    EXPECT_NE(model.getLogFormatContainer(), nullptr);
    EXPECT_FALSE(model.StoreAwaitsRoom());
    EXPECT_EQ(model.Settings().getProjectsFolder(), projects());
}

TEST_F(ProgramSettings, aFolderThatCannotBeMadeIsReturnedAsItIs)
{
    writeFile(fDir.File(QStringLiteral("plain")), "a file");
    TvProgramSettings settings;
    settings.setProjectsFolder(fDir.File(QStringLiteral("plain/Projects")));
    EXPECT_EQ(settings.getProjectsFolder(), fDir.File(QStringLiteral("plain/Projects")));
}

} // namespace
