// Simulated devices for tests, benchmarks and the demo: a GNSS node, a
// receiver node, a GNSS node behind a WCH bridge (which the program takes for
// an Ostrel device) and a serial CAN adapter, each speaking on the master side
// of a pty from its own thread.
//
// Everything here is safe to call from the test thread while the device runs.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "sim/faults.h"
#include "sim/node_model.h"

namespace sim {

// Answers at the pace of a real line: each byte takes the character time of
// the baud rate the program set on the port (10 bits a byte), optionally handed
// over in 1 ms frames as a USB bridge does.
struct WirePacing {
    bool enabled = false;
    bool usb_chunks = false;
};

class Device {
  public:
    // Starts speaking on `master_fd` at once. The fd is switched to
    // non-blocking. With `own_fd` the device closes it when destroyed;
    // otherwise the fd must outlive the device (a Testbed's fd does, as long
    // as the Testbed is declared before the device).
    Device(DeviceKind kind, int master_fd, bool own_fd = false);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    DeviceKind kind() const { return node_.kind; }

    // Live data reported in answers.
    void set_config(const ConfigGnss& c);
    void set_config(const ConfigRx& c);
    void set_status(const SystemStatusGnss& s);
    void set_status_bytes(
        std::array<uint8_t, SystemStatusGnss::kSize> raw);  // e.g. codes outside 0..2
    void set_readings(const GnssReadings& r);
    void set_channels(std::optional<ChannelData> c);  // nullopt: "no channel data" (flag byte 0)
    void set_link_stats(const LinkStats& s);
    // Every knob of Faults applies here; the configuration-header ones go to
    // the node, which builds that answer.
    void set_faults(const Faults& f);
    // A node that reads save frames and keeps its settings as they were.
    void set_ignores_saves(bool ignores);
    void set_wire_pacing(const WirePacing& pacing);
    void clear_faults() { set_faults(Faults{}); }

    // The configuration the node holds now (changed by Save* frames).
    ConfigGnss config_gnss() const;
    ConfigRx config_rx() const;
    int cal_imu_count() const;

    // What arrived, in order: copies, the caller's to keep.
    std::vector<Request> requests() const;
    std::vector<usb_messages::MsgType> request_types() const;  // typed frames only
    std::vector<uint8_t> received() const;                     // every byte, as it came
    void clear_log();
    // Block until the log holds at least n requests / n bytes; false on time-out.
    bool wait_for_requests(size_t n,
                           std::chrono::milliseconds timeout = std::chrono::seconds(2)) const;
    bool wait_for_bytes(size_t n,
                        std::chrono::milliseconds timeout = std::chrono::seconds(2)) const;

    // Called from the device's thread with each request as it is cut from
    // the stream, in order, before its answer goes out (e.g. to log requests
    // with the time they came). Called without the device's lock held, so it
    // may use the device; it must not destroy it.
    using RequestHook = std::function<void(const Request&)>;
    void on_request(RequestHook hook);

    // Unplug: stop answering and hang up the tty, so the program's open port
    // sees a hang-up (reads fail). Hanging up a tty needs root; without it an
    // owned fd is closed instead. The device stays silent afterwards.
    void hang_up();

    // What one byte takes on the line at the speed the program set on the
    // port (10 bits); zero when that speed is not one a port can be opened at.
    std::chrono::nanoseconds char_time() const;

  private:
    void run();
    void handle(std::span<const uint8_t> chunk);
    void send(const Delivery& delivery, size_t request_size, const WirePacing& pacing);
    bool write_out(std::span<const uint8_t> bytes);
    bool pause(std::chrono::milliseconds d);  // false when stopping
    bool pause_until(std::chrono::steady_clock::time_point t);
    void stop_thread();

    int fd_;
    const bool own_fd_;
    int wake_[2] = {-1, -1};

    mutable std::mutex mu_;
    mutable std::condition_variable cv_;
    bool stopping_ = false;
    bool hung_up_ = false;
    NodeModel node_;
    Faults faults_{};
    WirePacing pacing_{};
    RequestHook on_request_{};
    std::vector<Request> log_;
    std::vector<uint8_t> received_;
    std::vector<uint8_t> pending_;  // bytes of a frame not complete yet

    std::thread thread_;
};

}  // namespace sim
