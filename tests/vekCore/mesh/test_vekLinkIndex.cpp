#include "mesh/vekLinkIndex.h"

#include <gtest/gtest.h>

#include <random>
#include <unordered_map>
#include <vector>

namespace {

// The flat index finds, keeps and drops exactly what a standard hash map does through a long seeded
// mix of inserts and erases over a pool of links large enough that runs of neighbours wrap around
// the table and erasing from the middle of a run must move its later entries back.
TEST(LinkIndex, KeepsWhatAStandardMapKeepsThroughInsertsAndErases)
{
    std::vector<int> pool(3000);
    TvLinkIndex<int> index;
    std::unordered_map<const int *, size_t> plain;
    std::mt19937 random(5);
    for (size_t step = 0; step < 200000; ++step) {
        int *link = &pool[random() % pool.size()];
        if (random() % 5 < 3) {
            const auto [value, added] = index.Insert(link, step);
            const auto [it, plainAdded] = plain.emplace(link, step);
            ASSERT_EQ(added, plainAdded) << "step " << step;
            ASSERT_EQ(*value, it->second) << "step " << step;
        } else {
            ASSERT_EQ(index.Erase(link), plain.erase(link) == 1) << "step " << step;
        }
        ASSERT_EQ(index.Size(), plain.size()) << "step " << step;
        if (step % 1000 == 0)
            for (const int &each : pool) {
                const auto it = plain.find(&each);
                const size_t *value = index.Find(&each);
                ASSERT_EQ(value != nullptr, it != plain.end()) << "step " << step;
                ASSERT_EQ(index.Contains(&each), it != plain.end()) << "step " << step;
                if (value) {
                    ASSERT_EQ(*value, it->second) << "step " << step;
                }
            }
    }
    EXPECT_FALSE(index.Insert(nullptr, 1).second) << "a null link is never put";
    EXPECT_FALSE(index.Contains(nullptr));
}

} // namespace
