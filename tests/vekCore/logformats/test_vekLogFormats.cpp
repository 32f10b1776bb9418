/*
 * Tests the log-format records and the store that keeps them. The first tests save log formats and
 * their containers and compare the bytes with records built field by field, read them back, merge
 * log formats and containers by GUID, and keep a log format in a database row. The Store fixture
 * opens a project container on a model file in a fresh folder; that container opens or makes a
 * store file and a lock file beside it. Those tests check the store's table rows, its refusal of
 * unreadable, locked or newer stores, and the conversion of the older model file in three of its
 * versions while no store exists.
 */
#include "LogFormatFixtures.h"
#include "TestSupport.h"

#include "platform/vekFileLock.h"
#include "logformats/vekLogFormatStore.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// Names in the container's order, so tests see both membership and order.
QStringList namesOf(const TvLogFormatContainer &aContainer)
{
    QStringList names;
    for (const TvLogFormat *logFormat : aContainer.LogFormats())
        names << logFormat->Name();
    return names;
}

// A log format with one of everything, the template's list column linked to its table.
TvLogFormat *fillLogFormat(TvLogFormat &aFormat)
{
    aFormat.FrameDimContainer().AddFrame(QStringLiteral("Tray"), 1.0, 0.5, 0.1);
    aFormat.CoreDiamContainer().AddCoreDiam(QStringLiteral("NQ"), 0.0476);
    TvDataMarker *marker = aFormat.DataMarkerContainer().AddDataMarker(QStringLiteral("Joint"), TvDataMarker::dmStructure);
    TvLookupTable *rock = aFormat.LookupTableContainer().AddTable(QStringLiteral("Rock"));
    rock->AddTableValue(QStringLiteral("GR"), QStringLiteral("Granite"));
    TvTemplate *aTemplate = aFormat.TemplateContainer().AddTemplate(QStringLiteral("Joints"), marker);
    // setLookupTable links the column to the table object; the round trips below check that the
    // link is restored to the read table, and another test that it is kept by the table's GUID.
    aTemplate->AddColumn(TvTemplateColumn::atManual, QStringLiteral("Lith"), nullptr)->setLookupTable(rock);
    return &aFormat;
}

// --- Log formats --------------------------------------------------------------------------------------

TEST(LogFormatRecords, NameThenTheContainersInOrderThenTheMapGrids)
{
    TvLogFormat format;
    format.setIDGUID(guidN(1));
    format.setName(QStringLiteral("Mine"));
    fillLogFormat(format);
    // Version 2 of the log-format record: envelope and name, then the frame, core-diameter,
    // marker, table and template containers, with the map grids last; each container's record is
    // embedded exactly as that container saves it alone.
    EXPECT_EQ(format.SaveToBytes(), RecordBytes(cls::LogFormat, 2, guidN(1))
                                        .str(QStringLiteral("Mine"))
                                        .raw(format.FrameDimContainer().SaveToBytes())
                                        .raw(format.CoreDiamContainer().SaveToBytes())
                                        .raw(format.DataMarkerContainer().SaveToBytes())
                                        .raw(format.LookupTableContainer().SaveToBytes())
                                        .raw(format.TemplateContainer().SaveToBytes())
                                        .raw(format.MapGridContainer().SaveToBytes())
                                        .Data());
    // A new log format has the standard grid alone, which is also the reference grid.
    const QUuid standard(QStringLiteral("{FD55F102-6083-424B-A6CE-E536178236BD}"));
    // The grid container's record: a count of 1, the standard grid's record with its name and four
    // doubles, and after the list the GUID of the reference grid, here the standard grid's own.
    EXPECT_EQ(format.MapGridContainer().SaveToBytes(), RecordBytes(cls::MapGridContainer, 1)
                                                           .i32(1)
                                                           .raw(RecordBytes(cls::MapGrid, 1, standard)
                                                                    .str(QStringLiteral("Standard Grid"))
                                                                    .dbl(0)
                                                                    .dbl(0)
                                                                    .dbl(0)
                                                                    .dbl(0))
                                                           .guid(standard)
                                                           .Data());

    // The containers of a new log format carry no identity yet and get one when read; from then on
    // the record reads back byte for byte.
    TvLogFormat back, again;
    // The containers of format have null GUIDs and back's get new ones on reading, so only the
    // second round trip may be compared byte for byte; a new GUID takes the same room as a null
    // one, so the sizes agree.
    back.LoadFromBytes(format.SaveToBytes());
    again.LoadFromBytes(back.SaveToBytes());
    EXPECT_EQ(again.SaveToBytes(), back.SaveToBytes());
    EXPECT_EQ(back.SaveToBytes().size(), format.SaveToBytes().size());
    // The column points to the table object of the log format it was read into, not to the one in
    // format.
    TvTemplateColumn *lith = back.TemplateContainer().Templates()[0]->Columns()[0];
    EXPECT_EQ(lith->LookupTable(), back.LookupTableContainer().Tables()[0]);
}

