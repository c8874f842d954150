// `nodeward-cli ports`: what the window's discovery sees on this machine, for
// finding out why a node is or is not found.
#pragma once

#include <sys/types.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "serialport/serialport.h"

namespace cli {

// Which of the discovery rules a port fits on its own.
enum class Rule : uint8_t { None, Node, Adapter, WchBridge };
Rule rule_of(const serialport::PortInfo& port);
// "USB node \"CV\"", "serial CAN adapter", "WCH bridge", "none".
const char* rule_text(Rule rule);

// Whether this user may open a device node for reading and writing, found
// without opening it: opening a serial port raises DTR, which resets many
// boards.
struct Access {
    bool may_open = false;
    int error = 0;       // access(2)'s errno when it may not
    std::string mode;    // "crw-rw----"
    std::string owner;   // user name, or the number
    std::string group;   // group name, or the number
    std::string reason;  // how access is granted, or why it is not
};
Access access_of(const std::string& device);

// What the listing says of one USB serial port.
struct PortReport {
    serialport::PortInfo info;
    Rule rule = Rule::None;
    bool chosen = false;  // the port the rules take (the first that fits)
    Access access;
    std::optional<std::string> advice;  // what to do when it may not be opened
};
std::vector<PortReport> port_reports(std::span<const serialport::PortInfo> ports);

// One block of "name: value" lines per port, for a person.
std::string ports_text(std::span<const PortReport> reports);
// One JSON object per line per port, for a program.
std::string ports_json(std::span<const PortReport> reports);

}  // namespace cli
