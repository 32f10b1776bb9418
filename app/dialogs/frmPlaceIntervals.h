#pragma once

#include "project/vekIntervalPlacing.h"

#include <QDialog>
#include <QTimer>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class TvDataMarker;
class TvDataMarkerContainer;
class TvModel;
class TvPathSurvey;
class TvPathSurveyContainer;
class TvTKEdit;

// Continuous intervals of one data marker at a regular spacing along the hole, by borehole depth or
// by elevation on a path survey. The dialog collects a placing that is valid in every field; the
// Place Intervals command carries it out.
class Tfrm_PlaceIntervals : public QDialog
{
public:
    explicit Tfrm_PlaceIntervals(QWidget *aParent = nullptr);
    ~Tfrm_PlaceIntervals() override;

    // Lists the open project's continuous-interval data markers (none chosen) and its path surveys
    // (the active one chosen), and fills the bounds.
    void setModel(TvModel *aModel);
    void setDMContainer(TvDataMarkerContainer *aDMContainer);
    void setPSContainer(TvPathSurveyContainer *aPSContainer);

    // The elevation group is enabled exactly while "Use elevation (TVD)" is selected.
    void setOptionsEnabled();
    // Takes the bounds from the core's Std or Stacked depths, or from the chosen survey's elevations,
    // and shows them with the default spacing; with elevation and no survey that gives elevations
    // the interval group is disabled and every field shows "0".
    void setBoundsText();
    // Runs when the GUI is idle: every field checked and coloured, OK enabled while a data marker is
    // chosen and all three fields are valid.
    void UpdateActions();
    // Checks everything again, refuses a spacing that places too many markers, confirms clearing,
    // keeps the placing and closes.
    void PlaceIntervalClick();

    bool UserClickedOK() const { return fUserClickedOK; }
    const RvIntervalPlacing &Placing() const { return fPlacing; }
    double TopBound() const { return fTopBound; }
    double BottomBound() const { return fBottomBound; }

    QComboBox *cbxDataMarker;
    QCheckBox *ckClearExistingData;
    QRadioButton *rbUseBoreholeDepth;
    QRadioButton *rbUseElevation;
    QGroupBox *gbxBHDepthOptions;
    QRadioButton *rbUseStdDepth;
    QRadioButton *rbUseStackedDepth;
    QGroupBox *gbxElevationDepthOptions;
    QComboBox *cbxPathSurvey;
    QGroupBox *gbxInterval;
    TvTKEdit *edtTopBound;
    TvTKEdit *edtBottomBound;
    TvTKEdit *edtIntervalSpacing;
    QAction *actnPlaceInterval;
    QPushButton *btnOK;
    QPushButton *btnCancel;
    // Says what keeps OK greyed.
    QLabel *lblWhyGreyed = nullptr;

private:
    TvDataMarker *chosenDataMarker() const;
    TvPathSurvey *chosenPathSurvey() const;
    // The chosen survey when it gives elevations; null otherwise.
    const TvPathSurvey *elevationSurvey() const;
    bool boundValid(const TvTKEdit *aField, double &aValue) const;
    // Parses and checks every field; the placing is filled when all are valid.
    bool readFields(RvIntervalPlacing &aPlacing, bool &aTopValid, bool &aBottomValid, bool &aSpacingValid) const;

    TvModel *fModel = nullptr;
    TvDataMarkerContainer *fDMContainer = nullptr;
    TvPathSurveyContainer *fPSContainer = nullptr;
    double fTopBound = 0.0;
    double fBottomBound = 0.0;
    bool fUserClickedOK = false;
    RvIntervalPlacing fPlacing;
    QTimer fIdleTimer;
};

extern Tfrm_PlaceIntervals *frm_PlaceIntervals;
