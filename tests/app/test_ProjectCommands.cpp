/*
 * Tests the project commands of the main window with GoogleTest: the file-naming rule of New and
 * Save As, when the dialogs enable OK, and New, Open, Save, Save As, Close, Merge, Change Log
 * Format, Import Log Formats and Snap to Segments run through TvMainCommands on the fixture's open
 * project "Hole 3". The ProjectCommands fixture builds further project files on disk, scripts the
 * next modal dialog through fUi->fOnExecDialog and reads the open project's file back through a
 * second project object. Message boxes take their answers from fUi and leave their words in
 * fUi->fMessages, so tests compare the exact text. Many tests spoil a file first and check the
 * refusal, the open project and the files left behind.
 */
#include "AppFixture.h"
#include "TestSupport.h"
#include "FileFixtures.h"
#include "vekCore/ZipFixtures.h"

#include "frmProjectChangeLogFormat.h"
#include "frmProjectCreateNew.h"
#include "frmProjectMerge.h"
#include "frmProjectSaveAs.h"
#include "vekImportDialogParts.h"
#include "vekMainCommands.h"
#include "vekProjectFiles.h"

#include "core/vekSegments.h"
#include "items/vekItemLogs.h"
#include "persistence/vekChangedElsewhere.h"
#include "persistence/vekExceptions.h"
#include "persistence/vekSQLite.h"
#include "persistence/vekWriteProbe.h"
#include "platform/vekCrashReport.h"
#include "platform/vekFileLock.h"
#include "project/vekProgramSettings.h"
#include "widgets/vekTKEdit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QStatusBar>

#include <functional>

#include <unistd.h>

namespace {

// The project-file rule of New and Save As.
struct FileNameCase
{
    // The name as typed into the dialog, as UTF-8; it may be empty.
    const char *fName;
    // Whether the new-folder box is checked, which places the file in a subfolder named after the
    // project.
    bool fNewFolder;
    const char *fExpected; // under the base folder "/base"
};

// Worked rows: with the box checked, "Hole.4" gives the folder "Hole.4" but the file "Hole" plus
// the extension, so the text from the last dot onward is dropped from the file name alone;
// "Site.B.7" loses just ".7". An empty name yields the base folder with its separator and no file
// name.
const FileNameCase kFileNameCases[] = {
    {"Hole 4", true, "/base/Hole 4/Hole 4.Quenhollow"},
    {"Hole 4", false, "/base/Hole 4.Quenhollow"},
    {"Hole.4", true, "/base/Hole.4/Hole.Quenhollow"},
    {"Hole.4", false, "/base/Hole.Quenhollow"},
    {"Site.B.7", false, "/base/Site.B.Quenhollow"},
    {"", true, "/base/"},
    {"", false, "/base/"},
};

// Each row is checked twice, with the base folder given without and with its trailing separator,
// and both must give the same path, so no doubled separator may appear.
TEST(ProjectFileName, followsTheNameAndTheNewFolderBox)
{
    for (const FileNameCase &c : kFileNameCases) {
        // Labels a failure with the row's name, since the loop checks the whole table in one test.
        SCOPED_TRACE(c.fName);
        EXPECT_EQ(vProjectFileName(QStringLiteral("/base"), QString::fromUtf8(c.fName), c.fNewFolder),
                  QString::fromUtf8(c.fExpected));
        EXPECT_EQ(vProjectFileName(QStringLiteral("/base/"), QString::fromUtf8(c.fName), c.fNewFolder),
                  QString::fromUtf8(c.fExpected))
            << "a folder given with its trailing separator";
    }
}

TEST(ProjectFileName, refusesNamesThatLeadOutOfTheFolder)
{
    // Usable names hold spaces or ".." inside the name; refused ones start with a dot, are "." or
    // "..", or hold a forward or backward slash. The empty name counts as usable here: the dialog
    // test shows OK still disabled for it, but without a problem label.
    const std::pair<const char *, bool> cases[] = {
        {"Hole 4", true},   {"Hole..4", true},  {"", true},         {"../Hole 4", false}, {"..", false},
        {".", false},       {"Sub/Hole", false}, {"Sub\\Hole", false}, {".hidden", false},
    };
    for (const auto &[name, usable] : cases) {
        SCOPED_TRACE(name);
        // An empty text from vProjectNameProblem means the name is usable; otherwise the text
        // holds the problem.
        EXPECT_EQ(vProjectNameProblem(QString::fromUtf8(name)).isEmpty(), usable);
    }
}

} // namespace

// The commands over the main window and its model with the open project "Hole 3".
class ProjectCommands : public AppTest
{
protected:
    // New proposes its file under this folder, so the tests expect paths below fDir's "Projects";
    // the folder itself is not made here.
    ProjectCommands() { fModel.Settings().setProjectsFolder(fDir.File(QStringLiteral("Projects"))); }

    // The store's log formats by position: 0 is the fixture's "Format", and 1 is "Other" once a
    // test adds it.
    TvLogFormat *storeFormat(int aIdx) const { return fModel.getLogFormatContainer()->LogFormats()[aIdx]; }

    // A project file of the store's first log format holding an image of each photograph named,
    // copied into its folder's Raw.
    void makeProject(const QString &aFileName, const QStringList &aPhotographs)
    {
        // A project object of its own, kept apart from the fixture's open project.
        TvKRProject project(fModel.ProjectLinks());
        project.setFileName(aFileName);
        // omCreate makes the file; the log format is copied in and saved before photographs are
        // added, and the second Save writes the images.
        project.OpenFile(aFileName, TvKRProject::TvOpenMode::omCreate);
        project.CopyLogFormat(*storeFormat(0));
        project.Save();
        for (const QString &name : aPhotographs)
            project.ImageContainer().AddImage(photo(name));
        project.Save();
    }
    // "Hole 4" in aFolder with two photographs, beside "Hole 4 deeper", which shares one of them.
    void makeProjectAndSibling(const QString &aFolder)
    {
        // Both projects name "Shared tray.jpg", so its Raw file belongs to two projects, while
        // "Hole 4 tray.jpg" belongs to "Hole 4" alone.
        makeProject(aFolder + QStringLiteral("/Hole 4.Quenhollow"),
                    {QStringLiteral("Hole 4 tray.jpg"), QStringLiteral("Shared tray.jpg")});
        makeProject(aFolder + QStringLiteral("/Hole 4 deeper.Quenhollow"), {QStringLiteral("Shared tray.jpg")});
    }
    // The path of the fixture's current project, which changes with New, Open and Save As; it
    // needs an open project.
    QString ownFile() const { return project().getFileName(); }

    // A closed project file of its own beside the open one, with one photograph.
    QString otherProject(const QString &aName)
    {
        // For "Hole 5" this is fDir's "Hole 5/Hole 5" plus the extension, and the photograph is
        // "Hole 5 tray.jpg", the name the merge and open tests look for.
        const QString file = fDir.File(aName + u'/' + aName + QStringLiteral(".Quenhollow"));
        TvKRProject other(fModel.ProjectLinks());
        other.setFileName(file);
        other.OpenFile(file, TvKRProject::TvOpenMode::omCreate);
        other.CopyLogFormat(*storeFormat(0));
        other.Save();
        other.ImageContainer().AddImage(photo(aName + QStringLiteral(" tray.jpg")));
        other.Save();
        return file;
    }

    // Counts the dialogs that open from here on (a crash report is one), closing each.
    void countDialogs()
    {
        // Every dialog is rejected, so none of them does its work; a count of zero after a failing
        // command shows the failure reached a plain message box instead of the crash report.
        fDialogsShown = 0;
        fUi->fOnExecDialog = [this](QDialog &) {
            ++fDialogsShown;
            return int(QDialog::Rejected);
        };
    }
    // Set through countDialogs and read by the tests that call it.
    int fDialogsShown = 0;

    // The project file goes while a backup packs the folder, so the backup cannot open it again.
    void loseTheFileDuringABackup(const QString &aFile)
    {
        // The probe renames the project file when the backup writes and returns 0, letting the
        // write go on; the file is then missing when the backup tries to open the project again.
        vInstallWriteProbe([&](const QString &) {
            QFile::rename(aFile, aFile + QStringLiteral(".gone"));
            return 0;
        });
        // Removes the probe on every way out of this helper, an ASSERT's early return included, so
        // later writes are left alone.
        const auto noProbe = qScopeGuard([] { vInstallWriteProbe({}); });
        QDir().mkpath(fDir.File(QStringLiteral("Backups")));
        // The backup throws because it cannot open the file again.
        EXPECT_THROW(project().BackupToFile(fDir.File(QStringLiteral("Backups/Hole 3.zip")), true), EvException);
        // Without a database the project can no longer be saved; the tests that call this helper
        // start from that state.
        ASSERT_EQ(project().Database(), nullptr) << "the project file was still there";
    }

    // Plays the user in the next dialog of type D.
    template <typename D>
    void onDialog(std::function<void(D &)> aPlay)
    {
        // The handler stays installed for later dialogs too, until a test replaces it or sets it
        // to nullptr.
        fUi->fOnExecDialog = [aPlay](QDialog &aDialog) {
            auto *dialog = dynamic_cast<D *>(&aDialog);
            // A dialog of another type fails the test and is not played, but its own result is
            // still returned.
            EXPECT_NE(dialog, nullptr) << "another dialog than expected";
            if (dialog)
                aPlay(*dialog);
            // Returns whatever result the play left the dialog with, so a click on OK that the
            // dialog refuses still comes back as Rejected.
            return aDialog.result();
        };
    }

    // Adds "<aName>.jpg" to the open project and queues that image for rectification; callers pass
    // different names so the photographs differ.
    void queuePhotograph(const QString &aName) { fModel.Undistorter().AddImageToQueue(add(aName + QStringLiteral(".jpg"))); }

    // The open project as a second reader finds it in its file.
    std::unique_ptr<TvKRProject> stored() const
    {
        // A second reader of the open project's file, separate from the project in memory, so
        // checks see what was written to disk.
        auto copy = std::make_unique<TvKRProject>(fModel.ProjectLinks());
        copy->setFileName(ownFile());
        copy->OpenFile(copy->getFileName());
        copy->Load();
        return copy;
    }

    // Built over the fixture's window and model, which the AppTest base has constructed before
    // this member.
    TvMainCommands fCommands{&fWindow, fModel};
};

TEST_F(ProjectCommands, okIsEnabledOnlyForAUsableNameAnExistingFolderAndForNewALogFormat)
{
    const QString base = fDir.File(QStringLiteral("Projects"));
    QDir().mkpath(base);
    // One row per dialog state: three inputs, then the expected enabling of New's OK and of Save
    // As's OK, and whether New names a problem.
    struct Case
    {
        const char *fName;
        bool fFolderExists;
        bool fFormatChosen;
        bool fNewEnabled;
        bool fSaveAsEnabled;
        bool fNameRefused; // the dialog says why
    };
    // Rows read: an empty name disables both without a problem label; a missing folder disables
    // both; no chosen format disables New but not Save As; names leading out of the folder disable
    // both and show the label.
    const Case cases[] = {
        {"Hole 4", true, true, true, true, false},      {"", true, true, false, false, false},
        {"Hole 4", false, true, false, false, false},    {"Hole 4", true, false, false, true, false},
        {"../Hole 4", true, true, false, false, true},   {"a/b", true, true, false, false, true},
        {"..", true, true, false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fName);
        // A fresh dialog per row, so typed text from the row before is gone.
        Tfrm_ProjectCreateNew dialog(&fWindow);
        dialog.setLogFormatContainer(fModel.getLogFormatContainer());
        // The folder is either the made "Projects" folder or one that was never made.
        dialog.setProjectFolder(c.fFolderExists ? base : fDir.File(QStringLiteral("missing")));
        QTest::keyClicks(dialog.edtProjectName, QString::fromUtf8(c.fName));
        // Index -1 clears the choice, the state of a store with several formats and none picked.
        dialog.cbxLogFormats->setCurrentIndex(c.fFormatChosen ? 0 : -1);
        EXPECT_EQ(dialog.btnOK->isEnabled(), c.fNewEnabled);
        // isVisibleTo asks relative to the dialog, which is never shown itself.
        EXPECT_EQ(dialog.lblNameProblem->isVisibleTo(&dialog), c.fNameRefused);

        // Save As asks for no log format.
        Tfrm_ProjectSaveAs saveAs(&fWindow);
        // Save As gets the same folder and name but no log format container.
        saveAs.setProjectFolder(c.fFolderExists ? base : fDir.File(QStringLiteral("missing")));
        QTest::keyClicks(saveAs.edtProjectName, QString::fromUtf8(c.fName));
        EXPECT_EQ(saveAs.btnOK->isEnabled(), c.fSaveAsEnabled);
    }
}

