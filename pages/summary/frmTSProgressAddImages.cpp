/*
 * Shows the progress of a batch of added photographs in a dialog. The caller sets the total with
 * setCount, then calls setFileName before each file and Increment after it, and each step updates
 * the bar and the "n of m" label together. The global pointer makes the dialog reachable while it
 * is up; the constructor sets it, and the destructor clears it only if it still points at this
 * dialog.
 */
#include "frmTSProgressAddImages.h"

#include "images/vekImageFiles.h"

#include <QFormLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

Tfrm_TSProgressAddImages *frm_TSProgressAddImages = nullptr;

Tfrm_TSProgressAddImages::Tfrm_TSProgressAddImages(QWidget *aParent)
    : QDialog(aParent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinMaxButtonsHint)
    , lblFileName(new QLabel(this))
    , lblImageNumber(new QLabel(this))
    , ProgressBar(new QProgressBar(this))
{
    frm_TSProgressAddImages = this;
    setWindowTitle(QStringLiteral("Adding Images:"));
    setWindowModality(Qt::ApplicationModal);
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Copying File:"), lblFileName);
    form->addRow(QStringLiteral("Image Number:"), lblImageNumber);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(ProgressBar);
    lblFileName->setMinimumWidth(320);
    // Starts the dialog at "0 of 0" so that it never shows a blank number before the caller gives
    // the real count.
    setCount(0);
}

Tfrm_TSProgressAddImages::~Tfrm_TSProgressAddImages()
{
    // If a newer dialog has taken over the global pointer, it stays registered when an older one
    // is destroyed.
    if (frm_TSProgressAddImages == this)
        frm_TSProgressAddImages = nullptr;
}

void Tfrm_TSProgressAddImages::setCount(int aCount)
{
    fCount = aCount;
    fProgress = 0;
    // With aCount 0 the range is 0..0, which QProgressBar shows as a busy indicator rather than a
    // filled bar.
    ProgressBar->setRange(0, aCount);
    ProgressBar->setValue(0);
    showNumber();
}

void Tfrm_TSProgressAddImages::setFileName(const QString &aPath)
{
    fFileName = vFileNamePart(aPath);
    lblFileName->setText(fFileName);
}

void Tfrm_TSProgressAddImages::Increment()
{
    ++fProgress;
    ProgressBar->setValue(fProgress);
    showNumber();
}

void Tfrm_TSProgressAddImages::showNumber()
{
    lblImageNumber->setText(QStringLiteral("%1 of %2").arg(fProgress).arg(fCount));
}
