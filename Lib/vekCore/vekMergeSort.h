#pragma once

#include <algorithm>
#include <utility>
#include <vector>

// A stable, bottom-up merge sort for the program's three-way comparers (-1, 0 or 1). Several of them
// are not strict weak orders: elements on one tray image compare by rows one core diameter apart,
// so "close enough" is not transitive. std::sort and std::stable_sort may read out of bounds or
// never end on such a comparer; this sort only ever asks whether the right element of a pair must
// come before the left one, so it always ends with every element in the list exactly once, and
// elements that compare equal keep their order.
template <typename T, typename Compare>
void vMergeSort(std::vector<T> &aItems, Compare &&aCompare)
{
    if (aItems.size() < 2)
        return;
    std::vector<T> buffer(aItems.size());
    // Each pass merges neighbouring sorted runs of aItems into buffer; the runs double in width.
    for (size_t width = 1; width < aItems.size(); width *= 2) {
        for (size_t low = 0; low < aItems.size(); low += 2 * width) {
            const size_t mid = std::min(low + width, aItems.size());
            const size_t high = std::min(low + 2 * width, aItems.size());
            size_t left = low;
            size_t right = mid;
            size_t out = low;
            while (left < mid && right < high) {
                // Only a right element that sorts strictly before the left one goes first: stability.
                if (aCompare(aItems[right], aItems[left]) < 0)
                    buffer[out++] = std::move(aItems[right++]);
                else
                    buffer[out++] = std::move(aItems[left++]);
            }
            while (left < mid)
                buffer[out++] = std::move(aItems[left++]);
            while (right < high)
                buffer[out++] = std::move(aItems[right++]);
        }
        aItems.swap(buffer);
    }
}
