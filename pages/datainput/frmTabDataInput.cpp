/*
 * The data-input page, where the user places, selects, edits and deletes items on a tray picture.
 * The form builds the top strip, the marker chooser, the visibility list, the picture and the
 * template tabs. Its commands, clicks and keys run through `guarded`, which ends open cell edits,
 * shows any exception in a message box and refreshes the actions. Two selection trackers collect
 * the picture's selected elements and discrete intervals, and DeleteSelected removes them in one
 * savepoint while the logs' transmissions are held back. Work that must wait until the current
 * mouse or box event is over is queued to the event loop: the full calculation, writing values
 * left in boxes, and opening an edit form after a press.
 */
#include "frmTabDataInput.h"

#include "PageMessages.h"
#include "vekCoreIntervalViews.h"
#include "vekDataInputGrids.h"
#include "vekElementViews.h"
#include "vekImageParamsViews.h"
#include "vekImageViews.h"
#include "vekViewsMisc.h"

#include "core/vekCoreBlocks.h"
#include "core/vekCoreModel.h"
#include "core/vekSegments.h"
#include "images/vekImage.h"
#include "items/vekIntervalItems.h"
#include "items/vekItemLogs.h"
#include "items/vekStructures.h"
#include "logformats/vekTemplates.h"
#include "mesh/vekSort.h"
#include "picture/vekGraphicsArea.h"
#include "platform/vekUiServices.h"
#include "project/vekKRProject.h"
#include "project/vekKRProjectContainer.h"
#include "project/vekModel.h"
#include "project/vekProjectLogs.h"
#include "widgets/vekCommandKeys.h"
#include "widgets/vekDialogKeys.h"
#include "widgets/vekFormsMisc.h"
#include "widgets/vekGridKit.h"
#include "widgets/vekTKEdit.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <unordered_set>

// The form now alive: set by the constructor, and cleared by the destructor only while it still
// points at that form.
Tfrm_TabDataInput *frm_TabDataInput = nullptr;

namespace {

// Appends the item unless it is null or already listed, so each list holds a pointer at most once
// and one std::erase takes it out wholly. The search is linear.
template <typename T>
void addOnce(std::vector<T *> &aList, T *aItem)
{
    if (aItem && std::find(aList.begin(), aList.end(), aItem) == aList.end())
        aList.push_back(aItem);
}

// First entry of the marker list; its item data is a null pointer, so marker i of the container
// sits at combo index i + 1.
const QString cNoneItem = QStringLiteral("<None>");

} // namespace

// --- TComboBox -----------------------------------------------------------------------------------

void TComboBox::wheelEvent(QWheelEvent *aEvent) { aEvent->accept(); }

// --- Selection trackers --------------------------------------------------------------------------

void TvImageElementSelectionTracker::addToSelectedList(TvImageElement *aElement)
{
    // At most one entry per element, whatever the picture reports twice.
    addOnce(fSelectedElements, aElement);
}

void TvImageElementSelectionTracker::removeFromSelectedList(TvImageElement *aElement)
{
    // Removes every copy, which addOnce keeps to one.
    std::erase(fSelectedElements, aElement);
}

// Sorts the selection by CompareToElement, then removes from the back, so the element that
// compares greatest goes first: with A < B < C, C is removed, then B, then A.
void TvImageElementSelectionTracker::DeleteSelectedElements()
{
    // Without a project the selection is kept as it is.
    TvKRProject *project = Project();
    if (!project)
        return;
    // A stable sort: elements that compare equal keep the order in which they were selected.
    vStableMergeSort(fSelectedElements,
                     [](TvImageElement *a, TvImageElement *b) { return a->CompareToElement(*b) < 0; });
    TvKRItemLogs &items = project->ItemLogs();
    // Each element is removed once. A core block taken off its picture lives on in the depth log,
    // and its view, still showing it while the removal runs, may put it back into the selection.
    std::unordered_set<TvImageElement *> removed;
    // The vector is read afresh on each pass because a removal may add to or take from
    // fSelectedElements while it runs.
    while (!fSelectedElements.empty()) {
        TvImageElement *element = fSelectedElements.back();
        // Taken off first: removing an element frees it, and a segment takes its items with it.
        fSelectedElements.pop_back();
        // A pointer put back into the selection after its removal is skipped here, not removed a
        // second time.
        if (!removed.insert(element).second)
            continue;
        // An element with no data marker switches on 0, so no null marker is dereferenced.
        switch (element->DataMarker() ? element->DataMarker()->DataType() : 0) {
        case TvDataMarker::dmFree:
            items.FreeItemLog().RemoveFreeItem(static_cast<TvFreeItem *>(element));
            break;
        case TvDataMarker::dmPoint:
            items.PointItemLog().RemovePointItem(static_cast<TvPointItem *>(element));
            break;
        case TvDataMarker::dmStructure:
            items.StructureLog().RemoveStructure(static_cast<TvStructure *>(element));
            break;
        case TvDataMarker::dmContinuousInterval:
            items.ContIntervalLog().RemoveEndPoint(static_cast<TvContinuousIntervalEndPoint *>(element));
            break;
        case TvDataMarker::dmCoreBlock:
            project->CoreBlockLog().RemoveCoreBlockFromImage(static_cast<TvCoreBlock *>(element));
            break;
        case TvDataMarker::dmSegment:
            project->SegmentLog().RemoveSegment(static_cast<TvSegment *>(element));
            break;
        case TvDataMarker::dmSpacer:
            project->SpacerLog().RemoveSpacer(static_cast<TvSpacer *>(element));
            break;
        default: // the ends of a discrete interval go with the interval
            break;
        }
    }
}

// Resets only the selected elements that are structures, saving each one. All of them run as one
// unit inside the savepoint on the project's database.
void TvImageElementSelectionTracker::ResetSelectedStructures()
{
    TvKRProject *project = Project();
    if (!project)
        return;
    // A copy, so that a reset or save that changes the selection cannot invalidate the loop.
    const std::vector<TvImageElement *> selected = fSelectedElements;
    vInSavepoint(*project->Database(), [&] {
        for (TvImageElement *element : selected)
            if (auto *structure = dynamic_cast<TvStructure *>(element)) {
                structure->Reset();
                structure->SaveToDB(project->Database());
            }
    });
}

// Same rule as for image elements: no nulls and no duplicates.
void TvDiscreteIntervalSelectionTracker::addToSelectedList(TvDiscreteInterval *aInterval)
{
    addOnce(fSelectedElements, aInterval);
}

