// A poll tick with no node attached: it lists the ports twice (before the
// exchanges and on the failure path). It runs inside a frame, so it must stay cheap.
#include <benchmark/benchmark.h>

#include "src/core/poll.h"

namespace {

void BM_PollTickNoNode(benchmark::State& bench) {
    State state;
    Instant t = Clock::now();
    for (auto _ : bench) {
        t += std::chrono::milliseconds(101);
        benchmark::DoNotOptimize(poll_frame(state, t));
    }
    if (state.common.connected) bench.SkipWithError("a node answered; unplug it to measure");
}
BENCHMARK(BM_PollTickNoNode)->ComputeStatistics("max", [](const std::vector<double>& v) {
    return *std::max_element(v.begin(), v.end());
})->Repetitions(20)->Iterations(50);

}  // namespace
