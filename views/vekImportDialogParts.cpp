/*
 * Lays out the shared parts of the spreadsheet import dialogs and runs the progress window they
 * read and import under. The vMake functions only arrange widgets the caller made and hand back
 * the group or layout to place. vOpenWorkbook reads the file while a Tfrm_ImportProgress is up,
 * then refreshes the preview whatever the outcome. The progress window turns each ShowProgress
 * call into a bar update and, at most every 50 ms, a pass of the event loop. Its fCancelled flag
 * is raised by Cancel, and by closing or Escape when the window is cancellable; ShowProgress hands
 * it back to the work as its result.
 */
#include "vekImportDialogParts.h"

#include "persistence/vekExceptions.h"
#include "platform/vekUiServices.h"
#include "spreadsheets/vekExcelExport.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

QGroupBox *vMakeWorkbookPreview(QWidget *aOwner, const QString &aCaption, QTableView *aGrid, QTabBar *aSheetTabs)
{
    auto *preview = new QGroupBox(aCaption, aOwner);
    auto *layout = new QVBoxLayout(preview);
    layout->addWidget(aGrid);
    layout->addWidget(aSheetTabs);
    // The preview is read-only: typing in it never opens a cell editor.
    aGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab passes the preview on to the sheet tabs and the buttons; the arrows move in it.
    aGrid->setTabKeyNavigation(false);
    // The tabs keep their own widths instead of stretching across the whole bar.
    aSheetTabs->setExpanding(false);
    aSheetTabs->setShape(QTabBar::RoundedSouth);
    return preview;
}

QGroupBox *vMakeImportProgress(QWidget *aOwner, QPlainTextEdit *aMemo)
{
    auto *progress = new QGroupBox(QStringLiteral("Import Progress"), aOwner);
    auto *layout = new QVBoxLayout(progress);
    layout->addWidget(aMemo);
    aMemo->setReadOnly(true);
    // With the scroll bar always there, the text width does not jump when the report first grows
    // taller than the memo.
    aMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return progress;
}

QHBoxLayout *vMakeImportButtons(QPushButton *aImport, QPushButton *aClose)
{
    auto *buttons = new QHBoxLayout;
    // The stretch takes up the free width, so the buttons sit at the right.
    buttons->addStretch();
    buttons->addWidget(aImport);
    buttons->addWidget(aClose);
    return buttons;
}

bool vOpenWorkbook(QWidget *aOwner, const QString &aFileName, TvExcelImporter &aImporter, TvXlsFileDisplay &aDisplay)
{
    bool opened = true;
    bool cancelled = false;
    try {
        // The progress window lives only as long as the read: it is destroyed when the try block
        // is left, before the preview is refreshed or any message box comes up.
        Tfrm_ImportProgress progress(aOwner, QStringLiteral("Reading workbook"), aFileName);
        aImporter.SetFileName(aFileName, progress.Progress());
    } catch (const EvCancelled &) {
        opened = false;
        cancelled = true;
    } catch (const EvException &) {
        opened = false;
    }
    // The preview is refreshed in every case, so after a failure or a cancel it shows whatever the
    // importer holds at that point.
    aDisplay.DisplayFile();
    if (!opened && !cancelled)
        vUi().MessageBox(aOwner, QMessageBox::Critical, QStringLiteral("Quenhollow Kestrane"),
                         QStringLiteral("Error opening Excel file"), QMessageBox::Ok, QMessageBox::Ok);
    return opened;
}

void vAppendLogLines(QPlainTextEdit *aMemo, const QStringList &aLines)
{
    // An empty report adds nothing, not even a blank line.
    if (!aLines.isEmpty())
        aMemo->appendPlainText(aLines.join(QLatin1Char('\n')));
}

bool vTryStartRow(const QString &aText, int &aRow)
{
    bool ok = false;
    // Surrounding spaces are allowed, and base 10 turns down anything that is not a plain whole
    // number. For example " 7 " gives 7, while "0" and "-3" parse but fail the range check.
    const int row = aText.trimmed().toInt(&ok, 10);
    if (!ok || row < 1)
        return false;
    // aRow is written only on success; on failure the caller's value is left as it was.
    aRow = row;
    return true;
}

namespace {

// Letting events through costs more than a step of the work: at most this often.
constexpr qint64 cEventsIntervalMs = 50;

} // namespace

Tfrm_ImportProgress::Tfrm_ImportProgress(QWidget *aParent, const QString &aWhat, const QString &aFileName,
                                         bool aCancellable)
    : QDialog(aParent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), lblFileName(new QLabel(this)),
      lblPercent(new QLabel(this)), ProgressBar(new QProgressBar(this)),
      btnCancel(new QPushButton(QStringLiteral("Cancel"), this)), fCancellable(aCancellable)
{
    setWindowTitle(aWhat);
    setWindowModality(Qt::ApplicationModal);
    lblFileName->setText(QFileInfo(aFileName).fileName());
    lblFileName->setMinimumWidth(320);
    ProgressBar->setRange(0, 100);
    ProgressBar->setTextVisible(false);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblFileName);
    auto *bar = new QHBoxLayout;
    bar->addWidget(ProgressBar, 1);
    bar->addWidget(lblPercent);
    layout->addLayout(bar);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    // Cancel only raises the flag; the work sees it the next time it calls ShowProgress.
    connect(btnCancel, &QPushButton::clicked, this, [this] { fCancelled = true; });
    // A window that cannot be cancelled neither shows nor enables the button.
    btnCancel->setVisible(fCancellable);
    btnCancel->setEnabled(fCancellable);
    // A fresh progress bar holds one below its minimum, so 0 counts as a change here and the label
    // reads "0%" from the start.
    ShowProgress(0);
    show();
}

bool Tfrm_ImportProgress::ShowProgress(double aFraction)
{
    // The fraction is clamped, then truncated. For example 0.999 gives 99, 1.5 gives 100, and -0.2
    // gives 0.
    const int percent = int(std::clamp(aFraction, 0.0, 1.0) * 100);
    // The bar and the label are touched only when the whole per cent changes.
    if (ProgressBar->value() != percent) {
        ProgressBar->setValue(percent);
        lblPercent->setText(QStringLiteral("%1%").arg(percent));
    }
    // The first call always lets events through, because the timer has not started yet; after
    // that, calls made every 5 ms let events through about every tenth call. Nothing is processed
    // while the window is hidden.
    if (isVisible() && (!fSinceEvents.isValid() || fSinceEvents.hasExpired(cEventsIntervalMs))) {
        fSinceEvents.start();
        // The window is modal for the whole program: of the user's input only its own Cancel gets through.
        QCoreApplication::processEvents();
    }
    // The work stops on false; the window itself stops nothing.
    return !fCancelled;
}

void Tfrm_ImportProgress::closeEvent(QCloseEvent *aEvent)
{
    // Closing counts as Cancel only in a cancellable window. The close is always refused, so the
    // window stays up until its owner destroys it.
    fCancelled = fCancelled || fCancellable;
    aEvent->ignore();
}

// Escape lands here: the dialog never closes itself, and it cancels only when the window is
// cancellable.
void Tfrm_ImportProgress::reject() { fCancelled = fCancelled || fCancellable; }
