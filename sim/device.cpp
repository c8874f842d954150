#include "sim/device.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace sim {

using usb_messages::MsgType;

namespace {

constexpr uint8_t kAdapterStart = 0x35;
constexpr size_t kAdapterFrameSize = 6;

// Length of the host frame that starts with these bytes (at least 3 known).
size_t host_frame_size(uint8_t type_byte) {
    auto t = usb_messages::try_from_primitive(type_byte);
    if (t == MsgType::SaveConfigGnss || t == MsgType::SaveConfigRx)
        return 4 + usb_messages::payload_size(*t);
    return 4;
}

uint8_t status_code(SensorStatus s) {
    return static_cast<uint8_t>(s);
}

}  // namespace

std::vector<uint8_t> frame(uint8_t device_code, MsgType type, std::span<const uint8_t> payload) {
    std::vector<uint8_t> f;
    f.reserve(payload.size() + 4);
    f.push_back(usb_messages::kStartByte);
    f.push_back(device_code);
    f.push_back(usb_messages::val(type));
    f.insert(f.end(), payload.begin(), payload.end());
    f.push_back(usb_messages::calc_crc(usb_messages::CRC_TABLE, f, f.size()));
    return f;
}

std::array<uint8_t, 25> channel_payload(const std::optional<ChannelData>& c) {
    std::array<uint8_t, 25> p{};
    if (!c) return p;
    p[0] = 1;
    for (size_t i = 0; i < 12; ++i) {
        p[1 + 2 * i] = static_cast<uint8_t>(c->channels[i] >> 8);
        p[2 + 2 * i] = static_cast<uint8_t>(c->channels[i] & 0xFF);
    }
    return p;
}

std::array<uint8_t, 5> link_stats_payload(const LinkStats& s) {
    return {s.uplink_rssi_1, s.uplink_rssi_2, s.uplink_link_quality,
            static_cast<uint8_t>(s.uplink_snr), s.uplink_tx_power};
}

Device::Device(DeviceKind kind, int master_fd, bool own_fd)
    : kind_(kind), fd_(master_fd), own_fd_(own_fd) {
    // Writes must never block the thread: a program that stops reading would
    // otherwise keep the device from shutting down.
    int flags = ::fcntl(fd_, F_GETFL);
    if (flags >= 0) ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
    thread_ = std::thread([this] { run(); });
}

Device::~Device() {
    stop_thread();
    if (own_fd_ && fd_ >= 0) ::close(fd_);
    for (int fd : wake_)
        if (fd >= 0) ::close(fd);
}

void Device::stop_thread() {
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
    }
    if (wake_[1] >= 0) (void)!::write(wake_[1], "x", 1);
    if (thread_.joinable()) thread_.join();
}

bool Device::pause(std::chrono::milliseconds d) {
    pollfd p{wake_[0], POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(d.count()));
    std::lock_guard lock(mu_);
    return !stopping_;
}

void Device::run() {
    uint8_t buf[512];
    for (;;) {
        {
            std::lock_guard lock(mu_);
            if (stopping_) return;
        }
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        int r = ::poll(fds, 2, -1);
        if (r < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) continue;  // stop request, checked above
        if (fds[0].revents & POLLNVAL) return;
        if (fds[0].revents & POLLIN) {
            ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n > 0) {
                handle(std::span<const uint8_t>(buf, static_cast<size_t>(n)));
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        }
        // No program has the port open (the master reports a hang-up until
        // one does): wait for the next open instead of spinning.
        if (!pause(std::chrono::milliseconds(5))) return;
    }
}

void Device::handle(std::span<const uint8_t> chunk) {
    std::vector<std::vector<uint8_t>> answers;
    std::vector<Request> cut;
    Faults faults;
    RequestHook hook;
    {
        std::lock_guard lock(mu_);
        received_.insert(received_.end(), chunk.begin(), chunk.end());
        pending_.insert(pending_.end(), chunk.begin(), chunk.end());
        for (;;) {
            if (pending_.empty()) break;
            size_t size = 1;
            if (pending_[0] == usb_messages::kStartByte) {
                if (pending_.size() < 3) break;
                size = host_frame_size(pending_[2]);
            } else if (pending_[0] == kAdapterStart) {
                size = kAdapterFrameSize;
            }
            if (pending_.size() < size) break;
            Request req;
            req.bytes.assign(pending_.begin(), pending_.begin() + static_cast<long>(size));
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(size));
            if (req.bytes[0] == usb_messages::kStartByte)
                req.type = usb_messages::try_from_primitive(req.bytes[2]);
            auto answer = answer_for(req);
            if (on_request_) cut.push_back(req);
            log_.push_back(std::move(req));
            if (!answer.empty()) answers.push_back(std::move(answer));
        }
        faults = faults_;
        hook = on_request_;
        if (hung_up_ || faults.silent) answers.clear();
    }
    cv_.notify_all();
    for (const auto& r : cut) hook(r);
    for (auto& a : answers) send(std::move(a), faults);
}

