#include "AppFixture.h"
#include "DialogScript.h"
#include "frmPlaceIntervals.h"
#include "maths/vekAngleConversions.h"
#include "persistence/vekNumberFormat.h"
#include "vekMainCommands.h"
#include "widgets/vekTKEdit.h"

#include <QAction>
#include <QCheckBox>
#include <QPushButton>
#include <QComboBox>
#include <QGroupBox>
#include <QRadioButton>

#include <functional>

// The project "Hole 3" with one tray image at 100 pixels a metre: a core block at 10.0 m and one
// segment of 45.5 m after it, so that the core runs from 10.000 to 55.500 m; a continuous-interval
// marker "Lith" with one interval logged at 20.0 m, a point marker "Samples".
class PlaceIntervalsCommand : public AppTest
{
protected:
    PlaceIntervalsCommand()
    {
        fImage = add(QStringLiteral("Tray 1.jpg"));
        fImage->setFrameDim(frame(0));
        fImage->Geometry()->setPixPerMetre(100);
        fImage->Geometry()->setCoreDiamM(2e-6);
        fImage->Geometry()->setCoreOffsetM(1e-6);
        TvDataMarkerContainer &markers = project().LogFormat().DataMarkerContainer();
        fBlocks = markers.AddDataMarker(QStringLiteral("Blocks"), TvDataMarker::dmCoreBlock);
        fCore = markers.AddDataMarker(QStringLiteral("Core"), TvDataMarker::dmSegment);
        markers.AddDataMarker(QStringLiteral("Samples"), TvDataMarker::dmPoint);
        fLith = markers.AddDataMarker(QStringLiteral("Lith"), TvDataMarker::dmContinuousInterval);
        project().CoreBlockLog().PlaceCoreBlock(fBlocks, fImage, {10, 100}, true)->setCoreBlockDepthM(10.0);
        fSegment = project().SegmentLog().PlaceSegment(fCore, fImage, {20, 100});
        fSegment->setEndPoint({4570, 100});
        fModel.ProjectContainer().SaveProject();
        project().Core().DoFullCalculation();
        project().ItemLogs().ContIntervalLog().PlaceEndPoint(fLith, fSegment, {1020, 100});
    }

    // A vertical survey of 45.5 m from a collar at 55.5 m: elevations from 55.500 down to 10.000.
    TvPathSurvey *addSurvey(int aStations = 2)
    {
        TvPathSurvey *survey = project().PathSurveyContainer().MakeNewPathSurvey(QStringLiteral("Gyro"), -90, 0);
        if (aStations > 1) {
            RvVector down;
            PlungeTrendToBoreholeDirection(-90, 0, down);
            survey->AddPathElement({45.5, down});
        }
        survey->CalculateInterpolants();
        survey->setRefGridCollarPosition({0, 0, 55.5});
        project().PathSurveyContainer().setActivePathSurvey(survey);
        return survey;
    }

    std::unique_ptr<Tfrm_PlaceIntervals> dialog()
    {
        auto dialog = std::make_unique<Tfrm_PlaceIntervals>();
        dialog->setModel(&fModel);
        return dialog;
    }
    static void chooseMarker(Tfrm_PlaceIntervals &aDialog, const QString &aName)
    {
        aDialog.cbxDataMarker->setCurrentIndex(aDialog.cbxDataMarker->findText(aName));
    }
    static QStringList fieldTexts(const Tfrm_PlaceIntervals &aDialog)
    {
        return {aDialog.edtTopBound->text(), aDialog.edtBottomBound->text(), aDialog.edtIntervalSpacing->text()};
    }

    // Runs the command with aChoose playing the user's part in the dialog.
    void placeWith(const std::function<void(Tfrm_PlaceIntervals &)> &aChoose)
    {
        vPlayDialogs(*fUi, aChoose);
        TvMainCommands(&fWindow, fModel).ProjectPlaceIntervals();
    }

    std::vector<TvContinuousIntervalEndPoint *> lith() const
    {
        std::vector<TvContinuousIntervalEndPoint *> endPoints;
        for (TvContinuousIntervalEndPoint *endPoint : project().ItemLogs().ContIntervalLog().Elements())
            if (endPoint->DataMarker() == fLith)
                endPoints.push_back(endPoint);
        return endPoints;
    }

