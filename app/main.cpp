#include "frmMain.h"
#include "platform/vekApplicationLoad.h"
#include "persistence/vekNumberFormat.h"

#include <QApplication>
#include <QLocale>

#include <clocale>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // A second copy brings the running one to the front and ends, passing nothing on.
    if (DetectandRestoreRunningInstance(nullptr, QStringLiteral("{D3B251E7-11E0-4E06-B47A-C73DFE93C099}")))
        return 0;
    QApplication::setApplicationName(QStringLiteral("Quenhollow Kestrane"));

    // The locale's number format is read once and kept for the run; the C library itself stays on
    // "C" so that nothing it writes ever carries a decimal comma into a file.
    vSetFormatLocale(QLocale::system());
    std::setlocale(LC_NUMERIC, "C");

    Tfrm_Main mainWindow;
    mainWindow.show();
    return app.exec();
}
