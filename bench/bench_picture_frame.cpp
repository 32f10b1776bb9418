// One frame of the picture control of a 6000 x 4000 photograph in a 1920 x 1080 viewport, against
// the least a frame can cost: one QPainter::drawImage of the already scaled picture. The control
// keeps its last frame and renews it only where something changed, so a frame is measured three
// ways, each a whole viewport repainted: after a change of the whole view (a scroll, a zoom: the
// picture and every node painted afresh), with nothing changed since the last frame (the kept frame
// copied onto the screen) and after one handle moved (renewed around the handle, then copied);
// enlarged, also after a real scroll, in which every position on the view is worked out again. The nodes are those the logging views draw,
// built straight from picture-control nodes: segments (a reference line, a break tick and the
// segment's outline, with start, mid and end handles), core blocks and spacers (a bar on a handle),
// structures (a label, three plane-point handles and a 201 + 201-point trace) and discrete
// intervals (two labels and two end bars joined by lines). Measured twice: with every handle
// showing, as when all are selected (the most a frame draws), and as the views show elements that
// are not selected (segment handles, plane points and back traces hidden).
//
// Also measured: a click that selects one element and the frame after it, at the smallest scale;
// one step of dragging a handle (the handle moves, the view repaints what changed
// and the next mouse move hit-tests), and a hit test after every node changed.
#include "BenchSupport.h"

#include "picture/vekGraphicsArea.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include <time.h>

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

// Whether a paint handler draws its look, and whether it draws its hit shape, in this pass. The
// control paints the two in separate passes; a handler that does not ask draws on a throw-away canvas.
template <typename Buffer>
bool drawsLook(Buffer &aBuffer)
{
    if constexpr (requires { aBuffer.Drawing(); })
        return aBuffer.Drawing();
    else
        return true;
}

// Whether the look of a handler that keeps within aExtent is to be drawn at all: as the views do,
// handlers leave out what lies off the part being painted.
template <typename Buffer>
bool showsLook(Buffer &aBuffer, const QRect &aExtent)
{
    return drawsLook(aBuffer) && aExtent.intersects(aBuffer.ClipRect());
}

template <typename Canvas>
bool showsHits(Canvas &aCanvas, const QRect &aExtent)
{
    if constexpr (requires { aCanvas.Active(); })
        return aCanvas.Active() && aExtent.intersects(aCanvas.ClipRect());
    else
        return true;
}

QPoint pixelOf(const RvFPoint &aPoint) { return QPoint(int(std::lround(aPoint.X)), int(std::lround(aPoint.Y))); }

// A handle in the look of the label of a logged item: a filled square 18 pixels right of the label
// position, with a tail to it.
void labelLook(TvaMarker &aMarker, TvColor aColor)
{
    aMarker.setSize(RvFPoint{10, 10});
    aMarker.setPaintOffset(RvFPoint{18, 0});
    aMarker.SetOnPaint([aColor](TvaControl *aSender, TvaPaintBuffer &aBuffer, TvaColorCanvas &) {
        auto *marker = static_cast<TvaMarker *>(aSender);
        const QPoint centre = pixelOf(marker->ControlCentre());
        if (!showsLook(aBuffer, marker->BoundsRect().united(QRect(centre, QSize(1, 1))).adjusted(-1, -1, 1, 1)))
            return;
        QPainter &painter = aBuffer.Painter();
        aBuffer.FillRect(marker->BoundsRect(), vColorToQColor(aColor));
        painter.setPen(QPen(vColorToQColor(aColor), 2));
        painter.drawLine(centre, QPoint(marker->BoundsRect().left(), centre.y()));
    });
    // As the views say it: the tail reaches from the centre to the square, a pen's width wide.
    aMarker.setPaintReach(2);
}