void TvDiscreteIntervalSelectionTracker::removeFromSelectedList(TvDiscreteInterval *aInterval)
{
    std::erase(fSelectedElements, aInterval);
}

// Removes from the back with no sort. Each interval leaves the list before it is removed, so no
// freed pointer is ever left in the selection.
void TvDiscreteIntervalSelectionTracker::DeleteSelectedElements()
{
    TvKRProject *project = Project();
    if (!project)
        return;
    while (!fSelectedElements.empty()) {
        TvDiscreteInterval *interval = fSelectedElements.back();
        fSelectedElements.pop_back();
        project->ItemLogs().DiscreteIntervalLog().RemoveInterval(interval);
    }
}

// --- TvDataMarkerSelector ------------------------------------------------------------------------

TvDataMarkerSelector::TvDataMarkerSelector(QComboBox &aComboBox, std::function<void(TvDataMarker *)> aOnActiveChange)
    : fComboBox(aComboBox), fOnActiveChange(std::move(aOnActiveChange))
{
    // Not editable: only the listed entries can be chosen, never typed text.
    fComboBox.setEditable(false);
    // The user's choice only: filling the list or showing the active marker is no choice.
    QObject::connect(&fComboBox, &QComboBox::activated, &fComboBox, [this](int aIndex) {
        // Index 0 is "<None>" and gives null; any later index carries its marker's pointer as item
        // data.
        setDataMarker(aIndex > 0 ? static_cast<TvDataMarker *>(fComboBox.itemData(aIndex).value<void *>()) : nullptr);
    });
    // With no container yet, this leaves the list empty and disabled.
    sync();
}

// Stops every subscription before the members go, so no transmission reaches a half-destroyed
// selector.
TvDataMarkerSelector::~TvDataMarkerSelector() { StopListeningToAll(); }

// The base class tracks the project first; then the new project's marker container, or none, is
// followed.
void TvDataMarkerSelector::doProjectChange()
{
    TvKRProjectChangeNotifier::doProjectChange();
    setDataMarkerContainer(Project() ? &Project()->LogFormat().DataMarkerContainer() : nullptr);
}

// The old container's markers are dropped before the switch; sync then listens to the new
// container's markers.
void TvDataMarkerSelector::setDataMarkerContainer(TvDataMarkerContainer *aContainer)
{
    for (TvDataMarker *marker : fListenedMarkers)
        StopListeningTo(marker);
    fListenedMarkers.clear();
    // Replaces the followed container with aContainer.
    vFollowInstead(*this, fDataMarkerContainer, aContainer);
    sync();
}

// The base class handles project notices; a transmission from the container or from any listed
// marker rebuilds the list.
void TvDataMarkerSelector::doReceive(TvRadio *aSender)
{
    TvKRProjectChangeNotifier::doReceive(aSender);
    if (aSender == fDataMarkerContainer ||
        std::find(fListenedMarkers.begin(), fListenedMarkers.end(), aSender) != fListenedMarkers.end())
        sync();
}

// Rebuilds the list and the marker subscriptions from scratch, then checks that the active marker
// is still allowed.
void TvDataMarkerSelector::sync()
{
    {
        // Signals are blocked while the list is refilled and the index reset, so none of these
        // steps reaches a listener as a change.
        const QSignalBlocker quiet(fComboBox);
        fComboBox.clear();
        for (TvDataMarker *marker : fListenedMarkers)
            StopListeningTo(marker);
        fListenedMarkers.clear();
        if (fDataMarkerContainer) {
            // Pointers are stored as void* item data; the "activated" handler and setDataMarker
            // rely on the offset of one that "<None>" creates.
            fComboBox.addItem(cNoneItem, QVariant::fromValue(static_cast<void *>(nullptr)));
            for (TvDataMarker *marker : fDataMarkerContainer->DataMarkers()) {
                fComboBox.addItem(marker->Name(), QVariant::fromValue(static_cast<void *>(marker)));
                ListenTo(marker);
                fListenedMarkers.push_back(marker);
            }
        }
        // Left blank here; the setDataMarker call below sets the real index.
        fComboBox.setCurrentIndex(-1);
        // Without a container the list is empty and greyed out.
        fComboBox.setEnabled(fDataMarkerContainer != nullptr);
    }
    // A marker that was hidden, or left the list, is no longer placed.
    setDataMarker(fDataMarker && fDataMarker->Visible() ? fDataMarker : nullptr);
}

// Makes aDataMarker active only if the followed container lists it; otherwise the active marker
// becomes null. Example: with markers [A, B], passing B gives index 1 and combo row 2. Passing a
// marker from elsewhere gives -1, so the active marker is null and the combo shows "<None>".
void TvDataMarkerSelector::setDataMarker(TvDataMarker *aDataMarker)
{
    // Guards against re-entry: making the marker visible transmits, which runs sync, which calls
    // back here.
    if (fSettingDataMarker)
        return;
    // The flag is reset when the call ends, even if it throws.
    QScopedValueRollback guard(fSettingDataMarker, true);
    int index = -1;
    // A linear search over the container's markers; the last match wins.
    if (fDataMarkerContainer && aDataMarker)
        for (int i = 0; i < fDataMarkerContainer->DataMarkers().Count(); ++i)
            if (fDataMarkerContainer->DataMarkers()[i] == aDataMarker)
                index = i;
    fDataMarker = index >= 0 ? aDataMarker : nullptr;
    // Made visible first: the marker's transmission fills the list afresh.
    if (fDataMarker && !fDataMarker->Visible())
        fDataMarker->setVisible(true);
    {
        const QSignalBlocker quiet(fComboBox);
        // Shown without signals, so the list does not fire its own handlers; with no container the
        // list stays blank.
        fComboBox.setCurrentIndex(fDataMarkerContainer ? index + 1 : -1);
    }
    // The callback is told on every call, null included.
    if (fOnActiveChange)
        fOnActiveChange(fDataMarker);
}

// --- TvDataMarkerVisibilitySelector --------------------------------------------------------------

