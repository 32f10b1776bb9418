#include "DataInputFixture.h"
#include "frmDataEntryRow.h"
#include "vekDataInputGrids.h"
#include "vekTemplateGrids.h"

#include "images/vekImageFiles.h"
#include "persistence/vekNumberFormat.h"
#include "project/vekKRDatabase.h"
#include "widgets/vekGridKit.h"

#include <QClipboard>
#include <QDialog>
#include <QPushButton>
#include <QLabel>
#include <sqlite3.h>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QStatusBar>
#include <QScreen>
#include <QTabBar>
#include <QTableView>
#include <QTabWidget>
#include <QTreeWidget>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <tuple>

// The Data Input page with its mouse gestures and keys made by QTest on the picture's viewport,
// over one rectified tray.

namespace {

// How many elements of each kind the project holds.
struct Counts
{
    int fFree = 0, fPoints = 0, fStructures = 0, fEnds = 0, fIntervals = 0, fBlocks = 0, fSegments = 0, fSpacers = 0;
    bool operator==(const Counts &) const = default;
};

void PrintTo(const Counts &c, std::ostream *os)
{
    *os << "{free " << c.fFree << ", points " << c.fPoints << ", structures " << c.fStructures << ", ends " << c.fEnds
        << ", intervals " << c.fIntervals << ", blocks " << c.fBlocks << ", segments " << c.fSegments << ", spacers "
        << c.fSpacers << "}";
}

Counts countsOf(TvKRProject &aProject)
{
    TvKRItemLogs &items = aProject.ItemLogs();
    return {items.FreeItemLog().Count(),      items.PointItemLog().Count(),        items.StructureLog().Count(),
            items.ContIntervalLog().Count(),  items.DiscreteIntervalLog().Count(), aProject.CoreBlockLog().Count(),
            aProject.SegmentLog().Count(),    aProject.SpacerLog().Count()};
}

// One more of the kind of aType.
Counts plusOne(TvDataMarker::TvDataType aType)
{
    Counts c;
    int *fields[] = {&c.fFree, &c.fPoints, &c.fStructures, &c.fEnds, &c.fIntervals, &c.fBlocks, &c.fSegments, &c.fSpacers};
    ++*fields[aType - 1];
    return c;
}

enum class Gesture { Press, DoubleClick };

struct GestureCase
{
    const char *fName;
    int fMarker; // 0: "<None>"
    Gesture fGesture;
    Qt::KeyboardModifiers fKeys;
    bool fPlaces;
    bool fPopUp;
};

class PageGestures : public DataInputTest, public ::testing::WithParamInterface<GestureCase>
{
};

} // namespace

TEST_P(PageGestures, onEmptyPictureTheShiftStateDecidesWhatIsPlaced)
{
    const GestureCase &c = GetParam();
    choose(c.fMarker ? marker(TvDataMarker::TvDataType(c.fMarker)) : nullptr);
    const Counts before = countsOf(project());
    const QPoint spot = at(200, 160);
    if (c.fGesture == Gesture::Press) {
        click(spot, c.fKeys);
    } else {
        QTest::mouseMove(view(), spot);
        vFrame(area());
        QTest::mouseDClick(view(), Qt::LeftButton, c.fKeys, spot);
        // The release that ends the second press, as the desktop sends it.
        release(spot, c.fKeys);
    }

    Counts expected = before;
    if (c.fPlaces) {
        const Counts one = plusOne(TvDataMarker::TvDataType(c.fMarker));
        expected = {before.fFree + one.fFree,       before.fPoints + one.fPoints,   before.fStructures + one.fStructures,
                    before.fEnds + one.fEnds,       before.fIntervals + one.fIntervals, before.fBlocks + one.fBlocks,
                    before.fSegments + one.fSegments, before.fSpacers + one.fSpacers};
    }
    EXPECT_EQ(countsOf(project()), expected);
    ASSERT_EQ(fForms->fShown.size(), c.fPopUp ? 1u : 0u);
    if (c.fPopUp) {
        EXPECT_TRUE(fForms->fShown[0].fPressEnded) << "the form opened while the press was held";
    }
    // The picture has the keyboard, so that Q and R work next; or a new box on it has, to take
    // the depth or length typed next.
    QWidget *focus = QApplication::focusWidget();
    EXPECT_TRUE(focus == &area() || (focus && area().isAncestorOf(focus)));
}

INSTANTIATE_TEST_SUITE_P(
    Table, PageGestures,
    ::testing::Values(
        GestureCase{"ShiftFree", TvDataMarker::dmFree, Gesture::Press, Qt::ShiftModifier, true, true},
        GestureCase{"ShiftPoint", TvDataMarker::dmPoint, Gesture::Press, Qt::ShiftModifier, true, true},
        GestureCase{"ShiftStructure", TvDataMarker::dmStructure, Gesture::Press, Qt::ShiftModifier, true, true},
        GestureCase{"ShiftEndPoint", TvDataMarker::dmContinuousInterval, Gesture::Press, Qt::ShiftModifier, true, true},
        GestureCase{"ShiftInterval", TvDataMarker::dmDiscreteInterval, Gesture::Press, Qt::ShiftModifier, true, true},
        GestureCase{"ShiftCoreBlock", TvDataMarker::dmCoreBlock, Gesture::Press, Qt::ShiftModifier, true, false},
        // A click without a drag leaves no segment of no length behind.
        GestureCase{"ShiftSegmentWithoutDrag", TvDataMarker::dmSegment, Gesture::Press, Qt::ShiftModifier, false, false},
        GestureCase{"ShiftSpacer", TvDataMarker::dmSpacer, Gesture::Press, Qt::ShiftModifier, true, false},
        GestureCase{"ShiftWithNone", 0, Gesture::Press, Qt::ShiftModifier, false, false},
        GestureCase{"ShiftCtrlPlacesNothing", TvDataMarker::dmPoint, Gesture::Press,
                    Qt::ShiftModifier | Qt::ControlModifier, false, false},
        GestureCase{"PlainClickPlacesNothing", TvDataMarker::dmPoint, Gesture::Press, Qt::NoModifier, false, false},
        GestureCase{"AltWithSegmentMarker", TvDataMarker::dmSegment, Gesture::Press, Qt::AltModifier, false, false},
        GestureCase{"AltWithCoreBlockMarker", TvDataMarker::dmCoreBlock, Gesture::Press, Qt::AltModifier, true, false},
        GestureCase{"DoubleClickPlaces", TvDataMarker::dmStructure, Gesture::DoubleClick, Qt::NoModifier, true, true}),
    [](const ::testing::TestParamInfo<GestureCase> &aInfo) { return std::string(aInfo.param.fName); });

TEST_F(DataInputTest, theFormOfADoubleClickedElementOpensOnceThePressHasEnded)
{
    TvFreeItem *item = items().FreeItemLog().PlaceFreeItem(marker(TvDataMarker::dmFree), {200, 60});
    item->setSelected(false);
    items().FreeItemLog().Transmit();
    vFrame(area());
    TvFreeItemGraphicView *itemView = fPage.UImageView().FreeItemSyncer().ViewOf(item);
    ASSERT_NE(itemView, nullptr);
    // A pixel of the item's label on screen.
    QPoint onLabel(-1, -1);
    for (int y = 20; y < 100 && onLabel.x() < 0; ++y)
        for (int x = 180; x < 260 && onLabel.x() < 0; ++x)
            if (area().ControlAt(QPoint(x, y)) == &itemView->PositionMarker())
                onLabel = QPoint(x, y);
    ASSERT_GE(onLabel.x(), 0);

    QTest::mouseDClick(view(), Qt::LeftButton, {}, onLabel);
    release(onLabel);
    ASSERT_EQ(fForms->fShown.size(), 1u);
    EXPECT_EQ(fForms->fShown[0].fElement, item);
    EXPECT_TRUE(fForms->fShown[0].fPressEnded);
}

TEST_F(DataInputTest, placingRunsTheCoreCalculationAndOutsideThePictureNothingHappens)
{
    TvCoreBlock *block = project().CoreBlockLog().PlaceCoreBlock(marker(TvDataMarker::dmCoreBlock), fImage,
                                                                 {30, 100}, true);
    block->setCoreBlockDepthM(12.0);
    TvSegment *segment = project().SegmentLog().PlaceSegment(marker(TvDataMarker::dmSegment), fImage, {40, 100});
    segment->setEndPoint({340, 100});
    project().Core().DoFullCalculation();

    choose(marker(TvDataMarker::dmPoint));
    click(at(140, 100), Qt::ShiftModifier);
    ASSERT_EQ(items().PointItemLog().Count(), 1);
    // 100 pixels along the segment at 1000 pixels a metre, with no refresh asked for.
    EXPECT_NEAR(items().PointItemLog().Elements()[0]->StdDepthM(), 12.1, 1e-3);

    // Off the picture (the viewport is larger than the scaled image once zoomed out).
    area().setScale(area().MinScale() / 2.0);
    area().setScale(0.5);
    const QPoint beyond = at(450, 100);
    ASSERT_FALSE(area().InPaintAreaClipRect(RvFPoint{double(beyond.x()), double(beyond.y())}));
    fPage.placeItemInImage(beyond.x(), beyond.y());
    EXPECT_EQ(items().PointItemLog().Count(), 1);
}

namespace {

// Does aWork whenever aRadio transmits.
struct OnTransmit : TvRadio
{
    OnTransmit(TvRadio *aRadio, std::function<void()> aWork) : fWork(std::move(aWork)) { ListenTo(aRadio); }
    ~OnTransmit() override { StopListeningToAll(); }
    std::function<void()> fWork;

protected:
    void doReceive(TvRadio *) override { fWork(); }
};

} // namespace

TEST_F(DataInputTest, onlyTheUsersChoiceOfComboEntryChangesTheActiveMarker)
{
    choose(marker(TvDataMarker::dmStructure));
    EXPECT_EQ(fPage.activeDataMarker(), marker(TvDataMarker::dmStructure));
    // The program setting the combo box is no choice of the user's.
    fPage.cbxDataMarkerSelect->setCurrentIndex(fPage.cbxDataMarkerSelect->findText(QStringLiteral("Point")));
    EXPECT_EQ(fPage.activeDataMarker(), marker(TvDataMarker::dmStructure));
    choose(nullptr);
    EXPECT_EQ(fPage.activeDataMarker(), nullptr);
    EXPECT_EQ(fPage.cbxDataMarkerSelect->currentText(), QStringLiteral("<None>"));
}

