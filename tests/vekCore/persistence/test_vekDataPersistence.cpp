/*
 * Tests the record format and file handling of TvFilePersistent with a sample record that has two
 * versions. Each record starts with the class GUID, the version and the identity, followed by the
 * payload that doSaveToStream writes. A private radio listens to each sample and counts its
 * transmissions, so the tests can check that a refused or failed load stays silent and that a copy
 * transmits once. File saves are checked to leave the earlier file whole on failure. Write faults,
 * injected through vInstallSystemWriteFault or a file-size limit, are checked for the message,
 * exception type and errno they produce.
 */
#include "TestSupport.h"
#include "persistence/vekDataPersistence.h"
#include "persistence/vekExceptions.h"
#include "persistence/vekWriteProbe.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QScopeGuard>

#include <cerrno>
#include <cstring>
#include <optional>

namespace {

const QUuid kSampleClass(QStringLiteral("{D3B251E7-11E0-4E06-B47A-C73DFE93C099}"));
const QUuid kOtherClass(QStringLiteral("{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}"));

// A record of two versions: version 1 held the name only, version 2 added the depth.
class TvSample : public TvFilePersistent
{
public:
    QString fName;
    double fDepthM = -1;
    int fTransmissions = 0;
    bool fFailMidSave = false;

    // The counter listens to the sample itself, so every transmission the sample makes reaches the
    // counter's receive hook. The destructor ends that link while both objects still exist.
    TvSample() { fCounter.SetOnReceive([this](TvRadio *) { ++fTransmissions; }); fCounter.ListenTo(this); }
    ~TvSample() override { fCounter.StopListeningToAll(); }

