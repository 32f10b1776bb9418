#include "ProjectFixture.h"
#include "FileFixtures.h"
#include "persistence/vekChangedElsewhere.h"
#include "persistence/vekWriteProbe.h"
#include "platform/vekZipFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <functional>

#include <sqlite3.h>
#include <unistd.h>

namespace {

QStringList columnsOf(TvDatabase &aDB, const QString &aTable)
{
    QStringList columns;
    TvStatement stmt = aDB.Prepare(QStringLiteral("PRAGMA table_info(%1)").arg(aTable));
    while (stmt.Step())
        columns << stmt.ColumnText(1);
    return columns;
}

QList<qint64> storedSchemaVersions(TvDatabase &aDB)
{
    QList<qint64> versions;
    TvStatement stmt = aDB.Prepare(QStringLiteral("SELECT DBVersion FROM _DBInfo"));
    while (stmt.Step())
        versions << stmt.ColumnInt(0);
    return versions;
}

// The Projects row as stored.
struct RvProjectsRow
{
    QUuid fProjectID;
    QByteArray fData;
    qint64 fVersion = 0;
    qint64 fRowOrder = 0;
    QUuid fLogFormatID;
    bool fDeletedIsNull = false;
};

RvProjectsRow projectsRow(TvDatabase &aDB)
{
    TvStatement stmt = aDB.Prepare(
        QStringLiteral("SELECT ProjectID, Data, Version, RowOrder, LogFormatID, deleted IS NULL FROM Projects"));
    EXPECT_TRUE(stmt.Step());
    return {aDB.ColumnGUID(stmt, 0), stmt.ColumnBlob(1), stmt.ColumnInt(2), stmt.ColumnInt(3),
            aDB.ColumnGUID(stmt, 4), stmt.ColumnInt(5) != 0};
}

void rewriteProjectsRow(const QString &aFileName, const QByteArray &aData, int aVersion)
{
    TvKRDatabase db;
    db.Open(aFileName);
    TvStatement stmt = db.Prepare(QStringLiteral("UPDATE Projects SET Data = @Data, Version = @Version"));
    stmt.BindBlob("@Data", aData);
    stmt.BindInt("@Version", aVersion);
    stmt.Step();
    db.Close();
}

template <typename F>
QString failureOf(F &&aWork)
{
    try {
        aWork();
    } catch (const EvException &e) {
        return e.Message();
    }
    return {};
}

} // namespace

// --- the database file -----------------------------------------------------------------------------

TEST_F(KRProjectTest, NewFileHasTheTwelveTablesEachWithDeletedAndSchemaVersionOne)
{
    TvDatabase &db = fProject->KRDatabase();
    const QStringList expected{QStringLiteral("_LogFormats"),   QStringLiteral("Projects"),
                               QStringLiteral("Images"),        QStringLiteral("FreeItems"),
                               QStringLiteral("Segments"),      QStringLiteral("CoreBlocks"),
                               QStringLiteral("Spacers"),       QStringLiteral("Structures"),
                               QStringLiteral("PointItems"),    QStringLiteral("ContIntervals"),
                               QStringLiteral("DiscIntervals"), QStringLiteral("PathSurveys")};
    EXPECT_EQ(TvKRDatabase::TableNames(), expected);
    for (const QString &table : expected) {
        const QStringList columns = columnsOf(db, table);
        ASSERT_GE(columns.size(), 5) << table.toStdString();
        EXPECT_EQ(columns.mid(1, 3), (QStringList{"Data", "Version", "RowOrder"})) << table.toStdString();
        EXPECT_EQ(columns.last(), QStringLiteral("deleted")) << table.toStdString();
        EXPECT_EQ(columns.count(QStringLiteral("deleted")), 1) << table.toStdString();
    }
    EXPECT_EQ(columnsOf(db, QStringLiteral("Images")),
              (QStringList{"ImageID", "Data", "Version", "RowOrder", "ProjectID", "deleted"}));
    EXPECT_EQ(columnsOf(db, QStringLiteral("Spacers")),
              (QStringList{"SpacerID", "Data", "Version", "RowOrder", "ProjectID", "ImageID", "deleted"}));
    EXPECT_EQ(storedSchemaVersions(db), QList<qint64>{1});

    fProject->CloseFile();
    fProject->OpenFile(projectFile());
    EXPECT_EQ(storedSchemaVersions(fProject->KRDatabase()), QList<qint64>{1});
    EXPECT_EQ(columnsOf(fProject->KRDatabase(), QStringLiteral("PathSurveys")).count(QStringLiteral("deleted")), 1);
}

TEST_F(KRProjectTest, SchemaNewerThanTheProgramIsRefusedAndTheDatabaseClosed)
{
    TvDatabase &db = fProject->KRDatabase();
    db.Execute(QStringLiteral("UPDATE _DBInfo SET DBVersion = 2"));
    fProject->CloseFile();
    const QByteArray before = readFile(projectFile());

    auto project = makeProject();
    project->setFileName(projectFile());
    try {
        project->OpenFile(project->getFileName());
        FAIL() << "a newer schema was opened";
    } catch (const EvPersistent &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("later than"))) << e.Message().toStdString();
    }
    EXPECT_EQ(project->Database(), nullptr);
    EXPECT_EQ(readFile(projectFile()), before);
}

TEST_F(KRProjectTest, OpeningAFileThatDoesNotExistFailsAndCreatesNothing)
{
    auto project = makeProject();
    const QString missing = fDir.File(QStringLiteral("Elsewhere/Missing.Quenhollow"));
    project->setFileName(missing);
    EXPECT_EQ(failureOf([&] { project->OpenFile(missing); }),
              QStringLiteral("Error opening file.\n\nThe file \"%1\" does not exist.").arg(QDir::toNativeSeparators(missing)));
    EXPECT_FALSE(QFileInfo::exists(missing));
    EXPECT_EQ(project->Database(), nullptr);
    EXPECT_EQ(failureOf([&] { project->Load(); }), QStringLiteral("Database file not open."));
}

// A file chosen to open that holds no project, or a damaged one, is refused plainly and left as it
// was to the byte, with nothing made, rolled back or left beside it: opened for writing, another
// program's database would gain every project table; merely looked at as SQLite opens files, one in
// write-ahead-log mode gains its log and index beside it, and one with a hot journal is rolled back.
// The readers of a file's project ID and photograph names leave it alike.
TEST_F(KRProjectTest, AFileThatIsNoProjectOrIsDamagedIsRefusedUntouched)
{
    fProject->Save();
    fProject->CloseFile();
    const QByteArray project = readFile(projectFile());
    const auto database = [&](const QString &aSQL) {
        const QString scratch = fDir.File(QStringLiteral("scratch.db"));
        writeForeignDatabase(scratch);
        {
            TvSQLiteConnection db;
            db.Open(scratch);
            db.Execute(aSQL);
        }
        return readFile(scratch);
    };
    const auto walDatabase = [&] {
        const QString scratch = fDir.File(QStringLiteral("scratch-wal.db"));
        writeForeignWalDatabase(scratch);
        return readFile(scratch);
    };
    // Another program's database of a few pages, killed in the middle of a transaction.
    const auto withHotJournal = [&](const QString &aSetUp) -> std::pair<QByteArray, QByteArray> {
        const QString scratch = fDir.File(QStringLiteral("scratch-hot.db"));
        const QString crashed = fDir.File(QStringLiteral("crashed/crashed.db"));
        writeForeignDatabase(scratch);
        {
            TvSQLiteConnection db;
            db.Open(scratch);
            db.Execute(aSetUp + QStringLiteral(" WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
                                               "3000) INSERT INTO Samples (Depth, Note) SELECT i, printf('%.80d', i) FROM n;"));
        }
        copyWithHotJournal(scratch, QStringLiteral("UPDATE Samples SET Note = printf('%.120d', Id); DELETE FROM Samples WHERE Id % 3 = 0;"),
                           crashed);
        return {readFile(crashed), readFile(crashed + QStringLiteral("-journal"))};
    };
    const QString notAProject = QStringLiteral("is not a project of this program");
    const auto [hotForeign, hotForeignJournal] = withHotJournal({});
    const auto [hotLookalike, hotLookalikeJournal] = withHotJournal(QStringLiteral("CREATE TABLE Images (ImageID, Data);"));
    const struct
    {
        const char *fName;
        QByteArray fContents;
        QByteArray fJournal;
        QString fSays;
    } files[] = {
        {"Notes", QByteArray("These are field notes, not a project.").repeated(20), {}, notAProject},
        {"Empty", QByteArray(), {}, QStringLiteral("is empty: it is not a project")},
        {"Another program's database", writeForeignDatabase(fDir.File(QStringLiteral("foreign.db"))), {}, notAProject},
        {"A database with one of the project's tables",
         database(QStringLiteral("CREATE TABLE Images (ImageID, Data); INSERT INTO Images VALUES (1, x'00');")), {},
         notAProject},
        {"Another program's database in write-ahead-log mode", walDatabase(), {}, notAProject},
        {"Another program's database with a hot journal", hotForeign, hotForeignJournal, notAProject},
        {"A database with one of the project's tables and a hot journal", hotLookalike, hotLookalikeJournal, notAProject},
        {"Cut short", project.left(project.size() / 2), {}, QStringLiteral("is damaged: open a backup")},
    };
    for (const auto &[name, contents, journal, says] : files) {
        SCOPED_TRACE(name);
        const QString folder = fDir.File(QString::fromUtf8(name));
        const QString file = folder + QLatin1Char('/') + QString::fromUtf8(name) + QStringLiteral(".Quenhollow");
        writeFile(file, contents);
        if (!journal.isEmpty())
            writeFile(file + QStringLiteral("-journal"), journal);
        const QMap<QString, QByteArray> before = filesIn(folder);
        auto opened = makeProject();
        opened->setFileName(file);
        try {
            opened->OpenFile(file);
            ADD_FAILURE() << "opened";
        } catch (const EvFileRefused &e) {
            EXPECT_TRUE(e.Message().contains(says)) << e.Message().toStdString();
            EXPECT_TRUE(e.Message().contains(u'"' + QDir::toNativeSeparators(file) + u'"'))
                << "names the file in quotes, as every message does: " << e.Message().toStdString();
        }
        EXPECT_EQ(opened->Database(), nullptr);
        EXPECT_EQ(failureOf([&] { opened->Load(); }), QStringLiteral("Database file not open."));
        opened.reset();
        EXPECT_EQ(filesIn(folder), before) << "the file or its journal changed, or something was left beside it";
        EXPECT_TRUE(TvKRProject::ReadProjectIDFromFile(file).isNull());
        EXPECT_EQ(TvKRProject::ReadImageNamesFromFile(file), QStringList{});
        EXPECT_EQ(filesIn(folder), before) << "reading the project ID or the photograph names left a trace";
    }
}

