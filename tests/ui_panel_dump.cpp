// ui_panel_dump OUT WORKDIR: the real window, headless, through a list of
// scenes (both kinds of node, edits, odd stored values, every combo box open,
// typed entries, check boxes, saves and calibrations, the port choice, a
// replay, a settings file with no node, the recordings' controls), each frame
// written to OUT in full: every draw list's vertices, indices, commands (clip
// rectangle, texture, offsets) and the texts read back from it. Two builds
// whose OUTs are equal draw the same window.
//
// Deterministic: the link runs on an in-memory wire on a synthetic clock, the
// frames' wall clock is that clock, and the files live in WORKDIR. A replay
// shows the recorder's wall-clock start time, so the recording is made once in
// WORKDIR and used as it is by later runs.
#include <stdlib.h>

#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "sim/memory_wire.h"
#include "src/core/link.h"
#include "src/recording/recorder.h"
#include "src/settings/settings.h"
#include "src/ui/logic/state.h"
#include "src/ui/panels/main_window.h"
#include "tests/samples.h"
#include "tests/ui_test_support.h"
#include "tests/ui_wire_link.h"

namespace {

using namespace std::chrono_literals;
using samples::sample_gnss;
using samples::sample_rx;

// The same instant in every run: the plots' time axis is placed from it.
const Instant kStart = Instant{} + 1000h;

using ui_test::WireLink;

// The stream is a temporary, so it is flushed and closed at the end of the statement and the file
// is complete before the window opens it. Binary mode keeps the line ends as given; a file already
// there is replaced.
void write_text(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The draw data of the last frame, in full.
void dump_draw_data(FILE* out) {
    // ImGui keeps this data only until the next frame begins, so the dump has to follow a finished
    // frame directly, as it does in shot().
    const ImDrawData* data = ImGui::GetDrawData();
    std::fprintf(out, "lists %d vtx %d idx %d\n", data->CmdListsCount, data->TotalVtxCount,
                 data->TotalIdxCount);
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImDrawList* list = data->CmdLists[l];
        std::fprintf(out, "list %d %s vtx %d idx %d cmd %d\n", l,
                     list->_OwnerName ? list->_OwnerName : "?", list->VtxBuffer.Size,
                     list->IdxBuffer.Size, list->CmdBuffer.Size);
        for (const ImDrawCmd& c : list->CmdBuffer) {
            // %a prints floats in hexadecimal with no rounding, 0.5 as 0x1p-1, so a difference in
            // the last bit still shows up when two OUTs are compared. For a callback only its
            // presence is written, since a function's address may differ between builds.
            std::fprintf(out, "cmd clip %a %a %a %a tex %" PRIxPTR " vo %u io %u n %u cb %d\n",
                         c.ClipRect.x, c.ClipRect.y, c.ClipRect.z, c.ClipRect.w,
                         reinterpret_cast<uintptr_t>(c.TextureId), c.VtxOffset, c.IdxOffset,
                         c.ElemCount, c.UserCallback ? 1 : 0);
        }
        for (const ImDrawVert& v : list->VtxBuffer) {
            std::fprintf(out, "v %a %a %a %a %08x\n", v.pos.x, v.pos.y, v.uv.x, v.uv.y, v.col);
        }
        for (int i = 0; i < list->IdxBuffer.Size; ++i) {
            // Rows of 24 indices, which is eight triangles. The last index ends its row even when
            // it is short: 30 indices give a row of 24 and one of 6. An empty buffer writes
            // nothing.
            std::fprintf(out, "%u%c", static_cast<unsigned>(list->IdxBuffer[i]),
                         (i % 24 == 23 || i + 1 == list->IdxBuffer.Size) ? '\n' : ' ');
        }
    }
}

// ---- what the scenes ask of the window's state --------------------------------------

void attach(State& state, std::unique_ptr<LinkControl> link) { state.use_link(std::move(link)); }
Mode mode_of(const State& state) { return state.mode(); }

// Drives one window at a time and writes what it shows to OUT. The window, its state and the link
// exist only while scene() runs its body, so every other method that draws, clicks or hands out a
// reference may be called only from inside a body.
class Dump {
  public:
    // The file is borrowed: main opens it and closes it after the last scene.
    Dump(FILE* out, std::filesystem::path dir) : out_(out), dir_(std::move(dir)) {}

