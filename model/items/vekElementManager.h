#pragma once

#include "mesh/vekLinkIndex.h"

#include <algorithm>
#include <iterator>
#include <vector>

// The registry of one kind of logged element on one image: every image keeps one per element kind
// and the views of the image read them. It links its elements and never owns them; each element
// registers itself when it comes onto the image and unregisters when it leaves it or is freed.
// The list keeps the order of registration; views sort what they show themselves.
//
// Opening a project registers every element on its image, a few hundred an image: an index of the
// registered links answers whether one is there already without reading the list. An element that
// leaves is looked for from the end of the list: the ones that go are mostly the latest (closing
// frees later records first, and an undone placing takes the newest).
template <typename T>
class TvElementManager
{
public:
    TvElementManager() = default;
    TvElementManager(const TvElementManager &) = delete;
    TvElementManager &operator=(const TvElementManager &) = delete;

    // Appends the element unless it is already registered; a null link is not registered.
    void regElement(T *aElement)
    {
        if (fIndex.Insert(aElement, 0).second)
            fElements.push_back(aElement);
    }
    // Removes the element; returns its former position, -1 when it was not registered.
    int unregElement(T *aElement)
    {
        if (!fIndex.Erase(aElement))
            return -1;
        const auto it = std::find(fElements.rbegin(), fElements.rend(), aElement);
        const int index = int(fElements.rend() - it) - 1;
        fElements.erase(std::next(it).base());
        return index;
    }

    const std::vector<T *> &Elements() const { return fElements; }
    int Count() const { return int(fElements.size()); }

private:
    std::vector<T *> fElements;
    TvLinkIndex<T> fIndex;
};
