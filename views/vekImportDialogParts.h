#pragma once

#include <QString>

class QGroupBox;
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
// The buttons at the bottom right.
QHBoxLayout *vMakeImportButtons(QPushButton *aImport, QPushButton *aClose);

// Opens the workbook and shows it. A file that cannot be read is reported ("Error opening Excel
// file") and leaves the preview empty: it never shows what the import would not read. Returns
// whether it opened.
bool vOpenWorkbook(QWidget *aOwner, const QString &aFileName, TvExcelImporter &aImporter, TvXlsFileDisplay &aDisplay);

// A start row is a whole number from 1: "1,5" (a group separator here), "1.5", NaN and infinity are
// no row, and a row before the first would read the heading as data or run off the sheet.
bool vTryStartRow(const QString &aText, int &aRow);
