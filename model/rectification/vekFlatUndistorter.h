#pragma once

#include "mesh/vekRadioPattern.h"
#include "maths/vekUndistortionMaths.h"

#include <QEvent>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QWidget;
class TvImage;
class TvImageContainer;

// The rectification the worker runs: Undistort, or a stand-in that a test holds on a latch.
using TvUndistortFunction =
    std::function<TvUndistortResult(const QImage &, QImage &, const RvRawFrame &, const RvVector &,
                                    RvUndistortedFrame &, RvExtentFrame &, double &, const TvUndistortHaltFunction &,
                                    const TvUndistortProgressFunction &)>;
class TvOpenProjectServices;
class Tfrm_TSUndistortProgress;

// The messages between the worker, the progress window and the queue, numbered like the window
// messages of the desktop they come from. All are posted, never sent.
enum TvUndistorterMessage : int {
    VE_DATA_PROCESSING_COMPLETE = QEvent::User + 2, // 1026: the worker's job ended with a picture
    VE_DATA_PROCESSING_FAILED = QEvent::User + 3,   // 1027: the job ended without one (failed or stopped)
    VE_PROGRESS_MESSAGE = QEvent::User + 4,         // 1028: wParam 0 resets the bar, 1 steps it
    VE_CANCEL_PROCESSING = QEvent::User + 5,        // 1029: the progress window cancels everything
};

class TvUndistorterEvent : public QEvent
{
public:
    TvUndistorterEvent(TvUndistorterMessage aMessage, int aWParam) : QEvent(QEvent::Type(aMessage)), fWParam(aWParam) {}
    int WParam() const { return fWParam; }

private:
    int fWParam;
};

// Everything one rectification job works on, copied out of an image beforehand so that the worker
// never touches a model object: the photograph's file name, the eight reference markers and the
// frame size in; the rectified picture (encoded), its frames and scale out.
class TvUTImageData
{
public:
    // Reads a photograph file into a bitmap: false when it cannot.
    using TvPhotographReader = std::function<bool(const QString &, QImage &)>;

    // Copies the image's markers, frame size and photograph file name (user-interface thread).
    // The photograph is read by the job.
    void loadDataFromImage(const TvImage &aImage, qint64 aMemoryLimitBytes);
    // Everything, the problem included.
    void clear();
    // The bitmaps and results only: what the worker drops when its job ends without a picture.
    void dropResults();
    // Why the job gave no true picture, in words that follow the image's name: a photograph that
    // cannot be decoded, one cut off before its end, a frame lying largely off the photograph or a
    // picture that would need more memory than the limit. Empty when none of these was found.
    const QString &Problem() const { return fProblem; }
    // Lets go of the photograph once it has been rectified; the results stay.
    void releaseRaw() { fRawBitmap = QImage(); }
    // How the job reads the photograph (a test holds it there); the JPEG decoder when not set.
    void setPhotographReader(TvPhotographReader aReader) { fReadPhotograph = std::move(aReader); }

    // The job, on the worker: reads and checks the photograph, rectifies it and encodes the picture.
    TvUndistortResult PerformUndistortion(const TvUndistortFunction &aUndistort, const TvUndistortHaltFunction &aHalt,
                                          const TvUndistortProgressFunction &aProgress);
    // Writes the rectified picture (JPEG, quality 80) into the image's "Undistorted" file and places
    // the image's frames, scale and tray dividers, and writes the image's row; the picture takes its
    // place only once the row is written. When anything fails the image keeps its frames, scale,
    // row and earlier picture. One transmission of the image. Runs on the user-interface thread.
    void SaveUpdatedDataToImage(TvImage &aImage) const;

    const QImage &RawBitmap() const { return fRawBitmap; }
    const QByteArray &UndistortedJPEG() const { return fUndistortedJPEG; }

private:
    bool readPhotograph();

    QString fRawFileName;
    qint64 fMemoryLimitBytes = 0;
    TvPhotographReader fReadPhotograph;
    QImage fRawBitmap;
    QImage fUndistortedBitmap;
    QByteArray fUndistortedJPEG;
    RvRawFrame fRawFramePoints{};
    RvVector fFrameDimensionsM;
    RvUndistortedFrame fUFrame{};
    RvExtentFrame fEFrame{};
    double fPixPerMetre = 0.0;
    QString fProblem;
};

// The program's only worker thread. It waits until it is given a job, rectifies, and posts the end
// of every job to the queue's message object: 1026 with a picture, 1027 without one. A job stopped
// by Abort ends with 1027 too, so that the queue always learns when the worker is free again.
//
// Hand-over: the user-interface thread fills ImageData only while no job is outstanding, then
// calls Start; it reads the results back only when it handles the job's end message, after which
// it may clear them. The worker touches ImageData only between Start and posting that message.
class TvUndistortionThread
{
public:
    TvUndistortionThread(QObject *aNotifyTarget, TvUndistortFunction aUndistort);
    // Stops a running job at its next row and waits for the thread to end.
    ~TvUndistortionThread();
    TvUndistortionThread(const TvUndistortionThread &) = delete;
    TvUndistortionThread &operator=(const TvUndistortionThread &) = delete;

    TvUTImageData &ImageData() { return *fImageData; }
    bool Working() const { return fWorking.load(); }
    // Starts a job on the data loaded into ImageData.
    void Start();
    // Stops the running job at its next row; it ends without a picture. The flag is cleared by the
    // next Start only, so a job can never miss an abort that came before it noticed.
    void Abort() { fAborted.store(true); }

private:
    void Execute();
    bool threadShouldHalt() const { return fTerminated.load() || fAborted.load(); }
    void post(TvUndistorterMessage aMessage, int aWParam) const;

