/*
 * Reports, for each USB serial port, which selection rule it fits, whether it is the chosen one
 * and whether this user may open it. port_reports gathers this by asking choose_port about the
 * whole list and rule_of about each port alone, then access_of about the device file. ports_text
 * and ports_json only format the finished reports, so both show the same findings.
 */
#include "cli/ports.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "shared/serial_interface.h"
#include "src/words/link_words.h"

namespace cli {

// Passing a list of one takes away the competition between ports, so a port that loses to another
// still shows the rule it fits. The bridge is tested before the adapter flag, so a choice with
// both set counts as a WchBridge.
Rule rule_of(const serialport::PortInfo& port) {
    // The rules themselves are the window's: asked of this port alone.
    const auto choice = choose_port(std::span(&port, 1));
    if (!choice) return Rule::None;
    if (choice->wch_bridge) return Rule::WchBridge;
    return choice->adapter ? Rule::Adapter : Rule::Node;
}

const char* rule_text(Rule rule) {
    switch (rule) {
        case Rule::None: return "none";
        case Rule::Node: return "USB node \"CV\"";
        case Rule::Adapter: return "serial CAN adapter";
        case Rule::WchBridge: return "WCH bridge";
    }
    return "none";
}

namespace {

// Gives the form `ls -l` uses: a character device with mode 0660 becomes "crw-rw----". The shifts
// 6, 3 and 0 pick owner, group and others. Set-id and sticky bits are not shown.
std::string mode_text(mode_t m) {
    std::string s = S_ISCHR(m) ? "c" : S_ISDIR(m) ? "d" : S_ISLNK(m) ? "l" : "-";
    const char* rwx = "rwx";
    for (int shift = 6; shift >= 0; shift -= 3) {
        for (int bit = 0; bit < 3; ++bit) s += (m & (1u << (shift + 2 - bit))) ? rwx[bit] : '-';
    }
    return s;
}

// An id without an account entry is shown as its number. The name is copied into a string because
// getpwuid may reuse its storage on the next call.
std::string user_name(uid_t uid) {
    const passwd* p = ::getpwuid(uid);
    return p ? p->pw_name : std::to_string(uid);
}

std::string group_name(gid_t gid) {
    const group* g = ::getgrgid(gid);
    return g ? g->gr_name : std::to_string(gid);
}

// The effective group is asked for separately, since getgroups need not list it. The first
// getgroups call, with size 0, only returns the count.
bool in_group(gid_t gid) {
    if (::getegid() == gid) return true;
    const int n = ::getgroups(0, nullptr);
    if (n <= 0) return false;
    std::vector<gid_t> groups(static_cast<size_t>(n));
    const int got = ::getgroups(n, groups.data());
    return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.end();
}

}  // namespace

// When stat fails, mode, owner and group stay empty, which ports_text takes as the sign to leave
// them out.
Access access_of(const std::string& device) {
    Access a;
    struct stat st {};
    if (::stat(device.c_str(), &st) != 0) {
        a.error = errno;
        a.reason = std::strerror(errno);
        return a;
    }
    a.mode = mode_text(st.st_mode);
    a.owner = user_name(st.st_uid);
    a.group = group_name(st.st_gid);
    // The kernel's own answer, for this user, with every group and access
    // list it has: the mode bits alone cannot say.
    if (::access(device.c_str(), R_OK | W_OK) != 0) {
        a.error = errno;
        a.reason = std::strerror(errno);
        if (errno == EACCES && !in_group(st.st_gid)) a.reason += ": you are not in " + a.group;
        return a;
    }
    a.may_open = true;
    // Both the read and the write bit must be set. With mode 0660, shift 3 gives 6 and passes,
    // shift 0 gives 0 and fails. These tests only word the reason; may_open is already settled.
    const auto rw = [&](int shift) { return ((st.st_mode >> shift) & 06) == 06; };
    if (::geteuid() == st.st_uid && rw(6)) {
        a.reason = "you own it";
    } else if (in_group(st.st_gid) && rw(3)) {
        a.reason = "you are in " + a.group;
    } else if (rw(0)) {
        a.reason = "open to every user";
    } else if (::geteuid() == 0) {
        a.reason = "you are root";
    } else {
        a.reason = "an access list grants it (the udev rule's access for the user at the seat)";
    }
    return a;
}

std::vector<PortReport> port_reports(std::span<const serialport::PortInfo> ports) {
    // Chosen from the full list, before the ports that are not USB are skipped below, so it may be
    // a port that gets no report.
    const auto chosen = choose_port(ports);
    std::vector<PortReport> out;
    for (const auto& p : ports) {
        if (p.kind != serialport::PortKind::Usb) continue;
        PortReport r;
        r.info = p;
        r.rule = rule_of(p);
        r.chosen = chosen && chosen->port_name == p.port_name;
        r.access = access_of(p.port_name);
        if (!r.access.may_open && r.access.error != 0) {
            // The advice for the open that would fail the same way.
            r.advice =
                link_words::open_failure_sentence(p.port_name, std::strerror(r.access.error));
        }
        out.push_back(std::move(r));
    }
    return out;
}

namespace {

// Zero-padded to four digits, so 0x00ff gives "00ff"; four digits and the terminator fit in the
// buffer.
std::string hex4(uint16_t v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04x", v);
    return buf;
}

std::string or_dash(const std::optional<std::string>& s) { return s ? *s : "-"; }

}  // namespace

std::string ports_text(std::span<const PortReport> reports) {
    std::string out;
    for (const PortReport& r : reports) {
        const auto& usb = r.info.usb;
        out += r.info.port_name + "\n";
        out += "  usb path:   " + or_dash(usb.path) + "\n";
        out += "  vendor:     " + or_dash(usb.manufacturer) + " (" + hex4(usb.vid) + ")\n";
        out += "  product:    " + or_dash(usb.product) + " (" + hex4(usb.pid) + ")\n";
        out += "  serial:     " + or_dash(usb.serial_number) + "\n";
        out += "  fits:       " + std::string(rule_text(r.rule));
        // A port that fits no rule gets no remark on being chosen, as it never was a candidate.
        if (r.rule != Rule::None)
            out += r.chosen ? ", chosen" : ", not chosen: an earlier port fits";
        out += "\n";
        out += "  may open:   " + std::string(r.access.may_open ? "yes" : "no");
        if (!r.access.mode.empty()) {
            out += " (" + r.access.mode + " " + r.access.owner + " " + r.access.group + ")";
        }
        out += ", " + r.access.reason + "\n";
        if (r.advice) out += "  advice:     " + *r.advice + "\n";
    }
    return out;
}

// One JSON object per line, so a reader can take the ports one at a time; no ports gives an empty
// string. Missing texts become null here, where ports_text prints "-".
std::string ports_json(std::span<const PortReport> reports) {
    using nlohmann::json;
    const auto text = [](const std::optional<std::string>& s) { return s ? json(*s) : json(); };
    std::string out;
    for (const PortReport& r : reports) {
        const auto& usb = r.info.usb;
        json j = {
            {"device", r.info.port_name},
            {"usb_path", text(usb.path)},
            {"vendor_id", hex4(usb.vid)},
            {"product_id", hex4(usb.pid)},
            {"vendor", text(usb.manufacturer)},
            {"product", text(usb.product)},
            {"serial", text(usb.serial_number)},
            {"rule", r.rule == Rule::None ? json() : json(rule_text(r.rule))},
            {"chosen", r.chosen},
            {"may_open", r.access.may_open},
            {"mode", r.access.mode},
            {"owner", r.access.owner},
            {"group", r.access.group},
            {"access", r.access.reason},
            {"advice", text(r.advice)},
        };
        // Indent -1 keeps the object on one line. USB strings come from the device and may not be
        // valid UTF-8; with the replace handler bad bytes become U+FFFD, where the default handler
        // would throw.
        out += j.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    }
    return out;
}

}  // namespace cli
