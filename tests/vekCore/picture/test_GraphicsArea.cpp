/*
 * Checks the picture control through the fixture's fArea, the tile cache of TvaScaledPicture and
 * the painting of TvaScrollBar. Most tests set a scale and scroll position, then drive the control
 * with mouse, wheel, touchpad, key and gesture events or direct calls. They read back the scale,
 * the scroll position, the coordinate mapping, which menu opened or the pixels shown. The
 * screen-update tests check that BeginScreenUpdate and EndScreenUpdate calls nest as a count that
 * an unmatched end cannot push below zero. The scroll bar test compares TvaScrollBar with a plain
 * QScrollBar, pixel for pixel, in the same window.
 */
#include "GraphicsTestSupport.h"

#include "persistence/vekExceptions.h"
#include "picture/vekScaledPicture.h"
#include "widgets/vekMenuKeys.h"

#include <QBackingStore>
#include <QContextMenuEvent>
#include <QCursor>
#include <QMenu>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPointingDevice>

#include <cmath>
#include <memory>

namespace {

// One view for the parameterised mapping test. The smallest scale depends on the picture and
// viewport, which only exist once the fixture runs, so it is written as 0 and looked up then.
struct ViewCase
{
    double Scale; // 0: the smallest scale
    QPoint Scroll;
};

class PictureMapping : public PictureControlTest, public ::testing::WithParamInterface<ViewCase>
{
};

// Control and bitmap coordinates map onto each other at every scale and scroll offset, and the
// screen shows, at each control pixel, the picture pixel that ControlToBitmap names.
TEST_P(PictureMapping, RoundTripsAndShowsThePixelItNames)
{
    // The scale goes first because the scroll offsets are meant for the picture at that scale. For
    // example {1200, 900} at scale 2 is the bottom right corner of the 800 x 600 picture, which is
    // 1600 x 1200 when scaled, seen in a 400 x 300 view.
    const ViewCase c = GetParam();
    fArea.setScale(c.Scale == 0.0 ? fArea.MinScale() : c.Scale);
    fArea.horizontalScrollBar()->setValue(c.Scroll.x());
    fArea.verticalScrollBar()->setValue(c.Scroll.y());
    const QImage shown = frame();
    const QImage &picture = fArea.Picture();

    // Probes near the top left corner, in the middle, off centre and at the last viewport pixel,
    // so a shift that only shows away from the origin is caught.
    for (const QPoint probe : {QPoint(5, 7), QPoint(200, 150), QPoint(333, 201), QPoint(399, 299)}) {
        // The centre of the control pixel, not its corner. At whole scales and offsets this keeps
        // the mapped point off a bitmap pixel border.
        const RvFPoint control{probe.x() + 0.5, probe.y() + 0.5};
        const RvFPoint bitmap = fArea.ControlToBitmap(control);
        const RvFPoint back = fArea.BitmapToControl(bitmap);
        EXPECT_NEAR(back.X, control.X, 1e-9);
        EXPECT_NEAR(back.Y, control.Y, 1e-9);
        // Below scale 1 the shown pixel is a filtered mix. At the smallest scale the probe may
        // also fall in the margin around the centred picture, where there is no picture pixel to
        // compare.
        if (c.Scale < 1.0 || !picture.valid(int(bitmap.X), int(bitmap.Y)))
            continue; // reduced pictures are filtered: no single source pixel to compare with
        // Within 0.01 of a whole number counts as a border. For example 360.005 is skipped, while
        // 360.4 is compared with picture column 360.
        const auto onPixelBorder = [](double v) { return std::fabs(v - std::round(v)) < 0.01; };
        if (onPixelBorder(bitmap.X) || onPixelBorder(bitmap.Y))
            continue; // either neighbour is right
        // floor picks the picture pixel that contains the mapped point.
        EXPECT_EQ(shown.pixel(probe), picture.pixel(int(std::floor(bitmap.X)), int(std::floor(bitmap.Y))))
            << "scale " << fArea.Scale() << " at " << probe.x() << "," << probe.y();
    }
    // The integer and point overloads must give exactly the same result. A half-pixel offset added
    // in only one of them would fail here.
    const RvFPoint fromInts = fArea.ControlToBitmap(17, 23);
    const RvFPoint fromPoint = fArea.ControlToBitmap(RvFPoint{17.0, 23.0});
    EXPECT_EQ(fromInts.X, fromPoint.X);
    EXPECT_EQ(fromInts.Y, fromPoint.Y);
}

// Covers the smallest scale, scale 1 and 2 at the origin, in the middle and at the far scroll
// limits, and 1.25, where a control pixel spans a fractional number of picture pixels.
INSTANTIATE_TEST_SUITE_P(ScalesAndScrolls, PictureMapping,
                         ::testing::Values(ViewCase{0.0, {0, 0}}, ViewCase{1.0, {0, 0}}, ViewCase{1.0, {123, 77}},
                                           ViewCase{1.0, {400, 300}}, ViewCase{1.25, {250, 180}},
                                           ViewCase{2.0, {0, 0}}, ViewCase{2.0, {517, 403}},
                                           ViewCase{2.0, {1200, 900}}));

// The scaled picture's tile is built on the memory of the one before when it can be: whatever that
// held, and whichever tiles came before (larger, smaller, at other scales), a tile at a new scale is
// exactly the one a picture that never built a tile makes, and covers what is visible; a view moved
// at the same scale gets a tile with room to pan around it. At scale 1 every tile is the picture
// itself, edges included. A copy of a tile kept elsewhere is never written over. Opaque pictures and
// pictures with alpha.
TEST(ScaledPicture, EveryTileIsTheSameWhateverTilesCameBefore)
{
    // Every third row gets a translucent pixel every seventh column, shifted by y % 7. Alpha is
    // thus spread over every tile, and premultiplied storage is exercised.
    QImage translucent = vPositionPicture(1203, 801).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < translucent.height(); y += 3)
        for (int x = y % 7; x < translucent.width(); x += 7)
            translucent.setPixel(x, y, qRgba(40, 0, 20, 60));
    // The same steps run once for an opaque picture and once for one with alpha.
    for (const QImage &picture : {vPositionPicture(1203, 801), translucent}) {
        SCOPED_TRACE(picture.hasAlphaChannel() ? "with alpha" : "opaque");
        // One object serves every step, so each tile may be built on the memory of the one before.
        TvaScaledPicture kept;
        kept.SetPicture(picture);
        const QImage first = kept.Tile(0.5, QRect(0, 0, 300, 200));
        // copy() makes a deep copy. Comparing it with first at the end shows that no later tile
        // wrote into the memory first still shares.
        const QImage firstAsBuilt = first.copy();
        struct Step
        {
            double Scale;
            QRect Visible;
        };
        // Scales go up and down. 2.0 and 1.0 each come twice in a row with a moved view, which
        // takes the panned branch below. Some visible rectangles start at or reach past the scaled
        // picture's edge.
        const std::vector<Step> steps{
            {1.0, QRect(0, 0, 1203, 801)},       {0.2713, QRect(0, 0, 400, 300)},   {0.3391, QRect(0, 0, 408, 272)},
            {2.0, QRect(900, 700, 500, 400)},    {2.0, QRect(1405, 1103, 500, 400)}, {1.0, QRect(1000, 600, 300, 250)},
            {1.0, QRect(700, 300, 300, 250)},    {0.61, QRect(0, 0, 734, 489)},     {0.7625, QRect(200, 150, 400, 300)},
            {1.6, QRect(1500, 1000, 425, 282)}, {0.2713, QRect(0, 0, 327, 218)},
        };
        // The scale of the first tile, so the first step at 1.0 counts as a new scale.
        double lastScale = 0.5;
        for (const Step &step : steps) {
            SCOPED_TRACE(step.Scale);
            const QImage tile = kept.Tile(step.Scale, step.Visible);
            const QRect bounds(QPoint(0, 0), kept.ScaledSize(step.Scale));
            // Visible rectangles may run past the scaled picture, so only their part inside it
            // must lie within the tile.
            EXPECT_TRUE(QRect(kept.TileOrigin(), tile.size()).contains(step.Visible & bounds));
            // A new scale must give exactly what an object that never built a tile gives. Both are
            // converted to ARGB32 so that only the pixels are compared, not the storage format of
            // reused and new memory.
            if (step.Scale != lastScale) {
                TvaScaledPicture fresh;
                fresh.SetPicture(picture);
                const QImage expected = fresh.Tile(step.Scale, step.Visible);
                ASSERT_EQ(kept.TileOrigin(), fresh.TileOrigin());
                ASSERT_EQ(tile.size(), expected.size());
                EXPECT_EQ(tile.convertToFormat(QImage::Format_ARGB32), expected.convertToFormat(QImage::Format_ARGB32));
            } else {
                // Panned: room around what shows.
                EXPECT_GT(tile.width() * tile.height(), (step.Visible & bounds).width() * (step.Visible & bounds).height());
            }
            // At scale 1 the tile's corners, a pixel next to a corner and its centre must be the
            // picture's own pixels at the tile origin plus the offset. This catches a lost or
            // repeated edge row or column.
            if (step.Scale == 1.0) {
                const QPoint origin = kept.TileOrigin();
                for (const QPoint at : {QPoint(0, 0), QPoint(tile.width() - 1, 0), QPoint(0, tile.height() - 1),
                                        QPoint(tile.width() - 1, tile.height() - 1), QPoint(1, tile.height() - 2),
                                        QPoint(tile.width() / 2, tile.height() / 2)})
                    EXPECT_EQ(tile.pixel(at), picture.pixel(origin + at)) << at.x() << "," << at.y();
            }
            lastScale = step.Scale;
        }
        EXPECT_EQ(first, firstAsBuilt);
    }
}

