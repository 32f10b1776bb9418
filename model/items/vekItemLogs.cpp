/*
 * Implements the item logs' placing, removing, relinking and snapping, with most changes run
 * inside BlockTransmit so that a log sends one transmission for a whole change. Placing adds a new
 * item, stamps its creation, puts it on a segment or on an image, and usually writes its row. The
 * continuous-interval end point log keeps each end point's link to the one before it. It rebuilds
 * those links after every place or remove it makes, and again whenever the core transmits.
 * Discrete intervals link their own ends while they load, and after a snap their ends are put back
 * in order along the core.
 */
#include "items/vekItemLogs.h"

#include <unordered_set>

// --- TvStructureLog ----------------------------------------------------------------------------

QUuid TvStructureLog::GetClassGUID() const { return QUuid(QStringLiteral("{C7D7F99B-34EF-4BE7-A38E-65F731F65D3D}")); }

TvStructure *TvStructureLog::PlaceStructure(TvDataMarker *aDataMarker, TvImage *aImage, const RvFPoint &aPosition)
{
    TvStructure *structure = nullptr;
    // placeOnImage writes the row and only then selects, so the selection's transmission falls
    // inside this block too.
    BlockTransmit([&] { structure = placeOnImage(aDataMarker, aImage, aPosition); });
    return structure;
}

TvStructure *TvStructureLog::PlaceStructure(TvDataMarker *aDataMarker, TvCoreInterval *aSegment,
                                            const RvFPoint &aPosition)
{
    TvStructure *structure = nullptr;
    BlockTransmit([&] {
        // Creation is stamped before placing, so the row written below carries both the stamps and
        // the segment position; unlike the image overload, the structure is not selected.
        structure = addNew();
        structure->registerCreation();
        structure->place(aDataMarker, aSegment, aPosition);
        structure->SaveToDB(database());
    });
    return structure;
}

int TvStructureLog::RemoveStructure(TvStructure *aStructure)
{
    return removeOne(aStructure); }

void TvStructureLog::RemoveStructures(const std::vector<TvStructure *> &aStructures)
{
    BlockTransmit([&] {
        // Each removeOne opens its own block inside this outer one, so every removal of the batch
        // runs within it.
        for (TvStructure *structure : aStructures)
            RemoveStructure(structure);
    });
}

RvSnapCount TvStructureLog::SnapToSegmentLine()
{
    // snapEach passes only structures its finder lets snap; each is dropped at its current image
    // position, and no row is written.
    return snapEach([](TvStructure &aStructure, TvCoreInterval *aSegment) {
        aStructure.DropOnSegment(aSegment, aStructure.ImagePosition());
    });
}

void TvStructureLog::hookup(TvStructure *aStructure)
{
    // Linking comes first, so the axis, plane and pole are calculated against the segment and
    // image just found for the record.
    linkSegmentItem(*aStructure);
    aStructure->calculateAxisPlanePole();
}

// --- TvPointItemLog ----------------------------------------------------------------------------

QUuid TvPointItemLog::GetClassGUID() const { return QUuid(QStringLiteral("{E51CA51E-473C-4586-883C-0D27861934C0}")); }

TvPointItem *TvPointItemLog::PlacePointItem(TvDataMarker *aDataMarker, TvImage *aImage, const RvFPoint &aPosition)
{
    TvPointItem *item = nullptr;
    BlockTransmit([&] { item = placeOnImage(aDataMarker, aImage, aPosition); });
    return item;
}

TvPointItem *TvPointItemLog::PlacePointItem(TvDataMarker *aDataMarker, TvCoreInterval *aSegment,
                                            const RvFPoint &aPosition)
{
    TvPointItem *item = nullptr;
    BlockTransmit([&] {
        // Unlike the image overload, the item is not selected here; its row is written only after
        // placing, so it holds the segment.
        item = placeOnSegment(aDataMarker, aSegment, aPosition);
        item->SaveToDB(database());
    });
    return item;
}

int TvPointItemLog::RemovePointItem(TvPointItem *aPointItem)
{
    return removeOne(aPointItem); }

void TvPointItemLog::RemovePointItems(const std::vector<TvPointItem *> &aPointItems)
{
    BlockTransmit([&] {
        for (TvPointItem *item : aPointItems)
            RemovePointItem(item);
    });
}

// --- TvContIntervalEndPointLog -----------------------------------------------------------------

