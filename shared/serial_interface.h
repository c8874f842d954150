// The connection to the node: which port is open and what kind it is.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "serialport/serialport.h"

// What the discovery rules pick from a port list.
struct PortChoice {
    std::string port_name;
    uint32_t baud = 115200;
    bool adapter = false;     // a serial-line CAN adapter (chosen by its product text)
    bool wch_bridge = false;  // behind a WCH bridge: print "Connected via Ostrel", 9600 baud
    // udev's ID_PATH: which USB socket the device sits in; empty when udev gave none.
    std::string id_path{};
    // udev's /dev/serial/by-path/ link to the port; empty when udev made none.
    std::string by_path{};
};

// Pure discovery rules over the listed ports: the first port chosen ends the walk.
std::optional<PortChoice> choose_port(std::span<const serialport::PortInfo> ports);

// Every port the rules accept, in list order: each port that choose_port would
// take were it listed alone (a WCH bridge among them, whatever its texts).
// choose_port's choice is always the first of them.
std::vector<PortChoice> fitting_ports(std::span<const serialport::PortInfo> ports);

// A port the user picked. It is found again by ID_PATH when it has one (the
// same USB socket after a replug, under whatever device name), else by its
// device path.
struct PortWish {
    std::string id_path;
    std::string port_name;

    bool operator==(const PortWish&) const = default;
};

// Whether `port` is the one `wish` names.
bool is_wished(const PortChoice& port, const PortWish& wish);
// Where the wished port is among `fitting`, if it is there.
std::optional<size_t> find_wished(std::span<const PortChoice> fitting, const PortWish& wish);
// The pick among `fitting`: the wished port while it is there, else the first
// (choose_port's rule); nothing when nothing fits.
std::optional<size_t> pick_port(std::span<const PortChoice> fitting, const PortWish* wish);
// The choice with a preference, on a plain port list.
std::optional<PortChoice> choose_port(std::span<const serialport::PortInfo> ports,
                                      const PortWish* wish);

// WCH's USB vendor id. Many hobby boards carry its USB-serial chips, so the
// rules never choose by it; it only lets the window say why nothing connects.
inline constexpr uint16_t kWchVendorId = 0x1a86;
// The first USB port with WCH's vendor id that the rules do not take (the
// hardware database names the vendor "QinHeng Electronics", not "WCH").
std::optional<std::string> unclaimed_wch_port(std::span<const serialport::PortInfo> ports);

// "Error opening the port: <kind> - \"<escaped description>\"", or nothing for NoDevice.
std::optional<std::string> open_error_line(const serialport::Error& error);

// The byte stream to a node as the link uses it: an open serial port, or a
// stand-in in tests. One thread at a time; closed when destroyed.
class NodePort {
  public:
    virtual ~NodePort() = default;
    // Reads exactly buf.size() bytes; each wait for the device is bounded.
    // `arrived` says how many came: all of them, or those before a failure.
    virtual serialport::Status read_exact(std::span<uint8_t> buf, size_t& arrived) = 0;
    // Writes the whole buffer.
    virtual serialport::Status write_all(std::span<const uint8_t> buf) = 0;
    // Drops input that arrived unasked (a late answer to an earlier request).
    virtual serialport::Status discard_input() = 0;
    // Bytes that have arrived and not been read yet.
    virtual serialport::Result<size_t> bytes_waiting() const = 0;
    virtual uint32_t baud() const = 0;
    virtual const std::string& name() const = 0;  // the device path
};

// An open serial port as a NodePort.
class SerialNodePort final : public NodePort {
  public:
    explicit SerialNodePort(serialport::Port port) : port_(std::move(port)) {}
    serialport::Status read_exact(std::span<uint8_t> buf, size_t& arrived) override {
        return port_.read_exact(buf, &arrived);
    }
    serialport::Status write_all(std::span<const uint8_t> buf) override {
        return port_.write_all(buf);
    }
    serialport::Status discard_input() override { return port_.discard_input(); }
    serialport::Result<size_t> bytes_waiting() const override { return port_.bytes_waiting(); }
    uint32_t baud() const override { return port_.baud(); }
    const std::string& name() const override { return port_.name(); }

