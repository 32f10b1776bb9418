/*
 * Builds a fixed 650×286 borderless dialog on a black background, shows the drawn picture in a
 * label and centres the dialog on its screen. The first show starts a repeating timer, and its
 * first timeout hides the dialog and ends a modal run as accepted. Picture draws a core tray and
 * the title text on its own.
 */
#include "frmSplashScreen.h"

#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTimer>

Tfrm_SplashScreen::Tfrm_SplashScreen(QWidget *aParent, int aShowMs)
    : QDialog(aParent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Dialog)
    , fTimer(new QTimer(this))
{
    setFixedSize(650, 286);
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    auto *image = new QLabel(this);
    image->setGeometry(8, 8, 634, 273);
    image->setAlignment(Qt::AlignCenter);
    image->setPixmap(Picture().scaled(634, 273, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    // Comes after setFixedSize, so rect() is already 650×286 and the centring uses the final size.
    if (QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());

    fTimer->setSingleShot(false);
    fTimer->setInterval(aShowMs);
    connect(fTimer, &QTimer::timeout, this, &Tfrm_SplashScreen::onTimer);
}

Tfrm_SplashScreen::~Tfrm_SplashScreen() { fTimer->stop(); }

void Tfrm_SplashScreen::showEvent(QShowEvent *aEvent)
{
    QDialog::showEvent(aEvent);
    // Only the first show starts the timer; showing again does not restart it.
    if (!fActivated) {
        fActivated = true;
        fTimer->start();
    }
}

void Tfrm_SplashScreen::onTimer()
{
    // The timer repeats, so it is stopped here or it would fire again after the dialog is done.
    fTimer->stop();
    hide();
    // Ends the modal showing.
    done(QDialog::Accepted);
}

QPixmap Tfrm_SplashScreen::Picture()
{
    QPixmap picture(634, 273);
    picture.fill(Qt::black);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    // A core tray seen from above: three rows of core pieces, broken here and there.
    const QColor tray(92, 64, 40);
    const QColor core(150, 150, 140);
    painter.fillRect(QRect(40, 150, 554, 100), tray);
    painter.setPen(Qt::NoPen);
    // Each row's pieces end 4 pixels before the next break. Row 0 gives 50–116, 120–256, 260–326,
    // 330–466, and the last piece runs 470–584.
    const int breaks[3][4] = {{120, 260, 330, 470}, {90, 200, 380, 520}, {150, 300, 410, 500}};
    for (int row = 0; row < 3; ++row) {
        const int y = 158 + row * 31;
        int x = 50;
        for (int b : breaks[row]) {
            painter.setBrush(core.darker(100 + 8 * row));
            painter.drawRoundedRect(QRectF(x, y, b - x - 4, 24), 6, 6);
            x = b;
        }
        // The last piece keeps the brush set for that row inside the loop.
        painter.drawRoundedRect(QRectF(x, y, 584 - x, 24), 6, 6);
    }
    painter.setPen(QColor(230, 180, 60));
    QFont title = painter.font();
    title.setPixelSize(44);
    title.setBold(true);
    painter.setFont(title);
    painter.drawText(QRect(0, 20, 634, 70), Qt::AlignCenter, QStringLiteral("Quenhollow Kestrane"));
    QFont subtitle = title;
    subtitle.setPixelSize(22);
    subtitle.setBold(false);
    painter.setFont(subtitle);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 92, 634, 40), Qt::AlignCenter, QStringLiteral("Drill core logging from photographs"));
    return picture;
}
