#include "TestSupport.h"
#include "FileFixtures.h"
#include "OwnMounts.h"

#include "persistence/vekSQLite.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStyleOption>
#include <QTabBar>
#include <QTableView>
#include <QToolButton>
#include <QTreeView>
#include <QStyle>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <exception>
#include <thread>

#include <sched.h>
#include <sys/mount.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QTest>

// Keeps only letters and digits, e.g. "Open file (2)" gives "Openfile2", a name gtest accepts; the
// cast keeps bytes above 127 in isalnum's defined range.
std::string vTestNameOf(const char *aCaption)
{
    std::string name;
    for (const char *p = aCaption; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p)))
            name += *p;
    return name;
}

// Writing and reading a JPEG in memory makes Qt load its jpg plugin on the calling thread, so
// threads started afterwards find it already loaded.
void vLoadImagePluginsBeforeAnyThread()
{
    QBuffer jpeg;
    jpeg.open(QIODevice::ReadWrite);
    QImage(4, 4, QImage::Format_RGB32).save(&jpeg, "jpg");
    jpeg.seek(0);
    QImageReader(&jpeg, "jpg").read();
}

// Only the low eight bits of each value are kept, so -1 and 255 both give 0xFF and 256 gives 0.
QByteArray bytes(std::initializer_list<int> aValues)
{
    QByteArray result;
    result.reserve(qsizetype(aValues.size()));
    for (int value : aValues)
        result.append(char(value & 0xFF));
    return result;
}

// Spaces are dropped before decoding, so "de ad" and "dead" give the same two bytes.
QByteArray hexBytes(const char *aHex) { return QByteArray::fromHex(QByteArray(aHex).replace(' ', "")); }

// A section is reported when it is narrower than its caption in bold plus twice the header margin,
// plus the sort arrow and one more margin when an indicator is shown; e.g. a 60-pixel caption with
// margin 4 and no indicator needs 68, so a 65-pixel section gives "caption: 65 < 68". Without a
// model the list is empty.
QStringList vClippedCaptions(const QHeaderView &aHeader)
{
    QStringList clipped;
    const QAbstractItemModel *model = aHeader.model();
    if (!model)
        return clipped;
    // Measuring in bold reports a caption that fits only in the regular weight.
    QFont bold = aHeader.font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    const int margin = aHeader.style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, &aHeader);
    const int arrow = aHeader.isSortIndicatorShown()
                          ? aHeader.style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, &aHeader) + margin
                          : 0;
    for (int section = 0; section < aHeader.count(); ++section) {
        if (aHeader.isSectionHidden(section))
            continue;
        const QString caption = model->headerData(section, aHeader.orientation(), Qt::DisplayRole).toString();
        const int needed = metrics.horizontalAdvance(caption) + 2 * margin + arrow;
        if (aHeader.sectionSize(section) < needed)
            clipped << QStringLiteral("%1: %2 < %3").arg(caption).arg(aHeader.sectionSize(section)).arg(needed);
    }
    return clipped;
}

namespace {

// One finding reads as class, quoted text, width and needed width, e.g. "QLabel 'Depth': 40 < 52".
QString clippedText(const QWidget &aControl, const QString &aText, int aWidth, int aNeeded)
{
    return QStringLiteral("%1 '%2': %3 < %4")
        .arg(QString::fromLatin1(aControl.metaObject()->className()), aText)
        .arg(aWidth)
        .arg(aNeeded);
}

// The width a push or tool button needs to show its text and icon whole: the text with its
// mnemonic hidden, the icon with the gap the style leaves, and the button's frame on both sides. A
// button's size hint may ask for more (many styles make a text button 80 pixels wide at least),
// which a narrower button does not need.
int buttonTextWidth(const QAbstractButton &aButton)
{
    const QString text = aButton.text();
    int needed = aButton.fontMetrics().size(Qt::TextShowMnemonic, text).width();
    if (!aButton.icon().isNull())
        needed += aButton.iconSize().width() + 4;
    const int frame = aButton.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &aButton);
    // E.g. text 50 and a 16-pixel icon give 70; with a frame of 2 that is 78, and a size hint of
    // 80 leaves 78, while a hint of 75 gives 75.
    return std::min(needed + 2 * frame + 4, aButton.sizeHint().width());
}

