#include "frmProjectCreateNew.h"

#include "logformats/vekTemplates.h"

#include <QComboBox>
#include <QFormLayout>

Tfrm_ProjectCreateNew *frm_ProjectCreateNew = nullptr;

Tfrm_ProjectCreateNew::Tfrm_ProjectCreateNew(QWidget *aParent)
    : TvProjectFileDialog(aParent, QStringLiteral("Create new project"), true)
    , cbxLogFormats(new QComboBox(this))
{
    frm_ProjectCreateNew = this;
    Form()->addRow(QStringLiteral("Project Log Format:"), cbxLogFormats);
    connect(cbxLogFormats, &QComboBox::currentIndexChanged, this, &Tfrm_ProjectCreateNew::UpdateOK);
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
    const QSignalBlocker quiet(cbxLogFormats);
    cbxLogFormats->clear();
    if (fLogFormatContainer)
        for (TvLogFormat *format : fLogFormatContainer->LogFormats()) {
            fListed.push_back(format);
            cbxLogFormats->addItem(format->Name());
        }
    cbxLogFormats->setCurrentIndex(-1);
    fChosenLogFormat = nullptr;
    UpdateOK();
}

bool Tfrm_ProjectCreateNew::ExtraReady() const { return cbxLogFormats->currentIndex() >= 0; }

void Tfrm_ProjectCreateNew::OKClick()
{
    if (!ConfirmOverwrite())
        return;
    fChosenLogFormat = fListed[size_t(cbxLogFormats->currentIndex())];
    accept();
}
