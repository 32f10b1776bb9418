#include "ViewsFixture.h"
#include "TestSupport.h"

#include <QBackingStore>

#include <cmath>

namespace {

using ElementViews = ViewsTest;

TEST_F(ElementViews, hidingADataMarkerTakesItsViewsOffThePictureAndShowingItBuildsThemAgain)
{
    TvSegment *s = segment(50, 350);
    TvPointItem *p = items().PointItemLog().PlacePointItem(marker(TvDataMarker::dmPoint), s, {100, kRowY});
    TvFreeItem *f = items().FreeItemLog().PlaceFreeItem(marker(TvDataMarker::dmFree), {200, 30});
    ASSERT_NE(fPoints.ViewOf(p), nullptr);
    ASSERT_NE(fFree.ViewOf(f), nullptr);

    marker(TvDataMarker::dmPoint)->setVisible(false);
    EXPECT_EQ(fPoints.ViewOf(p), nullptr);
    EXPECT_EQ(fPoints.Views().Count(), 0);
    EXPECT_NE(fFree.ViewOf(f), nullptr);
    marker(TvDataMarker::dmPoint)->setVisible(true);
    EXPECT_NE(fPoints.ViewOf(p), nullptr);

    // Only the elements of the image shown have views.
    showImage(fOtherImage);
    EXPECT_EQ(fPoints.Views().Count(), 0);
    EXPECT_EQ(fSegments.Views().Count(), 0);
    showImage(fImage);
    EXPECT_EQ(fSegments.Views().Count(), 1);
}

TEST_F(ElementViews, aPointItemShowsItsLabelOffTheCoreAndItsBarWithAWhiteLineOnIt)
{
    TvSegment *s = segment(50, 350);
    TvPointItem *p = items().PointItemLog().PlacePointItem(marker(TvDataMarker::dmPoint), fImage, {120, 160});
    TvPointItemGraphicView *v = fPoints.ViewOf(p);
    ASSERT_NE(v, nullptr);
    v->setSelected(false);
    EXPECT_TRUE(v->PositionMarker().Visible());
    EXPECT_FALSE(v->PosMarker().Visible());

    // Dropped onto the segment: the bar shows, the label only while selected.
    v->DropMarkerOntoSegment(&v->PositionMarker(), s, {160, kRowY});
    EXPECT_TRUE(v->PosMarker().Visible());
    EXPECT_FALSE(v->PositionMarker().Visible());
    v->setSelected(true);
    EXPECT_TRUE(v->PositionMarker().Visible());
    const QImage frame = vFrame(fArea);
    // The white line runs from the bar up to the label, half way between them.
    const QPoint between = at(RvFPoint{140, 130});
    EXPECT_EQ(frame.pixel(between), qRgb(255, 255, 255));
    // A marker of another view is not taken for the item's label.
    v->DropMarkerOntoSegment(&v->PosMarker(), s, {300, kRowY});
    EXPECT_NEAR(p->Position().X, 160, 1e-6);
}

TEST_F(ElementViews, aSelectedIntervalsLineToItsLabelIsRenewedByARepaintThatHoldsNothingElse)
{
    // Selected, each end bar draws a line to its label, which may lie anywhere: a repaint of a
    // little of that line alone must still ask the bar to draw it.
    TvSegment *s = segment(50, 350);
    TvDiscreteInterval *d =
        items().DiscreteIntervalLog().PlaceInterval(marker(TvDataMarker::dmDiscreteInterval), s, {300, kRowY});
    TvDiscreteIntervalGraphicView *v = fIntervals.ViewOf(d);
    v->setSelected(true);
    v->StartPosMarker().setCentre(RvFPoint{v->StartSegMarker().Centre().X, v->StartSegMarker().Centre().Y - 90});
    const QPoint bar = at(v->StartSegMarker().Centre()), label = at(v->StartPosMarker().Centre());
    const QPoint middle = (bar + label) / 2;
    ASSERT_GT((middle - bar).manhattanLength(), 40);
    ASSERT_GT((middle - label).manhattanLength(), 40);
    view()->repaint(); // nothing left over to renew with the next repaint
    view()->repaint(QRect(middle - QPoint(1, 1), QSize(3, 3)));
    QBackingStore *store = fArea.window()->backingStore();
    ASSERT_TRUE(store && store->paintDevice() && store->paintDevice()->devType() == QInternal::Image);
    const QImage &shown = *static_cast<const QImage *>(store->paintDevice());
    EXPECT_EQ(shown.pixel(view()->mapTo(fArea.window(), middle)), qRgb(255, 255, 255));
}

TEST_F(ElementViews, theTrackerNeverHoldsAnElementThatWasFreed)
{
    TvSegment *s = segment(50, 350);
    TvPointItem *p = items().PointItemLog().PlacePointItem(marker(TvDataMarker::dmPoint), s, {100, kRowY});
    items().DiscreteIntervalLog().PlaceInterval(marker(TvDataMarker::dmDiscreteInterval), s, {300, kRowY});
    fPoints.ViewOf(p)->setSelected(true);
    ASSERT_EQ(fLink.fSelected, std::vector<TvImageElement *>{p});
    ASSERT_EQ(fLink.fSelectedIntervals.size(), 1u);

    // Whoever hears the point log before the views do (a grid of the page) must find no freed
    // item in the tracker: the log is heard first by a checker, then by the syncer again.
    struct Checker : TvRadio
    {
        Checker(TvPointItemLog &aLog, FakeDataInput &aLink) : fLog(aLog), fLink(aLink) { ListenTo(&aLog); }
        ~Checker() override { StopListeningToAll(); }
        void doReceive(TvRadio *) override
        {
            for (TvImageElement *e : fLink.fSelected) {
                bool inLog = false;
                for (TvPointItem *item : fLog.Elements())
                    inLog = inLog || item == e;
                fFreedSeen += inLog ? 0 : 1;
            }
        }
        TvPointItemLog &fLog;
        FakeDataInput &fLink;
        int fFreedSeen = 0;
    };
    fPoints.setPointItemLog(nullptr);
    Checker checker(items().PointItemLog(), fLink);
    fPoints.setPointItemLog(&items().PointItemLog());

    // Removing the segment frees the items on it; the trackers let go of them as they go.
    fProject->SegmentLog().RemoveSegment(s);
    EXPECT_EQ(checker.fFreedSeen, 0);
    EXPECT_TRUE(fLink.fSelected.empty());
    EXPECT_TRUE(fLink.fSelectedIntervals.empty());
    EXPECT_EQ(fPoints.Views().Count(), 0);
    EXPECT_EQ(fIntervals.Views().Count(), 0);
}

TEST_F(ElementViews, aStructureTraceRunsRoundTheCoreIn201And201Points)
{
    TvSegment *s = segment(50, 350);
    TvStructure *t = items().StructureLog().PlaceStructure(marker(TvDataMarker::dmStructure), s, {200, kRowY});
    TvStructureGraphicView *v = fStructures.ViewOf(t);
    ASSERT_NE(v, nullptr);
    const auto &front = v->FrontTrace().Elements();
    const auto &back = v->BackTrace().Elements();
    ASSERT_EQ(front.size(), 201u);
    ASSERT_EQ(back.size(), 201u);
    EXPECT_NEAR(back.front().X, front.back().X, 1e-9);
    EXPECT_NEAR(back.front().Y, front.back().Y, 1e-9);
    // A plane square across the core: the trace stays on the column of the placing point, across
    // the drawn width of the core.
    double top = 1e9, bottom = -1e9;
    for (const RvFPoint &point : front) {
        ASSERT_TRUE(std::isfinite(point.X) && std::isfinite(point.Y));
        EXPECT_NEAR(point.X, 200, 5.0);
        top = std::min(top, point.Y);
        bottom = std::max(bottom, point.Y);
    }
    EXPECT_GT(bottom - top, 40.0);
    EXPECT_TRUE(v->FrontTrace().Visible());
    EXPECT_FALSE(v->BackTrace().Visible());
    v->setSelected(true);
    EXPECT_TRUE(v->BackTrace().Visible());
    EXPECT_TRUE(v->PlanePointMarker(2).Visible());

    // A marker's new colour reaches the front trace.
    marker(TvDataMarker::dmStructure)->setColor(0x123456);
    EXPECT_EQ(v->FrontTrace().Color(), 0x123456u);
}

TEST_F(ElementViews, aStructureTraceIsNotDrawnFromInsideTheCoreNorThroughParallelLines)
{
    TvSegment *s = segment(50, 350);
    TvStructure *t = items().StructureLog().PlaceStructure(marker(TvDataMarker::dmStructure), s, {200, kRowY});
    TvStructureGraphicView *v = fStructures.ViewOf(t);

    // A plane along the core: the lines along the axis never meet it, and none of them may add a
    // made-up point.
    t->setAxisPlanePole({0.0, 1.0, 0.0});
    const size_t along = v->FrontTrace().Elements().size() + v->BackTrace().Elements().size();
    EXPECT_LT(along, 402u);
    for (const RvFPoint &point : v->FrontTrace().Elements())
        EXPECT_TRUE(std::isfinite(point.X) && std::isfinite(point.Y));

    // A core so thick, and so near the camera, that the camera sits inside it: no visible edges,
    // no trace.
    fImage->Geometry()->setCoreDiamM(10.0);
    fImage->Geometry()->setCoreOffsetM(6.0);
    s->calculateCylinder();
    t->Transmit();
    EXPECT_TRUE(v->FrontTrace().Elements().empty());
    EXPECT_TRUE(v->BackTrace().Elements().empty());
}

TEST_F(ElementViews, aDiscreteIntervalAcrossTwoImagesShowsAndMovesOnlyTheEndOnTheImageShown)
{
    TvSegment *here = segment(50, 350);
    TvSegment *there = segment(50, 350, fOtherImage);
    TvDiscreteInterval *d = items().DiscreteIntervalLog().PlaceInterval(
        marker(TvDataMarker::dmDiscreteInterval), here, fImage, {100, kRowY}, there, fOtherImage, {300, kRowY});
    d->setSelected(false);
    TvDiscreteIntervalGraphicView *v = fIntervals.ViewOf(d);
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->StartSegMarker().Visible());
    EXPECT_FALSE(v->EndSegMarker().Visible());
    EXPECT_FALSE(v->EndPosMarker().Visible());

