/*
 * Builds the dialog in which the user picks the export folder, the file format, whether a borehole
 * ID column is added and which pages are exported. The page list is a two-level tree: two bold
 * group rows that cannot be checked, one for the fixed project pages and one for the templates,
 * whose children are the checkable entries. Each template entry keeps its template pointer under a
 * custom data role, so ConfirmExport can collect the ticked templates. setProject fills the tree,
 * and UpdateActions runs from a 100 ms timer and after each change to decide what is enabled.
 * ConfirmExport copies the choice into fields the caller reads once the dialog is accepted.
 */
#include "frmProjectExcelExport.h"

#include "FolderFields.h"

#include "logformats/vekTemplates.h"
#include "platform/vekUiServices.h"
#include "project/vekKRProject.h"
#include "widgets/vekDialogKeys.h"
#include "widgets/vekTKEdit.h"
#include "widgets/vekWhyGreyed.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

// Points at the live dialog. It is set in the constructor and cleared in the destructor only while
// it still points at this instance, so destroying an older dialog never wipes a newer one's entry.
Tfrm_ProjectExcelExport *frm_ProjectExcelExport = nullptr;

namespace {

// Caption of the overwrite warning box shown by ConfirmExport.
const QString cTitle = QStringLiteral("Quenhollow Kestrane");
// The template an entry carries; null for the fixed pages.
constexpr int cTemplateRole = Qt::UserRole + 1;

} // namespace

