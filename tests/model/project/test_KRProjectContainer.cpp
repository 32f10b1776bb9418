/*
 * Tests the model's project container, which holds at most one open project and makes, opens,
 * saves, saves under a new name, closes and changes the log format of that project. The tests also
 * check what listeners hear on each of these steps and what a failure leaves behind. A fixture
 * builds a loaded model in a test folder, adds two log formats to its store, and wires a tab
 * widget's pages into the model's tab controller. Some tests damage project files from outside,
 * through a second database connection or by raw bytes, to check how opening fails. The lock-file
 * tests start a child process in the "hold-project" role to act as a second program on the same
 * project.
 */
#include "ChildProcess.h"
#include "FileFixtures.h"
#include "persistence/vekChangedElsewhere.h"
#include "ModelFakes.h"
#include "platform/vekArchive.h"
#include "platform/vekFileLock.h"
#include "platform/vekFilesMisc.h"
#include "images/vekImageFiles.h"
#include "rectification/vekFlatUndistorter.h"
#include "project/vekKRDatabase.h"
#include "project/vekKRProject.h"
#include "project/vekKRProjectContainer.h"
#include "logformats/vekLogFormatStore.h"
#include "project/vekModel.h"
#include "project/vekProgramSettings.h"

#include <QDir>
#include <QTabWidget>

#include <csignal>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace {

// The model of a program run with its folders inside a test folder, the store open with two log
// formats, and the main window's pages.
class ProjectContainer : public TestUserFolders, public ::testing::Test
{
protected:
    // Each test starts with a loaded model, no project open, and two log formats in the store,
    // which tests hand to MakeNewProject and ChangeProjectLogFormat.
    ProjectContainer()
    {
        fModel.Load();
        fFormatA = store().AddLogFormat(QStringLiteral("Format A"));
        fFormatB = store().AddLogFormat(QStringLiteral("Format B"));
        // The tab controller is given both pages, so that opening a project can switch the window
        // back to the summary page, as the open test checks.
        fPages.addTab(fSummary, QStringLiteral("Summary"));
        fPages.addTab(fDataInput, QStringLiteral("Data Input"));
        fModel.TabController().fPageControl = &fPages;
        fModel.TabController().fSummaryTab = fSummary;
        fModel.TabController().fDatainputTab = fDataInput;
    }

    TvLogFormatContainer &store() const { return *fModel.getLogFormatContainer(); }
    TvKRProjectContainer &container() const { return fModel.ProjectContainer(); }
    // Null while no project is open; tests compare it with nullptr to see whether a step left a
    // project open.
    TvKRProject *project() const { return container().Project(); }
    QString file(const QString &aName) const
    {
        // Each project gets a folder of its own name: file("Hole 1") gives "<test folder>/Hole
        // 1/Hole 1.Quenhollow". Save As, the image folders and the lock file all rely on this
        // layout.
        return fDir.File(aName + QLatin1Char('/') + aName + QStringLiteral(".Quenhollow"));
    }
    TvImage *addImage(const QString &aName)
    {
        // Writes a small JPEG into the test folder first, because the open project's image
        // container needs an existing file to add. This only works while a project is open.
        vWriteJPEG(fDir.File(aName));
        return project()->ImageContainer().AddImage(fDir.File(aName));
    }

    QTabWidget fPages;
    // Made with plain new because addTab reparents each widget into fPages, which deletes both
    // pages along with itself.
    QWidget *fSummary = new QWidget;
    QWidget *fDataInput = new QWidget;
    // Declared after fPages, so the model is destroyed before the pages its tab controller points
    // to.
    TvModel fModel{nullptr};
    TvLogFormat *fFormatA = nullptr;
    TvLogFormat *fFormatB = nullptr;
};

TEST_F(ProjectContainer, theModelIsTheGlobalOneWhileItExistsAndLoadsItsSettingsAndTheStore)
{
    // Constructing a model makes it the global one. The second model below takes over that role,
    // and destroying it leaves no global model, even though fModel still exists.
    EXPECT_EQ(gblModel, &fModel);
    EXPECT_TRUE(QFileInfo::exists(TvProgramSettings::settingsFileName()));
    EXPECT_NE(fModel.getLogFormatContainer(), nullptr);
    EXPECT_EQ(fModel.CurrentUserName(), vGetCurrentWindowsUser());
    // Counts transmissions from the model itself. Setting the user name must send exactly one.
    TransmitCounter counter(&fModel);
    fModel.setCurrentUserName(QStringLiteral("geologist"));
    EXPECT_EQ(fModel.CurrentUserName(), QStringLiteral("geologist"));
    EXPECT_EQ(counter.fCount, 1);
    {
        TvModel second(nullptr);
        EXPECT_EQ(gblModel, &second);
    }
    EXPECT_EQ(gblModel, nullptr);
}

TEST_F(ProjectContainer, itemsAreStampedWithTheModelsUserAndAnEmptyUserIsRefused)
{
    fModel.setCurrentUserName(QStringLiteral("checker"));
    container().MakeNewProject(file(QStringLiteral("Hole 1")), *fFormatA);
    addImage(QStringLiteral("Tray 1.jpg"));
    TvDataMarker *note =
        project()->LogFormat().DataMarkerContainer().AddDataMarker(QStringLiteral("Note"), TvDataMarker::dmFree);
    // Placing a free item stamps it with the model's current user, for both creator and last
    // modifier.
    const TvFreeItem *item = project()->ItemLogs().FreeItemLog().PlaceFreeItem(note, {10, 20});
    EXPECT_EQ(item->CreatedBy(), QStringLiteral("checker"));
    EXPECT_EQ(item->ModifiedBy(), QStringLiteral("checker"));

    // Both an empty name and a whitespace-only name are refused, and the name set before stays
    // unchanged.
    for (const QString &blank : {QString(), QStringLiteral(" \t")}) {
        EXPECT_THROW(fModel.setCurrentUserName(blank), EvException);
        EXPECT_EQ(fModel.CurrentUserName(), QStringLiteral("checker"));
    }
}

