// Rectifying a tray photograph: the pixel kernel against OpenCV's nearest-neighbour perspective warp and
// its remap with precomputed maps, the whole road from JPEG file to JPEG file against OpenCV's, and how
// long a cancel takes to stop the kernel. The kernels are compared on the same threads twice: both held
// to one core (the process pinned to it, OpenCV told to use one thread; our kernel still starts its
// helpers, which then share that core), timed in the CPU time of the whole process, that is the work
// done; and both on every core, OpenCV with its own thread pool, timed on the wall clock, so that
// those figures depend on how many cores are free. The whole road runs with OpenCV on one thread.

#include "BenchSupport.h"

#include "maths/vekUndistortionMaths.h"

#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>
#include <time.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int cPhotoWidth = 6000;
constexpr int cPhotoHeight = 4000;
constexpr double cFrameLengthM = 1.5;
constexpr double cFrameWidthM = 1.0;

double seconds(Clock::duration aDuration) { return std::chrono::duration<double>(aDuration).count(); }

void record(const std::string &aName, double aSeconds) { vRecordTime(aName, aSeconds); }

// One way of doing the work, measured by its name.
struct RvContender
{
    std::string name;
    std::function<void()> work;
};

// Every iteration runs each contender once, one after the other, so that all of them meet the same
// load of a shared machine.
void rounds(benchmark::State &aState, const std::vector<RvContender> &aContenders)
{
    for (auto _ : aState) {
        double total = 0.0;
        for (const RvContender &contender : aContenders) {
            const auto start = Clock::now();
            contender.work();
            const double elapsed = seconds(Clock::now() - start);
            record(contender.name, elapsed);
            total += elapsed;
        }
        aState.SetIterationTime(total);
    }
}

// A photograph with the texture of rock: smooth shading with fine noise, so that JPEG has work to do.
QImage syntheticPhotograph()
{
    QImage image(cPhotoWidth, cPhotoHeight, QImage::Format_RGB32);
    std::uint32_t seed = 12345;
    for (int y = 0; y < cPhotoHeight; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < cPhotoWidth; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int noise = int(seed >> 27) - 16;
            const int r = std::clamp(90 + x / 60 + noise, 0, 255);
            const int g = std::clamp(80 + y / 40 + noise, 0, 255);
            const int b = std::clamp(70 + (x + y) / 100 + noise / 2, 0, 255);
            line[x] = qRgb(r, g, b);
        }
    }
    return image;
}

// The camera: a homography from frame metres to photograph pixels, the tray seen slightly obliquely.
cv::Matx33d cameraHomography()
{
    const std::vector<cv::Point2f> frame = {{0, 0},
                                            {float(cFrameLengthM), 0},
                                            {float(cFrameLengthM), float(cFrameWidthM)},
                                            {0, float(cFrameWidthM)}};
    const std::vector<cv::Point2f> photo = {{300, 250}, {5700, 420}, {5480, 3800}, {430, 3640}};
    return cv::Matx33d(cv::getPerspectiveTransform(frame, photo));
}

RvFPoint project(const cv::Matx33d &aH, double aX, double aY)
{
    const cv::Vec3d p = aH * cv::Vec3d(aX, aY, 1);
    return FPoint(p[0] / p[2], p[1] / p[2]);
}

// The markers as the user would place them: corners and side midpoints of the frame in the photograph.
RvRawFrame markers(const cv::Matx33d &aH)
{
    const double l = cFrameLengthM;
    const double w = cFrameWidthM;
    return {project(aH, 0, 0), project(aH, l / 2, 0), project(aH, l, 0), project(aH, l, w / 2),
            project(aH, l, w), project(aH, l / 2, w), project(aH, 0, w), project(aH, 0, w / 2)};
}

// The same mapping as OpenCV takes it: rectified pixel to photograph pixel.
cv::Matx33d inverseMap(const cv::Matx33d &aCamera, const TvUndistortionMap &aMap)
{
    const double m = aMap.MetresPerPixel();
    const double marginX = TvUndistortionMap::cMargin * cFrameLengthM;
    const double marginY = TvUndistortionMap::cMargin * cFrameWidthM;
    const cv::Matx33d toFrame(m, 0, -marginX, 0, m, -marginY, 0, 0, 1);
    return aCamera * toFrame;
}

struct RvScene
{
    QImage photo;
    cv::Mat photoMat; // the same pixels
    RvRawFrame frame;
    TvUndistortionMap map;
    cv::Matx33d inverse;
    cv::Mat remapXY; // precomputed maps for cv::remap
    QTemporaryDir dir;
    QString photoFile;
};

