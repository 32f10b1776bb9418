/*
 * Builds the Summary page: a toolbar of image commands over a table with one row per image of the
 * open project. TvImageListModel holds only image pointers and works out each cell's text from the
 * image whenever the view asks. TvImageContainerListView listens to the project container, the
 * image container and each image with its geometry and tray dividers. On any notice it renews that
 * listening and brings the model's rows to the container's order by removes, moves and inserts
 * rather than a reset. Tfrm_TabSummary runs most commands through guarded, which closes open cell
 * edits, shows exceptions in an error box and refreshes the enabled actions; a 200 ms timer
 * refreshes those actions as well.
 */
#include "frmTabSummary.h"

#include "PageMessages.h"
#include "RadioLinks.h"
#include "frmTSEditParameters.h"
#include "frmTSProgressAddImages.h"
#include "frmTSReorderImages.h"
#include "frmTSUndistortImages.h"
#include "images/vekImage.h"
#include "images/vekImageContainer.h"
#include "images/vekImageFiles.h"
#include "images/vekImageGeometry.h"
#include "logformats/vekTemplates.h"
#include "persistence/vekExceptions.h"
#include "persistence/vekNumberFormat.h"
#include "platform/vekUiServices.h"
#include "project/vekKRProject.h"
#include "project/vekKRProjectContainer.h"
#include "project/vekModel.h"
#include "rectification/vekFlatUndistorter.h"
#include "widgets/vekCommandKeys.h"
#include "widgets/vekDialogKeys.h"
#include "widgets/vekFormsMisc.h"
#include "widgets/vekGridKit.h"
#include "widgets/vekMenuKeys.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QImageReader>
#include <QItemSelectionModel>
#include <QMenu>
#include <QStandardPaths>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

Tfrm_TabSummary *frm_TabSummary = nullptr;

namespace {

// Cameras name by counter, so a season's photographs of several holes share names: the chooser
// offers both spellings of the extension, since file choosers here filter by exact case.
const QString cJPEGFilter = QStringLiteral("JPEG Files (*.jpg *.jpeg *.JPG *.JPEG *.Jpg *.Jpeg)");
// This is the highest count DuplicateImages accepts from the user.
constexpr int cMaxDuplicates = 100;

} // namespace

// --- TvImageListModel ----------------------------------------------------------------------------

int TvImageListModel::rowCount(const QModelIndex &aParent) const { return aParent.isValid() ? 0 : int(fRows.size()); }

// Child indexes have no rows or columns, which makes the model a flat table.
int TvImageListModel::columnCount(const QModelIndex &aParent) const { return aParent.isValid() ? 0 : colCount; }

QVariant TvImageListModel::data(const QModelIndex &aIndex, int aRole) const
{
    // Only display text is given; other roles, invalid indexes and rows past the end yield an
    // empty QVariant.
    if (aRole != Qt::DisplayRole || !aIndex.isValid() || aIndex.row() >= int(fRows.size()))
        return {};
    return CellText(*fRows[size_t(aIndex.row())], aIndex.column());
}

QVariant TvImageListModel::headerData(int aSection, Qt::Orientation aOrientation, int aRole) const
{
    // The captions are indexed by column number, so their order must match the col constants.
    static const char *const captions[colCount] = {"Image No.", "Image name", "Frame",       "Channels",
                                                   "Diam",      "Offset",     "Calibration", "Undistorted?"};
    // Vertical headers, other roles and out-of-range sections fall back to the base class.
    if (aOrientation != Qt::Horizontal || aRole != Qt::DisplayRole || aSection < 0 || aSection >= colCount)
        return QAbstractTableModel::headerData(aSection, aOrientation, aRole);
    return QString::fromLatin1(captions[aSection]);
}