TvDataMarkerVisibilitySelector::TvDataMarkerVisibilitySelector(QTreeWidget &aListView, TvaControl &aBlueLine,
                                                               TvaControl &aDividers,
                                                               std::function<TvTemplateTabs *()> aTabs)
    : fListView(aListView), fBlueLine(aBlueLine), fDividers(aDividers), fTabs(std::move(aTabs))
{
    // A fixed, single-selection list with no editing and no expand arrows; rows are toggled by
    // clicks, not edited.
    fListView.setHeaderHidden(true);
    fListView.setColumnCount(1);
    fListView.setSelectionMode(QAbstractItemView::SingleSelection);
    fListView.setSelectionBehavior(QAbstractItemView::SelectRows);
    fListView.setEditTriggers(QAbstractItemView::NoEditTriggers);
    fListView.setRootIsDecorated(false);
    fListView.setItemsExpandable(false);
    // Two bold group headers that are enabled but neither selectable nor checkable, since their
    // only flag is ItemIsEnabled.
    fUIGroup = new QTreeWidgetItem(&fListView, {QStringLiteral("UI Elements")});
    fMarkerGroup = new QTreeWidgetItem(&fListView, {QStringLiteral("Data markers")});
    for (QTreeWidgetItem *group : {fUIGroup, fMarkerGroup}) {
        group->setFlags(Qt::ItemIsEnabled);
        QFont bold = group->font(0);
        bold.setBold(true);
        group->setFont(0, bold);
    }
    // The three fixed rows under "UI Elements"; ClickRow and rows() tell them apart by pointer.
    fBlueLineItem = new QTreeWidgetItem(fUIGroup, {QStringLiteral("Blue Line")});
    fCoreChannelItem = new QTreeWidgetItem(fUIGroup, {QStringLiteral("Core channel dividers")});
    fUserDefinedColsItem = new QTreeWidgetItem(fUIGroup, {QStringLiteral("Show user defined columns only")});
    fListView.expandAll();
    // A click on any row goes to ClickRow, which toggles the thing that row stands for.
    QObject::connect(&fListView, &QTreeWidget::itemClicked, &fListView,
                     [this](QTreeWidgetItem *aItem, int) { ClickRow(aItem); });
    sync();
}

// Drops every subscription before the members are destroyed.
TvDataMarkerVisibilitySelector::~TvDataMarkerVisibilitySelector() { StopListeningToAll(); }

void TvDataMarkerVisibilitySelector::doProjectChange()
{
    TvKRProjectChangeNotifier::doProjectChange();
    setDataMarkerContainer(Project() ? &Project()->LogFormat().DataMarkerContainer() : nullptr);
}

// Switching containers, including to none when the project closes, makes everything visible again
// through SelectAll.
void TvDataMarkerVisibilitySelector::setDataMarkerContainer(TvDataMarkerContainer *aContainer)
{
    vFollowInstead(*this, fDataMarkerContainer, aContainer);
    // Opening or closing a project shows everything.
    SelectAll();
}

// Rebuilds when the container or any listed marker transmits.
void TvDataMarkerVisibilitySelector::doReceive(TvRadio *aSender)
{
    TvKRProjectChangeNotifier::doReceive(aSender);
    if (aSender == fDataMarkerContainer ||
        std::find(fListenedMarkers.begin(), fListenedMarkers.end(), aSender) != fListenedMarkers.end())
        sync();
}

// Finds the marker row whose UserRole data is aDataMarker, with a linear search; returns null when
// no row matches.
QTreeWidgetItem *TvDataMarkerVisibilitySelector::MarkerItem(const TvDataMarker *aDataMarker) const
{
    for (int i = 0; i < fMarkerGroup->childCount(); ++i)
        if (fMarkerGroup->child(i)->data(0, Qt::UserRole).value<void *>() == aDataMarker)
            return fMarkerGroup->child(i);
    return nullptr;
}

// Brings the check marks and the marker rows in line with the objects they stand for.
void TvDataMarkerVisibilitySelector::sync()
{
    // Re-entry guard: setting a check state or a marker's visibility can lead back here through a
    // transmission.
    if (fSyncing)
        return;
    QScopedValueRollback guard(fSyncing, true);
    // Repaints are held off while the rows change; the scope guard turns them back on on every
    // exit, an exception included.
    fListView.setUpdatesEnabled(false);
    const auto resume = qScopeGuard([this] { fListView.setUpdatesEnabled(true); });
    fListView.setEnabled(fDataMarkerContainer != nullptr);
    const auto check = [](QTreeWidgetItem *aItem, bool aOn) { aItem->setCheckState(0, aOn ? Qt::Checked : Qt::Unchecked); };
    check(fBlueLineItem, fBlueLine.Visible());
    check(fCoreChannelItem, fDividers.Visible());
    TvTemplateTabs *tabs = fTabs ? fTabs() : nullptr;
    // Checked only when tabs exist and show user-defined columns only.
    check(fUserDefinedColsItem, tabs && tabs->ShowUserDefinedColumnsOnly());
    for (TvDataMarker *marker : fListenedMarkers)
        StopListeningTo(marker);
    fListenedMarkers.clear();
    // Rows are reused, not made afresh: a sync runs inside the click on a row.
    const int count = fDataMarkerContainer ? fDataMarkerContainer->DataMarkers().Count() : 0;
    // Surplus rows are deleted from the end. With 5 rows and 3 markers, rows 4 and 3 go and rows 0
    // to 2 are relabelled below.
    while (fMarkerGroup->childCount() > count)
        delete fMarkerGroup->takeChild(fMarkerGroup->childCount() - 1);
    for (int i = 0; i < count; ++i) {
        TvDataMarker *marker = fDataMarkerContainer->DataMarkers()[i];
        // An existing row at index i is reused; a new one is appended only past the current end.
        QTreeWidgetItem *row = i < fMarkerGroup->childCount() ? fMarkerGroup->child(i) : new QTreeWidgetItem(fMarkerGroup);
        row->setText(0, marker->Name());
        row->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void *>(marker)));
        check(row, marker->Visible());
        ListenTo(marker);
        fListenedMarkers.push_back(marker);
    }
    // Every row gets the same flags: shown with a check state but not user-checkable, so only a
    // click, through ClickRow, toggles it.
    for (QTreeWidgetItem *row : rows())
        row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    fListView.expandAll();
    vFitWidthToItems(fListView);
}

// The three UI rows, then one row per marker; the group headers are left out, so CanSelectAll and
// CanSelectNone ignore them.
std::vector<QTreeWidgetItem *> TvDataMarkerVisibilitySelector::rows() const
{
    std::vector<QTreeWidgetItem *> all{fBlueLineItem, fCoreChannelItem, fUserDefinedColsItem};
    for (int i = 0; i < fMarkerGroup->childCount(); ++i)
        all.push_back(fMarkerGroup->child(i));
    return all;
}