TEST_F(DataInputTest, aPressPutsBackTheUsersTemplateTabSilentlyAndShowsThePage)
{
    auto *tabs = fPage.PageControl1;
    tabs->addTab(new QWidget, QStringLiteral("Points"));
    tabs->addTab(new QWidget, QStringLiteral("Structures"));
    tabs->setCurrentIndex(0);
    QTabWidget pages;
    QWidget *other = new QWidget;
    pages.addTab(other, QStringLiteral("Summary"));
    pages.addTab(new QWidget, QStringLiteral("Data Input"));
    fModel.TabController().fPageControl = &pages;
    fModel.TabController().fDatainputTab = pages.widget(1);
    pages.setCurrentIndex(0);
    choose(marker(TvDataMarker::dmStructure));

    int tabSignals = 0;
    QObject::connect(tabs, &QTabWidget::currentChanged, tabs, [&](int) { ++tabSignals; });
    // Something following the log brings another tab up while the press runs.
    bool switched = false;
    OnTransmit switcher(&items().StructureLog(), [&] {
        if (!std::exchange(switched, true))
            tabs->setCurrentIndex(1);
    });
    click(at(200, 160), Qt::ShiftModifier);

    EXPECT_EQ(items().StructureLog().Count(), 1);
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(tabSignals, 1) << "putting the tab back looked like a change of the user's";
    EXPECT_EQ(pages.currentIndex(), 1);
    fModel.TabController().fPageControl = nullptr;
    fModel.TabController().fDatainputTab = nullptr;
}

