// The recalculation after one edit redoes only what the edit touched; whatever road it takes, the
// core must end exactly as a calculation that runs every step would leave it.

#include "CoreModelFixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>

namespace {

// A core of two trays, built the same way from a seed: blocks, segments in rows of a tray (no
// dividers placed, so the tray's rows order them), spacers and point items of two markers; the core
// is 60 mm across, so that points lie on it at depths a drawn line does not give exactly.
class SeededCore : public CoreProjectParts
{
public:
    SeededCore(unsigned aSeed, bool aIncremental) : CoreProjectParts(0.06, 0.0)
    {
        fPointMarkers[0] = fMarkers.AddDataMarker(QStringLiteral("Joints"), TvDataMarker::dmPoint);
        fPointMarkers[1] = fMarkers.AddDataMarker(QStringLiteral("Samples"), TvDataMarker::dmPoint);
        fCore.setIncrementalCalculation(aIncremental);

        std::mt19937 random(aSeed);
        // Block depths mostly a run apart, some closer than the core between them (a gain, which
        // pushes the stack above upward), one shallower than the block before it, and in one core
        // a depth that is not a number; a last depth not yet placed on any image anchors nothing.
        double depth = 20.0;
        const double steps[] = {1.0, 1.0, 0.2, -0.5, 1.0, 0.3};
        for (TvImage *image : {fImageA, fImageB}) {
            for (int row = 0; row < 3; ++row) {
                const double y = 100 + 150.0 * row;
                depth += steps[random() % std::size(steps)];
                const bool notANumber = aSeed % 2 == 0 && image == fImageB && row == 1;
                fBlocks.PlaceCoreBlock(fBlockMarker, image, {5, y}, true)
                    ->setCoreBlockDepthM(notANumber ? std::nan("") : depth);
                double x = 20;
                for (int k = 0; k < 6; ++k) {
                    if (random() % 5 == 0) {
                        TvSpacer *spacer = fSpacers.PlaceSpacer(fSpacerMarker, image, {x + 10, y});
                        spacer->setLengthM(0.02 + 0.01 * double(random() % 4));
                        x += 40;
                        continue;
                    }
                    const double length = 40 + double(random() % 120);
                    TvSegment *segment = fSegments.PlaceSegment(fSegmentMarker, image, {x, y});
                    segment->setEndPoint({x + length, y});
                    segment->setCoreBreak(TvCoreBreak(random() % 3));
                    segment->setSolidity(random() % 4 == 0 ? segMatrixRubble : segSolid);
                    x += length + 30;
                }
            }
        }
        fBlocks.AddDepth(fBlocks.Count(), depth + 2.0);
        for (int i = 0; i < 40; ++i)
            placePoint(random);
        fCore.DoFullCalculation();
    }

    TvSegment *segmentAt(std::mt19937 &aRandom) const
    {
        return fSegments.Elements()[int(aRandom() % unsigned(fSegments.Count()))];
    }
    void placePoint(std::mt19937 &aRandom)
    {
        TvSegment *segment = segmentAt(aRandom);
        const double along = double(aRandom() % 1000) / 1000.0;
        const RvFPoint at = {segment->StartPoint().X + along * (segment->EndPoint().X - segment->StartPoint().X),
                             segment->StartPoint().Y};
        auto item = std::make_unique<TvPointItem>(fCore);
        item->place(fPointMarkers[aRandom() % 2], segment, at);
        fItems.push_back(std::move(item));
    }

    // A place on free picture, off every segment: beside a row of a tray, at heights of which some
    // share the row's reach with the points on it and some lie outside every row's.
    std::pair<TvImage *, RvFPoint> freePlace(std::mt19937 &aRandom) const
    {
        TvImage *image = aRandom() % 2 ? fImageA : fImageB;
        const double y = 100 + 150.0 * double(aRandom() % 3) + double(aRandom() % 80);
        return {image, {double(aRandom() % 800), y}};
    }
    // A Shift+click on free picture: a point on no segment, on the image.
    void placeOnPicture(std::mt19937 &aRandom)
    {
        TvDataMarker *marker = fPointMarkers[aRandom() % 2];
        const auto [image, at] = freePlace(aRandom);
        auto item = std::make_unique<TvPointItem>(fCore);
        item->placeMarker(marker, image, at);
        fItems.push_back(std::move(item));
    }

