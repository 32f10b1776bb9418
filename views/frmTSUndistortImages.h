#pragma once

#include "mesh/vekRadioPattern.h"

#include <QDialog>

#include <memory>
#include <vector>

class QAction;
class QListWidget;
class QLabel;
class QPushButton;
class QToolBar;
class TvFlatUndistorter;
class TvImage;
class TvImageContainer;

// The check list of the rectification choice: one entry per image, ticked when it can be rectified
// and has no rectified picture yet, enabled only when it can be rectified.
class TvUndistortListView : public TvRadio
{
public:
    explicit TvUndistortListView(QListWidget &aCheckListBox);
    ~TvUndistortListView() override;

    void setImageContainer(TvImageContainer *aImageContainer);
    static TvImage *ImageAt(const QListWidget &aList, int aRow);

private:
    void fill();

    TvImageContainer *fImageContainer = nullptr;
    QListWidget &fCheckListBox;
};

// "Select images for undistortion": ticks images and hands them to the undistortion queue.
class Tfrm_TSUndistortImages : public QDialog
{
public:
    explicit Tfrm_TSUndistortImages(QWidget *aParent = nullptr);
    ~Tfrm_TSUndistortImages() override;

    void setImageContainer(TvImageContainer *aImageContainer);
    void setUndistorter(TvFlatUndistorter *aUndistorter);

    void SelectAll();
    void SelectNone();
    // Asks about images rectified before, refuses frames whose markers are out of order, queues the
    // rest in list order and closes.
    void OKClick();
    void UpdateActions();

    QToolBar *ToolBar;
    QAction *actnSelectAll;
    QAction *actnSelectNone;
    QListWidget *chkBxSelectImagesForUndistortion;
    QPushButton *btnOK;
    // Says what keeps OK greyed.
    QLabel *lblWhyGreyed = nullptr;
    QAction *actnAddImagesToUndistortQueue;

protected:
    bool eventFilter(QObject *aWatched, QEvent *aEvent) override;

private:
    bool onCheckBox(int aRow, const QPoint &aPos) const;

    TvImageContainer *fImageContainer = nullptr;
    TvFlatUndistorter *fUndistorter = nullptr;
    std::unique_ptr<TvUndistortListView> fUndistortListView;
    int fLastItemClickedIdx = -1;
};

extern Tfrm_TSUndistortImages *frm_TSUndistortImages;
