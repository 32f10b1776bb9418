/*
 * Dialogs for a borehole path survey: importing one from a workbook sheet, editing its path
 * elements, editing its name, interpolation, colour and map grid, and entering collar coordinates.
 * Shared helpers paint fields red or white, and fill map-grid lists in the container's order so
 * that a list index maps straight to a grid. They also explain in words why a typed plunge and
 * trend are refused. The import and collar dialogs re-check their fields on every edit and hand
 * the reasons to vConfirmUnless, which sets the confirm button. Changes to a survey or container
 * run inside its BlockTransmit call.
 */
#include "frmBoreholePathDialogs.h"

#include "vekImportDialogParts.h"

#include "logformats/vekPathSurveys.h"
#include "maths/vekAngleConversions.h"
#include "maths/vekMathsMisc.h"
#include "persistence/vekExceptions.h"
#include "persistence/vekNumberFormat.h"
#include "platform/vekUiServices.h"
#include "spreadsheets/vekExcelExport.h"
#include "widgets/vekDialogKeys.h"
#include "widgets/vekFormsMisc.h"
#include "widgets/vekWhyGreyed.h"

#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

// Sets the Base role to white or red. A combo box also gets its Button role set: red when invalid,
// or the application palette's button colour for that widget when valid, so an earlier red is
// undone.
void vPaintFieldValid(QWidget *aField, bool aValid)
{
    QPalette palette = aField->palette();
    palette.setColor(QPalette::Base, aValid ? Qt::white : Qt::red);
    // A drop-down list that takes no typing paints its face in the button colour.
    if (qobject_cast<QComboBox *>(aField))
        palette.setColor(QPalette::Button, aValid ? QApplication::palette(aField).color(QPalette::Button) : QColor(Qt::red));
    aField->setPalette(palette);
}

// The list's order is the container's order, and vChosenMapGrid depends on it: item i stands for
// MapGrids()[i]. Both must be given the same container. The index is left at -1, so the user has
// to choose a grid.
void vFillMapGridList(QComboBox *aList, const TvMapGridContainer &aMapGrids)
{
    aList->clear();
    for (const TvMapGrid *grid : aMapGrids.MapGrids())
        aList->addItem(grid->Name());
    aList->setCurrentIndex(-1);
}

// Maps the current index back to a grid. With three grids, index 2 gives the third grid. Index -1
// (nothing chosen), or an index at or past Count, gives null.
TvMapGrid *vChosenMapGrid(const QComboBox *aList, const TvMapGridContainer &aMapGrids)
{
    const int index = aList->currentIndex();
    return index >= 0 && index < aMapGrids.Count() ? aMapGrids.MapGrids()[index] : nullptr;
}

namespace {

QPushButton *addButton(QHBoxLayout *aRow, const QString &aCaption, QWidget *aParent)
{
    auto *button = new QPushButton(aCaption, aParent);
    aRow->addWidget(button);
    return button;
}

// The text is trimmed before vTryStrToCol turns it into a column number. UpdateImport passes one
// scratch int and looks only at the result. Import uses the same call to fill the template's
// column fields.
bool validColumn(const QLineEdit *aField, int &aCol) { return vTryStrToCol(aField->text().trimmed(), aCol); }

// What keeps one typed angle from being taken, in words; empty when nothing.
QString angleMissing(const QString &aText, const QString &aName, double aLeast, double aMost)
{
    // The number check comes before the range check, and the bounds are inclusive. Plunge "95"
    // gives "The plunge lies outside -90 to 90.", while "90" passes.
    double value = 0.0;
    if (!vTryStrToFloat(aText, value))
        return QStringLiteral("The %1 is not a number.").arg(aName);
    if (value < aLeast || value > aMost)
        return QStringLiteral("The %1 lies outside %2 to %3.").arg(aName).arg(aLeast).arg(aMost);
    return {};
}

} // namespace

// Both angles are always checked, so a plunge and a trend that are both wrong are reported
// together, one per line. An empty result means the direction can be taken.
QString vDirectionMissing(const QString &aPlunge, const QString &aTrend)
{
    QStringList missing;
    for (const QString &said : {angleMissing(aPlunge, QStringLiteral("plunge"), -90.0, 90.0),
                                angleMissing(aTrend, QStringLiteral("trend"), 0.0, 360.0)})
        if (!said.isEmpty())
            missing << said;
    return missing.join(u'\n');
}

