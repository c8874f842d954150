// The window's contents in a headless ImGui: what each state shows, with which
// colours and fonts, and what clicks and typing do to State and to the node.
//
// Contents: a node on a pty and a link straight to it (the fixture); the header
// and which panel shows; the GNSS panel; the receiver panel (bars, link
// statistics, combos, check boxes); numeric entries; save and calibrate; every
// glyph drawn; update() and the link's view; why no node answers; the attitude
// indicator; unsaved edits, the save check and the clipboard; the receiver's
// plots; the Record control; fonts.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <imgui_internal.h>

#include "slippy_map/tile_store.h"
#include "src/recording/recorder.h"
#include "src/settings/settings.h"
#include "src/ui/app.h"
#include "src/ui/logic/format.h"
#include "src/ui/panels/gnss_panel.h"
#include "src/ui/panels/main_window.h"
#include "src/ui/panels/plots.h"
#include "src/ui/panels/rows.h"
#include "tests/samples.h"
#include "tests/serial_pty.h"
#include "tests/ui_test_support.h"
#include "usb_messages/usb_messages.h"
#include "window/fonts.h"

namespace {

using ui_test::packed;
using samples::sample_gnss;
using samples::sample_rx;
using ui_test::ScreenText;
namespace fmt = ui_format;

// A serial port on a pseudo-terminal: the program writes to the port, the test
// reads what a node would receive from the master side.
class PtyNode {
  public:
    PtyNode() {
        if (auto port = serialport::Port::open(pty_.path, 115200))
            port_.emplace(std::move(port.value()));
    }
    // The program's side of the pty, once.
    std::unique_ptr<NodePort> take_port() {
        if (!port_) return nullptr;
        auto out = std::make_unique<SerialNodePort>(std::move(*port_));
        port_.reset();
        return out;
    }
    // Everything the node received within `wait`.
    std::vector<uint8_t> received(std::chrono::milliseconds wait = std::chrono::milliseconds(200)) {
        std::vector<uint8_t> out;
        pollfd p{pty_.master, POLLIN, 0};
        while (poll(&p, 1, static_cast<int>(wait.count())) > 0 && (p.revents & POLLIN)) {
            uint8_t buf[64];
            const ssize_t n = read(pty_.master, buf, sizeof buf);
            if (n <= 0) break;
            out.insert(out.end(), buf, buf + n);
            wait = std::chrono::milliseconds(50);
        }
        return out;
    }

  private:
    TestPty pty_;
    std::optional<serialport::Port> port_;
};

std::vector<uint8_t> frame_of(usb_messages::MsgType type, std::span<const uint8_t> payload) {
    std::vector<uint8_t> f;
    f.reserve(4 + payload.size());
    f.push_back(0x45);
    f.push_back(0x00);
    f.push_back(static_cast<uint8_t>(type));
    for (const uint8_t b : payload) f.push_back(b);
    f.push_back(usb_messages::calc_crc(usb_messages::CRC_TABLE, f, f.size()));
    return f;
}

// The link's command path without its thread: what the window sends is
// written at once, so a test sees it on the wire right after the click.
class DirectLink final : public LinkControl {
  public:
    // The view the test prepares, taken by the window once it has changed.
    bool snapshot(NodeView& out, uint64_t& seq) const override {
        if (seq == view_seq) return false;
        out = view;
        seq = view_seq;
        return true;
    }
    bool send(const LinkCommand& command) override {
        last_id = command.id;
        engine.commands().push(command);
        engine.run_commands();
        return true;
    }
    // Connects the link to `port` (no request is written); false without one.
    bool attach(std::unique_ptr<NodePort> port) {
        if (!port) return false;
        next_port_ = std::move(port);
        engine.release_port();
        engine.connect_now();
        return true;
    }
    LinkEngine engine{[this] {
                          SerialInterface si;
                          si.serial_port = std::move(next_port_);
                          return si;
                      },
                      [] { return Clock::now(); }, Clock::now()};
    NodeView view;
    uint64_t view_seq = 1;
    uint32_t last_id = 0;  // the latest command's

  private:
    std::unique_ptr<NodePort> next_port_;
};

// A link that hands out one prepared view.
class FixedLink final : public LinkControl {
  public:
    explicit FixedLink(NodeView view) : view_(std::move(view)) {}
    bool snapshot(NodeView& out, uint64_t& seq) const override {
        if (seq == 1) return false;
        out = view_;
        seq = 1;
        return true;
    }
    bool send(const LinkCommand&) override { return true; }

  private:
    NodeView view_;
};

class Panels : public ::testing::Test {
  protected:
    void SetUp() override {
        auto direct = std::make_unique<DirectLink>();
        link = direct.get();
        link->view.connected = true;
        state.use_link(std::move(direct));
    }

    // A frame: the mode change asked for in the last one, the view the test
    // prepared, the window.
    std::function<void()> drawer() {
        return [this] {
            state.begin_frame();
            state.refresh();
            ui::draw(state, gui.ctx());
        };
    }
    void draw() { gui.frame(drawer()); }
    // The node's view as the test prepares it: the window takes it anew.
    NodeView& node_view() {
        ++link->view_seq;
        return link->view;
    }
    // The plots' samples of the view the test prepared, `t` their right edge.
    void take_samples_at(Instant t) {
        state.refresh();
        state.take_samples(t);
    }
    // The calibrate button and the line after it for `status`, alone in a
    // window (nothing sets Success or Failure: no message carries them).
    void draw_calibration(CalStatus status) {
        gui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
            ImGui::SetNextWindowSize(ImVec2(900.0f, 200.0f));
            ImGui::Begin("calibration");
            ui::action_button("Calibrate accelerometer");
            ui_gnss::calibration_status(gui.ctx(), calibration_line(status));
            ImGui::End();
        });
    }
    void show(const Config& stored, const Config& edit) {
        node_view().config = stored;
        state.refresh();
        state.edit() = edit;
        draw();
    }
    // The texts of `gui`, as drawn, that contain `s`.
    std::vector<ScreenText> all(std::string_view s) const {
        std::vector<ScreenText> out;
        for (const ScreenText& t : gui.texts()) {
            if (t.text.find(s) != std::string::npos) out.push_back(t);
        }
        return out;
    }
    ImU32 text_colour() const { return ImGui::GetColorU32(ImGuiCol_Text); }
    void click_text(std::string_view s) {
        const auto t = gui.find(s);
        ASSERT_TRUE(t) << s;
        gui.click(t->centre(), drawer());
    }

    ui_test::HeadlessGui gui;
    State state;
    DirectLink* link = nullptr;
};

// Checks that `expected` appear, in this order, among the drawn texts.
void expect_in_order(const std::vector<std::string>& drawn,
                     std::initializer_list<std::string_view> expected) {
    auto at = drawn.begin();
    for (std::string_view e : expected) {
        at = std::find_if(at, drawn.end(),
                          [&](const std::string& d) { return d.find(e) != std::string::npos; });
        ASSERT_NE(at, drawn.end()) << "missing or out of order: " << e;
        ++at;
    }
}

