#include "rectification/vekFlatUndistorter.h"

#include "rectification/frmTSUndistortProgress.h"
#include "rectification/vekUndistortionChecks.h"
#include "persistence/vekExceptions.h"
#include "platform/vekFilesMisc.h"
#include "images/vekImage.h"
#include "images/vekImageContainer.h"
#include "images/vekImageFiles.h"
#include "images/vekImageFrames.h"
#include "images/vekImageGeometry.h"
#include "project/vekProjectServices.h"
#include "persistence/vekTempFile.h"
#include "logformats/vekTemplates.h"
#include "platform/vekUiServices.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <exception>
#include <utility>

namespace {

// The quality the rectified pictures have always been written with.
constexpr int cUndistortedJPEGQuality = 80;

// Writes the encoded picture into aFile, a temporary file beside the picture's place, all of it or
// with the cause of the failure (the encoder would say only "Unknown error").
void writeJPEG(const QByteArray &aEncoded, const QString &aFile, const QString &aTarget)
{
    TvFileWriter file(aFile, aTarget);
    file.Write(aEncoded);
    file.Close();
}

// The parts of an image that a rectification places, as they were before it: put back when the
// result cannot be stored, so that the image in memory still agrees with its row and its file.
class TvRectificationSnapshot
{
public:
    explicit TvRectificationSnapshot(const TvImage &aImage)
        : fEFrame(aImage.EFrame()->SaveToBytes())
        , fUFrame(aImage.UFrame()->SaveToBytes())
        , fGeometry(aImage.Geometry()->SaveToBytes())
        , fDividers(aImage.CoreTrayDividers()->SaveToBytes())
    {
    }
    void Restore(TvImage &aImage) const
    {
        // The scale first: the geometry places its observer again when the extent frame comes back.
        aImage.Geometry()->LoadFromBytes(fGeometry);
        aImage.UFrame()->LoadFromBytes(fUFrame);
        aImage.EFrame()->LoadFromBytes(fEFrame);
        aImage.CoreTrayDividers()->LoadFromBytes(fDividers);
    }

private:
    QByteArray fEFrame;
    QByteArray fUFrame;
    QByteArray fGeometry;
    QByteArray fDividers;
};

} // namespace

// --- TvUTImageData -----------------------------------------------------------------------------

void TvUTImageData::clear()
{
    dropResults();
    fRawFileName.clear();
    fMemoryLimitBytes = 0;
    fProblem.clear();
}

void TvUTImageData::dropResults()
{
    fRawBitmap = QImage();
    fUndistortedBitmap = QImage();
    fUndistortedJPEG.clear();
    fRawFramePoints = {};
    fFrameDimensionsM = RvVector();
    fUFrame = {};
    fEFrame = {};
    fPixPerMetre = 0.0;
}

void TvUTImageData::loadDataFromImage(const TvImage &aImage, qint64 aMemoryLimitBytes)
{
    clear();
    fRawFramePoints = aImage.RFrame()->PointsArray();
    if (aImage.FrameDim())
        fFrameDimensionsM = aImage.FrameDim()->AsVectorM();
    fRawFileName = aImage.getRawImageFileName();
    fMemoryLimitBytes = aMemoryLimitBytes;
    // Reads the header only, and lets the decoder take photographs as large as the worker will be
    // given: that limit is the process's, set here on the user-interface thread.
    vJPEGSize(fRawFileName);
}

bool TvUTImageData::readPhotograph()
{
    const bool read = fReadPhotograph ? fReadPhotograph(fRawFileName, fRawBitmap) : vLoadJPEG(fRawFileName, fRawBitmap);
    if (!read) {
        fProblem = QStringLiteral("its photograph \"%1\" cannot be read.").arg(fRawFileName);
    } else if (!vJPEGIsComplete(fRawFileName)) {
        // The decoder has filled the missing part with grey: no picture of the tray at all.
        fProblem = QStringLiteral("its photograph \"%1\" is incomplete (the file ends before its picture does).")
                       .arg(fRawFileName);
    } else {
        fProblem = vRawFrameFitProblem(fRawBitmap.size(), fRawFramePoints, fFrameDimensionsM, fMemoryLimitBytes);
    }
    if (fProblem.isEmpty())
        return true;
    fRawBitmap = QImage();
    return false;
}

