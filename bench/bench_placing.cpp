// Placing one item on the Data Input page of a borehole of 300 trays, 10,000 segments and 30,000
// items (the synthetic trays of the core calculation's benchmark, logged into a real project): a
// Shift+click on the picture's viewport, sent by QTest on the offscreen platform, until the next
// paint of the viewport has been done. The reference is one full core calculation of the same
// project, timed in turn with each placing so that both meet the same load of a shared machine.
// Placing asks for a full calculation itself (the pop-up that follows shows the new depths), so the
// ratio tells how much the page adds to it.
//
// The data-entry pop-up is left out: it waits for the geologist, and is measured by nobody here.
#include "BenchTimes.h"
#include "BenchTrays.h"
#include "BenchUi.h"

#include "frmTabDataInput.h"
#include "vekImageViews.h"

#include "core/vekCoreModel.h"
#include "images/vekImageFrames.h"
#include "logformats/vekLogFormatStore.h"
#include "logformats/vekTemplates.h"
#include "persistence/vekDataPersistence.h"
#include "picture/vekCanvasHelper.h"
#include "picture/vekGraphicsArea.h"
#include "project/vekKRProject.h"
#include "project/vekKRProjectContainer.h"
#include "project/vekModel.h"
#include "project/vekProjectLogs.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

constexpr int cRepetitions = 31;
// The rectified picture of the shown tray: its five rows of core, at 1000 pixels a metre.
const QSize cPicture(1800, 700);

class NoDataEntry : public TvDataEntryForms
{
public:
    void ShowEditForm(QWidget *, TvImageElement *) override {}
    void ShowEditForm(QWidget *, TvDiscreteInterval *) override {}
};

// Notes when the viewport has been painted.
class PaintWatch : public QObject
{
public:
    bool fPainted = false;

protected:
    bool eventFilter(QObject *, QEvent *aEvent) override
    {
        if (aEvent->type() == QEvent::Paint)
            fPainted = true;
        return false;
    }
};

// Runs the event loop until the viewport has been painted: the paint is done when the call that
// delivered it returns. False when no paint came.
bool waitForPaint(PaintWatch &aWatch)
{
    for (int round = 0; round < 400 && !aWatch.fPainted; ++round)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    return aWatch.fPainted;
}

// The tray the page shows, rectified as the rectification leaves it.
void rectify(TvImage &aImage, const QString &aFolder)
{
    const QString file = aFolder + QStringLiteral("/rectified.jpg");
    QImage picture(cPicture, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb((x / 7) & 0xFF, 90 + (y & 0x3F), 70));
    picture.save(file, "JPEG");
    aImage.CopyUndistortedFileToUndistortedFolder(file);
    const double right = cPicture.width() - 10, bottom = cPicture.height() - 10;
    aImage.EFrame()->Place({RvFPoint{10, 10}, RvFPoint{right, bottom}});
    aImage.UFrame()->Place({RvFPoint{20, 20}, RvFPoint{right - 10, 20}, RvFPoint{right - 10, bottom - 10},
                            RvFPoint{20, bottom - 10}});
    aImage.CoreTrayDividers()->place();
    aImage.Transmit();
}

} // namespace

