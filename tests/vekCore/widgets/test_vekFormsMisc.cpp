/*
 * Tests the form helpers: embedding a form as a tab page, switching whole containers on and off,
 * the one-line and several-field input queries, the TK edit box, and wheel routing. Modal dialogs
 * never wait for a person. ScriptedUiScope swaps the global UiServices for a ScriptedUi whose
 * ExecDialog hands the live dialog to a test lambda, and it puts the previous services back when
 * the scope ends. Each lambda drives its dialog with real key presses and clicks and returns the
 * dialog's own result, so what the query reports comes from the dialog's buttons.
 */
#include "widgets/frmInputQuery.h"
#include "persistence/vekExceptions.h"
#include "widgets/vekFormsMisc.h"
#include "widgets/vekTKEdit.h"
#include "platform/vekUiServices.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>

#include <functional>
#include <memory>

namespace {

// Answers every modal dialog with a script instead of a person; nothing else is expected here.
class ScriptedUi final : public UiServices
{
public:
    // The script is called once for each ExecDialog, with the dialog the code under test is about
    // to run.
    explicit ScriptedUi(std::function<int(QDialog &)> aExec) : fExec(std::move(aExec)) {}

    QMessageBox::StandardButton MessageBox(QWidget *, QMessageBox::Icon, const QString &, const QString &,
                                           QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        // A message box means the code under test took a path no test scripts, so the test fails.
        // NoButton still gives the caller an answer to go on with.
        ADD_FAILURE() << "unexpected message box";
        return QMessageBox::NoButton;
    }
    QString ChooseFileToOpen(QWidget *, const QString &, const QString &, const QString &, bool) override
    {
        // The file and folder choosers return empty results, so callers see nothing chosen.
        return QString();
    }
    QStringList ChooseFilesToOpen(QWidget *, const QString &, const QString &, const QString &) override
    {
        return QStringList();
    }
    QString ChooseFileToSave(QWidget *, const QString &, const QString &, const QString &) override { return QString(); }
    QString ChooseFolder(QWidget *, const QString &, const QString &) override { return QString(); }
    // The one override that does real work: the script both drives the dialog and decides the
    // returned code.
    int ExecDialog(QDialog &aDialog) override { return fExec(aDialog); }
    bool OpenWithShell(const QUrl &) override { return false; }

private:
    std::function<int(QDialog &)> fExec;
};

// Installs scripted answers for one test and puts the previous services back afterwards.
class ScriptedUiScope
{
public:
    // vSetUiServices hands back the services it replaces; they are held until the scope ends.
    // Nested scopes therefore have to end in reverse order to restore each other correctly.
    explicit ScriptedUiScope(std::function<int(QDialog &)> aExec)
        : fPrevious(vSetUiServices(std::make_unique<ScriptedUi>(std::move(aExec))))
    {
    }
    // Moves the saved services back, so the next test runs against whatever was installed before
    // this one.
    ~ScriptedUiScope() { vSetUiServices(std::move(fPrevious)); }

private:
    std::unique_ptr<UiServices> fPrevious;
};

class TitledPage : public QWidget
{
public:
    explicit TitledPage(QWidget *aParent) : QWidget(aParent)
    {
        setWindowTitle(QStringLiteral("Depth Log"));
        // The Window flag lets the tests check that embedding clears it: the embedded form must
        // report isWindow() false.
        setWindowFlags(Qt::Window); // forms are windows of their own until they are embedded
    }
};

class FailingPage : public QWidget
{
public:
    // The constructor throws, so vLoadFormAsTabSheet must pass the exception on and leave no page
    // and a null form pointer behind.
    explicit FailingPage(QWidget *aParent) : QWidget(aParent) { throw EvException(QStringLiteral("No model")); }
};

} // namespace

// ---------------------------------------------------------------------------------------------------

