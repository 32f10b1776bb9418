#include "CoreModelFixture.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>

namespace {

std::unique_ptr<TvTemplateColumn> automaticColumn(TvTemplateColumn::TvAutomaticType aType)
{
    auto column = std::make_unique<TvTemplateColumn>();
    column->setAutomaticType(aType);
    column->setDecimalPlaces(2);
    return column;
}

QString automaticValue(TvImageElement &aElement, TvTemplateColumn::TvAutomaticType aType)
{
    const auto column = automaticColumn(aType);
    return aElement.TemplateRow().ValueAtCol(column.get());
}

} // namespace

// The worked core of two blocks drawn on image A:
//   A block 10.00 | S1 0.50 mech | S2 0.30 natural | M 0.20 matrix, mech | S3 0.06 mech
//   | P spacer 0.10 | S4 0.60 natural | B block 11.90 | S5 0.25 no break
class WorkedCore : public CoreModelTest
{
protected:
    WorkedCore()
    {
        // Placed out of order: the core sorts them by their places on the image.
        fB = block(1900, 11.90);
        fS4 = segment(1200, 1800, cbNatural);
        fA = block(10, 10.00);
        fS1 = segment(100, 600, cbMechanical);
        fS2 = segment(600, 900, cbNatural);
        fM = segment(900, 1100, cbMechanical, segMatrixRubble);
        fS3 = segment(1100, 1160, cbMechanical);
        fP = spacer(1170, 0.10);
        fS5 = segment(2000, 2250, cbNone);
        fCore.DoFullCalculation();
    }

    TvCoreBlock *fA, *fB;
    TvSegment *fS1, *fS2, *fM, *fS3, *fS4, *fS5;
    TvSpacer *fP;
};

TEST_F(WorkedCore, DepthsAndRQDFlagsAsWorkedByHand)
{
    struct Row
    {
        const char *fName;
        TvCoreInterval *fInterval;
        double fStd0, fStd1, fStacked0, fStacked1;
        bool fRQD, fRQDMech;
    } rows[] = {
        {"A", fA, 10.00, 10.00, 10.00, 10.00, false, false},
        {"S1", fS1, 10.00, 10.50, 10.14, 10.64, true, true},
        {"S2", fS2, 10.50, 10.80, 10.64, 10.94, true, true},
        {"M", fM, 10.80, 11.00, 10.94, 11.14, false, false},
        {"S3", fS3, 11.00, 11.06, 11.14, 11.20, true, false},
        {"P", fP, 11.06, 11.16, 11.20, 11.30, false, false},
        {"S4", fS4, 11.16, 11.76, 11.30, 11.90, true, true},
        {"B", fB, 11.90, 11.90, 11.90, 11.90, false, false},
        {"S5", fS5, 11.90, 12.15, 11.90, 12.15, true, true},
    };
    ASSERT_EQ(fCore.Intervals().size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row &r = rows[i];
        SCOPED_TRACE(r.fName);
        EXPECT_EQ(fCore.Intervals()[i], r.fInterval);
        EXPECT_NEAR(r.fInterval->StdDepthInterval().fStartDepthM, r.fStd0, kTol);
        EXPECT_NEAR(r.fInterval->StdDepthInterval().fEndDepthM, r.fStd1, kTol);
        EXPECT_NEAR(r.fInterval->StackedDepthInterval().fStartDepthM, r.fStacked0, kTol);
        EXPECT_NEAR(r.fInterval->StackedDepthInterval().fEndDepthM, r.fStacked1, kTol);
        if (auto *s = dynamic_cast<TvSegment *>(r.fInterval)) {
            EXPECT_EQ(s->RQDMContributor(), r.fRQD);
            EXPECT_EQ(s->RQDM_MechContributor(), r.fRQDMech);
        }
    }
    expectConsistentCoreIdx();
    EXPECT_NEAR(fCore.StartDepthM(false), 10.00, kTol);
    EXPECT_NEAR(fCore.EndDepthM(true), 12.15, kTol);
}

