// An hour's recording of a node polled at the link's pace (a tick every 101 ms
// for 3600 s), made through the real link and recorder on the in-memory wire,
// once per process and kind, in a temporary folder that goes with the process.
// The GNSS node climbs and drifts north; the receiver's first channel and
// signal strength move, so that every tick has something new to plot.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "sim/memory_wire.h"
#include "sim/samples.h"
#include "src/core/link.h"
#include "src/recording/recorder.h"

namespace bench_recording {

inline constexpr auto kTick = std::chrono::milliseconds(101);
inline constexpr int kTicks = 3600'000 / 101;

struct Hour {
    std::string folder;
    std::string path;
    double made_s = 0;  // how long making it took
    bool ok = false;
    Hour() = default;
    Hour(const Hour&) = delete;
    Hour& operator=(const Hour&) = delete;
    ~Hour() {
        if (!folder.empty()) std::filesystem::remove_all(folder);
    }
};

// Records an hour of a `kind` node into a new temporary folder.
inline std::unique_ptr<Hour> make_hour(sim::DeviceKind kind) {
    auto made = std::make_unique<Hour>();
    const char* tmp = std::getenv("TMPDIR");
    std::string t = std::string(tmp ? tmp : "/tmp") + "/nodeward-replay-bench-XXXXXX";
    if (!mkdtemp(t.data())) return made;
    made->folder = t;
    made->path = t + "/hour.pcap";
    const auto began = std::chrono::steady_clock::now();
    Instant now = Clock::now();
    sim::MemoryWire wire(now);
    wire.node.kind = kind;
    wire.node.config_gnss = samples::sample_gnss();
    wire.node.config_rx = samples::sample_rx();
    wire.node.channels = ChannelData{};
    wire.node.channels->channels = {992, 1500, 172, 1811, 0, 1000};
    wire.node.link_stats = LinkStats{60, 62, 98, -5, 2, 3, 80, 97, 6};
    LinkEngine engine(
        wire.connector(), [&now] { return now; }, now);
    recording::Recorder recorder;
    engine.set_tap(&recorder);
    if (!recorder.start(made->path)) return made;
    for (int i = 0; i < kTicks; ++i) {
        wire.node.readings.lat += 997;
        wire.node.readings.alt_msl += 0.01f;
        wire.node.channels->channels[0] = static_cast<uint16_t>(172 + (i * 7) % 1640);
        wire.node.link_stats.uplink_rssi_1 = static_cast<uint8_t>(50 + i % 40);
        now += kTick;
        engine.poll(now);
        // Synthetic time runs far ahead of the disk: keep the ring from filling.
        if (i % 100 == 0) recorder.flush();
        if (wire.log.size() > 4096) wire.log.clear();
    }
    recorder.stop();
    recorder.wait();
    engine.set_tap(nullptr);
    made->made_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    made->ok = recorder.status().frames_dropped == 0;
    return made;
}

// The hour of a GNSS node and of a receiver, each made on first use.
inline const Hour& gnss_hour() {
    static const std::unique_ptr<Hour> h = make_hour(sim::DeviceKind::GnssNode);
    return *h;
}
inline const Hour& receiver_hour() {
    static const std::unique_ptr<Hour> h = make_hour(sim::DeviceKind::RxNode);
    return *h;
}

}  // namespace bench_recording
