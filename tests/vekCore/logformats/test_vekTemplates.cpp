/*
 * Google Test cases that pin down how log-format vocabulary (frame dimensions, core diameters,
 * data markers and lookup tables), template columns, templates, template rows and their containers
 * are written to and read from binary records, and how they behave when edited. Expected records
 * are built field by field with the fixture helpers RecordBytes and recordList, or given as
 * literal bytes. Most loads go through loadWhole, so a reader that stops short of its record fails
 * even when every field it did read matches. Older record versions are rebuilt field by field to
 * check each layout the readers still accept. TvLogFormat instances tie markers, tables and
 * templates together so that cross-links, merges and clones can be checked, and Listener counts
 * the notifications sent on the way.
 */
#include "LogFormatFixtures.h"
#include "TestSupport.h"

#include "logformats/vekTemplates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Gives the record bytes of an object so a test can compare them whole against an expected record
// or feed them back into loadWhole.
QByteArray saved(const TvPersistent &aObject) { return aObject.SaveToBytes(); }

// Loads aBytes into aObject and checks that the record was read to its last byte.
void loadWhole(TvPersistent &aObject, const QByteArray &aBytes)
{
    TvMemoryStream stream(aBytes);
    aObject.LoadFromStream(stream);
    // Comparing the stream position with its size catches a reader that skips a trailing field,
    // which the field checks alone would miss.
    EXPECT_EQ(stream.Position(), stream.Size()) << "the reader left bytes of the record unread";
}

// Counts the transmissions of a radio it listens to, and whether it was told of a disconnect.
class Listener : public TvRadio
{
public:
    // Subscribes to the radio under test at once, so every transmission sent after construction is
    // counted.
    explicit Listener(TvRadio *aRadio) { ListenTo(aRadio); }
    // Unsubscribes from every radio before the listener goes away, which matters because several
    // tests let the listener outlive nothing but the test body.
    ~Listener() override { StopListeningToAll(); }
    // Count of doReceive calls, that is, of transmissions heard.
    int fReceived = 0;
    // Count of doDisconnect calls; the cloning test expects exactly one when a template is
    // replaced.
    int fDisconnected = 0;

protected:
    void doReceive(TvRadio *) override { ++fReceived; }
    void doDisconnect(TvRadio *) override { ++fDisconnected; }
};

// --- Vocabulary records ---------------------------------------------------------------------------

TEST(VocabularyRecords, FrameDimensionIsNameAndThreeLengths)
{
    // Make takes the name and then the X, Y and Z lengths in metres.
    auto frame = TvFrameDim::Make(QStringLiteral("HQ"), 1.5, 0.5, 0.25);
    // A fixed GUID makes the saved bytes reproducible, so they can be compared against a literal
    // record.
    frame->changeIDGUID(QUuid(QStringLiteral("{00112233-4455-6677-8899-AABBCCDDEEFF}")));
    // The literal bytes fix the exact field order and widths of the current record, so any change
    // to the writer shows up here.
    EXPECT_EQ(saved(*frame), hexBytes("0B 90 99 29 80 A1 05 48 82 2B 13 23 15 58 07 12"
                                      "01 00 00 00"
                                      "33 22 11 00 55 44 77 66 88 99 AA BB CC DD EE FF"
                                      "02 00 00 00 48 00 51 00"
                                      "00 00 00 00 00 00 F8 3F"
                                      "00 00 00 00 00 00 E0 3F"
                                      "00 00 00 00 00 00 D0 3F"));
    TvFrameDim back;
    loadWhole(back, saved(*frame));
    EXPECT_EQ(back.IDGUID(), frame->IDGUID());
    EXPECT_EQ(back.Name(), QStringLiteral("HQ"));
    // The block height is the third length, the Z given to Make.
    EXPECT_EQ(back.BlockHeightM(), 0.25);
    // AsVectorM hands the three lengths back in the order they were given: 1.5, 0.5, 0.25.
    const RvVector size = back.AsVectorM();
    EXPECT_EQ(size.X, 1.5);
    EXPECT_EQ(size.Y, 0.5);
    EXPECT_EQ(size.Z, 0.25);
}

// The record of a core diameter is its name followed by the diameter as a double, under version 1
// and the item's own GUID.
TEST(VocabularyRecords, CoreDiameterIsNameAndDiameter)
{
    // A container made with no owner is enough to create items; AddCoreDiam returns the new item,
    // owned by the container.
    TvCoreDiamContainer diams(nullptr);
    TvCoreDiam *nq = diams.AddCoreDiam(QStringLiteral("NQ"), 0.0476);
    EXPECT_EQ(saved(*nq), RecordBytes(cls::CoreDiam, 1, nq->IDGUID()).str(QStringLiteral("NQ")).dbl(0.0476).Data());
}

TEST(VocabularyRecords, DataMarkerOfVersionOneLoadsBlackAndHiddenAndSavesAsVersionTwo)
{
    const QUuid id = guidN(7);
    TvDataMarker marker;
    // A version 1 marker record holds only the name and the data type byte; data type 3 loads as
    // dmStructure.
    loadWhole(marker, RecordBytes(cls::DataMarker, 1, id).str(QStringLiteral("Joint")).u8(3));
    EXPECT_EQ(marker.Name(), QStringLiteral("Joint"));
    EXPECT_EQ(marker.DataType(), TvDataMarker::dmStructure);
    // Fields absent from version 1 take defaults on load: black colour and not visible.
    EXPECT_EQ(marker.Color(), clBlack);
    EXPECT_FALSE(marker.Visible());
    // Saving always writes the current version 2, which appends a 32-bit colour and a visibility
    // byte after the data type; black is written as 0 and hidden as 0.
    EXPECT_EQ(saved(marker), RecordBytes(cls::DataMarker, 2, id).str(QStringLiteral("Joint")).u8(3).u32(0).u8(0).Data());

    // A version 2 round trip must carry both new fields back unchanged.
    marker.setColor(0x00FF8000);
    marker.setVisible(true);
    TvDataMarker back;
    loadWhole(back, saved(marker));
    EXPECT_EQ(back.Color(), 0x00FF8000u);
    EXPECT_TRUE(back.Visible());
}

TEST(VocabularyRecords, LookupTableValuesLoseControlCharacters)
{
    // A lookup table record is its name followed by the list of its value records, each a code and
    // a descriptor.
    const QByteArray table = RecordBytes(cls::LookupTable, 1, guidN(1))
                                 .str(QStringLiteral("Rock"))
                                 .raw(recordList({RecordBytes(cls::TableValue, 1, guidN(2))
                                                      .str(QStringLiteral("G\tR\r\n"))
                                                      .str(QStringLiteral("Gra\x01nite"))}));
    // Control characters (tab, CR, LF, 0x01) are removed from codes and descriptors on load while
    // the other characters keep their order, so "G\tR\r\n" becomes "GR" and "Gra\x01nite" becomes
    // "Granite".
    TvLookupTable back;
    loadWhole(back, table);
    ASSERT_EQ(back.TableValues().Count(), 1);
    EXPECT_EQ(back.TableValues()[0]->Code(), QStringLiteral("GR"));
    EXPECT_EQ(back.TableValues()[0]->Descriptor(), QStringLiteral("Granite"));
}

TEST(VocabularyRecords, ContainerReplacesAnAllZeroItemGUIDAndReplacesItsList)
{
    TvDataMarkerContainer markers(nullptr);
    // This marker exists before the load, so the Count of 1 afterwards shows loading replaces the
    // list rather than appending to it.
    markers.AddDataMarker(QStringLiteral("gone"), TvDataMarker::dmFree);
    // The inner marker record is built without a GUID argument, yet the loaded marker ends up with
    // a non-null GUID.
    loadWhole(markers, RecordBytes(cls::DataMarkerContainer, 1, guidN(9))
                           .raw(recordList({RecordBytes(cls::DataMarker, 2).str(QStringLiteral("A")).u8(2).u32(0).u8(1)})));
    ASSERT_EQ(markers.Count(), 1);
    EXPECT_EQ(markers.DataMarkers()[0]->Name(), QStringLiteral("A"));
    EXPECT_FALSE(markers.DataMarkers()[0]->IDGUID().isNull());
}

