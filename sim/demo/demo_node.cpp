// The demo's node.
//
// Sections:
//   Kinds           command-line words, ttys and descriptions; log lines
//   Live data       what the node reports t seconds after the start
//   DemoNode        plugging, unplugging and feeding the simulated device
//   Refused ports   file modes and dropped capabilities for --refuse-open
#include "sim/demo/demo_node.h"

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>

namespace demo {

// ---- Kinds ------------------------------------------------------------------

std::optional<Kind> parse_kind(std::string_view s) {
    if (s == "gnss") return Kind::Gnss;
    if (s == "rx") return Kind::Rx;
    if (s == "adapter") return Kind::Adapter;
    if (s == "ostrel") return Kind::WchRx;
    return std::nullopt;
}

sim::DeviceKind device_kind(Kind kind) {
    switch (kind) {
        case Kind::Gnss: return sim::DeviceKind::GnssNode;
        case Kind::Rx:
        case Kind::WchRx: return sim::DeviceKind::RxNode;
        case Kind::Adapter: return sim::DeviceKind::CanAdapter;
    }
    return sim::DeviceKind::CanAdapter;
}

sim::TtySpec tty_spec(Kind kind, int plug_count) {
    sim::TtySpec t;
    const std::string number = std::to_string(plug_count);
    t.name = "ttyACM" + number;
    switch (kind) {
        case Kind::Gnss:
        case Kind::Rx:
            t.vendor = "Corvane";
            t.model = kind == Kind::Gnss ? "GNSS_Node" : "RX_Node";
            t.vendor_id = "0483";
            t.model_id = "5740";
            t.serial = "CV";
            break;
        case Kind::Adapter:
            t.vendor = "demo";
            t.model = "slcan";
            t.vendor_id = "1d50";
            t.model_id = "606f";
            break;
        case Kind::WchRx:
            t.name = "ttyUSB" + number;
            t.vendor = "WCH.CN";
            t.model = "USB_Serial";
            t.vendor_id = "1a86";
            t.model_id = "7523";
            break;
    }
    return t;
}

const char* describe(Kind kind) {
    switch (kind) {
        case Kind::Gnss: return "a GNSS node, USB serial number CV";
        case Kind::Rx: return "a receiver node, USB serial number CV";
        case Kind::Adapter: return "a serial CAN adapter, product slcan";
        case Kind::WchRx: return "an Ostrel receiver behind a WCH bridge";
    }
    return "";
}

std::string log_line(double seconds, std::span<const uint8_t> bytes) {
    char head[32];
    std::snprintf(head, sizeof head, "%.3f", seconds);
    std::string line = head;
    for (uint8_t b : bytes) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", b);
        line += hex;
    }
    return line;
}

// ---- Live data --------------------------------------------------------------

namespace {

constexpr double kPi = std::numbers::pi;

// The attitude in the node's own frame, the one Quaternion::to_euler reads back
// as these angles (radians): turn_y(-roll) * turn_x(-pitch) * turn_z(yaw).
// Composed in any other order, the yaw the window shows drifts off the heading
// as soon as the node pitches or rolls, and pitch and roll trade places.
Quaternion from_yaw_pitch_roll(double yaw, double pitch, double roll) {
    const double cy = std::cos(yaw / 2), sy = std::sin(yaw / 2);
    const double cp = std::cos(pitch / 2), sp = std::sin(pitch / 2);
    const double cr = std::cos(roll / 2), sr = std::sin(roll / 2);
    return Quaternion{static_cast<float>(cr * cp * cy + sr * sp * sy),
                      static_cast<float>(-cr * sp * cy - sr * cp * sy),
                      static_cast<float>(cr * sp * sy - sr * cp * cy),
                      static_cast<float>(cr * cp * sy - sr * sp * cy)};
}

// Smooth, repeatable wander in [-1, 1] without a random generator, so every
// run of the demo (and of its tests) shows the same motion.
double wander(double t, double a, double b) {
    return 0.6 * std::sin(t * a) + 0.4 * std::sin(t * b + 1.3);
}

}  // namespace

