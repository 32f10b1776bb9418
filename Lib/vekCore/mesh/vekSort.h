#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

// A stable bottom-up merge sort. Several of the program's comparers are not strict weak orders (tray
// dividers compare points with a tolerance, core items compare by depth and then by position); the
// standard sorts may misbehave on such comparers, this one only ever compares elements it holds, so
// it always ends with some order and equal elements keep theirs.
template <typename T, typename Less>
void vStableMergeSort(std::vector<T> &aItems, Less aLess)
{
    const size_t count = aItems.size();
    std::vector<T> merged(count);
    for (size_t width = 1; width < count; width *= 2) {
        for (size_t low = 0; low < count; low += 2 * width) {
            const size_t middle = std::min(low + width, count);
            const size_t high = std::min(low + 2 * width, count);
            size_t left = low, right = middle, out = low;
            while (left < middle && right < high)
                merged[out++] = aLess(aItems[right], aItems[left]) ? std::move(aItems[right++])
                                                                   : std::move(aItems[left++]);
            while (left < middle)
                merged[out++] = std::move(aItems[left++]);
            while (right < high)
                merged[out++] = std::move(aItems[right++]);
        }
        aItems.swap(merged);
    }
}
