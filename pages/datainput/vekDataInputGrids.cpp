#include "vekDataInputGrids.h"

#include "frmDataEntryRow.h"
#include "items/vekIntervalItems.h"
#include "picture/vekGraphicsArea.h"
#include "platform/vekUiServices.h"

#include <cmath>

TvDataInputTemplateTabs::TvDataInputTemplateTabs(QTabWidget *aPageControl,
                                                 std::function<void(TvDataMarker *)> aOnUserChoseDataMarker)
    : fSyncer(aPageControl, TvTemplateGridPage::gpDataInput)
{
    fSyncer.SetOnUserChoseDataMarker(std::move(aOnUserChoseDataMarker));
}

void TvDataInputTemplateTabs::setProjectContainer(TvKRProjectContainer *aContainer)
{
    fSyncer.setProjectContainer(aContainer);
}

void TvDataInputTemplateTabs::SetActiveTab(TvDataMarker *aDataMarker) { fSyncer.SetActiveTab(aDataMarker); }

bool TvDataInputTemplateTabs::ShowUserDefinedColumnsOnly() const { return fSyncer.ShowUserDefinedColumnsOnly(); }

void TvDataInputTemplateTabs::setShowUserDefinedColumnsOnly(bool aValue)
{
    fSyncer.setShowUserDefinedColumnsOnly(aValue);
}

TvDataEntryRowForms::TvDataEntryRowForms(std::function<TvKRProject *()> aProject, TvaGraphicsArea *aPicture)
    : fProject(std::move(aProject)), fPicture(aPicture)
{
}

namespace {
template <typename T>
void showForm(QWidget *aOwner, TvKRProject *aProject, T *aItem, void (Tfrm_DataEntryRow::*aSet)(T *),
              const QRect &aAnchor)
{
    if (!aProject || !aItem)
        return;
    Tfrm_DataEntryRow form(aOwner, aProject);
    (form.*aSet)(aItem);
    form.setAnchor(aAnchor);
    if (form.HasRows())
        vUi().ExecDialog(form);
}
} // namespace

QRect TvDataEntryRowForms::onScreen(std::initializer_list<RvFPoint> aBitmapPoints) const
{
    if (!fPicture)
        return {};
    // A handle's reach round each point, so that the pop-up stands clear of what the user clicked.
    constexpr int cReach = 12;
    QRect rect;
    for (const RvFPoint &point : aBitmapPoints) {
        const RvFPoint control = fPicture->BitmapToControl(point);
        const QPoint global = fPicture->viewport()->mapToGlobal(QPoint(int(std::lround(control.X)), int(std::lround(control.Y))));
        rect |= QRect(global - QPoint(cReach, cReach), QSize(2 * cReach, 2 * cReach));
    }
    return rect;
}

void TvDataEntryRowForms::ShowEditForm(QWidget *aOwner, TvImageElement *aElement)
{
    showForm(aOwner, fProject(), aElement, &Tfrm_DataEntryRow::setImageElement,
             aElement ? onScreen({aElement->ImagePosition()}) : QRect());
}

void TvDataEntryRowForms::ShowEditForm(QWidget *aOwner, TvDiscreteInterval *aInterval)
{
    showForm(aOwner, fProject(), aInterval, &Tfrm_DataEntryRow::setDiscreteInterval,
             aInterval ? onScreen({aInterval->StartPoint().ImagePosition(), aInterval->EndPoint().ImagePosition()})
                       : QRect());
}