TvUndistortResult TvUTImageData::PerformUndistortion(const TvUndistortFunction &aUndistort,
                                                     const TvUndistortHaltFunction &aHalt,
                                                     const TvUndistortProgressFunction &aProgress)
{
    // Reading the photograph and encoding the picture take as long as the painting: here on the
    // worker they leave the user-interface thread free to show the progress.
    if (!fProblem.isEmpty() || !readPhotograph())
        return TvUndistortResult::urFailed;
    const TvUndistortResult result = aUndistort(fRawBitmap, fUndistortedBitmap, fRawFramePoints, fFrameDimensionsM,
                                                fUFrame, fEFrame, fPixPerMetre, aHalt, aProgress);
    fRawBitmap = QImage();
    if (result != TvUndistortResult::urDone || (aHalt && aHalt()))
        return result;
    QBuffer buffer(&fUndistortedJPEG);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpg");
    writer.setQuality(cUndistortedJPEGQuality);
    if (!writer.write(fUndistortedBitmap)) {
        fProblem = QStringLiteral("its rectified picture cannot be encoded: %1").arg(writer.errorString());
        return TvUndistortResult::urFailed;
    }
    fUndistortedBitmap = QImage();
    return result;
}

void TvUTImageData::SaveUpdatedDataToImage(TvImage &aImage) const
{
    // An image counts as rectified when its picture lies in Undistorted/ and its row holds the
    // scale and frames that go with it. The two cannot change in one step, so they change in an
    // order that a crash at any point leaves either the image as it was or the picture missing
    // (not rectified, offered again): the new picture waits in a temporary file, an earlier one
    // is set aside, the row is written, and only then does the new picture take its place.
    const QString target = aImage.getUndistortedImageFileName();
    TvProjectServices *project = aImage.Container() ? aImage.Container()->Project() : nullptr;
    const TvRectificationSnapshot before(aImage);
    aImage.BlockTransmit([&] {
        if (!vForceDirectories(QFileInfo(target).absolutePath()))
            throw EvFile(QStringLiteral("Cannot create folder ") + QFileInfo(target).absolutePath());
        TvTempFileBeside picture(target);
        writeJPEG(fUndistortedJPEG, picture.Path(), target);
        // The earlier picture goes under a temporary name of its own, so that its place is empty
        // while the row changes; it comes back when the row cannot be written.
        std::optional<TvTempFileBeside> earlier;
        if (QFileInfo::exists(target)) {
            earlier.emplace(target);
            if (std::rename(QFile::encodeName(target).constData(), QFile::encodeName(earlier->Path()).constData()) != 0)
                throw EvFile(QStringLiteral("Cannot write file ") + target + QStringLiteral(": ")
                             + QString::fromLocal8Bit(std::strerror(errno)));
        }
        try {
            aImage.EFrame()->Place(fEFrame);
            aImage.UFrame()->Place(fUFrame);
            aImage.Geometry()->setPixPerMetre(fPixPerMetre);
            aImage.CoreTrayDividers()->place();
            aImage.SaveToDB(project ? project->Database() : nullptr);
        } catch (...) {
            before.Restore(aImage);
            if (earlier) {
                try {
                    earlier->Commit();
                } catch (...) {
                    // The failure to store the row is the one to report; without its picture the
                    // image merely counts as not rectified.
                }
            }
            throw;
        }
        earlier.reset();
        picture.Commit();
    });
}

// --- TvUndistortionThread ----------------------------------------------------------------------

