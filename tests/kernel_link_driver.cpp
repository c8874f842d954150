// The window's state and link without drawing: State fed by the link on the
// program's own world (real port discovery, the steady clock), taking each
// new view as a frame would. For the real-kernel bench, where the window
// itself is too slow under an emulated CPU to keep its 100 ms ticks.
//
// Prints one line per change the window would show, each with the instant on
// the monotonic clock (seconds):
//   T connected PORT | T disconnected | T others N PORT... | T problem KIND PORT
// Reads commands on standard input, one a line: "switch I" switches to the
// I-th other port as the window's "Switch to it" does; "quit" or the end of
// input stops.
//
// With a path as its argument, it writes there, when it stops, the instant
// (seconds, same clock) at which the link began to write each request that it
// wrote whole, and the request's message type (hex): "T TYPE" a line. Set
// against the instants the node read them, they tell what the link did from
// what the path between the two added.
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "shared/serial_interface.h"
#include "src/core/frame_tap.h"
#include "src/core/link_worker.h"
#include "src/ui/logic/state.h"

namespace {

double monotonic_seconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

const char* problem_word(LinkProblem::Kind k) {
    switch (k) {
        case LinkProblem::Kind::None: return "none";
        case LinkProblem::Kind::OpenFailed: return "open-failed";
        case LinkProblem::Kind::Silent: return "silent";
        case LinkProblem::Kind::CutShort: return "cut-short";
        case LinkProblem::Kind::Refused: return "refused";
    }
    return "other";
}

std::string others_line(const OtherPorts& o) {
    std::string s = "others " + std::to_string(o.count);
    for (uint8_t i = 0; i < o.count; ++i) s += std::string(" ") + o.ports[i].device.data();
    return s;
}

// Keeps the instants of the requests the link writes, in memory: a tap is
// called between a request and its answer and must not wait or allocate.
class RequestTimes final : public FrameTap {
  public:
    RequestTimes() { sent_.resize(1 << 16); }
    void on_event(const WireEvent& e) override {
        if (e.kind != WireEvent::Kind::FrameWritten || e.written != WrittenFrame::Request ||
            !e.ok || e.bytes.size() < 3)
            return;
        const size_t n = count_.load(std::memory_order_relaxed);
        if (n == sent_.size()) return;
        sent_[n] = {e.at, e.bytes[2]};
        count_.store(n + 1, std::memory_order_release);
    }

    // Once the link has stopped.
    bool write(const char* path) const {
        FILE* f = std::fopen(path, "w");
        if (!f) return false;
        const size_t n = count_.load(std::memory_order_acquire);
        for (size_t i = 0; i < n; ++i) {
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                sent_[i].at.time_since_epoch());
            std::fprintf(f, "%.6f %02X\n", static_cast<double>(ns.count()) / 1e9, sent_[i].type);
        }
        return std::fclose(f) == 0;
    }

  private:
    struct Sent {
        Instant at;
        uint8_t type = 0;
    };
    std::vector<Sent> sent_;
    std::atomic<size_t> count_{0};
};

struct Inbox {
    std::mutex mu;
    std::condition_variable cv;
    bool changed = false;
    bool done = false;
    std::string command;
};

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Inbox inbox;
    RequestTimes times;
    State state;
    state.set_link_starter([&times](std::function<void()> changed) -> std::unique_ptr<LinkControl> {
        return LinkWorker::start(
            {[] { return SerialInterface::connect(); }, [] { return Clock::now(); }, &times},
            std::move(changed));
    });
    state.start_link([&inbox] {
        std::lock_guard lock(inbox.mu);
        inbox.changed = true;
        inbox.cv.notify_one();
    });

    std::thread input([&inbox] {
        char line[256];
        while (std::fgets(line, sizeof line, stdin)) {
            if (std::string(line).rfind("quit", 0) == 0) break;
            std::lock_guard lock(inbox.mu);
            inbox.command = line;
            inbox.cv.notify_one();
        }
        std::lock_guard lock(inbox.mu);
        inbox.done = true;
        inbox.cv.notify_one();
    });

    bool connected = false;
    std::string port, others, problem;
    for (;;) {
        std::string command;
        {
            std::unique_lock lock(inbox.mu);
            inbox.cv.wait(lock,
                          [&] { return inbox.changed || inbox.done || !inbox.command.empty(); });
            if (inbox.done) break;
            inbox.changed = false;
            command.swap(inbox.command);
        }
        if (command.rfind("switch ", 0) == 0) {
            const long i = std::strtol(command.c_str() + 7, nullptr, 10);
            if (i >= 0 && i < state.others().count) {
                state.switch_port(state.others().ports[static_cast<size_t>(i)]);
            }
        }
        state.take_view(Clock::now());
        const NodeView& v = state.node();
        const std::string now_port = state.others().current.device.data();
        if (v.connected != connected || (v.connected && now_port != port)) {
            connected = v.connected;
            port = now_port;
            if (connected)
                std::printf("%.6f connected %s\n", monotonic_seconds(), port.c_str());
            else
                std::printf("%.6f disconnected\n", monotonic_seconds());
        }
        if (const auto o = others_line(state.others()); o != others) {
            others = o;
            std::printf("%.6f %s\n", monotonic_seconds(), o.c_str());
        }
        const std::string p =
            std::string(problem_word(v.problem.kind)) + " " + v.problem.port.data();
        if (p != problem) {
            problem = p;
            std::printf("%.6f problem %s\n", monotonic_seconds(), p.c_str());
        }
    }
    input.join();
    state.use_link(nullptr);  // the link stops: the instants are all in
    if (argc > 1 && !times.write(argv[1])) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
