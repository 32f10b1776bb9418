#pragma once

#include "unitNotifiers.h"

#include "mesh/vekFilterPattern.h"
#include "mesh/vekRadioPattern.h"
#include "mesh/vekSyncPattern.h"

#include <QPointer>
#include <QUuid>

#include <functional>
#include <memory>
#include <set>
#include <vector>

class QPainter;
class QRect;
class QTabWidget;
class QTableView;
class QWidget;
class TvCore;
class TvDataMarker;
class TvDiscreteInterval;
class TvGridColumn;
class TvGridManager;
class TvGridRow;
class TvImage;
class TvImageContainer;
class TvImageElement;
class TvKRProject;
class TvTemplate;
class TvTemplateColumn;
class TvTemplateContainer;
class TvTemplateRow;
class TvTemplateTabSyncer;

// The template grids of the two logging pages: one tab per template, one row per logged item, one
// column per template column. The Data Input page shows the items of the active image and lets the
// user type their manual values; the Logs page shows every item of the project, read-only, and lets
// the user select, delete and jump to items. One family of classes serves both; the page it serves
// is the switch.
enum class TvTemplateGridPage { gpDataInput, gpLogs };

// The text, paint and edits of one cell of a template column in a row of template values. The
// data-entry pop-up edits the same values one column per row and shares these rules.
namespace vTemplateCells {
// The value; a numeric column shows a number with its own decimals, anything else as stored.
QString Text(TvTemplateRow &aRow, TvTemplateColumn *aColumn);
// An invalid value is painted red under its text.
void PaintInvalid(TvTemplateRow &aRow, TvTemplateColumn *aColumn, QPainter &aCanvas, const QRect &aCellRect);
// A list column's editor offers "code - descriptor" for each list value, the current one selected;
// any other editor shows the value as stored.
void PrepareEditor(TvTemplateRow &aRow, TvTemplateColumn *aColumn, QWidget *aEditControl);
// What the finished edit stores: the code of the chosen list entry, else the code that the typed
// text spells in small or capital letters, else the typed text.
QString EditedValue(QWidget *aEditControl);
// Stores the finished edit's value unless the row holds it already; true when it stored it, and the
// item is to be written.
bool StoreEdited(TvTemplateRow &aRow, TvTemplateColumn *aColumn, QWidget *aEditControl);
} // namespace vTemplateCells

// One row of a tab: the view of one logged item (an image element, or a discrete interval through
// its start point's row). It listens to its item; the grid row is owned and goes with the view, and
// carries the item as its data, as a TvImageElement or a TvDiscreteInterval.
class TvTemplateGridRowView : public TvRadio
{
public:
    ~TvTemplateGridRowView() override;

    TvGridRow *GridRow() const { return fGridRow; }
    bool Selected() const { return fSelected; }
    // Selects or unselects the item and its grid row.
    void setSelected(bool aValue);

    virtual TvTemplateRow &templateRow() const = 0;
    virtual TvImage *image() const = 0;
    virtual TvDataMarker *dataMarker() const = 0;

protected:
    TvTemplateGridRowView(TvGridManager &aGridManager, TvTemplateTabSyncer &aTabSyncer, TvKRProject *aProject);
    // Adds the grid row carrying aItem and binds its events; then the item is listened to.
    void init(TvRadio *aItem, void *aRowData);

    virtual bool itemSelected() const = 0;
    virtual void setItemSelected(bool aValue) = 0;
    // The interval figures that automatic columns read (the Logs page shows those of discrete
    // intervals only, the others come from the core's calculation).
    virtual void calculateStats() = 0;
    // Writes the item to the open project's file.
    virtual void saveItem() = 0;
    // What a cell of the row reads.
    virtual QString cellText(TvTemplateColumn *aColumn) const;

    void doReceive(TvRadio *aSender) override;
    void doDisconnect(TvRadio *aSender) override;

    TvTemplateGridPage fPage;
    TvKRProject *fProject;
    TvRadio *fItem = nullptr;

private:
    TvTemplateTabSyncer &fTabSyncer;
    void onEdited(QWidget *aEditControl, int aColumn);
    void onDblClick();

    TvGridManager &fGridManager;
    TvGridRow *fGridRow = nullptr;
    bool fSelecting = false;
    bool fSelected = false;
};

