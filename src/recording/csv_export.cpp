/*
 * Decodes the answers in a recording and writes them as CSV text, one table per kind of record.
 * export_csv() feeds each record to an AnswerDecoder, adds each settled answer to its Table, and
 * the Table passes its text to the sink in pieces. export_csv_files() supplies a sink that opens a
 * file when a table's first text arrives, and removes the files again if the export fails or is
 * stopped.
 */
#include "src/recording/csv_export.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "src/recording/answers.h"

namespace recording {

namespace {

// A table's text goes to the sink in pieces of about this size.
constexpr size_t kPiece = 64 * 1024;

// The enum's value serves as the index into tables, files and row counts, so it has to match the
// table's place in kCsvTables.
size_t index_of(CsvTable table) { return static_cast<size_t>(table); }

// One table's text on its way to the sink.
class Table {
  public:
    // Only a reference to the sink is kept, so the sink must outlive the table.
    Table(CsvTable table, const CsvSink& sink) : table_(table), sink_(sink) {}

    // The header line first if this is the table's first row.
    bool add(const Row& row) {
        if (rows_ == 0) append_csv_header(text_, table_, kFileEol);
        ++rows_;
        append_csv_row(text_, row, kFileEol);
        // Below kPiece the text just collects and the sink is not called, so false can only mean
        // that the sink refused a piece.
        return text_.size() < kPiece || flush();
    }
    bool flush() {
        // A table without rows never reaches the sink, which is why it gets no file.
        if (text_.empty()) return true;
        const bool ok = sink_(table_, text_);
        // Cleared even when the sink refused, so a refused piece is not offered twice.
        text_.clear();
        return ok;
    }
    uint64_t rows() const { return rows_; }

  private:
    CsvTable table_;
    const CsvSink& sink_;
    std::string text_;
    uint64_t rows_ = 0;
};

// A table for each of kCsvTables, in its order.
template <size_t... I>
std::array<Table, kCsvTables.size()> tables_of(const CsvSink& sink, std::index_sequence<I...>) {
    return {Table(kCsvTables[I], sink)...};
}

// One row of the table its record belongs to.
bool add_row(std::array<Table, kCsvTables.size()>& tables, const DecodedAnswer& a) {
    // The record's type in the variant picks the row_values overload, and the row it returns names
    // its table.
    const Row row = std::visit(
        [&](const auto& record) { return row_values(a.time_ns, a.utc_ns, record); }, a.record);
    return tables[index_of(row.table)].add(row);
}

}  // namespace

bool export_csv(Reader& reader, const CsvSink& sink, CsvRowCounts& rows,
                const CsvProgress& progress) {
    auto tables = tables_of(sink, std::make_index_sequence<kCsvTables.size()>());
    AnswerDecoder decoder;
    Record r;
    bool ok = true;
    // Told every so many records: often enough for a progress line, seldom
    // enough to cost nothing.
    constexpr uint64_t kProgressEvery = 16384;
    const uint64_t total = reader.record_count();
    uint64_t read = 0;
    while (ok && reader.next(r)) {
        if (auto a = decoder.feed(r)) ok = add_row(tables, *a);
        // The first call comes at record 16384, so a shorter recording reports no progress. After
        // a failed row progress is not called, and the failure stands.
        if (progress && ++read % kProgressEvery == 0) ok = ok && progress(read, total);
    }
    if (ok) {
        // The last answer has no record behind it to settle it, so without this step its row would
        // be missing.
        if (auto a = decoder.finish()) ok = add_row(tables, *a);
    }
    for (Table& t : tables) ok = ok && t.flush();
    // Rows are counted as they are added, so after a failure the counts can include rows the sink
    // never took.
    for (CsvTable table : kCsvTables) rows[index_of(table)] = tables[index_of(table)].rows();
    return ok;
}

base::Result<CsvExport, std::string> export_csv_files(const std::string& recording,
                                                      const std::string& prefix,
                                                      const CsvProgress& progress) {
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
            // "w" empties a file that already exists, and "e" keeps the descriptor from being
            // inherited by a program started with exec.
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
    bool stopped = false;
    const CsvProgress told = [&](uint64_t read, uint64_t total) {
        // Remembers that the stop came from progress, since export_csv() returns the same false
        // when the sink refuses.
        stopped = !progress(read, total);
        return !stopped;
    };
    // An empty progress is passed on as empty, because calling it through `told` would throw.
    const bool ok = export_csv(reader.value(), sink, out.rows, progress ? told : CsvProgress{});
    for (size_t i = 0; i < files.size(); ++i) {
        if (!files[i]) continue;
        // Buffered text may fail to reach the disk only at the close, so its result counts too.
        // release() keeps Closer from closing the file again, and an earlier error is kept.
        if (std::fclose(files[i].release()) != 0 && error.empty())
            error = "Writing " + names[i] + " failed: " + std::strerror(errno);
        out.files.push_back(names[i]);
    }
    if (!ok || !error.empty()) {
        // Half a table would pass for a whole one.
        for (const std::string& name : out.files) std::remove(name.c_str());
        // Tested before the error text, so a stopped export gives kCsvExportStopped even if a
        // close failed as well.
        if (stopped) return std::string(kCsvExportStopped);
        return error.empty() ? "The export stopped" : error;
    }
    // A recording that ends badly still exports what could be read; its ending is reported beside
    // the files, not as an error.
    out.problem = reader.value().ending();
    return out;
}

}  // namespace recording