// A file that the user may not read, chosen to open: refused in plain words that name it, as a
// condition of the world, not the program's fault. Root may read every file, so the leave to do so
// is taken from the test while it opens the file.
TEST_F(KRProjectTest, AFileThatMayNotBeReadIsRefusedNamingIt)
{
    fProject->CloseFile();
    ASSERT_TRUE(QFile::setPermissions(projectFile(), QFileDevice::WriteOwner));
    const auto readable = qScopeGuard([&] { QFile::setPermissions(projectFile(), QFileDevice::ReadOwner | QFileDevice::WriteOwner); });
    auto opened = makeProject();
    opened->setFileName(projectFile());
    {
        const WithoutReadingEverything asAnyUser;
        try {
            opened->OpenFile(projectFile());
            ADD_FAILURE() << "opened";
        } catch (const EvFileRefused &e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Error opening file.\n\nThe file \"%1\" cannot be read: Permission denied. "
                                                  "Ask for the right to read it, or open a copy that you may read.")
                                       .arg(QDir::toNativeSeparators(projectFile())));
            EXPECT_TRUE(e.IsConditionOfTheWorld());
        }
    }
    EXPECT_EQ(opened->Database(), nullptr);
}

// A project whose save was cut off by a crash has a hot journal beside it, which a read-only look
// cannot get past: the project is rolled back to its last save and opens.
TEST_F(KRProjectTest, AProjectLeftWithAHotJournalOpensAsLastSaved)
{
    addImage(QStringLiteral("A.jpg"));
    fProject->Save();
    fProject->CloseFile();
    const QString crashed = fDir.File(QStringLiteral("Crashed/Hole 7.Quenhollow"));
    {
        // A writer in the middle of a transaction, its journal spilled: copied now, file and
        // journal are what a crash leaves.
        TvSQLiteConnection writer;
        writer.Open(projectFile());
        writer.Execute(QStringLiteral("PRAGMA cache_size = 2; BEGIN; UPDATE Images SET Data = zeroblob(20000); "
                                      "UPDATE Projects SET Data = zeroblob(20000); DELETE FROM _LogFormats;"));
        ASSERT_TRUE(QFileInfo::exists(projectFile() + QStringLiteral("-journal")));
        QDir().mkpath(QFileInfo(crashed).path());
        ASSERT_TRUE(QFile::copy(projectFile(), crashed));
        ASSERT_TRUE(QFile::copy(projectFile() + QStringLiteral("-journal"), crashed + QStringLiteral("-journal")));
    }
    auto loaded = reopened(crashed);
    ASSERT_EQ(loaded->ImageContainer().Count(), 1);
    EXPECT_EQ(loaded->ImageContainer().Images()[0]->Name(), QStringLiteral("A.jpg"));
}

TEST_F(KRProjectTest, FileNameGivesFolderAndNameAndMakesTheFolder)
{
    auto project = makeProject();
    project->setFileName(fDir.File(QStringLiteral("a/b/Hole.1.Quenhollow")));
    EXPECT_EQ(project->Name(), QStringLiteral("Hole.1"));
    EXPECT_EQ(project->FilePath(), QDir::cleanPath(fDir.File(QStringLiteral("a/b"))));
    EXPECT_EQ(project->getFileName(), QDir::cleanPath(fDir.File(QStringLiteral("a/b/Hole.1.Quenhollow"))));
    EXPECT_TRUE(QFileInfo(project->FilePath()).isDir());
    EXPECT_EQ(project->ImageContainer().ProjectPath(), project->FilePath());
}

// --- the project's row, saving and loading ---------------------------------------------------------

TEST_F(KRProjectTest, ProjectsRowHoldsIndicesCollarAndLogFormat)
{
    addImage(QStringLiteral("A.jpg"));
    addImage(QStringLiteral("B.jpg"));
    fProject->ImageContainer().setActiveImageIdx(1);
    TvMapGrid *grid = fProject->LogFormat().MapGridContainer().AddMapGrid(QStringLiteral("Mine grid"),
                                                                          RvVector{1000, 2000, 0}, 0.0);
    fProject->PathSurveyContainer().AddPathSurvey();
    fProject->PathSurveyContainer().AddPathSurvey();
    fProject->PathSurveyContainer().setActivePathSurveyIdx(1);
    fProject->SetCollarCoordinates(RvVector{12.5, -3.25, 410.0}, grid);
    fProject->Save();

    const RvProjectsRow row = projectsRow(fProject->KRDatabase());
    EXPECT_EQ(row.fProjectID, fProject->IDGUID());
    EXPECT_EQ(row.fVersion, 7);
    EXPECT_EQ(row.fRowOrder, -1);
    EXPECT_EQ(row.fLogFormatID, fProject->LogFormat().IDGUID());
    EXPECT_TRUE(row.fDeletedIsNull);
    ASSERT_EQ(row.fData.size(), 80);
    TvMemoryStream data(row.fData);
    EXPECT_EQ(data.ReadInt32(), 1);
    EXPECT_EQ(data.ReadInt32(), 1);
    data.ReadBytes(32);
    EXPECT_EQ(data.ReadGUID(), grid->IDGUID());
    EXPECT_EQ(data.ReadDouble(), 12.5);
    EXPECT_EQ(data.ReadDouble(), -3.25);
    EXPECT_EQ(data.ReadDouble(), 410.0);
}

TEST_F(KRProjectTest, SavedProjectLoadsBackWhole)
{
    TvImage *a = addImage(QStringLiteral("A.jpg"));
    addImage(QStringLiteral("B.jpg"));
    fProject->ImageContainer().setActiveImageIdx(1);
    fProject->CoreBlockLog().PlaceCoreBlock(fBlockMarker, a, RvFPoint{10, 10}, true)->setCoreBlockDepthM(3.5);
    fProject->CoreBlockLog().AddDepth(5, 6.5);
    fProject->SegmentLog().PlaceSegment(fSegmentMarker, a, RvFPoint{20, 10});
    TvMapGrid *grid = fProject->LogFormat().MapGridContainer().AddMapGrid(QStringLiteral("Mine grid"),
                                                                          RvVector{1000, 2000, 0}, 0.0);
    fProject->PathSurveyContainer().AddPathSurvey()->setName(QStringLiteral("Gyro"));
    fProject->SetCollarCoordinates(RvVector{5, 6, 7}, grid);
    fProject->Save();

    auto loaded = reopened();
    EXPECT_EQ(loaded->IDGUID(), fProject->IDGUID());
    EXPECT_EQ(loaded->Name(), QStringLiteral("Hole 7"));
    EXPECT_EQ(loaded->LogFormat().IDGUID(), fProject->LogFormat().IDGUID());
    EXPECT_EQ(loaded->LogFormat().Name(), QStringLiteral("Format"));
    ASSERT_EQ(loaded->ImageContainer().Count(), 2);
    EXPECT_EQ(loaded->ImageContainer().Images()[0]->Name(), QStringLiteral("A.jpg"));
    EXPECT_EQ(loaded->ImageContainer().getActiveImageIdx(), 1);
    ASSERT_EQ(loaded->CoreBlockLog().Count(), 2);
    EXPECT_EQ(loaded->SegmentLog().Count(), 1);
    EXPECT_EQ(loaded->SegmentLog().Elements()[0]->Image(), loaded->ImageContainer().Images()[0]);
    EXPECT_EQ(loaded->SegmentLog().Elements()[0]->DataMarker()->Name(), QStringLiteral("Core"));
    ASSERT_EQ(loaded->PathSurveyContainer().PathSurveys().Count(), 1);
    EXPECT_EQ(loaded->PathSurveyContainer().PathSurveys()[0]->Name(), QStringLiteral("Gyro"));
    EXPECT_EQ(loaded->CollarMapGrid()->Name(), QStringLiteral("Mine grid"));
    EXPECT_EQ(loaded->CollarCoordinates().Z, 7.0);
    const RvVector std = loaded->PathSurveyContainer().PathSurveys()[0]->StdGridCollarPosition();
    EXPECT_EQ(std.X, grid->GridToStandard(RvVector{5, 6, 7}).X);
    // A project loaded from its database has no archive name until one is given.
    EXPECT_TRUE(loaded->ArchiveName().isEmpty());
}