TEST_F(DataInputTest, deletingASelectionIsOneTransactionAndOneTransmissionPerLog)
{
    TvSegment *segment = project().SegmentLog().PlaceSegment(marker(TvDataMarker::dmSegment), fImage, {40, 100});
    segment->setEndPoint({340, 100});
    segment->SaveToDB(project().Database());
    TvPointItem *point = items().PointItemLog().PlacePointItem(marker(TvDataMarker::dmPoint), segment, {100, 100});
    TvPointItem *loose = items().PointItemLog().PlacePointItem(marker(TvDataMarker::dmPoint), fImage, {100, 160});
    TvStructure *kept = items().StructureLog().PlaceStructure(marker(TvDataMarker::dmStructure), fImage, {300, 160});
    TvDiscreteInterval *interval =
        items().DiscreteIntervalLog().PlaceInterval(marker(TvDataMarker::dmDiscreteInterval), fImage, {250, 160});
    TvFreeItem *free = items().FreeItemLog().PlaceFreeItem(marker(TvDataMarker::dmFree), {200, 40});
    project().Save();
    area().UnselectAll();
    vFrame(area());
    const QUuid keptID = kept->IDGUID();

    // The selection as the views hand it to the page.
    for (TvImageElement *e : std::initializer_list<TvImageElement *>{segment, loose, free})
        fPage.addToSelectedList(e);
    fPage.addToSelectedList(interval);
    fPage.UpdateActions();
    EXPECT_TRUE(fPage.actnDeleteSelected->isEnabled());

    fUi->fMessageAnswer = QMessageBox::No;
    fPage.actnDeleteSelected->trigger();
    EXPECT_EQ(fUi->fMessages, QStringList{QStringLiteral("Delete selected items?")});
    EXPECT_EQ(countsOf(project()).fPoints, 2);

    fUi->fMessageAnswer = QMessageBox::Yes;
    TransmitCounter pointLog(&items().PointItemLog());
    TransmitCounter segmentLog(&project().SegmentLog());
    TransmitCounter intervalLog(&items().DiscreteIntervalLog());
    int commits = 0;
    sqlite3 *db = project().Database()->SQLiteDB().Handle();
    sqlite3_commit_hook(
        db, [](void *aCount) { return ++*static_cast<int *>(aCount), 0; }, &commits);
    fPage.actnDeleteSelected->trigger();
    sqlite3_commit_hook(db, nullptr, nullptr);

    // The segment took its point with it; the structure was not selected.
    EXPECT_EQ(items().PointItemLog().Count(), 0);
    EXPECT_EQ(project().SegmentLog().Count(), 0);
    EXPECT_EQ(items().FreeItemLog().Count(), 0);
    EXPECT_EQ(items().DiscreteIntervalLog().Count(), 0);
    EXPECT_EQ(items().StructureLog().Count(), 1);
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(pointLog.fCount, 1);
    EXPECT_EQ(segmentLog.fCount, 1);
    EXPECT_EQ(intervalLog.fCount, 1);
    EXPECT_TRUE(fPage.IESelectionTracker().SelectedListEmpty());
    EXPECT_TRUE(fPage.DISelectionTracker().SelectedListEmpty());
    (void)point;

    // What a second reader of the file finds.
    fModel.ProjectContainer().CloseProject();
    fModel.ProjectContainer().OpenProject(projectFile());
    EXPECT_EQ(countsOf(project()), (Counts{0, 0, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(items().StructureLog().Elements()[0]->IDGUID(), keptID);
}

TEST_F(DataInputTest, qTakesTheTourOfTheExtentCornersAndRResetsSelectedStructuresOnYes)
{
    TvaGraphicsArea &a = area();
    click(at(5, 195)); // the picture takes the keyboard
    // Zoomed in, a corner near the picture's edge comes as near the middle as scrolling allows.
    const auto shown = [&](double aX, double aY) {
        return view()->rect().contains(vRoundToPixel(a.BitmapToControl(RvFPoint{aX, aY})));
    };
    QTest::keyClick(&a, Qt::Key_Q);
    EXPECT_DOUBLE_EQ(a.Scale(), a.MaxScale());
    EXPECT_TRUE(shown(10, 10));
    EXPECT_FALSE(shown(390, 190));
    QTest::keyClick(&a, Qt::Key_Q);
    EXPECT_TRUE(shown(390, 190));
    EXPECT_FALSE(shown(10, 10));
    QTest::keyClick(&a, Qt::Key_Q);
    EXPECT_DOUBLE_EQ(a.Scale(), a.MinScale());
    QTest::keyClick(&a, Qt::Key_Q, Qt::ShiftModifier); // a capital Q as well
    EXPECT_TRUE(shown(10, 10));
    EXPECT_FALSE(shown(390, 190));
    // Another image starts the tour afresh, zoomed out.
    const QString photo = fDir.File(QStringLiteral("Camera/T2.jpg"));
    vWriteJPEG(photo, 400, 200);
    TvImage *second = project().ImageContainer().AddImage(photo);
    ASSERT_NE(second, nullptr);
    rectify(*second);
    project().ImageContainer().setActiveImageIdx(1);
    EXPECT_DOUBLE_EQ(a.Scale(), a.MinScale());
    EXPECT_EQ(fPage.UImageView().EFrameView().NextZoomMarkerIdx(), 0);
    project().ImageContainer().setActiveImageIdx(0);
    a.setScale(1.0);

    // R: a moved structure goes back to where its marker was placed, only on Yes.
    TvSegment *segment = project().SegmentLog().PlaceSegment(marker(TvDataMarker::dmSegment), fImage, {40, 100});
    segment->setEndPoint({340, 100});
    TvStructure *structure = items().StructureLog().PlaceStructure(marker(TvDataMarker::dmStructure), segment, {200, 100});
    const auto planePoint = [&] { return structure->getPlanePoint(0); };
    const RvFPoint placed = planePoint();
    structure->setPlanePoint(0, RvFPoint{placed.X + 15, placed.Y - 10});
    fPage.addToSelectedList(structure);
    fPage.addToSelectedList(segment);
    fUi->fMessageAnswer = QMessageBox::No;
    a.setFocus();
    QTest::keyClick(&a, Qt::Key_R);
    EXPECT_EQ(fUi->fMessages.last(), QStringLiteral("Reset selected structures?"));
    EXPECT_NEAR(planePoint().X, placed.X + 15, 1e-9);
    fUi->fMessageAnswer = QMessageBox::Yes;
    QTest::keyClick(&a, Qt::Key_R);
    EXPECT_NEAR(planePoint().X, placed.X, 1e-9);
    EXPECT_NEAR(planePoint().Y, placed.Y, 1e-9);
}

TEST_F(DataInputTest, theRectifiedFileIsDecodedOncePerChangeAndAnUndecodableOneClearsThePicture)
{
    TvUndistortedJPEGView &jpeg = fPage.UImageView().JPEGView();
    const int decoded = jpeg.DecodeCount();
    EXPECT_TRUE(area().BitmapAssigned());
    // Edits of the image's geometry, frames and dividers transmit the image; the file is the same.
    fImage->Geometry()->setCoreOffsetM(0.001);
    fImage->CoreTrayDividers()->setChannelCount(3);
    fImage->Transmit();
    EXPECT_EQ(jpeg.DecodeCount(), decoded);

    // A file that is not a picture: no stale pixels, and the page says why.
    QFile file(fImage->getUndistortedImageFileName());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("not a picture, certainly not a JPEG one");
    file.close();
    fImage->Transmit();
    EXPECT_EQ(jpeg.DecodeCount(), decoded + 1);
    EXPECT_FALSE(area().BitmapAssigned());
    EXPECT_TRUE(jpeg.ErrorText().contains(QStringLiteral("cannot be read")));
    EXPECT_TRUE(fPage.lblPictureMessage->isVisible());
    EXPECT_TRUE(fPage.lblPictureMessage->text().contains(fImage->Name()));

    // Rectified again: the picture is back and the message gone.
    rectify(*fImage, QColor(200, 30, 30));
    EXPECT_TRUE(area().BitmapAssigned());
    EXPECT_TRUE(jpeg.ErrorText().isEmpty());
    EXPECT_FALSE(fPage.lblPictureMessage->isVisible());
}

namespace {

// Lets every decode still running end and its picture reach the page.
void settleDecodes()
{
    TvUndistortedJPEGView::WaitForDecodes();
    QApplication::processEvents();
}

// A rectified file of aSize in one colour for aImage, as the rectification leaves it.
void writeRectified(TvImage &aImage, const TestDir &aDir, QSize aSize, const QColor &aFill)
{
    const QString file = aDir.File(QStringLiteral("large.jpg"));
    QImage picture(aSize, QImage::Format_RGB32);
    picture.fill(aFill);
    ASSERT_TRUE(picture.save(file, "JPEG"));
    aImage.CopyUndistortedFileToUndistortedFolder(file);
    aImage.Geometry()->setPixPerMetre(1000.0);
    aImage.Transmit();
}

bool near(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) < 12 && std::abs(a.green() - b.green()) < 12 && std::abs(a.blue() - b.blue()) < 12;
}

} // namespace

// Every file is decoded off the GUI thread here, as a 48-megapixel one is.
TEST_F(DataInputTest, aLargeFileIsDecodedOffTheGuiThreadOnceAndTheLastImageAskedForIsShown)
{
    TvUndistortedJPEGView &jpeg = fPage.UImageView().JPEGView();
    jpeg.setBackgroundDecodeFrom(0);
    const QString photo = fDir.File(QStringLiteral("Camera/T2.jpg"));
    vWriteJPEG(photo, 400, 200);
    TvImage *second = project().ImageContainer().AddImage(photo);
    rectify(*second, QColor(30, 30, 200));
    // The first tray's file is the larger: a decode of it started before a switch ends after the
    // decode of the second, and must not take the picture.
    writeRectified(*fImage, fDir, QSize(2400, 1200), QColor(200, 30, 30));
    EXPECT_TRUE(jpeg.Decoding());
    EXPECT_FALSE(area().BitmapAssigned()); // the earlier picture of the tray is not left meanwhile
    EXPECT_TRUE(fPage.lblPictureMessage->isVisible());
    EXPECT_TRUE(fPage.lblPictureMessage->text().startsWith(QStringLiteral("Loading")));
    settleDecodes();
    ASSERT_TRUE(area().BitmapAssigned());
    EXPECT_EQ(area().Picture().size(), QSize(2400, 1200));
    EXPECT_FALSE(fPage.lblPictureMessage->isVisible());

    // Quick switches between the trays: the last one asked for is the one shown.
    for (int idx : {1, 0, 1, 0, 1})
        project().ImageContainer().setActiveImageIdx(idx);
    EXPECT_FALSE(area().BitmapAssigned());
    settleDecodes();
    ASSERT_TRUE(area().BitmapAssigned());
    EXPECT_EQ(area().Picture().size(), QSize(400, 200));
    EXPECT_TRUE(near(area().Picture().pixelColor(200, 100), QColor(30, 30, 200)));
    EXPECT_FALSE(jpeg.Decoding());
    // A decode that has ended, its picture still on the way, when another tray is asked for whose
    // small file is decoded at once: the late picture is not this tray's.
    jpeg.setBackgroundDecodeFrom(1'000'000);
    project().ImageContainer().setActiveImageIdx(0);
    TvUndistortedJPEGView::WaitForDecodes();
    project().ImageContainer().setActiveImageIdx(1);
    EXPECT_TRUE(area().BitmapAssigned());
    settleDecodes();
    EXPECT_EQ(area().Picture().size(), QSize(400, 200));
    EXPECT_TRUE(near(area().Picture().pixelColor(200, 100), QColor(30, 30, 200)));

    jpeg.setBackgroundDecodeFrom(0);

    // Edits of the shown image transmit it; its file is not decoded again, during a decode or after.
    const int decoded = jpeg.DecodeCount();
    second->Geometry()->setCoreOffsetM(0.002);
    second->Transmit();
    settleDecodes();
    EXPECT_EQ(jpeg.DecodeCount(), decoded);
    writeRectified(*second, fDir, QSize(600, 300), QColor(30, 200, 30));
    second->Transmit();
    second->CoreTrayDividers()->setChannelCount(2);
    EXPECT_EQ(jpeg.DecodeCount(), decoded + 1);
    settleDecodes();
    EXPECT_EQ(jpeg.DecodeCount(), decoded + 1);
    EXPECT_EQ(area().Picture().size(), QSize(600, 300));
}

// A file whose header reads but whose pixels cannot be had: it declares 60000 x 60000 pixels,
// more than the reader will allocate.
TEST_F(DataInputTest, aFileThatFailsToDecodeOffTheGuiThreadClearsThePictureAndSaysWhy)
{
    TvUndistortedJPEGView &jpeg = fPage.UImageView().JPEGView();
    jpeg.setBackgroundDecodeFrom(0);
    QFile file(fImage->getUndistortedImageFileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    file.close();
    const qsizetype frame = bytes.indexOf(QByteArray::fromHex("FFC0"));
    ASSERT_GT(frame, 0);
    for (int field : {5, 7}) { // height, then width, big-endian
        bytes[frame + field] = char(0xEA);
        bytes[frame + field + 1] = char(0x60);
    }
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();
    ASSERT_EQ(vJPEGSize(file.fileName()), QSize(60000, 60000));

    fImage->Transmit();
    EXPECT_TRUE(jpeg.Decoding());
    settleDecodes();
    EXPECT_FALSE(jpeg.Decoding());
    EXPECT_FALSE(area().BitmapAssigned());
    EXPECT_TRUE(jpeg.ErrorText().contains(QStringLiteral("cannot be read")));
    EXPECT_TRUE(fPage.lblPictureMessage->isVisible());
    EXPECT_TRUE(fPage.lblPictureMessage->text().contains(fImage->Name()));
}

// A view freed while its worker still decodes: the picture the worker brings is dropped.
TEST_F(DataInputTest, aDecodeOutlivingItsViewIsDropped)
{
    TvaGraphicsArea other;
    auto view = std::make_unique<TvUndistortedJPEGView>(other);
    view->setBackgroundDecodeFrom(0);
    view->setImage(fImage);
    EXPECT_TRUE(view->Decoding());
    view.reset();
    settleDecodes();
    EXPECT_FALSE(other.BitmapAssigned());
}

TEST_F(DataInputTest, theOffsetFieldWritesTypedMillimetresAndRefusesWhatCannotBeAnOffset)
{
    TvTKEdit &edit = *fPage.edtCoreOffset;
    TvImage::TvGeometry &geometry = *fImage->Geometry();
    ASSERT_TRUE(edit.isEnabled());
    const QColor red(255, 0, 0);
    struct Case
    {
        const char *fTyped;
        bool fWritten;
        double fOffsetM;
    };
    // The fixed observer is 2 m above the frame: an offset of 2000 mm or more puts it in the core.
    const Case cases[] = {{"12.5", true, 0.0125}, {"-3", true, -0.003}, {"abc", false, 0.0},
                          {"1999", true, 1.999},  {"2000", false, 0.0}, {"1e9", false, 0.0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fTyped);
        geometry.setCoreOffsetM(0.004);
        // Pasted over the old text in one edit.
        edit.setText(QString::fromLatin1(c.fTyped));
        emit edit.textEdited(edit.text());
        EXPECT_EQ(edit.text(), QString::fromLatin1(c.fTyped)) << "the text being typed was replaced";
        EXPECT_NEAR(geometry.CoreOffsetM(), c.fWritten ? c.fOffsetM : 0.004, 1e-12);
        EXPECT_EQ(edit.Color() == red, !c.fWritten);
    }
    // Enter hands the keyboard back, and leaving shows the stored value in whole millimetres.
    geometry.setCoreOffsetM(0.0);
    edit.setFocus();
    edit.selectAll();
    QTest::keyClicks(&edit, QStringLiteral("12.5"));
    QTest::keyClick(&edit, Qt::Key_Return);
    EXPECT_FALSE(edit.hasFocus());
    EXPECT_EQ(edit.text(), QStringLiteral("13"));
    EXPECT_NE(edit.Color(), red);
}

TEST_F(DataInputTest, theDiameterIsTheTypedValueOrTheChosenEntryAndNeverANewEntry)
{
    QComboBox &combo = *fPage.cbxCoreDiam;
    TvImage::TvGeometry &geometry = *fImage->Geometry();
    ASSERT_TRUE(combo.isEnabled());
    ASSERT_EQ(combo.count(), 2);
    EXPECT_EQ(combo.itemText(0), QStringLiteral("HQ - 63.5"));
    // 60 mm is no entry: shown as text.
    EXPECT_EQ(combo.currentIndex(), -1);
    EXPECT_EQ(combo.currentText(), QStringLiteral("60.0"));

    // Choosing an entry.
    combo.setCurrentIndex(1);
    emit combo.activated(1);
    EXPECT_NEAR(geometry.CoreDiamM(), 0.0476, 1e-12);
    EXPECT_EQ(combo.currentIndex(), 1);

    // Typing over the chosen entry: what is typed is the value, though Qt keeps the entry current.
    combo.lineEdit()->setFocus();
    combo.lineEdit()->selectAll();
    QTest::keyClicks(combo.lineEdit(), QStringLiteral("55"));
    EXPECT_NEAR(geometry.CoreDiamM(), 0.055, 1e-12);
    QTest::keyClick(combo.lineEdit(), Qt::Key_Return);
    EXPECT_EQ(combo.count(), 2) << "a typed text became an entry";
    EXPECT_EQ(combo.currentText(), QStringLiteral("55.0"));

    // Zero, below zero and letters are refused: red, nothing written.
    for (const char *typed : {"0", "-5", "wide"}) {
        SCOPED_TRACE(typed);
        combo.lineEdit()->setFocus();
        combo.lineEdit()->selectAll();
        QTest::keyClicks(combo.lineEdit(), QString::fromLatin1(typed));
        EXPECT_NEAR(geometry.CoreDiamM(), 0.055, 1e-12);
        EXPECT_EQ(combo.palette().color(QPalette::Base), QColor(255, 0, 0));
    }
    // Leaving puts the stored value back.
    fPage.edtCoreOffset->setFocus();
    EXPECT_EQ(combo.currentText(), QStringLiteral("55.0"));
    EXPECT_NE(combo.palette().color(QPalette::Base), QColor(255, 0, 0));

    // A diameter that is an entry's selects that entry.
    geometry.setCoreDiamM(0.0635);
    EXPECT_EQ(combo.currentIndex(), 0);
}

TEST_F(DataInputTest, channelsAndCalibrationFollowTheUsersChoiceAndTheModel)
{
    QComboBox &channels = *fPage.cbxChannels;
    QComboBox &calibration = *fPage.cbxCalibrationMode;
    TvEFrameView &eframe = fPage.UImageView().EFrameView();
    EXPECT_EQ(channels.currentText(), QStringLiteral("1"));
    channels.setCurrentIndex(2);
    emit channels.activated(2);
    ASSERT_EQ(fImage->CoreTrayDividers()->getDividerCount(), 2);
    EXPECT_EQ(fPage.UImageView().CoreTrayDividersView().Markers().size(), 2u);
    // Each divider's line runs parallel to the top edge from the left to the right edge line.
    for (int i = 0; i < 2; ++i) {
        const auto [from, to] = fPage.UImageView().CoreTrayDividersView().DividerLine(i);
        EXPECT_NEAR(from.X, 20, 1e-9);
        EXPECT_NEAR(to.X, 380, 1e-9);
        EXPECT_NEAR(from.Y, fImage->CoreTrayDividers()->getDividerPoint(i).Y, 1e-9);
        EXPECT_NEAR(to.Y, from.Y, 1e-9);
    }
    // The model's change shows; the program's own setting is no choice.
    fImage->CoreTrayDividers()->setChannelCount(5);
    EXPECT_EQ(channels.currentText(), QStringLiteral("5"));

    // "No frame" hides the rectangle and its handles; "Frame" shows the rectangle, with handles
    // only while it is selected.
    calibration.setCurrentIndex(0);
    emit calibration.activated(0);
    EXPECT_EQ(fImage->Geometry()->CalibrationMode(), TvImage::cmCalculateObserverPosition);
    const QColor aqua(0, 255, 255);
    const QPoint corner = at(10, 100);
    EXPECT_EQ(vFrame(area()).pixelColor(corner), aqua);
    EXPECT_FALSE(eframe.Marker(0).Visible());
    click(corner);
    EXPECT_TRUE(eframe.Graph().IsSelected());
    EXPECT_TRUE(eframe.Marker(0).Visible());
    calibration.setCurrentIndex(1);
    emit calibration.activated(1);
    EXPECT_NE(vFrame(area()).pixelColor(corner), aqua);
    EXPECT_FALSE(eframe.Marker(0).Visible());
}

TEST_F(DataInputTest, theVisibilityListShowsAndHidesWhatItsRowsName)
{
    TvDataMarkerVisibilitySelector &viz = fPage.VisibilitySelector();
    TvDataMarker *points = marker(TvDataMarker::dmPoint);
    choose(points);
    // Hiding the active marker's row: nothing of it is placed any more.
    viz.ClickRow(viz.MarkerItem(points));
    EXPECT_FALSE(points->Visible());
    EXPECT_EQ(fPage.activeDataMarker(), nullptr);
    EXPECT_EQ(fPage.cbxDataMarkerSelect->currentText(), QStringLiteral("<None>"));
    EXPECT_EQ(viz.MarkerItem(points)->checkState(0), Qt::Unchecked);

    viz.ClickRow(viz.BlueLineItem());
    EXPECT_FALSE(fPage.UImageView().EFrameView().Layer().Visible());
    EXPECT_EQ(viz.BlueLineItem()->checkState(0), Qt::Unchecked);

    // Select None clears the active marker too; Select All leaves the grids' column switch alone.
    choose(marker(TvDataMarker::dmFree));
    fPage.actnVizSelectNone->trigger();
    EXPECT_EQ(fPage.activeDataMarker(), nullptr);
    EXPECT_FALSE(marker(TvDataMarker::dmFree)->Visible());
    EXPECT_FALSE(fPage.UImageView().CoreTrayDividersView().Layer().Visible());
    EXPECT_FALSE(viz.CanSelectNone());
    fPage.actnVizSelectAll->trigger();
    EXPECT_TRUE(points->Visible());
    EXPECT_TRUE(fPage.UImageView().EFrameView().Layer().Visible());
    EXPECT_EQ(viz.UserDefinedColsItem()->checkState(0), Qt::Unchecked);
    // Only the switch is off: Select All stays on offer.
    EXPECT_TRUE(viz.CanSelectAll());
}

TEST_F(DataInputTest, theWheelOverAComboBoxChangesNothing)
{
    choose(marker(TvDataMarker::dmStructure));
    for (QComboBox *combo : {static_cast<QComboBox *>(fPage.cbxChannels), static_cast<QComboBox *>(fPage.cbxCalibrationMode),
                             static_cast<QComboBox *>(fPage.cbxDataMarkerSelect)}) {
        const int before = combo->currentIndex();
        vWheel(combo, combo->rect().center(), -120);
        vWheel(combo, combo->rect().center(), 120);
        vWheel(combo, combo->rect().center(), 120);
        EXPECT_EQ(combo->currentIndex(), before) << combo->objectName().toStdString();
    }
}

TEST_F(DataInputTest, theScreenshotIsThePictureWithItsElementsAsOnScreen)
{
    TvSegment *segment = project().SegmentLog().PlaceSegment(marker(TvDataMarker::dmSegment), fImage, {40, 100});
    segment->setEndPoint({340, 100});
    segment->setSelected(false);
    project().SegmentLog().Transmit();
    fImage->Geometry()->setCalibrationMode(TvImage::cmCalculateObserverPosition);
    fPage.UpdateActions();
    ASSERT_TRUE(fPage.actnTakeScreenshot->isEnabled());
    QGuiApplication::clipboard()->clear();
    const QImage screen = vFrame(area());
    fPage.actnTakeScreenshot->trigger();
    EXPECT_FALSE(fPage.actnTakeScreenshot->isEnabled()) << "the command shows it runs";
    const QImage shot = QGuiApplication::clipboard()->image();
    ASSERT_EQ(shot.size(), QSize(400, 200));
    // Every pixel as the screen shows it: the picture, the blue line, the segment.
    const QRect rect = area().BitmapRect();
    int differing = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            differing += shot.pixel(x, y) != screen.pixel(rect.left() + x, rect.top() + y);
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(shot.pixelColor(10, 100), QColor(0, 255, 255));
    EXPECT_TRUE(vWaitUntil([&] {
        fPage.UpdateActions();
        return fPage.actnTakeScreenshot->isEnabled();
    }));
}

// Straight after a core block or a spacer is placed, its box holds the keyboard and what the user
// types is the value: it replaces the "0.00" shown, the box keeps the text as typed, and each number
// on the way is the value at once ("1", "12", "12.", "12.5"), so that whatever comes next finds it;
// Enter or a click elsewhere on the picture ends the typing.
TEST_F(DataInputTest, aValueTypedStraightAfterPlacingABlockOrSpacerIsTheValueTaken)
{
    const QString sep = vDecimalSeparator();
    struct Case
    {
        TvDataMarker::TvDataType fKind;
        double fX;
        QString fTyped;
        double fTaken;
        bool fByEnter;
    };
    const Case cases[] = {
        {TvDataMarker::dmCoreBlock, 30, QStringLiteral("12") + sep + QStringLiteral("5"), 12.5, true},
        {TvDataMarker::dmSpacer, 320, QStringLiteral("0") + sep + QStringLiteral("3"), 0.3, true},
        {TvDataMarker::dmCoreBlock, 60, QStringLiteral("14") + sep + QStringLiteral("25"), 14.25, false},
        {TvDataMarker::dmSpacer, 350, QStringLiteral("0") + sep + QStringLiteral("05"), 0.05, false},
    };
    const auto valueOf = [&](TvDataMarker::TvDataType aKind, int aIdx) {
        return aKind == TvDataMarker::dmCoreBlock ? project().CoreBlockLog().Elements()[aIdx]->CoreBlockDepthM()
                                                  : project().SpacerLog().Elements()[aIdx]->LengthM();
    };
    std::map<int, int> placed;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fTyped.toStdString() + (c.fByEnter ? " Enter" : " clicked away"));
        choose(marker(c.fKind));
        click(at(c.fX, 100), Qt::ShiftModifier);
        const int idx = placed[c.fKind]++;
        auto *box = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        ASSERT_NE(box, nullptr) << "the new element's box has the keyboard";
        EXPECT_EQ(box->selectedText(), box->text()) << "the value shown is not selected to be typed over";
        QString typedSoFar;
        for (const QChar key : c.fTyped) {
            typedSoFar += key;
            QTest::keyClicks(box, QString(key));
            ASSERT_EQ(box->text(), typedSoFar) << "the box rewrote what is being typed";
            double number = 0;
            ASSERT_TRUE(vTryStrToFloat(typedSoFar, number));
            EXPECT_EQ(valueOf(c.fKind, idx), number) << "not taken as typed: " << typedSoFar.toStdString();
        }
        EXPECT_NE(box->palette().color(QPalette::Base), QColor(255, 0, 0));
        if (c.fByEnter) {
            QTest::keyClick(box, Qt::Key_Return);
        } else {
            choose(nullptr);
            click(at(200, 190));
        }
        EXPECT_FALSE(box->hasFocus());
        EXPECT_NEAR(valueOf(c.fKind, idx), c.fTaken, 1e-12);
    }
    // Each keeps its value through the placings and typings that followed it.
    for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(project().CoreBlockLog().Elements()[i]->CoreBlockDepthM(), i ? 14.25 : 12.5, 1e-12);
        EXPECT_NEAR(project().SpacerLog().Elements()[i]->LengthM(), i ? 0.05 : 0.3, 1e-12);
    }
}

