#pragma once

#include "core/vekCoreModel.h"
#include "items/vekStructures.h"

#include <memory>

class TvDiscreteInterval;
class TvFreeItemLog;

// The logged items that complete the element model: the end points of continuous intervals, the
// discrete intervals with their two ends, and free items.
//
// A continuous interval is logged as a chain of end points: each end point of a continuous-interval
// data marker closes the interval that begins at the previous end point of the same marker in core
// order (the first begins at the top of the core). A discrete interval stands on its own, between a
// start and an end point that it owns; its values, data marker and image are those of its start
// point. A free item is a mark anywhere on an image, off the core.

// The automatic columns of the figures of a stretch of core (recovery, loss, RQD, fractures), "-/-"
// unless aKnown. Losses are held as positive numbers and shown as loss/gain: negated. False for any
// other kind.
bool vIntervalFiguresValue(const TvTemplateColumn &aColumn, bool aKnown, const RvIntervalFigures &aFigures,
                           QString &aValue);

class TvContinuousIntervalEndPoint : public TvPointItem
{
public:
    static constexpr quint32 CURRENT_VERSION = 2;

    explicit TvContinuousIntervalEndPoint(TvCoreServices &aCore, TvMadeFor aMadeFor = TvMadeFor::NewElement);
    ~TvContinuousIntervalEndPoint() override;

    // The previous end point of the chain; null for the first.
    TvContinuousIntervalEndPoint *StartPoint() const { return fStartPoint; }
    // Links the previous end point and follows it; nothing when unchanged, else one transmission.
    void setStartPoint(TvContinuousIntervalEndPoint *aStartPoint);
    // The figures of the core from the previous end point (or the top of the core) to this one.
    const TvIntervalStats &IntervalStats() const { return fIntervalStats; }
    void CalculateStats() { fIntervalStats.CalculateStats(); }
    // The figures of the interval it closes; false for the kinds an end point does not answer.
    bool ownAutomaticValue(const TvTemplateColumn &aColumn, QString &aValue) const;

    QUuid GetClassGUID() const override;
    quint32 GetVersion() const override { return CURRENT_VERSION; }
    const TvRowTable &RowTable() const override { return TvElementRows::ContIntervals(); }

protected:
    void doReceive(TvRadio *aSender) override;
    void doDisconnect(TvRadio *aSender) override;
    // An end point lies in the continuous-interval registry of its image only.
    void doBeforeSetImage() override;
    void doAfterSetImage() override;
    void doSetSegment() override;
    void doLoadFromStream(TvStream &aStream, quint32 aVersion) override;
    void doSaveToStream(TvStream &aStream) const override;

private:
    // The core transmits after each full calculation; the chain's figures follow it.
    TvRadio *coreRadio() const { return dynamic_cast<TvRadio *>(&Core()); }

    TvContinuousIntervalEndPoint *fStartPoint = nullptr;
    TvIntervalStats fIntervalStats;
    // Set while it transmits only to pass on a change of the end point before it.
    bool fPassingOn = false;
};

// How a discrete interval links the points it reads from a record to the project's segments, images
// and data markers; its log does it.
class TvDIPointLinker
{
public:
    virtual ~TvDIPointLinker() = default;
    virtual void linkPoint(TvPointItem &aPoint) = 0;

protected:
    TvDIPointLinker() = default;
};

class TvDiscreteInterval : public TvDBPersistent
{
public:
    static constexpr quint32 CURRENT_VERSION = 1;

    // The ends of a discrete interval: point items in no registry of their own kind. The interval
    // lies in the discrete-interval registry of the images of both its ends.
    class TvDIPointItem final : public TvPointItem
    {
    public:
        TvDIPointItem(TvCoreServices &aCore, TvDiscreteInterval &aInterval, TvMadeFor aMadeFor);

        // The interval the point ends: its row is the interval's, and the interval is numbered by its
        // start point alone.
        TvDiscreteInterval &Interval() const { return fInterval; }

    protected:
        void doBeforeSetImage() override;
        void doAfterSetImage() override;

    private:
        TvDiscreteInterval &fInterval;
    };

    explicit TvDiscreteInterval(TvCoreServices &aCore, TvDIPointLinker *aLinker = nullptr,
                                TvMadeFor aMadeFor = TvMadeFor::NewElement);
    ~TvDiscreteInterval() override;

    TvCoreServices &Core() const { return *fCore; }
    TvDIPointItem &StartPoint() const { return *fStartPoint; }
    TvDIPointItem &EndPoint() const { return *fEndPoint; }
    bool Selected() const { return fSelected; }
    // The figures of the core from the start point to the end point.
    const TvIntervalStats &IntervalStats() const { return fIntervalStats; }
    void CalculateStats() { fIntervalStats.CalculateStats(); }