// Every logged element takes its number in core order, but the end of a discrete interval: the
// interval is numbered by its start.
TEST_F(KRProjectTest, EveryElementIsNumberedButTheEndOfADiscreteInterval)
{
    TvDataMarkerContainer &markers = fProject->LogFormat().DataMarkerContainer();
    TvDataMarker *samples = markers.AddDataMarker(QStringLiteral("Samples"), TvDataMarker::dmPoint);
    TvDataMarker *veins = markers.AddDataMarker(QStringLiteral("Veins"), TvDataMarker::dmDiscreteInterval);
    TvKRItemLogs &logs = fProject->ItemLogs();
    TvImage *image = addImage(QStringLiteral("Tray 1.jpg"));
    fProject->CoreBlockLog().PlaceCoreBlock(fBlockMarker, image, {10, 100}, true)->setCoreBlockDepthM(2.0);
    std::vector<TvDiscreteInterval *> intervals;
    std::vector<TvPointItem *> points;
    // Logged from the bottom of the row up, so that core order is not the order of logging.
    for (int k = 3; k >= 0; --k) {
        const double x = 30 + 200.0 * k;
        TvSegment *s = fProject->SegmentLog().PlaceSegment(fSegmentMarker, image, {x, 100});
        s->setEndPoint({x + 150, 100});
        points.insert(points.begin(), logs.PointItemLog().PlacePointItem(samples, s, {x + 20, 100}));
        intervals.insert(intervals.begin(), logs.DiscreteIntervalLog().PlaceInterval(veins, s, {x + 110, 100}));
    }
    fProject->Core().DoFullCalculation();
    for (size_t i = 0; i < intervals.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(points[i]->ItemNumber(), int(i) + 1);
        EXPECT_EQ(intervals[i]->StartPoint().ItemNumber(), int(i) + 1);
        EXPECT_EQ(intervals[i]->EndPoint().ItemNumber(), 0);
    }
}

// Closing a project frees every element of every kind and every image, whether the project was
// logged in this session or loaded from its file, calculated or not since: nothing stays linked to
// what is gone (the sanitizers see any use of a freed element) and nothing is left behind.
TEST_F(KRProjectTest, ClosingAProjectFreesEveryElementAndImage)
{
    TvDataMarkerContainer &markers = fProject->LogFormat().DataMarkerContainer();
    const auto marker = [&](const char *aName, TvDataMarker::TvDataType aKind) {
        return markers.AddDataMarker(QString::fromLatin1(aName), aKind);
    };
    TvDataMarker *spacers = marker("Spacers", TvDataMarker::dmSpacer);
    TvDataMarker *samples = marker("Samples", TvDataMarker::dmPoint);
    TvDataMarker *joints = marker("Joints", TvDataMarker::dmStructure);
    TvDataMarker *lith = marker("Lith", TvDataMarker::dmContinuousInterval);
    TvDataMarker *veins = marker("Veins", TvDataMarker::dmDiscreteInterval);
    TvDataMarker *notes = marker("Notes", TvDataMarker::dmFree);
    TvKRItemLogs &logs = fProject->ItemLogs();
    for (int tray = 0; tray < 6; ++tray) {
        TvImage *image = addImage(QStringLiteral("Tray %1.jpg").arg(tray + 1));
        fProject->CoreBlockLog().PlaceCoreBlock(fBlockMarker, image, {10, 100}, true)->setCoreBlockDepthM(3.0 * tray);
        for (int k = 0; k < 5; ++k) {
            const double x = 30 + 200.0 * k;
            if (k == 2) {
                fProject->SpacerLog().PlaceSpacer(spacers, image, {x + 20, 100})->setLengthM(0.05);
                continue;
            }
            TvSegment *s = fProject->SegmentLog().PlaceSegment(fSegmentMarker, image, {x, 100});
            s->setEndPoint({x + 150, 100});
            logs.PointItemLog().PlacePointItem(samples, s, {x + 20, 100});
            logs.StructureLog().PlaceStructure(joints, s, {x + 50, 100});
            logs.ContIntervalLog().PlaceEndPoint(lith, s, {x + 80, 100});
            logs.DiscreteIntervalLog().PlaceInterval(veins, s, {x + 110, 100});
        }
        logs.PointItemLog().PlacePointItem(samples, image, {40, 400});
        logs.FreeItemLog().PlaceFreeItem(notes, {600, 300.0 + tray});
    }
    fProject->Core().DoFullCalculation();
    fProject->Save();

    const auto closeAndCheck = [](std::unique_ptr<TvKRProject> aProject) {
        FreedWatch watch;
        std::vector<const TvRadio *> watched;
        for (TvImageElement *element : aProject->Core().ImageElements())
            watched.push_back(element);
        for (TvImage *image : aProject->ImageContainer().Images())
            watched.push_back(image);
        ASSERT_GT(watched.size(), 100u);
        for (const TvRadio *radio : watched)
            watch.Watch(const_cast<TvRadio *>(radio));
        aProject.reset();
        for (const TvRadio *radio : watched)
            ASSERT_TRUE(watch.Freed(radio));
        EXPECT_EQ(watch.fFreed.size(), watched.size());
    };
    {
        SCOPED_TRACE("loaded from its file, not calculated");
        closeAndCheck(reopened());
    }
    {
        SCOPED_TRACE("loaded from its file and calculated");
        auto loaded = reopened();
        loaded->Core().DoFullCalculation();
        closeAndCheck(std::move(loaded));
    }
    {
        SCOPED_TRACE("as logged");
        closeAndCheck(std::move(fProject));
    }
}

