#include "OwnMounts.h"
#include "TestSupport.h"
#include "persistence/vekDataPersistence.h"
#include "persistence/vekWriteProbe.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include <functional>
#include <thread>
#include <typeinfo>

#include <sched.h>
#include <sys/mount.h>

namespace {

const QUuid kItemClass(QStringLiteral("{6F1C2A44-3B0D-4E8A-9A61-0C5D2E7F8B90}"));

// A small database of items: version 1 made the table, version 2 added a Note column.
class TvItemDB : public TvDatabase
{
public:
    int fTargetVersion = 2;
    QStringList fSteps;
    std::function<void(int)> fStepOverride; // replaces the step from the given version

    int GetVersion() const override { return fTargetVersion; }
    using TvDatabase::addTableColumn;
    using TvDatabase::checkDBVersion;
    using TvDatabase::writeDBVersion;

protected:
    void doMakeTables() override
    {
        Execute(QStringLiteral("CREATE TABLE IF NOT EXISTS Items "
                               "(ItemID PRIMARY KEY NOT NULL, Data, Version, RowOrder, deleted)"));
    }
    void upgradeDB() override
    {
        const int from = checkDBVersion();
        fSteps << QString::number(from);
        if (fStepOverride)
            return fStepOverride(from);
        if (from == 1)
            addTableColumn(QStringLiteral("Items"), QStringLiteral("Note"));
        writeDBVersion(from + 1);
    }
};

const TvRowTable kItems(QStringLiteral("Items"), QStringLiteral("ItemID"));

// An item that stores its row, and on request its children's rows, or fails half-way.
class TvItem : public TvDBPersistent
{
public:
    QString fText;
    std::vector<TvItem *> fChildren;
    bool fFailAfterWriting = false;
    bool fChildrenWithinParent = false; // the children open no savepoint of their own

    TvItem() { MakeNewIDGUID(); }
    QUuid GetClassGUID() const override { return kItemClass; }
    quint32 GetVersion() const override { return 1; }

protected:
    void doSaveToStream(TvStream &aStream) const override { aStream.WriteString(fText); }
    void doLoadFromStream(TvStream &aStream, quint32) override { fText = aStream.ReadString(); }
    void doSaveToDB(TvDatabase *aDB) override
    {
        kItems.SaveRow(*aDB, *this, std::nullopt);
        for (TvItem *child : fChildren)
            fChildrenWithinParent ? child->SaveToDBWithinParent(aDB) : child->SaveToDB(aDB);
        if (fFailAfterWriting)
            throw EvPersistent(QStringLiteral("failed after writing"));
    }
    void doDeleteFromDB(TvDatabase *aDB) override { kItems.MarkDeleted(*aDB, IDGUID()); }
};

QStringList liveTexts(TvDatabase &aDB)
{
    QStringList texts;
    kItems.LoadRows(aDB, [&](const QUuid &, TvMemoryStream &aData) {
        TvItem item;
        item.LoadFromStream(aData);
        texts << item.fText;
    });
    texts.sort();
    return texts;
}

class Database : public ::testing::Test
{
protected:
    TestDir dir;
    QString file = dir.File(QStringLiteral("items.db"));
    TvItemDB db;
};

TEST_F(Database, ANewFileRunsEveryUpgradeStepAndAReopenedOneNone)
{
    db.Open(file);
    EXPECT_EQ(db.fSteps, (QStringList{"0", "1"}));
    EXPECT_EQ(db.checkDBVersion(), 2);
    db.Close();

    TvItemDB again;
    again.Open(file);
    EXPECT_TRUE(again.fSteps.isEmpty());
    TvStatement rows = again.Prepare(QStringLiteral("SELECT COUNT(*) FROM _DBInfo"));
    ASSERT_TRUE(rows.Step());
    EXPECT_EQ(rows.ColumnInt(0), 1);
}

TEST_F(Database, AFileFromANewerProgramIsRefusedNotRelabelled)
{
    db.fTargetVersion = 5;
    db.Open(file);
    db.Close();

    TvItemDB older; // knows version 2 only
    EXPECT_THROW(older.Open(file), EvPersistent);
    EXPECT_TRUE(older.fSteps.isEmpty());
    older.Close();

    db.Open(file);
    EXPECT_EQ(db.checkDBVersion(), 5);
}

TEST_F(Database, AStepThatDoesNotRaiseTheVersionIsAnErrorNotALoop)
{
    db.fStepOverride = [](int) {};
    EXPECT_THROW(db.Open(file), EvPersistent);
    EXPECT_EQ(db.fSteps.size(), 1);
}

TEST_F(Database, AFailingStepLeavesNothingOfItselfBehind)
{
    db.fTargetVersion = 1;
    db.Open(file);
    db.Close();

    TvItemDB upgrading; // the step from 1 adds the column, writes 2, then fails
    upgrading.fStepOverride = [&](int aFrom) {
        upgrading.addTableColumn(QStringLiteral("Items"), QStringLiteral("Note"));
        upgrading.writeDBVersion(aFrom + 1);
        throw EvPersistent(QStringLiteral("migration failed"));
    };
    EXPECT_THROW(upgrading.Open(file), EvPersistent);
    upgrading.Close();

    db.fTargetVersion = 1;
    db.Open(file);
    EXPECT_EQ(db.checkDBVersion(), 1);
    EXPECT_NO_THROW(db.Execute(QStringLiteral("ALTER TABLE Items ADD COLUMN Note")));
}

TEST_F(Database, AddingAColumnTwiceIsHarmlessButOtherFailuresPassOn)
{
    db.Open(file);
    EXPECT_NO_THROW(db.addTableColumn(QStringLiteral("Items"), QStringLiteral("Note")));
    EXPECT_THROW(db.addTableColumn(QStringLiteral("NoSuchTable"), QStringLiteral("Note")), EvSQLite);
}

TEST_F(Database, AFileThatIsNotADatabaseIsRefused)
{
    QFile junk(file);
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    try {
        db.Open(file);
        ADD_FAILURE() << "opened a file that is not a database";
    } catch (const EvSQLite &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("SQLite3 error: file is not a database"));
    }
}

