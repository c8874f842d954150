// A simulated device on a pty master.
//
// Sections:
//   Lifetime        start, stop, the wake-up pipe
//   The thread      reading requests and answering them through NodeModel
//   On the line     pacing answers at the port's baud rate, writing them out
//   Unplugging      hanging up the tty
//   Settings, log   what tests set and read, under the lock
#include "sim/device.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "serialport/baud.h"

namespace sim {

using usb_messages::MsgType;

// ---- Lifetime ---------------------------------------------------------------

Device::Device(DeviceKind kind, int master_fd, bool own_fd) : fd_(master_fd), own_fd_(own_fd) {
    node_.kind = kind;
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

// ---- The thread -------------------------------------------------------------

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
    // Each answer as it goes out, with the length of the request it answers.
    std::vector<std::pair<Delivery, size_t>> answers;
    std::vector<Request> cut;
    WirePacing pacing;
    RequestHook hook;
    {
        std::lock_guard lock(mu_);
        received_.insert(received_.end(), chunk.begin(), chunk.end());
        pending_.insert(pending_.end(), chunk.begin(), chunk.end());
        for (auto& req : cut_requests(pending_)) {
            auto answer = node_.answer_for(req);
            const size_t request_size = req.bytes.size();
            if (on_request_) cut.push_back(req);
            log_.push_back(std::move(req));
            if (hung_up_) continue;
            if (auto d = deliver(faults_, std::move(answer)))
                answers.emplace_back(*d, request_size);
        }
        pacing = pacing_;
        hook = on_request_;
    }
    cv_.notify_all();
    for (const auto& r : cut) hook(r);
    for (const auto& [d, request_size] : answers) send(d, request_size, pacing);
}

// ---- On the line ------------------------------------------------------------

std::chrono::nanoseconds Device::char_time() const {
    termios tio{};
    if (::tcgetattr(fd_, &tio) != 0) return std::chrono::nanoseconds(0);
    const auto baud = serialport::baud_of(cfgetospeed(&tio));
    if (!baud) return std::chrono::nanoseconds(0);
    // 8N1: a start bit, eight data bits and a stop bit for each byte.
    return std::chrono::nanoseconds(10'000'000'000LL / *baud);
}

bool Device::pause_until(std::chrono::steady_clock::time_point t) {
    const auto left = t - std::chrono::steady_clock::now();
    if (left.count() > 0) {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        const timespec ts{static_cast<time_t>(ns / 1'000'000'000),
                          static_cast<long>(ns % 1'000'000'000)};
        pollfd p{wake_[0], POLLIN, 0};
        ::ppoll(&p, 1, &ts, nullptr);
    }
    std::lock_guard lock(mu_);
    return !stopping_;
}

bool Device::write_out(std::span<const uint8_t> bytes) {
    size_t done = 0;
    int stalls = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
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
        return false;
    }
    return true;
}

void Device::send(const Delivery& delivery, size_t request_size, const WirePacing& pacing) {
    using std::chrono::steady_clock;
    if (delivery.delay.count() > 0 && !pause_until(steady_clock::now() + delivery.delay)) return;
    const std::vector<uint8_t>& answer = delivery.bytes;
    const auto per_byte = pacing.enabled ? char_time() : std::chrono::nanoseconds(0);
    if (per_byte.count() == 0) {
        write_out(answer);
        return;
    }
    // On a real line the request itself takes time to arrive, and then each
    // answer byte its own character time. A USB bridge hands bytes over in
    // frames of 1 ms rather than one by one.
    const auto start = steady_clock::now() + per_byte * static_cast<long>(request_size);
    const auto due = [&](size_t i) { return start + per_byte * static_cast<long>(i + 1); };
    size_t sent = 0;
    while (sent < answer.size()) {
        size_t until = sent + 1;
        auto at = due(sent);
        if (pacing.usb_chunks) {
            // The next 1 ms frame boundary after the byte is complete.
            const auto frame = std::chrono::milliseconds(1);
            at = start + ((at - start + frame - std::chrono::nanoseconds(1)) / frame) * frame;
            while (until < answer.size() && due(until) <= at) ++until;
        }
        if (!pause_until(at)) return;
        if (!write_out(std::span(answer).subspan(sent, until - sent))) return;
        sent = until;
    }
}

void Device::set_wire_pacing(const WirePacing& pacing) {
    std::lock_guard lock(mu_);
    pacing_ = pacing;
}

// ---- Unplugging -------------------------------------------------------------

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

// ---- Settings, log ----------------------------------------------------------

void Device::set_config(const ConfigGnss& c) {
    std::lock_guard lock(mu_);
    node_.config_gnss = c;
}
void Device::set_config(const ConfigRx& c) {
    std::lock_guard lock(mu_);
    node_.config_rx = c;
}
void Device::set_status(const SystemStatusGnss& s) {
    std::lock_guard lock(mu_);
    node_.set_status(s);
}
void Device::set_status_bytes(std::array<uint8_t, SystemStatusGnss::kSize> raw) {
    std::lock_guard lock(mu_);
    node_.status = raw;
}
void Device::set_readings(const GnssReadings& r) {
    std::lock_guard lock(mu_);
    node_.readings = r;
}
void Device::set_channels(std::optional<ChannelData> c) {
    std::lock_guard lock(mu_);
    node_.channels = c;
}
void Device::set_link_stats(const LinkStats& s) {
    std::lock_guard lock(mu_);
    node_.link_stats = s;
}
void Device::on_request(RequestHook hook) {
    std::lock_guard lock(mu_);
    on_request_ = std::move(hook);
}
void Device::set_faults(const Faults& f) {
    std::lock_guard lock(mu_);
    faults_ = f;
    node_.config_start_byte = f.config_start_byte;
    node_.config_device_code = f.config_device_code;
    node_.config_type = f.config_type;
}

void Device::set_ignores_saves(bool ignores) {
    std::lock_guard lock(mu_);
    node_.ignores_saves = ignores;
}

ConfigGnss Device::config_gnss() const {
    std::lock_guard lock(mu_);
    return node_.config_gnss;
}
ConfigRx Device::config_rx() const {
    std::lock_guard lock(mu_);
    return node_.config_rx;
}
int Device::cal_imu_count() const {
    std::lock_guard lock(mu_);
    return node_.cal_imu;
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