TEST(LogFormatRecords, VersionOneEndsAfterTheTemplatesAndKeepsTheStandardGrid)
{
    TvLogFormat source;
    fillLogFormat(source);
    // A version-1 record ends after the templates: it holds no map-grid container.
    const QByteArray v1 = RecordBytes(cls::LogFormat, 1, guidN(2))
                              .str(QStringLiteral("Old"))
                              .raw(source.FrameDimContainer().SaveToBytes())
                              .raw(source.CoreDiamContainer().SaveToBytes())
                              .raw(source.DataMarkerContainer().SaveToBytes())
                              .raw(source.LookupTableContainer().SaveToBytes())
                              .raw(source.TemplateContainer().SaveToBytes());
    TvLogFormat format;
    TvMemoryStream stream(v1);
    format.LoadFromStream(stream);
    // Reading must consume the version-1 record exactly, without looking for grids past its end.
    EXPECT_EQ(stream.Position(), stream.Size());
    EXPECT_EQ(format.Name(), QStringLiteral("Old"));
    EXPECT_EQ(format.TemplateContainer().Templates().Count(), 1);
    // With no stored grids the log format keeps the one standard grid it starts with.
    EXPECT_EQ(format.MapGridContainer().Count(), 1);
}

TEST(LogFormatRecords, StoredMapGridsComeBackByteForByte)
{
    TvLogFormat format;
    // Two grids, the reference being the second (guidN(9)), so a round trip must keep both the
    // list and which grid is the reference.
    const QByteArray grids = RecordBytes(cls::MapGridContainer, 1, guidN(7))
                                 .i32(2)
                                 .raw(RecordBytes(cls::MapGrid, 1, guidN(8)).str(QStringLiteral("Std")).dbl(0).dbl(0).dbl(0).dbl(0))
                                 .raw(RecordBytes(cls::MapGrid, 1, guidN(9)).str(QStringLiteral("Mine grid")).dbl(1).dbl(2).dbl(3).dbl(0.5))
                                 .guid(guidN(9));
    format.MapGridContainer().LoadFromBytes(grids);
    TvLogFormat back;
    // Read back through the whole log format rather than the container alone.
    back.LoadFromBytes(format.SaveToBytes());
    EXPECT_EQ(back.MapGridContainer().SaveToBytes(), grids);
    // A map-grid record of version 2 is not read and raises EvPersistent.
    EXPECT_THROW(format.MapGridContainer().LoadFromBytes(RecordBytes(cls::MapGridContainer, 1).i32(1).raw(
                     RecordBytes(cls::MapGrid, 2, guidN(8)).str({}).dbl(0).dbl(0).dbl(0).dbl(0)).guid({})),
                 EvPersistent);
}

