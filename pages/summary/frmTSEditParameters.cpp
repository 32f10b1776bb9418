/*
 * Edits the frame, channel count, core diameter, core offset and calibration mode of several
 * images at once. setLogFormat fills the frame and diameter lists, so it must come before
 * setImages, which looks up entries in them. setImages shows in each field only a value common to
 * all images, using common, and records what every field showed. Validate runs as the diameter or
 * offset text changes. OKClick writes only fields that differ from what was shown.
 */
#include "frmTSEditParameters.h"

#include "images/vekCoreOffsetCheck.h"
#include "images/vekImage.h"
#include "images/vekImageGeometry.h"
#include "vekImageParamsViews.h"
#include "logformats/vekTemplates.h"
#include "maths/vekMathsMisc.h"
#include "persistence/vekNumberFormat.h"
#include "widgets/vekDialogKeys.h"
#include "widgets/vekTKEdit.h"
#include "widgets/vekWhyGreyed.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

Tfrm_TSEditParameters *frm_TSEditParameters = nullptr;

namespace {

// Channel counts 1 to 15 are offered, at combo index count minus 1.
constexpr int cMaxChannels = 15;

// The value all images share, or nothing.
template <typename F>
auto common(const std::vector<TvImage *> &aImages, F &&aValue) -> std::optional<decltype(aValue(*aImages[0]))>
{
    // An empty selection shows nothing at all.
    if (aImages.empty())
        return std::nullopt;
    const auto first = aValue(*aImages[0]);
    for (const TvImage *image : aImages)
        if (!(aValue(*image) == first))
            return std::nullopt;
    return first;
}

} // namespace