// Saved on its own, or within a parent while no transaction is open (then there is no parent's
// savepoint to rely on, and the object takes its own): a failure takes back every row it wrote.
TEST_F(Database, AFailedSaveRollsBackEveryRowItWrote)
{
    using TvSave = void (TvDBPersistent::*)(TvDatabase *);
    for (const TvSave save : {&TvDBPersistent::SaveToDB, &TvDBPersistent::SaveToDBWithinParent}) {
        db.Open(file);
        db.Execute(QStringLiteral("DELETE FROM Items"));
        TvItem parent, child;
        parent.fText = QStringLiteral("parent");
        child.fText = QStringLiteral("child");
        parent.fChildren = {&child};
        parent.fFailAfterWriting = true;
        EXPECT_THROW((parent.*save)(&db), EvPersistent);
        EXPECT_TRUE(liveTexts(db).isEmpty());
        EXPECT_FALSE(db.InTransaction());

        parent.fFailAfterWriting = false;
        (parent.*save)(&db);
        EXPECT_FALSE(db.InTransaction());
        db.Close();
        EXPECT_NO_THROW((parent.*save)(&db)) << "a closed database skips saves";
        db.Open(file);
        EXPECT_EQ(liveTexts(db), (QStringList{"child", "parent"}));
        db.Close();
    }
}

