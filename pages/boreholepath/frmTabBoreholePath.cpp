/*
 * Builds the Borehole Path page: two tool bars, a survey list with an active-survey drop-down, and
 * three plot tabs. It then hands those widgets to a TvPathViewSyncer, which keeps them in step
 * with the project's path surveys. Every tool bar action runs its command inside guarded, which
 * ends open grid edits, stays silent on a cancel, shows other caught errors in a box, and
 * re-enables the actions afterwards. A 200 ms timer also re-runs UpdateActions. Commands reach the
 * project through fModel and store what they change with SavePathSurveys straight after changing
 * it.
 */
#include "frmTabBoreholePath.h"

#include "frmBoreholePathDialogs.h"
#include "logformats/vekPathSurveys.h"
#include "persistence/vekExceptions.h"
#include "persistence/vekNumberFormat.h"
#include "picture/vek2DPlot.h"
#include "platform/vekUiServices.h"
#include "project/vekKRProject.h"
#include "project/vekKRProjectContainer.h"
#include "project/vekModel.h"
#include "vekPathViews.h"
#include "widgets/vekCommandKeys.h"
#include "widgets/vekDialogKeys.h"
#include "widgets/vekFormsMisc.h"
#include "widgets/vekGridKit.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

const QString cTitle = QStringLiteral("Quenhollow Kestrane");
// Spreadsheets from other machines keep whatever case their extension was written in.
const QString cExcelFilter = QStringLiteral("Excel Files (*.xls *.xlsx *.XLS *.XLSX)");

// Every error on this page shows in a critical box with the page's title and a single OK button.
void showError(QWidget *aParent, const QString &aMessage)
{
    vUi().MessageBox(aParent, QMessageBox::Critical, cTitle, aMessage, QMessageBox::Ok, QMessageBox::Ok);
}

} // namespace

Tfrm_TabBoreholePath::Tfrm_TabBoreholePath(QWidget *aParent) : QWidget(aParent)
{
    setWindowTitle(QStringLiteral("Borehole Path"));
    auto *main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    ToolBar = new QToolBar(this);
    main->addWidget(ToolBar);
    // Each action calls its member command through a member pointer inside guarded, so every tool
    // bar command gets the same error handling and the same action refresh afterwards.
    const auto makeAction = [this](QToolBar *aBar, const QString &aCaption, void (Tfrm_TabBoreholePath::*aRun)()) {
        QAction *action = aBar->addAction(aCaption);
        connect(action, &QAction::triggered, this, [this, aRun] { guarded([&] { (this->*aRun)(); }); });
        return action;
    };
    actnCollarCoords = makeAction(ToolBar, QStringLiteral("Collar Coords"), &Tfrm_TabBoreholePath::EditCollarCoords);
    actnImportSurvey = makeAction(ToolBar, QStringLiteral("Import Survey"), &Tfrm_TabBoreholePath::ImportSurvey);
    actnCreateSurvey = makeAction(ToolBar, QStringLiteral("Create Survey"), &Tfrm_TabBoreholePath::CreateSurvey);
    ToolBar->addSeparator();
    actnViewValues = makeAction(ToolBar, QStringLiteral("View Values"), &Tfrm_TabBoreholePath::ViewValues);
    ToolBar->addSeparator();
    actnDelete = makeAction(ToolBar, QStringLiteral("Delete"), &Tfrm_TabBoreholePath::DeleteSurvey);

    // The list pane keeps its width and the plots take any extra width (stretch 0 against 1). The
    // pane starts at 340 pixels and the plots at 660.
    auto *splitter = new QSplitter(Qt::Horizontal, this);
    main->addWidget(splitter, 1);
    auto *left = new QWidget(splitter);
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    ListToolBar = new QToolBar(left);
    actnEditProperties = makeAction(ListToolBar, QStringLiteral("Edit survey properties"),
                                    &Tfrm_TabBoreholePath::EditSurveyProperties);
    actnMoveUp = makeAction(ListToolBar, QStringLiteral("Move Up"), &Tfrm_TabBoreholePath::MoveUp);
    actnMoveDown = makeAction(ListToolBar, QStringLiteral("Move Down"), &Tfrm_TabBoreholePath::MoveDown);
    leftLayout->addWidget(ListToolBar);
    ListView = new QTableWidget(left);
    leftLayout->addWidget(ListView, 1);
    leftLayout->addWidget(new QLabel(QStringLiteral("Active Survey:"), left));
    CbxActiveSurvey = new QComboBox(left);
    leftLayout->addWidget(CbxActiveSurvey);

    PageControl = new QTabWidget(splitter);
    ENPlot = new Tv2DPlot(PageControl);
    PageControl->addTab(ENPlot, QStringLiteral("Eastings-Northings"));
    ZEPlot = new Tv2DPlot(PageControl);
    PageControl->addTab(ZEPlot, QStringLiteral("Eastings-TVD"));
    ZNPlot = new Tv2DPlot(PageControl);
    PageControl->addTab(ZNPlot, QStringLiteral("Northings-TVD"));
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({340, 660});
    // Alt+Enter opens the chosen survey's properties as on the Summary page; Ctrl+Up and Ctrl+Down
    // move it as they move photographs in Reorder.
    vMakeCommandBar(ToolBar, {{actnDelete, QKeySequence::Delete}});
    vMakeCommandBar(ListToolBar, {{actnEditProperties, QKeySequence(Qt::ALT | Qt::Key_Return)},
                                  {actnMoveUp, QKeySequence(Qt::CTRL | Qt::Key_Up)},
                                  {actnMoveDown, QKeySequence(Qt::CTRL | Qt::Key_Down)}});
    vSetTabOrder({ToolBar, ListToolBar, ListView, CbxActiveSurvey, PageControl});

    // The syncer builds its list, plot and drop-down syncers on these widgets, so it can only be
    // made once all of them exist.
    RvPathFormControls controls;
    controls.ListView = ListView;
    controls.ENPlot = ENPlot;
    controls.ZEPlot = ZEPlot;
    controls.ZNPlot = ZNPlot;
    controls.CbxActiveSurvey = CbxActiveSurvey;
    fPathViewSyncer = std::make_unique<TvPathViewSyncer>(controls);
    // Set after construction, so a notice the syncer sends while it is being built finds fOnChange
    // empty, and changed() skips it.
    fPathViewSyncer->fOnChange = [this] { UpdateActions(); };

    // The timer refreshes the enabled states every 200 ms, on top of the refresh the syncer
    // triggers on each change.
    fIdleTimer.setInterval(200);
    connect(&fIdleTimer, &QTimer::timeout, this, &Tfrm_TabBoreholePath::UpdateActions);
    fIdleTimer.start();
    UpdateActions();
}

