// Recording the link's wire: what a poll tick costs with the recorder as its
// tap, idle or recording, next to the same tick without one (on a simulated
// node on a pty, where the tick must not touch the heap); and an hour of a
// node made on the in-memory wire (36 000 ticks on a synthetic clock): its
// size, its CSV export, and opening it and seeking to its middle.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/allocations.h"
#include "bench/bench_recording.h"
#include "bench/pty_ticks.h"
#include "sim/memory_wire.h"
#include "sim/samples.h"
#include "src/core/link.h"
#include "src/recording/csv_export.h"
#include "src/recording/reader.h"
#include "src/recording/recorder.h"

namespace {

// A scratch folder for the files, removed when the program ends.
const std::string& scratch() {
    static const struct Folder {
        std::string path;
        Folder() {
            const char* tmp = std::getenv("TMPDIR");
            std::string t = std::string(tmp ? tmp : "/tmp") + "/nodeward-bench-XXXXXX";
            path = mkdtemp(t.data()) ? t : std::string();
        }
        ~Folder() {
            if (!path.empty()) std::filesystem::remove_all(path);
        }
    } folder;
    return folder.path;
}

enum Tap : int64_t { kNoTap = 0, kIdle = 1, kRecording = 2 };

// The recorder a tick benchmark puts on its link, as its `tap` argument says.
// Ticks here follow each other at once, some hundred times the link's pace: a
// ring that holds them all keeps the writer's scheduling out of what is
// measured (a full ring drops, which costs less than a record).
class TickTap {
  public:
    TickTap() : recorder_(options()) {}

    // False, with the benchmark skipped, when it cannot record into `file`.
    bool attach(benchmark::State& bench, LinkEngine& engine, Tap tap, const std::string& file) {
        tap_ = tap;
        if (tap != kNoTap) engine.set_tap(&recorder_);
        if (tap == kRecording && !recorder_.start(scratch() + "/" + file)) {
            bench.SkipWithError("cannot record");
            return false;
        }
        return true;
    }
    // The writer's turn, outside the timing.
    void flush() {
        if (tap_ == kRecording) recorder_.flush();
    }
    // Stops, leaves the link and reports the frames the ring dropped.
    void detach(benchmark::State& bench, LinkEngine& engine) {
        recorder_.stop();
        recorder_.wait();
        engine.set_tap(nullptr);
        bench.counters["dropped"] = static_cast<double>(recorder_.status().frames_dropped);
    }

  private:
    static recording::Recorder::Options options() {
        recording::Recorder::Options o;
        o.ring_capacity = 1 << 16;
        return o;
    }

