#include "widgets/vekGridKit.h"

#include "mesh/vekSort.h"

#include "persistence/vekExceptions.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTextLayout>
#include <QtMath>

#include <algorithm>
#include <numeric>

namespace {

// The grid's selection colour, 15780518 in the program's blue-green-red notation: a light sky blue.
const QColor cSelectionColour(0xA6, 0xCA, 0xF0);

// Positions in their new order, sorted with a three-way comparer; the sort is stable.
template <typename T>
std::vector<int> vSortedOrder(const std::vector<std::unique_ptr<T>> &aItems,
                              const std::function<int(const T *, const T *)> &aComparer)
{
    std::vector<int> order(aItems.size());
    std::iota(order.begin(), order.end(), 0);
    vStableMergeSort(order, [&](int aLeft, int aRight) {
        const int compared = aComparer(aItems[size_t(aLeft)].get(), aItems[size_t(aRight)].get());
        return compared != 0 ? compared < 0 : aLeft < aRight;
    });
    return order;
}

// Moves the items into the given order (order[new position] = old position).
template <typename T>
void vReorder(std::vector<std::unique_ptr<T>> &aItems, const std::vector<int> &aOrder)
{
    std::vector<std::unique_ptr<T>> reordered;
    reordered.reserve(aItems.size());
    for (int from : aOrder)
        reordered.push_back(std::move(aItems[size_t(from)]));
    aItems.swap(reordered);
}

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

// Blocks the grid's events for the lifetime of a scope, also when the scope is left by an exception.
class EventsBlock
{
public:
    explicit EventsBlock(TvGridManager &aManager) : fManager(aManager) { fManager.blockEvents(); }
    ~EventsBlock() { fManager.unblockEvents(); }
    EventsBlock(const EventsBlock &) = delete;
    EventsBlock &operator=(const EventsBlock &) = delete;

private:
    TvGridManager &fManager;
};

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
// The grid's look where the palette does not reach: QTableView draws its grid lines in a colour that
// the style derives on its own.

class TvGridStyle final : public QProxyStyle
{
public:
    int styleHint(StyleHint aHint, const QStyleOption *aOption, const QWidget *aWidget,
                  QStyleHintReturn *aReturnData) const override
    {
        if (aHint == SH_Table_GridLineColor)
            return int(QColor(Qt::black).rgba());
        return QProxyStyle::styleHint(aHint, aOption, aWidget, aReturnData);
    }
};

namespace {

// A control character or a line or paragraph separator gives the style more than one line to lay out.
bool vIsOneLine(const QString &aText)
{
    return std::none_of(aText.begin(), aText.end(), [](QChar aChar) {
        const char16_t code = aChar.unicode();
        return code < 0x20 || (code >= 0x7F && code < 0xA0) || code == 0x2028 || code == 0x2029;
    });
}

} // namespace

bool vDrawPlainCellText(QPainter &aPainter, const QStyleOptionViewItem &aOption, const QStyle &aStyle)
{
    // Only the Fusion style's own item drawing is followed, also behind the grid's proxy, which
    // changes nothing but the colour of the grid lines.
    const QStyle *base = &aStyle;
    if (const auto *gridStyle = dynamic_cast<const TvGridStyle *>(&aStyle))
        base = gridStyle->baseStyle();
    if (!base || qstrcmp(base->metaObject()->className(), "QFusionStyle") != 0)
        return false;
    // Whatever the style draws besides the text (selection, hover, focus frame, editing frame,
    // background, check box, image) is left to it, as are text positions that depend on the line
    // width: only left-aligned text is drawn here.
    constexpr QStyle::State cDecorated =
        QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_Editing | QStyle::State_MouseOver;
    constexpr QStyleOptionViewItem::ViewItemFeatures cExtras =
        QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::WrapText;
    const Qt::Alignment horizontal = QStyle::visualAlignment(aOption.direction, aOption.displayAlignment) &
                                     Qt::AlignHorizontal_Mask & ~Qt::AlignAbsolute;
    if ((aOption.state & cDecorated) || (aOption.features & cExtras) || aOption.backgroundBrush.style() != Qt::NoBrush ||
        aOption.direction != Qt::LeftToRight || horizontal != Qt::AlignLeft ||
        (aOption.decorationPosition != QStyleOptionViewItem::Left &&
         aOption.decorationPosition != QStyleOptionViewItem::Right) ||
        !vIsOneLine(aOption.text))
        return false;
    if (aOption.text.isEmpty())
        return true; // the style draws no text, and with none of the above nothing else

    const int margin = aStyle.pixelMetric(QStyle::PM_FocusFrameHMargin, &aOption, aOption.widget) + 1;
    QTextOption textOption;
    textOption.setWrapMode(QTextOption::ManualWrap);
    textOption.setTextDirection(aOption.direction);
    textOption.setAlignment(QStyle::visualAlignment(aOption.direction, aOption.displayAlignment));
    QTextLayout layout(aOption.text, aOption.font);
    layout.setTextOption(textOption);
    layout.setCacheEnabled(true); // else drawing shapes the text a second time
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(aOption.rect.width() - 2 * margin);
    line.setPosition(QPointF(0, 0));
    const qreal naturalWidth = line.naturalTextWidth();
    const qreal height = line.height();
    const bool oneLine = !layout.createLine().isValid();

    // The text's rectangle as the style places it: the whole cell, or the text's own size aligned in
    // the cell when the style does not spread the selection over the whole cell.
    QRect textRect = aOption.rect;
    if (!aOption.showDecorationSelected) {
        const QSize textSize = QSize(qCeil(naturalWidth) + 2 * margin, qCeil(height)).boundedTo(aOption.rect.size());
        textRect = QStyle::alignedRect(aOption.direction, aOption.displayAlignment, textSize, aOption.rect);
    }
    textRect.adjust(margin, 0, -margin, 0);
    // Text that would be elided, or that is taller than its cell, is the style's to cut.
    if (!oneLine || naturalWidth > textRect.width() || qCeil(height) > textRect.height()) {
        layout.endLayout();
        return false;
    }
    line.setLineWidth(textRect.width());
    layout.endLayout();
    const QRect layoutRect = QStyle::alignedRect(Qt::LayoutDirectionAuto, aOption.displayAlignment,
                                                 layout.boundingRect().size().toSize(), textRect);

    QPalette::ColorGroup group = aOption.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(aOption.state & QStyle::State_Active))
        group = QPalette::Inactive;
    aPainter.save();
    aPainter.setClipRect(aOption.rect);
    aPainter.setPen(aOption.palette.color(group, QPalette::Text));
    layout.draw(&aPainter, QPointF(textRect.x(), layoutRect.top()));
    aPainter.restore();
    return true;
}