// --- Tfrm_TBPPathImport ---------------------------------------------------------------------------

Tfrm_TBPPathImport::Tfrm_TBPPathImport(TvPathSurveyContainer &aContainer, const QString &aFileName,
                                       std::function<void(TvPathSurvey *)> aOnImported, QWidget *aParent)
    : QDialog(aParent), fContainer(aContainer), fImporter(std::make_unique<TvExcelImporter>()),
      fOnImported(std::move(aOnImported))
{
    // The controls are built first because the connections and the workbook display below need
    // them. Then the workbook is read, the sheet display is set up, a name is proposed and the
    // button state is set, in that order.
    setWindowTitle(QStringLiteral("Import Path Surveys: ") + QFileInfo(aFileName).fileName());
    auto *main = new QVBoxLayout(this);
    auto *body = new QHBoxLayout();
    main->addLayout(body, 1);

    auto *survey = new QGroupBox(QStringLiteral("Survey"), this);
    auto *form = new QFormLayout(survey);
    lblWorksheet = new QLabel(survey);
    form->addRow(QStringLiteral("Worksheet to be imported:"), lblWorksheet);
    edtSurveyName = new QLineEdit(survey);
    form->addRow(QStringLiteral("Survey Name:"), edtSurveyName);
    // The name proposed from the workbook's file and sheet shows whole.
    vWidenToShowText(*edtSurveyName, 60);
    cbxMapGrid = new QComboBox(survey);
    form->addRow(QStringLiteral("Map Grid:"), cbxMapGrid);
    // Start row 1 and columns A, B and C are valid defaults. So at first only the map grid and the
    // plunge convention hold the Import button back.
    edtStartRow = new QLineEdit(QStringLiteral("1"), survey);
    form->addRow(QStringLiteral("Start Row:"), edtStartRow);
    edtDepthCol = new QLineEdit(QStringLiteral("A"), survey);
    form->addRow(QStringLiteral("Depth Column:"), edtDepthCol);
    edtPlungeCol = new QLineEdit(QStringLiteral("B"), survey);
    form->addRow(QStringLiteral("Plunge/Tilt Column:"), edtPlungeCol);
    edtAzimuthCol = new QLineEdit(QStringLiteral("C"), survey);
    form->addRow(QStringLiteral("Azimuth Column:"), edtAzimuthCol);
    cbxPlungeConvention = new QComboBox(survey);
    cbxPlungeConvention->addItems({QStringLiteral("Positive Up"), QStringLiteral("Positive Down"), QStringLiteral("Tilt")});
    // Nothing is taken for granted: a wrong plunge sign would turn every in-situ dip.
    cbxPlungeConvention->setCurrentIndex(-1);
    form->addRow(QStringLiteral("Plunge Convention:"), cbxPlungeConvention);
    // The list is filled with no grid chosen. UpdateImport then reports the grid as missing until
    // the user picks one.
    vFillMapGridList(cbxMapGrid, aContainer.MapGridContainer());
    body->addWidget(survey);

    auto *right = new QVBoxLayout();
    auto *preview = new QGroupBox(QStringLiteral("Preview"), this);
    auto *previewLayout = new QVBoxLayout(preview);
    tabSheets = new QTabBar(preview);
    grdPreview = new QTableView(preview);
    previewLayout->addWidget(grdPreview, 1);
    previewLayout->addWidget(tabSheets);
    right->addWidget(preview, 2);
    auto *progress = new QGroupBox(QStringLiteral("Import Progress"), this);
    auto *progressLayout = new QVBoxLayout(progress);
    memLog = new QPlainTextEdit(progress);
    memLog->setReadOnly(true);
    progressLayout->addWidget(memLog);
    right->addWidget(progress, 1);
    body->addLayout(right, 1);

    auto *buttons = new QHBoxLayout();
    buttons->addStretch();
    btnImport = addButton(buttons, QStringLiteral("Import"), this);
    btnClose = addButton(buttons, QStringLiteral("Close"), this);
    lblWhyGreyed = vNewWhyGreyedLine(this);
    main->addWidget(lblWhyGreyed);
    main->addLayout(buttons);
    resize(900, 560);
    // Tab passes the preview on, as it does every other control; the arrows move in it.
    grdPreview->setTabKeyNavigation(false);
    vSetDialogKeys(this, btnImport,
                   {edtSurveyName, cbxMapGrid, edtStartRow, edtDepthCol, edtPlungeCol, edtAzimuthCol,
                    cbxPlungeConvention, grdPreview, tabSheets, memLog, btnImport, btnClose});

    // Each edit in any field or list re-runs UpdateImport. The red fields and the greyed reasons
    // follow every keystroke.
    for (QLineEdit *field : {edtSurveyName, edtStartRow, edtDepthCol, edtPlungeCol, edtAzimuthCol})
        connect(field, &QLineEdit::textChanged, this, [this] { UpdateImport(); });
    for (QComboBox *list : {cbxMapGrid, cbxPlungeConvention})
        connect(list, &QComboBox::currentIndexChanged, this, [this] { UpdateImport(); });
    connect(btnImport, &QPushButton::clicked, this, [this] { Import(); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);

    {
        // The braces limit this progress object to the workbook read. It is parented to aParent
        // because this dialog is still being built.
        Tfrm_ImportProgress progress(aParent, QStringLiteral("Reading workbook"), aFileName);
        fImporter->SetFileName(aFileName, progress.Progress());
    }
    // The display gets the preview grid, sheet tabs, worksheet label and importer as raw pointers.
    // Its active-sheet callback re-proposes the survey name, so switching tabs replaces any name
    // the user typed.
    fDisplay = std::make_unique<TvXlsFileDisplay>(grdPreview, tabSheets, lblWorksheet, fImporter.get());
    fDisplay->SetOnSetActiveSheet([this](TvXlsFileDisplay *) { sheetChosen(); });
    fDisplay->DisplayFile();
    // Proposes a name for the sheet shown first. Later sheets get theirs through the callback set
    // above.
    sheetChosen();
    UpdateImport();
}

// The display is freed in the derived destructor body. That runs before QDialog deletes the child
// widgets the display points to.
Tfrm_TBPPathImport::~Tfrm_TBPPathImport() { fDisplay.reset(); }

void Tfrm_TBPPathImport::sheetChosen()
{
    // Builds the name from the file's base name without its last suffix, then " - ", then the
    // sheet name. For "hole12.xlsx" and sheet "Survey" it gives "hole12 - Survey", and "a.b.xlsx"
    // keeps "a.b". Import later makes the name unique.
    edtSurveyName->setText(QFileInfo(fImporter->FileName()).completeBaseName() + QStringLiteral(" - ")
                           + fImporter->SheetName());
}

void Tfrm_TBPPathImport::UpdateImport()
{
    // One scratch column serves all three checks because only validity matters here. Import
    // depends on the enabled state of btnImport that this method leaves.
    int col = 0;
    const bool depth = validColumn(edtDepthCol, col);
    const bool plunge = validColumn(edtPlungeCol, col);
    const bool azimuth = validColumn(edtAzimuthCol, col);
    bool rowOK = false;
    // The start row must parse as an integer and be above zero. "0", " -3" and "abc" are all
    // refused.
    const int row = edtStartRow->text().trimmed().toInt(&rowOK);
    const bool startRow = rowOK && row > 0;
    const bool convention = cbxPlungeConvention->currentIndex() >= 0;
    const bool grid = cbxMapGrid->currentIndex() >= 0;
    vPaintFieldValid(edtDepthCol, depth);
    vPaintFieldValid(edtPlungeCol, plunge);
    vPaintFieldValid(edtAzimuthCol, azimuth);
    vPaintFieldValid(edtStartRow, startRow);
    vPaintFieldValid(cbxPlungeConvention, convention);
    vPaintFieldValid(cbxMapGrid, grid);
    QStringList missing;
    if (!grid)
        missing << QStringLiteral("Choose the survey's map grid.");
    if (!startRow)
        missing << QStringLiteral("The start row is not a row number.");
    // The names are plain C strings, so they pass through QLatin1String into the message.
    for (const auto &[valid, name] : {std::pair{depth, "depth"}, {plunge, "plunge/tilt"}, {azimuth, "azimuth"}})
        if (!valid)
            missing << QStringLiteral("The %1 column is not a column letter (A, B, ...).").arg(QLatin1String(name));
    if (!convention)
        missing << QStringLiteral("Choose the plunge convention.");
    vConfirmUnless(btnImport, lblWhyGreyed, missing.join(u'\n'));
}

void Tfrm_TBPPathImport::Import()
{
    // Re-checks the fields first, so a call while they are invalid does nothing.
    UpdateImport();
    if (!btnImport->isEnabled())
        return;
    RvPathSurveyImportTemplate importTemplate;
    // GetUniqueName keeps the typed name from clashing with a survey already in the container.
    importTemplate.Name = fContainer.GetUniqueName(edtSurveyName->text());
    // The results are not checked, because UpdateImport has just confirmed each column.
    validColumn(edtDepthCol, importTemplate.DepthCol);
    validColumn(edtPlungeCol, importTemplate.PlungeOrTiltCol);
    validColumn(edtAzimuthCol, importTemplate.AzimuthCol);
    importTemplate.StartRow = edtStartRow->text().trimmed().toInt();
    // The cast uses the list position as the convention value. The items Positive Up, Positive
    // Down and Tilt must stay in the enum's order.
    importTemplate.PlungeConvention = TvPlungeConvention(cbxPlungeConvention->currentIndex());
    importTemplate.MapGrid = vChosenMapGrid(cbxMapGrid, fContainer.MapGridContainer());

    QStringList log;
    TvPathSurvey *survey = nullptr;
    // survey is set inside the lambda before ImportSurvey runs, so the catch can still find and
    // remove a survey that was half filled.
    try {
        Tfrm_ImportProgress progress(this, QStringLiteral("Importing survey"), fImporter->FileName());
        fContainer.BlockTransmit([&] {
            survey = fContainer.AddPathSurvey();
            survey->MakeNewIDGUID();
            importTemplate.ImportSurvey(*survey, *fImporter, log, progress.Progress());
        });
    } catch (const EvException &e) {
        // A survey that failed part-way, or whose import was cancelled, is not left behind half filled.
        if (survey && fContainer.PathSurveys().Contains(survey))
            fContainer.RemovePathSurvey(survey);
        // Cleared so that the empty-survey check and the callback below skip it. A cancel, caught
        // as EvCancelled, gets its own line; any other failure adds its message.
        survey = nullptr;
        log << (dynamic_cast<const EvCancelled *>(&e) ? QStringLiteral("Import cancelled: no survey was imported.")
                                                      : e.Message());
    }
    // A sheet that gave no station makes no survey: an empty one would only stand in the way.
    if (survey && survey->PathElements().empty()) {
        fContainer.RemovePathSurvey(survey);
        survey = nullptr;
    }
    // The importer's lines and any error go to the progress log together, after the work is done.
    // The callback gets only a survey that is still in the container. The dialog stays open for
    // further imports.
    vAppendLogLines(memLog, log);
    if (survey && fOnImported)
        fOnImported(survey);
}

// --- Tfrm_TBPPathEdit ------------------------------------------------------------------------------

Tfrm_TBPPathEdit::Tfrm_TBPPathEdit(TvPathSurvey &aPathSurvey, std::function<void()> aOnChanged, QWidget *aParent)
    : QDialog(aParent), fPathSurvey(aPathSurvey), fOnChanged(std::move(aOnChanged))
{
    // The table, the log and the OK button are laid out first. The grid view is then bound to the
    // survey.
    setWindowTitle(QStringLiteral("Path Survey Data"));
    auto *main = new QVBoxLayout(this);
    auto *group = new QGroupBox(QStringLiteral("Path elements"), this);
    auto *groupLayout = new QVBoxLayout(group);
    auto *tools = new QHBoxLayout();
    btnAdd = addButton(tools, QStringLiteral("Add"), group);
    btnDelete = addButton(tools, QStringLiteral("Delete"), group);
    tools->addStretch();
    groupLayout->addLayout(tools);
    grdPath = new QTableView(group);
    // DeleteElements reads selectedRows(), which counts only fully selected rows. Whole-row
    // selection makes every clicked cell count.
    grdPath->setSelectionBehavior(QAbstractItemView::SelectRows);
    groupLayout->addWidget(grdPath, 1);
    memLog = new QPlainTextEdit(group);
    memLog->setReadOnly(true);
    memLog->setMaximumHeight(120);
    groupLayout->addWidget(memLog);
    main->addWidget(group, 1);
    auto *buttons = new QHBoxLayout();
    buttons->addStretch();
    btnOK = addButton(buttons, QStringLiteral("OK"), this);
    main->addLayout(buttons);
    resize(900, 480);
    grdPath->setTabKeyNavigation(false);
    vSetDialogKeys(this, btnOK, {btnAdd, btnDelete, grdPath, memLog, btnOK});

    fGridView = std::make_unique<TvPathGridView>(grdPath, &fPathSurvey);
    connect(btnAdd, &QPushButton::clicked, this, [this] { AddElement(); });
    connect(btnDelete, &QPushButton::clicked, this, [this] { DeleteElements(); });
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
}

// As in the import dialog, the grid view goes before QDialog deletes the table it draws into.
Tfrm_TBPPathEdit::~Tfrm_TBPPathEdit() { fGridView.reset(); }

void Tfrm_TBPPathEdit::log(const QString &aLine) { memLog->appendPlainText(aLine); }

// The owner's callback is optional, and nothing happens without it.
void Tfrm_TBPPathEdit::changed()
{
    if (fOnChanged)
        fOnChanged();
}

// The query checks the three texts as they are typed. The accepted texts are parsed again, turned
// into a direction, and added. Interpolants are recalculated after each successful add.
void Tfrm_TBPPathEdit::AddElement()
{
    QStringList values;
    // value(i) gives an empty string for a missing field, so a short list is reported as not a
    // number.
    const auto missing = [](const QStringList &aTexts) {
        double depth = 0.0;
        QStringList said;
        if (!vTryStrToFloat(aTexts.value(0), depth))
            said << QStringLiteral("The depth is not a number.");
        if (const QString direction = vDirectionMissing(aTexts.value(1), aTexts.value(2)); !direction.isEmpty())
            said << direction;
        return said.join(u'\n');
    };
    if (!vInputQueryFields(QStringLiteral("Add path element"),
                           {QStringLiteral("Depth: "), QStringLiteral("Plunge (positive up): "), QStringLiteral("Trend: ")},
                           values, missing))
        return;
    bool added = false;
    fPathSurvey.BlockTransmit([&] {
        double depth = 0.0, plunge = 0.0, trend = 0.0;
        // The texts come back unparsed. The size check and the second round of parsing guard the
        // conversion, and any failure falls through to the error line.
        if (values.size() == 3 && vTryStrToFloat(values[0], depth) && vTryStrToFloat(values[1], plunge)
            && vTryStrToFloat(values[2], trend) && vDirectionMissing(values[1], values[2]).isEmpty()) {
            RvVector direction;
            PlungeTrendToBoreholeDirection(plunge, trend, direction);
            // A negative index means the survey did not take the element, and that is logged as an
            // error.
            if (fPathSurvey.AddPathElement(TvPathElement(depth, direction)) >= 0) {
                fPathSurvey.CalculateInterpolants();
                log(QStringLiteral("Calculated interpolants."));
                added = true;
                // The return leaves only the lambda, skipping the error line below.
                return;
            }
        }
        log(QStringLiteral("Error adding path element to survey path."));
    });
    // The owner is told only after BlockTransmit has finished, and only when an element was added.
    if (added)
        changed();
}

void Tfrm_TBPPathEdit::DeleteElements()
{
    std::vector<int> rows;
    for (const QModelIndex &index : grdPath->selectionModel()->selectedRows())
        rows.push_back(index.row());
    if (rows.empty())
        return;
    // From the bottom up, so that each index still names its element.
    std::sort(rows.rbegin(), rows.rend());
    fPathSurvey.BlockTransmit([&] {
        for (int row : rows)
            fPathSurvey.RemovePathElement(row);
        // Interpolants are recalculated once, after all the removals.
        fPathSurvey.CalculateInterpolants();
        log(QStringLiteral("Calculated interpolants."));
    });
    // The selection is cleared because the remaining rows have moved up.
    grdPath->clearSelection();
    changed();
}

// --- Tfrm_SurveyEditProperties ----------------------------------------------------------------------

Tfrm_SurveyEditProperties::Tfrm_SurveyEditProperties(TvPathSurvey &aPathSurvey, const TvMapGridContainer &aMapGrids,
                                                     QWidget *aParent)
    : QDialog(aParent), fPathSurvey(aPathSurvey), fMapGrids(aMapGrids), fColour(aPathSurvey.Color())
{
    // The fields are filled from the survey. The colour is held in fColour and reaches the survey
    // only in Apply.
    setWindowTitle(QStringLiteral("Edit survey properties"));
    auto *main = new QVBoxLayout(this);
    auto *form = new QFormLayout();
    edtName = new QLineEdit(aPathSurvey.Name(), this);
    form->addRow(QStringLiteral("Survey Name:"), edtName);
    cbxInterpolation = new QComboBox(this);
    // The items are added for types 0 to 3 in order, so the list index equals the interpolant
    // type, both here and in Apply.
    for (qint32 type = 0; type <= 3; ++type)
        cbxInterpolation->addItem(TvPathSurvey::InterpTypeToStr(type));
    cbxInterpolation->setCurrentIndex(aPathSurvey.InterpolantType());
    form->addRow(QStringLiteral("Interpolation:"), cbxInterpolation);
    auto *colourRow = new QHBoxLayout();
    pnlColour = new QFrame(this);
    pnlColour->setFrameShape(QFrame::Box);
    pnlColour->setAutoFillBackground(true);
    pnlColour->setMinimumSize(60, 20);
    colourRow->addWidget(pnlColour);
    btnChangeColour = addButton(colourRow, QStringLiteral("Change"), this);
    form->addRow(QStringLiteral("Colour:"), colourRow);
    cbxMapGrid = new QComboBox(this);
    vFillMapGridList(cbxMapGrid, aMapGrids);
    // The list follows the container's order, so the grid's container index is also its list
    // index. A survey with no grid shows none chosen.
    cbxMapGrid->setCurrentIndex(aPathSurvey.MapGrid() ? aMapGrids.MapGrids().IndexOf(aPathSurvey.MapGrid()) : -1);
    form->addRow(QStringLiteral("Map Grid:"), cbxMapGrid);
    main->addLayout(form);
    auto *buttons = new QHBoxLayout();
    buttons->addStretch();
    btnOK = addButton(buttons, QStringLiteral("OK"), this);
    btnCancel = addButton(buttons, QStringLiteral("Cancel"), this);
    main->addLayout(buttons);
    // Paints the panel with the survey's current colour before the dialog is shown.
    showColour();
    vSetDialogKeys(this, btnOK, {edtName, cbxInterpolation, btnChangeColour, cbxMapGrid, btnOK, btnCancel});

    connect(btnChangeColour, &QPushButton::clicked, this, [this] { ChangeColour(); });
    connect(btnOK, &QPushButton::clicked, this, [this] { Apply(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void Tfrm_SurveyEditProperties::showColour()
{
    QPalette palette = pnlColour->palette();
    // The Window role fills the frame because autoFillBackground was set when the frame was made.
    palette.setColor(QPalette::Window, vColorToQColor(fColour));
    pnlColour->setPalette(palette);
}

void Tfrm_SurveyEditProperties::ChangeColour()
{
    QColorDialog dialog(vColorToQColor(fColour), this);
    // A cancelled dialog or an invalid colour leaves fColour and the panel as they were.
    if (vUi().ExecDialog(dialog) != QDialog::Accepted || !dialog.currentColor().isValid())
        return;
    fColour = vQColorToColor(dialog.currentColor());
    showColour();
}

void Tfrm_SurveyEditProperties::Apply()
{
    // Every field is written back only here, so Cancel leaves the survey untouched. With no grid
    // chosen, the survey keeps the grid it had.
    fPathSurvey.setName(edtName->text());
    fPathSurvey.setInterpolantType(cbxInterpolation->currentIndex());
    fPathSurvey.setColor(fColour);
    if (TvMapGrid *grid = vChosenMapGrid(cbxMapGrid, fMapGrids))
        fPathSurvey.setMapGrid(grid);
    accept();
}

// --- Tfrm_EditCollarCoords ------------------------------------------------------------------------

Tfrm_EditCollarCoords::Tfrm_EditCollarCoords(const RvVector &aCoordinates, const TvMapGrid *aMapGrid,
                                             const TvMapGridContainer &aMapGrids, QWidget *aParent)
    : QDialog(aParent), fMapGrids(aMapGrids)
{
    setWindowTitle(QStringLiteral("Edit collar coordinates"));
    auto *main = new QVBoxLayout(this);
    main->addWidget(new QLabel(QStringLiteral("Collar coordinates [m] relative to chosen map grid:"), this));
    auto *form = new QFormLayout();
    // Each value is shown to two decimals. Saving without edits can therefore change it: 123.456
    // shows as "123.46" and is read back as 123.46.
    edtEasting = new QLineEdit(vFormatFloat(aCoordinates.X, 2), this);
    form->addRow(QStringLiteral("Easting:"), edtEasting);
    edtNorthing = new QLineEdit(vFormatFloat(aCoordinates.Y, 2), this);
    form->addRow(QStringLiteral("Northing:"), edtNorthing);
    edtElevation = new QLineEdit(vFormatFloat(aCoordinates.Z, 2), this);
    form->addRow(QStringLiteral("Elevation:"), edtElevation);
    cbxMapGrid = new QComboBox(this);
    vFillMapGridList(cbxMapGrid, aMapGrids);
    // Uses the same index mapping as the other map-grid lists. A null grid shows none chosen.
    cbxMapGrid->setCurrentIndex(aMapGrid ? aMapGrids.MapGrids().IndexOf(aMapGrid) : -1);
    form->addRow(QStringLiteral("Map grid:"), cbxMapGrid);
    main->addLayout(form);
    // The collar is typed in any grid, but the plots show it in the reference grid: said here, so that
    // a collar coming back there with other numbers is not taken for a wrong one.
    if (const TvMapGrid *reference = aMapGrids.ReferenceGrid()) {
        lblReferenceGrid = new QLabel(QStringLiteral("The Borehole Path plots show positions in the reference grid "
                                                     "\"%1\": a collar given in another grid appears there converted.")
                                          .arg(reference->Name()),
                                      this);
        lblReferenceGrid->setWordWrap(true);
        main->addWidget(lblReferenceGrid);
    }
    auto *buttons = new QHBoxLayout();
    buttons->addStretch();
    btnSave = addButton(buttons, QStringLiteral("Save"), this);
    btnCancel = addButton(buttons, QStringLiteral("Cancel"), this);
    lblWhyGreyed = vNewWhyGreyedLine(this);
    main->addWidget(lblWhyGreyed);
    main->addLayout(buttons);

    vSetDialogKeys(this, btnSave, {edtEasting, edtNorthing, edtElevation, cbxMapGrid, btnSave, btnCancel});

    // Save only accepts the dialog. The caller reads the values through TryGetCollar afterwards.
    for (QLineEdit *field : {edtEasting, edtNorthing, edtElevation})
        connect(field, &QLineEdit::textChanged, this, [this] { UpdateSave(); });
    connect(cbxMapGrid, &QComboBox::currentIndexChanged, this, [this] { UpdateSave(); });
    connect(btnSave, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    UpdateSave();
}

// Each coordinate is painted and reported on its own, so all the bad fields show at once. A map
// grid must be chosen as well.
void Tfrm_EditCollarCoords::UpdateSave()
{
    QStringList missing;
    const std::pair<QLineEdit *, QString> fields[] = {
        {edtEasting, QStringLiteral("Easting")}, {edtNorthing, QStringLiteral("Northing")}, {edtElevation, QStringLiteral("Elevation")}};
    for (const auto &[field, name] : fields) {
        double value = 0.0;
        const bool valid = vTryStrToFloat(field->text(), value);
        vPaintFieldValid(field, valid);
        if (!valid)
            missing << QStringLiteral("%1 is not a number.").arg(name);
    }
    if (cbxMapGrid->currentIndex() < 0)
        missing << QStringLiteral("Choose the map grid.");
    vConfirmUnless(btnSave, lblWhyGreyed, missing.join(u'\n'));
}

// The values are parsed into a local and copied out only when all three parse and a grid is
// chosen, so aCoordinates is unchanged on failure. aMapGrid is written in every case, as null when
// no grid is chosen.
bool Tfrm_EditCollarCoords::TryGetCollar(RvVector &aCoordinates, TvMapGrid *&aMapGrid) const
{
    RvVector coordinates;
    aMapGrid = vChosenMapGrid(cbxMapGrid, fMapGrids);
    if (!aMapGrid || !vTryStrToFloat(edtEasting->text(), coordinates.X) || !vTryStrToFloat(edtNorthing->text(), coordinates.Y)
        || !vTryStrToFloat(edtElevation->text(), coordinates.Z))
        return false;
    aCoordinates = coordinates;
    return true;
}
