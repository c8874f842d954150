/*
 * Turns raw readings, statuses and link numbers into the strings, colours and fractions that get
 * drawn. Each function works from its arguments alone and keeps no state, so calls may come in any
 * order. Decimals are printed into fixed buffers and returned as owned strings, while fixed
 * wordings come back as views of literals. link_columns gathers the receiver's values into one row
 * and takes its tints from rssi_colour and quality_colour.
 */
#include "src/ui/logic/format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "maths/angles.h"

namespace ui_format {

namespace {

// Converting a double outside the integer's range is undefined in C++, so both ends are tested
// before the cast: as int8_t, 300.0 gives 127 and -300.0 gives -128.
template <class Int>
Int saturate(double v) {
    if (v >= static_cast<double>(std::numeric_limits<Int>::max()))
        return std::numeric_limits<Int>::max();
    if (v <= static_cast<double>(std::numeric_limits<Int>::min()))
        return std::numeric_limits<Int>::min();
    return static_cast<Int>(v);  // truncates toward zero
}

// `fmt` is one of our own display formats, each taking one double.
std::string printf_text(const char* fmt, double v) {
    char buf[64];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(buf, sizeof buf, fmt, v);
#pragma GCC diagnostic pop
    return buf;
}

}  // namespace

std::string dms_text(int64_t e8_degrees) {
    const double v = units_to_degrees(e8_degrees);
    const int16_t degrees = saturate<int16_t>(std::trunc(v));
    // fmod keeps the sign of its left side, which is how minutes and seconds come out negative for
    // south and west. For -123.45678 it leaves -0.45678, times 60 is -27.4068, and the remaining
    // -0.4068 times 60 prints as -24.4.
    const double m = std::fmod(v, 1.0) * 60.0;
    const int8_t minutes = saturate<int8_t>(std::trunc(m));
    const float seconds = static_cast<float>(std::fmod(m, 1.0) * 60.0);
    char sec[32];
    std::snprintf(sec, sizeof sec, "%.1f", static_cast<double>(seconds));
    // A southern or western value just short of a whole minute would otherwise
    // read "-0.0", a sign on nothing; the degrees and minutes show zero unsigned too.
    std::string_view sec_text = sec;
    if (sec_text == "-0.0") sec_text = "0.0";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d° %d' %.*ss", degrees, minutes,
                  static_cast<int>(sec_text.size()), sec_text.data());
    return buf;
}

std::string altitude_text(float metres) { return printf_text("%.1f", metres); }

std::string pressure_kpa_text(float pascals) { return printf_text("%.3f", pressure_kpa(pascals)); }

// Halves go away from zero in round(), before %.0f can apply its own rule: 44.5 becomes 45, where
// printf alone would give 44.
std::string whole_degrees_text(float radians) {
    // round() keeps the sign of a negative value that rounds to zero, which %.0f prints.
    const float degrees = std::round(radians * kDegreesPerRadian);
    return printf_text("%.0f", degrees) + "°";
}

AttitudeTexts attitude_texts(const Quaternion& attitude) {
    const EulerAngles e = attitude.to_euler();
    return AttitudeTexts{whole_degrees_text(e.pitch), whole_degrees_text(e.roll),
                         whole_degrees_text(e.yaw)};
}

Rgb sensor_status_colour(SensorStatus status, bool warn_only) {
    switch (status) {
        case SensorStatus::Pass: return kLightGreen;
        case SensorStatus::CalibrationProblem: return kLightRed;
        case SensorStatus::NotConnected: return warn_only ? kLightRed : kRed;
    }
    return kRed;
}

std::string_view device_kind_text(const Config& config) {
    // There is no catch-all lambda, so a new alternative in Config stops this from compiling until
    // it gets a text. The views point at literals and stay valid after the config is gone.
    return std::visit(
        Overloaded{
            [](std::monostate) -> std::string_view { return ""; },
            [](const ConfigGnss&) -> std::string_view { return "Device connected: GNSS"; },
            [](const ConfigRx&) -> std::string_view {
                return "Device connected: Control receiver";
            },
        },
        config);
}

std::string_view node_kind_text(const Config& config) {
    return std::visit(Overloaded{
                          [](std::monostate) -> std::string_view { return ""; },
                          [](const ConfigGnss&) -> std::string_view { return "GNSS"; },
                          [](const ConfigRx&) -> std::string_view { return "Control receiver"; },
                      },
                      config);
}

std::string_view connection_text(bool adapter) {
    return adapter ? "Connection: serial CAN" : "Connection: USB";
}

std::string plot_caption(std::string_view name, bool has_data, float current, float min, float max,
                         int decimals) {
    std::string out(name);
    if (!has_data) return out + ": no data yet";
    char buf[96];
    std::snprintf(buf, sizeof buf, ": %.*f (min %.*f, max %.*f)", decimals,
                  static_cast<double>(current), decimals, static_cast<double>(min), decimals,
                  static_cast<double>(max));
    return out + buf;
}

float main_bar_fraction(uint16_t value) {
    // Below 172 the subtraction would go negative. Inside the range 992 gives 820 / 1639, about
    // 0.5, and anything above 1811 is held at 1.
    if (value < 172) return 0.0f;
    return static_cast<float>(std::min<uint16_t>(value, 1811) - 172) / 1639.0f;
}

// The division is done on integers before the cast: 127 / 64 is 1, not 1.98.
float aux_bar_step(uint16_t value) { return static_cast<float>(value / 64); }

float clamp_fraction(float f) { return std::clamp(f, 0.0f, 1.0f); }

Rgb rssi_colour(uint8_t magnitude) {
    // A larger magnitude is a weaker signal: 50 is green, 51 to 70 yellow, 71 and up red.
    if (magnitude < 51) return kLightGreen;
    if (magnitude <= 70) return kLightYellow;
    return kLightRed;
}

Rgb quality_colour(uint8_t quality) {
    // Values over 100 match neither band and come out red, as do those below 70.
    if (quality >= 95 && quality <= 100) return kLightGreen;
    if (quality >= 70 && quality <= 94) return kLightYellow;
    return kLightRed;
}

LinkColumns link_columns(const LinkStats& s) {
    const auto num = [](int v) { return std::to_string(v); };
    return LinkColumns{{
        {"Uplink RSSI 1 (dBm)", rssi_dbm_text(s.uplink_rssi_1), rssi_colour(s.uplink_rssi_1)},
        {"Uplink RSSI 2", rssi_dbm_text(s.uplink_rssi_2), rssi_colour(s.uplink_rssi_2)},
        {"Link qual", num(s.uplink_link_quality), quality_colour(s.uplink_link_quality)},
        {"Uplink SNR", num(s.uplink_snr), std::nullopt},
        {"RF mode", num(s.rf_mode), std::nullopt},
        {"Uplink Tx pwr", std::string(tx_power_text(s.uplink_tx_power)), std::nullopt},
        {"Downlink RSSI", num(s.downlink_rssi), std::nullopt},
        {"Downlink link qual", num(s.downlink_link_quality),
         quality_colour(s.downlink_link_quality)},
        {"Downlink SNR", num(s.downlink_snr), std::nullopt},
    }};
}

// Index 5 is "Uplink Tx pwr" in the order link_columns builds, so moving a column there means
// changing the number here.
float link_column_gap(int index) { return index == 5 ? 26.0f : 16.0f; }

}  // namespace ui_format