// Toggles the object behind the clicked row, then re-reads every state.
void TvDataMarkerVisibilitySelector::ClickRow(QTreeWidgetItem *aItem)
{
    // A click that arrives during a sync is ignored.
    if (fSyncing || !aItem)
        return;
    if (aItem == fBlueLineItem) {
        fBlueLine.setVisible(!fBlueLine.Visible());
    } else if (aItem == fCoreChannelItem) {
        fDividers.setVisible(!fDividers.Visible());
    } else if (aItem == fUserDefinedColsItem) {
        if (TvTemplateTabs *tabs = fTabs ? fTabs() : nullptr)
            tabs->setShowUserDefinedColumnsOnly(!tabs->ShowUserDefinedColumnsOnly());
    } else if (auto *marker = static_cast<TvDataMarker *>(aItem->data(0, Qt::UserRole).value<void *>())) {
        marker->setVisible(!marker->Visible());
    }
    // A click on a group header has no UserRole data, so nothing is toggled and only the refresh
    // runs.
    sync();
}

// Sets every marker and both layers to aVisible; the user-defined-columns switch is left as it is.
void TvDataMarkerVisibilitySelector::setAll(bool aVisible)
{
    if (fSyncing)
        return;
    // Reception is held back so that each marker's transmission does not trigger a sync of its
    // own; callers sync once afterwards.
    BlockReception();
    const auto unblock = qScopeGuard([this] { UnblockReception(); });
    if (fDataMarkerContainer)
        for (TvDataMarker *marker : fDataMarkerContainer->DataMarkers())
            marker->setVisible(aVisible);
    fBlueLine.setVisible(aVisible);
    fDividers.setVisible(aVisible);
}

// Shows everything, then refreshes the check marks once.
void TvDataMarkerVisibilitySelector::SelectAll()
{
    setAll(true);
    sync();
}

// Hides every marker and both layers, then refreshes the check marks once.
void TvDataMarkerVisibilitySelector::SelectNone()
{
    setAll(false);
    sync();
}

// True when any row is unchecked. It reads the check marks from the last sync, not the objects
// themselves.
bool TvDataMarkerVisibilitySelector::CanSelectAll() const
{
    const auto all = rows();
    return std::any_of(all.begin(), all.end(), [](QTreeWidgetItem *r) { return r->checkState(0) != Qt::Checked; });
}

// True when any row is checked.
bool TvDataMarkerVisibilitySelector::CanSelectNone() const
{
    const auto all = rows();
    return std::any_of(all.begin(), all.end(), [](QTreeWidgetItem *r) { return r->checkState(0) == Qt::Checked; });
}

// --- Tfrm_TabDataInput ---------------------------------------------------------------------------

