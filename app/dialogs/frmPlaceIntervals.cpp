/*
 * Collects a placing of continuous intervals for one data marker: a top bound, a boundary bound
 * and a spacing, measured either in borehole depth (Std or Stacked) or in elevation on a path
 * survey. setModel fills the marker and survey lists from the open project and, through
 * setPSContainer, calls setBoundsText, which stores the range in fTopBound and fBottomBound and
 * writes it into the fields. UpdateActions runs on every field or list change and on a 100 ms
 * timer; through readFields it checks the typed bounds against the stored range, colours the
 * fields, and enables the OK action or lists what is missing. PlaceIntervalClick checks again,
 * asks vIntervalPlacingProblem and about clearing, then keeps the placing in fPlacing for the
 * caller.
 */
#include "frmPlaceIntervals.h"

#include "logformats/vekPathSurveys.h"
#include "logformats/vekTemplates.h"
#include "maths/vekMathsMisc.h"
#include "persistence/vekNumberFormat.h"
#include "platform/vekUiServices.h"
#include "project/vekKRProject.h"
#include "project/vekKRProjectContainer.h"
#include "project/vekModel.h"
#include "widgets/vekFormsMisc.h"
#include "widgets/vekDialogKeys.h"
#include "widgets/vekTKEdit.h"
#include "widgets/vekWhyGreyed.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cmath>

// Set by the constructor and cleared by the destructor, but only while it still points at this
// dialog.
Tfrm_PlaceIntervals *frm_PlaceIntervals = nullptr;

namespace {

// Title of the message boxes that PlaceIntervalClick raises.
const QString cTitle = QStringLiteral("Quenhollow Kestrane");
// Put back into the spacing field every time setBoundsText refills the bounds.
const QString cDefaultSpacing = QStringLiteral("15");
// A typed bound may lie this far outside the bounds in all (half of it on either side), so that a
// bound shown rounded to millimetres is still inside.
constexpr double cBoundsTolerance = 0.001;

void colourField(TvTKEdit *aField, bool aValid) { aField->SetColor(aValid ? QColor(Qt::white) : QColor(Qt::red)); }

// The combo items carry raw object pointers as void*; the caller names the type the combo was
// filled with. With no current index, as after clear or setCurrentIndex(-1), the result is null.
template <typename T>
T *itemObject(const QComboBox *aComboBox)
{
    const int index = aComboBox->currentIndex();
    return index < 0 ? nullptr : static_cast<T *>(aComboBox->itemData(index).value<void *>());
}

TvKRProject *openProject(const TvModel *aModel)
{
    // Null either when there is no model or when its container holds no project; each caller tests
    // the result.
    return aModel ? aModel->ProjectContainer().Project() : nullptr;
}

} // namespace

