/*
 * Implements three element kinds and a shared helper: continuous-interval end points, discrete
 * intervals and free items. In the chain of end points, each point closes the interval that starts
 * at the point before it. A discrete interval owns two point items as its start and end, and
 * stands in its images' registries through them. vIntervalFiguresValue turns interval figures into
 * column text for both interval kinds. The interval kinds recalculate their figures when the core
 * transmits, then transmit so their views follow. Each record writes the version of the level
 * above before that level's part, and reads it back in the same order.
 */
#include "items/vekIntervalItems.h"

#include "items/vekItemLogs.h"

#include <QScopedValueRollback>

// Maps an interval-figure column kind to its figure and writes the text through vNumberOrNoValue,
// passing aKnown on unchanged. Any other kind returns false and leaves aValue untouched, so
// callers can try further kinds.
bool vIntervalFiguresValue(const TvTemplateColumn &aColumn, bool aKnown, const RvIntervalFigures &aFigures,
                           QString &aValue)
{
    using C = TvTemplateColumn;
    const RvIntervalFigures &f = aFigures;
    double value = 0.0;
    switch (aColumn.AutomaticType()) {
    case C::atSolidCoreRecovered: value = f.fSolidCoreRecoveredM; break;
    case C::atTotalCoreRecovered: value = f.fTotalCoreRecoveredM; break;
    // The three loss kinds are written with the stored figure's sign turned.
    case C::atAssignedCoreLoss: value = -f.fAssignedCoreLossM; break;
    case C::atRockQualityDesignationM: value = f.fRockQualityDesignationM; break;
    case C::atRockQualityDesignationM_Mechanical: value = f.fRockQualityDesignationM_Mechanical; break;
    case C::atStdTotalCoreLoss: value = -f.fStdTotalCoreLossM; break;
    case C::atStackedTotalCoreLoss: value = -f.fStackedTotalCoreLossM; break;
    // Derived kinds: with total recovered 2.5 and solid recovered 2.0, matrix rubble is 0.5. With
    // assigned loss 0.4 and Std total loss 0.1, the unassigned Std loss is 0.3.
    case C::atMatrixRubbleLength: value = f.fTotalCoreRecoveredM - f.fSolidCoreRecoveredM; break;
    case C::atUnassignedCoreLossMStd: value = f.fAssignedCoreLossM - f.fStdTotalCoreLossM; break;
    case C::atUnassignedCoreLossMStacked: value = f.fAssignedCoreLossM - f.fStackedTotalCoreLossM; break;
    case C::atFracCount: value = f.fFracCount; break;
    case C::atFracCount_Mech: value = f.fFracCount_Mech; break;
    default: return false;
    }
    aValue = vNumberOrNoValue(aColumn, aKnown, value);
    return true;
}

// --- TvContinuousIntervalEndPoint --------------------------------------------------------------

TvContinuousIntervalEndPoint::TvContinuousIntervalEndPoint(TvCoreServices &aCore, TvMadeFor aMadeFor)
    : TvPointItem(aCore, aMadeFor)
{
    // The stats measure the interval that ends here. Their start item stays null until
    // setStartPoint gives one.
    fIntervalStats.fEndItem = this;
    // An end point answers for the interval it closes, not for its own depth.
    vInstallAutomaticValues(*this, [this](const TvTemplateColumn &aColumn, QString &aValue) {
        return ownAutomaticValue(aColumn, aValue);
    });
}

// Depths and lengths come from the figures CalculateStats last made. They count as known only
// while the point lies on a segment, and the same flag goes to vIntervalFiguresValue for every
// other kind.
bool TvContinuousIntervalEndPoint::ownAutomaticValue(const TvTemplateColumn &aColumn, QString &aValue) const
{
    using C = TvTemplateColumn;
    const RvIntervalFigures &f = fIntervalStats.Figures();
    const bool known = Segment() != nullptr;
    double value = 0.0;
    switch (aColumn.AutomaticType()) {
    case C::atStdDepthFrom: value = f.fStdStartDepthM; break;
    case C::atStdDepthTo: value = f.fStdEndDepthM; break;
    case C::atStackedDepthFrom: value = f.fStackedStartDepthM; break;
    case C::atStackedDepthTo: value = f.fStackedEndDepthM; break;
    case C::atStdLength: value = f.fStdAdvanceM; break;
    case C::atStackedLength: value = f.fStackedAdvanceM; break;
    default: return vIntervalFiguresValue(aColumn, known, f, aValue);
    }
    aValue = vNumberOrNoValue(aColumn, known, value);
    return true;
}

