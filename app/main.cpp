#include "frmMain.h"
#include "vekNumberFormat.h"

#include <QApplication>
#include <QLocale>

#include <clocale>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quenhollow Kestrane"));

    // The locale's number format is read once and kept for the run; the C library itself stays on
    // "C" so that nothing it writes ever carries a decimal comma into a file.
    vSetFormatLocale(QLocale::system());
    std::setlocale(LC_NUMERIC, "C");

    Tfrm_Main mainWindow;
    mainWindow.show();
    return app.exec();
}
