// Linux serial ports: listing through libudev, I/O on termios + poll.
//
// [SECTION] Errors
// [SECTION] Listing
// [SECTION] Open port

#include "serialport/serialport.h"

#include <dirent.h>
#include <fcntl.h>
#include <libudev.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <string_view>

#include "base/clock.h"
#include "serialport/baud.h"

namespace serialport {

//-----------------------------------------------------------------------------
// [SECTION] Errors
//-----------------------------------------------------------------------------

const char* kind_name(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::NoDevice: return "NoDevice";
        case ErrorKind::InvalidInput: return "InvalidInput";
        case ErrorKind::Unknown: return "Unknown";
        case ErrorKind::Io: return "Io";
        case ErrorKind::TimedOut: return "TimedOut";
    }
    return "Unknown";
}

namespace {

Error os_error(ErrorKind kind, int err) { return Error{kind, std::strerror(err)}; }

// Open-time classification: a vanished or absent device is not an I/O failure,
// so the caller can stay quiet about it.
ErrorKind open_error_kind(int err) {
    switch (err) {
        case ENOENT:
        case ENODEV:
        case ENXIO: return ErrorKind::NoDevice;
        case EINVAL:
        case ENAMETOOLONG: return ErrorKind::InvalidInput;
        default: return ErrorKind::Io;
    }
}

Error timed_out() { return Error{ErrorKind::TimedOut, "Operation timed out"}; }
Error hung_up() { return Error{ErrorKind::Io, "Device hung up"}; }

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] Listing
//-----------------------------------------------------------------------------
//
// A plain udev enumeration of the tty subsystem reads the uevent and database
// entries of every console and pty (about 12 ms here), and the poll tick lists
// the ports twice every 100 ms while nothing is plugged in. Only ttys backed by a device (a
// `device` link in sysfs) can be serial ports; of those, only the ones on USB
// carry the udev properties the discovery rules read, so only they are asked
// through libudev. Other device-backed ttys (built-in UARTs, PCI cards) are
// listed with their kind from their place in the device tree, the same place
// udev's serial rules take ID_BUS from. Virtual ttys are not listed.
//
// Reading /sys with plain file calls also works under umockdev, whose preload
// library redirects them to the mocked tree just as it does for libudev.