TEST_F(PictureControlTest, SmallestScaleFitsThePictureAndCentresIt)
{
    // The expected smallest scale for the fixture's picture in its viewport, and also the scale
    // the control starts at.
    EXPECT_DOUBLE_EQ(fArea.MinScale(), std::min(400.0 / 801.0, 300.0 / 601.0));
    EXPECT_DOUBLE_EQ(fArea.Scale(), fArea.MinScale());
    const QRect onScreen = fArea.BitmapRect();
    EXPECT_TRUE(fArea.viewport()->rect().contains(onScreen));
    // Centred: the gaps left and right of the picture differ by at most one pixel, as an odd
    // leftover cannot split evenly.
    EXPECT_LE(std::abs(onScreen.left() - (400 - onScreen.right() - 1)), 1);

    // Nodes paint on the picture only: left and top edges in, right and bottom edges out.
    const double right = onScreen.left() + onScreen.width(), bottom = onScreen.top() + onScreen.height();
    // The clip area is half open. The left and top edges are in, a point 0.6 inside the right edge
    // is in, and the right edge itself and a point 0.6 left of the picture are out.
    EXPECT_TRUE(fArea.InPaintAreaClipRect(RvFPoint{double(onScreen.left()), double(onScreen.top())}));
    EXPECT_TRUE(fArea.InPaintAreaClipRect(RvFPoint{right - 1.0, bottom - 1.0}));
    EXPECT_TRUE(fArea.InPaintAreaClipRect(RvFPoint{right - 0.6, bottom - 1.4}));
    EXPECT_FALSE(fArea.InPaintAreaClipRect(RvFPoint{right, bottom - 1.0}));
    EXPECT_FALSE(fArea.InPaintAreaClipRect(RvFPoint{onScreen.left() - 0.6, double(onScreen.top())}));
}

