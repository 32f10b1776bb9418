/*
 * Shows the open project's core blocks as the Depth Log grid and carries the page's commands.
 * TvCoreBlockSyncer follows the project container, the core and the core-block log. On a notice
 * from the core or the log it rebuilds its list of blocks, lets the sync list make a
 * TvCoreBlockGridView for each new block, sorts the rows into core order and bumps a paint serial.
 * Each row view computes its block's run figures at most once per serial, which an event filter
 * advances on each viewport paint, and serves cell text and red flags by column caption.
 * Tfrm_TabDepthLog runs every command through error reporting and re-judges its actions on a 200
 * ms timer.
 */
#include "frmTabDepthLog.h"

#include "frmTDDepthLogImport.h"
#include "vekViewsMisc.h"

#include "core/vekCoreBlocks.h"
#include "core/vekCoreModel.h"
#include "images/vekImageContainer.h"
#include "persistence/vekExceptions.h"
#include "persistence/vekNumberFormat.h"
#include "platform/vekUiServices.h"
#include "project/vekKRProject.h"
#include "project/vekKRProjectContainer.h"
#include "project/vekModel.h"
#include "widgets/vekCommandKeys.h"
#include "widgets/vekDialogKeys.h"
#include "widgets/vekGridKit.h"

#include <QAction>
#include <QEvent>
#include <QPainter>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

#include <cmath>

namespace {

const QString cTitle = QStringLiteral("Quenhollow Kestrane");
// Both cases of each extension are listed, for file dialogs that match names case-sensitively.
const QString cExcelFilter = QStringLiteral("Excel Files (*.xls *.xlsx *.XLS *.XLSX)");

// The captions double as keys: CellText and CellIsRed pick the figure by comparing a column's name
// with them, so a renamed caption renames the column and its lookup together.
const QString cDepth = QStringLiteral("Core Block depth [m]");
const QString cAdvance = QStringLiteral("Advance [m]");
const QString cTCR = QStringLiteral("TCR [m]");
const QString cSCR = QStringLiteral("SCR [m]");
const QString cStdTCL = QStringLiteral("Std TCL/G [m]");
const QString cStackedTCL = QStringLiteral("Stacked TCL/G [m]");
const QString cRQD = QStringLiteral("RQD [m]");
const QString cRQDMech = QStringLiteral("RQD_Mech [m]");
const QString cStdFrom = QStringLiteral("Std Depth From [m]");
const QString cStdTo = QStringLiteral("Std Depth To [m]");
const QString cStdLength = QStringLiteral("Std Length [m]");
const QString cStackedFrom = QStringLiteral("Stacked Depth From [m]");
const QString cStackedTo = QStringLiteral("Stacked Depth To [m]");
const QString cStackedLength = QStringLiteral("Stacked Length [m]");

// A loss below zero is more core than was drilled; a figure that is not a number is a damaged run.
bool negativeOrNaN(double aValue) { return std::isnan(aValue) || aValue < 0; }

// Every figure in the grid is shown with 3 decimals.
QString figure(double aValue) { return vFormatFloat(aValue, 3); }

// Counts the paintings of the grid's viewport, so that each row takes its figures once per painting.
class TvPaintCounter final : public QObject
{
public:
    // Keeps a reference to the syncer's serial; the syncer's destructor removes this filter from
    // the viewport before either of them goes.
    explicit TvPaintCounter(quint64 &aSerial) : fSerial(aSerial) {}
    bool eventFilter(QObject *, QEvent *aEvent) override
    {
        if (aEvent->type() == QEvent::Paint)
            ++fSerial;
        // Returns false so that the paint still reaches the viewport; the filter only counts.
        return false;
    }

private:
    quint64 &fSerial;
};

} // namespace

// --- TvCoreBlockGridView -------------------------------------------------------------------------