RvScene &scene()
{
    static RvScene s = [] {
        RvScene result;
        result.photo = syntheticPhotograph();
        result.photoMat = cv::Mat(cPhotoHeight, cPhotoWidth, CV_8UC4, result.photo.bits(),
                                  std::size_t(result.photo.bytesPerLine()));
        const cv::Matx33d camera = cameraHomography();
        result.frame = markers(camera);
        if (!result.map.Setup(result.frame, Vect(cFrameLengthM, cFrameWidthM, 0)))
            std::abort();
        result.inverse = inverseMap(camera, result.map);
        cv::Mat mapX(result.map.Height(), result.map.Width(), CV_32FC1);
        cv::Mat mapY(result.map.Height(), result.map.Width(), CV_32FC1);
        for (int y = 0; y < result.map.Height(); ++y)
            for (int x = 0; x < result.map.Width(); ++x) {
                const cv::Vec3d p = result.inverse * cv::Vec3d(x, y, 1);
                mapX.at<float>(y, x) = float(p[0] / p[2]);
                mapY.at<float>(y, x) = float(p[1] / p[2]);
            }
        cv::Mat unused;
        cv::convertMaps(mapX, mapY, result.remapXY, unused, CV_16SC2, true);
        result.photoFile = result.dir.filePath(QStringLiteral("raw.jpg"));
        QImageWriter writer(result.photoFile, "jpg");
        writer.setQuality(80);
        if (!writer.write(result.photo))
            std::abort();
        return result;
    }();
    return s;
}

TvUndistortResult undistortOurs(const QImage &aPhoto, QImage &aOut, const TvUndistortHaltFunction &aHalt = {})
{
    RvUndistortedFrame uFrame;
    RvExtentFrame eFrame;
    double pixPerMetre = 0;
    return Undistort(aPhoto, aOut, scene().frame, Vect(cFrameLengthM, cFrameWidthM, 0), uFrame, eFrame, pixPerMetre,
                     aHalt, [](TvUndistortProgress) {});
}

// The cancel flag as the worker reads it: one lock-free load.
TvUndistortHaltFunction haltOn(const std::atomic<bool> &aFlag)
{
    return [&aFlag] { return aFlag.load(std::memory_order_relaxed); };
}

// The CPU time of every thread of the process.
double processSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Pins the process's threads, those started from now on, to one core while it lives, and OpenCV to
// one thread.
class TvOneCore
{
public:
    TvOneCore()
    {
        sched_getaffinity(0, sizeof fBefore, &fBefore);
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &fBefore)) {
                CPU_SET(cpu, &one);
                break;
            }
        sched_setaffinity(0, sizeof one, &one);
        cv::setNumThreads(1);
    }
    ~TvOneCore()
    {
        sched_setaffinity(0, sizeof fBefore, &fBefore);
        cv::setNumThreads(1);
    }
    TvOneCore(const TvOneCore &) = delete;
    TvOneCore &operator=(const TvOneCore &) = delete;

private:
    cpu_set_t fBefore;
};

void BM_KernelOneCore(benchmark::State &aState)
{
    const TvOneCore pinned;
    std::atomic<bool> cancel{false};
    const cv::Size size(scene().map.Width(), scene().map.Height());
    for (auto _ : aState) {
        for (int side = 0; side < 2; ++side) {
            const double start = processSeconds();
            if (side == 0) {
                QImage out;
                undistortOurs(scene().photo, out, haltOn(cancel));
            } else {
                cv::Mat out;
                cv::warpPerspective(scene().photoMat, out, scene().inverse, size, cv::INTER_NEAREST | cv::WARP_INVERSE_MAP,
                                    cv::BORDER_CONSTANT, cv::Scalar(0, 0, 0, 255));
            }
            record(side == 0 ? "one core ours" : "one core warpPerspective", processSeconds() - start);
        }
        aState.SetIterationTime(1e-3);
    }
}

void BM_KernelAllCores(benchmark::State &aState)
{
    cv::setNumThreads(-1);
    std::atomic<bool> cancel{false};
    const cv::Size size(scene().map.Width(), scene().map.Height());
    rounds(aState, {{"all cores ours",
                     [&] {
                         QImage out;
                         undistortOurs(scene().photo, out, haltOn(cancel));
                     }},
                    {"all cores warpPerspective", [&] {
                         cv::Mat out;
                         cv::warpPerspective(scene().photoMat, out, scene().inverse, size,
                                             cv::INTER_NEAREST | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT,
                                             cv::Scalar(0, 0, 0, 255));
                     }}});
    cv::setNumThreads(1);
}

void BM_Kernel(benchmark::State &aState)
{
    std::atomic<bool> cancel{false};
    const cv::Size size(scene().map.Width(), scene().map.Height());
    rounds(aState,
           {{"kernel ours",
             [&] {
                 QImage out;
                 undistortOurs(scene().photo, out, haltOn(cancel));
             }},
            {"kernel warpPerspective",
             [&] {
                 cv::Mat out; // a new picture each time, as Undistort makes one
                 cv::warpPerspective(scene().photoMat, out, scene().inverse, size,
                                     cv::INTER_NEAREST | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT,
                                     cv::Scalar(0, 0, 0, 255));
             }},
            {"kernel remap", [&] {
                 cv::Mat out;
                 cv::remap(scene().photoMat, out, scene().remapXY, cv::Mat(), cv::INTER_NEAREST,
                           cv::BORDER_CONSTANT, cv::Scalar(0, 0, 0, 255));
             }}});
}

