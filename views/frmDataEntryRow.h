#pragma once

#include "mesh/vekRadioPattern.h"

#include <QDialog>
#include <QUuid>

#include <memory>

class QPushButton;
class QTableView;
class TvDiscreteInterval;
class TvGridManager;
class TvImageElement;
class TvKRProject;
class TvTemplateRow;

// The rows of the "Data Entry" pop-up for one logged item: one row per user-defined column of every
// template of the item's data marker, in template and column order. Each finished edit is stored in
// the item's template row and written to the project's file at once.
class TvTemplateEntryView : public TvRadio
{
public:
    ~TvTemplateEntryView() override;

protected:
    TvTemplateEntryView(TvGridManager &aGridManager, TvKRProject *aProject);
    // Listens to aItem and adds the rows of the templates of the marker with that GUID.
    void init(TvRadio *aItem, const QUuid &aDataMarkerGUID);
    virtual TvTemplateRow &templateRow() const = 0;
    virtual void saveItem() = 0;
    void doReceive(TvRadio *aSender) override;
    void doDisconnect(TvRadio *aSender) override;

    TvGridManager &fGridManager;
    TvKRProject *fProject;
    TvRadio *fItem = nullptr;
};

// The rows of an image element, or of a discrete interval (whose values are its start point's row).
template <typename I>
class TvGridEntryView final : public TvTemplateEntryView
{
public:
    TvGridEntryView(TvGridManager &aGridManager, TvKRProject *aProject, I *aItem);
    ~TvGridEntryView() override;

protected:
    TvTemplateRow &templateRow() const override;
    void saveItem() override;

private:
    I *fTypedItem;
};

using TvImageElementGridEntryView = TvGridEntryView<TvImageElement>;
using TvDiscreteIntervalGridEntryView = TvGridEntryView<TvDiscreteInterval>;

// The modal window in which the values of an item just placed are typed, one column per row, in the
// program's font. It opens beside the item it edits, below it where the screen has room and else
// above it, wholly inside the screen's available area, no taller than half of it; "Done" closes it.
class Tfrm_DataEntryRow : public QDialog
{
public:
    Tfrm_DataEntryRow(QWidget *aParent, TvKRProject *aProject);
    ~Tfrm_DataEntryRow() override;

    void setImageElement(TvImageElement *aElement);
    void setDiscreteInterval(TvDiscreteInterval *aInterval);
    // Where the item lies on the screen, in global coordinates; the window opens beside it and
    // leaves it in sight. Without one it opens centred over its parent, or on the screen.
    void setAnchor(const QRect &aGlobalRect) { fAnchor = aGlobalRect; }
    // The caller shows the window only when it has rows.
    bool HasRows() const;

    QTableView *Grid() const { return VirtualStringTree1; }
    TvGridManager &GridManager() const { return *fGridManager; }
    QPushButton *DoneButton() const { return btnDone; }

    void btnDoneClick();

protected:
    void showEvent(QShowEvent *aEvent) override;
    // An edit still open when the window closes is stored, as leaving the cell would.
    void done(int aResult) override;

private:
    void firstShow();
    void fitColumns();
    void placeBesideAnchor();

    QTableView *VirtualStringTree1;
    QPushButton *btnDone;
    TvKRProject *fProject;
    bool fActivated = false;
    QRect fAnchor;
    TvImageElement *fImageElement = nullptr;
    TvDiscreteInterval *fDiscreteInterval = nullptr;
    std::unique_ptr<TvGridManager> fGridManager;
    std::unique_ptr<TvImageElementGridEntryView> fIEGridEntryView;
    std::unique_ptr<TvDiscreteIntervalGridEntryView> fDIGridEntryView;
};
