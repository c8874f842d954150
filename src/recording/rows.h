// The rows of the node's records, as the recording's CSV export writes them to
// files and `nodeward-cli watch` writes them to standard output: one table for
// each kind of record, one row per answer, its time since the start in seconds
// and its UTC time first, then the values at full precision in the units and
// under the names the window uses (src/records/units.h). The values of a row
// are made here once (row_values) and written here once, as CSV fields or as
// a JSON object; the two programs differ only in the line ending.
//
// CSV: fields separated by commas, quoted only when they hold a comma, a quote
// or a line break. Numbers are written in the shortest form that reads back to
// the same value; a negative zero is written as 0, in CSV and in JSON.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "src/records/config.h"
#include "src/records/types.h"

namespace recording {

enum class CsvTable : uint8_t {
    GnssStatus,
    GnssReadings,
    ReceiverChannels,
    LinkStatistics,
    GnssConfig,
    ReceiverConfig,
};
inline constexpr std::array<CsvTable, 6> kCsvTables = {
    CsvTable::GnssStatus,     CsvTable::GnssReadings, CsvTable::ReceiverChannels,
    CsvTable::LinkStatistics, CsvTable::GnssConfig,   CsvTable::ReceiverConfig};

// "gnss_status" and so on: the end of the table's file name, and the
// "record" of a JSON line.
std::string_view csv_table_name(CsvTable table);
// The table's columns, left to right, as its header line names them. The
// configuration tables have one column for each setting of the settings
// table (src/settings/table.h), in the order the record holds them.
std::span<const std::string_view> csv_columns(CsvTable table);

// Nanoseconds since the start, written as exact decimal seconds.
struct Seconds {
    int64_t ns = 0;
};
// Nanoseconds since the epoch, written as ISO 8601 in UTC to the millisecond:
// 2024-05-01T12:34:56.789Z.
struct UtcTime {
    int64_t ns = 0;
};

// One value of a row; monostate is an empty field (the channels of a receiver
// that reports no channel data). Texts are the program's own constants.
using Value =
    std::variant<std::monostate, bool, int64_t, float, double, std::string_view, Seconds, UtcTime>;

// The most columns a table has.
inline constexpr size_t kMaxColumns = 19;

// One row: a value for each of csv_columns(table), time_s and utc first.
struct Row {
    CsvTable table = CsvTable::GnssStatus;
    std::array<Value, kMaxColumns> slots{};
    size_t count = 0;

    std::span<const Value> values() const { return {slots.data(), count}; }
    void add(Value v) { slots[count++] = v; }
};

// The row of each kind of record, read at `time_ns` since the start and at
// `utc_ns`. No row for a configuration of no node.
Row row_values(int64_t time_ns, int64_t utc_ns, const SystemStatusGnss& status);
Row row_values(int64_t time_ns, int64_t utc_ns, const GnssReadings& readings);
Row row_values(int64_t time_ns, int64_t utc_ns, const std::optional<ChannelData>& channels);
Row row_values(int64_t time_ns, int64_t utc_ns, const LinkStats& stats);
Row row_values(int64_t time_ns, int64_t utc_ns, const ConfigGnss& config);
Row row_values(int64_t time_ns, int64_t utc_ns, const ConfigRx& config);
std::optional<Row> row_values(int64_t time_ns, int64_t utc_ns, const Config& config);

// Line endings: RFC 4180's CR LF in files, LF on standard output for the
// shell tools it feeds.
inline constexpr std::string_view kFileEol = "\r\n";
inline constexpr std::string_view kStreamEol = "\n";

// A CSV field of text: quoted only when it holds a comma, a quote or a line break.
void append_csv_text(std::string& out, std::string_view text);
void append_csv_field(std::string& out, const Value& value);
// The table's header line, and a row's line, each with its ending.
void append_csv_header(std::string& out, CsvTable table, std::string_view eol);
void append_csv_row(std::string& out, const Row& row, std::string_view eol);
// {"record": "<table>", "<column>": value, ...} and LF. A float is written
// with the digits its CSV field has.
std::string json_line(const Row& row);

}  // namespace recording
