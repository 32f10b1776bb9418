// Backup of a borehole project as a geologist has it: its database, the tray photographs in the raw
// folder and their rectified pictures, through the archiver, against Info-ZIP's "zip -r" at its
// default level, run as a child process on the same folder.
#include "BenchProject.h"
#include "BenchTimes.h"

#include "images/vekImageFiles.h"
#include "platform/vekArchive.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>

namespace {

constexpr int cTrays = 48;
constexpr int cDistinctPictures = 8;

QString gFolder;
QString gProjectFolder;

// Photographs of trays stand in as noisy pictures: JPEG data that deflate can hardly shrink, as with
// real photographs.
QImage noisyPicture(QRandomGenerator &aRandom)
{
    QImage image(2400, 1600, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgb(x / 10 + int(aRandom.bounded(60)), y / 7 + int(aRandom.bounded(60)), int(aRandom.bounded(256)));
    }
    return image;
}

// A project of cTrays trays: each photograph in the raw folder, a rectified picture of each in the
// rectified folder (a few distinct pictures in turn), and the database with the trays' blocks and
// samples saved.
std::unique_ptr<TvKRProject> makeProject()
{
    QRandomGenerator random(42);
    QStringList photographs;
    std::vector<QString> pictures;
    for (int i = 0; i < cDistinctPictures; ++i) {
        pictures.push_back(gFolder + QStringLiteral("/picture%1.jpg").arg(i));
        noisyPicture(random).save(pictures.back(), "JPEG", 80);
    }
    for (int n = 0; n < cTrays; ++n) {
        photographs << gFolder + QStringLiteral("/Tray %1.jpg").arg(n + 1, 3, 10, QLatin1Char('0'));
        QFile::copy(pictures[size_t(n) % pictures.size()], photographs.back());
    }
    gProjectFolder = gFolder + QStringLiteral("/Hole");
    RvBenchProject built = vBuildBenchProject(gProjectFolder + QStringLiteral("/Hole.Quenhollow"), photographs, 25, 225);
    built.fProject->Save();
    QDir().mkpath(gProjectFolder + QLatin1Char('/') + cUndistortedFolderName);
    for (int n = 0; n < cTrays; ++n)
        QFile::copy(pictures[size_t(n + 3) % pictures.size()],
                    built.fProject->ImageContainer().Images()[n]->getUndistortedImageFileName());
    return std::move(built.fProject);
}

void backupOurs(benchmark::State &aState)
{
    for (auto _ : aState) {
        TvArchiver archiver(nullptr);
        archiver.setArchiveFileName(gFolder + QStringLiteral("/ours.zip"));
        archiver.Archive(gProjectFolder);
    }
}

void backupReference(benchmark::State &aState)
{
    for (auto _ : aState) {
        QFile::remove(gFolder + QStringLiteral("/reference.zip"));
        if (!vRunReferenceProgram(QStringLiteral("zip"),
                                  {QStringLiteral("-r"), QStringLiteral("-q"), gFolder + QStringLiteral("/reference.zip"),
                                   QStringLiteral(".")},
                                  gProjectFolder)) {
            aState.SkipWithError("zip failed");
            break;
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    TvBenchEnvironment environment(argc, argv);
    gFolder = environment.Folder();
    std::unique_ptr<TvKRProject> project = makeProject();
    project->CloseFile();

    benchmark::RegisterBenchmark("backup_ours", backupOurs)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3);
    benchmark::RegisterBenchmark("backup_reference", backupReference)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3);
    const auto times = vRunBenchmarksTimed(&argc, argv);
    vReportPair(times, "backup", "backup_ours", "zip -r", "backup_reference");
    return 0;
}
