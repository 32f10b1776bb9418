#include "AppFixture.h"
#include "ChildProcess.h"
#include "TestSupport.h"
#include "vekCore/ZipFixtures.h"

#include "frmMainBackupDlg.h"
#include "frmMainRestoreDlg.h"
#include "frmProjectExcelExport.h"
#include "frmProjectSaveAs.h"
#include "vekMainCommands.h"

#include "images/vekImage.h"
#include "images/vekImageContainer.h"
#include "images/vekImageFiles.h"
#include "persistence/vekExceptions.h"
#include "persistence/vekTempFile.h"
#include "persistence/vekWriteProbe.h"
#include "platform/vekArchive.h"
#include "platform/vekCrashReport.h"
#include "platform/vekZipFile.h"
#include "project/vekProgramSettings.h"
#include "widgets/vekTKEdit.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopeGuard>

#include <cstring>
#include <cerrno>
#include <csignal>

#include <unistd.h>

// Save As, backup and restore cut short: killed half-way (a second run of the program that dies
// at a chosen point of its write), or stopped by a full disk. What they leave must neither stay for
// ever nor stop the user's next try.

namespace {

// A write probe that kills this process at its aAt-th pass.
void killAtPass(int aAt)
{
    vInstallWriteProbe([aAt, passes = 0](const QString &) mutable {
        if (++passes == aAt)
            ::kill(::getpid(), SIGKILL);
        return 0;
    });
}

// The project in aFile as another run of the program opens it.
std::unique_ptr<TvKRProject> openProject(const QString &aFile)
{
    auto project = std::make_unique<TvKRProject>();
    project->setFileName(aFile);
    project->OpenFile(project->getFileName());
    project->Load();
    return project;
}

// Opens the project aArgs[0] and saves it as aArgs[1], dying at write aArgs[2].
const ChildRole kSaveAsKilled("save-as-killed", [](const QStringList &aArgs) {
    const auto project = openProject(aArgs.value(0));
    killAtPass(aArgs.value(2).toInt());
    project->SaveAs(aArgs.value(1));
    return 1;
});

// Opens the project aArgs[0] and dies in a Save As to aArgs[1] while its photographs land: the
// database and every photograph are written beside their places, as the Save As writes them, and
// the photographs of the first aArgs[2] images are in place when the kill comes.
const ChildRole kSaveAsKilledLanding("save-as-killed-landing", [](const QStringList &aArgs) {
    const auto project = openProject(aArgs.value(0));
    const QString target = aArgs.value(1);
    const QString folder = QFileInfo(target).path();
    QDir().mkpath(folder);
    TvTempFileBeside database(target);
    std::vector<std::unique_ptr<TvPendingCopies>> photographs;
    for (const TvImage *image : project->ImageContainer().Images()) {
        photographs.push_back(std::make_unique<TvPendingCopies>());
        image->CopyFilesBeside(folder, *photographs.back());
    }
    for (int i = 0; i < aArgs.value(2).toInt(); ++i)
        photographs[size_t(i)]->Commit();
    ::kill(::getpid(), SIGKILL);
    return 1;
});

// Opens the project aArgs[0] and backs it up into aArgs[1], dying at write aArgs[2].
const ChildRole kBackupKilled("backup-killed", [](const QStringList &aArgs) {
    const auto project = openProject(aArgs.value(0));
    killAtPass(aArgs.value(2).toInt());
    project->BackupToFile(aArgs.value(1), true);
    return 1;
});

// Restores the archive aArgs[0] into the folder aArgs[1], dying at write aArgs[2]; with "replace"
// as aArgs[3] files already there are replaced.
const ChildRole kRestoreKilled("restore-killed", [](const QStringList &aArgs) {
    TvArchiver archiver(nullptr);
    archiver.setArchiveFileName(aArgs.value(0));
    archiver.fReplaceExisting = aArgs.value(3) == QLatin1String("replace");
    killAtPass(aArgs.value(2).toInt());
    archiver.RestoreToFolder(aArgs.value(1));
    return 1;
});

// Opens the project aArgs[0], places aArgs[1] free notes while its file is closed, so that they are
// all written by one save, and saves it, dying at the aArgs[2]-th write of that save into the file
// itself (the earlier writes went into its journal).
const ChildRole kSaveKilled("save-killed", [](const QStringList &aArgs) {
    const auto project = openProject(aArgs.value(0));
    TvDataMarker *notes = nullptr;
    for (TvDataMarker *marker : project->LogFormat().DataMarkerContainer().DataMarkers())
        if (marker->DataType() == TvDataMarker::dmFree)
            notes = marker;
    if (!notes)
        return 1;
    project->CloseFile();
    for (int i = 0; i < aArgs.value(1).toInt(); ++i)
        project->ItemLogs().FreeItemLog().PlaceFreeItem(notes, {10.0 + i % 300, 10.0 + i / 300});
    project->OpenFile(project->getFileName());
    const QString file = QFileInfo(project->getFileName()).canonicalFilePath();
    vInstallSystemWriteFault([file, at = aArgs.value(2).toInt(), passes = 0](const QString &aFile) mutable {
        if (aFile == file && ++passes == at)
            ::kill(::getpid(), SIGKILL);
        return 0;
    });
    project->Save();
    return 1;
});

// The files below the folder that are the program's temporary files, or belong to one.
QStringList tempFilesBelow(const QString &aFolder)
{
    static const QRegularExpression temporary(QStringLiteral("\\.[A-Za-z0-9]{6}\\.tmp"));
    return filesBelow(aFolder).filter(temporary);
}

// aFiles with the lock file of the open project aProject beside them, in the order filesBelow lists
// files: the lock is there for as long as the project is open.
QStringList withLockOf(const TvKRProject &aProject, QStringList aFiles)
{
    aFiles << QFileInfo(TvKRProject::LockFileNameFor(aProject.getFileName())).fileName();
    aFiles.sort();
    return aFiles;
}

QString messageOf(const std::function<void()> &aProc)
{
    try {
        aProc();
    } catch (const EvException &e) {
        return e.Message();
    }
    return {};
}

class CutShortWrites : public AppTest
{
protected:
    CutShortWrites()
    {
        for (const char *name : {"Tray 1.jpg", "Tray 2.jpg", "Tray 3.jpg"})
            add(QString::fromUtf8(name));
        // Tray 1 counts as rectified: its picture lies in Undistorted.
        writeFile(images().Images()[0]->getUndistortedImageFileName(), "rectified tray 1");
        fModel.ProjectContainer().SaveProject();
        // Replacing the earlier archive is agreed to.
        fUi->fMessageAnswer = QMessageBox::Yes;
    }
    ~CutShortWrites() override { vInstallWriteProbe({}); }

