#pragma once

#include "ModelFakes.h"
#include "project/vekKRDataStructures.h"

#include <gtest/gtest.h>

// The parts of a project that its core stands on: two tray images (1000 pixels a metre, no tray
// dividers placed), the markers of the three interval kinds, and the core with its core-block,
// segment and spacer logs.
struct CoreProjectParts
{
    // The logs the project would install: the core-block chain is real, the rest are recorded.
    struct Logs : TvCoreLogs, TvSegmentItemLogs
    {
        TvCoreBlockLog *fBlocks = nullptr;
        std::vector<const TvImageElement *> fNotNumbered;
        std::vector<TvSegmentItem *> fItemRowsWritten;
        std::vector<TvSegment *> fItemsRemovedFrom;
        std::vector<std::pair<TvSegment *, RvFPoint>> fEndPointsPlaced;

        void sortAndLinkCoreBlocks() override { fBlocks->sortAndLinkCoreBlocks(); }
        void AssignStartPoints() override {}
        void CalculateDiscreteIntervalStats() override {}
        bool TakesItemNumber(const TvImageElement &aElement) const override
        {
            return std::find(fNotNumbered.begin(), fNotNumbered.end(), &aElement) == fNotNumbered.end();
        }
        void RemoveItemsFromSegment(TvSegment &aSegment) override { fItemsRemovedFrom.push_back(&aSegment); }
        void WriteItemRow(TvSegmentItem &aItem) override { fItemRowsWritten.push_back(&aItem); }
        void PlaceEndPoint(TvDataMarker *, TvSegment *aSegment, const RvFPoint &aPosition) override
        {
            fEndPointsPlaced.emplace_back(aSegment, aPosition);
        }
    };

    // The core aCoreDiamM across, its axis aCoreOffsetM in front of the image plane.
    CoreProjectParts(double aCoreDiamM, double aCoreOffsetM)
    {
        fDB.Open(fDir.File(QStringLiteral("Test.Quenhollow")));
        fProject.fDatabase = &fDB;
        fContainer.setProjectPath(fDir.Path());
        for (TvImage *image : vAddTwoPhotographs(fContainer, fDir)) {
            image->setFrameDim(fFrameDim.get());
            image->Geometry()->setPixPerMetre(1000.0);
            image->Geometry()->setCoreDiamM(aCoreDiamM);
            if (aCoreOffsetM != 0.0)
                image->Geometry()->setCoreOffsetM(aCoreOffsetM);
        }
        fImageA = fContainer.Images()[0];
        fImageB = fContainer.Images()[1];
        fBlockMarker = fMarkers.AddDataMarker(QStringLiteral("Blocks"), TvDataMarker::dmCoreBlock);
        fSegmentMarker = fMarkers.AddDataMarker(QStringLiteral("Core"), TvDataMarker::dmSegment);
        fSpacerMarker = fMarkers.AddDataMarker(QStringLiteral("Spacers"), TvDataMarker::dmSpacer);
        fLogs.fBlocks = &fBlocks;
        fCore.setLogs(&fLogs);
        fSegments.setItemLogs(&fLogs);
    }

    TestDir fDir;
    TvModelTestDB fDB;
    TvFakeProject fProject;
    std::unique_ptr<TvFrameDim> fFrameDim = TvFrameDim::Make(QStringLiteral("Tray"), 1.5, 0.5, 0.05);
    TvDataMarkerContainer fMarkers{nullptr};
    TvDataMarker *fBlockMarker = nullptr;
    TvDataMarker *fSegmentMarker = nullptr;
    TvDataMarker *fSpacerMarker = nullptr;
    TvImageContainer fContainer{&fProject, nullptr};
    TvImage *fImageA = nullptr;
    TvImage *fImageB = nullptr;
    TvCore fCore{fProject, &fMarkers};
    TvCoreBlockLog fBlocks{fCore, &fContainer, nullptr};
    TvSegmentLog fSegments{fCore, &fContainer, nullptr};
    TvSpacerLog fSpacers{fCore, &fContainer, nullptr};
    Logs fLogs;
};

// A project's core on two tray images. The core is drawn along the row y = 100 and made hair-thin
// (its axis in the image plane), so that a segment's length is its drawn length in metres to within
// a micrometre and depths can be checked against numbers worked out by hand.
class CoreModelTest : public ::testing::Test, protected CoreProjectParts
{
protected:
    static constexpr double kPixPerMetre = 1000.0;
    static constexpr double kRowY = 100.0;
    static constexpr double kTol = 1e-5;

    CoreModelTest() : CoreProjectParts(2e-6, 1e-6) { fContainer.GoToImage(fImageA); }

    static RvFPoint at(double aX, double aY = kRowY) { return {aX, aY}; }

    TvCoreBlock *block(double aX, double aDepthM, TvImage *aImage = nullptr)
    {
        TvCoreBlock *b = fBlocks.PlaceCoreBlock(fBlockMarker, aImage ? aImage : fImageA, at(aX), true);
        b->setCoreBlockDepthM(aDepthM);
        return b;
    }
    TvSegment *segment(double aX0, double aX1, TvCoreBreak aBreak = cbNone, TvSolidity aSolidity = segSolid,
                       TvImage *aImage = nullptr)
    {
        TvSegment *s = fSegments.PlaceSegment(fSegmentMarker, aImage ? aImage : fImageA, at(aX0));
        s->setEndPoint(at(aX1));
        s->setCoreBreak(aBreak);
        s->setSolidity(aSolidity);
        return s;
    }
    TvSpacer *spacer(double aX, double aLengthM)
    {
        TvSpacer *p = fSpacers.PlaceSpacer(fSpacerMarker, fImageA, at(aX));
        p->setLengthM(aLengthM);
        return p;
    }
    // The core's intervals are numbered by their positions.
    void expectConsistentCoreIdx() const
    {
        const auto &intervals = fCore.Intervals();
        for (size_t i = 0; i < intervals.size(); ++i)
            EXPECT_EQ(intervals[i]->CoreIdx(), int(i)) << "interval at " << i;
    }
};