// The room a line edit leaves between its contents' edges and its text, on either side.
constexpr int cLineEditTextMargin = 2;

// The items of a list, table or tree that the user may scroll to: every column of the first rows,
// and in a tree the rows of its expanded branches.
QList<QModelIndex> shownItems(const QAbstractItemView &aView)
{
    // Only the first 100 rows are looked at, which keeps the check short for large models.
    constexpr int cRowsLookedAt = 100;
    QList<QModelIndex> items;
    const QAbstractItemModel *model = aView.model();
    if (!model)
        return items;
    const auto *tree = qobject_cast<const QTreeView *>(&aView);
    const auto *table = qobject_cast<const QTableView *>(&aView);
    QList<QModelIndex> rows;
    if (tree) {
        // indexBelow walks the rows in display order and enters only expanded branches, so
        // children of collapsed items are never collected; it returns an invalid index after the
        // last shown row.
        for (QModelIndex row = model->index(0, 0, aView.rootIndex()); row.isValid() && rows.size() < cRowsLookedAt;
             row = tree->indexBelow(row))
            rows << row;
    } else {
        for (int row = 0; row < std::min(model->rowCount(aView.rootIndex()), cRowsLookedAt); ++row)
            rows << model->index(row, 0, aView.rootIndex());
    }
    for (const QModelIndex &row : rows)
        for (int column = 0; column < model->columnCount(row.parent()); ++column) {
            if ((tree && tree->isColumnHidden(column)) || (table && table->isColumnHidden(column)) ||
                (table && table->isRowHidden(row.row())))
                continue;
            const QModelIndex item = row.siblingAtColumn(column);
            // An item with no text has nothing to cut and is left out.
            if (!item.data().toString().isEmpty())
                items << item;
        }
    return items;
}

} // namespace