TEST(LoadFormAsTabSheet, EmbedsTheFormBorderlessUnderItsCaption)
{
    QTabWidget pages;
    TitledPage *form = nullptr;
    // The form's type comes from the pointer argument. The helper creates the form, sets the
    // pointer and returns the sheet the form sits on.
    QWidget *sheet = vLoadFormAsTabSheet(&pages, form);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(pages.count(), 1);
    EXPECT_EQ(pages.widget(0), sheet);
    EXPECT_EQ(pages.tabText(0), "Depth Log");
    EXPECT_EQ(form->parentWidget(), sheet);
    // A form still flagged as a window would float on its own instead of lying inside the sheet.
    EXPECT_FALSE(form->isWindow());

    pages.resize(400, 300);
    pages.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pages));
    EXPECT_TRUE(form->isVisible());
    // Equal geometry means no margin around the form, so it covers the whole page.
    EXPECT_EQ(form->geometry(), sheet->rect()) << "the form fills its page";
}

TEST(LoadFormAsTabSheet, AFailingFormLeavesNoPageAndAMissingPageControlIsAnAssertion)
{
    QTabWidget pages;
    FailingPage *form = nullptr;
    try {
        vLoadFormAsTabSheet(&pages, form);
        ADD_FAILURE() << "the form's failure must pass on";
    } catch (const EvException &e) {
        EXPECT_EQ(e.Message(), "No model");
    }
    // The failed form leaves the tab widget exactly as empty as it was.
    EXPECT_EQ(pages.count(), 0);
    EXPECT_EQ(form, nullptr);

    TitledPage *titled = nullptr;
    try {
        // A null page control is refused with an EvAssertion, not by writing through the null
        // pointer.
        vLoadFormAsTabSheet<TitledPage>(nullptr, titled);
        ADD_FAILURE() << "no page control";
    } catch (const EvAssertion &e) {
        EXPECT_EQ(e.Message(), "Assertion failure");
    }
}

// ---------------------------------------------------------------------------------------------------

TEST(SetContainerEnabled, SwitchesEveryControlInsideNestedContainersButNotTheirInnerParts)
{
    QWidget panel;
    auto *group = new QGroupBox(QStringLiteral("Elevation"), &panel);
    auto *inner = new QWidget(group);
    auto *edit = new QLineEdit(inner);
    auto *combo = new QComboBox(group);
    combo->setEditable(true);
    auto *label = new QLabel(QStringLiteral("Collar (m):"), &panel);
    // The edit box is disabled on its own beforehand. After the container is switched back on it
    // must be enabled too, so the helper sets each control explicitly rather than restoring
    // earlier states.
    edit->setEnabled(false); // switched off on its own before

    // A control switched explicitly carries WA_ForceDisabled while off; one merely inside a disabled
    // parent does not.
    auto explicitlyOff = [](const QWidget *aWidget) { return aWidget->testAttribute(Qt::WA_ForceDisabled); };

    // The panel itself is switched too, and so is every widget down through nested containers:
    // group, inner widget, edit, combo box and label.
    vSetContainerEnabled(&panel, false);
    for (const QWidget *widget : std::initializer_list<const QWidget *>{&panel, group, inner, edit, combo, label})
        EXPECT_TRUE(explicitlyOff(widget)) << widget->metaObject()->className();
    // An editable combo box's own line edit is left alone; it is disabled through the combo box
    // that contains it.
    EXPECT_FALSE(explicitlyOff(combo->lineEdit())) << "the combo box's own line edit follows the combo box";

    vSetContainerEnabled(&panel, true);
    for (const QWidget *widget : std::initializer_list<const QWidget *>{&panel, group, inner, edit, combo, label})
        EXPECT_TRUE(widget->isEnabled()) << widget->metaObject()->className();

    // Switching one container changes only that container and its contents: the parent panel and
    // the sibling label stay enabled.
    vSetContainerEnabled(group, false);
    EXPECT_TRUE(panel.isEnabled());
    EXPECT_TRUE(label->isEnabled());
    EXPECT_FALSE(edit->isEnabled());
}

