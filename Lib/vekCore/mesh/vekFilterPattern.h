#pragma once

#include <functional>
#include <utility>
#include <vector>

template <typename T>
class TvFilter;

// Asked once per item; the item passes when the handler sets aAccept (it starts false).
template <typename T>
using TvFilterConditionCheckEvent = std::function<void(TvFilter<T> *aSender, T *aItem, bool &aAccept)>;

// The items of a list that pass a condition, in their original order. The filter references its
// original list and owns only the list of references it builds; the items belong to the model.
template <typename T>
class TvFilter
{
public:
    using TvList = std::vector<T *>;

    const TvList *OrigList() const { return fOrigList; }
    void SetOrigList(const TvList *aList) { fOrigList = aList; }
    const TvList &FilteredList() const { return fFilteredList; }
    void SetOnCheckCondition(TvFilterConditionCheckEvent<T> aEvent) { fOnCheckCondition = std::move(aEvent); }

    // With no original list, or no condition, nothing passes.
    void ApplyFilter()
    {
        fFilteredList.clear();
        if (!fOrigList)
            return;
        for (T *item : *fOrigList) {
            bool accept = false;
            if (fOnCheckCondition)
                fOnCheckCondition(this, item, accept);
            if (accept)
                fFilteredList.push_back(item);
        }
    }

private:
    const TvList *fOrigList = nullptr;
    TvList fFilteredList;
    TvFilterConditionCheckEvent<T> fOnCheckCondition;
};
