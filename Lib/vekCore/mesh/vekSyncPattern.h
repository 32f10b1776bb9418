#pragma once

#include "persistence/vekExceptions.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

// Lists of views follow lists of model objects. The owner of a mirror listens to the model and calls
// Sync whenever the model transmits; the mirror then makes copies for new originals, drops the copies
// of originals that left, and puts the copies into the originals' order. None of these classes is a
// radio: they only do what their owner asks.
//
// Original lists are plain vectors of references (the model's lists, or a TvFilter's FilteredList);
// they are referenced, never owned, and must not hold the same object twice.

// A vector of object references that frees its objects when it was created owning them.
template <typename T>
class TvObjectList
{
public:
    explicit TvObjectList(bool aOwnsObjects) : fOwnsObjects(aOwnsObjects) {}
    ~TvObjectList() { Clear(); }
    TvObjectList(const TvObjectList &) = delete;
    TvObjectList &operator=(const TvObjectList &) = delete;

    bool OwnsObjects() const { return fOwnsObjects; }
    int Count() const { return int(fItems.size()); }
    T *operator[](int aIndex) const { return fItems[size_t(aIndex)]; }
    T *Last() const { return fItems.back(); }
    const std::vector<T *> &Items() const { return fItems; }
    auto begin() const { return fItems.begin(); }
    auto end() const { return fItems.end(); }
    int IndexOf(const T *aItem) const
    {
        const auto it = std::find(fItems.begin(), fItems.end(), aItem);
        return it == fItems.end() ? -1 : int(it - fItems.begin());
    }

    void Add(T *aItem) { fItems.push_back(aItem); }
    // Takes the item out of the list and frees it when the list owns its items.
    void Delete(int aIndex)
    {
        T *item = fItems[size_t(aIndex)];
        fItems.erase(fItems.begin() + aIndex);
        if (fOwnsObjects)
            delete item;
    }
    void Clear()
    {
        while (!fItems.empty())
            Delete(Count() - 1);
    }
    // Replaces the order of the items; aItems must hold exactly the same items.
    void Reorder(std::vector<T *> aItems) { fItems = std::move(aItems); }

private:
    std::vector<T *> fItems;
    bool fOwnsObjects;
};

// Positions of the objects of one list, looked up by identity: an open-addressing table that is built
// once per Sync and never shrinks, so it costs one allocation instead of one per object.
template <typename T>
class TvPositionIndex
{
public:
    explicit TvPositionIndex(size_t aCount)
    {
        size_t capacity = 16;
        while (capacity < aCount * 2)
            capacity *= 2;
        fSlots.assign(capacity, Slot{nullptr, 0});
        fMask = capacity - 1;
    }
    // The first position wins when an object is added twice.
    void Add(const T *aItem, int aPosition)
    {
        for (size_t i = slotOf(aItem);; i = (i + 1) & fMask) {
            if (fSlots[i].fItem == aItem)
                return;
            if (!fSlots[i].fItem) {
                fSlots[i] = Slot{aItem, aPosition};
                return;
            }
        }
    }
    // The position, or aMissing when the object is not in the list.
    int PositionOf(const T *aItem, int aMissing) const
    {
        for (size_t i = slotOf(aItem);; i = (i + 1) & fMask) {
            if (fSlots[i].fItem == aItem)
                return fSlots[i].fPosition;
            if (!fSlots[i].fItem)
                return aMissing;
        }
    }

private:
    struct Slot
    {
        const T *fItem;
        int fPosition;
    };
    size_t slotOf(const T *aItem) const
    {
        // Objects are aligned: mix the address so that neighbours spread over the table.
        return size_t((reinterpret_cast<std::uintptr_t>(aItem) >> 3) * 0x9E3779B97F4A7C15ull >> 20) & fMask;
    }
    std::vector<Slot> fSlots;
    size_t fMask = 0;
};

// The identity map the mirrors keep between originals and copies: two keys are equal only when they
// are the same object.
template <typename K, typename V>
class TvDictionary
{
public:
    // A key that is present already is a programming error of the caller.
    void Add(K *aKey, V *aValue)
    {
        if (!FDictionary.emplace(aKey, aValue).second)
            throw EvAssertion(QStringLiteral("Duplicates not allowed"));
    }
    void Remove(const K *aKey) { FDictionary.erase(const_cast<K *>(aKey)); }
    bool TryGetValue(const K *aKey, V *&aValue) const
    {
        const auto it = FDictionary.find(const_cast<K *>(aKey));
        aValue = it == FDictionary.end() ? nullptr : it->second;
        return it != FDictionary.end();
    }
    V *GetItem(const K *aKey) const
    {
        V *value = nullptr;
        if (!TryGetValue(aKey, value))
            throw EvAssertion(QStringLiteral("Item not found"));
        return value;
    }
    V *Items(const K *aKey) const { return GetItem(aKey); }
    void Clear() { FDictionary.clear(); }
    int Count() const { return int(FDictionary.size()); }

private:
    std::unordered_map<K *, V *> FDictionary;
};

