// Takes the Help manual's pictures from the program itself:
//
//     make-manual-pictures [--in-this-home] <trays folder> <pictures folder>
//
// The trays folder holds tray photographs and their trays.json (each photograph's eight reference
// points in raw pixels, its frame, channels, core size and depths). The program starts as it does
// for a geologist, with the user folders of $HOME, imports the example log-format store, makes the
// project DDH001, adds the photographs, places their frames, rectifies them and logs the first
// trays (core blocks, the pieces of core found in the picture, a structure and samples), then grabs
// the widgets the manual talks about, each cropped to what it shows and saved as PNG one pixel to
// one pixel, so that the program's own texts read at their size. It also draws the core offset's
// cross-section. scripts/manual-pictures runs it with a neutral home folder and account; the
// photographs are large, so it is not part of the build.
#include "ManualDocument.h"
#include "ManualFigures.h"
#include "frmDataEntryRow.h"
#include "frmMain.h"
#include "frmProjectCreateNew.h"
#include "frmTSEditParameters.h"
#include "frmTSUndistortImages.h"
#include "frmTabDataInput.h"
#include "frmTabDepthLog.h"
#include "frmTabLogs.h"
#include "frmTabRawImage.h"
#include "frmTabSummary.h"
#include "vekApplication.h"
#include "vekProgramStart.h"
#include "HelpFiles.h"
#include "vekTemplateGrids.h"
#include "core/vekCoreBlocks.h"
#include "images/vekImage.h"
#include "images/vekImageContainer.h"
#include "images/vekImageFrames.h"
#include "images/vekImageGeometry.h"
#include "items/vekIntervalItems.h"
#include "items/vekItemLogs.h"
#include "items/vekStructures.h"
#include "logformats/vekTemplates.h"
#include "picture/vekCanvasHelper.h"
#include "picture/vekGraphicsArea.h"
#include "platform/vekFilesMisc.h"
#include "platform/vekUiServices.h"
#include "project/vekKRProject.h"
#include "project/vekKRProjectContainer.h"
#include "project/vekModel.h"
#include "project/vekProgramSettings.h"
#include "rectification/vekFlatUndistorter.h"
#include "widgets/vekTKEdit.h"

#include <algorithm>

#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QThread>

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <functional>
#include <stdexcept>

