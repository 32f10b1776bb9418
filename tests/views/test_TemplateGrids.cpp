/*
 * Tests of the Data Input and Logs template grid pages and of the data-entry pop-up, driven
 * through real Qt widgets. The fixture shows two empty tab widgets. start() attaches a tab syncer
 * to each and hands it the fixture's project. Tests add templates, columns and items before or
 * after start(), then read back tab captions, the text grid rows produce, the editors the grids
 * open, and the values stored on items or in the project stored() returns. Keys and clicks go to
 * whichever widget holds the keyboard, so the window activation the fixture and tests wait for is
 * needed for the key-driven checks.
 */
#include "ViewsFixture.h"
#include "frmDataEntryRow.h"
#include "vekTemplateGrids.h"

#include "core/vekCoreBlocks.h"
#include "core/vekSegments.h"
#include "images/vekImageContainer.h"
#include "logformats/vekTemplates.h"
#include "persistence/vekNumberFormat.h"
#include "widgets/vekGridKit.h"
#include "TestSupport.h"

#include <QComboBox>
#include <QMouseEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QGuiApplication>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>

namespace {

// A page syncer that is handed its project directly, as the project container would.
class TabSyncer : public TvTemplateTabSyncer
{
public:
    using TvTemplateTabSyncer::TvTemplateTabSyncer;
    using TvKRProjectChangeNotifier::setProject;
};

// Switches the format locale to German for as long as the object lives, so ',' is the decimal
// separator and '.' a group separator, then puts the previous locale back.
class DecimalComma
{
public:
    DecimalComma() { vSetFormatLocale(QLocale(QLocale::German, QLocale::Germany)); }
    // A local in the test body, so the locale is restored even when an ASSERT ends the test early.
    ~DecimalComma() { vSetFormatLocale(fSaved); }

private:
    // Member initialisers run before the constructor body, so this captures the locale in force
    // before the German one replaces it.
    const QLocale fSaved = vFormatLocale();
};

// The project of the views' fixture with its first image active, and a Data Input and a Logs page
// control, each with its tab syncer once start() has run.
class TemplateGrids : public ViewsTest
{
protected:
    // Activates the fixture's first image, so Data Input has that image's items to list. Both
    // pages are shown at a fixed size, so their grids have geometry for visualRect and grab.
    TemplateGrids()
    {
        fProject->ImageContainer().GoToImage(fImage);
        for (QTabWidget *pages : {&fLogsPages, &fInputPages}) {
            pages->resize(700, 300);
            pages->show();
        }
        // The Data Input window is activated last and waited for, so key events sent to the focus
        // widget reach it.
        fInputPages.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&fInputPages));
    }

    // Syncers are made only here, after a test has set up its templates and items, so the first
    // sync already sees them. Each gets the project through setProject, as the project container
    // would hand it over.
    void start()
    {
        fInput = std::make_unique<TabSyncer>(&fInputPages, TvTemplateGridPage::gpDataInput);
        fInput->setProject(fProject.get());
        fLogs = std::make_unique<TabSyncer>(&fLogsPages, TvTemplateGridPage::gpLogs);
        fLogs->setProject(fProject.get());
    }

    // The new template is tied to the fixture's marker of the given data type, which is the marker
    // point() and the item logs use too.
    TvTemplate *addTemplate(const QString &aName, TvDataMarker::TvDataType aKind)
    {
        return fProject->LogFormat().TemplateContainer().AddTemplate(aName, marker(aKind));
    }
    // Each manual column goes after the current last one, or first when there are none, so columns
    // come in call order. With DecimalComma active, a numeric column of 2 decimals shows a stored
    // "7" as "7,00".
    static TvTemplateColumn *addColumn(TvTemplate *aTemplate, const QString &aName, bool aNumeric = false,
                                       int aDecimals = 0)
    {
        const auto &columns = aTemplate->Columns();
        TvTemplateColumn *column = aTemplate->AddColumn(TvTemplateColumn::atManual, aName,
                                                        columns.IsEmpty() ? nullptr : columns[columns.Count() - 1]);
        column->setIsNumeric(aNumeric);
        column->setDecimalPlaces(aDecimals);
        return column;
    }

    // A list column over a new lookup table of the codes and descriptors given.
    TvTemplateColumn *addListColumn(TvTemplate *aTemplate, const QString &aName,
                                    std::initializer_list<std::pair<const char *, const char *>> aCodes)
    {
        // The lookup table is named after the column plus " codes". Each pair becomes one code
        // with its descriptor, and a combo editor then lists it as, say, "GR - Granite".
        TvLookupTable *table = fProject->LogFormat().LookupTableContainer().AddTable(aName + QStringLiteral(" codes"));
        for (const auto &[code, descriptor] : aCodes)
            table->AddTableValue(QString::fromLatin1(code), QString::fromLatin1(descriptor));
        TvTemplateColumn *column = addColumn(aTemplate, aName);
        column->setLookupTable(table);
        return column;
    }

    static QStringList captions(const QTabWidget &aPages)
    {
        QStringList list;
        for (int i = 0; i < aPages.count(); ++i)
            list << aPages.tabText(i);
        return list;
    }
    // The text the grid row gives for that column, as displayed. For a numeric column this is the
    // formatted value, not the stored text.
    static QString cell(const TvTemplateTabView &aTab, int aRow, int aColumn)
    {
        QString text;
        aTab.GridManager().Rows(aRow)->DoGetText(aColumn, text);
        return text;
    }
    // Names of the columns the grid shows, in order. Columns made invisible or filtered out by the
    // page do not appear.
    static QStringList columnNames(const TvTemplateTabView &aTab)
    {
        QStringList names;
        for (int i = 0; i < aTab.GridManager().ColCount(); ++i)
            names << aTab.GridManager().Columns(i)->Name();
        return names;
    }
    // aIndex counts the syncer's tab views. On Data Input, hidden markers have no tab, so the
    // index need not match the template's position.
    static TvTemplateTabView &tab(const TabSyncer &aSyncer, int aIndex) { return *aSyncer.TabViews()[aIndex]; }

    // Places a point of the fixture's point marker at aX on the segment, at the row's height. It
    // is deselected so that selection-based tests, such as the Logs delete test, start with
    // nothing selected.
    TvPointItem *point(TvSegment *aSegment, double aX)
    {
        TvPointItem *p = items().PointItemLog().PlacePointItem(marker(TvDataMarker::dmPoint), aSegment, {aX, kRowY});
        p->setSelected(false);
        return p;
    }

    // Declared before the syncers, so they are destroyed after them: a syncer never outlives the
    // tab widget it fills.
    QTabWidget fInputPages;
    QTabWidget fLogsPages;
    std::unique_ptr<TabSyncer> fInput;
    std::unique_ptr<TabSyncer> fLogs;
};

