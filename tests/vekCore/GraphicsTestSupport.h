#pragma once

#include "picture/vekGraphicsArea.h"

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

// A picture whose every pixel tells where it lies: red = x mod 256, green = y mod 256,
// blue = 16 x (x div 256) + (y div 256). Pixel probes read positions back from the screen.
inline QImage vPositionPicture(int aWidth, int aHeight)
{
    QImage picture(aWidth, aHeight, QImage::Format_RGB32);
    for (int y = 0; y < aHeight; ++y) {
        auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < aWidth; ++x)
            line[x] = qRgb(x % 256, y % 256, 16 * (x / 256) + y / 256);
    }
    return picture;
}

// Shows the widget (offscreen) with a viewport of exactly aViewport pixels.
inline void vShowWithViewport(QAbstractScrollArea &aArea, const QSize &aViewport)
{
    aArea.setFrameShape(QFrame::NoFrame);
    aArea.resize(aViewport + QSize(40, 40));
    aArea.show();
    QApplication::processEvents();
    const QSize chrome = aArea.size() - aArea.viewport()->size();
    aArea.resize(aViewport + chrome);
    QApplication::processEvents();
    ASSERT_EQ(aArea.viewport()->size(), aViewport);
}

// One paint pass, as the screen would get it; also renews the colour-index bitmap.
inline QImage vFrame(QAbstractScrollArea &aArea) { return aArea.viewport()->grab().toImage(); }

inline QPoint vScrollPos(const QAbstractScrollArea &aArea)
{
    return QPoint(aArea.horizontalScrollBar()->value(), aArea.verticalScrollBar()->value());
}

inline void vWheel(QWidget *aViewport, const QPoint &aPos, int aDelta)
{
    QWheelEvent event(QPointF(aPos), QPointF(aViewport->mapToGlobal(aPos)), QPoint(), QPoint(0, aDelta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(aViewport, &event);
}

// Lets timers run until the condition holds or a second has passed; says whether it held.
template <typename Condition>
bool vWaitUntil(Condition &&aCondition)
{
    for (int waited = 0; waited < 1000 && !aCondition(); waited += 5)
        QTest::qWait(5);
    return aCondition();
}

// The usual set-up: a picture control showing a position picture in a 400 x 300 viewport.
class PictureControlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fArea.AssignPicture(vPositionPicture(800, 600));
        vShowWithViewport(fArea, QSize(400, 300));
    }

    QWidget *view() { return fArea.viewport(); }
    QImage frame() { return vFrame(fArea); }
    void press(const QPoint &aPos, Qt::MouseButton aButton = Qt::LeftButton, Qt::KeyboardModifiers aKeys = {})
    {
        QTest::mousePress(view(), aButton, aKeys, aPos);
    }
    void move(const QPoint &aPos) { QTest::mouseMove(view(), aPos); }
    void release(const QPoint &aPos, Qt::MouseButton aButton = Qt::LeftButton, Qt::KeyboardModifiers aKeys = {})
    {
        QTest::mouseRelease(view(), aButton, aKeys, aPos);
    }
    QPoint controlPos(const RvFPoint &aBitmapPos) const
    {
        const RvFPoint p = fArea.BitmapToControl(aBitmapPos);
        return QPoint(int(std::lround(p.X)), int(std::lround(p.Y)));
    }

    TvaGraphicsArea fArea;
};
