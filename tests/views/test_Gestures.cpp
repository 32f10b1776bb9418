/*
 * Parameterised gesture tests over one shared tray: Tray builds and settles the model once per
 * test, and each GestureCase names the gesture, button, keys, bitmap positions and active marker
 * kind. Gestures::run turns the case into a marker choice, a count snapshot and QTest input on the
 * viewport. The case's own check lambda then compares counts() with that snapshot, compares live
 * elements with their twins in the stored copy, and calls expectSelected. Cases share no state
 * beyond what the fixture rebuilds for each test.
 */
#include "ViewsFixture.h"

// The heart of the views' tests: gestures made with QTest events on the picture's viewport over a
// small tray with one segment and an element of every kind, each case checking what changed in the
// model, what was written to the file, and what is selected.

namespace {

// The tray: a segment along y = 100 from x = 50 to 350 carrying a point item (x 100), a structure
// (x 200), a continuous-interval end point (x 250) and a discrete interval (x 300); a core block at
// x 20 and a spacer at x 380 on the same row; a free item at (200, 30) and a point item off the
// core at (120, 160). The free item is selected before each gesture.
class Tray : public ViewsTest
{
public:
    // The order matters: every element is placed, then the core is calculated, and only then is
    // all selection cleared, so no selection left by placing survives. The free item is selected
    // last and fDataInputShown is zeroed, so a case counts only the page showings its own gesture
    // causes.
    Tray()
    {
        fBlock = block(20, 10.0);
        fSegment = segment(50, 350);
        // The spacer gets its length after placing, and is then saved to the project database so
        // the stored copy holds that length too.
        fSpacer = fProject->SpacerLog().PlaceSpacer(marker(TvDataMarker::dmSpacer), fImage, {380, kRowY});
        fSpacer->setLengthM(0.05);
        fSpacer->SaveToDB(fProject->Database());
        fPoint = items().PointItemLog().PlacePointItem(marker(TvDataMarker::dmPoint), fSegment, {100, kRowY});
        fStructure = items().StructureLog().PlaceStructure(marker(TvDataMarker::dmStructure), fSegment, {200, kRowY});
        fEnd = items().ContIntervalLog().PlaceEndPoint(marker(TvDataMarker::dmContinuousInterval), fSegment, {250, kRowY});
        fInterval = items().DiscreteIntervalLog().PlaceInterval(marker(TvDataMarker::dmDiscreteInterval), fSegment,
                                                                {300, kRowY});
        fFreeItem = items().FreeItemLog().PlaceFreeItem(marker(TvDataMarker::dmFree), {200, 30});
        fLoosePoint = items().PointItemLog().PlacePointItem(marker(TvDataMarker::dmPoint), fImage, {120, 160});
        // One full calculation over the finished tray, so each case starts from calculated depths
        // and core indices.
        fProject->Core().DoFullCalculation();
        fArea.UnselectAll();
        for (TvImageElement *e : std::initializer_list<TvImageElement *>{fBlock, fSegment, fSpacer, fPoint, fStructure,
                                                                          fEnd, fFreeItem, fLoosePoint})
            e->setSelected(false);
        // The discrete interval is unselected on its own, outside the list of image elements.
        // expectSelected leaves it out too, and cases check it through fSelectedIntervals instead.
        fInterval->setSelected(false);
        // The free item is selected through its view rather than on the model alone, so the
        // trackers in fLink hold it as well.
        fFree.ViewOf(fFreeItem)->setSelected(true);
        fLink.fDataInputShown = 0;
    }

    // What a gesture changes in the model, as counts of each kind.
    struct Counts
    {
        // The members are in the same order as the braces in counts(). The defaulted == compares
        // all seven, so a case that expects fBefore fails if any kind gained or lost an element.
        int fSegments, fPoints, fStructures, fEnds, fIntervals, fFree, fBlocks;
        bool operator==(const Counts &) const = default;
    };
    Counts counts() const
    {
        return {fProject->SegmentLog().Count(),         items().PointItemLog().Count(),
                items().StructureLog().Count(),         items().ContIntervalLog().Count(),
                items().DiscreteIntervalLog().Count(), items().FreeItemLog().Count(),
                fProject->CoreBlockLog().Count()};
    }

