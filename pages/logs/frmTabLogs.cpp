/*
 * Builds the Logs page's toolbar and per-template grid tabs, and runs the page's commands. A
 * TvTemplateTabSyncer owns the grid tabs and answers what can be selected or deleted. Every
 * toolbar action goes through guarded, which shows errors and ends open cell edits before the
 * command. Button states are refreshed on a tab change, after each command, after setModel and
 * every 200 ms from an idle timer, because selection can also change on the Data Input page.
 */
#include "frmTabLogs.h"

#include "frmImportData.h"
#include "vekTemplateGrids.h"
#include "vekViewsMisc.h"

#include "platform/vekUiServices.h"
#include "project/vekKRProject.h"
#include "project/vekKRProjectContainer.h"
#include "project/vekModel.h"
#include "widgets/vekCommandKeys.h"
#include "widgets/vekDialogKeys.h"
#include "widgets/vekGridKit.h"

#include <QAction>
#include <QFileInfo>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

// Set by the constructor; the destructor clears it only while it still points at this page.
Tfrm_TabLogs *frm_TabLogs = nullptr;

namespace {
const QString cTitle = QStringLiteral("Quenhollow Kestrane");
const QString cExcelFilter = QStringLiteral("Excel Files (*.xls *.xlsx *.XLS *.XLSX)");
} // namespace

Tfrm_TabLogs::Tfrm_TabLogs(QWidget *aParent)
    : QWidget(aParent), ToolBar(new QToolBar(this)), PageControl1(new QTabWidget(this))
{
    setWindowTitle(QStringLiteral("Logs"));
    setObjectName(QStringLiteral("frm_TabLogs"));
    // Adds a toolbar action whose tooltip is its caption and whose trigger runs the given member
    // function through guarded.
    const auto action = [this](const QString &aCaption, void (Tfrm_TabLogs::*aRun)()) {
        QAction *result = ToolBar->addAction(aCaption);
        result->setToolTip(aCaption);
        connect(result, &QAction::triggered, this, [this, aRun] { guarded([&] { (this->*aRun)(); }); });
        return result;
    };
    actnImportLog = action(QStringLiteral("Import"), &Tfrm_TabLogs::ImportLog);
    actnImportLog->setToolTip(QStringLiteral("Import logged items of one data marker from a spreadsheet."));
    ToolBar->addSeparator();
    actnSelectAll = action(QStringLiteral("Select All"), &Tfrm_TabLogs::SelectAll);
    actnSelectNone = action(QStringLiteral("Select None"), &Tfrm_TabLogs::SelectNone);
    ToolBar->addSeparator();
    actnDelete = action(QStringLiteral("Delete"), &Tfrm_TabLogs::DeleteSelected);

    // The syncer keeps the grid tabs in PageControl1 and calls back here when an item is to be
    // shown on the Data Input page.
    fTemplateTabSyncer = std::make_unique<TvTemplateTabSyncer>(PageControl1, TvTemplateGridPage::gpLogs);
    fTemplateTabSyncer->SetOnShowOnDataInput([this](TvDataMarker *aMarker) { showOnDataInput(aMarker); });
    // What can be selected or deleted belongs to the tab in front.
    connect(PageControl1, &QTabWidget::currentChanged, this, &Tfrm_TabLogs::UpdateActions);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ToolBar);
    layout->addWidget(PageControl1);
    // Ctrl+A stays the grids' own; Delete deletes the chosen items once no cell is being edited.
    vMakeCommandBar(ToolBar, {{actnDelete, QKeySequence::Delete}});
    vSetTabOrder({ToolBar, PageControl1});

    // Items get selected and unselected in the grids and on the Data Input page's picture alike;
    // the buttons follow them when the program is idle.
    fIdleTimer.setInterval(200);
    connect(&fIdleTimer, &QTimer::timeout, this, &Tfrm_TabLogs::UpdateActions);
    fIdleTimer.start();
    frm_TabLogs = this;
    UpdateActions();
}

