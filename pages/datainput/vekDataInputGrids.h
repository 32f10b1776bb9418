#pragma once

#include "frmTabDataInput.h"
#include "vekTemplateGrids.h"

#include <functional>

class TvKRProject;
class TvaGraphicsArea;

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
    // The pop-up opens beside the element as aPicture shows it, when one is given.
    explicit TvDataEntryRowForms(std::function<TvKRProject *()> aProject, TvaGraphicsArea *aPicture = nullptr);

    void ShowEditForm(QWidget *aOwner, TvImageElement *aElement) override;
    void ShowEditForm(QWidget *aOwner, TvDiscreteInterval *aInterval) override;

private:
    // The screen rectangle round the image points, as the picture shows them; empty without one.
    QRect onScreen(std::initializer_list<RvFPoint> aBitmapPoints) const;

    std::function<TvKRProject *()> fProject;
    TvaGraphicsArea *fPicture;
};
