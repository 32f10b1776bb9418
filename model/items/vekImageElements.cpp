/*
 * Implements what every element on an image shares: registering with the core services and with
 * its image's element manager, links to an image and a data marker kept alongside their GUIDs,
 * time stamps, ordering, automatic column values, and stream and database storage. Core intervals,
 * core items and segment items build on it. Each derived class writes its parent's version before
 * the parent's data, and reads it back through readParentVersion. Elements order first by image
 * index and then by tray position; items on intervals order by core index and then by offset along
 * the interval. The row tables for each element kind are built once, on first use.
 */
#include "items/vekImageElements.h"

#include "project/vekDateTime.h"
#include "persistence/vekExceptions.h"
#include "images/vekImage.h"
#include "images/vekImageGeometry.h"
#include "maths/vekMathsMisc.h"

#include <QScopedValueRollback>

namespace {

// Gives -1, 0 or 1; for example sign(-7) is -1.
int sign(int aValue) { return (aValue > 0) - (aValue < 0); }

} // namespace

// --- TvImageElement ----------------------------------------------------------------------------

TvImageElement::TvImageElement(TvCoreServices &aCore, TvMadeFor aMadeFor)
    : fTemplateRow(std::make_unique<TvTemplateRow>()), fCore(&aCore)
{
    // The row's record keeps its identity through saving and loading, like every stored record.
    if (aMadeFor == TvMadeFor::NewElement)
        fTemplateRow->MakeNewIDGUID();
    // Any change of a value in the template row makes the element transmit.
    fTemplateRow->setOnSetValueAtCol([this](TvRadio *aSender) { onSetTemplateRowValue(aSender); });
    // Paired with the unregistering in the destructor, so the core services never keep a freed
    // element.
    fCore->registerImageElement(this);
}

TvImageElement::~TvImageElement()
{
    // The image's manager links this element without owning it, so it must drop it before the
    // element is freed.
    if (fImage)
        fImage->IEManager().unregElement(this);
    fCore->unregisterImageElement(this);
}

void TvImageElement::setImage(TvImage *aImage)
{
    // The same image returns early, with no hooks run and no second registration.
    if (aImage == fImage)
        return;
    // The hook runs while the old image is still linked; doAfterSetImage runs once the new one is
    // registered.
    doBeforeSetImage();
    if (fImage)
        fImage->IEManager().unregElement(this);
    fImage = aImage;
    fImageIDGUID = aImage ? aImage->IDGUID() : QUuid();
    if (fImage)
        fImage->IEManager().regElement(this);
    doAfterSetImage();
}

void TvImageElement::setDataMarker(TvDataMarker *aDataMarker)
{
    BlockTransmit([&] {
        // The link and its GUID change together, so the GUID that is saved matches the linked
        // marker; a null marker stores a null GUID.
        fDataMarker = aDataMarker;
        fDataMarkerIDGUID = aDataMarker ? aDataMarker->IDGUID() : QUuid();
    });
}

void TvImageElement::setSelected(bool aSelected)
{
    // fSelectionNews is Due only while the block transmits and gets its old value back when the
    // method returns.
    const QScopedValueRollback news(fSelectionNews, TvSelectionNews::Due);
    BlockTransmit([&] { fSelected = aSelected; });
}

void TvImageElement::setItemNumber(int aItemNumber)
{
    // The full calculation numbers every element of a project as it opens: a plain store and one
    // transmission, without the block around a change that cannot itself transmit. A number is what
    // the calculation gives: the items on a segment do not hear it.
    fItemNumber = aItemNumber;
    TransmitCalculated();
}

void TvImageElement::stampNow(double &aDateTime, QString &aUser) const
{
    // Creation and modification stamps both take the project's current time and user name.
    aDateTime = fCore->Project().getCurrentDateTime();
    aUser = fCore->Project().UserName();
}

void TvImageElement::registerCreation() { stampNow(fCreationDateTime, fCreatedBy); }
void TvImageElement::registerModification() { stampNow(fModificationDateTime, fModifiedBy); }

void TvImageElement::onSetTemplateRowValue(TvRadio *) { Transmit(); }

int TvImageElement::getChannel() const
{
    // The channel is counted from the dividers of the image's core tray, so an element on no image
    // has none.
    if (!fImage)
        throw EvAssertion(QStringLiteral("Image not assigned"));
    return fImage->CoreTrayDividers()->GetChannel(ImagePosition());
}

