#include "ModelFakes.h"
#include "platform/vekFilesMisc.h"
#include "rectification/vekFlatUndistorter.h"
#include "project/vekKRProject.h"
#include "project/vekKRProjectContainer.h"
#include "logformats/vekLogFormatStore.h"
#include "project/vekModel.h"
#include "project/vekProgramSettings.h"

#include <QTabWidget>

#include <gtest/gtest.h>

namespace {

// The model of a program run with its folders inside a test folder, the store open with two log
// formats, and the main window's pages.
class ProjectContainer : public ::testing::Test
{
protected:
    ProjectContainer()
    {
        fModel.Load();
        fFormatA = store().AddLogFormat(QStringLiteral("Format A"));
        fFormatB = store().AddLogFormat(QStringLiteral("Format B"));
        fPages.addTab(fSummary, QStringLiteral("Summary"));
        fPages.addTab(fDataInput, QStringLiteral("Data Input"));
        fModel.TabController().fPageControl = &fPages;
        fModel.TabController().fSummaryTab = fSummary;
        fModel.TabController().fDatainputTab = fDataInput;
    }

    TvLogFormatContainer &store() const { return *fModel.getLogFormatContainer(); }
    TvKRProjectContainer &container() const { return fModel.ProjectContainer(); }
    TvKRProject *project() const { return container().Project(); }
    QString file(const QString &aName) const
    {
        return fDir.File(aName + QLatin1Char('/') + aName + QStringLiteral(".Quenhollow"));
    }
    TvImage *addImage(const QString &aName)
    {
        vWriteJPEG(fDir.File(aName));
        return project()->ImageContainer().AddImage(fDir.File(aName));
    }

    TestDir fDir;
    ScopedEnvironment fHome{"HOME", fDir.File(QStringLiteral("home"))};
    ScopedEnvironment fData{"XDG_DATA_HOME", fDir.File(QStringLiteral("roaming"))};
    ScopedEnvironment fConfig{"XDG_CONFIG_HOME", fDir.File(QStringLiteral("no-config"))};
    QTabWidget fPages;
    QWidget *fSummary = new QWidget;
    QWidget *fDataInput = new QWidget;
    TvModel fModel{nullptr};
    TvLogFormat *fFormatA = nullptr;
    TvLogFormat *fFormatB = nullptr;
};

TEST_F(ProjectContainer, theModelIsTheGlobalOneWhileItExistsAndLoadsItsSettingsAndTheStore)
{
    EXPECT_EQ(gblModel, &fModel);
    EXPECT_TRUE(QFileInfo::exists(TvProgramSettings::settingsFileName()));
    EXPECT_NE(fModel.getLogFormatContainer(), nullptr);
    EXPECT_EQ(fModel.CurrentUserName(), vGetCurrentWindowsUser());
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

TEST_F(ProjectContainer, newOpenAndCloseEachLeaveOneProjectOrNoneAndListenersHearEveryChange)
{
    TransmitCounter counter(&container());
    container().MakeNewProject(file(QStringLiteral("Hole 1")), *fFormatA);
    ASSERT_NE(project(), nullptr);
    EXPECT_EQ(counter.fCount, 2); // the close of nothing, then the new project
    EXPECT_EQ(project()->Name(), QStringLiteral("Hole 1"));
    EXPECT_EQ(project()->LogFormat().IDGUID(), fFormatA->IDGUID());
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
    fPages.setCurrentWidget(fDataInput);
    counter.fCount = 0;
    container().OpenProject(file(QStringLiteral("Hole 1")));
    EXPECT_EQ(counter.fCount, 2);
    EXPECT_EQ(fPages.currentWidget(), fSummary);
    ASSERT_NE(project(), nullptr);
    EXPECT_EQ(project()->IDGUID(), hole1);
    ASSERT_EQ(project()->ImageContainer().Count(), 1);
    EXPECT_EQ(project()->ImageContainer().Images()[0]->Name(), QStringLiteral("Tray 1.jpg"));

    container().CloseProject();
    EXPECT_EQ(project(), nullptr);
    EXPECT_EQ(container().OpenImageContainer(), nullptr);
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
        container().OpenProject(file(QStringLiteral("Missing")));
    } catch (const EvException &e) {
        raised = e.Message();
    }
    EXPECT_EQ(raised, QStringLiteral("Error opening file."));
    EXPECT_EQ(project(), nullptr);

    // The project open before was saved as it closed.
    container().OpenProject(file(QStringLiteral("Hole 1")));
    EXPECT_EQ(project()->ImageContainer().Count(), 1);
}

TEST_F(ProjectContainer, aNewProjectThatCannotBeMadeLeavesNoneOpen)
{
    container().MakeNewProject(file(QStringLiteral("Hole 1")), *fFormatA);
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
    container().SaveProjectAs(file(QStringLiteral("Copy")));
    EXPECT_EQ(project()->getFileName(), file(QStringLiteral("Copy")));
    EXPECT_TRUE(QFileInfo::exists(fDir.File(QStringLiteral("Copy/Raw/Tray 1.jpg"))));

    container().SaveProjectAs(file(QStringLiteral("Copy")));
    container().CloseProject();
    container().OpenProject(file(QStringLiteral("Copy")));
    EXPECT_EQ(project()->ImageContainer().Count(), 1);
}

TEST_F(ProjectContainer, openingReconcilesTheProjectsLogFormatWithTheStore)
{
    container().MakeNewProject(file(QStringLiteral("Hole 1")), *fFormatA);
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
    container().ChangeProjectLogFormat(*fFormatA);
    EXPECT_EQ(counter.fCount, 0);

    container().ChangeProjectLogFormat(*fFormatB);
    ASSERT_NE(project(), nullptr);
    EXPECT_EQ(project()->getFileName(), file(QStringLiteral("Hole 1")));
    EXPECT_EQ(project()->LogFormat().IDGUID(), fFormatB->IDGUID());
    EXPECT_EQ(project()->LogFormat().Name(), QStringLiteral("Format B"));
    TvFrameDim *found = nullptr;
    EXPECT_TRUE(fFormatB->FrameDimContainer().FindFrameDimByGUID(trayID, found));
    EXPECT_EQ(fFormatB->FrameDimContainer().Frames().Count(), 1);
    ASSERT_EQ(project()->ImageContainer().Count(), 2);
    EXPECT_EQ(project()->ImageContainer().Images()[0]->FrameDimIDGUID(), trayID);
}

} // namespace