// ---------------------------------------------------------------------------------------------------
// The item model through which the view sees the manager's rows and columns: a cell's text and image
// come from its row's events, the header from the columns.

class TvGridModel final : public QAbstractTableModel
{
public:
    explicit TvGridModel(TvGridManager &aManager) : fManager(aManager) {}

    int rowCount(const QModelIndex &aParent = QModelIndex()) const override
    {
        return aParent.isValid() ? 0 : fManager.RowCount();
    }

    int columnCount(const QModelIndex &aParent = QModelIndex()) const override
    {
        return aParent.isValid() ? 0 : fManager.ColCount();
    }

    QVariant data(const QModelIndex &aIndex, int aRole) const override
    {
        if (!isCell(aIndex) || fManager.EventsBlocked())
            return QVariant();
        TvGridRow *row = fManager.Rows(aIndex.row());
        switch (aRole) {
        case Qt::DisplayRole: {
            QString text;
            row->DoGetText(aIndex.column(), text);
            return text;
        }
        case Qt::DecorationRole: {
            const int image = row->GetImageIndex(aIndex.column(), false);
            if (image >= 0 && image < fManager.Images().size())
                return fManager.Images().at(image);
            return QVariant();
        }
        default:
            return QVariant();
        }
    }

    // The delegate asks for all its roles at once for every cell it paints; only two have answers.
    void multiData(const QModelIndex &aIndex, QModelRoleDataSpan aRoleDataSpan) const override
    {
        for (QModelRoleData &roleData : aRoleDataSpan)
            if (roleData.role() == Qt::DisplayRole || roleData.role() == Qt::DecorationRole)
                roleData.setData(data(aIndex, roleData.role()));
            else
                roleData.clearData();
    }

    Qt::ItemFlags flags(const QModelIndex &aIndex) const override
    {
        if (!isCell(aIndex))
            return Qt::NoItemFlags;
        Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (fManager.Columns(aIndex.column())->IsTabStop())
            result |= Qt::ItemIsEditable;
        return result;
    }

    QVariant headerData(int aSection, Qt::Orientation aOrientation, int aRole) const override
    {
        if (aOrientation != Qt::Horizontal || aSection < 0 || aSection >= fManager.ColCount())
            return QVariant();
        if (aRole == Qt::DisplayRole)
            return fManager.Columns(aSection)->Name();
        if (aRole == Qt::TextAlignmentRole)
            return int(Qt::AlignLeft | Qt::AlignVCenter); // one line: captions do not wrap
        return QVariant();
    }

    template <typename F>
    void InsertRow(int aRow, F &&aInsert)
    {
        beginInsertRows(QModelIndex(), aRow, aRow);
        aInsert();
        endInsertRows();
    }

    template <typename F>
    void RemoveRow(int aRow, F &&aRemove)
    {
        beginRemoveRows(QModelIndex(), aRow, aRow);
        aRemove();
        endRemoveRows();
    }

    template <typename F>
    void InsertColumn(int aColumn, F &&aInsert)
    {
        beginInsertColumns(QModelIndex(), aColumn, aColumn);
        aInsert();
        endInsertColumns();
    }

    template <typename F>
    void RemoveColumn(int aColumn, F &&aRemove)
    {
        beginRemoveColumns(QModelIndex(), aColumn, aColumn);
        aRemove();
        endRemoveColumns();
    }

