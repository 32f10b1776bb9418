/*
 * Tests the core-block log on CoreModelTest's blocks, core, images and database. The tests place
 * blocks, reuse unplaced depths, remove and clear blocks, and read records of each version back
 * byte for byte. They also import depths from a spreadsheet and load and merge logs. After each
 * change, walkChain checks the previous/next links and the order of the chain. Deleted blocks are
 * checked in the database, where their rows stay with the deleted flag set.
 */
#include "CoreModelFixture.h"
#include "CoreIntervalRecords.h"
#include "spreadsheets/vekExcelExport.h"
#include "persistence/vekNumberFormat.h"
#include "spreadsheets/vekWorkbookWriter.h"

namespace {

// The chain from its head, checked both ways: every block once, each next's previous the block.
std::vector<TvCoreBlock *> walkChain(const TvCoreBlockLog &aLog)
{
    std::vector<TvCoreBlock *> chain;
    // If more than one block has no previous, the last one found becomes the head; with no blocks
    // the result is empty.
    TvCoreBlock *head = nullptr;
    for (TvCoreBlock *block : aLog.Elements())
        if (!block->PrevCoreBlock())
            head = block;
    // The size bound stops a looping chain after Count + 1 entries, so a cycle shows up as a
    // vector that is too long instead of hanging the test.
    for (TvCoreBlock *block = head; block && chain.size() <= size_t(aLog.Count()); block = block->NextCoreBlock()) {
        chain.push_back(block);
        if (block->NextCoreBlock()) {
            EXPECT_EQ(block->NextCoreBlock()->PrevCoreBlock(), block);
        }
    }
    return chain;
}

} // namespace

class CoreBlocks : public CoreModelTest
{
};

TEST_F(CoreBlocks, OrdinaryPlacementTakesTheUpperUnplacedDepth)
{
    TvCoreBlock *upper = fBlocks.AddDepth(0, 10.0);
    TvCoreBlock *lower = fBlocks.AddDepth(1, 11.0);
    fCore.DoFullCalculation();

    // With true the call makes a new block at x 900 instead of taking an unplaced depth; the
    // message below calls this Alt+click.
    TvCoreBlock *fresh = fBlocks.PlaceCoreBlock(fBlockMarker, fImageA, at(900), true);
    EXPECT_NE(fresh, upper);
    EXPECT_NE(fresh, lower);
    EXPECT_EQ(upper->Image(), nullptr) << "Alt+click leaves the unplaced depths alone";

    // With false the call takes the upper unplaced depth (10.0), places it at x 100 and keeps its
    // depth.
    TvCoreBlock *placed = fBlocks.PlaceCoreBlock(fBlockMarker, fImageA, at(100), false);
    EXPECT_EQ(placed, upper);
    EXPECT_EQ(placed->Image(), fImageA);
    EXPECT_EQ(placed->CoreBlockDepthM(), 10.0);
    EXPECT_EQ(placed->Position().X, 100);
    EXPECT_EQ(fImageA->CoreBlockManager().Count(), 2);
    // Upper at x 100 comes before fresh at x 900; lower has no image and stays last.
    EXPECT_EQ(walkChain(fBlocks), (std::vector<TvCoreBlock *>{upper, fresh, lower}));
    // Sixteen bytes is the size of a binary GUID, so the saved row now names an image.
    EXPECT_EQ(vReadRow(fDB, TvElementRows::CoreBlocks(), upper->IDGUID()).fImageID.toByteArray().size(), 16);
}

// A reused unplaced block leaves its old neighbours linked to each other before it is chained at its
// new place: the chain stays one line with no block twice.
TEST_F(CoreBlocks, PlacingAnUnplacedDepthUnchainsItFirst)
{
    TvCoreBlock *placed = block(500, 10.0);
    TvCoreBlock *u1 = fBlocks.AddDepth(1, 11.0);
    TvCoreBlock *u2 = fBlocks.AddDepth(2, 12.0);
    // Puts the placed block first and the two unplaced depths after it in index order.
    fBlocks.sortAndLinkCoreBlocks();
    ASSERT_EQ(walkChain(fBlocks), (std::vector<TvCoreBlock *>{placed, u1, u2}));

    // u1 goes to x 100, above placed at 500. u2 must then link straight to placed rather than to
    // its old neighbour u1.
    EXPECT_EQ(fBlocks.PlaceCoreBlock(fBlockMarker, fImageA, at(100), false), u1);
    EXPECT_EQ(walkChain(fBlocks), (std::vector<TvCoreBlock *>{u1, placed, u2}));
    EXPECT_EQ(u2->PrevCoreBlock(), placed);
    EXPECT_EQ(placed->NextCoreBlock(), u2);
}