// Hiding a marker removes its tab from Data Input only. Adding a template re-syncs Logs, and a
// rename updates its caption in place.
TEST_F(TemplateGrids, tabsFollowTheTemplatesOnBothPagesAndHiddenMarkersHaveNoDataInputTab)
{
    addTemplate(QStringLiteral("Samples"), TvDataMarker::dmPoint);
    addTemplate(QStringLiteral("Joints"), TvDataMarker::dmStructure);
    addTemplate(QStringLiteral("Blocks"), TvDataMarker::dmCoreBlock);
    start();
    EXPECT_EQ(captions(fInputPages), (QStringList{"Samples", "Joints", "Blocks"}));

    // With Blocks current, hiding Joints in front of it moves Blocks from index 2 to 1, and the
    // current index follows.
    fInputPages.setCurrentIndex(2);
    marker(TvDataMarker::dmStructure)->setVisible(false);
    EXPECT_EQ(captions(fInputPages), (QStringList{"Samples", "Blocks"}));
    EXPECT_EQ(captions(fLogsPages), (QStringList{"Samples", "Joints", "Blocks"}));
    // The Data Input page keeps the place of the tab in front, within range; Logs starts at the first.
    EXPECT_EQ(fInputPages.currentIndex(), 1);
    // Blocks is current on Logs before Veins is added, which shows that the re-sync returns Logs
    // to its first tab.
    fLogsPages.setCurrentIndex(2);
    TvTemplate *later = addTemplate(QStringLiteral("Veins"), TvDataMarker::dmDiscreteInterval);
    EXPECT_EQ(fLogsPages.currentIndex(), 0);
    EXPECT_EQ(captions(fLogsPages), (QStringList{"Samples", "Joints", "Blocks", "Veins"}));
    later->setName(QStringLiteral("Vein log"));
    EXPECT_EQ(fLogsPages.tabText(3), QStringLiteral("Vein log"));

    // Closing the project removes every tab.
    fInput->setProject(nullptr);
    fLogs->setProject(nullptr);
    EXPECT_EQ(fInputPages.count(), 0);
    EXPECT_EQ(fLogsPages.count(), 0);
}

// a lies at x 300 and b at x 100 on fImage; c lies on fOtherImage. Core indices 1, 2 and 0 run
// against the x order, so the two pages' orderings differ.
TEST_F(TemplateGrids, dataInputRowsAreTheActiveImagesItemsAndLogsRowsEveryImagesInCoreOrder)
{
    TvTemplate *samples = addTemplate(QStringLiteral("Samples"), TvDataMarker::dmPoint);
    addColumn(samples, QStringLiteral("Rock"));
    TvSegment *here = segment(50, 350);
    TvSegment *there = segment(50, 350, fOtherImage);
    TvPointItem *a = point(here, 300);
    TvPointItem *b = point(here, 100);
    TvPointItem *c = point(there, 200);
    a->TemplateRow().setValueAtCol(samples->Columns()[0], QStringLiteral("a"));
    b->TemplateRow().setValueAtCol(samples->Columns()[0], QStringLiteral("b"));
    c->TemplateRow().setValueAtCol(samples->Columns()[0], QStringLiteral("c"));
    a->setCoreItemIdx(1);
    b->setCoreItemIdx(2);
    c->setCoreItemIdx(0);
    start();

    const auto rows = [this](const TvTemplateTabView &aTab) {
        QStringList list;
        for (int i = 0; i < aTab.GridManager().RowCount(); ++i)
            list << cell(aTab, i, 0);
        return list;
    };
    // Data Input: the image's items in element order (along the core); Logs: by core item index.
    EXPECT_EQ(rows(tab(*fInput, 0)), (QStringList{"b", "a"}));
    EXPECT_EQ(rows(tab(*fLogs, 0)), (QStringList{"c", "a", "b"}));

    // Changing the active image refills Data Input with only the other image's item.
    fProject->ImageContainer().GoToImage(fOtherImage);
    EXPECT_EQ(rows(tab(*fInput, 0)), (QStringList{"c"}));
    // Removing c empties Data Input, and Logs keeps the two items on fImage.
    items().PointItemLog().RemovePointItem(c);
    EXPECT_EQ(rows(tab(*fInput, 0)), QStringList{});
    EXPECT_EQ(rows(tab(*fLogs, 0)), (QStringList{"a", "b"}));
}

