#pragma once

#include "project/vekKRProjectExport.h"

#include <QDialog>
#include <QTimer>

#include <vector>

class QAction;
class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;
class TvKRProject;
class TvTemplate;
class TvTKEdit;

// What to export, where and in which format. The dialog only collects the choice; the Export Project
// Data command runs the exporter afterwards.
class Tfrm_ProjectExcelExport : public QDialog
{
public:
    explicit Tfrm_ProjectExcelExport(QWidget *aParent = nullptr);
    ~Tfrm_ProjectExcelExport() override;

    // The export folder starts as the project's folder and the borehole ID as its name; the list
    // holds the two fixed pages and every template of the project's log format, all checked.
    void setProject(TvKRProject *aProject);

    // Runs when the GUI is idle: Select All while some page is unchecked, Select None while some is
    // checked, Export while some is checked and the folder exists.
    void UpdateActions();
    void SelectAll();
    void SelectNone();
    // Lets the user pick the export folder, starting at the one shown.
    void BrowseClick();
    // Takes the choice and closes. A workbook of the project's name already in the folder is
    // replaced only when the user agrees; otherwise the dialog stays open.
    void ConfirmExport();

    bool UserWantsToExport() const { return fUserWantsToExport; }
    bool ExportAsXLSX() const;
    // The folder + "/" + the project name + ".xlsx".
    const QString &ExportFileName() const { return fExportFileName; }
    TvKRProjectExcelExporter::RvExportOptions ExportOptions() const;
    // The checked templates, in list order.
    const std::vector<const TvTemplate *> &ExportDataTemplates() const { return fExportDataTemplates; }
    bool IncludeBHID() const;
    QString BHIDColTitle() const;
    QString BHID() const;

    // The entries that can be checked, in list order: the two fixed pages, then the templates.
    std::vector<QTreeWidgetItem *> Entries() const;

    TvTKEdit *edtFilePath;
    QPushButton *btnBrowse;
    QRadioButton *rbXLSX;
    QRadioButton *rbCSV;
    QCheckBox *ckIncludeBHID;
    TvTKEdit *edtBHIDColTitle;
    TvTKEdit *edtBHID;
    QToolBar *ToolBar1;
    QAction *actnSelectAll;
    QAction *actnSelectNone;
    QTreeWidget *ListView1;
    QAction *actnConfirmExport;
    QPushButton *btnExport;
    QPushButton *btnCancel;
    // Says what keeps the confirming button greyed.
    QLabel *lblWhyGreyed = nullptr;

private:
    QTreeWidgetItem *addGroup(const QString &aTitle, const QString &aSubtitle);
    QTreeWidgetItem *addEntry(QTreeWidgetItem *aGroup, const QString &aName, const TvTemplate *aTemplate);
    void checkAll(bool aChecked);
    QString folder() const;

    TvKRProject *fProject = nullptr;
    QString fExportFileName;
    std::vector<const TvTemplate *> fExportDataTemplates;
    bool fUserWantsToExport = false;
    QTreeWidgetItem *fGlobalGroup = nullptr;
    QTreeWidgetItem *fTemplateGroup = nullptr;
    QTreeWidgetItem *fCoverPageListItem = nullptr;
    QTreeWidgetItem *fDepthLogListItem = nullptr;
    QTimer fIdleTimer;
};

extern Tfrm_ProjectExcelExport *frm_ProjectExcelExport;
