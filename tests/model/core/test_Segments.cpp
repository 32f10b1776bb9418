/*
 * Checks TvSegment and TvSegmentLog on the core fixture: turning image points into depths, fixing
 * drawn direction, reading and writing records of every version, cutting, joining, batch edits of
 * selected pieces, snapping, mapping depths back onto images, placing markers by depth, switching
 * markers and merging logs, and statistics between two items. TvTestItem is a small segment item
 * that measures its offset along its segment, and the Segments fixture owns such items so they
 * outlive each test's checks. DepthMapping adds a block, two pieces and a spacer and sorts the
 * pieces by core index before its tests. Many checks read the rows the log writes back through
 * vReadRow or the item rows passed on to fLogs.
 */
#include "CoreModelFixture.h"
#include "CoreIntervalRecords.h"

namespace {

const QUuid kItemClass(QStringLiteral("{5A1D3C2B-0E9F-4A8B-9C7D-6E5F4A3B2C1D}"));

// An item on a segment at the place of its marker, as point items lie.
class TvTestItem : public TvSegmentItem
{
public:
    using TvSegmentItem::TvSegmentItem;
    // Offset along the axis: the vector from the axis start to the marker's point on the cylinder,
    // projected onto the direction; 0 when the item is not on a TvSegment.
    double intervalOffsetM() const override
    {
        const auto *segment = dynamic_cast<const TvSegment *>(Segment());
        if (!segment)
            return 0.0;
        return segment->ImagePointToCylinderRWVector(MarkerPosition())
            .Sub(segment->getAxisRWStartVector())
            .DotProd(segment->getDirection());
    }
    QUuid GetClassGUID() const override { return kItemClass; }
    quint32 GetVersion() const override { return 2; }
    // Stored with the point items' rows, so a moved test item is written like a point item.
    const TvRowTable &RowTable() const override { return TvElementRows::PointItems(); }
};

} // namespace

class Segments : public CoreModelTest
{
protected:
    // Places the item at x on the segment's image, or image A when none is given, and links it
    // only in the first case, so item(nullptr, x) gives a free item for the snapping tests.
    TvTestItem *item(TvSegment *aSegment, double aX)
    {
        fItems.push_back(std::make_unique<TvTestItem>(fCore));
        TvTestItem *i = fItems.back().get();
        i->placeMarker(fSegmentMarker, aSegment ? aSegment->Image() : fImageA, at(aX));
        if (aSegment)
            i->setSegment(aSegment);
        return i;
    }
    std::vector<std::unique_ptr<TvTestItem>> fItems;
};

TEST_F(Segments, GeometryTurnsImagePointsIntoPositionsAlongTheCore)
{
    TvSegment *s = segment(100, 600);
    // 500 pixels at 1000 per metre is 0.50 m along the row.
    EXPECT_NEAR(s->getLengthM(), 0.50, kTol);
    EXPECT_TRUE(s->getDirection().Equal(Vect(1, 0, 0), 1e-9));
    block(10, 10.0);
    fCore.DoFullCalculation();
    // With the block at 10.0 m, x 350 lies 250 pixels into the piece: 10.0 + 0.25 = 10.25.
    EXPECT_NEAR(s->ImagePointToStdDepth(at(350)), 10.25, kTol);
    EXPECT_NEAR(s->ImagePointToStackedDepth(at(600)), 10.50, kTol);

    // The mid point only moves sideways; moving an end re-centres it.
    s->setMidPoint(at(400, 130));
    // The mid point's x stays at the centre (100 + 600) / 2 = 350; only its y takes the new 130.
    EXPECT_EQ(s->MidPoint().X, 350);
    EXPECT_EQ(s->MidPoint().Y, 130);
    EXPECT_EQ(s->ImagePosition().X, 100);
    EXPECT_EQ(s->ImagePosition().Y, 130);
    // A new start re-centres the mid point at (200 + 600) / 2 = 400 on the row and shortens the
    // piece to 0.40 m.
    s->setStartPoint(at(200));
    EXPECT_EQ(s->MidPoint().X, 400);
    EXPECT_EQ(s->MidPoint().Y, kRowY);
    EXPECT_NEAR(s->getLengthM(), 0.40, kTol);
    // The outline edges run along the piece, one on each side of its axis.
    EXPECT_NEAR(s->TopEdgeStart().X, 200, 1e-6);
    EXPECT_NEAR(s->BottomEdgeEnd().X, 600, 1e-6);
    EXPECT_LT(std::min(s->TopEdgeStart().Y, s->BottomEdgeStart().Y), kRowY);
    EXPECT_GT(std::max(s->TopEdgeStart().Y, s->BottomEdgeStart().Y), kRowY);
}