int TvImageElement::CompareToElement(const TvImageElement &aImageElement) const
{
    return ComparePlaces(PlaceInOrder(), aImageElement.PlaceInOrder());
}

TvImageElement::RvPlace TvImageElement::PlaceInOrder() const
{
    // An element on no image gets an empty place, which ComparePlaces puts after every placed one.
    return fImage ? RvPlace{fImage, fImage->ContainerIdx(), ImagePosition()} : RvPlace{};
}

int TvImageElement::ComparePlaces(const RvPlace &aA, const RvPlace &aB)
{
    // Placed before unplaced: A on an image and B on none gives -1; two unplaced elements tie.
    if (!aA.fImage || !aB.fImage)
        return aA.fImage ? -1 : (aB.fImage ? 1 : 0);
    // Container indices 2 and 5 give sign(-3), so -1.
    if (aA.fImageIdx != aB.fImageIdx)
        return sign(aA.fImageIdx - aB.fImageIdx);
    // The tray's ComparePoints can be non-transitive when the dividers are not placed, so sorts by
    // this order need a stable merge sort.
    return aA.fImage->CoreTrayDividers()->ComparePoints(aA.fPosition, aB.fPosition);
}

bool TvImageElement::getAutomaticValue(TvTemplateColumn::TvAutomaticType aColType, QString &aValue) const
{
    // Only column types handled here return true; any other type returns false with the text
    // "Invalid Col Type".
    switch (aColType) {
    case TvTemplateColumn::atCreatedDateTime:
        aValue = vDayCountToText(fCreationDateTime);
        return true;
    case TvTemplateColumn::atModifiedDateTime:
        aValue = vDayCountToText(fModificationDateTime);
        return true;
    case TvTemplateColumn::atCreatedByUser:
        aValue = fCreatedBy;
        return true;
    case TvTemplateColumn::atModifiedByUser:
        aValue = fModifiedBy;
        return true;
    case TvTemplateColumn::atImageName:
        // Without an image the column shows the template row's no-value text.
        aValue = fImage ? fImage->Name() : TvTemplateRow::cNoValue;
        return true;
    case TvTemplateColumn::atImageNumber:
        aValue = fImage ? QString::number(fImage->getNumber()) : TvTemplateRow::cNoValue;
        return true;
    case TvTemplateColumn::atItemNumber:
        aValue = QString::number(fItemNumber);
        return true;
    default:
        aValue = QStringLiteral("Invalid Col Type");
        return false;
    }
}

quint32 TvImageElement::readParentVersion(TvStream &aStream, quint32 aOwnVersion, quint32 aParentCurrentVersion) const
{
    // Version-1 records carry no parent version in the stream, so their parent data is read as
    // version 1; later records have the parent version read from the stream.
    return aOwnVersion == 1 ? 1 : readVersionFromStream(aStream, aParentCurrentVersion);
}

void TvImageElement::doLoadFromStream(TvStream &aStream, quint32 aVersion)
{
    // Version 2 and later keep the four stamps ahead of the image GUID, in the order
    // doSaveToStream writes them.
    if (aVersion >= 2) {
        fCreationDateTime = aStream.ReadDouble();
        fCreatedBy = aStream.ReadString();
        fModificationDateTime = aStream.ReadDouble();
        fModifiedBy = aStream.ReadString();
    } else {
        // The first records kept no time stamps: they take those of their loading.
        registerCreation();
        registerModification();
    }
    fImageIDGUID = aStream.ReadGUID();
    // From version 3 a record names a data marker; older ones name a template, which
    // vFindDataMarker turns into its data marker when the element is hooked up.
    if (aVersion >= 3)
        fDataMarkerIDGUID = aStream.ReadGUID();
    else
        fTemplateIDGUID = aStream.ReadGUID();
    fTemplateRow->LoadFromStream(aStream);
}

void TvImageElement::doSaveToStream(TvStream &aStream) const
{
    aStream.WriteDouble(fCreationDateTime);
    aStream.WriteString(fCreatedBy);
    aStream.WriteDouble(fModificationDateTime);
    aStream.WriteString(fModifiedBy);
    // An element whose image is not linked again yet keeps the image it was stored with.
    aStream.WriteGUID(fImage ? fImage->IDGUID() : fImageIDGUID);
    // A save always writes the data marker GUID where older records kept a template GUID.
    aStream.WriteGUID(fDataMarkerIDGUID);
    fTemplateRow->SaveToStream(aStream);
}

