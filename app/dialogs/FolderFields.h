#pragma once

#include <QString>

#include <initializer_list>

class QGridLayout;
class QHBoxLayout;
class QLineEdit;
class QWidget;
class QPushButton;
class TvTKEdit;

// What the archive and folder dialogs share about their folder and file fields.

// The text with one "/" at its end.
QString vWithTrailingSeparator(const QString &aFolder);
// A folder as typed, without its trailing separators ("/" alone stays).
QString vFolderOf(const QString &aText);
bool vNamesExistingFolder(const QString &aText);
bool vNamesExistingFile(const QString &aText);
// A folder field that Browse alone fills: it takes no typing, and it is filled like the dialog
// behind it, so that it does not look like a field that does.
void vMakeChosenWithBrowse(TvTKEdit *aEdit);
// A folder or file field shows its path whole, read from its start: the field widens to its text
// whenever the text is set, up to 90 characters; it does not narrow again for a shorter path. A
// field with a Browse button (vAddFieldRow) and one filled by Browse alone do so already.
void vShowWholePath(QLineEdit *aEdit);
// Paints the field white while it holds what it must, red while not; returns aValid.
bool vShowValidity(TvTKEdit *aEdit, bool aValid);
// One row of a dialog's grid: the label, the field and, when there is one, its Browse button, with
// which the field holds a path.
void vAddFieldRow(QGridLayout *aGrid, int aRow, const QString &aLabel, QWidget *aField, QWidget *aButton = nullptr);
// The dialog's buttons in a row at its right.
QHBoxLayout *vButtonRow(std::initializer_list<QPushButton *> aButtons);
