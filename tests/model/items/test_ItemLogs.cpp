/*
 * Tests the item logs for structures, point items, continuous-interval end points, discrete
 * intervals and free items. Each log places, removes, loads, merges and snaps its items in a
 * fixture of two images, three core pieces and six data markers. Every log reaches the project
 * through links(): the image container, the log format and TvFakeSegments, which resolves segment
 * GUIDs and picks snap targets by perpendicular distance. TvRadioCore lets a test put the core's
 * items into core order and transmit, which is what makes continuous-interval end points chain.
 * Checks read the registries on each image, the rows written to the test database, and the byte
 * layout of records.
 */
#include "vekCore/LogFormatFixtures.h"
#include "SegmentItemFakes.h"
#include "mesh/vekSort.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using C = TvTemplateColumn;

// A core that transmits, as the project's core does after each full calculation.
class TvRadioCore : public TvFakeCore, public TvRadio
{
public:
    using TvFakeCore::TvFakeCore;

    // Puts the core items into core order, as the core's item sort does, and transmits.
    void SortAndTransmit()
    {
        // The sort is stable, so items that compare equal keep their log order. Sorting comes
        // before Transmit so that whatever reacts to the transmission, such as the end-point
        // chaining tested below, sees the items already in core order.
        vStableMergeSort(fItems, [](TvCoreItem *aA, TvCoreItem *aB) { return aA->CompareTo(*aB) < 0; });
        Transmit();
    }
};

// The project's segments as the item logs see them: an item snaps onto the segment whose line lies
// within 50 pixels of its marker.
class TvFakeSegments : public TvSegmentFinder
{
public:
    // CanSnapToSegment reads the active image through this pointer, so it must be set before any
    // snapping; the fixture points it at its own container.
    TvImageContainer *fImages = nullptr;
    // Searched in list order by both lookups; a test can clear it to make every segment GUID in a
    // stored row unresolvable.
    std::vector<TvShapedSegment *> fSegments;

    // A linear scan by GUID. Returning nullptr when nothing matches is what leaves a loaded item
    // on its image with no segment.
    TvCoreInterval *FindSegmentByGUID(const QUuid &aGUID) const override
    {
        for (TvShapedSegment *segment : fSegments)
            if (segment->IDGUID() == aGUID)
                return segment;
        return nullptr;
    }
    // Only an item on the active image, with a data marker and not yet on a segment, may snap. An
    // item on image B is therefore neither snapped nor counted as left while image A is active.
    bool CanSnapToSegment(const TvSegmentItem &aItem) const override
    {
        return aItem.Image() && aItem.Image() == fImages->ActiveImage() && aItem.DataMarker() && !aItem.Segment();
    }
    // Each segment on the item's image is tested against the 50-pixel limit, and the last match in
    // list order is kept. A marker at (200, 390) lies 10 pixels from fLower's line at y 400 and
    // 190 from fUpper's, so it takes fLower; one at (200, 300) lies 100 from both and takes none.
    bool FindClosestSegment(const TvSegmentItem &aItem, TvCoreInterval *&aSegment) const override
    {
        // Cleared first so that a false return never leaves the caller holding a segment from an
        // earlier call.
        aSegment = nullptr;
        for (TvShapedSegment *segment : fSegments) {
            Rv2DLine line;
            line.MakeFromInitialAndFinalPoint(segment->StartPoint(), segment->EndPoint());
            // The distance is measured to the line through the two end points, so (500, 210),
            // which lies past fUpper's end, is still only 10 pixels away and snaps.
            if (segment->Image() == aItem.Image() && line.PerpendicularOf(aItem.MarkerPosition()).Norm() < 50)
                aSegment = segment;
        }
        return aSegment != nullptr;
    }
};

// Two images; on image A two horizontal pieces (y 200 from 10.0 m, y 400 from 11.0 m), on image B one
// (y 200 from 12.0 m); one data marker of each item kind, and a second continuous-interval marker.
class ItemLogs : public ::testing::Test
{
protected:
    // The database is opened and handed to the project before anything is placed, because placing
    // an item writes its row at once.
    ItemLogs()
    {
        fDB.Open(fDir.File(QStringLiteral("Test.Quenhollow")));
        fProject.fDatabase = &fDB;
        fContainer.setProjectPath(fDir.Path());
        const std::vector<TvImage *> images = vAddTwoPhotographs(fContainer, fDir);
        fImageA = images[0];
        fImageB = images[1];
        fContainer.setActiveImageIdx(0);
        int coreIdx = 0;
        // Gives fUpper core index 0 and depths 10.0 to 10.3 m, fLower index 1 and 11.0 to 11.3,
        // and fOnB index 2 and 12.0 to 12.3. This is the core order the chaining and interval
        // tests rely on.
        for (TvShapedSegment *segment : {&fUpper, &fLower, &fOnB}) {
            segment->MakeNewIDGUID();
            segment->setCoreIdx(coreIdx);
            // The post-increment reads the index before stepping it, so each piece starts one
            // metre below the last.
            const double start = 10.0 + coreIdx++;
            segment->StdDepthInterval() = {start, start + 0.3};
            segment->StackedDepthInterval() = {start, start + 0.3};
            fSegments.fSegments.push_back(segment);
        }
        fUpper.setImage(fImageA);
        fLower.setImage(fImageA);
        fOnB.setImage(fImageB);
        fSegments.fImages = &fContainer;
        // Two continuous-interval markers, Lith and Alteration, let the chain tests show that each
        // marker keeps a chain of its own.
        TvDataMarkerContainer &markers = fLogFormat.DataMarkerContainer();
        fJoint = markers.AddDataMarker(QStringLiteral("Joint"), TvDataMarker::dmStructure);
        fSample = markers.AddDataMarker(QStringLiteral("Sample"), TvDataMarker::dmPoint);
        fLith = markers.AddDataMarker(QStringLiteral("Lith"), TvDataMarker::dmContinuousInterval);
        fAlteration = markers.AddDataMarker(QStringLiteral("Alteration"), TvDataMarker::dmContinuousInterval);
        fVein = markers.AddDataMarker(QStringLiteral("Vein"), TvDataMarker::dmDiscreteInterval);
        fNote = markers.AddDataMarker(QStringLiteral("Note"), TvDataMarker::dmFree);
    }