    // A fresh window on a fresh wire for each scene.
    void scene(const char* name, const std::function<void()>& body) {
        std::fprintf(out_, "==== scene %s\n", name);
        std::fprintf(stderr, "%s\n", name);
        gui_ = std::make_unique<ui_test::HeadlessGui>();
        state_ = std::make_unique<State>();
        auto l = std::make_unique<WireLink>(kStart);
        // The plain pointer is taken before the move, because l is null afterwards. The scenes use
        // it to reach the wire and the clock while the state holds the link.
        link_ = l.get();
        attach(*state_, std::move(l));
        state_->add_recorder();
        // The clipboard is static and outlives the window, so without this a text copied in one
        // scene would still be there in the next.
        ui_test::HeadlessGui::clipboard().clear();
        ImGui::GetIO().MousePos = ImVec2(-1.0f, -1.0f);
        body();
        // Torn down in the reverse of the order they were made in, the state while the GUI it was
        // drawn with still exists.
        state_.reset();
        gui_.reset();
    }

    // The one way a frame is made: take the view at the link's synthetic time, then draw from it.
    // Clicks and typed entries get the same function, so the frames they run inside HeadlessGui
    // are built just like those of draw(). It reads the members when called, not when created.
    std::function<void()> drawer() {
        return [this] {
            state_->take_view(link_->now);
            ui::draw(*state_, gui_->ctx());
        };
    }
    void draw() { gui_->frame(drawer()); }
    // Advances the link n times but draws once, so tick(10) gives ten link steps and a single
    // frame. A scene that needs a frame for each step calls it in a loop, as walk() does.
    void tick(int n = 1) {
        link_->tick(n);
        draw();
    }
    // Two frames more (so that whatever was asked for has shown and settled),
    // the second written out.
    void shot(const char* name) {
        draw();
        draw();
        std::fprintf(out_, "---- shot %s mode %d\n", name, static_cast<int>(mode_of(*state_)));
        // The texts come before the raw geometry, so a changed label can be read in the comparison
        // without decoding vertices.
        for (const ui_test::ScreenText& t : gui_->texts()) {
            std::fprintf(out_, "text %a %a %a %a %08x %s\n", t.min.x, t.min.y, t.max.x, t.max.y,
                         t.colour, t.text.c_str());
        }
        dump_draw_data(out_);
    }
    // Puts the pointer outside the window so that no hover highlight or tooltip gets into the next
    // shot. It takes effect with the next frame, and shot() draws two.
    void move_away() { ImGui::GetIO().MousePos = ImVec2(-1.0f, -1.0f); }
    // Draws first so that the positions are those of the current state, then looks for an exact
    // text before settling for one that contains s. With last set, only exact matches count and
    // the final one wins. A text that isn't there writes a "missing" line to OUT and the scene
    // goes on, so the two builds' outputs differ instead of the run stopping.
    bool click(std::string_view s, bool last = false) {
        draw();
        std::optional<ui_test::ScreenText> t;
        if (last) {
            for (const auto& x : gui_->texts())
                if (x.text == s) t = x;
        } else {
            t = gui_->find(s);
            if (!t) t = gui_->find_containing(s);
        }
        if (!t) {
            std::fprintf(out_, "missing %s\n", std::string(s).c_str());
            return false;
        }
        gui_->click(t->centre(), drawer());
        draw();
        return true;
    }
    // For targets with no text of their own to look up. It doesn't draw beforehand, so the
    // position must come from a frame that still matches the window.
    void click_at(ImVec2 at) {
        gui_->click(at, drawer());
        draw();
    }
    void type(std::string_view label, std::string_view text) {
        if (!gui_->type_into_entry(label, text, drawer()))
            std::fprintf(out_, "no entry %s\n", std::string(label).c_str());
    }
    // The path entry that stands in for the desktop's dialog, once it shows.
    bool wait_entry() {
        // Waits in real time, at most 300 sleeps of 10 ms, about three seconds. The link is not
        // ticked here, so however many turns the wait takes, it adds no link steps to the scene.
        for (int i = 0; i < 300 && !gui_->find("OK"); ++i) {
            std::this_thread::sleep_for(10ms);
            draw();
        }
        if (gui_->find("OK")) return true;
        std::fprintf(out_, "no path entry\n");
        return false;
    }
    void choose(std::string_view button, const std::string& path) {
        // Stops at the first step that fails, so no text is typed into an entry that never opened.
        // The failed step has already written its own line to OUT.
        if (!click(button) || !wait_entry()) return;
        type("File", path);
        click("OK");
        move_away();
    }

