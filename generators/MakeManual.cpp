// Lays out the Help manual at build time: make-manual <source.md> <manual.pdf>. Runs on the
// offscreen platform: no display is needed.
#include "ManualDocument.h"

#include <QGuiApplication>

#include <cstdio>
#include <exception>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <manual source> <manual pdf>\n", argv[0]);
        return 2;
    }
    try {
        vWriteManualPdf(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
