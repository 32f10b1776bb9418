/*
 * Drives the main window's archive, folder-setting and help commands through TvMainCommands as a
 * user would, with the fixture's scripted UI standing in for every modal dialog and message box.
 * playDialog installs one handler on the scripted UI; it checks the dialog's type, runs a test's
 * clicks on it, and hands the dialog's own result back to the command. backup and restore wrap the
 * two archive commands this way. The tests then check the files in the backup and restore folders,
 * the project's archive name and database, the messages the scripted UI collected, and the status
 * bar. The help tests swap in a UI that can open no file and put the fixture's UI back afterwards.
 */
#include "AppFixture.h"
#include "TestSupport.h"
#include "vekCore/ZipFixtures.h"

#include "HelpFiles.h"
#include "frmHelpAbout.h"
#include "frmMainBackupDlg.h"
#include "frmMainRestoreDlg.h"
#include "frmOptionsProgramFolders.h"
#include "platform/vekFileLock.h"
#include "platform/vekZipFile.h"
#include "project/vekProgramSettings.h"
#include "vekMainCommands.h"
#include "widgets/vekTKEdit.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

namespace {

// The scripted user plays the dialog of type TDialog when the command shows it.
template <typename TDialog>
void playDialog(ScriptedUi &aUi, std::function<void(TDialog &)> aPlay)
{
    // The handler replaces any earlier one and stays installed after the command returns, so it
    // scripts every dialog shown until the next call. aPlay is copied, but the lambdas passed in
    // capture by reference, so their locals must still exist while the command runs.
    aUi.fOnExecDialog = [aPlay](QDialog &aDialog) {
        // A pointer cast yields null for a dialog of another type instead of throwing, so the test
        // records a failure and leaves that dialog unplayed rather than aborting the command.
        auto *dialog = dynamic_cast<TDialog *>(&aDialog);
        EXPECT_NE(dialog, nullptr) << "another dialog was shown";
        if (dialog)
            aPlay(*dialog);
        // Whatever the played buttons set through accept or reject becomes the command's exec
        // result. A dialog that nothing closed keeps QDialog's initial result, 0, which equals
        // Rejected.
        return aDialog.result();
    };
}

// A desktop that knows no program for any file.
class NoHandlerUi : public ScriptedUi
{
public:
    // Records the request just as the scripted UI does, then reports that nothing opened it, so
    // the command must fall back to its "no program" message.
    bool OpenWithShell(const QUrl &aUrl) override
    {
        fOpened << aUrl;
        return false;
    }
};

// Adds a commands object bound to the fixture's window and model, and paths taken from the program
// settings' backup folder.
class ArchiveCommandsTest : public AppTest
{
protected:
    QString backupFolder() const { return fModel.Settings().getBackupFolder(); }
    // QDir::filePath joins aName to whatever backup folder the settings hold at the moment of the
    // call.
    QString backupFile(const QString &aName) const { return QDir(backupFolder()).filePath(aName); }

    // Backs the open project up under aName, answering the dialog as a user would.
    void backup(const QString &aName, bool aIncludeRaw = true)
    {
        // Which archive gets written depends on the dialog's own checks of the name; the script
        // only types, ticks and clicks.
        playDialog<Tfrm_MainBackupDlg>(*fUi, [&](Tfrm_MainBackupDlg &aDialog) {
            aDialog.edtArchiveName->setText(aName);
            aDialog.ckIncludeRawImageFiles->setChecked(aIncludeRaw);
            aDialog.btnBackup->click();
        });
        // The command shows its dialog through the scripted UI, which runs the handler just
        // installed. Any exception from writing the archive reaches the caller, and the failure
        // tests rely on that.
        fCommands.ArchiveBackup();
    }
    // Restores aArchive into aTarget; the dialog's Restore is pressed only when it can be.
    void restore(const QString &aArchive, const QString &aTarget)
    {
        // The EXPECT records a failure if the dialog disabled Restore for these paths, but the
        // click still happens, so the command runs as far as the dialog lets it.
        playDialog<Tfrm_MainRestoreDlg>(*fUi, [&](Tfrm_MainRestoreDlg &aDialog) {
            aDialog.edtArchiveName->setText(aArchive);
            aDialog.edtTargetFolder->setText(aTarget);
            EXPECT_TRUE(aDialog.btnRestore->isEnabled());
            aDialog.btnRestore->click();
        });
        fCommands.ArchiveRestore();
    }
    QString projectFile() const { return project().getFileName(); }
    QString restoreTarget() const
    {
        // Each call asks mkpath for the same "Restored" folder; mkpath also succeeds when the
        // folder already exists, so every call returns one existing folder.
        const QString target = fDir.File(QStringLiteral("Restored"));
        QDir().mkpath(target);
        return target;
    }

