// Replaying an hour of a GNSS node polled at the link's pace (a tick every
// 101 ms for 3600 s, recorded once per run through the real link and
// recorder on the in-memory wire): opening it, which plays it through once to
// save the states seeks start from, and a seek to its middle, which the
// window does when the user drags the position (it must stay well under a
// frame's worth of patience: 200 ms).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench/bench_recording.h"
#include "src/recording/reader.h"
#include "src/replay/replay.h"

namespace {

using bench_recording::Hour;

const Hour& hour() { return bench_recording::gnss_hour(); }

void BM_ReplayOpenHour(benchmark::State& bench) {
    const Hour& h = hour();
    if (!h.ok) {
        bench.SkipWithError("cannot make the hour's recording");
        return;
    }
    size_t checkpoints = 0;
    double seconds = 0;
    for (auto _ : bench) {
        auto replay = replay::Replay::open(h.path);
        if (!replay) {
            bench.SkipWithError(replay.error().c_str());
            return;
        }
        checkpoints = replay.value().checkpoints();
        seconds = static_cast<double>(replay.value().length_ns()) / 1e9;
    }
    auto reader = recording::Reader::open(h.path);
    bench.counters["making_s"] = h.made_s;
    bench.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(h.path)) / 1e6;
    bench.counters["seconds"] = seconds;
    bench.counters["records"] = static_cast<double>(reader.value().record_count());
    bench.counters["index_entries"] = static_cast<double>(reader.value().index_entries());
    bench.counters["checkpoints"] = static_cast<double>(checkpoints);
    // What each saved state holds, and its bytes.
    bench.counters["checkpoint_B"] = static_cast<double>(sizeof(TickState));
}
BENCHMARK(BM_ReplayOpenHour)->Unit(benchmark::kMillisecond);

// A seek to the middle on a replay already open: from the saved state before
// the minute ahead of it, with the answers of that minute handed on.
void BM_ReplaySeekMiddle(benchmark::State& bench) {
    const Hour& h = hour();
    auto opened = replay::Replay::open(h.path);
    if (!h.ok || !opened) {
        bench.SkipWithError("cannot open the hour's recording");
        return;
    }
    replay::Replay& replay = opened.value();
    const int64_t middle = replay.length_ns() / 2;
    long answers = 0;
    const replay::OnAnswer count = [&answers](const NodeView&) { ++answers; };
    long seeks = 0;
    for (auto _ : bench) {
        replay.seek(middle, count);
        ++seeks;
    }
    bench.counters["answers_per_seek"] = static_cast<double>(answers) / static_cast<double>(seeks);
    if (!replay.view().connected) bench.SkipWithError("the node shows as gone in the middle");
}
BENCHMARK(BM_ReplaySeekMiddle)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
