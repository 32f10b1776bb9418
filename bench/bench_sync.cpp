// Sync of a mirror of 50,000 originals after no change, one insertion and a full reversal, against
// std::stable_sort of 50,000 pointers by their position.
#include "BenchTimes.h"

#include "mesh/vekSyncPattern.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int cCount = 50000;

struct Original
{
    // Each key is the original's starting index, so sorting by key gives back the original order.
    int fKey;
};
struct Copy
{
    Original *fOriginal;
};

struct Mirror
{
    // The first Sync makes a copy for every original, so each benchmark starts from a mirror
    // already in step.
    Mirror()
    {
        for (int i = 0; i < cCount; ++i)
            fOwned.push_back(std::make_unique<Original>(Original{i}));
        for (const auto &original : fOwned)
            fList.push_back(original.get());
        fMirror.SetOnMakeCopy([](TvMirror *, Original *aOriginal, Copy *&aCopy) { aCopy = new Copy{aOriginal}; });
        fMirror.SetOrigList(&fList);
        fMirror.Sync();
    }
    std::vector<std::unique_ptr<Original>> fOwned;
    std::vector<Original *> fList;
    // This member is declared after fOwned and fList, so it is destroyed before them and never
    // outlives the originals its copies point at.
    TvSimpleSyncList<Original, Copy> fMirror{true};
};

void syncNoChange(benchmark::State &aState)
{
    Mirror mirror;
    for (auto _ : aState)
        mirror.fMirror.Sync();
}

// Only the Sync after the insertion is timed. Removing the extra entry and syncing again are
// paused, which returns the mirror to its starting state for the next iteration.
void syncOneInsertion(benchmark::State &aState)
{
    Mirror mirror;
    Original extra{-1};
    for (auto _ : aState) {
        aState.PauseTiming();
        mirror.fList.insert(mirror.fList.begin() + cCount / 2, &extra);
        aState.ResumeTiming();
        mirror.fMirror.Sync();
        aState.PauseTiming();
        mirror.fList.erase(mirror.fList.begin() + cCount / 2);
        mirror.fMirror.Sync();
        aState.ResumeTiming();
    }
}

void syncReversal(benchmark::State &aState)
{
    Mirror mirror;
    for (auto _ : aState) {
        // The list flips back and forth between the two orders, so every iteration syncs against a
        // complete reversal.
        std::reverse(mirror.fList.begin(), mirror.fList.end());
        mirror.fMirror.Sync();
    }
}

void stableSortPointers(benchmark::State &aState)
{
    std::vector<std::unique_ptr<Original>> owned;
    std::vector<Original *> reversed;
    for (int i = 0; i < cCount; ++i)
        owned.push_back(std::make_unique<Original>(Original{i}));
    for (auto it = owned.rbegin(); it != owned.rend(); ++it)
        reversed.push_back(it->get());
    for (auto _ : aState) {
        // The copy stays inside the timed loop so that each sort starts from the reversed order.
        // Its cost is counted along with the sort.
        std::vector<Original *> list = reversed;
        std::stable_sort(list.begin(), list.end(), [](const Original *a, const Original *b) { return a->fKey < b->fKey; });
        benchmark::DoNotOptimize(list.data());
    }
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::RegisterBenchmark("sync_nochange", syncNoChange)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("sync_insert", syncOneInsertion)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("sync_reverse", syncReversal)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("stable_sort", stableSortPointers)->Unit(benchmark::kMillisecond);
    const auto times = vRunBenchmarksTimed(&argc, argv);
    // All three sync cases are set against the same stable_sort measurement.
    vReportPair(times, "sync_nochange", "sync_nochange", "std::stable_sort", "stable_sort");
    vReportPair(times, "sync_insert", "sync_insert", "std::stable_sort", "stable_sort");
    vReportPair(times, "sync_reverse", "sync_reverse", "std::stable_sort", "stable_sort");
    return 0;
}