// The row view of one kind of item: an image element, or a discrete interval (whose values are its
// start point's row).
template <typename I>
class TvItemGridView final : public TvTemplateGridRowView
{
public:
    TvItemGridView(TvGridManager &aGridManager, TvTemplateTabSyncer &aTabSyncer, TvKRProject *aProject, I *aItem);
    ~TvItemGridView() override;

    // None once the item was freed.
    I *Item() const { return fItem ? fTypedItem : nullptr; }
    TvTemplateRow &templateRow() const override;
    TvImage *image() const override;
    TvDataMarker *dataMarker() const override;

protected:
    bool itemSelected() const override;
    void setItemSelected(bool aValue) override;
    void calculateStats() override;
    void saveItem() override;
    QString cellText(TvTemplateColumn *aColumn) const override;

private:
    I *fTypedItem;
};

using TvImageElementGridView = TvItemGridView<TvImageElement>;
using TvDiscreteIntervalGridView = TvItemGridView<TvDiscreteInterval>;

// What the grids and the pop-up ask of either kind of item.
namespace vTemplateItems {
TvTemplateRow &TemplateRow(const TvImageElement &aItem);
TvTemplateRow &TemplateRow(const TvDiscreteInterval &aItem);
const QUuid &DataMarkerGUID(const TvImageElement &aItem);
const QUuid &DataMarkerGUID(const TvDiscreteInterval &aItem);
// Writes the item to the project's file, when there is a project.
void Save(TvImageElement &aItem, TvKRProject *aProject);
void Save(TvDiscreteInterval &aItem, TvKRProject *aProject);
} // namespace vTemplateItems

// Mirrors the columns of a template into the columns of one grid, in template order.
class TvTemplateGridSyncer : public TvRadio
{
public:
    // aShowUserDefinedOnly: the tab syncer's switch, read at every sync (Data Input page only).
    TvTemplateGridSyncer(TvGridManager &aGridManager, TvTemplateGridPage aPage, const bool *aShowUserDefinedOnly);
    ~TvTemplateGridSyncer() override;

    TvTemplate *Template() const { return fTemplate; }
    void setTemplate(TvTemplate *aTemplate);
    void sync();

protected:
    void doReceive(TvRadio *aSender) override;
    void doDisconnect(TvRadio *aSender) override;

private:
    void listenToColumns();

    TvTemplate *fTemplate = nullptr;
    TvGridManager &fGridManager;
    TvTemplateGridPage fPage;
    const bool *fShowUserDefinedOnly;
    std::vector<TvTemplateColumn *> fColumns;
    std::unique_ptr<TvFilter<TvTemplateColumn>> fFilter;
    std::unique_ptr<TvSyncList<TvTemplateColumn, TvGridColumn>> fSyncList;
};

// One tab: the grid of one template. The base shows no rows; the view of each kind of data marker
// adds the rows of its items (vMakeTemplateTabView).
class TvTemplateTabView : public TvRadio
{
public:
    TvTemplateTabView(TvTemplateTabSyncer &aTabSyncer, TvTemplate *aTemplate, TvKRProject *aProject);
    ~TvTemplateTabView() override;

    QWidget *TabSheet() const { return fTabSheet; }
    QTableView *Grid() const { return fVST; }
    TvGridManager &GridManager() const { return *fGridManager; }
    TvTemplateGridSyncer &GridSyncer() const { return *fTemplateGridSyncer; }
    TvTemplate *Template() const { return fTemplate; }
    // The marker the view was made for; none once it was freed.
    TvDataMarker *DataMarker() const { return fDataMarker; }
    TvTemplateGridPage Page() const;
    virtual int RowViewCount() const { return 0; }
    virtual TvTemplateGridRowView *RowView(int) const { return nullptr; }

    void sync();

    // Logs page.
    void SelectAll();
    void SelectNone();
    bool AllItemsSelected() const;
    bool SomeItemsSelected() const;
    virtual void DeleteSelected() {}

protected:
    virtual void doSync() {}
    void doReceive(TvRadio *aSender) override;
    void doDisconnect(TvRadio *aSender) override;