// A bar filled in the marker colour: core blocks, spacers, interval ends.
void barLook(TvaMarker &aMarker, const RvFPoint &aSize, TvColor aColor, int aTicks)
{
    aMarker.setSize(aSize);
    aMarker.SetOnPaint([aColor, aTicks](TvaControl *aSender, TvaPaintBuffer &aBuffer, TvaColorCanvas &) {
        auto *marker = static_cast<TvaMarker *>(aSender);
        if (!showsLook(aBuffer, marker->BoundsRect().adjusted(-12, -12, 12, 12)))
            return;
        QPainter &painter = aBuffer.Painter();
        aBuffer.FillRect(marker->BoundsRect(), vColorToQColor(aColor));
        if (aTicks != 0) {
            painter.setPen(QPen(vColorToQColor(aColor), 2));
            const QPoint centre = pixelOf(marker->ControlCentre());
            painter.drawLine(centre, centre + QPoint(10, 10 * aTicks));
            painter.drawLine(centre, centre + QPoint(-10, 10 * aTicks));
        }
    });
    aMarker.setPaintReach(2);
}

// The nodes of the views of one kind of element, all under one layer.
struct Elements
{
    explicit Elements(TvaControl &aRoot) : Layer(std::make_unique<TvaControl>(aRoot)) {}
    std::unique_ptr<TvaControl> Layer;
    // In creation order; destroyed children first.
    std::vector<std::unique_ptr<TvaControl>> Nodes;
    std::vector<TvaMarker *> Handles;
    // What the views show only while the element is selected.
    std::vector<TvaControl *> WhileSelected;

    template <typename Node, typename Parent>
    Node &add(Parent &aParent)
    {
        Nodes.push_back(std::make_unique<Node>(aParent));
        return static_cast<Node &>(*Nodes.back());
    }
    TvaMarker &handle(TvaControl &aParent, const RvFPoint &aCentre)
    {
        TvaMarker &marker = add<TvaMarker>(aParent);
        marker.setCentre(aCentre);
        Handles.push_back(&marker);
        return marker;
    }
    ~Elements()
    {
        while (!Nodes.empty())
            Nodes.pop_back();
    }
};

void addSegment(Elements &aViews, const RvFPoint &aStart)
{
    const RvFPoint end{aStart.X + 300.0, aStart.Y + 4.0};
    TvaControl &group = aViews.add<TvaControl>(*aViews.Layer);
    TvaMarker &start = aViews.handle(group, aStart);
    TvaMarker &middle = aViews.handle(group, RvFPoint{(aStart.X + end.X) / 2, (aStart.Y + end.Y) / 2});
    TvaMarker &last = aViews.handle(group, end);
    for (TvaMarker *marker : {&start, &middle, &last}) {
        marker->setSize(RvFPoint{11, 11});
        aViews.WhileSelected.push_back(marker);
    }
    group.SetOnPaint([&start, &last](TvaControl *aSender, TvaPaintBuffer &aBuffer, TvaColorCanvas &aColors) {
        const RvFPoint a = start.ControlCentre(), b = last.ControlCentre();
        const double length = std::hypot(b.X - a.X, b.Y - a.Y);
        if (length == 0.0)
            return;
        const RvFPoint n{-(b.Y - a.Y) / length, (b.X - a.X) / length};
        // The outline's extent.
        const QRect extent = QRect(pixelOf(a), pixelOf(b)).normalized().adjusted(-12, -12, 12, 12);
        if (showsLook(aBuffer, extent)) {
            TCanvasHelper canvas(aBuffer);
            canvas.DrawLine(a, b, 0x0000FF, 1);
            canvas.DrawLine(a, RvFPoint{a.X + 10 * n.X, a.Y + 10 * n.Y}, 0x00FFFF, 2);
            // The core's outline: top and bottom edge.
            canvas.DrawLine(RvFPoint{a.X + 6 * n.X, a.Y + 6 * n.Y}, RvFPoint{b.X + 6 * n.X, b.Y + 6 * n.Y}, 0x0000FF, 1);
            canvas.DrawLine(RvFPoint{a.X - 6 * n.X, a.Y - 6 * n.Y}, RvFPoint{b.X - 6 * n.X, b.Y - 6 * n.Y}, 0x0000FF, 1);
        }
        if (showsHits(aColors, extent)) {
            QPainter &colors = aColors.Painter();
            colors.setPen(QPen(TvaColorCanvas::IndexColor(aSender->MouseColor()), 4));
            colors.drawLine(pixelOf(a), pixelOf(b));
        }
    });
    // The line and outline run between the end handles, the break tick 10 pixels off them.
    group.setPaintReach(12);
}