TvCoreBlockGridView::TvCoreBlockGridView(TvGridManager &aGridManager, TvCoreBlock *aCoreBlock,
                                         const quint64 &aPaintSerial, std::function<void(TvCoreBlock *)> aOnDblClick)
    : fCoreBlock(aCoreBlock), fGridRow(aGridManager.AddRow()), fPaintSerial(aPaintSerial)
{
    // The row's data points back at this view, which the sort in sync reads through DataAs.
    fGridRow->SetData(this);
    // Cells look up their text by the column's caption, and every cell of the row shares a single
    // figures() calculation per paint serial.
    fGridRow->SetOnGetText([this](TvGridRow *aRow, int aColumn, QString &aText) {
        aText = CellText(aRow->Manager().Columns(aColumn)->Name());
    });
    fGridRow->SetOnBeforePaint([this](TvGridRow *aRow, int aColumn, QPainter &aCanvas, const QRect &aRect) {
        if (CellIsRed(aRow->Manager().Columns(aColumn)->Name()))
            aCanvas.fillRect(aRect, Qt::red);
    });
    // fSelecting breaks the loop: setting the block's selection makes it notify, doReceive calls
    // takeSelection, and takeSelection would otherwise set the row again while the row is still
    // changing.
    fGridRow->SetOnSelectChange([this](TvGridRow *aRow) {
        if (fSelecting || !fCoreBlock)
            return;
        fSelecting = true;
        fCoreBlock->setSelected(aRow->Selected());
        fSelecting = false;
    });
    // The callback is copied into the lambda, and it is skipped once the block has been
    // disconnected.
    fGridRow->SetOnDblClick([this, aOnDblClick](TvGridRow *) {
        if (fCoreBlock && aOnDblClick)
            aOnDblClick(fCoreBlock);
    });
    ListenTo(fCoreBlock);
    // Copies the block's current selection onto the newly added row.
    takeSelection();
}

TvCoreBlockGridView::~TvCoreBlockGridView()
{
    // Stops listening first, so that no notice reaches this view while its row is being removed.
    StopListeningToAll();
    fGridRow->Manager().RemoveRow(fGridRow);
}

void TvCoreBlockGridView::doReceive(TvRadio *aSender)
{
    if (aSender != fCoreBlock)
        return;
    // Any notice from the block may change its depth or its selection, so the figures are marked
    // stale, the selection is copied and the row is repainted.
    fFiguresFresh = false;
    takeSelection();
    fGridRow->Invalidate();
}

void TvCoreBlockGridView::doDisconnect(TvRadio *aSender)
{
    // Only the pointer is cleared: the row stays and shows empty cells until the next sync finds
    // the view without a block and drops every row.
    if (aSender == fCoreBlock)
        fCoreBlock = nullptr;
}

void TvCoreBlockGridView::takeSelection()
{
    if (fSelecting || !fCoreBlock)
        return;
    fSelecting = true;
    fGridRow->SetSelected(fCoreBlock->Selected());
    fSelecting = false;
}

const RvIntervalFigures &TvCoreBlockGridView::figures()
{
    // Recomputes when the block has reported a change or a new paint has begun. For example, 14
    // cells painted at serial 5 cost one CalculateStats, and the next paint at serial 6 costs one
    // more. With no block it returns the figures last taken.
    if (fCoreBlock && (!fFiguresFresh || fFiguresSerial != fPaintSerial)) {
        fCoreBlock->CalculateStats();
        fFigures = fCoreBlock->IntervalStats().Figures();
        fFiguresSerial = fPaintSerial;
        fFiguresFresh = true;
        ++fCalculationCount;
    }
    return fFigures;
}

QString TvCoreBlockGridView::CellText(const QString &aCaption)
{
    if (!fCoreBlock)
        return {};
    const RvIntervalFigures &f = figures();
    // An unplaced block, one with no image, gets a leading "* ", so an unplaced depth of 12.5
    // shows as "* 12.500".
    if (aCaption == cDepth)
        return (fCoreBlock->Image() ? QString() : QStringLiteral("* ")) + figure(fCoreBlock->CoreBlockDepthM());
    // Advance and Std Length are the same figure, fStdAdvanceM.
    if (aCaption == cAdvance || aCaption == cStdLength)
        return figure(f.fStdAdvanceM);
    if (aCaption == cTCR)
        return figure(f.fTotalCoreRecoveredM);
    if (aCaption == cSCR)
        return figure(f.fSolidCoreRecoveredM);
    // Losses are held positive; the log shows them as loss/gain, a gain positive.
    if (aCaption == cStdTCL)
        return figure(-f.fStdTotalCoreLossM);
    // The same sign flip applies here: a stacked loss held as 0.15 shows as -0.150.
    if (aCaption == cStackedTCL)
        return figure(-f.fStackedTotalCoreLossM);
    if (aCaption == cRQD)
        return figure(f.fRockQualityDesignationM);
    if (aCaption == cRQDMech)
        return figure(f.fRockQualityDesignationM_Mechanical);
    if (aCaption == cStdFrom)
        return figure(f.fStdStartDepthM);
    if (aCaption == cStdTo)
        return figure(f.fStdEndDepthM);
    if (aCaption == cStackedFrom)
        return figure(f.fStackedStartDepthM);
    if (aCaption == cStackedTo)
        return figure(f.fStackedEndDepthM);
    if (aCaption == cStackedLength)
        return figure(f.fStackedAdvanceM);
    // A caption with no branch above, for example one added to ColumnCaptions without a matching
    // case here, shows "Error".
    return QStringLiteral("Error");
}