TEST_F(WorkedCore, BlockStatisticsAndTheirColumnsShowLossesNegated)
{
    // The chain runs A -> B in core order, and B's run starts at A's item.
    EXPECT_EQ(fBlocks.Elements()[0], fA);
    EXPECT_EQ(fB->PrevCoreBlock(), fA);
    EXPECT_EQ(fA->NextCoreBlock(), fB);
    EXPECT_EQ(fA->PrevCoreBlock(), nullptr);

    const RvIntervalFigures &b = fB->IntervalStats().Figures();
    EXPECT_NEAR(b.fStdStartDepthM, 10.00, kTol);
    EXPECT_NEAR(b.fStdEndDepthM, 11.90, kTol);
    EXPECT_NEAR(b.fStackedAdvanceM, 1.90, kTol);
    EXPECT_NEAR(b.fTotalCoreRecoveredM, 1.66, kTol);
    EXPECT_NEAR(b.fSolidCoreRecoveredM, 1.46, kTol);
    EXPECT_NEAR(b.fAssignedCoreLossM, 0.10, kTol);
    EXPECT_NEAR(b.fRockQualityDesignationM, 1.46, kTol);
    EXPECT_NEAR(b.fRockQualityDesignationM_Mechanical, 1.40, kTol);
    EXPECT_EQ(b.fFracCount, 2);
    EXPECT_EQ(b.fFracCount_Mech, 2);
    EXPECT_NEAR(b.fStdTotalCoreLossM, 0.24, kTol);
    EXPECT_EQ(fB->IntervalStats().Intervals().size(), 6u);

    struct Column
    {
        TvTemplateColumn::TvAutomaticType fType;
        const char *fText;
    } columns[] = {
        {TvTemplateColumn::atStdDepthFrom, "10.00"},
        {TvTemplateColumn::atAdvance, "1.90"},
        {TvTemplateColumn::atCoreBlockDepth, "11.90"},
        {TvTemplateColumn::atTotalCoreRecovered, "1.66"},
        {TvTemplateColumn::atAssignedCoreLoss, "-0.10"},
        {TvTemplateColumn::atStdTotalCoreLoss, "-0.24"},
        {TvTemplateColumn::atUnassignedCoreLossMStd, "-0.14"},
        {TvTemplateColumn::atMatrixRubbleLength, "0.20"},
        {TvTemplateColumn::atFracCount, "2.00"},
        {TvTemplateColumn::atLength, "Invalid Col Type"},
    };
    for (const Column &c : columns) {
        SCOPED_TRACE(c.fType);
        EXPECT_EQ(automaticValue(*fB, c.fType), QString::fromLatin1(c.fText));
    }

    // The first block's run starts at the top of the core.
    EXPECT_NEAR(fA->IntervalStats().Figures().fStdStartDepthM, 0.0, kTol);
    EXPECT_NEAR(fA->IntervalStats().Figures().fStdAdvanceM, 10.00, kTol);
}

TEST_F(WorkedCore, SegmentAndSpacerColumns)
{
    struct Case
    {
        TvImageElement *fElement;
        TvTemplateColumn::TvAutomaticType fType;
        const char *fText;
    } cases[] = {
        {fS2, TvTemplateColumn::atStackedDepthFrom, "10.64"},
        {fS2, TvTemplateColumn::atLength, "0.30"},
        {fS2, TvTemplateColumn::atCoreBreak, "Natural"},
        {fS5, TvTemplateColumn::atCoreBreak, "None"},
        {fM, TvTemplateColumn::atMatrixRubble, "Matrix/Rubble"},
        {fS1, TvTemplateColumn::atMatrixRubble, "Solid"},
        {fS1, TvTemplateColumn::atCoreOrientation, "Bottomside"},
        {fS1, TvTemplateColumn::atAdvance, "Invalid Col Type"},
        {fP, TvTemplateColumn::atStdDepthTo, "11.16"},
        {fP, TvTemplateColumn::atLength, "0.10"},
        {fP, TvTemplateColumn::atCoreBreak, "Invalid Col Type"},
        {fS1, TvTemplateColumn::atItemNumber, "1"}, // the element base answers first
        {fS5, TvTemplateColumn::atItemNumber, "6"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fType);
        EXPECT_EQ(automaticValue(*c.fElement, c.fType), QString::fromLatin1(c.fText));
    }
}

