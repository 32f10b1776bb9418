/*
 * Tests how image elements behave: how they register with a core and with per-image registries,
 * how they order, how they link to segments and markers, which automatic template values they
 * answer, how they write stream records with nested versions and how they store database rows.
 * Three test kinds derive from the real bases and override only class GUID, version, row table and
 * a few hooks. The fixture gives each test a fresh database, a container with two images A and B,
 * and one structure marker. The structure kind keeps a static per-image registry map, which the
 * fixture clears after every test.
 */
#include "vekCore/LogFormatFixtures.h"
#include "ModelFakes.h"
#include "mesh/vekSort.h"
#include "persistence/vekNumberFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace {

// Each record begins with its class GUID, so RecordBytes uses these constants to build the
// expected bytes for the matching kind.
const QUuid kStructureClass(QStringLiteral("{7A6C1E2B-5D4F-4A3B-9C8D-1E2F3A4B5C6D}"));
const QUuid kSegmentClass(QStringLiteral("{8B7D2F3C-6E5A-4B4C-AD9E-2F3A4B5C6D7E}"));
const QUuid kFreeItemClass(QStringLiteral("{9C8E3A4D-7F6B-4C5D-BEAF-3A4B5C6D7E8F}"));
const QUuid kTemplateRowClass(QStringLiteral("{B5B242CA-C88F-49C9-8C32-D620C38E6F5F}"));

// A segment as core items see it: a core interval at a fixed place on its image.
class TvTestSegment : public TvCoreInterval
{
public:
    using TvCoreInterval::TvCoreInterval;
    // Fixed by the test; ImagePosition reports it unchanged, because the segment itself is never
    // moved here.
    RvFPoint fPosition;
    RvFPoint ImagePosition() const override { return fPosition; }
    QUuid GetClassGUID() const override { return kSegmentClass; }
    // Version 4 is the own version in a segment record's header, as the segmentBytes record in the
    // nesting test shows.
    quint32 GetVersion() const override { return 4; }
    const TvRowTable &RowTable() const override { return TvElementRows::Segments(); }
};

// A free item: an element with a position and its log's order in its rows.
class TvTestFreeItem : public TvImageElement
{
public:
    using TvImageElement::TvImageElement;
    RvFPoint fPosition;
    // Returned as the row order, which SaveToDB writes to the row-order column: 4 here is read
    // back as 4. Kinds that do not override rowOrder store NULL there.
    int fLogIndex = 0;
    RvFPoint ImagePosition() const override { return fPosition; }
    QUuid GetClassGUID() const override { return kFreeItemClass; }
    // Written to the header and to the row's version column, where the database test expects 2.
    quint32 GetVersion() const override { return 2; }
    const TvRowTable &RowTable() const override { return TvElementRows::FreeItems(); }

protected:
    // Overrides the base so that a free item has a row order; structures keep the base's empty
    // value.
    std::optional<int> rowOrder() const override { return fLogIndex; }
};

// A structure-like kind: a segment item of version 5 with a field of its own, that keeps a registry
// of its kind per image the way every kind does, and records its image hooks.
class TvTestStructure : public TvSegmentItem
{
public:
    // Own version written in each record header; records carrying 5 expect a segment-item version
    // prefix before the parent part.
    static constexpr quint32 CURRENT_VERSION = 5;
    // The kind's registry on each image: kept here, as the test cannot add a field to TvImage.
    inline static std::map<TvImage *, TvElementManager<TvTestStructure>> sRegistries;

    using TvSegmentItem::TvSegmentItem;
    // Leaves the registry of the image it is on, so the static map never keeps a pointer to a
    // destroyed element. Without an image there is nothing to leave.
    ~TvTestStructure() override
    {
        if (Image())
            sRegistries[Image()].unregElement(this);
    }

    // Saved after the segment-item part; fOffsetM feeds only intervalOffsetM and is never saved.
    double fDipRad = 0.0;
    double fOffsetM = 0.0;
    // Collects the hook names in call order, so tests can check which hooks ran and in what
    // sequence.
    QStringList fHooks;