    // Moves rows (Qt::Vertical) or columns as one layout change: selection, focus and open editors
    // follow their rows and columns. aOrder[new position] = old position.
    template <typename F>
    void Reorder(Qt::Orientation aOrientation, const std::vector<int> &aOrder, F &&aReorder)
    {
        const auto hint = aOrientation == Qt::Vertical ? QAbstractItemModel::VerticalSortHint
                                                       : QAbstractItemModel::HorizontalSortHint;
        emit layoutAboutToBeChanged({}, hint);
        aReorder();
        std::vector<int> newPosition(aOrder.size());
        for (size_t to = 0; to < aOrder.size(); ++to)
            newPosition[size_t(aOrder[to])] = int(to);
        const QModelIndexList from = persistentIndexList();
        QModelIndexList to;
        to.reserve(from.size());
        for (const QModelIndex &index : from)
            to.append(aOrientation == Qt::Vertical ? createIndex(newPosition[size_t(index.row())], index.column())
                                                   : createIndex(index.row(), newPosition[size_t(index.column())]));
        changePersistentIndexList(from, to);
        emit layoutChanged({}, hint);
    }

    void RowChanged(int aRow)
    {
        if (fManager.ColCount() > 0)
            emit dataChanged(index(aRow, 0), index(aRow, fManager.ColCount() - 1), {Qt::DisplayRole});
    }

    void HeaderChanged(int aColumn) { emit headerDataChanged(Qt::Horizontal, aColumn, aColumn); }

private:
    bool isCell(const QModelIndex &aIndex) const
    {
        return aIndex.isValid() && aIndex.model() == this && aIndex.row() < fManager.RowCount() &&
               aIndex.column() < fManager.ColCount();
    }

    TvGridManager &fManager;
};

// ---------------------------------------------------------------------------------------------------
// The one cell editor. The view creates and places the control; the link prepares it through the
// row, reports every change of its text to the row and decides how the edit ends. Values never go
// through the item model: rows store what the user types through their OnEdited events.

class TvVTEditLink final : public QStyledItemDelegate
{
public:
    explicit TvVTEditLink(TvGridManager &aManager) : FGridManager(aManager) {}

    QWidget *createEditor(QWidget *aParent, const QStyleOptionViewItem &, const QModelIndex &aIndex) const override
    {
        // The view asks through a const interface; preparing an edit is what changes the link.
        return const_cast<TvVTEditLink *>(this)->PrepareEdit(aParent, aIndex);
    }

    // The row put the value into the control when the edit was prepared. A repaint of the row while
    // the user types must not put the stored text back over the typed one.
    void setEditorData(QWidget *, const QModelIndex &) const override {}

    // The view commits an open editor when the focus moves to another cell.
    void setModelData(QWidget *aEditor, QAbstractItemModel *, const QModelIndex &) const override
    {
        if (aEditor == FEditControl && fChanged && !FEndingEdit) {
            auto *link = const_cast<TvVTEditLink *>(this);
            FlagGuard ending(link->FEndingEdit);
            link->ReportEdited();
        }
    }

    // The control takes the cell's rectangle, whatever the style would make of it.
    void updateEditorGeometry(QWidget *aEditor, const QStyleOptionViewItem &aOption, const QModelIndex &) const override
    {
        aEditor->setGeometry(aOption.rect);
    }

    void destroyEditor(QWidget *aEditor, const QModelIndex &aIndex) const override
    {
        if (aEditor == FEditControl)
            const_cast<TvVTEditLink *>(this)->Forget();
        QStyledItemDelegate::destroyEditor(aEditor, aIndex);
    }

    void paint(QPainter *aPainter, const QStyleOptionViewItem &aOption, const QModelIndex &aIndex) const override
    {
        QStyleOptionViewItem option(aOption);
        initStyleOption(&option, aIndex);
        if (!FGridManager.EventsBlocked() && aIndex.row() < FGridManager.RowCount()) {
            if (option.state & QStyle::State_Selected)
                aPainter->fillRect(option.rect, cSelectionColour);
            FGridManager.Rows(aIndex.row())->DoBeforePaint(aIndex.column(), *aPainter, option.rect);
        }
        // The selection is the fill above, under whatever the row painted; the text stays black.
        option.state &= ~QStyle::State_Selected;
        option.backgroundBrush = Qt::NoBrush;
        const QWidget *widget = option.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        if (!vDrawPlainCellText(*aPainter, option, *style))
            style->drawControl(QStyle::CE_ItemViewItem, &option, aPainter, widget);
    }