// Every kind of element, with template values, on segments and off them, comes back from the file
// exactly as it was written: the same records in the same order, their template rows keeping their
// identity, and the same numbers and depths once the loaded project has calculated.
TEST_F(KRProjectTest, AProjectWithEveryKindOfElementLoadsBackExactlyAsSaved)
{
    TvImage *image = addImage(QStringLiteral("Tray 1.jpg"));
    TvImage *second = addImage(QStringLiteral("Tray 2.jpg"));
    TvDataMarkerContainer &markers = fProject->LogFormat().DataMarkerContainer();
    const auto marker = [&](const char *aName, TvDataMarker::TvDataType aKind) {
        return markers.AddDataMarker(QString::fromLatin1(aName), aKind);
    };
    TvTemplate *notesTemplate = nullptr;
    TvTemplateColumn *rock = nullptr;
    {
        TvDataMarker *samples = marker("Samples", TvDataMarker::dmPoint);
        notesTemplate = fProject->LogFormat().TemplateContainer().AddTemplate(QStringLiteral("Samples"), samples);
        rock = notesTemplate->AddColumn(TvTemplateColumn::atManual, QStringLiteral("Rock"), nullptr);
        fProject->CoreBlockLog().PlaceCoreBlock(fBlockMarker, image, {50, 100}, true)->setCoreBlockDepthM(3.0);
        fProject->CoreBlockLog().PlaceCoreBlock(fBlockMarker, image, {900, 100}, true)->setCoreBlockDepthM(3.9);
        fProject->CoreBlockLog().AddDepth(5, 9.0)->setDataMarker(fBlockMarker);
        TvSegment *upper = fProject->SegmentLog().PlaceSegment(fSegmentMarker, image, {100, 100});
        upper->setEndPoint({400, 100});
        TvSegment *lower = fProject->SegmentLog().PlaceSegment(fSegmentMarker, image, {500, 100});
        lower->setEndPoint({850, 100});
        fProject->SpacerLog().PlaceSpacer(marker("Spacers", TvDataMarker::dmSpacer), image, {450, 100});
        TvKRItemLogs &logs = fProject->ItemLogs();
        logs.PointItemLog().PlacePointItem(samples, lower, {700, 100})->TemplateRow().setValueAtCol(
            rock, QStringLiteral("Granite"));
        logs.PointItemLog().PlacePointItem(samples, upper, {150, 100})->TemplateRow().setValueAtCol(
            rock, QStringLiteral("Basalt, \"weathered\""));
        logs.PointItemLog().PlacePointItem(samples, second, {10, 10});
        TvDataMarker *joints = marker("Joints", TvDataMarker::dmStructure);
        logs.StructureLog().PlaceStructure(joints, upper, {300, 100});
        logs.StructureLog().PlaceStructure(joints, second, {20, 20});
        TvDataMarker *lith = marker("Lith", TvDataMarker::dmContinuousInterval);
        logs.ContIntervalLog().PlaceEndPoint(lith, upper, {200, 100});
        logs.ContIntervalLog().PlaceEndPoint(lith, lower, {600, 100});
        TvDataMarker *veins = marker("Veins", TvDataMarker::dmDiscreteInterval);
        logs.DiscreteIntervalLog().PlaceInterval(veins, upper, {250, 100});
        logs.DiscreteIntervalLog().PlaceInterval(veins, lower, {800, 100});
        TvDataMarker *notes = marker("Notes", TvDataMarker::dmFree);
        logs.FreeItemLog().PlaceFreeItem(notes, {600, 300});
        logs.FreeItemLog().PlaceFreeItem(notes, {100, 300});
    }
    fProject->Core().DoFullCalculation();
    fProject->Save();

    auto loaded = reopened();
    EXPECT_EQ(loaded->ImageContainer().SaveToBytes(), fProject->ImageContainer().SaveToBytes());
    using TvCountOf = int (*)(const TvKRProject &);
    const struct
    {
        const char *fWhat;
        TvLogKind fKind;
        TvCountOf fCountOf;
        int fCount;
    } logs[] = {
        {"free items", TvLogKind::lkFreeItems, [](const TvKRProject &p) { return p.ItemLogs().FreeItemLog().Count(); }, 2},
        {"segments", TvLogKind::lkSegments, [](const TvKRProject &p) { return p.SegmentLog().Count(); }, 2},
        {"core blocks", TvLogKind::lkCoreBlocks, [](const TvKRProject &p) { return p.CoreBlockLog().Count(); }, 3},
        {"spacers", TvLogKind::lkSpacers, [](const TvKRProject &p) { return p.SpacerLog().Count(); }, 1},
        {"structures", TvLogKind::lkStructures, [](const TvKRProject &p) { return p.ItemLogs().StructureLog().Count(); }, 2},
        {"point items", TvLogKind::lkPointItems, [](const TvKRProject &p) { return p.ItemLogs().PointItemLog().Count(); }, 3},
        {"continuous intervals", TvLogKind::lkContIntervals,
         [](const TvKRProject &p) { return p.ItemLogs().ContIntervalLog().Count(); }, 2},
        {"discrete intervals", TvLogKind::lkDiscreteIntervals,
         [](const TvKRProject &p) { return p.ItemLogs().DiscreteIntervalLog().Count(); }, 2},
    };
    for (const auto &log : logs) {
        SCOPED_TRACE(log.fWhat);
        EXPECT_EQ(log.fCountOf(*fProject), log.fCount);
        EXPECT_EQ(log.fCountOf(*loaded), log.fCount);
        EXPECT_EQ(loaded->Log(log.fKind).Storage().SaveToBytes(), fProject->Log(log.fKind).Storage().SaveToBytes());
    }

    // What the calculation gives the loaded project: the same item numbers and depths.
    // Items are linked to the very segment and image they were logged on, not just to their GUIDs.
    const auto figures = [](const TvKRProject &aProject) {
        std::vector<std::tuple<int, double, QUuid, QUuid, QUuid>> rows;
        const auto idOf = [](const TvPersistent *aLinked) { return aLinked ? aLinked->IDGUID() : QUuid(); };
        const auto add = [&](const TvCoreItem &aItem, const TvCoreInterval *aSegment) {
            rows.emplace_back(aItem.ItemNumber(), aItem.StdDepthM(), aItem.TemplateRow().IDGUID(), idOf(aSegment),
                              idOf(aItem.Image()));
        };
        for (const TvPointItem *point : aProject.ItemLogs().PointItemLog().Elements())
            add(*point, point->Segment());
        for (const TvStructure *structure : aProject.ItemLogs().StructureLog().Elements())
            add(*structure, structure->Segment());
        for (const TvContinuousIntervalEndPoint *end : aProject.ItemLogs().ContIntervalLog().Elements())
            add(*end, end->Segment());
        for (const TvCoreBlock *block : aProject.CoreBlockLog().Elements())
            rows.emplace_back(block->ItemNumber(), block->CoreBlockDepthM(), block->TemplateRow().IDGUID(), QUuid(),
                              idOf(block->Image()));
        return rows;
    };
    const auto expected = figures(*fProject);
    EXPECT_EQ(figures(*loaded), expected);
    int onSegments = 0;
    for (const auto &[number, depth, rowID, segmentID, imageID] : expected) {
        EXPECT_FALSE(rowID.isNull());
        onSegments += segmentID.isNull() ? 0 : 1;
    }
    EXPECT_EQ(onSegments, 5);

    // Once loaded, an image added is found by its GUID.
    const QString third = fDir.File(QStringLiteral("Tray 3.jpg"));
    vWriteJPEG(third);
    TvImage *added = loaded->ImageContainer().AddImage(third);
    ASSERT_NE(added, nullptr);
    TvImage *found = nullptr;
    EXPECT_TRUE(loaded->ImageContainer().FindImageByGUID(added->IDGUID(), found));
    EXPECT_EQ(found, added);
    EXPECT_EQ(loaded->ItemLogs().PointItemLog().Elements()[1]->TemplateRow().ValueAtCol(rock),
              QStringLiteral("Basalt, \"weathered\""));
}

TEST_F(KRProjectTest, ElementsWriteThroughToTheOpenDatabase)
{
    TvImage *a = addImage(QStringLiteral("A.jpg"));
    TvCoreBlock *block = fProject->CoreBlockLog().PlaceCoreBlock(fBlockMarker, a, RvFPoint{10, 10}, true);
    TvDataMarker *points =
        fProject->LogFormat().DataMarkerContainer().AddDataMarker(QStringLiteral("Points"), TvDataMarker::dmPoint);
    fProject->Save(); // the log format's row now names the new marker
    TvPointItem *point = fProject->ItemLogs().PointItemLog().PlacePointItem(points, a, RvFPoint{30, 10});
    EXPECT_FALSE(vReadRow(fProject->KRDatabase(), TvElementRows::CoreBlocks(), block->IDGUID()).fData.isEmpty());
    EXPECT_FALSE(vReadRow(fProject->KRDatabase(), TvElementRows::PointItems(), point->IDGUID()).fData.isEmpty());
    fProject->CloseFile();
    auto loaded = reopened();
    EXPECT_EQ(loaded->CoreBlockLog().Count(), 1);
    ASSERT_EQ(loaded->ItemLogs().PointItemLog().Count(), 1);
    EXPECT_EQ(loaded->ItemLogs().PointItemLog().Elements()[0]->DataMarker()->Name(), QStringLiteral("Points"));
    EXPECT_EQ(loaded->ImageContainer().Count(), 1);
}

TEST_F(KRProjectTest, AFailedSaveLeavesTheFileAsItWas)
{
    addImage(QStringLiteral("A.jpg"));
    fProject->Save();
    fProject->LogFormat().setName(QStringLiteral("Renamed"));
    fProject->ImageContainer().setActiveImageIdx(-1);
    fProject->PathSurveyContainer().AddPathSurvey();
    // The last step of the save fails: nothing written before it may stay.
    fProject->KRDatabase().Execute(QStringLiteral("DROP TABLE PathSurveys"));
    EXPECT_THROW(fProject->Save(), EvException);
    fProject->KRDatabase().Execute(QStringLiteral(
        "CREATE TABLE PathSurveys (PathSurveyID PRIMARY KEY NOT NULL, Data, Version, RowOrder, ProjectID, deleted)"));

    auto loaded = reopened();
    EXPECT_EQ(loaded->LogFormat().Name(), QStringLiteral("Format"));
    EXPECT_EQ(loaded->ImageContainer().getActiveImageIdx(), 0);
}

