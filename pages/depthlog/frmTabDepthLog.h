#pragma once

#include "core/vekCoreCalculation.h"
#include "mesh/vekSyncPattern.h"
#include "unitNotifiers.h"

#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QTableView;
class QToolBar;
class TvCore;
class TvCoreBlock;
class TvCoreBlockLog;
class TvGridManager;
class TvGridRow;
class TvModel;

// One row of the depth log: a core block with the figures of the run that ends at it. The figures
// are taken afresh for each painting of the row, once for all its cells, since segments and spacers
// anywhere above the block change them without the block knowing.
class TvCoreBlockGridView : public TvRadio
{
public:
    TvCoreBlockGridView(TvGridManager &aGridManager, TvCoreBlock *aCoreBlock, const quint64 &aPaintSerial,
                        std::function<void(TvCoreBlock *)> aOnDblClick);
    ~TvCoreBlockGridView() override;

    TvCoreBlock *CoreBlock() const { return fCoreBlock; }
    TvGridRow *GridRow() const { return fGridRow; }

    // The cell's text and whether it is painted red, by the column's caption.
    QString CellText(const QString &aCaption);
    bool CellIsRed(const QString &aCaption);
    // How often the figures were taken, to check that a painted row pays once.
    int CalculationCount() const { return fCalculationCount; }

protected:
    void doReceive(TvRadio *aSender) override;
    void doDisconnect(TvRadio *aSender) override;

private:
    const RvIntervalFigures &figures();
    void takeSelection();

    TvCoreBlock *fCoreBlock;
    TvGridRow *fGridRow;
    const quint64 &fPaintSerial;
    quint64 fFiguresSerial = 0;
    bool fFiguresFresh = false;
    RvIntervalFigures fFigures;
    int fCalculationCount = 0;
    bool fSelecting = false;
};

// Keeps the depth-log grid in step with the open project's core blocks: one row per block, in core
// order, following the core-block log and the core.
class TvCoreBlockSyncer : public TvKRProjectChangeNotifier
{
public:
    TvCoreBlockSyncer(QTableView *aVST, std::function<void(TvCoreBlock *)> aOnRowDblClick);
    ~TvCoreBlockSyncer() override;

    TvGridManager &GridManager() const { return *fGridManager; }
    TvCore *Core() const { return fCore; }
    TvCoreBlockLog *CoreBlockLog() const { return fCoreBlockLog; }
    const TvObjectList<TvCoreBlockGridView> &Views() const { return fSyncList->CopyList(); }
    TvCoreBlockGridView *ViewOf(const TvCoreBlock *aCoreBlock) const;

    // Removes the run depths that lie on no image; placed blocks stay.
    void ClearLog();
    void DeleteSelectedCoreBlocks();
    bool LogEmpty() const;
    bool HasUnplacedDepths() const;
    bool SomeRowsSelected() const;

    static const QStringList &ColumnCaptions();

protected:
    void doReceive(TvRadio *aSender) override;
    void doDisconnect(TvRadio *aSender) override;
    void doProjectChange() override;

private:
    void sync();
    void recalculate();

    QTableView *fVST;
    std::unique_ptr<TvGridManager> fGridManager;
    TvCore *fCore = nullptr;
    TvCoreBlockLog *fCoreBlockLog = nullptr;
    std::unique_ptr<TvSimpleSyncList<TvCoreBlock, TvCoreBlockGridView>> fSyncList;
    std::vector<TvCoreBlock *> fOrigList;
    std::function<void(TvCoreBlock *)> fOnRowDblClick;
    // Counts the paintings of the grid; a row takes its figures once per painting.
    quint64 fPaintSerial = 1;
    std::unique_ptr<QObject> fPaintCounter;
};

// The Depth Log page: the project's core blocks with their run figures, and the commands that import
// run depths from a workbook, clear the unplaced ones and delete chosen blocks.
class Tfrm_TabDepthLog : public QWidget
{
public:
    explicit Tfrm_TabDepthLog(QWidget *aParent = nullptr);
    ~Tfrm_TabDepthLog() override;

    void setModel(TvModel *aModel);
    void UpdateActions();

    void ImportLog();
    void ClearLog();
    void RemoveCoreBlocks();
    void ShowCoreBlockImage(TvCoreBlock *aCoreBlock);

    QToolBar *ToolBar;
    QTableView *VST;
    QAction *actnImportLog;
    QAction *actnClearLog;
    QAction *actnRemoveCoreBlock;

    TvCoreBlockSyncer &Syncer() const { return *fSyncer; }

private:
    template <typename F>
    void guarded(F &&aBody);

    TvModel *fModel = nullptr;
    std::unique_ptr<TvCoreBlockSyncer> fSyncer;
    QTimer fIdleTimer;
};
