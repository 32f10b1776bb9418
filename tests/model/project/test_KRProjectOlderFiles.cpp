/*
 * Checks that a project opened from an older single-file record (versions 1 to 7) is turned into a
 * database at the same path, with the record's bytes kept beside it in Old/Old.Old. The fixture
 * builds one source project, and olderRecord serialises it in the field order of the version asked
 * for. writeOlderFile puts those bytes at Old/Old.Quenhollow, and openOlder opens and loads them
 * through a fresh project. Other tests feed LoadFromBytes directly, damage a record, or check how
 * a version 4 template record is matched against the store's log formats. The last test checks
 * CopyLogFormat on a project that is already open.
 */
#include "ProjectFixture.h"
#include "core/vekDepthLog.h"

#include <QDir>
#include <QFileInfo>

// Older projects were single files holding the project's record alone. These fixtures write that
// record field by field as each version laid it out; the parts are written by their own classes.
class OlderProjectFileTest : public KRProjectTest
{
protected:
    // Builds the single source project that every record is written from: one image, one core
    // block at 2.0 m, one path survey and one discrete interval, so each version's read-back has
    // something of every kind to check.
    OlderProjectFileTest()
    {
        fSource = makeProject();
        fSource->setFileName(fDir.File(QStringLiteral("Source/Source.Quenhollow")));
        fSourceMarker = fSource->LogFormat().DataMarkerContainer().AddDataMarker(QStringLiteral("Blocks"),
                                                                                  TvDataMarker::dmCoreBlock);
        const QString photo = fDir.File(QStringLiteral("Tray 1.jpg"));
        vWriteJPEG(photo);
        TvImage *image = fSource->ImageContainer().AddImage(photo);
        fSource->CoreBlockLog().PlaceCoreBlock(fSourceMarker, image, RvFPoint{4, 4}, true)->setCoreBlockDepthM(2.0);
        fSource->PathSurveyContainer().AddPathSurvey();
        TvDataMarker *veins = fSource->LogFormat().DataMarkerContainer().AddDataMarker(
            QStringLiteral("Veins"), TvDataMarker::dmDiscreteInterval);
        // Versions 1 and 2 write no discrete interval store, so this interval survives conversion
        // only from version 3 on.
        fSource->ItemLogs().DiscreteIntervalLog().PlaceInterval(veins, image, RvFPoint{8, 8});
    }

    // Fields that only later versions write. Left default, they give an empty archive name, a null
    // grid key and a zero collar.
    struct RvOlderFields
    {
        QString fArchiveName;
        QUuid fCollarGrid;
        RvVector fCollar;
        QByteArray fTemplates; // the template record of versions 1 to 4; an empty one when not given
    };

    QByteArray olderRecord(quint32 aVersion, const RvOlderFields &aFields = {}) const
    {
        TvMemoryStream s;
        s.WriteGUID(fSource->GetClassGUID());
        s.WriteUInt32(aVersion);
        s.WriteGUID(fSource->IDGUID());
        // From version 5 the whole log format is stored. Before that only the frame dims and a
        // template record were, and items named templates rather than markers.
        if (aVersion >= 5) {
            fSource->LogFormat().SaveToStream(s);
        } else {
            fSource->LogFormat().FrameDimContainer().SaveToStream(s);
            s.WriteBytes(aFields.fTemplates.isEmpty() ? emptyTemplateRecord() : aFields.fTemplates);
        }
        fSource->ImageContainer().SaveToStream(s);
        // Versions 1 to 3 held a depth log record at this point. An empty one (record version 1,
        // fresh key, count 0) fills its place.
        if (aVersion <= 3) {
            s.WriteGUID(TvDepthLog().GetClassGUID());
            s.WriteUInt32(1);
            s.WriteGUID(QUuid::createUuid());
            s.WriteInt32(0);
        }
        // The stores must follow in exactly this order. Swapping two would shift every later field
        // for the reader.
        for (TvLogKind kind : {TvLogKind::lkFreeItems, TvLogKind::lkSegments, TvLogKind::lkCoreBlocks,
                               TvLogKind::lkSpacers, TvLogKind::lkStructures, TvLogKind::lkPointItems,
                               TvLogKind::lkContIntervals})
            fSource->Log(kind).Storage().SaveToStream(s);
        if (aVersion >= 3)
            fSource->Log(TvLogKind::lkDiscreteIntervals).Storage().SaveToStream(s);
        fSource->PathSurveyContainer().SaveToStream(s);
        if (aVersion >= 6)
            s.WriteString(aFields.fArchiveName);
        if (aVersion >= 7) {
            s.WriteGUID(aFields.fCollarGrid);
            s.WriteDouble(aFields.fCollar.X);
            s.WriteDouble(aFields.fCollar.Y);
            s.WriteDouble(aFields.fCollar.Z);
        }
        // Version 2 and later end with 32 reserved bytes. They are counted back from the end in
        // the corrupt-count case, so they must stay last.
        if (aVersion >= 2)
            s.WriteBytes(QByteArray(32, '\x5A'));
        return s.Data();
    }

