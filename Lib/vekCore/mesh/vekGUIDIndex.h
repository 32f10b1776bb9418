#pragma once

#include "mesh/vekOwnedList.h"

#include <QHash>
#include <QUuid>

// The items of an owned list by identity GUID, for a stretch of work in which neither the list nor
// the GUIDs of its items change: the project's logs linking tens of thousands of loaded elements to
// its images and segments would otherwise search the whole list once per element. Finds what the
// list's own FindByGUID finds: the first item with that GUID, or null.
template <typename T>
class TvGUIDIndex
{
public:
    void Build(const TvOwnedList<T> &aList)
    {
        fItems.clear();
        fItems.reserve(aList.Count());
        for (T *item : aList)
            if (!fItems.contains(item->IDGUID()))
                fItems.insert(item->IDGUID(), item);
        fBuilt = true;
    }
    void Drop()
    {
        fItems.clear();
        fBuilt = false;
    }
    bool Built() const { return fBuilt; }
    T *Find(const QUuid &aGUID) const { return fItems.value(aGUID, nullptr); }

private:
    QHash<QUuid, T *> fItems;
    bool fBuilt = false;
};