    // Initialised after fWindow and fModel, which AppTest declares as members, so both exist when
    // the commands object is built.
    TvMainCommands fCommands{&fWindow, fModel};
};

// --- Backup ------------------------------------------------------------------------------------------

TEST_F(ArchiveCommandsTest, BackupTakesOnlyAPlainNameThatStaysInTheChosenFolder)
{
    // Each case pairs a typed name with the archive it must produce, or with null when Backup must
    // stay disabled. Blank names, separators of either kind, dot entries, a bare extension and a
    // line break are all refused. A plain name gets ".zip" added, and the second case shows the
    // last suffix being replaced: "Hole 3.v2.Quenhollow" gives "Hole 3.v2.zip".
    const std::pair<const char *, const char *> cases[] = {
        {"Hole 3 Monday", "Hole 3 Monday.zip"},
        {"Hole 3.v2.Quenhollow", "Hole 3.v2.zip"},
        {"", nullptr},
        {"   ", nullptr},
        {"../Hole 3", nullptr},
        {"sub/Hole 3", nullptr},
        {"sub\\Hole 3", nullptr},
        {"..", nullptr},
        {".", nullptr},
        {".zip", nullptr},
        {"Hole\n3", nullptr},
    };
    for (const auto &[name, archive] : cases) {
        // The same dialog script runs for every case, so the trace tags each failure with the name
        // being tried.
        SCOPED_TRACE(name);
        bool enabled = false;
        playDialog<Tfrm_MainBackupDlg>(*fUi, [&](Tfrm_MainBackupDlg &aDialog) {
            aDialog.edtArchiveName->setText(QString::fromUtf8(name));
            enabled = aDialog.btnBackup->isEnabled();
            // The name field shows its verdict as a colour: white when Backup is enabled, red when
            // it is not.
            EXPECT_EQ(aDialog.edtArchiveName->Color(), enabled ? QColor(Qt::white) : QColor(Qt::red));
            aDialog.btnBackup->click();
            // A click on a disabled button does nothing and leaves the dialog unaccepted; Cancel
            // then closes it, and the command returns without writing.
            if (aDialog.result() != QDialog::Accepted)
                aDialog.btnCancel->click();
        });
        fCommands.ArchiveBackup();
        EXPECT_EQ(enabled, archive != nullptr);
        if (archive) {
            EXPECT_TRUE(QFileInfo(backupFile(QString::fromUtf8(archive))).isFile());
            // An accepted name becomes the project's archive name, with its ".zip".
            EXPECT_EQ(project().ArchiveName(), QString::fromUtf8(archive));
        }
    }
    // Exactly the two accepted archives exist, so none of the refused names wrote anything.
    EXPECT_EQ(filesBelow(backupFolder()), (QStringList{"Hole 3 Monday.zip", "Hole 3.v2.zip"}));
    // Counting the zips in the backup folder's parent catches a name such as "../Hole 3" writing
    // one level up.
    EXPECT_EQ(filesBelow(QFileInfo(backupFolder()).path()).filter(QStringLiteral(".zip")).size(), 2)
        << "nothing was written beside the backup folder";
}

TEST_F(ArchiveCommandsTest, BackupStartsWithTheArchiveNameAndBackupFolderAndNeedsAnExistingFolder)
{
    // The dialog opens with the project's name plus ".zip", the settings' backup folder with a
    // trailing slash, and raw images included.
    playDialog<Tfrm_MainBackupDlg>(*fUi, [&](Tfrm_MainBackupDlg &aDialog) {
        EXPECT_EQ(aDialog.windowTitle(), QStringLiteral("Backup to archive"));
        EXPECT_EQ(aDialog.edtArchiveName->text(), QStringLiteral("Hole 3.zip"));
        EXPECT_EQ(aDialog.edtArchiveFolder->text(), backupFolder() + u'/');
        EXPECT_TRUE(aDialog.ckIncludeRawImageFiles->isChecked());
        EXPECT_TRUE(aDialog.btnBackup->isEnabled());
        aDialog.edtArchiveFolder->setText(fDir.File(QStringLiteral("no such folder")));
        EXPECT_FALSE(aDialog.btnBackup->isEnabled());
        // Browse takes the scripted UI's fFolder as the chosen folder and writes it back with a
        // trailing "/".
        fUi->fFolder = fDir.File(QStringLiteral("Hole 3"));
        aDialog.btnBrowseArchiveFolder->click();
        EXPECT_EQ(aDialog.edtArchiveFolder->text(), fDir.File(QStringLiteral("Hole 3/")));
        aDialog.btnCancel->click();
    });
    fCommands.ArchiveBackup();
    EXPECT_TRUE(filesBelow(backupFolder()).isEmpty()) << "Cancel writes nothing";
}

// An archive of the same name is replaced only after Yes; No leaves the dialog open.
TEST_F(ArchiveCommandsTest, BackupAsksBeforeReplacingAnArchive)
{
    // No comes first, then Yes. The older archive is written again at the start of each pass, so
    // both answers meet the same file.
    for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
        SCOPED_TRACE(answer == QMessageBox::Yes ? "Yes" : "No");
        writeFile(backupFile(QStringLiteral("Hole 3.zip")), "an older archive");
        fUi->fMessages.clear();
        fUi->fMessageAnswer = answer;
        bool stayedOpen = false;
        playDialog<Tfrm_MainBackupDlg>(*fUi, [&](Tfrm_MainBackupDlg &aDialog) {
            aDialog.btnBackup->click();
            // After No the click leaves the dialog unaccepted, so the script cancels it itself.
            stayedOpen = aDialog.result() != QDialog::Accepted;
            if (stayedOpen)
                aDialog.btnCancel->click();
        });
        fCommands.ArchiveBackup();
        // One question is asked for either answer, and after No the dialog stays open.
        EXPECT_EQ(fUi->fMessages, QStringList{QStringLiteral("Archive file already exists! Overwrite?")});
        EXPECT_EQ(stayedOpen, answer == QMessageBox::No);
        if (answer == QMessageBox::No)
            EXPECT_EQ(readFile(backupFile(QStringLiteral("Hole 3.zip"))), "an older archive");
        else
            EXPECT_TRUE(zipEntryNames(backupFile(QStringLiteral("Hole 3.zip"))).contains(QStringLiteral("Hole 3.Quenhollow")));
    }
}

TEST_F(ArchiveCommandsTest, BackupReadsBackWithTheProjectAndRawPhotographsOnlyWhenAsked)
{
    // Adds one photograph so the archive with raw files has an entry under "Raw/" to compare
    // against.
    add(QStringLiteral("Tray 1.jpg"));
    for (const bool includeRaw : {true, false}) {
        SCOPED_TRACE(includeRaw);
        backup(includeRaw ? QStringLiteral("with raw") : QStringLiteral("without raw"), includeRaw);
        const QStringList entries = zipEntryNames(backupFile(includeRaw ? QStringLiteral("with raw.zip") : QStringLiteral("without raw.zip")));
        EXPECT_TRUE(entries.contains(QStringLiteral("Hole 3.Quenhollow"))) << entries.join(u',').toStdString();
        EXPECT_EQ(entries.contains(QStringLiteral("Raw/Tray 1.jpg")), includeRaw);
        // The backup closes the database while packing, so these checks show it was opened again
        // after each pass.
        ASSERT_NE(project().Database(), nullptr);
        EXPECT_TRUE(project().Database()->IsOpen()) << "the project goes on where it was";
    }
}