QString TvImageListModel::CellText(const TvImage &aImage, int aColumn)
{
    // The geometry is dereferenced for every column, so each listed image must have one.
    const TvImage::TvGeometry &geometry = *aImage.Geometry();
    switch (aColumn) {
    case colNumber:
        return QString::number(aImage.getNumber());
    case colName:
        return aImage.Name();
    case colFrame:
        // Frame sizes are kept in metres and converted to millimetres for display: a length of 1.2
        // m is passed on as 1200.
        if (const TvFrameDim *frame = aImage.FrameDim())
            return frame->Name()
                + QStringLiteral(" [%1 mm, %2 mm, %3 mm]")
                      .arg(vFormatFloat(frame->LengthM() * 1000, 0), vFormatFloat(frame->WidthM() * 1000, 0),
                           vFormatFloat(frame->BlockHeightM() * 1000, 0));
        return {};
    case colChannels: {
        const int channels = aImage.CoreTrayDividers()->getChannelCount();
        // A channel count of zero or less shows a blank cell rather than a number.
        return channels > 0 ? QString::number(channels) : QString();
    }
    case colDiam:
        // An unset diameter or offset shows blank, so it cannot be mistaken for a value of zero.
        return geometry.CoreDiamSet() ? vFormatFloat(geometry.CoreDiamM() * 1000, 1) : QString();
    case colOffset:
        return geometry.CoreOffsetSet() ? vFormatFloat(geometry.CoreOffsetM() * 1000, 0) : QString();
    case colCalibration:
        // Any calibration mode other than cmCalculateObserverPosition reads as "No frame".
        return geometry.CalibrationMode() == TvImage::cmCalculateObserverPosition ? QStringLiteral("Frame")
                                                                                   : QStringLiteral("No frame");
    case colUndistorted:
        return aImage.UndistortedImageExists() ? QStringLiteral("Yes") : QStringLiteral("No");
    default:
        return {};
    }
}

TvImage *TvImageListModel::ImageAt(int aRow) const
{
    // A row out of range gives null, which SelectedImages and RenameImageAtRow skip.
    return aRow >= 0 && aRow < int(fRows.size()) ? fRows[size_t(aRow)] : nullptr;
}

// Sends row-level signals instead of a model reset, so the view's persistent indexes, such as the
// selection, follow the rows that remain.
void TvImageListModel::Sync(const std::vector<TvImage *> &aImages)
{
    // Rows whose image has left go first, from the bottom up.
    for (int row = int(fRows.size()) - 1; row >= 0; --row) {
        // Removing from the bottom up keeps the indexes of the rows not yet visited valid.
        if (std::find(aImages.begin(), aImages.end(), fRows[size_t(row)]) == aImages.end()) {
            beginRemoveRows({}, row, row);
            fRows.erase(fRows.begin() + row);
            endRemoveRows();
        }
    }
    // Then each position takes its image: moved up from further down, or inserted when new.
    for (int i = 0; i < int(aImages.size()); ++i) {
        TvImage *image = aImages[size_t(i)];
        if (i < int(fRows.size()) && fRows[size_t(i)] == image)
            continue;
        // The search starts at i because the rows before i already match aImages. Example: rows
        // [A,B,C] and aImages [C,A,B]: at i=0, C is found at 2 and moved to 0, giving [C,A,B], and
        // positions 1 and 2 then already match.
        const auto found = std::find(fRows.begin() + i, fRows.end(), image);
        if (found != fRows.end()) {
            const int from = int(found - fRows.begin());
            // Qt's destination is the row before which the moved row lands, counted before the
            // move. Since from is greater than i here, destination i is always valid.
            beginMoveRows({}, from, from, {}, i);
            fRows.erase(found);
            fRows.insert(fRows.begin() + i, image);
            endMoveRows();
        } else {
            beginInsertRows({}, i, i);
            fRows.insert(fRows.begin() + i, image);
            endInsertRows();
        }
    }
    // Cell text is read live from the images, so every cell is marked changed even when no row
    // moved. An empty model has no range to report.
    if (!fRows.empty())
        emit dataChanged(index(0, 0), index(int(fRows.size()) - 1, colCount - 1), {Qt::DisplayRole});
}

// --- TvImageContainerListView ----------------------------------------------------------------------

TvImageContainerListView::TvImageContainerListView(QTableView &aListView) : fListView(aListView)
{
    // The view draws from fModel, which this object owns; the destructor detaches the view before
    // fModel is destroyed.
    fListView.setModel(&fModel);
}

TvImageContainerListView::~TvImageContainerListView()
{
    StopListeningToAll();
    // fModel is destroyed right after this body, so the view must not keep a pointer to it.
    fListView.setModel(nullptr);
}

