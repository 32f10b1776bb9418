#include "persistence/vekExceptions.h"
#include "mesh/vekRadioPattern.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace {

QString nameOf(TvRadio *aRadio);

// A radio that writes what happens to it into a shared log, as "<name> hears <sender>" and
// "<name> drops <sender>".
class LogRadio : public TvRadio
{
public:
    LogRadio(QString aName, QStringList &aLog) : fName(std::move(aName)), fLog(aLog) {}
    ~LogRadio() override { StopListeningToAll(); }

    const QString &Name() const { return fName; }
    std::function<void()> fOnHear;

protected:
    void doReceive(TvRadio *aSender) override
    {
        fLog << fName + QStringLiteral(" hears ") + nameOf(aSender);
        if (fOnHear)
            fOnHear();
        TvRadio::doReceive(aSender);
    }
    void doDisconnect(TvRadio *aSender) override
    {
        fLog << fName + QStringLiteral(" drops ") + nameOf(aSender);
        TvRadio::doDisconnect(aSender);
    }

private:
    QString fName;
    QStringList &fLog;
};

QString nameOf(TvRadio *aRadio)
{
    auto *named = dynamic_cast<LogRadio *>(aRadio);
    return named ? named->Name() : QStringLiteral("?");
}

class RadioMesh : public ::testing::Test
{
protected:
    QStringList log;
    LogRadio a{QStringLiteral("A"), log};
    LogRadio b{QStringLiteral("B"), log};
    LogRadio c{QStringLiteral("C"), log};
};