void TvImageElement::doLoadFromDB(TvDatabase *aDB) { RowTable().LoadRow(*aDB, IDGUID(), *this); }

void TvImageElement::doSaveToDB(TvDatabase *aDB)
{
    // Each row carries the project GUID and the image GUID, which is null when the element is on
    // no image.
    RowTable().SaveRow(*aDB, *this, rowOrder(),
                       {fCore->Project().ProjectIDGUID(), fImage ? fImage->IDGUID() : QUuid()});
}

void TvImageElement::doDeleteFromDB(TvDatabase *aDB) { RowTable().MarkDeleted(*aDB, IDGUID()); }

// --- TvCoreInterval ----------------------------------------------------------------------------

TvCoreInterval::TvCoreInterval(TvCoreServices &aCore, TvMadeFor aMadeFor) : TvImageElement(aCore, aMadeFor)
{
    setCoreRole(TvCoreRole::Interval);
    // Unregistered in the destructor before the role is cleared.
    Core().registerCoreInterval(this);
}

TvCoreInterval::~TvCoreInterval()
{
    Core().unregisterCoreInterval(this);
    setCoreRole(TvCoreRole::None); // what is left of the object is no interval
}

void TvCoreInterval::doLoadFromStream(TvStream &aStream, quint32 aVersion)
{
    // The parent's version is read first, in the same order doSaveToStream writes it.
    TvImageElement::doLoadFromStream(aStream,
                                     readParentVersion(aStream, aVersion, TvImageElement::CURRENT_VERSION));
}

void TvCoreInterval::doSaveToStream(TvStream &aStream) const
{
    writeVersionToStream(aStream, TvImageElement::CURRENT_VERSION);
    TvImageElement::doSaveToStream(aStream);
}

// --- TvCoreItem --------------------------------------------------------------------------------

TvCoreItem::TvCoreItem(TvCoreServices &aCore, TvMadeFor aMadeFor) : TvImageElement(aCore, aMadeFor)
{
    setCoreRole(TvCoreRole::Item);
    Core().registerCoreItem(this);
}

TvCoreItem::~TvCoreItem()
{
    // The interval link is dropped before the item is unregistered from the core.
    setCoreInterval(nullptr);
    Core().unregisterCoreItem(this);
    setCoreRole(TvCoreRole::None); // what is left of the object is no item
}

void TvCoreItem::setCoreInterval(TvCoreInterval *aCoreInterval) { fCoreInterval = aCoreInterval; }

double TvCoreItem::StdDepthM() const
{
    // Gives -1 for an item on no interval; otherwise its offset along the interval is mapped to a
    // depth in that interval.
    return fCoreInterval ? fCoreInterval->StdDepthInterval().DepthOf(intervalOffsetM()) : -1.0;
}

double TvCoreItem::StackedDepthM() const
{
    return fCoreInterval ? fCoreInterval->StackedDepthInterval().DepthOf(intervalOffsetM()) : -1.0;
}

int TvCoreItem::CompareTo(const TvCoreItem &aCoreItem) const
{
    const TvCoreInterval *other = aCoreItem.fCoreInterval;
    // Items on an interval come before those on none; two items on no interval fall back to the
    // order of their image places.
    if (!fCoreInterval || !other)
        return fCoreInterval ? -1 : (other ? 1 : CompareToElement(aCoreItem));
    if (fCoreInterval->CoreIdx() != other->CoreIdx())
        return sign(fCoreInterval->CoreIdx() - other->CoreIdx());
    const double offset = intervalOffsetM();
    const double otherOffset = aCoreItem.intervalOffsetM();
    // Offsets are compared with a tolerance: on the same core, offsets 0.30 and 0.45 give -1, and
    // nearly equal offsets tie.
    if (vSameValue(offset, otherOffset))
        return 0;
    return offset < otherOffset ? -1 : 1;
}

void TvCoreItem::doLoadFromStream(TvStream &aStream, quint32 aVersion)
{
    TvImageElement::doLoadFromStream(aStream,
                                     readParentVersion(aStream, aVersion, TvImageElement::CURRENT_VERSION));
}

void TvCoreItem::doSaveToStream(TvStream &aStream) const
{
    writeVersionToStream(aStream, TvImageElement::CURRENT_VERSION);
    TvImageElement::doSaveToStream(aStream);
}