std::vector<uint8_t> Device::answer_for(const Request& r) {
    if (!r.type || kind_ == DeviceKind::CanAdapter) return {};
    const bool gnss = kind_ == DeviceKind::GnssNode || kind_ == DeviceKind::Ostrel;
    const uint8_t code = gnss ? usb_messages::kDeviceCodeGnss : usb_messages::kDeviceCodeRx;
    const auto payload = std::span<const uint8_t>(r.bytes).subspan(3);

    switch (*r.type) {
        case MsgType::ReqConfig: {
            std::vector<uint8_t> f;
            if (gnss) {
                f = frame(code, MsgType::ConfigGnss, config_gnss_.to_bytes());
            } else {
                f = frame(code, MsgType::ConfigRx, config_rx_.to_bytes());
                f.resize(usb_messages::kConfigAnswerSize, 0);  // the host always reads 16
            }
            if (faults_.config_start_byte) f[0] = *faults_.config_start_byte;
            if (faults_.config_device_code) f[1] = *faults_.config_device_code;
            if (faults_.config_type) f[2] = *faults_.config_type;
            const size_t crc_at = gnss ? 15 : 12;
            f[crc_at] = usb_messages::calc_crc(usb_messages::CRC_TABLE, f, crc_at);
            return f;
        }
        case MsgType::ReqStatusGnss:
            if (gnss) return frame(code, MsgType::StatusGnss, status_);
            return {};
        case MsgType::ReqReadings:
            if (gnss) return frame(code, MsgType::Readings, readings_.to_bytes());
            return {};
        case MsgType::ReqChannelData:
            if (!gnss) return frame(code, MsgType::ChannelData, channel_payload(channels_));
            return {};
        case MsgType::ReqLinkStats:
            if (!gnss) return frame(code, MsgType::LinkStats, link_stats_payload(link_stats_));
            return {};
        case MsgType::SaveConfigGnss:
            if (gnss) config_gnss_ = ConfigGnss::from_bytes(payload);
            return {};
        case MsgType::SaveConfigRx:
            if (!gnss) config_rx_ = ConfigRx::from_bytes(payload);
            return {};
        case MsgType::CalImu:
            if (gnss) ++cal_imu_;
            return {};
        default:
            return {};
    }
}

void Device::send(std::vector<uint8_t> answer, const Faults& faults) {
    if (faults.delay.count() > 0 && !pause(faults.delay)) return;
    if (faults.garbage) answer = *faults.garbage;
    if (faults.cut_short && *faults.cut_short < answer.size()) answer.resize(*faults.cut_short);
    size_t done = 0;
    int stalls = 0;
    while (done < answer.size()) {
        ssize_t n = ::write(fd_, answer.data() + done, answer.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // A full buffer nobody drains: give up on this answer after a while.
        if (n < 0 && errno == EAGAIN && ++stalls < 100) {
            pollfd p{fd_, POLLOUT, 0};
            ::poll(&p, 1, 10);
            continue;
        }
        return;
    }
}

void Device::hang_up() {
    {
        std::lock_guard lock(mu_);
        hung_up_ = true;
    }
    // Hang up the tty itself, as the kernel does when a USB device goes away.
    int peer = ::ioctl(fd_, TIOCGPTPEER, O_RDWR | O_NOCTTY | O_CLOEXEC);
    bool done = false;
    if (peer >= 0) {
        done = ::ioctl(peer, TIOCVHANGUP) == 0;
        ::close(peer);
    }
    if (!done && own_fd_) {
        stop_thread();
        ::close(fd_);
        fd_ = -1;
    }
}

void Device::set_config(const ConfigGnss& c) {
    std::lock_guard lock(mu_);
    config_gnss_ = c;
}
void Device::set_config(const ConfigRx& c) {
    std::lock_guard lock(mu_);
    config_rx_ = c;
}
void Device::set_status(const SystemStatusGnss& s) {
    set_status_bytes(
        {status_code(s.imu), status_code(s.baro), status_code(s.gnss), status_code(s.mag)});
}
void Device::set_status_bytes(std::array<uint8_t, 4> raw) {
    std::lock_guard lock(mu_);
    status_ = raw;
}
void Device::set_readings(const Readings& r) {
    std::lock_guard lock(mu_);
    readings_ = r;
}
void Device::set_channels(std::optional<ChannelData> c) {
    std::lock_guard lock(mu_);
    channels_ = c;
}
void Device::set_link_stats(const LinkStats& s) {
    std::lock_guard lock(mu_);
    link_stats_ = s;
}
void Device::on_request(RequestHook hook) {
    std::lock_guard lock(mu_);
    on_request_ = std::move(hook);
}
void Device::set_faults(const Faults& f) {
    std::lock_guard lock(mu_);
    faults_ = f;
}

ConfigGnss Device::config_gnss() const {
    std::lock_guard lock(mu_);
    return config_gnss_;
}
ConfigRx Device::config_rx() const {
    std::lock_guard lock(mu_);
    return config_rx_;
}
int Device::cal_imu_count() const {
    std::lock_guard lock(mu_);
    return cal_imu_;
}

std::vector<Request> Device::requests() const {
    std::lock_guard lock(mu_);
    return log_;
}
std::vector<MsgType> Device::request_types() const {
    std::lock_guard lock(mu_);
    std::vector<MsgType> types;
    for (const auto& r : log_)
        if (r.type) types.push_back(*r.type);
    return types;
}
std::vector<uint8_t> Device::received() const {
    std::lock_guard lock(mu_);
    return received_;
}
void Device::clear_log() {
    std::lock_guard lock(mu_);
    log_.clear();
    received_.clear();
}

bool Device::wait_for_requests(size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return log_.size() >= n; });
}
bool Device::wait_for_bytes(size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return received_.size() >= n; });
}

}  // namespace sim