// An item sort measures every item within one scope, where a segment keeps what all lines of sight
// from its camera share: the offsets must be exactly those worked out afresh, and a segment changed
// between two scopes must be measured in the later one as it is then.
TEST_F(Segments, OffsetsWithinAScopeAreTheFreshOnesAndFollowTheSegmentIntoTheNext)
{
    TvSegment *s = segment(100, 600);
    s->setMidPoint(at(350, 104));
    // Covers both ends, fractional positions and a point past the end at 777.
    const double xs[] = {100, 250.5, 431.25, 600, 777};
    const auto fresh = [&] {
        std::vector<double> offsets;
        for (double x : xs) {
            offsets.push_back(s->AxisOffsetOf(at(x)));
            const double byHand =
                s->ImagePointToCylinderRWVector(at(x)).Sub(s->getAxisRWStartVector()).DotProd(s->getDirection());
            // Exact equality: AxisOffsetOf must give the same bits as the projection worked out by
            // hand.
            EXPECT_EQ(offsets.back(), byHand) << "at " << x;
        }
        return offsets;
    };
    const auto scoped = [&] {
        // Offsets are taken while the scope lives, where the segment may keep what is shared
        // between lines of sight.
        TvSegmentAxisStartScope scope;
        std::vector<double> offsets;
        for (double x : xs)
            offsets.push_back(s->AxisOffsetOf(at(x)));
        return offsets;
    };
    const std::vector<double> before = fresh();
    EXPECT_EQ(scoped(), before);
    // (431.25 - 100) / 1000 = 0.33125; only near, because the off-line mid point bends the measure
    // slightly.
    EXPECT_NEAR(before[2], 0.33125, 1e-3);

    // Moving the start changes every offset, so the next scope must not reuse what the first one
    // kept.
    s->setStartPoint(at(200));
    const std::vector<double> moved = fresh();
    EXPECT_NE(moved, before);
    EXPECT_EQ(scoped(), moved);
}

TEST_F(Segments, SegmentDrawnRightToLeftIsTurnedByFixDirection)
{
    TvSegment *s = segment(600, 100);
    EXPECT_EQ(s->StartPoint().X, 600) << "kept as drawn until fixed";
    // Swaps the ends of a piece drawn right to left and writes the turned segment back as a
    // version 4 row, first in order.
    fSegments.FixSegmentLineDirections();
    EXPECT_EQ(s->StartPoint().X, 100);
    EXPECT_EQ(s->EndPoint().X, 600);
    EXPECT_NEAR(s->getLengthM(), 0.50, kTol);
    const RvStoredRow row = vReadRow(fDB, TvElementRows::Segments(), s->IDGUID());
    EXPECT_EQ(row.fVersion, 4);
    EXPECT_EQ(row.fRowOrder.toInt(), 0);
    TvSegment copy(fCore);
    copy.LoadFromBytes(row.fData);
    EXPECT_EQ(copy.StartPoint().X, 100) << "the row holds the turned segment";
}