    // Tests that must not relink pass {} or a triple with nullptr entries instead. A log built
    // that way cannot resolve images or segments.
    RvItemLogLinks links() { return {&fContainer, &fLogFormat, &fSegments}; }

    // Members are constructed in declaration order, and later ones take earlier ones: fCore takes
    // fProject, fContainer takes &fProject, and the segments take fCore. Reordering these fields
    // would hand them unconstructed objects.
    TestDir fDir;
    TvModelTestDB fDB;
    TvFakeProject fProject;
    TvRadioCore fCore{fProject};
    TvImageContainer fContainer{&fProject, nullptr};
    TvImage *fImageA = nullptr;
    TvImage *fImageB = nullptr;
    // Each piece spans 300 pixels over 0.3 m, so a pixel along the line is a millimetre of depth.
    // For example, x 180 on fOnB gives 12.0 + 0.08 = 12.08.
    TvShapedSegment fUpper{fCore, {100, 200}, {400, 200}};
    TvShapedSegment fLower{fCore, {100, 400}, {400, 400}};
    TvShapedSegment fOnB{fCore, {100, 200}, {400, 200}};
    TvFakeSegments fSegments;
    TvLogFormat fLogFormat;
    TvDataMarker *fJoint = nullptr;
    TvDataMarker *fSample = nullptr;
    TvDataMarker *fLith = nullptr;
    TvDataMarker *fAlteration = nullptr;
    TvDataMarker *fVein = nullptr;
    TvDataMarker *fNote = nullptr;
};

TEST_F(ItemLogs, placingAStructureWritesItsRowAtOnceAndSelectsItOnlyOffTheCore)
{
    // A placed item is selected only when it goes on an image rather than a segment. Each
    // placement transmits once, hence the count of two.
    TvStructureLog log(fCore, links());
    TransmitCounter heard(&log);

    TvStructure *onImage = log.PlaceStructure(fJoint, fImageA, {50, 50});
    TvStructure *onSegment = log.PlaceStructure(fJoint, &fUpper, {250, 200});
    EXPECT_EQ(heard.fCount, 2);
    EXPECT_TRUE(onImage->Selected());
    EXPECT_FALSE(onSegment->Selected());
    EXPECT_EQ(onImage->Segment(), nullptr);
    EXPECT_EQ(onSegment->Segment(), &fUpper);
    EXPECT_FALSE(onImage->IDGUID().isNull());
    EXPECT_EQ(onSegment->CreatedBy(), QStringLiteral("geologist"));

    // The row is read with no explicit save: placing alone wrote it, with no row order. Its image
    // column comes from fUpper's image, since the item was placed on a segment.
    const RvStoredRow row = vReadRow(fDB, TvElementRows::Structures(), onSegment->IDGUID());
    EXPECT_EQ(row.fData, onSegment->SaveToBytes());
    EXPECT_TRUE(row.fRowOrder.isNull());
    EXPECT_EQ(row.fImageID, QVariant(GUIDToBytes(fImageA->IDGUID())));
}

TEST_F(ItemLogs, removingItemsMarksTheirRowsDeletedAndFreesThem)
{
    TvStructureLog log(fCore, links());
    TvStructure *a = log.PlaceStructure(fJoint, &fUpper, {150, 200});
    TvStructure *b = log.PlaceStructure(fJoint, &fLower, {150, 400});
    TvStructure *c = log.PlaceStructure(fJoint, &fOnB, {150, 200});
    TvStructure *d = log.PlaceStructure(fJoint, &fUpper, {250, 200});
    const QUuid aID = a->IDGUID();

    // Removal returns 0 for an item of the log and -1 for one it does not hold. In both cases the
    // row is marked deleted.
    EXPECT_EQ(log.RemoveStructure(a), 0);
    EXPECT_EQ(vReadRow(fDB, TvElementRows::Structures(), aID).fDeleted, QVariant(qint64(1)));
    // Image A held a, b and d; only a has gone.
    EXPECT_EQ(fImageA->StructureManager().Count(), 2);

    // Never placed in the log, but saved so there is a row for the removal to mark.
    TvStructure stranger(fCore);
    stranger.MakeNewIDGUID();
    stranger.SaveToDB(&fDB);
    EXPECT_EQ(log.RemoveStructure(&stranger), -1);
    EXPECT_EQ(vReadRow(fDB, TvElementRows::Structures(), stranger.IDGUID()).fDeleted, QVariant(qint64(1)));

    // Takes d off fUpper, since a is already gone, leaving b and c. Removing image B then takes c
    // and empties that image's registry.
    log.RemoveItemsFromSegment(&fUpper);
    EXPECT_EQ(log.Count(), 2);
    EXPECT_FALSE(log.Elements().Contains(d));
    log.RemoveItemsFromImage(fImageB);
    EXPECT_EQ(log.Count(), 1);
    EXPECT_FALSE(log.Elements().Contains(c));
    EXPECT_EQ(log.Elements()[0], b);
    EXPECT_EQ(fImageB->StructureManager().Count(), 0);
}

