#include "mesh/vekRadioPattern.h"

#include "persistence/vekExceptions.h"

#include <algorithm>
#include <iterator>
#include <optional>

int TvRadio::vBlockAllCount = 0;

namespace {

bool contains(const std::vector<TvRadio *> &aList, const TvRadio *aRadio)
{
    return std::find(aList.begin(), aList.end(), aRadio) != aList.end();
}

// A radio is in a list at most once. It is looked for from the end: the radios that go are mostly
// the latest connected (closing a project frees later records first, and each core block that goes
// leaves the core's list of thousands), so that neither the search nor the closing up of the list
// runs through the whole list. aRadioOf gives the radio an entry of the list stands for. The entry
// taken out, if any.
template <typename Entry, typename RadioOf>
std::optional<Entry> removeFrom(std::vector<Entry> &aList, const TvRadio *aRadio, RadioOf &&aRadioOf)
{
    const auto it = std::find_if(aList.rbegin(), aList.rend(),
                                 [&](const Entry &aEntry) { return aRadioOf(aEntry) == aRadio; });
    if (it == aList.rend())
        return std::nullopt;
    const Entry entry = *it;
    aList.erase(std::next(it).base());
    return entry;
}

bool removeFrom(std::vector<TvRadio *> &aList, const TvRadio *aRadio)
{
    return removeFrom(aList, aRadio, [](const TvRadio *aEntry) { return aEntry; }).has_value();
}

void appendOnce(std::vector<TvRadio *> &aList, TvRadio *aRadio)
{
    if (!contains(aList, aRadio))
        aList.push_back(aRadio);
}

void decrementChecked(int &aCounter, const char *aWhat)
{
    if (--aCounter < 0) {
        ++aCounter;
        throw EvAssertion(QStringLiteral("Unbalanced unblock of %1").arg(QLatin1String(aWhat)));
    }
}

} // namespace

TvRadio::TvRadio() = default;

TvRadio::~TvRadio()
{
    if (fDestroyedDuringTransmit)
        *fDestroyedDuringTransmit = true;
    StopListeningToAll();
}

void TvRadio::ListenTo(TvRadio *aRadio, TvHearing aHearing)
{
    if (!aRadio)
        return;
    // Connections are made and undone in pairs, and a radio is subscribed only where it is
    // connected: while the other is not in this radio's list, this radio is in neither of the
    // other's. The core is heard by thousands of elements, and searching its long lists for each
    // newcomer made opening a project quadratic.
    if (aRadio != this && !contains(fConnectedRadios, aRadio)) {
        fConnectedRadios.push_back(aRadio);
        aRadio->fConnectedRadios.push_back(this);
        aRadio->subscribe(this, aHearing);
        return;
    }
    appendOnce(fConnectedRadios, aRadio);
    appendOnce(aRadio->fConnectedRadios, this);
    if (!aRadio->subscribed(this))
        aRadio->subscribe(this, aHearing);
    else
        ++aRadio->fListenerChanges;
}

void TvRadio::subscribe(TvRadio *aListener, TvHearing aHearing)
{
    fSubscribedRadios.emplace_back(aListener, aHearing);
    if (aHearing == TvHearing::Everything)
        ++fHearingEverything;
    ++fListenerChanges;
}

void TvRadio::StopListeningTo(TvRadio *aRadio)
{
    if (!aRadio || !removeFrom(fConnectedRadios, aRadio))
        return;
    doDisconnect(aRadio);
    const std::optional<RvListener> gone =
        removeFrom(fSubscribedRadios, aRadio, [](const RvListener &aListener) { return aListener.Radio(); });
    if (gone && gone->Hears(TvHearing::AllButCalculated))
        --fHearingEverything;
    ++fListenerChanges;
    aRadio->StopListeningTo(this);
}

void TvRadio::StopListeningToAll()
{
    while (!fConnectedRadios.empty())
        StopListeningTo(fConnectedRadios.back());
}

void TvRadio::Transmit() { transmit(TvHearing::Everything); }

void TvRadio::TransmitCalculated() { transmit(TvHearing::AllButCalculated); }

