/*
 * Specializes the shared project file dialog for Save As: OK asks before overwriting an existing
 * file and then records the confirmation, and Cancel clears that record.
 */
#include "frmProjectSaveAs.h"

#include <QPushButton>

Tfrm_ProjectSaveAs *frm_ProjectSaveAs = nullptr;

Tfrm_ProjectSaveAs::Tfrm_ProjectSaveAs(QWidget *aParent)
    : TvProjectFileDialog(aParent, QStringLiteral("Save project as"), false)
{
    frm_ProjectSaveAs = this;
    connect(btnCancel, &QPushButton::clicked, this, [this] { fUserClickedOK = false; });
    UpdateOK();
}

Tfrm_ProjectSaveAs::~Tfrm_ProjectSaveAs()
{
    if (frm_ProjectSaveAs == this)
        frm_ProjectSaveAs = nullptr;
}

void Tfrm_ProjectSaveAs::OKClick()
{
    if (!ConfirmOverwrite())
        return;
    fUserClickedOK = true;
    accept();
}