TEST_F(ProjectContainer, newOpenAndCloseEachLeaveOneProjectOrNoneAndListenersHearEveryChange)
{
    // Listens to the container, which transmits once for every close and once for every new or
    // opened project.
    TransmitCounter counter(&container());
    container().MakeNewProject(file(QStringLiteral("Hole 1")), *fFormatA);
    ASSERT_NE(project(), nullptr);
    EXPECT_EQ(counter.fCount, 2); // the close of nothing, then the new project
    EXPECT_EQ(project()->Name(), QStringLiteral("Hole 1"));
    EXPECT_EQ(project()->LogFormat().IDGUID(), fFormatA->IDGUID());
    // The project gets its own copy of the store's log format: same GUID, different object.
    EXPECT_NE(&project()->LogFormat(), fFormatA);
    EXPECT_TRUE(QFileInfo::exists(file(QStringLiteral("Hole 1"))));
    EXPECT_EQ(container().OpenImageContainer(), &project()->ImageContainer());
    TvImage *image = addImage(QStringLiteral("Tray 1.jpg"));
    const QUuid hole1 = project()->IDGUID();

    // The undistortion queue follows the open project's images.
    fModel.Undistorter().AddImageToQueue(image);
    EXPECT_EQ(fModel.Undistorter().ImageCurrentlyBeingUndistorted(), image);

    container().MakeNewProject(file(QStringLiteral("Hole 2")), *fFormatB);
    EXPECT_EQ(fModel.Undistorter().ImageCurrentlyBeingUndistorted(), nullptr);
    // The data-input page is shown before opening, so that the check below proves opening switches
    // back to the summary page.
    fPages.setCurrentWidget(fDataInput);
    counter.fCount = 0;
    container().OpenProject(file(QStringLiteral("Hole 1")));
    // Two transmissions: the close of Hole 2, then the opened Hole 1.
    EXPECT_EQ(counter.fCount, 2);
    EXPECT_EQ(fPages.currentWidget(), fSummary);
    ASSERT_NE(project(), nullptr);
    EXPECT_EQ(project()->IDGUID(), hole1);
    ASSERT_EQ(project()->ImageContainer().Count(), 1);
    EXPECT_EQ(project()->ImageContainer().Images()[0]->Name(), QStringLiteral("Tray 1.jpg"));

    container().CloseProject();
    EXPECT_EQ(project(), nullptr);
    EXPECT_EQ(container().OpenImageContainer(), nullptr);
    // Closing with a project open transmits once. Closing again with nothing open still transmits.
    EXPECT_EQ(counter.fCount, 3);
    container().CloseProject();
    EXPECT_EQ(counter.fCount, 4);
}

TEST_F(ProjectContainer, aFileThatCannotBeOpenedLeavesNoProjectAndTheFailurePassesOn)
{
    container().MakeNewProject(file(QStringLiteral("Hole 1")), *fFormatA);
    addImage(QStringLiteral("Tray 1.jpg"));
    QString raised;
    try {
        // The current project is closed before the missing file is tried. The failure is passed on
        // as an EvException, and no project is left open.
        container().OpenProject(file(QStringLiteral("Missing")));
    } catch (const EvException &e) {
        raised = e.Message();
    }
    EXPECT_TRUE(raised.startsWith(QStringLiteral("Error opening file."))) << raised.toStdString();
    EXPECT_EQ(project(), nullptr);

    // The project open before was saved as it closed.
    container().OpenProject(file(QStringLiteral("Hole 1")));
    EXPECT_EQ(project()->ImageContainer().Count(), 1);
}

TEST_F(ProjectContainer, aNewProjectThatCannotBeMadeLeavesNoneOpen)
{
    container().MakeNewProject(file(QStringLiteral("Hole 1")), *fFormatA);
    // A plain file takes the place of the folder the new project needs, so making it fails after
    // Hole 1 has already been closed.
    writeFile(fDir.File(QStringLiteral("plain")), "a file where the project folder belongs");
    EXPECT_THROW(container().MakeNewProject(fDir.File(QStringLiteral("plain/Hole 2.Quenhollow")), *fFormatA),
                 EvException);
    EXPECT_EQ(project(), nullptr);
    container().OpenProject(file(QStringLiteral("Hole 1")));
    EXPECT_NE(project(), nullptr);
}

TEST_F(ProjectContainer, saveAsContinuesUnderTheNewNameWithEveryImageAndOntoItsOwnFileRewritesIt)
{
    container().MakeNewProject(file(QStringLiteral("Hole 1")), *fFormatA);
    addImage(QStringLiteral("Tray 1.jpg"));
    // Save As continues under the new file and copies each raw image into the new folder's Raw
    // subfolder.
    container().SaveProjectAs(file(QStringLiteral("Copy")));
    EXPECT_EQ(project()->getFileName(), file(QStringLiteral("Copy")));
    EXPECT_TRUE(QFileInfo::exists(fDir.File(QStringLiteral("Copy/Raw/Tray 1.jpg"))));

    // Save As onto the file already open rewrites it, and the project still opens with its one
    // image.
    container().SaveProjectAs(file(QStringLiteral("Copy")));
    container().CloseProject();
    container().OpenProject(file(QStringLiteral("Copy")));
    EXPECT_EQ(project()->ImageContainer().Count(), 1);
}

TEST_F(ProjectContainer, openingReconcilesTheProjectsLogFormatWithTheStore)
{
    container().MakeNewProject(file(QStringLiteral("Hole 1")), *fFormatA);
    // The marker is added to the project's copy of Format A only. The assertion below shows that
    // closing does not pass it to the store.
    project()->LogFormat().DataMarkerContainer().AddDataMarker(QStringLiteral("Joint"), TvDataMarker::dmStructure);
    container().CloseProject();
    ASSERT_TRUE(fFormatA->DataMarkerContainer().DataMarkers().IsEmpty());

    // The store's log format takes in what the project's has.
    container().OpenProject(file(QStringLiteral("Hole 1")));
    EXPECT_EQ(fFormatA->DataMarkerContainer().DataMarkers().Count(), 1);
    EXPECT_EQ(project()->LogFormat().DataMarkerContainer().DataMarkers().Count(), 1);

    // A log format the store does not know is copied into it.
    const QUuid formatA = fFormatA->IDGUID();
    container().CloseProject();
    // With the format gone from the store, opening adds a copy of it under the same GUID and name.
    store().RemoveLogFormat(fFormatA);
    container().OpenProject(file(QStringLiteral("Hole 1")));
    TvLogFormat *copied = nullptr;
    ASSERT_TRUE(store().FindByGUID(formatA, copied));
    EXPECT_EQ(copied->Name(), QStringLiteral("Format A"));
}