TvUndistortionThread::TvUndistortionThread(QObject *aNotifyTarget, TvUndistortFunction aUndistort)
    : fNotifyTarget(aNotifyTarget), fUndistort(std::move(aUndistort)), fImageData(std::make_unique<TvUTImageData>())
{
    fThread = std::thread([this] { Execute(); });
}

TvUndistortionThread::~TvUndistortionThread()
{
    fTerminated.store(true);
    {
        std::lock_guard lock(fEventLock);
        fShutDownSignalled = true;
    }
    fEvent.notify_all();
    fThread.join();
}

void TvUndistortionThread::Start()
{
    fAborted.store(false);
    fWorking.store(true);
    {
        std::lock_guard lock(fEventLock);
        fStartSignalled = true;
    }
    fEvent.notify_all();
}

void TvUndistortionThread::post(TvUndistorterMessage aMessage, int aWParam) const
{
    QCoreApplication::postEvent(fNotifyTarget, new TvUndistorterEvent(aMessage, aWParam));
}

void TvUndistortionThread::Execute()
{
    for (;;) {
        {
            std::unique_lock lock(fEventLock);
            fEvent.wait(lock, [this] { return fStartSignalled || fShutDownSignalled; });
            if (fShutDownSignalled)
                return;
            fStartSignalled = false;
        }

        TvUndistortResult result = TvUndistortResult::urFailed;
        try {
            result = fImageData->PerformUndistortion(
                fUndistort, [this] { return threadShouldHalt(); },
                [this](TvUndistortProgress aStep) { post(VE_PROGRESS_MESSAGE, int(aStep)); });
        } catch (...) {
            // Whatever went wrong inside the rectification, the image simply fails.
            result = TvUndistortResult::urFailed;
        }

        const bool done = result == TvUndistortResult::urDone && !threadShouldHalt();
        fImageData->releaseRaw();
        if (!done)
            fImageData->dropResults();
        fWorking.store(false);
        if (fTerminated.load())
            return;
        post(done ? VE_DATA_PROCESSING_COMPLETE : VE_DATA_PROCESSING_FAILED, 0);
    }
}

// --- TvFlatUndistorter -------------------------------------------------------------------------

// The queue's receiver of posted messages on the user-interface thread. Pending messages die with
// it, so none can reach a queue that is gone.
class TvFlatUndistorter::TvMessageTarget : public QObject
{
public:
    explicit TvMessageTarget(TvFlatUndistorter &aOwner) : fOwner(aOwner) {}

    bool event(QEvent *aEvent) override
    {
        switch (int(aEvent->type())) {
        case VE_DATA_PROCESSING_COMPLETE:
        case VE_DATA_PROCESSING_FAILED:
        case VE_PROGRESS_MESSAGE:
        case VE_CANCEL_PROCESSING:
            fOwner.handleMessage(static_cast<const TvUndistorterEvent &>(*aEvent));
            return true;
        default:
            return QObject::event(aEvent);
        }
    }

private:
    TvFlatUndistorter &fOwner;
};

TvFlatUndistorter::TvFlatUndistorter(TvOpenProjectServices &aProjectContainer, QWidget *aMainForm,
                                     TvUndistortFunction aUndistort)
    : fProjectContainer(aProjectContainer), fMainForm(aMainForm),
      fMessageTarget(std::make_unique<TvMessageTarget>(*this)),
      fUndistortThread(std::make_unique<TvUndistortionThread>(fMessageTarget.get(), std::move(aUndistort)))
{
    followProjectContainer();
    ListenTo(&fProjectContainer.ProjectContainerRadio());
}

TvFlatUndistorter::~TvFlatUndistorter()
{
    fDestroying = true;
    StopListeningToAll();
    // The worker goes first: once it has ended, nothing posts to the message target any more, and
    // freeing the target discards what is still pending.
    fUndistortThread.reset();
    fMessageTarget.reset();
    freeProgressWindow();
}