// Core segments are listed on Logs by core index, not by position along the image.
TEST_F(TemplateGrids, logsListCoreIntervalsByCoreIndex)
{
    TvTemplate *core = addTemplate(QStringLiteral("Core"), TvDataMarker::dmSegment);
    addColumn(core, QStringLiteral("Name"));
    const int indices[] = {3, 1, 2};
    for (int i = 0; i < 3; ++i) {
        // i from 0 to 2 gives segments 20–90, 120–190 and 220–290, laid out along the image with
        // core indices 3, 1 and 2. The Name cells hold the index, so Logs should read 1, 2, 3.
        TvSegment *s = segment(20 + 100 * i, 90 + 100 * i);
        s->setCoreIdx(indices[i]);
        s->TemplateRow().setValueAtCol(core->Columns()[0], QString::number(indices[i]));
    }
    start();
    const TvTemplateTabView &logs = tab(*fLogs, 0);
    ASSERT_EQ(logs.GridManager().RowCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(cell(logs, i, 0), QString::number(i + 1));
}

// Item rows read a numeric column's value in its decimals; a discrete interval's row shows what is
// stored, as typed.
TEST_F(TemplateGrids, numbersShowWithTheColumnsDecimalsInItemRowsAndAsStoredInDiscreteIntervalRows)
{
    // The expected texts below assume a decimal comma.
    DecimalComma decimalComma;
    TvTemplate *samples = addTemplate(QStringLiteral("Samples"), TvDataMarker::dmPoint);
    TvTemplate *veins = addTemplate(QStringLiteral("Veins"), TvDataMarker::dmDiscreteInterval);
    TvTemplateColumn *grade = addColumn(samples, QStringLiteral("Grade"), true, 2);
    TvTemplateColumn *width = addColumn(veins, QStringLiteral("Width"), true, 2);
    TvSegment *s = segment(50, 350);
    TvPointItem *p = point(s, 100);
    // The vein is placed at x 200 on the same segment as the point, so both are items of the
    // active image.
    TvDiscreteInterval *vein = items().DiscreteIntervalLog().PlaceInterval(marker(TvDataMarker::dmDiscreteInterval), s,
                                                                           RvFPoint{200, kRowY});
    start();

    // Each case gives a stored text, the text a numeric item row shows for it, and whether the
    // value is invalid (red).
    const struct
    {
        const char *fStored;
        const char *fShown;
        bool fRed;
    } cases[] = {
        {"1,23456", "1,23", false}, // the locale's decimal comma
        {"7", "7,00", false},
        {"0,5", "0,50", false},
        {"1.5", "1.5", true},       // a point is no decimal separator here: shown as stored, red
        {"1.000,5", "1.000,5", true}, // group separators make no number
        {"", "", false},
    };
    // Each text is stored on both the point and the vein, then checked on both pages. Page 0 is
    // Data Input and page 1 is Logs; tab 0 is Samples and tab 1 is Veins, following template
    // order.
    for (const auto &c : cases) {
        p->TemplateRow().setValueAtCol(grade, QString::fromLatin1(c.fStored));
        vein->getTemplateRow().setValueAtCol(width, QString::fromLatin1(c.fStored));
        for (int page = 0; page < 2; ++page) {
            const TvTemplateTabView &points = tab(page ? *fLogs : *fInput, 0);
            const TvTemplateTabView &intervals = tab(page ? *fLogs : *fInput, 1);
            EXPECT_EQ(cell(points, 0, 0), QString::fromLatin1(c.fShown)) << c.fStored << " page " << page;
            // The interval cell always shows the stored text, however the number reads.
            EXPECT_EQ(cell(intervals, 0, 0), QString::fromLatin1(c.fStored)) << c.fStored << " page " << page;
        }
        // Validity is kept on the row itself: a value is invalid when it does not read as a number
        // under the locale, and empty counts as valid.
        EXPECT_EQ(p->TemplateRow().ValidAtCol(grade), !c.fRed) << c.fStored;
        EXPECT_EQ(vein->getTemplateRow().ValidAtCol(width), !c.fRed) << c.fStored;
    }

    // An invalid cell is painted red under its text, a valid one is not.
    const TvTemplateTabView &points = tab(*fInput, 0);
    // Clears the current index so the cell is not drawn as current, grabs the viewport, and
    // samples the pixel 3 px inside the cell's right edge at mid-height. For example, a cell at x
    // 0–99 gives centre 49 plus 47, which is x 96.
    const auto centreColour = [&points] {
        QTableView *grid = points.Grid();
        grid->setCurrentIndex({});
        const QRect rect = grid->visualRect(grid->model()->index(0, 0));
        return grid->viewport()->grab().toImage().pixelColor(rect.center() + QPoint(rect.width() / 2 - 3, 0));
    };
    // The Samples tab must be the current one for its grid to be visible when grabbed.
    fInputPages.setCurrentIndex(0);
    // "x" is no number, so the cell is painted red.
    p->TemplateRow().setValueAtCol(grade, QStringLiteral("x"));
    EXPECT_EQ(centreColour(), QColor(255, 0, 0));
    p->TemplateRow().setValueAtCol(grade, QStringLiteral("2"));
    EXPECT_NE(centreColour(), QColor(255, 0, 0));
}

// Typing goes to the editor only; the value is stored and written once, when the edit ends.
TEST_F(TemplateGrids, gridEditsAreStoredAndWrittenWhenTheEditEndsNotPerKeystroke)
{
    // The decimal comma makes "2,5" a number, shown with the column's two decimals as "2,50".
    DecimalComma decimalComma;
    TvTemplate *samples = addTemplate(QStringLiteral("Samples"), TvDataMarker::dmPoint);
    TvTemplateColumn *grade = addColumn(samples, QStringLiteral("Grade"), true, 2);
    TvTemplateColumn *note = addColumn(samples, QStringLiteral("Note"));
    TvSegment *s = segment(50, 350);
    TvPointItem *p = point(s, 100);
    // A second point at x 200 gives a second row for Tab to move to.
    point(s, 200);
    start();
    TvGridManager &grid = tab(*fInput, 0).GridManager();
    // The row order follows the position along the core, so the first row is p, at x 100.
    TvGridRow *first = grid.Rows(0);
    ASSERT_EQ(first->DataAs<TvImageElement>(), p);

    // Looks p up by GUID in the project stored() returns. "<missing>" makes a lost item show up as
    // a failed comparison instead of a null dereference.
    const auto storedValue = [this, p](TvTemplateColumn *aColumn) {
        std::unique_ptr<TvKRProject> project = stored();
        TvPointItem *again = nullptr;
        project->ItemLogs().PointItemLog().FindByGUID(p->IDGUID(), again);
        return again ? again->TemplateRow().ValueAtCol(aColumn) : QStringLiteral("<missing>");
    };

    // Enter ends the edit: stored once, written at once.
    ASSERT_TRUE(grid.EditCell(first, grid.Columns(0)));
    // Counts p's transmissions from here on. Keystrokes alone must leave it at 0.
    TransmitCounter heard(p);
    QTest::keyClicks(grid.EditControl(), QStringLiteral("2,5"));
    EXPECT_EQ(heard.fCount, 0);
    EXPECT_EQ(p->TemplateRow().ValueAtCol(grade), QString());
    QTest::keyClick(grid.EditControl(), Qt::Key_Return);
    EXPECT_GT(heard.fCount, 0);
    EXPECT_EQ(p->TemplateRow().ValueAtCol(grade), QStringLiteral("2,5"));
    // The cell shows the value with two decimals, while the row keeps the typed "2,5".
    EXPECT_EQ(cell(tab(*fInput, 0), 0, 0), QStringLiteral("2,50"));
    EXPECT_EQ(storedValue(grade), QStringLiteral("2,5"));

    // Tab ends it too and moves on to the next editable cell.
    ASSERT_TRUE(grid.EditCell(first, grid.Columns(1)));
    QTest::keyClicks(grid.EditControl(), QStringLiteral("Fresh"));
    QTest::keyClick(grid.EditControl(), Qt::Key_Tab);
    EXPECT_EQ(storedValue(note), QStringLiteral("Fresh"));
    EXPECT_TRUE(grid.IsEditing());
    // The edit is still open after Tab, now on the second row.
    EXPECT_EQ(grid.EditedRow(), grid.Rows(1));

    // Escape puts back what the cell held: nothing is stored.
    grid.EndEdit();
    ASSERT_TRUE(grid.EditCell(first, grid.Columns(1)));
    TransmitCounter escaped(p);
    QTest::keyClicks(grid.EditControl(), QStringLiteral("Weathered"));
    QTest::keyClick(grid.EditControl(), Qt::Key_Escape);
    EXPECT_EQ(escaped.fCount, 0);
    EXPECT_EQ(p->TemplateRow().ValueAtCol(note), QStringLiteral("Fresh"));

    // The grid losing the focus ends the edit.
    ASSERT_TRUE(grid.EditCell(first, grid.Columns(1)));
    // Text columns edit in a QLineEdit. Selecting all makes the typed text replace "Fresh".
    QLineEdit *editor = qobject_cast<QLineEdit *>(grid.EditControl());
    ASSERT_TRUE(editor);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("Altered"));
    // Another window taking activation takes focus away from the grid, which ends the edit and
    // stores "Altered".
    QLineEdit elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
    EXPECT_FALSE(grid.IsEditing());
    EXPECT_EQ(storedValue(note), QStringLiteral("Altered"));

    // Automatic columns are never editable.
    TvTemplateColumn *depth = samples->AddColumn(TvTemplateColumn::atStdDepth, QStringLiteral("Depth"), note);
    ASSERT_EQ(grid.ColCount(), 3);
    EXPECT_EQ(grid.Columns(2)->DataAs<TvTemplateColumn>(), depth);
    EXPECT_FALSE(grid.EditCell(first, grid.Columns(2)));
}

