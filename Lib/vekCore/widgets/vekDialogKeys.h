#pragma once

#include <initializer_list>

class QDialog;
class QPushButton;
class QToolBar;
class QWidget;

// How a dialog meets a user who works from the keyboard: nothing in it needs the mouse.
//
// aConfirm becomes the dialog's default button: Enter or the keypad's Enter in any of its fields
// presses it while it is enabled (while it is not, Enter does nothing). Every other push button is
// pressed by Enter or Space only while it has the focus itself, so that a Browse, Change or Cancel
// reached with Tab does what it says. Escape closes the dialog as Cancel does (QDialog's own).
//
// aTabOrder lists the dialog's controls as the user reads them, from top left to bottom right: Tab
// follows it, Shift+Tab goes back. Whenever the dialog is shown, the focus starts in the first of
// them that can take typing or a press (a field that only shows what Browse chose is passed by),
// with a text field's whole text selected, so that typing replaces it.
void vSetDialogKeys(QDialog *aDialog, QPushButton *aConfirm, std::initializer_list<QWidget *> aTabOrder);

// Chains the controls' Tab order as listed (controls inside a container that is listed follow it;
// a tool bar listed stands for its buttons, in their order on the bar).
void vSetTabOrder(std::initializer_list<QWidget *> aControls);

// A tool bar's buttons take no focus by default: these join the Tab order, in their order on the bar
// (list the tool bar itself in vSetTabOrder or vSetDialogKeys), and Space or Enter presses the one
// with the focus.
void vMakeToolBarReachable(QToolBar *aToolBar);