// Base of both mirrors: the Sender that their handlers are called with.
class TvMirror
{
public:
    virtual ~TvMirror() = default;
};

using TvMirrorNotifyEvent = std::function<void(TvMirror *aSender)>;

// What both mirrors share: the original list they follow and the notification after each Sync.
template <typename O>
class TvMirrorOf : public TvMirror
{
public:
    using TvOrigList = std::vector<O *>;

    const TvOrigList *OrigList() const { return FOrigList; }
    // Setting a list does not synchronise, the owner calls Sync; setting none removes every copy.
    void SetOrigList(const TvOrigList *aList)
    {
        FOrigList = aList;
        if (!aList) {
            Clear();
            afterSync();
        }
    }
    void SetOnAfterSync(TvMirrorNotifyEvent aEvent) { FOnAfterSync = std::move(aEvent); }

    virtual void Clear() = 0;
    virtual void Sync() = 0;

protected:
    // OnAfterSync fires after every Sync, whether or not anything changed.
    void afterSync()
    {
        if (FOnAfterSync)
            FOnAfterSync(this);
    }

    const TvOrigList *FOrigList = nullptr;

private:
    TvMirrorNotifyEvent FOnAfterSync;
};

template <typename O, typename C>
using TvMakeCopyEvent = std::function<void(TvMirror *aSender, O *aOriginal, C *&aCopy)>;
template <typename C>
using TvMakeAnonCopyEvent = std::function<void(TvMirror *aSender, C *&aCopy)>;
template <typename O, typename C>
using TvAssignToCopyEvent = std::function<void(TvMirror *aSender, O *aOriginal, C *aCopy)>;
template <typename C>
using TvDeleteCopyEvent = std::function<void(TvMirror *aSender, C *aCopy)>;

// One copy per original, matched by identity and kept in the originals' order. An original keeps its
// copy as long as it stays in the list, wherever it moves, so views keep their state; an original that
// leaves and comes back later gets a new copy. The copy is never refilled by the mirror: each view
// listens to its own original.
template <typename O, typename C>
class TvSimpleSyncList : public TvMirrorOf<O>
{
    using TvMirrorOf<O>::FOrigList;
    using TvMirrorOf<O>::afterSync;

public:
    using typename TvMirrorOf<O>::TvOrigList;

    explicit TvSimpleSyncList(bool aOwnsObjects) : FCopyList(aOwnsObjects) {}
    ~TvSimpleSyncList() override { Clear(); }

    const TvObjectList<C> &CopyList() const { return FCopyList; }
    const TvDictionary<O, C> &OrigCopyDic() const { return FOrigCopyDic; }
    const TvDictionary<C, O> &CopyOrigDic() const { return FCopyOrigDic; }

    void SetOnMakeCopy(TvMakeCopyEvent<O, C> aEvent) { FOnMakeCopy = std::move(aEvent); }
    void SetOnBeforeDeleteCopy(TvDeleteCopyEvent<C> aEvent) { FOnBeforeDeleteCopy = std::move(aEvent); }

    // Removes every copy, the last first, each announced to OnBeforeDeleteCopy.
    void Clear() override
    {
        while (FCopyList.Count() > 0)
            removeCopy(FCopyList.Count() - 1);
    }

    // Brings the copies in line with the originals. An unchanged list costs one comparison; a change
    // of k originals in a list of n costs the k copies made or freed plus one pass of O(n log n), and
    // the copies of the others stay as they are.
    void Sync() override
    {
        if (!FOrigList) {
            Clear();
            afterSync();
            return;
        }
        const TvOrigList &originals = *FOrigList;
        if (fCopyOriginals == originals) {
            afterSync();
            return;
        }

        // Copies for the originals that have none, made in list order.
        TvPositionIndex<O> positionOf(originals.size());
        for (size_t i = 0; i < originals.size(); ++i) {
            O *original = originals[i];
            positionOf.Add(original, int(i));
            C *copy = nullptr;
            if (FOrigCopyDic.TryGetValue(original, copy))
                continue;
            copy = MakeCopy(original);
            // A handler that delivers no copy leaves the original without one; the next Sync asks again.
            if (!copy)
                continue;
            FCopyList.Add(copy);
            fCopyOriginals.push_back(original);
            FOrigCopyDic.Add(original, copy);
            FCopyOrigDic.Add(copy, original);
        }

        // Each copy goes to the position of its original; copies whose original has left sort last,
        // in their earlier relative order. The sort is stable, so equal positions never swap.
        const int gone = int(originals.size());
        std::vector<int> positions;
        positions.reserve(fCopyOriginals.size());
        for (const O *original : fCopyOriginals)
            positions.push_back(positionOf.PositionOf(original, gone));
        if (!std::is_sorted(positions.begin(), positions.end())) {
            std::vector<size_t> order(positions.size());
            for (size_t i = 0; i < order.size(); ++i)
                order[i] = i;
            std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return positions[a] < positions[b]; });
            std::vector<C *> copies;
            std::vector<O *> copyOriginals;
            std::vector<int> sortedPositions;
            for (size_t i : order) {
                copies.push_back(FCopyList[int(i)]);
                copyOriginals.push_back(fCopyOriginals[i]);
                sortedPositions.push_back(positions[i]);
            }
            FCopyList.Reorder(std::move(copies));
            fCopyOriginals = std::move(copyOriginals);
            positions = std::move(sortedPositions);
        }

        // What sorted last belongs to originals that left the list.
        while (FCopyList.Count() > 0 && positions[size_t(FCopyList.Count() - 1)] == gone)
            removeCopy(FCopyList.Count() - 1);

        afterSync();
    }

