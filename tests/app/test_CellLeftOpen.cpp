#include "AppFixture.h"

#include "vekDataInputGrids.h"
#include "vekTemplateGrids.h"
#include "items/vekItemLogs.h"
#include "items/vekStructures.h"
#include "project/vekProjectLogs.h"
#include "widgets/vekGridKit.h"

#include <QLineEdit>
#include <QToolBar>

#include <functional>

namespace {

// Data Input of "Hole 3" with two rectified trays, a structure logged on each and the Structures grid
// in front: a text column Comment and a code column Type. A cell is opened with the pointer and typed
// into as the user does; then something else is done without the cell ever losing the keyboard, as a
// tool bar button (which takes no focus), a menu or a key does it.
class CellLeftOpen : public AppTest
{
protected:
    CellLeftOpen()
    {
        TvLogFormat &format = project().LogFormat();
        TvDataMarker *marker = format.DataMarkerContainer().AddDataMarker(QStringLiteral("Structure"),
                                                                          TvDataMarker::dmStructure);
        marker->setVisible(true);
        TvTemplate *structures = format.TemplateContainer().AddTemplate(QStringLiteral("Structures"), marker);
        fComment = structures->AddColumn(TvTemplateColumn::atManual, QStringLiteral("Comment"), nullptr);
        TvLookupTable *codes = format.LookupTableContainer().AddTable(QStringLiteral("Structure types"));
        for (const char *code : {"SH", "JN", "GRV"})
            codes->AddTableValue(QString::fromLatin1(code), QString::fromLatin1(code).toLower());
        fType = structures->AddColumn(TvTemplateColumn::atManual, QStringLiteral("Type"), fComment);
        fType->setLookupTable(codes);
        for (const char *name : {"T1.jpg", "T2.jpg"}) {
            TvImage *image = add(QString::fromLatin1(name));
            vPretendRectified(*image, frame(0), fDir.File(QStringLiteral("rectified.jpg")));
            fStructures.push_back(project().ItemLogs().StructureLog().PlaceStructure(marker, image, RvFPoint{200, 100}));
        }
        images().GoToImage(images().Images()[0]);
        showWindow(2);
        fWindow.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&fWindow));
    }

    TvTemplateTabView &structuresTab() const
    {
        auto *tabs = dynamic_cast<TvDataInputTemplateTabs *>(fWindow.DataInputPage()->TemplateTabs());
        return *tabs->Syncer().TabViews()[0];
    }
    TvGridManager &grid() const { return structuresTab().GridManager(); }
    int columnOf(const TvTemplateColumn *aColumn) const
    {
        for (int c = 0; c < grid().ColCount(); ++c)
            if (grid().Columns(c)->DataAs<TvTemplateColumn>() == aColumn)
                return c;
        return -1;
    }
    // Clicks the cell of the shown tray's structure and types into it where the keyboard is: the
    // cell's text box, or the list of a code cell, which drops down as the cell opens and is left
    // down.
    void typeInto(const TvTemplateColumn *aColumn, const QString &aText)
    {
        QTableView *view = structuresTab().Grid();
        ASSERT_EQ(grid().RowCount(), 1);
        // The window has the keyboard, as a desktop gives it back once a list is up again (the
        // offscreen platform leaves it with the list's window).
        QApplication::setActiveWindow(&fWindow);
        const QModelIndex cell = view->model()->index(0, columnOf(aColumn));
        view->scrollTo(cell);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(cell).center());
        ASSERT_TRUE(grid().IsEditing());
        for (const QChar c : aText) {
            QWidget *popup = QApplication::activePopupWidget();
            QTest::keyClick(popup ? popup->focusWidget() : QApplication::focusWidget(), c.toLatin1());
        }
        ASSERT_EQ(vEditControlText(grid().EditControl()), aText);
    }
    QString shown(const TvTemplateColumn *aColumn) const
    {
        QString text;
        grid().Rows(0)->DoGetText(columnOf(aColumn), text);
        return text;
    }
    QAction &action(const char *aName)
    {
        fWindow.UpdateActions();
        return *fWindow.Action(QString::fromLatin1(aName));
    }
    // The structures as the project's file holds them, in the order they were placed.
    QStringList inTheFile(const TvTemplateColumn *aColumn)
    {
        const QUuid column = aColumn->IDGUID();
        const QString file = project().getFileName();
        fModel.ProjectContainer().CloseProjectWithoutSaving();
        fModel.ProjectContainer().OpenProject(file);
        QStringList values;
        for (TvStructure *s : project().ItemLogs().StructureLog().Elements())
            for (TvTemplate *t : project().LogFormat().TemplateContainer().Templates())
                for (TvTemplateColumn *c : t->Columns())
                    if (c->IDGUID() == column)
                        values << s->TemplateRow().ValueAtCol(c);
        return values;
    }

    TvTemplateColumn *fComment = nullptr;
    TvTemplateColumn *fType = nullptr;
    std::vector<TvStructure *> fStructures;
};

