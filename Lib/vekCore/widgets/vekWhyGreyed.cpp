/*
 * Builds the hidden red line that explains a greyed confirming button, and keeps the button's
 * state and the line's text in step from one message. An empty message enables the button and
 * hides the line; any other text greys the button and shows the line.
 */
#include "widgets/vekWhyGreyed.h"

#include <QAbstractButton>
#include <QAction>
#include <QLabel>

QLabel *vNewWhyGreyedLine(QWidget *aDialog)
{
    auto *line = new QLabel(aDialog);
    line->setObjectName(QStringLiteral("lblWhyGreyed"));
    // The colour of a field that is not valid, darkened to read as text.
    line->setStyleSheet(QStringLiteral("color: #B00000"));
    line->setTextFormat(Qt::PlainText);
    line->hide();
    return line;
}

namespace {

void vSay(QLabel *aWhyLine, const QString &aMissing)
{
    // A null line is allowed, and the button is still updated by the caller.
    if (!aWhyLine)
        return;
    aWhyLine->setText(aMissing);
    aWhyLine->setVisible(!aMissing.isEmpty());
}

} // namespace

void vConfirmUnless(QAbstractButton *aConfirm, QLabel *aWhyLine, const QString &aMissing)
{
    if (aConfirm)
        aConfirm->setEnabled(aMissing.isEmpty());
    vSay(aWhyLine, aMissing);
}

void vConfirmUnless(QAction *aConfirm, QLabel *aWhyLine, const QString &aMissing)
{
    if (aConfirm)
        aConfirm->setEnabled(aMissing.isEmpty());
    vSay(aWhyLine, aMissing);
}
