#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <clocale>

#if !defined(__SANITIZE_ADDRESS__)
#include <malloc.h>
#endif

// One main for every test executable: a QApplication on the offscreen platform, so that widgets,
// pixmaps and fonts work headless from the first test on.
int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
#if !defined(__SANITIZE_ADDRESS__)
    // Without the sanitizers, memory is filled with a pattern as it is freed (and as it is handed
    // out): a walk that goes on through an entry freed under it then reads nonsense and fails at
    // once, instead of following the links the freed block still happens to hold.
    mallopt(M_PERTURB, 0xA5);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    vLoadImagePluginsBeforeAnyThread();
    return RUN_ALL_TESTS();
}