    // Writes a template container record (record version 2, fresh key): the table count and
    // tables, then the template count and templates. Records before version 5 embed it after the
    // frame dims.
    static QByteArray templateRecord(const QList<const TvLookupTable *> &aTables, const QList<const TvTemplate *> &aTemplates)
    {
        TvMemoryStream s;
        s.WriteGUID(TvProjectTemplateContainer(nullptr).GetClassGUID());
        s.WriteUInt32(2);
        s.WriteGUID(QUuid::createUuid());
        s.WriteInt32(qint32(aTables.size()));
        for (const TvLookupTable *table : aTables)
            table->SaveToStream(s);
        s.WriteInt32(qint32(aTemplates.size()));
        for (const TvTemplate *tmpl : aTemplates)
            tmpl->SaveToStream(s);
        return s.Data();
    }
    // Both counts are zero. olderRecord writes this whenever no template record is passed.
    static QByteArray emptyTemplateRecord() { return templateRecord({}, {}); }

    QString olderFile() const { return fDir.File(QStringLiteral("Old/Old.Quenhollow")); }
    void writeOlderFile(const QByteArray &aRecord) const
    {
        // The Old directory is made here, since nothing else creates it before the first write.
        QDir().mkpath(QFileInfo(olderFile()).path());
        writeFile(olderFile(), aRecord);
    }
    // OpenFile is the step that reads and converts an older record; the failure tests see it throw
    // on its own. Load then reads the converted project.
    std::unique_ptr<TvKRProject> openOlder() const
    {
        auto project = makeProject();
        project->setFileName(olderFile());
        project->OpenFile(olderFile());
        project->Load();
        return project;
    }

    std::unique_ptr<TvKRProject> fSource;
    // The "Blocks" core-block marker, which conversions from version 5 on must keep attached to
    // the block.
    TvDataMarker *fSourceMarker = nullptr;
};

