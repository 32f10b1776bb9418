#pragma once

#include "spreadsheets/vekExcelExport.h"

#include <QDialog>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabBar;
class QTableView;
class TvDataMarker;
class TvDataMarkerImporter;
class TvFlatUndistorter;
class TvGridManager;
class TvKRProject;
class TvTemplate;
class TvTKEdit;

// Ties the dialog's controls to the importers: one importer per data marker whose items can be
// brought in from a spreadsheet (points, structures, continuous and discrete intervals), the marker
// combo that chooses among them, the grid of the chosen importer's own columns (depths, angles), the
// tabbed grid of the user columns of the marker's templates, and the start row. Columns are typed
// as spreadsheet letters; what the user types stays with each importer until the dialog closes, so
// going back to a marker shows its columns as they were left.
class TvColumnSelector
{
public:
    class TvDataMarkerColSelector;
    class TvTemplateColSelector;

    TvColumnSelector(QComboBox *aDMComboBox, const TvExcelImporter &aExcelImporter, QPlainTextEdit *aLogMemo,
                     TvTKEdit *aStartRowEdit, QTabBar *aTemplateTabSet, QTableView *aTemplateVST,
                     QTableView *aDMVST);
    ~TvColumnSelector();
    TvColumnSelector(const TvColumnSelector &) = delete;
    TvColumnSelector &operator=(const TvColumnSelector &) = delete;

    // Makes the importers for the project's importable markers and lists those in the combo, none
    // chosen.
    void setProject(TvKRProject *aProject);
    // A marker chosen, its importer has the columns that locate an item, and the start row is a
    // whole number from 1. Colours the start row field white or red as it goes.
    bool CanImport() const;
    // What keeps the import from starting, in words; empty when CanImport.
    QString WhatIsMissing() const;
    // Imports with the chosen importer from the start row, telling aProgress how far it has come;
    // its report goes to the log memo, also when it fails part-way or is cancelled (the failure or
    // the cancel then passes on).
    void Import(const TvWorkProgress &aProgress = {});

    TvDataMarker *SelectedDataMarker() const { return fSelectedDataMarker; }
    TvDataMarkerImporter *SelectedImporter() const { return fSelectedDMImporter; }
    TvTemplate *CurrentTemplate() const;
    TvGridManager &DataMarkerColGrid() const;
    TvGridManager &TemplateColGrid() const;
    // Called whenever a choice or a typed column may change what can be imported.
    void SetOnChanged(std::function<void()> aEvent) { fOnChanged = std::move(aEvent); }

private:
    void selectDataMarker(int aComboIndex);
    // Moves the lines the importers wrote into the memo.
    void flushLog();
    void changed() const;

    QComboBox *fDMComboBox;
    TvTKEdit *fStartRowEdit;
    QPlainTextEdit *fLogMemo;
    const TvExcelImporter &fExcelImporter;
    TvKRProject *fProject = nullptr;
    TvDataMarker *fSelectedDataMarker = nullptr;
    TvDataMarkerImporter *fSelectedDMImporter = nullptr;
    bool fSelecting = false;
    QStringList fLogLines;
    std::vector<std::unique_ptr<TvDataMarkerImporter>> fDMImporters;
    std::unique_ptr<TvDataMarkerColSelector> fDMColSelector;
    std::unique_ptr<TvTemplateColSelector> fTemplateColSelector;
    std::function<void()> fOnChanged;
    QMetaObject::Connection fComboConnection;
};

// "Import Data": brings in logged items of one data marker from a workbook's rows. The left side
// maps spreadsheet columns and the start row, the right side previews the workbook and shows the
// import's report. Each confirmed import writes its items to the project file at once; the dialog
// stays open for another.
class Tfrm_ImportData : public QDialog
{
public:
    explicit Tfrm_ImportData(QWidget *aParent = nullptr);
    ~Tfrm_ImportData() override;

    void setProject(TvKRProject *aProject);
    // The rectification queue whose finished jobs wait while the rows are imported: the import holds
    // the project's transaction while its progress window lets events through, and a result written
    // then would go with the import's rollback (its picture staying on disk without its image's row).
    void setUndistorter(TvFlatUndistorter *aUndistorter) { fUndistorter = aUndistorter; }
    // Opens the workbook and shows it. A file that cannot be read is reported ("Error opening Excel
    // file") and leaves the preview empty; returns whether it opened.
    bool setFileName(const QString &aFileName);
    const QString &FileName() const { return fFileName; }

    void UpdateActions();
    // Asks, then imports with the chosen marker's importer, showing its progress with a Cancel that
    // takes every item of the import out again. True when the rows went in.
    bool Import();

    TvColumnSelector &ColumnSelector() const { return *fColumnSelector; }

    QLabel *lblSelectedWorksheet;
    QComboBox *cbxDataMarker;
    TvTKEdit *edtStartRow;
    QTableView *vstTemplateCols;
    QTabBar *tsTemplates;
    QTableView *vstDataMarkerCols;
    QTableView *sgWorksheetDisplay;
    QTabBar *tsXlsWorksheets;
    QPlainTextEdit *memoLog;
    QAction *actnImport;
    QPushButton *btnImport;
    QPushButton *btnClose;
    // Says what keeps Import greyed.
    QLabel *lblWhyGreyed = nullptr;

private:
    TvKRProject *fProject = nullptr;
    TvFlatUndistorter *fUndistorter = nullptr;
    QString fFileName;
    TvExcelImporter fExcelImporter;
    std::unique_ptr<TvXlsFileDisplay> fXlsFileDisplay;
    std::unique_ptr<TvColumnSelector> fColumnSelector;
    // Rows went in and nothing has changed since.
    bool fJustImported = false;
};

// The dialog while it is shown.
extern Tfrm_ImportData *frm_ImportData;
