/*
 * Runs the Import Data dialog, which brings in one data marker's items from a worksheet.
 * TvColumnSelector makes one importer per data marker of the project's log format and lists them
 * in the combo. Choosing one loads two mapping grids: the importer's own columns, and the manual
 * columns of each template of that marker, one tab per template. Ending an edit stores the typed
 * column into the importer and calls the dialog back to re-judge Import. Import asks for
 * confirmation, holds the undistorter's results if one is set, shows progress and has the chosen
 * importer read rows from the start row. Log lines reach the memo even when it throws.
 */
#include "frmImportData.h"

#include "vekImportDialogParts.h"
#include "vekViewsMisc.h"

#include "logformats/vekTemplates.h"
#include "maths/vekMathsMisc.h"
#include "platform/vekUiServices.h"
#include "project/vekKRProject.h"
#include "project/vekLoggedItemImporters.h"
#include "rectification/vekFlatUndistorter.h"
#include "widgets/vekGridKit.h"
#include "widgets/vekDialogKeys.h"
#include "widgets/vekTKEdit.h"
#include "widgets/vekWhyGreyed.h"

#include <QAction>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTableView>
#include <QVBoxLayout>

#include <optional>
#include <utility>

// Set by the constructor and cleared by the destructor only while it still points at this dialog,
// so another dialog's pointer survives this one's end.
Tfrm_ImportData *frm_ImportData = nullptr;

namespace {

const QString cTitle = QStringLiteral("Quenhollow Kestrane");
const QString cExcelColumnCaption = QStringLiteral("Excel Column");

// The letters of an assigned spreadsheet column; nothing for an unassigned one.
QString columnText(int aExcelColIdx) { return aExcelColIdx > 0 ? vColIdxToStr(aExcelColIdx) : QString(); }

// What the user typed as a column when the edit ends: letters name the column and are shown in
// upper case; anything else leaves it unassigned (-1) and stays as typed, red.
int takeTypedColumn(QString &aText)
{
    // Worked case: typing "b" stores "B" and its index; text that fails the parse returns -1 and
    // is kept as typed.
    int index = -1;
    if (!vTryStrToCol(aText, index))
        return -1;
    aText = aText.toUpper();
    return index;
}

// A grid of two columns: what is mapped (not a tab stop) and the spreadsheet column it takes.
struct RvMappingGrid
{
    explicit RvMappingGrid(QTableView *aVST, const QString &aNameCaption) : fManager(aVST)
    {
        fNameCol = fManager.AddColumn();
        fNameCol->SetName(aNameCaption);
        fNameCol->SetWidth(120);
        fNameCol->SetIsTabStop(false);
        fExcelCol = fManager.AddColumn();
        fExcelCol->SetName(cExcelColumnCaption);
        // The letters take the rest of the grid's width.
        aVST->horizontalHeader()->setStretchLastSection(true);
        // One control of the dialog among others: Tab walks the letters, then on to the next control.
        fManager.SetTabLeavesAtEnds(true);
    }

    // One row: its name, the text typed for it, and where an ended edit's column goes.
    void addRow(QString aName, QString aText, std::function<void(int aExcelColIdx)> aStore,
                const std::function<void()> &aOnChanged)
    {
        // The view is owned by fViews while the row's callbacks hold a raw pointer to it; that
        // pointer stays valid because the destructor and clear remove the rows before the views
        // go.
        auto view = std::make_unique<RvRowView>();
        RvRowView *v = view.get();
        v->fName = std::move(aName);
        v->fColNameAsText = std::move(aText);
        TvGridRow *row = fManager.AddRow();
        v->fRow = row;
        // Columns are told apart by index, and any other column reads "Error".
        row->SetOnGetText([this, v](TvGridRow *, int aColumn, QString &aText) {
            if (aColumn == fNameCol->Index())
                aText = v->fName;
            else if (aColumn == fExcelCol->Index())
                aText = v->fColNameAsText;
            else
                aText = QStringLiteral("Error");
        });
        // Only the letters cell is painted: white when its text parses as a column, red otherwise.
        row->SetOnBeforePaint([this, v](TvGridRow *, int aColumn, QPainter &aCanvas, const QRect &aRect) {
            if (aColumn != fExcelCol->Index())
                return;
            int index = -1;
            aCanvas.fillRect(aRect, vTryStrToCol(v->fColNameAsText, index) ? QColor(Qt::white) : QColor(Qt::red));
        });
        // The editor opens on the text last typed, invalid text included, not on the stored index.
        row->SetOnAfterPrepareEdit([v](TvGridRow *, int, QWidget *aEditControl) {
            vSetEditControlText(aEditControl, v->fColNameAsText);
        });
        // store and aOnChanged are captured by value, so they outlive the addRow call.
        row->SetOnEdited([this, v, store = std::move(aStore), aOnChanged](TvGridRow *, int aColumn, QWidget *aEditControl) {
            // Typing only follows in the editor; the column is taken when the edit ends.
            if (!fManager.IsEndingEdit() || aColumn != fExcelCol->Index())
                return;
            QString text = vEditControlText(aEditControl);
            // The displayed text keeps the upper-cased or untouched typing, and store receives the
            // index, which is -1 for text that is not a column.
            const int index = takeTypedColumn(text);
            v->fColNameAsText = text;
            store(index);
            if (aOnChanged)
                aOnChanged();
        });
        fViews.push_back(std::move(view));
    }