SystemStatusGnss status_at(double t, bool calibrating) {
    // GNSS needs a few seconds for a fix; the magnetometer sees interference
    // for four seconds out of every twenty.
    SystemStatusGnss s{SensorStatus::Pass, SensorStatus::Pass, SensorStatus::Pass,
                       SensorStatus::Pass};
    if (t < 3.0) s.gnss = SensorStatus::NotConnected;
    if (std::fmod(t, 20.0) >= 16.0) s.mag = SensorStatus::CalibrationProblem;
    if (calibrating) s.imu = SensorStatus::CalibrationProblem;
    return s;
}

GnssReadings readings_at(double t) {
    // A 120 m circle walked clockwise once a minute, setting off north (east a
    // quarter of a minute later), heading along the path. The window reads yaw
    // as a compass heading, 0 north and growing clockwise: walked this way
    // round, the heading is the angle gone round the circle.
    constexpr double kLat0 = 47.3977, kLon0 = 8.5456, kRadius = 120.0, kPeriod = 60.0;
    const double a = 2 * kPi * t / kPeriod;
    const double north = kRadius * std::sin(a), east = kRadius * (1 - std::cos(a));
    const double lat = kLat0 + north / 111320.0;
    const double lon = kLon0 + east / (111320.0 * std::cos(kLat0 * kPi / 180));
    const double heading = a;  // direction of travel
    GnssReadings r;
    r.attitude =
        from_yaw_pitch_roll(heading, 0.08 * wander(t, 0.9, 2.3), 0.15 * wander(t, 0.7, 1.9));
    r.lat = degrees_to_units(lat);
    r.lon = degrees_to_units(lon);
    r.alt_msl = static_cast<float>(412.0 + 1.5 * wander(t, 0.2, 0.53));
    r.pressure_static = static_cast<float>(96470.0 - 18.0 * wander(t, 0.2, 0.53));
    return r;
}

std::optional<ChannelData> channels_at(double t, const ConfigRx& config) {
    if (config.ostrel_mode) return std::nullopt;
    constexpr double kMin = 172, kMax = 1811, kMid = (kMin + kMax) / 2, kHalf = (kMax - kMin) / 2;
    ChannelData c;
    for (int ch = 0; ch < 12; ++ch) {
        double v = kMid;
        if (ch < 4) {
            v = kMid + kHalf * std::sin(t * (0.8 + 0.35 * ch) + ch);  // sticks sweep
        } else if (ch < 4 + config.aux_channel_count) {
            v = std::fmod(std::floor(t / (3.0 + ch)), 3.0) * kHalf + kMin;  // switches step
        }
        c.channels[static_cast<size_t>(ch)] = static_cast<uint16_t>(std::lround(v));
    }
    return c;
}

LinkStats link_stats_at(double t) {
    static constexpr uint8_t kPowers[] = {1, 2, 8, 3, 7};  // 10, 25, 50, 100, 250 mW
    LinkStats s;
    s.uplink_rssi_1 = static_cast<uint8_t>(std::lround(62 + 12 * wander(t, 0.31, 1.7)));
    s.uplink_rssi_2 = static_cast<uint8_t>(std::lround(66 + 12 * wander(t, 0.27, 1.3)));
    s.uplink_link_quality =
        static_cast<uint8_t>(std::lround(std::min(100.0, 94 + 7 * wander(t, 0.5, 2.9))));
    s.uplink_snr = static_cast<int8_t>(std::lround(6 + 7 * wander(t, 0.4, 1.1)));
    s.uplink_tx_power = kPowers[static_cast<size_t>(t / 15.0) % std::size(kPowers)];
    return s;
}

// ---- DemoNode ---------------------------------------------------------------

DemoNode::DemoNode(Kind kind, std::function<double()> clock)
    : kind_(kind), clock_(std::move(clock)) {}

DemoNode::~DemoNode() {
    stop();
    // Before the log's mutex goes: the device's thread may be logging.
    unplug();
}