  private:
    serialport::Port port_;
};

// What one connect found: the port the rules chose (empty when none matched)
// and, when opening it failed, the library's error.
struct ConnectReport {
    std::string port_name;
    std::optional<serialport::Error> open_error;
    bool wch_bridge = false;  // the port tried is behind a WCH bridge ("Connected via Ostrel")
    // Every port that fitted in the same listing, the chosen one among them.
    std::vector<PortChoice> fitting;
    // When nothing fitted: a port behind a WCH bridge that the rules did not
    // take (empty: none), for the window's line on why nothing connects.
    std::string unclaimed_wch;
};

struct SerialInterface;

// Port discovery as the link uses it beyond its first choice: lists the ports
// that fit, and opens the one the user picks. The program's lists through
// libudev and opens with termios, as connect does.
class PortFinder {
  public:
    virtual ~PortFinder() = default;
    // The ports that fit now, in list order; none when listing fails. Nothing
    // is opened and nothing goes on any wire.
    virtual std::vector<PortChoice> list() = 0;
    // Opens `choice` as connect opens its choice. The result's report carries
    // the port name, any open error and whether it is behind a WCH bridge.
    virtual SerialInterface open(const PortChoice& choice) = 0;
    // Of the latest list(): unclaimed_wch_port's answer (empty: none).
    virtual std::string unclaimed_wch() const { return {}; }
};

// How a program finds its port among the machine's own.
struct PortOptions {
    // A port named by the user (`nodeward-cli --port`): listed alone, opened
    // at `fixed_baud`, whatever the rules would make of it.
    std::optional<std::string> fixed_port;
    uint32_t fixed_baud = 115200;
    bool fixed_adapter = false;  // the named port is a serial CAN adapter
    // Each wait for the device on the ports it opens.
    std::chrono::milliseconds timeout = serialport::kDefaultTimeout;
};

// The machine's own ports: listed through libudev, opened with termios,
// locked against every other program that opens them so (serialport::Port).
class SystemPorts final : public PortFinder {
  public:
    explicit SystemPorts(PortOptions options = {}) : options_(std::move(options)) {}

    std::vector<PortChoice> list() override;
    SerialInterface open(const PortChoice& choice) override;
    std::string unclaimed_wch() const override { return unclaimed_wch_; }

  private:
    PortOptions options_;
    std::string unclaimed_wch_;
};

struct SerialInterface {
    std::unique_ptr<NodePort> serial_port;  // null: no port open
    bool adapter = false;
    bool wch_bridge = false;  // the rules took it as behind a WCH bridge
    ConnectReport report;     // filled by connect
    // Where the port came from, to list again and open another; null when the
    // connection was made without one (a stand-in in tests).
    std::shared_ptr<PortFinder> finder;

    // Lists, chooses and opens; never fails (a failure gives no port, and the
    // report says why). Prints nothing: the program says what it makes of it.
    static SerialInterface connect(std::chrono::milliseconds timeout = serialport::kDefaultTimeout);
    static SerialInterface connect(const PortOptions& options);
    // The same through `finder`: lists, opens the first port that fits, and
    // keeps the listing in the report and the finder in the result.
    static SerialInterface connect(std::shared_ptr<PortFinder> finder);
};

// The link's own failure: there is no open port to speak to. Callers treat it
// like any failed exchange.
struct NotConnected {
    static constexpr const char* description = "No device connected";
};

// The connection. When the node last answered, and whether it counts as
// connected, the link's tick bookkeeping keeps (src/core/tick_state.h).
struct StateCommon {
    SerialInterface interface;

    // The open port, or NotConnected "No device connected". The pointer
    // lives as long as `interface` keeps the port (until the next connect).
    base::Result<NodePort*, NotConnected> get_port();
};
