#include "ViewsFixture.h"

#include "persistence/vekNumberFormat.h"
#include "TestSupport.h"
#include "widgets/vekMenuKeys.h"

#include <QBackingStore>
#include <QMenu>

#include <optional>

namespace {

class CoreIntervalViews : public ViewsTest
{
protected:
    // The page's part of a press on free picture: Shift + left places with the active marker.
    void placeSegmentsOnShiftClick()
    {
        fArea.SetOnMouseDown([this](TvaGraphicsAreaControl *, Qt::MouseButton, TvShiftState aShift, int X, int Y) {
            if (aShift.IsExactly(Qt::ShiftModifier, Qt::LeftButton))
                fSegments.PlaceSegment(fArea.ControlToBitmap(X, Y));
        });
        fLink.fActive = marker(TvDataMarker::dmSegment);
    }
    QAction *menuItem(QMenu &aMenu, const QString &aPath)
    {
        QMenu *menu = &aMenu;
        const QStringList parts = aPath.split(QLatin1Char('>'));
        for (int i = 0; i < parts.size(); ++i)
            for (QAction *action : menu->actions())
                if (action->text() == parts[i]) {
                    if (i == parts.size() - 1)
                        return action;
                    menu = action->menu();
                    break;
                }
        return nullptr;
    }
};

TEST_F(CoreIntervalViews, aSegmentIsDrawnOutFromThePlacingPressAndWritten)
{
    placeSegmentsOnShiftClick();
    press(at(60, kRowY), Qt::LeftButton, Qt::ShiftModifier);
    ASSERT_EQ(fProject->SegmentLog().Count(), 1);
    TvSegment *s = fProject->SegmentLog().Elements()[0];
    TvSegmentGraphicView *v = fSegments.ViewOf(s);
    // Just placed, with no length yet: its handles show.
    EXPECT_TRUE(v->EndMarker().Visible());
    EXPECT_TRUE(v->StartMarker().Visible());
    vFrame(fArea); // a segment without length is drawn without dividing by it
    move(at(150, kRowY));
    move(at(250, kRowY));
    release(at(250, kRowY), Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_NEAR(s->EndPoint().X, 250, 1e-6);
    EXPECT_GT(s->getLengthM(), 0.0);
    QTest::qWait(1);
    ASSERT_EQ(fProject->SegmentLog().Count(), 1);
    auto stored = this->stored();
    TvSegment *twin = nullptr;
    ASSERT_TRUE(stored->SegmentLog().FindSegmentByGUID(s->IDGUID(), twin));
    EXPECT_NEAR(twin->EndPoint().X, 250, 1e-6);
}

TEST_F(CoreIntervalViews, aPlacingClickThatDrawsNothingLeavesNoSegmentOfNoLength)
{
    placeSegmentsOnShiftClick();
    click(at(60, kRowY), Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_TRUE(vWaitUntil([&] { return fProject->SegmentLog().Count() == 0; }));
    EXPECT_EQ(fSegments.Views().Count(), 0);
    EXPECT_TRUE(fLink.fSelected.empty());
}

TEST_F(CoreIntervalViews, theSegmentsLineTakesItsColourFromSolidityAndOrientation)
{
    struct Case
    {
        TvCoreOrientation fOrientation;
        TvSolidity fSolidity;
        QRgb fLine;
    };
    const Case cases[] = {
        {TvCoreOrientation::coBottomside, segSolid, qRgb(255, 0, 0)},
        {TvCoreOrientation::coTopside, segSolid, qRgb(0, 0, 255)},
        {TvCoreOrientation::coUnoriented, segSolid, qRgb(255, 255, 0)},
        {TvCoreOrientation::coTopside, segMatrixRubble, qRgb(0, 255, 255)},
    };
    TvSegment *s = segment(50, 350);
    for (const Case &c : cases) {
        s->setCoreOrientation(c.fOrientation);
        s->setSolidity(c.fSolidity);
        EXPECT_EQ(vFrame(fArea).pixel(at(200, kRowY)), c.fLine) << int(c.fOrientation) << " " << int(c.fSolidity);
    }
}

TEST_F(CoreIntervalViews, aSelectedSegmentsCoreEdgesAreRenewedByARepaintThatHoldsNothingElse)
{
    // The edges lie a core radius off the segment, further than any handle reaches: a repaint of
    // a little of one edge alone must still ask the segment to draw it.
    TvSegment *s = segment(50, 350);
    fSegments.ViewOf(s)->setSelected(true);
    vFrame(fArea);
    const QPoint edge = at(RvFPoint{(s->TopEdgeStart().X + s->TopEdgeEnd().X) / 2, (s->TopEdgeStart().Y + s->TopEdgeEnd().Y) / 2});
    const int line = at(200, kRowY).y();
    ASSERT_GT(std::abs(edge.y() - line), 31) << "the edge lies beyond the reach of the handle on the segment";
    view()->repaint(); // nothing left over to renew with the next repaint
    // From the edge outwards, away from the line.
    view()->repaint(QRect(edge.x() - 2, edge.y() < line ? edge.y() - 2 : edge.y(), 5, 3));
    QBackingStore *store = fArea.window()->backingStore();
    ASSERT_TRUE(store && store->paintDevice() && store->paintDevice()->devType() == QInternal::Image);
    const QImage &shown = *static_cast<const QImage *>(store->paintDevice());
    EXPECT_EQ(shown.pixel(view()->mapTo(fArea.window(), edge)), qRgb(255, 0, 0));
}

// A right click on a selected piece of core's end handle opens the piece's menu, for that piece, as
// a click on its line does; Shift+F10 opens it for the selected piece.
TEST_F(CoreIntervalViews, aRightClickOnAPiecesHandleOrShiftF10OpensThePiecesMenu)
{
    vInstallMenuKeys();
    segment(50, 150);
    TvSegment *s = segment(200, 350);
    TvSegmentGraphicView *v = fSegments.ViewOf(s);
    QMenu &menu = fSegments.PopupMenu();
    // The handles show on a selected piece.
    v->setSelected(true);
    const QPoint handle = at(s->EndPoint());
    vFrame(fArea);
    ASSERT_EQ(fArea.ControlAt(handle), &v->EndMarker()) << "the click lands on the handle";
    press(handle, Qt::RightButton);
    release(handle, Qt::RightButton);
    ASSERT_TRUE(menu.isVisible());
    EXPECT_EQ(fSegments.PopupSegmentGraphicView(), v);
    menu.hide();
    fSegments.setPopupSegmentGraphicView(nullptr);

    fArea.setFocus();
    QTest::keyClick(&fArea, Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_TRUE(menu.isVisible());
    EXPECT_EQ(fSegments.PopupSegmentGraphicView(), v);
    EXPECT_NE(menu.activeAction(), nullptr) << "the first entry is highlighted";
    menu.hide();
}

TEST_F(CoreIntervalViews, theMenuSetsTheSelectedSegmentsAndRemembersTheOrientationForNewOnes)
{
    TvSegment *oriented = segment(50, 150);
    TvSegment *unoriented = segment(200, 350);
    unoriented->setCoreOrientation(TvCoreOrientation::coUnoriented);
    fSegments.ViewOf(oriented)->setSelected(true);
    fSegments.ViewOf(unoriented)->setSelected(true);
    QMenu &menu = fSegments.PopupMenu();

    struct Case
    {
        const char *fItem;
        TvCoreOrientation fOriented, fUnoriented;
    };
    using O = TvCoreOrientation;
    const Case cases[] = {
        {"Orientation>Topside excl. unoriented", O::coTopside, O::coUnoriented},
        {"Orientation>Bottomside", O::coBottomside, O::coBottomside},
        {"Orientation>None", O::coUnoriented, O::coUnoriented},
        {"Orientation>Topside", O::coTopside, O::coTopside},
    };
    for (const Case &c : cases) {
        QAction *item = menuItem(menu, QString::fromLatin1(c.fItem));
        ASSERT_NE(item, nullptr) << c.fItem;
        item->trigger();
        EXPECT_EQ(oriented->CoreOrientation(), c.fOriented) << c.fItem;
        EXPECT_EQ(unoriented->CoreOrientation(), c.fUnoriented) << c.fItem;
        EXPECT_EQ(fSegments.CurrentSegOrientation(), c.fOriented) << c.fItem;
    }
    menuItem(menu, QStringLiteral("Solidity>Matrix/Rubble"))->trigger();
    EXPECT_EQ(unoriented->Solidity(), segMatrixRubble);
    menuItem(menu, QStringLiteral("Fracture>Natural"))->trigger();
    EXPECT_EQ(oriented->CoreBreak(), cbNatural);
    EXPECT_EQ(fSegments.CurrentSegCoreBreak(), cbNatural);

    // Each choice is in the file at once, as a drag's end is, without waiting for a whole save.
    const auto file = stored();
    for (TvSegment *s : {oriented, unoriented}) {
        TvSegment *twin = nullptr;
        ASSERT_TRUE(file->SegmentLog().FindSegmentByGUID(s->IDGUID(), twin));
        EXPECT_EQ(twin->CoreOrientation(), s->CoreOrientation());
        EXPECT_EQ(twin->Solidity(), segMatrixRubble);
        EXPECT_EQ(twin->CoreBreak(), cbNatural);
    }

    // A new segment takes the orientation last chosen.
    fLink.fActive = marker(TvDataMarker::dmSegment);
    EXPECT_EQ(fSegments.PlaceSegment({60, 150})->CoreOrientation(), O::coTopside);
}

TEST_F(CoreIntervalViews, theMenuCutsWhereItWasOpenedAndJoinsTheSelectedPieces)
{
    TvSegment *s = segment(50, 350);
    vFrame(fArea);
    click(at(150, kRowY), Qt::RightButton);
    ASSERT_EQ(fSegments.PopupSegmentGraphicView(), fSegments.ViewOf(s));
    fSegments.PopupMenu().hide();
    menuItem(fSegments.PopupMenu(), QStringLiteral("Cut"))->trigger();
    ASSERT_EQ(fProject->SegmentLog().Count(), 2);
    EXPECT_NEAR(s->EndPoint().X, 150, 1e-6);
    for (TvSegment *piece : fProject->SegmentLog().Elements())
        fSegments.ViewOf(piece)->setSelected(true);
    menuItem(fSegments.PopupMenu(), QStringLiteral("Join"))->trigger();
    EXPECT_EQ(fProject->SegmentLog().Count(), 1);
}

TEST_F(CoreIntervalViews, theHintGivesBothDepthsUnderTheMouse)
{
    TvSegment *s = segment(50, 350);
    block(20, 10.0);
    fProject->Core().DoFullCalculation();
    vFrame(fArea);
    move(at(200, kRowY));
    const QString expected = QStringLiteral("Std Depth: %1\r\nStacked Depth: %2")
                                 .arg(vFormatFloat(s->ImagePointToStdDepth({200, kRowY}), 3),
                                      vFormatFloat(s->ImagePointToStackedDepth({200, kRowY}), 3));
    EXPECT_EQ(view()->toolTip(), expected);
}

// A block far down the hole: its depth shows whole in its box, which stays centred over the block,
// and a short length keeps the narrow box.
TEST_F(CoreIntervalViews, theValueBoxShowsADeepDepthWholeCentredOverItsBlock)
{
    TvCoreBlock *b = block(20, 1234.56);
    TvCoreBlockGraphicView *bv = fBlocks.ViewOf(b);
    bv->setSelected(true);
    TvTKEdit &edit = bv->Edit();
    ASSERT_EQ(edit.text(), vFormatFloat(1234.56, 2));
    edit.grab(); // lays the text out as a paint does
    EXPECT_EQ(edit.cursorPositionAt(QPoint(edit.contentsRect().left() + 3, edit.height() / 2)), 0)
        << "the start of the text is scrolled out of the box";
    EXPECT_GE(edit.width(), edit.fontMetrics().horizontalAdvance(edit.text()));
    EXPECT_NEAR(edit.geometry().center().x(), vRoundToPixel(bv->PositionMarker().ControlCentre()).x(), 1);

    b->setCoreBlockDepthM(1.5);
    EXPECT_EQ(edit.width(), 40);
}

// The in-place depth box of a core block, and the length box of a spacer, as the user reaches them:
// a click on the element's bar shows the box, a click in the box selects its text, and what is typed
// replaces it. The box is red while its text is no size; every size on the way is the value at
// once, and the text stays as typed. A slip that leaves no size ("1,5" in a "." locale, on its way
// through "1") keeps the value from before the typing. Enter or leaving the box ends the typing and
// writes the value to the file.
TEST_F(CoreIntervalViews, aTypedSizeIsTheValueAtOnceAndAnyOtherTextIsShownRedAndChangesNothing)
{
    TvCoreBlock *b = block(20, 10.0);
    TvSpacer *sp = fProject->SpacerLog().PlaceSpacer(marker(TvDataMarker::dmSpacer), fImage, {380, kRowY});
    sp->setLengthM(0.05);
    sp->setSelected(false);
    TvCoreBlockGraphicView *bv = fBlocks.ViewOf(b);
    TvSpacerGraphicView *sv = fSpacers.ViewOf(sp);
    QApplication::setActiveWindow(&fArea);

    const QChar sep = vDecimalSeparator();
    const QString other = sep == QLatin1Char('.') ? QStringLiteral(",") : QStringLiteral(".");
    struct Case
    {
        QString fText;
        bool fSize;
        std::optional<double> fValue; // none: the value before
        bool fByEnter; // else by clicking on free picture
    };
    const Case cases[] = {
        {QStringLiteral("12") + sep + QStringLiteral("5"), true, 12.5, true},
        // "1" was a size on the way, and no value anybody meant.
        {QStringLiteral("1") + other + QStringLiteral("5"), false, std::nullopt, true},
        {QStringLiteral("2") + other + QStringLiteral("75"), false, std::nullopt, false},
        {QStringLiteral("-1"), false, std::nullopt, false},
        {QStringLiteral("inf"), false, std::nullopt, true},
        {QStringLiteral("nan"), false, std::nullopt, false},
        {QStringLiteral("abc"), false, std::nullopt, true},
        {QStringLiteral("0"), true, 0.0, false},
        {QStringLiteral("3") + sep + QStringLiteral("25"), true, 3.25, false},
    };
    for (TvCoreMarkerGraphicView *v : {(TvCoreMarkerGraphicView *)bv, (TvCoreMarkerGraphicView *)sv}) {
        const double x = v == bv ? 20 : 380;
        const auto valueNow = [&] { return v == bv ? b->CoreBlockDepthM() : sp->LengthM(); };
        TvTKEdit &edit = v->Edit();
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << (v == bv ? "block " : "spacer ") << c.fText.toStdString()
                                            << (c.fByEnter ? " Enter" : " leaving"));
            click(at(x));
            ASSERT_TRUE(edit.isVisible()) << "a click on the bar shows the box";
            const double before = valueNow();
            EXPECT_EQ(edit.text(), vFormatFloat(before, 2));
            QTest::mouseClick(&edit, Qt::LeftButton, {}, edit.rect().center());
            ASSERT_TRUE(edit.hasFocus());
            EXPECT_EQ(edit.selectedText(), edit.text()) << "the value shown is selected, to be typed over";
            QTest::keyClicks(&edit, c.fText);
            EXPECT_EQ(edit.text(), c.fText);
            EXPECT_EQ(valueNow(), c.fValue.value_or(before)) << "not taken as typed";
            EXPECT_EQ(edit.Color(), c.fSize ? QColor(Qt::white) : QColor(Qt::red));
            if (c.fByEnter)
                QTest::keyClick(&edit, Qt::Key_Return);
            else
                click(at(200, 180));
            EXPECT_FALSE(edit.hasFocus());
            EXPECT_EQ(valueNow(), c.fValue.value_or(before));
        }
    }
    // What was taken is in the file.
    auto stored = this->stored();
    TvCoreBlock *twin = nullptr;
    ASSERT_TRUE(stored->CoreBlockLog().FindCoreBlockByGUID(b->IDGUID(), twin));
    EXPECT_EQ(twin->CoreBlockDepthM(), b->CoreBlockDepthM());
    EXPECT_EQ(stored->SpacerLog().Elements()[0]->LengthM(), sp->LengthM());
}

// The page hears when a gesture that edits the core is over: a segment's handle let go with a
// length, Enter in a block's or spacer's box, leaving the box, or the box gone with its view while
// the user was typing, a block's marker let go, of pieces just placed or placed before. A press that
// draws no segment ends nothing (the segment goes), nor does a keystroke or a held handle or marker.
TEST_F(CoreIntervalViews, thePageHearsWhenAGestureThatEditsTheCoreEnds)
{
    QApplication::setActiveWindow(&fArea);
    placeSegmentsOnShiftClick();
    press(at(60, kRowY), Qt::LeftButton, Qt::ShiftModifier);
    move(at(200, kRowY));
    EXPECT_TRUE(fLink.fCoreEditsEnded.empty()) << "ended while the handle is held";
    release(at(200, kRowY), Qt::LeftButton, Qt::ShiftModifier);
    ASSERT_EQ(fProject->SegmentLog().Count(), 1);
    EXPECT_EQ(fLink.fCoreEditsEnded, std::vector<const void *>{fProject->SegmentLog().Elements()[0]});
    fLink.fCoreEditsEnded.clear();
    click(at(300, kRowY), Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_TRUE(vWaitUntil([&] { return fProject->SegmentLog().Count() == 1; }));
    EXPECT_TRUE(fLink.fCoreEditsEnded.empty()) << "a segment of no length";

    enum class End { Enter, Leaving, BoxGone };
    fLink.fActive = marker(TvDataMarker::dmCoreBlock);
    for (const auto &[end, x] : {std::pair{End::Enter, 20.0}, {End::Leaving, 240.0}, {End::BoxGone, 380.0}}) {
        SCOPED_TRACE(int(end));
        fLink.fCoreEditsEnded.clear();
        TvCoreBlock *b = fBlocks.PlaceCoreBlock({x, kRowY}, true);
        ASSERT_NE(b, nullptr);
        ASSERT_TRUE(fBlocks.ViewOf(b)->Edit().hasFocus()) << "the new block's box has the keyboard";
        QTest::keyClicks(&fBlocks.ViewOf(b)->Edit(), QStringLiteral("25"));
        EXPECT_TRUE(fLink.fCoreEditsEnded.empty()) << "ended while typing";
        switch (end) {
        case End::Enter:
            QTest::keyClick(&fBlocks.ViewOf(b)->Edit(), Qt::Key_Return);
            break;
        case End::Leaving:
            click(at(200, 180));
            break;
        case End::BoxGone:
            showImage(fOtherImage);
            break;
        }
        EXPECT_EQ(b->CoreBlockDepthM(), 25.0);
        ASSERT_FALSE(fLink.fCoreEditsEnded.empty());
        EXPECT_EQ(fLink.fCoreEditsEnded.front(), b);
    }
    showImage(fImage);

    // A block placed before, dragged along the core, ends an edit when its marker is let go; and a
    // piece placed before, when its end is.
    TvCoreBlock *dragged = fProject->CoreBlockLog().Elements()[1];
    ASSERT_NE(fBlocks.ViewOf(dragged), nullptr);
    fLink.fCoreEditsEnded.clear();
    press(at(240, kRowY), Qt::LeftButton);
    move(at(250, kRowY));
    move(at(260, kRowY));
    EXPECT_TRUE(fLink.fCoreEditsEnded.empty()) << "ended while the marker is held";
    release(at(260, kRowY), Qt::LeftButton);
    EXPECT_NEAR(dragged->Position().X, 260, 1e-6);
    EXPECT_EQ(fLink.fCoreEditsEnded, std::vector<const void *>{dragged});

    TvSegment *piece = fProject->SegmentLog().Elements()[0];
    fSegments.ViewOf(piece)->setSelected(true);
    fLink.fCoreEditsEnded.clear();
    press(at(200, kRowY), Qt::LeftButton);
    move(at(190, kRowY));
    move(at(180, kRowY));
    EXPECT_TRUE(fLink.fCoreEditsEnded.empty()) << "ended while the handle is held";
    release(at(180, kRowY), Qt::LeftButton);
    EXPECT_NEAR(piece->EndPoint().X, 180, 1e-6);
    EXPECT_EQ(fLink.fCoreEditsEnded, std::vector<const void *>{piece});
}

// A box that goes with its view (the picture moved on) before Enter: a size typed is the value and
// the page is asked to write the row; a slip leaves the value from before the typing. A box nobody
// typed in, or whose typing Enter already wrote, asks for nothing.
TEST_F(CoreIntervalViews, aBoxGoneWithItsViewLeavesTheValueTypedForThePageToWrite)
{
    QApplication::setActiveWindow(&fArea);
    const QChar sep = vDecimalSeparator();
    const QString other = sep == QLatin1Char('.') ? QStringLiteral(",") : QStringLiteral(".");
    struct Case
    {
        QString fTyped;
        bool fEnterFirst;
        std::optional<double> fValue; // none: the value before
        bool fAsked;
    };
    const Case cases[] = {
        {QStringLiteral("25") + sep + QStringLiteral("5"), false, 25.5, true},
        {QStringLiteral("1") + other + QStringLiteral("5"), false, std::nullopt, true},
        {QString(), false, std::nullopt, false},
        {QStringLiteral("7"), true, 7.0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fTyped.toStdString() + (c.fEnterFirst ? " Enter first" : ""));
        TvCoreBlock *b = block(20, 10.0);
        TvCoreBlockGraphicView *v = fBlocks.ViewOf(b);
        v->setSelected(true);
        v->Edit().setFocus();
        ASSERT_TRUE(v->Edit().hasFocus());
        QTest::keyClicks(&v->Edit(), c.fTyped);
        if (c.fEnterFirst) {
            QTest::keyClick(&v->Edit(), Qt::Key_Return);
            v->setSelected(true);
            v->Edit().setFocus();
        }
        fLink.fLeftInBox.clear();
        showImage(fOtherImage);
        EXPECT_EQ(b->CoreBlockDepthM(), c.fValue.value_or(10.0));
        EXPECT_EQ(fLink.fLeftInBox, c.fAsked ? std::vector<const void *>{b} : std::vector<const void *>{});
        showImage(fImage);
    }
}

// What the user is typing stays as typed while the element is shown afresh with the box still
// holding the keyboard (the core calculated by a tool button or a menu, neither of which takes the
// focus): the two decimals shown would round it, and the text selected anew would be typed over.
TEST_F(CoreIntervalViews, theTextBeingTypedOutlivesARefreshWhileTheBoxKeepsTheKeyboard)
{
    TvCoreBlock *b = block(20, 10.0);
    TvCoreBlockGraphicView *v = fBlocks.ViewOf(b);
    QApplication::setActiveWindow(&fArea);
    v->setSelected(true);
    v->Edit().setFocus();
    const QString typed = QStringLiteral("12") + vDecimalSeparator() + QStringLiteral("345");
    QTest::keyClicks(&v->Edit(), typed);
    fProject->Core().DoFullCalculation();
    ASSERT_TRUE(v->Edit().hasFocus());
    EXPECT_EQ(v->Edit().text(), typed);
    EXPECT_FALSE(v->Edit().hasSelectedText());
    QTest::keyClicks(&v->Edit(), QStringLiteral("6"));
    EXPECT_EQ(b->CoreBlockDepthM(), 12.3456);
}

// A box that the user entered and left without typing takes nothing: its two decimals would round
// the value it shows.
TEST_F(CoreIntervalViews, leavingTheBoxUntouchedKeepsTheValueUnrounded)
{
    TvCoreBlock *b = block(20, 10.123456);
    TvCoreBlockGraphicView *bv = fBlocks.ViewOf(b);
    QApplication::setActiveWindow(&fArea);
    click(at(20));
    QTest::mouseClick(&bv->Edit(), Qt::LeftButton, {}, bv->Edit().rect().center());
    ASSERT_TRUE(bv->Edit().hasFocus());
    QTest::keyClick(&bv->Edit(), Qt::Key_Return);
    EXPECT_EQ(b->CoreBlockDepthM(), 10.123456);
    click(at(20));
    QTest::mouseClick(&bv->Edit(), Qt::LeftButton, {}, bv->Edit().rect().center());
    click(at(200, 180));
    EXPECT_EQ(b->CoreBlockDepthM(), 10.123456);
}

TEST_F(CoreIntervalViews, enterInTheBoxTakesTheValueUnselectsTheBlockAndHidesTheBox)
{
    TvCoreBlock *b = block(20, 10.0);
    TvCoreBlockGraphicView *v = fBlocks.ViewOf(b);
    v->setSelected(true);
    v->Edit().clear();
    QTest::keyClicks(&v->Edit(), QStringLiteral("11"));
    QTest::keyClick(&v->Edit(), Qt::Key_Return);
    EXPECT_EQ(b->CoreBlockDepthM(), 11.0);
    EXPECT_FALSE(b->Selected());
    EXPECT_FALSE(v->Edit().isVisible());
    EXPECT_TRUE(fLink.fSelected.empty());
}

TEST_F(CoreIntervalViews, aNewCoreBlockIsPlacedOnlyWithACoreBlockMarkerAndOnThePicture)
{
    struct Case
    {
        int fKind;
        QPoint fAt;
        bool fPlaced;
    };
    const Case cases[] = {
        {TvDataMarker::dmCoreBlock, at(100, 50), true},
        {TvDataMarker::dmSegment, at(100, 50), false},
        {0, at(100, 50), false},
        {TvDataMarker::dmCoreBlock, QPoint(-5, -5), false},
    };
    for (const Case &c : cases) {
        fLink.fActive = c.fKind ? marker(TvDataMarker::TvDataType(c.fKind)) : nullptr;
        const int before = fProject->CoreBlockLog().Count();
        TvCoreBlock *placed = fBlocks.PlaceNewCoreBlockAt(c.fAt.x(), c.fAt.y());
        EXPECT_EQ(placed != nullptr, c.fPlaced) << c.fKind;
        EXPECT_EQ(fProject->CoreBlockLog().Count(), before + (c.fPlaced ? 1 : 0)) << c.fKind;
    }

    // The same from the picture's pop-up menu, where the right press opened it.
    fLink.fActive = marker(TvDataMarker::dmCoreBlock);
    click(at(300, 40), Qt::RightButton);
    fBlocks.PictureMenu().hide();
    const int before = fProject->CoreBlockLog().Count();
    fBlocks.PictureMenu().actions()[0]->trigger();
    ASSERT_EQ(fProject->CoreBlockLog().Count(), before + 1);
    TvCoreBlock *placed = fProject->CoreBlockLog().Elements()[before];
    EXPECT_NEAR(placed->Position().X, 300, 1.0);
    EXPECT_NEAR(placed->Position().Y, 40, 1.0);
    EXPECT_TRUE(placed->Selected());
}

TEST_F(CoreIntervalViews, doubleClicksOpenTheEditFormOrTheDepthLog)
{
    TvSegment *s = segment(50, 350);
    block(20, 10.0);
    vFrame(fArea);
    vDoubleClick(view(), Qt::LeftButton, {}, at(20, kRowY));
    EXPECT_EQ(fLink.fDepthLogShown, 1);
    vFrame(fArea);
    vDoubleClick(view(), Qt::LeftButton, {}, at(200, kRowY));
    EXPECT_EQ(fLink.fEdited, std::vector<const void *>{s});
}

} // namespace

namespace {

TEST(HeldKeys, aKeyIsHeldUntilItsOwnReleaseAndLetGoWhenTheProgramLosesTheFocus)
{
    QWidget widget;
    TvHeldKeys keys;
    QTest::keyPress(&widget, Qt::Key_W);
    EXPECT_TRUE(keys.IsDown(Qt::Key_W));
    // A held key repeats as release and press pairs: the key is still down.
    QKeyEvent repeatedRelease(QEvent::KeyRelease, Qt::Key_W, Qt::NoModifier, QStringLiteral("w"), true);
    QApplication::sendEvent(&widget, &repeatedRelease);
    EXPECT_TRUE(keys.IsDown(Qt::Key_W));
    QTest::keyRelease(&widget, Qt::Key_W);
    EXPECT_FALSE(keys.IsDown(Qt::Key_W));

    // A release that happens in another program never arrives.
    QTest::keyPress(&widget, Qt::Key_W);
    QEvent deactivate(QEvent::ApplicationDeactivate);
    QApplication::sendEvent(qApp, &deactivate);
    EXPECT_FALSE(keys.IsDown(Qt::Key_W));
}

} // namespace

namespace {

TEST_F(CoreIntervalViews, aSegmentInARubberBandIsSelectedByAnyOfItsThreePoints)
{
    TvSegment *s = segment(50, 350);
    TvSegmentGraphicView *v = fSegments.ViewOf(s);
    const QPoint mid = at(s->MidPoint());
    // A band over the line between the points selects nothing; right and bottom edges are outside.
    v->SegmentNode().doSelectInRect(QRect(at(100, kRowY) - QPoint(5, 5), QSize(10, 10)));
    v->SegmentNode().doSelectInRect(QRect(mid - QPoint(10, 10), QSize(10, 10)));
    EXPECT_FALSE(s->Selected());
    v->SegmentNode().doSelectInRect(QRect(mid - QPoint(10, 10), QSize(11, 11)));
    EXPECT_TRUE(s->Selected());
    EXPECT_TRUE(fLink.Holds(s));
}

} // namespace
