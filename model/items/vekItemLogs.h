#pragma once

#include "items/vekRecordLog.h"

#include "images/vekImageContainer.h"
#include "items/vekIntervalItems.h"
#include "mesh/vekGUIDIndex.h"
#include "mesh/vekOwnedList.h"
#include "platform/vekWorkSteps.h"
#include "core/vekSegments.h"
#include "logformats/vekTemplates.h"

#include <memory>
#include <vector>

// The logs of the items logged on the core and the images: structures, point items,
// continuous-interval end points, discrete intervals and free items. Each log owns the project's
// items of its kind in the order they were logged, places and removes them, links them again to the
// project's segments, images and data markers after loading and merging, snaps them onto segments,
// and stores them row by row in the project database.

// What a snap did with the items it looked at: those off every segment on the active image with a
// data marker. Each goes onto the closest segment of its tray channel, or stays where it is when no
// segment there comes within one core diameter. An end of a discrete interval counts as an item.
struct RvSnapCount
{
    int fSnapped = 0;
    int fLeft = 0;

    RvSnapCount &operator+=(const RvSnapCount &aOther)
    {
        fSnapped += aOther.fSnapped;
        fLeft += aOther.fLeft;
        return *this;
    }
    bool operator==(const RvSnapCount &) const = default;
};

// What the item logs ask of the project's segments.
class TvSegmentFinder
{
public:
    virtual ~TvSegmentFinder() = default;
    virtual TvCoreInterval *FindSegmentByGUID(const QUuid &aGUID) const = 0;
    // The item lies on the active image, has a data marker and lies on no segment yet.
    virtual bool CanSnapToSegment(const TvSegmentItem &aItem) const = 0;
    // The segment nearest the item's marker, when one is near enough.
    virtual bool FindClosestSegment(const TvSegmentItem &aItem, TvCoreInterval *&aSegment) const = 0;

protected:
    TvSegmentFinder() = default;
};

// The project's segment log answering the item logs.
class TvSegmentLogFinder : public TvSegmentFinder
{
public:
    explicit TvSegmentLogFinder(const TvSegmentLog &aSegmentLog) : fSegmentLog(aSegmentLog) {}

    TvCoreInterval *FindSegmentByGUID(const QUuid &aGUID) const override
    {
        if (fLookups.Built())
            return fLookups.Find(aGUID);
        TvSegment *segment = nullptr;
        fSegmentLog.FindSegmentByGUID(aGUID, segment);
        return segment;
    }
    // While the item logs load the segments stand still: between these two, segments are found by
    // GUID through an index made once, and nothing may add, remove or re-key a segment.
    void BeginSegmentLookups() { fLookups.Build(fSegmentLog.Elements()); }
    void EndSegmentLookups() { fLookups.Drop(); }
    bool CanSnapToSegment(const TvSegmentItem &aItem) const override { return fSegmentLog.CanSnapToSegment(aItem); }
    bool FindClosestSegment(const TvSegmentItem &aItem, TvCoreInterval *&aSegment) const override
    {
        TvSegment *segment = nullptr;
        const bool found = fSegmentLog.FindClosestSegment(aItem, segment);
        aSegment = found ? segment : nullptr;
        return found;
    }

private:
    const TvSegmentLog &fSegmentLog;
    TvGUIDIndex<TvSegment> fLookups;
};

// The project's parts a log links its items to. Any of them may be missing (a log being merged from,
// a log under test); then nothing is linked to it.
struct RvItemLogLinks
{
    TvImageContainer *fImageContainer = nullptr;
    TvLogFormat *fLogFormat = nullptr;
    const TvSegmentFinder *fSegments = nullptr;
};

// What every item log shares beyond the record storage: removing and merging in one transmission,
// linking items to their data marker, image and segment, and snapping them onto segments.
template <typename T>
class TvItemLog : public TvRecordLog<T>
{
protected:
    using TvRecordLog<T>::fElements;
    using TvRecordLog<T>::database;
    using TvRecordLog<T>::newElement;
    using TvRecordLog<T>::hookup;
    using TvRecordLog<T>::removeElement;

public:
    using TvRecordLog<T>::FindByGUID;