TEST_F(CoreBlocks, RemovingFromTheImageKeepsTheDepthRemovingFromTheLogDeletesIt)
{
    TvCoreBlock *a = block(100, 10.0);
    TvCoreBlock *b = block(500, 11.0);
    TvCoreBlock *c = block(900, 12.0);
    fCore.DoFullCalculation();

    // b keeps its depth but leaves fImageA and moves to the end of the chain, behind the blocks
    // that are still placed.
    fBlocks.RemoveCoreBlockFromImage(b);
    EXPECT_EQ(b->Image(), nullptr);
    EXPECT_EQ(b->CoreBlockDepthM(), 11.0);
    EXPECT_EQ(fImageA->CoreBlockManager().Count(), 2);
    EXPECT_EQ(walkChain(fBlocks), (std::vector<TvCoreBlock *>{a, c, b}));

    const QUuid id = c->IDGUID();
    // RemoveCoreBlock returns 1 when it removes a block and -1 for null; the row is flagged
    // deleted, not erased.
    EXPECT_EQ(fBlocks.RemoveCoreBlock(c), 1);
    EXPECT_EQ(vReadRow(fDB, TvElementRows::CoreBlocks(), id).fDeleted.toInt(), 1);
    EXPECT_EQ(walkChain(fBlocks), (std::vector<TvCoreBlock *>{a, b}));
    EXPECT_EQ(fBlocks.RemoveCoreBlock(nullptr), -1);

    fBlocks.Clear();
    EXPECT_EQ(fBlocks.Count(), 0);
    // Clear also takes the blocks' intervals out of the core.
    EXPECT_TRUE(fCore.Intervals().empty());
}

// Clearing the run depths takes only those that lie on no image: placed blocks carry positions
// logged by hand.
TEST_F(CoreBlocks, ClearingUnplacedDepthsKeepsPlacedBlocks)
{
    TvCoreBlock *a = block(100, 10.0);
    TvCoreBlock *b = block(500, 11.0);
    // Placed blocks alone do not count as unplaced depths.
    EXPECT_FALSE(fBlocks.HasUnplacedDepths());
    TvCoreBlock *u1 = fBlocks.AddDepth(2, 12.0);
    fBlocks.AddDepth(3, 13.0);
    fCore.DoFullCalculation();
    ASSERT_TRUE(fBlocks.HasUnplacedDepths());
    const QUuid gone = u1->IDGUID();

    fBlocks.ClearUnplacedDepths();
    EXPECT_FALSE(fBlocks.HasUnplacedDepths());
    EXPECT_EQ(walkChain(fBlocks), (std::vector<TvCoreBlock *>{a, b}));
    // Once the unplaced tail is cleared, b has no next block.
    EXPECT_EQ(b->NextCoreBlock(), nullptr);
    EXPECT_EQ(vReadRow(fDB, TvElementRows::CoreBlocks(), gone).fDeleted.toInt(), 1);
    // The placed blocks' rows are not flagged deleted.
    EXPECT_EQ(vReadRow(fDB, TvElementRows::CoreBlocks(), a->IDGUID()).fDeleted.toInt(), 0);
}

