// Readers that need fresh figures (the exports) skip the calculation when the core says the last
// one still stands: every edit that a calculation would answer must make it say otherwise.

#include "CoreModelFixture.h"

#include <functional>

namespace {

// Two rows of core on the first tray and one on the second, a block heading each, a spacer and a
// point on the core.
class CoreUpToDateTest : public CoreModelTest
{
protected:
    // Builds the core in placement order: the point marker first so the point can use it, a block
    // at 10.0 m, two segments and a spacer of 0.03 m on the first tray, then a block at 12.0 m
    // with one segment from x 20 to 300 on image B, and finally a point at x 100 on the first
    // segment.
    CoreUpToDateTest()
    {
        fPointMarker = fMarkers.AddDataMarker(QStringLiteral("Samples"), TvDataMarker::dmPoint);
        block(5, 10.0);
        fFirst = segment(20, 220);
        segment(240, 400, cbMechanical);
        fSpacer = spacer(420, 0.03);
        block(5, 12.0, fImageB);
        fSegments.PlaceSegment(fSegmentMarker, fImageB, at(20))->setEndPoint(at(300));
        // Held by a unique_ptr so that a test can remove the point from the core by resetting it.
        fPoint = std::make_unique<TvPointItem>(fCore);
        fPoint->place(fPointMarker, fFirst, at(100));
    }

    TvDataMarker *fPointMarker = nullptr;
    TvSegment *fFirst = nullptr;
    TvSpacer *fSpacer = nullptr;
    std::unique_ptr<TvPointItem> fPoint;
    // Points placed during a test live here until the fixture is destroyed, so the core never
    // holds a point whose object is gone.
    std::vector<std::unique_ptr<TvPointItem>> fMorePoints;
};

} // namespace

TEST_F(CoreUpToDateTest, NoCalculationYetIsNotUpToDateAndOneIsUntilTheNextEdit)
{
    EXPECT_FALSE(fCore.CalculationUpToDate()) << "nothing calculated yet";
    fCore.DoFullCalculation();
    EXPECT_TRUE(fCore.CalculationUpToDate());
    fCore.DoFullCalculation();
    EXPECT_TRUE(fCore.CalculationUpToDate()) << "a calculation with nothing to do leaves it so";
}

TEST_F(CoreUpToDateTest, EveryEditACalculationAnswersMakesItDue)
{
    struct Edit
    {
        const char *fName;
        std::function<void()> fApply;
    };
    // The edits run in the order listed on one fixture, each on the core the earlier ones left: "a
    // segment removed" takes Elements()[1] after "a segment placed" has added a row.
    const Edit edits[] = {
        {"a block's depth", [this] { fBlocks.Elements()[0]->setCoreBlockDepthM(10.5); }},
        {"a segment end dragged along its row", [this] { fFirst->setEndPoint(at(230)); }},
        {"a segment's break", [this] { fFirst->setCoreBreak(cbNatural); }},
        {"a spacer's length", [this] { fSpacer->setLengthM(0.05); }},
        {"a point moved", [this] { fPoint->setPosition(at(150)); }},
        {"a point placed",
         [this] {
             fMorePoints.push_back(std::make_unique<TvPointItem>(fCore));
             fMorePoints.back()->place(fPointMarker, fFirst, at(60));
         }},
        {"a point removed", [this] { fPoint.reset(); }},
        {"a segment placed", [this] { segment(500, 600); }},
        {"a segment removed", [this] { fSegments.RemoveSegment(fSegments.Elements()[1]); }},
        {"a tray's channels", [this] { fImageA->CoreTrayDividers()->setChannelCount(3); }},
        {"a data marker added", [this] { fMarkers.AddDataMarker(QStringLiteral("Joints"), TvDataMarker::dmPoint); }},
        {"a depth changed while the depths are held back",
         [this] {
             // The hold ends at the lambda's closing brace, so the check after the edit runs with
             // depths no longer held back and still has to see the change.
             TvDepthAssignmentBlock hold(fCore);
             fBlocks.Elements()[1]->setCoreBlockDepthM(13.0);
         }},
    };
    for (const Edit &edit : edits) {
        SCOPED_TRACE(edit.fName);
        // A fresh calculation before each edit makes the check after it show that this edit alone
        // made the calculation due.
        fCore.DoFullCalculation();
        ASSERT_TRUE(fCore.CalculationUpToDate());
        edit.fApply();
        EXPECT_FALSE(fCore.CalculationUpToDate());
        fCore.DoFullCalculation();
        EXPECT_TRUE(fCore.CalculationUpToDate()) << "after the calculation that answers it";
    }
}

TEST_F(CoreUpToDateTest, HeldBackDepthsOrAnUnfollowedCoreAreNeverUpToDate)
{
    fCore.DoFullCalculation();
    {
        // A calculation right before does not help: while the hold lives the core reports not up
        // to date.
        TvDepthAssignmentBlock hold(fCore);
        EXPECT_FALSE(fCore.CalculationUpToDate()) << "a calculation now would do nothing";
    }
    // With incremental calculation off, even a full calculation just done leaves the core not up
    // to date.
    fCore.setIncrementalCalculation(false);
    fCore.DoFullCalculation();
    EXPECT_FALSE(fCore.CalculationUpToDate()) << "without the short road no edit is followed";
}

TEST_F(CoreUpToDateTest, ASelectionIsNoEditButAChangeMadeOnHearingOfItIs)
{
    fCore.DoFullCalculation();
    const std::pair<const char *, TvImageElement *> shown[] = {
        {"a point", fPoint.get()}, {"a segment", fFirst}, {"a spacer", fSpacer}, {"a core block", fBlocks.Elements()[0]}};
    for (const auto &[name, element] : shown) {
        SCOPED_TRACE(name);
        // Selecting and then unselecting covers both directions of the change before the single
        // check.
        element->setSelected(true);
        element->setSelected(false);
        EXPECT_TRUE(fCore.CalculationUpToDate()) << "selecting and unselecting moves no figure";
    }

    // A view that moves the point as soon as it hears the point was selected: that move is an edit.
    struct MovesOnSelection : TvRadio
    {
        TvPointItem *fPoint = nullptr;
        // Moves the point only while it is selected, so the selection itself is what leads to the
        // edit.
        void doReceive(TvRadio *) override
        {
            if (fPoint->Selected())
                fPoint->setPosition(at(150));
        }
    } view;
    view.fPoint = fPoint.get();
    // Listening to the point itself is what lets the setSelected call below reach doReceive.
    view.ListenTo(fPoint.get());
    fPoint->setSelected(true);
    EXPECT_FALSE(fCore.CalculationUpToDate());
    fCore.DoFullCalculation();
    EXPECT_TRUE(fCore.CalculationUpToDate());
}