Tfrm_TabDataInput::Tfrm_TabDataInput(QWidget *aParent)
    : QWidget(aParent)
    , cbxChannels(new TComboBox(this))
    , cbxCoreDiam(new TComboBox(this))
    , edtCoreOffset(new TvTKEdit(this))
    , cbxCalibrationMode(new TComboBox(this))
    , edtLoggedInUser(new TvTKEdit(this))
    , cbxDataMarkerSelect(new TComboBox(this))
    , lvDataMarkerVisibility(new QTreeWidget(this))
    , vaGraphicsArea1(new TvaGraphicsArea(this))
    , lblPictureMessage(new QLabel(this))
    , lblCoreOffsetRefusal(new QLabel(this))
    , PageControl1(new QTabWidget(this))
{
    // Published before any part is built.
    frm_TabDataInput = this;
    setWindowTitle(QStringLiteral("Data Input"));
    // If the element or interval waiting for its edit form is freed, both pending pointers are
    // dropped, so the queued opening finds nothing.
    fPendingWatch.SetOnDisconnect([this](TvRadio *) {
        fPendingElement = nullptr;
        fPendingInterval = nullptr;
    });
    // An element freed before its queued save is taken off the list, so the write never touches
    // it.
    fLeftInBoxesWatch.SetOnDisconnect([this](TvRadio *aGone) {
        std::erase_if(fLeftInBoxes, [aGone](TvImageElement *aElement) { return aElement == aGone; });
    });

    fIESelectionTracker = std::make_unique<TvImageElementSelectionTracker>();
    fDISelectionTracker = std::make_unique<TvDiscreteIntervalSelectionTracker>();
    fUImageView = std::make_unique<TvUndistortedImageView>(*vaGraphicsArea1, this);
    fParamsViewSyncer =
        std::make_unique<TvImageParamsViewSyncer>(*cbxChannels, *edtCoreOffset, *cbxCalibrationMode, *cbxCoreDiam);
    // Choosing a marker through the tabs makes it the selector's active marker; choosing one in
    // the selector shows its tab, as the next lambda does.
    fTemplateTabSyncer = std::make_unique<TvDataInputTemplateTabs>(PageControl1, [this](TvDataMarker *aMarker) {
        fDataMarkerSelector->setDataMarker(aMarker);
    });
    fDataMarkerSelector = std::make_unique<TvDataMarkerSelector>(*cbxDataMarkerSelect, [this](TvDataMarker *aMarker) {
        // Choosing "<None>" leaves the current tab as it is.
        if (fTemplateTabSyncer && aMarker)
            fTemplateTabSyncer->SetActiveTab(aMarker);
    });
    // The blue line is the frame view's layer, and the dividers are the core-tray dividers' layer.
    // The tabs are fetched through a getter, so a replacement made by setTemplateTabs is seen.
    fVisibilitySelector = std::make_unique<TvDataMarkerVisibilitySelector>(
        *lvDataMarkerVisibility, fUImageView->EFrameView().Layer(), fUImageView->CoreTrayDividersView().Layer(),
        [this] { return fTemplateTabSyncer.get(); });

    // Builds an action whose trigger runs the member function through guarded; adding it to the
    // form lets its shortcut work on this page.
    const auto action = [this](const char *aText, void (Tfrm_TabDataInput::*aRun)()) {
        auto *result = new QAction(QString::fromLatin1(aText), this);
        connect(result, &QAction::triggered, this, [this, aRun] { guarded([&] { (this->*aRun)(); }); });
        addAction(result);
        return result;
    };
    actnDeleteSelected = action("Delete selected items", &Tfrm_TabDataInput::DeleteSelected);
    actnDeleteSelected->setShortcut(QKeySequence(Qt::ShiftModifier | Qt::Key_Delete));
    actnTakeScreenshot = action("Take Screenshot", &Tfrm_TabDataInput::TakeScreenshot);
    actnChangeLoggedInUser = action("Change", &Tfrm_TabDataInput::ChangeLoggedInUser);
    actnVizSelectAll = new QAction(QStringLiteral("Select All"), this);
    connect(actnVizSelectAll, &QAction::triggered, this, [this] { guarded([&] { fVisibilitySelector->SelectAll(); }); });
    actnVizSelectNone = new QAction(QStringLiteral("Select None"), this);
    // Clears the active marker first, then hides everything.
    connect(actnVizSelectNone, &QAction::triggered, this, [this] {
        guarded([&] {
            fDataMarkerSelector->setDataMarker(nullptr);
            fVisibilitySelector->SelectNone();
        });
    });
    for (QAction *a : {actnDeleteSelected, actnTakeScreenshot})
        a->setToolTip(a->text());

    // The picture takes the keyboard on a click, so that Q and R reach it.
    vaGraphicsArea1->setFocusPolicy(Qt::StrongFocus);
    // The filter follows the viewport's presses and releases; see eventFilter.
    vaGraphicsArea1->viewport()->installEventFilter(this);
    // Only Shift+left and Alt+left clicks act; see onMouseDown.
    vaGraphicsArea1->SetOnMouseDown([this](TvaGraphicsAreaControl *, Qt::MouseButton aButton, TvShiftState aShift,
                                           int X, int Y) { onMouseDown(aButton, aShift, X, Y); });
    // A double-click places the active marker where the mouse is.
    vaGraphicsArea1->SetOnDblClick([this](TvaGraphicsAreaControl *) {
        guarded([&] {
            const QPoint at = vaGraphicsArea1->MousePos();
            placeItemInImage(at.x(), at.y());
        });
    });
    vaGraphicsArea1->SetOnKeyPress([this](TvaGraphicsAreaControl *, QKeyEvent *aEvent) { onKeyPress(aEvent); });
    // Keeps the message above the picture in step with the rectified image's loading and errors.
    fUImageView->JPEGView().SetOnStateChange([this] { showPictureMessage(); });
    lblPictureMessage->setWordWrap(true);
    lblPictureMessage->hide();

    // The top strip.
    auto *strip = new QHBoxLayout;
    const auto labelled = [&](const char *aLabel, QWidget *aField) {
        strip->addWidget(new QLabel(QString::fromLatin1(aLabel), this));
        strip->addWidget(aField);
    };
    labelled("Channels:", cbxChannels);
    labelled("Core Diam (mm):", cbxCoreDiam);
    labelled("Offset (mm):", edtCoreOffset);
    labelled("Calibration:", cbxCalibrationMode);
    strip->addStretch();
    labelled("Logged in as:", edtLoggedInUser);
    edtLoggedInUser->SetReadOnly(true);
    edtLoggedInUser->setReadOnly(true);
    // The button triggers the action, so both paths run through guarded.
    auto *change = new QPushButton(actnChangeLoggedInUser->text(), this);
    connect(change, &QPushButton::clicked, actnChangeLoggedInUser, &QAction::trigger);
    strip->addWidget(change);
    cbxCoreDiam->setMinimumWidth(140);

    // The left column.
    auto *left = new QVBoxLayout;
    left->addWidget(new QLabel(QStringLiteral("Select data marker to place:"), this));
    left->addWidget(cbxDataMarkerSelect);
    left->addWidget(new QLabel(QStringLiteral("Shift + Click in image to place"), this));
    left->addWidget(new QLabel(QStringLiteral("Visibility"), this));
    auto *vizBar = new QToolBar(this);
    vizBar->addAction(actnVizSelectAll);
    vizBar->addAction(actnVizSelectNone);
    left->addWidget(vizBar);
    left->addWidget(lvDataMarkerVisibility, 1);
    auto *leftPanel = new QWidget(this);
    leftPanel->setLayout(left);
    // As narrow as its texts and the visibility list allow, leaving the rest to the picture.
    leftPanel->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);

    auto *rightBar = new QToolBar(this);
    rightBar->setOrientation(Qt::Vertical);
    rightBar->addAction(actnDeleteSelected);
    rightBar->addAction(actnTakeScreenshot);
    // Ctrl+A is the picture's own (every item on it): the visibility list's buttons are reached by Tab.
    vMakeCommandBar(vizBar);
    // Of the right bar's commands, only Delete is given a shortcut here: its own Shift+Delete.
    vMakeCommandBar(rightBar, {{actnDeleteSelected, actnDeleteSelected->shortcut()}});

    auto *centre = new QWidget(this);
    auto *centreLayout = new QVBoxLayout(centre);
    centreLayout->setContentsMargins(0, 0, 0, 0);
    centreLayout->addWidget(lblPictureMessage);
    centreLayout->addWidget(vaGraphicsArea1, 1);

    auto *upper = new QWidget(this);
    auto *upperLayout = new QHBoxLayout(upper);
    upperLayout->setContentsMargins(0, 0, 0, 0);
    upperLayout->addWidget(leftPanel);
    upperLayout->addWidget(centre, 1);
    upperLayout->addWidget(rightBar);

    // The picture row gets three parts of the height and the template tabs one.
    auto *splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(upper);
    splitter->addWidget(PageControl1);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addLayout(strip);
    // A refused offset says why under the strip, with the largest offset the photograph allows.
    layout->addWidget(lblCoreOffsetRefusal);
    vShowRefusalBeside(*edtCoreOffset, *lblCoreOffsetRefusal);
    layout->addWidget(splitter, 1);
    // The bars' buttons in their places: the visibility buttons above the list, the item buttons
    // right of the picture.
    vSetTabOrder({cbxDataMarkerSelect, vizBar, lvDataMarkerVisibility});
    vSetTabOrder({vaGraphicsArea1, rightBar});

    // The forms ask for the project each time, so they follow whichever project is open.
    fDataEntryForms = std::make_unique<TvDataEntryRowForms>([this] { return project(); }, vaGraphicsArea1);

    // Enable states depend on the selection and on the busy flag, which send no notice here, so
    // they are polled every 200 ms.
    fIdleTimer.setInterval(200);
    connect(&fIdleTimer, &QTimer::timeout, this, &Tfrm_TabDataInput::UpdateActions);
    fIdleTimer.start();
    UpdateActions();
}

// The timer, the watches and the picture's callbacks are cut first, so nothing calls back into a
// form that is going away. The owned parts are then released in a fixed order.
Tfrm_TabDataInput::~Tfrm_TabDataInput()
{
    fIdleTimer.stop();
    fPendingWatch.StopListeningToAll();
    fLeftInBoxesWatch.StopListeningToAll();
    vaGraphicsArea1->viewport()->removeEventFilter(this);
    vaGraphicsArea1->SetOnMouseDown({});
    vaGraphicsArea1->SetOnDblClick({});
    vaGraphicsArea1->SetOnKeyPress({});
    if (fModel)
        fModel->TabController().SetOnSetActiveDataMarker({});
    fDataEntryForms.reset();
    fVisibilitySelector.reset();
    fDataMarkerSelector.reset();
    fTemplateTabSyncer.reset();
    fParamsViewSyncer.reset();
    fUImageView.reset();
    fDISelectionTracker.reset();
    fIESelectionTracker.reset();
    if (frm_TabDataInput == this)
        frm_TabDataInput = nullptr;
}

