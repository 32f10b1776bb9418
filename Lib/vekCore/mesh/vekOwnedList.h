#pragma once

#include "persistence/vekDataPersistence.h"
#include "persistence/vekExceptions.h"

#include <QUuid>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

// An ordered list that owns its items: removing an item frees it. Containers of the log format keep
// their frame dimensions, markers, tables, templates and columns in one. Iterating yields raw
// pointers, which are links: they stay valid until the item leaves the list.
template <typename T>
class TvOwnedList
{
    using Storage = std::vector<std::unique_ptr<T>>;

public:
    class const_iterator
    {
    public:
        using value_type = T *;
        using difference_type = std::ptrdiff_t;
        explicit const_iterator(typename Storage::const_iterator aIt) : fIt(aIt) {}
        T *operator*() const { return fIt->get(); }
        const_iterator &operator++()
        {
            ++fIt;
            return *this;
        }
        bool operator==(const const_iterator &aOther) const { return fIt == aOther.fIt; }

    private:
        typename Storage::const_iterator fIt;
    };

    TvOwnedList() = default;
    TvOwnedList(const TvOwnedList &) = delete;
    TvOwnedList &operator=(const TvOwnedList &) = delete;

    int Count() const { return int(fItems.size()); }
    bool IsEmpty() const { return fItems.empty(); }
    T *operator[](int aIndex) const { return fItems[checkedIndex(aIndex)].get(); }
    const_iterator begin() const { return const_iterator(fItems.cbegin()); }
    const_iterator end() const { return const_iterator(fItems.cend()); }

    int IndexOf(const T *aItem) const
    {
        for (size_t i = 0; i < fItems.size(); ++i) {
            if (fItems[i].get() == aItem)
                return int(i);
        }
        return -1;
    }
    bool Contains(const T *aItem) const { return IndexOf(aItem) >= 0; }

    // The first item with that identity GUID, or null.
    T *FindByGUID(const QUuid &aGUID) const
    {
        for (const auto &item : fItems) {
            if (item->IDGUID() == aGUID)
                return item.get();
        }
        return nullptr;
    }

    T *Add(std::unique_ptr<T> aItem)
    {
        fItems.push_back(std::move(aItem));
        return fItems.back().get();
    }
    // aIndex may be Count() (append).
    T *Insert(int aIndex, std::unique_ptr<T> aItem)
    {
        if (aIndex < 0 || aIndex > Count())
            throwIndex(aIndex);
        return fItems.insert(fItems.begin() + aIndex, std::move(aItem))->get();
    }
    std::unique_ptr<T> Extract(int aIndex)
    {
        std::unique_ptr<T> item = std::move(fItems[checkedIndex(aIndex)]);
        fItems.erase(fItems.begin() + aIndex);
        return item;
    }
    void Delete(int aIndex) { Extract(aIndex); }
    // Frees the item; returns its former index, or -1 when it was not in the list.
    int Remove(const T *aItem)
    {
        const int index = IndexOf(aItem);
        if (index >= 0)
            Delete(index);
        return index;
    }
    // Takes out, in one pass, every item for which aPick is true; the others keep their order. The
    // items taken out come back in their list order, for the caller to free.
    template <typename Pick>
    Storage ExtractIf(Pick &&aPick)
    {
        // Room first, so that nothing has moved when it cannot be had.
        Storage taken;
        taken.reserve(size_t(std::count_if(fItems.begin(), fItems.end(),
                                           [&](const std::unique_ptr<T> &aItem) { return aPick(static_cast<const T *>(aItem.get())); })));
        auto kept = fItems.begin();
        for (auto it = fItems.begin(); it != fItems.end(); ++it) {
            if (aPick(static_cast<const T *>(it->get())))
                taken.push_back(std::move(*it));
            else
                *kept++ = std::move(*it);
        }
        fItems.erase(kept, fItems.end());
        return taken;
    }
    // Exchanges two items; an index out of range is refused and the list stays as it was.
    void Exchange(int aIndex1, int aIndex2) { std::swap(fItems[checkedIndex(aIndex1)], fItems[checkedIndex(aIndex2)]); }
    // Frees the items from the last to the first, so that later items, which may link to earlier
    // ones, go first.
    void Clear()
    {
        while (!fItems.empty())
            fItems.pop_back();
    }

private:
    size_t checkedIndex(int aIndex) const
    {
        if (aIndex < 0 || aIndex >= Count())
            throwIndex(aIndex);
        return size_t(aIndex);
    }
    [[noreturn]] static void throwIndex(int aIndex)
    {
        throw EvAssertion(QStringLiteral("List index out of bounds (%1)").arg(aIndex));
    }

    Storage fItems;
};

// The smallest record a list can hold: class GUID, version and identity GUID.
inline constexpr qint64 cMinRecordBytes = 16 + 4 + 16;

// A list of persistent objects as stored: a signed 32-bit count, then each item's whole record.
template <typename T>
void vWriteRecordList(TvStream &aStream, const TvOwnedList<T> &aList)
{
    aStream.WriteInt32(aList.Count());
    for (const T *item : aList)
        item->SaveToStream(aStream);
}

// Reads such a list into aList after clearing it: per record, aMakeItem() makes a blank item, which
// is appended and then reads itself. aItemRead(item) may inspect or remove the item it is given.
template <typename T, typename Make, typename Read>
void vReadRecordList(TvStream &aStream, TvOwnedList<T> &aList, Make &&aMakeItem, Read &&aItemRead)
{
    aList.Clear();
    const qint32 count = aStream.ReadCount(cMinRecordBytes);
    for (qint32 i = 0; i < count; ++i) {
        T *item = aList.Add(aMakeItem());
        item->LoadFromStream(aStream);
        aItemRead(item);
    }
}

template <typename T, typename Make>
void vReadRecordList(TvStream &aStream, TvOwnedList<T> &aList, Make &&aMakeItem)
{
    vReadRecordList(aStream, aList, std::forward<Make>(aMakeItem), [](T *) {});
}