// Ctrl+Space opens the editor of the focused cell where the user may type, and only there.
TEST_F(TemplateGrids, ctrlSpaceEditsTheFocusedManualCellOnlyOnDataInput)
{
    // Column 0 is the manual Rock column and column 1 the automatic Depth column. The same keys
    // are tried on both pages.
    TvTemplate *samples = addTemplate(QStringLiteral("Samples"), TvDataMarker::dmPoint);
    TvTemplateColumn *rock = addColumn(samples, QStringLiteral("Rock"));
    samples->AddColumn(TvTemplateColumn::atStdDepth, QStringLiteral("Depth"), rock);
    point(segment(50, 350), 100);
    start();
    for (TabSyncer *page : {fInput.get(), fLogs.get()}) {
        TvTemplateTabView &view = tab(*page, 0);
        // Each page sits in its own window, which is activated first so the key reaches that
        // page's grid.
        view.Grid()->window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.Grid()->window()));
        for (int column = 0; column < 2; ++column) {
            // Edits are ended both before and after the focus and current cell are set, so
            // IsEditing afterwards reflects the Ctrl+Space alone.
            view.GridManager().EndEdit();
            view.Grid()->setFocus();
            view.Grid()->setCurrentIndex(view.Grid()->model()->index(0, column));
            view.GridManager().EndEdit();
            QTest::keyClick(view.Grid(), Qt::Key_Space, Qt::ControlModifier);
            const bool editable = page == fInput.get() && column == 0;
            EXPECT_EQ(view.GridManager().IsEditing(), editable) << "column " << column;
        }
    }
}

// The combo lists codes with descriptors, but a pick stores only the code. Text that matches no
// code is stored as typed and marked invalid.
TEST_F(TemplateGrids, aListColumnStoresTheChosenCodeAndKeepsATypedTextThatIsNoCodeInRed)
{
    TvTemplate *samples = addTemplate(QStringLiteral("Samples"), TvDataMarker::dmPoint);
    TvTemplateColumn *rock = addListColumn(samples, QStringLiteral("Rock"), {{"GR", "Granite"}, {"BA", "Basalt"}});
    ASSERT_TRUE(rock->IsList());
    TvPointItem *p = point(segment(50, 350), 100);
    p->TemplateRow().setValueAtCol(rock, QStringLiteral("BA"));
    start();
    TvGridManager &grid = tab(*fInput, 0).GridManager();

    ASSERT_TRUE(grid.EditCell(grid.Rows(0), grid.Columns(0)));
    auto *combo = qobject_cast<QComboBox *>(grid.EditControl());
    ASSERT_TRUE(combo);
    // Taking the list up lets the Return below go to the combo itself.
    combo->hidePopup();
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(0), QStringLiteral("GR - Granite"));
    // The stored BA is the second code, so the editor opens on index 1.
    EXPECT_EQ(combo->currentIndex(), 1);
    combo->setCurrentIndex(0);
    QTest::keyClick(combo, Qt::Key_Return);
    EXPECT_EQ(p->TemplateRow().ValueAtCol(rock), QStringLiteral("GR"));
    EXPECT_TRUE(p->TemplateRow().ValidAtCol(rock));

    ASSERT_TRUE(grid.EditCell(grid.Rows(0), grid.Columns(0)));
    combo = qobject_cast<QComboBox *>(grid.EditControl());
    ASSERT_TRUE(combo);
    combo->hidePopup();
    // Select-all makes "SH" replace the current text instead of adding to it.
    combo->lineEdit()->selectAll();
    QTest::keyClicks(combo->lineEdit(), QStringLiteral("SH"));
    QTest::keyClick(combo, Qt::Key_Return);
    EXPECT_EQ(p->TemplateRow().ValueAtCol(rock), QStringLiteral("SH"));
    EXPECT_FALSE(p->TemplateRow().ValidAtCol(rock));
}

// A double click on a code cell leaves its editor open, as on any other cell where the user may
// type: the drop-down the first click opened does not take the edit away with it. An automatic
// column stays closed to a double click as to a click.
TEST_F(TemplateGrids, aDoubleClickOnACodeCellOpensItsEditor)
{
    TvTemplate *samples = addTemplate(QStringLiteral("Samples"), TvDataMarker::dmPoint);
    TvTemplateColumn *rock = addListColumn(samples, QStringLiteral("Rock"), {{"GR", "Granite"}, {"BA", "Basalt"}});
    samples->AddColumn(TvTemplateColumn::atStdDepth, QStringLiteral("Depth"), rock);
    point(segment(50, 350), 100);
    start();
    TvTemplateTabView &view = tab(*fInput, 0);
    TvGridManager &grid = view.GridManager();
    view.Grid()->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.Grid()->window()));
    // Ends any open edit, double-clicks the centre of row 0's cell in the given column, and
    // processes events so the editor and its list have settled before the checks.
    const auto doubleClick = [&](int aColumn) {
        grid.EndEdit();
        vDoubleClick(view.Grid()->viewport(), Qt::LeftButton, {},
                     view.Grid()->visualRect(view.Grid()->model()->index(0, aColumn)).center());
        QApplication::processEvents();
    };

    doubleClick(0);
    ASSERT_TRUE(grid.IsEditing());
    EXPECT_EQ(grid.EditedColumn(), grid.Columns(0));
    auto *combo = qobject_cast<QComboBox *>(grid.EditControl());
    ASSERT_NE(combo, nullptr);
    EXPECT_TRUE(combo->isVisible());
    // The keyboard goes to the editor or to its list.
    QWidget *focus = QApplication::focusWidget();
    EXPECT_TRUE(focus == combo || focus == combo->view()) << (focus ? focus->metaObject()->className() : "none");

    // On a desktop the double click's second press lands beside the list the first click dropped
    // down, and the list closes before the double click comes: the editor takes the keyboard, with
    // its list down again.
    combo->hidePopup();
    ASSERT_TRUE(grid.IsEditing());
    // The bare double-click event, with no presses before it, is aimed at the same cell centre.
    // The position is given in both viewport and global coordinates.
    const QPoint cell = view.Grid()->visualRect(view.Grid()->model()->index(0, 0)).center();
    QMouseEvent doubleClick0(QEvent::MouseButtonDblClick, cell, view.Grid()->viewport()->mapToGlobal(cell),
                             Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.Grid()->viewport(), &doubleClick0);
    QApplication::processEvents();
    ASSERT_TRUE(grid.IsEditing());
    EXPECT_EQ(grid.EditControl(), combo);
    focus = QApplication::focusWidget();
    EXPECT_TRUE(focus == combo || focus == combo->view()) << (focus ? focus->metaObject()->className() : "none");
    EXPECT_TRUE(combo->view()->isVisible()) << "the list is down again";

    // Column 1 is the automatic Depth column, which opens no editor.
    doubleClick(1);
    EXPECT_FALSE(grid.IsEditing());
}

