/*
 * Tests the crash-report path. vCurrentExceptionReport turns the exception being handled into an
 * RvCrashReport, and vDemangledFrame rewrites backtrace lines. vRunGuarded runs a callable and
 * sends anything it throws either to a plain message or to a TvCrashReportDialog. The dialog tests
 * install a ScopedScriptedUi whose fOnExecDialog hook plays the user, so no window waits for
 * input. Because the hook runs while the dialog is up, a test can raise a second failure at that
 * moment.
 */
#include "TestSupport.h"

#include "persistence/vekExceptions.h"
#include "platform/vekCrashReport.h"

#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <stdexcept>

namespace {

// The report of whatever aThrow throws, taken where it is caught.
template <typename F>
RvCrashReport reportOf(F &&aThrow)
{
    try {
        aThrow();
    } catch (...) {
        // Called inside the handler, the only place where the thrown exception is the one being
        // handled.
        return vCurrentExceptionReport();
    }
    // Reached only when aThrow returned normally; the empty report then also fails the field
    // checks.
    ADD_FAILURE() << "nothing was thrown";
    return {};
}

} // namespace

TEST(CrashReport, NamesTheExceptionItsMessageAndItsCause)
{
    // Three families: the program's own exception, whose separate cause becomes fDetail; a
    // standard exception, whose what() becomes the message; and a non-class throw, which gets a
    // fixed message and the thrown type's name as its class.
    const struct
    {
        const char *fCase;
        std::function<void()> fThrow;
        QString fMessage, fClass, fDetail;
    } cases[] = {
        {"ours with a cause",
         [] { throw EvPersistent(QStringLiteral("Error opening file."), QStringLiteral("file is not a database")); },
         QStringLiteral("Error opening file."), QStringLiteral("EvPersistent"), QStringLiteral("file is not a database")},
        {"standard", [] { throw std::out_of_range("index 7"); }, QStringLiteral("index 7"),
         QStringLiteral("std::out_of_range"), {}},
        {"no exception class", [] { throw 42; }, QStringLiteral("An exception of unknown kind was raised."),
         QStringLiteral("int"), {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fCase);
        const RvCrashReport report = reportOf(c.fThrow);
        EXPECT_EQ(report.fMessage, c.fMessage);
        EXPECT_EQ(report.fExceptionClass, c.fClass);
        EXPECT_EQ(report.fDetail, c.fDetail);
        // The report carries the runtime Qt version, as qVersion() returns it.
        EXPECT_EQ(report.fQtVersion, QString::fromLatin1(qVersion()));
        EXPECT_FALSE(report.fStackTrace.isEmpty());
        const QString text = report.Text();
        // The text must begin with the message line and then the class line, in this order. A
        // Detail line appears only when the detail is non-empty, and the stack trace is included
        // verbatim.
        EXPECT_TRUE(text.startsWith(QStringLiteral("Message: ") + c.fMessage + QStringLiteral("\nException class: ")
                                    + c.fClass + QLatin1Char('\n')));
        EXPECT_EQ(text.contains(QStringLiteral("Detail: ")), !c.fDetail.isEmpty());
        EXPECT_TRUE(text.contains(report.fStackTrace));
    }
}

// Only a mangled symbol inside the parentheses is rewritten, with its offset and address kept. A
// plain C name, an address-only frame, a frame with no parentheses and a bare "_Z" that does not
// demangle all come back unchanged.
TEST(CrashReport, StackFramesAreDemangled)
{
    const struct
    {
        const char *fFrame;
        const char *fShown;
    } frames[] = {
        {"prog(_ZN13TvApplication6notifyEP7QObjectP6QEvent+0x1f) [0x4005]",
         "prog(TvApplication::notify(QObject*, QEvent*)+0x1f) [0x4005]"},
        {"libc.so.6(__libc_start_main+0x8a) [0x7f00]", "libc.so.6(__libc_start_main+0x8a) [0x7f00]"},
        {"prog(+0x1234) [0x5555]", "prog(+0x1234) [0x5555]"},
        {"[0x5555]", "[0x5555]"},
        {"prog(_Z+0x1) [0x1]", "prog(_Z+0x1) [0x1]"},
    };
    for (const auto &frame : frames)
        EXPECT_EQ(vDemangledFrame(frame.fFrame), QString::fromLatin1(frame.fShown)) << frame.fFrame;
}

TEST(CrashReport, TheGuardShowsOneDialogWhoseTextCanBeCopied)
{
    // Replaces the UI services for this test, so dialogs run through the hook instead of waiting
    // for a user.
    ScopedScriptedUi ui;
    int dialogs = 0;
    QString shown;
    ui->fOnExecDialog = [&](QDialog &aDialog) {
        ++dialogs;
        auto &report = dynamic_cast<TvCrashReportDialog &>(aDialog);
        EXPECT_TRUE(report.ReportText().isReadOnly());
        // A second failure while the first report is up joins it instead of opening another.
        EXPECT_FALSE(vRunGuarded(nullptr, [] { throw std::runtime_error("second failure"); }));
        // The copy is made before the text is read, and the clipboard is compared with that text
        // later, so CopyReport must take the whole report, including the joined second failure.
        report.CopyReport();
        shown = report.ReportText().toPlainText();
        return int(QDialog::Rejected);
    };

    // A callable that does not throw makes vRunGuarded return true and show nothing.
    EXPECT_TRUE(vRunGuarded(nullptr, [] {}));
    EXPECT_EQ(dialogs, 0);
    // This failure opens the dialog, and the hook raises the second failure while it is still
    // open.
    EXPECT_FALSE(vRunGuarded(nullptr, [] { throw EvFile(QStringLiteral("first failure")); }));

    // Both failures end up in the one dialog.
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(shown.contains(QStringLiteral("Message: first failure")));
    EXPECT_TRUE(shown.contains(QStringLiteral("Message: second failure")));
    // CopyReport puts exactly the dialog's text on the clipboard.
    EXPECT_EQ(QApplication::clipboard()->text(), shown);

    EXPECT_FALSE(vRunGuarded(nullptr, [] { throw EvFile(QStringLiteral("after it closed")); }));
    EXPECT_EQ(dialogs, 2) << "once the dialog is gone the next report has one of its own";
}

// A condition of the world is the user's to mend: its message, which names the file and what to do, is
// shown plainly. A fault of the program, of whatever family, goes to the crash report.
TEST(CrashReport, TheGuardShowsConditionsOfTheWorldPlainlyAndFaultsAsReports)
{
    const struct
    {
        const char *fWhat;
        std::function<void()> fThrow;
        bool fPlain;
    } cases[] = {
        {"disk full", [] { throw EvDiskFull(QStringLiteral("No room for \"a\"."), ENOSPC); }, true},
        {"file gone", [] { throw EvFileGone(QStringLiteral("\"a\" was deleted.")); }, true},
        {"file refused", [] { throw EvFileRefused(QStringLiteral("\"a\" is no project.")); }, true},
        {"persistence fault", [] { throw EvPersistent(QStringLiteral("Database file not open.")); }, false},
        {"file fault", [] { throw EvFile(QStringLiteral("Cannot open file.")); }, false},
        {"SQLite fault", [] { throw EvSQLite(QStringLiteral("no such table: Images")); }, false},
        {"library fault", [] { throw std::runtime_error("vector::at"); }, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fWhat);
        ScopedScriptedUi ui;
        int reports = 0;
        ui->fOnExecDialog = [&](QDialog &aDialog) {
            // Counts only crash-report dialogs; any other dialog the guard executes is answered
            // but not counted.
            reports += dynamic_cast<TvCrashReportDialog *>(&aDialog) != nullptr;
            return int(QDialog::Rejected);
        };
        QString message;
        try {
            c.fThrow();
        } catch (const std::exception &e) {
            message = QString::fromUtf8(e.what());
        }
        EXPECT_FALSE(vRunGuarded(nullptr, c.fThrow));
        EXPECT_EQ(reports, c.fPlain ? 0 : 1);
        EXPECT_EQ(ui->fMessages, c.fPlain ? QStringList{message} : QStringList{});
    }
}