TEST_F(CoreBlocks, RecordsAndRowsRoundTrip)
{
    TvCoreBlock *b = block(250, 12.5);
    TvSpacer *p = spacer(400, 0.15);
    fBlocks.SaveToDB(&fDB);
    fSpacers.SaveToDB(&fDB);

    // A core block ends with its depth and then its position; a spacer with its position and then
    // its length.
    TvMemoryStream blockTail(b->SaveToBytes().right(24));
    EXPECT_EQ(blockTail.ReadDouble(), 12.5);
    EXPECT_EQ(blockTail.ReadDouble(), 250);
    TvMemoryStream spacerTail(p->SaveToBytes().right(24));
    EXPECT_EQ(spacerTail.ReadDouble(), 400);
    EXPECT_EQ(spacerTail.ReadDouble(), kRowY);
    EXPECT_EQ(spacerTail.ReadDouble(), 0.15);

    // New logs with no log format, loaded from the same database; the image is found again through
    // fContainer.
    TvCoreBlockLog blocks{fCore, &fContainer, nullptr};
    TvSpacerLog spacers{fCore, &fContainer, nullptr};
    blocks.LoadFromDB(&fDB);
    spacers.LoadFromDB(&fDB);
    ASSERT_EQ(blocks.Count(), 1);
    ASSERT_EQ(spacers.Count(), 1);
    EXPECT_EQ(blocks.Elements()[0]->CoreBlockDepthM(), 12.5);
    EXPECT_EQ(blocks.Elements()[0]->Image(), fImageA);
    EXPECT_EQ(spacers.Elements()[0]->LengthM(), 0.15);
    EXPECT_EQ(spacers.Elements()[0]->Position().X, 400);
    EXPECT_EQ(vReadRow(fDB, TvElementRows::Spacers(), p->IDGUID()).fVersion, 2);
}

// Records of both versions, pinned byte for byte: a core block ends with its depth and then its
// position. Written back, each gives the current version.
TEST_F(CoreBlocks, RecordsOfBothVersionsReadAndAreWrittenBackAsTheCurrentOneByteForByte)
{
    const QUuid blockClass(QStringLiteral("{579F2A61-051F-403B-9213-4139FC9B4D9A}"));
    RvStoredIntervalElement element;
    element.fImage = fImageB->IDGUID();
    const struct
    {
        quint32 fVersion;
        std::vector<qint32> fPrefixes;
    } cases[] = {{2, {2, 3}}, {2, {2, 2}}, {2, {1}}, {1, {}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.fVersion << ", " << c.fPrefixes.size() << " prefixes");
        // Each case writes a stored record of its version and prefixes. The record ends with depth
        // 12.75 and position (250, 104), and the case loads it into a new block.
        RecordBytes stored(blockClass, c.fVersion, element.fID);
        element.write(stored, c.fPrefixes).dbl(12.75).dbl(250).dbl(104);
        TvCoreBlock block(fCore);
        element.load(block, stored, c.fPrefixes);
        EXPECT_EQ(block.CoreBlockDepthM(), 12.75);
        EXPECT_TRUE(block.Position().Equal({250, 104}));

        // Written back, every case gives version 2 with the same prefixes, and this must equal
        // SaveToBytes exactly.
        RecordBytes current(blockClass, 2, element.fID);
        element.writeCurrent(current, block, c.fPrefixes).dbl(12.75).dbl(250).dbl(104);
        EXPECT_EQ(block.SaveToBytes(), current.Data());
    }
}

class DepthLogImport : public CoreModelTest
{
protected:
    // One column of depths from row 2; a null entry is a row with nothing in the column.
    void writeSheet(std::initializer_list<const char *> aCells)
    {
        // The sheet has "Depth" as a header in row 1, column 2. Each entry fills column 2 of its
        // row from row 2 on, and every row gets "run" in column 1. So a null entry still leaves
        // its row present, with column 2 empty.
        TvWorkbookWriter writer(1);
        writer.SetText(0, 1, 2, QStringLiteral("Depth"), 0);
        int row = 2;
        for (const char *cell : aCells) {
            if (cell) {
                double number = 0;
                // Entries that parse as numbers are written as numbers, the rest as text.
                if (vTryStrToFloat(QString::fromLatin1(cell), number))
                    writer.SetNumber(0, row, 2, number, 0);
                else
                    writer.SetText(0, row, 2, QString::fromLatin1(cell), 0);
            }
            writer.SetText(0, row, 1, QStringLiteral("run"), 0);
            ++row;
        }
        const QString file = fDir.File(QStringLiteral("depths.xlsx"));
        writer.Save(file);
        fXls.SetFileName(file);
    }
    std::vector<double> depths() const
    {
        std::vector<double> result;
        for (const TvCoreBlock *block : fBlocks.Elements())
            result.push_back(block->CoreBlockDepthM());
        return result;
    }

    TvExcelImporter fXls;
    QStringList fMessages;
};

