#pragma once

#include <QString>

class QAbstractButton;
class QAction;
class QLabel;
class QWidget;

// A confirming button that is greyed says why. A line of the dialog, just above its buttons, tells
// in words what is still missing, so that a user who works from the keyboard reads it without
// hovering over a red field for its tooltip. The line takes no room while there is nothing to say.
//
// The line for aDialog, ready to be put in its layout above the buttons.
QLabel *vNewWhyGreyedLine(QWidget *aDialog);

// Enables aConfirm exactly when aMissing is empty, and shows aMissing in aWhyLine: the two never
// disagree, as both come from the one text.
void vConfirmUnless(QAbstractButton *aConfirm, QLabel *aWhyLine, const QString &aMissing);
void vConfirmUnless(QAction *aConfirm, QLabel *aWhyLine, const QString &aMissing);
