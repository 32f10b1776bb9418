#include "GraphicsTestSupport.h"
#include "TestSupport.h"

#include "picture/vekCanvasHelper.h"

#include <QBackingStore>
#include <QLineEdit>
#include <QPainter>
#include <QRegion>
#include <QScopeGuard>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <set>
#include <string>

namespace {

// A label drawn by its owner: a square where the marker's bounds lie beside its position, and a
// line of aTail to it from the rounded centre.
void makeLabel(TvaMarker &aLabel, const RvFPoint &aOffset, const QPen &aTail)
{
    aLabel.setPaintOffset(aOffset);
    aLabel.SetOnPaint([aTail](TvaControl *aSender, TvaPaintBuffer &aBuffer, TvaColorCanvas &) {
        if (!aBuffer.Drawing())
            return;
        auto *marker = static_cast<TvaMarker *>(aSender);
        const QPoint centre = vRoundToPixel(marker->ControlCentre());
        aBuffer.FillRect(marker->BoundsRect(), Qt::magenta);
        aBuffer.Painter().setPen(aTail);
        aBuffer.Painter().drawLine(centre, QPoint(marker->BoundsRect().left(), centre.y()));
    });
    aLabel.setPaintReach(2.0);
}

// Nodes on a picture control at scale 1, scrolled to the origin: control = bitmap + offset.
class NodeTest : public PictureControlTest
{
protected:
    void SetUp() override
    {
        PictureControlTest::SetUp();
        fArea.setScale(1.0);
        fArea.setPassMouseMoveToControls(true);
    }

    std::unique_ptr<TvaMarker> marker(const QPoint &aControlPos, double aSize = 10.0, TvaControl *aParent = nullptr)
    {
        auto m = std::make_unique<TvaMarker>(aParent ? *aParent : *fArea.RootControl());
        m->setSize(RvFPoint{aSize, aSize});
        m->setCentre(fArea.ControlToBitmap(aControlPos.x(), aControlPos.y()));
        return m;
    }