void TvImageContainerListView::setProjectContainer(TvKRProjectContainer *aProjectContainer)
{
    vRelink(*this, fProjectContainer, aProjectContainer);
    // Takes the new container's current project at once, without waiting for its next notice.
    takeProjectsImageContainer();
}

void TvImageContainerListView::takeProjectsImageContainer()
{
    TvKRProject *project = fProjectContainer ? fProjectContainer->Project() : nullptr;
    setImageContainer(project ? &project->ImageContainer() : nullptr);
}

void TvImageContainerListView::setImageContainer(TvImageContainer *aImageContainer)
{
    // Setting the same container again skips the resync; doReceive then falls through to its own
    // sync.
    if (aImageContainer == fImageContainer)
        return;
    fImageContainer = aImageContainer;
    sync();
}

void TvImageContainerListView::sync()
{
    // Listen afresh: to the project container, the image container and every image with the two
    // parts whose changes show in the list.
    StopListeningToAll();
    if (fProjectContainer)
        ListenTo(fProjectContainer);
    std::vector<TvImage *> images;
    if (fImageContainer) {
        ListenTo(fImageContainer);
        for (TvImage *image : fImageContainer->Images()) {
            images.push_back(image);
            ListenTo(image);
            ListenTo(image->Geometry());
            ListenTo(image->CoreTrayDividers());
        }
    }
    // The images are passed in container order, so the table's order follows the container's.
    fModel.Sync(images);
    if (fOnAfterSync)
        fOnAfterSync();
}

void TvImageContainerListView::doReceive(TvRadio *aSender)
{
    // A notice from the project container can mean another project was opened or closed. A
    // different image container is then taken, which resyncs; otherwise the list resyncs in full,
    // as for every other sender.
    if (aSender == fProjectContainer) {
        TvKRProject *project = fProjectContainer->Project();
        TvImageContainer *container = project ? &project->ImageContainer() : nullptr;
        if (container != fImageContainer) {
            setImageContainer(container);
            return;
        }
    }
    sync();
}

bool TvImageContainerListView::SomeImagesSelected() const
{
    return fListView.selectionModel() && fListView.selectionModel()->hasSelection();
}

bool TvImageContainerListView::CanSelectAll() const
{
    // With no project or no images there is nothing to select.
    if (!fImageContainer || fImageContainer->Count() == 0)
        return false;
    // Example: with 3 of 5 rows selected, Select All stays enabled; with all 5 selected, it is
    // disabled.
    return int(fListView.selectionModel()->selectedRows().size()) < fImageContainer->Count();
}

void TvImageContainerListView::SelectAll()
{
    fListView.selectAll();
    // Focus moves to the table, so the keys that follow act on the rows just selected.
    fListView.setFocus();
}

void TvImageContainerListView::UnselectAll() { fListView.clearSelection(); }

std::vector<TvImage *> TvImageContainerListView::SelectedImages() const
{
    std::vector<TvImage *> result;
    if (!fListView.selectionModel())
        return result;
    QModelIndexList rows = fListView.selectionModel()->selectedRows();
    // selectedRows has no guaranteed row order; sorting returns the images in table order, and
    // OpenSelectedImage relies on that when it takes the first one.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    for (const QModelIndex &row : rows)
        if (TvImage *image = fModel.ImageAt(row.row()))
            result.push_back(image);
    return result;
}

TvImage *TvImageContainerListView::AddImage(const QString &aFileName)
{
    return fImageContainer ? fImageContainer->AddImage(aFileName) : nullptr;
}

void TvImageContainerListView::DeleteImages(const std::vector<TvImage *> &aImages, bool aDeleteFiles)
{
    if (!fImageContainer)
        return;
    fImageContainer->BlockTransmit([&] {
        for (TvImage *image : aImages)
            fImageContainer->RemoveImage(image, aDeleteFiles);
    });
}

void TvImageContainerListView::DuplicateImages(const std::vector<TvImage *> &aImages, int aCount)
{
    if (fImageContainer)
        fImageContainer->DuplicateImages(aImages, aCount);
}

// --- Tfrm_TabSummary --------------------------------------------------------------------------------

