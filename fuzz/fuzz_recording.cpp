// The recording reader fed arbitrary bytes as a file: opening, reading every
// record, seeking anywhere and the CSV export never crash, never read past
// what opening found readable, and each gives the same records each time.
// The replay over the same bytes opens whenever the reader does, and its
// seeks, plays and steps stay within the recording and end.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <span>
#include <string_view>

#include "src/recording/csv_export.h"
#include "src/recording/reader.h"
#include "src/replay/replay.h"

namespace {

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// Counts from the reader's current position and leaves it at the end, so a caller that wants the
// whole recording again has to rewind first.
uint64_t count_rest(recording::Reader& reader) {
    recording::Record r;
    uint64_t n = 0;
    while (reader.next(r)) ++n;
    return n;
}

// The records argument is the reader's count for the same bytes; it bounds both the answers played
// and the steps taken.
void drive_replay(std::span<const uint8_t> bytes, uint64_t records) {
    auto opened = replay::Replay::open_bytes(bytes);
    check(opened.ok(), "the replay opens what the reader opens");
    replay::Replay& r = opened.value();
    const int64_t length = r.length_ns();
    check(length >= 0 && r.position() == 0, "a replay opens at its start");
    check(r.checkpoints() <= replay::kMaxCheckpoints, "the saved states stay few");
    uint64_t answers = 0;
    const replay::OnAnswer count = [&answers](const NodeView&) { ++answers; };
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    // The targets jump forwards, backwards and past both ends: with a length of 900 they must land
    // at 450, 0, 900, 900 and 300.
    for (int64_t t : {length / 2, kMin, length, kMax, length / 3}) {
        r.seek(t, count);
        check(r.position() == std::clamp<int64_t>(t, 0, length), "a seek lands in the recording");
    }
    r.seek(0);
    // The seeks above counted answers too; the bound below is for one pass from start to end.
    answers = 0;
    for (int i = 1; i <= 4; ++i) {
        // Dividing first keeps the product from overflowing. With a length of 10 the stops are 2,
        // 4, 6 and 8, and the call after the loop covers the rest.
        r.advance_to(length / 4 * i, count);
        check(r.position() == length / 4 * i, "playing goes where it is asked");
    }
    r.advance_to(kMax, count);
    check(r.at_end() && r.position() == length, "playing stops at the end");
    check(answers <= records, "no more answers than records");
    r.seek(0);
    // Counting inside the loop turns a step() that never reports the end into an abort instead of
    // a hang.
    uint64_t steps = 0;
    while (r.step()) check(++steps <= records, "each step ends a tick of its own");
    check(r.at_end(), "stepping ends at the end");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto opened = recording::Reader::open_bytes(std::span(data, size));
    if (!opened) {
        check(!opened.error().empty(), "a refusal says why");
        return 0;
    }
    recording::Reader& reader = opened.value();
    const uint64_t records = reader.record_count();
    // No rewind comes before this count, so opening must leave the reader at the first record.
    check(count_rest(reader) == records, "reading gives the records opening counted");
    check(reader.index_entries() <= recording::kMaxIndexEntries, "the index stays small");

    for (int64_t t : {std::numeric_limits<int64_t>::min(), int64_t{0}, reader.last_time_ns() / 2,
                      reader.last_time_ns(), std::numeric_limits<int64_t>::max()}) {
        reader.seek(t);
        check(count_rest(reader) <= records, "a seek reads no more than there is");
    }
    reader.rewind();
    check(count_rest(reader) == records, "a rewind reads it all again");

    // The count above left the reader at its end; the export starts from the first record.
    reader.rewind();
    recording::CsvRowCounts rows{};
    uint64_t bytes = 0;
    const bool exported = recording::export_csv(
        reader,
        [&](recording::CsvTable, std::string_view lines) {
            bytes += lines.size();
            return true;
        },
        rows);
    check(exported, "an export to a sink that takes everything completes");
    uint64_t total = 0;
    for (uint64_t n : rows) total += n;
    check(total <= records, "no more rows than records");
    // This also rules out a header line for an export without rows: no rows means not one byte
    // reaches the sink.
    check((total == 0) == (bytes == 0), "rows come with text");

    drive_replay(std::span(data, size), records);
    return 0;
}