void TvFlatUndistorter::safelyAccessQueue(const std::function<void()> &aProc)
{
    std::lock_guard lock(fQueueCriticalSection);
    aProc();
}

bool TvFlatUndistorter::inQueue(const TvImage *aImage) const
{
    return std::find(fQueue.begin(), fQueue.end(), aImage) != fQueue.end();
}

void TvFlatUndistorter::AddImageToQueue(TvImage *aImage)
{
    if (!aImage || !fImageContainer || fImageContainer->Images().IndexOf(aImage) < 0)
        return;
    BlockTransmit([&] {
        if (!inQueue(aImage) && aImage != fCurrentImage) {
            // Listening tells the queue when the image is freed.
            ListenTo(aImage);
            safelyAccessQueue([&] { fQueue.push_back(aImage); });
        }
        tryToProcessNextImage();
    });
}

void TvFlatUndistorter::RemoveImageFromQueue(TvImage *aImage)
{
    BlockTransmit([&] {
        if (!inQueue(aImage))
            return;
        safelyAccessQueue([&] { fQueue.erase(std::find(fQueue.begin(), fQueue.end(), aImage)); });
        stopFollowing(aImage);
    });
}

void TvFlatUndistorter::dropAllWork()
{
    fUndistortThread->Abort();
    std::vector<TvImage *> dropped;
    safelyAccessQueue([&] {
        dropped.swap(fQueue);
        if (fCurrentImage)
            dropped.push_back(fCurrentImage);
        fCurrentImage = nullptr;
    });
    for (TvImage *image : dropped)
        stopFollowing(image);
}

void TvFlatUndistorter::CancelUndistortion()
{
    // The worker's data is its own until it has stopped: only the queue's side is cleared here, and
    // the stopped job's end message frees the worker for the next image.
    dropAllWork();
    freeProgressWindow();
}

void TvFlatUndistorter::PostCancel() const
{
    QCoreApplication::postEvent(fMessageTarget.get(), new TvUndistorterEvent(VE_CANCEL_PROCESSING, 0));
}

void TvFlatUndistorter::doReceive(TvRadio *aSender)
{
    if (aSender == &fProjectContainer.ProjectContainerRadio())
        followProjectContainer();
}

void TvFlatUndistorter::followProjectContainer()
{
    TvImageContainer *container = fProjectContainer.OpenImageContainer();
    if (container == fImageContainer)
        return;
    // The images of the project that closed are no business of the next one.
    if (TvImageContainer *old = std::exchange(fImageContainer, nullptr)) {
        stopFollowing(old);
        CancelUndistortion();
        Transmit();
    }
    fImageContainer = container;
    ListenTo(fImageContainer);
}

void TvFlatUndistorter::doDisconnect(TvRadio *aSender)
{
    TvRadio::doDisconnect(aSender);
    if (fDestroying || fLettingGo)
        return;
    if (aSender == fImageContainer) {
        // The container is going with its project: its images go with it.
        fImageContainer = nullptr;
        CancelUndistortion();
        Transmit();
        return;
    }
    bool changed = false;
    if (aSender == static_cast<TvRadio *>(fCurrentImage)) {
        // The image in work is being freed: stop its job; its result, if any, is dropped.
        fUndistortThread->Abort();
        setCurrentImage(nullptr);
        changed = true;
    }
    const auto it = std::find_if(fQueue.begin(), fQueue.end(),
                                 [&](TvImage *aImage) { return static_cast<TvRadio *>(aImage) == aSender; });
    if (it != fQueue.end()) {
        safelyAccessQueue([&] { fQueue.erase(it); });
        changed = true;
    }
    if (changed)
        Transmit();
}

void TvFlatUndistorter::stopFollowing(TvRadio *aRadio)
{
    fLettingGo = true;
    StopListeningTo(aRadio);
    fLettingGo = false;
}