// Whether the children open savepoints of their own or are written within their parent's, a failure
// anywhere in the parent's save takes back the parent's rows and every child's, and nothing else: an
// enclosing save that catches the failure and goes on keeps the rows written around it.
TEST_F(Database, AFailedSaveTakesBackItsChildrensRowsAndNoOneElses)
{
    db.Open(file);
    struct Case
    {
        const char *fName;
        bool fChildrenWithinParent;
        bool fEnclosed;
        int fFailing; // 0 the parent, 1 and 2 its children, the second with a child of its own
    };
    const Case cases[] = {
        {"own savepoints, parent fails", false, false, 0},
        {"within parent, parent fails", true, false, 0},
        {"within parent, last child fails", true, false, 2},
        {"within parent, enclosed, parent fails", true, true, 0},
        {"within parent, enclosed, first child fails", true, true, 1},
        {"own savepoints, enclosed, last child fails", false, true, 2},
    };
    for (const Case &c : cases) {
        db.Execute(QStringLiteral("DELETE FROM Items"));
        TvItem parent, first, second, grandchild, before, after;
        parent.fText = QStringLiteral("parent");
        first.fText = QStringLiteral("first");
        second.fText = QStringLiteral("second");
        grandchild.fText = QStringLiteral("grandchild");
        before.fText = QStringLiteral("before");
        after.fText = QStringLiteral("after");
        parent.fChildren = {&first, &second};
        second.fChildren = {&grandchild};
        parent.fChildrenWithinParent = second.fChildrenWithinParent = c.fChildrenWithinParent;
        (c.fFailing == 0 ? parent : c.fFailing == 1 ? first : second).fFailAfterWriting = true;

        const auto saveParent = [&] { EXPECT_THROW(parent.SaveToDB(&db), EvPersistent) << c.fName; };
        if (c.fEnclosed) {
            vInSavepoint(db, [&] {
                before.SaveToDB(&db);
                saveParent();
                after.SaveToDB(&db);
            });
            EXPECT_EQ(liveTexts(db), (QStringList{"after", "before"})) << c.fName;
        } else {
            saveParent();
            EXPECT_TRUE(liveTexts(db).isEmpty()) << c.fName;
        }
        EXPECT_FALSE(db.InTransaction()) << c.fName;
    }
}

TEST_F(Database, ACommitRefusedWhileAnotherConnectionReadsRollsBackRaisesAndLeavesNothingOpen)
{
    db.Open(file);
    // A reader passing by is waited for a little before SQLite calls the file locked.
    TvStatement timeout = db.Prepare(QStringLiteral("PRAGMA busy_timeout;"));
    ASSERT_TRUE(timeout.Step());
    EXPECT_EQ(timeout.ColumnInt(0), TvSQLiteConnection::cDefaultBusyTimeoutMs);
    timeout.Reset();

    db.SQLiteDB().SetBusyTimeoutMs(10);
    TvItemDB reader;
    reader.Open(file);
    reader.Execute(QStringLiteral("BEGIN; SELECT * FROM Items;"));
    TvItem refused;
    refused.fText = QStringLiteral("refused");
    try {
        refused.SaveToDB(&db);
        ADD_FAILURE() << "a refused commit reported success";
    } catch (const EvSQLite &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("database is locked"))) << e.Message().toStdString();
    }
    EXPECT_FALSE(db.InTransaction());
    reader.Execute(QStringLiteral("COMMIT;"));

    // The next save is a transaction of its own and reaches the file.
    TvItem next;
    next.fText = QStringLiteral("next");
    next.SaveToDB(&db);
    EXPECT_EQ(liveTexts(reader), QStringList{QStringLiteral("next")});
}

