/*
 * Keeps two kinds of marked core intervals, core blocks and spacers, each placed on an image at a
 * point and kept in its own log. A core block carries a depth and interval statistics read from
 * its previous block's own item (or the top of the core) to its own item. The core-block log
 * stores its blocks in core order and links each to its neighbours. A block listens to its
 * previous block and to the core, recalculating and transmitting when either changes. Spacers
 * carry only a length and are not chained. The depth importer writes spreadsheet depths onto
 * blocks by their place in that order.
 */
#include "core/vekCoreBlocks.h"

#include "spreadsheets/vekExcelExport.h"
#include "persistence/vekNumberFormat.h"
#include "mesh/vekSort.h"
#include "spreadsheets/vekWorkbookReader.h"

#include <algorithm>

namespace {

// The statistics columns that core blocks answer from their interval statistics. Losses are held
// positive and shown as loss/gain, negated.
bool statisticValue(const RvIntervalFigures &f, TvTemplateColumn::TvAutomaticType aType, double &aValue)
{
    // Returns false, leaving aValue as it was, for any column not listed. Losses are negated: a
    // standard total loss of 0.5 m with 0.2 m assigned gives an unassigned loss of -0.3.
    // Matrix/rubble is total minus solid recovery, e.g. 1.2 - 0.9 = 0.3 m.
    switch (aType) {
    case TvTemplateColumn::atStdDepthFrom: aValue = f.fStdStartDepthM; return true;
    case TvTemplateColumn::atStdDepthTo: aValue = f.fStdEndDepthM; return true;
    case TvTemplateColumn::atStackedDepthFrom: aValue = f.fStackedStartDepthM; return true;
    case TvTemplateColumn::atStackedDepthTo: aValue = f.fStackedEndDepthM; return true;
    case TvTemplateColumn::atStdLength: aValue = f.fStdAdvanceM; return true;
    case TvTemplateColumn::atStackedLength: aValue = f.fStackedAdvanceM; return true;
    case TvTemplateColumn::atAdvance: aValue = f.fStdAdvanceM; return true;
    case TvTemplateColumn::atSolidCoreRecovered: aValue = f.fSolidCoreRecoveredM; return true;
    case TvTemplateColumn::atTotalCoreRecovered: aValue = f.fTotalCoreRecoveredM; return true;
    case TvTemplateColumn::atAssignedCoreLoss: aValue = -f.fAssignedCoreLossM; return true;
    case TvTemplateColumn::atRockQualityDesignationM: aValue = f.fRockQualityDesignationM; return true;
    case TvTemplateColumn::atRockQualityDesignationM_Mechanical: aValue = f.fRockQualityDesignationM_Mechanical; return true;
    case TvTemplateColumn::atStdTotalCoreLoss: aValue = -f.fStdTotalCoreLossM; return true;
    case TvTemplateColumn::atStackedTotalCoreLoss: aValue = -f.fStackedTotalCoreLossM; return true;
    case TvTemplateColumn::atMatrixRubbleLength: aValue = f.fTotalCoreRecoveredM - f.fSolidCoreRecoveredM; return true;
    case TvTemplateColumn::atUnassignedCoreLossMStd: aValue = -(f.fStdTotalCoreLossM - f.fAssignedCoreLossM); return true;
    case TvTemplateColumn::atUnassignedCoreLossMStacked: aValue = -(f.fStackedTotalCoreLossM - f.fAssignedCoreLossM); return true;
    case TvTemplateColumn::atFracCount: aValue = f.fFracCount; return true;
    case TvTemplateColumn::atFracCount_Mech: aValue = f.fFracCount_Mech; return true;
    default: return false;
    }
}

// The position of a core-block or spacer row: its place in its log.
template <typename Log, typename T>
std::optional<int> logIndex(const Log *aLog, const T *aElement)
{
    // A row with no log has no order; otherwise its order is whatever the log's IndexOf reports.
    return aLog ? std::optional<int>(aLog->IndexOf(aElement)) : std::nullopt;
}

} // namespace

// --- TvCoreMarkerInterval -----------------------------------------------------------------------

void TvCoreMarkerInterval::place(TvDataMarker *aDataMarker, TvImage *aImage, const RvFPoint &aPosition)
{
    // The interval joins the core's intervals only when Core() is a TvCore. Creation and
    // modification are registered after image, marker and position are all set.
    BlockTransmit([&] {
        setImage(aImage);
        setDataMarker(aDataMarker);
        fPosition = aPosition;
        if (auto *core = dynamic_cast<TvCore *>(&Core()))
            core->InsertCoreInterval(this);
        registerCreation();
        registerModification();
    });
}

