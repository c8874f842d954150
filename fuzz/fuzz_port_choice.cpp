// Port choice fed arbitrary udev texts (serial number, manufacturer, product:
// empty, huge, invalid UTF-8, embedded NULs) for up to four ports. The choice
// must equal the plain rule written out below, independently of the
// program's own code.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "shared/serial_interface.h"

namespace {

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// Case-insensitive for ASCII letters only; any other byte must match exactly.
bool has_word(const std::optional<std::string>& text, const char* word) {
    if (!text) return false;
    const std::string& t = *text;
    const size_t n = std::char_traits<char>::length(word);
    for (size_t i = 0; i + n <= t.size(); ++i) {
        size_t k = 0;
        for (; k < n; ++k) {
            char c = t[i + k];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
            if (c != word[k]) break;
        }
        if (k == n) return true;
    }
    return false;
}

// The rule: walk the ports in order; only USB ports count. A WCH bridge (by
// its manufacturer text) is taken at 9600 baud as an Ostrel device, whatever
// else it says; otherwise the serial number "CV" is a node, and a port with
// no serial number whose product says "slcan" is an adapter.
std::optional<PortChoice> reference(const std::vector<serialport::PortInfo>& ports) {
    for (const auto& p : ports) {
        if (p.kind != serialport::PortKind::Usb) continue;
        const bool adapter = !p.usb.serial_number && has_word(p.usb.product, "slcan");
        if (has_word(p.usb.manufacturer, "wch"))
            return PortChoice{p.port_name, 9600, adapter, true};
        if (p.usb.serial_number ? *p.usb.serial_number == "CV" : adapter)
            return PortChoice{p.port_name, 115200, adapter, false};
    }
    return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t at = 0;
    auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    // A text of up to 255 bytes taken from the input, or none.
    auto text = [&]() -> std::optional<std::string> {
        const uint8_t n = next();
        if (n == 0xFF) return std::nullopt;
        std::string s;
        for (uint8_t i = 0; i < n && at < size; ++i) s.push_back(static_cast<char>(next()));
        // Now and then a word that matters, in some case, somewhere in the text.
        static const char* const words[] = {"CV", "cv", "wch", "WcH", "slcan", "SLCan"};
        if (n % 7 == 3) s.insert(s.size() / 2, words[n % 6]);
        if (n == 2 && s.size() == 2) s = "CV";
        return s;
    };
    std::vector<serialport::PortInfo> ports;
    const int count = next() % 5;
    for (int i = 0; i < count; ++i) {
        serialport::PortInfo p;
        p.port_name = "/dev/ttyUSB" + std::to_string(i);
        const uint8_t k = next();
        p.kind = k % 4 == 0
                     ? serialport::PortKind::Pci
                     : (k % 4 == 1 ? serialport::PortKind::Other : serialport::PortKind::Usb);
        p.usb.serial_number = text();
        p.usb.manufacturer = text();
        p.usb.product = text();
        ports.push_back(std::move(p));
    }
    const auto got = choose_port(ports);
    const auto want = reference(ports);
    check(got.has_value() == want.has_value(), "a port chosen or missed against the rule");
    if (got) {
        check(got->port_name == want->port_name, "another port");
        check(got->baud == want->baud, "another baud rate");
        check(got->adapter == want->adapter, "adapter flag");
        check(got->wch_bridge == want->wch_bridge, "WCH bridge flag");
    }
    return 0;
}