    TvImage *fImage = nullptr;
    TvDataMarker *fBlocks = nullptr;
    TvDataMarker *fCore = nullptr;
    TvDataMarker *fLith = nullptr;
    TvSegment *fSegment = nullptr;
};

// The bounds come from the core's Std depths, or from the survey's elevations, which run the other
// way; a typed bound is valid between them with half a millimetre to spare on either side, and the
// spacing above 0. Each field is coloured by itself; OK follows all three.
TEST_F(PlaceIntervalsCommand, typedBoundsMustLieBetweenTheBoundsInEitherOrder)
{
    addSurvey();
    const struct Setup
    {
        const char *fName;
        bool fByElevation;
        QStringList fShown;
    } setups[] = {
        {"by Std depth", false, {QStringLiteral("10.000"), QStringLiteral("55.500"), QStringLiteral("15")}},
        {"by elevation", true, {QStringLiteral("55.500"), QStringLiteral("10.000"), QStringLiteral("15")}},
    };
    const struct Case
    {
        int fField; // 0 first depth, 1 boundary, 2 spacing
        const char *fText;
        bool fValid;
    } cases[] = {
        {0, "55.5004", true}, {0, "55.5006", false}, {1, "55.5004", true}, {1, "55.5006", false},
        {0, "9.9996", true},  {0, "9.9994", false},  {0, "30", true},      {0, " 30.25 ", true},
        {0, "abc", false},    {0, "", false},        {0, "1,000", false},  {0, "nan", false},
        {1, "inf", false},    {2, "0", false},       {2, "-1", false},     {2, "0.5", true},
        {2, "x", false},
    };
    for (const Setup &setup : setups) {
        SCOPED_TRACE(setup.fName);
        auto d = dialog();
        (setup.fByElevation ? d->rbUseElevation : d->rbUseBoreholeDepth)->setChecked(true);
        chooseMarker(*d, QStringLiteral("Lith"));
        ASSERT_EQ(fieldTexts(*d), setup.fShown);
        d->UpdateActions();
        EXPECT_TRUE(d->actnPlaceInterval->isEnabled()) << "the bounds as shown are valid";
        TvTKEdit *fields[] = {d->edtTopBound, d->edtBottomBound, d->edtIntervalSpacing};
        for (const Case &c : cases) {
            SCOPED_TRACE(c.fText);
            for (int i = 0; i < 3; ++i)
                fields[i]->setText(setup.fShown[i]);
            fields[c.fField]->setText(QString::fromLatin1(c.fText));
            d->UpdateActions();
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(fields[i]->Color(), QColor(i != c.fField || c.fValid ? Qt::white : Qt::red)) << "field " << i;
            EXPECT_EQ(d->actnPlaceInterval->isEnabled(), c.fValid);
            EXPECT_EQ(d->btnOK->isEnabled(), c.fValid);
        }
        // Start equal to end lays out nothing: both are marked.
        d->edtTopBound->setText(QStringLiteral("20"));
        d->edtBottomBound->setText(QStringLiteral("20.000"));
        d->UpdateActions();
        EXPECT_EQ(d->edtTopBound->Color(), QColor(Qt::red));
        EXPECT_EQ(d->edtBottomBound->Color(), QColor(Qt::red));
        EXPECT_FALSE(d->actnPlaceInterval->isEnabled());
    }
}

