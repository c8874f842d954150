// The demo's simulated node: a sim::Device whose live data moves with time,
// which keeps what the program saved across unplug and replug, and logs every
// request it receives.
//
// DemoNode's members may be called from any thread (its state is locked); the
// free functions are pure, apart from set_port_refused and
// drop_permission_override, which change the process or the file system.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "sim/device.h"
#include "sim/samples.h"
#include "sim/testbed.h"
#include "src/records/config.h"
#include "src/records/types.h"

namespace demo {

// What the demo plugs in. WchRx is a receiver node behind a WCH USB-serial
// bridge, which the program speaks to at 9600 baud; its command-line word is
// "ostrel", after the line the program prints for such a port.
enum class Kind : uint8_t { Gnss, Rx, Adapter, WchRx };

std::optional<Kind> parse_kind(std::string_view s);

// How a device of this kind speaks. A receiver behind a WCH bridge speaks as a
// receiver node; only its USB bridge tells it apart.
sim::DeviceKind device_kind(Kind kind);

// The tty a device of this kind appears as when plugged in for the n-th time
// (from 0): each plug-in gets the next tty number, as when the program still
// holds the old one.
sim::TtySpec tty_spec(Kind kind, int plug_count);

// For the terminal, e.g. "a GNSS node, USB serial number CV".
const char* describe(Kind kind);

// One request line of the log: "<seconds> <hex bytes>", seconds with three
// decimals since the demo started, bytes as two upper-case hex digits each.
std::string log_line(double seconds, std::span<const uint8_t> bytes);

// What the node reports t seconds after the demo started. The configuration
// it starts with is samples::demo_gnss() or samples::demo_rx().
SystemStatusGnss status_at(double t, bool calibrating);
GnssReadings readings_at(double t);
// nullopt while the saved configuration turns Ostrel mode on, which disables
// control channel data.
std::optional<ChannelData> channels_at(double t, const ConfigRx& config);
LinkStats link_stats_at(double t);

// How long a calibration shows as an IMU calibration problem.
constexpr double kCalSeconds = 5.0;

// Makes the mocked port `name` refuse to be opened by a program without the
// power to override file permissions (mode 000), or lets it be opened again
// (mode 0660). False when the mode could not be changed.
bool set_port_refused(const sim::Testbed& testbed, const std::string& name, bool refused);

// For a process about to run a program as root: drops the capabilities that
// let root open a file whatever its mode from every program this process runs
// from now on, so that a refused port is refused to root too. Nothing to do
// (and true) for another user; false when they could not be dropped.
bool drop_permission_override();

class DemoNode {
  public:
    // `clock` gives the seconds since the demo started; it is called from the
    // node's threads.
    DemoNode(Kind kind, std::function<double()> clock);
    ~DemoNode();
    DemoNode(const DemoNode&) = delete;
    DemoNode& operator=(const DemoNode&) = delete;

    // Each request received from now on becomes a line in `log` (flushed).
    void set_log(std::FILE* log);

    // Plugged into the port whose master side is `master_fd` (which must
    // outlive the node or the next unplug): a fresh device that holds what
    // was saved before.
    void plug(int master_fd);
    // Unplugged: the device stops; what it stored is kept for the next plug.
    void unplug();
    bool plugged() const;

    // Brings the device's live data to the clock's present.
    void update();
    // Calls update() every `period` from a thread of its own until destroyed.
    void start(std::chrono::milliseconds period);

    // A silent node reads every request and answers nothing, now and after
    // every replug until it is set otherwise.
    void set_silent(bool silent);
    bool silent() const;
    // A node that reads saves and keeps its settings (after every replug too).
    void set_ignores_saves(bool ignores);

    // The device while plugged, for tests; null while unplugged. Owned by the
    // node: valid until the next plug() or unplug().
    sim::Device* device() { return device_.get(); }

  private:
    void log(const sim::Request& r);
    void stop();

    const Kind kind_;
    const std::function<double()> clock_;

    mutable std::mutex mu_;  // device_ and the fields below
    std::unique_ptr<sim::Device> device_;
    ConfigGnss gnss_ = samples::demo_gnss();
    ConfigRx rx_ = samples::demo_rx();
    int cal_seen_ = 0;  // the current device's calibration count already acted on
    bool silent_ = false;
    bool ignores_saves_ = false;
    std::optional<double> cal_started_;

    std::mutex log_mu_;  // taken on the device's thread, never with mu_
    std::FILE* log_ = nullptr;

    std::mutex run_mu_;
    std::condition_variable run_cv_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace demo