// ---------------------------------------------------------------------------------------------------

TEST(InputQuery, OKTakesTheTextCancelLeavesTheValue)
{
    struct Case
    {
        const char *typed; // null: leave the box as it is
        bool pressOK;
        bool result;
        const char *value;
    };
    // The cases trace as follows: typing BH-07 then OK returns true and stores it; Cancel returns
    // false and keeps BH-01; typing nothing then OK stores an empty text; touching nothing then OK
    // returns true with BH-01 unchanged.
    const Case cases[] = {
        {"BH-07", true, true, "BH-07"},
        {"BH-07", false, false, "BH-01"},
        {"", true, true, ""},
        {nullptr, true, true, "BH-01"},
    };
    for (const Case &c : cases) {
        QString shown;
        // The scope is declared inside the loop, so each case installs its own script and removes
        // it before the next case.
        ScriptedUiScope ui([&](QDialog &aDialog) {
            // frm_InputQuery must already point at the dialog being run, because the script
            // reaches the edit box and buttons through it.
            EXPECT_EQ(frm_InputQuery, &aDialog);
            shown = frm_InputQuery->edtValue->text();
            if (c.typed) {
                // The box is cleared first, so the keys typed make up the whole text rather than
                // being added to BH-01.
                frm_InputQuery->edtValue->clear();
                QTest::keyClicks(frm_InputQuery->edtValue, QString::fromUtf8(c.typed));
            }
            QTest::mouseClick(c.pressOK ? frm_InputQuery->btnOK : frm_InputQuery->btnCancel, Qt::LeftButton);
            // The clicked button sets the dialog's result, which is what QDialog::exec would have
            // returned.
            return aDialog.result();
        });
        QString value = QStringLiteral("BH-01");
        EXPECT_EQ(vInputQuery(QStringLiteral("Borehole"), QStringLiteral("Borehole ID:"), value), c.result);
        EXPECT_EQ(value, QString::fromUtf8(c.value));
        EXPECT_EQ(shown, "BH-01") << "the box starts with the value";
        // The global is reset after the query returns, so it cannot be used with a dialog that no
        // longer exists.
        EXPECT_EQ(frm_InputQuery, nullptr) << "the dialog is gone afterwards";
    }
}

TEST(InputQuery, SeveralFieldsShowTheirPromptsAndValuesAndOnlyOKTakesThem)
{
    for (const bool pressOK : {true, false}) {
        QStringList prompts;
        QStringList shown;
        ScriptedUiScope ui([&](QDialog &aDialog) {
            EXPECT_EQ(aDialog.windowTitle(), QStringLiteral("Station"));
            for (const QLabel *label : aDialog.findChildren<QLabel *>())
                prompts << label->text();
            // The prompts and values are read back in the dialog's child order, which has to
            // follow the field order for the comparisons below to hold.
            const QList<QLineEdit *> boxes = aDialog.findChildren<QLineEdit *>();
            for (const QLineEdit *box : boxes)
                shown << box->text();
            // Any other count is already a failure. Rejecting here keeps the indexing below inside
            // the list.
            if (boxes.size() != 3)
                return int(QDialog::Rejected);
            // Only the first and third boxes are changed; the second keeps -60, so OK must store
            // the boxes as they stand.
            boxes[0]->setText(QStringLiteral("12.5"));
            boxes[2]->setText(QStringLiteral("270"));
            const auto buttons = aDialog.findChildren<QPushButton *>();
            // Accelerator ampersands are removed before the comparison, so "&OK" and "OK" both
            // match.
            for (QPushButton *button : buttons)
                if (button->text().remove(QLatin1Char('&')) == (pressOK ? QStringLiteral("OK") : QStringLiteral("Cancel")))
                    QTest::mouseClick(button, Qt::LeftButton);
            return aDialog.result();
        });
        // There are two values for three prompts. The third box starts empty, and OK grows the
        // list to three; Cancel leaves the two-value list untouched.
        QStringList values{QStringLiteral("10"), QStringLiteral("-60")};
        EXPECT_EQ(vInputQueryFields(QStringLiteral("Station"), {QStringLiteral("Depth: "), QStringLiteral("Plunge: "),
                                                                QStringLiteral("Trend: ")},
                                    values),
                  pressOK);
        EXPECT_EQ(prompts, (QStringList{"Depth: ", "Plunge: ", "Trend: "}));
        EXPECT_EQ(shown, (QStringList{"10", "-60", ""})) << "a missing value starts empty";
        EXPECT_EQ(values, pressOK ? (QStringList{"12.5", "-60", "270"}) : (QStringList{"10", "-60"}));
    }
}

