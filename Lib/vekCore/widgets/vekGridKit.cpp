#include "widgets/vekGridKit.h"

#include "widgets/vekGridEditing.h"
#include "widgets/vekFormsMisc.h"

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

// Every grid of the program, for the commands that end whatever edit is open (GUI thread only).
std::vector<TvGridManager *> &vGrids()
{
    static std::vector<TvGridManager *> grids;
    return grids;
}

} // namespace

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

TvGridColumn::TvGridColumn(TvGridManager &aManager) : fManager(aManager) {}

TvGridColumn::~TvGridColumn() = default;

int TvGridColumn::Index() const { return fIndex; }

void TvGridColumn::SetName(const QString &aName)
{
    FName = aName;
    int textWidth = 0;
    int captionWidth = 0;
    fManager.fModel->HeaderChanged(fIndex);
    if (QTableView *tree = fManager.Tree()) {
        textWidth = tree->horizontalHeader()->fontMetrics().horizontalAdvance(aName);
        // Twenty pixels over the plain caption fall short of a long caption in bold, as the header
        // shows the column of a selected cell: "Easting Std (Mine Grid)" lost its bracket.
        captionWidth = vSectionWidthForCaption(tree->horizontalHeader(), fIndex);
    }
    SetWidth(std::max(textWidth < 60 ? 80 : textWidth + 20, captionWidth));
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
        palette.setColor(group, QPalette::Highlight, cGridSelectionColour);
        palette.setColor(group, QPalette::HighlightedText, Qt::black);
    }
    aTree->setPalette(palette);
    aTree->setStyle(fStyle.get()); // black grid lines

    fTreeEvents = std::make_unique<TvGridTreeEvents>(*this, *aTree);
    vGrids().push_back(this);
}

TvGridManager::~TvGridManager()
{
    std::erase(vGrids(), this);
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
    if (!fTree)
        return;
    // Left to itself the view would focus the first cell, which may take no typing (a name, a
    // figure worked out by the program): a key typed at once would go nowhere.
    const auto focusFirstEditableCell = [this] {
        for (int row = 0; row < RowCount(); ++row)
            for (int column = 0; column < ColCount(); ++column)
                if (CanEdit(row, column)) {
                    FocusCell(row, column, true);
                    return;
                }
    };
    if (!fTree->currentIndex().isValid())
        focusFirstEditableCell();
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
    if (fTree->currentIndex() != cell)
        FocusCell(cell.row(), cell.column(), true);
    fTree->edit(cell);
    if (!FIVTEditLink->IsEditingCell(aRow, aColumn))
        return false;
    FIVTEditLink->BeginEdit();
    return true;
}

void TvGridManager::EndEdit() { FIVTEditLink->EndEdit(); }

void TvGridManager::CancelEdit() { FIVTEditLink->CancelEdit(); }

void vEndOpenCellEdits()
{
    // Storing a value may free grids (a tab whose rows it changes): each one is looked for again.
    const std::vector<TvGridManager *> grids = vGrids();
    for (TvGridManager *grid : grids)
        if (std::find(vGrids().begin(), vGrids().end(), grid) != vGrids().end())
            grid->EndEdit();
}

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

void TvGridManager::SetTabLeavesAtEnds(bool aValue)
{
    fTabLeavesAtEnds = aValue;
    // The view's own Tab handling would otherwise move its cursor where the grid lets the key go.
    if (fTree)
        fTree->setTabKeyNavigation(!aValue);
}

bool TvGridManager::LeaveByTab(int aStep)
{
    if (!fTabLeavesAtEnds || !fTree)
        return false;
    // The grid's key handling sees the key first: it lets it go on to the view, which passes the
    // focus along the window's Tab order as any control does.
    fTree->setFocus(Qt::OtherFocusReason);
    QKeyEvent tab(QEvent::KeyPress, aStep > 0 ? Qt::Key_Tab : Qt::Key_Backtab,
                  aStep > 0 ? Qt::NoModifier : Qt::ShiftModifier);
    QCoreApplication::sendEvent(fTree, &tab);
    return true;
}

bool TvGridManager::MoveToNextEditableCell(int aStep)
{
    if (!fTree || std::none_of(FColumns.begin(), FColumns.end(), [](const auto &c) { return c->IsTabStop(); }))
        return false;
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
            return false; // the first or last editable cell keeps the focus
        if (Columns(column)->IsTabStop()) {
            FocusCell(row, column, true);
            EditCell(Rows(row), Columns(column));
            return true;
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
