/*
 * Keeps the four fields of the image-parameter strip in step with the active image: the channel
 * count, the core offset, the calibration mode and the core diameter. TvImageParamsViewSyncer
 * follows the project and image and passes them to one syncer per field. Each syncer listens to
 * the model object it shows, redraws its field when that object transmits, and writes the user's
 * edits back through setters. A guard flag in each syncer stops a redraw from being taken as an
 * edit, and stops the model's echo from overwriting text still being typed. Number fields turn red
 * while their text cannot be stored, and a tool tip carries the reason, which vShowRefusalBeside
 * copies into a label.
 */
#include "vekImageParamsViews.h"

#include "vekViewsMisc.h"

#include "images/vekCoreOffsetCheck.h"
#include "images/vekImageGeometry.h"
#include "logformats/vekTemplates.h"
#include "maths/vekMathsMisc.h"
#include "persistence/vekNumberFormat.h"
#include "project/vekKRProject.h"
#include "project/vekModel.h"
#include "widgets/vekTKEdit.h"

#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QScopedValueRollback>

#include <algorithm>

namespace {

// White while valid, red while not: the convention of every number field of the program.
void paintValid(QWidget &aField, bool aValid)
{
    QPalette colours = aField.palette();
    const QColor fill = aValid ? QColor(Qt::white) : QColor(255, 0, 0);
    // The base colour is set in all three palette groups, so the fill holds whether the window is
    // active or inactive and whether the field is disabled.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        colours.setColor(group, QPalette::Base, fill);
    aField.setPalette(colours);
}

// The drop-down lists of the strip: a fixed list of texts, nothing chosen, disabled until an image
// is set, and the user's choice (never the program's) handed to aChoose.
template <typename F>
void makeDropDownList(QComboBox &aComboBox, const QStringList &aItems, F &&aChoose)
{
    aComboBox.setEditable(false);
    aComboBox.clear();
    aComboBox.addItems(aItems);
    // With index -1 no entry is shown until a syncer's show puts in the model's value.
    aComboBox.setCurrentIndex(-1);
    aComboBox.setEnabled(false);
    // QComboBox::activated fires only for the user's choices, not for setCurrentIndex, so redraws
    // never reach aChoose.
    QObject::connect(&aComboBox, &QComboBox::activated, &aComboBox, std::forward<F>(aChoose));
}

} // namespace

// Enter and Return only take the focus off a parameter field. When the focus leaves, aOnLeave
// runs, and the syncers use it to show the stored value again in place of text that could not be
// stored. An editable combo box types into its line edit, so the filter watches that line edit as
// well.
class TvParamFieldKeys : public QObject
{
public:
    TvParamFieldKeys(QWidget &aField, std::function<void()> aOnLeave) : fField(aField), fOnLeave(std::move(aOnLeave))
    {
        aField.installEventFilter(this);
        if (auto *combo = qobject_cast<QComboBox *>(&aField); combo && combo->lineEdit())
            combo->lineEdit()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *aEvent) override
    {
        if (aEvent->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(aEvent)->key();
            // Moving the focus to the parent makes the field lose focus, which reaches the
            // FocusOut branch. Returning true consumes the key, so it goes no further.
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                if (QWidget *parent = fField.parentWidget())
                    parent->setFocus();
                else
                    fField.clearFocus();
                return true;
            }
        } else if (aEvent->type() == QEvent::FocusOut && !fField.hasFocus()) {
            fOnLeave();
        }
        return false;
    }

private:
    QWidget &fField;
    std::function<void()> fOnLeave;
};

// --- TvCalibrationModeSyncer ---------------------------------------------------------------------

TvCalibrationModeSyncer::TvCalibrationModeSyncer(QComboBox &aComboBox) : fComboBox(aComboBox)
{
    // The list index is cast straight to and from TvCalibrationMode, so these texts must stay in
    // the order of the modes' values.
    makeDropDownList(fComboBox, {QStringLiteral("Frame"), QStringLiteral("No frame")},
                     [this](int aIndex) { choose(aIndex); });
}

TvCalibrationModeSyncer::~TvCalibrationModeSyncer() { StopListeningToAll(); }

