/*
 * Shows the active image's raw photograph with its eight-handle reference frame, and the
 * frame-dimension and calibration controls above it. Tfrm_TabRawImage builds the widgets and owns
 * one TvRawImageFrameDimView and one TvRawImageJPEGView. setModel hands the model to the JPEG
 * view, which follows project container, project, image container and active image, relinking at
 * each level and passing the image to the frame view, the frame-dimension view and the calibration
 * syncer. Mouse and key handlers on the graphics area place the frame and step the Q zoom tour.
 * Guard flags stop each view's own updates from feeding back into it.
 */
#include "frmTabRawImage.h"

#include "RadioLinks.h"
#include "frmTSUndistortImages.h"
#include "vekFrameHandles.h"
#include "images/vekImage.h"
#include "images/vekImageContainer.h"
#include "images/vekImageFrames.h"
#include "images/vekImageGeometry.h"
#include "logformats/vekTemplates.h"
#include "persistence/vekDataMisc.h"
#include "picture/vekGraphicsArea.h"
#include "picture/vekGraphicsNodes.h"
#include "platform/vekUiServices.h"
#include "project/vekKRProject.h"
#include "project/vekKRProjectContainer.h"
#include "project/vekModel.h"
#include "project/vekProjectServices.h"
#include "widgets/vekTKEdit.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

// Set by the page's constructor and cleared by its destructor only while it still points at that
// page.
Tfrm_TabRawImage *frm_TabRawImage = nullptr;

namespace {

// The Q tour in "Frame" mode visits the corners, then the midpoints, then the whole photograph.

int nextInFrameTour(int aIdx)
{
    // Traced from 0 the tour runs 0, 2, 4, 6, then 1, 3, 5, 7, then 8 for the whole image, then
    // back to 0; the default case covers 0 to 5.
    switch (aIdx) {
    case 6:
        return 1;
    case 7:
        return 8;
    case 8:
        return 0;
    default:
        return aIdx + 2;
    }
}

} // namespace

// --- TvRawImageFrameDimView ----------------------------------------------------------------------

TvRawImageFrameDimView::TvRawImageFrameDimView(QComboBox &aComboBox, TvTKEdit &aEditHeight, TvTKEdit &aEditWidth,
                                               TvTKEdit &aEditLength)
    : fComboBox(aComboBox), fEditBoxLength(aEditLength), fEditBoxWidth(aEditWidth), fEditBoxBlockHeight(aEditHeight)
{
    // TvTKEdit is used as a QLineEdit elsewhere, so both its own read-only flag and Qt's are set.
    fComboBox.setEditable(false);
    for (TvTKEdit *edit : {&fEditBoxLength, &fEditBoxWidth, &fEditBoxBlockHeight}) {
        edit->SetReadOnly(true);
        edit->setReadOnly(true);
    }
    // The combo is the connection's context object, so the connection ends with the combo. Changes
    // the view makes itself are filtered out in choose by fSettingComboBoxIdx.
    QObject::connect(&fComboBox, &QComboBox::currentIndexChanged, &fComboBox, [this](int aIndex) { choose(aIndex); });
    // With no image yet, this only disables the combo and the three fields.
    refreshDisplay();
}

TvRawImageFrameDimView::~TvRawImageFrameDimView() { StopListeningToAll(); }

void TvRawImageFrameDimView::setFrameDimContainer(TvFrameDimContainer *aFrameDimContainer)
{
    // The list is resynced even when the container is unchanged.
    vRelink(*this, fFrameDimContainer, aFrameDimContainer);
    syncList();
}

void TvRawImageFrameDimView::setImage(TvImage *aImage)
{
    // vRelink is true only when the image actually changed.
    if (vRelink(*this, fImage, aImage))
        refreshDisplay();
}

void TvRawImageFrameDimView::doReceive(TvRadio *aSender)
{
    // A container broadcast rebuilds the list; any other sender is the image, whose frame may have
    // changed.
    if (aSender == fFrameDimContainer)
        syncList();
    else
        refreshDisplay();
}