// A save that finds no room: an EvDiskFull that names the place without room, the system's reason
// and what helps with it (SQLite's words go to the report's detail). A full disk is claimed only
// where the write call said so: not for the database's own page limit, and not for the project's
// disk when the temporary folder is the one without room. The file keeps what it held, and once
// there is room the same save goes through.
TEST_F(Database, ASaveWithoutRoomNamesThePlaceAndTheCauseAndTheNextSaveGetsPast)
{
    db.Open(file);
    TvItem kept;
    kept.fText = QStringLiteral("kept");
    kept.SaveToDB(&db);
    const QString pageCount = [&] {
        TvStatement count = db.Prepare(QStringLiteral("PRAGMA page_count;"));
        count.Step();
        return QString::number(count.ColumnInt(0));
    }();
    const QString folder = QFileInfo(file).canonicalPath();
    const QString freeSpace = QStringLiteral(" Nothing saved is lost: free some space on the disk, or choose another disk, "
                                             "and save again.");
    const auto cannotWrite = [&](int aErrno, const QString &aWords) {
        return QStringLiteral("Cannot write file \"%1\". %2. %3")
            .arg(file, QString::fromLocal8Bit(std::strerror(aErrno)), aWords);
    };
    QString faultedFile; // the last file a write fault refused
    // A write fault for the files in the project's folder (inside) or for those outside it.
    const auto faultFor = [&](int aErrno, bool aInside) {
        return [&, aErrno, aInside] {
            vInstallSystemWriteFault([&, aErrno, aInside](const QString &aFile) {
                if (QFileInfo(aFile).path() != folder ? aInside : !aInside)
                    return 0;
                faultedFile = aFile;
                return aErrno;
            });
        };
    };
    const auto noFault = [] { vInstallSystemWriteFault({}); };
    const auto pageLimit = [&] {
        return QStringLiteral("Cannot write file \"%1\". The file has reached the largest size its database is allowed "
                              "to grow to; the disk may well have room. Nothing saved is lost: keep further work in a "
                              "project of its own.")
            .arg(file);
    };
    TvItem large;
    large.fText = QString(100000, u'x');
    const auto saveLarge = [&] { large.SaveToDB(&db); };
    // A temporary table that spills to a file of the temporary folder.
    const auto fillScratch = [&] {
        db.Execute(QStringLiteral("PRAGMA temp_store = FILE; PRAGMA temp.cache_size = 2; "
                                  "CREATE TEMP TABLE IF NOT EXISTS Scratch(b); "
                                  "INSERT INTO Scratch VALUES (randomblob(1000000));"));
    };
    const struct
    {
        const char *fWhat;
        std::function<void()> fLimit, fLift, fWrite;
        int fErrno;
        std::function<QString()> fMessage;
    } cases[] = {
        {"the database's own page limit", [&] { db.Execute(QStringLiteral("PRAGMA max_page_count = ") + pageCount); },
         [&] { db.Execute(QStringLiteral("PRAGMA max_page_count = 1073741823")); }, saveLarge, 0,
         pageLimit},
        // A refusal that another connection met and got past says nothing of this save.
        {"the page limit, after a write of another connection was refused",
         [&] {
             sqlite3 *other = nullptr;
             ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(dir.File(QStringLiteral("other.db"))).constData(), &other,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
                       SQLITE_OK);
             faultFor(ENOSPC, true)();
             EXPECT_NE(sqlite3_exec(other, "CREATE TABLE t(x)", nullptr, nullptr, nullptr), SQLITE_OK);
             noFault();
             sqlite3_close_v2(other);
             db.Execute(QStringLiteral("PRAGMA max_page_count = ") + pageCount);
         },
         [&] { db.Execute(QStringLiteral("PRAGMA max_page_count = 1073741823")); }, saveLarge, 0,
         pageLimit},
        {"a full disk", faultFor(ENOSPC, true), noFault, saveLarge, ENOSPC,
         [&] { return cannotWrite(ENOSPC, QStringLiteral("The disk is full.") + freeSpace); }},
        {"a used-up share of the disk", faultFor(EDQUOT, true), noFault, saveLarge, EDQUOT,
         [&] { return cannotWrite(EDQUOT, QStringLiteral("Your share of the disk is used up.") + freeSpace); }},
        {"a file larger than the system allows", {}, {}, saveLarge, EFBIG,
         [&] {
             return cannotWrite(EFBIG, QStringLiteral("The file is too large for this disk or for the limit this program "
                                                      "runs under. Nothing saved is lost: choose another disk, one that "
                                                      "takes larger files, and save again."));
         }},
        {"a full temporary folder", faultFor(ENOSPC, false), noFault, fillScratch, ENOSPC,
         [&] {
             return QStringLiteral("Cannot save into \"%1\": the database's temporary file in the folder \"%2\" could not "
                                   "be written. %3. The disk of that folder has no room. Nothing saved is lost: free "
                                   "some space on that disk (or set TMPDIR to a folder on a disk with room) and save "
                                   "again.")
                 .arg(file, QFileInfo(faultedFile).path(), QString::fromLocal8Bit(std::strerror(ENOSPC)));
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fWhat);
        faultedFile.clear();
        {
            std::optional<ScopedFileSizeLimit> full;
            if (c.fLimit)
                c.fLimit();
            else
                full.emplace(QFileInfo(file).size());
            const auto lift = qScopeGuard([&] {
                if (c.fLift)
                    c.fLift();
            });
            try {
                c.fWrite();
                ADD_FAILURE() << "a save without room reported success";
            } catch (const EvDiskFull &e) {
                EXPECT_EQ(e.Message(), c.fMessage());
                EXPECT_EQ(e.Errno(), c.fErrno);
                EXPECT_TRUE(e.Detail().startsWith(QStringLiteral("SQLite3 error: "))) << e.Detail().toStdString();
            }
        }
        EXPECT_FALSE(db.InTransaction());
        EXPECT_EQ(liveTexts(db), QStringList{QStringLiteral("kept")});
        c.fWrite();
        if (c.fWrite.target_type() == typeid(decltype(saveLarge))) {
            EXPECT_EQ(liveTexts(db), (QStringList{QStringLiteral("kept"), large.fText}));
        }
        large.DeleteFromDB(&db);
        db.Execute(QStringLiteral("DELETE FROM Items WHERE deleted IS NOT NULL; VACUUM;"));
    }
}