TEST_F(ProjectContainer, changingTheLogFormatRewritesTheProjectUnderTheSameFileWithWhatItsImagesUse)
{
    container().MakeNewProject(file(QStringLiteral("Hole 1")), *fFormatA);
    TvFrameDim *tray = project()->LogFormat().FrameDimContainer().AddFrame(QStringLiteral("Tray"), 1.0, 0.5, 0.1);
    const QUuid trayID = tray->IDGUID();
    addImage(QStringLiteral("Tray 1.jpg"))->setFrameDim(tray);
    addImage(QStringLiteral("Tray 2.jpg"))->setFrameDim(tray);

    TransmitCounter counter(&container());
    // Changing to the format the project already uses does nothing, and transmits nothing.
    container().ChangeProjectLogFormat(*fFormatA);
    EXPECT_EQ(counter.fCount, 0);

    // Changing to another format rewrites the project under the same file. The frame dimension its
    // images use is carried into Format B in the store, keeping its GUID, so the images still
    // point to it.
    container().ChangeProjectLogFormat(*fFormatB);
    ASSERT_NE(project(), nullptr);
    EXPECT_EQ(project()->getFileName(), file(QStringLiteral("Hole 1")));
    EXPECT_EQ(project()->LogFormat().IDGUID(), fFormatB->IDGUID());
    EXPECT_EQ(project()->LogFormat().Name(), QStringLiteral("Format B"));
    TvFrameDim *found = nullptr;
    EXPECT_TRUE(fFormatB->FrameDimContainer().FindFrameDimByGUID(trayID, found));
    // Exactly one frame: Format B started with none and took in only what the images use.
    EXPECT_EQ(fFormatB->FrameDimContainer().Frames().Count(), 1);
    ASSERT_EQ(project()->ImageContainer().Count(), 2);
    EXPECT_EQ(project()->ImageContainer().Images()[0]->FrameDimIDGUID(), trayID);
}

} // namespace

namespace {

// Runs aSQL on a project file, as another program might.
void runOnFile(const QString &aFileName, const QString &aSQL)
{
    // A second connection to the file, separate from the one the open project holds.
    TvKRDatabase db;
    db.Open(aFileName);
    db.Execute(aSQL);
}

// Overwrites the first page of a table with bytes that are no page at all, as a failing disk might;
// the schema and every other table stay readable.
void overwriteRootPage(const QString &aFileName, const QString &aTable)
{
    // SQLite numbers pages from 1, so root page p starts at byte (p - 1) * page size. For example,
    // root page 3 with 4096-byte pages starts at byte 8192.
    qint64 page = 0, pageSize = 0;
    {
        // The connection lives only inside this block, so it is closed before the file is written
        // directly.
        TvKRDatabase db;
        db.Open(aFileName);
        TvStatement root = db.Prepare(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = @name"));
        root.BindText("@name", aTable);
        ASSERT_TRUE(root.Step());
        page = root.ColumnInt(0);
        TvStatement size = db.Prepare(QStringLiteral("PRAGMA page_size"));
        ASSERT_TRUE(size.Step());
        pageSize = size.ColumnInt(0);
    }
    QFile file(aFileName);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek((page - 1) * pageSize));
    // Every byte of that one page is overwritten, so only the table's rows become unreadable.
    ASSERT_EQ(file.write(QByteArray(pageSize, '\xff')), pageSize);
}

TEST_F(ProjectContainer, aSaveThatFailsKeepsTheProjectOpenWithItsEditsForTheNextTry)
{
    container().MakeNewProject(file(QStringLiteral("Hole 1")), *fFormatA);
    TvKRProject *open = project();
    // Written by the whole-project save only.
    open->SetCollarCoordinates({100, 200, 300}, open->LogFormat().MapGridContainer().StandardGrid());
    // A short busy timeout makes the blocked commit fail quickly instead of waiting for the
    // reader.
    open->KRDatabase().SQLiteDB().SetBusyTimeoutMs(10);
    {
        // Another program reads the file just as the save wants to commit.
        TvKRDatabase reader;
        reader.Open(file(QStringLiteral("Hole 1")));
        // The reader's open transaction keeps the save from committing until COMMIT below.
        reader.Execute(QStringLiteral("BEGIN; SELECT * FROM Projects;"));
        TransmitCounter counter(&container());
        try {
            container().SaveProject();
            ADD_FAILURE() << "a save that did not reach the file reported success";
        } catch (const EvSQLite &e) {
            EXPECT_TRUE(e.Message().contains(QStringLiteral("database is locked"))) << e.Message().toStdString();
        }
        // A failed save keeps the same project object open and transmits nothing, so pages keep
        // showing the edits.
        EXPECT_EQ(project(), open);
        EXPECT_EQ(counter.fCount, 0);
        reader.Execute(QStringLiteral("COMMIT;"));
    }

    // Once the reader has committed, the same edits save. The collar Z read back after reopening
    // proves they were kept.
    container().SaveProject();
    container().CloseProject();
    container().OpenProject(file(QStringLiteral("Hole 1")));
    EXPECT_EQ(project()->CollarCoordinates().Z, 300);

    // A project whose file is closed cannot be saved, and says so.
    project()->CloseFile();
    try {
        container().SaveProject();
        ADD_FAILURE() << "a save to a closed file reported success";
    } catch (const EvFileGone &e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Database file not open.\n\nThe project file \"%1\" is not open")
                                               .arg(QDir::toNativeSeparators(file(QStringLiteral("Hole 1"))))))
            << e.Message().toStdString();
    }
    EXPECT_NE(project(), nullptr);
}

