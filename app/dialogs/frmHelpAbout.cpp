/*
 * Builds the About box: read-only text with the program's name, version and notices above a single
 * OK button. While the box exists, it is registered in the global frm_HelpAbout.
 */
#include "frmHelpAbout.h"

#include "FolderFields.h"
#include "widgets/vekDialogKeys.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

Tfrm_HelpAbout *frm_HelpAbout = nullptr;

const QString Tfrm_HelpAbout::cVersion = QStringLiteral("4.8.0");

Tfrm_HelpAbout::Tfrm_HelpAbout(QWidget *aParent)
    : QDialog(aParent), memAbout(new QPlainTextEdit(this)), btnOK(new QPushButton(QStringLiteral("OK"), this))
{
    // The global points to the most recently built box. The destructor clears it only while it
    // still points here, so destroying an older box leaves a newer one registered.
    frm_HelpAbout = this;
    setWindowTitle(QStringLiteral("About Quenhollow Kestrane"));
    memAbout->setReadOnly(true);
    memAbout->setPlainText(QStringLiteral("Quenhollow Kestrane\n"
                                          "Version %1\n"
                                          "\n"
                                          "Logging drill core from photographs of the core trays.\n"
                                          "\n"
                                          "Copyright (c) 2026 Quenhollow Kestrane's developers\n"
                                          "Released under the MIT License. Its full text, with the terms of use and "
                                          "the disclaimer of warranty: Help > Licence.")
                               .arg(cVersion));
    // The minimum size keeps the notices readable when the box is shrunk.
    memAbout->setMinimumSize(360, 160);
    auto *page = new QVBoxLayout(this);
    page->addWidget(memAbout);
    page->addLayout(vButtonRow({btnOK}));
    // Enter closes the box, wherever the focus is.
    vSetDialogKeys(this, btnOK, {memAbout, btnOK});
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
}

Tfrm_HelpAbout::~Tfrm_HelpAbout()
{
    if (frm_HelpAbout == this)
        frm_HelpAbout = nullptr;
}