// A record refused half-way through a log: the records of that log written before it, the other
// logs and the project's own rows all stay as they were.
TEST_F(KRProjectTest, ARecordRefusedHalfWayThroughALogLeavesTheFileAsItWas)
{
    TvImage *image = addImage(QStringLiteral("A.jpg"));
    TvDataMarker *points =
        fProject->LogFormat().DataMarkerContainer().AddDataMarker(QStringLiteral("Points"), TvDataMarker::dmPoint);
    TvTemplate *samples = fProject->LogFormat().TemplateContainer().AddTemplate(QStringLiteral("Samples"), points);
    TvTemplateColumn *rock = samples->AddColumn(TvTemplateColumn::atManual, QStringLiteral("Rock"), nullptr);
    TvCoreBlock *block = fProject->CoreBlockLog().PlaceCoreBlock(fBlockMarker, image, RvFPoint{10, 10}, true);
    block->setCoreBlockDepthM(3.5);
    TvKRItemLogs &logs = fProject->ItemLogs();
    TvPointItem *first = logs.PointItemLog().PlacePointItem(points, image, RvFPoint{20, 10});
    TvPointItem *refused = logs.PointItemLog().PlacePointItem(points, image, RvFPoint{30, 10});
    first->TemplateRow().setValueAtCol(rock, QStringLiteral("Granite"));
    fProject->Save();

    fProject->LogFormat().setName(QStringLiteral("Renamed"));
    block->setCoreBlockDepthM(7.25);
    first->TemplateRow().setValueAtCol(rock, QStringLiteral("Basalt"));
    fProject->KRDatabase().Execute(
        QStringLiteral("CREATE TEMP TRIGGER Refuse BEFORE INSERT ON PointItems WHEN NEW.PointItemID = X'%1' "
                       "BEGIN SELECT RAISE(ABORT, 'refused'); END;")
            .arg(QString::fromLatin1(GUIDToBytes(refused->IDGUID()).toHex())));
    EXPECT_EQ(failureOf([&] { fProject->Save(); }), QStringLiteral("SQLite3 error: refused"));
    EXPECT_FALSE(fProject->KRDatabase().InTransaction());

    auto loaded = reopened();
    EXPECT_EQ(loaded->LogFormat().Name(), QStringLiteral("Format"));
    ASSERT_EQ(loaded->CoreBlockLog().Count(), 1);
    EXPECT_EQ(loaded->CoreBlockLog().Elements()[0]->CoreBlockDepthM(), 3.5);
    ASSERT_EQ(loaded->ItemLogs().PointItemLog().Count(), 2);
    TvPointItem *loadedFirst = nullptr;
    ASSERT_TRUE(loaded->ItemLogs().PointItemLog().FindByGUID(first->IDGUID(), loadedFirst));
    TvTemplateColumn *loadedRock = loaded->LogFormat().TemplateContainer().Templates()[0]->Columns()[0];
    EXPECT_EQ(loadedFirst->TemplateRow().ValueAtCol(loadedRock), QStringLiteral("Granite"));

    // With the refusal gone the same save goes through whole.
    fProject->KRDatabase().Execute(QStringLiteral("DROP TRIGGER Refuse;"));
    fProject->Save();
    EXPECT_EQ(reopened()->LogFormat().Name(), QStringLiteral("Renamed"));
}

// A new project's file gets its tables before its first save; a crash or a full disk between the two
// leaves no project row, and the file is still this program's own: it opens as an empty project.
TEST_F(KRProjectTest, EmptyProjectsTableLoadsAnEmptyProject)
{
    fProject->KRDatabase().Execute(QStringLiteral("DELETE FROM Projects"));
    auto loaded = reopened();
    EXPECT_EQ(loaded->ImageContainer().Count(), 0);
    EXPECT_EQ(loaded->CoreBlockLog().Count(), 0);
    EXPECT_EQ(loaded->PathSurveyContainer().PathSurveys().Count(), 0);
}

TEST_F(KRProjectTest, RowOfVersionSixKeepsIndicesAndLeavesTheCollarAtZero)
{
    addImage(QStringLiteral("A.jpg"));
    addImage(QStringLiteral("B.jpg"));
    fProject->PathSurveyContainer().AddPathSurvey();
    fProject->Save();
    fProject->CloseFile();
    TvMemoryStream data;
    data.WriteInt32(1);
    data.WriteInt32(0);
    data.WriteBytes(QByteArray(32, 'x'));
    data.WriteGUID(QUuid::createUuid()); // ignored below version 7
    data.WriteDouble(1);
    data.WriteDouble(2);
    data.WriteDouble(3);
    rewriteProjectsRow(projectFile(), data.Data(), 6);

    auto loaded = reopened();
    EXPECT_EQ(loaded->ImageContainer().getActiveImageIdx(), 1);
    EXPECT_EQ(loaded->PathSurveyContainer().getActivePathSurveyIdx(), 0);
    EXPECT_EQ(loaded->CollarMapGrid(), loaded->LogFormat().MapGridContainer().StandardGrid());
    EXPECT_EQ(loaded->CollarCoordinates().X, 0.0);
    EXPECT_EQ(loaded->CollarCoordinates().Z, 0.0);
}

TEST_F(KRProjectTest, UnknownCollarGridResetsTheCollarAndEverySurvey)
{
    fProject->PathSurveyContainer().AddPathSurvey();
    fProject->PathSurveyContainer().AddPathSurvey();
    fProject->Save();
    fProject->CloseFile();
    TvMemoryStream data;
    data.WriteInt32(-1);
    data.WriteInt32(-1);
    data.WriteBytes(QByteArray(32, '\0'));
    data.WriteGUID(QUuid::createUuid());
    data.WriteDouble(100);
    data.WriteDouble(200);
    data.WriteDouble(300);
    rewriteProjectsRow(projectFile(), data.Data(), 7);

    auto loaded = reopened();
    EXPECT_EQ(loaded->CollarMapGrid(), loaded->LogFormat().MapGridContainer().StandardGrid());
    EXPECT_EQ(loaded->CollarMapGridID(), loaded->CollarMapGrid()->IDGUID());
    EXPECT_EQ(loaded->CollarCoordinates().Y, 0.0);
    for (const TvPathSurvey *survey : loaded->PathSurveyContainer().PathSurveys())
        EXPECT_EQ(survey->StdGridCollarPosition().Z, 0.0);
}

TEST_F(KRProjectTest, DamagedProjectRowsAreRefused)
{
    fProject->CloseFile();
    struct Case
    {
        const char *fWhat;
        int fBytes;
        int fVersion;
    };
    for (const Case &c : {Case{"short of version 7", 79, 7}, Case{"short of version 6", 39, 6}, Case{"empty", 0, 7}}) {
        rewriteProjectsRow(projectFile(), QByteArray(c.fBytes, '\0'), c.fVersion);
        auto project = makeProject();
        project->setFileName(projectFile());
        project->OpenFile(projectFile());
        EXPECT_THROW(project->Load(), EvPersistent) << c.fWhat;
    }
}

TEST_F(KRProjectTest, MissingLogFormatRowIsRefused)
{
    fProject->KRDatabase().Execute(QStringLiteral("UPDATE _LogFormats SET deleted = 1"));
    fProject->CloseFile();
    auto project = makeProject();
    project->setFileName(projectFile());
    project->OpenFile(projectFile());
    EXPECT_TRUE(failureOf([&] { project->Load(); }).contains(QStringLiteral("log format")));
}

// --- save as, merge, backup, collar ----------------------------------------------------------------

TEST_F(KRProjectTest, SaveAsOntoItsOwnFileIsAPlainSave)
{
    addImage(QStringLiteral("A.jpg"));
    const QByteArray photo = readFile(fProject->ImageContainer().Images()[0]->getRawImageFileName());
    fProject->LogFormat().setName(QStringLiteral("Renamed"));
    fProject->SaveAs(projectFile());
    EXPECT_EQ(fProject->getFileName(), QDir::cleanPath(projectFile()));
    EXPECT_NE(fProject->Database(), nullptr);
    EXPECT_EQ(readFile(fProject->ImageContainer().Images()[0]->getRawImageFileName()), photo);
    EXPECT_EQ(reopened()->LogFormat().Name(), QStringLiteral("Renamed"));
}

TEST_F(KRProjectTest, SaveAsWritesANewProjectWithItsPhotographs)
{
    addImage(QStringLiteral("A.jpg"));
    const QString target = fDir.File(QStringLiteral("Copy/Hole 7 copy.Quenhollow"));
    fProject->SaveAs(target);
    EXPECT_EQ(fProject->Name(), QStringLiteral("Hole 7 copy"));
    EXPECT_NE(fProject->Database(), nullptr);
    EXPECT_TRUE(QFileInfo::exists(fDir.File(QStringLiteral("Copy/Raw/A.jpg"))));
    auto copy = reopened(target);
    EXPECT_EQ(copy->IDGUID(), fProject->IDGUID());
    EXPECT_EQ(copy->ImageContainer().Count(), 1);
    EXPECT_EQ(reopened()->ImageContainer().Count(), 1); // the old file stays
}

TEST_F(KRProjectTest, FailedSaveAsLosesNothing)
{
    addImage(QStringLiteral("A.jpg"));
    const QString blocked = fDir.File(QStringLiteral("Blocked"));
    writeFile(blocked, "a file where the folder would go");
    EXPECT_THROW(fProject->SaveAs(blocked + QStringLiteral("/New.Quenhollow")), EvException);
    EXPECT_EQ(fProject->getFileName(), QDir::cleanPath(projectFile()));
    EXPECT_NE(fProject->Database(), nullptr);
    EXPECT_EQ(reopened()->ImageContainer().Count(), 1);
}