// The store's only log format is the project's without a choice; among several, the dialog says
// that one must be chosen until it is.
TEST_F(ProjectCommands, newChoosesTheOnlyLogFormatAndAsksForAChoiceAmongSeveral)
{
    const QString base = fDir.File(QStringLiteral("Projects"));
    QDir().mkpath(base);
    // Sets up a New dialog the same way for both halves: the store, the made folder and the name
    // "Hole 4".
    const auto open = [&](Tfrm_ProjectCreateNew &aDialog) {
        aDialog.setLogFormatContainer(fModel.getLogFormatContainer());
        aDialog.setProjectFolder(base);
        QTest::keyClicks(aDialog.edtProjectName, QStringLiteral("Hole 4"));
    };
    {
        Tfrm_ProjectCreateNew dialog(&fWindow);
        open(dialog);
        // The store's single format, named "Format", is selected without the user choosing.
        EXPECT_EQ(dialog.cbxLogFormats->currentText(), QStringLiteral("Format"));
        EXPECT_TRUE(dialog.btnOK->isEnabled());
        EXPECT_FALSE(dialog.lblChooseLogFormat->isVisibleTo(&dialog));
        EXPECT_FALSE(dialog.lblNoLogFormat->isVisibleTo(&dialog));
        dialog.btnOK->click();
        // The chosen format is the store's own object, compared by address.
        EXPECT_EQ(dialog.ChosenLogFormat(), storeFormat(0));
    }

    // The store now holds "Format" at 0 and "Other" at 1.
    fModel.getLogFormatContainer()->AddLogFormat(QStringLiteral("Other"));
    Tfrm_ProjectCreateNew dialog(&fWindow);
    open(dialog);
    // With two formats none is preselected, so OK waits.
    EXPECT_EQ(dialog.cbxLogFormats->currentIndex(), -1);
    EXPECT_FALSE(dialog.btnOK->isEnabled());
    EXPECT_TRUE(dialog.lblChooseLogFormat->isVisibleTo(&dialog));
    // Checks just that the label asks to choose; its exact words are free.
    EXPECT_TRUE(dialog.lblChooseLogFormat->text().contains(QStringLiteral("choose"))) << dialog.lblChooseLogFormat->text().toStdString();
    EXPECT_FALSE(dialog.lblNoLogFormat->isVisibleTo(&dialog));
    // Picking "Other" enables OK and hides the prompt again.
    dialog.cbxLogFormats->setCurrentIndex(1);
    EXPECT_TRUE(dialog.btnOK->isEnabled());
    EXPECT_FALSE(dialog.lblChooseLogFormat->isVisibleTo(&dialog));
    dialog.btnOK->click();
    EXPECT_EQ(dialog.ChosenLogFormat(), storeFormat(1));
}

TEST_F(ProjectCommands, theDialogsShowFieldsThatCannotBeTypedInto)
{
    Tfrm_ProjectCreateNew create(&fWindow);
    create.setProjectFolder(fDir.Path());
    QTest::keyClicks(create.edtProjectName, QStringLiteral("Hole 9"));
    // With the new-folder box checked by default, "Hole 9" proposes fDir's "Hole 9/Hole 9" plus
    // the extension.
    const QString proposed = create.edtProjectFileName->text();
    EXPECT_EQ(proposed, fDir.File(QStringLiteral("Hole 9/Hole 9.Quenhollow")));
    // The folder field shows the subfolder with a trailing separator.
    EXPECT_EQ(create.edtProjectFolder->text(), fDir.File(QStringLiteral("Hole 9/")));
    Tfrm_ProjectMerge merge(&fWindow);
    // The merge dialog's project name field is checked too; the merge tests fill it through
    // Browse.
    for (TvTKEdit *field : {create.edtProjectFolder, create.edtProjectFileName, merge.edtMergeProjectName}) {
        const QString before = field->text();
        // Typing a path and a Backspace must leave each field's text as it was.
        QTest::keyClicks(field, QStringLiteral("x/../"));
        QTest::keyClick(field, Qt::Key_Backspace);
        EXPECT_EQ(field->text(), before);
        EXPECT_TRUE(field->ReadOnly());
    }
    // The getter still gives the proposed file, so nothing typed reached it.
    EXPECT_EQ(create.getProjectFileName(), proposed);
    // The folder fields of New and Save As look like what they are: filled like the dialog behind
    // them, not white as a field that takes typing.
    Tfrm_ProjectSaveAs saveAs(&fWindow);
    // Both dialogs share TvProjectFileDialog, which owns the folder and name fields checked here.
    for (TvProjectFileDialog *dialog : {static_cast<TvProjectFileDialog *>(&create), static_cast<TvProjectFileDialog *>(&saveAs)}) {
        // The read-only folder field takes the window colour of the dialog's palette, unlike the
        // name field.
        EXPECT_EQ(dialog->edtProjectFolder->Color(), dialog->palette().color(QPalette::Window));
        EXPECT_NE(dialog->edtProjectFolder->Color(), dialog->edtProjectName->Color());
    }

    // Unchecking the box puts the file straight into the base folder.
    create.ckCreateNewProjectFolder->click();
    // Unchecked, "Hole 9" gives fDir's "Hole 9" plus the extension, with no subfolder.
    EXPECT_EQ(create.edtProjectFileName->text(), fDir.File(QStringLiteral("Hole 9.Quenhollow")));
}

TEST_F(ProjectCommands, newMakesTheProjectWithTheChosenLogFormatAndShowsSummary)
{
    // Starts away from page 0 to show that New turns to the summary page.
    fWindow.PageControl()->setCurrentIndex(2);
    onDialog<Tfrm_ProjectCreateNew>([](Tfrm_ProjectCreateNew &aDialog) {
        // The new-folder box starts checked for New.
        EXPECT_TRUE(aDialog.ckCreateNewProjectFolder->isChecked());
        QTest::keyClicks(aDialog.edtProjectName, QStringLiteral("Hole 4"));
        aDialog.cbxLogFormats->setCurrentIndex(0);
        aDialog.btnOK->click();
    });
    fCommands.FileNew();
    // Projects folder from the fixture, subfolder from the checked box.
    const QString expected = fDir.File(QStringLiteral("Projects/Hole 4/Hole 4.Quenhollow"));
    EXPECT_EQ(ownFile(), expected);
    EXPECT_TRUE(QFile::exists(expected));
    // The project took the store's first format, matched by GUID.
    EXPECT_EQ(project().LogFormat().IDGUID(), storeFormat(0)->IDGUID());
    EXPECT_EQ(fWindow.PageControl()->currentIndex(), 0);
    // No question was needed: the file did not exist before.
    EXPECT_TRUE(fUi->fMessages.isEmpty());
}

TEST_F(ProjectCommands, newAnsweringOverwriteNoThenCancelMakesAndDeletesNothing)
{
    const QString existing = fDir.File(QStringLiteral("Projects/Hole 4/Hole 4.Quenhollow"));
    // A file stands where New will propose "Hole 4", so New asks whether to overwrite it.
    writeFile(existing, "what was there");
    const QString before = ownFile();
    // The single answer, No, goes to that overwrite question.
    fUi->fMessageAnswers = {QMessageBox::No};
    bool stayedOpen = false;
    onDialog<Tfrm_ProjectCreateNew>([&](Tfrm_ProjectCreateNew &aDialog) {
        QTest::keyClicks(aDialog.edtProjectName, QStringLiteral("Hole 4"));
        aDialog.cbxLogFormats->setCurrentIndex(0);
        aDialog.btnOK->click();
        // After OK and No the dialog has not accepted and chose no format: it stays open for
        // another name, and Cancel then closes it.
        stayedOpen = aDialog.result() == QDialog::Rejected && aDialog.ChosenLogFormat() == nullptr;
        aDialog.btnCancel->click();
    });
    fCommands.FileNew();
    EXPECT_TRUE(stayedOpen);
    // The question was asked once, before anything was written.
    EXPECT_EQ(fUi->fMessages, QStringList{"Project file already exists! Overwrite?"});
    EXPECT_EQ(readFile(existing), QByteArray("what was there"));
    EXPECT_EQ(ownFile(), before);
    // The Projects folder holds just the "Hole 4" folder the test made, so no other folder was
    // created.
    EXPECT_EQ(QDir(fDir.File(QStringLiteral("Projects"))).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList{"Hole 4"});
}

TEST_F(ProjectCommands, saveAsToTheOwnFileIsAPlainSaveAndToAnotherNameMovesTheProject)
{
    const QString own = ownFile();
    // Gives the project one image, which the file is checked for after the plain save.
    add(QStringLiteral("A.jpg"));
    // Yes to the overwrite question that Save As asks for the project's own file.
    fUi->fMessageAnswers = {QMessageBox::Yes};
    onDialog<Tfrm_ProjectSaveAs>([&](Tfrm_ProjectSaveAs &aDialog) {
        EXPECT_EQ(aDialog.edtProjectName->text(), QStringLiteral("Hole 3"));
        // Save As starts with the new-folder box unchecked, so the proposal is the project's own
        // file.
        EXPECT_FALSE(aDialog.ckCreateNewProjectFolder->isChecked());
        EXPECT_EQ(aDialog.getProjectFileName(), own);
        aDialog.btnOK->click();
    });
    fCommands.FileSaveAs();
    // The own file counts as existing, so the question comes, yet the result is a plain save.
    EXPECT_EQ(fUi->fMessages, QStringList{"Project file already exists! Overwrite?"});
    EXPECT_EQ(ownFile(), own);
    // Read back through a second reader, so the image is on disk.
    EXPECT_EQ(stored()->ImageContainer().Count(), 1) << "the project's own file still holds it all";

    fUi->fMessages.clear();
    onDialog<Tfrm_ProjectSaveAs>([](Tfrm_ProjectSaveAs &aDialog) {
        // selectAll makes the typed name replace "Hole 3" rather than extend it.
        aDialog.edtProjectName->selectAll();
        QTest::keyClicks(aDialog.edtProjectName, QStringLiteral("Hole 3b"));
        aDialog.btnOK->click();
    });
    fCommands.FileSaveAs();
    // "Hole 3b" did not exist, so nothing was asked.
    EXPECT_TRUE(fUi->fMessages.isEmpty());
    // Same folder, new name, since the box stays unchecked.
    EXPECT_EQ(ownFile(), fDir.File(QStringLiteral("Hole 3/Hole 3b.Quenhollow")));
    EXPECT_TRUE(QFile::exists(ownFile()));
    EXPECT_TRUE(QFile::exists(own)) << "the old file stays";

    // Cancel saves nothing anywhere.
    onDialog<Tfrm_ProjectSaveAs>([](Tfrm_ProjectSaveAs &aDialog) {
        aDialog.edtProjectName->selectAll();
        QTest::keyClicks(aDialog.edtProjectName, QStringLiteral("Hole 3c"));
        aDialog.btnCancel->click();
    });
    fCommands.FileSaveAs();
    // Cancel after typing writes no file under the typed name.
    EXPECT_FALSE(QFile::exists(fDir.File(QStringLiteral("Hole 3/Hole 3c.Quenhollow"))));
}