// The project's folder made read-only while the file is open (or its disk mounted read-only since):
// SQLite cannot make its journal there. The save is told plainly, naming the file and its folder and
// what keeps the work, not as a fault of the program; the file keeps what it held, and once the
// folder can be written again the same save goes through.
TEST_F(Database, ASaveIntoAFolderMadeReadOnlyIsToldPlainlyAndTheNextSaveGetsPast)
{
    db.Open(file);
    TvItem kept;
    kept.fText = QStringLiteral("kept");
    kept.SaveToDB(&db);
    TvItem next;
    next.fText = QStringLiteral("next");

    // The folder is read-only in a mount namespace of one thread's own (needs the right to mount):
    // the connection's open file stays writable, as after a chmod of the folder.
    bool mounted = false;
    std::optional<QString> message;
    bool plain = false;
    std::thread saver([&] {
        const QByteArray folder = QFile::encodeName(dir.Path());
        mounted = unshare(CLONE_NEWNS) == 0 && mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
               && mount(folder.constData(), folder.constData(), nullptr, MS_BIND, nullptr) == 0
               && mount(nullptr, folder.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
        if (!mounted)
            return;
        try {
            next.SaveToDB(&db);
        } catch (const EvException &e) {
            message = e.Message();
            plain = e.IsConditionOfTheWorld();
        }
    });
    saver.join();
    if (!mounted)
        GTEST_SKIP() << "no right to mount here";
    ASSERT_TRUE(message.has_value()) << "a save into a read-only folder reported success";
    EXPECT_TRUE(plain) << message->toStdString();
    EXPECT_TRUE(message->startsWith(QStringLiteral("Cannot write file \"%1\". ").arg(file))) << message->toStdString();
    EXPECT_TRUE(message->contains(QStringLiteral("its folder \"%1\" cannot be written to").arg(dir.Path())))
        << message->toStdString();
    EXPECT_TRUE(message->endsWith(QStringLiteral("(File > Save As)."))) << message->toStdString();
    EXPECT_FALSE(db.InTransaction());
    EXPECT_EQ(liveTexts(db), QStringList{QStringLiteral("kept")});
    next.SaveToDB(&db);
    EXPECT_EQ(liveTexts(db), (QStringList{QStringLiteral("kept"), QStringLiteral("next")}));
}

// A write that the disk itself refuses as SQLite makes it: a failing disk (EIO), a file or disk
// made read-only under the open connection (EACCES, EPERM, EROFS). Told in the words of the
// program's own writer, naming the file, as a condition of the world and not as the program's
// fault; the file keeps what it held, and once the disk takes writes again the same save goes
// through.
TEST_F(Database, AWriteTheDiskRefusesIsToldPlainlyAndTheNextSaveGetsPast)
{
    db.Open(file);
    TvItem kept;
    kept.fText = QStringLiteral("kept");
    kept.SaveToDB(&db);
    const QString folder = QFileInfo(file).canonicalPath();
    const QString mayNotWrite = QStringLiteral("The file or its folder may not be written by you (it is read-only, or "
                                               "belongs to another user). Nothing saved is lost: choose a folder you "
                                               "may write to, or have the right to this one given to you, and save "
                                               "again.");
    const struct
    {
        int fErrno;
        QString fWords;
    } cases[] = {
        {EIO, QStringLiteral("The disk did not take the data: check the disk (or its connection) and save again.")},
        {EROFS, QStringLiteral("The disk cannot be written to: keep the project on a disk that can, and save again.")},
        {EACCES, mayNotWrite},
        {EPERM, mayNotWrite},
    };
    const auto noFault = qScopeGuard([] { vInstallSystemWriteFault({}); });
    for (const auto &c : cases) {
        SCOPED_TRACE(std::strerror(c.fErrno));
        TvItem refused;
        refused.fText = QString(20000, u'r');
        vInstallSystemWriteFault([&](const QString &aFile) { return QFileInfo(aFile).path() == folder ? c.fErrno : 0; });
        try {
            refused.SaveToDB(&db);
            ADD_FAILURE() << "a refused save reported success";
        } catch (const EvException &e) {
            EXPECT_NE(dynamic_cast<const EvWriteRefused *>(&e), nullptr) << e.Message().toStdString();
            EXPECT_TRUE(e.IsConditionOfTheWorld());
            EXPECT_EQ(e.Message(), QStringLiteral("Cannot write file \"%1\". %2. %3")
                                       .arg(file, QString::fromLocal8Bit(std::strerror(c.fErrno)), c.fWords));
            EXPECT_TRUE(e.Detail().startsWith(QStringLiteral("SQLite3 error: "))) << e.Detail().toStdString();
        }
        vInstallSystemWriteFault({});
        EXPECT_FALSE(db.InTransaction());
        EXPECT_EQ(liveTexts(db), QStringList{QStringLiteral("kept")});
        refused.SaveToDB(&db);
        EXPECT_EQ(liveTexts(db), (QStringList{QStringLiteral("kept"), refused.fText}));
        refused.DeleteFromDB(&db);
        db.Execute(QStringLiteral("DELETE FROM Items WHERE deleted IS NOT NULL;"));
    }
}

// A disk that really fills up (a small file system of its own): SQLite says only "database or disk
// is full", as it does for its own page limit. The error number kept from the write call the system
// refused is what tells the full disk; the file keeps what it held, and once there is room the same
// save goes through.
TEST_F(Database, ASaveOnADiskThatReallyFillsUpIsToldByTheRefusedWritesCause)
{
    const QString small = dir.File(QStringLiteral("small"));
    ASSERT_TRUE(QDir().mkpath(small));
    const QString smallFile = small + QStringLiteral("/items.db");
    std::optional<QString> message;
    int error = -1;
    QStringList keptBefore, keptAfter;
    const bool ran = vRunWithMountsOfItsOwn([&] { return vMountSmallDisk(small, 512 * 1024); }, [&] {
        TvItemDB onSmall;
        onSmall.Open(smallFile);
        TvItem kept;
        kept.fText = QStringLiteral("kept");
        kept.SaveToDB(&onSmall);
        writeFile(small + QStringLiteral("/filler"), QByteArray(400 * 1024, 'f'));
        TvItem large;
        large.fText = QString(100000, u'x'); // 200,000 bytes as the row stores it
        try {
            large.SaveToDB(&onSmall);
        } catch (const EvDiskFull &e) {
            message = e.Message();
            error = e.Errno();
        }
        keptBefore = liveTexts(onSmall);
        QFile::remove(small + QStringLiteral("/filler"));
        large.SaveToDB(&onSmall);
        keptAfter = liveTexts(onSmall);
    });
    if (!ran)
        GTEST_SKIP() << "no right to mount here";
    ASSERT_TRUE(message.has_value()) << "a save on a full disk reported success";
    EXPECT_EQ(error, ENOSPC);
    EXPECT_EQ(*message, QStringLiteral("Cannot write file \"%1\". %2. The disk is full. Nothing saved is lost: free some "
                                       "space on the disk, or choose another disk, and save again.")
                            .arg(smallFile, QString::fromLocal8Bit(std::strerror(ENOSPC))));
    EXPECT_EQ(keptBefore, QStringList{QStringLiteral("kept")});
    EXPECT_EQ(keptAfter, (QStringList{QStringLiteral("kept"), QString(100000, u'x')}));
}

TEST_F(Database, NestedSavesCommitOnceWithTheOutermost)
{
    db.Open(file);
    TvItem outer, inner;
    inner.fText = QStringLiteral("inner");
    outer.fChildren = {&inner};

    TvItemDB reader;
    reader.Open(file);
    db.BeginNested(); // an enclosing whole-project save
    outer.SaveToDB(&db);
    EXPECT_TRUE(liveTexts(reader).isEmpty()) << "nothing is visible before the outer release";
    db.CommitNested();
    EXPECT_EQ(liveTexts(reader).size(), 2);
}

TEST_F(Database, DeletingMarksTheRowAndLoadingSkipsIt)
{
    db.Open(file);
    TvItem a, b;
    a.fText = QStringLiteral("a");
    b.fText = QStringLiteral("b");
    a.SaveToDB(&db);
    b.SaveToDB(&db);
    a.DeleteFromDB(&db);
    EXPECT_EQ(liveTexts(db), (QStringList{"b"}));
    TvStatement marked = db.Prepare(QStringLiteral("SELECT deleted FROM Items WHERE ItemID = @ItemID"));
    db.BindGUID(marked, "@ItemID", a.IDGUID());
    ASSERT_TRUE(marked.Step());
    EXPECT_EQ(marked.ColumnInt(0), 1);
}

TEST_F(Database, AClosedDatabaseSkipsSavesAndRefusesLoads)
{
    TvItem item;
    EXPECT_NO_THROW(item.SaveToDB(&db));
    EXPECT_NO_THROW(item.DeleteFromDB(&db));
    EXPECT_NO_THROW(item.SaveToDB(nullptr));
    try {
        item.LoadFromDB(&db);
        ADD_FAILURE() << "loaded from a closed database";
    } catch (const EvPersistent &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Database file not open."));
    }
    try {
        db.Execute(QStringLiteral("SELECT 1"));
        ADD_FAILURE() << "executed on a closed database";
    } catch (const EvSQLite &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("SQLite3 error: database is not connected."));
    }
}