TEST_F(WorkedCore, ItemsAreNumberedPerDataMarkerInCoreOrderOnce)
{
    EXPECT_EQ(fA->ItemNumber(), 1);
    EXPECT_EQ(fB->ItemNumber(), 2);
    EXPECT_EQ(fP->ItemNumber(), 1);
    const int expected[] = {1, 2, 3, 4, 5, 6};
    const TvSegment *inOrder[] = {fS1, fS2, fM, fS3, fS4, fS5};
    for (size_t i = 0; i < std::size(inOrder); ++i)
        EXPECT_EQ(inOrder[i]->ItemNumber(), expected[i]);

    // An element the logs do not number (the end of a discrete interval) takes no number, and the
    // others are numbered without a gap.
    fS2->setItemNumber(0);
    fLogs.fNotNumbered = {fS2};
    fCore.DoFullCalculation();
    EXPECT_EQ(fS2->ItemNumber(), 0);
    EXPECT_EQ(fM->ItemNumber(), 2);
    EXPECT_EQ(fS5->ItemNumber(), 5);
}

TEST_F(WorkedCore, BlockedCalculationDoesNothingAndTransmitsNothing)
{
    TransmitCounter counter(&fCore);
    fS1->setEndPoint(at(550));
    {
        TvDepthAssignmentBlock block(fCore);
        fCore.DoFullCalculation();
        EXPECT_EQ(counter.fCount, 0);
        EXPECT_NEAR(fS2->StdDepthInterval().fStartDepthM, 10.50, kTol) << "depths wait for the block to end";
    }
    fCore.DoFullCalculation();
    EXPECT_EQ(counter.fCount, 1);
    EXPECT_NEAR(fS2->StdDepthInterval().fStartDepthM, 10.45, kTol);
}

TEST_F(CoreModelTest, CoreGainStacksTheRunAboveTheUpperBlock)
{
    TvCoreBlock *a = block(10, 10.00);
    TvSegment *s1 = segment(100, 900);
    TvSegment *s2 = segment(900, 1400);
    TvCoreBlock *b = block(1500, 11.00);
    fCore.DoFullCalculation();
    EXPECT_NEAR(s2->StackedDepthInterval().fStartDepthM, 10.50, kTol);
    EXPECT_NEAR(s1->StackedDepthInterval().fStartDepthM, 9.70, kTol);
    EXPECT_NEAR(a->StackedDepthInterval().fStartDepthM, 9.70, kTol);
    // 1.30 m recovered over a 1.00 m run: a gain, shown positive.
    EXPECT_NEAR(b->IntervalStats().Figures().fStdTotalCoreLossM, -0.30, kTol);
    EXPECT_EQ(automaticValue(*b, TvTemplateColumn::atStdTotalCoreLoss), QStringLiteral("0.30"));
    EXPECT_NEAR(b->IntervalStats().Figures().fStackedTotalCoreLossM, 0.0, kTol);
}

TEST_F(CoreModelTest, ImagelessBlockSortsLastAndAnchorsNothing)
{
    block(10, 10.00);
    TvSegment *s1 = segment(100, 600);
    block(700, 11.00);
    TvSegment *s2 = segment(800, 1100);
    TvCoreBlock *unplaced = fBlocks.AddDepth(99, 12.00);
    fCore.DoFullCalculation();
    EXPECT_EQ(fCore.Intervals().back(), unplaced);
    EXPECT_EQ(fBlocks.Elements()[2], unplaced);
    EXPECT_NEAR(unplaced->StdDepthInterval().fStartDepthM, 12.00, kTol);
    EXPECT_NEAR(s2->StackedDepthInterval().fStartDepthM, 11.00, kTol) << "stacked from its own Std end";
    EXPECT_NEAR(s2->StackedDepthInterval().fEndDepthM, 11.30, kTol);
    EXPECT_NEAR(s1->StackedDepthInterval().fStartDepthM, 10.50, kTol);
    // The unplaced block's run: 0.30 m recovered over 1.00 m.
    EXPECT_NEAR(unplaced->IntervalStats().Figures().fTotalCoreRecoveredM, 0.30, kTol);
}

TEST_F(CoreModelTest, EmptyCoreOnlyTransmits)
{
    TransmitCounter counter(&fCore);
    fCore.DoFullCalculation();
    EXPECT_EQ(counter.fCount, 1);
    EXPECT_EQ(fCore.StartDepthM(false), 0.0);
    EXPECT_EQ(fCore.EndDepthM(true), 0.0);
}

