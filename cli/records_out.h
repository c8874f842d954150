// `nodeward-cli watch`: the node's records as the link reads them, as CSV rows
// or JSON lines, written by the recording's row writer (src/recording/rows.h),
// so that a watched stream and an exported recording read alike.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "src/core/link.h"
#include "src/core/wire_log.h"
#include "src/recording/rows.h"

namespace cli {

using recording::CsvTable;

// One record as `watch` shows it: the row the export writes for it, and when
// the link read it.
struct RecordRow {
    Instant read_at;
    recording::Row row;  // row.table is its table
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

// The table's header and a row as CSV lines, and a row as a JSON line, each
// ending in LF (recording::kStreamEol), for the shell tools standard output feeds.
std::string csv_header(CsvTable table);
std::string csv_line(const RecordRow& row);
std::string json_line(const RecordRow& row);
// A CSV field of text, quoted when it must be.
std::string csv_text(std::string_view text);

// One frame of the wire as `watch --frames` prints it, ending in LF:
// tab-separated, seconds since `start`, direction (`>` to the node, `<` from
// it), type name, length, the bytes in hex (spaced pairs) and the verdict
// (a CRC that does not match is said after it); or, with `json`, one object
// with those and the tick, and for an answer the milliseconds since its
// request.
std::string frame_line(const WireFrame& frame, Instant start, bool json);

}  // namespace cli
