// `nodeward-cli watch`: the node's records as the link reads them, as CSV rows
// or JSON lines, under the column names of the recording's CSV export, so that
// a watched stream and an exported recording read alike.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/clock.h"
#include "src/core/link.h"
#include "src/recording/csv_export.h"

namespace cli {

using recording::CsvTable;

// Seconds since the watch began, kept in nanoseconds: written as an exact
// decimal, as the export writes them.
struct Nanoseconds {
    int64_t ns = 0;
};

// One value of a row; monostate is an empty field (channels of a receiver
// that reports no channel data).
using Value = std::variant<std::monostate, bool, int64_t, float, double, std::string, Nanoseconds>;

struct RecordRow {
    CsvTable table;
    Instant read_at;
    std::vector<Value> values;  // one per csv_columns(table), time_s and utc first
};

// The tables a node of this kind sends: none for none.
std::span<const CsvTable> tables_of(const Config& config);
// The table a CSV watch shows when none is asked for: the GNSS readings or
// the receiver's channels.
std::optional<CsvTable> main_table(const Config& config);
std::optional<CsvTable> table_named(std::string_view name);

// Maps the link's clock to UTC, read once when the watch begins.
struct TimeBase {
    Instant start;
    std::chrono::system_clock::time_point start_utc;
};

// The records the view holds that were read after `seen` (which is brought up
// to date), oldest first, of the tables in `tables`.
std::vector<RecordRow> new_rows(const NodeView& view, ReadTimes& seen, const TimeBase& base,
                                std::span<const CsvTable> tables);

// A CSV field: quoted only when it holds a comma, a quote or a line break.
std::string csv_text(std::string_view text);
std::string csv_header(CsvTable table);
std::string csv_line(const RecordRow& row);
// {"record": "<table>", "<column>": value, ...}
std::string json_line(const RecordRow& row);

}  // namespace cli