    QString projectFile() const { return fDir.File(QStringLiteral("Hole 3/Hole 3.Quenhollow")); }
    QString backupFile() const { return QDir(fModel.Settings().getBackupFolder()).filePath(QStringLiteral("Hole 3.zip")); }

    // File > Open on the project, as the user starts again after the crash.
    void reopen()
    {
        fUi->fFileToOpen = projectFile();
        fCommands.FileOpen();
        ASSERT_NE(fModel.ProjectContainer().Project(), nullptr);
    }
    // Hands the dialogs that follow to aPlay, but for a crash report, which is kept in fCrashReports.
    template <typename TDialog>
    void play(std::function<void(TDialog &)> aPlay)
    {
        fUi->fOnExecDialog = [this, aPlay = std::move(aPlay)](QDialog &aDialog) {
            if (auto *report = dynamic_cast<TvCrashReportDialog *>(&aDialog)) {
                fCrashReports << report->ReportText().toPlainText();
                return 0;
            }
            auto &dialog = dynamic_cast<TDialog &>(aDialog);
            aPlay(dialog);
            return dialog.result();
        };
    }
    // File > Save As into aFolder under aName.
    void saveAs(const QString &aFolder, const QString &aName)
    {
        play<Tfrm_ProjectSaveAs>([this, aFolder, aName](Tfrm_ProjectSaveAs &aDialog) {
            aDialog.edtProjectName->selectAll();
            QTest::keyClicks(aDialog.edtProjectName, aName);
            fUi->fFolder = aFolder;
            aDialog.btnBrowseForProjectFolder->click();
            aDialog.btnOK->click();
        });
        fCommands.FileSaveAs();
    }
    // Archive > Backup under the project's archive name, raw photographs included.
    void backup()
    {
        play<Tfrm_MainBackupDlg>([](Tfrm_MainBackupDlg &aDialog) {
            aDialog.ckIncludeRawImageFiles->setChecked(true);
            aDialog.btnBackup->click();
        });
        fCommands.ArchiveBackup();
    }
    // Archive > Restore of aArchive into aTarget.
    void restore(const QString &aArchive, const QString &aTarget)
    {
        play<Tfrm_MainRestoreDlg>([aArchive, aTarget](Tfrm_MainRestoreDlg &aDialog) {
            aDialog.edtArchiveName->setText(aArchive);
            aDialog.edtTargetFolder->setText(aTarget);
            aDialog.btnRestore->click();
        });
        fCommands.ArchiveRestore();
    }
    // Project > Export Project Data with every page, as a workbook (into the project's folder) or as
    // CSV files.
    void exportData(bool aAsCSV)
    {
        play<Tfrm_ProjectExcelExport>([aAsCSV](Tfrm_ProjectExcelExport &aDialog) {
            aDialog.rbCSV->setChecked(aAsCSV);
            aDialog.ConfirmExport();
        });
        fCommands.ProjectExportExcel();
    }