bool TvCoreBlockGridView::CellIsRed(const QString &aCaption)
{
    if (!fCoreBlock)
        return false;
    // Only Advance and Std TCL/G can turn red, when their figure is negative or NaN; the check
    // uses the same cached figures as CellText.
    if (aCaption == cAdvance)
        return negativeOrNaN(figures().fStdAdvanceM);
    if (aCaption == cStdTCL)
        return negativeOrNaN(figures().fStdTotalCoreLossM);
    return false;
}

// --- TvCoreBlockSyncer ---------------------------------------------------------------------------

const QStringList &TvCoreBlockSyncer::ColumnCaptions()
{
    // Built once, on first use; its order is the left-to-right column order of the grid.
    static const QStringList captions{cDepth,    cAdvance, cTCR,        cSCR,      cStdTCL,    cStackedTCL,  cRQD,
                                      cRQDMech,  cStdFrom, cStdTo,      cStdLength, cStackedFrom, cStackedTo,
                                      cStackedLength};
    return captions;
}

// fPaintSerial is declared before fPaintCounter, so it is initialised before the filter takes its
// reference to it.
TvCoreBlockSyncer::TvCoreBlockSyncer(QTableView *aVST, std::function<void(TvCoreBlock *)> aOnRowDblClick)
    : fVST(aVST), fGridManager(std::make_unique<TvGridManager>(aVST)),
      fSyncList(std::make_unique<TvSimpleSyncList<TvCoreBlock, TvCoreBlockGridView>>(true)),
      fOnRowDblClick(std::move(aOnRowDblClick)), fPaintCounter(std::make_unique<TvPaintCounter>(fPaintSerial))
{
    for (const QString &caption : ColumnCaptions()) {
        TvGridColumn *column = fGridManager->AddColumn();
        column->SetName(caption);
        // No column is a tab stop.
        column->SetIsTabStop(false);
    }
    // The filter counts the viewport's paints, and each count makes every row take its figures
    // afresh.
    fVST->viewport()->installEventFilter(fPaintCounter.get());
    fSyncList->SetOrigList(&fOrigList);
    // Sync calls this for each block that has no view yet; every view shares the grid manager, the
    // serial and the double-click callback.
    fSyncList->SetOnMakeCopy([this](TvMirror *, TvCoreBlock *aBlock, TvCoreBlockGridView *&aView) {
        aView = new TvCoreBlockGridView(*fGridManager, aBlock, fPaintSerial, fOnRowDblClick);
    });
}

TvCoreBlockSyncer::~TvCoreBlockSyncer()
{
    StopListeningToAll();
    // The filter is removed while the view still exists. The sync list then goes before the grid
    // manager, because each view's destructor removes its row from that manager.
    if (fVST)
        fVST->viewport()->removeEventFilter(fPaintCounter.get());
    fSyncList.reset();
    fGridManager.reset();
}

TvCoreBlockGridView *TvCoreBlockSyncer::ViewOf(const TvCoreBlock *aCoreBlock) const
{
    // view stays null when the block has no row.
    TvCoreBlockGridView *view = nullptr;
    fSyncList->OrigCopyDic().TryGetValue(aCoreBlock, view);
    return view;
}

void TvCoreBlockSyncer::doProjectChange()
{
    TvKRProject *project = Project();
    vFollowInstead(*this, fCore, project ? &project->Core() : nullptr);
    vFollowInstead(*this, fCoreBlockLog, project ? &project->CoreBlockLog() : nullptr);
    // Rows are made for one project's blocks: a block of the next project may take a freed one's
    // address.
    fSyncList->Clear();
    sync();
    TvKRProjectChangeNotifier::doProjectChange();
}

void TvCoreBlockSyncer::doReceive(TvRadio *aSender)
{
    TvKRProjectChangeNotifier::doReceive(aSender);
    // Only the core and the log trigger a rebuild; any other notice is left to the base class.
    if (aSender && (aSender == fCore || aSender == fCoreBlockLog))
        sync();
}