// Whatever is done next, the text typed into the open cell is stored as leaving the cell by Tab would
// store it (a code typed in small letters as its code, a text that is no code as typed, red), the cell
// is closed, the tray shown again shows it, and the file holds it.
TEST_F(CellLeftOpen, whatIsTypedIntoAnOpenCellIsStoredByEveryCommandAndChangeOfTray)
{
    const struct
    {
        const char *fDone;
        std::function<void()> fDo;
        int fTray;      // the tray whose structure is typed into
        int fTrayAfter; // the tray shown afterwards
    } roads[] = {
        {"Next", [this] { action("actnNavNext").trigger(); }, 0, 1},
        {"Previous", [this] { action("actnNavPrev").trigger(); }, 1, 0},
        {"First", [this] { action("actnNavFirst").trigger(); }, 1, 0},
        {"Last", [this] { action("actnNavLast").trigger(); }, 0, 1},
        {"Save", [this] { action("actnFileSave").trigger(); }, 1, 1},
        {"Calc Stats", [this] { action("actnNavCalculate").trigger(); }, 0, 0},
        {"the Image Number list",
         [this] {
             QComboBox &list = fWindow.ImageNumberList();
             list.setCurrentIndex(1);
             emit list.activated(1);
         },
         0, 1},
        {"Data Input's Select None, which hides the grid's tab",
         [this] {
             fWindow.DataInputPage()->actnVizSelectNone->trigger();
             fWindow.DataInputPage()->actnVizSelectAll->trigger();
         },
         0, 0},
    };
    const struct
    {
        const char *fCell;
        TvTemplateColumn *const *fColumn;
        const char *fTyped;
        const char *fStored;
        bool fValid;
    } cells[] = {
        {"a text", &fComment, "pending 1", "pending 1", true},
        {"a code in small letters", &fType, "sh", "SH", true},
        {"the beginning of a code", &fType, "gr", "gr", false},
    };
    for (const auto &road : roads)
        for (const auto &c : cells) {
            SCOPED_TRACE(std::string(road.fDone) + ", " + c.fCell);
            TvTemplateColumn *column = *c.fColumn;
            TvImage *tray = images().Images()[road.fTray];
            images().GoToImage(tray);
            QApplication::processEvents();
            TvStructure *typedInto = fStructures[size_t(road.fTray)];
            typedInto->TemplateRow().setValueAtCol(column, QStringLiteral("old"));
            typeInto(column, QString::fromLatin1(c.fTyped));
            if (HasFatalFailure())
                return;
            road.fDo();
            QApplication::processEvents();
            EXPECT_EQ(images().ActiveImage(), images().Images()[road.fTrayAfter]);
            EXPECT_EQ(typedInto->TemplateRow().ValueAtCol(column), QLatin1String(c.fStored));
            EXPECT_EQ(typedInto->TemplateRow().ValidAtCol(column), c.fValid);
            EXPECT_FALSE(grid().IsEditing()) << "the cell is still open";

            // Back on the tray: the cell shows the value, and is closed, so that a key typed now
            // starts afresh rather than joining the letters typed before.
            images().GoToImage(tray);
            QApplication::processEvents();
            EXPECT_EQ(shown(column), QLatin1String(c.fStored));
            EXPECT_FALSE(grid().IsEditing());
        }

    // What was typed last on each tray is in the file.
    EXPECT_EQ(inTheFile(fType), (QStringList{QStringLiteral("gr"), QStringLiteral("gr")}));
}

} // namespace