// Letters typed on a closed code cell open it with the list narrowed to the codes they begin, in small
// or capital letters; Tab stores the code the letters spell in its own letters, as a pick would, and a
// text that spells no code is kept as typed (red). Keys go where the keyboard is: to the list while it
// is down, as the user's do.
TEST_F(TemplateGrids, typedLettersNarrowTheCodeListAndACodeTypedInSmallLettersIsStoredAsTheCode)
{
    // G begins two codes, GR and GB, so one letter leaves a choice, and "gx" begins none.
    TvTemplate *samples = addTemplate(QStringLiteral("Samples"), TvDataMarker::dmPoint);
    TvTemplateColumn *rock = addListColumn(
        samples, QStringLiteral("Rock"), {{"GR", "Granite"}, {"BA", "Basalt"}, {"GB", "Gabbro"}, {"SH", "Shale"}});
    TvPointItem *p = point(segment(50, 350), 100);
    start();
    TvTemplateTabView &view = tab(*fInput, 0);
    TvGridManager &grid = view.GridManager();
    view.Grid()->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.Grid()->window()));
    // Each letter goes to the active popup's focus widget when a list is down, and to the focused
    // widget otherwise. A failed ASSERT inside the lambda only returns from the lambda.
    const auto type = [](const QString &aText) {
        for (const QChar c : aText) {
            QWidget *popup = QApplication::activePopupWidget();
            QWidget *target = popup ? popup->focusWidget() : QApplication::focusWidget();
            ASSERT_NE(target, nullptr);
            QTest::keyClick(target, c.toLatin1());
        }
    };
    const auto key = [](Qt::Key aKey) {
        QWidget *popup = QApplication::activePopupWidget();
        QTest::keyClick(popup ? popup->focusWidget() : QApplication::focusWidget(), aKey);
    };
    // The codes the dropped-down list shows, and the one it highlights.
    const auto offered = [&grid] {
        QStringList codes;
        auto *combo = qobject_cast<QComboBox *>(grid.EditControl());
        auto *list = combo ? qobject_cast<QListView *>(combo->view()) : nullptr;
        if (!list || !list->isVisible())
            return QStringList{QStringLiteral("<no list>")};
        for (int i = 0; i < combo->count(); ++i)
            if (!list->isRowHidden(i))
                codes << (combo->itemData(i).toString() + (list->currentIndex().row() == i ? QStringLiteral("*") : QString()));
        return codes;
    };
    // Example: "g" narrows the list to GR and GB with GR highlighted, yet Tab stores "g" as typed
    // and invalid, because "g" alone spells no code. "Ba" is stored as "BA".
    const struct
    {
        const char *fTyped;
        QStringList fOffered; // after the letters, "*" marking the highlighted code
        const char *fStored;  // after Tab
        bool fValid;
    } cases[] = {
        {"g", {"GR*", "GB"}, "g", false},
        {"gb", {"GB*"}, "GB", true},
        {"sh", {"SH*"}, "SH", true},
        {"Ba", {"BA*"}, "BA", true},
        {"gx", {"<no list>"}, "gx", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fTyped);
        // Each case starts on a closed cell with the grid focused and row 0, column 0 current, so
        // the first letter opens the editor.
        grid.EndEdit();
        view.Grid()->setFocus();
        view.Grid()->setCurrentIndex(view.Grid()->model()->index(0, 0));
        type(QString::fromLatin1(c.fTyped));
        ASSERT_TRUE(grid.IsEditing());
        EXPECT_EQ(offered(), c.fOffered);
        key(Qt::Key_Tab);
        // Tab may open an edit on another cell; only an edit still on column 0 counts as a
        // failure.
        EXPECT_FALSE(grid.IsEditing() && grid.EditedColumn() == grid.Columns(0)) << "Tab left the cell open";
        EXPECT_EQ(p->TemplateRow().ValueAtCol(rock), QLatin1String(c.fStored));
        EXPECT_EQ(p->TemplateRow().ValidAtCol(rock), c.fValid);
    }
}

// Hidden is made invisible, so Data Input starts with Rock and Depth. The user-defined-only switch
// hides the automatic Depth column on Data Input alone.
TEST_F(TemplateGrids, userDefinedColumnsOnlyHidesAutomaticColumnsOnDataInputUntilAnotherProjectOpens)
{
    TvTemplate *samples = addTemplate(QStringLiteral("Samples"), TvDataMarker::dmPoint);
    TvTemplateColumn *rock = addColumn(samples, QStringLiteral("Rock"));
    samples->AddColumn(TvTemplateColumn::atStdDepth, QStringLiteral("Depth"), rock);
    TvTemplateColumn *hidden = addColumn(samples, QStringLiteral("Hidden"));
    hidden->setVisible(false);
    start();
    EXPECT_EQ(columnNames(tab(*fInput, 0)), (QStringList{"Rock", "Depth"}));
    fInput->setShowUserDefinedColumnsOnly(true);
    EXPECT_EQ(columnNames(tab(*fInput, 0)), (QStringList{"Rock"}));
    EXPECT_EQ(columnNames(tab(*fLogs, 0)), (QStringList{"Rock", "Depth"}));
    // On Logs nothing is editable.
    EXPECT_FALSE(tab(*fLogs, 0).GridManager().Columns(0)->IsTabStop());

    // Closing and reopening the project on Data Input clears the switch and brings Depth back.
    fInput->setProject(nullptr);
    fInput->setProject(fProject.get());
    EXPECT_FALSE(fInput->ShowUserDefinedColumnsOnly());
    EXPECT_EQ(columnNames(tab(*fInput, 0)), (QStringList{"Rock", "Depth"}));
}

// Closing the project lets go of every template and marker both pages followed: each link that ends
// is struck off the page's list of followed radios while the page walks that list.
TEST_F(TemplateGrids, closingTheProjectLetsGoOfEveryTemplateAndMarkerItFollowed)
{
    // One template per data type listed, each on the fixture's marker of that type.
    std::vector<TvTemplate *> templates;
    for (const auto &[name, kind] : {std::pair{"Notes", TvDataMarker::dmFree}, {"Samples", TvDataMarker::dmPoint},
                                     {"Joints", TvDataMarker::dmStructure}, {"Veins", TvDataMarker::dmDiscreteInterval},
                                     {"Blocks", TvDataMarker::dmCoreBlock}, {"Gaps", TvDataMarker::dmSpacer}})
        templates.push_back(addTemplate(QString::fromLatin1(name), kind));
    start();
    ASSERT_EQ(fInputPages.count(), 6);
    ASSERT_EQ(fLogsPages.count(), 6);

    // The second round closes a project the pages reopened, so the links made on reopening must
    // end as well.
    for (int round = 0; round < 2; ++round) {
        fInput->setProject(nullptr);
        fLogs->setProject(nullptr);
        EXPECT_EQ(fInputPages.count(), 0);
        EXPECT_EQ(fLogsPages.count(), 0);
        for (TvTemplate *aTemplate : templates)
            for (const TvRadio *page : {static_cast<TvRadio *>(fInput.get()), static_cast<TvRadio *>(fLogs.get())}) {
                EXPECT_FALSE(aTemplate->HasListener(page)) << aTemplate->Name().toStdString();
                EXPECT_FALSE(aTemplate->DataMarker()->HasListener(page)) << aTemplate->Name().toStdString();
            }
        // What the closed project does next is none of the pages' business.
        templates[1]->setName(QStringLiteral("Samples again"));
        EXPECT_EQ(fLogsPages.count(), 0);
        fInput->setProject(fProject.get());
        fLogs->setProject(fProject.get());
        EXPECT_EQ(fInputPages.count(), 6);
        // The reopened Logs page reads the new name. The old name is then put back, so the second
        // round starts where the first did.
        EXPECT_EQ(captions(fLogsPages)[1], QStringLiteral("Samples again"));
        templates[1]->setName(QStringLiteral("Samples"));
    }
}

