#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <vector>

// Prints the one line every benchmark reports: our time over the reference's, measured in one run.
inline void vReportRatio(const std::string &aName, double aOursSeconds, const std::string &aReferenceName,
                         double aReferenceSeconds)
{
    std::fprintf(stderr, "bench %s: ratio %.3f (%.4f s vs %s %.4f s)\n", aName.c_str(),
                 aOursSeconds / aReferenceSeconds, aOursSeconds, aReferenceName.c_str(), aReferenceSeconds);
}

// The median of a figure's timings and how far the fastest and the slowest lay from it.
struct RvTimings
{
    double fMedian = 0;
    double fLowest = 0;
    double fHighest = 0;
    size_t fCount = 0;
};

inline RvTimings vTimingsOf(std::vector<double> aSeconds)
{
    RvTimings t;
    t.fCount = aSeconds.size();
    if (aSeconds.empty())
        return t;
    std::sort(aSeconds.begin(), aSeconds.end());
    const size_t n = aSeconds.size();
    t.fMedian = n % 2 ? aSeconds[n / 2] : (aSeconds[n / 2 - 1] + aSeconds[n / 2]) / 2;
    t.fLowest = aSeconds.front();
    t.fHighest = aSeconds.back();
    return t;
}

// "0.1234 s (n=7, -3%/+8%)": the median and the spread of the timings around it.
inline std::string vDescribe(const RvTimings &aTimings)
{
    char text[96];
    const double m = aTimings.fMedian > 0 ? aTimings.fMedian : 1;
    std::snprintf(text, sizeof text, "%.4f s (n=%zu, -%.0f%%/+%.0f%%)", aTimings.fMedian, aTimings.fCount,
                  100 * (aTimings.fMedian - aTimings.fLowest) / m, 100 * (aTimings.fHighest - aTimings.fMedian) / m);
    return text;
}

// The line of a figure timed several times on each side: the ratio of the medians, each median with
// its spread, and, where the reference does less work than we must, what it leaves out.
inline void vReportRatio(const std::string &aName, const std::vector<double> &aOurs, const std::string &aReferenceName,
                         const std::vector<double> &aReference, const std::string &aNote = {})
{
    const RvTimings ours = vTimingsOf(aOurs);
    const RvTimings reference = vTimingsOf(aReference);
    if (ours.fCount == 0 || reference.fCount == 0 || reference.fMedian <= 0) {
        std::fprintf(stderr, "bench %s: no ratio (a side did not run)\n", aName.c_str());
        return;
    }
    std::fprintf(stderr, "bench %s: ratio %.3f (medians %s vs %s %s)%s%s\n", aName.c_str(),
                 ours.fMedian / reference.fMedian, vDescribe(ours).c_str(), aReferenceName.c_str(),
                 vDescribe(reference).c_str(), aNote.empty() ? "" : "; ", aNote.c_str());
}

// Every timing of each figure, by its name, in the order taken.
inline std::map<std::string, std::vector<double>> &vTimes()
{
    static std::map<std::string, std::vector<double>> times;
    return times;
}

inline void vRecordTime(const std::string &aName, double aSeconds) { vTimes()[aName].push_back(aSeconds); }

// The seconds that aWork took.
template <typename F>
double vTimed(F &&aWork)
{
    const auto start = std::chrono::steady_clock::now();
    aWork();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The wall-clock and the thread CPU seconds of one piece of work.
struct RvClockTimes
{
    double fWall = 0;
    double fThreadCPU = 0;
};

// Thread CPU time stays near what the work costs while other programs load a shared machine, where
// the wall clock stretches with their load; it leaves out waits on the disk.
inline double vThreadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

template <typename F>
RvClockTimes vTimedBothClocks(F &&aWork)
{
    const double cpuStart = vThreadSeconds();
    const double wall = vTimed(aWork);
    return RvClockTimes{wall, vThreadSeconds() - cpuStart};
}