TEST_F(Panels, HeaderAndWhichPanelEachStateShows) {
    struct Case {
        const char* what;
        bool connected;
        bool adapter;
        Config stored, edit;
        std::vector<std::string> texts;  // exactly what is drawn, in order
    } cases[] = {
        // clang-format off
        {"no node", false, false, Config{}, Config{},
         {"Corvane Nodeward", "No CAN device found", "Is it plugged in?",
          "Open a settings file\u2026", "to edit it with no node connected"}},
        {"no node, configuration kept", false, false, Config{sample_gnss()}, Config{sample_gnss()},
         {"Corvane Nodeward", "No CAN device found", "Is it plugged in?",
          "Open a settings file\u2026", "to edit it with no node connected"}},
        {"configuration not arrived", true, false, Config{}, Config{},
         {"Corvane Nodeward", "Connection: USB", "Save config to device"}},
        {"through an adapter", true, true, Config{}, Config{},
         {"Corvane Nodeward", "Connection: serial CAN", "Save config to device"}},
        {"GNSS read, receiver edited", true, false, Config{sample_gnss()}, Config{sample_rx()},
         {"Corvane Nodeward", "Device connected: GNSS", "Connection: USB",
          "Save config to device"}},
        {"receiver read, GNSS edited", true, false, Config{sample_rx()}, Config{sample_gnss()},
         {"Corvane Nodeward", "Device connected: Control receiver", "Connection: USB",
          "Save config to device"}},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        node_view().connected = c.connected;
        node_view().adapter = c.adapter;
        show(c.stored, c.edit);
        EXPECT_EQ(gui.strings(), c.texts);
    }
}

TEST_F(Panels, HeaderColoursFontsAndSpacing) {
    node_view().connected = false;
    draw();
    const auto name = gui.find("Corvane Nodeward");
    const auto none = gui.find("No CAN device found");
    const auto hint = gui.find("Is it plugged in?");
    ASSERT_TRUE(name && none && hint);
    EXPECT_EQ(name->colour, packed(fmt::kWhite));
    EXPECT_EQ(none->colour, packed(fmt::kLightYellow));
    EXPECT_EQ(hint->colour, text_colour());
    EXPECT_EQ(name->font, gui.ctx().heading_font);
    EXPECT_EQ(none->font, gui.ctx().heading_font);
    EXPECT_EQ(hint->font, gui.body_font());
    EXPECT_NEAR(none->pen_start - name->pen_end, 60.0f, 1.0f);

    node_view().connected = true;
    show(Config{sample_gnss()}, Config{sample_gnss()});
    const auto kind = gui.find("Device connected: GNSS");
    const auto usb_line = gui.find("Connection: USB");
    ASSERT_TRUE(kind && usb_line);
    EXPECT_EQ(kind->colour, packed(fmt::kLightGreen));
    EXPECT_EQ(usb_line->colour, packed(fmt::kLightGreen));
    EXPECT_EQ(usb_line->font, gui.ctx().heading_font);
    EXPECT_NEAR(usb_line->pen_start - kind->pen_end, 10.0f, 1.0f);
    const auto save = gui.find("Save config to device");
    ASSERT_TRUE(save);
    EXPECT_EQ(save->colour, packed(fmt::kBlack));
}

TEST_F(Panels, GnssPanelTopToBottom) {
    show(Config{sample_gnss()}, Config{sample_gnss()});
    expect_in_order(gui.strings(), {"Device connected: GNSS",
                                    "System status",
                                    "GNSS (ie GPS):",
                                    "IMU:",
                                    "Baro altimeter:",
                                    "Magnetometer:",
                                    "Position and attitude",
                                    "Latitude",
                                    "Longitude",
                                    "GNSS Altitude (meters MSL)",
                                    "Static pressure (kPa)",
                                    "Pitch",
                                    "Roll",
                                    "Yaw",
                                    "Settings listed as text",
                                    "You can verify the settings saved succesfully",
                                    "Node ID",
                                    "Node id: 10",
                                    "ID hard-set to selected value",
                                    "CAN protocol",
                                    "Classic mode (8-byte frames)",
                                    "CAN bitrate: 1 M",
                                    "Broadcast rates and enabling",
                                    "GNSS fix broadcast ratio (rel to 10Hz): 2",
                                    "Fused solution broadcast rate (Hz): 100",
                                    "Broadcast ratio IMU (rel to 1kHz): 10",
                                    "Broadcast ratio AHRS (rel to 1kHz): 5",
                                    "Broadcast rate mag (Hz): 50",
                                    "Broadcast rate baro (Hz): 20",
                                    "Fused position data format",
                                    "DroneCAN Global Nav Solution",
                                    "Accelerometer calibration",
                                    "Calibrate accelerometer",
                                    "Save config to device"});
    // Long texts wrap on screen; the log holds each one whole and exact.
    for (const char* paragraph : {
             "Settings listed as text (towards the left of the window) are currently stored on "
             "the device. Editable items to their right (dropdowns and number-entry fields) allow "
             "you to edit the associated item. Click \"Save config to device\" on the bottom to "
             "store settings to the device. ",
             "You can verify the settings saved succesfully by the text items changing.",
             "These are the rates the sensors broadcast data over CAN. The barometer takes "
             "readings at 32Hz, and the magnetometer takes readings at 155Hz. The broadcast rates "
             "can be set higher than this, but there is usually not reason to do so.",
             "The GNSS (GPS) and IMU settings, rather than a rate in Hz, are ratios to to their "
             "data collection rate. The GNSS takes fixes at 10Hz, and the IMU measures "
             "acceleration and angular rates at 1Khz. So, a value of 2 for GNSS ratio means fixes "
             "are broadcast over CAN at 5Hz. A value of 10 for the IMU ratio means IMU readings "
             "are broadcast at 100Hz.",
             "Setting any value to 0 disables that sensor's broadcast.",
             "To calibrate the accelerometer, place it upright on a level surface, with the "
             "Z-axis, (as indicatedby the labels on the top) facing up. Then press the "
             "'Calibrate accelerometer' button below. This compensates foraccelerometer offsets. "
             "It is an optional procedure, and only affects AHRS, IMU, and fused position "
             "messages. If usingfused position, it's highly recommended.",
         }) {
        EXPECT_NE(gui.log().find(paragraph), std::string::npos) << paragraph;
    }
    // The map's scroll area sits between the readings and the instructions.
    const float readings_y = gui.find("Yaw")->max.y;
    const float instructions_y = gui.find_containing("Settings listed as text")->min.y;
    for (const char* b : {"\u2795", "\u2796", "Re-center"}) {
        const auto t = gui.find(b);
        ASSERT_TRUE(t) << b;
        EXPECT_GT(t->min.y, readings_y) << b;
        EXPECT_LT(t->max.y, instructions_y - 250.0f) << b;
    }
    EXPECT_EQ(gui.find("Re-center")->font, gui.ctx().heading_font);
    EXPECT_EQ(gui.find("\u2795")->font, gui.body_font());
    for (const char* h : {"System status", "Position and attitude", "Node ID", "CAN protocol",
                          "Broadcast rates and enabling", "Fused position data format",
                          "Accelerometer calibration"}) {
        const auto t = gui.find(h);
        ASSERT_TRUE(t) << h;
        EXPECT_EQ(t->colour, packed(fmt::kWhite)) << h;
        EXPECT_EQ(t->font, gui.ctx().heading_font) << h;
    }
    EXPECT_FALSE(gui.find("Calibration in progress..."));
}

TEST_F(Panels, GnssReadingsBeforeAndAfterTheFirstAnswers) {
    show(Config{sample_gnss()}, Config{sample_gnss()});
    EXPECT_EQ(gui.count("0° 0' 0.0s"), 2);
    EXPECT_EQ(gui.count("0.0"), 1);
    EXPECT_EQ(gui.count("0.000"), 1);
    EXPECT_EQ(gui.count("-0°"), 2);
    EXPECT_EQ(gui.count("0°"), 1);
    EXPECT_EQ(gui.find("0.000")->colour, packed(fmt::kGold));
    // Sensors in the order GNSS, IMU, baro, mag; only the IMU merely warns.
    const auto nc = all("Not connected");
    ASSERT_EQ(nc.size(), 4u);
    const ImU32 expected[] = {packed(fmt::kRed), packed(fmt::kLightRed), packed(fmt::kRed),
                              packed(fmt::kRed)};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(nc[i].colour, expected[i]) << i;

    node_view().lat = -12345678900;
    node_view().lon = 4551250000;
    node_view().alt_msl = 123.46f;
    node_view().pressure_static = 101325.0f;
    node_view().attitude = Quaternion{0.9238795f, 0.0f, 0.0f, 0.3826834f};  // 45° about z
    node_view().system_status =
        SystemStatusGnss{SensorStatus::Pass, SensorStatus::CalibrationProblem, SensorStatus::Pass,
                         SensorStatus::NotConnected};
    draw();
    EXPECT_TRUE(gui.find("-123° -27' -24.4s"));
    EXPECT_TRUE(gui.find("45° 30' 45.0s"));
    EXPECT_TRUE(gui.find("123.5"));
    EXPECT_TRUE(gui.find("101.325"));
    EXPECT_TRUE(gui.find("45°"));
    EXPECT_EQ(gui.find("Pass")->colour, packed(fmt::kLightGreen));
    EXPECT_EQ(gui.find("Calibration problem")->colour, packed(fmt::kLightRed));
    EXPECT_EQ(gui.find("Not connected")->colour, packed(fmt::kRed));  // the magnetometer
}