    TvDataMarker *fPointMarkers[2] = {};
    std::vector<std::unique_ptr<TvPointItem>> fItems;
};

// Everything a calculation derives, with elements named by the order they were made in (the same
// in two cores built from one seed) and numbers kept as their bits.
struct Derived
{
    std::vector<size_t> fIntervalOrder, fItemOrder;
    std::vector<int> fNumbers, fCoreItemIdx;
    std::vector<quint64> fFigures;
    std::vector<bool> fRQD;

};

// Which part of two derived states first differs, and where.
::testing::AssertionResult sameDerived(const Derived &aA, const Derived &aB)
{
    const auto firstDifference = [](const auto &aX, const auto &aY) {
        const size_t n = std::min(aX.size(), aY.size());
        for (size_t i = 0; i < n; ++i)
            if (aX[i] != aY[i])
                return i;
        return n;
    };
    const auto check = [&](const char *aName, const auto &aX, const auto &aY) -> std::optional<std::string> {
        if (aX == aY)
            return std::nullopt;
        return std::string(aName) + " differs at " + std::to_string(firstDifference(aX, aY)) + " of "
               + std::to_string(aX.size()) + "/" + std::to_string(aY.size());
    };
    for (const auto &difference :
         {check("interval order", aA.fIntervalOrder, aB.fIntervalOrder), check("item order", aA.fItemOrder, aB.fItemOrder),
          check("numbers", aA.fNumbers, aB.fNumbers), check("item indices", aA.fCoreItemIdx, aB.fCoreItemIdx),
          check("figures", aA.fFigures, aB.fFigures), check("RQD flags", aA.fRQD, aB.fRQD)})
        if (difference)
            return ::testing::AssertionFailure() << *difference;
    return ::testing::AssertionSuccess();
}

quint64 bits(double aValue)
{
    quint64 b;
    std::memcpy(&b, &aValue, sizeof b);
    return b;
}

Derived derivedOf(const SeededCore &aCore)
{
    Derived d;
    const std::vector<TvImageElement *> &elements = aCore.fCore.ImageElements();
    std::unordered_map<const TvImageElement *, size_t> made;
    for (size_t i = 0; i < elements.size(); ++i)
        made[elements[i]] = i;
    for (TvCoreInterval *interval : aCore.fCore.Intervals()) {
        d.fIntervalOrder.push_back(made.at(interval));
        d.fIntervalOrder.push_back(size_t(interval->CoreIdx()));
        for (double v : {interval->StdDepthInterval().fStartDepthM, interval->StdDepthInterval().fEndDepthM,
                         interval->StackedDepthInterval().fStartDepthM, interval->StackedDepthInterval().fEndDepthM})
            d.fFigures.push_back(bits(v));
        if (const TvSegment *segment = interval->AsSegment()) {
            d.fRQD.push_back(segment->RQDMContributor());
            d.fRQD.push_back(segment->RQDM_MechContributor());
        }
        if (const TvCoreBlock *block = interval->AsCoreBlock()) {
            const RvIntervalFigures &f = block->IntervalStats().Figures();
            for (double v : {f.fStdStartDepthM, f.fStdEndDepthM, f.fStackedStartDepthM, f.fStackedEndDepthM,
                             f.fTotalCoreRecoveredM, f.fSolidCoreRecoveredM, f.fAssignedCoreLossM,
                             f.fRockQualityDesignationM, f.fRockQualityDesignationM_Mechanical, f.fFracCount,
                             f.fFracCount_Mech})
                d.fFigures.push_back(bits(v));
        }
    }
    for (TvCoreItem *item : aCore.fCore.CoreItems()) {
        d.fItemOrder.push_back(made.at(item));
        d.fCoreItemIdx.push_back(item->CoreItemIdx());
        d.fFigures.push_back(bits(item->StdDepthM()));
        d.fFigures.push_back(bits(item->StackedDepthM()));
    }
    for (const TvImageElement *element : elements)
        d.fNumbers.push_back(element->ItemNumber());
    return d;
}

// The edits a geologist makes between two calculations: those the short road follows (placing
// points, dragging segment ends along the row, moving a point, changing a segment's break or
// solidity, a block's depth or a spacer's length, selecting) and those it hands to the full road
// (an end dragged off the row, which moves the segment's place in the order; a point removed; a
// point placed exactly on another; the trays' order turned round, after which the short road
// follows edits from what a calculation that reordered the whole core kept). Points also go onto
// free picture, move on it, leave the core for it and are dropped from it onto a segment; free
// points that tie, or whose places do not follow one another, are the full road's.
// True for those edits of free picture.
bool applyEdit(SeededCore &aCore, std::mt19937 &aRandom)
{
    switch (aRandom() % 13) {
    case 0:
    case 1:
    case 2:
        aCore.placePoint(aRandom);
        break;
    case 3: {
        TvSegment *segment = aCore.segmentAt(aRandom);
        const RvFPoint end = segment->EndPoint();
        segment->setEndPoint({end.X + double(int(aRandom() % 21) - 10), end.Y});
        break;
    }
    case 4: {
        TvSegment *segment = aCore.segmentAt(aRandom);
        const RvFPoint end = segment->EndPoint();
        segment->setEndPoint({end.X, end.Y + double(int(aRandom() % 5) - 2)});
        break;
    }
    case 5: {
        TvPointItem *item = aCore.fItems[aRandom() % aCore.fItems.size()].get();
        item->setPosition({item->Position().X + double(int(aRandom() % 31) - 15), item->Position().Y});
        break;
    }
    case 6: {
        TvSegment *segment = aCore.segmentAt(aRandom);
        if (aRandom() % 2)
            segment->setCoreBreak(TvCoreBreak(aRandom() % 3));
        else
            segment->setSolidity(segment->Solidity() == segSolid ? segMatrixRubble : segSolid);
        break;
    }
    case 7:
        if (aRandom() % 2) {
            TvCoreBlock *block = aCore.fBlocks.Elements()[int(aRandom() % unsigned(aCore.fBlocks.Count()))];
            block->setCoreBlockDepthM(block->CoreBlockDepthM() + 0.05);
        } else if (aCore.fSpacers.Count() > 0) {
            aCore.fSpacers.Elements()[int(aRandom() % unsigned(aCore.fSpacers.Count()))]->setLengthM(0.07);
        }
        break;
    case 8: {
        TvPointItem *item = aCore.fItems[aRandom() % aCore.fItems.size()].get();
        if (aRandom() % 3 == 0) {
            auto twin = std::make_unique<TvPointItem>(aCore.fCore);
            twin->place(item->DataMarker(), item->Segment(), item->Position());
            aCore.fItems.push_back(std::move(twin));
        } else {
            item->setSelected(!item->Selected());
        }
        break;
    }
    case 10:
        aCore.placeOnPicture(aRandom);
        return true;
    case 11: {
        // A free point moved on the picture, or a point on the core taken off it.
        TvPointItem *item = aCore.fItems[aRandom() % aCore.fItems.size()].get();
        const auto [image, at] = aCore.freePlace(aRandom);
        item->placeMarker(item->DataMarker(), image, at);
        return true;
    }
    case 12: {
        std::vector<TvPointItem *> free;
        for (const auto &item : aCore.fItems)
            if (!item->CoreInterval())
                free.push_back(item.get());
        if (free.empty()) {
            aCore.placeOnPicture(aRandom);
            return true;
        }
        // A free point dropped onto a segment.
        TvPointItem *item = free[aRandom() % free.size()];
        TvSegment *segment = aCore.segmentAt(aRandom);
        const double along = double(aRandom() % 1000) / 1000.0;
        item->place(item->DataMarker(), segment,
                    {segment->StartPoint().X + along * (segment->EndPoint().X - segment->StartPoint().X),
                     segment->StartPoint().Y});
        return true;
    }
    default:
        if (aRandom() % 4 == 0) {
            // The two trays put the other way round: every interval changes its place in the core.
            const int first = aCore.fImageA->ContainerIdx();
            aCore.fImageA->setContainerIdx(aCore.fImageB->ContainerIdx());
            aCore.fImageB->setContainerIdx(first);
        } else if (aCore.fItems.size() > 10) {
            aCore.fItems.erase(aCore.fItems.begin() + std::ptrdiff_t(aRandom() % aCore.fItems.size()));
        }
        break;
    }
    return false;
}

} // namespace

