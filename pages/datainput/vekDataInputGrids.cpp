/*
 * Implements the page's template-tab and data-entry-form seams. The tabs forward every call to a
 * grid syncer built for the Data Input page. The form is built fresh for each element against the
 * project at that moment, and is shown modally only when it has rows.
 */
#include "vekDataInputGrids.h"

#include "frmDataEntryRow.h"
#include "platform/vekUiServices.h"

TvDataInputTemplateTabs::TvDataInputTemplateTabs(QTabWidget *aPageControl,
                                                 std::function<void(TvDataMarker *)> aOnUserChoseDataMarker)
    : fSyncer(aPageControl, TvTemplateGridPage::gpDataInput)
{
    // The callback is moved into the syncer, and this class keeps no copy of it.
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

// The project is fetched at each ShowEditForm call rather than held, so a form always uses the
// current one.
TvDataEntryRowForms::TvDataEntryRowForms(std::function<TvKRProject *()> aProject) : fProject(std::move(aProject)) {}

namespace {
template <typename T>
void showForm(QWidget *aOwner, TvKRProject *aProject, T *aItem, void (Tfrm_DataEntryRow::*aSet)(T *))
{
    // With no project or no element, no form is built at all.
    if (!aProject || !aItem)
        return;
    Tfrm_DataEntryRow form(aOwner, aProject);
    (form.*aSet)(aItem);
    // An element with nothing to edit opens no dialog; the form is discarded unseen.
    if (form.HasRows())
        vUi().ExecDialog(form);
}
} // namespace

void TvDataEntryRowForms::ShowEditForm(QWidget *aOwner, TvImageElement *aElement)
{
    showForm(aOwner, fProject(), aElement, &Tfrm_DataEntryRow::setImageElement);
}

void TvDataEntryRowForms::ShowEditForm(QWidget *aOwner, TvDiscreteInterval *aInterval)
{
    showForm(aOwner, fProject(), aInterval, &Tfrm_DataEntryRow::setDiscreteInterval);
}
