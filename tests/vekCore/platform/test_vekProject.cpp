/*
 * Tests TvProject and TvProjectContainer with a small store type: TestStore keeps one note, writes
 * it to a stream, and stores that stream as a single row of the Stores table that
 * TestStoreDatabase creates. A container makes, opens, saves and closes stores. While a store is
 * open, its file is guarded by a companion lock file, named after it with "Lock$" added and held
 * through TvFileLock. ContainerWatcher listens to the container's transmissions and records
 * whether a project was open at each one, which is how the tests check the order of announcements.
 * Child-process roles let locking be checked between processes, including after a holder is
 * killed.
 */
#include "ChildProcess.h"
#include "TestSupport.h"

#include "persistence/vekDataMisc.h"
#include "platform/vekFileLock.h"
#include "platform/vekProject.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <functional>
#include <vector>

namespace {

// A small store in a file of its own: one row with a note.
class TestStoreDatabase final : public TvDatabase
{
public:
    // Schema version 1; upgradeDB only stamps it, and a file stamped with a higher version is
    // refused on opening, as the newer-schema case expects.
    int GetVersion() const override { return 1; }

protected:
    void doMakeTables() override
    {
        // IF NOT EXISTS makes creation harmless on a file that already has the table.
        Execute(QStringLiteral("CREATE TABLE IF NOT EXISTS Stores (StoreID PRIMARY KEY, Data, Version, RowOrder, deleted)"));
    }
    void upgradeDB() override { writeDBVersion(1); }
};

// Table name and key column that SaveRow and LoadRows use for the store's single row.
const TvRowTable kStores{QStringLiteral("Stores"), QStringLiteral("StoreID")};

class TestStore final : public TvProject
{
public:
    // Like the parts of a real model object, the store announces that it goes; while a container
    // closes it, nobody may hear that.
    ~TestStore() override { Transmit(); }

    // Identifies the class in its records; a row whose record fails this check is refused on load,
    // as the last failed-open case expects.
    QUuid GetClassGUID() const override { return QUuid(QStringLiteral("{5B0E3C2A-77D1-4B8E-9E51-0A6F2C41D7B3}")); }
    quint32 GetVersion() const override { return 1; }
    // setFileName puts this extension in place of whatever extension the given name had.
    QString GetFileExtension() const override { return QStringLiteral(".TestStore"); }