    QUuid GetClassGUID() const override { return kSampleClass; }
    quint32 GetVersion() const override { return 2; }

protected:
    void doSaveToStream(TvStream &aStream) const override
    {
        aStream.WriteString(fName);
        // Throwing after the name is written but before the depth leaves a partly written stream.
        // The file tests use this to show that a failed save keeps the earlier file.
        if (fFailMidSave)
            throw EvPersistent(QStringLiteral("disk full"));
        aStream.WriteDouble(fDepthM);
    }
    void doLoadFromStream(TvStream &aStream, quint32 aVersion) override
    {
        fName = aStream.ReadString();
        // A version 1 record ends after the name, so the depth is read only from version 2 on.
        // Older records get 0.0, not the -1 that a new object holds.
        fDepthM = aVersion >= 2 ? aStream.ReadDouble() : 0.0;
    }

private:
    TvRadio fCounter;
};

// Has the same payload as TvSample but reports another class GUID, so copying a TvSample into it
// must be refused.
class TvOther : public TvSample
{
public:
    QUuid GetClassGUID() const override { return kOtherClass; }
};

// Builds only the header a record starts with. Tests then append a payload in any version's
// layout, or none at all.
QByteArray envelope(const QUuid &aClass, quint32 aVersion, const QUuid &aID)
{
    TvMemoryStream s;
    s.WriteGUID(aClass);
    s.WriteUInt32(aVersion);
    s.WriteGUID(aID);
    return s.Data();
}

TEST(RecordEnvelope, HasClassVersionIdentityThenPayload)
{
    TvSample sample;
    // A fixed identity makes the saved bytes predictable, so they can be compared exactly.
    sample.changeIDGUID(QUuid(QStringLiteral("{00112233-4455-6677-8899-AABBCCDDEEFF}")));
    sample.fName = QStringLiteral("Hi");
    sample.fDepthM = 1.5;
    EXPECT_EQ(sample.SaveToBytes(), hexBytes("E7 51 B2 D3 E0 11 06 4E B4 7A C7 3D FE 93 C0 99"
                                             "02 00 00 00"
                                             "33 22 11 00 55 44 77 66 88 99 AA BB CC DD EE FF"
                                             "02 00 00 00 48 00 69 00"
                                             "00 00 00 00 00 00 F8 3F"));
}

TEST(RecordEnvelope, EveryOlderVersionLoadsWithDefaultsForWhatItLacks)
{
    const QUuid id = QUuid::createUuid();
    TvMemoryStream v1;
    v1.WriteBytes(envelope(kSampleClass, 1, id));
    v1.WriteString(QStringLiteral("old"));
    TvSample sample;
    sample.LoadFromBytes(v1.Data());
    EXPECT_EQ(sample.fName, QStringLiteral("old"));
    // A depth of 0.0 can only come from the version 1 branch, which shows that the version in the
    // header reached doLoadFromStream.
    EXPECT_EQ(sample.fDepthM, 0.0);
    EXPECT_EQ(sample.IDGUID(), id);
}

TEST(RecordEnvelope, AnAllZeroIdentityIsReplacedByAFreshOne)
{
    TvMemoryStream s;
    s.WriteBytes(envelope(kSampleClass, 2, QUuid()));
    s.WriteString(QString());
    s.WriteDouble(3);
    TvSample sample;
    sample.LoadFromBytes(s.Data());
    EXPECT_FALSE(sample.IDGUID().isNull());
}

TEST(RecordEnvelope, RefusedRecordsLeaveTheObjectUnchangedAndSilent)
{
    struct Case
    {
        QByteArray fRecord;
        QString fMessage;
    };
    // Both records stop after the header, so the class check or the version check must refuse them
    // before any payload is read.
    const Case cases[] = {
        {envelope(kOtherClass, 2, QUuid::createUuid()),
         QStringLiteral("Error loading class TvSample, Class GUID mismatch.")},
        {envelope(kSampleClass, 3, QUuid::createUuid()),
         QStringLiteral("Error loading class TvSample, Version is later than this program can read.")},
    };
    for (const Case &c : cases) {
        TvSample sample;
        sample.MakeNewIDGUID();
        const QUuid before = sample.IDGUID();
        sample.fName = QStringLiteral("kept");
        try {
            sample.LoadFromBytes(c.fRecord);
            ADD_FAILURE() << "loaded a refused record";
        } catch (const EvPersistent &e) {
            EXPECT_EQ(e.Message(), c.fMessage);
        }
        // Unchanged identity and name, no transmission and no block left behind show that the
        // refusal came before anything was changed or blocked.
        EXPECT_EQ(sample.IDGUID(), before);
        EXPECT_EQ(sample.fName, QStringLiteral("kept"));
        EXPECT_EQ(sample.fTransmissions, 0);
        EXPECT_FALSE(sample.TransmitterIsBlocked());
    }
}

TEST(RecordEnvelope, ATruncatedRecordRaisesAndDoesNotTransmit)
{
    TvSample source;
    source.fName = QStringLiteral("truncate me");
    const QByteArray record = source.SaveToBytes();
    // The header is 36 bytes: 16 for the class, 4 for the version and 16 for the identity, as the
    // expected bytes above show. A cut at 10 ends inside the class, a cut at 30 inside the
    // identity, and size - 1 inside the depth written last.
    for (qsizetype cut : {qsizetype(10), qsizetype(30), record.size() - 1}) {
        TvSample sample;
        EXPECT_THROW(sample.LoadFromBytes(record.left(cut)), EvPersistent) << cut;
        EXPECT_EQ(sample.fTransmissions, 0);
        EXPECT_FALSE(sample.TransmitterIsBlocked());
    }
}

TEST(Copies, CopyToGivesANewIdentityOnlyWhenAskedAndTransmitsOnce)
{
    TvSample source;
    source.MakeNewIDGUID();
    source.fName = QStringLiteral("core");
    source.fDepthM = 12.25;

    TvSample renamed;
    // Passing true gives the target a new identity. Only the target transmits; the source's count
    // stays at 0.
    source.CopyTo(renamed, true);
    EXPECT_NE(renamed.IDGUID(), source.IDGUID());
    EXPECT_FALSE(renamed.IDGUID().isNull());
    EXPECT_EQ(renamed.fDepthM, 12.25);
    EXPECT_EQ(renamed.fTransmissions, 1);
    EXPECT_EQ(source.fTransmissions, 0);

    TvSample twin;
    // Clone keeps the source's identity and, like CopyTo, transmits once on the target.
    twin.Clone(source);
    EXPECT_EQ(twin.IDGUID(), source.IDGUID());
    EXPECT_EQ(twin.fName, QStringLiteral("core"));
    EXPECT_EQ(twin.fTransmissions, 1);

    TvOther other;
    // A target whose class GUID differs is refused with EvPersistent rather than filled in.
    EXPECT_THROW(source.CopyTo(other, false), EvPersistent);
}

TEST(Copies, LoadingUnderTheCallersBlockStaysSilentUntilTheCallerTransmits)
{
    TvSample source;
    TvSample target;
    // While transmission is blocked, the load's transmission is dropped, and unblocking does not
    // send it. Only the explicit Transmit afterwards reaches the counter.
    target.BlockTransmission();
    target.LoadFromBytes(source.SaveToBytes());
    EXPECT_EQ(target.fTransmissions, 0);
    target.UnblockTransmission();
    target.Transmit();
    EXPECT_EQ(target.fTransmissions, 1);
}

TEST(Files, SavingAndLoadingAFile)
{
    TestDir dir;
    TvSample saved;
    saved.MakeNewIDGUID();
    saved.fName = QStringLiteral("settings");
    saved.fDepthM = 7;
    saved.SaveToFile(dir.File("a.rec"));

    TvSample loaded;
    loaded.LoadFromFile(dir.File("a.rec"));
    EXPECT_EQ(loaded.IDGUID(), saved.IDGUID());
    EXPECT_EQ(loaded.fDepthM, 7);

    // A missing file on load and a missing folder on save both raise EvFile, not EvPersistent.
    EXPECT_THROW(loaded.LoadFromFile(dir.File("missing.rec")), EvFile);
    EXPECT_THROW(saved.SaveToFile(dir.File("no/such/folder/a.rec")), EvFile);
}

TEST(Files, AFailedSaveLeavesTheEarlierFileIntact)
{
    TestDir dir;
    TvSample good;
    good.fName = QStringLiteral("good copy");
    good.SaveToFile(dir.File("a.rec"));

    TvSample failing;
    failing.fName = QStringLiteral("half-written");
    failing.fFailMidSave = true;
    // The failing save throws after writing the name, yet the next load still finds the good copy.
    // So a.rec must not be replaced until the whole record has been written.
    EXPECT_THROW(failing.SaveToFile(dir.File("a.rec")), EvPersistent);

    TvSample loaded;
    loaded.LoadFromFile(dir.File("a.rec"));
    EXPECT_EQ(loaded.fName, QStringLiteral("good copy"));
}

// A write that the disk or the folder refuses (no room, a share used up, a file too large, a folder
// that may not be written, a disk mounted read-only or failing) is the user's to mend: it is told
// with the file, the system's reason and what helps with that reason (freeing space helps a full
// disk or a used-up share, never a file too large for the disk), shown plainly rather than as a
// crash report, and the earlier file stays as it was, with nothing beside it.
TEST(Files, AWriteTheSystemRefusesIsToldByItsCauseAndLeavesTheEarlierFileIntact)
{
    const QString freeSpace = QStringLiteral("Nothing saved is lost: free some space on the disk, or choose another disk, "
                                             "and try again.");
    const QString mayNotWrite =
        QStringLiteral("The file or its folder may not be written by you (it is read-only, or belongs to another user). "
                       "Nothing saved is lost: choose a folder you may write to, or have the right to this one given to "
                       "you, and try again.");
    // fNoRoom marks the errnos that must arrive as EvDiskFull carrying that errno. EFBIG counts as
    // no room even though its advice does not suggest freeing space.
    const struct
    {
        int fErrno;
        QString fWords;
        bool fNoRoom;
    } cases[] = {
        {ENOSPC, QStringLiteral("The disk is full. ") + freeSpace, true},
        {EDQUOT, QStringLiteral("Your share of the disk is used up. ") + freeSpace, true},
        {EFBIG, QStringLiteral("The file is too large for this disk or for the limit this program runs under. Nothing "
                               "saved is lost: choose another disk, one that takes larger files, and try again."),
         true},
        {EACCES, mayNotWrite, false},
        {EPERM, mayNotWrite, false},
        {EROFS, QStringLiteral("The disk cannot be written to: keep the project on a disk that can, and try again."), false},
        {EIO, QStringLiteral("The disk did not take the data: check the disk (or its connection) and try again."), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fErrno);
        TestDir dir;
        TvSample good;
        good.fName = QStringLiteral("good copy");
        good.SaveToFile(dir.File("a.rec"));

        TvSample next;
        next.fName = QStringLiteral("next");
        try {
            // A file too large is what the system's file-size limit gives; the others come from
            // the write call itself.
            std::optional<ScopedFileSizeLimit> limit;
            // A file-size limit of 0 makes the system itself refuse the write with EFBIG. The
            // other errnos are returned by the injected fault.
            if (c.fErrno == EFBIG)
                limit.emplace(0);
            else
                vInstallSystemWriteFault([&](const QString &) { return c.fErrno; });
            // The guard removes the injected fault even when SaveToFile throws, so later cases
            // write normally.
            const auto noFault = qScopeGuard([] { vInstallSystemWriteFault({}); });
            next.SaveToFile(dir.File("a.rec"));
            ADD_FAILURE() << "a refused write reported success";
        } catch (const EvException &e) {
            // Every case must be reported as a condition of the world, that is a plain message for
            // the user, whatever its exception type.
            EXPECT_TRUE(e.IsConditionOfTheWorld()) << e.Message().toStdString();
            const auto *noRoom = dynamic_cast<const EvDiskFull *>(&e);
            EXPECT_EQ(noRoom != nullptr, c.fNoRoom);
            if (noRoom) {
                EXPECT_EQ(noRoom->Errno(), c.fErrno);
            }
            // The expected message is built from the file path, the system's text for the errno,
            // and the advice words, with a period added after the system's text.
            EXPECT_EQ(e.Message(), QStringLiteral("Cannot write file \"%1\". %2. %3")
                                       .arg(dir.File("a.rec"), QString::fromLocal8Bit(std::strerror(c.fErrno)), c.fWords));
        }
        TvSample loaded;
        loaded.LoadFromFile(dir.File("a.rec"));
        EXPECT_EQ(loaded.fName, QStringLiteral("good copy"));
        // Hidden files are listed too, so a temporary file left behind by the failed save would
        // show up here beside a.rec.
        EXPECT_EQ(QDir(dir.Path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("a.rec")});
    }
}

} // namespace
