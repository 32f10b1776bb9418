#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

// Prints the one line every benchmark reports: our time over the reference's, measured in one run.
inline void vReportRatio(const std::string &aName, double aOursSeconds, const std::string &aReferenceName,
                         double aReferenceSeconds)
{
    std::fprintf(stderr, "bench %s: ratio %.3f (%.4f s vs %s %.4f s)\n", aName.c_str(),
                 aOursSeconds / aReferenceSeconds, aOursSeconds, aReferenceName.c_str(), aReferenceSeconds);
}