    TvItemLog(TvCoreServices &aCore, const RvItemLogLinks &aLinks) : TvRecordLog<T>(aCore), fCore(&aCore), fLinks(aLinks) {}

    TvCoreServices &Core() const { return *fCore; }
    const RvItemLogLinks &Links() const { return fLinks; }

    // Items whose rows the rollback of the transaction that wrote them has taken back (a cancelled
    // import's): out of the log and freed in one step, newest first, with no row written; one
    // transmission.
    void DropRolledBack(const std::vector<T *> &aItems)
    {
        this->BlockTransmit([&] { this->dropElements(aItems); });
    }

protected:
    // removeElement in one transmission of the log.
    int removeOne(T *aElement)
    {
        int index = -1;
        this->BlockTransmit([&] { index = removeElement(aElement); });
        return index;
    }
    // Removes, from the end of the list to its start, the items for which aPick is true; aRemove
    // takes each out of the list (removeElement unless told otherwise).
    template <typename Pick>
    void removeBackward(Pick &&aPick)
    {
        removeBackward(aPick, [this](T *aElement) { removeElement(aElement); });
    }
    template <typename Pick, typename Remove>
    void removeBackward(Pick &&aPick, Remove &&aRemove)
    {
        this->BlockTransmit([&] {
            for (int i = fElements.Count() - 1; i >= 0; --i)
                if (aPick(*fElements[i]))
                    aRemove(fElements[i]);
        });
    }
    // Each item of aMerge is found here by GUID, or added at the end, and takes a copy of the other's
    // record; it is linked to this project, its row is written and aStep hears of it. One
    // transmission.
    void addElementsFrom(const TvItemLog<T> &aMerge, const TvWorkStep &aStep)
    {
        this->BlockTransmit([&] {
            auto index = this->indexByGUID();
            for (const T *other : aMerge.fElements) {
                T *element = this->foundOrAdded(index, other->IDGUID());
                other->CopyTo(*element, false);
                hookup(element);
                // Inside the merge's transaction, which takes back every row of a merge that fails.
                element->SaveToDBWithinParent(database());
                vStepDone(aStep);
            }
        });
    }

    TvDataMarker *findDataMarker(const TvImageElement &aElement) const { return vFindDataMarker(fLinks.fLogFormat, aElement); }
    TvImage *findImage(const QUuid &aGUID) const
    {
        TvImage *image = nullptr;
        if (fLinks.fImageContainer)
            fLinks.fImageContainer->FindImageByGUID(aGUID, image);
        return image;
    }
    // Data marker (when found), image and segment (none when not found), as stored in the record.
    void linkSegmentItem(TvSegmentItem &aItem) const
    {
        if (TvDataMarker *marker = findDataMarker(aItem))
            aItem.setDataMarker(marker);
        aItem.setImage(findImage(aItem.ImageIDGUID()));
        aItem.setSegment(fLinks.fSegments ? fLinks.fSegments->FindSegmentByGUID(aItem.SegmentIDGUID()) : nullptr);
    }
    // Moves every item that may snap onto the segment closest to it. No rows are written.
    template <typename Move>
    RvSnapCount snapEach(Move &&aMove)
    {
        RvSnapCount count;
        if (!fLinks.fSegments)
            return count;
        for (T *element : fElements) {
            if (!fLinks.fSegments->CanSnapToSegment(*element))
                continue;
            TvCoreInterval *segment = nullptr;
            if (fLinks.fSegments->FindClosestSegment(*element, segment)) {
                aMove(*element, segment);
                ++count.fSnapped;
            } else {
                ++count.fLeft;
            }
        }
        return count;
    }


private:
    TvCoreServices *fCore;
    RvItemLogLinks fLinks;
};

// The logs of image elements, which carry their data marker themselves.
template <typename T>
class TvElementItemLog : public TvItemLog<T>
{
public:
    using TvItemLog<T>::TvItemLog;