void TvCoreBlockSyncer::doDisconnect(TvRadio *aSender)
{
    if (aSender == fCore)
        fCore = nullptr;
    if (aSender == fCoreBlockLog) {
        // Once the log is gone every row is dropped at once, and fOrigList is emptied so that no
        // later sync reads pointers to the old log's blocks.
        fCoreBlockLog = nullptr;
        fSyncList->Clear();
        fOrigList.clear();
    }
    TvKRProjectChangeNotifier::doDisconnect(aSender);
}

void TvCoreBlockSyncer::sync()
{
    // A row whose block was freed before the log reported it would shadow a new block that takes the
    // freed one's place: start afresh.
    for (TvCoreBlockGridView *view : fSyncList->CopyList())
        if (!view->CoreBlock()) {
            fSyncList->Clear();
            break;
        }
    // fOrigList is rebuilt from the log each time, and Sync then matches it against the existing
    // views, making views for blocks that have none.
    fOrigList.clear();
    if (fCoreBlockLog)
        for (TvCoreBlock *block : fCoreBlockLog->Elements())
            fOrigList.push_back(block);
    fSyncList->Sync();
    // The sort uses vCompareCoreIntervals on the rows' blocks, so the grid order does not depend
    // on the order of the log's elements.
    fGridManager->SortRows([](const TvGridRow *aLeft, const TvGridRow *aRight) {
        return vCompareCoreIntervals(*aLeft->DataAs<TvCoreBlockGridView>()->CoreBlock(),
                                     *aRight->DataAs<TvCoreBlockGridView>()->CoreBlock());
    });
    // Anything that moved the core changes the figures of every run.
    ++fPaintSerial;
    // Repainting makes the rows read the new serial.
    if (fVST)
        fVST->viewport()->update();
}

bool TvCoreBlockSyncer::LogEmpty() const { return !fCoreBlockLog || fCoreBlockLog->Count() == 0; }

bool TvCoreBlockSyncer::HasUnplacedDepths() const { return fCoreBlockLog && fCoreBlockLog->HasUnplacedDepths(); }

bool TvCoreBlockSyncer::SomeRowsSelected() const { return fGridManager->SelectedRowCount() > 0; }

void TvCoreBlockSyncer::recalculate()
{
    // ClearLog and DeleteSelectedCoreBlocks both end with a full core calculation.
    if (fCore)
        fCore->DoFullCalculation();
}

void TvCoreBlockSyncer::ClearLog()
{
    if (!fCoreBlockLog)
        return;
    fCoreBlockLog->ClearUnplacedDepths();
    recalculate();
}

void TvCoreBlockSyncer::DeleteSelectedCoreBlocks()
{
    if (!fCoreBlockLog)
        return;
    // Selection is read from the blocks, which the rows keep in step, and the selected blocks are
    // gathered first so that the log is not changed while it is being iterated.
    std::vector<TvCoreBlock *> selected;
    for (TvCoreBlock *block : fCoreBlockLog->Elements())
        if (block->Selected())
            selected.push_back(block);
    fCoreBlockLog->RemoveCoreBlocks(selected);
    recalculate();
}

// --- Tfrm_TabDepthLog ----------------------------------------------------------------------------

Tfrm_TabDepthLog::Tfrm_TabDepthLog(QWidget *aParent)
    : QWidget(aParent), ToolBar(new QToolBar(this)), VST(new QTableView(this))
{
    setWindowTitle(QStringLiteral("Depth Log"));
    ToolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Builds each toolbar action: the tooltip falls back to the caption when the hint is empty, as
    // it is for Delete, and every trigger runs through guarded.
    const auto action = [this](const QString &aCaption, const QString &aHint, void (Tfrm_TabDepthLog::*aRun)()) {
        QAction *result = ToolBar->addAction(aCaption);
        result->setToolTip(aHint.isEmpty() ? aCaption : aHint);
        result->setStatusTip(aHint);
        connect(result, &QAction::triggered, this, [this, aRun] { guarded([&] { (this->*aRun)(); }); });
        return result;
    };
    actnImportLog = action(QStringLiteral("Import"),
                           QStringLiteral("Import a depth log from a previously prepared template."),
                           &Tfrm_TabDepthLog::ImportLog);
    actnClearLog = action(QStringLiteral("Clear"),
                          QStringLiteral("Clear the imported run depth log. This will not affect depths of runs "
                                         "which have already been allocated."),
                          &Tfrm_TabDepthLog::ClearLog);
    ToolBar->addSeparator();
    actnRemoveCoreBlock = action(QStringLiteral("Delete"), QString(), &Tfrm_TabDepthLog::RemoveCoreBlocks);

    // Double-clicking a row opens its block's picture, also through guarded.
    fSyncer = std::make_unique<TvCoreBlockSyncer>(
        VST, [this](TvCoreBlock *aBlock) { guarded([&] { ShowCoreBlockImage(aBlock); }); });
    fSyncer->SetOnProjectChange([this](TvRadio *) { UpdateActions(); });
    VST->setContextMenuPolicy(Qt::NoContextMenu);
    // A selection change enables or greys Delete at once, without waiting for the timer.
    connect(VST->selectionModel(), &QItemSelectionModel::selectionChanged, this, &Tfrm_TabDepthLog::UpdateActions);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ToolBar);
    layout->addWidget(VST);
    vMakeCommandBar(ToolBar, {{actnRemoveCoreBlock, QKeySequence::Delete}});
    vSetTabOrder({ToolBar, VST});

    // Polled every 200 ms, so that Clear follows the log's unplaced depths, which no signal
    // connected here reports.
    fIdleTimer.setInterval(200);
    connect(&fIdleTimer, &QTimer::timeout, this, &Tfrm_TabDepthLog::UpdateActions);
    fIdleTimer.start();
    UpdateActions();
}

