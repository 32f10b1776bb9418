/*
 * Tests TvGridManager, which drives a QTableView from rows and columns it creates. Rows give their
 * texts, images, menus and extra painting through callbacks and hear edits through OnEdited. The
 * manager keeps at most one editor open, a line edit or, for pick cells, a combo box. GridKitTest
 * shows a managed view and keeps a deque of Records that rows point at through SetData, so edits
 * land in fRecords and are logged in fEdits as "id/column=value". The tests use real mouse and key
 * events and check model consistency, editing, selection, sorting, blocking, and that
 * vDrawPlainCellText gives the same pixels as the Fusion style.
 */
#include "persistence/vekExceptions.h"
#include "widgets/vekGridEditing.h"
#include "widgets/vekGridKit.h"
#include "widgets/vekMenuKeys.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyleFactory>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QVBoxLayout>
#include <QTest>

#include <deque>
#include <functional>
#include <memory>

namespace {

// What a row shows: one text per column, edited in place the way the logging pages store values
// (the selected entry of a combo box, else the control's text).
struct Record
{
    // One text per column; a missing index reads as an empty text.
    QStringList values;
    // The position in fRecords when the record was added, so a row can be followed through a sort.
    int id = 0;
};

class GridKitTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The view is created before the manager and, in TearDown, destroyed after it.
        fTree = std::make_unique<QTableView>();
        fTree->resize(640, 320);
        fManager = std::make_unique<TvGridManager>(fTree.get());
        fTree->show();
        fTree->activateWindow();
        // Keyboard focus and key presses only reach an active window, and the editing tests depend
        // on both.
        ASSERT_TRUE(QTest::qWaitForWindowActive(fTree.get()));
    }

    void TearDown() override
    {
        // The manager goes first, while the view it was built on still exists.
        fManager.reset();
        fTree.reset();
    }

    // Columns "Name" (not a tab stop), "Code" and "Note" (tab stops) unless told otherwise.
    void AddColumns(std::initializer_list<std::pair<const char *, bool>> aColumns = {
                        {"Name", false}, {"Code", true}, {"Note", true}})
    {
        for (const auto &[name, tabStop] : aColumns) {
            TvGridColumn *column = fManager->AddColumn();
            column->SetName(QString::fromUtf8(name));
            column->SetIsTabStop(tabStop);
        }
    }

    TvGridRow *AddRow(QStringList aValues)
    {
        // A deque keeps the addresses of earlier elements as more are pushed, so the pointers
        // given to SetData stay valid. The ids run 0, 1, 2 in the order of adding.
        fRecords.push_back({std::move(aValues), int(fRecords.size())});
        TvGridRow *row = fManager->AddRow();
        row->SetData(&fRecords.back());
        row->SetOnGetText([](TvGridRow *aRow, int aColumn, QString &aText) {
            // value() gives an empty text for a column past the record's list instead of going out
            // of range.
            aText = aRow->DataAs<Record>()->values.value(aColumn);
        });
        row->SetOnEdited([this](TvGridRow *aRow, int aColumn, QWidget *aControl) {
            const auto *combo = qobject_cast<QComboBox *>(aControl);
            // A combo box with an entry selected gives that entry; one with index -1 (typed text
            // that matches no entry) and every other control give their edit text.
            const QString value = combo && combo->currentIndex() >= 0 ? combo->currentText() : vEditControlText(aControl);
            aRow->DataAs<Record>()->values[aColumn] = value;
            // Each report adds a line such as "0/1=QZ": record 0, column 1, text QZ.
            fEdits.append(QStringLiteral("%1/%2=%3").arg(aRow->DataAs<Record>()->id).arg(aColumn).arg(value));
        });
        return row;
    }

    QModelIndex Cell(int aRow, int aColumn) const { return fTree->model()->index(aRow, aColumn); }

    void ClickCell(int aRow, int aColumn, Qt::KeyboardModifiers aModifiers = Qt::NoModifier)
    {
        // Mouse events are sent to the viewport, where the view receives them, at the centre of
        // the cell's rectangle.
        QTest::mouseClick(fTree->viewport(), Qt::LeftButton, aModifiers, fTree->visualRect(Cell(aRow, aColumn)).center());
    }

    QWidget *Editor() const { return fManager->EditControl(); }
    // -1 stands for no open edit.
    int EditedRowIndex() const { return fManager->EditedRow() ? fManager->EditedRow()->Index() : -1; }
    int EditedColumnIndex() const { return fManager->EditedColumn() ? fManager->EditedColumn()->Index() : -1; }
    // at() still throws for a record that was never added.
    QString Value(int aRecord, int aColumn) const { return fRecords.at(size_t(aRecord)).values.value(aColumn); }

    std::unique_ptr<QTableView> fTree;
    std::unique_ptr<TvGridManager> fManager;
    std::deque<Record> fRecords;
    QStringList fEdits;
};

// Collects the item model's complaints while QAbstractItemModelTester watches it.
class ModelWarnings
{
public:
    // Warnings are gathered for as long as the object lives, and the earlier handler comes back on
    // destruction.
    ModelWarnings() { fPrevious = qInstallMessageHandler(&ModelWarnings::Handle); }
    ~ModelWarnings() { qInstallMessageHandler(fPrevious); }
    static QStringList &Messages()
    {
        // A Qt message handler is a plain function with no object, so the messages live in a
        // static list that each test must clear.
        static QStringList messages;
        return messages;
    }

private:
    static void Handle(QtMsgType aType, const QMessageLogContext &, const QString &aMessage)
    {
        // Only warnings and worse are kept; debug and info output is ignored.
        if (aType != QtDebugMsg && aType != QtInfoMsg)
            Messages().append(aMessage);
    }
    QtMessageHandler fPrevious;
};

} // namespace

TEST_F(GridKitTest, ModelStaysConsistentThroughEveryChangeOfRowsAndColumns)
{
    // The handler is installed before the tester, so the checks the tester runs at once are caught
    // as well.
    ModelWarnings warnings;
    ModelWarnings::Messages().clear();
    // In Warning mode the tester reports a broken model through qWarning, which the handler
    // collects, instead of ending the run.
    QAbstractItemModelTester tester(fTree->model(), QAbstractItemModelTester::FailureReportingMode::Warning);

    AddColumns();
    // The extra column keeps the default name "New Column".
    TvGridColumn *extra = fManager->AddColumn();
    for (int i = 0; i < 6; ++i)
        AddRow({QString::number(5 - i), QStringLiteral("c%1").arg(i), QString()});
    fManager->Rows(1)->SetSelected(true);
    fManager->SortRows([](const TvGridRow *a, const TvGridRow *b) {
        return QString::compare(a->DataAs<Record>()->values[0], b->DataAs<Record>()->values[0]);
    });
    // The columns are sorted by name in descending order, giving Note, New Column, Name, Code, and
    // RemoveColumn returns the index the removed column had.
    fManager->SortColumns([](const TvGridColumn *a, const TvGridColumn *b) { return QString::compare(b->Name(), a->Name()); });
    EXPECT_EQ(fManager->RemoveColumn(extra), 1) << "backwards: Note, New Column, Name, Code";
    fManager->RemoveRow(fManager->Rows(2));
    // The row added while events are blocked must still enter the model correctly.
    fManager->blockEvents();
    AddRow({QStringLiteral("x"), QString(), QString()});
    fManager->unblockEvents();

    EXPECT_TRUE(ModelWarnings::Messages().isEmpty()) << ModelWarnings::Messages().join('\n').toStdString();
    // Six rows added, one removed, one added: six.
    EXPECT_EQ(fTree->model()->rowCount(), 6);
    // Four columns less the removed one: three.
    EXPECT_EQ(fTree->model()->columnCount(), 3);
}

TEST_F(GridKitTest, CellsShowRowTextsAndHeadersShowColumnNames)
{
    AddColumns();
    AddRow({QStringLiteral("core"), QStringLiteral("AB"), QStringLiteral("fresh")});
    EXPECT_EQ(fTree->model()->data(Cell(0, 1)).toString(), "AB");
    EXPECT_EQ(fTree->model()->headerData(2, Qt::Horizontal).toString(), "Note");
    // The editable flag follows the tab stop setting: Name is no tab stop, so its cells are not
    // editable.
    EXPECT_TRUE(fTree->model()->flags(Cell(0, 1)).testFlag(Qt::ItemIsEditable));
    EXPECT_FALSE(fTree->model()->flags(Cell(0, 0)).testFlag(Qt::ItemIsEditable));

    // A row with no handlers at all must still answer the model with empty values.
    TvGridRow *bare = fManager->AddRow(); // no handler: empty text, no image
    EXPECT_EQ(fTree->model()->data(Cell(bare->Index(), 0)).toString(), "");
    EXPECT_FALSE(fTree->model()->data(Cell(bare->Index(), 0), Qt::DecorationRole).isValid());
}