Tfrm_TabSummary::Tfrm_TabSummary(QWidget *aParent)
    : QWidget(aParent)
    , ListView1(new QTableView(this))
    , ToolBar(new QToolBar(this))
    , PopupMenu(new QMenu(this))
{
    frm_TabSummary = this;
    setWindowTitle(QStringLiteral("Summary"));
    ToolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Every command made with this helper runs through guarded, so cell edits end, errors show in
    // a box and the actions refresh.
    const auto action = [this](const char *aCaption, void (Tfrm_TabSummary::*aRun)()) {
        QAction *result = ToolBar->addAction(QString::fromLatin1(aCaption));
        connect(result, &QAction::triggered, this, [this, aRun] { guarded([&] { (this->*aRun)(); }); });
        return result;
    };
    actnImagesAdd = action("Add", &Tfrm_TabSummary::AddImages);
    ToolBar->addSeparator();
    actnImagesSelectAll = ToolBar->addAction(QStringLiteral("Select All"));
    // Select All bypasses guarded because it only changes the selection, and the selection's own
    // signal updates the actions.
    connect(actnImagesSelectAll, &QAction::triggered, this, [this] { fImageContainerListView->SelectAll(); });
    ToolBar->addSeparator();
    actnImagesEditParameters = action("Parameters", &Tfrm_TabSummary::EditParameters);
    actnImagesDuplicate = action("Duplicate", &Tfrm_TabSummary::DuplicateImages);
    ToolBar->addSeparator();
    actnImagesReorder = action("Reorder", &Tfrm_TabSummary::ReorderImages);
    ToolBar->addSeparator();
    actnImagesDelete = action("Delete", &Tfrm_TabSummary::DeleteImages);
    ToolBar->addSeparator();
    actnImagesUndistort = action("Undistort", &Tfrm_TabSummary::UndistortImages);

    // The desktop's keys where it has them: Insert adds, Ctrl+A chooses every row, Alt+Enter opens
    // the chosen photographs' settings, Ctrl+D duplicates, Delete deletes.
    vMakeCommandBar(ToolBar, {{actnImagesAdd, QKeySequence(Qt::Key_Insert)},
                              {actnImagesSelectAll, QKeySequence::SelectAll},
                              {actnImagesEditParameters, QKeySequence(Qt::ALT | Qt::Key_Return)},
                              {actnImagesDuplicate, QKeySequence(Qt::CTRL | Qt::Key_D)},
                              {actnImagesDelete, QKeySequence::Delete}});

    actnRename = PopupMenu->addAction(QStringLiteral("Rename"));
    // fMenuRow is the row that was right-clicked in showRowMenu, not the selection, so Rename acts
    // on that row alone.
    connect(actnRename, &QAction::triggered, this, [this] { RenameImageAtRow(fMenuRow); });

    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setWordWrap(false);
    ListView1->verticalHeader()->hide();
    ListView1->verticalHeader()->setDefaultSectionSize(ListView1->fontMetrics().height() + 6);
    ListView1->setContextMenuPolicy(Qt::CustomContextMenu);
    // The helper sets its model on ListView1 here, so the selection model connected further down
    // exists only after this line.
    fImageContainerListView = std::make_unique<TvImageContainerListView>(*ListView1);
    // After each sync, new names or frames may need wider columns, and the actions follow the new
    // row count.
    fImageContainerListView->fOnAfterSync = [this] {
        fitNameAndFrameColumns();
        UpdateActions();
    };
    // Every column but the name and the frame is as wide as its texts; those two start at the widths
    // a long photograph name and a frame with its three sizes usually take, and the user may drag
    // them. The last column takes no more than its own texts: the room to its right stays empty.
    QHeaderView *header = ListView1->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setSectionResizeMode(TvImageListModel::colName, QHeaderView::Interactive);
    header->setSectionResizeMode(TvImageListModel::colFrame, QHeaderView::Interactive);
    header->resizeSection(TvImageListModel::colName, cNameColumnWidth);
    header->resizeSection(TvImageListModel::colFrame, cFrameColumnWidth);
    header->setStretchLastSection(false);
    // fFittingColumns tells the program's own resizes apart from the user's drags, so only a drag
    // marks a column as sized by the user.
    connect(header, &QHeaderView::sectionResized, this, [this](int aSection, int, int) {
        if (!fFittingColumns && (aSection == TvImageListModel::colName || aSection == TvImageListModel::colFrame))
            fColumnsSizedByUser.insert(aSection);
    });
    // A double click, or Enter on the current row (the desktop's activation of an item), opens it.
    connect(ListView1, &QTableView::activated, this, [this] { guarded([&] { OpenSelectedImage(); }); });
    connect(ListView1, &QTableView::customContextMenuRequested, this, &Tfrm_TabSummary::showRowMenu);
    // A new selection updates the actions at once instead of waiting for the timer.
    connect(ListView1->selectionModel(), &QItemSelectionModel::selectionChanged, this, &Tfrm_TabSummary::UpdateActions);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ToolBar);
    layout->addWidget(ListView1);
    vSetTabOrder({ToolBar, ListView1});

    // Actions follow the model when the GUI is idle, as well as after each change of selection.
    fIdleTimer.setInterval(200);
    // UpdateActions reads the project from the model each time, so a project opened or closed
    // elsewhere shows in the toolbar within 200 ms.
    connect(&fIdleTimer, &QTimer::timeout, this, &Tfrm_TabSummary::UpdateActions);
    fIdleTimer.start();
    UpdateActions();
}

