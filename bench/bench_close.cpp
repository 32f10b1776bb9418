// Closing a borehole project: the project of the synthetic trays (300 trays, 10,000 segments, 1,000
// spacers, 300 core blocks, 30,000 point items at full size), calculated once as an open project
// is, then destroyed as closing it destroys it. The reference frees as many plain heap objects,
// each owning a few small heap blocks, held in a vector and freed in shuffled order: the floor of
// freeing that many things one by one. A second figure checks how closing grows from a tenth of
// the project to all of it, against n, beside the same growth of the reference.
//
// Each side is timed on the thread's CPU clock, which stays near what the work costs while other
// programs load the machine. The project is built anew for every timing (building is not timed).
#include "BenchTimes.h"
#include "BenchTrays.h"

#include "core/vekCoreModel.h"
#include "items/vekItemLogs.h"
#include "logformats/vekTemplates.h"
#include "project/vekKRProject.h"
#include "project/vekProjectLogs.h"

#include <QDir>

#include <algorithm>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int cRepetitions = 5;

struct RvBuilt
{
    std::unique_ptr<TvKRProject> fProject;
    size_t fElements = 0;
};

// The trays at aScale of their full size, logged into a project without a database (closing
// writes nothing), then calculated once.
RvBuilt buildProject(const QString &aFolder, double aScale)
{
    RvBuilt built{std::make_unique<TvKRProject>(), 0};
    TvKRProject &project = *built.fProject;
    project.setFileName(aFolder + QStringLiteral("/Hole.Quenhollow"));
    TvLogFormat &format = project.LogFormat();
    TvFrameDim *frame = format.FrameDimContainer().AddFrame(QStringLiteral("Tray"), 1.5, 0.5, 0.05);
    const RvTrayMarkers markers = vAddTrayMarkers(format.DataMarkerContainer());
    const QString photographs = aFolder + QStringLiteral("/Camera");
    QDir().mkpath(photographs);
    {
        TvDepthAssignmentBlock block(project.Core());
        const std::vector<TvImage *> images =
            vAddTrayImages(project.ImageContainer(), photographs, RvTrayCounts::Images(aScale), frame);
        vLayOutTrays(images, project.CoreBlockLog(), project.SegmentLog(), project.SpacerLog(), markers,
                     [&](TvDataMarker *aMarker, TvImage *, TvSegment *aSegment, const RvFPoint &aAt) {
                         project.ItemLogs().PointItemLog().PlacePointItem(aMarker, aSegment, aAt);
                     });
    }
    project.Core().DoFullCalculation();
    built.fElements = project.Core().ImageElements().size();
    return built;
}

// What the reference frees: a plain object with a few heap blocks of its own, as an element has
// its strings and rows, freed in an order unrelated to the order they were made in, as a project's
// elements lie scattered over memory by the time it closes.
struct Plain
{
    double fDepths[4] = {};
    std::string fText = std::string(40, 'x');
    std::vector<double> fFigures = std::vector<double>(6);
    std::unique_ptr<std::string> fNote = std::make_unique<std::string>(24, 'y');
};

double closeProject(const QString &aFolder, double aScale, size_t &aElements)
{
    RvBuilt built = buildProject(aFolder, aScale);
    aElements = built.fElements;
    return vTimedBothClocks([&] { built.fProject.reset(); }).fThreadCPU;
}

double freePlainObjects(size_t aCount)
{
    std::vector<std::unique_ptr<Plain>> objects;
    objects.reserve(aCount);
    for (size_t i = 0; i < aCount; ++i)
        objects.push_back(std::make_unique<Plain>());
    std::mt19937 random(3);
    std::shuffle(objects.begin(), objects.end(), random);
    return vTimedBothClocks([&] { objects.clear(); }).fThreadCPU;
}

} // namespace

int main(int argc, char **argv)
{
    TvBenchEnvironment environment(argc, argv);
    const QString folder = environment.Folder();
    std::vector<double> full, tenth, reference, referenceTenth;
    size_t elements = 0, tenthElements = 0;
    for (int i = 0; i < cRepetitions; ++i) {
        const QString run = folder + QStringLiteral("/run%1").arg(i);
        tenth.push_back(closeProject(run + QStringLiteral("/tenth"), 0.1, tenthElements));
        full.push_back(closeProject(run + QStringLiteral("/full"), 1.0, elements));
        reference.push_back(freePlainObjects(elements));
        referenceTenth.push_back(freePlainObjects(tenthElements));
        QDir(run).removeRecursively();
    }
    const auto scaledByN = [&](std::vector<double> aSeconds) {
        for (double &seconds : aSeconds)
            seconds *= double(elements) / double(tenthElements);
        return aSeconds;
    };
    std::fprintf(stderr, "closed projects of %zu and %zu elements, thread CPU time, %d runs each\n", elements,
                 tenthElements, cRepetitions);
    vReportRatio("project_close", full, "freeing as many plain heap objects", reference,
                 "the reference frees objects that link to nothing; ours unlinks every element from its image, "
                 "its log and the core");
    vReportRatio("project_close_growth", full, "a tenth scaled by n", scaledByN(tenth));
    // Freeing scattered memory itself grows faster than n once it outgrows the caches: the same
    // figure for the reference shows how much.
    vReportRatio("project_close_growth_reference", reference, "its tenth scaled by n", scaledByN(referenceTenth));
    return 0;
}
