/*
 * Builds the template grids of the Data Input and Logs pages. TvTemplateTabSyncer keeps one tab
 * per template of the project's template container; on Data Input only templates whose marker is
 * visible get one. Each tab comes from vMakeTemplateTabView. A tab owns a table, a grid manager
 * and a TvTemplateGridSyncer, which mirrors the template's columns into grid columns. Its typed
 * subclass filters a log's items (Logs) or the active image's items (Data Input) by marker and
 * keeps one row view per item. Row views read and write cells through vTemplateCells and mirror
 * selection between grid row and item. Radio transmissions drive resyncs; disconnects drop
 * pointers to freed objects before anything reads them again.
 */
#include "vekTemplateGrids.h"

#include "vekViewsMisc.h"

#include "core/vekCoreBlocks.h"
#include "core/vekSegments.h"
#include "images/vekImage.h"
#include "images/vekImageContainer.h"
#include "items/vekIntervalItems.h"
#include "items/vekItemLogs.h"
#include "items/vekStructures.h"
#include "logformats/vekTemplates.h"
#include "persistence/vekNumberFormat.h"
#include "project/vekKRProject.h"
#include "project/vekKRProjectContainer.h"
#include "widgets/vekGridKit.h"

#include <QComboBox>
#include <QHeaderView>
#include <QPainter>
#include <QPixmap>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <type_traits>
#include <utility>

// ---------------------------------------------------------------------------------------------------
// Cells

QString vTemplateCells::Text(TvTemplateRow &aRow, TvTemplateColumn *aColumn)
{
    // A numeric column shows the stored text in its own format when the text parses as a number;
    // any other column, or text that does not parse, is shown exactly as stored.
    const QString value = aRow.ValueAtCol(aColumn);
    double number = 0;
    if (aColumn->IsNumeric() && vTryStrToFloat(value, number))
        return aColumn->FormatNumber(number);
    return value;
}

void vTemplateCells::PaintInvalid(TvTemplateRow &aRow, TvTemplateColumn *aColumn, QPainter &aCanvas,
                                  const QRect &aCellRect)
{
    // Only cells the row reports as invalid get the red fill; the rest are left to the grid's own
    // painting.
    if (!aRow.ValidAtCol(aColumn))
        aCanvas.fillRect(aCellRect, QColor(255, 0, 0));
}

void vTemplateCells::PrepareEditor(TvTemplateRow &aRow, TvTemplateColumn *aColumn, QWidget *aEditControl)
{
    const QString value = aRow.ValueAtCol(aColumn);
    auto *combo = qobject_cast<QComboBox *>(aEditControl);
    // Editors other than combo boxes, and combo boxes on columns that are not lists, just get the
    // stored value as text.
    if (!combo || !aColumn->IsList()) {
        vSetEditControlText(aEditControl, value);
        return;
    }
    // While the box is refilled and positioned, its signals are blocked, so filling it is never
    // taken for a choice by the user.
    const QSignalBlocker quiet(combo);
    combo->clear();
    // Each entry shows "code - descriptor" and carries the bare code as its data, which is what
    // EditedValue gives back. For example code SH with descriptor X shows "SH - X" and yields
    // "SH".
    for (const TvTemplateColumn::TvListValue &listValue : aColumn->ListValues())
        combo->addItem(listValue.fCode + QStringLiteral(" - ") + listValue.fDescriptor, listValue.fCode);
    // IndexOfCode is expected to give -1 for a value that is no code, which leaves the box with no
    // current item.
    const int index = aColumn->IndexOfCode(value);
    combo->setCurrentIndex(index);
    // A value that is no code stays in the box as it is, for the user to mend.
    if (index < 0 && combo->isEditable())
        combo->setEditText(value);
}

QString vTemplateCells::EditedValue(QWidget *aEditControl)
{
    auto *combo = qobject_cast<QComboBox *>(aEditControl);
    // A picked entry yields its code, never its displayed "code - descriptor" text.
    if (combo && combo->currentIndex() >= 0 && combo->currentData().isValid())
        return combo->currentData().toString();
    const QString typed = vEditControlText(aEditControl);
    // A code typed in other letters ("sh" for SH) is that code: the list offered it for them.
    if (combo)
        for (int i = 0; i < combo->count(); ++i) {
            const QString code = combo->itemData(i).toString();
            // Empty codes are skipped, so empty text never matches one, and the first code that
            // matches wins.
            if (!code.isEmpty() && code.compare(typed, Qt::CaseInsensitive) == 0)
                return code;
        }
    return typed;
}

bool vTemplateCells::StoreEdited(TvTemplateRow &aRow, TvTemplateColumn *aColumn, QWidget *aEditControl)
{
    const QString value = EditedValue(aEditControl);
    // An unchanged value returns false, so the caller saves nothing; true means a different value
    // was written into the row.
    if (aRow.ValueAtCol(aColumn) == value)
        return false;
    aRow.setValueAtCol(aColumn, value);
    return true;
}

namespace {

TvTemplateColumn *templateColumnOf(TvGridManager &aManager, int aColumn)
{
    // An index outside the grid's columns gives null, and every caller then skips the cell.
    return aColumn >= 0 && aColumn < aManager.ColCount() ? aManager.Columns(aColumn)->DataAs<TvTemplateColumn>()
                                                          : nullptr;
}

// These overloads let the templates below read an item's image, marker and place in the order the
// same way for both item kinds.
TvImage *imageOf(const TvImageElement *aElement) { return aElement->Image(); }
TvImage *imageOf(const TvDiscreteInterval *aInterval) { return aInterval->getImage(); }
TvDataMarker *markerOf(const TvImageElement *aElement) { return aElement->DataMarker(); }
TvDataMarker *markerOf(const TvDiscreteInterval *aInterval) { return aInterval->getDataMarker(); }
// A discrete interval takes its place in the order by its start point.
const TvImageElement &orderElementOf(const TvImageElement *aElement) { return *aElement; }
const TvImageElement &orderElementOf(const TvDiscreteInterval *aInterval) { return aInterval->StartPoint(); }

// A three-way comparison, -1, 0 or 1, so that it can be mixed with the results of
// CompareToElement.
int compareInts(int aLeft, int aRight) { return aLeft < aRight ? -1 : (aLeft > aRight ? 1 : 0); }

} // namespace

// ---------------------------------------------------------------------------------------------------
// Row views