TEST_F(Segments, RecordsKeepTheirFieldsAndOlderOnesReadAsMechanicalBreaks)
{
    TvSegment *s = segment(100, 600, cbNatural, segMatrixRubble);
    s->setCoreOrientation(TvCoreOrientation::coTopside);
    s->setMidPoint(at(350, 104));
    // The stored record is version 4, holding orientation, solidity and break after the points.
    const QByteArray bytes = s->SaveToBytes();

    TvSegment copy(fCore);
    copy.LoadFromBytes(bytes);
    EXPECT_EQ(copy.IDGUID(), s->IDGUID());
    EXPECT_EQ(copy.MidPoint().Y, 104);
    EXPECT_EQ(copy.EndPoint().X, 600);
    EXPECT_EQ(copy.CoreBreak(), cbNatural);
    EXPECT_EQ(copy.Solidity(), segMatrixRubble);
    EXPECT_EQ(copy.CoreOrientation(), TvCoreOrientation::coTopside);
    EXPECT_EQ(copy.ImageIDGUID(), fImageA->IDGUID());

    // A version 2 record ends after the points.
    QByteArray older = bytes.left(bytes.size() - 3);
    older[16] = 2;
    TvSegment old(fCore);
    old.LoadFromBytes(older);
    EXPECT_EQ(old.EndPoint().X, 600);
    // Fields a version 2 record lacks take their defaults: mechanical break, solid, bottomside.
    EXPECT_EQ(old.CoreBreak(), cbMechanical);
    EXPECT_EQ(old.Solidity(), segSolid);
    EXPECT_EQ(old.CoreOrientation(), TvCoreOrientation::coBottomside);
}

// Records of every version, pinned byte for byte: each reads its fields, and writing it back gives
// the current version. Orientation and solidity came with version 3, the core break with version 4.
TEST_F(Segments, RecordsOfEveryVersionReadAndAreWrittenBackAsTheCurrentOneByteForByte)
{
    const QUuid segmentClass(QStringLiteral("{9EFB2687-E801-479B-B1F3-C298B130710F}"));
    RvStoredIntervalElement element;
    element.fImage = fImageA->IDGUID();
    // Three points as pairs of doubles, the middle pair being the mid point 350, 104 checked
    // below.
    const auto points = [](RecordBytes &r) -> RecordBytes & {
        return r.dbl(100).dbl(100).dbl(350).dbl(104).dbl(600).dbl(100);
    };
    const struct
    {
        quint32 fVersion;
        std::vector<qint32> fPrefixes;
        // A version 3 case stores only two bytes, so its break falls back to mechanical.
        std::vector<int> fOwnBytes; // orientation, solidity, break as far as stored
        TvCoreOrientation fOrientation;
        TvSolidity fSolidity;
        TvCoreBreak fBreak;
    } cases[] = {
        {4, {2, 3}, {1, 1, 1}, TvCoreOrientation::coTopside, segMatrixRubble, cbNatural},
        {3, {2, 3}, {2, 1}, TvCoreOrientation::coUnoriented, segMatrixRubble, cbMechanical},
        {2, {2, 2}, {}, TvCoreOrientation::coBottomside, segSolid, cbMechanical},
        {2, {1}, {}, TvCoreOrientation::coBottomside, segSolid, cbMechanical},
        {1, {}, {}, TvCoreOrientation::coBottomside, segSolid, cbMechanical},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.fVersion << ", " << c.fPrefixes.size() << " prefixes");
        RecordBytes stored(segmentClass, c.fVersion, element.fID);
        points(element.write(stored, c.fPrefixes));
        for (int byte : c.fOwnBytes)
            stored.u8(byte);
        TvSegment segment(fCore);
        element.load(segment, stored, c.fPrefixes);
        EXPECT_TRUE(segment.MidPoint().Equal({350, 104}));
        EXPECT_EQ(segment.CoreOrientation(), c.fOrientation);
        EXPECT_EQ(segment.Solidity(), c.fSolidity);
        EXPECT_EQ(segment.CoreBreak(), c.fBreak);

        // Whatever version was read, the expected record is version 4 with all three trailing
        // bytes, so writing back must give exactly these bytes.
        RecordBytes current(segmentClass, 4, element.fID);
        points(element.writeCurrent(current, segment, c.fPrefixes))
            .u8(int(c.fOrientation))
            .u8(c.fSolidity)
            .u8(c.fBreak);
        EXPECT_EQ(segment.SaveToBytes(), current.Data());
    }
}

