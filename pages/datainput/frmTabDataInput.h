#pragma once

#include "unitNotifiers.h"
#include "vekDataInputLink.h"

#include "picture/vekGraphicsNodes.h"

#include <QComboBox>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <vector>

class QAction;
class QLabel;
class QTabWidget;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;
class TvDataMarker;
class TvDataMarkerContainer;
class TvImageParamsViewSyncer;
class TvModel;
class TvTKEdit;
class TvUndistortedImageView;
class TvaGraphicsArea;

// The combo box of the Data Input page and of the main window's image choosers: turning the mouse
// wheel over it changes nothing, so scrolling the page never changes a choice by accident.
class TComboBox : public QComboBox
{
public:
    using QComboBox::QComboBox;

protected:
    void wheelEvent(QWheelEvent *aEvent) override;
};

// The template grid tabs under the picture, one per template of the log format. The page keeps
// them behind this seam: it brings the tab of a data marker to the front, and the visibility list
// switches the grids between all columns and the user's own.
class TvTemplateTabs
{
public:
    virtual ~TvTemplateTabs() = default;
    virtual void setProjectContainer(TvKRProjectContainer *aContainer) = 0;
    // Brings the tab of the marker's template to the front; nothing for none.
    virtual void SetActiveTab(TvDataMarker *aDataMarker) = 0;
    virtual bool ShowUserDefinedColumnsOnly() const = 0;
    virtual void setShowUserDefinedColumnsOnly(bool aValue) = 0;
};

// The "Data Entry" form in which the template values of a newly placed or double-clicked element
// are typed. It is shown modally, owned by aOwner, only when the element has rows to edit.
class TvDataEntryForms
{
public:
    virtual ~TvDataEntryForms() = default;
    virtual void ShowEditForm(QWidget *aOwner, TvImageElement *aElement) = 0;
    virtual void ShowEditForm(QWidget *aOwner, TvDiscreteInterval *aInterval) = 0;
};

// The selected elements of the picture, each once, for deletion and for resetting structures.
class TvImageElementSelectionTracker : public TvKRProjectChangeNotifier
{
public:
    void addToSelectedList(TvImageElement *aElement);
    void removeFromSelectedList(TvImageElement *aElement);
    bool SelectedListEmpty() const { return fSelectedElements.empty(); }
    const std::vector<TvImageElement *> &SelectedElements() const { return fSelectedElements; }
    // Removes every selected element from the project through the log of its kind, the last in
    // element order first. The ends of a discrete interval go only with the interval.
    void DeleteSelectedElements();
    // Every selected structure is placed afresh at its marker, and written.
    void ResetSelectedStructures();

private:
    std::vector<TvImageElement *> fSelectedElements;
};

class TvDiscreteIntervalSelectionTracker : public TvKRProjectChangeNotifier
{
public:
    void addToSelectedList(TvDiscreteInterval *aInterval);
    void removeFromSelectedList(TvDiscreteInterval *aInterval);
    bool SelectedListEmpty() const { return fSelectedElements.empty(); }
    const std::vector<TvDiscreteInterval *> &SelectedElements() const { return fSelectedElements; }
    // Removes the selected intervals, the last selected first.
    void DeleteSelectedElements();

private:
    std::vector<TvDiscreteInterval *> fSelectedElements;
};

// The combo box that chooses the data marker the next Shift+click places: "<None>" and the log
// format's markers in their order. A hidden marker cannot be the active one.
class TvDataMarkerSelector : public TvKRProjectChangeNotifier
{
public:
    TvDataMarkerSelector(QComboBox &aComboBox, std::function<void(TvDataMarker *)> aOnActiveChange);
    ~TvDataMarkerSelector() override;

    TvDataMarker *DataMarker() const { return fDataMarker; }
    void setDataMarker(TvDataMarker *aDataMarker);
    void setDataMarkerContainer(TvDataMarkerContainer *aContainer);
    void sync();

protected:
    void doProjectChange() override;
    void doReceive(TvRadio *aSender) override;

private:
    QComboBox &fComboBox;
    TvDataMarkerContainer *fDataMarkerContainer = nullptr;
    TvDataMarker *fDataMarker = nullptr;
    std::vector<TvDataMarker *> fListenedMarkers;
    std::function<void(TvDataMarker *)> fOnActiveChange;
    bool fSettingDataMarker = false;
};

