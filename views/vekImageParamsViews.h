#pragma once

#include "unitNotifiers.h"

#include "images/vekImage.h"
#include "mesh/vekRadioPattern.h"

#include <memory>

class QComboBox;
class QLabel;
class QWidget;
class TvCoreDiamContainer;
class TvModel;
class TvTKEdit;

// The strip of the active image's parameters over the picture: core channels, core diameter, core
// offset and calibration mode. Each syncer writes the user's choice into the image's geometry or
// tray dividers and shows the model's value again whenever it transmits. Nothing here writes the
// database: the image is stored with the next whole-project save. Every combo box reacts to the
// user's choice (activated), never to the program filling or setting it.

// "Frame" (the observer position is calculated) or "No frame" (a fixed one).
class TvCalibrationModeSyncer : public TvRadio
{
public:
    explicit TvCalibrationModeSyncer(QComboBox &aComboBox);
    ~TvCalibrationModeSyncer() override;

    void setImage(TvImage *aImage);

protected:
    void doReceive(TvRadio *aSender) override;

private:
    void showMode();
    void choose(int aIndex);

    TvImage *fImage = nullptr;
    TvRadio *fGeometry = nullptr;
    QComboBox &fComboBox;
    bool fSelecting = false;
};

// The number of core channels in the tray, 1 to 15.
class TvCoreChannelsSyncer : public TvRadio
{
public:
    explicit TvCoreChannelsSyncer(QComboBox &aComboBox);
    ~TvCoreChannelsSyncer() override;

    void setImage(TvImage *aImage);

protected:
    void doReceive(TvRadio *aSender) override;

private:
    void show();
    void choose(int aIndex);

    QComboBox &fComboBox;
    TvImage *fImage = nullptr;
    TvImage::TvCoreTrayDividers *fCoreTrayDividers = nullptr;
    bool fSelecting = false;
};

// Enter in a parameter field hands the keyboard back to the field's parent; leaving the field
// shows the stored value again, so a refused text does not linger as if it were the value.
class TvParamFieldKeys;

// The core offset in millimetres. A typed text is written as soon as it is a number that keeps
// the observer outside the core; otherwise the field is red and nothing is written.
class TvCoreOffsetSyncer : public TvRadio
{
public:
    explicit TvCoreOffsetSyncer(TvTKEdit &aEdit);
    ~TvCoreOffsetSyncer() override;

    void setImage(TvImage *aImage);

protected:
    void doReceive(TvRadio *aSender) override;

private:
    void show();
    void textEdited(const QString &aText);
    void validate();
    // The offset in metres that aText stands for, when it is one that may be written.
    bool acceptable(const QString &aText, double &aOffsetM) const;

    TvTKEdit &fEdit;
    TvImage *fImage = nullptr;
    TvImage::TvGeometry *fGeometry = nullptr;
    bool fSettingText = false;
    std::unique_ptr<TvParamFieldKeys> fKeys;
};

// The core diameter: an entry of the log format's list ("HQ - 63.5") or a typed number of
// millimetres. What the user typed is the value, even while Qt keeps the last entry current, and a
// typed text never becomes a list entry. A diameter of zero or below is refused (red, not written).
class TvCoreDiamSyncer : public TvRadio
{
public:
    explicit TvCoreDiamSyncer(QComboBox &aComboBox);
    ~TvCoreDiamSyncer() override;

    void setCoreDiamContainer(TvCoreDiamContainer *aContainer);
    void setImage(TvImage *aImage);

protected:
    void doReceive(TvRadio *aSender) override;

private:
    void fillList();
    void show();
    void chooseEntry(int aIndex);
    void textEdited(const QString &aText);
    void colour();
    bool enabled() const;
    // The diameter in metres that the text stands for: an entry's when it is an entry's text,
    // else the typed millimetres. False when there is none or it is not above zero.
    bool textDiameter(const QString &aText, double &aDiamM) const;

    QComboBox &fComboBox;
    TvCoreDiamContainer *fCoreDiamContainer = nullptr;
    TvImage *fImage = nullptr;
    TvImage::TvGeometry *fGeometry = nullptr;
    bool fSyncing = false;
    std::unique_ptr<TvParamFieldKeys> fKeys;
};

// Shows aField's refusal, its tool tip, in aLabel (red, below or beside the field) while it has one,
// and hides aLabel while it has none. A tool tip shown as the user types is gone a few seconds
// later, at the next click or when the mouse moves off, and the red field alone does not say what
// would be taken; the label stays while the field is red. aLabel owns what follows the field.
void vShowRefusalBeside(QWidget &aField, QLabel &aLabel);

// Follows the open project and its active image and hands them to the four syncers.
class TvImageParamsViewSyncer : public TvImageChangeNotifier
{
public:
    TvImageParamsViewSyncer(QComboBox &aCoreChannelCombo, TvTKEdit &aCoreOffsetEdit, QComboBox &aCalibrationModeCombo,
                            QComboBox &aCoreDiamCombo);
    ~TvImageParamsViewSyncer() override;

    void setModel(TvModel *aModel);

protected:
    void doProjectChange() override;
    void doImageChange() override;

private:
    TvModel *fModel = nullptr;
    std::unique_ptr<TvCoreDiamSyncer> fCoreDiamSyncer;
    std::unique_ptr<TvCalibrationModeSyncer> fCalibrationModeSyncer;
    std::unique_ptr<TvCoreOffsetSyncer> fCoreOffsetSyncer;
    std::unique_ptr<TvCoreChannelsSyncer> fCoreChannelsSyncer;
};