TvContIntervalEndPointLog::TvContIntervalEndPointLog(TvCoreServices &aCore, const RvItemLogLinks &aLinks)
    : TvPointItemLogOf(aCore, aLinks)
{
    // Each core transmission reaches doReceive, which rebuilds the chains in the new core order.
    ListenTo(coreRadio());
}

// Stops listening before the log goes away, so the core no longer calls into it.
TvContIntervalEndPointLog::~TvContIntervalEndPointLog() { StopListeningToAll(); }

QUuid TvContIntervalEndPointLog::GetClassGUID() const
{
    return QUuid(QStringLiteral("{D671DF24-4D46-428F-A0DF-7BBA924FCFE3}"));
}

TvContinuousIntervalEndPoint *TvContIntervalEndPointLog::PlaceEndPoint(TvDataMarker *aDataMarker, TvImage *aImage,
                                                                       const RvFPoint &aPosition)
{
    TvContinuousIntervalEndPoint *endPoint = nullptr;
    BlockTransmit([&] {
        endPoint = addNew();
        endPoint->registerCreation();
        endPoint->placeMarker(aDataMarker, aImage, aPosition);
        // Chains after placing, so the new end point takes its place in its marker's chain before
        // it is selected and its row is written.
        AssignStartPoints();
        endPoint->setSelected(true);
        endPoint->SaveToDB(database());
    });
    return endPoint;
}

TvContinuousIntervalEndPoint *TvContIntervalEndPointLog::PlaceEndPoint(TvDataMarker *aDataMarker,
                                                                       TvCoreInterval *aSegment,
                                                                       const RvFPoint &aPosition)
{
    TvContinuousIntervalEndPoint *endPoint = nullptr;
    BlockTransmit([&] {
        endPoint = placeOnSegment(aDataMarker, aSegment, aPosition);
        // Rechained before the row is written.
        AssignStartPoints();
        endPoint->SaveToDB(database());
    });
    return endPoint;
}

int TvContIntervalEndPointLog::RemoveEndPoint(TvContinuousIntervalEndPoint *aEndPoint)
{
    int index = -1;
    BlockTransmit([&] {
        // removeElement, not removeOne, since this block already batches the transmission;
        // rechaining then closes the gap, e.g. with chain A, B, C and B removed, C now starts at
        // A.
        index = removeElement(aEndPoint);
        AssignStartPoints();
    });
    return index;
}

void TvContIntervalEndPointLog::RemoveEndPoints(const std::vector<TvContinuousIntervalEndPoint *> &aEndPoints)
{
    BlockTransmit([&] {
        // Each RemoveEndPoint rechains on its own, so the chains are rebuilt once per end point in
        // the list.
        for (TvContinuousIntervalEndPoint *endPoint : aEndPoints)
            RemoveEndPoint(endPoint);
    });
}

void TvContIntervalEndPointLog::DropRolledBack(const std::vector<TvContinuousIntervalEndPoint *> &aEndPoints)
{
    BlockTransmit([&] {
        dropElements(aEndPoints);
        // Chains again only from the end points still in the log after the drop.
        AssignStartPoints();
    });
}

void TvContIntervalEndPointLog::RemoveAllItems(TvDataMarker *aDataMarker)
{
    BlockTransmit([&] {
        // Uses the plain removal, so the chains are rebuilt once at the end rather than once per
        // end point.
        removeBackward([aDataMarker](const TvContinuousIntervalEndPoint &aEndPoint) {
            return aEndPoint.DataMarker() == aDataMarker;
        });
        AssignStartPoints();
    });
}

void TvContIntervalEndPointLog::RemoveItemsFromImage(TvImage *aImage)
{
    // Walking backward means a removal never shifts the items not yet visited; each removal goes
    // through RemoveEndPoint, which rechains.
    removeBackward([aImage](const TvContinuousIntervalEndPoint &aEndPoint) { return aEndPoint.Image() == aImage; },
                   [this](TvContinuousIntervalEndPoint *aEndPoint) { RemoveEndPoint(aEndPoint); });
}

void TvContIntervalEndPointLog::RemoveItemsFromSegment(TvCoreInterval *aSegment)
{
    removeBackward([aSegment](const TvContinuousIntervalEndPoint &aEndPoint) { return aEndPoint.Segment() == aSegment; },
                   [this](TvContinuousIntervalEndPoint *aEndPoint) { RemoveEndPoint(aEndPoint); });
}