// Two cores from one seed take the same seeded edits, one allowed the short road and one not;
// after every edit's calculation they must agree to the last bit. The seeds make a failure repeat.
TEST(CoreRecalculation, EditByEditTheShortRoadEndsWhereTheFullOneDoes)
{
    int shortRoads = 0, steps = 0;
    int freeShortRoads = 0, freeSteps = 0;
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        SeededCore incremental(seed, true);
        SeededCore full(seed, false);
        ASSERT_TRUE(sameDerived(derivedOf(incremental), derivedOf(full))) << "seed " << seed << " as built";
        std::mt19937 editsA(seed * 7919), editsB(seed * 7919);
        for (int step = 0; step < 120; ++step) {
            const int before = incremental.fCore.IncrementalCalculationCount();
            const bool onFreePicture = applyEdit(incremental, editsA);
            applyEdit(full, editsB);
            incremental.fCore.DoFullCalculation();
            full.fCore.DoFullCalculation();
            const int shortRoad = incremental.fCore.IncrementalCalculationCount() - before;
            shortRoads += shortRoad;
            ++steps;
            freeShortRoads += onFreePicture ? shortRoad : 0;
            freeSteps += onFreePicture;
            ASSERT_TRUE(sameDerived(derivedOf(incremental), derivedOf(full))) << "seed " << seed << " step " << step;
        }
        EXPECT_EQ(full.fCore.IncrementalCalculationCount(), 0);
    }
    // Most edits are ones the short road follows: a check that it was taken, not only allowed, and
    // for the points on free picture too.
    EXPECT_GT(shortRoads, steps / 2);
    EXPECT_GT(freeShortRoads, freeSteps / 2) << freeShortRoads << " of " << freeSteps;
}

// After an edit that moves only items the core blocks keep their statistics: the core's
// transmission says so. Held back while the core's transmissions are blocked, that word must not
// outlive a later edit that moves the intervals' figures, which every block's statistics follow,
// whether the short road follows it (a segment end dragged) or the full one (a segment added).
TEST(CoreRecalculation, BlocksFollowAnEditThatMovesFiguresAfterOneHeldBackThatMovedOnlyItems)
{
    struct Case
    {
        const char *fName;
        std::function<void(SeededCore &)> fEdit;
        int fShortRoads; // of the two calculations
    };
    const std::vector<Case> cases = {
        {"a segment end dragged", [](SeededCore &aCore) {
             TvSegment *segment = aCore.fSegments.Elements()[3];
             segment->setEndPoint({segment->EndPoint().X - 20.0, segment->EndPoint().Y});
         }, 2},
        {"a segment added", [](SeededCore &aCore) {
             aCore.fSegments.PlaceSegment(aCore.fSegmentMarker, aCore.fImageA, {900, 560})->setEndPoint({1000, 560});
         }, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fName);
        SeededCore incremental(5, true);
        SeededCore full(5, false);
        const int before = incremental.fCore.IncrementalCalculationCount();
        std::mt19937 pointsA(17), pointsB(17);
        incremental.fCore.BlockTransmission();
        full.fCore.BlockTransmission();
        incremental.placePoint(pointsA);
        full.placePoint(pointsB);
        incremental.fCore.DoFullCalculation();
        full.fCore.DoFullCalculation();
        incremental.fCore.UnblockTransmission();
        full.fCore.UnblockTransmission();

        for (SeededCore *core : {&incremental, &full}) {
            c.fEdit(*core);
            core->fCore.DoFullCalculation();
        }
        EXPECT_EQ(incremental.fCore.IncrementalCalculationCount() - before, c.fShortRoads);
        EXPECT_TRUE(sameDerived(derivedOf(incremental), derivedOf(full)));
    }
}