TEST_F(Panels, ParamColumnsAreCentredAndSpaced) {
    show(Config{sample_gnss()}, Config{sample_gnss()});
    const auto name = gui.find("GNSS Altitude (meters MSL)");
    const auto value = gui.find("0.0");
    const auto next = gui.find("Static pressure (kPa)");
    ASSERT_TRUE(name && value && next);
    // The name is centred over the value and its plot mark, 4 after it.
    const float mark = std::round(gui.body_font()->FontSize * 0.8f);
    EXPECT_NEAR(name->centre().x, (value->pen_start + value->pen_end + 4.0f + mark) * 0.5f, 1.5f);
    EXPECT_GT(value->min.y, name->max.y);
    EXPECT_NEAR(next->pen_start - name->pen_end, 26.0f, 1.0f);
}

TEST_F(Panels, ReceiverPanelTopToBottom) {
    show(Config{sample_rx()}, Config{sample_rx()});
    expect_in_order(
        gui.strings(),
        {"Device connected: Control receiver",
         "Settings listed as text",
         "Node ID",
         "Node id: 20",
         "ID assigned by flight controller",
         "CAN protocol",
         "FD mode (64-byte frames)",
         "CAN bitrate: 5 M",
         "Broadcast ratio",
         "Broadcast ratio: 1",
         "Number of aux channels: 4",
         "Broadcast link stats. Since it isn't a dronecan standard packet, link stats can cause "
         "errors in DroneCAN GUI: false",
         "Enable the UART port. This disables reception to the CAN node: false",
         "Use Ostrel mode. Control channel data is disabled in this mode: true",
         "Control data",
         "(Radio control link not connected)",
         "Link stats",
         "Uplink RSSI 1 (dBm)",
         "Uplink RSSI 2",
         "Link qual",
         "Uplink SNR",
         "RF mode",
         "Uplink Tx pwr",
         "Downlink RSSI",
         "Downlink link qual",
         "Downlink SNR",
         "Save config to device"});
    EXPECT_NE(gui.log().find("This setting controls how often control channel data and link "
                             "stats are broadcast over CAN. A value of 1 means every received "
                             "packet is transmitted over CAN. A value of 2 means every other "
                             "packet is transmitted. A value of 0 disables transmission. The "
                             "base transmission rate is configured on the radio transmitter, and "
                             "is usually 500Hz (LoRa) or 1kHz (FLRC)"),
              std::string::npos);
    const auto absent = gui.find("(Radio control link not connected)");
    EXPECT_EQ(absent->colour, packed(fmt::kGold));
    EXPECT_EQ(absent->font, gui.ctx().heading_font);
    // The first link statistics record is all zero.
    EXPECT_EQ(gui.count("-0"), 2);
    EXPECT_EQ(gui.find("(Unknown)")->colour, text_colour());

    node_view().channel_data = ChannelData{};
    draw();
    EXPECT_FALSE(gui.find("(Radio control link not connected)"));
    expect_in_order(gui.strings(), {"Control data", "Ch 1", "Ch 2", "Ch 3", "Ch 4", "Aux 1",
                                    "Aux 2", "Link stats"});
}

// Width of the bar fill to the right of a channel's name.
float bar_fill_width(const ScreenText& name) {
    const ImU32 fill = ImGui::GetColorU32(ImGuiCol_PlotHistogram);
    float lo = INFINITY, hi = -INFINITY;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; l < data->CmdListsCount; ++l) {
        for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) {
            if (v.col != fill || std::fabs(v.pos.y - name.centre().y) > 12.0f) continue;
            if (v.pos.x < name.max.x || v.pos.x > name.max.x + 230.0f) continue;
            lo = std::min(lo, v.pos.x);
            hi = std::max(hi, v.pos.x);
        }
    }
    return hi > lo ? hi - lo : 0.0f;
}

TEST_F(Panels, ChannelBarsFollowMainAndAuxRules) {
    ChannelData d;
    d.channels = {992, 2000, 100, 1811, 63, 64};
    node_view().channel_data = d;
    show(Config{sample_rx()}, Config{sample_rx()});
    const struct {
        const char* name;
        float fraction;
    } bars[] = {{"Ch 1", 820.0f / 1639.0f},
                {"Ch 2", 1.0f},
                {"Ch 3", 0.0f},
                {"Ch 4", 1.0f},
                {"Aux 1", 0.0f},
                {"Aux 2", 1.0f}};
    const float full = 200.0f - 2.0f * ImGui::GetStyle().FrameBorderSize;
    for (const auto& b : bars) {
        const auto name = gui.find(b.name);
        ASSERT_TRUE(name) << b.name;
        EXPECT_NEAR(bar_fill_width(*name), b.fraction * full, 2.0f) << b.name;
    }
}

TEST_F(Panels, LinkStatsColoursAndSpacing) {
    struct Case {
        LinkStats stats;
        std::vector<std::pair<std::string, ui_format::Rgb>> coloured;
        std::vector<std::string> plain;
    } cases[] = {
        {LinkStats{50, 51, 95, -10, 2, 3, 90, 69, 5},
         {{"-50", fmt::kLightGreen},
          {"-51", fmt::kLightYellow},
          {"95", fmt::kLightGreen},
          {"69", fmt::kLightRed}},
         {"-10", "90", "100mW", "2", "5"}},
        {LinkStats{70, 71, 94, 0, 0, 8, 0, 101, -3},
         {{"-70", fmt::kLightYellow},
          {"-71", fmt::kLightRed},
          {"94", fmt::kLightYellow},
          {"101", fmt::kLightRed}},
         {"50mW", "-3"}},
    };
    for (const Case& c : cases) {
        node_view().link_stats = c.stats;
        show(Config{sample_rx()}, Config{sample_rx()});
        for (const auto& [text, rgb] : c.coloured) {
            const auto t = gui.find(text);
            ASSERT_TRUE(t) << text;
            EXPECT_EQ(t->colour, packed(rgb)) << text;
        }
        for (const auto& text : c.plain) {
            const auto t = gui.find(text);
            ASSERT_TRUE(t) << text;
            EXPECT_EQ(t->colour, text_colour()) << text;
        }
    }
    // Columns are as wide as their names here (the values are shorter).
    const char* names[] = {
        "Uplink RSSI 1 (dBm)", "Uplink RSSI 2", "Link qual",          "Uplink SNR",  "RF mode",
        "Uplink Tx pwr",       "Downlink RSSI", "Downlink link qual", "Downlink SNR"};
    for (int i = 1; i < 9; ++i) {
        const auto prev = gui.find(names[i - 1]);
        const auto cur = gui.find(names[i]);
        ASSERT_TRUE(prev && cur);
        EXPECT_NEAR(cur->pen_start - prev->pen_end, i == 5 ? 26.0f : 16.0f, 1.0f) << names[i];
        EXPECT_EQ(cur->min.y, prev->min.y);
    }
}