// The keyboard alone renames: the old name is selected, so typing replaces it, and every way to
// press OK takes the text while Escape, Cancel and the window's close box leave the value alone.
TEST(InputQuery, EnterTakesTheTypedTextAndEscapeOrClosingCancels)
{
    // Seven ways to finish the dialog. The first four press OK, and the rest refuse.
    enum class Route { Return, KeypadEnter, TabToOKAndReturn, TabToOKAndSpace, TabToCancelAndReturn, Escape, Close };
    const struct
    {
        Route route;
        bool taken;
    } cases[] = {
        {Route::Return, true},          {Route::KeypadEnter, true}, {Route::TabToOKAndReturn, true},
        {Route::TabToOKAndSpace, true}, {Route::TabToCancelAndReturn, false}, {Route::Escape, false},
        {Route::Close, false},
    };
    for (const auto &c : cases) {
        // The route's number names the failing case in the output.
        SCOPED_TRACE(int(c.route));
        ScriptedUiScope ui([&](QDialog &aDialog) {
            // The dialog has to be shown and active to have a focus widget and take key presses;
            // the script stands in for exec here.
            aDialog.show();
            EXPECT_TRUE(QTest::qWaitForWindowActive(&aDialog));
            QLineEdit *box = frm_InputQuery->edtValue;
            EXPECT_TRUE(box->hasFocus()) << "the focus starts in the box";
            // Because the old name is selected, the keys typed next replace it instead of being
            // added to it.
            EXPECT_EQ(box->selectedText(), "Tray 1.jpg") << "the old name is selected";
            QTest::keyClicks(box, QStringLiteral("Tray 2.jpg"));
            EXPECT_EQ(box->text(), "Tray 2.jpg") << "typing replaced the old name";
            // Each Tab goes to whatever holds the focus at that moment, so the focus walks along
            // the tab order.
            const auto tabs = [](int aCount) {
                for (int i = 0; i < aCount; ++i)
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            };
            switch (c.route) {
            case Route::Return:
                QTest::keyClick(box, Qt::Key_Return);
                break;
            case Route::KeypadEnter:
                QTest::keyClick(box, Qt::Key_Enter, Qt::KeypadModifier);
                break;
            case Route::TabToOKAndReturn:
                // The tab order is box, OK, Cancel: one Tab reaches OK, and two reach Cancel.
                tabs(1);
                EXPECT_EQ(QApplication::focusWidget(), frm_InputQuery->btnOK);
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
                break;
            case Route::TabToOKAndSpace:
                tabs(1);
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
                break;
            case Route::TabToCancelAndReturn:
                tabs(2);
                EXPECT_EQ(QApplication::focusWidget(), frm_InputQuery->btnCancel);
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
                break;
            case Route::Escape:
                QTest::keyClick(box, Qt::Key_Escape);
                break;
            case Route::Close:
                // close() is what the window's close box does, and it has to count as a refusal.
                aDialog.close();
                break;
            }
            EXPECT_FALSE(aDialog.isVisible()) << "the dialog closed";
            // The dialog is hidden even if the check above failed, so that a stray visible dialog
            // does not disturb the next case.
            aDialog.hide();
            return aDialog.result();
        });
        QString value = QStringLiteral("Tray 1.jpg");
        EXPECT_EQ(vInputQuery(QStringLiteral("Change image name?"), QStringLiteral("New name:"), value), c.taken);
        EXPECT_EQ(value, c.taken ? "Tray 2.jpg" : "Tray 1.jpg");
    }
}

