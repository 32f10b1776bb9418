/*
 * Lets the user put a container's images into a new order, in a list whose items each carry a
 * pointer to their TvImage. Every change of order goes through MoveSelectedAbove: the Move Up and
 * Move Down actions and drops on the list, which TvReorderList sends there instead of running Qt's
 * own move. That method lifts the selected rows out and puts them back as one block, keeping their
 * relative order. The container is untouched until OKClick hands it ListedImages; Cancel only
 * closes the dialog.
 */
#include "frmTSReorderImages.h"

#include "images/vekImage.h"
#include "images/vekImageContainer.h"
#include "widgets/vekDialogKeys.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QDropEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

Tfrm_TSReorderImages *frm_TSReorderImages = nullptr;

namespace {
// setImageContainer stores each image as a void pointer under Qt::UserRole, and this casts it
// back.
TvImage *imageOf(const QListWidgetItem *aItem) { return static_cast<TvImage *>(aItem->data(Qt::UserRole).value<void *>()); }
} // namespace

void TvReorderList::dropEvent(QDropEvent *aEvent)
{
    // Drops from other widgets or applications are refused, so only rows of this list can be
    // reordered.
    if (aEvent->source() != this) {
        aEvent->ignore();
        return;
    }
    const QModelIndex target = indexAt(aEvent->position().toPoint());
    // The list moves the rows itself; Qt's own move is never run.
    aEvent->setDropAction(Qt::IgnoreAction);
    aEvent->accept();
    // A drop below the last row has no valid index and becomes -1, which MoveSelectedAbove treats
    // as the end of the list.
    if (fOnDropAbove)
        fOnDropAbove(target.isValid() ? target.row() : -1);
}

Tfrm_TSReorderImages::Tfrm_TSReorderImages(QWidget *aParent)
    : QDialog(aParent), ToolBar(new QToolBar(this)), lvImages(new TvReorderList(this))
{
    frm_TSReorderImages = this;
    setWindowTitle(QStringLiteral("Reorder Images"));
    ToolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    actnMoveImagesUp = ToolBar->addAction(QStringLiteral("Move Up"));
    actnMoveImagesDown = ToolBar->addAction(QStringLiteral("Move Down"));
    // The keys move the chosen images wherever the focus is in the dialog; Ctrl+Up and Ctrl+Down are
    // otherwise only the list's way to move its cursor without choosing.
    actnMoveImagesUp->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Up));
    actnMoveImagesUp->setToolTip(QStringLiteral("Move the chosen images up one place (Ctrl+Up)"));
    actnMoveImagesDown->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Down));
    actnMoveImagesDown->setToolTip(QStringLiteral("Move the chosen images down one place (Ctrl+Down)"));
    vMakeToolBarReachable(ToolBar);
    connect(actnMoveImagesUp, &QAction::triggered, this, &Tfrm_TSReorderImages::MoveUp);
    connect(actnMoveImagesDown, &QAction::triggered, this, &Tfrm_TSReorderImages::MoveDown);

    lvImages->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvImages->setDragEnabled(true);
    lvImages->setAcceptDrops(true);
    lvImages->setDropIndicatorShown(true);
    lvImages->setDragDropMode(QAbstractItemView::InternalMove);
    // Drops go to the same move as the toolbar actions, so dragged rows also travel as one block.
    lvImages->fOnDropAbove = [this](int aRow) { MoveSelectedAbove(aRow); };
    connect(lvImages, &QListWidget::itemSelectionChanged, this, &Tfrm_TSReorderImages::updateActions);

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    QPushButton *cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    connect(ok, &QPushButton::clicked, this, &Tfrm_TSReorderImages::OKClick);
    vSetDialogKeys(this, ok, {ToolBar, lvImages, buttons});
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(ToolBar);
    layout->addWidget(lvImages);
    layout->addWidget(buttons);
    resize(420, 480);
    // The list is still empty at this point, so both Move actions start disabled.
    updateActions();
}

Tfrm_TSReorderImages::~Tfrm_TSReorderImages()
{
    if (frm_TSReorderImages == this)
        frm_TSReorderImages = nullptr;
}

