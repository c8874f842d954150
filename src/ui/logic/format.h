// Texts, colours and numbers that the panels show, as pure functions.
//
// Nothing here knows about the GUI toolkit, so every rule the window follows can
// be checked in a plain unit test; the panels only place what these return.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "maths/quaternion.h"
#include "src/core/link.h"
#include "src/records/config.h"
#include "src/records/types.h"
#include "src/records/units.h"
#include "src/words/link_words.h"

namespace ui_format {

// An opaque colour, red-green-blue.
struct Rgb {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    bool operator==(const Rgb&) const = default;
};

inline constexpr Rgb kWhite{255, 255, 255};
inline constexpr Rgb kLightYellow{255, 255, 224};
inline constexpr Rgb kLightGreen{144, 238, 144};
inline constexpr Rgb kLightRed{255, 128, 128};
inline constexpr Rgb kRed{255, 0, 0};
inline constexpr Rgb kGold{255, 215, 0};
inline constexpr Rgb kBlack{0, 0, 0};
inline constexpr Rgb kOrange{220, 120, 10};
// Things the user should look at: a port that cannot be used, unsaved edits.
inline constexpr Rgb kWarning{255, 190, 70};

// ---- GNSS readings --------------------------------------------------------

// Degrees, minutes and seconds of a coordinate in 1e-8 degree, e.g. "45° 30' 45.0s".
// South and west truncate toward zero, so every part carries the sign and the
// parts add up to the coordinate: "-123° -27' -24.4s".
std::string dms_text(int64_t e8_degrees);
std::string altitude_text(float metres);        // "123.4"
std::string pressure_kpa_text(float pascals);   // "101.325"
std::string whole_degrees_text(float radians);  // "-0°", "45°"

struct AttitudeTexts {
    std::string pitch;
    std::string roll;
    std::string yaw;
};
AttitudeTexts attitude_texts(const Quaternion& attitude);

// The status words are sensor_status_text (src/records/units.h).
Rgb sensor_status_colour(SensorStatus status, bool warn_only);

// ---- header and configuration texts ---------------------------------------

// "Device connected: GNSS", "Device connected: Control receiver", or empty
// while the node's configuration has not arrived.
std::string_view device_kind_text(const Config& config);
std::string_view connection_text(bool adapter);
// The kind alone: "GNSS", "Control receiver"; empty for none.
std::string_view node_kind_text(const Config& config);

// The sentences about ports and the link, said alike by nodeward-cli.
using link_words::failing_port_line;
using link_words::open_failure_line;
using link_words::open_failure_sentence;
using link_words::silent_port_line;
using link_words::unclaimed_wch_line;

// ---- history ----------------------------------------------------------------

// The caption of a plot: "Altitude (m): 412.3 (min 410.9, max 413.2)", with
// `decimals` decimals; "Altitude (m): no data yet" before the first sample.
std::string plot_caption(std::string_view name, bool has_data, float current, float min, float max,
                         int decimals);

// ---- receiver -------------------------------------------------------------

// Fill of a main channel bar: 172..1811 maps onto 0..1.
float main_bar_fraction(uint16_t value);
// Aux channels are switches: the whole 64-wide step the value is in (0 for 0..63,
// 1 for 64..127, up to 1023). Not a fraction: the bar shows it clamped, so any
// step above 0 fills it.
float aux_bar_step(uint16_t value);
// What a bar actually draws.
float clamp_fraction(float f);

Rgb rssi_colour(uint8_t magnitude);
Rgb quality_colour(uint8_t quality);

struct LinkColumn {
    std::string_view name;
    std::string value;
    std::optional<Rgb> colour;  // none: the plain text colour
};
// The nine columns of the link statistics row, left to right.
struct LinkColumns {
    LinkColumn columns[9];
};
LinkColumns link_columns(const LinkStats& stats);
// Space before column `index` (0-based, 1..8) of the link statistics row.
float link_column_gap(int index);

}  // namespace ui_format
