#pragma once

#include "spreadsheets/vekExcelExport.h"

#include <QDialog>

#include <memory>

class QAction;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabBar;
class QTableView;
class TvCore;
class TvCoreBlockLog;
class TvTKEdit;

// Reads run depths from one column of a workbook's active sheet into the core blocks, in core order.
// The preview shows the workbook so that the user can pick the start row and the column.
class Tfrm_TDDepthLogImport : public QDialog
{
public:
    explicit Tfrm_TDDepthLogImport(QWidget *aParent = nullptr);
    ~Tfrm_TDDepthLogImport() override;

    // Opens the workbook and shows it. A file that cannot be read is reported ("Error opening Excel
    // file") and leaves the preview empty; returns whether it opened.
    bool setFileName(const QString &aFileName);
    const QString &FileName() const { return fFileName; }
    void setCoreBlockLog(TvCoreBlockLog *aLog) { fCoreBlockLog = aLog; }
    void setCore(TvCore *aCore) { fCore = aCore; }

    // Colours the fields, says how many core blocks the rows will meet, and enables "Import" while
    // both fields hold valid entries and a workbook is open.
    void UpdateActions();
    void ImportDepthLog();

    // A start row is a whole number from 1; a depth column is given in spreadsheet letters.
    static bool TryStartRow(const QString &aText, int &aRow);

    QLabel *lblWorksheet;
    // What an import does to the blocks the project has, said before Import is pressed: the rows
    // overwrite depths in core order, they do not add to them.
    QLabel *lblHint;
    TvTKEdit *edtStartRow;
    TvTKEdit *edtDepthCol;
    QTableView *sgSpreadSheet;
    QTabBar *tsSpreadSheet;
    QPlainTextEdit *Memo;
    QAction *actnImportDepthLog;
    QPushButton *btnImport;
    QPushButton *btnClose;
    // Says what keeps Import greyed.
    QLabel *lblWhyGreyed = nullptr;

private:
    QString fFileName;
    TvCoreBlockLog *fCoreBlockLog = nullptr;
    TvCore *fCore = nullptr;
    TvExcelImporter fXlsImporter;
    std::unique_ptr<TvXlsFileDisplay> fXlsFileDisplay;
};