// Two programs on one file by two names (a hard link; a share mounted twice is alike), each with its
// own lock file: what one of them committed is never written over by the other, whichever way the
// other writes, and the other is told so, in words that name the file and what keeps its work.
TEST_F(KRProjectTest, NothingIsWrittenOverWhatAnotherProgramCommittedThroughAnotherName)
{
    addImage(QStringLiteral("A.jpg"));
    addImage(QStringLiteral("B.jpg"));
    fProject->Save();
    fProject->CloseFile();
    const QString other = fDir.File(QStringLiteral("Hole 7/Other name.Quenhollow"));
    ASSERT_EQ(::link(QFile::encodeName(projectFile()).constData(), QFile::encodeName(other).constData()), 0);
    const QByteArray saved = readFile(projectFile());
    const auto names = [](const TvKRProject &aProject) {
        QStringList names;
        for (const TvImage *image : aProject.ImageContainer().Images())
            names << image->Name();
        return names;
    };
    const auto image = [](TvKRProject &aProject, const QString &aName) {
        for (TvImage *image : aProject.ImageContainer().Images())
            if (image->Name() == aName)
                return image;
        return static_cast<TvImage *>(nullptr);
    };
    const struct
    {
        const char *fHow;
        // Runs while the other program deletes A.jpg and commits: right away, or during a backup.
        bool fOtherCommitsDuringABackup;
        std::function<void(TvKRProject &)> fWrite;
    } writes[] = {
        {"a save", false, [](TvKRProject &aProject) { aProject.Save(); }},
        {"a save onto its own file by Save As", false, [&](TvKRProject &aProject) { aProject.SaveAs(other); }},
        {"a deletion written through", false, [&](TvKRProject &aProject) {
             aProject.ImageContainer().RemoveImage(image(aProject, QStringLiteral("B.jpg")), false);
         }},
        {"a save after a backup closed the file and opened it again", true, [](TvKRProject &aProject) { aProject.Save(); }},
    };
    for (const auto &[how, duringABackup, write] : writes) {
        SCOPED_TRACE(how);
        auto program = reopened(other);
        // The other program opens the file after this one has loaded it.
        std::unique_ptr<TvKRProject> otherProgram;
        const auto deleteAndCommit = [&] {
            otherProgram = reopened(projectFile());
            otherProgram->ImageContainer().RemoveImage(image(*otherProgram, QStringLiteral("A.jpg")), false);
            otherProgram->Save();
        };
        if (duringABackup) {
            vInstallWriteProbe([&](const QString &) {
                if (!otherProgram)
                    deleteAndCommit();
                return 0;
            });
            const auto noProbe = qScopeGuard([] { vInstallWriteProbe({}); });
            program->BackupToFile(fDir.File(QStringLiteral("Hole 7 backup.zip")), true);
            ASSERT_TRUE(otherProgram) << "the backup wrote nothing";
        } else {
            deleteAndCommit();
        }
        try {
            write(*program);
            ADD_FAILURE() << "written over the other program's work";
        } catch (const EvFileChangedElsewhere &e) {
            EXPECT_EQ(e.Message(),
                      QStringLiteral("The project \"%1\" was changed by another program since this program opened it, so "
                                     "nothing more is saved into it: that would undo the other program's work. To keep "
                                     "your work, save the project under a new name (File > Save As).")
                          .arg(QDir::toNativeSeparators(QDir::cleanPath(other))));
            EXPECT_TRUE(e.IsConditionOfTheWorld());
        }
        EXPECT_EQ(names(*reopened(projectFile())), QStringList{QStringLiteral("B.jpg")});
        EXPECT_THROW(program->Save(), EvFileChangedElsewhere) << "a second try";

        // Save As keeps this program's work, and it goes on in the new file.
        const QString kept = fDir.File(QStringLiteral("Kept/Hole 7 kept.Quenhollow"));
        program->SaveAs(kept, true);
        program->Save();
        EXPECT_EQ(names(*reopened(kept)), names(*program));
        EXPECT_EQ(names(*reopened(projectFile())), QStringList{QStringLiteral("B.jpg")});

        // The file back as it was for the next way of writing, under both its names.
        program.reset();
        otherProgram.reset();
        QFile::remove(kept);
        writeFile(projectFile(), saved);
        ASSERT_EQ(names(*reopened(other)), (QStringList{QStringLiteral("A.jpg"), QStringLiteral("B.jpg")}));
    }
}

// A program's own writes, and a file opened again or read anew, are no other program's commits.
TEST_F(KRProjectTest, ItsOwnWritesAndAFileReadAnewAreNoOtherProgramsChanges)
{
    addImage(QStringLiteral("A.jpg"));
    fProject->Save();
    fProject->Save();
    fProject->CloseFile();
    fProject->OpenFile(projectFile());
    fProject->Save();

    // Changed while this program had it closed, then read anew: what it holds is what is there.
    fProject->CloseFile();
    reopened()->Save();
    fProject->OpenFile(projectFile());
    fProject->Load();
    EXPECT_NO_THROW(fProject->Save());
    auto otherProgram = reopened();
    otherProgram->Save();
    fProject->Load();
    EXPECT_NO_THROW(fProject->Save());
}

TEST_F(KRProjectTest, MergeAddsMissingFrameDimensionsOnceAndTakesOverObjects)
{
    TvDataMarker *markerHere = fBlockMarker;
    TvDataMarker *pointsHere =
        fProject->LogFormat().DataMarkerContainer().AddDataMarker(QStringLiteral("Points"), TvDataMarker::dmPoint);
    auto other = makeProject();
    other->setFileName(fDir.File(QStringLiteral("Other/Other.Quenhollow")));
    other->LogFormat().Clone(fProject->LogFormat());
    TvFrameDim *tray = other->LogFormat().FrameDimContainer().AddFrame(QStringLiteral("HQ tray"), 1.5, 0.4, 0.05);
    for (const char *name : {"X.jpg", "Y.jpg"}) {
        const QString file = fDir.File(QString::fromLatin1(name));
        vWriteJPEG(file);
        other->ImageContainer().AddImage(file)->setFrameDim(tray);
    }
    TvDataMarker *marker = nullptr;
    ASSERT_TRUE(other->LogFormat().DataMarkerContainer().FindByIDGUID(markerHere->IDGUID(), marker));
    other->CoreBlockLog().PlaceCoreBlock(marker, other->ImageContainer().Images()[0], RvFPoint{5, 5}, true);
    other->PathSurveyContainer().AddPathSurvey();
    TvDataMarker *points = nullptr;
    ASSERT_TRUE(other->LogFormat().DataMarkerContainer().FindByIDGUID(pointsHere->IDGUID(), points));
    other->ItemLogs().PointItemLog().PlacePointItem(points, other->ImageContainer().Images()[1], RvFPoint{6, 6});

    const int framesBefore = fProject->LogFormat().FrameDimContainer().Count();
    fProject->MergeDataFrom(*other);
    EXPECT_EQ(fProject->LogFormat().FrameDimContainer().Count(), framesBefore + 1);
    TvFrameDim *added = nullptr;
    EXPECT_TRUE(fProject->LogFormat().FrameDimContainer().FindFrameDimByGUID(tray->IDGUID(), added));
    EXPECT_EQ(fProject->ImageContainer().Count(), 2);
    EXPECT_EQ(fProject->ImageContainer().Images()[1]->FrameDim(), added);
    EXPECT_EQ(fProject->CoreBlockLog().Count(), 1);
    EXPECT_EQ(fProject->PathSurveyContainer().PathSurveys().Count(), 1);
    ASSERT_EQ(fProject->ItemLogs().PointItemLog().Count(), 1);
    EXPECT_EQ(fProject->ItemLogs().PointItemLog().Elements()[0]->DataMarker(), pointsHere);
    EXPECT_EQ(fProject->ItemLogs().PointItemLog().Elements()[0]->Image(), fProject->ImageContainer().Images()[1]);

    auto loaded = reopened();
    EXPECT_EQ(loaded->ImageContainer().Count(), 2);
    EXPECT_EQ(loaded->CoreBlockLog().Count(), 1);
    EXPECT_EQ(loaded->ItemLogs().PointItemLog().Count(), 1);
}

TEST_F(KRProjectTest, MergingTheProjectsOwnFileIsRefused)
{
    addImage(QStringLiteral("A.jpg"));
    fProject->Save();
    auto same = reopened();
    same->CloseFile();
    EXPECT_THROW(fProject->MergeDataFrom(*same), EvPersistent);
    EXPECT_THROW(fProject->MergeDataFrom(*fProject), EvPersistent);
    EXPECT_EQ(fProject->ImageContainer().Count(), 1);
}