// The "Visibility" list: the blue line, the channel dividers and the grids' column switch under
// "UI Elements", and one row per data marker under "Data markers". A click anywhere on a row
// toggles it; its check box only shows the state.
class TvDataMarkerVisibilitySelector : public TvKRProjectChangeNotifier
{
public:
    // aLayers are the picture's E-frame and tray-divider layers; aTabs may be none.
    TvDataMarkerVisibilitySelector(QTreeWidget &aListView, TvaControl &aBlueLine, TvaControl &aDividers,
                                   std::function<TvTemplateTabs *()> aTabs);
    ~TvDataMarkerVisibilitySelector() override;

    void setDataMarkerContainer(TvDataMarkerContainer *aContainer);
    void SelectAll();
    void SelectNone();
    bool CanSelectAll() const;
    bool CanSelectNone() const;
    void sync();
    // A click on the row of the item, as the mouse makes it.
    void ClickRow(QTreeWidgetItem *aItem);

    QTreeWidgetItem *BlueLineItem() const { return fBlueLineItem; }
    QTreeWidgetItem *CoreChannelItem() const { return fCoreChannelItem; }
    QTreeWidgetItem *UserDefinedColsItem() const { return fUserDefinedColsItem; }
    QTreeWidgetItem *MarkerItem(const TvDataMarker *aDataMarker) const;

protected:
    void doProjectChange() override;
    void doReceive(TvRadio *aSender) override;

private:
    void setAll(bool aVisible);
    std::vector<QTreeWidgetItem *> rows() const;

    QTreeWidget &fListView;
    TvaControl &fBlueLine;
    TvaControl &fDividers;
    std::function<TvTemplateTabs *()> fTabs;
    TvDataMarkerContainer *fDataMarkerContainer = nullptr;
    std::vector<TvDataMarker *> fListenedMarkers;
    QTreeWidgetItem *fUIGroup = nullptr;
    QTreeWidgetItem *fMarkerGroup = nullptr;
    QTreeWidgetItem *fBlueLineItem = nullptr;
    QTreeWidgetItem *fCoreChannelItem = nullptr;
    QTreeWidgetItem *fUserDefinedColsItem = nullptr;
    bool fSyncing = false;
};

// The Data Input page: the rectified picture of the active image with every logged element on it,
// the image's parameter strip, the choice of the data marker to place, the visibility list, the
// template grid tabs, and the mouse gestures and keys with which a geologist logs the tray.
class Tfrm_TabDataInput : public QWidget, public TvDataInputLink
{
public:
    explicit Tfrm_TabDataInput(QWidget *aParent = nullptr);
    ~Tfrm_TabDataInput() override;

    void setModel(TvModel *aModel);
    // The grids under the picture and the data-entry form, built apart from the page.
    void setTemplateTabs(std::unique_ptr<TvTemplateTabs> aTabs);
    TvTemplateTabs *TemplateTabs() const { return fTemplateTabSyncer.get(); }
    void setDataEntryForms(std::unique_ptr<TvDataEntryForms> aForms);
    // Enables every action from the model's state; runs when the GUI is idle.
    void UpdateActions();

    // Places an item of the active data marker at the control position; see the .cpp.
    void placeItemInImage(int X, int Y);

    // TvDataInputLink
    TvDataMarker *activeDataMarker() const override;
    void addToSelectedList(TvImageElement *aElement) override;
    void removeFromSelectedList(TvImageElement *aElement) override;
    void addToSelectedList(TvDiscreteInterval *aInterval) override;
    void removeFromSelectedList(TvDiscreteInterval *aInterval) override;
    void showEditForm(TvImageElement *aElement) override;
    void showEditForm(TvDiscreteInterval *aInterval) override;
    void ShowDataInputPage() override;
    void ShowDepthLogPage() override;
    void CoreEditEnded(TvImageElement *aElement) override;
    void ValueLeftInBox(TvImageElement *aElement) override;

