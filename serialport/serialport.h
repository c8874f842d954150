// Our own thin serial-port library: port listing through libudev, and an open
// port on termios with poll-based time-outs. All OS specifics stay in this
// module; errors keep the OS description.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"

namespace serialport {

enum class ErrorKind : uint8_t {
    NoDevice,      // the device is not there (ENOENT, ENODEV, ENXIO on open)
    InvalidInput,  // the caller asked for something impossible (bad name, bad baud rate, a closed port)
    Unknown,       // anything we cannot classify
    Io,            // the OS reported an I/O failure (EIO, EBUSY, EACCES, hang-up, ...)
    TimedOut,      // no progress within the port's time-out
};

// Word used for a kind in diagnostic lines, e.g. "Io".
const char* kind_name(ErrorKind kind);

struct Error {
    ErrorKind kind = ErrorKind::Unknown;
    std::string description;
};

// Success with a value, or an Error.
template <class T>
using Result = base::Result<T, Error>;

struct Ok {};
using Status = Result<Ok>;
inline Status ok_status() { return Status(Ok{}); }

enum class PortKind : uint8_t { Usb, Pci, Other };

struct UsbPortInfo {
    uint16_t vid = 0;
    uint16_t pid = 0;
    std::optional<std::string> serial_number;
    std::optional<std::string> manufacturer;  // ID_VENDOR_FROM_DATABASE, else ID_VENDOR
    std::optional<std::string> product;       // ID_MODEL_FROM_DATABASE, else ID_MODEL
    // ID_PATH: where the device sits on the buses, e.g. "pci-0000:00:14.0-usb-0:2:1.0"; the
    // same socket gives the same path, whichever device is plugged into it.
    std::optional<std::string> path;
    // udev's /dev/serial/by-path/ link to the port, which also stays with the
    // socket; nothing where udev made none.
    std::optional<std::string> by_path;
};

struct PortInfo {
    std::string port_name;  // device node path, as passed to open
    PortKind kind = PortKind::Other;
    UsbPortInfo usb;  // meaningful when kind == Usb
};

// Serial ports of the "tty" subsystem, in udev's enumeration order. Ttys that
// no device backs (consoles, ptys) are left out. USB ports carry their udev
// attributes; other ports are listed with their kind only (Pci when they sit
// on a PCI device, else Other), which is all anyone choosing by USB
// attributes needs of them.
Result<std::vector<PortInfo>> list_ports();

inline constexpr std::chrono::milliseconds kDefaultTimeout{10};

// An open serial port. Move-only; closes the port when destroyed.
class Port {
  public:
    // Opens `name` read/write, O_NOCTTY | O_CLOEXEC, locked (flock: a port
    // another program holds locked is refused as busy, "Device or resource
    // busy", before anything on it is changed), exclusive (TIOCEXCL), raw
    // 8N1, no flow control, receiver on, modem lines ignored, low latency where
    // the driver offers it, stale input discarded. `baud` is one of kBaudRates
    // (serialport/baud.h); any other rate is InvalidInput.
    static Result<Port> open(const std::string& name, uint32_t baud,
                             std::chrono::milliseconds timeout = kDefaultTimeout);

    Port(Port&& other) noexcept;
    Port& operator=(Port&& other) noexcept;
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;
    ~Port();

    // Reads exactly buf.size() bytes. Each wait for the device lasts at most the
    // time-out: a wait that runs out is TimedOut; a hang-up, EIO or a read of 0
    // bytes is an Io failure. `arrived`, when given, is how many bytes came
    // (all of them, or those before the failure).
    Status read_exact(std::span<uint8_t> buf, size_t* arrived = nullptr);
    // Writes the whole buffer, each wait at most the time-out.
    Status write_all(std::span<const uint8_t> buf);
    // Drops whatever input has arrived and not been read yet.
    Status discard_input();
    // How many bytes have arrived and not been read yet.
    Result<size_t> bytes_waiting() const;

    const std::string& name() const { return name_; }
    uint32_t baud() const { return baud_; }
    int fd() const { return fd_; }

  private:
    Port(int fd, std::string name, uint32_t baud, std::chrono::milliseconds timeout);
    void close();
    int fd_ = -1;
    std::string name_;
    uint32_t baud_ = 0;
    std::chrono::milliseconds timeout_{};
};

}  // namespace serialport