    // Every item of aFrom gets aTo; no rows are written (the project saves afterwards).
    void SwitchDataMarker(TvDataMarker *aFrom, TvDataMarker *aTo)
    {
        for (T *element : this->fElements)
            if (element->DataMarker() == aFrom)
                element->setDataMarker(aTo);
    }
    // The data marker took a new GUID: every item of it stores the new one, and its row is written.
    void changeDataMarkerIDGUID(TvDataMarker *aDataMarker, const QUuid &aNewIDGUID)
    {
        for (T *element : this->fElements)
            if (element->DataMarker() == aDataMarker) {
                element->changeDataMarkerIDGUID(aNewIDGUID);
                element->SaveToDB(this->database());
            }
    }
    void RemoveItemsFromImage(TvImage *aImage)
    {
        this->removeBackward([aImage](const T &aElement) { return aElement.Image() == aImage; });
    }
};

// The logs of items that lie on segments.
template <typename T>
class TvSegmentItemLog : public TvElementItemLog<T>
{
public:
    using TvElementItemLog<T>::TvElementItemLog;

    void RemoveItemsFromSegment(TvCoreInterval *aSegment)
    {
        this->removeBackward([aSegment](const T &aElement) { return aElement.Segment() == aSegment; });
    }

protected:
    // A new item, off any segment, with its marker on the image; its row is written, then it is selected.
    T *placeOnImage(TvDataMarker *aDataMarker, TvImage *aImage, const RvFPoint &aPosition)
    {
        T *element = this->addNew();
        element->registerCreation();
        element->placeMarker(aDataMarker, aImage, aPosition);
        element->SaveToDB(this->database());
        element->setSelected(true);
        return element;
    }
};

class TvStructureLog : public TvSegmentItemLog<TvStructure>
{
public:
    using TvSegmentItemLog::TvSegmentItemLog;

    // A new structure with its marker on the image, off any segment; selected.
    TvStructure *PlaceStructure(TvDataMarker *aDataMarker, TvImage *aImage, const RvFPoint &aPosition);
    // A new structure square across the segment through aPosition; not selected.
    TvStructure *PlaceStructure(TvDataMarker *aDataMarker, TvCoreInterval *aSegment, const RvFPoint &aPosition);
    int RemoveStructure(TvStructure *aStructure);
    void RemoveStructures(const std::vector<TvStructure *> &aStructures);
    bool FindStructureByGUID(const QUuid &aGUID, TvStructure *&aStructure) const { return FindByGUID(aGUID, aStructure); }
    void AddStructures(const TvStructureLog &aMergeLog, const TvWorkStep &aStep = {}) { addElementsFrom(aMergeLog, aStep); }
    // Drops every structure that may snap onto its closest segment, at its marker.
    RvSnapCount SnapToSegmentLine();

    QUuid GetClassGUID() const override;
    quint32 GetVersion() const override { return 1; }

protected:
    std::unique_ptr<TvStructure> newElement(TvMadeFor aMadeFor) override
    {
        return std::make_unique<TvStructure>(Core(), aMadeFor);
    }
    void hookup(TvStructure *aStructure) override;
    const TvRowTable &rowTable() const override { return TvElementRows::Structures(); }
};

// The point items and the continuous-interval end points built on them share their placing,
// linking and snapping.
template <typename T>
class TvPointItemLogOf : public TvSegmentItemLog<T>
{
public:
    using TvSegmentItemLog<T>::TvSegmentItemLog;

    RvSnapCount SnapToSegmentLine()
    {
        return this->snapEach([](T &aItem, TvCoreInterval *aSegment) {
            aItem.setSegment(aSegment);
            aItem.setPosition(aItem.MarkerPosition());
        });
    }

protected:
    T *placeOnSegment(TvDataMarker *aDataMarker, TvCoreInterval *aSegment, const RvFPoint &aPosition)
    {
        T *element = this->addNew();
        element->registerCreation();
        element->place(aDataMarker, aSegment, aPosition);
        return element;
    }
    void hookup(T *aItem) override
    {
        this->linkSegmentItem(*aItem);
        aItem->calculatePosition();
    }
};