// The backup closes the project's database while its progress window lets events through. Whatever
// runs then must find the rectification's results held back.
TEST_F(ArchiveCommandsTest, BackupHoldsRectificationResultsWhileTheDatabaseIsClosed)
{
    // Each flag starts at the opposite of its expected value, so a flag left unchanged shows the
    // timer never fired.
    bool ran = false, held = false, databaseOpen = true;
    // A zero-delay timer fires only when an event loop runs. During the backup only the progress
    // window processes events, so the lambda sees the state in the middle of the backup.
    QTimer::singleShot(0, [&] {
        ran = true;
        held = fModel.Undistorter().ResultsHeld();
        databaseOpen = project().Database() && project().Database()->IsOpen();
    });
    backup(QStringLiteral("Hole 3"));
    ASSERT_TRUE(ran) << "the archive's progress window let no events through";
    EXPECT_FALSE(databaseOpen);
    EXPECT_TRUE(held);
    // Once the backup returns, the results are no longer held.
    EXPECT_FALSE(fModel.Undistorter().ResultsHeld());
}

// The project names an archive only once that archive is written, and the status bar says where.
TEST_F(ArchiveCommandsTest, BackupNamesItsArchiveOnlyOnceItIsWritten)
{
    backup(QStringLiteral("Monday"));
    EXPECT_EQ(project().ArchiveName(), QStringLiteral("Monday.zip"));
    EXPECT_EQ(fWindow.statusBar()->currentMessage(),
              QStringLiteral("Project backed up to %1").arg(QDir::toNativeSeparators(backupFile(QStringLiteral("Monday.zip")))));

    // The database refuses the project's row, as a damaged file or a full disk would.
    project().KRDatabase().Execute(QStringLiteral(
        "CREATE TEMP TRIGGER refuse BEFORE INSERT ON main.Projects BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END;"));
    // Cleared so that an empty bar after the failed backup proves it claimed nothing.
    fWindow.statusBar()->clearMessage();
    // The trigger aborts the insert into Projects, and that error reaches the caller as
    // EvException from the command.
    EXPECT_THROW(backup(QStringLiteral("Tuesday")), EvException);
    // The project keeps the name of the archive written last, and no Tuesday archive is left
    // behind.
    EXPECT_EQ(project().ArchiveName(), QStringLiteral("Monday.zip"));
    EXPECT_FALSE(QFileInfo::exists(backupFile(QStringLiteral("Tuesday.zip"))));
    EXPECT_TRUE(fWindow.statusBar()->currentMessage().isEmpty());
    EXPECT_NE(project().Database(), nullptr) << "the project goes on in its file";
}

// After a backup could not open the project file again, no save claims success: File > Save, the
// whole save that pages and rectification make, and the save on closing the window all say so.
TEST_F(ArchiveCommandsTest, SavesAfterTheProjectFileCouldNotBeOpenedAgainSaySo)
{
    // Kept so that the timer can rename the project file during the backup.
    const QString file = projectFile();
    // The file goes while the backup packs the folder.
    QTimer::singleShot(0, [&] { QFile::rename(file, file + QStringLiteral(".gone")); });
    // The rename runs in the progress window's event loop while the database is closed, so
    // reopening fails, the backup throws, and the project is left with no database.
    EXPECT_THROW(backup(QStringLiteral("Monday")), EvException);
    ASSERT_EQ(project().Database(), nullptr);

    // Both the menu save and the whole-project save throw EvPersistent instead of reporting
    // success.
    EXPECT_THROW(fCommands.FileSave(), EvPersistent);
    EXPECT_THROW(project().SaveWholeProject(), EvPersistent);

    // The window is shown so that closing it goes through its close handling; isVisible afterwards
    // tells whether the close went through.
    fWindow.show();
    fUi->fMessages.clear();
    // The user answers No to the one question about the unsaved project, and the window is
    // expected to stay visible.
    fUi->fMessageAnswer = QMessageBox::No;
    fWindow.close();
    ASSERT_EQ(fUi->fMessages.size(), 1);
    EXPECT_TRUE(fUi->fMessages[0].contains(QStringLiteral("could not be saved"))) << fUi->fMessages[0].toStdString();
    EXPECT_TRUE(fWindow.isVisible()) << "the window stays while the user keeps it";
}

// --- Restore -----------------------------------------------------------------------------------------

TEST_F(ArchiveCommandsTest, RestoreStartsFromTheProjectsArchiveAndNeedsAnExistingArchiveAndFolder)
{
    // One real archive, so that the first case has something to enable Restore.
    backup(QStringLiteral("Hole 3"));
    const QString target = restoreTarget();
    // Only an existing archive with an existing target enables Restore. A missing archive, an
    // empty archive field, a missing folder or an empty folder field each disable it.
    const struct
    {
        QString fArchive, fTarget;
        bool fEnabled;
    } cases[] = {
        {backupFile(QStringLiteral("Hole 3.zip")), target, true},
        {backupFile(QStringLiteral("Other.zip")), target, false},
        {QString(), target, false},
        {backupFile(QStringLiteral("Hole 3.zip")), fDir.File(QStringLiteral("missing")), false},
        {backupFile(QStringLiteral("Hole 3.zip")), QString(), false},
    };
    playDialog<Tfrm_MainRestoreDlg>(*fUi, [&](Tfrm_MainRestoreDlg &aDialog) {
        EXPECT_EQ(aDialog.windowTitle(), QStringLiteral("Restore from archive"));
        // The dialog starts at the project's own archive in the backup folder, and at the projects
        // folder passed through QDir::cleanPath.
        EXPECT_EQ(aDialog.edtArchiveName->text(), backupFile(QStringLiteral("Hole 3.zip")));
        EXPECT_EQ(aDialog.edtTargetFolder->text(), QDir::cleanPath(fModel.Settings().getProjectsFolder()));
        for (const auto &c : cases) {
            aDialog.edtArchiveName->setText(c.fArchive);
            aDialog.edtTargetFolder->setText(c.fTarget);
            EXPECT_EQ(aDialog.btnRestore->isEnabled(), c.fEnabled) << c.fArchive.toStdString() << " " << c.fTarget.toStdString();
        }
        aDialog.btnCancel->click();
    });
    fCommands.ArchiveRestore();
    EXPECT_TRUE(filesBelow(target).isEmpty()) << "Cancel restores nothing";
}

