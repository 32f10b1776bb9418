#include "widgets/vekGridEditing.h"
#include "widgets/vekMenuKeys.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QTableView>

#include <algorithm>

namespace {

// Tab moves forward, Shift+Tab (Backtab) backward.
int vTabStep(const QKeyEvent &aKey)
{
    return aKey.key() == Qt::Key_Backtab || aKey.modifiers().testFlag(Qt::ShiftModifier) ? -1 : 1;
}

bool vIsAncestorOf(const QWidget *aAncestor, const QWidget *aWidget)
{
    for (; aWidget; aWidget = aWidget->parentWidget())
        if (aWidget == aAncestor)
            return true;
    return false;
}

// Raises a flag for the lifetime of a scope.
class FlagGuard
{
public:
    explicit FlagGuard(bool &aFlag) : fFlag(aFlag) { fFlag = true; }
    ~FlagGuard() { fFlag = false; }
    FlagGuard(const FlagGuard &) = delete;
    FlagGuard &operator=(const FlagGuard &) = delete;

private:
    bool &fFlag;
};

// A key that types a character: no Control or Alt with it.
bool vIsTyping(const QKeyEvent &aKey)
{
    const Qt::KeyboardModifiers modifiers = aKey.modifiers();
    const QString text = aKey.text();
    return !text.isEmpty() && text.at(0).isPrint() && !modifiers.testFlag(Qt::ControlModifier) &&
           !modifiers.testFlag(Qt::AltModifier);
}

// The code an entry of a code list stands for: its data where the entry shows a code with its
// descriptor ("VN - Vein"), else its text.
QString vEntryCode(const QComboBox &aCombo, int aEntry)
{
    const QVariant code = aCombo.itemData(aEntry);
    return code.isValid() && !code.toString().isEmpty() ? code.toString() : aCombo.itemText(aEntry);
}

int vFirstCodeBegunBy(const QComboBox &aCombo, const QString &aTyped)
{
    for (int i = 0; i < aCombo.count(); ++i)
        if (vEntryCode(aCombo, i).startsWith(aTyped, Qt::CaseInsensitive))
            return i;
    return -1;
}

} // namespace

QString vEditControlText(const QWidget *aEditControl)
{
    if (const auto *edit = qobject_cast<const QLineEdit *>(aEditControl))
        return edit->text();
    if (const auto *combo = qobject_cast<const QComboBox *>(aEditControl))
        return combo->currentText();
    return QString();
}

void vSetEditControlText(QWidget *aEditControl, const QString &aText)
{
    if (auto *edit = qobject_cast<QLineEdit *>(aEditControl)) {
        edit->setText(aText);
    } else if (auto *combo = qobject_cast<QComboBox *>(aEditControl)) {
        // Left to itself a combo box shows its first entry; a value that is not in the list must show
        // as no selection, or committing the untouched cell would store the first entry instead.
        combo->setCurrentIndex(combo->findText(aText));
        if (combo->isEditable())
            combo->setEditText(aText);
    }
}

// ---------------------------------------------------------------------------------------------------

TvComboBox::TvComboBox(QWidget *aParent, QWidget *aGrid) : QComboBox(aParent), fGrid(aGrid) {}

void TvComboBox::showPopup()
{
    // The box's own showing of the list takes away the selection of its text: a cell opened with
    // its code selected, so that the first key typed replaces it, would have the key appended.
    QLineEdit *text = lineEdit();
    const int selectionStart = text ? text->selectionStart() : -1;
    const int selectionLength = text ? int(text->selectedText().size()) : 0;
    const int cursor = text ? text->cursorPosition() : 0;
    QComboBox::showPopup();
    if (text && selectionStart >= 0)
        text->setSelection(selectionStart, selectionLength);
    else if (text)
        text->setCursorPosition(cursor);
    QWidget *list = view()->window();
    // The box sizes its list by all its entries; one that shows only the codes a typed text begins
    // is as tall as those, keeping its edge next to the cell.
    if (auto *entries = qobject_cast<QListView *>(view()); entries && list->isVisible()) {
        int shownHeight = 0;
        int shown = 0;
        bool anyHidden = false;
        for (int i = 0; i < count(); ++i) {
            if (entries->isRowHidden(i))
                anyHidden = true;
            else if (shown++ < maxVisibleItems())
                shownHeight += entries->sizeHintForRow(i);
        }
        if (anyHidden && shown > 0) {
            QRect rect = list->geometry();
            const int height = rect.height() - entries->viewport()->height() + shownHeight;
            if (rect.top() < mapToGlobal(QPoint(0, 0)).y())
                rect.setTop(rect.bottom() + 1 - height); // it opened upwards
            else
                rect.setHeight(height);
            list->setGeometry(rect);
            entries->scrollTo(entries->currentIndex());
        }
    }
    if (!fGrid)
        return;
    // A list that would stick out to the right of the grid moves left until its right edge lines up
    // with the combo box's.
    const int gridRight = fGrid->mapToGlobal(QPoint(fGrid->width(), 0)).x();
    const QRect listRect = list->geometry();
    if (listRect.x() + listRect.width() > gridRight)
        list->move(mapToGlobal(QPoint(width(), 0)).x() - listRect.width(), listRect.y());
}

