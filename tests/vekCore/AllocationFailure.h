#pragma once

#include <cstddef>

// The test program's array allocations (new T[n]) pass on to the allocator the process would have
// used anyway (the sanitizer's, or the C++ library's), so its checks stay as they are. A test may
// have the next one on its own thread of at least aBytes fail with std::bad_alloc, as an exhausted
// heap would; 0 takes that back.
void vFailNextArrayAllocationFrom(std::size_t aBytes);