void TvCoreMarkerInterval::setPosition(const RvFPoint &aPosition)
{
    BlockTransmit([&] {
        fPosition = aPosition;
        registerModification();
    });
}

// --- TvCoreBlock --------------------------------------------------------------------------------

TvCoreBlock::TvCoreBlockItem::TvCoreBlockItem(TvCoreServices &aCore, TvCoreBlock &aCoreBlock, TvMadeFor aMadeFor)
    : TvCoreItem(aCore, aMadeFor), fCoreBlock(&aCoreBlock)
{
    // The item's interval is the block itself, so the item stands for the block's own end of its
    // statistics.
    setCoreInterval(&aCoreBlock);
}

QUuid TvCoreBlock::TvCoreBlockItem::GetClassGUID() const
{
    return QUuid(QStringLiteral("{B84E12B6-FA55-4B40-8AC0-E79826B44D4F}"));
}

TvCoreBlock::TvCoreBlock(TvCoreServices &aCore, TvCoreBlockLog *aCoreBlockLog, TvMadeFor aMadeFor)
    : TvCoreMarkerInterval(aCore, aMadeFor), fCoreBlockLog(aCoreBlockLog),
      // The block's own item is never stored: a blank block's item draws no identity either.
      fCoreBlockItem(std::make_unique<TvCoreBlockItem>(aCore, *this, aMadeFor))
{
    // The statistics end at this block's own item; their start is set by setPrevCoreBlock, null
    // until then.
    fIntervalStats.fEndItem = fCoreBlockItem.get();
    vInstallAutomaticValues(*this, [this](const TvTemplateColumn &aColumn, QString &aValue) {
        return ownValue(aColumn, aValue);
    });
    // Listening to the core is what lets doReceive recalculate the statistics when the core
    // transmits.
    if (auto *core = dynamic_cast<TvCore *>(&aCore))
        ListenTo(core);
}

TvCoreBlock::~TvCoreBlock()
{
    // Stops listening before teardown, leaves the image's block manager, then frees the item that
    // the statistics pointed at.
    StopListeningToAll();
    if (Image())
        Image()->CoreBlockManager().unregElement(this);
    fCoreBlockItem.reset();
}

QUuid TvCoreBlock::GetClassGUID() const
{
    static const QUuid guid(QStringLiteral("{579F2A61-051F-403B-9213-4139FC9B4D9A}"));
    return guid;
}

void TvCoreBlock::setCoreBlockDepthM(double aDepthM)
{
    BlockTransmit([&] {
        fCoreBlockDepthM = aDepthM;
        registerModification();
    });
}

void TvCoreBlock::setPrevCoreBlock(TvCoreBlock *aBlock)
{
    // Returning on an unchanged link avoids re-listening and a needless recalculation.
    if (aBlock == fPrevCoreBlock)
        return;
    BlockTransmit([&] {
        // The block follows only its previous block: the old one is dropped and the new one heard.
        // The start item becomes that block's item, or null for the top of the core, before the
        // statistics are recalculated.
        StopListeningTo(fPrevCoreBlock);
        fPrevCoreBlock = aBlock;
        ListenTo(aBlock);
        fIntervalStats.fStartItem = aBlock ? aBlock->fCoreBlockItem.get() : nullptr;
        fIntervalStats.CalculateStats();
    });
}

void TvCoreBlock::setNextCoreBlock(TvCoreBlock *aBlock)
{
    // The next link is only recorded; the block never listens to its next block.
    BlockTransmit([&] { fNextCoreBlock = aBlock; });
}

