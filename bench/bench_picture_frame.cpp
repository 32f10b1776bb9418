// Frames of the picture control of a 6000 x 4000 photograph in a 1920 x 1080 viewport, against a
// peer: Qt's own scene view drawing the same photograph with the same elements (see the peer below),
// both in this process, their rounds taken in turn and timed in thread CPU time. Each frame is the
// whole viewport repainted: after a change of the whole view (every element painted afresh), with
// nothing changed since the last frame, after a real scroll step (enlarged), and a real zoom step (one
// wheel notch: the picture scaled again, every trace and handle placed anew), with 0, 100, 1,000 and
// 10,000 elements spread over the photograph, at the smallest scale and enlarged twice, and for a
// tray as logged (about 300 elements of every kind) at the smallest scale. The elements are shown as
// the views show those not selected (segment handles, plane points and back traces hidden). The
// nodes are those the logging views draw, built straight from picture-control nodes: segments (a
// reference line, a break tick and the segment's outline, with start, mid and end handles), core
// blocks and spacers (a bar on a handle), structures (a label, three plane-point handles and a 201 +
// 201-point trace) and discrete intervals (two labels and two end bars joined by lines).
//
// Also timed, with every handle showing, beside the floor of any frame (one QPainter::drawImage of
// the already scaled picture): a frame after one handle moved, a click that selects one element and
// the frame after it, one step of dragging a handle (the handle moves, the view repaints what changed
// and the next mouse move hit-tests), and a hit test after every node changed.
#include "BenchSupport.h"

#include "picture/vekGraphicsArea.h"

#include <QApplication>
#include <QGraphicsItem>
#include <QGraphicsLineItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QWheelEvent>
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

// Where the elements lie and what kind each is: the same layout for the control and for the peer.
enum class Kind { Segment, Block, Structure, Interval };
struct Placed
{
    Kind What;
    RvFPoint At;
    TvColor Color; // of a core block or spacer
};

// aCount elements spread over the whole photograph: two of five segments, one of five core blocks
// or spacers, structures and discrete intervals each.
std::vector<Placed> spreadLayout(int aCount)
{
    std::mt19937 random(20261212);
    std::uniform_real_distribution<double> x(100.0, 5600.0), y(100.0, 3900.0);
    std::vector<Placed> layout;
    for (int i = 0; i < aCount; ++i) {
        const RvFPoint at{x(random), y(random)};
        switch (i % 5) {
        case 0:
        case 1: layout.push_back({Kind::Segment, at, 0}); break;
        case 2: layout.push_back({Kind::Block, at, TvColor(i % 2 == 0 ? 0x0000FF : 0xFF0000)}); break;
        case 3: layout.push_back({Kind::Structure, at, 0}); break;
        default: layout.push_back({Kind::Interval, at, 0}); break;
        }
    }
    return layout;
}

// A tray as logged: about 300 elements of every kind.
std::vector<Placed> trayLayout()
{
    std::mt19937 random(20261213);
    std::uniform_real_distribution<double> x(100.0, 5600.0), y(100.0, 3900.0);
    std::vector<Placed> layout;
    for (int i = 0; i < 1200; ++i) {
        const RvFPoint at{x(random), y(random)};
        const Kind kinds[4] = {Kind::Segment, Kind::Block, Kind::Structure, Kind::Interval};
        layout.push_back({kinds[i % 4], at, TvColor(i % 8 == 1 ? 0xFF0000 : 0x0000FF)});
    }
    return layout;
}