// The syncer goes first, while VST still exists for it to remove its paint filter and rows from.
Tfrm_TabDepthLog::~Tfrm_TabDepthLog() { fSyncer.reset(); }

template <typename F>
void Tfrm_TabDepthLog::guarded(F &&aBody)
{
    // vRunShowingErrors runs the body, and the actions are re-judged after it.
    vRunShowingErrors(this, cTitle, [&] {
        // A grid cell left open while the command was chosen keeps what was typed first.
        vEndOpenCellEdits();
        aBody();
    });
    UpdateActions();
}

void Tfrm_TabDepthLog::setModel(TvModel *aModel)
{
    fModel = aModel;
    fSyncer->setProjectContainer(aModel ? &aModel->ProjectContainer() : nullptr);
    UpdateActions();
}

void Tfrm_TabDepthLog::UpdateActions()
{
    const bool open = fSyncer->Project() != nullptr;
    actnImportLog->setEnabled(open);
    // Clear takes only the depths on no image: with none there is nothing to clear.
    actnClearLog->setEnabled(open && fSyncer->HasUnplacedDepths());
    actnRemoveCoreBlock->setEnabled(open && fSyncer->SomeRowsSelected());
}

void Tfrm_TabDepthLog::ImportLog()
{
    if (!fSyncer->Project())
        return;
    // An empty name means the user cancelled, so no dialog is built.
    const QString file = vUi().ChooseFileToOpen(this, QStringLiteral("Import"), QString(), cExcelFilter, true);
    if (file.isEmpty())
        return;
    // Parented to the model's main form when a model is set, otherwise to this page.
    Tfrm_TDDepthLogImport dialog(fModel ? fModel->MainForm() : this);
    dialog.setCoreBlockLog(fSyncer->CoreBlockLog());
    dialog.setCore(fSyncer->Core());
    // A workbook that fails to open ends the command; setFileName has already reported the
    // failure.
    if (!dialog.setFileName(file))
        return;
    vUi().ExecDialog(dialog);
}

void Tfrm_TabDepthLog::ClearLog()
{
    // Checked again because the command can run between two timer ticks, before the button has
    // been greyed.
    if (!fSyncer->HasUnplacedDepths())
        return;
    if (vUi().MessageBox(this, QMessageBox::Question, cTitle, QStringLiteral("Clear depth log?"),
                         QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    fSyncer->ClearLog();
}

void Tfrm_TabDepthLog::RemoveCoreBlocks()
{
    if (!fSyncer->SomeRowsSelected())
        return;
    if (vUi().MessageBox(this, QMessageBox::Warning, cTitle, QStringLiteral("Delete the selected core blocks?"),
                         QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    fSyncer->DeleteSelectedCoreBlocks();
}

void Tfrm_TabDepthLog::ShowCoreBlockImage(TvCoreBlock *aCoreBlock)
{
    TvKRProject *project = fSyncer->Project();
    // An unplaced block has no image to show, so double-clicking it does nothing.
    if (!project || !aCoreBlock || !aCoreBlock->Image())
        return;
    // The image is made current before the tab switch, so Data Input opens on it.
    project->ImageContainer().GoToImage(aCoreBlock->Image());
    if (fModel)
        fModel->TabController().SwitchToTab(fModel->TabController().fDatainputTab);
}
