// The connection to the node: which port is open and what kind it is.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "serialport/serialport.h"

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;

// What the discovery rules pick from a port list.
struct PortChoice {
    std::string port_name;
    uint32_t baud = 115200;
    bool adapter = false;  // a serial-line CAN adapter (chosen by its product text)
    bool ostrel = false;   // behind a WCH bridge: print "Connected via Ostrel", 9600 baud
};

// Pure discovery rules over the listed ports: the first port chosen ends the walk.
std::optional<PortChoice> choose_port(std::span<const serialport::PortInfo> ports);

// "Error opening the port: <kind> - \"<escaped description>\"", or nothing for NoDevice.
std::optional<std::string> open_error_line(const serialport::Error& error);

struct SerialInterface {
    std::optional<serialport::Port> serial_port;
    bool adapter = false;

    // Lists, chooses and opens; never fails (a failure gives no port). May print
    // "Connected via Ostrel" and the open-error line on standard output.
    static SerialInterface connect(std::chrono::milliseconds timeout = serialport::kDefaultTimeout);
};

struct StateCommon {
    SerialInterface interface;
    Instant last_response;
    bool connected = false;
    // Each wait for the device on ports this connection opens. The program
    // keeps the default; tests on a loaded machine may widen it.
    std::chrono::milliseconds link_timeout = serialport::kDefaultTimeout;

    explicit StateCommon(Instant now = Clock::now()) : last_response(now) {}

    // The open port, or NotConnected "No device connected".
    serialport::Result<serialport::Port*> get_port();
};
