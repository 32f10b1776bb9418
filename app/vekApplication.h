#pragma once

#include <QApplication>

#include <functional>

class QSocketNotifier;

// The program's application object. Whatever an event handler throws is caught where Qt delivers
// the event and shown in the crash-report dialog: no handler's failure ends the program unseen.
class TvApplication : public QApplication
{
    Q_OBJECT

public:
    TvApplication(int &argc, char **argv);

    bool notify(QObject *aReceiver, QEvent *aEvent) override;
};

// Turns SIGTERM into a call of aOnTerminate on the GUI thread: the signal handler only writes a byte
// to a pipe, and a socket notifier on the other end runs aOnTerminate from the event loop. The
// previous disposition is put back when the returned object is destroyed.
class TvTerminationSignal
{
public:
    explicit TvTerminationSignal(std::function<void()> aOnTerminate);
    ~TvTerminationSignal();
    TvTerminationSignal(const TvTerminationSignal &) = delete;
    TvTerminationSignal &operator=(const TvTerminationSignal &) = delete;

private:
    std::function<void()> fOnTerminate;
    QSocketNotifier *fNotifier = nullptr;
};
