#pragma once

#include <QMainWindow>

class QTabWidget;

// The main window: one page control with the program's six pages.
class Tfrm_Main : public QMainWindow
{
    Q_OBJECT

public:
    explicit Tfrm_Main(QWidget *aParent = nullptr);

    QTabWidget *PageControl() const { return fPageControl; }

private:
    QTabWidget *fPageControl;
};