    ~RvMappingGrid()
    {
        // The rows' events reach into the views: the rows go first, an open edit closed unheard.
        for (const auto &view : fViews)
            fManager.RemoveRow(view->fRow);
    }
    // The row callbacks capture this, so a copy would leave them pointing at the old object.
    RvMappingGrid(const RvMappingGrid &) = delete;
    RvMappingGrid &operator=(const RvMappingGrid &) = delete;

    // Ends an edit in progress (its column is stored) and drops every row.
    void clear()
    {
        // Runs before any row goes, so an open edit stores its column while its view is still
        // alive.
        fManager.EndEdit();
        for (const auto &view : fViews)
            fManager.RemoveRow(view->fRow);
        fViews.clear();
    }

    struct RvRowView
    {
        QString fName;
        QString fColNameAsText;
        TvGridRow *fRow = nullptr;
    };

    TvGridManager fManager;
    TvGridColumn *fNameCol = nullptr;
    TvGridColumn *fExcelCol = nullptr;
    std::vector<std::unique_ptr<RvRowView>> fViews;
};

std::unique_ptr<TvDataMarkerImporter> makeImporter(const TvExcelImporter &aExcelImporter, TvKRProject &aProject,
                                                   TvDataMarker *aDataMarker, QStringList &aLog)
{
    // One importer class per data type; a marker of any other type gets none, and setProject then
    // leaves it out of the combo.
    switch (aDataMarker->DataType()) {
    case TvDataMarker::dmPoint:
        return std::make_unique<TvPointImporter>(aExcelImporter, aProject, aDataMarker, aLog);
    case TvDataMarker::dmStructure:
        return std::make_unique<TvStructureImporter>(aExcelImporter, aProject, aDataMarker, aLog);
    case TvDataMarker::dmContinuousInterval:
        return std::make_unique<TvContinuousIntervalImporter>(aExcelImporter, aProject, aDataMarker, aLog);
    case TvDataMarker::dmDiscreteInterval:
        return std::make_unique<TvDiscreteIntervalImporter>(aExcelImporter, aProject, aDataMarker, aLog);
    default:
        return nullptr;
    }
}

} // namespace

// --- TvColumnSelector::TvDataMarkerColSelector --------------------------------------------------

// The chosen importer's own columns (depths, and for structures the plane's angles), in the order
// the importer lists them.
class TvColumnSelector::TvDataMarkerColSelector
{
public:
    TvDataMarkerColSelector(QTableView *aVST, std::function<void()> aOnChanged)
        : fGrid(aVST, QStringLiteral("Input Type")), fOnChanged(std::move(aOnChanged))
    {
    }

    void setImporter(TvDataMarkerImporter *aImporter)
    {
        // Clearing first ends an open edit into the previous importer, and only then are this
        // importer's mappings listed.
        fGrid.clear();
        fImporter = aImporter;
        if (!fImporter)
            return;
        auto &mappings = fImporter->ColMappings();
        for (size_t i = 0; i < mappings.size(); ++i) {
            // Each row stores through index i into ColMappings, so it relies on that vector
            // keeping its size while the grid shows it.
            fGrid.addRow(mappings[i].Name, columnText(mappings[i].ExcelColIdx),
                         [this, i](int aExcelColIdx) { fImporter->ColMappings()[i].ExcelColIdx = aExcelColIdx; },
                         fOnChanged);
        }
    }

