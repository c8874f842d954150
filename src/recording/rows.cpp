// Contents: the tables' names and columns; the values of each kind of record;
// the CSV and JSON writers of a value, a header and a row.
#include "src/recording/rows.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <type_traits>
#include <vector>

#include "base/contract.h"
#include "maths/angles.h"
#include "src/records/units.h"
#include "src/settings/table.h"

namespace recording {

namespace {

// Turns decoded messages into rows of typed values, and rows into CSV or JSON text. A row_values()
// overload takes the two time cells from begin() and adds the rest in its table's column order;
// append_csv_row() and json_line() then walk the cells in that order. Cells and names from
// csv_columns() are matched by position alone, so a column list and the code that fills its rows
// must change together. JSON takes floats and times from their CSV text, so both formats show the
// same digits. The only state kept is the lists built from the settings table, each made on first
// use.
constexpr std::string_view kStatusColumns[] = {"time_s", "utc", "imu", "baro", "gnss", "mag"};
constexpr std::string_view kReadingsColumns[] = {
    "time_s",       "utc",           "roll_deg",    "pitch_deg",    "yaw_deg",
    "latitude_deg", "longitude_deg", "altitude_m",  "pressure_kpa", "quaternion_w",
    "quaternion_x", "quaternion_y",  "quaternion_z"};
// ch1 to ch16 must match the size of ChannelData's array, since the row gets one cell per element
// of it.
constexpr std::string_view kChannelColumns[] = {
    "time_s", "utc", "control_link", "ch1",  "ch2",  "ch3",  "ch4",  "ch5",  "ch6", "ch7",
    "ch8",    "ch9", "ch10",         "ch11", "ch12", "ch13", "ch14", "ch15", "ch16"};
constexpr std::string_view kLinkStatsColumns[] = {"time_s",
                                                  "utc",
                                                  "uplink_rssi_1_dbm",
                                                  "uplink_rssi_2_dbm",
                                                  "uplink_link_quality",
                                                  "uplink_snr",
                                                  "rf_mode",
                                                  "uplink_tx_power",
                                                  "uplink_tx_power_code",
                                                  "downlink_rssi",
                                                  "downlink_link_quality",
                                                  "downlink_snr"};

// The time columns, then one column per setting of the kind, in record order.
std::vector<std::string_view> config_columns(const Config& kind) {
    std::vector<std::string_view> out = {"time_s", "utc"};
    // config_row() walks the same settings_in_record_order(), which is what keeps each name above
    // its value. The list holds views and csv_columns() keeps it in a static, so the names must
    // live as long as the program.
    for (node_settings::Setting s : node_settings::settings_in_record_order(kind))
        out.push_back(node_settings::column_name(node_settings::row(s)));
    // A row of this kind has as many cells as there are names here, two times and one per setting,
    // so the check covers both.
    NW_REQUIRE(out.size() <= kMaxColumns);
    return out;
}

// The two cells stand for "time_s" and "utc", which open each column list.
Row begin(CsvTable table, int64_t time_ns, int64_t utc_ns) {
    Row row;
    row.table = table;
    row.add(Seconds{time_ns});
    row.add(UtcTime{utc_ns});
    return row;
}

int64_t num(int v) { return v; }

// A setting's value as its column shows it: a flag true or false, the
// bitrate its label, a number.
Value setting_value(const node_settings::Row& row, uint32_t v) {
    // The member pointer is used only for its type T, which picks the form of the cell; the value
    // itself comes in `v`.
    return std::visit(
        [&]<class T, class Owner>(T Owner::*) -> Value {
            if constexpr (std::is_same_v<T, bool>) {
                return v != 0;
            } else if constexpr (std::is_same_v<T, CanBitrate>) {
                return can_bitrate_label(static_cast<CanBitrate>(v));
            } else {
                // A setting of some other type, a float say, stops the build here until it gets a
                // branch of its own.
                static_assert(std::is_integral_v<T>, "a setting's column writes a number");
                return int64_t{v};
            }
        },
        row.field);
}

// The settings table's rows of a kind, in record order, looked up once.
template <class Record>
const std::vector<const node_settings::Row*>& setting_rows() {
    // One list per Record type, built on the first call. It keeps pointers, so
    // node_settings::row() must return references to rows that stay in place.
    static const auto rows = [] {
        std::vector<const node_settings::Row*> out;
        // The default-made record only tells which kind is meant; its values are not read.
        for (node_settings::Setting s : node_settings::settings_in_record_order(Config{Record{}}))
            out.push_back(&node_settings::row(s));
        return out;
    }();
    return rows;
}

template <class Record>
Row config_row(CsvTable table, int64_t time_ns, int64_t utc_ns, const Record& config) {
    // A setting that has no value in `config` is written as 0 (false for a flag), not skipped, so
    // the cells after it stay under their own columns.
    Row row = begin(table, time_ns, utc_ns);
    for (const node_settings::Row* setting : setting_rows<Record>())
        row.add(setting_value(*setting, node_settings::value_in(*setting, config).value_or(0)));
    return row;
}

// A zero of either sign as 0.
template <class F>
F unsigned_zero(F v) {
    // -0.0 == 0 holds, so it becomes plain 0, where to_chars would write "-0". A NaN equals
    // nothing and passes through unchanged.
    return v == 0 ? F(0) : v;
}

template <class T>
void append_number(std::string& out, T v) {
    // Without a format, to_chars writes the shortest text that reads back as the same value: 0.1f
    // gives "0.1". The longest int64_t or double takes far fewer than 64 characters, so the result
    // needs no error check.
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// Exact decimal seconds: no binary fraction in between.
void append_seconds(std::string& out, int64_t ns) {
    // Negated as unsigned, because the lowest int64_t has no positive counterpart.
    const uint64_t magnitude = ns < 0 ? 0 - static_cast<uint64_t>(ns) : static_cast<uint64_t>(ns);
    // The sign is written apart from the number, since the whole part may be 0: -250'000'000 ns
    // gives "-0.25".
    if (ns < 0) out += '-';
    append_number(out, magnitude / 1'000'000'000);
    uint64_t fraction = magnitude % 1'000'000'000;
    // Whole seconds get no point. Past this line at least one digit is not zero, which the
    // trimming loop below relies on to stop.
    if (fraction == 0) return;
    char digits[10] = {};
    // Filling all nine places from the right keeps the leading zeros: 50'000'000 becomes
    // "050000000", trimmed to ".05".
    for (int i = 8; i >= 0; --i) {
        digits[i] = static_cast<char>('0' + fraction % 10);
        fraction /= 10;
    }
    size_t n = 9;
    while (digits[n - 1] == '0') --n;
    out += '.';
    out.append(digits, n);
}

// `value`'s last `digits` decimal digits, with leading zeros.
void append_digits(std::string& out, unsigned value, int digits) {
    // `digits` may be at most 8. Higher digits of the value are dropped: 1234 with three digits
    // gives "234".
    char buf[8];
    for (int i = digits - 1; i >= 0; --i) {
        buf[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    out.append(buf, static_cast<size_t>(digits));
}

void append_utc(std::string& out, int64_t ns) {
    using namespace std::chrono;
    // floor goes to the earlier millisecond, also before 1970: -1 ns gives
    // 1969-12-31T23:59:59.999Z. Cutting towards zero would give 1970 instead. Nothing is rounded
    // up: 1'999'999 ns shows as .001.
    const auto ms = floor<milliseconds>(sys_time<nanoseconds>(nanoseconds(ns)));
    const auto day = floor<days>(ms);
    const year_month_day ymd(day);
    // `day` was floored too, so what is left is never negative and less than 24 hours.
    const hh_mm_ss<milliseconds> hms(ms - day);
    // Written by hand: printf's format parsing was the export's largest cost.
    // Nanoseconds in 64 bits reach from 1677 to 2262: four digits of year.
    append_digits(out, static_cast<unsigned>(static_cast<int>(ymd.year())), 4);
    out += '-';
    append_digits(out, static_cast<unsigned>(ymd.month()), 2);
    out += '-';
    append_digits(out, static_cast<unsigned>(ymd.day()), 2);
    out += 'T';
    append_digits(out, static_cast<unsigned>(hms.hours().count()), 2);
    out += ':';
    append_digits(out, static_cast<unsigned>(hms.minutes().count()), 2);
    out += ':';
    append_digits(out, static_cast<unsigned>(hms.seconds().count()), 2);
    out += '.';
    append_digits(out, static_cast<unsigned>(hms.subseconds().count()), 3);
    out += 'Z';
}

// A field's text read back as a double: the digits CSV shows, as a JSON number.
double as_written(const Value& v) {
    // Widened directly, 0.1f would show in JSON as 0.10000000149011612; read back from "0.1" it is
    // the double nearest 0.1 and shows as 0.1.
    std::string text;
    append_csv_field(text, v);
    return std::strtod(text.c_str(), nullptr);
}

using Json = nlohmann::ordered_json;

// An empty cell becomes null. A NaN or infinity also comes out as null when the library dumps it,
// while CSV shows it as text. Seconds become a number, UTC a string.
Json json_value(const Value& v) {
    return std::visit(Overloaded{
                          [](std::monostate) { return Json(); },
                          [](bool b) { return Json(b); },
                          [](int64_t i) { return Json(i); },
                          [&](float) { return Json(as_written(v)); },
                          [](double d) { return Json(unsigned_zero(d)); },
                          [](std::string_view s) { return Json(s); },
                          [&](Seconds) { return Json(as_written(v)); },
                          [&](UtcTime) {
                              std::string text;
                              append_csv_field(text, v);
                              return Json(text);
                          },
                      },
                      v);
}

}  // namespace

std::string_view csv_table_name(CsvTable table) {
    switch (table) {
        case CsvTable::GnssStatus: return "gnss_status";
        case CsvTable::GnssReadings: return "gnss_readings";
        case CsvTable::ReceiverChannels: return "receiver_channels";
        case CsvTable::LinkStatistics: return "link_statistics";
        case CsvTable::GnssConfig: return "gnss_config";
        case CsvTable::ReceiverConfig: return "receiver_config";
    }
    // Reached only by a value that is none of the enumerators; with no default case, a compiler
    // can warn when a new table is left out of the switch.
    return "";
}

// The spans point at static storage, so a caller may keep them. Both settings lists are built on
// the first call, whichever table is asked for.
std::span<const std::string_view> csv_columns(CsvTable table) {
    static const auto gnss_config = config_columns(ConfigGnss{});
    static const auto rx_config = config_columns(ConfigRx{});
    switch (table) {
        case CsvTable::GnssStatus: return kStatusColumns;
        case CsvTable::GnssReadings: return kReadingsColumns;
        case CsvTable::ReceiverChannels: return kChannelColumns;
        case CsvTable::LinkStatistics: return kLinkStatsColumns;
        case CsvTable::GnssConfig: return gnss_config;
        case CsvTable::ReceiverConfig: return rx_config;
    }
    return {};
}

Row row_values(int64_t time_ns, int64_t utc_ns, const SystemStatusGnss& s) {
    Row row = begin(CsvTable::GnssStatus, time_ns, utc_ns);
    // The order of this list is the order of kStatusColumns.
    for (SensorStatus v : {s.imu, s.baro, s.gnss, s.mag}) row.add(sensor_status_text(v));
    return row;
}

Row row_values(int64_t time_ns, int64_t utc_ns, const GnssReadings& r) {
    Row row = begin(CsvTable::GnssReadings, time_ns, utc_ns);
    // The window's angles: single-precision radians times its one factor.
    const EulerAngles e = r.attitude.to_euler();
    row.add(e.roll * kDegreesPerRadian);
    row.add(e.pitch * kDegreesPerRadian);
    row.add(e.yaw * kDegreesPerRadian);
    row.add(units_to_degrees(r.lat));
    row.add(units_to_degrees(r.lon));
    row.add(r.alt_msl);
    row.add(pressure_kpa(r.pressure_static));
    // w goes first, as in the last four names of kReadingsColumns.
    for (float q : {r.attitude.w, r.attitude.x, r.attitude.y, r.attitude.z}) row.add(q);
    return row;
}

// Without channel data the row keeps its full width: control_link is false and each channel cell
// is empty.
Row row_values(int64_t time_ns, int64_t utc_ns, const std::optional<ChannelData>& c) {
    Row row = begin(CsvTable::ReceiverChannels, time_ns, utc_ns);
    row.add(c.has_value());
    // The size is taken from a default ChannelData because `c` may hold none.
    for (size_t i = 0; i < ChannelData{}.channels.size(); ++i)
        row.add(c ? Value(num(c->channels[i])) : Value(std::monostate{}));
    return row;
}

// The uplink strengths go through rssi_dbm() and their columns say dbm; downlink_rssi is written
// as received. The transmit power appears twice, as text and then as its raw code.
Row row_values(int64_t time_ns, int64_t utc_ns, const LinkStats& s) {
    Row row = begin(CsvTable::LinkStatistics, time_ns, utc_ns);
    row.add(num(rssi_dbm(s.uplink_rssi_1)));
    row.add(num(rssi_dbm(s.uplink_rssi_2)));
    row.add(num(s.uplink_link_quality));
    row.add(num(s.uplink_snr));
    row.add(num(s.rf_mode));
    row.add(tx_power_text(s.uplink_tx_power));
    row.add(num(s.uplink_tx_power));
    row.add(num(s.downlink_rssi));
    row.add(num(s.downlink_link_quality));
    row.add(num(s.downlink_snr));
    return row;
}

Row row_values(int64_t time_ns, int64_t utc_ns, const ConfigGnss& config) {
    return config_row(CsvTable::GnssConfig, time_ns, utc_ns, config);
}

Row row_values(int64_t time_ns, int64_t utc_ns, const ConfigRx& config) {
    return config_row(CsvTable::ReceiverConfig, time_ns, utc_ns, config);
}

// A Config that holds nothing gives no row. Each kind it can hold needs its own overload: without
// one, the call in the visitor could convert the value back to a Config and land here again.
std::optional<Row> row_values(int64_t time_ns, int64_t utc_ns, const Config& config) {
    return std::visit(
        Overloaded{
            [](std::monostate) -> std::optional<Row> { return std::nullopt; },
            [&](const auto& c) -> std::optional<Row> { return row_values(time_ns, utc_ns, c); },
        },
        config);
}

void append_csv_text(std::string& out, std::string_view text) {
    // Only a comma, a quote or a line break calls for quoting. Inside the quotes a quote is
    // doubled, so a"b is written as "a""b".
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += text;
        return;
    }
    out += '"';
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

// Appends to `out` without clearing it. An empty value adds nothing, which leaves two commas side
// by side in the row.
void append_csv_field(std::string& out, const Value& value) {
    std::visit(Overloaded{
                   [](std::monostate) {},
                   [&](bool b) { out += b ? "true" : "false"; },
                   [&](int64_t i) { append_number(out, i); },
                   [&](float f) { append_number(out, unsigned_zero(f)); },
                   [&](double d) { append_number(out, unsigned_zero(d)); },
                   [&](std::string_view s) { append_csv_text(out, s); },
                   [&](Seconds s) { append_seconds(out, s.ns); },
                   [&](UtcTime t) { append_utc(out, t.ns); },
               },
               value);
}

void append_csv_header(std::string& out, CsvTable table, std::string_view eol) {
    bool first = true;
    for (std::string_view c : csv_columns(table)) {
        if (!first) out += ',';
        first = false;
        append_csv_text(out, c);
    }
    out += eol;
}

// Writes the cells the row holds, without checking their number against the header's.
void append_csv_row(std::string& out, const Row& row, std::string_view eol) {
    bool first = true;
    for (const Value& v : row.values()) {
        if (!first) out += ',';
        first = false;
        append_csv_field(out, v);
    }
    out += eol;
}

std::string json_line(const Row& row) {
    // The ordered JSON type keeps keys as inserted: "record" first, then the columns in table
    // order.
    Json j;
    j["record"] = csv_table_name(row.table);
    const auto columns = csv_columns(row.table);
    const auto values = row.values();
    // Stops at the shorter of the two, so no index runs past either.
    for (size_t i = 0; i < values.size() && i < columns.size(); ++i)
        j[std::string(columns[i])] = json_value(values[i]);
    // An indent of -1 keeps the object on one line, and line breaks inside strings are escaped, so
    // each row is exactly one line. Bytes that are not valid UTF-8 are replaced; the default
    // handler would throw.
    return j.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace recording
