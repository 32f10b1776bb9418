/*
 * Helpers shared by the archive dialogs' path fields. They normalise typed folders and check that
 * paths exist. They also turn a field into a Browse-only one, widen path fields to their text,
 * paint validity, and build grid rows and the right-aligned button row.
 */
#include "FolderFields.h"

#include "widgets/vekFormsMisc.h"
#include "widgets/vekTKEdit.h"

#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

QString vWithTrailingSeparator(const QString &aFolder)
{
    const QString folder = vFolderOf(aFolder);
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

QString vFolderOf(const QString &aText)
{
    QString folder = QDir::fromNativeSeparators(aText.trimmed());
    while (folder.size() > 1 && folder.endsWith(u'/'))
        folder.chop(1);
    return folder;
}

bool vNamesExistingFolder(const QString &aText)
{
    const QString folder = vFolderOf(aText);
    return !folder.isEmpty() && QFileInfo(folder).isDir();
}

bool vNamesExistingFile(const QString &aText)
{
    return !aText.trimmed().isEmpty() && QFileInfo(aText.trimmed()).isFile();
}

void vMakeChosenWithBrowse(TvTKEdit *aEdit)
{
    // SetReadOnly only records the setting for owners; QLineEdit's setReadOnly is what actually
    // stops typing, so both are set.
    aEdit->SetReadOnly(true);
    aEdit->setReadOnly(true);
    aEdit->SetColor(aEdit->window()->palette().color(QPalette::Window));
    aEdit->setToolTip(QStringLiteral("Choose the folder with Browse"));
    vShowWholePath(aEdit);
}

void vShowWholePath(QLineEdit *aEdit)
{
    // A path of up to 90 characters shows whole: the dialog keeps to half a small screen however
    // deep the folder lies.
    vWidenToShowText(*aEdit, 90);
}

bool vShowValidity(TvTKEdit *aEdit, bool aValid)
{
    aEdit->SetColor(aValid ? QColor(Qt::white) : QColor(Qt::red));
    return aValid;
}

void vAddFieldRow(QGridLayout *aGrid, int aRow, const QString &aLabel, QWidget *aField, QWidget *aButton)
{
    // The label is parented to the field's parent, so aField must already have one.
    aGrid->addWidget(new QLabel(aLabel, aField->parentWidget()), aRow, 0);
    aGrid->addWidget(aField, aRow, 1);
    if (aButton) {
        aGrid->addWidget(aButton, aRow, 2);
        // Only a line edit is widened; any other field widget is placed as it is.
        if (auto *path = qobject_cast<QLineEdit *>(aField))
            vShowWholePath(path);
    }
}

QHBoxLayout *vButtonRow(std::initializer_list<QPushButton *> aButtons)
{
    auto *row = new QHBoxLayout;
    row->addStretch();
    for (QPushButton *button : aButtons)
        row->addWidget(button);
    return row;
}
