// One frame of the picture control (picture into the back buffer, the colour-index bitmap, every
// node, then the blit) of a 6000 x 4000 photograph in a 1920 x 1080 viewport, against the least a
// frame can cost: one QPainter::drawImage of the already scaled picture.
#include "BenchSupport.h"

#include "picture/vekGraphicsArea.h"

#include <QApplication>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

const QSize cViewport(1920, 1080);

const QImage &photograph()
{
    static const QImage picture = [] {
        QImage image(6000, 4000, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] = qRgb((x * 7 + y) & 0xFF, (y * 3) & 0xFF, (x ^ y) & 0xFF);
        }
        return image;
    }();
    return picture;
}

struct Figure
{
    double Ours = 0.0;
    double Reference = 0.0;
};
std::map<std::string, Figure> gFigures;

// A picture control on screen at the given scale, scrolled into the middle of the photograph, with
// markers spread over the whole photograph.
struct Scene
{
    Scene(bool aEnlarged, int aMarkers)
    {
        Area.setFrameShape(QFrame::NoFrame);
        Area.resize(cViewport + QSize(40, 40));
        Area.show();
        QApplication::processEvents();
        Area.resize(cViewport + (Area.size() - Area.viewport()->size()));
        QApplication::processEvents();
        Area.AssignPicture(photograph());
        Area.setScale(aEnlarged ? 2.0 : Area.MinScale());
        Area.horizontalScrollBar()->setValue(Area.horizontalScrollBar()->maximum() / 2);
        Area.verticalScrollBar()->setValue(Area.verticalScrollBar()->maximum() / 2);
        std::mt19937 random(20261212);
        std::uniform_real_distribution<double> x(0.0, 6000.0), y(0.0, 4000.0);
        for (int i = 0; i < aMarkers; ++i) {
            Markers.push_back(std::make_unique<TvaMarker>(*Area.RootControl()));
            Markers.back()->setCentre(RvFPoint{x(random), y(random)});
        }
    }
    ~Scene()
    {
        Markers.clear();
    }

    TvaGraphicsArea Area;
    std::vector<std::unique_ptr<TvaMarker>> Markers;
};

// The median time of one run: other programs on the machine stretch single runs, not most of them.
template <typename F>
double secondsPerRun(benchmark::State &aState, F &&aRun)
{
    aRun(); // builds the cached picture
    std::vector<double> runs;
    for (auto _ : aState) {
        const auto start = std::chrono::steady_clock::now();
        aRun();
        runs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::nth_element(runs.begin(), runs.begin() + runs.size() / 2, runs.end());
    return runs[runs.size() / 2];
}

std::string figureName(bool aEnlarged, int aMarkers)
{
    return std::string("picture_frame_") + (aEnlarged ? "scale2_" : "minscale_") + std::to_string(aMarkers) + "_markers";
}

void ours(benchmark::State &aState, bool aEnlarged, int aMarkers)
{
    Scene scene(aEnlarged, aMarkers);
    gFigures[figureName(aEnlarged, aMarkers)].Ours =
        secondsPerRun(aState, [&] { scene.Area.viewport()->repaint(); });
}

void reference(benchmark::State &aState, bool aEnlarged, int aMarkers)
{
    Scene scene(aEnlarged, 0);
    // The same scaled picture the control caches, drawn once into a viewport-sized buffer.
    TvaScaledPicture cached;
    cached.SetPicture(photograph());
    const QRect onScreen = scene.Area.BitmapRect();
    const QRect visible = scene.Area.VisiblePictureRect().translated(-onScreen.topLeft());
    QImage buffer(cViewport, QImage::Format_ARGB32_Premultiplied);
    gFigures[figureName(aEnlarged, aMarkers)].Reference = secondsPerRun(aState, [&] {
        const QImage &tile = cached.Tile(scene.Area.Scale(), visible);
        QPainter painter(&buffer);
        painter.drawImage(onScreen.topLeft() + cached.TileOrigin(), tile);
    });
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    for (bool enlarged : {false, true})
        for (int markers : {0, 1000, 10000}) {
            const std::string name = figureName(enlarged, markers);
            // A fixed count, so that the medians rest on enough runs whatever --benchmark_min_time says.
            benchmark::RegisterBenchmark((name + "/ours").c_str(), ours, enlarged, markers)
                ->Iterations(31)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark((name + "/drawImage").c_str(), reference, enlarged, markers)
                ->Iterations(31)
                ->Unit(benchmark::kMillisecond);
        }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const auto &[name, figure] : gFigures)
        if (figure.Ours > 0.0 && figure.Reference > 0.0)
            vReportRatio(name, figure.Ours, "drawImage", figure.Reference);
    return 0;
}
