// The core model's full calculation (sort the intervals, assign depths, mark RQD, sort the items,
// number every marker's elements, relink the core-block chain and recalculate the statistics) on a
// synthetic project, against std::stable_sort of as many items with a trivial comparer: the floor of
// any calculation that has to put the items in order. Two more figures check how the
// calculation grows from a tenth of the project, and from half of it, to all of it, against n log n.
//
// Numbers, depths and RQD flags are not stored, and a project opens with its elements in the order
// its logs load them: the first calculation after opening sorts and numbers everything. A calculation
// repeated on an unchanged project finds its lists already in core order and its numbers already
// given, so the figure is the calculation of a project put back as it opens before each run; the
// repeated one is reported beside it. Every figure is the calculating thread's CPU time: the machine
// may be shared, and time spent waiting for a processor is not the calculation's.

#include "BenchTimes.h"
#include "BenchTrays.h"
#include "project/vekKRDataStructures.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <map>
#include <random>

#include <ctime>

namespace {

class BenchProject : public TvProjectServices
{
public:
    TvDatabase *Database() const override { return nullptr; }
    QUuid ProjectIDGUID() const override { return fID; }
    QString UserName() const override { return QStringLiteral("bench"); }
    double getCurrentDateTime() const override { return 46000.5; }
    void RemoveElementsOnImage(TvImage &) override {}
    const TvPathSurvey *ActivePathSurvey() const override { return nullptr; }
    void SaveWholeProject() override {}

private:
    QUuid fID = QUuid::createUuid();
};

// A logged point on a segment, whose offset along the core is found the way point items find theirs:
// through the segment's shape and its cylinder.
class BenchItem : public TvSegmentItem
{
public:
    using TvSegmentItem::TvSegmentItem;
    double intervalOffsetM() const override
    {
        const TvSegmentShape *segment = vSegmentShape(Segment());
        if (!segment)
            return 0.0;
        return segment->AxisOffsetOf(MarkerPosition());
    }
    QUuid GetClassGUID() const override { return QUuid(QStringLiteral("{0B3C1D2E-4F5A-4B6C-8D7E-9FA0B1C2D3E4}")); }
    quint32 GetVersion() const override { return 2; }
    const TvRowTable &RowTable() const override { return TvElementRows::PointItems(); }
};

struct CoreLogs : TvCoreLogs
{
    TvCoreBlockLog *fBlocks = nullptr;
    void sortAndLinkCoreBlocks() override { fBlocks->sortAndLinkCoreBlocks(); }
    void AssignStartPoints() override {}
    void CalculateDiscreteIntervalStats() override {}
};

// The synthetic trays at aScale of their full size, their items logged points on segments.
class SyntheticProject
{
public:
    SyntheticProject(const QString &aFolder, double aScale)
    {
        fContainer.setProjectPath(aFolder);
        const std::vector<TvImage *> images =
            vAddTrayImages(fContainer, aFolder, RvTrayCounts::Images(aScale), fFrameDim.get());
        const RvTrayMarkers markers = vAddTrayMarkers(fMarkers);
        fSampleMarker = markers.fPoints[0];
        fLogs.fBlocks = &fBlocks;
        fCore.setLogs(&fLogs);
        vLayOutTrays(images, fBlocks, fSegments, fSpacers, markers,
                     [&](TvDataMarker *aMarker, TvImage *aImage, TvSegment *aSegment, const RvFPoint &aAt) {
                         auto item = std::make_unique<BenchItem>(fCore);
                         item->placeMarker(aMarker, aImage, aAt);
                         item->setSegment(aSegment);
                         fItems.push_back(std::move(item));
                     });
    }
    size_t ElementCount() const { return fCore.ImageElements().size(); }

    // Puts the project back as it stands after opening it: no numbers, depths or RQD flags, and the
    // core's items and elements in the order the logs load them, which is the order they were
    // logged, not core order (here one fixed shuffle, the same at every call).
    void forgetCalculation()
    {
        std::mt19937 random(5);
        std::vector<TvCoreItem *> items = fCore.CoreItems();
        std::vector<TvImageElement *> elements = fCore.ImageElements();
        std::shuffle(items.begin(), items.end(), random);
        std::shuffle(elements.begin(), elements.end(), random);
        for (TvCoreItem *item : items)
            fCore.unregisterCoreItem(item);
        for (TvImageElement *element : elements)
            fCore.unregisterImageElement(element);
        for (TvCoreItem *item : items) {
            fCore.registerCoreItem(item);
            item->setCoreItemIdx(-1);
        }
        for (TvImageElement *element : elements) {
            fCore.registerImageElement(element);
            if (element->ItemNumber() != 0)
                element->setItemNumber(0);
        }
        for (TvCoreInterval *interval : fCore.Intervals()) {
            interval->StdDepthInterval() = {};
            interval->StackedDepthInterval() = {};
        }
        for (TvSegment *segment : fSegments.Elements())
            segment->setRQDContributors(false, false);
    }