namespace {

std::runtime_error failure(const QString &aText) { return std::runtime_error(aText.toStdString()); }

// Answers as the geologist of the pictures would: Yes to a question, the prepared files to a file
// chooser, and each modal dialog through the step that opened it.
class TvPictureUi : public UiServices
{
public:
    QMessageBox::StandardButton MessageBox(QWidget *, QMessageBox::Icon, const QString &, const QString &aText,
                                           QMessageBox::StandardButtons aButtons, QMessageBox::StandardButton) override
    {
        std::fprintf(stderr, "message: %s\n", qPrintable(aText));
        return aButtons.testFlag(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
    }
    QString ChooseFileToOpen(QWidget *, const QString &, const QString &, const QString &, bool) override
    {
        return fFileToOpen;
    }
    QStringList ChooseFilesToOpen(QWidget *, const QString &, const QString &, const QString &) override
    {
        return fFilesToOpen;
    }
    QString ChooseFileToSave(QWidget *, const QString &, const QString &, const QString &) override { return {}; }
    QString ChooseFolder(QWidget *, const QString &, const QString &) override { return {}; }
    int ExecDialog(QDialog &aDialog) override { return fOnDialog ? fOnDialog(aDialog) : int(QDialog::Rejected); }
    bool OpenWithShell(const QUrl &) override { return true; }

    QString fFileToOpen;
    QStringList fFilesToOpen;
    std::function<int(QDialog &)> fOnDialog;
};

TvPictureUi *gUi = nullptr;

void settle()
{
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
        QThread::msleep(10);
    }
}

// A piece placed on free picture opens its Data Entry window; the pictures fill in nothing there.
void closeDataEntry()
{
    for (QWidget *window : QApplication::topLevelWidgets())
        if (auto *entry = dynamic_cast<Tfrm_DataEntryRow *>(window); entry && entry->isVisible())
            entry->DoneButton()->click();
    settle();
}

bool waitFor(const std::function<bool()> &aDone, int aSeconds)
{
    QDeadlineTimer deadline(aSeconds * 1000);
    while (!aDone()) {
        if (deadline.hasExpired())
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
    return true;
}

class TvPictureMaker
{
public:
    TvPictureMaker(Tfrm_Main &aWindow, const QString &aTrays, const QString &aPictures)
        : fWindow(aWindow), fModel(aWindow.Model()), fTrays(aTrays), fPictures(aPictures)
    {
    }

    void Run();

private:
    void save(const QImage &aPicture, const QString &aName) const;
    // The widget as the screen shows it, cut to aRect (the widget's own pixels), never scaled.
    QImage grab(QWidget &aWidget, const QRect &aRect = {}) const;
    QAction &action(const char *aName);
    TvKRProject &project() const { return *fModel.ProjectContainer().Project(); }
    TvImageContainer &images() const { return project().ImageContainer(); }
    Tfrm_TabDataInput &dataInput() const { return *fWindow.DataInputPage(); }

    void newProject();
    void addPhotographs();
    void setParameters();
    void placeFrames();
    void rectify();
    void showImage(int aIndex, int aTab);
    void chooseMarker(const QString &aName);
    QPoint at(double aXM, double aYM) const;
    RvFPoint bitmapAt(double aXM, double aYM) const;
    void placeCoreBlock(double aXM, double aYM, double aDepthM);
    void placeSegments(int aChannels, double aWidthM, double aLengthM, bool aBlockAtStart);
    void place(const QString &aMarker, double aXM, double aYM);
    // Zooms the Data Input picture to aScale with the point aXM, aYM in the middle of the view.
    void zoomTo(double aScale, double aXM, double aYM);

    Tfrm_Main &fWindow;
    TvModel &fModel;
    const QString fTrays;
    const QString fPictures;
    QJsonArray fPhotos;
};

void TvPictureMaker::save(const QImage &aPicture, const QString &aName) const
{
    const QString file = QDir(fPictures).filePath(aName);
    if (aPicture.isNull() || !aPicture.save(file, "PNG"))
        throw failure(QStringLiteral("cannot write %1").arg(file));
    std::printf("%s: %d x %d\n", qPrintable(file), aPicture.width(), aPicture.height());
}

QImage TvPictureMaker::grab(QWidget &aWidget, const QRect &aRect) const
{
    settle();
    QImage picture = aWidget.grab(aRect.isNull() ? QRect(QPoint(0, 0), aWidget.size()) : aRect).toImage();
    if (picture.devicePixelRatio() != 1.0)
        throw failure(QStringLiteral("the screen's device pixel ratio is %1: the pictures must be taken at 1")
                          .arg(picture.devicePixelRatio()));
    // A screen pixel at 96 per inch, the resolution the manual lays its pictures out at.
    picture.setDotsPerMeterX(3780);
    picture.setDotsPerMeterY(3780);
    return picture.convertToFormat(QImage::Format_RGB32);
}

QAction &TvPictureMaker::action(const char *aName)
{
    fWindow.UpdateActions();
    QAction *found = fWindow.Action(QString::fromLatin1(aName));
    if (!found)
        throw failure(QStringLiteral("no command %1").arg(QString::fromLatin1(aName)));
    return *found;
}

void TvPictureMaker::newProject()
{
    gUi->fFileToOpen = QDir(vExampleStoreFolder()).filePath(cExampleStoreFileName);
    action("actnFileImportLogFormats").trigger();
    settle();
    // The geologist keeps projects in ~/Projects (Options > Program Folders): the default folder
    // under Documents gives a file name too long for the dialog to show whole on the page.
    const QString projects = QDir::home().filePath(QStringLiteral("Projects"));
    if (!QDir().mkpath(projects))
        throw failure(QStringLiteral("cannot make %1").arg(projects));
    fModel.Settings().setProjectsFolder(projects);
    gUi->fOnDialog = [this](QDialog &aDialog) {
        auto &dialog = dynamic_cast<Tfrm_ProjectCreateNew &>(aDialog);
        dialog.show();
        settle();
        QTest::keyClicks(dialog.edtProjectName, QStringLiteral("DDH001"));
        if (dialog.cbxLogFormats->currentIndex() < 0) {
            dialog.cbxLogFormats->setCurrentIndex(0);
            emit dialog.cbxLogFormats->activated(0);
        }
        dialog.UpdateOK();
        // Wide enough for the folder and the file name whole, which the text points to: each field
        // grows by what its text lacks, plus the frame and the margins a line edit draws its text in.
        // The picture is laid out pixel for pixel, so the dialog may be no wider than the page's text.
        dialog.resize(620, dialog.height());
        settle();
        int lacking = 0;
        for (QLineEdit *field : {static_cast<QLineEdit *>(dialog.edtProjectFolder),
                                 static_cast<QLineEdit *>(dialog.edtProjectFileName)})
            lacking = std::max(lacking, field->fontMetrics().horizontalAdvance(field->text()) + 16 - field->width());
        if (dialog.width() + lacking > int(cManualTextWidth))
            throw failure(QStringLiteral("the project's file name \"%1\" is too long to show whole on the page")
                              .arg(dialog.edtProjectFileName->text()));
        dialog.resize(dialog.width() + lacking, dialog.height());
        settle();
        for (QLineEdit *field : dialog.findChildren<QLineEdit *>())
            if (field != dialog.edtProjectName)
                field->setCursorPosition(0);
        dialog.edtProjectName->setFocus();
        save(grab(dialog), QStringLiteral("new-project.png"));
        dialog.btnOK->click();
        dialog.hide();
        return int(QDialog::Accepted);
    };
    action("actnFileNew").trigger();
    gUi->fOnDialog = nullptr;
    if (!fModel.ProjectContainer().Project())
        throw failure(QStringLiteral("the project was not made"));
}

void TvPictureMaker::addPhotographs()
{
    const QString json = QDir(fTrays).filePath(QStringLiteral("trays.json"));
    QFile file(json);
    if (!file.open(QIODevice::ReadOnly))
        throw failure(QStringLiteral("cannot read %1").arg(json));
    fPhotos = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("photos")).toArray();
    if (fPhotos.isEmpty())
        throw failure(QStringLiteral("%1 lists no photographs").arg(json));
    // The photographs come from the geologist's own picture folder, as from a camera's card.
    const QString camera = QDir::home().filePath(QStringLiteral("Pictures/DDH001"));
    QDir().mkpath(camera);
    QStringList files;
    for (const QJsonValue photo : std::as_const(fPhotos)) {
        const QString name = photo.toObject().value(QStringLiteral("file")).toString();
        const QString copy = QDir(camera).filePath(name);
        QFile::remove(copy);
        if (!QFile::copy(QDir(fTrays).filePath(name), copy))
            throw failure(QStringLiteral("cannot copy %1").arg(name));
        files << copy;
    }
    gUi->fFilesToOpen = files;
    fWindow.SummaryPage()->UpdateActions();
    fWindow.SummaryPage()->actnImagesAdd->trigger();
    if (!waitFor([&] { return images().Count() == files.size(); }, 120))
        throw failure(QStringLiteral("the photographs were not added"));
}

void TvPictureMaker::setParameters()
{
    const QJsonObject first = fPhotos[0].toObject();
    const int channels = first.value(QStringLiteral("channels")).toInt();
    const double diameterMm = first.value(QStringLiteral("core_diameter_mm")).toDouble();
    Tfrm_TabSummary &summary = *fWindow.SummaryPage();
    summary.ListView1->selectAll();
    gUi->fOnDialog = [&](QDialog &aDialog) {
        auto &dialog = dynamic_cast<Tfrm_TSEditParameters &>(aDialog);
        // The example's tray of the photographs' length and width, named by them, and their core size.
        const QJsonArray frame = first.value(QStringLiteral("frame_m")).toArray();
        dialog.cbxFrame->setCurrentIndex(dialog.cbxFrame->findText(
            QStringLiteral("%1 m x %2 mm tray")
                .arg(QString::number(frame[0].toDouble(), 'f', 1), QString::number(qRound(frame[1].toDouble() * 1000.0)))));
        dialog.cbxCoreRows->setCurrentIndex(dialog.cbxCoreRows->findText(QString::number(channels)));
        for (int i = 0; i < dialog.cbxCoreDiam->count(); ++i)
            if (dialog.cbxCoreDiam->itemText(i).contains(QString::number(diameterMm, 'f', 1)))
                dialog.cbxCoreDiam->setCurrentIndex(i);
        dialog.edtCoreOffset->setText(QStringLiteral("0"));
        dialog.cbxCalibration->setCurrentIndex(dialog.cbxCalibration->findText(QStringLiteral("Frame")));
        dialog.Validate();
        dialog.btnOK->click();
        return int(QDialog::Accepted);
    };
    summary.UpdateActions();
    summary.actnImagesEditParameters->trigger();
    gUi->fOnDialog = nullptr;
    for (const TvImage *image : images().Images())
        if (!image->FrameDim() || image->CoreTrayDividers()->getChannelCount() != channels)
            throw failure(QStringLiteral("the parameters of %1 were not set").arg(image->Name()));
}

// The reference points as trays.json gives them: the corners first, as a corner moved re-centres
// the midpoints beside it, then the midpoints.
void TvPictureMaker::placeFrames()
{
    for (int i = 0; i < images().Count(); ++i) {
        TvImage &image = *images().Images()[i];
        const QJsonArray points = fPhotos[i].toObject().value(QStringLiteral("reference_points_px")).toArray();
        const auto point = [&](int aIdx) {
            const QJsonArray p = points[aIdx].toArray();
            return RvFPoint{p[0].toDouble(), p[1].toDouble()};
        };
        image.RFrame()->Place(point(0));
        for (int idx : {0, 2, 4, 6, 1, 3, 5, 7})
            image.RFrame()->setPoints(idx, point(idx));
    }
}

void TvPictureMaker::rectify()
{
    gUi->fOnDialog = [](QDialog &aDialog) {
        dynamic_cast<Tfrm_TSUndistortImages &>(aDialog).btnOK->click();
        return int(QDialog::Accepted);
    };
    fWindow.SummaryPage()->UpdateActions();
    fWindow.SummaryPage()->actnImagesUndistort->trigger();
    gUi->fOnDialog = nullptr;
    TvFlatUndistorter &queue = fModel.Undistorter();
    if (!waitFor([&] { return !queue.ImageCurrentlyBeingUndistorted() && queue.Queue().empty() && !queue.JobOutstanding(); },
                 600))
        throw failure(QStringLiteral("the rectification did not end"));
    for (const TvImage *image : images().Images())
        if (!image->UndistortedImageExists())
            throw failure(QStringLiteral("%1 was not rectified").arg(image->Name()));
}

void TvPictureMaker::showImage(int aIndex, int aTab)
{
    fWindow.PageControl()->setCurrentIndex(aTab);
    images().GoToImage(images().Images()[aIndex]);
    settle();
    // The rectified picture is read when the page shows the image.
    if (aTab == 2 && !waitFor([&] { return dataInput().vaGraphicsArea1->BitmapAssigned(); }, 60))
        throw failure(QStringLiteral("Data Input shows no picture of image %1").arg(aIndex + 1));
    settle();
}

void TvPictureMaker::chooseMarker(const QString &aName)
{
    Tfrm_TabDataInput &page = dataInput();
    const int idx = page.cbxDataMarkerSelect->findText(aName);
    if (idx < 0)
        throw failure(QStringLiteral("no data marker %1").arg(aName));
    page.cbxDataMarkerSelect->setCurrentIndex(idx);
    emit page.cbxDataMarkerSelect->activated(idx);
}

RvFPoint TvPictureMaker::bitmapAt(double aXM, double aYM) const
{
    const TvImage &image = *images().ActiveImage();
    const RvFPoint origin = image.UFrame()->getPoints(0);
    const double perMetre = image.Geometry()->XPixPerMetre();
    return {origin.X + aXM * perMetre, origin.Y + aYM * perMetre};
}

QPoint TvPictureMaker::at(double aXM, double aYM) const
{
    return vRoundToPixel(dataInput().vaGraphicsArea1->BitmapToControl(bitmapAt(aXM, aYM)));
}

void TvPictureMaker::place(const QString &aMarker, double aXM, double aYM)
{
    chooseMarker(aMarker);
    TvaGraphicsArea &area = *dataInput().vaGraphicsArea1;
    area.viewport()->grab();
    QTest::mouseClick(area.viewport(), Qt::LeftButton, Qt::ShiftModifier, at(aXM, aYM));
    settle();
    closeDataEntry();
}

void TvPictureMaker::placeCoreBlock(double aXM, double aYM, double aDepthM)
{
    const int before = project().CoreBlockLog().Count();
    chooseMarker(QStringLiteral("Core Block"));
    TvaGraphicsArea &area = *dataInput().vaGraphicsArea1;
    area.viewport()->grab();
    // With no depth waiting in the Depth Log, Shift+click makes a new block.
    QTest::mouseClick(area.viewport(), Qt::LeftButton, Qt::ShiftModifier, at(aXM, aYM));
    settle();
    if (project().CoreBlockLog().Count() != before + 1)
        throw failure(QStringLiteral("the core block at %1 m was not placed").arg(aDepthM));
    QLineEdit *depthBox = nullptr;
    for (QLineEdit *box : area.viewport()->findChildren<QLineEdit *>())
        if (box->isVisible())
            depthBox = box;
    if (!depthBox)
        throw failure(QStringLiteral("the core block shows no depth box"));
    depthBox->selectAll();
    QTest::keyClicks(depthBox, QString::number(aDepthM, 'f', 2));
    QTest::keyClick(depthBox, Qt::Key_Return);
    settle();
}

// The pieces of core of each channel, found along the channel's middle in the rectified picture:
// the core is lighter than the tray's floor and the dark breaks and gaps between the pieces. Each
// piece is drawn with Shift+drag from its top end to its bottom end, as a geologist marks it.
void TvPictureMaker::placeSegments(int aChannels, double aWidthM, double aLengthM, bool aBlockAtStart)
{
    chooseMarker(QStringLiteral("Core"));
    TvaGraphicsArea &area = *dataInput().vaGraphicsArea1;
    const QImage &picture = area.Picture();
    const TvImage &image = *images().ActiveImage();
    const double perMetre = image.Geometry()->XPixPerMetre();
    const double minPieceM = 0.04;
    const int gapPx = 3;
    for (int channel = 0; channel < aChannels; ++channel) {
        const double y = aWidthM * (channel + 0.5) / aChannels;
        // The core block standing at the start of the first channel is no core.
        const double fromM = channel == 0 && aBlockAtStart ? 0.045 : 0.0;
        std::vector<std::pair<double, double>> pieces;
        double start = -1.0, lastCore = -1.0;
        int dark = 0;
        for (double x = fromM; x <= aLengthM; x += 1.0 / perMetre) {
            const RvFPoint p = bitmapAt(x, y);
            const QColor colour = picture.pixelColor(int(p.X), int(p.Y));
            const bool core = qGray(colour.rgb()) > 100 && colour.red() < 240;
            if (core) {
                if (start < 0)
                    start = x;
                lastCore = x;
                dark = 0;
            } else if (start >= 0 && ++dark > gapPx) {
                if (lastCore - start >= minPieceM)
                    pieces.emplace_back(start, lastCore);
                start = -1.0;
            }
        }
        if (start >= 0 && lastCore - start >= minPieceM)
            pieces.emplace_back(start, lastCore);
        // A piece runs to where the next begins: the break between them is no missing core, and a
        // fragment of rubble too short to mark goes with the piece before it.
        // From the last piece up: a drag that starts beside a piece already marked would take that
        // piece's end handle, one that ends beside it does not.
        for (size_t k = pieces.size(); k-- > 0;) {
            const double top = pieces[k].first;
            // Enlarged as a geologist enlarges a piece to mark its ends: its length about 400
            // pixels, its end a few pixels before the next piece's top.
            const auto scaleFor = [&](size_t aPiece) {
                const double end = aPiece + 1 < pieces.size() ? pieces[aPiece + 1].first : pieces[aPiece].second;
                return std::min(1.0, 400.0 / ((end - pieces[aPiece].first) * perMetre));
            };
            const double far = k + 1 < pieces.size() ? pieces[k + 1].first : pieces[k].second;
            zoomTo(scaleFor(k), (top + far) / 2, y);
            const double apartM = 3.0 / (scaleFor(k) * perMetre);
            const double bottom = k + 1 < pieces.size() ? far - apartM : far;
            area.viewport()->grab();
            const QPoint from = at(top + 0.001, y), to = at(bottom, y);
            QTest::mousePress(area.viewport(), Qt::LeftButton, Qt::ShiftModifier, from);
            QTest::mouseMove(area.viewport(), (from + to) / 2);
            QTest::mouseMove(area.viewport(), to);
            QTest::mouseRelease(area.viewport(), Qt::LeftButton, Qt::ShiftModifier, to);
            settle();
            closeDataEntry();
        }
    }
}

void TvPictureMaker::zoomTo(double aScale, double aXM, double aYM)
{
    TvaGraphicsArea &area = *dataInput().vaGraphicsArea1;
    area.setScale(aScale);
    settle();
    const QPoint centre = area.viewport()->rect().center();
    const QPoint target = at(aXM, aYM);
    area.ScrollBy(target.x() - centre.x(), target.y() - centre.y());
    settle();
}

void TvPictureMaker::Run()
{
    fWindow.resize(1180, 800);
    settle();
    std::printf("home %s, logged in as %s\n", qPrintable(QDir::homePath()), qPrintable(fModel.CurrentUserName()));

    newProject();
    addPhotographs();
    setParameters();
    placeFrames();

    // Raw Image: the eight handles on the first photograph's frame, the whole photograph in a view
    // of the manual's width.
    showImage(0, 1);
    {
        Tfrm_TabRawImage &raw = *fWindow.RawImagePage();
        TvaGraphicsArea &area = *raw.vaGraphicsArea1;
        // The whole photograph in the manual's width: the view narrowed until the smallest scale
        // shows all of it in 640 pixels.
        area.setMaximumSize(640, 480);
        settle();
        area.setScale(area.MinScale());
        settle();
        area.ScrollBy(-100000, -100000);
        settle();
        save(grab(*area.viewport(), area.BitmapRect().intersected(area.viewport()->rect())),
             QStringLiteral("raw-image-handles.png"));
        area.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        settle();
    }
    rectify();

    // Data Input on the first tray: the core block at the start of the tray with the depth written
    // on it, the pieces of core, a structure on a vein-crossed piece, two samples; the second tray's
    // block closes the first run, the third tray's the second.
    const QJsonObject tray = fPhotos[0].toObject();
    const double lengthM = tray.value(QStringLiteral("frame_m")).toArray()[0].toDouble();
    const double widthM = tray.value(QStringLiteral("frame_m")).toArray()[1].toDouble();
    const int channels = tray.value(QStringLiteral("channels")).toInt();
    const double channelM = widthM / channels;
    for (int i = 0; i < images().Count() && i < 3; ++i) {
        showImage(i, 2);
        placeCoreBlock(0.018, channelM / 2, fPhotos[i].toObject().value(QStringLiteral("depth_from_m")).toDouble());
        if (i < 2)
            placeSegments(channels, widthM, lengthM, true);
    }
    showImage(0, 2);
    action("actnNavCalculate").trigger();
    settle();
    // The structure and the samples go on the middles of the first channel's longer pieces.
    {
        const TvImage &image = *images().ActiveImage();
        const RvFPoint origin = image.UFrame()->getPoints(0);
        const double perMetre = image.Geometry()->XPixPerMetre();
        std::vector<std::pair<double, double>> middles; // x, y in metres
        for (TvSegment *segment : project().SegmentLog().Elements()) {
            if (segment->Image() != &image || segment->getLengthM() < 0.12)
                continue;
            const RvFPoint a = segment->StartPoint(), b = segment->EndPoint();
            const double yM = ((a.Y + b.Y) / 2 - origin.Y) / perMetre;
            if (yM < channelM)
                middles.emplace_back(((a.X + b.X) / 2 - origin.X) / perMetre, yM);
        }
        std::sort(middles.begin(), middles.end());
        if (middles.size() < 3)
            throw failure(QStringLiteral("the first channel has too few pieces to log on"));
        place(QStringLiteral("Sample"), middles[0].first, middles[0].second);
        place(QStringLiteral("Structure"), middles[middles.size() / 2].first, middles[middles.size() / 2].second);
        place(QStringLiteral("Sample"), middles.back().first, middles.back().second);
    }
    action("actnNavCalculate").trigger();
    settle();
    {
        const auto column = [this](const QString &aTemplate, const QString &aColumn) -> TvTemplateColumn * {
            for (TvTemplate *tmpl : project().LogFormat().TemplateContainer().Templates())
                if (tmpl->Name() == aTemplate)
                    for (TvTemplateColumn *c : tmpl->Columns())
                        if (c->Name() == aColumn)
                            return c;
            throw failure(QStringLiteral("no column %1 in %2").arg(aColumn, aTemplate));
        };
        TvKRItemLogs &items = project().ItemLogs();
        TvTemplateColumn *sampleId = column(QStringLiteral("Samples"), QStringLiteral("Sample ID"));
        int number = 0;
        for (TvPointItem *sample : items.PointItemLog().Elements())
            sample->TemplateRow().setValueAtCol(sampleId, QStringLiteral("DDH001-%1").arg(++number, 3, 10, QLatin1Char('0')));
        for (TvStructure *structure : items.StructureLog().Elements()) {
            structure->TemplateRow().setValueAtCol(column(QStringLiteral("Structures"), QStringLiteral("Type")),
                                                   QStringLiteral("VN"));
            structure->TemplateRow().setValueAtCol(column(QStringLiteral("Structures"), QStringLiteral("Aperture (mm)")),
                                                   QStringLiteral("1.5"));
        }
    }
    settle();

    Tfrm_TabDataInput &page = dataInput();
    // The strip at the top: the image's parameters and who is logged in. The strip is wider than the
    // page, and empty in its middle: its groups of label and field are set in rows of at most 640
    // pixels, each group as the screen shows it.
    {
        const auto labelLeft = [&](const char *aText) {
            for (QLabel *label : page.findChildren<QLabel *>())
                if (label->text() == QString::fromLatin1(aText))
                    return label->geometry().left();
            throw failure(QStringLiteral("no label %1").arg(QString::fromLatin1(aText)));
        };
        QRect strip;
        for (QWidget *widget : std::initializer_list<QWidget *>{page.cbxChannels, page.edtCoreOffset, page.cbxCalibrationMode,
                                                                page.edtLoggedInUser})
            strip |= widget->geometry();
        strip.adjust(0, -4, 0, 4);
        const auto group = [&](int aLeft, int aRight) {
            return grab(page, QRect(aLeft - 6, strip.top(), aRight - aLeft + 12, strip.height()));
        };
        int changeRight = page.edtLoggedInUser->geometry().right();
        for (QPushButton *button : page.findChildren<QPushButton *>())
            if (button->text() == QStringLiteral("Change") && button->geometry().top() < strip.bottom())
                changeRight = std::max(changeRight, button->geometry().right());
        const std::vector<QImage> groups{
            group(labelLeft("Channels:"), page.cbxCoreDiam->geometry().right()),
            group(labelLeft("Offset (mm):"), page.cbxCalibrationMode->geometry().right()),
            group(labelLeft("Logged in as:"), changeRight)};
        std::vector<std::vector<const QImage *>> rows(1);
        int rowWidth = 0;
        for (const QImage &g : groups) {
            if (rowWidth > 0 && rowWidth + g.width() > 640) {
                rows.emplace_back();
                rowWidth = 0;
            }
            rows.back().push_back(&g);
            rowWidth += g.width();
        }
        int width = 0;
        for (const auto &row : rows) {
            int w = 0;
            for (const QImage *g : row)
                w += g->width();
            width = std::max(width, w);
        }
        QImage joined(width, int(rows.size()) * strip.height(), QImage::Format_RGB32);
        joined.fill(page.palette().window().color());
        QPainter painter(&joined);
        for (size_t r = 0; r < rows.size(); ++r) {
            int x = 0;
            for (const QImage *g : rows[r]) {
                painter.drawImage(x, int(r) * strip.height(), *g);
                x += g->width();
            }
        }
        painter.end();
        joined.setDotsPerMeterX(3780);
        joined.setDotsPerMeterY(3780);
        save(joined, QStringLiteral("data-input-strip.png"));
    }

    // The core block's label, a piece of core with its ends, the structure with its handles: each
    // enlarged as a geologist zooms in to place it, the view cut to what the text shows.
    TvaGraphicsArea &area = *page.vaGraphicsArea1;
    const auto viewCrop = [&](int aWidth, int aHeight) {
        const QRect view = area.viewport()->rect();
        QRect crop(0, 0, aWidth, aHeight);
        crop.moveCenter(view.center());
        return grab(*area.viewport(), crop.intersected(view));
    };
    zoomTo(0.6, 0.045, channelM * 0.4);
    save(viewCrop(360, 170), QStringLiteral("core-block-label.png"));

    // The piece of the first tray nearest 0.25 m long: short enough to show whole, enlarged.
    const TvSegment *shown = nullptr;
    for (TvSegment *segment : project().SegmentLog().Elements())
        if (segment->Image() == images().ActiveImage()
            && (!shown || std::abs(segment->getLengthM() - 0.25) < std::abs(shown->getLengthM() - 0.25)))
            shown = segment;
    if (shown) {
        // Enlarged until the piece is 400 pixels long, with room for its end handles in the view
        // beside the page's left panel.
        const RvFPoint a = shown->StartPoint(), b = shown->EndPoint();
        const double lengthPx = std::hypot(b.X - a.X, b.Y - a.Y);
        const TvImage &image = *images().ActiveImage();
        const RvFPoint origin = image.UFrame()->getPoints(0);
        const double perMetre = image.Geometry()->XPixPerMetre();
        const double xM = ((a.X + b.X) / 2 - origin.X) / perMetre, yM = ((a.Y + b.Y) / 2 - origin.Y) / perMetre;
        zoomTo(400.0 / lengthPx, xM, yM);
        area.viewport()->grab();
        QTest::mouseClick(area.viewport(), Qt::LeftButton, {}, at(xM, yM));
        settle();
        save(viewCrop(480, 150), QStringLiteral("segment-ends.png"));
        QTest::keyClick(area.viewport(), Qt::Key_Escape);
    }

    if (!project().ItemLogs().StructureLog().Elements().IsEmpty()) {
        // The structure enlarged until the core's diameter is 200 pixels, selected by its first handle.
        const TvStructure &structure = *project().ItemLogs().StructureLog().Elements()[0];
        const TvImage &image = *images().ActiveImage();
        const RvFPoint origin = image.UFrame()->getPoints(0);
        const double perMetre = image.Geometry()->XPixPerMetre();
        double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
        for (int k = 0; k < 3; ++k) {
            const RvFPoint p = structure.getPlanePoint(k);
            minX = std::min(minX, p.X), maxX = std::max(maxX, p.X), minY = std::min(minY, p.Y), maxY = std::max(maxY, p.Y);
        }
        const double xM = ((minX + maxX) / 2 - origin.X) / perMetre, yM = ((minY + maxY) / 2 - origin.Y) / perMetre;
        zoomTo(200.0 / (image.Geometry()->CoreDiamM() * perMetre), xM, yM);
        const RvFPoint handle = structure.getPlanePoint(0);
        area.viewport()->grab();
        QTest::mouseClick(area.viewport(), Qt::LeftButton, {}, vRoundToPixel(area.BitmapToControl(handle)));
        settle();
        save(viewCrop(420, 280), QStringLiteral("structure-handles.png"));
        QTest::keyClick(area.viewport(), Qt::Key_Escape);
    }

    // Depth Log: the three runs, the columns the text names first.
    fWindow.PageControl()->setCurrentIndex(3);
    settle();
    {
        QTableView &table = *fWindow.DepthLogPage()->VST;
        int width = table.verticalHeader()->isVisible() ? table.verticalHeader()->width() : 0;
        int columns = 0;
        while (columns < table.model()->columnCount() && width + table.columnWidth(columns) + 2 <= 640)
            width += table.columnWidth(columns++);
        int height = table.horizontalHeader()->height();
        for (int row = 0; row < table.model()->rowCount(); ++row)
            height += table.rowHeight(row);
        save(grab(table, QRect(0, 0, width + 2, height + 2)), QStringLiteral("depth-log-rows.png"));
    }

    // Logs: the samples.
    fWindow.PageControl()->setCurrentIndex(5);
    settle();
    {
        Tfrm_TabLogs &logs = *fWindow.LogsPage();
        for (int i = 0; i < logs.PageControl1->count(); ++i)
            if (logs.PageControl1->tabText(i) == QStringLiteral("Samples"))
                logs.PageControl1->setCurrentIndex(i);
        settle();
        auto *table = logs.PageControl1->currentWidget()->findChild<QTableView *>();
        if (!table)
            table = qobject_cast<QTableView *>(logs.PageControl1->currentWidget());
        if (!table)
            throw failure(QStringLiteral("the Samples tab shows no grid"));
        // The columns as wide as their texts, as the geologist drags them.
        table->resizeColumnsToContents();
        settle();
        int width = table->verticalHeader()->isVisible() ? table->verticalHeader()->width() : 0;
        int columns = 0;
        while (columns < table->model()->columnCount() && width + table->columnWidth(columns) + 2 <= 640)
            width += table->columnWidth(columns++);
        int height = table->horizontalHeader()->height();
        for (int row = 0; row < table->model()->rowCount(); ++row)
            height += table->rowHeight(row);
        save(grab(*table, QRect(0, 0, width + 2, height + 2)), QStringLiteral("logs-rows.png"));
    }

    save(vDrawCoreOffsetFigure(), QStringLiteral("core-offset.png"));
    fModel.Save();
    action("actnFileClose").trigger();
    settle();
}

} // namespace