// Checks the window and each descendant, choosing a measure by type. QCheckBox and QRadioButton
// are tested before QAbstractButton, which they derive from, and QHeaderView before
// QAbstractItemView, so each gets its own measure. Each entry of the result names one cut text.
QStringList vClippedTexts(const QWidget &aWindow)
{
    QStringList clipped;
    QList<const QWidget *> controls{&aWindow};
    for (const QWidget *child : aWindow.findChildren<QWidget *>())
        controls << child;
    for (const QWidget *control : controls) {
        // Hidden controls, and those under a hidden parent such as an inactive tab page, are
        // skipped; if the window itself was never shown, nothing is visible and the list is empty.
        if (!control->isVisible())
            continue;
        const int width = control->width();
        if (const auto *label = qobject_cast<const QLabel *>(control)) {
            // Word-wrapping labels are skipped because they break their text into lines; for the
            // others the minimum size hint is the whole text's width.
            if (!label->text().isEmpty() && !label->wordWrap() && width < label->minimumSizeHint().width())
                clipped << clippedText(*label, label->text(), width, label->minimumSizeHint().width());
        } else if (const auto *box = qobject_cast<const QCheckBox *>(control)) {
            if (width < box->sizeHint().width())
                clipped << clippedText(*box, box->text(), width, box->sizeHint().width());
        } else if (const auto *radio = qobject_cast<const QRadioButton *>(control)) {
            if (width < radio->sizeHint().width())
                clipped << clippedText(*radio, radio->text(), width, radio->sizeHint().width());
        } else if (const auto *button = qobject_cast<const QAbstractButton *>(control)) {
            // A tool button that shows its icon alone has no text to cut.
            const auto *tool = qobject_cast<const QToolButton *>(button);
            // Buttons showing no text, and tool buttons set to show the icon alone, are skipped.
            if (!button->text().isEmpty() && !(tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly) &&
                width < buttonTextWidth(*button))
                clipped << clippedText(*button, button->text(), width, buttonTextWidth(*button));
        } else if (const auto *group = qobject_cast<const QGroupBox *>(control)) {
            QStyleOptionGroupBox option;
            option.initFrom(group);
            option.text = group->title();
            // With a checkable box the check box is included, so the label's rectangle starts
            // after it; the needed width is the label's left offset plus the title's width.
            option.subControls = QStyle::SC_GroupBoxLabel | (group->isCheckable() ? QStyle::SC_GroupBoxCheckBox
                                                                                   : QStyle::SC_None);
            const QRect title = group->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                                QStyle::SC_GroupBoxLabel, group);
            const int needed = title.x() + group->fontMetrics().size(Qt::TextShowMnemonic, group->title()).width();
            if (!group->title().isEmpty() && width < needed)
                clipped << clippedText(*group, group->title(), width, needed);
        } else if (const auto *tabs = qobject_cast<const QTabBar *>(control)) {
            // A tab's caption with the room the style leaves on either side of it.
            const int space = tabs->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, tabs);
            for (int tab = 0; tab < tabs->count(); ++tab) {
                // E.g. a 40-pixel caption with a tab space of 24 needs 64, and a 16-pixel icon
                // raises that to 84; hidden tabs are skipped.
                int needed = tabs->fontMetrics().size(Qt::TextShowMnemonic, tabs->tabText(tab)).width() + space;
                if (!tabs->tabIcon(tab).isNull())
                    needed += tabs->iconSize().width() + 4;
                if (tabs->isTabVisible(tab) && tabs->tabRect(tab).width() < needed)
                    clipped << clippedText(*tabs, tabs->tabText(tab), tabs->tabRect(tab).width(), needed);
            }
        } else if (const auto *header = qobject_cast<const QHeaderView *>(control)) {
            // Only horizontal headers are checked, and their findings are prefixed with the class
            // name like the others.
            if (header->orientation() == Qt::Horizontal)
                for (const QString &caption : vClippedCaptions(*header))
                    clipped << QStringLiteral("QHeaderView %1").arg(caption);
        } else if (const auto *combo = qobject_cast<const QComboBox *>(control)) {
            // An editable box's text is its line edit's, measured as a text field's.
            if (!combo->isEditable() && !combo->currentText().isEmpty()) {
                QStyleOptionComboBox option;
                option.initFrom(combo);
                // The box is measured as non-editable, where the style's edit field is the room
                // its current text and icon are drawn in.
                option.editable = false;
                option.currentText = combo->currentText();
                option.currentIcon = combo->itemIcon(combo->currentIndex());
                option.iconSize = combo->iconSize();
                const int room = combo->style()
                                     ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo)
                                     .width();
                int needed = combo->fontMetrics().horizontalAdvance(combo->currentText());
                if (!option.currentIcon.isNull())
                    needed += option.iconSize.width() + 4;
                // The room is the edit field's width, which leaves out the arrow and the frame.
                if (room < needed)
                    clipped << clippedText(*combo, combo->currentText(), room, needed);
            }
        } else if (const auto *edit = qobject_cast<const QLineEdit *>(control)) {
            // The text as the field shows it on opening, a folder's path among them; a password
            // field's dots are not measured.
            if (edit->echoMode() == QLineEdit::Normal && !edit->text().isEmpty()) {
                QStyleOptionFrame option;
                option.initFrom(edit);
                // The frame width is set as the field's own painting would set it, so the contents
                // rectangle matches the area the text is drawn in.
                option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
                const QMargins margins = edit->textMargins();
                // E.g. contents 120 pixels wide with no text margins leaves 120 - 2*2 = 116 for
                // the text.
                const int room = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit).width() -
                                 margins.left() - margins.right() - 2 * cLineEditTextMargin;
                const int needed = edit->fontMetrics().horizontalAdvance(edit->text());
                if (room < needed)
                    clipped << clippedText(*edit, edit->text(), room, needed);
            }
        } else if (const auto *view = qobject_cast<const QAbstractItemView *>(control)) {
            for (const QModelIndex &item : shownItems(*view)) {
                const int itemWidth = view->visualRect(item).width();
                const int needed = view->sizeHintForIndex(item).width();
                // Items without a laid-out rectangle have a width of 0 and are skipped.
                if (itemWidth > 0 && itemWidth < needed)
                    clipped << clippedText(*view, item.data().toString(), itemWidth, needed);
            }
        }
    }
    return clipped;
}

