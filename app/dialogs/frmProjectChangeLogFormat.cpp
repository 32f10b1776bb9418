/*
 * Lets the user pick one of the store's log formats for the open project. setLogFormats fills the
 * combo and keeps the same pointers in fListed in the same order, so a combo index maps straight
 * to a format. OK is greyed with a reason while nothing is selected, and SelectedLogFormat reads
 * the choice back through that index.
 */
#include "frmProjectChangeLogFormat.h"

#include "logformats/vekTemplates.h"
#include "widgets/vekDialogKeys.h"
#include "widgets/vekWhyGreyed.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// Set by the constructor and cleared by the destructor when it still points here.
Tfrm_ProjectChangeLogFormat *frm_ProjectChangeLogFormat = nullptr;

Tfrm_ProjectChangeLogFormat::Tfrm_ProjectChangeLogFormat(QWidget *aParent)
    : QDialog(aParent)
    , cbxLogFormat(new QComboBox(this))
{
    frm_ProjectChangeLogFormat = this;
    setWindowTitle(QStringLiteral("Change Log format"));
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Project Log Format:"), cbxLogFormat);
    auto *buttons = new QDialogButtonBox(this);
    btnOK = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    btnCancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    lblWhyGreyed = vNewWhyGreyedLine(this);
    layout->addWidget(lblWhyGreyed);
    layout->addWidget(buttons);
    setMinimumWidth(360);
    vSetDialogKeys(this, btnOK, {cbxLogFormat, btnOK, btnCancel});
    // OK accepts at once; updateOK keeps it greyed while no format is selected.
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // With nothing selected OK would have nothing to change to.
    connect(cbxLogFormat, &QComboBox::currentIndexChanged, this,
            [this](int aIndex) { updateOK(aIndex); });
    // At construction the combo is empty, so OK starts greyed.
    updateOK(-1);
}

Tfrm_ProjectChangeLogFormat::~Tfrm_ProjectChangeLogFormat()
{
    if (frm_ProjectChangeLogFormat == this)
        frm_ProjectChangeLogFormat = nullptr;
}

void Tfrm_ProjectChangeLogFormat::setLogFormats(const TvLogFormatContainer &aStore, const QUuid &aProjectLogFormatID)
{
    // fListed mirrors the combo item for item, so both are cleared together.
    fListed.clear();
    cbxLogFormat->clear();
    int selected = -1;
    for (TvLogFormat *format : aStore.LogFormats()) {
        // The index is taken before the push, so it is this format's position. If several formats
        // share the ID, the last one wins.
        if (format->IDGUID() == aProjectLogFormatID)
            selected = int(fListed.size());
        fListed.push_back(format);
        cbxLogFormat->addItem(format->Name());
    }
    // Stays -1 when the store lacks the project's format, and then nothing is selected.
    cbxLogFormat->setCurrentIndex(selected);
    // Called directly as well, in case the selection kept its index and the change signal did not
    // fire.
    updateOK(selected);
}

void Tfrm_ProjectChangeLogFormat::updateOK(int aSelected)
{
    vConfirmUnless(btnOK, lblWhyGreyed, aSelected >= 0 ? QString() : QStringLiteral("Choose a log format."));
}

TvLogFormat *Tfrm_ProjectChangeLogFormat::SelectedLogFormat() const
{
    const int index = cbxLogFormat->currentIndex();
    // Any index outside fListed, including -1, gives null.
    return index >= 0 && size_t(index) < fListed.size() ? fListed[size_t(index)] : nullptr;
}
