#pragma once

// Editing a grid in place: the one cell editor with its list and text boxes, and what the pointer and
// the keyboard do on the grid's view. The grid's rows, columns and item model are in vekGridKit.

#include "widgets/vekGridKit.h"

#include <QColor>
#include <QItemSelection>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QStyledItemDelegate>

#include <vector>

class QAbstractItemView;
class QKeyEvent;
class QMouseEvent;

// The grid's selection colour, 15780518 in the program's blue-green-red notation: a light sky blue.
inline const QColor cGridSelectionColour(0xA6, 0xCA, 0xF0);
// The frame of the cell that has the keyboard: a navy that stands out on the selection and on white.
inline const QColor cGridFocusColour(0x00, 0x00, 0x80);

// The one cell editor. The view creates and places the control; the link prepares it through the
// row, reports every change of its text to the row and decides how the edit ends. Values never go
// through the item model: rows store what the user types through their OnEdited events.
class TvVTEditLink final : public QStyledItemDelegate
{
public:
    explicit TvVTEditLink(TvGridManager &aManager) : FGridManager(aManager) {}

    QWidget *createEditor(QWidget *aParent, const QStyleOptionViewItem &, const QModelIndex &aIndex) const override;
    // The row put the value into the control when the edit was prepared. A repaint of the row while
    // the user types must not put the stored text back over the typed one.
    void setEditorData(QWidget *, const QModelIndex &) const override {}
    // The view commits an open editor when the focus moves to another cell.
    void setModelData(QWidget *aEditor, QAbstractItemModel *, const QModelIndex &) const override;
    // The control takes the cell's rectangle, whatever the style would make of it.
    void updateEditorGeometry(QWidget *aEditor, const QStyleOptionViewItem &aOption,
                              const QModelIndex &) const override;
    void destroyEditor(QWidget *aEditor, const QModelIndex &aIndex) const override;
    void paint(QPainter *aPainter, const QStyleOptionViewItem &aOption, const QModelIndex &aIndex) const override;
    bool eventFilter(QObject *aWatched, QEvent *aEvent) override;

    bool IsEditing() const { return FEditControl && fRow && fColumn; }
    bool IsEndingEdit() const { return FEndingEdit && IsEditing(); }
    bool IsEditingCell(const TvGridRow *aRow, const TvGridColumn *aColumn) const
    {
        return IsEditing() && fRow == aRow && fColumn == aColumn;
    }
    TvGridRow *EditedRow() const { return IsEditing() ? fRow : nullptr; }
    TvGridColumn *EditedColumn() const { return IsEditing() ? fColumn : nullptr; }
    QWidget *EditControl() const { return IsEditing() ? FEditControl.data() : nullptr; }

    // The view has shown the control: it takes the focus, and a pick list drops down at once.
    void BeginEdit();
    // A press of the mouse on the grid or on its editor, by its time stamp: the list it drops down
    // tells a double click's second press by it.
    void Pressed(ulong aTimestamp) { fLastPress = aTimestamp; }
    void EndEdit();
    void CancelEdit();
    // Closes the edit without a word to its row: the row or column is going away.
    void CloseSilently();
    void Forgetting(const TvGridRow *aRow);
    void Forgetting(const TvGridColumn *aColumn);
    // A printable key typed on a cell whose editor it opened: the key replaces the cell's text. In a
    // code cell the list offers the codes the typed text begins; a space there drops the list down.
    void TypeKey(const QKeyEvent &aKey);
    // While set, an editor that opens leaves its list up: the key that opens it decides.
    bool fOpeningByKey = false;

private:
    QWidget *PrepareEdit(QWidget *aParent, const QModelIndex &aIndex);
    void ReportChanges(QWidget *aControl);
    void ReportChange();
    void ReportEdited();
    bool KeyDown(const QKeyEvent &aKey);
    // Keys in the dropped-down list. Enter takes the highlighted code. Tab closes the list and moves
    // on as Tab in the box does: the list shows an entry highlighted even for an empty cell, and
    // passing the cell by is no choice of that code.
    bool ListKeyDown(QComboBox &aCombo, const QKeyEvent &aKey);
    // The mouse in the dropped-down list's window, which takes all of it while the list is down.
    // Only a click on an entry (its press and its release on the list) chooses a code. The list
    // drops down under a press on the cell and may lie over the cell: that press's release, however
    // long the button is held and wherever it comes up, and the second click of a double click on
    // the cell leave the list down and choose nothing; the double click is the row's as well.
    bool ListMouse(QObject *aWatched, QEvent *aEvent);
    // The second click of a double click on a cell whose list it dropped down.
    void DoubleClickedRow();
    // A code taken from the dropped-down list is the user's choice: it is stored at once and the
    // keyboard goes back to the grid.
    void Pick(QComboBox &aCombo, const QModelIndex &aEntry);
    // Keys that edit the typed text of a code cell while its list is down go to its text box.
    bool ForwardToTextBox(QComboBox &aCombo, const QKeyEvent &aKey);
    // A list-only code cell takes typed letters as the beginning of a code: the first code they
    // begin becomes the cell's entry.
    void TypeInList(QComboBox &aCombo, const QString &aText);
    // Shows in the list only the codes that begin with the typed text (every code for no text) and
    // highlights the first; with no such code the list goes up.
    void OfferCodes(QComboBox &aCombo, const QString &aTyped);
    // Ends the edit and moves the grid's focus by a row or column step; the cell reached stays closed.
    void MoveOut(int aRowStep, int aColumnStep);
    // The drop-down list is as wide as its widest entry needs, beyond the cell when it must.
    static void AutoFitComboBox(QComboBox &aCombo);
    void Close();
    void Forget();

    TvGridManager &FGridManager;
    QPointer<QWidget> FEditControl;
    QPointer<QAbstractItemView> fList; // the drop-down list of a combo box in use
    TvGridRow *fRow = nullptr;
    TvGridColumn *fColumn = nullptr;
    QString fOriginalText;
    int fOriginalIndex = -1;
    bool fChanged = false; // the user changed the control since the edit was prepared
    bool FEndingEdit = false;
    ulong fLastPress = 0;      // see Pressed
    ulong fDropPress = 0;      // the press that dropped the list down, for a double click's second
    bool fListPressed = false; // the button went down on the dropped-down list
    QString fTyped;            // the letters typed into a list-only code cell
};

// What the view tells the grid: clicks, double clicks and keys, focus and selection changes,
// column resizes and pop-up menu requests.
class TvGridTreeEvents final : public QObject
{
public:
    TvGridTreeEvents(TvGridManager &aManager, QTableView &aTree);
    ~TvGridTreeEvents() override;

    // Column widths are the columns' own; the header takes them over after columns moved.
    void ApplyWidths();
    bool eventFilter(QObject *aWatched, QEvent *aEvent) override;

private:
    bool NodeClick(const QMouseEvent &aMouse);
    bool NodeDblClick(const QMouseEvent &aMouse);
    bool KeyDown(const QKeyEvent &aKey);
    // Rows hear that they were selected always, and that they were unselected only while the grid's
    // events are not blocked (a rebuild unselects rows that are going away).
    void SelectionChanged(const QItemSelection &aSelected, const QItemSelection &aDeselected);
    std::vector<QPersistentModelIndex> rowsOf(const QItemSelection &aSelection) const;
    void PopupMenu(const QPoint &aPosition);

    TvGridManager &fManager;
    QPointer<QTableView> fTree;
    bool fApplyingWidths = false;
    bool fClickTaken = false;
};
