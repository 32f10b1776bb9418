/*
 * Builds a dialog whose two-column grid of names and values takes the manual template values of an
 * image element or a discrete interval. TvTemplateEntryView listens to the item and adds one grid
 * row per manual column of each template with the item's data marker. It wires each row's text,
 * painting, editor and store callbacks to vTemplateCells, while TvGridEntryView<I> supplies the
 * typed template row and the save. The dialog owns the grid manager and both views. On its first
 * show it sizes itself, places itself beside fAnchor and focuses the grid, and done ends any open
 * edit first.
 */
#include "frmDataEntryRow.h"

#include "vekTemplateGrids.h"

#include "items/vekIntervalItems.h"
#include "logformats/vekTemplates.h"
#include "project/vekKRProject.h"
#include "widgets/vekGridKit.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

namespace {
constexpr int cNameColumn = 0;
constexpr int cValueColumn = 1;
} // namespace

// ---------------------------------------------------------------------------------------------------
// Row views

TvTemplateEntryView::TvTemplateEntryView(TvGridManager &aGridManager, TvKRProject *aProject)
    : fGridManager(aGridManager), fProject(aProject)
{
}

// Stops listening so the item no longer calls into a destroyed view.
TvTemplateEntryView::~TvTemplateEntryView() { StopListeningToAll(); }

// fItem is set before any row exists, because every row callback reads it. Without a project the
// item is still listened to, but no rows are made.
void TvTemplateEntryView::init(TvRadio *aItem, const QUuid &aDataMarkerGUID)
{
    fItem = aItem;
    ListenTo(aItem);
    if (!fProject)
        return;
    // Every template with a matching data marker contributes rows, so two matching templates give
    // the rows of both.
    for (TvTemplate *aTemplate : fProject->LogFormat().TemplateContainer().Templates()) {
        if (aTemplate->DataMarkerGUID() != aDataMarkerGUID)
            continue;
        for (TvTemplateColumn *column : aTemplate->Columns()) {
            // Computed columns are the item's own business.
            if (column->AutomaticType() != TvTemplateColumn::atManual)
                continue;
            TvGridRow *row = fGridManager.AddRow();
            row->SetData(column);
            row->SetIsPickRow(column->IsList());
            // The callbacks capture this and the column, and each one checks fItem. Once
            // doDisconnect clears fItem, the value cells stay empty and editing stores nothing.
            row->SetOnGetText([this, column](TvGridRow *, int aColumn, QString &aText) {
                if (aColumn == cNameColumn)
                    aText = column->Name();
                else if (aColumn == cValueColumn && fItem)
                    aText = vTemplateCells::Text(templateRow(), column);
            });
            row->SetOnBeforePaint([this, column](TvGridRow *, int aColumn, QPainter &aCanvas, const QRect &aRect) {
                if (aColumn == cValueColumn && fItem)
                    vTemplateCells::PaintInvalid(templateRow(), column, aCanvas, aRect);
            });
            row->SetOnAfterPrepareEdit([this, column](TvGridRow *, int, QWidget *aEditControl) {
                if (fItem)
                    vTemplateCells::PrepareEditor(templateRow(), column, aEditControl);
            });
            // Edits are stored only at the end of an edit, and the item is saved only when
            // StoreEdited reports that it stored something.
            row->SetOnEdited([this, column](TvGridRow *, int, QWidget *aEditControl) {
                // What is typed stays in the editor until the edit ends; then it is stored once.
                if (fGridManager.IsEndingEdit() && fItem && vTemplateCells::StoreEdited(templateRow(), column, aEditControl))
                    saveItem();
            });
        }
    }
    // Sorts once, after every matching template has added its rows.
    fGridManager.SortRows();
}

// Any broadcast from the item only repaints the viewport, so the value cells re-read their text;
// no rows are rebuilt.
void TvTemplateEntryView::doReceive(TvRadio *)
{
    if (QTableView *grid = fGridManager.Tree())
        grid->viewport()->update();
}

void TvTemplateEntryView::doDisconnect(TvRadio *aSender)
{
    if (aSender == fItem)
        fItem = nullptr;
}