// A segment whose image the project no longer has is loaded with no length, and listed, instead of
// failing the whole load.
TEST_F(Segments, SegmentWhoseImageIsMissingLoadsWithoutLength)
{
    segment(100, 600);
    fSegments.SaveToDB(&fDB);
    // A log loaded with an empty image container cannot find image A, so its segment becomes an
    // orphan.
    TvImageContainer otherImages{&fProject, nullptr};
    TvSegmentLog loaded{fCore, &otherImages, nullptr};
    ASSERT_NO_THROW(loaded.LoadFromDB(&fDB));
    ASSERT_EQ(loaded.Count(), 1);
    const TvSegment *orphan = loaded.Elements()[0];
    EXPECT_EQ(orphan->Image(), nullptr);
    EXPECT_EQ(orphan->getLengthM(), 0.0);
    EXPECT_EQ(orphan->EndPoint().X, 600) << "its points are kept";
    // The orphan is listed in the loaded log; the original log, whose image exists, lists none.
    EXPECT_EQ(loaded.SegmentsWithoutImage(), std::vector<TvSegment *>{loaded.Elements()[0]});
    EXPECT_TRUE(fSegments.SegmentsWithoutImage().empty());
}

// Only a cut strictly inside a segment makes two pieces of it.
TEST_F(Segments, CutHappensOnlyStrictlyInside)
{
    struct Case
    {
        double fX;
        bool fCuts;
    } cases[] = {{50, false}, {100, false}, {600, false}, {700, false}, {101, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fX);
        // A new segment each case, because a successful cut shortens s.
        TvSegment *s = segment(100, 600);
        const int count = fSegments.Count();
        TvSegment *lower = fSegments.CutSegment(s, at(c.fX, 140));
        EXPECT_EQ(lower != nullptr, c.fCuts);
        EXPECT_EQ(fSegments.Count(), count + (c.fCuts ? 1 : 0));
        EXPECT_EQ(s->EndPoint().X, c.fCuts ? c.fX : 600);
    }
}

TEST_F(Segments, CutSplitsThePieceAndMovesTheItemsBelowTheCut)
{
    // 0.06 m is 60 pixels, wide enough for the mid point 3 pixels off the row.
    fImageA->Geometry()->setCoreDiamM(0.06); // a core thick enough for a mid point off the line
    TvSegment *s = segment(100, 600, cbNatural, segMatrixRubble);
    s->setMidPoint(at(350, 103));
    TvSegment *after = segment(700, 800);
    TvTestItem *above = item(s, 200);
    TvTestItem *below = item(s, 500);
    fCore.DoFullCalculation();

    // The cut is placed by its x alone: y 90 is off the row, yet the piece splits at 400.
    TvSegment *lower = fSegments.CutSegment(s, at(400, 90));
    ASSERT_NE(lower, nullptr);
    EXPECT_EQ(s->EndPoint().X, 400);
    EXPECT_EQ(lower->StartPoint().X, 400);
    EXPECT_EQ(lower->EndPoint().X, 600);
    EXPECT_EQ(s->MidPoint().Y, 103) << "both pieces keep the sideways offset of the mid point";
    EXPECT_EQ(lower->MidPoint().Y, 103);
    EXPECT_EQ(lower->CoreBreak(), cbNatural);
    EXPECT_EQ(lower->Solidity(), segMatrixRubble);
    EXPECT_EQ(lower->DataMarker(), fSegmentMarker);

    EXPECT_EQ(above->Segment(), s);
    EXPECT_EQ(below->Segment(), lower);
    // The moved item's row is written by the log that holds it.
    EXPECT_EQ(fLogs.fItemRowsWritten, std::vector<TvSegmentItem *>{below});
    EXPECT_FALSE(vReadRow(fDB, TvElementRows::PointItems(), below->IDGUID()).fVersion);

    // The new piece takes its place in the core at once: right after the upper piece.
    EXPECT_EQ(fCore.Intervals(), (std::vector<TvCoreInterval *>{s, lower, after}));
    expectConsistentCoreIdx();
    EXPECT_EQ(vReadRow(fDB, TvElementRows::Segments(), lower->IDGUID()).fVersion, 4);
}

