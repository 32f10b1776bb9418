#include "vekApplication.h"
#include "vekProgramStart.h"

int main(int argc, char *argv[])
{
    // The application object reports whatever an event handler throws in the crash-report
    // dialog, so it is made before anything else runs.
    TvApplication app(argc, argv);
    RvProgramStart start;
    start.fParameters = QApplication::arguments().mid(1);
    return vRunProgram(start);
}
