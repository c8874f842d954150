// Frame costs of the window, measured headlessly (no GL): building one frame of
// each panel, one with the Wire section open and its list full beside one with
// it closed, a frame while an hour's recording replays at ×16, and the whole
// `update` (take the link's view, draw) frame after frame at 60 Hz while the
// link runs on its thread, with healthy simulated nodes answering at the pace
// of their line, no node, and a node that never answers, each found by the
// real port discovery on umockdev's mocked ports.
//
// Run it directly: it restarts itself under umockdev-wrapper.
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "bench/bench_recording.h"
#include "bench/headless.h"
#include "shared/serial_interface.h"
#include "sim/device.h"
#include "sim/memory_wire.h"
#include "sim/samples.h"
#include "sim/testbed.h"
#include "src/core/link.h"
#include "src/core/link_worker.h"
#include "src/settings/settings.h"
#include "src/ui/app.h"
#include "src/ui/logic/replay_session.h"
#include "src/ui/logic/state.h"
#include "src/ui/logic/wire_console.h"
#include "src/ui/panels/main_window.h"

namespace {

using bench_headless::Headless;
using bench_headless::offline_tiles;

GnssReadings sample_readings() {
    GnssReadings r;
    r.attitude = Quaternion{0.92f, 0.05f, -0.03f, 0.38f};
    r.lat = 4739812345;
    r.lon = 854567890;
    r.alt_msl = 412.5f;
    r.pressure_static = 96466.0f;
    return r;
}

ChannelData sample_channels() {
    ChannelData d;
    d.channels = {992, 1500, 172, 1811, 0, 1000};
    return d;
}

// Counters p50_ms, p99_ms and max_ms of `ms`, their names after `prefix`.
void percentiles(benchmark::State& bench, std::vector<double>& ms, const std::string& prefix = "") {
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) { return ms[static_cast<size_t>(q * (ms.size() - 1))]; };
    bench.counters[prefix + "p50_ms"] = at(0.50);
    bench.counters[prefix + "p99_ms"] = at(0.99);
    bench.counters[prefix + "max_ms"] = ms.back();
}

// ---- one frame of a panel: NewFrame → draw → Render -----------------------

// A link that hands the window one view, prepared by the benchmark, and takes
// every command.
class ViewLink final : public LinkControl {
  public:
    bool snapshot(NodeView& out, uint64_t& seq) const override {
        if (seq == seq_) return false;
        out = view;
        seq = seq_;
        return true;
    }
    bool send(const LinkCommand&) override { return true; }
    // The window takes `view` as the link's latest.
    void publish(State& state) {
        ++seq_;
        state.refresh();
    }
    NodeView view;

  private:
    uint64_t seq_ = 0;
};

// `seconds` of views at the link's pace, each with its records read anew, so
// that every plot of that span is full from edge to edge.
void fill_history(State& state, ViewLink& link, int seconds = 60) {
    const NodeView steady = link.view;
    NodeView& v = link.view;
    const Instant start = Clock::now() - std::chrono::seconds(seconds);
    for (int i = 0; i <= 10 * seconds; ++i) {
        const float t = static_cast<float>(i) * 0.1f;
        const Instant read = start + std::chrono::milliseconds(100 * i);
        v.alt_msl = steady.alt_msl + std::sin(t);
        v.pressure_static = steady.pressure_static - 12.0f * std::sin(t);
        v.attitude = Quaternion{0.92f, 0.05f * std::sin(t), -0.03f, 0.38f};
        v.lat = steady.lat + static_cast<int64_t>(300.0f * std::sin(t));
        v.lon = steady.lon + static_cast<int64_t>(300.0f * std::cos(t));
        v.link_stats.uplink_rssi_1 = static_cast<uint8_t>(60 + 10 * std::sin(t));
        for (size_t c = 0; c < 12; ++c) {
            v.channel_data->channels[c] =
                static_cast<uint16_t>(992 + 800 * std::sin(t + static_cast<float>(c)));
        }
        v.read_at.readings = v.read_at.link_stats = read;
        v.read_at.channels = read;
        link.publish(state);
        state.take_samples(read);
    }
    link.view = steady;
    link.publish(state);
}