    QStringList fCrashReports;
    const QStringList fPhotographs{QStringLiteral("Raw/Tray 1.jpg"), QStringLiteral("Raw/Tray 2.jpg"),
                                   QStringLiteral("Raw/Tray 3.jpg"), QStringLiteral("Undistorted/Tray 1.jpg")};
    TvMainCommands fCommands{&fWindow, fModel};
};

} // namespace

// --- killed half-way ----------------------------------------------------------------------------------

TEST_F(CutShortWrites, aSaveAsKilledMidCopyLeavesNothingOnceTheUserTriesAgain)
{
    fModel.ProjectContainer().CloseProject();
    const QString copyFolder = fDir.File(QStringLiteral("Copy"));
    ChildProcess run(QStringLiteral("save-as-killed"),
                     {projectFile(), copyFolder + QStringLiteral("/Hole 3 copy.Quenhollow"), QStringLiteral("3")});
    ASSERT_EQ(run.WaitForExit(), -1) << "the Save As ran to its end";
    ASSERT_FALSE(tempFilesBelow(copyFolder + QStringLiteral("/Raw")).isEmpty()) << "the kill came before the copies";

    reopen();
    fUi->fMessages.clear();
    saveAs(copyFolder, QStringLiteral("Hole 3 copy"));
    EXPECT_TRUE(fUi->fMessages.isEmpty()) << "no photograph of the cut-short copy was in the way";
    EXPECT_EQ(project().getFileName(), copyFolder + QStringLiteral("/Hole 3 copy.Quenhollow"));
    EXPECT_EQ(filesBelow(copyFolder), withLockOf(project(), QStringList{QStringLiteral("Hole 3 copy.Quenhollow")} + fPhotographs));
}

// A large save killed after it began to write into the file (a crash, a power cut) leaves the file
// half written beside its journal. File > Open takes it for what it is: the project, rolled back to
// its last save, sound to the last page.
TEST_F(CutShortWrites, aProjectWhoseLargeSaveWasKilledOpensAsLastSaved)
{
    project().LogFormat().DataMarkerContainer().AddDataMarker(QStringLiteral("Notes"), TvDataMarker::dmFree);
    fModel.ProjectContainer().SaveProject();
    fModel.ProjectContainer().CloseProject();
    const QString journal = projectFile() + QStringLiteral("-journal");
    for (const int write : {2, 30, 300}) {
        SCOPED_TRACE(write);
        ChildProcess run(QStringLiteral("save-killed"), {projectFile(), QStringLiteral("20000"), QString::number(write)});
        ASSERT_EQ(run.WaitForExit(120000), -1) << "the save ran to its end";
        ASSERT_GT(QFileInfo(journal).size(), 0) << "the kill left no journal";

        fUi->fMessages.clear();
        reopen();
        EXPECT_TRUE(fUi->fMessages.isEmpty()) << fUi->fMessages.join(u'\n').toStdString();
        EXPECT_EQ(images().Count(), 3);
        EXPECT_EQ(project().ItemLogs().FreeItemLog().Count(), 0) << "the killed save is no part of the project";
        TvStatement check = project().Database()->Prepare(QStringLiteral("PRAGMA integrity_check;"));
        ASSERT_TRUE(check.Step());
        EXPECT_EQ(check.ColumnText(0), QStringLiteral("ok"));
        fModel.ProjectContainer().CloseProject();
    }
}