// The wheel over a cell's closed list scrolls the grid: it does not step through the codes, which
// would store one nobody chose while the user only scrolls the rows.
void TvComboBox::wheelEvent(QWheelEvent *aEvent) { aEvent->ignore(); }

// ---------------------------------------------------------------------------------------------------

QWidget *TvVTEditLink::createEditor(QWidget *aParent, const QStyleOptionViewItem &, const QModelIndex &aIndex) const
{
    // The view asks through a const interface; preparing an edit is what changes the link.
    return const_cast<TvVTEditLink *>(this)->PrepareEdit(aParent, aIndex);
}

void TvVTEditLink::setModelData(QWidget *aEditor, QAbstractItemModel *, const QModelIndex &) const
{
    if (aEditor == FEditControl && fChanged && !FEndingEdit) {
        auto *link = const_cast<TvVTEditLink *>(this);
        FlagGuard ending(link->FEndingEdit);
        link->ReportEdited();
    }
}

void TvVTEditLink::updateEditorGeometry(QWidget *aEditor, const QStyleOptionViewItem &aOption, const QModelIndex &) const
{
    aEditor->setGeometry(aOption.rect);
}

void TvVTEditLink::destroyEditor(QWidget *aEditor, const QModelIndex &aIndex) const
{
    if (aEditor == FEditControl)
        const_cast<TvVTEditLink *>(this)->Forget();
    QStyledItemDelegate::destroyEditor(aEditor, aIndex);
}

void TvVTEditLink::paint(QPainter *aPainter, const QStyleOptionViewItem &aOption, const QModelIndex &aIndex) const
{
    QStyleOptionViewItem option(aOption);
    initStyleOption(&option, aIndex);
    if (!FGridManager.EventsBlocked() && aIndex.row() < FGridManager.RowCount()) {
        if (option.state & QStyle::State_Selected)
            aPainter->fillRect(option.rect, cGridSelectionColour);
        FGridManager.Rows(aIndex.row())->DoBeforePaint(aIndex.column(), *aPainter, option.rect);
    }
    // The selection is the fill above, under whatever the row painted; the text stays black.
    option.state &= ~QStyle::State_Selected;
    option.backgroundBrush = Qt::NoBrush;
    // The cell that has the keyboard is framed below. The style would frame it only after the
    // keyboard moved the focus between controls, never after a click: the arrows would move an
    // unseen cell.
    const bool focused = option.state.testFlag(QStyle::State_HasFocus);
    option.state &= ~QStyle::State_HasFocus;
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    if (!vDrawPlainCellText(*aPainter, option, *style))
        style->drawControl(QStyle::CE_ItemViewItem, &option, aPainter, widget);
    if (focused) {
        aPainter->save();
        aPainter->setPen(QPen(cGridFocusColour, 1));
        aPainter->setBrush(Qt::NoBrush);
        aPainter->drawRect(option.rect.adjusted(0, 0, -1, -1));
        aPainter->restore();
    }
}