TvContinuousIntervalEndPoint::~TvContinuousIntervalEndPoint()
{
    // Stops listening first, so neither its start point nor the core reaches it while it is taken
    // apart.
    StopListeningToAll();
    vLeaveRegistry(this, &TvImage::ContIntervalManager);
}

QUuid TvContinuousIntervalEndPoint::GetClassGUID() const
{
    // Built once on the first call and returned thereafter, so every record of this kind names the
    // same class GUID.
    static const QUuid guid(QStringLiteral("{06EC746C-10FD-4875-A474-D2676D6357E3}"));
    return guid;
}

void TvContinuousIntervalEndPoint::setStartPoint(TvContinuousIntervalEndPoint *aStartPoint)
{
    // An unchanged start point costs no recalculation and no transmission.
    if (aStartPoint == fStartPoint)
        return;
    // Inside one transmission block, the old start point is dropped, the stats are recalculated
    // with the new start, and the new start point is heard from then on.
    BlockTransmit([&] {
        StopListeningTo(fStartPoint);
        fStartPoint = aStartPoint;
        fIntervalStats.fStartItem = aStartPoint;
        // Must follow the update of fStartItem, since the stats are taken between fStartItem and
        // this point.
        CalculateStats();
        ListenTo(fStartPoint);
    });
}

void TvContinuousIntervalEndPoint::doReceive(TvRadio *aSender)
{
    // The point-item base handles the sender first; only then are the interval's own senders
    // checked.
    TvPointItem::doReceive(aSender);
    if (!aSender)
        return;
    // A core transmission means depths may have moved, so the figures are recalculated before the
    // views are told.
    if (aSender == coreRadio()) {
        CalculateStats();
        Transmit();
    } else if (aSender == fStartPoint && !fStartPoint->fPassingOn) {
        // The interval this end point closes starts at the one before: its views follow. What the one
        // before merely passes on from further up changes nothing here; passed down the whole chain it
        // ran as deep as the chain is long (a few thousand end points placed at a regular spacing ran
        // out of stack) and cost the square of the chain at every full calculation.
        const QScopedValueRollback passingOn(fPassingOn, true);
        // fPassingOn is true only for the length of this Transmit and is restored afterwards. In a
        // chain A, B, C, a change of A makes B transmit with fPassingOn set, so C hears B but does
        // not pass it on.
        Transmit();
    }
}

void TvContinuousIntervalEndPoint::doDisconnect(TvRadio *aSender)
{
    // The previous end point is going: the chain is rebuilt by the log, but never through a dangling link.
    if (fStartPoint && aSender == fStartPoint) {
        // Both links are cleared, so a later CalculateStats never reads the departing point.
        fStartPoint = nullptr;
        fIntervalStats.fStartItem = nullptr;
    }
    TvPointItem::doDisconnect(aSender);
}

// Registry membership follows the image: the point leaves the old image's manager before the
// change and joins the new one's after it.
void TvContinuousIntervalEndPoint::doBeforeSetImage() { vLeaveRegistry(this, &TvImage::ContIntervalManager); }
void TvContinuousIntervalEndPoint::doAfterSetImage() { vJoinRegistry(this, &TvImage::ContIntervalManager); }

void TvContinuousIntervalEndPoint::doSetSegment()
{
    // Once on a segment, the point hears the core's transmissions, which make it recalculate.
    ListenTo(coreRadio());
}

void TvContinuousIntervalEndPoint::doLoadFromStream(TvStream &aStream, quint32 aVersion)
{
    // aVersion is this level's version; the prefix read here, capped at
    // TvPointItem::CURRENT_VERSION, is what the point-item part is read with.
    TvPointItem::doLoadFromStream(aStream, readParentVersion(aStream, aVersion, TvPointItem::CURRENT_VERSION));
}

void TvContinuousIntervalEndPoint::doSaveToStream(TvStream &aStream) const
{
    // Mirrors the load: the prefix first, then the point-item part.
    writeVersionToStream(aStream, TvPointItem::CURRENT_VERSION);
    TvPointItem::doSaveToStream(aStream);
}

// --- TvDiscreteInterval ------------------------------------------------------------------------

