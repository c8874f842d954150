/*
 * Decides which listed USB ports can carry the link, and opens one. fits() judges each port on its
 * own and fixes its baud rate and flags; the choosing functions keep the listing order, so the
 * first fitting port wins unless a wish matches another. SystemPorts puts these rules behind
 * list() and open(), and connect() calls the two in turn, handing back the open port or its error
 * together with the listing and the finder for later switches.
 */
#include "shared/serial_interface.h"

#include <string_view>

namespace {

// Only ASCII letters change. For the needles we look for ("wch", "slcan") this
// gives the same answer as full Unicode lower-casing: no character outside
// ASCII lower-cases to an ASCII letter except KELVIN SIGN (to 'k'), which
// neither needle contains. Multi-byte UTF-8 sequences pass through untouched.
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Missing text matches nothing. The needle must already be lower case, since only the text is
// lowered.
bool contains_lowered(const std::optional<std::string>& text, std::string_view needle) {
    return text && ascii_lower(*text).find(needle) != std::string::npos;
}

std::string quoted(std::string_view s) {
    static const char* const hex = "0123456789abcdef";
    std::string out = "\"";
    // Unsigned, so that UTF-8 bytes from 0x80 up don't count as negative and land in the
    // control-character branch.
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out += "\\u{";
                    if (c >= 0x10) out += hex[c >> 4];
                    out += hex[c & 0xF];
                    out += '}';
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
    return out;
}

}  // namespace

namespace {

// What the rules make of one port on its own: nothing, or the choice it would be.
std::optional<PortChoice> fits(const serialport::PortInfo& port) {
    if (port.kind != serialport::PortKind::Usb) return std::nullopt;
    const auto& usb = port.usb;
    bool candidate = false;
    bool adapter = false;
    // A serial number, when present, settles this alone: with any other than "CV" the port is no
    // candidate, even if its product says slcan.
    if (usb.serial_number) {
        candidate = *usb.serial_number == "CV";
    } else if (usb.product && contains_lowered(usb.product, "slcan")) {
        candidate = true;
        adapter = true;
    }
    const std::string id_path = usb.path.value_or(std::string());
    // Tested before candidate because it decides the speed: a port with serial number "CV" and
    // this manufacturer opens at 9600, not 115200. An slcan match keeps its adapter flag either
    // way.
    if (contains_lowered(usb.manufacturer, "wch"))
        return PortChoice{port.port_name,      9600,    adapter,
                          /*wch_bridge=*/true, id_path, usb.by_path.value_or(std::string())};
    if (candidate)
        return PortChoice{port.port_name,       115200,  adapter,
                          /*wch_bridge=*/false, id_path, usb.by_path.value_or(std::string())};
    return std::nullopt;
}

}  // namespace

std::optional<PortChoice> choose_port(std::span<const serialport::PortInfo> ports) {
    for (const auto& port : ports)
        if (auto choice = fits(port)) return choice;
    return std::nullopt;
}

std::vector<PortChoice> fitting_ports(std::span<const serialport::PortInfo> ports) {
    std::vector<PortChoice> out;
    for (const auto& port : ports)
        if (auto choice = fits(port)) out.push_back(std::move(*choice));
    return out;
}

// A wish with an ID_PATH is matched by that alone, so the same device path in another socket
// doesn't count. A wish with both fields empty matches nothing.
bool is_wished(const PortChoice& port, const PortWish& wish) {
    if (!wish.id_path.empty()) return port.id_path == wish.id_path;
    return !wish.port_name.empty() && port.port_name == wish.port_name;
}

std::optional<size_t> find_wished(std::span<const PortChoice> fitting, const PortWish& wish) {
    for (size_t i = 0; i < fitting.size(); ++i)
        if (is_wished(fitting[i], wish)) return i;
    return std::nullopt;
}

// An absent or unmatched wish falls back to index 0, the first listed; only an empty list gives
// nothing.
std::optional<size_t> pick_port(std::span<const PortChoice> fitting, const PortWish* wish) {
    if (wish)
        if (auto at = find_wished(fitting, *wish)) return at;
    if (fitting.empty()) return std::nullopt;
    return 0;
}

std::optional<PortChoice> choose_port(std::span<const serialport::PortInfo> ports,
                                      const PortWish* wish) {
    std::vector<PortChoice> fitting = fitting_ports(ports);
    const auto at = pick_port(fitting, wish);
    if (!at) return std::nullopt;
    return std::move(fitting[*at]);
}

std::optional<std::string> unclaimed_wch_port(std::span<const serialport::PortInfo> ports) {
    for (const auto& port : ports) {
        if (port.kind != serialport::PortKind::Usb || port.usb.vid != kWchVendorId) continue;
        if (!fits(port)) return port.port_name;
    }
    return std::nullopt;
}

std::optional<std::string> open_error_line(const serialport::Error& error) {
    if (error.kind == serialport::ErrorKind::NoDevice) return std::nullopt;
    return std::string("Error opening the port: ") + serialport::kind_name(error.kind) + " - " +
           quoted(error.description);
}

std::vector<PortChoice> SystemPorts::list() {
    // Cleared first, so the early returns below can't leave an earlier listing's answer behind.
    unclaimed_wch_.clear();
    if (options_.fixed_port) {
        return {PortChoice{*options_.fixed_port, options_.fixed_baud, options_.fixed_adapter,
                           /*wch_bridge=*/false}};
    }
    auto ports = serialport::list_ports();
    // To callers a failed listing looks the same as one without ports.
    if (!ports) return {};
    unclaimed_wch_ = unclaimed_wch_port(ports.value()).value_or("");
    return fitting_ports(ports.value());
}

SerialInterface SystemPorts::open(const PortChoice& choice) {
    SerialInterface si;
    // Filled in before opening, so a failure still names the port; the flags on si itself are set
    // only once it is open.
    si.report.port_name = choice.port_name;
    si.report.wch_bridge = choice.wch_bridge;
    auto port = serialport::Port::open(choice.port_name, choice.baud, options_.timeout);
    if (!port) {
        si.report.open_error = std::move(port.error());
        return si;
    }
    si.serial_port = std::make_unique<SerialNodePort>(std::move(port.value()));
    si.adapter = choice.adapter;
    si.wch_bridge = choice.wch_bridge;
    return si;
}

SerialInterface SerialInterface::connect(std::chrono::milliseconds timeout) {
    PortOptions options;
    options.timeout = timeout;
    return connect(options);
}

SerialInterface SerialInterface::connect(const PortOptions& options) {
    return connect(std::make_shared<SystemPorts>(options));
}

// Tries just the first fitting port, with no second attempt on another if that one fails to open.
// finder must not be null.
SerialInterface SerialInterface::connect(std::shared_ptr<PortFinder> finder) {
    std::vector<PortChoice> fitting = finder->list();
    SerialInterface si = fitting.empty() ? SerialInterface{} : finder->open(fitting.front());
    if (fitting.empty()) si.report.unclaimed_wch = finder->unclaimed_wch();
    // Moved only now, because opening above still needed the first element.
    si.report.fitting = std::move(fitting);
    si.finder = std::move(finder);
    return si;
}

// The pointer is borrowed: interface keeps ownership, so it is good only while serial_port holds
// that object.
base::Result<NodePort*, NotConnected> StateCommon::get_port() {
    if (!interface.serial_port) return NotConnected{};
    return interface.serial_port.get();
}