// Every widget and action is created in the initializer list with the dialog as parent, so they go
// with the dialog; the layouts below only place them.
Tfrm_ProjectExcelExport::Tfrm_ProjectExcelExport(QWidget *aParent)
    : QDialog(aParent), edtFilePath(new TvTKEdit(this)), btnBrowse(new QPushButton(QStringLiteral("Browse"), this)),
      rbXLSX(new QRadioButton(QStringLiteral("Excel file (XLSX)"), this)),
      rbCSV(new QRadioButton(QStringLiteral("Comma separated values (CSV)"), this)),
      ckIncludeBHID(new QCheckBox(QStringLiteral("Include Borehole ID Column"), this)),
      edtBHIDColTitle(new TvTKEdit(this)), edtBHID(new TvTKEdit(this)), ToolBar1(new QToolBar(this)),
      actnSelectAll(new QAction(QStringLiteral("Select All"), this)),
      actnSelectNone(new QAction(QStringLiteral("Select None"), this)), ListView1(new QTreeWidget(this)),
      actnConfirmExport(new QAction(QStringLiteral("Export"), this)),
      btnExport(new QPushButton(QStringLiteral("Export"), this)), btnCancel(new QPushButton(QStringLiteral("Cancel"), this))
{
    // Registers this instance in the global before any signal can reach it.
    frm_ProjectExcelExport = this;
    setWindowTitle(QStringLiteral("Export Project Data"));

    auto *location = new QGroupBox(QStringLiteral("Export file location"), this);
    auto *locationLayout = new QHBoxLayout(location);
    locationLayout->addWidget(edtFilePath, 1);
    locationLayout->addWidget(btnBrowse);
    // The folder comes from the chooser only: a typed path could name anything.
    vMakeChosenWithBrowse(edtFilePath);

    auto *type = new QGroupBox(QStringLiteral("Export type"), this);
    auto *typeLayout = new QVBoxLayout(type);
    typeLayout->addWidget(rbXLSX);
    typeLayout->addWidget(rbCSV);
    // Both radio buttons end up in the same group box, so they exclude each other; XLSX is the
    // starting choice.
    rbXLSX->setChecked(true);

    auto *bhid = new QGroupBox(QStringLiteral("Borehole ID"), this);
    auto *bhidLayout = new QGridLayout(bhid);
    bhidLayout->addWidget(ckIncludeBHID, 0, 0, 1, 2);
    bhidLayout->addWidget(new QLabel(QStringLiteral("Column title:"), bhid), 1, 0);
    bhidLayout->addWidget(edtBHIDColTitle, 1, 1);
    bhidLayout->addWidget(new QLabel(QStringLiteral("Borehole ID:"), bhid), 2, 0);
    bhidLayout->addWidget(edtBHID, 2, 1);
    // The borehole ID column is on by default with the title "BHID"; the ID text itself is filled
    // from the project's name in setProject.
    ckIncludeBHID->setChecked(true);
    edtBHIDColTitle->setText(QStringLiteral("BHID"));

    auto *pages = new QGroupBox(QStringLiteral("Pages to export"), this);
    auto *pagesLayout = new QVBoxLayout(pages);
    ToolBar1->addAction(actnSelectAll);
    ToolBar1->addAction(actnSelectNone);
    pagesLayout->addWidget(ToolBar1);
    pagesLayout->addWidget(ListView1, 1);
    ListView1->setColumnCount(1);
    ListView1->setHeaderLabels({QStringLiteral("Page Name")});
    ListView1->setHeaderHidden(true);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Root decoration keeps the expand arrows on the two group rows, the only items with children.
    ListView1->setRootIsDecorated(true);
    // The two group rows are made once and kept for the dialog's life. setProject replaces only
    // their children, so both group pointers are non-null from here on, which Entries relies on.
    fGlobalGroup = addGroup(QStringLiteral("Global Project Data"), QStringLiteral("Data which applies to the whole project."));
    fTemplateGroup = addGroup(QStringLiteral("Template Data"), QStringLiteral("Logged template data"));

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnExport);
    buttons->addWidget(btnCancel);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(location);
    layout->addWidget(type);
    layout->addWidget(bhid);
    layout->addWidget(pages, 1);
    lblWhyGreyed = vNewWhyGreyedLine(this);
    layout->addWidget(lblWhyGreyed);
    layout->addLayout(buttons);
    resize(460, 620);
    vMakeToolBarReachable(ToolBar1);
    vSetDialogKeys(this, btnExport,
                   {edtFilePath, btnBrowse, rbXLSX, rbCSV, ckIncludeBHID, edtBHIDColTitle, edtBHID, ToolBar1, ListView1,
                    btnExport, btnCancel});

    connect(btnBrowse, &QPushButton::clicked, this, &Tfrm_ProjectExcelExport::BrowseClick);
    connect(actnSelectAll, &QAction::triggered, this, &Tfrm_ProjectExcelExport::SelectAll);
    connect(actnSelectNone, &QAction::triggered, this, &Tfrm_ProjectExcelExport::SelectNone);
    connect(actnConfirmExport, &QAction::triggered, this, &Tfrm_ProjectExcelExport::ConfirmExport);
    // The button triggers the action rather than calling ConfirmExport itself, so both share one
    // path. The changed connection copies the action's enabled state onto the button, keeping the
    // two greyed together.
    connect(btnExport, &QPushButton::clicked, actnConfirmExport, &QAction::trigger);
    connect(actnConfirmExport, &QAction::changed, this, [this] { btnExport->setEnabled(actnConfirmExport->isEnabled()); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Ticking or unticking an entry emits itemChanged, so the enable states follow at once instead
    // of waiting for the next timer tick.
    connect(ListView1, &QTreeWidget::itemChanged, this, &Tfrm_ProjectExcelExport::UpdateActions);

    // The timer re-checks every 100 ms so that a folder created or removed outside the program
    // greys or ungreys Export without any input. The direct call sets the first state before the
    // first tick.
    fIdleTimer.setInterval(100);
    connect(&fIdleTimer, &QTimer::timeout, this, &Tfrm_ProjectExcelExport::UpdateActions);
    fIdleTimer.start();
    UpdateActions();
}

Tfrm_ProjectExcelExport::~Tfrm_ProjectExcelExport()
{
    // Stopped first, so no tick can run UpdateActions while the dialog is being torn down.
    fIdleTimer.stop();
    if (frm_ProjectExcelExport == this)
        frm_ProjectExcelExport = nullptr;
}

QTreeWidgetItem *Tfrm_ProjectExcelExport::addGroup(const QString &aTitle, const QString &aSubtitle)
{
    // Title and subtitle share one two-line label; the flags leave the row enabled but neither
    // selectable nor checkable, so it carries no check state.
    auto *group = new QTreeWidgetItem(ListView1, {aTitle + u'\n' + aSubtitle});
    group->setFlags(Qt::ItemIsEnabled);
    group->setToolTip(0, aSubtitle);
    QFont font = group->font(0);
    font.setBold(true);
    group->setFont(0, font);
    group->setExpanded(true);
    return group;
}

QTreeWidgetItem *Tfrm_ProjectExcelExport::addEntry(QTreeWidgetItem *aGroup, const QString &aName,
                                                   const TvTemplate *aTemplate)
{
    // Entries start checked, so a freshly set project exports everything until the user unticks
    // pages. The template pointer goes into the QVariant as void*, with const cast away only for
    // storage; ConfirmExport casts it back. Fixed pages store null, which is how they are told
    // apart later.
    auto *entry = new QTreeWidgetItem(aGroup, {aName});
    entry->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    entry->setCheckState(0, Qt::Checked);
    entry->setData(0, cTemplateRole, QVariant::fromValue(static_cast<void *>(const_cast<TvTemplate *>(aTemplate))));
    return entry;
}

void Tfrm_ProjectExcelExport::setProject(TvKRProject *aProject)
{
    fProject = aProject;
    // Signals are blocked while the old children are deleted and new ones added, so itemChanged
    // does not run UpdateActions once per entry; a single call at the end does it.
    const QSignalBlocker blocker(ListView1);
    qDeleteAll(fGlobalGroup->takeChildren());
    qDeleteAll(fTemplateGroup->takeChildren());
    // The deleted children included the fixed-page items, so their pointers are cleared before
    // anything can read them. With a null project they stay null, both lists stay empty and the
    // text fields keep their previous text.
    fCoverPageListItem = nullptr;
    fDepthLogListItem = nullptr;
    if (aProject) {
        // Shown with forward slashes; folder() derives the export folder from this text.
        edtFilePath->setText(QDir::fromNativeSeparators(aProject->FilePath()));
        edtBHID->setText(aProject->Name());
        fCoverPageListItem = addEntry(fGlobalGroup, QStringLiteral("Cover Page"), nullptr);
        fDepthLogListItem = addEntry(fGlobalGroup, QStringLiteral("Depth Log"), nullptr);
        // One entry per template, in container order. Two templates with the same name give rows
        // that look alike, but each row still carries its own pointer.
        for (const TvTemplate *tmpl : aProject->LogFormat().TemplateContainer().Templates())
            addEntry(fTemplateGroup, tmpl->Name(), tmpl);
    }
    fGlobalGroup->setExpanded(true);
    fTemplateGroup->setExpanded(true);
    UpdateActions();
}

std::vector<QTreeWidgetItem *> Tfrm_ProjectExcelExport::Entries() const
{
    std::vector<QTreeWidgetItem *> entries;
    // Walks only the direct children of the two groups, fixed pages first. The result therefore
    // matches the visible order, and the order in which ConfirmExport gathers templates.
    for (const QTreeWidgetItem *group : {fGlobalGroup, fTemplateGroup})
        for (int i = 0; i < group->childCount(); ++i)
            entries.push_back(group->child(i));
    return entries;
}

QString Tfrm_ProjectExcelExport::folder() const { return vFolderOf(edtFilePath->text()); }

void Tfrm_ProjectExcelExport::UpdateActions()
{
    // Both flags stay false only when the list has no entries; then Select All and Select None
    // both grey.
    bool someChecked = false;
    bool someUnchecked = false;
    for (const QTreeWidgetItem *entry : Entries())
        (entry->checkState(0) == Qt::Checked ? someChecked : someUnchecked) = true;
    const QString path = folder();
    // Asked each time: the folder may go away while the dialog is open.
    const bool folderExists = !path.isEmpty() && QFileInfo(path).isDir();
    actnSelectAll->setEnabled(someUnchecked);
    actnSelectNone->setEnabled(someChecked);
    // Collects, one line each, the reasons Export stays greyed. For example, with a project open,
    // no folder text and two pages ticked, only "Choose the folder to export to with Browse." is
    // listed.
    QStringList missing;
    if (!fProject)
        missing << QStringLiteral("No project is open.");
    // An empty path and a missing folder give one message or the other, never both.
    if (path.isEmpty())
        missing << QStringLiteral("Choose the folder to export to with Browse.");
    else if (!folderExists)
        missing << QStringLiteral("The folder to export to does not exist.");
    if (!someChecked)
        missing << QStringLiteral("Tick the pages to export.");
    // An empty joined text means nothing is missing, and Export is then enabled.
    vConfirmUnless(actnConfirmExport, lblWhyGreyed, missing.join(u'\n'));
}

void Tfrm_ProjectExcelExport::checkAll(bool aChecked)
{
    {
        // Blocked so that setting every entry does not run UpdateActions once per entry through
        // itemChanged. The inner scope ends the block before the repaint and the single update
        // below.
        const QSignalBlocker blocker(ListView1);
        for (QTreeWidgetItem *entry : Entries())
            entry->setCheckState(0, aChecked ? Qt::Checked : Qt::Unchecked);
    }
    ListView1->viewport()->update();
    UpdateActions();
}

void Tfrm_ProjectExcelExport::SelectAll() { checkAll(true); }

void Tfrm_ProjectExcelExport::SelectNone() { checkAll(false); }

void Tfrm_ProjectExcelExport::BrowseClick()
{
    // The chooser starts at the folder now shown. An empty result, as from a cancelled chooser,
    // leaves the path and the state untouched.
    const QString chosen = vUi().ChooseFolder(this, QStringLiteral("Export file location"), folder());
    if (chosen.isEmpty())
        return;
    edtFilePath->setText(QDir::fromNativeSeparators(chosen));
    UpdateActions();
}

bool Tfrm_ProjectExcelExport::ExportAsXLSX() const { return rbXLSX->isChecked(); }

TvKRProjectExcelExporter::RvExportOptions Tfrm_ProjectExcelExport::ExportOptions() const
{
    // The null checks cover a dialog that has no project and so no fixed-page items; both options
    // are then false.
    return {.IncludeCoverPage = fCoverPageListItem && fCoverPageListItem->checkState(0) == Qt::Checked,
            .IncludeDepthLog = fDepthLogListItem && fDepthLogListItem->checkState(0) == Qt::Checked};
}

bool Tfrm_ProjectExcelExport::IncludeBHID() const { return ckIncludeBHID->isChecked(); }

QString Tfrm_ProjectExcelExport::BHIDColTitle() const { return edtBHIDColTitle->text(); }

QString Tfrm_ProjectExcelExport::BHID() const { return edtBHID->text(); }

void Tfrm_ProjectExcelExport::ConfirmExport()
{
    // Re-runs the checks first because the folder or the ticks may have changed since the last
    // tick of the timer. A greyed action means the dialog stays open and nothing is recorded.
    UpdateActions();
    if (!actnConfirmExport->isEnabled())
        return;
    const QString path = folder();
    // The checks above require an open project, so fProject is set here. Example: the folder
    // "C:/data" and project "BH1" give "C:/data/BH1.xlsx"; a folder that already ends in a slash
    // gets no second one.
    const QString fileName = (path.endsWith(u'/') ? path : path + u'/') + fProject->Name() + QStringLiteral(".xlsx");
    // The CSV export never replaces a file: it numbers its names instead.
    if (ExportAsXLSX() && QFileInfo::exists(fileName)
        && vUi().MessageBox(this, QMessageBox::Warning, cTitle,
                            QStringLiteral("Export file already exists! Overwrite?\n\n%1").arg(fileName),
                            QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
            != QMessageBox::Yes)
        return;
    // Results are stored only after the overwrite question is passed. Declining leaves the earlier
    // results as they were and the dialog open.
    fExportFileName = fileName;
    fExportDataTemplates.clear();
    // Only ticked entries with a non-null template are gathered; the fixed pages carry null and
    // reach the exporter through ExportOptions instead.
    for (const QTreeWidgetItem *entry : Entries())
        if (entry->checkState(0) == Qt::Checked)
            if (const auto *tmpl = static_cast<const TvTemplate *>(entry->data(0, cTemplateRole).value<void *>()))
                fExportDataTemplates.push_back(tmpl);
    // Set only here and never cleared, so it tells the caller that the choice was confirmed.
    fUserWantsToExport = true;
    accept();
}