namespace {

constexpr std::string_view kSysClassTty = "/sys/class/tty";
constexpr std::string_view kSysVirtual = "/sys/devices/virtual/";

std::vector<std::string_view> split_path(std::string_view p) {
    std::vector<std::string_view> parts;
    size_t i = 0;
    while (i < p.size()) {
        while (i < p.size() && p[i] == '/') ++i;
        size_t j = i;
        while (j < p.size() && p[j] != '/') ++j;
        if (j > i) parts.push_back(p.substr(i, j - i));
        i = j;
    }
    return parts;
}

// Lexical resolution of a relative link target against a directory; sysfs
// links point into /sys/devices, whose folders are real directories.
std::string resolve(std::string_view dir, std::string_view target) {
    std::vector<std::string_view> parts;
    if (target.empty() || target[0] != '/') parts = split_path(dir);
    for (auto c : split_path(target)) {
        if (c == ".") continue;
        if (c == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(c);
    }
    std::string out;
    for (auto c : parts) {
        out += '/';
        out += c;
    }
    return out.empty() ? "/" : out;
}

// Relative to the open class folder: no path walk from the root per entry,
// and under umockdev the folder is already the mocked one.
std::optional<std::string> read_link_at(int dir_fd, const std::string& path) {
    char buf[PATH_MAX];
    ssize_t n = ::readlinkat(dir_fd, path.c_str(), buf, sizeof buf - 1);
    if (n <= 0) return std::nullopt;
    return std::string(buf, static_cast<size_t>(n));
}

bool is_usb_root(std::string_view c) {
    return c.size() > 3 && c.substr(0, 3) == "usb" &&
           std::all_of(c.begin() + 3, c.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

// A PCI device folder is named domain:bus:slot.function, e.g. 0000:00:1f.3.
bool is_pci_device(std::string_view c) {
    return c.size() == 12 && c[4] == ':' && c[7] == ':' && c[10] == '.';
}

// The order udev gives enumerations: syspaths compared component by
// component, so "1-1/..." comes before "1-1.2/...".
bool syspath_less(const std::string& a, const std::string& b) {
    auto pa = split_path(a);
    auto pb = split_path(b);
    return std::lexicographical_compare(pa.begin(), pa.end(), pb.begin(), pb.end());
}

struct TtyEntry {
    std::string syspath;
    std::string name;
    bool usb = false;
    bool pci = false;
};

std::optional<uint16_t> parse_hex16(const char* s) {
    if (s == nullptr || *s == '\0') return std::nullopt;
    char* end = nullptr;
    errno = 0;
    unsigned long v = std::strtoul(s, &end, 16);
    if (errno != 0 || *end != '\0' || v > 0xFFFF) return std::nullopt;
    return static_cast<uint16_t>(v);
}

std::optional<std::string> property(udev_device* dev, const char* key) {
    const char* v = udev_device_get_property_value(dev, key);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
}

std::optional<std::string> property_or(udev_device* dev, const char* first, const char* second) {
    if (auto v = property(dev, first)) return v;
    return property(dev, second);
}

struct UdevDeleter {
    void operator()(udev* u) const { udev_unref(u); }
    void operator()(udev_device* d) const { udev_device_unref(d); }
};

PortInfo port_info_from_udev(udev_device* dev) {
    PortInfo info;
    const char* node = udev_device_get_devnode(dev);
    info.port_name = node ? node : "";
    auto bus = property(dev, "ID_BUS");
    if (bus == "usb") {
        info.kind = PortKind::Usb;
        info.usb.vid = parse_hex16(udev_device_get_property_value(dev, "ID_VENDOR_ID")).value_or(0);
        info.usb.pid = parse_hex16(udev_device_get_property_value(dev, "ID_MODEL_ID")).value_or(0);
        info.usb.serial_number = property(dev, "ID_SERIAL_SHORT");
        info.usb.manufacturer = property_or(dev, "ID_VENDOR_FROM_DATABASE", "ID_VENDOR");
        info.usb.product = property_or(dev, "ID_MODEL_FROM_DATABASE", "ID_MODEL");
        info.usb.path = property(dev, "ID_PATH");
        // udev's link that names the socket, not the device: it stays the same
        // when the device comes back under another name.
        if (const auto links = property(dev, "DEVLINKS")) {
            size_t start = 0;
            while (start < links->size()) {
                size_t end = links->find(' ', start);
                if (end == std::string::npos) end = links->size();
                const std::string_view link = std::string_view(*links).substr(start, end - start);
                if (link.starts_with("/dev/serial/by-path/")) {
                    info.usb.by_path = std::string(link);
                    break;
                }
                start = end + 1;
            }
        }
    } else if (bus == "pci") {
        info.kind = PortKind::Pci;
    }
    return info;
}

}  // namespace

Result<std::vector<PortInfo>> list_ports() {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(std::string(kSysClassTty).c_str()),
                                            ::closedir);
    if (!dir) {
        // No tty class at all (a bare container) means no serial ports.
        if (errno == ENOENT) return std::vector<PortInfo>{};
        return os_error(ErrorKind::Io, errno);
    }

    std::vector<TtyEntry> ttys;
    const int dfd = ::dirfd(dir.get());
    while (dirent* e = ::readdir(dir.get())) {
        std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        auto target = read_link_at(dfd, e->d_name);
        if (!target) continue;
        std::string syspath = resolve(kSysClassTty, *target);
        // Devices without a parent live under /sys/devices/virtual; their
        // ttys (consoles, ptys) have no `device` link to look for.
        if (syspath.starts_with(kSysVirtual)) continue;
        auto device = read_link_at(dfd, std::string(name) + "/device");
        if (!device) continue;
        std::string device_path = resolve(syspath, *device);
        TtyEntry t{std::move(syspath), std::string(name)};
        for (auto c : split_path(device_path)) {
            if (is_usb_root(c)) t.usb = true;
            if (is_pci_device(c)) t.pci = true;
        }
        ttys.push_back(std::move(t));
    }
    std::sort(ttys.begin(), ttys.end(), [](const TtyEntry& a, const TtyEntry& b) {
        return syspath_less(a.syspath, b.syspath);
    });

    std::vector<PortInfo> ports;
    ports.reserve(ttys.size());
    std::unique_ptr<udev, UdevDeleter> u;
    for (const auto& t : ttys) {
        if (!t.usb) {
            PortInfo info;
            info.port_name = "/dev/" + t.name;
            info.kind = t.pci ? PortKind::Pci : PortKind::Other;
            ports.push_back(std::move(info));
            continue;
        }
        if (!u) {
            u.reset(udev_new());
            if (!u) return Error{ErrorKind::Unknown, "udev_new failed"};
        }
        std::unique_ptr<udev_device, UdevDeleter> dev(
            udev_device_new_from_syspath(u.get(), t.syspath.c_str()));
        if (!dev) continue;  // unplugged while we looked
        PortInfo info = port_info_from_udev(dev.get());
        if (info.port_name.empty()) continue;
        ports.push_back(std::move(info));
    }
    return ports;
}

//-----------------------------------------------------------------------------
// [SECTION] Open port
//-----------------------------------------------------------------------------

namespace {

// Waits for `events` on fd for at most `timeout`. EINTR restarts the wait with
// what is left of it.
Status wait_for(int fd, short events, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() < 0) left = std::chrono::milliseconds(0);
        pollfd p{fd, events, 0};
        int r = ::poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0) {
            if (errno == EINTR) continue;
            return os_error(ErrorKind::Io, errno);
        }
        if (r == 0) return timed_out();
        if (p.revents & POLLNVAL) return os_error(ErrorKind::Io, EBADF);
        // Bytes still queued before a hang-up are worth reading; the read
        // itself then reports the hang-up.
        if (p.revents & events) return ok_status();
        return hung_up();
    }
}

}  // namespace

