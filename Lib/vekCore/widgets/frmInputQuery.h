#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class TvTKEdit;

// The one-line input dialog of vInputQuery. Enter in the box presses OK, which takes the text; Escape
// cancels as Cancel does. The box's text is selected when the dialog opens, so that typing replaces it.
class Tfrm_InputQuery : public QDialog
{
public:
    explicit Tfrm_InputQuery(QWidget *aParent = nullptr);
    ~Tfrm_InputQuery() override;

    // Puts the title, prompt and value in and fits the layout to them: a taller prompt moves the box
    // and the buttons down, and the box widens to the prompt and to the value.
    void Setup(const QString &aTitle, const QString &aPrompt, const QString &aValue);

    bool OKPressed() const { return fOKPressed; }
    const QString &Value() const { return fValue; }

    QLabel *lblPrompt;
    TvTKEdit *edtValue;
    QPushButton *btnOK;
    QPushButton *btnCancel;

private:
    void btnOKClick();

    QString fValue;
    bool fOKPressed = false;
};

// The dialog while it exists.
extern Tfrm_InputQuery *frm_InputQuery;