    TvCoreBlock *fBlock = nullptr;
    TvSegment *fSegment = nullptr;
    TvSpacer *fSpacer = nullptr;
    TvPointItem *fPoint = nullptr;
    TvStructure *fStructure = nullptr;
    TvContinuousIntervalEndPoint *fEnd = nullptr;
    TvDiscreteInterval *fInterval = nullptr;
    TvFreeItem *fFreeItem = nullptr;
    TvPointItem *fLoosePoint = nullptr;
};

// Looks up, in another log (in these cases, the stored copy), the element with the same GUID. twin
// starts null, so the result stays null if FindByGUID finds nothing and leaves the out-parameter
// alone.
template <typename L, typename E>
E *storedTwin(L &aLog, const E *aElement)
{
    E *twin = nullptr;
    aLog.FindByGUID(aElement->IDGUID(), twin);
    return twin;
}
// The newest element of a log, the one a gesture placed.
template <typename L>
auto *newest(L &aLog)
{
    // Count() - 1 needs a non-empty log. Every case that calls this first asserts that the count
    // grew by one.
    return aLog.Elements()[aLog.Count() - 1];
}

// Drag and RightDrag take the same path in run(); the button comes from fButton. ClickHoldingW
// wraps an ordinary click in a press and release of W.
enum class Gesture { Click, Drag, RightDrag, ClickHoldingW };

struct GestureCase
{
    const char *fName;
    Gesture fGesture;
    Qt::MouseButton fButton;
    Qt::KeyboardModifiers fKeys;
    // at() turns these into viewport points. fTo is read only by the two drag gestures.
    RvFPoint fFrom; // bitmap positions
    RvFPoint fTo;
    // Cast straight to TvDataMarker::TvDataType in run(), so it holds one of the dm values.
    int fActiveKind; // the active data marker's kind, 0 for none
    std::function<void(class Gestures &)> fCheck;
};

// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const GestureCase &aCase, std::ostream *aOut) { *aOut << aCase.fName; }

class Gestures : public Tray, public ::testing::WithParamInterface<GestureCase>
{
public:
    void run(const GestureCase &c)
    {
        // With kind 0 no marker is active (fActive is null), which the "places nothing" cases rely
        // on.
        fLink.fActive = c.fActiveKind ? marker(TvDataMarker::TvDataType(c.fActiveKind)) : nullptr;
        // Snapshot taken after the marker choice and before any input, so fBefore reflects the
        // tray exactly as the constructor left it.
        fBefore = counts();
        switch (c.fGesture) {
        case Gesture::Click:
            click(at(c.fFrom), c.fButton, c.fKeys);
            break;
        case Gesture::Drag:
        case Gesture::RightDrag:
            drag(at(c.fFrom), at(c.fTo), c.fButton);
            break;
        // W is pressed on the view before the click and released after it, so W is held for the
        // whole press and release.
        case Gesture::ClickHoldingW:
            QTest::keyPress(view(), Qt::Key_W);
            click(at(c.fFrom), c.fButton, c.fKeys);
            QTest::keyRelease(view(), Qt::Key_W);
            break;
        }
    }