bool TvVTEditLink::eventFilter(QObject *aWatched, QEvent *aEvent)
{
    if (!IsEditing())
        return false;
    if (fList && aWatched == fList && aEvent->type() == QEvent::KeyPress)
        return ListKeyDown(*static_cast<QComboBox *>(FEditControl.data()), *static_cast<QKeyEvent *>(aEvent));
    if (fList && aWatched == fList && aEvent->type() == QEvent::ShortcutOverride) {
        // The list's own handling would take Enter and Escape before the keys reach it: they are
        // the link's (ListKeyDown), as are the keys that type.
        const auto &key = *static_cast<QKeyEvent *>(aEvent);
        if (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter || key.key() == Qt::Key_Escape ||
            vIsTyping(key)) {
            aEvent->accept();
            return true;
        }
        return false;
    }
    if (auto *combo = qobject_cast<QComboBox *>(FEditControl.data());
        combo && combo->lineEdit() && aWatched == combo->lineEdit()) {
        // A click on an open code cell drops its list down again, as a click on the closed cell does.
        if (aEvent->type() == QEvent::MouseButtonPress &&
            static_cast<QMouseEvent *>(aEvent)->button() == Qt::LeftButton && !combo->view()->isVisible()) {
            Pressed(static_cast<QMouseEvent *>(aEvent)->timestamp());
            OfferCodes(*combo, QString());
            return true;
        }
        return false;
    }
    if (fList && (aWatched == fList || aWatched == fList->viewport() || aWatched == fList->window()))
        return ListMouse(aWatched, aEvent);
    if (aWatched != FEditControl)
        return false;
    if (aEvent->type() == QEvent::KeyPress)
        return KeyDown(*static_cast<QKeyEvent *>(aEvent));
    if (aEvent->type() == QEvent::MouseButtonPress)
        Pressed(static_cast<QMouseEvent *>(aEvent)->timestamp());
    if (aEvent->type() == QEvent::FocusOut) {
        // The grid losing the focus ends the edit; the control's own drop-down list does not.
        const auto reason = static_cast<QFocusEvent *>(aEvent)->reason();
        if (reason != Qt::PopupFocusReason && !vIsAncestorOf(FEditControl, QApplication::focusWidget()) &&
            !vIsAncestorOf(FEditControl, QApplication::activePopupWidget()))
            EndEdit();
    }
    return false;
}

void TvVTEditLink::BeginEdit()
{
    if (!IsEditing())
        return;
    FEditControl->setFocus();
    // The cell's text is selected, so that a key typed into it replaces it.
    if (auto *edit = qobject_cast<QLineEdit *>(FEditControl.data()))
        edit->selectAll();
    if (auto *combo = qobject_cast<QComboBox *>(FEditControl.data())) {
        AutoFitComboBox(*combo);
        fList = combo->view();
        fList->installEventFilter(this);
        fList->viewport()->installEventFilter(this);
        fList->window()->installEventFilter(this);
        if (QLineEdit *text = combo->lineEdit()) {
            text->installEventFilter(this);
            text->selectAll();
        }
        if (!fOpeningByKey) {
            // Every code, also after letters typed earlier in this edit showed only some.
            if (auto *entries = qobject_cast<QListView *>(combo->view()))
                for (int i = 0; i < combo->count(); ++i)
                    entries->setRowHidden(i, false);
            combo->showPopup();
        }
    }
}

void TvVTEditLink::TypeKey(const QKeyEvent &aKey)
{
    if (!IsEditing() || !vIsTyping(aKey))
        return;
    auto *combo = qobject_cast<QComboBox *>(FEditControl.data());
    if (combo && aKey.key() == Qt::Key_Space) {
        OfferCodes(*combo, QString());
        return;
    }
    if (combo && !combo->isEditable()) {
        fTyped.clear();
        TypeInList(*combo, aKey.text());
        return;
    }
    // The key replaces the text: the box opened with its text selected.
    QWidget *receiver = combo ? static_cast<QWidget *>(combo->lineEdit()) : FEditControl.data();
    if (auto *edit = qobject_cast<QLineEdit *>(receiver))
        edit->selectAll();
    QKeyEvent typed(aKey.type(), aKey.key(), aKey.modifiers(), aKey.text(), aKey.isAutoRepeat(), aKey.count());
    QCoreApplication::sendEvent(receiver, &typed);
}

void TvVTEditLink::OfferCodes(QComboBox &aCombo, const QString &aTyped)
{
    auto *entries = qobject_cast<QListView *>(aCombo.view());
    int first = -1;
    for (int i = 0; i < aCombo.count(); ++i) {
        const bool offered = vEntryCode(aCombo, i).startsWith(aTyped, Qt::CaseInsensitive);
        if (entries)
            entries->setRowHidden(i, !offered);
        if (offered && first < 0)
            first = i;
    }
    if (first < 0) {
        aCombo.hidePopup();
        return;
    }
    aCombo.showPopup();
    // The list shows the cell's entry highlighted; typed letters highlight the first code they begin.
    if (!aTyped.isEmpty() || aCombo.currentIndex() < 0 || (entries && entries->isRowHidden(aCombo.currentIndex())))
        aCombo.view()->setCurrentIndex(aCombo.model()->index(first, aCombo.modelColumn()));
}

