// A node on an in-memory wire, on a synthetic clock: the link's port without a
// tty, for tests that run thousands of ticks without sleeping.
//
// Single-threaded: the wire, its ports and the clock are used from one thread.
// The clock must outlive the wire, and the wire every port it opened (a port
// borrows it).
//
// Time passes only when the test moves `now` or when a read waits: a read that
// finds too few bytes jumps the clock to the next arrival, or by the port's
// time-out and fails, as a real port would.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "shared/serial_interface.h"
#include "sim/faults.h"
#include "sim/node_model.h"

namespace sim {

class MemoryWire {
  public:
    // `clock` is the test's clock; reads move it. `timeout` bounds each wait.
    explicit MemoryWire(Instant& clock,
                        std::chrono::milliseconds timeout = std::chrono::milliseconds(10));

    NodeModel node;
    // Read as each answer goes out. The configuration-header knobs are not
    // read here: on this wire they are the node's own (node.config_start_byte
    // and the others), which the tests set directly.
    Faults faults;
    std::vector<Request> log;  // every frame the node received, in order
    // Called with each frame as the node receives it (may change the wire).
    std::function<void(const Request&)> on_request;
    // Bytes the node sends unasked, arriving at the given instants (boot chatter).
    void chatter(Instant at, std::vector<uint8_t> bytes);

    // A port onto this wire, owned by the caller. Fails (null) while
    // unplugged. A new port starts with the input discarded, as an open does.
    std::unique_ptr<NodePort> open();
    // What the link's connector gets from this wire: a port, or none while
    // unplugged. connector() is that for a LinkEngine, which must not outlive
    // the wire.
    SerialInterface connect();
    std::function<SerialInterface()> connector();
    // Pulls the plug: every port open on this wire fails from now on.
    void unplug();
    void plug_in() { plugged_ = true; }
    bool plugged() const { return plugged_; }

    // Used by the ports.
    serialport::Status write(uint64_t generation, std::span<const uint8_t> bytes);
    serialport::Status read(uint64_t generation, std::span<uint8_t> buf, size_t& arrived);
    serialport::Status discard(uint64_t generation);
    serialport::Result<size_t> waiting(uint64_t generation);

  private:
    struct Arrival {
        Instant at;
        std::vector<uint8_t> bytes;
    };
    void arrive();  // moves what has arrived by now into the input
    serialport::Status check(uint64_t generation) const;

    Instant& clock_;
    std::chrono::milliseconds timeout_;
    bool plugged_ = true;
    uint64_t generation_ = 0;       // ports of an older generation are unplugged
    std::vector<uint8_t> pending_;  // request bytes not yet a whole frame
    std::deque<Arrival> in_flight_;
    std::deque<uint8_t> input_;
};

}  // namespace sim