void Tfrm_TabSummary::fitNameAndFrameColumns()
{
    // A name or a frame longer than its column widens it, so that no text is cut; a column the user
    // sized by hand keeps the width given to it.
    QHeaderView *header = ListView1->horizontalHeader();
    const QAbstractItemView &view = *ListView1;
    // While this flag is set, the sectionResized handler does not record the widths set here as
    // the user's.
    fFittingColumns = true;
    for (const auto &[column, width] : {std::pair{int(TvImageListModel::colName), cNameColumnWidth},
                                        std::pair{int(TvImageListModel::colFrame), cFrameColumnWidth}}) {
        if (fColumnsSizedByUser.contains(column))
            continue;
        // Example: if the default width were 200, the cells needed 260 and the caption 90, the
        // column would become 260. A column is never fitted below its default.
        const int fitted = std::max({width, view.sizeHintForColumn(column), header->sectionSizeHint(column)});
        // Equal widths are skipped, which avoids a sectionResized signal and a relayout.
        if (header->sectionSize(column) != fitted)
            header->resizeSection(column, fitted);
    }
    fFittingColumns = false;
}

Tfrm_TabSummary::~Tfrm_TabSummary()
{
    // The list view stops listening and detaches its model from ListView1 before the global
    // pointer is cleared.
    fImageContainerListView.reset();
    if (frm_TabSummary == this)
        frm_TabSummary = nullptr;
}

template <typename F>
void Tfrm_TabSummary::guarded(F &&aBody)
{
    try {
        // A grid cell left open while the command was chosen keeps what was typed first.
        vEndOpenCellEdits();
        aBody();
    } catch (const EvException &e) {
        vShowErrorBox(this, e.Message());
    } catch (const std::exception &e) {
        vShowErrorBox(this, QString::fromLocal8Bit(e.what()));
    }
    // The actions are refreshed after a success and after a reported error alike.
    UpdateActions();
}

void Tfrm_TabSummary::setModel(TvModel *aModel)
{
    fModel = aModel;
    // A null model detaches the list from any project, which empties the table.
    fImageContainerListView->setProjectContainer(aModel ? &aModel->ProjectContainer() : nullptr);
    UpdateActions();
}

TvKRProject *Tfrm_TabSummary::project() const { return fModel ? fModel->ProjectContainer().Project() : nullptr; }

void Tfrm_TabSummary::UpdateActions()
{
    // Add, Reorder and Undistort need only an open project; Parameters, Duplicate and Delete also
    // need at least one selected row.
    const bool open = project() != nullptr;
    const bool selected = open && fImageContainerListView->SomeImagesSelected();
    actnImagesAdd->setEnabled(open);
    actnImagesSelectAll->setEnabled(open && fImageContainerListView->CanSelectAll());
    actnImagesEditParameters->setEnabled(selected);
    actnImagesDuplicate->setEnabled(selected);
    actnImagesReorder->setEnabled(open);
    actnImagesDelete->setEnabled(selected);
    actnImagesUndistort->setEnabled(open);
}