TEST(LogFormats, IncludeMergesEveryPartByGUIDAndKeepsTheName)
{
    TvLogFormat present;
    present.setName(QStringLiteral("present"));
    fillLogFormat(present);
    TvLogFormat incoming;
    // Clone gives the incoming log format the same GUIDs for its parts, so Include matches them
    // with the present ones.
    incoming.Clone(present);
    incoming.setName(QStringLiteral("incoming"));
    incoming.FrameDimContainer().AddFrame(QStringLiteral("Long tray"), 1.5, 0.5, 0.1);
    incoming.FrameDimContainer().Frames()[0]->setName(QStringLiteral("renamed"));
    TvDataMarker *veins = incoming.DataMarkerContainer().AddDataMarker(QStringLiteral("Vein"), TvDataMarker::dmPoint);
    incoming.TemplateContainer().AddTemplate(QStringLiteral("Veins"), veins);
    incoming.TemplateContainer().Templates()[0]->AddColumn(TvTemplateColumn::atManual, QStringLiteral("Fill"), nullptr);
    incoming.LookupTableContainer().AddTable(QStringLiteral("Alteration"));
    incoming.MapGridContainer().LoadFromBytes(RecordBytes(cls::MapGridContainer, 1)
                                                  .i32(1)
                                                  .raw(RecordBytes(cls::MapGrid, 1, guidN(9)).str(QStringLiteral("Mine")).dbl(1).dbl(2).dbl(3).dbl(0))
                                                  .guid(guidN(9)));

    // Traced: the frame present by GUID keeps its own name "Tray", not "renamed", and only "Long
    // tray" is added; likewise the new marker, template, table and grid are added beside the old
    // ones, and the present template gains the "Fill" column, so each count comes to two.
    present.Include(incoming);

    // Include merges the parts but leaves the receiving log format's name.
    EXPECT_EQ(present.Name(), QStringLiteral("present"));
    EXPECT_EQ(present.FrameDimContainer().Count(), 2);
    EXPECT_EQ(present.FrameDimContainer().Frames()[0]->Name(), QStringLiteral("Tray"));
    EXPECT_EQ(present.DataMarkerContainer().Count(), 2);
    EXPECT_EQ(present.LookupTableContainer().Count(), 2);
    ASSERT_EQ(present.TemplateContainer().Templates().Count(), 2);
    EXPECT_EQ(present.TemplateContainer().Templates()[0]->Columns().Count(), 2);
    EXPECT_EQ(present.TemplateContainer().Templates()[1]->DataMarker()->Name(), QStringLiteral("Vein"));
    EXPECT_EQ(present.MapGridContainer().Count(), 2);
    EXPECT_TRUE(present.MapGridContainer().Contains(guidN(9)));
}

TEST(LogFormats, ChangingAMarkerOrTableGUIDRepointsTheStoredGUIDs)
{
    TvLogFormat format;
    fillLogFormat(format);
    TvDataMarker *marker = format.DataMarkerContainer().DataMarkers()[0];
    TvLookupTable *table = format.LookupTableContainer().Tables()[0];
    // Changing a GUID through the log format also rewrites the GUIDs stored in the template and
    // its column, so these links still resolve after a round trip.
    format.ChangeDataMarkerIDGUID(marker, guidN(20));
    format.ChangeLookupTableIDGUID(table, guidN(21));
    EXPECT_EQ(marker->IDGUID(), guidN(20));
    EXPECT_EQ(format.TemplateContainer().Templates()[0]->DataMarkerGUID(), guidN(20));
    EXPECT_EQ(table->IDGUID(), guidN(21));
    EXPECT_EQ(format.TemplateContainer().Templates()[0]->Columns()[0]->LookupTableGUID(), guidN(21));

    TvLogFormat back;
    back.LoadFromBytes(format.SaveToBytes());
    EXPECT_EQ(back.TemplateContainer().Templates()[0]->DataMarker()->IDGUID(), guidN(20));
    // After the round trip there is still a single marker, found by the template through its new
    // GUID.
    EXPECT_EQ(back.DataMarkerContainer().Count(), 1);
}

TEST(LogFormatContainers, CopyFindAndIncludeByGUID)
{
    TvLogFormatContainer store;
    TvLogFormat *a = store.AddLogFormat(QStringLiteral("A"));
    TvLogFormatContainer imported;
    // The copy keeps A's GUID, which is how Include below recognises it.
    TvLogFormat *sameAsA = imported.CopyLogFormat(*a);
    sameAsA->setName(QStringLiteral("A elsewhere"));
    sameAsA->CoreDiamContainer().AddCoreDiam(QStringLiteral("HQ"), 0.0635);
    imported.AddLogFormat(QStringLiteral("B"));

    // A log format whose GUID the store already holds is left as it is: A keeps its name and does
    // not take the HQ diameter; only B is added, at index 1.
    store.Include(imported);

    EXPECT_EQ(namesOf(store), QStringList({"A", "B"}));
    EXPECT_EQ(a->CoreDiamContainer().Count(), 1);
    EXPECT_EQ(store.FindIndexOfGUID(imported.LogFormats()[1]->IDGUID()), 1);
    EXPECT_EQ(store.FindIndexOfGUID(guidN(99)), -1);
    TvLogFormat *found = nullptr;
    // On a miss FindByGUID returns false and leaves the out pointer as it was, here null.
    EXPECT_FALSE(store.FindByGUID(guidN(99), found));
    EXPECT_EQ(found, nullptr);
}