protected:
    virtual C *MakeCopy(O *aOriginal)
    {
        C *copy = nullptr;
        if (FOnMakeCopy)
            FOnMakeCopy(this, aOriginal, copy);
        return copy;
    }

private:
    void removeCopy(int aIndex)
    {
        C *copy = FCopyList[aIndex];
        if (FOnBeforeDeleteCopy)
            FOnBeforeDeleteCopy(this, copy);
        const O *original = fCopyOriginals[size_t(aIndex)];
        FCopyOrigDic.Remove(copy);
        FOrigCopyDic.Remove(original);
        fCopyOriginals.erase(fCopyOriginals.begin() + aIndex);
        FCopyList.Delete(aIndex);
    }

    TvObjectList<C> FCopyList;
    std::vector<O *> fCopyOriginals; // the original of each copy, in CopyList order
    TvDictionary<O, C> FOrigCopyDic;
    TvDictionary<C, O> FCopyOrigDic;
    TvMakeCopyEvent<O, C> FOnMakeCopy;
    TvDeleteCopyEvent<C> FOnBeforeDeleteCopy;
};

// A pool of anonymous copies matched to the originals by position: copy i shows original i. Used
// where a copy is cheap to refill (a list item, a grid column) and has no state of its own.
template <typename O, typename C>
class TvSyncList : public TvMirrorOf<O>
{
    using TvMirrorOf<O>::FOrigList;
    using TvMirrorOf<O>::afterSync;

public:
    using typename TvMirrorOf<O>::TvOrigList;

    explicit TvSyncList(bool aOwnsObjects) : FCopyList(aOwnsObjects) {}
    // Only frees the copy list: an owning list frees the copies left in it without announcing them.

    const TvObjectList<C> &CopyList() const { return FCopyList; }

    void SetOnMakeAnonCopy(TvMakeAnonCopyEvent<C> aEvent) { FOnMakeAnonCopy = std::move(aEvent); }
    void SetOnAssignToCopy(TvAssignToCopyEvent<O, C> aEvent) { FOnAssignToCopy = std::move(aEvent); }
    void SetOnBeforeDeleteCopy(TvDeleteCopyEvent<C> aEvent) { FOnBeforeDeleteCopy = std::move(aEvent); }

    void Clear() override
    {
        while (FCopyList.Count() > 0)
            deleteLastCopy();
    }

    void Sync() override
    {
        if (!FOrigList) {
            Clear();
            afterSync();
            return;
        }
        const int count = int(FOrigList->size());
        while (FCopyList.Count() < count) {
            C *copy = MakeCopy();
            // Without a copy the positions cannot match: stop here, the next Sync tries again.
            if (!copy)
                throw EvAssertion(QStringLiteral("TvSyncList: OnMakeAnonCopy delivered no copy"));
            FCopyList.Add(copy);
        }
        for (int i = 0; i < count; ++i)
            DoAssignToCopy((*FOrigList)[size_t(i)], FCopyList[i]);
        while (FCopyList.Count() > count)
            deleteLastCopy();
        afterSync();
    }

    // The copy that shows aOriginal after the last Sync; aCopy is left as it was when aOriginal is
    // not in the list.
    bool TryGetCopy(const O *aOriginal, C *&aCopy) const
    {
        if (!FOrigList)
            return false;
        const auto it = std::find(FOrigList->begin(), FOrigList->end(), aOriginal);
        const int index = int(it - FOrigList->begin());
        if (it == FOrigList->end() || index >= FCopyList.Count())
            return false;
        aCopy = FCopyList[index];
        return true;
    }

protected:
    virtual C *MakeCopy()
    {
        C *copy = nullptr;
        if (FOnMakeAnonCopy)
            FOnMakeAnonCopy(this, copy);
        return copy;
    }
    virtual void DoAssignToCopy(O *aOriginal, C *aCopy)
    {
        if (FOnAssignToCopy)
            FOnAssignToCopy(this, aOriginal, aCopy);
    }

private:
    void deleteLastCopy()
    {
        if (FOnBeforeDeleteCopy)
            FOnBeforeDeleteCopy(this, FCopyList.Last());
        FCopyList.Delete(FCopyList.Count() - 1);
    }

    TvObjectList<C> FCopyList;
    TvMakeAnonCopyEvent<C> FOnMakeAnonCopy;
    TvAssignToCopyEvent<O, C> FOnAssignToCopy;
    TvDeleteCopyEvent<C> FOnBeforeDeleteCopy;
};
