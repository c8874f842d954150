// The window process's memory live and while replaying an hour's recording:
// resident memory (VmRSS, and its peak VmHWM, from /proc/self/status) and the
// heap in use (glibc's mallinfo2, every arena), each case measured in a
// process of its own so that neither sees the other's pages.
//
//   live:   a State whose link polls a simulated node on the in-memory wire,
//           driven frame by frame on a synthetic 60 Hz clock (the link's own
//           clock), each frame taking the view and drawing the panel headless;
//   replay: the same State replaying the hour: opened, sought to its middle,
//           then played at ×16 frame by frame on a synthetic 60 Hz wall clock.
//
// Run without arguments: it makes the hour's recordings, runs each case as a
// child (itself, with the case's arguments) and prints the table, with the
// replay's own parts (the reader's index, the saved states) beside it.
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_recording.h"
#include "bench/headless.h"
#include "sim/memory_wire.h"
#include "sim/samples.h"
#include "src/core/link.h"
#include "src/core/link_worker.h"
#include "src/core/tick_state.h"
#include "src/recording/answers.h"
#include "src/recording/reader.h"
#include "src/replay/replay.h"
#include "src/ui/logic/replay_session.h"
#include "src/ui/logic/state.h"
#include "src/ui/panels/main_window.h"

namespace {

constexpr auto kFrame = std::chrono::microseconds(16667);

// A field of /proc/self/status in kB (VmRSS, VmHWM); -1 when absent.
long status_kb(const char* field) {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long kb = -1;
    const size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, field, n) == 0 && line[n] == ':') {
            kb = std::strtol(line + n + 1, nullptr, 10);
            break;
        }
    }
    std::fclose(f);
    return kb;
}

long heap_kb() {
    const struct mallinfo2 m = mallinfo2();
    return static_cast<long>((m.uordblks + m.hblkhd) / 1024);
}

// One line of "name rss_kB heap_kB" for the parent to read.
void report(const char* stage) {
    std::printf("%s %ld %ld\n", stage, status_kb("VmRSS"), heap_kb());
}

// The link on the window's side of LinkControl, but driven by the frame on
// the frame's thread: each frame polls the engine at the synthetic instant
// (which the wire's waits move on) and publishes the view when it changed.
class MemoryLink final : public LinkControl {
  public:
    explicit MemoryLink(sim::DeviceKind kind)
        : now_(Clock::now()),
          wire_(now_),
          engine_(
              wire_.connector(), [this] { return now_; }, now_) {
        wire_.node.kind = kind;
        wire_.node.config_gnss = samples::sample_gnss();
        wire_.node.config_rx = samples::sample_rx();
        wire_.node.channels = ChannelData{};
        wire_.node.link_stats = LinkStats{60, 62, 98, -5, 2, 3, 80, 97, 6};
    }

    // One frame on from the last; returns the frame's instant.
    Instant frame() {
        frame_at_ += kFrame;
        if (now_ < frame_at_) now_ = frame_at_;
        wire_.node.readings.lat += 997;
        wire_.node.readings.alt_msl += 0.01f;
        wire_.node.channels->channels[0] = static_cast<uint16_t>(172 + (ticks_ * 7) % 1640);
        if (engine_.poll(now_)) ++ticks_;
        // What the node received is the simulator's, not the window's.
        wire_.log.clear();
        if (!(engine_.view() == published_)) {
            published_ = engine_.view();
            ++seq_;
        }
        return now_;
    }

    bool snapshot(NodeView& out, uint64_t& seq) const override {
        if (seq == seq_) return false;
        out = published_;
        seq = seq_;
        return true;
    }
    bool send(const LinkCommand& command) override { return engine_.commands().push(command); }

  private:
    Instant now_;
    Instant frame_at_ = now_;
    sim::MemoryWire wire_;
    LinkEngine engine_;
    NodeView published_;
    uint64_t seq_ = 0;
    int ticks_ = 0;
};

void draw(State& state, const bench_headless::Headless& headless) {
    ImGui::NewFrame();
    ui::draw(state, headless.gui());
    ImGui::Render();
}

int run_live(bool receiver, int frames) {
    report("start");
    bench_headless::Headless headless;
    State state;
    state.use_street_tiles(bench_headless::offline_tiles());
    report("setup");
    auto owned = std::make_unique<MemoryLink>(receiver ? sim::DeviceKind::RxNode
                                                       : sim::DeviceKind::GnssNode);
    MemoryLink& link = *owned;
    state.use_link(std::move(owned));
    for (int i = 0; i < frames; ++i) {
        state.take_view(link.frame());
        draw(state, headless);
    }
    if (!state.node().connected) {
        std::fprintf(stderr, "the simulated node did not answer\n");
        return 1;
    }
    report("end");
    std::printf("peak %ld 0\n", status_kb("VmHWM"));
    return 0;
}

int run_replay(const std::string& path, int frames) {
    report("start");
    bench_headless::Headless headless;
    State state;
    state.use_street_tiles(bench_headless::offline_tiles());
    report("setup");
    if (auto why = state.start_replay(path)) {
        std::fprintf(stderr, "%s\n", why->c_str());
        return 1;
    }
    report("opened");
    state.begin_frame();  // the replay shows from the frame after it was asked for
    Instant wall = Clock::now();
    state.replay_seek(wall, state.replay()->length() / 2);
    state.replay_speed(wall, 16);
    state.replay_play_pause(wall);
    report("sought");
    for (int i = 0; i < frames; ++i) {
        wall += kFrame;
        state.take_view(wall);
        draw(state, headless);
    }
    if (!state.replay() || !state.replay()->playing() || !state.node().connected) {
        std::fprintf(stderr, "the replay did not play to the last frame\n");
        return 1;
    }
    report("end");
    std::printf("peak %ld 0\n", status_kb("VmHWM"));
    return 0;
}