void BM_Road(benchmark::State &aState)
{
    const QString ourTarget = scene().dir.filePath(QStringLiteral("ours.jpg"));
    const std::string source = scene().photoFile.toStdString();
    const std::string openCVTarget = scene().dir.filePath(QStringLiteral("opencv.jpg")).toStdString();
    const cv::Size size(scene().map.Width(), scene().map.Height());
    std::atomic<bool> cancel{false};
    rounds(aState,
           {{"road ours",
             [&] {
                 QImageReader reader(scene().photoFile, "jpg");
                 reader.setAutoTransform(false);
                 const QImage photo = reader.read();
                 QImage out;
                 if (photo.isNull() || undistortOurs(photo, out, haltOn(cancel)) != TvUndistortResult::urDone)
                     std::abort();
                 QImageWriter writer(ourTarget, "jpg");
                 writer.setQuality(80);
                 if (!writer.write(out))
                     std::abort();
             }},
            {"road OpenCV", [&] {
                 const cv::Mat photo = cv::imread(source, cv::IMREAD_COLOR);
                 cv::Mat out;
                 cv::warpPerspective(photo, out, scene().inverse, size, cv::INTER_NEAREST | cv::WARP_INVERSE_MAP,
                                     cv::BORDER_CONSTANT);
                 if (!cv::imwrite(openCVTarget, out, {cv::IMWRITE_JPEG_QUALITY, 80}))
                     std::abort();
             }}});
}

// Rectifies the picture on a worker thread as the program does, raises the cancel flag aWait after
// Undistort first asked whether to stop (as it starts), and gives the time from raising the flag until
// Undistort returned; none if it ended uncancelled.
std::optional<double> cancelAfter(Clock::duration aWait)
{
    std::atomic<bool> cancel{false};
    std::atomic<bool> started{false};
    TvUndistortResult result = TvUndistortResult::urFailed;
    Clock::time_point returned;
    const TvUndistortHaltFunction halt = [&] {
        started.store(true, std::memory_order_relaxed);
        return cancel.load(std::memory_order_relaxed);
    };
    std::thread worker([&] {
        QImage out;
        result = undistortOurs(scene().photo, out, halt);
        returned = Clock::now();
    });
    while (!started.load())
        std::this_thread::yield();
    std::this_thread::sleep_for(aWait);
    const auto raised = Clock::now();
    cancel.store(true);
    worker.join();
    if (result != TvUndistortResult::urCancelled)
        return std::nullopt;
    return seconds(returned - raised);
}

// From raising the cancel flag until Undistort has returned. The flag goes up a third of the way
// through a whole rectification, timed here beforehand from call to return, so that it lands in the
// middle of the painting however fast the machine paints; a rectification that ends before it is run
// again with half the wait.
void BM_CancelLatency(benchmark::State &aState)
{
    static const Clock::duration wholePicture = [] {
        std::vector<Clock::duration> runs;
        for (int i = 0; i < 3; ++i) {
            QImage out;
            const auto start = Clock::now();
            undistortOurs(scene().photo, out);
            runs.push_back(Clock::now() - start);
        }
        std::sort(runs.begin(), runs.end());
        return runs[1];
    }();
    for (auto _ : aState) {
        std::optional<double> latency;
        for (Clock::duration wait = wholePicture / 3; !latency && wait > Clock::duration::zero(); wait /= 2)
            latency = cancelAfter(wait);
        if (!latency) {
            aState.SkipWithError("every painting ended before the cancel reached it");
            break;
        }
        aState.SetIterationTime(*latency);
        record("cancel", *latency);
    }
}

} // namespace

BENCHMARK(BM_Kernel)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KernelOneCore)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KernelAllCores)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Road)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CancelLatency)->Iterations(7)->UseManualTime()->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QImageReader::setAllocationLimit(1024);
    cv::setNumThreads(1);
    benchmark::Initialize(&argc, argv);
    scene();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    vReportRatio("undistort_kernel", vTimes()["kernel ours"], "warpPerspective", vTimes()["kernel warpPerspective"],
                 "ours on every core, OpenCV on one thread");
    vReportRatio("undistort_kernel_one_core", vTimes()["one core ours"], "warpPerspective",
                 vTimes()["one core warpPerspective"], "both pinned to one core, process CPU time");
    vReportRatio("undistort_kernel_all_cores", vTimes()["all cores ours"], "warpPerspective",
                 vTimes()["all cores warpPerspective"], "both on every core, wall clock");
    vReportRatio("undistort_kernel_remap", vTimes()["kernel ours"], "remap", vTimes()["kernel remap"]);
    vReportRatio("undistort_road", vTimes()["road ours"], "imread+warpPerspective+imwrite", vTimes()["road OpenCV"]);
    // How long a cancel takes to stop the work, as a share of the whole rectification.
    vReportRatio("undistort_cancel", vTimes()["cancel"], "whole rectification", vTimes()["kernel ours"]);
    return 0;
}
