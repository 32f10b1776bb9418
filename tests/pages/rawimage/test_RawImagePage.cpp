/*
 * Exercises the raw image page's graphics area and frame view. The tests cover placing the
 * eight-point reference frame by Shift+click, double click or a held gesture, dragging handle 4,
 * which handles each calibration mode shows, the Q key's zoom tour, choosing frame dimensions, the
 * Undistort action, and a photograph's orientation tag. Most tests add an 800 x 600 photograph and
 * make it the active image. They render the area with vFrame so that the mapping between bitmap
 * and control is up to date. Screen positions come from bitmap points through onScreen.
 * storedPoint rereads the image's row from the project database into a fresh TvImage, so it shows
 * what was written rather than the object in memory.
 */
#include "AppFixture.h"
#include "frmTSUndistortImages.h"
#include "vekCore/GraphicsTestSupport.h"
#include "picture/vekGraphicsArea.h"
#include "picture/vekGraphicsNodes.h"
#include "widgets/vekTKEdit.h"

#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QImageReader>
#include <QScrollBar>

namespace {

class RawImagePage : public AppTest
{
protected:
    RawImagePage()
    {
        // Brings tab 1, the raw image page, to the front before any test runs.
        showWindow(1);
    }

    TvaGraphicsArea &area() const { return *rawPage().vaGraphicsArea1; }
    TvImageRFrameView &frameView() const { return rawPage().JPEGView().RFrameView(); }
    QWidget *view() const { return area().viewport(); }
    // The control position is rounded to a whole pixel. That rounding is why placed points are
    // later compared with a tolerance of 2.5 or through ControlToBitmap of the very pixel clicked.
    QPoint onScreen(const RvFPoint &aBitmap) const { return vRoundToPixel(area().BitmapToControl(aBitmap)); }
    // The active image, with a photograph of 800 x 600 pixels.
    TvImage *showImage(const QString &aName = QStringLiteral("Tray.jpg"))
    {
        TvImage *image = images().AddImage(photo(aName, 800, 600));
        images().GoToImage(image);
        // Renders once so the new picture's scale and offset are in place before any onScreen
        // call.
        vFrame(area());
        return image;
    }
    RvFPoint storedPoint(const TvImage &aImage, int aIdx) const
    {
        TvImage stored(images().ProjectPath());
        // The bytes stored in the image's row are loaded into a separate TvImage built on the same
        // project path. The frame it reports therefore comes from the database alone.
        stored.LoadFromBytes(vReadRow(*project().Database(), TvImage::RowTable(), aImage.IDGUID()).fData);
        return stored.RFrame()->getPoints(aIdx);
    }
    void key(Qt::Key aKey) { QTest::keyClick(&area(), aKey); }
};

TEST_F(RawImagePage, shiftClickPlacesTheFrameAndDraggingHandle4SpansTheRectangle)
{
    TvImage *image = showImage();
    EXPECT_FALSE(frameView().Graph()->Visible());
    EXPECT_TRUE(area().PassMouseMoveToControls());

    const QPoint at = onScreen({200, 150});
    QTest::mouseClick(view(), Qt::LeftButton, Qt::ShiftModifier, at);
    ASSERT_TRUE(image->RFrame()->Placed());
    EXPECT_TRUE(frameView().Graph()->Visible());
    // Compared against the exact bitmap point of the rounded pixel, not against (200, 150), so the
    // rounding cannot fail the check.
    EXPECT_TRUE(image->RFrame()->getPoints(0).Equal(area().ControlToBitmap(at.x(), at.y())));
    // Handle 4 lies on top of the pile, so the press that follows picks it up.
    vFrame(area());
    // ControlAt at the press point must return marker 4. Otherwise the press below would drag
    // another handle.
    EXPECT_EQ(area().ControlAt(at), frameView().Marker(4));

    const QPoint to = onScreen({600, 450});
    QTest::mousePress(view(), Qt::LeftButton, {}, at);
    QTest::mouseMove(view(), to);
    QTest::mouseRelease(view(), Qt::LeftButton, {}, to);
    const RvFPoint p0 = image->RFrame()->getPoints(0), p4 = image->RFrame()->getPoints(4);
    EXPECT_NEAR(p4.X, 600, 2.5);
    EXPECT_NEAR(p4.Y, 450, 2.5);
    // Corners 2 and 6 follow from 0 and 4. For example, with p0 = (200, 150) and p4 = (600, 450),
    // p2 becomes (600, 150) and p6 becomes (200, 450).
    EXPECT_TRUE(image->RFrame()->getPoints(2).Equal(RvFPoint{p4.X, p0.Y}));
    EXPECT_TRUE(image->RFrame()->getPoints(6).Equal(RvFPoint{p0.X, p4.Y}));
    // The marker moved with its point, so the view shows the dragged shape and not only the model.
    EXPECT_TRUE(frameView().Marker(2)->Centre().Equal(image->RFrame()->getPoints(2)));
    // Releasing the handle stored the image's row.
    EXPECT_TRUE(storedPoint(*image, 4).Equal(p4));
}

// The press that places the frame goes on as a drag of handle 4: one Shift+drag, or a double click
// held and dragged, spans the frame from where it was pressed to where it is let go. A gesture that
// does not move leaves all eight points on the point pressed.
TEST_F(RawImagePage, theGestureThatPlacesTheFrameSpansItWhenItDrags)
{
    // One gesture per case: its label, whether it begins with a double click, and where the button
    // is let go.
    struct Case
    {
        const char *fName;
        bool fDoubleClick;
        RvFPoint fReleaseAt;
    };
    const Case cases[] = {
        {"Shift+drag", false, {600, 450}},
        {"double click held and dragged", true, {500, 400}},
        {"Shift+click", false, {200, 150}},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fName);
        // A new file name each round, so every case adds and activates an image whose frame is not
        // yet placed.
        TvImage *image = showImage(QStringLiteral("Tray%1.jpg").arg(++n));
        const QPoint at = onScreen({200, 150});
        const QPoint to = onScreen(c.fReleaseAt);
        // For the Shift cases the modifier stays down through the release, as a user holding Shift
        // would do.
        const Qt::KeyboardModifiers keys = c.fDoubleClick ? Qt::NoModifier : Qt::ShiftModifier;
        if (c.fDoubleClick) {
            // A plain click and then the double click, the sequence the system delivers for a real
            // double click. The frame must be placed by the time the assertion below runs, before
            // any move.
            QTest::mouseClick(view(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(view(), Qt::LeftButton, {}, at);
        } else {
            QTest::mousePress(view(), Qt::LeftButton, keys, at);
        }
        ASSERT_TRUE(image->RFrame()->Placed());
        QTest::mouseMove(view(), to);
        QTest::mouseRelease(view(), Qt::LeftButton, keys, to);

        const RvFPoint p0 = image->RFrame()->getPoints(0), p4 = image->RFrame()->getPoints(4);
        EXPECT_NEAR(p0.X, 200, 2.5);
        EXPECT_NEAR(p0.Y, 150, 2.5);
        EXPECT_NEAR(p4.X, c.fReleaseAt.X, 2.5);
        EXPECT_NEAR(p4.Y, c.fReleaseAt.Y, 2.5);
        EXPECT_TRUE(image->RFrame()->getPoints(2).Equal(RvFPoint{p4.X, p0.Y}));
        EXPECT_TRUE(image->RFrame()->getPoints(6).Equal(RvFPoint{p0.X, p4.Y}));
        // Midpoint 3 lies halfway down the right edge. For the first case it is (600, 300).
        EXPECT_TRUE(image->RFrame()->getPoints(3).Equal(RvFPoint{p4.X, (p0.Y + p4.Y) / 2}));
        EXPECT_TRUE(frameView().Marker(4)->Centre().Equal(p4));
        EXPECT_FALSE(frameView().Marker(4)->Moving()) << "the release ends the drag";
        // Letting go stored the frame as spanned.
        EXPECT_TRUE(storedPoint(*image, 4).Equal(p4));
        // The mouse is free again: a move without a button moves no handle.
        QTest::mouseMove(view(), onScreen({700, 550}));
        // A move with no button down after the release must leave point 4 where the release put
        // it.
        EXPECT_TRUE(image->RFrame()->getPoints(4).Equal(p4));
    }
}

TEST_F(RawImagePage, aDoubleClickPlacesTheFrameAndWithoutAnImageNothingIsPlaced)
{
    // With no image there is no frame to show, so placing one does nothing visible.
    frameView().PlaceRFrame(100, 100);
    EXPECT_FALSE(frameView().Graph()->Visible());

    TvImage *image = showImage();
    vDoubleClick(view(), Qt::LeftButton, {}, onScreen({300, 200}));
    EXPECT_TRUE(image->RFrame()->Placed());
    EXPECT_NEAR(image->RFrame()->getPoints(0).X, 300, 2.5);
    EXPECT_TRUE(storedPoint(*image, 0).Equal(image->RFrame()->getPoints(0)));
}

TEST_F(RawImagePage, theCalibrationModeDecidesWhichHandlesShowAndTheYellowPolygonJoinsAllEight)
{
    TvImage *image = showImage();
    image->RFrame()->Place({100, 100});
    image->RFrame()->setPoints(4, {700, 500});
    image->RFrame()->setPoints(3, {760, 300}); // a midpoint pulled outward: the polygon bends there
    // Builds a string of eight digits, one per marker, with 1 for visible and 0 for hidden.
    const auto shown = [&] {
        QString result;
        for (int i = 0; i < 8; ++i)
            result += frameView().Marker(i)->Visible() ? QLatin1Char('1') : QLatin1Char('0');
        return result;
    };
    QComboBox &combo = *rawPage().cbxCalibrationMode;
    EXPECT_TRUE(combo.isEnabled());
    EXPECT_EQ(combo.currentText(), QStringLiteral("No frame"));
    // In "No frame" only the even markers show, the four corners 0, 2, 4 and 6.
    EXPECT_EQ(shown(), QStringLiteral("10101010"));

    combo.setCurrentIndex(0);
    // QComboBox emits activated only for user choices, so the signal is emitted by hand to run the
    // page's handler.
    emit combo.activated(0);
    EXPECT_EQ(image->Geometry()->CalibrationMode(), TvImage::cmCalculateObserverPosition);
    EXPECT_EQ(shown(), QStringLiteral("11111111"));
    // Set on the geometry rather than through the combo, which must then follow the model.
    image->Geometry()->setCalibrationMode(TvImage::cmUseFixedObserverPosition);
    EXPECT_EQ(combo.currentText(), QStringLiteral("No frame"));
    EXPECT_EQ(shown(), QStringLiteral("10101010"));

    // The polygon runs through the hidden midpoint 3 as well: yellow on the bent edge.
    const QImage screen = vFrame(area());
    // Corner 2 sits at (700, 100), and the edge bends through midpoint 3 at (760, 300). At y = 200
    // that edge passes x = 700 + (760 - 700) / 2 = 730, while x = 700 is where a straight
    // corner-to-corner edge would run.
    const QPoint onBend = vRoundToPixel(area().BitmapToControl(RvFPoint{730, 200}));
    const QPoint onStraight = vRoundToPixel(area().BitmapToControl(RvFPoint{700, 200}));
    // A pixel counts as yellow when red and green are above 200 and blue is below 80. The 3 x 3
    // search allows for line width and antialiasing.
    const auto yellowNear = [&](const QPoint &aAt) {
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy) {
                const QColor c = screen.pixelColor(aAt + QPoint(dx, dy));
                if (c.red() > 200 && c.green() > 200 && c.blue() < 80)
                    return true;
            }
        return false;
    };
    EXPECT_TRUE(yellowNear(onBend));
    EXPECT_FALSE(yellowNear(onStraight));
}

TEST_F(RawImagePage, qToursTheHandlesOfTheModeAndTheWholeImage)
{
    // A frame far enough from the photograph's edges for every handle to come to the middle.
    TvImage *image = images().AddImage(photo(QStringLiteral("Large.jpg"), 1600, 1200));
    images().GoToImage(image);
    image->RFrame()->Place({500, 400});
    image->RFrame()->setPoints(4, {1100, 800});
    const auto tour = [&](int aSteps) {
        std::vector<int> visited;
        for (int i = 0; i < aSteps; ++i) {
            // The index is read before Q is pressed because Q advances it. Index 8 stands for the
            // whole image.
            const int idx = frameView().NextZoomMarkerIdx();
            key(Qt::Key_Q);
            if (idx < 8) {
                // Zoomed right in, the handle in the middle of the view.
                EXPECT_DOUBLE_EQ(area().Scale(), area().MaxScale());
                const QPoint at = onScreen(frameView().Marker(idx)->Centre());
                // The handle's screen centre must be within 2 pixels (Manhattan distance) of the
                // viewport's centre.
                EXPECT_LE((at - view()->rect().center()).manhattanLength(), 2) << idx;
            } else {
                EXPECT_DOUBLE_EQ(area().Scale(), area().MinScale());
            }
            visited.push_back(idx);
        }
        return visited;
    };
    // In "No frame" the tour visits the four corners, then the whole image, and then starts over
    // at 0.
    EXPECT_EQ(tour(6), (std::vector<int>{0, 2, 4, 6, 8, 0}));
    image->Geometry()->setCalibrationMode(TvImage::cmCalculateObserverPosition);
    // ZoomOut resets the tour. Without it the next step would continue from 2, the index after the
    // last 0.
    frameView().ZoomOut();
    // In the observer-position mode the tour visits the corners, then the midpoints 1, 3, 5 and 7,
    // then the whole image.
    EXPECT_EQ(tour(10), (std::vector<int>{0, 2, 4, 6, 1, 3, 5, 7, 8, 0}));
    // Back to "No frame" with a midpoint next: the tour goes to the whole image.
    frameView().ZoomOut();
    tour(4);
    image->Geometry()->setCalibrationMode(TvImage::cmUseFixedObserverPosition);
    // After four steps the next stop is midpoint 1, which this mode hides. The next Q therefore
    // shows the whole image, and the tour restarts at 0.
    EXPECT_EQ(frameView().NextZoomMarkerIdx(), 1);
    key(Qt::Key_Q);
    EXPECT_DOUBLE_EQ(area().Scale(), area().MinScale());
    EXPECT_EQ(frameView().NextZoomMarkerIdx(), 0);

    // With a button held Q does nothing.
    QTest::mousePress(view(), Qt::RightButton, {}, QPoint(5, 5));
    key(Qt::Key_Q);
    EXPECT_EQ(frameView().NextZoomMarkerIdx(), 0);
    QTest::mouseRelease(view(), Qt::RightButton, {}, QPoint(5, 5));
}

TEST_F(RawImagePage, choosingFrameDimensionsSavesTheProjectAndShowsWholeMillimetres)
{
    TvImage *image = showImage();
    QComboBox &combo = *rawPage().cbxFrame;
    // Two frames to choose from, and index -1 means none is chosen yet.
    EXPECT_EQ(combo.count(), 2);
    EXPECT_EQ(combo.currentIndex(), -1);
    EXPECT_EQ(rawPage().edtFrLen->text(), QString());
    combo.setCurrentIndex(1);
    EXPECT_EQ(image->FrameDim(), frame(1));
    // Frame 1's sizes are shown in whole millimetres: 1500 by 450 by 50.
    EXPECT_EQ(rawPage().edtFrLen->text(), QStringLiteral("1500 mm"));
    EXPECT_EQ(rawPage().edtFrWidth->text(), QStringLiteral("450 mm"));
    EXPECT_EQ(rawPage().edtFrBlockHeight->text(), QStringLiteral("50 mm"));
    TvImage stored(images().ProjectPath());
    // The row is reread from the database, so the choice must have been saved, not just set on the
    // image.
    stored.LoadFromBytes(vReadRow(*project().Database(), TvImage::RowTable(), image->IDGUID()).fData);
    EXPECT_EQ(stored.FrameDimIDGUID(), frame(1)->IDGUID());

    // No project: nothing to choose and nothing to edit.
    fModel.ProjectContainer().CloseProject();
    EXPECT_FALSE(combo.isEnabled());
    EXPECT_EQ(combo.count(), 0);
    EXPECT_FALSE(rawPage().edtFrLen->isEnabled());
    EXPECT_FALSE(rawPage().cbxCalibrationMode->isEnabled());
    // The area holds no bitmap once the project is gone.
    EXPECT_FALSE(area().BitmapAssigned());
    rawPage().UpdateActions();
    EXPECT_FALSE(rawPage().actnImageUndistort->isEnabled());
}

TEST_F(RawImagePage, undistortInThePicturesMenuOpensTheRectificationChoiceOnTheProject)
{
    TvImage *image = showImage();
    // A frame dimension chosen and the frame placed from (100, 100) to (700, 500), which enables
    // Undistort on this page.
    image->setFrameDim(frame(0));
    image->RFrame()->Place({100, 100});
    image->RFrame()->setPoints(4, {700, 500});
    rawPage().UpdateActions();
    ASSERT_TRUE(rawPage().actnImageUndistort->isEnabled());
    QStringList listed;
    // Replaces the modal run of the dialog. It records the images offered, presses OK and returns
    // 1 as the dialog's accepted code.
    fUi->fOnExecDialog = [&](QDialog &aDialog) {
        auto &dialog = dynamic_cast<Tfrm_TSUndistortImages &>(aDialog);
        for (int i = 0; i < dialog.chkBxSelectImagesForUndistortion->count(); ++i)
            listed << dialog.chkBxSelectImagesForUndistortion->item(i)->text();
        dialog.btnOK->click();
        return 1;
    };
    rawPage().actnImageUndistort->trigger();
    EXPECT_EQ(listed, QStringList{QStringLiteral("Tray.jpg")});
    // OK starts the rectification of the only image offered.
    EXPECT_EQ(fModel.Undistorter().ImageCurrentlyBeingUndistorted(), image);
}

TEST_F(RawImagePage, thePhotographIsShownAsStoredWhateverItsOrientationTagSays)
{
    // A photograph tagged "turn a quarter right" (orientation 6): shown turned, every reference
    // point would land on another pixel of the file.
    const QString file = fDir.File(QStringLiteral("Turned.jpg"));
    QImage picture(120, 60, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    // A plain 120 x 60 picture with no orientation tag is written first.
    ASSERT_TRUE(picture.save(file, "jpg"));
    QByteArray jpeg = readFile(file);
    // The tag's bytes go in at offset 2, directly after the JPEG start-of-image marker, so they
    // come before every segment the encoder wrote.
    jpeg.insert(2, hexBytes("FFE1 0022 457869660000 49492A0008000000 0100 120103000100000006000000 00000000"));
    writeFile(file, jpeg);
    QImageReader tagged(file);
    tagged.setAutoTransform(true);
    // With auto-transform on, Qt's reader turns the picture to 60 x 120. This proves the file
    // carries the tag before the page is tested.
    ASSERT_EQ(tagged.read().size(), QSize(60, 120)) << "the tag is there and honoured when asked";

    TvImage *image = images().AddImage(file);
    images().GoToImage(image);
    // The page shows the picture in the pixel layout of the file, ignoring the tag.
    EXPECT_EQ(area().Picture().size(), QSize(120, 60));
}

} // namespace