// Rows read back are linked again to this project's segments, images and data markers.
TEST_F(ItemLogs, loadedItemsAreLinkedToTheSegmentsImagesAndMarkersTheyName)
{
    QUuid structureID, pointID;
    {
        TvStructureLog structures(fCore, links());
        TvStructure *s = structures.PlaceStructure(fJoint, &fLower, {250, 400});
        // The moved plane point is saved explicitly so that the row read back carries it.
        s->setPlanePoint(1, {280, 370});
        s->SaveToDB(&fDB);
        structureID = s->IDGUID();
        TvPointItemLog points(fCore, links());
        pointID = points.PlacePointItem(fSample, &fOnB, {180, 190})->IDGUID();
        // A second structure, off the core on image B, makes the loaded count two; the point item
        // lives in its own table.
        structures.PlaceStructure(fJoint, fImageB, {5, 5});
    }
    TvStructureLog structures(fCore, links());
    structures.LoadFromDB(&fDB);
    ASSERT_EQ(structures.Count(), 2);
    TvStructure *s = nullptr;
    ASSERT_TRUE(structures.FindStructureByGUID(structureID, s));
    EXPECT_EQ(s->Segment(), &fLower);
    EXPECT_EQ(s->Image(), fImageA);
    EXPECT_EQ(s->DataMarker(), fJoint);
    EXPECT_EQ(fImageA->StructureManager().Elements(), std::vector<TvStructure *>{s});
    double alpha = 0, beta = 0;
    EXPECT_TRUE(s->GetAlphaBetaQH(alpha, beta));
    EXPECT_NEAR(alpha, 54.7356, 1e-4) << "the pole recalculated from the points read";

    TvPointItemLog points(fCore, links());
    points.LoadFromDB(&fDB);
    TvPointItem *p = nullptr;
    ASSERT_TRUE(points.FindPointItemByGUID(pointID, p));
    EXPECT_EQ(p->Segment(), &fOnB);
    // x 180 lies 80 mm along fOnB, which starts at 12.0 m.
    EXPECT_EQ(vAutoValue(*p, C::atStdDepth), QStringLiteral("12.08"));

    // A segment that is gone leaves the item on its image, off the core.
    fSegments.fSegments.clear();
    // With no segments left, every stored segment GUID fails to resolve.
    TvStructureLog orphans(fCore, links());
    orphans.LoadFromDB(&fDB);
    ASSERT_TRUE(orphans.FindStructureByGUID(structureID, s));
    EXPECT_EQ(s->Segment(), nullptr);
    EXPECT_EQ(s->Image(), fImageA);
}

TEST_F(ItemLogs, mergingCopiesMissingItemsAndReplacesThoseWithTheSameGUID)
{
    TvStructureLog mine(fCore, links());
    TvStructure *shared = mine.PlaceStructure(fJoint, &fUpper, {150, 200});

    // Built without links, so its items name fLower only by GUID until merged into a log that can
    // resolve it.
    TvStructureLog theirs(fCore, {});
    TvStructure *changed = theirs.PlaceStructure(fJoint, &fLower, {300, 400});
    // Taking shared's GUID makes this item replace shared in place rather than being added.
    changed->changeIDGUID(shared->IDGUID());
    TvStructure *added = theirs.PlaceStructure(fJoint, fImageB, {7, 7});

    TransmitCounter heard(&mine);
    mine.AddStructures(theirs);
    // A single transmission for the whole merge, not one per item. The replaced item keeps its
    // object and index, takes the other's points and is relinked through mine's links; the new one
    // is appended.
    EXPECT_EQ(heard.fCount, 1);
    ASSERT_EQ(mine.Count(), 2);
    EXPECT_EQ(mine.Elements()[0], shared);
    EXPECT_EQ(shared->Segment(), &fLower) << "relinked to this project's segment";
    EXPECT_TRUE(shared->getPlanePoint(0).Equal({300, 400}));
    EXPECT_EQ(mine.Elements()[1]->IDGUID(), added->IDGUID());
    EXPECT_EQ(mine.Elements()[1]->Image(), fImageB);
    // The merge also rewrites the stored row with the replaced content.
    EXPECT_EQ(vReadRow(fDB, TvElementRows::Structures(), shared->IDGUID()).fData, shared->SaveToBytes());
}

TEST_F(ItemLogs, snappingMovesOnlyItemsOffTheCoreOnTheActiveImage)
{
    TvStructureLog structures(fCore, links());
    TvStructure *near = structures.PlaceStructure(fJoint, fImageA, {200, 390});
    TvStructure *far = structures.PlaceStructure(fJoint, fImageA, {200, 300});
    TvStructure *elsewhere = structures.PlaceStructure(fJoint, fImageB, {200, 190});
    structures.PlaceStructure(fJoint, &fLower, {250, 400});
    // RvSnapCount holds the items snapped and those left. Here near snaps and far is left. The
    // item on image B and the one already on fLower count as neither.
    EXPECT_EQ(structures.SnapToSegmentLine(), (RvSnapCount{1, 1})) << "one snapped, one left, none on B or on a piece";
    EXPECT_EQ(near->Segment(), &fLower);
    EXPECT_TRUE(near->MarkerPosition().Equal({200, 390})) << "the label stays";
    // The label stays where it was, but the trace is made again square across fLower through the
    // foot of the marker: 30 pixels above the line, on the top edge.
    EXPECT_TRUE(near->getPlanePoint(1).Equal({200, 370}, 1e-9));
    EXPECT_EQ(far->Segment(), nullptr);
    EXPECT_EQ(elsewhere->Segment(), nullptr);

    TvPointItemLog points(fCore, links());
    TvPointItem *point = points.PlacePointItem(fSample, fImageA, {500, 210});
    EXPECT_EQ(points.SnapToSegmentLine(), (RvSnapCount{1, 0}));
    EXPECT_EQ(point->Segment(), &fUpper);
    // (500, 210) projects to x 500 on the line, which is past fUpper's end, so the position stops
    // at (400, 200).
    EXPECT_TRUE(point->Position().Equal({400, 200})) << "onto the line, no further than its end";
}