void TvCoreBlock::doReceive(TvRadio *aSender)
{
    if (aSender && aSender == fPrevCoreBlock) {
        // A block's views show its previous block's depth, so they follow that block; the block after
        // this one shows nothing of the block before, and an echo need not run down the whole chain
        // (which would cost the square of the number of blocks at every full calculation). Nor
        // does a block that was only selected or unselected: its depth stands.
        if (fPrevCoreBlock->fEchoingPrevious || fPrevCoreBlock->AnnouncesSelectionOnly())
            return;
        // The flag is what a following block checks: when A changes, B echoes it, and C, seeing
        // B's flag set, returns. It is cleared once the transmit is over.
        fEchoingPrevious = true;
        Transmit();
        fEchoingPrevious = false;
    } else if (const TvCore *core = dynamic_cast<TvCore *>(&Core()); aSender && aSender == core) {
        // The statistics read the intervals from the previous block (or the top of the core) to
        // this one.
        const int from = fPrevCoreBlock ? std::max(fPrevCoreBlock->CoreIdx(), 0) : 0;
        // A block with no core index always recalculates; otherwise it skips recalculating and
        // transmitting when the core reports the figures between the two indices kept.
        if (CoreIdx() >= 0 && core->IntervalFiguresKeptBetween(from, CoreIdx()))
            return;
        fIntervalStats.CalculateStats();
        Transmit();
    }
}

void TvCoreBlock::doDisconnect(TvRadio *aSender)
{
    // A previous block that is freed without being unchained leaves no dangling link behind.
    if (aSender && aSender == fPrevCoreBlock) {
        // Clearing the start item too keeps the statistics from reading the freed block's item.
        fPrevCoreBlock = nullptr;
        fIntervalStats.fStartItem = nullptr;
    }
    TvCoreMarkerInterval::doDisconnect(aSender);
}

void TvCoreBlock::doBeforeSetImage()
{
    // The block is registered with the manager of the image it is on: it leaves the old image's
    // manager before a change and joins the new one after.
    if (Image())
        Image()->CoreBlockManager().unregElement(this);
}

void TvCoreBlock::doAfterSetImage()
{
    if (Image())
        Image()->CoreBlockManager().regElement(this);
    // The block's item follows the block onto the same image.
    fCoreBlockItem->setImage(Image());
}

std::optional<int> TvCoreBlock::rowOrder() const
{
    return logIndex(fCoreBlockLog, this);
}

void TvCoreBlock::doLoadFromStream(TvStream &aStream, quint32 aVersion)
{
    // The parent's version is read first; then depth, then position, which is the order
    // doSaveToStream writes them in.
    TvCoreInterval::doLoadFromStream(aStream, readParentVersion(aStream, aVersion, TvCoreInterval::CURRENT_VERSION));
    fCoreBlockDepthM = aStream.ReadDouble();
    readPosition(aStream);
}

void TvCoreBlock::doSaveToStream(TvStream &aStream) const
{
    // The record order here must match doLoadFromStream field for field.
    writeVersionToStream(aStream, TvCoreInterval::CURRENT_VERSION);
    TvCoreInterval::doSaveToStream(aStream);
    aStream.WriteDouble(fCoreBlockDepthM);
    writePosition(aStream);
}

bool TvCoreBlock::ownValue(const TvTemplateColumn &aColumn, QString &aValue) const
{
    // The block's depth is answered here; every other column goes to the statistics, and a column
    // neither answers returns false untouched.
    double value = 0.0;
    if (aColumn.AutomaticType() == TvTemplateColumn::atCoreBlockDepth)
        value = fCoreBlockDepthM;
    else if (!statisticValue(fIntervalStats.Figures(), aColumn.AutomaticType(), value))
        return false;
    // Each column formats the number its own way.
    aValue = aColumn.FormatNumber(value);
    return true;
}

// --- TvSpacer -----------------------------------------------------------------------------------

TvSpacer::TvSpacer(TvCoreServices &aCore, TvSpacerLog *aSpacerLog, TvMadeFor aMadeFor)
    : TvCoreMarkerInterval(aCore, aMadeFor), fSpacerLog(aSpacerLog)
{
    vInstallAutomaticValues(*this, [this](const TvTemplateColumn &aColumn, QString &aValue) {
        return ownValue(aColumn, aValue);
    });
}

TvSpacer::~TvSpacer()
{
    // A spacer registers with the image's spacer manager the same way a block does with its block
    // manager.
    if (Image())
        Image()->SpacerManager().unregElement(this);
}

QUuid TvSpacer::GetClassGUID() const
{
    static const QUuid guid(QStringLiteral("{E327C917-EF6A-4A61-8CAE-EFB9F6E12936}"));
    return guid;
}

void TvSpacer::setLengthM(double aLengthM)
{
    BlockTransmit([&] {
        fLengthM = aLengthM;
        registerModification();
    });
}

void TvSpacer::doBeforeSetImage()
{
    if (Image())
        Image()->SpacerManager().unregElement(this);
}