// Each case states the expected smallest scale. Pictures no larger than the viewport get 1, larger
// ones a fraction. The largest scale is 2 in every case: setScale(10) and ZoomIn both stop there,
// and setScale(0) and ZoomOut stop at the smallest.
TEST(PictureControlZoom, LimitsFollowThePictureAndTheViewport)
{
    struct Case
    {
        QSize Picture, Viewport;
        double MinScale;
    } cases[] = {
        {{300, 200}, {400, 300}, 1.0},                           // smaller in both directions
        {{400, 300}, {400, 300}, 1.0},                           // exactly as large
        {{401, 100}, {400, 300}, 400.0 / 402.0},                 // wider only
        {{100, 900}, {400, 300}, 300.0 / 901.0},                 // taller only
        {{6000, 4000}, {400, 300}, std::min(400.0 / 6001.0, 300.0 / 4001.0)},
    };
    for (const Case &c : cases) {
        // A new control for each case, so no scale or viewport size carries over from the case
        // before.
        TvaGraphicsArea area;
        area.AssignPicture(vPositionPicture(c.Picture.width(), c.Picture.height()));
        vShowWithViewport(area, c.Viewport);
        EXPECT_DOUBLE_EQ(area.MinScale(), c.MinScale) << c.Picture.width() << "x" << c.Picture.height();
        EXPECT_DOUBLE_EQ(area.Scale(), c.MinScale);
        area.setScale(10.0);
        EXPECT_DOUBLE_EQ(area.Scale(), 2.0);
        area.ZoomIn();
        EXPECT_DOUBLE_EQ(area.Scale(), 2.0);
        area.setScale(0.0);
        EXPECT_DOUBLE_EQ(area.Scale(), c.MinScale);
        area.ZoomOut();
        EXPECT_DOUBLE_EQ(area.Scale(), c.MinScale);
    }
}