int main(int argc, char **argv)
{
    TvBenchEnvironment environment(argc, argv);
    const QString folder = environment.Folder();
    // The program's settings and the log-format store live in the scratch folder.
    qputenv("HOME", (folder + QStringLiteral("/home")).toUtf8());
    qputenv("XDG_DATA_HOME", (folder + QStringLiteral("/roaming")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (folder + QStringLiteral("/config")).toUtf8());
    vSetUiServices(std::make_unique<TvSilentUi>());

    QWidget mainForm;
    auto model = std::make_unique<TvModel>(&mainForm);
    model->Load();
    TvLogFormat *format = model->getLogFormatContainer()->AddLogFormat(QStringLiteral("Format"));
    format->FrameDimContainer().AddFrame(QStringLiteral("Tray"), 1.5, 0.5, 0.05);
    format->CoreDiamContainer().AddCoreDiam(QStringLiteral("HQ"), 0.0635);
    const RvTrayMarkers stored = vAddTrayMarkers(format->DataMarkerContainer());
    // The grid under the picture shows the samples of the tray.
    TvTemplate *tmpl = format->TemplateContainer().AddTemplate(QStringLiteral("Samples"), stored.fPoints[0]);
    tmpl->AddColumn(TvTemplateColumn::atManual, QStringLiteral("Code"), nullptr);

    const QString photographs = folder + QStringLiteral("/Camera");
    QDir().mkpath(photographs);
    model->ProjectContainer().MakeNewProject(folder + QStringLiteral("/Hole/Hole.Quenhollow"), *format);
    TvKRProject &project = *model->ProjectContainer().Project();
    // The project's copy of the log format holds the markers in the same order.
    TvDataMarkerContainer &markers = project.LogFormat().DataMarkerContainer();
    const RvTrayMarkers logged{markers.DataMarkers()[0],
                               markers.DataMarkers()[1],
                               markers.DataMarkers()[2],
                               {markers.DataMarkers()[3], markers.DataMarkers()[4], markers.DataMarkers()[5]}};
    std::vector<TvImage *> images;
    vInSavepoint(*project.Database(), [&] {
        images = vAddTrayImages(project.ImageContainer(), photographs, RvTrayCounts::Images(1.0),
                                project.LogFormat().FrameDimContainer().Frames()[0]);
        vLayOutTrays(images, project.CoreBlockLog(), project.SegmentLog(), project.SpacerLog(), logged,
                     [&](TvDataMarker *aMarker, TvImage *, TvSegment *aSegment, const RvFPoint &aAt) {
                         project.ItemLogs().PointItemLog().PlacePointItem(aMarker, aSegment, aAt);
                     });
    });
    TvImage &shown = *images[images.size() / 2];
    rectify(shown, folder);
    project.Save();
    project.Core().DoFullCalculation();
    const int itemsBefore = project.ItemLogs().PointItemLog().Count();

    auto page = std::make_unique<Tfrm_TabDataInput>();
    page->setDataEntryForms(std::make_unique<NoDataEntry>());
    page->setModel(model.get());
    project.ImageContainer().setActiveImageIdx(int(std::find(images.begin(), images.end(), &shown) - images.begin()));
    page->resize(1600, 1000);
    page->show();
    QApplication::setActiveWindow(page.get());
    TvaGraphicsArea &area = *page->vaGraphicsArea1;
    QWidget *viewport = area.viewport();
    PaintWatch watch;
    viewport->installEventFilter(&watch);
    page->DataMarkerSelector().setDataMarker(logged.fPoints[0]);
    QApplication::processEvents();
    viewport->repaint();

    std::vector<double> placing, calculation;
    bool placed = true;
    for (int i = 0; i < cRepetitions && placed; ++i) {
        // Free picture on the core of a segment of the first row (the fourth place of a row holds
        // a spacer), a little below the line the items lie on, where no earlier item's handle is.
        static constexpr int cSegmentsOfRow[] = {1, 2, 4, 5, 6, 7};
        QPoint at;
        for (int step = 0; step < 160; step += 3) {
            const double x = 60.0 + 200.0 * cSegmentsOfRow[i % 6] + (i / 6 * 37 + step) % 160;
            at = vRoundToPixel(area.BitmapToControl(RvFPoint{x, 118.0}));
            QTest::mouseMove(viewport, at);
            QApplication::processEvents();
            viewport->repaint();
            if (!area.ControlAt(at))
                break;
        }
        const int count = project.ItemLogs().PointItemLog().Count();
        watch.fPainted = false;
        placing.push_back(vTimed([&] {
            QTest::mousePress(viewport, Qt::LeftButton, Qt::ShiftModifier, at);
            QTest::mouseRelease(viewport, Qt::LeftButton, Qt::ShiftModifier, at);
            placed = waitForPaint(watch) && project.ItemLogs().PointItemLog().Count() == count + 1;
        }));
        // The yardstick is the whole calculation, every step of it: with nothing changed since the
        // placing, the core would otherwise take its short road and time next to nothing.
        project.Core().setIncrementalCalculation(false);
        calculation.push_back(vTimed([&] { project.Core().DoFullCalculation(); }));
        // A calculation made with the short road switched off leaves the core following no edits,
        // so the next placing would take the whole road: one more calculation, untimed, leaves the
        // core as the geologist's last placing left it.
        project.Core().setIncrementalCalculation(true);
        project.Core().DoFullCalculation();
    }
    if (!placed) {
        std::fprintf(stderr, "bench data_input_placing: the Shift+click placed no item or was never painted\n");
        return 1;
    }
    std::fprintf(stderr, "placed %d items on a project of %d point items, %d segments, %d images\n",
                 project.ItemLogs().PointItemLog().Count() - itemsBefore, itemsBefore, project.SegmentLog().Count(),
                 int(images.size()));
    vReportRatio("data_input_placing", placing, "one full core calculation", calculation,
                 "ours places the item, recalculates what the item changed and repaints the picture and the grid");

    viewport->removeEventFilter(&watch);
    page.reset();
    model->ProjectContainer().CloseProject();
    model.reset();
    vSetUiServices(nullptr);
    return 0;
}