void TvSpacer::doAfterSetImage()
{
    if (Image())
        Image()->SpacerManager().regElement(this);
}

std::optional<int> TvSpacer::rowOrder() const
{
    return logIndex(fSpacerLog, this);
}

// The position comes before the length here, the other way round from a core block's record.
void TvSpacer::doLoadFromStream(TvStream &aStream, quint32 aVersion)
{
    TvCoreInterval::doLoadFromStream(aStream, readParentVersion(aStream, aVersion, TvCoreInterval::CURRENT_VERSION));
    readPosition(aStream);
    fLengthM = aStream.ReadDouble();
}

void TvSpacer::doSaveToStream(TvStream &aStream) const
{
    writeVersionToStream(aStream, TvCoreInterval::CURRENT_VERSION);
    TvCoreInterval::doSaveToStream(aStream);
    writePosition(aStream);
    aStream.WriteDouble(fLengthM);
}

bool TvSpacer::ownValue(const TvTemplateColumn &aColumn, QString &aValue) const
{
    double value = 0.0;
    // Spacers answer depths from their own standard and stacked intervals and their length; they
    // have no statistics.
    switch (aColumn.AutomaticType()) {
    case TvTemplateColumn::atStdDepthFrom: value = StdDepthInterval().fStartDepthM; break;
    case TvTemplateColumn::atStdDepthTo: value = StdDepthInterval().fEndDepthM; break;
    case TvTemplateColumn::atStackedDepthFrom: value = StackedDepthInterval().fStartDepthM; break;
    case TvTemplateColumn::atStackedDepthTo: value = StackedDepthInterval().fEndDepthM; break;
    case TvTemplateColumn::atLength: value = fLengthM; break;
    default: return false;
    }
    aValue = aColumn.FormatNumber(value);
    return true;
}

// --- TvCoreBlockLog -----------------------------------------------------------------------------

QUuid TvCoreBlockLog::GetClassGUID() const
{
    return QUuid(QStringLiteral("{7B76BE40-4831-4E2A-8F6E-E054C610621D}"));
}

TvCoreBlock *TvCoreBlockLog::PlaceCoreBlock(TvDataMarker *aDataMarker, TvImage *aImage, const RvFPoint &aPosition,
                                            bool aPlaceNew)
{
    // Unless aPlaceNew, the first block without an image (an unplaced depth) is reused, keeping
    // its depth.
    TvCoreBlock *block = nullptr;
    BlockTransmit([&] {
        if (!aPlaceNew)
            for (TvCoreBlock *candidate : fElements)
                if (!candidate->Image()) {
                    block = candidate;
                    break;
                }
        if (block)
            unchainCoreBlock(block); // an unplaced depth leaves its old neighbours linked to each other
        else
            block = addNew();
        // Placing comes before chaining because insertIntoChain finds the block's spot by
        // comparing it with the others.
        block->place(aDataMarker, aImage, aPosition);
        insertIntoChain(block);
        // The row is written only after the block has its final image, position and neighbours.
        writeRow(block);
    });
    return block;
}

TvCoreBlock *TvCoreBlockLog::AddDepth(int aCoreBlockIdx, double aCoreBlockDepthM)
{
    TvCoreBlock *block = nullptr;
    BlockTransmit([&] {
        // An index in range overwrites that block's depth; any other index appends a new, unplaced
        // and unchained block. With three blocks, index 8 gives a fourth block, not a ninth.
        block = aCoreBlockIdx >= 0 && aCoreBlockIdx < Count() ? fElements[aCoreBlockIdx] : addNew();
        block->fCoreBlockDepthM = aCoreBlockDepthM;
        writeRow(block);
    });
    return block;
}

int TvCoreBlockLog::RemoveCoreBlock(TvCoreBlock *aCoreBlock)
{
    // A null block changes nothing and returns -1.
    if (!aCoreBlock)
        return -1;
    int index = -1;
    BlockTransmit([&] {
        // Unchaining first links the block's neighbours to each other before it leaves the log;
        // the result is its former index.
        unchainCoreBlock(aCoreBlock);
        index = removeElement(aCoreBlock);
    });
    return index;
}

void TvCoreBlockLog::RemoveCoreBlocks(const std::vector<TvCoreBlock *> &aCoreBlocks)
{
    BlockTransmit([&] {
        for (TvCoreBlock *block : aCoreBlocks)
            RemoveCoreBlock(block);
    });
}