TEST_F(GridKitTest, NewColumnIsANamedTabStopAndItsWidthFollowsItsCaption)
{
    TvGridColumn *column = fManager->AddColumn();
    EXPECT_EQ(column->Name(), "New Column");
    EXPECT_TRUE(column->IsTabStop());

    column->SetName(QStringLiteral("Id"));
    // Any caption narrower than 60 pixels gives a column 80 pixels wide, and the header section
    // follows the column's width.
    EXPECT_EQ(column->Width(), 80) << "a caption narrower than 60 pixels gives 80";
    EXPECT_EQ(fTree->horizontalHeader()->sectionSize(0), 80);

    // A wider caption gives its width and 20 pixels, and more where the caption in bold, as a
    // selected row shows it, needs more: none may lose its last letters or its closing bracket.
    for (const char *name : {"Recovered solid core length including breaks", "Easting Std (Mine Grid)",
                             "Northing Std (Mine Grid)", "Elevation Std (Mine Grid)", "Alpha", "WWWWWWWWWW"}) {
        const QString caption = QString::fromUtf8(name);
        column->SetName(caption);
        const int textWidth = fTree->horizontalHeader()->fontMetrics().horizontalAdvance(caption);
        // This is a lower bound: a caption 100 pixels wide needs at least 120, and more when its
        // bold form is wider.
        EXPECT_GE(column->Width(), textWidth < 60 ? 80 : textWidth + 20) << name;
        EXPECT_EQ(fTree->horizontalHeader()->sectionSize(0), column->Width()) << name;
        // vClippedCaptions lists the captions the header cannot show whole; none may be clipped.
        EXPECT_EQ(vClippedCaptions(*fTree->horizontalHeader()), QStringList()) << name;
    }
}

TEST_F(GridKitTest, ClickSelectsTheRowAndOpensTheEditorOfATabStopCell)
{
    AddColumns();
    AddRow({QStringLiteral("a"), QStringLiteral("AB"), QString()});
    TvGridRow *second = AddRow({QStringLiteral("b"), QStringLiteral("CD"), QString()});
    int clicks = 0;
    second->SetOnClick([&](TvGridRow *) { ++clicks; });

    // A click on the Name column selects the row and runs its OnClick handler, but opens no
    // editor.
    ClickCell(1, 0);
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(second->Selected());
    EXPECT_FALSE(fManager->IsEditing()) << "the Name column is not a tab stop";

    ClickCell(1, 1);
    ASSERT_TRUE(fManager->IsEditing());
    EXPECT_EQ(EditedRowIndex(), 1);
    EXPECT_EQ(EditedColumnIndex(), 1);
    auto *edit = qobject_cast<QLineEdit *>(Editor());
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), "CD");
    // The editor covers exactly the cell it edits.
    EXPECT_EQ(edit->geometry(), fTree->visualRect(Cell(1, 1)));

    // A click elsewhere ends the edit: unless Ctrl is held, the clicked row is then the only one selected.
    ClickCell(0, 0);
    // The click on row 0 ended the edit and left row 0 as the one selected row.
    EXPECT_FALSE(fManager->IsEditing());
    EXPECT_EQ(fManager->SelectedRowCount(), 1);
    // Ctrl adds the clicked row to the selection instead of replacing it.
    ClickCell(1, 0, Qt::ControlModifier);
    EXPECT_EQ(fManager->SelectedRowCount(), 2);
}

TEST_F(GridKitTest, EveryKeystrokeReachesTheRowAndEndingTheEditReportsOnceMore)
{
    AddColumns();
    AddRow({QStringLiteral("a"), QString(), QString()});
    ClickCell(0, 1);
    ASSERT_NE(Editor(), nullptr);
    QTest::keyClicks(Editor(), QStringLiteral("QZ"));
    // Each key press reports the text so far: Q first, then QZ.
    EXPECT_EQ(fEdits, QStringList({"0/1=Q", "0/1=QZ"}));

    fManager->EndEdit();
    // EndEdit reports the final text once more, as a third entry.
    EXPECT_EQ(fEdits, QStringList({"0/1=Q", "0/1=QZ", "0/1=QZ"}));
    EXPECT_FALSE(fManager->IsEditing());
    EXPECT_TRUE(fTree->hasFocus()) << "the grid takes the focus back from the editor";

    // The grid losing the focus ends the edit too.
    ClickCell(0, 2);
    QTest::keyClicks(Editor(), QStringLiteral("n"));
    // A second window that becomes active takes the focus from the grid, which ends the open edit.
    QLineEdit elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
    EXPECT_FALSE(fManager->IsEditing());
    EXPECT_EQ(fEdits.last(), "0/2=n");
    // The typed n was reported once as a keystroke and once more as the end of the edit.
    EXPECT_EQ(fEdits.count(QStringLiteral("0/2=n")), 2) << "the keystroke and the end of the edit";
}

// Rows that store only finished edits tell the end of the edit from the keystrokes before it.
TEST_F(GridKitTest, OnlyTheReportThatEndsTheEditRunsWhileTheEditIsEnding)
{
    AddColumns();
    AddRow({QStringLiteral("a"), QStringLiteral("old"), QString()});
    QStringList ending;
    // This handler replaces the one AddRow set, so the record is not updated here. IsEndingEdit is
    // what separates the final report from the keystroke reports.
    fManager->Rows(0)->SetOnEdited([&](TvGridRow *, int, QWidget *aControl) {
        ending << (fManager->IsEndingEdit() ? QStringLiteral("end:") : QStringLiteral("key:")) + vEditControlText(aControl);
    });
    // Return and Tab finish with the typed text, oldx. Escape's final report carries the text the
    // cell opened with, old.
    const struct
    {
        Qt::Key fKey;
        QStringList fExpected;
    } cases[] = {
        {Qt::Key_Return, {"key:oldx", "end:oldx"}},
        {Qt::Key_Tab, {"key:oldx", "end:oldx"}},
        {Qt::Key_Escape, {"key:oldx", "end:old"}},
    };
    for (const auto &c : cases) {
        ending.clear();
        ClickCell(0, 1);
        ASSERT_NE(Editor(), nullptr);
        auto *edit = qobject_cast<QLineEdit *>(Editor());
        ASSERT_NE(edit, nullptr);
        // The caret is placed at the end without a selection, so X is added after the text, giving
        // oldx.
        edit->setText(QStringLiteral("old"));
        edit->end(false);
        QTest::keyClick(Editor(), Qt::Key_X);
        QTest::keyClick(Editor(), c.fKey);
        EXPECT_EQ(ending, c.fExpected) << c.fKey;
        // The ending flag is down again once the edit has ended.
        EXPECT_FALSE(fManager->IsEndingEdit());
        // Whatever Tab or Return opened next is closed, so each case starts again from a click.
        fManager->EndEdit();
    }
}

TEST_F(GridKitTest, RightClickNeitherSelectsNorEdits)
{
    AddColumns();
    AddRow({QStringLiteral("a"), QString(), QString()});
    // A right click must neither open an editor nor select the row.
    QTest::mouseClick(fTree->viewport(), Qt::RightButton, Qt::NoModifier, fTree->visualRect(Cell(0, 1)).center());
    EXPECT_FALSE(fManager->IsEditing());
    EXPECT_EQ(fManager->SelectedRowCount(), 0);
}

TEST_F(GridKitTest, TabCommitsAndOpensTheNextEditableCellAcrossRows)
{
    AddColumns();
    AddRow({QStringLiteral("a"), QString(), QString()});
    AddRow({QStringLiteral("b"), QString(), QString()});

    struct Step
    {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int row, column;
    };
    // Name (column 0) is no tab stop: it is skipped both ways.
    const Step steps[] = {
        {Qt::Key_Tab, Qt::NoModifier, 0, 2},
        {Qt::Key_Tab, Qt::NoModifier, 1, 1},
        {Qt::Key_Tab, Qt::NoModifier, 1, 2},
        {Qt::Key_Tab, Qt::NoModifier, 1, 2}, // the last editable cell keeps the focus, edit closed
        {Qt::Key_Backtab, Qt::ShiftModifier, 1, 1},
        {Qt::Key_Backtab, Qt::ShiftModifier, 0, 2},
    };
    // The walk starts in Code on row 0 with x typed, so the first Tab has an edit to store.
    ClickCell(0, 1);
    QTest::keyClicks(Editor(), QStringLiteral("x"));
    for (const Step &step : steps) {
        // Keys go to the editor while one is open, and to the view when the cell is closed.
        QWidget *target = Editor() ? Editor() : static_cast<QWidget *>(fTree.get());
        QTest::keyClick(target, step.key, step.modifiers);
        EXPECT_EQ(fTree->currentIndex(), Cell(step.row, step.column)) << step.row << "," << step.column;
    }
    EXPECT_EQ(Value(0, 1), "x") << "Tab committed the first edit";
    // After two Backtabs the walk ends with Note on row 0 open.
    EXPECT_TRUE(fManager->IsEditing());
    EXPECT_EQ(EditedRowIndex(), 0);
    EXPECT_EQ(EditedColumnIndex(), 2);
    // The row being edited becomes the selected row, and the row left behind loses the selection.
    EXPECT_TRUE(fManager->Rows(0)->Selected()) << "moving to another row selects it";
    EXPECT_FALSE(fManager->Rows(1)->Selected());
}