TvDiscreteInterval::TvDIPointItem::TvDIPointItem(TvCoreServices &aCore, TvDiscreteInterval &aInterval,
                                                 TvMadeFor aMadeFor)
    : TvPointItem(aCore, aMadeFor), fInterval(aInterval)
{
}

// The ends forward their image changes to the owning interval, which stands in DiscIntervalManager
// in their place.
void TvDiscreteInterval::TvDIPointItem::doBeforeSetImage() { fInterval.leaveImage(Image(), *this); }
void TvDiscreteInterval::TvDIPointItem::doAfterSetImage() { fInterval.joinImage(Image()); }

// Both ends are made for the same purpose as the interval. It owns them, and listens to them and
// to the core, so a change of either end or of the core reaches its views.
TvDiscreteInterval::TvDiscreteInterval(TvCoreServices &aCore, TvDIPointLinker *aLinker, TvMadeFor aMadeFor)
    : fCore(&aCore), fLinker(aLinker), fStartPoint(std::make_unique<TvDIPointItem>(aCore, *this, aMadeFor)),
      fEndPoint(std::make_unique<TvDIPointItem>(aCore, *this, aMadeFor))
{
    // The ends keep their identities through saving and loading, as every stored record does; a
    // blank for a stored record reads them with the ends' records.
    if (aMadeFor == TvMadeFor::NewElement) {
        fStartPoint->MakeNewIDGUID();
        fEndPoint->MakeNewIDGUID();
    }
    fIntervalStats.fStartItem = fStartPoint.get();
    fIntervalStats.fEndItem = fEndPoint.get();
    ListenTo(fStartPoint.get());
    ListenTo(fEndPoint.get());
    ListenTo(coreRadio());
    // The values are installed on the start point only, so its row answers for the whole interval.
    vInstallAutomaticValues(*fStartPoint, [this](const TvTemplateColumn &aColumn, QString &aValue) {
        return ownAutomaticValue(aColumn, aValue);
    });
}

bool TvDiscreteInterval::ownAutomaticValue(const TvTemplateColumn &aColumn, QString &aValue) const
{
    using C = TvTemplateColumn;
    // Each end is known only while it lies on a segment; lengths and figures need both ends.
    const bool startKnown = fStartPoint->Segment() != nullptr;
    const bool endKnown = fEndPoint->Segment() != nullptr;
    switch (aColumn.AutomaticType()) {
    case C::atStdDepthFrom:
        aValue = vNumberOrNoValue(aColumn, startKnown, fStartPoint->StdDepthM());
        return true;
    case C::atStackedDepthFrom:
        aValue = vNumberOrNoValue(aColumn, startKnown, fStartPoint->StackedDepthM());
        return true;
    case C::atStdDepthTo:
        aValue = vNumberOrNoValue(aColumn, endKnown, fEndPoint->StdDepthM());
        return true;
    case C::atStackedDepthTo:
        aValue = vNumberOrNoValue(aColumn, endKnown, fEndPoint->StackedDepthM());
        return true;
    case C::atStdLength:
        // Length is the end's depth minus the start's: with ends at 12.4 and 10.0 it is 2.4.
        aValue = vNumberOrNoValue(aColumn, startKnown && endKnown, fEndPoint->StdDepthM() - fStartPoint->StdDepthM());
        return true;
    case C::atStackedLength:
        aValue = vNumberOrNoValue(aColumn, startKnown && endKnown,
                                  fEndPoint->StackedDepthM() - fStartPoint->StackedDepthM());
        return true;
    default:
        return vIntervalFiguresValue(aColumn, startKnown && endKnown, fIntervalStats.Figures(), aValue);
    }
}

TvDiscreteInterval::~TvDiscreteInterval()
{
    StopListeningToAll();
    // Leaves the registry of each end's image.
    for (TvDIPointItem *point : {fStartPoint.get(), fEndPoint.get()})
        if (point->Image())
            point->Image()->DiscIntervalManager().unregElement(this);
}

QUuid TvDiscreteInterval::GetClassGUID() const
{
    static const QUuid guid(QStringLiteral("{4266A5C8-3CCF-4F9D-8C12-2B76DDB13B24}"));
    return guid;
}

void TvDiscreteInterval::joinImage(TvImage *aImage)
{
    if (aImage)
        aImage->DiscIntervalManager().regElement(this);
}

