#pragma once

#include "frmTabDataInput.h"
#include "vekCoreIntervalViews.h"
#include "vekElementViews.h"
#include "vekImageViews.h"

#include "widgets/frmInputQuery.h"

#include "model/ModelFakes.h"
#include "vekCore/GraphicsTestSupport.h"
#include "core/vekCoreModel.h"
#include "images/vekImageContainer.h"
#include "images/vekImageFrames.h"
#include "images/vekImageGeometry.h"
#include "logformats/vekLogFormatStore.h"
#include "logformats/vekTemplates.h"
#include "project/vekKRProject.h"
#include "project/vekKRProjectContainer.h"
#include "project/vekModel.h"
#include "project/vekProjectLogs.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

// The data-entry form as the page opens it, recorded together with the state of the picture at
// that moment: a form opened inside the press would find a button down and a handle held.
class RecordingForms : public TvDataEntryForms
{
public:
    explicit RecordingForms(TvaGraphicsArea &aArea) : fArea(aArea) {}

    struct Shown
    {
        const void *fElement;
        bool fPressEnded;
    };
    std::vector<Shown> fShown;

    void ShowEditForm(QWidget *, TvImageElement *aElement) override { record(aElement); }
    void ShowEditForm(QWidget *, TvDiscreteInterval *aInterval) override { record(aInterval); }

private:
    void record(const void *aElement)
    {
        fShown.push_back({aElement, fArea.MouseFocusControl() == nullptr && fArea.ButtonsDown() == Qt::NoButton});
    }
    TvaGraphicsArea &fArea;
};

// The Data Input page bound to a model whose open project "Hole 5" has one rectified tray image
// of 400 x 200 pixels at 1000 pixels a metre (frame corners (20, 20) to (380, 180), extent (10, 10)
// to (390, 190)), a marker of each of the eight kinds, all visible, and the core diameters HQ and
// NQ. The picture shows the whole image at scale 1 in a 400 x 200 viewport.
class DataInputTest : public TestUserFolders, public ::testing::Test
{
public:
    DataInputTest()
    {
        fModel.Load();
        TvLogFormat *format = fModel.getLogFormatContainer()->AddLogFormat(QStringLiteral("Format"));
        format->FrameDimContainer().AddFrame(QStringLiteral("Tray"), 0.36, 0.16, 0.05);
        format->CoreDiamContainer().AddCoreDiam(QStringLiteral("HQ"), 0.0635);
        format->CoreDiamContainer().AddCoreDiam(QStringLiteral("NQ"), 0.0476);
        const std::pair<const char *, TvDataMarker::TvDataType> kinds[] = {
            {"Free", TvDataMarker::dmFree},         {"Point", TvDataMarker::dmPoint},
            {"Structure", TvDataMarker::dmStructure}, {"Cont", TvDataMarker::dmContinuousInterval},
            {"Disc", TvDataMarker::dmDiscreteInterval}, {"Blocks", TvDataMarker::dmCoreBlock},
            {"Core", TvDataMarker::dmSegment},      {"Spacers", TvDataMarker::dmSpacer}};
        for (const auto &[name, type] : kinds)
            format->DataMarkerContainer().AddDataMarker(QString::fromLatin1(name), type)->setColor(0x00FF00FF);
        auto forms = std::make_unique<RecordingForms>(*fPage.vaGraphicsArea1);
        fForms = forms.get();
        fPage.setDataEntryForms(std::move(forms));
        fPage.setModel(&fModel);
        fModel.ProjectContainer().MakeNewProject(projectFile(), *format);
        for (TvDataMarker *marker : project().LogFormat().DataMarkerContainer().DataMarkers())
            fMarkers[marker->DataType()] = marker;

        const QString photo = fDir.File(QStringLiteral("Camera/T1.jpg"));
        QDir().mkpath(QFileInfo(photo).absolutePath());
        vWriteJPEG(photo, 400, 200);
        fImage = project().ImageContainer().AddImage(photo);
        rectify(*fImage);
        project().ImageContainer().setActiveImageIdx(0);
        project().Save();

        fPage.resize(1100, 800);
        fPage.show();
        QApplication::setActiveWindow(&fPage);
        QApplication::processEvents();
        // The picture at scale 1 filling its viewport exactly, as the views' tests have it.
        TvaGraphicsArea &area = *fPage.vaGraphicsArea1;
        area.setMinimumSize(0, 0);
        area.setFixedSize(area.size() - area.viewport()->size() + QSize(400, 200));
        QApplication::processEvents();
        area.setScale(1.0);
    }
    ~DataInputTest() override
    {
        fPage.setModel(nullptr);
        fModel.ProjectContainer().CloseProject();
    }

    // What the rectification leaves: the rectified file, the frames, the scale and the dividers.
    void rectify(TvImage &aImage, const QColor &aFill = QColor(90, 90, 90))
    {
        vPretendRectified(aImage, project().LogFormat().FrameDimContainer().Frames()[0],
                          fDir.File(QStringLiteral("rectified.jpg")), aFill);
    }

    QString projectFile() const { return fDir.File(QStringLiteral("Hole 5/Hole 5.Quenhollow")); }
    TvKRProject &project() const { return *fModel.ProjectContainer().Project(); }
    TvKRItemLogs &items() const { return project().ItemLogs(); }
    TvDataMarker *marker(TvDataMarker::TvDataType aType) const { return fMarkers.at(aType); }
    TvaGraphicsArea &area() const { return *fPage.vaGraphicsArea1; }
    QWidget *view() const { return area().viewport(); }
    QPoint at(double aX, double aY) const
    {
        return vRoundToPixel(area().BitmapToControl(RvFPoint{aX, aY}));
    }
    // The user's choice of marker in the combo box, as the mouse makes it.
    void choose(TvDataMarker *aMarker)
    {
        const int idx = aMarker ? fPage.cbxDataMarkerSelect->findText(aMarker->Name()) : 0;
        ASSERT_GE(idx, 0);
        fPage.cbxDataMarkerSelect->setCurrentIndex(idx);
        emit fPage.cbxDataMarkerSelect->activated(idx);
    }
    void press(const QPoint &aPos, Qt::KeyboardModifiers aKeys = {}, Qt::MouseButton aButton = Qt::LeftButton)
    {
        vFrame(area());
        QTest::mousePress(view(), aButton, aKeys, aPos);
    }
    void release(const QPoint &aPos, Qt::KeyboardModifiers aKeys = {}, Qt::MouseButton aButton = Qt::LeftButton)
    {
        QTest::mouseRelease(view(), aButton, aKeys, aPos);
        // The queued work of the release (the data-entry form) runs.
        QApplication::processEvents();
    }
    void click(const QPoint &aPos, Qt::KeyboardModifiers aKeys = {}, Qt::MouseButton aButton = Qt::LeftButton)
    {
        press(aPos, aKeys, aButton);
        release(aPos, aKeys, aButton);
    }

    ScopedScriptedUi fUi;
    QWidget fMainForm;
    TvModel fModel{&fMainForm};
    Tfrm_TabDataInput fPage;
    RecordingForms *fForms = nullptr;
    std::map<int, TvDataMarker *> fMarkers;
    TvImage *fImage = nullptr;
};
