// A recording as CSV: one table for each kind of record the node sends,
// each row one answer the link took (see answers.h), written as rows.h writes
// every row: its time since the start in seconds and its UTC time, then the
// values at full precision in the units and under the names the window uses.
//
// Plain RFC 4180: a header line, fields separated by commas, quoted only
// when they hold a comma, a quote or a line break, and every line ending in
// CR LF, as the RFC has it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "src/recording/reader.h"
#include "src/recording/rows.h"

namespace recording {

// Rows per table, in the order of kCsvTables.
using CsvRowCounts = std::array<uint64_t, kCsvTables.size()>;

// Receives the text of the tables: for each table, its header line before
// its first row, then its rows, in pieces of whole lines, in order. False
// stops the export.
using CsvSink = std::function<bool(CsvTable table, std::string_view lines)>;

// Told how far an export has come, now and then: records read of the
// recording's readable records. False stops the export.
using CsvProgress = std::function<bool(uint64_t records_read, uint64_t records_total)>;

// The tables of every record `reader` has from where it stands; false when
// the sink refused a piece or `progress` said stop.
bool export_csv(Reader& reader, const CsvSink& sink, CsvRowCounts& rows,
                const CsvProgress& progress = {});

struct CsvExport {
    CsvRowCounts rows{};
    std::vector<std::string> files;  // the files written, in the order of kCsvTables
    // The reader's ending(): how the recording ends when it was not stopped
    // and closed (a cut last record, no end record). Empty when it was.
    std::string problem;
};

// What the error of an export that `progress` stopped says.
inline constexpr const char* kCsvExportStopped = "The export was stopped";

// Writes `<prefix><table>.csv` for each table that has rows (for a prefix
// "out/run1-": out/run1-gnss_readings.csv, ...). The error says which file
// could not be written, or why the recording could not be read; an export
// that fails or is stopped removes the files it began.
base::Result<CsvExport, std::string> export_csv_files(const std::string& recording,
                                                      const std::string& prefix,
                                                      const CsvProgress& progress = {});

}  // namespace recording