    // Where the other end's pixels would put it on this image, nothing of the interval is hit.
    vFrame(fArea);
    TvaControl *hit = fArea.ControlAt(at(300, kRowY));
    EXPECT_NE(hit, &v->EndSegMarker());
    EXPECT_NE(hit, &v->EndPosMarker());

    // On the other image the same interval shows its end only.
    showImage(fOtherImage);
    v = fIntervals.ViewOf(d);
    ASSERT_NE(v, nullptr);
    EXPECT_FALSE(v->StartSegMarker().Visible());
    EXPECT_TRUE(v->EndSegMarker().Visible());
}

TEST_F(ElementViews, aDoubleClickOnAnItemOpensItsEditForm)
{
    TvFreeItem *f = items().FreeItemLog().PlaceFreeItem(marker(TvDataMarker::dmFree), {200, 30});
    vFrame(fArea);
    vDoubleClick(view(), Qt::LeftButton, {}, at(200, 30));
    EXPECT_EQ(fLink.fEdited, std::vector<const void *>{f});
}

TEST_F(ElementViews, aStructureInARubberBandIsSelectedAndNeverUnselectedThere)
{
    TvSegment *s = segment(50, 350);
    TvStructure *t = items().StructureLog().PlaceStructure(marker(TvDataMarker::dmStructure), s, {200, kRowY});
    TvStructureGraphicView *v = fStructures.ViewOf(t);
    v->setSelected(false);
    const QPoint p0 = at(t->getPlanePoint(0));
    // Right and bottom edges are outside the band.
    v->Graph().doSelectInRect(QRect(p0.x() - 20, p0.y() - 20, 20, 20));
    EXPECT_FALSE(v->Selected());
    v->Graph().doSelectInRect(QRect(p0.x() - 1, p0.y() - 1, 5, 5));
    EXPECT_TRUE(v->Selected());
    v->Graph().doSelectInRect(QRect(0, 0, 1, 1));
    EXPECT_TRUE(v->Selected());
}

} // namespace