    TvGridManager &GridManager() { return fGrid.fManager; }

private:
    RvMappingGrid fGrid;
    TvDataMarkerImporter *fImporter = nullptr;
    std::function<void()> fOnChanged;
};

// The user columns of the chosen marker's templates, one tab per template: the values of each row
// go into the new item's template row by the columns given here.
class TvColumnSelector::TvTemplateColSelector
{
public:
    TvTemplateColSelector(QTableView *aVST, QTabBar *aTabSet, std::function<void()> aOnChanged)
        : fGrid(aVST, QStringLiteral("Column")), fTabSet(aTabSet), fOnChanged(std::move(aOnChanged))
    {
        fTabSet->setExpanding(false);
        // fSettingTabs keeps setImporter's removing and adding of tabs from reloading the grid
        // once per tab; setImporter loads the first template itself.
        fTabConnection = QObject::connect(fTabSet, &QTabBar::currentChanged, [this](int aIndex) {
            if (!fSettingTabs)
                setCurrentTemplate(aIndex >= 0 && aIndex < int(fTemplates.size()) ? fTemplates[size_t(aIndex)] : nullptr);
        });
    }
    // The lambda captures this, so the connection is cut before the selector goes.
    ~TvTemplateColSelector() { QObject::disconnect(fTabConnection); }

    void setTemplateContainer(TvTemplateContainer *aContainer) { fTemplateContainer = aContainer; }

    void setImporter(TvDataMarkerImporter *aImporter)
    {
        fImporter = aImporter;
        fTemplates.clear();
        // Only templates tied to the importer's marker get a tab, in the container's order.
        if (fImporter && fTemplateContainer)
            for (TvTemplate *t : fTemplateContainer->Templates())
                if (t->DataMarker() == fImporter->DataMarker())
                    fTemplates.push_back(t);
        fSettingTabs = true;
        while (fTabSet->count() > 0)
            fTabSet->removeTab(fTabSet->count() - 1);
        for (const TvTemplate *t : fTemplates)
            fTabSet->addTab(t->Name());
        fSettingTabs = false;
        setCurrentTemplate(fTemplates.empty() ? nullptr : fTemplates.front());
    }

    TvTemplate *CurrentTemplate() const { return fCurrentTemplate; }
    TvGridManager &GridManager() { return fGrid.fManager; }

private:
    void setCurrentTemplate(TvTemplate *aTemplate)
    {
        fGrid.clear();
        fCurrentTemplate = aTemplate;
        if (!fCurrentTemplate || !fImporter)
            return;
        // The store lambdas keep this reference; it belongs to fImporter, and setProject hands
        // both selectors null before it frees the importers.
        TvTemplateRowImporter &rowImporter = fImporter->TemplateRowImporter();
        // Computed columns take no values from outside.
        for (TvTemplateColumn *column : fCurrentTemplate->Columns()) {
            if (column->AutomaticType() != TvTemplateColumn::atManual)
                continue;
            // The cell starts with the spreadsheet column this template column already maps to, if
            // it has one.
            fGrid.addRow(column->Name(), columnText(rowImporter.ColMapping(column)),
                         [&rowImporter, column](int aExcelColIdx) { rowImporter.AddColMapping(column, aExcelColIdx); },
                         fOnChanged);
        }
    }

    RvMappingGrid fGrid;
    QTabBar *fTabSet;
    std::function<void()> fOnChanged;
    TvTemplateContainer *fTemplateContainer = nullptr;
    TvDataMarkerImporter *fImporter = nullptr;
    TvTemplate *fCurrentTemplate = nullptr;
    std::vector<TvTemplate *> fTemplates;
    bool fSettingTabs = false;
    QMetaObject::Connection fTabConnection;
};

// --- TvColumnSelector ------------------------------------------------------------------------------