void Tfrm_TSReorderImages::setImageContainer(TvImageContainer *aImageContainer)
{
    fImageContainer = aImageContainer;
    lvImages->clear();
    // With a null container the list stays empty, and OKClick then changes nothing.
    if (aImageContainer)
        for (TvImage *image : aImageContainer->Images()) {
            auto *item = new QListWidgetItem(image->Name(), lvImages);
            item->setData(Qt::UserRole, QVariant::fromValue(static_cast<void *>(image)));
        }
    updateActions();
}

QList<int> Tfrm_TSReorderImages::selectedRows() const
{
    QList<int> rows;
    for (int i = 0; i < lvImages->count(); ++i)
        if (lvImages->item(i)->isSelected())
            rows << i;
    return rows;
}

void Tfrm_TSReorderImages::updateActions()
{
    const bool selected = !selectedRows().isEmpty();
    actnMoveImagesUp->setEnabled(selected);
    actnMoveImagesDown->setEnabled(selected);
}

void Tfrm_TSReorderImages::MoveSelectedAbove(int aTargetRow)
{
    const QList<int> rows = selectedRows();
    if (rows.isEmpty())
        return;
    const int count = lvImages->count();
    // Example: with 5 rows, a target of -1, 5 or 7 becomes 5, the end of the list.
    int insertAt = aTargetRow < 0 || aTargetRow > count ? count : aTargetRow;
    // Painting is held off until the block is back in place, so the list does not flicker through
    // the states in between.
    lvImages->setUpdatesEnabled(false);
    // Taken out, the rows are briefly unchosen: Move Up and Move Down stay enabled meanwhile, or the
    // button pressed from the keyboard would lose the focus to the list.
    const QSignalBlocker quiet(lvImages);
    QList<QListWidgetItem *> moved;
    // Take the selected rows out from the bottom up; the insertion point moves up with each row
    // taken from above it.
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        // prepend keeps moved in top-to-bottom order even though the rows are taken out bottom-up.
        moved.prepend(lvImages->takeItem(*it));
        // Example: with rows A B C D E, B and D selected and target 4 (E): taking D makes insertAt
        // 3 and taking B makes it 2, so inserting into A C E gives A C B D E, with the block just
        // above E.
        if (*it < insertAt)
            --insertAt;
    }
    for (int i = 0; i < moved.size(); ++i)
        lvImages->insertItem(insertAt + i, moved[i]);
    // The moved rows stay selected, so repeated Move Up or Move Down keeps acting on the same
    // block.
    lvImages->clearSelection();
    for (QListWidgetItem *item : moved)
        item->setSelected(true);
    lvImages->setUpdatesEnabled(true);
    // The signal blocker also swallowed the selection signal, so the actions are updated by hand.
    updateActions();
}

void Tfrm_TSReorderImages::MoveUp()
{
    const QList<int> rows = selectedRows();
    if (!rows.isEmpty())
        MoveSelectedAbove(std::max(rows.first() - 1, 0));
}

void Tfrm_TSReorderImages::MoveDown()
{
    const QList<int> rows = selectedRows();
    if (rows.isEmpty())
        return;
    // Example: with rows A B C D E, B and C selected, the target is 4 (E). Taking the two rows out
    // makes insertAt 2, so A D E becomes A D B C E: the block moves down one place.
    const int target = rows.last() + 2;
    // A target past the last row becomes -1, which puts the block at the bottom.
    MoveSelectedAbove(target < lvImages->count() ? target : -1);
}

std::vector<TvImage *> Tfrm_TSReorderImages::ListedImages() const
{
    std::vector<TvImage *> images;
    for (int i = 0; i < lvImages->count(); ++i)
        images.push_back(imageOf(lvImages->item(i)));
    return images;
}

void Tfrm_TSReorderImages::OKClick()
{
    // Only OK rewrites the container's order, handing it every listed image in list order.
    if (fImageContainer)
        fImageContainer->SortImagesUsingList(ListedImages());
    accept();
}