void addBlock(Elements &aViews, const RvFPoint &aCentre, TvColor aColor)
{
    TvaControl &group = aViews.add<TvaControl>(*aViews.Layer);
    barLook(aViews.handle(group, aCentre), RvFPoint{24, 4}, aColor, 0);
}

void addStructure(Elements &aViews, const RvFPoint &aCentre)
{
    TvaControl &group = aViews.add<TvaControl>(*aViews.Layer);
    labelLook(aViews.handle(group, RvFPoint{aCentre.X, aCentre.Y - 80}), 0x00FF00);
    for (int i = 0; i < 3; ++i) {
        TvaMarker &planePoint = aViews.handle(group, RvFPoint{aCentre.X - 40 + 40 * i, aCentre.Y + 10 * (i - 1)});
        planePoint.setSize(RvFPoint{11, 11});
        aViews.WhileSelected.push_back(&planePoint);
    }
    // The trace of the structure's plane on the core: a tilted ellipse seen side on.
    for (int side = 0; side < 2; ++side) {
        TvaPath &trace = aViews.add<TvaPath>(group);
        trace.setPathType(TvaPath::TvaPathType::ptBitmap);
        trace.setLineThickness(2);
        trace.setColor(side == 0 ? 0x00FF00 : 0xFFFFFF);
        trace.setHasMouseEvents(side == 0);
        if (side == 1)
            aViews.WhileSelected.push_back(&trace);
        for (int i = 0; i <= 200; ++i) {
            const double a = std::numbers::pi * (side + i / 200.0);
            trace.Elements().push_back(RvFPoint{aCentre.X + 45 * std::cos(a), aCentre.Y + 30 * std::sin(a) + 25 * std::cos(a)});
        }
    }
}

void addInterval(Elements &aViews, const RvFPoint &aStart)
{
    TvaControl &group = aViews.add<TvaControl>(*aViews.Layer);
    for (int end = 0; end < 2; ++end) {
        const RvFPoint at{aStart.X + 220.0 * end, aStart.Y};
        TvaMarker &label = aViews.handle(group, RvFPoint{at.X, at.Y - 60});
        labelLook(label, 0xFF00FF);
        TvaMarker &bar = aViews.handle(group, at);
        barLook(bar, RvFPoint{16, 4}, 0xFF00FF, end == 0 ? 1 : -1);
        // The white line from the end's bar to its label.
        TvaControl &line = aViews.add<TvaControl>(group);
        line.SetOnPaint([&label, &bar](TvaControl *, TvaPaintBuffer &aBuffer, TvaColorCanvas &) {
            const QPoint a = pixelOf(bar.ControlCentre()), b = pixelOf(label.ControlCentre());
            if (!showsLook(aBuffer, QRect(a, b).normalized().adjusted(-1, -1, 1, 1)))
                return;
            aBuffer.Painter().setPen(QPen(Qt::white, 1));
            aBuffer.Painter().drawLine(a, b);
        });
        line.setPaintReach(1, QRectF(QPointF(bar.Centre().X, bar.Centre().Y), QPointF(label.Centre().X, label.Centre().Y))
                                  .normalized());
    }
}

struct Figure
{
    double Ours = 0.0;
    double Reference = 0.0;
};
std::map<std::string, Figure> gFigures;

