// Heap allocations per step of a benchmark. The program's own operator new
// (allocations.cpp, linked into each benchmark that reports them) counts
// those of the calling thread only: a simulated node's thread and a
// recorder's writer are not counted.
#pragma once

#include <benchmark/benchmark.h>

namespace bench_allocations {

// Allocations the calling thread has made so far.
long of_this_thread();

// Runs the benchmark's loop, `step(n)` for the n-th iteration (from 1), and
// reports the allocations per step as the counter `name`.
template <class Step>
void per_step(benchmark::State& bench, const char* name, Step step) {
    const long before = of_this_thread();
    long steps = 0;
    for (auto _ : bench) step(++steps);
    bench.counters[name] =
        static_cast<double>(of_this_thread() - before) / static_cast<double>(steps);
}

}  // namespace bench_allocations
