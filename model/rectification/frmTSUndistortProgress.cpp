/*
 * Mirrors the undistorter's queue into a list widget and wraps it in a modeless progress window.
 * TvQueueSyncer drives a TvSyncList whose callbacks create, fill and delete list items; each item
 * keeps its image's pointer in a user role. The syncer listens to the undistorter and rebuilds the
 * list whenever that undistorter transmits. The window's buttons act on the list's selection and
 * call back into the undistorter. When a tray icon exists, its tip follows the progress bar. Until
 * setUndistorter is called, the list stays empty and the label reads "None".
 */
#include "rectification/frmTSUndistortProgress.h"

#include "rectification/vekFlatUndistorter.h"
#include "images/vekImage.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace {

constexpr int cButtonWidth = 100;
// The item role that holds the image pointer, stored as a quintptr.
constexpr int cImageRole = Qt::UserRole;

} // namespace

// --- TvQueueSyncer -----------------------------------------------------------------------------

TvQueueSyncer::TvQueueSyncer(QListWidget &aList) : fList(aList)
{
    // Giving the item fList as parent appends it to the list, and deleting the item takes it out
    // of the list again.
    fSyncList.SetOnMakeAnonCopy([this](TvMirror *, QListWidgetItem *&aCopy) { aCopy = new QListWidgetItem(&fList); });
    fSyncList.SetOnAssignToCopy([](TvMirror *, TvImage *aImage, QListWidgetItem *aItem) {
        // Stored as an integer so that ImageOf can cast it back.
        aItem->setData(cImageRole, QVariant::fromValue(quintptr(aImage)));
        aItem->setText(aImage->Name());
    });
    fSyncList.SetOnBeforeDeleteCopy([](TvMirror *, QListWidgetItem *aItem) { delete aItem; });
}

TvQueueSyncer::~TvQueueSyncer() { StopListeningToAll(); }

TvImage *TvQueueSyncer::ImageOf(const QListWidgetItem &aItem)
{
    // Reverses the cast made when the item was filled, so it only holds for items the syncer
    // created.
    return reinterpret_cast<TvImage *>(aItem.data(cImageRole).value<quintptr>());
}

void TvQueueSyncer::setUndistorter(TvFlatUndistorter *aUndistorter)
{
    // The previous undistorter is dropped first, so only the new one's transmissions reach
    // doReceive.
    StopListeningToAll();
    fUndistorter = aUndistorter;
    ListenTo(fUndistorter);
    sync();
}

void TvQueueSyncer::doReceive(TvRadio *aSender)
{
    // Messages from any other sender leave the list as it is.
    if (aSender == fUndistorter)
        sync();
}

void TvQueueSyncer::sync()
{
    // With no undistorter the sync list has no original list.
    fSyncList.SetOrigList(fUndistorter ? &fUndistorter->Queue() : nullptr);
    fSyncList.Sync();
}

// --- Tfrm_TSUndistortProgress ------------------------------------------------------------------

Tfrm_TSUndistortProgress::Tfrm_TSUndistortProgress(QWidget *aMainForm) : QDialog(aMainForm)
{
    setWindowTitle(QStringLiteral("Undistorter"));
    setModal(false);

    auto *toolBar = new QHBoxLayout;
    auto button = [&](const char *aCaption) {
        auto *result = new QPushButton(QString::fromLatin1(aCaption), this);
        // A caption longer than the tool bar's width ("Cancel Undistortion" in most fonts) widens
        // its button rather than being cut.
        result->setFixedWidth(std::max(cButtonWidth, result->sizeHint().width()));
        // Keeps Enter from pressing whichever button has focus in the dialog.
        result->setAutoDefault(false);
        toolBar->addWidget(result);
        return result;
    };
    fSelectAllButton = button("Select All");
    fSelectNoneButton = button("Select None");
    fRemoveButton = button("Remove");
    fCancelButton = button("Cancel Undistortion");
    toolBar->addStretch();

    fList = new QListWidget(this);
    fList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    fList->setSelectionBehavior(QAbstractItemView::SelectRows);

    fProgressBar = new QProgressBar(this);
    fProgressBar->setRange(0, 100);
    fProgressBar->setValue(0);
    fCurrentImageLabel = new QLabel(this);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(toolBar);
    layout->addWidget(new QLabel(QStringLiteral("Undistortion Queue:"), this));
    layout->addWidget(fList);
    layout->addWidget(new QLabel(QStringLiteral("Progress:"), this));
    layout->addWidget(fProgressBar);
    layout->addWidget(fCurrentImageLabel);
    // The window takes the layout's size hint and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(fSelectAllButton, &QPushButton::clicked, fList, &QListWidget::selectAll);
    connect(fSelectNoneButton, &QPushButton::clicked, fList, &QListWidget::clearSelection);
    connect(fRemoveButton, &QPushButton::clicked, this, [this] { removeSelected(); });
    // Posted, so that the queue frees this window outside its own button's handler.
    connect(fCancelButton, &QPushButton::clicked, this, [this] {
        if (fUndistorter)
            fUndistorter->PostCancel();
    });
    // A change in the row count also changes whether Select All applies, so inserted and removed
    // rows refresh the buttons too.
    connect(fList, &QListWidget::itemSelectionChanged, this, [this] { updateActions(); });
    connect(fList->model(), &QAbstractItemModel::rowsInserted, this, [this] { updateActions(); });
    connect(fList->model(), &QAbstractItemModel::rowsRemoved, this, [this] { updateActions(); });

    fQueueSyncer = std::make_unique<TvQueueSyncer>(*fList);

    // Without a notification area fTrayIcon stays null, and setProgressBarIdx then skips the tip.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        fTrayIcon = std::make_unique<QSystemTrayIcon>(QApplication::windowIcon());
        connect(fTrayIcon.get(), &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason aReason) { TrayIconActivated(aReason); });
        fTrayIcon->show();
    }
    // With no undistorter yet, this shows "None", progress 0 and the tip "Undistortion halted".
    UpdateCurrentImage();
    updateActions();
    if (aMainForm)
        move(aMainForm->geometry().center() - rect().center());
}