// A picture control on screen at the given scale, scrolled into the middle of the photograph, with
// the views of aCount elements spread over the whole photograph: two of five segments, one of five
// core blocks or spacers, structures and discrete intervals each.
struct Scene
{
    Scene(bool aEnlarged, int aCount, bool aAllHandles = true) : Views(*Area.RootControl())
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
        Area.setPassMouseMoveToControls(true);
        std::mt19937 random(20261212);
        std::uniform_real_distribution<double> x(100.0, 5600.0), y(100.0, 3900.0);
        for (int i = 0; i < aCount; ++i) {
            const RvFPoint at{x(random), y(random)};
            switch (i % 5) {
            case 0:
            case 1: addSegment(Views, at); break;
            case 2: addBlock(Views, at, i % 2 == 0 ? 0x0000FF : 0xFF0000); break;
            case 3: addStructure(Views, at); break;
            default: addInterval(Views, at); break;
            }
        }
        if (!aAllHandles)
            for (TvaControl *node : Views.WhileSelected)
                node->setVisible(false);
        QApplication::processEvents();
    }

    TvaGraphicsArea Area;
    Elements Views;
};

// The median thread time of one run. Thread time, not wall time: the machine is shared, and other
// programs on it stretched most runs, not a few, by as much as four times. A frame is painted on
// this thread alone. A run that returns its own time is taken at its word.
template <typename F>
double secondsPerRun(benchmark::State &aState, F &&aRun)
{
    aRun(); // builds the cached picture
    std::vector<double> runs;
    for (auto _ : aState) {
        const double start = vThreadSeconds();
        if constexpr (std::is_same_v<decltype(aRun()), double>) {
            runs.push_back(aRun());
        } else {
            aRun();
            runs.push_back(vThreadSeconds() - start);
        }
    }
    std::nth_element(runs.begin(), runs.begin() + runs.size() / 2, runs.end());
    return runs[runs.size() / 2];
}

std::string figureName(const char *aWhat, bool aEnlarged, int aCount)
{
    return std::string("picture_") + aWhat + (aEnlarged ? "_scale2_" : "_minscale_") + std::to_string(aCount) +
           "_elements";
}

void sendMouse(QWidget *aViewport, QEvent::Type aType, const QPoint &aAt, Qt::MouseButton aButton,
               Qt::MouseButtons aButtons)
{
    QMouseEvent event(aType, QPointF(aAt), QPointF(aViewport->mapToGlobal(aAt)), aButton, aButtons, Qt::NoModifier);
    QApplication::sendEvent(aViewport, &event);
}

// A handle in the default look well inside the view (a segment's end, a plane point): its owner
// draws nothing beyond it. Its control position goes to aAt.
TvaMarker *plainHandleInView(Scene &aScene, QPoint &aAt)
{
    const QRect visible = aScene.Area.VisiblePictureRect().adjusted(40, 40, -40, -40);
    for (TvaMarker *handle : aScene.Views.Handles) {
        aAt = pixelOf(handle->ControlCentre());
        if (visible.contains(aAt) && handle->Size().X == 11.0 && aScene.Area.ControlAt(aAt) == handle)
            return handle;
    }
    return nullptr;
}

enum class FrameKind { AfterViewChange, AfterScroll, NothingChanged, OneHandleMoved };

const char *frameName(FrameKind aKind, bool aAllHandles)
{
    switch (aKind) {
    case FrameKind::AfterViewChange: return aAllHandles ? "frame_full" : "frame_full_unselected";
    case FrameKind::AfterScroll: return aAllHandles ? "frame_scrolled" : "frame_scrolled_unselected";
    case FrameKind::NothingChanged: return aAllHandles ? "frame_unchanged" : "frame_unchanged_unselected";
    case FrameKind::OneHandleMoved: break;
    }
    return "frame_onemoved";
}