TvColumnSelector::TvColumnSelector(QComboBox *aDMComboBox, const TvExcelImporter &aExcelImporter,
                                   QPlainTextEdit *aLogMemo, TvTKEdit *aStartRowEdit, QTabBar *aTemplateTabSet,
                                   QTableView *aTemplateVST, QTableView *aDMVST)
    : fDMComboBox(aDMComboBox), fStartRowEdit(aStartRowEdit), fLogMemo(aLogMemo), fExcelImporter(aExcelImporter)
{
    // Not editable, so only a listed marker can be chosen.
    fDMComboBox->setEditable(false);
    fComboConnection = QObject::connect(fDMComboBox, &QComboBox::currentIndexChanged, [this](int aIndex) {
        if (!fSelecting)
            selectDataMarker(aIndex);
    });
    fDMColSelector = std::make_unique<TvDataMarkerColSelector>(aDMVST, [this] { changed(); });
    fTemplateColSelector = std::make_unique<TvTemplateColSelector>(aTemplateVST, aTemplateTabSet, [this] { changed(); });
}

TvColumnSelector::~TvColumnSelector()
{
    QObject::disconnect(fComboConnection);
    fTemplateColSelector.reset();
    fDMColSelector.reset();
}

void TvColumnSelector::setProject(TvKRProject *aProject)
{
    // clear changes the current index; fSelecting keeps that change from selecting a marker while
    // the state is reset by hand below.
    fSelecting = true;
    fDMComboBox->clear();
    fSelecting = false;
    fSelectedDataMarker = nullptr;
    fSelectedDMImporter = nullptr;
    // Both grids drop their rows before fDMImporters frees the importers that the rows' store
    // callbacks write into.
    fDMColSelector->setImporter(nullptr);
    fTemplateColSelector->setImporter(nullptr);
    fDMImporters.clear();
    fProject = aProject;
    fTemplateColSelector->setTemplateContainer(fProject ? &fProject->LogFormat().TemplateContainer() : nullptr);
    if (fProject) {
        // Every importer writes into the shared fLogLines, and flushLog moves those lines to the
        // memo.
        for (TvDataMarker *marker : fProject->LogFormat().DataMarkerContainer().DataMarkers())
            if (auto importer = makeImporter(fExcelImporter, *fProject, marker, fLogLines))
                fDMImporters.push_back(std::move(importer));
    }
    fSelecting = true;
    for (const auto &importer : fDMImporters)
        fDMComboBox->addItem(importer->DataMarker()->Name());
    // No marker is preselected: the user must choose one, and WhatIsMissing asks for it.
    fDMComboBox->setCurrentIndex(-1);
    fSelecting = false;
    changed();
}

void TvColumnSelector::selectDataMarker(int aComboIndex)
{
    const bool valid = aComboIndex >= 0 && aComboIndex < int(fDMImporters.size());
    fSelectedDMImporter = valid ? fDMImporters[size_t(aComboIndex)].get() : nullptr;
    fSelectedDataMarker = fSelectedDMImporter ? fSelectedDMImporter->DataMarker() : nullptr;
    fDMColSelector->setImporter(fSelectedDMImporter);
    fTemplateColSelector->setImporter(fSelectedDMImporter);
    if (fSelectedDMImporter) {
        // Whatever LogHint adds to the shared lines is shown in the memo at once.
        fSelectedDMImporter->LogHint();
        flushLog();
    }
    changed();
}

TvTemplate *TvColumnSelector::CurrentTemplate() const { return fTemplateColSelector->CurrentTemplate(); }
TvGridManager &TvColumnSelector::DataMarkerColGrid() const { return fDMColSelector->GridManager(); }
TvGridManager &TvColumnSelector::TemplateColGrid() const { return fTemplateColSelector->GridManager(); }

bool TvColumnSelector::CanImport() const
{
    int row = 0;
    const bool rowValid = vTryStartRow(fStartRowEdit->text(), row);
    // The edit is held by pointer, so this const check also recolours the field on every call.
    fStartRowEdit->SetColor(rowValid ? QColor(Qt::white) : QColor(Qt::red));
    return rowValid && fSelectedDMImporter && fSelectedDMImporter->CanImport();
}

QString TvColumnSelector::WhatIsMissing() const
{
    int row = 0;
    // Names only the first gap, checked in the order marker, start row, columns.
    if (!fSelectedDMImporter)
        return QStringLiteral("Choose the data marker to import.");
    if (!vTryStartRow(fStartRowEdit->text(), row))
        return QStringLiteral("The start row is not a row number.");
    if (!fSelectedDMImporter->CanImport())
        return QStringLiteral("Give the columns that place the items: the log says which.");
    return {};
}

