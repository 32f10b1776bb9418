#pragma once

#include "maths/vekAlgebra.h"
#include "persistence/vekDataPersistence.h"
#include "project/vekProjectServices.h"
#include "logformats/vekTemplates.h"

#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

class TvImage;
class TvCoreInterval;
class TvCoreItem;
class TvSegment;
class TvSpacer;
class TvCoreBlock;

// What an element is made for. A new element draws a GUID for its template row at once, so that the
// row has one identity from the start; a blank made to have a stored record read into it (loading,
// merging) takes the record's, and a GUID drawn first would only be thrown away.
enum class TvMadeFor { NewElement, StoredRecord };

// The logged elements placed on core-tray images, and the layered record they share.
//
// Every element kind derives from TvImageElement: free items directly, the items that lie on the
// core through TvCoreItem and TvSegmentItem, and core blocks, segments and spacers through
// TvCoreInterval. Each level of the hierarchy writes, inside the record of the concrete kind, the
// current version of the level above it (u32), then that level's part, then its own fields; the
// base writes only its own fields. A level whose own version is 1 has no such prefix and reads the
// level above as version 1 (see readParentVersion). So a segment item kind of current versions
// carries, after the record envelope: its own parent version 2, the core-item version 2, the
// element version 3, the element part, the segment GUID and marker position, then its own fields.
//
// A concrete kind implements ImagePosition, GetClassGUID, GetVersion and RowTable, registers with
// its image's registry of its kind in doAfterSetImage and unregisters in doBeforeSetImage and its
// destructor, and answers its own automatic column kinds after asking getAutomaticValue of its base.
class TvImageElement : public TvDBPersistent
{
public:
    static constexpr quint32 CURRENT_VERSION = 3;

    // Registers the element with the core for its whole life; the core outlives its elements.
    explicit TvImageElement(TvCoreServices &aCore, TvMadeFor aMadeFor = TvMadeFor::NewElement);
    // Leaves its image's registry and the core.
    ~TvImageElement() override;

    TvCoreServices &Core() const { return *fCore; }
    TvImage *Image() const { return fImage; }
    const QUuid &ImageIDGUID() const { return fImageIDGUID; }
    // The template named by records of element version 2 and older; the logs turn it into the
    // data marker when they load them.
    const QUuid &TemplateIDGUID() const { return fTemplateIDGUID; }
    double CreationDateTime() const { return fCreationDateTime; }
    double ModificationDateTime() const { return fModificationDateTime; }
    const QString &CreatedBy() const { return fCreatedBy; }
    const QString &ModifiedBy() const { return fModifiedBy; }
    TvTemplateRow &TemplateRow() const { return *fTemplateRow; }
    bool Selected() const { return fSelected; }
    // Whether what the element announces now is only that it was selected or unselected: moves
    // none of the core's figures, so elements that echo this one need not.
    bool AnnouncesSelectionOnly() const { return fSelectionNews != TvSelectionNews::None; }
    TvDataMarker *DataMarker() const { return fDataMarker; }
    // Asks the memory, some steps ahead, for what the core's passes over every element read of this
    // one: its image, data marker, number and kind, and the core indices that follow them. The rest
    // of the object stays where it is.
    void PrefetchForCore() const
    {
        __builtin_prefetch(&fImage);
        __builtin_prefetch(reinterpret_cast<const char *>(&fImage) + 52);
    }
    // The same for the item sort, which asks the item for its offset besides: the first line (its
    // table of operations) and the line after the core index (an item's place on its segment).
    void PrefetchForItemSort() const
    {
        __builtin_prefetch(this);
        PrefetchForCore();
        __builtin_prefetch(reinterpret_cast<const char *>(&fImage) + 87);
    }
    // Asks the memory for the line of the element's number, some steps before it is read.
    void PrefetchNumber() const { __builtin_prefetch(&fItemNumber); }
    // Asks for what giving the element a number reads besides the number: the head of its radio
    // and the link to the core that hears its transmission.
    void PrefetchForNumbering() const
    {
        PrefetchHead();
        __builtin_prefetch(&fCore);
    }
    // Where the element stands in the core's list of elements: a later registration has a greater
    // one. 0 while the element is registered with no core.
    quint32 Registration() const { return fRegistration; }
    const QUuid &DataMarkerIDGUID() const { return fDataMarkerIDGUID; }
    // Stores another GUID for the data marker, leaving the link as it is: the logs use it when the
    // project gives a data marker a new GUID. No transmission.
    void changeDataMarkerIDGUID(const QUuid &aGUID) { fDataMarkerIDGUID = aGUID; }
    int ItemNumber() const { return fItemNumber; }

