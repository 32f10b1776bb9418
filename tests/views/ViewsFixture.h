#pragma once

#include "vekCoreIntervalViews.h"
#include "vekDataInputLink.h"
#include "vekElementViews.h"

#include "model/ModelFakes.h"
#include "vekCore/GraphicsTestSupport.h"
#include "images/vekImageGeometry.h"
#include "logformats/vekLogFormatStore.h"
#include "project/vekKRProject.h"

#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

// The Data Input page as the views see it: the active data marker, the two selection trackers,
// and a record of the forms and pages asked for.
class FakeDataInput : public TvDataInputLink
{
public:
    TvDataMarker *fActive = nullptr;
    std::vector<TvImageElement *> fSelected;
    std::vector<TvDiscreteInterval *> fSelectedIntervals;
    std::vector<const void *> fEdited;
    int fDataInputShown = 0;
    int fDepthLogShown = 0;
    std::vector<const void *> fCoreEditsEnded;
    std::vector<const void *> fLeftInBox;

    TvDataMarker *activeDataMarker() const override { return fActive; }
    void addToSelectedList(TvImageElement *aElement) override { addOnce(fSelected, aElement); }
    void removeFromSelectedList(TvImageElement *aElement) override { std::erase(fSelected, aElement); }
    void addToSelectedList(TvDiscreteInterval *aInterval) override { addOnce(fSelectedIntervals, aInterval); }
    void removeFromSelectedList(TvDiscreteInterval *aInterval) override { std::erase(fSelectedIntervals, aInterval); }
    void showEditForm(TvImageElement *aElement) override { fEdited.push_back(aElement); }
    void showEditForm(TvDiscreteInterval *aInterval) override { fEdited.push_back(aInterval); }
    void ShowDataInputPage() override { ++fDataInputShown; }
    void ShowDepthLogPage() override { ++fDepthLogShown; }
    void CoreEditEnded(TvImageElement *aElement) override { fCoreEditsEnded.push_back(aElement); }
    void ValueLeftInBox(TvImageElement *aElement) override { fLeftInBox.push_back(aElement); }

    bool Holds(const TvImageElement *aElement) const
    {
        return std::find(fSelected.begin(), fSelected.end(), aElement) != fSelected.end();
    }

private:
    template <typename T>
    static void addOnce(std::vector<T *> &aList, T *aItem)
    {
        if (std::find(aList.begin(), aList.end(), aItem) == aList.end())
            aList.push_back(aItem);
    }
};

// A project with a marker of every kind (all visible) and two tray images of 1000 pixels a metre
// with a 60 mm core; the first is shown, 400 x 200 pixels at scale 1, with every syncer on it as the
// image-level view builds them: segments, core blocks, spacers and structures on layers of their own
// under the root, the other items on one parent layer drawn last.
class ViewsTest : public ::testing::Test
{
public:
    static constexpr double kRowY = 100.0;

    ViewsTest()
    {
        fProject->setFileName(projectFile());
        fProject->OpenFile(fProject->getFileName(), TvKRProject::TvOpenMode::omCreate);
        TvDataMarkerContainer &markers = fProject->LogFormat().DataMarkerContainer();
        const std::pair<const char *, TvDataMarker::TvDataType> kinds[] = {
            {"Free", TvDataMarker::dmFree},         {"Point", TvDataMarker::dmPoint},
            {"Structure", TvDataMarker::dmStructure}, {"Cont", TvDataMarker::dmContinuousInterval},
            {"Disc", TvDataMarker::dmDiscreteInterval}, {"Blocks", TvDataMarker::dmCoreBlock},
            {"Core", TvDataMarker::dmSegment},      {"Spacers", TvDataMarker::dmSpacer}};
        for (const auto &[name, type] : kinds) {
            TvDataMarker *marker = markers.AddDataMarker(QString::fromLatin1(name), type);
            marker->setVisible(true);
            marker->setColor(0x00FF00FF);
            fMarkers[type] = marker;
        }
        // The images' rows refer to the project's.
        fProject->Save();
        TvFrameDim *tray = fProject->LogFormat().FrameDimContainer().AddFrame(QStringLiteral("Tray"), 1.5, 0.5, 0.05);
        for (TvImage *image : vAddTwoPhotographs(fProject->ImageContainer(), fDir)) {
            image->setFrameDim(tray);
            image->Geometry()->setPixPerMetre(1000.0);
            image->Geometry()->setCoreDiamM(0.06);
            image->Geometry()->setCoreOffsetM(0.0);
        }
        fImage = fProject->ImageContainer().Images()[0];
        fOtherImage = fProject->ImageContainer().Images()[1];
        fProject->Save();

        QImage picture(400, 200, QImage::Format_RGB32);
        picture.fill(QColor(60, 60, 60));
        fArea.AssignPicture(picture);
        fArea.setPassMouseMoveToControls(true);
        vShowWithViewport(fArea, QSize(400, 200));

        fSegments.setSegmentLog(&fProject->SegmentLog());
        fBlocks.setCoreBlockLog(&fProject->CoreBlockLog());
        fSpacers.setSpacerLog(&fProject->SpacerLog());
        TvKRItemLogs &items = fProject->ItemLogs();
        fStructures.setStructureLog(&items.StructureLog());
        fPoints.setPointItemLog(&items.PointItemLog());
        fFree.setFreeItemLog(&items.FreeItemLog());
        fEnds.setPointItemLog(&items.ContIntervalLog());
        fIntervals.setDiscreteIntervalLog(&items.DiscreteIntervalLog());
        fSegments.setItemSyncers({&fStructures, &fPoints, &fEnds, &fIntervals});
        showImage(fImage);
    }

