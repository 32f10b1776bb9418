#include "AppFixture.h"
#include "XInput.h"

#include "HelpFiles.h"
#include "frmDataEntryRow.h"
#include "frmProjectCreateNew.h"
#include "frmTabDataInput.h"
#include "vekDataInputGrids.h"
#include "vekTemplateGrids.h"
#include "core/vekCoreBlocks.h"
#include "items/vekItemLogs.h"
#include "items/vekStructures.h"
#include "widgets/vekGridKit.h"
#include "widgets/vekTKEdit.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>

#include <tuple>

namespace {

const QString cProgramDir = QStringLiteral(KESTRANE_PROGRAM_DIR);

// The real main window on the desktop: a project of the example log format with two rectified tray
// photographs, Data Input open on the first. Logging is done with the pointer and the keyboard
// through the X server, as a geologist does it.
class DesktopLogging : public AppTest
{
protected:
    DesktopLogging()
    {
        fModel.ProjectContainer().CloseProject();
        TvLogFormatContainer &store = *fModel.getLogFormatContainer();
        while (store.LogFormats().Count() > 0)
            store.RemoveLogFormat(store.LogFormats()[0]);
        QDir().mkpath(vExampleStoreFolder());
        QFile::copy(cProgramDir + QStringLiteral("/examples/") + cExampleStoreFileName, vExampleStoreFile());
        fUi->fFileToOpen = vExampleStoreFile();
        action("actnFileImportLogFormats").trigger();
        fFile = fDir.File(QStringLiteral("Projects/DDH001/DDH001.Quenhollow"));
        QDir().mkpath(fDir.File(QStringLiteral("Projects")));
        fUi->fOnExecDialog = [&](QDialog &aDialog) {
            auto &dialog = dynamic_cast<Tfrm_ProjectCreateNew &>(aDialog);
            dialog.setProjectFolder(fDir.File(QStringLiteral("Projects")));
            QTest::keyClicks(dialog.edtProjectName, QStringLiteral("DDH001"));
            dialog.cbxLogFormats->setCurrentIndex(0);
            dialog.btnOK->click();
            return int(QDialog::Accepted);
        };
        action("actnFileNew").trigger();
        fUi->fOnExecDialog = nullptr;

        fWindow.resize(1200, 900);
        fWindow.PageControl()->setCurrentIndex(0);
        xShowAndActivate(&fWindow);
        fUi->fFilesToOpen = {photo(QStringLiteral("Tray 1.jpg")), photo(QStringLiteral("Tray 2.jpg"))};
        summary().UpdateActions();
        summary().actnImagesAdd->trigger();
        placeFrame(0);
        placeFrame(1);
        rectifyAll();
        for (TvImage *image : images().Images())
            for (const TvCoreDiam *diam : project().LogFormat().CoreDiamContainer().CoreDiams())
                if (diam->Name() == QStringLiteral("HQ"))
                    image->Geometry()->setCoreDiamM(diam->DiamM());
        images().setActiveImageIdx(0);
        fWindow.PageControl()->setCurrentIndex(2);
        QApplication::processEvents();
        fY = images().Images()[0]->FrameDim()->WidthM() / 2;
        xWaitOutDoubleClick();
    }