TEST(VocabularyRecords, ARecordOfAnotherClassOrALaterVersionIsRefused)
{
    // A reader accepts only its own class and versions up to the one it writes; both mismatches
    // raise EvPersistent.
    TvCoreDiam diam;
    // The bytes form a complete frame record, so the refusal comes from the class check and not
    // from running out of data.
    EXPECT_THROW(diam.LoadFromBytes(RecordBytes(cls::FrameDim, 1).str({}).dbl(1).dbl(1).dbl(1)), EvPersistent);
    // Version 2 is one above the core diameter's current version 1.
    EXPECT_THROW(diam.LoadFromBytes(RecordBytes(cls::CoreDiam, 2).str({}).dbl(1)), EvPersistent);
}

TEST(Vocabulary, DataTypeNames)
{
    // Kinds 1 to 8 have captions; 0 and anything past 8, such as 9 and 255, all give "Unknown
    // datatype".
    const std::pair<int, const char *> cases[] = {
        {0, "Unknown datatype"},   {1, "Free"},          {2, "Point"},      {3, "Structure"},
        {4, "Continuous Interval"}, {5, "Discrete Interval"}, {6, "Core Block"}, {7, "Segment"},
        {8, "Spacer"},             {9, "Unknown datatype"}, {255, "Unknown datatype"},
    };
    // Streaming kind into the assertion names the failing case in the output.
    for (const auto &[kind, name] : cases)
        EXPECT_EQ(TvDataMarker::DataTypeToString(kind), QString::fromLatin1(name)) << kind;
}

// --- Vocabulary containers ------------------------------------------------------------------------

TEST(VocabularyContainers, CloneByGUIDCopiesWhatIsMissingAndLeavesWhatIsPresent)
{
    TvLogFormat source;
    // The source marker is red, so the clone can be told from a fresh default marker.
    TvDataMarker *a = source.DataMarkerContainer().AddDataMarker(QStringLiteral("A"), TvDataMarker::dmPoint);
    a->setColor(clRed);
    TvLogFormat target;
    // The first clone adds a copy that keeps the source's GUID and colour.
    TvDataMarker *copy = target.DataMarkerContainer().CloneDataMarkerByGUID(*a);
    EXPECT_EQ(copy->IDGUID(), a->IDGUID());
    EXPECT_EQ(copy->Color(), clRed);

    a->setName(QStringLiteral("renamed"));
    a->setColor(clYellow);
    // A marker whose GUID is already present is neither copied again nor updated: the call returns
    // the existing copy, the count stays at 1 and the old name and colour remain.
    EXPECT_EQ(target.DataMarkerContainer().CloneDataMarkerByGUID(*a), copy);
    EXPECT_EQ(target.DataMarkerContainer().Count(), 1);
    EXPECT_EQ(copy->Name(), QStringLiteral("A"));
    EXPECT_EQ(copy->Color(), clRed);
}

TEST(VocabularyContainers, MovesExchangeNeighboursAndRefuseTheEnds)
{
    TvFrameDimContainer frames(nullptr);
    TvFrameDim *a = frames.AddFrame(QStringLiteral("a"), 1, 1, 1);
    TvFrameDim *b = frames.AddFrame(QStringLiteral("b"), 1, 1, 1);
    // The listener is attached after both adds, so only the move is counted.
    Listener listener(&frames);
    // Moving down exchanges a with its next neighbour, giving [b, a], and sends one transmission.
    frames.MoveFrameDown(a);
    EXPECT_EQ(frames.Frames()[0], b);
    EXPECT_EQ(listener.fReceived, 1);
    // Moving the first item up or the last item down raises EvAssertion and leaves the order [b,
    // a] untouched.
    EXPECT_THROW(frames.MoveFrameUp(b), EvAssertion);
    EXPECT_THROW(frames.MoveFrameDown(a), EvAssertion);
    EXPECT_EQ(frames.Frames()[0], b);
    EXPECT_EQ(frames.Frames()[1], a);
    // RemoveFrame returns the index the item had, 1 here, and -1 once it is no longer in the list.
    EXPECT_EQ(frames.RemoveFrame(a), 1);
    EXPECT_EQ(frames.RemoveFrame(a), -1);
}

TEST(VocabularyContainers, TableValueMovesStopAtTheEnds)
{
    TvLookupTable table;
    auto *a = table.AddTableValue(QStringLiteral("a"), {});
    auto *b = table.AddTableValue(QStringLiteral("b"), {});
    // Unlike frame moves, table value moves at the ends do nothing and raise no error: a is
    // already first and b already last.
    table.MoveTableValueUp(a);
    table.MoveTableValueDown(b);
    EXPECT_EQ(table.TableValues()[0], a);
    // b moves from index 1 to 0, so a ends at index 1, the value RemoveTableValue reports.
    table.MoveTableValueUp(b);
    EXPECT_EQ(table.TableValues()[0], b);
    EXPECT_EQ(table.RemoveTableValue(a), 1);
}

TEST(VocabularyContainers, RemovingAMarkerRemovesItsTemplatesAndRemovingATableUnlinksItsColumns)
{
    TvLogFormat format;
    TvDataMarker *keep = format.DataMarkerContainer().AddDataMarker(QStringLiteral("keep"), TvDataMarker::dmPoint);
    TvDataMarker *drop = format.DataMarkerContainer().AddDataMarker(QStringLiteral("drop"), TvDataMarker::dmPoint);
    TvTemplateContainer &templates = format.TemplateContainer();
    // Two of the three templates use the marker that will be removed.
    templates.AddTemplate(QStringLiteral("t1"), drop);
    TvTemplate *kept = templates.AddTemplate(QStringLiteral("t2"), keep);
    templates.AddTemplate(QStringLiteral("t3"), drop);

    TvLookupTable *rock = format.LookupTableContainer().AddTable(QStringLiteral("Rock"));
    TvTemplateColumn *column = kept->AddColumn(TvTemplateColumn::atManual, QStringLiteral("Lith"), nullptr);
    // Linking the column to a table is what the later table removal must undo.
    column->setLookupTable(rock);

    Listener listener(&format.DataMarkerContainer());
    // Removing a marker also removes every template that uses it (t1 and t3), returns the marker's
    // index 1 and sends one transmission from the marker container.
    EXPECT_EQ(format.DataMarkerContainer().RemoveDataMarker(drop), 1);
    EXPECT_EQ(listener.fReceived, 1);
    ASSERT_EQ(templates.Templates().Count(), 1);
    EXPECT_EQ(templates.Templates()[0], kept);

    // Removing a table does not remove its columns; each column that used it loses its table, its
    // list flag and its table GUID.
    EXPECT_EQ(format.LookupTableContainer().RemoveTable(rock), 0);
    EXPECT_EQ(column->LookupTable(), nullptr);
    EXPECT_FALSE(column->IsList());
    EXPECT_TRUE(column->LookupTableGUID().isNull());
}

TEST(VocabularyContainers, DuplicateMarkersFoldIntoTheFirstOfTheSameNameAndKind)
{
    TvLogFormat format;
    TvDataMarkerContainer &markers = format.DataMarkerContainer();
    TvDataMarker *first = markers.AddDataMarker(QStringLiteral("A"), TvDataMarker::dmPoint);
    TvDataMarker *second = markers.AddDataMarker(QStringLiteral("A"), TvDataMarker::dmStructure);
    TvDataMarker *third = markers.AddDataMarker(QStringLiteral("A"), TvDataMarker::dmPoint);
    // A marker is a duplicate only when both its name and its kind match an earlier one.
    markers.AddDataMarker(QStringLiteral("a"), TvDataMarker::dmPoint); // names compare case-sensitively
    TvTemplate *ofSecond = format.TemplateContainer().AddTemplate(QStringLiteral("s"), second);
    TvTemplate *ofThird = format.TemplateContainer().AddTemplate(QStringLiteral("t"), third);

    std::vector<std::pair<TvDataMarker *, TvDataMarker *>> switched;
    // The callback receives each duplicate with the marker it is folded into, before the duplicate
    // leaves the list.
    markers.RemoveDuplicates([&](TvDataMarker *aDuplicate, TvDataMarker *aKept) { switched.emplace_back(aDuplicate, aKept); });

    // Three remain: first, second (same name but another kind) and "a" (another case); only third
    // goes.
    ASSERT_EQ(markers.Count(), 3);
    EXPECT_EQ(markers.DataMarkers()[0], first);
    EXPECT_EQ(markers.DataMarkers()[1], second);
    ASSERT_EQ(switched.size(), 1u);
    EXPECT_EQ(switched[0].first, third);
    EXPECT_EQ(switched[0].second, first);
    // Templates of a folded marker are relinked to the kept marker by pointer and GUID, and are
    // not removed as they would be by RemoveDataMarker.
    EXPECT_EQ(ofThird->DataMarker(), first);
    EXPECT_EQ(ofThird->DataMarkerGUID(), first->IDGUID());
    EXPECT_EQ(ofSecond->DataMarker(), second);
    // Both templates survive the fold, so the count stays at 2.
    EXPECT_EQ(format.TemplateContainer().Templates().Count(), 2);
}