void TvDiscreteInterval::leaveImage(TvImage *aImage, const TvDIPointItem &aLeaving)
{
    // Unregisters only when the other end does not lie on that image. With both ends on image 3,
    // moving the end to image 4 keeps the interval registered on 3 through the start, and
    // joinImage adds it on 4.
    const TvDIPointItem &other = &aLeaving == fStartPoint.get() ? *fEndPoint : *fStartPoint;
    // The other end may still hold the interval on that image.
    if (aImage && other.Image() != aImage)
        aImage->DiscIntervalManager().unregElement(this);
}

const TvPointItem &TvDiscreteInterval::lastModified() const
{
    // Equal stamps give the start point.
    return fEndPoint->ModificationDateTime() > fStartPoint->ModificationDateTime() ? *fEndPoint : *fStartPoint;
}

void TvDiscreteInterval::setDataMarker(TvDataMarker *aDataMarker)
{
    // Each end transmits on its own, and the interval hears both through doReceive.
    fStartPoint->setDataMarker(aDataMarker);
    fEndPoint->setDataMarker(aDataMarker);
}

void TvDiscreteInterval::setSelected(bool aSelected)
{
    if (aSelected == fSelected)
        return;
    // Only a real change of selection gets a transmission.
    BlockTransmit([&] { fSelected = aSelected; });
}

void TvDiscreteInterval::placeEnd(TvDIPointItem &aPoint, TvDataMarker *aDataMarker, TvCoreInterval *aSegment,
                                  TvImage *aImage, const RvFPoint &aPosition)
{
    // Stamps the creation on the point itself. With a segment the image argument goes unused,
    // since the point takes the segment's image.
    aPoint.registerCreation();
    if (aSegment)
        aPoint.place(aDataMarker, aSegment, aPosition);
    else
        aPoint.placeMarker(aDataMarker, aImage, aPosition);
}

void TvDiscreteInterval::place(TvDataMarker *aDataMarker, TvCoreInterval *aSegment, const RvFPoint &aPosition)
{
    // Both ends take the same segment and position.
    place(aDataMarker, aSegment, nullptr, aPosition, aSegment, nullptr, aPosition);
}

void TvDiscreteInterval::placeMarker(TvDataMarker *aDataMarker, TvImage *aImage, const RvFPoint &aPosition)
{
    place(aDataMarker, nullptr, aImage, aPosition, nullptr, aImage, aPosition);
}

void TvDiscreteInterval::place(TvDataMarker *aDataMarker, TvCoreInterval *aStartSeg, TvImage *aStartImg,
                               const RvFPoint &aStartPt, TvCoreInterval *aEndSeg, TvImage *aEndImage,
                               const RvFPoint &aEndPt)
{
    // The start is placed before the end.
    placeEnd(*fStartPoint, aDataMarker, aStartSeg, aStartImg, aStartPt);
    placeEnd(*fEndPoint, aDataMarker, aEndSeg, aEndImage, aEndPt);
}

void TvDiscreteInterval::FixStartAndEndPointPositions()
{
    // Without both ends on segments there is no order along the core to correct.
    if (!fStartPoint->Segment() || !fEndPoint->Segment())
        return;
    BlockTransmit([&] {
        // CompareTo at or below 0 means the start already lies no deeper than the end, so nothing
        // is swapped.
        if (fStartPoint->CompareTo(*fEndPoint) <= 0)
            return;
        // The start's segment, position and marker are copied out before setSegment and the
        // setters overwrite them.
        TvCoreInterval *startSegment = fStartPoint->Segment();
        const RvFPoint startPosition = fStartPoint->Position();
        const RvFPoint startMarker = fStartPoint->MarkerPosition();
        fStartPoint->setSegment(fEndPoint->Segment());
        fStartPoint->setPosition(fEndPoint->Position());
        fStartPoint->setMarkerPosition(fEndPoint->MarkerPosition());
        fEndPoint->setSegment(startSegment);
        fEndPoint->setPosition(startPosition);
        fEndPoint->setMarkerPosition(startMarker);
    });
}

void TvDiscreteInterval::doReceive(TvRadio *aSender)
{
    // Transmissions from any other sender are ignored.
    if (!aSender)
        return;
    if (aSender == coreRadio()) {
        CalculateStats();
        Transmit();
    } else if (aSender == fStartPoint.get() || aSender == fEndPoint.get()) {
        Transmit();
    }
}