TvTemplateGridRowView::TvTemplateGridRowView(TvGridManager &aGridManager, TvTemplateTabSyncer &aTabSyncer,
                                             TvKRProject *aProject)
    : fPage(aTabSyncer.Page()), fProject(aProject), fTabSyncer(aTabSyncer), fGridManager(aGridManager)
{
}

TvTemplateGridRowView::~TvTemplateGridRowView()
{
    // Listening ends before the row goes, so no transmission arrives while the row is being
    // removed.
    StopListeningToAll();
    if (fGridRow)
        fGridManager.RemoveRow(fGridRow);
}

void TvTemplateGridRowView::init(TvRadio *aItem, void *aRowData)
{
    fItem = aItem;
    // The row made here is removed by the destructor or by doDisconnect. aRowData is stored as the
    // row's data, and the tab's sortRows casts it back to the item.
    fGridRow = fGridManager.AddRow();
    fGridRow->SetData(aRowData);
    // Each callback checks fItem, because doDisconnect nulls it when the item is freed.
    fGridRow->SetOnGetText([this](TvGridRow *, int aColumn, QString &aText) {
        if (TvTemplateColumn *column = templateColumnOf(fGridManager, aColumn); column && fItem)
            aText = cellText(column);
    });
    fGridRow->SetOnBeforePaint([this](TvGridRow *, int aColumn, QPainter &aCanvas, const QRect &aRect) {
        if (TvTemplateColumn *column = templateColumnOf(fGridManager, aColumn); column && fItem)
            vTemplateCells::PaintInvalid(templateRow(), column, aCanvas, aRect);
    });
    fGridRow->SetOnSelectChange([this](TvGridRow *aRow) { setSelected(aRow->Selected()); });
    // Only Data Input rows can be edited; on Logs a double click shows the item on Data Input
    // instead.
    if (fPage == TvTemplateGridPage::gpDataInput) {
        fGridRow->SetOnAfterPrepareEdit([this](TvGridRow *, int aColumn, QWidget *aEditControl) {
            if (TvTemplateColumn *column = templateColumnOf(fGridManager, aColumn); column && fItem)
                vTemplateCells::PrepareEditor(templateRow(), column, aEditControl);
        });
        fGridRow->SetOnEdited([this](TvGridRow *, int aColumn, QWidget *aEditControl) { onEdited(aEditControl, aColumn); });
    } else {
        fGridRow->SetOnDblClick([this](TvGridRow *) { onDblClick(); });
    }
    // The figures are worked out before the row first paints, so its automatic columns start out
    // current.
    calculateStats();
    fSelected = itemSelected();
    {
        // fSelecting is raised while the grid row takes the item's selection, so the grid's
        // select-change callback (setSelected) does not write the selection back to the item. The
        // previous value is put back afterwards.
        const bool wasSelecting = std::exchange(fSelecting, true);
        fGridRow->SetSelected(fSelected);
        fSelecting = wasSelecting;
    }
    ListenTo(aItem);
}

void TvTemplateGridRowView::setSelected(bool aValue)
{
    // This guard breaks the loop between the two sides: setItemSelected can make the item transmit
    // into doReceive, and SetSelected can fire the row's select-change callback back into this
    // method.
    if (fSelecting || !fItem)
        return;
    fSelecting = true;
    try {
        fSelected = aValue;
        setItemSelected(aValue);
        if (fGridRow)
            fGridRow->SetSelected(aValue);
    } catch (...) {
        fSelecting = false;
        throw;
    }
    fSelecting = false;
}

QString TvTemplateGridRowView::cellText(TvTemplateColumn *aColumn) const
{
    return vTemplateCells::Text(templateRow(), aColumn);
}

void TvTemplateGridRowView::onEdited(QWidget *aEditControl, int aColumn)
{
    // The editor holds what is typed; the value is stored once, when the edit ends, and written to
    // the file in the same go.
    TvTemplateColumn *column = templateColumnOf(fGridManager, aColumn);
    // The callback also fires while the user is typing; the value is stored only as the edit ends,
    // and the item is saved only when the value changed. Retyping the same value writes nothing.
    if (fGridManager.IsEndingEdit() && column && fItem && vTemplateCells::StoreEdited(templateRow(), column, aEditControl))
        saveItem();
}

void TvTemplateGridRowView::onDblClick()
{
    // A double click on a row whose item has been freed does nothing.
    if (fItem)
        fTabSyncer.showOnDataInput(*this);
}

void TvTemplateGridRowView::doReceive(TvRadio *)
{
    if (!fItem)
        return;
    // Any transmission from the item recalculates its figures and repaints the whole row.
    calculateStats();
    if (fGridRow)
        fGridRow->Invalidate();
    // The item's selection is copied into the row only when it differs and no selection change is
    // already under way.
    if (itemSelected() != fSelected && !fSelecting) {
        fSelecting = true;
        fSelected = itemSelected();
        if (fGridRow)
            fGridRow->SetSelected(fSelected);
        fSelecting = false;
    }
}

void TvTemplateGridRowView::doDisconnect(TvRadio *aSender)
{
    // Only the disconnect of this row's own item matters here.
    if (aSender != fItem)
        return;
    // The item was freed before its log reported it: its row goes now, the view at the next sync.
    fItem = nullptr;
    if (fGridRow) {
        // With fGridRow null, the destructor has nothing left to remove, and the tab's doSync
        // finds this view by its missing row and rebuilds its list.
        TvGridRow *row = std::exchange(fGridRow, nullptr);
        fGridManager.RemoveRow(row);
    }
}

TvTemplateRow &vTemplateItems::TemplateRow(const TvImageElement &aItem) { return aItem.TemplateRow(); }
TvTemplateRow &vTemplateItems::TemplateRow(const TvDiscreteInterval &aItem) { return aItem.getTemplateRow(); }
const QUuid &vTemplateItems::DataMarkerGUID(const TvImageElement &aItem) { return aItem.DataMarkerIDGUID(); }
const QUuid &vTemplateItems::DataMarkerGUID(const TvDiscreteInterval &aItem) { return aItem.getDataMarkerIDGUID(); }

void vTemplateItems::Save(TvImageElement &aItem, TvKRProject *aProject)
{
    // Without a project nothing is saved; with one, the item goes to the project's database.
    if (aProject)
        aItem.SaveToDB(aProject->Database());
}

