#include "vekApplication.h"

#include "platform/vekCrashReport.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>

TvApplication::TvApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
}

bool TvApplication::notify(QObject *aReceiver, QEvent *aEvent)
{
    bool handled = false;
    // The report's owner is the active window, so the dialog comes up over what the user works in.
    vRunGuarded(QApplication::activeWindow(), [&] { handled = QApplication::notify(aReceiver, aEvent); });
    return handled;
}

namespace {

// The pipe between the signal handler and the event loop; -1 while nobody listens.
std::array<int, 2> gTerminationPipe{-1, -1};
struct sigaction gPreviousTermAction;

void onTerminationSignal(int)
{
    // Only async-signal-safe calls here: one byte into the pipe, errno as it was.
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(gTerminationPipe[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

TvTerminationSignal::TvTerminationSignal(std::function<void()> aOnTerminate)
    : fOnTerminate(std::move(aOnTerminate))
{
    if (::pipe2(gTerminationPipe.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
        gTerminationPipe = {-1, -1};
        return;
    }
    fNotifier = new QSocketNotifier(gTerminationPipe[0], QSocketNotifier::Read);
    QObject::connect(fNotifier, &QSocketNotifier::activated, fNotifier, [this] {
        char buffer[16];
        while (::read(gTerminationPipe[0], buffer, sizeof buffer) > 0) {
        }
        if (fOnTerminate)
            fOnTerminate();
    });
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, &gPreviousTermAction);
}

TvTerminationSignal::~TvTerminationSignal()
{
    if (!fNotifier)
        return;
    ::sigaction(SIGTERM, &gPreviousTermAction, nullptr);
    delete fNotifier;
    ::close(gTerminationPipe[0]);
    ::close(gTerminationPipe[1]);
    gTerminationPipe = {-1, -1};
}