void TvCoreBlockLog::Clear()
{
    RemoveCoreBlocks(pickBackward([](const TvCoreBlock *) { return true; }));
}

void TvCoreBlockLog::ClearUnplacedDepths()
{
    // Only blocks without an image are removed; placed blocks and their chain stay.
    RemoveCoreBlocks(pickBackward([](const TvCoreBlock *aBlock) { return !aBlock->Image(); }));
}

bool TvCoreBlockLog::HasUnplacedDepths() const
{
    for (const TvCoreBlock *block : fElements)
        if (!block->Image())
            return true;
    return false;
}

void TvCoreBlockLog::RemoveItemsFromImage(TvImage *aImage)
{
    RemoveCoreBlocks(pickBackward([aImage](const TvCoreBlock *aBlock) { return aBlock->Image() == aImage; }));
}

void TvCoreBlockLog::RemoveCoreBlockFromImage(TvCoreBlock *aCoreBlock)
{
    // The block stays in the log as an unplaced depth: it is unchained, its image is cleared
    // without a transmit of its own, and it is chained again where it now sorts.
    if (!aCoreBlock)
        return;
    BlockTransmit([&] {
        unchainCoreBlock(aCoreBlock);
        aCoreBlock->BlockTransmit([&] { aCoreBlock->setImage(nullptr); });
        insertIntoChain(aCoreBlock);
    });
}

void TvCoreBlockLog::sortAndLinkCoreBlocks()
{
    BlockTransmit([&] {
        std::vector<std::unique_ptr<TvCoreBlock>> blocks;
        // Extracting from the back and reversing restores the stored order, so the stable sort
        // keeps blocks that compare equal in that order.
        while (!fElements.IsEmpty())
            blocks.push_back(fElements.Extract(fElements.Count() - 1));
        std::reverse(blocks.begin(), blocks.end());
        vStableMergeSort(blocks, [](const std::unique_ptr<TvCoreBlock> &aA, const std::unique_ptr<TvCoreBlock> &aB) {
            return vCompareCoreIntervals(*aA, *aB) < 0;
        });
        for (auto &block : blocks)
            fElements.Add(std::move(block));
        // Each setPrevCoreBlock recalculates that block's statistics against its new start.
        for (int i = 0; i < Count(); ++i)
            fElements[i]->setPrevCoreBlock(i > 0 ? fElements[i - 1] : nullptr);
        for (int i = Count() - 1; i >= 0; --i)
            fElements[i]->setNextCoreBlock(i + 1 < Count() ? fElements[i + 1] : nullptr);
    });
}

void TvCoreBlockLog::insertIntoChain(TvCoreBlock *aCoreBlock)
{
    // A block not in the log is left alone.
    const int oldIndex = IndexOf(aCoreBlock);
    if (oldIndex < 0)
        return;
    std::unique_ptr<TvCoreBlock> block = fElements.Extract(oldIndex);
    // Finds the first position whose block does not sort before aCoreBlock: with comparisons less,
    // less, not-less, low ends at 2, so the block goes before any equal ones.
    int low = 0;
    int high = Count() - 1;
    while (low <= high) {
        const int mid = (low + high) / 2;
        if (vCompareCoreIntervals(*fElements[mid], *aCoreBlock) < 0)
            low = mid + 1;
        else
            high = mid - 1;
    }
    fElements.Insert(low, std::move(block));
    TvCoreBlock *prev = low > 0 ? fElements[low - 1] : nullptr;
    TvCoreBlock *next = low + 1 < Count() ? fElements[low + 1] : nullptr;
    // Links are set both ways with each neighbour so the chain stays consistent in both
    // directions.
    if (prev)
        prev->setNextCoreBlock(aCoreBlock);
    aCoreBlock->setPrevCoreBlock(prev);
    if (next)
        next->setPrevCoreBlock(aCoreBlock);
    aCoreBlock->setNextCoreBlock(next);
}

void TvCoreBlockLog::unchainCoreBlock(TvCoreBlock *aCoreBlock)
{
    // Only the neighbours are relinked; the block's own previous and next links stay as they were
    // until reset.
    if (TvCoreBlock *next = aCoreBlock->NextCoreBlock())
        next->setPrevCoreBlock(aCoreBlock->PrevCoreBlock());
    if (TvCoreBlock *prev = aCoreBlock->PrevCoreBlock())
        prev->setNextCoreBlock(aCoreBlock->NextCoreBlock());
}

