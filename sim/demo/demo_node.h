// The simulated devices of the demo: a node that answers the program's
// requests with data that moves over time, stores what the program saves, and
// keeps a log of every request it receives.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/records/config.h"

namespace demo {

enum class Kind : uint8_t { Gnss, Rx, Adapter, Ostrel };

std::optional<Kind> parse_kind(std::string_view s);

// One request line of the log: "<seconds> <hex bytes>", seconds with three
// decimals since the demo started, bytes as two upper-case hex digits each.
std::string log_line(double seconds, std::span<const uint8_t> bytes);

class DemoNode {
public:
    explicit DemoNode(Kind kind);

    // Takes bytes written by the program at time `t` (seconds since start) and
    // returns the bytes to write back. Whole request frames are answered as
    // they complete and each is logged once; a serial CAN adapter answers
    // nothing and logs each complete adapter frame.
    std::vector<uint8_t> receive(std::span<const uint8_t> bytes, double t);

    // Drops a partial frame, as a replugged device would.
    void reset_input() { pending_.clear(); }

    void set_log(std::FILE* log) { log_ = log; }

    // What the node stores (for tests and the terminal status line).
    const ConfigGnss& gnss_config() const { return gnss_; }
    const ConfigRx& rx_config() const { return rx_; }
    bool calibrating(double t) const { return cal_started_ && t - *cal_started_ < kCalSeconds; }

    // The live answers' payloads at time t.
    std::vector<uint8_t> status_payload(double t) const;
    std::vector<uint8_t> readings_payload(double t) const;
    std::vector<uint8_t> channels_payload(double t) const;
    std::vector<uint8_t> link_stats_payload(double t) const;

    static constexpr double kCalSeconds = 5.0;
    static constexpr size_t kAdapterFrameSize = 6;

private:
    std::vector<uint8_t> answer(std::span<const uint8_t> frame, double t);
    void log(std::span<const uint8_t> frame, double t);

    Kind kind_;
    ConfigGnss gnss_;
    ConfigRx rx_;
    std::optional<double> cal_started_;
    std::vector<uint8_t> pending_;
    std::FILE* log_ = nullptr;
};

}  // namespace demo