template <typename I>
TvGridEntryView<I>::TvGridEntryView(TvGridManager &aGridManager, TvKRProject *aProject, I *aItem)
    : TvTemplateEntryView(aGridManager, aProject), fTypedItem(aItem)
{
    // fTypedItem is set before init runs, so the callbacks that init wires can already reach the
    // typed row.
    init(aItem, vTemplateItems::DataMarkerGUID(*aItem));
}

template <typename I>
TvGridEntryView<I>::~TvGridEntryView()
{
    StopListeningToAll();
}

template <typename I>
TvTemplateRow &TvGridEntryView<I>::templateRow() const
{
    return vTemplateItems::TemplateRow(*fTypedItem);
}

template <typename I>
void TvGridEntryView<I>::saveItem()
{
    vTemplateItems::Save(*fTypedItem, fProject);
}

// The members are defined only in this file, so only these two item types can be used.
template class TvGridEntryView<TvImageElement>;
template class TvGridEntryView<TvDiscreteInterval>;

// ---------------------------------------------------------------------------------------------------
// The window

Tfrm_DataEntryRow::Tfrm_DataEntryRow(QWidget *aParent, TvKRProject *aProject)
    : QDialog(aParent), fProject(aProject)
{
    setWindowTitle(QStringLiteral("Data Entry"));
    resize(654, 292);
    VirtualStringTree1 = new QTableView(this);
    btnDone = new QPushButton(QStringLiteral("Done"), this);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnDone);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(VirtualStringTree1);
    layout->addLayout(buttons);
    connect(btnDone, &QPushButton::clicked, this, [this] { btnDoneClick(); });

    fGridManager = std::make_unique<TvGridManager>(VirtualStringTree1);
    // The values are one control of the window: Tab from the last one goes on to Done.
    fGridManager->SetTabLeavesAtEnds(true);
    // Lowers the header's minimum so it cannot raise the font-based row height set below.
    VirtualStringTree1->verticalHeader()->setMinimumSectionSize(1);
    // Rows with room round the text, in whatever size the program's font is.
    VirtualStringTree1->verticalHeader()->setDefaultSectionSize(VirtualStringTree1->fontMetrics().height() * 2);
    VirtualStringTree1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    TvGridColumn *name = fGridManager->AddColumn();
    name->SetName(QStringLiteral("Column name"));
    // Only the value column takes Tab, so Tab moves from value to value.
    name->SetIsTabStop(false);
    TvGridColumn *value = fGridManager->AddColumn();
    value->SetName(QStringLiteral("Value"));
    value->SetIsTabStop(true);
    // Before the window is shown these widths are a first guess; firstShow fits the columns again
    // after placing the window.
    fitColumns();
}

void Tfrm_DataEntryRow::fitColumns()
{
    // The grid's width is known once the window is laid out: the names take half of it, the values
    // the rest.
    layout()->activate();
    const int clientWidth = VirtualStringTree1->viewport()->width();
    TvGridColumn *name = fGridManager->Columns(cNameColumn);
    // For example, a viewport 600 wide gives the names 280 and the values 600 - 280 - 20 = 300.
    name->SetWidth(clientWidth / 2 - 20);
    fGridManager->Columns(cValueColumn)->SetWidth(clientWidth - name->Width() - 20);
}

Tfrm_DataEntryRow::~Tfrm_DataEntryRow()
{
    // The views hold a reference to the grid manager, so they are destroyed before it.
    fDIGridEntryView.reset();
    fIEGridEntryView.reset();
    fGridManager.reset();
}

void Tfrm_DataEntryRow::setImageElement(TvImageElement *aElement)
{
    fImageElement = aElement;
    // A null element drops the view and leaves fImageElement null.
    fIEGridEntryView = aElement ? std::make_unique<TvImageElementGridEntryView>(*fGridManager, fProject, aElement)
                                : nullptr;
}

void Tfrm_DataEntryRow::setDiscreteInterval(TvDiscreteInterval *aInterval)
{
    fDiscreteInterval = aInterval;
    fDIGridEntryView = aInterval ? std::make_unique<TvDiscreteIntervalGridEntryView>(*fGridManager, fProject, aInterval)
                                 : nullptr;
}