class TvPointItemLog : public TvPointItemLogOf<TvPointItem>
{
public:
    using TvPointItemLogOf::TvPointItemLogOf;

    TvPointItem *PlacePointItem(TvDataMarker *aDataMarker, TvImage *aImage, const RvFPoint &aPosition);
    TvPointItem *PlacePointItem(TvDataMarker *aDataMarker, TvCoreInterval *aSegment, const RvFPoint &aPosition);
    int RemovePointItem(TvPointItem *aPointItem);
    void RemovePointItems(const std::vector<TvPointItem *> &aPointItems);
    bool FindPointItemByGUID(const QUuid &aGUID, TvPointItem *&aPointItem) const { return FindByGUID(aGUID, aPointItem); }
    void AddPointItems(const TvPointItemLog &aMergeLog, const TvWorkStep &aStep = {}) { addElementsFrom(aMergeLog, aStep); }

    QUuid GetClassGUID() const override;
    quint32 GetVersion() const override { return 1; }

protected:
    std::unique_ptr<TvPointItem> newElement(TvMadeFor aMadeFor) override
    {
        return std::make_unique<TvPointItem>(Core(), aMadeFor);
    }
    const TvRowTable &rowTable() const override { return TvElementRows::PointItems(); }
};

// The end points of the project's continuous intervals. Whenever the core transmits (after each full
// calculation, which sorts the core items into core order), the log chains each continuous-interval
// data marker's end points again in that order.
class TvContIntervalEndPointLog : public TvPointItemLogOf<TvContinuousIntervalEndPoint>
{
public:
    TvContIntervalEndPointLog(TvCoreServices &aCore, const RvItemLogLinks &aLinks);
    ~TvContIntervalEndPointLog() override;

    TvContinuousIntervalEndPoint *PlaceEndPoint(TvDataMarker *aDataMarker, TvImage *aImage, const RvFPoint &aPosition);
    TvContinuousIntervalEndPoint *PlaceEndPoint(TvDataMarker *aDataMarker, TvCoreInterval *aSegment,
                                                const RvFPoint &aPosition);
    int RemoveEndPoint(TvContinuousIntervalEndPoint *aEndPoint);
    void RemoveEndPoints(const std::vector<TvContinuousIntervalEndPoint *> &aEndPoints);
    // As for every item log, then the end points that remain are chained again once.
    void DropRolledBack(const std::vector<TvContinuousIntervalEndPoint *> &aEndPoints);
    // Removes every end point of the data marker, then chains once.
    void RemoveAllItems(TvDataMarker *aDataMarker);
    // The end points on the image (the segment) go one by one, from the end of the list to its
    // start, each through RemoveEndPoint, so that the end points that remain chain again at once.
    void RemoveItemsFromImage(TvImage *aImage);
    void RemoveItemsFromSegment(TvCoreInterval *aSegment);
    bool FindEndPointByGUID(const QUuid &aGUID, TvContinuousIntervalEndPoint *&aEndPoint) const
    {
        return FindByGUID(aGUID, aEndPoint);
    }
    void AddEndPoints(const TvContIntervalEndPointLog &aMergeLog, const TvWorkStep &aStep = {}) { addElementsFrom(aMergeLog, aStep); }
    // For every continuous-interval data marker of the log format, in the log format's order: its end
    // points in core order, the first starting at the top of the core and every other at the one
    // before it.
    void AssignStartPoints();

    QUuid GetClassGUID() const override;
    quint32 GetVersion() const override { return 1; }

protected:
    void doReceive(TvRadio *aSender) override;
    std::unique_ptr<TvContinuousIntervalEndPoint> newElement(TvMadeFor aMadeFor) override
    {
        return std::make_unique<TvContinuousIntervalEndPoint>(Core(), aMadeFor);
    }
    const TvRowTable &rowTable() const override { return TvElementRows::ContIntervals(); }

private:
    TvRadio *coreRadio() const { return dynamic_cast<TvRadio *>(&Core()); }
};

