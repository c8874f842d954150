// What the benchmarks of the link's tick on a pty share: a healthy node that
// answers every request, and a link connected to it on a synthetic time line
// (ticks follow each other at once).
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "sim/pty_node.h"
#include "sim/samples.h"
#include "src/core/link.h"

namespace bench_pty {

// A node of `kind` with the sample configurations; null, with the benchmark
// skipped, when there is no pty.
inline std::unique_ptr<sim::PtyNode> healthy_node(benchmark::State& bench, sim::DeviceKind kind) {
    auto node = sim::PtyNode::start(kind);
    if (!node) {
        bench.SkipWithError("no pty");
        return nullptr;
    }
    node->set_config(samples::sample_gnss());
    node->set_config(samples::sample_rx());
    node->set_channels(ChannelData{});
    return node;
}

// Three ticks, after which the link must be connected; false, with the
// benchmark skipped, when the node did not answer.
inline bool connect(benchmark::State& bench, LinkEngine& engine, Instant& t) {
    for (int i = 0; i < 3; ++i) engine.poll(t += std::chrono::milliseconds(101));
    if (engine.view().connected) return true;
    bench.SkipWithError("the simulated node did not answer");
    return false;
}

}  // namespace bench_pty
