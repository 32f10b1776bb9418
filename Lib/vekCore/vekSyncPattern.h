#pragma once

#include "vekExceptions.h"

#include <algorithm>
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
class TvSimpleSyncList : public TvMirror
{
public:
    using TvOrigList = std::vector<O *>;

    explicit TvSimpleSyncList(bool aOwnsObjects) : FCopyList(aOwnsObjects) {}
    ~TvSimpleSyncList() override { Clear(); }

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
    const TvObjectList<C> &CopyList() const { return FCopyList; }
    const TvDictionary<O, C> &OrigCopyDic() const { return FOrigCopyDic; }
    const TvDictionary<C, O> &CopyOrigDic() const { return FCopyOrigDic; }

    void SetOnAfterSync(TvMirrorNotifyEvent aEvent) { FOnAfterSync = std::move(aEvent); }
    void SetOnMakeCopy(TvMakeCopyEvent<O, C> aEvent) { FOnMakeCopy = std::move(aEvent); }
    void SetOnBeforeDeleteCopy(TvDeleteCopyEvent<C> aEvent) { FOnBeforeDeleteCopy = std::move(aEvent); }

    // Removes every copy, the last first, each announced to OnBeforeDeleteCopy.
    void Clear()
    {
        while (FCopyList.Count() > 0)
            removeCopy(FCopyList.Count() - 1);
    }

    // Brings the copies in line with the originals. A change of k originals in a list of n costs the
    // k copies made or freed plus one pass of O(n log n); the copies of the others stay as they are.
    void Sync()
    {
        if (!FOrigList) {
            Clear();
            afterSync();
            return;
        }

        for (O *original : *FOrigList) {
            C *copy = nullptr;
            if (FOrigCopyDic.TryGetValue(original, copy))
                continue;
            copy = MakeCopy(original);
            // A handler that delivers no copy leaves the original without one; the next Sync asks again.
            if (!copy)
                continue;
            FCopyList.Add(copy);
            FOrigCopyDic.Add(original, copy);
            FCopyOrigDic.Add(copy, original);
        }

        // Each copy goes to the position of its original; copies whose original has left sort last,
        // in their earlier relative order. The sort is stable, so equal positions never swap.
        std::unordered_map<const O *, int> positionOf;
        positionOf.reserve(FOrigList->size());
        for (size_t i = 0; i < FOrigList->size(); ++i)
            positionOf.emplace((*FOrigList)[i], int(i));
        const int gone = int(FOrigList->size());
        std::vector<std::pair<int, C *>> ordered;
        ordered.reserve(size_t(FCopyList.Count()));
        bool inOrder = true;
        for (C *copy : FCopyList) {
            O *original = nullptr;
            FCopyOrigDic.TryGetValue(copy, original);
            const auto it = positionOf.find(original);
            const int position = it == positionOf.end() ? gone : it->second;
            inOrder = inOrder && (ordered.empty() || ordered.back().first <= position);
            ordered.emplace_back(position, copy);
        }
        if (!inOrder) {
            std::stable_sort(ordered.begin(), ordered.end(),
                             [](const auto &a, const auto &b) { return a.first < b.first; });
            std::vector<C *> copies;
            copies.reserve(ordered.size());
            for (const auto &entry : ordered)
                copies.push_back(entry.second);
            FCopyList.Reorder(std::move(copies));
        }

        // What sorted last belongs to originals that left the list.
        while (FCopyList.Count() > 0 && ordered[size_t(FCopyList.Count() - 1)].first == gone)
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
        O *original = nullptr;
        FCopyOrigDic.TryGetValue(copy, original);
        FCopyOrigDic.Remove(copy);
        FOrigCopyDic.Remove(original);
        FCopyList.Delete(aIndex);
    }

    void afterSync()
    {
        if (FOnAfterSync)
            FOnAfterSync(this);
    }

    const TvOrigList *FOrigList = nullptr;
    TvObjectList<C> FCopyList;
    TvDictionary<O, C> FOrigCopyDic;
    TvDictionary<C, O> FCopyOrigDic;
    TvMirrorNotifyEvent FOnAfterSync;
    TvMakeCopyEvent<O, C> FOnMakeCopy;
    TvDeleteCopyEvent<C> FOnBeforeDeleteCopy;
};

// A pool of anonymous copies matched to the originals by position: copy i shows original i. Used
// where a copy is cheap to refill (a list item, a grid column) and has no state of its own.
template <typename O, typename C>
class TvSyncList : public TvMirror
{
public:
    using TvOrigList = std::vector<O *>;

    explicit TvSyncList(bool aOwnsObjects) : FCopyList(aOwnsObjects) {}
    // Only frees the copy list: an owning list frees the copies left in it without announcing them.

    const TvOrigList *OrigList() const { return FOrigList; }
    void SetOrigList(const TvOrigList *aList)
    {
        FOrigList = aList;
        if (!aList) {
            Clear();
            afterSync();
        }
    }
    const TvObjectList<C> &CopyList() const { return FCopyList; }

    void SetOnAfterSync(TvMirrorNotifyEvent aEvent) { FOnAfterSync = std::move(aEvent); }
    void SetOnMakeAnonCopy(TvMakeAnonCopyEvent<C> aEvent) { FOnMakeAnonCopy = std::move(aEvent); }
    void SetOnAssignToCopy(TvAssignToCopyEvent<O, C> aEvent) { FOnAssignToCopy = std::move(aEvent); }
    void SetOnBeforeDeleteCopy(TvDeleteCopyEvent<C> aEvent) { FOnBeforeDeleteCopy = std::move(aEvent); }

    void Clear()
    {
        while (FCopyList.Count() > 0)
            deleteLastCopy();
    }

    void Sync()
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

    void afterSync()
    {
        if (FOnAfterSync)
            FOnAfterSync(this);
    }

    const TvOrigList *FOrigList = nullptr;
    TvObjectList<C> FCopyList;
    TvMirrorNotifyEvent FOnAfterSync;
    TvMakeAnonCopyEvent<C> FOnMakeAnonCopy;
    TvAssignToCopyEvent<O, C> FOnAssignToCopy;
    TvDeleteCopyEvent<C> FOnBeforeDeleteCopy;
};