TEST(PictureControlZoom, EmptyViewportKeepsTheScaleAboveZero)
{
    TvaGraphicsArea area;
    area.AssignPicture(vPositionPicture(800, 600));
    vShowWithViewport(area, QSize(400, 300));
    // A minimised window or a hidden page leaves no room at all.
    area.resize(area.size() - area.viewport()->size());
    // Lets the resize be handled before the scales are read.
    QApplication::processEvents();
    ASSERT_TRUE(area.viewport()->size().isEmpty());
    EXPECT_GT(area.MinScale(), 0.0);
    EXPECT_GT(area.Scale(), 0.0);
    // Mapping must stay finite, so no step in it may divide by a zero scale.
    const RvFPoint p = area.ControlToBitmap(10, 10);
    EXPECT_TRUE(std::isfinite(p.X) && std::isfinite(p.Y));
}

// Without a picture the control is disabled, the smallest scale is 1 and ClampToBitmap returns its
// input unchanged.
TEST(PictureControlZoom, NoPictureMeansScaleOneAndNoClamping)
{
    TvaGraphicsArea area;
    EXPECT_FALSE(area.isEnabled());
    EXPECT_DOUBLE_EQ(area.MinScale(), 1.0);
    const RvFPoint p = area.ClampToBitmap(RvFPoint{-5.0, 1e6});
    EXPECT_EQ(p.X, -5.0);
    EXPECT_EQ(p.Y, 1e6);
    area.AssignPicture(vPositionPicture(10, 10));
    EXPECT_TRUE(area.isEnabled());
    // Assigning a null image takes the control back to having no picture.
    area.AssignPicture(QImage());
    EXPECT_FALSE(area.isEnabled());
    EXPECT_FALSE(area.BitmapAssigned());
}

// Edges are included. For example 800,600 stays as it is, 800.5,601 becomes 800,600, and -3,700
// becomes 0,600.
TEST_F(PictureControlTest, ClampToBitmapHoldsPointsOnThePictureEdgesIncluded)
{
    struct Case
    {
        RvFPoint In, Out;
    } cases[] = {
        {{-1.0, -0.5}, {0.0, 0.0}},   {{800.0, 600.0}, {800.0, 600.0}}, {{800.5, 601.0}, {800.0, 600.0}},
        {{12.25, 7.5}, {12.25, 7.5}}, {{-3.0, 700.0}, {0.0, 600.0}},
    };
    for (const Case &c : cases) {
        const RvFPoint out = fArea.ClampToBitmap(c.In);
        EXPECT_EQ(out.X, c.Out.X);
        EXPECT_EQ(out.Y, c.Out.Y);
    }
}

// Every notification is exactly one step, whatever its delta: x1.25 in, x0.8 out. From 1.0 the
// scale goes 1.25, 1.5625, 1.953125, then back down 1.5625, 1.25, 1.0. The clamp still holds the
// expectation to the limits.
TEST_F(PictureControlTest, EveryWheelNotificationIsOneZoomStepAboutTheCursor)
{
    fArea.setScale(1.0);
    struct Step
    {
        int Delta;
        double Factor;
    } steps[] = {{120, 1.25}, {1000, 1.25}, {1, 1.25}, {-120, 0.8}, {-5000, 0.8}, {-1, 0.8}};
    const QPoint cursor(250, 120);
    for (const Step &step : steps) {
        const double before = fArea.Scale();
        // The picture point under the cursor before the step should still be within one pixel of
        // the cursor after it, as scroll positions are whole pixels.
        const RvFPoint underCursor = fArea.ControlToBitmap(cursor.x(), cursor.y());
        vWheel(view(), cursor, step.Delta);
        EXPECT_DOUBLE_EQ(fArea.Scale(), std::clamp(before * step.Factor, fArea.MinScale(), 2.0)) << step.Delta;
        const RvFPoint after = fArea.BitmapToControl(underCursor);
        EXPECT_NEAR(after.X, cursor.x(), 1.0) << step.Delta;
        EXPECT_NEAR(after.Y, cursor.y(), 1.0) << step.Delta;
    }
}

