#include "bench/allocations.h"

#include <cstdlib>
#include <new>

namespace {
thread_local long t_allocations = 0;
}

long bench_allocations::of_this_thread() { return t_allocations; }

// These replace the global pair, so malloc and free do match here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
    ++t_allocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
