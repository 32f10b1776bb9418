#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class Tfrm_Main;

// The program's version, as the crash report and the About box show it.
inline const QString cKestraneVersion = QStringLiteral("4.8.0");
// The name under which the first copy of the program answers later ones.
inline const QString cKestraneInstanceName = QStringLiteral("{D3B251E7-11E0-4E06-B47A-C73DFE93C099}");

// How one run starts. The program passes its command line; tests change the rest.
struct RvProgramStart
{
    QStringList fParameters;
    QString fInstanceName = cKestraneInstanceName;
    int fSplashMs = 5000;
    // Sees the main window once it is shown, before the event loop runs. When set, it takes the
    // event loop's place: the run ends when it returns (tests).
    std::function<void(Tfrm_Main &)> fOnMainWindow;
};

// Runs the program in the application object that exists already: the single-instance check, the
// splash, the application's settings, then the main window until it closes. Returns the exit code:
// 0 at once when another copy runs (nothing of this one is shown); 1 when the check itself failed,
// after the crash-report dialog has shown why.
int vRunProgram(const RvProgramStart &aStart);
