// The real link on an in-memory wire with a synthetic clock, for the window
// without a display: the test ticks it, and what the window sends is written
// at once; and ten seconds of a simulated node recorded the same way. Main
// thread only.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/memory_wire.h"
#include "src/core/link.h"
#include "src/recording/recorder.h"
#include "tests/samples.h"
#include "usb_messages/usb_messages.h"

namespace ui_test {

class WireLink final : public LinkControl {
  public:
    // The clock starts at `start`; the node holds the sample settings.
    explicit WireLink(Instant start = Clock::now()) : now(start) {
        wire.node.config_gnss = samples::sample_gnss();
        wire.node.config_rx = samples::sample_rx();
    }
    bool snapshot(NodeView& out, uint64_t& seq) const override {
        if (seq == seq_) return false;
        out = engine.view();
        if (patch) patch(out);
        seq = seq_;
        return true;
    }
    OtherPorts other_ports() const override {
        OtherPorts out = engine.others();
        if (patch_ports) patch_ports(out);
        return out;
    }
    bool send(const LinkCommand& command) override {
        engine.commands().push(command);
        engine.run_commands();
        ++seq_;
        return true;
    }
    void set_paused(bool p) override {
        paused = p;
        if (p) engine.release_port();
    }
    // `n` poll ticks, 101 ms apart (none while paused), each a new view.
    void tick(int n = 1) {
        for (int i = 0; i < n; ++i) {
            now += std::chrono::milliseconds(101);
            if (!paused) engine.poll(now);
            ++seq_;
        }
    }
    // The frames the node received that were not requests.
    std::vector<sim::Request> writes() const {
        std::vector<sim::Request> out;
        for (const auto& r : wire.log) {
            if (r.type && (*r.type == usb_messages::MsgType::SaveConfigGnss ||
                           *r.type == usb_messages::MsgType::SaveConfigRx ||
                           *r.type == usb_messages::MsgType::CalImu)) {
                out.push_back(r);
            }
        }
        return out;
    }

    Instant now;
    sim::MemoryWire wire{now};
    LinkEngine engine{wire.connector(), [this] { return now; }, now};
    bool paused = false;
    // Changes each view the window takes (ports and problems the wire cannot make).
    std::function<void(NodeView&)> patch;
    std::function<void(OtherPorts&)> patch_ports;

  private:
    uint64_t seq_ = 1;
};

// Step `i` of a GNSS node's walk: it moves north-west, climbs, turns, and its
// sensors' status codes cycle.
inline void walk_step(sim::NodeModel& node, int i) {
    GnssReadings& r = node.readings;
    r.lat = 4512345678 + 100000 * i;
    r.lon = 712345678 - 50000 * i;
    r.alt_msl = 250.0f + 0.5f * static_cast<float>(i);
    r.pressure_static = 101325.0f - 6.0f * static_cast<float>(i);
    const float a = 0.05f * static_cast<float>(i);
    r.attitude =
        Quaternion{std::cos(a), 0.1f * std::sin(a), -0.2f * std::sin(a), 0.9f * std::sin(a)};
    node.status = {uint8_t(i % 3), uint8_t((i + 1) % 3), uint8_t((i + 2) % 4), uint8_t(i % 2)};
}

// Ten seconds of a simulated node of `kind` walking north-west and turning,
// recorded to `path` by the real link and recorder on a wire of their own,
// whose clock starts at `start`. False when the file cannot be made.
inline bool record_ticks(const std::string& path, sim::DeviceKind kind, int ticks,
                         Instant start = Clock::now()) {
    Instant now = start;
    sim::MemoryWire wire{now};
    wire.node.kind = kind;
    wire.node.config_gnss = samples::sample_gnss();
    wire.node.config_rx = samples::sample_rx();
    LinkEngine engine{wire.connector(), [&now] { return now; }, now};
    recording::Recorder recorder{recording::Recorder::Options{}};
    engine.set_tap(&recorder);
    if (!recorder.start(path)) return false;
    for (int i = 0; i < ticks; ++i) {
        GnssReadings& r = wire.node.readings;
        r.lat = 4512345678 + 100000 * i;
        r.lon = 712345678 - 50000 * i;
        r.alt_msl = 250.0f + 0.5f * static_cast<float>(i);
        const float a = 0.05f * static_cast<float>(i);
        r.attitude =
            Quaternion{std::cos(a), 0.1f * std::sin(a), -0.2f * std::sin(a), 0.9f * std::sin(a)};
        now += std::chrono::milliseconds(101);
        engine.poll(now);
    }
    engine.set_tap(nullptr);
    recorder.stop();
    recorder.wait();
    return true;
}

inline bool record_ten_seconds(const std::string& path, sim::DeviceKind kind,
                               Instant start = Clock::now()) {
    return record_ticks(path, kind, 100, start);
}

}  // namespace ui_test