// The Save As was killed while its photographs landed: those in place under the new names are this
// project's photographs, not another project's, and its temporary copies are the program's own. The
// retry asks nothing and leaves the project and its photographs only.
TEST_F(CutShortWrites, aSaveAsKilledWhileItsPhotographsLandDoesNotStopItsRetry)
{
    fModel.ProjectContainer().CloseProject();
    for (int landed = 1; landed <= 3; ++landed) {
        SCOPED_TRACE(landed);
        const QString copyFolder = fDir.File(QStringLiteral("Copy %1").arg(landed));
        const QString copyFile = copyFolder + QStringLiteral("/Hole 3 copy.Quenhollow");
        ChildProcess run(QStringLiteral("save-as-killed-landing"), {projectFile(), copyFile, QString::number(landed)});
        ASSERT_EQ(run.WaitForExit(), -1) << "the Save As was not killed";
        ASSERT_TRUE(QFileInfo::exists(copyFolder + QStringLiteral("/Raw/Tray 1.jpg")));
        ASSERT_FALSE(tempFilesBelow(copyFolder).isEmpty());
        ASSERT_FALSE(QFileInfo::exists(copyFile));

        reopen();
        fUi->fMessages.clear();
        fUi->fMessageAnswer = QMessageBox::No;
        saveAs(copyFolder, QStringLiteral("Hole 3 copy"));
        EXPECT_TRUE(fUi->fMessages.isEmpty()) << fUi->fMessages.join(u'\n').toStdString();
        EXPECT_EQ(project().getFileName(), copyFile);
        EXPECT_EQ(filesBelow(copyFolder), withLockOf(project(), QStringList{QStringLiteral("Hole 3 copy.Quenhollow")} + fPhotographs));
        fModel.ProjectContainer().CloseProject();
    }
}

// Beside what the killed Save As left lies another project's photograph of the same name. The
// question names that one only, and a No leaves it and the landed photographs, but none of the
// program's temporary copies.
TEST_F(CutShortWrites, aNoToAnotherProjectsPhotographLeavesNoTemporaryCopies)
{
    fModel.ProjectContainer().CloseProject();
    const QString copyFolder = fDir.File(QStringLiteral("Copy"));
    writeFile(copyFolder + QStringLiteral("/Raw/Tray 3.jpg"), "another project's tray 3");
    ChildProcess run(QStringLiteral("save-as-killed-landing"),
                     {projectFile(), copyFolder + QStringLiteral("/Hole 3 copy.Quenhollow"), QStringLiteral("1")});
    ASSERT_EQ(run.WaitForExit(), -1) << "the Save As was not killed";
    ASSERT_FALSE(tempFilesBelow(copyFolder).isEmpty());

    reopen();
    fUi->fMessages.clear();
    fUi->fMessageAnswer = QMessageBox::No;
    saveAs(copyFolder, QStringLiteral("Hole 3 copy"));
    ASSERT_EQ(fUi->fMessages.size(), 1);
    EXPECT_TRUE(fUi->fMessages[0].contains(QStringLiteral("Raw/Tray 3.jpg"))) << fUi->fMessages[0].toStdString();
    EXPECT_FALSE(fUi->fMessages[0].contains(QStringLiteral("Tray 1.jpg"))) << fUi->fMessages[0].toStdString();
    EXPECT_EQ(project().getFileName(), projectFile());
    EXPECT_EQ(filesBelow(copyFolder), (QStringList{QStringLiteral("Raw/Tray 1.jpg"), QStringLiteral("Raw/Tray 3.jpg"),
                                                   QStringLiteral("Undistorted/Tray 1.jpg")}));
    EXPECT_EQ(readFile(copyFolder + QStringLiteral("/Raw/Tray 3.jpg")), "another project's tray 3");
}

TEST_F(CutShortWrites, aBackupKilledMidCopyLeavesTheOlderArchiveAndNothingElse)
{
    backup();
    const QByteArray older = readFile(backupFile());
    fModel.ProjectContainer().CloseProject();
    ChildProcess run(QStringLiteral("backup-killed"), {projectFile(), backupFile(), QStringLiteral("3")});
    ASSERT_EQ(run.WaitForExit(), -1) << "the backup ran to its end";
    const QString folder = QFileInfo(backupFile()).path();
    ASSERT_FALSE(tempFilesBelow(folder).isEmpty()) << "the kill came before the archive was begun";
    EXPECT_EQ(readFile(backupFile()), older);

    reopen();
    backup();
    EXPECT_EQ(filesBelow(folder), QStringList{QStringLiteral("Hole 3.zip")});
    EXPECT_EQ(zipEntryNames(backupFile()), QStringList{QStringLiteral("Hole 3.Quenhollow")} + fPhotographs);
}

