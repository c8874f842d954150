#include "src/recording/csv_export.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

#include "maths/angles.h"
#include "src/recording/answers.h"

namespace recording {

namespace {

constexpr std::string_view kEol = "\r\n";
// A table's text goes to the sink in pieces of about this size.
constexpr size_t kPiece = 64 * 1024;

constexpr std::string_view kStatusColumns[] = {"time_s", "utc", "imu", "baro", "gnss", "mag"};
constexpr std::string_view kReadingsColumns[] = {
    "time_s",       "utc",           "roll_deg",    "pitch_deg",    "yaw_deg",
    "latitude_deg", "longitude_deg", "altitude_m",  "pressure_kpa", "quaternion_w",
    "quaternion_x", "quaternion_y",  "quaternion_z"};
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
constexpr std::string_view kGnssConfigColumns[] = {"time_s",
                                                   "utc",
                                                   "node_id",
                                                   "dynamic_id",
                                                   "can_fd",
                                                   "can_bitrate",
                                                   "gnss_ratio",
                                                   "fused_rate_hz",
                                                   "baro_rate_hz",
                                                   "mag_rate_hz",
                                                   "imu_ratio",
                                                   "ahrs_ratio",
                                                   "custom_fused_format"};
constexpr std::string_view kRxConfigColumns[] = {"time_s",
                                                 "utc",
                                                 "node_id",
                                                 "dynamic_id",
                                                 "can_fd",
                                                 "can_bitrate",
                                                 "broadcast_ratio",
                                                 "aux_channel_count",
                                                 "broadcast_link_stats",
                                                 "uart_enabled",
                                                 "ostrel_mode"};

size_t index_of(CsvTable table) { return static_cast<size_t>(table); }

// The window's words for a sensor's status.
std::string_view status_text(SensorStatus status) {
    switch (status) {
        case SensorStatus::Pass: return "Pass";
        case SensorStatus::CalibrationProblem: return "Calibration problem";
        case SensorStatus::NotConnected: return "Not connected";
    }
    return "Not connected";
}

// One table's text on its way to the sink.
class Table {
  public:
    Table(CsvTable table, const CsvSink& sink) : table_(table), sink_(sink) {}

    // Starts a row: the header line first if this is the table's first row.
    void begin_row(int64_t time_ns, int64_t utc_ns) {
        if (rows_ == 0) {
            bool first = true;
            for (std::string_view c : csv_columns(table_)) {
                if (!first) text_ += ',';
                first = false;
                text(c);
            }
            text_ += kEol;
        }
        ++rows_;
        seconds(time_ns);
        comma();
        utc(utc_ns);
    }
    bool end_row() {
        text_ += kEol;
        return text_.size() < kPiece || flush();
    }
    bool flush() {
        if (text_.empty()) return true;
        const bool ok = sink_(table_, text_);
        text_.clear();
        return ok;
    }
    uint64_t rows() const { return rows_; }

    void comma() { text_ += ','; }
    void text(std::string_view t) {
        if (t.find_first_of(",\"\r\n") == std::string_view::npos) {
            text_ += t;
            return;
        }
        text_ += '"';
        for (char c : t) {
            if (c == '"') text_ += '"';
            text_ += c;
        }
        text_ += '"';
    }
    template <class T>
    void number(T v) {
        char buf[64];
        const auto r = std::to_chars(buf, buf + sizeof buf, v);
        text_.append(buf, r.ptr);
    }
    void flag(bool v) { text_ += v ? "true" : "false"; }
    void field_text(std::string_view t) { comma(), text(t); }
    template <class T>
    void field(T v) {
        comma();
        number(v);
    }
    void field_flag(bool v) { comma(), flag(v); }