// The same word held back the other way round: an edit that moves the intervals' figures, then
// another edit, both while the core's transmissions are blocked. The blocks hear of both at once,
// when the core next transmits, and must follow the first whatever the second moved: only items, or
// the figures under another block.
TEST(CoreRecalculation, BlocksFollowAnEditThatMovesFiguresHeldBackBeforeAnother)
{
    const auto dragEnd = [](TvSegment *aSegment) {
        aSegment->setEndPoint({aSegment->EndPoint().X - 20.0, aSegment->EndPoint().Y});
    };
    struct Case
    {
        const char *fName;
        std::function<void(SeededCore &, std::mt19937 &)> fSecond;
    };
    const Case cases[] = {
        {"a point placed", [](SeededCore &aCore, std::mt19937 &aPoints) { aCore.placePoint(aPoints); }},
        {"a segment under another block dragged",
         [&](SeededCore &aCore, std::mt19937 &) { dragEnd(aCore.fSegments.Elements()[aCore.fSegments.Count() - 1]); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fName);
        SeededCore incremental(5, true);
        SeededCore full(5, false);
        const int before = incremental.fCore.IncrementalCalculationCount();
        std::mt19937 pointsA(23), pointsB(23);
        std::mt19937 *points[] = {&pointsA, &pointsB};
        SeededCore *cores[] = {&incremental, &full};
        for (int k = 0; k < 2; ++k) {
            SeededCore &core = *cores[k];
            core.fCore.BlockTransmission();
            dragEnd(core.fSegments.Elements()[3]);
            core.fCore.DoFullCalculation();
            c.fSecond(core, *points[k]);
            core.fCore.DoFullCalculation();
            core.fCore.UnblockTransmission();
            // The next calculation transmits what gathered meanwhile.
            core.placePoint(*points[k]);
            core.fCore.DoFullCalculation();
        }
        EXPECT_EQ(incremental.fCore.IncrementalCalculationCount() - before, 3);
        EXPECT_TRUE(sameDerived(derivedOf(incremental), derivedOf(full)));
    }
}

// Points placed one by one on free picture of one tray, each followed by a calculation, in two
// cores of one seed; then, in some cases, the first point moved. Points apart in a tray's rows take
// the short road, and so does a new point on the very place of others (it comes after them); the
// first point moved onto another's place, three points whose rows and places say a before b
// before c before a, and a point that ties with two that do not tie, or with one of two that tie,
// are left to the full road.
// Both cores end alike.
TEST(CoreRecalculation, FreePointsThatTieOrRunInACircleEndAsTheFullRoadLeavesThem)
{
    struct Case
    {
        const char *fName;
        std::vector<RvFPoint> fPlaces;
        std::optional<RvFPoint> fFirstMovedTo;
        int fShortRoads;
    };
    // The core is 60 pixels across: points nearer in height than that are ordered along the row.
    const Case cases[] = {
        {"apart in rows", {{100, 130}, {300, 130}, {200, 135}, {50, 300}}, RvFPoint{250, 131}, 5},
        {"on one place", {{100, 130}, {300, 130}, {100, 130}, {100, 130}, {200, 130}}, std::nullopt, 5},
        {"moved onto another", {{100, 130}, {300, 130}}, RvFPoint{300, 130}, 2},
        {"in a circle", {{100, 130}, {200, 70}, {300, 40}}, std::nullopt, 2},
        // Places along a row tie within a ten-billionth of their distance: the last point ties
        // with both the others, which do not tie with each other.
        {"between two that do not tie", {{100, 130}, {100 + 1.6e-10, 130}, {100 + 0.8e-10, 130}}, std::nullopt, 2},
        {"with part of a run", {{100, 130}, {100 + 0.8e-10, 130}, {100 + 1.6e-10, 130}}, std::nullopt, 2},
    };
    for (const Case &c : cases) {
        SeededCore incremental(6, true);
        SeededCore full(6, false);
        const int before = incremental.fCore.IncrementalCalculationCount();
        std::vector<TvPointItem *> placed[2];
        for (size_t i = 0; i <= c.fPlaces.size(); ++i) {
            if (i == c.fPlaces.size() && !c.fFirstMovedTo)
                break;
            for (int k = 0; k < 2; ++k) {
                SeededCore &core = k == 0 ? incremental : full;
                if (i == c.fPlaces.size()) {
                    placed[k].front()->setMarkerPosition(*c.fFirstMovedTo);
                } else {
                    auto item = std::make_unique<TvPointItem>(core.fCore);
                    item->placeMarker(core.fPointMarkers[i % 2], core.fImageA, c.fPlaces[i]);
                    placed[k].push_back(item.get());
                    core.fItems.push_back(std::move(item));
                }
                core.fCore.DoFullCalculation();
            }
            ASSERT_TRUE(sameDerived(derivedOf(incremental), derivedOf(full))) << c.fName << " step " << i;
        }
        EXPECT_EQ(incremental.fCore.IncrementalCalculationCount() - before, c.fShortRoads) << c.fName;
    }
}

// A calculation that reorders the whole core keeps what it read of each interval for the interval's
// new place: the next edit, a spacer made longer, is still followed by the short road, to the same
// end. (Every row of a tray holds a block and six pieces, so only pieces that differ between the
// trays, like the spacers, show an interval taken for another.)
TEST(CoreRecalculation, AfterTheCoreIsReorderedTheNextEditStillTakesTheShortRoad)
{
    SeededCore incremental(5, true);
    SeededCore full(5, false);
    for (SeededCore *core : {&incremental, &full}) {
        const int first = core->fImageA->ContainerIdx();
        core->fImageA->setContainerIdx(core->fImageB->ContainerIdx());
        core->fImageB->setContainerIdx(first);
        core->fCore.DoFullCalculation();
        ASSERT_EQ(core->fCore.Intervals().front()->Image(), core->fImageB);
    }
    const int roads = incremental.fCore.IncrementalCalculationCount();
    for (SeededCore *core : {&incremental, &full}) {
        std::vector<TvSpacer *> spacers;
        for (TvSpacer *spacer : core->fSpacers.Elements())
            if (spacer->Image() == core->fImageA)
                spacers.push_back(spacer);
        ASSERT_GE(spacers.size(), 2u);
        for (TvSpacer *spacer : spacers)
            spacer->setLengthM(spacer->LengthM() + 0.01);
        core->fCore.DoFullCalculation();
    }
    EXPECT_EQ(incremental.fCore.IncrementalCalculationCount(), roads + 1);
    EXPECT_TRUE(sameDerived(derivedOf(incremental), derivedOf(full)));
}

// A point placed exactly on another of its marker is numbered after it; when the later one of the
// pair is moved clear, the short road must take that one, not its twin, out of its place in the
// numbering, and give both the numbers the full road gives.
TEST(CoreRecalculation, PointMovedOffItsTwinIsNumberedAsTheFullRoadNumbersIt)
{
    SeededCore incremental(3, true);
    SeededCore full(3, false);
    std::vector<TvPointItem *> twins;
    for (SeededCore *core : {&incremental, &full}) {
        TvPointItem *original = core->fItems[5].get();
        auto twin = std::make_unique<TvPointItem>(core->fCore);
        twin->place(original->DataMarker(), original->Segment(), original->Position());
        twins.push_back(twin.get());
        core->fItems.push_back(std::move(twin));
        core->fCore.DoFullCalculation();
    }
    ASSERT_TRUE(sameDerived(derivedOf(incremental), derivedOf(full)));
    ASSERT_EQ(twins[0]->ItemNumber(), incremental.fItems[5]->ItemNumber() + 1);

    const int roads = incremental.fCore.IncrementalCalculationCount();
    for (double step : {-23.0, 41.0, -9.0}) {
        for (SeededCore *core : {&incremental, &full}) {
            TvPointItem *twin = core == &incremental ? twins[0] : twins[1];
            twin->setPosition({twin->Position().X + step, twin->Position().Y});
            core->fCore.DoFullCalculation();
        }
        ASSERT_TRUE(sameDerived(derivedOf(incremental), derivedOf(full))) << "step " << step;
    }
    EXPECT_GT(incremental.fCore.IncrementalCalculationCount(), roads);
}

// Views follow the elements they show: after a segment end is dragged, the elements whose depths
// moved transmit, and the core transmits once, as after a full calculation.
TEST(CoreRecalculation, ElementsWhoseFiguresMovedTransmit)
{
    SeededCore core(5, true);
    // The first segment of the first row and a point on a later segment of that row.
    std::vector<TvSegment *> row;
    for (TvCoreInterval *interval : core.fCore.Intervals())
        if (interval->AsSegment() && interval->Image() == core.fImageA
            && interval->AsSegment()->StartPoint().Y == 100)
            row.push_back(const_cast<TvSegment *>(interval->AsSegment()));
    ASSERT_GE(row.size(), 2u);
    auto later = std::make_unique<TvPointItem>(core.fCore);
    later->place(core.fPointMarkers[0], row.back(), {row.back()->StartPoint().X + 1, 100});
    core.fCore.DoFullCalculation();
    const double depthBefore = later->StdDepthM();

    TransmitCounter item(later.get());
    TransmitCounter coreCount(&core.fCore);
    const int roads = core.fCore.IncrementalCalculationCount();
    const double lengthBefore = row.front()->getLengthM();
    row.front()->setEndPoint({row.front()->EndPoint().X + 10, 100});
    core.fCore.DoFullCalculation();
    EXPECT_EQ(core.fCore.IncrementalCalculationCount(), roads + 1);
    EXPECT_GT(row.front()->getLengthM(), lengthBefore + 0.005);
    EXPECT_NEAR(later->StdDepthM() - depthBefore, row.front()->getLengthM() - lengthBefore, 1e-9);
    EXPECT_GE(item.fCount, 1);
    EXPECT_EQ(coreCount.fCount, 1);
}

// A point follows the line of its segment; the number and depths the calculation gives the segment
// move nothing of it, and a project as it opens renumbers every segment with all the points on them.
// The segment's views hear the calculation, the points only the segment's own edits.
TEST(CoreRecalculation, ItemsOnASegmentHearItsEditsButNotWhatTheCalculationGivesIt)
{
    SeededCore core(9, false);
    TvPointItem *item = core.fItems[0].get();
    auto *segment = const_cast<TvSegment *>(item->Segment()->AsSegment());
    ASSERT_NE(segment, nullptr);
    int itemHeard = 0;
    item->SetOnReceive([&](TvRadio *aSender) { itemHeard += aSender == segment; });
    TransmitCounter view(segment);

    for (TvImageElement *element : core.fCore.ImageElements())
        element->setItemNumber(0);
    for (TvCoreInterval *interval : core.fCore.Intervals())
        interval->StdDepthInterval() = interval->StackedDepthInterval() = {};
    itemHeard = 0;
    view.fCount = 0;
    const RvFPoint placed = item->Position();
    core.fCore.DoFullCalculation();
    EXPECT_GT(segment->ItemNumber(), 0);
    EXPECT_EQ(view.fCount, 1);
    EXPECT_EQ(itemHeard, 0);
    EXPECT_EQ(std::memcmp(&placed, &item->Position(), sizeof placed), 0);

    segment->setEndPoint({segment->EndPoint().X + 5, segment->EndPoint().Y});
    EXPECT_EQ(itemHeard, 1);
    EXPECT_EQ(view.fCount, 2);
}

namespace {

// What views show of one element that a calculation may change: its number and, for an interval,
// its depths and RQD flags; an item shows the depths of the interval it lies on.
struct Shown
{
    int fNumber = 0;
    std::vector<quint64> fFigures;

    bool operator==(const Shown &) const = default;
};

Shown shownOf(const TvImageElement &aElement)
{
    Shown shown{aElement.ItemNumber(), {}};
    const TvCoreInterval *interval = const_cast<TvImageElement &>(aElement).AsCoreInterval();
    if (TvCoreItem *item = const_cast<TvImageElement &>(aElement).AsCoreItem())
        interval = item->CoreInterval();
    if (interval) {
        for (double v : {interval->StdDepthInterval().fStartDepthM, interval->StdDepthInterval().fEndDepthM,
                         interval->StackedDepthInterval().fStartDepthM, interval->StackedDepthInterval().fEndDepthM})
            shown.fFigures.push_back(bits(v));
        if (const TvSegment *segment = interval->AsSegment())
            shown.fFigures.push_back(quint64(segment->RQDMContributor()) * 2 + quint64(segment->RQDM_MechContributor()));
    }
    return shown;
}

} // namespace

// A full calculation has an element transmit once when what its views show changed, and leaves the
// others alone; after no edit at all only the core transmits.
TEST(CoreRecalculation, FullCalculationTellsExactlyTheElementsWhoseFiguresChanged)
{
    SeededCore core(6, false);
    struct Edit
    {
        const char *fName;
        std::function<void(SeededCore &)> fApply;
    };
    const Edit edits[] = {
        {"nothing", [](SeededCore &) {}},
        {"a block deeper",
         [](SeededCore &aCore) {
             TvCoreBlock *block = aCore.fBlocks.Elements()[2];
             block->setCoreBlockDepthM(block->CoreBlockDepthM() + 0.05);
         }},
        {"a point placed near the top",
         [](SeededCore &aCore) {
             TvSegment *first = nullptr;
             for (TvCoreInterval *interval : aCore.fCore.Intervals())
                 if (interval->AsSegment() && !first)
                     first = const_cast<TvSegment *>(interval->AsSegment());
             auto item = std::make_unique<TvPointItem>(aCore.fCore);
             item->place(aCore.fPointMarkers[0], first, {first->StartPoint().X + 1, first->StartPoint().Y});
             aCore.fItems.push_back(std::move(item));
         }},
        {"a segment counted towards RQD turned to rubble",
         [](SeededCore &aCore) {
             for (TvSegment *segment : aCore.fSegments.Elements())
                 if (segment->Solidity() == segSolid && segment->RQDMContributor()) {
                     segment->setSolidity(segMatrixRubble);
                     return;
                 }
         }},
        // Every number and figure changes at once, as at the first calculation after opening (none
        // of them is stored): each element still transmits once, not once for its number and again
        // for its figures.
        {"numbers, depths and RQD flags forgotten, as in a project just opened",
         [](SeededCore &aCore) {
             for (TvImageElement *element : aCore.fCore.ImageElements())
                 element->setItemNumber(0);
             for (TvCoreInterval *interval : aCore.fCore.Intervals())
                 interval->StdDepthInterval() = interval->StackedDepthInterval() = {};
             for (TvSegment *segment : aCore.fSegments.Elements())
                 segment->setRQDContributors(false, false);
         }},
        {"nothing again", [](SeededCore &) {}},
    };
    for (const Edit &edit : edits) {
        edit.fApply(core);
        const std::vector<TvImageElement *> elements = core.fCore.ImageElements();
        std::vector<Shown> before;
        std::vector<std::unique_ptr<TransmitCounter>> counters;
        for (TvImageElement *element : elements) {
            before.push_back(shownOf(*element));
            counters.push_back(std::make_unique<TransmitCounter>(element));
        }
        TransmitCounter coreCount(&core.fCore);
        core.fCore.DoFullCalculation();

        EXPECT_EQ(coreCount.fCount, 1) << edit.fName;
        int changed = 0;
        for (size_t i = 0; i < elements.size(); ++i) {
            // A core block transmits with the core anyway: its statistics follow every calculation.
            if (elements[i]->AsCoreInterval() && elements[i]->AsCoreInterval()->AsCoreBlock())
                continue;
            const bool moved = !(shownOf(*elements[i]) == before[i]);
            changed += moved;
            EXPECT_EQ(counters[i]->fCount, moved ? 1 : 0) << edit.fName << ", element " << i;
        }
        if (std::string(edit.fName).starts_with("nothing"))
            EXPECT_EQ(changed, 0);
        else
            EXPECT_GT(changed, 0) << edit.fName << " changed nothing a view shows";
    }
}

// The full calculation worked the plain way, straight from the ordering and numbering rules:
// intervals sorted by their comparison, depths and RQD flags set on the intervals themselves, items
// sorted by theirs, each marker's elements numbered in its own order. aIntervals, aItems and aElements
// are the core's lists in the order the calculation found them, which decides ties and, where places
// compare in no order at all, the order itself. Gives the items in the order it sorted them.
std::vector<TvCoreItem *> calculatePlainly(SeededCore &aCore, std::vector<TvCoreInterval *> aIntervals,
                                           std::vector<TvCoreItem *> aItems, const std::vector<TvImageElement *> &aElements)
{
    std::vector<TvCoreInterval *> intervals = std::move(aIntervals);
    for (size_t i = 0; i < intervals.size(); ++i)
        intervals[i]->setCoreIdx(int(i));
    vStableMergeSort(intervals, [](const TvCoreInterval *aA, const TvCoreInterval *aB) {
        return vCompareCoreIntervals(*aA, *aB) < 0;
    });
    EXPECT_EQ(intervals, aCore.fCore.Intervals());
    for (size_t i = 0; i < intervals.size(); ++i)
        intervals[i]->setCoreIdx(int(i));
    vAssignDepths(intervals.begin(), intervals.end());
    vCalculateRQDs(intervals.begin(), intervals.end());

    vStableMergeSort(aItems, [](const TvCoreItem *aA, const TvCoreItem *aB) { return aA->CompareTo(*aB) < 0; });
    for (const TvDataMarker *marker : aCore.fMarkers.DataMarkers()) {
        std::vector<TvImageElement *> own;
        for (TvImageElement *element : aElements)
            if (element->DataMarker() == marker)
                own.push_back(element);
        // A marker's elements of its own kind in their order; of another kind or mixed, in the
        // order of elements.
        const bool items = std::all_of(own.begin(), own.end(), [](TvImageElement *aE) { return aE->AsCoreItem(); });
        const bool intervals =
            std::all_of(own.begin(), own.end(), [](TvImageElement *aE) { return aE->AsCoreInterval(); });
        if (marker->DataType() == TvDataMarker::dmPoint && items)
            vStableMergeSort(own, [](TvImageElement *aA, TvImageElement *aB) {
                return aA->AsCoreItem()->CompareTo(*aB->AsCoreItem()) < 0;
            });
        else if (marker->DataType() != TvDataMarker::dmPoint && intervals)
            vStableMergeSort(own, [](TvImageElement *aA, TvImageElement *aB) {
                return vCompareCoreIntervals(*aA->AsCoreInterval(), *aB->AsCoreInterval()) < 0;
            });
        else
            vStableMergeSort(own, [](TvImageElement *aA, TvImageElement *aB) { return aA->CompareToElement(*aB) < 0; });
        for (size_t i = 0; i < own.size(); ++i)
            own[i]->setItemNumber(int(i) + 1);
    }
    return aItems;
}

// The core's calculation on a project after seeded edits; run after it, the plain one must find
// nothing to change.
TEST(CoreRecalculation, FullCalculationMatchesThePlainOneOnSeededProjects)
{
    for (unsigned seed : {7u, 8u, 9u}) {
        SeededCore core(seed, false);
        std::mt19937 edits(seed);
        for (int step = 0; step < 30; ++step)
            applyEdit(core, edits);
        core.fCore.DoFullCalculation();
        const Derived calculated = derivedOf(core);
        const std::vector<TvCoreItem *> items =
            calculatePlainly(core, core.fCore.Intervals(), core.fCore.CoreItems(), core.fCore.ImageElements());
        EXPECT_EQ(items, core.fCore.CoreItems()) << "seed " << seed;
        EXPECT_TRUE(sameDerived(derivedOf(core), calculated)) << "seed " << seed;
    }
}

// An element of a kind the core knows nothing of: neither a core item, nor an interval, nor a free
// item of the free-item log.
class UnknownElement : public TvImageElement
{
public:
    using TvImageElement::TvImageElement;
    RvFPoint ImagePosition() const override { return {}; }
    const TvRowTable &RowTable() const override { return TvElementRows::FreeItems(); }
    QUuid GetClassGUID() const override { return QUuid(QStringLiteral("{5E0C1A7B-2D4F-4E8A-9B3C-6F7D8E9A0B1C}")); }
    quint32 GetVersion() const override { return 1; }
};

// A project as it opens: its items and elements in the order they were logged, not core order,
// and no numbers, depths or RQD flags. The first calculation sorts everything from that order, and
// must sort and number exactly as the plain one does from it, ties in the order the lists give:
// twins (points placed on one another), free points, and in some projects points a hair apart on
// one segment, near enough for the item order to tie them without their offsets being equal. On
// one of the two trays the dividers may be placed, so that its channels order it, not its rows.
// The numbering reads what the sorts took of the items and intervals, and the free items of the
// free-item log (numbered in the order of elements, some placed on one another); where an element
// of a kind it does not know is registered (taking no number), it walks the list of elements
// instead, and must number alike. A marker may hold elements of more than one kind (segments
// logged with a point marker, on its points): those are numbered in the order of elements, ties in
// the order they are listed.
TEST(CoreRecalculation, FirstCalculationAfterOpeningMatchesThePlainOne)
{
    for (unsigned seed : {10u, 11u, 12u, 13u}) {
        struct Variant
        {
            bool fHairApart, fDividersPlaced, fRowsChain, fUnknownElement, fMixedMarker, fFreeItems;
        };
        for (const auto &[hairApart, dividersPlaced, rowsChain, unknownElement, mixedMarker, freeItems] :
             {Variant{false, false, false, false, false, false}, {true, false, false, false, false, false},
              {false, true, false, false, false, false}, {false, false, true, false, false, false},
              {false, false, false, true, false, false}, {true, false, true, true, false, false},
              {false, false, false, false, true, false}, {false, false, false, true, true, true},
              {false, false, false, false, false, true}}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + (hairApart ? ", points a hair apart" : "")
                         + (dividersPlaced ? ", dividers placed" : "") + (rowsChain ? ", rows that chain" : "")
                         + (unknownElement ? ", an element of a kind the core does not know" : "")
                         + (mixedMarker ? ", segments on a point marker" : "") + (freeItems ? ", free items" : ""));
            SeededCore core(seed, false);
            std::optional<UnknownElement> unknown;
            if (unknownElement)
                unknown.emplace(core.fCore);
            std::vector<std::unique_ptr<TvFreeItem>> logged;
            if (freeItems) {
                TvDataMarker *labels = core.fMarkers.AddDataMarker(QStringLiteral("Labels"), TvDataMarker::dmFree);
                // In pairs placed on one another, the last alone.
                for (int i = 0; i < 9; ++i) {
                    const int pair = i / 2;
                    auto item = std::make_unique<TvFreeItem>(core.fCore);
                    item->place(labels, pair % 2 ? core.fImageA : core.fImageB,
                                {30.0 + 97.0 * double(pair), 40.0 + 11.0 * double(pair % 4)});
                    logged.push_back(std::move(item));
                }
            }
            if (mixedMarker) {
                // Short segments starting where points of the marker lie: each ties with its point.
                for (size_t i = 0; i < core.fItems.size(); i += 5) {
                    const TvPointItem *point = core.fItems[i].get();
                    if (point->DataMarker() != core.fPointMarkers[0] || !point->Image())
                        continue;
                    core.fSegments.PlaceSegment(core.fPointMarkers[0], point->Image(), point->Position())
                        ->setEndPoint({point->Position().X + 4.0, point->Position().Y});
                }
            }
            if (rowsChain) {
                // Below the tray's rows, segments each within a core diameter (60 pixels) of the next
                // and not of the one after, further left as they go down: no order at all, which
                // the sorts take in whatever order they meet the segments.
                for (int k = 0; k < 6; ++k) {
                    const double x = 900.0 - 120.0 * k, y = 560.0 + 40.0 * k;
                    core.fSegments.PlaceSegment(core.fSegmentMarker, core.fImageA, {x, y})->setEndPoint({x + 60.0, y});
                }
                core.fCore.DoFullCalculation();
            }
            if (dividersPlaced) {
                const TvImage::TvCoreTrayDividers *dividers = core.fImageB->CoreTrayDividers();
                // Three channels 150 pixels deep, one row of the tray in each.
                core.fImageB->UFrame()->Place({RvFPoint{0, 25}, RvFPoint{1200, 25}, RvFPoint{1200, 475}, RvFPoint{0, 475}});
                core.fImageB->CoreTrayDividers()->setChannelCount(3);
                // The premise: the tray's intervals lie in more than one channel.
                std::set<int> channels;
                for (const TvCoreInterval *interval : core.fCore.Intervals())
                    if (interval->Image() == core.fImageB)
                        channels.insert(dividers->GetChannel(interval->ImagePosition()));
                ASSERT_GT(channels.size(), 1u);
            }
            std::mt19937 random(seed);
            for (int step = 0; step < 40; ++step)
                applyEdit(core, random);
            for (int i = 0; i < 12; ++i) {
                TvPointItem *item = core.fItems[random() % core.fItems.size()].get();
                if (!item->Segment())
                    continue;
                auto twin = std::make_unique<TvPointItem>(core.fCore);
                const double dx = hairApart ? 1e-10 * double(1 + random() % 3) : 0.0;
                twin->place(item->DataMarker(), item->Segment(), {item->Position().X + dx, item->Position().Y});
                core.fItems.push_back(std::move(twin));
            }
            core.fCore.DoFullCalculation();

            std::vector<TvCoreItem *> items = core.fCore.CoreItems();
            std::vector<TvImageElement *> elements = core.fCore.ImageElements();
            std::shuffle(items.begin(), items.end(), random);
            std::shuffle(elements.begin(), elements.end(), random);
            for (TvCoreItem *item : items)
                core.fCore.unregisterCoreItem(item);
            for (TvImageElement *element : elements)
                core.fCore.unregisterImageElement(element);
            for (TvCoreItem *item : items)
                core.fCore.registerCoreItem(item);
            for (TvImageElement *element : elements) {
                core.fCore.registerImageElement(element);
                element->setItemNumber(0);
            }
            for (TvCoreInterval *interval : core.fCore.Intervals())
                interval->StdDepthInterval() = interval->StackedDepthInterval() = {};
            for (TvSegment *segment : core.fSegments.Elements())
                segment->setRQDContributors(false, false);

            const std::vector<TvCoreInterval *> intervals = core.fCore.Intervals();
            core.fCore.DoFullCalculation();
            const Derived calculated = derivedOf(core);
            EXPECT_EQ(calculatePlainly(core, intervals, items, elements), core.fCore.CoreItems());
            EXPECT_TRUE(sameDerived(derivedOf(core), calculated));
        }
    }
}