Tfrm_PlaceIntervals::Tfrm_PlaceIntervals(QWidget *aParent)
    : QDialog(aParent), cbxDataMarker(new QComboBox(this)),
      ckClearExistingData(new QCheckBox(QStringLiteral("Clear existing data before placing"), this)),
      rbUseBoreholeDepth(new QRadioButton(QStringLiteral("Use borehole depth"), this)),
      rbUseElevation(new QRadioButton(QStringLiteral("Use elevation (TVD)"), this)),
      gbxBHDepthOptions(new QGroupBox(QStringLiteral("Depth options for placing data markers"), this)),
      rbUseStdDepth(new QRadioButton(QStringLiteral("Standard depth"), gbxBHDepthOptions)),
      rbUseStackedDepth(new QRadioButton(QStringLiteral("Stacked depth"), gbxBHDepthOptions)),
      gbxElevationDepthOptions(new QGroupBox(QStringLiteral("Elevation (TVD) options"), this)),
      cbxPathSurvey(new QComboBox(gbxElevationDepthOptions)),
      gbxInterval(new QGroupBox(QStringLiteral("Interval options"), this)), edtTopBound(new TvTKEdit(gbxInterval)),
      edtBottomBound(new TvTKEdit(gbxInterval)), edtIntervalSpacing(new TvTKEdit(gbxInterval)),
      actnPlaceInterval(new QAction(QStringLiteral("OK"), this)), btnOK(new QPushButton(QStringLiteral("OK"), this)),
      btnCancel(new QPushButton(QStringLiteral("Cancel"), this))
{
    frm_PlaceIntervals = this;
    setWindowTitle(QStringLiteral("Place intervals"));

    cbxDataMarker->setEditable(false);
    cbxPathSurvey->setEditable(false);
    auto *marker = new QVBoxLayout;
    marker->addWidget(new QLabel(QStringLiteral("Data marker to place:"), this));
    marker->addWidget(cbxDataMarker);
    marker->addWidget(ckClearExistingData);

    auto *choices = new QGroupBox(QStringLiteral("Depth choices"), this);
    auto *choicesLayout = new QVBoxLayout(choices);
    // Moving both buttons under the same parent makes them exclusive with each other and apart
    // from the Std/Stacked pair in gbxBHDepthOptions.
    rbUseBoreholeDepth->setParent(choices);
    rbUseElevation->setParent(choices);
    choicesLayout->addWidget(rbUseBoreholeDepth);
    choicesLayout->addWidget(rbUseElevation);
    // Checked before the toggled signals are connected, so this default runs no recomputation.
    rbUseBoreholeDepth->setChecked(true);

    auto *bhLayout = new QVBoxLayout(gbxBHDepthOptions);
    bhLayout->addWidget(rbUseStdDepth);
    bhLayout->addWidget(rbUseStackedDepth);
    rbUseStdDepth->setChecked(true);

    auto *elevationLayout = new QVBoxLayout(gbxElevationDepthOptions);
    elevationLayout->addWidget(new QLabel(QStringLiteral("Path survey for determining elevation placements:"),
                                          gbxElevationDepthOptions));
    elevationLayout->addWidget(cbxPathSurvey);

    auto *intervalLayout = new QFormLayout(gbxInterval);
    intervalLayout->addRow(QStringLiteral("First data marker depth [m]:"), edtTopBound);
    intervalLayout->addRow(QStringLiteral("Boundary depth [m]:"), edtBottomBound);
    intervalLayout->addRow(QStringLiteral("Interval spacing [m]:"), edtIntervalSpacing);
    // Bounds and spacing are typed as numbers; readFields still parses them with vTryStrToFloat.
    for (TvTKEdit *field : {edtTopBound, edtBottomBound, edtIntervalSpacing})
        field->SetNumbersOnly(true);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(marker);
    layout->addWidget(choices);
    layout->addWidget(gbxBHDepthOptions);
    layout->addWidget(gbxElevationDepthOptions);
    layout->addWidget(gbxInterval);
    layout->addStretch();
    lblWhyGreyed = vNewWhyGreyedLine(this);
    layout->addWidget(lblWhyGreyed);
    layout->addLayout(buttons);
    setMinimumWidth(360);
    // The depth choices were moved into their group after the other controls were made: the order is
    // set as the dialog reads.
    vSetDialogKeys(this, btnOK,
                   {cbxDataMarker, ckClearExistingData, rbUseBoreholeDepth, rbUseElevation, rbUseStdDepth,
                    rbUseStackedDepth, cbxPathSurvey, edtTopBound, edtBottomBound, edtIntervalSpacing, btnOK, btnCancel});

    const auto onDepthChoice = [this](bool aChecked) {
        // Each pair of radio buttons reports twice, once for each button; one recomputation is enough.
        if (!aChecked)
            return;
        // The group is enabled first, then setBoundsText reads the same radio buttons to pick the
        // kind of range.
        setOptionsEnabled();
        setBoundsText();
    };
    connect(rbUseBoreholeDepth, &QRadioButton::toggled, this, onDepthChoice);
    connect(rbUseElevation, &QRadioButton::toggled, this, onDepthChoice);
    // Std and Stacked depths of the same core differ: the bounds follow the kind chosen.
    connect(rbUseStdDepth, &QRadioButton::toggled, this, onDepthChoice);
    connect(rbUseStackedDepth, &QRadioButton::toggled, this, onDepthChoice);
    // Another survey gives other elevations, so the bounds are refilled.
    connect(cbxPathSurvey, &QComboBox::currentIndexChanged, this, &Tfrm_PlaceIntervals::setBoundsText);
    connect(cbxDataMarker, &QComboBox::currentIndexChanged, this, &Tfrm_PlaceIntervals::UpdateActions);
    for (TvTKEdit *field : {edtTopBound, edtBottomBound, edtIntervalSpacing})
        connect(field, &QLineEdit::textChanged, this, &Tfrm_PlaceIntervals::UpdateActions);
    connect(actnPlaceInterval, &QAction::triggered, this, &Tfrm_PlaceIntervals::PlaceIntervalClick);
    // OK only fires the action; the action's enabled state is copied onto the button whenever it
    // changes, so vConfirmUnless on the action also greys the button.
    connect(btnOK, &QPushButton::clicked, actnPlaceInterval, &QAction::trigger);
    connect(actnPlaceInterval, &QAction::changed, this, [this] { btnOK->setEnabled(actnPlaceInterval->isEnabled()); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    setOptionsEnabled();
    // Every 100 ms the checks run again, so OK also follows state that no connected signal
    // reports, such as whether openProject(fModel) finds a project.
    fIdleTimer.setInterval(100);
    connect(&fIdleTimer, &QTimer::timeout, this, &Tfrm_PlaceIntervals::UpdateActions);
    fIdleTimer.start();
    UpdateActions();
}

Tfrm_PlaceIntervals::~Tfrm_PlaceIntervals()
{
    // Stops the timer so that no timeout reaches UpdateActions while the dialog is being torn
    // down.
    fIdleTimer.stop();
    if (frm_PlaceIntervals == this)
        frm_PlaceIntervals = nullptr;
}

void Tfrm_PlaceIntervals::setModel(TvModel *aModel)
{
    // Assigned before the containers are set, because setPSContainer ends in setBoundsText, which
    // reads the project through fModel.
    fModel = aModel;
    TvKRProject *project = openProject(aModel);
    setDMContainer(project ? &project->LogFormat().DataMarkerContainer() : nullptr);
    setPSContainer(project ? &project->PathSurveyContainer() : nullptr);
}

void Tfrm_PlaceIntervals::setDMContainer(TvDataMarkerContainer *aDMContainer)
{
    fDMContainer = aDMContainer;
    // Without the blocker each clear and addItem would fire currentIndexChanged and run
    // UpdateActions; one explicit call follows instead.
    const QSignalBlocker blocker(cbxDataMarker);
    cbxDataMarker->clear();
    if (aDMContainer)
        for (TvDataMarker *marker : aDMContainer->DataMarkers())
            if (marker->DataType() == TvDataMarker::dmContinuousInterval)
                cbxDataMarker->addItem(marker->Name(), QVariant::fromValue(static_cast<void *>(marker)));
    // The first addItem makes index 0 current, so this undoes that and leaves the user to pick a
    // marker.
    cbxDataMarker->setCurrentIndex(-1);
    UpdateActions();
}

void Tfrm_PlaceIntervals::setPSContainer(TvPathSurveyContainer *aPSContainer)
{
    fPSContainer = aPSContainer;
    {
        const QSignalBlocker blocker(cbxPathSurvey);
        cbxPathSurvey->clear();
        if (aPSContainer)
            for (TvPathSurvey *survey : aPSContainer->PathSurveys())
                cbxPathSurvey->addItem(survey->Name(), QVariant::fromValue(static_cast<void *>(survey)));
        TvPathSurvey *active = aPSContainer ? aPSContainer->ActivePathSurvey() : nullptr;
        // The active survey is found by its pointer; a null active survey, or one not in the list,
        // gives index -1.
        cbxPathSurvey->setCurrentIndex(active ? cbxPathSurvey->findData(QVariant::fromValue(static_cast<void *>(active))) : -1);
    }
    setBoundsText();
}

void Tfrm_PlaceIntervals::setOptionsEnabled()
{
    vSetContainerEnabled(gbxElevationDepthOptions, rbUseElevation->isChecked());
}

TvDataMarker *Tfrm_PlaceIntervals::chosenDataMarker() const { return itemObject<TvDataMarker>(cbxDataMarker); }

TvPathSurvey *Tfrm_PlaceIntervals::chosenPathSurvey() const { return itemObject<TvPathSurvey>(cbxPathSurvey); }

const TvPathSurvey *Tfrm_PlaceIntervals::elevationSurvey() const
{
    const TvPathSurvey *survey = chosenPathSurvey();
    double top = 0.0;
    double bottom = 0.0;
    return survey && vSurveyElevationRange(*survey, top, bottom) ? survey : nullptr;
}

void Tfrm_PlaceIntervals::setBoundsText()
{
    // With no project or no survey container the fields and the stored bounds keep their previous
    // values.
    TvKRProject *project = openProject(fModel);
    if (!project || !fPSContainer)
        return;
    const bool byElevation = rbUseElevation->isChecked();
    // A survey of fewer than two stations gives no elevations: it counts as no survey at all.
    const TvPathSurvey *survey = elevationSurvey();
    // Enabled for borehole depth, and for elevation only when the chosen survey gives elevations.
    vSetContainerEnabled(gbxInterval, !byElevation || survey);
    // Every branch below starts from a zero range.
    fTopBound = 0.0;
    fBottomBound = 0.0;
    // Both stored bounds stay 0, so UpdateActions reports that there is no depth range.
    if (byElevation && !survey) {
        for (TvTKEdit *field : {edtTopBound, edtBottomBound, edtIntervalSpacing})
            field->setText(QStringLiteral("0"));
    } else {
        if (byElevation) {
            // Fills fTopBound and fBottomBound straight from the survey's elevation range.
            vSurveyElevationRange(*survey, fTopBound, fBottomBound);
        } else {
            const bool stacked = rbUseStackedDepth->isChecked();
            fTopBound = project->Core().StartDepthM(stacked);
            fBottomBound = project->Core().EndDepthM(stacked);
            // A core whose depths cannot be worked out offers no range to place in.
            if (!std::isfinite(fTopBound) || !std::isfinite(fBottomBound))
                fTopBound = fBottomBound = 0.0;
        }
        // Shown to three decimals, so the text can differ from the stored bound by up to 0.0005 m,
        // within cBoundsTolerance.
        edtTopBound->setText(vFormatFloat(fTopBound, 3));
        edtBottomBound->setText(vFormatFloat(fBottomBound, 3));
        // The spacing is reset as well, so typed spacings do not survive a change of depth kind or
        // survey.
        edtIntervalSpacing->setText(cDefaultSpacing);
    }
    UpdateActions();
}

// Example with bounds 10 and 20: the value 15 sums 5 + 5 = 10, which is inside. The value 25 sums
// 5 + 15 = 20, which exceeds 10 + 0.001 and is refused. A field that does not parse is invalid.
bool Tfrm_PlaceIntervals::boundValid(const TvTKEdit *aField, double &aValue) const
{
    // Between the bounds in either order: a value outside by d adds 2d to the sum.
    return vTryStrToFloat(aField->text(), aValue)
           && std::abs(aValue - fBottomBound) + std::abs(aValue - fTopBound)
                  <= std::abs(fBottomBound - fTopBound) + cBoundsTolerance;
}

bool Tfrm_PlaceIntervals::readFields(RvIntervalPlacing &aPlacing, bool &aTopValid, bool &aBottomValid,
                                     bool &aSpacingValid) const
{
    double start = 0.0;
    double end = 0.0;
    double spacing = 0.0;
    aTopValid = boundValid(edtTopBound, start);
    aBottomValid = boundValid(edtBottomBound, end);
    // Equal bounds give no interval to lay out: both are marked.
    if (aTopValid && aBottomValid && vSameValue(start, end))
        aTopValid = aBottomValid = false;
    // A spacing of 0 or below fails even when it parses.
    aSpacingValid = vTryStrToFloat(edtIntervalSpacing->text(), spacing) && spacing > 0.0;
    const bool byElevation = rbUseElevation->isChecked();
    // Under borehole depth the placing carries no survey, even if one is chosen in the list.
    const TvPathSurvey *survey = byElevation ? elevationSurvey() : nullptr;
    // Filled whatever the validity, because UpdateActions reads its marker and survey to word the
    // reasons.
    aPlacing = RvIntervalPlacing{.fDataMarker = chosenDataMarker(),
                                 .fClearExisting = ckClearExistingData->isChecked(),
                                 .fUseStdDepth = rbUseStdDepth->isChecked(),
                                 .fPathSurvey = survey,
                                 .fStartDepth = start,
                                 .fEndDepth = end,
                                 .fSpacing = spacing};
    // Also false with no open project, which PlaceIntervalClick relies on when it reads the
    // project's logs.
    return aPlacing.fDataMarker && aTopValid && aBottomValid && aSpacingValid && (!byElevation || survey)
           && openProject(fModel);
}

void Tfrm_PlaceIntervals::UpdateActions()
{
    RvIntervalPlacing placing;
    bool topValid = false;
    bool bottomValid = false;
    bool spacingValid = false;
    const bool valid = readFields(placing, topValid, bottomValid, spacingValid);
    // Each field is coloured separately: red for a bound outside the stored range, an equal pair
    // of bounds, or a spacing of 0 or below.
    colourField(edtTopBound, topValid);
    colourField(edtBottomBound, bottomValid);
    colourField(edtIntervalSpacing, spacingValid);
    QStringList missing;
    if (!valid) {
        if (!openProject(fModel))
            missing << QStringLiteral("No project is open.");
        if (!placing.fDataMarker)
            missing << QStringLiteral("Choose the data marker to place.");
        if (rbUseElevation->isChecked() && !placing.fPathSurvey)
            missing << QStringLiteral("Choose the path survey that gives the elevations.");
        // Tested on the stored range, not the typed values. Equal stored bounds, such as both 0
        // when no survey gives elevations, mean nothing can be typed in range. Otherwise the
        // message gives the range low end first, so bounds 20 and 10 read as from 10 to 20.
        if (vSameValue(fTopBound, fBottomBound))
            missing << QStringLiteral("There is no depth range to place intervals in.");
        else if (!topValid || !bottomValid)
            missing << QStringLiteral("The first depth and the boundary depth are two different depths from %1 to %2.")
                           .arg(vFormatFloat(std::min(fTopBound, fBottomBound), 3),
                                vFormatFloat(std::max(fTopBound, fBottomBound), 3));
        if (!spacingValid)
            missing << QStringLiteral("The interval spacing is a length above 0.");
    }
    // An empty joined text is given when the fields are valid.
    vConfirmUnless(actnPlaceInterval, lblWhyGreyed, missing.join(u'\n'));
}

void Tfrm_PlaceIntervals::PlaceIntervalClick()
{
    // The fields may have changed since the last idle check: nothing goes on that is not valid now.
    UpdateActions();
    RvIntervalPlacing placing;
    bool topValid = false;
    bool bottomValid = false;
    bool spacingValid = false;
    // UpdateActions only enables or greys the action, so the fields are read and checked again
    // here.
    if (!readFields(placing, topValid, bottomValid, spacingValid))
        return;
    // A non-empty text names a problem; it is shown and the dialog stays open.
    const QString problem = vIntervalPlacingProblem(placing);
    if (!problem.isEmpty()) {
        vUi().MessageBox(this, QMessageBox::Critical, cTitle, problem, QMessageBox::Ok, QMessageBox::Ok);
        return;
    }
    if (placing.fClearExisting) {
        int existing = 0;
        // Each logged end point that belongs to the chosen marker adds 1 to the count.
        for (const TvContinuousIntervalEndPoint *endPoint : openProject(fModel)->ItemLogs().ContIntervalLog().Elements())
            existing += endPoint->DataMarker() == placing.fDataMarker;
        // The question is asked only when there is something to clear. Its default is No, and any
        // answer but Yes leaves the dialog open.
        if (existing > 0
            && vUi().MessageBox(this, QMessageBox::Warning, cTitle,
                                QStringLiteral("Clear existing data? Logged \"%1\" markers deleted before placing: %2.")
                                    .arg(placing.fDataMarker->Name())
                                    .arg(existing),
                                QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
                   != QMessageBox::Yes)
            return;
    }
    // The caller reads this placing only after UserClickedOK reports true.
    fPlacing = placing;
    fUserClickedOK = true;
    accept();
}