void TvFlatUndistorter::setCurrentImage(TvImage *aImage)
{
    if (aImage)
        fUndistortThread->ImageData().loadDataFromImage(
            *aImage, fMemoryLimitBytes > 0 ? fMemoryLimitBytes : vAvailableMemoryBytes());
    fCurrentImage = aImage;
    if (fProgressWindow)
        fProgressWindow->UpdateCurrentImage();
}

void TvFlatUndistorter::tryToProcessNextImage()
{
    if (fJobOutstanding)
        return; // the job's end message goes on with the queue
    if (fQueue.empty())
        notifyUndistortionQueueEmpty();
    else
        tryLoadDataIntoThreadAndStartUndistortion();
}

void TvFlatUndistorter::tryLoadDataIntoThreadAndStartUndistortion()
{
    BlockTransmit([&] {
        safelyAccessQueue([&] {
            TvImage *next = fQueue.front();
            fQueue.erase(fQueue.begin());
            setCurrentImage(next);
        });
    });
    fJobOutstanding = true;
    fUndistortThread->Start();
    notifyUndistortionStarted();
}

void TvFlatUndistorter::notifyUndistortionStarted()
{
    if (!fProgressWindow) {
        fProgressWindow = new Tfrm_TSUndistortProgress(fMainForm);
        fProgressWindow->setUndistorter(this);
        fProgressWindow->show();
        fProgressWindow->raise();
        fProgressWindow->activateWindow();
    }
}

void TvFlatUndistorter::notifyUndistortionQueueEmpty()
{
    // The window goes whether or not the save at the end works; its failure joins the queue's.
    try {
        if (fImageContainer && fImageContainer->Project())
            fImageContainer->Project()->SaveWholeProject();
    } catch (...) {
        fQueueFailures << QStringLiteral("The project could not be saved: ") + describe(std::current_exception());
    }
    setCurrentImage(nullptr);
    freeProgressWindow();
}

Tfrm_TSUndistortProgress *TvFlatUndistorter::ProgressWindow() const { return fProgressWindow.data(); }

void TvFlatUndistorter::freeProgressWindow() { delete fProgressWindow.data(); }

void TvFlatUndistorter::reportFailure(const QString &aMessage) const
{
    // A posted message has no caller to pass a failure to: the user is told here.
    vUi().MessageBox(fMainForm, QMessageBox::Critical, QStringLiteral("Undistorter"), aMessage, QMessageBox::Ok,
                     QMessageBox::Ok);
}

TvFlatUndistorter::TvResultsHold::TvResultsHold(TvFlatUndistorter &aUndistorter) : fUndistorter(aUndistorter)
{
    ++fUndistorter.fHolds;
}

TvFlatUndistorter::TvResultsHold::~TvResultsHold()
{
    if (--fUndistorter.fHolds > 0 || !fUndistorter.fHeldEnd)
        return;
    // Posted again rather than handled here: the hold ends while its owner unwinds, and the
    // result's own failures are reported from the event loop as every other result's are.
    QCoreApplication::postEvent(fUndistorter.fMessageTarget.get(),
                                new TvUndistorterEvent(TvUndistorterMessage(std::exchange(fUndistorter.fHeldEnd, 0)), 0));
}

void TvFlatUndistorter::handleMessage(const TvUndistorterEvent &aEvent)
{
    const int message = int(aEvent.type());
    if (fHolds > 0 && (message == VE_DATA_PROCESSING_COMPLETE || message == VE_DATA_PROCESSING_FAILED)) {
        fHeldEnd = message;
        return;
    }
    try {
        switch (int(aEvent.type())) {
        case VE_DATA_PROCESSING_COMPLETE:
            VEDataProcessingEnded(true);
            break;
        case VE_DATA_PROCESSING_FAILED:
            VEDataProcessingEnded(false);
            break;
        case VE_PROGRESS_MESSAGE:
            VEProgressMessage(aEvent.WParam());
            break;
        case VE_CANCEL_PROCESSING:
            CancelUndistortion();
            break;
        }
    } catch (const EvException &e) {
        reportFailure(e.Message());
    } catch (const std::exception &e) {
        reportFailure(QString::fromLocal8Bit(e.what()));
    }
}

