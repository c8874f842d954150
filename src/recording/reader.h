// Reading a recording back, for the CSV export and for a replay.
//
// Any bytes may come in: a file that is not a recording, one cut short by a
// program that was killed, one with absurd lengths or very large. Opening
// reads the file once from end to end to check every record and to build a
// small index (one file offset for each second that holds records, a few
// bytes per second of recording, and never more than kMaxIndexEntries: past
// that the index keeps one entry for every 2, 4, ... seconds). Memory is that
// index and the record in hand, whatever the file's size. Reading stops at
// the first record that is not whole or not well formed, and problem() says
// where and why; everything before it reads as recorded, times that go back
// and gaps of hours included.
//
// One thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "base/result.h"
#include "src/recording/format.h"

namespace recording {

inline constexpr size_t kMaxIndexEntries = size_t{1} << 16;

class Reader {
  public:
    // The error says, in a sentence, why the bytes are not a recording.
    static base::Result<Reader, std::string> open(const std::string& path);
    // The same over bytes in memory, which must outlive the reader.
    static base::Result<Reader, std::string> open_bytes(std::span<const uint8_t> bytes);

    Reader(Reader&&) noexcept;
    Reader& operator=(Reader&&) noexcept;
    ~Reader();

    // The first record: format version, start (UTC), program version.
    const Record& session() const;
    // The next record in file order, the session record first; false after
    // the last readable one. Spans and texts in `out` live until the next call.
    bool next(Record& out);
    // Makes next() return, in file order, the first record at or after
    // `time_ns` since the start at or after the index entry for that time
    // (with times that go back, an earlier record may follow it). A time
    // past the end leaves nothing to read; one before the start goes to the
    // first record.
    void seek(int64_t time_ns);
    void rewind();

    // What opening found.
    uint64_t record_count() const;  // readable records, the session record included
    int64_t last_time_ns() const;   // the latest time of any record, since the start
    bool closed() const;            // it ends with the record of a stopped recording
    // Why reading stops before the end of the file (empty: it does not). A
    // cut last record, which a killed program leaves, is one such reason.
    const std::string& problem() const;
    // How the recording ends when it does not end as a stopped recording
    // does, in one sentence with the time of its last record: a record cut
    // short, a damaged one, or a file that simply stops without its end record
    // (a program killed while recording leaves one). Empty when it ends well.
    const std::string& ending() const;
    size_t index_entries() const;

  private:
    struct Impl;
    explicit Reader(std::unique_ptr<Impl> impl);
    static base::Result<Reader, std::string> open_stream(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace recording