TEST(LogFormatContainers, ReadingFoldsEachLogFormatsDuplicates)
{
    TvLogFormat format;
    // Two markers with the same name and type, and below two tables with the same name.
    format.DataMarkerContainer().AddDataMarker(QStringLiteral("A"), TvDataMarker::dmPoint);
    format.DataMarkerContainer().AddDataMarker(QStringLiteral("A"), TvDataMarker::dmPoint);
    format.LookupTableContainer().AddTable(QStringLiteral("Rock"));
    format.LookupTableContainer().AddTable(QStringLiteral("Rock"));
    TvLogFormatContainer container;
    // A container record of version 1 with no identity, holding a list of one log format.
    container.LoadFromBytes(RecordBytes(cls::LogFormatContainer, 1).raw(recordList({format.SaveToBytes()})));
    ASSERT_EQ(container.LogFormats().Count(), 1);
    // Reading the container folds each log format's duplicates into one marker and one table.
    EXPECT_EQ(container.LogFormats()[0]->DataMarkerContainer().Count(), 1);
    EXPECT_EQ(container.LogFormats()[0]->LookupTableContainer().Count(), 1);
}

TEST(LogFormatRows, AProjectKeepsItsCopyInARowOfItsOwn)
{
    TestDir dir;
    TvLFDatabase db;
    db.Open(dir.File(QStringLiteral("copy.db")));
    TvLogFormat format;
    format.MakeNewIDGUID();
    format.setName(QStringLiteral("Mine"));
    fillLogFormat(format);
    // The row is keyed by the log format's GUID, so another object with the same GUID can load it.
    format.SaveToDB(&db);

    TvLogFormat copy;
    copy.setIDGUID(format.IDGUID());
    copy.LoadFromDB(&db);
    EXPECT_EQ(copy.Name(), QStringLiteral("Mine"));
    EXPECT_EQ(copy.TemplateContainer().Templates().Count(), 1);

    TvLogFormat unknown;
    // A GUID without a row: loading finds nothing and changes nothing.
    unknown.setIDGUID(guidN(5));
    unknown.setName(QStringLiteral("kept"));
    unknown.LoadFromDB(&db);
    EXPECT_EQ(unknown.Name(), QStringLiteral("kept")) << "a log format without a row stays as it is";

    // Deleting keeps the row and marks it: the query below finds it with Version 2 and deleted 1,
    // while loading by its GUID reads nothing and leaves the name empty.
    format.DeleteFromDB(&db);
    TvLogFormat afterDelete;
    afterDelete.setIDGUID(format.IDGUID());
    afterDelete.LoadFromDB(&db);
    EXPECT_EQ(afterDelete.Name(), QString());
    TvStatement rows = db.Prepare(QStringLiteral("SELECT Version, deleted FROM _LogFormats"));
    ASSERT_TRUE(rows.Step());
    EXPECT_EQ(rows.ColumnInt(0), 2);
    EXPECT_EQ(rows.ColumnInt(1), 1);
}

// --- The shared store -----------------------------------------------------------------------------------

class Store : public ::testing::Test
{
protected:
    // The model file sits in the test folder; the store and its lock file are made beside it.
    QString modelFile() const { return fDir.File(QStringLiteral("Kestrane.Model")); }
    QString storeFile() const { return fDir.File(QStringLiteral("Kestrane.LogFormats")); }
    QString lockFile() const { return fDir.File(QStringLiteral("Kestrane.LogFormatsLock$")); }
    // Valid only while a project is open; after a failed open there is none.
    TvLogFormatContainer &formats() { return fContainer.Project()->LogFormatContainer(); }

