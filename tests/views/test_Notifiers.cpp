#include "unitNotifiers.h"

#include "model/ModelFakes.h"
#include "images/vekImageContainer.h"
#include "logformats/vekLogFormatStore.h"
#include "project/vekKRProject.h"
#include "project/vekKRProjectContainer.h"
#include "project/vekModel.h"

#include <gtest/gtest.h>

namespace {

// Records every hook call in order, with what the notifier held at that moment.
class RecordingNotifier : public TvImageChangeNotifier
{
public:
    ~RecordingNotifier() override { StopListeningToAll(); }
    struct Call
    {
        char fHook; // 'P' project, 'I' image
        TvKRProject *fProject;
        TvImage *fImage;
    };
    std::vector<Call> fCalls;
    std::vector<char> fEvents;

    using TvImageChangeNotifier::setImageContainer;

protected:
    void doProjectChange() override
    {
        fCalls.push_back({'P', Project(), Image()});
        TvImageChangeNotifier::doProjectChange();
    }
    void doImageChange() override
    {
        fCalls.push_back({'I', Project(), Image()});
        TvImageChangeNotifier::doImageChange();
    }
};

class Notifiers : public TestUserFolders, public ::testing::Test
{
protected:
    Notifiers()
    {
        fModel.Load();
        fFormat = fModel.getLogFormatContainer()->AddLogFormat(QStringLiteral("Format"));
        fNotifier.SetOnProjectChange([this](TvRadio *aSender) {
            EXPECT_EQ(aSender, &fNotifier);
            fNotifier.fEvents.push_back('P');
        });
        fNotifier.SetOnImageChange([this](TvRadio *aSender) {
            EXPECT_EQ(aSender, &fNotifier);
            fNotifier.fEvents.push_back('I');
        });
    }

    TvKRProjectContainer &container() const { return fModel.ProjectContainer(); }
    void newProject(const QString &aName)
    {
        container().MakeNewProject(fDir.File(aName + QLatin1Char('/') + aName + QStringLiteral(".Quenhollow")), *fFormat);
    }
    std::vector<TvImage *> addTwoImages() { return vAddTwoPhotographs(container().Project()->ImageContainer(), fDir); }
    std::string hooks() const
    {
        std::string text;
        for (const auto &call : fNotifier.fCalls)
            text += call.fHook;
        return text;
    }

    // The JPEG plugin is loaded before the model starts its worker thread. Loaded while that
    // thread runs, it leaves the leak checker a thread-local block it fails to read at exit.
    bool fJPEGPluginLoaded = (vWriteJPEG(fDir.File(QStringLiteral("first.jpg"))), true);
    TvModel fModel{nullptr};
    TvLogFormat *fFormat = nullptr;
    RecordingNotifier fNotifier;
};

TEST_F(Notifiers, aContainerWithoutProjectReportsNothingAndTheSameContainerTwiceNothingMore)
{
    fNotifier.setProjectContainer(&container());
    fNotifier.setProjectContainer(&container());
    EXPECT_EQ(hooks(), "");
    newProject(QStringLiteral("Hole 1"));
    EXPECT_EQ(hooks(), "P");
    fNotifier.setProjectContainer(&container());
    EXPECT_EQ(hooks(), "P");
}

TEST_F(Notifiers, theImageHookRunsBeforeTheProjectEventAndOnlyOnRealChanges)
{
    newProject(QStringLiteral("Hole 1"));
    const std::vector<TvImage *> images = addTwoImages();
    TvImageContainer &imageContainer = container().Project()->ImageContainer();
    ASSERT_EQ(imageContainer.ActiveImage(), images[0]);

    fNotifier.setProjectContainer(&container());
    ASSERT_EQ(hooks(), "PI");
    // By the time the image hook runs, the project is the new one.
    EXPECT_EQ(fNotifier.fCalls[1].fProject, container().Project());
    EXPECT_EQ(fNotifier.fCalls[1].fImage, images[0]);
    EXPECT_EQ(fNotifier.fEvents, (std::vector<char>{'I', 'P'}));

    // Moving to another image of the same project: the image hook alone, once.
    imageContainer.GoToImage(images[1]);
    EXPECT_EQ(hooks(), "PII");
    // A container transmission that changes no identity calls no hook.
    imageContainer.GoToImage(images[1]);
    container().Project()->ImageContainer().Transmit();
    container().Transmit();
    EXPECT_EQ(hooks(), "PII");
}

TEST_F(Notifiers, closingReportsANullImageFirstThenTheNullProject)
{
    newProject(QStringLiteral("Hole 1"));
    addTwoImages();
    fNotifier.setProjectContainer(&container());
    fNotifier.fCalls.clear();
    fNotifier.fEvents.clear();

    container().CloseProject();
    ASSERT_EQ(hooks(), "PI");
    EXPECT_EQ(fNotifier.fCalls[1].fImage, nullptr);
    EXPECT_EQ(fNotifier.fEvents, (std::vector<char>{'I', 'P'}));
    EXPECT_EQ(fNotifier.Project(), nullptr);
    EXPECT_EQ(fNotifier.ImageContainer(), nullptr);
}

TEST_F(Notifiers, reopeningGivesOneProjectHookPerTransmissionAndAnImageHookOnlyWhereTheImageDiffers)
{
    newProject(QStringLiteral("Hole 1"));
    addTwoImages();
    fNotifier.setProjectContainer(&container());
    fNotifier.fCalls.clear();

    // A new project without images: the image goes to none once; the close before it reports the
    // null project and image, then the new project follows with no image change left to report.
    newProject(QStringLiteral("Hole 2"));
    EXPECT_EQ(hooks(), "PIP");
    EXPECT_EQ(fNotifier.Image(), nullptr);
    EXPECT_EQ(fNotifier.Project(), container().Project());
}

TEST_F(Notifiers, aNullContainerAfterAnOpenProjectReportsTheNullImageAndProject)
{
    newProject(QStringLiteral("Hole 1"));
    addTwoImages();
    fNotifier.setProjectContainer(&container());
    fNotifier.fCalls.clear();
    fNotifier.setProjectContainer(nullptr);
    EXPECT_EQ(hooks(), "PI");
    EXPECT_EQ(fNotifier.Image(), nullptr);
    EXPECT_EQ(fNotifier.Project(), nullptr);
    // Nothing is heard from the container any more.
    container().CloseProject();
    EXPECT_EQ(hooks(), "PI");
}

TEST_F(Notifiers, aProjectWhoseImageContainerHasNoActiveImageReportsNone)
{
    newProject(QStringLiteral("Hole 1"));
    fNotifier.setProjectContainer(&container());
    EXPECT_EQ(hooks(), "P");
    EXPECT_EQ(fNotifier.ImageContainer(), &container().Project()->ImageContainer());
    EXPECT_EQ(fNotifier.Image(), nullptr);
}

TEST_F(Notifiers, aContainerFreedWhileFollowedLeavesNoReferenceBehind)
{
    auto model = std::make_unique<TvModel>(nullptr);
    TvImageChangeNotifier notifier;
    notifier.setProjectContainer(&model->ProjectContainer());
    model.reset();
    EXPECT_EQ(notifier.ProjectContainer(), nullptr);
    EXPECT_EQ(notifier.Project(), nullptr);
}

} // namespace