    QObject *fNotifyTarget;
    TvUndistortFunction fUndistort;
    std::unique_ptr<TvUTImageData> fImageData;
    std::atomic<bool> fWorking{false};
    std::atomic<bool> fAborted{false};
    std::atomic<bool> fTerminated{false};
    std::mutex fEventLock;
    std::condition_variable fEvent;
    bool fStartSignalled = false; // guarded by fEventLock
    bool fShutDownSignalled = false; // guarded by fEventLock
    std::thread fThread;
};

// The queue of images waiting to be rectified, for the whole run of the program. Images join it
// from the image set-up commands; the first waiting image is handed to the worker whenever the
// worker is free, its result is written into it and saved, and the next one starts. While images
// wait or are in work the progress window shows the queue.
//
// The queue and the job refer to images of the open project without owning them. An image that is
// freed (deleted, or its project closed) leaves the queue, and when it is the image in work its job
// is stopped and whatever it still delivers is dropped.
class TvFlatUndistorter : public TvRadio
{
public:
    TvFlatUndistorter(TvOpenProjectServices &aProjectContainer, QWidget *aMainForm,
                      TvUndistortFunction aUndistort = Undistort);
    ~TvFlatUndistorter() override;

    // Appends an image of the open project to the queue, unless it waits or is in work already,
    // and starts it when the worker is free. One transmission.
    void AddImageToQueue(TvImage *aImage);
    // Takes a waiting image out of the queue; the image in work goes on. One transmission.
    void RemoveImageFromQueue(TvImage *aImage);
    // The memory a rectified picture may take; 0 (the default) asks the machine at every job.
    void setMemoryLimitBytes(qint64 aBytes) { fMemoryLimitBytes = aBytes; }
    // How the worker reads photographs; only while no job is outstanding.
    void setPhotographReader(TvUTImageData::TvPhotographReader aReader)
    {
        fUndistortThread->ImageData().setPhotographReader(std::move(aReader));
    }
    // Stops the running job, empties the queue and closes the progress window. Nothing is written
    // and nothing is transmitted.
    void CancelUndistortion();
    // Asks for CancelUndistortion once the current event is done (the progress window's button, so
    // that the window is not freed inside its own action).
    void PostCancel() const;

    // While a hold lasts, the end of a job is kept back: nothing is written into an image or saved
    // into its project, whose database a backup may have closed, and no next job starts. What was
    // kept back is handled once the last hold has ended.
    class TvResultsHold
    {
    public:
        explicit TvResultsHold(TvFlatUndistorter &aUndistorter);
        ~TvResultsHold();
        TvResultsHold(const TvResultsHold &) = delete;
        TvResultsHold &operator=(const TvResultsHold &) = delete;

    private:
        TvFlatUndistorter &fUndistorter;
    };
    bool ResultsHeld() const { return fHolds > 0; }
    // Whether a job's end waits for the hold to end.
    bool ResultHeldBack() const { return fHeldEnd != 0; }

    TvImage *ImageCurrentlyBeingUndistorted() const { return fCurrentImage; }
    const std::vector<TvImage *> &Queue() const { return fQueue; }
    // Whether a job has been started whose end message has not been handled yet.
    bool JobOutstanding() const { return fJobOutstanding; }
    // The progress window while the queue runs, null otherwise.
    Tfrm_TSUndistortProgress *ProgressWindow() const;
    QObject *MessageTarget() const { return fMessageTarget.get(); }

protected:
    void doReceive(TvRadio *aSender) override;
    void doDisconnect(TvRadio *aSender) override;

private:
    class TvMessageTarget;
    friend class TvMessageTarget;

    void handleMessage(const TvUndistorterEvent &aEvent);
    void reportFailure(const QString &aMessage) const;
    static QString describe(const std::exception_ptr &aFailure);
    // Tells the failures of the queue in one box once its last image is done.
    void reportQueueFailuresWhenDone();
    void VEDataProcessingEnded(bool aDone);
    void VEProgressMessage(int aWParam);

    void followProjectContainer();
    void dropAllWork();
    // Stops listening to a radio that the queue lets go of itself (not one being freed).
    void stopFollowing(TvRadio *aRadio);
    void safelyAccessQueue(const std::function<void()> &aProc);
    bool inQueue(const TvImage *aImage) const;
    void setCurrentImage(TvImage *aImage);
    void tryToProcessNextImage();
    void tryLoadDataIntoThreadAndStartUndistortion();
    void notifyUndistortionStarted();
    void notifyUndistortionQueueEmpty();
    void freeProgressWindow();

    TvOpenProjectServices &fProjectContainer;
    TvImageContainer *fImageContainer = nullptr;
    QWidget *fMainForm;
    std::vector<TvImage *> fQueue;
    std::mutex fQueueCriticalSection;
    TvImage *fCurrentImage = nullptr;
    bool fJobOutstanding = false;
    qint64 fMemoryLimitBytes = 0;
    bool fDestroying = false;
    bool fLettingGo = false;
    int fHolds = 0;
    // The job's end that came while results were held: 0 when none.
    int fHeldEnd = 0;
    // What went wrong with the images of the queue so far, one text each.
    QStringList fQueueFailures;
    QPointer<Tfrm_TSUndistortProgress> fProgressWindow;
    std::unique_ptr<QObject> fMessageTarget;
    std::unique_ptr<TvUndistortionThread> fUndistortThread;
};