// Save As into a folder where another project keeps photographs of the same names replaces them
// only after the user agreed to it, with the files named; No writes nothing anywhere.
TEST_F(ProjectCommands, saveAsReplacesAnotherProjectsPhotographsOnlyWhenTheUserAgrees)
{
    // Two photographs; Tray 1 alone gets a rectified file below, so its names are the ones that
    // collide.
    add(QStringLiteral("Tray 1.jpg"));
    add(QStringLiteral("Tray 2.jpg"));
    // Writes Tray 1's file in the project's Undistorted folder with known bytes, checked after the
    // copy.
    writeFile(images().Images()[0]->getUndistortedImageFileName(), "rectified tray 1");
    const QString own = ownFile();
    const QString shared = fDir.File(QStringLiteral("Shared"));
    // Files of another project in the target folder with the names Tray 1's raw and rectified
    // images would take.
    const QStringList theirs{QStringLiteral("Raw/Tray 1.jpg"), QStringLiteral("Undistorted/Tray 1.jpg")};
    // No first, then Yes; the other project's files are written again at the start of each round.
    for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
        SCOPED_TRACE(answer == QMessageBox::Yes ? "Yes" : "No");
        for (const QString &name : theirs)
            writeFile(shared + u'/' + name, "another project's photograph");
        fUi->fMessages.clear();
        fUi->fMessageAnswers = {answer};
        onDialog<Tfrm_ProjectSaveAs>([&](Tfrm_ProjectSaveAs &aDialog) {
            aDialog.edtProjectName->selectAll();
            QTest::keyClicks(aDialog.edtProjectName, QStringLiteral("Hole 3b"));
            // Browse takes its folder from fUi->fFolder, so it is set before the click.
            fUi->fFolder = shared;
            aDialog.btnBrowseForProjectFolder->click();
            aDialog.btnOK->click();
        });
        fCommands.FileSaveAs();
        // Exactly one question, naming both clashing files in native separators.
        ASSERT_EQ(fUi->fMessages.size(), 1);
        for (const QString &name : theirs)
            EXPECT_TRUE(fUi->fMessages[0].contains(QDir::toNativeSeparators(shared + u'/' + name))) << name.toStdString();
        // Tray 2 clashes with nothing, so it is not named.
        EXPECT_FALSE(fUi->fMessages[0].contains(QStringLiteral("Tray 2.jpg"))) << "nothing was in Tray 2's way";
        if (answer == QMessageBox::No) {
            // No: the project stays in its own file and the other project's files keep their
            // bytes.
            EXPECT_EQ(ownFile(), own);
            EXPECT_FALSE(QFile::exists(shared + QStringLiteral("/Hole 3b.Quenhollow")));
            for (const QString &name : theirs)
                EXPECT_EQ(readFile(shared + u'/' + name), "another project's photograph");
        } else {
            // Yes: the project moved; its raw Tray 1 replaced theirs, its rectified file was
            // copied beside it, and Tray 2 came along.
            EXPECT_EQ(ownFile(), shared + QStringLiteral("/Hole 3b.Quenhollow"));
            EXPECT_EQ(readFile(shared + QStringLiteral("/Raw/Tray 1.jpg")), readFile(fDir.File(QStringLiteral("Hole 3/Raw/Tray 1.jpg"))));
            EXPECT_EQ(readFile(shared + QStringLiteral("/Undistorted/Tray 1.jpg")), "rectified tray 1");
            EXPECT_TRUE(QFile::exists(shared + QStringLiteral("/Raw/Tray 2.jpg")));
        }
    }
}

// New over an existing project takes that project's photographs with it once the user agreed to
// their deletion, with the files named. A file that project did not own, or a photograph that another
// project in the folder uses too, stays; No makes nothing and deletes nothing.
TEST_F(ProjectCommands, newOverAProjectDeletesThePhotographsItNamedAndNothingElse)
{
    const QString folder = fDir.File(QStringLiteral("Hole 4"));
    const QString file = folder + QStringLiteral("/Hole 4.Quenhollow");
    // "Hole 4" names its own tray and the shared one; "Hole 4 deeper" names the shared one alone.
    makeProjectAndSibling(folder);
    // The rectified file of "Hole 4 tray.jpg", also owned by "Hole 4".
    writeFile(folder + QStringLiteral("/Undistorted/Hole 4 tray.jpg"), "rectified");
    // A file in Raw that no project names.
    writeFile(folder + QStringLiteral("/Raw/my own.jpg"), "the user's");
    // The files the question must name and that Yes deletes.
    const QStringList named{QStringLiteral("Raw/Hole 4 tray.jpg"), QStringLiteral("Undistorted/Hole 4 tray.jpg")};
    // Files that must stay and go unnamed: one is used by the sibling, one by no project.
    const QStringList kept{QStringLiteral("Raw/Shared tray.jpg"), QStringLiteral("Raw/my own.jpg")};

    for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
        SCOPED_TRACE(answer == QMessageBox::Yes ? "Yes" : "No");
        fUi->fMessages.clear();
        // The first Yes goes to the overwrite question, the second answer to the question about
        // deleting photographs.
        fUi->fMessageAnswers = {QMessageBox::Yes, answer};
        onDialog<Tfrm_ProjectCreateNew>([&](Tfrm_ProjectCreateNew &aDialog) {
            QTest::keyClicks(aDialog.edtProjectName, QStringLiteral("Hole 4"));
            // Browse sets the base folder to fDir; with the box checked the proposal is exactly
            // the "Hole 4" project's file.
            fUi->fFolder = fDir.Path();
            aDialog.btnBrowseForProjectFolder->click();
            aDialog.cbxLogFormats->setCurrentIndex(0);
            aDialog.btnOK->click();
        });
        fCommands.FileNew();
        // Two questions, in that order.
        ASSERT_EQ(fUi->fMessages.size(), 2);
        EXPECT_EQ(fUi->fMessages[0], QStringLiteral("Project file already exists! Overwrite?"));
        for (const QString &name : named)
            EXPECT_TRUE(fUi->fMessages[1].contains(QDir::toNativeSeparators(folder + u'/' + name))) << name.toStdString();
        for (const QString &name : kept)
            EXPECT_FALSE(fUi->fMessages[1].contains(QFileInfo(name).fileName())) << name.toStdString();
        for (const QString &name : kept)
            EXPECT_TRUE(QFile::exists(folder + u'/' + name)) << name.toStdString();
        if (answer == QMessageBox::No) {
            // No: New made nothing, so the open project is not "Hole 4" and its file still lists
            // two images.
            EXPECT_NE(ownFile(), file);
            EXPECT_EQ(TvKRProject::ReadImageNamesFromFile(file).size(), 2) << "the old project is still there";
            for (const QString &name : named)
                EXPECT_TRUE(QFile::exists(folder + u'/' + name)) << name.toStdString();
        } else {
            // Yes: New replaced the project, which starts empty, and its own files are gone.
            EXPECT_EQ(ownFile(), file);
            EXPECT_EQ(images().Count(), 0);
            for (const QString &name : named)
                EXPECT_FALSE(QFile::exists(folder + u'/' + name)) << name.toStdString();
        }
    }
}

// New over a project whose folder holds a sibling project that cannot be read: the sibling may use
// any of the replaced project's photographs, so every one of them stays, and none is offered for
// deletion.
TEST_F(ProjectCommands, newOverAProjectKeepsEveryPhotographWhenASiblingCannotBeRead)
{
    // Three ways to spoil the sibling "Hole 4 deeper", each run in its own folder.
    const struct
    {
        const char *fWhat;
        std::function<void(const QString &aSibling)> fSpoil;
    } cases[] = {
        {"may not be read", [](const QString &aSibling) { QFile::setPermissions(aSibling, QFileDevice::WriteOwner); }},
        {"a save cut short by a crash",
         [](const QString &aSibling) {
             // The sibling is moved aside and copied back to its own name through
             // copyWithHotJournal with an update of its Images table; the moved-aside file is then
             // removed.
             const QString scratch = aSibling + QStringLiteral(".scratch");
             ASSERT_TRUE(QFile::rename(aSibling, scratch));
             copyWithHotJournal(scratch, QStringLiteral("UPDATE Images SET Data = zeroblob(20000);"), aSibling);
             QFile::remove(scratch);
         }},
        {"damaged", [](const QString &aSibling) {
             // Keeps the first half of the sibling's bytes.
             const QByteArray bytes = readFile(aSibling);
             writeFile(aSibling, bytes.left(bytes.size() / 2));
         }},
    };
    // run numbers the cases' folders "Case 1", "Case 2" and "Case 3", so no case sees another's
    // files.
    int run = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fWhat);
        const QString parent = fDir.File(QStringLiteral("Case %1").arg(++run));
        const QString folder = parent + QStringLiteral("/Hole 4");
        const QString file = folder + QStringLiteral("/Hole 4.Quenhollow");
        const QString sibling = folder + QStringLiteral("/Hole 4 deeper.Quenhollow");
        makeProjectAndSibling(folder);
        c.fSpoil(sibling);
        // Gives back read and write permission on every way out, so the write-only sibling of the
        // first case can be removed with the temporary folder.
        const auto readable = qScopeGuard([&] { QFile::setPermissions(sibling, QFileDevice::ReadOwner | QFileDevice::WriteOwner); });
        const QStringList photographs{QStringLiteral("Raw/Hole 4 tray.jpg"), QStringLiteral("Raw/Shared tray.jpg")};
        // Precondition: both photographs are in Raw before New.
        for (const QString &name : photographs)
            ASSERT_TRUE(QFile::exists(folder + u'/' + name)) << name.toStdString();

        fUi->fMessages.clear();
        // Two Yes answers are ready, but one question is expected: with an unreadable sibling no
        // photograph is offered for deletion.
        fUi->fMessageAnswers = {QMessageBox::Yes, QMessageBox::Yes};
        onDialog<Tfrm_ProjectCreateNew>([&](Tfrm_ProjectCreateNew &aDialog) {
            QTest::keyClicks(aDialog.edtProjectName, QStringLiteral("Hole 4"));
            fUi->fFolder = parent;
            aDialog.btnBrowseForProjectFolder->click();
            aDialog.cbxLogFormats->setCurrentIndex(0);
            aDialog.btnOK->click();
        });
        {
            // Held around FileNew alone, so the set-up and the checks run outside it.
            const WithoutReadingEverything asAnyUser;
            fCommands.FileNew();
        }
        EXPECT_EQ(fUi->fMessages, QStringList{QStringLiteral("Project file already exists! Overwrite?")});
        EXPECT_EQ(ownFile(), file);
        // Both photographs stay, including the one that "Hole 4" alone named.
        for (const QString &name : photographs)
            EXPECT_TRUE(QFile::exists(folder + u'/' + name)) << name.toStdString();
    }
}

// A project file replaced, or its folder deleted, while the project is open: saving says what
// happened and what to do, and doing it (Save As) keeps the work.
TEST_F(ProjectCommands, savingIntoAFileThatWasReplacedOrDeletedSaysWhatHappened)
{
    // Two ways the project file goes while the project is open.
    const struct
    {
        const char *fWhat;
        std::function<void(const QString &)> fDamage;
    } cases[] = {
        {"replaced", [](const QString &aFile) {
             // rename replaces the file by another in one step, so the path now shows a different
             // file under the old name.
             writeFile(aFile + QStringLiteral(".other"), "another file");
             ASSERT_EQ(std::rename(QFile::encodeName(aFile + QStringLiteral(".other")).constData(),
                                   QFile::encodeName(aFile).constData()), 0);
         }},
        {"folder deleted", [](const QString &aFile) { ASSERT_TRUE(QDir(QFileInfo(aFile).path()).removeRecursively()); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fWhat);
        // Each case has its own folder named after it, "replaced" or "folder deleted".
        const QString file = fDir.File(QString::fromUtf8(c.fWhat) + QStringLiteral("/Hole 5.Quenhollow"));
        // Opens a fresh project at that path in place of the one open before.
        fModel.ProjectContainer().MakeNewProject(file, *storeFormat(0));
        c.fDamage(file);
        // Stays empty if FileSave throws nothing, which the checks below then report.
        QString message;
        try {
            fCommands.FileSave();
        } catch (const EvException &e) {
            message = e.Message();
        }
        // The message says what happened and names Save As as the way out.
        EXPECT_TRUE(message.contains(QStringLiteral("deleted, moved or replaced while it was open"))) << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("File > Save As"))) << message.toStdString();

        // A new folder for Save As; the name field keeps "Hole 5".
        const QString rescued = fDir.File(QString::fromUtf8(c.fWhat) + QStringLiteral(" rescued"));
        QDir().mkpath(rescued);
        onDialog<Tfrm_ProjectSaveAs>([&](Tfrm_ProjectSaveAs &aDialog) {
            fUi->fFolder = rescued;
            aDialog.btnBrowseForProjectFolder->click();
            aDialog.btnOK->click();
        });
        fCommands.FileSaveAs();
        EXPECT_EQ(ownFile(), rescued + QStringLiteral("/Hole 5.Quenhollow"));
        // Saving into the new file works.
        EXPECT_NO_THROW(fCommands.FileSave());
    }
}