// An unopenable file and an empty one both give an empty array.
QByteArray readFile(const QString &aFileName)
{
    QFile file(aFileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray writeForeignDatabase(const QString &aFileName)
{
    // The old file is removed so the table is created anew; the connection lives inside the braces
    // and closes before the file is read back, so the returned bytes are those written by the
    // closed database.
    QDir().mkpath(QFileInfo(aFileName).absolutePath());
    QFile::remove(aFileName);
    {
        TvSQLiteConnection db;
        db.Open(aFileName);
        db.Execute(QStringLiteral("CREATE TABLE Samples (Id INTEGER PRIMARY KEY, Depth REAL, Note TEXT);"
                                  "INSERT INTO Samples (Depth, Note) VALUES (12.5, 'quartz vein'), (13.1, 'fault gouge');"));
    }
    return readFile(aFileName);
}

void writeForeignWalDatabase(const QString &aFileName)
{
    // The insert after the switch to WAL goes into the log, and closing the only connection folds
    // the log back into the file and deletes it, which the first assertion checks.
    writeForeignDatabase(aFileName);
    {
        TvSQLiteConnection db;
        db.Open(aFileName);
        db.Execute(QStringLiteral("PRAGMA journal_mode = WAL; INSERT INTO Samples (Depth, Note) VALUES (14.0, 'breccia');"));
    }
    ASSERT_FALSE(QFileInfo::exists(aFileName + QStringLiteral("-wal"))) << "the log was not folded in at closing";
    // Bytes 18 and 19 of an SQLite header are its write and read format versions, which are 2 in
    // WAL mode.
    ASSERT_EQ(readFile(aFileName).mid(18, 2), QByteArray("\x02\x02", 2)) << "not in write-ahead-log mode";
}

void copyWithHotJournal(const QString &aFileName, const QString &aSQL, const QString &aCopy)
{
    TvSQLiteConnection writer;
    writer.Open(aFileName);
    // A two-page cache makes SQLite write changed pages into the database file before the commit,
    // after saving their old contents in the rollback journal; with BEGIN and no COMMIT the
    // journal stays. aSQL must change more pages than the cache holds.
    writer.Execute(QStringLiteral("PRAGMA cache_size = 2; BEGIN; ") + aSQL);
    const QString journal = aFileName + QStringLiteral("-journal");
    ASSERT_TRUE(QFileInfo::exists(journal));
    QDir().mkpath(QFileInfo(aCopy).absolutePath());
    // Old copies are removed first because QFile::copy does not overwrite an existing file.
    QFile::remove(aCopy);
    QFile::remove(aCopy + QStringLiteral("-journal"));
    ASSERT_TRUE(QFile::copy(aFileName, aCopy));
    // The writer is still open here, so both copies are taken while the transaction is
    // uncommitted.
    ASSERT_TRUE(QFile::copy(journal, aCopy + QStringLiteral("-journal")));
}

QMap<QString, QByteArray> filesIn(const QString &aFolder)
{
    QMap<QString, QByteArray> files;
    const QDir folder(aFolder);
    // Hidden and system entries are included; subfolders are not, and keys are bare file names.
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System))
        files.insert(name, readFile(folder.filePath(name)));
    return files;
}

// The capability sets of this thread, through the system call itself: the C library's wrappers
// change every thread's, and only this thread's are to change.
namespace {
// Laid out as the kernel's capability header: the interface version, then the thread id, where 0
// means the calling thread.
struct RvCapHeader
{
    quint32 fVersion = 0x20080522; // the 64-bit interface
    int fPid = 0;
};
// One word of capability sets; this interface version uses two, with capabilities 0 to 31 in the
// first.
struct RvCapData
{
    quint32 fEffective = 0, fPermitted = 0, fInheritable = 0;
};
constexpr int cCapDacOverride = 1;
constexpr int cCapDacReadSearch = 2;
} // namespace