TEST_F(PictureControlTest, TouchpadScrollsZoomByWhatTheyTurnAndTheirOpeningAndClosingNotificationsDoNot)
{
    fArea.setScale(1.0);
    // A scroll offset away from zero, so a change of scroll position by the empty notifications
    // would show.
    fArea.ScrollBy(100, 80);
    const QPoint cursor(250, 120);
    // Builds a wheel event with the given phase, pixel delta and angle delta at the cursor, as a
    // touchpad sends it.
    const auto touchpad = [&](Qt::ScrollPhase aPhase, QPoint aPixels, QPoint aAngle) {
        QWheelEvent event(QPointF(cursor), QPointF(view()->mapToGlobal(cursor)), aPixels, aAngle, Qt::NoButton,
                          Qt::NoModifier, aPhase, false);
        QApplication::sendEvent(view(), &event);
    };
    // Begin, end and phase-less notifications carrying no delta must change neither the scale nor
    // the scroll position.
    const QPoint scrolled = vScrollPos(fArea);
    touchpad(Qt::ScrollBegin, {}, {});
    touchpad(Qt::ScrollEnd, {}, {});
    touchpad(Qt::NoScrollPhase, {}, {});
    EXPECT_DOUBLE_EQ(fArea.Scale(), 1.0);
    EXPECT_EQ(vScrollPos(fArea), scrolled);

    // A touchpad that reports pixels but no angle still zooms one step in its direction.
    struct Case
    {
        QPoint Pixels;
        double Factor;
    } cases[] = {{{0, 3}, 1.25}, {{0, -2}, 0.8}, {{-4, 0}, 0.8}, {{6, 0}, 1.25}};
    for (const Case &c : cases) {
        const double before = fArea.Scale();
        touchpad(Qt::ScrollUpdate, c.Pixels, {});
        EXPECT_DOUBLE_EQ(fArea.Scale(), before * c.Factor) << c.Pixels.x() << "," << c.Pixels.y();
    }
}

