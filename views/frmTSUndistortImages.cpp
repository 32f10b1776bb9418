/*
 * Builds the dialog that picks images to hand to a flat undistorter. TvUndistortListView fills a
 * check list from an image container, a toolbar ticks every ready image or none, and OK and Cancel
 * close it. Each entry keeps its TvImage pointer under Qt::UserRole, and ImageAt reads it back, so
 * the chosen images are read straight from the list. Every change of a tick reaches UpdateActions
 * through itemChanged, which greys OK and says why. OKClick filters the ticked rows in three
 * passes, queues what is left on the undistorter set by setUndistorter, and accepts.
 */
#include "frmTSUndistortImages.h"

#include "PageMessages.h"
#include "RadioLinks.h"
#include "images/vekImage.h"
#include "images/vekImageContainer.h"
#include "images/vekImageFrames.h"
#include "rectification/vekFlatUndistorter.h"
#include "rectification/vekUndistortionChecks.h"
#include "widgets/vekDialogKeys.h"
#include "widgets/vekWhyGreyed.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

// Set by each constructor and cleared by a destructor only while it still points at that dialog,
// so it always names the dialog built last that is still alive.
Tfrm_TSUndistortImages *frm_TSUndistortImages = nullptr;

// --- TvUndistortListView ------------------------------------------------------------------------

TvUndistortListView::TvUndistortListView(QListWidget &aCheckListBox) : fCheckListBox(aCheckListBox) {}

TvUndistortListView::~TvUndistortListView() { StopListeningToAll(); }

void TvUndistortListView::setImageContainer(TvImageContainer *aImageContainer)
{
    // fill reads fImageContainer, so the relink has to come first.
    vRelink(*this, fImageContainer, aImageContainer);
    fill();
}

TvImage *TvUndistortListView::ImageAt(const QListWidget &aList, int aRow)
{
    const QListWidgetItem *item = aList.item(aRow);
    // A row with no item, such as -1 or count(), gives null.
    return item ? static_cast<TvImage *>(item->data(Qt::UserRole).value<void *>()) : nullptr;
}

void TvUndistortListView::fill()
{
    // The list is cleared before the null check, so a null container leaves an empty list and,
    // through UpdateActions, a greyed OK.
    fCheckListBox.clear();
    if (!fImageContainer)
        return;
    for (TvImage *image : fImageContainer->Images()) {
        auto *item = new QListWidgetItem(image->Name(), &fCheckListBox);
        item->setData(Qt::UserRole, QVariant::fromValue(static_cast<void *>(image)));
        const bool can = image->CanUndistort();
        // An image that cannot be undistorted gets no ItemIsEnabled, so it shows greyed and cannot
        // be ticked; SelectAll, UpdateActions and the click filter all treat ItemIsEnabled as
        // "ready".
        item->setFlags(can ? Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable : Qt::ItemIsUserCheckable);
        // An image that already has an undistorted picture starts unticked, so it is redone only
        // if the user ticks it.
        item->setCheckState(can && !image->UndistortedImageExists() ? Qt::Checked : Qt::Unchecked);
    }
}

// --- Tfrm_TSUndistortImages ---------------------------------------------------------------------