void TvVTEditLink::TypeInList(QComboBox &aCombo, const QString &aText)
{
    // Letters that begin no code start afresh, as a new code's first letter.
    QString typed = fTyped + aText;
    if (vFirstCodeBegunBy(aCombo, typed) < 0)
        typed = aText;
    const int first = vFirstCodeBegunBy(aCombo, typed);
    if (first < 0)
        return;
    fTyped = typed;
    aCombo.setCurrentIndex(first);
    OfferCodes(aCombo, fTyped);
}

bool TvVTEditLink::ForwardToTextBox(QComboBox &aCombo, const QKeyEvent &aKey)
{
    QLineEdit *text = aCombo.lineEdit();
    if (!text)
        return false;
    switch (aKey.key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
        break;
    case Qt::Key_Space:
        // A space before anything is typed chooses nothing; inside a typed text it is a character.
        if (text->text().isEmpty() || text->selectedText() == text->text())
            return true;
        break;
    default:
        if (!vIsTyping(aKey))
            return false;
    }
    QKeyEvent forwarded(aKey.type(), aKey.key(), aKey.modifiers(), aKey.text(), aKey.isAutoRepeat(), aKey.count());
    QCoreApplication::sendEvent(text, &forwarded);
    return true;
}

void TvVTEditLink::MoveOut(int aRowStep, int aColumnStep)
{
    QTableView *tree = FGridManager.Tree();
    if (!tree)
        return;
    const QModelIndex current = tree->currentIndex();
    EndEdit();
    // The value stored may have taken rows or columns away, the last ones too: then there is no
    // cell to move to.
    if (!current.isValid() || FGridManager.RowCount() == 0 || FGridManager.ColCount() == 0)
        return;
    const int row = std::clamp(current.row() + aRowStep, 0, FGridManager.RowCount() - 1);
    const int column = std::clamp(current.column() + aColumnStep, 0, FGridManager.ColCount() - 1);
    FGridManager.FocusCell(row, column, true);
}

void TvVTEditLink::EndEdit()
{
    if (FEndingEdit || !IsEditing())
        return;
    FlagGuard ending(FEndingEdit);
    QPointer<QWidget> control = FEditControl;
    // A cell left untouched is not stored again: a list-only combo box cannot hold a value that is
    // not in its list, and would store an empty text in its place.
    if (fChanged)
        ReportEdited();
    if (control && control == FEditControl)
        Close();
}

void TvVTEditLink::CancelEdit()
{
    if (FEndingEdit || !IsEditing())
        return;
    FlagGuard ending(FEndingEdit);
    QPointer<QWidget> control = FEditControl;
    if (!fChanged) {
        Close();
        return;
    }
    // The row has stored every keystroke; putting the prepared text back stores it again.
    {
        QSignalBlocker blockControl(control.data());
        auto *combo = qobject_cast<QComboBox *>(control.data());
        QSignalBlocker blockLineEdit(combo ? combo->lineEdit() : nullptr);
        if (combo) {
            combo->setCurrentIndex(fOriginalIndex);
            if (combo->isEditable())
                combo->setEditText(fOriginalText);
        } else {
            vSetEditControlText(control, fOriginalText);
        }
    }
    ReportEdited();
    if (control && control == FEditControl)
        Close();
}

void TvVTEditLink::CloseSilently()
{
    if (!FEditControl)
        return;
    fRow = nullptr;
    fColumn = nullptr;
    Close();
}

void TvVTEditLink::Forgetting(const TvGridRow *aRow)
{
    if (fRow == aRow)
        CloseSilently();
}

void TvVTEditLink::Forgetting(const TvGridColumn *aColumn)
{
    if (fColumn == aColumn)
        CloseSilently();
}

QWidget *TvVTEditLink::PrepareEdit(QWidget *aParent, const QModelIndex &aIndex)
{
    if (FGridManager.EventsBlocked() || aIndex.row() >= FGridManager.RowCount() ||
        aIndex.column() >= FGridManager.ColCount())
        return nullptr;
    TvGridRow *row = FGridManager.Rows(aIndex.row());
    TvGridColumn *column = FGridManager.Columns(aIndex.column());
    QString cellText;
    row->DoGetText(aIndex.column(), cellText);

    QWidget *control = nullptr;
    if (column->IsPickColumn() || row->IsPickRow()) {
        auto *combo = new TvComboBox(aParent, FGridManager.Tree());
        combo->setFrame(false);
        combo->setEditable(!column->OnlyAllowsListValues());
        if (combo->isEditable()) {
            // The typed text is the value: no completion to an entry, no entries added on Enter.
            combo->setCompleter(nullptr);
            combo->setInsertPolicy(QComboBox::NoInsert);
        }
        combo->addItems(column->PickList());
        vSetEditControlText(combo, cellText);
        control = combo;
    } else {
        auto *edit = new QLineEdit(aParent);
        edit->setFrame(false);
        edit->setText(cellText);
        control = edit;
    }
    FEditControl = control;
    fRow = row;
    fColumn = column;
    row->DoAfterPrepareEdit(aIndex.column(), control);

    fOriginalText = vEditControlText(control);
    auto *combo = qobject_cast<QComboBox *>(control);
    fOriginalIndex = combo ? combo->currentIndex() : -1;
    fChanged = false;
    ReportChanges(control);
    return control;
}

