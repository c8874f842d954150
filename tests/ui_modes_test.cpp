// The window's modes on a simulated node: a recording replayed in place of the
// live node, a settings file saved, compared and applied, a copy of the node's
// settings before a save, and a settings file edited with no node. The link
// is the real one on an in-memory wire with a synthetic clock; the window is
// the real one in a headless ImGui; files are real, in a folder of the test's.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sim/memory_wire.h"
#include "src/core/link.h"
#include "src/recording/recorder.h"
#include "src/settings/settings.h"
#include "src/ui/logic/replay_session.h"
#include "src/ui/logic/state.h"
#include "src/ui/panels/main_window.h"
#include "tests/samples.h"
#include "tests/ui_test_support.h"
#include "tests/ui_wire_link.h"

namespace {

using namespace std::chrono_literals;
using samples::sample_gnss;
using samples::sample_rx;

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_text(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

using ui_test::WireLink;

class Modes : public ::testing::Test {
  protected:
    void SetUp() override {
        // No desktop file chooser: the window asks in its path entry.
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
        dir = std::filesystem::temp_directory_path() /
              ("nodeward-modes-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        auto l = std::make_unique<WireLink>();
        link = l.get();
        state.use_link(std::move(l));
        state.add_recorder();  // the program's: it offers Record and Replay
    }
    void TearDown() override {
        state = State{};
        std::filesystem::remove_all(dir);
    }

    std::function<void()> drawer() {
        return [this] {
            state.take_view(Clock::now());
            ui::draw(state, gui.ctx());
        };
    }
    void draw() { gui.frame(drawer()); }
    void tick(int n = 1) {
        link->tick(n);
        draw();
    }
    bool shows(std::string_view s) { return gui.find_containing(s).has_value(); }
    // Opens the comparison with a file that differs from the node in one row.
    void compare_with_a_file_of_mag_rate_70() {
        const std::string file = (dir / "airframe.txt").string();
        ConfigGnss in_file = sample_gnss();
        in_file.mag_rate = 70;
        write_text(file, node_settings::settings_text(Config{in_file}));
        choose("Compare with a file", file);
        ASSERT_TRUE(gui.find("Apply selected"));
    }
    void click(std::string_view s) {
        draw();
        // The button's own text before a paragraph that names it.
        auto t = gui.find(s);
        if (!t) t = gui.find_containing(s);
        ASSERT_TRUE(t) << s;
        gui.click(t->centre(), drawer());
        draw();  // what the click did, also above the button
    }
    // Clicks `button`, waits for the path entry that stands in for the
    // desktop's dialog, types `path` and takes it.
    void choose(std::string_view button, const std::string& path) {
        click(button);
        for (int i = 0; i < 300 && !gui.find("OK"); ++i) {
            std::this_thread::sleep_for(10ms);
            draw();
        }
        ASSERT_TRUE(gui.find("OK")) << "no path entry after " << button;
        ASSERT_TRUE(gui.type_into_entry("File", path, drawer()));
        click("OK");
        draw();
    }
    ConfigGnss node_config() const { return link->wire.node.config_gnss; }
    const ConfigGnss& edits() const { return std::get<ConfigGnss>(state.node_edit()); }

    std::filesystem::path dir;
    ui_test::HeadlessGui gui;
    State state;
    WireLink* link = nullptr;
};

// ---- modes -----------------------------------------------------------------

TEST(Mode, AnOpenFileIsEditedOfflineOnlyWhileNoNodeIsConnected) {
    const std::string file = (std::filesystem::temp_directory_path() /
                              ("nodeward-mode-" + std::to_string(::getpid()) + ".txt"))
                                 .string();
    write_text(file, node_settings::settings_text(Config{sample_gnss()}));
    State s;
    auto l = std::make_unique<WireLink>();
    WireLink& link = *l;
    s.use_link(std::move(l));
    link.wire.unplug();
    EXPECT_EQ(s.mode(), Mode::Live);
    EXPECT_TRUE(s.open_settings_file(file).ok);
    EXPECT_EQ(s.mode(), Mode::Live);  // asked for during a frame: from the next one
    s.begin_frame();
    EXPECT_EQ(s.mode(), Mode::Offline);
    link.wire.plug_in();
    link.tick(3);
    s.refresh();
    ASSERT_TRUE(s.node().connected);
    EXPECT_EQ(s.mode(), Mode::Live);
    std::filesystem::remove(file);
}

TEST(Playback, MovesWithTheWallClockTimesTheSpeedAndStopsAtTheEnd) {
    const Instant t0 = Instant{} + 1h;
    const int64_t length = 10'000'000'000;  // 10 s
    Playback p;
    EXPECT_EQ(p.position(t0 + 5s, length), 0);  // paused
    p.play(t0, 1'000'000'000);
    EXPECT_EQ(p.position(t0 + 2s, length), 3'000'000'000);
    p.set_speed(t0 + 2s, 3'000'000'000, 4);
    EXPECT_EQ(p.position(t0 + 3s, length), 7'000'000'000);
    EXPECT_EQ(p.position(t0 + 1h, length), length);
    p.pause(7'000'000'000);
    EXPECT_EQ(p.position(t0 + 1h, length), 7'000'000'000);
    EXPECT_EQ(replay_position_text(65'500'000'000, 600'000'000'000), "1:05 / 10:00");
}

// ---- replay --------------------------------------------------------------------

// Ten seconds of a simulated node walking, recorded by the real link and
// recorder on a wire of their own.
void record_ten_seconds(const std::string& path, sim::DeviceKind kind = sim::DeviceKind::GnssNode) {
    ASSERT_TRUE(ui_test::record_ten_seconds(path, kind));
}

TEST_F(Modes, AReplayShowsTheRecordingAndGivesTheLiveEditsBack) {
    const std::string recording = (dir / "walk.pcap").string();
    record_ten_seconds(recording);
    tick(3);
    ASSERT_TRUE(gui.type_into_entry("Broadcast rate mag (Hz): ", "80", drawer()));
    ASSERT_EQ(edits().mag_rate, 80);

    choose("Replay", recording);
    ASSERT_EQ(state.mode(), Mode::Replay);
    EXPECT_TRUE(link->paused);
    EXPECT_FALSE(link->engine.connection().interface.serial_port);  // the port is let go
    EXPECT_TRUE(shows("Replaying walk.pcap, recorded "));
    EXPECT_FALSE(shows("Device connected"));
    EXPECT_TRUE(shows(replay_position_text(0, state.replay()->length())));
    EXPECT_GT(state.replay()->length(), 9'000'000'000);
    EXPECT_EQ(edits(), sample_gnss());  // the recording's, not the live edits

    // Opened at the end of the first tick; one tick on at a time, and nothing
    // the user does reaches the node.
    EXPECT_TRUE(shows("Recorded: GNSS"));
    click("One tick");
    click("One tick");
    EXPECT_GT(state.replay()->position(), 0);
    EXPECT_EQ(state.node().lat, 4512345678 + 2 * 100000);  // read on the third tick
    EXPECT_TRUE(shows("Latitude"));
    click("Save config to device");
    EXPECT_TRUE(gui.type_into_entry("Broadcast rate mag (Hz): ", "90", drawer()));
    EXPECT_TRUE(link->writes().empty());
    EXPECT_EQ(edits(), sample_gnss());

    click("Back to live");
    EXPECT_EQ(state.mode(), Mode::Live);
    EXPECT_FALSE(link->paused);
    EXPECT_EQ(edits().mag_rate, 80);
    tick(3);
    EXPECT_TRUE(shows("Device connected"));
    EXPECT_TRUE(shows("1 unsaved setting"));
}

// A change of mode asked for during a frame: that frame is drawn to its end in
// the mode it began in, and the next one wholly in the new mode.
TEST_F(Modes, AModeChangeShowsFromTheNextFrame) {
    const std::string recording = (dir / "walk.pcap").string();
    record_ten_seconds(recording);
    tick(3);
    choose("Replay", recording);
    ASSERT_EQ(state.mode(), Mode::Replay);
    draw();
    const auto back = gui.find("Back to live");
    ASSERT_TRUE(back);
    gui.click(back->centre(), drawer());  // let go in the last of its frames
    EXPECT_EQ(state.mode(), Mode::Replay);
    EXPECT_TRUE(shows("Replaying walk.pcap"));
    EXPECT_TRUE(shows("Save config to device"));  // the replay's frame, to its end
    draw();
    EXPECT_EQ(state.mode(), Mode::Live);
    EXPECT_FALSE(shows("Replaying"));
    EXPECT_TRUE(shows("No CAN device found"));  // the link asks again for the node
}

TEST_F(Modes, BackFromAReplayTheComparisonAndTheMapAreAsTheyWere) {
    const std::string recording = (dir / "walk.pcap").string();
    record_ten_seconds(recording);
    tick(3);
    ASSERT_NO_FATAL_FAILURE(compare_with_a_file_of_mag_rate_70());
    const float live_zoom = state.map_memory().zoom();

    choose("Replay", recording);
    ASSERT_EQ(state.mode(), Mode::Replay);
    click("One tick");
    ASSERT_TRUE(state.map_memory().zoom_out());  // what the map's buttons do
    state.map_memory().hold({45.0, 7.0});        // and dragging
    click("Back to live");
    EXPECT_EQ(state.map_memory().zoom(), live_zoom);
    EXPECT_TRUE(state.map_memory().following());
    tick(3);
    EXPECT_TRUE(shows("Device connected: GNSS"));
    EXPECT_TRUE(gui.find("Apply selected"));  // the same node answered again
    EXPECT_FALSE(shows("Comparison closed"));

    // A node of the other kind is another node: the table goes.
    link->wire.node.kind = sim::DeviceKind::RxNode;
    tick(4);
    draw();
    EXPECT_FALSE(gui.find("Apply selected"));
    EXPECT_TRUE(shows("Comparison closed"));
}

TEST_F(Modes, PlotsStandStillWidenAndTakeTheValuesMarked) {
    using ui_history::Value;
    tick(3);
    ASSERT_TRUE(shows("Attitude and the last 60 s"));
    const size_t before = state.history().series(Value::Altitude).size();

    // Paused: the plots end where they stood, while the history fills on.
    click("Pause plots");
    EXPECT_TRUE(shows("Attitude and the last 60 s (paused)"));
    const Instant paused_at = state.plots_end();
    for (int i = 0; i < 10; ++i) tick();
    EXPECT_EQ(state.plots_end(), paused_at);
    EXPECT_GT(state.history().series(Value::Altitude).size(), before);
    click("Resume plots");
    EXPECT_EQ(state.plots_end(), state.history().now());

    click("10 min");
    EXPECT_TRUE(shows("Attitude and the last 10 min"));

    // The mark beside the latitude adds its plot under the others; again, it goes.
    const auto latitude = gui.find(ui_format::dms_text(state.node().lat));
    ASSERT_TRUE(latitude);
    const float mark = std::round(gui.body_font()->FontSize * 0.8f);
    const ImVec2 at(latitude->pen_end + 4.0f + mark * 0.5f, latitude->centre().y);
    gui.click(at, drawer());
    draw();
    EXPECT_TRUE(shows("Latitude (\u00B0): "));
    gui.click(at, drawer());
    draw();
    EXPECT_FALSE(shows("Latitude (\u00B0): "));
}

TEST_F(Modes, TheWireSectionStaysOpenWhileTheNodeIsGone) {
    link->engine.set_tap(state.add_taps());
    tick(3);
    click("Wire");
    ASSERT_TRUE(shows("Copy shown lines"));
    EXPECT_TRUE(state.wire()->is_open());
    tick(3);
    ASSERT_TRUE(shows("ReqReadings"));
    // Unplugged, the window shows its page for no node, and the section with
    // the frames before the node went.
    link->wire.unplug();
    tick(12);
    draw();
    ASSERT_FALSE(shows("Device connected"));
    EXPECT_TRUE(shows("Copy shown lines"));
    EXPECT_TRUE(state.wire()->is_open());
    EXPECT_TRUE(shows("ReqReadings"));
    link->wire.plug_in();
    tick(4);
    EXPECT_TRUE(shows("Device connected: GNSS"));
    EXPECT_TRUE(shows("Copy shown lines"));
    link->engine.set_tap(nullptr);
}

TEST_F(Modes, APageThatGotShorterAsksForOneMoreFrame) {
    int repaints = 0;
    GuiContext ctx = gui.ctx();
    ctx.request_repaint = [&repaints] { ++repaints; };
    ImGuiIO& io = ImGui::GetIO();
    const ImVec2 display = io.DisplaySize;
    io.DisplaySize = ImVec2(900.0f, 600.0f);
    const auto frame = [&] {
        gui.frame([&] {
            state.take_view(Clock::now());
            ui::draw(state, ctx);
        });
    };
    link->tick(3);
    frame();
    // Far down the GNSS panel.
    io.MousePos = ImVec2(450.0f, 300.0f);
    for (int i = 0; i < 10; ++i) {
        io.MouseWheel = -20.0f;
        frame();
    }
    ASSERT_FALSE(shows("Corvane Nodeward"));
    ASSERT_EQ(repaints, 0);
    // The node goes: this frame is drawn where the long page was scrolled to,
    // past the short page's end, and asks for the next, which shows it.
    link->wire.unplug();
    link->tick(12);
    frame();
    EXPECT_EQ(repaints, 1);
    frame();
    EXPECT_TRUE(shows("No CAN device found"));
    frame();
    EXPECT_EQ(repaints, 1);
    io.DisplaySize = display;
    io.MousePos = ImVec2(-1.0f, -1.0f);
}

TEST_F(Modes, AWiderSpanInAReplayPlaysTheRecordingBeforeThePositionAgain) {
    const std::string recording = (dir / "walk.pcap").string();
    ASSERT_TRUE(ui_test::record_ticks(recording, sim::DeviceKind::GnssNode, 200));  // 20 s
    choose("Replay", recording);
    ASSERT_EQ(state.mode(), Mode::Replay);
    click("10 s");
    const int64_t end = state.replay()->length();
    state.replay_seek(Clock::now(), end);
    const auto oldest = [&] { return state.history().series(ui_history::Value::Yaw).time(0); };
    const Instant position = state.replay()->now();
    ASSERT_FALSE(state.history().series(ui_history::Value::Yaw).empty());
    EXPECT_GE(oldest(), position - 12s);
    EXPECT_GT(oldest(), replay::instant_at(0) + 500ms);
    // From 10 s to 60 s: the whole recording is in the plots again.
    click("60 s");
    EXPECT_EQ(state.replay()->now(), position);
    EXPECT_LT(oldest(), replay::instant_at(0) + 500ms);
}

// The panel's texts from the status heading to the calibration button: what
// the node reported, its plots and its settings, without the header.
std::vector<std::string> panel_texts(const ui_test::HeadlessGui& gui) {
    const std::vector<std::string> all = gui.strings();
    const auto from = std::find(all.begin(), all.end(), "System status");
    const auto to = std::find(all.begin(), all.end(), "Calibrate accelerometer");
    if (from == all.end() || to == all.end() || to < from) return {};
    return {from, to + 1};
}

TEST_F(Modes, AReplayDrawsWhatTheLiveWindowDrewAtTheSameOffsets) {
    const std::string recording = (dir / "walk.pcap").string();
    ASSERT_TRUE(state.recorder()->start(recording));
    link->engine.set_tap(state.recorder());
    const Instant t0 = link->now + 101ms;  // the first tick opens the port
    auto draw_at = [&](Instant wall) {
        gui.frame([&] {
            state.take_view(wall);
            ui::draw(state, gui.ctx());
        });
    };
    struct Shot {
        int64_t offset_ns;
        std::vector<std::string> texts;
    };
    std::vector<Shot> live;
    for (int i = 1; i <= 120; ++i) {
        ui_test::walk_step(link->wire.node, i);
        if (i == 60) link->wire.unplug();  // 2 s without the node
        if (i == 80) link->wire.plug_in();
        link->tick();
        draw_at(link->now);
        // Where the node shows (the header differs by design where it does not).
        if (i % 13 == 0 && state.node().connected) {
            live.push_back({(link->now - t0).count(), panel_texts(gui)});
        }
    }
    link->engine.set_tap(nullptr);
    state.recorder()->stop();
    state.recorder()->wait();

    ASSERT_FALSE(state.start_replay(recording));
    state.begin_frame();  // replayed from the frame after it was asked for
    // Shuffled: seeking back and forth draws the same as playing through.
    ASSERT_GE(live.size(), 7u);
    for (const size_t k : {3u, 0u, 6u, 1u, 5u, 2u, 4u, 7u}) {
        ASSERT_LT(k, live.size());
        SCOPED_TRACE(live[k].offset_ns);
        state.replay_seek(Clock::now(), live[k].offset_ns);
        draw_at(Clock::now());
        ASSERT_FALSE(live[k].texts.empty());
        EXPECT_EQ(panel_texts(gui), live[k].texts);
    }
}

TEST_F(Modes, AReplayOfTheOtherKindShowsThatKindAndLiveComesBackAsItWas) {
    const std::string recording = (dir / "receiver.pcap").string();
    record_ten_seconds(recording, sim::DeviceKind::RxNode);
    tick(3);
    ASSERT_TRUE(gui.type_into_entry("Broadcast rate mag (Hz): ", "80", drawer()));
    choose("Replay", recording);
    ASSERT_EQ(state.mode(), Mode::Replay);
    click("One tick");
    click("One tick");
    EXPECT_TRUE(shows("Recorded: Control receiver"));
    EXPECT_TRUE(shows("Broadcast ratio: "));
    EXPECT_FALSE(shows("Latitude"));
    click("Back to live");
    tick(3);
    EXPECT_TRUE(shows("Device connected: GNSS"));
    EXPECT_EQ(edits().mag_rate, 80);
}

TEST_F(Modes, EditsOutliveANodeOfTheOtherKindComingAndGoing) {
    tick(3);
    ASSERT_TRUE(gui.type_into_entry("Broadcast rate mag (Hz): ", "80", drawer()));
    link->wire.node.kind = sim::DeviceKind::RxNode;
    tick(4);
    ASSERT_TRUE(shows("Device connected: Control receiver"));
    link->wire.node.kind = sim::DeviceKind::GnssNode;
    tick(4);
    EXPECT_TRUE(shows("Device connected: GNSS"));
    // Back as unsaved edits against what the node reports.
    EXPECT_EQ(edits().mag_rate, 80);
    EXPECT_EQ(state.node().config, Config{sample_gnss()});
    EXPECT_TRUE(link->writes().empty());
}

TEST_F(Modes, AFileThatIsNoRecordingIsNotReplayed) {
    tick(3);
    const std::string file = (dir / "notes.pcap").string();
    write_text(file, "not a recording at all");
    choose("Replay", file);
    EXPECT_EQ(state.mode(), Mode::Live);
    EXPECT_FALSE(link->paused);
    EXPECT_TRUE(shows("Not replayed: "));
    EXPECT_TRUE(shows("Device connected"));
}

// ---- settings files beside a node ------------------------------------------------

// Saved to a file, two settings changed on the node, the file compared and one
// of the two applied: after the save the node holds the file's value for that
// one and its own for the other.
TEST_F(Modes, CompareWithAFileAndApplyOneOfTwoChanges) {
    tick(3);
    ASSERT_TRUE(state.node().connected);
    const std::string file = (dir / "airframe.txt").string();
    choose("Save settings to file", file);
    EXPECT_TRUE(shows("Settings saved to " + file));
    EXPECT_EQ(read_text(file), node_settings::settings_text(Config{sample_gnss()}));

    ASSERT_TRUE(gui.type_into_entry("Broadcast rate mag (Hz): ", "80", drawer()));
    ASSERT_TRUE(gui.type_into_entry("Broadcast rate baro (Hz): ", "10", drawer()));
    click("Save config to device");
    tick(4);
    ASSERT_EQ(node_config().mag_rate, 80);
    ASSERT_EQ(node_config().baro_rate, 10);

    choose("Compare with a file", file);
    const auto apply = gui.find("Apply");
    const auto mag = gui.find("Broadcast rate mag");
    const auto baro = gui.find("Broadcast rate baro");
    ASSERT_TRUE(apply && mag && baro);
    // Both rows differ and are ticked; the baro row is unticked.
    gui.click(ImVec2(apply->min.x + 10.0f, baro->centre().y), drawer());
    click("Apply selected");
    EXPECT_TRUE(shows("Applied 1 setting from the file to the edits"));
    EXPECT_EQ(edits().mag_rate, 50);
    EXPECT_EQ(edits().baro_rate, 10);
    EXPECT_EQ(link->writes().size(), 1u);  // nothing sent until the save

    click("Save config to device");
    tick(4);
    ConfigGnss expected = sample_gnss();
    expected.baro_rate = 10;
    EXPECT_EQ(node_config(), expected);
}

TEST_F(Modes, ACopyOfTheNodesSettingsBeforeEachSaveOrNoSave) {
    tick(3);
    const auto copies = dir / "copies";
    std::filesystem::create_directories(copies);
    click("Keep a copy of the node's settings before each save");
    for (int i = 0; i < 300 && !gui.find("OK"); ++i) {
        std::this_thread::sleep_for(10ms);
        draw();
    }
    ASSERT_TRUE(gui.type_into_entry("File", copies.string(), drawer()));
    click("OK");
    EXPECT_TRUE(shows("in " + copies.string()));

    ASSERT_TRUE(gui.type_into_entry("Broadcast rate mag (Hz): ", "80", drawer()));
    click("Save config to device");
    tick(4);
    EXPECT_EQ(node_config().mag_rate, 80);
    std::vector<std::filesystem::path> kept;
    for (const auto& e : std::filesystem::directory_iterator(copies)) kept.push_back(e.path());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(read_text(kept[0].string()), node_settings::settings_text(Config{sample_gnss()}));
    EXPECT_TRUE(shows("The node's settings before this save are in"));  // and the path, wrapped

    // The folder goes: the copy cannot be written, so neither is the save.
    std::filesystem::remove_all(copies);
    ASSERT_TRUE(gui.type_into_entry("Broadcast rate mag (Hz): ", "90", drawer()));
    const size_t writes = link->writes().size();
    click("Save config to device");
    tick(4);
    EXPECT_TRUE(shows("Not saved: the copy of the node's settings could not be written"));
    EXPECT_EQ(link->writes().size(), writes);
    EXPECT_EQ(node_config().mag_rate, 80);
    EXPECT_EQ(edits().mag_rate, 90);
}

TEST_F(Modes, ANodeUnpluggedWhileComparingClosesTheTableAndKeepsTheEdits) {
    tick(3);
    ASSERT_NO_FATAL_FAILURE(compare_with_a_file_of_mag_rate_70());
    link->wire.unplug();
    tick(15);
    EXPECT_FALSE(gui.find("Apply selected"));
    EXPECT_FALSE(state.node().connected);
    EXPECT_EQ(edits(), sample_gnss());
    link->wire.plug_in();
    tick(4);
    EXPECT_TRUE(shows("Comparison closed: the node it was made with is not connected"));
    EXPECT_TRUE(link->writes().empty());
}

TEST_F(Modes, APasteOfGarbageShowsAFewReasonsAndACount) {
    tick(3);
    std::string garbage;
    for (int i = 0; garbage.size() < (4u << 20); ++i)
        garbage += "line " + std::to_string(i) + " of no settings\n";
    ui_test::HeadlessGui::clipboard() = "nodeward-settings 1\nkind = gnss\n" + garbage;
    click("Paste settings");
    draw();
    int reasons = 0;
    for (const auto& t : gui.texts()) reasons += t.text.starts_with("Line ") ? 1 : 0;
    EXPECT_GT(reasons, 0);
    EXPECT_LE(reasons, 5);
    EXPECT_TRUE(shows("more"));
    EXPECT_EQ(edits(), sample_gnss());
}

// ---- a settings file with no node --------------------------------------------

TEST_F(Modes, AFileEditedWithNoNodeIsSavedBackInTheEditedSettingOnly) {
    link->wire.unplug();
    const std::string file = (dir / "airframe.txt").string();
    write_text(file, node_settings::settings_text(Config{sample_gnss()}));
    const std::string before = read_text(file);
    tick();
    choose("Open a settings file", file);
    ASSERT_EQ(state.mode(), Mode::Offline);
    draw();
    EXPECT_TRUE(shows("Editing the settings file " + file));
    EXPECT_TRUE(shows("are the ones in the settings file"));
    // No readings, map, plots or calibration without a node.
    for (const char* absent : {"Latitude", "System status", "Calibrate accelerometer",
                               "stored on the device", "Device connected"}) {
        EXPECT_FALSE(shows(absent)) << absent;
    }
    ASSERT_TRUE(gui.type_into_entry("Broadcast rate mag (Hz): ", "70", drawer()));
    EXPECT_TRUE(shows("1 unsaved setting"));
    click("Save to file");
    EXPECT_TRUE(shows("Settings saved to " + file));
    const std::string after = read_text(file);
    std::string expected = before;
    expected.replace(expected.find("mag_rate = 50"), 13, "mag_rate = 70");
    EXPECT_EQ(after, expected);
    EXPECT_TRUE(link->wire.log.empty());  // nothing reached a node
}

TEST_F(Modes, ANodePluggedInWhileAFileIsOpenIsOnlyOfferedTheComparison) {
    link->wire.unplug();
    const std::string file = (dir / "airframe.txt").string();
    ConfigGnss in_file = sample_gnss();
    in_file.mag_rate = 70;
    write_text(file, node_settings::settings_text(Config{in_file}));
    tick();
    choose("Open a settings file", file);
    ASSERT_EQ(state.mode(), Mode::Offline);
    link->wire.plug_in();
    tick(4);
    ASSERT_EQ(state.mode(), Mode::Live);
    EXPECT_TRUE(shows("Compare with the open file (airframe.txt)"));
    EXPECT_TRUE(shows("Device connected"));
    EXPECT_EQ(edits(), sample_gnss());  // the file's values are not the node's edits
    EXPECT_TRUE(link->writes().empty());
    // The node goes: the file is still open, edited offline again.
    link->wire.unplug();
    tick(15);
    EXPECT_EQ(state.mode(), Mode::Offline);
    EXPECT_TRUE(shows("Editing the settings file"));
}

TEST_F(Modes, AFileWhoseFolderWentIsNotSavedAndTheEditsStay) {
    link->wire.unplug();
    const auto folder = dir / "airframes";
    std::filesystem::create_directories(folder);
    const std::string file = (folder / "a.txt").string();
    write_text(file, node_settings::settings_text(Config{sample_gnss()}));
    tick();
    choose("Open a settings file", file);
    ASSERT_EQ(state.mode(), Mode::Offline);
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(gui.type_into_entry("Broadcast rate mag (Hz): ", "70", drawer()));
    click("Save to file");
    EXPECT_TRUE(shows("Not saved: cannot write"));
    EXPECT_EQ(std::get<ConfigGnss>(state.settings_file()->edit).mag_rate, 70);
    EXPECT_TRUE(shows("1 unsaved setting"));
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(Modes, AFileThatIsNoSettingsTextChangesNothing) {
    link->wire.unplug();
    tick();
    struct Case {
        const char* name;
        std::string bytes;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"nul.txt", std::string("nodeward-settings 1\nkind = gnss\0\n", 33), "NUL"},
        {"latin1.txt", "nodeward-settings 1\nkind = gnss\nnode_id = \xe9\n", "UTF-8"},
        {"long.txt", std::string(100000, 'x'), ""},
        {"notes.txt", "shopping list\n", "settings"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = (dir / c.name).string();
        write_text(file, c.bytes);
        choose("Open a settings file", file);
        EXPECT_EQ(state.mode(), Mode::Live);
        EXPECT_FALSE(state.settings_file());
        const auto note = gui.find_containing("Not opened: ");
        ASSERT_TRUE(note);
        EXPECT_NE(note->text.find(c.says), std::string::npos) << note->text;
    }
    // A path typed for a file that is not there is not taken.
    choose("Open a settings file", (dir / "gone.txt").string());
    EXPECT_TRUE(shows("There is no file"));
    EXPECT_FALSE(state.settings_file());
}

}  // namespace
