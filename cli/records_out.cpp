#include "cli/records_out.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "maths/angles.h"
#include "src/ui/logic/format.h"

namespace cli {

namespace {

constexpr CsvTable kGnssTables[] = {CsvTable::GnssConfig, CsvTable::GnssStatus,
                                    CsvTable::GnssReadings};
constexpr CsvTable kRxTables[] = {CsvTable::ReceiverConfig, CsvTable::ReceiverChannels,
                                  CsvTable::LinkStatistics};

bool wanted(std::span<const CsvTable> tables, CsvTable t) {
    return std::find(tables.begin(), tables.end(), t) != tables.end();
}

// ISO 8601 in UTC to the millisecond, as the export writes it.
std::string utc_text(std::chrono::system_clock::time_point t) {
    using namespace std::chrono;
    const auto ms = floor<milliseconds>(t);
    const auto day = floor<days>(ms);
    const year_month_day ymd(day);
    const hh_mm_ss<milliseconds> hms(ms - day);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ",
                  static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()), static_cast<int>(hms.hours().count()),
                  static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count()),
                  static_cast<int>(hms.subseconds().count()));
    return buf;
}

std::string seconds_text(int64_t ns) {
    const uint64_t magnitude = ns < 0 ? 0 - static_cast<uint64_t>(ns) : static_cast<uint64_t>(ns);
    std::string s = ns < 0 ? "-" : "";
    s += std::to_string(magnitude / 1'000'000'000);
    uint64_t fraction = magnitude % 1'000'000'000;
    if (fraction == 0) return s;
    std::string digits(9, '0');
    for (int i = 8; i >= 0; --i) {
        digits[static_cast<size_t>(i)] = static_cast<char>('0' + fraction % 10);
        fraction /= 10;
    }
    digits.erase(digits.find_last_not_of('0') + 1);
    return s + "." + digits;
}

template <class T>
std::string number_text(T v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string csv_field(const Value& v) {
    return std::visit(Overloaded{
                          [](std::monostate) { return std::string(); },
                          [](bool b) { return std::string(b ? "true" : "false"); },
                          [](int64_t i) { return number_text(i); },
                          [](float f) { return number_text(f); },
                          [](double d) { return number_text(d); },
                          [](const std::string& s) { return csv_text(s); },
                          [](Nanoseconds n) { return seconds_text(n.ns); },
                      },
                      v);
}

using Json = nlohmann::ordered_json;

Json json_value(const Value& v) {
    return std::visit(
        Overloaded{
            [](std::monostate) { return Json(); },
            [](bool b) { return Json(b); },
            [](int64_t i) { return Json(i); },
            // The float's shortest text read back as a double,
            // so JSON shows the digits the CSV shows.
            [](float f) { return Json(std::strtod(number_text(f).c_str(), nullptr)); },
            [](double d) { return Json(d); },
            [](const std::string& s) { return Json(s); },
            [](Nanoseconds n) { return Json(std::strtod(seconds_text(n.ns).c_str(), nullptr)); },
        },
        v);
}

int64_t num(int v) { return v; }

void add_common(std::vector<Value>& out, const ConfigCommon& c) {
    out.emplace_back(num(c.node_id));
    out.emplace_back(c.dynamic_id);
    out.emplace_back(c.can_fd);
    out.emplace_back(std::string(can_bitrate_label(c.can_bitrate)));
}

// The values of one table, after its time columns, from what the view holds.
std::vector<Value> values_of(CsvTable table, const NodeView& v) {
    std::vector<Value> out;
    out.reserve(recording::csv_columns(table).size());
    switch (table) {
        case CsvTable::GnssStatus: {
            const SystemStatusGnss& s = v.system_status;
            for (SensorStatus x : {s.imu, s.baro, s.gnss, s.mag})
                out.emplace_back(std::string(ui_format::sensor_status_text(x)));
            break;
        }
        case CsvTable::GnssReadings: {
            const EulerAngles e = v.attitude.to_euler();
            out.emplace_back(e.roll * kDegreesPerRadian);
            out.emplace_back(e.pitch * kDegreesPerRadian);
            out.emplace_back(e.yaw * kDegreesPerRadian);
            out.emplace_back(units_to_degrees(v.lat));
            out.emplace_back(units_to_degrees(v.lon));
            out.emplace_back(v.alt_msl);
            out.emplace_back(v.pressure_static / 1000.0f);
            for (float q : {v.attitude.w, v.attitude.x, v.attitude.y, v.attitude.z})
                out.emplace_back(q);
            break;
        }
        case CsvTable::ReceiverChannels: {
            out.emplace_back(v.channel_data.has_value());
            for (size_t i = 0; i < ChannelData{}.channels.size(); ++i) {
                if (v.channel_data) {
                    out.emplace_back(num(v.channel_data->channels[i]));
                } else {
                    out.emplace_back(std::monostate{});
                }
            }
            break;
        }
        case CsvTable::LinkStatistics: {
            const LinkStats& s = v.link_stats;
            // The window shows the uplink RSSIs as negative dBm.
            out.emplace_back(-num(s.uplink_rssi_1));
            out.emplace_back(-num(s.uplink_rssi_2));
            out.emplace_back(num(s.uplink_link_quality));
            out.emplace_back(num(s.uplink_snr));
            out.emplace_back(num(s.rf_mode));
            out.emplace_back(std::string(tx_power_text(s.uplink_tx_power)));
            out.emplace_back(num(s.uplink_tx_power));
            out.emplace_back(num(s.downlink_rssi));
            out.emplace_back(num(s.downlink_link_quality));
            out.emplace_back(num(s.downlink_snr));
            break;
        }
        case CsvTable::GnssConfig: {
            const auto* g = std::get_if<ConfigGnss>(&v.config);
            if (!g) break;
            add_common(out, g->common);
            for (int x : {int{g->gnss_ratio}, int{g->fused_rate}, int{g->baro_rate},
                          int{g->mag_rate}, int{g->imu_ratio}, int{g->ahrs_ratio}})
                out.emplace_back(num(x));
            out.emplace_back(g->custom_fused_format);
            break;
        }
        case CsvTable::ReceiverConfig: {
            const auto* r = std::get_if<ConfigRx>(&v.config);
            if (!r) break;
            add_common(out, r->common);
            out.emplace_back(num(r->broadcast_ratio));
            out.emplace_back(num(r->aux_channel_count));
            out.emplace_back(r->broadcast_link_stats);
            out.emplace_back(r->uart_enabled);
            out.emplace_back(r->ostrel_mode);
            break;
        }
    }
    return out;
}

// When the view's record of `table` was read.
const std::optional<Instant>& read_time(ReadTimes& t, CsvTable table) {
    switch (table) {
        case CsvTable::GnssStatus: return t.status;
        case CsvTable::GnssReadings: return t.readings;
        case CsvTable::ReceiverChannels: return t.channels;
        case CsvTable::LinkStatistics: return t.link_stats;
        case CsvTable::GnssConfig:
        case CsvTable::ReceiverConfig: return t.config;
    }
    return t.config;
}

}  // namespace

std::span<const CsvTable> tables_of(const Config& config) {
    return std::visit(Overloaded{
                          [](std::monostate) { return std::span<const CsvTable>(); },
                          [](const ConfigGnss&) { return std::span<const CsvTable>(kGnssTables); },
                          [](const ConfigRx&) { return std::span<const CsvTable>(kRxTables); },
                      },
                      config);
}

std::optional<CsvTable> main_table(const Config& config) {
    if (std::holds_alternative<ConfigGnss>(config)) return CsvTable::GnssReadings;
    if (std::holds_alternative<ConfigRx>(config)) return CsvTable::ReceiverChannels;
    return std::nullopt;
}

std::optional<CsvTable> table_named(std::string_view name) {
    for (CsvTable t : recording::kCsvTables)
        if (recording::csv_table_name(t) == name) return t;
    return std::nullopt;
}

std::vector<RecordRow> new_rows(const NodeView& view, ReadTimes& seen, const TimeBase& base,
                                std::span<const CsvTable> tables) {
    std::vector<RecordRow> rows;
    ReadTimes now = view.read_at;
    for (CsvTable t : tables_of(view.config)) {
        const auto& at = read_time(now, t);
        if (!at || at == read_time(seen, t) || !wanted(tables, t)) continue;
        RecordRow row{t, *at, {}};
        const auto since = *at - base.start;
        row.values.emplace_back(
            Nanoseconds{std::chrono::duration_cast<std::chrono::nanoseconds>(since).count()});
        row.values.emplace_back(
            utc_text(base.start_utc +
                     std::chrono::duration_cast<std::chrono::system_clock::duration>(since)));
        for (Value& v : values_of(t, view)) row.values.push_back(std::move(v));
        rows.push_back(std::move(row));
    }
    seen = now;
    std::stable_sort(rows.begin(), rows.end(),
                     [](const RecordRow& a, const RecordRow& b) { return a.read_at < b.read_at; });
    return rows;
}

std::string csv_text(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string q = "\"";
    for (char c : text) {
        if (c == '"') q += '"';
        q += c;
    }
    return q + "\"";
}

std::string csv_header(CsvTable table) {
    std::string out;
    for (std::string_view c : recording::csv_columns(table)) {
        if (!out.empty()) out += ',';
        out += c;
    }
    return out + "\n";
}

std::string csv_line(const RecordRow& row) {
    std::string out;
    for (size_t i = 0; i < row.values.size(); ++i) {
        if (i > 0) out += ',';
        out += csv_field(row.values[i]);
    }
    return out + "\n";
}

std::string json_line(const RecordRow& row) {
    Json j;
    j["record"] = recording::csv_table_name(row.table);
    const auto columns = recording::csv_columns(row.table);
    for (size_t i = 0; i < row.values.size() && i < columns.size(); ++i)
        j[std::string(columns[i])] = json_value(row.values[i]);
    return j.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace cli
