#pragma once

#include "mesh/vekRadioPattern.h"
#include "vekImageParamsViews.h"

#include <QWidget>

#include <array>
#include <memory>

class QAction;
class QComboBox;
class QMenu;
class TvFrameDimContainer;
class TvImage;
class TvImageContainer;
class TvKRProject;
class TvKRProjectContainer;
class TvModel;
class TvTKEdit;
class TvaControl;
class TvaGraphicsArea;
class TvaMarker;

// The frame dimensions of the active image: the choice of the log format's frames, and the chosen
// frame's length, width and block height in whole millimetres.
class TvRawImageFrameDimView : public TvRadio
{
public:
    TvRawImageFrameDimView(QComboBox &aComboBox, TvTKEdit &aEditHeight, TvTKEdit &aEditWidth, TvTKEdit &aEditLength);
    ~TvRawImageFrameDimView() override;

    void setFrameDimContainer(TvFrameDimContainer *aFrameDimContainer);
    void setImage(TvImage *aImage);
    // The project that a choice of frame is saved into.
    void setProject(TvKRProject *aProject) { fProject = aProject; }

protected:
    void doReceive(TvRadio *aSender) override;

private:
    void syncList();
    void refreshDisplay();
    void choose(int aIndex);

    TvFrameDimContainer *fFrameDimContainer = nullptr;
    TvImage *fImage = nullptr;
    TvKRProject *fProject = nullptr;
    QComboBox &fComboBox;
    TvTKEdit &fEditBoxLength;
    TvTKEdit &fEditBoxWidth;
    TvTKEdit &fEditBoxBlockHeight;
    bool fSettingComboBoxIdx = false;
};

// The reference frame on the raw photograph: eight handles, corners at the even indices and side
// midpoints at the odd ones, joined by a yellow polygon in index order.
class TvImageRFrameView : public TvRadio
{
public:
    explicit TvImageRFrameView(TvaGraphicsArea &aGraphicsArea);
    ~TvImageRFrameView() override;

    void setImage(TvImage *aImage);
    // Places the whole frame at a control position: every point there, locked, so that the next
    // drag of handle 4 spans the rectangle. Nothing without an image.
    void PlaceRFrame(int aX, int aY);
    // One step of the Q tour: zoomed in on the next handle, or the whole photograph.
    void GoToNextMarkerAndZoom();
    void ZoomOut();

    TvaControl *Graph() const { return fGraph.get(); }
    TvaMarker *Marker(int aIdx) const { return fMarkers[size_t(aIdx)].get(); }
    int NextZoomMarkerIdx() const { return fNextZoomMarkerIdx; }

protected:
    void doReceive(TvRadio *aSender) override;

private:
    void update();
    void updateMarkerVisibility();
    void setSelected(bool aSelected);
    void saveImage();
    bool frameMode() const;

    TvImage *fImage = nullptr;
    TvRadio *fRFrame = nullptr;
    TvRadio *fGeometry = nullptr;
    TvaGraphicsArea &fGraphicsArea;
    std::unique_ptr<TvaControl> fGraph;
    std::array<std::unique_ptr<TvaMarker>, 8> fMarkers;
    bool fMoving = false;
    bool fSettingCentres = false;
    bool fUpdatingSelection = false;
    int fNextZoomMarkerIdx = 0;
};

// Follows the open project and its active image: shows the raw photograph and hands the image to
// the frame, frame-dimension and calibration views.
class TvRawImageJPEGView : public TvRadio
{
public:
    TvRawImageJPEGView(TvaGraphicsArea &aGraphicsArea, TvRawImageFrameDimView &aFrameDimView, QComboBox &aCbxCalibration);
    ~TvRawImageJPEGView() override;

    void setModel(TvModel *aModel);
    TvImageRFrameView &RFrameView() const { return *fRFrameView; }
    TvImage *Image() const { return fImage; }

protected:
    void doReceive(TvRadio *aSender) override;

private:
    void setProjectContainer(TvKRProjectContainer *aProjectContainer);
    void setProject(TvKRProject *aProject);
    void setImageContainer(TvImageContainer *aImageContainer);
    void setImage(TvImage *aImage);

    TvModel *fModel = nullptr;
    TvKRProjectContainer *fProjectContainer = nullptr;
    TvKRProject *fProject = nullptr;
    TvImageContainer *fImageContainer = nullptr;
    TvImage *fImage = nullptr;
    TvaGraphicsArea &fGraphicsArea;
    std::unique_ptr<TvImageRFrameView> fRFrameView;
    TvRawImageFrameDimView &fFrameDimView;
    std::unique_ptr<TvCalibrationModeSyncer> fCalibrationModeSyncer;
};

// The Raw Image page: the active image's photograph as taken, with its reference frame, its frame
// dimensions and its calibration mode.
class Tfrm_TabRawImage : public QWidget
{
public:
    explicit Tfrm_TabRawImage(QWidget *aParent = nullptr);
    ~Tfrm_TabRawImage() override;

    void setModel(TvModel *aModel);
    void UpdateActions();
    void UndistortImages();

    QWidget *pnlFrameDisplay;
    QComboBox *cbxFrame;
    TvTKEdit *edtFrLen;
    TvTKEdit *edtFrWidth;
    TvTKEdit *edtFrBlockHeight;
    QComboBox *cbxCalibrationMode;
    TvaGraphicsArea *vaGraphicsArea1;
    QMenu *PopupMenu;
    QAction *actnImageUndistort;

    TvRawImageJPEGView &JPEGView() const { return *fRawImageJPEGView; }

private:
    TvModel *fModel = nullptr;
    std::unique_ptr<TvRawImageFrameDimView> fFrameDimView;
    std::unique_ptr<TvRawImageJPEGView> fRawImageJPEGView;
};

extern Tfrm_TabRawImage *frm_TabRawImage;