    // Closing first makes the next open read the store file again rather than keep the formats in
    // memory.
    void reopen()
    {
        fContainer.CloseProject();
        fContainer.OpenKestraneFile(modelFile());
    }

    // The rows of the store's table as "<RowOrder>:<deleted>", in rowid order.
    QStringList rows()
    {
        // NULL in either column shows as "-", so a live row that was never marked deleted reads as
        // "0:-".
        TvStatement stmt = fContainer.Project()->Database()->Prepare(
            QStringLiteral("SELECT RowOrder, deleted FROM _LogFormats ORDER BY rowid"));
        QStringList result;
        while (stmt.Step())
            result << (stmt.ColumnIsNull(0) ? QStringLiteral("-") : QString::number(stmt.ColumnInt(0))) + QLatin1Char(':')
                          + (stmt.ColumnIsNull(1) ? QStringLiteral("-") : QString::number(stmt.ColumnInt(1)));
        return result;
    }

    TestDir fDir;
    TvLFProjectContainer fContainer;
};

TEST_F(Store, ANewStoreIsMadeWhenNeitherFileExists)
{
    int asked = 0;
    // Counts how often the container asks before making a new store; it must be asked once only.
    fContainer.setOnMakeNewKestraneLFDB([&](TvRadio *aSender) {
        EXPECT_EQ(aSender, &fContainer);
        ++asked;
    });
    // Neither the model file nor the store exists: a store is made with schema version 1, holding
    // no log formats, and the lock file is taken.
    fContainer.OpenKestraneFile(modelFile());
    EXPECT_EQ(asked, 1);
    ASSERT_TRUE(fContainer.ProjectIsOpen());
    EXPECT_EQ(fContainer.Project()->FileName(), storeFile());
    EXPECT_TRUE(QFile::exists(storeFile()));
    EXPECT_TRUE(QFile::exists(lockFile()));
    EXPECT_TRUE(formats().LogFormats().IsEmpty());
    TvStatement version = fContainer.Project()->Database()->Prepare(QStringLiteral("SELECT DBVersion FROM _DBInfo"));
    ASSERT_TRUE(version.Step());
    EXPECT_EQ(version.ColumnInt(0), 1);

    // Closing releases the lock file; reopening finds the store and does not ask again.
    fContainer.CloseProject();
    EXPECT_FALSE(QFile::exists(lockFile()));
    fContainer.OpenKestraneFile(modelFile());
    EXPECT_EQ(asked, 1) << "an existing store is opened as it is";
}

TEST_F(Store, TheOrderOfTheListSurvivesAReload)
{
    fContainer.OpenKestraneFile(modelFile());
    formats().AddLogFormat(QStringLiteral("A"));
    formats().AddLogFormat(QStringLiteral("B"));
    TvLogFormat *c = formats().AddLogFormat(QStringLiteral("C"));
    fillLogFormat(*c);
    // Moving C up twice: A, B, C becomes A, C, B and then C, A, B.
    formats().MoveLogFormatUp(c);
    formats().MoveLogFormatUp(c);
    fContainer.SaveProject();
    reopen();
    EXPECT_EQ(namesOf(formats()), QStringList({"C", "A", "B"}));
    // The rows keep their rowid order while RowOrder records the list positions 0 to 2; deleted
    // stays NULL.
    EXPECT_EQ(rows(), QStringList({"0:-", "1:-", "2:-"}));
    TvLogFormat *back = formats().LogFormats()[0];
    EXPECT_EQ(back->TemplateContainer().Templates()[0]->Columns()[0]->LookupTable(),
              back->LookupTableContainer().Tables()[0]);

    // Loading follows the stored order, whatever order the rows were written in.
    fContainer.Project()->Database()->Execute(QStringLiteral("UPDATE _LogFormats SET RowOrder = 2 - RowOrder"));
    reopen();
    EXPECT_EQ(namesOf(formats()), QStringList({"B", "A", "C"}));
}

