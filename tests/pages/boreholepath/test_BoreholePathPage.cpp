#include "frmBoreholePathDialogs.h"
#include "frmTabBoreholePath.h"
#include "vekPathViews.h"
#include "vekImportDialogParts.h"

#include "model/ModelFakes.h"
#include "TestSupport.h"
#include "logformats/vekLogFormatStore.h"
#include "logformats/vekPathSurveys.h"
#include "logformats/vekTemplates.h"
#include "maths/vekAngleConversions.h"
#include "persistence/vekSQLite.h"
#include "persistence/vekStream.h"
#include "picture/vek2DPlot.h"
#include "picture/vekGraphicsNodes.h"
#include "project/vekKRProject.h"
#include "project/vekKRProjectContainer.h"
#include "project/vekModel.h"
#include "spreadsheets/vekWorkbookWriter.h"

#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>

namespace {

using TvDialogStep = std::function<int(QDialog &)>;

// The three-field query answered with aValues and OK.
// Selects one row as a plain click would. QTableView::selectRow reads the keyboard modifiers the
// application believes are held, which an earlier test's key events may have left behind.
void selectOnly(QTableView &aView, int aRow)
{
    aView.selectionModel()->select(aView.model()->index(aRow, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

TvDialogStep answerFields(const QStringList &aValues)
{
    return [aValues](QDialog &aDialog) {
        for (int i = 0; i < aValues.size(); ++i) {
            auto *box = aDialog.findChild<QLineEdit *>(QStringLiteral("edtValue%1").arg(i));
            if (!box)
                return int(QDialog::Rejected);
            box->setText(aValues[i]);
        }
        return int(QDialog::Accepted);
    };
}

// A dialog of type T played by aPlay, which returns the result code.
template <typename T>
TvDialogStep play(std::function<int(T &)> aPlay)
{
    return [aPlay](QDialog &aDialog) {
        auto *dialog = dynamic_cast<T *>(&aDialog);
        EXPECT_NE(dialog, nullptr) << "another dialog came up: " << aDialog.windowTitle().toStdString();
        return dialog ? aPlay(*dialog) : int(QDialog::Rejected);
    };
}

bool isRed(const QWidget *aField) { return aField->palette().color(QPalette::Base) == QColor(Qt::red); }

// The page on a model whose project "Hole 7" is open, with a second map grid "Mine" in its log format.
class BoreholePathPage : public TestUserFolders, public ::testing::Test
{
protected:
    BoreholePathPage()
    {
        fModel.Load();
        TvLogFormat *format = fModel.getLogFormatContainer()->AddLogFormat(QStringLiteral("Format"));
        format->MapGridContainer().AddMapGrid(QStringLiteral("Mine"), RvVector{1000.0, 2000.0, 0.0}, 0.0);
        fModel.ProjectContainer().MakeNewProject(fDir.File(QStringLiteral("Hole 7/Hole 7.Quenhollow")), *format);
        fPage.setModel(&fModel);
        fUi->fOnExecDialog = [this](QDialog &aDialog) {
            if (fSteps.empty()) {
                ADD_FAILURE() << "unexpected dialog " << aDialog.windowTitle().toStdString();
                return int(QDialog::Rejected);
            }
            TvDialogStep step = std::move(fSteps.front());
            fSteps.pop_front();
            return step(aDialog);
        };
    }
    ~BoreholePathPage() override { fPage.setModel(nullptr); }

    TvKRProject &project() const { return *fModel.ProjectContainer().Project(); }
    TvPathSurveyContainer &surveys() const { return project().PathSurveyContainer(); }
    TvMapGrid *grid(int aIdx) const { return project().LogFormat().MapGridContainer().MapGrids()[aIdx]; }

    // A survey with stations at the depths given, all pointing along one plunge and trend.
    TvPathSurvey *addSurvey(const QString &aName, std::initializer_list<double> aDepths, double aPlunge = -60,
                            double aTrend = 45, TvColor aColor = 0x000000FF)
    {
        TvPathSurvey *survey = surveys().MakeNewPathSurvey(aName, aPlunge, aTrend);
        survey->BlockTransmit([&] {
            for (double depth : aDepths) {
                RvVector direction;
                PlungeTrendToBoreholeDirection(aPlunge, aTrend, direction);
                survey->AddPathElement(TvPathElement(depth, direction));
            }
            survey->CalculateInterpolants();
            survey->setColor(aColor);
        });
        return survey;
    }

    // The surveys as the project's file holds them now, read back by a container of their own.
    QStringList storedSurveyNames() const
    {
        TvDBPathSurveyContainer stored(project().LogFormat().MapGridContainer(), &project());
        stored.LoadFromDB(project().Database());
        QStringList names;
        for (const TvPathSurvey *survey : stored.PathSurveys())
            names << survey->Name() + QStringLiteral(":%1").arg(survey->PathElements().size());
        return names;
    }

    QStringList listedNames() const
    {
        QStringList names;
        for (int row = 0; row < fPage.ListView->rowCount(); ++row)
            names << fPage.ListView->item(row, 0)->text();
        return names;
    }
    int selectedRow() const { return fPage.PathViewSyncer()->ListViewSyncer().SelectedRow(); }
    void expectSteps(std::initializer_list<TvDialogStep> aSteps) { fSteps.assign(aSteps.begin(), aSteps.end()); }

    ScopedScriptedUi fUi;
    std::deque<TvDialogStep> fSteps;
    TvModel fModel{nullptr};
    Tfrm_TabBoreholePath fPage;
};

TEST_F(BoreholePathPage, withNoProjectEverythingIsEmptyAndDisabled)
{
    addSurvey(QStringLiteral("A"), {50});
    fModel.ProjectContainer().CloseProject();
    fPage.UpdateActions();
    for (QAction *action : {fPage.actnCollarCoords, fPage.actnImportSurvey, fPage.actnCreateSurvey, fPage.actnViewValues,
                            fPage.actnDelete, fPage.actnEditProperties, fPage.actnMoveUp, fPage.actnMoveDown})
        EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
    EXPECT_EQ(fPage.ListView->rowCount(), 0);
    EXPECT_EQ(fPage.CbxActiveSurvey->count(), 0);
    EXPECT_FALSE(fPage.CbxActiveSurvey->isEnabled());
    for (Tv2DPlot *plot : {fPage.ENPlot, fPage.ZEPlot, fPage.ZNPlot}) {
        EXPECT_EQ(plot->XAxis()->MinVal(), 0.0);
        EXPECT_EQ(plot->XAxis()->MaxVal(), 1.0);
        EXPECT_EQ(plot->YAxis()->MinVal(), 0.0);
        EXPECT_EQ(plot->YAxis()->MaxVal(), 1.0);
    }
}

TEST_F(BoreholePathPage, createdSurveyIsListedActiveStoredAndOpenedForStations)
{
    int rowsShown = -1;
    expectSteps({answerFields({QStringLiteral("Deep"), QStringLiteral("-60"), QStringLiteral("45")}),
                 play<Tfrm_TBPPathEdit>([&](Tfrm_TBPPathEdit &aDialog) {
                     rowsShown = aDialog.grdPath->model()->rowCount();
                     return int(QDialog::Accepted);
                 })});
    fPage.actnCreateSurvey->trigger();

    EXPECT_TRUE(fSteps.empty());
    EXPECT_EQ(rowsShown, 1);
    EXPECT_EQ(listedNames(), QStringList{QStringLiteral("Deep")});
    ASSERT_EQ(surveys().PathSurveys().Count(), 1);
    EXPECT_EQ(surveys().ActivePathSurvey(), surveys().PathSurveys()[0]);
    EXPECT_EQ(fPage.CbxActiveSurvey->currentText(), QStringLiteral("Deep"));
    EXPECT_EQ(storedSurveyNames(), QStringList{QStringLiteral("Deep:1")});
    // One station makes no line yet.
    EXPECT_TRUE(fPage.PathViewSyncer()->Plot(0).Views()[0]->PathPoints().size() <= 1);
}

TEST_F(BoreholePathPage, createdSurveyTakesTheProjectsCollarAtOnce)
{
    project().SetCollarCoordinates(RvVector{10.0, 20.0, 300.0}, grid(0));
    expectSteps({answerFields({QStringLiteral("Deep"), QStringLiteral("-90"), QStringLiteral("0")}),
                 [](QDialog &) { return int(QDialog::Accepted); }});
    fPage.CreateSurvey();
    ASSERT_EQ(surveys().PathSurveys().Count(), 1);
    const RvVector collar = surveys().PathSurveys()[0]->StdGridCollarPosition();
    EXPECT_DOUBLE_EQ(collar.X, 10.0);
    EXPECT_DOUBLE_EQ(collar.Y, 20.0);
    EXPECT_DOUBLE_EQ(collar.Z, 300.0);
}

TEST_F(BoreholePathPage, collarDirectionThatIsNoNumberCreatesNothing)
{
    const char *const refused[][2] = {{"abc", "45"}, {"-60", ""}, {"1,5", "45"}, {"nan", "45"}, {"-60", "inf"}};
    for (const auto &[plunge, trend] : refused) {
        fUi->fMessages.clear();
        expectSteps({answerFields({QStringLiteral("Deep"), QString::fromLatin1(plunge), QString::fromLatin1(trend)})});
        fPage.CreateSurvey();
        EXPECT_EQ(fUi->fMessages, QStringList{QStringLiteral("Error calculating collar direction")}) << plunge << trend;
        EXPECT_EQ(surveys().PathSurveys().Count(), 0) << plunge << trend;
        EXPECT_TRUE(fSteps.empty());
    }
}

TEST_F(BoreholePathPage, pathDataDialogAddsRefusesAndDeletesStations)
{
    TvPathSurvey *survey = surveys().MakeNewPathSurvey(QStringLiteral("Deep"), -60, 45);
    int changes = 0;
    Tfrm_TBPPathEdit dialog(*survey, [&] { ++changes; });
    const auto add = [&](const QStringList &aValues) {
        expectSteps({answerFields(aValues)});
        dialog.btnAdd->click();
    };

    add({QStringLiteral("10"), QStringLiteral("-60"), QStringLiteral("45")});
    add({QStringLiteral("20"), QStringLiteral("-55"), QStringLiteral("50")});
    EXPECT_EQ(dialog.grdPath->model()->rowCount(), 3);
    EXPECT_EQ(changes, 2);
    RvVector position;
    EXPECT_TRUE(survey->TryRefPositionAtDepth(15.0, position));

    // A repeated depth, a negative one and text that is no number are all refused the same way.
    for (const QStringList &refused : {QStringList{"10", "-60", "45"}, QStringList{"-1", "-60", "45"},
                                       QStringList{"30", "x", "45"}, QStringList{"30", "-60", "1,5"}}) {
        dialog.memLog->clear();
        add(refused);
        EXPECT_EQ(dialog.memLog->toPlainText(), QStringLiteral("Error adding path element to survey path."))
            << refused.join(' ').toStdString();
    }
    EXPECT_EQ(dialog.grdPath->model()->rowCount(), 3);
    EXPECT_EQ(changes, 2);

    // Deleting the deepest station shortens the path: its interpolants are made again.
    selectOnly(*dialog.grdPath, 2);
    dialog.btnDelete->click();
    ASSERT_EQ(survey->PathElements().size(), 2u);
    EXPECT_DOUBLE_EQ(survey->MaxDepth(), 10.0);
    EXPECT_TRUE(survey->TryRefPositionAtDepth(10.0, position));
    EXPECT_FALSE(survey->TryRefPositionAtDepth(15.0, position));
    EXPECT_EQ(changes, 3);
}

// A direction typed into Create Survey or Add is taken only as typed: a plunge beyond -90..90 or a
// trend beyond 0..360 would be stored as another direction (a plunge of 95 turns the hole round), and
// text that is no number dropped every field. OK stays greyed, a line says why, and the fields keep
// what was typed until it is mended.
TEST_F(BoreholePathPage, directionWindowsKeepWhatWasTypedAndSayWhyOKIsGreyed)
{
    struct Refused
    {
        const char *fPlunge;
        const char *fTrend;
        const char *fSays;
    };
    const Refused refused[] = {
        {"95", "48", "The plunge lies outside -90 to 90."}, {"-95", "45", "The plunge lies outside -90 to 90."},
        {"-60", "400", "The trend lies outside 0 to 360."}, {"-60", "120,5", "The trend is not a number."},
        {"abc", "45", "The plunge is not a number."},        {"", "", "The plunge is not a number.\nThe trend is not a number."},
    };
    // Types aFirst and each refused direction in turn, checks OK and the line, then mends the direction
    // to -60/45 and presses OK.
    const auto typeRefusedThenMend = [&](const QString &aFirst) {
        return [&, aFirst](QDialog &aDialog) {
            auto *first = aDialog.findChild<QLineEdit *>(QStringLiteral("edtValue0"));
            auto *plunge = aDialog.findChild<QLineEdit *>(QStringLiteral("edtValue1"));
            auto *trend = aDialog.findChild<QLineEdit *>(QStringLiteral("edtValue2"));
            auto *ok = aDialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
            auto *why = aDialog.findChild<QLabel *>(QStringLiteral("lblWhyGreyed"));
            EXPECT_TRUE(first && plunge && trend && ok && why);
            if (!first || !plunge || !trend || !ok || !why)
                return int(QDialog::Rejected);
            first->setText(aFirst);
            for (const Refused &r : refused) {
                plunge->setText(QString::fromLatin1(r.fPlunge));
                trend->setText(QString::fromLatin1(r.fTrend));
                EXPECT_FALSE(ok->isEnabled()) << r.fPlunge << " " << r.fTrend;
                EXPECT_TRUE(why->isVisibleTo(&aDialog));
                EXPECT_EQ(why->text(), QString::fromLatin1(r.fSays));
                ok->click();
                EXPECT_EQ(aDialog.result(), int(QDialog::Rejected)) << "a greyed OK takes nothing";
                EXPECT_EQ(first->text(), aFirst) << "what was typed stays";
            }
            plunge->setText(QStringLiteral("-60"));
            trend->setText(QStringLiteral("45"));
            EXPECT_TRUE(ok->isEnabled());
            EXPECT_FALSE(why->isVisibleTo(&aDialog));
            ok->click();
            return aDialog.result();
        };
    };
    const auto pointsAs = [](const RvVector &aDirection, double aPlunge, double aTrend) {
        double plunge = 0.0, trend = 0.0;
        BoreholeDirectionToPlungeTrend(aDirection, plunge, trend);
        EXPECT_NEAR(plunge, aPlunge, 1e-9);
        EXPECT_NEAR(trend, aTrend, 1e-9);
    };

    expectSteps({typeRefusedThenMend(QStringLiteral("Deep")), [](QDialog &) { return int(QDialog::Accepted); }});
    fPage.CreateSurvey();
    EXPECT_TRUE(fSteps.empty());
    EXPECT_EQ(fUi->fMessages, QStringList());
    ASSERT_EQ(surveys().PathSurveys().Count(), 1);
    TvPathSurvey &survey = *surveys().PathSurveys()[0];
    EXPECT_EQ(survey.Name(), QStringLiteral("Deep"));
    ASSERT_EQ(survey.PathElements().size(), 1u);
    pointsAs(survey.PathElements()[0].Vector, -60.0, 45.0);

    Tfrm_TBPPathEdit dialog(survey, [] {});
    expectSteps({typeRefusedThenMend(QStringLiteral("30"))});
    dialog.btnAdd->click();
    EXPECT_TRUE(fSteps.empty());
    EXPECT_EQ(dialog.memLog->toPlainText(), QStringLiteral("Calculated interpolants."));
    ASSERT_EQ(survey.PathElements().size(), 2u);
    EXPECT_DOUBLE_EQ(survey.PathElements()[1].Depth, 30.0);
    pointsAs(survey.PathElements()[1].Vector, -60.0, 45.0);
}

TEST_F(BoreholePathPage, viewValuesStoresAddedStationsAtOnce)
{
    TvPathSurvey *survey = addSurvey(QStringLiteral("A"), {});
    fPage.PathViewSyncer()->setSelectedPathSurvey(survey);
    expectSteps({play<Tfrm_TBPPathEdit>([&](Tfrm_TBPPathEdit &aDialog) {
                     fSteps.push_back(answerFields({QStringLiteral("25"), QStringLiteral("-60"), QStringLiteral("45")}));
                     aDialog.btnAdd->click();
                     return int(QDialog::Accepted);
                 })});
    fPage.actnViewValues->trigger();
    EXPECT_EQ(storedSurveyNames(), QStringList{QStringLiteral("A:2")});
}

// A workbook with one sheet "Shots" of depth, plunge and azimuth rows under a heading row.
QString writeSurveyWorkbook(const TestDir &aDir, const QString &aName)
{
    TvWorkbookWriter book(1);
    book.TryRenameSheet(0, QStringLiteral("Shots"));
    book.SetText(0, 1, 1, QStringLiteral("Depth"), 0);
    const double rows[][3] = {{0, -60, 45}, {30, -58, 46}, {60, -55, 48}};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            book.SetNumber(0, row + 2, col + 1, rows[row][col], 0);
    const QString file = aDir.File(aName);
    book.Save(file);
    return file;
}

TEST_F(BoreholePathPage, importDialogNeedsEveryFieldValidAndAChoiceOfConventionAndGrid)
{
    Tfrm_TBPPathImport dialog(surveys(), writeSurveyWorkbook(fDir, QStringLiteral("Shots.xlsx")), {});
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Import Path Surveys: Shots.xlsx"));
    EXPECT_EQ(dialog.edtSurveyName->text(), QStringLiteral("Shots - Shots"));
    // Nothing is chosen for the user.
    EXPECT_EQ(dialog.cbxPlungeConvention->currentIndex(), -1);
    EXPECT_EQ(dialog.cbxMapGrid->currentIndex(), -1);
    EXPECT_FALSE(dialog.btnImport->isEnabled());
    EXPECT_TRUE(isRed(dialog.cbxPlungeConvention));
    dialog.cbxPlungeConvention->setCurrentIndex(1);
    dialog.cbxMapGrid->setCurrentIndex(0);
    dialog.edtStartRow->setText(QStringLiteral("2"));
    EXPECT_TRUE(dialog.btnImport->isEnabled());

    struct Case {
        QLineEdit *field;
        const char *text;
    };
    const Case refused[] = {{dialog.edtStartRow, "0"},   {dialog.edtStartRow, "-3"}, {dialog.edtStartRow, "1,5"},
                            {dialog.edtStartRow, ""},    {dialog.edtDepthCol, "1"},  {dialog.edtDepthCol, ""},
                            {dialog.edtPlungeCol, "A1"}, {dialog.edtAzimuthCol, "XFD"}};
    for (const Case &c : refused) {
        const QString before = c.field->text();
        c.field->setText(QString::fromLatin1(c.text));
        EXPECT_FALSE(dialog.btnImport->isEnabled()) << c.text;
        EXPECT_TRUE(isRed(c.field)) << c.text;
        c.field->setText(before);
        EXPECT_FALSE(isRed(c.field)) << c.text;
    }
    EXPECT_TRUE(dialog.btnImport->isEnabled());
}

TEST_F(BoreholePathPage, importedSurveyIsNamedUniquelyTakesTheCollarAndIsStoredAtOnce)
{
    addSurvey(QStringLiteral("Shots - Shots"), {30});
    project().SetCollarCoordinates(RvVector{5.0, 6.0, 70.0}, grid(0));
    fUi->fFileToOpen = writeSurveyWorkbook(fDir, QStringLiteral("Shots.xlsx"));
    QString log;
    expectSteps({play<Tfrm_TBPPathImport>([&](Tfrm_TBPPathImport &aDialog) {
        aDialog.cbxPlungeConvention->setCurrentIndex(0);
        aDialog.cbxMapGrid->setCurrentIndex(1);
        aDialog.edtStartRow->setText(QStringLiteral("2"));
        aDialog.btnImport->click();
        log = aDialog.memLog->toPlainText();
        return int(QDialog::Accepted);
    })});
    fPage.actnImportSurvey->trigger();

    ASSERT_EQ(surveys().PathSurveys().Count(), 2);
    const TvPathSurvey &imported = *surveys().PathSurveys()[1];
    EXPECT_EQ(imported.Name(), QStringLiteral("Shots - Shots (1)"));
    EXPECT_EQ(imported.PathElements().size(), 3u);
    EXPECT_EQ(imported.MapGrid(), grid(1));
    EXPECT_DOUBLE_EQ(imported.StdGridCollarPosition().Z, 70.0);
    EXPECT_DOUBLE_EQ(imported.StdGridCollarPosition().X, 5.0);
    EXPECT_FALSE(log.isEmpty());
    EXPECT_EQ(storedSurveyNames(), (QStringList{QStringLiteral("Shots - Shots:2"), QStringLiteral("Shots - Shots (1):3")}));
    // With surveys and none active, the first becomes active.
    EXPECT_EQ(surveys().ActivePathSurvey(), surveys().PathSurveys()[0]);
}

TEST_F(BoreholePathPage, importOfRowsThatGiveNoStationAddsNoSurvey)
{
    int imported = 0;
    Tfrm_TBPPathImport dialog(surveys(), writeSurveyWorkbook(fDir, QStringLiteral("Shots.xlsx")),
                              [&](TvPathSurvey *) { ++imported; });
    dialog.cbxPlungeConvention->setCurrentIndex(0);
    dialog.cbxMapGrid->setCurrentIndex(0);
    // Row 1 holds the heading alone; from row 5 on there is nothing.
    for (const char *startRow : {"5", "1"}) {
        dialog.edtStartRow->setText(QString::fromLatin1(startRow));
        dialog.edtDepthCol->setText(QStringLiteral("A"));
        dialog.btnImport->click();
    }
    EXPECT_EQ(surveys().PathSurveys().Count(), 1) << "the second import reads rows 2 to 4 past the heading";
    EXPECT_EQ(imported, 1);
    EXPECT_TRUE(dialog.memLog->toPlainText().contains(QStringLiteral("Successfully imported 0 rows.")));
}

// Cancel in the progress window stops the import and leaves no survey, neither in the list nor in
// the project file.
TEST_F(BoreholePathPage, aCancelledImportAddsNoSurvey)
{
    int imported = 0;
    Tfrm_TBPPathImport dialog(surveys(), writeSurveyWorkbook(fDir, QStringLiteral("Shots.xlsx")),
                              [&](TvPathSurvey *) { ++imported; });
    dialog.cbxPlungeConvention->setCurrentIndex(0);
    dialog.cbxMapGrid->setCurrentIndex(0);
    dialog.edtStartRow->setText(QStringLiteral("2"));
    // The progress window lets events through as soon as the import begins.
    int cancels = 0;
    vClickWhenShown(&Tfrm_ImportProgress::btnCancel, cancels);
    dialog.btnImport->click();
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(surveys().PathSurveys().Count(), 0);
    EXPECT_EQ(imported, 0);
    EXPECT_TRUE(storedSurveyNames().isEmpty());
    EXPECT_TRUE(dialog.memLog->toPlainText().contains(QStringLiteral("Import cancelled: no survey was imported.")));

    // Let run, the same import adds the survey.
    dialog.btnImport->click();
    EXPECT_EQ(surveys().PathSurveys().Count(), 1);
    EXPECT_EQ(imported, 1);
}

TEST_F(BoreholePathPage, unreadableWorkbookIsReportedAndImportsNothing)
{
    fUi->fFileToOpen = fDir.File(QStringLiteral("broken.xlsx"));
    writeFile(fUi->fFileToOpen, QByteArray("not a workbook"));
    fPage.actnImportSurvey->trigger();
    EXPECT_EQ(fUi->fMessages.size(), 1);
    EXPECT_EQ(surveys().PathSurveys().Count(), 0);
}

TEST_F(BoreholePathPage, listPlotsAndSelectionFollowEachOther)
{
    TvPathSurvey *a = addSurvey(QStringLiteral("A"), {100}, -60, 45, 0x000000FF);
    TvPathSurvey *b = addSurvey(QStringLiteral("B"), {100}, -30, 200, 0x00FF0000);
    fPage.resize(900, 600);
    fPage.show();
    QApplication::processEvents();

    // Selecting a row brings its polyline to the front of every plot.
    selectOnly(*fPage.ListView, 0);
    EXPECT_EQ(fPage.PathViewSyncer()->SelectedPathSurvey(), a);
    for (int type = 0; type < 3; ++type) {
        const TvPath2DSyncer &plot = fPage.PathViewSyncer()->Plot(type);
        EXPECT_EQ(plot.PathViewParent().Children().back(), &plot.ViewOf(a)->Graph()) << type;
    }

    // The plot's axes hold both paths; B's line is drawn in its colour where its stations lie.
    Tv2DPlot &plot = *fPage.ENPlot;
    const TvPath2DView &viewB = *fPage.PathViewSyncer()->Plot(0).ViewOf(b);
    ASSERT_EQ(viewB.PathPoints().size(), 2u);
    EXPECT_LE(plot.XAxis()->MinVal(), viewB.MinX());
    EXPECT_GE(plot.XAxis()->MaxVal(), viewB.MaxX());
    const RvFPoint end = viewB.PathPoints().back();
    const QPoint endPixel(plot.XAxis()->ValToPixel(end.X), plot.YAxis()->ValToPixel(end.Y));
    const QImage shown = plot.viewport()->grab().toImage();
    EXPECT_EQ(QColor(shown.pixel(endPixel)), QColor(Qt::blue));

    // A left click on B's line selects B's row.
    QTest::mouseClick(plot.viewport(), Qt::LeftButton, Qt::NoModifier, endPixel);
    EXPECT_EQ(fPage.PathViewSyncer()->SelectedPathSurvey(), b);
    EXPECT_EQ(selectedRow(), 1);
    // With Ctrl held it does not.
    selectOnly(*fPage.ListView, 0);
    QTest::mouseClick(plot.viewport(), Qt::LeftButton, Qt::ControlModifier, endPixel);
    EXPECT_EQ(fPage.PathViewSyncer()->SelectedPathSurvey(), a);
}

TEST_F(BoreholePathPage, eachPlotTakesItsTwoCoordinatesAndItsAxesHoldExactlyEveryPath)
{
    // A vertical hole 100 m deep and one running due east and level for 50 m, both from the origin.
    addSurvey(QStringLiteral("Down"), {100}, -90, 0);
    addSurvey(QStringLiteral("East"), {50}, 0, 90);
    struct Case {
        int type;
        const char *x, *y;
        RvFPoint downEnd, eastEnd;
        double minX, maxX, minY, maxY;
    };
    const Case cases[] = {
        {0, "E (Standard Grid)", "N (Standard Grid)", {0, 0}, {50, 0}, 0, 50, 0, 1},
        // The level hole's flat range is opened to one metre, and so the union reaches 1.
        {1, "E (Standard Grid)", "Z", {0, -100}, {50, 0}, 0, 50, -100, 1},
        {2, "N (Standard Grid)", "Z", {0, -100}, {0, 0}, 0, 1, -100, 1},
    };
    for (const Case &c : cases) {
        const TvPath2DSyncer &syncer = fPage.PathViewSyncer()->Plot(c.type);
        const Tv2DPlot &plot = syncer.Plot();
        EXPECT_EQ(plot.XAxis()->Caption(), QString::fromLatin1(c.x)) << c.type;
        EXPECT_EQ(plot.YAxis()->Caption(), QString::fromLatin1(c.y)) << c.type;
        ASSERT_EQ(syncer.Views().size(), 2u);
        for (const auto &[view, end] : {std::pair{syncer.Views()[0].get(), c.downEnd}, std::pair{syncer.Views()[1].get(), c.eastEnd}}) {
            ASSERT_EQ(view->PathPoints().size(), 2u) << c.type;
            EXPECT_NEAR(view->PathPoints().back().X, end.X, 1e-6) << c.type;
            EXPECT_NEAR(view->PathPoints().back().Y, end.Y, 1e-6) << c.type;
        }
        EXPECT_NEAR(plot.XAxis()->MinVal(), c.minX, 1e-6) << c.type;
        EXPECT_NEAR(plot.XAxis()->MaxVal(), c.maxX, 1e-6) << c.type;
        EXPECT_NEAR(plot.YAxis()->MinVal(), c.minY, 1e-6) << c.type;
        EXPECT_NEAR(plot.YAxis()->MaxVal(), c.maxY, 1e-6) << c.type;
    }

    // With the surveys gone the axes shrink back to 0 to 1.
    while (surveys().PathSurveys().Count() > 0)
        surveys().RemovePathSurvey(surveys().PathSurveys()[0]);
    for (int type = 0; type < 3; ++type) {
        const Tv2DPlot &plot = fPage.PathViewSyncer()->Plot(type).Plot();
        EXPECT_EQ(plot.XAxis()->MinVal(), 0.0);
        EXPECT_EQ(plot.XAxis()->MaxVal(), 1.0);
        EXPECT_EQ(plot.YAxis()->MinVal(), 0.0);
        EXPECT_EQ(plot.YAxis()->MaxVal(), 1.0);
    }
}

// A collar typed in one grid comes back in the plots converted into the reference grid: the east
// and north axes name that grid, follow it when another grid becomes the reference or it is
// renamed, and name none with no project open. The collar dialog says which grid the plots use.
TEST_F(BoreholePathPage, plotAxesAndTheCollarDialogNameTheReferenceGrid)
{
    addSurvey(QStringLiteral("Down"), {100}, -90, 0);
    const auto captions = [this] {
        QStringList shown;
        for (int type = 0; type < 3; ++type) {
            const Tv2DPlot &plot = fPage.PathViewSyncer()->Plot(type).Plot();
            shown << plot.XAxis()->Caption() + u'|' + plot.YAxis()->Caption();
        }
        return shown;
    };
    EXPECT_EQ(captions(), (QStringList{"E (Standard Grid)|N (Standard Grid)", "E (Standard Grid)|Z", "N (Standard Grid)|Z"}));

    TvMapGridContainer &grids = project().LogFormat().MapGridContainer();
    grids.setReferenceGrid(grid(1));
    EXPECT_EQ(captions(), (QStringList{"E (Mine)|N (Mine)", "E (Mine)|Z", "N (Mine)|Z"}));
    grid(1)->setName(QStringLiteral("Mine Grid"));
    EXPECT_EQ(captions(), (QStringList{"E (Mine Grid)|N (Mine Grid)", "E (Mine Grid)|Z", "N (Mine Grid)|Z"}));

    // The collar is typed in the standard grid; the dialog says the plots show the mine grid.
    expectSteps({play<Tfrm_EditCollarCoords>([&](Tfrm_EditCollarCoords &aDialog) {
        QStringList texts;
        for (const QLabel *label : aDialog.findChildren<QLabel *>())
            texts << label->text();
        EXPECT_TRUE(texts.join(u'\n').contains(QStringLiteral("reference grid \"Mine Grid\"")))
            << texts.join(u'\n').toStdString();
        return int(QDialog::Rejected);
    })});
    fPage.actnCollarCoords->trigger();
    EXPECT_TRUE(fSteps.empty());

    fModel.ProjectContainer().CloseProject();
    EXPECT_EQ(captions(), (QStringList{"E|N", "E|Z", "N|Z"}));
}

// A collar moved far away carries the path with it, and the plots follow it there: axes that only
// widened would keep the old place in view and draw the hole as a dot in a corner.
TEST_F(BoreholePathPage, plotsFollowAPathThatMovedAwayAndHoldOnlyWhereItIsNow)
{
    addSurvey(QStringLiteral("Down"), {100}, -90, 0);
    project().SetCollarCoordinates(RvVector{5000.0, -3000.0, 400.0}, grid(0));
    struct Case {
        int type;
        double minX, maxX, minY, maxY;
    };
    // Straight down from the new collar: one point in plan, a 100 m line in both sections.
    const Case cases[] = {
        {0, 5000, 5001, -3000, -2999},
        {1, 5000, 5001, 300, 400},
        {2, -3000, -2999, 300, 400},
    };
    for (const Case &c : cases) {
        const Tv2DPlot &plot = fPage.PathViewSyncer()->Plot(c.type).Plot();
        EXPECT_NEAR(plot.XAxis()->MinVal(), c.minX, 1e-6) << c.type;
        EXPECT_NEAR(plot.XAxis()->MaxVal(), c.maxX, 1e-6) << c.type;
        EXPECT_NEAR(plot.YAxis()->MinVal(), c.minY, 1e-6) << c.type;
        EXPECT_NEAR(plot.YAxis()->MaxVal(), c.maxY, 1e-6) << c.type;
    }
}

// A hole drawn in plan and in both sections keeps its shape: the box of the pixels its line covers
// has the proportions of the ground it covers, whatever the shape of the plot (a metre is as many
// pixels across as up), and the line is as large as the plot's room allows.
TEST_F(BoreholePathPage, planAndSectionsDrawAHoleAtOneScaleOnBothAxes)
{
    // 100 m along a plunge of 45 degrees towards N30E: 35.4 m east, 61.2 m north, 70.7 m down.
    TvPathSurvey *survey = addSurvey(QStringLiteral("Inclined"), {100}, -45, 30, 0x00FF0000);
    fPage.resize(1400, 500);
    fPage.show();
    const RvFPoint collar{0, 0};
    for (int type = 0; type < 3; ++type) {
        SCOPED_TRACE(type);
        fPage.PageControl->setCurrentIndex(type);
        QApplication::processEvents();
        const TvPath2DSyncer &syncer = fPage.PathViewSyncer()->Plot(type);
        Tv2DPlot &plot = syncer.Plot();
        const QRect room = plot.viewport()->rect().adjusted(plot.XAxis()->PixelMargin(), plot.YAxis()->PixelMargin(),
                                                            -plot.XAxis()->PixelMargin(), -plot.YAxis()->PixelMargin());
        // Much wider than high, unlike any of the three views of the hole.
        ASSERT_GT(room.width(), 3 * room.height() / 2);
        const RvFPoint end = syncer.ViewOf(survey)->PathPoints().back();
        const double across = std::abs(end.X - collar.X), up = std::abs(end.Y - collar.Y);

        const QImage shown = plot.viewport()->grab().toImage();
        QRect line;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                if (QColor(shown.pixel(x, y)) == QColor(Qt::blue))
                    line |= QRect(x, y, 1, 1);
        ASSERT_FALSE(line.isEmpty());
        // The 2-pixel pen widens the box by about a pixel on each side.
        const double pixelsPerMetreAcross = (line.width() - 2) / across, pixelsPerMetreUp = (line.height() - 2) / up;
        EXPECT_NEAR(pixelsPerMetreAcross, pixelsPerMetreUp, 0.05 * pixelsPerMetreUp)
            << "line " << line.width() << " x " << line.height() << " px for " << across << " x " << up << " m";
        // The union of the paths and the collar fills the room one way (the axes hold exactly the paths).
        const double rangeX = plot.XAxis()->MaxVal() - plot.XAxis()->MinVal();
        const double rangeY = plot.YAxis()->MaxVal() - plot.YAxis()->MinVal();
        EXPECT_NEAR(std::min(room.width() / rangeX, room.height() / rangeY), pixelsPerMetreUp, 0.05 * pixelsPerMetreUp);
        // A pixel and a value still answer each other on both axes.
        for (const int pixel : {room.left(), room.center().x(), room.right()})
            EXPECT_EQ(plot.XAxis()->ValToPixel(plot.XAxis()->PixelToVal(pixel) + 1e-9), pixel);
        for (const int pixel : {room.top(), room.center().y(), room.bottom()})
            EXPECT_EQ(plot.YAxis()->ValToPixel(plot.YAxis()->PixelToVal(pixel) - 1e-9), pixel);
    }
}

TEST_F(BoreholePathPage, moveUpAndDownFollowTheRowAndTheEnds)
{
    addSurvey(QStringLiteral("A"), {10});
    addSurvey(QStringLiteral("B"), {10});
    addSurvey(QStringLiteral("C"), {10});
    selectOnly(*fPage.ListView, 0);
    EXPECT_FALSE(fPage.actnMoveUp->isEnabled());
    EXPECT_TRUE(fPage.actnMoveDown->isEnabled());
    fPage.actnMoveDown->trigger();
    EXPECT_EQ(listedNames(), (QStringList{"B", "A", "C"}));
    EXPECT_EQ(selectedRow(), 1);
    fPage.actnMoveDown->trigger();
    EXPECT_EQ(selectedRow(), 2);
    EXPECT_FALSE(fPage.actnMoveDown->isEnabled());
    EXPECT_TRUE(fPage.actnMoveUp->isEnabled());
    fPage.actnMoveUp->trigger();
    EXPECT_EQ(listedNames(), (QStringList{"B", "A", "C"}));
    EXPECT_EQ(selectedRow(), 1);
    EXPECT_EQ(storedSurveyNames(), (QStringList{"B:2", "A:2", "C:2"}));
}

TEST_F(BoreholePathPage, deleteAsksFirstAndClearsSelectionAndActiveSurvey)
{
    addSurvey(QStringLiteral("A"), {10});
    TvPathSurvey *b = addSurvey(QStringLiteral("B"), {10});
    surveys().setActivePathSurvey(b);
    selectOnly(*fPage.ListView, 1);

    fUi->fMessageAnswer = QMessageBox::No;
    fPage.actnDelete->trigger();
    EXPECT_EQ(fUi->fMessages, QStringList{QStringLiteral("Delete this survey?")});
    EXPECT_EQ(surveys().PathSurveys().Count(), 2);

    fUi->fMessageAnswer = QMessageBox::Yes;
    fPage.actnDelete->trigger();
    EXPECT_EQ(listedNames(), QStringList{QStringLiteral("A")});
    EXPECT_EQ(fPage.PathViewSyncer()->SelectedPathSurvey(), nullptr);
    EXPECT_EQ(selectedRow(), -1);
    EXPECT_FALSE(fPage.actnDelete->isEnabled());
    EXPECT_EQ(fPage.CbxActiveSurvey->currentText(), QStringLiteral("<None>"));
    EXPECT_EQ(fPage.PathViewSyncer()->Plot(1).Views().size(), 1u);
    EXPECT_EQ(storedSurveyNames(), QStringList{QStringLiteral("A:2")});
}

TEST_F(BoreholePathPage, activeSurveyListChoosesAndFollowsTheActiveSurvey)
{
    addSurvey(QStringLiteral("A"), {10});
    TvPathSurvey *b = addSurvey(QStringLiteral("B"), {10});
    EXPECT_EQ(fPage.CbxActiveSurvey->count(), 3);
    EXPECT_EQ(fPage.CbxActiveSurvey->currentText(), QStringLiteral("<None>"));
    fPage.CbxActiveSurvey->setCurrentIndex(2);
    EXPECT_EQ(surveys().ActivePathSurvey(), b);
    b->setName(QStringLiteral("B2"));
    EXPECT_EQ(fPage.CbxActiveSurvey->currentText(), QStringLiteral("B2"));
    fPage.CbxActiveSurvey->setCurrentIndex(0);
    EXPECT_EQ(surveys().ActivePathSurvey(), nullptr);
}

TEST_F(BoreholePathPage, propertiesDialogSetsNameInterpolationColourAndGrid)
{
    TvPathSurvey *survey = addSurvey(QStringLiteral("A"), {10});
    selectOnly(*fPage.ListView, 0);
    expectSteps({play<Tfrm_SurveyEditProperties>([&](Tfrm_SurveyEditProperties &aDialog) {
        EXPECT_EQ(aDialog.edtName->text(), QStringLiteral("A"));
        EXPECT_EQ(aDialog.cbxInterpolation->currentIndex(), TvPathSurvey::cCubic);
        fSteps.push_back(play<QColorDialog>([](QColorDialog &aColours) {
            aColours.setCurrentColor(QColor(0, 128, 255));
            return int(QDialog::Accepted);
        }));
        aDialog.btnChangeColour->click();
        aDialog.edtName->setText(QStringLiteral("Renamed"));
        aDialog.cbxInterpolation->setCurrentIndex(TvPathSurvey::cLinear);
        aDialog.cbxMapGrid->setCurrentIndex(1);
        aDialog.btnOK->click();
        return aDialog.result();
    })});
    fPage.actnEditProperties->trigger();
    EXPECT_EQ(survey->Name(), QStringLiteral("Renamed"));
    EXPECT_EQ(survey->InterpolantType(), TvPathSurvey::cLinear);
    EXPECT_EQ(survey->Color(), vQColorToColor(QColor(0, 128, 255)));
    EXPECT_EQ(survey->MapGrid(), grid(1));
    EXPECT_EQ(listedNames(), QStringList{QStringLiteral("Renamed")});
    EXPECT_EQ(storedSurveyNames(), QStringList{QStringLiteral("Renamed:2")});

    // Cancel changes nothing, also after a colour was picked.
    expectSteps({play<Tfrm_SurveyEditProperties>([&](Tfrm_SurveyEditProperties &aDialog) {
        aDialog.edtName->setText(QStringLiteral("Other"));
        aDialog.btnCancel->click();
        return aDialog.result();
    })});
    fPage.actnEditProperties->trigger();
    EXPECT_EQ(survey->Name(), QStringLiteral("Renamed"));
}

TEST_F(BoreholePathPage, collarDialogRefusesBadNumbersAndStoresTheCollar)
{
    TvPathSurvey *survey = addSurvey(QStringLiteral("A"), {10});
    expectSteps({play<Tfrm_EditCollarCoords>([&](Tfrm_EditCollarCoords &aDialog) {
        EXPECT_EQ(aDialog.edtEasting->text(), QStringLiteral("0.00"));
        for (const char *refused : {"1,5", "nan", "inf", "", "12a"}) {
            aDialog.edtNorthing->setText(QString::fromLatin1(refused));
            EXPECT_FALSE(aDialog.btnSave->isEnabled()) << refused;
            EXPECT_TRUE(isRed(aDialog.edtNorthing)) << refused;
        }
        aDialog.edtEasting->setText(QStringLiteral("10"));
        aDialog.edtNorthing->setText(QStringLiteral("-20.5"));
        aDialog.edtElevation->setText(QStringLiteral("300"));
        aDialog.cbxMapGrid->setCurrentIndex(1);
        EXPECT_FALSE(isRed(aDialog.edtNorthing));
        EXPECT_TRUE(aDialog.btnSave->isEnabled());
        aDialog.btnSave->click();
        return aDialog.result();
    })});
    fPage.actnCollarCoords->trigger();
    EXPECT_EQ(project().CollarMapGrid(), grid(1));
    // "Mine" lies 1000 m east and 2000 m north of the standard grid's origin.
    EXPECT_DOUBLE_EQ(survey->StdGridCollarPosition().X, 1010.0);
    EXPECT_DOUBLE_EQ(survey->StdGridCollarPosition().Y, 1979.5);

    // The collar is in the file at once: the project row ends with its three coordinates.
    TvStatement stmt = project().Database()->Prepare(QStringLiteral("SELECT Data FROM Projects"));
    ASSERT_TRUE(stmt.Step());
    const QByteArray data = stmt.ColumnBlob(0);
    ASSERT_GE(data.size(), 24);
    double stored[3];
    std::memcpy(stored, data.constData() + data.size() - 24, 24);
    EXPECT_EQ(stored[0], 10.0);
    EXPECT_EQ(stored[1], -20.5);
    EXPECT_EQ(stored[2], 300.0);
}

} // namespace
