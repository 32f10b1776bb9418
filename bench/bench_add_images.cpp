// Adding a season's photographs through the Summary page's Add: 100 photographs of 24 MP chosen at
// once, against the least any adding must do with them (copy each into the project's Raw folder and
// read its size from the JPEG header). Besides the ratio it prints how long the program went without
// turning its event loop (what the user feels as a frozen window) and what the progress window
// counted. The photographs are those in $KESTRANE_BENCH_TRAYS (*.jpg, copied under 100 names);
// without it three 24 MP trays are drawn once.

#include "BenchSupport.h"

#include "frmTSProgressAddImages.h"
#include "frmTabSummary.h"

#include "images/vekImageContainer.h"
#include "logformats/vekLogFormatStore.h"
#include "platform/vekUiServices.h"
#include "project/vekKRProject.h"
#include "project/vekKRProjectContainer.h"
#include "project/vekModel.h"
#include "rectification/vekFlatUndistorter.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <set>

namespace {

constexpr int cPhotographs = 100;
constexpr int cRepetitions = 3;

// Answers the chooser with the photographs and every question with Yes; shows no window modally.
class BenchUi : public UiServices
{
public:
    QStringList fFiles;
    QStringList fMessages;
    QMessageBox::StandardButton MessageBox(QWidget *, QMessageBox::Icon, const QString &, const QString &aText,
                                           QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        fMessages << aText;
        return QMessageBox::Yes;
    }
    QString ChooseFileToOpen(QWidget *, const QString &, const QString &, const QString &, bool) override { return {}; }
    QStringList ChooseFilesToOpen(QWidget *, const QString &, const QString &, const QString &) override { return fFiles; }
    QString ChooseFileToSave(QWidget *, const QString &, const QString &, const QString &) override { return {}; }
    QString ChooseFolder(QWidget *, const QString &, const QString &) override { return {}; }
    int ExecDialog(QDialog &) override { return 0; }
    bool OpenWithShell(const QUrl &) override { return true; }
};

// The photographs to add: those of $KESTRANE_BENCH_TRAYS, or three drawn trays, under 100 names.
QStringList photographs(const QString &aFolder)
{
    QStringList sources;
    const QString given = qEnvironmentVariable("KESTRANE_BENCH_TRAYS");
    if (!given.isEmpty()) {
        for (const QString &name : QDir(given).entryList({QStringLiteral("*.jpg"), QStringLiteral("*.JPG")}, QDir::Files, QDir::Name))
            sources << QDir(given).filePath(name);
    }
    if (sources.isEmpty()) {
        for (int i = 0; i < 3; ++i) {
            QImage tray(6000, 4000, QImage::Format_RGB32);
            tray.fill(QColor(70 + 20 * i, 60, 50));
            QPainter painter(&tray);
            for (int x = 0; x < 6000; x += 37)
                painter.fillRect(x, 400 + (x * 7) % 3000, 30, 200, QColor((x * 13) % 255, 120, (x * 3) % 255));
            painter.end();
            const QString file = aFolder + QStringLiteral("/drawn-%1.jpg").arg(i);
            tray.save(file, "JPEG", 80);
            sources << file;
        }
    }
    QStringList result;
    QDir().mkpath(aFolder + QStringLiteral("/Camera"));
    for (int i = 0; i < cPhotographs; ++i) {
        const QString copy = aFolder + QStringLiteral("/Camera/IMG_%1.JPG").arg(i + 1, 4, 10, QLatin1Char('0'));
        QFile::copy(sources[i % sources.size()], copy);
        result << copy;
    }
    return result;
}

struct RvAddFigures
{
    double fSeconds = 0;
    double fLongestFreezeSeconds = 0;
    int fAdded = 0;
    int fCountsSeen = 0;
    QString fLastCount;
    int fMessages = 0;
};

// One Add of every photograph into a new project.
RvAddFigures addThroughTheSummaryPage(const QString &aFolder, const QStringList &aFiles, BenchUi &aUi)
{
    QWidget mainForm;
    TvModel model(&mainForm);
    model.Load();
    TvLogFormat *format = model.getLogFormatContainer()->AddLogFormat(QStringLiteral("Format"));
    Tfrm_TabSummary page;
    page.setModel(&model);
    model.ProjectContainer().MakeNewProject(aFolder + QStringLiteral("/Hole/Hole.Quenhollow"), *format);
    page.resize(1000, 600);
    page.show();
    QApplication::processEvents();

    aUi.fFiles = aFiles;
    aUi.fMessages.clear();
    RvAddFigures figures;
    std::set<QString> counts;
    QElapsedTimer sinceTurn;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        figures.fLongestFreezeSeconds = std::max(figures.fLongestFreezeSeconds, sinceTurn.nsecsElapsed() * 1e-9);
        sinceTurn.restart();
        if (frm_TSProgressAddImages) {
            figures.fLastCount = frm_TSProgressAddImages->lblImageNumber->text();
            counts.insert(figures.fLastCount);
        }
    });
    ticker.start();
    sinceTurn.start();
    figures.fSeconds = vTimed([&] { page.actnImagesAdd->trigger(); });
    ticker.stop();
    figures.fAdded = int(model.ProjectContainer().Project()->ImageContainer().Images().Count());
    figures.fCountsSeen = int(counts.size());
    figures.fMessages = int(aUi.fMessages.size());
    model.Undistorter().CancelUndistortion();
    page.setModel(nullptr);
    model.ProjectContainer().CloseProject();
    return figures;
}

// The least any Add does: each photograph copied into a Raw folder and its size read.
double copyAndReadSizes(const QString &aFolder, const QStringList &aFiles)
{
    const QString raw = aFolder + QStringLiteral("/Reference/Raw");
    QDir().mkpath(raw);
    return vTimed([&] {
        for (const QString &file : aFiles) {
            const QString target = raw + QLatin1Char('/') + QFileInfo(file).fileName();
            QFile::copy(file, target);
            QImageReader reader(target);
            benchmark::DoNotOptimize(reader.size());
        }
    });
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("HOME", home.filePath(QStringLiteral("home")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("roaming")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    benchmark::Initialize(&argc, argv);
    QApplication app(argc, argv);
    auto installed = std::make_unique<BenchUi>();
    BenchUi &ui = *installed;
    vSetUiServices(std::move(installed));

    QTemporaryDir work;
    const QStringList files = photographs(work.path());
    std::vector<double> ours, reference;
    RvAddFigures last;
    double longestFreeze = 0;
    for (int repetition = 0; repetition < cRepetitions; ++repetition) {
        QTemporaryDir run;
        last = addThroughTheSummaryPage(run.path(), files, ui);
        ours.push_back(last.fSeconds);
        longestFreeze = std::max(longestFreeze, last.fLongestFreezeSeconds);
        reference.push_back(copyAndReadSizes(run.path(), files));
    }
    vReportRatio("add_images", ours, "copy and read sizes", reference,
                 QStringLiteral("%1 photographs added, longest time without the event loop %2 s, progress counted %3 "
                                "steps up to \"%4\", %5 messages")
                     .arg(last.fAdded)
                     .arg(longestFreeze, 0, 'f', 3)
                     .arg(last.fCountsSeen)
                     .arg(last.fLastCount)
                     .arg(last.fMessages)
                     .toStdString());
    vSetUiServices(nullptr);
    return 0;
}