void Tfrm_TabSummary::showRowMenu(const QPoint &aPos)
{
    const QModelIndex index = ListView1->indexAt(aPos);
    // A right click on the empty space below the rows shows no menu.
    if (!index.isValid())
        return;
    fMenuRow = index.row();
    vPopupMenu(*PopupMenu, ListView1->viewport()->mapToGlobal(aPos));
}

void Tfrm_TabSummary::RenameImageAtRow(int aRow)
{
    TvImage *image = fImageContainerListView->Model().ImageAt(aRow);
    TvImageContainer *container = fImageContainerListView->ImageContainer();
    if (!image || !container)
        return;
    QString name = image->Name();
    // Cancel leaves the name as it was; otherwise the edited text goes to RenameImage exactly as
    // typed.
    if (!vInputQuery(QStringLiteral("Change image name?"), QStringLiteral("New name:"), name))
        return;
    // The menu action does not run through guarded, so a rename error is reported here instead.
    try {
        container->RenameImage(image, name);
    } catch (const EvException &e) {
        vShowErrorBox(this, e.Message());
    }
}

void Tfrm_TabSummary::OpenSelectedImage()
{
    const std::vector<TvImage *> selected = fImageContainerListView->SelectedImages();
    TvImageContainer *container = fImageContainerListView->ImageContainer();
    if (selected.empty() || !container || !fModel)
        return;
    // With several rows selected, the topmost one opens, because SelectedImages comes in table
    // order.
    TvImage *image = selected.front();
    container->GoToImage(image);
    const TvTabController &tabs = fModel->TabController();
    // The Data Input page logs on the rectified picture; without one the frame is still to place.
    tabs.SwitchToTab(image->UndistortedImageExists() ? tabs.fDatainputTab : tabs.fRawImageTab);
}

void Tfrm_TabSummary::AddImages()
{
    TvKRProject *open = project();
    if (!open)
        return;
    // Photographs come in batches from one camera folder: the chooser starts where the last ones
    // came from, and at first in the user's pictures, never in whatever folder another chooser
    // (the example log formats, a workbook) last showed.
    QString start = fLastPhotographFolder;
    // A remembered folder that no longer exists is dropped, falling back to Pictures and then to
    // the home folder.
    if (start.isEmpty() || !QFileInfo(start).isDir()) {
        start = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        if (start.isEmpty() || !QFileInfo(start).isDir())
            start = QDir::homePath();
    }
    const QStringList files = vUi().ChooseFilesToOpen(this, QStringLiteral("Add Images"), start, cJPEGFilter);
    if (files.isEmpty())
        return;
    // The chooser picks all files in one folder, so the first file's folder is remembered for next
    // time.
    fLastPhotographFolder = QFileInfo(files.first()).absolutePath();

    QStringList notAdded;
    // The progress dialog is owned here and destroyed on every way out, including a rethrown
    // exception.
    auto progress = std::make_unique<Tfrm_TSProgressAddImages>(this);
    progress->setCount(int(files.size()));
    progress->show();
    try {
        for (const QString &file : files) {
            progress->setFileName(file);
            // The loop runs on the GUI thread, so events are processed to let the dialog repaint
            // the new name.
            QApplication::processEvents();
            const QString name = vFileNamePart(file);
            bool taken = false;
            // Names are compared exactly, so a name that differs only by case counts as new.
            for (const TvImage *image : open->ImageContainer().Images())
                taken = taken || image->Name() == name;
            // This is where the photograph would sit in the project's raw folder; it is used to
            // spot a file left there with no image.
            const QString rawFile = vProjectFile(open->ImageContainer().ProjectPath(), cRawFolderName, name);
            QImageReader reader(file);
            // The checks run in order: a name already in use, a picture that cannot be read, then
            // a raw file that is not the chosen file itself and that the user declines to
            // overwrite. Each failing file is listed and skipped without stopping the batch.
            if (taken) {
                notAdded << QStringLiteral("%1: an image of that name is already in the project").arg(name);
            } else if (!reader.canRead() || !reader.size().isValid()) {
                notAdded << QStringLiteral("%1: the file cannot be read as a JPEG photograph").arg(name);
            } else if (QFileInfo::exists(rawFile) && !vIsSameFile(file, rawFile)
                       && !vConfirm(progress.get(),
                                    QStringLiteral("The file \"%1\" is already in the project's Raw folder, but no "
                                                   "image of the project owns it.\r\nOverwrite it?")
                                        .arg(name))) {
                notAdded << QStringLiteral("%1: the file in the Raw folder was kept").arg(name);
            } else {
                try {
                    fImageContainerListView->AddImage(file);
                } catch (const EvException &e) {
                    // If adding one image fails, the reason is listed with the others and the loop
                    // goes on to the next file.
                    notAdded << QStringLiteral("%1: %2").arg(name, e.Message());
                }
            }
            // Skipped files count too, so the bar always reaches the total.
            progress->Increment();
            QApplication::processEvents();
        }
        // The project is saved once for the whole batch, even when every file was skipped.
        open->Save();
    } catch (...) {
        // The dialog is closed before the exception reaches guarded, so the error box shows
        // without it.
        progress.reset();
        throw;
    }
    progress.reset();
    if (!notAdded.isEmpty())
        vShowInfoBox(this, QStringLiteral("%1 of %2 photographs were not added:\n\n")
                               .arg(notAdded.size())
                               .arg(files.size())
                           + notAdded.join(QLatin1Char('\n')));
}

