/*
 * Keeps the link on the port the user chose and gathers what the window shows of the other fitting
 * ones. Opening and relisting refresh one shared listing; switching matches its target against
 * that listing, and note() rebuilds the published view from it. A port returned by a switch or a
 * relisting is not open yet: the caller opens it, then reports back through note() or, for a
 * failed switch, switch_failed().
 */
#include "shared/port_chooser.h"

namespace {

PortAddress address_of(const PortChoice& port) {
    PortAddress address;
    address.device = port.port_name;
    if (port.id_path.size() < address.id_path.size()) address.id_path = port.id_path;
    return address;
}

PortWish wish_of(const PortAddress& address) {
    return PortWish{address.id_path.str(), address.device.str()};
}

}  // namespace

SerialInterface PortChooser::open(Instant now) {
    SerialInterface si;
    if (wish_ && finder_) {
        std::vector<PortChoice> fitting = finder_->list();
        if (const auto at = pick_port(fitting, &*wish_)) si = finder_->open(fitting[*at]);
        si.report.fitting = std::move(fitting);
    } else {
        si = connect_();
        // A connection that brings no finder leaves the earlier one in place.
        if (si.finder) finder_ = si.finder;
    }
    fitting_ = std::move(si.report.fitting);
    si.report.fitting.clear();
    listed_at_ = now;
    return si;
}

std::optional<PortChoice> PortChooser::switch_to(const PortAddress& target,
                                                 std::string_view current, Instant now) {
    others_.missed = PortAddress{};
    if (finder_) {
        fitting_ = finder_->list();
        listed_at_ = now;
    }
    const auto at = find_wished(fitting_, wish_of(target));
    if (!at) {
        // Gone since the window saw it: stay on the port we are on.
        note(current);
        others_.missed = target;
        return std::nullopt;
    }
    const PortChoice choice = fitting_[*at];
    // The wish takes its strings from the listing, not from target, whose device text may have
    // been cut.
    wish_ = PortWish{choice.id_path, choice.port_name};
    if (!current.empty() && current == choice.port_name) {
        note(current);  // already there; from now on by choice
        return std::nullopt;
    }
    return choice;
}

void PortChooser::switch_failed(const PortAddress& target, std::string_view current) {
    wish_.reset();
    note(current);
    // Set after note(), which would drop it again while the last listing still holds the vanished
    // port.
    others_.missed = target;
}

std::optional<PortChoice> PortChooser::list_again(Instant now, std::string_view current) {
    if (!finder_ || now - listed_at_ < kListInterval) return std::nullopt;
    fitting_ = finder_->list();
    listed_at_ = now;
    if (wish_) {
        // The chosen port is back (plugged in again): go back to it.
        const auto at = find_wished(fitting_, *wish_);
        // Device paths are compared here, so a chosen socket whose device came back under a new
        // node is opened again.
        if (at && fitting_[*at].port_name != current) return fitting_[*at];
    }
    note(current);
    return std::nullopt;
}

// With seven fitting ports and current among them, four go into ports and beyond becomes 2. An
// empty current sets no port aside.
void PortChooser::note(std::string_view current) {
    const PortAddress missed = others_.missed;
    others_ = OtherPorts{};
    for (const PortChoice& choice : fitting_) {
        if (!current.empty() && choice.port_name == current) {
            others_.current = address_of(choice);
            others_.chosen = wish_ && is_wished(choice, *wish_);
        } else if (others_.count < OtherPorts::kShown) {
            others_.ports[others_.count++] = address_of(choice);
        } else if (others_.beyond < UINT16_MAX) {
            ++others_.beyond;
        }
    }
    if (!find_wished(fitting_, wish_of(missed))) others_.missed = missed;
}

std::string PortChooser::socket_of(std::string_view port) const {
    for (const PortChoice& c : fitting_) {
        if (c.port_name == port && !c.id_path.empty()) return c.id_path;
    }
    return std::string(port);
}
