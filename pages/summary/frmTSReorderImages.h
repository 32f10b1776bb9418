#pragma once

#include <QDialog>
#include <QListWidget>

#include <vector>

class QAction;
class QToolBar;
class TvImage;
class TvImageContainer;

// The list of the reorder dialog: rows dragged within it move as the Move actions move them, and
// drops from anywhere else are refused.
class TvReorderList : public QListWidget
{
public:
    using QListWidget::QListWidget;
    std::function<void(int aTargetRow)> fOnDropAbove;

protected:
    void dropEvent(QDropEvent *aEvent) override;
};

// Puts the project's images into a new order. The selected rows always move together, in their
// old relative order; OK gives the container the list's order.
class Tfrm_TSReorderImages : public QDialog
{
public:
    explicit Tfrm_TSReorderImages(QWidget *aParent = nullptr);
    ~Tfrm_TSReorderImages() override;

    void setImageContainer(TvImageContainer *aImageContainer);

    // Moves the selected rows above aTargetRow (the end of the list for -1 or the row count).
    void MoveSelectedAbove(int aTargetRow);
    void MoveUp();
    void MoveDown();
    void OKClick();
    // The images in the list's order.
    std::vector<TvImage *> ListedImages() const;

    QToolBar *ToolBar;
    QAction *actnMoveImagesUp;
    QAction *actnMoveImagesDown;
    TvReorderList *lvImages;

private:
    void updateActions();
    QList<int> selectedRows() const;

    TvImageContainer *fImageContainer = nullptr;
};

extern Tfrm_TSReorderImages *frm_TSReorderImages;