void vTemplateItems::Save(TvDiscreteInterval &aItem, TvKRProject *aProject)
{
    if (aProject)
        aItem.SaveToDB(aProject->Database());
}

namespace {
// The figures automatic columns read that the core's calculation does not keep up to date: those
// of end points and core blocks on Data Input, those of discrete intervals on both pages.
void calculateStatsOf(TvImageElement &aElement, TvTemplateGridPage aPage)
{
    // On the Logs page an element's figures are not recalculated here.
    if (aPage != TvTemplateGridPage::gpDataInput)
        return;
    // Only end points and core blocks are recalculated; other element kinds keep their figures.
    if (auto *endPoint = dynamic_cast<TvContinuousIntervalEndPoint *>(&aElement))
        endPoint->CalculateStats();
    else if (auto *block = dynamic_cast<TvCoreBlock *>(&aElement))
        block->CalculateStats();
}

// Discrete intervals are recalculated on both pages.
void calculateStatsOf(TvDiscreteInterval &aInterval, TvTemplateGridPage) { aInterval.CalculateStats(); }
} // namespace

template <typename I>
TvItemGridView<I>::TvItemGridView(TvGridManager &aGridManager, TvTemplateTabSyncer &aTabSyncer, TvKRProject *aProject,
                                  I *aItem)
    : TvTemplateGridRowView(aGridManager, aTabSyncer, aProject), fTypedItem(aItem)
{
    init(aItem, aItem);
}

template <typename I>
TvItemGridView<I>::~TvItemGridView()
{
    // Listening stops here, before the base destructor runs, so no transmission reaches this
    // object while only the base part is left.
    StopListeningToAll();
}

template <typename I>
TvTemplateRow &TvItemGridView<I>::templateRow() const
{
    return vTemplateItems::TemplateRow(*fTypedItem);
}

template <typename I>
TvImage *TvItemGridView<I>::image() const
{
    // Item() is null once the item has been freed, so this gives null instead of reading it;
    // fTypedItem itself is never cleared.
    return Item() ? imageOf(fTypedItem) : nullptr;
}

template <typename I>
TvDataMarker *TvItemGridView<I>::dataMarker() const
{
    return Item() ? markerOf(fTypedItem) : nullptr;
}

template <typename I>
bool TvItemGridView<I>::itemSelected() const
{
    // This reads fTypedItem unchecked; callers check fItem first.
    return fTypedItem->Selected();
}

template <typename I>
void TvItemGridView<I>::setItemSelected(bool aValue)
{
    fTypedItem->setSelected(aValue);
}

template <typename I>
void TvItemGridView<I>::calculateStats()
{
    calculateStatsOf(*fTypedItem, fPage);
}

template <typename I>
void TvItemGridView<I>::saveItem()
{
    vTemplateItems::Save(*fTypedItem, fProject);
}

// A discrete interval's row shows its values as they are stored, numeric columns included: only the
// rows of single items read as numbers in their column's decimals.
template <typename I>
QString TvItemGridView<I>::cellText(TvTemplateColumn *aColumn) const
{
    // The choice between the two is made at compile time for each kind of item.
    if constexpr (std::is_same_v<I, TvDiscreteInterval>)
        return templateRow().ValueAtCol(aColumn);
    else
        return TvTemplateGridRowView::cellText(aColumn);
}

// The member templates are defined only in this file, so these two explicit instantiations are the
// kinds other files can use.
template class TvItemGridView<TvImageElement>;
template class TvItemGridView<TvDiscreteInterval>;

// ---------------------------------------------------------------------------------------------------
// Columns

TvTemplateGridSyncer::TvTemplateGridSyncer(TvGridManager &aGridManager, TvTemplateGridPage aPage,
                                           const bool *aShowUserDefinedOnly)
    : fGridManager(aGridManager), fPage(aPage), fShowUserDefinedOnly(aShowUserDefinedOnly),
      fFilter(std::make_unique<TvFilter<TvTemplateColumn>>()),
      fSyncList(std::make_unique<TvSyncList<TvTemplateColumn, TvGridColumn>>(false))
{
    // Logs shows every visible column. Data Input also hides automatic columns while the
    // user-defined-only flag is set; a null flag pointer counts as unset.
    fFilter->SetOnCheckCondition([this](TvFilter<TvTemplateColumn> *, TvTemplateColumn *aColumn, bool &aAccept) {
        const bool userDefinedOnly =
            fPage == TvTemplateGridPage::gpDataInput && fShowUserDefinedOnly && *fShowUserDefinedOnly;
        aAccept = aColumn->Visible() && !(userDefinedOnly && aColumn->IsAutomatic());
    });
    // Data flows in a chain: fColumns feeds the filter, the filter's list feeds the sync list, and
    // the sync list keeps the grid columns.
    fFilter->SetOrigList(&fColumns);
    fSyncList->SetOrigList(&fFilter->FilteredList());
    // Each template column that newly passes the filter gets a new grid column.
    fSyncList->SetOnMakeAnonCopy([this](TvMirror *, TvGridColumn *&aCopy) { aCopy = fGridManager.AddColumn(); });
    fSyncList->SetOnAssignToCopy([this](TvMirror *, TvTemplateColumn *aColumn, TvGridColumn *aGridColumn) {
        const bool dataInput = fPage == TvTemplateGridPage::gpDataInput;
        // The grid column is renamed only when its name differs.
        if (aGridColumn->Name() != aColumn->Name())
            aGridColumn->SetName(aColumn->Name());
        aGridColumn->SetData(aColumn);
        // Pick lists and tab stops exist only on Data Input, and Tab skips automatic columns.
        // Values outside the list stay allowed, matching PrepareEditor, which keeps a value that
        // is no code.
        aGridColumn->SetIsPickColumn(dataInput && aColumn->IsList());
        aGridColumn->SetOnlyAllowsListValues(false);
        aGridColumn->SetIsTabStop(dataInput && !aColumn->IsAutomatic());
    });
    // A template column that leaves the filtered list takes its grid column with it.
    fSyncList->SetOnBeforeDeleteCopy([this](TvMirror *, TvGridColumn *aGridColumn) { fGridManager.RemoveColumn(aGridColumn); });
}

TvTemplateGridSyncer::~TvTemplateGridSyncer()
{
    StopListeningToAll();
    // Clearing runs the delete callback for every grid column while the grid manager is still
    // alive.
    fSyncList->Clear();
}