TEST_F(CoreModelTest, IntervalsOnLaterImagesAndOnNoneSortAfter)
{
    TvSegment *onB = segment(100, 200, cbNone, segSolid, fImageB);
    TvSegment *onA = segment(500, 600);
    TvCoreBlock *none = fBlocks.AddDepth(0, 5.0);
    fCore.DoFullCalculation();
    EXPECT_EQ(fCore.Intervals(), (std::vector<TvCoreInterval *>{onA, onB, none}));
    EXPECT_EQ(vCompareCoreIntervals(*onA, *onB), -1);
    EXPECT_EQ(vCompareCoreIntervals(*none, *onA), 1);
    EXPECT_EQ(vCompareCoreIntervals(*none, *none), 0);
}

// Moving an interval later renumbers everything between its old and its new place.
TEST_F(CoreModelTest, InsertCoreIntervalKeepsEveryIndexUnique)
{
    TvSegment *first = segment(100, 150);
    segment(200, 250);
    segment(300, 350);
    fCore.DoFullCalculation();
    first->setEndPoint(at(450));
    first->setStartPoint(at(400));
    fCore.InsertCoreInterval(first);
    EXPECT_EQ(fCore.Intervals().back(), first);
    expectConsistentCoreIdx();

    // And moving it back to the front.
    first->setStartPoint(at(10));
    fCore.InsertCoreInterval(first);
    EXPECT_EQ(fCore.Intervals().front(), first);
    expectConsistentCoreIdx();
}

TEST_F(CoreModelTest, ElementsLeaveTheCoreWhenFreed)
{
    TvSegment *s = segment(100, 200);
    segment(300, 400);
    ASSERT_EQ(fCore.Intervals().size(), 2u);
    fSegments.RemoveSegment(s);
    ASSERT_EQ(fCore.Intervals().size(), 1u);
    EXPECT_EQ(fCore.ImageElements().size(), 1u);
    EXPECT_EQ(fLogs.fItemsRemovedFrom, std::vector<TvSegment *>{s}) << "items on it go first";
}

// The item order is not a strict weak order (offsets within the near-equality tolerance tie, and a
// chain of such ties does not), so the order a sort ends with depends on the very comparisons it
// makes. The core reads every item's place once before sorting; whatever it reads must order the
// items exactly as the stable merge sort by TvCoreItem::CompareTo does, ties and all: items on two
// segments, a chain of near-equal offsets, items on no segment on both images, and the blocks' own
// items.
TEST_F(CoreModelTest, ItemsTakeTheOrderOfCompareToTiesAndAll)
{
    TvDataMarker *points = fMarkers.AddDataMarker(QStringLiteral("Points"), TvDataMarker::dmPoint);
    TvDataMarker *samples = fMarkers.AddDataMarker(QStringLiteral("Samples"), TvDataMarker::dmPoint);
    block(1900, 11.90);
    TvSegment *upper = segment(100, 600);
    TvSegment *lower = segment(700, 1200);
    block(10, 10.00);
    const double tie = 0.7e-9; // pixels: 0.7e-12 m, under the tolerance of 1e-12 m
    const struct
    {
        TvSegment *fSegment;
        TvImage *fImage;
        double fX;
        double fY;
    } placed[] = {
        {lower, nullptr, 900, kRowY},          {upper, nullptr, 300 + 2 * tie, kRowY}, {nullptr, fImageB, 40, kRowY},
        {upper, nullptr, 300, kRowY},          {nullptr, fImageA, 500, kRowY + 400},   {upper, nullptr, 300 + tie, kRowY},
        {lower, nullptr, 750, kRowY},          {nullptr, fImageA, 20, kRowY + 400},    {upper, nullptr, 150, kRowY},
        {upper, nullptr, 300 + tie, kRowY},    {nullptr, fImageB, 40, kRowY},          {lower, nullptr, 1199, kRowY},
    };
    std::vector<std::unique_ptr<TvPointItem>> items;
    std::vector<TvPointItem *> created;
    for (const auto &p : placed) {
        auto item = std::make_unique<TvPointItem>(fCore);
        TvDataMarker *marker = items.size() % 3 ? points : samples;
        if (p.fSegment)
            item->place(marker, p.fSegment, at(p.fX, p.fY));
        else
            item->placeMarker(marker, p.fImage, at(p.fX, p.fY));
        created.push_back(item.get());
        items.push_back(std::move(item));
    }

    const auto byCompareTo = [](auto aList) {
        vStableMergeSort(aList, [](const TvCoreItem *aA, const TvCoreItem *aB) { return aA->CompareTo(*aB) < 0; });
        return aList;
    };
    // The order the exports list items in.
    std::vector<TvPointItem *> sorted = created;
    TvCore::SortInCoreOrder(sorted);
    EXPECT_EQ(sorted, byCompareTo(created));

    // The calculation, twice: the second starts from the order the first left.
    for (int round = 0; round < 2; ++round) {
        const std::vector<TvCoreItem *> before = fCore.CoreItems();
        fCore.DoFullCalculation();
        EXPECT_EQ(fCore.CoreItems(), byCompareTo(before)) << "round " << round;
        for (TvDataMarker *marker : {points, samples}) {
            std::vector<TvCoreItem *> ofMarker;
            for (TvImageElement *element : fCore.ImageElements())
                if (element->DataMarker() == marker)
                    ofMarker.push_back(element->AsCoreItem());
            const std::vector<TvCoreItem *> numbered = byCompareTo(ofMarker);
            for (size_t i = 0; i < numbered.size(); ++i)
                EXPECT_EQ(numbered[i]->ItemNumber(), int(i) + 1) << marker->Name().toStdString() << " round " << round;
        }
        lower->setEndPoint(at(1150)); // the items follow their segment
    }
    EXPECT_EQ(fCore.CoreItems().size(), created.size() + 2);
}