// A whole viewport repainted, as when the window is uncovered: see the top of the file for the kinds.
void frame(benchmark::State &aState, bool aEnlarged, int aCount, bool aAllHandles, FrameKind aKind)
{
    Scene scene(aEnlarged, aCount, aAllHandles);
    scene.Area.viewport()->repaint();
    QPoint at;
    TvaMarker *moved = aKind == FrameKind::OneHandleMoved ? plainHandleInView(scene, at) : nullptr;
    if (aKind == FrameKind::OneHandleMoved && !moved) {
        aState.SkipWithError("no handle in view");
        return;
    }
    int step = 0;
    gFigures[figureName(frameName(aKind, aAllHandles), aEnlarged, aCount)].Ours = secondsPerRun(aState, [&] {
        if (aKind == FrameKind::AfterViewChange)
            scene.Area.Invalidate();
        // A step of a pan there and back: every position on the view is worked out again.
        if (aKind == FrameKind::AfterScroll) {
            const int sign = (step++ & 1) ? -1 : 1;
            scene.Area.ScrollBy(9 * sign, 6 * sign);
        }
        if (moved) {
            at.rx() += (step++ & 1) ? -3 : 3;
            moved->setCentre(scene.Area.ControlToBitmap(at.x(), at.y()));
        }
        scene.Area.viewport()->repaint();
    });
}

