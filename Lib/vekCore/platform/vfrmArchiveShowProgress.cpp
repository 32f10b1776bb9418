#include "platform/vfrmArchiveShowProgress.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QProgressBar>
#include <QScreen>

#include <algorithm>

namespace {

constexpr int cSteps = 1000;
// Repainting costs more than a step of the work: at most this often.
constexpr qint64 cRepaintIntervalMs = 50;

} // namespace

Tfrm_ArchiveShowProgress::Tfrm_ArchiveShowProgress(QWidget *aParent)
    : QDialog(aParent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), fProgressBar(new QProgressBar(this))
{
    setFixedSize(304, 31);
    fProgressBar->setGeometry(8, 8, 289, 16);
    fProgressBar->setRange(0, cSteps);
    fProgressBar->setTextVisible(false);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void Tfrm_ArchiveShowProgress::ShowProgress(double aFraction)
{
    fProgressBar->setValue(int(std::clamp(aFraction, 0.0, 1.0) * cSteps));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (fLastRepaintMs < 0 || now - fLastRepaintMs >= cRepaintIntervalMs) {
        fLastRepaintMs = now;
        // The work runs on this thread: let the window paint, but take no clicks or keys meanwhile.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
}

bool Tfrm_ArchiveShowProgress::event(QEvent *aEvent)
{
    if (aEvent->type() == QEvent::WindowActivate && !fActivated) {
        fActivated = true;
        raise();
    }
    return QDialog::event(aEvent);
}

void Tfrm_ArchiveShowProgress::closeEvent(QCloseEvent *aEvent) { aEvent->ignore(); }

// Escape would close a dialog: not this one.
void Tfrm_ArchiveShowProgress::reject() {}
