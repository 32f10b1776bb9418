#pragma once

#include "mesh/vekRadioPattern.h"

#include <QComboBox>
#include <QIcon>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTableView>

#include <functional>
#include <memory>
#include <vector>

class QMenu;
class QPainter;
class QRect;
class QStyle;
class QStyleOptionViewItem;

class TvGridManager;
class TvGridRow;
class TvGridColumn;
class TvGridModel;
class TvGridStyle;
class TvGridTreeEvents;
class TvVTEditLink;

// The events through which a row answers for its cells. aColumn is the cell's column index in the
// grid (its position in TvGridManager::Columns); the edit control is the cell editor in use, a
// QComboBox for pick-list cells and a QLineEdit otherwise (see vEditControlText).
using TvRowBeforePaintEvent =
    std::function<void(TvGridRow *aSender, int aColumn, QPainter &aCanvas, const QRect &aCellRect)>;
using TvRowGetTextEvent = std::function<void(TvGridRow *aSender, int aColumn, QString &aCellText)>;
using TvRowGetImageIndexEvent =
    std::function<void(TvGridRow *aSender, int aColumn, bool aGhosted, int &aImageIndex)>;
using TvRowEditEvent = std::function<void(TvGridRow *aSender, int aColumn, QWidget *aEditControl)>;
using TvRowGetPopupMenuEvent = std::function<void(TvGridRow *aSender, QMenu *&aPopupMenu)>;
using TvRowNotifyEvent = std::function<void(TvGridRow *aSender)>;

// Comparers answer below zero, zero or above zero, as the application's own comparisons do.
using TvGridRowComparer = std::function<int(const TvGridRow *aLeft, const TvGridRow *aRight)>;
using TvGridColumnComparer = std::function<int(const TvGridColumn *aLeft, const TvGridColumn *aRight)>;

// The text an edit control holds: the line edit's text, or the combo box's text (its typed text when
// it accepts typing, else the text of its selected entry, empty with none selected).
QString vEditControlText(const QWidget *aEditControl);
// Puts a text into an edit control. A combo box that only takes list values selects the entry with
// exactly that text, or none when the list has no such entry.
void vSetEditControlText(QWidget *aEditControl, const QString &aText);

// Draws the text of a plain cell (one line of text that fits, no image, check box, focus frame or
// editor, left to right) exactly as the Fusion style draws it, but from one text layout where the
// style lays the same text out several times per cell: scrolling a page of cells is mostly that.
// Returns false, having drawn nothing, for any other cell or style; the caller lets the style draw it.
bool vDrawPlainCellText(QPainter &aPainter, const QStyleOptionViewItem &aOption, const QStyle &aStyle);

// Ends the edit of whatever grid cell is open in the program and stores what the cell holds, exactly
// as leaving the cell by Tab does: a value that is not valid is stored too, and its row shows it so.
// Commands and changes of the image shown call it before they act: a tool bar button takes no
// keyboard, so the cell would stay open under them, and what was typed would never be stored.
void vEndOpenCellEdits();

// The pick-list editor: a combo box whose drop-down list never sticks out to the right of its grid,
// and which leaves the wheel to the grid.
class TvComboBox : public QComboBox
{
public:
    TvComboBox(QWidget *aParent, QWidget *aGrid);

    void showPopup() override;

protected:
    void wheelEvent(QWheelEvent *aEvent) override;

private:
    QPointer<QWidget> fGrid;
};

// One column of a grid. The caption, width and editing switches live here; the grid's header follows.
class TvGridColumn : public TvRadio
{
public:
    ~TvGridColumn() override;

    TvGridManager &Manager() const { return fManager; }
    int Index() const;

    const QString &Name() const { return FName; }
    // Sets the caption and fits the width to it: text width + 20 pixels, 80 for a narrow caption.
    void SetName(const QString &aName);
    int Width() const { return fWidth; }
    void SetWidth(int aWidth);

    bool IsTabStop() const { return FIsTabStop; }
    void SetIsTabStop(bool aValue);
    bool IsPickColumn() const { return FIsPickColumn; }
    void SetIsPickColumn(bool aValue) { FIsPickColumn = aValue; }
    bool OnlyAllowsListValues() const { return FOnlyAllowsListValues; }
    void SetOnlyAllowsListValues(bool aValue) { FOnlyAllowsListValues = aValue; }
    QStringList &PickList() { return FPickList; }
    const QStringList &PickList() const { return FPickList; }

    // The application object the column shows (not owned).
    void *Data() const { return fData; }
    template <typename T>
    T *DataAs() const
    {
        return static_cast<T *>(fData);
    }
    void SetData(void *aData) { fData = aData; }

private:
    friend class TvGridManager;
    friend class TvGridTreeEvents;
    explicit TvGridColumn(TvGridManager &aManager);