// Only the user's choice of a tab says which marker to place; the program's own tab changes do not.
TEST_F(TemplateGrids, onlyTheUsersChoiceOfATabChoosesTheMarkerToPlace)
{
    // Tabs are changed by SetActiveTab, by a hide, by an added template and by a close and reopen,
    // and none of these may report a choice. Only the mouse click at the end may.
    addTemplate(QStringLiteral("Samples"), TvDataMarker::dmPoint);
    addTemplate(QStringLiteral("Joints"), TvDataMarker::dmStructure);
    addTemplate(QStringLiteral("Veins"), TvDataMarker::dmDiscreteInterval);
    start();
    std::vector<TvDataMarker *> chosen;
    fInput->SetOnUserChoseDataMarker([&chosen](TvDataMarker *aMarker) { chosen.push_back(aMarker); });

    fInput->SetActiveTab(marker(TvDataMarker::dmDiscreteInterval));
    EXPECT_EQ(fInputPages.currentIndex(), 2);
    // dmFree has no template here, so no tab matches it.
    fInput->SetActiveTab(marker(TvDataMarker::dmFree)); // no tab: the first
    EXPECT_EQ(fInputPages.currentIndex(), 0);
    fInputPages.setCurrentIndex(2);
    // Discards anything the program's own tab changes above reported, so only the changes below
    // are checked.
    chosen.clear();
    marker(TvDataMarker::dmStructure)->setVisible(false); // a re-sync moves the tab in front
    addTemplate(QStringLiteral("Blocks"), TvDataMarker::dmCoreBlock);
    fInput->setProject(nullptr);
    fInput->setProject(fProject.get());
    EXPECT_TRUE(chosen.empty());

    QTabBar *bar = fInputPages.tabBar();
    // Clicks a tab other than the current one, so the click changes the tab: tab 0 when tab 1 is
    // current, otherwise tab 1.
    const int target = fInputPages.currentIndex() == 1 ? 0 : 1;
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(target).center());
    ASSERT_EQ(fInputPages.currentIndex(), target);
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0], tab(*fInput, target).DataMarker());
}

// A marker owned by the test is freed while a template still points at it. The template's marker
// becomes null, Data Input drops its tab, and Logs keeps the tab empty.
TEST_F(TemplateGrids, aTemplateWhoseMarkerWasFreedIsHiddenOnDataInputAndPlainOnLogs)
{
    auto loose = std::make_unique<TvDataMarker>();
    loose->setDataType(TvDataMarker::dmPoint);
    loose->setVisible(true);
    TvTemplate *orphan = addTemplate(QStringLiteral("Orphan"), TvDataMarker::dmPoint);
    addColumn(orphan, QStringLiteral("Rock"));
    // The Orphan template now uses the loose marker, while point() still places items of the
    // fixture's point marker.
    orphan->setDataMarker(loose.get());
    addTemplate(QStringLiteral("Joints"), TvDataMarker::dmStructure);
    point(segment(50, 350), 100);
    start();
    ASSERT_EQ(captions(fInputPages), (QStringList{"Orphan", "Joints"}));

    loose.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(orphan->DataMarker(), nullptr);
    EXPECT_EQ(captions(fInputPages), (QStringList{"Joints"}));
    ASSERT_EQ(captions(fLogsPages), (QStringList{"Orphan", "Joints"}));
    EXPECT_EQ(tab(*fLogs, 0).GridManager().RowCount(), 0);
    EXPECT_EQ(tab(*fLogs, 0).DataMarker(), nullptr);
    // The page keeps working on what remains.
    orphan->setName(QStringLiteral("Orphaned"));
    EXPECT_EQ(captions(fLogsPages), (QStringList{"Orphaned", "Joints"}));
    // Paints the Logs page while one of its tabs has a null marker.
    fLogsPages.grab();
}

// Logs' Samples tab covers points on both images. Selecting all and deleting removes both points,
// while the joint of another marker stays.
TEST_F(TemplateGrids, logsSelectAndDeleteEveryItemOfTheTabsMarkerOnEveryImage)
{
    addColumn(addTemplate(QStringLiteral("Samples"), TvDataMarker::dmPoint), QStringLiteral("Rock"));
    addTemplate(QStringLiteral("Joints"), TvDataMarker::dmStructure);
    point(segment(50, 350), 100);
    point(segment(50, 350, fOtherImage), 100);
    TvStructure *joint = items().StructureLog().PlaceStructure(marker(TvDataMarker::dmStructure), fImage, {150, kRowY});
    joint->setSelected(false);
    start();

    EXPECT_TRUE(fLogs->CanSelectAll());
    EXPECT_FALSE(fLogs->CanDeleteSelected());
    // Nothing is selected yet, because point() and the joint above leave their items unselected.
    fLogs->DeleteSelected(); // nothing selected: nothing goes
    EXPECT_EQ(items().PointItemLog().Count(), 2);
    fLogs->SelectAll();
    EXPECT_FALSE(fLogs->CanSelectAll());
    EXPECT_TRUE(fLogs->CanSelectNone());
    // Counts the point log's transmissions: one for the whole deletion, not one per item.
    TransmitCounter heard(&items().PointItemLog());
    fLogs->DeleteSelected();
    EXPECT_EQ(heard.fCount, 1);
    EXPECT_EQ(items().PointItemLog().Count(), 0);
    EXPECT_EQ(items().StructureLog().Count(), 1);
    EXPECT_EQ(tab(*fLogs, 0).GridManager().RowCount(), 0);
    // The deletion is also written: the stored project has no points left either.
    EXPECT_EQ(stored()->ItemLogs().PointItemLog().Count(), 0);
    EXPECT_FALSE(fLogs->CanSelectAll() && fLogs->CanSelectNone());

    // With the project closed there is no tab: nothing can be selected, and SelectAll does
    // nothing.
    fLogs->setProject(nullptr);
    EXPECT_FALSE(fLogs->CanSelectAll());
    fLogs->SelectAll(); // without a tab: nothing happens
}

TEST_F(TemplateGrids, aDoubleClickOnALogsRowShowsItsItemOnDataInputAndKeepsTheLogsTab)
{
    // Joints comes first, so Samples is Logs tab 1. One point lies on fOtherImage, the other is
    // moved off any image, and the point marker is hidden.
    addTemplate(QStringLiteral("Joints"), TvDataMarker::dmStructure);
    addColumn(addTemplate(QStringLiteral("Samples"), TvDataMarker::dmPoint), QStringLiteral("Rock"));
    TvPointItem *there = point(segment(50, 350, fOtherImage), 100);
    TvPointItem *nowhere = point(segment(50, 350), 200);
    nowhere->setImage(nullptr);
    marker(TvDataMarker::dmPoint)->setVisible(false);
    start();
    std::vector<TvDataMarker *> shown;
    fLogs->SetOnShowOnDataInput([&](TvDataMarker *aMarker) {
        shown.push_back(aMarker);
        fLogsPages.setCurrentIndex(0); // as the Data Input page would do to its own tabs
    });
    fLogsPages.setCurrentIndex(1);
    TvGridManager &grid = tab(*fLogs, 1).GridManager();
    ASSERT_EQ(grid.RowCount(), 2);
    // The grid's row order is not fixed here, so the row holding the point on fOtherImage is
    // looked up.
    const int rowThere = grid.Rows(0)->DataAs<TvImageElement>() == there ? 0 : 1;
    QTableView *view = tab(*fLogs, 1).Grid();
    const auto doubleClick = [&](int aRow) {
        const QPoint at = view->visualRect(view->model()->index(aRow, 0)).center();
        vDoubleClick(view->viewport(), Qt::LeftButton, {}, at);
    };

    // The item with no image: nothing is reported, the active image stays, and the marker stays
    // hidden.
    doubleClick(1 - rowThere);
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(fProject->ImageContainer().ActiveImage(), fImage);
    EXPECT_FALSE(marker(TvDataMarker::dmPoint)->Visible());

    // The callback moves Logs to tab 0, and the check at the end shows that Logs is back on tab 1
    // afterwards.
    doubleClick(rowThere);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], marker(TvDataMarker::dmPoint));
    EXPECT_EQ(fProject->ImageContainer().ActiveImage(), fOtherImage);
    EXPECT_TRUE(marker(TvDataMarker::dmPoint)->Visible());
    EXPECT_EQ(fLogsPages.currentIndex(), 1);
}