void TvRawImageFrameDimView::syncList()
{
    // Adding, removing and reselecting items makes Qt emit currentIndexChanged; the flag keeps
    // choose from writing those indices into the image.
    fSettingComboBoxIdx = true;
    if (!fFrameDimContainer) {
        fComboBox.clear();
        fComboBox.setCurrentIndex(-1);
    } else {
        const auto &frames = fFrameDimContainer->Frames();
        // Items are reused and the list is only trimmed or extended. For example, 5 items and 3
        // frames removes items 4 and 3, then rewrites 0 to 2.
        while (fComboBox.count() > frames.Count())
            fComboBox.removeItem(fComboBox.count() - 1);
        while (fComboBox.count() < frames.Count())
            fComboBox.addItem(QString());
        for (int i = 0; i < frames.Count(); ++i) {
            fComboBox.setItemText(i, frames[i]->Name());
            // Each item carries its TvFrameDim pointer: refreshDisplay finds the image's frame by
            // it and choose reads it back.
            fComboBox.setItemData(i, QVariant::fromValue(static_cast<void *>(frames[i])));
        }
    }
    fSettingComboBoxIdx = false;
    // With no container the list is empty and its index is -1, so there is nothing to select.
    if (fFrameDimContainer)
        refreshDisplay();
}

void TvRawImageFrameDimView::refreshDisplay()
{
    const bool enabled = fImage != nullptr;
    fComboBox.setEnabled(enabled);
    for (TvTKEdit *edit : {&fEditBoxLength, &fEditBoxWidth, &fEditBoxBlockHeight})
        edit->setEnabled(enabled);
    // Without an image the fields are disabled but keep their last text.
    if (!fImage)
        return;
    const TvFrameDim *frame = fImage->FrameDim();
    fSettingComboBoxIdx = true;
    // findData gives -1 when the image's frame is not in the list, so the combo shows no choice.
    // The const_cast matches the non-const pointer stored in the item data.
    fComboBox.setCurrentIndex(frame ? fComboBox.findData(QVariant::fromValue(static_cast<void *>(const_cast<TvFrameDim *>(frame))))
                                    : -1);
    fSettingComboBoxIdx = false;
    // The frame's sizes are in metres and are shown in millimetres with no decimals.
    fEditBoxLength.setText(frame ? FormatAsMM(frame->LengthM(), 0) : QString());
    fEditBoxWidth.setText(frame ? FormatAsMM(frame->WidthM(), 0) : QString());
    fEditBoxBlockHeight.setText(frame ? FormatAsMM(frame->BlockHeightM(), 0) : QString());
}

void TvRawImageFrameDimView::choose(int aIndex)
{
    // Index -1 comes from a cleared list and is never written. A real choice is saved into the
    // project straight away when one is set.
    if (!fImage || fSettingComboBoxIdx || aIndex < 0)
        return;
    fImage->setFrameDim(static_cast<TvFrameDim *>(fComboBox.itemData(aIndex).value<void *>()));
    if (fProject)
        fProject->Save();
}

// --- TvImageRFrameView ---------------------------------------------------------------------------

TvImageRFrameView::TvImageRFrameView(TvaGraphicsArea &aGraphicsArea) : fGraphicsArea(aGraphicsArea)
{
    // fGraph is a child control of the area's root; the handles are created on it below.
    fGraph = std::make_unique<TvaControl>(*fGraphicsArea.RootControl());
    fGraph->SetOnPaint([this](TvaControl *, TvaPaintBuffer &aBuffer, TvaColorCanvas &aColorCanvas) {
        QPainter &screen = aBuffer.Painter();
        QPainter &hits = aColorCanvas.Painter();
        screen.save();
        hits.save();
        screen.setPen(QPen(QColor(255, 255, 0), 1));
        // The hit canvas gets the same lines in fGraph's index colour with a 5-pixel pen, so a
        // press near an edge lands on fGraph.
        hits.setPen(QPen(TvaColorCanvas::IndexColor(fGraph->MouseColor()), 5));
        for (int i = 0; i < 8; ++i) {
            const QPoint from = vRoundToPixel(fMarkers[size_t(i)]->ControlCentre());
            // The (i + 1) % 8 joins handle 7 back to 0, closing the polygon.
            const QPoint to = vRoundToPixel(fMarkers[size_t((i + 1) % 8)]->ControlCentre());
            screen.drawLine(from, to);
            hits.drawLine(from, to);
        }
        hits.restore();
        screen.restore();
    });
    // A press on the polygon selects the graph and every handle together.
    fGraph->SetOnMouseDown([this](TvaControl *, Qt::MouseButton, TvShiftState, int, int) { setSelected(true); });
    fGraph->SetOnSelectChange([this](TvaControl *aNode) { setSelected(aNode->IsSelected()); });
    for (int i = 0; i < 8; ++i)
        fMarkers[size_t(i)] = vMakeFrameHandle(
            *fGraph, i,
            [this](int aIdx, const RvFPoint &aCentre) {
                // update() moves the handles while fSettingCentres is set, and setPoints can lead
                // back here through the frame's broadcast. Both cases are ignored, so a handle's
                // own move never writes twice.
                if (fMoving || fSettingCentres || !fImage)
                    return;
                fMoving = true;
                try {
                    fImage->RFrame()->setPoints(aIdx, aCentre);
                } catch (...) {
                    // The flag is cleared before an exception leaves, so later drags are not
                    // ignored for good.
                    fMoving = false;
                    throw;
                }
                fMoving = false;
            },
            [this] { saveImage(); }, [this](bool aSelected) { setSelected(aSelected); });
    // With no image this hides fGraph.
    update();
}