// --- TvSegmentItem -----------------------------------------------------------------------------

TvSegmentItem::~TvSegmentItem() { StopListeningToAll(); }

void TvSegmentItem::setSegment(TvCoreInterval *aSegment)
{
    BlockTransmit([&] {
        // The old segment is no longer heard before the new one is linked, so its transmissions
        // cannot reach the item after the switch.
        StopListeningTo(fSegment);
        fSegment = aSegment;
        setCoreInterval(aSegment);
        // The item follows its segment's line; the number and depths the calculation gives the
        // segment move nothing of it (the item's own depth is told to it by the calculation).
        ListenTo(aSegment, TvHearing::AllButCalculated);
        // A null segment leaves the stored segment GUID and the image as they were.
        if (aSegment) {
            fSegmentIDGUID = aSegment->IDGUID();
            setImage(aSegment->Image());
        }
        // The derived hook runs inside the same block, after the image has followed the segment.
        doSetSegment();
    });
}

void TvSegmentItem::placeMarker(TvDataMarker *aDataMarker, TvImage *aImage, const RvFPoint &aPosition)
{
    BlockTransmit([&] {
        // Detaching from any segment first leaves the marker free on aImage at the given position.
        setSegment(nullptr);
        setDataMarker(aDataMarker);
        setImage(aImage);
        fMarkerPosition = aPosition;
        registerModification();
    });
}

void TvSegmentItem::setMarkerPosition(const RvFPoint &aPosition)
{
    BlockTransmit([&] {
        fMarkerPosition = aPosition;
        registerModification();
    });
}

void TvSegmentItem::doDisconnect(TvRadio *aSender)
{
    // The segment is going: the item must not keep a link to it, as its segment or as its interval.
    if (fSegment && aSender == fSegment) {
        fSegment = nullptr;
        setCoreInterval(nullptr);
    }
    // The base class still handles any other link that is going.
    TvCoreItem::doDisconnect(aSender);
}

void TvSegmentItem::doLoadFromStream(TvStream &aStream, quint32 aVersion)
{
    TvCoreItem::doLoadFromStream(aStream, readParentVersion(aStream, aVersion, TvCoreItem::CURRENT_VERSION));
    // The segment GUID follows the parent data; only version-2 and later records carry a marker
    // position.
    fSegmentIDGUID = aStream.ReadGUID();
    if (aVersion >= 2)
        fMarkerPosition = ReadFPoint(aStream);
}

void TvSegmentItem::doSaveToStream(TvStream &aStream) const
{
    writeVersionToStream(aStream, TvCoreItem::CURRENT_VERSION);
    TvCoreItem::doSaveToStream(aStream);
    aStream.WriteGUID(fSegmentIDGUID);
    WriteFPoint(aStream, fMarkerPosition);
}

// --- TvElementRows -----------------------------------------------------------------------------

namespace {

TvRowTable elementTable(const char *aKind)
{
    // For example, "Segment" gives the table "Segments" with the key column "SegmentID".
    const QString kind = QString::fromLatin1(aKind);
    return TvRowTable(kind + QLatin1Char('s'), kind + QStringLiteral("ID"), true, true);
}

} // namespace

const TvRowTable &TvElementRows::FreeItems()
{
    // A function-local static is built on the first call and shared by all later ones.
    static const TvRowTable rows = elementTable("FreeItem");
    return rows;
}

const TvRowTable &TvElementRows::Segments()
{
    static const TvRowTable rows = elementTable("Segment");
    return rows;
}

const TvRowTable &TvElementRows::CoreBlocks()
{
    static const TvRowTable rows = elementTable("CoreBlock");
    return rows;
}

const TvRowTable &TvElementRows::Spacers()
{
    static const TvRowTable rows = elementTable("Spacer");
    return rows;
}

const TvRowTable &TvElementRows::Structures()
{
    static const TvRowTable rows = elementTable("Structure");
    return rows;
}

const TvRowTable &TvElementRows::PointItems()
{
    static const TvRowTable rows = elementTable("PointItem");
    return rows;
}

const TvRowTable &TvElementRows::ContIntervals()
{
    static const TvRowTable rows = elementTable("ContInterval");
    return rows;
}

const TvRowTable &TvElementRows::DiscIntervals()
{
    static const TvRowTable rows = elementTable("DiscInterval");
    return rows;
}