// The project file went while a backup packed the folder, so the project can no longer be saved.
// Each command that closes the project says so and offers to close it without saving: No keeps
// the project open with its work, Yes closes it and the command goes on.
TEST_F(ProjectCommands, closingAProjectWhoseFileIsLostOffersToCloseItWithoutSaving)
{
    // Gives Change Log Format a second format, "Other", at index 1.
    fModel.getLogFormatContainer()->AddLogFormat(QStringLiteral("Other"));
    // hole5 is what Open opens; hole4 is the path New proposes for "Hole 4" under the fixture's
    // projects folder.
    const QString hole5 = otherProject(QStringLiteral("Hole 5"));
    const QString hole4 = fDir.File(QStringLiteral("Projects/Hole 4/Hole 4.Quenhollow"));
    const struct
    {
        const char *fCommand;
        std::function<void()> fRun;
        QString fOpenAfterYes; // empty: none
    } cases[] = {
        {"Close", [&] { fCommands.FileClose(); }, QString()},
        {"Open",
         [&] {
             fUi->fFileToOpen = hole5;
             fCommands.FileOpen();
         },
         hole5},
        {"New",
         [&] {
             onDialog<Tfrm_ProjectCreateNew>([](Tfrm_ProjectCreateNew &aDialog) {
                 QTest::keyClicks(aDialog.edtProjectName, QStringLiteral("Hole 4"));
                 aDialog.cbxLogFormats->setCurrentIndex(0);
                 aDialog.btnOK->click();
             });
             fCommands.FileNew();
         },
         hole4},
        {"Change Log Format",
         [&] {
             onDialog<Tfrm_ProjectChangeLogFormat>([](Tfrm_ProjectChangeLogFormat &aDialog) {
                 aDialog.cbxLogFormat->setCurrentIndex(1);
                 aDialog.btnOK->click();
             });
             fCommands.ProjectChangeLogFormat();
         },
         QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fCommand);
        // Each command gets its own folder named after it, holding a "Hole 3" project.
        const QString file = fDir.File(QString::fromUtf8(c.fCommand) + QStringLiteral("/Hole 3.Quenhollow"));
        fModel.ProjectContainer().MakeNewProject(file, *storeFormat(0));
        // An image added after the project was made: the work that No must keep in memory.
        add(QStringLiteral("Tray 1.jpg"));
        // The file goes while the backup packs the folder.
        ASSERT_NO_FATAL_FAILURE(loseTheFileDuringABackup(file));

        fUi->fMessages.clear();
        // Answers No to the offer to close without saving.
        fUi->fMessageAnswer = QMessageBox::No;
        EXPECT_NO_THROW(c.fRun());
        ASSERT_NE(fModel.ProjectContainer().Project(), nullptr);
        EXPECT_EQ(ownFile(), file);
        EXPECT_EQ(images().Count(), 1) << "the work in memory is kept";
        // The command asks once and shows no other message.
        ASSERT_EQ(fUi->fMessages.size(), 1);
        // The reason from the failed save first, then the offer to close anyway.
        EXPECT_TRUE(fUi->fMessages[0].startsWith(QStringLiteral("The project could not be saved:\nDatabase file not open.")))
            << fUi->fMessages[0].toStdString();
        EXPECT_TRUE(fUi->fMessages[0].endsWith(QStringLiteral("Close the project anyway? What was not saved will be lost.")))
            << fUi->fMessages[0].toStdString();

        fUi->fMessages.clear();
        fUi->fMessageAnswer = QMessageBox::Yes;
        // Yes closes the project without saving, and the command goes on to its own end.
        EXPECT_NO_THROW(c.fRun());
        // Still one message: the offer, and nothing after it.
        EXPECT_EQ(fUi->fMessages.size(), 1) << fUi->fMessages.join(u'\n').toStdString();
        // Close and Change Log Format leave no project; Open and New end with their file open.
        if (c.fOpenAfterYes.isEmpty())
            EXPECT_EQ(fModel.ProjectContainer().Project(), nullptr);
        else
            EXPECT_EQ(fModel.ProjectContainer().Project() ? ownFile() : QString(), c.fOpenAfterYes);
        // Closing wrote nothing, so the lost file was not made again.
        EXPECT_FALSE(QFile::exists(file)) << "the closed project was written where its file had been";
        // Back on page 0 in both outcomes.
        EXPECT_EQ(fWindow.PageControl()->currentIndex(), 0);
    }
}

// The project file went while a backup packed the folder, so the backup could not open it again:
// Save names the file and says what keeps the work, in a plain message rather than the crash report.
TEST_F(ProjectCommands, savingAProjectWhoseFileCouldNotBeOpenedAgainSaysSoPlainly)
{
    const QString file = fDir.File(QStringLiteral("Lost/Hole 3.Quenhollow"));
    fModel.ProjectContainer().MakeNewProject(file, *storeFormat(0));
    // After this the project has no database, so Save cannot write.
    ASSERT_NO_FATAL_FAILURE(loseTheFileDuringABackup(file));

    countDialogs();
    fUi->fMessages.clear();
    // vRunGuarded returns false when the command failed; here the failure is shown as a message,
    // not as a crash report.
    EXPECT_FALSE(vRunGuarded(&fWindow, [&] { fCommands.FileSave(); }));
    EXPECT_EQ(fDialogsShown, 0) << "a crash report";
    // The database error first, then the file in native separators and the advice.
    EXPECT_EQ(fUi->fMessages,
              QStringList{QStringLiteral("Database file not open.\n\nThe project file \"%1\" is not open, so the project "
                                         "cannot be saved into it. Save the project under a new name (File > Save As) "
                                         "to keep your work.")
                              .arg(QDir::toNativeSeparators(file))});
    // The project stays open for Save As.
    EXPECT_NE(fModel.ProjectContainer().Project(), nullptr);
}

// The project file deleted by the user while the project is open, its connection still on it. Save
// says so plainly, and that Save As keeps the work; Change Log Format makes the offer Close makes, and
// the store's log format takes nothing in from a change that did not happen.
TEST_F(ProjectCommands, aProjectFileDeletedWhileOpenIsSaidPlainlyAndChangesNoLogFormat)
{
    // "Other" is index 1 for the change below; its frames are watched.
    TvLogFormat *other = fModel.getLogFormatContainer()->AddLogFormat(QStringLiteral("Other"));
    const QString file = fDir.File(QStringLiteral("Deleted/Hole 5.Quenhollow"));
    fModel.ProjectContainer().MakeNewProject(file, *storeFormat(0));
    // A frame that exists in the project's log format alone, given to the image and saved.
    TvFrameDim *frame = project().LogFormat().FrameDimContainer().AddFrame(QStringLiteral("Long tray"), 1.5, 0.5, 0.05);
    add(QStringLiteral("Tray 1.jpg"))->setFrameDim(frame);
    fCommands.FileSave();
    const QUuid formatBefore = project().LogFormat().IDGUID();
    // The store's "Other" must still hold this many frames after the change fails.
    const auto otherFrames = [&] { return other->FrameDimContainer().Frames().Count(); };
    const auto framesBefore = otherFrames();
    // Deleted while the project's connection is still open on it.
    ASSERT_TRUE(QFile::remove(file));

    countDialogs();
    fUi->fMessages.clear();
    // Save fails with one plain message and no dialog.
    EXPECT_FALSE(vRunGuarded(&fWindow, [&] { fCommands.FileSave(); }));
    EXPECT_EQ(fDialogsShown, 0) << "a crash report";
    ASSERT_EQ(fUi->fMessages.size(), 1);
    EXPECT_TRUE(fUi->fMessages[0].contains(QDir::toNativeSeparators(file))) << fUi->fMessages[0].toStdString();
    EXPECT_TRUE(fUi->fMessages[0].contains(QStringLiteral("deleted, moved or replaced while it was open")));
    EXPECT_TRUE(fUi->fMessages[0].contains(QStringLiteral("File > Save As")));

    // Runs Change Log Format to "Other": the save before the change fails, and the command offers
    // to close.
    const auto changeToOther = [&] {
        onDialog<Tfrm_ProjectChangeLogFormat>([](Tfrm_ProjectChangeLogFormat &aDialog) {
            aDialog.cbxLogFormat->setCurrentIndex(1);
            aDialog.btnOK->click();
        });
        fUi->fMessages.clear();
        // vRunGuarded returns true here: the command handled the failure itself with its offer.
        EXPECT_TRUE(vRunGuarded(&fWindow, [&] { fCommands.ProjectChangeLogFormat(); }));
        EXPECT_EQ(fUi->fMessages.size(), 1) << fUi->fMessages.join(u'\n').toStdString();
        // The reason names the deleted file in native separators.
        EXPECT_TRUE(fUi->fMessages.value(0).startsWith(QStringLiteral("The project could not be saved:\nThe file \"%1\" was deleted")
                                                           .arg(QDir::toNativeSeparators(file))))
            << fUi->fMessages.value(0).toStdString();
        EXPECT_TRUE(fUi->fMessages.value(0).endsWith(QStringLiteral("Close the project anyway? What was not saved will be lost.")));
    };
    // No: the project stays with its format and its image, and the store's format is unchanged.
    fUi->fMessageAnswer = QMessageBox::No;
    changeToOther();
    ASSERT_NE(fModel.ProjectContainer().Project(), nullptr);
    EXPECT_EQ(project().LogFormat().IDGUID(), formatBefore);
    EXPECT_EQ(images().Count(), 1) << "the work in memory is kept";
    EXPECT_EQ(otherFrames(), framesBefore) << "the store's log format took in the project's frames";

    // Yes: the project closes, still without giving its frames to the store's format.
    fUi->fMessageAnswer = QMessageBox::Yes;
    changeToOther();
    EXPECT_EQ(fModel.ProjectContainer().Project(), nullptr);
    EXPECT_EQ(otherFrames(), framesBefore);
    EXPECT_FALSE(QFile::exists(file)) << "the closed project was written where its file had been";
}

// Another program opened the project's file by another name (a hard link: no lock file ties the two
// names together), deleted a photograph and saved. Save and Close here are refused in plain words
// that say what happened and what keeps the work; the deletion stays, and Save As keeps this work.
TEST_F(ProjectCommands, aProjectChangedByAnotherProgramIsNotSavedOverAndSaysSoPlainly)
{
    const QString file = fDir.File(QStringLiteral("Linked/DDH001.Quenhollow"));
    const QString otherName = fDir.File(QStringLiteral("Linked/Other.Quenhollow"));
    fModel.ProjectContainer().MakeNewProject(file, *storeFormat(0));
    add(QStringLiteral("Tray 1.jpg"));
    add(QStringLiteral("Tray 2.jpg"));
    fCommands.FileSave();
    // ::link makes otherName a second directory entry for the same file, so a save through it
    // changes this project's bytes.
    ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(otherName).constData()), 0);
    {
        TvKRProject otherProgram(fModel.ProjectLinks());
        otherProgram.setFileName(otherName);
        // The other name's lock is taken beside this program's own lock on the first name.
        otherProgram.LockFile();
        otherProgram.OpenFile(otherProgram.getFileName());
        otherProgram.Load();
        // Removes the first of the two images and saves through the other name.
        otherProgram.ImageContainer().RemoveImage(otherProgram.ImageContainer().Images()[0], false);
        otherProgram.Save();
    }
    // The exact words expected from Save, and quoted inside Close's offer below.
    const QString changed = QStringLiteral("The project \"%1\" was changed by another program since this program opened "
                                           "it, so nothing more is saved into it: that would undo the other program's "
                                           "work. To keep your work, save the project under a new name (File > Save As).")
                                .arg(QDir::toNativeSeparators(file));

    countDialogs();
    fUi->fMessages.clear();
    // Save refuses without a dialog and with exactly that message.
    EXPECT_FALSE(vRunGuarded(&fWindow, [&] { fCommands.FileSave(); }));
    EXPECT_EQ(fDialogsShown, 0) << "a crash report";
    EXPECT_EQ(fUi->fMessages, QStringList{changed});

    fUi->fMessages.clear();
    fUi->fMessageAnswer = QMessageBox::No;
    // Close handles the refusal by offering to close anyway, so the guard reports success.
    EXPECT_TRUE(vRunGuarded(&fWindow, [&] { fCommands.FileClose(); }));
    EXPECT_EQ(fUi->fMessages,
              QStringList{QStringLiteral("The project could not be saved:\n%1\n\nClose the project anyway? What was not "
                                         "saved will be lost.")
                              .arg(changed)});
    ASSERT_NE(fModel.ProjectContainer().Project(), nullptr);
    EXPECT_EQ(images().Count(), 2) << "the work in memory is kept";
    // On disk one image: the other program's deletion stands.
    EXPECT_EQ(stored()->ImageContainer().Count(), 1) << "the other program's deletion was undone";

    const QString kept = fDir.File(QStringLiteral("Kept/DDH001.Quenhollow"));
    // SaveProjectAs writes this program's two images to a new file in another folder.
    fModel.ProjectContainer().SaveProjectAs(kept);
    EXPECT_EQ(stored()->ImageContainer().Count(), 2);
    // fMessageAnswer is still No, so an offer would have kept the project open; its closing shows
    // no offer was needed.
    fCommands.FileClose();
    EXPECT_EQ(fModel.ProjectContainer().Project(), nullptr);
}