void TvTemplateGridSyncer::setTemplate(TvTemplate *aTemplate)
{
    if (!vFollowInstead(*this, fTemplate, aTemplate))
        return;
    listenToColumns();
    sync();
}

void TvTemplateGridSyncer::listenToColumns()
{
    if (!fTemplate)
        return;
    // The IsConnectedTo check keeps a column from being listened to twice when the template
    // transmits again; columns the template gains are picked up here.
    for (TvTemplateColumn *column : fTemplate->Columns())
        if (!IsConnectedTo(column))
            ListenTo(column);
}

void TvTemplateGridSyncer::sync()
{
    // The list is rebuilt in full on every sync, and the sync list then matches its copies against
    // it.
    fColumns.clear();
    if (fTemplate)
        for (TvTemplateColumn *column : fTemplate->Columns())
            fColumns.push_back(column);
    fFilter->ApplyFilter();
    fSyncList->Sync();
}

void TvTemplateGridSyncer::doReceive(TvRadio *aSender)
{
    // A transmission from the template may mean new columns; a transmission from any of them just
    // resyncs.
    if (aSender == fTemplate)
        listenToColumns();
    sync();
}

void TvTemplateGridSyncer::doDisconnect(TvRadio *aSender)
{
    if (aSender == fTemplate) {
        fTemplate = nullptr;
        sync();
        return;
    }
    // A column freed before its template reported it shows nothing until the template does.
    // The radio is half destroyed: it is compared as a radio, never cast down.
    const auto isSender = [aSender](TvTemplateColumn *aColumn) { return static_cast<TvRadio *>(aColumn) == aSender; };
    for (TvGridColumn *gridColumn : fSyncList->CopyList())
        if (TvTemplateColumn *column = gridColumn->DataAs<TvTemplateColumn>(); column && isSender(column))
            gridColumn->SetData(nullptr);
    // Dropping it from fColumns keeps the next filter pass from reading the freed column.
    std::erase_if(fColumns, isSender);
}

// ---------------------------------------------------------------------------------------------------
// Tabs

TvTemplateTabView::TvTemplateTabView(TvTemplateTabSyncer &aTabSyncer, TvTemplate *aTemplate, TvKRProject *aProject)
    : fTabSyncer(aTabSyncer), fTemplate(aTemplate), fDataMarker(aTemplate ? aTemplate->DataMarker() : nullptr),
      fImageContainer(aProject ? &aProject->ImageContainer() : nullptr), fCore(aProject ? &aProject->Core() : nullptr),
      fProject(aProject)
{
    // The sheet is made without a parent; the tab syncer inserts it into the page control.
    fTabSheet = new QWidget;
    auto *layout = new QVBoxLayout(fTabSheet);
    layout->setContentsMargins(0, 0, 0, 0);
    fVST = new QTableView(fTabSheet);
    layout->addWidget(fVST);
    fGridManager = std::make_unique<TvGridManager>(fVST);
    // The syncer gets a pointer to the tab syncer's flag, so a later change of the flag is seen at
    // the syncer's next sync.
    fTemplateGridSyncer =
        std::make_unique<TvTemplateGridSyncer>(*fGridManager, Page(), &aTabSyncer.fShowUserDefinedColsOnly);
    fTemplateGridSyncer->setTemplate(aTemplate);
    // A transmission from any of these four resyncs the tab (doReceive).
    ListenTo(fTemplate);
    ListenTo(fImageContainer);
    ListenTo(fCore);
    // Also on the Logs page: a marker that is freed must be let go of at once.
    ListenTo(fDataMarker);
}

TvTemplateTabView::~TvTemplateTabView()
{
    StopListeningToAll();
    fTemplateGridSyncer.reset();
    fGridManager.reset();
    // The grid syncer and the grid manager go first because they work on the table, and the sheet
    // owns the table.
    delete fTabSheet.data();
}

TvTemplateGridPage TvTemplateTabView::Page() const { return fTabSyncer.Page(); }

void TvTemplateTabView::sync()
{
    // The rows of the image shown give way to those of another one: what was typed into a cell of
    // the image going is stored first, as leaving the cell would store it, however the image changed.
    if (Page() == TvTemplateGridPage::gpDataInput && fGridManager->IsEditing()) {
        // If the row being edited belongs to an image other than the active one, EndEdit stores
        // the typed value before the rows are replaced.
        TvImage *shown = fImageContainer ? fImageContainer->ActiveImage() : nullptr;
        for (int i = 0; i < RowViewCount(); ++i)
            if (TvTemplateGridRowView *view = RowView(i);
                view->GridRow() && view->GridRow() == fGridManager->EditedRow() && view->image() != shown) {
                fGridManager->EndEdit();
                break;
            }
    }
    // The tab's caption follows its template's name.
    if (QTabWidget *pages = fTabSyncer.PageControl(); pages && fTemplate) {
        const int index = pages->indexOf(fTabSheet);
        if (index >= 0)
            pages->setTabText(index, fTemplate->Name());
    }
    // While doSync runs, grid events are blocked and the table does not repaint; both are restored
    // whether doSync returns or throws.
    fGridManager->blockEvents();
    fVST->setUpdatesEnabled(false);
    try {
        doSync();
    } catch (...) {
        fVST->setUpdatesEnabled(true);
        fGridManager->unblockEvents();
        throw;
    }
    fVST->setUpdatesEnabled(true);
    fGridManager->unblockEvents();
}

void TvTemplateTabView::SelectAll()
{
    for (int i = 0; i < RowViewCount(); ++i)
        RowView(i)->setSelected(true);
}

void TvTemplateTabView::SelectNone()
{
    for (int i = 0; i < RowViewCount(); ++i)
        RowView(i)->setSelected(false);
}

// An empty tab counts as all selected (0 == 0), so CanSelectAll is false for it.
bool TvTemplateTabView::AllItemsSelected() const { return fGridManager->SelectedRowCount() == fGridManager->RowCount(); }

bool TvTemplateTabView::SomeItemsSelected() const { return fGridManager->SelectedRowCount() > 0; }

void TvTemplateTabView::doReceive(TvRadio *) { sync(); }

