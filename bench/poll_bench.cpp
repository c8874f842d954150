// The link engine's poll tick, on the calling thread: with no node attached
// (it lists the ports twice), and with a healthy simulated node on a pty,
// where it must not touch the heap at all.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/allocations.h"
#include "bench/pty_ticks.h"
#include "src/core/link.h"
#include "src/recording/recorder.h"
#include "src/ui/logic/wire_console.h"

namespace {

auto max_of = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };

void BM_PollTickNoNode(benchmark::State& bench) {
    LinkEngine engine([] { return SerialInterface::connect(); }, [] { return Clock::now(); },
                      Clock::now());
    Instant t = Clock::now();
    for (auto _ : bench) {
        t += std::chrono::milliseconds(101);
        benchmark::DoNotOptimize(engine.poll(t));
    }
    if (engine.view().connected) bench.SkipWithError("a node answered; unplug it to measure");
}
BENCHMARK(BM_PollTickNoNode)->ComputeStatistics("max", max_of)->Repetitions(20)->Iterations(50);

// Healthy ticks of each kind of node; reports the heap allocations per tick.
// `listening` 1: the window's recorder (recording) and its Wire section (open)
// both see the wire, through one fan-out, as in the window.
void BM_HealthyTick(benchmark::State& bench) {
    const auto kind = bench.range(0) == 0 ? sim::DeviceKind::GnssNode : sim::DeviceKind::RxNode;
    const bool listening = bench.range(1) != 0;
    const auto node = bench_pty::healthy_node(bench, kind);
    if (!node) return;
    Instant t = Clock::now();
    LinkEngine engine(
        node->connector(std::chrono::milliseconds(200)), [&t] { return t; }, t);
    recording::Recorder recorder;
    WireConsole wire(t);
    TapFanOut taps;
    const std::string file =
        (std::filesystem::temp_directory_path() / ("bench_poll_" + std::to_string(getpid())))
            .string();
    if (listening) {
        if (!recorder.start(file)) {
            bench.SkipWithError("cannot record");
            return;
        }
        wire.set_open(true);
        taps.add(&recorder);
        taps.add(&wire);
        engine.set_tap(&taps);
    }
    if (!bench_pty::connect(bench, engine, t)) return;
    bench_allocations::per_step(bench, "allocs_per_tick",
                                [&](long) { engine.poll(t += std::chrono::milliseconds(101)); });
    if (!engine.view().connected) bench.SkipWithError("the link failed while measuring");
    engine.set_tap(nullptr);
    if (listening) {
        recorder.stop();
        recorder.wait();
        std::filesystem::remove(file);
    }
}
BENCHMARK(BM_HealthyTick)
    ->ArgNames({"receiver", "listening"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