// A depth typed into a new block's box whose view goes before Enter (every marker hidden from the
// visibility bar, whose buttons take no focus) is written as soon as that command is over. A write
// that fails, another program reading the file just then, says so as every failed write of the page
// does, and the depth stays in memory for the next save.
TEST_F(DataInputTest, aValueLeftInABoxThatGoesIsWrittenOnceTheCommandIsOverOrTheFailureIsShown)
{
    const QString file = projectFile();
    project().KRDatabase().SQLiteDB().SetBusyTimeoutMs(10);
    for (const bool fileBusy : {false, true}) {
        SCOPED_TRACE(fileBusy ? "the file busy" : "the file free");
        fPage.actnVizSelectAll->trigger();
        choose(marker(TvDataMarker::dmCoreBlock));
        click(at(fileBusy ? 200 : 60, 100), Qt::ShiftModifier);
        ASSERT_EQ(project().CoreBlockLog().Count(), fileBusy ? 2 : 1);
        TvCoreBlock *b = project().CoreBlockLog().Elements()[project().CoreBlockLog().Count() - 1];
        auto *box = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        ASSERT_NE(box, nullptr) << "the new block's box has the keyboard";
        const double typed = fileBusy ? 13.0 : 12.0;
        QTest::keyClicks(box, QString::number(int(typed)));
        fUi->fMessages.clear();

        fPage.actnVizSelectNone->trigger();
        ASSERT_EQ(fPage.UImageView().CoreBlockSyncer().ViewOf(b), nullptr) << "the box is still there";
        std::optional<TvKRDatabase> reader;
        if (fileBusy) {
            reader.emplace();
            reader->Open(file);
            reader->Execute(QStringLiteral("BEGIN; SELECT * FROM Projects;"));
        }
        QApplication::processEvents();
        if (reader)
            reader->Execute(QStringLiteral("COMMIT;"));

        EXPECT_EQ(b->CoreBlockDepthM(), typed);
        TvKRProject stored(fModel.ProjectLinks());
        stored.setFileName(file);
        stored.OpenFile(file);
        stored.Load();
        TvCoreBlock *twin = nullptr;
        ASSERT_TRUE(stored.CoreBlockLog().FindCoreBlockByGUID(b->IDGUID(), twin));
        if (fileBusy) {
            EXPECT_NE(twin->CoreBlockDepthM(), typed);
            ASSERT_FALSE(fUi->fMessages.isEmpty()) << "a failed write reported as success";
            EXPECT_TRUE(fUi->fMessages.join(u'\n').contains(QStringLiteral("database is locked")))
                << fUi->fMessages.join(u'\n').toStdString();
        } else {
            EXPECT_EQ(twin->CoreBlockDepthM(), typed) << "not written when the box went";
            EXPECT_TRUE(fUi->fMessages.isEmpty()) << fUi->fMessages.join(u'\n').toStdString();
        }
    }
}

