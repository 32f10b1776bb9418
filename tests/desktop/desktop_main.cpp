#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <clocale>
#include <cstdio>

// The main of the desktop tests: a QApplication on the X display that tests/desktop/on-x-display
// starts, with a window manager, so that the windows meet the pointer grabs, focus changes and event
// order of a real desktop. The offscreen platform would hide exactly what these tests are about.
int main(int argc, char **argv)
{
    if (qgetenv("QT_QPA_PLATFORM") != "xcb" || qgetenv("DISPLAY").isEmpty()) {
        std::fprintf(stderr, "The desktop tests need an X display: run them through tests/desktop/on-x-display.\n");
        return 2;
    }
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    // The projects these tests open show their trays' photographs while the model's worker runs.
    vLoadImagePluginsBeforeAnyThread();
    return RUN_ALL_TESTS();
}