TEST_F(Panels, BitrateEightMegabitIsShownButNotOffered) {
    ConfigGnss g = sample_gnss();
    g.common.can_bitrate = CanBitrate::B8M;
    show(Config{g}, Config{g});
    EXPECT_TRUE(gui.find("CAN bitrate: 8 M"));
    ASSERT_EQ(gui.count("8 M"), 1);  // the combo box's face
    click_text("8 M");
    draw();
    for (const char* offered : {"250 k", "500 k", "1 M", "2 M", "4 M", "5 M"}) {
        EXPECT_EQ(gui.count(offered), 1) << offered;
    }
    EXPECT_EQ(gui.count("8 M"), 1);  // still only the face
}

TEST_F(Panels, ComboChoicesLandInTheEditedCopy) {
    show(Config{sample_gnss()}, Config{sample_gnss()});
    struct Case {
        const char* face;    // what the closed box shows
        const char* choice;  // what to pick
        std::function<bool(const ConfigGnss&)> landed;
    } cases[] = {
        {"1 M", "2 M", [](const ConfigGnss& e) { return e.common.can_bitrate == CanBitrate::B2M; }},
        {"DroneCAN Global Nav Solution", "A custom, simple format",
         [](const ConfigGnss& e) { return e.custom_fused_format; }},
        {"ID hard-set to selected value", "ID assigned by flight controller",
         [](const ConfigGnss& e) { return e.common.dynamic_id; }},
        {"Classic mode (8-byte frames)", "FD mode (64-byte frames)",
         [](const ConfigGnss& e) { return e.common.can_fd; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        draw();
        // The face is right of the stored text, which may read the same.
        const auto faces = all(c.face);
        ASSERT_FALSE(faces.empty());
        const ScreenText face = faces.back();
        gui.click(face.centre(), drawer());
        draw();
        click_text(c.choice);
        draw();
        EXPECT_TRUE(c.landed(std::get<ConfigGnss>(state.edit())));
        EXPECT_EQ(std::get<ConfigGnss>(node_view().config),
                  sample_gnss());             // the node's copy stays
        EXPECT_EQ(all(c.choice).size(), 1u);  // closed again, the face shows the choice
    }
}

TEST_F(Panels, ReceiverCheckBoxesEditOnlyTheEditedCopy) {
    show(Config{sample_rx()}, Config{sample_rx()});
    const auto row = gui.find_containing("Enable the UART port");
    ASSERT_TRUE(row);
    gui.click(ImVec2(row->max.x + 30.0f + 8.0f, row->centre().y), drawer());
    EXPECT_TRUE(std::get<ConfigRx>(state.edit()).uart_enabled);
    EXPECT_FALSE(std::get<ConfigRx>(node_view().config).uart_enabled);
    EXPECT_TRUE(gui.find_containing("This disables reception to the CAN node: false"));
}

TEST_F(Panels, NumericEntries) {
    struct Case {
        bool gnss;
        const char* label;  // the row's stored-value text
        const char* typed;
        std::function<unsigned(const State&)> field;
        unsigned expected;
    } cases[] = {
        {true, "Node id: ", "200",
         [](const State& s) { return unsigned(std::get<ConfigGnss>(s.edit()).common.node_id); },
         127},
        {true, "Node id: ", "300",
         [](const State& s) { return unsigned(std::get<ConfigGnss>(s.edit()).common.node_id); }, 0},
        {true, "Node id: ", "",
         [](const State& s) { return unsigned(std::get<ConfigGnss>(s.edit()).common.node_id); }, 0},
        {true, "Node id: ", "+5",
         [](const State& s) { return unsigned(std::get<ConfigGnss>(s.edit()).common.node_id); }, 5},
        {true, "Node id: ", "0000000000000005",
         [](const State& s) { return unsigned(std::get<ConfigGnss>(s.edit()).common.node_id); }, 5},
        {true, "Node id: ", "12a",
         [](const State& s) { return unsigned(std::get<ConfigGnss>(s.edit()).common.node_id); }, 0},
        {false, "Number of aux channels: ", "a",
         [](const State& s) { return unsigned(std::get<ConfigRx>(s.edit()).aux_channel_count); },
         6},
        {false, "Number of aux channels: ", "20",
         [](const State& s) { return unsigned(std::get<ConfigRx>(s.edit()).aux_channel_count); },
         12},
        {false, "Broadcast ratio: ", "x",
         [](const State& s) { return unsigned(std::get<ConfigRx>(s.edit()).broadcast_ratio); }, 1},
        {true, "Broadcast rate mag (Hz): ", "200",
         [](const State& s) { return unsigned(std::get<ConfigGnss>(s.edit()).mag_rate); }, 155},
        {true, "Broadcast rate mag (Hz): ", "300",
         [](const State& s) { return unsigned(std::get<ConfigGnss>(s.edit()).mag_rate); }, 155},
        {true, "Broadcast rate baro (Hz): ", "7",
         [](const State& s) { return unsigned(std::get<ConfigGnss>(s.edit()).baro_rate); }, 7},
        {true, "GNSS fix broadcast ratio (rel to 10Hz): ", "300",
         [](const State& s) { return unsigned(std::get<ConfigGnss>(s.edit()).gnss_ratio); }, 1},
        {true, "Broadcast ratio AHRS (rel to 1kHz): ", "q",
         [](const State& s) { return unsigned(std::get<ConfigGnss>(s.edit()).ahrs_ratio); }, 0},
        {true, "Fused solution broadcast rate (Hz): ", "abc",
         [](const State& s) { return unsigned(std::get<ConfigGnss>(s.edit()).fused_rate); }, 500},
        {true, "Fused solution broadcast rate (Hz): ", "",
         [](const State& s) { return unsigned(std::get<ConfigGnss>(s.edit()).fused_rate); }, 500},
        {true, "Fused solution broadcast rate (Hz): ", "1000",
         [](const State& s) { return unsigned(std::get<ConfigGnss>(s.edit()).fused_rate); }, 1000},
        {true, "Fused solution broadcast rate (Hz): ", "65535",
         [](const State& s) { return unsigned(std::get<ConfigGnss>(s.edit()).fused_rate); }, 65535},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.label) + "\"" + c.typed + "\"");
        ui_test::HeadlessGui fresh;  // no focus or edit state carried over
        const Config config = c.gnss ? Config{sample_gnss()} : Config{sample_rx()};
        node_view().config = config;
        state.refresh();
        state.edit() = config;
        auto draw_fresh = [&] { ui::draw(state, fresh.ctx()); };
        ASSERT_TRUE(fresh.type_into_entry(c.label, c.typed, draw_fresh));
        EXPECT_EQ(c.field(state), c.expected);
        // The entry, still being edited, shows the value that resulted.
        const auto label = fresh.find_containing(c.label);
        ASSERT_TRUE(label);
        const auto shown =
            std::find_if(fresh.texts().begin(), fresh.texts().end(), [&](const ScreenText& t) {
                return std::fabs(t.centre().y - label->centre().y) < 4 &&
                       t.min.x > label->max.x + 25.0f && t.min.x < label->max.x + 75.0f;
            });
        ASSERT_NE(shown, fresh.texts().end());
        EXPECT_EQ(shown->text, std::to_string(c.expected));
        // The stored value on the left does not move.
        EXPECT_EQ(node_view().config, config);
    }
}

TEST_F(Panels, OutOfRangeValueFromTheNodeStaysUntilEdited) {
    ConfigGnss g = sample_gnss();
    g.common.node_id = 200;
    show(Config{g}, Config{g});
    for (int i = 0; i < 3; ++i) draw();
    EXPECT_EQ(std::get<ConfigGnss>(state.edit()).common.node_id, 200);
    EXPECT_EQ(gui.count("200"), 1);  // the entry
    EXPECT_TRUE(gui.find("Node id: 200"));
}