// A file that is no project, a damaged one or one the user may not read, chosen in File > Open or in
// Merge's Browse: refused in plain words before the open project is closed for it, and left as it
// was to the byte, with nothing made or rolled back beside it (another program's database in
// write-ahead-log mode, or one a crash left with a hot journal).
TEST_F(ProjectCommands, openAndMergeRefuseWhatIsNoProjectPlainlyAndLeaveItAsItWas)
{
    // The bytes of a real project, used for the damaged and the unreadable copies.
    const QByteArray whole = readFile(otherProject(QStringLiteral("Hole 5")));
    const QString damaged = fDir.File(QStringLiteral("Damaged/Hole 6.Quenhollow"));
    // The first half of a project: damaged.
    writeFile(damaged, whole.left(whole.size() / 2));
    const QString foreign = fDir.File(QStringLiteral("Foreign/samples.Quenhollow"));
    writeForeignDatabase(foreign);
    const QString text = fDir.File(QStringLiteral("Notes/notes.Quenhollow"));
    // Ten lines of plain text, 270 bytes, so the file is not empty.
    writeFile(text, QByteArray("field notes, typed on site\n").repeated(10));
    const QString wal = fDir.File(QStringLiteral("Logged/samples.Quenhollow"));
    writeForeignWalDatabase(wal);
    const QString crashed = fDir.File(QStringLiteral("Crashed/samples.Quenhollow"));
    {
        // Built apart at growing.db, so the crashed copy comes from a database of 3000 rows.
        const QString growing = fDir.File(QStringLiteral("growing.db"));
        writeForeignDatabase(growing);
        TvSQLiteConnection db;
        db.Open(growing);
        // Rows 1 to 3000, each note the row number padded to 80 digits: some 240,000 bytes of
        // notes.
        db.Execute(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                                  "INSERT INTO Samples (Depth, Note) SELECT i, printf('%.80d', i) FROM n;"));
        db.Close();
        // The cut-short update would widen the notes to 120 digits; the copy at crashed carries
        // its journal.
        copyWithHotJournal(growing, QStringLiteral("UPDATE Samples SET Note = printf('%.120d', Id);"), crashed);
    }
    const QString unreadable = fDir.File(QStringLiteral("Unreadable/Hole 5.Quenhollow"));
    writeFile(unreadable, whole);
    // Write-only for the owner, so reading is denied.
    ASSERT_TRUE(QFile::setPermissions(unreadable, QFileDevice::WriteOwner));
    const QString empty = fDir.File(QStringLiteral("Empty/Hole 7.Quenhollow"));
    // A file of zero bytes.
    writeFile(empty, QByteArray());
    // What the advice ends with, where it depends on what the file was chosen for.
    const QString toOpen = QStringLiteral("Choose a project file to open.");
    const QString toMerge = QStringLiteral("Choose a project file to merge into the open project.");
    // Rows with an empty ending check no ending, because every text ends with the empty string.
    const struct
    {
        QString fFile;
        const char *fSays;
        QString fOpenEnds, fMergeEnds;
    } cases[] = {
        {foreign, "is not a project of this program", toOpen, toMerge},
        {text, "is not a project of this program", toOpen, toMerge},
        {wal, "is not a project of this program", toOpen, toMerge},
        {crashed, "is not a project of this program", toOpen, toMerge},
        {empty, "is empty: it is not a project", {}, {}},
        {damaged, "is damaged: open a backup", {}, {}},
        {unreadable, "cannot be read: Permission denied", {}, {}},
        {fDir.File(QStringLiteral("Elsewhere/Hole 8.Quenhollow")), "does not exist", {}, {}},
    };
    // The fixture's project, which must stay open through each refusal.
    const QString before = ownFile();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fFile.toStdString());
        // A snapshot of the file's folder; the folder must match it to the byte after each
        // command.
        const QString folder = QFileInfo(c.fFile).path();
        const QMap<QString, QByteArray> files = filesIn(folder);
        // One message, holding the row's words and the file quoted in native separators, free of
        // "SQLite", and ending as given.
        const auto saysWhat = [&](const QString &aEnds) {
            ASSERT_EQ(fUi->fMessages.size(), 1) << fUi->fMessages.join(u'\n').toStdString();
            const QString &message = fUi->fMessages[0];
            EXPECT_TRUE(message.contains(QString::fromUtf8(c.fSays))) << message.toStdString();
            EXPECT_TRUE(message.contains(u'"' + QDir::toNativeSeparators(c.fFile) + u'"')) << message.toStdString();
            EXPECT_FALSE(message.contains(QStringLiteral("SQLite"))) << message.toStdString();
            EXPECT_TRUE(message.endsWith(aEnds)) << message.toStdString();
        };

        // Counts dialogs during Open; the crash report would be one.
        countDialogs();
        fUi->fMessages.clear();
        fUi->fFileToOpen = c.fFile;
        {
            const WithoutReadingEverything asAnyUser;
            // Open fails and the guard says so.
            EXPECT_FALSE(vRunGuarded(&fWindow, [&] { fCommands.FileOpen(); }));
        }
        EXPECT_EQ(fDialogsShown, 0) << "a crash report";
        saysWhat(c.fOpenEnds);
        ASSERT_NE(fModel.ProjectContainer().Project(), nullptr);
        // Refused before closing: the open project is the same.
        EXPECT_EQ(ownFile(), before);
        EXPECT_EQ(filesIn(folder), files);

        // Removes countDialogs' handler before the merge dialog is used directly.
        fUi->fOnExecDialog = nullptr;
        fUi->fMessages.clear();
        // Built without exec; BrowseClick picks the file through fUi->fFileToOpen.
        Tfrm_ProjectMerge dialog(&fWindow);
        dialog.setModel(&fModel);
        {
            const WithoutReadingEverything asAnyUser;
            dialog.BrowseClick();
        }
        saysWhat(c.fMergeEnds);
        // Nothing was taken in to merge.
        EXPECT_EQ(dialog.ProjectToBeMerged(), nullptr);
        EXPECT_EQ(filesIn(folder), files);
    }
}

TEST_F(ProjectCommands, openRefusesWhatIsNoProjectFileAndKeepsTheOpenProject)
{
    // A text file, the first refused choice.
    writeFile(fDir.File(QStringLiteral("Notes/notes.txt")), "field notes");
    // Beside the text file lies a project of the same name, which the text file must not lead to.
    const QString beside = otherProject(QStringLiteral("notes"));
    // A real project under the text file's base name, next to it; opening "notes.txt" must not
    // reach it.
    QFile::rename(beside, fDir.File(QStringLiteral("Notes/notes.Quenhollow")));
    // A text file, a missing project and a folder.
    const char *const refused[] = {"Notes/notes.txt", "Notes/missing.Quenhollow", "Notes"};
    const QString before = ownFile();
    for (const char *file : refused) {
        SCOPED_TRACE(file);
        fUi->fFileToOpen = fDir.File(QString::fromUtf8(file));
        // FileOpen is called unguarded, so the refusal arrives as an EvFileRefused; returning
        // normally fails the test.
        try {
            fCommands.FileOpen();
            ADD_FAILURE() << "opened";
        } catch (const EvFileRefused &error) {
            // The message starts with the opening error and the quoted file.
            EXPECT_TRUE(error.Message().startsWith(QStringLiteral("Error opening file.\n\nThe file \"%1\" ")
                                                       .arg(QDir::toNativeSeparators(fUi->fFileToOpen))))
                << error.Message().toStdString();
        }
        ASSERT_NE(fModel.ProjectContainer().Project(), nullptr);
        EXPECT_EQ(ownFile(), before);
        // Updates of the window are on again after the refusal.
        EXPECT_TRUE(fWindow.updatesEnabled());
    }
    // The missing project was not created by trying to open it.
    EXPECT_FALSE(QFile::exists(fDir.File(QStringLiteral("Notes/missing.Quenhollow"))));
}

// A project opened and closed again with nothing changed is left as it was, to the byte and to its
// time of change: another program that reaches the file by another name (a hard link) may save
// into it afterwards, and backups see no change.
TEST_F(ProjectCommands, openingAndClosingAProjectWithNothingChangedWritesNothing)
{
    // Markers of three kinds, each made visible, so the project holds a piece, a sample and a note
    // when it closes.
    TvDataMarkerContainer &markers = project().LogFormat().DataMarkerContainer();
    TvDataMarker *core = markers.AddDataMarker(QStringLiteral("Core"), TvDataMarker::dmSegment);
    TvDataMarker *sample = markers.AddDataMarker(QStringLiteral("Sample"), TvDataMarker::dmPoint);
    TvDataMarker *note = markers.AddDataMarker(QStringLiteral("Note"), TvDataMarker::dmFree);
    for (TvDataMarker *marker : {core, sample, note})
        marker->setVisible(true);
    // Saves the markers before images are added.
    project().Save();
    TvImage *image = add(QStringLiteral("A.jpg"));
    add(QStringLiteral("B.jpg"));
    images().setActiveImageIdx(0);
    project().Save();
    // A piece from x 40 to 200 along y 100 with a sample on it and a free note, placed after the
    // last Save; the reopened project's one point item shows Close kept them.
    TvSegment *piece = project().SegmentLog().PlaceSegment(core, image, {40, 100});
    piece->setEndPoint({200, 100});
    project().ItemLogs().PointItemLog().PlacePointItem(sample, piece, {100, 100});
    project().ItemLogs().FreeItemLog().PlaceFreeItem(note, {300, 150});
    fCommands.FileClose();
    ASSERT_EQ(fModel.ProjectContainer().Project(), nullptr);

    const QString file = fDir.File(QStringLiteral("Hole 3/Hole 3.Quenhollow"));
    // A fixed old modification time, so a write during a round would show as a newer time.
    const QDateTime longAgo = QDateTime::fromSecsSinceEpoch(1000000000);
    {
        QFile stamped(file);
        // setFileTime works on an open file.
        ASSERT_TRUE(stamped.open(QIODevice::ReadWrite));
        ASSERT_TRUE(stamped.setFileTime(longAgo, QFileDevice::FileModificationTime));
    }
    // The bytes after the close, compared after each round.
    const QByteArray bytes = readFile(file);
    // Two rounds, so the first open and close leaves nothing that the second would write.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        fUi->fFileToOpen = file;
        fCommands.FileOpen();
        ASSERT_EQ(ownFile(), file);
        EXPECT_EQ(images().Count(), 2);
        EXPECT_EQ(project().ItemLogs().PointItemLog().Count(), 1);
        fCommands.FileClose();
        ASSERT_EQ(fModel.ProjectContainer().Project(), nullptr);
        EXPECT_TRUE(readFile(file) == bytes) << "the file's bytes changed";
        // The time set above survives both rounds.
        EXPECT_EQ(QFileInfo(file).lastModified(), longAgo);
    }
}

// A relative link inside a linked folder is followed as the system follows it: t/x leads to c/d,
// and c/d/L.Quenhollow to ../../a/P.Quenhollow, taken from c/d, so t/x/L.Quenhollow is
// t/a/P.Quenhollow. File > Open of it opens and locks that project, with its photographs, also when
// a file stands where the words of the path would lead (x/../../a, beside t).
TEST_F(ProjectCommands, aLinkInsideALinkedFolderOpensTheFileTheSystemReaches)
{
    // A top folder "t" with c/d below it.
    const QString top = fDir.File(QStringLiteral("t"));
    QDir().mkpath(top + QStringLiteral("/c/d"));
    const QString real = otherProject(QStringLiteral("P"));
    const QString wanted = top + QStringLiteral("/a/P.Quenhollow");
    // The project "P" is moved to t/a with its photograph.
    ASSERT_TRUE(QDir().rename(QFileInfo(real).path(), top + QStringLiteral("/a")));
    // t/x is a relative link to c/d, taken from t, so t/x means t/c/d.
    ASSERT_TRUE(QFile::link(QStringLiteral("c/d"), top + QStringLiteral("/x")));
    // The link in c/d points to ../../a/P, taken from t/c/d: t/a/P.
    ASSERT_TRUE(QFile::link(QStringLiteral("../../a/P.Quenhollow"), top + QStringLiteral("/c/d/L.Quenhollow")));
    const QString chosen = top + QStringLiteral("/x/L.Quenhollow");
    // Worked: read as words, t/x/L then ../../a climbs from t/x to fDir and gives fDir/a/P; the
    // system climbs from t/c/d and reaches t/a/P. The decoy stands at fDir/a/P.
    const QString decoy = fDir.File(QStringLiteral("a/P.Quenhollow"));

    for (const bool withDecoy : {false, true}) {
        SCOPED_TRACE(withDecoy ? "a decoy where the words lead" : "nothing where the words lead");
        if (withDecoy) {
            QDir().mkpath(QFileInfo(decoy).path());
            // A copy of another project, "Decoy", where the words lead.
            ASSERT_TRUE(QFile::copy(otherProject(QStringLiteral("Decoy")), decoy));
        }
        fUi->fMessages.clear();
        fUi->fFileToOpen = chosen;
        fCommands.FileOpen();
        EXPECT_TRUE(fUi->fMessages.isEmpty()) << fUi->fMessages.join(u'\n').toStdString();
        ASSERT_NE(fModel.ProjectContainer().Project(), nullptr);
        // The project is known by its canonical path, the file the system reached.
        EXPECT_EQ(ownFile(), QFileInfo(wanted).canonicalFilePath());
        // The lock is named after that canonical path, not after the link.
        EXPECT_EQ(project().LockFileName(), TvKRProject::LockFileNameFor(QFileInfo(wanted).canonicalFilePath()));
        ASSERT_EQ(images().Count(), 1);
        EXPECT_EQ(images().Images()[0]->Name(), QStringLiteral("P tray.jpg"));
        // The photograph is found next to the real file, under t/a.
        EXPECT_TRUE(QFileInfo(images().Images()[0]->getRawImageFileName()).isFile()) << "its photograph is found";
        EXPECT_FALSE(QFileInfo::exists(TvKRProject::LockFileNameFor(decoy))) << "the decoy was locked";
        EXPECT_FALSE(QFileInfo::exists(TvKRProject::LockFileNameFor(chosen))) << "a lock beside the link";
        // Closed so the second round opens it again.
        fCommands.FileClose();
    }
}

