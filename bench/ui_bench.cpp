// Frame costs of the window, measured headlessly (no GL): building one frame of
// each panel, and the whole `update` (take the link's view, draw) frame after
// frame at 60 Hz while the link runs on its thread, with healthy simulated
// nodes answering at the pace of their line, no node, and a node that never
// answers, each found by the real port discovery on umockdev's mocked ports.
//
// Run it directly: it restarts itself under umockdev-wrapper.
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "sim/device.h"
#include "sim/samples.h"
#include "sim/testbed.h"
#include "slippy_map/tile_store.h"
#include "src/settings/settings.h"
#include "src/ui/app.h"
#include "src/ui/logic/state.h"
#include "src/ui/panels/main_window.h"
#include "src/ui/panels/plots.h"
#include "window/fonts.h"

namespace {

// Textures are handles only: nothing is drawn on a GPU here.
class NullUploader final : public slippy_map::TextureUploader {
  public:
    slippy_map::TextureId upload(const std::uint8_t*, int, int) override { return next_++; }
    void release(slippy_map::TextureId) override {}

  private:
    slippy_map::TextureId next_ = 1;
};

// An ImGui context with the program's fonts and a 900 × 900 display, no window.
class Headless {
  public:
    Headless() {
        fonts_ = window::load_fonts(atlas_);
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        atlas_.GetTexDataAsRGBA32(&pixels, &w, &h);
        context_ = ImGui::CreateContext(&atlas_);
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(900.0f, 900.0f);
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::StyleColorsDark();
        gui_ = GuiContext{[] {}, fonts_.heading, fonts_.marker};
    }
    ~Headless() { ImGui::DestroyContext(context_); }
    const GuiContext& gui() const { return gui_; }

  private:
    ImFontAtlas atlas_;
    window::Fonts fonts_;
    ImGuiContext* context_ = nullptr;
    GuiContext gui_;
};

// A tile store whose server refuses connections: the map is laid out and asks
// for tiles, as it does without a network.
std::unique_ptr<slippy_map::TileStore> offline_tiles() {
    slippy_map::TileStoreOptions o;
    o.base_url = "https://127.0.0.1:9";
    return std::make_unique<slippy_map::TileStore>(o, nullptr, std::make_unique<NullUploader>());
}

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

void percentiles(benchmark::State& bench, std::vector<double>& ms) {
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) { return ms[static_cast<size_t>(q * (ms.size() - 1))]; };
    bench.counters["p50_ms"] = at(0.50);
    bench.counters["p99_ms"] = at(0.99);
    bench.counters["max_ms"] = ms.back();
}

// ---- one frame of a panel: NewFrame → draw → Render -----------------------

// A minute of views at the link's pace, each with its records read anew, so
// that every plot is full from edge to edge.
void fill_history(State& state) {
    const NodeView steady = state.node;
    const Instant start = Clock::now() - std::chrono::seconds(60);
    for (int i = 0; i <= 600; ++i) {
        const float t = static_cast<float>(i) * 0.1f;
        const Instant read = start + std::chrono::milliseconds(100 * i);
        state.node.alt_msl = steady.alt_msl + std::sin(t);
        state.node.pressure_static = steady.pressure_static - 12.0f * std::sin(t);
        state.node.attitude = Quaternion{0.92f, 0.05f * std::sin(t), -0.03f, 0.38f};
        state.node.link_stats.uplink_rssi_1 = static_cast<uint8_t>(60 + 10 * std::sin(t));
        state.node.channel_data->channels[0] = static_cast<uint16_t>(992 + 800 * std::sin(t));
        state.node.read_at.readings = state.node.read_at.link_stats = read;
        state.node.read_at.channels = read;
        ui::record_history(state, read);
    }
    state.node = steady;
}

void BM_PanelFrame(benchmark::State& bench) {
    const bool gnss = bench.range(0) == 0;
    Headless headless;
    State state;
    state.node.connected = true;
    if (gnss) {
        state.node.config = samples::demo_gnss();
    } else {
        state.node.config = samples::demo_rx();
    }
    state.config_edit = state.node.config;
    const GnssReadings r = sample_readings();
    state.node.attitude = r.attitude;
    state.node.lat = r.lat;
    state.node.lon = r.lon;
    state.node.alt_msl = r.alt_msl;
    state.node.pressure_static = r.pressure_static;
    state.node.channel_data = sample_channels();
    state.node.link_stats = LinkStats{60, 62, 98, -5, 2, 3, 80, 97, 6};
    state.street_tiles = offline_tiles();
    // Everything the window adds is on: full plots, unsaved edits, a save that
    // did not take, and the answer to a paste.
    fill_history(state);
    state.config_edit = ui_settings::paste_settings(
                            "nodeward-settings 1\nkind = gnss\nnode_id = 7\nmag_rate = 200\n",
                            state.config_edit, state.node.config)
                            .config;
    std::visit(Overloaded{
                   [](std::monostate) {},
                   [](ConfigGnss& g) { g.mag_rate = 99; },
                   [](ConfigRx& rx) { rx.aux_channel_count = 9; },
               },
               state.config_edit);
    state.save_watch = SaveWatch{true, 1, true, state.config_edit};
    state.node.save.id = 1;
    state.node.save.outcome = SaveReport::Outcome::NotTaken;
    state.node.save.sent = state.config_edit;
    state.node.save.reported = state.node.config;
    state.clipboard_note = {"Pasted 1 setting into the edits; nothing is sent until you save",
                            "Line 4 refused (mag_rate = 200): out of range 0 to 155"};

    std::vector<double> ms;
    for (auto _ : bench) {
        const auto t0 = Clock::now();
        ImGui::NewFrame();
        ui::draw(state, headless.gui());
        ImGui::Render();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    percentiles(bench, ms);
}
BENCHMARK(BM_PanelFrame)->ArgName("receiver")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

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
    state.street_tiles = offline_tiles();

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
    if (healthy && !state.node.connected) bench.SkipWithError("the simulated node was not found");
    if (!healthy && state.node.connected) bench.SkipWithError("a node answered");
    // The link stops (closing the port) before the node goes.
    state.link.reset();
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
