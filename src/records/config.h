// Node configuration records and their wire forms, and `Config`, the
// configuration of whichever node is attached.
//
// Plain values: decoders read the caller's bytes and keep no reference to
// them; nothing here does I/O or holds state. Callable from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <variant>

#include "usb_messages/usb_messages.h"

// CAN bitrate as its one-byte wire code, ascending rate.
enum class CanBitrate : uint8_t {
    B250K = 0,
    B500K = 1,
    B1M = 2,
    B2M = 3,
    B4M = 4,
    B5M = 5,
    B8M = 6,
};

// The code for a wire byte; codes outside 0..6 read as 1 M.
CanBitrate can_bitrate_from_code(uint8_t code);
std::string_view can_bitrate_label(CanBitrate rate);

// The four CAN settings that open every node configuration payload.
struct ConfigCommon {
    uint8_t node_id = 0;
    bool dynamic_id = false;
    bool can_fd = false;
    CanBitrate can_bitrate = CanBitrate::B1M;

    static constexpr size_t kSize = 4;
    // Needs at least four bytes.
    static ConfigCommon from_bytes(std::span<const uint8_t> b);
    std::array<uint8_t, kSize> to_bytes() const;
    bool operator==(const ConfigCommon&) const = default;
};

struct ConfigGnss {
    ConfigCommon common;
    uint8_t gnss_ratio = 0;
    uint16_t fused_rate = 0;  // little-endian on the wire
    uint8_t baro_rate = 0;
    uint8_t mag_rate = 0;
    uint8_t imu_ratio = 0;
    uint8_t ahrs_ratio = 0;
    bool custom_fused_format = false;

    static constexpr size_t kSize = 12;
    // Needs at least twelve bytes; later bytes are ignored.
    static ConfigGnss from_bytes(std::span<const uint8_t> b);
    std::array<uint8_t, kSize> to_bytes() const;
    bool operator==(const ConfigGnss&) const = default;
};

struct ConfigRx {
    ConfigCommon common;
    uint8_t broadcast_ratio = 0;
    uint8_t aux_channel_count = 0;
    bool broadcast_link_stats = false;
    bool uart_enabled = false;
    bool ostrel_mode = false;

    static constexpr size_t kSize = 9;
    // Needs at least nine bytes; later bytes are ignored.
    static ConfigRx from_bytes(std::span<const uint8_t> b);
    std::array<uint8_t, kSize> to_bytes() const;
    bool operator==(const ConfigRx&) const = default;
};

// Each configuration is exactly the payload of the answer and of the save
// message that carry it.
static_assert(ConfigGnss::kSize == usb_messages::payload_size(usb_messages::MsgType::ConfigGnss));
static_assert(ConfigGnss::kSize ==
              usb_messages::payload_size(usb_messages::MsgType::SaveConfigGnss));
static_assert(ConfigRx::kSize == usb_messages::payload_size(usb_messages::MsgType::ConfigRx));
static_assert(ConfigRx::kSize == usb_messages::payload_size(usb_messages::MsgType::SaveConfigRx));

// The attached node's configuration: none yet, a GNSS node's or a receiver's.
// Code that acts on the kind uses std::visit with an Overloaded set of one
// lambda per alternative, so that a forgotten alternative does not compile.
using Config = std::variant<std::monostate, ConfigGnss, ConfigRx>;

// A visitor made of lambdas, one per alternative.
template <class... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

// The configuration an answer that passed the check carries.
Config config_from_answer(const usb_messages::ConfigAnswer& answer);

inline bool is_none(const Config& c) { return std::holds_alternative<std::monostate>(c); }
inline bool same_kind(const Config& a, const Config& b) { return a.index() == b.index(); }

// Keeps `config_edit` in step with what the node reports: the first
// configuration is copied, and so is one of the other kind (the old edits
// cannot apply to another kind of node). Edits survive answers of the same
// kind. Returns true when `config_edit` changed.
bool adopt_config(Config& config_edit, const Config& config);
// The same, keeping the edits of a kind that leaves in `aside` and giving
// them back when a node of that kind answers again (a GNSS node swapped for a
// receiver for a moment and back keeps the user's unsaved GNSS edits).
bool adopt_config(Config& config_edit, const Config& config, Config& aside);