    // The commands.
    void DeleteSelected();
    void TakeScreenshot();
    void ChangeLoggedInUser();
    // The picture as on screen: the part of the control the scaled picture covers.
    QImage ScreenshotImage() const;

    TComboBox *cbxChannels;
    TComboBox *cbxCoreDiam;
    TvTKEdit *edtCoreOffset;
    TComboBox *cbxCalibrationMode;
    TvTKEdit *edtLoggedInUser;
    TComboBox *cbxDataMarkerSelect;
    QTreeWidget *lvDataMarkerVisibility;
    TvaGraphicsArea *vaGraphicsArea1;
    QLabel *lblPictureMessage;
    // Why the offset typed in the strip is refused, with the largest one allowed; hidden while not.
    QLabel *lblCoreOffsetRefusal;
    QTabWidget *PageControl1;
    QAction *actnDeleteSelected;
    QAction *actnTakeScreenshot;
    QAction *actnChangeLoggedInUser;
    QAction *actnVizSelectAll;
    QAction *actnVizSelectNone;

    TvUndistortedImageView &UImageView() const { return *fUImageView; }
    TvDataMarkerSelector &DataMarkerSelector() const { return *fDataMarkerSelector; }
    TvDataMarkerVisibilitySelector &VisibilitySelector() const { return *fVisibilitySelector; }
    TvImageElementSelectionTracker &IESelectionTracker() const { return *fIESelectionTracker; }
    TvDiscreteIntervalSelectionTracker &DISelectionTracker() const { return *fDISelectionTracker; }

private:
    void onMouseDown(Qt::MouseButton aButton, TvShiftState aShift, int X, int Y);
    void onKeyPress(QKeyEvent *aEvent);
    // The data-entry form asked for during a press (an element placed or double-clicked) waits
    // for the press to end: a modal form opened inside it would leave the picture with a held
    // handle, its mouse focus and its edge-scroll timer.
    template <typename T>
    void showEditFormAfterPress(T *aElement);
    void openPendingEditForm();
    void writeValuesLeftInBoxes();
    bool eventFilter(QObject *aWatched, QEvent *aEvent) override;
    void showPictureMessage();
    TvKRProject *project() const;
    template <typename F>
    void guarded(F &&aBody);

    TvModel *fModel = nullptr;
    // Core blocks and spacers whose boxes went with their views before the value typed was
    // written; each leaves the list should it be freed first. Declared before the views, whose
    // boxes may still go as the page is taken down.
    std::vector<TvImageElement *> fLeftInBoxes;
    TvRadio fLeftInBoxesWatch;
    std::unique_ptr<TvImageElementSelectionTracker> fIESelectionTracker;
    std::unique_ptr<TvDiscreteIntervalSelectionTracker> fDISelectionTracker;
    std::unique_ptr<TvUndistortedImageView> fUImageView;
    std::unique_ptr<TvImageParamsViewSyncer> fParamsViewSyncer;
    std::unique_ptr<TvTemplateTabs> fTemplateTabSyncer;
    std::unique_ptr<TvDataMarkerSelector> fDataMarkerSelector;
    std::unique_ptr<TvDataMarkerVisibilitySelector> fVisibilitySelector;
    std::unique_ptr<TvDataEntryForms> fDataEntryForms;
    // The element whose form opens once the press ends, by its project and identity; none while
    // nothing waits. Only one of the two is set.
    TvImageElement *fPendingElement = nullptr;
    TvDiscreteInterval *fPendingInterval = nullptr;
    // Clears the pending element should it be freed before its form opens.
    TvRadio fPendingWatch;
    // A calculation of the core waits for the event that ended an edit of it to be over.
    bool fCalculationQueued = false;
    bool fPressing = false;
    QTimer fIdleTimer;
};

extern Tfrm_TabDataInput *frm_TabDataInput;