    TvTemplateRow &getTemplateRow() const { return fStartPoint->TemplateRow(); }
    TvDataMarker *getDataMarker() const { return fStartPoint->DataMarker(); }
    const QUuid &getDataMarkerIDGUID() const { return fStartPoint->DataMarkerIDGUID(); }
    TvImage *getImage() const { return fStartPoint->Image(); }
    double getCreationDateTime() const { return fStartPoint->CreationDateTime(); }
    const QString &getCreatedBy() const { return fStartPoint->CreatedBy(); }
    // The later of the two ends' modifications; the start point's on a tie.
    double getModificationDateTime() const { return lastModified().ModificationDateTime(); }
    const QString &getModifiedBy() const { return lastModified().ModifiedBy(); }

    void setDataMarker(TvDataMarker *aDataMarker);
    // Nothing when unchanged; else one transmission.
    void setSelected(bool aSelected);

    // Both ends stamped as created and placed at one position: on a segment, or on an image off any
    // segment. These neither transmit nor write rows; the log does.
    void place(TvDataMarker *aDataMarker, TvCoreInterval *aSegment, const RvFPoint &aPosition);
    void placeMarker(TvDataMarker *aDataMarker, TvImage *aImage, const RvFPoint &aPosition);
    // Each end on its segment when it has one, else on its image off any segment.
    void place(TvDataMarker *aDataMarker, TvCoreInterval *aStartSeg, TvImage *aStartImg, const RvFPoint &aStartPt,
               TvCoreInterval *aEndSeg, TvImage *aEndImage, const RvFPoint &aEndPt);
    // When both ends lie on segments and the start sorts after the end along the core, the ends
    // exchange their segments, positions and markers, so the interval runs down the core. One
    // transmission whenever both ends lie on segments.
    void FixStartAndEndPointPositions();
    // The interval's own automatic kinds, shown in its start point's row after the start point's
    // element base: depths from the start point, to the end point, lengths between them.
    bool ownAutomaticValue(const TvTemplateColumn &aColumn, QString &aValue) const;

    QUuid GetClassGUID() const override;
    quint32 GetVersion() const override { return CURRENT_VERSION; }
    static const TvRowTable &RowTable() { return TvElementRows::DiscIntervals(); }

protected:
    void doReceive(TvRadio *aSender) override;
    void doLoadFromStream(TvStream &aStream, quint32 aVersion) override;
    void doSaveToStream(TvStream &aStream) const override;
    void doLoadFromDB(TvDatabase *aDB) override;
    void doSaveToDB(TvDatabase *aDB) override;
    void doDeleteFromDB(TvDatabase *aDB) override;

private:
    friend class TvDIPointItem;
    const TvPointItem &lastModified() const;
    // Keeps the interval in the registries of exactly the images its ends lie on.
    void joinImage(TvImage *aImage);
    void leaveImage(TvImage *aImage, const TvDIPointItem &aLeaving);
    void placeEnd(TvDIPointItem &aPoint, TvDataMarker *aDataMarker, TvCoreInterval *aSegment, TvImage *aImage,
                  const RvFPoint &aPosition);
    TvRadio *coreRadio() const { return dynamic_cast<TvRadio *>(fCore); }

    TvCoreServices *fCore;
    TvDIPointLinker *fLinker;
    std::unique_ptr<TvDIPointItem> fStartPoint;
    std::unique_ptr<TvDIPointItem> fEndPoint;
    TvIntervalStats fIntervalStats;
    bool fSelected = false;
};

class TvFreeItem : public TvImageElement
{
public:
    static constexpr quint32 CURRENT_VERSION = 2;

    explicit TvFreeItem(TvCoreServices &aCore, TvFreeItemLog *aFreeItemLog = nullptr,
                        TvMadeFor aMadeFor = TvMadeFor::NewElement);
    ~TvFreeItem() override;

    TvFreeItemLog *FreeItemLog() const { return fFreeItemLog; }
    const RvFPoint &Position() const { return fPosition; }
    // Position, stamps, image, then the data marker, which transmits.
    void place(TvDataMarker *aDataMarker, TvImage *aImage, const RvFPoint &aPosition);
    // One transmission.
    void setPosition(const RvFPoint &aPosition);

    RvFPoint ImagePosition() const override { return fPosition; }
    QUuid GetClassGUID() const override;
    quint32 GetVersion() const override { return CURRENT_VERSION; }
    const TvRowTable &RowTable() const override { return TvElementRows::FreeItems(); }

protected:
    // Free items keep their log's order in their rows.
    std::optional<int> rowOrder() const override;
    void doBeforeSetImage() override;
    void doAfterSetImage() override;
    void doLoadFromStream(TvStream &aStream, quint32 aVersion) override;
    void doSaveToStream(TvStream &aStream) const override;

private:
    TvFreeItemLog *fFreeItemLog;
    RvFPoint fPosition;
};
