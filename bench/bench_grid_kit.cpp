// The grid kit against QStandardItemModel in the same table view: a grid of 50,000 rows x 30 columns is
// built, sorted by one column and scrolled page by page. Our rows hold no texts: they answer them from
// the application's records, as the logging pages do; the reference holds the same texts in its items.

#include "BenchSupport.h"

#include "widgets/vekGridKit.h"

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int cRows = 50000;
constexpr int cColumns = 30;
constexpr int cSortColumn = 7;
constexpr int cPages = 100;
constexpr int cColumnWidth = 100; // both grids show the same cells on a page
constexpr int cRepetitions = 5;

struct Record
{
    QStringList texts;
};

std::vector<Record> MakeRecords()
{
    std::vector<Record> records(cRows);
    std::uint32_t seed = 12345;
    for (int row = 0; row < cRows; ++row) {
        QStringList &texts = records[size_t(row)].texts;
        texts.reserve(cColumns);
        for (int column = 0; column < cColumns; ++column) {
            seed = seed * 1664525u + 1013904223u;
            // Depths with many ties in the sort column, so that the sort's stability is exercised.
            texts.append(column == cSortColumn ? QString::number((seed >> 8) % 5000 / 10.0, 'f', 1)
                                               : QStringLiteral("r%1 c%2").arg(row, 5, 10, QLatin1Char('0')).arg(column));
        }
    }
    return records;
}

// Lays out and paints what the view shows now.
void Show(QTableView &aView)
{
    QCoreApplication::processEvents();
    aView.viewport()->repaint();
}

// Scrolls down one page at a time, painting each page.
void ScrollPages(QTableView &aView)
{
    for (int page = 0; page < cPages; ++page) {
        aView.verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
        aView.viewport()->repaint();
    }
}

std::unique_ptr<QTableView> MakeView()
{
    auto view = std::make_unique<QTableView>();
    view->resize(1280, 800);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setWordWrap(false);
    view->verticalHeader()->hide();
    view->show();
    QCoreApplication::processEvents();
    return view;
}

struct Figures
{
    std::vector<double> build, sort, scroll, scrollThread;
    void Keep(double aBuild, double aSort, RvClockTimes aScroll)
    {
        build.push_back(aBuild);
        sort.push_back(aSort);
        scroll.push_back(aScroll.fWall);
        scrollThread.push_back(aScroll.fThreadCPU);
    }
};

void MeasureOurs(const std::vector<Record> &aRecords, Figures &aFigures)
{
    auto view = MakeView();
    std::unique_ptr<TvGridManager> manager;
    const double build = vTimed([&] {
        manager = std::make_unique<TvGridManager>(view.get());
        manager->blockEvents();
        for (int column = 0; column < cColumns; ++column) {
            TvGridColumn *gridColumn = manager->AddColumn();
            gridColumn->SetName(QStringLiteral("Column %1").arg(column));
            gridColumn->SetWidth(cColumnWidth);
        }
        for (const Record &record : aRecords) {
            TvGridRow *row = manager->AddRow();
            row->SetData(const_cast<Record *>(&record));
            row->SetOnGetText([](TvGridRow *aRow, int aColumn, QString &aText) {
                aText = aRow->DataAs<Record>()->texts.at(aColumn);
            });
        }
        manager->unblockEvents();
        Show(*view);
    });
    const double sort = vTimed([&] {
        manager->SortRows([](const TvGridRow *aLeft, const TvGridRow *aRight) {
            return QString::compare(aLeft->DataAs<Record>()->texts.at(cSortColumn),
                                    aRight->DataAs<Record>()->texts.at(cSortColumn));
        });
        Show(*view);
    });
    const RvClockTimes scroll = vTimedBothClocks([&] { ScrollPages(*view); });
    benchmark::DoNotOptimize(manager->Rows(0)->Data());
    aFigures.Keep(build, sort, scroll);
}

void MeasureReference(const std::vector<Record> &aRecords, Figures &aFigures)
{
    auto view = MakeView();
    std::unique_ptr<QStandardItemModel> model;
    const double build = vTimed([&] {
        model = std::make_unique<QStandardItemModel>(cRows, cColumns);
        QStringList captions;
        for (int column = 0; column < cColumns; ++column)
            captions.append(QStringLiteral("Column %1").arg(column));
        model->setHorizontalHeaderLabels(captions);
        for (int row = 0; row < cRows; ++row)
            for (int column = 0; column < cColumns; ++column)
                model->setItem(row, column, new QStandardItem(aRecords[size_t(row)].texts.at(column)));
        view->horizontalHeader()->setDefaultSectionSize(cColumnWidth);
        view->setModel(model.get());
        Show(*view);
    });
    const double sort = vTimed([&] {
        model->sort(cSortColumn);
        Show(*view);
    });
    const RvClockTimes scroll = vTimedBothClocks([&] { ScrollPages(*view); });
    benchmark::DoNotOptimize(model->item(0, 0));
    view->setModel(nullptr);
    // Qt 6.4's items keep their pre-sort positions as search hints, and freeing a sorted model of this
    // size searches for every item: minutes. Sorted back into the original order the hints hold again.
    model->sort(0);
    aFigures.Keep(build, sort, scroll);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    benchmark::Initialize(&argc, argv);
    QApplication app(argc, argv);

    const std::vector<Record> records = MakeRecords();
    Figures ours, reference;
    for (int repetition = 0; repetition < cRepetitions; ++repetition) {
        MeasureOurs(records, ours);
        MeasureReference(records, reference);
    }
    vReportRatio("grid_build", ours.build, "QStandardItemModel", reference.build);
    vReportRatio("grid_sort", ours.sort, "QStandardItemModel", reference.sort);
    vReportRatio("grid_scroll", ours.scroll, "QStandardItemModel", reference.scroll);
    vReportRatio("grid_scroll_thread", ours.scrollThread, "QStandardItemModel", reference.scrollThread);
    return 0;
}
