#pragma once

#include <QtGlobal>
#include <functional>
#include <vector>

class TvRadio;

// Delphi-style notify event: a callback that is told which radio caused it.
using TvNotifyEvent = std::function<void(TvRadio *aSender)>;

// The change-notification mesh. Every model object and every view that follows one is a radio:
// a radio listens to other radios, transmits once when it changes, and each listener hears the
// transmission through doReceive. Links are references only; a radio never owns what it is linked to.
//
// The mesh is plain C++ rather than Qt signals because its rules are its own: listeners are called in
// the order they subscribed, a radio that is transmitting neither transmits again nor receives (so
// cycles in the mesh cannot recurse), block counters coalesce many changes into one transmission,
// and one class-wide block silences every radio while a whole project is torn down.
//
// A class that overrides doReceive must call StopListeningToAll() at the start of its own destructor:
// by the time ~TvRadio runs, the derived part is already gone, and a transmission reaching it in
// between would call into a half-destroyed object.
class TvRadio
{
public:
    TvRadio();
    virtual ~TvRadio();

    TvRadio(const TvRadio &) = delete;
    TvRadio &operator=(const TvRadio &) = delete;

    // What a listener hears of a radio. One that follows only what the radio itself is (a point
    // follows the line of the segment it lies on) need not hear what the core's calculation gives
    // the radio, a new number or new depths: a calculation of a project as it opens renumbers
    // thousands of segments with tens of thousands of items on them, and would tell each item.
    enum class TvHearing : quint8 { Everything = 0, AllButCalculated = 1 };

    // Listening again to a radio one listens to already changes nothing, what it hears included.
    void ListenTo(TvRadio *aRadio, TvHearing aHearing = TvHearing::Everything);
    void StopListeningTo(TvRadio *aRadio);
    void StopListeningToAll();

    void Transmit();
    // Transmits what the core's calculation gave this radio, heard only by the listeners that hear
    // everything; otherwise as Transmit.
    void TransmitCalculated();
    void Receive(TvRadio *aSender);

    void BlockTransmission();
    void UnblockTransmission();
    void BlockReception();
    void UnblockReception();

    // Block, run aProc, unblock (also when aProc raises), then transmit once if aProc succeeded.
    template <typename F>
    void BlockTransmit(F &&aProc)
    {
        BlockTransmission();
        try {
            std::forward<F>(aProc)();
        } catch (...) {
            UnblockTransmission();
            throw;
        }
        UnblockTransmission();
        Transmit();
    }

    static void BlockAll();
    static void UnblockAll();

    bool TransmitterIsBlocked() const;
    bool ReceiverIsBlocked() const;

    quint32 ChangeFlags() const { return fChangeFlags; }
    void setFlags(quint32 aValue) { fChangeFlags |= aValue; }
    bool FlagsAreSet(quint32 aFlags) const { return (fChangeFlags & aFlags) != 0; }

    void SetOnReceive(TvNotifyEvent aEvent) { FOnReceive = std::move(aEvent); }
    void SetOnDisconnect(TvNotifyEvent aEvent) { fOnDisconnect = std::move(aEvent); }

    // A walk that makes many radios transmit one after another (numbering a whole project) asks for
    // what their transmissions will read some steps ahead: first each radio's head (its first two
    // lines: its table of operations, its counters, its list of listeners and its receive event),
    // then, once that has come in, the list of listeners, then the listeners' heads. A hint only;
    // nothing changes.
    void PrefetchHead() const
    {
        __builtin_prefetch(this);
        __builtin_prefetch(reinterpret_cast<const char *>(this) + 64);
    }
    // The list is asked for only where a listener hears aNews.
    void PrefetchListenerList(TvHearing aNews = TvHearing::Everything) const
    {
        if (heard(aNews))
            __builtin_prefetch(fSubscribedRadios.data());
    }
    // Those that hear aNews only.
    void PrefetchListeners(TvHearing aNews = TvHearing::Everything) const
    {
        if (!heard(aNews))
            return;
        for (const RvListener &listener : fSubscribedRadios)
            if (listener.Hears(aNews))
                listener.Radio()->PrefetchHead();
    }

    // Inspection, for views and tests.
    bool IsConnectedTo(const TvRadio *aRadio) const;
    bool HasListener(const TvRadio *aRadio) const;
    int ListenerCount() const { return int(fSubscribedRadios.size()); }

protected:
    virtual void doReceive(TvRadio *aSender);
    virtual void doDisconnect(TvRadio *aSender);
    // Called at every Transmit, blocked or not: whatever a radio changes it announces through
    // Transmit, so a radio that must keep count of its own changes hears of every one here.
    virtual void doTransmitting() {}

private:
    // A listener and what it hears, in one word: the hearing in the lowest bit of the listener's
    // address, which a radio's alignment leaves free. The list stays as compact as a list of
    // radios, and no radio grows for it: the core's passes read tens of thousands of them.
    class RvListener
    {
    public:
        RvListener(TvRadio *aRadio, TvHearing aHearing)
            : fBits(reinterpret_cast<quintptr>(aRadio) | quintptr(aHearing))
        {
            static_assert(alignof(TvRadio) > 1);
        }
        TvRadio *Radio() const { return reinterpret_cast<TvRadio *>(fBits & ~quintptr(1)); }
        bool Hears(TvHearing aNews) const
        {
            return aNews == TvHearing::Everything || (fBits & 1) == quintptr(TvHearing::Everything);
        }

    private:
        quintptr fBits;
    };

    bool subscribed(const TvRadio *aRadio) const;
    // Whether any listener hears aNews, read off the radio's head alone.
    bool heard(TvHearing aNews) const
    {
        return aNews == TvHearing::Everything ? !fSubscribedRadios.empty() : fHearingEverything > 0;
    }
    void transmit(TvHearing aNews);
    void subscribe(TvRadio *aListener, TvHearing aHearing);

    // Plain counters: radios live on the user-interface thread alone. The rectification worker and
    // the picture decoder hand their results over as posted events and never touch a radio, and the
    // lists of listeners beside these counters are plain too, so a transmission from another thread
    // would be a race whatever the counters were. Each transmission blocks and unblocks its own
    // counters, and as locked instructions those were a fair share of numbering a whole project.
    //
    // What a transmission reads and writes lies first, beside the table of operations: numbering a
    // project transmits from tens of thousands of scattered radios, most of them heard by nobody.
    int FTransmitBlockCount = 0;
    int FReceiveBlockCount = 0;
    quint32 fChangeFlags = 0;
    // How many of the listeners hear everything: a calculated news that none of them hears does
    // not read the list (the items on a segment hear nothing of its number).
    quint32 fHearingEverything = 0;
    std::vector<RvListener> fSubscribedRadios;
    // Set while this radio walks its transmit list; the destructor raises the flag it points to,
    // so a receiver that destroys the transmitting radio ends the walk instead of reading freed memory.
    bool *fDestroyedDuringTransmit = nullptr;
    quint64 fListenerChanges = 0; // counts every change of fSubscribedRadios
    TvNotifyEvent FOnReceive;
    std::vector<TvRadio *> fConnectedRadios;
    TvNotifyEvent fOnDisconnect;

    static int vBlockAllCount;
};