TEST_F(Segments, JoinMergesAdjacentSelectedPiecesOfOneChannel)
{
    // a, b and c meet end to start; the spacer at 500 sits between c and d.
    TvSegment *a = segment(100, 200);
    TvSegment *b = segment(200, 300);
    TvSegment *c = segment(300, 450);
    spacer(500, 0.05);
    TvSegment *d = segment(550, 650);
    TvTestItem *onC = item(c, 400);
    for (TvSegment *s : {a, b, c, d})
        s->setSelected(true);

    fSegments.SegmentsJoin();
    ASSERT_EQ(fSegments.Count(), 2) << "the three adjacent pieces became one; the spacer kept d apart";
    EXPECT_EQ(a->EndPoint().X, 450);
    // The joined piece runs from 100 to 450, that is 0.35 m.
    EXPECT_NEAR(a->getLengthM(), 0.35, kTol);
    EXPECT_EQ(d->StartPoint().X, 550);
    // The item on c moves to the joined piece and its row is rewritten.
    EXPECT_EQ(onC->Segment(), a);
    EXPECT_EQ(fLogs.fItemRowsWritten, std::vector<TvSegmentItem *>{onC});
    expectConsistentCoreIdx();
}

TEST_F(Segments, SelectedSegmentsTakeBreaksSolidityAndOrientation)
{
    TvSegment *a = segment(100, 200);
    TvSegment *b = segment(300, 400);
    TvSegment *unselected = segment(500, 600);
    a->setSelected(true);
    b->setSelected(true);
    b->setCoreOrientation(TvCoreOrientation::coUnoriented);

    // The second argument is apply-to-all; without it a piece already unoriented keeps its
    // orientation.
    fSegments.SegmentsSetCoreOrientation(TvCoreOrientation::coTopside, false);
    EXPECT_EQ(a->CoreOrientation(), TvCoreOrientation::coTopside);
    EXPECT_EQ(b->CoreOrientation(), TvCoreOrientation::coUnoriented) << "unoriented stays without apply-to-all";
    fSegments.SegmentsSetCoreOrientation(TvCoreOrientation::coTopside, true);
    EXPECT_EQ(b->CoreOrientation(), TvCoreOrientation::coTopside);

    fSegments.SegmentsSetCoreBreak(cbNatural);
    fSegments.SegmentsSetSolidity(segMatrixRubble);
    EXPECT_EQ(a->CoreBreak(), cbNatural);
    EXPECT_EQ(b->Solidity(), segMatrixRubble);
    // The unselected piece keeps the defaults cbNone and segSolid.
    EXPECT_EQ(unselected->CoreBreak(), cbNone);
    EXPECT_EQ(unselected->Solidity(), segSolid);
}

TEST_F(Segments, ClosestSegmentInTheItemsChannel)
{
    fImageA->Geometry()->setCoreDiamM(0.06); // 60 pixels
    TvSegment *s1 = segment(100, 600);
    TvSegment *s2 = segment(700, 900);
    struct Case
    {
        double fX;
        TvSegment *fClosest;
        bool fFound;
    } cases[] = {
        {300, s1, true},   // within the span
        {650, s1, true},   // 50 beyond both: the first wins
        {690, s2, true},   // 10 before s2
        {1000, s2, false}, // 100 beyond: too far, but still the nearest
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fX);
        TvTestItem *i = item(nullptr, c.fX);
        EXPECT_TRUE(fSegments.CanSnapToSegment(*i));
        TvSegment *closest = nullptr;
        EXPECT_EQ(fSegments.FindClosestSegment(*i, closest), c.fFound);
        EXPECT_EQ(closest, c.fClosest);
    }
    TvTestItem *onB = item(nullptr, 300);
    onB->setImage(fImageB);
    EXPECT_FALSE(fSegments.CanSnapToSegment(*onB)) << "not on the active image";
    // Preset so the check shows a refused search clears the output.
    TvSegment *closest = s1;
    EXPECT_FALSE(fSegments.FindClosestSegment(*onB, closest));
    EXPECT_EQ(closest, nullptr);
}