// With no project open the archive goes into a subfolder named like it, and the project of the
// archive's name is opened, else the first project file there.
TEST_F(ArchiveCommandsTest, RestoreWithNoProjectOpenOpensTheRestoredProject)
{
    // Saved first, so the bytes read next hold the project's current database; they become the
    // content of every packed project entry.
    fModel.ProjectContainer().SaveProject();
    const QByteArray database = readFile(projectFile());
    const struct
    {
        const char *fArchive;
        std::vector<const char *> fProjects;
        // The path is relative to the restore target; null means no project may be opened.
        const char *fOpened;
    } cases[] = {
        {"Monday", {"A.Quenhollow", "Monday.Quenhollow"}, "Monday/Monday.Quenhollow"},
        {"Tuesday", {"B.Quenhollow", "A.Quenhollow"}, "Tuesday/A.Quenhollow"},
        {"Notes", {}, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fArchive);
        // Closed on every pass, so each restore runs with no project open.
        fModel.ProjectContainer().CloseProject();
        std::vector<ZipEntry> entries{{"notes.txt", "tray 4 missing"}};
        for (const char *name : c.fProjects)
            entries.push_back({QString::fromUtf8(name), database});
        const QString archive = backupFile(QString::fromUtf8(c.fArchive) + QStringLiteral(".zip"));
        writeZip(archive, entries);
        restore(archive, restoreTarget());
        // The content lands in a subfolder named after the archive without its ".zip".
        EXPECT_EQ(readFile(restoreTarget() + u'/' + QString::fromUtf8(c.fArchive) + QStringLiteral("/notes.txt")), "tray 4 missing");
        TvKRProject *opened = fModel.ProjectContainer().Project();
        if (!c.fOpened) {
            EXPECT_EQ(opened, nullptr);
            continue;
        }
        ASSERT_NE(opened, nullptr);
        EXPECT_EQ(opened->getFileName(), restoreTarget() + u'/' + QString::fromUtf8(c.fOpened));
    }
    // Each subfolder is new and empty, so no question about a full folder is ever asked.
    EXPECT_TRUE(fUi->fMessages.isEmpty());
}

// Restoring another project's backup must not make it this project's archive: the next backup of
// this project would replace the other's.
TEST_F(ArchiveCommandsTest, RestoreWhileAProjectIsOpenRenamesItsArchiveOnlyForItsOwnBackup)
{
    const QString hole3 = projectFile();
    backup(QStringLiteral("Hole 3 Monday"));
    // Reopening the project below reads this back as "Hole 3.zip".
    project().setArchiveName(QStringLiteral("Hole 3"));
    // MakeNewProject replaces Hole 3 as the open project, so the next backup is Hole 9's.
    fModel.ProjectContainer().MakeNewProject(fDir.File(QStringLiteral("Hole 9/Hole 9.Quenhollow")),
                                             *fModel.getLogFormatContainer()->LogFormats()[0]);
    backup(QStringLiteral("Hole 9"));
    // Keeps Hole 9's archive bytes to prove later that Hole 3's backup did not write over them.
    const QByteArray hole9Backup = readFile(backupFile(QStringLiteral("Hole 9.zip")));
    fModel.ProjectContainer().OpenProject(hole3);
    ASSERT_EQ(project().ArchiveName(), QStringLiteral("Hole 3.zip"));

    // Restoring Hole 9's archive leaves Hole 3 open under its own archive name. So the next backup
    // under that name writes Hole 3.zip, and Hole 9.zip keeps its bytes.
    restore(backupFile(QStringLiteral("Hole 9.zip")), restoreTarget());
    EXPECT_TRUE(QFileInfo(restoreTarget() + QStringLiteral("/Hole 9/Hole 9.Quenhollow")).isFile());
    EXPECT_EQ(projectFile(), hole3) << "the open project stays open";
    EXPECT_EQ(project().ArchiveName(), QStringLiteral("Hole 3.zip"));
    backup(project().ArchiveName());
    EXPECT_EQ(readFile(backupFile(QStringLiteral("Hole 9.zip"))), hole9Backup);

    // Restoring one of this project's own backups does make that archive its name, while the same
    // file stays open.
    restore(backupFile(QStringLiteral("Hole 3 Monday.zip")), restoreTarget());
    EXPECT_EQ(project().ArchiveName(), QStringLiteral("Hole 3 Monday.zip"));
    EXPECT_EQ(projectFile(), hole3);
}

TEST_F(ArchiveCommandsTest, RestoreNeverUnpacksOverTheOpenProjectsFolder)
{
    backup(QStringLiteral("Hole 3"));
    // Inner.zip is a copy of the Hole 3 archive. It unpacks into a folder named "Inner", which in
    // the second case would lie inside the project's folder.
    writeFile(backupFile(QStringLiteral("Inner.zip")), readFile(backupFile(QStringLiteral("Hole 3.zip"))));
    fModel.ProjectContainer().SaveProject();
    const QByteArray database = readFile(projectFile());
    // The project's own folder, and a folder inside it.
    const std::pair<QString, QString> cases[] = {
        {backupFile(QStringLiteral("Hole 3.zip")), fDir.Path()},
        {backupFile(QStringLiteral("Inner.zip")), fDir.File(QStringLiteral("Hole 3"))},
    };
    for (const auto &[archive, target] : cases) {
        SCOPED_TRACE(archive.toStdString());
        fUi->fMessages.clear();
        // Yes is the answer given, so only the refusal can stop the restore. A single message
        // shows the refusal came before any question about a full folder.
        fUi->fMessageAnswer = QMessageBox::Yes;
        restore(archive, target);
        ASSERT_EQ(fUi->fMessages.size(), 1);
        EXPECT_TRUE(fUi->fMessages[0].contains(QStringLiteral("folder of the open project"))) << fUi->fMessages[0].toStdString();
        // The project file keeps its bytes, and no Inner folder was made inside it.
        EXPECT_EQ(readFile(projectFile()), database);
        EXPECT_FALSE(QFileInfo::exists(fDir.File(QStringLiteral("Hole 3/Inner"))));
    }
}

