#pragma once

#include <QColor>
#include <QLineEdit>

// The single-line text field of the dialogs and of the depth and length boxes on the picture:
// 21 pixels high. NumbersOnly and ReadOnly are settings its owners read; the field itself restricts
// no typing (QLineEdit's own isReadOnly is a different switch and stays off). It validates nothing
// either: owners check the text and paint the field red while it is invalid and white when valid.
class TvTKEdit : public QLineEdit
{
public:
    explicit TvTKEdit(QWidget *aParent = nullptr);

    bool NumbersOnly() const { return fNumbersOnly; }
    void SetNumbersOnly(bool aValue) { fNumbersOnly = aValue; }
    bool ReadOnly() const { return fReadOnly; }
    void SetReadOnly(bool aValue) { fReadOnly = aValue; }

    // The fill behind the text.
    QColor Color() const;
    void SetColor(const QColor &aColor);

private:
    bool fNumbersOnly = false;
    bool fReadOnly = false;
};