TEST_F(CutShortWrites, aRestoreKilledMidUnpackDoesNotStopTheNextOne)
{
    backup();
    fModel.ProjectContainer().CloseProject();
    const QString target = fDir.File(QStringLiteral("Restored"));
    QDir().mkpath(target);
    const QString restored = target + QStringLiteral("/Hole 3");
    ChildProcess run(QStringLiteral("restore-killed"), {backupFile(), restored, QStringLiteral("2")});
    ASSERT_EQ(run.WaitForExit(), -1) << "the restore ran to its end";
    ASSERT_FALSE(filesBelow(restored).isEmpty()) << "the kill came before anything was unpacked";

    fUi->fMessages.clear();
    restore(backupFile(), target);
    EXPECT_TRUE(fUi->fMessages.isEmpty()) << fUi->fMessages.join(u'\n').toStdString();
    ASSERT_NE(fModel.ProjectContainer().Project(), nullptr) << "the restored project was not opened";
    EXPECT_EQ(project().getFileName(), restored + QStringLiteral("/Hole 3.Quenhollow"));
    EXPECT_EQ(filesBelow(restored), withLockOf(project(), zipEntryNames(backupFile())));
}

// A restore killed at any write of its unpacking, into a folder typed relative to the current
// folder: the next restore into it asks nothing, and the folder holds what the archive holds.
TEST_F(CutShortWrites, aRestoreKilledAnywhereIntoARelativeFolderDoesNotStopTheNextOne)
{
    backup();
    fModel.ProjectContainer().CloseProject();
    const QStringList entries = zipEntryNames(backupFile());
    const QString current = QDir::currentPath();
    const auto goBack = qScopeGuard([&] { QDir::setCurrent(current); });
    ASSERT_TRUE(QDir::setCurrent(fDir.Path()));
    for (int pass = 1; pass <= int(entries.size()); ++pass) {
        SCOPED_TRACE(pass);
        const QString target = QStringLiteral("Restored %1").arg(pass);
        QDir().mkpath(target);
        const QString restored = fDir.File(target + QStringLiteral("/Hole 3"));
        ChildProcess run(QStringLiteral("restore-killed"), {backupFile(), target + QStringLiteral("/Hole 3"), QString::number(pass)});
        ASSERT_EQ(run.WaitForExit(), -1) << "the restore ran to its end";
        ASSERT_FALSE(filesBelow(restored).isEmpty()) << "the kill came before anything was unpacked";

        fUi->fMessages.clear();
        fUi->fMessageAnswer = QMessageBox::No;
        EXPECT_NO_THROW(restore(backupFile(), target));
        EXPECT_TRUE(fUi->fMessages.isEmpty()) << fUi->fMessages.join(u'\n').toStdString();
        ASSERT_NE(fModel.ProjectContainer().Project(), nullptr) << "the restored project was not opened";
        EXPECT_EQ(project().getFileName(), restored + QStringLiteral("/Hole 3.Quenhollow"));
        EXPECT_EQ(filesBelow(restored), withLockOf(project(), entries));
        fModel.ProjectContainer().CloseProject();
    }
}