// aNews is the least a listener must hear to be told.
void TvRadio::transmit(TvHearing aNews)
{
    doTransmitting();
    if (TransmitterIsBlocked())
        return;
    // Nobody to tell (every record transmits once it is read, mostly before anyone listens; the
    // items on a segment hear nothing of its new number): the walk below would block and unblock
    // for nothing.
    if (!heard(aNews)) {
        fChangeFlags = 0;
        return;
    }

    // The listeners as they stand now, those that hear this news. Mostly they are few (an
    // element's views, the items on a segment), and a calculation that numbers a whole project
    // transmits once per element: a few are copied onto the stack, so that a transmission neither
    // allocates nor reads a second list. Which listeners hear is read beside the list, not off the
    // listeners, which lie scattered.
    constexpr size_t kFewListeners = 8;
    TvRadio *few[kFewListeners];
    std::vector<TvRadio *> many;
    TvRadio **listeners = few;
    if (fSubscribedRadios.size() > kFewListeners) {
        many.resize(fSubscribedRadios.size());
        listeners = many.data();
    }
    size_t count = 0;
    for (const RvListener &listener : fSubscribedRadios)
        if (listener.Hears(aNews))
            listeners[count++] = listener.Radio();

    bool destroyed = false;
    bool *const outerFlag = fDestroyedDuringTransmit; // never set: a transmitting radio cannot re-enter
    fDestroyedDuringTransmit = &destroyed;

    BlockReception();
    BlockTransmission();
    const quint64 listenersAsCopied = fListenerChanges;
    // The listeners lie scattered: all are asked for before the first is told, so that their
    // fetches overlap instead of following one another.
    if (count > 1)
        for (size_t i = 0; i < count; ++i)
            listeners[i]->PrefetchHead();
    try {
        for (size_t i = 0; i < count; ++i) {
            TvRadio *const next = listeners[i];
            // A radio that stopped listening while others heard is not told. The core is heard by
            // every core block: searching the list for each would make a transmission quadratic,
            // so it is searched only once the listeners have changed.
            if (fListenerChanges == listenersAsCopied || subscribed(next)) {
                next->Receive(this);
                if (destroyed)
                    return;
            }
        }
    } catch (...) {
        if (!destroyed) {
            fDestroyedDuringTransmit = outerFlag;
            UnblockReception();
            UnblockTransmission();
            fChangeFlags = 0;
        }
        throw;
    }
    fDestroyedDuringTransmit = outerFlag;
    UnblockReception();
    UnblockTransmission();
    fChangeFlags = 0;
}

void TvRadio::Receive(TvRadio *aSender)
{
    if (aSender && !ReceiverIsBlocked())
        doReceive(aSender);
}

void TvRadio::doReceive(TvRadio *aSender)
{
    if (FOnReceive)
        FOnReceive(aSender);
}

void TvRadio::doDisconnect(TvRadio *aSender)
{
    if (fOnDisconnect)
        fOnDisconnect(aSender);
}

void TvRadio::BlockTransmission() { ++FTransmitBlockCount; }
void TvRadio::UnblockTransmission() { decrementChecked(FTransmitBlockCount, "transmission"); }
void TvRadio::BlockReception() { ++FReceiveBlockCount; }
void TvRadio::UnblockReception() { decrementChecked(FReceiveBlockCount, "reception"); }
void TvRadio::BlockAll() { ++vBlockAllCount; }
void TvRadio::UnblockAll() { decrementChecked(vBlockAllCount, "all radios"); }

bool TvRadio::TransmitterIsBlocked() const
{
    return vBlockAllCount > 0 || FTransmitBlockCount > 0;
}

bool TvRadio::ReceiverIsBlocked() const
{
    return vBlockAllCount > 0 || FReceiveBlockCount > 0;
}

bool TvRadio::IsConnectedTo(const TvRadio *aRadio) const { return contains(fConnectedRadios, aRadio); }
bool TvRadio::HasListener(const TvRadio *aRadio) const { return subscribed(aRadio); }

bool TvRadio::subscribed(const TvRadio *aRadio) const
{
    return std::any_of(fSubscribedRadios.begin(), fSubscribedRadios.end(),
                       [aRadio](const RvListener &aListener) { return aListener.Radio() == aRadio; });
}