void TvTemplateTabView::doDisconnect(TvRadio *aSender)
{
    if (aSender == fDataMarker || aSender == fTemplate) {
        // A marker freed while its template stays: on Data Input the tab goes, on Logs it becomes a
        // plain tab; either way nothing here reads the marker again.
        if (aSender == fDataMarker)
            fDataMarker = nullptr;
        else
            fTemplate = nullptr;
        // The tab resyncs with the pointer already null; syncLater then lets the tab syncer
        // rebuild its tabs from the event loop, after this call has returned.
        sync();
        fTabSyncer.syncLater();
    } else if (aSender == fImageContainer) {
        fImageContainer = nullptr;
        sync();
    } else if (aSender == static_cast<TvRadio *>(fCore)) {
        // The core is only let go of; nothing in this class reads it.
        fCore = nullptr;
    }
}

namespace {

// Logs orders: by element; by core item index with the element breaking ties; or by core index.
enum class TvLogsOrder { loElement, loCoreItem, loCore };

template <typename E>
int compareOnLogs(TvLogsOrder aOrder, const E *aLeft, const E *aRight)
{
    // In core order, core intervals compare by core index alone, so two in the same core compare
    // equal.
    if constexpr (std::is_base_of_v<TvCoreInterval, E>) {
        if (aOrder == TvLogsOrder::loCore)
            return compareInts(aLeft->CoreIdx(), aRight->CoreIdx());
    } else if constexpr (std::is_base_of_v<TvCoreItem, E> || std::is_same_v<E, TvDiscreteInterval>) {
        // Core items, and discrete intervals by their start point, are ordered by core item index
        // first; the element comparison breaks ties.
        if (aOrder == TvLogsOrder::loCoreItem) {
            const int byIndex = compareInts(static_cast<const TvCoreItem &>(orderElementOf(aLeft)).CoreItemIdx(),
                                            static_cast<const TvCoreItem &>(orderElementOf(aRight)).CoreItemIdx());
            if (byIndex != 0)
                return byIndex;
        }
    }
    // Every other combination of kind and order uses the element comparison alone; loElement
    // always ends here.
    return orderElementOf(aLeft).CompareToElement(orderElementOf(aRight));
}

// The tab of one kind of data marker: the items of its log (Logs) or of the active image's registry
// (Data Input) whose marker is the template's, one row view each.
template <typename E, typename V, typename L, TvElementManager<E> &(TvImage::*Registry)(),
          void (L::*Remove)(const std::vector<E *> &), TvLogsOrder Order>
class TvTemplateTabViewOf final : public TvTemplateTabView
{
public:
    TvTemplateTabViewOf(TvTemplateTabSyncer &aTabSyncer, TvTemplate *aTemplate, TvKRProject *aProject, L *aLog)
        : TvTemplateTabView(aTabSyncer, aTemplate, aProject), fLog(aLog),
          fFilter(std::make_unique<TvFilter<E>>()), fSyncList(std::make_unique<TvSimpleSyncList<E, V>>(true))
    {
        // Only items with this tab's marker pass, and on Data Input only those on the active image
        // as well. With fDataMarker null, nothing passes.
        fFilter->SetOnCheckCondition([this](TvFilter<E> *, E *aItem, bool &aAccept) {
            aAccept = fDataMarker && markerOf(aItem) == fDataMarker &&
                      (Page() == TvTemplateGridPage::gpLogs || imageOf(aItem) == activeImage());
        });
        // On Logs the filter reads fLogItems, which doSync refills. On Data Input doSync points it
        // at the active image's registry instead.
        if (Page() == TvTemplateGridPage::gpLogs)
            fFilter->SetOrigList(&fLogItems);
        fSyncList->SetOrigList(&fFilter->FilteredList());
        // Each item that passes gets a row view of kind V.
        fSyncList->SetOnMakeCopy([this](TvMirror *, E *aItem, V *&aView) {
            aView = new V(*fGridManager, fTabSyncer, fProject, aItem);
        });
        // The rows are sorted again after every sync.
        fSyncList->SetOnAfterSync([this](TvMirror *) { sortRows(); });
        // The first sync is run here and not in the base constructor, because there the virtual
        // doSync would not yet reach this class.
        sync();
        ListenTo(fLog);
        // Structure tabs also follow the project's path surveys, which move the positions they
        // show.
        if constexpr (std::is_same_v<E, TvStructure>)
            if (aProject)
                ListenTo(fPathSurveys = &aProject->PathSurveyContainer());
    }

    ~TvTemplateTabViewOf() override
    {
        StopListeningToAll();
        fSyncList.reset();
    }

    // The row views are the sync list's copies, in its order.
    int RowViewCount() const override { return fSyncList->CopyList().Count(); }
    TvTemplateGridRowView *RowView(int aIndex) const override { return fSyncList->CopyList()[aIndex]; }

    void DeleteSelected() override
    {
        if (!fLog)
            return;
        // Only items the tab shows are taken, so on Data Input selected items on other images
        // stay.
        std::vector<E *> selected;
        for (E *item : fFilter->FilteredList())
            if (item->Selected())
                selected.push_back(item);
        if (selected.empty())
            return;
        // All selected items are removed in a single Remove call, with the log's transmissions
        // blocked while it runs.
        fLog->BlockTransmit([&] { (fLog->*Remove)(selected); });
    }

protected:
    void doSync() override
    {
        // A view whose item was freed before the log reported it would stand for whatever item takes
        // the freed one's place: start afresh.
        for (V *view : fSyncList->CopyList())
            if (!view->GridRow()) {
                fSyncList->Clear();
                break;
            }
        if (Page() == TvTemplateGridPage::gpLogs) {
            fLogItems.clear();
            if (fLog)
                for (E *item : fLog->Elements())
                    fLogItems.push_back(item);
        } else {
            TvImage *image = activeImage();
            // The origin list is null when no image is active.
            fFilter->SetOrigList(image ? &((*image).*Registry)().Elements() : nullptr);
        }
        fFilter->ApplyFilter();
        fSyncList->Sync();
    }

    void doReceive(TvRadio *aSender) override
    {
        // The borehole path moves the positions a structure tab shows, nothing else.
        if (fPathSurveys && aSender == static_cast<TvRadio *>(fPathSurveys)) {
            // Only a repaint is needed: the rows stay the same, and just the positions drawn in
            // them change.
            fVST->viewport()->update();
            return;
        }
        TvTemplateTabView::doReceive(aSender);
    }