Tfrm_TSUndistortProgress::~Tfrm_TSUndistortProgress()
{
    // Both go while the list the syncer refers to still exists, since the dialog's child widgets
    // are freed only later by the QDialog destructor.
    fTrayIcon.reset();
    fQueueSyncer.reset();
}

void Tfrm_TSUndistortProgress::setUndistorter(TvFlatUndistorter *aUndistorter)
{
    fUndistorter = aUndistorter;
    fQueueSyncer->setUndistorter(aUndistorter);
    UpdateCurrentImage();
}

void Tfrm_TSUndistortProgress::UpdateCurrentImage()
{
    const TvImage *image = fUndistorter ? fUndistorter->ImageCurrentlyBeingUndistorted() : nullptr;
    fCurrentImageLabel->setText(QStringLiteral("Current Image: ") + (image ? image->Name() : QStringLiteral("None")));
    // Every change of image starts the bar again from zero.
    setProgressBarIdx(0);
}

void Tfrm_TSUndistortProgress::setProgressBarIdx(int aIdx)
{
    const TvImage *image = fUndistorter ? fUndistorter->ImageCurrentlyBeingUndistorted() : nullptr;
    // For example, image "A" at 42 gives "Undistorting: A Progress 42 %".
    fTip = image ? QStringLiteral("Undistorting: ") + image->Name() + QStringLiteral(" Progress ")
                       + QString::number(aIdx) + QStringLiteral(" %")
                 : QStringLiteral("Undistortion halted");
    fTip.truncate(cMaxTipLength);
    if (fTrayIcon)
        fTrayIcon->setToolTip(fTip);
    fProgressBar->setValue(aIdx);
}

void Tfrm_TSUndistortProgress::stepProgress() { setProgressBarIdx(fProgressBar->value() + 1); }

void Tfrm_TSUndistortProgress::TrayIconActivated(QSystemTrayIcon::ActivationReason aReason)
{
    // Single clicks and context-menu activations are ignored.
    if (aReason != QSystemTrayIcon::DoubleClick)
        return;
    show();
    raise();
    activateWindow();
}

void Tfrm_TSUndistortProgress::updateActions()
{
    const int selected = int(fList->selectedItems().size());
    // With nothing in the list, 0 < 0 is false, so Select All is disabled as well.
    fSelectAllButton->setEnabled(selected < fList->count());
    fSelectNoneButton->setEnabled(selected > 0);
    fRemoveButton->setEnabled(selected > 0);
}

void Tfrm_TSUndistortProgress::removeSelected()
{
    // Without an undistorter the selected rows cannot be removed, so the button does nothing.
    if (!fUndistorter)
        return;
    // The images first: each removal rebuilds the list under our feet.
    std::vector<TvImage *> images;
    for (const QListWidgetItem *item : fList->selectedItems())
        images.push_back(TvQueueSyncer::ImageOf(*item));
    for (TvImage *image : images)
        fUndistorter->RemoveImageFromQueue(image);
}
