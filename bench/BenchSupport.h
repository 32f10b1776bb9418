#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>

// Prints the one line every benchmark reports: our time over the reference's, measured in one run.
inline void vReportRatio(const std::string &aName, double aOursSeconds, const std::string &aReferenceName,
                         double aReferenceSeconds)
{
    std::fprintf(stderr, "bench %s: ratio %.3f (%.4f s vs %s %.4f s)\n", aName.c_str(),
                 aOursSeconds / aReferenceSeconds, aOursSeconds, aReferenceName.c_str(), aReferenceSeconds);
}

// The least disturbed time of each figure, by its name: a shared machine only ever slows a run down.
inline std::map<std::string, double> &vBestTimes()
{
    static std::map<std::string, double> best;
    return best;
}

inline void vRecordBest(const std::string &aName, double aSeconds)
{
    auto [it, inserted] = vBestTimes().try_emplace(aName, aSeconds);
    if (!inserted)
        it->second = std::min(it->second, aSeconds);
}

// The seconds that aWork took.
template <typename F>
double vTimed(F &&aWork)
{
    const auto start = std::chrono::steady_clock::now();
    aWork();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