TvImageRFrameView::~TvImageRFrameView()
{
    // Listening stops first. The handles made on fGraph are released before fGraph itself.
    StopListeningToAll();
    for (auto &marker : fMarkers)
        marker.reset();
    fGraph.reset();
}

bool TvImageRFrameView::frameMode() const
{
    // Frame mode is the calibration that computes the observer position.
    return fImage && fImage->Geometry()->CalibrationMode() == TvImage::cmCalculateObserverPosition;
}

void TvImageRFrameView::setImage(TvImage *aImage)
{
    if (aImage == fImage)
        return;
    StopListeningToAll();
    fImage = aImage;
    fRFrame = aImage ? aImage->RFrame() : nullptr;
    fGeometry = aImage ? aImage->Geometry() : nullptr;
    // The frame's broadcasts move the handles. The geometry's broadcasts cover calibration-mode
    // changes, which decide which handles show.
    if (fRFrame)
        ListenTo(fRFrame);
    if (fGeometry)
        ListenTo(fGeometry);
    update();
    // A new image starts fully zoomed out and the Q tour starts again from handle 0.
    ZoomOut();
}

void TvImageRFrameView::doReceive(TvRadio *) { update(); }

void TvImageRFrameView::update()
{
    // The frame and handles are shown only once the image's frame has been placed.
    const bool visible = fImage && fImage->RFrame()->Placed();
    fGraph->setVisible(visible);
    if (visible) {
        fSettingCentres = true;
        for (int i = 0; i < 8; ++i)
            fMarkers[size_t(i)]->setCentre(fImage->RFrame()->getPoints(i));
        fSettingCentres = false;
        updateMarkerVisibility();
    }
    // Invalidated even when hidden, so the polygon disappears from the screen.
    fGraph->Invalidate();
}

void TvImageRFrameView::updateMarkerVisibility()
{
    // Without a frame to calibrate against, the midpoints play no part: only the corners show.
    const bool all = frameMode();
    // Corners are the even indices.
    for (int i = 0; i < 8; ++i)
        fMarkers[size_t(i)]->setVisible(all || i % 2 == 0);
    // A frame just placed lies under the mouse in one spot: handle 4 must be the one picked up.
    if (fImage && fImage->RFrame()->Locked())
        fMarkers[4]->BringToFront(false);
}

void TvImageRFrameView::setSelected(bool aSelected)
{
    // setIsSelected on the graph and on the handles can call back here through their select-change
    // callbacks; the flag ends that loop.
    if (fUpdatingSelection)
        return;
    fUpdatingSelection = true;
    fGraph->setIsSelected(aSelected);
    for (auto &marker : fMarkers)
        marker->setIsSelected(aSelected);
    updateMarkerVisibility();
    fUpdatingSelection = false;
}

void TvImageRFrameView::saveImage()
{
    vSaveImageRow(fImage);
}

void TvImageRFrameView::PlaceRFrame(int aX, int aY)
{
    if (!fImage)
        return;
    // The control position is turned into picture pixels before the frame is placed.
    fImage->RFrame()->Place(fGraphicsArea.ControlToBitmap(aX, aY));
    setSelected(true);
    saveImage();
    // The press that placed the frame goes on as a drag of handle 4, so that one Shift+drag (or a
    // double click held and dragged) spans the frame to the opposite corner, as a user tries first.
    // Outside a press (a frame placed by a call) nothing is handed on.
    fGraphicsArea.ChangeMouseFocusControl(fMarkers[4].get());
}

void TvImageRFrameView::ZoomOut()
{
    fGraphicsArea.setScale(fGraphicsArea.MinScale());
    // The next Q press goes to handle 0.
    fNextZoomMarkerIdx = 0;
}