// The folder holds the user's notes beside what a killed restore left. The question comes before
// anything is deleted: a No leaves every file as it was, the restore's temporary copy too; a Yes
// restores and keeps the notes.
TEST_F(CutShortWrites, refusingARestoreIntoAFolderThatHoldsMoreThanAKilledRestoreLeftDeletesNothing)
{
    backup();
    fModel.ProjectContainer().CloseProject();
    const QString target = fDir.File(QStringLiteral("Restored"));
    const QString restored = target + QStringLiteral("/Hole 3");
    writeFile(restored + QStringLiteral("/notes.txt"), "the user's notes");
    ChildProcess run(QStringLiteral("restore-killed"), {backupFile(), restored, QStringLiteral("3")});
    ASSERT_EQ(run.WaitForExit(), -1) << "the restore ran to its end";
    const QStringList left = filesBelow(restored);
    ASSERT_GT(left.size() - tempFilesBelow(restored).size(), 2) << "the kill came before anything was unpacked";
    ASSERT_FALSE(tempFilesBelow(restored).isEmpty()) << "the kill came between two files";

    fUi->fMessages.clear();
    fUi->fMessageAnswer = QMessageBox::No;
    restore(backupFile(), target);
    ASSERT_EQ(fUi->fMessages.size(), 1);
    EXPECT_TRUE(fUi->fMessages[0].contains(QStringLiteral("is not empty"))) << fUi->fMessages[0].toStdString();
    EXPECT_EQ(filesBelow(restored), left);
    EXPECT_EQ(fModel.ProjectContainer().Project(), nullptr);

    fUi->fMessageAnswer = QMessageBox::Yes;
    restore(backupFile(), target);
    QStringList expected = zipEntryNames(backupFile()) << QStringLiteral("notes.txt");
    expected.sort();
    ASSERT_NE(fModel.ProjectContainer().Project(), nullptr) << "the restored project was not opened";
    EXPECT_EQ(filesBelow(restored), withLockOf(project(), expected));
    EXPECT_EQ(readFile(restored + QStringLiteral("/notes.txt")), "the user's notes");
}

// A file the killed restore wrote and somebody changed since is no longer the restore's to take
// away; the clean-up takes the others and leaves it.
TEST_F(CutShortWrites, clearingAKilledRestoreLeavesAFileChangedSince)
{
    backup();
    const struct
    {
        const char *fWhat;
        std::function<void(const QString &)> fChange;
    } changes[] = {
        {"rewritten", [](const QString &aFile) { writeFile(aFile, "a tray photographed again"); }},
        {"the same bytes, touched", [](const QString &aFile) {
             QFile file(aFile);
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             ASSERT_TRUE(file.setFileTime(QDateTime::fromSecsSinceEpoch(1000000000), QFileDevice::FileModificationTime));
         }},
    };
    int run = 0;
    for (const auto &c : changes) {
        SCOPED_TRACE(c.fWhat);
        const QString restored = fDir.File(QStringLiteral("Restored %1/Hole 3").arg(++run));
        ChildProcess killed(QStringLiteral("restore-killed"), {backupFile(), restored, QStringLiteral("3")});
        ASSERT_EQ(killed.WaitForExit(), -1) << "the restore ran to its end";
        const QStringList written = filesBelow(restored).filter(QRegularExpression(QStringLiteral("^[^.].*\\.jpg$")));
        ASSERT_FALSE(written.isEmpty()) << "the kill came before a photograph was unpacked";
        const QString changed = restored + u'/' + written.first();
        c.fChange(changed);
        const QByteArray kept = readFile(changed);

        EXPECT_TRUE(TvArchiver::HoldsMoreThanAnUnfinishedRestoreLeft(restored));
        TvArchiver::ClearUnfinishedRestore(restored);
        EXPECT_EQ(filesBelow(restored), QStringList{written.first()});
        EXPECT_EQ(readFile(changed), kept);
    }
}

// A file that was in the folder before the cut-short restore is no part of what it left: only
// what the restore itself wrote goes.
TEST_F(CutShortWrites, clearingACutShortRestoreTakesOnlyWhatItWrote)
{
    backup();
    const QString restored = fDir.File(QStringLiteral("Restored/Hole 3"));
    writeFile(restored + QStringLiteral("/notes.txt"), "the user's notes");
    writeFile(restored + QStringLiteral("/Raw/Tray 2.jpg"), "an older photograph");
    ChildProcess run(QStringLiteral("restore-killed"), {backupFile(), restored, QStringLiteral("3"), QStringLiteral("replace")});
    ASSERT_EQ(run.WaitForExit(), -1);

    TvArchiver::ClearUnfinishedRestore(restored);
    EXPECT_EQ(filesBelow(restored), (QStringList{QStringLiteral("Raw/Tray 2.jpg"), QStringLiteral("notes.txt")}));
    EXPECT_EQ(readFile(restored + QStringLiteral("/Raw/Tray 2.jpg")), "an older photograph");
}

// --- a full disk -------------------------------------------------------------------------------------

