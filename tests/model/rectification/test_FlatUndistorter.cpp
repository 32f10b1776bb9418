#include "vekCore/LogFormatFixtures.h"
#include "ChildProcess.h"
#include "ModelFakes.h"
#include "rectification/frmTSUndistortProgress.h"
#include "rectification/vekFlatUndistorter.h"
#include "persistence/vekExceptions.h"
#include "persistence/vekTempFile.h"
#include "persistence/vekWriteProbe.h"
#include "images/vekImageFiles.h"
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
#include <QScopeGuard>
#include <QThread>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>

#include <sys/resource.h>
#include <unistd.h>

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
    // The failure is told when the queue is done, not over the images still at work.
    EXPECT_EQ(recorded.fShown.size(), 0);
    fLatch.SetResult(TvUndistortResult::urDone);
    ASSERT_TRUE(finishJob(2));
    ASSERT_TRUE(waitUntil([&] { return window() == nullptr; }));
    ASSERT_EQ(recorded.fShown.size(), 1);
    EXPECT_TRUE(recorded.fShown[0].startsWith(QStringLiteral("The image \"A.jpg\" could not be undistorted")))
        << recorded.fShown[0].toStdString();
    vSetUiServices(std::move(previous));
}

// A disk that is full fails every picture of the queue: one message when the queue is done, naming
// each image and why, and the progress window gone.
TEST_F(FlatUndistorter, aFullDiskIsToldOnceForTheWholeQueueAndTheWindowEnds)
{
    ScopedScriptedUi ui;
    const QString undistorted = projectPath() + QStringLiteral("/Undistorted/");
    vInstallSystemWriteFault([&](const QString &aFile) { return aFile.startsWith(undistorted) ? ENOSPC : 0; });
    const auto noFault = qScopeGuard([] { vInstallSystemWriteFault({}); });
    const QStringList names = {QStringLiteral("A.jpg"), QStringLiteral("B.jpg"), QStringLiteral("C.jpg")};
    std::vector<TvImage *> images;
    for (const QString &name : names)
        images.push_back(add(name));
    for (TvImage *image : images)
        fUndistorter->AddImageToQueue(image);
    for (int job = 1; job <= int(images.size()); ++job) {
        ASSERT_TRUE(fLatch.WaitStarted(job));
        ASSERT_TRUE(finishJob(job));
        if (job < int(images.size())) {
            EXPECT_EQ(ui->fMessages, QStringList()) << "no message while the queue runs";
        }
    }
    ASSERT_TRUE(waitUntil([&] { return window() == nullptr; }));

    ASSERT_EQ(ui->fMessages.size(), 1);
    const QString message = ui->fMessages[0];
    EXPECT_TRUE(message.startsWith(QStringLiteral("3 images were not rectified:\n\n"))) << message.toStdString();
    for (const QString &name : names) {
        EXPECT_TRUE(message.contains(QStringLiteral("The image \"%1\" could not be saved: Cannot write file \"%2%1\".")
                                         .arg(name, undistorted)))
            << message.toStdString();
    }
    EXPECT_EQ(message.count(QStringLiteral("The disk is full.")), 3) << message.toStdString();
    for (TvImage *image : images) {
        EXPECT_FALSE(rectifiedFileExists(image));
        EXPECT_FALSE(image->Geometry()->PixPerMetreSet());
    }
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

// Reading a tray photograph and encoding its picture take seconds each: done where the window is
// painted, they would leave it frozen at "0%" and the image before. The worker does them, and the
// window shows the image in work and its progress all the while.
TEST_F(FlatUndistorter, theWindowShowsTheImageInWorkAndItsProgressWhileItsPhotographIsRead)
{
    std::mutex mutex;
    std::condition_variable changed;
    QStringList reading;
    int letGo = 0;
    fUndistorter->setPhotographReader([&](const QString &aFile, QImage &aImage) {
        std::unique_lock lock(mutex);
        reading << QFileInfo(aFile).fileName();
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(5), [&] { return letGo >= reading.size(); });
        return vLoadJPEG(aFile, aImage);
    });
    const auto readingNow = [&] {
        std::lock_guard lock(mutex);
        return reading.size() > letGo ? reading.last() : QString();
    };
    const auto finishReading = [&] {
        std::lock_guard lock(mutex);
        ++letGo;
        changed.notify_all();
    };
    TvImage *a = add(QStringLiteral("A.jpg"));
    TvImage *b = add(QStringLiteral("B.jpg"));
    fUndistorter->AddImageToQueue(a);
    fUndistorter->AddImageToQueue(b);

    for (const QString &name : {QStringLiteral("A.jpg"), QStringLiteral("B.jpg")}) {
        SCOPED_TRACE(name.toStdString());
        // The event loop runs while the worker reads the photograph.
        ASSERT_TRUE(waitUntil([&] { return readingNow() == name; }));
        ASSERT_NE(window(), nullptr);
        EXPECT_EQ(window()->CurrentImageLabel()->text(), QStringLiteral("Current Image: ") + name);
        EXPECT_EQ(window()->ProgressBar()->value(), 0);
        EXPECT_EQ(listed(*window()), name == QStringLiteral("A.jpg") ? QStringList{QStringLiteral("B.jpg")} : QStringList());
        finishReading();
        // The rectification's steps reach the bar while it works.
        ASSERT_TRUE(waitUntil([&] { return window()->ProgressBar()->value() == 1; }));
        EXPECT_EQ(window()->CurrentImageLabel()->text(), QStringLiteral("Current Image: ") + name);
        ASSERT_TRUE(finishJob(name == QStringLiteral("A.jpg") ? 1 : 2));
    }
    EXPECT_TRUE(rectifiedFileExists(a));
    EXPECT_TRUE(rectifiedFileExists(b));
    EXPECT_EQ(window(), nullptr);
}