// The window manager writes the title in the desktop's bold font beside its buttons: the dialog is
// wide enough for all of it ("Change I... e name?" was what a narrow one showed).
TEST(InputQuery, TheTitleHasRoomOnTheTitleBar)
{
    // The form is built and set up directly, without running it, so only its layout is measured.
    Tfrm_InputQuery form;
    for (const QString &title : {QStringLiteral("Change image name?"), QStringLiteral("Login as new user"),
                                 QStringLiteral("A title a good deal longer than the prompt and the value together")}) {
        form.Setup(title, QStringLiteral("New name:"), QStringLiteral("A.jpg"));
        QFont bold = QApplication::font();
        bold.setBold(true);
        const QFontMetrics metrics(bold);
        // The dialog's width covers the title's advance in the bold font plus four line heights of
        // room for the title bar's buttons. For example, a 150 pixel title with 16 pixel lines
        // needs at least 214.
        EXPECT_GE(form.width(), metrics.horizontalAdvance(title) + 4 * metrics.height()) << title.toStdString();
        // The box's right edge is 8 pixels inside the dialog, matching the 8 pixel left margin.
        EXPECT_EQ(form.edtValue->geometry().right(), form.width() - 8) << "the box fills the dialog's width";
    }
}

TEST(InputQuery, LayoutFollowsThePromptAndTheValue)
{
    Tfrm_InputQuery form;
    form.Setup(QStringLiteral("Title"), QStringLiteral("One line:"), QString());
    EXPECT_EQ(form.windowTitle(), "Title");
    // The layout for a one-line prompt: a 232 by 86 dialog, prompt at 8,8, box at y 27 and 217
    // wide, and 75 by 25 buttons at y 54. Cancel starts at 8 + 75 + 6 = 89.
    EXPECT_EQ(form.size(), QSize(232, 86));
    EXPECT_EQ(form.lblPrompt->pos(), QPoint(8, 8));
    EXPECT_EQ(form.edtValue->geometry(), QRect(8, 27, 217, 21));
    EXPECT_EQ(form.btnOK->geometry(), QRect(8, 54, 75, 25));
    EXPECT_EQ(form.btnCancel->geometry(), QRect(89, 54, 75, 25));

    form.Setup(QStringLiteral("Title"), QStringLiteral("First line\nsecond line:"), QString());
    // The two-line label is twice a line high, so half its height is one line.
    const int line = form.lblPrompt->height() / 2;
    EXPECT_NEAR(line, form.lblPrompt->fontMetrics().height(), 1);
    // This is how far the box moved down from its one-line position at 27; the buttons and the
    // dialog's height must move by the same amount.
    const int moved = form.edtValue->y() - 27;
    EXPECT_NEAR(moved, line, 1) << "two lines move the box down by one line";
    EXPECT_EQ(form.btnOK->y(), 54 + moved);
    EXPECT_EQ(form.btnCancel->y(), 54 + moved);
    EXPECT_EQ(form.height(), 86 + moved) << "the buttons stay inside the dialog";

    const QString wide = QStringLiteral("A prompt that is a good deal wider than the value box of the dialog:");
    form.Setup(QStringLiteral("Title"), wide, QString());
    // A prompt wider than the usual box widens the box to the prompt's width.
    EXPECT_EQ(form.edtValue->width(), form.lblPrompt->width());
    EXPECT_GT(form.edtValue->width(), 217);

    // Eighty capital W characters, wider than the usual 217 pixel box.
    const QString longValue(80, QLatin1Char('W'));
    form.Setup(QStringLiteral("Title"), QStringLiteral("Value:"), longValue);
    // The box grows to show the whole value but stays within the dialog's right edge.
    EXPECT_GT(form.edtValue->width(), form.edtValue->fontMetrics().horizontalAdvance(longValue));
    EXPECT_LE(form.edtValue->geometry().right(), form.width());
}

