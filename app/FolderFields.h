#pragma once

#include <QString>

#include <initializer_list>

class QHBoxLayout;
class QPushButton;
class TvTKEdit;

// What the archive and folder dialogs share about their folder and file fields.

// The text with one "/" at its end.
QString vWithTrailingSeparator(const QString &aFolder);
// A folder as typed, without its trailing separators ("/" alone stays).
QString vFolderOf(const QString &aText);
bool vNamesExistingFolder(const QString &aText);
bool vNamesExistingFile(const QString &aText);
// White while the field holds what it must, red while not.
void vPaintValidity(TvTKEdit *aEdit, bool aValid);
// The dialog's buttons in a row at its right.
QHBoxLayout *vButtonRow(std::initializer_list<QPushButton *> aButtons);