TEST_F(KRProjectTest, MergingTheSameProjectTwiceAddsNothingTheSecondTime)
{
    addImage(QStringLiteral("A.jpg"));
    const TvDataMarker *pointsHere =
        fProject->LogFormat().DataMarkerContainer().AddDataMarker(QStringLiteral("Points"), TvDataMarker::dmPoint);
    fProject->Save();
    auto other = makeProject();
    other->setFileName(fDir.File(QStringLiteral("Other/Other.Quenhollow")));
    other->LogFormat().Clone(fProject->LogFormat());
    // The other project's own A.jpg is another tray: it comes in under a free name.
    QDir().mkpath(fDir.File(QStringLiteral("Other A")));
    vWriteJPEG(fDir.File(QStringLiteral("Other A/A.jpg")), 60, 30);
    TvImage *image = other->ImageContainer().AddImage(fDir.File(QStringLiteral("Other A/A.jpg")));
    TvDataMarker *blocks = nullptr;
    TvDataMarker *core = nullptr;
    ASSERT_TRUE(other->LogFormat().DataMarkerContainer().FindByIDGUID(fBlockMarker->IDGUID(), blocks));
    ASSERT_TRUE(other->LogFormat().DataMarkerContainer().FindByIDGUID(fSegmentMarker->IDGUID(), core));
    other->CoreBlockLog().PlaceCoreBlock(blocks, image, RvFPoint{5, 5}, true);
    other->CoreBlockLog().PlaceCoreBlock(blocks, image, RvFPoint{30, 5}, true);
    other->SegmentLog().PlaceSegment(core, image, RvFPoint{10, 5});
    TvDataMarker *points = nullptr;
    ASSERT_TRUE(other->LogFormat().DataMarkerContainer().FindByIDGUID(pointsHere->IDGUID(), points));
    for (float x : {12.0f, 18.0f, 24.0f})
        other->ItemLogs().PointItemLog().PlacePointItem(points, image, RvFPoint{x, 5});
    other->PathSurveyContainer().MakeNewPathSurvey(QStringLiteral("Gyro"), -60.0, 90.0);

    fProject->MergeDataFrom(*other);
    const QStringList raw = QDir(fDir.File(QStringLiteral("Hole 7/Raw"))).entryList(QDir::Files);
    EXPECT_EQ(raw, (QStringList{"A 1.jpg", "A.jpg"}));
    fProject->MergeDataFrom(*other);
    EXPECT_EQ(QDir(fDir.File(QStringLiteral("Hole 7/Raw"))).entryList(QDir::Files), raw);
    ASSERT_EQ(fProject->ImageContainer().Count(), 2);
    EXPECT_EQ(fProject->ImageContainer().Images()[1]->Name(), QStringLiteral("A 1.jpg"));
    EXPECT_EQ(fProject->SegmentLog().Count(), 1);
    EXPECT_EQ(fProject->ItemLogs().PointItemLog().Count(), 3);
    EXPECT_EQ(fProject->PathSurveyContainer().PathSurveys().Count(), 1);
    TvCoreBlockLog &merged = fProject->CoreBlockLog();
    ASSERT_EQ(merged.Count(), 2);
    EXPECT_EQ(merged.Elements()[0]->NextCoreBlock(), merged.Elements()[1]);
    EXPECT_EQ(merged.Elements()[1]->PrevCoreBlock(), merged.Elements()[0]);
    EXPECT_EQ(merged.Elements()[1]->NextCoreBlock(), nullptr);

    auto loaded = reopened();
    EXPECT_EQ(loaded->ImageContainer().Count(), 2);
    EXPECT_EQ(loaded->CoreBlockLog().Count(), 2);
    EXPECT_EQ(loaded->SegmentLog().Count(), 1);
    EXPECT_EQ(loaded->ItemLogs().PointItemLog().Count(), 3);
}

