/*
 * Sets the field's fixed 21-pixel height and reads or changes the Base colour behind its text.
 */
#include "widgets/vekTKEdit.h"

#include <QPalette>

TvTKEdit::TvTKEdit(QWidget *aParent) : QLineEdit(aParent) { setFixedHeight(21); }

QColor TvTKEdit::Color() const { return palette().color(QPalette::Base); }

void TvTKEdit::SetColor(const QColor &aColor)
{
    QPalette colours = palette();
    // Every colour group gets the fill, so it stays when the window loses focus or the field is
    // disabled.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        colours.setColor(group, QPalette::Base, aColor);
    setPalette(colours);
}