void TvVTEditLink::ReportChanges(QWidget *aControl)
{
    if (auto *edit = qobject_cast<QLineEdit *>(aControl)) {
        connect(edit, &QLineEdit::textEdited, this, [this] { ReportChange(); });
        return;
    }
    auto *combo = qobject_cast<QComboBox *>(aControl);
    connect(combo, &QComboBox::currentIndexChanged, this, [this] { ReportChange(); });
    if (!combo->isEditable())
        return;
    connect(combo->lineEdit(), &QLineEdit::textEdited, this, [this, combo](const QString &aText) {
        // Typing selects the entry with exactly the typed text and otherwise none, so that rows
        // reading the selected entry never take a stale one for what was typed.
        QLineEdit *lineEdit = combo->lineEdit();
        const int cursor = lineEdit->cursorPosition();
        {
            QSignalBlocker blockCombo(combo);
            QSignalBlocker blockLineEdit(lineEdit);
            vSetEditControlText(combo, aText);
            lineEdit->setCursorPosition(cursor);
        }
        ReportChange();
        if (combo == FEditControl)
            OfferCodes(*combo, aText);
    });
}

void TvVTEditLink::ReportChange()
{
    fChanged = true;
    ReportEdited();
}

void TvVTEditLink::ReportEdited()
{
    if (IsEditing())
        fRow->DoEdited(fColumn->Index(), FEditControl);
}

bool TvVTEditLink::KeyDown(const QKeyEvent &aKey)
{
    const Qt::KeyboardModifiers modifiers = aKey.modifiers() & ~Qt::KeypadModifier;
    const bool control = modifiers.testFlag(Qt::ControlModifier);
    auto *combo = qobject_cast<QComboBox *>(FEditControl.data());
    switch (aKey.key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        if (control || modifiers.testFlag(Qt::AltModifier))
            return false;
        EndEdit();
        if (!FGridManager.MoveToNextEditableCell(vTabStep(aKey)))
            FGridManager.LeaveByTab(vTabStep(aKey));
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        EndEdit();
        FGridManager.MoveDown();
        return true;
    case Qt::Key_Escape:
        CancelEdit();
        return true;
    case Qt::Key_F2:
        // F2 on an open text cell leaves it as it is; on a code cell it drops the list down.
        if (combo)
            OfferCodes(*combo, QString());
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (combo && modifiers == Qt::AltModifier && aKey.key() == Qt::Key_Down) {
            OfferCodes(*combo, QString());
            return true;
        }
        if (modifiers != Qt::NoModifier)
            return false;
        // Up and Down move in the grid: a closed list does not step through its codes.
        MoveOut(aKey.key() == Qt::Key_Up ? -1 : 1, 0);
        return true;
    case Qt::Key_Left:
    case Qt::Key_Right: {
        if (modifiers != Qt::NoModifier)
            return false;
        // The caret moves in the text; from the text's end the arrow moves on to the next cell.
        const QLineEdit *text = combo ? combo->lineEdit() : qobject_cast<QLineEdit *>(FEditControl.data());
        const bool left = aKey.key() == Qt::Key_Left;
        if (text && (text->hasSelectedText() || text->cursorPosition() != (left ? 0 : int(text->text().size()))))
            return false;
        MoveOut(0, left ? -1 : 1);
        return true;
    }
    case Qt::Key_Space:
        if (control) {
            if (combo)
                OfferCodes(*combo, QString());
            return false; // the space itself still reaches the control
        }
        [[fallthrough]];
    default:
        if (!combo || !vIsTyping(aKey))
            return false;
        if (!combo->isEditable()) {
            if (aKey.key() == Qt::Key_Space)
                OfferCodes(*combo, QString());
            else
                TypeInList(*combo, aKey.text());
            return true;
        }
        // A space on the whole text (as the cell opened) drops the list down; other keys type.
        if (aKey.key() == Qt::Key_Space && (combo->currentText().isEmpty() ||
                                            combo->lineEdit()->selectedText() == combo->currentText())) {
            OfferCodes(*combo, QString());
            return true;
        }
        return false;
    }
}

