#pragma once

#include "frmTabDataInput.h"
#include "vekTemplateGrids.h"

#include <functional>

class TvKRProject;

// The template grids under the Data Input page's picture: one tab per template of the open
// project's log format, the active image's items in each. A tab the user brings to the front makes
// its template's data marker the one the next Shift+click places.
class TvDataInputTemplateTabs : public TvTemplateTabs
{
public:
    TvDataInputTemplateTabs(QTabWidget *aPageControl, std::function<void(TvDataMarker *)> aOnUserChoseDataMarker);

    void setProjectContainer(TvKRProjectContainer *aContainer) override;
    void SetActiveTab(TvDataMarker *aDataMarker) override;
    bool ShowUserDefinedColumnsOnly() const override;
    void setShowUserDefinedColumnsOnly(bool aValue) override;

    TvTemplateTabSyncer &Syncer() { return fSyncer; }

private:
    TvTemplateTabSyncer fSyncer;
};

// The "Data Entry" pop-up of a newly placed or double-clicked element: shown modally, and only
// when the element's templates have a column the user writes.
class TvDataEntryRowForms : public TvDataEntryForms
{
public:
    explicit TvDataEntryRowForms(std::function<TvKRProject *()> aProject);

    void ShowEditForm(QWidget *aOwner, TvImageElement *aElement) override;
    void ShowEditForm(QWidget *aOwner, TvDiscreteInterval *aInterval) override;

private:
    std::function<TvKRProject *()> fProject;
};
