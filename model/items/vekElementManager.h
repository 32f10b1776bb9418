#pragma once

#include <algorithm>
#include <vector>

// The registry of one kind of logged element on one image: every image keeps one per element kind
// and the views of the image read them. It links its elements and never owns them; each element
// registers itself when it comes onto the image and unregisters when it leaves it or is freed.
// The list keeps the order of registration; views sort what they show themselves.
template <typename T>
class TvElementManager
{
public:
    TvElementManager() = default;
    TvElementManager(const TvElementManager &) = delete;
    TvElementManager &operator=(const TvElementManager &) = delete;

    // Appends the element unless it is already registered.
    void regElement(T *aElement)
    {
        if (std::find(fElements.begin(), fElements.end(), aElement) == fElements.end())
            fElements.push_back(aElement);
    }
    // Removes the element; returns its former position, -1 when it was not registered.
    int unregElement(T *aElement)
    {
        const auto it = std::find(fElements.begin(), fElements.end(), aElement);
        if (it == fElements.end())
            return -1;
        const int index = int(it - fElements.begin());
        fElements.erase(it);
        return index;
    }

    const std::vector<T *> &Elements() const { return fElements; }
    int Count() const { return int(fElements.size()); }

private:
    std::vector<T *> fElements;
};