    // Moves the element onto another image (or none): doBeforeSetImage, leave the old image's
    // registry, join the new one's, doAfterSetImage. Nothing at all happens for the current image.
    // It does not transmit: callers change the image inside their own transmission block.
    void setImage(TvImage *aImage);
    // One transmission each; setSelected and setItemNumber transmit also when nothing changes. The
    // number is given by the core's calculation, and transmitted as such (TransmitCalculated).
    void setDataMarker(TvDataMarker *aDataMarker);
    void setSelected(bool aSelected);
    void setItemNumber(int aItemNumber);
    // Stamp the local time now and the user running the program as the creation (modification).
    void registerCreation();
    void registerModification();

    // The tray channel the element lies in; raises EvAssertion when it lies on no image.
    int getChannel() const;
    // The order of elements: by image number, then by the image's tray-divider order of their
    // positions; elements on no image come after all others. -1 when this element comes first. Not a
    // strict weak order (see TvCoreTrayDividers::ComparePoints): sort with vStableMergeSort (vekSort.h).
    int CompareToElement(const TvImageElement &aImageElement) const;
    // Where the element lies for that order: its image, the image's number and the element's position
    // on it. Taken once per element, a sort compares places without asking the elements again.
    struct RvPlace
    {
        const TvImage *fImage = nullptr;
        int fImageIdx = 0;
        RvFPoint fPosition;
    };
    RvPlace PlaceInOrder() const;
    // CompareToElement on places taken beforehand.
    static int ComparePlaces(const RvPlace &aA, const RvPlace &aB);

    // The point of the element on its image, in rectified-image pixels.
    virtual RvFPoint ImagePosition() const = 0;
    // The text of an automatic column kind. The base answers the time stamps, users, image name and
    // number and the item number; any other kind gives "Invalid Col Type" and false. Never raises.
    virtual bool getAutomaticValue(TvTemplateColumn::TvAutomaticType aColType, QString &aValue) const;

    // The table of the element's kind; its rows hold the ProjectID and the ImageID (NULL without
    // image) besides the record.
    virtual const TvRowTable &RowTable() const = 0;

    // The element as the kind the core's passes read, or null: the full calculation asks this of
    // every element, where a type test each time would cost more than the calculation itself. Read
    // beside the element's data marker, not off its table of operations, which lies elsewhere.
    TvCoreItem *AsCoreItem();
    TvCoreInterval *AsCoreInterval();

protected:
    // Which of the core's kinds the element is; set by TvCoreItem and TvCoreInterval while theirs
    // lasts.
    enum class TvCoreRole : quint8 { None, Item, Interval };
    void setCoreRole(TvCoreRole aRole) { fCoreRole = aRole; }

    // The core hears of every change the element announces, but for a change of selection: that
    // is how the views show the element and moves none of the core's figures.
    // Only the announcement of the selection itself is passed over: a change a listener makes
    // while it hears of the selection is an edit like any other.
    void doTransmitting() override
    {
        if (fSelectionNews == TvSelectionNews::Due)
            fSelectionNews = TvSelectionNews::Told;
        else
            fCore->elementChanged(this);
    }
    virtual void doBeforeSetImage() {}
    virtual void doAfterSetImage() {}
    // The position written as RowOrder: none unless the kind keeps its log's order in its rows.
    virtual std::optional<int> rowOrder() const { return std::nullopt; }

    // An edited template value makes the element transmit, so that its views follow.
    void onSetTemplateRowValue(TvRadio *aSender);

    // The version of the level above, read from its prefix; a level of version 1 has no prefix and
    // reads the level above as version 1. A prefix above aParentCurrentVersion raises EvPersistent.
    quint32 readParentVersion(TvStream &aStream, quint32 aOwnVersion, quint32 aParentCurrentVersion) const;