// A handle pressed with the mouse follows it one step: the move reaches the handle, the handle's
// owner is told, and the view repaints what changed.
void dragStep(benchmark::State &aState, bool aEnlarged, int aCount)
{
    Scene scene(aEnlarged, aCount);
    scene.Area.viewport()->repaint();
    QWidget *view = scene.Area.viewport();
    QPoint at;
    TvaMarker *dragged = plainHandleInView(scene, at);
    if (!dragged) {
        aState.SkipWithError("no handle in view");
        return;
    }
    int moves = 0, frames = 0;
    dragged->SetOnMove([&moves](TvaControl *) { ++moves; });
    // The repaint counts only once it happened: the platform may deliver it a little later.
    scene.Area.RootControl()->SetOnPaint([&frames](TvaControl *, TvaPaintBuffer &aBuffer, TvaColorCanvas &) {
        if (drawsLook(aBuffer))
            ++frames;
    });
    sendMouse(view, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    if (!dragged->Moving()) {
        aState.SkipWithError("the handle did not take the press");
        return;
    }
    QApplication::processEvents();
    int step = 0;
    // Thread time, not wall time: the platform may hold the repaint back a few milliseconds to
    // gather events, and that wait costs no work.
    gFigures[figureName("dragstep", aEnlarged, aCount)].Ours = secondsPerRun(aState, [&] {
        const int movesBefore = moves, framesBefore = frames;
        const double start = vThreadSeconds();
        at.rx() += (step++ & 1) ? -3 : 3;
        sendMouse(view, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
        while (frames == framesBefore)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double seconds = vThreadSeconds() - start;
        if (moves == movesBefore)
            aState.SkipWithError("the handle did not follow the mouse");
        return seconds;
    });
    sendMouse(view, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}

// A click on a handle: the press selects it alone (the one selected before is unselected), the
// release ends the press, and the view repaints what changed. Two handles take turns.
void clickSelect(benchmark::State &aState, bool aEnlarged, int aCount)
{
    Scene scene(aEnlarged, aCount);
    scene.Area.viewport()->repaint();
    QWidget *view = scene.Area.viewport();
    QPoint at[2];
    TvaMarker *first = plainHandleInView(scene, at[0]);
    TvaMarker *second = nullptr;
    const QRect visible = scene.Area.VisiblePictureRect().adjusted(40, 40, -40, -40);
    for (TvaMarker *handle : scene.Views.Handles) {
        at[1] = pixelOf(handle->ControlCentre());
        if (handle != first && visible.contains(at[1]) && handle->Size().X == 11.0 && scene.Area.ControlAt(at[1]) == handle) {
            second = handle;
            break;
        }
    }
    if (!first || !second) {
        aState.SkipWithError("no two handles in view");
        return;
    }
    TvaMarker *const handles[2] = {first, second};
    int step = 0;
    gFigures[figureName("frame_clickselected", aEnlarged, aCount)].Ours = secondsPerRun(aState, [&] {
        const int which = step++ & 1;
        sendMouse(view, QEvent::MouseButtonPress, at[which], Qt::LeftButton, Qt::LeftButton);
        sendMouse(view, QEvent::MouseButtonRelease, at[which], Qt::LeftButton, Qt::NoButton);
        if (!handles[which]->IsSelected() || handles[1 - which]->IsSelected())
            aState.SkipWithError("the click did not select the handle alone");
        scene.Area.viewport()->repaint();
    });
}

// After a change of the whole view (a zoom step, a re-sync) the first hit test.
void hitAfterChange(benchmark::State &aState, bool aEnlarged, int aCount)
{
    Scene scene(aEnlarged, aCount);
    scene.Area.viewport()->repaint();
    const QPoint middle = scene.Area.viewport()->rect().center();
    gFigures[figureName("hittest", aEnlarged, aCount)].Ours = secondsPerRun(aState, [&] {
        scene.Area.Invalidate();
        benchmark::DoNotOptimize(scene.Area.ControlAt(middle));
    });
}

void reference(benchmark::State &aState, bool aEnlarged, std::vector<std::string> aNames)
{
    Scene scene(aEnlarged, 0);
    // The same scaled picture the control caches, drawn once into a viewport-sized buffer.
    TvaScaledPicture cached;
    cached.SetPicture(photograph());
    const QRect onScreen = scene.Area.BitmapRect();
    const QRect visible = scene.Area.VisiblePictureRect().translated(-onScreen.topLeft());
    QImage buffer(cViewport, QImage::Format_ARGB32_Premultiplied);
    const double seconds = secondsPerRun(aState, [&] {
        const QImage &tile = cached.Tile(scene.Area.Scale(), visible);
        QPainter painter(&buffer);
        painter.drawImage(onScreen.topLeft() + cached.TileOrigin(), tile);
    });
    for (const std::string &name : aNames)
        gFigures[name].Reference = seconds;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    for (bool enlarged : {false, true}) {
        std::vector<std::string> names;
        const std::string scale = enlarged ? "scale2" : "minscale";
        for (int count : {0, 1000, 10000}) {
            for (bool allHandles : {true, false}) {
                for (FrameKind kind : {FrameKind::AfterViewChange, FrameKind::AfterScroll, FrameKind::NothingChanged,
                                       FrameKind::OneHandleMoved}) {
                    // The handles that move on their own (segment ends, plane points) show only
                    // while their element is selected; at the smallest scale the whole picture
                    // shows and nothing scrolls.
                    if ((count == 0 && !allHandles) || (kind == FrameKind::OneHandleMoved && (count == 0 || !allHandles)) ||
                        (kind == FrameKind::AfterScroll && !enlarged))
                        continue;
                    const std::string name = figureName(frameName(kind, allHandles), enlarged, count);
                    names.push_back(name);
                    // A fixed count, so that the medians rest on enough runs whatever
                    // --benchmark_min_time says.
                    benchmark::RegisterBenchmark(name.c_str(), frame, enlarged, count, allHandles, kind)
                        ->Iterations(31)
                        ->Unit(benchmark::kMillisecond);
                }
            }
            if (count == 0)
                continue;
            if (!enlarged) {
                names.push_back(figureName("frame_clickselected", enlarged, count));
                benchmark::RegisterBenchmark(("picture_clickselected_" + scale + "_" + std::to_string(count)).c_str(),
                                             clickSelect, enlarged, count)
                    ->Iterations(31)
                    ->Unit(benchmark::kMillisecond);
            }
            names.push_back(figureName("dragstep", enlarged, count));
            benchmark::RegisterBenchmark(("picture_dragstep_" + scale + "_" + std::to_string(count)).c_str(), dragStep,
                                         enlarged, count)
                ->Iterations(31)
                ->Unit(benchmark::kMillisecond);
            names.push_back(figureName("hittest", enlarged, count));
            benchmark::RegisterBenchmark(("picture_hittest_" + scale + "_" + std::to_string(count)).c_str(),
                                         hitAfterChange, enlarged, count)
                ->Iterations(31)
                ->Unit(benchmark::kMillisecond);
        }
        benchmark::RegisterBenchmark(("picture_drawImage_" + scale).c_str(), reference, enlarged, names)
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
