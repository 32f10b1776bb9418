#include "frmDataEntryRow.h"

#include "vekTemplateGrids.h"

#include "items/vekIntervalItems.h"
#include "logformats/vekTemplates.h"
#include "project/vekKRProject.h"
#include "widgets/vekGridKit.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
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

TvTemplateEntryView::~TvTemplateEntryView() { StopListeningToAll(); }

void TvTemplateEntryView::init(TvRadio *aItem, const QUuid &aDataMarkerGUID)
{
    fItem = aItem;
    ListenTo(aItem);
    if (!fProject)
        return;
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
            row->SetOnEdited([this, column](TvGridRow *, int, QWidget *aEditControl) {
                // What is typed stays in the editor until the edit ends; then it is stored once.
                if (fGridManager.IsEndingEdit() && fItem && vTemplateCells::StoreEdited(templateRow(), column, aEditControl))
                    saveItem();
            });
        }
    }
    fGridManager.SortRows();
}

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
    QFont font = VirtualStringTree1->font();
    font.setPointSize(cFontPointSize);
    VirtualStringTree1->setFont(font);
    btnDone = new QPushButton(QStringLiteral("Done"), this);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnDone);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(VirtualStringTree1);
    layout->addLayout(buttons);
    connect(btnDone, &QPushButton::clicked, this, [this] { btnDoneClick(); });

    fGridManager = std::make_unique<TvGridManager>(VirtualStringTree1);
    VirtualStringTree1->verticalHeader()->setMinimumSectionSize(1);
    VirtualStringTree1->verticalHeader()->setDefaultSectionSize(cRowHeight);
    VirtualStringTree1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    TvGridColumn *name = fGridManager->AddColumn();
    name->SetName(QStringLiteral("Column name"));
    name->SetIsTabStop(false);
    TvGridColumn *value = fGridManager->AddColumn();
    value->SetName(QStringLiteral("Value"));
    value->SetIsTabStop(true);
    fitColumns();
}

void Tfrm_DataEntryRow::fitColumns()
{
    // The grid's width is known once the window is laid out: the names take half of it, the values
    // the rest.
    layout()->activate();
    const int clientWidth = VirtualStringTree1->viewport()->width();
    TvGridColumn *name = fGridManager->Columns(cNameColumn);
    name->SetWidth(clientWidth / 2 - 20);
    fGridManager->Columns(cValueColumn)->SetWidth(clientWidth - name->Width() - 20);
}

Tfrm_DataEntryRow::~Tfrm_DataEntryRow()
{
    fDIGridEntryView.reset();
    fIEGridEntryView.reset();
    fGridManager.reset();
}

void Tfrm_DataEntryRow::setImageElement(TvImageElement *aElement)
{
    fImageElement = aElement;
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
    firstShow();
}

void Tfrm_DataEntryRow::firstShow()
{
    if (fActivated)
        return;
    fActivated = true;
    if (QScreen *desktop = screen()) {
        const QRect area = desktop->availableGeometry();
        resize(width(), area.height() / 2);
        move(area.left() + (area.width() - frameGeometry().width()) / 2, area.top());
    }
    fitColumns();
    fGridManager->TrySetFocus();
}

void Tfrm_DataEntryRow::done(int aResult)
{
    fGridManager->EndEdit();
    QDialog::done(aResult);
}
