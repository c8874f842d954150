/*
 * Turns what the link has read into lines for standard output. The kind of configuration in the
 * view decides which tables apply; new_rows takes from them the records whose read time differs
 * from the caller's ReadTimes and returns them in time order, for csv_line or json_line to print.
 * The caller passes the same ReadTimes each time, as it is the memory of what was already shown.
 * frame_line stands apart and formats one wire frame from its own fields.
 */
#include "cli/records_out.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace cli {

namespace {

// new_rows walks the tables in this order, and its stable sort keeps it for records read at the
// same instant.
constexpr CsvTable kGnssTables[] = {CsvTable::GnssConfig, CsvTable::GnssStatus,
                                    CsvTable::GnssReadings};
constexpr CsvTable kRxTables[] = {CsvTable::ReceiverConfig, CsvTable::ReceiverChannels,
                                  CsvTable::LinkStatistics};

bool wanted(std::span<const CsvTable> tables, CsvTable t) {
    return std::find(tables.begin(), tables.end(), t) != tables.end();
}

// The row of the view's record of `table`, read at `time_ns` since the watch
// began and at `utc_ns`; none while the view holds no configuration.
std::optional<recording::Row> row_of(CsvTable table, const NodeView& v, int64_t time_ns,
                                     int64_t utc_ns) {
    switch (table) {
        case CsvTable::GnssStatus: return recording::row_values(time_ns, utc_ns, v.system_status);
        case CsvTable::GnssReadings:
            return recording::row_values(
                time_ns, utc_ns,
                GnssReadings{v.attitude, v.lat, v.lon, v.alt_msl, v.pressure_static});
        case CsvTable::ReceiverChannels:
            return recording::row_values(time_ns, utc_ns, v.channel_data);
        case CsvTable::LinkStatistics: return recording::row_values(time_ns, utc_ns, v.link_stats);
        case CsvTable::GnssConfig:
        case CsvTable::ReceiverConfig: return recording::row_values(time_ns, utc_ns, v.config);
    }
    return std::nullopt;
}

// When the view's record of `table` was read.
const std::optional<Instant>& read_time(ReadTimes& t, CsvTable table) {
    // The result refers into t, so t must outlive it. Both configuration tables share one read
    // time.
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

// The spans point at the arrays above, which live as long as the program. Without a configuration
// the span is empty, so new_rows yields nothing.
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
    using namespace std::chrono;
    std::vector<RecordRow> rows;
    ReadTimes now = view.read_at;
    for (CsvTable t : tables_of(view.config)) {
        const auto& at = read_time(now, t);
        // Any difference from the seen time counts as new, not just a later one; a record never
        // read has no time and is skipped.
        if (!at || at == read_time(seen, t) || !wanted(tables, t)) continue;
        // A record read 2.5 s after base.start gets 2500000000 as since, and base.start_utc plus
        // the same 2.5 s as utc.
        const nanoseconds since = duration_cast<nanoseconds>(*at - base.start);
        const nanoseconds utc = duration_cast<nanoseconds>(
            (base.start_utc + duration_cast<system_clock::duration>(since)).time_since_epoch());
        if (auto row = row_of(t, view, since.count(), utc.count())) rows.push_back({*at, *row});
    }
    // Every read time is taken over, also for tables filtered out: asking for such a table later
    // does not bring back the record passed over now.
    seen = now;
    std::stable_sort(rows.begin(), rows.end(),
                     [](const RecordRow& a, const RecordRow& b) { return a.read_at < b.read_at; });
    return rows;
}

std::string csv_header(CsvTable table) {
    std::string out;
    recording::append_csv_header(out, table, recording::kStreamEol);
    return out;
}

std::string csv_line(const RecordRow& row) {
    std::string out;
    recording::append_csv_row(out, row.row, recording::kStreamEol);
    return out;
}

std::string json_line(const RecordRow& row) { return recording::json_line(row.row); }

std::string csv_text(std::string_view text) {
    std::string out;
    recording::append_csv_text(out, text);
    return out;
}

std::string frame_line(const WireFrame& f, Instant start, bool json) {
    const std::string hex = hex_text(f);
    const double seconds = std::chrono::duration<double>(f.at - start).count();
    const std::string verdict = verdict_text(f);
    if (json) {
        // ordered_json keeps the keys in the order they are set; a plain json object would sort
        // them by name.
        nlohmann::ordered_json j;
        j["time_s"] = seconds;
        j["direction"] = f.to_node ? ">" : "<";
        j["type"] = f.type;
        j["length"] = f.length;
        j["bytes"] = hex;
        j["verdict"] = verdict;
        j["tick"] = f.tick;
        if (f.after_request)
            j["after_request_ms"] =
                std::chrono::duration<double, std::milli>(*f.after_request).count();
        // The key is written only on a mismatch, so a reader must not expect it on every frame.
        if (f.crc_mismatch) j["crc_mismatch"] = true;
        return j.dump() + "\n";
    }
    char time[32];
    // Six decimals give microseconds: 1.25 s becomes 1.250000.
    std::snprintf(time, sizeof time, "%.6f", seconds);
    return std::string(time) + '\t' + (f.to_node ? ">" : "<") + '\t' + f.type + '\t' +
           std::to_string(f.length) + '\t' + hex + '\t' + verdict +
           (f.crc_mismatch ? " (CRC does not match)" : "") + "\n";
}

}  // namespace cli