    TvTemplateTabSyncer &fTabSyncer;
    QPointer<QWidget> fTabSheet;
    QTableView *fVST = nullptr;
    std::unique_ptr<TvGridManager> fGridManager;
    std::unique_ptr<TvTemplateGridSyncer> fTemplateGridSyncer;
    TvTemplate *fTemplate;
    TvDataMarker *fDataMarker = nullptr;
    TvImageContainer *fImageContainer = nullptr;
    TvCore *fCore = nullptr;
    TvKRProject *fProject;
};

// The tab of the template's data marker kind; a template without a marker, or of a kind outside 1..8,
// gets a plain tab without rows.
std::unique_ptr<TvTemplateTabView> vMakeTemplateTabView(TvTemplateTabSyncer &aTabSyncer, TvTemplate *aTemplate,
                                                        TvKRProject *aProject);

// Keeps one tab per shown template of the open project's log format on a page control.
class TvTemplateTabSyncer : public TvKRProjectChangeNotifier
{
public:
    // The Logs page jumps to an item on the Data Input page: the page switches and brings the
    // marker's tab to the front.
    using TvShowOnDataInputEvent = std::function<void(TvDataMarker *aDataMarker)>;
    // The user (never the program) brought another tab to the front: its template's marker.
    using TvDataMarkerEvent = std::function<void(TvDataMarker *aDataMarker)>;

    TvTemplateTabSyncer(QTabWidget *aPageControl, TvTemplateGridPage aPage);
    ~TvTemplateTabSyncer() override;

    TvTemplateGridPage Page() const { return fPage; }
    QTabWidget *PageControl() const { return fPageControl; }
    TvTemplateContainer *TemplateContainer() const { return fTemplateContainer; }
    TvImageContainer *ImageContainer() const { return fImageContainer; }
    const TvObjectList<TvTemplateTabView> &TabViews() const { return fSyncList->CopyList(); }
    // The view of the tab in front, when there is a tab.
    TvTemplateTabView *getActiveTemplateTabView() const;

    void SetOnUserChoseDataMarker(TvDataMarkerEvent aEvent) { fOnUserChoseDataMarker = std::move(aEvent); }
    void SetOnShowOnDataInput(TvShowOnDataInputEvent aEvent) { fOnShowOnDataInput = std::move(aEvent); }

    // Data Input page.
    void SetActiveTab(TvDataMarker *aDataMarker);
    bool ShowUserDefinedColumnsOnly() const { return fShowUserDefinedColsOnly; }
    void setShowUserDefinedColumnsOnly(bool aValue);

    // Logs page.
    void SelectAll();
    void SelectNone();
    void DeleteSelected();
    bool CanSelectAll() const;
    bool CanSelectNone() const;
    bool CanDeleteSelected() const;

    void syncTabs();
    // Shows the row's item on the Data Input page (Logs page double click).
    void showOnDataInput(TvTemplateGridRowView &aRowView);

protected:
    void doReceive(TvRadio *aSender) override;
    void doDisconnect(TvRadio *aSender) override;
    void doProjectChange() override;

private:
    friend class TvTemplateTabView;
    void setTemplateContainer(TvTemplateContainer *aContainer);
    void setActiveIndex(int aIndex);
    void onCurrentChanged(int aIndex);
    void listenOnce(TvRadio *aRadio);
    // A tab whose marker was freed is made again: hidden on Data Input, plain on Logs.
    void syncLater();

    QPointer<QTabWidget> fPageControl;
    TvTemplateGridPage fPage;
    TvImageContainer *fImageContainer = nullptr;
    TvTemplateContainer *fTemplateContainer = nullptr;
    std::vector<TvTemplate *> fTemplates;
    std::set<const TvRadio *> fListened;
    std::unique_ptr<TvFilter<TvTemplate>> fFilter;
    std::unique_ptr<TvSimpleSyncList<TvTemplate, TvTemplateTabView>> fSyncList;
    bool fActiveTemplateChanging = false;
    bool fChangingTabs = false;
    bool fShowUserDefinedColsOnly = false;
    std::shared_ptr<bool> fAlive = std::make_shared<bool>(true);
    TvDataMarkerEvent fOnUserChoseDataMarker;
    TvShowOnDataInputEvent fOnShowOnDataInput;
};
