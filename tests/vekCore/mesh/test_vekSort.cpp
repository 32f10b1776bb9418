/*
 * Checks that vStableMergeSort orders elements by the comparer, keeps equal keys in the order they
 * came, and still returns every element unchanged when the comparer is not a strict order.
 */
#include "mesh/vekSort.h"

#include <gtest/gtest.h>

#include <random>
#include <utility>

namespace {

TEST(StableMergeSort, SortsAndKeepsTheOrderOfEqualElements)
{
    std::mt19937 random(7);
    // Each pair keeps its first position as its second member, so stability can be checked. With
    // only 20 keys among 1000 items, equal keys are frequent.
    std::vector<std::pair<int, int>> items; // (key, original position)
    for (int i = 0; i < 1000; ++i)
        items.emplace_back(int(random() % 20), i);
    vStableMergeSort(items, [](const auto &a, const auto &b) { return a.first < b.first; });
    for (size_t i = 1; i < items.size(); ++i) {
        ASSERT_LE(items[i - 1].first, items[i].first);
        if (items[i - 1].first == items[i].first) {
            ASSERT_LT(items[i - 1].second, items[i].second) << "equal keys changed their order";
        }
    }
}

TEST(StableMergeSort, AComparerThatIsNoOrderStillEndsWithEveryElement)
{
    // "Near" points within 1.5 of each other count as equal: not transitive.
    std::vector<double> items{5.0, 1.0, 4.0, 2.0, 3.0, 0.5, 6.5, 2.5};
    const auto sortedCopy = [&] {
        std::vector<double> copy = items;
        vStableMergeSort(copy, [](double a, double b) { return a + 1.5 < b; });
        // Sorting the result again turns the check into a comparison of element counts. The test
        // asks only that nothing is lost or doubled, not for any particular order.
        std::sort(copy.begin(), copy.end());
        return copy;
    }();
    std::vector<double> expected = items;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sortedCopy, expected);
}

} // namespace