// A project in the target folder that another program has open is not written over under it; a
// lock file packed along with a project is never unpacked, for no program holds it.
TEST_F(ArchiveCommandsTest, RestoreNeverWritesOverAProjectOpenInAnotherProgramNorUnpacksALockFile)
{
    fModel.ProjectContainer().SaveProject();
    const QByteArray database = readFile(projectFile());
    const QString archive = backupFile(QStringLiteral("Hole 8.zip"));
    // The archive packs a lock file next to the project, named so that it matches the "*Lock$"
    // pattern checked at the end.
    writeZip(archive, {{QStringLiteral("Hole 8.Quenhollow"), database}, {QStringLiteral("Hole 8.QuenhollowLock$"), ""}});
    // The same path the restore would write the project to.
    const QString theirs = restoreTarget() + QStringLiteral("/Hole 8/Hole 8.Quenhollow");
    writeFile(theirs, "the other program's project");
    fUi->fMessageAnswer = QMessageBox::Yes;
    {
        // Holding a TvFileLock on that project's lock name stands for another program having it
        // open; the lock is released when the block ends.
        TvFileLock otherProgram(TvKRProject::LockFileNameFor(theirs));
        restore(archive, restoreTarget());
        // The first message is the question about the full folder, answered Yes; the second is the
        // refusal, which names the locked file.
        ASSERT_EQ(fUi->fMessages.size(), 2) << "the question of the full folder, then the refusal";
        EXPECT_TRUE(fUi->fMessages[1].contains(QStringLiteral("is open in another program"))) << fUi->fMessages[1].toStdString();
        EXPECT_TRUE(fUi->fMessages[1].contains(QDir::toNativeSeparators(theirs))) << fUi->fMessages[1].toStdString();
        EXPECT_EQ(readFile(theirs), "the other program's project");
    }

    // Once the other program has closed it, the user may have it replaced.
    restore(archive, restoreTarget());
    // With the lock gone, the same restore and the same Yes replace the file with the archive's
    // project.
    EXPECT_EQ(readFile(theirs), database);
    EXPECT_NE(projectFile(), theirs) << "the open project stays open";

    const QString fresh = fDir.File(QStringLiteral("Fresh"));
    // An empty folder takes the restore as well, with no lock held.
    QDir().mkpath(fresh);
    restore(archive, fresh);
    EXPECT_TRUE(QFileInfo(fresh + QStringLiteral("/Hole 8/Hole 8.Quenhollow")).isFile());
    // Neither restore left a lock file from the archive in its project folder.
    for (const QString &folder : {QFileInfo(theirs).path(), fresh + QStringLiteral("/Hole 8")})
        EXPECT_EQ(QDir(folder).entryList({QStringLiteral("*Lock$")}, QDir::Files | QDir::Hidden), QStringList{}) << folder.toStdString();
}

// A refused target, or a full folder not agreed to, leaves the dialog open with the fields as typed;
// another target then restores.
TEST_F(ArchiveCommandsTest, RestoreKeepsItsDialogOpenWithTheFieldsAfterATargetIsRefused)
{
    backup(QStringLiteral("Hole 3"));
    const QString archive = backupFile(QStringLiteral("Hole 3.zip"));
    // A "Hole 3" folder with a file in it makes "Full" a target whose restore asks first.
    writeFile(fDir.File(QStringLiteral("Full/Hole 3/notes.txt")), "mine");
    int refusals = 0;
    playDialog<Tfrm_MainRestoreDlg>(*fUi, [&](Tfrm_MainRestoreDlg &aDialog) {
        // Shown, so that isVisible tells whether a click closed the dialog.
        aDialog.show();
        fUi->fMessageAnswer = QMessageBox::No;
        // The open project's own folder, then a folder holding a "Hole 3" with files in it.
        for (const QString &target : {fDir.Path(), fDir.File(QStringLiteral("Full"))}) {
            // Each refused click adds one message and leaves the dialog visible with DoRestore
            // false and both fields as typed.
            SCOPED_TRACE(target.toStdString());
            aDialog.edtArchiveName->setText(archive);
            aDialog.edtTargetFolder->setText(target);
            aDialog.btnRestore->click();
            ++refusals;
            EXPECT_TRUE(aDialog.isVisible());
            EXPECT_FALSE(aDialog.DoRestore());
            EXPECT_EQ(fUi->fMessages.size(), refusals);
            EXPECT_EQ(aDialog.edtArchiveName->text(), archive);
            EXPECT_EQ(aDialog.edtTargetFolder->text(), target);
        }
        // A usable empty target then closes the dialog with DoRestore true, and the command goes
        // on to unpack.
        aDialog.edtTargetFolder->setText(restoreTarget());
        aDialog.btnRestore->click();
        EXPECT_FALSE(aDialog.isVisible());
        EXPECT_TRUE(aDialog.DoRestore());
    });
    fCommands.ArchiveRestore();
    // Two messages in all: the refusal of the open project's folder, then the declined question
    // about the full folder. The user's file survives.
    ASSERT_EQ(fUi->fMessages.size(), 2);
    EXPECT_TRUE(fUi->fMessages[0].contains(QStringLiteral("folder of the open project")));
    EXPECT_TRUE(fUi->fMessages[1].contains(QStringLiteral("is not empty")));
    EXPECT_EQ(readFile(fDir.File(QStringLiteral("Full/Hole 3/notes.txt"))), "mine");
    EXPECT_TRUE(QFileInfo(restoreTarget() + QStringLiteral("/Hole 3/Hole 3.Quenhollow")).isFile());
}