// Items on no segment sort after all the others; an item placed on a segment after a calculation
// comes behind them in the core's list, and the next calculation must put it back in front of
// them (and must not take its missing tray place for one it could compare).
TEST_F(CoreModelTest, ItemPlacedOnTheCoreAfterItemsOnNoneGoesBeforeThem)
{
    TvDataMarker *points = fMarkers.AddDataMarker(QStringLiteral("Points"), TvDataMarker::dmPoint);
    block(10, 10.00);
    TvSegment *upper = segment(100, 600);
    std::vector<std::unique_ptr<TvPointItem>> items;
    const auto point = [&](TvSegment *aSegment, double aX, double aY) {
        auto item = std::make_unique<TvPointItem>(fCore);
        if (aSegment)
            item->place(points, aSegment, at(aX, aY));
        else
            item->placeMarker(points, fImageA, at(aX, aY));
        items.push_back(std::move(item));
        return items.back().get();
    };
    TvPointItem *onCore = point(upper, 300, kRowY);
    TvPointItem *offFirst = point(nullptr, 500, kRowY + 400);
    TvPointItem *offSecond = point(nullptr, 20, kRowY + 400);
    fCore.DoFullCalculation();
    TvPointItem *late = point(upper, 200, kRowY);
    fCore.DoFullCalculation();
    const std::vector<TvCoreItem *> expected = {late, onCore, offSecond, offFirst};
    std::vector<TvCoreItem *> ofPoints;
    for (TvCoreItem *item : fCore.CoreItems())
        if (item->DataMarker() == points)
            ofPoints.push_back(item);
    EXPECT_EQ(ofPoints, expected);
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(fCore.CoreItems()[size_t(expected[i]->CoreItemIdx())], expected[i]);
        EXPECT_EQ(expected[i]->ItemNumber(), int(i) + 1);
    }
}