// The live GNSS panel (or the receiver's) with everything the window adds on:
// full plots, unsaved edits, a save that did not take, and the answer to a
// paste (one setting taken and one refused on a GNSS node, one refused on a
// receiver). Wide: ten minutes of history on the 10-minute span, with every
// plot added that can be.
void show_live_node(State& state, bool gnss, bool wide = false) {
    auto owned = std::make_unique<ViewLink>();
    ViewLink& link = *owned;
    state.use_link(std::move(owned));
    NodeView& v = link.view;
    v.connected = true;
    if (gnss) {
        v.config = samples::demo_gnss();
    } else {
        v.config = samples::demo_rx();
    }
    const GnssReadings r = sample_readings();
    v.attitude = r.attitude;
    v.lat = r.lat;
    v.lon = r.lon;
    v.alt_msl = r.alt_msl;
    v.pressure_static = r.pressure_static;
    v.channel_data = sample_channels();
    v.link_stats = LinkStats{60, 62, 98, -5, 2, 3, 80, 97, 6};
    link.publish(state);  // the edits start as the node's settings
    state.use_street_tiles(offline_tiles());
    fill_history(state, link, wide ? 600 : 60);
    if (wide) {
        state.set_plot_span(ui_history::Span::Minutes10);
        for (size_t i = 0; i < static_cast<size_t>(ui_history::Value::Count); ++i) {
            const auto value = static_cast<ui_history::Value>(i);
            if (ui_history::kind_of(value) ==
                (gnss ? ui_history::NodeKind::Gnss : ui_history::NodeKind::Rx)) {
                state.toggle_plot(value);
            }
        }
    }
    state.paste_settings(gnss ? "nodeward-settings 1\nkind = gnss\nnode_id = 7\nmag_rate = 200\n"
                              : "nodeward-settings 1\nkind = rx\naux_channel_count = 200\n");
    std::visit(Overloaded{
                   [](std::monostate) {},
                   [](ConfigGnss& g) { g.mag_rate = 99; },
                   [](ConfigRx& rx) { rx.aux_channel_count = 9; },
               },
               state.edit());
    state.save_to_node(std::nullopt);  // command 1
    v.save.id = 1;
    v.save.outcome = SaveReport::Outcome::NotTaken;
    v.save.sent = state.edit();
    v.save.reported = v.config;
    link.publish(state);
}