    TvGridManager &fManager;
    void *fData = nullptr;
    QStringList FPickList;
    QString FName;
    int fWidth = 0;
    int fIndex = -1;
    bool FOnlyAllowsListValues = false;
    bool FIsPickColumn = false;
    bool FIsTabStop = true;
};

// One row of a grid. The row does not know what it shows: it asks its events for texts, paints,
// images and menus, and tells them about edits, clicks and selection changes.
class TvGridRow : public TvRadio
{
public:
    ~TvGridRow() override;

    TvGridManager &Manager() const { return FManager; }
    int Index() const { return fIndex; }
    bool IsDestroying() const { return (FFlags & cDestroying) != 0; }

    // The application object the row shows (not owned).
    void *Data() const { return FData; }
    template <typename T>
    T *DataAs() const
    {
        return static_cast<T *>(FData);
    }
    void SetData(void *aData) { FData = aData; }

    bool Selected() const;
    // Selects or unselects the row; a row that becomes selected is scrolled into view.
    void SetSelected(bool aValue);
    // Every cell of a pick row edits through the pick list of its column.
    bool IsPickRow() const { return fIsPickRow; }
    void SetIsPickRow(bool aValue) { fIsPickRow = aValue; }

    // Repaints the row.
    void Invalidate();
    // Ends any edit in progress and starts editing the row in its first editable column.
    void Edit();

    void SetOnBeforePaint(TvRowBeforePaintEvent aEvent) { OnBeforePaint = std::move(aEvent); }
    void SetOnGetText(TvRowGetTextEvent aEvent) { OnGetText = std::move(aEvent); }
    void SetOnGetImageIndex(TvRowGetImageIndexEvent aEvent) { OnGetImageIndex = std::move(aEvent); }
    void SetOnAfterPrepareEdit(TvRowEditEvent aEvent) { OnAfterPrepareEdit = std::move(aEvent); }
    void SetOnEdited(TvRowEditEvent aEvent) { OnEdited = std::move(aEvent); }
    void SetOnSelectChange(TvRowNotifyEvent aEvent) { OnSelectChange = std::move(aEvent); }
    void SetOnGetPopupMenu(TvRowGetPopupMenuEvent aEvent) { OnGetPopupMenu = std::move(aEvent); }
    void SetOnDblClick(TvRowNotifyEvent aEvent) { OnDblClick = std::move(aEvent); }
    void SetOnClick(TvRowNotifyEvent aEvent) { OnClick = std::move(aEvent); }

    virtual void DoGetText(int aColumn, QString &aCellText);
    // Paints under the cell's text; the painter's state is the row's to keep or restore.
    virtual void DoBeforePaint(int aColumn, QPainter &aCanvas, const QRect &aCellRect);
    virtual void DoAfterPrepareEdit(int aColumn, QWidget *aEditControl);
    // Called on every change of the editor's text and once more when the edit ends.
    virtual void DoEdited(int aColumn, QWidget *aEditControl);

private:
    friend class TvGridManager;
    friend class TvGridModel;
    friend class TvGridTreeEvents;
    friend class TvVTEditLink;
    explicit TvGridRow(TvGridManager &aManager);

    int GetImageIndex(int aColumn, bool aGhosted);
    QMenu *GetPopupMenu();
    void DoSelectChanged();
    void DoClick(bool aAddToSelection);
    void DoDblClick();
    void ClearEvents();
    // Fires an event whose handler may free the row, and the handler with it; false when it did.
    template <typename Event, typename... Args>
    bool Fire(const Event &aEvent, Args &&...aArgs);

    static constexpr int cDestroying = 1;

    std::shared_ptr<const bool> fAlive = std::make_shared<const bool>(true);

    bool FSelectChanging = false;
    int FFlags = 0;
    void *FData = nullptr;
    TvGridManager &FManager;
    int fIndex = -1;
    bool fIsPickRow = false;

    TvRowBeforePaintEvent OnBeforePaint;
    TvRowGetTextEvent OnGetText;
    TvRowGetImageIndexEvent OnGetImageIndex;
    TvRowEditEvent OnAfterPrepareEdit;
    TvRowEditEvent OnEdited;
    TvRowNotifyEvent OnSelectChange;
    TvRowGetPopupMenuEvent OnGetPopupMenu;
    TvRowNotifyEvent OnDblClick;
    TvRowNotifyEvent OnClick;
};

// Turns a table view into an editable grid of application-defined rows and columns. The manager
// owns its rows and columns and feeds the view through its own item model; cells are edited in place
// through one editor that is a text box or a pick-list combo box. The view stays the caller's.
//
// Clicking a cell selects its row (Ctrl adds to the selection) and opens the cell's editor when its
// column is a tab stop; every keystroke in the editor reaches the row as DoEdited; Tab and Enter end
// the edit and move on (Tab to the next editable cell, Enter to the cell below), Escape puts back the
// text the cell had when the edit began. Arrows move between cells without opening them; a key typed
// on a closed cell opens it with that key as its text; F2, Enter and Ctrl+Space open the focused
// cell. The pointer's and the keyboard's rules in detail are the edit link's (vekGridEditing).
class TvGridManager : public TvRadio
{
public:
    explicit TvGridManager(QTableView *aTree);
    ~TvGridManager() override;