Result<Port> Port::open(const std::string& name, uint32_t baud, std::chrono::milliseconds timeout) {
    if (name.empty() || name.find('\0') != std::string::npos)
        return Error{ErrorKind::InvalidInput, "Invalid port name"};
    auto speed = speed_for(baud);
    if (!speed) return Error{ErrorKind::InvalidInput, "Unsupported baud rate"};
    if (timeout.count() < 0) return Error{ErrorKind::InvalidInput, "Negative time-out"};

    // Non-blocking from the start: opening must not wait for carrier, and all
    // waits go through poll with our time-out.
    int fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        int err = errno;
        return os_error(open_error_kind(err), err);
    }
    // Locked before anything is set or flushed: a program refused here has
    // changed nothing on a port another program speaks through (its close
    // leaves the exclusive flag alone too). TIOCEXCL below does not hold for
    // root; the lock does, for every program that takes it. A port that cannot
    // be locked at all (no such support) is used unlocked.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        ::close(fd);
        // The same words as the kernel's refusal of an exclusive port.
        return Error{ErrorKind::Io, std::strerror(EBUSY)};
    }
    Port port(fd, name, baud, timeout);

    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) return os_error(ErrorKind::Io, errno);

    // Every tty driver accepts TIOCEXCL; only emulated ports refuse it, and
    // they are not shared with other programs anyway.
    (void)::ioctl(fd, TIOCEXCL);

    ::cfmakeraw(&tio);
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CREAD | CLOCAL;
    // poll does the waiting. VMIN 1 keeps "no data yet" (EAGAIN on our
    // non-blocking descriptor) apart from a hang-up (a read of 0 bytes); with
    // VMIN 0 both would read 0.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (::cfsetispeed(&tio, *speed) != 0 || ::cfsetospeed(&tio, *speed) != 0)
        return os_error(ErrorKind::InvalidInput, errno);
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) return os_error(ErrorKind::Io, errno);

    // USB bridges with a latency timer would otherwise hold bytes back longer
    // than our time-out.
    serial_struct ss{};
    if (::ioctl(fd, TIOCGSERIAL, &ss) == 0) {
        ss.flags |= ASYNC_LOW_LATENCY;
        (void)::ioctl(fd, TIOCSSERIAL, &ss);
    }

    // A late answer meant for an earlier connection must not misalign the
    // first read.
    if (::tcflush(fd, TCIFLUSH) != 0) return os_error(ErrorKind::Io, errno);
    return port;
}

Port::Port(int fd, std::string name, uint32_t baud, std::chrono::milliseconds timeout)
    : fd_(fd), name_(std::move(name)), baud_(baud), timeout_(timeout) {}

Port::Port(Port&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      name_(std::move(other.name_)),
      baud_(other.baud_),
      timeout_(other.timeout_) {}

Port& Port::operator=(Port&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        name_ = std::move(other.name_);
        baud_ = other.baud_;
        timeout_ = other.timeout_;
    }
    return *this;
}

Port::~Port() { close(); }

void Port::close() {
    if (fd_ < 0) return;
    // A pty keeps its exclusive flag while the other side stays open, which
    // would lock a non-root user out of reopening it.
    (void)::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
    fd_ = -1;
}

Status Port::read_exact(std::span<uint8_t> buf, size_t* arrived) {
    size_t done = 0;
    if (arrived) *arrived = 0;
    if (fd_ < 0) return Error{ErrorKind::InvalidInput, "Port is closed"};
    while (done < buf.size()) {
        ssize_t n = ::read(fd_, buf.data() + done, buf.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            if (arrived) *arrived = done;
            continue;
        }
        if (n == 0) return hung_up();
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return os_error(ErrorKind::Io, errno);
        if (auto s = wait_for(fd_, POLLIN, timeout_); !s) return s;
    }
    return ok_status();
}

Status Port::discard_input() {
    if (fd_ < 0) return Error{ErrorKind::InvalidInput, "Port is closed"};
    if (::tcflush(fd_, TCIFLUSH) != 0) return os_error(ErrorKind::Io, errno);
    return ok_status();
}

Result<size_t> Port::bytes_waiting() const {
    if (fd_ < 0) return Error{ErrorKind::InvalidInput, "Port is closed"};
    int n = 0;
    if (::ioctl(fd_, FIONREAD, &n) != 0) return os_error(ErrorKind::Io, errno);
    return static_cast<size_t>(n);
}

Status Port::write_all(std::span<const uint8_t> buf) {
    if (fd_ < 0) return Error{ErrorKind::InvalidInput, "Port is closed"};
    size_t done = 0;
    while (done < buf.size()) {
        ssize_t n = ::write(fd_, buf.data() + done, buf.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return os_error(ErrorKind::Io, errno);
        if (auto s = wait_for(fd_, POLLOUT, timeout_); !s) return s;
    }
    return ok_status();
}

}  // namespace serialport