TEST_F(CutShortWrites, aFullDiskStopsEachWriteWithItsCauseAndLeavesEverythingAsItWas)
{
    backup();
    const QByteArray olderArchive = readFile(backupFile());
    const QString copyFolder = fDir.File(QStringLiteral("Copy"));
    const QString restored = fDir.File(QStringLiteral("Restored/Hole 3"));
    const struct
    {
        const char *fWhat;
        std::function<void()> fRun;
        std::function<void()> fCheck;
    } cases[] = {
        {"Save As", [&] { saveAs(copyFolder, QStringLiteral("Hole 3 copy")); },
         [&] {
             EXPECT_EQ(project().getFileName(), projectFile());
             EXPECT_TRUE(filesBelow(copyFolder).isEmpty());
         }},
        // The folder of its own that the Save As made goes again, with the photograph folders in it.
        {"Save As into a folder of its own",
         [&] {
             play<Tfrm_ProjectSaveAs>([&](Tfrm_ProjectSaveAs &aDialog) {
                 aDialog.edtProjectName->selectAll();
                 QTest::keyClicks(aDialog.edtProjectName, QStringLiteral("Hole 3 own"));
                 fUi->fFolder = copyFolder;
                 aDialog.btnBrowseForProjectFolder->click();
                 aDialog.ckCreateNewProjectFolder->setChecked(true);
                 aDialog.btnOK->click();
             });
             fCommands.FileSaveAs();
         },
         [&] {
             EXPECT_EQ(project().getFileName(), projectFile());
             EXPECT_FALSE(QFileInfo::exists(copyFolder + QStringLiteral("/Hole 3 own")));
         }},
        {"Backup", [&] { backup(); },
         [&] {
             EXPECT_EQ(project().ArchiveName(), QStringLiteral("Hole 3.zip"));
             EXPECT_EQ(readFile(backupFile()), olderArchive);
             EXPECT_EQ(filesBelow(QFileInfo(backupFile()).path()), QStringList{QStringLiteral("Hole 3.zip")});
         }},
        {"Restore", [&] { restore(backupFile(), QFileInfo(restored).path()); },
         [&] { EXPECT_TRUE(filesBelow(restored).isEmpty()); }},
    };
    QDir().mkpath(QFileInfo(restored).path());
    QDir().mkpath(copyFolder);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fWhat);
        vInstallWriteProbe([passes = 0](const QString &) mutable { return ++passes >= 2 ? ENOSPC : 0; });
        const QString message = messageOf(c.fRun);
        vInstallWriteProbe({});
        EXPECT_TRUE(message.contains(QString::fromLocal8Bit(std::strerror(ENOSPC)))) << message.toStdString();
        c.fCheck();
        ASSERT_NE(fModel.ProjectContainer().Project(), nullptr);
        EXPECT_NE(project().Database(), nullptr) << "the project goes on in its file";
    }
}

// --- a full disk, as the system tells it ---------------------------------------------------------