bool TvVTEditLink::ListKeyDown(QComboBox &aCombo, const QKeyEvent &aKey)
{
    switch (aKey.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        const QModelIndex entry = fList->currentIndex();
        auto *entries = qobject_cast<QListView *>(fList.data());
        if (entry.isValid() && !(entries && entries->isRowHidden(entry.row()))) {
            Pick(aCombo, entry);
            return true;
        }
        // No code highlighted: the typed text is the value.
        aCombo.hidePopup();
        return KeyDown(aKey);
    }
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        aCombo.hidePopup();
        return KeyDown(aKey);
    case Qt::Key_Escape:
        // The list goes up and the cell keeps its text, selected for the next key to replace.
        aCombo.hidePopup();
        if (QLineEdit *text = aCombo.lineEdit())
            text->selectAll();
        return true;
    default:
        if (aCombo.isEditable())
            return ForwardToTextBox(aCombo, aKey);
        if (vIsTyping(aKey)) {
            if (aKey.key() != Qt::Key_Space)
                TypeInList(aCombo, aKey.text());
            return true;
        }
        return false;
    }
}

bool TvVTEditLink::ListMouse(QObject *aWatched, QEvent *aEvent)
{
    switch (aEvent->type()) {
    case QEvent::Show:
        // Dropped down by a press whose button is still down, or by the keyboard.
        fDropPress = QGuiApplication::mouseButtons().testFlag(Qt::LeftButton) ? fLastPress : 0;
        fListPressed = false;
        return false;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        const auto &mouse = *static_cast<QMouseEvent *>(aEvent);
        const QPoint onControl = FEditControl->mapFromGlobal(mouse.globalPosition().toPoint());
        if (mouse.button() == Qt::LeftButton && fDropPress != 0 && FEditControl->rect().contains(onControl) &&
            mouse.timestamp() - fDropPress <= ulong(QApplication::doubleClickInterval())) {
            fListPressed = false;
            if (aEvent->type() == QEvent::MouseButtonDblClick)
                DoubleClickedRow();
            return true;
        }
        fDropPress = 0;
        fListPressed = aWatched == fList->viewport() && mouse.button() == Qt::LeftButton;
        return false;
    }
    case QEvent::MouseButtonRelease: {
        if (!std::exchange(fListPressed, false))
            return true;
        if (aWatched != fList->viewport())
            return false;
        const QModelIndex entry = fList->indexAt(static_cast<QMouseEvent *>(aEvent)->position().toPoint());
        if (!entry.isValid())
            return false;
        Pick(*static_cast<QComboBox *>(FEditControl.data()), entry);
        return true;
    }
    default:
        return false;
    }
}

void TvVTEditLink::DoubleClickedRow()
{
    fDropPress = 0;
    // After the list's own handling of this event: the row may rebuild the grid.
    QMetaObject::invokeMethod(
        this,
        [this, alive = std::weak_ptr<const bool>(fRow->fAlive), target = fRow] {
            if (!alive.expired() && !FGridManager.EventsBlocked())
                target->DoDblClick();
        },
        Qt::QueuedConnection);
}

void TvVTEditLink::Pick(QComboBox &aCombo, const QModelIndex &aEntry)
{
    if (!aEntry.isValid() || !aEntry.flags().testFlag(Qt::ItemIsEnabled))
        return;
    const bool hadKeyboard = vIsAncestorOf(&aCombo, QApplication::focusWidget());
    aCombo.hidePopup();
    aCombo.setCurrentIndex(aEntry.row());
    if (&aCombo != FEditControl)
        return;
    EndEdit();
    if (hadKeyboard)
        FGridManager.TrySetFocus();
}

void TvVTEditLink::AutoFitComboBox(QComboBox &aCombo)
{
    const QFontMetrics metrics(aCombo.font());
    int width = 0;
    for (int i = 0; i < aCombo.count(); ++i)
        width = std::max(width, metrics.horizontalAdvance(aCombo.itemText(i)));
    width += 8;
    if (width <= aCombo.width())
        return;
    if (aCombo.count() > aCombo.maxVisibleItems())
        width += aCombo.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &aCombo);
    aCombo.view()->setMinimumWidth(width);
}