TEST_F(ProjectContainer, saveAsMovesEveryImageOrNoneAndAFailureLeavesTheProjectWhereItWas)
{
    container().MakeNewProject(file(QStringLiteral("Hole 1")), *fFormatA);
    TvKRProject *open = project();
    const QString oldFolder = open->FilePath();
    addImage(QStringLiteral("A.jpg"));
    TvImage *b = addImage(QStringLiteral("B.jpg"));
    // Gives B a rectified picture, which Save As must copy into the new folder's Undistorted
    // subfolder.
    writeFile(b->getUndistortedImageFileName(), "rectified B");
    // B's rectified picture cannot be copied: a plain file is where its folder belongs.
    writeFile(fDir.File(QStringLiteral("Copy/Undistorted")), "not a folder");

    // Copying B's rectified picture fails, and Save As undoes the whole step. The file name and
    // each image's folder stay the old ones, no project file is made, and the raw copies already
    // made are removed.
    EXPECT_THROW(container().SaveProjectAs(file(QStringLiteral("Copy"))), EvException);
    ASSERT_EQ(project(), open);
    EXPECT_EQ(project()->getFileName(), file(QStringLiteral("Hole 1")));
    for (const TvImage *image : project()->ImageContainer().Images())
        EXPECT_EQ(image->ProjectPath(), oldFolder) << image->Name().toStdString();
    EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral("Copy"))));
    EXPECT_TRUE(QDir(fDir.File(QStringLiteral("Copy/Raw"))).entryList(QDir::Files).isEmpty());
    container().SaveProject(); // still in its own file

    // With the blocking file removed, the same Save As succeeds. Every image then points to the
    // new folder, and the rectified copy holds B's bytes.
    QFile::remove(fDir.File(QStringLiteral("Copy/Undistorted")));
    container().SaveProjectAs(file(QStringLiteral("Copy")));
    const QString newFolder = fDir.File(QStringLiteral("Copy"));
    EXPECT_EQ(project()->getFileName(), file(QStringLiteral("Copy")));
    for (const TvImage *image : project()->ImageContainer().Images())
        EXPECT_EQ(image->ProjectPath(), newFolder) << image->Name().toStdString();
    EXPECT_EQ(readFile(newFolder + QStringLiteral("/Undistorted/B.jpg")), "rectified B");
    EXPECT_TRUE(QFileInfo::exists(newFolder + QStringLiteral("/Raw/A.jpg")));
    EXPECT_TRUE(QFileInfo::exists(newFolder + QStringLiteral("/Raw/B.jpg")));
}

// A page that follows the open project: it listens to the container, and to the project that the
// container announces, and lets go of a project when the container announces another or none.
class ProjectFollower : public TvRadio
{
public:
    // The follower listens to the container from the start, and to a project only once the
    // container announces it.
    explicit ProjectFollower(TvKRProjectContainer &aContainer) : fContainer(aContainer) { ListenTo(&aContainer); }
    ~ProjectFollower() override { StopListeningToAll(); }

    QStringList fHeard;

protected:
    void doReceive(TvRadio *aSender) override
    {
        // Transmissions from the followed project itself are ignored; only the container's
        // announcements are recorded.
        if (aSender != &fContainer)
            return;
        TvKRProject *announced = fContainer.Project();
        // What a page reads of the announced project as it rebuilds.
        fHeard << (announced ? QStringLiteral("%1 with %2 images")
                                   .arg(announced->Name())
                                   .arg(announced->ImageContainer().Count())
                             : QStringLiteral("none"));
        // The same project announced again, or none again, leaves the listening as it is.
        if (announced == fFollowed)
            return;
        // std::exchange hands the old project to StopListeningTo and leaves fFollowed null while
        // listening to it stops. StopListeningTo is also given null when nothing was followed.
        StopListeningTo(std::exchange(fFollowed, nullptr));
        fFollowed = announced;
        ListenTo(fFollowed);
    }
    // Called when a sender the follower listens to goes away. If that sender is the followed
    // project, it was freed before the container announced none, and the roads test expects never
    // to record this.
    void doDisconnect(TvRadio *aSender) override
    {
        if (aSender == fFollowed) {
            fHeard << QStringLiteral("freed while followed");
            fFollowed = nullptr;
        }
    }

private:
    TvKRProjectContainer &fContainer;
    TvKRProject *fFollowed = nullptr;
};

TEST_F(ProjectContainer, everyRoadThatEndsAProjectAnnouncesNoProjectBeforeFreeingIt)
{
    container().MakeNewProject(file(QStringLiteral("Hole 1")), *fFormatA);
    addImage(QStringLiteral("Tray 1.jpg"));
    // A second project is made and damaged after closing, so that opening it fails. The plain file
    // below makes a new project under "plain" fail.
    container().MakeNewProject(file(QStringLiteral("Damaged")), *fFormatA);
    container().CloseProject();
    runOnFile(file(QStringLiteral("Damaged")), QStringLiteral("UPDATE Projects SET Data = x'01000000'"));
    writeFile(fDir.File(QStringLiteral("plain")), "a file where a project folder belongs");
    container().OpenProject(file(QStringLiteral("Hole 1")));

    // Made only after Hole 1 is open, so the first announcement it hears is from the close road.
    ProjectFollower follower(container());
    const struct
    {
        const char *fRoad;
        std::function<void()> fRun;
        QStringList fHeard;
    } roads[] = {
        {"close", [&] { container().CloseProject(); }, {"none"}},
        {"open", [&] { container().OpenProject(file(QStringLiteral("Hole 1"))); }, {"none", "Hole 1 with 1 images"}},
        {"open over an open project", [&] { container().OpenProject(file(QStringLiteral("Hole 1"))); },
         {"none", "Hole 1 with 1 images"}},
        {"a failed open", [&] { EXPECT_THROW(container().OpenProject(file(QStringLiteral("Damaged"))), EvPersistent); },
         {"none", "none"}},
        {"reopen", [&] { container().OpenProject(file(QStringLiteral("Hole 1"))); }, {"none", "Hole 1 with 1 images"}},
        {"a failed new project",
         [&] {
             EXPECT_THROW(container().MakeNewProject(fDir.File(QStringLiteral("plain/Hole 2.Quenhollow")), *fFormatA),
                          EvException);
         },
         {"none", "none"}},
        {"a new project", [&] { container().MakeNewProject(file(QStringLiteral("Hole 3")), *fFormatA); },
         {"none", "Hole 3 with 0 images"}},
        {"a change of log format", [&] { container().ChangeProjectLogFormat(*fFormatB); },
         {"none", "none", "Hole 3 with 0 images"}},
    };
    // The roads run in order, each starting from what the one before left open. The list is
    // cleared before each road, so each road is checked on its own.
    for (const auto &road : roads) {
        SCOPED_TRACE(road.fRoad);
        follower.fHeard.clear();
        road.fRun();
        EXPECT_EQ(follower.fHeard, road.fHeard);
    }
}