// Each command that writes, run as the menu runs it, on a disk that refuses its bytes (no file may
// grow past a limit, and the system refuses the rest as a full disk does): a plain message that
// names the file, says that the disk had no room, that nothing saved is lost and what to do, never
// the crash report; and once there is room again the same command works.
TEST_F(CutShortWrites, aFullDiskIsToldPlainlyWithWhatToDoByEveryCommandThatWrites)
{
    // Something in the project's folder too large for the room left: a scan that does not pack.
    const QString scan = fDir.File(QStringLiteral("Hole 3/Scans/scan.bin"));
    constexpr qint64 cRoom = 2 << 20;
    {
        QByteArray noise(2 * cRoom, Qt::Uninitialized);
        quint32 seed = 12345;
        for (char &byte : noise) {
            seed = seed * 1664525u + 1013904223u;
            byte = char(seed >> 24);
        }
        writeFile(scan, noise);
    }
    ASSERT_LT(QFileInfo(projectFile()).size(), cRoom / 4);
    const QString copyFolder = fDir.File(QStringLiteral("Copy"));
    const QString restoreFolder = fDir.File(QStringLiteral("Restored"));
    const QString tooLarge = QString::fromLocal8Bit(std::strerror(EFBIG));

    const auto room = [](qint64 aBytes) { return [aBytes] { return aBytes; }; };
    const struct
    {
        const char *fWhat;
        std::function<qint64()> fPrepare; // gives the bytes a file may hold
        std::function<void()> fRun;
        QString fFile;                    // as the message names it
        const char *fRetry;               // how the advice ends
    } cases[] = {
        {"Save on a full disk",
         [&] {
             add(QStringLiteral("Tray 4.jpg"));
             return qint64(0);
         },
         [&] { fCommands.FileSave(); }, QDir::toNativeSeparators(projectFile()), "save again"},
        {"Save when the disk fills up during it",
         [&] {
             for (int i = 5; i <= 40; ++i)
                 add(QStringLiteral("Tray %1.jpg").arg(i));
             return QFileInfo(projectFile()).size();
         },
         [&] { fCommands.FileSave(); }, QDir::toNativeSeparators(projectFile()), "save again"},
        // The backup failed, not a save: it is the backup that the user makes again.
        {"Backup, at its save", room(0), [&] { backup(); }, QDir::toNativeSeparators(projectFile()),
         "back up again: a backup saves the project first"},
        {"Backup, as it packs", room(cRoom), [&] { backup(); }, QDir::toNativeSeparators(backupFile()), "try again"},
        {"Restore", room(cRoom), [&] { restore(backupFile(), restoreFolder); },
         QDir::toNativeSeparators(QStringLiteral("Scans/scan.bin")), "try again"},
        {"Workbook export", room(2000), [&] { exportData(false); },
         QDir::toNativeSeparators(fDir.File(QStringLiteral("Hole 3/Hole 3.xlsx"))), "try again"},
        {"CSV export", room(0), [&] { exportData(true); },
         QDir::toNativeSeparators(fDir.File(QStringLiteral("Hole 3/Hole 3 Export/Cover Page.csv"))), "try again"},
        {"Save As", room(0), [&] { saveAs(copyFolder, QStringLiteral("Hole 3 copy")); },
         QDir::toNativeSeparators(copyFolder + QStringLiteral("/Hole 3 copy.Quenhollow")), "save again"},
    };
    QDir().mkpath(copyFolder);
    QDir().mkpath(restoreFolder);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fWhat);
        fUi->fMessages.clear();
        fCrashReports.clear();
        const qint64 bytes = c.fPrepare();
        play<QDialog>([](QDialog &) {});
        {
            const ScopedFileSizeLimit full(bytes);
            vRunGuarded(&fWindow, c.fRun);
        }
        EXPECT_EQ(fCrashReports, QStringList());
        const QStringList told = fUi->fMessages.filter(QStringLiteral("Nothing saved is lost"));
        EXPECT_EQ(told.size(), 1) << fUi->fMessages.join(QStringLiteral("\n----\n")).toStdString();
        const QString message = told.value(0);
        EXPECT_TRUE(message.contains(u'"' + c.fFile + u'"')) << message.toStdString();
        // Too large for the disk: freeing space would not help, another disk does.
        EXPECT_TRUE(message.contains(tooLarge + QStringLiteral(". The file is too large for this disk or for the limit "
                                                               "this program runs under. Nothing saved is lost: choose "
                                                               "another disk, one that takes larger files, and ")
                                     + QLatin1String(c.fRetry) + u'.'))
            << message.toStdString();
        EXPECT_FALSE(message.contains(QStringLiteral("free some space"))) << message.toStdString();
        EXPECT_FALSE(message.contains(QStringLiteral("SQLite3 error"))) << message.toStdString();
        EXPECT_FALSE(message.contains(QStringLiteral("Unknown error"))) << message.toStdString();
        EXPECT_FALSE(message.contains(QStringLiteral("ZIP_ERRNO"))) << message.toStdString();
        ASSERT_NE(fModel.ProjectContainer().Project(), nullptr);
        EXPECT_NE(project().Database(), nullptr) << "the project goes on in its file";

        // With room again, the same command does its work.
        fUi->fMessages.clear();
        fCrashReports.clear();
        vRunGuarded(&fWindow, c.fRun);
        EXPECT_EQ(fCrashReports, QStringList());
        EXPECT_EQ(fUi->fMessages.filter(QStringLiteral("Nothing saved is lost")), QStringList());
    }
    // What the saves could not write before is in the file now, as another run of the program finds it.
    EXPECT_EQ(TvKRProject::ReadImageNamesFromFile(projectFile()).size(), 40);
    EXPECT_EQ(readFile(restoreFolder + QStringLiteral("/Hole 3/Scans/scan.bin")), readFile(scan));
    EXPECT_EQ(project().getFileName(), copyFolder + QStringLiteral("/Hole 3 copy.Quenhollow"));
}
