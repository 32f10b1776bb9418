#include "vekCore/LogFormatFixtures.h"
#include "ModelFakes.h"
#include "rectification/frmTSUndistortProgress.h"
#include "rectification/vekFlatUndistorter.h"
#include "logformats/vekTemplates.h"
#include "platform/vekUiServices.h"
#include "images/vekImageFrames.h"
#include "images/vekImageGeometry.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace {

// Runs the event loop until aCondition holds; false after five seconds.
template <typename F>
bool waitUntil(F &&aCondition)
{
    QElapsedTimer timer;
    timer.start();
    while (!aCondition()) {
        if (timer.elapsed() > 5000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

// The model's project container as the queue sees it: a radio that transmits when the open
// project's image container changes.
class TvFakeProjectContainer : public TvRadio, public TvOpenProjectServices
{
public:
    TvRadio &ProjectContainerRadio() override { return *this; }
    TvImageContainer *OpenImageContainer() const override { return fImageContainer; }
    void Open(TvImageContainer *aImageContainer)
    {
        fImageContainer = aImageContainer;
        Transmit();
    }

    TvImageContainer *fImageContainer = nullptr;
};

// A stand-in for the rectification that holds each job on a latch until the test lets one job go,
// and that stops as soon as the worker is asked to halt.
class TvLatchedUndistort
{
public:
    TvUndistortFunction Function()
    {
        return [this](const QImage &, QImage &aUndistorted, const RvRawFrame &, const RvVector &,
                      RvUndistortedFrame &aUFrame, RvExtentFrame &aEFrame, double &aPixPerMetre,
                      const TvUndistortHaltFunction &aHalt, const TvUndistortProgressFunction &aProgress) {
            aProgress(TvUndistortProgress::upReset);
            aProgress(TvUndistortProgress::upStep);
            std::unique_lock lock(fMutex);
            ++fStarted;
            fChanged.notify_all();
            while (fReleased == 0) {
                if (aHalt()) {
                    ++fHalted;
                    ++fFinished;
                    fChanged.notify_all();
                    return TvUndistortResult::urCancelled;
                }
                fChanged.wait_for(lock, std::chrono::milliseconds(1));
            }
            --fReleased;
            aProgress(TvUndistortProgress::upStep);
            const TvUndistortResult result = fResult;
            if (result == TvUndistortResult::urDone) {
                aUndistorted = QImage(60, 30, QImage::Format_RGB32);
                aUndistorted.fill(qRgb(200, 40, 40));
                aUFrame = {RvFPoint{5, 3}, RvFPoint{55, 3}, RvFPoint{55, 27}, RvFPoint{5, 27}};
                aEFrame = {RvFPoint{5, 3}, RvFPoint{55, 27}};
                aPixPerMetre = 50.0;
            }
            ++fFinished;
            fChanged.notify_all();
            return result;
        };
    }

    // Runs the event loop meanwhile, so that earlier results are handled and the next job starts.
    bool WaitStarted(int aJobs)
    {
        return waitUntil([&] {
            std::lock_guard lock(fMutex);
            return fStarted >= aJobs;
        });
    }
    // Runs no events: the job's result stays pending.
    bool WaitFinished(int aJobs) { return waitFor([&] { return fFinished >= aJobs; }); }
    void Release()
    {
        std::lock_guard lock(fMutex);
        ++fReleased;
        fChanged.notify_all();
    }
    void SetResult(TvUndistortResult aResult)
    {
        std::lock_guard lock(fMutex);
        fResult = aResult;
    }
    int Started()
    {
        std::lock_guard lock(fMutex);
        return fStarted;
    }
    int Halted()
    {
        std::lock_guard lock(fMutex);
        return fHalted;
    }

private:
    template <typename F>
    bool waitFor(F &&aCondition)
    {
        std::unique_lock lock(fMutex);
        return fChanged.wait_for(lock, std::chrono::seconds(5), aCondition);
    }

    std::mutex fMutex;
    std::condition_variable fChanged;
    int fStarted = 0;
    int fReleased = 0; // jobs let go and not yet taken
    int fFinished = 0;
    int fHalted = 0;
    TvUndistortResult fResult = TvUndistortResult::urDone;
};

// Records the message boxes shown instead of showing them.
class TvRecordingUi final : public UiServices
{
public:
    QMessageBox::StandardButton MessageBox(QWidget *, QMessageBox::Icon aIcon, const QString &, const QString &aText,
                                           QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        fShown << aText;
        fIcon = aIcon;
        return QMessageBox::Ok;
    }
    QString ChooseFileToOpen(QWidget *, const QString &, const QString &, const QString &, bool) override { return {}; }
    QStringList ChooseFilesToOpen(QWidget *, const QString &, const QString &, const QString &) override { return {}; }
    QString ChooseFileToSave(QWidget *, const QString &, const QString &, const QString &) override { return {}; }
    QString ChooseFolder(QWidget *, const QString &, const QString &) override { return {}; }
    int ExecDialog(QDialog &) override { return 0; }
    bool OpenWithShell(const QUrl &) override { return false; }

    QStringList fShown;
    QMessageBox::Icon fIcon = QMessageBox::NoIcon;
};

QStringList listed(const Tfrm_TSUndistortProgress &aWindow)
{
    QStringList result;
    for (int i = 0; i < aWindow.List()->count(); ++i)
        result << aWindow.List()->item(i)->text();
    return result;
}

// An open project of photographs, its queue, and a rectification held on a latch.
class FlatUndistorter : public ::testing::Test
{
protected:
    FlatUndistorter()
    {
        fDB.Open(fDir.File(QStringLiteral("Test.Quenhollow")));
        fProject.fDatabase = &fDB;
        fContainer->setProjectPath(projectPath());
        fProjects.Open(fContainer.get());
        fUndistorter = std::make_unique<TvFlatUndistorter>(fProjects, nullptr, fLatch.Function());
    }
    ~FlatUndistorter() override
    {
        // Let a job still held go, so that the worker can be stopped.
        for (int i = 0; i < 10; ++i)
            fLatch.Release();
        fUndistorter.reset();
    }

    QString projectPath() const { return fDir.File(QStringLiteral("Project")); }
    TvImage *add(const QString &aName)
    {
        const QString photo = fDir.File(QStringLiteral("Camera/") + aName);
        QDir().mkpath(QFileInfo(photo).absolutePath());
        QImage picture(80, 40, QImage::Format_RGB32);
        picture.fill(Qt::gray);
        picture.save(photo, "jpg");
        return fContainer->AddImage(photo);
    }
    bool rectifiedFileExists(const TvImage *aImage) const
    {
        return QFileInfo::exists(aImage->getUndistortedImageFileName());
    }
    Tfrm_TSUndistortProgress *window() const { return fUndistorter->ProgressWindow(); }
    // Lets the held job go and waits until its result is handled.
    bool finishJob(int aJob)
    {
        const TvImage *image = fUndistorter->ImageCurrentlyBeingUndistorted();
        fLatch.Release();
        return fLatch.WaitFinished(aJob)
            && waitUntil([&] { return fUndistorter->ImageCurrentlyBeingUndistorted() != image; });
    }

    TestDir fDir;
    TvModelTestDB fDB;
    TvFakeProject fProject;
    TvFrameDimContainer fFrameDims{nullptr};
    std::unique_ptr<TvImageContainer> fContainer = std::make_unique<TvImageContainer>(&fProject, &fFrameDims);
    TvFakeProjectContainer fProjects;
    TvLatchedUndistort fLatch;
    std::unique_ptr<TvFlatUndistorter> fUndistorter;
};

TEST_F(FlatUndistorter, imagesRunOneAfterAnotherEachResultWrittenSavedAndTheQueueRunsEmpty)
{
    TvImage *a = add(QStringLiteral("A.jpg"));
    TvImage *b = add(QStringLiteral("B.jpg"));
    TvImage *c = add(QStringLiteral("C.jpg"));
    TransmitCounter counter(fUndistorter.get());
    for (TvImage *image : {a, b, c})
        fUndistorter->AddImageToQueue(image);
    EXPECT_EQ(counter.fCount, 3);

    ASSERT_TRUE(fLatch.WaitStarted(1));
    EXPECT_EQ(fUndistorter->ImageCurrentlyBeingUndistorted(), a);
    ASSERT_NE(window(), nullptr);
    EXPECT_TRUE(window()->isVisible());
    EXPECT_EQ(window()->windowTitle(), QStringLiteral("Undistorter"));
    EXPECT_EQ(listed(*window()), (QStringList{QStringLiteral("B.jpg"), QStringLiteral("C.jpg")}));
    EXPECT_EQ(window()->CurrentImageLabel()->text(), QStringLiteral("Current Image: A.jpg"));

    // The image's row is written before the whole project is saved.
    std::vector<QByteArray> rowsAtSave;
    fProject.fOnSaveWholeProject = [&] { rowsAtSave.push_back(vReadRow(fDB, TvImage::RowTable(), a->IDGUID()).fData); };
    TransmitCounter aTransmissions(a);
    ASSERT_TRUE(finishJob(1));
    EXPECT_TRUE(rectifiedFileExists(a));
    QImage written;
    ASSERT_TRUE(a->GetUndistortedImageAsJPEG(written));
    EXPECT_EQ(written.size(), QSize(60, 30));
    EXPECT_EQ(a->EFrame()->getPoints(1).X, 55);
    EXPECT_EQ(a->UFrame()->getPoints(2).Y, 27);
    EXPECT_DOUBLE_EQ(a->Geometry()->XPixPerMetre(), 50.0);
    EXPECT_TRUE(a->Geometry()->PixPerMetreSet());
    EXPECT_TRUE(a->CoreTrayDividers()->Placed());
    EXPECT_EQ(aTransmissions.fCount, 1);
    ASSERT_EQ(rowsAtSave.size(), 1u);
    EXPECT_EQ(rowsAtSave[0], a->SaveToBytes());

    EXPECT_EQ(fUndistorter->ImageCurrentlyBeingUndistorted(), b);
    EXPECT_EQ(listed(*window()), QStringList{QStringLiteral("C.jpg")});
    ASSERT_TRUE(fLatch.WaitStarted(2));
    ASSERT_TRUE(finishJob(2));
    ASSERT_TRUE(fLatch.WaitStarted(3));
    ASSERT_TRUE(finishJob(3));

    EXPECT_TRUE(rectifiedFileExists(b));
    EXPECT_TRUE(rectifiedFileExists(c));
    EXPECT_EQ(fUndistorter->ImageCurrentlyBeingUndistorted(), nullptr);
    EXPECT_EQ(window(), nullptr);
    // Once per result and once more as the queue runs empty.
    EXPECT_EQ(fProject.fWholeProjectSaves, 4);
}

TEST_F(FlatUndistorter, addingAnImageOutsideTheProjectOrOneQueuedOrInWorkChangesNothing)
{
    TvImage *a = add(QStringLiteral("A.jpg"));
    TvImage *b = add(QStringLiteral("B.jpg"));
    TvImageContainer other(&fProject, &fFrameDims);
    TvImage stranger(projectPath());

    fUndistorter->AddImageToQueue(&stranger);
    EXPECT_EQ(fUndistorter->ImageCurrentlyBeingUndistorted(), nullptr);
    EXPECT_EQ(window(), nullptr);

    fUndistorter->AddImageToQueue(a);
    fUndistorter->AddImageToQueue(b);
    ASSERT_TRUE(fLatch.WaitStarted(1));
    fUndistorter->AddImageToQueue(a);
    fUndistorter->AddImageToQueue(b);
    EXPECT_EQ(fUndistorter->ImageCurrentlyBeingUndistorted(), a);
    EXPECT_EQ(fUndistorter->Queue(), std::vector<TvImage *>{b});
    EXPECT_EQ(fLatch.Started(), 1);
    EXPECT_EQ(fLatch.Halted(), 0);
}

TEST_F(FlatUndistorter, cancellingStopsTheJobEmptiesTheQueueWritesNothingAndTheNextAddStarts)
{
    TvImage *a = add(QStringLiteral("A.jpg"));
    TvImage *b = add(QStringLiteral("B.jpg"));
    TvImage *c = add(QStringLiteral("C.jpg"));
    fUndistorter->AddImageToQueue(a);
    fUndistorter->AddImageToQueue(b);
    ASSERT_TRUE(fLatch.WaitStarted(1));

    window()->CancelButton()->click();
    // The window goes only once its own click is over.
    ASSERT_NE(window(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return window() == nullptr; }));
    EXPECT_TRUE(fUndistorter->Queue().empty());
    EXPECT_EQ(fUndistorter->ImageCurrentlyBeingUndistorted(), nullptr);

    // An image added while the stopped job still unwinds is not left waiting.
    fUndistorter->AddImageToQueue(c);
    ASSERT_TRUE(fLatch.WaitStarted(2));
    EXPECT_EQ(fLatch.Halted(), 1);
    EXPECT_EQ(fUndistorter->ImageCurrentlyBeingUndistorted(), c);
    ASSERT_TRUE(finishJob(2));
    EXPECT_FALSE(rectifiedFileExists(a));
    EXPECT_FALSE(a->Geometry()->PixPerMetreSet());
    EXPECT_TRUE(rectifiedFileExists(c));
}

TEST_F(FlatUndistorter, aResultStillPendingIsWrittenIntoItsOwnImageNeverIntoTheNextOne)
{
    TvImage *a = add(QStringLiteral("A.jpg"));
    TvImage *b = add(QStringLiteral("B.jpg"));
    fUndistorter->AddImageToQueue(a);
    ASSERT_TRUE(fLatch.WaitStarted(1));
    fLatch.Release();
    ASSERT_TRUE(fLatch.WaitFinished(1));
    // The worker is done but its result has not been handled: B waits for it.
    fUndistorter->AddImageToQueue(b);
    EXPECT_EQ(fLatch.Started(), 1);

    ASSERT_TRUE(fLatch.WaitStarted(2) && waitUntil([&] { return fUndistorter->ImageCurrentlyBeingUndistorted() == b; }));
    EXPECT_TRUE(rectifiedFileExists(a));
    EXPECT_FALSE(rectifiedFileExists(b));
    EXPECT_FALSE(b->Geometry()->PixPerMetreSet());
}

TEST_F(FlatUndistorter, aResultArrivingAfterACancelIsDropped)
{
    TvImage *a = add(QStringLiteral("A.jpg"));
    TvImage *b = add(QStringLiteral("B.jpg"));
    fUndistorter->AddImageToQueue(a);
    ASSERT_TRUE(fLatch.WaitStarted(1));
    fLatch.Release();
    ASSERT_TRUE(fLatch.WaitFinished(1));
    fUndistorter->CancelUndistortion();
    fUndistorter->AddImageToQueue(b);

    ASSERT_TRUE(fLatch.WaitStarted(2));
    ASSERT_TRUE(waitUntil([&] { return fUndistorter->ImageCurrentlyBeingUndistorted() == b; }));
    EXPECT_FALSE(rectifiedFileExists(a));
    EXPECT_FALSE(a->Geometry()->PixPerMetreSet());
    EXPECT_EQ(fProject.fWholeProjectSaves, 0);
}

TEST_F(FlatUndistorter, aFailedImageIsLeftAsItWasReportedByNameAndTheNextStartsWithItsProgressAtZero)
{
    auto ui = std::make_unique<TvRecordingUi>();
    TvRecordingUi &recorded = *ui;
    auto previous = vSetUiServices(std::move(ui));
    TvImage *a = add(QStringLiteral("A.jpg"));
    TvImage *b = add(QStringLiteral("B.jpg"));
    fLatch.SetResult(TvUndistortResult::urFailed);
    fUndistorter->AddImageToQueue(a);
    fUndistorter->AddImageToQueue(b);
    ASSERT_TRUE(fLatch.WaitStarted(1));
    ASSERT_TRUE(waitUntil([&] { return window()->ProgressBar()->value() == 1; }));

    // What the window shows at the moment the next image starts.
    QStringList tips;
    std::vector<int> bars;
    TvRadio watcher;
    watcher.SetOnReceive([&](TvRadio *) {
        if (fUndistorter->ImageCurrentlyBeingUndistorted() == b) {
            tips << window()->Tip();
            bars.push_back(window()->ProgressBar()->value());
        }
    });
    watcher.ListenTo(fUndistorter.get());
    ASSERT_TRUE(finishJob(1));
    watcher.StopListeningToAll();

    EXPECT_EQ(fUndistorter->ImageCurrentlyBeingUndistorted(), b);
    EXPECT_FALSE(rectifiedFileExists(a));
    EXPECT_FALSE(a->Geometry()->PixPerMetreSet());
    EXPECT_EQ(fProject.fWholeProjectSaves, 0);
    EXPECT_EQ(tips, QStringList{QStringLiteral("Undistorting: B.jpg Progress 0 %")});
    EXPECT_EQ(bars, std::vector<int>{0});
    ASSERT_EQ(recorded.fShown.size(), 1);
    EXPECT_TRUE(recorded.fShown[0].startsWith(QStringLiteral("The image \"A.jpg\" could not be undistorted")))
        << recorded.fShown[0].toStdString();
    vSetUiServices(std::move(previous));
}

TEST_F(FlatUndistorter, deletingTheImageInWorkStopsItsJobAndTheQueueGoesOn)
{
    TvImage *a = add(QStringLiteral("A.jpg"));
    TvImage *b = add(QStringLiteral("B.jpg"));
    TvImage *c = add(QStringLiteral("C.jpg"));
    for (TvImage *image : {a, b, c})
        fUndistorter->AddImageToQueue(image);
    ASSERT_TRUE(fLatch.WaitStarted(1));

    fContainer->RemoveImage(c, true);
    EXPECT_EQ(listed(*window()), QStringList{QStringLiteral("B.jpg")});
    fContainer->RemoveImage(a, true);
    EXPECT_EQ(fUndistorter->ImageCurrentlyBeingUndistorted(), nullptr);
    EXPECT_EQ(window()->CurrentImageLabel()->text(), QStringLiteral("Current Image: None"));

    ASSERT_TRUE(fLatch.WaitStarted(2));
    EXPECT_EQ(fLatch.Halted(), 1);
    ASSERT_TRUE(waitUntil([&] { return fUndistorter->ImageCurrentlyBeingUndistorted() == b; }));
    EXPECT_TRUE(fUndistorter->Queue().empty());
    ASSERT_TRUE(finishJob(2));
    EXPECT_TRUE(rectifiedFileExists(b));
    EXPECT_EQ(window(), nullptr);
}

TEST_F(FlatUndistorter, deletingTheOnlyImageClosesTheWindowOnceItsJobHasStopped)
{
    TvImage *a = add(QStringLiteral("A.jpg"));
    fUndistorter->AddImageToQueue(a);
    ASSERT_TRUE(fLatch.WaitStarted(1));
    fContainer->RemoveImage(a, true);
    ASSERT_TRUE(waitUntil([&] { return !fUndistorter->JobOutstanding(); }));
    EXPECT_EQ(window(), nullptr);
    EXPECT_EQ(fLatch.Halted(), 1);
    EXPECT_EQ(fProject.fWholeProjectSaves, 0);
}

// The project closes while a job runs: its image container may go before or after the project
// container announces the change.
class FlatUndistorterClosing : public FlatUndistorter, public ::testing::WithParamInterface<bool>
{
};

TEST_P(FlatUndistorterClosing, closingTheProjectDropsTheQueueAndTheRunningJob)
{
    const bool containerGoesFirst = GetParam();
    TvImage *a = add(QStringLiteral("A.jpg"));
    TvImage *b = add(QStringLiteral("B.jpg"));
    fUndistorter->AddImageToQueue(a);
    fUndistorter->AddImageToQueue(b);
    ASSERT_TRUE(fLatch.WaitStarted(1));

    if (containerGoesFirst) {
        fContainer.reset();
        fProjects.Open(nullptr);
    } else {
        fProjects.Open(nullptr);
        fContainer.reset();
    }
    EXPECT_EQ(fUndistorter->ImageCurrentlyBeingUndistorted(), nullptr);
    EXPECT_TRUE(fUndistorter->Queue().empty());
    EXPECT_EQ(window(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return !fUndistorter->JobOutstanding(); }));
    EXPECT_EQ(fLatch.Halted(), 1);
    EXPECT_EQ(fProject.fWholeProjectSaves, 0);

    // The next project's images run as usual.
    TvImageContainer next(&fProject, &fFrameDims);
    next.setProjectPath(fDir.File(QStringLiteral("Next")));
    fProjects.Open(&next);
    fContainer.reset();
    QImage picture(20, 10, QImage::Format_RGB32);
    picture.fill(Qt::gray);
    picture.save(fDir.File(QStringLiteral("N.jpg")), "jpg");
    TvImage *n = next.AddImage(fDir.File(QStringLiteral("N.jpg")));
    fUndistorter->AddImageToQueue(n);
    ASSERT_TRUE(fLatch.WaitStarted(2));
    ASSERT_TRUE(finishJob(2));
    EXPECT_TRUE(rectifiedFileExists(n));
    fProjects.Open(nullptr);
}

INSTANTIATE_TEST_SUITE_P(EitherOrder, FlatUndistorterClosing, ::testing::Bool());

TEST_F(FlatUndistorter, theWindowSelectsAndRemovesWaitingImagesWhileTheImageInWorkGoesOn)
{
    TvImage *a = add(QStringLiteral("A.jpg"));
    TvImage *b = add(QStringLiteral("B.jpg"));
    TvImage *c = add(QStringLiteral("C.jpg"));
    TvImage *d = add(QStringLiteral("D.jpg"));
    for (TvImage *image : {a, b, c, d})
        fUndistorter->AddImageToQueue(image);
    ASSERT_TRUE(fLatch.WaitStarted(1));
    Tfrm_TSUndistortProgress &w = *window();

    EXPECT_TRUE(w.SelectAllButton()->isEnabled());
    EXPECT_FALSE(w.SelectNoneButton()->isEnabled());
    EXPECT_FALSE(w.RemoveButton()->isEnabled());
    w.SelectAllButton()->click();
    EXPECT_FALSE(w.SelectAllButton()->isEnabled());
    EXPECT_TRUE(w.SelectNoneButton()->isEnabled());
    w.SelectNoneButton()->click();
    EXPECT_FALSE(w.RemoveButton()->isEnabled());

    w.List()->item(0)->setSelected(true);
    w.List()->item(2)->setSelected(true);
    w.RemoveButton()->click();
    EXPECT_EQ(listed(w), QStringList{QStringLiteral("C.jpg")});
    EXPECT_EQ(fUndistorter->Queue(), std::vector<TvImage *>{c});
    EXPECT_EQ(fUndistorter->ImageCurrentlyBeingUndistorted(), a);
    EXPECT_EQ(fLatch.Halted(), 0);
    (void)b;
    (void)d;
}

TEST_F(FlatUndistorter, theTipFollowsTheProgressAndIsCutToWhatTheNotificationAreaHolds)
{
    const QString longName = QString(140, QLatin1Char('x')) + QStringLiteral(".jpg");
    TvImage *a = add(longName);
    fUndistorter->AddImageToQueue(a);
    ASSERT_TRUE(fLatch.WaitStarted(1));
    Tfrm_TSUndistortProgress &w = *window();
    // The worker's reset and first step reach the bar.
    ASSERT_TRUE(waitUntil([&] { return w.ProgressBar()->value() == 1; }));
    w.stepProgress();
    EXPECT_EQ(w.ProgressBar()->value(), 2);
    EXPECT_EQ(w.Tip(), (QStringLiteral("Undistorting: ") + longName).left(Tfrm_TSUndistortProgress::cMaxTipLength));

    Tfrm_TSUndistortProgress idle(nullptr);
    idle.setProgressBarIdx(7);
    EXPECT_EQ(idle.Tip(), QStringLiteral("Undistortion halted"));
    EXPECT_EQ(idle.CurrentImageLabel()->text(), QStringLiteral("Current Image: None"));

    // Closing only hides the window; a double click on the icon brings it back.
    w.close();
    EXPECT_FALSE(w.isVisible());
    w.TrayIconActivated(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(w.isVisible());
    w.TrayIconActivated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(window(), &w);
}

TEST_F(FlatUndistorter, aResultThatCannotBeWrittenIsReportedAndTheQueueGoesOn)
{
    auto ui = std::make_unique<TvRecordingUi>();
    TvRecordingUi &recorded = *ui;
    auto previous = vSetUiServices(std::move(ui));
    TvImage *a = add(QStringLiteral("A.jpg"));
    TvImage *b = add(QStringLiteral("B.jpg"));
    // A plain file where the folder of rectified pictures belongs.
    writeFile(projectPath() + QStringLiteral("/Undistorted"), "in the way");
    fUndistorter->AddImageToQueue(a);
    fUndistorter->AddImageToQueue(b);
    ASSERT_TRUE(fLatch.WaitStarted(1));
    ASSERT_TRUE(finishJob(1));

    EXPECT_EQ(recorded.fShown, QStringList{QStringLiteral("Cannot create folder ") + projectPath()
                                           + QStringLiteral("/Undistorted")});
    EXPECT_EQ(recorded.fIcon, QMessageBox::Critical);
    EXPECT_FALSE(a->Geometry()->PixPerMetreSet());
    EXPECT_EQ(fProject.fWholeProjectSaves, 0);
    EXPECT_EQ(fUndistorter->ImageCurrentlyBeingUndistorted(), b);
    ASSERT_TRUE(fLatch.WaitStarted(2));
    vSetUiServices(std::move(previous));
}

// A backup closes the project's database while its progress window lets events through: a job
// that ends meanwhile must neither write its picture nor change the image until the hold is over,
// and then be written and saved as any other.
TEST_F(FlatUndistorter, aResultArrivingWhileHeldWaitsForTheHoldToEnd)
{
    TvImage *a = add(QStringLiteral("A.jpg"));
    TvImage *b = add(QStringLiteral("B.jpg"));
    fUndistorter->AddImageToQueue(a);
    fUndistorter->AddImageToQueue(b);
    ASSERT_TRUE(fLatch.WaitStarted(1));
    {
        TvFlatUndistorter::TvResultsHold outer(*fUndistorter);
        {
            TvFlatUndistorter::TvResultsHold inner(*fUndistorter);
            fLatch.Release();
            ASSERT_TRUE(waitUntil([&] { return fUndistorter->ResultHeldBack(); }));
        }
        EXPECT_TRUE(fUndistorter->ResultsHeld()) << "the outer hold still lasts";
        QCoreApplication::processEvents();
        EXPECT_FALSE(rectifiedFileExists(a));
        EXPECT_FALSE(a->Geometry()->PixPerMetreSet());
        EXPECT_EQ(fProject.fWholeProjectSaves, 0);
        EXPECT_EQ(fUndistorter->ImageCurrentlyBeingUndistorted(), a);
        EXPECT_EQ(fLatch.Started(), 1) << "no next job starts while the result waits";
    }
    EXPECT_FALSE(fUndistorter->ResultsHeld());
    ASSERT_TRUE(waitUntil([&] { return fUndistorter->ImageCurrentlyBeingUndistorted() == b; }));
    EXPECT_TRUE(rectifiedFileExists(a));
    EXPECT_TRUE(a->Geometry()->PixPerMetreSet());
    EXPECT_EQ(fProject.fWholeProjectSaves, 1);
    EXPECT_FALSE(fUndistorter->ResultHeldBack());
}

// Written into a project whose database is closed, the result would change the image in memory and
// on disk while every save of it silently did nothing.
TEST_F(FlatUndistorter, aResultForAProjectWhoseDatabaseIsClosedIsReportedAndWritesNothing)
{
    ScopedScriptedUi ui;
    TvImage *a = add(QStringLiteral("A.jpg"));
    TvImage *b = add(QStringLiteral("B.jpg"));
    fUndistorter->AddImageToQueue(a);
    // B keeps the queue from running empty, which saves the project of its own accord.
    fUndistorter->AddImageToQueue(b);
    ASSERT_TRUE(fLatch.WaitStarted(1));
    fDB.Close();
    ASSERT_TRUE(finishJob(1));

    EXPECT_FALSE(rectifiedFileExists(a));
    EXPECT_FALSE(a->Geometry()->PixPerMetreSet());
    EXPECT_FALSE(a->CoreTrayDividers()->Placed());
    EXPECT_EQ(fProject.fWholeProjectSaves, 0);
    EXPECT_EQ(ui->fMessages,
              QStringList{QStringLiteral("The image \"A.jpg\" could not be saved: the project's database is not open.")});
}

// A project folder with its database and a tray frame of 1 m by 0.5 m, open for a queue that
// runs the real rectification.
struct TvRealQueueProject
{
    TvRealQueueProject()
    {
        db.Open(dir.File(QStringLiteral("Test.Quenhollow")));
        project.fDatabase = &db;
        container.setProjectPath(dir.File(QStringLiteral("Project")));
        projects.Open(&container);
    }
    ~TvRealQueueProject() { projects.Open(nullptr); }

    TestDir dir;
    TvModelTestDB db;
    TvFakeProject project;
    TvFrameDimContainer frameDims{nullptr};
    TvFrameDim *tray = frameDims.AddFrame(QStringLiteral("Tray"), 1.0, 0.5, 0.1);
    TvImageContainer container{&project, &frameDims};
    TvFakeProjectContainer projects;
};

TEST(FlatUndistorterEndToEnd, aPhotographWithItsEightMarkersIsRectifiedIntoItsUndistortedFile)
{
    TvRealQueueProject setup;
    TestDir &dir = setup.dir;
    TvModelTestDB &db = setup.db;
    TvFakeProject &project = setup.project;
    TvFrameDim *tray = setup.tray;
    TvImageContainer &container = setup.container;
    TvFakeProjectContainer &projects = setup.projects;

    // A grey photograph with a dark tray whose frame runs from (40, 30) to (360, 190).
    QImage photo(400, 220, QImage::Format_RGB32);
    photo.fill(qRgb(180, 180, 180));
    for (int y = 30; y <= 190; ++y)
        for (int x = 40; x <= 360; ++x)
            photo.setPixel(x, y, qRgb(40, 60, 90));
    const QString photoFile = dir.File(QStringLiteral("Tray 1.jpg"));
    ASSERT_TRUE(photo.save(photoFile, "jpg"));
    TvImage *image = container.AddImage(photoFile);
    ASSERT_NE(image, nullptr);
    image->setFrameDim(tray);
    image->RFrame()->Place({40, 30});
    image->RFrame()->setPoints(4, {360, 190});
    ASSERT_TRUE(image->CanUndistort());

    TvFlatUndistorter undistorter(projects, nullptr);
    undistorter.AddImageToQueue(image);
    ASSERT_TRUE(waitUntil([&] { return project.fWholeProjectSaves == 2; }));
    EXPECT_EQ(undistorter.ProgressWindow(), nullptr);

    QImage rectified;
    ASSERT_TRUE(image->GetUndistortedImageAsJPEG(rectified));
    const double pixPerMetre = image->Geometry()->XPixPerMetre();
    EXPECT_GT(pixPerMetre, 0.0);
    // The frame, 1 m by 0.5 m, with a margin of a tenth of its size on every side.
    EXPECT_NEAR(rectified.width(), 1.2 * pixPerMetre, 2.0);
    EXPECT_NEAR(rectified.height(), 0.6 * pixPerMetre, 2.0);
    const RvFPoint topLeft = image->UFrame()->getPoints(0);
    const RvFPoint bottomRight = image->UFrame()->getPoints(2);
    EXPECT_NEAR(bottomRight.X - topLeft.X, pixPerMetre, 1.0);
    EXPECT_NEAR(bottomRight.Y - topLeft.Y, 0.5 * pixPerMetre, 1.0);
    // Inside the frame lies the tray's colour, in the margin the background's.
    const QColor inside = rectified.pixelColor(int(rectified.width() / 2), int(rectified.height() / 2));
    const QColor margin = rectified.pixelColor(int(topLeft.X / 2), int(topLeft.Y / 2));
    EXPECT_LT(inside.value(), 110);
    EXPECT_GT(margin.value(), 150);
    EXPECT_TRUE(image->CoreTrayDividers()->Placed());
    EXPECT_EQ(vReadRow(db, TvImage::RowTable(), image->IDGUID()).fData, image->SaveToBytes());
    projects.Open(nullptr);
}

// Each way a job could write a picture that is not one: the job fails, nothing is written, and the
// message names the image.
TEST(UndistortionChecks, theQueueFailsSuchJobsWithAMessageNamingTheImageAndWritesNothing)
{
    struct Case {
        const char *name;
        RvRawFrame frame;
        bool cutPhotograph;
        qint64 memoryLimit;
        const char *expected;
    };
    const Case cases[] = {
        {"truncated", vRectangleRawFrame(40, 30, 360, 190), true, 0, "incomplete"},
        {"outside", vRectangleRawFrame(380, 200, 900, 500), false, 0, "outside the photograph"},
        {"too large", vRectangleRawFrame(40, 30, 360, 190), false, 256 * 1024, "memory"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScopedScriptedUi ui;
        TvRealQueueProject setup;

        QImage photo(400, 220, QImage::Format_RGB32);
        photo.fill(qRgb(90, 120, 60));
        const QString photoFile = setup.dir.File(QStringLiteral("Tray 4.jpg"));
        ASSERT_TRUE(photo.save(photoFile, "jpg"));
        TvImage *image = setup.container.AddImage(photoFile);
        if (c.cutPhotograph) {
            const QByteArray whole = readFile(image->getRawImageFileName());
            writeFile(image->getRawImageFileName(), whole.left(whole.size() / 2));
        }
        image->setFrameDim(setup.tray);
        image->RFrame()->Place(c.frame[0]);
        for (int i = 1; i < 8; ++i)
            image->RFrame()->setPoints(i, c.frame[size_t(i)]);

        TvFlatUndistorter undistorter(setup.projects, nullptr);
        undistorter.setMemoryLimitBytes(c.memoryLimit);
        undistorter.AddImageToQueue(image);
        ASSERT_TRUE(waitUntil([&] { return !ui->fMessages.isEmpty() && !undistorter.JobOutstanding(); }));
        ASSERT_EQ(ui->fMessages.size(), 1);
        EXPECT_TRUE(ui->fMessages[0].contains(QStringLiteral("\"Tray 4.jpg\""))) << ui->fMessages[0].toStdString();
        EXPECT_TRUE(ui->fMessages[0].contains(QLatin1String(c.expected))) << ui->fMessages[0].toStdString();
        EXPECT_FALSE(QFileInfo::exists(image->getUndistortedImageFileName()));
        EXPECT_FALSE(image->Geometry()->PixPerMetreSet());
    }
}


} // namespace