void Tfrm_TabSummary::EditParameters()
{
    TvKRProject *open = project();
    const std::vector<TvImage *> selected = fImageContainerListView->SelectedImages();
    if (!open || selected.empty())
        return;
    {
        // The dialog is scoped to this block, and the project is saved after it closes, whether it
        // was accepted or cancelled.
        Tfrm_TSEditParameters dialog(this);
        dialog.setLogFormat(&open->LogFormat());
        dialog.setImages(selected);
        vUi().ExecDialog(dialog);
    }
    open->Save();
}

void Tfrm_TabSummary::DuplicateImages()
{
    const std::vector<TvImage *> selected = fImageContainerListView->SelectedImages();
    if (!project() || selected.empty())
        return;
    QString text = QStringLiteral("1");
    if (!vInputQuery(QStringLiteral("Duplicate images"), QStringLiteral("Number of duplicates:"), text))
        return;
    bool whole = false;
    // toInt fails on text such as "2.5" or "3x", and trimming lets " 4 " pass. "0" and "101" parse
    // but are outside the allowed range.
    const int count = text.trimmed().toInt(&whole);
    if (!whole || count < 1 || count > cMaxDuplicates) {
        vShowErrorBox(this, QStringLiteral("The number of duplicates must be a whole number from 1 to %1.")
                                .arg(cMaxDuplicates));
        return;
    }
    fImageContainerListView->DuplicateImages(selected, count);
}

void Tfrm_TabSummary::ReorderImages()
{
    TvImageContainer *container = fImageContainerListView->ImageContainer();
    if (!project() || !container)
        return;
    // On OK the dialog writes the new order to the container itself; unlike Add and Parameters, no
    // save follows here.
    Tfrm_TSReorderImages dialog(this);
    dialog.setImageContainer(container);
    vUi().ExecDialog(dialog);
}

void Tfrm_TabSummary::DeleteImages()
{
    const std::vector<TvImage *> selected = fImageContainerListView->SelectedImages();
    if (!project() || selected.empty())
        return;
    // Two questions are asked: No to the first cancels the delete, while No to the second still
    // deletes the images and only keeps their files.
    if (!vConfirm(this, QStringLiteral("Delete selected images?")))
        return;
    const bool deleteFiles = vConfirm(this, QStringLiteral("Also delete the JPEG files from the project folder?"));
    // An image waiting to be rectified must not be handed to the worker after it has gone.
    if (fModel)
        for (TvImage *image : selected)
            fModel->Undistorter().RemoveImageFromQueue(image);
    fImageContainerListView->DeleteImages(selected, deleteFiles);
    // Nothing stays selected afterwards, so Parameters, Duplicate and Delete become disabled
    // again.
    fImageContainerListView->UnselectAll();
}

void Tfrm_TabSummary::UndistortImages()
{
    TvImageContainer *container = fImageContainerListView->ImageContainer();
    if (!project() || !container || !fModel)
        return;
    Tfrm_TSUndistortImages dialog(this);
    dialog.setImageContainer(container);
    // The dialog works with the model's undistorter, the same one whose queue DeleteImages clears.
    dialog.setUndistorter(&fModel->Undistorter());
    vUi().ExecDialog(dialog);
}
