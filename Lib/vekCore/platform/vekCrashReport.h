#pragma once

#include <QDialog>
#include <QString>

#include <memory>
#include <type_traits>

class QPlainTextEdit;
class QWidget;

// What the user (and whoever reads the report they send) learns about a failure that no command
// handled: the message, the exception's class, the cause behind the message, where the program was
// when it caught the failure, and the versions that made this run.
struct RvCrashReport
{
    QString fMessage;
    QString fExceptionClass;
    QString fDetail;
    QString fStackTrace;
    QString fQtVersion;
    QString fProgramVersion;

    // The whole report as one text, the one the dialog shows and copies.
    QString Text() const;
};

// The report of the exception being handled: call it from inside a catch block. The stack trace is
// the call stack at that point (backtrace(3)): the exception has left the frames that threw it by
// then, so the trace shows which handler or event was running, not the throwing line.
RvCrashReport vCurrentExceptionReport();

// Readable names for backtrace_symbols' "file(mangled+0x1f) [0x...]" lines.
QString vDemangledFrame(const char *aFrame);

// The crash-report dialog: the report as selectable text and a button that copies it whole.
class TvCrashReportDialog : public QDialog
{
    Q_OBJECT

public:
    TvCrashReportDialog(QWidget *aParent, const RvCrashReport &aReport);

    QPlainTextEdit &ReportText() const { return *fText; }
    // Puts the whole report on the clipboard.
    void CopyReport();

private:
    QPlainTextEdit *fText;
};

// Shows the report through UiServices. A report raised while the dialog is up (a timer failing
// again behind it) is added to the text shown rather than opening one more dialog over it.
void vShowCrashReport(QWidget *aParent, const RvCrashReport &aReport);

// Runs aBody; whatever it throws is shown in the crash-report dialog instead of leaving the event
// loop, but for a condition of the world (EvException::IsConditionOfTheWorld: a full disk, a file
// gone, refused or open in another program), which is expected and shown as a plain message. Every
// action, event and timer handler of the shell runs through it. Returns false when aBody failed.
//
// The guard itself is one compiled function, not a copy inlined into each handler: an optimised build
// moves an inlined catch block away from its function, where the stack trace could not name it.
bool vRunGuardedCall(QWidget *aParent, void (*aCall)(void *aBody), void *aBody);

template <typename F>
bool vRunGuarded(QWidget *aParent, F &&aBody)
{
    using Body = std::remove_reference_t<F>;
    return vRunGuardedCall(aParent, [](void *aCalled) { (*static_cast<Body *>(aCalled))(); },
                           const_cast<void *>(static_cast<const void *>(std::addressof(aBody))));
}
