/*
 * Checks vMergeSort against std::stable_sort on pairs whose first member is the key and whose
 * second records the starting place, over many sizes. It also checks that comparers that define no
 * order still give back every element exactly once.
 */
#include "vekMergeSort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

namespace {

// A three-way comparison of the key alone, built from two bools: keys 3 and 7 give 0 - 1 = -1, and
// equal keys give 0. The second member never takes part, so equal keys can only keep their order
// if the sort itself is stable.
int compareKeys(const std::pair<int, int> &aA, const std::pair<int, int> &aB)
{
    return (aA.first > aB.first) - (aA.first < aB.first);
}

TEST(MergeSort, sortsLikeAStableSortForEverySizeAndKeepsEqualElementsInOrder)
{
    std::mt19937 random(7);
    // The sizes cover the empty and single-element cases, the neighbours of 8, and larger inputs.
    for (size_t size : {0u, 1u, 2u, 3u, 7u, 8u, 9u, 100u, 1000u}) {
        std::vector<std::pair<int, int>> items;
        for (size_t i = 0; i < size; ++i)
            items.emplace_back(int(random() % 10), int(i)); // many equal keys; second: original place
        std::vector<std::pair<int, int>> expected = items;
        std::stable_sort(expected.begin(), expected.end(),
                         [](const auto &aA, const auto &aB) { return aA.first < aB.first; });
        // The whole pair is compared afterwards, so an equal key that moved past another shows up.
        vMergeSort(items, compareKeys);
        EXPECT_EQ(items, expected) << "size " << size;
    }
}

TEST(MergeSort, aComparerThatIsNoOrderStillLeavesEveryElementOnce)
{
    // "Close values are equal" is not transitive; a random answer is not even consistent.
    std::mt19937 random(11);
    std::vector<int> items(500);
    for (int &item : items)
        item = int(random() % 1000);
    std::vector<int> expected = items;
    std::sort(expected.begin(), expected.end());

    std::vector<int> close = items;
    vMergeSort(close, [](int aA, int aB) { return std::abs(aA - aB) <= 30 ? 0 : (aA < aB ? -1 : 1); });
    std::vector<int> randomAnswers = items;
    // Each call draws -1, 0 or 1 at random; only the multiset of the results is compared.
    vMergeSort(randomAnswers, [&](int, int) { return int(random() % 3) - 1; });

    for (std::vector<int> *result : {&close, &randomAnswers}) {
        std::sort(result->begin(), result->end());
        EXPECT_EQ(*result, expected);
    }
}

} // namespace