// --- The data-entry pop-up --------------------------------------------------------------------

class DataEntryRow : public TemplateGrids
{
protected:
    // In the form, each row is one template column: column 0 holds its name and column 1 its
    // value.
    static QString text(Tfrm_DataEntryRow &aForm, int aRow, int aColumn)
    {
        QString t;
        aForm.GridManager().Rows(aRow)->DoGetText(aColumn, t);
        return t;
    }
};

// Rows come from the user-defined columns of every template on the point marker, Grade then
// Colour, and leave out automatic Depth. "3.14159" in a one-decimal column reads "3.1", and a text
// that reads as no number is shown as stored.
TEST_F(DataEntryRow, showsTheUserDefinedColumnsOfEveryTemplateOfTheItemsMarker)
{
    TvTemplate *samples = addTemplate(QStringLiteral("Samples"), TvDataMarker::dmPoint);
    TvTemplateColumn *grade = addColumn(samples, QStringLiteral("Grade"), true, 1);
    samples->AddColumn(TvTemplateColumn::atStdDepth, QStringLiteral("Depth"), grade);
    TvTemplate *more = addTemplate(QStringLiteral("More"), TvDataMarker::dmPoint);
    addColumn(more, QStringLiteral("Colour"));
    TvTemplate *computed = addTemplate(QStringLiteral("Computed"), TvDataMarker::dmStructure);
    computed->AddColumn(TvTemplateColumn::atStdDepth, QStringLiteral("Depth"), nullptr);
    TvSegment *s = segment(50, 350);
    TvPointItem *p = point(s, 100);
    p->TemplateRow().setValueAtCol(grade, QStringLiteral("3.14159"));

    Tfrm_DataEntryRow form(nullptr, fProject.get());
    form.setImageElement(p);
    ASSERT_TRUE(form.HasRows());
    ASSERT_EQ(form.GridManager().RowCount(), 2);
    EXPECT_EQ(text(form, 0, 0), QStringLiteral("Grade"));
    EXPECT_EQ(text(form, 0, 1), QStringLiteral("3.1"));
    EXPECT_EQ(text(form, 1, 0), QStringLiteral("Colour"));
    p->TemplateRow().setValueAtCol(grade, QStringLiteral("n/a"));
    EXPECT_EQ(text(form, 0, 1), QStringLiteral("n/a"));

    // Only computed columns, or no template at all: no window.
    Tfrm_DataEntryRow none(nullptr, fProject.get());
    // The structure marker's only template has just the automatic Depth column, so there is
    // nothing to enter.
    none.setImageElement(items().StructureLog().PlaceStructure(marker(TvDataMarker::dmStructure), fImage, {150, kRowY}));
    EXPECT_FALSE(none.HasRows());
    Tfrm_DataEntryRow untemplated(nullptr, fProject.get());
    // No template uses the discrete-interval marker, so there are no rows.
    untemplated.setDiscreteInterval(
        items().DiscreteIntervalLog().PlaceInterval(marker(TvDataMarker::dmDiscreteInterval), s, RvFPoint{200, kRowY}));
    EXPECT_FALSE(untemplated.HasRows());
}

// The interval's fill is picked from a code list, and its note is typed. The typed note reaches
// the row only when Done ends the open edit, and the stored project then holds both.
TEST_F(DataEntryRow, editsAreStoredInTheIntervalsRowAndWrittenWhenTheEditEnds)
{
    TvTemplate *veins = addTemplate(QStringLiteral("Veins"), TvDataMarker::dmDiscreteInterval);
    TvTemplateColumn *fill = addListColumn(veins, QStringLiteral("Fill"), {{"QZ", "Quartz"}, {"CA", "Calcite"}});
    TvTemplateColumn *note = addColumn(veins, QStringLiteral("Note"));
    TvDiscreteInterval *vein = items().DiscreteIntervalLog().PlaceInterval(
        marker(TvDataMarker::dmDiscreteInterval), segment(50, 350), RvFPoint{200, kRowY});

    Tfrm_DataEntryRow form(nullptr, fProject.get());
    form.setDiscreteInterval(vein);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    TvGridManager &grid = form.GridManager();
    ASSERT_EQ(grid.RowCount(), 2);
    EXPECT_FALSE(grid.EditCell(grid.Rows(0), grid.Columns(0))); // the names are not edited

    // Row 0 is Fill; its value column opens a combo of the two codes.
    ASSERT_TRUE(grid.EditCell(grid.Rows(0), grid.Columns(1)));
    auto *combo = qobject_cast<QComboBox *>(grid.EditControl());
    ASSERT_TRUE(combo);
    combo->hidePopup();
    EXPECT_EQ(combo->itemText(1), QStringLiteral("CA - Calcite"));
    combo->setCurrentIndex(1);
    QTest::keyClick(combo, Qt::Key_Return);
    EXPECT_EQ(vein->getTemplateRow().ValueAtCol(fill), QStringLiteral("CA"));

    ASSERT_TRUE(grid.EditCell(grid.Rows(1), grid.Columns(1)));
    TransmitCounter heard(&vein->StartPoint());
    QTest::keyClicks(grid.EditControl(), QStringLiteral("thin"));
    EXPECT_EQ(vein->getTemplateRow().ValueAtCol(note), QString());
    // Closing the window with the edit open keeps what was typed.
    form.DoneButton()->click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(vein->getTemplateRow().ValueAtCol(note), QStringLiteral("thin"));

    // The written project must hold both values for the vein, found by its GUID.
    std::unique_ptr<TvKRProject> project = stored();
    TvDiscreteInterval *again = nullptr;
    ASSERT_TRUE(project->ItemLogs().DiscreteIntervalLog().FindByGUID(vein->IDGUID(), again));
    EXPECT_EQ(again->getTemplateRow().ValueAtCol(fill), QStringLiteral("CA"));
    EXPECT_EQ(again->getTemplateRow().ValueAtCol(note), QStringLiteral("thin"));
}