TEST_F(OlderProjectFileTest, EveryVersionIsConvertedIntoADatabaseBesideTheOldFile)
{
    for (quint32 version = 1; version <= 7; ++version) {
        SCOPED_TRACE(version);
        const QByteArray record = olderRecord(version);
        writeOlderFile(record);
        auto project = openOlder();
        EXPECT_EQ(project->IDGUID(), fSource->IDGUID());
        ASSERT_EQ(project->ImageContainer().Count(), 1);
        EXPECT_EQ(project->ImageContainer().Images()[0]->Name(), QStringLiteral("Tray 1.jpg"));
        ASSERT_EQ(project->CoreBlockLog().Count(), 1);
        EXPECT_EQ(project->CoreBlockLog().Elements()[0]->CoreBlockDepthM(), 2.0);
        EXPECT_EQ(project->PathSurveyContainer().PathSurveys().Count(), 1);
        // Only records from version 3 on carry the discrete interval store.
        EXPECT_EQ(project->ItemLogs().DiscreteIntervalLog().Count(), version >= 3 ? 1 : 0);
        // Before version 5 the file held no log format: its items named templates, not markers.
        if (version >= 5) {
            EXPECT_EQ(project->LogFormat().IDGUID(), fSource->LogFormat().IDGUID());
            ASSERT_NE(project->CoreBlockLog().Elements()[0]->DataMarker(), nullptr);
            EXPECT_EQ(project->CoreBlockLog().Elements()[0]->DataMarker()->Name(), QStringLiteral("Blocks"));
        } else {
            // With no log format in the file, the expected name matches the file's base name.
            EXPECT_EQ(project->LogFormat().Name(), QStringLiteral("Old"));
        }
        // The exact record bytes move to Old.Old, while the file at the old path no longer holds
        // them: it has become the database.
        EXPECT_EQ(readFile(fDir.File(QStringLiteral("Old/Old.Old"))), record);
        EXPECT_NE(readFile(olderFile()), record);
    }
}

TEST_F(OlderProjectFileTest, ReadingTheRecordSetsArchiveNameAndCollarByVersion)
{
    // Added to the source's log format, which versions 5 to 7 serialise, so a version 7 collar key
    // can resolve to it.
    TvMapGrid *grid = fSource->LogFormat().MapGridContainer().AddMapGrid(QStringLiteral("Local"), RvVector{1, 2, 3}, 0.0);
    struct Case
    {
        quint32 fVersion;
        QString fStored;
        QString fExpected;
    };
    // An empty stored name falls back to "Old.zip" in every version. A stored name is kept only
    // from version 6, where it is written.
    for (const Case &c : {Case{5, {}, QStringLiteral("Old.zip")}, Case{6, {}, QStringLiteral("Old.zip")},
                          Case{6, QStringLiteral("Kept.zip"), QStringLiteral("Kept.zip")},
                          Case{7, {}, QStringLiteral("Old.zip")}}) {
        SCOPED_TRACE(c.fVersion);
        auto project = makeProject();
        project->setFileName(olderFile());
        project->LoadFromBytes(olderRecord(c.fVersion, {c.fStored, grid->IDGUID(), RvVector{7, 8, 9}, {}}));
        EXPECT_EQ(project->ArchiveName(), c.fExpected);
        // Only version 7 writes the grid key and collar (7, 8, 9); Y reads back as 8. Earlier
        // versions fall back to the standard grid.
        if (c.fVersion == 7) {
            EXPECT_EQ(project->CollarMapGrid()->Name(), QStringLiteral("Local"));
            EXPECT_EQ(project->CollarCoordinates().Y, 8.0);
        } else {
            EXPECT_EQ(project->CollarMapGrid(), project->LogFormat().MapGridContainer().StandardGrid());
        }
        EXPECT_EQ(project->ItemLogs().DiscreteIntervalLog().Count(), 1);
    }
}