    BenchProject fProject;
    std::unique_ptr<TvFrameDim> fFrameDim = TvFrameDim::Make(QStringLiteral("Tray"), 1.5, 0.5, 0.05);
    TvDataMarkerContainer fMarkers{nullptr};
    // The marker of the items that the edit benchmarks place.
    TvDataMarker *fSampleMarker = nullptr;
    TvImageContainer fContainer{&fProject, nullptr};
    TvCore fCore{fProject, &fMarkers};
    TvCoreBlockLog fBlocks{fCore, &fContainer, nullptr};
    TvSegmentLog fSegments{fCore, &fContainer, nullptr};
    TvSpacerLog fSpacers{fCore, &fContainer, nullptr};
    CoreLogs fLogs;
    std::vector<std::unique_ptr<BenchItem>> fItems;
};

QString gFolder;
std::unique_ptr<SyntheticProject> gEditProject;

// Each scale's project is built once, put back as it opens and calculated once before any timing,
// so that every repetition times the same calculation of the same project, whichever of the
// benchmarks sharing it runs first: the repeated calculation finds the element list in the order the
// project opened with, as the one after opening left it.
std::map<double, std::unique_ptr<SyntheticProject>> gProjects;

SyntheticProject &projectAt(double aScale)
{
    std::unique_ptr<SyntheticProject> &project = gProjects[aScale];
    if (!project) {
        const QString folder = gFolder + QStringLiteral("/scale%1").arg(aScale);
        QDir().mkpath(folder);
        project = std::make_unique<SyntheticProject>(folder, aScale);
        project->fCore.setIncrementalCalculation(false); // every step, every time
        project->forgetCalculation();
        project->fCore.DoFullCalculation();
    }
    return *project;
}

// Times aWork alone in each iteration, after aPrepare.
template <typename Prepare, typename Work>
void timeEach(benchmark::State &aState, Prepare &&aPrepare, Work &&aWork)
{
    for (auto _ : aState) {
        aPrepare();
        const double start = vThreadSeconds();
        aWork();
        aState.SetIterationTime(vThreadSeconds() - start);
    }
}

// The calculation of a project as it opens.
void fullCalculation(benchmark::State &aState, double aScale)
{
    SyntheticProject &project = projectAt(aScale);
    timeEach(aState, [&] { project.forgetCalculation(); }, [&] { project.fCore.DoFullCalculation(); });
    aState.counters["elements"] = double(project.ElementCount());
}

// The calculation repeated on an unchanged project.
void repeatedCalculation(benchmark::State &aState, double aScale)
{
    SyntheticProject &project = projectAt(aScale);
    timeEach(aState, [] {}, [&] { project.fCore.DoFullCalculation(); });
    aState.counters["elements"] = double(project.ElementCount());
}

// One edit and the recalculation after it, on a project of its own (the edits pile up): only the
// recalculation is timed.
template <typename Edit>
void editThenCalculate(benchmark::State &aState, Edit &&aEdit)
{
    if (!gEditProject) {
        const QString folder = gFolder + QStringLiteral("/edits");
        QDir().mkpath(folder);
        gEditProject = std::make_unique<SyntheticProject>(folder, 1.0);
        gEditProject->forgetCalculation(); // as it opens, like the project it is compared with
        gEditProject->fCore.DoFullCalculation();
    }
    SyntheticProject *project = gEditProject.get();
    static std::mt19937 random(11); // one sequence through every run: each run's edits are new ones
    timeEach(aState, [&] { aEdit(*project, random); }, [&] { project->fCore.DoFullCalculation(); });
    aState.counters["shorter road"] = double(project->fCore.IncrementalCalculationCount());
}

// A point placed on a segment at random, as a geologist logs one.
void placeItem(benchmark::State &aState)
{
    editThenCalculate(aState, [](SyntheticProject &aProject, std::mt19937 &aRandom) {
        const TvSegmentLog &segments = aProject.fSegments;
        TvSegment *segment = segments.Elements()[int(aRandom() % unsigned(segments.Count()))];
        auto item = std::make_unique<BenchItem>(aProject.fCore);
        item->placeMarker(aProject.fSampleMarker, segment->Image(),
                          {segment->StartPoint().X + double(aRandom() % 170) + 0.37, segment->StartPoint().Y});
        item->setSegment(segment);
        aProject.fItems.push_back(std::move(item));
    });
}

// A segment's end dragged along its row, a few pixels longer or shorter.
void dragSegmentEnd(benchmark::State &aState)
{
    editThenCalculate(aState, [](SyntheticProject &aProject, std::mt19937 &aRandom) {
        const TvSegmentLog &segments = aProject.fSegments;
        TvSegment *segment = segments.Elements()[int(aRandom() % unsigned(segments.Count()))];
        const RvFPoint end = segment->EndPoint();
        segment->setEndPoint({end.X + (end.X - segment->StartPoint().X > 180 ? -4.0 : 4.0), end.Y});
    });
}

struct Record
{
    int fKey;
};

void stableSortItems(benchmark::State &aState)
{
    // The records side by side, as the fastest the reference can have them: allocated one by one,
    // they would lie wherever the heap left gaps after building the projects, and the reference
    // would slow down with every change to how the projects allocate.
    std::vector<Record> owned;
    std::vector<Record *> shuffled;
    std::mt19937 random(7);
    for (int i = 0; i < 30000; ++i)
        owned.push_back(Record{int(random() % 100000)});
    for (Record &record : owned)
        shuffled.push_back(&record);
    std::vector<Record *> list;
    timeEach(aState, [&] { list = shuffled; }, [&] {
        std::stable_sort(list.begin(), list.end(), [](const Record *a, const Record *b) { return a->fKey < b->fKey; });
        benchmark::DoNotOptimize(list.data());
    });
}

} // namespace