// The keyboard leaves the window as it does any dialog: Tab from the last value goes on to Done, Shift+Tab
// comes back into the values; Escape first ends the open cell's edit, keeping the stored value, and
// only an Escape on no open cell closes the window. Keys go where the keyboard is, as the user's do.
TEST_F(DataEntryRow, tabFromTheLastValueReachesDoneAndEscapeClosesTheOpenCellBeforeTheWindow)
{
    // Note starts as "fresh". Keys go to the focused widget, so this checks where the keyboard
    // actually moves.
    TvTemplate *samples = addTemplate(QStringLiteral("Samples"), TvDataMarker::dmPoint);
    TvTemplateColumn *rock = addListColumn(samples, QStringLiteral("Rock"), {{"GR", "Granite"}, {"BA", "Basalt"}});
    TvTemplateColumn *note = addColumn(samples, QStringLiteral("Note"));
    TvPointItem *p = point(segment(50, 350), 100);
    p->TemplateRow().setValueAtCol(note, QStringLiteral("fresh"));

    Tfrm_DataEntryRow form(nullptr, fProject.get());
    form.setImageElement(p);
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    TvGridManager &grid = form.GridManager();
    QTableView *view = form.Grid();
    // Sends a key to the focused widget. A failed ASSERT here only returns from the lambda.
    const auto key = [](int aKey, Qt::KeyboardModifiers aModifiers = {}) {
        QWidget *focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, Qt::Key(aKey), aModifiers);
    };
    // True when the grid or a widget inside it, such as an open editor, has the focus.
    const auto inGrid = [view] {
        QWidget *focus = QApplication::focusWidget();
        return focus && (focus == view || view->isAncestorOf(focus));
    };

    // The window opens with the keyboard on the first value; Tab opens the second (the last) one.
    ASSERT_TRUE(inGrid());
    // Focus starts on row 0's value, the Rock code, so Tab opens row 1, the Note.
    ASSERT_EQ(view->currentIndex(), view->model()->index(0, 1));
    key(Qt::Key_Tab);
    ASSERT_TRUE(grid.IsEditing());
    ASSERT_EQ(grid.EditedRow(), grid.Rows(1));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("open joint"));
    key(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), form.DoneButton()) << "Tab stayed on the last value";
    EXPECT_FALSE(grid.IsEditing());
    // Leaving the last value by Tab stored the edit, and the window stayed up.
    EXPECT_EQ(p->TemplateRow().ValueAtCol(note), QStringLiteral("open joint"));
    EXPECT_TRUE(form.isVisible());
    // And back: Shift+Tab from Done returns to the values.
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(inGrid()) << "Shift+Tab from Done went to " << QApplication::focusWidget()->metaObject()->className();

    // Escape on an open text cell: the typed text goes, the stored value stays, the window stays.
    ASSERT_TRUE(grid.EditCell(grid.Rows(1), grid.Columns(1)));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("weathered"));
    key(Qt::Key_Escape);
    EXPECT_FALSE(grid.IsEditing());
    EXPECT_TRUE(form.isVisible()) << "Escape on an open cell closed the window";
    EXPECT_EQ(p->TemplateRow().ValueAtCol(note), QStringLiteral("open joint"));
    EXPECT_TRUE(inGrid());

    // The same on a code cell whose list is down: the first Escape takes the list up, the second ends
    // the edit, the third closes the window.
    ASSERT_TRUE(grid.EditCell(grid.Rows(0), grid.Columns(1)));
    ASSERT_TRUE(qobject_cast<QComboBox *>(grid.EditControl()));
    // The first Escape takes the list up and the second ends the edit. Neither may close the
    // window.
    for (int escape = 1; escape <= 2; ++escape) {
        key(Qt::Key_Escape);
        EXPECT_TRUE(form.isVisible()) << "Escape " << escape << " closed the window";
    }
    EXPECT_FALSE(grid.IsEditing());
    // Nothing was picked, so Rock keeps its empty value.
    EXPECT_EQ(p->TemplateRow().ValueAtCol(rock), QString());
    key(Qt::Key_Escape);
    EXPECT_FALSE(form.isVisible()) << "Escape on no open cell left the window up";
}

// The pop-up opens in the program's font beside the item it edits, below it or, at the foot of the
// screen, above it: never over the item, and wholly on the screen wherever the item lies.
TEST_F(DataEntryRow, opensBesideItsItemWhollyOnTheScreenInTheProgramsFont)
{
    TvTemplate *samples = addTemplate(QStringLiteral("Samples"), TvDataMarker::dmPoint);
    addColumn(samples, QStringLiteral("Rock"));
    TvPointItem *p = point(segment(50, 350), 100);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // fAt is the centre of the item on the screen, and fBelow says whether the form should open
    // below the item or above it.
    struct Case
    {
        const char *fWhere;
        QPoint fAt;
        bool fBelow;
    };
    // Points near each corner, an edge, the middle and near the bottom. Near the bottom, or 40 px
    // above it, there is no room below, so the form must open above.
    const Case cases[] = {
        {"top left", screen.topLeft() + QPoint(5, 5), true},
        {"middle", screen.center(), true},
        {"right edge", QPoint(screen.right() - 3, screen.top() + 100), true},
        {"bottom right", screen.bottomRight() - QPoint(5, 5), false},
        {"foot of the screen", QPoint(screen.center().x(), screen.bottom() - 40), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fWhere);
        Tfrm_DataEntryRow form(nullptr, fProject.get());
        form.setImageElement(p);
        // A 24 × 24 square centred on fAt; for example, fAt (500, 400) gives x 488–511 and y
        // 388–411.
        const QRect item(c.fAt - QPoint(12, 12), QSize(24, 24));
        form.setAnchor(item);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        // The frame geometry includes the title bar, so the whole window must lie on the screen
        // and clear of the item.
        const QRect shown = form.frameGeometry();
        EXPECT_TRUE(screen.contains(shown)) << "off the screen";
        EXPECT_FALSE(shown.intersects(item)) << "over the item";
        if (c.fBelow)
            EXPECT_GT(shown.top(), item.bottom());
        else
            EXPECT_LT(shown.bottom(), item.top());
        // The form takes at most half the screen's height, and its grid uses the application font
        // with rows at least one line high.
        EXPECT_LE(form.height(), screen.height() / 2);
        EXPECT_EQ(form.Grid()->font(), QApplication::font());
        EXPECT_GE(form.Grid()->rowHeight(0), form.Grid()->fontMetrics().height());
    }

    // An unanchored form checks the title, column widths and headers.
    Tfrm_DataEntryRow form(nullptr, fProject.get());
    form.setImageElement(p);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Data Entry"));
    const int clientWidth = form.Grid()->viewport()->width();
    // Column widths come from the viewport width. For a viewport 400 px wide, the name column is
    // 400/2 − 20 = 180 and the value column is 400 − 180 − 20 = 200.
    EXPECT_EQ(form.Grid()->columnWidth(0), clientWidth / 2 - 20);
    EXPECT_EQ(form.Grid()->columnWidth(1), clientWidth - (clientWidth / 2 - 20) - 20);
    EXPECT_EQ(form.Grid()->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Column name"));
    EXPECT_EQ(form.Grid()->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Value"));
}

} // namespace