TEST_F(ItemLogs, aDataMarkerThatTakesANewGUIDIsStoredWithItsItems)
{
    TvPointItemLog points(fCore, links());
    TvPointItem *sample = points.PlacePointItem(fSample, &fUpper, {150, 200});
    TvPointItem *other = points.PlacePointItem(fJoint, &fUpper, {160, 200});
    const QUuid newID = guidN(77);
    // Only items of fSample take the new GUID, and the pointer to the marker is kept. The change
    // is also written to the stored row, as the reload below shows.
    points.changeDataMarkerIDGUID(fSample, newID);
    EXPECT_EQ(sample->DataMarkerIDGUID(), newID);
    EXPECT_EQ(sample->DataMarker(), fSample);
    EXPECT_NE(other->DataMarkerIDGUID(), newID);
    TvPointItem stored(fCore);
    TvElementRows::PointItems().LoadRow(fDB, sample->IDGUID(), stored);
    EXPECT_EQ(stored.DataMarkerIDGUID(), newID);

    // Moves only fSample's items over to fNote; the item on fJoint keeps its marker.
    points.SwitchDataMarker(fSample, fNote);
    EXPECT_EQ(sample->DataMarker(), fNote);
    EXPECT_EQ(other->DataMarker(), fJoint);
}

// Loading and merging make blank items that draw no identity for their template rows: the record
// read into them gives it. A placed item has its own from the start, and a record that stored none
// still gets a fresh one on loading.
TEST_F(ItemLogs, templateRowsTakeTheIdentityTheirRecordsGiveAndPlacedItemsHaveOneFromTheStart)
{
    QUuid keptID, keptRow, unnamedID;
    {
        TvPointItemLog points(fCore, links());
        TvPointItem *kept = points.PlacePointItem(fSample, &fUpper, {150, 200});
        TvPointItem *unnamed = points.PlacePointItem(fSample, fImageB, {20, 20});
        ASSERT_FALSE(kept->TemplateRow().IDGUID().isNull());
        ASSERT_FALSE(unnamed->TemplateRow().IDGUID().isNull());
        EXPECT_NE(kept->TemplateRow().IDGUID(), unnamed->TemplateRow().IDGUID());
        keptID = kept->IDGUID();
        keptRow = kept->TemplateRow().IDGUID();
        unnamedID = unnamed->IDGUID();
        // Blanked and saved so that the stored record carries no template row identity, and
        // loading must draw a fresh one.
        unnamed->TemplateRow().changeIDGUID(QUuid());
        unnamed->SaveToDB(&fDB);
    }
    TvPointItemLog loaded(fCore, links());
    loaded.LoadFromDB(&fDB);
    TvPointItem *kept = nullptr;
    TvPointItem *unnamed = nullptr;
    ASSERT_TRUE(loaded.FindPointItemByGUID(keptID, kept));
    ASSERT_TRUE(loaded.FindPointItemByGUID(unnamedID, unnamed));
    EXPECT_EQ(kept->TemplateRow().IDGUID(), keptRow);
    EXPECT_FALSE(unnamed->TemplateRow().IDGUID().isNull());

    TvPointItemLog merged(fCore, links());
    // Merging into an empty log copies each item, and each copy's template row takes the identity
    // from the record it reads.
    merged.AddPointItems(loaded);
    TvPointItem *copy = nullptr;
    ASSERT_TRUE(merged.FindPointItemByGUID(unnamedID, copy));
    EXPECT_EQ(copy->TemplateRow().IDGUID(), unnamed->TemplateRow().IDGUID());
    ASSERT_TRUE(merged.FindPointItemByGUID(keptID, copy));
    EXPECT_EQ(copy->TemplateRow().IDGUID(), keptRow);
}

// Older single-stream project files hold each log as one record: the count, then the items' records.
TEST_F(ItemLogs, aLogRecordHoldsItsItemsRecordsAndLinksThemOnReading)
{
    TvPointItemLog log(fCore, links());
    log.changeIDGUID(guidN(8));
    TvPointItem *a = log.PlacePointItem(fSample, &fUpper, {150, 200});
    TvPointItem *b = log.PlacePointItem(fSample, fImageB, {20, 20});
    // The record header carries the class GUID, version 1 and the log's own GUID, followed by the
    // item records as a list.
    const QByteArray expected = RecordBytes(QUuid(QStringLiteral("{E51CA51E-473C-4586-883C-0D27861934C0}")), 1, guidN(8))
                                    .raw(recordList({a->SaveToBytes(), b->SaveToBytes()}));
    EXPECT_EQ(log.SaveToBytes(), expected);

    TvPointItemLog read(fCore, links());
    read.LoadFromBytes(expected);
    ASSERT_EQ(read.Count(), 2);
    EXPECT_EQ(read.Elements()[0]->Segment(), &fUpper);
    EXPECT_EQ(read.Elements()[1]->Image(), fImageB);
    EXPECT_EQ(read.Elements()[1]->DataMarker(), fSample);
}

// --- Continuous intervals ----------------------------------------------------------------------

TEST_F(ItemLogs, endPointsOfOneMarkerChainInCoreOrder)
{
    TvContIntervalEndPointLog log(fCore, links());
    // Logged out of order: the chain follows the core, not the log.
    TvContinuousIntervalEndPoint *third = log.PlaceEndPoint(fLith, &fLower, {250, 400});
    TvContinuousIntervalEndPoint *first = log.PlaceEndPoint(fLith, &fUpper, {150, 200});
    TvContinuousIntervalEndPoint *second = log.PlaceEndPoint(fLith, &fUpper, {300, 200});
    TvContinuousIntervalEndPoint *otherFirst = log.PlaceEndPoint(fAlteration, &fUpper, {200, 200});
    TvContinuousIntervalEndPoint *otherSecond = log.PlaceEndPoint(fAlteration, &fOnB, {200, 200});
    // No end point has a start point until this sort and transmission chain them.
    fCore.SortAndTransmit();

    EXPECT_EQ(first->StartPoint(), nullptr);
    EXPECT_EQ(second->StartPoint(), first);
    EXPECT_EQ(third->StartPoint(), second);
    EXPECT_EQ(otherFirst->StartPoint(), nullptr) << "each marker has its own chain";
    EXPECT_EQ(otherSecond->StartPoint(), otherFirst);

    TransmitCounter thirdHeard(third);
    // Moving second transmits to third, whose interval it starts.
    second->setPosition({310, 200});
    EXPECT_EQ(thirdHeard.fCount, 1) << "an end point follows the one before it";

    // Removing an end point relinks the next one at once, without another SortAndTransmit.
    log.RemoveEndPoint(second);
    EXPECT_EQ(third->StartPoint(), first);
    // Only Alteration's two end points remain, still chained to each other.
    log.RemoveAllItems(fLith);
    EXPECT_EQ(log.Count(), 2);
    EXPECT_EQ(otherSecond->StartPoint(), otherFirst);
}