// Hands the model, or none, to every part. The previous model's active-marker callback is cleared
// so that it cannot reach this form again.
void Tfrm_TabDataInput::setModel(TvModel *aModel)
{
    if (fModel && fModel != aModel)
        fModel->TabController().SetOnSetActiveDataMarker({});
    fModel = aModel;
    fUImageView->setModel(aModel);
    fParamsViewSyncer->setModel(aModel);
    TvKRProjectContainer *container = aModel ? &aModel->ProjectContainer() : nullptr;
    // The tabs may have been replaced by a null through setTemplateTabs.
    if (fTemplateTabSyncer)
        fTemplateTabSyncer->setProjectContainer(container);
    fDataMarkerSelector->setProjectContainer(container);
    fVisibilitySelector->setProjectContainer(container);
    fIESelectionTracker->setProjectContainer(container);
    fDISelectionTracker->setProjectContainer(container);
    if (aModel) {
        aModel->TabController().SetOnSetActiveDataMarker([this](TvDataMarker *aMarker) {
            if (fTemplateTabSyncer)
                fTemplateTabSyncer->SetActiveTab(aMarker);
        });
        edtLoggedInUser->setText(aModel->CurrentUserName());
    } else {
        edtLoggedInUser->clear();
    }
    UpdateActions();
}

// Replaces the tabs and hands them the current project container. The visibility list re-reads its
// user-defined-columns row from them.
void Tfrm_TabDataInput::setTemplateTabs(std::unique_ptr<TvTemplateTabs> aTabs)
{
    fTemplateTabSyncer = std::move(aTabs);
    if (fTemplateTabSyncer && fModel)
        fTemplateTabSyncer->setProjectContainer(&fModel->ProjectContainer());
    fVisibilitySelector->sync();
}

void Tfrm_TabDataInput::setDataEntryForms(std::unique_ptr<TvDataEntryForms> aForms)
{
    fDataEntryForms = std::move(aForms);
}

TvKRProject *Tfrm_TabDataInput::project() const { return fModel ? fModel->ProjectContainer().Project() : nullptr; }

// Runs a command: ends any open grid-cell edit, then runs the body. EvException and std::exception
// become an error box. UpdateActions runs after a success or either of those failures; any other
// exception type propagates and skips it.
template <typename F>
void Tfrm_TabDataInput::guarded(F &&aBody)
{
    try {
        // A grid cell left open while the command was chosen keeps what was typed first.
        vEndOpenCellEdits();
        aBody();
    } catch (const EvException &e) {
        vUi().MessageBox(this, QMessageBox::Critical, QStringLiteral("Error"), e.Message(), QMessageBox::Ok,
                         QMessageBox::Ok);
    } catch (const std::exception &e) {
        vUi().MessageBox(this, QMessageBox::Critical, QStringLiteral("Error"), QString::fromLocal8Bit(e.what()),
                         QMessageBox::Ok, QMessageBox::Ok);
    }
    UpdateActions();
}

// Delete needs a selection in either tracker. Screenshot needs no copy in progress, an open
// project and an active image.
void Tfrm_TabDataInput::UpdateActions()
{
    const bool anySelected = !fIESelectionTracker->SelectedListEmpty() || !fDISelectionTracker->SelectedListEmpty();
    actnDeleteSelected->setEnabled(anySelected);
    TvKRProject *open = project();
    actnTakeScreenshot->setEnabled(actnTakeScreenshot->property("busy").toBool() == false && open &&
                                   open->ImageContainer().ActiveImage());
    actnVizSelectAll->setEnabled(fVisibilitySelector->CanSelectAll());
    actnVizSelectNone->setEnabled(fVisibilitySelector->CanSelectNone());
}

// An error, shown in red, takes precedence over the loading notice; with neither, the label is
// hidden.
void Tfrm_TabDataInput::showPictureMessage()
{
    const TvUndistortedJPEGView &jpeg = fUImageView->JPEGView();
    const QString &error = jpeg.ErrorText();
    lblPictureMessage->setText(!error.isEmpty()  ? error
                               : jpeg.Decoding() ? QStringLiteral("Loading the rectified image...")
                                                 : QString());
    lblPictureMessage->setStyleSheet(error.isEmpty() ? QString() : QStringLiteral("color: rgb(200, 0, 0);"));
    lblPictureMessage->setVisible(!lblPictureMessage->text().isEmpty());
}

// --- the data-input link ---

TvDataMarker *Tfrm_TabDataInput::activeDataMarker() const { return fDataMarkerSelector->DataMarker(); }

// The form's selection calls are passed straight to the two trackers.
void Tfrm_TabDataInput::addToSelectedList(TvImageElement *aElement) { fIESelectionTracker->addToSelectedList(aElement); }

void Tfrm_TabDataInput::removeFromSelectedList(TvImageElement *aElement)
{
    fIESelectionTracker->removeFromSelectedList(aElement);
}

void Tfrm_TabDataInput::addToSelectedList(TvDiscreteInterval *aInterval)
{
    fDISelectionTracker->addToSelectedList(aInterval);
}

void Tfrm_TabDataInput::removeFromSelectedList(TvDiscreteInterval *aInterval)
{
    fDISelectionTracker->removeFromSelectedList(aInterval);
}

// During a mouse press the form is only recorded, and it opens after the release; otherwise it
// opens now, if there are forms and an element.
void Tfrm_TabDataInput::showEditForm(TvImageElement *aElement)
{
    if (fPressing)
        showEditFormAfterPress(aElement);
    else if (fDataEntryForms && aElement)
        fDataEntryForms->ShowEditForm(this, aElement);
}

void Tfrm_TabDataInput::showEditForm(TvDiscreteInterval *aInterval)
{
    if (fPressing)
        showEditFormAfterPress(aInterval);
    else if (fDataEntryForms && aInterval)
        fDataEntryForms->ShowEditForm(this, aInterval);
}

// Without a model, nothing switches.
void Tfrm_TabDataInput::ShowDataInputPage()
{
    if (fModel)
        fModel->TabController().SwitchToTab(fModel->TabController().fDatainputTab);
}