TEST_F(Database, BoundRecordsComeBackIdenticalIdentityIncluded)
{
    db.Open(file);
    TvItem item;
    item.fText = QStringLiteral("blob");
    TvStatement insert = db.Prepare(QStringLiteral("INSERT INTO Items (ItemID, Data) VALUES (@ItemID, @Data)"));
    db.BindGUID(insert, "@ItemID", item.IDGUID());
    db.BindPersistent(insert, "@Data", item);
    insert.Step();

    TvStatement select = db.Prepare(QStringLiteral("SELECT ItemID, Data FROM Items"));
    ASSERT_TRUE(select.Step());
    TvItem loaded;
    EXPECT_EQ(db.ColumnGUID(select, 0), item.IDGUID());
    db.ColumnPersistent(select, 1, loaded);
    EXPECT_EQ(loaded.IDGUID(), item.IDGUID());
    EXPECT_EQ(loaded.fText, QStringLiteral("blob"));
}

// A saved row, column by column and byte by byte: files written by earlier saves must read the same,
// and a record written after a longer one must not carry the longer one's tail.
TEST_F(Database, ASavedRowHoldsItsKeyRecordVersionOrderAndOwnersAsStored)
{
    db.Open(file);
    db.Execute(QStringLiteral("CREATE TABLE Owned (OwnedID PRIMARY KEY NOT NULL, Data, Version, RowOrder, "
                              "ProjectID, ImageID, deleted)"));
    const TvRowTable owned(QStringLiteral("Owned"), QStringLiteral("OwnedID"), true, true);
    const QUuid project(QStringLiteral("{A1B2C3D4-0001-0002-0304-05060708090A}"));
    const QUuid image(QStringLiteral("{B1B2C3D4-0001-0002-0304-05060708090B}"));
    TvItem item;
    item.changeIDGUID(QUuid(QStringLiteral("{01020304-0506-0708-090A-0B0C0D0E0F10}")));
    const QString key = QStringLiteral("X'0403020106050807090A0B0C0D0E0F10'");
    const QString record = QStringLiteral("X'442A1C6F0D3B8A4E9A610C5D2E7F8B9001000000") +
                           QStringLiteral("0403020106050807090A0B0C0D0E0F10");
    const QString owner = QStringLiteral("X'D4C3B2A101000200030405060708090A'");

    struct Case
    {
        const char *fText;
        std::optional<int> fOrder;
        QUuid fImage;
        bool fDeletedBefore;
        QString fRow;
    };
    const Case cases[] = {
        {"Azurite", 7, image, false,
         key + QLatin1Char('|') + record + QStringLiteral("0700000041007A0075007200690074006500'|1|7|") + owner +
             QStringLiteral("|X'D4C3B2B101000200030405060708090B'|NULL")},
        // Saved again after a delete: the one row is replaced and live again, its order and image NULL.
        {"Az", std::nullopt, QUuid(), true,
         key + QLatin1Char('|') + record + QStringLiteral("0200000041007A00'|1|NULL|") + owner +
             QStringLiteral("|NULL|NULL")},
    };
    for (const Case &c : cases) {
        if (c.fDeletedBefore)
            owned.MarkDeleted(db, item.IDGUID());
        item.fText = QString::fromLatin1(c.fText);
        owned.SaveRow(db, item, c.fOrder, {project, c.fImage});
        TvStatement row = db.Prepare(QStringLiteral(
            "SELECT count(*), quote(OwnedID) || '|' || quote(Data) || '|' || quote(Version) || '|' || "
            "quote(RowOrder) || '|' || quote(ProjectID) || '|' || quote(ImageID) || '|' || quote(deleted) "
            "FROM Owned"));
        ASSERT_TRUE(row.Step());
        EXPECT_EQ(row.ColumnInt(0), 1) << c.fText;
        EXPECT_EQ(row.ColumnText(1), c.fRow) << c.fText;
    }
}

