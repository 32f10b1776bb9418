#pragma once

#include <QDialog>

class QProgressBar;

// The small window that shows how far a backup or a restore has come. The user cannot close it:
// it goes away when the work is done, whichever way it ends.
class Tfrm_ArchiveShowProgress : public QDialog
{
public:
    explicit Tfrm_ArchiveShowProgress(QWidget *aParent);

    QProgressBar *ProgressBar() const { return fProgressBar; }
    // Shows aFraction (0 to 1) of the work as done and lets the window repaint.
    void ShowProgress(double aFraction);

protected:
    bool event(QEvent *aEvent) override;
    void closeEvent(QCloseEvent *aEvent) override;
    void reject() override;

private:
    QProgressBar *fProgressBar;
    bool fActivated = false;
    qint64 fLastRepaintMs = -1;
};
