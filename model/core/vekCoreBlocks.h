#pragma once

#include "items/vekElementLog.h"

#include <QStringList>

class TvCoreBlockLog;
class TvExcelImporter;
class TvSpacerLog;

// What core blocks and spacers share: a marker placed at a position on an image, which orders them
// in the core.
class TvCoreMarkerInterval : public TvCoreInterval
{
public:
    using TvCoreInterval::TvCoreInterval;

    const RvFPoint &Position() const { return fPosition; }
    RvFPoint ImagePosition() const override { return fPosition; }

    // Puts the marker on an image at a position and moves the interval to its place in the core;
    // creation and modification are stamped. One transmission.
    void place(TvDataMarker *aDataMarker, TvImage *aImage, const RvFPoint &aPosition);
    // Stamps the modification; one transmission. No row is written.
    void setPosition(const RvFPoint &aPosition);

protected:
    void readPosition(TvStream &aStream) { fPosition = {aStream.ReadDouble(), aStream.ReadDouble()}; }
    void writePosition(TvStream &aStream) const
    {
        aStream.WriteDouble(fPosition.X);
        aStream.WriteDouble(fPosition.Y);
    }

private:
    RvFPoint fPosition;
};

// The depth mark a driller puts in the tray at the end of each drilling run: the hole depth there
// and, once placed, a marker on an image. A block without an image is an unplaced depth. Every
// block owns the statistics of the run that ends at it, from the previous block in the chain.
class TvCoreBlock : public TvCoreMarkerInterval
{
public:
    static constexpr quint32 CURRENT_VERSION = 2;

    // The block's own place along the core: on the block, at offset 0. Never stored.
    class TvCoreBlockItem : public TvCoreItem
    {
    public:
        TvCoreBlockItem(TvCoreServices &aCore, TvCoreBlock &aCoreBlock, TvMadeFor aMadeFor);
        TvCoreBlock &CoreBlock() const { return *fCoreBlock; }
        double intervalOffsetM() const override { return 0.0; }
        RvFPoint ImagePosition() const override { return fCoreBlock->Position(); }
        QUuid GetClassGUID() const override;
        quint32 GetVersion() const override { return 1; }
        const TvRowTable &RowTable() const override { return TvElementRows::CoreBlocks(); }

    protected:
        void doSaveToDB(TvDatabase *) override {}
        void doDeleteFromDB(TvDatabase *) override {}

    private:
        TvCoreBlock *fCoreBlock;
    };

    explicit TvCoreBlock(TvCoreServices &aCore, TvCoreBlockLog *aCoreBlockLog = nullptr,
                         TvMadeFor aMadeFor = TvMadeFor::NewElement);
    ~TvCoreBlock() override;
    const TvCoreBlock *AsCoreBlock() const override { return this; }

    TvCoreBlockLog *CoreBlockLog() const { return fCoreBlockLog; }
    double CoreBlockDepthM() const { return fCoreBlockDepthM; }
    TvCoreBlock *PrevCoreBlock() const { return fPrevCoreBlock; }
    TvCoreBlock *NextCoreBlock() const { return fNextCoreBlock; }
    TvCoreBlockItem *CoreBlockItem() const { return fCoreBlockItem.get(); }
    const TvIntervalStats &IntervalStats() const { return fIntervalStats; }
    // The previous block's depth, 0 for the first block.
    double getPrevCoreBlockDepthM() const { return fPrevCoreBlock ? fPrevCoreBlock->fCoreBlockDepthM : 0.0; }

    // A typed depth: the modification is stamped; one transmission; no row is written.
    void setCoreBlockDepthM(double aDepthM);
    // Links the previous block: the statistics start at its item. Nothing when unchanged.
    void setPrevCoreBlock(TvCoreBlock *aBlock);
    void setNextCoreBlock(TvCoreBlock *aBlock);
    void CalculateStats() { fIntervalStats.CalculateStats(); }

    QUuid GetClassGUID() const override;
    quint32 GetVersion() const override { return CURRENT_VERSION; }
    const TvRowTable &RowTable() const override { return TvElementRows::CoreBlocks(); }

protected:
    void doReceive(TvRadio *aSender) override;
    void doDisconnect(TvRadio *aSender) override;
    void doBeforeSetImage() override;
    void doAfterSetImage() override;
    std::optional<int> rowOrder() const override;
    void doLoadFromStream(TvStream &aStream, quint32 aVersion) override;
    void doSaveToStream(TvStream &aStream) const override;

private:
    friend class TvCoreBlockLog; // sets imported depths directly, without a modification stamp

    bool ownValue(const TvTemplateColumn &aColumn, QString &aValue) const;

    TvCoreBlockLog *fCoreBlockLog;
    double fCoreBlockDepthM = 0.0;
    TvCoreBlock *fPrevCoreBlock = nullptr;
    TvCoreBlock *fNextCoreBlock = nullptr;
    TvIntervalStats fIntervalStats;
    std::unique_ptr<TvCoreBlockItem> fCoreBlockItem;
    // Set while the block transmits because its previous block did.
    bool fEchoingPrevious = false;
};

// A block put in the tray where core was lost; its length counts as assigned core loss.
class TvSpacer : public TvCoreMarkerInterval
{
public:
    static constexpr quint32 CURRENT_VERSION = 2;

