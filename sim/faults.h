// How a simulated node misbehaves, the same on either wire it speaks on (the
// pty of device.h, the in-memory wire of memory_wire.h), and the one place that
// turns an answer into what such a node sends.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace sim {

// Ways to misbehave, applied to every answer while set.
struct Faults {
    bool silent = false;                            // read requests, answer nothing
    std::chrono::microseconds delay{0};             // start each answer this much later
    std::optional<size_t> cut_short{};              // send only the first K bytes of each answer
    std::vector<uint8_t> stray{};                   // send these bytes ahead of each answer
    std::optional<size_t> drop_byte{};              // this byte of each answer is lost
    std::optional<std::vector<uint8_t>> garbage{};  // send these bytes in place of each answer
    // Replacements for bytes 0, 1 and 2 of the configuration answer (the CRC
    // follows what is sent). The node builds that answer, so these act through
    // its NodeModel (see each wire for how they get there).
    std::optional<uint8_t> config_start_byte{};
    std::optional<uint8_t> config_device_code{};
    std::optional<uint8_t> config_type{};
};

// One answer as it goes on the wire: these bytes, starting `delay` after the
// request. The bytes may be empty (an answer cut to nothing): the wire still
// sends "nothing" at that time, which a synthetic clock can notice.
struct Delivery {
    std::chrono::microseconds delay{0};
    std::vector<uint8_t> bytes;
};

// What a node with `faults` sends for `answer` (empty: the request has none):
// nothing at all when it has no answer or is silent; otherwise the garbage in
// place of the answer, less its dropped byte, cut short, behind the stray bytes.
std::optional<Delivery> deliver(const Faults& faults, std::vector<uint8_t> answer);

}  // namespace sim