TEST_F(OlderProjectFileTest, VersionFourTakesKeysFromTheFirstStoreLogFormatWithAllItsTemplates)
{
    TvLogFormat source;
    TvDataMarker *rock = source.DataMarkerContainer().AddDataMarker(QStringLiteral("Rock"), TvDataMarker::dmPoint);
    const TvTemplate *tmpl = source.TemplateContainer().AddTemplate(QStringLiteral("Rock"), rock);
    const TvLookupTable *lithology = source.LookupTableContainer().AddTable(QStringLiteral("Lithology"));

    // This first format in the store has a Rock marker but lacks the template, so it must be
    // passed over for the one after it.
    fStore.AddLogFormat(QStringLiteral("Without the template"))->DataMarkerContainer().AddDataMarker(
        QStringLiteral("Rock"), TvDataMarker::dmPoint);
    TvLogFormat *matching = fStore.CopyLogFormat(source);
    TvDataMarker *storeRock = matching->DataMarkerContainer().DataMarkers()[0];
    // Re-keying the copy's marker and table means that finding them later by these keys proves
    // they came from the store, not from the source.
    matching->ChangeDataMarkerIDGUID(storeRock, QUuid::createUuid());
    TvLookupTable *storeTable = matching->LookupTableContainer().Tables()[0];
    matching->ChangeLookupTableIDGUID(storeTable, QUuid::createUuid());
    // Same name, other kind: never matched.
    matching->DataMarkerContainer().AddDataMarker(QStringLiteral("Blocks"), TvDataMarker::dmSegment);

    // The project's template names a marker the file does not hold: reading makes one after it.
    TvLogFormat orphan;
    TvDataMarker *lost = orphan.DataMarkerContainer().AddDataMarker(QStringLiteral("Lost"), TvDataMarker::dmPoint);
    TvTemplate *projectTemplate = orphan.TemplateContainer().AddTemplate(QStringLiteral("Rock"), lost);
    // Sharing tmpl's key lets the project's template match the template in the store's second
    // format, even though it names another marker.
    projectTemplate->changeIDGUID(tmpl->IDGUID());
    writeOlderFile(olderRecord(4, {{}, {}, {}, templateRecord({lithology}, {projectTemplate})}));

    auto project = openOlder();
    EXPECT_EQ(project->LogFormat().Name(), QStringLiteral("Old"));
    EXPECT_FALSE(project->LogFormat().IDGUID().isNull());
    // The converted format gets a key of its own rather than reusing the store format's key.
    EXPECT_NE(project->LogFormat().IDGUID(), matching->IDGUID());
    TvDataMarker *marker = nullptr;
    ASSERT_TRUE(project->LogFormat().DataMarkerContainer().FindByIDGUID(storeRock->IDGUID(), marker));
    EXPECT_EQ(marker->Name(), QStringLiteral("Rock"));
    TvLookupTable *table = nullptr;
    EXPECT_TRUE(project->LogFormat().LookupTableContainer().FindByGUID(storeTable->IDGUID(), table));
    // The store's "Blocks" marker is a segment one. The result's "Blocks" must still be the
    // core-block kind the file's items need.
    for (const TvDataMarker *m : project->LogFormat().DataMarkerContainer().DataMarkers())
        if (m->Name() == QStringLiteral("Blocks")) {
            EXPECT_EQ(m->DataType(), TvDataMarker::dmCoreBlock);
        }
}

TEST_F(OlderProjectFileTest, AnEarlierOldFileIsReplaced)
{
    writeOlderFile(olderRecord(7));
    writeFile(fDir.File(QStringLiteral("Old/Old.Old")), "an earlier conversion");
    openOlder();
    // An existing Old.Old is overwritten with the new record's bytes.
    EXPECT_EQ(readFile(fDir.File(QStringLiteral("Old/Old.Old"))), olderRecord(7));
}

