// The link engine's poll tick, on the calling thread: with no node attached
// (it lists the ports twice), and with a healthy simulated node on a pty,
// where it must not touch the heap at all.
#include <benchmark/benchmark.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "sim/device.h"
#include "sim/samples.h"
#include "src/core/link.h"

// Heap allocations made by this thread (the simulated node's thread is not counted).
namespace {
thread_local long t_allocations = 0;
}

// These replace the global pair, so malloc and free do match here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
    ++t_allocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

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
void BM_HealthyTick(benchmark::State& bench) {
    const auto kind = bench.range(0) == 0 ? sim::DeviceKind::GnssNode : sim::DeviceKind::RxNode;
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        bench.SkipWithError("no pty");
        return;
    }
    const std::string path = ttyname(slave);
    close(slave);
    sim::Device node(kind, master, /*own_fd=*/true);
    node.set_config(samples::sample_gnss());
    node.set_config(samples::sample_rx());
    node.set_channels(ChannelData{});
    // Ticks follow each other at once, on a synthetic time line.
    Instant t = Clock::now();
    LinkEngine engine(
        [&path] {
            SerialInterface si;
            if (auto port = serialport::Port::open(path, 115200, std::chrono::milliseconds(200)))
                si.serial_port = std::make_unique<SerialNodePort>(std::move(port.value()));
            return si;
        },
        [&t] { return t; }, t);
    for (int i = 0; i < 3; ++i) engine.poll(t += std::chrono::milliseconds(101));  // connected
    if (!engine.view().connected) {
        bench.SkipWithError("the simulated node did not answer");
        return;
    }
    const long before = t_allocations;
    long ticks = 0;
    for (auto _ : bench) {
        engine.poll(t += std::chrono::milliseconds(101));
        ++ticks;
    }
    bench.counters["allocs_per_tick"] =
        static_cast<double>(t_allocations - before) / static_cast<double>(ticks);
    if (!engine.view().connected) bench.SkipWithError("the link failed while measuring");
}
BENCHMARK(BM_HealthyTick)->ArgName("receiver")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