TEST_F(RadioMesh, NullAndUnconnectedRadiosAreIgnored)
{
    a.ListenTo(nullptr);
    a.StopListeningTo(nullptr);
    a.StopListeningTo(&b);
    EXPECT_TRUE(log.isEmpty());
    EXPECT_FALSE(a.IsConnectedTo(&b));
    a.Receive(nullptr);
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(RadioMesh, ListenersHearInTheOrderTheySubscribed)
{
    c.ListenTo(&a);
    b.ListenTo(&a);
    c.ListenTo(&a); // a second subscription is no subscription
    a.Transmit();
    EXPECT_EQ(log, (QStringList{"C hears A", "B hears A"}));
    EXPECT_EQ(a.ListenerCount(), 2);

    log.clear();
    c.StopListeningTo(&a);
    a.Transmit();
    EXPECT_EQ(log, (QStringList{"C drops A", "A drops C", "B hears A"}));
}

TEST_F(RadioMesh, OneCallEndsAMutualLinkInBothDirections)
{
    a.ListenTo(&b);
    b.ListenTo(&a);
    a.StopListeningTo(&b);
    EXPECT_EQ(log, (QStringList{"A drops B", "B drops A"}));
    EXPECT_FALSE(a.IsConnectedTo(&b));
    EXPECT_FALSE(b.IsConnectedTo(&a));
    EXPECT_FALSE(a.HasListener(&b));
    EXPECT_FALSE(b.HasListener(&a));
}

TEST_F(RadioMesh, ARadioNeverHearsItself)
{
    a.ListenTo(&a);
    a.Transmit();
    EXPECT_TRUE(log.isEmpty());
    a.StopListeningTo(&a);
    EXPECT_EQ(log, (QStringList{"A drops A"}));
}

TEST_F(RadioMesh, BlockedTransmissionsCoalesceAndKeepTheirFlags)
{
    b.ListenTo(&a);
    a.BlockTransmission();
    a.setFlags(0x10);
    a.Transmit();
    a.BlockTransmit([&] { a.setFlags(0x02); }); // nested block: its transmission is dropped too
    EXPECT_TRUE(log.isEmpty());
    EXPECT_TRUE(a.FlagsAreSet(0x10));
    EXPECT_TRUE(a.FlagsAreSet(0x02));
    a.UnblockTransmission();
    EXPECT_TRUE(log.isEmpty()); // unblocking never transmits by itself

    QList<quint32> flagsSeen;
    b.fOnHear = [&] { flagsSeen << a.ChangeFlags(); };
    a.Transmit();
    EXPECT_EQ(log, (QStringList{"B hears A"}));
    EXPECT_EQ(flagsSeen, (QList<quint32>{0x12}));
    EXPECT_EQ(a.ChangeFlags(), 0u);
}

TEST_F(RadioMesh, BlockAllSilencesEveryRadio)
{
    b.ListenTo(&a);
    a.setFlags(1);
    TvRadio::BlockAll();
    a.Transmit();
    b.Receive(&a);
    EXPECT_TRUE(a.TransmitterIsBlocked());
    EXPECT_TRUE(b.ReceiverIsBlocked());
    TvRadio::UnblockAll();
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(a.ChangeFlags(), 1u);
}

TEST_F(RadioMesh, BlockTransmitRestoresTheCounterWhenItsProcedureRaises)
{
    b.ListenTo(&a);
    EXPECT_THROW(a.BlockTransmit([] { throw EvException(QStringLiteral("boom")); }), EvException);
    EXPECT_FALSE(a.TransmitterIsBlocked());
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(RadioMesh, AReceiverThatRaisesEndsTheTransmissionCleanly)
{
    b.ListenTo(&a);
    c.ListenTo(&a);
    b.fOnHear = [] { throw EvException(QStringLiteral("receiver failed")); };
    a.setFlags(4);
    EXPECT_THROW(a.Transmit(), EvException);
    EXPECT_EQ(log, (QStringList{"B hears A"}));
    EXPECT_FALSE(a.TransmitterIsBlocked());
    EXPECT_FALSE(a.ReceiverIsBlocked());
    EXPECT_EQ(a.ChangeFlags(), 0u);
}

TEST_F(RadioMesh, UnbalancedUnblocksAreProgrammingErrors)
{
    EXPECT_THROW(a.UnblockTransmission(), EvAssertion);
    EXPECT_THROW(a.UnblockReception(), EvAssertion);
    EXPECT_THROW(TvRadio::UnblockAll(), EvAssertion);
    EXPECT_FALSE(a.TransmitterIsBlocked()); // and the counters stay at zero
    EXPECT_FALSE(a.ReceiverIsBlocked());
}

TEST_F(RadioMesh, ChangesToTheListenersDuringATransmission)
{
    auto late = std::make_unique<LogRadio>(QStringLiteral("Late"), log);
    auto doomed = std::make_unique<LogRadio>(QStringLiteral("Doomed"), log);
    b.ListenTo(&a);
    doomed->ListenTo(&a);
    b.fOnHear = [&] {
        late->ListenTo(&a); // first called by the next transmission
        doomed.reset();     // its turn has not come: it must be skipped
    };
    a.Transmit();
    EXPECT_EQ(log, (QStringList{"B hears A", "Doomed drops A", "A drops Doomed"}));

    log.clear();
    b.fOnHear = nullptr;
    a.Transmit();
    EXPECT_EQ(log, (QStringList{"B hears A", "Late hears A"}));
}

// The same for a radio heard by a few and by many (a segment's items, the core's blocks): a
// transmission tells the listeners it started with, skips one freed before its turn and tells one
// that came meanwhile only the next time; the radio that first heard it may even free the sender.
TEST_F(RadioMesh, ListenersComeAndGoDuringATransmissionToFewOrMany)
{
    for (int count : {3, 8, 9, 30}) {
        SCOPED_TRACE(count);
        auto sender = std::make_unique<LogRadio>(QStringLiteral("S"), log);
        std::vector<std::unique_ptr<LogRadio>> heard;
        for (int i = 0; i < count; ++i) {
            heard.push_back(std::make_unique<LogRadio>(QStringLiteral("L%1").arg(i), log));
            heard.back()->ListenTo(sender.get());
        }
        LogRadio late(QStringLiteral("Late"), log);
        heard[0]->fOnHear = [&] {
            late.ListenTo(sender.get());
            heard[2].reset();
        };
        log.clear();
        sender->Transmit();
        QStringList expected{QStringLiteral("L0 hears S"), QStringLiteral("L2 drops S"), QStringLiteral("S drops L2"),
                             QStringLiteral("L1 hears S")};
        for (int i = 3; i < count; ++i)
            expected << QStringLiteral("L%1 hears S").arg(i);
        EXPECT_EQ(log, expected);

        heard[0]->fOnHear = nullptr;
        log.clear();
        sender->Transmit();
        expected.removeAt(1);
        expected.removeAt(1);
        expected << QStringLiteral("Late hears S");
        EXPECT_EQ(log, expected);

        heard[1]->fOnHear = [&] { sender.reset(); };
        late.StopListeningToAll();
        log.clear();
        sender->Transmit(); // L1 frees the sender: nobody after it hears, nothing is read of it
        EXPECT_EQ(log.first(), QStringLiteral("L0 hears S"));
        EXPECT_EQ(log.at(1), QStringLiteral("L1 hears S"));
        EXPECT_FALSE(log.join(' ').contains(QStringLiteral("L3 hears")));
        heard[1]->fOnHear = nullptr;
        log.clear();
    }
}

// What the calculation gives a radio reaches only the listeners that hear everything, in the order
// they subscribed; what each hears stays with it as others come and go, on both sides of the copy
// a transmission makes of a few listeners.
TEST_F(RadioMesh, WhatTheCalculationGivesIsHeardOnlyByThoseThatHearEverything)
{
    using H = TvRadio::TvHearing;
    for (int count : {3, 8, 9, 30}) {
        SCOPED_TRACE(count);
        LogRadio sender(QStringLiteral("S"), log);
        std::vector<std::unique_ptr<LogRadio>> listeners;
        // Odd ones follow only what the sender is. The last of them is heard by the sender first,
        // so that it is linked both ways before it listens.
        for (int i = 0; i < count; ++i)
            listeners.push_back(std::make_unique<LogRadio>(QStringLiteral("L%1").arg(i), log));
        sender.ListenTo(listeners.back().get());
        for (int i = 0; i < count; ++i)
            listeners[size_t(i)]->ListenTo(&sender, i % 2 ? H::AllButCalculated : H::Everything);
        const auto heard = [&](const std::vector<int> &aWho) {
            QStringList expected;
            for (int i : aWho)
                expected << QStringLiteral("L%1 hears S").arg(i);
            return expected;
        };
        std::vector<int> all, even;
        for (int i = 0; i < count; ++i) {
            all.push_back(i);
            if (i % 2 == 0)
                even.push_back(i);
        }

        log.clear();
        sender.TransmitCalculated();
        EXPECT_EQ(log, heard(even));
        log.clear();
        sender.Transmit();
        EXPECT_EQ(log, heard(all));

        // Two leave from the front; listening again keeps what one hears.
        listeners[1]->StopListeningTo(&sender);
        listeners[2]->StopListeningTo(&sender);
        listeners[0]->ListenTo(&sender, H::AllButCalculated);
        if (count > 3)
            listeners[3]->ListenTo(&sender, H::Everything);
        std::erase(even, 2);
        log.clear();
        sender.TransmitCalculated();
        EXPECT_EQ(log, heard(even));

        // One that hears everything, added while the calculation's news goes round, hears the next.
        LogRadio late(QStringLiteral("Late"), log);
        listeners[0]->fOnHear = [&] { late.ListenTo(&sender); };
        log.clear();
        sender.TransmitCalculated();
        EXPECT_EQ(log, heard(even));
        listeners[0]->fOnHear = nullptr;
        log.clear();
        sender.TransmitCalculated();
        EXPECT_EQ(log, heard(even) << QStringLiteral("Late hears S"));

        // Those that hear everything leave but one, which still hears the calculation's news; once
        // it has left too, nobody does, until it listens again.
        late.StopListeningTo(&sender);
        const int last = even.back();
        for (int i : even)
            if (i != last)
                listeners[size_t(i)]->StopListeningTo(&sender);
        log.clear();
        sender.TransmitCalculated();
        EXPECT_EQ(log, heard({last}));
        listeners[size_t(last)]->StopListeningTo(&sender);
        log.clear();
        sender.TransmitCalculated();
        EXPECT_TRUE(log.isEmpty()) << log.join(QStringLiteral(", ")).toStdString();
        listeners[size_t(last)]->ListenTo(&sender);
        listeners[size_t(last)]->ListenTo(&sender);
        log.clear();
        sender.TransmitCalculated();
        EXPECT_EQ(log, heard({last}));
    }
}

TEST_F(RadioMesh, ChainsOfReceiversStopWhereTheyComeBackToATransmittingRadio)
{
    // A -> B -> C -> A: each re-transmits what it hears.
    b.ListenTo(&a);
    c.ListenTo(&b);
    a.ListenTo(&c);
    b.fOnHear = [&] { b.Transmit(); };
    c.fOnHear = [&] { c.Transmit(); };
    a.fOnHear = [&] { a.Transmit(); };
    a.Transmit();
    EXPECT_EQ(log, (QStringList{"B hears A", "C hears B"})); // A is still transmitting: it does not hear C
}

TEST_F(RadioMesh, DestroyingARadioCutsEveryLinkWithIt)
{
    auto dying = std::make_unique<LogRadio>(QStringLiteral("D"), log);
    dying->ListenTo(&a); // D is a listener of A
    b.ListenTo(dying.get()); // and B listens to D
    dying.reset();
    EXPECT_EQ(log, (QStringList{"D drops B", "B drops D", "D drops A", "A drops D"}));
    log.clear();
    a.Transmit();
    EXPECT_TRUE(log.isEmpty());
    EXPECT_FALSE(a.IsConnectedTo(nullptr));
    EXPECT_EQ(a.ListenerCount(), 0);
}

TEST_F(RadioMesh, AReceiverMayDestroyTheTransmittingRadio)
{
    auto sender = std::make_unique<LogRadio>(QStringLiteral("S"), log);
    b.ListenTo(sender.get());
    c.ListenTo(sender.get());
    b.fOnHear = [&] { sender.reset(); };
    sender->Transmit();
    EXPECT_EQ(log, (QStringList{"B hears S", "S drops C", "C drops S", "S drops B", "B drops S"}));
}

// Any mix of subscribing (twice, to itself, both ways round) and ending links leaves every radio
// with the listeners and the hearing order of a plain list of subscriptions doing the same: checked
// step by step over a long seeded sequence.
TEST(RadioMeshSequence, ListenersFollowAPlainListOfSubscriptionsThroughAnyMix)
{
    QStringList log;
    std::vector<std::unique_ptr<LogRadio>> radios;
    for (const char *name : {"A", "B", "C", "D", "E"})
        radios.push_back(std::make_unique<LogRadio>(QString::fromLatin1(name), log));
    // By source, its listeners in the order they subscribed.
    std::vector<std::vector<size_t>> heardBy(radios.size());
    const auto subscribed = [&](size_t aSource, size_t aListener) {
        return std::find(heardBy[aSource].begin(), heardBy[aSource].end(), aListener) != heardBy[aSource].end();
    };
    std::mt19937 random(7);
    for (int step = 0; step < 3000; ++step) {
        const size_t listener = random() % radios.size();
        const size_t source = random() % radios.size();
        if (random() % 3 != 0) {
            radios[listener]->ListenTo(radios[source].get());
            if (!subscribed(source, listener))
                heardBy[source].push_back(listener);
        } else {
            radios[listener]->StopListeningTo(radios[source].get());
            std::erase(heardBy[source], listener);
            std::erase(heardBy[listener], source);
        }
        for (size_t from = 0; from < radios.size(); ++from) {
            ASSERT_EQ(radios[from]->ListenerCount(), int(heardBy[from].size())) << "step " << step;
            for (size_t to = 0; to < radios.size(); ++to) {
                ASSERT_EQ(radios[from]->HasListener(radios[to].get()), subscribed(from, to)) << "step " << step;
                ASSERT_EQ(radios[from]->IsConnectedTo(radios[to].get()), subscribed(from, to) || subscribed(to, from))
                    << "step " << step;
            }
        }
        log.clear();
        radios[source]->Transmit();
        QStringList expected;
        for (size_t heard : heardBy[source])
            if (heard != source)
                expected << radios[heard]->Name() + QStringLiteral(" hears ") + radios[source]->Name();
        ASSERT_EQ(log, expected) << "step " << step;
    }
    log.clear();
}

TEST_F(RadioMesh, EventsFireFromTheBaseHooks)
{
    TvRadio plain;
    QStringList events;
    plain.SetOnReceive([&](TvRadio *aSender) { events << (aSender == &a ? "receive A" : "receive ?"); });
    plain.SetOnDisconnect([&](TvRadio *aSender) { events << (aSender == &a ? "disconnect A" : "disconnect ?"); });
    plain.ListenTo(&a);
    a.Transmit();
    plain.StopListeningTo(&a);
    EXPECT_EQ(events, (QStringList{"receive A", "disconnect A"}));
}

} // namespace