    bool eventFilter(QObject *aWatched, QEvent *aEvent) override
    {
        if (!IsEditing())
            return false;
        if (fList && aWatched == fList && aEvent->type() == QEvent::KeyPress)
            return ListKeyDown(*static_cast<QComboBox *>(FEditControl.data()), *static_cast<QKeyEvent *>(aEvent));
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
    void BeginEdit()
    {
        if (!IsEditing())
            return;
        FEditControl->setFocus();
        if (auto *combo = qobject_cast<QComboBox *>(FEditControl.data())) {
            AutoFitComboBox(*combo);
            fList = combo->view();
            fList->installEventFilter(this);
            fList->viewport()->installEventFilter(this);
            fList->window()->installEventFilter(this);
            combo->showPopup();
        }
    }

    // A press of the mouse on the grid or on its editor, by its time stamp: the list it drops down
    // tells a double click's second press by it.
    void Pressed(ulong aTimestamp) { fLastPress = aTimestamp; }

    void EndEdit()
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

    void CancelEdit()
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

    // Closes the edit without a word to its row: the row or column is going away.
    void CloseSilently()
    {
        if (!FEditControl)
            return;
        fRow = nullptr;
        fColumn = nullptr;
        Close();
    }

    void Forgetting(const TvGridRow *aRow)
    {
        if (fRow == aRow)
            CloseSilently();
    }

    void Forgetting(const TvGridColumn *aColumn)
    {
        if (fColumn == aColumn)
            CloseSilently();
    }

private:
    QWidget *PrepareEdit(QWidget *aParent, const QModelIndex &aIndex)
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

    void ReportChanges(QWidget *aControl)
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
        });
    }

    void ReportChange()
    {
        fChanged = true;
        ReportEdited();
    }

    void ReportEdited()
    {
        if (IsEditing())
            fRow->DoEdited(fColumn->Index(), FEditControl);
    }

    bool KeyDown(const QKeyEvent &aKey)
    {
        const Qt::KeyboardModifiers modifiers = aKey.modifiers() & ~Qt::KeypadModifier;
        const bool control = modifiers.testFlag(Qt::ControlModifier);
        switch (aKey.key()) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            if (control || modifiers.testFlag(Qt::AltModifier))
                return false;
            EndEdit();
            FGridManager.MoveToNextEditableCell(vTabStep(aKey));
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            EndEdit();
            FGridManager.MoveDown();
            return true;
        case Qt::Key_Escape:
            CancelEdit();
            return true;
        case Qt::Key_Space:
            if (control)
                if (auto *combo = qobject_cast<QComboBox *>(FEditControl.data()))
                    combo->showPopup();
            return false; // the space itself still reaches the control
        case Qt::Key_F2:
            // F2 on an open text cell leaves it as it is; on a code cell it drops the list down.
            if (auto *combo = qobject_cast<QComboBox *>(FEditControl.data()))
                combo->showPopup();
            return true;
        default:
            return false;
        }
    }

    // Keys in the dropped-down list. Enter takes the highlighted code. Tab closes the list and moves
    // on as Tab in the box does: the list shows an entry highlighted even for an empty cell, and
    // passing the cell by is no choice of that code.
    bool ListKeyDown(QComboBox &aCombo, const QKeyEvent &aKey)
    {
        switch (aKey.key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            Pick(aCombo, fList->currentIndex());
            return true;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            aCombo.hidePopup();
            return KeyDown(aKey);
        default:
            return false;
        }
    }

    // The mouse in the dropped-down list's window, which takes all of it while the list is down.
    // Only a click on an entry (its press and its release on the list) chooses a code. The list
    // drops down under a press on the cell and may lie over the cell: that press's release, however
    // long the button is held and wherever it comes up, and the second click of a double click on
    // the cell leave the list down and choose nothing; the double click is the row's as well.
    bool ListMouse(QObject *aWatched, QEvent *aEvent)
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

    // The second click of a double click on a cell whose list it dropped down.
    void DoubleClickedRow()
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

    // A code taken from the dropped-down list is the user's choice: it is stored at once and the
    // keyboard goes back to the grid.
    void Pick(QComboBox &aCombo, const QModelIndex &aEntry)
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

    // The drop-down list is as wide as its widest entry needs, beyond the cell when it must.
    static void AutoFitComboBox(QComboBox &aCombo)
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

    void Close()
    {
        QWidget *control = FEditControl;
        Forget();
        // The view hides and frees the control and takes the focus back when the control had it.
        emit closeEditor(control, QAbstractItemDelegate::NoHint);
    }

    void Forget()
    {
        fList = nullptr;
        fDropPress = 0;
        fListPressed = false;
        FEditControl = nullptr;
        fRow = nullptr;
        fColumn = nullptr;
    }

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
};

// ---------------------------------------------------------------------------------------------------
// What the view tells the grid: clicks, double clicks and keys, focus and selection changes,
// column resizes and pop-up menu requests.