// A link that leads nowhere is refused in plain words that name it, by File > Open, by File > New and
// by Save As onto it; nothing is made where it leads, and the open project stays open.
TEST_F(ProjectCommands, aLinkThatLeadsNowhereIsRefusedPlainly)
{
    const QString folder = fDir.File(QStringLiteral("Links"));
    QDir().mkpath(folder);
    const QString link = folder + QStringLiteral("/Gone.Quenhollow");
    const QString target = fDir.File(QStringLiteral("Elsewhere/Gone.Quenhollow"));
    QDir().mkpath(QFileInfo(target).path());
    // The relative target from Links is ../Elsewhere/Gone: a file that does not exist in a folder
    // that does.
    ASSERT_TRUE(QFile::link(QStringLiteral("../Elsewhere/Gone.Quenhollow"), link));
    const QString before = ownFile();
    const struct
    {
        const char *fWhat;
        std::function<void()> fRun;
    } roads[] = {
        {"File > Open",
         [&] {
             fUi->fFileToOpen = link;
             fCommands.FileOpen();
         }},
        {"File > New",
         [&] {
             onDialog<Tfrm_ProjectCreateNew>([&](Tfrm_ProjectCreateNew &aDialog) {
                 QTest::keyClicks(aDialog.edtProjectName, QStringLiteral("Gone"));
                 fUi->fFolder = folder;
                 aDialog.btnBrowseForProjectFolder->click();
                 // New without a subfolder, so the proposal is the link's own path.
                 aDialog.ckCreateNewProjectFolder->setChecked(false);
                 aDialog.cbxLogFormats->setCurrentIndex(0);
                 aDialog.btnOK->click();
             });
             fCommands.FileNew();
         }},
        {"Save As",
         [&] {
             onDialog<Tfrm_ProjectSaveAs>([&](Tfrm_ProjectSaveAs &aDialog) {
                 aDialog.edtProjectName->selectAll();
                 QTest::keyClicks(aDialog.edtProjectName, QStringLiteral("Gone"));
                 fUi->fFolder = folder;
                 aDialog.btnBrowseForProjectFolder->click();
                 aDialog.btnOK->click();
             });
             fCommands.FileSaveAs();
         }},
    };
    for (const auto &road : roads) {
        SCOPED_TRACE(road.fWhat);
        fUi->fMessages.clear();
        // Two Yes answers are ready for overwrite questions, so the refusal cannot come from a No.
        fUi->fMessageAnswers = {QMessageBox::Yes, QMessageBox::Yes};
        // The guard's result is not checked; the messages are.
        vRunGuarded(&fWindow, road.fRun);
        // Other messages, such as an overwrite question, may come too; exactly one says the link
        // leads nowhere.
        const QStringList told = fUi->fMessages.filter(QStringLiteral("leads nowhere"));
        ASSERT_EQ(told.size(), 1) << fUi->fMessages.join(u'\n').toStdString();
        EXPECT_TRUE(told[0].contains(u'"' + QDir::toNativeSeparators(link) + u'"')) << told[0].toStdString();
        EXPECT_FALSE(QFileInfo::exists(target)) << "made through the link";
        // Elsewhere holds no file, hidden ones included.
        EXPECT_EQ(QDir(QFileInfo(target).path()).entryList(QDir::Files | QDir::Hidden), QStringList{});
        ASSERT_NE(fModel.ProjectContainer().Project(), nullptr);
        EXPECT_EQ(ownFile(), before);
    }
}

TEST_F(ProjectCommands, openCloseAndCancelledOpen)
{
    const QString other = otherProject(QStringLiteral("Hole 5"));
    // With no file chosen, Open leaves "Hole 3" open.
    fUi->fFileToOpen.clear();
    fCommands.FileOpen();
    EXPECT_EQ(project().Name(), QStringLiteral("Hole 3"));

    // Page 3 before Open, page 0 after.
    fWindow.PageControl()->setCurrentIndex(3);
    fUi->fFileToOpen = other;
    fCommands.FileOpen();
    EXPECT_EQ(ownFile(), other);
    EXPECT_EQ(images().Count(), 1);
    EXPECT_EQ(fWindow.PageControl()->currentIndex(), 0);
    EXPECT_TRUE(fWindow.updatesEnabled());

    fCommands.FileClose();
    EXPECT_EQ(fModel.ProjectContainer().Project(), nullptr);
    // Nothing was queued, so Close asked nothing.
    EXPECT_TRUE(fUi->fMessages.isEmpty()) << "nothing waited, so nothing was asked";
}

TEST_F(ProjectCommands, mergeTakesInALoadedProjectAndReopens)
{
    const QString other = otherProject(QStringLiteral("Hole 5"));
    onDialog<Tfrm_ProjectMerge>([&](Tfrm_ProjectMerge &aDialog) {
        // OK waits until a project is chosen.
        EXPECT_FALSE(aDialog.btnOK->isEnabled());
        // Enter presses the default button, so Cancel must not be it.
        EXPECT_FALSE(aDialog.btnCancel->isDefault()) << "Enter must not cancel the merge";
        fUi->fFileToOpen = other;
        aDialog.btnBrowse->click();
        // Browse shows the chosen project's name.
        EXPECT_EQ(aDialog.edtMergeProjectName->text(), QStringLiteral("Hole 5"));
        aDialog.btnOK->click();
    });
    fCommands.ProjectMerge();
    // The merge keeps the open project's name and takes in the other's image.
    EXPECT_EQ(project().Name(), QStringLiteral("Hole 3"));
    ASSERT_EQ(images().Count(), 1);
    EXPECT_EQ(images().Images()[0]->Name(), QStringLiteral("Hole 5 tray.jpg"));
}

// A merge that fails at its last write (the disk refuses the file's pages as the merge commits) is
// told as failed and leaves the open project as it was: in the window, in its file at once and at
// the next save, and in its folder, where none of the other project's photographs stays.
TEST_F(ProjectCommands, aMergeThatFailsAtItsLastWriteLeavesTheProjectAsItWas)
{
    // One image of its own, saved, which must survive the failed merge.
    add(QStringLiteral("Own tray.jpg"));
    project().Save();
    const QString other = otherProject(QStringLiteral("Hole 5"));
    const QString folder = project().FilePath();
    // The folder's files now; the merge copies photographs in, and a failed merge must leave this
    // list.
    const QStringList filesBefore = filesBelow(folder);
    onDialog<Tfrm_ProjectMerge>([&](Tfrm_ProjectMerge &aDialog) {
        fUi->fFileToOpen = other;
        aDialog.btnBrowse->click();
        aDialog.btnOK->click();
    });
    fUi->fMessages.clear();
    // The merge writes into the file itself only as it commits, after its photographs landed: the
    // disk refuses that first write, and takes the rollback's.
    const QString file = QFileInfo(ownFile()).canonicalFilePath();
    // Counts writes to the project file alone: the first gets ENOSPC, no space left on the device;
    // the second and later, the rollback's, go through. Writes to other files get 0 and are not
    // counted, since the path comparison fails before the counter moves.
    vInstallSystemWriteFault([file, writes = 0](const QString &aFile) mutable {
        return aFile == file && ++writes == 1 ? ENOSPC : 0;
    });
    const bool merged = vRunGuarded(&fWindow, [&] { fCommands.ProjectMerge(); });
    // Removed at once, before the checks and the next save.
    vInstallSystemWriteFault({});
    EXPECT_FALSE(merged) << "told as merged";
    // One message says nothing saved is lost and names the file.
    const QStringList told = fUi->fMessages.filter(QStringLiteral("Nothing saved is lost"));
    ASSERT_EQ(told.size(), 1) << fUi->fMessages.join(u'\n').toStdString();
    EXPECT_TRUE(told[0].contains(u'"' + QDir::toNativeSeparators(ownFile()) + u'"')) << told[0].toStdString();

    // The images' names in order.
    const auto ownOnly = [](const TvImageContainer &aImages) {
        QStringList names;
        for (const TvImage *image : aImages.Images())
            names << image->Name();
        return names;
    };
    ASSERT_NE(fModel.ProjectContainer().Project(), nullptr);
    EXPECT_EQ(ownOnly(images()), QStringList{QStringLiteral("Own tray.jpg")}) << "in the window";
    EXPECT_EQ(ownOnly(stored()->ImageContainer()), QStringList{QStringLiteral("Own tray.jpg")}) << "in the file";
    // The folder holds the files it held before the merge.
    EXPECT_EQ(filesBelow(folder), filesBefore) << "a photograph of the other project stayed";
    // A save after the failure must not bring the merged images back into the file.
    fCommands.FileSave();
    EXPECT_EQ(ownOnly(stored()->ImageContainer()), QStringList{QStringLiteral("Own tray.jpg")}) << "at the next save";
}