struct Stage {
    long rss_kb = -1;
    long heap_kb = -1;
};
using Stages = std::map<std::string, Stage>;

std::string shell_quoted(const std::string& s) {
    std::string q = "'";
    for (const char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs this program with `args` and reads its stages; empty on failure.
Stages child(const std::string& self, const std::string& args) {
    Stages stages;
    FILE* p = popen((shell_quoted(self) + " " + args).c_str(), "r");
    if (!p) return stages;
    char name[32];
    long rss = 0, heap = 0;
    while (std::fscanf(p, "%31s %ld %ld", name, &rss, &heap) == 3) stages[name] = {rss, heap};
    if (pclose(p) != 0) stages.clear();
    return stages;
}

void row(const char* what, const Stages& s) {
    if (s.empty()) {
        std::printf("%-34s failed\n", what);
        return;
    }
    const Stage& setup = s.at("setup");
    const Stage& end = s.at("end");
    std::printf("%-34s %9ld %9ld %9ld %9ld %9ld %9ld\n", what, s.at("start").rss_kb, setup.rss_kb,
                end.rss_kb, s.at("peak").rss_kb, end.heap_kb, end.heap_kb - setup.heap_kb);
    if (s.count("opened")) {
        std::printf("%-34s %9s %9s %9ld %9s %9ld %9ld\n", "  of which after open", "", "",
                    s.at("opened").rss_kb, "", s.at("opened").heap_kb,
                    s.at("opened").heap_kb - setup.heap_kb);
        std::printf("%-34s %9s %9s %9ld %9s %9ld %9ld\n", "  of which after seek to middle", "", "",
                    s.at("sought").rss_kb, "", s.at("sought").heap_kb,
                    s.at("sought").heap_kb - setup.heap_kb);
    }
}

void parts(const char* what, const std::string& path) {
    auto reader = recording::Reader::open(path);
    auto replay = replay::Replay::open(path);
    if (!reader || !replay) {
        std::printf("%s: cannot open the recording\n", what);
        return;
    }
    // A checkpoint is its time, the machine and the answer decoder's state.
    const size_t checkpoint_b = sizeof(int64_t) + sizeof(TickState) + 2 * sizeof(int64_t);
    const size_t entry_b = 2 * sizeof(int64_t);  // a file offset and a time
    const size_t cps = replay.value().checkpoints();
    const size_t entries = reader.value().index_entries();
    std::printf(
        "%s: %zu records, %zu index entries × %zu B = %.1f kB; %zu checkpoints × ~%zu B = "
        "%.1f kB\n",
        what, static_cast<size_t>(reader.value().record_count()), entries, entry_b,
        static_cast<double>(entries * entry_b) / 1024.0, cps, checkpoint_b,
        static_cast<double>(cps * checkpoint_b) / 1024.0);
}

int measure_all(int frames) {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return 1;
    self[n] = '\0';
    const auto gnss = bench_recording::make_hour(sim::DeviceKind::GnssNode);
    const auto receiver = bench_recording::make_hour(sim::DeviceKind::RxNode);
    if (!gnss->ok || !receiver->ok) {
        std::fprintf(stderr, "cannot make the hour's recordings\n");
        return 1;
    }
    const std::string f = std::to_string(frames);
    std::printf("kB; heap = glibc heap in use; delta = heap at end minus after setup\n");
    std::printf("%-34s %9s %9s %9s %9s %9s %9s\n", "case", "RSS start", "RSS setup", "RSS end",
                "HWM", "heap end", "heap dlt");
    row(("live GNSS, " + f + " frames").c_str(), child(self, "live gnss " + f));
    row(("replay GNSS hour, " + f + " frames").c_str(),
        child(self, "replay " + shell_quoted(gnss->path) + " " + f));
    row(("live receiver, " + f + " frames").c_str(), child(self, "live receiver " + f));
    row(("replay receiver hour, " + f + " frames").c_str(),
        child(self, "replay " + shell_quoted(receiver->path) + " " + f));
    // A minute live, as long as the plots reach back: as full as the replay's.
    row("live GNSS, 3600 frames (plots full)", child(self, "live gnss 3600"));
    row("live receiver, 3600 frames (full)", child(self, "live receiver 3600"));
    parts("GNSS hour", gnss->path);
    parts("receiver hour", receiver->path);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return measure_all(600);
    if (args.size() == 3 && args[0] == "live")
        return run_live(args[1] == "receiver", std::atoi(args[2].c_str()));
    if (args.size() == 3 && args[0] == "replay")
        return run_replay(args[1], std::atoi(args[2].c_str()));
    std::fprintf(stderr,
                 "usage: %s                        (every case, each in a process of its own)\n"
                 "       %s live gnss|receiver FRAMES\n"
                 "       %s replay RECORDING FRAMES\n",
                 argv[0], argv[0], argv[0]);
    return 2;
}
