#pragma once

#include <QTimer>
#include <QWidget>

#include <memory>

class QAction;
class QTabWidget;
class QToolBar;
class TvDataMarker;
class TvModel;
class TvTemplateTabSyncer;

// The Logs page: every logged item of the project, one grid tab per template, with the commands that
// import logged items from a workbook, select the rows of the tab in front and delete the chosen items. A double click on a row shows its
// item on the Data Input page.
class Tfrm_TabLogs : public QWidget
{
public:
    explicit Tfrm_TabLogs(QWidget *aParent = nullptr);
    ~Tfrm_TabLogs() override;

    void setModel(TvModel *aModel);
    void UpdateActions();

    // Chooses a workbook, starting in the project's folder, and shows the "Import Data" dialog on it.
    void ImportLog();
    void SelectAll();
    void SelectNone();
    void DeleteSelected();

    QToolBar *ToolBar;
    QTabWidget *PageControl1;
    QAction *actnImportLog;
    QAction *actnSelectAll;
    QAction *actnSelectNone;
    QAction *actnDelete;

    TvTemplateTabSyncer &TemplateTabSyncer() const { return *fTemplateTabSyncer; }

private:
    template <typename F>
    void guarded(F &&aBody);
    void showOnDataInput(TvDataMarker *aDataMarker);

    TvModel *fModel = nullptr;
    std::unique_ptr<TvTemplateTabSyncer> fTemplateTabSyncer;
    QTimer fIdleTimer;
};

// The page while the main window has it.
extern Tfrm_TabLogs *frm_TabLogs;
