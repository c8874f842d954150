/*
 * Carries bytes between a port and a NodeModel without threads, moving the test's clock instead of
 * sleeping. A write is cut into frames and answered on the spot, but the answer waits in a queue
 * ordered by arrival time until the clock reaches it; reading, counting and discarding first move
 * what is due into the input. A port holds a generation number that its transfers check against
 * the wire's, so opening a new port or unplugging makes the older ones fail.
 */
#include "sim/memory_wire.h"

#include <algorithm>

namespace sim {

namespace {

serialport::Error unplugged() { return {serialport::ErrorKind::Io, "Input/output error"}; }

class MemoryPort final : public NodePort {
  public:
    MemoryPort(MemoryWire& wire, uint64_t generation) : wire_(wire), generation_(generation) {}
    serialport::Status read_exact(std::span<uint8_t> buf, size_t& arrived) override {
        return wire_.read(generation_, buf, arrived);
    }
    serialport::Status write_all(std::span<const uint8_t> buf) override {
        return wire_.write(generation_, buf);
    }
    serialport::Status discard_input() override { return wire_.discard(generation_); }
    serialport::Result<size_t> bytes_waiting() const override { return wire_.waiting(generation_); }
    uint32_t baud() const override { return 115200; }
    const std::string& name() const override {
        static const std::string kName = "/dev/ttyMEM0";
        return kName;
    }

  private:
    MemoryWire& wire_;
    uint64_t generation_;
};

}  // namespace

MemoryWire::MemoryWire(Instant& clock, std::chrono::milliseconds timeout)
    : clock_(clock), timeout_(timeout) {}

void MemoryWire::chatter(Instant at, std::vector<uint8_t> bytes) {
    // Inserts behind arrivals of the same instant, so bytes queued first are read first. arrive()
    // and read() look only at the front and depend on this order.
    const auto pos = std::find_if(in_flight_.begin(), in_flight_.end(),
                                  [&](const Arrival& a) { return a.at > at; });
    in_flight_.insert(pos, Arrival{at, std::move(bytes)});
}

std::unique_ptr<NodePort> MemoryWire::open() {
    if (!plugged_) return nullptr;
    ++generation_;
    pending_.clear();
    // Only bytes due by now are thrown away; answers still in flight reach the new port.
    arrive();
    input_.clear();
    return std::make_unique<MemoryPort>(*this, generation_);
}

SerialInterface MemoryWire::connect() {
    SerialInterface si;
    si.serial_port = open();
    return si;
}

std::function<SerialInterface()> MemoryWire::connector() {
    return [this] { return connect(); };
}

void MemoryWire::unplug() {
    plugged_ = false;
    // Keeps the old ports dead after plug_in(), which does no more than set the flag back.
    ++generation_;
    pending_.clear();
    in_flight_.clear();
    input_.clear();
}

serialport::Status MemoryWire::check(uint64_t generation) const {
    if (!plugged_ || generation != generation_) return unplugged();
    return serialport::ok_status();
}

void MemoryWire::arrive() {
    while (!in_flight_.empty() && in_flight_.front().at <= clock_) {
        const auto& bytes = in_flight_.front().bytes;
        input_.insert(input_.end(), bytes.begin(), bytes.end());
        in_flight_.pop_front();
    }
}

serialport::Status MemoryWire::write(uint64_t generation, std::span<const uint8_t> bytes) {
    if (auto s = check(generation); !s) return s;
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    for (auto& req : cut_requests(pending_)) {
        // Built before the hook runs, so settings the hook changes in the node show only from the
        // next request on.
        std::vector<uint8_t> answer = node.answer_for(req);
        log.push_back(req);
        if (on_request) on_request(req);
        // After the hook, which may have changed the faults.
        if (auto d = deliver(faults, std::move(answer)))
            chatter(clock_ + d->delay, std::move(d->bytes));
    }
    return serialport::ok_status();
}

serialport::Status MemoryWire::read(uint64_t generation, std::span<uint8_t> buf, size_t& done) {
    done = 0;
    while (done < buf.size()) {
        if (auto s = check(generation); !s) return s;
        arrive();
        while (done < buf.size() && !input_.empty()) {
            buf[done++] = input_.front();
            input_.pop_front();
        }
        if (done == buf.size()) break;
        // Wait for the next arrival, at most the time-out.
        const Instant deadline = clock_ + timeout_;
        // Each round gets a full time-out of its own. With the clock at 0 ms, a time-out of 10 ms
        // and single bytes due at 8 and 16 ms, a two-byte read succeeds at 16 ms.
        if (in_flight_.empty() || in_flight_.front().at > deadline) {
            clock_ = deadline;
            // Bytes already copied stay in `buf`, counted by `done`; they are gone from the input.
            return serialport::Error{serialport::ErrorKind::TimedOut, "Operation timed out"};
        }
        clock_ = std::max(clock_, in_flight_.front().at);
    }
    return serialport::ok_status();
}

serialport::Result<size_t> MemoryWire::waiting(uint64_t generation) {
    if (auto s = check(generation); !s) return s.error();
    arrive();
    return input_.size();
}

serialport::Status MemoryWire::discard(uint64_t generation) {
    if (auto s = check(generation); !s) return s;
    arrive();
    input_.clear();
    return serialport::ok_status();
}

}  // namespace sim
