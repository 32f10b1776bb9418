#pragma once

#include "mesh/vekRadioPattern.h"

#include <QAbstractTableModel>
#include <QSet>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <vector>

class QAction;
class QMenu;
class QTableView;
class QToolBar;
class TvImage;
class TvImageContainer;
class TvKRProject;
class TvKRProjectContainer;
class TvModel;

// The rows of the Summary list: one per image of the container, in its order. Rows follow the
// container by moves, inserts and removes, never by a reset, so the selection and the scroll
// position survive every change.
class TvImageListModel : public QAbstractTableModel
{
public:
    enum TvColumn { colNumber, colName, colFrame, colChannels, colDiam, colOffset, colCalibration, colUndistorted, colCount };

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex &aParent = {}) const override;
    int columnCount(const QModelIndex &aParent = {}) const override;
    QVariant data(const QModelIndex &aIndex, int aRole = Qt::DisplayRole) const override;
    QVariant headerData(int aSection, Qt::Orientation aOrientation, int aRole = Qt::DisplayRole) const override;

    // Brings the rows into the order of aImages, then refreshes every row's texts.
    void Sync(const std::vector<TvImage *> &aImages);
    TvImage *ImageAt(int aRow) const;
    const std::vector<TvImage *> &Rows() const { return fRows; }

    static QString CellText(const TvImage &aImage, int aColumn);

private:
    std::vector<TvImage *> fRows;
};

// Follows the open project's image container and the images in it (their geometry and tray
// dividers too) and keeps the list's rows in step.
class TvImageContainerListView : public TvRadio
{
public:
    explicit TvImageContainerListView(QTableView &aListView);
    ~TvImageContainerListView() override;

    void setProjectContainer(TvKRProjectContainer *aProjectContainer);
    void setImageContainer(TvImageContainer *aImageContainer);
    TvImageContainer *ImageContainer() const { return fImageContainer; }
    bool ImageContainerAssigned() const { return fImageContainer != nullptr; }
    bool SomeImagesSelected() const;
    // A container with at least one image and fewer rows selected than images.
    bool CanSelectAll() const;
    void SelectAll();
    void UnselectAll();
    // The images of the selected rows, in row order.
    std::vector<TvImage *> SelectedImages() const;
    TvImage *AddImage(const QString &aFileName);
    // Removes the images in one transmission of the container.
    void DeleteImages(const std::vector<TvImage *> &aImages, bool aDeleteFiles);
    void DuplicateImages(const std::vector<TvImage *> &aImages, int aCount);

    TvImageListModel &Model() { return fModel; }
    // Told after every synchronisation, so that the page's commands follow the list at once.
    std::function<void()> fOnAfterSync;

protected:
    void doReceive(TvRadio *aSender) override;

private:
    void takeProjectsImageContainer();
    void sync();

    TvKRProjectContainer *fProjectContainer = nullptr;
    TvImageContainer *fImageContainer = nullptr;
    QTableView &fListView;
    TvImageListModel fModel;
};

// The Summary page: the project's images with their preparation state, and the commands that add,
// rename, delete, duplicate, reorder, set up and rectify them.
class Tfrm_TabSummary : public QWidget
{
public:
    explicit Tfrm_TabSummary(QWidget *aParent = nullptr);
    ~Tfrm_TabSummary() override;

    void setModel(TvModel *aModel);
    // Enables every action from the model's state; runs when the GUI is idle and after changes.
    void UpdateActions();

    // The commands, as the tool bar and the menu run them.
    void AddImages();
    void EditParameters();
    void DuplicateImages();
    void ReorderImages();
    void DeleteImages();
    void UndistortImages();
    // The pop-up menu's "Rename" on the row that was right-clicked.
    void RenameImageAtRow(int aRow);
    // A double click on the list: the first selected image becomes active, and its page comes up.
    void OpenSelectedImage();

    QTableView *ListView1;
    QToolBar *ToolBar;
    QAction *actnImagesAdd;
    QAction *actnImagesSelectAll;
    QAction *actnImagesEditParameters;
    QAction *actnImagesDuplicate;
    QAction *actnImagesReorder;
    QAction *actnImagesDelete;
    QAction *actnImagesUndistort;
    QAction *actnRename;
    QMenu *PopupMenu;

    TvImageContainerListView &ListView() const { return *fImageContainerListView; }

    // The widths the name and frame columns start at.
    static constexpr int cNameColumnWidth = 400;
    static constexpr int cFrameColumnWidth = 250;

private:
    TvKRProject *project() const;
    void showRowMenu(const QPoint &aPos);
    // Widens the name and frame columns where a text needs more than they have.
    void fitNameAndFrameColumns();
    // Runs a command's body; a failure is shown in an error box rather than lost in the event loop.
    template <typename F>
    void guarded(F &&aBody);

    std::unique_ptr<TvImageContainerListView> fImageContainerListView;
    TvModel *fModel = nullptr;
    int fMenuRow = -1;
    QTimer fIdleTimer;
    bool fFittingColumns = false;
    QSet<int> fColumnsSizedByUser;
    // Where the photographs last added came from, this run.
    QString fLastPhotographFolder;
};

extern Tfrm_TabSummary *frm_TabSummary;