TEST_F(Store, ARemovedLogFormatIsMarkedDeletedAndNotLoadedAgain)
{
    fContainer.OpenKestraneFile(modelFile());
    formats().AddLogFormat(QStringLiteral("A"));
    TvLogFormat *b = formats().AddLogFormat(QStringLiteral("B"));
    fContainer.SaveProject();
    // RemoveLogFormat returns 1 here and keeps B's row, marking it deleted instead.
    EXPECT_EQ(formats().RemoveLogFormat(b), 1);
    EXPECT_EQ(rows(), QStringList({"0:-", "1:1"}));
    reopen();
    EXPECT_EQ(namesOf(formats()), QStringList({"A"}));
    // The deleted row is still in the table; it is skipped when loading.
    EXPECT_EQ(rows().size(), 2);
}

TEST_F(Store, AStoreThatIsNotADatabaseFailsToOpenAndLeavesNothingOpen)
{
    // 4096 bytes of 'x' where the store should be.
    writeFile(storeFile(), QByteArray(4096, 'x'));
    try {
        fContainer.OpenKestraneFile(modelFile());
        FAIL() << "a file of garbage opened as a store";
    } catch (const EvPersistent &error) {
        EXPECT_EQ(error.Message(), QStringLiteral("Error opening file."));
    }
    EXPECT_FALSE(fContainer.ProjectIsOpen());
    // A failed open also releases the lock file it took.
    EXPECT_FALSE(QFile::exists(lockFile()));
}

TEST_F(Store, AStoreLockedByAnotherHolderFailsToOpen)
{
    fContainer.OpenKestraneFile(modelFile());
    fContainer.CloseProject();
    // A lock held by another holder, as another running program would hold it, makes the open fail
    // with that message.
    TvFileLock other(lockFile());
    try {
        fContainer.OpenKestraneFile(modelFile());
        FAIL() << "a locked store opened";
    } catch (const EvPersistent &error) {
        EXPECT_EQ(error.Message(), QStringLiteral("File locked externally."));
    }
    EXPECT_FALSE(fContainer.ProjectIsOpen());
}

TEST_F(Store, AStoreOfANewerSchemaIsRefusedAndLeftAsItIs)
{
    fContainer.OpenKestraneFile(modelFile());
    // A schema version above 1 is newer than this code reads.
    fContainer.Project()->Database()->Execute(QStringLiteral("UPDATE _DBInfo SET DBVersion = 2"));
    fContainer.CloseProject();
    EXPECT_THROW(fContainer.OpenKestraneFile(modelFile()), EvPersistent);
    EXPECT_FALSE(fContainer.ProjectIsOpen());
    TvSQLiteConnection raw;
    raw.Open(storeFile());
    TvStatement version = raw.Prepare(QStringLiteral("SELECT DBVersion FROM _DBInfo"));
    ASSERT_TRUE(version.Step());
    // The refused store is not rewritten: its schema version is still 2.
    EXPECT_EQ(version.ColumnInt(0), 2);
}

TEST_F(Store, ALiveRowThatCannotBeReadFailsTheWholeLoad)
{
    fContainer.OpenKestraneFile(modelFile());
    formats().AddLogFormat(QStringLiteral("A"));
    fContainer.SaveProject();
    // Two bytes are not a log-format record; one live row that cannot be read fails the whole
    // open.
    fContainer.Project()->Database()->Execute(QStringLiteral("UPDATE _LogFormats SET Data = x'0102'"));
    fContainer.CloseProject();
    EXPECT_THROW(fContainer.OpenKestraneFile(modelFile()), EvPersistent);
    EXPECT_FALSE(fContainer.ProjectIsOpen());
}