    // The element part of the record, read with the element level's version.
    void doLoadFromStream(TvStream &aStream, quint32 aVersion) override;
    void doSaveToStream(TvStream &aStream) const override;
    void doLoadFromDB(TvDatabase *aDB) override;
    void doSaveToDB(TvDatabase *aDB) override;
    void doDeleteFromDB(TvDatabase *aDB) override;

private:
    void stampNow(double &aDateTime, QString &aUser) const;

    QUuid fImageIDGUID;
    QUuid fTemplateIDGUID;
    double fCreationDateTime = 0.0;
    double fModificationDateTime = 0.0;
    QString fCreatedBy;
    QString fModifiedBy;
    std::unique_ptr<TvTemplateRow> fTemplateRow;
    QUuid fDataMarkerIDGUID;
    bool fSelected = false;
    // What the core's passes over every element of a project read, side by side and next to the
    // fields of the core's kinds that follow: a pass visits tens of thousands of scattered elements,
    // and each line more an element is a fetch more. A new number's transmission reads the core and
    // the news of the selection.
    TvImage *fImage = nullptr;
    TvDataMarker *fDataMarker = nullptr;
    TvCoreServices *fCore;
    int fItemNumber = 0;
    quint32 fRegistration = 0; // given by the core
    TvCoreRole fCoreRole = TvCoreRole::None;
    // While the element announces a change of its selection: Due until the core has passed over
    // that announcement, Told while its listeners hear of it.
    enum class TvSelectionNews : quint8 { None, Due, Told };
    TvSelectionNews fSelectionNews = TvSelectionNews::None;

    friend class TvCore;
};

// The base of the pieces the core is made of: core blocks, segments and spacers. The core model
// keeps them in core order, numbers them (CoreIdx) and gives each a Std and a Stacked depth range;
// those are written only by the core. What this base holds is what core items read of the interval
// they lie on.
class TvCoreInterval : public TvImageElement
{
public:
    static constexpr quint32 CURRENT_VERSION = 2;

    // A depth range in metres.
    struct RvInterval
    {
        double fStartDepthM = 0.0;
        double fEndDepthM = 0.0;

        double DepthOf(double aOffsetM) const { return fStartDepthM + aOffsetM; }
        double AdvanceM() const { return fEndDepthM - fStartDepthM; }
        void setStartDepthM(double aDepthM) { fStartDepthM = aDepthM; }
        void setEndDepthM(double aDepthM) { fEndDepthM = aDepthM; }
    };

    // Registers the interval with the core, which gives it its place.
    explicit TvCoreInterval(TvCoreServices &aCore, TvMadeFor aMadeFor = TvMadeFor::NewElement);
    ~TvCoreInterval() override;

    int CoreIdx() const { return fCoreIdx; }
    const RvInterval &StdDepthInterval() const { return fStdDepthInterval; }
    const RvInterval &StackedDepthInterval() const { return fStackedDepthInterval; }
    // Written by the core model only.
    void setCoreIdx(int aCoreIdx) { fCoreIdx = aCoreIdx; }
    RvInterval &StdDepthInterval() { return fStdDepthInterval; }
    RvInterval &StackedDepthInterval() { return fStackedDepthInterval; }

    // The interval as the piece of the core it is, or null (see AsCoreItem).
    virtual const TvSegment *AsSegment() const { return nullptr; }
    virtual const TvSpacer *AsSpacer() const { return nullptr; }
    virtual const TvCoreBlock *AsCoreBlock() const { return nullptr; }

protected:
    void doLoadFromStream(TvStream &aStream, quint32 aVersion) override;
    void doSaveToStream(TvStream &aStream) const override;

private:
    int fCoreIdx = 0;
    RvInterval fStdDepthInterval;
    RvInterval fStackedDepthInterval;
};

// An element with a place along the core: a core interval and an offset in metres from its start.
class TvCoreItem : public TvImageElement
{
public:
    static constexpr quint32 CURRENT_VERSION = 2;

    // Registers the item with the core as a core item too.
    explicit TvCoreItem(TvCoreServices &aCore, TvMadeFor aMadeFor = TvMadeFor::NewElement);
    ~TvCoreItem() override;