void Tfrm_TabDataInput::ShowDepthLogPage()
{
    if (fModel)
        fModel->TabController().SwitchToTab(fModel->TabController().fDepthLogTab);
}

// --- mouse and keys ---

void Tfrm_TabDataInput::onMouseDown(Qt::MouseButton, TvShiftState aShift, int X, int Y)
{
    // The current template tab, so it can be restored after the click.
    const int tabBefore = PageControl1->currentIndex();
    guarded([&] {
        // Only an exact Shift+left places the active marker, and only an exact Alt+left places a
        // new core block; any other combination does nothing.
        if (aShift.IsExactly(Qt::ShiftModifier, Qt::LeftButton))
            placeItemInImage(X, Y);
        else if (aShift.IsExactly(Qt::AltModifier, Qt::LeftButton))
            fUImageView->CoreBlockSyncer().PlaceNewCoreBlockAt(X, Y);
    });
    // Whatever happened: the template tab the user had, put back without it looking like the
    // user's own change of tab, and this page in front.
    if (PageControl1->currentIndex() != tabBefore) {
        const QSignalBlocker quiet(PageControl1);
        const QSignalBlocker quietBar(PageControl1->tabBar());
        PageControl1->setCurrentIndex(tabBefore);
    }
    // The page is brought to the front whatever the click did.
    ShowDataInputPage();
}

// Places an item of the active marker's kind at a control point on the picture, then calculates
// and opens its edit form when the item is complete.
void Tfrm_TabDataInput::placeItemInImage(int X, int Y)
{
    TvDataMarker *marker = activeDataMarker();
    TvImage *image = fUImageView->Image();
    TvKRProject *open = project();
    // Needs an active marker, a shown image and an open project; otherwise nothing happens.
    if (!marker || !image || !open)
        return;
    if (!vaGraphicsArea1->InPaintAreaClipRect(RvFPoint{double(X), double(Y)})) {
        vShowStatus(this, QStringLiteral("Nothing placed: \"%1\" is placed on the tray's picture, and the click "
                                         "was outside it.")
                              .arg(marker->Name()));
        return;
    }
    // Placing turns the marker on, so the new item is drawn.
    marker->setVisible(true);
    vaGraphicsArea1->UnselectAll();
    // Control coordinates become picture-bitmap coordinates for every kind of item.
    const RvFPoint at = vaGraphicsArea1->ControlToBitmap(X, Y);
    TvKRItemLogs &items = open->ItemLogs();
    // The element whose data-entry form follows, if its kind has one.
    TvImageElement *item = nullptr;
    TvDiscreteInterval *interval = nullptr;
    // Whether the press only begins to place a core interval.
    bool placing = false;
    switch (marker->DataType()) {
    case TvDataMarker::dmFree:
        item = fUImageView->FreeItemSyncer().PlaceFreeItem(at);
        break;
    case TvDataMarker::dmPoint:
        item = items.PointItemLog().PlacePointItem(marker, image, at);
        break;
    case TvDataMarker::dmStructure:
        item = items.StructureLog().PlaceStructure(marker, image, at);
        break;
    case TvDataMarker::dmContinuousInterval:
        item = items.ContIntervalLog().PlaceEndPoint(marker, image, at);
        break;
    case TvDataMarker::dmDiscreteInterval:
        interval = items.DiscreteIntervalLog().PlaceInterval(marker, image, at);
        break;
    case TvDataMarker::dmCoreBlock:
        placing = fUImageView->CoreBlockSyncer().PlaceCoreBlock(at, false) != nullptr;
        break;
    case TvDataMarker::dmSegment:
        placing = fUImageView->SegmentSyncer().PlaceSegment(at) != nullptr;
        break;
    case TvDataMarker::dmSpacer:
        placing = fUImageView->SpacerSyncer().PlaceSpacer(at) != nullptr;
        break;
    // A kind not listed places nothing, and no calculation follows.
    default:
        return;
    }
    // A segment has no end until the drag lets go, a core block or spacer no value until the box
    // is done with: the calculation waits for the end of that gesture (CoreEditEnded).
    if (placing)
        return;
    // The depths of the new item, and of everything after it, are known at once; the pop-up that
    // follows shows them.
    open->Core().DoFullCalculation();
    // Only free, point, structure and continuous-interval items have an element form, and only
    // discrete intervals an interval form.
    if (item)
        showEditForm(item);
    else if (interval)
        showEditForm(interval);
}

void Tfrm_TabDataInput::CoreEditEnded(TvImageElement *)
{
    // Once the event that ended the gesture is handled: it may be a box going with its view while
    // the picture moves on to another image, with every other view of that image. One
    // calculation follows all the edits that end in one event.
    if (fCalculationQueued)
        return;
    // Cleared inside the queued call before calculating, so an edit that ends during the
    // calculation queues another.
    fCalculationQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            fCalculationQueued = false;
            guarded([&] {
                // Calculates only when the core model reports the calculation out of date.
                if (TvKRProject *open = project(); open && !open->Core().CalculationUpToDate())
                    open->Core().DoFullCalculation();
            });
        },
        Qt::QueuedConnection);
}

// Records an element whose box closed with a value still in it, at most once, and watches it in
// case it is freed. Each call queues a write; the first write takes the whole list and later ones
// find it empty.
void Tfrm_TabDataInput::ValueLeftInBox(TvImageElement *aElement)
{
    if (!aElement)
        return;
    if (std::find(fLeftInBoxes.begin(), fLeftInBoxes.end(), aElement) == fLeftInBoxes.end())
        fLeftInBoxes.push_back(aElement);
    fLeftInBoxesWatch.ListenTo(aElement);
    // The box is going while the picture moves on or the project closes. Once that is over, a
    // project still open has its row written here, and a failure is reported as any other of
    // the page's; a project that closed was saved whole and has taken its elements with it.
    QMetaObject::invokeMethod(this, [this] { writeValuesLeftInBoxes(); }, Qt::QueuedConnection);
}

void Tfrm_TabDataInput::writeValuesLeftInBoxes()
{
    // The list is taken out before saving, so elements added during the save wait for their own
    // queued write.
    const std::vector<TvImageElement *> left = std::exchange(fLeftInBoxes, {});
    fLeftInBoxesWatch.StopListeningToAll();
    guarded([&] {
        TvKRProject *open = project();
        if (!open)
            return;
        for (TvImageElement *element : left)
            element->SaveToDB(open->Database());
    });
}