// Ctrl with = or + zooms in one step, 1 to 1.25 to 1.5625. Ctrl with - zooms out one step, and -
// alone does nothing.
TEST_F(PictureControlTest, CtrlPlusAndMinusZoom)
{
    fArea.setScale(1.0);
    QTest::keyClick(&fArea, Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(fArea.Scale(), 1.25);
    QTest::keyClick(&fArea, Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(fArea.Scale(), 1.5625);
    QTest::keyClick(&fArea, Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(fArea.Scale(), 1.25);
    QTest::keyClick(&fArea, Qt::Key_Minus);
    EXPECT_DOUBLE_EQ(fArea.Scale(), 1.25);
}

TEST_F(PictureControlTest, PressingFreePictureAndMovingPansThePictureAlong)
{
    fArea.setScale(1.0);
    fArea.horizontalScrollBar()->setValue(200);
    fArea.verticalScrollBar()->setValue(150);
    // The picture point under the press, which must stay under the cursor while the pan runs.
    const RvFPoint grabbed = fArea.ControlToBitmap(200, 150);
    press({200, 150});
    EXPECT_TRUE(fArea.Panning());
    // LastClickPos holds the press in bitmap coordinates.
    EXPECT_EQ(fArea.LastClickPos().X, grabbed.X);
    EXPECT_EQ(fArea.LastClickPos().Y, grabbed.Y);
    move({170, 130});
    move({150, 100});
    const RvFPoint nowUnderCursor = fArea.ControlToBitmap(150, 100);
    EXPECT_DOUBLE_EQ(nowUnderCursor.X, grabbed.X);
    EXPECT_DOUBLE_EQ(nowUnderCursor.Y, grabbed.Y);
    release({150, 100});
    EXPECT_FALSE(fArea.Panning());
    // After the release, moves no longer pan. The drag went from 200,150 to 150,100, so each
    // scroll bar moved on by 50: 200 to 250 and 150 to 200.
    move({100, 50});
    EXPECT_EQ(vScrollPos(fArea), QPoint(250, 200));

    // A release that never arrives (a dialog took it): the first move without buttons ends the pan.
    press({100, 50});
    // A move whose button state is empty ends the pan before it scrolls, so the 10 pixels it moved
    // leave the scroll position unchanged.
    QMouseEvent buttonsUp(QEvent::MouseMove, QPointF(90, 40), QPointF(view()->mapToGlobal(QPoint(90, 40))),
                          Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view(), &buttonsUp);
    EXPECT_FALSE(fArea.Panning());
    EXPECT_EQ(vScrollPos(fArea), QPoint(250, 200));
    release({90, 40}); // QTest keeps its own record of held buttons
}

TEST_F(PictureControlTest, RightPressPansAndOnlyAStillRightClickOpensTheMenu)
{
    fArea.setScale(1.0);
    fArea.horizontalScrollBar()->setValue(100);
    QMenu menu;
    int menus = 0;
    fArea.setPopupMenu(&menu);
    fArea.SetOnBeforeMenuPopup([&](TvaGraphicsAreaControl *) { ++menus; });

    // A right drag of 20 pixels to the left pans, moving the scroll position from 100 to 120, and
    // opens no menu.
    press({200, 150}, Qt::RightButton);
    move({180, 150});
    release({180, 150}, Qt::RightButton);
    EXPECT_EQ(vScrollPos(fArea).x(), 120);
    EXPECT_EQ(menus, 0);

    // A right click that does not move opens the menu, as counted by the hook run before it pops
    // up.
    press({200, 150}, Qt::RightButton);
    release({200, 150}, Qt::RightButton);
    EXPECT_EQ(menus, 1);
    menu.hide();
}

// A handle with no menu of its own opens its item's menu, under a right click as from the keyboard;
// the keyboard opens the selected item's menu at the item, first entry highlighted, and with nothing
// selected the picture's own menu.
TEST_F(PictureControlTest, AHandleOpensItsItemsMenuAndTheKeyboardTheSelectedItemsAtIt)
{
    // Installed before the Shift+F10 press below.
    vInstallMenuKeys();
    fArea.setScale(1.0);
    QMenu pictureMenu, itemMenu;
    QAction *undistort = pictureMenu.addAction(QStringLiteral("Undistort"));
    // The separator comes first, so the first entry highlighted from the keyboard must be Cut, not
    // the separator.
    itemMenu.addSeparator();
    QAction *cut = itemMenu.addAction(QStringLiteral("Cut"));
    itemMenu.addAction(QStringLiteral("Join"));
    fArea.setPopupMenu(&pictureMenu);
    TvaControl item(*fArea.RootControl());
    item.setPopupMenu(&itemMenu);
    int itemMenus = 0;
    item.SetOnBeforeMenuPopup([&](TvaControl *, QMenu *) { ++itemMenus; });
    // The handle is a child of the item and has no menu of its own, so its item's menu is the one
    // expected.
    TvaMarker handle(item);
    handle.setSize({11.0, 11.0});
    const QPoint onHandle(250, 120);
    handle.setCentre(fArea.ControlToBitmap(onHandle.x(), onHandle.y()));
    // Drawn once before the clicks, so the handle is on screen where the press lands.
    frame();

    press(onHandle, Qt::RightButton);
    release(onHandle, Qt::RightButton);
    ASSERT_TRUE(itemMenu.isVisible()) << "a right click on the handle opens its item's menu";
    EXPECT_FALSE(pictureMenu.isVisible());
    EXPECT_EQ(itemMenus, 1);
    // Opened by the mouse, the menu highlights nothing.
    EXPECT_EQ(itemMenu.activeAction(), nullptr) << "nothing highlighted under the pointer";
    itemMenu.hide();

    fArea.UnselectAll();
    fArea.setFocus();
    QTest::keyClick(&fArea, Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_TRUE(pictureMenu.isVisible()) << "nothing selected: the picture's menu";
    EXPECT_EQ(pictureMenu.activeAction(), undistort);
    pictureMenu.hide();

    handle.setIsSelected(true);
    // The keyboard menu event is sent at the position the control reports through its input method
    // query.
    const QPoint pos = fArea.inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
    QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, pos, fArea.mapToGlobal(pos));
    QApplication::sendEvent(&fArea, &menuKey);
    ASSERT_TRUE(itemMenu.isVisible()) << "the selected handle's item's menu";
    EXPECT_EQ(itemMenus, 2);
    EXPECT_EQ(itemMenu.activeAction(), cut) << "its first entry highlighted";
    EXPECT_EQ(itemMenu.pos(), view()->mapToGlobal(onHandle)) << "opened at the handle";
    itemMenu.hide();
}

// Only the outer guard's end stops the update. Repaints inside either guard do not call the paint
// hook. The end itself does not paint either, as paints is still 0 until the next repaint.
TEST_F(PictureControlTest, ScreenUpdatesNestAndRepaintOnceAtTheEnd)
{
    int paints = 0;
    fArea.RootControl()->SetOnPaint([&](TvaControl *, TvaPaintBuffer &, TvaColorCanvas &) { ++paints; });
    {
        TvaScreenUpdateGuard outer(fArea);
        {
            TvaScreenUpdateGuard inner(fArea);
            fArea.viewport()->repaint();
        }
        fArea.viewport()->repaint();
        EXPECT_TRUE(fArea.ScreenUpdating());
    }
    EXPECT_EQ(paints, 0);
    EXPECT_FALSE(fArea.ScreenUpdating());
    fArea.viewport()->repaint();
    EXPECT_EQ(paints, 1);
}

// An unmatched end throws EvAssertion and leaves the count at zero, not minus one. Otherwise the
// following Begin would bring it back only to zero, and ScreenUpdating would stay false.
TEST_F(PictureControlTest, UnbalancedEndScreenUpdateIsAnAssertionFailure)
{
    try {
        fArea.EndScreenUpdate();
        FAIL() << "no exception";
    } catch (const EvAssertion &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Assertion failure"));
    }
    EXPECT_FALSE(fArea.ScreenUpdating());
    fArea.BeginScreenUpdate();
    EXPECT_TRUE(fArea.ScreenUpdating());
    fArea.EndScreenUpdate();
}

// The guard's end finds the update already ended and neither throws nor lowers the count again.
TEST_F(PictureControlTest, AGuardWhoseUpdateWasEndedAlreadyGoesQuietlyAlsoWhileAFailureUnwinds)
{
    {
        TvaScreenUpdateGuard guard(fArea);
        fArea.EndScreenUpdate(); // the bulk change ends the update itself
    }
    EXPECT_FALSE(fArea.ScreenUpdating());

    // The failure that unwinds through the guard is the one the caller hears.
    try {
        TvaScreenUpdateGuard guard(fArea);
        fArea.EndScreenUpdate();
        throw EvFile(QStringLiteral("the bulk change failed"));
    } catch (const EvException &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("the bulk change failed"));
    }
    EXPECT_FALSE(fArea.ScreenUpdating());
    // The count is balanced afterwards: one begin and one end leave no update running.
    fArea.BeginScreenUpdate();
    fArea.EndScreenUpdate();
    EXPECT_FALSE(fArea.ScreenUpdating());
}

// At scale 2 the picture fills the viewport, so the viewport rectangle is the visible picture.
// Within 4 pixels of an edge, and anywhere beyond it, the step is 5 toward that edge. For example
// x 4 gives -5, x 5 gives 0, x 395 gives 0 and x 396 gives 5. A corner outside the viewport steps
// on both axes.
TEST_F(PictureControlTest, EdgeScrollStepsTowardNearEdgesAndBeyond)
{
    fArea.setScale(2.0);
    const QRect visible = fArea.VisiblePictureRect();
    ASSERT_EQ(visible, fArea.viewport()->rect());
    struct Case
    {
        QPoint Pos, Step;
    } cases[] = {
        {{200, 150}, {0, 0}}, {{4, 150}, {-5, 0}},   {{5, 150}, {0, 0}},     {{-30, 150}, {-5, 0}},
        {{395, 150}, {0, 0}}, {{396, 150}, {5, 0}},  {{200, 2}, {0, -5}},    {{200, 296}, {0, 5}},
        {{-1, 900}, {-5, 5}}, {{450, -20}, {5, -5}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fArea.EdgeScrollStep(c.Pos), c.Step) << c.Pos.x() << "," << c.Pos.y();
}

TEST_F(PictureControlTest, EdgeScrollingRunsWhileARightPressIsHeldNearAnEdge)
{
    fArea.setScale(2.0);
    fArea.horizontalScrollBar()->setValue(400);
    press({200, 150}, Qt::RightButton);
    // A held right press turns on the constrained scroll.
    EXPECT_TRUE(fArea.ConstrainedScroll());
    // 398 is within the right edge band of the test above.
    move({398, 150});
    const int before = vScrollPos(fArea).x();
    // Scrolling runs on its own after the move, so the test waits for it rather than sending more
    // events.
    EXPECT_TRUE(vWaitUntil([&] { return vScrollPos(fArea).x() > before; }));
    release({398, 150}, Qt::RightButton);
    EXPECT_FALSE(fArea.ConstrainedScroll());
    const QPoint stopped = vScrollPos(fArea);
    // Once released, no further steps come. The position stays the same after 30 ms.
    QTest::qWait(30);
    EXPECT_EQ(vScrollPos(fArea), stopped);
}

TEST_F(PictureControlTest, PinchZoomKeepsThePointBetweenTheFingers)
{
    fArea.setScale(1.0);
    const QPoint centre(120, 220);
    const RvFPoint between = fArea.ControlToBitmap(centre.x(), centre.y());
    // PinchZoom multiplies the scale by its factor about the given control point: 1.0 becomes 1.5.
    fArea.PinchZoom(centre, 1.5);
    EXPECT_DOUBLE_EQ(fArea.Scale(), 1.5);
    const RvFPoint after = fArea.BitmapToControl(between);
    EXPECT_NEAR(after.X, centre.x(), 1.0);
    EXPECT_NEAR(after.Y, centre.y(), 1.0);

    // A touch pad's zoom gesture arrives as a native gesture on the viewport.
    const QPoint pad(200, 100);
    const RvFPoint underPad = fArea.ControlToBitmap(pad.x(), pad.y());
    // A zoom gesture value of 0.2 grows the scale by a fifth, as the expected 1.5 to 1.8 shows.
    QNativeGestureEvent zoom(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, QPointF(pad),
                             QPointF(pad), QPointF(view()->mapToGlobal(pad)), 0.2, QPointF());
    QApplication::sendEvent(view(), &zoom);
    EXPECT_DOUBLE_EQ(fArea.Scale(), 1.8);
    EXPECT_NEAR(fArea.BitmapToControl(underPad).X, pad.x(), 1.0);
    EXPECT_NEAR(fArea.BitmapToControl(underPad).Y, pad.y(), 1.0);

    // While a handle holds the mouse the picture does not change under it.
    TvaMarker marker(*fArea.RootControl());
    marker.setCentre(fArea.ControlToBitmap(300, 100));
    frame();
    press({300, 100});
    // The press on the marker gives it the mouse focus. While it holds that focus, the pinch is
    // ignored and the scale stays at 1.8.
    ASSERT_EQ(fArea.MouseFocusControl(), &marker);
    fArea.PinchZoom(centre, 1.2);
    EXPECT_DOUBLE_EQ(fArea.Scale(), 1.8);
    release({300, 100});
}

} // namespace

// The picture control's scroll bars paint with a clip, which changes which road the raster engine
// takes; they must show exactly what a plain scroll bar shows, across and along, at either end, in
// the middle, with a slider too small to grow and one that fills the groove, and also where only a
// part of the bar is repainted.
TEST(ScrollBar, PaintsWhatAPlainScrollBarPaints)
{
    for (const Qt::Orientation orientation : {Qt::Vertical, Qt::Horizontal}) {
        SCOPED_TRACE(orientation == Qt::Vertical ? "vertical" : "horizontal");
        const bool vertical = orientation == Qt::Vertical;
        // Both bars sit in one window of the same size, so each is painted into the same window
        // pixels and can be compared there.
        QWidget window;
        window.resize(vertical ? QSize(100, 760) : QSize(1000, 100));
        TvaScrollBar ours(orientation, &window);
        QScrollBar plain(orientation, &window);
        const QSize size = vertical ? QSize(16, 737) : QSize(937, 16);
        ours.setGeometry(QRect(QPoint(10, 10), size));
        plain.setGeometry(QRect(vertical ? QPoint(50, 10) : QPoint(10, 50), size));
        // Away from where earlier mouse events left the cursor: a bar under it is drawn lit.
        window.move(QCursor::pos() + QPoint(100, 100));
        window.show();
        QApplication::processEvents();
        struct State
        {
            const char *Name;
            int Maximum, PageStep, Value;
        };
        // The last state's page step equals the bar's length, with no range, so the slider fills
        // the groove.
        const State states[] = {
            {"at the start", 5000, 700, 0},       {"in the middle", 5000, 700, 2400},
            {"at the end", 5000, 700, 5000},      {"a slider at its smallest", 1000000, 10, 500000},
            {"no range: the slider fills the groove", 0, 737, 0},
        };
        for (const State &state : states) {
            SCOPED_TRACE(state.Name);
            // Both bars get the same range, page step and value before each comparison.
            for (QScrollBar *bar : {static_cast<QScrollBar *>(&ours), &plain}) {
                bar->setRange(0, state.Maximum);
                bar->setPageStep(state.PageStep);
                bar->setValue(state.Value);
            }
            // As on the screen: the window's own pixels, the whole bar and then a part of it.
            const QRect part = vertical ? QRect(0, 150, 16, 300) : QRect(150, 0, 300, 16);
            // Repaints the whole bar first, then only a part of it, with the same rectangle for
            // each bar.
            for (const QRect &repainted : {ours.rect(), part}) {
                ours.repaint(repainted);
                plain.repaint(repainted);
                // The window's pixels can only be read when its backing store paints into a
                // QImage. Otherwise the test is skipped.
                QPaintDevice *device = window.backingStore() ? window.backingStore()->paintDevice() : nullptr;
                if (!device || device->devType() != QInternal::Image)
                    GTEST_SKIP() << "the window's pixels cannot be read on this platform";
                const QImage &screen = *static_cast<const QImage *>(device);
                // Compares the window pixels under each bar's own geometry.
                EXPECT_EQ(screen.copy(ours.geometry()), screen.copy(plain.geometry()));
            }
            // Rendered elsewhere (a grab).
            EXPECT_EQ(ours.grab().toImage(), plain.grab().toImage());
        }
    }
}

// Checks that the picture control uses the clipped TvaScrollBar for both of its scroll bars.
TEST_F(PictureControlTest, BothScrollBarsAreTheOnesThatPaintWithAClip)
{
    EXPECT_NE(qobject_cast<TvaScrollBar *>(fArea.horizontalScrollBar()), nullptr);
    EXPECT_NE(qobject_cast<TvaScrollBar *>(fArea.verticalScrollBar()), nullptr);
}