class TvDiscreteIntervalLog : public TvItemLog<TvDiscreteInterval>, public TvDIPointLinker
{
public:
    using TvItemLog::TvItemLog;

    // A new interval with both ends at the position, on the image off any segment or on the segment;
    // selected, its row written.
    TvDiscreteInterval *PlaceInterval(TvDataMarker *aDataMarker, TvImage *aImage, const RvFPoint &aPosition);
    TvDiscreteInterval *PlaceInterval(TvDataMarker *aDataMarker, TvCoreInterval *aSegment, const RvFPoint &aPosition);
    // A new interval between two given ends; selected. No row is written: the import that uses it is
    // followed by a save of the whole project.
    TvDiscreteInterval *PlaceInterval(TvDataMarker *aDataMarker, TvCoreInterval *aStartSegment, TvImage *aStartImage,
                                      const RvFPoint &aStartPt, TvCoreInterval *aEndSegment, TvImage *aEndImage,
                                      const RvFPoint &aEndPt);
    int RemoveInterval(TvDiscreteInterval *aInterval);
    void RemoveIntervals(const std::vector<TvDiscreteInterval *> &aIntervals);
    // Intervals with either end on the image (the segment) go.
    void RemoveItemsFromImage(TvImage *aImage);
    void RemoveItemsFromSegment(TvCoreInterval *aSegment);
    bool FindDiscreteIntervalByGUID(const QUuid &aGUID, TvDiscreteInterval *&aInterval) const
    {
        return FindByGUID(aGUID, aInterval);
    }
    void SwitchDataMarker(TvDataMarker *aFrom, TvDataMarker *aTo);
    void changeDataMarkerIDGUID(TvDataMarker *aDataMarker, const QUuid &aNewIDGUID);
    void AddDiscreteIntervals(const TvDiscreteIntervalLog &aMergeLog, const TvWorkStep &aStep = {}) { addElementsFrom(aMergeLog, aStep); }
    void FixDiscreteIntervalPositions();
    // The core's statistics step: every interval's figures again.
    void CalculateIntervalStats();
    // Each end off any segment, on the active image, goes onto its closest segment at its marker; then
    // the ends are put in order. No rows are written.
    RvSnapCount SnapToSegmentLine();

    void linkPoint(TvPointItem &aPoint) override;

    QUuid GetClassGUID() const override;
    quint32 GetVersion() const override { return 1; }

protected:
    std::unique_ptr<TvDiscreteInterval> newElement(TvMadeFor aMadeFor) override
    {
        return std::make_unique<TvDiscreteInterval>(Core(), this, aMadeFor);
    }
    // The interval linked its ends as it read them.
    void hookup(TvDiscreteInterval *) override {}
    const TvRowTable &rowTable() const override { return TvDiscreteInterval::RowTable(); }

private:
    TvDiscreteInterval *addPlaced(bool aSelect);
};

class TvFreeItemLog : public TvElementItemLog<TvFreeItem>
{
public:
    using TvElementItemLog::TvElementItemLog;

    // A new free item on the active image (none when there is none); not selected; its row written.
    TvFreeItem *PlaceFreeItem(TvDataMarker *aDataMarker, const RvFPoint &aPosition);
    int RemoveFreeItem(TvFreeItem *aFreeItem);
    void RemoveFreeItems(const std::vector<TvFreeItem *> &aFreeItems);
    bool FindFreeItemByGUID(const QUuid &aGUID, TvFreeItem *&aFreeItem) const { return FindByGUID(aGUID, aFreeItem); }
    void AddFreeItems(const TvFreeItemLog &aMergeLog, const TvWorkStep &aStep = {}) { addElementsFrom(aMergeLog, aStep); }

    QUuid GetClassGUID() const override;
    quint32 GetVersion() const override { return 1; }

protected:
    std::unique_ptr<TvFreeItem> newElement(TvMadeFor aMadeFor) override
    {
        return std::make_unique<TvFreeItem>(Core(), this, aMadeFor);
    }
    void hookup(TvFreeItem *aFreeItem) override;
    const TvRowTable &rowTable() const override { return TvElementRows::FreeItems(); }
};