// A change of an end point reaches the next one, whose interval it starts, and stops there: along a
// chain as long as a hole logged every few centimetres it neither runs out of stack nor walks the
// rest of the chain for every end point.
TEST_F(ItemLogs, aChangeReachesTheNextEndPointAndNoFurtherAlongALongChain)
{
    // No log is involved here: the 20000 end points are linked directly, each to the one before
    // it.
    std::vector<std::unique_ptr<TvContinuousIntervalEndPoint>> chain;
    for (int i = 0; i < 20000; ++i) {
        chain.push_back(std::make_unique<TvContinuousIntervalEndPoint>(fCore));
        if (i > 0)
            chain.back()->setStartPoint(chain[size_t(i) - 1].get());
    }
    TransmitCounter second(chain[1].get());
    TransmitCounter third(chain[2].get());
    TransmitCounter last(chain.back().get());
    // The first end point's change reaches the second only; a count of zero at the third shows the
    // passing-on stops after one step.
    chain.front()->Transmit();
    EXPECT_EQ(second.fCount, 1);
    EXPECT_EQ(third.fCount, 0);
    EXPECT_EQ(last.fCount, 0);

    // A change of its own the second passes on as before.
    chain[1]->Transmit();
    EXPECT_EQ(third.fCount, 1);
    EXPECT_EQ(last.fCount, 0);
}

