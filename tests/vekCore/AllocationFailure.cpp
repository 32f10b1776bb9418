#include "AllocationFailure.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

thread_local std::size_t tFailFrom = 0;

using ArrayNew = void *(*)(std::size_t);

// The operator new[] that this one stands in front of: the next one the dynamic linker knows.
ArrayNew nextArrayNew()
{
    static const ArrayNew next = [] {
        auto found = reinterpret_cast<ArrayNew>(dlsym(RTLD_NEXT, "_Znam"));
        if (!found) {
            std::fputs("No operator new[] to pass allocations on to\n", stderr);
            std::abort();
        }
        return found;
    }();
    return next;
}

} // namespace

void vFailNextArrayAllocationFrom(std::size_t aBytes) { tFailFrom = aBytes; }

void *operator new[](std::size_t aBytes)
{
    if (tFailFrom != 0 && aBytes >= tFailFrom) {
        tFailFrom = 0;
        throw std::bad_alloc();
    }
    return nextArrayNew()(aBytes);
}