    explicit TvSpacer(TvCoreServices &aCore, TvSpacerLog *aSpacerLog = nullptr,
                      TvMadeFor aMadeFor = TvMadeFor::NewElement);
    ~TvSpacer() override;
    const TvSpacer *AsSpacer() const override { return this; }

    double LengthM() const { return fLengthM; }
    // Stamps the modification; one transmission; no row is written.
    void setLengthM(double aLengthM);

    QUuid GetClassGUID() const override;
    quint32 GetVersion() const override { return CURRENT_VERSION; }
    const TvRowTable &RowTable() const override { return TvElementRows::Spacers(); }

protected:
    void doBeforeSetImage() override;
    void doAfterSetImage() override;
    std::optional<int> rowOrder() const override;
    void doLoadFromStream(TvStream &aStream, quint32 aVersion) override;
    void doSaveToStream(TvStream &aStream) const override;

private:
    bool ownValue(const TvTemplateColumn &aColumn, QString &aValue) const;

    TvSpacerLog *fSpacerLog;
    double fLengthM = 0.0;
};

// The project's core blocks, kept as a chain in core order.
class TvCoreBlockLog : public TvElementLog<TvCoreBlock>
{
public:
    using TvElementLog::TvElementLog;

    // Places the next unplaced depth (the first block without an image in core order), or a new block
    // when aPlaceNew or when every block is placed.
    TvCoreBlock *PlaceCoreBlock(TvDataMarker *aDataMarker, TvImage *aImage, const RvFPoint &aPosition, bool aPlaceNew);
    // Sets the depth of the block at aCoreBlockIdx, or of a new unplaced block appended when there
    // is no such block; the block's row is written.
    TvCoreBlock *AddDepth(int aCoreBlockIdx, double aCoreBlockDepthM);
    int RemoveCoreBlock(TvCoreBlock *aCoreBlock);
    void RemoveCoreBlocks(const std::vector<TvCoreBlock *> &aCoreBlocks);
    void Clear();
    // Removes the depths that lie on no image (the imported run depths not yet placed); placed blocks
    // carry positions logged by hand and stay.
    void ClearUnplacedDepths();
    bool HasUnplacedDepths() const;
    void RemoveItemsFromImage(TvImage *aImage);
    // Takes a block off its image and keeps its depth as an unplaced one.
    void RemoveCoreBlockFromImage(TvCoreBlock *aCoreBlock);

    void sortAndLinkCoreBlocks();
    void insertIntoChain(TvCoreBlock *aCoreBlock);
    void unchainCoreBlock(TvCoreBlock *aCoreBlock);

    bool FindCoreBlockByGUID(const QUuid &aGUID, TvCoreBlock *&aCoreBlock) const { return FindByGUID(aGUID, aCoreBlock); }
    void AddCoreBlocks(const TvCoreBlockLog &aMergeLog, const TvWorkStep &aStep = {});

    QUuid GetClassGUID() const override;
    quint32 GetVersion() const override { return 1; }

protected:
    std::unique_ptr<TvCoreBlock> newElement(TvMadeFor aMadeFor) override
    {
        return std::make_unique<TvCoreBlock>(Core(), this, aMadeFor);
    }
    const TvRowTable &rowTable() const override { return TvElementRows::CoreBlocks(); }
    void doMerged(TvCoreBlock *aCoreBlock) override { insertIntoChain(aCoreBlock); }
    void doLoadFromDB(TvDatabase *aDB) override;
    void doLoadFromStream(TvStream &aStream, quint32 aVersion) override;
};

class TvSpacerLog : public TvElementLog<TvSpacer>
{
public:
    using TvElementLog::TvElementLog;

    TvSpacer *PlaceSpacer(TvDataMarker *aDataMarker, TvImage *aImage, const RvFPoint &aPosition);
    int RemoveSpacer(TvSpacer *aSpacer);
    void RemoveSpacers(const std::vector<TvSpacer *> &aSpacers);
    void RemoveItemsFromImage(TvImage *aImage);
    bool FindSpacerByGUID(const QUuid &aGUID, TvSpacer *&aSpacer) const { return FindByGUID(aGUID, aSpacer); }
    void AddSpacers(const TvSpacerLog &aMergeLog, const TvWorkStep &aStep = {});

    QUuid GetClassGUID() const override;
    quint32 GetVersion() const override { return 1; }

protected:
    std::unique_ptr<TvSpacer> newElement(TvMadeFor aMadeFor) override
    {
        return std::make_unique<TvSpacer>(Core(), this, aMadeFor);
    }
    const TvRowTable &rowTable() const override { return TvElementRows::Spacers(); }
};

// Reads a column of depths from a spreadsheet into the core blocks in core order: the n-th row from
// the start row sets the n-th block's depth, or appends an unplaced block.
class TvDepthLogImporter
{
public:
    TvDepthLogImporter(TvCoreBlockLog &aCoreBlockLog, TvCore &aCore, const TvExcelImporter &aXlsFile,
                       QStringList &aMessageLog);

    // Rows and columns are 1-based.
    void Import(int aStartRowIdx, int aDepthColIdx);

private:
    TvCore &fCore;
    TvCoreBlockLog &fCoreBlockLog;
    const TvExcelImporter &fXlsFile;
    QStringList &fMessageLog;
    int fStartRowIdx = 0;
    int fDepthColIdx = 0;
};