// The older file of the first version: one log format's templates, frame dimensions and core
// diameters, without a record of the log format itself.
QByteArray olderModelV1()
{
    // The column carries its own list of codes; on conversion they become a lookup table named
    // after the column, as the test below checks.
    const QByteArray listColumn = RecordBytes(cls::TemplateColumn, 2, guidN(31))
                                      .str(QStringLiteral("Lith"))
                                      .str(QString())
                                      .u8(0)
                                      .u8(1)
                                      .u8(1)
                                      .raw(recordList({RecordBytes(cls::TemplateColumnValue, 1)
                                                           .str(QStringLiteral("GR"))
                                                           .str(QStringLiteral("Granite"))
                                                           .u8(0)
                                                           .i32(0)}));
    // A version-1 template: name, a colour, and its columns; the converted marker takes the name
    // and the colour.
    const QByteArray aTemplate = RecordBytes(cls::Template, 1, guidN(30))
                                     .str(QStringLiteral("Geology"))
                                     .u32(0x0000FF00)
                                     .raw(recordList({listColumn}));
    // A version-1 model record: templates, then frame dimensions, then an empty list of core
    // diameters.
    return RecordBytes(cls::KestraneModel, 1, guidN(1))
        .raw(RecordBytes(cls::TemplateContainer, 1).raw(recordList({aTemplate})))
        .raw(RecordBytes(cls::FrameDimContainer, 1)
                 .raw(recordList({RecordBytes(cls::FrameDim, 1, guidN(32)).str(QStringLiteral("Tray")).dbl(1).dbl(0.4).dbl(0.05)})))
        .raw(RecordBytes(cls::CoreDiamContainer, 1).i32(0));
}

TEST_F(Store, TheOlderFileIsConvertedWhileTheStoreIsMissing)
{
    // Only the older model file exists, so opening converts it into a new store.
    writeFile(modelFile(), olderModelV1());
    fContainer.OpenKestraneFile(modelFile());

    ASSERT_EQ(formats().LogFormats().Count(), 1);
    TvLogFormat *format = formats().LogFormats()[0];
    // The converted log format is named "Default" and gets this fixed GUID.
    EXPECT_EQ(format->Name(), QStringLiteral("Default"));
    EXPECT_EQ(format->IDGUID(), QUuid(QStringLiteral("{67B7D66C-752C-43E8-B66E-F752FF202121}")));
    EXPECT_EQ(format->FrameDimContainer().Frames()[0]->Name(), QStringLiteral("Tray"));
    ASSERT_EQ(format->DataMarkerContainer().Count(), 1);
    TvDataMarker *marker = format->DataMarkerContainer().DataMarkers()[0];
    EXPECT_EQ(marker->Name(), QStringLiteral("Geology"));
    // The template becomes a marker of type dmFree with the template's colour, and the template
    // keeps its column.
    EXPECT_EQ(marker->DataType(), TvDataMarker::dmFree);
    EXPECT_EQ(marker->Color(), 0x0000FF00u);
    ASSERT_EQ(format->LookupTableContainer().Count(), 1);
    TvLookupTable *table = format->LookupTableContainer().Tables()[0];
    EXPECT_EQ(table->Name(), QStringLiteral("Lith"));
    TvTemplateColumn *lith = format->TemplateContainer().Templates()[0]->Columns()[0];
    EXPECT_EQ(lith->LookupTable(), table);
    // The codes of the column are taken over into the new table, so "GR" passes the column's
    // check.
    EXPECT_TRUE(lith->PassesBasicValidityCheck(QStringLiteral("GR")));
    EXPECT_TRUE(QFile::exists(modelFile()));
    // The model file is left in place and the temporary store made during conversion is gone.
    EXPECT_FALSE(QFile::exists(fDir.File(QStringLiteral("Kestrane.Converting.LogFormats"))));

    // With the store in place the older file is not read again; without it, it is converted anew.
    formats().RemoveLogFormat(format);
    // The store now exists, so the older file is not read again and the removed log format stays
    // gone.
    reopen();
    EXPECT_TRUE(formats().LogFormats().IsEmpty());
    fContainer.CloseProject();
    // Without the store the older file is converted once more.
    QFile::remove(storeFile());
    fContainer.OpenKestraneFile(modelFile());
    EXPECT_EQ(formats().LogFormats().Count(), 1);
}

