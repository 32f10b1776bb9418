#include "XInput.h"

#include "widgets/vekGridKit.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QTableView>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

const QStringList cInfill{QStringLiteral("CLN"), QStringLiteral("CA"), QStringLiteral("QZ"), QStringLiteral("CY")};

// A window as the logging pages have it: a combo box ahead of the grid (the navigation bar's image
// list, which takes the keyboard when the grid loses it), and a grid of two rows with a list-only
// code column "Infill" between two text columns. Rows keep what the grid stores, edit by edit.
class GridListCells : public ::testing::Test
{
protected:
    GridListCells()
    {
        fWindow.setWindowTitle(QStringLiteral("Grid"));
        fWindow.resize(700, 400);
        auto *layout = new QVBoxLayout(&fWindow);
        fFirstControl = new QComboBox(&fWindow);
        fFirstControl->addItems({QStringLiteral("Image 1"), QStringLiteral("Image 2")});
        layout->addWidget(fFirstControl);
        fView = new QTableView(&fWindow);
        layout->addWidget(fView);
        fGrid = std::make_unique<TvGridManager>(fView);
        fGrid->AddColumn()->SetName(QStringLiteral("Aperture"));
        TvGridColumn *infill = fGrid->AddColumn();
        infill->SetName(QStringLiteral("Infill"));
        infill->SetIsPickColumn(true);
        infill->SetOnlyAllowsListValues(true);
        infill->PickList() = cInfill;
        fGrid->AddColumn()->SetName(QStringLiteral("Comment"));
        for (int r = 0; r < 2; ++r) {
            TvGridRow *row = fGrid->AddRow();
            row->SetOnGetText([this](TvGridRow *aRow, int aColumn, QString &aText) {
                aText = fValues[aRow->Index()][aColumn];
            });
            row->SetOnEdited([this](TvGridRow *aRow, int aColumn, QWidget *aControl) {
                if (fGrid->IsEndingEdit())
                    fValues[aRow->Index()][aColumn] = vEditControlText(aControl);
            });
            row->SetOnDblClick([this](TvGridRow *aRow) { ++fDoubleClicks[aRow->Index()]; });
        }
        xShowAndActivate(&fWindow);
        xWaitOutDoubleClick();
    }

    // The middle of a cell, on the grid's viewport.
    QPoint cellCentre(int aRow, int aColumn) const
    {
        return fView->visualRect(fView->model()->index(aRow, aColumn)).center();
    }
    QComboBox *openList() const { return qobject_cast<QComboBox *>(fGrid->EditControl()); }
    bool listDown() const { return openList() && openList()->view()->isVisible(); }
    // The keyboard is in the grid: in the view, its editor or the editor's list, never in the
    // control ahead of it.
    bool keyboardInGrid() const
    {
        for (QWidget *w = QApplication::focusWidget(); w; w = w->parentWidget())
            if (w == fView)
                return true;
        return false;
    }
    // Clicks the list's entry with the given text.
    void clickEntry(const QString &aText)
    {
        QAbstractItemView *list = openList()->view();
        const QModelIndex entry = list->model()->index(cInfill.indexOf(aText), 0);
        xClick(list->viewport(), list->visualRect(entry).center());
    }

    QWidget fWindow;
    QComboBox *fFirstControl = nullptr;
    QTableView *fView = nullptr;
    std::unique_ptr<TvGridManager> fGrid;
    QString fValues[2][3];
    int fDoubleClicks[2] = {0, 0};
};

// A click and a double click on an empty code cell each drop its list down and choose nothing,
// however long the button is held and wherever near the first the second click lands; the list
// lies over the cell, where those releases and that second press come. An entry clicked in the
// list is stored at once, and the keyboard stays in the grid for the next cell.
TEST_F(GridListCells, aClickOrADoubleClickDropsTheListDownAndAClickedCodeIsStored)
{
    const int slow = QApplication::doubleClickInterval() + 300;
    const struct
    {
        const char *fGesture;
        std::function<void(QWidget *, QPoint)> fOpen;
        int fDoubleClicks;
        const char *fCode;
    } cases[] = {
        {"click", [](QWidget *w, QPoint p) { xClick(w, p); }, 0, "QZ"},
        {"slow click", [slow](QWidget *w, QPoint p) { xClick(w, p, slow); }, 0, "CA"},
        {"double click", [](QWidget *w, QPoint p) { xDoubleClick(w, p); }, 1, "CY"},
        {"double click, the second a little off", [](QWidget *w, QPoint p) { xDoubleClick(w, p, {3, 2}); }, 1, "CLN"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fGesture);
        fValues[0][1].clear();
        fDoubleClicks[0] = 0;
        c.fOpen(fView->viewport(), cellCentre(0, 1));
        ASSERT_TRUE(xWaitFor([&] { return listDown(); })) << "no list dropped down";
        ASSERT_TRUE(xWaitFor([&] { return fDoubleClicks[0] == c.fDoubleClicks; }))
            << "the row heard " << fDoubleClicks[0] << " double clicks, not " << c.fDoubleClicks;
        EXPECT_EQ(fValues[0][1], QString()) << "the gesture that opened the list chose a code";
        clickEntry(QString::fromLatin1(c.fCode));
        ASSERT_TRUE(xWaitFor([&] { return fValues[0][1] == QLatin1String(c.fCode); }))
            << "stored: " << fValues[0][1].toStdString();
        ASSERT_TRUE(xWaitFor([&] { return !listDown(); }));
        EXPECT_TRUE(keyboardInGrid()) << "the keyboard went to "
                                      << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
        // The next key goes to the grid, not to the control ahead of it.
        xKeys({QStringLiteral("Tab")});
        ASSERT_TRUE(xWaitFor([&] { return fView->currentIndex().column() == 2; }));
        EXPECT_EQ(fFirstControl->currentIndex(), 0);
    }
    EXPECT_EQ(fDoubleClicks[1], 0);
}