Tfrm_TabBoreholePath::~Tfrm_TabBoreholePath()
{
    // The timer stops before the syncer is released, both ahead of the QWidget base destroying the
    // plots and list the syncer works on.
    fIdleTimer.stop();
    fPathViewSyncer.reset();
}

template <typename F>
void Tfrm_TabBoreholePath::guarded(F &&aBody)
{
    // UpdateActions runs after the body whether it finished, was cancelled, or threw
    // std::exception or EvException. An exception of any other type leaves without it.
    try {
        // A grid cell left open while the command was chosen keeps what was typed first.
        vEndOpenCellEdits();
        aBody();
    } catch (const EvCancelled &) {
        // The user stopped it: nothing to report.
    } catch (const EvException &e) {
        showError(this, e.Message());
    } catch (const std::exception &e) {
        // what() gives a narrow string in the local encoding.
        showError(this, QString::fromLocal8Bit(e.what()));
    }
    UpdateActions();
}

// A null model detaches the syncer from any container, which clears the list, the plots and the
// drop-down.
void Tfrm_TabBoreholePath::setModel(TvModel *aModel)
{
    fModel = aModel;
    fPathViewSyncer->setProjectContainer(aModel ? &aModel->ProjectContainer() : nullptr);
    UpdateActions();
}

TvKRProject *Tfrm_TabBoreholePath::project() const { return fModel ? fModel->ProjectContainer().Project() : nullptr; }

// With no project open, nothing counts as selected, even if the syncer still holds a survey.
TvPathSurvey *Tfrm_TabBoreholePath::selected() const
{
    return project() ? fPathViewSyncer->SelectedPathSurvey() : nullptr;
}

// Example: with three surveys and the last one selected, row is 2, so Move Up is enabled and Move
// Down is not (2 < 2 fails). A survey the container does not hold gives row -1, which disables
// every command that works on one survey.
void Tfrm_TabBoreholePath::UpdateActions()
{
    const bool open = project() != nullptr;
    TvPathSurvey *survey = selected();
    const int row = survey ? project()->PathSurveyContainer().PathSurveys().IndexOf(survey) : -1;
    const int count = open ? project()->PathSurveyContainer().PathSurveys().Count() : 0;
    actnCollarCoords->setEnabled(open);
    actnImportSurvey->setEnabled(open);
    actnCreateSurvey->setEnabled(open);
    actnViewValues->setEnabled(row >= 0);
    actnEditProperties->setEnabled(row >= 0);
    actnDelete->setEnabled(row >= 0);
    actnMoveUp->setEnabled(row > 0);
    actnMoveDown->setEnabled(row >= 0 && row < count - 1);
}

// With no project open, nothing happens.
void Tfrm_TabBoreholePath::surveysChanged()
{
    if (TvKRProject *current = project()) {
        current->UpdatePathSurveyCollarCoordinates();
        current->SavePathSurveys();
    }
}

// The surveys are stored only when a survey was actually made active.
void Tfrm_TabBoreholePath::ensureActiveSurvey()
{
    TvKRProject *current = project();
    if (!current)
        return;
    TvPathSurveyContainer &surveys = current->PathSurveyContainer();
    if (surveys.PathSurveys().Count() > 0 && !surveys.ActivePathSurvey()) {
        surveys.setActivePathSurveyIdx(0);
        current->SavePathSurveys();
    }
}

