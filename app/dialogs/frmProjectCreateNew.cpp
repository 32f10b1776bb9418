/*
 * Adds a log format choice to the project file dialog for a new project. setLogFormatContainer
 * lists the store's formats in a combo and keeps them in fListed in the same order. It selects the
 * format only when there is exactly one, and shows a hint label when there are none or when
 * several remain unchosen. ExtraMissing gives a reason while no format is selected, and OKClick,
 * after ConfirmOverwrite, records the selected format for ChosenLogFormat.
 */
#include "frmProjectCreateNew.h"

#include "HelpFiles.h"

#include "logformats/vekTemplates.h"
#include "widgets/vekDialogKeys.h"
#include "widgets/vekTKEdit.h"

#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>

// Set by the constructor and cleared by the destructor when it still points here.
Tfrm_ProjectCreateNew *frm_ProjectCreateNew = nullptr;

Tfrm_ProjectCreateNew::Tfrm_ProjectCreateNew(QWidget *aParent)
    : TvProjectFileDialog(aParent, QStringLiteral("Create new project"), true)
    , cbxLogFormats(new QComboBox(this))
    , lblNoLogFormat(new QLabel(this))
    , lblChooseLogFormat(new QLabel(this))
{
    frm_ProjectCreateNew = this;
    Form()->addRow(QStringLiteral("Project Log Format:"), cbxLogFormats);
    // Below the file name, before the dialog's buttons.
    vSetTabOrder({edtProjectFileName, cbxLogFormats, btnOK, btnCancel});
    lblNoLogFormat->setWordWrap(true);
    lblNoLogFormat->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblNoLogFormat->setText(
        QStringLiteral("There is no log format yet, and a project needs one: OK stays disabled until one is chosen. "
                       "Cancel, import log formats with File > Import Log Formats and choose New again. The "
                       "program comes with an example, \"%1\", in the folder %2.")
            .arg(cExampleStoreFileName, QDir::toNativeSeparators(vExampleStoreFolder())));
    // Hidden until showLogFormatHint finds an empty store.
    lblNoLogFormat->setVisible(false);
    Form()->addRow(lblNoLogFormat);
    lblChooseLogFormat->setWordWrap(true);
    lblChooseLogFormat->setText(QStringLiteral("There are several log formats: choose the one this project is logged "
                                               "in. OK stays disabled until one is chosen."));
    lblChooseLogFormat->setVisible(false);
    Form()->addRow(lblChooseLogFormat);
    // Each change of selection updates both the hint and the OK state.
    connect(cbxLogFormats, &QComboBox::currentIndexChanged, this, [this] {
        showLogFormatHint();
        UpdateOK();
    });
    UpdateOK();
}

Tfrm_ProjectCreateNew::~Tfrm_ProjectCreateNew()
{
    if (frm_ProjectCreateNew == this)
        frm_ProjectCreateNew = nullptr;
}

void Tfrm_ProjectCreateNew::setLogFormatContainer(TvLogFormatContainer *aLogFormatContainer)
{
    fLogFormatContainer = aLogFormatContainer;
    fListed.clear();
    // The blocker keeps the refill from running the handler for each item; the hint and OK are
    // updated once below.
    const QSignalBlocker quiet(cbxLogFormats);
    cbxLogFormats->clear();
    if (fLogFormatContainer)
        for (TvLogFormat *format : fLogFormatContainer->LogFormats()) {
            fListed.push_back(format);
            cbxLogFormats->addItem(format->Name());
        }
    // The only log format there is is the one the project gets; among several the user chooses.
    cbxLogFormats->setCurrentIndex(fListed.size() == 1 ? 0 : -1);
    // A choice made in an earlier run of the dialog does not carry over to the new list.
    fChosenLogFormat = nullptr;
    showLogFormatHint();
    UpdateOK();
}

void Tfrm_ProjectCreateNew::showLogFormatHint()
{
    lblNoLogFormat->setVisible(fListed.empty());
    // With exactly one format it is already selected, so this hint appears only among two or more.
    lblChooseLogFormat->setVisible(fListed.size() > 1 && cbxLogFormats->currentIndex() < 0);
}

QString Tfrm_ProjectCreateNew::ExtraMissing() const
{
    // An empty string means the log format adds no reason to keep OK greyed.
    if (cbxLogFormats->currentIndex() >= 0)
        return {};
    return fListed.empty() ? QStringLiteral("There is no log format to log the project in.")
                           : QStringLiteral("Choose the project's log format.");
}

void Tfrm_ProjectCreateNew::OKClick()
{
    // When ConfirmOverwrite returns false the dialog stays open and nothing is chosen.
    if (!ConfirmOverwrite())
        return;
    // Reached with a format selected, so the combo index picks the same format from fListed.
    fChosenLogFormat = fListed[size_t(cbxLogFormats->currentIndex())];
    accept();
}