// One frame of the panel, NewFrame to Render; its time in ms.
double draw_frame(State& state, const Headless& headless) {
    const auto t0 = Clock::now();
    ImGui::NewFrame();
    ui::draw(state, headless.gui());
    ImGui::Render();
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

void BM_PanelFrame(benchmark::State& bench) {
    const bool gnss = bench.range(0) == 0;
    Headless headless;
    State state;
    show_live_node(state, gnss, bench.range(1) == 1);
    std::vector<double> ms;
    for (auto _ : bench) ms.push_back(draw_frame(state, headless));
    percentiles(bench, ms);
}
BENCHMARK(BM_PanelFrame)
    ->ArgNames({"receiver", "wide"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// ---- a frame with the Wire section open, its list full ---------------------

// A GNSS node on the in-memory wire, its link showing `tap` each frame it
// writes or reads, at the link's pace. Over every 40 ticks the node
// misbehaves as a loose one does: a stray byte ahead of an answer (turned
// down), an answer cut short, three silent ticks, and two ticks unplugged; the
// link loses the port and finds it again, reading the configuration anew.
class WireTraffic {
  public:
    explicit WireTraffic(FrameTap& tap) {
        wire_.node.kind = sim::DeviceKind::GnssNode;
        wire_.node.config_gnss = samples::sample_gnss();
        wire_.node.readings = sample_readings();
        engine_.set_tap(&tap);
    }
    ~WireTraffic() { engine_.set_tap(nullptr); }
    WireTraffic(const WireTraffic&) = delete;
    WireTraffic& operator=(const WireTraffic&) = delete;

    void tick() {
        const int step = ticks_++ % 40;
        wire_.faults = {};
        if (step == 10) wire_.faults.stray = {0x00};
        if (step == 20) wire_.faults.cut_short = 5;
        if (step >= 27 && step < 30) wire_.faults.silent = true;
        if (step == 34) wire_.unplug();
        if (step == 36) wire_.plug_in();
        wire_.node.readings.lat += 997;
        now_ += bench_recording::kTick;
        engine_.poll(now_);
        if (wire_.log.size() > 4096) wire_.log.clear();
    }

  private:
    Instant now_ = Clock::now();  // before the wire, which reads it
    sim::MemoryWire wire_{now_};
    LinkEngine engine_{wire_.connector(), [this] { return now_; }, now_};
    int ticks_ = 0;
};

// The central panel's scrolling child, where the section's header is.
ImGuiWindow* central_scroll() {
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
        if (std::strstr(w->Name, "##central_scroll") && !std::strstr(w->Name, "##wire")) return w;
    }
    return nullptr;
}

// The vertices the last frame drew in the section's list (its table's own
// child window); 0 when it was closed or clipped away.
int wire_list_vertices() {
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
        if (std::strstr(w->Name, "/##wire") && w->Active && !w->SkipItems)
            return w->DrawList->VtxBuffer.Size;
    }
    return 0;
}

// One frame of the live GNSS panel with the Wire section open (1) or closed
// (0), the panel scrolled to its foot, while a node's frames come in at the
// link's pace: a tick every sixth frame at 60 Hz, outside the time measured.
// Open, the list is full (a thousand frames of the mix above) before the
// first frame measured. The time is that of the frame alone.
void BM_WireFrame(benchmark::State& bench) {
    const bool open = bench.range(0) != 0;
    Headless headless;
    State state;
    show_live_node(state, true);
    WireTraffic traffic(*state.add_taps());
    draw_frame(state, headless);
    ImGuiWindow* scroll = central_scroll();
    if (!scroll) {
        bench.SkipWithError("no central panel");
        return;
    }
    // The header's state, as a click on it leaves it (its label is its id).
    if (open) scroll->StateStorage.SetInt(ImHashStr("Wire", 0, scroll->ID), 1);
    const auto at_foot = [&] {
        ImGui::SetScrollY(scroll, 1e6f);  // clamped to the foot (FLT_MAX means none)
        return draw_frame(state, headless);
    };
    at_foot();
    if (state.wire()->is_open() != open) {
        bench.SkipWithError("the Wire section did not open");
        return;
    }
    for (int i = 0; open && i < 2000 && state.wire()->shown({}).size() < WireConsole::kShown; ++i)
        traffic.tick();
    at_foot();  // the panel grew by the list: the foot moved down
    at_foot();
    if ((wire_list_vertices() > 0) != open) {
        bench.SkipWithError("the Wire section's list is not on screen");
        return;
    }

    std::vector<double> ms;
    size_t frame = 0;
    for (auto _ : bench) {
        if (frame++ % 6 == 0) traffic.tick();
        ms.push_back(at_foot());
        bench.SetIterationTime(ms.back() / 1000.0);
    }
    percentiles(bench, ms);
    bench.counters["vertices"] = ImGui::GetDrawData()->TotalVtxCount;
    bench.counters["list_vertices"] = wire_list_vertices();
    using V = WireConsole::Filter::Verdicts;
    bench.counters["list_frames"] = static_cast<double>(state.wire()->shown({}).size());
    bench.counters["list_turned_down"] =
        static_cast<double>(state.wire()->shown({"", V::NotAccepted}).size());
    const auto& all = state.wire()->shown({});
    bench.counters["list_refused"] =
        static_cast<double>(std::count_if(all.begin(), all.end(), [](const WireFrame& f) {
            return f.verdict == WireFrame::Verdict::Refused;
        }));
}
BENCHMARK(BM_WireFrame)
    ->ArgName("open")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// ---- a frame while replaying an hour at ×16 -------------------------------

// The window's whole work of a frame while a recording plays at ×16: the
// replay moves on by 16 frames' worth of recording (records read, answers
// applied, their samples added to the plots), then the panel is drawn. The
// wall clock is synthetic, a 60 Hz frame on from the last, so that every
// frame moves the same stretch of recording however long the last one took.
// The replay starts ten minutes in, with its plots full; 6000 frames reach
// 36.7 minutes of the hour.
void BM_ReplayFrame(benchmark::State& bench) {
    const bool receiver = bench.range(0) == 1;
    const bench_recording::Hour& hour =
        receiver ? bench_recording::receiver_hour() : bench_recording::gnss_hour();
    if (!hour.ok) {
        bench.SkipWithError("cannot make the hour's recording");
        return;
    }
    Headless headless;
    State state;
    state.use_street_tiles(offline_tiles());
    if (auto why = state.start_replay(hour.path)) {
        bench.SkipWithError(why->c_str());
        return;
    }
    state.begin_frame();  // the replay shows from the frame after it was asked for
    const ReplaySession& replay = *state.replay();
    constexpr auto kFrame = std::chrono::microseconds(16667);
    Instant wall = Clock::now();
    state.replay_seek(wall, int64_t{600} * 1'000'000'000);
    state.replay_speed(wall, 16);
    state.replay_play_pause(wall);
    const int64_t from = replay.position();

    std::vector<double> ms;
    std::vector<double> view_ms;  // the replay's own part: take_view
    ms.reserve(6000);
    view_ms.reserve(6000);
    for (auto _ : bench) {
        wall += kFrame;
        const auto t0 = Clock::now();
        state.take_view(wall);
        const auto t1 = Clock::now();
        ImGui::NewFrame();
        ui::draw(state, headless.gui());
        ImGui::Render();
        const auto t2 = Clock::now();
        ms.push_back(std::chrono::duration<double, std::milli>(t2 - t0).count());
        view_ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    percentiles(bench, ms);
    percentiles(bench, view_ms, "view_");
    if (!state.replay() || !state.replay()->playing()) {
        bench.SkipWithError("the replay stopped before the last frame");
        return;
    }
    // Recording time per frame: 16 × 16.7 ms when the replay kept up.
    bench.counters["replayed_ms_per_frame"] =
        static_cast<double>(state.replay()->position() - from) / 1e6 /
        static_cast<double>(ms.size());
    if (!state.node().connected) bench.SkipWithError("the recorded node shows as gone");
}
// clang-format off
BENCHMARK(BM_ReplayFrame)
    ->ArgName("receiver")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(6000)
    ->Unit(benchmark::kMicrosecond);
// clang-format on

// ---- the whole update at 60 Hz in each link state --------------------------

// WchGnss: a GNSS node behind a WCH bridge, which the program speaks to at 9600 baud.
enum class Link { HealthyGnss, HealthyReceiver, WchGnss, NoNode, SilentNode };

void BM_UpdateAt60Hz(benchmark::State& bench) {
    const Link link = static_cast<Link>(bench.range(0));
    Headless headless;
    sim::Testbed testbed;
    std::optional<sim::Device> device;
    if (link != Link::NoNode) {
        sim::TtySpec tty;
        tty.serial = "CV";
        if (link == Link::WchGnss) tty.vendor = "wch.cn";  // spoken to at 9600 baud
        const int fd = testbed.add_tty(tty);
        device.emplace(link == Link::HealthyReceiver ? sim::DeviceKind::RxNode
                       : link == Link::WchGnss       ? sim::DeviceKind::WchGnssNode
                                                     : sim::DeviceKind::GnssNode,
                       fd);
        // Answers take the time the line takes, in USB frames.
        device->set_wire_pacing(sim::WirePacing{.enabled = true, .usb_chunks = true});
        device->set_config(samples::demo_gnss());
        device->set_config(samples::demo_rx());
        device->set_status(SystemStatusGnss{SensorStatus::Pass, SensorStatus::Pass,
                                            SensorStatus::Pass, SensorStatus::Pass});
        device->set_readings(sample_readings());
        device->set_channels(sample_channels());
        if (link == Link::SilentNode) device->set_faults(sim::Faults{.silent = true});
    }
    // Declared after the node: the port closes before the node goes.
    State state;
    state.use_street_tiles(offline_tiles());
    // The program's world, without a recorder: real port discovery and the
    // monotonic clock; update() starts the link on the first frame.
    state.set_link_starter([](std::function<void()> changed) -> std::unique_ptr<LinkControl> {
        return LinkWorker::start(
            {[] { return SerialInterface::connect(); }, [] { return Clock::now(); }},
            std::move(changed));
    });

    constexpr auto kPeriod = std::chrono::microseconds(16667);
    std::vector<double> ms;
    auto next = Clock::now();
    for (auto _ : bench) {
        std::this_thread::sleep_until(next);
        next += kPeriod;
        const auto t0 = Clock::now();
        ImGui::NewFrame();
        update(state, headless.gui());
        ImGui::Render();
        const auto spent = Clock::now() - t0;
        bench.SetIterationTime(std::chrono::duration<double>(spent).count());
        ms.push_back(std::chrono::duration<double, std::milli>(spent).count());
    }
    percentiles(bench, ms);
    const bool healthy = link != Link::NoNode && link != Link::SilentNode;
    if (healthy && !state.node().connected) bench.SkipWithError("the simulated node was not found");
    if (!healthy && state.node().connected) bench.SkipWithError("a node answered");
    // The link stops (closing the port) before the node goes.
    state.use_link(nullptr);
}
// clang-format off
BENCHMARK(BM_UpdateAt60Hz)
    ->ArgName("link")  // 0 GNSS, 1 receiver, 2 GNSS behind a WCH bridge at 9600, 3 no node, 4 silent node
    ->DenseRange(0, 4)
    ->Iterations(1000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
// clang-format on

}  // namespace

int main(int argc, char** argv) {
    if (!sim::Testbed::active()) {
        // The link states need mocked ports: run again under the wrapper.
        std::vector<char*> args{const_cast<char*>("umockdev-wrapper")};
        for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
        args.push_back(nullptr);
        execvp(args[0], args.data());
        std::perror("umockdev-wrapper");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