TEST_F(Panels, SaveButtonWritesTheEditedConfiguration) {
    ConfigGnss g = sample_gnss();
    ConfigRx r = sample_rx();
    g.mag_rate = 99;  // an edit: what is sent is the edited copy
    r.aux_channel_count = 8;
    struct Case {
        Config stored, edit;
        std::vector<uint8_t> frame;
    } cases[] = {
        {Config{sample_gnss()}, Config{g},
         frame_of(usb_messages::MsgType::SaveConfigGnss, g.to_bytes())},
        {Config{sample_rx()}, Config{r},
         frame_of(usb_messages::MsgType::SaveConfigRx, r.to_bytes())},
        {Config{}, Config{}, {}},  // nothing to save yet: nothing sent, nothing printed
    };
    ASSERT_EQ(cases[0].frame.size(), 16u);
    ASSERT_EQ(cases[1].frame.size(), 13u);
    for (const Case& c : cases) {
        PtyNode node;
        ASSERT_TRUE(link->attach(node.take_port()));
        show(c.stored, c.edit);
        testing::internal::CaptureStdout();
        click_text("Save config to device");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(node.received(), c.frame);
    }
}

TEST_F(Panels, SaveWithThePortGoneSaysSo) {
    show(Config{sample_gnss()}, Config{sample_gnss()});
    testing::internal::CaptureStdout();
    click_text("Save config to device");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error saving config.\n");
    EXPECT_EQ(state.edit(), Config{sample_gnss()});
}

TEST_F(Panels, CalibrateSendsTheCommandOnEveryClick) {
    PtyNode node;
    ASSERT_TRUE(link->attach(node.take_port()));
    show(Config{sample_gnss()}, Config{sample_gnss()});
    EXPECT_FALSE(gui.find("Calibration in progress..."));
    click_text("Calibrate accelerometer");
    // The heading shows in the frame of the click itself.
    EXPECT_TRUE(gui.find("Calibration in progress..."));
    EXPECT_EQ(state.cal_status(), CalStatus::InProgress);
    click_text("Calibrate accelerometer");
    EXPECT_EQ(node.received(),
              (std::vector<uint8_t>{0x45, 0x00, 0x09, 0x4C, 0x45, 0x00, 0x09, 0x4C}));
    const auto h = gui.find("Calibration in progress...");
    ASSERT_TRUE(h);
    EXPECT_EQ(h->font, gui.ctx().heading_font);
    EXPECT_EQ(h->colour, text_colour());
}

// The heading shows in the frame of the click; once the link reports that the
// command could not be written, a line says so in its place. The same when
// the command never reached the link.
TEST_F(Panels, CalibrateWithThePortGoneSaysItWasNotSent) {
    for (const bool with_link : {true, false}) {
        SCOPED_TRACE(with_link ? "the link could not write it" : "no link to take it");
        // A window of its own each time: the status starts idle.
        state = State{};
        auto direct = std::make_unique<DirectLink>();
        link = direct.get();
        node_view().connected = true;
        state.use_link(std::move(direct));
        show(Config{sample_gnss()}, Config{sample_gnss()});
        if (!with_link) state.use_link(nullptr);
        const auto button = gui.find("Calibrate accelerometer");
        ASSERT_TRUE(button);
        testing::internal::CaptureStdout();
        gui.click(button->centre(), drawer());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error sending IMU Cal command.\n");
        EXPECT_TRUE(gui.find("Calibration in progress..."));
        if (with_link) {
            // What the next snapshot brings; the window takes the report as it
            // takes any new view.
            const NodeView written = link->engine.view();
            ASSERT_EQ(written.cal.outcome, CalReport::Outcome::NotWritten);
            node_view().cal = written.cal;
        }
        draw();
        EXPECT_FALSE(gui.find("Calibration in progress..."));
        const auto t = gui.find("The calibration command was not sent to the node");
        ASSERT_TRUE(t);
        EXPECT_EQ(t->colour, packed(fmt::kLightRed));
    }
}

TEST_F(Panels, CalibrationOutcomeLabels) {
    const struct {
        CalStatus status;
        const char* text;
        ui_format::Rgb colour;
    } cases[] = {
        {CalStatus::Success, "Calibration success", fmt::kLightGreen},
        {CalStatus::Failure, "Calibration error; try again \u2639", fmt::kLightRed},
    };
    for (const auto& c : cases) {
        draw_calibration(c.status);
        const auto t = gui.find(c.text);
        ASSERT_TRUE(t) << c.text;
        EXPECT_EQ(t->colour, packed(c.colour));
        EXPECT_EQ(t->font, gui.body_font());
        EXPECT_FALSE(gui.find("Calibration in progress..."));
        // No variation selector after it: it draws nothing, and having it in
        // the atlas would stretch the body font's lookup tables to U+FE0F.
        EXPECT_EQ(gui.log().find("\uFE0F"), std::string::npos);
    }
}

TEST_F(Panels, EveryCharacterDrawnHasAGlyph) {
    // Each text in the font it is drawn with: the fonts hold only what they draw
    // (see ui_fonts_test for every text of the sources).
    std::vector<ui_test::ScreenText> all;
    const auto keep = [&] { all.insert(all.end(), gui.texts().begin(), gui.texts().end()); };
    draw_calibration(CalStatus::Failure);
    keep();
    draw_calibration(CalStatus::Success);
    keep();
    show(Config{sample_gnss()}, Config{sample_gnss()});
    keep();
    node_view().channel_data = ChannelData{};
    show(Config{sample_rx()}, Config{sample_rx()});
    keep();
    node_view().connected = false;
    draw();
    keep();
    // The map's zoom buttons, in the body font, and its marker, in the marker font.
    all.push_back({"\u2795\u2796\u00B0", {}, {}, 0.0f, 0.0f, 0, gui.body_font()});
    all.push_back({"\u2B09", {}, {}, 0.0f, 0.0f, 0, gui.ctx().marker_font});
    ASSERT_GT(all.size(), 50u);

    for (const ui_test::ScreenText& t : all) {
        const ImFont* font = t.font ? t.font : gui.body_font();
        for (const char* p = t.text.c_str(); *p;) {
            unsigned int c = 0;
            p += ImTextCharFromUtf8(&c, p, nullptr);
            if (c == '\n' || c == '\r') continue;
            EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr)
                << "U+" << std::hex << c << " in " << t.text;
        }
    }
}

// Textures are handles only in a headless test.
class NullUploader final : public slippy_map::TextureUploader {
  public:
    slippy_map::TextureId upload(const std::uint8_t*, int, int) override { return 1; }
    void release(slippy_map::TextureId) override {}
};

TEST_F(Panels, UpdateDrawsTheLinksViewAndAsksForNoFrameOfItsOwn) {
    slippy_map::TileStoreOptions offline;
    offline.base_url = "https://127.0.0.1:9";  // refused at once: no traffic leaves the machine
    auto owned =
        std::make_unique<slippy_map::TileStore>(offline, nullptr, std::make_unique<NullUploader>());
    slippy_map::TileStore* store = owned.get();
    state.use_street_tiles(std::move(owned));
    NodeView view;
    view.connected = true;
    view.config = sample_gnss();
    state.use_link(std::make_unique<FixedLink>(view));
    int repaints = 0;
    GuiContext ctx = gui.ctx();
    ctx.request_repaint = [&repaints] { ++repaints; };
    for (int frame = 1; frame <= 3; ++frame) gui.frame([&] { update(state, ctx); });
    // Frames come from input and from the link; a frame never asks for the next.
    EXPECT_EQ(repaints, 0);
    EXPECT_TRUE(gui.find("Device connected: GNSS"));
    EXPECT_EQ(state.street_tiles(), store);
    // The first configuration the link reports becomes the edited copy.
    EXPECT_EQ(state.edit(), Config{sample_gnss()});
}