    recording::Recorder recorder_;
    Tap tap_ = kNoTap;
};

// Healthy ticks of each kind of node, without a tap, with an idle recorder as
// the tap, and recording; reports the heap allocations per tick.
void BM_TickWithRecorder(benchmark::State& bench) {
    const auto kind = bench.range(0) == 0 ? sim::DeviceKind::GnssNode : sim::DeviceKind::RxNode;
    const auto tap = static_cast<Tap>(bench.range(1));
    const auto node = bench_pty::healthy_node(bench, kind);
    if (!node) return;
    Instant t = Clock::now();
    LinkEngine engine(
        node->connector(std::chrono::milliseconds(200)), [&t] { return t; }, t);
    TickTap recorder;
    if (!recorder.attach(bench, engine, tap, "ticks.pcap")) return;
    if (!bench_pty::connect(bench, engine, t)) return;
    bench_allocations::per_step(bench, "allocs_per_tick",
                                [&](long) { engine.poll(t += std::chrono::milliseconds(101)); });
    recorder.detach(bench, engine);
    if (!engine.view().connected) bench.SkipWithError("the link failed while measuring");
}
BENCHMARK(BM_TickWithRecorder)
    ->ArgNames({"receiver", "tap"})
    ->ArgsProduct({{0, 1}, {kNoTap, kIdle, kRecording}})
    ->Unit(benchmark::kMicrosecond);

// The same on the in-memory wire and a synthetic clock: no pty and no other
// thread in the tick, so what the recorder adds stands out from the noise.
// The wire itself allocates (its queues); the recorder must add nothing to that.
void BM_MemoryTickWithRecorder(benchmark::State& bench) {
    const auto kind = bench.range(0) == 0 ? sim::DeviceKind::GnssNode : sim::DeviceKind::RxNode;
    const auto tap = static_cast<Tap>(bench.range(1));
    Instant now = Clock::now();
    sim::MemoryWire wire(now);
    wire.node.kind = kind;
    wire.node.config_gnss = samples::sample_gnss();
    wire.node.config_rx = samples::sample_rx();
    LinkEngine engine(
        wire.connector(), [&now] { return now; }, now);
    TickTap recorder;
    if (!recorder.attach(bench, engine, tap, "memory-ticks.pcap")) return;
    for (int i = 0; i < 3; ++i) engine.poll(now += std::chrono::milliseconds(101));
    bench_allocations::per_step(bench, "allocs_per_tick", [&](long tick) {
        engine.poll(now += std::chrono::milliseconds(101));
        if (tick % 1000 == 0) {
            bench.PauseTiming();
            wire.log.clear();
            recorder.flush();
            bench.ResumeTiming();
        }
    });
    recorder.detach(bench, engine);
    if (!engine.view().connected) bench.SkipWithError("the link failed while measuring");
}
BENCHMARK(BM_MemoryTickWithRecorder)
    ->ArgNames({"receiver", "tap"})
    ->ArgsProduct({{0, 1}, {kNoTap, kIdle, kRecording}});

// One call of the tap, as the link makes it for a readings answer (44 bytes),
// with the recorder idle and recording: what recording adds to each frame.
// The writer drains the ring every 1024 calls, outside the timing.
void BM_TapCall(benchmark::State& bench) {
    const bool recording = bench.range(0) != 0;
    recording::Recorder recorder;
    if (recording && !recorder.start(scratch() + "/calls.pcap")) {
        bench.SkipWithError("cannot record");
        return;
    }
    std::array<uint8_t, 44> answer{};
    answer[0] = 0x45;
    Instant t = Clock::now();
    bench_allocations::per_step(bench, "allocs_per_call", [&](long call) {
        recorder.on_event(
            WireEvent::answer_read(t += std::chrono::microseconds(5), answer, answer.size(), true));
        if (call % 1024 == 0 && recording) {
            bench.PauseTiming();
            recorder.flush();
            bench.ResumeTiming();
        }
    });
    recorder.stop();
    recorder.wait();
    bench.counters["dropped"] = static_cast<double>(recorder.status().frames_dropped);
}
BENCHMARK(BM_TapCall)->ArgName("recording")->Arg(0)->Arg(1);

// ---- An hour of a node ----------------------------------------------------------

using bench_recording::Hour;

// The recording of an hour of a node of `kind`, made once per program run.
const Hour& hour_recording(sim::DeviceKind kind) {
    return kind == sim::DeviceKind::RxNode ? bench_recording::receiver_hour()
                                           : bench_recording::gnss_hour();
}

sim::DeviceKind kind_of(const benchmark::State& bench) {
    return bench.range(0) == 0 ? sim::DeviceKind::GnssNode : sim::DeviceKind::RxNode;
}

void hour_counters(benchmark::State& bench, const Hour& hour) {
    bench.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(hour.path)) / 1e6;
    if (!hour.ok) bench.SkipWithError("the hour's recording could not be made whole");
}

void BM_HourExportCsv(benchmark::State& bench) {
    const Hour& hour = hour_recording(kind_of(bench));
    const std::string& path = hour.path;
    uint64_t rows = 0;
    for (auto _ : bench) {
        auto out = recording::export_csv_files(path, scratch() + "/hour-");
        if (!out) {
            bench.SkipWithError(out.error().c_str());
            return;
        }
        rows = 0;
        for (uint64_t n : out.value().rows) rows += n;
    }
    hour_counters(bench, hour);
    bench.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_HourExportCsv)->ArgName("receiver")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_HourOpen(benchmark::State& bench) {
    const Hour& hour = hour_recording(kind_of(bench));
    const std::string& path = hour.path;
    uint64_t records = 0;
    size_t index = 0;
    double seconds = 0;
    for (auto _ : bench) {
        auto reader = recording::Reader::open(path);
        if (!reader) {
            bench.SkipWithError(reader.error().c_str());
            return;
        }
        records = reader.value().record_count();
        index = reader.value().index_entries();
        seconds = static_cast<double>(reader.value().last_time_ns()) / 1e9;
    }
    hour_counters(bench, hour);
    bench.counters["records"] = static_cast<double>(records);
    bench.counters["index_entries"] = static_cast<double>(index);
    bench.counters["seconds"] = seconds;
}
BENCHMARK(BM_HourOpen)->ArgName("receiver")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A seek to the middle and the record there, on a recording already open.
void BM_HourSeekMiddle(benchmark::State& bench) {
    const Hour& hour = hour_recording(kind_of(bench));
    const std::string& path = hour.path;
    auto reader = recording::Reader::open(path);
    if (!reader) {
        bench.SkipWithError(reader.error().c_str());
        return;
    }
    const int64_t middle = reader.value().last_time_ns() / 2;
    recording::Record r;
    for (auto _ : bench) {
        reader.value().seek(middle);
        benchmark::DoNotOptimize(reader.value().next(r));
    }
    if (r.time_ns < middle) bench.SkipWithError("the seek landed before the middle");
}
BENCHMARK(BM_HourSeekMiddle)->ArgName("receiver")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
