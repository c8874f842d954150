// Contents: the choices and the rows, one per setting; reading and writing a
// setting's member in any record; texts of values; the typed-number rule.
#include "src/settings/table.h"

#include <algorithm>
#include <array>
#include <limits>
#include <type_traits>

#include "base/contract.h"

namespace node_settings {

namespace {

using S = Setting;

// value_text() finds a choice by its value, not its position, so a list may put 1 before 0.
constexpr Choice kDynamicId[] = {{1, "ID assigned by flight controller"},
                                 {0, "ID hard-set to selected value"}};
constexpr Choice kCanFd[] = {{1, "FD mode (64-byte frames)"}, {0, "Classic mode (8-byte frames)"}};
constexpr Choice kFusedFormat[] = {{0, "DroneCAN Global Nav Solution"},
                                   {1, "A custom, simple format"}};
// A check box's row ends in the word.
constexpr Choice kTrueFalse[] = {{1, "true"}, {0, "false"}};

// Every code a node may report, by its label; code 6 is shown but cannot be chosen.
std::span<const Choice> bitrate_choices() {
    // Built once, on the first call. The returned span points into this array, so it has to be
    // static to outlive the call.
    static const auto choices = [] {
        std::array<Choice, 7> out{};
        for (uint8_t code = 0; code < out.size(); ++code) {
            const auto rate = static_cast<CanBitrate>(code);
            out[code] = {code, can_bitrate_label(rate), rate != CanBitrate::B8M};
        }
        return out;
    }();
    return choices;
}

// In the order of Setting.
std::span<const Row> table() {
    // A row's position must equal the number of its Setting, because row() and offset_in() index
    // with it; a new setting needs its row at the matching place. An empty `column` means the key
    // serves as column name, and a row without a caption shows its value text alone.
    static const Row rows[] = {
        {.setting = S::NodeId,
         .key = "node_id",
         .name = "Node id",
         .caption = "Node id: ",
         .field = &ConfigCommon::node_id,
         .range = {.min = 0, .max = 127, .fallback = 0}},
        {.setting = S::DynamicId,
         .key = "dynamic_id",
         .name = "ID assignment",
         .field = &ConfigCommon::dynamic_id,
         .choices = kDynamicId},
        {.setting = S::CanFd,
         .key = "can_fd",
         .name = "CAN protocol",
         .field = &ConfigCommon::can_fd,
         .choices = kCanFd},
        {.setting = S::CanBitrate,
         .key = "can_bitrate",
         .name = "CAN bitrate",
         .caption = "CAN bitrate: ",
         .field = &ConfigCommon::can_bitrate,
         .choices = bitrate_choices()},
        {.setting = S::GnssRatio,
         .key = "gnss_ratio",
         .name = "GNSS fix broadcast ratio",
         .caption = "GNSS fix broadcast ratio (rel to 10Hz): ",
         .field = &ConfigGnss::gnss_ratio,
         .range = {.min = 0, .max = UINT8_MAX, .fallback = 1}},
        {.setting = S::FusedRate,
         .key = "fused_rate",
         .column = "fused_rate_hz",
         .name = "Fused solution broadcast rate",
         .caption = "Fused solution broadcast rate (Hz): ",
         .field = &ConfigGnss::fused_rate,
         .range = {.min = 0, .max = UINT16_MAX, .fallback = 500}},
        {.setting = S::ImuRatio,
         .key = "imu_ratio",
         .name = "Broadcast ratio IMU",
         .caption = "Broadcast ratio IMU (rel to 1kHz): ",
         .field = &ConfigGnss::imu_ratio,
         .range = {.min = 0, .max = UINT8_MAX, .fallback = 0}},
        {.setting = S::AhrsRatio,
         .key = "ahrs_ratio",
         .name = "Broadcast ratio AHRS",
         .caption = "Broadcast ratio AHRS (rel to 1kHz): ",
         .field = &ConfigGnss::ahrs_ratio,
         .range = {.min = 0, .max = UINT8_MAX, .fallback = 0}},
        // The sensors read at 155 Hz and 32 Hz: a faster broadcast repeats readings.
        {.setting = S::MagRate,
         .key = "mag_rate",
         .column = "mag_rate_hz",
         .name = "Broadcast rate mag",
         .caption = "Broadcast rate mag (Hz): ",
         .field = &ConfigGnss::mag_rate,
         .range = {.min = 0, .max = 155, .fallback = 155}},
        {.setting = S::BaroRate,
         .key = "baro_rate",
         .column = "baro_rate_hz",
         .name = "Broadcast rate baro",
         .caption = "Broadcast rate baro (Hz): ",
         .field = &ConfigGnss::baro_rate,
         .range = {.min = 0, .max = 32, .fallback = 32}},
        {.setting = S::CustomFusedFormat,
         .key = "custom_fused_format",
         .name = "Fused position data format",
         .field = &ConfigGnss::custom_fused_format,
         .choices = kFusedFormat},
        {.setting = S::BroadcastRatio,
         .key = "broadcast_ratio",
         .name = "Broadcast ratio",
         .caption = "Broadcast ratio: ",
         .field = &ConfigRx::broadcast_ratio,
         .range = {.min = 0, .max = UINT8_MAX, .fallback = 1}},
        {.setting = S::AuxChannelCount,
         .key = "aux_channel_count",
         .name = "Number of aux channels",
         .caption = "Number of aux channels: ",
         .field = &ConfigRx::aux_channel_count,
         .range = {.min = 0, .max = 12, .fallback = 6}},
        {.setting = S::BroadcastLinkStats,
         .key = "broadcast_link_stats",
         .name = "Broadcast link stats",
         .caption = "Broadcast link stats. Since it isn't a dronecan standard packet, link stats "
                    "can cause errors in DroneCAN GUI: ",
         .field = &ConfigRx::broadcast_link_stats,
         .choices = kTrueFalse},
        {.setting = S::UartEnabled,
         .key = "uart_enabled",
         .name = "UART port",
         .caption = "Enable the UART port. This disables reception to the CAN node: ",
         .field = &ConfigRx::uart_enabled,
         .choices = kTrueFalse},
        {.setting = S::OstrelMode,
         .key = "ostrel_mode",
         .name = "Ostrel mode",
         .caption = "Use Ostrel mode. Control channel data is disabled in this mode: ",
         .field = &ConfigRx::ostrel_mode,
         .choices = kTrueFalse},
    };
    return rows;
}

// These lists decide which settings a kind has and in which order settings_of() gives them. Each
// entry must name a member of ConfigGnss or its common part: settings_text() dereferences the
// value it reads, and offset_in() requires the member to be found.
constexpr S kGnssSettings[] = {
    S::NodeId,   S::DynamicId, S::CanFd,   S::CanBitrate, S::GnssRatio,        S::FusedRate,
    S::ImuRatio, S::AhrsRatio, S::MagRate, S::BaroRate,   S::CustomFusedFormat};
constexpr S kRxSettings[] = {
    S::NodeId,          S::DynamicId,          S::CanFd,       S::CanBitrate, S::BroadcastRatio,
    S::AuxChannelCount, S::BroadcastLinkStats, S::UartEnabled, S::OstrelMode};

// The part of `record` that holds the members of `Owner`: the record itself,
// or the common part of either kind. Const when `record` is; null when none.
template <class Owner, class Record>
auto part_of(Record& record) {
    using Part = std::conditional_t<std::is_const_v<Record>, const Owner, Owner>;
    // Chosen at compile time for each pair of owner and record. For node_id in a ConfigGnss the
    // owner is ConfigCommon, so the second branch gives its common part; for mag_rate in a
    // ConfigRx neither fits and the result is null. The null is typed, so that callers can name
    // the member in every instantiation.
    if constexpr (std::is_same_v<std::remove_const_t<Record>, Owner>) {
        return static_cast<Part*>(&record);
    } else if constexpr (std::is_same_v<Owner, ConfigCommon> && requires { record.common; }) {
        return static_cast<Part*>(&record.common);
    } else {
        return static_cast<Part*>(nullptr);
    }
}

// Calls `f` with the member `field` names in `record`; false when the record
// has no such member.
template <class Record, class F>
bool with_member(const Field& field, Record& record, F&& f) {
    // The variant holds one pointer to member, and the lambda deduces the member's type and owning
    // record from it. This lets a single row serve the common record and both kinds, with `f`
    // called on the real member, const when the record is.
    return std::visit(
        [&]<class T, class Owner>(T Owner::*member) {
            auto* part = part_of<Owner>(record);
            if (!part) return false;
            f(part->*member);
            return true;
        },
        field);
}

template <class T>
uint32_t to_number(T v) {
    // Flags become exactly 1 or 0; numbers and enums keep their numeric value. Every setting can
    // thus be compared and printed as a uint32_t.
    if constexpr (std::is_same_v<T, bool>) {
        return v ? 1u : 0u;
    } else {
        return static_cast<uint32_t>(v);
    }
}

template <class T>
T from_number(uint32_t v) {
    if constexpr (std::is_same_v<T, bool>) {
        return v != 0;
    } else {
        // The cast does not check the range: 256 written to a uint8_t member would become 0.
        // Callers must hold the value to what the member can store beforehand, for which
        // field_max() gives the limit.
        return static_cast<T>(v);
    }
}

template <class Record>
std::optional<uint32_t> get(const Row& row, const Record& record) {
    // Stays empty when the record has no such member, since with_member() then never calls the
    // lambda.
    std::optional<uint32_t> out;
    with_member(row.field, record, [&](const auto& member) { out = to_number(member); });
    return out;
}

template <class Record>
bool set(const Row& row, Record& record, uint32_t value) {
    // The result tells whether the member exists, not whether the value changed or fitted.
    return with_member(row.field, record,
                       [&]<class T>(T& member) { member = from_number<T>(value); });
}

// Where the setting's member sits in a `Record`: its wire order.
template <class Record>
size_t offset_in(Setting s) {
    // Only addresses within this default record are used, never its values. One static object per
    // record type is enough, as the offsets are the same in every instance.
    static const Record probe{};
    const void* at = nullptr;
    with_member(table()[static_cast<size_t>(s)].field, probe,
                [&](const auto& member) { at = &member; });
    // Fails when a setting is listed for a kind whose record lacks its member; without this check
    // the subtraction below would start from a null pointer.
    NW_REQUIRE(at != nullptr);
    return static_cast<size_t>(static_cast<const char*>(at) -
                               reinterpret_cast<const char*>(&probe));
}

// Sorts a copy by where the members lie in the record, leaving the list that settings_of() shows
// in its own order. Moving a member within its record therefore changes this order without any
// edit here.
template <class Record, size_t N>
std::array<Setting, N> in_record_order(const Setting (&settings)[N]) {
    std::array<Setting, N> out;
    std::copy(std::begin(settings), std::end(settings), out.begin());
    std::stable_sort(out.begin(), out.end(), [](Setting a, Setting b) {
        return offset_in<Record>(a) < offset_in<Record>(b);
    });
    return out;
}

}  // namespace

std::span<const Setting> settings_in_record_order(const Config& config) {
    // Both orders are worked out on the first call and kept, because the returned spans point into
    // these arrays. The record's values play no part, only its kind.
    static const auto gnss = in_record_order<ConfigGnss>(kGnssSettings);
    static const auto rx = in_record_order<ConfigRx>(kRxSettings);
    return std::visit(Overloaded{
                          [](std::monostate) { return std::span<const Setting>{}; },
                          [](const ConfigGnss&) { return std::span<const Setting>{gnss}; },
                          [](const ConfigRx&) { return std::span<const Setting>{rx}; },
                      },
                      config);
}

// For example, mag_rate has the column "mag_rate_hz", while node_id has none of its own and uses
// its key.
std::string_view column_name(const Row& row) { return row.column.empty() ? row.key : row.column; }

const Row& row(Setting s) {
    const Row& r = table()[static_cast<size_t>(s)];
    // Catches a table whose rows have fallen out of step with the enum, which would otherwise read
    // and write the wrong member under a setting's name.
    NW_REQUIRE(r.setting == s);
    return r;
}

// No record gives an empty span, so loops over the settings simply do nothing. The spans view
// constant arrays and stay valid after `config` is gone.
std::span<const Setting> settings_of(const Config& config) {
    return std::visit(Overloaded{
                          [](std::monostate) { return std::span<const Setting>{}; },
                          [](const ConfigGnss&) { return std::span<const Setting>{kGnssSettings}; },
                          [](const ConfigRx&) { return std::span<const Setting>{kRxSettings}; },
                      },
                      config);
}

// Empty in two cases: there is no record, or the record's kind lacks the setting, as when mag_rate
// is asked of a ConfigRx.
std::optional<uint32_t> value_in(const Row& row, const Config& config) {
    return std::visit(Overloaded{
                          [](std::monostate) -> std::optional<uint32_t> { return std::nullopt; },
                          [&](const auto& record) { return get(row, record); },
                      },
                      config);
}
// The overloads for single records go through the same get(), so a row reads alike whether or not
// its record is wrapped in a Config. A bare ConfigCommon yields only the common settings.
std::optional<uint32_t> value_in(const Row& row, const ConfigCommon& record) {
    return get(row, record);
}
std::optional<uint32_t> value_in(const Row& row, const ConfigGnss& record) {
    return get(row, record);
}
std::optional<uint32_t> value_in(const Row& row, const ConfigRx& record) {
    return get(row, record);
}

// Changes nothing and returns false when there is no record or its kind lacks the member. The
// value is stored without a check against the row's range or choices.
bool set_in(const Row& row, Config& config, uint32_t value) {
    return std::visit(Overloaded{
                          [](std::monostate) { return false; },
                          [&](auto& record) { return set(row, record, value); },
                      },
                      config);
}
bool set_in(const Row& row, ConfigCommon& record, uint32_t value) {
    return set(row, record, value);
}
bool set_in(const Row& row, ConfigGnss& record, uint32_t value) { return set(row, record, value); }
bool set_in(const Row& row, ConfigRx& record, uint32_t value) { return set(row, record, value); }

uint32_t field_max(const Row& row) {
    return std::visit(
        []<class T, class Owner>(T Owner::*) -> uint32_t {
            // numeric_limits is not specialised for enums and would give a zero value, so the
            // limit is taken from the underlying type. The result is what the member can store,
            // which may be more than the choices offer; for a flag it is 1.
            if constexpr (std::is_enum_v<T>) {
                return std::numeric_limits<std::underlying_type_t<T>>::max();
            } else {
                return std::numeric_limits<T>::max();
            }
        },
        row.field);
}

std::string value_text(const Row& row, uint32_t value) {
    // Rows of plain numbers have no choices, so the search ends at once and the digits are used.
    // The same happens for a value no choice has: a bitrate code of 9 reads "9".
    const auto choice = std::find_if(row.choices.begin(), row.choices.end(),
                                     [&](const Choice& c) { return c.value == value; });
    return choice != row.choices.end() ? std::string(choice->text) : std::to_string(value);
}

std::string row_text(const Row& row, uint32_t value) {
    return std::string(row.caption) + value_text(row, value);
}

std::optional<uint32_t> parse_unsigned(std::string_view text, uint32_t max) {
    // One leading plus is accepted, so "+5" gives 5. A plus alone is left empty and refused, and
    // in "++5" the second plus fails as a non-digit. Spaces and minus signs are refused too.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    // Before each step v is at most `max`, so v * 10 + 9 fits easily in 64 bits. With max 255,
    // "256" goes 2, 25, 256 and is refused at the last digit, while leading zeros do no harm:
    // "0005" gives 5.
    uint64_t v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<uint64_t>(c - '0');
        // Checked per digit so that long inputs cannot wrap around.
        if (v > max) return std::nullopt;
    }
    return static_cast<uint32_t>(v);
}

uint32_t typed_value(std::string_view typed, const Range& range, uint32_t field_max) {
    // Text that is no number, or is more than the member can hold, becomes the fallback; a number
    // that fits the member but not the range goes to the nearest end. With range 0 to 12, fallback
    // 6 and field_max 255, "20" gives 12, but "300" and an empty entry give 6.
    const uint32_t v = parse_unsigned(typed, field_max).value_or(range.fallback);
    return std::clamp(v, range.min, range.max);
}

uint32_t entry_value(const Row& row, std::string_view typed) {
    // Typing always yields a value within the row's range, unlike a paste, which refuses what lies
    // outside it and keeps the edited value.
    return typed_value(typed, row.range, field_max(row));
}

}  // namespace node_settings