class TvGridTreeEvents final : public QObject
{
public:
    TvGridTreeEvents(TvGridManager &aManager, QTableView &aTree) : fManager(aManager), fTree(&aTree)
    {
        aTree.installEventFilter(this);
        aTree.viewport()->installEventFilter(this);
        QItemSelectionModel *selection = aTree.selectionModel();
        connect(selection, &QItemSelectionModel::selectionChanged, this, &TvGridTreeEvents::SelectionChanged);
        connect(selection, &QItemSelectionModel::currentChanged, this, &TvGridTreeEvents::FocusChanged);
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

    ~TvGridTreeEvents() override
    {
        if (fTree) {
            fTree->removeEventFilter(this);
            fTree->viewport()->removeEventFilter(this);
        }
    }

    // Column widths are the columns' own; the header takes them over after columns moved.
    void ApplyWidths()
    {
        if (!fTree)
            return;
        FlagGuard applying(fApplyingWidths);
        for (int i = 0; i < fManager.ColCount(); ++i)
            fTree->horizontalHeader()->resizeSection(i, fManager.Columns(i)->Width());
    }

    bool eventFilter(QObject *aWatched, QEvent *aEvent) override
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

private:
    bool NodeClick(const QMouseEvent &aMouse)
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

    bool NodeDblClick(const QMouseEvent &aMouse)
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

    bool KeyDown(const QKeyEvent &aKey)
    {
        const Qt::KeyboardModifiers modifiers = aKey.modifiers() & ~Qt::KeypadModifier;
        const QModelIndex current = fTree->currentIndex();
        if ((aKey.key() == Qt::Key_Space && modifiers.testFlag(Qt::ControlModifier)) ||
            (aKey.key() == Qt::Key_F2 && modifiers == Qt::NoModifier)) {
            if (current.isValid())
                fManager.EditCell(fManager.Rows(current.row()), fManager.Columns(current.column()));
            return true;
        }
        // Typing on a cell whose edit has ended opens it again, with the typed text in its editor
        // (in a code cell, the code the letters begin).
        const QString text = aKey.text();
        if (current.isValid() && !text.isEmpty() && text.at(0).isPrint() &&
            !modifiers.testFlag(Qt::ControlModifier) && !modifiers.testFlag(Qt::AltModifier) &&
            fManager.EditCell(fManager.Rows(current.row()), fManager.Columns(current.column()))) {
            if (auto *combo = qobject_cast<QComboBox *>(fManager.EditControl()))
                combo->hidePopup();
            if (QWidget *control = fManager.EditControl()) {
                QKeyEvent typed(aKey.type(), aKey.key(), aKey.modifiers(), text, aKey.isAutoRepeat(), aKey.count());
                QCoreApplication::sendEvent(control, &typed);
            }
            return true;
        }
        if ((aKey.key() == Qt::Key_Tab || aKey.key() == Qt::Key_Backtab) &&
            !modifiers.testFlag(Qt::ControlModifier) && !modifiers.testFlag(Qt::AltModifier)) {
            fManager.MoveToNextEditableCell(vTabStep(aKey));
            return true;
        }
        return false;
    }

    void FocusChanged(const QModelIndex &aCurrent)
    {
        if (!fManager.EventsBlocked() && aCurrent.isValid())
            fManager.EditCell(fManager.Rows(aCurrent.row()), fManager.Columns(aCurrent.column()));
    }

    // Rows hear that they were selected always, and that they were unselected only while the grid's
    // events are not blocked (a rebuild unselects rows that are going away).
    void SelectionChanged(const QItemSelection &aSelected, const QItemSelection &aDeselected)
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

    std::vector<QPersistentModelIndex> rowsOf(const QItemSelection &aSelection) const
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

    void PopupMenu(const QPoint &aPosition)
    {
        if (!fTree || fManager.EventsBlocked())
            return;
        const QModelIndex cell = fTree->indexAt(aPosition);
        if (!cell.isValid())
            return;
        if (QMenu *menu = fManager.Rows(cell.row())->GetPopupMenu())
            menu->popup(fTree->viewport()->mapToGlobal(aPosition));
    }

    TvGridManager &fManager;
    QPointer<QTableView> fTree;
    bool fApplyingWidths = false;
    bool fClickTaken = false;
};

// ---------------------------------------------------------------------------------------------------

TvComboBox::TvComboBox(QWidget *aParent, QWidget *aGrid) : QComboBox(aParent), fGrid(aGrid) {}

void TvComboBox::showPopup()
{
    QComboBox::showPopup();
    if (!fGrid)
        return;
    // A list that would stick out to the right of the grid moves left until its right edge lines up
    // with the combo box's.
    QWidget *list = view()->window();
    const int gridRight = fGrid->mapToGlobal(QPoint(fGrid->width(), 0)).x();
    const QRect listRect = list->geometry();
    if (listRect.x() + listRect.width() > gridRight)
        list->move(mapToGlobal(QPoint(width(), 0)).x() - listRect.width(), listRect.y());
}

// The wheel over a cell's closed list scrolls the grid: it does not step through the codes, which
// would store one nobody chose while the user only scrolls the rows.
void TvComboBox::wheelEvent(QWheelEvent *aEvent) { aEvent->ignore(); }

// ---------------------------------------------------------------------------------------------------

TvGridColumn::TvGridColumn(TvGridManager &aManager) : fManager(aManager) {}

TvGridColumn::~TvGridColumn() = default;

int TvGridColumn::Index() const { return fIndex; }

void TvGridColumn::SetName(const QString &aName)
{
    FName = aName;
    int textWidth = 0;
    if (QTableView *tree = fManager.Tree())
        textWidth = tree->horizontalHeader()->fontMetrics().horizontalAdvance(aName);
    fManager.fModel->HeaderChanged(fIndex);
    SetWidth(textWidth < 60 ? 80 : textWidth + 20);
}

void TvGridColumn::SetWidth(int aWidth)
{
    fWidth = aWidth;
    fManager.ApplyColumnWidth(*this);
}

void TvGridColumn::SetIsTabStop(bool aValue)
{
    if (FIsTabStop == aValue)
        return;
    FIsTabStop = aValue;
    if (!aValue)
        fManager.FIVTEditLink->Forgetting(this);
}

// ---------------------------------------------------------------------------------------------------

TvGridRow::TvGridRow(TvGridManager &aManager) : FManager(aManager) {}

TvGridRow::~TvGridRow()
{
    FFlags |= cDestroying;
    ClearEvents();
}

void TvGridRow::ClearEvents()
{
    OnBeforePaint = nullptr;
    OnGetText = nullptr;
    OnGetImageIndex = nullptr;
    OnAfterPrepareEdit = nullptr;
    OnEdited = nullptr;
    OnSelectChange = nullptr;
    OnGetPopupMenu = nullptr;
    OnDblClick = nullptr;
    OnClick = nullptr;
}

bool TvGridRow::Selected() const
{
    QTableView *tree = FManager.Tree();
    return tree && fIndex >= 0 && tree->selectionModel()->isRowSelected(fIndex, QModelIndex());
}

void TvGridRow::SetSelected(bool aValue)
{
    QTableView *tree = FManager.Tree();
    if (!tree || Selected() == aValue || FManager.ColCount() == 0)
        return;
    const QAbstractItemModel *model = tree->model();
    const QItemSelection row(model->index(fIndex, 0), model->index(fIndex, FManager.ColCount() - 1));
    tree->selectionModel()->select(row, aValue ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
    if (aValue) {
        // Scroll vertically only: the column at the left edge stays where it is.
        const int column = std::max(0, tree->columnAt(0));
        tree->scrollTo(model->index(fIndex, column));
    }
}

void TvGridRow::Invalidate() { FManager.fModel->RowChanged(fIndex); }

void TvGridRow::Edit()
{
    FManager.EndEdit();
    for (int column = 0; column < FManager.ColCount(); ++column)
        if (FManager.CanEdit(fIndex, column)) {
            FManager.FocusCell(fIndex, column, true);
            FManager.EditCell(this, FManager.Columns(column));
            return;
        }
}

void TvGridRow::DoGetText(int aColumn, QString &aCellText)
{
    if (aColumn >= 0 && OnGetText)
        OnGetText(this, aColumn, aCellText);
}

void TvGridRow::DoBeforePaint(int aColumn, QPainter &aCanvas, const QRect &aCellRect)
{
    if (!OnBeforePaint)
        return;
    // Whatever the handler leaves set on the painter must not reach the cell's text.
    aCanvas.save();
    OnBeforePaint(this, aColumn, aCanvas, aCellRect);
    aCanvas.restore();
}

void TvGridRow::DoAfterPrepareEdit(int aColumn, QWidget *aEditControl)
{
    if (OnAfterPrepareEdit)
        OnAfterPrepareEdit(this, aColumn, aEditControl);
}

template <typename Event, typename... Args>
bool TvGridRow::Fire(const Event &aEvent, Args &&...aArgs)
{
    if (!aEvent)
        return true;
    const std::weak_ptr<const bool> alive = fAlive;
    const Event handler = aEvent; // outlives the row's own copy when the handler frees the row
    handler(this, std::forward<Args>(aArgs)...);
    return !alive.expired();
}

void TvGridRow::DoEdited(int aColumn, QWidget *aEditControl)
{
    if (Fire(OnEdited, aColumn, aEditControl))
        Invalidate();
}

int TvGridRow::GetImageIndex(int aColumn, bool aGhosted)
{
    int image = -1;
    if (OnGetImageIndex)
        OnGetImageIndex(this, aColumn, aGhosted, image);
    return image;
}

QMenu *TvGridRow::GetPopupMenu()
{
    QMenu *menu = nullptr;
    if (OnGetPopupMenu)
        OnGetPopupMenu(this, menu);
    return menu;
}

void TvGridRow::DoSelectChanged()
{
    if (FSelectChanging || !OnSelectChange)
        return;
    FSelectChanging = true;
    bool alive = false;
    try {
        alive = Fire(OnSelectChange);
    } catch (...) {
        FSelectChanging = false;
        throw;
    }
    if (alive)
        FSelectChanging = false;
}

void TvGridRow::DoClick(bool aAddToSelection)
{
    if (!aAddToSelection)
        FManager.UnselectAll();
    SetSelected(true);
    Fire(OnClick);
}

void TvGridRow::DoDblClick() { Fire(OnDblClick); }

// ---------------------------------------------------------------------------------------------------

TvGridManager::TvGridManager(QTableView *aTree)
    : fTree(aTree), fStyle(std::make_unique<TvGridStyle>()), fModel(std::make_unique<TvGridModel>(*this)),
      FIVTEditLink(std::make_unique<TvVTEditLink>(*this))
{
    if (!aTree)
        throw EvAssertion(QStringLiteral("Assertion failure"));
    aTree->setModel(fModel.get());
    aTree->setItemDelegate(FIVTEditLink.get());
    aTree->setSelectionBehavior(QAbstractItemView::SelectRows);
    aTree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    aTree->setEditTriggers(QAbstractItemView::NoEditTriggers); // the grid opens its editor itself
    aTree->setSortingEnabled(false);
    aTree->setShowGrid(true);
    aTree->setWordWrap(false);
    aTree->verticalHeader()->hide();
    QHeaderView *header = aTree->horizontalHeader();
    header->show();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    QPalette palette = aTree->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Highlight, cSelectionColour);
        palette.setColor(group, QPalette::HighlightedText, Qt::black);
    }
    aTree->setPalette(palette);
    aTree->setStyle(fStyle.get()); // black grid lines

