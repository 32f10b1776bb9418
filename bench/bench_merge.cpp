// Merging a large borehole project into another, as the Merge command does: the project of 250
// photographed trays with 62,500 logged items (6,250 core blocks, 56,250 point items) is merged into
// an empty project of the same log format, which is then saved, closed and opened again so that every
// view rebuilds. The reference is what no merge can go under: the merged project's rows written
// whole in one transaction (a save of the merged project) and the project opened again.
//
// Each side is timed on the wall clock: the merge's commits wait for the disk, and that wait is what
// the user sits through. The time of each step of the merge is printed beside the ratio.
#include "BenchProject.h"
#include "BenchSupport.h"
#include "BenchTimes.h"

#include "project/vekKRDataStructures.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int cRepetitions = 3;
constexpr int cImages = 250;
constexpr int cBlocksPerImage = 25;
constexpr int cPointsPerImage = 225;

std::unique_ptr<TvKRProject> buildSource(const QString &aFolder)
{
    QDir().mkpath(aFolder + QStringLiteral("/Camera"));
    const QString photo = aFolder + QStringLiteral("/Camera/tray.jpg");
    QImage(64, 32, QImage::Format_RGB32).save(photo, "JPG");
    QStringList photographs;
    for (int i = 0; i < cImages; ++i) {
        photographs << aFolder + QStringLiteral("/Camera/Tray %1.jpg").arg(i + 1);
        QFile::copy(photo, photographs.back());
    }
    RvBenchProject built = vBuildBenchProject(aFolder + QStringLiteral("/Source/Source.Quenhollow"), photographs,
                                              cBlocksPerImage, cPointsPerImage);
    built.fProject->Save();
    return std::move(built.fProject);
}

std::unique_ptr<TvKRProject> emptyTarget(const QString &aFileName, const TvLogFormat &aLogFormat)
{
    auto target = std::make_unique<TvKRProject>();
    target->setFileName(aFileName);
    target->OpenFile(aFileName, TvKRProject::TvOpenMode::omCreate);
    target->CopyLogFormat(aLogFormat);
    target->Save();
    return target;
}

// Closing saves the project and frees it; opening reads it back and calculates the core.
std::unique_ptr<TvKRProject> reopen(std::unique_ptr<TvKRProject> aProject)
{
    const QString fileName = aProject->getFileName();
    aProject->Save();
    aProject.reset();
    auto opened = std::make_unique<TvKRProject>();
    opened->setFileName(fileName);
    opened->OpenFile(fileName);
    opened->Load();
    return opened;
}

} // namespace

int main(int argc, char **argv)
{
    TvBenchEnvironment environment(argc, argv);
    const QString folder = environment.Folder();
    const std::unique_ptr<TvKRProject> source = buildSource(folder);
    const size_t items = size_t(source->CoreBlockLog().Count()) + size_t(source->ItemLogs().PointItemLog().Count());
    std::vector<double> merged, reopened, ours, reference;
    for (int i = 0; i < cRepetitions; ++i) {
        const QString run = folder + QStringLiteral("/run%1").arg(i);
        std::unique_ptr<TvKRProject> target =
            emptyTarget(run + QStringLiteral("/Target/Target.Quenhollow"), source->LogFormat());
        merged.push_back(vTimed([&] { target->MergeDataFrom(*source); }));
        reopened.push_back(vTimed([&] { target = reopen(std::move(target)); }));
        ours.push_back(merged.back() + reopened.back());
        // The merged project as it stands: every row is there, a save writes each once more.
        reference.push_back(vTimed([&] { target = reopen(std::move(target)); }));
        target.reset();
        QDir(run).removeRecursively();
    }
    std::fprintf(stderr, "merged %zu items on %d images, wall-clock time, %d runs; merge %s, reopening %s\n", items,
                 cImages, cRepetitions, vDescribe(vTimingsOf(merged)).c_str(),
                 vDescribe(vTimingsOf(reopened)).c_str());
    vReportRatio("project_merge", ours, "saving the merged project whole and opening it again", reference,
                 "the reference copies no photographs and finds no object by its GUID");
    return 0;
}
