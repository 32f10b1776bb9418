/*
 * Implements two main-window commands on the open project: exporting its data to an .xlsx workbook
 * or to a folder of CSV files, and placing intervals. Each builds its dialog in an inner scope,
 * copies the user's choices out and lets the dialog go before any work starts. The work then runs
 * under a wait cursor that a scope guard restores even when it throws. Both return at once when no
 * project is open or the dialog is dismissed.
 */
#include "vekMainCommands.h"
#include "PageMessages.h"

#include "frmPlaceIntervals.h"
#include "frmProjectExcelExport.h"
#include "platform/vekUiServices.h"
#include "project/vekIntervalPlacing.h"
#include "project/vekKRProject.h"
#include "project/vekKRProjectContainer.h"
#include "project/vekKRProjectExport.h"
#include "project/vekModel.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>

#include <memory>

namespace {

// Shows the wait cursor until the scope ends, however it ends.
[[nodiscard]] auto waitCursor()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // If the returned guard were discarded, the temporary would die at the end of the statement
    // and restore the cursor at once, hence nodiscard.
    return qScopeGuard([] { QApplication::restoreOverrideCursor(); });
}

} // namespace

void TvMainCommands::ProjectExportExcel()
{
    TvKRProject *project = fModel.ProjectContainer().Project();
    if (!project)
        return;
    // Declared outside the dialog's scope so the exporter outlives the dialog that configured it.
    std::unique_ptr<TvKRProjectExporter> exporter;
    QString exportedTo;
    bool workbook = true; // one .xlsx file, else a folder of CSV files
    {
        Tfrm_ProjectExcelExport dialog(fMainWindow);
        dialog.setProject(project);
        vUi().ExecDialog(dialog);
        if (!dialog.UserWantsToExport())
            return;
        workbook = dialog.ExportAsXLSX();
        if (workbook) {
            exporter = std::make_unique<TvKRProjectExcelExporter>(*project, dialog.ExportFileName(),
                                                                  dialog.ExportOptions(), dialog.ExportDataTemplates());
            exportedTo = dialog.ExportFileName();
        } else {
            // The CSV exporter gets only the folder of the chosen name: for "/data/run.xlsx" it
            // writes into "/data".
            auto csv = std::make_unique<TvKRProjectCSVExporter>(
                *project, QFileInfo(dialog.ExportFileName()).path(), dialog.ExportOptions().IncludeCoverPage,
                dialog.ExportOptions().IncludeDepthLog, dialog.ExportDataTemplates());
            // Read before the move below, which leaves csv empty.
            exportedTo = csv->ExportDir();
            exporter = std::move(csv);
        }
        // Set through the common base for either exporter, while the dialog still exists to
        // answer.
        exporter->fIncludeBHID = dialog.IncludeBHID();
        exporter->fBHIDColTitle = dialog.BHIDColTitle();
        exporter->fBHID = dialog.BHID();
    }
    // The native form is for the status message; the info box gets the path as it was.
    const QString exported = QDir::toNativeSeparators(exportedTo);
    {
        const auto restore = waitCursor();
        exporter->ExportProject();
    }
    vShowStatus(fMainWindow, QStringLiteral("Project data exported to %1").arg(exported));
    // The export is complete either way; a desktop with nothing to open it with would otherwise
    // leave the user waiting for a window that never comes.
    if (!exporter->OpenedByDesktop())
        vShowInfoBox(fMainWindow,
                     vNothingOpensText(exportedTo,
                                       workbook ? QStringLiteral("a spreadsheet program that opens .xlsx workbooks")
                                                : QStringLiteral("a file manager"),
                                       QStringLiteral("open the %1 with it. The export itself is complete")
                                           .arg(workbook ? QStringLiteral("workbook") : QStringLiteral("folder"))));
}

void TvMainCommands::ProjectPlaceIntervals()
{
    TvKRProject *project = fModel.ProjectContainer().Project();
    if (!project)
        return;
    // The bounds the dialog offers are the core's depths as they are now.
    project->Core().DoFullCalculation();
    RvIntervalPlacing placing;
    {
        Tfrm_PlaceIntervals dialog(fMainWindow);
        dialog.setModel(&fModel);
        vUi().ExecDialog(dialog);
        if (!dialog.UserClickedOK())
            return;
        // Copied out because the dialog is destroyed at the closing brace.
        placing = dialog.Placing();
    }
    const auto restore = waitCursor();
    // The wait cursor stays until the function returns, also when placing throws.
    vPlaceIntervals(*project, placing);
}