// Closing the project only to read its file again (after a merge or a change of log format) is no
// closing to the user: the caption names the project throughout and never reads "No project
// assigned". The merge shows how far it has come in the window the imports show, without Cancel (a
// merge stopped half-way would leave photographs without their images), and that window is gone
// when the merged project is open again.
TEST_F(ProjectCommands, mergeAndChangeLogFormatKeepTheCaptionWhileTheyReopenAndTheMergeShowsItsProgress)
{
    const QString hole5 = otherProject(QStringLiteral("Hole 5"));
    fModel.getLogFormatContainer()->AddLogFormat(QStringLiteral("Other"));
    // What the timer below saw while the command ran.
    struct Seen
    {
        bool fShown = false;
        QString fTitle;
        // Starts true, so a missed look cannot pass as a hidden Cancel.
        bool fCancelOffered = true;
        QString fCaption;
    };
    // Finds a visible progress window among the top-level widgets, or nullptr.
    const auto progressWindow = []() -> Tfrm_ImportProgress * {
        for (QWidget *window : QApplication::topLevelWidgets())
            if (auto *shown = dynamic_cast<Tfrm_ImportProgress *>(window); shown && shown->isVisible())
                return shown;
        return nullptr;
    };
    struct Case
    {
        const char *fCommand;
        std::function<void()> fRun;
        QString fCaptionAfter;
        bool fShowsProgress;
    } cases[] = {
        {"Merge",
         [&] {
             onDialog<Tfrm_ProjectMerge>([&](Tfrm_ProjectMerge &aDialog) {
                 fUi->fFileToOpen = hole5;
                 aDialog.btnBrowse->click();
                 aDialog.btnOK->click();
             });
             fCommands.ProjectMerge();
         },
         QStringLiteral("Quenhollow Kestrane 4 - Hole 3 [Format]"), true},
        {"Change Log format",
         [&] {
             onDialog<Tfrm_ProjectChangeLogFormat>([](Tfrm_ProjectChangeLogFormat &aDialog) {
                 aDialog.cbxLogFormat->setCurrentIndex(1);
                 aDialog.btnOK->click();
             });
             fCommands.ProjectChangeLogFormat();
         },
         QStringLiteral("Quenhollow Kestrane 4 - Hole 3 [Other]"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fCommand);
        QStringList captions;
        // Records every caption the window takes while the command runs.
        const auto heard = QObject::connect(&fWindow, &QWidget::windowTitleChanged,
                                            [&](const QString &aTitle) { captions << aTitle; });
        Seen seen;
        // The first step of the work lets events through, and this with them.
        QTimer::singleShot(0, [&] {
            // If a progress window is up, records its title, whether Cancel shows and the main
            // caption, then closes and rejects it, as a user would try to stop the merge.
            if (Tfrm_ImportProgress *window = progressWindow()) {
                seen = {true, window->windowTitle(), window->btnCancel->isVisible(), fWindow.windowTitle()};
                window->close();
                static_cast<QDialog *>(window)->reject(); // what Escape does
            }
        });
        c.fRun();
        // Disconnected so the next case's captions start empty.
        QObject::disconnect(heard);
        EXPECT_FALSE(captions.contains(QStringLiteral("Quenhollow Kestrane 4 - No project assigned")))
            << captions.join(u'\n').toStdString();
        EXPECT_EQ(fWindow.windowTitle(), c.fCaptionAfter);
        EXPECT_EQ(seen.fShown, c.fShowsProgress);
        if (c.fShowsProgress) {
            EXPECT_EQ(seen.fTitle, QStringLiteral("Merging project"));
            EXPECT_FALSE(seen.fCancelOffered);
            EXPECT_EQ(seen.fCaption, QStringLiteral("Quenhollow Kestrane 4 - Hole 3 [Format]"));
            // The merge still finished with Hole 5's image despite the close and the reject.
            ASSERT_EQ(images().Count(), 1) << "closing or Escape did not stop the merge";
            EXPECT_EQ(images().Images()[0]->Name(), QStringLiteral("Hole 5 tray.jpg"));
        }
        // The progress window is gone once the command returns.
        EXPECT_EQ(progressWindow(), nullptr);
        // Lets a timer that has not fired yet run now, while seen still exists; with no progress
        // window it changes nothing.
        QApplication::processEvents();
    }
}

// A project closed to be read again whose file then fails to open leaves no project, and the caption
// says so once the failure is known.
TEST_F(ProjectCommands, aReopenThatFailsLeavesTheCaptionWithoutAProject)
{
    const QString file = ownFile();
    // Hears the project close, and damages its file before it is read again.
    struct Damager : TvRadio
    {
        // Listens to the project container's broadcasts from construction on.
        Damager(TvKRProjectContainer &aContainer, QString aFile) : fContainer(aContainer), fFile(std::move(aFile))
        {
            ListenTo(&fContainer);
        }
        // Stops listening when the damager goes, at the end of the test.
        ~Damager() override { StopListeningToAll(); }
        void doReceive(TvRadio *) override
        {
            // Acts once, at the first broadcast while no project is open: here the moment between
            // closing and reading again.
            if (fContainer.Project() || fDone)
                return;
            fDone = true;
            QFile damaged(fFile);
            // Overwrites the first 100 bytes with 'x', so the reopen cannot read the file.
            if (damaged.open(QIODevice::ReadWrite))
                damaged.write(QByteArray(100, 'x'));
        }
        TvKRProjectContainer &fContainer;
        QString fFile;
        bool fDone = false;
    } damager(fModel.ProjectContainer(), file);
    // OpenProject on the already open file closes it and reads it again; the damage makes that
    // read throw.
    EXPECT_THROW(fModel.ProjectContainer().OpenProject(file), EvException);
    EXPECT_TRUE(damager.fDone);
    EXPECT_EQ(fModel.ProjectContainer().Project(), nullptr);
    // The container no longer reports a reopen in progress.
    EXPECT_FALSE(fModel.ProjectContainer().Reopening());
    EXPECT_EQ(fWindow.windowTitle(), QStringLiteral("Quenhollow Kestrane 4 - No project assigned"));
}

TEST_F(ProjectCommands, aProjectOpenInAnotherProgramIsRefusedPlainlyBeforeTheOpenOneClosesButCanBeMerged)
{
    const QString other = otherProject(QStringLiteral("Hole 5"));
    // The name of "Hole 5"'s lock file.
    const QString otherLock = TvKRProject::LockFileNameFor(other);
    const QByteArray before = readFile(other);
    const QString own = ownFile();
    // The other program: another open file description of the same lock file.
    TvFileLock otherProgram(otherLock);
    // The refusal expected from both commands.
    const QString refusal = QStringLiteral("The project \"%1\" is open in another program (on this computer or "
                                           "another, or under another user account). Close it there, then try again.")
                                .arg(QDir::toNativeSeparators(other));

    const struct
    {
        const char *fCommand;
        std::function<void()> fRun;
    } refused[] = {
        {"Open",
         [&] {
             fUi->fFileToOpen = other;
             fCommands.FileOpen();
         }},
        {"New under its name",
         [&] {
             // Yes to the overwrite question New asks for the existing "Hole 5".
             fUi->fMessageAnswers = {QMessageBox::Yes};
             onDialog<Tfrm_ProjectCreateNew>([&](Tfrm_ProjectCreateNew &aDialog) {
                 // With the box checked, "Hole 5" under fDir proposes "Hole 5"'s own file.
                 aDialog.setProjectFolder(fDir.Path());
                 QTest::keyClicks(aDialog.edtProjectName, QStringLiteral("Hole 5"));
                 aDialog.cbxLogFormats->setCurrentIndex(0);
                 aDialog.btnOK->click();
             });
             fCommands.FileNew();
         }},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.fCommand);
        fUi->fMessages.clear();
        EXPECT_FALSE(vRunGuarded(&fWindow, c.fRun));
        // Shown in a plain message box, not in the crash report, which is a dialog of its own.
        ASSERT_FALSE(fUi->fMessages.isEmpty());
        // The refusal is the last message; the overwrite question may come before it.
        EXPECT_EQ(fUi->fMessages.last(), refusal);
        ASSERT_NE(fModel.ProjectContainer().Project(), nullptr) << "the open project was closed for nothing";
        EXPECT_EQ(ownFile(), own);
        // The locked project's bytes are untouched.
        EXPECT_TRUE(readFile(other) == before) << "the other program's file was changed";
        EXPECT_TRUE(QFile::exists(otherLock)) << "the other program's lock file was deleted";
        // Clears the dialog handler for the next command.
        fUi->fOnExecDialog = nullptr;
    }

    // A merge only reads the other project.
    onDialog<Tfrm_ProjectMerge>([&](Tfrm_ProjectMerge &aDialog) {
        fUi->fFileToOpen = other;
        aDialog.btnBrowse->click();
        aDialog.btnOK->click();
    });
    fCommands.ProjectMerge();
    ASSERT_EQ(images().Count(), 1);
    EXPECT_EQ(images().Images()[0]->Name(), QStringLiteral("Hole 5 tray.jpg"));
    // The other program's lock file still stands after the merge.
    EXPECT_TRUE(QFile::exists(otherLock));
    try {
        // Taking the open project's lock must throw EvFileLocked: the project still holds it after
        // the merge reopened it.
        TvFileLock ownLock(TvKRProject::LockFileNameFor(own));
        ADD_FAILURE() << "the merge let go of the open project's lock";
    } catch (const EvFileLocked &) {
    }
}

TEST_F(ProjectCommands, mergeBrowseThatFailsLeavesNothingToMerge)
{
    const QString good = otherProject(QStringLiteral("Hole 5"));
    // A file of text, refused as no project.
    writeFile(fDir.File(QStringLiteral("Broken/Broken.Quenhollow")), "not a database at all, but long enough");
    // A missing file, a file of text and the open project's own file.
    const QString failing[] = {fDir.File(QStringLiteral("Hole 5/missing.Quenhollow")),
                               fDir.File(QStringLiteral("Broken/Broken.Quenhollow")), ownFile()};
    for (const QString &file : failing) {
        SCOPED_TRACE(file.toStdString());
        Tfrm_ProjectMerge dialog(&fWindow);
        dialog.setModel(&fModel);
        // First a good choice, so the failing one must clear it.
        fUi->fFileToOpen = good;
        dialog.BrowseClick();
        ASSERT_TRUE(dialog.btnOK->isEnabled());

        fUi->fMessages.clear();
        fUi->fFileToOpen = file;
        dialog.BrowseClick();
        // One message per failure.
        EXPECT_EQ(fUi->fMessages.size(), 1);
        EXPECT_EQ(dialog.ProjectToBeMerged(), nullptr);
        EXPECT_TRUE(dialog.edtMergeProjectName->text().isEmpty());
        EXPECT_FALSE(dialog.btnOK->isEnabled());
    }
    // Browse did not create the missing file.
    EXPECT_FALSE(QFile::exists(fDir.File(QStringLiteral("Hole 5/missing.Quenhollow"))));
    // No dialog was accepted, so nothing was merged.
    EXPECT_EQ(images().Count(), 0);
}

TEST_F(ProjectCommands, changeLogFormatToAnotherRewritesTheProjectAndToTheSameChangesNothing)
{
    // "Other" holds a frame that "Format" does not.
    TvLogFormat *other = fModel.getLogFormatContainer()->AddLogFormat(QStringLiteral("Other"));
    other->FrameDimContainer().AddFrame(QStringLiteral("Short tray"), 0.8, 0.4, 0.05);

    // A project whose log format the store lacks starts with none selected, and OK has nothing to do.
    {
        Tfrm_ProjectChangeLogFormat dialog(&fWindow);
        // A fresh GUID matches no store format, like a project whose format the store lacks.
        dialog.setLogFormats(*fModel.getLogFormatContainer(), QUuid::createUuid());
        EXPECT_EQ(dialog.SelectedLogFormat(), nullptr);
        EXPECT_FALSE(dialog.btnOK->isEnabled());
        dialog.cbxLogFormat->setCurrentIndex(1);
        EXPECT_EQ(dialog.SelectedLogFormat(), other);
        EXPECT_TRUE(dialog.btnOK->isEnabled());
    }

    // The same log format: no rewrite, no report.
    TransmitCounter heard(&fModel.ProjectContainer());
    onDialog<Tfrm_ProjectChangeLogFormat>([](Tfrm_ProjectChangeLogFormat &aDialog) {
        // The current format is preselected.
        EXPECT_EQ(aDialog.cbxLogFormat->currentText(), QStringLiteral("Format"));
        aDialog.btnOK->click();
    });
    fCommands.ProjectChangeLogFormat();
    EXPECT_EQ(heard.fCount, 0);
    EXPECT_TRUE(fUi->fMessages.isEmpty());

    onDialog<Tfrm_ProjectChangeLogFormat>([](Tfrm_ProjectChangeLogFormat &aDialog) {
        aDialog.cbxLogFormat->setCurrentIndex(1);
        aDialog.btnOK->click();
    });
    fCommands.ProjectChangeLogFormat();
    // The one message after a real change.
    EXPECT_EQ(fUi->fMessages, QStringList{"Log Format successfully changed"});
    EXPECT_EQ(project().LogFormat().IDGUID(), other->IDGUID());
    EXPECT_EQ(project().LogFormat().Name(), QStringLiteral("Other"));

    // Read back from disk, the file holds the new format.
    EXPECT_EQ(stored()->LogFormat().IDGUID(), other->IDGUID()) << "what the file holds now";
}

TEST_F(ProjectCommands, importLogFormatsMergesAStoreFileIntoTheSharedOne)
{
    const QString file = fDir.File(QStringLiteral("Office/Office.LogFormats"));
    QUuid importedID;
    {
        // A store file of its own with one format, "Imported", closed at the end of the block.
        TvLFProjectContainer office;
        office.MakeNewProject(file);
        // Its GUID identifies the format after the import.
        importedID = office.Project()->LogFormatContainer().AddLogFormat(QStringLiteral("Imported"))->IDGUID();
        office.SaveProject();
        office.CloseProject();
    }
    const int before = fModel.getLogFormatContainer()->LogFormats().Count();

    writeFile(fDir.File(QStringLiteral("Office/Office.txt")), "not a store");
    fUi->fFileToOpen = fDir.File(QStringLiteral("Office/Office.txt"));
    // A text file is refused with EvPersistent and adds nothing.
    EXPECT_THROW(fCommands.FileImportLogFormats(), EvPersistent);
    EXPECT_EQ(fModel.getLogFormatContainer()->LogFormats().Count(), before);

    fUi->fFileToOpen = file;
    fCommands.FileImportLogFormats();
    TvLogFormat *imported = nullptr;
    EXPECT_EQ(fModel.getLogFormatContainer()->LogFormats().Count(), before + 1);
    ASSERT_TRUE(fModel.getLogFormatContainer()->FindByGUID(importedID, imported));
    EXPECT_EQ(imported->Name(), QStringLiteral("Imported"));
    // The store's lock file, named with the suffix "Lock$", is gone, so the imported store was
    // closed.
    EXPECT_FALSE(QFile::exists(file + QStringLiteral("Lock$"))) << "the imported store is closed again";
    // One format imported, counted in the status bar with the file in native separators.
    EXPECT_EQ(fWindow.statusBar()->currentMessage(),
              QStringLiteral("1 log format(s) imported from %1").arg(QDir::toNativeSeparators(file)));

    // A second import of the same store merges by GUID instead of copying again.
    fCommands.FileImportLogFormats();
    // The count stays at one more than before.
    EXPECT_EQ(fModel.getLogFormatContainer()->LogFormats().Count(), before + 1);
}

