// A program that runs in the program's own application object and fails in its event handlers:
// an event delivered to an object that throws, a timer handler that throws, and a throw of no
// exception class at all. Every crash report it would show is printed instead, and it prints
// "still running" once the event loop has gone on after all of them.
#include "persistence/vekExceptions.h"
#include "platform/vekUiServices.h"
#include "vekApplication.h"

#include <QDialog>
#include <QPlainTextEdit>
#include <QTimer>

#include <cstdio>
#include <stdexcept>

namespace {

class PrintingUi : public UiServices
{
public:
    QMessageBox::StandardButton MessageBox(QWidget *, QMessageBox::Icon, const QString &, const QString &aText,
                                           QMessageBox::StandardButtons, QMessageBox::StandardButton aDefault) override
    {
        std::printf("message: %s\n", qPrintable(aText));
        return aDefault;
    }
    QString ChooseFileToOpen(QWidget *, const QString &, const QString &, const QString &, bool) override { return {}; }
    QStringList ChooseFilesToOpen(QWidget *, const QString &, const QString &, const QString &) override { return {}; }
    QString ChooseFileToSave(QWidget *, const QString &, const QString &, const QString &) override { return {}; }
    QString ChooseFolder(QWidget *, const QString &, const QString &) override { return {}; }
    int ExecDialog(QDialog &aDialog) override
    {
        const QPlainTextEdit *text = aDialog.findChild<QPlainTextEdit *>();
        std::printf("dialog:\n%s\nend of dialog\n", text ? qPrintable(text->toPlainText()) : "(no text)");
        std::fflush(stdout);
        return QDialog::Rejected;
    }
    bool OpenWithShell(const QUrl &) override { return false; }
};

class ThrowingObject : public QObject
{
public:
    bool event(QEvent *aEvent) override
    {
        if (aEvent->type() == QEvent::User)
            throw EvException(QStringLiteral("The tray could not be read."), QStringLiteral("row 7 of 12"));
        return QObject::event(aEvent);
    }
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TvApplication app(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral("4.8.0"));
    vSetUiServices(std::make_unique<PrintingUi>());

    ThrowingObject target;
    QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
    QTimer::singleShot(0, [] { throw std::runtime_error("timer handler failed"); });
    QTimer::singleShot(0, [] { throw 42; });
    QTimer::singleShot(50, [] {
        std::printf("still running\n");
        QCoreApplication::quit();
    });
    const int result = QApplication::exec();
    vSetUiServices(nullptr);
    return result;
}