    WireLink& link() { return *link_; }
    State& state() { return *state_; }
    ui_test::HeadlessGui& gui() { return *gui_; }
    std::string path(const char* name) const { return (dir_ / name).string(); }

  private:
    FILE* out_;
    std::filesystem::path dir_;
    std::unique_ptr<ui_test::HeadlessGui> gui_;
    std::unique_ptr<State> state_;
    // Not owned: it points at the link handed to the state, and is set anew by each scene.
    WireLink* link_ = nullptr;
};

// Moving readings, so that the plots, the map and the indicators have lines.
void walk(Dump& d, int ticks) {
    // The values depend on i alone, and i starts at 0 in each call, so a second walk in a scene
    // repeats the first one's series.
    for (int i = 0; i < ticks; ++i) {
        ui_test::walk_step(d.link().wire.node, i);
        LinkStats& s = d.link().wire.node.link_stats;
        // The remainders keep each reading in a fixed band: 40 to 69, 50 to 69, quality from 100
        // down to 61, and SNR from -5 to 14. Their periods are 30, 20, 40 and 20 steps.
        s.uplink_rssi_1 = static_cast<uint8_t>(40 + i % 30);
        s.uplink_rssi_2 = static_cast<uint8_t>(50 + i % 20);
        s.uplink_link_quality = static_cast<uint8_t>(100 - i % 40);
        s.uplink_snr = static_cast<int8_t>(i % 20 - 5);
        ChannelData c{};
        for (size_t k = 0; k < c.channels.size(); ++k)
            c.channels[k] = static_cast<uint16_t>(200 + (i * 37 + k * 101) % 1600);
        d.link().wire.node.channels = c;
        d.tick();
    }
}

// The scenes call this before their first tick, so the link meets a receiver node from its first
// answer on.
void rx_node(Dump& d) { d.link().wire.node.kind = sim::DeviceKind::RxNode; }

// Every combo box of the settings opened in turn, each a shot. A combo's face
// is a text on its row's line, right of the stored text, with no colon.
void open_every_combo(Dump& d, const char* prefix) {
    d.draw();
    std::vector<ImVec2> faces;
    // A copy, and every face is collected before the first click, because each click draws new
    // frames and with them new texts.
    const std::vector<ui_test::ScreenText> texts = d.gui().texts();
    bool in_settings = false;
    for (size_t i = 1; i < texts.size(); ++i) {
        const auto& prev = texts[i - 1];
        const auto& t = texts[i];
        if (t.text == "Node ID") in_settings = true;
        if (t.text == "Save config to device") break;
        // Relies on the texts coming in drawing order, so that the previous one is the neighbour
        // on the left. If that one ends at x = 200, a face must start beyond 220 with its centre
        // less than one pixel higher or lower. Texts with a colon are row labels and are passed
        // over.
        if (in_settings && std::fabs(prev.centre().y - t.centre().y) < 1.0f &&
            t.min.x > prev.max.x + 20.0f && t.text.find(':') == std::string::npos) {
            faces.push_back(t.centre());
        }
    }
    int n = 0;
    // The stored positions hold only while opening and closing a combo leaves the rows where they
    // were. Each popup is closed before the next face is clicked, since a click outside an open
    // popup would be spent on closing it.
    for (const ImVec2& at : faces) {
        d.click_at(at);
        const std::string name = std::string(prefix) + "_combo_" + std::to_string(n++);
        d.shot(name.c_str());
        d.click_at(ImVec2(5.0f, 5.0f));  // closes it
    }
}

// No node, and a settings file whose mag rate differs from the node's, opened.
void open_a_file_with_no_node(Dump& d) {
    const std::string file = d.path("airframe.txt");
    ConfigGnss in_file = sample_gnss();
    in_file.mag_rate = 70;
    write_text(file, node_settings::settings_text(Config{in_file}));
    d.link().wire.unplug();
    // The tick lets the window take in the loss of the node before the button is looked up by its
    // text.
    d.tick();
    d.choose("Open a settings file", file);
}

// Each scene starts from a new window and node, and only the files in WORKDIR carry over. The
// replay scenes need walk.pcap and receiver.pcap, which main makes beforehand.
void scenes(Dump& d) {
    d.scene("gnss_first_answers", [&] {
        d.tick(3);
        d.shot("gnss");
    });
    d.scene("gnss_readings_and_plots", [&] {
        walk(d, 80);
        d.shot("walked");
    });
    d.scene("gnss_unplugged_and_back", [&] {
        walk(d, 20);
        d.link().wire.unplug();
        d.tick(15);
        d.shot("unplugged");
        d.link().wire.plug_in();
        walk(d, 10);
        d.shot("back");
    });
    d.scene("rx_node", [&] {
        rx_node(d);
        walk(d, 40);
        d.shot("rx");
    });
    d.scene("gnss_odd_stored_values", [&] {
        ConfigGnss g = sample_gnss();
        g.common.node_id = 200;
        g.common.can_bitrate = CanBitrate::B8M;
        g.mag_rate = 250;
        g.fused_rate = 3;
        // Set before the first tick, so the odd values arrive as what the node has stored and not
        // as edits.
        d.link().wire.node.config_gnss = g;
        d.tick(4);
        d.shot("odd");
        d.type("Node ID", "12");
        d.shot("odd_edited");
    });
    d.scene("rx_odd_stored_values", [&] {
        rx_node(d);
        ConfigRx r = sample_rx();
        r.common.node_id = 0;
        r.broadcast_ratio = 255;
        d.link().wire.node.config_rx = r;
        d.tick(4);
        d.shot("odd");
    });
    d.scene("gnss_typed_entries", [&] {
        d.tick(3);
        d.type("Broadcast rate mag (Hz): ", "80");
        d.shot("mag_80");
        d.type("Broadcast rate baro (Hz): ", "5000");
        d.shot("baro_out_of_range");
        d.type("Node ID", "");
        d.shot("node_id_empty");
        d.move_away();
        d.shot("edited_rows");
    });
    d.scene("gnss_combos", [&] {
        d.tick(3);
        open_every_combo(d, "gnss");
    });
    d.scene("rx_combos", [&] {
        rx_node(d);
        d.tick(4);
        open_every_combo(d, "rx");
    });
    d.scene("rx_check_boxes", [&] {
        rx_node(d);
        d.tick(4);
        d.draw();
        const auto row = d.gui().find_containing("Enable the UART port");
        // The box has no text to find, so the click is placed from its label: 38 pixels right of
        // the label's end, on the same line. A label ending at x = 300 gives a click at 338.
        if (row) d.click_at(ImVec2(row->max.x + 30.0f + 8.0f, row->centre().y));
        d.move_away();
        d.shot("uart_ticked");
        d.click("Revert edits");
        d.move_away();
        d.shot("reverted");
    });
    d.scene("save_that_takes", [&] {
        d.tick(3);
        d.type("Broadcast rate mag (Hz): ", "80");
        d.click("Save config to device");
        d.move_away();
        // Taken before any tick, so the link has had no step in which to bring the node's answer;
        // the four ticks that follow give it time.
        d.shot("saving");
        d.tick(4);
        d.shot("saved");
        // 80 was just saved, so 60 makes the row an edit against the new stored value.
        d.type("Broadcast rate mag (Hz): ", "60");
        d.move_away();
        d.shot("edited_after_save");
    });
    d.scene("save_not_taken", [&] {
        d.link().wire.node.ignores_saves = true;
        d.tick(3);
        d.type("Broadcast rate baro (Hz): ", "10");
        d.click("Save config to device");
        d.tick(12);
        d.move_away();
        d.shot("not_taken");
    });
    d.scene("save_with_the_node_gone", [&] {
        d.tick(3);
        d.type("Broadcast rate mag (Hz): ", "80");
        d.link().wire.unplug();  // the link finds out when it writes
        // No tick comes between the unplugging and this click, so the window still offers the
        // button as if the node were there.
        d.click("Save config to device");
        d.move_away();
        d.shot("not_saved");
    });
    d.scene("calibrate", [&] {
        d.tick(3);
        d.click("Calibrate accelerometer");
        d.move_away();
        d.shot("in_progress");
        // Changed only after the first shot, so that one shows the calibration under way and the
        // later one the node's new status.
        d.link().wire.node.status = {2, 1, 1, 1};
        d.tick(6);
        d.shot("after");
    });
    d.scene("calibrate_with_the_port_gone", [&] {
        d.tick(3);
        d.link().wire.unplug();  // the link finds out when it writes
        d.click("Calibrate accelerometer");
        d.move_away();
        d.shot("not_sent");
    });
    d.scene("clipboard", [&] {
        d.tick(3);
        d.click("Copy settings");
        d.move_away();
        d.shot("copied");
        // One acceptable value together with a rate of 5000 and a line that isn't a setting, to
        // show how a mixed text is treated. The next paste holds the acceptable value alone, and
        // the last names the other kind of node.
        ui_test::HeadlessGui::clipboard() =
            "nodeward-settings 1\nkind = gnss\nmag_rate = 70\nbaro_rate = 5000\nnonsense\n";
        d.click("Paste settings");
        d.move_away();
        d.shot("pasted_refused");
        ui_test::HeadlessGui::clipboard() = "nodeward-settings 1\nkind = gnss\nmag_rate = 70\n";
        d.click("Paste settings");
        d.move_away();
        d.shot("pasted");
        ui_test::HeadlessGui::clipboard() = "nodeward-settings 1\nkind = rx\n";
        d.click("Paste settings");
        d.move_away();
        d.shot("pasted_other_kind");
    });
    d.scene("no_node", [&] {
        d.link().wire.unplug();
        d.tick(2);
        d.shot("none");
    });
    d.scene("why_no_node", [&] {
        d.link().wire.unplug();
        // The patch rewrites the view the link hands out, so the window can be shown a port error
        // without the system having to produce one. Assigning a new patch replaces the earlier
        // one.
        d.link().patch = [](NodeView& v) {
            v.connected = false;
            v.problem.kind = LinkProblem::Kind::OpenFailed;
            v.problem.port = "/dev/ttyACM0";
            v.problem.reason = "Permission denied";
        };
        d.tick(2);
        d.shot("open_failed");
        d.link().patch = [](NodeView& v) {
            v.connected = false;
            v.problem.kind = LinkProblem::Kind::Silent;
            v.problem.port = "/dev/ttyUSB3";
        };
        d.tick(2);
        d.shot("silent");
    });
    d.scene("port_choice", [&] {
        d.link().patch_ports = [](OtherPorts& o) {
            o.ports[0].device = "/dev/ttyACM1";
            o.ports[0].id_path = "pci-0000:00:14.0-usb-0:2:1.0";
            o.ports[1].device = "/dev/ttyACM2";
            o.count = 2;
            o.beyond = 1;
        };
        d.tick(3);
        d.shot("others");
        d.click("Switch to it");
        d.move_away();
        d.tick(3);
        d.shot("switched");
        d.link().patch_ports = [](OtherPorts& o) {
            o.missed.device = "/dev/ttyACM9";
            o.chosen = true;
            o.current.device = "/dev/ttyACM1";
        };
        d.tick(1);
        d.shot("missed");
    });
    d.scene("replay", [&] {
        const std::string rec = d.path("walk.pcap");
        d.tick(3);
        // An unsaved edit made before the replay opens, so the shots after "Back to live" show
        // what became of it.
        d.type("Broadcast rate mag (Hz): ", "80");
        d.choose("Replay", rec);
        d.shot("opened");
        d.click("One tick");
        d.click("One tick");
        d.move_away();
        d.shot("two_ticks");
        // The multiplication sign in UTF-8, then the digit. The literal is split because a hex
        // escape takes in every hex digit that follows, and \x97 would swallow the 4.
        d.click(
            "\xC3\x97"
            "4");
        d.move_away();
        d.shot("speed_4");
        d.click("Back to live");
        d.move_away();
        d.shot("back");
        d.tick(3);
        d.shot("live_again");
    });
    d.scene("replay_rx", [&] {
        d.tick(3);
        // The live node is the GNSS one while the recording is of a receiver, so the replay also
        // changes the kind of node on show.
        d.choose("Replay", d.path("receiver.pcap"));
        d.click("One tick");
        d.click("One tick");
        d.move_away();
        d.shot("rx_replay");
    });
    d.scene("replay_refused", [&] {
        d.tick(3);
        write_text(d.path("notes.pcap"), "not a recording at all");
        d.choose("Replay", d.path("notes.pcap"));
        d.shot("not_replayed");
    });
    d.scene("settings_file_offline", [&] {
        open_a_file_with_no_node(d);
        d.shot("opened");
        d.type("Broadcast rate mag (Hz): ", "60");
        d.move_away();
        d.shot("edited");
        d.click("Save to file");
        d.move_away();
        d.shot("saved");
        d.click("Close file");
        d.move_away();
        d.shot("closed");
    });
    d.scene("settings_file_refused", [&] {
        d.link().wire.unplug();
        d.tick();
        write_text(d.path("notes.txt"), "shopping list\n");
        d.choose("Open a settings file", d.path("notes.txt"));
        d.shot("refused");
    });
    d.scene("settings_file_then_node", [&] {
        // The helper writes its file again, so what the offline scene saved to the same path has
        // no effect here.
        open_a_file_with_no_node(d);
        d.link().wire.plug_in();
        d.tick(4);
        d.shot("node_with_file");
        d.click("Compare with the open file");
        d.move_away();
        d.shot("compared");
        d.click("Apply selected");
        d.move_away();
        d.shot("applied");
    });
    d.scene("save_to_file_and_compare", [&] {
        d.tick(3);
        const std::string file = d.path("saved.txt");
        d.choose("Save settings to file", file);
        d.shot("saved");
        d.type("Broadcast rate mag (Hz): ", "80");
        // The file was written before the edit, so the comparison sets the earlier settings
        // against an edited window.
        d.choose("Compare with a file", file);
        d.shot("compared");
        d.click("Close the comparison");
        d.move_away();
        d.shot("closed");
    });
    d.scene("copy_before_save_without_folder", [&] {
        d.tick(3);
        d.click("Keep a copy of the node's settings before each save");
        // Waits for the entry itself instead of using choose(), because this scene cancels it. The
        // save is then tried with copies asked for and no folder given.
        d.wait_entry();
        d.click("Cancel");
        d.move_away();
        d.shot("no_folder");
        d.click("Save config to device");
        d.move_away();
        d.shot("not_saved");
    });
    d.scene("record_and_export", [&] {
        d.tick(3);
        const std::string rec = d.path("run.pcap");
        // WORKDIR is kept between runs, so an export left by an earlier run would otherwise still
        // be there when this one writes.
        std::filesystem::remove_all(d.path("run-csv"));
        d.choose("Record", rec);
        d.tick(10);
        d.click("Stop");
        // Waits in real time, up to about three seconds, for the stopped recording to offer its
        // export. If the button never shows, the loop just ends and the click below writes a
        // "missing" line to OUT.
        for (int i = 0; i < 300; ++i) {
            d.draw();
            if (d.gui().find("Export CSV")) break;
            std::this_thread::sleep_for(10ms);
        }
        d.move_away();
        d.shot("recorded");
        d.click("Export CSV");
        for (int i = 0; i < 300; ++i) {
            d.draw();
            // The message marks the export as finished; a shot taken earlier could catch it at a
            // point that varies from run to run.
            if (d.gui().find_containing("CSV written")) break;
            std::this_thread::sleep_for(10ms);
        }
        d.move_away();
        d.shot("exported");
    });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: ui_panel_dump OUT WORKDIR\n");
        return 2;
    }
    // No desktop file chooser: the window asks in its path entry. One time zone.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
    setenv("TZ", "UTC", 1);
    // Paths under this folder are typed into the window and can show up in the texts, so runs that
    // are to be compared need the same WORKDIR.
    const std::filesystem::path dir = std::filesystem::absolute(argv[2]);
    std::filesystem::create_directories(dir);
    // Each recording is checked for by itself. Deleting one makes the next run record it again
    // with a new start time, and its replay shots then differ from those of earlier runs.
    if (!std::filesystem::exists(dir / "walk.pcap"))
        ui_test::record_ten_seconds((dir / "walk.pcap").string(), sim::DeviceKind::GnssNode,
                                    kStart);
    if (!std::filesystem::exists(dir / "receiver.pcap"))
        ui_test::record_ten_seconds((dir / "receiver.pcap").string(), sim::DeviceKind::RxNode,
                                    kStart);
    FILE* out = std::fopen(argv[1], "w");
    if (!out) {
        std::perror(argv[1]);
        return 2;
    }
    Dump d(out, dir);
    scenes(d);
    // Dump does not close the file, and closing it here writes out what is still buffered. The
    // exit status says only that the scenes ran; missing texts are found in OUT.
    std::fclose(out);
    return 0;
}