void TvVTEditLink::Close()
{
    QWidget *control = FEditControl;
    const QWidget *focus = QApplication::focusWidget();
    const bool hadKeyboard =
        control && (vIsAncestorOf(control, focus) || (fList && vIsAncestorOf(fList->window(), focus)));
    Forget();
    // The view hides and frees the control. The keyboard the editor or its list had goes back to the
    // grid, never on to the next control of the window (the navigation bar's image list).
    emit closeEditor(control, QAbstractItemDelegate::NoHint);
    QTableView *tree = FGridManager.Tree();
    if (hadKeyboard && tree && tree->isVisible() && !tree->hasFocus())
        tree->setFocus(Qt::OtherFocusReason);
}

void TvVTEditLink::Forget()
{
    fList = nullptr;
    fDropPress = 0;
    fListPressed = false;
    fTyped.clear();
    FEditControl = nullptr;
    fRow = nullptr;
    fColumn = nullptr;
}

// ---------------------------------------------------------------------------------------------------

TvGridTreeEvents::TvGridTreeEvents(TvGridManager &aManager, QTableView &aTree) : fManager(aManager), fTree(&aTree)
{
    aTree.installEventFilter(this);
    aTree.viewport()->installEventFilter(this);
    QItemSelectionModel *selection = aTree.selectionModel();
    connect(selection, &QItemSelectionModel::selectionChanged, this, &TvGridTreeEvents::SelectionChanged);
    connect(aTree.horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int aColumn, int, int aWidth) {
                if (!fApplyingWidths && aColumn < fManager.ColCount())
                    fManager.Columns(aColumn)->fWidth = aWidth;
            });
    // Rows offer their menus only where the view has no menu handling of its own.
    if (aTree.contextMenuPolicy() == Qt::DefaultContextMenu) {
        aTree.setContextMenuPolicy(Qt::CustomContextMenu);
        connect(&aTree, &QWidget::customContextMenuRequested, this, &TvGridTreeEvents::PopupMenu);
    }
}

TvGridTreeEvents::~TvGridTreeEvents()
{
    if (fTree) {
        fTree->removeEventFilter(this);
        fTree->viewport()->removeEventFilter(this);
    }
}

void TvGridTreeEvents::ApplyWidths()
{
    if (!fTree)
        return;
    FlagGuard applying(fApplyingWidths);
    for (int i = 0; i < fManager.ColCount(); ++i)
        fTree->horizontalHeader()->resizeSection(i, fManager.Columns(i)->Width());
}

bool TvGridTreeEvents::eventFilter(QObject *aWatched, QEvent *aEvent)
{
    if (!fTree || fManager.EventsBlocked())
        return false;
    if (aWatched == fTree->viewport()) {
        switch (aEvent->type()) {
        case QEvent::MouseButtonPress:
            fClickTaken = NodeClick(*static_cast<QMouseEvent *>(aEvent));
            return fClickTaken;
        case QEvent::MouseButtonDblClick:
            return NodeDblClick(*static_cast<QMouseEvent *>(aEvent));
        case QEvent::MouseMove:
            // The view would drag a selection from a press it never saw.
            return fClickTaken;
        case QEvent::MouseButtonRelease: {
            const bool taken = fClickTaken;
            fClickTaken = false;
            return taken;
        }
        default:
            return false;
        }
    } else if (aWatched == fTree && aEvent->type() == QEvent::KeyPress) {
        return KeyDown(*static_cast<QKeyEvent *>(aEvent));
    }
    return false;
}

bool TvGridTreeEvents::NodeClick(const QMouseEvent &aMouse)
{
    const QPersistentModelIndex cell = fTree->indexAt(aMouse.position().toPoint());
    if (!cell.isValid())
        return false;
    // Only the left button selects and edits; a right click just asks for the row's menu.
    if (aMouse.button() != Qt::LeftButton)
        return true;
    fTree->setFocus(Qt::MouseFocusReason);
    fManager.Rows(cell.row())->DoClick(aMouse.modifiers().testFlag(Qt::ControlModifier));
    if (cell.isValid() && !fManager.EventsBlocked()) {
        fManager.FIVTEditLink->Pressed(aMouse.timestamp());
        fManager.FocusCell(cell.row(), cell.column(), false);
        if (cell.isValid())
            fManager.EditCell(fManager.Rows(cell.row()), fManager.Columns(cell.column()));
    }
    return true; // the row decided the selection; the view must not change it again
}