void DemoNode::set_log(std::FILE* log) {
    std::lock_guard lock(log_mu_);
    log_ = log;
}

void DemoNode::log(const sim::Request& r) {
    std::lock_guard lock(log_mu_);
    if (!log_) return;
    std::fprintf(log_, "%s\n", log_line(clock_(), r.bytes).c_str());
    std::fflush(log_);
}

void DemoNode::plug(int master_fd) {
    unplug();
    {
        std::lock_guard lock(mu_);
        device_ = std::make_unique<sim::Device>(device_kind(kind_), master_fd);
        device_->on_request([this](const sim::Request& r) { log(r); });
        // Answers take as long as they would on the line (9600 baud for the
        // receiver behind a WCH bridge), in the 1 ms frames of a USB bridge.
        device_->set_wire_pacing(sim::WirePacing{.enabled = true, .usb_chunks = true});
        device_->set_config(gnss_);
        device_->set_config(rx_);
        if (silent_) device_->set_faults(sim::Faults{.silent = true});
        device_->set_ignores_saves(ignores_saves_);
        cal_seen_ = 0;
    }
    update();  // live data from the first answer on
}

void DemoNode::unplug() {
    std::unique_ptr<sim::Device> gone;
    {
        std::lock_guard lock(mu_);
        if (!device_) return;
        gnss_ = device_->config_gnss();
        rx_ = device_->config_rx();
        gone = std::move(device_);
    }
    // Stopped outside the lock, so the live-data thread is not held up while
    // the device's thread winds down.
    gone.reset();
}

bool DemoNode::plugged() const {
    std::lock_guard lock(mu_);
    return device_ != nullptr;
}

void DemoNode::update() {
    const double t = clock_();
    std::lock_guard lock(mu_);
    if (!device_) return;
    switch (kind_) {
        case Kind::Gnss: {
            const int cal = device_->cal_imu_count();
            if (cal > cal_seen_) cal_started_ = t;
            cal_seen_ = cal;
            const bool calibrating = cal_started_ && t - *cal_started_ < kCalSeconds;
            device_->set_status(status_at(t, calibrating));
            device_->set_readings(readings_at(t));
            break;
        }
        case Kind::Rx:
        case Kind::WchRx:
            device_->set_channels(channels_at(t, device_->config_rx()));
            device_->set_link_stats(link_stats_at(t));
            break;
        case Kind::Adapter: break;
    }
}

void DemoNode::start(std::chrono::milliseconds period) {
    if (thread_.joinable()) return;
    thread_ = std::thread([this, period] {
        std::unique_lock lock(run_mu_);
        while (!stopping_) {
            lock.unlock();
            update();
            lock.lock();
            run_cv_.wait_for(lock, period, [this] { return stopping_; });
        }
    });
}

void DemoNode::set_silent(bool silent) {
    std::lock_guard lock(mu_);
    silent_ = silent;
    if (device_) device_->set_faults(sim::Faults{.silent = silent});
}

bool DemoNode::silent() const {
    std::lock_guard lock(mu_);
    return silent_;
}

void DemoNode::set_ignores_saves(bool ignores) {
    std::lock_guard lock(mu_);
    ignores_saves_ = ignores;
    if (device_) device_->set_ignores_saves(ignores);
}

void DemoNode::stop() {
    {
        std::lock_guard lock(run_mu_);
        stopping_ = true;
    }
    run_cv_.notify_all();
    if (thread_.joinable()) thread_.join();
}

// ---- Refused ports ----------------------------------------------------------

bool set_port_refused(const sim::Testbed& testbed, const std::string& name, bool refused) {
    // The mocked node links to the pty the testbed made; its mode is the pty's.
    const std::string node = testbed.root_dir() + sim::Testbed::dev_path(name);
    return ::chmod(node.c_str(), refused ? 0 : 0660) == 0;
}

bool drop_permission_override() {
    if (::geteuid() != 0) return true;
    // Out of the bounding set, so that no program run from here gets them back.
    for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
        if (::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0) return false;
    }
    return true;
}

}  // namespace demo