// ---------------------------------------------------------------------------------------------------

TEST(TKEdit, IsTwentyOnePixelsHighStoresItsSettingsAndShowsItsColour)
{
    TvTKEdit edit;
    // This height is set by the control itself, before any layout touches it.
    EXPECT_EQ(edit.height(), 21);
    EXPECT_FALSE(edit.NumbersOnly());
    EXPECT_FALSE(edit.ReadOnly());

    edit.SetNumbersOnly(true);
    edit.SetReadOnly(true);
    EXPECT_TRUE(edit.NumbersOnly());
    EXPECT_TRUE(edit.ReadOnly());
    QTest::keyClicks(&edit, QStringLiteral("12.5 m"));
    // The flags are only stored: typing letters into a numbers-only, read-only box still changes
    // its text.
    EXPECT_EQ(edit.text(), "12.5 m") << "the settings are for the owner: typing is not restricted";

    edit.resize(120, 21);
    for (const QColor &colour : {QColor(Qt::red), QColor(Qt::white)}) {
        edit.SetColor(colour);
        EXPECT_EQ(edit.Color(), colour);
        const QImage picture = edit.grab().toImage();
        // The pixel 6 from the right edge at mid height has to be exactly the colour set. Both red
        // and white are tried, so a fixed background cannot pass for either.
        EXPECT_EQ(picture.pixelColor(picture.width() - 6, picture.height() / 2), colour);
    }
}

// ---------------------------------------------------------------------------------------------------

// The wheel acts on the widget under the cursor, not on the one with the keyboard focus: Qt delivers
// wheel events that way itself, so the program installs nothing for it. This pins the behaviour.
TEST(WheelRouting, TheWidgetUnderTheCursorScrollsWhileAnotherHasTheFocus)
{
    // The edit box holds the focus while the wheel turns over the grid, and then the reverse.
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *edit = new QLineEdit(&window);
    auto *grid = new QTableView(&window);
    QStandardItemModel model(200, 3);
    grid->setModel(&model);
    layout->addWidget(edit);
    layout->addWidget(grid);
    window.resize(300, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    edit->setFocus();
    ASSERT_TRUE(edit->hasFocus());

    auto turnWheelOver = [&](QWidget *aWidget) {
        const QPoint local = aWidget->rect().center();
        const QPointF inWindow = aWidget->mapTo(&window, local);
        // An angle delta of -120 is one notch of the wheel toward the user, which scrolls the
        // content down.
        QWheelEvent wheel(inWindow, aWidget->mapToGlobal(local), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        // Through the window, as the platform delivers it, so that Qt picks the receiver itself.
        QCoreApplication::sendEvent(window.windowHandle(), &wheel);
    };

    QScrollBar *scroll = grid->verticalScrollBar();
    ASSERT_EQ(scroll->value(), 0);
    // The wheel is aimed at the viewport, which is the part of the table view that receives mouse
    // input.
    turnWheelOver(grid->viewport());
    EXPECT_GT(scroll->value(), 0) << "the grid under the cursor scrolled";
    EXPECT_TRUE(edit->hasFocus()) << "the focus stayed where it was";

    const int before = scroll->value();
    grid->setFocus();
    // Here the focus is on the grid and the wheel turns over the edit box, so the grid's position
    // must not change.
    turnWheelOver(edit);
    EXPECT_EQ(scroll->value(), before) << "a wheel over the edit box does not scroll the focused grid";
}