// Every caption of the window's tool bar is shown whole.
TEST_F(FlatUndistorter, theToolBarsCaptionsAreNotCut)
{
    Tfrm_TSUndistortProgress w(nullptr);
    for (const QPushButton *button : {w.SelectAllButton(), w.SelectNoneButton(), w.RemoveButton(), w.CancelButton()}) {
        SCOPED_TRACE(button->text().toStdString());
        EXPECT_GE(button->width(), 100);
        EXPECT_GE(button->width(), button->sizeHint().width());
    }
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

    EXPECT_FALSE(a->Geometry()->PixPerMetreSet());
    EXPECT_EQ(fProject.fWholeProjectSaves, 0);
    EXPECT_EQ(fUndistorter->ImageCurrentlyBeingUndistorted(), b);
    ASSERT_TRUE(fLatch.WaitStarted(2));
    EXPECT_EQ(recorded.fShown, QStringList()) << "told when the queue is done";
    ASSERT_TRUE(finishJob(2));
    ASSERT_TRUE(waitUntil([&] { return window() == nullptr; }));
    const QString cannotCreate = QStringLiteral("could not be saved: Cannot create folder ") + projectPath()
                               + QStringLiteral("/Undistorted");
    EXPECT_EQ(recorded.fShown, QStringList{QStringLiteral("2 images were not rectified:\n\nThe image \"A.jpg\" ")
                                           + cannotCreate + QStringLiteral("\n\nThe image \"B.jpg\" ") + cannotCreate});
    EXPECT_EQ(recorded.fIcon, QMessageBox::Critical);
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
    fUndistorter->CancelUndistortion();
    fLatch.Release();
    ASSERT_TRUE(waitUntil([&] { return !fUndistorter->JobOutstanding(); }));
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



// --- a rectification cut short ------------------------------------------------------------------

// A rectification that gives at once a plain picture of aColour at aPixPerMetre.
TvUndistortFunction plainPicture(QRgb aColour, double aPixPerMetre)
{
    return [aColour, aPixPerMetre](const QImage &, QImage &aUndistorted, const RvRawFrame &, const RvVector &,
                                   RvUndistortedFrame &aUFrame, RvExtentFrame &aEFrame, double &aScale,
                                   const TvUndistortHaltFunction &, const TvUndistortProgressFunction &) {
        aUndistorted = QImage(60, 30, QImage::Format_RGB32);
        aUndistorted.fill(aColour);
        // Frames that tell one rectification from another.
        const double right = 5 + aPixPerMetre;
        aUFrame = {RvFPoint{5, 3}, RvFPoint{right, 3}, RvFPoint{right, 27}, RvFPoint{5, 27}};
        aEFrame = {RvFPoint{5, 3}, RvFPoint{right, 27}};
        aScale = aPixPerMetre;
        return TvUndistortResult::urDone;
    };
}

// Rectifies aImage as the queue does: the job, then its result written into the image.
void storeRectification(TvImage &aImage, const TvUndistortFunction &aUndistort)
{
    TvUTImageData data;
    data.loadDataFromImage(aImage, qint64(1) << 30);
    if (data.PerformUndistortion(aUndistort, [] { return false; }, {}) != TvUndistortResult::urDone)
        throw EvFile(QStringLiteral("The rectification failed: ") + data.Problem());
    data.SaveUpdatedDataToImage(aImage);
}

void storeRectification(TvImage &aImage, QRgb aColour, double aPixPerMetre)
{
    storeRectification(aImage, plainPicture(aColour, aPixPerMetre));
}

// The colour in the middle of the image's rectified file; 0 when there is no such file.
QRgb rectifiedColour(const TvImage &aImage)
{
    QImage picture;
    if (!vLoadJPEG(aImage.getUndistortedImageFileName(), picture))
        return 0;
    return picture.pixel(picture.width() / 2, picture.height() / 2);
}

bool nearColour(QRgb aA, QRgb aB)
{
    return std::abs(qRed(aA) - qRed(aB)) < 24 && std::abs(qGreen(aA) - qGreen(aB)) < 24
        && std::abs(qBlue(aA) - qBlue(aB)) < 24;
}

const QRgb cEarlierColour = qRgb(30, 60, 200);
const double cEarlierScale = 40.0;
const QRgb cNewColour = qRgb(220, 40, 30);
const double cNewScale = 50.0;

// A project of two photographs stored in its database file, as another process opens it.
struct TvStoredProject
{
    TvStoredProject(const QString &aDBFile, const QString &aProjectPath)
    {
        db.Open(aDBFile);
        project.fDatabase = &db;
        container.setProjectPath(aProjectPath);
    }
    void Load() { container.LoadFromDB(&db); }

    TvModelTestDB db;
    TvFakeProject project;
    TvFrameDimContainer frameDims{nullptr};
    TvImageContainer container{&project, &frameDims};
};

// Dies at once when the radio it listens to transmits.
class TvDieOnTransmit : public TvRadio
{
public:
    explicit TvDieOnTransmit(TvRadio *aRadio) { ListenTo(aRadio); }
    ~TvDieOnTransmit() override { StopListeningToAll(); }

protected:
    void doReceive(TvRadio *) override { ::kill(::getpid(), SIGKILL); }
};

// Opens the project (database file, project folder), and rectifies the image named in the third
// argument to the new picture; it dies as the image's frames are placed, which is after the new
// picture has been written and before the image's row is.
const ChildRole kDieRectifying("die-rectifying", [](const QStringList &aArgs) {
    TvStoredProject stored(aArgs.value(0), aArgs.value(1));
    stored.Load();
    for (TvImage *image : stored.container.Images()) {
        if (image->Name() != aArgs.value(2))
            continue;
        TvDieOnTransmit killer(image->EFrame());
        vChildReport(QStringLiteral("rectifying"));
        storeRectification(*image, cNewColour, cNewScale);
        vChildReport(QStringLiteral("survived"));
    }
    return 1;
});

// Holds the database file's write lock, as another copy of the program in the middle of a save
// would, until the parent sends a line.
const ChildRole kHoldDatabaseLock("hold-database-lock", [](const QStringList &aArgs) {
    TvModelTestDB db;
    db.Open(aArgs.value(0));
    db.Execute(QStringLiteral("BEGIN EXCLUSIVE"));
    vChildReport(QStringLiteral("held"));
    vChildReadLine();
    db.Execute(QStringLiteral("COMMIT"));
    return 0;
});

class RectificationCutShort : public ::testing::Test
{
protected:
    RectificationCutShort()
    {
        TvFrameDim *tray = fStored.frameDims.AddFrame(QStringLiteral("Tray"), 1.0, 0.5, 0.1);
        for (const char *name : {"Earlier.jpg", "Fresh.jpg"}) {
            const QString photo = fDir.File(QStringLiteral("Camera/") + QLatin1String(name));
            QDir().mkpath(QFileInfo(photo).absolutePath());
            QImage picture(80, 40, QImage::Format_RGB32);
            picture.fill(Qt::gray);
            picture.save(photo, "jpg");
            TvImage *image = fStored.container.AddImage(photo);
            image->RFrame()->Place({10, 10});
            image->RFrame()->setPoints(4, {70, 30});
            image->setFrameDim(tray);
        }
        fStored.container.SaveToDB(&fStored.db);
        // "Earlier.jpg" was rectified once before.
        storeRectification(*image(fStored, QStringLiteral("Earlier.jpg")), cEarlierColour, cEarlierScale);
    }

    QString dbFile() const { return fDir.File(QStringLiteral("Test.Quenhollow")); }
    QString projectPath() const { return fDir.File(QStringLiteral("Project")); }
    static TvImage *image(TvStoredProject &aStored, const QString &aName)
    {
        for (TvImage *image : aStored.container.Images())
            if (image->Name() == aName)
                return image;
        return nullptr;
    }
    // What a project opened afresh from the files finds of the image: rectified or not, and when
    // it is, that its picture and its scale are of one and the same rectification.
    void expectRectifiedAsBeforeOrNot(const QString &aName, bool aRectifiedBefore)
    {
        SCOPED_TRACE(aName.toStdString());
        TvStoredProject reopened(dbFile(), projectPath());
        // The project's tray size, which gives a rectified image its scale.
        reopened.frameDims.Clone(fStored.frameDims);
        reopened.Load();
        const TvImage *found = image(reopened, aName);
        ASSERT_NE(found, nullptr);
        if (!aRectifiedBefore) {
            EXPECT_FALSE(found->UndistortedImageExists());
            return;
        }
        // The earlier rectification, whole; or, should its picture have gone, not rectified.
        if (found->UndistortedImageExists()) {
            EXPECT_EQ(found->Geometry()->XPixPerMetre(), cEarlierScale);
            EXPECT_EQ(found->EFrame()->getPoints(1).X, 5 + cEarlierScale);
            EXPECT_TRUE(nearColour(rectifiedColour(*found), cEarlierColour))
                << "the new picture with the earlier scale and frames";
        }
    }
    // Temporary files of the program's own pattern left in the rectified pictures' folder.
    QStringList leftOverTempFiles() const
    {
        return QDir(projectPath() + QStringLiteral("/Undistorted")).entryList({QStringLiteral("*.tmp")}, QDir::Files);
    }

    TestDir fDir;
    TvStoredProject fStored{dbFile(), projectPath()};
};

TEST_F(RectificationCutShort, aKillBetweenThePictureAndTheRowLeavesNoImageLookingRectified)
{
    for (const QString &name : {QStringLiteral("Fresh.jpg"), QStringLiteral("Earlier.jpg")}) {
        SCOPED_TRACE(name.toStdString());
        ChildProcess child(QStringLiteral("die-rectifying"), {dbFile(), projectPath(), name});
        EXPECT_EQ(child.NextReport(), QStringLiteral("rectifying"));
        EXPECT_EQ(child.WaitForExit(), -1) << "the child was to die half-way: " << child.NextReport(0).toStdString();
        expectRectifiedAsBeforeOrNot(name, name == QStringLiteral("Earlier.jpg"));
    }
    // A picture in Undistorted/ whose row was never written, as an earlier program left it, does
    // not count either.
    const TvImage *fresh = image(fStored, QStringLiteral("Fresh.jpg"));
    writeFile(fresh->getUndistortedImageFileName(), readFile(fresh->getRawImageFileName()));
    expectRectifiedAsBeforeOrNot(QStringLiteral("Fresh.jpg"), false);
}

// Another process holds the database's write lock at the moment the rows are written: both images
// are left as they were, in memory, in their rows and in their files, and the user is told.
TEST_F(RectificationCutShort, aDatabaseLockedByAnotherProcessLeavesBothImagesAsTheyWere)
{
    ScopedScriptedUi ui;
    fStored.db.SQLiteDB().SetBusyTimeoutMs(20);
    TvFakeProjectContainer projects;
    projects.Open(&fStored.container);
    TvFlatUndistorter undistorter(projects, nullptr, plainPicture(cNewColour, cNewScale));

    ChildProcess holder(QStringLiteral("hold-database-lock"), {dbFile()});
    ASSERT_EQ(holder.NextReport(), QStringLiteral("held"));
    TvImage *earlier = image(fStored, QStringLiteral("Earlier.jpg"));
    TvImage *fresh = image(fStored, QStringLiteral("Fresh.jpg"));
    undistorter.AddImageToQueue(earlier);
    undistorter.AddImageToQueue(fresh);
    ASSERT_TRUE(waitUntil([&] {
        return ui->fMessages.size() == 1 && !undistorter.JobOutstanding() && !undistorter.ProgressWindow();
    }));
    // One message for the queue, a part for each image.
    const QStringList parts = ui->fMessages[0].split(QStringLiteral("\n\n"));
    ASSERT_EQ(parts.size(), 3) << ui->fMessages[0].toStdString();
    EXPECT_EQ(parts[0], QStringLiteral("2 images were not rectified:"));
    for (const QString &part : parts.mid(1))
        EXPECT_TRUE(part.contains(QStringLiteral("locked"))) << part.toStdString();

    EXPECT_TRUE(earlier->UndistortedImageExists());
    EXPECT_EQ(earlier->Geometry()->XPixPerMetre(), cEarlierScale);
    EXPECT_TRUE(nearColour(rectifiedColour(*earlier), cEarlierColour));
    EXPECT_EQ(earlier->EFrame()->getPoints(1).X, 5 + cEarlierScale) << "the earlier frames stay";
    EXPECT_EQ(earlier->UFrame()->getPoints(2).X, 5 + cEarlierScale);
    EXPECT_FALSE(fresh->UndistortedImageExists());
    EXPECT_FALSE(fresh->Geometry()->PixPerMetreSet());
    EXPECT_FALSE(QFileInfo::exists(fresh->getUndistortedImageFileName()));
    EXPECT_EQ(leftOverTempFiles(), QStringList());

    holder.Send("done\n");
    EXPECT_EQ(holder.WaitForExit(), 0);
    expectRectifiedAsBeforeOrNot(QStringLiteral("Earlier.jpg"), true);
    expectRectifiedAsBeforeOrNot(QStringLiteral("Fresh.jpg"), false);
    projects.Open(nullptr);
}


// --- writing on a disk that cannot take the file --------------------------------------------------

// A picture of noise, which no encoder can make small.
QImage noise(int aWidth, int aHeight)
{
    QImage picture(aWidth, aHeight, QImage::Format_RGB32);
    quint32 seed = 12345;
    for (int y = 0; y < aHeight; ++y)
        for (int x = 0; x < aWidth; ++x) {
            seed = seed * 1664525u + 1013904223u;
            picture.setPixel(x, y, seed >> 8);
        }
    return picture;
}

// Adds the photograph (first argument) to a project in the folder (second argument), or, with
// "rectify", adds it and rectifies it to a picture of noise, while no file may grow beyond 64 KB;
// reports "failed <message>" or "written".
const ChildRole kWriteBeyondFileSizeLimit("write-beyond-file-size-limit", [](const QStringList &aArgs) {
    TvStoredProject stored(aArgs.value(1) + QStringLiteral("/Test.Quenhollow"), aArgs.value(1) + QStringLiteral("/Project"));
    TvImage *image = nullptr;
    const auto limited = [&](const std::function<void()> &aWork) {
        // The system cuts the write short at the limit and refuses the rest, as a disk that fills
        // up half-way does (the signal would end the process instead).
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        const rlimit previous = limit;
        limit.rlim_cur = 64 * 1024;
        setrlimit(RLIMIT_FSIZE, &limit);
        try {
            aWork();
        } catch (const EvException &e) {
            setrlimit(RLIMIT_FSIZE, &previous);
            vChildReport(QStringLiteral("failed ") + e.Message());
            return;
        }
        setrlimit(RLIMIT_FSIZE, &previous);
        vChildReport(QStringLiteral("written"));
    };
    if (aArgs.value(2) == QLatin1String("rectify")) {
        image = stored.container.AddImage(aArgs.value(0));
        image->setFrameDim(stored.frameDims.AddFrame(QStringLiteral("Tray"), 1.0, 0.5, 0.1));
        image->RFrame()->Place({100, 100});
        image->RFrame()->setPoints(4, {500, 300});
        limited([&] {
            storeRectification(*image, [](const QImage &, QImage &aUndistorted, const RvRawFrame &, const RvVector &,
                                          RvUndistortedFrame &, RvExtentFrame &, double &aScale,
                                          const TvUndistortHaltFunction &, const TvUndistortProgressFunction &) {
                aUndistorted = noise(600, 400);
                aScale = 50.0;
                return TvUndistortResult::urDone;
            });
        });
    } else {
        limited([&] { image = stored.container.AddImage(aArgs.value(0)); });
    }
    return 0;
});

// Adding a photograph or rectifying one on a disk that cannot take the file says which file, why
// and what to do; nothing is left under the file's name.
TEST(WritingOnAFullDisk, theMessageNamesTheCauseAndWhatToDo)
{
    struct Case {
        const char *road;
        const char *file;
    };
    for (const Case &c : {Case{"add", "/Project/Raw/Tray 2.jpg"}, Case{"rectify", "/Project/Undistorted/Tray 2.jpg"}}) {
        SCOPED_TRACE(c.road);
        TestDir dir;
        const QString photo = dir.File(QStringLiteral("Camera/Tray 2.jpg"));
        QDir().mkpath(QFileInfo(photo).absolutePath());
        ASSERT_TRUE(noise(600, 400).save(photo, "jpg"));
        ASSERT_GT(QFileInfo(photo).size(), 64 * 1024);

        ChildProcess child(QStringLiteral("write-beyond-file-size-limit"), {photo, dir.Path(), QLatin1String(c.road)});
        const QString report = child.NextReport();
        EXPECT_EQ(child.WaitForExit(), 0);
        EXPECT_TRUE(report.startsWith(QStringLiteral("failed "))) << report.toStdString();
        EXPECT_TRUE(report.contains(dir.Path() + QLatin1String(c.file))) << report.toStdString();
        EXPECT_TRUE(report.contains(QString::fromLocal8Bit(std::strerror(EFBIG)))) << report.toStdString();
        EXPECT_TRUE(report.contains(QStringLiteral("try again"))) << report.toStdString();
        EXPECT_FALSE(QFileInfo::exists(dir.Path() + QLatin1String(c.file)));
        EXPECT_EQ(QDir(QFileInfo(dir.Path() + QLatin1String(c.file)).absolutePath())
                      .entryList({QStringLiteral("*.tmp")}, QDir::Files),
                  QStringList());
    }
    // A full disk cuts a write short the same way; its message says so in as many words.
    const QString full = vFileWriteFailure(ENOSPC);
    EXPECT_TRUE(full.startsWith(QString::fromLocal8Bit(std::strerror(ENOSPC)))) << full.toStdString();
    EXPECT_TRUE(full.contains(QStringLiteral("The disk is full"))) << full.toStdString();
}


} // namespace