// The version goes unused. The ends' records are read start then end, the order doSaveToStream
// writes them, and the linker, when there is one, is given each point just read.
void TvDiscreteInterval::doLoadFromStream(TvStream &aStream, quint32)
{
    for (TvDIPointItem *point : {fStartPoint.get(), fEndPoint.get()}) {
        point->LoadFromStream(aStream);
        if (fLinker)
            fLinker->linkPoint(*point);
    }
}

void TvDiscreteInterval::doSaveToStream(TvStream &aStream) const
{
    fStartPoint->SaveToStream(aStream);
    fEndPoint->SaveToStream(aStream);
}

// The interval's row is read by its own IDGUID.
void TvDiscreteInterval::doLoadFromDB(TvDatabase *aDB) { RowTable().LoadRow(*aDB, IDGUID(), *this); }

void TvDiscreteInterval::doSaveToDB(TvDatabase *aDB)
{
    // The row names the start's image only while it is linked: the GUID of an image that was not
    // found would break the row's reference to the project's images.
    TvImage *image = getImage();
    // No RowOrder is written. The row holds the project GUID, and the image GUID or a null QUuid
    // when getImage gives none.
    RowTable().SaveRow(*aDB, *this, std::nullopt, {fCore->Project().ProjectIDGUID(), image ? image->IDGUID() : QUuid()});
}

// The row is marked deleted rather than removed.
void TvDiscreteInterval::doDeleteFromDB(TvDatabase *aDB) { RowTable().MarkDeleted(*aDB, IDGUID()); }

// --- TvFreeItem --------------------------------------------------------------------------------

TvFreeItem::TvFreeItem(TvCoreServices &aCore, TvFreeItemLog *aFreeItemLog, TvMadeFor aMadeFor)
    : TvImageElement(aCore, aMadeFor), fFreeItemLog(aFreeItemLog)
{
    // Its row answers the element base's kinds alone.
    vInstallAutomaticValues(*this, [](const TvTemplateColumn &, QString &) { return false; });
    // Registers with the core as a free item; the destructor unregisters it before leaving its
    // image's registry.
    Core().registerFreeItem(this);
}

TvFreeItem::~TvFreeItem()
{
    Core().unregisterFreeItem(this);
    vLeaveRegistry(this, &TvImage::FreeItemManager);
}

QUuid TvFreeItem::GetClassGUID() const
{
    static const QUuid guid(QStringLiteral("{EB3D7383-8C61-4399-9E15-F21A8437CA4F}"));
    return guid;
}

void TvFreeItem::doBeforeSetImage() { vLeaveRegistry(this, &TvImage::FreeItemManager); }
void TvFreeItem::doAfterSetImage() { vJoinRegistry(this, &TvImage::FreeItemManager); }

std::optional<int> TvFreeItem::rowOrder() const
{
    // RowOrder is the item's index in its log; without a log none is written.
    if (!fFreeItemLog)
        return std::nullopt;
    return fFreeItemLog->IndexOf(this);
}

void TvFreeItem::place(TvDataMarker *aDataMarker, TvImage *aImage, const RvFPoint &aPosition)
{
    // Position, stamps and image are all in place before setDataMarker makes the one transmission,
    // since setImage transmits nothing.
    fPosition = aPosition;
    registerCreation();
    registerModification();
    setImage(aImage);
    setDataMarker(aDataMarker);
}

void TvFreeItem::setPosition(const RvFPoint &aPosition)
{
    // The new position and its modification stamp go out in one transmission.
    BlockTransmit([&] {
        fPosition = aPosition;
        registerModification();
    });
}

void TvFreeItem::doLoadFromStream(TvStream &aStream, quint32 aVersion)
{
    // A free item derives directly from TvImageElement, so its prefix is the element version and
    // its position follows the element part.
    TvImageElement::doLoadFromStream(aStream, readParentVersion(aStream, aVersion, TvImageElement::CURRENT_VERSION));
    fPosition = ReadFPoint(aStream);
}

void TvFreeItem::doSaveToStream(TvStream &aStream) const
{
    // Mirrors the load: the prefix, the element part, then the position.
    writeVersionToStream(aStream, TvImageElement::CURRENT_VERSION);
    TvImageElement::doSaveToStream(aStream);
    WriteFPoint(aStream, fPosition);
}