// Every row of every table of a project file, table by table in key order: what a merge left in it.
QStringList storedRows(const QString &aFileName)
{
    QStringList rows;
    sqlite3 *db = nullptr;
    const auto closer = qScopeGuard([&] { sqlite3_close(db); });
    if (sqlite3_open_v2(QFile::encodeName(aFileName).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return {QStringLiteral("cannot open")};
    for (const QString &table : TvKRDatabase::TableNames()) {
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(db, QStringLiteral("SELECT * FROM %1 ORDER BY 1").arg(table).toUtf8().constData(), -1, &stmt,
                           nullptr);
        while (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
            QString row = table;
            for (int c = 0; c < sqlite3_column_count(stmt); ++c)
                row += u'|' + QString::fromLatin1(QByteArray(static_cast<const char *>(sqlite3_column_blob(stmt, c)),
                                                              sqlite3_column_bytes(stmt, c))
                                                       .toHex());
            rows << row;
        }
        sqlite3_finalize(stmt);
    }
    return rows;
}

// What the merge step tests take in: two images (one that this project has too), two core blocks, a
// segment, a point item and a path survey, in a project of the same log format.
struct RvMergeSource
{
    std::unique_ptr<TvKRProject> fProject;
    int fObjects = 0;
};

class KRProjectMergeTest : public KRProjectTest
{
protected:
    RvMergeSource mergeSource()
    {
        addImage(QStringLiteral("A.jpg"));
        TvDataMarker *pointsHere =
            fProject->LogFormat().DataMarkerContainer().AddDataMarker(QStringLiteral("Points"), TvDataMarker::dmPoint);
        fProject->Save();
        RvMergeSource source{makeProject(), 0};
        TvKRProject &other = *source.fProject;
        other.setFileName(fDir.File(QStringLiteral("Other/Other.Quenhollow")));
        other.LogFormat().Clone(fProject->LogFormat());
        QDir().mkpath(fDir.File(QStringLiteral("Other camera")));
        vWriteJPEG(fDir.File(QStringLiteral("Other camera/A.jpg")), 60, 30);
        vWriteJPEG(fDir.File(QStringLiteral("Other camera/B.jpg")), 50, 30);
        TvImage *a = other.ImageContainer().AddImage(fDir.File(QStringLiteral("Other camera/A.jpg")));
        TvImage *b = other.ImageContainer().AddImage(fDir.File(QStringLiteral("Other camera/B.jpg")));
        TvDataMarker *blocks = nullptr;
        TvDataMarker *core = nullptr;
        EXPECT_TRUE(other.LogFormat().DataMarkerContainer().FindByIDGUID(fBlockMarker->IDGUID(), blocks));
        EXPECT_TRUE(other.LogFormat().DataMarkerContainer().FindByIDGUID(fSegmentMarker->IDGUID(), core));
        other.CoreBlockLog().PlaceCoreBlock(blocks, a, RvFPoint{5, 5}, true);
        other.CoreBlockLog().PlaceCoreBlock(blocks, b, RvFPoint{30, 5}, true);
        other.SegmentLog().PlaceSegment(core, a, RvFPoint{10, 5});
        TvDataMarker *points = nullptr;
        EXPECT_TRUE(other.LogFormat().DataMarkerContainer().FindByIDGUID(pointsHere->IDGUID(), points));
        other.ItemLogs().PointItemLog().PlacePointItem(points, b, RvFPoint{6, 6});
        other.PathSurveyContainer().MakeNewPathSurvey(QStringLiteral("Gyro"), -60.0, 90.0);
        source.fObjects = 2 + 2 + 1 + 1 + 1;
        return source;
    }
};

// A merge tells how far it has come a step at a time, through the sink it is given: a step for every
// image, element and path survey of the other project, then one for the save, each counted once and in
// order. Merging the same project again counts the objects it finds here by GUID all the same.
TEST_F(KRProjectMergeTest, AMergeReportsEveryObjectTakenInAndTheSaveAsSteps)
{
    const RvMergeSource source = mergeSource();
    for (const char *round : {"first merge", "the same project again"}) {
        SCOPED_TRACE(round);
        std::vector<std::pair<qint64, qint64>> heard;
        fProject->MergeDataFrom(*source.fProject, [&](qint64 aDone, qint64 aTotal) { heard.emplace_back(aDone, aTotal); });
        const qint64 steps = source.fObjects + 1;
        ASSERT_EQ(heard.size(), size_t(steps));
        for (qint64 i = 0; i < steps; ++i)
            EXPECT_EQ(heard[size_t(i)], std::make_pair(i + 1, steps));
    }
    EXPECT_EQ(fProject->ImageContainer().Count(), 3) << "A.jpg here, the other A.jpg under a free name, and B.jpg";
}

// The merge writes its rows inside one transaction, not a commit a row: the file it leaves holds
// every row taken in, exactly what saving the merged project writes, and opens as the merged project.
TEST_F(KRProjectMergeTest, TheFileAfterAMergeHoldsWhatSavingTheMergedProjectWrites)
{
    const RvMergeSource source = mergeSource();
    const QStringList before = storedRows(projectFile());
    fProject->MergeDataFrom(*source.fProject);
    const QStringList merged = storedRows(projectFile());
    EXPECT_GT(merged.size(), before.size());
    fProject->Save();
    EXPECT_EQ(storedRows(projectFile()), merged);
    EXPECT_FALSE(fProject->Database()->InTransaction());

    auto loaded = reopened();
    EXPECT_EQ(loaded->ImageContainer().Count(), 3);
    EXPECT_EQ(loaded->CoreBlockLog().Count(), 2);
    EXPECT_EQ(loaded->SegmentLog().Count(), 1);
    EXPECT_EQ(loaded->ItemLogs().PointItemLog().Count(), 1);
    EXPECT_EQ(loaded->PathSurveyContainer().PathSurveys().Count(), 1);
}

// Where this project holds two records of one GUID (a file written before GUIDs were kept apart), a
// merged record of that GUID is taken in by the first of them, the one every look-up by GUID finds;
// the second stays as it was, and no third is added.
TEST_F(KRProjectMergeTest, AMergedRecordIsTakenInByTheFirstRecordOfItsGUID)
{
    const RvMergeSource source = mergeSource();
    const TvPointItem *theirs = source.fProject->ItemLogs().PointItemLog().Elements()[0];
    TvImage *here = fProject->ImageContainer().Images()[0];
    TvDataMarker *points = nullptr;
    ASSERT_TRUE(fProject->LogFormat().DataMarkerContainer().FindByIDGUID(theirs->DataMarker()->IDGUID(), points));
    TvPointItemLog &log = fProject->ItemLogs().PointItemLog();
    TvPointItem *first = log.PlacePointItem(points, here, RvFPoint{40, 40});
    TvPointItem *second = log.PlacePointItem(points, here, RvFPoint{50, 50});
    first->changeIDGUID(theirs->IDGUID());
    second->changeIDGUID(theirs->IDGUID());

    fProject->MergeDataFrom(*source.fProject);
    ASSERT_EQ(log.Count(), 2);
    EXPECT_EQ(log.Elements()[0], first);
    EXPECT_EQ(log.Elements()[1], second);
    EXPECT_EQ(first->MarkerPosition().X, theirs->MarkerPosition().X) << "the first took the merged record in";
    EXPECT_EQ(first->MarkerPosition().Y, theirs->MarkerPosition().Y);
    EXPECT_EQ(first->Image()->Name(), QStringLiteral("B.jpg"));
    EXPECT_EQ(second->MarkerPosition().X, 50) << "the second was overwritten";
    EXPECT_EQ(second->MarkerPosition().Y, 50);
    EXPECT_EQ(second->Image(), here);
}

TEST_F(KRProjectTest, AMergeWhoseImageFindsNoFreeNameTakesNothingIn)
{
    addImage(QStringLiteral("A.jpg"));
    for (int n = 1; n <= 100; ++n)
        writeFile(fDir.File(QStringLiteral("Hole 7/Raw/A %1.jpg").arg(n)), "taken");
    auto other = makeProject();
    other->setFileName(fDir.File(QStringLiteral("Other/Other.Quenhollow")));
    TvFrameDim *tray = other->LogFormat().FrameDimContainer().AddFrame(QStringLiteral("HQ tray"), 1.5, 0.4, 0.05);
    other->ImageContainer().AddImage(fDir.File(QStringLiteral("A.jpg")))->setFrameDim(tray);
    other->PathSurveyContainer().AddPathSurvey();

    const int framesBefore = fProject->LogFormat().FrameDimContainer().Count();
    EXPECT_THROW(fProject->MergeDataFrom(*other), EvFile);
    EXPECT_EQ(fProject->LogFormat().FrameDimContainer().Count(), framesBefore);
    EXPECT_EQ(fProject->ImageContainer().Count(), 1);
    EXPECT_EQ(fProject->PathSurveyContainer().PathSurveys().Count(), 0);
}

TEST_F(KRProjectTest, CollarWithoutGridIsZeroInTheStandardGrid)
{
    TvPathSurvey *survey = fProject->PathSurveyContainer().AddPathSurvey();
    fProject->SetCollarCoordinates(RvVector{9, 9, 9}, nullptr);
    EXPECT_EQ(fProject->CollarMapGrid(), fProject->LogFormat().MapGridContainer().StandardGrid());
    EXPECT_EQ(fProject->CollarCoordinates().X, 0.0);
    EXPECT_EQ(fProject->CollarCoordinates().Y, 0.0);
    EXPECT_EQ(fProject->CollarCoordinates().Z, 0.0);
    EXPECT_EQ(survey->StdGridCollarPosition().X, 0.0);
}

TEST_F(KRProjectTest, ArchiveNameIsTheFileNameWithZip)
{
    fProject->setArchiveName(fDir.File(QStringLiteral("Backups/Hole 7 March.bak")));
    EXPECT_EQ(fProject->ArchiveName(), QStringLiteral("Hole 7 March.zip"));
    fProject->setArchiveName(QStringLiteral("Hole 7"));
    EXPECT_EQ(fProject->ArchiveName(), QStringLiteral("Hole 7.zip"));
}

class KRProjectBackupTest : public KRProjectTest
{
protected:
    KRProjectBackupTest()
    {
        addImage(QStringLiteral("A.jpg"));
        writeFile(fProject->FilePath() + QStringLiteral("/Notes.txt"), "notes");
        writeFile(fProject->FilePath() + QStringLiteral("/Another.Quenhollow"), "another project");
        // An earlier backup kept inside the project folder.
        QDir(fProject->FilePath()).mkpath(QStringLiteral("Backups"));
        writeFile(fProject->FilePath() + QStringLiteral("/Backups/Older.zip"), "older backup");
    }

    QStringList entries(const QString &aArchive) const
    {
        TvZipReader zip(aArchive);
        QStringList names;
        for (qint64 i = 0; i < zip.EntryCount(); ++i)
            if (!zip.EntryAt(i).fIsFolder)
                names << zip.EntryAt(i).fName;
        names.sort();
        return names;
    }
};

TEST_F(KRProjectBackupTest, WithoutRawFilesLeavesOutRawAndOtherProjectsButKeepsItsOwn)
{
    const QString archive = fProject->FilePath() + QStringLiteral("/Backups/Hole 7 backup.zip");
    fProject->BackupToFile(archive, false);
    EXPECT_EQ(entries(archive), (QStringList{"Hole 7.Quenhollow", "Notes.txt"}));
    EXPECT_EQ(fProject->ArchiveName(), QStringLiteral("Hole 7 backup.zip"));
    EXPECT_NE(fProject->Database(), nullptr);
}

TEST_F(KRProjectBackupTest, WithRawFilesLeavesOutOnlyOtherProjects)
{
    const QString archive = fDir.File(QStringLiteral("Hole 7 backup.zip"));
    fProject->BackupToFile(archive, true);
    EXPECT_EQ(entries(archive), (QStringList{"Backups/Older.zip", "Hole 7.Quenhollow", "Notes.txt", "Raw/A.jpg"}));
}

// A crash in the middle of a save leaves its unfinished copy (and the copy's database journal) beside
// the file; opening the project clears what belongs to it, and no backup packs such a copy.
TEST_F(KRProjectBackupTest, WhatASaveCutShortLeftIsClearedOnOpeningAndNeverBackedUp)
{
    const QString folder = fProject->FilePath();
    const QString own = fProject->getFileName();
    const QStringList leftOvers{own + QStringLiteral(".Ab3xQ9.tmp"), own + QStringLiteral(".Ab3xQ9.tmp-journal")};
    for (const QString &file : leftOvers)
        writeFile(file, "a save cut short");
    writeFile(folder + QStringLiteral("/Undistorted/A.jpg.k2LmPq.tmp"), "a picture cut short");
    const QStringList others{folder + QStringLiteral("/Another.Quenhollow.Ab3xQ9.tmp"),
                             folder + QStringLiteral("/Hole 7 draft.tmp.txt")};
    for (const QString &file : others)
        writeFile(file, "not this project's");

    const QString archive = folder + QStringLiteral("/Backups/Hole 7 backup.zip");
    fProject->BackupToFile(archive, false);
    for (const QString &name : entries(archive))
        EXPECT_FALSE(name.endsWith(QStringLiteral(".tmp")) || name.endsWith(QStringLiteral(".tmp-journal")))
            << name.toStdString();

    fProject->CloseFile();
    fProject->OpenFile(own);
    for (const QString &file : leftOvers)
        EXPECT_FALSE(QFileInfo::exists(file)) << file.toStdString();
    for (const QString &file : others)
        EXPECT_TRUE(QFileInfo::exists(file)) << file.toStdString();
    EXPECT_NE(fProject->Database(), nullptr);
}

TEST_F(KRProjectBackupTest, FailedBackupReopensTheDatabaseAndKeepsTheArchiveName)
{
    fProject->BackupToFile(fDir.File(QStringLiteral("A.zip")), false);
    const QString blocked = fDir.File(QStringLiteral("Blocked"));
    writeFile(blocked, "a file where the folder would go");
    EXPECT_THROW(fProject->BackupToFile(blocked + QStringLiteral("/B.zip"), false), EvException);
    EXPECT_NE(fProject->Database(), nullptr);
    EXPECT_EQ(fProject->ArchiveName(), QStringLiteral("A.zip"));
}