// Items of one marker at exactly the same place are numbered in the order the elements were made,
// whatever order the core's item list holds them in: here the list keeps the order of the places
// they had before the first one was moved onto the others, and the two orders differ. Two markers
// share the segment, so each marker's numbering picks its own items out of the whole item order.
TEST_F(CoreModelTest, ItemsAtOnePlaceAreNumberedInTheOrderTheyWereMade)
{
    TvDataMarker *points = fMarkers.AddDataMarker(QStringLiteral("Points"), TvDataMarker::dmPoint);
    TvDataMarker *samples = fMarkers.AddDataMarker(QStringLiteral("Samples"), TvDataMarker::dmPoint);
    block(10, 10.00);
    TvSegment *upper = segment(100, 600);
    std::vector<std::unique_ptr<TvPointItem>> items;
    const auto point = [&](TvDataMarker *aMarker, double aX) {
        auto item = std::make_unique<TvPointItem>(fCore);
        item->place(aMarker, upper, at(aX));
        items.push_back(std::move(item));
        return items.back().get();
    };
    TvPointItem *first = point(points, 400);
    point(samples, 400);
    TvPointItem *moved = point(points, 200);
    point(samples, 150);
    point(points, 400);
    point(points, 500);
    fCore.DoFullCalculation();
    EXPECT_EQ(moved->ItemNumber(), 1);
    EXPECT_EQ(first->ItemNumber(), 2);

    moved->setPosition(first->Position());
    for (int round = 0; round < 2; ++round) {
        fCore.DoFullCalculation();
        for (TvDataMarker *marker : {points, samples}) {
            std::vector<TvCoreItem *> ofMarker;
            for (TvImageElement *element : fCore.ImageElements())
                if (element->DataMarker() == marker)
                    ofMarker.push_back(element->AsCoreItem());
            vStableMergeSort(ofMarker, [](const TvCoreItem *aA, const TvCoreItem *aB) { return aA->CompareTo(*aB) < 0; });
            for (size_t i = 0; i < ofMarker.size(); ++i)
                EXPECT_EQ(ofMarker[i]->ItemNumber(), int(i) + 1) << marker->Name().toStdString() << " round " << round;
        }
    }
    // The core's own list still holds the moved item first among the three at one place.
    const std::vector<TvCoreItem *> &order = fCore.CoreItems();
    EXPECT_LT(std::find(order.begin(), order.end(), moved), std::find(order.begin(), order.end(), first));
    EXPECT_EQ(first->ItemNumber(), 1);
    EXPECT_EQ(moved->ItemNumber(), 2);
}

// The core's registries keep their links in order through any mix of registering, unregistering,
// reading and reordering (the full calculation reorders the items every time): checked step by step
// reading and reordering (the full calculation reorders the items every time): checked step by step
// against a plain list doing the same, over a long seeded sequence.
TEST(CoreRegistry, KeepsTheLinksOfAPlainListThroughReordersAndRemovals)
{
    std::vector<int> pool(64);
    TvRegistry<int> registry;
    std::vector<int *> plain;
    std::mt19937 random(11);
    for (int step = 0; step < 4000; ++step) {
        int *link = &pool[random() % pool.size()];
        switch (random() % 4) {
        case 0:
            registry.Add(link);
            if (std::find(plain.begin(), plain.end(), link) == plain.end())
                plain.push_back(link);
            break;
        case 1:
            registry.Remove(link);
            std::erase(plain, link);
            break;
        case 2: {
            std::vector<int *> order = registry.List();
            std::shuffle(order.begin(), order.end(), random);
            registry.Reorder(order);
            plain = order;
            break;
        }
        default:
            ASSERT_EQ(registry.List(), plain) << "step " << step;
        }
        ASSERT_EQ(registry.Contains(link), std::find(plain.begin(), plain.end(), link) != plain.end()) << "step " << step;
    }
    EXPECT_EQ(registry.List(), plain);
}