void TvCoreBlockLog::AddCoreBlocks(const TvCoreBlockLog &aMergeLog, const TvWorkStep &aStep)
{
    // Blocks from the other log are added for the given work step.
    BlockTransmit([&] { addElementsFrom(aMergeLog, aStep); });
}

void TvCoreBlockLog::doLoadFromDB(TvDatabase *aDB)
{
    TvElementLog::doLoadFromDB(aDB);
    // Loaded blocks may be stored in any order, so they are sorted and linked again before use.
    sortAndLinkCoreBlocks();
}

void TvCoreBlockLog::doLoadFromStream(TvStream &aStream, quint32 aVersion)
{
    TvElementLog::doLoadFromStream(aStream, aVersion);
    // Loading from a stream ends in the same sorting and linking as loading from the database.
    sortAndLinkCoreBlocks();
}

// --- TvSpacerLog --------------------------------------------------------------------------------

QUuid TvSpacerLog::GetClassGUID() const
{
    return QUuid(QStringLiteral("{4F17F02A-0C40-41D6-9E14-7E24458A86C1}"));
}

TvSpacer *TvSpacerLog::PlaceSpacer(TvDataMarker *aDataMarker, TvImage *aImage, const RvFPoint &aPosition)
{
    TvSpacer *spacer = nullptr;
    BlockTransmit([&] {
        spacer = addNew();
        spacer->place(aDataMarker, aImage, aPosition);
        writeRow(spacer);
    });
    return spacer;
}

int TvSpacerLog::RemoveSpacer(TvSpacer *aSpacer)
{
    int index = -1;
    BlockTransmit([&] { index = removeElement(aSpacer); });
    return index;
}

void TvSpacerLog::RemoveSpacers(const std::vector<TvSpacer *> &aSpacers)
{
    BlockTransmit([&] {
        for (TvSpacer *spacer : aSpacers)
            RemoveSpacer(spacer);
    });
}

void TvSpacerLog::RemoveItemsFromImage(TvImage *aImage)
{
    // Every spacer on the given image is removed.
    RemoveSpacers(pickBackward([aImage](const TvSpacer *aSpacer) { return aSpacer->Image() == aImage; }));
}

void TvSpacerLog::AddSpacers(const TvSpacerLog &aMergeLog, const TvWorkStep &aStep)
{
    BlockTransmit([&] { addElementsFrom(aMergeLog, aStep); });
}

// --- TvDepthLogImporter -------------------------------------------------------------------------

TvDepthLogImporter::TvDepthLogImporter(TvCoreBlockLog &aCoreBlockLog, TvCore &aCore, const TvExcelImporter &aXlsFile,
                                       QStringList &aMessageLog)
    : fCore(aCore), fCoreBlockLog(aCoreBlockLog), fXlsFile(aXlsFile), fMessageLog(aMessageLog)
{
}

void TvDepthLogImporter::Import(int aStartRowIdx, int aDepthColIdx)
{
    // Rows run from aStartRowIdx up to the sheet's row count inclusive, each row mapping to block
    // index row - aStartRowIdx: with a start of 2, row 5 sets block 3.
    fStartRowIdx = aStartRowIdx;
    fDepthColIdx = aDepthColIdx;
    fMessageLog.append(QStringLiteral("Importing depth log..."));
    fCoreBlockLog.BlockTransmit([&] {
        // The log is in core order now, so row n sets the depth of the n-th block along the core.
        fCore.DoFullCalculation();
        {
            // The assignment block is scoped so that it has ended before the second full
            // calculation.
            TvDepthAssignmentBlock block(fCore);
            const int rowCount = fXlsFile.ActiveSheetRowCount();
            for (int row = aStartRowIdx; row <= rowCount; ++row) {
                double depth = 0.0;
                // An unreadable cell is logged and skipped; that index's block keeps its old depth
                // and later rows keep their offsets.
                if (fXlsFile.ReadCellFigure(row, fDepthColIdx, depth))
                    fCoreBlockLog.AddDepth(row - aStartRowIdx, depth);
                else
                    fMessageLog.append(QStringLiteral("Error importing row: %1").arg(row));
            }
        }
        // Recalculates once with all the new depths in place.
        fCore.DoFullCalculation();
    });
    // A blank line sets the closing message apart from the row errors.
    fMessageLog.append(QString());
    fMessageLog.append(QStringLiteral("Import complete"));
}