  private:
    // Exact decimal seconds: no binary fraction in between.
    void seconds(int64_t ns) {
        uint64_t magnitude = ns < 0 ? 0 - static_cast<uint64_t>(ns) : static_cast<uint64_t>(ns);
        if (ns < 0) text_ += '-';
        number(magnitude / 1'000'000'000);
        uint64_t fraction = magnitude % 1'000'000'000;
        if (fraction == 0) return;
        char digits[10] = {};
        for (int i = 8; i >= 0; --i) {
            digits[i] = static_cast<char>('0' + fraction % 10);
            fraction /= 10;
        }
        size_t n = 9;
        while (digits[n - 1] == '0') --n;
        text_ += '.';
        text_.append(digits, n);
    }
    // ISO 8601 in UTC to the millisecond: 2024-05-01T12:34:56.789Z.
    void utc(int64_t ns) {
        using namespace std::chrono;
        const auto ms = floor<milliseconds>(sys_time<nanoseconds>(nanoseconds(ns)));
        const auto day = floor<days>(ms);
        const year_month_day ymd(day);
        const hh_mm_ss<milliseconds> hms(ms - day);
        char buf[48];
        const int n = std::snprintf(
            buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(ymd.year()),
            static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
            static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
            static_cast<int>(hms.seconds().count()), static_cast<int>(hms.subseconds().count()));
        text_.append(buf, static_cast<size_t>(n));
    }

    CsvTable table_;
    const CsvSink& sink_;
    std::string text_;
    uint64_t rows_ = 0;
};

void common_fields(Table& t, const ConfigCommon& c) {
    t.field(c.node_id);
    t.field_flag(c.dynamic_id);
    t.field_flag(c.can_fd);
    t.field_text(can_bitrate_label(c.can_bitrate));
}

// One row of the table its record belongs to.
bool add_row(std::array<Table, kCsvTables.size()>& tables, const DecodedAnswer& a) {
    return std::visit(Overloaded{
                          [&](const SystemStatusGnss& s) {
                              Table& t = tables[index_of(CsvTable::GnssStatus)];
                              t.begin_row(a.time_ns, a.utc_ns);
                              for (SensorStatus v : {s.imu, s.baro, s.gnss, s.mag})
                                  t.field_text(status_text(v));
                              return t.end_row();
                          },
                          [&](const GnssReadings& r) {
                              Table& t = tables[index_of(CsvTable::GnssReadings)];
                              t.begin_row(a.time_ns, a.utc_ns);
                              // The window's angles: single-precision radians times its one factor.
                              const EulerAngles e = r.attitude.to_euler();
                              t.field(e.roll * kDegreesPerRadian);
                              t.field(e.pitch * kDegreesPerRadian);
                              t.field(e.yaw * kDegreesPerRadian);
                              t.field(units_to_degrees(r.lat));
                              t.field(units_to_degrees(r.lon));
                              t.field(r.alt_msl);
                              // Divided in single precision, as the window divides it.
                              t.field(r.pressure_static / 1000.0f);
                              t.field(r.attitude.w);
                              t.field(r.attitude.x);
                              t.field(r.attitude.y);
                              t.field(r.attitude.z);
                              return t.end_row();
                          },
                          [&](const std::optional<ChannelData>& c) {
                              Table& t = tables[index_of(CsvTable::ReceiverChannels)];
                              t.begin_row(a.time_ns, a.utc_ns);
                              t.field_flag(c.has_value());
                              for (size_t i = 0; i < ChannelData{}.channels.size(); ++i) {
                                  if (c) {
                                      t.field(c->channels[i]);
                                  } else {
                                      t.comma();
                                  }
                              }
                              return t.end_row();
                          },
                          [&](const LinkStats& s) {
                              Table& t = tables[index_of(CsvTable::LinkStatistics)];
                              t.begin_row(a.time_ns, a.utc_ns);
                              // The window shows the uplink RSSIs as negative dBm.
                              t.field(-static_cast<int>(s.uplink_rssi_1));
                              t.field(-static_cast<int>(s.uplink_rssi_2));
                              t.field(static_cast<int>(s.uplink_link_quality));
                              t.field(static_cast<int>(s.uplink_snr));
                              t.field(static_cast<int>(s.rf_mode));
                              t.field_text(tx_power_text(s.uplink_tx_power));
                              t.field(static_cast<int>(s.uplink_tx_power));
                              t.field(static_cast<int>(s.downlink_rssi));
                              t.field(static_cast<int>(s.downlink_link_quality));
                              t.field(static_cast<int>(s.downlink_snr));
                              return t.end_row();
                          },
                          [&](const ConfigGnss& g) {
                              Table& t = tables[index_of(CsvTable::GnssConfig)];
                              t.begin_row(a.time_ns, a.utc_ns);
                              common_fields(t, g.common);
                              t.field(g.gnss_ratio);
                              t.field(g.fused_rate);
                              t.field(g.baro_rate);
                              t.field(g.mag_rate);
                              t.field(g.imu_ratio);
                              t.field(g.ahrs_ratio);
                              t.field_flag(g.custom_fused_format);
                              return t.end_row();
                          },
                          [&](const ConfigRx& r) {
                              Table& t = tables[index_of(CsvTable::ReceiverConfig)];
                              t.begin_row(a.time_ns, a.utc_ns);
                              common_fields(t, r.common);
                              t.field(r.broadcast_ratio);
                              t.field(r.aux_channel_count);
                              t.field_flag(r.broadcast_link_stats);
                              t.field_flag(r.uart_enabled);
                              t.field_flag(r.ostrel_mode);
                              return t.end_row();
                          },
                      },
                      a.record);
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
    return "";
}

std::span<const std::string_view> csv_columns(CsvTable table) {
    switch (table) {
        case CsvTable::GnssStatus: return kStatusColumns;
        case CsvTable::GnssReadings: return kReadingsColumns;
        case CsvTable::ReceiverChannels: return kChannelColumns;
        case CsvTable::LinkStatistics: return kLinkStatsColumns;
        case CsvTable::GnssConfig: return kGnssConfigColumns;
        case CsvTable::ReceiverConfig: return kRxConfigColumns;
    }
    return {};
}

bool export_csv(Reader& reader, const CsvSink& sink, CsvRowCounts& rows) {
    std::array<Table, kCsvTables.size()> tables = {
        Table(CsvTable::GnssStatus, sink),       Table(CsvTable::GnssReadings, sink),
        Table(CsvTable::ReceiverChannels, sink), Table(CsvTable::LinkStatistics, sink),
        Table(CsvTable::GnssConfig, sink),       Table(CsvTable::ReceiverConfig, sink)};
    AnswerDecoder decoder;
    Record r;
    bool ok = true;
    while (ok && reader.next(r)) {
        if (auto a = decoder.feed(r)) ok = add_row(tables, *a);
    }
    if (ok) {
        if (auto a = decoder.finish()) ok = add_row(tables, *a);
    }
    for (Table& t : tables) ok = ok && t.flush();
    for (CsvTable table : kCsvTables) rows[index_of(table)] = tables[index_of(table)].rows();
    return ok;
}

base::Result<CsvExport, std::string> export_csv_files(const std::string& recording,
                                                      const std::string& prefix) {
    auto reader = Reader::open(recording);
    if (!reader) return reader.error();

    struct Closer {
        void operator()(FILE* f) const { std::fclose(f); }
    };
    std::array<std::unique_ptr<FILE, Closer>, kCsvTables.size()> files;
    std::array<std::string, kCsvTables.size()> names;
    std::string error;
    const CsvSink sink = [&](CsvTable table, std::string_view lines) {
        const size_t i = index_of(table);
        if (!files[i]) {
            names[i] = prefix + std::string(csv_table_name(table)) + ".csv";
            files[i].reset(std::fopen(names[i].c_str(), "wbe"));
            if (!files[i]) {
                error = "Cannot create " + names[i] + ": " + std::strerror(errno);
                return false;
            }
        }
        if (std::fwrite(lines.data(), 1, lines.size(), files[i].get()) != lines.size()) {
            error = "Writing " + names[i] + " failed: " + std::strerror(errno);
            return false;
        }
        return true;
    };
    CsvExport out;
    const bool ok = export_csv(reader.value(), sink, out.rows);
    for (size_t i = 0; i < files.size(); ++i) {
        if (!files[i]) continue;
        if (std::fclose(files[i].release()) != 0 && error.empty())
            error = "Writing " + names[i] + " failed: " + std::strerror(errno);
        out.files.push_back(names[i]);
    }
    if (!ok || !error.empty()) return error.empty() ? "The export stopped" : error;
    out.problem = reader.value().ending();
    return out;
}

}  // namespace recording