bool Tfrm_DataEntryRow::HasRows() const { return fGridManager->RowCount() > 0; }

void Tfrm_DataEntryRow::btnDoneClick() { close(); }

void Tfrm_DataEntryRow::showEvent(QShowEvent *aEvent)
{
    QDialog::showEvent(aEvent);
    // The base handler runs first, and fActivated limits the setup to the first show.
    firstShow();
}

void Tfrm_DataEntryRow::firstShow()
{
    if (fActivated)
        return;
    fActivated = true;
    placeBesideAnchor();
    fitColumns();
    fGridManager->TrySetFocus();
}

void Tfrm_DataEntryRow::placeBesideAnchor()
{
    // The target is the anchor's centre, else the centre of the parent's top-level frame, else
    // (0,0), which is never used to pick a screen.
    const QPoint target = fAnchor.isValid()         ? fAnchor.center()
                          : parentWidget() != nullptr ? parentWidget()->window()->frameGeometry().center()
                                                      : QPoint();
    // With neither an anchor nor a parent, or off every screen, the dialog falls back to its own
    // screen.
    QScreen *desktop = fAnchor.isValid() || parentWidget() ? QGuiApplication::screenAt(target) : nullptr;
    if (!desktop)
        desktop = screen();
    if (!desktop)
        return;
    const QRect area = desktop->availableGeometry();
    // The window manager's frame round the window: known once it has framed it, else a guess of a
    // title bar, so that the frame, not only the window, stays on the screen.
    QMargins frame(geometry().left() - frameGeometry().left(), geometry().top() - frameGeometry().top(),
                   frameGeometry().right() - geometry().right(), frameGeometry().bottom() - geometry().bottom());
    if (frame.isNull())
        frame = QMargins(0, style()->pixelMetric(QStyle::PM_TitleBarHeight), 0, 0);

    // As tall as its rows ask, up to half the screen.
    layout()->activate();
    const int rows = fGridManager->RowCount();
    // The window's chrome plus one default-height section per row. For example, a window 292 high
    // with a 240 viewport and 5 rows of 30 gives 52 + 150 = 202.
    const int natural = height() - VirtualStringTree1->viewport()->height() +
                        rows * VirtualStringTree1->verticalHeader()->defaultSectionSize();
    const int widest = area.width() - frame.left() - frame.right();
    // Keeping tallest at or above the minimum keeps std::clamp's bounds in order on short screens.
    const int tallest = std::max(minimumSizeHint().height(), area.height() / 2 - frame.top() - frame.bottom());
    resize(std::min(width(), widest), std::clamp(natural, minimumSizeHint().height(), tallest));
    const QSize outer(width() + frame.left() + frame.right(), height() + frame.top() + frame.bottom());

    QPoint topLeft; // of the frame
    if (fAnchor.isValid()) {
        // Below the item, clear of it; above it when the screen has no room below.
        constexpr int cGap = 12;
        topLeft = QPoint(fAnchor.center().x() - outer.width() / 2, fAnchor.bottom() + cGap);
        // QRect's bottom is inclusive, hence the + 1.
        if (topLeft.y() + outer.height() > area.bottom() + 1)
            topLeft.setY(fAnchor.top() - cGap - outer.height());
    } else {
        // With no anchor, the frame is centred on the parent window, or else on the screen's
        // available area.
        topLeft = (parentWidget() ? target : area.center()) - QPoint(outer.width() / 2, outer.height() / 2);
    }
    // The max keeps the upper bound from falling below area.left(), so a frame wider than the area
    // is pinned to the left edge.
    topLeft.setX(std::clamp(topLeft.x(), area.left(), std::max(area.left(), area.right() + 1 - outer.width())));
    topLeft.setY(std::clamp(topLeft.y(), area.top(), std::max(area.top(), area.bottom() + 1 - outer.height())));
    // A window's position is that of its frame.
    move(topLeft);
}

void Tfrm_DataEntryRow::done(int aResult)
{
    // Ending the edit first lets a value still in the editor reach the grid's edited callback,
    // which stores it before the dialog closes.
    fGridManager->EndEdit();
    QDialog::done(aResult);
}