// Saves both effective words and clears the two bits in the first. When neither bit was set,
// nothing is written and fChanged stays false, so the destructor does nothing.
WithoutReadingEverything::WithoutReadingEverything()
{
    RvCapHeader header;
    RvCapData data[2];
    if (::syscall(SYS_capget, &header, data) != 0) {
        ADD_FAILURE() << "the capabilities of the thread cannot be read";
        return;
    }
    fEffective[0] = data[0].fEffective;
    fEffective[1] = data[1].fEffective;
    // Only the effective set is lowered; the permitted set keeps both bits, which is what lets the
    // destructor raise them again.
    data[0].fEffective &= ~((1u << cCapDacOverride) | (1u << cCapDacReadSearch));
    if (data[0].fEffective == fEffective[0])
        return;
    fChanged = ::syscall(SYS_capset, &header, data) == 0;
    EXPECT_TRUE(fChanged) << "the capabilities of the thread cannot be lowered";
}

WithoutReadingEverything::~WithoutReadingEverything()
{
    if (!fChanged)
        return;
    // The current sets are read first, so the permitted and inheritable sets go back unchanged and
    // only the effective words are restored.
    RvCapHeader header;
    RvCapData data[2];
    if (::syscall(SYS_capget, &header, data) != 0)
        return;
    data[0].fEffective = fEffective[0];
    data[1].fEffective = fEffective[1];
    ::syscall(SYS_capset, &header, data);
}

void writeFile(const QString &aFileName, const QByteArray &aContent)
{
    QDir().mkpath(QFileInfo(aFileName).absolutePath());
    QFile file(aFileName);
    // ASSERT_TRUE returns from this function on failure, so nothing is written; the file closes
    // when it leaves scope.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << aFileName.toStdString();
    file.write(aContent);
}

// gtest prints QString and QByteArray values in failure messages through these: the text in
// quotes, the bytes as spaced hex such as "de ad".
void PrintTo(const QString &aText, std::ostream *aOut) { *aOut << '"' << aText.toStdString() << '"'; }

void PrintTo(const QByteArray &aBytes, std::ostream *aOut) { *aOut << aBytes.toHex(' ').toStdString(); }

// Checks the condition, then processes events for 5 ms between tries; false once more than
// aMilliseconds have passed, so 100 ms allows about 20 tries.
bool vRunEventsUntil(const std::function<bool()> &aCondition, int aMilliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (!aCondition()) {
        if (timer.elapsed() > aMilliseconds)
            return false;
        QTest::qWait(5);
    }
    return true;
}

TestDir::TestDir()
{
    // Records a failure but lets the test go on.
    if (!fDir.isValid())
        ADD_FAILURE() << "could not create a temporary folder";
}

QMessageBox::StandardButton ScriptedUi::MessageBox(QWidget *, QMessageBox::Icon, const QString &,
                                                   const QString &aText, QMessageBox::StandardButtons,
                                                   QMessageBox::StandardButton)
{
    fMessages << aText;
    // Each text is recorded; queued answers are given in order, then fMessageAnswer, e.g. with Yes
    // and No queued, the third message gets fMessageAnswer.
    return fMessageAnswers.isEmpty() ? fMessageAnswer : fMessageAnswers.takeFirst();
}

QString ScriptedUi::ChooseFileToOpen(QWidget *, const QString &aTitle, const QString &aFolder, const QString &, bool)
{
    // Title and start folder are kept for the test to check.
    fOpenTitle = aTitle;
    fOpenStartFolder = aFolder;
    return fFileToOpen;
}

QStringList ScriptedUi::ChooseFilesToOpen(QWidget *, const QString &aTitle, const QString &aFolder, const QString &)
{
    fOpenTitle = aTitle;
    fOpenStartFolder = aFolder;
    return fFilesToOpen;
}

QString ScriptedUi::ChooseFileToSave(QWidget *, const QString &, const QString &, const QString &)
{
    return fFileToSave;
}

QString ScriptedUi::ChooseFolder(QWidget *, const QString &, const QString &) { return fFolder; }

// When set, fOnExecDialog drives the dialog and chooses the result; otherwise fExecResult is
// returned.
int ScriptedUi::ExecDialog(QDialog &aDialog) { return fOnExecDialog ? fOnExecDialog(aDialog) : fExecResult; }