TEST(VocabularyContainers, DuplicateTablesMergeIntoTheFirstAndTheirColumnsFollow)
{
    TvLogFormat format;
    TvLookupTableContainer &tables = format.LookupTableContainer();
    TvLookupTable *first = tables.AddTable(QStringLiteral("Rock"));
    first->AddTableValue(QStringLiteral("a"), QStringLiteral("first a"));
    first->AddTableValue(QStringLiteral("b"), QStringLiteral("first b"));
    TvLookupTable *second = tables.AddTable(QStringLiteral("Rock"));
    second->AddTableValue(QStringLiteral("b"), QStringLiteral("second b"));
    second->AddTableValue(QStringLiteral("c"), QStringLiteral("second c"));
    TvDataMarker *marker = format.DataMarkerContainer().AddDataMarker(QStringLiteral("m"), TvDataMarker::dmFree);
    // The column uses the second table, which will be folded, to check that columns follow the
    // merge.
    TvTemplateColumn *column = format.TemplateContainer()
                                   .AddTemplate(QStringLiteral("t"), marker)
                                   ->AddColumn(TvTemplateColumn::atManual, QStringLiteral("Lith"), nullptr);
    column->setLookupTable(second);

    // Tables with the same name merge into the first: values whose code is new to it are appended,
    // and a code it already has keeps its own descriptor.
    tables.RemoveDuplicates();

    ASSERT_EQ(tables.Count(), 1);
    EXPECT_EQ(tables.Tables()[0], first);
    QStringList codes;
    for (const auto *value : first->TableValues())
        codes << value->Code() + QLatin1Char('=') + value->Descriptor();
    // a and b come from the first table unchanged, "second b" is dropped because its code is
    // taken, and c is appended from the second.
    EXPECT_EQ(codes, QStringList({"a=first a", "b=first b", "c=second c"}));
    // The column now points at the kept table, where the appended c sits at index 2 after a and b.
    EXPECT_EQ(column->LookupTable(), first);
    EXPECT_EQ(column->IndexOfCode(QStringLiteral("c")), 2);
}

// --- Template columns ---------------------------------------------------------------------------------

TEST(TemplateColumnRecords, CurrentVersionFieldOrder)
{
    TvTemplateColumn column;
    column.changeIDGUID(guidN(1));
    column.setName(QStringLiteral("Dip"));
    column.setDefaultValue(QStringLiteral("0"));
    column.setIsNotNull(true);
    // Choosing the automatic kind also makes the column numeric, which is why the first flag byte
    // below is 1 though setIsNumeric was never called.
    column.setAutomaticType(TvTemplateColumn::atStdDip);
    column.setDecimalPlaces(3);
    // Version 8 layout: name, default value, numeric byte, not-null byte, a third byte that is 0
    // here as no lookup table is set, kind byte, decimals as a 32-bit integer and the lookup table
    // GUID, null here.
    EXPECT_EQ(saved(column), RecordBytes(cls::TemplateColumn, 8, guidN(1))
                                 .str(QStringLiteral("Dip"))
                                 .str(QStringLiteral("0"))
                                 .u8(1) // numeric, fixed by the kind
                                 .u8(1)
                                 .u8(0)
                                 .u8(TvTemplateColumn::atStdDip)
                                 .i32(3)
                                 .guid(QUuid())
                                 .Data());
}

// A column record as the given version wrote it: kind atStdDip, two codes, 3 decimals where stored.
QByteArray olderColumn(quint32 aVersion, const QUuid &aTable)
{
    // Every version starts with name, default, then the numeric, not-null and list bytes; the
    // numeric byte is 0 here although the kind is numeric.
    RecordBytes record(cls::TemplateColumn, aVersion, guidN(5));
    record.str(QStringLiteral("Dip")).str(QString()).u8(0).u8(0).u8(1);
    // Version 1 wrote the codes inline: a count, then each code with its descriptor.
    if (aVersion == 1)
        record.i32(2).str(QStringLiteral("QZ")).str(QStringLiteral("Quartz")).str(QStringLiteral("SS")).str(
            QStringLiteral("Sand"));
    else if (aVersion <= 5)
        record.raw(recordList({RecordBytes(cls::TemplateColumnValue, 1).str(QStringLiteral("QZ")).str(QStringLiteral("Quartz")).u8(0).i32(7),
                               RecordBytes(cls::TemplateColumnValue, 2).str(QStringLiteral("SS")).str(QStringLiteral("Sand"))}));
    // The kind byte exists from version 3.
    if (aVersion >= 3)
        record.u8(TvTemplateColumn::atStdDip);
    // The stored decimal count exists from version 7.
    if (aVersion >= 7)
        record.i32(3);
    if (aVersion >= 4 && aVersion <= 7)
        record.u8(0); // visibility, read and ignored
    // The lookup table GUID exists from version 5; version 6 and later no longer store codes,
    // relying on the table.
    if (aVersion >= 5)
        record.guid(aTable);
    return record;
}

TEST(TemplateColumnRecords, EveryVersionReadsFieldByField)
{
    struct Case
    {
        quint32 fVersion;
        TvTemplateColumn::TvAutomaticType fKind;
        int fDecimals;
        bool fHasCodes;
        bool fHasTableGUID;
    };
    // Versions 1 and 2 have no kind and load as atManual with 0 decimals; versions 3 to 6 carry
    // the kind but no decimal count and show 1; only 7 and 8 give the stored 3.
    const Case cases[] = {
        {1, TvTemplateColumn::atManual, 0, true, false},  {2, TvTemplateColumn::atManual, 0, true, false},
        {3, TvTemplateColumn::atStdDip, 1, true, false},  {4, TvTemplateColumn::atStdDip, 1, true, false},
        {5, TvTemplateColumn::atStdDip, 1, true, true},   {6, TvTemplateColumn::atStdDip, 1, false, true},
        {7, TvTemplateColumn::atStdDip, 3, false, true},  {8, TvTemplateColumn::atStdDip, 3, false, true},
    };
    const QUuid table = guidN(42);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fVersion);
        TvTemplateColumn column;
        loadWhole(column, olderColumn(c.fVersion, table));
        EXPECT_EQ(column.Name(), QStringLiteral("Dip"));
        EXPECT_EQ(column.AutomaticType(), c.fKind);
        // IsNumeric follows the kind and not the numeric byte, which olderColumn always writes as
        // 0.
        EXPECT_EQ(column.IsNumeric(), c.fKind != TvTemplateColumn::atManual);
        EXPECT_EQ(column.DecimalPlaces(), c.fDecimals);
        EXPECT_EQ(column.DecimalFormatString(), QStringLiteral("%.%1f").arg(c.fDecimals));
        // The visibility byte of versions 4 to 7 is 0, yet every loaded column is visible.
        EXPECT_TRUE(column.Visible());
        // Only versions up to 5 store codes, so 6 to 8 load with no list values.
        EXPECT_EQ(column.ListValues().size(), c.fHasCodes ? 2u : 0u);
        EXPECT_EQ(column.LookupTableGUID(), c.fHasTableGUID ? table : QUuid());
        if (c.fHasCodes) {
            // Codes keep their stored order, so SS, written second, is at index 1.
            EXPECT_EQ(column.IndexOfCode(QStringLiteral("SS")), 1);
        }
    }
}