TEST_F(OlderProjectFileTest, UnreadableOlderFilesAreReportedAndLeftAsTheyWere)
{
    QByteArray corruptCount = olderRecord(6, {QStringLiteral("Name.zip"), {}, {}, {}});
    // The archive name's length, just before the 32 reserved bytes and the name's 16 UTF-16 bytes.
    const qsizetype countAt = corruptCount.size() - 32 - 16 - 4;
    // With "Name.zip", the name takes 8 UTF-16 units (16 bytes), so countAt = size − 32 − 16 − 4 =
    // size − 52. The four bytes there are overwritten.
    corruptCount.replace(countAt, 4, QByteArray("\xff\xff\xff\x7f", 4));
    QByteArray later = olderRecord(7);
    // Byte 16 follows the 16-byte class key, so it lies inside the version field; the case stands
    // for version 8.
    later[16] = 8;
    // The first 200 bytes, so the record ends part-way through its fields.
    QByteArray cut = olderRecord(7).left(200);
    struct Case
    {
        const char *fWhat;
        QByteArray fRecord;
    };
    for (const Case &c : {Case{"corrupt string count", corruptCount}, Case{"version 8", later}, Case{"cut short", cut}}) {
        SCOPED_TRACE(c.fWhat);
        writeOlderFile(c.fRecord);
        auto project = makeProject();
        project->setFileName(olderFile());
        EXPECT_THROW(project->OpenFile(olderFile()), EvException);
        // A refused record leaves no database open, the file byte for byte as it was, no Old.Old
        // and no other file in the directory.
        EXPECT_EQ(project->Database(), nullptr);
        EXPECT_EQ(readFile(olderFile()), c.fRecord);
        EXPECT_FALSE(QFileInfo::exists(fDir.File(QStringLiteral("Old/Old.Old"))));
        EXPECT_EQ(QDir(fDir.File(QStringLiteral("Old"))).entryList(QDir::Files), QStringList{"Old.Quenhollow"});
    }
}

TEST_F(OlderProjectFileTest, ADifferentClassIsLeftToTheDatabase)
{
    QByteArray record = olderRecord(7);
    // Flipping the first byte of the class key makes the record another class's.
    record[0] = char(record[0] ^ 0xFF);
    writeOlderFile(record);
    auto project = makeProject();
    project->setFileName(olderFile());
    EXPECT_THROW(project->OpenFile(olderFile()), EvException);
    // It is refused like the others, but the file is neither converted nor copied to Old.Old.
    EXPECT_EQ(readFile(olderFile()), record);
    EXPECT_FALSE(QFileInfo::exists(fDir.File(QStringLiteral("Old/Old.Old"))));
}

TEST_F(KRProjectTest, CopyLogFormatReKeysMarkersByTemplateAndRelinksElements)
{
    TvImage *a = addImage(QStringLiteral("A.jpg"));
    fProject->LogFormat().TemplateContainer().AddTemplate(QStringLiteral("Blocks"), fBlockMarker);
    fProject->CoreBlockLog().PlaceCoreBlock(fBlockMarker, a, RvFPoint{3, 3}, true);
    fProject->Save();

    TvLogFormat chosen;
    chosen.Clone(fProject->LogFormat());
    chosen.changeIDGUID(QUuid::createUuid());
    chosen.setName(QStringLiteral("Chosen"));
    TvDataMarker *theirs = chosen.DataMarkerContainer().DataMarkers()[0];
    // With both the format and its marker re-keyed, nothing can be matched by key; only the
    // "Blocks" template and names tie the marker to the block.
    chosen.ChangeDataMarkerIDGUID(theirs, QUuid::createUuid());

    fProject->CopyLogFormat(chosen);
    EXPECT_EQ(fProject->LogFormat().IDGUID(), chosen.IDGUID());
    EXPECT_EQ(fProject->LogFormat().Name(), QStringLiteral("Chosen"));
    ASSERT_EQ(fProject->CoreBlockLog().Count(), 1);
    const TvCoreBlock *block = fProject->CoreBlockLog().Elements()[0];
    ASSERT_NE(block->DataMarker(), nullptr);
    // The block must now point at the chosen format's marker, under its new key.
    EXPECT_EQ(block->DataMarker()->IDGUID(), theirs->IDGUID());
    EXPECT_EQ(block->Image(), fProject->ImageContainer().Images()[0]);
    EXPECT_EQ(fProject->ArchiveName(), QStringLiteral("Hole 7.zip"));

    fProject->Save();
    // Saving and reopening checks that the relinked marker key was written, not just changed in
    // memory.
    auto loaded = reopened();
    EXPECT_EQ(loaded->CoreBlockLog().Elements()[0]->DataMarker()->IDGUID(), theirs->IDGUID());
}