// A grid that is one control of a dialog: Tab walks its editable cells, then leaves it for the next
// control with the last edit stored; an empty grid lets Tab straight through.
TEST(GridKitInADialog, TabLeavesPastTheLastEditableCellAndPassesThroughAnEmptyGrid)
{
    QWidget window;
    auto *before = new QLineEdit(&window);
    auto *tree = new QTableView(&window);
    auto *after = new QLineEdit(&window);
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(before);
    layout->addWidget(tree);
    layout->addWidget(after);
    // The tab order is the box before, then the grid, then the box after.
    QWidget::setTabOrder(before, tree);
    QWidget::setTabOrder(tree, after);
    TvGridManager manager(tree);
    // This setting lets Tab leave the grid at either end instead of stopping on the last cell.
    manager.SetTabLeavesAtEnds(true);
    manager.AddColumn()->SetIsTabStop(false); // the row's name
    manager.AddColumn();                      // its letter
    window.resize(400, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    before->setFocus();

    const auto tab = [](Qt::Key aKey = Qt::Key_Tab) {
        QTest::keyClick(QApplication::focusWidget(), aKey, aKey == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
    };
    const auto inGrid = [&] { return QApplication::focusWidget() && tree->isAncestorOf(QApplication::focusWidget()); };
    // The first Tab puts the focus on the empty grid itself, with no cell to open.
    tab();
    EXPECT_EQ(QApplication::focusWidget(), tree);
    tab();
    EXPECT_EQ(QApplication::focusWidget(), after) << "an empty grid keeps no Tab";

    QStringList letters{QString(), QString()};
    for (int i = 0; i < 2; ++i) {
        TvGridRow *row = manager.AddRow();
        // Each row captures its own index by value and the letters by reference, so column 1 shows
        // its own letter and the other column shows "row".
        row->SetOnGetText([&letters, i](TvGridRow *, int aColumn, QString &aText) {
            aText = aColumn == 1 ? letters[i] : QStringLiteral("row");
        });
        // Every report from column 1 writes the editor's text into that row's letter.
        row->SetOnEdited([&letters, i](TvGridRow *, int aColumn, QWidget *aControl) {
            if (aColumn == 1)
                letters[i] = vEditControlText(aControl);
        });
    }
    before->setFocus();
    // Two Tabs from the box before leave an editor open on row 0, in the only tab stop column.
    tab();
    tab();
    ASSERT_TRUE(manager.IsEditing());
    EXPECT_EQ(manager.EditedRow()->Index(), 0);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("C"));
    // With one tab stop per row, Tab goes from row 0 to the same column on row 1, storing the C.
    tab();
    ASSERT_TRUE(manager.IsEditing());
    EXPECT_EQ(manager.EditedRow()->Index(), 1);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("D"));
    // Tab past the last cell stores D, closes the editor and leaves the grid.
    tab();
    EXPECT_EQ(QApplication::focusWidget(), after) << "Tab past the last cell goes on to the next control";
    EXPECT_FALSE(manager.IsEditing());
    EXPECT_EQ(letters, (QStringList{QStringLiteral("C"), QStringLiteral("D")}));

    // Backtab from the box after comes back into the grid; one more reaches row 0's cell, and the
    // next leaves for the box before.
    tab(Qt::Key_Backtab);
    EXPECT_TRUE(inGrid());
    tab(Qt::Key_Backtab);
    ASSERT_TRUE(manager.IsEditing());
    EXPECT_EQ(manager.EditedRow()->Index(), 0);
    tab(Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), before) << "Shift+Tab before the first cell goes back";
}

TEST_F(GridKitTest, EnterCommitsAndMovesDownEscapeRestoresTheTextTheCellHad)
{
    AddColumns();
    AddRow({QStringLiteral("a"), QStringLiteral("AB"), QString()});
    AddRow({QStringLiteral("b"), QStringLiteral("CD"), QString()});

    ClickCell(0, 1);
    auto *edit = qobject_cast<QLineEdit *>(Editor());
    // Everything is selected so that EF replaces AB.
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("EF"));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(Value(0, 1), "EF");
    // Return stores the text and opens the same column on the next row.
    EXPECT_EQ(EditedRowIndex(), 1);
    EXPECT_EQ(EditedColumnIndex(), 1);

    edit = qobject_cast<QLineEdit *>(Editor());
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("GH"));
    // The row stores each keystroke, so CD is already overwritten before Escape.
    EXPECT_EQ(Value(1, 1), "GH") << "keystrokes are stored as they are typed";
    QTest::keyClick(edit, Qt::Key_Escape);
    // Escape therefore has to write the old text back, not only close the editor.
    EXPECT_EQ(Value(1, 1), "CD") << "Escape puts the text the cell had back";
    EXPECT_FALSE(fManager->IsEditing());
    EXPECT_EQ(fTree->currentIndex(), Cell(1, 1)) << "Escape does not move on";
}

// The keyboard on the grid as on a sheet: arrows go from cell to cell without opening them, a key
// typed on a closed cell opens it with that key as its whole text, Up and Down leave an open cell
// storing its text, Left and Right leave it from the ends of the text only, and Enter opens a
// closed cell.
TEST_F(GridKitTest, ArrowsMoveBetweenClosedCellsAndATypedKeyReplacesTheCellsText)
{
    AddColumns();
    AddRow({QStringLiteral("a"), QStringLiteral("AB"), QStringLiteral("n1")});
    AddRow({QStringLiteral("b"), QStringLiteral("CD"), QStringLiteral("n2")});
    // Open and then Escape: Code on row 0 is current, with no editor.
    ClickCell(0, 1);
    QTest::keyClick(Editor(), Qt::Key_Escape);
    ASSERT_FALSE(fManager->IsEditing());

    // The cases trace from Code on row 0: R reaches Note, LL reaches Name, RD reaches Code on row
    // 1, x opens it with x, D stores x and closes, U goes up to row 0, E opens, the first R only
    // moves the caret, and the second R leaves for Note.
    const struct
    {
        const char *fKeys; // a letter types it; R, L, U, D and E are Right, Left, Up, Down and Enter
        int fRow;
        int fColumn;
        bool fOpen;
    } cases[] = {
        {"R", 0, 2, false}, {"LL", 0, 0, false}, {"RD", 1, 1, false}, {"x", 1, 1, true},
        {"D", 1, 1, false}, // the last row: the cell closes and the focus stays
        {"U", 0, 1, false}, {"E", 0, 1, true},
        {"R", 0, 1, true},  // the text is selected as the cell opens: the caret moves
        {"R", 0, 2, false}, // from the end of the text the arrow moves on
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fKeys);
        for (const char *key = c.fKeys; *key; ++key) {
            // Keys go to the open editor, or to the view when no cell is open.
            QWidget *target = Editor() ? Editor() : static_cast<QWidget *>(fTree.get());
            switch (*key) {
            case 'R': QTest::keyClick(target, Qt::Key_Right); break;
            case 'L': QTest::keyClick(target, Qt::Key_Left); break;
            case 'U': QTest::keyClick(target, Qt::Key_Up); break;
            case 'D': QTest::keyClick(target, Qt::Key_Down); break;
            case 'E': QTest::keyClick(target, Qt::Key_Return); break;
            // Any other character is typed as its own key.
            default: QTest::keyClick(target, *key);
            }
        }
        EXPECT_EQ(fTree->currentIndex(), Cell(c.fRow, c.fColumn));
        EXPECT_EQ(fManager->IsEditing(), c.fOpen);
    }
    EXPECT_EQ(Value(1, 1), "x") << "the typed key replaced CD and Down stored it";
    EXPECT_EQ(Value(0, 1), "AB");
    EXPECT_TRUE(fTree->hasFocus()) << "the keyboard stays in the grid";
}

TEST_F(GridKitTest, CtrlSpaceOpensTheFocusedCellAndThePickList)
{
    AddColumns();
    // PickList returns the column's list by reference, so the assignment fills it.
    fManager->Columns(1)->SetIsPickColumn(true);
    fManager->Columns(1)->PickList() = {QStringLiteral("AB"), QStringLiteral("CD")};
    AddRow({QStringLiteral("a"), QStringLiteral("AB"), QString()});

    // The test starts from Note, which has no pick list, with its editor escaped.
    ClickCell(0, 2);
    QTest::keyClick(Editor(), Qt::Key_Escape);
    ASSERT_FALSE(fManager->IsEditing());
    // Ctrl+Space on a closed cell opens it for editing.
    QTest::keyClick(fTree.get(), Qt::Key_Space, Qt::ControlModifier);
    EXPECT_TRUE(fManager->IsEditing());
    EXPECT_EQ(EditedColumnIndex(), 2);

    // Shift+Tab goes back to Code, whose pick list opens in a combo box.
    QTest::keyClick(Editor(), Qt::Key_Tab, Qt::ShiftModifier);
    auto *combo = qobject_cast<QComboBox *>(Editor());
    ASSERT_NE(combo, nullptr);
    EXPECT_TRUE(combo->view()->isVisible()) << "a pick list drops down when its editor opens";
    combo->hidePopup();
    ASSERT_FALSE(combo->view()->isVisible());
    // Ctrl+Space in an open combo box drops its list again after it was closed.
    QTest::keyClick(combo, Qt::Key_Space, Qt::ControlModifier);
    EXPECT_TRUE(combo->view()->isVisible());
    combo->hidePopup();
}