    QTableView *Tree() const { return fTree; }

    TvGridColumn *AddColumn();
    // Removes and frees the column; returns the position it had.
    int RemoveColumn(TvGridColumn *aColumn);
    int ColCount() const { return int(FColumns.size()); }
    TvGridColumn *Columns(int aIndex) const { return FColumns.at(size_t(aIndex)).get(); }

    TvGridRow *AddRow();
    // Removes and frees the row. An edit open on it is closed first, without any callback.
    void RemoveRow(TvGridRow *aRow);
    int RowCount() const { return int(FRows.size()); }
    TvGridRow *Rows(int aIndex) const { return FRows.at(size_t(aIndex)).get(); }

    int SelectedRowCount() const;
    void UnselectAll();

    // The grid always shows the rows in list order, so without a comparer there is nothing to move.
    void SortRows();
    // Stable: rows that compare equal keep their order. Selection, focus and an open editor stay with
    // their rows. Transmits once.
    void SortRows(const TvGridRowComparer &aComparer);
    // Transmits once.
    void SortColumns(const TvGridColumnComparer &aComparer);

    // While blocked the grid shows no texts, images or menus, reports no clicks, double clicks,
    // unselections or focus changes to rows and opens no editor. Callers block while they rebuild.
    void blockEvents();
    void unblockEvents();
    bool EventsBlocked() const { return fBlockEventsCount > 0; }

    // Gives the grid the keyboard; a grid without a focused cell focuses its first editable one, so
    // that a key typed at once opens it.
    void TrySetFocus();

    // Tab and Shift+Tab move from one editable cell to the next and stop at the grid's last and first
    // one, as a logging grid does. In a dialog the grid is one control among several: there, once set,
    // Tab past the last cell (or in a grid with no cell to move to) goes on to the dialog's next
    // control, and Shift+Tab before the first to the one before.
    void SetTabLeavesAtEnds(bool aValue);
    bool TabLeavesAtEnds() const { return fTabLeavesAtEnds; }

    // The images that rows name by index in OnGetImageIndex.
    void SetImages(QList<QIcon> aImages);
    const QList<QIcon> &Images() const { return fImages; }

    // The edit in progress, if any.
    bool IsEditing() const;
    // True while the edit in progress ends (Enter, Tab, focus leaving it, Escape putting the old text
    // back): the one DoEdited of an edit that rows store for good, where the others only follow typing.
    bool IsEndingEdit() const;
    TvGridRow *EditedRow() const;
    TvGridColumn *EditedColumn() const;
    QWidget *EditControl() const;
    // Opens the editor of a cell; false when the cell cannot be edited now.
    bool EditCell(TvGridRow *aRow, TvGridColumn *aColumn);
    // Ends the edit in progress, reporting the final text to its row.
    void EndEdit();
    // Ends the edit in progress after putting back the text the cell had when the edit began.
    void CancelEdit();

private:
    friend class TvGridColumn;
    friend class TvGridRow;
    friend class TvGridModel;
    friend class TvGridTreeEvents;
    friend class TvVTEditLink;

    void ApplyColumnWidth(const TvGridColumn &aColumn);
    void RenumberRows(int aFrom);
    void RenumberColumns();
    // Focuses a cell without opening its editor (callers open it where they mean to). Moving to another row
    // selects that row alone when aSelectRow is set.
    void FocusCell(int aRow, int aColumn, bool aSelectRow);
    // Focuses the next (aStep 1) or previous (aStep -1) cell of a tab-stop column, row by row; false
    // when there is none (the last or first such cell already has the focus).
    bool MoveToNextEditableCell(int aStep);
    // Where Tab has no cell to move to and the grid lets it leave, passes the focus on to the
    // window's next (aStep 1) or previous control; true when it did.
    bool LeaveByTab(int aStep);
    // Focuses the cell below the focused one.
    void MoveDown();
    bool CanEdit(int aRow, int aColumn) const;

    QPointer<QTableView> fTree;
    std::unique_ptr<TvGridStyle> fStyle;
    std::vector<std::unique_ptr<TvGridColumn>> FColumns;
    std::vector<std::unique_ptr<TvGridRow>> FRows;
    std::unique_ptr<TvGridModel> fModel;
    std::unique_ptr<TvVTEditLink> FIVTEditLink;
    std::unique_ptr<TvGridTreeEvents> fTreeEvents;
    QList<QIcon> fImages;
    int fBlockEventsCount = 0;
    bool fTabLeavesAtEnds = false;
};