void TvColumnSelector::Import(const TvWorkProgress &aProgress)
{
    int row = 0;
    // CanImport is checked again because Import may be called directly; the row is parsed again to
    // get its number.
    if (!CanImport() || !vTryStartRow(fStartRowEdit->text(), row))
        return;
    // The lines written before a failure are the user's best clue to it.
    try {
        fSelectedDMImporter->Import(row, aProgress);
    } catch (...) {
        flushLog();
        throw;
    }
    flushLog();
}

void TvColumnSelector::flushLog()
{
    // Lines are moved out once shown, so each one appears in the memo only once.
    vAppendLogLines(fLogMemo, fLogLines);
    fLogLines.clear();
    // The newest lines are the ones the user waits for.
    fLogMemo->moveCursor(QTextCursor::End);
    fLogMemo->ensureCursorVisible();
}

void TvColumnSelector::changed() const
{
    if (fOnChanged)
        fOnChanged();
}

// --- Tfrm_ImportData -------------------------------------------------------------------------------

Tfrm_ImportData::Tfrm_ImportData(QWidget *aParent)
    : QDialog(aParent), lblSelectedWorksheet(new QLabel(this)), cbxDataMarker(new QComboBox(this)),
      edtStartRow(new TvTKEdit(this)), vstTemplateCols(new QTableView(this)), tsTemplates(new QTabBar(this)),
      vstDataMarkerCols(new QTableView(this)), sgWorksheetDisplay(new QTableView(this)),
      tsXlsWorksheets(new QTabBar(this)), memoLog(new QPlainTextEdit(this)),
      actnImport(new QAction(QStringLiteral("Import"), this)),
      btnImport(new QPushButton(QStringLiteral("Import"), this)), btnClose(new QPushButton(QStringLiteral("Close"), this))
{
    setWindowTitle(QStringLiteral("Import Data"));
    setObjectName(QStringLiteral("frm_ImportData"));
    // With CustomizeWindowHint only the listed hints apply: a title and a close button, with no
    // minimise or maximise.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    auto *definitions = new QGroupBox(QStringLiteral("Data Column Definitions"), this);
    auto *fields = new QGridLayout(definitions);
    fields->addWidget(new QLabel(QStringLiteral("Selected Worksheet:"), definitions), 0, 0);
    fields->addWidget(lblSelectedWorksheet, 0, 1);
    fields->addWidget(new QLabel(QStringLiteral("Import data marker:"), definitions), 1, 0);
    fields->addWidget(cbxDataMarker, 1, 1);
    fields->addWidget(new QLabel(QStringLiteral("Start Row:"), definitions), 2, 0);
    fields->addWidget(edtStartRow, 2, 1);
    edtStartRow->SetNumbersOnly(true);

    auto *templateCols = new QGroupBox(QStringLiteral("Template Columns"), definitions);
    auto *templateLayout = new QVBoxLayout(templateCols);
    templateLayout->addWidget(vstTemplateCols);
    templateLayout->addWidget(tsTemplates);
    tsTemplates->setShape(QTabBar::RoundedSouth);
    fields->addWidget(templateCols, 3, 0, 1, 2);
    auto *markerCols = new QGroupBox(QStringLiteral("Data Marker Columns"), definitions);
    auto *markerLayout = new QVBoxLayout(markerCols);
    markerLayout->addWidget(vstDataMarkerCols);
    fields->addWidget(markerCols, 4, 0, 1, 2);
    fields->setRowStretch(3, 1);
    fields->setRowStretch(4, 1);

    QGroupBox *preview =
        vMakeWorkbookPreview(this, QStringLiteral("Preview of Data to be Imported"), sgWorksheetDisplay, tsXlsWorksheets);
    QGroupBox *progress = vMakeImportProgress(this, memoLog);
    QHBoxLayout *buttons = vMakeImportButtons(btnImport, btnClose);
    auto *right = new QVBoxLayout;
    right->addWidget(preview, 3);
    right->addWidget(progress, 2);
    lblWhyGreyed = vNewWhyGreyedLine(this);
    right->addWidget(lblWhyGreyed);
    right->addLayout(buttons);
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(definitions, 2);
    layout->addLayout(right, 3);

    vSetDialogKeys(this, btnImport,
                   {cbxDataMarker, edtStartRow, vstTemplateCols, tsTemplates, vstDataMarkerCols, sgWorksheetDisplay,
                    tsXlsWorksheets, memoLog, btnImport, btnClose});

    connect(actnImport, &QAction::triggered, this, [this] {
        // imported stays false when Import fails or returns early, so Enter keeps pointing at
        // Import.
        bool imported = false;
        vRunShowingErrors(this, cTitle, [this, &imported] { imported = Import(); });
        fJustImported = imported;
        UpdateActions();
    });
    connect(btnImport, &QPushButton::clicked, actnImport, &QAction::trigger);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    // Any change to the start row makes Import the default button again.
    connect(edtStartRow, &QLineEdit::textChanged, this, [this] {
        fJustImported = false;
        UpdateActions();
    });

    fXlsFileDisplay = std::make_unique<TvXlsFileDisplay>(sgWorksheetDisplay, tsXlsWorksheets, lblSelectedWorksheet,
                                                         &fExcelImporter);
    fColumnSelector = std::make_unique<TvColumnSelector>(cbxDataMarker, fExcelImporter, memoLog, edtStartRow,
                                                         tsTemplates, vstTemplateCols, vstDataMarkerCols);
    fColumnSelector->SetOnChanged([this] {
        fJustImported = false;
        UpdateActions();
    });
    resize(1000, 620);
    frm_ImportData = this;
    UpdateActions();
}