LinkProblem problem(LinkProblem::Kind kind, std::string_view port, std::string_view reason = {}) {
    LinkProblem p;
    p.kind = kind;
    port.copy(p.port.data(), port.size());
    reason.copy(p.reason.data(), reason.size());
    return p;
}

TEST_F(Panels, WhyNoNodeAnswersIsALineUnderTheHeader) {
    const std::vector<std::string> header = {"Corvane Nodeward", "No CAN device found",
                                             "Is it plugged in?"};
    struct Case {
        const char* what;
        bool connected;
        LinkProblem problem;
        const char* line;  // empty: nothing under the header
    } cases[] = {
        {"the port may not be opened", false,
         problem(LinkProblem::Kind::OpenFailed, "/dev/ttyACM0", "Permission denied"),
         "Cannot open /dev/ttyACM0. Permission denied: install the udev rule or add yourself to "
         "the dialout group \u2014 see README"},
        {"another program has it", false,
         problem(LinkProblem::Kind::OpenFailed, "/dev/ttyUSB3", "Device or resource busy"),
         "Cannot open /dev/ttyUSB3. Device or resource busy: another program has the port open"},
        {"the device is silent", false, problem(LinkProblem::Kind::Silent, "/dev/ttyACM0"),
         "Found /dev/ttyACM0, but the device does not answer"},
        {"nothing matches", false, LinkProblem{}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        node_view().connected = c.connected;
        node_view().problem = c.problem;
        draw();
        const auto drawn = gui.strings();
        ASSERT_GE(drawn.size(), header.size());
        EXPECT_EQ(std::vector<std::string>(drawn.begin(), drawn.begin() + 3), header);
        // Under the header and its line, the offer to edit a settings file.
        ASSERT_TRUE(gui.find("Open a settings file\u2026"));
        if (*c.line == '\0') {
            EXPECT_EQ(drawn[3], "Open a settings file\u2026");
            continue;
        }
        // Wrapped or not, the line is all there, under the header, in the warning colour.
        EXPECT_NE(gui.log().find(c.line), std::string::npos);
        const ScreenText first = gui.texts()[3];
        EXPECT_GT(first.min.y, gui.find("No CAN device found")->max.y);
        EXPECT_EQ(first.colour, packed(fmt::kWarning));
    }
    // A node that answers shows no such line, whatever the link said before.
    node_view().connected = true;
    node_view().problem = problem(LinkProblem::Kind::Silent, "/dev/ttyACM0");
    show(Config{sample_gnss()}, Config{sample_gnss()});
    EXPECT_FALSE(gui.find_containing("does not answer"));
}

// The horizon of the attitude indicator as drawn: the ends of the white line
// inside the indicator, which sits at the left under its heading.
std::pair<ImVec2, ImVec2> drawn_horizon(const ScreenText& heading) {
    const float x0 = heading.min.x - 2.0f, x1 = x0 + ui::kInstrumentSize + 4.0f;
    const float y0 = heading.max.y + 1.0f, y1 = y0 + ui::kInstrumentSize + 20.0f;
    const ImU32 white = packed(fmt::kWhite);
    ImVec2 left(INFINITY, 0.0f), right(-INFINITY, 0.0f);
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; l < data->CmdListsCount; ++l) {
        for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) {
            if (v.col != white || v.pos.x < x0 || v.pos.x > x1 || v.pos.y < y0 || v.pos.y > y1)
                continue;
            if (v.pos.x < left.x) left = v.pos;
            if (v.pos.x > right.x) right = v.pos;
        }
    }
    return {left, right};
}