void TvFlatUndistorter::VEDataProcessingEnded(bool aDone)
{
    fJobOutstanding = false;
    TvImage *image = fCurrentImage;
    TvUTImageData &data = fUndistortThread->ImageData();
    if (!image) {
        // The job was cancelled, or its image or project went, while it ran: nothing is written,
        // and the queue goes on without saving anything.
        data.clear();
        if (fQueue.empty())
            freeProgressWindow();
        else
            BlockTransmit([&] { tryToProcessNextImage(); });
        reportQueueFailuresWhenDone();
        return;
    }

    // Whatever happens to the result, the image leaves the work and the queue goes on; a failure
    // to write or save the result is reported after that.
    std::exception_ptr failure;
    TvProjectServices *project = image->Container() ? image->Container()->Project() : nullptr;
    const TvDatabase *database = project ? project->Database() : nullptr;
    if (aDone && project && !(database && database->IsOpen())) {
        // Writing the picture and the frames now would change the image where no save can follow
        // it: the result is dropped, and the image can be rectified again.
        failure = std::make_exception_ptr(EvPersistent(
            QStringLiteral("The image \"%1\" could not be saved: the project's database is not open.").arg(image->Name())));
    } else if (aDone) {
        try {
            data.SaveUpdatedDataToImage(*image);
            if (project)
                project->SaveWholeProject();
        } catch (const EvException &e) {
            // The file named in the message may be the picture's or the project's: the image is
            // named first.
            failure = std::make_exception_ptr(EvException(
                QStringLiteral("The image \"%1\" could not be saved: %2").arg(image->Name(), e.Message())));
        } catch (...) {
            failure = std::current_exception();
        }
    } else {
        if (fProgressWindow)
            fProgressWindow->setProgressBarIdx(0);
        // A job that ends without a picture while its image is still here has failed: say which
        // image, and why when that was found before the job.
        const QString why = data.Problem().isEmpty()
            ? QStringLiteral("its reference points and frame dimensions give no rectified picture.")
            : data.Problem();
        failure = std::make_exception_ptr(
            EvFile(QStringLiteral("The image \"%1\" could not be undistorted: %2").arg(image->Name(), why)));
    }
    data.clear();
    // The failure waits for the end of the queue: one box for the queue, not one per image while
    // the next images go on (a full disk fails every one of them).
    if (failure)
        fQueueFailures << describe(failure);
    BlockTransmit([&] {
        setCurrentImage(nullptr);
        stopFollowing(image);
        tryToProcessNextImage();
    });
    reportQueueFailuresWhenDone();
}

QString TvFlatUndistorter::describe(const std::exception_ptr &aFailure)
{
    try {
        std::rethrow_exception(aFailure);
    } catch (const EvException &e) {
        return e.Message();
    } catch (const std::exception &e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("An unknown failure.");
    }
}

void TvFlatUndistorter::reportQueueFailuresWhenDone()
{
    if (fJobOutstanding || !fQueue.empty() || fQueueFailures.isEmpty())
        return;
    const QStringList failures = std::exchange(fQueueFailures, {});
    reportFailure(failures.size() == 1 ? failures.front()
                                       : QStringLiteral("%1 images were not rectified:\n\n").arg(failures.size())
                                             + failures.join(QStringLiteral("\n\n")));
}

void TvFlatUndistorter::VEProgressMessage(int aWParam)
{
    if (!fProgressWindow)
        return;
    if (aWParam != 0)
        fProgressWindow->stepProgress();
    else
        fProgressWindow->setProgressBarIdx(0);
}