    QAction &action(const char *aName)
    {
        fWindow.UpdateActions();
        return *fWindow.Action(QString::fromLatin1(aName));
    }
    Tfrm_TabDataInput &page() const { return *fWindow.DataInputPage(); }
    void chooseMarker(const QString &aName)
    {
        const int idx = page().cbxDataMarkerSelect->findText(aName);
        ASSERT_GE(idx, 0) << aName.toStdString();
        page().cbxDataMarkerSelect->setCurrentIndex(idx);
        emit page().cbxDataMarkerSelect->activated(idx);
    }
    // A Shift+click with the pointer at a point of the tray, in metres from its top left corner.
    void shiftClickAt(double aXM)
    {
        vFrame(*page().vaGraphicsArea1);
        xShiftClick(page().vaGraphicsArea1->viewport(), at(aXM, fY));
    }
    TvStructure *structure() const
    {
        const auto &log = project().ItemLogs().StructureLog();
        return log.Count() == 1 ? log.Elements()[0] : nullptr;
    }
    TvTemplateColumn *templateColumn(const QString &aTemplate, const QString &aName) const
    {
        for (TvTemplate *t : project().LogFormat().TemplateContainer().Templates())
            if (t->Name() == aTemplate)
                for (TvTemplateColumn *column : t->Columns())
                    if (column->Name() == aName)
                        return column;
        return nullptr;
    }
    TvTemplateColumn *structureColumn(const QString &aName) const
    {
        return templateColumn(QStringLiteral("Structures"), aName);
    }
    QString structureValue(const QString &aColumn) const
    {
        return structure() ? structure()->TemplateRow().ValueAtCol(structureColumn(aColumn)) : QStringLiteral("<none>");
    }
    // The grid of a template's tab on Data Input.
    TvTemplateTabView *tab(const QString &aTemplate) const
    {
        auto *tabs = dynamic_cast<TvDataInputTemplateTabs *>(page().TemplateTabs());
        for (TvTemplateTabView *view : tabs->Syncer().TabViews())
            if (view->Template()->Name() == aTemplate)
                return view;
        return nullptr;
    }
    TvTemplateTabView *structuresTab() const { return tab(QStringLiteral("Structures")); }
    // The value of the item that row aRow of a template's grid shows.
    QString valueIn(const QString &aTemplate, int aRow, const QString &aColumn) const
    {
        TvTemplateTabView *view = tab(aTemplate);
        if (!view || aRow >= view->RowViewCount())
            return QStringLiteral("<no row %1>").arg(aRow);
        return view->RowView(aRow)->templateRow().ValueAtCol(templateColumn(aTemplate, aColumn));
    }
    // Brings a template's tab to the front with the pointer.
    void showTab(const QString &aTemplate)
    {
        auto *tabs = dynamic_cast<TvDataInputTemplateTabs *>(page().TemplateTabs());
        QTabWidget *pages = tabs->Syncer().PageControl();
        TvTemplateTabView *view = tab(aTemplate);
        ASSERT_NE(view, nullptr) << aTemplate.toStdString();
        const int index = pages->indexOf(view->TabSheet());
        xClick(pages->tabBar(), pages->tabBar()->tabRect(index).center());
        ASSERT_TRUE(xWaitFor([&] { return pages->currentIndex() == index && view->Grid()->isVisible(); }));
    }
    static int columnOf(TvGridManager &aGrid, const QString &aName)
    {
        for (int c = 0; c < aGrid.ColCount(); ++c)
            if (aGrid.Columns(c)->Name() == aName)
                return c;
        return -1;
    }
    // Clicks the top bar's Next button through the X server, from the first tray to the second: the
    // button takes no keyboard, so whatever was open under it stays open as the command runs.
    void clickNextOnTheToolBar()
    {
        fWindow.UpdateActions();
        QWidget *button = fWindow.NavigationToolBar().widgetForAction(fWindow.Action(QStringLiteral("actnNavNext")));
        ASSERT_NE(button, nullptr);
        xClick(button, button->rect().center());
        ASSERT_TRUE(xWaitFor([&] { return images().ActiveImage() == images().Images()[1]; })) << "Next did not move on";
    }
    // Opens the Comment cell of the structure just placed with a click on the tray's Structures grid.
    void openCommentCell()
    {
        TvTemplateTabView *tab = structuresTab();
        TvGridManager &grid = tab->GridManager();
        QTableView *view = tab->Grid();
        ASSERT_TRUE(xWaitFor([&] { return view->isVisible() && grid.RowCount() == 1; }));
        const QModelIndex comment = view->model()->index(0, columnOf(grid, QStringLiteral("Comment")));
        view->scrollTo(comment);
        xClick(view->viewport(), view->visualRect(comment).center());
        ASSERT_TRUE(xWaitFor([&] { return grid.EditedColumn() && grid.EditedColumn()->Name() == QStringLiteral("Comment"); }));
    }
    static QComboBox *openList(TvGridManager &aGrid) { return qobject_cast<QComboBox *>(aGrid.EditControl()); }
    static bool listDown(TvGridManager &aGrid) { return openList(aGrid) && openList(aGrid)->view()->isVisible(); }
    // Clicks the entry of the open list whose code is aCode.
    static void clickCode(TvGridManager &aGrid, const QString &aCode)
    {
        QComboBox *combo = openList(aGrid);
        const int index = combo->findData(aCode);
        ASSERT_GE(index, 0) << aCode.toStdString();
        QAbstractItemView *list = combo->view();
        list->scrollTo(list->model()->index(index, 0));
        xClick(list->viewport(), list->visualRect(list->model()->index(index, 0)).center());
    }
    // File > Save, from the menu bar with the pointer.
    void saveFromTheMenu()
    {
        QMenuBar *bar = fWindow.menuBar();
        QAction *file = nullptr;
        for (QAction *a : bar->actions())
            if (a->text() == QStringLiteral("&File"))
                file = a;
        ASSERT_NE(file, nullptr);
        xClick(bar, bar->actionGeometry(file).center());
        QMenu *menu = file->menu();
        ASSERT_TRUE(xWaitFor([&] { return menu->isVisible(); })) << "the File menu did not open";
        QAction *save = fWindow.Action(QStringLiteral("actnFileSave"));
        ASSERT_TRUE(save->isEnabled());
        xClick(menu, menu->actionGeometry(save).center());
        ASSERT_TRUE(xWaitFor([&] { return !menu->isVisible(); }));
    }
    // The project as its file holds it: closed without saving and opened again.
    void reopenFromTheFile()
    {
        fModel.ProjectContainer().CloseProjectWithoutSaving();
        QApplication::processEvents();
        fModel.ProjectContainer().OpenProject(fFile);
        QApplication::processEvents();
        ASSERT_NE(fModel.ProjectContainer().Project(), nullptr);
    }
    // Places an item of the marker with the pointer at aXM along the tray; its Data Entry window is
    // handed to aEntry, which plays the user's part in it while the window is up as the program
    // shows it.
    void place(const QString &aMarker, double aXM, const std::function<void(Tfrm_DataEntryRow &)> &aEntry)
    {
        fUi->fOnExecDialog = [&](QDialog &aDialog) {
            auto &form = dynamic_cast<Tfrm_DataEntryRow &>(aDialog);
            QTimer::singleShot(0, &form, [&] {
                xWaitFor([&] { return form.isActiveWindow(); });
                aEntry(form);
                form.accept();
            });
            return form.exec();
        };
        chooseMarker(aMarker);
        shiftClickAt(aXM);
        fUi->fOnExecDialog = nullptr;
    }
    void placeStructure(const std::function<void(Tfrm_DataEntryRow &)> &aEntry)
    {
        place(QStringLiteral("Structure"), 0.3, aEntry);
    }