void TvImageRFrameView::GoToNextMarkerAndZoom()
{
    // Q does nothing while the frame is hidden.
    if (!fGraph->Visible())
        return;
    const bool frame = frameMode();
    int idx = fNextZoomMarkerIdx;
    // A midpoint left over from a tour in "Frame" mode is hidden now: go straight to the whole image.
    if (!frame && idx % 2 == 1)
        idx = 8;
    // Index 8 means the whole photograph, shown at the area's smallest scale.
    if (idx >= 0 && idx < 8) {
        vZoomToBitmapPoint(fGraphicsArea, fMarkers[size_t(idx)]->Centre());
    } else {
        fGraphicsArea.setScale(fGraphicsArea.MinScale());
    }
    // Outside frame mode the step is 0, 2, 4, 6, then 8, then 0. For example, idx 6 gives 8 and
    // idx 8 gives 0.
    fNextZoomMarkerIdx = frame ? nextInFrameTour(idx) : (idx >= 6 ? (idx == 6 ? 8 : 0) : idx + 2);
}

// --- TvRawImageJPEGView --------------------------------------------------------------------------

TvRawImageJPEGView::TvRawImageJPEGView(TvaGraphicsArea &aGraphicsArea, TvRawImageFrameDimView &aFrameDimView,
                                       QComboBox &aCbxCalibration)
    : fGraphicsArea(aGraphicsArea)
    , fRFrameView(std::make_unique<TvImageRFrameView>(aGraphicsArea))
    , fFrameDimView(aFrameDimView)
    , fCalibrationModeSyncer(std::make_unique<TvCalibrationModeSyncer>(aCbxCalibration))
{
}

TvRawImageJPEGView::~TvRawImageJPEGView() { StopListeningToAll(); }

void TvRawImageJPEGView::setModel(TvModel *aModel)
{
    fModel = aModel;
    // A null model clears the project, the image and every view below it.
    setProjectContainer(aModel ? &aModel->ProjectContainer() : nullptr);
    // Without it the handles never hear the mouse move and cannot be dragged.
    fGraphicsArea.setPassMouseMoveToControls(true);
}

void TvRawImageJPEGView::setProjectContainer(TvKRProjectContainer *aProjectContainer)
{
    if (vRelink(*this, fProjectContainer, aProjectContainer))
        setProject(fProjectContainer ? fProjectContainer->Project() : nullptr);
}

void TvRawImageJPEGView::setProject(TvKRProject *aProject)
{
    if (aProject == fProject)
        return;
    fProject = aProject;
    // The frame-dimension view gets the project to save into and the log format's list of frames.
    fFrameDimView.setProject(aProject);
    fFrameDimView.setFrameDimContainer(aProject ? &aProject->LogFormat().FrameDimContainer() : nullptr);
    setImageContainer(aProject ? &aProject->ImageContainer() : nullptr);
}

void TvRawImageJPEGView::setImageContainer(TvImageContainer *aImageContainer)
{
    if (vRelink(*this, fImageContainer, aImageContainer))
        setImage(fImageContainer ? fImageContainer->ActiveImage() : nullptr);
}

void TvRawImageJPEGView::setImage(TvImage *aImage)
{
    if (aImage == fImage)
        return;
    fImage = aImage;
    // Only the image's own loader: it keeps the pixels as stored, whatever the orientation tag
    // says, since the reference points are pixels of the file.
    QImage picture;
    // An image that fails to load, like no image, leaves the area with an empty picture.
    if (aImage && aImage->GetRawImageAsJPEG(picture))
        fGraphicsArea.AssignPicture(picture);
    else
        fGraphicsArea.AssignPicture(QImage());
    // The picture is assigned first, so the ZoomOut inside the frame view's setImage works on the
    // area that already holds it.
    fRFrameView->setImage(aImage);
    fFrameDimView.setImage(aImage);
    fCalibrationModeSyncer->setImage(aImage);
}

void TvRawImageJPEGView::doReceive(TvRadio *aSender)
{
    if (aSender == fProjectContainer) {
        TvKRProject *project = fProjectContainer->Project();
        // A new project also brings a new image container and image, so nothing else is needed
        // here.
        if (project != fProject) {
            setProject(project);
            return;
        }
    }
    // An unchanged active image returns early in setImage.
    if (aSender == fImageContainer)
        setImage(fImageContainer->ActiveImage());
}

// --- Tfrm_TabRawImage ----------------------------------------------------------------------------

