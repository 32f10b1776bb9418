#pragma once

#include "model/ModelFakes.h"
#include "frmMain.h"
#include "frmTabDataInput.h"
#include "frmTabRawImage.h"
#include "frmTabSummary.h"
#include "frmTSUndistortImages.h"
#include "vekCore/GraphicsTestSupport.h"
#include "picture/vekGraphicsArea.h"
#include "images/vekImageContainer.h"
#include "images/vekImageFrames.h"
#include "images/vekImageGeometry.h"
#include "logformats/vekLogFormatStore.h"
#include "logformats/vekTemplates.h"
#include "project/vekKRProject.h"
#include "project/vekKRProjectContainer.h"
#include "project/vekModel.h"
#include "rectification/vekFlatUndistorter.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

// The main window with the model it owns, the user's folders inside a test folder, scripted UI answers,
// and an open project "Hole 3" whose log format has one tray frame and two core diameters.
class AppTest : public TestUserFolders, public ::testing::Test
{
protected:
    AppTest()
    {
        fModel.Load();
        TvLogFormat *format = fModel.getLogFormatContainer()->AddLogFormat(QStringLiteral("Format"));
        format->FrameDimContainer().AddFrame(QStringLiteral("Tray"), 1.0, 0.5, 0.1);
        format->FrameDimContainer().AddFrame(QStringLiteral("Long tray"), 1.5, 0.45, 0.05);
        format->CoreDiamContainer().AddCoreDiam(QStringLiteral("HQ"), 0.0635);
        format->CoreDiamContainer().AddCoreDiam(QStringLiteral("NQ"), 0.0476);
        fModel.ProjectContainer().MakeNewProject(fDir.File(QStringLiteral("Hole 3/Hole 3.Quenhollow")), *format);
    }
    ~AppTest() override { fModel.Undistorter().CancelUndistortion(); }

    // Shows the main window offscreen at a fixed size, on the page of aTab.
    void showWindow(int aTab)
    {
        fWindow.resize(1000, 700);
        fWindow.PageControl()->setCurrentIndex(aTab);
        fWindow.show();
        QApplication::processEvents();
    }

    TvKRProject &project() const { return *fModel.ProjectContainer().Project(); }
    TvImageContainer &images() const { return project().ImageContainer(); }
    TvFrameDim *frame(int aIdx) const { return project().LogFormat().FrameDimContainer().Frames()[aIdx]; }
    Tfrm_TabSummary &summary() const { return *fWindow.SummaryPage(); }
    Tfrm_TabRawImage &rawPage() const { return *fWindow.RawImagePage(); }

    // A photograph in the camera folder: a grey picture with a dark tray from (40, 30) to (360, 190).
    QString photo(const QString &aName, int aWidth = 400, int aHeight = 220) const
    {
        const QString file = fDir.File(QStringLiteral("Camera/") + aName);
        QDir().mkpath(QFileInfo(file).absolutePath());
        QImage picture(aWidth, aHeight, QImage::Format_RGB32);
        picture.fill(qRgb(180, 180, 180));
        for (int y = 30; y <= std::min(190, aHeight - 1); ++y)
            for (int x = 40; x <= std::min(360, aWidth - 1); ++x)
                picture.setPixel(x, y, qRgb(40, 60, 90));
        picture.save(file, "jpg");
        return file;
    }
    // A point given in metres from the active rectified tray's first frame corner, on the Data Input
    // picture's viewport.
    QPoint at(double aXM, double aYM) const
    {
        const TvImage &image = *images().ActiveImage();
        const RvFPoint origin = image.UFrame()->getPoints(0);
        const double perMetre = image.Geometry()->XPixPerMetre();
        return vRoundToPixel(fWindow.DataInputPage()->vaGraphicsArea1->BitmapToControl(
            RvFPoint{origin.X + aXM * perMetre, origin.Y + aYM * perMetre}));
    }
    TvImage *add(const QString &aName) { return images().AddImage(photo(aName)); }
    // The names in the Summary list's order.
    QStringList listedNames() const
    {
        QStringList names;
        for (const TvImage *image : summary().ListView().Model().Rows())
            names << image->Name();
        return names;
    }
    void selectRows(std::initializer_list<int> aRows)
    {
        QTableView &view = *summary().ListView1;
        view.clearSelection();
        for (int row : aRows)
            view.selectionModel()->select(view.model()->index(row, 0),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    // The frame of the photograph in Summary's row aRow placed on Raw Image as the geologist does it:
    // opened from Summary, Shift+click on the tray's top left corner, its bottom right corner dragged
    // into place, the first frame size chosen. Needs the window shown.
    void placeFrame(int aRow)
    {
        Tfrm_TabRawImage &raw = rawPage();
        TvaGraphicsArea &area = *raw.vaGraphicsArea1;
        selectRows({aRow});
        summary().OpenSelectedImage();
        ASSERT_EQ(raw.JPEGView().Image(), images().Images()[aRow]);
        vFrame(area);
        const QPoint topLeft = vRoundToPixel(area.BitmapToControl(RvFPoint{40, 30}));
        const QPoint bottomRight = vRoundToPixel(area.BitmapToControl(RvFPoint{360, 190}));
        QTest::mouseClick(area.viewport(), Qt::LeftButton, Qt::ShiftModifier, topLeft);
        vFrame(area);
        QTest::mousePress(area.viewport(), Qt::LeftButton, {}, topLeft);
        QTest::mouseMove(area.viewport(), bottomRight);
        QTest::mouseRelease(area.viewport(), Qt::LeftButton, {}, bottomRight);
        raw.cbxFrame->setCurrentIndex(0);
    }
    // Summary's Undistort with every offered image chosen, waiting until the queue has done them all.
    void rectifyAll()
    {
        fUi->fOnExecDialog = [](QDialog &aDialog) {
            dynamic_cast<Tfrm_TSUndistortImages &>(aDialog).btnOK->click();
            return 1;
        };
        summary().UpdateActions();
        summary().actnImagesUndistort->trigger();
        ASSERT_TRUE(vRunEventsUntil([&] {
            return fModel.Undistorter().ImageCurrentlyBeingUndistorted() == nullptr
                && fModel.Undistorter().Queue().empty() && !fModel.Undistorter().JobOutstanding();
        }));
        fUi->fOnExecDialog = nullptr;
    }

    ScopedScriptedUi fUi;
    Tfrm_Main fWindow;
    // The window's own model.
    TvModel &fModel = fWindow.Model();
};