    TvCoreInterval *CoreInterval() const { return fCoreInterval; }
    // Stores the link; no transmission.
    void setCoreInterval(TvCoreInterval *aCoreInterval);
    // The item's position in the core's sorted item list, -1 until the core sorts the items.
    int CoreItemIdx() const { return fCoreItemIdx; }
    // Asks the memory for the line of the index, some steps before a walk that rewrites it.
    void PrefetchCoreItemIdx() const { __builtin_prefetch(&fCoreItemIdx); }
    void setCoreItemIdx(int aCoreItemIdx) { fCoreItemIdx = aCoreItemIdx; }

    // The depth of the item along the core; -1.0 when it lies on no core interval.
    double StdDepthM() const;
    double StackedDepthM() const;

    // The item's distance in metres from the start of its core interval.
    virtual double intervalOffsetM() const = 0;
    // The order along the core: by interval, then by offset; items on no interval come after the
    // others and among themselves in element order. -1 when this item comes first.
    virtual int CompareTo(const TvCoreItem &aCoreItem) const;

protected:
    void doLoadFromStream(TvStream &aStream, quint32 aVersion) override;
    void doSaveToStream(TvStream &aStream) const override;

private:
    TvCoreInterval *fCoreInterval = nullptr;
    int fCoreItemIdx = -1;
};

inline TvCoreItem *TvImageElement::AsCoreItem()
{
    return fCoreRole == TvCoreRole::Item ? static_cast<TvCoreItem *>(this) : nullptr;
}

inline TvCoreInterval *TvImageElement::AsCoreInterval()
{
    return fCoreRole == TvCoreRole::Interval ? static_cast<TvCoreInterval *>(this) : nullptr;
}

// A core item that lies on a segment, marked on the image by a label marker. The segment (a
// TvSegment) is held as the core interval it is, which is all a segment item needs of it: its
// image, its identity and its transmissions. The item listens to its segment; a segment that is
// freed leaves the item on no segment.
class TvSegmentItem : public TvCoreItem
{
public:
    static constexpr quint32 CURRENT_VERSION = 2;

    using TvCoreItem::TvCoreItem;
    ~TvSegmentItem() override;

    TvCoreInterval *Segment() const { return fSegment; }
    const QUuid &SegmentIDGUID() const { return fSegmentIDGUID; }
    const RvFPoint &MarkerPosition() const { return fMarkerPosition; }

    // Puts the item on a segment (its core interval) and onto the segment's image; with none the
    // stored segment GUID and the image stay. Runs doSetSegment; one transmission.
    void setSegment(TvCoreInterval *aSegment);
    // Places the item's marker on an image, off any segment; one transmission.
    void placeMarker(TvDataMarker *aDataMarker, TvImage *aImage, const RvFPoint &aPosition);
    // Moves the marker; one transmission.
    void setMarkerPosition(const RvFPoint &aPosition);

    RvFPoint ImagePosition() const override { return fMarkerPosition; }

protected:
    // Runs after the segment changed, inside setSegment's transmission block.
    virtual void doSetSegment() {}
    // Moves the marker as reading an older record does: no transmission, no modification stamp.
    void loadMarkerPosition(const RvFPoint &aPosition) { fMarkerPosition = aPosition; }
    void doDisconnect(TvRadio *aSender) override;
    void doLoadFromStream(TvStream &aStream, quint32 aVersion) override;
    void doSaveToStream(TvStream &aStream) const override;

private:
    TvCoreInterval *fSegment = nullptr;
    QUuid fSegmentIDGUID;
    RvFPoint fMarkerPosition;
};

// The tables of the element kinds, each with ID column "<kind>ID", Data, Version, RowOrder,
// ProjectID, ImageID and deleted.
class TvElementRows
{
public:
    static const TvRowTable &FreeItems();
    static const TvRowTable &Segments();
    static const TvRowTable &CoreBlocks();
    static const TvRowTable &Spacers();
    static const TvRowTable &Structures();
    static const TvRowTable &PointItems();
    static const TvRowTable &ContIntervals();
    static const TvRowTable &DiscIntervals();
};
