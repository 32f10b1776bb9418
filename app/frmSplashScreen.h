#pragma once

#include <QDialog>

class QTimer;

// The picture shown while the program starts: a borderless black window that stays on top and
// closes itself when its timer runs out.
class Tfrm_SplashScreen : public QDialog
{
    Q_OBJECT

public:
    explicit Tfrm_SplashScreen(QWidget *aParent = nullptr, int aShowMs = 5000);
    ~Tfrm_SplashScreen() override;

    QTimer &Timer() const { return *fTimer; }
    // The splash picture, drawn here: the program's name over a core tray.
    static QPixmap Picture();

protected:
    void showEvent(QShowEvent *aEvent) override;

private:
    void onTimer();

    QTimer *fTimer;
    bool fActivated = false;
};