// A decimal count read from a file is held to what a double can show: one in the billions would
// stop the program the first time a value of the column is formatted, and a negative one means none.
TEST(TemplateColumnRecords, AStoredDecimalCountIsHeldWithinWhatADoubleCanShow)
{
    // Stored counts above 18 load as 18 and negative ones as 0; 2 is kept as it stands.
    const struct
    {
        qint32 fStored;
        int fDecimals;
        const char *fShown;
    } cases[] = {
        {2147483647, 18, "1.250000000000000000"},
        {1000000000, 18, "1.250000000000000000"},
        {19, 18, "1.250000000000000000"},
        {18, 18, "1.250000000000000000"},
        {2, 2, "1.25"},
        {-5, 0, "1"},
        {std::numeric_limits<qint32>::min(), 0, "1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fStored);
        TvTemplateColumn column;
        // Each case is a version 8 record in which only the 32-bit decimal count changes.
        loadWhole(column, RecordBytes(cls::TemplateColumn, 8, guidN(5))
                              .str(QStringLiteral("Grade"))
                              .str(QString())
                              .u8(1)
                              .u8(0)
                              .u8(0)
                              .u8(TvTemplateColumn::atManual)
                              .i32(c.fStored)
                              .guid({}));
        EXPECT_EQ(column.DecimalPlaces(), c.fDecimals);
        EXPECT_EQ(column.DecimalFormatString(), QStringLiteral("%.%1f").arg(c.fDecimals));
        // With 18 decimals 1.25 is shown with eighteen digits after the point; with 0 it rounds to
        // "1".
        EXPECT_EQ(column.FormatNumber(1.25), QString::fromLatin1(c.fShown));
    }
}

TEST(TemplateColumns, KindsHaveTheirCaptionsDecimalsAndNumericFlags)
{
    EXPECT_EQ(TvTemplateColumn::AutoTypeToString(TvTemplateColumn::atManual), QStringLiteral("User defined"));
    // The caption text is returned as it stands, letters in this order included.
    EXPECT_EQ(TvTemplateColumn::AutoTypeToString(TvTemplateColumn::atRockQualityDesignationM_Mechanical),
              QStringLiteral("RDQm_Mechanical"));
    EXPECT_EQ(TvTemplateColumn::AutoTypeToString(TvTemplateColumn::atFracCount), QStringLiteral("Natural fracture count"));
    EXPECT_EQ(TvTemplateColumn::AutoTypeToString(TvTemplateColumn::atRefGridZPositionStacked),
              QStringLiteral("Elevation Stacked"));
    // 50 lies outside the known kinds: it gets an empty caption and 0 decimals rather than an
    // error.
    EXPECT_EQ(TvTemplateColumn::AutoTypeToString(50), QString());
    EXPECT_EQ(TvTemplateColumn::AutoTypeDecPlaces(50), 0);
    EXPECT_EQ(TvTemplateColumn::AutoTypeDecPlaces(TvTemplateColumn::atFracCount_Mech), 2);
    // Whether a kind is numeric is fixed per kind: the image number is, the image name and core
    // break are not.
    EXPECT_TRUE(TvTemplateColumn::autoTypeIsNumeric(TvTemplateColumn::atImageNumber));
    EXPECT_FALSE(TvTemplateColumn::autoTypeIsNumeric(TvTemplateColumn::atImageName));
    EXPECT_FALSE(TvTemplateColumn::autoTypeIsNumeric(TvTemplateColumn::atCoreBreak));
}

TEST(TemplateColumns, BasicValidity)
{
    TvLookupTable table;
    table.AddTableValue(QStringLiteral("QZ"), {});
    table.AddTableValue(QStringLiteral("SS"), {});
    TvTemplateColumn numericNotNull, numeric, list;
    numericNotNull.setIsNumeric(true);
    numericNotNull.setIsNotNull(true);
    numeric.setIsNumeric(true);
    // Giving the column a table makes it a list column, whose values are checked against the
    // table's codes.
    list.setLookupTable(&table);

    struct Case
    {
        TvTemplateColumn *fColumn;
        const char *fValue;
        bool fValid;
    };
    // A not-null numeric column needs a finite number in C locale form, so infinity, NaN, an
    // overflowing 1e999 and a grouped "1,000" fail while "-2e3" passes; without not-null an empty
    // value passes; list codes match case-sensitively and untrimmed, so "qz" and "QZ " fail while
    // an empty value passes.
    const Case cases[] = {
        {&numericNotNull, "", false},   {&numericNotNull, "word", false}, {&numericNotNull, "1.5", true},
        {&numericNotNull, "-2e3", true}, {&numericNotNull, "inf", false},  {&numericNotNull, "nan", false},
        {&numericNotNull, "1e999", false}, {&numericNotNull, "1,000", false}, {&numeric, "", true},
        {&list, "qz", false},           {&list, "", true},                {&list, "SS", true},
        {&list, "QZ ", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.fColumn->PassesBasicValidityCheck(QString::fromLatin1(c.fValue)), c.fValid) << c.fValue;
}

TEST(TemplateColumns, AListColumnFollowsItsTable)
{
    TvLookupTable table;
    table.AddTableValue(QStringLiteral("QZ"), QStringLiteral("Quartz"));
    TvTemplateColumn column;
    // The column reads codes from the table when asked, not from a copy taken here, as the later
    // additions show.
    column.setLookupTable(&table);
    EXPECT_TRUE(column.IsList());
    EXPECT_EQ(column.LookupTableGUID(), table.IDGUID());
    EXPECT_FALSE(column.PassesBasicValidityCheck(QStringLiteral("CA")));

    // These additions after linking are seen at once: CA becomes valid and QZ appears twice.
    table.AddTableValue(QStringLiteral("CA"), QStringLiteral("Calcite"));
    table.AddTableValue(QStringLiteral("QZ"), QStringLiteral("second quartz"));
    EXPECT_TRUE(column.PassesBasicValidityCheck(QStringLiteral("CA")));
    EXPECT_EQ(column.IndexOfCode(QStringLiteral("QZ")), 0) << "the first of a repeated code answers";
    // The values are [QZ, CA, QZ]; removing index 2 and then index 0 leaves only CA, so QZ no
    // longer passes.
    table.RemoveTableValue(table.TableValues()[2]);
    table.RemoveTableValue(table.TableValues()[0]);
    EXPECT_FALSE(column.PassesBasicValidityCheck(QStringLiteral("QZ")));
    EXPECT_EQ(column.ListValues().size(), 1u);
}

TEST(TemplateColumns, FormatsWithItsDecimals)
{
    TvTemplateColumn column;
    column.setDecimalPlaces(2);
    // The format string is built from the decimal count, and FormatNumber rounds with it: 3.14159
    // gives "3.14".
    EXPECT_EQ(column.DecimalFormatString(), QStringLiteral("%.2f"));
    EXPECT_EQ(column.FormatNumber(3.14159), QStringLiteral("3.14"));
}

// --- Templates ----------------------------------------------------------------------------------------

TEST(TemplateRecords, CurrentVersionFieldOrder)
{
    TvLogFormat format;
    TvDataMarker *marker = format.DataMarkerContainer().AddDataMarker(QStringLiteral("Joints"), TvDataMarker::dmStructure);
    // The template takes this colour from its marker, which is why the record's colour field holds
    // clRed.
    marker->setColor(clRed);
    TvTemplate *aTemplate = format.TemplateContainer().AddTemplate(QStringLiteral("J"), marker);
    aTemplate->changeIDGUID(guidN(3));
    // Making the manual column the symbol column puts its GUID at the end of the record.
    TvTemplateColumn *column = aTemplate->AddColumn(TvTemplateColumn::atManual, QStringLiteral("Fill"), nullptr);
    aTemplate->setSymbolColumn(column);

    // Version 8 layout: name, colour, data type byte, marker GUID, column count, each column's
    // full record inline, then the symbol column GUID.
    EXPECT_EQ(saved(*aTemplate), RecordBytes(cls::Template, 8, guidN(3))
                                     .str(QStringLiteral("J"))
                                     .u32(clRed)
                                     .u8(TvTemplate::dtStructure)
                                     .guid(marker->IDGUID())
                                     .i32(1)
                                     .raw(saved(*column))
                                     .guid(column->IDGUID())
                                     .Data());
}

// aColumns is the whole column list as recordList builds it, written at its place in the record of
// the given version.
QByteArray olderTemplate(quint32 aVersion, int aDataType, const QByteArray &aColumns, const QUuid &aSymbol = {})
{
    RecordBytes record(cls::Template, aVersion, guidN(100 + int(aVersion)));
    record.str(QStringLiteral("Old")).u32(0x00112233);
    // Version 2 alone holds one more byte after the colour; the reader must skip it for the rest
    // to line up.
    if (aVersion == 2)
        record.u8(0xEE); // a byte of that version only
    // The data type byte exists from version 5; earlier records load as free templates.
    if (aVersion >= 5)
        record.u8(aDataType);
    // Version 8 adds the marker GUID, written null here.
    if (aVersion >= 8)
        record.guid(QUuid());
    record.raw(aColumns);
    // The symbol column GUID exists from version 4.
    if (aVersion >= 4)
        record.guid(aSymbol);
    return record;
}

TEST(TemplateRecords, EveryVersionReadsFieldByField)
{
    for (quint32 version = 1; version <= 8; ++version) {
        SCOPED_TRACE(version);
        TvLookupTableContainer tables(nullptr);
        TvTemplate aTemplate(&tables);
        // The column is a version 8 atStdDip column with GUID guidN(5), and the symbol GUID names
        // it too.
        loadWhole(aTemplate, olderTemplate(version, TvTemplate::dtStructure, recordList({olderColumn(8, {})}),
                                           guidN(5)));
        EXPECT_EQ(aTemplate.Name(), QStringLiteral("Old"));
        EXPECT_EQ(aTemplate.Color(), 0x00112233u);
        // Before version 5 there is no data type byte, so the template is free, and a free
        // template drops the atStdDip column on load.
        EXPECT_EQ(aTemplate.DataType(), version >= 5 ? TvTemplate::dtStructure : TvTemplate::dtFree);
        // An atStdDip column survives only where the data type allows it.
        EXPECT_EQ(aTemplate.Columns().Count(), version >= 5 ? 1 : 0);
        // Although the symbol GUID names the loaded column from version 5 on, the template has no
        // symbol column, because that column is automatic.
        EXPECT_EQ(aTemplate.SymbolColumn(), nullptr); // automatic columns are never symbol columns
    }
}

TEST(TemplateRecords, AnOlderListColumnWithAnUnknownTableMakesATableOfItsCodes)
{
    TvLogFormat format;
    TvTemplate aTemplate(&format.LookupTableContainer());
    // A version 4 column carries codes as value records but no table GUID, which only version 5
    // adds.
    RecordBytes column(cls::TemplateColumn, 4, guidN(6));
    column.str(QStringLiteral("Lith")).str(QString()).u8(0).u8(0).u8(1);
    column.raw(recordList({RecordBytes(cls::TemplateColumnValue, 2).str(QStringLiteral("QZ")).str(QStringLiteral("Quartz")),
                           RecordBytes(cls::TemplateColumnValue, 2).str(QStringLiteral("SS")).str(QStringLiteral("Sand"))}));
    // The kind byte, then the visibility byte that versions 4 to 7 hold.
    column.u8(0).u8(0);
    // Loading through a template with a table container lets the reader turn the inline codes into
    // a table of the format.
    loadWhole(aTemplate, olderTemplate(4, 0, recordList({column}), guidN(6)));

    ASSERT_EQ(format.LookupTableContainer().Count(), 1);
    TvLookupTable *table = format.LookupTableContainer().Tables()[0];
    // The new table is named after the column and holds its codes in order, so Sand is the second
    // descriptor.
    EXPECT_EQ(table->Name(), QStringLiteral("Lith"));
    ASSERT_EQ(table->TableValues().Count(), 2);
    EXPECT_EQ(table->TableValues()[1]->Descriptor(), QStringLiteral("Sand"));
    TvTemplateColumn *lith = aTemplate.Columns()[0];
    EXPECT_EQ(lith->LookupTable(), table);
    EXPECT_EQ(lith->LookupTableGUID(), table->IDGUID());
    // The symbol GUID guidN(6) is the column's own GUID, and a manual column may be the symbol
    // column.
    EXPECT_EQ(aTemplate.SymbolColumn(), lith);
}

TEST(TemplateRecords, AColumnNamingAnUnknownTableWithoutTheListFlagGetsNone)
{
    TvLogFormat format;
    TvTemplate aTemplate(&format.LookupTableContainer());
    RecordBytes column(cls::TemplateColumn, 8, guidN(6));
    // Version 8 column with a clear list byte and a table GUID the format does not know.
    column.str(QStringLiteral("Note")).str(QString()).u8(0).u8(0).u8(0).u8(0).i32(0).guid(guidN(77));
    loadWhole(aTemplate, olderTemplate(8, 0, recordList({column})));
    // Without the list flag no table is made, and the unknown table GUID is cleared rather than
    // kept.
    EXPECT_EQ(format.LookupTableContainer().Count(), 0);
    EXPECT_EQ(aTemplate.Columns()[0]->LookupTable(), nullptr);
    EXPECT_TRUE(aTemplate.Columns()[0]->LookupTableGUID().isNull());
}

// A damaged or later file may hold a data type this program does not know. The template is read all
// the same and keeps the byte, and no column is dropped for a kind that cannot be judged.
TEST(TemplateRecords, ADataTypeOutOfRangeIsKeptAndItsColumnsStay)
{
    // All four values lie past the last known data type.
    for (int dataType : {8, 9, 200, 255}) {
        SCOPED_TRACE(dataType);
        TvLookupTableContainer tables(nullptr);
        TvTemplate aTemplate(&tables);
        loadWhole(aTemplate, olderTemplate(8, dataType, recordList({olderColumn(8, {})})));
        EXPECT_EQ(int(aTemplate.DataType()), dataType);
        EXPECT_EQ(aTemplate.Columns().Count(), 1);
        TvTemplate back(&tables);
        loadWhole(back, saved(aTemplate));
        // The same bytes come back on save, so a round trip does not change an unknown data type.
        EXPECT_EQ(int(back.DataType()), dataType) << "written back as read";
    }
}

TEST(Templates, NewTemplatesAndColumns)
{
    TvTemplate aTemplate(nullptr);
    // A new template is yellow, and its bitmap is a 16 by 16 image in its colour.
    EXPECT_EQ(aTemplate.Color(), clYellow);
    EXPECT_EQ(aTemplate.Bitmap().size(), QSize(16, 16));
    EXPECT_EQ(aTemplate.Bitmap().pixelColor(8, 8), QColor(Qt::yellow));
    EXPECT_TRUE(aTemplate.Visible());

    // A column added with a null reference goes to the front; a reference inside the template puts
    // the new column right after it.
    TvTemplateColumn *manual = aTemplate.AddColumn(TvTemplateColumn::atManual, QStringLiteral("m"), nullptr);
    TvTemplateColumn *depth = aTemplate.AddColumn(TvTemplateColumn::atStdDepth, QStringLiteral("d"), nullptr);
    EXPECT_EQ(aTemplate.Columns()[0], depth);
    EXPECT_TRUE(depth->IsNumeric());
    // An automatic column takes its kind's numeric flag and decimals, here two for depth, and
    // reads its colour from the template.
    EXPECT_EQ(depth->DecimalFormatString(), QStringLiteral("%.2f"));
    EXPECT_EQ(depth->TemplateColor(), clYellow);
    TvTemplateColumn stranger;
    TvTemplateColumn *behind = aTemplate.AddColumn(TvTemplateColumn::atManual, QStringLiteral("b"), depth);
    // stranger is not in the template, so front is inserted at index 0 as if the reference were
    // null, giving [front, depth, behind, manual].
    TvTemplateColumn *front = aTemplate.AddColumn(TvTemplateColumn::atManual, QStringLiteral("f"), &stranger);
    EXPECT_EQ(aTemplate.Columns().IndexOf(behind), 2);
    EXPECT_EQ(aTemplate.Columns()[0], front);
    EXPECT_EQ(aTemplate.Columns()[3], manual);

    aTemplate.setSymbolColumn(manual);
    // RemoveColumn returns the index it removed from, and removing the symbol column clears the
    // template's symbol column.
    EXPECT_EQ(aTemplate.RemoveColumn(manual), 3);
    EXPECT_EQ(aTemplate.SymbolColumn(), nullptr);

    aTemplate.setColor(clRed);
    // Changing the colour repaints the bitmap and is seen by the columns through TemplateColor.
    EXPECT_EQ(aTemplate.Bitmap().pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(depth->TemplateColor(), clRed);
}

TEST(Templates, RefusedSettings)
{
    TvTemplate aTemplate(nullptr);
    try {
        // Setting data type 8 raises EvException with this message and leaves the template free,
        // unlike loading, which keeps such a byte.
        aTemplate.setDataType(8);
        FAIL();
    } catch (const EvException &error) {
        EXPECT_EQ(error.Message(), QStringLiteral("Invalid data type"));
    }
    EXPECT_EQ(aTemplate.DataType(), TvTemplate::dtFree);
    try {
        // A null marker is refused with EvAssertion and leaves no marker assigned.
        aTemplate.setDataMarker(nullptr);
        FAIL();
    } catch (const EvAssertion &error) {
        EXPECT_EQ(error.Message(), QStringLiteral("Template data marker not assigned"));
    }
    EXPECT_EQ(aTemplate.DataMarker(), nullptr);
}

TEST(Templates, FollowTheirMarker)
{
    TvLogFormat format;
    TvDataMarker *marker = format.DataMarkerContainer().AddDataMarker(QStringLiteral("S"), TvDataMarker::dmSegment);
    // A template created for a marker takes the marker's kind, dmSegment giving dtSegment, and the
    // marker's colour, black for a new marker.
    TvTemplate *aTemplate = format.TemplateContainer().AddTemplate(QStringLiteral("t"), marker);
    EXPECT_EQ(aTemplate->DataType(), TvTemplate::dtSegment);
    EXPECT_EQ(aTemplate->Color(), clBlack);
    TvTemplateColumn *column = aTemplate->AddColumn(TvTemplateColumn::atLength, QStringLiteral("len"), nullptr);
    // Later colour changes on the marker reach the template, its columns and its bitmap.
    marker->setColor(clRed);
    EXPECT_EQ(aTemplate->Color(), clRed);
    EXPECT_EQ(column->TemplateColor(), clRed);
    EXPECT_EQ(aTemplate->Bitmap().pixelColor(3, 3), QColor(Qt::red));
}

TEST(Templates, AllowedKindsOnlyGrow)
{
    TvTemplate aTemplate(nullptr);
    aTemplate.setDataType(TvTemplate::dtPoint);
    // The template now keeps the automatic kinds allowed for points.
    aTemplate.MakeAutomaticColumns();
    aTemplate.AddColumn(TvTemplateColumn::atStdDepth, QStringLiteral("depth"), nullptr);
    // AddColumn does not check the kind against the data type; only MakeAutomaticColumns prunes.
    aTemplate.AddColumn(TvTemplateColumn::atLength, QStringLiteral("length"), nullptr); // not a point's
    aTemplate.setDataType(TvTemplate::dtSegment);
    // After switching to segments both columns survive the prune, length included.
    aTemplate.MakeAutomaticColumns();
    ASSERT_EQ(aTemplate.Columns().Count(), 2);
    aTemplate.AddColumn(TvTemplateColumn::atAlphaQH, QStringLiteral("alpha"), nullptr);
    // This prune drops the alpha column added under the segment type; the remaining names are
    // length then depth, since each was added at the front.
    aTemplate.MakeAutomaticColumns();
    QStringList names;
    for (const TvTemplateColumn *column : aTemplate.Columns())
        names << column->Name();
    EXPECT_EQ(names, QStringList({"length", "depth"}));
}

TEST(Templates, FreeTemplatesAllowOnlyTheKindsOfEveryItem)
{
    TvTemplate aTemplate(nullptr);
    // With no data type set, the template is free.
    aTemplate.MakeAutomaticColumns();
    const auto &kinds = aTemplate.AutomaticColumnTypes();
    const std::vector<TvTemplateColumn::TvAutomaticType> expected = {
        TvTemplateColumn::atManual,         TvTemplateColumn::atCreatedDateTime, TvTemplateColumn::atModifiedDateTime,
        TvTemplateColumn::atCreatedByUser,  TvTemplateColumn::atModifiedByUser,  TvTemplateColumn::atImageName,
        TvTemplateColumn::atImageNumber,    TvTemplateColumn::atItemNumber,
    };
    // A free template allows exactly these eight kinds, in this order.
    EXPECT_EQ(kinds, expected);
}

TEST(Templates, IncludeMergesHeaderAndColumns)
{
    TvLogFormat format;
    TvLookupTable *rock = format.LookupTableContainer().AddTable(QStringLiteral("Rock"));
    rock->AddTableValue(QStringLiteral("GR"), QStringLiteral("Granite"));
    TvDataMarker *marker = format.DataMarkerContainer().AddDataMarker(QStringLiteral("P"), TvDataMarker::dmPoint);
    TvTemplate *target = format.TemplateContainer().AddTemplate(QStringLiteral("target"), marker);
    TvTemplateColumn *ownDepth = target->AddColumn(TvTemplateColumn::atStdDepth, QStringLiteral("own depth"), nullptr);
    // The manual column sits after ownDepth, and its GUID is given to a source column below to
    // match the two.
    TvTemplateColumn *shared = target->AddColumn(TvTemplateColumn::atManual, QStringLiteral("own name"), ownDepth);
    shared->setDecimalPlaces(4);

    TvTemplate source(&format.LookupTableContainer());
    source.setName(QStringLiteral("source"));
    source.setColor(clRed);
    source.setDataType(TvTemplate::dtPoint);
    TvTemplateColumn *otherDepth = source.AddColumn(TvTemplateColumn::atStdDepth, QStringLiteral("other depth"), nullptr);
    TvTemplateColumn *sourceShared = source.AddColumn(TvTemplateColumn::atManual, QStringLiteral("renamed"), otherDepth);
    // Sharing the GUID makes sourceShared the same column as shared for Include.
    sourceShared->changeIDGUID(shared->IDGUID());
    sourceShared->setDefaultValue(QStringLiteral("N/A"));
    sourceShared->setIsNotNull(true);
    TvTemplateColumn *lith = source.AddColumn(TvTemplateColumn::atManual, QStringLiteral("Lith"), sourceShared);
    lith->setLookupTable(rock);
    lith->setDecimalPlaces(1);
    source.setSymbolColumn(lith);

    // Include takes the source's name and colour, updates the column with the matching GUID, and
    // appends the source's other columns, except that the source's own depth column is not added,
    // so the count stays at three.
    target->Include(source);

    EXPECT_EQ(target->Name(), QStringLiteral("source"));
    EXPECT_EQ(target->Color(), clRed);
    ASSERT_EQ(target->Columns().Count(), 3);
    EXPECT_EQ(target->Columns()[0], ownDepth);
    EXPECT_EQ(ownDepth->Name(), QStringLiteral("own depth"));
    // The matched column keeps its own name and decimals but takes the source's default value and
    // not-null flag.
    EXPECT_EQ(shared->Name(), QStringLiteral("own name"));
    EXPECT_EQ(shared->DecimalPlaces(), 4);
    EXPECT_EQ(shared->DefaultValue(), QStringLiteral("N/A"));
    EXPECT_TRUE(shared->IsNotNull());
    // The appended list column keeps its table and decimals, so its values still pass the list check.
    TvTemplateColumn *appended = target->Columns()[2];
    EXPECT_EQ(appended->IDGUID(), lith->IDGUID());
    EXPECT_EQ(appended->LookupTable(), rock);
    EXPECT_EQ(appended->DecimalPlaces(), 1);
    EXPECT_TRUE(appended->PassesBasicValidityCheck(QStringLiteral("GR")));
    // The symbol column is the appended copy in the target, not the source's lith.
    EXPECT_EQ(target->SymbolColumn(), appended);
}

TEST(Templates, AnIncludedListColumnBringsItsTableFromAnotherLogFormat)
{
    TvLogFormat from, into;
    TvLookupTable *rock = from.LookupTableContainer().AddTable(QStringLiteral("Rock"));
    rock->AddTableValue(QStringLiteral("GR"), QStringLiteral("Granite"));
    TvTemplate source(&from.LookupTableContainer());
    source.AddColumn(TvTemplateColumn::atManual, QStringLiteral("Lith"), nullptr)->setLookupTable(rock);

    TvTemplate target(&into.LookupTableContainer());
    // The target uses another format's table container, so Include must copy the table there.
    target.Include(source);

    ASSERT_EQ(into.LookupTableContainer().Count(), 1);
    TvLookupTable *copy = into.LookupTableContainer().Tables()[0];
    // The copied table keeps the source table's GUID, and the appended column is linked to the
    // copy, not to the source table.
    EXPECT_EQ(copy->IDGUID(), rock->IDGUID());
    EXPECT_EQ(target.Columns()[0]->LookupTable(), copy);
}

// --- Template rows --------------------------------------------------------------------------------------

TEST(TemplateRows, AManualValueDefaultsAndKeepsTheDefault)
{
    TvTemplateColumn column;
    // Rows store manual values keyed by column GUID, so the column needs a real GUID.
    column.MakeNewIDGUID();
    column.setDefaultValue(QStringLiteral("N/A"));
    TvTemplateRow row;
    Listener listener(&row);
    int sets = 0;
    // This callback runs on setValueAtCol besides the radio transmission, as the counts below
    // show.
    row.setOnSetValueAtCol([&](TvRadio *) { ++sets; });

    // Reading a value that was never set returns the default, stores it under the column GUID and
    // sends no notification.
    EXPECT_EQ(row.ValueAtCol(&column), QStringLiteral("N/A"));
    EXPECT_EQ(row.GUIDDic().at(column.IDGUID()), QStringLiteral("N/A"));
    EXPECT_EQ(listener.fReceived, 0);
    EXPECT_EQ(sets, 0);

    column.setDefaultValue(QStringLiteral("other"));
    // The stored "N/A" stays although the column's default changed.
    EXPECT_EQ(row.ValueAtCol(&column), QStringLiteral("N/A"));
    // Setting a value notifies once through the radio and once through the callback.
    row.setValueAtCol(&column, QStringLiteral("x"));
    EXPECT_EQ(row.ValueAtCol(&column), QStringLiteral("x"));
    EXPECT_EQ(listener.fReceived, 1);
    EXPECT_EQ(sets, 1);
}

TEST(TemplateRows, AutomaticValuesComeFromTheElement)
{
    TvTemplateColumn column;
    column.setAutomaticType(TvTemplateColumn::atStdDepth);
    TvTemplateRow row;
    // An automatic column with no handler shows "-/-".
    EXPECT_EQ(row.ValueAtCol(&column), QStringLiteral("-/-"));
    row.setOnGetAutomaticValue([](TvTemplateRow *, TvTemplateColumn *, QString &aValue) { aValue = QStringLiteral("12.50"); });
    EXPECT_EQ(row.ValueAtCol(&column), QStringLiteral("12.50"));
    // Automatic values come from the handler on each read and are not stored in the row.
    EXPECT_TRUE(row.GUIDDic().empty());
}

TEST(TemplateRows, ValidityJoinsTheElementsJudgementWithTheBasicCheck)
{
    TvTemplateColumn manual, automatic;
    manual.MakeNewIDGUID();
    manual.setIsNumeric(true);
    automatic.setAutomaticType(TvTemplateColumn::atStdDepth);
    TvTemplateRow row;
    row.setValueAtCol(&manual, QStringLiteral("abc"));
    // "abc" fails the column's numeric check.
    EXPECT_FALSE(row.ValidAtCol(&manual));
    // With no OnValidate handler an automatic column counts as valid.
    EXPECT_TRUE(row.ValidAtCol(&automatic)); // judged by the element alone; there is none
    bool elementSays = false;
    row.setOnValidate([&](TvTemplateRow *, TvTemplateColumn *, bool &aValid) { aValid = elementSays; });
    EXPECT_FALSE(row.ValidAtCol(&automatic));
    row.setValueAtCol(&manual, QStringLiteral("1"));
    // A manual value must pass both the basic check and the handler: "1" passes the first, but the
    // handler says no.
    EXPECT_FALSE(row.ValidAtCol(&manual));
    elementSays = true;
    EXPECT_TRUE(row.ValidAtCol(&manual));
}

TEST(TemplateRowRecords, RoundTripCleansValuesAndRefusesARepeatedColumn)
{
    TvTemplateRow row;
    // A row record is a 32-bit count followed by pairs of column GUID and value.
    loadWhole(row, RecordBytes(cls::TemplateRow, 1, guidN(1))
                       .i32(2)
                       .guid(guidN(2))
                       .str(QStringLiteral("a\tb"))
                       .guid(guidN(3))
                       .str(QStringLiteral("c")));
    // Control characters are removed from values on load, so "a\tb" becomes "ab".
    EXPECT_EQ(row.GUIDDic().at(guidN(2)), QStringLiteral("ab"));
    TvTemplateRow copy;
    // CopyFrom copies the whole GUID-to-value map.
    copy.CopyFrom(row);
    EXPECT_EQ(copy.GUIDDic(), row.GUIDDic());
    TvTemplateRow back;
    loadWhole(back, saved(row));
    EXPECT_EQ(back.GUIDDic(), row.GUIDDic());

    // Two values for the same column GUID raise EvPersistent.
    EXPECT_THROW(back.LoadFromBytes(RecordBytes(cls::TemplateRow, 1)
                                        .i32(2)
                                        .guid(guidN(2))
                                        .str(QStringLiteral("a"))
                                        .guid(guidN(2))
                                        .str(QStringLiteral("b"))),
                 EvPersistent);
}

// --- Template containers ------------------------------------------------------------------------------

TEST(TemplateContainers, LoadingKeepsTheFirstOfTwoTemplatesWithOneGUIDAndMakesMissingMarkers)
{
    TvLogFormat format;
    // Both records have GUID guidN(1) and name marker guidN(50), which the format does not hold.
    const QByteArray one = RecordBytes(cls::Template, 8, guidN(1))
                               .str(QStringLiteral("first"))
                               .u32(clRed)
                               .u8(TvTemplate::dtStructure)
                               .guid(guidN(50))
                               .i32(0)
                               .guid({});
    const QByteArray again = RecordBytes(cls::Template, 8, guidN(1))
                                 .str(QStringLiteral("second"))
                                 .u32(clRed)
                                 .u8(TvTemplate::dtPoint)
                                 .guid(guidN(50))
                                 .i32(0)
                                 .guid({});
    // The two records differ only in name and data type, so the kept name shows which one
    // survived.
    loadWhole(format.TemplateContainer(), RecordBytes(cls::TemplateContainer, 1).raw(recordList({one, again})));
    ASSERT_EQ(format.TemplateContainer().Templates().Count(), 1);
    TvTemplate *aTemplate = format.TemplateContainer().Templates()[0];
    EXPECT_EQ(aTemplate->Name(), QStringLiteral("first"));
    // Each record is given its marker before duplicates are dropped, so the dropped one made one too.
    ASSERT_EQ(format.DataMarkerContainer().Count(), 2);
    TvDataMarker *marker = format.DataMarkerContainer().DataMarkers()[0];
    EXPECT_EQ(aTemplate->DataMarker(), marker);
    EXPECT_EQ(aTemplate->DataMarkerGUID(), marker->IDGUID());
    // A made marker takes the template's name, kind and colour, and is visible.
    EXPECT_EQ(marker->Name(), QStringLiteral("first"));
    EXPECT_EQ(marker->DataType(), TvDataMarker::dmStructure);
    EXPECT_EQ(marker->Color(), clRed);
    EXPECT_TRUE(marker->Visible());
}

// One template of a kind this program does not know does not keep the log format from opening: the
// marker made for it is a free-item marker, and the other templates load as ever.
TEST(TemplateContainers, ATemplateOfAnUnknownDataTypeGetsAFreeItemMarkerAndTheRestLoads)
{
    TvLogFormat format;
    const auto templateRecord = [](int aID, const char *aName, int aDataType) {
        return QByteArray(RecordBytes(cls::Template, 8, guidN(aID))
                              .str(QString::fromLatin1(aName))
                              .u32(clRed)
                              .u8(aDataType)
                              .guid(guidN(50 + aID))
                              .i32(0)
                              .guid({}));
    };
    // Data type 9 is outside the known range; the point template after it must still load.
    loadWhole(format.TemplateContainer(),
              RecordBytes(cls::TemplateContainer, 1)
                  .raw(recordList({templateRecord(1, "odd", 9), templateRecord(2, "points", TvTemplate::dtPoint)})));
    ASSERT_EQ(format.TemplateContainer().Templates().Count(), 2);
    ASSERT_EQ(format.DataMarkerContainer().Count(), 2);
    const TvDataMarker *odd = format.DataMarkerContainer().DataMarkers()[0];
    EXPECT_EQ(odd->Name(), QStringLiteral("odd"));
    // The made marker is a free-item marker, and the template is still linked to it.
    EXPECT_EQ(odd->DataType(), TvDataMarker::dmFree);
    EXPECT_EQ(format.TemplateContainer().Templates()[0]->DataMarker(), odd);
    EXPECT_EQ(format.DataMarkerContainer().DataMarkers()[1]->DataType(), TvDataMarker::dmPoint);
}

TEST(TemplateContainers, CloningByGUIDMergesPresentTemplatesAndRelinksEverythingAsNewObjects)
{
    TvLogFormat source, target;
    TvDataMarker *marker = source.DataMarkerContainer().AddDataMarker(QStringLiteral("P"), TvDataMarker::dmPoint);
    TvTemplate *shared = source.TemplateContainer().AddTemplate(QStringLiteral("shared"), marker);
    TvTemplate *fresh = source.TemplateContainer().AddTemplate(QStringLiteral("fresh"), marker);
    fresh->AddColumn(TvTemplateColumn::atManual, QStringLiteral("note"), nullptr);

    // The marker is copied first, so cloned templates find it by GUID and no new marker is made.
    target.DataMarkerContainer().CloneDataMarkersByGuid(source.DataMarkerContainer().DataMarkers());
    // One template is already in the target before the bulk clone.
    target.TemplateContainer().CloneTemplateByGUID(*shared);
    TvTemplate *before = target.TemplateContainer().Templates()[0];
    Listener watcher(before);

    // Cloning all templates re-reads them as new objects, so the earlier one is replaced and
    // disconnects its listeners.
    target.TemplateContainer().CloneTemplatesByGUID(source.TemplateContainer().Templates());

    EXPECT_EQ(watcher.fDisconnected, 1) << "the old template must let go of its listeners";
    ASSERT_EQ(target.TemplateContainer().Templates().Count(), 2);
    // The second template is the new copy of fresh, with its column and linked to the target's
    // marker.
    TvTemplate *copied = target.TemplateContainer().Templates()[1];
    EXPECT_EQ(copied->IDGUID(), fresh->IDGUID());
    EXPECT_EQ(copied->Columns().Count(), 1);
    EXPECT_EQ(copied->DataMarker(), target.DataMarkerContainer().DataMarkers()[0]);
    EXPECT_EQ(target.DataMarkerContainer().Count(), 1);
}

TEST(TemplateContainers, CloningOneTemplateBringsItsMarkerAndTables)
{
    TvLogFormat source, target;
    TvDataMarker *marker = source.DataMarkerContainer().AddDataMarker(QStringLiteral("P"), TvDataMarker::dmPoint);
    TvLookupTable *rock = source.LookupTableContainer().AddTable(QStringLiteral("Rock"));
    TvTemplate *aTemplate = source.TemplateContainer().AddTemplate(QStringLiteral("t"), marker);
    aTemplate->AddColumn(TvTemplateColumn::atManual, QStringLiteral("Lith"), nullptr)->setLookupTable(rock);

    // Cloning one template into an empty format also copies its marker and the tables of its
    // columns, each keeping its GUID.
    target.TemplateContainer().CloneTemplateByGUID(*aTemplate);

    ASSERT_EQ(target.TemplateContainer().Templates().Count(), 1);
    TvTemplate *copy = target.TemplateContainer().Templates()[0];
    EXPECT_EQ(copy->DataMarker()->IDGUID(), marker->IDGUID());
    EXPECT_EQ(copy->Columns()[0]->LookupTable()->IDGUID(), rock->IDGUID());
    EXPECT_EQ(target.LookupTableContainer().Count(), 1);
}

TEST(TemplateContainers, AnOlderProjectsTemplatesMergeIntoTheLogFormat)
{
    TvLogFormat format;
    TvDataMarker *marker = format.DataMarkerContainer().AddDataMarker(QStringLiteral("P"), TvDataMarker::dmPoint);
    TvTemplate *present = format.TemplateContainer().AddTemplate(QStringLiteral("present"), marker);
    TvLookupTable *rock = format.LookupTableContainer().AddTable(QStringLiteral("Rock"));
    rock->AddTableValue(QStringLiteral("GR"), QStringLiteral("Granite"));

    // The first table has rock's GUID and a new code SH; the second is a table the format does not
    // have, with no values.
    const QByteArray tables =
        recordList({RecordBytes(cls::LookupTable, 1, rock->IDGUID())
                        .str(QStringLiteral("Rock"))
                        .raw(recordList({RecordBytes(cls::TableValue, 1).str(QStringLiteral("SH")).str(QStringLiteral("Shale"))})),
                    RecordBytes(cls::LookupTable, 1, guidN(60)).str(QStringLiteral("Alteration")).i32(0)});
    // This template record has the GUID of the present template, a new name and no columns.
    const QByteArray presentAgain = RecordBytes(cls::Template, 8, present->IDGUID())
                                        .str(QStringLiteral("renamed"))
                                        .u32(0)
                                        .u8(TvTemplate::dtPoint)
                                        .guid(marker->IDGUID())
                                        .i32(0)
                                        .guid({});
    // A version 3 template has no data type byte and loads as free; its marker is made named after
    // it.
    const QByteArray added = RecordBytes(cls::Template, 3, guidN(61)).str(QStringLiteral("added")).u32(0).i32(0);
    TvProjectTemplateContainer project(&format);
    // Version 2 of the project record holds the table list, then the template list.
    loadWhole(project, RecordBytes(cls::ProjectTemplateContainer, 2).raw(tables).raw(recordList({presentAgain, added})));

    ASSERT_EQ(project.Templates().size(), 2u);
    // The template with a known GUID updates the object already in the format instead of adding a
    // new one.
    EXPECT_EQ(project.Templates()[0], present);
    EXPECT_EQ(present->Name(), QStringLiteral("renamed"));
    // The new template is added to the format's templates and listed by the project as the same
    // object.
    EXPECT_EQ(project.Templates()[1], format.TemplateContainer().Templates()[1]);
    EXPECT_EQ(project.Templates()[1]->DataMarker()->Name(), QStringLiteral("added"));
    // SH is added to the existing Rock table, and Alteration is created as a new table.
    EXPECT_EQ(rock->TableValues().Count(), 2);
    TvLookupTable *alteration = nullptr;
    EXPECT_TRUE(format.LookupTableContainer().FindByGUID(guidN(60), alteration));
    EXPECT_EQ(alteration->Name(), QStringLiteral("Alteration"));
    EXPECT_EQ(project.SaveToBytes().size(), 36) << "the record is read, never written";

    // A merge re-reads the log format's templates as new objects: the old ones leave the list.
    project.setActiveTemplate(present);
    // Even an empty clone list makes the project drop the template pointers it holds and clear its
    // active template.
    format.TemplateContainer().CloneTemplatesByGUID(std::vector<TvTemplate *>{});
    EXPECT_TRUE(project.Templates().empty());
    EXPECT_EQ(project.ActiveTemplate(), nullptr);
}

TEST(TemplateContainers, AnOlderProjectOfTheFirstVersionHoldsTemplatesOnly)
{
    TvLogFormat format;
    const QByteArray aTemplate = RecordBytes(cls::Template, 1, guidN(70)).str(QStringLiteral("first")).u32(0).i32(0);
    TvProjectTemplateContainer project(&format);
    // Version 1 of the project record holds only the template list.
    loadWhole(project, RecordBytes(cls::ProjectTemplateContainer, 1).raw(recordList({aTemplate})));
    ASSERT_EQ(project.Templates().size(), 1u);
    EXPECT_EQ(project.Templates()[0]->IDGUID(), guidN(70));
    // No tables are read, so the format gains none; the template still gets a marker named after
    // it.
    EXPECT_EQ(format.LookupTableContainer().Count(), 0);
    EXPECT_EQ(format.DataMarkerContainer().DataMarkers()[0]->Name(), QStringLiteral("first"));
}

} // namespace
