#pragma once

#include "platform/vekUiServices.h"

#include <QApplication>
#include <QByteArray>
#include <QList>
#include <QPoint>
#include <QPushButton>
#include <QStringList>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

class QHeaderView;
class QWidget;
#include <initializer_list>
#include <ostream>
#include <string>

// Loads the JPEG plugin once, at a test program's start, before any test starts a thread (the
// model's worker, Qt's image-scaling pool). Loaded while other threads run, it leaves them a
// thread-local block that the leak check at exit fails to read ("Tracer caught signal 11"), and the
// whole run aborts after every test has passed.
void vLoadImagePluginsBeforeAnyThread();

// A parameterised test's name made of a case's caption: its letters and digits ("Archive > Backup"
// gives ArchiveBackup).
std::string vTestNameOf(const char *aCaption);

// Bytes written as a list of values, for golden-byte fixtures: bytes({0xE7, 0x51, ...}).
QByteArray bytes(std::initializer_list<int> aValues);
// Bytes from a hex text with optional blanks: hexBytes("E7 51 B2 D3").
QByteArray hexBytes(const char *aHex);

// A double click on aWidget at aPos, ended by its release as the mouse ends one. QTest's own double
// click on a widget sends the double-click press alone and keeps the button down for every mouse
// event after it, also in the tests that follow.
void vDoubleClick(QWidget *aWidget, Qt::MouseButton aButton, Qt::KeyboardModifiers aKeys, QPoint aPos);

// Runs the event loop until aCondition holds; false once aMilliseconds have passed without it.
bool vRunEventsUntil(const std::function<bool()> &aCondition, int aMilliseconds = 10000);

// As soon as events are let through next (a progress window of work on the GUI thread lets them
// through while the work runs), clicks aButton of every visible top-level window of type W and
// counts the clicks in aClicks.
template <typename W>
void vClickWhenShown(QPushButton *W::*aButton, int &aClicks)
{
    QTimer::singleShot(0, [aButton, &aClicks] {
        for (QWidget *window : QApplication::topLevelWidgets())
            if (auto *shown = dynamic_cast<W *>(window); shown && shown->isVisible()) {
                (shown->*aButton)->click();
                ++aClicks;
            }
    });
}
// The captions of aHeader's sections that a section too narrow would cut short, as "caption:
// width < needed": the header shows the sections of selected cells in bold, and a caption needs its
// bold width, the style's margin on both sides and, where the header shows one, the sort arrow.
// Hidden sections are passed over. Empty when every caption shows whole.
QStringList vClippedCaptions(const QHeaderView &aHeader);
// The texts of aWindow and the controls in it that are cut short as they show now, each as "class
// 'text': width < needed": a label, button, check box, radio button, text field or drop-down list
// narrower than its text, a group box narrower than its title, a tab narrower than its caption,
// the captions of every shown header (vClippedCaptions), and the items of lists, tables and trees
// narrower than their text. Controls that are not shown are passed over. Empty when every text
// shows whole.
QStringList vClippedTexts(const QWidget &aWindow);
// A file's content; empty when it cannot be read.
QByteArray readFile(const QString &aFileName);
// Writes a file, making its folder first.
void writeFile(const QString &aFileName, const QByteArray &aContent);
// Writes another program's SQLite database of one small table, making its folder first, and returns
// its bytes: a file that no project command may change.
QByteArray writeForeignDatabase(const QString &aFileName);

// Runs a Python snippet with the system interpreter that has openpyxl and xlwt; the arguments are
// in sys.argv[1:]. Fails the test when it does not exit with 0, and returns its standard output.
QByteArray runPython(const char *aScript, const QStringList &aArguments = {});

// gtest prints QStrings and QByteArrays readably in failure messages.
void PrintTo(const QString &aText, std::ostream *aOut);
void PrintTo(const QByteArray &aBytes, std::ostream *aOut);

// A temporary folder that a test writes its files into; removed when the test ends.
class TestDir
{
public:
    TestDir();
    QString Path() const { return fDir.path(); }
    QString File(const QString &aName) const { return fDir.filePath(aName); }

private:
    QTemporaryDir fDir;
};

// A UiServices that answers from a script instead of asking a person: every chooser returns its
// fixed answer (empty: the user cancelled), message boxes return fMessageAnswer and are recorded,
// and what is handed to the desktop is recorded instead of opened.
class ScriptedUi : public UiServices
{
public:
    QMessageBox::StandardButton fMessageAnswer = QMessageBox::Ok;
    QString fFileToOpen, fFileToSave, fFolder;
    // The caption of the last file chooser to open files, and the folder it was asked to start in.
    QString fOpenTitle, fOpenStartFolder;
    QStringList fFilesToOpen;
    int fExecResult = 0;
    // When set, a modal dialog is handed to it instead (it plays the user's part and returns the
    // result code); otherwise ExecDialog returns fExecResult at once.
    std::function<int(QDialog &)> fOnExecDialog;
    QStringList fMessages;
    // The answers to give the message boxes one after another; fMessageAnswer once they run out.
    QList<QMessageBox::StandardButton> fMessageAnswers;
    QList<QUrl> fOpened;
    // False plays a desktop with no program for what it is handed.
    bool fShellOpens = true;

    QMessageBox::StandardButton MessageBox(QWidget *, QMessageBox::Icon, const QString &, const QString &aText,
                                           QMessageBox::StandardButtons, QMessageBox::StandardButton) override;
    QString ChooseFileToOpen(QWidget *, const QString &, const QString &, const QString &, bool) override;
    QStringList ChooseFilesToOpen(QWidget *, const QString &, const QString &, const QString &) override;
    QString ChooseFileToSave(QWidget *, const QString &, const QString &, const QString &) override;
    QString ChooseFolder(QWidget *, const QString &, const QString &) override;
    int ExecDialog(QDialog &) override;
    bool OpenWithShell(const QUrl &aUrl) override;
};

// Installs a ScriptedUi for the life of one test and puts the previous services back afterwards.
class ScopedScriptedUi
{
public:
    ScopedScriptedUi();
    ~ScopedScriptedUi();
    ScopedScriptedUi(const ScopedScriptedUi &) = delete;
    ScopedScriptedUi &operator=(const ScopedScriptedUi &) = delete;

    ScriptedUi *operator->() const { return fUi; }
    ScriptedUi &operator*() const { return *fUi; }

private:
    ScriptedUi *fUi;
    std::unique_ptr<UiServices> fPrevious;
};

// While it lives, no file of this process may grow beyond aBytes: the system cuts a write short at
// that point and refuses the rest with EFBIG, as a disk that fills up does with ENOSPC. SIGXFSZ,
// which would end the process, is ignored meanwhile. Every thread's writes are limited: use it
// where the test's own thread is the only one writing.
class ScopedFileSizeLimit
{
public:
    explicit ScopedFileSizeLimit(qint64 aBytes);
    ~ScopedFileSizeLimit();
    ScopedFileSizeLimit(const ScopedFileSizeLimit &) = delete;
    ScopedFileSizeLimit &operator=(const ScopedFileSizeLimit &) = delete;

private:
    unsigned long long fPreviousLimit;
    void (*fPreviousHandler)(int);
};