bool ScriptedUi::OpenWithShell(const QUrl &aUrl)
{
    // The URL is recorded whatever fShellOpens answers.
    fOpened << aUrl;
    return fShellOpens;
}

ScopedScriptedUi::ScopedScriptedUi()
{
    // fUi keeps a plain pointer for scripting the object whose ownership passes to vSetUiServices,
    // and fPrevious holds what was installed before.
    auto ui = std::make_unique<ScriptedUi>();
    fUi = ui.get();
    fPrevious = vSetUiServices(std::move(ui));
}

// Reinstalls the earlier services, so nested instances must end in reverse order.
ScopedScriptedUi::~ScopedScriptedUi() { vSetUiServices(std::move(fPrevious)); }

QByteArray runPython(const char *aScript, const QStringList &aArguments)
{
    QProcess python;
    // The script runs with python3 -c, and aArguments follow it as sys.argv[1:].
    python.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), QString::fromUtf8(aScript)} + aArguments);
    // Waits up to 60 s; on a timeout or a failed exit, a failure with the standard error is
    // recorded, but whatever standard output arrived is still returned.
    const bool finished = python.waitForFinished(60000);
    EXPECT_TRUE(finished && python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0)
        << python.readAllStandardError().toStdString();
    return python.readAllStandardOutput();
}

void vDoubleClick(QWidget *aWidget, Qt::MouseButton aButton, Qt::KeyboardModifiers aKeys, QPoint aPos)
{
    QTest::mouseDClick(aWidget, aButton, aKeys, aPos);
    // An extra release follows the double click, for widgets that act when the button comes up.
    QTest::mouseRelease(aWidget, aButton, aKeys, aPos);
}

ScopedFileSizeLimit::ScopedFileSizeLimit(qint64 aBytes)
{
    // Lowers the process's soft file-size limit and ignores SIGXFSZ, so a write past the limit
    // fails with EFBIG instead of ending the process; the hard limit is kept, and a value above it
    // makes setrlimit fail.
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    fPreviousLimit = limit.rlim_cur;
    fPreviousHandler = std::signal(SIGXFSZ, SIG_IGN);
    limit.rlim_cur = rlim_t(aBytes);
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
}

ScopedFileSizeLimit::~ScopedFileSizeLimit()
{
    // Restores the soft limit first, then the earlier signal handler.
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = rlim_t(fPreviousLimit);
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, fPreviousHandler);
}

bool vRunOnThreadOfItsOwn(const std::function<bool()> &aPrepare, const std::function<void()> &aWork)
{
    bool prepared = false;
    std::exception_ptr failure;
    // The new thread is joined before returning, so the captures by reference stay valid; an
    // exception from aWork is caught there and rethrown on the calling thread, since one leaving a
    // std::thread would end the program.
    std::thread([&] {
        prepared = aPrepare();
        if (!prepared)
            return;
        try {
            aWork();
        } catch (...) {
            failure = std::current_exception();
        }
    }).join();
    if (failure)
        std::rethrow_exception(failure);
    return prepared;
}

bool vRunWithMountsOfItsOwn(const std::function<bool()> &aMount, const std::function<void()> &aWork)
{
    return vRunOnThreadOfItsOwn(
        [&] { return unshare(CLONE_NEWNS) == 0 && mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 && aMount(); },
        aWork);
}

bool vMountSmallDisk(const QString &aFolder, qint64 aBytes)
{
    const QByteArray folder = QFile::encodeName(aFolder);
    const QByteArray options = "size=" + QByteArray::number(aBytes);
    // tmpfs takes its size in bytes, e.g. 65536 gives "size=65536"; while mounted, it hides what
    // aFolder held.
    return mount("tmpfs", folder.constData(), "tmpfs", 0, options.constData()) == 0;
}

bool vMountReadOnly(const QString &aFolder)
{
    const QByteArray folder = QFile::encodeName(aFolder);
    // A bind mount ignores the read-only flag when first made, so a second call remounts the bind
    // read-only.
    return mount(folder.constData(), folder.constData(), nullptr, MS_BIND, nullptr) == 0
        && mount(nullptr, folder.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}