// A picture control on screen at the given scale, scrolled into the middle of the photograph, with
// the views of the laid-out elements.
struct Scene
{
    Scene(bool aEnlarged, int aCount, bool aAllHandles = true)
        : Scene(aEnlarged ? 2.0 : 0.0, spreadLayout(aCount), aAllHandles)
    {
    }
    // aScale 0: the smallest.
    Scene(double aScale, const std::vector<Placed> &aLayout, bool aAllHandles) : Views(*Area.RootControl())
    {
        Area.setFrameShape(QFrame::NoFrame);
        Area.resize(cViewport + QSize(40, 40));
        Area.show();
        QApplication::processEvents();
        Area.resize(cViewport + (Area.size() - Area.viewport()->size()));
        QApplication::processEvents();
        Area.AssignPicture(photograph());
        Area.setScale(aScale > 0.0 ? aScale : Area.MinScale());
        Area.horizontalScrollBar()->setValue(Area.horizontalScrollBar()->maximum() / 2);
        Area.verticalScrollBar()->setValue(Area.verticalScrollBar()->maximum() / 2);
        Area.setPassMouseMoveToControls(true);
        for (const Placed &element : aLayout) {
            switch (element.What) {
            case Kind::Segment: addSegment(Views, element.At); break;
            case Kind::Block: addBlock(Views, element.At, element.Color); break;
            case Kind::Structure: addStructure(Views, element.At); break;
            case Kind::Interval: addInterval(Views, element.At); break;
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

// ---------------------------------------------------------------------------------------------
// The peer: Qt's own scene view drawing the same photograph with the same elements, as tuned as Qt
// allows. The picture comes from the same pre-scaled tile the control keeps, drawn as the view's
// background in device pixels; the scene is indexed, so that only the items that meet the part
// painted are asked to paint; handles, labels and bars ignore the view's transform (they keep their
// size in pixels at every zoom); every line is drawn with a one-pixel pen, a two-pixel trace as two
// one-pixel polylines side by side. A painter's state is not saved around each item.

// A handle's default look: a shaded square with a cross, 12 pixels a side for an 11-pixel handle.
class PeerHandle : public QGraphicsItem
{
public:
    explicit PeerHandle(const QColor &aColor) : fPen(aColor, 1) { setFlag(ItemIgnoresTransformations); }
    QRectF boundingRect() const override { return QRectF(-6, -6, 12, 12); }
    void paint(QPainter *aPainter, const QStyleOptionGraphicsItem *, QWidget *) override
    {
        aPainter->fillRect(QRect(-5, -5, 10, 10), QColor(0, 0, 0, 127));
        aPainter->setPen(fPen);
        const QLine cross[2] = {QLine(-6, -6, 5, 5), QLine(-6, 5, 5, -6)};
        aPainter->drawLines(cross, 2);
    }

private:
    QPen fPen;
};

// A logged item's label: a filled square 18 pixels right of its position, with a tail to it.
class PeerLabel : public QGraphicsItem
{
public:
    explicit PeerLabel(const QColor &aColor) : fColor(aColor), fPen(aColor, 2) { setFlag(ItemIgnoresTransformations); }
    QRectF boundingRect() const override { return QRectF(-2, -7, 27, 14); }
    void paint(QPainter *aPainter, const QStyleOptionGraphicsItem *, QWidget *) override
    {
        aPainter->fillRect(QRect(13, -5, 11, 11), fColor);
        aPainter->setPen(fPen);
        aPainter->drawLine(QPoint(0, 0), QPoint(13, 0));
    }

private:
    QColor fColor;
    QPen fPen;
};

// A bar in the element's colour: core blocks, spacers, interval ends (with their ticks).
class PeerBar : public QGraphicsItem
{
public:
    PeerBar(const QSize &aSize, const QColor &aColor, int aTicks)
        : fBar(-aSize.width() / 2, -aSize.height() / 2, aSize.width() + 1, aSize.height() + 1), fColor(aColor),
          fPen(aColor, 2), fTicks(aTicks)
    {
        setFlag(ItemIgnoresTransformations);
    }
    QRectF boundingRect() const override { return QRectF(fBar).united(QRectF(-12, -12, 24, 24)); }
    void paint(QPainter *aPainter, const QStyleOptionGraphicsItem *, QWidget *) override
    {
        aPainter->fillRect(fBar, fColor);
        if (fTicks != 0) {
            aPainter->setPen(fPen);
            const QLine ticks[2] = {QLine(0, 0, 10, 10 * fTicks), QLine(0, 0, -10, 10 * fTicks)};
            aPainter->drawLines(ticks, 2);
        }
    }

private:
    QRect fBar;
    QColor fColor;
    QPen fPen;
    int fTicks;
};

// A segment: its reference line, its break tick and the core's outline 6 pixels either side, the
// tick and the outline in pixels off the line at every zoom.
class PeerSegment : public QGraphicsItem
{
public:
    PeerSegment(const RvFPoint &aStart, const RvFPoint &aEnd, double aPixelInScene)
        : fStart(aStart), fEnd(aEnd),
          fBounds(QRectF(QPointF(aStart.X, aStart.Y), QPointF(aEnd.X, aEnd.Y))
                      .normalized()
                      .adjusted(-12 * aPixelInScene, -12 * aPixelInScene, 12 * aPixelInScene, 12 * aPixelInScene))
    {
    }
    QRectF boundingRect() const override { return fBounds; }
    void paint(QPainter *aPainter, const QStyleOptionGraphicsItem *, QWidget *) override
    {
        const QTransform transform = aPainter->worldTransform();
        const QPointF a = transform.map(QPointF(fStart.X, fStart.Y)), b = transform.map(QPointF(fEnd.X, fEnd.Y));
        const double length = std::hypot(b.x() - a.x(), b.y() - a.y());
        if (length == 0.0)
            return;
        const QPointF n(-(b.y() - a.y()) / length, (b.x() - a.x()) / length);
        aPainter->setWorldTransform(QTransform());
        aPainter->setPen(sBlue);
        const QLineF lines[3] = {QLineF(a, b), QLineF(a + 6 * n, b + 6 * n), QLineF(a - 6 * n, b - 6 * n)};
        aPainter->drawLines(lines, 3);
        aPainter->setPen(sCyan);
        aPainter->drawLine(QLineF(a, a + 10 * n));
        aPainter->setWorldTransform(transform);
    }

private:
    static inline const QPen sBlue{QColor(0, 0, 255), 1};
    static inline const QPen sCyan{QColor(0, 255, 255), 2};
    RvFPoint fStart, fEnd;
    QRectF fBounds;
};

// A structure's trace: 201 vertices, two pixels wide as two one-pixel polylines.
class PeerTrace : public QGraphicsItem
{
public:
    PeerTrace(std::vector<QPointF> aVertices, const QColor &aColor, double aPixelInScene)
        : fVertices(std::move(aVertices)), fPen(aColor, 1)
    {
        QPolygonF polygon(fVertices.begin(), fVertices.end());
        fBounds = polygon.boundingRect().adjusted(-3 * aPixelInScene, -3 * aPixelInScene, 3 * aPixelInScene,
                                                  3 * aPixelInScene);
        fPixels.resize(qsizetype(fVertices.size()));
    }
    QRectF boundingRect() const override { return fBounds; }
    void paint(QPainter *aPainter, const QStyleOptionGraphicsItem *, QWidget *) override
    {
        const QTransform transform = aPainter->worldTransform();
        for (size_t i = 0; i < fVertices.size(); ++i)
            fPixels[qsizetype(i)] = transform.map(fVertices[i]).toPoint();
        aPainter->setWorldTransform(QTransform());
        aPainter->setPen(fPen);
        aPainter->drawPolyline(fPixels);
        fPixels.translate(0, -1);
        aPainter->drawPolyline(fPixels);
        aPainter->setWorldTransform(transform);
    }

private:
    std::vector<QPointF> fVertices;
    QPolygon fPixels;
    QPen fPen;
    QRectF fBounds;
};

class PeerView : public QGraphicsView
{
public:
    PeerView()
    {
        fPicture.SetPicture(photograph());
        fScene.setSceneRect(0, 0, photograph().width(), photograph().height());
        fScene.setItemIndexMethod(QGraphicsScene::BspTreeIndex);
        setScene(&fScene);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        setOptimizationFlags(QGraphicsView::DontSavePainterState | QGraphicsView::DontAdjustForAntialiasing);
        setViewportUpdateMode(QGraphicsView::MinimalViewportUpdate);
        setCacheMode(QGraphicsView::CacheNone);
        setRenderHints(QPainter::RenderHints());
        setTransformationAnchor(QGraphicsView::AnchorViewCenter);
        viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
        resize(cViewport + QSize(40, 40));
        show();
        QApplication::processEvents();
        resize(cViewport + (size() - viewport()->size()));
        QApplication::processEvents();
    }
    ~PeerView() override
    {
        setScene(nullptr);
        fScene.clear();
    }

    QGraphicsScene &Scene() { return fScene; }
    double ScaleNow() const { return transform().m11(); }
    void setScaleNow(double aScale) { setTransform(QTransform::fromScale(aScale, aScale)); }

protected:
    // The picture from the scaled tile, in device pixels, and the margins around it.
    void drawBackground(QPainter *aPainter, const QRectF &) override
    {
        const QTransform transform = aPainter->worldTransform();
        aPainter->setWorldTransform(QTransform());
        const double scale = ScaleNow();
        const QRect onScreen(mapFromScene(QPointF(0, 0)), fPicture.ScaledSize(scale));
        const QRect view = viewport()->rect();
        const QRect visible = onScreen & view;
        const QColor background = palette().color(QPalette::Dark);
        for (const QRect &margin : QRegion(view).subtracted(QRegion(visible)))
            aPainter->fillRect(margin, background);
        if (!visible.isEmpty()) {
            const QImage &tile = fPicture.Tile(scale, visible.translated(-onScreen.topLeft()));
            if (!tile.isNull())
                aPainter->drawImage(onScreen.topLeft() + fPicture.TileOrigin(), tile);
        }
        aPainter->setWorldTransform(transform);
    }

private:
    QGraphicsScene fScene;
    TvaScaledPicture fPicture;
};

// The peer at the given scale, scrolled into the middle, with the same elements as the control.
struct PeerScene
{
    PeerScene(double aScale, double aSmallestScale, const std::vector<Placed> &aLayout, bool aAllHandles)
    {
        View.setScaleNow(aScale);
        View.horizontalScrollBar()->setValue(View.horizontalScrollBar()->maximum() / 2);
        View.verticalScrollBar()->setValue(View.verticalScrollBar()->maximum() / 2);
        // Pixel reaches held in scene positions at the smallest scale: the most they can be.
        const double pixel = 1.0 / aSmallestScale;
        const auto add = [&](QGraphicsItem *aItem, const RvFPoint &aAt, bool aWhileSelected) {
            aItem->setPos(aAt.X, aAt.Y);
            if (aWhileSelected && !aAllHandles)
                aItem->setVisible(false);
            View.Scene().addItem(aItem);
            return aItem;
        };
        const QColor blue(0, 0, 255), green(0, 255, 0), magenta(255, 0, 255);
        for (const Placed &element : aLayout) {
            const RvFPoint at = element.At;
            switch (element.What) {
            case Kind::Segment: {
                const RvFPoint end{at.X + 300.0, at.Y + 4.0};
                View.Scene().addItem(new PeerSegment(at, end, pixel));
                for (const RvFPoint &handle : {at, RvFPoint{(at.X + end.X) / 2, (at.Y + end.Y) / 2}, end})
                    Handles.push_back(add(new PeerHandle(blue), handle, true));
                break;
            }
            case Kind::Block: add(new PeerBar(QSize(24, 4), vColorToQColor(element.Color), 0), at, false); break;
            case Kind::Structure: {
                add(new PeerLabel(green), RvFPoint{at.X, at.Y - 80}, false);
                for (int i = 0; i < 3; ++i)
                    Handles.push_back(add(new PeerHandle(blue), RvFPoint{at.X - 40 + 40 * i, at.Y + 10 * (i - 1)}, true));
                for (int side = 0; side < 2; ++side) {
                    std::vector<QPointF> vertices;
                    for (int i = 0; i <= 200; ++i) {
                        const double a = std::numbers::pi * (side + i / 200.0);
                        vertices.emplace_back(at.X + 45 * std::cos(a), at.Y + 30 * std::sin(a) + 25 * std::cos(a));
                    }
                    auto *trace = new PeerTrace(std::move(vertices), side == 0 ? green : QColor(Qt::white), pixel);
                    if (side == 1 && !aAllHandles)
                        trace->setVisible(false);
                    View.Scene().addItem(trace);
                }
                break;
            }
            case Kind::Interval:
                for (int end = 0; end < 2; ++end) {
                    const RvFPoint bar{at.X + 220.0 * end, at.Y};
                    const RvFPoint label{bar.X, bar.Y - 60};
                    add(new PeerLabel(magenta), label, false);
                    add(new PeerBar(QSize(16, 4), magenta, end == 0 ? 1 : -1), bar, false);
                    auto *line = new QGraphicsLineItem(bar.X, bar.Y, label.X, label.Y);
                    line->setPen(QPen(Qt::white, 0));
                    View.Scene().addItem(line);
                }
                break;
            }
        }
        QApplication::processEvents();
    }

    PeerView View;
    std::vector<QGraphicsItem *> Handles;
};

// The frames compared with the peer, each a whole viewport repainted.
enum class PeerFrame { Full, Unchanged, Scrolled, Zoom };

const char *peerFrameName(PeerFrame aFrame)
{
    switch (aFrame) {
    case PeerFrame::Full: return "full";
    case PeerFrame::Unchanged: return "unchanged";
    case PeerFrame::Scrolled: return "scrolled";
    case PeerFrame::Zoom: break;
    }
    return "zoom";
}

struct PeerFigure
{
    std::vector<double> Ours;
    std::vector<double> Peer;
};

double medianOf(std::vector<double> aSeconds) { return vTimingsOf(std::move(aSeconds)).fMedian; }

// One frame of each side in turn, round after round, each timed in thread CPU time: both meet the
// same load of a shared machine. A round of the zoom step turns the wheel one notch at the middle
// of the view, in and out by turns (out and in at the largest scale): the picture is scaled again
// and every trace and handle placed anew. Where both sides do the same work (nothing over the
// photograph and nothing moving the scroll bars, or enlarged with a hundred elements of which a view
// shows two or three) their figures lie level within what the host's load moves them: a frame
// painted second in a round finds less of its memory in the cache and takes 10-20% longer. Where
// a zoom or scroll step repaints the scroll bars, the control's bars paint with a clip (see
// TvaScrollBar), which is most of what puts those steps below the peer with few elements.
PeerFigure compareWithPeer(Scene &aOurs, PeerScene &aPeer, PeerFrame aFrame, int aRounds)
{
    QWidget *view = aOurs.Area.viewport();
    const double startScale = aOurs.Area.Scale();
    const bool atLargest = startScale >= aOurs.Area.MaxScale();
    int ourStep = 0, peerStep = 0;
    const auto ours = [&] {
        const int step = ourStep++;
        switch (aFrame) {
        case PeerFrame::Full: aOurs.Area.Invalidate(); break;
        case PeerFrame::Unchanged: break;
        case PeerFrame::Scrolled: {
            const int sign = (step & 1) ? -1 : 1;
            aOurs.Area.ScrollBy(9 * sign, 6 * sign);
            break;
        }
        case PeerFrame::Zoom: {
            const bool in = ((step & 1) == 0) != atLargest;
            const QPoint at = view->rect().center();
            QWheelEvent wheel(QPointF(at), QPointF(view->mapToGlobal(at)), QPoint(), QPoint(0, in ? 120 : -120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(view, &wheel);
            break;
        }
        }
        view->repaint();
    };
    const auto peer = [&] {
        const int step = peerStep++;
        switch (aFrame) {
        case PeerFrame::Full:
        case PeerFrame::Unchanged: break;
        case PeerFrame::Scrolled: {
            const int sign = (step & 1) ? -1 : 1;
            aPeer.View.horizontalScrollBar()->setValue(aPeer.View.horizontalScrollBar()->value() + 9 * sign);
            aPeer.View.verticalScrollBar()->setValue(aPeer.View.verticalScrollBar()->value() + 6 * sign);
            break;
        }
        case PeerFrame::Zoom: {
            const bool in = ((step & 1) == 0) != atLargest;
            // The same scales the control takes: clamped to its limits.
            const double now = aPeer.View.ScaleNow();
            aPeer.View.setScaleNow(in ? std::min(now * 1.25, aOurs.Area.MaxScale())
                                      : std::max(now * 0.8, aOurs.Area.MinScale()));
            break;
        }
        }
        aPeer.View.viewport()->repaint();
    };
    // Caches filled, both sides at the scale they start from.
    for (int warm = 0; warm < 2; ++warm) {
        ours();
        peer();
    }
    PeerFigure figure;
    for (int round = 0; round < aRounds; ++round) {
        for (int side = 0; side < 2; ++side) {
            // Who goes first changes every round.
            const bool oursNow = (side == 0) == (round % 2 == 0);
            const double start = vThreadSeconds();
            if (oursNow)
                ours();
            else
                peer();
            (oursNow ? figure.Ours : figure.Peer).push_back(vThreadSeconds() - start);
        }
    }
    return figure;
}

// Every case against the peer; the lines "bench picture_<frame>_<scale>_<n>_vs_peer: ratio R".
void runPeerComparison(int aRounds)
{
    struct Line
    {
        std::string Name;
        PeerFigure Figure;
        std::string Note;
    };
    std::vector<Line> lines;
    const auto run = [&](const std::string &aScaleName, double aScale, const std::vector<Placed> &aLayout,
                         const std::string &aCountName, std::initializer_list<PeerFrame> aFrames) {
        // As the views show elements that are not selected: segment handles, plane points and back
        // traces hidden.
        Scene ours(aScale, aLayout, false);
        PeerScene peer(ours.Area.Scale(), ours.Area.MinScale(), aLayout, false);
        for (PeerFrame frame : aFrames) {
            lines.push_back({std::string("picture_") + peerFrameName(frame) + "_" + aScaleName + "_" + aCountName +
                                 "_vs_peer",
                             compareWithPeer(ours, peer, frame, aRounds), {}});
            // The zoom step leaves both where they began: an even number of steps.
        }
    };
    for (int count : {0, 100, 1000, 10000}) {
        const std::vector<Placed> layout = spreadLayout(count);
        run("minscale", 0.0, layout, std::to_string(count), {PeerFrame::Full, PeerFrame::Unchanged, PeerFrame::Zoom});
        run("scale2", 2.0, layout, std::to_string(count),
            {PeerFrame::Full, PeerFrame::Unchanged, PeerFrame::Scrolled, PeerFrame::Zoom});
    }
    run("minscale", 0.0, trayLayout(), "tray", {PeerFrame::Full, PeerFrame::Zoom});
    for (const Line &line : lines) {
        std::string note = "thread CPU time, rounds interleaved";
        if (line.Name.find("_tray_") != std::string::npos)
        {
            char ms[64];
            std::snprintf(ms, sizeof ms, "; %.2f ms a frame", medianOf(line.Figure.Ours) * 1e3);
            note += ms;
        }
        vReportRatio(line.Name, line.Figure.Ours, "QGraphicsView", line.Figure.Peer, note);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // What has no counterpart in the peer's frames (a handle moved, a click, a drag, a hit test) is
    // timed on its own, beside the floor of any frame: one drawImage of the already scaled picture.
    for (bool enlarged : {false, true}) {
        std::vector<std::string> names;
        const std::string scale = enlarged ? "scale2" : "minscale";
        for (int count : {1000, 10000}) {
            names.push_back(figureName(frameName(FrameKind::OneHandleMoved, true), enlarged, count));
            benchmark::RegisterBenchmark(names.back().c_str(), frame, enlarged, count, true, FrameKind::OneHandleMoved)
                ->Iterations(31)
                ->Unit(benchmark::kMillisecond);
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
            std::fprintf(stderr, "bench %s: %.3f ms (floor: one drawImage of the scaled picture, %.3f ms)\n",
                         name.c_str(), figure.Ours * 1e3, figure.Reference * 1e3);
    runPeerComparison(21);
    return 0;
}