    fTreeEvents = std::make_unique<TvGridTreeEvents>(*this, *aTree);
}

TvGridManager::~TvGridManager()
{
    FIVTEditLink->CloseSilently();
    fTreeEvents.reset();
    if (fTree) {
        fTree->setStyle(nullptr);
        fTree->setModel(nullptr);
        fTree->setItemDelegate(new QStyledItemDelegate(fTree)); // the view owns its fallback delegate
    }
    while (!FRows.empty())
        FRows.pop_back();
    while (!FColumns.empty())
        FColumns.pop_back();
}

TvGridColumn *TvGridManager::AddColumn()
{
    EventsBlock block(*this);
    const int position = ColCount();
    fModel->InsertColumn(position, [&] {
        FColumns.push_back(std::unique_ptr<TvGridColumn>(new TvGridColumn(*this)));
        FColumns.back()->fIndex = position;
    });
    TvGridColumn *column = FColumns.back().get();
    column->SetName(QStringLiteral("New Column"));
    return column;
}

int TvGridManager::RemoveColumn(TvGridColumn *aColumn)
{
    const int position = aColumn ? aColumn->Index() : -1;
    if (position < 0 || position >= ColCount() || Columns(position) != aColumn)
        throw EvAssertion(QStringLiteral("Column is not in this grid"));
    EventsBlock block(*this); // the focus may move off a column that goes: no editor opens meanwhile
    FIVTEditLink->Forgetting(aColumn);
    std::unique_ptr<TvGridColumn> removed;
    fModel->RemoveColumn(position, [&] {
        removed = std::move(FColumns[size_t(position)]);
        FColumns.erase(FColumns.begin() + position);
        RenumberColumns();
    });
    return position;
}