    // Only the named elements of the tray are selected, in the model and in the trackers.
    void expectSelected(std::initializer_list<const TvImageElement *> aSelected)
    {
        // The eight tray elements, cast to one pointer type so a single initializer_list can hold
        // them. An element not named in aSelected must be unselected.
        for (const TvImageElement *e : {(const TvImageElement *)fBlock, (const TvImageElement *)fSegment,
                                        (const TvImageElement *)fSpacer, (const TvImageElement *)fPoint,
                                        (const TvImageElement *)fStructure, (const TvImageElement *)fEnd,
                                        (const TvImageElement *)fFreeItem, (const TvImageElement *)fLoosePoint}) {
            const bool expected = std::find(aSelected.begin(), aSelected.end(), e) != aSelected.end();
            EXPECT_EQ(e->Selected(), expected) << "element at " << e->ImagePosition().X << "," << e->ImagePosition().Y;
            // The model flag alone is not enough: the trackers must agree, which catches a view
            // that changed selection without telling fLink.
            EXPECT_EQ(fLink.Holds(e), expected);
        }
    }
    Counts fBefore{};
};

TEST_P(Gestures, changeTheModelAndTheSelectionAsTheyShould)
{
    run(GetParam());
    GetParam().fCheck(*this);
}

using T = Gestures;
constexpr Qt::KeyboardModifiers kNone = Qt::NoModifier;
// On the segment row y = 100, at x 150, between the point bar at 100 and the structure at 200, so
// a click there hits only the segment.
const RvFPoint kOnLine{150, 100};

const GestureCase kCases[] = {
    {"LeftOnSegmentSelectsItAloneAndShowsThePage", Gesture::Click, Qt::LeftButton, kNone, kOnLine, {}, 0,
     [](T &t) {
         t.expectSelected({t.fSegment});
         // Exactly one showing of the data input page, counted from the zero set in the
         // constructor.
         EXPECT_EQ(t.fLink.fDataInputShown, 1);
         EXPECT_EQ(t.counts(), t.fBefore);
     }},
    {"CtrlLeftOnSegmentTogglesOnlyIt", Gesture::Click, Qt::LeftButton, Qt::ControlModifier, kOnLine, {}, 0,
     [](T &t) { t.expectSelected({t.fSegment, t.fFreeItem}); }},
    {"RightOnSegmentAddsItAndRemembersItForTheMenu", Gesture::Click, Qt::RightButton, kNone, kOnLine, {}, 0,
     [](T &t) {
         t.expectSelected({t.fSegment, t.fFreeItem});
         // The right click records which segment view the context menu belongs to.
         EXPECT_EQ(t.fSegments.PopupSegmentGraphicView(), t.fSegments.ViewOf(t.fSegment));
     }},
    {"ShiftLeftOnSegmentPlacesAPointAndRunsTheCalculation", Gesture::Click, Qt::LeftButton, Qt::ShiftModifier, kOnLine,
     {}, TvDataMarker::dmPoint,
     [](T &t) {
         ASSERT_EQ(t.counts().fPoints, t.fBefore.fPoints + 1);
         TvPointItem *placed = newest(t.items().PointItemLog());
         EXPECT_EQ(placed->Segment(), t.fSegment);
         EXPECT_TRUE(placed->Selected());
         // The depth is the calculated one at once, not that of a stale core.
         EXPECT_NEAR(placed->StdDepthM(), t.fSegment->ImagePointToStdDepth({150, 100}), 1e-6);
         // A non-negative index shows the new item was entered into the core calculation.
         EXPECT_GE(placed->CoreItemIdx(), 0);
         // A twin in the stored copy shows the placing was written out.
         ASSERT_NE(storedTwin(t.stored()->ItemLogs().PointItemLog(), placed), nullptr);
     }},
    {"ShiftLeftOnSegmentPlacesAStructureWithItsTrace", Gesture::Click, Qt::LeftButton, Qt::ShiftModifier, kOnLine, {},
     TvDataMarker::dmStructure,
     [](T &t) {
         ASSERT_EQ(t.counts().fStructures, t.fBefore.fStructures + 1);
         TvStructure *placed = newest(t.items().StructureLog());
         EXPECT_EQ(placed->Segment(), t.fSegment);
         EXPECT_TRUE(placed->Selected());
         EXPECT_FALSE(t.fStructures.ViewOf(placed)->FrontTrace().Elements().empty());
     }},
    {"ShiftLeftOnSegmentPlacesAnEndPoint", Gesture::Click, Qt::LeftButton, Qt::ShiftModifier, kOnLine, {},
     TvDataMarker::dmContinuousInterval,
     [](T &t) {
         ASSERT_EQ(t.counts().fEnds, t.fBefore.fEnds + 1);
         EXPECT_TRUE(newest(t.items().ContIntervalLog())->Selected());
     }},
    {"ShiftLeftOnSegmentPlacesADiscreteInterval", Gesture::Click, Qt::LeftButton, Qt::ShiftModifier, kOnLine, {},
     TvDataMarker::dmDiscreteInterval,
     [](T &t) {
         ASSERT_EQ(t.counts().fIntervals, t.fBefore.fIntervals + 1);
         TvDiscreteInterval *placed = newest(t.items().DiscreteIntervalLog());
         EXPECT_TRUE(placed->Selected());
         EXPECT_EQ(t.fLink.fSelectedIntervals, std::vector<TvDiscreteInterval *>{placed});
     }},
    {"ShiftLeftOnSegmentWithoutActiveMarkerPlacesNothing", Gesture::Click, Qt::LeftButton, Qt::ShiftModifier, kOnLine,
     {}, 0, [](T &t) { EXPECT_EQ(t.counts(), t.fBefore); }},
    {"ShiftLeftOnSegmentWithAFreeItemMarkerPlacesNothing", Gesture::Click, Qt::LeftButton, Qt::ShiftModifier, kOnLine,
     {}, TvDataMarker::dmFree, [](T &t) { EXPECT_EQ(t.counts(), t.fBefore); }},
    {"ShiftCtrlLeftOnSegmentPlacesNothing", Gesture::Click, Qt::LeftButton, Qt::ShiftModifier | Qt::ControlModifier,
     kOnLine, {}, TvDataMarker::dmPoint, [](T &t) { EXPECT_EQ(t.counts(), t.fBefore); }},
    {"PressHoldingWCutsTheSegmentAndChangesNoSelection", Gesture::ClickHoldingW, Qt::LeftButton, kNone, kOnLine, {}, 0,
     [](T &t) {
         // Cutting at x 150 adds one segment; the original now ends at the cut.
         ASSERT_EQ(t.counts().fSegments, t.fBefore.fSegments + 1);
         EXPECT_NEAR(t.fSegment->EndPoint().X, 150, 1e-6);
         t.expectSelected({t.fFreeItem});
         // The items below the cut went with the lower piece.
         EXPECT_NE(t.fStructure->Segment(), t.fSegment);
     }},
    {"PressHoldingWOnTheSegmentsEndCutsNothing", Gesture::ClickHoldingW, Qt::LeftButton, kNone, {350, 100}, {}, 0,
     [](T &t) {
         // Pressing on the segment's end at x 350 would leave a piece of zero length, and no
         // segment is added.
         EXPECT_EQ(t.counts(), t.fBefore);
         t.expectSelected({t.fFreeItem});
     }},
    {"DraggingTheFreeItemMovesItAndWritesIt", Gesture::Drag, Qt::LeftButton, kNone, {200, 30}, {230, 45}, 0,
     [](T &t) {
         EXPECT_NEAR(t.fFreeItem->Position().X, 230, 1e-6);
         EXPECT_NEAR(t.fFreeItem->Position().Y, 45, 1e-6);
         EXPECT_NEAR(storedTwin(t.stored()->ItemLogs().FreeItemLog(), t.fFreeItem)->Position().X, 230, 1e-6);
         t.expectSelected({t.fFreeItem});
     }},
    {"DraggingAPointBarKeepsItOnTheLineAndWritesIt", Gesture::Drag, Qt::LeftButton, kNone, {100, 100}, {120, 112}, 0,
     [](T &t) {
         EXPECT_NEAR(t.fPoint->Position().X, 120, 1e-6);
         // The drag ends at y 112, but the bar is projected back onto the line at y 100 while x
         // follows the mouse to 120.
         EXPECT_NEAR(t.fPoint->Position().Y, 100, 1e-6);
         EXPECT_NEAR(storedTwin(t.stored()->ItemLogs().PointItemLog(), t.fPoint)->Position().X, 120, 1e-6);
         t.expectSelected({t.fPoint});
     }},
    {"DraggingAnEndPointBarWritesIt", Gesture::Drag, Qt::LeftButton, kNone, {250, 100}, {270, 100}, 0,
     [](T &t) {
         EXPECT_NEAR(t.fEnd->Position().X, 270, 1e-6);
         EXPECT_NEAR(storedTwin(t.stored()->ItemLogs().ContIntervalLog(), t.fEnd)->Position().X, 270, 1e-6);
     }},
    {"DraggingALabelMovesItButWritesNothing", Gesture::Drag, Qt::LeftButton, kNone, {138, 160}, {168, 170}, 0,
     [](T &t) {
         // The press at x 138 catches the label of the loose point, whose marker position is 120.
         // The 30 px drag moves it to 150, while the stored twin keeps 120 because nothing was
         // written.
         EXPECT_NEAR(t.fLoosePoint->MarkerPosition().X, 150, 1e-6);
         EXPECT_NEAR(storedTwin(t.stored()->ItemLogs().PointItemLog(), t.fLoosePoint)->MarkerPosition().X, 120, 1e-6);
         t.expectSelected({t.fLoosePoint});
     }},
    {"RightDraggingALabelOntoTheSegmentPutsTheItemThereAndWritesIt", Gesture::RightDrag, Qt::RightButton, kNone,
     {138, 160}, {160, 100}, 0,
     [](T &t) {
         // Dropping the label at (160, 100), on the segment, attaches the item there with its
         // position at the drop x.
         EXPECT_EQ(t.fLoosePoint->Segment(), t.fSegment);
         EXPECT_NEAR(t.fLoosePoint->Position().X, 160, 1e-6);
         // The label was not moved by the right press.
         EXPECT_NEAR(t.fLoosePoint->MarkerPosition().X, 120, 1e-6);
         auto stored = t.stored();
         TvPointItem *twin = storedTwin(stored->ItemLogs().PointItemLog(), t.fLoosePoint);
         ASSERT_NE(twin, nullptr);
         ASSERT_NE(twin->Segment(), nullptr);
         EXPECT_EQ(twin->Segment()->IDGUID(), t.fSegment->IDGUID());
     }},
    {"DraggingACoreBlockReordersTheCoreAndWritesIt", Gesture::Drag, Qt::LeftButton, kNone, {20, 100}, {30, 100}, 0,
     [](T &t) {
         // The block moves 10 px along the row, and the stored block shows the same x.
         EXPECT_NEAR(t.fBlock->Position().X, 30, 1e-6);
         EXPECT_NEAR(storedTwin(t.stored()->CoreBlockLog(), t.fBlock)->Position().X, 30, 1e-6);
         t.expectSelected({t.fBlock});
     }},
    {"DraggingASpacerWritesIt", Gesture::Drag, Qt::LeftButton, kNone, {380, 100}, {385, 110}, 0,
     [](T &t) {
         // Only y is checked: the spacer follows the drag down to 110, and the stored twin matches
         // it.
         EXPECT_NEAR(t.fSpacer->Position().Y, 110, 1e-6);
         EXPECT_NEAR(storedTwin(t.stored()->SpacerLog(), t.fSpacer)->Position().Y, 110, 1e-6);
     }},
    {"DraggingADiscreteIntervalsSegmentMarkerFixesAndWritesTheInterval", Gesture::Drag, Qt::LeftButton, kNone,
     {300, 100}, {330, 100}, 0,
     [](T &t) {
         // Whichever end was picked up, the interval runs down the core afterwards.
         EXPECT_NEAR(t.fInterval->StartPoint().Position().X, 300, 1e-6);
         // The end picked up at 300 is dragged to 330, yet start stays at 300 and end becomes 330,
         // because the interval is put back in order down the core.
         EXPECT_NEAR(t.fInterval->EndPoint().Position().X, 330, 1e-6);
         auto stored = t.stored();
         EXPECT_NEAR(storedTwin(stored->ItemLogs().DiscreteIntervalLog(), t.fInterval)->EndPoint().Position().X, 330,
                     1e-6);
         EXPECT_EQ(t.fLink.fSelectedIntervals, std::vector<TvDiscreteInterval *>{t.fInterval});
     }},
};

// Each instance is named after its case's fName, which is also what PrintTo shows on failure.
INSTANTIATE_TEST_SUITE_P(OnTheTray, Gestures, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<GestureCase> &aInfo) { return std::string(aInfo.param.fName); });

} // namespace