bool TvGridTreeEvents::NodeDblClick(const QMouseEvent &aMouse)
{
    if (aMouse.button() != Qt::LeftButton)
        return false;
    const QPersistentModelIndex cell = fTree->indexAt(aMouse.position().toPoint());
    if (!cell.isValid())
        return false;
    fManager.Rows(cell.row())->DoDblClick();
    // A double click edits a cell as a click does. The click before it opened a pick list's
    // drop-down, and the second press, landing beside the list, closed it and took the
    // keyboard away or ended the edit: the cell's editor takes the keyboard again, with its
    // list down, or opens afresh.
    if (cell.isValid() && !fManager.EventsBlocked()) {
        TvGridRow *row = fManager.Rows(cell.row());
        TvGridColumn *column = fManager.Columns(cell.column());
        if (fManager.FIVTEditLink->IsEditingCell(row, column))
            fManager.FIVTEditLink->BeginEdit();
        else
            fManager.EditCell(row, column);
    }
    return true;
}

bool TvGridTreeEvents::KeyDown(const QKeyEvent &aKey)
{
    const Qt::KeyboardModifiers modifiers = aKey.modifiers() & ~Qt::KeypadModifier;
    const QModelIndex current = fTree->currentIndex();
    // F2, Ctrl+Space and Enter open the focused cell; Enter never reaches the window (a dialog would
    // close on it). Enter on a cell that cannot be typed in does what a double click on its row does
    // (a Depth Log or Logs row shows its block or item on Data Input): nothing needs the mouse.
    const bool enter = (aKey.key() == Qt::Key_Return || aKey.key() == Qt::Key_Enter) && modifiers == Qt::NoModifier;
    if ((aKey.key() == Qt::Key_Space && modifiers.testFlag(Qt::ControlModifier)) ||
        (aKey.key() == Qt::Key_F2 && modifiers == Qt::NoModifier) || enter) {
        if (current.isValid() && !fManager.EditCell(fManager.Rows(current.row()), fManager.Columns(current.column())) &&
            enter && !fManager.EventsBlocked())
            fManager.Rows(current.row())->DoDblClick();
        return current.isValid() || aKey.key() == Qt::Key_F2 || aKey.key() == Qt::Key_Space;
    }
    // A key typed on a closed cell opens it with that key as its whole text (a code cell offers the
    // codes it begins).
    if (current.isValid() && vIsTyping(aKey)) {
        TvVTEditLink &link = *fManager.FIVTEditLink;
        bool opened = false;
        {
            FlagGuard byKey(link.fOpeningByKey);
            opened = fManager.EditCell(fManager.Rows(current.row()), fManager.Columns(current.column()));
        }
        if (opened)
            link.TypeKey(aKey);
        return opened;
    }
    if ((aKey.key() == Qt::Key_Tab || aKey.key() == Qt::Key_Backtab) &&
        !modifiers.testFlag(Qt::ControlModifier) && !modifiers.testFlag(Qt::AltModifier)) {
        // Nothing to move to in a grid that lets Tab leave: the view passes the focus on.
        return fManager.MoveToNextEditableCell(vTabStep(aKey)) || !fManager.TabLeavesAtEnds();
    }
    return false;
}

void TvGridTreeEvents::SelectionChanged(const QItemSelection &aSelected, const QItemSelection &aDeselected)
{
    std::vector<QPersistentModelIndex> changed = rowsOf(aSelected);
    if (!fManager.EventsBlocked()) {
        std::vector<QPersistentModelIndex> unselected = rowsOf(aDeselected);
        changed.insert(changed.end(), unselected.begin(), unselected.end());
    }
    for (const QPersistentModelIndex &row : changed)
        if (row.isValid())
            fManager.Rows(row.row())->DoSelectChanged();
}

std::vector<QPersistentModelIndex> TvGridTreeEvents::rowsOf(const QItemSelection &aSelection) const
{
    std::vector<QPersistentModelIndex> rows;
    std::vector<int> seen;
    for (const QItemSelectionRange &range : aSelection)
        for (int row = range.top(); row <= range.bottom(); ++row)
            if (std::find(seen.begin(), seen.end(), row) == seen.end()) {
                seen.push_back(row);
                rows.emplace_back(range.model()->index(row, 0));
            }
    return rows;
}

void TvGridTreeEvents::PopupMenu(const QPoint &aPosition)
{
    if (!fTree || fManager.EventsBlocked())
        return;
    const QModelIndex cell = fTree->indexAt(aPosition);
    if (!cell.isValid())
        return;
    if (QMenu *menu = fManager.Rows(cell.row())->GetPopupMenu())
        vPopupMenu(*menu, fTree->viewport()->mapToGlobal(aPosition));
}
