#include "platform/vekApplicationLoad.h"

#include "persistence/vekExceptions.h"
#include "platform/vekFilesMisc.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QMainWindow>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>
#include <QWidget>

#include <memory>
#include <utility>

namespace {

const QByteArray kRestoreRequest = QByteArrayLiteral("restore\n");

// How long a later copy keeps trying while the lock is held but nobody answers yet: the first copy
// may be between taking its lock and listening.
constexpr int kAnswerWaitMs = 5000;
constexpr int kSocketWaitMs = 1000;

// The first copy's hold on the name, kept for the life of the process.
struct RunningInstance
{
    QPointer<QWidget> fAppWindow;
    std::unique_ptr<QLockFile> fLock;       // declared before the server: the socket closes first
    std::unique_ptr<QLocalServer> fServer;
};

std::unique_ptr<RunningInstance> &runningInstance()
{
    static std::unique_ptr<RunningInstance> instance;
    return instance;
}

// The path both files are named by. The runtime folder belongs to the user alone; where the
// desktop names none, the shared temporary folder is used with the user's name added.
QString instanceBaseName(const QString &aIDString)
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty())
        return runtime + QLatin1Char('/') + aIDString;
    return QDir::tempPath() + QLatin1Char('/') + aIDString + QLatin1Char('-') + vGetCurrentWindowsUser();
}

QWidget *windowToRestore(QWidget *aAppWindow)
{
    if (aAppWindow)
        return aAppWindow;
    QWidget *anyWindow = nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = widget->windowType();
        if (!widget->isVisible() || (type != Qt::Window && type != Qt::Dialog))
            continue;
        if (qobject_cast<QMainWindow *>(widget))
            return widget;
        if (!anyWindow)
            anyWindow = widget;
    }
    return anyWindow;
}

void bringToFront(QWidget *aWindow)
{
    aWindow->raise();
    aWindow->activateWindow();
}

void restoreApplicationWindow(QWidget *aAppWindow)
{
    QWidget *window = windowToRestore(aAppWindow);
    if (!window)
        return;
    if (window->isMinimized())
        window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    bringToFront(window);
    // A modal dialog stays in front of the window it belongs to.
    if (QWidget *modal = QApplication::activeModalWidget(); modal && modal != window)
        bringToFront(modal);
}

// Answers one later copy. The request may already be waiting when the connection is accepted, or
// arrive in pieces; anything longer than a request is not one of ours.
void answer(QLocalSocket *aSocket, const QPointer<QWidget> &aAppWindow)
{
    if (!aSocket->canReadLine()) {
        if (aSocket->bytesAvailable() > kRestoreRequest.size())
            aSocket->abort();
        return;
    }
    if (aSocket->readLine(kRestoreRequest.size() + 1) == kRestoreRequest)
        restoreApplicationWindow(aAppWindow);
    aSocket->disconnectFromServer();
}

void serve(RunningInstance &aInstance, const QString &aSocketName)
{
    // Only taken while holding the lock, so a socket file found here is a crashed copy's leftover.
    QLocalServer::removeServer(aSocketName);
    aInstance.fServer = std::make_unique<QLocalServer>();
    QLocalServer &server = *aInstance.fServer;
    server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server.listen(aSocketName))
        throw EvException(QStringLiteral("The single-instance check cannot listen on \"%1\": %2")
                              .arg(aSocketName, server.errorString()));
    RunningInstance *instance = &aInstance;
    QObject::connect(&server, &QLocalServer::newConnection, &server, [instance] {
        while (QLocalSocket *socket = instance->fServer->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QLocalSocket::readyRead, socket,
                             [socket, instance] { answer(socket, instance->fAppWindow); });
            answer(socket, instance->fAppWindow);
        }
    });
}

// True when a running copy took the request.
bool askRunningCopyToRestore(const QString &aSocketName)
{
    QLocalSocket socket;
    socket.connectToServer(aSocketName);
    if (!socket.waitForConnected(kSocketWaitMs))
        return false;
    socket.write(kRestoreRequest);
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(kSocketWaitMs))
            return false;
    socket.disconnectFromServer();
    return true;
}

} // namespace

bool DetectandRestoreRunningInstance(QWidget *aAppWindow, const QString &aIDString)
{
    std::unique_ptr<RunningInstance> &running = runningInstance();
    if (running) {
        // This process is the first copy already.
        if (aAppWindow)
            running->fAppWindow = aAppWindow;
        return false;
    }

    const QString baseName = instanceBaseName(aIDString);
    auto instance = std::make_unique<RunningInstance>();
    instance->fAppWindow = aAppWindow;
    instance->fLock = std::make_unique<QLockFile>(baseName + QStringLiteral(".lock"));
    // Held for the whole run: only an owner that no longer runs makes the lock stale, never its age.
    instance->fLock->setStaleLockTime(0);

    const QDeadlineTimer deadline(kAnswerWaitMs);
    for (;;) {
        if (instance->fLock->tryLock(0)) {
            serve(*instance, baseName + QStringLiteral(".socket"));
            running = std::move(instance);
            static bool finalizeRegistered = false;
            if (!std::exchange(finalizeRegistered, true))
                qAddPostRoutine(FinalizeRunningInstanceCheck);
            return false;
        }
        if (instance->fLock->error() != QLockFile::LockFailedError)
            throw EvException(QStringLiteral("The single-instance check cannot create \"%1.lock\".").arg(baseName));
        // Another copy holds the name. One that does not answer in time still holds it: this copy
        // must end all the same.
        if (askRunningCopyToRestore(baseName + QStringLiteral(".socket")) || deadline.hasExpired())
            return true;
        QThread::msleep(50);
    }
}

void FinalizeRunningInstanceCheck() { runningInstance().reset(); }