Tfrm_ImportData::~Tfrm_ImportData()
{
    // The selector and the display go before QDialog deletes the child widgets they point at.
    fColumnSelector.reset();
    fXlsFileDisplay.reset();
    if (frm_ImportData == this)
        frm_ImportData = nullptr;
}

void Tfrm_ImportData::setProject(TvKRProject *aProject)
{
    fProject = aProject;
    fColumnSelector->setProject(aProject);
    UpdateActions();
}

bool Tfrm_ImportData::setFileName(const QString &aFileName)
{
    fFileName = aFileName;
    const bool opened = vOpenWorkbook(this, aFileName, fExcelImporter, *fXlsFileDisplay);
    UpdateActions();
    return opened;
}

void Tfrm_ImportData::UpdateActions()
{
    // Asked first, so that the start row field is coloured whatever else is missing.
    const bool canImport = fColumnSelector->CanImport();
    QString missing;
    // Only the first gap is shown, checked in the order project, workbook, then what the selector
    // reports.
    if (!fProject)
        missing = QStringLiteral("No project is open.");
    else if (!fExcelImporter.XlsFile())
        missing = QStringLiteral("No workbook is open.");
    else if (!canImport)
        missing = fColumnSelector->WhatIsMissing();
    vConfirmUnless(actnImport, lblWhyGreyed, missing);
    btnImport->setEnabled(actnImport->isEnabled());
    // Once rows are in, Enter closes the dialog: pressed again it would bring the same rows in a
    // second time. A change of marker, columns or start row makes Import the default again.
    btnImport->setDefault(!fJustImported);
    btnClose->setDefault(fJustImported);
    if (fJustImported && isVisible())
        btnClose->setFocus(Qt::OtherFocusReason);
}

bool Tfrm_ImportData::Import()
{
    if (!fProject || !fExcelImporter.XlsFile() || !fColumnSelector->CanImport())
        return false;
    if (vUi().MessageBox(this, QMessageBox::Question, cTitle, QStringLiteral("Confirm import data?"),
                         QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return false;
    // The cursor is restored on both paths; an error is rethrown only after the restore.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        // When an undistorter is set, a hold on its results lives for the whole import and ends
        // with the try block.
        std::optional<TvFlatUndistorter::TvResultsHold> hold;
        if (fUndistorter)
            hold.emplace(*fUndistorter);
        // The progress window lives only while the rows are read.
        Tfrm_ImportProgress progress(this, QStringLiteral("Importing data"), fFileName);
        fColumnSelector->Import(progress.Progress());
    } catch (...) {
        QGuiApplication::restoreOverrideCursor();
        throw;
    }
    QGuiApplication::restoreOverrideCursor();
    // True only when the import ran to its end, which makes Close the default button.
    return true;
}
