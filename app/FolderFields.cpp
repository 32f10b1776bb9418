/*
 * Normalises typed folder paths, checks that a text names an existing folder or file, paints a
 * field by its validity and lays out a dialog's button row.
 */
#include "FolderFields.h"

#include "widgets/vekTKEdit.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>

QString vWithTrailingSeparator(const QString &aFolder)
{
    const QString folder = vFolderOf(aFolder);
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

QString vFolderOf(const QString &aText)
{
    QString folder = QDir::fromNativeSeparators(aText.trimmed());
    // A lone "/" is kept so the root survives; e.g. " /data/logs// " becomes "/data/logs" and
    // "///" becomes "/".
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

void vPaintValidity(TvTKEdit *aEdit, bool aValid) { aEdit->SetColor(aValid ? QColor(Qt::white) : QColor(Qt::red)); }

QHBoxLayout *vButtonRow(std::initializer_list<QPushButton *> aButtons)
{
    auto *row = new QHBoxLayout;
    row->addStretch();
    for (QPushButton *button : aButtons) {
        // With auto-default off, a button that takes the focus does not also take Enter as its own
        // click.
        button->setAutoDefault(false);
        row->addWidget(button);
    }
    return row;
}