    double intervalOffsetM() const override { return fOffsetM; }
    QUuid GetClassGUID() const override { return kStructureClass; }
    quint32 GetVersion() const override { return CURRENT_VERSION; }
    const TvRowTable &RowTable() const override { return TvElementRows::Structures(); }
    // The base is asked first, and only the kinds it leaves unanswered reach this override. Of
    // those, atLength alone is answered here, with "own"; any other kind returns false.
    bool getAutomaticValue(TvTemplateColumn::TvAutomaticType aColType, QString &aValue) const override
    {
        if (TvSegmentItem::getAutomaticValue(aColType, aValue))
            return true;
        if (aColType != TvTemplateColumn::atLength)
            return false;
        aValue = QStringLiteral("own");
        return true;
    }

protected:
    // Runs while Image() is still the old image, so the element leaves that image's registry
    // before the move. With no image yet, it skips the registry.
    void doBeforeSetImage() override
    {
        fHooks << QStringLiteral("before");
        if (Image())
            sRegistries[Image()].unregElement(this);
    }
    // Runs once the new image is set, so the element joins that image's registry. A null image
    // after the move, as on detachment, skips registration.
    void doAfterSetImage() override
    {
        fHooks << QStringLiteral("after");
        if (Image())
            sRegistries[Image()].regElement(this);
    }
    void doSetSegment() override { fHooks << QStringLiteral("segment"); }
    // Reads the parent part first and then the dip, the same order doSaveToStream writes.
    // readParentVersion decides whether a parent version prefix is present: own version 1 records
    // have none, while version 5 records carry one.
    void doLoadFromStream(TvStream &aStream, quint32 aVersion) override
    {
        TvSegmentItem::doLoadFromStream(aStream, readParentVersion(aStream, aVersion, TvSegmentItem::CURRENT_VERSION));
        fDipRad = aStream.ReadDouble();
    }
    // Writes the parent's current version, then the parent part, then the dip. A reader of this
    // kind's version 5 expects exactly this sequence.
    void doSaveToStream(TvStream &aStream) const override
    {
        writeVersionToStream(aStream, TvSegmentItem::CURRENT_VERSION);
        TvSegmentItem::doSaveToStream(aStream);
        aStream.WriteDouble(fDipRad);
    }
};

class ImageElements : public ::testing::Test
{
protected:
    // Opens the database in a temporary directory, points the project at it, sets the container's
    // path and adds two photographs, then creates a structure marker named Joint.
    ImageElements()
    {
        fDB.Open(fDir.File(QStringLiteral("Test.Quenhollow")));
        fProject.fDatabase = &fDB;
        fContainer.setProjectPath(fDir.Path());
        const std::vector<TvImage *> images = vAddTwoPhotographs(fContainer, fDir);
        fImageA = images[0];
        fImageB = images[1];
        fMarker = fMarkers.AddDataMarker(QStringLiteral("Joint"), TvDataMarker::dmStructure);
    }
    // The map is keyed by image pointers, which a later test may reuse for other images, so it is
    // emptied after each test.
    ~ImageElements() override { TvTestStructure::sRegistries.clear(); }

    TestDir fDir;
    TvModelTestDB fDB;
    TvFakeProject fProject;
    // fCore and fContainer take fProject, so fProject must be declared above them; members are
    // built in declaration order.
    TvFakeCore fCore{fProject};
    TvImageContainer fContainer{&fProject, nullptr};
    TvImage *fImageA = nullptr;
    TvImage *fImageB = nullptr;
    TvDataMarkerContainer fMarkers{nullptr};
    TvDataMarker *fMarker = nullptr;
};

// Each constructor registers with the core in creation order. Only the core item lands in fItems
// and only the segment in fIntervals, while every destructor removes its element again.
TEST_F(ImageElements, elementsRegisterWithTheCoreForTheirWholeLife)
{
    {
        TvTestStructure item(fCore);
        TvTestSegment segment(fCore);
        TvTestFreeItem free(fCore);
        EXPECT_EQ(fCore.fElements, (std::vector<TvImageElement *>{&item, &segment, &free}));
        EXPECT_EQ(fCore.fItems, std::vector<TvCoreItem *>{&item});
        EXPECT_EQ(fCore.fIntervals, std::vector<TvCoreInterval *>{&segment});
        // -1 means the item has not yet been given a place among the core items.
        EXPECT_EQ(item.CoreItemIdx(), -1);
    }
    EXPECT_TRUE(fCore.fElements.empty());
    EXPECT_TRUE(fCore.fItems.empty());
    EXPECT_TRUE(fCore.fIntervals.empty());
}