TEST_F(ProjectContainer, aProjectThatCannotBeOpenedSaysErrorOpeningFileAndKeepsTheCauseForTheCrashReport)
{
    container().MakeNewProject(file(QStringLiteral("Hole 1")), *fFormatA);
    addImage(QStringLiteral("Tray 1.jpg"));
    container().CloseProject();
    const QString hole = file(QStringLiteral("Hole 1"));
    // An undamaged copy is kept, so each case below can start again from it.
    QFile::copy(hole, fDir.File(QStringLiteral("pristine")));

    // An image record whose name claims a billion characters.
    const auto damageImageName = [&] {
        TvKRDatabase db;
        db.Open(hole);
        TvStatement read = db.Prepare(QStringLiteral("SELECT Data FROM Images"));
        ASSERT_TRUE(read.Step());
        QByteArray data = read.ColumnBlob(0);
        // Resetting ends the read statement before the update runs on the same connection.
        read.Reset();
        // class GUID, version, identity GUID, frame-dimension GUID, then the name's length.
        data.replace(52, 4, QByteArray::fromHex("00CA9A3B"));
        TvStatement write = db.Prepare(QStringLiteral("UPDATE Images SET Data = @Data"));
        write.BindBlob("@Data", data);
        write.Step();
    };
    const struct
    {
        const char *fDamage;
        std::function<void()> fDo;
        QString fMessage;
        QString fDetail;
    } cases[] = {
        {"a cut Projects row", [&] { runOnFile(hole, QStringLiteral("UPDATE Projects SET Data = x'01000000'")); },
         QStringLiteral("Error opening file."), QStringLiteral("holds 4 bytes instead of 80")},
        {"a cut image record", [&] { runOnFile(hole, QStringLiteral("UPDATE Images SET Data = x'0102'")); },
         QStringLiteral("Error opening file."), QStringLiteral("Stream read error")},
        {"an image name longer than its record", damageImageName, QStringLiteral("Error opening file."),
         QStringLiteral("Corrupt stream: a text of 1000000000 characters runs past the end of the data")},
        // What is no project at all is refused plainly, not as a failure to report.
        {"not a database", [&] { writeFile(hole, QByteArray(4096, 'x')); },
         QStringLiteral("The file \"%1\" is not a project of this program. Choose a project file to open.")
             .arg(QDir::toNativeSeparators(hole)),
         QString()},
        // Damage below the schema, which the check before opening does not read: found as the rows load.
        {"a page of the images overwritten", [&] { overwriteRootPage(hole, QStringLiteral("Images")); },
         QStringLiteral("The file \"%1\" is damaged: open a backup of the project instead (Archive > Restore).")
             .arg(QDir::toNativeSeparators(hole)),
         QString()},
        {"no file", [&] { QFile::remove(hole); },
         QStringLiteral("Error opening file.\n\nThe file \"%1\" does not exist.").arg(QDir::toNativeSeparators(hole)),
         QString()},
    };
    // Each case first restores the pristine copy, so the damage does not build up from one case to
    // the next.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fDamage);
        QFile::remove(hole);
        QFile::copy(fDir.File(QStringLiteral("pristine")), hole);
        c.fDo();
        try {
            container().OpenProject(hole);
            ADD_FAILURE() << "opened";
        } catch (const EvPersistent &e) {
            EXPECT_EQ(e.Message(), c.fMessage);
            // An empty expected detail means the exception must carry none. Otherwise the detail
            // only has to contain the expected text.
            EXPECT_TRUE(c.fDetail.isEmpty() ? e.Detail().isEmpty() : e.Detail().contains(c.fDetail))
                << e.Detail().toStdString();
        }
        // Every failed open leaves no project open.
        EXPECT_EQ(project(), nullptr);
    }

    // A file of a later program version says so itself.
    QFile::remove(hole);
    QFile::copy(fDir.File(QStringLiteral("pristine")), hole);
    // A newer database version is refused with its own message, which is checked apart from the
    // cases above.
    runOnFile(hole, QStringLiteral("UPDATE _DBInfo SET DBVersion = 2"));
    try {
        container().OpenProject(hole);
        ADD_FAILURE() << "opened";
    } catch (const EvPersistent &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("later than this program can read"))) << e.Message().toStdString();
    }
}

} // namespace

// --- one project, one program: the lock file beside the open project ---

// Whether some other open file description holds the lock file: what a second program finds.
bool lockHeldByAnother(const QString &aLockFile)
{
    // If the probe gets the lock, nobody held it, and the probe lets go of it again as it goes out
    // of scope at return. Exceptions other than EvFileLocked pass on to the test.
    try {
        TvFileLock probe(aLockFile);
        return false;
    } catch (const EvFileLocked &refusal) {
        // HeldElsewhere tells a lock held by another open file description from other reasons the
        // probe was refused.
        return refusal.HeldElsewhere();
    }
}

QString lockOf(const QString &aProjectFile) { return TvKRProject::LockFileNameFor(aProjectFile); }