TEST_F(ProjectCommands, commandsThatNeedTheStoreRefuseWithoutIt)
{
    // Closing the store leaves no log format container.
    fModel.LFProjectContainer().CloseProject();
    ASSERT_EQ(fModel.getLogFormatContainer(), nullptr);
    int dialogs = 0;
    // Counts dialogs and returns 0, Rejected, for each; the comma operator increments first.
    fUi->fOnExecDialog = [&](QDialog &) { return ++dialogs, 0; };
    fUi->fFileToOpen = fDir.File(QStringLiteral("Office/Office.LogFormats"));
    // Pointers to member functions, each called on fCommands below.
    const std::pair<const char *, void (TvMainCommands::*)()> commands[] = {
        {"New", &TvMainCommands::FileNew},
        {"Change Log format", &TvMainCommands::ProjectChangeLogFormat},
        {"Import Log Formats", &TvMainCommands::FileImportLogFormats},
    };
    for (const auto &[name, command] : commands) {
        SCOPED_TRACE(name);
        fUi->fMessages.clear();
        // Each refuses with one message instead of throwing.
        EXPECT_NO_THROW((fCommands.*command)());
        ASSERT_EQ(fUi->fMessages.size(), 1);
        EXPECT_TRUE(fUi->fMessages[0].contains(QStringLiteral("log formats could not be loaded")));
    }
    // No dialog opened.
    EXPECT_EQ(dialogs, 0);
    // The open project is untouched.
    EXPECT_EQ(project().Name(), QStringLiteral("Hole 3"));
}

TEST_F(ProjectCommands, replacingTheProjectWhilePhotographsWaitAsksFirst)
{
    const QString other = otherProject(QStringLiteral("Hole 5"));
    // "Other" at index 1 for Change Log Format.
    TvLogFormat *otherFormat = fModel.getLogFormatContainer()->AddLogFormat(QStringLiteral("Other"));
    struct Road
    {
        const char *fName;
        std::function<void()> fPrepare;
        void (TvMainCommands::*fCommand)();
    };
    const Road roads[] = {
        {"Close", [] {}, &TvMainCommands::FileClose},
        {"Open", [&] { fUi->fFileToOpen = other; }, &TvMainCommands::FileOpen},
        {"New",
         [&] {
             onDialog<Tfrm_ProjectCreateNew>([](Tfrm_ProjectCreateNew &aDialog) {
                 QTest::keyClicks(aDialog.edtProjectName, QStringLiteral("Hole 6"));
                 aDialog.cbxLogFormats->setCurrentIndex(0);
                 aDialog.btnOK->click();
             });
         },
         &TvMainCommands::FileNew},
        {"Change Log format",
         [&] {
             onDialog<Tfrm_ProjectChangeLogFormat>([](Tfrm_ProjectChangeLogFormat &aDialog) {
                 aDialog.cbxLogFormat->setCurrentIndex(1);
                 aDialog.btnOK->click();
             });
         },
         &TvMainCommands::ProjectChangeLogFormat},
        {"Merge",
         [&] {
             onDialog<Tfrm_ProjectMerge>([&](Tfrm_ProjectMerge &aDialog) {
                 fUi->fFileToOpen = other;
                 aDialog.BrowseClick();
                 aDialog.btnOK->click();
             });
         },
         &TvMainCommands::ProjectMerge},
    };
    ASSERT_NE(otherFormat, nullptr);
    for (const Road &road : roads) {
        SCOPED_TRACE(road.fName);
        // A road that closed the project leaves none, so "Hole 3" is opened again first.
        if (!fModel.ProjectContainer().Project())
            fModel.ProjectContainer().OpenProject(fDir.File(QStringLiteral("Hole 3/Hole 3.Quenhollow")));
        // A photograph named after the road, such as "Open.jpg", so the names differ.
        queuePhotograph(QString::fromUtf8(road.fName));
        // In work, or waiting behind a job that was stopped but has not reported its end yet.
        const auto waiting = [this] {
            std::vector<TvImage *> images = fModel.Undistorter().Queue();
            if (TvImage *current = fModel.Undistorter().ImageCurrentlyBeingUndistorted())
                images.push_back(current);
            return images;
        };
        const std::vector<TvImage *> queued = waiting();
        // One image waits before each road.
        ASSERT_EQ(queued.size(), 1u);

        // No: the project and the queue stay as they were.
        road.fPrepare();
        fUi->fMessages.clear();
        // No to the question about photographs waiting.
        fUi->fMessageAnswers = {QMessageBox::No};
        {
            // The container must broadcast nothing: the project was not closed or reopened.
            TransmitCounter heard(&fModel.ProjectContainer());
            (fCommands.*road.fCommand)();
            EXPECT_EQ(heard.fCount, 0);
        }
        ASSERT_EQ(fUi->fMessages.size(), 1);
        EXPECT_TRUE(fUi->fMessages[0].contains(QStringLiteral("waiting to be rectified")));
        // The same image still waits.
        EXPECT_EQ(waiting(), queued);

        // Yes: the queue is dropped and the command goes ahead.
        road.fPrepare();
        // Yes drops the queue.
        fUi->fMessageAnswers = {QMessageBox::Yes};
        {
            TransmitCounter heard(&fModel.ProjectContainer());
            (fCommands.*road.fCommand)();
            // The command went ahead and the container broadcast.
            EXPECT_GT(heard.fCount, 0);
        }
        // Nothing waits any more.
        EXPECT_TRUE(waiting().empty());
    }
}

// Snapping looks at the image shown and at the items there that lie on no piece: each goes onto the
// piece of its own tray channel whose line comes within one core diameter (60 pixels here) of it,
// reaching past the piece's ends by that much, and the status bar says how many went and how many
// stayed. Items on another image, or on a piece already, are not counted. Each end of a discrete
// interval is an item of its own.
TEST_F(ProjectCommands, snapToSegmentsSaysHowManyItemsItPutOnAPieceAndHowManyItLeft)
{
    TvDataMarkerContainer &markers = project().LogFormat().DataMarkerContainer();
    TvDataMarker *core = markers.AddDataMarker(QStringLiteral("Core"), TvDataMarker::dmSegment);
    TvDataMarker *sample = markers.AddDataMarker(QStringLiteral("Sample"), TvDataMarker::dmPoint);
    TvDataMarker *joint = markers.AddDataMarker(QStringLiteral("Joint"), TvDataMarker::dmStructure);
    TvDataMarker *vein = markers.AddDataMarker(QStringLiteral("Vein"), TvDataMarker::dmDiscreteInterval);
    project().Save();
    TvImage *shown = add(QStringLiteral("A.jpg"));
    TvImage *other = add(QStringLiteral("B.jpg"));
    // Both images get frame(0)'s geometry through vPretendRectified, with a file named
    // rectified.jpg.
    for (TvImage *image : {shown, other})
        vPretendRectified(*image, frame(0), fDir.File(QStringLiteral("rectified.jpg")));
    // Image A is made the shown one.
    images().setActiveImageIdx(0);
    project().Save();
    // A piece from x 40 to 200 along y 100; the tray's channels are 32 pixels wide, y 84 to 116 is
    // the piece's.
    TvSegment *piece = project().SegmentLog().PlaceSegment(core, shown, {40, 100});
    piece->setEndPoint({200, 100});
    // The same piece on image B, so B's item has a piece within reach yet must stay off it.
    project().SegmentLog().PlaceSegment(core, other, {40, 100})->setEndPoint({200, 100});
    TvKRItemLogs &items = project().ItemLogs();
    TvPointItemLog &points = items.PointItemLog();
    // Worked: the point at x 120, y 110 lies in the channel beside the piece; x 250 is 50 past the
    // end at 200, within 60; the joint at y 95 lies beside the line; the vein's start at x 60 lies
    // along the piece.
    const std::vector<TvSegmentItem *> snapped{
        points.PlacePointItem(sample, shown, {120, 110}),                   // beside the piece
        points.PlacePointItem(sample, shown, {250, 100}),                   // 50 past its end
        items.StructureLog().PlaceStructure(joint, shown, {150, 95}),
        &items.DiscreteIntervalLog().PlaceInterval(vein, nullptr, shown, {60, 105}, nullptr, shown, {330, 100})
             ->StartPoint()};
    // Out of reach: x 300 is 100 past the end and the vein's end at 330 is 130 past, both more
    // than 60.
    const std::vector<TvSegmentItem *> left{
        points.PlacePointItem(sample, shown, {300, 100}),                   // 100 past its end
        &items.DiscreteIntervalLog().Elements()[0]->EndPoint()};            // 130 past its end
    // The items lie in the piece's channel, which the counts below depend on.
    ASSERT_EQ(piece->getChannel(), snapped[0]->getChannel());
    // Already on the piece: not counted.
    points.PlacePointItem(sample, piece, {100, 100});                        // on the piece already
    // On image B: not counted, and left as it is.
    points.PlacePointItem(sample, other, {120, 110});                        // on another image

    // Cleared so the message read is this command's.
    fWindow.statusBar()->clearMessage();
    fCommands.ProjectSnapToSegments();
    for (TvSegmentItem *item : snapped)
        EXPECT_EQ(item->Segment(), piece);
    for (TvSegmentItem *item : left)
        EXPECT_EQ(item->Segment(), nullptr);
    // Four snapped and two left, from the rows above.
    EXPECT_EQ(fWindow.statusBar()->currentMessage(),
              QStringLiteral("Snapped 4 items on this image to segments; 2 items left where no segment in the same "
                             "tray channel is within one core diameter."));

    // Again, and again with one item left and then none: what lies on the piece is not counted.
    struct Case
    {
        std::function<void()> fBefore;
        QString fSaid;
    };
    // First the four already lie on the piece, so 0 snapped and 2 left; then with both leftovers
    // removed, nothing lies off a piece.
    const Case cases[] = {
        {[] {},
         QStringLiteral("Snapped 0 items on this image to segments; 2 items left where no segment in the same tray "
                        "channel is within one core diameter.")},
        {[&] {
             points.RemovePointItem(static_cast<TvPointItem *>(left[0]));
             // Removing the interval takes both its ends, the snapped start and the left end.
             items.DiscreteIntervalLog().RemoveInterval(items.DiscreteIntervalLog().Elements()[0]);
         },
         QStringLiteral("Nothing to snap: every item on this image already lies on a segment.")},
    };
    for (const Case &c : cases) {
        c.fBefore();
        fWindow.statusBar()->clearMessage();
        fCommands.ProjectSnapToSegments();
        EXPECT_EQ(fWindow.statusBar()->currentMessage(), c.fSaid);
    }
}

TEST_F(ProjectCommands, snapToSegmentsWritesTheSnappedItems)
{
    TvDataMarkerContainer &markers = project().LogFormat().DataMarkerContainer();
    TvDataMarker *core = markers.AddDataMarker(QStringLiteral("Core"), TvDataMarker::dmSegment);
    TvDataMarker *sample = markers.AddDataMarker(QStringLiteral("Sample"), TvDataMarker::dmPoint);
    project().Save();
    TvImage *image = add(QStringLiteral("A.jpg"));
    image->setFrameDim(frame(0));
    // 1000 pixels per metre and a 0.06 m core: 0.06 × 1000 = 60 pixels of reach.
    image->Geometry()->setPixPerMetre(1000.0);
    image->Geometry()->setCoreDiamM(0.06);
    // No offset, so the channel lies on the piece's line.
    image->Geometry()->setCoreOffsetM(0.0);
    project().Save();
    TvSegment *segment = project().SegmentLog().PlaceSegment(core, image, {40, 100});
    segment->setEndPoint({360, 100});
    // The piece is written at once, so the file has it for the second reader.
    segment->SaveToDB(project().Database());
    // 10 pixels off the line at y 100, within 60, and midway along x 40 to 360.
    TvPointItem *point = project().ItemLogs().PointItemLog().PlacePointItem(sample, image, {200, 110});
    ASSERT_EQ(point->Segment(), nullptr);
    const QUuid pointID = point->IDGUID();

    // The second reader below checks that the snap reached the file.
    fCommands.ProjectSnapToSegments();
    ASSERT_NE(point->Segment(), nullptr);

    const std::unique_ptr<TvKRProject> copy = stored();
    const TvPointItemLog &points = copy->ItemLogs().PointItemLog();
    ASSERT_EQ(points.Count(), 1);
    // The same item, matched by GUID.
    EXPECT_EQ(points.Elements()[0]->IDGUID(), pointID);
    EXPECT_NE(points.Elements()[0]->Segment(), nullptr) << "the snapped item was written";
}
