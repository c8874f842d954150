// The records of a recording and their bytes, as docs/recording-format.md lays
// them out: a pcap file of link type USER0 whose packets are our records, a
// four-byte header (type, direction, detail, flags) and what follows it.
//
// Pure functions on values and caller-owned buffers, callable from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/result.h"
#include "src/core/frame_tap.h"

namespace recording {

// LINKTYPE_USER0 (DLT_USER0): the first of the link types kept for private use.
inline constexpr int kLinkType = 147;
// Version 2: a failed read keeps the bytes that came before it gave up
// (version 1 kept none); everything else is as in version 1, which still reads.
inline constexpr uint16_t kFormatVersion = 2;
// Opens the first record of every recording, after its header.
inline constexpr std::array<uint8_t, 8> kMagic = {'N', 'O', 'D', 'E', 'W', 'A', 'R', 'D'};
// No record is longer: the pcap header's snapshot length.
inline constexpr size_t kMaxRecordSize = 1024;
// Frames, answers and port paths a record carries are cut to this length (no
// frame of the node's protocol comes near it; a path longer than this is cut
// and says so).
inline constexpr size_t kMaxBytes = 128;

enum class RecordType : uint8_t {
    Session = 0,           // first record: format version, start (UTC), program version
    FrameWritten = 1,      // a frame the link wrote to the port
    AnswerRead = 2,        // an answer the link read from the port
    BytesAfterAnswer = 3,  // bytes found waiting after an answer
    Connected = 4,         // a port opened (or already open when the recording started)
    Disconnected = 5,      // the link let go of a port
    TickFailed = 6,        // a poll tick failed
    Dropped = 7,           // records lost because the recorder could not keep up
    End = 8,               // the recording was stopped (a killed program writes none)
};

enum class Direction : uint8_t { None = 0, ToNode = 1, FromNode = 2 };

// One record, decoded. Which fields mean something depends on `type`; the
// others keep their defaults. Spans and texts point into the bytes decoded.
struct Record {
    RecordType type = RecordType::Session;
    // Since the recording started (negative for a record stamped earlier),
    // and the record's own time in UTC; nanoseconds.
    int64_t time_ns = 0;
    int64_t utc_ns = 0;

    // Session
    uint16_t format_version = 0;
    int64_t start_utc_ns = 0;
    std::string_view program_version;
    // FrameWritten: what it was for and whether the write went through;
    // AnswerRead: whether the read was whole.
    WrittenFrame written = WrittenFrame::Request;
    bool ok = true;
    // AnswerRead: the bytes asked for. BytesAfterAnswer: bytes waiting.
    // Dropped: records lost since the previous Dropped record.
    uint32_t count = 0;
    // Dropped, End: records lost since the recording started.
    uint64_t total_dropped = 0;
    // FrameWritten: the frame; AnswerRead: the bytes read (when the read
    // failed, those that came before it gave up: fewer than `count`).
    std::span<const uint8_t> bytes;
    // Connected, Disconnected
    std::string_view port;
    bool port_cut = false;  // the path was longer than kMaxBytes
    PortReach reach;
    uint32_t baud = 0;
    bool already_open = false;  // open before the recording started
    PortGone gone = PortGone::Released;
    // TickFailed
    uint8_t phase = 0;
    bool port_open = false;
};

// Writes `record`'s bytes (not its times, which the pcap header carries) to
// the front of `out`; returns how many. Longer texts and byte runs than the
// format holds are a programming error.
size_t encode(const Record& record, std::span<uint8_t, kMaxRecordSize> out);

// The record in `bytes`, any bytes: a fixed text says what is wrong with them
// otherwise. Times are left to the caller.
base::Result<Record, const char*> decode(std::span<const uint8_t> bytes);

std::string_view type_name(RecordType type);

}  // namespace recording