// Opens a project as the program does, then reports "opened <image count>" or "failed <message>".
// On an open project it waits for a line from the parent: "close" closes it and reports "closed",
// "die" kills this process with the project open.
const ChildRole kHoldProject("hold-project", [](const QStringList &aArgs) {
    TvKRProject project;
    try {
        project.setFileName(aArgs.value(0));
        project.LockFile();
        project.OpenFile(project.getFileName());
        project.Load();
    } catch (const EvException &failure) {
        vChildReport(QStringLiteral("failed ") + failure.Message());
        return 0;
    }
    vChildReport(QStringLiteral("opened %1").arg(project.ImageContainer().Count()));
    // SIGKILL ends the child with the project open, so no destructor runs and the lock file stays
    // behind. Any other line closes the file.
    if (vChildReadLine() == QLatin1String("die"))
        ::kill(::getpid(), SIGKILL);
    project.CloseFile();
    return 0;
});

TEST(ProjectLockFile, isNamedAfterTheProjectFileBesideIt)
{
    // The lock name is the project file's name with "Lock$" appended. The second case shows that
    // backslashes come back as forward slashes.
    EXPECT_EQ(TvKRProject::LockFileNameFor(QStringLiteral("/data/Hole 7/Hole 7.Quenhollow")),
              QStringLiteral("/data/Hole 7/Hole 7.QuenhollowLock$"));
    EXPECT_EQ(TvKRProject::LockFileNameFor(QStringLiteral("C:\\Logs\\BH.2024.Quenhollow")),
              QStringLiteral("C:/Logs/BH.2024.QuenhollowLock$"));
}

TEST_F(ProjectContainer, theOpenProjectHoldsItsLockFileUntilItClosesAndSaveAsMovesIt)
{
    const QString hole1 = file(QStringLiteral("Hole 1"));
    const QString hole2 = file(QStringLiteral("Hole 2"));
    container().MakeNewProject(hole1, *fFormatA);
    addImage(QStringLiteral("Tray 1.jpg"));
    EXPECT_TRUE(lockHeldByAnother(lockOf(hole1))) << "a new project";

    container().OpenProject(hole1);
    // Reopening the file that is already open keeps the project's own lock instead of refusing
    // itself.
    EXPECT_TRUE(lockHeldByAnother(lockOf(hole1))) << "its own file opened again, as after a merge";

    container().ChangeProjectLogFormat(*fFormatB);
    EXPECT_EQ(project()->LogFormat().IDGUID(), fFormatB->IDGUID());
    EXPECT_TRUE(lockHeldByAnother(lockOf(hole1))) << "rewritten under another log format";

    // Save As takes the lock of the new file and deletes the old file's lock file.
    container().SaveProjectAs(hole2);
    EXPECT_EQ(project()->getFileName(), hole2);
    EXPECT_TRUE(lockHeldByAnother(lockOf(hole2))) << "the new file is locked";
    EXPECT_FALSE(QFile::exists(lockOf(hole1))) << "the old file's lock was let go of and deleted";

    container().CloseProject();
    EXPECT_FALSE(QFile::exists(lockOf(hole2)));

    container().OpenProject(hole1);
    EXPECT_TRUE(lockHeldByAnother(lockOf(hole1))) << "an opened project";
    EXPECT_EQ(project()->ImageContainer().Count(), 1);

    // Opening it again needs it saved first: a save that fails keeps it open, and locked.
    project()->CloseFile();
    EXPECT_THROW(container().OpenProject(hole1), EvPersistent);
    ASSERT_NE(project(), nullptr);
    EXPECT_TRUE(lockHeldByAnother(lockOf(hole1))) << "a failed close let go of the lock";
    // Closing without saving still lets go of the lock and deletes the lock file.
    container().CloseProjectWithoutSaving();
    EXPECT_FALSE(QFile::exists(lockOf(hole1)));
}

TEST_F(ProjectContainer, aProjectOpenInAnotherProgramIsNeitherOpenedNorReplacedNorSavedOver)
{
    const QString held = file(QStringLiteral("Held"));
    container().MakeNewProject(held, *fFormatA);
    addImage(QStringLiteral("Tray 1.jpg"));
    container().CloseProject();
    const QByteArray before = readFile(held);
    const QString other = file(QStringLiteral("Other"));
    container().MakeNewProject(other, *fFormatA);
    addImage(QStringLiteral("Tray 2.jpg"));
    container().CloseProject();

    // The other program: another open file description of the same lock file.
    TvFileLock otherProgram(lockOf(held));

    const struct
    {
        const char *fCommand;
        std::function<void()> fRun;
        QString fOpenAfter; // the project file open afterwards; empty: none
    } cases[] = {
        {"open", [&] { container().OpenProject(held); }, QString()},
        {"new under its name", [&] { container().MakeNewProject(held, *fFormatB); }, QString()},
        {"save another project as it",
         [&] {
             // Other opens normally. The refusal then comes from the Save As onto the held file,
             // and Other must stay open under its own name and lock.
             container().OpenProject(other);
             container().SaveProjectAs(held);
         },
         other},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fCommand);
        try {
            c.fRun();
            ADD_FAILURE() << "not refused";
        } catch (const EvFileInUse &refusal) {
            EXPECT_THAT(refusal.Message().toStdString(),
                        ::testing::HasSubstr(QDir::toNativeSeparators(held).toStdString()));
            EXPECT_THAT(refusal.Message().toStdString(), ::testing::HasSubstr("is open in another program"));
        }
        // An empty string stands for no project open, so it can be compared with the expected
        // file.
        EXPECT_EQ(project() ? project()->getFileName() : QString(), c.fOpenAfter);
        if (project()) {
            EXPECT_EQ(project()->ImageContainer().Images()[0]->Name(), QStringLiteral("Tray 2.jpg"));
            EXPECT_TRUE(lockHeldByAnother(lockOf(other))) << "the refused Save As let go of the project's own lock";
        }
        // The held file's bytes are compared with those read before, to show that no refusal wrote
        // to it.
        EXPECT_TRUE(readFile(held) == before) << "the other program's file was changed";
        EXPECT_TRUE(QFile::exists(lockOf(held))) << "the other program's lock file was deleted";
        // Each case ends with nothing open. For the first two cases this is a close with no
        // project open.
        container().CloseProject();
    }
    // The refused Save As must not have copied Other's photograph into the held project's Raw
    // folder.
    EXPECT_FALSE(QFileInfo::exists(vProjectFile(QFileInfo(held).path(), cRawFolderName, QStringLiteral("Tray 2.jpg"))))
        << "the refused Save As copied photographs beside the held project";
}