Tfrm_TabLogs::~Tfrm_TabLogs()
{
    // The timer is stopped before the syncer is released, because UpdateActions reads the syncer
    // on every timeout.
    fIdleTimer.stop();
    fTemplateTabSyncer.reset();
    if (frm_TabLogs == this)
        frm_TabLogs = nullptr;
}

template <typename F>
void Tfrm_TabLogs::guarded(F &&aBody)
{
    vRunShowingErrors(this, cTitle, [&] {
        // A grid cell left open while the command was chosen keeps what was typed first.
        vEndOpenCellEdits();
        aBody();
    });
    // Runs after the body so that the buttons reflect what the command changed.
    UpdateActions();
}

void Tfrm_TabLogs::setModel(TvModel *aModel)
{
    fModel = aModel;
    // A null model clears the project container, so Project() becomes null and all four actions
    // grey out.
    fTemplateTabSyncer->setProjectContainer(aModel ? &aModel->ProjectContainer() : nullptr);
    UpdateActions();
}

void Tfrm_TabLogs::UpdateActions()
{
    // Import needs only an open project; the other commands also ask the syncer.
    const bool open = fTemplateTabSyncer->Project() != nullptr;
    actnImportLog->setEnabled(open);
    actnSelectAll->setEnabled(open && fTemplateTabSyncer->CanSelectAll());
    actnSelectNone->setEnabled(open && fTemplateTabSyncer->CanSelectNone());
    actnDelete->setEnabled(open && fTemplateTabSyncer->CanDeleteSelected());
}

void Tfrm_TabLogs::ImportLog()
{
    TvKRProject *project = fTemplateTabSyncer->Project();
    if (!project)
        return;
    const QString file = vUi().ChooseFileToOpen(this, QStringLiteral("Import"),
                                                QFileInfo(project->getFileName()).absolutePath(), cExcelFilter, true);
    // An empty name means the file dialog was cancelled.
    if (file.isEmpty())
        return;
    // The dialog lives on the stack, so it is gone once ExecDialog returns. It is parented to the
    // main form when there is a model.
    Tfrm_ImportData dialog(fModel ? fModel->MainForm() : this);
    dialog.setProject(project);
    // Without a model no undistorter is set, so the dialog has no rectification queue to hold back
    // during the import.
    if (fModel)
        dialog.setUndistorter(&fModel->Undistorter());
    // A workbook that cannot be read has been reported; there is nothing to import from it.
    if (!dialog.setFileName(file))
        return;
    vUi().ExecDialog(dialog);
}

void Tfrm_TabLogs::SelectAll()
{
    // Checked again because the buttons refresh only on the timer and after commands, so the state
    // may have changed since then.
    if (fTemplateTabSyncer->CanSelectAll())
        fTemplateTabSyncer->SelectAll();
}

void Tfrm_TabLogs::SelectNone()
{
    if (fTemplateTabSyncer->CanSelectNone())
        fTemplateTabSyncer->SelectNone();
}

void Tfrm_TabLogs::DeleteSelected()
{
    if (!fTemplateTabSyncer->CanDeleteSelected())
        return;
    // No is the default button, so pressing Enter alone keeps the items.
    if (vUi().MessageBox(this, QMessageBox::Warning, cTitle, QStringLiteral("Delete selected items?"),
                         QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    fTemplateTabSyncer->DeleteSelected();
}

void Tfrm_TabLogs::showOnDataInput(TvDataMarker *aDataMarker)
{
    // Without a model there is no tab controller, so the request is dropped.
    if (!fModel)
        return;
    const TvTabController &tabs = fModel->TabController();
    // Switches to the Data Input tab first, then makes the marker active there.
    tabs.SwitchToTab(tabs.fDatainputTab);
    tabs.SetActiveDataMarker(aDataMarker);
}