Tfrm_TSUndistortImages::Tfrm_TSUndistortImages(QWidget *aParent)
    : QDialog(aParent), ToolBar(new QToolBar(this)), chkBxSelectImagesForUndistortion(new QListWidget(this))
{
    frm_TSUndistortImages = this;
    setWindowTitle(QStringLiteral("Select images for undistortion"));
    ToolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    actnSelectAll = ToolBar->addAction(QStringLiteral("Select All"));
    actnSelectAll->setShortcut(QKeySequence(QStringLiteral("Ctrl+A")));
    actnSelectAll->setToolTip(QStringLiteral("Select all images ready for undistortion."));
    actnSelectNone = ToolBar->addAction(QStringLiteral("Select None"));
    actnSelectNone->setShortcut(QKeySequence(QStringLiteral("Ctrl+N")));
    actnSelectNone->setToolTip(QStringLiteral("Unselect all images."));
    connect(actnSelectAll, &QAction::triggered, this, &Tfrm_TSUndistortImages::SelectAll);
    connect(actnSelectNone, &QAction::triggered, this, &Tfrm_TSUndistortImages::SelectNone);

    // OK runs through this action rather than calling OKClick directly, because vConfirmUnless in
    // UpdateActions works on the action.
    actnAddImagesToUndistortQueue = new QAction(QStringLiteral("OK"), this);
    connect(actnAddImagesToUndistortQueue, &QAction::triggered, this, &Tfrm_TSUndistortImages::OKClick);
    auto *buttons = new QDialogButtonBox(this);
    btnOK = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    QPushButton *cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    connect(btnOK, &QPushButton::clicked, actnAddImagesToUndistortQueue, &QAction::trigger);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    vMakeToolBarReachable(ToolBar);
    vSetDialogKeys(this, btnOK, {ToolBar, chkBxSelectImagesForUndistortion, buttons});

    // Mouse presses land on the viewport, not on the list widget, so the filter that turns a click
    // on an entry's text into a tick is installed there.
    chkBxSelectImagesForUndistortion->viewport()->installEventFilter(this);
    // Every change of a tick, whether from the user, fill, SelectAll, SelectNone or OKClick, runs
    // UpdateActions, so OK follows the ticks.
    connect(chkBxSelectImagesForUndistortion, &QListWidget::itemChanged, this, &Tfrm_TSUndistortImages::UpdateActions);
    fUndistortListView = std::make_unique<TvUndistortListView>(*chkBxSelectImagesForUndistortion);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(ToolBar);
    layout->addWidget(chkBxSelectImagesForUndistortion);
    lblWhyGreyed = vNewWhyGreyedLine(this);
    layout->addWidget(lblWhyGreyed);
    layout->addWidget(buttons);
    resize(420, 480);
    // With no container set yet the list is empty, so OK starts greyed with the "no image is
    // ready" reason.
    UpdateActions();
}

Tfrm_TSUndistortImages::~Tfrm_TSUndistortImages()
{
    chkBxSelectImagesForUndistortion->viewport()->removeEventFilter(this);
    // The list view holds a reference to the list widget, so it is destroyed here while that
    // widget still exists.
    fUndistortListView.reset();
    if (frm_TSUndistortImages == this)
        frm_TSUndistortImages = nullptr;
}

void Tfrm_TSUndistortImages::setImageContainer(TvImageContainer *aImageContainer)
{
    fImageContainer = aImageContainer;
    fUndistortListView->setImageContainer(aImageContainer);
    UpdateActions();
}

void Tfrm_TSUndistortImages::setUndistorter(TvFlatUndistorter *aUndistorter) { fUndistorter = aUndistorter; }

void Tfrm_TSUndistortImages::UpdateActions()
{
    bool anyChecked = false;
    bool anyReady = false;
    for (int i = 0; i < chkBxSelectImagesForUndistortion->count(); ++i) {
        const QListWidgetItem *item = chkBxSelectImagesForUndistortion->item(i);
        anyChecked = anyChecked || item->checkState() == Qt::Checked;
        anyReady = anyReady || item->flags().testFlag(Qt::ItemIsEnabled);
    }
    // Only the first missing step is reported; for example, three rows with one enabled and none
    // ticked give "Tick the images to undistort." and a disabled OK.
    const QString missing =
        anyChecked ? QString()
        : anyReady ? QStringLiteral("Tick the images to undistort.")
                   : QStringLiteral("No image is ready: each needs a frame and its eight reference points placed on the Raw Image page.");
    vConfirmUnless(actnAddImagesToUndistortQueue, lblWhyGreyed, missing);
    btnOK->setEnabled(anyChecked);
}

void Tfrm_TSUndistortImages::SelectAll()
{
    for (int i = 0; i < chkBxSelectImagesForUndistortion->count(); ++i) {
        QListWidgetItem *item = chkBxSelectImagesForUndistortion->item(i);
        // Disabled rows are skipped, and each tick emits itemChanged, so UpdateActions runs once
        // per row that changes.
        if (item->flags().testFlag(Qt::ItemIsEnabled))
            item->setCheckState(Qt::Checked);
    }
}

void Tfrm_TSUndistortImages::SelectNone()
{
    for (int i = 0; i < chkBxSelectImagesForUndistortion->count(); ++i)
        chkBxSelectImagesForUndistortion->item(i)->setCheckState(Qt::Unchecked);
}