void TvContIntervalEndPointLog::AssignStartPoints()
{
    TvLogFormat *logFormat = Links().fLogFormat;
    // Without a log format no marker is known, so every start point stays as it is.
    if (!logFormat)
        return;
    // The core holds every item of the project; the chains are made of this log's end points only.
    std::unordered_set<const TvCoreItem *> mine(fElements.begin(), fElements.end());
    for (TvDataMarker *marker : logFormat->DataMarkerContainer().DataMarkers()) {
        if (marker->DataType() != TvDataMarker::dmContinuousInterval)
            continue;
        TvContinuousIntervalEndPoint *previous = nullptr;
        // The walk costs markers times core items; previous starts at null for each marker, so
        // chains never cross markers. Example: core order E1(M), X, E2(N), E3(M) gives E1 no start
        // and E3 starting at E1.
        for (TvCoreItem *item : Core().CoreItems()) {
            if (!mine.count(item))
                continue;
            // The cast holds because only items taken from fElements pass the set test.
            auto *endPoint = static_cast<TvContinuousIntervalEndPoint *>(item);
            if (endPoint->DataMarker() != marker)
                continue;
            // setStartPoint transmits only when the link changes, so an unchanged chain stays
            // quiet.
            endPoint->setStartPoint(previous);
            previous = endPoint;
        }
    }
}

void TvContIntervalEndPointLog::doReceive(TvRadio *aSender)
{
    // Transmissions from any other sender, and a null sender, are ignored.
    if (aSender && aSender == coreRadio())
        AssignStartPoints();
}

// --- TvDiscreteIntervalLog ---------------------------------------------------------------------

QUuid TvDiscreteIntervalLog::GetClassGUID() const { return QUuid(QStringLiteral("{429457FA-4F05-461B-AEAD-F8B36A664C31}")); }

TvDiscreteInterval *TvDiscreteIntervalLog::PlaceInterval(TvDataMarker *aDataMarker, TvImage *aImage,
                                                         const RvFPoint &aPosition)
{
    TvDiscreteInterval *interval = nullptr;
    BlockTransmit([&] {
        interval = addNew();
        // Both ends are placed at one position on the image; the interval is selected before its
        // row is written.
        interval->placeMarker(aDataMarker, aImage, aPosition);
        interval->setSelected(true);
        interval->SaveToDB(database());
    });
    return interval;
}

TvDiscreteInterval *TvDiscreteIntervalLog::PlaceInterval(TvDataMarker *aDataMarker, TvCoreInterval *aSegment,
                                                         const RvFPoint &aPosition)
{
    TvDiscreteInterval *interval = nullptr;
    BlockTransmit([&] {
        interval = addNew();
        interval->place(aDataMarker, aSegment, aPosition);
        interval->setSelected(true);
        interval->SaveToDB(database());
    });
    return interval;
}

TvDiscreteInterval *TvDiscreteIntervalLog::PlaceInterval(TvDataMarker *aDataMarker, TvCoreInterval *aStartSegment,
                                                         TvImage *aStartImage, const RvFPoint &aStartPt,
                                                         TvCoreInterval *aEndSegment, TvImage *aEndImage,
                                                         const RvFPoint &aEndPt)
{
    TvDiscreteInterval *interval = nullptr;
    BlockTransmit([&] {
        interval = addNew();
        interval->place(aDataMarker, aStartSegment, aStartImage, aStartPt, aEndSegment, aEndImage, aEndPt);
        interval->setSelected(true);
    });
    return interval;
}

int TvDiscreteIntervalLog::RemoveInterval(TvDiscreteInterval *aInterval)
{
    return removeOne(aInterval); }

void TvDiscreteIntervalLog::RemoveIntervals(const std::vector<TvDiscreteInterval *> &aIntervals)
{
    BlockTransmit([&] {
        for (TvDiscreteInterval *interval : aIntervals)
            RemoveInterval(interval);
    });
}

void TvDiscreteIntervalLog::RemoveItemsFromImage(TvImage *aImage)
{
    // An interval goes when either end lies on the image, through the plain removeElement.
    removeBackward([aImage](const TvDiscreteInterval &aInterval) {
        return aInterval.StartPoint().Image() == aImage || aInterval.EndPoint().Image() == aImage;
    });
}

void TvDiscreteIntervalLog::RemoveItemsFromSegment(TvCoreInterval *aSegment)
{
    removeBackward([aSegment](const TvDiscreteInterval &aInterval) {
        return aInterval.StartPoint().Segment() == aSegment || aInterval.EndPoint().Segment() == aSegment;
    });
}