TEST_F(ImageElements, movingBetweenImagesRunsTheHooksAndKeepsEveryRegistryRight)
{
    TvTestStructure item(fCore);
    item.setImage(fImageA);
    EXPECT_EQ(item.fHooks, (QStringList{"before", "after"}));
    EXPECT_EQ(item.ImageIDGUID(), fImageA->IDGUID());
    EXPECT_EQ(fImageA->IEManager().Elements(), std::vector<TvImageElement *>{&item});
    EXPECT_EQ(TvTestStructure::sRegistries[fImageA].Elements(), std::vector<TvTestStructure *>{&item});

    // The current image again: nothing at all, not even the hooks.
    item.fHooks.clear();
    // Setting the current image again must not run the hooks, so no registry is touched twice.
    item.setImage(fImageA);
    EXPECT_TRUE(item.fHooks.isEmpty());

    // One move updates three registries at once: A's element manager, A's structure registry and
    // B's structure registry.
    item.setImage(fImageB);
    EXPECT_EQ(fImageA->IEManager().Count(), 0);
    EXPECT_EQ(TvTestStructure::sRegistries[fImageA].Count(), 0);
    EXPECT_EQ(TvTestStructure::sRegistries[fImageB].Count(), 1);

    // An image that goes first detaches what lies on it.
    TvTestStructure second(fCore);
    second.setImage(fImageB);
    // Removing image B detaches both elements on it, clearing their image pointer and stored image
    // GUID and emptying B's structure registry.
    fContainer.RemoveImage(fImageB, false);
    EXPECT_EQ(item.Image(), nullptr);
    EXPECT_EQ(second.Image(), nullptr);
    EXPECT_TRUE(item.ImageIDGUID().isNull());
    EXPECT_EQ(TvTestStructure::sRegistries[fImageB].Count(), 0);

    // An element that goes first leaves its image's registry.
    {
        TvTestFreeItem free(fCore);
        free.setImage(fImageA);
        EXPECT_EQ(fImageA->IEManager().Count(), 1);
    }
    // The free item's destructor took it off image A's element manager when its scope ended.
    EXPECT_EQ(fImageA->IEManager().Count(), 0);
}

// A duplicate registration is ignored, so order stays that of first registration. unregElement
// returns the index it removed, 1 for b, and -1 once the element is absent.
TEST(ElementManager, keepsEachElementOnceInTheOrderOfRegistration)
{
    int a = 0, b = 0, c = 0;
    TvElementManager<int> manager;
    manager.regElement(&a);
    manager.regElement(&b);
    manager.regElement(&a);
    manager.regElement(&c);
    EXPECT_EQ(manager.Elements(), (std::vector<int *>{&a, &b, &c}));
    EXPECT_EQ(manager.unregElement(&b), 1);
    EXPECT_EQ(manager.unregElement(&b), -1);
    EXPECT_EQ(manager.Elements(), (std::vector<int *>{&a, &c}));
}

