#pragma once

#include "mesh/vekRadioPattern.h"
#include "mesh/vekSyncPattern.h"

#include <QDialog>
#include <QListWidgetItem>
#include <QSystemTrayIcon>

#include <memory>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QProgressBar;
class QPushButton;
class TvFlatUndistorter;
class TvImage;

// Keeps the progress window's list in step with the undistortion queue: one list row per waiting
// image, in the queue's order, showing the image's name.
class TvQueueSyncer : public TvRadio
{
public:
    explicit TvQueueSyncer(QListWidget &aList);
    ~TvQueueSyncer() override;

    void setUndistorter(TvFlatUndistorter *aUndistorter);
    // The image a row of the list shows.
    static TvImage *ImageOf(const QListWidgetItem &aItem);

protected:
    void doReceive(TvRadio *aSender) override;

private:
    void sync();

    QListWidget &fList;
    TvFlatUndistorter *fUndistorter = nullptr;
    TvSyncList<TvImage, QListWidgetItem> fSyncList{false};
};

// The modeless window "Undistorter" that shows the queue, the image in work and its progress while
// photographs are being rectified, with an icon in the desktop's notification area when it has one.
// Closing it only hides it; the queue frees it when it runs empty or is cancelled.
class Tfrm_TSUndistortProgress : public QDialog
{
public:
    // The notification area holds tips of at most this many characters.
    static constexpr int cMaxTipLength = 127;

    explicit Tfrm_TSUndistortProgress(QWidget *aMainForm);
    ~Tfrm_TSUndistortProgress() override;

    void setUndistorter(TvFlatUndistorter *aUndistorter);
    // Rewrites the current-image line and resets the progress.
    void UpdateCurrentImage();
    // Sets the bar and the icon's tip to aIdx per cent.
    void setProgressBarIdx(int aIdx);
    void stepProgress();

    const QString &Tip() const { return fTip; }
    QSystemTrayIcon *TrayIcon() const { return fTrayIcon.get(); }
    QListWidget *List() const { return fList; }
    QProgressBar *ProgressBar() const { return fProgressBar; }
    QLabel *CurrentImageLabel() const { return fCurrentImageLabel; }
    QPushButton *SelectAllButton() const { return fSelectAllButton; }
    QPushButton *SelectNoneButton() const { return fSelectNoneButton; }
    QPushButton *RemoveButton() const { return fRemoveButton; }
    QPushButton *CancelButton() const { return fCancelButton; }

    // The icon's mouse activity: a double click shows the window and brings it to the front.
    void TrayIconActivated(QSystemTrayIcon::ActivationReason aReason);

private:
    void updateActions();
    void removeSelected();

    TvFlatUndistorter *fUndistorter = nullptr;
    QListWidget *fList;
    QProgressBar *fProgressBar;
    QLabel *fCurrentImageLabel;
    QPushButton *fSelectAllButton;
    QPushButton *fSelectNoneButton;
    QPushButton *fRemoveButton;
    QPushButton *fCancelButton;
    QString fTip;
    std::unique_ptr<QSystemTrayIcon> fTrayIcon;
    std::unique_ptr<TvQueueSyncer> fQueueSyncer;
};
