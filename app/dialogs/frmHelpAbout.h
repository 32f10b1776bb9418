#pragma once

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

// The program's name, version and notices, in a text that can be selected and copied but not
// changed.
class Tfrm_HelpAbout : public QDialog
{
public:
    static const QString cVersion; // "4.8.0"

    explicit Tfrm_HelpAbout(QWidget *aParent = nullptr);
    ~Tfrm_HelpAbout() override;

    QPlainTextEdit *memAbout;
    QPushButton *btnOK;
};

// The dialog while it exists.
extern Tfrm_HelpAbout *frm_HelpAbout;