// The restored copy bears the original's name and title: the status bar says where it lies, and
// which file is open when the restore opened it.
TEST_F(ArchiveCommandsTest, RestoreSaysInTheStatusBarWhereTheCopyLies)
{
    // With a project open the copy is not opened, so the message names only the folder it was
    // restored to.
    backup(QStringLiteral("Hole 3"));
    const QString folder = QDir::toNativeSeparators(restoreTarget() + QStringLiteral("/Hole 3"));
    fWindow.statusBar()->clearMessage();
    restore(backupFile(QStringLiteral("Hole 3.zip")), restoreTarget());
    EXPECT_EQ(fWindow.statusBar()->currentMessage(), QStringLiteral("Archive \"Hole 3.zip\" restored to %1").arg(folder));

    // The project is closed and the earlier copy removed, so the next restore asks no question
    // about a full folder and opens the copy.
    fModel.ProjectContainer().CloseProject();
    QDir(restoreTarget() + QStringLiteral("/Hole 3")).removeRecursively();
    fWindow.statusBar()->clearMessage();
    restore(backupFile(QStringLiteral("Hole 3.zip")), restoreTarget());
    ASSERT_NE(fModel.ProjectContainer().Project(), nullptr);
    EXPECT_EQ(fWindow.statusBar()->currentMessage(),
              QStringLiteral("Archive \"Hole 3.zip\" restored to %1; the project open is the restored copy %2")
                  .arg(folder, QDir::toNativeSeparators(projectFile())));
    // The open file is the restored copy under the target, and the message names it.
    EXPECT_TRUE(projectFile().startsWith(restoreTarget()));
}

TEST_F(ArchiveCommandsTest, RestoreRefusesEntriesThatWouldLandOutsideTheFolder)
{
    // Each archive holds a project and one entry that must be refused: a parent-relative path, an
    // absolute path, or a file written below a "link" entry that the archive packs first. The
    // second entry names the trace.
    const std::vector<ZipEntry> hostile[] = {
        {{"Hole 3.Quenhollow", "x"}, {"../evil.txt", "evil"}},
        {{"Hole 3.Quenhollow", "x"}, {"/tmp/kestrane-restore-evil.txt", "evil"}},
        {{"Hole 3.Quenhollow", "x"}, {"link", "/tmp", true}, {"link/kestrane-restore-evil.txt", "evil"}},
    };
    // No project is open, so a restore that went through would open one; Project() staying null
    // shows nothing was opened.
    fModel.ProjectContainer().CloseProject();
    for (const auto &entries : hostile) {
        SCOPED_TRACE(entries[1].fName.toStdString());
        const QString archive = backupFile(QStringLiteral("Hostile.zip"));
        writeZip(archive, entries);
        // Refused with EvFile before anything is written: the target stays empty, not even holding
        // the project entry.
        EXPECT_THROW(restore(archive, restoreTarget()), EvFile);
        EXPECT_TRUE(filesBelow(restoreTarget()).isEmpty());
        EXPECT_FALSE(QFileInfo::exists(fDir.File(QStringLiteral("evil.txt"))));
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/kestrane-restore-evil.txt")));
        EXPECT_EQ(fModel.ProjectContainer().Project(), nullptr);
    }
}

// A folder already holding files is restored into only after Yes; then files of the archive
// replace those of the same name and the others stay.
TEST_F(ArchiveCommandsTest, RestoreAsksBeforeUnpackingIntoAFolderThatIsNotEmpty)
{
    backup(QStringLiteral("Hole 3"));
    fModel.ProjectContainer().CloseProject();
    const QString folder = restoreTarget() + QStringLiteral("/Hole 3");
    // No first, then Yes, on the same folder, which is refilled on each pass.
    for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
        SCOPED_TRACE(answer == QMessageBox::Yes ? "Yes" : "No");
        // A file of the project's name that is not a project: Yes replaces it with the archive's
        // copy, which is then opened.
        writeFile(folder + QStringLiteral("/Hole 3.Quenhollow"), "not a project");
        writeFile(folder + QStringLiteral("/notes.txt"), "mine");
        fUi->fMessages.clear();
        fUi->fMessageAnswer = answer;
        restore(backupFile(QStringLiteral("Hole 3.zip")), restoreTarget());
        ASSERT_EQ(fUi->fMessages.size(), 1);
        EXPECT_TRUE(fUi->fMessages[0].contains(QStringLiteral("is not empty")));
        // notes.txt is not in the archive, so it survives both answers.
        EXPECT_EQ(readFile(folder + QStringLiteral("/notes.txt")), "mine");
        if (answer == QMessageBox::No) {
            EXPECT_EQ(readFile(folder + QStringLiteral("/Hole 3.Quenhollow")), "not a project");
            EXPECT_EQ(fModel.ProjectContainer().Project(), nullptr);
        } else {
            ASSERT_NE(fModel.ProjectContainer().Project(), nullptr);
            EXPECT_EQ(projectFile(), folder + QStringLiteral("/Hole 3.Quenhollow"));
        }
    }
}

// With no project open the archive field starts empty: it waits for the user, nothing in it is wrong
// yet. A name of no archive is.
TEST_F(ArchiveCommandsTest, RestoreWithNoProjectOpenStartsWithAnEmptyFieldThatIsNotMarkedWrong)
{
    fModel.ProjectContainer().CloseProject();
    playDialog<Tfrm_MainRestoreDlg>(*fUi, [&](Tfrm_MainRestoreDlg &aDialog) {
        EXPECT_TRUE(aDialog.edtArchiveName->text().isEmpty());
        EXPECT_EQ(aDialog.edtArchiveName->Color(), QColor(Qt::white));
        EXPECT_FALSE(aDialog.btnRestore->isEnabled());
        // keyClicks types as a user would, so the field's change handling turns it red for an
        // archive that does not exist.
        QTest::keyClicks(aDialog.edtArchiveName, QStringLiteral("missing.zip"));
        EXPECT_EQ(aDialog.edtArchiveName->Color(), QColor(Qt::red));
        aDialog.btnCancel->click();
    });
    fCommands.ArchiveRestore();
}

