// The node's settings, one row each: how the window and the settings text name
// a setting, what its control accepts, and which member of a configuration
// holds it. The panels draw their rows from it, and the unsaved count, the save
// check and copy and paste read it, so a caption, a range or a choice is
// written once. No GUI: a program without a window reads the same rows.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "src/records/config.h"

namespace node_settings {

// Every setting of either kind of node, common ones first.
enum class Setting : uint8_t {
    NodeId,
    DynamicId,
    CanFd,
    CanBitrate,
    GnssRatio,
    FusedRate,
    ImuRatio,
    AhrsRatio,
    MagRate,
    BaroRate,
    CustomFusedFormat,
    BroadcastRatio,
    AuxChannelCount,
    BroadcastLinkStats,
    UartEnabled,
    OstrelMode,
};

// The member that holds a setting: in the part both kinds of configuration
// share, or in one kind's own record.
using Field =
    std::variant<uint8_t ConfigCommon::*, bool ConfigCommon::*, CanBitrate ConfigCommon::*,
                 uint8_t ConfigGnss::*, uint16_t ConfigGnss::*, bool ConfigGnss::*,
                 uint8_t ConfigRx::*, bool ConfigRx::*>;

// What a number's entry takes: values from `min` to `max`, and `fallback` for
// a text that is no number its field can hold (an emptied entry).
struct Range {
    uint32_t min = 0;
    uint32_t max = 0;
    uint32_t fallback = 0;
};

// One value of a setting with choices.
struct Choice {
    uint32_t value;         // a flag's 0 or 1, a bitrate's code
    std::string_view text;  // as the window shows it
    // A value a node may hold and the window shows, but does not offer.
    bool offered = true;
};

struct Row {
    Setting setting;
    std::string_view key;  // in the settings text: "node_id"
    // The column of the recording's CSV export and of `nodeward-cli watch`
    // where it is not the key: the key with the value's unit ("fused_rate_hz").
    std::string_view column = {};
    std::string_view name;  // in a list of settings: "Node id"
    // Before the stored value's text on the setting's row: "Node id: ". Empty
    // where a choice's text says it all ("ID hard-set to selected value").
    std::string_view caption = {};
    Field field;
    Range range = {};                      // a number's entry
    std::span<const Choice> choices = {};  // in the window's order; empty for a number
};

const Row& row(Setting s);

// The settings a configuration of this kind has, in the window's order;
// empty for none.
std::span<const Setting> settings_of(const Config& config);
// The same settings in the order the kind's record holds them (its wire
// order): the order of the configuration's columns in the CSV tables.
std::span<const Setting> settings_in_record_order(const Config& config);
// The setting's column name in the CSV tables: `column`, else the key.
std::string_view column_name(const Row& row);

// ---- values ----------------------------------------------------------------
// A setting's value as a number: a flag 0 or 1, the bitrate its code. Nothing
// when the record does not hold that setting.

std::optional<uint32_t> value_in(const Row& row, const Config& config);
std::optional<uint32_t> value_in(const Row& row, const ConfigCommon& record);
std::optional<uint32_t> value_in(const Row& row, const ConfigGnss& record);
std::optional<uint32_t> value_in(const Row& row, const ConfigRx& record);
// Writes a value the caller has held to the row's range or choices (or read
// from a record); false when the record does not hold that setting.
bool set_in(const Row& row, Config& config, uint32_t value);
bool set_in(const Row& row, ConfigCommon& record, uint32_t value);
bool set_in(const Row& row, ConfigGnss& record, uint32_t value);
bool set_in(const Row& row, ConfigRx& record, uint32_t value);

// The largest number the setting's member can hold. A node may hold more than
// the entry offers, and the entry is as wide as the member's largest value.
uint32_t field_max(const Row& row);

// ---- texts -----------------------------------------------------------------

// The window's text for a value: a choice's text, or the number.
std::string value_text(const Row& row, uint32_t value);
// The stored value's text on the setting's row: caption and value.
std::string row_text(const Row& row, uint32_t value);

// ---- typed numbers ---------------------------------------------------------

// Decimal text of an unsigned number no larger than `max`: ASCII digits with an
// optional leading "+", at least one digit. Anything else gives nothing.
std::optional<uint32_t> parse_unsigned(std::string_view text, uint32_t max);
// The value an entry takes when its text is edited to `typed`: the number, or
// the fallback when the text is no number up to `field_max`, then held to
// [min, max].
uint32_t typed_value(std::string_view typed, const Range& range, uint32_t field_max);
// The same for a number setting's own entry.
uint32_t entry_value(const Row& row, std::string_view typed);

}  // namespace node_settings
