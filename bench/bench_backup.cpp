// Backup of a 1 GB folder of JPEG files through the archiver, against Info-ZIP's "zip -r" at the same
// (default) deflate level, run as a child process on the same folder.
#include "BenchTimes.h"

#include "platform/vekArchive.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>

namespace {

constexpr qint64 cFolderBytes = qint64(1) << 30;
constexpr int cDistinctPictures = 8;

QString gFolder;
QString gPictures;

// Tray photographs stand in as noisy pictures: JPEG data that deflate can hardly shrink, as with
// real photographs. A few distinct pictures are copied until the folder holds 1 GB.
void makePictures()
{
    gPictures = gFolder + QStringLiteral("/pictures");
    QDir().mkpath(gPictures + QStringLiteral("/Raw"));
    QDir().mkpath(gPictures + QStringLiteral("/Undistorted"));
    std::vector<QByteArray> jpegs;
    QRandomGenerator random(42);
    for (int i = 0; i < cDistinctPictures; ++i) {
        QImage image(2400, 1600, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] = qRgb(x / 10 + int(random.bounded(60)), y / 7 + int(random.bounded(60)), int(random.bounded(256)));
        }
        QFile file(gFolder + QStringLiteral("/picture.jpg"));
        image.save(&file, "JPEG", 80);
        file.close();
        file.open(QIODevice::ReadOnly);
        jpegs.push_back(file.readAll());
    }
    qint64 written = 0;
    for (int n = 0; written < cFolderBytes; ++n) {
        const QByteArray &jpeg = jpegs[size_t(n) % jpegs.size()];
        QFile file(gPictures + (n % 2 ? QStringLiteral("/Raw/") : QStringLiteral("/Undistorted/"))
                   + QStringLiteral("tray%1.jpg").arg(n, 4, 10, QLatin1Char('0')));
        file.open(QIODevice::WriteOnly);
        file.write(jpeg);
        written += jpeg.size();
    }
}

void backupOurs(benchmark::State &aState)
{
    for (auto _ : aState) {
        TvArchiver archiver(nullptr);
        archiver.setArchiveFileName(gFolder + QStringLiteral("/ours.zip"));
        archiver.Archive(gPictures);
    }
}

void backupReference(benchmark::State &aState)
{
    for (auto _ : aState) {
        QFile::remove(gFolder + QStringLiteral("/reference.zip"));
        if (!vRunReferenceProgram(QStringLiteral("zip"),
                                  {QStringLiteral("-r"), QStringLiteral("-q"), gFolder + QStringLiteral("/reference.zip"),
                                   QStringLiteral(".")},
                                  gPictures)) {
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
    makePictures();

    benchmark::RegisterBenchmark("backup_ours", backupOurs)->Unit(benchmark::kSecond)->Iterations(1);
    benchmark::RegisterBenchmark("backup_reference", backupReference)->Unit(benchmark::kSecond)->Iterations(1);
    const auto times = vRunBenchmarksTimed(&argc, argv);
    vReportPair(times, "backup", "backup_ours", "zip -r", "backup_reference");
    return 0;
}
