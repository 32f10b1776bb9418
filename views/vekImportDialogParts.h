#pragma once

#include "platform/vekWorkSteps.h"
#include "spreadsheets/vekWorkbookReader.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>

class QGroupBox;
class QLabel;
class QProgressBar;
class QHBoxLayout;
class QPlainTextEdit;
class QPushButton;
class QTabBar;
class QTableView;
class QWidget;
class TvExcelImporter;
class TvXlsFileDisplay;

// What the spreadsheet import dialogs share: the workbook preview, the read-only progress memo,
// the Import/Close row, opening the chosen workbook and reading the start row.

// The preview grid over its sheet tabs (tabs at the bottom, as a workbook shows them).
QGroupBox *vMakeWorkbookPreview(QWidget *aOwner, const QString &aCaption, QTableView *aGrid, QTabBar *aSheetTabs);
// "Import Progress" around the memo the importers write to.
QGroupBox *vMakeImportProgress(QWidget *aOwner, QPlainTextEdit *aMemo);
// Adds an import's report to its memo in one append: a line at a time lays the memo out again after
// each, which for the failed rows of a large sheet freezes the window far longer than the import.
void vAppendLogLines(QPlainTextEdit *aMemo, const QStringList &aLines);
// The buttons at the bottom right.
QHBoxLayout *vMakeImportButtons(QPushButton *aImport, QPushButton *aClose);

// Opens the workbook, showing how far reading it has come, and shows it. A file that cannot be read
// is reported ("Error opening Excel file") and leaves the preview empty: it never shows what the
// import would not read; a reading the user cancelled leaves it empty too, without a report.
// Returns whether it opened.
bool vOpenWorkbook(QWidget *aOwner, const QString &aFileName, TvExcelImporter &aImporter, TvXlsFileDisplay &aDisplay);

// A start row is a whole number from 1: "1,5" (a group separator here), "1.5", NaN and infinity are
// no row, and a row before the first would read the heading as data or run off the sheet.
bool vTryStartRow(const QString &aText, int &aRow);

// The small window that shows how far reading a workbook or importing its rows has come: what is
// being done, the file's name, the share done in per cent, and Cancel. The work runs on the GUI
// thread and lets events through from here so that the window paints and hears Cancel; while the
// window is up it takes all input to the program, so nothing else can change the project half-way.
// Closing it or pressing Escape is Cancel too. Work that must not stop half-way (a merge) shows the
// window without Cancel; then neither closing it nor Escape does anything.
class Tfrm_ImportProgress : public QDialog
{
public:
    Tfrm_ImportProgress(QWidget *aParent, const QString &aWhat, const QString &aFileName, bool aCancellable = true);

    // Shows aFraction (0 to 1) of the work as done; false once the user has cancelled.
    bool ShowProgress(double aFraction);
    // ShowProgress as the work's progress callback.
    TvWorkProgress Progress() { return [this](double aFraction) { return ShowProgress(aFraction); }; }
    // ShowProgress for work that counts its steps.
    TvStepProgress StepProgress()
    {
        return [this](qint64 aDone, qint64 aTotal) { ShowProgress(aTotal > 0 ? double(aDone) / double(aTotal) : 1.0); };
    }
    bool Cancelled() const { return fCancelled; }

    QLabel *lblFileName;
    QLabel *lblPercent;
    QProgressBar *ProgressBar;
    QPushButton *btnCancel;

protected:
    void closeEvent(QCloseEvent *aEvent) override;
    void reject() override;

private:
    bool fCancellable;
    bool fCancelled = false;
    // Since events were last let through; not started before the first time.
    QElapsedTimer fSinceEvents;
};