// A cancelled dialog, or a collar that does not parse with a grid chosen, leaves the stored collar
// as it was. Otherwise the coordinates and the grid are set together and stored.
void Tfrm_TabBoreholePath::EditCollarCoords()
{
    TvKRProject *current = project();
    if (!current)
        return;
    Tfrm_EditCollarCoords dialog(current->CollarCoordinates(), current->CollarMapGrid(),
                                 current->LogFormat().MapGridContainer(), this);
    if (vUi().ExecDialog(dialog) != QDialog::Accepted)
        return;
    RvVector coordinates;
    TvMapGrid *grid = nullptr;
    if (!dialog.TryGetCollar(coordinates, grid))
        return;
    current->SetCollarCoordinates(coordinates, grid);
    current->SavePathSurveys();
}

// Each survey is stored by the callback as soon as it is imported, so closing the dialog after
// several imports keeps all of them.
void Tfrm_TabBoreholePath::ImportSurvey()
{
    TvKRProject *current = project();
    if (!current)
        return;
    const QString fileName = vUi().ChooseFileToOpen(this, QStringLiteral("Import Survey"), QString(), cExcelFilter, true);
    if (fileName.isEmpty())
        return;
    {
        // The block destroys the dialog, and with it the importer it owns, before an active survey
        // is chosen.
        Tfrm_TBPPathImport dialog(current->PathSurveyContainer(), fileName, [this](TvPathSurvey *) { surveysChanged(); },
                                  this);
        vUi().ExecDialog(dialog);
    }
    ensureActiveSurvey();
}

// The query keeps OK refused while vDirectionMissing objects to fields 1 and 2. Example: a plunge
// of -60 and a trend of 45 pass, but a plunge of 95 is refused. Once accepted, the new survey is
// stored, may become the active one, is selected, and opens in the path editor.
void Tfrm_TabBoreholePath::CreateSurvey()
{
    TvKRProject *current = project();
    if (!current)
        return;
    QStringList values;
    const auto missing = [](const QStringList &aTexts) { return vDirectionMissing(aTexts.value(1), aTexts.value(2)); };
    if (vInputQueryFields(QStringLiteral("Add new path survey?"),
                          {QStringLiteral("Survey name: "), QStringLiteral("Collar plunge: "), QStringLiteral("Collar trend: ")},
                          values, missing)) {
        // The query returns only text, so both numbers are parsed and checked again before the
        // survey is made.
        double plunge = 0.0, trend = 0.0;
        if (values.size() != 3 || !vTryStrToFloat(values[1], plunge) || !vTryStrToFloat(values[2], trend)
            || !vDirectionMissing(values[1], values[2]).isEmpty()) {
            showError(this, QStringLiteral("Error calculating collar direction"));
            return;
        }
        TvPathSurvey *survey = current->PathSurveyContainer().MakeNewPathSurvey(values[0], plunge, trend);
        surveysChanged();
        ensureActiveSurvey();
        fPathViewSyncer->setSelectedPathSurvey(survey);
        showPathEdit(*survey);
    }
    // Runs on both paths. After an accepted query it finds a survey already active and does
    // nothing.
    ensureActiveSurvey();
}

void Tfrm_TabBoreholePath::showPathEdit(TvPathSurvey &aPathSurvey)
{
    // Each change to the elements runs surveysChanged, so every edit is stored before the dialog
    // closes.
    Tfrm_TBPPathEdit dialog(aPathSurvey, [this] { surveysChanged(); }, this);
    vUi().ExecDialog(dialog);
}

void Tfrm_TabBoreholePath::ViewValues()
{
    if (TvPathSurvey *survey = selected())
        showPathEdit(*survey);
}

void Tfrm_TabBoreholePath::EditSurveyProperties()
{
    TvPathSurvey *survey = selected();
    if (!survey)
        return;
    // The dialog's Apply writes the changes to the survey, so only an accepted dialog is stored
    // here.
    Tfrm_SurveyEditProperties dialog(*survey, project()->LogFormat().MapGridContainer(), this);
    if (vUi().ExecDialog(dialog) == QDialog::Accepted)
        project()->SavePathSurveys();
}

void Tfrm_TabBoreholePath::MoveUp()
{
    if (TvPathSurvey *survey = selected()) {
        // After the move, the moved survey's row is selected again in its new place in the list.
        project()->PathSurveyContainer().MoveUp(survey);
        project()->SavePathSurveys();
        fPathViewSyncer->ListViewSyncer().SelectSurvey(survey);
    }
}

void Tfrm_TabBoreholePath::MoveDown()
{
    if (TvPathSurvey *survey = selected()) {
        project()->PathSurveyContainer().MoveDown(survey);
        project()->SavePathSurveys();
        fPathViewSyncer->ListViewSyncer().SelectSurvey(survey);
    }
}

// Defaults to No, so pressing Enter keeps the survey. If the container announces the removal, the
// view syncer drops the selection because the survey is no longer in it.
void Tfrm_TabBoreholePath::DeleteSurvey()
{
    TvPathSurvey *survey = selected();
    if (!survey)
        return;
    if (vUi().MessageBox(this, QMessageBox::Question, cTitle, QStringLiteral("Delete this survey?"),
                         QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    project()->PathSurveyContainer().RemovePathSurvey(survey);
    project()->SavePathSurveys();
}