void TvCalibrationModeSyncer::setImage(TvImage *aImage)
{
    fImage = aImage;
    // The syncer listens to the geometry, not the image, because the mode lives there. Its
    // transmits arrive at doReceive.
    vFollowInstead<TvRadio>(*this, fGeometry, aImage ? aImage->Geometry() : nullptr);
    fComboBox.setEnabled(fImage != nullptr);
    showMode();
}

void TvCalibrationModeSyncer::doReceive(TvRadio *) { showMode(); }

void TvCalibrationModeSyncer::showMode()
{
    // While choose is storing a mode the geometry transmits. The flag skips that redraw, which
    // would otherwise set the index in the middle of the user's choice.
    if (fSelecting)
        return;
    QScopedValueRollback guard(fSelecting, true);
    fComboBox.setCurrentIndex(fImage ? int(fImage->Geometry()->CalibrationMode()) : -1);
}

void TvCalibrationModeSyncer::choose(int aIndex)
{
    if (fSelecting || !fImage || aIndex < 0)
        return;
    QScopedValueRollback guard(fSelecting, true);
    fImage->Geometry()->setCalibrationMode(TvImage::TvCalibrationMode(aIndex));
}

// --- TvCoreChannelsSyncer ------------------------------------------------------------------------

TvCoreChannelsSyncer::TvCoreChannelsSyncer(QComboBox &aComboBox) : fComboBox(aComboBox)
{
    QStringList counts;
    // Index i shows the count i + 1. For example, index 2 stands for 3 channels, which show and
    // choose both rely on.
    for (int i = 1; i <= 15; ++i)
        counts << QString::number(i);
    makeDropDownList(fComboBox, counts, [this](int aIndex) { choose(aIndex); });
}

TvCoreChannelsSyncer::~TvCoreChannelsSyncer() { StopListeningToAll(); }

void TvCoreChannelsSyncer::setImage(TvImage *aImage)
{
    fImage = aImage;
    vFollowInstead<TvImage::TvCoreTrayDividers>(*this, fCoreTrayDividers,
                                               aImage ? aImage->CoreTrayDividers() : nullptr);
    show();
}

void TvCoreChannelsSyncer::doReceive(TvRadio *) { show(); }

void TvCoreChannelsSyncer::show()
{
    if (fSelecting)
        return;
    QScopedValueRollback guard(fSelecting, true);
    fComboBox.setEnabled(fCoreTrayDividers != nullptr);
    fComboBox.setCurrentIndex(fCoreTrayDividers ? fCoreTrayDividers->getChannelCount() - 1 : -1);
}

void TvCoreChannelsSyncer::choose(int aIndex)
{
    if (fSelecting || !fCoreTrayDividers || aIndex < 0)
        return;
    {
        QScopedValueRollback guard(fSelecting, true);
        // The guard drops the dividers' echo during the write.
        fCoreTrayDividers->setChannelCount(aIndex + 1);
    }
    // After the guard is released, the list is redrawn once from what the dividers actually kept.
    show();
}

// --- TvCoreOffsetSyncer --------------------------------------------------------------------------

TvCoreOffsetSyncer::TvCoreOffsetSyncer(TvTKEdit &aEdit) : fEdit(aEdit)
{
    fEdit.SetNumbersOnly(true);
    fEdit.clear();
    fEdit.setEnabled(false);
    QObject::connect(&fEdit, &QLineEdit::textEdited, &fEdit, [this](const QString &aText) { textEdited(aText); });
    // Leaving the field replaces any text that was refused with the stored offset.
    fKeys = std::make_unique<TvParamFieldKeys>(fEdit, [this] { show(); });
    // With the field empty, this paints it white and clears its tool tip.
    validate();
}

TvCoreOffsetSyncer::~TvCoreOffsetSyncer()
{
    StopListeningToAll();
    fKeys.reset();
}

void TvCoreOffsetSyncer::setImage(TvImage *aImage)
{
    fImage = aImage;
    vFollowInstead<TvImage::TvGeometry>(*this, fGeometry, aImage ? aImage->Geometry() : nullptr);
    fEdit.setEnabled(fGeometry != nullptr);
    show();
}