// Escape in a dropped-down list, or a click beside it, closes it and leaves the cell as it was,
// with the keyboard in the grid; the wheel turned over the cell then scrolls, it chooses nothing.
TEST_F(GridListCells, escapeOrAClickBesideTheListLeavesTheValueAsItWas)
{
    const struct
    {
        const char *fGesture;
        std::function<void()> fClose;
    } cases[] = {
        {"Escape", [] { xKeys({QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Escape")}); }},
        {"a click beside the list", [this] { xClick(fView->viewport(), cellCentre(1, 0)); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fGesture);
        fValues[1][1] = QStringLiteral("CA");
        xClick(fView->viewport(), cellCentre(1, 1));
        ASSERT_TRUE(xWaitFor([&] { return listDown(); }));
        c.fClose();
        ASSERT_TRUE(xWaitFor([&] { return !listDown(); }));
        EXPECT_EQ(fValues[1][1], QStringLiteral("CA"));
        EXPECT_TRUE(keyboardInGrid());
        QWidget *cell = fGrid->EditControl() ? fGrid->EditControl() : fView->viewport();
        xWheelDown(cell, cell == fView->viewport() ? cellCentre(1, 1) : cell->rect().center(), 2);
        if (fGrid->EditControl()) {
            EXPECT_EQ(fGrid->EditControl()->property("currentText").toString(), QStringLiteral("CA"));
        }
        xKeys({QStringLiteral("Escape")});
        ASSERT_TRUE(xWaitFor([&] { return !fGrid->IsEditing(); }));
        EXPECT_EQ(fValues[1][1], QStringLiteral("CA"));
        EXPECT_TRUE(keyboardInGrid());
    }
}

// With the arrow keys and Enter the highlighted code is chosen.
TEST_F(GridListCells, arrowsAndEnterInTheListChooseTheCode)
{
    xClick(fView->viewport(), cellCentre(0, 1));
    ASSERT_TRUE(xWaitFor([&] { return listDown(); }));
    // The list opens with its first code highlighted.
    xKeys({QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return")});
    ASSERT_TRUE(xWaitFor([&] { return !fValues[0][1].isEmpty(); }));
    EXPECT_EQ(fValues[0][1], QStringLiteral("QZ"));
    EXPECT_TRUE(keyboardInGrid());
}

// Tab and Shift+Tab pass a code cell by: its list may show, but nothing is chosen for it.
TEST_F(GridListCells, tabbingThroughACodeCellChangesNothing)
{
    fValues[1][1] = QStringLiteral("QZ");
    xClick(fView->viewport(), cellCentre(0, 2));
    ASSERT_TRUE(xWaitFor([&] { return fView->currentIndex() == fView->model()->index(0, 2); }));
    xKeys({QStringLiteral("shift+Tab")});
    ASSERT_TRUE(xWaitFor([&] { return fGrid->EditedColumn() && fGrid->EditedColumn()->Index() == 1; }));
    xKeys({QStringLiteral("shift+Tab")});
    ASSERT_TRUE(xWaitFor([&] { return fGrid->EditedColumn() && fGrid->EditedColumn()->Index() == 0; }));
    EXPECT_EQ(fValues[0][1], QString()) << "empty stays empty";
    // Forward over a cell that holds a code.
    xClick(fView->viewport(), cellCentre(1, 0));
    ASSERT_TRUE(xWaitFor([&] { return fView->currentIndex() == fView->model()->index(1, 0); }));
    xKeys({QStringLiteral("Tab")});
    ASSERT_TRUE(xWaitFor([&] { return fGrid->EditedColumn() && fGrid->EditedColumn()->Index() == 1; }));
    xKeys({QStringLiteral("Tab")});
    ASSERT_TRUE(xWaitFor([&] { return fGrid->EditedColumn() && fGrid->EditedColumn()->Index() == 2; }));
    EXPECT_EQ(fValues[1][1], QStringLiteral("QZ"));
    EXPECT_TRUE(keyboardInGrid());
}

// F2 and a code's first letter open a code cell as they open a text cell.
TEST_F(GridListCells, f2AndTypingOpenACodeCell)
{
    xClick(fView->viewport(), cellCentre(0, 1));
    ASSERT_TRUE(xWaitFor([&] { return listDown(); }));
    xKeys({QStringLiteral("Escape")});
    ASSERT_TRUE(xWaitFor([&] { return !listDown(); }));
    xKeys({QStringLiteral("F2")});
    ASSERT_TRUE(xWaitFor([&] { return listDown(); })) << "F2 opened no list";
    xKeys({QStringLiteral("Escape")});
    ASSERT_TRUE(xWaitFor([&] { return !listDown(); }));
    xType(QStringLiteral("Q"));
    ASSERT_TRUE(xWaitFor([&] { return openList() && openList()->currentText() == QStringLiteral("QZ"); }))
        << "typing a code's letter did not reach the cell";
    xKeys({QStringLiteral("Return")});
    ASSERT_TRUE(xWaitFor([&] { return fValues[0][1] == QStringLiteral("QZ"); })) << fValues[0][1].toStdString();
    EXPECT_TRUE(keyboardInGrid());
}

} // namespace