TEST_F(Panels, AttitudeIndicatorHorizonMovesAsTheNodeTilts) {
    // Pitch is the negated turn about x and roll the negated turn about y.
    const auto pitched = [](float deg) {
        const float h = -deg * 3.14159265f / 360.0f;
        return Quaternion{std::cos(h), std::sin(h), 0.0f, 0.0f};
    };
    const auto rolled = [](float deg) {
        const float h = -deg * 3.14159265f / 360.0f;
        return Quaternion{std::cos(h), 0.0f, std::sin(h), 0.0f};
    };
    node_view().attitude = Quaternion::new_identity();
    show(Config{sample_gnss()}, Config{sample_gnss()});
    const auto heading = gui.find("Attitude and the last 60 s");
    ASSERT_TRUE(heading);
    const auto [level_left, level_right] = drawn_horizon(*heading);
    ASSERT_GT(level_right.x - level_left.x, ui::kInstrumentSize * 0.9f);
    const float level_y = (level_left.y + level_right.y) * 0.5f;
    EXPECT_NEAR(level_left.y, level_right.y, 1.0f);

    struct Case {
        const char* what;
        Quaternion attitude;
        const char* shown;  // the number beside
        float dy;           // of the middle, points; positive is down
        float rise;         // right end above the left end, points
    } cases[] = {
        {"nose up 10: down", pitched(10.0f), "10°", 25.0f, 0.0f},
        {"nose down 10: up", pitched(-10.0f), "-10°", -25.0f, 0.0f},
        {"right roll 20: tilted left", rolled(20.0f), "20°", 0.0f, 150.0f * std::tan(0.349f)},
        {"left roll 20: tilted right", rolled(-20.0f), "-20°", 0.0f, -150.0f * std::tan(0.349f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        node_view().attitude = c.attitude;
        draw();
        EXPECT_TRUE(gui.find(c.shown));
        const auto [left, right] = drawn_horizon(*gui.find("Attitude and the last 60 s"));
        // The ends of a thick line are its corners: a few points of slack.
        EXPECT_NEAR((left.y + right.y) * 0.5f - level_y, c.dy, 3.0f);
        EXPECT_NEAR(left.y - right.y, c.rise, 6.0f);
    }
}

TEST_F(Panels, EditedRowsAreMarkedAndCountedAndCanBeReverted) {
    show(Config{sample_gnss()}, Config{sample_gnss()});
    EXPECT_TRUE(gui.find("No unsaved edits"));
    auto& edit = std::get<ConfigGnss>(state.edit());
    edit.mag_rate = 60;
    edit.common.node_id = 11;
    draw();
    EXPECT_TRUE(gui.find("2 unsaved settings"));
    EXPECT_EQ(gui.find("2 unsaved settings")->colour, packed(fmt::kWarning));
    const auto dot_after = [&](const ScreenText& t) {
        const ImDrawData* data = ImGui::GetDrawData();
        for (int l = 0; l < data->CmdListsCount; ++l) {
            for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) {
                if (v.col == packed(fmt::kWarning) && v.pos.x > t.max.x + 4.0f &&
                    v.pos.x < t.max.x + 26.0f && std::fabs(v.pos.y - t.centre().y) < 6.0f)
                    return true;
            }
        }
        return false;
    };
    for (const char* row : {"Broadcast rate mag (Hz): 50", "Node id: 10"}) {
        const auto t = gui.find(row);
        ASSERT_TRUE(t) << row;
        EXPECT_EQ(t->colour, packed(fmt::kWarning)) << row;
        EXPECT_TRUE(dot_after(*t)) << row;
    }
    for (const char* row : {"Broadcast rate baro (Hz): 20", "CAN bitrate: 1 M"}) {
        const auto t = gui.find(row);
        ASSERT_TRUE(t) << row;
        EXPECT_EQ(t->colour, text_colour()) << row;
        EXPECT_FALSE(dot_after(*t)) << row;
    }
    // The count sits on the save button's line.
    EXPECT_NEAR(gui.find("2 unsaved settings")->centre().y,
                gui.find("Save config to device")->centre().y, 2.0f);

    click_text("Revert edits");
    EXPECT_EQ(state.edit(), node_view().config);
    draw();
    EXPECT_TRUE(gui.find("No unsaved edits"));
    EXPECT_EQ(gui.find("Node id: 10")->colour, text_colour());
}

// The line under the save button is the link's report of this save, and
// nothing else: a save that was never written never reads as saving or saved.
TEST_F(Panels, AfterASaveTheLineSaysWhatTheLinkReports) {
    using Outcome = SaveReport::Outcome;
    ConfigRx sent = sample_rx();
    sent.aux_channel_count = 8;
    sent.common.node_id = 21;
    ConfigRx half = sample_rx();
    half.aux_channel_count = 8;
    struct Case {
        const char* what;
        bool this_save;  // the report names the save just clicked
        Outcome outcome;
        bool adapter;
        Config reported;                       // NotTaken: what the node reports
        const char* line;                      // none: no line at all
        std::optional<ui_format::Rgb> colour;  // none: the plain colour
    } cases[] = {
        {"the link has not taken it yet", false, Outcome::Confirmed, false, {}, nullptr, {}},
        {"written, no answer since",
         true,
         Outcome::Written,
         false,
         {},
         "Saving: waiting for the node to report its settings",
         std::nullopt},
        {"written to an adapter",
         true,
         Outcome::Written,
         true,
         {},
         "Written to the serial CAN adapter, which cannot read the settings back",
         std::nullopt},
        {"not taken", true, Outcome::NotTaken, false, Config{half},
         "Not saved: after 3 configuration reads the node still reports other values for Node id",
         fmt::kLightRed},
        {"the write failed",
         true,
         Outcome::NotWritten,
         false,
         {},
         "Not saved: the settings could not be written to the node",
         fmt::kLightRed},
        {"confirmed",
         true,
         Outcome::Confirmed,
         false,
         {},
         "Saved: the node reports the new settings",
         fmt::kLightGreen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        node_view().save = {};
        show(Config{sample_rx()}, Config{sent});
        testing::internal::CaptureStdout();  // no port here: the save says so
        click_text("Save config to device");
        testing::internal::GetCapturedStdout();
        SaveReport& report = node_view().save;
        report = SaveReport{};
        report.id = c.this_save ? link->last_id : link->last_id - 1;
        report.outcome = c.outcome;
        report.adapter = c.adapter;
        report.sent = Config{sent};
        report.reported = c.reported;
        // A node that confirms a save reports what was sent.
        if (c.outcome == Outcome::Confirmed) node_view().config = Config{sent};
        draw();
        for (const char* any : {"Saving:", "Saved:", "Not saved:", "Written to"}) {
            if (!c.line || std::string_view(c.line).find(any) != 0) {
                EXPECT_FALSE(gui.find_containing(any)) << any;
            }
        }
        if (!c.line) continue;
        const auto t = gui.find(c.line);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->colour, c.colour ? packed(*c.colour) : text_colour());
        EXPECT_GT(t->min.y, gui.find("Save config to device")->max.y);
    }
    // Once confirmed, the line stays until there is something unsaved again.
    draw();
    EXPECT_TRUE(gui.find("Saved: the node reports the new settings"));
    std::get<ConfigRx>(state.edit()).broadcast_ratio = 9;
    draw();
    EXPECT_FALSE(gui.find_containing("Saved:"));
    EXPECT_TRUE(gui.find("1 unsaved setting"));
}

TEST_F(Panels, ASaveThatNeverReachedTheLinkIsNotWritten) {
    show(Config{sample_gnss()}, Config{sample_gnss()});
    state.use_link(nullptr);
    testing::internal::CaptureStdout();
    click_text("Save config to device");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error saving config.\n");
    draw();
    EXPECT_TRUE(gui.find("Not saved: the settings could not be written to the node"));
    EXPECT_FALSE(gui.find_containing("Saving:"));
}

TEST_F(Panels, SettingsGoThroughTheClipboardAndNothingIsSent) {
    PtyNode node;
    ASSERT_TRUE(link->attach(node.take_port()));
    show(Config{sample_gnss()}, Config{sample_gnss()});
    ui_test::HeadlessGui::clipboard().clear();
    click_text("Copy settings");
    EXPECT_EQ(ui_test::HeadlessGui::clipboard(), node_settings::settings_text(sample_gnss()));
    EXPECT_TRUE(gui.find("Copied 11 edited settings to the clipboard as text"));

    ui_test::HeadlessGui::clipboard() =
        "nodeward-settings 1\nkind = gnss\nmag_rate = 70\nbaro_rate = 40\n";
    click_text("Paste settings");
    EXPECT_EQ(std::get<ConfigGnss>(state.edit()).mag_rate, 70);
    EXPECT_EQ(std::get<ConfigGnss>(state.edit()).baro_rate, 20);  // refused, not clamped
    EXPECT_EQ(node_view().config, Config{sample_gnss()});
    EXPECT_TRUE(gui.find("Pasted 1 setting into the edits; nothing is sent until you save"));
    const auto refused = gui.find("Line 4 refused (baro_rate = 40): out of range 0 to 32");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->colour, packed(fmt::kLightRed));
    draw();  // the count above the buttons was drawn before the click acted
    EXPECT_TRUE(gui.find("1 unsaved setting"));

    ui_test::HeadlessGui::clipboard() = node_settings::settings_text(sample_rx());
    click_text("Paste settings");
    EXPECT_TRUE(gui.find_containing(
        "Nothing pasted: these settings are for a receiver node, and this is a GNSS node"));
    EXPECT_EQ(std::get<ConfigGnss>(state.edit()).mag_rate, 70);
    EXPECT_TRUE(node.received().empty());
}

// Left and right of what is drawn in `colour` in the band under `caption`,
// up to `right_of_band`.
std::pair<float, float> drawn_across(ImU32 colour, const ScreenText& caption, float right_of_band) {
    float lo = INFINITY, hi = -INFINITY;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; l < data->CmdListsCount; ++l) {
        for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) {
            if (v.col != colour || v.pos.y < caption.max.y || v.pos.y > caption.max.y + 45.0f) {
                continue;
            }
            if (v.pos.x < caption.min.x - 1.0f || v.pos.x > right_of_band) continue;
            lo = std::min(lo, v.pos.x);
            hi = std::max(hi, v.pos.x);
        }
    }
    return {lo, hi};
}