void TvCoreOffsetSyncer::doReceive(TvRadio *) { show(); }

void TvCoreOffsetSyncer::show()
{
    if (fSettingText)
        return;
    {
        QScopedValueRollback guard(fSettingText, true);
        // The model holds metres and the field shows whole millimetres, so 0.012 m shows as 12.
        fEdit.setText(fGeometry ? vFormatFloat(fGeometry->CoreOffsetM() * 1000.0, 0) : QString());
    }
    validate();
}

bool TvCoreOffsetSyncer::acceptable(const QString &aText, double &aOffsetM) const
{
    double mm = 0.0;
    if (!vTryStrToFloat(aText, mm))
        return false;
    aOffsetM = mm / 1000.0;
    // The text is read as millimetres, so "15" gives 0.015 m. Without geometry any number passes.
    // With geometry the offset must keep the observer outside the core according to
    // ObserverOutsideCore.
    return !fGeometry || fGeometry->ObserverOutsideCore(aOffsetM);
}

void TvCoreOffsetSyncer::textEdited(const QString &aText)
{
    if (fSettingText)
        return;
    double offsetM = 0.0;
    // A refused text is not stored: the model keeps its last offset and the field only turns red.
    if (fGeometry && acceptable(aText, offsetM)) {
        // The text being typed stays as typed: showing the stored value would round it away.
        QScopedValueRollback guard(fSettingText, true);
        fGeometry->setCoreOffsetM(offsetM);
    }
    validate();
}

void TvCoreOffsetSyncer::validate()
{
    double offsetM = 0.0;
    const QString text = fEdit.text();
    // An empty field counts as valid. It goes back to the stored value when the user leaves it.
    fEdit.SetColor(text.trimmed().isEmpty() || acceptable(text, offsetM) ? QColor(Qt::white) : QColor(255, 0, 0));
    // Here offsetM is parsed again as millimetres, which is why it is divided by 1000. The tip is
    // empty without an image or geometry, or when the text is not a number.
    fEdit.setToolTip(fImage && fGeometry && vTryStrToFloat(text, offsetM) ? vCoreOffsetRefusal(*fImage, offsetM / 1000.0)
                                                                          : QString());
}

// --- vShowRefusalBeside ----------------------------------------------------------------------------

namespace {

// Keeps a label's text and visibility with a field's tool tip.
class TvRefusalLabel : public QObject
{
public:
    // The label is the parent of this filter, so the label deletes it. That is why
    // vShowRefusalBeside can call new without keeping the pointer.
    TvRefusalLabel(QWidget &aField, QLabel &aLabel) : QObject(&aLabel), fLabel(aLabel)
    {
        fLabel.setWordWrap(true);
        fLabel.setStyleSheet(QStringLiteral("color: rgb(200, 0, 0);"));
        aField.installEventFilter(this);
        follow(aField);
    }

protected:
    bool eventFilter(QObject *aWatched, QEvent *aEvent) override
    {
        // Qt sends ToolTipChange whenever setToolTip changes the watched field's tip.
        if (aEvent->type() == QEvent::ToolTipChange)
            follow(*static_cast<QWidget *>(aWatched));
        return false;
    }

private:
    void follow(const QWidget &aField)
    {
        fLabel.setText(aField.toolTip());
        fLabel.setVisible(!aField.toolTip().isEmpty());
        // A dialog keeps the size it opened with: it grows to show every line of the reason, and
        // gives the room back once the reason has gone.
        if (auto *dialog = qobject_cast<QDialog *>(fLabel.window()); dialog && dialog->layout()) {
            dialog->layout()->activate();
            // heightForWidth returns -1 for a layout without height-for-width, and the max then
            // falls back to the minimum size hint. For example, -1 and 240 give 240.
            const int needed = std::max(dialog->heightForWidth(dialog->width()), dialog->minimumSizeHint().height());
            if (needed > 0 && needed != dialog->height())
                dialog->resize(dialog->width(), needed);
        }
    }

    QLabel &fLabel;
};

} // namespace

void vShowRefusalBeside(QWidget &aField, QLabel &aLabel) { new TvRefusalLabel(aField, aLabel); }