void TvDiscreteIntervalLog::SwitchDataMarker(TvDataMarker *aFrom, TvDataMarker *aTo)
{
    // Neither a row nor a transmission of the log; the interval's marker is its start point's.
    for (TvDiscreteInterval *interval : fElements)
        if (interval->getDataMarker() == aFrom)
            interval->setDataMarker(aTo);
}

void TvDiscreteIntervalLog::changeDataMarkerIDGUID(TvDataMarker *aDataMarker, const QUuid &aNewIDGUID)
{
    for (TvDiscreteInterval *interval : fElements)
        if (interval->getDataMarker() == aDataMarker) {
            // Both ends take the new GUID, and then the interval's row is written once for the
            // pair.
            interval->StartPoint().changeDataMarkerIDGUID(aNewIDGUID);
            interval->EndPoint().changeDataMarkerIDGUID(aNewIDGUID);
            interval->SaveToDB(database());
        }
}

void TvDiscreteIntervalLog::FixDiscreteIntervalPositions()
{
    // There is no block here, so each interval whose ends both lie on segments transmits on its
    // own.
    for (TvDiscreteInterval *interval : fElements)
        interval->FixStartAndEndPointPositions();
}

void TvDiscreteIntervalLog::CalculateIntervalStats()
{
    // Recalculates each interval's figures in turn.
    for (TvDiscreteInterval *interval : fElements)
        interval->CalculateStats();
}

RvSnapCount TvDiscreteIntervalLog::SnapToSegmentLine()
{
    RvSnapCount count;
    const TvSegmentFinder *segments = Links().fSegments;
    TvImageContainer *images = Links().fImageContainer;
    for (TvDiscreteInterval *interval : fElements) {
        for (TvDiscreteInterval::TvDIPointItem *point : {&interval->StartPoint(), &interval->EndPoint()}) {
            // Missing segments or images skip every end. The active-image test uses the interval's
            // image, which is its start point's, for both ends, and an end already on a segment is
            // passed over.
            if (!segments || !images || !interval->getImage() || interval->getImage() != images->ActiveImage()
                || point->Segment() || !interval->getDataMarker())
                continue;
            TvCoreInterval *segment = nullptr;
            if (segments->FindClosestSegment(*point, segment)) {
                point->setSegment(segment);
                // Once on the segment, the end moves to where its marker lies.
                point->setPosition(point->MarkerPosition());
                ++count.fSnapped;
            } else {
                ++count.fLeft;
            }
        }
        // Runs for every interval, snapped or not, so a start snapped below its end is swapped
        // back into core order.
        interval->FixStartAndEndPointPositions();
    }
    return count;
}

// Called by each interval as it reads its ends, which is why hookup here does nothing.
void TvDiscreteIntervalLog::linkPoint(TvPointItem &aPoint) { linkSegmentItem(aPoint); }

// --- TvFreeItemLog -----------------------------------------------------------------------------

QUuid TvFreeItemLog::GetClassGUID() const { return QUuid(QStringLiteral("{C83A25ED-0606-40F8-9A21-936393860592}")); }

TvFreeItem *TvFreeItemLog::PlaceFreeItem(TvDataMarker *aDataMarker, const RvFPoint &aPosition)
{
    TvFreeItem *item = nullptr;
    BlockTransmit([&] {
        item = addNew();
        // With no image container the item is placed on a null image; it is not selected.
        item->place(aDataMarker, Links().fImageContainer ? Links().fImageContainer->ActiveImage() : nullptr, aPosition);
        item->SaveToDB(database());
    });
    return item;
}

int TvFreeItemLog::RemoveFreeItem(TvFreeItem *aFreeItem)
{
    return removeOne(aFreeItem); }

void TvFreeItemLog::RemoveFreeItems(const std::vector<TvFreeItem *> &aFreeItems)
{
    BlockTransmit([&] {
        for (TvFreeItem *item : aFreeItems)
            RemoveFreeItem(item);
    });
}

void TvFreeItemLog::hookup(TvFreeItem *aFreeItem)
{
    // The image becomes null when its GUID is not found, while the marker is set only when one is
    // found; free items get no segment.
    aFreeItem->setImage(findImage(aFreeItem->ImageIDGUID()));
    if (TvDataMarker *marker = findDataMarker(*aFreeItem))
        aFreeItem->setDataMarker(marker);
}