class DepthMapping : public Segments
{
protected:
    DepthMapping()
    {
        block(10, 10.0);
        // The depths follow from the block at 10.0 m and 1000 pixels per metre: 500 pixels of fS1,
        // the 0.1 m spacer, then 200 pixels of fS2.
        fS1 = segment(100, 600);  // 10.0 - 10.5
        spacer(650, 0.1);         // 10.5 - 10.6
        fS2 = segment(700, 900);  // 10.6 - 10.8
        fCore.DoFullCalculation();
        fSegments.SortSegmentsByCoreIdx();
    }
    TvSegment *fS1, *fS2;
};

TEST_F(DepthMapping, DepthsMapToSegmentsOrToTheGapAfterThem)
{
    struct Case
    {
        double fDepth;
        bool fFound;
        TvSegment *fSegment;
        TvImage *fImage;
        double fX;
    } cases[] = {
        {10.25, true, fS1, fImageA, 350},
        {10.70, true, fS2, fImageA, 800},
        {10.55, true, nullptr, fImageA, 650}, // in the gap: on the line's extension
        {9.00, false, nullptr, nullptr, 0},   // above the first piece
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fDepth);
        // Outputs start as wrong values so each case shows they are overwritten, even when nothing
        // is found.
        TvSegment *segment = fS1;
        TvImage *image = fImageB;
        RvFPoint point{-1, -1};
        EXPECT_EQ(fSegments.TryMapStdDepthToSegmentOrImage(c.fDepth, segment, image, point), c.fFound);
        EXPECT_EQ(segment, c.fSegment);
        EXPECT_EQ(image, c.fImage);
        EXPECT_NEAR(point.X, c.fX, 0.01);
    }
    TvSegment *segment = nullptr;
    TvImage *image = nullptr;
    RvFPoint point;
    // Stacked depth 10.3 is 300 pixels into fS1, at x 400.
    EXPECT_TRUE(fSegments.TryMapStackedDepthToSegmentOrImage(10.3, segment, image, point));
    EXPECT_EQ(segment, fS1);
    EXPECT_NEAR(point.X, 400, 0.01);
}

TEST_F(DepthMapping, MarkersByDepthAreCountedNotSummedAndAlwaysEnd)
{
    struct Case
    {
        const char *fName;
        double fStart, fEnd, fSpacing;
        size_t fPlaced;
    } cases[] = {
        // 10.02 to 10.77 every 0.05: sixteen depths; 10.52 and 10.57 fall in the spacer's gap.
        {"even spacing", 10.02, 10.77, 0.05, 14},
        {"downward", 10.30, 10.10, 0.10, 3},
        {"equal bounds", 10.10, 10.10, 0.10, 1},
        {"spacing 0", 10.10, 10.30, 0.0, 1},
        {"spacing too small to move", 10.10, 10.30, 1e-300, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fName);
        fLogs.fEndPointsPlaced.clear();
        fSegments.PlaceDataMarkerByBHDepth(fSegmentMarker, true, c.fStart, c.fEnd, c.fSpacing);
        EXPECT_EQ(fLogs.fEndPointsPlaced.size(), c.fPlaced);
    }
    fLogs.fEndPointsPlaced.clear();
    fSegments.PlaceDataMarkerByBHDepth(fSegmentMarker, true, 10.30, 10.10, 0.10);
    ASSERT_EQ(fLogs.fEndPointsPlaced.size(), 3u);
    EXPECT_EQ(fLogs.fEndPointsPlaced[0].first, fS1);
    // The first placed is at 10.30, x 400; the last at 10.10, x 200.
    EXPECT_NEAR(fLogs.fEndPointsPlaced[0].second.X, 400, 0.01);
    EXPECT_NEAR(fLogs.fEndPointsPlaced[2].second.X, 200, 0.01);

    // By elevation: each is turned into a depth first; those that do not turn are skipped.
    fLogs.fEndPointsPlaced.clear();
    // Elevations -10.0 to -10.4 give five steps; the converter fails from -10.3 on, so three are
    // placed.
    fSegments.PlaceDataMarkerByTVDDepth(fSegmentMarker, true, -10.0, -10.4, 0.1, [](double aElevation, double &aDepth) {
        aDepth = -aElevation;
        return aElevation > -10.25;
    });
    EXPECT_EQ(fLogs.fEndPointsPlaced.size(), 3u);
}