// Removing a segment or an image takes its end points out one by one, so the end points that remain
// chain again at once instead of waiting for the next full calculation.
TEST_F(ItemLogs, removingTheEndPointsOfASegmentOrAnImageChainsTheOthersAgain)
{
    // For this test the middle piece lies alone on image B, between two pieces on image A.
    fLower.setImage(fImageB);
    fOnB.setImage(fImageA);
    struct Case
    {
        const char *fWhat;
        std::function<void(TvContIntervalEndPointLog &)> fRemove;
    } cases[] = {
        {"segment", [&](TvContIntervalEndPointLog &aLog) { aLog.RemoveItemsFromSegment(&fLower); }},
        {"image", [&](TvContIntervalEndPointLog &aLog) { aLog.RemoveItemsFromImage(fImageB); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fWhat);
        TvContIntervalEndPointLog log(fCore, links());
        TvContinuousIntervalEndPoint *top = log.PlaceEndPoint(fLith, &fUpper, {150, 200});
        log.PlaceEndPoint(fLith, &fLower, {150, 400});
        TvContinuousIntervalEndPoint *bottom = log.PlaceEndPoint(fLith, &fOnB, {150, 200});
        fCore.SortAndTransmit();

        c.fRemove(log);
        ASSERT_EQ(log.Count(), 2);
        // bottom is relinked to top without a new sort, and its interval statistics follow.
        EXPECT_EQ(bottom->StartPoint(), top);
        EXPECT_EQ(bottom->IntervalStats().fStartItem, top);
    }
}

// An end point whose previous end point is freed before the chain is made again keeps no link to it.
TEST_F(ItemLogs, anEndPointForgetsAPreviousEndPointThatIsFreed)
{
    auto previous = std::make_unique<TvContinuousIntervalEndPoint>(fCore);
    TvContinuousIntervalEndPoint endPoint(fCore);
    endPoint.setStartPoint(previous.get());
    EXPECT_EQ(endPoint.IntervalStats().fStartItem, previous.get());
    // The end point is freed while endPoint still links to it; both its start-point link and its
    // statistics must come back null.
    previous.reset();
    EXPECT_EQ(endPoint.StartPoint(), nullptr);
    EXPECT_EQ(endPoint.IntervalStats().fStartItem, nullptr);
}

TEST_F(ItemLogs, anEndPointLiesInTheContinuousIntervalRegistryOnly)
{
    TvContIntervalEndPointLog log(fCore, links());
    TvContinuousIntervalEndPoint *endPoint = log.PlaceEndPoint(fLith, fImageA, {50, 50});
    // Placed on an image, so it is selected, and registered only with the continuous-interval
    // manager.
    EXPECT_TRUE(endPoint->Selected());
    EXPECT_EQ(fImageA->ContIntervalManager().Elements(), std::vector<TvContinuousIntervalEndPoint *>{endPoint});
    EXPECT_EQ(fImageA->PointItemManager().Count(), 0);
    log.RemoveItemsFromImage(fImageA);
    EXPECT_EQ(fImageA->ContIntervalManager().Count(), 0);
    // An end point answers for its interval, not its own depth.
    TvContinuousIntervalEndPoint *onCore = log.PlaceEndPoint(fLith, &fUpper, {150, 200});
    // Asked for a point depth, it reports the column type as invalid.
    EXPECT_EQ(vAutoValue(*onCore, C::atStdDepth), QStringLiteral("Invalid Col Type"));
}

TEST_F(ItemLogs, anEndPointRecordNestsThePointItemRecord)
{
    TvContIntervalEndPointLog log(fCore, links());
    TvContinuousIntervalEndPoint *endPoint = log.PlaceEndPoint(fLith, &fUpper, {150, 190});
    RecordBytes expected(QUuid(QStringLiteral("{06EC746C-10FD-4875-A474-D2676D6357E3}")), 2, endPoint->IDGUID());
    // The record has one more leading prefix than a point-item record. It is followed by the
    // element part, the segment GUID, the marker position (150, 190) and the position on the line
    // (150, 200).
    expected.u32(2).u32(2).u32(2).u32(3);
    vElementPart(expected, *endPoint).guid(fUpper.IDGUID()).dbl(150).dbl(190).dbl(150).dbl(200);
    EXPECT_EQ(endPoint->SaveToBytes(), expected.Data());

    // Version 1 carried the point-item part of version 1: no prefixes below it either, no stamps, no
    // marker position.
    TvContinuousIntervalEndPoint old(fCore);
    // The version 1 layout is image GUID, template GUID, template row, segment GUID and position.
    // The last pair is taken as the position.
    old.LoadFromBytes(RecordBytes(QUuid(QStringLiteral("{06EC746C-10FD-4875-A474-D2676D6357E3}")), 1, guidN(3))
                          .guid(fImageA->IDGUID()).guid(guidN(9)).raw(TvTemplateRow().SaveToBytes())
                          .guid(fUpper.IDGUID()).dbl(170).dbl(200).Data());
    EXPECT_TRUE(old.Position().Equal({170, 200}));
    EXPECT_EQ(old.SegmentIDGUID(), fUpper.IDGUID());
}

// --- Discrete intervals ------------------------------------------------------------------------

TEST_F(ItemLogs, aDiscreteIntervalPlacedOnASegmentStartsAndEndsAtTheClick)
{
    TvDiscreteIntervalLog log(fCore, links());
    TransmitCounter heard(&log);
    // Placed on a segment, it is selected and transmits once. Both ends lie at the click, so the
    // length is 0.00 and the depth from is 10.0 + 0.10 = 10.10.
    TvDiscreteInterval *interval = log.PlaceInterval(fVein, &fUpper, {200, 200});
    EXPECT_EQ(heard.fCount, 1);
    EXPECT_TRUE(interval->Selected());
    EXPECT_TRUE(interval->StartPoint().Position().Equal({200, 200}));
    EXPECT_TRUE(interval->EndPoint().Position().Equal({200, 200}));
    EXPECT_EQ(interval->getDataMarker(), fVein);
    EXPECT_EQ(vAutoValue(interval->StartPoint(), C::atStdLength), QStringLiteral("0.00"));
    EXPECT_EQ(vAutoValue(interval->StartPoint(), C::atStdDepthFrom), QStringLiteral("10.10"));
    EXPECT_EQ(fImageA->DiscIntervalManager().Elements(), std::vector<TvDiscreteInterval *>{interval});
    EXPECT_EQ(fImageA->PointItemManager().Count(), 0) << "its ends are in no registry of their own";

    // Written at once and with no row order, like a structure; the image column names image A.
    const RvStoredRow row = vReadRow(fDB, TvDiscreteInterval::RowTable(), interval->IDGUID());
    EXPECT_EQ(row.fData, interval->SaveToBytes());
    EXPECT_TRUE(row.fRowOrder.isNull());
    EXPECT_EQ(row.fImageID, QVariant(GUIDToBytes(fImageA->IDGUID())));

    // The end now lies 150 mm into fLower, giving 11.15 to. The stacked length is 11.15 - 10.10 =
    // 1.05.
    interval->EndPoint().setSegment(&fLower);
    interval->EndPoint().setPosition({250, 400});
    EXPECT_EQ(vAutoValue(interval->StartPoint(), C::atStdDepthTo), QStringLiteral("11.15"));
    EXPECT_EQ(vAutoValue(interval->StartPoint(), C::atStackedLength), QStringLiteral("1.05"));
}

TEST_F(ItemLogs, aDiscreteIntervalWhoseStartLiesBelowItsEndSwapsItsEnds)
{
    TvDiscreteIntervalLog log(fCore, links());
    TvDiscreteInterval *interval = log.PlaceInterval(fVein, &fUpper, {200, 200});
    // The start is moved onto fLower, later in core order than the end, so the start lies below
    // it.
    interval->StartPoint().setSegment(&fLower);
    interval->StartPoint().setPosition({300, 400});
    interval->StartPoint().setMarkerPosition({300, 390});
    interval->EndPoint().setMarkerPosition({200, 190});

    TransmitCounter heard(interval);
    // The swap exchanges segment, position and marker position between the ends together, and
    // transmits once.
    log.FixDiscreteIntervalPositions();
    EXPECT_EQ(interval->StartPoint().Segment(), &fUpper);
    EXPECT_TRUE(interval->StartPoint().Position().Equal({200, 200}));
    EXPECT_TRUE(interval->StartPoint().MarkerPosition().Equal({200, 190}));
    EXPECT_EQ(interval->EndPoint().Segment(), &fLower);
    EXPECT_TRUE(interval->EndPoint().Position().Equal({300, 400}));
    EXPECT_TRUE(interval->EndPoint().MarkerPosition().Equal({300, 390}));
    EXPECT_EQ(heard.fCount, 1);

    // Called again on an interval already in order, it changes nothing.
    log.FixDiscreteIntervalPositions();
    EXPECT_EQ(interval->StartPoint().Segment(), &fUpper) << "in order: nothing changes";
}

TEST_F(ItemLogs, aDiscreteIntervalWithAnEndOffTheCoreShowsOnlyThePlacedEnd)
{
    TvDiscreteIntervalLog log(fCore, links());
    // The arguments are the marker, then the segment, image and position of the start, then those
    // of the end. The start lies on fUpper at x 150 and the end lies off the core on image B.
    TvDiscreteInterval *interval =
        log.PlaceInterval(fVein, &fUpper, nullptr, {150, 200}, nullptr, fImageB, {20, 20});
    // This form of placing writes no row.
    EXPECT_EQ(vReadRow(fDB, TvDiscreteInterval::RowTable(), interval->IDGUID()).fData, QByteArray())
        << "the import's intervals reach the database with the next save";
    auto &start = interval->StartPoint();
    // The depth from is 10.05 for x 150. The depth to and the length need both ends on the core,
    // so they read -/-.
    EXPECT_EQ(vAutoValue(start, C::atStdDepthFrom), QStringLiteral("10.05"));
    EXPECT_EQ(vAutoValue(start, C::atStdDepthTo), QStringLiteral("-/-"));
    EXPECT_EQ(vAutoValue(start, C::atStdLength), QStringLiteral("-/-"));
    EXPECT_EQ(fImageB->DiscIntervalManager().Count(), 1);

    // Removing the end's image takes the whole interval, out of image A's registry as well.
    log.RemoveItemsFromImage(fImageB);
    EXPECT_EQ(log.Count(), 0);
    EXPECT_EQ(fImageA->DiscIntervalManager().Count(), 0);
    EXPECT_EQ(fImageB->DiscIntervalManager().Count(), 0);
}

// The interval keeps to the registries of exactly the images its ends lie on.
TEST_F(ItemLogs, aDiscreteIntervalFollowsItsEndsFromImageToImage)
{
    TvDiscreteIntervalLog log(fCore, links());
    TvDiscreteInterval *interval = log.PlaceInterval(fVein, &fUpper, {150, 200});
    // With its ends on two images, the interval is in both images' registries.
    interval->EndPoint().setSegment(&fOnB);
    EXPECT_EQ(fImageA->DiscIntervalManager().Count(), 1);
    EXPECT_EQ(fImageB->DiscIntervalManager().Count(), 1);
    interval->StartPoint().setSegment(&fOnB);
    EXPECT_EQ(fImageA->DiscIntervalManager().Count(), 0);
    EXPECT_EQ(fImageB->DiscIntervalManager().Count(), 1);
    log.RemoveInterval(interval);
    EXPECT_EQ(fImageB->DiscIntervalManager().Count(), 0);
}

TEST_F(ItemLogs, aDiscreteIntervalIsStoredAsItsTwoPointRecordsAndLinksThemOnLoading)
{
    QUuid id;
    QByteArray expected;
    {
        TvDiscreteIntervalLog log(fCore, links());
        TvDiscreteInterval *interval = log.PlaceInterval(fVein, &fUpper, {150, 200});
        interval->EndPoint().setSegment(&fOnB);
        interval->EndPoint().setPosition({250, 200});
        id = interval->IDGUID();
        // The interval record is its header followed by the two end records, unchanged.
        expected = RecordBytes(QUuid(QStringLiteral("{4266A5C8-3CCF-4F9D-8C12-2B76DDB13B24}")), 1, id)
                       .raw(interval->StartPoint().SaveToBytes())
                       .raw(interval->EndPoint().SaveToBytes());
        EXPECT_EQ(interval->SaveToBytes(), expected);
        // Each end is stored as a point-item record of version 2, as the matching leading bytes
        // show.
        EXPECT_EQ(interval->StartPoint().SaveToBytes().left(20),
                  RecordBytes(QUuid(QStringLiteral("{D1C5A612-A498-4F77-AC6E-6792ED2A6A01}")), 2).Data().left(20));
        // The log is saved explicitly; loading below must reproduce the same bytes and relink both
        // ends.
        log.SaveToDB(&fDB);
    }
    TvDiscreteIntervalLog log(fCore, links());
    log.LoadFromDB(&fDB);
    TvDiscreteInterval *interval = nullptr;
    ASSERT_TRUE(log.FindDiscreteIntervalByGUID(id, interval));
    EXPECT_EQ(interval->StartPoint().Segment(), &fUpper);
    EXPECT_EQ(interval->EndPoint().Segment(), &fOnB);
    EXPECT_EQ(interval->getDataMarker(), fVein);
    EXPECT_EQ(fImageB->DiscIntervalManager().Count(), 1);
    EXPECT_EQ(interval->SaveToBytes(), expected);
}

// An interval whose start image was not found on loading names no image in its row: the stale GUID
// would break the row's reference to the project's images, and with it every save of the project.
TEST_F(ItemLogs, anIntervalWhoseStartImageIsMissingNamesNoImageInItsRow)
{
    TvDiscreteIntervalLog placed(fCore, links());
    placed.PlaceInterval(fVein, fImageB, {20, 20});
    // Without image or segment links, the start's image GUID cannot resolve, so getImage is null.
    TvDiscreteIntervalLog log(fCore, {nullptr, &fLogFormat, nullptr});
    log.LoadFromBytes(placed.SaveToBytes());
    ASSERT_EQ(log.Count(), 1);
    TvDiscreteInterval *interval = log.Elements()[0];
    ASSERT_EQ(interval->getImage(), nullptr);

    interval->SaveToDB(&fDB);
    const RvStoredRow row = vReadRow(fDB, TvDiscreteInterval::RowTable(), interval->IDGUID());
    EXPECT_EQ(row.fData, interval->SaveToBytes());
    // The row's image column stays empty, while the record still carries image B's GUID.
    EXPECT_TRUE(row.fImageID.isNull()) << "no image";
    EXPECT_EQ(interval->StartPoint().ImageIDGUID(), fImageB->IDGUID()) << "the record keeps the image it names";
}

TEST_F(ItemLogs, snappingPutsBothEndsOfAnIntervalOnTheCoreInOrder)
{
    TvDiscreteIntervalLog log(fCore, links());
    // Both ends lie on image A: the start at y 410, near fLower, and the end at y 190, near
    // fUpper.
    TvDiscreteInterval *interval =
        log.PlaceInterval(fVein, nullptr, fImageA, {200, 410}, nullptr, fImageA, {200, 190});
    // Each end is an item of its own: of this one, the end far from both pieces stays.
    TvDiscreteInterval *halfway =
        log.PlaceInterval(fVein, nullptr, fImageA, {200, 205}, nullptr, fImageA, {200, 300});
    // Three ends snap: both of interval and halfway's start at 5 pixels from fUpper. halfway's
    // end, 100 pixels from both lines, is left. interval's ends are then put into core order, with
    // the start on fUpper and the end projected to (200, 400).
    EXPECT_EQ(log.SnapToSegmentLine(), (RvSnapCount{3, 1}));
    EXPECT_EQ(halfway->StartPoint().Segment(), &fUpper);
    EXPECT_EQ(halfway->EndPoint().Segment(), nullptr);
    EXPECT_EQ(interval->StartPoint().Segment(), &fUpper);
    EXPECT_EQ(interval->EndPoint().Segment(), &fLower);
    EXPECT_TRUE(interval->EndPoint().Position().Equal({200, 400}));
}

TEST_F(ItemLogs, theLaterOfTheTwoEndsTellsWhenAnIntervalWasLastChangedAndTheStartPointsOnATie)
{
    // The end point is moved after the placing, on a clock that moved on or that stood still.
    const struct
    {
        double fTick;
        const char *fModifiedBy;
    } cases[] = {{1.0 / 86400.0, "checker"}, {0.0, "geologist"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fModifiedBy);
        fProject.fUser = QStringLiteral("geologist");
        fProject.fTick = c.fTick;
        TvDiscreteIntervalLog log(fCore, links());
        TvDiscreteInterval *interval = log.PlaceInterval(fVein, &fUpper, {150, 200});
        fProject.fUser = QStringLiteral("checker");
        interval->EndPoint().setPosition({160, 200});
        EXPECT_EQ(interval->getModifiedBy(), QString::fromLatin1(c.fModifiedBy));
        // The modification time is the end's in both cases, since on a tie the two times are
        // equal.
        EXPECT_EQ(interval->getModificationDateTime(), interval->EndPoint().ModificationDateTime());
        EXPECT_EQ(interval->getCreatedBy(), QStringLiteral("geologist"));
    }
}

// --- Free items --------------------------------------------------------------------------------

TEST_F(ItemLogs, aFreeItemGoesOnTheActiveImageAndKeepsItsLogOrderInItsRow)
{
    TvFreeItemLog log(fCore, links());
    // The free item goes onto the active image, here B. Unlike structures, it is not selected
    // after placing.
    fContainer.setActiveImageIdx(1);
    TvFreeItem *first = log.PlaceFreeItem(fNote, {10, 20});
    TvFreeItem *second = log.PlaceFreeItem(fNote, {30, 40});
    EXPECT_EQ(first->Image(), fImageB);
    EXPECT_FALSE(first->Selected());
    EXPECT_EQ(fImageB->FreeItemManager().Count(), 2);
    // The second row holds row order 1, so free items keep their log order in their rows.
    EXPECT_EQ(vReadRow(fDB, TvElementRows::FreeItems(), second->IDGUID()).fRowOrder, QVariant(qint64(1)));
    EXPECT_EQ(vAutoValue(*first, C::atImageName), QStringLiteral("B.jpg"));
    EXPECT_EQ(vAutoValue(*first, C::atStdDepth), QStringLiteral("Invalid Col Type"));

    // A container with no images leaves the free item with no image, and the image columns read
    // -/-.
    TvImageContainer noImages{&fProject, nullptr};
    TvFreeItemLog elsewhere(fCore, {&noImages, &fLogFormat, nullptr});
    TvFreeItem *nowhere = elsewhere.PlaceFreeItem(fNote, {1, 2});
    EXPECT_EQ(nowhere->Image(), nullptr);
    EXPECT_EQ(vAutoValue(*nowhere, C::atImageName), QStringLiteral("-/-"));
    EXPECT_EQ(vAutoValue(*nowhere, C::atImageNumber), QStringLiteral("-/-"));

    log.RemoveFreeItem(first);
    EXPECT_EQ(fImageB->FreeItemManager().Count(), 1);
}

TEST_F(ItemLogs, aFreeItemRecordCarriesTheElementPartAndItsPosition)
{
    const QUuid freeClass(QStringLiteral("{EB3D7383-8C61-4399-9E15-F21A8437CA4F}"));
    TvFreeItem item(fCore);
    item.changeIDGUID(guidN(5));
    item.place(fNote, fImageA, {12.5, 7.25});
    RecordBytes expected(freeClass, 2, guidN(5));
    // Version 2 has a single prefix, then both stamps, image and marker GUIDs, the template row,
    // and finally the position.
    expected.u32(3)
        .dbl(item.CreationDateTime()).str(item.CreatedBy())
        .dbl(item.ModificationDateTime()).str(item.ModifiedBy())
        .guid(fImageA->IDGUID()).guid(fNote->IDGUID()).raw(item.TemplateRow().SaveToBytes())
        .dbl(12.5).dbl(7.25);
    EXPECT_EQ(item.SaveToBytes(), expected.Data());

    // Version 1: no level prefix, no stamps, a template GUID.
    TvFreeItem old(fCore);
    // Version 1 carries no prefix and no stamps; the template GUID it stores is read back as the
    // item's TemplateIDGUID.
    old.LoadFromBytes(RecordBytes(freeClass, 1, guidN(6))
                          .guid(fImageA->IDGUID()).guid(guidN(9)).raw(TvTemplateRow().SaveToBytes())
                          .dbl(3).dbl(4).Data());
    EXPECT_TRUE(old.Position().Equal({3, 4}));
    EXPECT_EQ(old.TemplateIDGUID(), guidN(9));
}

} // namespace