// Records the one element whose form opens after the release; a later call replaces an earlier
// one, and the watch follows only the newest.
template <typename T>
void Tfrm_TabDataInput::showEditFormAfterPress(T *aElement)
{
    fPendingWatch.StopListeningToAll();
    fPendingElement = nullptr;
    fPendingInterval = nullptr;
    if (!aElement)
        return;
    if constexpr (std::is_same_v<T, TvDiscreteInterval>)
        fPendingInterval = aElement;
    else
        fPendingElement = aElement;
    fPendingWatch.ListenTo(aElement);
}

// Takes the pending item and clears it before opening; fPressing is false by now, so showEditForm
// opens the form at once.
void Tfrm_TabDataInput::openPendingEditForm()
{
    TvImageElement *element = std::exchange(fPendingElement, nullptr);
    TvDiscreteInterval *interval = std::exchange(fPendingInterval, nullptr);
    fPendingWatch.StopListeningToAll();
    guarded([&] {
        if (element)
            showEditForm(element);
        else if (interval)
            showEditForm(interval);
    });
}

// Marks the time between a press or double-click and the release, so that forms asked for
// meanwhile wait. It never consumes an event.
bool Tfrm_TabDataInput::eventFilter(QObject *aWatched, QEvent *aEvent)
{
    if (aWatched == vaGraphicsArea1->viewport()) {
        if (aEvent->type() == QEvent::MouseButtonPress || aEvent->type() == QEvent::MouseButtonDblClick) {
            fPressing = true;
            // Clicking gives the picture the keyboard, so the Q and R keys reach it.
            vaGraphicsArea1->setFocus(Qt::MouseFocusReason);
        } else if (aEvent->type() == QEvent::MouseButtonRelease) {
            fPressing = false;
            // After the picture has handled the release: the handle is let go, its timers stopped.
            if (fPendingElement || fPendingInterval)
                QMetaObject::invokeMethod(this, [this] { openPendingEditForm(); }, Qt::QueuedConnection);
        }
    }
    return QWidget::eventFilter(aWatched, aEvent);
}

void Tfrm_TabDataInput::onKeyPress(QKeyEvent *aEvent)
{
    // Shift and keypad are ignored, so Shift+Q acts like Q; any other modifier, such as Ctrl, ends
    // the handling.
    const Qt::KeyboardModifiers mods = aEvent->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    if (mods != Qt::NoModifier)
        return;
    // Q moves to the next marker and zooms in; it does not run through guarded.
    if (aEvent->key() == Qt::Key_Q) {
        fUImageView->EFrameView().GoToNextMarkerAndZoom();
        aEvent->accept();
    } else if (aEvent->key() == Qt::Key_R) {
        // R asks first; No is the default button.
        aEvent->accept();
        guarded([&] {
            if (vUi().MessageBox(this, QMessageBox::Question, QStringLiteral("Confirm"),
                                 QStringLiteral("Reset selected structures?"), QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes)
                fIESelectionTracker->ResetSelectedStructures();
        });
    }
}

// --- commands ---

void Tfrm_TabDataInput::DeleteSelected()
{
    // Without a project or with both selections empty, nothing is asked.
    TvKRProject *open = project();
    if (!open || (fIESelectionTracker->SelectedListEmpty() && fDISelectionTracker->SelectedListEmpty()))
        return;
    if (vUi().MessageBox(this, QMessageBox::Warning, QStringLiteral("Warning"), QStringLiteral("Delete selected items?"),
                         QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    // What the selection held that cannot be deleted (the frame and the channel dividers after
    // Ctrl+A) leaves it too, once the picture has followed the deletion: its handles would stay
    // drawn with nothing left to delete.
    const auto unselectTheRest = qScopeGuard([this] { vaGraphicsArea1->UnselectAll(); });
    // One transaction, and one transmission of each log: the picture and the grids follow once
    // at the end instead of once per element.
    TvKRItemLogs &items = open->ItemLogs();
    // The eight logs that a deletion can touch.
    const std::vector<TvRadio *> logs{&open->SegmentLog(),          &open->CoreBlockLog(),
                                      &open->SpacerLog(),           &items.FreeItemLog(),
                                      &items.PointItemLog(),        &items.StructureLog(),
                                      &items.ContIntervalLog(),     &items.DiscreteIntervalLog()};
    for (TvRadio *log : logs)
        log->BlockTransmission();
    // Declared after unselectTheRest, so it runs first. Every log is unblocked before any
    // transmits, so a listener of the first log finds the others unblocked too.
    const auto transmit = qScopeGuard([&] {
        for (TvRadio *log : logs)
            log->UnblockTransmission();
        for (TvRadio *log : logs)
            log->Transmit();
    });
    // Both trackers delete within one savepoint, image elements before intervals.
    vInSavepoint(*open->Database(), [&] {
        fIESelectionTracker->DeleteSelectedElements();
        fDISelectionTracker->DeleteSelectedElements();
    });
    // A piece, block or spacer gone moves the depths and the runs after it.
    CoreEditEnded(nullptr);
}

// Copies only the visible part of the picture bitmap. When none of it shows, the result is a null
// image and nothing is copied.
QImage Tfrm_TabDataInput::ScreenshotImage() const
{
    QWidget *viewport = vaGraphicsArea1->viewport();
    const QRect shown = vaGraphicsArea1->BitmapRect().intersected(viewport->rect());
    if (shown.isEmpty())
        return {};
    return viewport->grab(shown).toImage().convertToFormat(QImage::Format_ARGB32);
}

// The "busy" property keeps UpdateActions from re-enabling the action until the 200 ms timer
// clears it.
void Tfrm_TabDataInput::TakeScreenshot()
{
    actnTakeScreenshot->setProperty("busy", true);
    actnTakeScreenshot->setEnabled(false);
    // The button shows the command running for a moment, and is given back however the copy went.
    const auto enableAgain = qScopeGuard([this] {
        // The timer uses the form as its context, so it is dropped if the form goes first.
        QTimer::singleShot(200, this, [this] {
            actnTakeScreenshot->setProperty("busy", false);
            UpdateActions();
        });
    });
    const QImage picture = ScreenshotImage();
    if (!picture.isNull())
        QGuiApplication::clipboard()->setImage(picture);
}

// Cancelling the dialog changes nothing. Without a model, only the shown name changes.
void Tfrm_TabDataInput::ChangeLoggedInUser()
{
    QString name = edtLoggedInUser->text();
    if (!vInputQuery(QStringLiteral("Login as new user"), QStringLiteral("Choose new user name:"), name))
        return;
    if (fModel)
        fModel->setCurrentUserName(name);
    edtLoggedInUser->setText(name);
}