TEST_F(Store, AnOlderFileOfTheSecondVersionBringsItsTablesFirst)
{
    // A version-5 column with no codes of its own; it refers to its table by guidN(50).
    const QByteArray column = RecordBytes(cls::TemplateColumn, 5, guidN(31))
                                  .str(QStringLiteral("Lith"))
                                  .str(QString())
                                  .u8(0)
                                  .u8(0)
                                  .u8(1)
                                  .i32(0) // no codes of its own
                                  .u8(0)
                                  .u8(0)
                                  .guid(guidN(50));
    const QByteArray aTemplate = RecordBytes(cls::Template, 5, guidN(30))
                                     .str(QStringLiteral("Geology"))
                                     .u32(0)
                                     .u8(TvTemplate::dtPoint)
                                     .raw(recordList({column}))
                                     .guid({});
    // A version-2 model record brings its lookup tables ahead of the templates, so the column's
    // GUID resolves to the table "Rock".
    writeFile(modelFile(), RecordBytes(cls::KestraneModel, 2, guidN(1))
                               .raw(RecordBytes(cls::LookupTableContainer, 1)
                                        .raw(recordList({RecordBytes(cls::LookupTable, 1, guidN(50))
                                                             .str(QStringLiteral("Rock"))
                                                             .raw(recordList({RecordBytes(cls::TableValue, 1)
                                                                                  .str(QStringLiteral("GR"))
                                                                                  .str(QStringLiteral("Granite"))}))})))
                               .raw(RecordBytes(cls::TemplateContainer, 1).raw(recordList({aTemplate})))
                               .raw(RecordBytes(cls::FrameDimContainer, 1).i32(0))
                               .raw(RecordBytes(cls::CoreDiamContainer, 1).i32(0)));
    fContainer.OpenKestraneFile(modelFile());
    ASSERT_EQ(formats().LogFormats().Count(), 1);
    TvLogFormat *format = formats().LogFormats()[0];
    ASSERT_EQ(format->LookupTableContainer().Count(), 1);
    EXPECT_EQ(format->TemplateContainer().Templates()[0]->Columns()[0]->LookupTable()->Name(), QStringLiteral("Rock"));
    // The template's type dtPoint gives a marker of type dmPoint.
    EXPECT_EQ(format->DataMarkerContainer().DataMarkers()[0]->DataType(), TvDataMarker::dmPoint);
}

TEST_F(Store, AnOlderFileOfTheThirdVersionLosesItsDuplicates)
{
    TvLogFormat format;
    format.setIDGUID(guidN(40));
    format.setName(QStringLiteral("Site"));
    format.LookupTableContainer().AddTable(QStringLiteral("Rock"));
    format.LookupTableContainer().AddTable(QStringLiteral("Rock"));
    // A version-3 model record holds a log-format container; the log format in it has two tables
    // named "Rock".
    writeFile(modelFile(), RecordBytes(cls::KestraneModel, 3, guidN(1))
                               .raw(RecordBytes(cls::LogFormatContainer, 1).raw(recordList({format.SaveToBytes()}))));
    fContainer.OpenKestraneFile(modelFile());
    ASSERT_EQ(namesOf(formats()), QStringList({"Site"}));
    // Conversion folds the duplicate tables into one, as reading a container does.
    EXPECT_EQ(formats().LogFormats()[0]->LookupTableContainer().Count(), 1);
}

TEST_F(Store, AFailedConversionLeavesNoStoreBehind)
{
    QByteArray broken = olderModelV1();
    // Cutting the last 3 bytes makes the older file unreadable.
    broken.chop(3);
    writeFile(modelFile(), broken);
    EXPECT_THROW(fContainer.OpenKestraneFile(modelFile()), EvPersistent);
    EXPECT_FALSE(fContainer.ProjectIsOpen());
    EXPECT_FALSE(QFile::exists(storeFile()));
    // Neither a store nor a lock or temporary file is left: the folder holds the model file alone.
    EXPECT_EQ(QDir(fDir.Path()).entryList(QDir::Files), QStringList({"Kestrane.Model"}));

    // The model file restored whole, and with no store behind it, is converted on the next open.
    writeFile(modelFile(), olderModelV1());
    fContainer.OpenKestraneFile(modelFile());
    EXPECT_EQ(formats().LogFormats().Count(), 1) << "the next start converts the mended file";
}

TEST(StoreLocation, TheOlderFileLivesInTheProgramsFolderUnderRoamingData)
{
    // The older model file lies under the program's own folder in the roaming data location.
    EXPECT_TRUE(TvKestraneModel::getFileName().endsWith(QStringLiteral("/Quenhollow Kestrane 3/Kestrane.Model")));
}

} // namespace