TEST_F(Segments, MarkersSwitchAndChangeTheirGUIDAndMergesCopyByGUID)
{
    TvSegment *s = segment(100, 600);
    TvDataMarker *other = fMarkers.AddDataMarker(QStringLiteral("Other core"), TvDataMarker::dmSegment);
    fSegments.SwitchDataMarker(fSegmentMarker, other);
    EXPECT_EQ(s->DataMarker(), other);

    const QUuid newGUID = QUuid::createUuid();
    // Changing the marker's GUID rewrites each segment's stored marker GUID while the link stays.
    fSegments.changeDataMarkerIDGUID(other, newGUID);
    EXPECT_EQ(s->DataMarkerIDGUID(), newGUID);
    EXPECT_EQ(s->DataMarker(), other) << "the link stays";
    TvSegment stored(fCore);
    stored.LoadFromBytes(vReadRow(fDB, TvElementRows::Segments(), s->IDGUID()).fData);
    EXPECT_EQ(stored.DataMarkerIDGUID(), newGUID) << "the row is written";

    // A separate core and log sharing the same marker and image containers stand for a project
    // being merged in.
    TvCore mergeCore{fProject, &fMarkers};
    TvSegmentLog merged{mergeCore, &fContainer, nullptr};
    TvSegment *incoming = merged.PlaceSegment(fSegmentMarker, fImageB, at(300));
    incoming->setEndPoint(at(500));
    fSegments.AddSegments(merged);
    // Merging the same log twice must not copy twice: the incoming segment is found by its GUID.
    fSegments.AddSegments(merged);
    ASSERT_EQ(fSegments.Count(), 2) << "the second merge finds the segment by its GUID";
    TvSegment *copy = fSegments.Elements()[1];
    EXPECT_EQ(copy->IDGUID(), incoming->IDGUID());
    EXPECT_EQ(copy->Image(), fImageB);
    EXPECT_NEAR(copy->getLengthM(), 0.20, kTol);
    // The copy is written as the second row in order.
    EXPECT_EQ(vReadRow(fDB, TvElementRows::Segments(), copy->IDGUID()).fRowOrder.toInt(), 1);
}

// Statistics between two items on segments: the partial pieces at both ends count, the break at the
// top of the end piece is counted and the one above the start is not.
TEST_F(Segments, StatisticsBetweenTwoItems)
{
    // The pieces run 10.0 - 10.5 with a natural break and 10.5 - 10.8 with a mechanical one.
    block(10, 10.0);
    segment(100, 600, cbNatural);
    segment(600, 900, cbMechanical);
    TvTestItem *from = item(fSegments.Elements()[0], 200);
    TvTestItem *to = item(fSegments.Elements()[1], 800);
    fCore.DoFullCalculation();

    TvIntervalStats stats;
    stats.fStartItem = from;
    stats.fEndItem = to;
    ASSERT_TRUE(stats.CanCalculateStats());
    stats.CalculateStats();
    const RvIntervalFigures &f = stats.Figures();
    EXPECT_NEAR(f.fStdStartDepthM, 10.1, kTol);
    // from at x 200 is 10.1; to at x 800 is 10.5 + 0.2 = 10.7, so 0.6 m is recovered with no loss.
    EXPECT_NEAR(f.fStdEndDepthM, 10.7, kTol);
    EXPECT_NEAR(f.fTotalCoreRecoveredM, 0.6, kTol);
    // The natural break lies above the start and is not counted; the mechanical break at the top
    // of the end piece is.
    EXPECT_EQ(f.fFracCount, 0);
    EXPECT_EQ(f.fFracCount_Mech, 1);
    EXPECT_NEAR(f.fStdTotalCoreLossM, 0.0, kTol);
    EXPECT_TRUE(stats.Intervals().empty());

    // An end off the core gives nothing at all.
    to->setSegment(nullptr);
    to->setCoreInterval(nullptr);
    EXPECT_FALSE(stats.CanCalculateStats());
    stats.CalculateStats();
    EXPECT_EQ(stats.Figures().fTotalCoreRecoveredM, 0.0);
    EXPECT_EQ(stats.Figures().fStdEndDepthM, 0.0);
}