// The plots' right edge moves in whole pixels of the narrowest plot, never
// before the wall clock (every sample read so far shows), and the panels say
// how long that pixel is.
TEST_F(Panels, ThePlotsTimeAxisMovesByWholePixels) {
    using std::chrono::milliseconds;
    const Clock::duration pixel = milliseconds(140);
    const Instant base(milliseconds(1400));  // a whole number of pixels
    const struct {
        Clock::duration after;
        Clock::duration edge;
    } cases[] = {
        {Clock::duration::zero(), Clock::duration::zero()},
        {std::chrono::nanoseconds(1), pixel},
        {milliseconds(139), pixel},
        {milliseconds(140), pixel},
        {milliseconds(141), 2 * pixel},
    };
    for (const auto& c : cases) EXPECT_EQ(axis_instant(base + c.after, pixel), base + c.edge);
    EXPECT_EQ(axis_instant(base + milliseconds(7), Clock::duration::zero()),
              base + milliseconds(7));

    // The GNSS panel's narrowest plots (altitude and pressure, half the width each)
    // make the pixel: a minute over a few hundred pixels.
    state.plots_drawn(Clock::duration::zero());
    show(Config{sample_gnss()}, Config{sample_gnss()});
    EXPECT_GT(state.plot_pixel(), milliseconds(60'000 / 900));
    EXPECT_LT(state.plot_pixel(), milliseconds(60'000 / 200));
}

TEST_F(Panels, ReceiverPlotsShowTheLastMinute) {
    show(Config{sample_rx()}, Config{sample_rx()});
    EXPECT_TRUE(gui.find("Uplink RSSI 1 (dBm): no data yet"));
    const Instant t0 = Instant{} + std::chrono::hours(1);
    const auto at = [&](int seconds) { return t0 + std::chrono::seconds(seconds); };
    // Views a second apart, each with the statistics read anew; the channels
    // were never read.
    const uint8_t rssi[] = {60, 70, 65};
    for (int i = 0; i < 3; ++i) {
        node_view().link_stats.uplink_rssi_1 = rssi[i];
        node_view().read_at.link_stats = at(i);
        take_samples_at(at(i));
    }
    // Unplugged, and the same node again: its first views repeat the last
    // statistics read, which add nothing.
    node_view().read_at.config = at(4);
    take_samples_at(at(4));
    EXPECT_EQ(state.history().series(ui_history::Value::Rssi1).size(), 3u);
    draw();
    expect_in_order(gui.strings(),
                    {"Link stats", "The last 60 s", "Uplink RSSI 1 (dBm): -65 (min -70, max -60)",
                     "Ch 4: no data yet", "Save config to device"});

    // Each sample sits at its time and the right edge is now: the line
    // covers the 2 s from 4 s to 2 s before the right edge, not the width.
    const auto caption = gui.find("Uplink RSSI 1 (dBm): -65 (min -70, max -60)");
    const auto beside = gui.find_containing("Uplink RSSI 2 (dBm):");
    ASSERT_TRUE(caption && beside);
    const auto [left, right] =
        drawn_across(ImGui::GetColorU32(ImGuiCol_FrameBg), *caption, beside->min.x - 1.0f);
    const auto [first, last] =
        drawn_across(ImGui::GetColorU32(ImGuiCol_PlotLines), *caption, beside->min.x - 1.0f);
    const float pad = ImGui::GetStyle().FramePadding.x;
    const float width = right - left - 2.0f * pad;
    ASSERT_GT(width, 100.0f);
    EXPECT_NEAR(first, left + pad + width * 56.0f / 60.0f, 2.0f);
    EXPECT_NEAR(last, left + pad + width * 58.0f / 60.0f, 2.0f);

    // Hovering the plot nearer the middle sample than the others reads it out.
    ImGui::GetIO().MousePos =
        ImVec2(left + pad + width * 57.2f / 60.0f, caption->max.y + 2.0f + 0.5f * 36.0f);
    draw();
    draw();
    EXPECT_TRUE(gui.find("-70 dBm"));
    EXPECT_TRUE(gui.find("3.0 s before now"));
    ImGui::GetIO().MousePos = ImVec2(-1.0f, -1.0f);

    // A minute after the last of them, nothing is left to show.
    take_samples_at(at(63));
    draw();
    EXPECT_TRUE(gui.find("Uplink RSSI 1 (dBm): no data yet"));

    // A GNSS node next: its own plots, and the receiver's start again.
    node_view().attitude = Quaternion{0.9238795f, 0.0f, 0.0f, 0.3826834f};  // yaw 45°
    node_view().pressure_static = 96000.0f;
    node_view().read_at.readings = at(64);
    show(Config{sample_gnss()}, Config{sample_gnss()});
    take_samples_at(at(64));
    draw();
    EXPECT_TRUE(gui.find("Yaw (\u00B0): 45.0 (min 45.0, max 45.0)"));
    EXPECT_TRUE(state.history().series(ui_history::Value::Rssi1).empty());
}

// A recorder fed through its tap as the link feeds it, without a link.
void feed(recording::Recorder& r, Instant t0) {
    const std::vector<uint8_t> request = {0x45, 0x00, 0x01, 0x2A};
    r.on_event(WireEvent::connected(t0, "/dev/ttyACM0", PortReach{}, 115200));
    for (int s : {1, 30, 65}) {
        const Instant at = t0 + std::chrono::seconds(s);
        r.on_event(WireEvent::frame_written(at, WrittenFrame::Request, request, true));
        r.on_event(WireEvent::answer_read(at, request, request.size(), true));
    }
}

TEST_F(Panels, RecordingShowsOnTheHeaderLineUntilStopped) {
    state.add_recorder();
    node_view().connected = true;
    show(Config{sample_gnss()}, Config{sample_gnss()});
    const auto usb_line = gui.find("Connection: USB");
    const auto record = gui.find("Record\u2026");
    ASSERT_TRUE(usb_line && record);
    EXPECT_GT(record->min.x, usb_line->max.x);  // right of the header's texts, on their line
    EXPECT_LT(record->min.y, usb_line->max.y);

    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("nodeward-record-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "run1.pcap").string();
    ASSERT_TRUE(state.recorder()->start(path));
    feed(*state.recorder(), Clock::now());
    ASSERT_TRUE(state.recorder()->flush());
    draw();
    const auto line = gui.find_containing("Recording run1.pcap: 1:05, ");
    ASSERT_TRUE(line);
    EXPECT_NE(line->text.find(" KiB"), std::string::npos) << line->text;
    EXPECT_NEAR(line->max.y, usb_line->max.y, 6.0f);
    EXPECT_EQ(gui.find("Connection: USB")->min.x, usb_line->min.x);  // the header stays put
    EXPECT_FALSE(gui.find("Record\u2026"));

    draw();  // the line's width as drawn settles its place
    click_text("Stop");
    ASSERT_NE(state.recorder()->status().state, recording::RecorderState::Recording);
    state.recorder()->wait();
    draw();
    EXPECT_FALSE(gui.find_containing("Recording run1.pcap"));
    EXPECT_TRUE(gui.find("Recorded " + path));
    EXPECT_TRUE(gui.find("Record\u2026"));
    EXPECT_GT(std::filesystem::file_size(path), 24u);  // more than pcap's file header
    // Export CSV makes its folder beside the recording and, on a thread of its
    // own, writes it; the frames meanwhile say how far it has come, then what
    // became of it.
    click_text("Export CSV");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "run1-csv"));
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    draw();
    while (!gui.find_containing("CSV written") && Clock::now() < deadline) {
        EXPECT_FALSE(gui.find("Export CSV"));  // one export at a time
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        draw();
    }
    EXPECT_TRUE(gui.find_containing("No CSV written: the recording holds no records of a node"));
    draw();
    EXPECT_TRUE(gui.find("Export CSV"));
    std::filesystem::remove_all(dir);
}

TEST_F(Panels, ARecordingThatCannotBeWrittenSaysSoUnderTheHeader) {
    state.add_recorder();
    node_view().connected = false;
    // Every write to /dev/full fails with ENOSPC, whoever writes.
    ASSERT_TRUE(state.recorder()->start("/dev/full"));
    feed(*state.recorder(), Clock::now());
    EXPECT_FALSE(state.recorder()->flush());
    state.recorder()->wait();
    draw();
    const auto hint = gui.find("Is it plugged in?");
    const auto failed = gui.find_containing("Recording failed: ");
    ASSERT_TRUE(hint && failed);
    EXPECT_NE(failed->text.find(state.recorder()->status().error), std::string::npos);
    EXPECT_EQ(failed->colour, packed(fmt::kWarning));
    EXPECT_GT(failed->min.y, hint->max.y);
    EXPECT_TRUE(gui.find("Record\u2026"));  // and another can be started
}

TEST(Fonts, OnlyTheFamilyAskedForCounts) {
    const auto dejavu = window::find_font_file("DejaVu Sans");
    ASSERT_TRUE(dejavu);
    EXPECT_EQ(access(dejavu->c_str(), R_OK), 0) << *dejavu;
    EXPECT_TRUE(window::find_font_file("Symbola"));
    // fontconfig would offer a stand-in; without the family's glyphs it is no use.
    EXPECT_EQ(window::find_font_file("Nodeward No Such Family"), std::nullopt);
}

}  // namespace