// The Data Input page with a grid of figures for each of the core's kinds: a block's depth, advance,
// losses, recovery and RQD; a piece's and a spacer's depths and length.
class CoreFigures : public DataInputTest
{
protected:
    using C = TvTemplateColumn;

    CoreFigures()
    {
        TvTemplateContainer &templates = project().LogFormat().TemplateContainer();
        const std::pair<TvDataMarker::TvDataType, std::vector<C::TvAutomaticType>> shown[] = {
            {TvDataMarker::dmCoreBlock,
             {C::atCoreBlockDepth, C::atAdvance, C::atStdDepthFrom, C::atStdDepthTo, C::atStdTotalCoreLoss,
              C::atStackedTotalCoreLoss, C::atTotalCoreRecovered, C::atRockQualityDesignationM}},
            {TvDataMarker::dmSegment,
             {C::atStdDepthFrom, C::atStdDepthTo, C::atStackedDepthFrom, C::atStackedDepthTo, C::atLength}},
            {TvDataMarker::dmSpacer,
             {C::atStdDepthFrom, C::atStdDepthTo, C::atStackedDepthFrom, C::atStackedDepthTo, C::atLength}}};
        for (const auto &[kind, columns] : shown) {
            TvTemplate *figures = templates.AddTemplate(marker(kind)->Name(), marker(kind));
            for (auto column = columns.rbegin(); column != columns.rend(); ++column)
                figures->AddColumn(*column, QString::number(int(*column)), nullptr);
        }
        QApplication::processEvents();
        fTabs = dynamic_cast<TvDataInputTemplateTabs *>(fPage.TemplateTabs());
    }

    // Every cell of the three grids, as the page shows it.
    QStringList cells() const
    {
        QStringList lines;
        for (TvTemplateTabView *tab : fTabs->Syncer().TabViews()) {
            TvGridManager &grid = tab->GridManager();
            for (int row = 0; row < grid.RowCount(); ++row) {
                QStringList texts;
                for (int column = 0; column < grid.ColCount(); ++column) {
                    QString text;
                    grid.Rows(row)->DoGetText(column, text);
                    texts << grid.Columns(column)->Name() + QLatin1Char('=') + text;
                }
                lines << tab->Template()->Name() + QLatin1Char(' ') + texts.join(QLatin1Char(' '));
            }
        }
        return lines;
    }
    QString cell(TvDataMarker::TvDataType aKind, int aRow, C::TvAutomaticType aColumn) const
    {
        for (TvTemplateTabView *tab : fTabs->Syncer().TabViews())
            if (tab->Template()->DataMarker() == marker(aKind))
                for (int column = 0; column < tab->GridManager().ColCount(); ++column)
                    if (tab->GridManager().Columns(column)->Name() == QString::number(int(aColumn))) {
                        if (aRow >= tab->GridManager().RowCount())
                            return QStringLiteral("no such row");
                        QString text;
                        tab->GridManager().Rows(aRow)->DoGetText(column, text);
                        return text;
                    }
        return QStringLiteral("no such cell");
    }
    // The cells shown now are those a full calculation from scratch gives.
    void expectAsAFullCalculationShows()
    {
        const QStringList straightAfter = cells();
        TvCore &core = project().Core();
        core.setIncrementalCalculation(false);
        core.DoFullCalculation();
        core.setIncrementalCalculation(true);
        EXPECT_EQ(straightAfter, cells());
    }
    void typeIntoTheFocusedBox(const QString &aText)
    {
        auto *box = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        ASSERT_NE(box, nullptr) << "the box has the keyboard";
        QTest::keyClicks(box, aText);
    }
    // The box of a block or spacer placed before, opened as the user does: a click on its marker
    // shows it, a click in it takes the keyboard, and what is typed replaces its text.
    template <typename Syncer, typename E>
    void retype(Syncer &aSyncer, E *aElement, const QString &aText)
    {
        click(vRoundToPixel(area().BitmapToControl(aElement->Position())));
        auto *view = aSyncer.ViewOf(aElement);
        ASSERT_NE(view, nullptr);
        QLineEdit &box = view->Edit();
        ASSERT_TRUE(box.isVisible()) << "a click on the marker shows the box";
        QTest::mouseClick(&box, Qt::LeftButton);
        ASSERT_TRUE(box.hasFocus());
        box.selectAll();
        QTest::keyClicks(&box, aText);
    }
    // An item of the menu that a right click at aAt opened.
    void chooseFromPopup(const QPoint &aAt, const QStringList &aPath)
    {
        click(aAt, {}, Qt::RightButton);
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr) << "no menu opened";
        QAction *found = nullptr;
        QMenu *within = menu;
        for (const QString &part : aPath) {
            found = nullptr;
            for (QAction *action : within->actions())
                if (action->text() == part)
                    found = action;
            ASSERT_NE(found, nullptr) << part.toStdString();
            within = found->menu();
        }
        menu->close();
        found->trigger();
        QApplication::processEvents();
    }
    // The block placed at aX on the picture.
    TvCoreBlock *blockAt(double aX) const
    {
        for (TvCoreBlock *block : project().CoreBlockLog().Elements())
            if (block->Image() && std::abs(block->Position().X - aX) < 1.0)
                return block;
        ADD_FAILURE() << "no block at " << aX;
        return nullptr;
    }

    TvDataInputTemplateTabs *fTabs = nullptr;
    const QString fSep = vDecimalSeparator();
};