TvGridRow *TvGridManager::AddRow()
{
    EventsBlock block(*this);
    const int position = RowCount();
    fModel->InsertRow(position, [&] {
        FRows.push_back(std::unique_ptr<TvGridRow>(new TvGridRow(*this)));
        FRows.back()->fIndex = position;
    });
    return FRows.back().get();
}

void TvGridManager::RemoveRow(TvGridRow *aRow)
{
    const int position = aRow ? aRow->Index() : -1;
    if (position < 0 || position >= RowCount() || Rows(position) != aRow)
        throw EvAssertion(QStringLiteral("Row is not in this grid"));
    EventsBlock block(*this);
    // An editor left open on a row that is going away would report its last text to a dead row.
    FIVTEditLink->Forgetting(aRow);
    aRow->ClearEvents();
    aRow->SetSelected(false);
    aRow->FFlags |= TvGridRow::cDestroying;
    std::unique_ptr<TvGridRow> removed;
    fModel->RemoveRow(position, [&] {
        removed = std::move(FRows[size_t(position)]);
        FRows.erase(FRows.begin() + position);
        RenumberRows(position);
    });
}

int TvGridManager::SelectedRowCount() const
{
    return fTree ? int(fTree->selectionModel()->selectedRows().size()) : 0;
}

void TvGridManager::UnselectAll()
{
    if (fTree)
        fTree->selectionModel()->clearSelection();
}

void TvGridManager::SortRows()
{
    if (fTree)
        fTree->viewport()->update();
}

void TvGridManager::SortRows(const TvGridRowComparer &aComparer)
{
    BlockTransmit([&] {
        const std::vector<int> order = vSortedOrder(FRows, aComparer);
        fModel->Reorder(Qt::Vertical, order, [&] {
            vReorder(FRows, order);
            RenumberRows(0);
        });
    });
}

void TvGridManager::SortColumns(const TvGridColumnComparer &aComparer)
{
    BlockTransmit([&] {
        const std::vector<int> order = vSortedOrder(FColumns, aComparer);
        fModel->Reorder(Qt::Horizontal, order, [&] {
            vReorder(FColumns, order);
            RenumberColumns();
        });
        fTreeEvents->ApplyWidths();
    });
}

