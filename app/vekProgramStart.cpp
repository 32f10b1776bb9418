#include "vekProgramStart.h"

#include "frmMain.h"
#include "frmSplashScreen.h"
#include "persistence/vekNumberFormat.h"
#include "platform/vekApplicationLoad.h"
#include "platform/vekCrashReport.h"
#include "platform/vekUiServices.h"
#include "vekApplication.h"

#include <QApplication>
#include <QLocale>

#include <clocale>
#include <csignal>

int vRunProgram(const RvProgramStart &aStart)
{
    // Under a limit on the size of files (ulimit -f) the system ends a program whose write passes it,
    // unless the program ignores the signal; ignored, the write fails with EFBIG instead and is
    // told as a file system's own size limit is, with nothing of the work lost.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication::setApplicationName(QStringLiteral("Quenhollow Kestrane"));
    QApplication::setApplicationVersion(cKestraneVersion);

    // A second copy brings the running one to the front and ends, passing nothing on. A check that
    // cannot tell ends this copy too: two copies would fight over the same store and projects.
    try {
        if (DetectandRestoreRunningInstance(nullptr, aStart.fInstanceName))
            return 0;
    } catch (...) {
        vShowCrashReport(nullptr, vCurrentExceptionReport());
        return 1;
    }

    {
        Tfrm_SplashScreen splash(nullptr, aStart.fSplashMs);
        vUi().ExecDialog(splash);
    }

    // The locale's number format is read once and kept for the run; the C library itself stays on
    // "C" so that nothing it writes ever carries a decimal comma into a file.
    vSetFormatLocale(QLocale::system());
    std::setlocale(LC_NUMERIC, "C");

    Tfrm_Main mainWindow;
    mainWindow.LoadOnFirstShow(aStart.fParameters);
    // The end of the desktop session and SIGTERM save as closing the window does.
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, &mainWindow, [&] { mainWindow.SaveAtSessionEnd(); });
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &mainWindow, [&] { mainWindow.SaveAtSessionEnd(); });
    TvTerminationSignal terminate([&] { mainWindow.close(); });
    mainWindow.show();
    if (aStart.fOnMainWindow) {
        aStart.fOnMainWindow(mainWindow);
        return 0;
    }
    return QApplication::exec();
}