    void doDisconnect(TvRadio *aSender) override
    {
        // With the log freed, the tab drops its items and every row view.
        if (aSender == static_cast<TvRadio *>(fLog)) {
            fLog = nullptr;
            fLogItems.clear();
            fFilter->SetOrigList(nullptr);
            fSyncList->Clear();
            return;
        }
        if (fPathSurveys && aSender == static_cast<TvRadio *>(fPathSurveys)) {
            fPathSurveys = nullptr;
            return;
        }
        TvTemplateTabView::doDisconnect(aSender);
        // On Data Input, with the image container gone there is no active image left to take items
        // from, so the rows go.
        if (!fImageContainer && Page() == TvTemplateGridPage::gpDataInput) {
            fFilter->SetOrigList(nullptr);
            fSyncList->Clear();
        }
    }

private:
    TvImage *activeImage() const { return fImageContainer ? fImageContainer->ActiveImage() : nullptr; }

    void sortRows()
    {
        const bool logs = Page() == TvTemplateGridPage::gpLogs;
        // A row carries its item as its row view's kind of item; it is cast down from there.
        using RowItem = std::conditional_t<std::is_same_v<E, TvDiscreteInterval>, TvDiscreteInterval, TvImageElement>;
        fGridManager->SortRows([logs](const TvGridRow *aLeft, const TvGridRow *aRight) {
            const E *left = static_cast<const E *>(aLeft->DataAs<RowItem>());
            const E *right = static_cast<const E *>(aRight->DataAs<RowItem>());
            // Logs sort by the tab's Order; Data Input always sorts by element.
            return logs ? compareOnLogs(Order, left, right) : orderElementOf(left).CompareToElement(orderElementOf(right));
        });
    }

    L *fLog;
    TvRadio *fPathSurveys = nullptr;
    std::vector<E *> fLogItems;
    std::unique_ptr<TvFilter<E>> fFilter;
    std::unique_ptr<TvSimpleSyncList<E, V>> fSyncList;
};

using TvFreeItemTabView = TvTemplateTabViewOf<TvFreeItem, TvImageElementGridView, TvFreeItemLog, &TvImage::FreeItemManager,
                                              &TvFreeItemLog::RemoveFreeItems, TvLogsOrder::loElement>;
using TvPointTabView = TvTemplateTabViewOf<TvPointItem, TvImageElementGridView, TvPointItemLog, &TvImage::PointItemManager,
                                           &TvPointItemLog::RemovePointItems, TvLogsOrder::loCoreItem>;
using TvStructureTabView = TvTemplateTabViewOf<TvStructure, TvImageElementGridView, TvStructureLog,
                                               &TvImage::StructureManager, &TvStructureLog::RemoveStructures,
                                               TvLogsOrder::loCoreItem>;
using TvContinuousIntervalTabView =
    TvTemplateTabViewOf<TvContinuousIntervalEndPoint, TvImageElementGridView, TvContIntervalEndPointLog,
                        &TvImage::ContIntervalManager, &TvContIntervalEndPointLog::RemoveEndPoints, TvLogsOrder::loCoreItem>;
using TvDiscreteIntervalTabView =
    TvTemplateTabViewOf<TvDiscreteInterval, TvDiscreteIntervalGridView, TvDiscreteIntervalLog,
                        &TvImage::DiscIntervalManager, &TvDiscreteIntervalLog::RemoveIntervals, TvLogsOrder::loCoreItem>;
using TvCoreBlockTabView = TvTemplateTabViewOf<TvCoreBlock, TvImageElementGridView, TvCoreBlockLog,
                                               &TvImage::CoreBlockManager, &TvCoreBlockLog::RemoveCoreBlocks,
                                               TvLogsOrder::loCore>;
using TvSegmentTabView = TvTemplateTabViewOf<TvSegment, TvImageElementGridView, TvSegmentLog, &TvImage::SegmentManager,
                                             &TvSegmentLog::RemoveSegments, TvLogsOrder::loCore>;
using TvSpacerTabView = TvTemplateTabViewOf<TvSpacer, TvImageElementGridView, TvSpacerLog, &TvImage::SpacerManager,
                                            &TvSpacerLog::RemoveSpacers, TvLogsOrder::loCore>;

} // namespace

// A template without a marker, or no project, gets a plain tab with no rows; so does any data type
// not listed below.
std::unique_ptr<TvTemplateTabView> vMakeTemplateTabView(TvTemplateTabSyncer &aTabSyncer, TvTemplate *aTemplate,
                                                        TvKRProject *aProject)
{
    TvDataMarker *marker = aTemplate ? aTemplate->DataMarker() : nullptr;
    if (!marker || !aProject)
        return std::make_unique<TvTemplateTabView>(aTabSyncer, aTemplate, aProject);
    TvKRItemLogs &items = aProject->ItemLogs();
    switch (marker->DataType()) {
    case TvDataMarker::dmFree:
        return std::make_unique<TvFreeItemTabView>(aTabSyncer, aTemplate, aProject, &items.FreeItemLog());
    case TvDataMarker::dmPoint:
        return std::make_unique<TvPointTabView>(aTabSyncer, aTemplate, aProject, &items.PointItemLog());
    case TvDataMarker::dmStructure:
        return std::make_unique<TvStructureTabView>(aTabSyncer, aTemplate, aProject, &items.StructureLog());
    case TvDataMarker::dmContinuousInterval:
        return std::make_unique<TvContinuousIntervalTabView>(aTabSyncer, aTemplate, aProject, &items.ContIntervalLog());
    case TvDataMarker::dmDiscreteInterval:
        return std::make_unique<TvDiscreteIntervalTabView>(aTabSyncer, aTemplate, aProject,
                                                           &items.DiscreteIntervalLog());
    case TvDataMarker::dmCoreBlock:
        return std::make_unique<TvCoreBlockTabView>(aTabSyncer, aTemplate, aProject, &aProject->CoreBlockLog());
    case TvDataMarker::dmSegment:
        return std::make_unique<TvSegmentTabView>(aTabSyncer, aTemplate, aProject, &aProject->SegmentLog());
    case TvDataMarker::dmSpacer:
        return std::make_unique<TvSpacerTabView>(aTabSyncer, aTemplate, aProject, &aProject->SpacerLog());
    default:
        return std::make_unique<TvTemplateTabView>(aTabSyncer, aTemplate, aProject);
    }
}