    void showImage(TvImage *aImage)
    {
        fSegments.setImage(aImage);
        fBlocks.setImage(aImage);
        fSpacers.setImage(aImage);
        fStructures.setImage(aImage);
        fPoints.setImage(aImage);
        fFree.setImage(aImage);
        fEnds.setImage(aImage);
        fIntervals.setImage(aImage);
    }

    QString projectFile() const { return fDir.File(QStringLiteral("Hole 7/Hole 7.Quenhollow")); }
    TvDataMarker *marker(TvDataMarker::TvDataType aType) const { return fMarkers.at(aType); }
    TvKRItemLogs &items() const { return fProject->ItemLogs(); }

    // Elements as the logs place them (their rows written), for the views to show.
    TvSegment *segment(double aX0, double aX1, TvImage *aImage = nullptr)
    {
        TvSegment *s = fProject->SegmentLog().PlaceSegment(marker(TvDataMarker::dmSegment), aImage ? aImage : fImage,
                                                           {aX0, kRowY});
        s->setEndPoint({aX1, kRowY});
        s->setSelected(false);
        s->SaveToDB(fProject->Database());
        return s;
    }
    TvCoreBlock *block(double aX, double aDepthM)
    {
        TvCoreBlock *b =
            fProject->CoreBlockLog().PlaceCoreBlock(marker(TvDataMarker::dmCoreBlock), fImage, {aX, kRowY}, true);
        b->setCoreBlockDepthM(aDepthM);
        b->setSelected(false);
        b->SaveToDB(fProject->Database());
        return b;
    }

    // Control pixel of a bitmap position.
    QPoint at(const RvFPoint &aBitmap) const
    {
        const RvFPoint p = fArea.BitmapToControl(aBitmap);
        return QPoint(int(std::lround(p.X)), int(std::lround(p.Y)));
    }
    QPoint at(double aX, double aY = kRowY) const { return at(RvFPoint{aX, aY}); }
    QWidget *view() { return fArea.viewport(); }
    // Every gesture starts on a freshly painted picture, as the screen shows it.
    void press(const QPoint &aPos, Qt::MouseButton aButton = Qt::LeftButton, Qt::KeyboardModifiers aKeys = {})
    {
        vFrame(fArea);
        QTest::mousePress(view(), aButton, aKeys, aPos);
    }
    // A move onto the point the cursor already holds (where an earlier test may have left it) sends
    // no event, so the cursor comes from a pixel beside it.
    void move(const QPoint &aPos)
    {
        QTest::mouseMove(view(), aPos + QPoint(1, 0));
        QTest::mouseMove(view(), aPos);
    }
    void release(const QPoint &aPos, Qt::MouseButton aButton = Qt::LeftButton, Qt::KeyboardModifiers aKeys = {})
    {
        QTest::mouseRelease(view(), aButton, aKeys, aPos);
    }
    void click(const QPoint &aPos, Qt::MouseButton aButton = Qt::LeftButton, Qt::KeyboardModifiers aKeys = {})
    {
        press(aPos, aButton, aKeys);
        release(aPos, aButton, aKeys);
    }
    void drag(const QPoint &aFrom, const QPoint &aTo, Qt::MouseButton aButton = Qt::LeftButton)
    {
        press(aFrom, aButton);
        move(aFrom + (aTo - aFrom) / 2);
        move(aTo);
        release(aTo, aButton);
    }

    // The project as a second reader finds it in the file: what was written so far.
    std::unique_ptr<TvKRProject> stored() const
    {
        auto project = std::make_unique<TvKRProject>(RvProjectModelLinks{.fStoreLogFormats = &fStore});
        project->setFileName(projectFile());
        project->OpenFile(project->getFileName());
        project->Load();
        return project;
    }

    TestDir fDir;
    TvLogFormatContainer fStore;
    std::unique_ptr<TvKRProject> fProject = std::make_unique<TvKRProject>(RvProjectModelLinks{.fStoreLogFormats = &fStore});
    std::map<int, TvDataMarker *> fMarkers;
    TvImage *fImage = nullptr;
    TvImage *fOtherImage = nullptr;
    TvaGraphicsArea fArea;
    FakeDataInput fLink;
    TvSegmentGraphicViewSyncer fSegments{fArea, &fLink};
    TvCoreBlockGraphicViewSyncer fBlocks{fArea, &fLink};
    TvSpacerGraphicViewSyncer fSpacers{fArea, &fLink};
    TvStructureGraphicViewSyncer fStructures{*fArea.RootControl(), &fLink};
    TvaControl fItemLayer{*fArea.RootControl()};
    TvPointItemGraphicViewSyncer fPoints{fItemLayer, &fLink};
    TvFreeItemGraphicViewSyncer fFree{fItemLayer, &fLink};
    TvContIntervalEndPtGraphicViewSyncer fEnds{fItemLayer, &fLink};
    TvDiscreteIntervalGraphicViewSyncer fIntervals{fItemLayer, &fLink};
};