    QString fFile;
    double fY = 0;
};

// A code picked with the mouse in a list cell of the Structures grid, opened by a click or by a
// double click, is stored at once, reaches the file through File > Save, and the cell is no longer
// red; the keyboard stays in the grid.
TEST_F(DesktopLogging, aCodePickedInTheStructuresGridReachesTheFile)
{
    placeStructure([](Tfrm_DataEntryRow &) {});
    ASSERT_NE(structure(), nullptr) << "the Shift+click placed no structure";
    TvTemplateTabView *tab = structuresTab();
    ASSERT_NE(tab, nullptr);
    TvGridManager &grid = tab->GridManager();
    QTableView *view = tab->Grid();
    ASSERT_TRUE(xWaitFor([&] { return view->isVisible() && grid.RowCount() == 1; }));
    const struct
    {
        const char *fColumn;
        std::function<void(QWidget *, QPoint)> fOpen;
        const char *fCode;
    } cases[] = {{"Type", [](QWidget *w, QPoint p) { xClick(w, p); }, "FT"}, {"Infill", [](QWidget *w, QPoint p) { xDoubleClick(w, p); }, "QZ"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fColumn);
        const int column = columnOf(grid, QString::fromLatin1(c.fColumn));
        ASSERT_GE(column, 0);
        const QModelIndex cell = view->model()->index(0, column);
        view->scrollTo(cell);
        c.fOpen(view->viewport(), view->visualRect(cell).center());
        ASSERT_TRUE(xWaitFor([&] { return listDown(grid); })) << "no list dropped down";
        clickCode(grid, QString::fromLatin1(c.fCode));
        ASSERT_TRUE(xWaitFor([&] { return structureValue(QString::fromLatin1(c.fColumn)) == QLatin1String(c.fCode); }))
            << "stored: " << structureValue(QString::fromLatin1(c.fColumn)).toStdString();
        QWidget *focus = QApplication::focusWidget();
        EXPECT_TRUE(focus && (focus == view || view->isAncestorOf(focus)))
            << "the keyboard went to " << (focus ? focus->metaObject()->className() : "nothing");
    }
    EXPECT_TRUE(structure()->TemplateRow().ValidAtCol(structureColumn(QStringLiteral("Type")))) << "still red";

    saveFromTheMenu();
    reopenFromTheFile();
    EXPECT_EQ(structureValue(QStringLiteral("Type")), QStringLiteral("FT"));
    EXPECT_EQ(structureValue(QStringLiteral("Infill")), QStringLiteral("QZ"));
}

// Shift+Tab from Comment back through Aperture, Infill and Roughness passes the code cells by:
// nothing is stored in them.
TEST_F(DesktopLogging, tabbingThroughTheStructuresListCellsChangesNothing)
{
    placeStructure([](Tfrm_DataEntryRow &) {});
    ASSERT_NE(structure(), nullptr);
    TvGridManager &grid = structuresTab()->GridManager();
    ASSERT_NO_FATAL_FAILURE(openCommentCell());
    for (const char *next : {"Aperture (mm)", "Infill", "Roughness"}) {
        xKeys({QStringLiteral("shift+Tab")});
        ASSERT_TRUE(xWaitFor([&] { return grid.EditedColumn() && grid.EditedColumn()->Name() == QLatin1String(next); }))
            << next;
    }
    xKeys({QStringLiteral("shift+Tab")});
    ASSERT_TRUE(xWaitFor([&] { return grid.EditedColumn() && grid.EditedColumn()->Name() == QStringLiteral("Type"); }));
    for (const char *column : {"Roughness", "Infill", "Aperture (mm)", "Comment"})
        EXPECT_EQ(structureValue(QString::fromLatin1(column)), QString()) << column;
}

// In the Data Entry window of a structure just placed, the code rows open their lists for a click
// and a double click; a code picked with the mouse is stored at once.
TEST_F(DesktopLogging, theDataEntryWindowsListCellsOpenForAClickAndADoubleClick)
{
    QStringList stored;
    placeStructure([&](Tfrm_DataEntryRow &aForm) {
        TvGridManager &grid = aForm.GridManager();
        QTableView *view = aForm.Grid();
        const struct
        {
            const char *fRow;
            std::function<void(QWidget *, QPoint)> fOpen;
            const char *fCode;
        } cases[] = {{"Type", [](QWidget *w, QPoint p) { xClick(w, p); }, "JN"}, {"Roughness", [](QWidget *w, QPoint p) { xDoubleClick(w, p); }, "SP"}};
        for (const auto &c : cases) {
            int row = -1;
            for (int r = 0; r < grid.RowCount(); ++r)
                if (grid.Rows(r)->DataAs<TvTemplateColumn>()->Name() == QLatin1String(c.fRow))
                    row = r;
            if (row < 0)
                return;
            const QModelIndex cell = view->model()->index(row, 1);
            c.fOpen(view->viewport(), view->visualRect(cell).center());
            if (!xWaitFor([&] { return listDown(grid); }))
                return;
            clickCode(grid, QString::fromLatin1(c.fCode));
            if (!xWaitFor([&] { return structureValue(QString::fromLatin1(c.fRow)) == QLatin1String(c.fCode); }))
                return;
            stored << QString::fromLatin1(c.fRow);
        }
    });
    EXPECT_EQ(stored, (QStringList{QStringLiteral("Type"), QStringLiteral("Roughness")}));
    EXPECT_EQ(structureValue(QStringLiteral("Type")), QStringLiteral("JN"));
    EXPECT_EQ(structureValue(QStringLiteral("Roughness")), QStringLiteral("SP"));
}

// The keyboard in the template grids, as a fast typist logs: a key on a closed code cell opens it
// with that key as its whole text and Enter stores the first code the typed letters begin, after
// Escape twice, right after a pick with the mouse, for two letters typed as fast as the server takes
// them and for one letter in a list dropped down by a click; a text that begins no code is kept (red);
// a space drops the list down and chooses nothing; arrows move from cell to cell without opening
// them; a code cell that Tab opens holds its code selected, so that letters replace it. The
// Lithology grid has an interval in each row and text cells side by side: Up and Down move from
// interval to interval, a three-letter code typed fast is stored whole, a code typed in small
// letters and left by Tab is stored as the code, Left from the start of a typed text passes one cell
// at a time, and letters typed over a code and taken back by Escape leave the code. After each, an
// arrow stays in the grid: the image shown does not change. What was stored reaches the file.
TEST_F(DesktopLogging, codesTypedInTheTemplateGridsReachTheFileAndTheKeyboardStaysInTheGrid)
{
    const QString structures = QStringLiteral("Structures"), lithology = QStringLiteral("Lithology");
    placeStructure([](Tfrm_DataEntryRow &) {});
    ASSERT_NE(structure(), nullptr);
    for (double x : {0.2, 0.6})
        place(lithology, x, [](Tfrm_DataEntryRow &) {});
    ASSERT_EQ(project().ItemLogs().ContIntervalLog().Count(), 2);
    ASSERT_TRUE(xWaitFor([&] { return tab(lithology)->GridManager().RowCount() == 2; }));
    showTab(structures);
    ASSERT_TRUE(xWaitFor([&] { return structuresTab()->GridManager().RowCount() == 1; }));
    const auto gridOf = [&](const QString &aTab) -> TvGridManager & { return tab(aTab)->GridManager(); };
    const auto cellOf = [&](const QString &aTab, int aRow, const char *aColumn) {
        return tab(aTab)->Grid()->model()->index(aRow, columnOf(gridOf(aTab), QLatin1String(aColumn)));
    };
    const auto click = [&](const QString &aTab, int aRow, const char *aColumn) {
        QTableView *view = tab(aTab)->Grid();
        const QModelIndex cell = cellOf(aTab, aRow, aColumn);
        view->scrollTo(cell);
        xClick(view->viewport(), view->visualRect(cell).center());
    };
    const auto escapeTwice = [&](const QString &aTab, int aRow, const char *aColumn) {
        TvGridManager &grid = gridOf(aTab);
        click(aTab, aRow, aColumn);
        ASSERT_TRUE(xWaitFor([&] { return listDown(grid); }));
        xKeys({QStringLiteral("Escape")});
        ASSERT_TRUE(xWaitFor([&] { return !listDown(grid); }));
        xKeys({QStringLiteral("Escape")});
        ASSERT_TRUE(xWaitFor([&] { return !grid.IsEditing(); }));
    };
    const struct
    {
        const char *fRoad;
        QString fTab;
        int fRow;
        const char *fColumn;
        std::function<void()> fKeys;
        const char *fStored;
        const char *fArrow;
        int fThenRow;       // the cell the arrow leaves the focus in
        const char *fThen;
    } cases[] = {
        {"Escape twice, then a letter and Enter", structures, 0, "Type",
         [&] {
             escapeTwice(structures, 0, "Type");
             xType(QStringLiteral("f"));
             ASSERT_TRUE(xWaitFor([&] { return listDown(gridOf(structures)); })) << "the letter offered no codes";
             xKeys({QStringLiteral("Return")});
         },
         "FT", "Down", 0, "Type"},
        {"a letter right after a pick with the mouse", structures, 0, "Type",
         [&] {
             click(structures, 0, "Type");
             ASSERT_TRUE(xWaitFor([&] { return listDown(gridOf(structures)); }));
             clickCode(gridOf(structures), QStringLiteral("VN"));
             ASSERT_TRUE(xWaitFor([&] { return structureValue(QStringLiteral("Type")) == QStringLiteral("VN"); }));
             xType(QStringLiteral("c"));
             xKeys({QStringLiteral("Return")});
         },
         "CT", "Down", 0, "Type"},
        {"one letter in the list a click dropped down", structures, 0, "Roughness",
         [&] {
             click(structures, 0, "Roughness");
             ASSERT_TRUE(xWaitFor([&] { return listDown(gridOf(structures)); }));
             xType(QStringLiteral("r"));
             xKeys({QStringLiteral("Return")});
         },
         "RS", "Up", 0, "Roughness"},
        {"two letters typed fast", structures, 0, "Roughness",
         [&] {
             escapeTwice(structures, 0, "Roughness");
             xType(QStringLiteral("sp"), 0);
             xKeys({QStringLiteral("Return")});
         },
         "SP", "Down", 0, "Roughness"},
        {"Tab into a cell that holds a code, then two letters", structures, 0, "Roughness",
         [&] {
             click(structures, 0, "Type");
             ASSERT_TRUE(xWaitFor([&] { return listDown(gridOf(structures)); }));
             xKeys({QStringLiteral("Escape"), QStringLiteral("Tab")});
             ASSERT_TRUE(xWaitFor([&] {
                 return gridOf(structures).EditedColumn() &&
                        gridOf(structures).EditedColumn()->Name() == QStringLiteral("Roughness");
             }));
             xType(QStringLiteral("kp"), 0);
             xKeys({QStringLiteral("Return")});
         },
         "KP", "Down", 0, "Roughness"},
        {"a text that begins no code", structures, 0, "Infill",
         [&] {
             escapeTwice(structures, 0, "Infill");
             xType(QStringLiteral("zz"), 0);
             xKeys({QStringLiteral("Return")});
         },
         "zz", "Down", 0, "Infill"},
        {"Space on the closed cell, then Escape twice", structures, 0, "Infill",
         [&] {
             xKeys({QStringLiteral("space")});
             ASSERT_TRUE(xWaitFor([&] { return listDown(gridOf(structures)); })) << "Space dropped no list down";
             xKeys({QStringLiteral("Escape"), QStringLiteral("Escape")});
         },
         "zz", "Right", 0, "Aperture (mm)"},
        {"a text typed after arrows, which open no cell on their way", structures, 0, "Comment",
         [&] {
             xKeys({QStringLiteral("Right"), QStringLiteral("Left"), QStringLiteral("Right"), QStringLiteral("Right")});
             ASSERT_TRUE(xWaitFor([&] { return tab(structures)->Grid()->currentIndex() == cellOf(structures, 0, "Comment"); }))
                 << "the arrows stopped at column " << tab(structures)->Grid()->currentIndex().column();
             EXPECT_FALSE(gridOf(structures).IsEditing()) << "an arrow opened a cell";
             xType(QStringLiteral("open joint"));
             xKeys({QStringLiteral("Return")});
         },
         "open joint", "Left", 0, "Aperture (mm)"},
        {"three letters typed fast on an interval's closed cell", lithology, 0, "Lithology",
         [&] {
             showTab(lithology);
             escapeTwice(lithology, 0, "Lithology");
             xType(QStringLiteral("dol"), 0);
             xKeys({QStringLiteral("Return")});
         },
         "DOL", "Down", 1, "Lithology"},
        {"a code typed in small letters, left by Tab", lithology, 1, "Lithology",
         [&] {
             xType(QStringLiteral("sh"), 0);
             ASSERT_TRUE(xWaitFor([&] { return listDown(gridOf(lithology)); }));
             xKeys({QStringLiteral("Tab")});
         },
         "SH", "Up", 0, "Grain size"},
        {"Left from the start of a typed text, one cell at a time", lithology, 0, "Colour",
         [&] {
             xKeys({QStringLiteral("Right")});
             xType(QStringLiteral("grey"));
             xKeys({QStringLiteral("Left"), QStringLiteral("Left"), QStringLiteral("Left"), QStringLiteral("Left"),
                    QStringLiteral("Left"), QStringLiteral("Left")});
             ASSERT_TRUE(xWaitFor([&] { return tab(lithology)->Grid()->currentIndex() == cellOf(lithology, 0, "Lithology"); }))
                 << "the arrows stopped at column " << tab(lithology)->Grid()->currentIndex().column();
             EXPECT_FALSE(gridOf(lithology).IsEditing()) << "an arrow opened a cell";
         },
         "grey", "Down", 1, "Lithology"},
        {"letters typed over a code, then Escape twice", lithology, 1, "Lithology",
         [&] {
             xType(QStringLiteral("qzt"), 0);
             ASSERT_TRUE(xWaitFor([&] { return listDown(gridOf(lithology)); }));
             xKeys({QStringLiteral("Escape"), QStringLiteral("Escape")});
         },
         "SH", "Up", 0, "Lithology"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fRoad);
        c.fKeys();
        if (HasFatalFailure())
            return;
        TvGridManager &grid = gridOf(c.fTab);
        QTableView *view = tab(c.fTab)->Grid();
        const QString column = QString::fromLatin1(c.fColumn);
        // The cell is closed (Tab goes on into the next one) and holds the value.
        const auto cellClosed = [&] {
            return !grid.IsEditing() || grid.EditedRow()->Index() != c.fRow || grid.EditedColumn()->Name() != column;
        };
        ASSERT_TRUE(xWaitFor([&] { return cellClosed() && valueIn(c.fTab, c.fRow, column) == QLatin1String(c.fStored); }))
            << "stored: " << valueIn(c.fTab, c.fRow, column).toStdString();
        xKeys({QString::fromLatin1(c.fArrow)});
        ASSERT_TRUE(xWaitFor([&] { return view->currentIndex() == cellOf(c.fTab, c.fThenRow, c.fThen); }))
            << "after " << c.fArrow << " the focus is in row " << view->currentIndex().row() << ", column "
            << view->currentIndex().column();
        QWidget *focus = QApplication::focusWidget();
        EXPECT_TRUE(focus && (focus == view || view->isAncestorOf(focus)))
            << "the keyboard went to " << (focus ? focus->metaObject()->className() : "nothing");
        EXPECT_EQ(images().ActiveImage(), images().Images()[0]) << "a key changed the image shown";
        EXPECT_EQ(valueIn(c.fTab, c.fRow, column), QLatin1String(c.fStored)) << "the arrow changed the value";
    }
    EXPECT_TRUE(structure()->TemplateRow().ValidAtCol(structureColumn(QStringLiteral("Roughness"))));
    EXPECT_FALSE(structure()->TemplateRow().ValidAtCol(structureColumn(QStringLiteral("Infill")))) << "zz is no code";

    saveFromTheMenu();
    reopenFromTheFile();
    for (const auto &[column, value] : {std::pair{"Type", "CT"}, {"Roughness", "KP"}, {"Infill", "zz"}, {"Comment", "open joint"}})
        EXPECT_EQ(structureValue(QString::fromLatin1(column)), QString::fromLatin1(value)) << column;
    for (const auto &[row, column, value] :
         {std::tuple{0, "Lithology", "DOL"}, {0, "Colour", "grey"}, {1, "Lithology", "SH"}})
        EXPECT_EQ(valueIn(lithology, row, QString::fromLatin1(column)), QString::fromLatin1(value)) << row << " " << column;
}

// The same keyboard in a structure's Data Entry window, whose rows are the structure's columns: a
// letter typed as soon as the window is up opens the first value, typed codes are stored, arrows
// move from row to row, and neither Enter nor Escape on a cell that was typed into closes the window.
TEST_F(DesktopLogging, codesTypedInTheDataEntryWindowAreStoredAndEnterKeepsTheWindowOpen)
{
    QStringList faults;
    placeStructure([&](Tfrm_DataEntryRow &aForm) {
        TvGridManager &grid = aForm.GridManager();
        QTableView *view = aForm.Grid();
        const auto rowOf = [&](const char *aName) {
            for (int r = 0; r < grid.RowCount(); ++r)
                if (grid.Rows(r)->DataAs<TvTemplateColumn>()->Name() == QLatin1String(aName))
                    return r;
            return -1;
        };
        const auto focusedRow = [&] { return view->currentIndex().row(); };
        const auto expect = [&](bool aHeld, const QString &aFault) {
            if (!aHeld)
                faults << aFault;
            return aHeld;
        };
        if (!expect(rowOf("Type") >= 0 && rowOf("Roughness") == rowOf("Type") + 1, QStringLiteral("rows")))
            return;
        // A letter typed as soon as the window is up goes to the first value.
        xType(QStringLiteral("b"));
        xKeys({QStringLiteral("Return")});
        expect(xWaitFor([&] { return structureValue(QStringLiteral("Type")) == QStringLiteral("BD"); }),
               QStringLiteral("the first letter stored ") + structureValue(QStringLiteral("Type")));
        // Escape twice on Type, then a letter and Enter.
        const QModelIndex type = view->model()->index(rowOf("Type"), 1);
        xClick(view->viewport(), view->visualRect(type).center());
        if (!expect(xWaitFor([&] { return listDown(grid); }), QStringLiteral("no list on Type")))
            return;
        xKeys({QStringLiteral("Escape"), QStringLiteral("Escape")});
        if (!expect(xWaitFor([&] { return !grid.IsEditing(); }), QStringLiteral("Escape twice left Type open")))
            return;
        xType(QStringLiteral("v"));
        xKeys({QStringLiteral("Return")});
        expect(xWaitFor([&] { return structureValue(QStringLiteral("Type")) == QStringLiteral("VN"); }),
               QStringLiteral("Type stored ") + structureValue(QStringLiteral("Type")));
        // Down moves to Roughness; two letters typed fast there, then Enter, then Enter again on the
        // closed cell.
        xKeys({QStringLiteral("Down")});
        expect(xWaitFor([&] { return focusedRow() == rowOf("Roughness"); }), QStringLiteral("Down did not move"));
        expect(!grid.IsEditing(), QStringLiteral("Down opened Roughness"));
        xType(QStringLiteral("kp"), 0);
        xKeys({QStringLiteral("Return")});
        expect(xWaitFor([&] { return structureValue(QStringLiteral("Roughness")) == QStringLiteral("KP"); }),
               QStringLiteral("Roughness stored ") + structureValue(QStringLiteral("Roughness")));
        xKeys({QStringLiteral("Return")});
        expect(xWaitFor([&] { return listDown(grid); }), QStringLiteral("Enter on the closed cell did not open it"));
        // Space after Escape, then Escape twice: nothing changes.
        xKeys({QStringLiteral("Escape"), QStringLiteral("Escape")});
        expect(xWaitFor([&] { return !grid.IsEditing(); }), QStringLiteral("Escape twice left Roughness open"));
        xKeys({QStringLiteral("space")});
        expect(xWaitFor([&] { return listDown(grid); }), QStringLiteral("Space dropped no list down"));
        xKeys({QStringLiteral("Escape"), QStringLiteral("Escape"), QStringLiteral("Up")});
        expect(xWaitFor([&] { return focusedRow() == rowOf("Type"); }), QStringLiteral("Up did not move"));
        expect(structureValue(QStringLiteral("Roughness")) == QStringLiteral("KP"),
               QStringLiteral("Space or Escape changed Roughness to ") + structureValue(QStringLiteral("Roughness")));
        expect(aForm.isVisible(), QStringLiteral("the window closed"));
        QWidget *focus = QApplication::focusWidget();
        expect(focus && (focus == view || view->isAncestorOf(focus)), QStringLiteral("the keyboard left the grid"));
    });
    EXPECT_EQ(faults, QStringList());
    saveFromTheMenu();
    reopenFromTheFile();
    EXPECT_EQ(structureValue(QStringLiteral("Type")), QStringLiteral("VN"));
    EXPECT_EQ(structureValue(QStringLiteral("Roughness")), QStringLiteral("KP"));
}

// In a structure's Data Entry window, Escape on a value typed into ends that cell's edit with the
// stored value kept and the window up, and a second Escape closes it; Tab from the last value goes
// on to Done.
TEST_F(DesktopLogging, escapeEndsTheDataEntryWindowsOpenCellFirstAndTabLeavesTheLastValueForDone)
{
    QStringList faults;
    bool upAfterTheFirstEscape = false;
    placeStructure([&](Tfrm_DataEntryRow &aForm) {
        TvGridManager &grid = aForm.GridManager();
        QTableView *view = aForm.Grid();
        const auto expect = [&](bool aHeld, const QString &aFault) {
            if (!aHeld)
                faults << aFault;
            return aHeld;
        };
        int comment = -1;
        for (int r = 0; r < grid.RowCount(); ++r)
            if (grid.Rows(r)->DataAs<TvTemplateColumn>()->Name() == QStringLiteral("Comment"))
                comment = r;
        if (!expect(comment >= 0, QStringLiteral("no Comment row")))
            return;
        // The window opens with the keyboard on the first value; Down moves to the last one and F2
        // opens it. Tab from there goes on to Done.
        const int last = grid.RowCount() - 1;
        for (int r = 0; r < last; ++r)
            xKeys({QStringLiteral("Down")});
        xKeys({QStringLiteral("F2")});
        if (!expect(xWaitFor([&] { return grid.IsEditing() && grid.EditedRow() == grid.Rows(last); }),
                    QStringLiteral("the last value did not open")))
            return;
        xKeys({QStringLiteral("Tab")});
        expect(xWaitFor([&] { return QApplication::focusWidget() == aForm.DoneButton(); }),
               QStringLiteral("Tab on the last value did not reach Done"));
        expect(!grid.IsEditing(), QStringLiteral("Tab left the last value open"));

        // Shift+Tab comes back to the last value, closed; letters typed there open it, and Escape
        // closes the cell, not the window.
        xKeys({QStringLiteral("shift+Tab")});
        expect(xWaitFor([&] { return view->hasFocus() && view->currentIndex().row() == last; }),
               QStringLiteral("Shift+Tab from Done did not come back to the last value"));
        if (!expect(last == comment, QStringLiteral("Comment is not the last value")))
            return;
        const QString stored = structureValue(QStringLiteral("Comment"));
        xType(QStringLiteral("open"));
        expect(xWaitFor([&] { return grid.IsEditing() && vEditControlText(grid.EditControl()) == QStringLiteral("open"); }),
               QStringLiteral("Comment did not take the letters"));
        xKeys({QStringLiteral("Escape")});
        expect(xWaitFor([&] { return !grid.IsEditing(); }), QStringLiteral("Escape left Comment open"));
        upAfterTheFirstEscape = aForm.isVisible();
        expect(upAfterTheFirstEscape, QStringLiteral("Escape on the open Comment closed the window"));
        expect(structureValue(QStringLiteral("Comment")) == stored,
               QStringLiteral("Escape stored ") + structureValue(QStringLiteral("Comment")));
        if (!upAfterTheFirstEscape)
            return;
        xKeys({QStringLiteral("Escape")});
        expect(xWaitFor([&] { return !aForm.isVisible(); }), QStringLiteral("a second Escape left the window up"));
    });
    EXPECT_EQ(faults, QStringList());
}

// A comment typed into the Structures grid's cell and left open while the tool bar's Next is clicked
// is stored and shown on the tray again, and reaches the file.
TEST_F(DesktopLogging, aCommentLeftOpenWhileNextIsClickedIsKept)
{
    placeStructure([](Tfrm_DataEntryRow &) {});
    ASSERT_NE(structure(), nullptr);
    TvGridManager &grid = structuresTab()->GridManager();
    ASSERT_NO_FATAL_FAILURE(openCommentCell());
    xType(QStringLiteral("pending 1"));
    ASSERT_TRUE(xWaitFor([&] { return vEditControlText(grid.EditControl()) == QStringLiteral("pending 1"); }));

    ASSERT_NO_FATAL_FAILURE(clickNextOnTheToolBar());
    EXPECT_EQ(structureValue(QStringLiteral("Comment")), QStringLiteral("pending 1"));

    images().GoToImage(images().Images()[0]);
    ASSERT_TRUE(xWaitFor([&] { return structuresTab()->GridManager().RowCount() == 1; }));
    EXPECT_EQ(valueIn(QStringLiteral("Structures"), 0, QStringLiteral("Comment")), QStringLiteral("pending 1"));
    EXPECT_FALSE(structuresTab()->GridManager().IsEditing());
    reopenFromTheFile();
    EXPECT_EQ(structureValue(QStringLiteral("Comment")), QStringLiteral("pending 1"));
}

// A depth typed into a new core block's box and left by the tool bar's Next is the block's depth,
// in the program and, after File > Save, in the file.
TEST_F(DesktopLogging, aDepthTypedIntoANewCoreBlockAndLeftByNextIsKept)
{
    chooseMarker(QStringLiteral("Core Block"));
    shiftClickAt(0.02);
    ASSERT_TRUE(xWaitFor([&] { return project().CoreBlockLog().Count() == 1; })) << "the Shift+click placed no block";
    QLineEdit *box = nullptr;
    ASSERT_TRUE(xWaitFor([&] {
        for (QLineEdit *b : page().vaGraphicsArea1->viewport()->findChildren<QLineEdit *>())
            if (b->isVisible())
                box = b;
        return box != nullptr;
    }));
    xClick(box, box->rect().center());
    ASSERT_TRUE(xWaitFor([&] { return box->hasFocus(); }));
    xKeys({QStringLiteral("ctrl+a")});
    xType(QStringLiteral("123.4"));
    ASSERT_TRUE(xWaitFor([&] { return box->text() == QStringLiteral("123.4"); })) << box->text().toStdString();
    ASSERT_NO_FATAL_FAILURE(clickNextOnTheToolBar());
    EXPECT_NEAR(project().CoreBlockLog().Elements()[0]->CoreBlockDepthM(), 123.4, 1e-9);
    saveFromTheMenu();
    reopenFromTheFile();
    ASSERT_EQ(project().CoreBlockLog().Count(), 1);
    EXPECT_NEAR(project().CoreBlockLog().Elements()[0]->CoreBlockDepthM(), 123.4, 1e-9);
}

} // namespace