// --- TvCoreDiamSyncer ----------------------------------------------------------------------------

TvCoreDiamSyncer::TvCoreDiamSyncer(QComboBox &aComboBox) : fComboBox(aComboBox)
{
    fComboBox.setEditable(true);
    // A typed text is a value for this image, never a new entry of the log format's list.
    fComboBox.setInsertPolicy(QComboBox::NoInsert);
    fComboBox.clear();
    // With no entry chosen, the edit text is blanked explicitly.
    fComboBox.setEditText(QString());
    fComboBox.setEnabled(false);
    QObject::connect(&fComboBox, &QComboBox::activated, &fComboBox, [this](int aIndex) { chooseEntry(aIndex); });
    QObject::connect(fComboBox.lineEdit(), &QLineEdit::textEdited, &fComboBox,
                     [this](const QString &aText) { textEdited(aText); });
    // Leaving the combo box shows the stored diameter again, as either its entry or its formatted
    // millimetres.
    fKeys = std::make_unique<TvParamFieldKeys>(fComboBox, [this] { show(); });
}

TvCoreDiamSyncer::~TvCoreDiamSyncer()
{
    StopListeningToAll();
    fKeys.reset();
}

void TvCoreDiamSyncer::setCoreDiamContainer(TvCoreDiamContainer *aContainer)
{
    // A new container means new entries, so the list is rebuilt before show looks for the stored
    // diameter in it.
    vFollowInstead<TvCoreDiamContainer>(*this, fCoreDiamContainer, aContainer);
    fillList();
    show();
}

void TvCoreDiamSyncer::setImage(TvImage *aImage)
{
    vFollowInstead<TvImage>(*this, fImage, aImage);
    vFollowInstead<TvImage::TvGeometry>(*this, fGeometry, aImage ? aImage->Geometry() : nullptr);
    show();
}

void TvCoreDiamSyncer::doReceive(TvRadio *aSender)
{
    // Only the container's transmits rebuild the list. Transmits from the image and geometry only
    // redraw the choice.
    if (aSender == fCoreDiamContainer)
        fillList();
    show();
}

void TvCoreDiamSyncer::fillList()
{
    if (fSyncing)
        return;
    QScopedValueRollback guard(fSyncing, true);
    fComboBox.clear();
    if (fCoreDiamContainer)
        for (TvCoreDiam *diam : fCoreDiamContainer->CoreDiams())
            fComboBox.addItem(diam->Name() + QStringLiteral(" - ") + vFormatFloat(diam->DiamM() * 1000.0, 1),
                              QVariant::fromValue(static_cast<void *>(diam)));
    fComboBox.setCurrentIndex(-1);
}

// Editing the diameter also needs an undistorted image to exist, not only an image with geometry.
bool TvCoreDiamSyncer::enabled() const { return fImage && fGeometry && fImage->UndistortedImageExists(); }

void TvCoreDiamSyncer::show()
{
    if (fSyncing)
        return;
    {
        QScopedValueRollback guard(fSyncing, true);
        const bool on = enabled();
        fComboBox.setEnabled(on);
        int entry = -1;
        // The first entry whose diameter vSameValue finds equal to the stored one is chosen.
        // Without a match, the stored diameter is shown as free text, so 0.0476 m reads 47.6. With
        // no diameter set, the text is blank.
        if (on && fGeometry->CoreDiamSet())
            for (int i = 0; i < fComboBox.count() && entry < 0; ++i)
                if (vSameValue(static_cast<TvCoreDiam *>(fComboBox.itemData(i).value<void *>())->DiamM(),
                               fGeometry->CoreDiamM()))
                    entry = i;
        fComboBox.setCurrentIndex(entry);
        if (entry < 0)
            fComboBox.setEditText(on && fGeometry->CoreDiamSet() ? vFormatFloat(fGeometry->CoreDiamM() * 1000.0, 1)
                                                                 : QString());
    }
    colour();
}