bool Tfrm_TSUndistortImages::onCheckBox(int aRow, const QPoint &aPos) const
{
    // The check box's right edge is estimated from style metrics: with an indicator width of 13
    // and a focus margin of 1, any x below rect.left() + 13 + 2 + 2, which is 17 pixels in, counts
    // as a press on the box.
    const QRect rect = chkBxSelectImagesForUndistortion->visualRect(chkBxSelectImagesForUndistortion->model()->index(aRow, 0));
    const QStyle *style = chkBxSelectImagesForUndistortion->style();
    const int boxRight = rect.left() + style->pixelMetric(QStyle::PM_IndicatorWidth)
        + 2 * style->pixelMetric(QStyle::PM_FocusFrameHMargin) + 2;
    return aPos.x() < boxRight;
}

bool Tfrm_TSUndistortImages::eventFilter(QObject *aWatched, QEvent *aEvent)
{
    if (aWatched != chkBxSelectImagesForUndistortion->viewport())
        return QDialog::eventFilter(aWatched, aEvent);
    // Every event is passed on (false is returned), so the list's own handling of presses and of
    // the box still runs.
    if (aEvent->type() != QEvent::MouseButtonPress && aEvent->type() != QEvent::MouseButtonRelease)
        return false;
    const QPoint pos = static_cast<QMouseEvent *>(aEvent)->position().toPoint();
    const int row = chkBxSelectImagesForUndistortion->indexAt(pos).row();
    if (aEvent->type() == QEvent::MouseButtonPress) {
        // The check box toggles itself; only a press on the entry's text is remembered.
        fLastItemClickedIdx = row >= 0 && !onCheckBox(row, pos) ? row : -1;
        return false;
    }
    // The tick toggles only when press and release fall on the text of the same row; a press on
    // the box, or a release on another row, changes nothing here.
    if (row >= 0 && row == fLastItemClickedIdx) {
        QListWidgetItem *item = chkBxSelectImagesForUndistortion->item(row);
        // A disabled row can only be unticked by a click, never ticked.
        const bool check = item->flags().testFlag(Qt::ItemIsEnabled) && item->checkState() == Qt::Unchecked;
        item->setCheckState(check ? Qt::Checked : Qt::Unchecked);
    }
    // Cleared after every release, so a later release without a matching press toggles nothing.
    fLastItemClickedIdx = -1;
    return false;
}

void Tfrm_TSUndistortImages::OKClick()
{
    QListWidget &list = *chkBxSelectImagesForUndistortion;
    // The ticked rows are scanned afresh in each pass, so rows unticked by an earlier pass drop
    // out of the later ones.
    const auto checkedImages = [&](auto &&aFilter) {
        std::vector<int> rows;
        for (int i = 0; i < list.count(); ++i)
            if (list.item(i)->checkState() == Qt::Checked && aFilter(*TvUndistortListView::ImageAt(list, i)))
                rows.push_back(i);
        return rows;
    };
    const std::vector<int> rectifiedBefore =
        checkedImages([](const TvImage &aImage) { return aImage.UndistortedImageExists(); });
    // If the user declines, the already undistorted rows are unticked and left out; if the user
    // agrees, they stay ticked and are queued again.
    if (!rectifiedBefore.empty()
        && !vConfirm(this, QStringLiteral("Some images selected have already been undistorted\r\nUndistort again?")))
        for (int row : rectifiedBefore)
            list.item(row)->setCheckState(Qt::Unchecked);

    // Markers out of order would give a folded or mirrored picture: those images stay behind.
    QStringList refused;
    // vRawFrameOrderProblem gives a non-empty text for a frame whose markers are out of order, and
    // that text is listed with the image's name.
    for (int row : checkedImages([](const TvImage &aImage) {
             return !vRawFrameOrderProblem(aImage.RFrame()->PointsArray()).isEmpty();
         })) {
        const TvImage &image = *TvUndistortListView::ImageAt(list, row);
        refused << QStringLiteral("%1: %2").arg(image.Name(), vRawFrameOrderProblem(image.RFrame()->PointsArray()));
        list.item(row)->setCheckState(Qt::Unchecked);
    }
    // With no undistorter set nothing is queued, yet the dialog still closes.
    if (fUndistorter)
        for (int row : checkedImages([](const TvImage &aImage) { return aImage.CanUndistort(); }))
            fUndistorter->AddImageToQueue(TvUndistortListView::ImageAt(list, row));
    // The refused images are reported only after the others are queued.
    if (!refused.isEmpty())
        vShowErrorBox(this, QStringLiteral("These images were not queued for undistortion:\n\n") + refused.join('\n'));
    accept();
}