int main(int argc, char **argv)
{
    TvBenchEnvironment environment(argc, argv);
    gFolder = environment.Folder();
    benchmark::RegisterBenchmark("core_full", fullCalculation, 1.0)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("core_tenth", fullCalculation, 0.1)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("core_half", fullCalculation, 0.5)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("core_repeated", repeatedCalculation, 1.0)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("core_repeated_tenth", repeatedCalculation, 0.1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("stable_sort", stableSortItems)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("core_edit_place", placeItem)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("core_edit_drag", dragSegmentEnd)->UseManualTime()->Unit(benchmark::kMillisecond);
    const auto times = vRunBenchmarksTimed(&argc, argv);
    vReportPair(times, "core_calculation", "core_full", "std::stable_sort", "stable_sort",
                "a project as it opens; the reference sorts the items only; ours also orders the core, assigns "
                "depths, RQD, numbers and statistics");
    vReportPair(times, "core_calculation_repeated", "core_repeated", "std::stable_sort", "stable_sort",
                "the calculation repeated on an unchanged project, its lists already in order");
    // The growth from a tenth of the project to all of it, against n log n over the same element counts.
    const auto reportGrowth = [&](const std::string &aName, const std::string &aFull, const std::string &aPart,
                                  double aShare, const std::string &aNote) {
        const auto full = times.find(aFull);
        const auto part = times.find(aPart);
        if (full == times.end() || part == times.end())
            return;
        const double n = double(projectAt(1.0).ElementCount());
        const double nPart = double(projectAt(aShare).ElementCount());
        std::vector<double> scaled;
        for (double seconds : part->second)
            scaled.push_back(seconds * (n * std::log(n)) / (nPart * std::log(nPart)));
        vReportRatio(aName, full->second, aShare == 0.5 ? "half scaled by n log n" : "a tenth scaled by n log n",
                     scaled, aNote);
    };
    reportGrowth("core_calculation_growth", "core_full", "core_tenth", 0.1, {});
    reportGrowth("core_calculation_repeated_growth", "core_repeated", "core_repeated_tenth", 0.1, {});
    // A tenth of the hole may still fit the processor's cache where all of it does not: from half of
    // it to all of it, two calculations of like footing are compared. Their repetitions are
    // shuffled among each other's, and the medians compared.
    reportGrowth("core_calculation_growth_half", "core_full", "core_half", 0.5,
                 "elements " + std::to_string(projectAt(0.5).ElementCount()) + " and " +
                     std::to_string(projectAt(1.0).ElementCount()) + "; repetitions interleaved, medians");
    // Against the repeated calculation, the cheaper of the two.
    vReportPair(times, "core_edit_place_item", "core_edit_place", "one full calculation", "core_repeated",
                "a point placed on a segment, then the recalculation");
    vReportPair(times, "core_edit_drag_segment_end", "core_edit_drag", "one full calculation", "core_repeated",
                "a segment end dragged along its row, then the recalculation");
    gProjects.clear(); // while the application still exists
    gEditProject.reset();
    return 0;
}