bool TvCoreDiamSyncer::textDiameter(const QString &aText, double &aDiamM) const
{
    // Text that exactly matches an entry's text takes that entry's diameter. Any other text is
    // read as millimetres. Either way only a positive diameter is accepted, so "0" and "-5" are
    // refused.
    const int entry = fComboBox.findText(aText, Qt::MatchExactly);
    if (entry >= 0) {
        aDiamM = static_cast<TvCoreDiam *>(fComboBox.itemData(entry).value<void *>())->DiamM();
    } else {
        double mm = 0.0;
        if (!vTryStrToFloat(aText, mm))
            return false;
        aDiamM = mm / 1000.0;
    }
    return aDiamM > 0.0;
}

void TvCoreDiamSyncer::chooseEntry(int aIndex)
{
    if (fSyncing || !enabled() || aIndex < 0)
        return;
    const double diamM = static_cast<TvCoreDiam *>(fComboBox.itemData(aIndex).value<void *>())->DiamM();
    // An entry whose diameter is not positive is never stored.
    if (diamM > 0.0) {
        QScopedValueRollback guard(fSyncing, true);
        fGeometry->setCoreDiamM(diamM);
    }
    colour();
}

void TvCoreDiamSyncer::textEdited(const QString &aText)
{
    if (fSyncing || !enabled())
        return;
    double diamM = 0.0;
    if (textDiameter(aText, diamM)) {
        QScopedValueRollback guard(fSyncing, true);
        fGeometry->setCoreDiamM(diamM);
    }
    colour();
}

void TvCoreDiamSyncer::colour()
{
    double diamM = 0.0;
    // The field is white while it is disabled, without geometry, with no diameter set, when empty,
    // or when its text yields a positive diameter. It is red in every other case.
    const bool valid = !fComboBox.isEnabled() || !fGeometry || !fGeometry->CoreDiamSet() ||
                       fComboBox.currentText().trimmed().isEmpty() || textDiameter(fComboBox.currentText(), diamM);
    paintValid(fComboBox, valid);
}

// --- TvImageParamsViewSyncer ---------------------------------------------------------------------

TvImageParamsViewSyncer::TvImageParamsViewSyncer(QComboBox &aCoreChannelCombo, TvTKEdit &aCoreOffsetEdit,
                                                 QComboBox &aCalibrationModeCombo, QComboBox &aCoreDiamCombo)
    : fCoreDiamSyncer(std::make_unique<TvCoreDiamSyncer>(aCoreDiamCombo))
    , fCalibrationModeSyncer(std::make_unique<TvCalibrationModeSyncer>(aCalibrationModeCombo))
    , fCoreOffsetSyncer(std::make_unique<TvCoreOffsetSyncer>(aCoreOffsetEdit))
    , fCoreChannelsSyncer(std::make_unique<TvCoreChannelsSyncer>(aCoreChannelCombo))
{
}

TvImageParamsViewSyncer::~TvImageParamsViewSyncer()
{
    // Listening stops first, and then the field syncers go in the reverse order of their
    // construction.
    StopListeningToAll();
    fCoreChannelsSyncer.reset();
    fCoreOffsetSyncer.reset();
    fCalibrationModeSyncer.reset();
    fCoreDiamSyncer.reset();
}

void TvImageParamsViewSyncer::setModel(TvModel *aModel)
{
    fModel = aModel;
    setProjectContainer(aModel ? &aModel->ProjectContainer() : nullptr);
}

void TvImageParamsViewSyncer::doProjectChange()
{
    TvKRProject *project = Project();
    // The diameter list belongs to the project's log format, not to an image, so it is set on a
    // change of project and cleared when there is no project.
    fCoreDiamSyncer->setCoreDiamContainer(project ? &project->LogFormat().CoreDiamContainer() : nullptr);
    TvImageChangeNotifier::doProjectChange();
}

void TvImageParamsViewSyncer::doImageChange()
{
    TvImageChangeNotifier::doImageChange();
    // Image() is read only after the base class has handled the change. All four fields then get
    // the same image.
    TvImage *image = Image();
    fCoreDiamSyncer->setImage(image);
    fCalibrationModeSyncer->setImage(image);
    fCoreOffsetSyncer->setImage(image);
    fCoreChannelsSyncer->setImage(image);
}
