#include "platform/vekCrashReport.h"

#include "persistence/vekExceptions.h"
#include "platform/vekUiServices.h"
#include "widgets/vekDialogKeys.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace {

constexpr int kMaxFrames = 64;

QString demangle(const char *aMangled)
{
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(aMangled, nullptr, nullptr, &status),
                                                     &std::free);
    return status == 0 && name ? QString::fromUtf8(name.get()) : QString::fromUtf8(aMangled);
}

// Never inlined, and neither is its caller: the frames skipped below are these two.
[[gnu::noinline]] QString currentStackTrace()
{
    void *frames[kMaxFrames];
    const int count = ::backtrace(frames, kMaxFrames);
    std::unique_ptr<char *, decltype(&std::free)> symbols(::backtrace_symbols(frames, count), &std::free);
    if (!symbols)
        return {};
    QStringList lines;
    // Frame 0 is this function and frame 1 vCurrentExceptionReport: the reader wants the caller.
    for (int i = 2; i < count; ++i)
        lines << vDemangledFrame(symbols.get()[i]);
    return lines.join(QLatin1Char('\n'));
}

// Fills message, class and detail from the exception in aException.
void describe(RvCrashReport &aReport, const std::exception_ptr &aException, const std::type_info *aType)
{
    aReport.fExceptionClass = aType ? demangle(aType->name()) : QStringLiteral("(unknown)");
    try {
        std::rethrow_exception(aException);
    } catch (const EvException &e) {
        aReport.fMessage = e.Message();
        aReport.fDetail = e.Detail();
    } catch (const std::exception &e) {
        aReport.fMessage = QString::fromLocal8Bit(e.what());
    } catch (...) {
        aReport.fMessage = QStringLiteral("An exception of unknown kind was raised.");
    }
}

RvCrashReport versioned(RvCrashReport aReport)
{
    aReport.fQtVersion = QString::fromLatin1(qVersion());
    aReport.fProgramVersion = QCoreApplication::applicationVersion();
    return aReport;
}

QPointer<TvCrashReportDialog> &shownDialog()
{
    static QPointer<TvCrashReportDialog> dialog;
    return dialog;
}

void showPlainWarning(QWidget *aParent, const QString &aMessage)
{
    vUi().MessageBox(aParent, QMessageBox::Warning, QStringLiteral("Quenhollow Kestrane"), aMessage, QMessageBox::Ok,
                     QMessageBox::Ok);
}

} // namespace

QString RvCrashReport::Text() const
{
    QString text = QStringLiteral("Message: %1\nException class: %2\n").arg(fMessage, fExceptionClass);
    if (!fDetail.isEmpty())
        text += QStringLiteral("Detail: %1\n").arg(fDetail);
    text += QStringLiteral("Program version: %1\nQt version: %2\n")
                .arg(fProgramVersion.isEmpty() ? QStringLiteral("(unknown)") : fProgramVersion, fQtVersion);
    text += QStringLiteral("\nStack trace where the exception was caught:\n");
    text += fStackTrace.isEmpty() ? QStringLiteral("(not available)") : fStackTrace;
    return text;
}

QString vDemangledFrame(const char *aFrame)
{
    // "module(symbol+0x1f) [0xaddress]": only the symbol between "(" and "+" is mangled.
    const QString frame = QString::fromLocal8Bit(aFrame);
    const qsizetype open = frame.indexOf(QLatin1Char('('));
    const qsizetype plus = open < 0 ? -1 : frame.indexOf(QLatin1Char('+'), open);
    if (open < 0 || plus <= open + 1)
        return frame;
    const QString symbol = frame.mid(open + 1, plus - open - 1);
    return frame.left(open + 1) + demangle(symbol.toLocal8Bit().constData()) + frame.mid(plus);
}

[[gnu::noinline]] RvCrashReport vCurrentExceptionReport()
{
    RvCrashReport report;
    describe(report, std::current_exception(), abi::__cxa_current_exception_type());
    report.fStackTrace = currentStackTrace();
    return versioned(std::move(report));
}

TvCrashReportDialog::TvCrashReportDialog(QWidget *aParent, const RvCrashReport &aReport)
    : QDialog(aParent)
    , fText(new QPlainTextEdit(this))
{
    setWindowTitle(QStringLiteral("Quenhollow Kestrane - Error"));
    auto *layout = new QVBoxLayout(this);
    auto *heading = new QLabel(QStringLiteral("The program ran into an error it did not expect:\n") + aReport.fMessage,
                               this);
    heading->setWordWrap(true);
    heading->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(heading);
    fText->setReadOnly(true);
    fText->setLineWrapMode(QPlainTextEdit::NoWrap);
    fText->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    fText->setPlainText(aReport.Text());
    layout->addWidget(fText, 1);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    QPushButton *copy = buttons->addButton(QStringLiteral("Copy report"), QDialogButtonBox::ActionRole);
    connect(copy, &QPushButton::clicked, this, &TvCrashReportDialog::CopyReport);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(720, 480);
    // Enter closes the report; Copy report is pressed only with the focus on it.
    vSetDialogKeys(this, buttons->button(QDialogButtonBox::Close), {fText, buttons});
}

void TvCrashReportDialog::CopyReport() { QApplication::clipboard()->setText(fText->toPlainText()); }

// This file is compiled without moving rarely run blocks apart from their function (see its CMake
// list), so the catch block below stays inside vRunGuardedCall and the trace names it.
[[gnu::noinline]] bool vRunGuardedCall(QWidget *aParent, void (*aCall)(void *aBody), void *aBody)
{
    try {
        aCall(aBody);
        return true;
    } catch (const EvException &e) {
        // A condition of the world (a full disk, a file gone, a project open in another program) is
        // the user's to mend, and the message says how: no report to send.
        if (e.IsConditionOfTheWorld())
            showPlainWarning(aParent, e.Message());
        else
            vShowCrashReport(aParent, vCurrentExceptionReport());
        return false;
    } catch (...) {
        vShowCrashReport(aParent, vCurrentExceptionReport());
        return false;
    }
}

void vShowCrashReport(QWidget *aParent, const RvCrashReport &aReport)
{
    if (TvCrashReportDialog *shown = shownDialog()) {
        shown->ReportText().appendPlainText(QStringLiteral("\n----------------\n") + aReport.Text());
        return;
    }
    TvCrashReportDialog dialog(aParent, aReport);
    shownDialog() = &dialog;
    vUi().ExecDialog(dialog);
    shownDialog() = nullptr;
}