void TvGridManager::blockEvents() { ++fBlockEventsCount; }

void TvGridManager::unblockEvents()
{
    if (fBlockEventsCount == 0)
        throw EvAssertion(QStringLiteral("Unbalanced unblock of grid events"));
    if (--fBlockEventsCount == 0 && fTree)
        fTree->viewport()->update();
}

void TvGridManager::TrySetFocus()
{
    if (fTree)
        fTree->setFocus(Qt::OtherFocusReason);
}

void TvGridManager::SetImages(QList<QIcon> aImages)
{
    fImages = std::move(aImages);
    if (fTree)
        fTree->viewport()->update();
}

bool TvGridManager::IsEditing() const { return FIVTEditLink->IsEditing(); }
bool TvGridManager::IsEndingEdit() const { return FIVTEditLink->IsEndingEdit(); }
TvGridRow *TvGridManager::EditedRow() const { return FIVTEditLink->EditedRow(); }
TvGridColumn *TvGridManager::EditedColumn() const { return FIVTEditLink->EditedColumn(); }
QWidget *TvGridManager::EditControl() const { return FIVTEditLink->EditControl(); }

bool TvGridManager::EditCell(TvGridRow *aRow, TvGridColumn *aColumn)
{
    if (!aRow || !aColumn || !CanEdit(aRow->Index(), aColumn->Index()))
        return false;
    if (FIVTEditLink->IsEditingCell(aRow, aColumn))
        return true;
    EndEdit();
    const QModelIndex cell = fModel->index(aRow->Index(), aColumn->Index());
    if (fTree->currentIndex() != cell) {
        // The focus change opens the editor.
        FocusCell(cell.row(), cell.column(), true);
        return FIVTEditLink->IsEditingCell(aRow, aColumn);
    }
    fTree->edit(cell);
    if (!FIVTEditLink->IsEditingCell(aRow, aColumn))
        return false;
    FIVTEditLink->BeginEdit();
    return true;
}

void TvGridManager::EndEdit() { FIVTEditLink->EndEdit(); }

void TvGridManager::CancelEdit() { FIVTEditLink->CancelEdit(); }

void TvGridManager::ApplyColumnWidth(const TvGridColumn &aColumn)
{
    if (fTree && aColumn.Index() >= 0)
        fTree->horizontalHeader()->resizeSection(aColumn.Index(), aColumn.Width());
}

void TvGridManager::RenumberRows(int aFrom)
{
    for (size_t i = size_t(aFrom); i < FRows.size(); ++i)
        FRows[i]->fIndex = int(i);
}

void TvGridManager::RenumberColumns()
{
    for (size_t i = 0; i < FColumns.size(); ++i)
        FColumns[i]->fIndex = int(i);
}

bool TvGridManager::CanEdit(int aRow, int aColumn) const
{
    return !EventsBlocked() && fTree && fTree->isVisible() && aRow >= 0 && aRow < RowCount() && aColumn >= 0 &&
           aColumn < ColCount() && Columns(aColumn)->IsTabStop();
}

void TvGridManager::FocusCell(int aRow, int aColumn, bool aSelectRow)
{
    if (!fTree)
        return;
    QItemSelectionModel *selection = fTree->selectionModel();
    const QModelIndex cell = fModel->index(aRow, aColumn);
    // Moving to another row selects it, as moving with the arrow keys does; within a row the
    // selection stays as it is.
    const bool sameRow = selection->currentIndex().isValid() && selection->currentIndex().row() == aRow;
    selection->setCurrentIndex(cell, sameRow || !aSelectRow
                                         ? QItemSelectionModel::NoUpdate
                                         : QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TvGridManager::MoveToNextEditableCell(int aStep)
{
    if (!fTree || std::none_of(FColumns.begin(), FColumns.end(), [](const auto &c) { return c->IsTabStop(); }))
        return;
    const QModelIndex current = fTree->currentIndex();
    int row = current.isValid() ? current.row() : (aStep > 0 ? 0 : RowCount() - 1);
    int column = current.isValid() ? current.column() : (aStep > 0 ? -1 : ColCount());
    for (;;) {
        column += aStep;
        if (column >= ColCount()) {
            column = 0;
            ++row;
        } else if (column < 0) {
            column = ColCount() - 1;
            --row;
        }
        if (row < 0 || row >= RowCount())
            return; // the first or last editable cell keeps the focus
        if (Columns(column)->IsTabStop()) {
            FocusCell(row, column, true);
            EditCell(Rows(row), Columns(column));
            return;
        }
    }
}

void TvGridManager::MoveDown()
{
    if (!fTree)
        return;
    const QModelIndex current = fTree->currentIndex();
    if (!current.isValid() || current.row() + 1 >= RowCount())
        return;
    FocusCell(current.row() + 1, current.column(), true);
    EditCell(Rows(current.row() + 1), Columns(current.column()));
}