// The archive fields start at what is there. Backup proposes the project's archive name, also for a
// project opened from its file on a machine whose log-format store lacks its format (its database
// keeps no archive name). Restore starts at the project's own archive when the backup folder holds
// it, else at the archive written there last, else empty and not marked wrong.
TEST_F(ArchiveCommandsTest, TheArchiveFieldsStartAtTheProjectsArchiveOrTheOneWrittenLast)
{
    const QString hole3 = projectFile();
    fModel.ProjectContainer().CloseProject();
    TvLogFormatContainer &store = *fModel.getLogFormatContainer();
    // The project's only log format is removed from the store, so the reopened project's format is
    // unknown there; Backup must still propose "Hole 3.zip".
    store.RemoveLogFormat(store.LogFormats()[0]);
    fModel.ProjectContainer().OpenProject(hole3);
    playDialog<Tfrm_MainBackupDlg>(*fUi, [&](Tfrm_MainBackupDlg &aDialog) {
        EXPECT_EQ(aDialog.edtArchiveName->text(), QStringLiteral("Hole 3.zip"));
        EXPECT_EQ(aDialog.edtArchiveName->Color(), QColor(Qt::white));
        aDialog.btnCancel->click();
    });
    fCommands.ArchiveBackup();

    // Written at fixed times, oldest first: the order is the files' times, not the clock's.
    const QDateTime noon(QDate(2026, 3, 2), QTime(12, 0));
    // Each file's modification time is set to noon plus aHoursLater hours, so the order comes from
    // those times whatever the clock says.
    const auto write = [&](const QString &aName, int aHoursLater) {
        writeFile(backupFile(aName), QByteArray("not opened"));
        QFile file(backupFile(aName));
        // Opened read-write because QFileDevice::setFileTime works only on an open file.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(noon.addSecs(aHoursLater * 3600), QFileDevice::FileModificationTime));
    };
    const struct
    {
        const char *fWritten;  // the archive written now; null: none
        bool fOpen;            // a project open
        const char *fProposed; // empty: the field starts empty
    } cases[] = {
        {nullptr, true, ""},
        {"Other.zip", true, "Other.zip"},
        {"Hole 3.zip", true, "Hole 3.zip"},
        {"Newest.zip", true, "Hole 3.zip"},
        {nullptr, false, "Newest.zip"},
    };
    // Pre-incremented, so the archives are one, two and three hours after noon.
    int hours = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fWritten ? c.fWritten : "none");
        if (c.fWritten)
            write(QString::fromUtf8(c.fWritten), ++hours);
        if (!c.fOpen)
            fModel.ProjectContainer().CloseProject();
        playDialog<Tfrm_MainRestoreDlg>(*fUi, [&](Tfrm_MainRestoreDlg &aDialog) {
            const QString proposed = QString::fromUtf8(c.fProposed);
            EXPECT_EQ(aDialog.edtArchiveName->text(), proposed.isEmpty() ? QString() : backupFile(proposed));
            EXPECT_EQ(aDialog.edtArchiveName->Color(), QColor(Qt::white)) << "nothing there is wrong";
            aDialog.btnCancel->click();
        });
        fCommands.ArchiveRestore();
    }
}

// --- Folder settings ---------------------------------------------------------------------------------

TEST_F(ArchiveCommandsTest, FolderSettingsAcceptOnlyExistingFoldersAndCancelChangesNothing)
{
    const QString projects = fDir.File(QStringLiteral("My projects"));
    const QString backups = fDir.File(QStringLiteral("My backups"));
    QDir().mkpath(projects);
    QDir().mkpath(backups);
    const QString missing = fDir.File(QStringLiteral("missing"));
    // The settings file must already exist, so that unchanged bytes after Cancel prove nothing was
    // saved.
    const QByteArray settingsBefore = readFile(TvProgramSettings::settingsFileName());
    ASSERT_FALSE(settingsBefore.isEmpty());

    playDialog<Tfrm_OptionsProgramFolders>(*fUi, [&](Tfrm_OptionsProgramFolders &aDialog) {
        EXPECT_EQ(aDialog.windowTitle(), QStringLiteral("Folder settings"));
        EXPECT_EQ(aDialog.edtProjectsDir->text(), fModel.Settings().getProjectsFolder());
        const struct
        {
            QString fProjects, fBackups;
            bool fEnabled;
        } cases[] = {{projects, backups, true}, {missing, backups, false}, {projects, missing, false}, {QString(), backups, false}};
        for (const auto &c : cases) {
            aDialog.edtProjectsDir->setText(c.fProjects);
            aDialog.edtBackupDir->setText(c.fBackups);
            EXPECT_EQ(aDialog.btnOK->isEnabled(), c.fEnabled) << c.fProjects.toStdString() << " " << c.fBackups.toStdString();
        }
        // The last case left OK disabled, so the click does nothing and Modified stays false.
        aDialog.btnOK->click();
        EXPECT_FALSE(aDialog.Modified()) << "a disabled OK does nothing";
        // A valid value followed by Cancel must still save nothing, neither in the file nor in the
        // live settings.
        aDialog.edtProjectsDir->setText(projects);
        aDialog.btnCancel->click();
    });
    fCommands.OptionsProgramFolders();
    EXPECT_EQ(readFile(TvProgramSettings::settingsFileName()), settingsBefore);
    EXPECT_NE(fModel.Settings().getProjectsFolder(), projects);

    playDialog<Tfrm_OptionsProgramFolders>(*fUi, [&](Tfrm_OptionsProgramFolders &aDialog) {
        aDialog.edtProjectsDir->setText(projects);
        // Browse for the backup folder takes the scripted UI's fFolder and writes it into its
        // field.
        fUi->fFolder = backups;
        aDialog.btnBrowseBackup->click();
        EXPECT_EQ(aDialog.edtBackupDir->text(), backups);
        aDialog.btnOK->click();
    });
    fCommands.OptionsProgramFolders();
    // A fresh settings object loaded from the file proves both folders reached the disk; the next
    // check covers the live settings.
    TvProgramSettings stored;
    stored.Load();
    EXPECT_EQ(stored.getProjectsFolder(), projects);
    EXPECT_EQ(stored.getBackupFolder(), backups);
    EXPECT_EQ(fModel.Settings().getBackupFolder(), backups);
}