TEST_F(GridKitTest, ListOnlyPickCellShowsItsValueOrNoSelectionNeverTheFirstEntry)
{
    AddColumns();
    TvGridColumn *code = fManager->Columns(1);
    code->SetIsPickColumn(true);
    // With only list values allowed, the combo box is not editable and offers the entries alone.
    code->SetOnlyAllowsListValues(true);
    code->PickList() = {QStringLiteral("AB"), QStringLiteral("CD"), QStringLiteral("EF")};
    AddRow({QStringLiteral("a"), QStringLiteral("CD"), QString()});
    AddRow({QStringLiteral("b"), QStringLiteral("ZZ"), QString()});

    ClickCell(0, 1);
    auto *combo = qobject_cast<QComboBox *>(Editor());
    ASSERT_NE(combo, nullptr);
    combo->hidePopup();
    EXPECT_FALSE(combo->isEditable());
    // CD is entry 1, so it is selected when the cell opens.
    EXPECT_EQ(combo->currentIndex(), 1);

    ClickCell(1, 1);
    combo = qobject_cast<QComboBox *>(Editor());
    ASSERT_NE(combo, nullptr);
    combo->hidePopup();
    // ZZ is no entry, so nothing is selected and the text is empty, rather than showing AB.
    EXPECT_EQ(combo->currentIndex(), -1);
    EXPECT_EQ(combo->currentText(), "");
    // Tabbing through without choosing keeps ZZ, even though the combo box could not show it.
    QTest::keyClick(combo, Qt::Key_Tab);
    EXPECT_EQ(EditedColumnIndex(), 2);
    EXPECT_EQ(Value(1, 1), "ZZ") << "passing through the cell keeps its value";

    ClickCell(1, 1);
    combo = qobject_cast<QComboBox *>(Editor());
    combo->hidePopup();
    // Choosing an entry is stored at once, as a keystroke would be.
    combo->setCurrentIndex(2);
    EXPECT_EQ(Value(1, 1), "EF");
    QTest::keyClick(combo, Qt::Key_Escape);
    // Escape returns the box to the state it opened in, with no selection.
    EXPECT_EQ(combo->currentIndex(), -1) << "Escape took the selection back";
}

TEST_F(GridKitTest, FreePickCellTakesTypedTextAndSelectsOnlyAnExactEntry)
{
    AddColumns();
    TvGridRow *row = AddRow({QStringLiteral("a"), QStringLiteral("AB"), QString()});
    // Column 1's list is what the pick row's cell offers here.
    row->SetIsPickRow(true);
    fManager->Columns(1)->PickList() = {QStringLiteral("AB"), QStringLiteral("ABC")};

    ClickCell(0, 1);
    auto *combo = qobject_cast<QComboBox *>(Editor());
    ASSERT_NE(combo, nullptr) << "every cell of a pick row edits through a pick list";
    combo->hidePopup();
    ASSERT_TRUE(combo->isEditable());
    // AB matches an entry exactly, so entry 0 is selected as the cell opens.
    EXPECT_EQ(combo->currentIndex(), 0);
    // The cell opens with its text selected, its list dropped down or not, for a key to replace it;
    // End puts the caret after it.
    EXPECT_EQ(combo->lineEdit()->selectedText(), "AB");
    QTest::keyClick(combo, Qt::Key_End);

    QTest::keyClicks(combo, QStringLiteral("C"));
    // Typing to ABC selects the matching entry 1; typing on to ABCD matches nothing, so the index
    // drops to -1. The count stays 2 because typed text is never added to the list.
    EXPECT_EQ(combo->currentIndex(), 1) << "\"ABC\" is an entry";
    EXPECT_EQ(combo->currentText(), "ABC");
    QTest::keyClicks(combo, QStringLiteral("D"));
    EXPECT_EQ(combo->currentIndex(), -1) << "no entry reads \"ABCD\"";
    EXPECT_EQ(combo->currentText(), "ABCD");
    EXPECT_EQ(combo->count(), 2);

    // The cell opened with AB, so Escape goes back to AB as well: the value and the last report
    // both read AB.
    combo->setCurrentIndex(0); // picked from the list
    EXPECT_EQ(Value(0, 1), "AB");
    QTest::keyClick(combo, Qt::Key_Escape);
    EXPECT_EQ(Value(0, 1), "AB");
    EXPECT_EQ(fEdits.last(), "0/1=AB");

    // Tab while the list is down closes it and moves on: the highlighted entry is no choice.
    ClickCell(0, 1);
    combo = qobject_cast<QComboBox *>(Editor());
    // A pick cell opens with its list dropped down.
    ASSERT_TRUE(combo->view()->isVisible());
    // Entry 1 is highlighted only, not chosen.
    combo->view()->setCurrentIndex(combo->view()->model()->index(1, 0));
    // While the list is down it has the keyboard, so the Tab is sent to the list's view.
    QTest::keyClick(combo->view(), Qt::Key_Tab);
    EXPECT_FALSE(combo->view()->isVisible());
    EXPECT_EQ(Value(0, 1), "AB");
    EXPECT_EQ(EditedColumnIndex(), 2);

    // F2 drops the list of an open code cell down again.
    QTest::keyClick(Editor(), Qt::Key_Backtab, Qt::ShiftModifier);
    combo = qobject_cast<QComboBox *>(Editor());
    ASSERT_NE(combo, nullptr);
    combo->hidePopup();
    // F2 on an open code cell drops its list down.
    QTest::keyClick(combo, Qt::Key_F2);
    EXPECT_TRUE(combo->view()->isVisible());
    combo->hidePopup();
}

