#include <gtest/gtest.h>

#include <QApplication>

#include <clocale>

// One main for every test executable: a QApplication on the offscreen platform, so that widgets,
// pixmaps and fonts work headless from the first test on.
int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    return RUN_ALL_TESTS();
}
