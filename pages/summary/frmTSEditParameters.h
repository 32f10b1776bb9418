#pragma once

#include <QDialog>

#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class TvCoreDiamContainer;
class TvFrameDimContainer;
class TvImage;
class TvLogFormat;
class TvTKEdit;

// The parameters of the chosen images: frame, channels, core diameter, offset and calibration. A
// field shows a value only where all chosen images agree, and OK writes only the fields the user
// changed, so that a value shown rounded is never written back over the exact ones.
class Tfrm_TSEditParameters : public QDialog
{
public:
    explicit Tfrm_TSEditParameters(QWidget *aParent = nullptr);
    ~Tfrm_TSEditParameters() override;

    void setLogFormat(TvLogFormat *aLogFormat);
    void setImages(const std::vector<TvImage *> &aImages);

    // Paints invalid number fields red and enables OK while every field is valid.
    void Validate();
    // Writes the changed fields into every chosen image and closes.
    void OKClick();

    QComboBox *cbxFrame;
    QComboBox *cbxCoreRows;
    QComboBox *cbxCoreDiam;
    TvTKEdit *edtCoreOffset;
    // Why a typed offset is refused, with the largest one allowed; hidden while it is not.
    QLabel *lblCoreOffsetRefusal;
    QComboBox *cbxCalibration;
    QPushButton *btnOK;
    QPushButton *btnCancel;
    // Says what keeps OK greyed.
    QLabel *lblWhyGreyed = nullptr;

private:
    // The diameter the field stands for: the chosen entry while its text is shown, else the typed
    // text in millimetres. False when neither gives a diameter above zero.
    bool diameterM(double &aDiamM) const;
    bool offsetM(double &aOffsetM) const;
    // Why the offset may not be written to the chosen images; empty when it may.
    QString offsetRefusal(double aOffsetM) const;
    bool diameterChanged() const;
    bool offsetChanged() const;

    TvLogFormat *fLogFormat = nullptr;
    TvFrameDimContainer *fFrameDimContainer = nullptr;
    TvCoreDiamContainer *fCoreDiamContainer = nullptr;
    std::vector<TvImage *> fImages;
    // What the fields showed when the images were set.
    int fShownFrame = -1;
    int fShownRows = -1;
    int fShownDiamIdx = -1;
    QString fShownDiamText;
    QString fShownOffset;
    int fShownCalibration = -1;
};

extern Tfrm_TSEditParameters *frm_TSEditParameters;
