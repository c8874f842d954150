// Which of the fitting ports the link is on: the user's choice among several
// nodes, kept for the run, and the other ports the window can offer.
//
// The link asks this part for a port to open and tells it which port it is on;
// it lists the ports again now and then while a port is open, goes back to
// the chosen port when that is plugged in again, and keeps the other fitting
// ports for the window (published beside the link's view of the node).
//
// One thread (the link's).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/fixed_text.h"
#include "shared/serial_interface.h"

// A port as the window names it and a switch finds it again: its device path
// and udev's ID_PATH. An ID_PATH too long to keep whole
// is left empty (a cut one would name no port), and the device path serves.
struct PortAddress {
    FixedText<64> device;    // cut if longer
    FixedText<128> id_path;  // empty: none
    bool operator==(const PortAddress&) const = default;
};

// The ports the discovery rules accept besides the one the link is on (or
// tries), in list order, as of the last listing (once a second at most while
// a port is open). One node: none.
struct OtherPorts {
    static constexpr size_t kShown = 4;
    std::array<PortAddress, kShown> ports{};
    uint8_t count = 0;    // entries of `ports` in use
    uint16_t beyond = 0;  // further fitting ports that `ports` had no room for
    // The port the link is on (or tries), when it was listed (empty device: none).
    PortAddress current{};
    // That port is the one the user switched to.
    bool chosen = false;
    // The latest switch found its port gone, and the link stayed where it was:
    // that port (an empty device: no such switch). Cleared by the next switch,
    // or when the port is listed again.
    PortAddress missed{};

    bool operator==(const OtherPorts&) const = default;
};

// While a port is open, the link lists the ports again this often at most.
inline constexpr auto kListInterval = std::chrono::seconds(1);

class PortChooser {
  public:
    // Lists, chooses and opens a port; an empty interface when none. When the
    // interface carries a finder, the chooser also names the other ports that
    // fit and can switch to one of them; without one it knows only this port.
    using Connector = std::function<SerialInterface()>;

    explicit PortChooser(Connector connect) : connect_(std::move(connect)) {}

    // Opens the chosen port while it fits, else what the connector chooses.
    SerialInterface open(Instant now);
    // Opens `choice`, a port of the latest listing.
    SerialInterface open(const PortChoice& choice) { return finder_->open(choice); }

    // The user switches to `target` while the link is on `current` (empty:
    // none): the port to go to, chosen from now on; nothing when the link
    // stays where it is (already there, or the target is gone, which
    // `others().missed` then says).
    std::optional<PortChoice> switch_to(const PortAddress& target, std::string_view current,
                                        Instant now);
    // The port switch_to() gave vanished before it opened: as good as gone.
    void switch_failed(const PortAddress& target, std::string_view current);

    // While the link is on `current`, lists again once the last listing is
    // kListInterval old: the chosen port, when it is back and the link is
    // elsewhere, to go back to.
    std::optional<PortChoice> list_again(Instant now, std::string_view current);

    // The other ports, now that the link is on (or tried) `current`.
    void note(std::string_view current);
    const OtherPorts& others() const { return others_; }

    // Where `port` is: its USB socket (ID_PATH) when the listing has one,
    // else its path.
    std::string socket_of(std::string_view port) const;

  private:
    Connector connect_;
    std::shared_ptr<PortFinder> finder_;  // from the latest connection that had one
    std::vector<PortChoice> fitting_;     // as last listed
    Instant listed_at_{};
    std::optional<PortWish> wish_;  // the user's choice, for the run
    OtherPorts others_;
};