// The figures of the core shown under the picture straight after each placing gesture are those a
// full calculation gives: the calculation runs when the gesture has given the new piece what the
// press left open (a segment's end, a block's depth, a spacer's length), not at the press.
TEST_F(CoreFigures, theFiguresShownStraightAfterEachPlacingGestureAreThoseOfAFullCalculation)
{
    ASSERT_NE(fTabs, nullptr);

    // A run at 100 m, its depth typed and entered.
    choose(marker(TvDataMarker::dmCoreBlock));
    click(at(30, 100), Qt::ShiftModifier);
    typeIntoTheFocusedBox(QStringLiteral("100"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QApplication::processEvents();
    {
        SCOPED_TRACE("a core block placed and its depth entered");
        expectAsAFullCalculationShows();
    }

    // 0.23 m of core dragged out after it.
    choose(marker(TvDataMarker::dmSegment));
    press(at(70, 100), Qt::ShiftModifier);
    QTest::mouseMove(view(), at(200, 100));
    QTest::mouseMove(view(), at(300, 100));
    release(at(300, 100), Qt::ShiftModifier);
    ASSERT_EQ(project().SegmentLog().Count(), 1);
    EXPECT_EQ(cell(TvDataMarker::dmSegment, 0, C::atStdDepthFrom), vFormatFloat(100.0, 2));
    EXPECT_EQ(cell(TvDataMarker::dmSegment, 0, C::atStdDepthTo), vFormatFloat(100.23, 2));
    {
        SCOPED_TRACE("a segment dragged out");
        expectAsAFullCalculationShows();
    }

    // A spacer, its length typed and the box left by a click on free picture.
    choose(marker(TvDataMarker::dmSpacer));
    click(at(330, 100), Qt::ShiftModifier);
    typeIntoTheFocusedBox(QStringLiteral("0") + fSep + QStringLiteral("05"));
    choose(nullptr);
    click(at(200, 190));
    EXPECT_EQ(cell(TvDataMarker::dmSpacer, 0, C::atStdDepthTo), vFormatFloat(100.28, 2));
    {
        SCOPED_TRACE("a spacer placed and its length typed");
        expectAsAFullCalculationShows();
    }

    // The next run, at 107.5 m.
    choose(marker(TvDataMarker::dmCoreBlock));
    click(at(375, 100), Qt::ShiftModifier);
    typeIntoTheFocusedBox(QStringLiteral("107") + fSep + QStringLiteral("5"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QApplication::processEvents();
    ASSERT_EQ(project().CoreBlockLog().Count(), 2);
    EXPECT_EQ(cell(TvDataMarker::dmCoreBlock, 1, C::atAdvance), vFormatFloat(7.5, 2));
    {
        SCOPED_TRACE("a second core block placed and its depth entered");
        expectAsAFullCalculationShows();
    }
}

// Every other way of giving the core a block's depth, a spacer's length, a piece's ends or its
// solidity, or of taking a piece away, shows the figures of a full calculation at once: a block
// placed from the picture's menu or with Alt, a depth or length typed again into a block or spacer
// placed long before (entered, left, or its box gone with its view), a piece's end or start dragged,
// a block dragged along the core, a piece made rubble or cut from its menu, a block deleted. Each step
// changes figures shown, so a step whose figures wait for Calc Stats shows the stale ones.
TEST_F(CoreFigures, everyEditOfTheCoreShowsTheFiguresOfAFullCalculationAtOnce)
{
    ASSERT_NE(fTabs, nullptr);
    TvCoreBlockGraphicViewSyncer &blocks = fPage.UImageView().CoreBlockSyncer();
    TvSpacerGraphicViewSyncer &spacers = fPage.UImageView().SpacerSyncer();
    const auto enter = [] {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QApplication::processEvents();
    };
    const auto leaveTheBox = [&] {
        choose(nullptr);
        click(at(200, 190));
    };
    // The pieces the steps work on: 0.23 m of core from x = 70 to 300 and a spacer at 330.
    const auto pieces = [&] {
        choose(marker(TvDataMarker::dmSegment));
        press(at(70, 100), Qt::ShiftModifier);
        QTest::mouseMove(view(), at(300, 100));
        release(at(300, 100), Qt::ShiftModifier);
        choose(marker(TvDataMarker::dmSpacer));
        click(at(330, 100), Qt::ShiftModifier);
        typeIntoTheFocusedBox(QStringLiteral("0") + fSep + QStringLiteral("05"));
        enter();
    };
    TvCoreBlock *deleted = nullptr;
    struct Step
    {
        const char *fWhat;
        std::function<void()> fDo;
        std::function<void()> fThenShown; // what the step must have shown besides
    };
    const Step steps[] = {
        {"a block placed from the picture's menu, its depth entered",
         [&] {
             choose(marker(TvDataMarker::dmCoreBlock));
             chooseFromPopup(at(30, 100), {QStringLiteral("Place New Core Block")});
             typeIntoTheFocusedBox(QStringLiteral("113") + fSep + QStringLiteral("05"));
             enter();
         },
         [&] { EXPECT_EQ(cell(TvDataMarker::dmCoreBlock, 0, C::atAdvance), vFormatFloat(113.05, 2)); }},
        {"the pieces after it", pieces,
         [&] { EXPECT_EQ(cell(TvDataMarker::dmSpacer, 0, C::atStdDepthTo), vFormatFloat(113.33, 2)); }},
        {"a block placed with Alt, its depth typed and the box left",
         [&] {
             choose(marker(TvDataMarker::dmCoreBlock));
             click(at(375, 100), Qt::AltModifier);
             typeIntoTheFocusedBox(QStringLiteral("117") + fSep + QStringLiteral("85"));
             leaveTheBox();
         },
         [&] { EXPECT_EQ(cell(TvDataMarker::dmCoreBlock, 1, C::atAdvance), vFormatFloat(4.8, 2)); }},
        {"an old block's depth typed again and entered",
         [&] {
             retype(blocks, blockAt(375), QStringLiteral("118"));
             enter();
         },
         [&] { EXPECT_EQ(cell(TvDataMarker::dmCoreBlock, 1, C::atAdvance), vFormatFloat(4.95, 2)); }},
        {"an old block's depth typed again and the box left",
         [&] {
             retype(blocks, blockAt(30), QStringLiteral("113"));
             leaveTheBox();
         },
         [&] { EXPECT_EQ(cell(TvDataMarker::dmCoreBlock, 1, C::atAdvance), vFormatFloat(5.0, 2)); }},
        {"an old spacer's length typed again, its box gone with its view",
         [&] {
             retype(spacers, project().SpacerLog().Elements()[0], QStringLiteral("0") + fSep + QStringLiteral("1"));
             fPage.actnVizSelectNone->trigger();
             QApplication::processEvents();
             fPage.actnVizSelectAll->trigger();
             QApplication::processEvents();
         },
         [&] { EXPECT_EQ(cell(TvDataMarker::dmSpacer, 0, C::atStdDepthTo), vFormatFloat(113.33, 2)); }},
        {"a piece's end dragged",
         [&] {
             click(at(150, 100));
             press(at(300, 100));
             QTest::mouseMove(view(), at(280, 100));
             QTest::mouseMove(view(), at(250, 100));
             release(at(250, 100));
         },
         [&] { EXPECT_EQ(cell(TvDataMarker::dmSegment, 0, C::atStdDepthTo), vFormatFloat(113.18, 2)); }},
        {"a piece's start dragged",
         [&] {
             click(at(150, 100));
             press(at(70, 100));
             QTest::mouseMove(view(), at(80, 100));
             QTest::mouseMove(view(), at(90, 100));
             release(at(90, 100));
         },
         [&] { EXPECT_EQ(cell(TvDataMarker::dmSegment, 0, C::atStdDepthTo), vFormatFloat(113.16, 2)); }},
        {"a block dragged along the core, before the spacer",
         [&] {
             press(at(375, 100));
             QTest::mouseMove(view(), at(350, 100));
             QTest::mouseMove(view(), at(315, 100));
             release(at(315, 100));
         },
         nullptr},
        {"a piece made rubble from its menu",
         [&] {
             click(at(150, 100));
             chooseFromPopup(at(150, 100), {QStringLiteral("Solidity"), QStringLiteral("Matrix/Rubble")});
         },
         nullptr},
        {"a piece cut from its menu",
         [&] { chooseFromPopup(at(150, 100), {QStringLiteral("Cut")}); },
         [&] { ASSERT_EQ(project().SegmentLog().Count(), 2); }},
        {"a block deleted",
         [&] {
             deleted = blockAt(30);
             click(at(30, 100));
             fUi->fMessageAnswers = {QMessageBox::Yes};
             fPage.DeleteSelected();
             QApplication::processEvents();
         },
         [&] { EXPECT_EQ(deleted->Image(), nullptr) << "the block is off the picture, its depth kept"; }},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.fWhat);
        const QStringList before = cells();
        step.fDo();
        if (HasFatalFailure())
            return;
        EXPECT_NE(cells(), before) << "the step changed no figure shown";
        expectAsAFullCalculationShows();
        if (step.fThenShown)
            step.fThenShown();
    }
}

TEST_F(DataInputTest, oneItemOfEachKindPlacedByMouseComesBackWithTheSameDepths)
{
    const auto shiftClick = [&](TvDataMarker::TvDataType aType, double aX, double aY) {
        choose(marker(aType));
        click(at(aX, aY), Qt::ShiftModifier);
    };
    // The core block takes the keyboard in its depth box: 10 m typed there.
    shiftClick(TvDataMarker::dmCoreBlock, 30, 100);
    ASSERT_EQ(project().CoreBlockLog().Count(), 1);
    auto *depthBox = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    ASSERT_NE(depthBox, nullptr);
    QTest::keyClicks(depthBox, QStringLiteral("10"));
    QTest::keyClick(depthBox, Qt::Key_Return);
    // The segment is dragged out from its start.
    choose(marker(TvDataMarker::dmSegment));
    press(at(80, 100), Qt::ShiftModifier);
    QTest::mouseMove(view(), at(200, 100));
    QTest::mouseMove(view(), at(300, 100));
    release(at(300, 100), Qt::ShiftModifier);
    shiftClick(TvDataMarker::dmSpacer, 320, 100);
    shiftClick(TvDataMarker::dmPoint, 100, 100);
    shiftClick(TvDataMarker::dmStructure, 150, 100);
    shiftClick(TvDataMarker::dmContinuousInterval, 200, 100);
    shiftClick(TvDataMarker::dmDiscreteInterval, 250, 100);
    shiftClick(TvDataMarker::dmFree, 200, 40);
    ASSERT_EQ(countsOf(project()), (Counts{1, 1, 1, 1, 1, 1, 1, 1}));
    // Items clicked onto the segment's line are placed by the segment's view, which opens no form;
    // the free item, placed on free picture, had its form.
    ASSERT_EQ(fForms->fShown.size(), 1u);
    EXPECT_EQ(fForms->fShown[0].fElement, items().FreeItemLog().Elements()[0]);

    TvKRItemLogs &placed = items();
    EXPECT_NEAR(project().CoreBlockLog().Elements()[0]->CoreBlockDepthM(), 10.0, 1e-12);
    // 20 pixels down the segment from the block's depth, at 1000 pixels a metre.
    EXPECT_NEAR(placed.PointItemLog().Elements()[0]->StdDepthM(), 10.02, 1e-3);
    std::map<QUuid, double> depths;
    const auto note = [&](TvCoreItem *aItem) { depths[aItem->IDGUID()] = aItem->StdDepthM(); };
    note(placed.PointItemLog().Elements()[0]);
    note(placed.StructureLog().Elements()[0]);
    note(placed.ContIntervalLog().Elements()[0]);
    const double segmentEnd = project().SegmentLog().Elements()[0]->EndPoint().X;
    EXPECT_NEAR(segmentEnd, 300, 1.0);

    fModel.ProjectContainer().CloseProject();
    fModel.ProjectContainer().OpenProject(projectFile());
    ASSERT_EQ(countsOf(project()), (Counts{1, 1, 1, 1, 1, 1, 1, 1}));
    TvKRItemLogs &reopened = items();
    EXPECT_NEAR(project().CoreBlockLog().Elements()[0]->CoreBlockDepthM(), 10.0, 1e-12);
    EXPECT_NEAR(project().SegmentLog().Elements()[0]->EndPoint().X, segmentEnd, 1e-9);
    for (TvCoreItem *item : std::initializer_list<TvCoreItem *>{reopened.PointItemLog().Elements()[0],
                                                                 reopened.StructureLog().Elements()[0],
                                                                 reopened.ContIntervalLog().Elements()[0]}) {
        ASSERT_EQ(depths.count(item->IDGUID()), 1u);
        EXPECT_NEAR(item->StdDepthM(), depths[item->IDGUID()], 1e-9);
    }
    const TvDiscreteInterval *interval = reopened.DiscreteIntervalLog().Elements()[0];
    EXPECT_NEAR(interval->StartPoint().StdDepthM(), 10.17, 1e-3);
}

TEST_F(DataInputTest, changingTheLoggedInUserAsksForTheNameAndKeepsTheOldOneOnCancel)
{
    const auto answer = [&](const QString &aText, bool aOK) {
        fUi->fOnExecDialog = [aText, aOK](QDialog &aDialog) {
            auto &query = dynamic_cast<Tfrm_InputQuery &>(aDialog);
            EXPECT_EQ(query.windowTitle(), QStringLiteral("Login as new user"));
            EXPECT_EQ(query.lblPrompt->text(), QStringLiteral("Choose new user name:"));
            query.edtValue->setText(aText);
            (aOK ? query.btnOK : query.btnCancel)->click();
            return aOK ? 1 : 0;
        };
    };
    answer(QStringLiteral("mkessler"), true);
    fPage.actnChangeLoggedInUser->trigger();
    EXPECT_EQ(fModel.CurrentUserName(), QStringLiteral("mkessler"));
    EXPECT_EQ(fPage.edtLoggedInUser->text(), QStringLiteral("mkessler"));
    answer(QStringLiteral("someone else"), false);
    fPage.actnChangeLoggedInUser->trigger();
    EXPECT_EQ(fModel.CurrentUserName(), QStringLiteral("mkessler"));
    EXPECT_EQ(fPage.edtLoggedInUser->text(), QStringLiteral("mkessler"));
}

TEST_F(DataInputTest, theKeysAndBandOfThePictureFillAndEmptyThePagesSelection)
{
    TvSegment *segment = project().SegmentLog().PlaceSegment(marker(TvDataMarker::dmSegment), fImage, {40, 100});
    segment->setEndPoint({340, 100});
    TvPointItem *point = items().PointItemLog().PlacePointItem(marker(TvDataMarker::dmPoint), segment, {100, 100});
    TvDiscreteInterval *interval =
        items().DiscreteIntervalLog().PlaceInterval(marker(TvDataMarker::dmDiscreteInterval), segment, {250, 100});
    TvFreeItem *free = items().FreeItemLog().PlaceFreeItem(marker(TvDataMarker::dmFree), {200, 40});
    project().Core().DoFullCalculation();
    area().UnselectAll();
    click(at(5, 195));
    ASSERT_TRUE(fPage.IESelectionTracker().SelectedListEmpty());

    QTest::keyClick(&area(), Qt::Key_A, Qt::ControlModifier);
    const auto &selected = fPage.IESelectionTracker().SelectedElements();
    for (TvImageElement *e : std::initializer_list<TvImageElement *>{segment, point, free})
        EXPECT_NE(std::find(selected.begin(), selected.end(), e), selected.end());
    EXPECT_EQ(fPage.DISelectionTracker().SelectedElements(), std::vector<TvDiscreteInterval *>{interval});
    fPage.UpdateActions();
    EXPECT_TRUE(fPage.actnDeleteSelected->isEnabled());

    QTest::keyClick(&area(), Qt::Key_Escape);
    EXPECT_TRUE(fPage.IESelectionTracker().SelectedListEmpty());
    EXPECT_TRUE(fPage.DISelectionTracker().SelectedListEmpty());

    // A Ctrl band round the free item only.
    press(at(150, 15), Qt::ControlModifier);
    QTest::mouseMove(view(), at(200, 30));
    QTest::mouseMove(view(), at(260, 70));
    release(at(260, 70), Qt::ControlModifier);
    EXPECT_EQ(fPage.IESelectionTracker().SelectedElements(), std::vector<TvImageElement *>{free});

    // Ctrl+= and Ctrl+- zoom in and out.
    const double scale = area().Scale();
    QTest::keyClick(&area(), Qt::Key_Equal, Qt::ControlModifier);
    const double zoomed = area().Scale();
    EXPECT_GT(zoomed, scale);
    QTest::keyClick(&area(), Qt::Key_Minus, Qt::ControlModifier);
    QTest::keyClick(&area(), Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_LT(area().Scale(), zoomed);
    EXPECT_DOUBLE_EQ(area().Scale(), area().MinScale()); // the whole tray is the furthest out
}

// The page's own grids and pop-up, not the recording stand-ins of the other tests.
TEST_F(DataInputTest, theTemplateTabsFollowTheLogFormatAndTheTabTheUserClicksChoosesTheMarkerToPlace)
{
    TvTemplateContainer &templates = project().LogFormat().TemplateContainer();
    templates.AddTemplate(QStringLiteral("Points"), marker(TvDataMarker::dmPoint));
    templates.AddTemplate(QStringLiteral("Structures"), marker(TvDataMarker::dmStructure));
    QApplication::processEvents();
    QTabWidget *tabs = fPage.PageControl1;
    QStringList captions;
    for (int i = 0; i < tabs->count(); ++i)
        captions << tabs->tabText(i);
    ASSERT_TRUE(captions.contains(QStringLiteral("Points")) && captions.contains(QStringLiteral("Structures")))
        << captions.join(QStringLiteral(", ")).toStdString();

    choose(marker(TvDataMarker::dmPoint));
    EXPECT_EQ(tabs->tabText(tabs->currentIndex()), QStringLiteral("Points"));

    QTabBar *bar = tabs->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(int(captions.indexOf(QStringLiteral("Structures")))).center());
    EXPECT_EQ(fPage.activeDataMarker(), marker(TvDataMarker::dmStructure));
    EXPECT_EQ(fPage.cbxDataMarkerSelect->currentText(), QStringLiteral("Structure"));
}

TEST_F(DataInputTest, theDataEntryFormOpensOnlyForAnItemWhoseTemplatesHaveAColumnToWrite)
{
    TvTemplateContainer &templates = project().LogFormat().TemplateContainer();
    templates.AddTemplate(QStringLiteral("Free items"), marker(TvDataMarker::dmFree))
        ->AddColumn(TvTemplateColumn::atManual, QStringLiteral("Note"), nullptr);
    templates.AddTemplate(QStringLiteral("Points"), marker(TvDataMarker::dmPoint));
    QStringList opened;
    fUi->fOnExecDialog = [&](QDialog &aDialog) {
        opened << aDialog.windowTitle();
        return int(QDialog::Accepted);
    };
    TvDataEntryRowForms forms([this] { return &project(); });

    forms.ShowEditForm(&fPage, items().FreeItemLog().PlaceFreeItem(marker(TvDataMarker::dmFree), {200, 60}));
    EXPECT_EQ(opened, QStringList{QStringLiteral("Data Entry")});

    forms.ShowEditForm(&fPage, items().PointItemLog().PlacePointItem(marker(TvDataMarker::dmPoint), fImage, {200, 100}));
    EXPECT_EQ(opened.size(), 1) << "a point's template has no column to write";
}

// The pop-up of an item just placed opens beside it, clear of the spot the user clicked, on the
// screen and in the program's font.
TEST_F(DataInputTest, theDataEntryFormOfAnItemJustPlacedOpensBesideIt)
{
    project().LogFormat().TemplateContainer().AddTemplate(QStringLiteral("Free items"), marker(TvDataMarker::dmFree))
        ->AddColumn(TvTemplateColumn::atManual, QStringLiteral("Note"), nullptr);
    fPage.setDataEntryForms(std::make_unique<TvDataEntryRowForms>([this] { return &project(); }, &area()));
    QRect shown;
    QFont font;
    fUi->fOnExecDialog = [&](QDialog &aDialog) {
        aDialog.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&aDialog));
        shown = aDialog.frameGeometry();
        font = static_cast<Tfrm_DataEntryRow &>(aDialog).Grid()->font();
        return int(QDialog::Accepted);
    };
    choose(marker(TvDataMarker::dmFree));
    click(at(200, 60), Qt::ShiftModifier);
    ASSERT_TRUE(shown.isValid()) << "no pop-up";
    const QPoint clicked = view()->mapToGlobal(at(200, 60));
    EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(shown));
    EXPECT_GT(shown.top(), clicked.y()) << "not below the item";
    EXPECT_LT(shown.top() - clicked.y(), 60) << "not beside the item";
    EXPECT_LE(shown.left(), clicked.x());
    EXPECT_GE(shown.right(), clicked.x());
    EXPECT_EQ(font, QApplication::font());
}