Tfrm_TSEditParameters::Tfrm_TSEditParameters(QWidget *aParent)
    : QDialog(aParent)
    , cbxFrame(new QComboBox(this))
    , cbxCoreRows(new QComboBox(this))
    , cbxCoreDiam(new QComboBox(this))
    , edtCoreOffset(new TvTKEdit(this))
    , lblCoreOffsetRefusal(new QLabel(this))
    , cbxCalibration(new QComboBox(this))
{
    frm_TSEditParameters = this;
    setWindowTitle(QStringLiteral("Edit parameters for the selected images"));
    for (int i = 1; i <= cMaxChannels; ++i)
        cbxCoreRows->addItem(QString::number(i));
    // Index -1 means no choice, and no choice is never written.
    cbxCoreRows->setCurrentIndex(-1);
    cbxCoreDiam->setEditable(true);
    // A typed diameter is not added to the list as an entry.
    cbxCoreDiam->setInsertPolicy(QComboBox::NoInsert);
    edtCoreOffset->SetNumbersOnly(true);
    // The combo index is cast straight to TvCalibrationMode, so this order must follow that enum's
    // values.
    cbxCalibration->addItems({QStringLiteral("Frame"), QStringLiteral("No frame")});
    cbxCalibration->setCurrentIndex(-1);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Frame:"), cbxFrame);
    form->addRow(QStringLiteral("Core tray channels:"), cbxCoreRows);
    form->addRow(QStringLiteral("Core diameter (mm):"), cbxCoreDiam);
    form->addRow(QStringLiteral("Core offset (mm):"), edtCoreOffset);
    // A refused offset says why under the field, with the largest offset the photographs allow.
    form->addRow(QString(), lblCoreOffsetRefusal);
    vShowRefusalBeside(*edtCoreOffset, *lblCoreOffsetRefusal);
    form->addRow(QStringLiteral("Calibration:"), cbxCalibration);
    auto *buttons = new QDialogButtonBox(this);
    btnOK = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    btnCancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    connect(btnOK, &QPushButton::clicked, this, &Tfrm_TSEditParameters::OKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    lblWhyGreyed = vNewWhyGreyedLine(this);
    layout->addWidget(lblWhyGreyed);
    layout->addWidget(buttons);
    setMinimumWidth(380);
    // The keys and tab order cover these fields and the buttons; btnOK is given as the default.
    vSetDialogKeys(this, btnOK, {cbxFrame, cbxCoreRows, cbxCoreDiam, edtCoreOffset, cbxCalibration, buttons});

    // Only the two text fields can hold an invalid value, so only they trigger Validate.
    connect(cbxCoreDiam, &QComboBox::currentTextChanged, this, &Tfrm_TSEditParameters::Validate);
    connect(edtCoreOffset, &QLineEdit::textChanged, this, &Tfrm_TSEditParameters::Validate);
    // The buttons exist by now, so the first Validate can grey OK.
    Validate();
}

Tfrm_TSEditParameters::~Tfrm_TSEditParameters()
{
    if (frm_TSEditParameters == this)
        frm_TSEditParameters = nullptr;
}

void Tfrm_TSEditParameters::setLogFormat(TvLogFormat *aLogFormat)
{
    fLogFormat = aLogFormat;
    fFrameDimContainer = aLogFormat ? &aLogFormat->FrameDimContainer() : nullptr;
    fCoreDiamContainer = aLogFormat ? &aLogFormat->CoreDiamContainer() : nullptr;
    cbxFrame->clear();
    cbxCoreDiam->clear();
    // Item data holds the object's pointer, used later to find an image's frame or to read a
    // diameter.
    if (fFrameDimContainer)
        for (TvFrameDim *frame : fFrameDimContainer->Frames())
            cbxFrame->addItem(frame->Name(), QVariant::fromValue(static_cast<void *>(frame)));
    if (fCoreDiamContainer)
        for (TvCoreDiam *diam : fCoreDiamContainer->CoreDiams())
            cbxCoreDiam->addItem(diam->Name() + QStringLiteral(" - ") + vFormatFloat(diam->DiamM() * 1000, 1),
                                 QVariant::fromValue(static_cast<void *>(diam)));
    // Nothing is chosen until setImages picks the common values.
    cbxFrame->setCurrentIndex(-1);
    cbxCoreDiam->setCurrentIndex(-1);
    cbxCoreDiam->setEditText(QString());
}

void Tfrm_TSEditParameters::setImages(const std::vector<TvImage *> &aImages)
{
    fImages = aImages;
    const auto frame = common(fImages, [](const TvImage &aImage) { return aImage.FrameDim(); });
    // A common null frame, or one missing from the list, shows no choice.
    cbxFrame->setCurrentIndex(frame && *frame ? cbxFrame->findData(QVariant::fromValue(static_cast<void *>(*frame))) : -1);

    const auto rows = common(fImages, [](const TvImage &aImage) { return aImage.CoreTrayDividers()->getChannelCount(); });
    // For example, 3 channels in every image gives index 2; a count outside 1 to 15 shows no
    // choice.
    cbxCoreRows->setCurrentIndex(rows && *rows > 0 && *rows <= cMaxChannels ? *rows - 1 : -1);

    const auto diam = common(fImages, [](const TvImage &aImage) {
        const TvImage::TvGeometry &g = *aImage.Geometry();
        // Pairing the set flag with the value keeps an unset image from agreeing with a set one
        // that holds the same number.
        return std::make_pair(g.CoreDiamSet(), g.CoreDiamM());
    });
    cbxCoreDiam->setCurrentIndex(-1);
    cbxCoreDiam->setEditText(QString());
    if (diam && diam->first) {
        int entry = -1;
        for (int i = 0; i < cbxCoreDiam->count() && entry < 0; ++i)
            if (vSameValue(static_cast<TvCoreDiam *>(cbxCoreDiam->itemData(i).value<void *>())->DiamM(), diam->second))
                entry = i;
        // A common diameter that matches no list entry is shown as typed text in mm.
        if (entry >= 0)
            cbxCoreDiam->setCurrentIndex(entry);
        else
            cbxCoreDiam->setEditText(vFormatFloat(diam->second * 1000, 1));
    }

    const auto offset = common(fImages, [](const TvImage &aImage) {
        const TvImage::TvGeometry &g = *aImage.Geometry();
        return std::make_pair(g.CoreOffsetSet(), g.CoreOffsetM());
    });
    // The offset is shown in whole mm, for example 0.012 m as 12.
    edtCoreOffset->setText(offset && offset->first ? vFormatFloat(offset->second * 1000, 0) : QString());

    const auto mode = common(fImages, [](const TvImage &aImage) { return int(aImage.Geometry()->CalibrationMode()); });
    cbxCalibration->setCurrentIndex(mode ? *mode : -1);

    // These record the fields after every value is set; changes are measured against them.
    fShownFrame = cbxFrame->currentIndex();
    fShownRows = cbxCoreRows->currentIndex();
    fShownDiamIdx = cbxCoreDiam->currentIndex();
    fShownDiamText = cbxCoreDiam->currentText();
    fShownOffset = edtCoreOffset->text();
    fShownCalibration = cbxCalibration->currentIndex();
    Validate();
}

bool Tfrm_TSEditParameters::diameterChanged() const
{
    // Retyping the text of the same entry still counts as a change.
    return cbxCoreDiam->currentIndex() != fShownDiamIdx || cbxCoreDiam->currentText() != fShownDiamText;
}

bool Tfrm_TSEditParameters::offsetChanged() const { return edtCoreOffset->text() != fShownOffset; }

bool Tfrm_TSEditParameters::diameterM(double &aDiamM) const
{
    // The combo keeps the last chosen index while the user types over it: the entry counts only
    // while its own text is what the field shows.
    const int index = cbxCoreDiam->currentIndex();
    if (index >= 0 && cbxCoreDiam->currentText() == cbxCoreDiam->itemText(index))
        aDiamM = static_cast<TvCoreDiam *>(cbxCoreDiam->itemData(index).value<void *>())->DiamM();
    else if (vTryStrToFloat(cbxCoreDiam->currentText(), aDiamM))
        aDiamM /= 1000.0;
    else
        return false;
    // A parsed zero or negative diameter is refused. For example, "63.5" gives 0.0635 m.
    return aDiamM > 0.0;
}

bool Tfrm_TSEditParameters::offsetM(double &aOffsetM) const
{
    // Any parsed number passes here; limits come only from offsetRefusal.
    if (!vTryStrToFloat(edtCoreOffset->text(), aOffsetM))
        return false;
    aOffsetM /= 1000.0;
    return true;
}

QString Tfrm_TSEditParameters::offsetRefusal(double aOffsetM) const
{
    // The Data Input page refuses the same offset for each of these images, in the same words.
    for (const TvImage *image : fImages)
        if (const QString refusal = vCoreOffsetRefusal(*image, aOffsetM); !refusal.isEmpty())
            return refusal;
    return {};
}

void Tfrm_TSEditParameters::Validate()
{
    double value = 0.0;
    // An empty field writes nothing and is valid; a changed one must hold a usable number.
    const bool diamValid = !diameterChanged() || cbxCoreDiam->currentText().trimmed().isEmpty() || diameterM(value);
    // A refusal is looked up only for a changed offset that parses.
    const QString refusal = offsetChanged() && offsetM(value) ? offsetRefusal(value) : QString();
    edtCoreOffset->setToolTip(refusal);
    const bool offsetValid =
        !offsetChanged() || edtCoreOffset->text().trimmed().isEmpty() || (offsetM(value) && refusal.isEmpty());
    const auto paint = [](QWidget *aField, bool aValid) {
        QPalette palette = aField->palette();
        palette.setColor(QPalette::Base, aValid ? Qt::white : Qt::red);
        aField->setPalette(palette);
    };
    paint(cbxCoreDiam, diamValid);
    // An editable combo's line edit is painted too.
    if (cbxCoreDiam->lineEdit())
        paint(cbxCoreDiam->lineEdit(), diamValid);
    edtCoreOffset->SetColor(offsetValid ? Qt::white : Qt::red);
    QStringList missing;
    if (!diamValid)
        missing << QStringLiteral("The core diameter is not a number of millimetres above 0.");
    // A refused offset is told under its field already, with the largest one the photographs allow.
    if (!offsetValid && refusal.isEmpty())
        missing << QStringLiteral("The core offset is not a number of millimetres.");
    if (btnOK) {
        vConfirmUnless(btnOK, lblWhyGreyed, missing.join(u'\n'));
        // A refused offset keeps OK greyed with its reason under the field rather than in the line.
        btnOK->setEnabled(diamValid && offsetValid);
    }
}

void Tfrm_TSEditParameters::OKClick()
{
    // The fields are checked again here, so a click can never write an invalid value.
    Validate();
    if (!btnOK->isEnabled())
        return;
    TvFrameDim *frame = nullptr;
    // An unchanged frame, rows count or mode is left alone even when every image shares it.
    const bool writeFrame = cbxFrame->currentIndex() >= 0 && cbxFrame->currentIndex() != fShownFrame;
    if (writeFrame)
        frame = static_cast<TvFrameDim *>(cbxFrame->currentData().value<void *>());
    const bool writeRows = cbxCoreRows->currentIndex() >= 0 && cbxCoreRows->currentIndex() != fShownRows;
    double diamM = 0.0;
    // A changed but emptied diameter or offset fails to parse, so it is not written.
    const bool writeDiam = diameterChanged() && diameterM(diamM);
    double offsetValueM = 0.0;
    const bool writeOffset = offsetChanged() && offsetM(offsetValueM);
    const bool writeMode = cbxCalibration->currentIndex() >= 0 && cbxCalibration->currentIndex() != fShownCalibration;

    for (TvImage *image : fImages) {
        if (writeFrame)
            image->setFrameDim(frame);
        if (writeRows)
            image->CoreTrayDividers()->setChannelCount(cbxCoreRows->currentIndex() + 1);
        if (writeDiam)
            image->Geometry()->setCoreDiamM(diamM);
        if (writeOffset)
            image->Geometry()->setCoreOffsetM(offsetValueM);
        if (writeMode)
            image->Geometry()->setCalibrationMode(TvImage::TvCalibrationMode(cbxCalibration->currentIndex()));
    }
    // accept runs only after every image has been written.
    accept();
}