    // The set of control pixels where the colour-index bitmap names this node.
    std::set<std::pair<int, int>> footprint(const TvaControl &aNode)
    {
        frame();
        std::set<std::pair<int, int>> pixels;
        const QImage &colors = fArea.ColorPicker();
        for (int y = 0; y < colors.height(); ++y)
            for (int x = 0; x < colors.width(); ++x)
                if (fArea.ControlAt(QPoint(x, y)) == &aNode)
                    pixels.insert({x, y});
        return pixels;
    }
};

TEST_F(NodeTest, MarkerIsHitWithinTenPixelsOfItsSquare)
{
    auto m = marker({100, 80});
    EXPECT_EQ(m->BoundsRect(), QRect(95, 75, 11, 11));
    const auto hit = footprint(*m);
    EXPECT_EQ(hit.size(), 31u * 31u);
    EXPECT_TRUE(hit.count({85, 65}) && hit.count({115, 95}));
    EXPECT_FALSE(hit.count({84, 80}) || hit.count({116, 80}) || hit.count({100, 64}) || hit.count({100, 96}));
}

TEST_F(NodeTest, MarkerDrawsAShadedSquareWithARedCrossAndAGreenFrameWhenSelected)
{
    auto m = marker({100, 80});
    const QImage picture = fArea.Picture();
    const QPoint offset = fArea.BitmapRect().topLeft();
    QImage shown = frame();
    const QRgb under = picture.pixel(QPoint(98, 79) - offset);
    const QRgb shaded = shown.pixel(98, 79);
    EXPECT_NEAR(qRed(shaded), qRed(under) * 128 / 255, 1);
    EXPECT_NEAR(qGreen(shaded), qGreen(under) * 128 / 255, 1);
    EXPECT_EQ(shown.pixel(97, 77), qRgb(255, 0, 0)); // on the diagonal from the top-left corner
    EXPECT_EQ(shown.pixel(103, 77), qRgb(255, 0, 0));
    EXPECT_EQ(shown.pixel(94, 80), picture.pixel(QPoint(94, 80) - offset)); // outside: untouched

    m->setIsSelected(true);
    shown = frame();
    EXPECT_EQ(shown.pixel(96, 80), qRgb(0, 255, 0));
    EXPECT_EQ(shown.pixel(104, 84), qRgb(0, 255, 0));
}

TEST_F(NodeTest, PathIsDrawnInItsColourAndHitOnABandTwoPixelsWider)
{
    TvaPath path(*fArea.RootControl());
    path.Elements() = {RvFPoint{50, 100}, RvFPoint{250, 100}};
    path.setColor(0xFF0000); // blue in blue-green-red
    path.setLineThickness(3);
    QImage shown = frame();
    EXPECT_EQ(shown.pixel(150, 99), qRgb(0, 0, 255));
    EXPECT_EQ(shown.pixel(150, 101), qRgb(0, 0, 255));
    EXPECT_NE(shown.pixel(150, 102), qRgb(0, 0, 255));
    EXPECT_TRUE(footprint(path).empty()) << "a path without mouse events is never hit";

    path.setHasMouseEvents(true);
    const auto hit = footprint(path);
    for (int y = 97; y <= 103; ++y)
        EXPECT_EQ(hit.count({150, y}) == 1, y >= 98 && y <= 102) << y;

    auto handle = marker({300, 250});
    handle->setIsSelected(true);
    frame();
    press({150, 102});
    release({150, 102});
    EXPECT_TRUE(path.IsSelected());
    EXPECT_FALSE(handle->IsSelected());
    press({150, 98}, Qt::LeftButton, Qt::ControlModifier);
    release({150, 98}, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_FALSE(path.IsSelected());
}

TEST_F(NodeTest, WidePathsCoverTheirWidthAcrossEveryDirectionAndReachAcrossThePaintedPart)
{
    struct Case
    {
        const char *Name;
        QPoint From, To;
        int Width;
        std::vector<QPoint> Covered, Clear;
    } cases[] = {
        {"horizontal, even", {100, 150}, {300, 150}, 2, {{200, 149}, {200, 150}}, {{200, 148}, {200, 151}}},
        {"vertical, odd", {200, 50}, {200, 250}, 3, {{199, 150}, {200, 150}, {201, 150}}, {{198, 150}, {202, 150}}},
        {"steep", {150, 50}, {170, 250}, 2, {{159, 150}, {160, 150}}, {{157, 150}, {162, 150}}},
        // Both ends far off the view: still drawn where it crosses it.
        {"beyond the view", {-5000, 120}, {9000, 120}, 1, {{10, 120}, {390, 120}}, {{200, 119}, {200, 121}}},
    };
    for (const Case &c : cases) {
        TvaPath path(*fArea.RootControl());
        path.Elements() = {RvFPoint{double(c.From.x()), double(c.From.y())}, RvFPoint{double(c.To.x()), double(c.To.y())}};
        path.setColor(0xFF0000);
        path.setLineThickness(c.Width);
        path.setHasMouseEvents(true);
        const QImage shown = frame();
        for (const QPoint &p : c.Covered) {
            EXPECT_EQ(shown.pixel(p), qRgb(0, 0, 255)) << c.Name << " " << p.x() << "," << p.y();
            EXPECT_EQ(fArea.ControlAt(p), &path) << c.Name << " " << p.x() << "," << p.y();
        }
        for (const QPoint &p : c.Clear)
            EXPECT_NE(shown.pixel(p), qRgb(0, 0, 255)) << c.Name << " " << p.x() << "," << p.y();
    }
}

TEST_F(NodeTest, PathWithOneVertexDrawsNothingAndBitmapPathsFollowTheZoom)
{
    TvaPath path(*fArea.RootControl());
    path.setHasMouseEvents(true);
    path.Elements() = {RvFPoint{100, 100}};
    const QImage bare = frame();
    EXPECT_TRUE(footprint(path).empty());

    path.setPathType(TvaPath::TvaPathType::ptBitmap);
    path.Elements() = {RvFPoint{10, 20}, RvFPoint{110, 20}};
    fArea.setScale(2.0);
    fArea.horizontalScrollBar()->setValue(0);
    fArea.verticalScrollBar()->setValue(0);
    const QPoint mid = controlPos(RvFPoint{60, 20});
    EXPECT_EQ(mid, QPoint(120, 40));
    EXPECT_EQ(fArea.ControlAt(mid), &path) << "a hit test sees the zoom before any frame shows it";
}

TEST_F(NodeTest, APathsKeptLinesFollowEveryScrollZoomAndEdit)
{
    // Lines kept from the frame before must not be drawn after the view or the path changed.
    TvaPath path(*fArea.RootControl());
    path.setPathType(TvaPath::TvaPathType::ptBitmap);
    path.setColor(0xFF0000);
    path.Elements() = {RvFPoint{100, 50}, RvFPoint{100, 250}};
    path.Invalidate();
    const auto drawnAt = [&](const RvFPoint &aBitmap) { return frame().pixel(controlPos(aBitmap)) == qRgb(0, 0, 255); };
    ASSERT_TRUE(drawnAt({100, 150}));

    struct Case
    {
        const char *What;
        std::function<void()> Change;
        RvFPoint Drawn, Clear; // bitmap positions
    };
    for (const Case &c : std::initializer_list<Case>{
             {"scrolled", [&] { fArea.ScrollBy(37, 11); }, {100, 150}, {137, 150}},
             {"zoomed", [&] { fArea.setScale(1.5); }, {100, 150}, {140, 150}},
             {"vertices edited in place",
              [&] {
                  for (RvFPoint &vertex : path.Elements())
                      vertex.X = 200;
                  path.Invalidate();
              },
              {200, 150}, {100, 150}},
             {"made wider", [&] { path.setLineThickness(5); }, {201, 150}, {203, 150}}}) {
        SCOPED_TRACE(c.What);
        c.Change();
        EXPECT_TRUE(drawnAt(c.Drawn));
        EXPECT_FALSE(drawnAt(c.Clear));
    }
}

TEST_F(NodeTest, LaterChildrenLieOnTopAndBringToFrontReorders)
{
    TvaControl layer(*fArea.RootControl());
    auto below = marker({100, 100}, 10.0, &layer);
    auto above = marker({104, 100}, 10.0, &layer);
    frame();
    EXPECT_EQ(fArea.ControlAt({102, 100}), above.get());
    below->BringToFront(false);
    frame();
    EXPECT_EQ(fArea.ControlAt({102, 100}), below.get());
    below->SendToBack();
    EXPECT_EQ(layer.Children().front(), below.get());
    frame();
    EXPECT_EQ(fArea.ControlAt({102, 100}), above.get());
}

TEST_F(NodeTest, InvisibleNodesAreNeitherDrawnNorHitNorBanded)
{
    TvaControl layer(*fArea.RootControl());
    auto m = marker({100, 100}, 10.0, &layer);
    const QImage withMarker = frame();
    layer.setVisible(false);
    const QImage without = frame();
    EXPECT_NE(withMarker.pixel(97, 97), without.pixel(97, 97));
    EXPECT_TRUE(footprint(*m).empty());

    layer.setVisible(true);
    m->setVisible(false);
    m->doSelectInRect(QRect(0, 0, 400, 300));
    EXPECT_FALSE(m->IsSelected());
}

TEST_F(NodeTest, SelectingAGroupSelectsItsWholeSubtree)
{
    TvaControl group(*fArea.RootControl());
    TvaControl inner(group);
    auto a = marker({50, 50}, 10.0, &inner);
    auto b = marker({80, 50}, 10.0, &group);
    int changes = 0;
    a->SetOnSelectChange([&](TvaControl *) { ++changes; });
    group.setIsSelected(true);
    EXPECT_TRUE(inner.IsSelected() && a->IsSelected() && b->IsSelected());
    EXPECT_EQ(fArea.SelectedControls().size(), 4u);
    group.setIsSelected(true);
    EXPECT_EQ(changes, 1) << "no change, no notification";
    group.setIsSelected(false);
    EXPECT_FALSE(inner.IsSelected() || a->IsSelected() || b->IsSelected());
    EXPECT_TRUE(fArea.SelectedControls().empty());

    QTest::keyClick(&fArea, Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(a->IsSelected() && b->IsSelected());
    QTest::keyClick(&fArea, Qt::Key_Escape);
    EXPECT_FALSE(a->IsSelected() || b->IsSelected());
}

// Selecting and unselecting all over thousands of nodes: the list keeps the order of selection
// through removals, re-selections and nodes destroyed by a handler in the middle of unselecting.
TEST_F(NodeTest, TheSelectionListKeepsItsOrderOverThousandsOfNodes)
{
    TvaControl layer(*fArea.RootControl());
    std::vector<std::unique_ptr<TvaControl>> groups, leaves;
    for (int g = 0; g < 800; ++g) {
        groups.push_back(std::make_unique<TvaControl>(layer));
        for (int k = 0; k < 3; ++k)
            leaves.push_back(std::make_unique<TvaControl>(*groups.back()));
    }
    // The order a selection walks a subtree: the node, then each child's subtree in turn.
    const std::function<void(TvaControl *, std::vector<TvaControl *> &)> walk = [&](TvaControl *aNode,
                                                                               std::vector<TvaControl *> &aOut) {
        aOut.push_back(aNode);
        for (TvaControl *child : aNode->Children())
            walk(child, aOut);
    };
    std::vector<TvaControl *> expected;
    walk(fArea.RootControl(), expected);
    fArea.SelectAll();
    ASSERT_EQ(expected.size(), 2u + 800u * 4u);
    EXPECT_EQ(fArea.SelectedControls(), expected);

    // Two groups of three off the list, one from the end and one from the start, then one put back:
    // it comes last.
    std::set<const TvaControl *> off;
    for (int g = 797; g >= 0; g -= 3)
        off.insert(groups[size_t(g)].get());
    for (int g = 0; g < 800; g += 3)
        off.insert(groups[size_t(g)].get());
    for (int g = 797; g >= 0; g -= 3)
        groups[size_t(g)]->setIsSelected(false);
    for (int g = 0; g < 800; g += 3)
        groups[size_t(g)]->setIsSelected(false);
    std::erase_if(expected, [&](const TvaControl *aNode) { return off.count(aNode) || off.count(aNode->Parent()); });
    EXPECT_EQ(fArea.SelectedControls(), expected);
    groups[3]->setIsSelected(true);
    walk(groups[3].get(), expected);
    EXPECT_EQ(fArea.SelectedControls(), expected);
    for (const auto *nodes : {&groups, &leaves})
        for (const auto &node : *nodes)
            EXPECT_EQ(node->IsSelected(), std::find(expected.begin(), expected.end(), node.get()) != expected.end());

    // Unselecting a leaf of group 1 destroys group 4 and a leaf of group 7, both still on the list;
    // group 4's leaves are left on their own, still selected, and unselected in turn.
    leaves[4]->SetOnSelectChange([&](TvaControl *aSender) {
        if (!aSender->IsSelected()) {
            groups[4].reset();
            leaves[22].reset();
        }
    });
    fArea.UnselectAll();
    EXPECT_TRUE(fArea.SelectedControls().empty());
    EXPECT_FALSE(groups[4] || leaves[22]);
    for (const auto *nodes : {&groups, &leaves})
        for (const auto &node : *nodes)
            if (node) {
                EXPECT_FALSE(node->IsSelected());
            }
}

// A band selection, or the handlers told of a finished selection, walk the nodes while handlers run:
// a handler may destroy nodes the walk has yet to reach, which are then passed over.
TEST_F(NodeTest, HandlersThatDestroyNodesInTheMiddleOfASelectionWalkAreSafe)
{
    TvaControl layer(*fArea.RootControl());
    auto first = marker({50, 50}, 10.0, &layer);
    auto second = marker({80, 50}, 10.0, &layer);
    auto third = marker({110, 50}, 10.0, &layer);
    first->SetOnSelectChange([&](TvaControl *) { second.reset(); });
    fArea.RootControl()->doSelectInRect(QRect(0, 0, 400, 300));
    EXPECT_FALSE(second);
    EXPECT_TRUE(first->IsSelected() && third->IsSelected());
    EXPECT_EQ(fArea.SelectedControls(), (std::vector<TvaControl *>{first.get(), third.get()}));

    int told = 0;
    first->SetOnSelection([&](TvaControl *) { third.reset(); });
    layer.SetOnSelection([&](TvaControl *) { ++told; });
    fArea.RootControl()->SelectInArea();
    EXPECT_FALSE(third);
    EXPECT_EQ(told, 1);
}

TEST_F(NodeTest, MovingAMarkerToWhereItIsReportsNoMove)
{
    auto m = marker({100, 100});
    int moves = 0;
    m->SetOnMove([&](TvaControl *) { ++moves; });
    m->setCentre(m->Centre());
    EXPECT_EQ(moves, 0);
    m->setCentre(RvFPoint{m->Centre().X + 1e-15, m->Centre().Y});
    EXPECT_EQ(moves, 0);
    m->setCentre(RvFPoint{3.0, 4.0});
    EXPECT_EQ(moves, 1);
}

TEST_F(NodeTest, MarkerOutsideThePictureIsDrawnAtItsEdge)
{
    auto m = marker({0, 0});
    m->setCentre(RvFPoint{-50.0, 300.0});
    frame();
    const QPoint edge = controlPos(RvFPoint{0.0, 300.0});
    EXPECT_EQ(m->BoundsRect().center(), edge);
    EXPECT_EQ(m->ControlCentre().X, fArea.BitmapToControl(RvFPoint{-50.0, 300.0}).X);
}

TEST_F(NodeTest, LeftPressDragsASelectedMarkerWithTheMouse)
{
    auto m = marker({100, 100});
    frame();
    int moves = 0;
    m->SetOnMove([&](TvaControl *) { ++moves; });
    press({103, 101});
    EXPECT_TRUE(m->IsSelected());
    EXPECT_TRUE(m->Moving());
    move({153, 131});
    EXPECT_EQ(controlPos(m->Centre()), QPoint(150, 130));
    EXPECT_GE(moves, 1);
    release({153, 131});
    EXPECT_FALSE(m->Moving());
    EXPECT_FALSE(fArea.ConstrainedScroll());
    move({200, 200});
    EXPECT_EQ(controlPos(m->Centre()), QPoint(150, 130));
}

TEST_F(NodeTest, DraggedMarkerStaysOnTheVisiblePicture)
{
    auto m = marker({100, 100});
    frame();
    press({100, 100});
    move({-40, 500});
    const QRect visible = fArea.VisiblePictureRect();
    const QPoint at = controlPos(m->Centre());
    EXPECT_EQ(at, QPoint(visible.left(), visible.top() + visible.height() - 1));
    release({-40, 500});
}

TEST_F(NodeTest, WithoutPassMouseMoveToControlsAPressedMarkerStaysPut)
{
    fArea.setPassMouseMoveToControls(false);
    auto m = marker({100, 100});
    int nodeMoves = 0;
    m->SetOnMouseMove([&](TvaControl *, TvShiftState, int, int) { ++nodeMoves; });
    frame();
    press({100, 100});
    move({150, 150});
    QTest::qWait(20);
    release({150, 150});
    EXPECT_EQ(controlPos(m->Centre()), QPoint(100, 100));
    EXPECT_EQ(nodeMoves, 0);
}

TEST_F(NodeTest, CtrlPressTogglesWithoutMovingAndRightPressSelectsWithoutMoving)
{
    auto m = marker({100, 100});
    auto other = marker({200, 100});
    frame();
    other->setIsSelected(true);
    press({100, 100}, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_TRUE(m->IsSelected());
    EXPECT_TRUE(other->IsSelected()) << "Ctrl adds to the selection";
    release({100, 100}, Qt::LeftButton, Qt::ControlModifier);
    press({100, 100}, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_FALSE(m->IsSelected());
    EXPECT_FALSE(m->Moving());
    move({130, 100});
    release({130, 100}, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(controlPos(m->Centre()), QPoint(100, 100));

    press({100, 100}, Qt::RightButton);
    EXPECT_TRUE(m->IsSelected());
    EXPECT_FALSE(other->IsSelected());
    EXPECT_FALSE(m->Moving());
    move({130, 100});
    release({130, 100}, Qt::RightButton);
    EXPECT_EQ(controlPos(m->Centre()), QPoint(100, 100));
}

TEST_F(NodeTest, CtrlLeftBandSelectsMarkersWhoseCentresItHoldsAndDoesNotPan)
{
    fArea.horizontalScrollBar()->setValue(100);
    auto inside = marker({120, 120});
    auto outside = marker({300, 120});
    auto onRightEdge = marker({200, 150}); // the band's right edge lies outside it
    auto kept = marker({350, 250});
    kept->setIsSelected(true);
    frame();
    const QPoint scroll = vScrollPos(fArea);
    press({100, 100}, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_TRUE(fArea.SelectionActive());
    EXPECT_FALSE(fArea.Panning());
    move({150, 130});
    move({200, 160});
    EXPECT_EQ(fArea.SelectionRect(), QRect(100, 100, 100, 60));
    release({200, 160}, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_FALSE(fArea.SelectionActive());
    EXPECT_EQ(vScrollPos(fArea), scroll);
    EXPECT_TRUE(inside->IsSelected());
    EXPECT_FALSE(outside->IsSelected());
    EXPECT_FALSE(onRightEdge->IsSelected());
    EXPECT_TRUE(kept->IsSelected());
}

TEST_F(NodeTest, PlainLeftPressOnFreePictureUnselectsAfterThePageSawIt)
{
    auto m = marker({100, 100});
    m->setIsSelected(true);
    frame();
    bool selectedWhenPageSawPress = false;
    int pagePresses = 0;
    fArea.SetOnMouseDown([&](TvaGraphicsAreaControl *, Qt::MouseButton, TvShiftState, int, int) {
        ++pagePresses;
        selectedWhenPageSawPress = m->IsSelected();
    });
    press({300, 250});
    EXPECT_EQ(pagePresses, 1);
    EXPECT_TRUE(selectedWhenPageSawPress);
    EXPECT_FALSE(m->IsSelected());
    release({300, 250});

    press({100, 100}); // on the marker: not the page's press
    release({100, 100});
    EXPECT_EQ(pagePresses, 1);
}

TEST_F(NodeTest, APanKeepsFollowingTheMouseOverNodes)
{
    fArea.horizontalScrollBar()->setValue(200);
    auto m = marker({150, 150}, 40.0);
    int nodeMoves = 0;
    m->SetOnMouseMove([&](TvaControl *, TvShiftState, int, int) { ++nodeMoves; });
    frame();
    press({250, 150});
    move({200, 150});
    move({150, 150}); // over the marker's old place
    EXPECT_EQ(vScrollPos(fArea).x(), 300);
    EXPECT_EQ(nodeMoves, 0);
    release({150, 150});
}

TEST_F(NodeTest, ClicksGoToTheNodeUnderTheMouseOrToThePage)
{
    auto m = marker({100, 100});
    frame();
    int nodeClicks = 0, nodeDoubles = 0, pageClicks = 0, pageDoubles = 0;
    m->SetOnClick([&](TvaControl *) { ++nodeClicks; });
    m->SetOnDblClick([&](TvaControl *) { ++nodeDoubles; });
    fArea.SetOnClick([&](TvaGraphicsAreaControl *) { ++pageClicks; });
    fArea.SetOnDblClick([&](TvaGraphicsAreaControl *) { ++pageDoubles; });
    QTest::mouseClick(view(), Qt::LeftButton, {}, {100, 100});
    QTest::mouseClick(view(), Qt::LeftButton, {}, {300, 250});
    EXPECT_EQ(nodeClicks, 1);
    EXPECT_EQ(pageClicks, 1);
    vDoubleClick(view(), Qt::LeftButton, {}, {300, 250});
    vDoubleClick(view(), Qt::LeftButton, {}, {100, 100});
    EXPECT_EQ(pageDoubles, 1);
    EXPECT_EQ(nodeDoubles, 1);
}

// What reaches the page and a node during one gesture.
struct GestureLog
{
    int PagePresses = 0, PageReleases = 0, PageClicks = 0, PageDoubles = 0;
    int NodePresses = 0, NodeReleases = 0, NodeClicks = 0, NodeDoubles = 0;
    TvShiftState DoubleShift;
};

// A double click as the desktop delivers it: press, release, double-click press, release.
struct DoubleClickCase
{
    const char *Name;
    Qt::KeyboardModifiers Keys;
    bool OnNode;
    bool SelectedAfter; // the marker, which the page's double click selects over free picture
};

class DoubleClickTest : public NodeTest, public ::testing::WithParamInterface<DoubleClickCase>
{
};

TEST_P(DoubleClickTest, TheSecondPressIsTheDoubleClickAloneAndItsReleaseIsNoClick)
{
    const DoubleClickCase &c = GetParam();
    auto m = marker({100, 100});
    frame();
    GestureLog log;
    fArea.SetOnMouseDown([&](TvaGraphicsAreaControl *, Qt::MouseButton, TvShiftState, int, int) { ++log.PagePresses; });
    fArea.SetOnMouseUp([&](TvaGraphicsAreaControl *, Qt::MouseButton, TvShiftState, int, int) { ++log.PageReleases; });
    fArea.SetOnClick([&](TvaGraphicsAreaControl *) { ++log.PageClicks; });
    fArea.SetOnDblClick([&](TvaGraphicsAreaControl *aArea) {
        ++log.PageDoubles;
        log.DoubleShift = aArea->PressShift();
        m->setIsSelected(true); // as a page selects the item its double click placed
    });
    m->SetOnMouseDown([&](TvaControl *, Qt::MouseButton, TvShiftState, int, int) { ++log.NodePresses; });
    m->SetOnMouseUp([&](TvaControl *, Qt::MouseButton, TvShiftState, int, int) { ++log.NodeReleases; });
    m->SetOnClick([&](TvaControl *) { ++log.NodeClicks; });
    m->SetOnDblClick([&](TvaControl *aNode) {
        ++log.NodeDoubles;
        log.DoubleShift = aNode->GraphicsArea()->PressShift();
    });

    const QPoint at = c.OnNode ? QPoint(100, 100) : QPoint(300, 250);
    const QPoint scroll = vScrollPos(fArea);
    QTest::mouseClick(view(), Qt::LeftButton, c.Keys, at);
    QTest::mouseDClick(view(), Qt::LeftButton, c.Keys, at);
    // While the second press is held nothing of a press runs: no band, no pan, no handle move.
    EXPECT_FALSE(fArea.SelectionActive());
    EXPECT_FALSE(fArea.Panning());
    EXPECT_FALSE(m->Moving());
    move(at + QPoint(30, 20));
    EXPECT_EQ(vScrollPos(fArea), scroll);
    EXPECT_EQ(controlPos(m->Centre()), QPoint(100, 100));
    release(at + QPoint(30, 20), Qt::LeftButton, c.Keys);

    const int onPage = c.OnNode ? 0 : 1, onNode = c.OnNode ? 1 : 0;
    EXPECT_EQ(log.PagePresses, onPage);
    EXPECT_EQ(log.PageReleases, onPage);
    EXPECT_EQ(log.PageClicks, onPage);
    EXPECT_EQ(log.PageDoubles, onPage);
    EXPECT_EQ(log.NodePresses, onNode);
    EXPECT_EQ(log.NodeReleases, onNode);
    EXPECT_EQ(log.NodeClicks, onNode);
    EXPECT_EQ(log.NodeDoubles, onNode);
    EXPECT_TRUE(log.DoubleShift.Double);
    EXPECT_TRUE(log.DoubleShift.IsExactly(c.Keys, Qt::LeftButton));
    EXPECT_EQ(m->IsSelected(), c.SelectedAfter);

    // The next single press is a press again.
    press(at, Qt::LeftButton, c.Keys);
    EXPECT_FALSE(fArea.PressShift().Double);
    release(at, Qt::LeftButton, c.Keys);
    EXPECT_EQ(log.PagePresses + log.NodePresses, 2);
}

INSTANTIATE_TEST_SUITE_P(
    KeysAndTargets, DoubleClickTest,
    ::testing::Values(
        // A second press on free picture would unselect what the double click selected.
        DoubleClickCase{"Plain_FreePicture", Qt::NoModifier, false, true},
        // Shift+Left places an item: the second press would place another.
        DoubleClickCase{"Shift_FreePicture", Qt::ShiftModifier, false, true},
        DoubleClickCase{"Ctrl_FreePicture", Qt::ControlModifier, false, true},
        DoubleClickCase{"Plain_Node", Qt::NoModifier, true, true},
        // Ctrl toggles: the second press would toggle the marker back off.
        DoubleClickCase{"Ctrl_Node", Qt::ControlModifier, true, true},
        DoubleClickCase{"Shift_Node", Qt::ShiftModifier, true, true}),
    [](const ::testing::TestParamInfo<DoubleClickCase> &aInfo) { return std::string(aInfo.param.Name); });

TEST_F(NodeTest, ADoubleClickThatHandsItsPressToANewHandleDragsItAndReleasesIt)
{
    std::unique_ptr<TvaMarker> created;
    int createdReleases = 0, pageReleases = 0;
    fArea.SetOnMouseUp([&](TvaGraphicsAreaControl *, Qt::MouseButton, TvShiftState, int, int) { ++pageReleases; });
    fArea.SetOnDblClick([&](TvaGraphicsAreaControl *aArea) {
        created = marker(aArea->MousePos());
        created->SetOnMouseUp([&](TvaControl *, Qt::MouseButton, TvShiftState, int, int) { ++createdReleases; });
        aArea->ChangeMouseFocusControl(created.get());
    });
    QTest::mouseClick(view(), Qt::LeftButton, {}, {200, 200});
    QTest::mouseDClick(view(), Qt::LeftButton, {}, {200, 200});
    ASSERT_TRUE(created);
    EXPECT_TRUE(created->Moving());
    move({230, 170});
    EXPECT_EQ(controlPos(created->Centre()), QPoint(230, 170));
    release({230, 170});
    EXPECT_FALSE(created->Moving());
    EXPECT_EQ(createdReleases, 1);
    EXPECT_EQ(pageReleases, 1) << "only the first click's release";
}

TEST_F(NodeTest, RightDoubleClickIsTwoRightPresses)
{
    int pagePresses = 0, pageDoubles = 0;
    fArea.SetOnMouseDown([&](TvaGraphicsAreaControl *, Qt::MouseButton, TvShiftState, int, int) { ++pagePresses; });
    fArea.SetOnDblClick([&](TvaGraphicsAreaControl *) { ++pageDoubles; });
    QTest::mouseClick(view(), Qt::RightButton, {}, {300, 250});
    QTest::mouseDClick(view(), Qt::RightButton, {}, {300, 250});
    release({300, 250}, Qt::RightButton);
    EXPECT_EQ(pagePresses, 2);
    EXPECT_EQ(pageDoubles, 0);
}

// Hit tests after nodes changed, with no frame between the change and the press, at the views a
// page shows: scale 1 at the origin and scrolled, scale 2 scrolled, the smallest scale.
struct HitView
{
    const char *Name;
    double Scale; // 0: the smallest scale
    QPoint Scroll;
};

class HitAfterChangeTest : public NodeTest, public ::testing::WithParamInterface<HitView>
{
protected:
    void SetUp() override
    {
        NodeTest::SetUp();
        fArea.setScale(GetParam().Scale == 0.0 ? fArea.MinScale() : GetParam().Scale);
        fArea.horizontalScrollBar()->setValue(GetParam().Scroll.x());
        fArea.verticalScrollBar()->setValue(GetParam().Scroll.y());
    }

    std::unique_ptr<TvaMarker> markerAt(const RvFPoint &aBitmapPos)
    {
        auto m = std::make_unique<TvaMarker>(*fArea.RootControl());
        m->setSize(RvFPoint{10.0, 10.0});
        m->setCentre(aBitmapPos);
        return m;
    }

    // The node a left press at this bitmap position goes to; none when it goes to the page.
    TvaControl *pressAt(const RvFPoint &aBitmapPos)
    {
        const QPoint at = controlPos(aBitmapPos);
        EXPECT_TRUE(fArea.VisiblePictureRect().contains(at));
        press(at);
        TvaControl *taken = fArea.MouseFocusControl();
        release(at);
        return taken;
    }
};

TEST_P(HitAfterChangeTest, APressReachesTheNodeAsItIsNow)
{
    const RvFPoint first{200, 150}, second{300, 200};
    auto a = markerAt(first);
    frame();
    ASSERT_EQ(pressAt(first), a.get());

    a->setCentre(second);
    EXPECT_EQ(pressAt(second), a.get()) << "moved";
    EXPECT_EQ(pressAt(first), nullptr) << "moved away";

    auto b = markerAt(second);
    EXPECT_EQ(pressAt(second), b.get()) << "added on top";
    b->setVisible(false);
    EXPECT_EQ(pressAt(second), a.get()) << "hidden";
    b->setVisible(true);
    EXPECT_EQ(pressAt(second), a.get()) << "shown again, under the marker its press brought to the front";
    b->BringToFront(false);
    EXPECT_EQ(pressAt(second), b.get()) << "brought to the front";
    b.reset();
    EXPECT_EQ(pressAt(second), a.get()) << "removed";

    // Dragged with the mouse, then found where it was let go.
    const QPoint from = controlPos(second), to = from + QPoint(40, 30);
    press(from);
    move(to);
    release(to);
    EXPECT_EQ(fArea.ControlAt(to), a.get());
    EXPECT_EQ(fArea.ControlAt(from), nullptr);

    // A path whose owner edits its vertices and repaints.
    TvaPath path(*fArea.RootControl());
    path.setPathType(TvaPath::TvaPathType::ptBitmap);
    path.setLineThickness(3);
    path.setHasMouseEvents(true);
    path.Elements() = {RvFPoint{150, 200}, RvFPoint{250, 200}};
    path.Invalidate();
    EXPECT_EQ(pressAt({200, 200}), &path);
    path.Elements() = {RvFPoint{150, 175}, RvFPoint{250, 175}};
    path.Invalidate();
    EXPECT_EQ(pressAt({200, 175}), &path);
    EXPECT_EQ(pressAt({200, 200}), nullptr);
    // Edited in place through a reference kept from before the last frame.
    std::vector<RvFPoint> &vertices = path.Elements();
    frame();
    EXPECT_EQ(pressAt({200, 175}), &path);
    vertices[0].Y = vertices[1].Y = 225;
    path.Invalidate();
    EXPECT_EQ(pressAt({200, 225}), &path);
    EXPECT_EQ(pressAt({200, 175}), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Views, HitAfterChangeTest,
                         ::testing::Values(HitView{"Scale1", 1.0, {0, 0}}, HitView{"Scale1Scrolled", 1.0, {150, 100}},
                                           HitView{"Scale2Scrolled", 2.0, {300, 200}},
                                           HitView{"SmallestScale", 0.0, {0, 0}}),
                         [](const ::testing::TestParamInfo<HitView> &aInfo) { return std::string(aInfo.param.Name); });

// What the window shows of the viewport, once every pending repaint has reached it.
QImage shownOnScreen(QAbstractScrollArea &aArea)
{
    QApplication::processEvents();
    QApplication::processEvents();
    QBackingStore *store = aArea.window()->backingStore();
    if (!store || !store->paintDevice() || store->paintDevice()->devType() != QInternal::Image)
        return QImage();
    const QRect onWindow(aArea.viewport()->mapTo(aArea.window(), QPoint(0, 0)), aArea.viewport()->size());
    return static_cast<const QImage *>(store->paintDevice())->copy(onWindow).convertToFormat(QImage::Format_RGB32);
}

// A shaded disc with an antialiased spoke about a handle, at fractional positions, looking
// different while selected; it reaches 72 pixels from the handle.
void paintDiscAbout(TvaControl &aDisc, const TvaMarker &aHub)
{
    aDisc.SetOnPaint([&aHub](TvaControl *aSender, TvaPaintBuffer &aBuffer, TvaColorCanvas &) {
        if (!aBuffer.Drawing())
            return;
        QPainter &painter = aBuffer.Painter();
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        const QPointF centre(aHub.ControlCentre().X, aHub.ControlCentre().Y);
        painter.setPen(QPen(QColor(255, 255, 0, 180), 2.5));
        painter.setBrush(aSender->IsSelected() ? QColor(0, 0, 255, 90) : QColor(255, 0, 0, 70));
        painter.drawEllipse(centre, 33.3, 21.7);
        painter.drawLine(centre, centre + QPointF(57.4, 38.9));
        painter.restore();
    });
}

// A step of a table of changes to the view, and whether it renews only a part of the frame.
struct FrameChange
{
    std::string Name;
    std::function<void()> Do;
    bool Partial;
};

// Two frames alike pixel by pixel; else where they differ.
::testing::AssertionResult sameFrame(const QImage &aShown, const QImage &aFresh)
{
    if (aShown.size() != aFresh.size())
        return ::testing::AssertionFailure() << "sizes differ";
    QRect differ;
    int count = 0;
    for (int y = 0; y < aShown.height(); ++y)
        for (int x = 0; x < aShown.width(); ++x)
            if ((aShown.pixel(x, y) & 0xFFFFFF) != (aFresh.pixel(x, y) & 0xFFFFFF)) {
                differ |= QRect(x, y, 1, 1);
                ++count;
            }
    if (count == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << count << " pixels differ within " << differ.x() << "," << differ.y() << " "
                                         << differ.width() << "x" << differ.height() << ", first shown " << std::hex
                                         << aShown.pixel(differ.topLeft()) << " fresh " << aFresh.pixel(differ.topLeft());
}

// Makes the change and checks that the screen and the kept frame show what a fresh frame shows;
// returns what the change renewed, as aRenewed gathered it (a fresh frame paints everything).
QRegion changeAndCompare(TvaGraphicsAreaPaint &aArea, QRegion &aRenewed, const FrameChange &aChange)
{
    aRenewed = QRegion();
    aChange.Do();
    const QImage shown = shownOnScreen(aArea);
    const QRegion renewed = aRenewed;
    const QImage fresh = aArea.PaintFreshFrame();
    EXPECT_FALSE(shown.isNull());
    EXPECT_TRUE(sameFrame(shown, fresh));
    EXPECT_TRUE(sameFrame(aArea.PaintBuffer(), fresh));
    return renewed;
}

TEST_F(NodeTest, AMovedHandleRepaintsAroundItsOldAndNewPlaceOnlyAndTheFrameIsAsAWholeRepaint)
{
    auto moved = marker({100, 100});
    auto still = marker({300, 220});
    TvaPath path(*fArea.RootControl());
    path.Elements() = {RvFPoint{20, 110}, RvFPoint{380, 130}}; // under both places of the moved handle
    path.setColor(0xFFFF00);
    path.setLineThickness(2);
    std::vector<QRect> renewed;
    fArea.RootControl()->SetOnPaint([&](TvaControl *, TvaPaintBuffer &aBuffer, TvaColorCanvas &) {
        if (aBuffer.Drawing())
            renewed.push_back(aBuffer.ClipRect());
    });
    fArea.viewport()->repaint();
    QTest::qWait(20); // nothing left to repaint
    renewed.clear();

    const QRect before = moved->BoundsRect().adjusted(-10, -10, 10, 10);
    moved->setCentre(fArea.ControlToBitmap(160, 120));
    const QRect after = moved->BoundsRect().adjusted(-10, -10, 10, 10);
    ASSERT_TRUE(vWaitUntil([&] { return !renewed.empty(); }));
    for (const QRect &rect : renewed)
        EXPECT_TRUE(QRegion(rect).subtracted(QRegion(before) | QRegion(after)).isEmpty()) << rect.x() << "," << rect.y();

    // What the window shows after the partial repaint, against a whole frame painted afresh.
    const QImage shown = shownOnScreen(fArea);
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown, fArea.PaintFreshFrame());
    EXPECT_EQ(fArea.ControlAt({160, 120}), moved.get());
    EXPECT_EQ(fArea.ControlAt({300, 220}), still.get());
}

// The frame is kept between repaints and renewed only where a change reached. After every kind of
// change the screen must show exactly what a whole frame painted afresh shows, pixel by pixel:
// shades and antialiased strokes blended over the picture, a selection look, handles that moved,
// nodes hidden, added and removed, the view scrolled and zoomed, and the rubber band over it all.
TEST_F(NodeTest, TheRetainedFrameShowsExactlyAFreshFrameAfterEveryKindOfChange)
{
    std::vector<std::unique_ptr<TvaMarker>> handles;
    for (int i = 0; i < 8; ++i)
        handles.push_back(marker({40 + 45 * i, 60 + 25 * (i % 3)}));
    // A shaded disc with an antialiased spoke that follows its handle and looks different while selected.
    TvaControl &group = *fArea.RootControl();
    TvaMarker &hub = *handles[2];
    TvaControl disc(group);
    paintDiscAbout(disc, hub);
    const auto discReach = [&] {
        const RvFPoint c = hub.Centre();
        disc.setPaintReach(72.0, QRectF(c.X, c.Y, 0.0, 0.0));
    };
    discReach();
    hub.SetOnMove([&](TvaControl *) {
        discReach();
        disc.Invalidate();
    });
    TvaPath trace(group);
    trace.setPathType(TvaPath::TvaPathType::ptBitmap);
    trace.setColor(0x00FFFF);
    trace.setLineThickness(3);
    for (int i = 0; i <= 40; ++i)
        trace.Elements().push_back(RvFPoint{60.0 + 7.5 * i, 200.0 + 30.0 * std::sin(i / 4.0)});
    trace.Invalidate();
    std::unique_ptr<TvaMarker> added;
    // A node lit while the mouse is over it, and a handle it touches: the mouse can go from one
    // straight onto the other.
    auto neighbour = marker({305, 245});
    TvaControl lamp(group);
    const QRect lampRect(250, 230, 41, 31);
    lamp.SetOnPaint([lampRect](TvaControl *aSender, TvaPaintBuffer &aBuffer, TvaColorCanvas &aColors) {
        if (aBuffer.Drawing())
            aBuffer.Painter().fillRect(lampRect, aSender->HasMouseFocus() ? Qt::yellow : Qt::darkGray);
        if (aColors.Active())
            aColors.FillRect(lampRect, aSender->MouseColor());
    });

    const std::vector<std::pair<std::string, std::function<void()>>> changes{
        {"first frame", [] {}},
        {"a handle moved", [&] { handles[0]->setCentre(fArea.ControlToBitmap(70, 150)); }},
        {"the handle the disc follows moved", [&] { hub.setCentre(fArea.ControlToBitmap(150, 110)); }},
        {"scattered handles moved at once",
         [&] {
             for (int i = 3; i < 8; ++i)
                 handles[size_t(i)]->setCentre(fArea.ControlToBitmap(50 + 60 * i % 330, 40 + 47 * i % 250));
         }},
        {"the disc selected", [&] { disc.setIsSelected(true); }},
        {"a handle selected", [&] { handles[1]->setIsSelected(true); }},
        {"the trace hidden", [&] { trace.setVisible(false); }},
        {"the trace shown again, its vertices edited",
         [&] {
             trace.setVisible(true);
             for (RvFPoint &vertex : trace.Elements())
                 vertex.Y += 13.0;
             trace.Invalidate();
         }},
        {"a handle added", [&] { added = marker({220, 170}, 20.0); }},
        {"a handle removed", [&] { handles[4].reset(); }},
        {"the mouse come to rest on the lit node", [&] { move({260, 240}); }},
        {"the mouse gone straight on to the handle", [&] { move({306, 246}); }},
        {"the mouse back on the lit node", [&] { move({270, 250}); }},
        {"the mouse gone to free picture", [&] { move({380, 20}); }},
        {"scrolled", [&] { fArea.ScrollBy(37, 23); }},
        {"moved after the scroll", [&] { handles[0]->setCentre(fArea.ControlToBitmap(90, 90)); }},
        {"zoomed in", [&] { fArea.setScale(2.0); }},
        {"zoomed out to the smallest scale", [&] { fArea.setScale(fArea.MinScale()); }},
        {"a handle dragged with the mouse",
         [&] {
             const QPoint from = controlPos(added->Centre());
             press(from);
             move(from + QPoint(9, 4));
             move(from + QPoint(17, -6));
             release(from + QPoint(17, -6));
         }},
        {"a rubber band held", [&] {
             press({30, 30}, Qt::LeftButton, Qt::ControlModifier);
             move({150, 120});
             move({210, 160});
         }},
        {"the rubber band let go", [&] { release({210, 160}, Qt::LeftButton, Qt::ControlModifier); }},
        {"the view resized", [&] { fArea.resize(fArea.size() + QSize(30, -20)); }},
    };
    for (const auto &[name, change] : changes) {
        SCOPED_TRACE(name);
        change();
        const QImage shown = shownOnScreen(fArea);
        const QImage fresh = fArea.PaintFreshFrame();
        ASSERT_FALSE(shown.isNull());
        EXPECT_TRUE(sameFrame(shown, fresh));
        EXPECT_TRUE(sameFrame(fArea.PaintBuffer(), fresh));
    }
}

// A frame renewed whole is painted straight into the window's pixels where the viewport lies,
// not into the retained frame and copied: it must show exactly what the retained frame shows (the
// viewport rendered elsewhere, as a grab, goes that road) and what a fresh frame shows. The view
// lies inside a window that has more around it, so that the viewport is not at the window's corner.
// Every kind of element: default handles (shown, hidden, selected), labels and bars drawn by their
// owners, wide traces, an antialiased disc; with the rubber band held, and with an editor on the view.
TEST(ScreenFrame, AWholeFramePaintedOnTheScreenIsTheRetainedFramesAndAFreshOnes)
{
    QWidget window;
    TvaGraphicsArea area(&window);
    area.setFrameShape(QFrame::NoFrame);
    area.AssignPicture(vPositionPicture(800, 600));
    area.setGeometry(23, 17, 430, 330);
    window.resize(500, 400);
    window.show();
    QApplication::processEvents();
    area.setScale(1.0);
    area.setPassMouseMoveToControls(true);
    TvaControl &root = *area.RootControl();

    std::vector<std::unique_ptr<TvaMarker>> handles;
    for (int i = 0; i < 9; ++i) {
        handles.push_back(std::make_unique<TvaMarker>(root));
        handles.back()->setSize(RvFPoint{9.0 + i % 3, 11.0});
        handles.back()->setCentre(RvFPoint{30.5 + 41.25 * i, 40.0 + 23.5 * (i % 4)});
    }
    handles[1]->setIsSelected(true);
    // A label: a square beside its position with a two-pixel tail; a bar with ticks.
    makeLabel(*handles[3], RvFPoint{18.0, 0.0}, QPen(Qt::magenta, 2));
    TvaMarker &bar = *handles[5];
    bar.setSize(RvFPoint{24.0, 4.0});
    bar.SetOnPaint([](TvaControl *aSender, TvaPaintBuffer &aBuffer, TvaColorCanvas &) {
        if (!aBuffer.Drawing())
            return;
        auto *marker = static_cast<TvaMarker *>(aSender);
        aBuffer.FillRect(marker->BoundsRect(), Qt::red);
        TCanvasHelper canvas(aBuffer);
        const RvFPoint centre = marker->ControlCentre();
        canvas.DrawLine(centre, RvFPoint{centre.X + 10.0, centre.Y + 10.0}, 0x0000FF, 2);
        canvas.DrawLine(centre, RvFPoint{centre.X - 10.0, centre.Y + 10.0}, 0x00FF00, 1);
    });
    bar.setPaintReach(12.0);
    TvaPath trace(root);
    trace.setPathType(TvaPath::TvaPathType::ptBitmap);
    trace.setColor(0x00FFFF);
    trace.setLineThickness(2);
    for (int i = 0; i <= 50; ++i)
        trace.Elements().push_back(RvFPoint{20.25 + 7.5 * i, 220.5 + 40.0 * std::sin(i / 6.0)});
    trace.Invalidate();
    TvaControl disc(root);
    paintDiscAbout(disc, *handles[7]);
    disc.setPaintReach(72.0, QRectF(handles[7]->Centre().X, handles[7]->Centre().Y, 0.0, 0.0));

    // Where a handler's painter writes: the window's pixels at the viewport's place, or elsewhere.
    QBackingStore *store = window.backingStore();
    ASSERT_TRUE(store && store->paintDevice() && store->paintDevice()->devType() == QInternal::Image);
    const QPoint place = area.viewport()->mapTo(&window, QPoint(0, 0));
    ASSERT_NE(place, QPoint(0, 0));
    const auto screenCorner = [&] {
        const auto *screen = static_cast<const QImage *>(store->paintDevice());
        return screen->constScanLine(place.y()) + qsizetype(place.x()) * 4;
    };
    bool onScreen = false;
    root.SetOnPaint([&](TvaControl *, TvaPaintBuffer &aBuffer, TvaColorCanvas &) {
        if (!aBuffer.Drawing())
            return;
        const QPaintDevice *device = aBuffer.Painter().device();
        onScreen = device && device->devType() == QInternal::Image &&
                   static_cast<const QImage *>(device)->constBits() == screenCorner();
    });

    std::unique_ptr<QWidget> editor;
    const auto shownOnWindow = [&] {
        QApplication::processEvents();
        return static_cast<const QImage *>(store->paintDevice())
            ->copy(QRect(place, area.viewport()->size()))
            .convertToFormat(QImage::Format_RGB32);
    };
    // What an editor covers is its own: compared around it.
    const auto outsideEditor = [&](QImage aImage) {
        if (editor) {
            QPainter painter(&aImage);
            painter.fillRect(editor->geometry(), Qt::black);
        }
        return aImage;
    };
    struct Case
    {
        std::string Name;
        std::function<void()> Set;
        bool StraightOnScreen;
    };
    const std::vector<Case> cases{
        {"every kind of element", [] {}, true},
        {"handles hidden",
         [&] {
             for (size_t i = 0; i < handles.size(); i += 2)
                 handles[i]->setVisible(false);
         },
         true},
        {"scrolled", [&] { area.ScrollBy(17, 9); }, true},
        {"zoomed", [&] { area.setScale(1.25); }, true},
        {"a rubber band held",
         [&] {
             QTest::mousePress(area.viewport(), Qt::LeftButton, Qt::ControlModifier, QPoint(40, 30));
             QTest::mouseMove(area.viewport(), QPoint(170, 140));
         },
         true},
        {"the band let go", [&] { QTest::mouseRelease(area.viewport(), Qt::LeftButton, Qt::ControlModifier, QPoint(170, 140)); },
         true},
        {"an editor on the view",
         [&] {
             editor = std::make_unique<QLineEdit>(area.viewport());
             editor->setGeometry(120, 150, 90, 24);
             editor->show();
         },
         false},
    };
    for (const Case &step : cases) {
        SCOPED_TRACE(step.Name);
        step.Set();
        shownOnWindow();
        // A whole frame, as after a change of every element.
        area.Invalidate();
        onScreen = false;
        area.viewport()->repaint();
        const QImage shown = shownOnWindow();
        if (step.StraightOnScreen) {
            EXPECT_TRUE(onScreen);
        }
        const QImage fresh = area.PaintFreshFrame();
        EXPECT_TRUE(sameFrame(outsideEditor(shown), outsideEditor(fresh)));
        // The same frame by the retained road: the viewport rendered elsewhere does not paint on
        // the screen.
        area.Invalidate();
        onScreen = false;
        const QImage retained = area.viewport()->grab().toImage();
        EXPECT_FALSE(onScreen);
        EXPECT_TRUE(sameFrame(outsideEditor(retained), outsideEditor(fresh)));
        // After a frame on the screen, a handle moved renews only around it, on the retained frame
        // taken back from the screen (or painted afresh where an editor was over it).
        area.Invalidate();
        area.viewport()->repaint();
        handles[2]->setCentre(RvFPoint{handles[2]->Centre().X + 3.0, handles[2]->Centre().Y - 2.0});
        EXPECT_TRUE(sameFrame(outsideEditor(shownOnWindow()), outsideEditor(area.PaintFreshFrame())));
        EXPECT_TRUE(sameFrame(area.PaintBuffer(), area.PaintFreshFrame()));
    }
}

// After every scroll, small or large, in either direction, to the edges and back, with a change
// pending, within a screen update and at another scale, the screen shows exactly what a whole
// fresh frame shows. Handles, labels, traces and an antialiased disc lie at positions that fall on
// halves of pixels at either scale (a .5 at scale 1, a .25 at scale 2) and straddle the view's
// edges.
class ScrolledFrameTest : public NodeTest, public ::testing::WithParamInterface<double>
{
};

TEST_P(ScrolledFrameTest, AfterEveryScrollTheScreenShowsAFreshFrame)
{
    fArea.setScale(GetParam());
    TvaControl &root = *fArea.RootControl();
    std::vector<std::unique_ptr<TvaMarker>> handles;
    for (int i = 0; i < 13; ++i) {
        for (int j = 0; j < 10; ++j) {
            handles.push_back(std::make_unique<TvaMarker>(root));
            TvaMarker &handle = *handles.back();
            handle.setSize(RvFPoint{9.0 + (i + j) % 3, 9.0 + (i + 2 * j) % 3});
            handle.setCentre(RvFPoint{20.5 + 61.25 * i + 0.25 * (j % 2), 15.75 + 61.5 * j});
        }
    }
    // Labels: a square beside the position and a line to it, drawn by the owner from the rounded centre.
    for (size_t k = 0; k < handles.size(); k += 7)
        makeLabel(*handles[k], RvFPoint{18.5, 0.0}, QPen(Qt::white, 1));
    TvaPath wave(root), diagonal(root);
    for (TvaPath *trace : {&wave, &diagonal}) {
        trace->setPathType(TvaPath::TvaPathType::ptBitmap);
        trace->setLineThickness(trace == &wave ? 3 : 2);
        trace->setColor(trace == &wave ? 0x00FFFF : 0xFF00FF);
    }
    for (int i = 0; i <= 60; ++i) {
        wave.Elements().push_back(RvFPoint{5.25 + 13.25 * i, 300.5 + 170.0 * std::sin(i / 5.0)});
        diagonal.Elements().push_back(RvFPoint{0.75 + 13.25 * i, 0.5 + 9.875 * i});
    }
    wave.Invalidate();
    diagonal.Invalidate();
    TvaMarker &hub = *handles[40];
    TvaControl disc(root);
    paintDiscAbout(disc, hub);
    disc.setPaintReach(72.0, QRectF(hub.Centre().X, hub.Centre().Y, 0.0, 0.0));
    fArea.horizontalScrollBar()->setValue(fArea.horizontalScrollBar()->maximum() / 2);
    fArea.verticalScrollBar()->setValue(fArea.verticalScrollBar()->maximum() / 2);

    QScrollBar &across = *fArea.horizontalScrollBar(), &down = *fArea.verticalScrollBar();
    const QRect view = fArea.viewport()->rect();
    // A handle shown where, after a scroll of aStep, it straddles an edge of the part uncovered.
    const auto straddle = [&](TvaMarker &aHandle, const QPoint &aStep, const RvFPoint &aAfter) {
        aHandle.setCentre(fArea.ControlToBitmap(RvFPoint{aAfter.X + aStep.x(), aAfter.Y + aStep.y()}));
        shownOnScreen(fArea);
        fArea.ScrollBy(aStep.x(), aStep.y());
    };
    QRegion renewed; // not asked: a scroll renews the whole frame
    const std::vector<FrameChange> steps{
        {"first frame", [] {}, false},
        {"a step right and down", [&] { fArea.ScrollBy(3, 2); }, false},
        {"an odd step left and up", [&] { fArea.ScrollBy(-5, -1); }, false},
        {"one pixel across", [&] { fArea.ScrollBy(1, 0); }, false},
        {"one pixel down", [&] { fArea.ScrollBy(0, 1); }, false},
        {"one pixel back up", [&] { fArea.ScrollBy(0, -1); }, false},
        {"a large diagonal step", [&] { fArea.ScrollBy(150, -97); }, false},
        {"a handle across the edge of the strip on the right",
         [&] { straddle(*handles[3], {4, 0}, RvFPoint{view.width() - 4.5, 150.5}); }, false},
        {"a handle across the edge of the strip at the top",
         [&] { straddle(*handles[5], {0, -3}, RvFPoint{200.5, 2.5}); }, false},
        {"a handle across the view's edge on the left",
         [&] { straddle(*handles[6], {-2, 0}, RvFPoint{-0.5, 120.5}); }, false},
        {"two steps before one frame", [&] {
             fArea.ScrollBy(7, 4);
             fArea.ScrollBy(-2, 9);
         }, false},
        {"a handle moved, then a step before the frame",
         [&] {
             handles[50]->setCentre(fArea.ControlToBitmap(RvFPoint{180.5, 140.5}));
             fArea.ScrollBy(-6, 5);
         }, false},
        {"to the right and bottom edges", [&] {
             across.setValue(across.maximum());
             down.setValue(down.maximum());
         }, false},
        {"a step back from the edges", [&] { fArea.ScrollBy(-11, -13); }, false},
        {"a jump as wide as the view", [&] { across.setValue(across.value() - view.width()); }, false},
        {"to the origin", [&] {
             across.setValue(0);
             down.setValue(0);
         }, false},
        {"a step against the origin, which stays", [&] { fArea.ScrollBy(-4, -4); }, false},
        {"a step within a screen update, with a handle moved",
         [&] {
             TvaScreenUpdateGuard update(fArea);
             fArea.ScrollBy(12, 8);
             handles[20]->setCentre(fArea.ControlToBitmap(RvFPoint{100.5, 60.5}));
         }, false},
        {"zoomed out a step", [&] { fArea.setScale(fArea.Scale() * 0.8); }, false},
        {"a step at the new scale", [&] { fArea.ScrollBy(5, 3); }, false},
    };
    shownOnScreen(fArea);
    for (const FrameChange &step : steps) {
        SCOPED_TRACE(step.Name);
        changeAndCompare(fArea, renewed, step);
        // The hit tests follow the view.
        const QPoint probe = controlPos(handles[66]->Centre());
        if (view.adjusted(12, 12, -12, -12).contains(probe)) {
            EXPECT_EQ(fArea.ControlAt(probe), handles[66].get());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, ScrolledFrameTest, ::testing::Values(1.0, 2.0),
                         [](const ::testing::TestParamInfo<double> &aInfo) { return aInfo.param == 1.0 ? "Scale1" : "Scale2"; });

// Selecting, unselecting, hiding or showing one element, a click on it, or adding or removing one,
// renews the frame only where that element's look lies, before and after the change; the elements
// around it overlap it, lie in a layer large enough to keep an index, and show their end handles
// only while selected.
TEST_F(NodeTest, ASelectionOrVisibilityChangeRenewsOnlyTheElementAndTheFrameIsAsAFreshOne)
{
    // First under the root, painted everywhere: it tells which parts each frame renewed.
    QRegion renewed;
    TvaControl recorder(*fArea.RootControl());
    recorder.SetOnPaint([&renewed](TvaControl *, TvaPaintBuffer &aBuffer, TvaColorCanvas &) {
        if (aBuffer.Drawing())
            renewed |= aBuffer.ClipRect();
    });
    TvaControl layer(*fArea.RootControl());
    struct Element
    {
        std::unique_ptr<TvaControl> Group;
        std::unique_ptr<TvaMarker> Start, End, Label;
    };
    std::vector<Element> elements(70);
    for (size_t i = 0; i < elements.size(); ++i) {
        Element &e = elements[i];
        e.Group = std::make_unique<TvaControl>(layer);
        const QPoint at(30 + 36 * int(i % 10), 30 + 34 * int(i / 10));
        e.Start = marker(at, 8.0, e.Group.get());
        e.End = marker(at + QPoint(40, 12), 8.0, e.Group.get());
        e.Label = marker(at + QPoint(20, -14), 10.0, e.Group.get());
        e.Start->setVisible(false);
        e.End->setVisible(false);
        // An antialiased band between the ends, filled otherwise while the element or its label is
        // selected: it reaches well into its neighbours, and well beyond the label.
        TvaMarker &start = *e.Start, &end = *e.End, &label = *e.Label;
        e.Group->SetOnPaint([&start, &end, &label](TvaControl *aSender, TvaPaintBuffer &aBuffer, TvaColorCanvas &) {
            if (!aBuffer.Drawing())
                return;
            QPainter &painter = aBuffer.Painter();
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(QColor(255, 255, 255, 160), 3.5));
            painter.setBrush(aSender->IsSelected() || label.IsSelected() ? QColor(0, 255, 0, 110) : QColor(255, 0, 255, 60));
            const QPointF a(start.ControlCentre().X, start.ControlCentre().Y), b(end.ControlCentre().X, end.ControlCentre().Y);
            painter.drawEllipse(QRectF(a, b).normalized().adjusted(-9, -9, 9, 9));
            painter.restore();
        });
        e.Group->setPaintReach(12.0, QRectF(QPointF(start.Centre().X, start.Centre().Y), QPointF(end.Centre().X, end.Centre().Y))
                                         .normalized());
        e.Group->SetOnSelectChange([&start, &end](TvaControl *aSender) {
            start.setVisible(aSender->IsSelected());
            end.setVisible(aSender->IsSelected());
        });
    }
    ASSERT_GE(layer.Children().size(), 64u) << "the layer keeps an index";
    const QPoint label13 = controlPos(elements[13].Label->Centre()), label14 = controlPos(elements[14].Label->Centre());
    std::unique_ptr<TvaMarker> added, loose;

    const std::vector<FrameChange> changes{
        {"first frame", [] {}, false},
        {"an element selected", [&] { elements[12].Group->setIsSelected(true); }, true},
        {"a click selected a neighbour's label alone", [&] { press(label13); release(label13); }, true},
        {"a Ctrl click added the next one", [&] {
             press(label14, Qt::LeftButton, Qt::ControlModifier);
             release(label14, Qt::LeftButton, Qt::ControlModifier);
         }, true},
        {"an element selected again", [&] { elements[33].Group->setIsSelected(true); }, true},
        {"the element unselected", [&] { elements[33].Group->setIsSelected(false); }, true},
        {"a selected element hidden", [&] { elements[12].Group->setVisible(false); }, true},
        {"shown again", [&] { elements[12].Group->setVisible(true); }, true},
        {"one of its end handles hidden", [&] { elements[12].End->setVisible(false); }, true},
        {"an element brought in front of its neighbours", [&] { elements[44].Group->BringToFront(false); }, true},
        {"and sent behind them", [&] { elements[44].Group->SendToBack(); }, true},
        {"all unselected", [&] { fArea.UnselectAll(); }, true},
        {"a handle added to an element, which paints for itself",
         [&] { added = marker(controlPos(elements[25].Start->Centre()) + QPoint(9, 17), 8.0, elements[25].Group.get()); }, true},
        {"a handle added on its own", [&] { loose = marker({213, 141}, 12.0, &layer); }, true},
        {"the element's added handle removed", [&] { added.reset(); }, true},
        {"the handle on its own removed", [&] { loose.reset(); }, true},
        {"an element removed, its handles first", [&] {
             Element &gone = elements[56];
             gone.Label.reset();
             gone.Start.reset();
             gone.End.reset();
             gone.Group.reset();
         }, true},
        {"all selected", [&] { fArea.SelectAll(); }, false},
    };
    for (const FrameChange &change : changes) {
        SCOPED_TRACE(change.Name);
        QApplication::processEvents();
        const QRegion renewedByChange = changeAndCompare(fArea, renewed, change);
        if (change.Partial) {
            // A new handle is first placed at the picture's origin, and renews there too: the
            // area counts.
            qint64 area = 0;
            for (const QRect &rect : renewedByChange)
                area += qint64(rect.width()) * rect.height();
            const QRect bounds = renewedByChange.boundingRect();
            EXPECT_LT(area, qint64(fArea.viewport()->width()) * fArea.viewport()->height() / 4)
                << "renewed " << bounds.x() << "," << bounds.y() << " " << bounds.width() << "x" << bounds.height();
        }
    }
}

TEST_F(NodeTest, DraggingAHandleOrABandPaintsNoHitShapesUntilAHitTestAsks)
{
    auto m = marker({100, 100});
    auto other = marker({300, 200});
    int hitPasses = 0;
    fArea.RootControl()->SetOnPaint([&](TvaControl *, TvaPaintBuffer &, TvaColorCanvas &aColors) {
        if (aColors.Active())
            ++hitPasses;
    });
    press({100, 100});
    ASSERT_TRUE(m->Moving());
    hitPasses = 0;
    for (int x = 110; x <= 200; x += 10)
        move({x, 120});
    EXPECT_EQ(controlPos(m->Centre()), QPoint(200, 120));
    EXPECT_EQ(hitPasses, 0) << "every move put the hit tests out of date, and none was needed";
    EXPECT_EQ(fArea.ControlAtMouse(), m.get());
    EXPECT_GT(hitPasses, 0);
    release({200, 120});

    fArea.ColorPicker(); // all up to date
    hitPasses = 0;
    press({20, 280}, Qt::LeftButton, Qt::ControlModifier);
    for (int x = 40; x <= 380; x += 20)
        move({x, 280 - x / 2});
    EXPECT_EQ(hitPasses, 0) << "the band changes no node";
    release({380, 90}, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_TRUE(other->IsSelected());
}

TEST_F(NodeTest, HitTestsUseStableIdsSoAGoneNodeHitsNothing)
{
    auto first = marker({100, 100});
    auto second = marker({200, 100});
    frame();
    int pagePresses = 0;
    fArea.SetOnMouseDown([&](TvaGraphicsAreaControl *, Qt::MouseButton, TvShiftState, int, int) { ++pagePresses; });
    first.reset();
    // No frame since: the press must find the first marker gone, and never reach the second one.
    press({100, 100});
    EXPECT_EQ(fArea.MouseFocusControl(), nullptr);
    EXPECT_EQ(pagePresses, 1);
    EXPECT_FALSE(second->IsSelected());
    release({100, 100});
    auto third = marker({300, 100});
    EXPECT_NE(third->MouseColor(), 1u) << "ids are not handed out again";
    frame();
    EXPECT_EQ(fArea.ControlAt({200, 100}), second.get());
    EXPECT_EQ(fArea.ControlAt({300, 100}), third.get());
}

TEST_F(NodeTest, ACursorOffTheColourBitmapHitsNothing)
{
    // A marker in the corner: a cursor beyond the bitmap must not be taken for the nearest pixel.
    auto m = marker({2, 2}, 10.0);
    frame();
    EXPECT_EQ(fArea.ControlAt({0, 0}), m.get());
    for (const QPoint off : {QPoint(-1, 0), QPoint(0, -1), QPoint(400, 10), QPoint(10, 300), QPoint(-500, 9000)})
        EXPECT_EQ(fArea.ControlAt(off), nullptr);
    press({-3, 4});
    EXPECT_EQ(fArea.MouseFocusControl(), nullptr);
    release({-3, 4});
}

TEST_F(NodeTest, DestroyingAHeldMarkerClearsEveryReferenceToIt)
{
    auto m = marker({100, 100});
    frame();
    press({100, 100});
    ASSERT_EQ(fArea.MouseFocusControl(), m.get());
    ASSERT_TRUE(fArea.MouseMoveTimerTaken());
    m->BeginDrag(true);
    ASSERT_TRUE(fArea.Dragging());
    m.reset();
    EXPECT_EQ(fArea.MouseFocusControl(), nullptr);
    EXPECT_EQ(fArea.ControlAtMouse(), nullptr);
    EXPECT_FALSE(fArea.Dragging());
    EXPECT_FALSE(fArea.MouseMoveTimerTaken());
    EXPECT_TRUE(fArea.SelectedControls().empty());
    move({120, 120});
    QTest::qWait(10);
    release({120, 120});
}

TEST_F(NodeTest, DestroyingAParentFirstLeavesItsChildrenUnparented)
{
    auto group = std::make_unique<TvaControl>(*fArea.RootControl());
    auto child = marker({100, 100}, 10.0, group.get());
    group.reset();
    EXPECT_EQ(child->Parent(), nullptr);
    child->BringToFront(true);
    child.reset();
    EXPECT_TRUE(fArea.RootControl()->Children().empty());
}

TEST_F(NodeTest, NodesLeftOverWhenTheControlGoesDoNotReachBack)
{
    auto area = std::make_unique<TvaGraphicsArea>();
    auto leftover = std::make_unique<TvaMarker>(*area->RootControl());
    area.reset();
    EXPECT_EQ(leftover->GraphicsArea(), nullptr);
    leftover->setIsSelected(true);
    leftover->Invalidate();
    leftover.reset();
}

TEST_F(NodeTest, DraggedNodeIsDroppedOnTheNodeThatAccepts)
{
    auto source = marker({100, 100});
    auto target = marker({250, 100});
    auto refuser = marker({250, 200});
    frame();
    source->SetOnMouseDown([&](TvaControl *aSender, Qt::MouseButton, TvShiftState, int, int) { aSender->BeginDrag(false, 5); });
    std::vector<TvaDragState> states;
    target->SetOnDragOver([&](TvaControl *, TvaControl *aSource, int, int, TvaDragState aState, bool &aAccept) {
        states.push_back(aState);
        aAccept = aSource == source.get();
    });
    TvaControl *dropped = nullptr;
    target->SetOnDragDrop([&](TvaControl *, TvaControl *aSource, int, int) { dropped = aSource; });
    int refuserDrops = 0;
    refuser->SetOnDragDrop([&](TvaControl *, TvaControl *, int, int) { ++refuserDrops; });

    press({100, 100});
    EXPECT_TRUE(fArea.Dragging());
    move({102, 101}); // below the threshold: not yet a drag
    move({250, 100});
    move({252, 101});
    EXPECT_EQ(fArea.viewport()->cursor().shape(), Qt::PointingHandCursor);
    release({252, 101});
    EXPECT_EQ(dropped, source.get());
    EXPECT_EQ(states, (std::vector<TvaDragState>{TvaDragState::dsDragEnter, TvaDragState::dsDragMove}));
    EXPECT_FALSE(fArea.Dragging());

    press({100, 100});
    move({250, 200});
    release({250, 200});
    EXPECT_EQ(refuserDrops, 0) << "a node that did not accept gets no drop";
}

TEST_F(NodeTest, ANewHandleCreatedInThePressTakesItOver)
{
    std::unique_ptr<TvaMarker> created;
    fArea.SetOnMouseDown([&](TvaGraphicsAreaControl *aArea, Qt::MouseButton, TvShiftState, int X, int Y) {
        created = marker({X, Y});
        aArea->ChangeMouseFocusControl(created.get());
    });
    press({200, 200});
    ASSERT_TRUE(created);
    EXPECT_EQ(fArea.MouseFocusControl(), created.get());
    EXPECT_TRUE(created->Moving());
    EXPECT_FALSE(fArea.Panning());
    move({220, 180});
    EXPECT_EQ(controlPos(created->Centre()), QPoint(220, 180));
    release({220, 180});
    fArea.ChangeMouseFocusControl(nullptr); // outside a press: ignored
    EXPECT_EQ(fArea.MouseFocusControl(), nullptr);
}

TEST_F(NodeTest, PressedMarkerFollowsTheViewWhileItScrollsAtTheEdge)
{
    fArea.setScale(2.0);
    fArea.horizontalScrollBar()->setValue(400);
    auto m = marker({390, 150});
    frame();
    press({390, 150});
    move({399, 150});
    const double before = m->Centre().X;
    EXPECT_TRUE(vWaitUntil([&] { return m->Centre().X > before; }));
    EXPECT_EQ(controlPos(m->Centre()).x(), 399);
    release({399, 150});
}

// Frames and hit tests pass over subtrees that cannot reach the part they paint. What a node draws
// must still show wherever it reaches, and follow every change of the node.
class PaintReachTest : public NodeTest
{
protected:
    // The nodes whose paint handler ran in a look pass over aRect (control pixels) alone.
    std::set<const TvaControl *> paintedOver(const QRect &aRect)
    {
        fArea.viewport()->repaint(); // nothing left over from earlier changes
        fPainted.clear();
        // The kept frame is renewed only where something changed.
        fArea.InvalidateRect(aRect);
        fArea.viewport()->repaint(aRect);
        return fPainted;
    }
    // A paint handler that notes the node in the look pass and draws nothing.
    void watch(TvaControl &aNode)
    {
        aNode.SetOnPaint([this](TvaControl *aSender, TvaPaintBuffer &aBuffer, TvaColorCanvas &) {
            if (aBuffer.Drawing())
                fPainted.insert(aSender);
        });
    }
    std::set<const TvaControl *> fPainted;
};

TEST_F(PaintReachTest, AHandlerIsAskedWhereverItSaysItReachesAndNowhereElse)
{
    // Scrolled and enlarged, so that reaches in pixels and boxes in picture positions both count.
    fArea.setScale(2.0);
    fArea.horizontalScrollBar()->setValue(300);
    fArea.verticalScrollBar()->setValue(200);
    auto handle = marker({100, 100}, 10.0); // square 95..105, hit area to 115
    watch(*handle);
    handle->setPaintReach(30.0);
    TvaControl group(*fArea.RootControl());
    watch(group);
    const RvFPoint boxFrom = fArea.ControlToBitmap(300, 200), boxTo = fArea.ControlToBitmap(340, 220);
    group.setPaintReach(0.0, QRectF(QPointF(boxFrom.X, boxFrom.Y), QPointF(boxTo.X, boxTo.Y)));
    // Under a plain group, which draws nothing itself.
    TvaControl holder(*fArea.RootControl());
    TvaControl untold(holder);
    watch(untold);

    struct Case
    {
        const char *What;
        QRect Over;
        bool Handle, Group;
    };
    for (const Case &c : {Case{"the handle's square", {98, 98, 4, 4}, true, false},
                          Case{"within the handle's reach", {140, 100, 4, 4}, true, false},
                          Case{"beyond the handle's reach", {170, 100, 4, 4}, false, false},
                          Case{"the group's box", {320, 210, 4, 4}, false, true},
                          Case{"beyond the group's box", {350, 250, 4, 4}, false, false}}) {
        SCOPED_TRACE(c.What);
        const auto painted = paintedOver(c.Over);
        EXPECT_EQ(painted.count(handle.get()) != 0, c.Handle);
        EXPECT_EQ(painted.count(&group) != 0, c.Group);
        EXPECT_EQ(painted.count(&untold), 1u) << "a handler that did not say how far it draws draws anywhere";
    }
}

TEST_F(PaintReachTest, ANodeBroughtIntoViewIsDrawnAndHitAfterEveryKindOfChange)
{
    // Each change brings a node that lay far off the view (its extent kept from the frame before)
    // to the middle of the view, with no frame between the change and the hit test.
    const QPoint middle(200, 150);
    const RvFPoint there = fArea.ControlToBitmap(middle.x(), middle.y()), farOff{780, 580};
    struct Case
    {
        const char *What;
        std::function<std::unique_ptr<TvaControl>(TvaControl &aGroup)> Make;
        std::function<void(TvaControl &aGroup, TvaControl &aNode)> Change;
    };
    const auto handleAt = [](const RvFPoint &aAt) {
        return [aAt](TvaControl &aGroup) {
            auto m = std::make_unique<TvaMarker>(aGroup);
            m->setCentre(aAt);
            return std::unique_ptr<TvaControl>(std::move(m));
        };
    };
    const auto pathAt = [](const RvFPoint &aAt) {
        return [aAt](TvaControl &aGroup) {
            auto p = std::make_unique<TvaPath>(aGroup);
            p->setPathType(TvaPath::TvaPathType::ptBitmap);
            p->setHasMouseEvents(true);
            p->setLineThickness(3);
            p->Elements() = {RvFPoint{aAt.X - 20, aAt.Y}, RvFPoint{aAt.X + 20, aAt.Y}};
            p->Invalidate();
            return std::unique_ptr<TvaControl>(std::move(p));
        };
    };
    std::unique_ptr<TvaControl> added;
    for (const Case &c : std::initializer_list<Case>{
             {"a handle moved", handleAt(farOff),
              [&](TvaControl &, TvaControl &aNode) { static_cast<TvaMarker &>(aNode).setCentre(there); }},
             {"a path's vertices edited", pathAt(farOff),
              [&](TvaControl &, TvaControl &aNode) {
                  auto &path = static_cast<TvaPath &>(aNode);
                  for (RvFPoint &vertex : path.Elements())
                      vertex = RvFPoint{vertex.X - farOff.X + there.X, vertex.Y - farOff.Y + there.Y};
                  path.Invalidate();
              }},
             {"a hidden handle shown", handleAt(there),
              [&](TvaControl &, TvaControl &aNode) { aNode.setVisible(true); }},
             {"a handle added to a group far off", handleAt(farOff),
              [&](TvaControl &aGroup, TvaControl &) { added = handleAt(there)(aGroup); }}}) {
        SCOPED_TRACE(c.What);
        TvaControl group(*fArea.RootControl());
        std::unique_ptr<TvaControl> node = c.Make(group);
        if (std::string(c.What) == "a hidden handle shown")
            node->setVisible(false);
        const QImage before = frame();
        ASSERT_EQ(fArea.ControlAt(middle), nullptr);
        c.Change(group, *node);
        TvaControl *expected = added ? added.get() : node.get();
        EXPECT_EQ(fArea.ControlAt(middle), expected);
        EXPECT_NE(frame().pixel(middle), before.pixel(middle)) << "drawn where it is now";
        added.reset();
    }
}

TEST_F(PaintReachTest, HandlesHeldOnThePictureEdgeFollowTheEdgeOfANewPicture)
{
    // Beyond the right edge of the 800 x 600 picture: drawn, and hit, on that edge.
    auto beyond = std::make_unique<TvaMarker>(*fArea.RootControl());
    beyond->setCentre(RvFPoint{1000.0, 100.0});
    frame();
    fArea.ColorPicker();
    fArea.AssignPicture(vPositionPicture(1200, 600));
    fArea.setScale(1.0);
    fArea.horizontalScrollBar()->setValue(fArea.horizontalScrollBar()->maximum());
    EXPECT_EQ(fArea.ControlAt(controlPos(RvFPoint{1000.0, 100.0})), beyond.get());
    EXPECT_EQ(fArea.ControlAt(controlPos(RvFPoint{800.0, 100.0})), nullptr);
}

// A layer of hundreds of elements finds the children that reach the part being painted through a
// grid of picture positions. What it paints and what it hits must be what asking every child in
// turn gives, after every kind of change: the screen against a whole frame painted afresh, and
// the node hit at every handle against the topmost handle whose hit area holds that position.
TEST_F(PaintReachTest, ALayerOfManyElementsPaintsAndHitsWhatEveryChildAskedInTurnWould)
{
    TvaControl layer(*fArea.RootControl());
    std::vector<std::unique_ptr<TvaControl>> groups;
    std::vector<TvaMarker *> handles;
    const auto addGroup = [&](const RvFPoint &aAt, TvColor aColor) {
        groups.push_back(std::make_unique<TvaControl>(layer));
        auto handle = std::make_unique<TvaMarker>(*groups.back());
        handle->setSize(RvFPoint{8, 8});
        handle->setColor(aColor);
        handle->setCentre(aAt);
        handles.push_back(handle.release());
    };
    const auto freeHandles = qScopeGuard([&] {
        for (TvaMarker *handle : handles)
            delete handle;
    });
    for (int i = 0; i < 160; ++i)
        addGroup(RvFPoint{25.0 + 48.0 * (i % 16), 25.0 + 55.0 * (i / 16)}, TvColor(0x30A0F0u * (i + 1)) & 0xFFFFFFu);
    // A trace between two rows of handles, and a node that draws beside a handle without saying how far.
    TvaPath trace(*groups[40]);
    trace.setPathType(TvaPath::TvaPathType::ptBitmap);
    trace.setColor(0x00FFFF);
    trace.setLineThickness(2);
    trace.setHasMouseEvents(true);
    for (int i = 0; i <= 60; ++i)
        trace.Elements().push_back(RvFPoint{30.0 + 6.0 * i, 52.0 + 7.0 * std::sin(i / 5.0)});
    trace.Invalidate();
    TvaControl untold(*groups[7]);
    TvaMarker *followed = handles[7];
    untold.SetOnPaint([followed](TvaControl *, TvaPaintBuffer &aBuffer, TvaColorCanvas &) {
        if (aBuffer.Drawing())
            aBuffer.Painter().fillRect(QRect(vRoundToPixel(followed->ControlCentre()) + QPoint(6, -12), QSize(9, 5)), Qt::magenta);
    });

    // Where a handle is drawn: held on the picture.
    const auto shownAt = [&](const TvaMarker &aHandle) {
        return vRoundToPixel(fArea.BitmapToControl(fArea.ClampToBitmap(aHandle.Centre())));
    };
    // The topmost visible handle whose hit area (14 pixels around the centre of an 8-pixel
    // square) holds aPos, as a walk over every node finds it. The handles lie far enough apart
    // that none is probed near the edge of another's hit area.
    const auto topmostAt = [&](const QPoint &aPos) -> TvaControl * {
        TvaControl *found = nullptr;
        for (TvaControl *group : layer.Children())
            for (TvaControl *node : group->Children()) {
                auto *handle = dynamic_cast<TvaMarker *>(node);
                if (!handle || !group->Visible() || !handle->Visible())
                    continue;
                const QPoint offset = aPos - shownAt(*handle);
                if (std::abs(offset.x()) <= 14 && std::abs(offset.y()) <= 14)
                    found = handle;
            }
        return found;
    };

    const std::vector<std::pair<std::string, std::function<void()>>> changes{
        {"first frame", [] {}},
        {"a handle moved within its cell", [&] { handles[20]->setCentre(RvFPoint{handles[20]->Centre().X + 9, 80}); }},
        {"a handle moved across the picture", [&] { handles[0]->setCentre(RvFPoint{330, 270}); }},
        {"a handle moved beyond the picture's edge", [&] { handles[1]->setCentre(RvFPoint{-300, 140}); }},
        {"every handle moved at once",
         [&] {
             for (TvaMarker *handle : handles)
                 handle->setCentre(RvFPoint{handle->Centre().X + 5, handle->Centre().Y + 3});
         }},
        {"a group hidden", [&] { groups[18]->setVisible(false); }},
        {"the group shown again", [&] { groups[18]->setVisible(true); }},
        {"two handles laid on one another", [&] { handles[3]->setCentre(handles[4]->Centre()); }},
        {"the lower one brought to the front", [&] { handles[3]->BringToFront(true); }},
        {"a group sent to the back", [&] { groups[4]->SendToBack(); }},
        {"a group added", [&] { addGroup(RvFPoint{140, 110}, 0x808000); }},
        {"a group removed",
         [&] {
             delete handles[50];
             handles.erase(handles.begin() + 50);
             groups.erase(groups.begin() + 50);
         }},
        {"the trace edited",
         [&] {
             for (RvFPoint &vertex : trace.Elements())
                 vertex.Y += 110.0;
             trace.Invalidate();
         }},
        {"the handle the untold node follows moved", [&] { followed->setCentre(RvFPoint{200, 200}); }},
        {"scrolled", [&] { fArea.ScrollBy(170, 130); }},
        // A run of changes of the whole view, and the frames after it that change nothing or a part.
        {"scrolled again", [&] { fArea.ScrollBy(-60, 35); }},
        {"the window uncovered", [&] { fArea.viewport()->repaint(); }},
        {"scrolled once more", [&] { fArea.ScrollBy(25, -15); }},
        {"and again", [&] { fArea.ScrollBy(-25, 15); }},
        {"a handle moved after the scroll", [&] { handles[100]->setCentre(fArea.ControlToBitmap(120, 90)); }},
        {"zoomed in", [&] { fArea.setScale(2.0); }},
        {"scrolled while enlarged", [&] { fArea.ScrollBy(-40, 25); }},
        {"a handle moved while enlarged", [&] { handles[99]->setCentre(fArea.ControlToBitmap(200, 150)); }},
        {"zoomed out to the smallest scale", [&] { fArea.setScale(fArea.MinScale()); }},
        {"a smaller picture", [&] { fArea.AssignPicture(vPositionPicture(500, 400)); }},
    };
    for (const auto &[name, change] : changes) {
        SCOPED_TRACE(name);
        change();
        const QImage shown = shownOnScreen(fArea);
        ASSERT_FALSE(shown.isNull());
        EXPECT_EQ(shown, fArea.PaintFreshFrame());
        int probed = 0;
        for (TvaMarker *handle : handles) {
            const QPoint at = shownAt(*handle);
            if (!fArea.VisiblePictureRect().contains(at))
                continue;
            ++probed;
            EXPECT_EQ(fArea.ControlAt(at), topmostAt(at)) << at.x() << "," << at.y();
        }
        EXPECT_GT(probed, 10);
    }
}

TEST(CanvasHelper, LinesTakeTheirColourAndWidthAndPutThePenBack)
{
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(QPen(Qt::black, 1, Qt::DashLine));
    painter.setBrush(QBrush(Qt::yellow, Qt::Dense4Pattern));
    RvaGraphicsProperties saved;
    saved.SaveCanvas(painter);

    TCanvasHelper canvas(painter);
    canvas.DrawLine(RvFPoint{2.4, 5.0}, RvFPoint{30.6, 5.0}, 0x0000FF, 3);
    EXPECT_EQ(painter.pen().color(), QColor(Qt::black));
    EXPECT_EQ(painter.pen().width(), 1);
    EXPECT_EQ(canvas.PenPos(), QPoint(31, 5));
    canvas.DrawLineW(RvFPoint{5.0, 20.0}, RvFPoint{5.0, 30.0}, 5);
    EXPECT_EQ(painter.pen().width(), 1);
    canvas.DrawLine(RvFPoint{20.0, 10.0}, RvFPoint{20.0, 15.0}, 0x00FF00);
    EXPECT_EQ(painter.pen().color(), QColor(Qt::black));

    painter.setPen(QPen(Qt::red, 7, Qt::SolidLine));
    painter.setBrush(Qt::NoBrush);
    saved.RestoreCanvas(painter);
    EXPECT_EQ(painter.pen().color(), QColor(Qt::black));
    EXPECT_EQ(painter.pen().width(), 1);
    EXPECT_EQ(painter.pen().style(), Qt::DashLine);
    EXPECT_EQ(painter.brush().color(), QColor(Qt::yellow));
    EXPECT_EQ(painter.brush().style(), Qt::Dense4Pattern);
    painter.end();

    EXPECT_EQ(image.pixel(15, 4), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(15, 6), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(15, 8), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(20, 12), qRgb(0, 255, 0));
    EXPECT_EQ(image.pixel(7, 25), qRgb(0, 0, 0));
}

// Strokes, shades and fills written straight into the frame must be exactly what the painter draws, on
// both kinds of frame, through a clip, and the painter must still draw wherever its state (a
// transform, antialiasing, a fading) makes its pixels differ.
TEST(CanvasHelper, StrokesShadesAndFillsWrittenIntoTheFrameAreThePaintersOwn)
{
    // Every byte value in every channel lies under the shade.
    QImage background(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            background.setPixel(x, y, qRgb((4 * x + y) & 0xFF, (4 * y + 3 * x) & 0xFF, (x * y) & 0xFF));
    std::vector<QLine> lines;
    const QPoint centre(32, 32);
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
            for (int length : {1, 2, 7, 20})
                lines.emplace_back(centre + QPoint(dx, dy) * 3, centre + QPoint(dx, dy) * (3 + length));
    lines.insert(lines.end(), {QLine(5, 5, 12, 8), QLine(40, 3, 37, 20), QLine(9, 50, 9, 50), QLine(-5, 10, 70, 10),
                               QLine(58, 58, 70, 70), QLine(-3, 40, 10, 53), QLine(20, -4, 20, 3)});
    // Longer lines of every slope, inside the frame, reaching its edge and beyond it.
    for (int k = 0; k < 24; ++k) {
        const double angle = k * std::numbers::pi / 12.0 + 0.1;
        lines.emplace_back(QPoint(31, 29), QPoint(31, 29) + QPoint(int(std::lround(22 * std::cos(angle))),
                                                                   int(std::lround(22 * std::sin(angle)))));
        lines.emplace_back(QPoint(31, 29), QPoint(31, 29) + QPoint(int(std::lround(40 * std::cos(angle))),
                                                                   int(std::lround(40 * std::sin(angle)))));
    }
    const QRect shade(0, 0, 64, 40);
    const QColor colour(0, 255, 255);
    // Bars and labels: opaque, see-through, beyond the frame's edges, given right to left, empty.
    const std::vector<std::pair<QRect, QColor>> fills{
        {QRect(20, 30, 24, 4), QColor(255, 0, 0)},           {QRect(5, 5, 11, 11), QColor(0, 255, 0, 128)},
        {QRect(-6, 50, 20, 30), QColor(12, 34, 56)},         {QRect(60, -3, 10, 10), QColor::fromHsv(200, 255, 255)},
        {QRect(QPoint(40, 20), QPoint(30, 25)), Qt::yellow}, {QRect(30, 30, 0, 5), Qt::blue},
    };

    struct Case
    {
        const char *Name;
        QImage::Format Format;
        QRect Clip;
        std::function<void(QPainter &)> State;
    };
    const std::vector<Case> cases{
        {"whole frame", QImage::Format_RGB32, QRect(0, 0, 64, 64), [](QPainter &) {}},
        {"premultiplied frame", QImage::Format_ARGB32_Premultiplied, QRect(0, 0, 64, 64), [](QPainter &) {}},
        {"clipped", QImage::Format_RGB32, QRect(10, 12, 30, 25), [](QPainter &) {}},
        {"one column", QImage::Format_RGB32, QRect(33, 0, 1, 64), [](QPainter &) {}},
        {"antialiased", QImage::Format_RGB32, QRect(0, 0, 64, 64),
         [](QPainter &aPainter) { aPainter.setRenderHint(QPainter::Antialiasing); }},
        {"shifted", QImage::Format_RGB32, QRect(0, 0, 64, 64), [](QPainter &aPainter) { aPainter.translate(3, 2); }},
        {"faded", QImage::Format_RGB32, QRect(0, 0, 64, 64), [](QPainter &aPainter) { aPainter.setOpacity(0.5); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        QImage expected = background.convertToFormat(c.Format);
        {
            QPainter painter(&expected);
            painter.setClipRect(c.Clip);
            c.State(painter);
            painter.setPen(QPen(colour, 1, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
            painter.drawLines(lines.data(), int(lines.size()));
            painter.fillRect(shade & c.Clip, QColor::fromRgba(0x7F000000));
            for (const auto &[rect, fill] : fills)
                painter.fillRect(rect, fill);
        }
        QImage written = background.convertToFormat(c.Format);
        {
            QPainter painter(&written);
            painter.setClipRect(c.Clip);
            c.State(painter);
            TvaPaintBuffer buffer(painter, c.Clip);
            buffer.DrawThinLines(lines.data(), int(lines.size()), colour);
            buffer.DrawDarkTransparentRect(shade);
            for (const auto &[rect, fill] : fills)
                buffer.FillRect(rect, fill);
        }
        EXPECT_EQ(written, expected);
    }

    // One line on a black frame through the clip, written and painted.
    const auto expectLineAlone = [&colour](const QLine &aLine, const QRect &aClip, const QSize &aFrame) {
        QImage expected(aFrame, QImage::Format_RGB32), written(aFrame, QImage::Format_RGB32);
        expected.fill(Qt::black);
        written.fill(Qt::black);
        {
            QPainter painter(&expected);
            painter.setClipRect(aClip);
            painter.setPen(QPen(colour, 1, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
            painter.drawLine(aLine);
        }
        {
            QPainter painter(&written);
            painter.setClipRect(aClip);
            TvaPaintBuffer(painter, aClip).DrawThinLines(&aLine, 1, colour);
        }
        EXPECT_EQ(written, expected);
    };

    // Every short line on its own, so that no other line covers a pixel it misses, starting on
    // odd and even pixels, whole and cut by the clip.
    for (const QPoint start : {QPoint(7, 7), QPoint(8, 11), QPoint(3, 4), QPoint(12, 1)}) {
        for (int dy = -4; dy <= 4; ++dy) {
            for (int dx = -4; dx <= 4; ++dx) {
                SCOPED_TRACE(std::to_string(start.x()) + "," + std::to_string(start.y()) + " by " + std::to_string(dx) +
                             "," + std::to_string(dy));
                expectLineAlone(QLine(start, start + QPoint(dx, dy)), QRect(4, 3, 9, 8), QSize(16, 16));
            }
        }
    }

    // Every longer line on its own, up to the longest written into the frame and beyond, from
    // odd and even pixels, inside the part painted, touching its edge and cut by it.
    const QRect frame(0, 0, 300, 300);
    for (const QPoint start : {QPoint(20, 20), QPoint(151, 150), QPoint(280, 279)}) {
        for (const QPoint across : {QPoint(5, 2), QPoint(-9, 4), QPoint(80, 1), QPoint(-81, -3), QPoint(7, -60), QPoint(255, 254),
                                    QPoint(-254, 255), QPoint(200, -37), QPoint(256, 3), QPoint(17, 11)}) {
            for (const QRect clip : {frame, QRect(start - QPoint(1, 1), QSize(300, 300)) & frame, QRect(30, 30, 240, 240)}) {
                SCOPED_TRACE(std::to_string(start.x()) + "," + std::to_string(start.y()) + " by " +
                             std::to_string(across.x()) + "," + std::to_string(across.y()) + " in " +
                             std::to_string(clip.width()));
                expectLineAlone(QLine(start, start + across), clip, frame.size());
            }
        }
    }
}

// Lines drawn on the frame through its buffer are those drawn with the painter alone, whatever pen
// the painter holds, and the pen comes back as it was.
TEST(CanvasHelper, LinesOnTheFrameAreThoseOfThePainterAndPutThePenBack)
{
    const std::vector<std::pair<const char *, QPen>> pens{
        {"plain", QPen()},
        {"coloured", QPen(QColor(10, 200, 30), 1, Qt::SolidLine, Qt::SquareCap, Qt::RoundJoin)},
        {"flat caps", QPen(Qt::black, 1, Qt::SolidLine, Qt::FlatCap)},
        {"round caps", QPen(Qt::black, 1, Qt::SolidLine, Qt::RoundCap)},
        {"dashed", QPen(Qt::black, 1, Qt::DashLine)},
        {"cosmetic", [] {
             QPen pen(Qt::black, 1);
             pen.setCosmetic(true);
             return pen;
         }()},
        {"one and a half", QPen(QBrush(Qt::black), 1.5)},
        {"see-through", QPen(QColor(255, 0, 0, 100), 1)},
        {"patterned", QPen(QBrush(Qt::blue, Qt::Dense3Pattern), 1)},
    };
    const std::vector<std::pair<RvFPoint, RvFPoint>> lines{
        {{10.4, 10.6}, {90.5, 13.5}}, {{50, 50}, {50, 50}},   {{70.2, 5}, {12, 88}},
        {{3, 95}, {97, 2}},           {{40, 40}, {41, 43}},   {{-20, 30}, {60, 130}},
    };
    const auto draw = [&](QImage &aFrame, const QPen &aPen, const QTransform &aTransform, bool aThroughBuffer) {
        aFrame.fill(Qt::white);
        QPainter painter(&aFrame);
        painter.setTransform(aTransform);
        painter.setPen(aPen);
        const QRect clip(0, 0, 100, 100);
        TvaPaintBuffer buffer(aFrame, painter, clip);
        TCanvasHelper canvas = aThroughBuffer ? TCanvasHelper(buffer) : TCanvasHelper(painter);
        for (const auto &[from, to] : lines) {
            canvas.DrawLine(from, to);
            EXPECT_EQ(painter.pen(), aPen);
            canvas.DrawLine(from, to, 0xFF0000);
            canvas.DrawLine(to, {from.X + 3, from.Y}, 0x00FF00, 1);
            canvas.DrawLine(from, {to.X, to.Y + 4}, 0x00FFFF, 2);
            canvas.DrawLineW({from.X, from.Y + 2}, {to.X, to.Y + 2}, 1);
            canvas.MoveTo(from);
            canvas.LineTo(RvFPoint{to.X + 1, to.Y - 1});
            EXPECT_EQ(painter.pen(), aPen);
        }
    };
    for (const auto &[name, pen] : pens) {
        for (const QTransform &transform : {QTransform(), QTransform::fromScale(1.5, 1.5)}) {
            SCOPED_TRACE(std::string(name) + (transform.isIdentity() ? "" : ", enlarged"));
            QImage painted(100, 100, QImage::Format_RGB32), written(100, 100, QImage::Format_RGB32);
            draw(painted, pen, transform, false);
            draw(written, pen, transform, true);
            EXPECT_EQ(written, painted);
        }
    }
}

TEST(CanvasHelper, ColoursAreBlueGreenRed)
{
    EXPECT_EQ(vColorToQColor(0x000000FF), QColor(255, 0, 0));
    EXPECT_EQ(vColorToQColor(0x0000FFFF), QColor(255, 255, 0));
    EXPECT_EQ(vColorToQColor(0x00FFFF00), QColor(0, 255, 255));
    EXPECT_EQ(vQColorToColor(QColor(0x12, 0x34, 0x56)), 0x563412u);
    EXPECT_EQ(vRoundToPixel(RvFPoint{2.5, -1.5}), QPoint(2, -2));
}

TEST(CanvasHelper, PixelsAreTheNearestWithHalvesToTheEvenOneAndFarValuesHeld)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        double In;
        int Out;
    } cases[] = {{0.5, 0}, {1.5, 2}, {-0.5, 0}, {-2.5, -2}, {3.49, 3}, {-3.51, -4}, {1234567.5, 1234568},
                 {5.0e12, 1000000000}, {-5.0e12, -1000000000}, {inf, 1000000000}, {-inf, -1000000000}};
    for (const Case &c : cases) {
        EXPECT_EQ(vRoundToPixel(RvFPoint{c.In, 0.0}).x(), c.Out) << c.In;
        EXPECT_EQ(vRoundToPixel(RvFPoint{0.0, c.In}).y(), c.Out) << c.In;
    }
    // A vertex placed on the view (scaled, then shifted) lands on the pixel vRoundToPixel gives the
    // position worked out apart, not a number included.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const RvFPoint vertices[] = {{0.5, -0.5}, {2.25, 7.75}, {-3.125, 1e15}, {inf, -inf}, {nan, 4.0}, {123.4567, -0.000001}};
    for (const double scale : {0.25, 0.2713, 1.0, 1.6, 2.0}) {
        for (const RvFPoint origin : {RvFPoint{0.0, 0.0}, RvFPoint{-1234.5, 17.25}, RvFPoint{0.5, -0.125}}) {
            for (const RvFPoint &vertex : vertices) {
                const QPoint expected = vRoundToPixel(RvFPoint{vertex.X * scale + origin.X, vertex.Y * scale + origin.Y});
                EXPECT_EQ(vScaledPixel(vertex, scale, origin), expected) << vertex.X << "," << vertex.Y << " x" << scale;
            }
        }
    }
}

} // namespace

// A zoom step tells every node that stood when it began, once each, in creation order; a node a
// handler destroys on the way is told nothing after it went, one it creates nothing until the next.
TEST_F(NodeTest, AViewChangeReachesEveryNodeThatStoodOnceEvenWhenHandlersChangeTheTree)
{
    std::vector<std::unique_ptr<TvaControl>> nodes;
    for (int i = 0; i < 6; ++i)
        nodes.push_back(std::make_unique<TvaControl>(*fArea.RootControl()));
    std::vector<int> told;
    std::unique_ptr<TvaControl> created;
    for (int i = 0; i < 6; ++i)
        nodes[size_t(i)]->SetOnGraphicsAreaChange([&, i](TvaControl *) { told.push_back(i); });
    fArea.setScale(1.5);
    EXPECT_EQ(told, (std::vector<int>{0, 1, 2, 3, 4, 5}));

    told.clear();
    // The second node destroys the fourth and creates a node of its own.
    nodes[1]->SetOnGraphicsAreaChange([&](TvaControl *) {
        told.push_back(1);
        nodes[3].reset();
        if (!created) {
            created = std::make_unique<TvaControl>(*fArea.RootControl());
            created->SetOnGraphicsAreaChange([&](TvaControl *) { told.push_back(9); });
        }
    });
    fArea.setScale(1.0);
    EXPECT_EQ(told, (std::vector<int>{0, 1, 2, 4, 5}));
    told.clear();
    fArea.setScale(1.5);
    EXPECT_EQ(told, (std::vector<int>{0, 1, 2, 4, 5, 9}));
}