TEST_F(Database, AShortOrMissingKeyIsAnErrorNotAnOverread)
{
    db.Open(file);
    db.Execute(QStringLiteral("INSERT INTO Items (ItemID, Data) VALUES (x'0102', NULL)"));
    TvStatement select = db.Prepare(QStringLiteral("SELECT ItemID, Data FROM Items"));
    ASSERT_TRUE(select.Step());
    EXPECT_THROW(db.ColumnGUID(select, 0), EvPersistent);
    EXPECT_THROW(db.ColumnGUID(select, 1), EvPersistent);
}

TEST_F(Database, ALongSessionOfSavesReusesItsStatements)
{
    db.Open(file);
    TvItem item;
    item.SaveToDB(&db);
    const int afterFirstSave = db.SQLiteDB().PreparedStatementCount();
    for (int i = 0; i < 500; ++i) {
        item.fText = QString::number(i);
        item.SaveToDB(&db);
    }
    EXPECT_EQ(db.SQLiteDB().PreparedStatementCount(), afterFirstSave);
}

TEST_F(Database, TheSameStatementMayBeInUseTwiceAtOnce)
{
    db.Open(file);
    for (const char *text : {"x", "y"}) {
        TvItem item;
        item.fText = QString::fromLatin1(text);
        item.SaveToDB(&db);
    }
    const QString sql = QStringLiteral("SELECT Data FROM Items ORDER BY ItemID");
    int pairs = 0;
    TvStatement outer = db.Prepare(sql);
    while (outer.Step()) {
        TvStatement inner = db.Prepare(sql); // the outer walk must not be reset under it
        while (inner.Step())
            ++pairs;
    }
    EXPECT_EQ(pairs, 4);
}

TEST_F(Database, AStatementOutlivingItsConnectionFailsCleanly)
{
    db.Open(file);
    TvStatement stmt = db.Prepare(QStringLiteral("SELECT 1"));
    db.Close();
    EXPECT_THROW(stmt.Step(), EvSQLite);
}

} // namespace