Tfrm_TabRawImage::Tfrm_TabRawImage(QWidget *aParent)
    : QWidget(aParent)
    , pnlFrameDisplay(new QWidget(this))
    , cbxFrame(new QComboBox(pnlFrameDisplay))
    , edtFrLen(new TvTKEdit(pnlFrameDisplay))
    , edtFrWidth(new TvTKEdit(pnlFrameDisplay))
    , edtFrBlockHeight(new TvTKEdit(pnlFrameDisplay))
    , cbxCalibrationMode(new QComboBox(pnlFrameDisplay))
    , vaGraphicsArea1(new TvaGraphicsArea(this))
    , PopupMenu(new QMenu(this))
{
    // The page registers itself in the global pointer.
    frm_TabRawImage = this;
    setWindowTitle(QStringLiteral("Raw Image"));
    auto *strip = new QHBoxLayout(pnlFrameDisplay);
    strip->setContentsMargins(6, 4, 6, 4);
    const auto field = [&](const char *aCaption, QWidget *aField, int aWidth) {
        auto *label = new QLabel(QString::fromLatin1(aCaption), pnlFrameDisplay);
        // The label's buddy is its field, so the label's shortcut focuses that field.
        label->setBuddy(aField);
        strip->addWidget(label);
        strip->addWidget(aField);
        aField->setFixedWidth(aWidth);
        strip->addSpacing(8);
    };
    field("Frame:", cbxFrame, 200);
    field("Length:", edtFrLen, 80);
    field("Width:", edtFrWidth, 80);
    field("Block Height:", edtFrBlockHeight, 80);
    // The stretch pushes the calibration field to the right end of the strip.
    strip->addStretch(1);
    field("Calibration:", cbxCalibrationMode, 110);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(pnlFrameDisplay);
    // Stretch 1 gives the graphics area all spare height below the strip.
    layout->addWidget(vaGraphicsArea1, 1);

    actnImageUndistort = PopupMenu->addAction(QStringLiteral("Undistort"));
    connect(actnImageUndistort, &QAction::triggered, this, &Tfrm_TabRawImage::UndistortImages);
    vaGraphicsArea1->setPopupMenu(PopupMenu);
    // The enabled state of Undistort is refreshed each time the menu opens.
    vaGraphicsArea1->SetOnBeforeMenuPopup([this](TvaGraphicsAreaControl *) { UpdateActions(); });

    // The constructor takes height, width, length in that order, matching the edits passed here.
    fFrameDimView = std::make_unique<TvRawImageFrameDimView>(*cbxFrame, *edtFrBlockHeight, *edtFrWidth, *edtFrLen);
    // The frame-dimension view is made first because the JPEG view keeps a reference to it.
    fRawImageJPEGView = std::make_unique<TvRawImageJPEGView>(*vaGraphicsArea1, *fFrameDimView, *cbxCalibrationMode);

    vaGraphicsArea1->SetOnMouseDown([this](TvaGraphicsAreaControl *aSender, Qt::MouseButton, TvShiftState aShift, int X,
                                           int Y) {
        aSender->setFocus();
        // Only Shift with the left button, and nothing else, places the frame.
        if (aShift.IsExactly(Qt::ShiftModifier, Qt::LeftButton))
            fRawImageJPEGView->RFrameView().PlaceRFrame(X, Y);
    });
    vaGraphicsArea1->SetOnDblClick([this](TvaGraphicsAreaControl *aSender) {
        const QPoint at = aSender->MousePos();
        fRawImageJPEGView->RFrameView().PlaceRFrame(at.x(), at.y());
    });
    vaGraphicsArea1->SetOnKeyPress([this](TvaGraphicsAreaControl *aSender, QKeyEvent *aEvent) {
        // Q is ignored while the left or right button is down.
        if (aEvent->key() == Qt::Key_Q && (aSender->ButtonsDown() & (Qt::LeftButton | Qt::RightButton)) == 0)
            fRawImageJPEGView->RFrameView().GoToNextMarkerAndZoom();
    });
    UpdateActions();
}

Tfrm_TabRawImage::~Tfrm_TabRawImage()
{
    // The JPEG view holds a reference to the frame-dimension view, so it goes first. Both go
    // before the base QWidget deletes the widgets they refer to.
    fRawImageJPEGView.reset();
    fFrameDimView.reset();
    if (frm_TabRawImage == this)
        frm_TabRawImage = nullptr;
}

void Tfrm_TabRawImage::setModel(TvModel *aModel)
{
    fModel = aModel;
    fRawImageJPEGView->setModel(aModel);
    UpdateActions();
}

void Tfrm_TabRawImage::UpdateActions()
{
    // Undistort is enabled only while a project is open.
    actnImageUndistort->setEnabled(fModel && fModel->ProjectContainer().Project());
}

void Tfrm_TabRawImage::UndistortImages()
{
    // The same check is repeated here, so a call without an open project does nothing.
    TvKRProject *project = fModel ? fModel->ProjectContainer().Project() : nullptr;
    if (!project)
        return;
    // The dialog lives on the stack and is run to completion by ExecDialog before it goes.
    Tfrm_TSUndistortImages dialog(this);
    dialog.setImageContainer(&project->ImageContainer());
    dialog.setUndistorter(&fModel->Undistorter());
    vUi().ExecDialog(dialog);
}