// A command ends whatever edit is open in any grid, storing what the cell holds as Tab would: the
// rows hear the edit end, a list that is down goes up with it (never left holding the keyboard), and a
// grid with nothing open hears nothing.
TEST_F(GridKitTest, EndingTheOpenEditsStoresWhatEachCellHoldsAndTakesItsListUp)
{
    AddColumns();
    TvGridColumn *code = fManager->Columns(1);
    code->SetIsPickColumn(true);
    code->PickList() = {QStringLiteral("GRV"), QStringLiteral("SH")};
    AddRow({QStringLiteral("a"), QStringLiteral("SH"), QStringLiteral("old")});
    QStringList stored;
    // Only reports made while an edit is ending are recorded, which keeps the keystrokes out.
    fManager->Rows(0)->SetOnEdited([&](TvGridRow *, int aColumn, QWidget *aControl) {
        if (fManager->IsEndingEdit())
            stored << QStringLiteral("%1=%2").arg(aColumn).arg(vEditControlText(aControl));
    });
    // A second managed grid that is never edited; it must report nothing.
    QTableView otherTree;
    TvGridManager other(&otherTree);

    // With no edit open anywhere, the call stores nothing.
    vEndOpenCellEdits();
    EXPECT_EQ(stored, QStringList());

    // A text cell.
    ClickCell(0, 2);
    QTest::keyClicks(Editor(), QStringLiteral("pending"));
    vEndOpenCellEdits();
    EXPECT_FALSE(fManager->IsEditing());
    EXPECT_EQ(stored, QStringList{QStringLiteral("2=pending")});

    // A code cell with its list down and letters typed into it.
    ClickCell(0, 1);
    auto *combo = qobject_cast<QComboBox *>(Editor());
    ASSERT_NE(combo, nullptr);
    ASSERT_TRUE(combo->view()->isVisible());
    // The cell's text is replaced with gr, which is no entry, so the stored value has to be the
    // typed text.
    combo->lineEdit()->selectAll();
    QTest::keyClicks(combo->lineEdit(), QStringLiteral("gr"));
    vEndOpenCellEdits();
    EXPECT_FALSE(fManager->IsEditing());
    EXPECT_EQ(stored.last(), QStringLiteral("1=gr"));
    EXPECT_FALSE(combo->view()->isVisible()) << "the list stayed down";
    // No popup is left holding the mouse and keyboard after the edit ends.
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

TEST_F(GridKitTest, LongPickEntriesWidenTheListAndAListAtTheRightEdgeMovesLeft)
{
    AddColumns();
    TvGridColumn *note = fManager->Columns(2);
    note->SetIsPickColumn(true);
    // A 90 pixel column, far narrower than the long entry.
    note->SetWidth(90);
    const QString longEntry = QStringLiteral("Moderately weathered, iron stained joint surfaces");
    note->PickList() = {QStringLiteral("short"), longEntry};
    // The last column ends at the grid's right edge, so a wide list would stick out there.
    fTree->resize(fManager->Columns(0)->Width() + fManager->Columns(1)->Width() + 90 + 2 * fTree->frameWidth(), 200);
    AddRow({QStringLiteral("a"), QString(), QString()});

    ClickCell(0, 2);
    auto *combo = qobject_cast<QComboBox *>(Editor());
    ASSERT_NE(combo, nullptr);
    QWidget *list = combo->view()->window();
    ASSERT_TRUE(list->isVisible());
    // The list must fit the long entry's advance plus 8 pixels.
    const int needed = QFontMetrics(combo->font()).horizontalAdvance(longEntry) + 8;
    EXPECT_GE(list->width(), needed);
    EXPECT_GT(list->width(), combo->width());
    // The list's right edge lines up with the combo box's right edge on screen, so the extra width
    // extends to the left.
    EXPECT_EQ(list->geometry().right(), combo->mapToGlobal(QPoint(combo->width() - 1, 0)).x());
    combo->hidePopup();
}

TEST_F(GridKitTest, SortIsStableKeepsTheSelectionAndTransmitsOnce)
{
    AddColumns();
    // Keys in column 0; ids tell equal keys apart.
    for (const char *key : {"2", "1", "2", "1", "3", "1"})
        AddRow({QString::fromUtf8(key), QString(), QString()});
    // The keys by id are 0:2, 1:1, 2:2, 3:1, 4:3 and 5:1. A stable ascending sort gives ids 1, 3,
    // 5, 0, 2, 4. Selected id 5 then comes before selected id 2, and the current id 4 ends up
    // last.
    fManager->Rows(2)->SetSelected(true); // id 2, key "2"
    fManager->Rows(5)->SetSelected(true); // id 5, key "1"
    fTree->selectionModel()->setCurrentIndex(Cell(4, 0), QItemSelectionModel::NoUpdate); // id 4
    // The listener counts how many times the manager transmits.
    TvRadio listener;
    int transmissions = 0;
    listener.SetOnReceive([&](TvRadio *) { ++transmissions; });
    listener.ListenTo(fManager.get());

    fManager->SortRows([](const TvGridRow *a, const TvGridRow *b) {
        return QString::compare(a->DataAs<Record>()->values[0], b->DataAs<Record>()->values[0]);
    });

    QList<int> ids, selected;
    for (int i = 0; i < fManager->RowCount(); ++i) {
        ids.append(fManager->Rows(i)->DataAs<Record>()->id);
        // Every row's Index is renumbered to its new place.
        EXPECT_EQ(fManager->Rows(i)->Index(), i);
        if (fManager->Rows(i)->Selected())
            selected.append(fManager->Rows(i)->DataAs<Record>()->id);
    }
    EXPECT_EQ(ids, QList<int>({1, 3, 5, 0, 2, 4}));
    EXPECT_EQ(selected, QList<int>({5, 2}));
    EXPECT_EQ(fTree->model()->data(Cell(0, 0)).toString(), "1");
    EXPECT_EQ(fManager->Rows(fTree->currentIndex().row())->DataAs<Record>()->id, 4) << "the focus stays on its row";
    // The whole sort transmits once, not once per row moved.
    EXPECT_EQ(transmissions, 1);

    // When the comparer calls every pair equal, a stable sort leaves the order unchanged.
    fManager->SortRows([](const TvGridRow *, const TvGridRow *) { return 0; });
    ids.clear();
    for (int i = 0; i < fManager->RowCount(); ++i)
        ids.append(fManager->Rows(i)->DataAs<Record>()->id);
    EXPECT_EQ(ids, QList<int>({1, 3, 5, 0, 2, 4})) << "all equal: nothing moves";
}

TEST_F(GridKitTest, SortingRowsWhileEditingKeepsTheEditorOnItsRow)
{
    AddColumns();
    AddRow({QStringLiteral("b"), QString(), QString()});
    AddRow({QStringLiteral("a"), QString(), QString()});
    // Code is opened on row 0, the b record, and x is typed into record 0.
    ClickCell(0, 1);
    QTest::keyClicks(Editor(), QStringLiteral("x"));
    fManager->SortRows([](const TvGridRow *a, const TvGridRow *b) {
        return QString::compare(a->DataAs<Record>()->values[0], b->DataAs<Record>()->values[0]);
    });
    ASSERT_TRUE(fManager->IsEditing());
    // After the sort the b row is row 1, and the editor is still on it.
    EXPECT_EQ(EditedRowIndex(), 1);
    QTest::keyClicks(Editor(), QStringLiteral("y"));
    // Value is indexed by record, not by row: record 0 (b) has xy, and record 1 (a) was never
    // touched.
    EXPECT_EQ(Value(0, 1), "xy");
    EXPECT_EQ(Value(1, 1), "");
}

TEST_F(GridKitTest, SortColumnsMovesCaptionsWidthsAndCellsTogether)
{
    AddColumns({{"B", true}, {"Alpha wide column caption", true}, {"C", false}});
    AddRow({QStringLiteral("b0"), QStringLiteral("a0"), QStringLiteral("c0")});
    // The width follows from the long caption, so it shows whether widths move with their columns.
    const int wideWidth = fManager->Columns(1)->Width();
    TvRadio listener;
    int transmissions = 0;
    listener.SetOnReceive([&](TvRadio *) { ++transmissions; });
    listener.ListenTo(fManager.get());

    // Each cell's text comes from its column's data here, so that it must move with the column.
    for (int i = 0; i < fManager->ColCount(); ++i)
        fManager->Columns(i)->SetData(reinterpret_cast<void *>(quintptr(i + 1)));
    fManager->Rows(0)->SetOnGetText([this](TvGridRow *aRow, int aColumn, QString &aText) {
        // After the sort, column 0 holds data 2, so it shows values[1], which is a0.
        aText = aRow->DataAs<Record>()->values.value(int(quintptr(fManager->Columns(aColumn)->Data())) - 1);
    });
    fManager->SortColumns([](const TvGridColumn *a, const TvGridColumn *b) { return QString::compare(a->Name(), b->Name()); });

    QStringList captions, cells;
    for (int i = 0; i < fManager->ColCount(); ++i) {
        captions.append(fTree->model()->headerData(i, Qt::Horizontal).toString());
        cells.append(fTree->model()->data(Cell(0, i)).toString());
        EXPECT_EQ(fManager->Columns(i)->Index(), i);
        EXPECT_EQ(fTree->horizontalHeader()->sectionSize(i), fManager->Columns(i)->Width());
    }
    // The names in ascending order: Alpha... before B, and B before C.
    EXPECT_EQ(captions, QStringList({"Alpha wide column caption", "B", "C"}));
    EXPECT_EQ(cells, QStringList({"a0", "b0", "c0"}));
    // The wide column keeps its width at its new place.
    EXPECT_EQ(fManager->Columns(0)->Width(), wideWidth);
    EXPECT_EQ(transmissions, 1);
}

TEST_F(GridKitTest, WhileBlockedNoClickReachesARowNoEditorOpensAndNoTextShows)
{
    AddColumns();
    TvGridRow *row = AddRow({QStringLiteral("a"), QStringLiteral("AB"), QString()});
    int clicks = 0, doubleClicks = 0;
    row->SetOnClick([&](TvGridRow *) { ++clicks; });
    row->SetOnDblClick([&](TvGridRow *) { ++doubleClicks; });

    // While blocked, clicks, double clicks, Ctrl+Space and Edit() all have to do nothing.
    fManager->blockEvents();
    ClickCell(0, 1);
    // vDoubleClick sends a double click at the point, the way a person makes one.
    vDoubleClick(fTree->viewport(), Qt::LeftButton, Qt::NoModifier, fTree->visualRect(Cell(0, 0)).center());
    QTest::keyClick(fTree.get(), Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(doubleClicks, 0);
    EXPECT_FALSE(fManager->IsEditing());
    // Even a call from code does not open an editor while events are blocked.
    row->Edit();
    EXPECT_FALSE(fManager->IsEditing());
    // Cells show no text while events are blocked.
    EXPECT_EQ(fTree->model()->data(Cell(0, 1)).toString(), "");
    fManager->unblockEvents();

    // Unblocking brings the text back.
    EXPECT_EQ(fTree->model()->data(Cell(0, 1)).toString(), "AB");
    // An unblock with no block pending is an EvAssertion, so calls must come in pairs.
    EXPECT_THROW(fManager->unblockEvents(), EvAssertion);
    vDoubleClick(fTree->viewport(), Qt::LeftButton, Qt::NoModifier, fTree->visualRect(Cell(0, 0)).center());
    // Once unblocked, double clicks reach the row again.
    EXPECT_EQ(doubleClicks, 1);
}

// Enter on a cell that cannot be typed in does what a double click on its row does (a read-only
// list's row shows its item elsewhere); on a cell that can, it opens the cell and nothing more.
TEST_F(GridKitTest, EnterOnACellThatCannotBeTypedInDoesWhatADoubleClickOnItsRowDoes)
{
    AddColumns();
    TvGridRow *row = AddRow({QStringLiteral("a"), QStringLiteral("AB"), QString()});
    int doubleClicks = 0;
    row->SetOnDblClick([&](TvGridRow *) { ++doubleClicks; });

    // Name is not editable, so Return there acts as a double click on the row.
    fTree->setCurrentIndex(Cell(0, 0));
    QTest::keyClick(fTree.get(), Qt::Key_Return);
    EXPECT_EQ(doubleClicks, 1);
    EXPECT_FALSE(fManager->IsEditing());
    // Keypad Enter counts the same as Return.
    QTest::keyClick(fTree.get(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(doubleClicks, 2);

    // On the editable Code cell, Return opens the editor and does not fire the double click.
    fTree->setCurrentIndex(Cell(0, 1));
    QTest::keyClick(fTree.get(), Qt::Key_Return);
    EXPECT_EQ(doubleClicks, 2);
    EXPECT_TRUE(fManager->IsEditing());
}

TEST_F(GridKitTest, SelectionChangesReachRowsButUnselectingOnlyWhenNotBlocked)
{
    AddColumns();
    TvGridRow *row = AddRow({QStringLiteral("a"), QString(), QString()});
    int changes = 0;
    // Setting the same state again from inside the handler must not report a further change.
    row->SetOnSelectChange([&](TvGridRow *aRow) {
        ++changes;
        aRow->SetSelected(aRow->Selected()); // re-entry is guarded
    });
    row->SetSelected(true);
    row->SetSelected(true);
    // Only the first true is a change; the second true changes nothing.
    EXPECT_EQ(changes, 1) << "setting the same state changes nothing";
    // UnselectAll reports the change to false.
    fManager->UnselectAll();
    EXPECT_EQ(changes, 2);
    fManager->blockEvents();
    row->SetSelected(true);
    row->SetSelected(false);
    fManager->unblockEvents();
    // While blocked, becoming selected is still reported but becoming unselected is not: three
    // changes in all.
    EXPECT_EQ(changes, 3) << "selected is always told, unselected only while not blocked";
}

TEST_F(GridKitTest, RemovingTheRowUnderAnOpenEditorClosesItWithoutCallbacks)
{
    AddColumns();
    AddRow({QStringLiteral("a"), QString(), QString()});
    TvGridRow *doomed = AddRow({QStringLiteral("b"), QString(), QString()});
    // The flag is raised before the removal, so any report that follows the removal fails the
    // test.
    bool destroyed = false;
    doomed->SetOnEdited([&](TvGridRow *aRow, int, QWidget *) {
        ASSERT_FALSE(destroyed) << "a removed row was told about an edit";
        ASSERT_FALSE(aRow->IsDestroying());
    });
    ClickCell(1, 1);
    // QPointer becomes null once the editor is deleted, which makes the deletion visible.
    QPointer<QWidget> editor = Editor();
    ASSERT_TRUE(editor);
    QTest::keyClicks(editor, QStringLiteral("x"));

    destroyed = true;
    fManager->RemoveRow(doomed);
    EXPECT_FALSE(fManager->IsEditing());
    // The editor is removed with a deferred delete, so those events are run before the check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(editor.isNull());
    EXPECT_EQ(fManager->RowCount(), 1);
    // The remaining row is renumbered to 0.
    EXPECT_EQ(fManager->Rows(0)->Index(), 0);

    // The same for the column under the editor.
    ClickCell(0, 2);
    ASSERT_TRUE(fManager->IsEditing());
    fEdits.clear();
    // RemoveColumn returns 2, the index Note had. fEdits was cleared just before, so any report
    // would show.
    EXPECT_EQ(fManager->RemoveColumn(fManager->Columns(2)), 2);
    EXPECT_FALSE(fManager->IsEditing());
    EXPECT_TRUE(fEdits.isEmpty());
    // Removing a null row is an EvAssertion.
    EXPECT_THROW(fManager->RemoveRow(nullptr), EvAssertion);
}

TEST_F(GridKitTest, EditStartsInTheFirstEditableColumnAndPrepareEditSeesTheControl)
{
    AddColumns();
    TvGridRow *row = AddRow({QStringLiteral("a"), QStringLiteral("stored"), QString()});
    // This handler writes into the editor after it is prepared, so the editor's starting text is
    // prepared 1.
    row->SetOnAfterPrepareEdit([](TvGridRow *, int aColumn, QWidget *aControl) {
        vSetEditControlText(aControl, QStringLiteral("prepared %1").arg(aColumn));
    });
    // Edit() opens the first editable column: 1, because Name is no tab stop.
    row->Edit();
    ASSERT_TRUE(fManager->IsEditing());
    EXPECT_EQ(EditedColumnIndex(), 1);
    EXPECT_EQ(vEditControlText(Editor()), "prepared 1");
    QTest::keyClicks(Editor(), QStringLiteral("!"));
    // The prepared text is fully selected, so the key replaces it.
    EXPECT_EQ(Value(0, 1), "!") << "the editor opens with its whole text selected";
    QTest::keyClick(Editor(), Qt::Key_Escape);
    // Escape restores the editor's starting text, not the record's stored one.
    EXPECT_EQ(Value(0, 1), "prepared 1") << "Escape goes back to the text the editor started with";
}

TEST_F(GridKitTest, RowsPaintOverTheSelectionFillAndNameTheirImagesAndMenus)
{
    AddColumns();
    // Column 0 is widened so its cell centre is well inside the view.
    fManager->Columns(0)->SetWidth(120);
    TvGridRow *plain = AddRow({QString(), QString(), QString()});
    TvGridRow *invalid = AddRow({QString(), QString(), QString()});
    // The red fill is painted before the cell's own drawing, so it must show through the selection
    // in column 1.
    invalid->SetOnBeforePaint([](TvGridRow *, int aColumn, QPainter &aCanvas, const QRect &aRect) {
        if (aColumn == 1)
            aCanvas.fillRect(aRect, Qt::red);
    });
    plain->SetSelected(true);
    invalid->SetSelected(true);
    const QImage picture = fTree->viewport()->grab().toImage();
    auto pixel = [&](int aRow, int aColumn) {
        const QRect cell = fTree->visualRect(Cell(aRow, aColumn));
        // The grab has devicePixelRatio pixels per logical pixel, so logical positions are scaled
        // to match.
        return picture.pixelColor(cell.center() * picture.devicePixelRatio());
    };
    EXPECT_EQ(pixel(0, 1), QColor(0xA6, 0xCA, 0xF0)) << "selected cells are light sky blue";
    EXPECT_EQ(pixel(1, 1), QColor(Qt::red));
    EXPECT_EQ(pixel(1, 0), QColor(0xA6, 0xCA, 0xF0));
    const QRect cell = fTree->visualRect(Cell(0, 1));
    // The pixel one below the cell and the pixel one to its right both lie on grid lines.
    EXPECT_EQ(picture.pixelColor(cell.center().x(), cell.bottom() + 1), QColor(Qt::black)) << "grid lines are black";
    EXPECT_EQ(picture.pixelColor(cell.right() + 1, cell.center().y()), QColor(Qt::black));

    QPixmap swatch(16, 16);
    swatch.fill(Qt::green);
    fManager->SetImages({QIcon(swatch)});
    // There is only one image, so index 7 gives no decoration.
    plain->SetOnGetImageIndex([](TvGridRow *, int aColumn, bool, int &aImage) { aImage = aColumn == 0 ? 0 : 7; });
    EXPECT_TRUE(fTree->model()->data(Cell(0, 0), Qt::DecorationRole).canConvert<QIcon>());
    EXPECT_FALSE(fTree->model()->data(Cell(0, 1), Qt::DecorationRole).isValid()) << "no image 7";

    QMenu menu;
    menu.addAction(QStringLiteral("Delete"));
    invalid->SetOnGetPopupMenu([&](TvGridRow *, QMenu *&aMenu) { aMenu = &menu; });
    // The signal is emitted directly, as the view does for a right click when it is set to custom
    // context menus.
    emit fTree->customContextMenuRequested(fTree->visualRect(Cell(1, 0)).center());
    EXPECT_TRUE(menu.isVisible());
    menu.hide();
    emit fTree->customContextMenuRequested(fTree->visualRect(Cell(0, 0)).center());
    EXPECT_FALSE(menu.isVisible()) << "the plain row offers no menu";
}

// Shift+F10 and the Menu key open the menu of the grid's current row, with its first entry
// highlighted for Enter; a row without a menu opens none, from the keyboard as from the mouse.
TEST_F(GridKitTest, TheKeyboardOpensTheCurrentRowsMenuWithItsFirstEntryHighlighted)
{
    // vInstallMenuKeys is what makes Shift+F10 open a context menu.
    vInstallMenuKeys();
    AddColumns();
    AddRow({QStringLiteral("plain"), QString(), QString()});
    TvGridRow *offering = AddRow({QStringLiteral("with a menu"), QString(), QString()});
    QMenu menu;
    QAction *greyed = menu.addAction(QStringLiteral("Paste"));
    // The greyed first entry cannot be chosen, so Delete must be the highlighted one.
    greyed->setEnabled(false);
    QAction *first = menu.addAction(QStringLiteral("Delete"));
    menu.addAction(QStringLiteral("Show on Data Input"));
    offering->SetOnGetPopupMenu([&](TvGridRow *, QMenu *&aMenu) { aMenu = &menu; });
    const auto menuKey = [&] {
        // The event is aimed at the rectangle the view reports for its input cursor, so it lands
        // on the current cell.
        const QPoint pos = fTree->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
        QContextMenuEvent event(QContextMenuEvent::Keyboard, pos, fTree->mapToGlobal(pos));
        QApplication::sendEvent(fTree.get(), &event);
    };
    const auto shiftF10 = [&] { QTest::keyClick(fTree.get(), Qt::Key_F10, Qt::ShiftModifier); };
    // Each way of opening the menu runs the same checks in turn.
    for (const auto &[name, open] : {std::pair<const char *, std::function<void()>>{"Shift+F10", shiftF10},
                                     std::pair<const char *, std::function<void()>>{"the Menu key", menuKey}}) {
        SCOPED_TRACE(name);
        fTree->setFocus();
        fTree->setCurrentIndex(Cell(1, 2));
        open();
        ASSERT_TRUE(menu.isVisible());
        EXPECT_EQ(menu.activeAction(), first) << "the first entry that can be chosen";
        const QRect cell = fTree->visualRect(Cell(1, 2));
        // The menu's top left corner lies inside the current cell's rectangle on screen.
        EXPECT_TRUE(QRect(fTree->viewport()->mapToGlobal(cell.topLeft()), cell.size()).contains(menu.pos()))
            << "the menu opens at the current cell";
        menu.hide();
        // Row 0 offers no menu, so opening one from there must show nothing.
        fTree->setCurrentIndex(Cell(0, 1));
        open();
        EXPECT_FALSE(menu.isVisible()) << "the plain row offers no menu";
    }
}

// The cell that has the keyboard is framed, after a click as after the arrows that moved it, so that
// the user sees where the next key goes; a grid without the keyboard frames none.
TEST_F(GridKitTest, TheCellWithTheKeyboardIsFramed)
{
    AddColumns();
    AddRow({QStringLiteral("a"), QString(), QString()});
    AddRow({QStringLiteral("b"), QString(), QString()});
    const auto framed = [&](int aRow, int aColumn) {
        const QImage picture = fTree->viewport()->grab().toImage();
        const QRect cell = fTree->visualRect(Cell(aRow, aColumn));
        // A cell counts as framed when the middle of its left edge and the middle of its top edge
        // both have the focus colour.
        return picture.pixelColor(cell.left(), cell.center().y()) == cGridFocusColour &&
               picture.pixelColor(cell.center().x(), cell.top()) == cGridFocusColour;
    };
    ClickCell(0, 0); // a name: no editor opens
    ASSERT_FALSE(fManager->IsEditing());
    ASSERT_TRUE(fTree->hasFocus());
    EXPECT_TRUE(framed(0, 0));
    QTest::keyClick(fTree.get(), Qt::Key_Right);
    QTest::keyClick(fTree.get(), Qt::Key_Down);
    ASSERT_EQ(fTree->currentIndex(), Cell(1, 1));
    EXPECT_TRUE(framed(1, 1)) << "the arrows moved an unseen cell";
    EXPECT_FALSE(framed(0, 0));
    EXPECT_FALSE(framed(1, 0));
    // Without the focus, the current cell is no longer framed.
    fTree->clearFocus();
    EXPECT_FALSE(framed(1, 1)) << "the grid has no keyboard";
}

TEST_F(GridKitTest, ManagerGoesQuietlyWhileAnEditorIsOpen)
{
    AddColumns();
    AddRow({QStringLiteral("a"), QString(), QString()});
    ClickCell(0, 1);
    ASSERT_TRUE(fManager->IsEditing());
    fEdits.clear();
    // Destroying the manager mid-edit sends no reports and leaves the view with no model.
    fManager.reset();
    EXPECT_TRUE(fEdits.isEmpty());
    EXPECT_EQ(fTree->model(), nullptr);
    // The view must still paint after its model is gone.
    fTree->viewport()->grab(); // still paints
    // A manager without a view is an EvAssertion.
    EXPECT_THROW(TvGridManager(nullptr), EvAssertion);
}

TEST_F(GridKitTest, RowsMayRemoveThemselvesFromTheirOwnEvents)
{
    AddColumns();
    AddRow({QStringLiteral("a"), QString(), QString()});
    AddRow({QStringLiteral("b"), QString(), QString()});
    // The handlers capture enough state that freeing them while they run would show under ASan.
    const QString tag = QStringLiteral("a long enough text to live on the heap, not in the closure");
    fManager->Rows(0)->SetOnDblClick([this, tag](TvGridRow *aRow) {
        // The row is removed first and the captured tag used afterwards, so the closure has to
        // outlive its own row.
        fManager->RemoveRow(aRow);
        fEdits.append(tag);
    });
    fManager->Rows(1)->SetOnEdited([this, tag](TvGridRow *aRow, int, QWidget *) {
        fManager->RemoveRow(aRow);
        fEdits.append(tag);
    });

    // The double click removes row 0, leaving b as the only row.
    vDoubleClick(fTree->viewport(), Qt::LeftButton, Qt::NoModifier, fTree->visualRect(Cell(0, 0)).center());
    ASSERT_EQ(fManager->RowCount(), 1);
    // b is row 0 now; the click opens its Code cell.
    ClickCell(0, 1);
    // The first keystroke's report removes the row while its editor is open.
    QTest::keyClicks(Editor(), QStringLiteral("x"));
    EXPECT_EQ(fManager->RowCount(), 0);
    EXPECT_FALSE(fManager->IsEditing());
    // Both handlers ran to the end after removing their rows.
    EXPECT_EQ(fEdits, QStringList({tag, tag}));
}

// A row may go as its edit ends (its item removed by the value stored); an arrow that ended the edit then
// has no cell to move to when that was the grid's last row, and the keyboard stays with the grid.
TEST_F(GridKitTest, AnArrowThatEndsAnEditWhoseRowGoesLeavesAGridWithNoRowsInPeace)
{
    AddColumns();
    const std::pair<Qt::Key, const char *> arrows[] = {
        {Qt::Key_Down, "Down"}, {Qt::Key_Up, "Up"}, {Qt::Key_Left, "Left"}, {Qt::Key_Right, "Right"}};
    for (const auto &[arrow, name] : arrows) {
        SCOPED_TRACE(name);
        AddRow({QStringLiteral("last"), QString(), QString()});
        // The row removes itself only on the report that ends the edit.
        fManager->Rows(0)->SetOnEdited([this](TvGridRow *aRow, int, QWidget *) {
            if (fManager->IsEndingEdit())
                fManager->RemoveRow(aRow);
        });
        // EditCell returns true when it opened an editor.
        ASSERT_TRUE(fManager->EditCell(fManager->Rows(0), fManager->Columns(1)));
        QTest::keyClicks(Editor(), QStringLiteral("x"));
        // Left moves on only from the start of the text.
        if (arrow == Qt::Key_Left)
            QTest::keyClick(Editor(), Qt::Key_Home);
        // The arrow ends the edit, the row goes, and the grid has no cell left to move to.
        QTest::keyClick(Editor(), arrow);
        EXPECT_EQ(fManager->RowCount(), 0);
        EXPECT_FALSE(fManager->IsEditing());
        EXPECT_TRUE(fTree->hasFocus());
    }
}

namespace {

// One cell drawn onto white, by the grid's own text drawing where it takes the cell, else (or with
// aOurs false) by the style alone.
QImage vCellImage(const QStyleOptionViewItem &aOption, const QStyle &aStyle, bool aOurs, bool *aTaken = nullptr)
{
    // A white canvas larger than any cell rectangle used below.
    QImage image(180, 48, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    // With aOurs false, vDrawPlainCellText is never called.
    const bool taken = aOurs && vDrawPlainCellText(painter, aOption, aStyle);
    if (aTaken)
        *aTaken = taken;
    if (aOurs) {
        // The grid's drawing leaves the painter as it found it.
        EXPECT_FALSE(painter.hasClipping());
        EXPECT_EQ(painter.pen().color(), QColor(Qt::black));
    }
    // The style draws every cell the grid did not.
    if (!taken)
        aStyle.drawControl(QStyle::CE_ItemViewItem, &aOption, &painter, nullptr);
    return image;
}

} // namespace

// The grid draws the text of plain cells itself because the style lays each text out several times;
// the pixels must be the style's to the last one, and every other cell must be left to the style.
TEST(GridCellText, PlainCellsLookExactlyAsTheStyleDrawsThemAndTheRestIsLeftToIt)
{
    // Fusion is created directly, so the pixels do not depend on the platform's style.
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    ASSERT_TRUE(fusion);
    QPalette palette = fusion->standardPalette();
    // A colour per group, so that text drawn in the wrong group shows.
    palette.setColor(QPalette::Active, QPalette::Text, QColor(0x10, 0x20, 0x90));
    palette.setColor(QPalette::Inactive, QPalette::Text, QColor(0x10, 0x80, 0x20));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0x90, 0x90, 0x90));
    QFont italic = QApplication::font();
    italic.setItalic(true);
    // An italic letter can draw past its advance, so clipping at the text's width would show.
    italic.setPointSize(13);

    // Enabled and active; the disabled and inactive cases each drop one of the two flags.
    const auto normal = QStyle::State_Enabled | QStyle::State_Active;
    const auto leftCentred = Qt::AlignLeft | Qt::AlignVCenter;
    struct Case
    {
        const char *name;
        QString text;
        QSize size;
        Qt::Alignment alignment;
        QStyle::State state;
        bool spreadSelection;
        bool plain; // the grid draws it
        QFont font = QApplication::font();
    };
    // The first ten cases are drawn by the grid. The rest (elided, multi-line, tab, right aligned,
    // focused, selected, too low, too narrow) are left to the style.
    const std::vector<Case> cases = {
        {"depth", QStringLiteral("r00012 c3"), {100, 30}, leftCentred, normal, false, true},
        {"selection spread over the cell", QStringLiteral("12.50"), {100, 30}, leftCentred, normal, true, true},
        {"top", QStringLiteral("Granite"), {100, 30}, Qt::AlignLeft | Qt::AlignTop, normal, false, true},
        {"bottom", QStringLiteral("Granite"), {100, 30}, Qt::AlignLeft | Qt::AlignBottom, normal, false, true},
        {"disabled", QStringLiteral("Granite"), {100, 30}, leftCentred, QStyle::State_Active, false, true},
        {"inactive window", QStringLiteral("Granite"), {100, 30}, leftCentred, QStyle::State_Enabled, false, true},
        {"trailing spaces", QStringLiteral("12.5    "), {100, 30}, leftCentred, normal, false, true},
        {"accents and other scripts", QStringLiteral("Šárka ١٢٣ 漢"), {140, 30}, leftCentred, normal, false, true},
        {"italic overhang", QStringLiteral("ffffjjj"), {90, 30}, leftCentred, normal, false, true, italic},
        {"empty", QString(), {100, 30}, leftCentred, normal, false, true},
        {"too long: elided", QStringLiteral("a fairly long description of the core"), {70, 30}, leftCentred, normal,
         false, false},
        {"line break", QStringLiteral("upper\nlower"), {100, 40}, leftCentred, normal, false, false},
        {"tab", QStringLiteral("a\tb"), {100, 30}, leftCentred, normal, false, false},
        {"right aligned", QStringLiteral("12.5"), {100, 30}, Qt::AlignRight | Qt::AlignVCenter, normal, false, false},
        {"focused", QStringLiteral("12.5"), {100, 30}, leftCentred, normal | QStyle::State_HasFocus, false, false},
        {"selected", QStringLiteral("12.5"), {100, 30}, leftCentred, normal | QStyle::State_Selected, false, false},
        {"lower than its text", QStringLiteral("12.5"), {100, 7}, leftCentred, normal, false, false},
        {"narrower than its margins", QStringLiteral("12.5"), {3, 30}, leftCentred, normal, false, false},
    };
    for (const Case &c : cases) {
        QStyleOptionViewItem option;
        // The rectangle starts off the origin, so drawing that ignores the rectangle's position
        // shows.
        option.rect = QRect(QPoint(5, 3), c.size); // off the origin, as cells are
        option.font = c.font;
        option.fontMetrics = QFontMetrics(c.font);
        option.palette = palette;
        option.state = c.state;
        // Only the display text is drawn: no icon, no check box.
        option.features = QStyleOptionViewItem::HasDisplay;
        option.displayAlignment = c.alignment;
        option.text = c.text;
        option.showDecorationSelected = c.spreadSelection;
        option.textElideMode = Qt::ElideRight;
        bool taken = false;
        const QImage ours = vCellImage(option, *fusion, true, &taken);
        EXPECT_EQ(taken, c.plain) << c.name;
        // Image equality compares every pixel.
        EXPECT_TRUE(ours == vCellImage(option, *fusion, false)) << c.name;
    }

    // Around the width where a text stops fitting: drawn whole by the grid, or elided by the style.
    QStyleOptionViewItem option;
    option.font = QApplication::font();
    option.fontMetrics = QFontMetrics(option.font);
    option.palette = palette;
    option.state = normal;
    option.features = QStyleOptionViewItem::HasDisplay;
    option.displayAlignment = leftCentred;
    option.text = QStringLiteral("Weathered basalt, 12.5 m");
    // The horizontal padding per side assumed here; fitting is the rounded-up text advance plus
    // padding on both sides.
    const int margin = fusion->pixelMetric(QStyle::PM_FocusFrameHMargin, &option, nullptr) + 1;
    const int fitting = qCeil(QFontMetricsF(option.font).horizontalAdvance(option.text)) + 2 * margin;
    int taken = 0;
    // Seven widths from three below fitting to three above it.
    for (int width = fitting - 3; width <= fitting + 3; ++width) {
        option.rect = QRect(2, 2, width, 30);
        bool plain = false;
        const QImage ours = vCellImage(option, *fusion, true, &plain);
        taken += plain;
        EXPECT_TRUE(ours == vCellImage(option, *fusion, false)) << "width " << width;
    }
    EXPECT_GT(taken, 0);
    // At least one width is drawn by the grid and at least one is left to the style, so the
    // cut-off falls inside the range, and every width still matches the style.
    EXPECT_LT(taken, 7);
}

// The grid against a stock view of the same texts under the same style: the same pixels, also after a
// value changed behind the grid and the view scrolled to it.
TEST(GridCellText, GridShowsWhatAStockViewShowsAndChangedValuesAfterScrolling)
{
    constexpr int cRows = 120;
    constexpr int cColumns = 4;
    std::vector<QStringList> records(cRows);
    // Every third row (0, 3, ...) has the long remark; every fifth row (0, 5, ...) has two lines.
    // Row 1, for example, is 0.25, r1 granite, an empty remark and Šárka.
    for (int row = 0; row < cRows; ++row)
        records[size_t(row)] = {QString::number(row * 0.25, 'f', 2), QStringLiteral("r%1 granite").arg(row),
                                row % 3 ? QString() : QStringLiteral("a long remark that the column cannot hold"),
                                row % 5 ? QStringLiteral("Šárka") : QStringLiteral("two\nlines")};

    // Fusion, whose plain cells the grid draws itself: under another style both views would be
    // drawn by the style alike.
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    QTableView gridView;
    gridView.setStyle(fusion.get());
    // Without focus there is no current cell, so neither view draws a focus frame.
    gridView.setFocusPolicy(Qt::NoFocus); // no current cell: no focus frame on either side
    gridView.resize(430, 260);
    TvGridManager manager(&gridView);
    QStringList captions;
    for (int column = 0; column < cColumns; ++column) {
        captions.append(QStringLiteral("Column %1").arg(column));
        TvGridColumn *gridColumn = manager.AddColumn();
        gridColumn->SetName(captions.back());
        // The widths match the stock view's sections set below.
        gridColumn->SetWidth(100);
    }
    for (QStringList &record : records) {
        TvGridRow *row = manager.AddRow();
        row->SetData(&record);
        row->SetOnGetText([](TvGridRow *aRow, int aColumn, QString &aText) { aText = aRow->DataAs<QStringList>()->at(aColumn); });
    }

    QStandardItemModel stock(cRows, cColumns);
    stock.setHorizontalHeaderLabels(captions);
    for (int row = 0; row < cRows; ++row)
        for (int column = 0; column < cColumns; ++column)
            stock.setItem(row, column, new QStandardItem(records[size_t(row)].at(column)));
    QTableView stockView;
    stockView.setModel(&stock);
    // The same style and palette, so any difference comes from the drawing alone.
    stockView.setStyle(gridView.style());
    stockView.setPalette(gridView.palette());
    stockView.setFocusPolicy(Qt::NoFocus);
    // Word wrap is turned off on the stock view so both views lay out the long and two-line texts
    // alike, as the pixel comparison needs.
    stockView.setWordWrap(false);
    // The row header is hidden, so the two viewports can be the same size with their columns at
    // the same x positions.
    stockView.verticalHeader()->hide();
    for (int column = 0; column < cColumns; ++column)
        stockView.horizontalHeader()->resizeSection(column, 100);
    stockView.resize(gridView.size());
    gridView.show();
    stockView.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&gridView));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&stockView));

    const QImage top = gridView.viewport()->grab().toImage();
    EXPECT_TRUE(top == stockView.viewport()->grab().toImage());

    // The record is changed behind the grid, which reads it through OnGetText. The stock model is
    // told through setText.
    records[100][1] = QStringLiteral("changed");
    stock.item(100, 1)->setText(QStringLiteral("changed"));
    for (QTableView *view : {&gridView, &stockView})
        view->scrollTo(view->model()->index(100, 0), QAbstractItemView::PositionAtTop);
    const QImage scrolled = gridView.viewport()->grab().toImage();
    // Scrolling must really have changed what is shown before the comparison means anything.
    EXPECT_FALSE(scrolled == top);
    EXPECT_TRUE(scrolled == stockView.viewport()->grab().toImage());
}