    QString fNote;

protected:
    std::unique_ptr<TvDatabase> makeDatabase() const override { return std::make_unique<TestStoreDatabase>(); }
    // The stream holds only the note; loading ignores the version argument.
    void doSaveToStream(TvStream &aStream) const override { WriteString(aStream, fNote); }
    void doLoadFromStream(TvStream &aStream, quint32) override { ReadString(aStream, fNote); }
    // Writes the whole store as one row whose StoreID is the store's IDGUID, as the replace test
    // checks through storeIDs.
    void doSaveToDB(TvDatabase *aDB) override { kStores.SaveRow(*aDB, *this, std::nullopt); }
    void doLoadFromDB(TvDatabase *aDB) override
    {
        // Each row found is streamed back into this same store, so with one row the store takes
        // its note from that row.
        kStores.LoadRows(*aDB, [this](const QUuid &, TvMemoryStream &aData) { LoadFromStream(aData); });
    }
};

class TestStoreContainer final : public TvProjectContainer<TestStore>
{
protected:
    std::unique_ptr<TestStore> makeProject() override { return std::make_unique<TestStore>(); }
};

// Records, for each transmission of the container it listens to, whether a project was open.
class ContainerWatcher
{
public:
    explicit ContainerWatcher(TestStoreContainer &aContainer)
    {
        // ProjectIsOpen is read at the moment each transmission arrives, so the list shows whether
        // the container announced before or after the project changed; aContainer is captured by
        // reference and must outlive the watcher.
        fRadio.SetOnReceive([this, &aContainer](TvRadio *) { fSeen.push_back(aContainer.ProjectIsOpen()); });
        fRadio.ListenTo(&aContainer);
    }
    std::vector<bool> fSeen;

private:
    // Declared after fSeen, so it is destroyed first and stops listening before the vector goes.
    TvRadio fRadio;
};

// Returns the message of an EvException that aAction throws, or an empty string when it finishes;
// other exception types pass through to the test.
QString messageOf(const std::function<void()> &aAction)
{
    try {
        aAction();
    } catch (const EvException &error) {
        return error.Message();
    }
    return {};
}

QByteArray contentOf(const QString &aFileName)
{
    QFile file(aFileName);
    // A missing or unreadable file gives an empty array, which still compares equal before and
    // after.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The name the tests expect for a lock file: the store file name with "Lock$" appended, matching
// what LockFileNameFor is checked to produce.
QString lockFileOf(const QString &aStoreFile) { return aStoreFile + QStringLiteral("Lock$"); }

// Makes a store file with a note and closes it again.
void makeStore(const QString &aFileName, const QString &aNote)
{
    // Destroying the container at return releases the store, so callers can open the file again
    // straight away.
    TestStoreContainer container;
    container.MakeNewProject(aFileName);
    container.Project()->fNote = aNote;
    container.SaveProject();
}

QStringList storeIDs(const QString &aFileName)
{
    // Reads the IDs straight through SQLite, bypassing the store; hex() turns each blob key into
    // upper-case hex text to compare with hexOf.
    TvSQLiteConnection db;
    db.Open(aFileName);
    TvStatement stmt = db.Prepare(QStringLiteral("SELECT hex(StoreID) FROM Stores"));
    QStringList ids;
    while (stmt.Step())
        ids.append(stmt.ColumnText(0));
    return ids;
}

// Upper-case hex of the GUID's bytes, matching SQLite's hex() output.
QString hexOf(const QUuid &aID) { return QString::fromLatin1(GUIDToBytes(aID).toHex().toUpper()); }

// --- roles of the second process ---

// Opens (or with "make", makes) a store, reports "opened <note>" or "failed <message>", and on an
// open store waits for a line from the parent before it closes it and reports "closed".
const ChildRole kHoldStore("hold-store", [](const QStringList &aArgs) {
    // The container lives for the whole role, so the store and its lock stay held while the child
    // waits for the parent's line.
    TestStoreContainer container;
    const QString failure = messageOf([&] {
        // A second argument of "make" creates the store; a missing or other second argument means
        // open.
        if (aArgs.value(1) == QLatin1String("make"))
            container.MakeNewProject(aArgs.value(0));
        else
            container.OpenProject(aArgs.value(0));
    });
    if (!failure.isEmpty()) {
        vChildReport(QStringLiteral("failed ") + failure);
        return 0;
    }
    vChildReport(QStringLiteral("opened ") + container.Project()->fNote);
    // Blocks until the parent writes a line; its content is ignored.
    vChildReadLine();
    container.CloseProject();
    vChildReport(QStringLiteral("closed"));
    return 0;
});

// Opens a store and dies without closing anything.
const ChildRole kDieHoldingStore("die-holding-store", [](const QStringList &aArgs) {
    TestStoreContainer container;
    container.OpenProject(aArgs.value(0));
    vChildReport(QStringLiteral("opened"));
    ::kill(::getpid(), SIGKILL);
    // Not reached, because the kill cannot be caught; the lock file stays on disk with no live
    // holder, and the parent sees -1.
    return 1;
});

// Reports "ready", waits for the parent's go, then takes and lets go of one lock file many times.
// While holding it, it creates a marker file that must not exist: two holders at once would find
// each other's marker.
const ChildRole kContendForLock("contend-for-lock", [](const QStringList &aArgs) {
    const QString lockName = aArgs.value(0);
    const QByteArray marker = QFile::encodeName(aArgs.value(1));
    const int rounds = aArgs.value(2).toInt();
    vChildReport(QStringLiteral("ready"));
    vChildReadLine();
    int held = 0;
    for (int round = 0; round < rounds; ++round) {
        // The lock lives for one round, so it is released at the end of each round. A refusal
        // arrives as EvPersistent and skips the round without counting it.
        std::unique_ptr<TvFileLock> lock;
        try {
            lock = std::make_unique<TvFileLock>(lockName);
        } catch (const EvPersistent &) {
            continue;
        }
        // O_CREAT | O_EXCL fails when the marker already exists, which with the lock working would
        // mean another holder's marker is present.
        const int handle = ::open(marker.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
        if (handle < 0) {
            vChildReport(QStringLiteral("overlap"));
            return 1;
        }
        ::close(handle);
        // The marker is unlinked while the lock is still held, since the lock is destroyed only at
        // the end of the loop body.
        ++held;
        ::unlink(marker.constData());
    }
    // held counts the successful rounds; the parent checks only the prefix, because how the rounds
    // split among the contenders varies.
    vChildReport(QStringLiteral("held %1").arg(held));
    return 0;
});

class ProjectTest : public ::testing::Test
{
protected:
    // Defaults to Core.TestStore inside this test's folder.
    QString storeFile(const QString &aName = QStringLiteral("Core")) const
    {
        return fDir.File(aName + QStringLiteral(".TestStore"));
    }
    TestDir fDir;
};

} // namespace

// --- file names ---

TEST_F(ProjectTest, FileNameKeepsFolderAndNameAndPutsTheClassExtensionBack)
{
    // setFileName replaces only what follows the last dot of the file name, leaves dots in folder
    // names alone and collapses a doubled slash; for example, "My.Store.TestStore" gives the name
    // "My.Store", and "Trays.Other" gives "Trays".
    struct Case
    {
        QString fGiven;
        QString fFolder;
        QString fName;
    };
    const QString data = fDir.File(QStringLiteral("Data"));
    const Case cases[] = {
        {data + QStringLiteral("/My.Store.TestStore"), data, QStringLiteral("My.Store")},
        {data + QStringLiteral("/Plain"), data, QStringLiteral("Plain")},
        {data + QStringLiteral("/Deeper/Trays.Other"), data + QStringLiteral("/Deeper"), QStringLiteral("Trays")},
        {data + QStringLiteral("//Doubled.TestStore"), data, QStringLiteral("Doubled")},
        {data + QStringLiteral("/with.dot/NoExtension"), data + QStringLiteral("/with.dot"),
         QStringLiteral("NoExtension")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fGiven.toStdString());
        TestStore store;
        store.setFileName(c.fGiven);
        EXPECT_EQ(store.FilePath(), c.fFolder);
        EXPECT_EQ(store.Name(), c.fName);
        const QString fileName = c.fFolder + QLatin1Char('/') + c.fName + QStringLiteral(".TestStore");
        EXPECT_EQ(store.FileName(), fileName);
        EXPECT_EQ(store.LockFileNameFor(store.FileName()), fileName + QStringLiteral("Lock$"));
        EXPECT_TRUE(QDir(c.fFolder).exists()) << "the folder is made with its parents";
    }
}

TEST_F(ProjectTest, FileNameWithoutAFolderFails)
{
    TestStore store;
    EXPECT_THROW(store.setFileName(QStringLiteral("Loose.TestStore")), EvFile);
}

// Renaming an open store closes its database and lock file first, and the store transmits exactly
// once for the change; loading afterwards fails because no file is open.
TEST_F(ProjectTest, SettingTheFileNameClosesTheFileAndTransmitsOnce)
{
    TestStore store;
    store.setFileName(storeFile());
    // OpenFile takes the lock as well, so there is a lock file to watch disappear.
    store.OpenFile(store.FileName());
    ASSERT_TRUE(QFile::exists(lockFileOf(storeFile())));
    int heard = 0;
    TvRadio listener;
    listener.SetOnReceive([&](TvRadio *) { ++heard; });
    listener.ListenTo(&store);

    store.setFileName(storeFile(QStringLiteral("Other")));

    EXPECT_EQ(heard, 1);
    EXPECT_FALSE(store.Database()->IsOpen());
    EXPECT_FALSE(QFile::exists(lockFileOf(storeFile()))) << "closing lets go of the lock and deletes its file";
    EXPECT_EQ(store.Name(), QStringLiteral("Other"));
    EXPECT_EQ(messageOf([&] { store.Load(); }), QStringLiteral("Database file not open."));
}

// --- the lock file ---

TEST_F(ProjectTest, LockFileIsExclusiveAndDeletedWhenReleased)
{
    // A second TvFileLock on the same name is refused even within one process, and the refusal
    // leaves the holder's file on disk; once the first lock is destroyed, the file is gone and the
    // name can be taken again.
    const QString lockName = fDir.File(QStringLiteral("Store.TestStoreLock$"));
    {
        TvFileLock lock(lockName);
        EXPECT_TRUE(QFile::exists(lockName));
        EXPECT_EQ(messageOf([&] { TvFileLock second(lockName); }), QStringLiteral("File locked externally."));
        EXPECT_TRUE(QFile::exists(lockName)) << "a refused taker must not delete the holder's file";
    }
    EXPECT_FALSE(QFile::exists(lockName));
    EXPECT_NO_THROW(TvFileLock again(lockName));
}

// When the lock file cannot be created, here because its folder is missing, OpenFile reports the
// same message as a held lock, and the store keeps neither a lock nor a lock file name.
TEST_F(ProjectTest, LockFileThatCannotBeCreatedReadsAsLockedExternally)
{
    TestStore store;
    EXPECT_EQ(messageOf([&] { store.OpenFile(fDir.File(QStringLiteral("missing/Store.TestStore"))); }),
              QStringLiteral("File locked externally."));
    EXPECT_FALSE(store.HoldsFileLock());
    EXPECT_TRUE(store.LockFileName().isEmpty());
}

// --- the container's sequences and what its listeners hear ---

TEST(ProjectContainer, OperationsTransmitOnceEachAndLeaveNothingBlocked)
{
    using Step = std::function<void(TestStoreContainer &, const QString &aStoreFile)>;
    // fBefore runs before the watcher is attached, so only the transmissions caused by fAction are
    // recorded.
    struct Case
    {
        const char *fName;
        Step fBefore;
        Step fAction;
        std::vector<bool> fSeen; // whether a project was open, at each transmission heard
        QString fFailure;
        bool fOpenAfter;
    };
    const Step nothing = [](TestStoreContainer &, const QString &) {};
    const Step openStore = [](TestStoreContainer &aContainer, const QString &aStoreFile) {
        makeStore(aStoreFile, QStringLiteral("note"));
        aContainer.OpenProject(aStoreFile);
    };
    // Leaves plain text where the store file goes; it serves both as a file that is no database
    // and as a plain file blocking a folder of that name.
    const Step notADatabase = [](TestStoreContainer &, const QString &aStoreFile) {
        writeFile(aStoreFile, "plain text, no database");
    };
    const auto secondStore = [](const QString &aStoreFile) {
        return QFileInfo(aStoreFile).path() + QStringLiteral("/Second.TestStore");
    };
    // Closing transmits once with nothing open. Making or opening transmits once after any old
    // project is closed and once after the new one is open. A failed attempt transmits once with
    // nothing open, and saving transmits nothing.
    const Case cases[] = {
        {"close with none open", nothing, [](auto &c, auto &) { c.CloseProject(); }, {false}, {}, false},
        {"close an open store", openStore, [](auto &c, auto &) { c.CloseProject(); }, {false}, {}, false},
        {"make new", nothing, [](auto &c, auto &f) { c.MakeNewProject(f); }, {false, true}, {}, true},
        {"open", [](auto &, auto &f) { makeStore(f, QStringLiteral("note")); },
         [](auto &c, auto &f) { c.OpenProject(f); }, {false, true}, {}, true},
        {"make another while one is open", openStore,
         [&](auto &c, auto &f) { c.MakeNewProject(secondStore(f)); }, {false, true}, {}, true},
        {"save", openStore, [](auto &c, auto &) { c.SaveProject(); }, {}, {}, true},
        {"open a file that is no database", notADatabase, [](auto &c, auto &f) { c.OpenProject(f); }, {false},
         QStringLiteral("Error opening file."), false},
        {"make new where the folder cannot be made", notADatabase,
         [](auto &c, auto &f) { c.MakeNewProject(f + QStringLiteral("/Inside.TestStore")); }, {false},
         QStringLiteral("Cannot create folder"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fName);
        TestDir dir;
        const QString storeFile = dir.File(QStringLiteral("Core.TestStore"));
        TestStoreContainer container;
        c.fBefore(container, storeFile);
        ContainerWatcher watcher(container);

        const QString failure = messageOf([&] { c.fAction(container, storeFile); });

        // Failures are matched by prefix, since the folder message continues with details; an
        // empty expected failure means the action must not throw.
        EXPECT_EQ(failure.left(c.fFailure.size()), c.fFailure);
        EXPECT_EQ(failure.isEmpty(), c.fFailure.isEmpty());
        EXPECT_EQ(watcher.fSeen, c.fSeen);
        EXPECT_EQ(container.ProjectIsOpen(), c.fOpenAfter);
        EXPECT_EQ(container.Project() != nullptr, c.fOpenAfter);
        // A TvRadio made afterwards must be blocked neither from sending nor from receiving, so
        // any silencing the container applies during an operation has been lifted, even after a
        // failure.
        EXPECT_FALSE(container.TransmitterIsBlocked());
        TvRadio bystander;
        EXPECT_FALSE(bystander.TransmitterIsBlocked() || bystander.ReceiverIsBlocked()) << "the mesh is left silenced";
    }
}

// While the container closes the store, the store's destructor transmits. A view listening to the
// store must not hear this, and the container's listener hears only the single transmission after
// the project is gone.
TEST_F(ProjectTest, ClosingSilencesEveryRadioWhileTheStoreIsFreed)
{
    TestStoreContainer container;
    container.MakeNewProject(storeFile());
    int storeHeard = 0;
    TvRadio storeView;
    storeView.SetOnReceive([&](TvRadio *) { ++storeHeard; });
    storeView.ListenTo(container.Project());
    ContainerWatcher watcher(container);

    container.CloseProject();

    EXPECT_EQ(storeHeard, 0) << "the store's farewell reached a view during the teardown";
    EXPECT_EQ(watcher.fSeen, std::vector<bool>{false});
    EXPECT_FALSE(QFile::exists(lockFileOf(storeFile())));
}

// --- opening and making files ---

TEST_F(ProjectTest, OpeningKeepsTheFileLockedWhileOpenAndReadsTheStore)
{
    makeStore(storeFile(), QStringLiteral("Tray 4, box 2"));
    TestStoreContainer container;
    container.OpenProject(storeFile());

    EXPECT_EQ(container.Project()->fNote, QStringLiteral("Tray 4, box 2"));
    EXPECT_EQ(container.Project()->LockFileName(), lockFileOf(storeFile()));
    EXPECT_TRUE(QFile::exists(lockFileOf(storeFile())));
    // The lock works per file rather than per process, so a second container in this same process
    // is refused too.
    TestStoreContainer second;
    EXPECT_EQ(messageOf([&] { second.OpenProject(storeFile()); }), QStringLiteral("File locked externally."));
    EXPECT_FALSE(second.ProjectIsOpen());
    EXPECT_TRUE(QFile::exists(lockFileOf(storeFile()))) << "the refused opener deleted the holder's lock file";

    container.CloseProject();
    EXPECT_FALSE(QFile::exists(lockFileOf(storeFile())));
}

TEST_F(ProjectTest, FailedOpeningLeavesTheFileAsItWasAndNoLockBehind)
{
    struct Case
    {
        const char *fName;
        std::function<void(const QString &)> fMake;
        QString fMessage;
    };
    // The three ways a file may fail to open: SQLite cannot read it, its recorded schema version
    // is above GetVersion, or its row cannot be loaded as a TestStore. In each case, the open must
    // fail without leaving a lock file and without changing the file.
    const Case cases[] = {
        {"no database at all", [](const QString &f) { writeFile(f, "Depth 12.5 m, not a database\n"); },
         QStringLiteral("Error opening file.")},
        {"a schema newer than ours",
         [](const QString &f) {
             TvSQLiteConnection db;
             db.Open(f);
             // Records schema version 7, above the 1 that this store's database reports.
             db.Execute(QStringLiteral("CREATE TABLE _DBInfo (DBVersion); INSERT INTO _DBInfo VALUES (7);"));
         },
         QStringLiteral("later than this program can read")},
        {"a store row that is no record of ours",
         [](const QString &f) {
             makeStore(f, QStringLiteral("note"));
             TvSQLiteConnection db;
             db.Open(f);
             // Replaces every row's Data with bytes that do not load as a TestStore.
             db.Execute(QStringLiteral("UPDATE Stores SET Data = x'00112233445566778899AABBCCDDEEFF0100000000'"));
         },
         QStringLiteral("Error loading class TestStore, Class GUID mismatch.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fName);
        TestDir dir;
        const QString file = dir.File(QStringLiteral("Core.TestStore"));
        c.fMake(file);
        const QByteArray before = contentOf(file);
        TestStoreContainer container;

        EXPECT_THAT(messageOf([&] { container.OpenProject(file); }).toStdString(),
                    ::testing::HasSubstr(c.fMessage.toStdString()));

        EXPECT_FALSE(container.ProjectIsOpen());
        EXPECT_FALSE(QFile::exists(lockFileOf(file)));
        EXPECT_TRUE(contentOf(file) == before) << "a failed open changed the file";
    }
}

// Making a new store with a different extension still targets Core.TestStore and starts the file
// over: the row inserted by hand is gone, only the new store's row remains, and the old note is
// not read back.
TEST_F(ProjectTest, MakingANewStoreReplacesAnExistingFile)
{
    makeStore(storeFile(), QStringLiteral("old"));
    {
        TvSQLiteConnection db;
        db.Open(storeFile());
        // An extra row with another ID, which must not survive the replacement.
        db.Execute(QStringLiteral("INSERT INTO Stores (StoreID, Data) VALUES (x'01', x'02')"));
    }
    TestStoreContainer container;
    container.MakeNewProject(fDir.File(QStringLiteral("Core.Whatever")));
    const QUuid newID = container.Project()->IDGUID();
    EXPECT_EQ(container.Project()->FileName(), storeFile());
    container.CloseProject();

    EXPECT_EQ(storeIDs(storeFile()), QStringList{hexOf(newID)});
    container.OpenProject(storeFile());
    // The new store's note was never set, so it reads back empty rather than "old".
    EXPECT_EQ(container.Project()->fNote, QString());
}

// --- two processes ---

TEST_F(ProjectTest, ASecondProcessIsRefusedUntilTheFirstCloses)
{
    // While a child holds the store open, both opening and making in this process are refused,
    // each with one transmission with nothing open. The refused make must leave the child's file
    // as it was.
    makeStore(storeFile(), QStringLiteral("kept"));
    ChildProcess holder(QStringLiteral("hold-store"), {storeFile()});
    ASSERT_EQ(holder.NextReport(), QStringLiteral("opened kept"));

    TestStoreContainer container;
    ContainerWatcher watcher(container);
    EXPECT_EQ(messageOf([&] { container.OpenProject(storeFile()); }), QStringLiteral("File locked externally."));
    EXPECT_EQ(messageOf([&] { container.MakeNewProject(storeFile()); }), QStringLiteral("File locked externally."));
    EXPECT_FALSE(container.ProjectIsOpen());
    EXPECT_EQ(watcher.fSeen, (std::vector<bool>{false, false}));
    EXPECT_TRUE(QFile::exists(lockFileOf(storeFile())));

    // Any line releases the child; once it reports closed and exits, its lock file is gone and
    // this process can open the store.
    holder.Send("close");
    EXPECT_EQ(holder.NextReport(), QStringLiteral("closed"));
    EXPECT_EQ(holder.WaitForExit(), 0);
    EXPECT_FALSE(QFile::exists(lockFileOf(storeFile())));

    container.OpenProject(storeFile());
    EXPECT_EQ(container.Project()->fNote, QStringLiteral("kept")) << "the refused MakeNewProject replaced the file";

    // Now this process holds the store, so a new child is refused; the child reports the failure
    // and still exits with 0.
    ChildProcess latecomer(QStringLiteral("hold-store"), {storeFile()});
    EXPECT_EQ(latecomer.NextReport(), QStringLiteral("failed File locked externally."));
    EXPECT_EQ(latecomer.WaitForExit(), 0);
}

// A lock file with no live holder does not block opening, whether a killed process left it or it
// was written by hand with arbitrary content; opening takes the file over, and closing deletes it.
TEST_F(ProjectTest, ALockFileThatNobodyHoldsIsTakenOver)
{
    struct Case
    {
        const char *fName;
        std::function<void(const QString &aStoreFile)> fLeaveLockFile;
    };
    const Case cases[] = {
        {"left by a process that was killed",
         [](const QString &f) {
             ChildProcess victim(QStringLiteral("die-holding-store"), {f});
             EXPECT_EQ(victim.NextReport(), QStringLiteral("opened"));
             EXPECT_EQ(victim.WaitForExit(), -1);
         }},
        {"made by hand", [](const QString &f) { writeFile(lockFileOf(f), "whatever was in it"); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fName);
        TestDir dir;
        const QString file = dir.File(QStringLiteral("Core.TestStore"));
        makeStore(file, QStringLiteral("survived"));
        c.fLeaveLockFile(file);
        ASSERT_TRUE(QFile::exists(lockFileOf(file)));

        TestStoreContainer container;
        container.OpenProject(file);
        EXPECT_EQ(container.Project()->fNote, QStringLiteral("survived"));
        container.CloseProject();
        EXPECT_FALSE(QFile::exists(lockFileOf(file)));
    }
}

// Three children take and drop the same lock 20000 times each after a common go signal. None may
// find another child's marker, each must finish within 120 s and report the rounds it held, and no
// lock file may remain afterwards.
TEST_F(ProjectTest, ProcessesContendingForOneLockFileNeverHoldItTogether)
{
    const QString lockName = fDir.File(QStringLiteral("Core.TestStoreLock$"));
    const QString marker = fDir.File(QStringLiteral("holder"));
    std::vector<std::unique_ptr<ChildProcess>> contenders;
    for (int i = 0; i < 3; ++i)
        contenders.push_back(std::make_unique<ChildProcess>(QStringLiteral("contend-for-lock"),
                                                            QStringList{lockName, marker, QStringLiteral("20000")}));
    // Every child reports ready before any is told to go, so the time taken to start processes
    // does not space out their contention.
    for (auto &contender : contenders)
        ASSERT_EQ(contender->NextReport(), QStringLiteral("ready"));
    for (auto &contender : contenders)
        contender->Send("go");
    for (auto &contender : contenders) {
        EXPECT_TRUE(contender->NextReport(120000).startsWith(QStringLiteral("held ")));
        EXPECT_EQ(contender->WaitForExit(), 0);
    }
    EXPECT_FALSE(QFile::exists(lockName));
}