TEST_F(ImageElements, elementsOrderByImageThenByTheTrayAndThoseWithoutImageLast)
{
    // At this scale the test expects onA2, at x 100 and y 140, to come before onA at x 500 and y
    // 100: both count as one row, so x decides.
    fImageA->Geometry()->setPixPerMetre(1000);
    fImageA->Geometry()->setCoreDiamM(0.06);
    TvTestFreeItem none1(fCore), none2(fCore), onA(fCore), onA2(fCore), onB(fCore);
    onA.setImage(fImageA);
    onA.fPosition = {500, 100};
    onA2.setImage(fImageA);
    onA2.fPosition = {100, 140}; // the same row, further left
    onB.setImage(fImageB);

    // Comparisons return -1, 0 or 1. Elements on an image precede those without one, image A
    // precedes image B, an element equals itself, and two elements without an image compare equal.
    struct Case
    {
        const TvImageElement *fSelf;
        const TvImageElement *fOther;
        int fExpected;
    } cases[] = {
        {&none1, &none2, 0}, {&none1, &onA, 1}, {&onA, &none1, -1}, {&onA, &onB, -1},
        {&onB, &onA, 1},     {&onA, &onA2, 1},  {&onA2, &onA, -1},  {&onA, &onA, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.fSelf->CompareToElement(*c.fOther), c.fExpected);

    std::vector<TvImageElement *> sorted{&none1, &onB, &onA, &none2, &onA2};
    // Stability matters: none1 and none2 compare 0, so they keep their input order at the end of
    // the result.
    vStableMergeSort(sorted,
                     [](const TvImageElement *x, const TvImageElement *y) { return x->CompareToElement(*y) < 0; });
    EXPECT_EQ(sorted, (std::vector<TvImageElement *>{&onA2, &onA, &onB, &none1, &none2}));
    // The channel is read from the element's image; without one, getChannel raises EvAssertion.
    EXPECT_EQ(onA.getChannel(), 0);
    EXPECT_THROW(none1.getChannel(), EvAssertion);
}

// Core items order by the core index of their segment, then by offset along it, with items off the
// core after those on it. Items that are both off the core fall back to element order.
TEST_F(ImageElements, coreItemsOrderAlongTheCoreAndTakeTheirDepthsFromTheirInterval)
{
    TvTestSegment first(fCore), second(fCore);
    first.setCoreIdx(0);
    second.setCoreIdx(1);
    first.StdDepthInterval() = {10.0, 10.5};
    first.StackedDepthInterval() = {9.8, 10.3};
    TvTestStructure at10(fCore), at25(fCore), onSecond(fCore), loose(fCore), looseOnImage(fCore);
    at10.setSegment(&first);
    at10.fOffsetM = 0.10;
    at25.setSegment(&first);
    at25.fOffsetM = 0.25;
    onSecond.setSegment(&second);
    looseOnImage.setImage(fImageA);

    EXPECT_EQ(at10.CompareTo(at25), -1);
    EXPECT_EQ(at25.CompareTo(at10), 1);
    EXPECT_EQ(at25.CompareTo(onSecond), -1);
    EXPECT_EQ(loose.CompareTo(onSecond), 1);
    EXPECT_EQ(onSecond.CompareTo(loose), -1);
    EXPECT_EQ(loose.CompareTo(looseOnImage), 1); // neither on the core: element order
    at25.fOffsetM = 0.10;
    EXPECT_EQ(at25.CompareTo(at10), 0);

    // Depth is the interval start plus the item's offset: 10.0 + 0.10 gives 10.1 and 9.8 + 0.10
    // gives 9.9. Without a segment both depths are -1.
    EXPECT_DOUBLE_EQ(at10.StdDepthM(), 10.1);
    EXPECT_DOUBLE_EQ(at10.StackedDepthM(), 9.9);
    EXPECT_EQ(loose.StdDepthM(), -1.0);
    EXPECT_EQ(loose.StackedDepthM(), -1.0);
}

TEST_F(ImageElements, aSegmentItemFollowsItsSegmentOntoItsImageAndLetsGoWhenItIsFreed)
{
    TvTestStructure item(fCore);
    auto segment = std::make_unique<TvTestSegment>(fCore);
    segment->MakeNewIDGUID();
    segment->setImage(fImageB);

    // Counts transmissions from the item; the single setSegment call must transmit exactly once.
    TransmitCounter counter(&item);
    item.setSegment(segment.get());
    EXPECT_EQ(counter.fCount, 1);
    EXPECT_EQ(item.Segment(), segment.get());
    EXPECT_EQ(item.CoreInterval(), segment.get());
    EXPECT_EQ(item.SegmentIDGUID(), segment->IDGUID());
    // The item takes its segment's image and becomes a listener of the segment.
    EXPECT_EQ(item.Image(), fImageB);
    EXPECT_TRUE(segment->HasListener(&item));
    EXPECT_EQ(item.fHooks.back(), QStringLiteral("segment"));

    // Off the segment: the stored GUID and the image stay.
    item.setSegment(nullptr);
    // Leaving the segment drops the pointer and the listener registration, but the segment GUID
    // and image remain.
    EXPECT_EQ(item.CoreInterval(), nullptr);
    EXPECT_EQ(item.SegmentIDGUID(), segment->IDGUID());
    EXPECT_EQ(item.Image(), fImageB);
    EXPECT_FALSE(segment->HasListener(&item));

    item.setSegment(segment.get());
    // Destroying the segment clears the item's link, so depths fall back to -1.
    segment.reset();
    EXPECT_EQ(item.Segment(), nullptr);
    EXPECT_EQ(item.CoreInterval(), nullptr);
    EXPECT_EQ(item.StdDepthM(), -1.0);
}

TEST_F(ImageElements, placingAMarkerPutsTheItemOnAnImageOffAnySegmentAndStampsTheChange)
{
    TvTestSegment segment(fCore);
    segment.setImage(fImageB);
    TvTestStructure item(fCore);
    item.setSegment(&segment);

    fProject.fUser = QStringLiteral("logger");
    // Read before placing the marker; the modification stamp must equal this exact value.
    const double stampedAt = fProject.fNow;
    TransmitCounter counter(&item);
    // One call transmits once: it drops the segment, sets the marker, image and position, and
    // stamps the project user and time.
    item.placeMarker(fMarker, fImageA, {12, 34});
    EXPECT_EQ(counter.fCount, 1);
    EXPECT_EQ(item.Segment(), nullptr);
    EXPECT_EQ(item.DataMarker(), fMarker);
    EXPECT_EQ(item.DataMarkerIDGUID(), fMarker->IDGUID());
    EXPECT_EQ(item.Image(), fImageA);
    EXPECT_EQ(item.ImagePosition().X, 12);
    EXPECT_EQ(item.ModifiedBy(), QStringLiteral("logger"));
    EXPECT_EQ(item.ModificationDateTime(), stampedAt);

    item.setMarkerPosition({56, 78});
    EXPECT_EQ(counter.fCount, 2);
    EXPECT_EQ(item.MarkerPosition().Y, 78);

    // Selection and numbering transmit even when nothing changes; so does an edited value.
    item.setSelected(false);
    item.setItemNumber(0);
    EXPECT_EQ(counter.fCount, 4);
    TvTemplateColumn column;
    column.MakeNewIDGUID();
    item.TemplateRow().setValueAtCol(&column, QStringLiteral("open"));
    EXPECT_EQ(counter.fCount, 5);
}

TEST_F(ImageElements, theBaseAnswersTimeStampsUsersImageAndNumbersAndNothingElse)
{
    TvTestStructure item(fCore);
    item.registerCreation();
    item.registerModification();
    item.setItemNumber(17);
    struct Case
    {
        TvTemplateColumn::TvAutomaticType fKind;
        QString fWithoutImage;
        QString fOnImageB;
    } cases[] = {
        {TvTemplateColumn::atCreatedDateTime, vDayCountToText(item.CreationDateTime()), {}},
        {TvTemplateColumn::atModifiedDateTime, vDayCountToText(item.ModificationDateTime()), {}},
        {TvTemplateColumn::atCreatedByUser, QStringLiteral("geologist"), {}},
        {TvTemplateColumn::atModifiedByUser, QStringLiteral("geologist"), {}},
        {TvTemplateColumn::atImageName, QStringLiteral("-/-"), QStringLiteral("B.jpg")},
        {TvTemplateColumn::atImageNumber, QStringLiteral("-/-"), QStringLiteral("2")},
        {TvTemplateColumn::atItemNumber, QStringLiteral("17"), {}},
    };
    for (const Case &c : cases) {
        QString value;
        EXPECT_TRUE(item.getAutomaticValue(c.fKind, value));
        EXPECT_EQ(value, c.fWithoutImage) << int(c.fKind);
    }
    item.setImage(fImageB);
    for (const Case &c : cases) {
        QString value;
        // The return value goes unchecked here, because the first loop already required every
        // listed kind to be answered.
        item.getAutomaticValue(c.fKind, value);
        EXPECT_EQ(value, c.fOnImageB.isEmpty() ? c.fWithoutImage : c.fOnImageB) << int(c.fKind);
    }

    // A kind the base does not answer is the concrete kind's; one that nobody answers is invalid.
    TvTestFreeItem free(fCore);
    QString value;
    // The free item has no override, so the base returns false and leaves "Invalid Col Type" in
    // the value.
    EXPECT_FALSE(free.getAutomaticValue(TvTemplateColumn::atLength, value));
    EXPECT_EQ(value, QStringLiteral("Invalid Col Type"));
    EXPECT_TRUE(item.getAutomaticValue(TvTemplateColumn::atLength, value));
    EXPECT_EQ(value, QStringLiteral("own"));
    // A kind outside the enumeration is answered by neither the base nor the structure override.
    EXPECT_FALSE(item.getAutomaticValue(TvTemplateColumn::TvAutomaticType(200), value));
}

TEST(DateTimeText, dayCountsReadAsTheLocalesShortDateAndLongTimeWithoutZone)
{
    // The fraction .75 of a day is three quarters of 24 hours, so the time reads 18:00.
    EXPECT_EQ(vDayCountToDateTime(45000.75), QDateTime(QDate(2023, 3, 15), QTime(18, 0)));
    EXPECT_DOUBLE_EQ(vDateTimeToDayCount(QDateTime(QDate(1899, 12, 31), QTime(6, 0))), 1.25);
    // NaN converts like a day count of 0.
    EXPECT_EQ(vDayCountToDateTime(std::nan("")), vDayCountToDateTime(0.0));

    // The locale is restored before the American result is checked, so a failed expectation never
    // leaves later tests with a changed locale.
    const QLocale saved = vFormatLocale();
    vSetFormatLocale(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(vDayCountToText(45000.75), QStringLiteral("15.03.23 18:00:00"));
    vSetFormatLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    const QString american = vDayCountToText(45000.75);
    vSetFormatLocale(saved);
    EXPECT_TRUE(american.startsWith(QStringLiteral("3/15/23 6:00:00"))) << american.toStdString();
    EXPECT_FALSE(american.contains(QStringLiteral("UTC")) || american.contains(QStringLiteral("GMT")));
}

// The element part, written field by field: time stamps and users (version 2 on), image GUID,
// marker GUID (template GUID before version 3), template-row record.
RecordBytes &elementPart(RecordBytes &aBytes, const TvImageElement &aElement)
{
    // The field order must match the element's saved layout. The helper builds both the structure
    // and the segment expectations, so a layout change breaks both tests.
    return aBytes.dbl(aElement.CreationDateTime())
        .str(aElement.CreatedBy())
        .dbl(aElement.ModificationDateTime())
        .str(aElement.ModifiedBy())
        .guid(aElement.ImageIDGUID())
        .guid(aElement.DataMarkerIDGUID())
        .raw(aElement.TemplateRow().SaveToBytes());
}

TEST_F(ImageElements, aSegmentItemRecordNestsTheVersionsOfEveryLevel)
{
    TvTestSegment segment(fCore);
    segment.changeIDGUID(guidN(3));
    segment.setImage(fImageA);
    TvTestStructure item(fCore);
    item.changeIDGUID(guidN(1));
    item.setSegment(&segment);
    item.setDataMarker(fMarker);
    item.setMarkerPosition({2.5, 7.5});
    item.registerCreation();
    item.fDipRad = 0.75;

    // The header holds the class GUID, the own version 5 and the item's GUID.
    RecordBytes expected(kStructureClass, 5, guidN(1));
    // The first version is the one doSaveToStream writes for the segment-item part; the last is
    // the element level's, as the segment record's single prefix shows.
    expected.u32(2).u32(2).u32(3);
    // After the element part come the segment GUID, the marker position and the structure's dip.
    elementPart(expected, item).guid(guidN(3)).dbl(2.5).dbl(7.5).dbl(0.75);
    EXPECT_EQ(item.SaveToBytes(), expected.Data());

    TvTestStructure read(fCore);
    // Loading and then saving must give back the same bytes, proving each field reads from the
    // place it was written.
    read.LoadFromBytes(expected);
    EXPECT_EQ(read.SaveToBytes(), expected.Data());
    EXPECT_EQ(read.ImageIDGUID(), fImageA->IDGUID());
    // Loading restores only the image GUID; the image pointer stays null.
    EXPECT_EQ(read.Image(), nullptr); // linked by the logs
    EXPECT_EQ(read.SegmentIDGUID(), guidN(3));
    EXPECT_EQ(read.fDipRad, 0.75);

    // A segment record nests the element version once.
    RecordBytes segmentBytes(kSegmentClass, 4, guidN(3));
    segmentBytes.u32(3);
    EXPECT_EQ(segment.SaveToBytes(), elementPart(segmentBytes, segment).Data());
}

TEST_F(ImageElements, olderRecordsReadTheirLevelsWithTheVersionsTheyCarry)
{
    const QByteArray row = TvTemplateRow().SaveToBytes();
    fProject.fUser = QStringLiteral("reader");
    const double before = fProject.fNow;

    // Own version 1: no prefixes at all, no time stamps, a template GUID, no marker position.
    TvTestStructure v1(fCore);
    // Version 1 has no prefixes and no time stamps, and puts a template GUID where the marker GUID
    // now stands. The dip follows the segment GUID directly, with no marker position.
    v1.LoadFromBytes(RecordBytes(kStructureClass, 1, guidN(1))
                         .guid(guidN(2)).guid(guidN(4)).raw(row)
                         .guid(guidN(3)).dbl(0.5).Data());
    EXPECT_EQ(v1.ImageIDGUID(), guidN(2));
    EXPECT_EQ(v1.TemplateIDGUID(), guidN(4));
    EXPECT_TRUE(v1.DataMarkerIDGUID().isNull());
    EXPECT_EQ(v1.SegmentIDGUID(), guidN(3));
    EXPECT_EQ(v1.fDipRad, 0.5);
    // Missing stamps are filled in at load with the project user and the clock, which is why they
    // fall between before and the later fNow.
    EXPECT_EQ(v1.CreatedBy(), QStringLiteral("reader"));
    EXPECT_EQ(v1.ModifiedBy(), QStringLiteral("reader"));
    EXPECT_GE(v1.CreationDateTime(), before);
    EXPECT_LT(v1.CreationDateTime(), fProject.fNow);

    // Own version 5 over a segment-item part of version 1: one prefix, then nothing nested.
    TvTestStructure mixed(fCore);
    // A single prefix gives the segment-item part version 1, so nothing below it is nested and the
    // element part uses the version 1 layout.
    mixed.LoadFromBytes(RecordBytes(kStructureClass, 5, guidN(1))
                            .u32(1).guid(guidN(2)).guid(guidN(4)).raw(row)
                            .guid(guidN(3)).dbl(0.25).Data());
    EXPECT_EQ(mixed.fDipRad, 0.25);
    EXPECT_EQ(mixed.MarkerPosition().X, 0.0);

    // Element version 2: time stamps, then a template GUID where the marker GUID stands now.
    TvTestStructure v2(fCore);
    // Element version 2 carries time stamps but still a template GUID. The marker position (1, 2)
    // precedes the dip.
    v2.LoadFromBytes(RecordBytes(kStructureClass, 5, guidN(1))
                         .u32(2).u32(2).u32(2)
                         .dbl(40000.5).str(QStringLiteral("a")).dbl(40001.5).str(QStringLiteral("b"))
                         .guid(guidN(2)).guid(guidN(4)).raw(row)
                         .guid(guidN(3)).dbl(1).dbl(2).dbl(0.125).Data());
    EXPECT_EQ(v2.CreationDateTime(), 40000.5);
    EXPECT_EQ(v2.ModifiedBy(), QStringLiteral("b"));
    EXPECT_EQ(v2.TemplateIDGUID(), guidN(4));
    EXPECT_EQ(v2.MarkerPosition().Y, 2.0);
    EXPECT_EQ(v2.fDipRad, 0.125);
}

TEST_F(ImageElements, aLevelVersionLaterThanThisProgramReadsStopsTheLoad)
{
    // Each prefix gets its own item. The 200 zero bytes only keep the reader from running out of
    // data, so a throw comes from the version check the message names.
    const QByteArray prefixes[] = {hexBytes("03000000"), hexBytes("02000000 03000000"),
                                   hexBytes("02000000 02000000 04000000")};
    for (const QByteArray &prefix : prefixes) {
        TvTestStructure item(fCore);
        try {
            item.LoadFromBytes(RecordBytes(kStructureClass, 5, guidN(1)).raw(prefix).raw(QByteArray(200, 0)).Data());
            ADD_FAILURE() << "loaded " << prefix.toHex().toStdString();
        } catch (const EvPersistent &error) {
            EXPECT_EQ(error.Message(),
                      QStringLiteral("Error loading class TvTestStructure, Version is later than this program can read."));
        }
    }
}

TEST_F(ImageElements, elementRowsFollowTheRowConventionOfTheirKindsTable)
{
    const std::pair<const TvRowTable *, const char *> tables[] = {
        {&TvElementRows::FreeItems(), "FreeItems FreeItemID"},
        {&TvElementRows::Segments(), "Segments SegmentID"},
        {&TvElementRows::CoreBlocks(), "CoreBlocks CoreBlockID"},
        {&TvElementRows::Spacers(), "Spacers SpacerID"},
        {&TvElementRows::Structures(), "Structures StructureID"},
        {&TvElementRows::PointItems(), "PointItems PointItemID"},
        {&TvElementRows::ContIntervals(), "ContIntervals ContIntervalID"},
        {&TvElementRows::DiscIntervals(), "DiscIntervals DiscIntervalID"},
    };
    // Each kind's table pairs a plural table name with a key column named after the singular.
    for (const auto &[table, names] : tables)
        EXPECT_EQ(table->Table() + QLatin1Char(' ') + table->KeyColumn(), QString::fromLatin1(names));

    TvTestFreeItem free(fCore);
    free.MakeNewIDGUID();
    free.fLogIndex = 4;
    // The row stores the exact SaveToBytes data, the version, the row order from fLogIndex and the
    // project ID as bytes.
    free.SaveToDB(&fDB);
    RvStoredRow row = vReadRow(fDB, TvElementRows::FreeItems(), free.IDGUID());
    EXPECT_EQ(row.fData, free.SaveToBytes());
    EXPECT_EQ(row.fVersion, 2);
    EXPECT_EQ(row.fRowOrder, QVariant(qint64(4)));
    EXPECT_EQ(row.fProjectID, GUIDToBytes(fProject.fID));
    EXPECT_TRUE(row.fImageID.isNull()); // no image: NULL, not sixteen zero bytes
    EXPECT_TRUE(row.fDeleted.isNull());

    TvTestStructure item(fCore);
    item.MakeNewIDGUID();
    item.setImage(fImageA);
    item.fDipRad = 1.5;
    item.SaveToDB(&fDB);
    row = vReadRow(fDB, TvElementRows::Structures(), item.IDGUID());
    EXPECT_EQ(row.fVersion, 5);
    // Structures have no row order, so the column is NULL.
    EXPECT_TRUE(row.fRowOrder.isNull());
    EXPECT_EQ(row.fImageID, QVariant(GUIDToBytes(fImageA->IDGUID())));

    TvTestStructure read(fCore);
    read.changeIDGUID(item.IDGUID());
    // LoadFromDB finds the row through the GUID set just before it.
    read.LoadFromDB(&fDB);
    EXPECT_EQ(read.fDipRad, 1.5);

    item.DeleteFromDB(&fDB);
    // Deleting marks the row with Deleted 1 instead of removing it, so it can still be read.
    EXPECT_EQ(vReadRow(fDB, TvElementRows::Structures(), item.IDGUID()).fDeleted, QVariant(qint64(1)));
}

} // namespace