// The generator works as a geologist's program does, on the account it runs in: it copies the
// trays into ~/Pictures/DDH001, makes the project in the projects folder and writes the log-format
// store and the program's settings. scripts/manual-pictures gives it a home of its own and names that
// home in KESTRANE_PICTURES_SANDBOX; run anywhere else it refuses, unless it is told --in-this-home.
bool inItsSandbox()
{
    const QString sandbox = qEnvironmentVariable("KESTRANE_PICTURES_SANDBOX");
    return !sandbox.isEmpty() && QDir(sandbox).canonicalPath() == QDir::home().canonicalPath();
}

int main(int argc, char **argv)
{
    const bool inThisHome = argc > 1 && qstrcmp(argv[1], "--in-this-home") == 0;
    if (inThisHome) {
        --argc;
        ++argv;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s [--in-this-home] <trays folder> <pictures folder>\n", argv[0]);
        return 2;
    }
    if (!inThisHome && !inItsSandbox()) {
        std::fprintf(stderr,
                     "%s takes the pictures in a home folder of its own: it would overwrite ~/Pictures/DDH001, the "
                     "project DDH001, the log-format store and the program's settings of this account. Run it "
                     "through scripts/manual-pictures, or pass --in-this-home to let it use this home folder.\n",
                     argv[0]);
        return 2;
    }
    TvApplication app(argc, argv);
    const QString trays = QString::fromLocal8Bit(argv[1]);
    const QString pictures = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(pictures);
    auto ui = std::make_unique<TvPictureUi>();
    gUi = ui.get();
    vSetUiServices(std::move(ui));
    vSetHelpFilesFolder(QStringLiteral(KESTRANE_PROGRAM_DIR));
    int status = 0;
    RvProgramStart start;
    start.fSplashMs = 0;
    start.fInstanceName = QStringLiteral("manual-pictures-%1").arg(QCoreApplication::applicationPid());
    start.fOnMainWindow = [&](Tfrm_Main &aWindow) {
        try {
            TvPictureMaker(aWindow, trays, pictures).Run();
        } catch (const std::exception &e) {
            std::fprintf(stderr, "%s\n", e.what());
            status = 1;
        }
    };
    const int ran = vRunProgram(start);
    vSetUiServices(nullptr);
    return ran != 0 ? ran : status;
}