// The blocks are added out of position order (900, 100, 500) with depths 3, 2 and 1 in core order.
// Five rows then overwrite those three in core order and append two more.
TEST_F(DepthLogImport, RowsOverwriteBlocksInCoreOrderAndAppendTheRest)
{
    block(900, 3.0);
    block(100, 1.0);
    block(500, 2.0);
    writeSheet({"10.5", "11.5", "12.5", "13.5", "14.5"});
    TvDepthLogImporter(fBlocks, fCore, fXls, fMessages).Import(2, 2);
    EXPECT_EQ(depths(), (std::vector<double>{10.5, 11.5, 12.5, 13.5, 14.5}));
    // The fourth element is an appended depth, so it lies on no image.
    EXPECT_EQ(fBlocks.Elements()[3]->Image(), nullptr);
    EXPECT_EQ(fMessages, (QStringList{"Importing depth log...", "", "Import complete"}));
}

TEST_F(DepthLogImport, RowsThatAreNoNumberAreReportedAndSkipped)
{
    block(100, 1.0);
    block(500, 2.0);
    // Row 3 is blank, row 5 (beyond the two blocks) is text: neither takes a block.
    writeSheet({"10.5", nullptr, "12.5", "deep", "14.5"});
    TvDepthLogImporter(fBlocks, fCore, fXls, fMessages).Import(2, 2);
    // Row 2 overwrites the first block with 10.5, and blank row 3 leaves the second at 2.0. Rows 4
    // and 6 append 12.5 and 14.5, and text row 5 appends nothing.
    EXPECT_EQ(depths(), (std::vector<double>{10.5, 2.0, 12.5, 14.5}));
    EXPECT_EQ(fMessages, (QStringList{"Importing depth log...", "Error importing row: 3", "Error importing row: 5", "",
                                      "Import complete"}));
}

TEST_F(DepthLogImport, StartRowBeyondTheSheetImportsNothing)
{
    block(100, 1.0);
    writeSheet({"10.5"});
    TvDepthLogImporter(fBlocks, fCore, fXls, fMessages).Import(40, 2);
    EXPECT_EQ(depths(), std::vector<double>{1.0});
    EXPECT_EQ(fMessages, (QStringList{"Importing depth log...", "", "Import complete"}));
    // Even when no row is read, the import leaves depth assignment unblocked.
    EXPECT_FALSE(fCore.DepthAssignmentBlocked());
}

// Loaded and merged blocks find their image and data marker again by GUID, and merged blocks take
// their place in the chain.
TEST_F(CoreBlocks, LoadedAndMergedBlocksAreHookedUpAndChained)
{
    TvLogFormat logFormat;
    // The marker belongs to this separate log format, so the logs below map it by GUID through
    // logFormat.
    TvDataMarker *marker = logFormat.DataMarkerContainer().AddDataMarker(QStringLiteral("Runs"), TvDataMarker::dmCoreBlock);
    TvCoreBlockLog blocks{fCore, &fContainer, &logFormat};
    TvCoreBlock *a = blocks.PlaceCoreBlock(marker, fImageA, at(100), true);
    blocks.SaveToDB(&fDB);

    TvCoreBlockLog loaded{fCore, &fContainer, &logFormat};
    loaded.LoadFromDB(&fDB);
    ASSERT_EQ(loaded.Count(), 1);
    EXPECT_EQ(loaded.Elements()[0]->DataMarker(), marker);
    EXPECT_EQ(loaded.Elements()[0]->Image(), fImageA);
    // Two blocks are registered: the one placed through blocks and its loaded copy both register
    // with fImageA.
    EXPECT_EQ(fImageA->CoreBlockManager().Count(), 2);

    TvCoreBlock *b = block(600, 20.0);
    // b comes from the fixture's log, so merging copies it after a, by position 600 against 100,
    // and links it to a.
    loaded.AddCoreBlocks(fBlocks);
    ASSERT_EQ(loaded.Count(), 2);
    EXPECT_EQ(loaded.Elements()[1]->IDGUID(), b->IDGUID());
    EXPECT_EQ(loaded.Elements()[1]->PrevCoreBlock(), loaded.Elements()[0]);
    EXPECT_EQ(loaded.Elements()[0]->IDGUID(), a->IDGUID());
    EXPECT_EQ(loaded.Elements()[1]->DataMarker(), nullptr) << "its marker is not in this log format";
}