// ---------------------------------------------------------------------------------------------------
// The tab syncer

namespace {
// Raises a flag for a scope and puts back what it was.
class TvFlagScope
{
public:
    // std::exchange raises the flag and keeps its earlier value, so nested scopes unwind
    // correctly. For example, setActiveIndex inside syncTabs leaves fChangingTabs raised until
    // syncTabs's own scope ends.
    explicit TvFlagScope(bool &aFlag) : fFlag(aFlag), fWas(std::exchange(aFlag, true)) {}
    ~TvFlagScope() { fFlag = fWas; }
    TvFlagScope(const TvFlagScope &) = delete;
    TvFlagScope &operator=(const TvFlagScope &) = delete;

private:
    bool &fFlag;
    bool fWas;
};
} // namespace

TvTemplateTabSyncer::TvTemplateTabSyncer(QTabWidget *aPageControl, TvTemplateGridPage aPage)
    : fPageControl(aPageControl), fPage(aPage), fFilter(std::make_unique<TvFilter<TvTemplate>>()),
      fSyncList(std::make_unique<TvSimpleSyncList<TvTemplate, TvTemplateTabView>>(true))
{
    // A template whose marker was freed has no tab here: there is nothing to place with it.
    fFilter->SetOnCheckCondition([](TvFilter<TvTemplate> *, TvTemplate *aTemplate, bool &aAccept) {
        // This filter is used only on Data Input (see the sync list's origin below); Logs shows a
        // tab for every template.
        aAccept = aTemplate->DataMarker() && aTemplate->DataMarker()->Visible();
    });
    fFilter->SetOrigList(&fTemplates);
    fSyncList->SetOrigList(fPage == TvTemplateGridPage::gpDataInput ? &fFilter->FilteredList() : &fTemplates);
    fSyncList->SetOnMakeCopy([this](TvMirror *, TvTemplate *aTemplate, TvTemplateTabView *&aView) {
        // The sync list takes over the raw pointer that release hands it.
        aView = vMakeTemplateTabView(*this, aTemplate, Project()).release();
    });
    // Only the user's choice of a tab says which marker to place next; the program's own changes of
    // the tab in front (syncs, SetActiveTab, tabs coming and going) run under fChangingTabs.
    QObject::connect(fPageControl, &QTabWidget::currentChanged, fPageControl, [this, alive = std::weak_ptr<bool>(fAlive)](int aIndex) {
        // The connection's context is the page control, which can outlive this syncer. The
        // destructor resets fAlive, so a signal that comes later does nothing.
        if (alive.lock())
            onCurrentChanged(aIndex);
    });
}

TvTemplateTabSyncer::~TvTemplateTabSyncer()
{
    StopListeningToAll();
    // fAlive goes first, and fChangingTabs is raised before the tabs are destroyed, so removing
    // them reports no user choice.
    fAlive.reset();
    fChangingTabs = true;
    fSyncList.reset();
}

TvTemplateTabView *TvTemplateTabSyncer::getActiveTemplateTabView() const
{
    // Without tabs there is no active view.
    if (!fPageControl || fPageControl->count() == 0)
        return nullptr;
    QWidget *sheet = fPageControl->currentWidget();
    // A view is found by its sheet widget.
    for (TvTemplateTabView *view : fSyncList->CopyList())
        if (view->TabSheet() == sheet)
            return view;
    return nullptr;
}

void TvTemplateTabSyncer::setTemplateContainer(TvTemplateContainer *aContainer)
{
    if (aContainer == fTemplateContainer)
        return;
    StopListeningTo(fTemplateContainer);
    fTemplateContainer = aContainer;
    ListenTo(fTemplateContainer);
}

void TvTemplateTabSyncer::doProjectChange()
{
    {
        // The scope keeps the tab changes made by clearing from being taken for user choices;
        // syncTabs below raises its own.
        TvFlagScope changing(fChangingTabs);
        // The tabs of another project show nothing of this one.
        fSyncList->Clear();
        // Each link that ends takes its radio out of fListened (doDisconnect): the set is emptied
        // first and the links are ended from the copy, so that no walk stands on an erased entry.
        const std::set<const TvRadio *> listened = std::exchange(fListened, {});
        for (const TvRadio *radio : listened)
            StopListeningTo(const_cast<TvRadio *>(radio));
        StopListeningTo(fImageContainer);
        fImageContainer = Project() ? &Project()->ImageContainer() : nullptr;
        ListenTo(fImageContainer);
        setTemplateContainer(Project() ? &Project()->LogFormat().TemplateContainer() : nullptr);
        // Each project starts with every column shown.
        fShowUserDefinedColsOnly = false;
    }
    syncTabs();
    TvKRProjectChangeNotifier::doProjectChange();
}

void TvTemplateTabSyncer::doReceive(TvRadio *aSender)
{
    TvKRProjectChangeNotifier::doReceive(aSender);
    // The image container is followed only to be let go of; its tabs follow it themselves.
    if (aSender == ProjectContainer() || aSender == fImageContainer)
        return;
    syncTabs();
}

void TvTemplateTabSyncer::doDisconnect(TvRadio *aSender)
{
    TvKRProjectChangeNotifier::doDisconnect(aSender);
    // Once the radio is removed from fListened, a later listenOnce can listen to it again.
    fListened.erase(aSender);
    if (aSender == fImageContainer)
        fImageContainer = nullptr;
    // When the container is freed, its templates and every tab go with it.
    if (aSender == fTemplateContainer) {
        fTemplateContainer = nullptr;
        fTemplates.clear();
        TvFlagScope changing(fChangingTabs);
        fSyncList->Clear();
    }
}

void TvTemplateTabSyncer::listenOnce(TvRadio *aRadio)
{
    // insert reports false for a radio already in the set, so no radio is listened to twice.
    if (aRadio && fListened.insert(aRadio).second)
        ListenTo(aRadio);
}

void TvTemplateTabSyncer::syncLater()
{
    if (!fPageControl)
        return;
    // A zero timer runs from the event loop. The page control is the context, so the call is
    // dropped if the page control is destroyed, and fAlive covers this syncer.
    QTimer::singleShot(0, fPageControl, [this, alive = std::weak_ptr<bool>(fAlive)] {
        if (alive.lock())
            syncTabs();
    });
}