// Without a survey, or with one whose single station gives no path, elevation offers nothing: the
// interval group is disabled with every field "0". Going back to borehole depth gives the core's
// bounds again.
TEST_F(PlaceIntervalsCommand, elevationWithoutAUsableSurveyOffersNoInterval)
{
    const struct
    {
        const char *fName;
        int fStations;
    } cases[] = {{"no survey", 0}, {"a survey of one station", 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fName);
        if (c.fStations > 0)
            addSurvey(c.fStations);
        auto d = dialog();
        chooseMarker(*d, QStringLiteral("Lith"));
        EXPECT_TRUE(d->gbxInterval->isEnabled());
        EXPECT_FALSE(d->cbxPathSurvey->isEnabled()) << "the survey list belongs to elevation";
        d->rbUseElevation->setChecked(true);
        EXPECT_TRUE(d->cbxPathSurvey->isEnabled());
        EXPECT_EQ(d->cbxPathSurvey->count(), c.fStations > 0 ? 1 : 0);
        EXPECT_FALSE(d->gbxInterval->isEnabled());
        EXPECT_FALSE(d->edtTopBound->isEnabled());
        EXPECT_EQ(fieldTexts(*d), (QStringList{QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")}));
        d->UpdateActions();
        EXPECT_FALSE(d->actnPlaceInterval->isEnabled());
        d->PlaceIntervalClick();
        EXPECT_FALSE(d->UserClickedOK());

        d->rbUseBoreholeDepth->setChecked(true);
        EXPECT_TRUE(d->gbxInterval->isEnabled());
        EXPECT_EQ(fieldTexts(*d), (QStringList{QStringLiteral("10.000"), QStringLiteral("55.500"), QStringLiteral("15")}));
    }
}

// Only continuous-interval markers are offered, none chosen at first; a log format without any
// leaves the list empty and OK disabled.
TEST_F(PlaceIntervalsCommand, onlyContinuousIntervalMarkersAreOffered)
{
    auto d = dialog();
    ASSERT_EQ(d->cbxDataMarker->count(), 1);
    EXPECT_EQ(d->cbxDataMarker->itemText(0), QStringLiteral("Lith"));
    EXPECT_EQ(d->cbxDataMarker->currentIndex(), -1);
    d->UpdateActions();
    EXPECT_FALSE(d->actnPlaceInterval->isEnabled()) << "no marker chosen yet";

    fModel.ProjectContainer().CloseProject();
    TvLogFormat *bare = fModel.getLogFormatContainer()->AddLogFormat(QStringLiteral("Bare"));
    bare->DataMarkerContainer().AddDataMarker(QStringLiteral("Core"), TvDataMarker::dmSegment);
    fModel.ProjectContainer().MakeNewProject(fDir.File(QStringLiteral("Hole 4/Hole 4.Quenhollow")), *bare);
    auto bareDialog = dialog();
    EXPECT_EQ(bareDialog->cbxDataMarker->count(), 0);
    bareDialog->UpdateActions();
    EXPECT_FALSE(bareDialog->actnPlaceInterval->isEnabled());
}

// Std and Stacked depths differ where a run gained core; the bounds follow the depth kind chosen.
TEST_F(PlaceIntervalsCommand, switchingStandardAndStackedRecomputesTheBounds)
{
    // A block at 50 m after the 45.5 m of core: stacked upward from it the run starts at 4.5 m.
    project().CoreBlockLog().PlaceCoreBlock(fBlocks, fImage, {4580, 100}, true)->setCoreBlockDepthM(50.0);
    project().SegmentLog().PlaceSegment(fCore, fImage, {4590, 100})->setEndPoint({4690, 100});
    project().Core().DoFullCalculation();
    TvCore &core = project().Core();
    ASSERT_NEAR(core.StartDepthM(true), 4.5, 1e-3);
    ASSERT_NEAR(core.StartDepthM(false), 10.0, 1e-6);

    auto d = dialog();
    EXPECT_DOUBLE_EQ(d->TopBound(), core.StartDepthM(false));
    EXPECT_DOUBLE_EQ(d->BottomBound(), core.EndDepthM(false));
    d->edtIntervalSpacing->setText(QStringLiteral("2"));
    d->rbUseStackedDepth->setChecked(true);
    EXPECT_DOUBLE_EQ(d->TopBound(), core.StartDepthM(true));
    EXPECT_DOUBLE_EQ(d->BottomBound(), core.EndDepthM(true));
    EXPECT_EQ(fieldTexts(*d), (QStringList{vFormatFloat(core.StartDepthM(true), 3), vFormatFloat(core.EndDepthM(true), 3),
                                           QStringLiteral("15")}));
    d->rbUseStdDepth->setChecked(true);
    EXPECT_EQ(d->edtTopBound->text(), vFormatFloat(core.StartDepthM(false), 3));
}

// A spacing of 1 mm over the 45.5 m of core asks for 45,501 markers: refused with a message that
// names the limit, the dialog stays open and nothing is placed or cleared.
TEST_F(PlaceIntervalsCommand, aSpacingThatPlacesTooManyMarkersIsRefused)
{
    const std::vector<TvContinuousIntervalEndPoint *> before = lith();
    bool stayedOpen = false;
    placeWith([&](Tfrm_PlaceIntervals &aDialog) {
        chooseMarker(aDialog, QStringLiteral("Lith"));
        aDialog.ckClearExistingData->setChecked(true);
        aDialog.edtIntervalSpacing->setText(QStringLiteral("0.001"));
        aDialog.UpdateActions();
        EXPECT_TRUE(aDialog.actnPlaceInterval->isEnabled()) << "the field itself is a valid spacing";
        aDialog.PlaceIntervalClick();
        stayedOpen = !aDialog.UserClickedOK() && aDialog.result() != QDialog::Accepted;
    });
    EXPECT_TRUE(stayedOpen);
    ASSERT_EQ(fUi->fMessages.size(), 1) << "refused before clearing is asked about";
    EXPECT_TRUE(fUi->fMessages[0].contains(QStringLiteral("45501"))) << fUi->fMessages[0].toStdString();
    EXPECT_TRUE(fUi->fMessages[0].contains(QStringLiteral("at most 10000"))) << fUi->fMessages[0].toStdString();
    EXPECT_EQ(lith(), before);
}

// Clearing is confirmed first: No keeps the dialog open and the intervals as they are; Yes clears
// and places every 5 m from 10 m, the core is recalculated (the intervals chain in core order), and
// the project file holds the new intervals without a save.
TEST_F(PlaceIntervalsCommand, clearingIsConfirmedAndWhatIsPlacedIsInTheFileAtOnce)
{
    const std::vector<TvContinuousIntervalEndPoint *> before = lith();
    ASSERT_EQ(before.size(), 1u);
    const auto choose = [](Tfrm_PlaceIntervals &aDialog) {
        chooseMarker(aDialog, QStringLiteral("Lith"));
        aDialog.ckClearExistingData->setChecked(true);
        aDialog.edtIntervalSpacing->setText(QStringLiteral("5"));
        aDialog.PlaceIntervalClick();
    };
    fUi->fMessageAnswers = {QMessageBox::No};
    bool stayedOpen = false;
    placeWith([&](Tfrm_PlaceIntervals &aDialog) {
        choose(aDialog);
        stayedOpen = !aDialog.UserClickedOK();
    });
    EXPECT_TRUE(stayedOpen);
    ASSERT_EQ(fUi->fMessages.size(), 1);
    EXPECT_EQ(fUi->fMessages[0], QStringLiteral("Clear existing data? Logged \"Lith\" markers deleted before placing: 1."));
    EXPECT_EQ(lith(), before);

    fUi->fMessageAnswers = {QMessageBox::Yes};
    placeWith(choose);
    std::vector<TvContinuousIntervalEndPoint *> placed = lith();
    ASSERT_EQ(placed.size(), 10u) << "10, 15, ... 55 m";
    std::sort(placed.begin(), placed.end(),
              [](const auto *aA, const auto *aB) { return aA->StdDepthM() < aB->StdDepthM(); });
    for (size_t i = 0; i < placed.size(); ++i) {
        EXPECT_NEAR(placed[i]->StdDepthM(), 10.0 + 5.0 * double(i), 1e-6);
        EXPECT_EQ(placed[i]->StartPoint(), i == 0 ? nullptr : placed[i - 1]);
    }

    TvKRProject stored;
    stored.setFileName(project().getFileName());
    stored.OpenFile(stored.getFileName());
    stored.Load();
    int storedLith = 0;
    for (const TvContinuousIntervalEndPoint *endPoint : stored.ItemLogs().ContIntervalLog().Elements())
        storedLith += endPoint->DataMarker() && endPoint->DataMarker()->Name() == QStringLiteral("Lith");
    EXPECT_EQ(storedLith, 10);
}

// Cancel places nothing.
TEST_F(PlaceIntervalsCommand, cancelPlacesNothing)
{
    const std::vector<TvContinuousIntervalEndPoint *> before = lith();
    placeWith([](Tfrm_PlaceIntervals &aDialog) {
        chooseMarker(aDialog, QStringLiteral("Lith"));
        aDialog.reject();
    });
    EXPECT_EQ(lith(), before);
}