// A project reached through a symbolic link is the file the link leads to: its name, its photographs
// and its lock, so that a second program is refused whichever of the names each of them opened.
TEST_F(ProjectContainer, aProjectReachedThroughALinkIsTheFileItLeadsTo)
{
    const QString hole = file(QStringLiteral("DDH001"));
    container().MakeNewProject(hole, *fFormatA);
    addImage(QStringLiteral("Tray 1.jpg"));
    container().CloseProject();
    const QString elsewhere = fDir.File(QStringLiteral("Elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    const QString beside = fDir.File(QStringLiteral("DDH001/Other.Quenhollow"));
    const QString inAnotherFolder = elsewhere + QStringLiteral("/DDH001.Quenhollow");
    const QString relative = elsewhere + QStringLiteral("/Relative.Quenhollow");
    const QString linkToLink = elsewhere + QStringLiteral("/Link to a link.Quenhollow");
    ASSERT_TRUE(QFile::link(hole, beside));
    ASSERT_TRUE(QFile::link(hole, inAnotherFolder));
    // ::symlink keeps the target relative, so it is resolved from the Elsewhere folder.
    // QFile::link is not used for this case.
    ASSERT_EQ(::symlink("../DDH001/DDH001.Quenhollow", QFile::encodeName(relative).constData()), 0);
    // A link to the relative link, so two links must be followed to reach the project.
    ASSERT_TRUE(QFile::link(relative, linkToLink));
    const QString refusal = QStringLiteral("failed The project \"%1\" is open in another program (on this computer or "
                                           "another, or under another user account). Close it there, then try again.")
                                .arg(QDir::toNativeSeparators(hole));
    const auto secondProgramIsRefused = [&](const QString &aName) {
        ChildProcess second(QStringLiteral("hold-project"), {aName});
        EXPECT_EQ(second.NextReport(), refusal) << aName.toStdString();
        EXPECT_EQ(second.WaitForExit(), 0);
    };

    for (const QString &link : {beside, inAnotherFolder, relative, linkToLink}) {
        SCOPED_TRACE(link.toStdString());
        container().OpenProject(link);
        // Whatever name was opened, the project takes the real file's name and folder. Its
        // photographs and lock are therefore looked for beside the real file.
        EXPECT_EQ(project()->getFileName(), QDir::cleanPath(hole));
        EXPECT_EQ(project()->FilePath(), QFileInfo(hole).path());
        ASSERT_EQ(project()->ImageContainer().Count(), 1);
        EXPECT_EQ(readFile(project()->ImageContainer().Images()[0]->getRawImageFileName()), readFile(fDir.File(QStringLiteral("Tray 1.jpg"))))
            << "the photograph was looked for beside the link";
        EXPECT_TRUE(lockHeldByAnother(lockOf(hole)));
        // No lock file may appear beside the links, or a program opening the project by another
        // name would find no lock.
        EXPECT_EQ(QDir(elsewhere).entryList({QStringLiteral("*Lock$")}, QDir::Files | QDir::Hidden), QStringList{});
        // A child opening the real name is refused while this program opened the project through a
        // link.
        secondProgramIsRefused(hole);
        container().CloseProject();
        EXPECT_FALSE(QFile::exists(lockOf(hole)));
    }
    // The reverse check: with the real name open here, a child opening each link name is refused
    // too.
    container().OpenProject(hole);
    for (const QString &link : {beside, inAnotherFolder, relative, linkToLink})
        secondProgramIsRefused(link);
}

// Two programs on one file by two names that no lock file ties together (a hard link here; a share
// mounted twice is alike): a deletion one of them saved is never brought back by the other's save
// or close, and the other keeps its work by Save As.
TEST_F(ProjectContainer, aDeletionAnotherProgramSavedThroughAnotherNameIsNeverBroughtBack)
{
    const QString hole = file(QStringLiteral("DDH001"));
    container().MakeNewProject(hole, *fFormatA);
    addImage(QStringLiteral("Tray 1.jpg"));
    addImage(QStringLiteral("Tray 2.jpg"));
    container().CloseProject();
    const QString otherName = fDir.File(QStringLiteral("DDH001/Other.Quenhollow"));
    // A hard link is a second name for the same file, and its lock file is named after Other. The
    // two programs therefore take different lock files and do not block each other.
    ASSERT_EQ(::link(QFile::encodeName(hole).constData(), QFile::encodeName(otherName).constData()), 0);
    const auto storedImages = [&](const QString &aFile) {
        // A fresh project loads the file, so the list shows what is stored, not what any open
        // project holds in memory.
        TvKRProject stored(fModel.ProjectLinks());
        stored.setFileName(aFile);
        stored.OpenFile(stored.getFileName());
        stored.Load();
        QStringList names;
        for (const TvImage *image : stored.ImageContainer().Images())
            names << image->Name();
        return names;
    };

    container().OpenProject(otherName);
    {
        TvKRProject firstProgram(fModel.ProjectLinks());
        firstProgram.setFileName(hole);
        firstProgram.LockFile();
        firstProgram.OpenFile(firstProgram.getFileName());
        firstProgram.Load();
        // The first program removes Tray 1 through the real name and saves, while this program has
        // the same file open by the other name.
        firstProgram.ImageContainer().RemoveImage(firstProgram.ImageContainer().Images()[0], false);
        firstProgram.Save();
    }
    ASSERT_EQ(storedImages(hole), QStringList{QStringLiteral("Tray 2.jpg")});

    // Both the save and the close find that the file changed elsewhere and refuse. The project
    // stays open with both images, and the stored file keeps only Tray 2.
    EXPECT_THROW(container().SaveProject(), EvFileChangedElsewhere);
    EXPECT_THROW(container().CloseProject(), EvFileChangedElsewhere);
    ASSERT_NE(project(), nullptr) << "closed without a word";
    EXPECT_EQ(project()->ImageContainer().Count(), 2) << "the work in memory is kept";
    EXPECT_EQ(storedImages(hole), QStringList{QStringLiteral("Tray 2.jpg")});

    const QString kept = file(QStringLiteral("DDH001 kept"));
    // Save As to a new file is the way to keep the work in memory. The kept file has both images,
    // and the hole keeps the deletion.
    container().SaveProjectAs(kept);
    container().CloseProject();
    EXPECT_EQ(storedImages(kept), (QStringList{QStringLiteral("Tray 1.jpg"), QStringLiteral("Tray 2.jpg")}));
    EXPECT_EQ(storedImages(hole), QStringList{QStringLiteral("Tray 2.jpg")});
}

TEST_F(ProjectContainer, aLockFileThatCannotBeMadeRefusesTheProjectAndSaysWhy)
{
    const QString hole = file(QStringLiteral("Hole 1"));
    container().MakeNewProject(hole, *fFormatA);
    container().CloseProject();
    // A folder where the lock file belongs: it cannot be made there, whatever the user's rights.
    ASSERT_TRUE(QDir().mkpath(lockOf(hole)));
    try {
        container().OpenProject(hole);
        ADD_FAILURE() << "opened without a lock";
    } catch (const EvFileInUse &refusal) {
        EXPECT_THAT(refusal.Message().toStdString(),
                    ::testing::HasSubstr(QDir::toNativeSeparators(lockOf(hole)).toStdString()));
        EXPECT_THAT(refusal.Message().toStdString(), ::testing::HasSubstr("cannot be made"));
    }
    EXPECT_EQ(project(), nullptr);
}

TEST_F(ProjectContainer, aSecondProgramIsRefusedWhileTheFirstHasTheProjectOpen)
{
    const QString hole = file(QStringLiteral("Hole 1"));
    container().MakeNewProject(hole, *fFormatA);
    addImage(QStringLiteral("Tray 1.jpg"));

    ChildProcess second(QStringLiteral("hold-project"), {hole});
    EXPECT_EQ(second.NextReport(),
              QStringLiteral("failed The project \"%1\" is open in another program (on this computer or another, or "
                             "under another user account). Close it there, then try again.")
                  .arg(QDir::toNativeSeparators(hole)));
    EXPECT_EQ(second.WaitForExit(), 0);
    // The refused child must not delete the parent's lock file as it gives up.
    EXPECT_TRUE(lockHeldByAnother(lockOf(hole))) << "the refused program deleted the lock file";
    container().CloseProject();

    // The other way round: the first program here is refused until the other one closes.
    ChildProcess first(QStringLiteral("hold-project"), {hole});
    // Waits for the child's report, so it holds the lock before this program tries to open.
    ASSERT_EQ(first.NextReport(), QStringLiteral("opened 1"));
    EXPECT_THROW(container().OpenProject(hole), EvFileInUse);
    EXPECT_EQ(project(), nullptr);
    // The child closes the file, which lets go of the lock and deletes the lock file. This program
    // can then open the project.
    first.Send("close");
    EXPECT_EQ(first.WaitForExit(), 0);
    EXPECT_FALSE(QFile::exists(lockOf(hole)));
    container().OpenProject(hole);
    EXPECT_EQ(project()->ImageContainer().Count(), 1);
}

TEST_F(ProjectContainer, theLockOfAProgramThatWasKilledIsTakenOver)
{
    const QString hole = file(QStringLiteral("Hole 1"));
    container().MakeNewProject(hole, *fFormatA);
    addImage(QStringLiteral("Tray 1.jpg"));
    container().CloseProject();

    ChildProcess killed(QStringLiteral("hold-project"), {hole});
    ASSERT_EQ(killed.NextReport(), QStringLiteral("opened 1"));
    killed.Send("die");
    // A killed child is reported as exit -1. Its lock file is still there, but nothing holds it
    // anymore.
    EXPECT_EQ(killed.WaitForExit(), -1);
    ASSERT_TRUE(QFile::exists(lockOf(hole))) << "the killed program left its lock file";

    // Opening takes over the stale lock file instead of refusing, and deletes it on close.
    container().OpenProject(hole);
    EXPECT_TRUE(lockHeldByAnother(lockOf(hole)));
    container().CloseProject();
    EXPECT_FALSE(QFile::exists(lockOf(hole)));
}

TEST_F(ProjectContainer, aBackupKeepsTheProjectLockedAndPacksNoLockFile)
{
    const QString hole = file(QStringLiteral("Hole 1"));
    container().MakeNewProject(hole, *fFormatA);
    addImage(QStringLiteral("Tray 1.jpg"));
    // Another project of the folder, open in another program, has its lock file there too.
    const QString neighbour = fDir.File(QStringLiteral("Hole 1/Neighbour.Quenhollow"));
    // Holds the lock of a neighbouring project in the same folder, so the backup finds a lock file
    // it must leave out.
    TvFileLock otherProgram(lockOf(neighbour));

    const QString archive = fDir.File(QStringLiteral("Backups/Hole 1.zip"));
    QDir().mkpath(QFileInfo(archive).path());
    project()->BackupToFile(archive, true);

    // The backup runs while the project stays open, and the project keeps its lock throughout.
    EXPECT_TRUE(lockHeldByAnother(lockOf(hole))) << "the backup let go of the project's lock";
    const QString restored = fDir.File(QStringLiteral("Restored"));
    TvArchiver archiver(nullptr);
    archiver.setArchiveFileName(archive);
    archiver.RestoreToFolder(restored);
    // Restoring into a new folder gives back the project file but no lock file, whether this
    // project's or the neighbour's.
    EXPECT_TRUE(QFile::exists(restored + QStringLiteral("/Hole 1.Quenhollow")));
    EXPECT_EQ(QDir(restored).entryList({QStringLiteral("*Lock$")}, QDir::Files | QDir::Hidden), QStringList{})
        << "a lock file was packed";
}