// --- Help --------------------------------------------------------------------------------------------

class HelpCommandsTest : public ArchiveCommandsTest
{
protected:
    // The help files are looked for in the test folder's "program" subfolder while this fixture
    // lives, and the folder is reset afterwards.
    HelpCommandsTest() { vSetHelpFilesFolder(fDir.File(QStringLiteral("program"))); }
    ~HelpCommandsTest() override { vSetHelpFilesFolder(QString()); }
};

TEST_F(HelpCommandsTest, ManualAndLicenceOpenFromTheProgramsFolderOrSayWhyNot)
{
    // With no program for the file, the message names it and what to install to read it.
    const struct
    {
        QString fFileName;
        void (TvMainCommands::*fCommand)();
        QString fInstall;
    } commands[] = {
        {QStringLiteral("Quenhollow Kestrane Help Manual.pdf"), &TvMainCommands::HelpOpenManual,
         QStringLiteral("Install a PDF viewer, then choose Help > Open manual again.")},
        {QStringLiteral("Quenhollow Kestrane License.rtf"), &TvMainCommands::HelpLicence,
         QStringLiteral("Install a program that opens RTF documents (a word processor), then choose Help > Licence again.")},
    };
    // present: the file exists and the fixture's UI opens it; missing: there is no file;
    // noHandler: the file exists, but the UI finds no program for it.
    enum Situation { present, missing, noHandler };
    for (const auto &[fileName, command, install] : commands) {
        for (const Situation situation : {present, missing, noHandler}) {
            SCOPED_TRACE(fileName.toStdString() + " " + std::to_string(situation));
            const QString file = fDir.File(QStringLiteral("program/") + fileName);
            // Removed first, so a file written in an earlier pass cannot turn "missing" into
            // "present".
            QFile::remove(file);
            if (situation != missing)
                writeFile(file, "help");
            // For noHandler, the new UI is installed and the services that vSetUiServices returns
            // are kept for putting back; `scripted` names whichever UI the command will talk to.
            // In the other situations the new UI is never installed.
            auto ui = std::make_unique<NoHandlerUi>();
            ScriptedUi &scripted = situation == noHandler ? *ui : *fUi;
            auto previous = situation == noHandler ? vSetUiServices(std::move(ui)) : nullptr;
            fUi->fOpened.clear();
            fUi->fMessages.clear();

            (fCommands.*command)();

            // A missing file opens nothing and gives one message saying which file is missing.
            if (situation == missing) {
                EXPECT_TRUE(scripted.fOpened.isEmpty());
                ASSERT_EQ(scripted.fMessages.size(), 1);
                EXPECT_TRUE(scripted.fMessages[0].contains(fileName + QStringLiteral("\" is missing")))
                    << scripted.fMessages[0].toStdString();
            } else {
                EXPECT_EQ(scripted.fOpened, QList<QUrl>{QUrl::fromLocalFile(file)});
                // An existing file is handed to the desktop as a local-file URL. A refusal then
                // adds one message that names the file and says what to install.
                if (situation == present) {
                    EXPECT_TRUE(scripted.fMessages.isEmpty());
                } else {
                    ASSERT_EQ(scripted.fMessages.size(), 1);
                    EXPECT_EQ(scripted.fMessages[0],
                              QStringLiteral("No program on this computer is set up to open \"%1\".\n\n%2")
                                  .arg(QDir::toNativeSeparators(file), install));
                }
            }
            // Puts the fixture's UI back, so later passes and the fixture's teardown use it.
            if (previous)
                vSetUiServices(std::move(previous));
        }
    }
}

// The box gives the licence's own notice, names the licence and points to Help > Licence; Enter
// closes it from its text as from its button.
TEST_F(ArchiveCommandsTest, AboutBoxNamesTheProgramItsVersionAndTheLicenceReadOnly)
{
    QFile licence(QStringLiteral(KESTRANE_LICENSE_FILE));
    ASSERT_TRUE(licence.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(licence.readAll()).split(u'\n');
    QString notice;
    for (const QString &line : lines)
        if (line.startsWith(QStringLiteral("Copyright")))
            notice = line.trimmed();
    ASSERT_FALSE(notice.isEmpty());

    bool shown = false;
    playDialog<Tfrm_HelpAbout>(*fUi, [&](Tfrm_HelpAbout &aDialog) {
        shown = true;
        EXPECT_EQ(aDialog.windowTitle(), QStringLiteral("About Quenhollow Kestrane"));
        EXPECT_TRUE(aDialog.memAbout->isReadOnly());
        const QString text = aDialog.memAbout->toPlainText();
        EXPECT_TRUE(text.contains(QStringLiteral("Quenhollow Kestrane")));
        EXPECT_TRUE(text.contains(QStringLiteral("4.8.0")));
        EXPECT_TRUE(text.contains(notice)) << text.toStdString();
        EXPECT_TRUE(text.contains(lines.first().trimmed())) << "the licence's name";
        EXPECT_TRUE(text.contains(QStringLiteral("Help > Licence")));
        EXPECT_FALSE(text.contains(QStringLiteral("All rights reserved")));
        // Shown and focused on the read-only text, Return must still close the box as accepted, as
        // its button does.
        aDialog.show();
        aDialog.memAbout->setFocus();
        QTest::keyClick(aDialog.memAbout, Qt::Key_Return);
        EXPECT_FALSE(aDialog.isVisible());
        EXPECT_EQ(aDialog.result(), QDialog::Accepted);
    });
    fCommands.HelpAbout();
    EXPECT_TRUE(shown);
    // The global pointer to the box is null again once the command has returned.
    EXPECT_EQ(frm_HelpAbout, nullptr) << "the box is freed with the command";
}

} // namespace