void TvTemplateTabSyncer::syncTabs()
{
    // This guard stops a sync that makes something transmit from starting another sync inside
    // itself.
    if (fActiveTemplateChanging || !fPageControl)
        return;
    TvFlagScope changing(fActiveTemplateChanging);
    TvFlagScope tabs(fChangingTabs);
    const int previous = fPageControl->currentIndex();

    fTemplates.clear();
    if (fTemplateContainer)
        for (TvTemplate *aTemplate : fTemplateContainer->Templates()) {
            fTemplates.push_back(aTemplate);
            listenOnce(aTemplate);
            // Only Data Input listens to markers, because only its filter reads their visibility.
            if (fPage == TvTemplateGridPage::gpDataInput)
                listenOnce(aTemplate->DataMarker());
        }
    // A tab made for a marker that is no longer its template's is made again for what it is now.
    for (TvTemplateTabView *view : fSyncList->CopyList())
        if (view->Template() && view->DataMarker() != view->Template()->DataMarker()) {
            fSyncList->Clear();
            break;
        }
    fPageControl->setUpdatesEnabled(false);
    try {
        fFilter->ApplyFilter();
        fSyncList->Sync();
    } catch (...) {
        fPageControl->setUpdatesEnabled(true);
        throw;
    }
    // Each template's tab at its template's place, with its swatch.
    const TvObjectList<TvTemplateTabView> &views = fSyncList->CopyList();
    // The tab at position i is made to show view i. For example, a sheet at 3 that belongs at 1 is
    // moved with moveTab(3, 1).
    for (int i = 0; i < views.Count(); ++i) {
        TvTemplateTabView *view = views[i];
        const QString caption = view->Template() ? view->Template()->Name() : QString();
        const int at = fPageControl->indexOf(view->TabSheet());
        if (at < 0)
            fPageControl->insertTab(i, view->TabSheet(), caption);
        else if (at != i)
            fPageControl->tabBar()->moveTab(at, i);
        fPageControl->setTabText(i, caption);
        if (view->Template() && !view->Template()->Bitmap().isNull())
            fPageControl->setTabIcon(i, QIcon(QPixmap::fromImage(view->Template()->Bitmap())));
    }
    fPageControl->setUpdatesEnabled(true);
    // Data Input keeps the tab at the same place; the Logs page starts at the first tab.
    if (fPageControl->count() > 0)
        setActiveIndex(fPage == TvTemplateGridPage::gpDataInput ? std::clamp(previous, 0, fPageControl->count() - 1) : 0);
    if (QWidget *current = fPageControl->currentWidget())
        current->update();
}

void TvTemplateTabSyncer::setActiveIndex(int aIndex)
{
    TvFlagScope changing(fChangingTabs);
    // A change made by the program is marked, so onCurrentChanged ignores it.
    fPageControl->setCurrentIndex(aIndex);
}

void TvTemplateTabSyncer::onCurrentChanged(int)
{
    // Only a tab change made by the user on Data Input is reported as a choice of marker.
    if (fChangingTabs || fActiveTemplateChanging || fPage != TvTemplateGridPage::gpDataInput)
        return;
    TvTemplateTabView *view = getActiveTemplateTabView();
    if (view && view->DataMarker() && fOnUserChoseDataMarker)
        fOnUserChoseDataMarker(view->DataMarker());
}

void TvTemplateTabSyncer::SetActiveTab(TvDataMarker *aDataMarker)
{
    if (!aDataMarker || !fPageControl || fPageControl->count() == 0)
        return;
    const TvObjectList<TvTemplateTabView> &views = fSyncList->CopyList();
    const auto shows = [&](int aIndex) {
        TvTemplateTabView *view = aIndex >= 0 && aIndex < views.Count() ? views[aIndex] : nullptr;
        return view && view->Template() && view->DataMarker() == aDataMarker;
    };
    // The current tab stays if it already shows the marker; otherwise the first tab that shows it
    // is picked, and if none does, tab 0.
    int index = fPageControl->currentIndex();
    if (!shows(index)) {
        index = 0;
        for (int i = 0; i < views.Count(); ++i)
            if (shows(i)) {
                index = i;
                break;
            }
    }
    setActiveIndex(index);
}

void TvTemplateTabSyncer::setShowUserDefinedColumnsOnly(bool aValue)
{
    fShowUserDefinedColsOnly = aValue;
    // Each tab's grid syncer filters its columns again with the new flag.
    for (TvTemplateTabView *view : fSyncList->CopyList())
        view->GridSyncer().sync();
}

void TvTemplateTabSyncer::SelectAll()
{
    if (TvTemplateTabView *view = getActiveTemplateTabView())
        view->SelectAll();
}

void TvTemplateTabSyncer::SelectNone()
{
    if (TvTemplateTabView *view = getActiveTemplateTabView())
        view->SelectNone();
}

void TvTemplateTabSyncer::DeleteSelected()
{
    if (TvTemplateTabView *view = getActiveTemplateTabView())
        view->DeleteSelected();
}

bool TvTemplateTabSyncer::CanSelectAll() const
{
    TvTemplateTabView *view = getActiveTemplateTabView();
    return view && !view->AllItemsSelected();
}

bool TvTemplateTabSyncer::CanSelectNone() const
{
    TvTemplateTabView *view = getActiveTemplateTabView();
    return view && view->SomeItemsSelected();
}

// Deleting is possible exactly when something is selected on the active tab.
bool TvTemplateTabSyncer::CanDeleteSelected() const { return CanSelectNone(); }

void TvTemplateTabSyncer::showOnDataInput(TvTemplateGridRowView &aRowView)
{
    TvImage *image = aRowView.image();
    TvDataMarker *marker = aRowView.dataMarker();
    if (!image || !fPageControl)
        return;
    // The going-to-image call and the callback may change which tab this page shows, so the
    // earlier tab is remembered and put back afterwards.
    const int remembered = fPageControl->currentIndex();
    // The marker is made visible because the Data Input filter gives a tab only to templates whose
    // marker is visible.
    if (marker)
        marker->setVisible(true);
    if (TvImageContainer *images = image->Container())
        images->GoToImage(image);
    if (fOnShowOnDataInput)
        fOnShowOnDataInput(marker);
    if (fPageControl && remembered >= 0 && remembered < fPageControl->count())
        setActiveIndex(remembered);
}