// The picture keeps its last frame and renews only where something changed: after every gesture of
// a short logging session, what the screen shows must be what a frame painted afresh shows. A look
// left behind (a handle that moved, an element gone, a selection shade) is a pixel that differs.
TEST_F(DataInputTest, theKeptPictureShowsWhatAFreshOneWouldAfterEveryGesture)
{
    const auto expectFresh = [&](const char *aStep) {
        SCOPED_TRACE(aStep);
        vFrame(area());
        const QImage kept = area().PaintBuffer().copy();
        const QImage fresh = area().PaintFreshFrame();
        ASSERT_EQ(kept.size(), fresh.size());
        int differing = 0;
        for (int y = 0; y < kept.height(); ++y)
            for (int x = 0; x < kept.width(); ++x)
                differing += kept.pixel(x, y) != fresh.pixel(x, y);
        EXPECT_EQ(differing, 0) << "pixels of the kept frame unlike a fresh one";
    };
    const auto shiftClick = [&](TvDataMarker::TvDataType aType, double aX, double aY) {
        choose(marker(aType));
        click(at(aX, aY), Qt::ShiftModifier);
    };
    shiftClick(TvDataMarker::dmCoreBlock, 30, 100);
    if (auto *depthBox = qobject_cast<QLineEdit *>(QApplication::focusWidget())) {
        QTest::keyClicks(depthBox, QStringLiteral("12.5"));
        QTest::keyClick(depthBox, Qt::Key_Return);
    }
    expectFresh("a core block placed and its depth typed");
    choose(marker(TvDataMarker::dmSegment));
    press(at(80, 100), Qt::ShiftModifier);
    QTest::mouseMove(view(), at(200, 100));
    expectFresh("a segment half dragged out");
    QTest::mouseMove(view(), at(300, 100));
    release(at(300, 100), Qt::ShiftModifier);
    expectFresh("a segment dragged out");
    const std::pair<TvDataMarker::TvDataType, RvFPoint> placings[] = {
        {TvDataMarker::dmSpacer, {320, 100}},     {TvDataMarker::dmPoint, {100, 100}},
        {TvDataMarker::dmStructure, {150, 100}},  {TvDataMarker::dmContinuousInterval, {200, 100}},
        {TvDataMarker::dmDiscreteInterval, {250, 100}}, {TvDataMarker::dmFree, {200, 40}}};
    for (const auto &[type, where] : placings) {
        shiftClick(type, where.X, where.Y);
        expectFresh(qPrintable(QStringLiteral("placed: ") + marker(type)->Name()));
    }
    ASSERT_EQ(countsOf(project()), (Counts{1, 1, 1, 1, 1, 1, 1, 1}));

    // The point's label away from the core: selected, a line joins the point to it.
    items().PointItemLog().Elements()[0]->setMarkerPosition({100, 55});
    expectFresh("the point's label moved");
    choose(nullptr);
    click(at(100, 100));
    expectFresh("the point clicked");
    click(at(200, 40));
    expectFresh("the free item clicked");
    click(at(320, 100));
    expectFresh("the spacer clicked");
    click(at(30, 100));
    expectFresh("the core block clicked");
    QTest::keyClick(&area(), Qt::Key_A, Qt::ControlModifier);
    expectFresh("everything selected");
    QTest::keyClick(&area(), Qt::Key_Escape);
    expectFresh("nothing selected");
    // The segment selected, and its end dragged along its row.
    click(at(280, 100));
    expectFresh("the segment clicked");
    const RvFPoint end = project().SegmentLog().Elements()[0]->EndPoint();
    press(at(end.X, end.Y));
    QTest::mouseMove(view(), at(end.X + 10, end.Y));
    QTest::mouseMove(view(), at(end.X + 25, end.Y));
    expectFresh("the segment's end dragged");
    release(at(end.X + 25, end.Y));
    expectFresh("the segment's end let go");
    for (TvDataMarker::TvDataType type : {TvDataMarker::dmPoint, TvDataMarker::dmSegment, TvDataMarker::dmCoreBlock}) {
        marker(type)->setVisible(false);
        expectFresh(qPrintable(QStringLiteral("hidden: ") + marker(type)->Name()));
        marker(type)->setVisible(true);
        expectFresh(qPrintable(QStringLiteral("shown again: ") + marker(type)->Name()));
    }
    QTest::keyClick(&area(), Qt::Key_Equal, Qt::ControlModifier);
    expectFresh("zoomed in");
    area().ScrollBy(17, 9);
    expectFresh("scrolled");
    items().PointItemLog().RemovePointItem(items().PointItemLog().Elements()[0]);
    expectFresh("the point removed");
    project().SegmentLog().RemoveSegment(project().SegmentLog().Elements()[0]);
    expectFresh("the segment removed, with the items on it");
}

namespace {

// Ends the test program when a step does not finish: a loop that never ends fails at once, with its
// name, instead of holding the suite until its time runs out.
class Watchdog
{
public:
    explicit Watchdog(const char *aStep, std::chrono::seconds aLimit)
        : fThread([this, aStep, aLimit] {
              std::unique_lock lock(fMutex);
              if (!fDone.wait_for(lock, aLimit, [this] { return fFinished; })) {
                  std::fprintf(stderr, "%s did not finish\n", aStep);
                  std::_Exit(3);
              }
          })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard lock(fMutex);
            fFinished = true;
        }
        fDone.notify_one();
        fThread.join();
    }

private:
    std::mutex fMutex;
    std::condition_variable fDone;
    bool fFinished = false;
    std::thread fThread;
};

} // namespace