// Elements removed one at a time from a living core, every kind in a seeded order with a full
// calculation now and then, leave every list that held them as it was without them: the core's
// intervals (each found at its position), items and elements, and each image's registries, all in
// the order they had. Removal must never reorder what stays, whatever the core keeps to find an
// element fast.
TEST_F(CoreModelTest, RemovingElementsOneByOneLeavesTheOthersInTheirOrder)
{
    TvDataMarker *points = fMarkers.AddDataMarker(QStringLiteral("Points"), TvDataMarker::dmPoint);
    std::vector<std::unique_ptr<TvPointItem>> items;
    for (TvImage *image : {fImageA, fImageB}) {
        block(5, image == fImageA ? 10.0 : 12.0, image);
        block(1500, image == fImageA ? 11.0 : 13.0, image);
        for (int k = 0; k < 8; ++k) {
            const double x = 20 + 180.0 * k;
            if (k % 4 == 3) {
                fSpacers.PlaceSpacer(fSpacerMarker, image, at(x + 10))->setLengthM(0.05);
                continue;
            }
            TvSegment *s = segment(x, x + 150, TvCoreBreak(k % 3), segSolid, image);
            for (double along : {30.0, 110.0}) {
                items.push_back(std::make_unique<TvPointItem>(fCore));
                items.back()->place(points, s, at(x + along));
            }
        }
    }
    fCore.DoFullCalculation();

    FreedWatch watch;
    for (TvImageElement *element : fCore.ImageElements())
        watch.Watch(element);
    std::vector<TvCoreInterval *> intervals = fCore.Intervals();
    std::vector<TvCoreItem *> coreItems = fCore.CoreItems();
    std::vector<TvImageElement *> elements = fCore.ImageElements();
    struct RvRegistries
    {
        std::vector<TvImageElement *> fAll;
        std::vector<TvSegment *> fSegments;
        std::vector<TvCoreBlock *> fBlocks;
        std::vector<TvPointItem *> fPoints;
    };
    const auto registriesOf = [](TvImage *aImage) {
        return RvRegistries{aImage->IEManager().Elements(), aImage->SegmentManager().Elements(),
                            aImage->CoreBlockManager().Elements(), aImage->PointItemManager().Elements()};
    };
    std::map<TvImage *, RvRegistries> registries{{fImageA, registriesOf(fImageA)}, {fImageB, registriesOf(fImageB)}};
    ASSERT_GT(registries[fImageA].fPoints.size(), 0u);

    std::mt19937 random(5);
    for (int step = 0; !elements.empty(); ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        // A block's own core item goes with its block, the items of a segment stay (off the core).
        TvImageElement *victim = elements[random() % elements.size()];
        if (auto *point = dynamic_cast<TvPointItem *>(victim))
            std::erase_if(items, [point](const auto &aItem) { return aItem.get() == point; });
        else if (auto *s = dynamic_cast<TvSegment *>(victim))
            fSegments.RemoveSegment(s);
        else if (auto *b = dynamic_cast<TvCoreBlock *>(victim))
            fBlocks.RemoveCoreBlock(b);
        else if (auto *p = dynamic_cast<TvSpacer *>(victim))
            fSpacers.RemoveSpacer(p);
        else
            continue; // a block's own item: it goes only with its block
        ASSERT_TRUE(watch.Freed(victim));

        intervals = watch.Surviving(intervals);
        coreItems = watch.Surviving(coreItems);
        elements = watch.Surviving(elements);
        ASSERT_EQ(fCore.Intervals(), intervals);
        for (size_t i = 0; i < intervals.size(); ++i)
            ASSERT_EQ(fCore.IndexOf(intervals[i]), int(i));
        ASSERT_EQ(fCore.CoreItems(), coreItems);
        ASSERT_EQ(fCore.ImageElements(), elements);
        for (auto &[image, kept] : registries) {
            kept = {watch.Surviving(kept.fAll), watch.Surviving(kept.fSegments), watch.Surviving(kept.fBlocks),
                    watch.Surviving(kept.fPoints)};
            const RvRegistries now = registriesOf(image);
            ASSERT_EQ(now.fAll, kept.fAll);
            ASSERT_EQ(now.fSegments, kept.fSegments);
            ASSERT_EQ(now.fBlocks, kept.fBlocks);
            ASSERT_EQ(now.fPoints, kept.fPoints);
        }
        if (step % 7 == 6) {
            // The calculation keeps the intervals' order and orders the items and elements anew
            // (those whose segment went lie off the core now): later steps go on from its order.
            fCore.DoFullCalculation();
            ASSERT_EQ(fCore.Intervals(), intervals);
            expectConsistentCoreIdx();
            coreItems = fCore.CoreItems();
            elements = fCore.ImageElements();
        }
    }
    EXPECT_TRUE(fCore.Intervals().empty());
    EXPECT_TRUE(fCore.CoreItems().empty());
}

// A core told that its project is closing lets go of every element at once: its lists are empty,
// it calculates nothing more, and the elements freed after it leave it untouched.
TEST_F(CoreModelTest, ACoreReleasedForClosingListsNothingAndCalculatesNoMore)
{
    block(5, 10.0);
    TvSegment *s = segment(20, 200);
    spacer(250, 0.1);
    fCore.DoFullCalculation();
    TransmitCounter transmits(&fCore);

    fCore.ReleaseAllElements();
    EXPECT_TRUE(fCore.Intervals().empty());
    EXPECT_TRUE(fCore.CoreItems().empty());
    EXPECT_TRUE(fCore.ImageElements().empty());
    EXPECT_EQ(fCore.IndexOf(s), -1);
    fCore.DoFullCalculation();
    EXPECT_EQ(transmits.fCount, 0);

    fSegments.RemoveSegment(s);
    EXPECT_TRUE(fCore.Intervals().empty());
    EXPECT_TRUE(fCore.ImageElements().empty());
}