// A core block and a spacer placed and given their values, then everything selected with Ctrl+A and
// deleted with Shift+Del: each leaves the picture once, and the deletion ends. A core block taken off
// its picture stays in the depth log; the spacer goes.
TEST_F(DataInputTest, deletingEverythingOnThePictureWithAPlacedCoreBlockAndSpacerEnds)
{
    const QString sep = vDecimalSeparator();
    for (const auto &[kind, x, typed] : {std::tuple{TvDataMarker::dmCoreBlock, 30.0, QStringLiteral("12") + sep + QStringLiteral("5")},
                                         std::tuple{TvDataMarker::dmSpacer, 320.0, QStringLiteral("0") + sep + QStringLiteral("3")}}) {
        choose(marker(kind));
        click(at(x, 100), Qt::ShiftModifier);
        auto *box = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        ASSERT_NE(box, nullptr);
        QTest::keyClicks(box, typed);
        QTest::keyClick(box, Qt::Key_Return);
    }
    choose(nullptr);
    click(at(200, 190));
    ASSERT_EQ(project().CoreBlockLog().Count(), 1);
    ASSERT_EQ(project().SpacerLog().Count(), 1);

    QTest::keyClick(&area(), Qt::Key_A, Qt::ControlModifier);
    fPage.UpdateActions();
    ASSERT_TRUE(fPage.actnDeleteSelected->isEnabled());
    fUi->fMessageAnswer = QMessageBox::Yes;
    {
        const Watchdog watchdog("Deleting the selection", std::chrono::seconds(60));
        QTest::keyClick(&area(), Qt::Key_Delete, Qt::ShiftModifier);
    }
    EXPECT_EQ(fUi->fMessages, QStringList{QStringLiteral("Delete selected items?")});
    EXPECT_EQ(project().SpacerLog().Count(), 0);
    ASSERT_EQ(project().CoreBlockLog().Count(), 1);
    EXPECT_EQ(project().CoreBlockLog().Elements()[0]->Image(), nullptr);
    EXPECT_NEAR(project().CoreBlockLog().Elements()[0]->CoreBlockDepthM(), 12.5, 1e-12);
    EXPECT_TRUE(fPage.IESelectionTracker().SelectedListEmpty());
}

namespace {

// The page as the main window holds it for the length of a test, so that the lines it puts in the
// status bar can be read.
class InMainWindow
{
public:
    explicit InMainWindow(QWidget &aPage) : fPage(aPage)
    {
        fWindow.setCentralWidget(&aPage);
        fWindow.resize(1200, 900);
        fWindow.show();
        QApplication::processEvents();
    }
    ~InMainWindow() { fWindow.takeCentralWidget(); }
    QString Status() const { return fWindow.statusBar()->currentMessage(); }

private:
    QWidget &fPage;
    QMainWindow fWindow;
};

struct OnPieceCase
{
    const char *fName;
    TvDataMarker::TvDataType fMarker;
    bool fPlacedOnThePiece;
};

void PrintTo(const OnPieceCase &aCase, std::ostream *aStream) { *aStream << aCase.fName; }

class ShiftClickOnAPiece : public DataInputTest, public ::testing::WithParamInterface<OnPieceCase>
{
};

} // namespace

// A Shift+click on a piece of core's line places a point, structure or interval on the piece; a
// core block, spacer, piece of core or free item is never placed on a piece, and the status bar
// says where it goes instead of the click only selecting the piece without a word.
TEST_P(ShiftClickOnAPiece, placesItemsOnItAndSaysWhereTheOthersGo)
{
    const OnPieceCase &c = GetParam();
    InMainWindow window(fPage);
    TvSegment *segment = project().SegmentLog().PlaceSegment(marker(TvDataMarker::dmSegment), fImage, {40, 100});
    segment->setEndPoint({340, 100});
    segment->setSelected(false);
    project().Core().DoFullCalculation();
    const Counts before = countsOf(project());

    choose(marker(c.fMarker));
    click(at(200, 100), Qt::ShiftModifier);

    const QString status = window.Status();
    if (c.fPlacedOnThePiece) {
        Counts expected = before;
        if (c.fMarker == TvDataMarker::dmStructure)
            ++expected.fStructures;
        else
            ++expected.fPoints;
        EXPECT_EQ(countsOf(project()), expected);
        EXPECT_TRUE(status.isEmpty()) << status.toStdString();
        return;
    }
    EXPECT_EQ(countsOf(project()), before) << "nothing is placed on the piece";
    EXPECT_TRUE(status.contains(QStringLiteral("\"") + marker(c.fMarker)->Name() + QStringLiteral("\"")))
        << status.toStdString();
    EXPECT_TRUE(status.contains(QStringLiteral("placed on free picture"))) << status.toStdString();

    // Beside the line, the same gesture places it.
    if (c.fMarker != TvDataMarker::dmSegment) {
        click(at(200, 160), Qt::ShiftModifier);
        EXPECT_NE(countsOf(project()), before);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ShiftClickOnAPiece,
    ::testing::Values(OnPieceCase{"CoreBlock", TvDataMarker::dmCoreBlock, false},
                      OnPieceCase{"Spacer", TvDataMarker::dmSpacer, false},
                      OnPieceCase{"PieceOfCore", TvDataMarker::dmSegment, false},
                      OnPieceCase{"FreeItem", TvDataMarker::dmFree, false},
                      OnPieceCase{"Point", TvDataMarker::dmPoint, true},
                      OnPieceCase{"Structure", TvDataMarker::dmStructure, true}),
    [](const ::testing::TestParamInfo<OnPieceCase> &aInfo) { return std::string(aInfo.param.fName); });

// A Shift+click on the grey round the photograph places nothing, and the status bar says why.
TEST_F(DataInputTest, aShiftClickBesideThePhotographSaysWhyNothingIsPlaced)
{
    InMainWindow window(fPage);
    area().setScale(0.5);
    const QPoint beyond = at(450, 100);
    ASSERT_FALSE(area().InPaintAreaClipRect(RvFPoint{double(beyond.x()), double(beyond.y())}));
    ASSERT_EQ(area().ControlAt(beyond), nullptr);
    choose(marker(TvDataMarker::dmFree));
    click(beyond, Qt::ShiftModifier);
    EXPECT_EQ(items().FreeItemLog().Count(), 0);
    const QString status = window.Status();
    EXPECT_TRUE(status.contains(QStringLiteral("Nothing placed: \"Free\""))) << status.toStdString();
    EXPECT_TRUE(status.contains(QStringLiteral("outside"))) << status.toStdString();
}

// Pressing a handle brings its piece of core's layer to the front while it is dragged; once let go,
// the items on the piece lie over it again, as drawn and as clicked: a double click on a structure's
// point opens the structure's form, not the form of the piece under it.
TEST_F(DataInputTest, aDoubleClickOnAStructuresPointReachesTheStructureAfterItsPieceWasHandled)
{
    TvSegment *segment = project().SegmentLog().PlaceSegment(marker(TvDataMarker::dmSegment), fImage, {40, 100});
    segment->setEndPoint({340, 100});
    TvStructure *structure =
        items().StructureLog().PlaceStructure(marker(TvDataMarker::dmStructure), segment, {200, 100});
    project().Core().DoFullCalculation();
    area().UnselectAll();

    // The piece selected, and its end handle pressed and let go where it is.
    click(at(120, 100));
    ASSERT_TRUE(segment->Selected());
    click(at(340, 100));
    ASSERT_EQ(segment->EndPoint().X, 340.0);

    TvStructureGraphicView *structureView = fPage.UImageView().StructureSyncer().ViewOf(structure);
    ASSERT_NE(structureView, nullptr);
    structureView->setSelected(true);
    const RvFPoint onAxis = structure->getPlanePoint(0);
    const QPoint point = at(onAxis.X, onAxis.Y);
    vFrame(area());
    EXPECT_EQ(area().ControlAt(point), &structureView->PlanePointMarker(0));

    fForms->fShown.clear();
    QTest::mouseDClick(view(), Qt::LeftButton, {}, point);
    release(point);
    ASSERT_EQ(fForms->fShown.size(), 1u);
    EXPECT_EQ(fForms->fShown[0].fElement, structure);
}

// After Ctrl+A and Shift+Del nothing stays selected: the frame's corner handles and the channel
// dividers' handles, which Ctrl+A selected with everything else, go with the deleted items. And a
// selection made on one tray shows no handles on another.
TEST_F(DataInputTest, noFrameOrDividerHandleOutlivesADeletionOrItsTray)
{
    const QString photo = fDir.File(QStringLiteral("Camera/T2.jpg"));
    vWriteJPEG(photo, 400, 200);
    TvImage *second = project().ImageContainer().AddImage(photo);
    rectify(*second, QColor(120, 120, 120));
    for (TvImage *image : {fImage, second}) {
        image->Geometry()->setCalibrationMode(TvImage::cmCalculateObserverPosition);
        image->CoreTrayDividers()->setChannelCount(3);
    }
    project().ImageContainer().setActiveImageIdx(0);
    TvEFrameView &frame = fPage.UImageView().EFrameView();
    TvCoreTrayDividersView &dividers = fPage.UImageView().CoreTrayDividersView();
    ASSERT_EQ(dividers.Markers().size(), 2u);
    const auto handlesShown = [&] {
        bool shown = frame.Marker(0).Visible() || frame.Marker(1).Visible();
        for (const auto &handle : dividers.Markers())
            shown = shown || handle->Visible();
        return shown;
    };
    area().UnselectAll();
    vFrame(area());
    const QImage clean = view()->grab().toImage();

    QTest::keyClick(&area(), Qt::Key_A, Qt::ControlModifier);
    ASSERT_TRUE(handlesShown());
    project().ImageContainer().setActiveImageIdx(1);
    EXPECT_FALSE(handlesShown()) << "the second tray's handles were never selected";
    project().ImageContainer().setActiveImageIdx(0);
    EXPECT_FALSE(handlesShown());

    TvFreeItem *note = items().FreeItemLog().PlaceFreeItem(marker(TvDataMarker::dmFree), {200, 60});
    note->setSelected(false);
    items().FreeItemLog().Transmit();
    QTest::keyClick(&area(), Qt::Key_A, Qt::ControlModifier);
    ASSERT_TRUE(handlesShown());
    fPage.UpdateActions(); // as the idle time does
    fUi->fMessageAnswer = QMessageBox::Yes;
    QTest::keyClick(&area(), Qt::Key_Delete, Qt::ShiftModifier);
    ASSERT_EQ(items().FreeItemLog().Count(), 0);
    EXPECT_FALSE(handlesShown());
    EXPECT_FALSE(frame.Graph().IsSelected());
    EXPECT_FALSE(area().RootControl()->IsSelected());
    vFrame(area());
    EXPECT_TRUE(view()->grab().toImage() == clean) << "the picture shows what it did before the note was placed";
    project().ImageContainer().setActiveImageIdx(1);
    EXPECT_FALSE(handlesShown());
}
