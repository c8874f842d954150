/*
 * Turns one record of a recording into bytes and back. Each record starts with four bytes (type,
 * direction, detail, flags), and its type decides the layout of the rest. encode() treats a record
 * outside the limits as a broken contract, while decode() expects anything and returns a text that
 * says what does not fit. Both move through the bytes with a cursor, so a field must be read at
 * the place where it was written, and a change to one switch needs its match in the other.
 */
#include "src/recording/format.h"

#include <cstring>

#include "base/contract.h"

namespace recording {

namespace {

constexpr size_t kHeader = 4;
// The same bit means different things in different records, so detail and flags can be read only
// once the type is known. Bits that share one byte of one type must differ, as kWasOpen and
// kPathCut do.
constexpr uint8_t kFailed = 0x01;   // FrameWritten flags: the write failed
constexpr uint8_t kWasOpen = 0x01;  // Connected flags: open before the recording started
constexpr uint8_t kPathCut = 0x02;  // Connected, Disconnected flags
constexpr uint8_t kAdapter = 0x01;  // Connected detail
constexpr uint8_t kWch = 0x02;      // Connected detail
constexpr uint8_t kHadPort = 0x01;  // TickFailed flags
constexpr uint8_t kReadFailed = 1;  // AnswerRead detail

// The direction follows from the type alone. It is stored all the same, and decode() refuses a
// record where the two disagree.
Direction direction_of(RecordType type) {
    switch (type) {
        case RecordType::FrameWritten: return Direction::ToNode;
        case RecordType::AnswerRead:
        case RecordType::BytesAfterAnswer: return Direction::FromNode;
        default: return Direction::None;
    }
}

// Little-endian fields into and out of a record.
class Out {
  public:
    explicit Out(std::span<uint8_t> out) : out_(out) {}
    void u8(uint8_t v) { put(&v, 1); }
    void u16(uint16_t v) { le(v, 2); }
    void u32(uint32_t v) { le(v, 4); }
    void u64(uint64_t v) { le(v, 8); }
    void bytes(std::span<const uint8_t> b) { put(b.data(), b.size()); }
    void text(std::string_view t) {
        // The length is stored in a single byte, so a longer text would get a wrong length.
        NW_REQUIRE(t.size() <= 255);
        u8(static_cast<uint8_t>(t.size()));
        put(reinterpret_cast<const uint8_t*>(t.data()), t.size());
    }
    size_t size() const { return n_; }

  private:
    void le(uint64_t v, size_t width) {
        // The lowest byte goes first: 0x0102 with a width of 2 is written as 02 01.
        for (size_t i = 0; i < width; ++i) u8(static_cast<uint8_t>(v >> (8 * i)));
    }
    void put(const uint8_t* p, size_t len) {
        NW_REQUIRE(n_ + len <= out_.size());
        // An empty span may have a null pointer, which memcpy must not be given even for a length
        // of 0.
        if (len > 0) std::memcpy(out_.data() + n_, p, len);
        n_ += len;
    }
    std::span<uint8_t> out_;
    size_t n_ = 0;
};

class In {
  public:
    explicit In(std::span<const uint8_t> in) : in_(in) {}
    // Written as a subtraction so that a large len cannot overflow a sum; it relies on n_ never
    // passing the end.
    bool has(size_t len) const { return in_.size() - n_ >= len; }
    // Neither this nor le() checks the end, so the caller must first make sure through has() or
    // left() that the bytes are there.
    uint8_t u8() { return in_[n_++]; }
    uint64_t le(size_t width) {
        uint64_t v = 0;
        // Each byte is widened before its shift, since a shift by 32 or more would not fit an int.
        // The bytes 02 01 give 0x02 | 0x0100 = 0x0102.
        for (size_t i = 0; i < width; ++i) v |= uint64_t{in_[n_ + i]} << (8 * i);
        n_ += width;
        return v;
    }
    std::span<const uint8_t> rest() {
        auto r = in_.subspan(n_);
        n_ = in_.size();
        return r;
    }
    size_t left() const { return in_.size() - n_; }

  private:
    std::span<const uint8_t> in_;
    size_t n_ = 0;
};

// The view points into the record's own bytes and is valid only as long as they are.
std::string_view as_text(std::span<const uint8_t> b) {
    return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// A length byte and exactly that many bytes, to the end of the record.
bool counted_text(In& in, std::string_view& out) {
    if (!in.has(1)) return false;
    const size_t n = in.u8();
    // The text has to fill the record exactly: a length of 5 with 4 or 6 bytes left is refused.
    if (in.left() != n) return false;
    out = as_text(in.rest());
    return true;
}

}  // namespace

std::string_view type_name(RecordType type) {
    switch (type) {
        case RecordType::Session: return "session";
        case RecordType::FrameWritten: return "frame written";
        case RecordType::AnswerRead: return "answer read";
        case RecordType::BytesAfterAnswer: return "bytes after answer";
        case RecordType::Connected: return "connected";
        case RecordType::Disconnected: return "disconnected";
        case RecordType::TickFailed: return "tick failed";
        case RecordType::Dropped: return "dropped";
        case RecordType::End: return "end";
    }
    // Reached when a value outside the enum was cast to RecordType.
    return "unknown";
}

size_t encode(const Record& r, std::span<uint8_t, kMaxRecordSize> out) {
    Out o(out);
    uint8_t detail = 0;
    uint8_t flags = 0;
    // Detail and flags are worked out first because they stand in the header, in front of the body
    // that the second switch writes.
    switch (r.type) {
        case RecordType::FrameWritten:
            detail = static_cast<uint8_t>(r.written);
            flags = r.ok ? 0 : kFailed;
            break;
        case RecordType::AnswerRead: detail = r.ok ? 0 : kReadFailed; break;
        case RecordType::Connected:
            // Each property has its own bit, so a port with both gives 0x01 | 0x02 = 3.
            detail = static_cast<uint8_t>((r.reach.adapter ? kAdapter : 0) |
                                          (r.reach.wch_bridge ? kWch : 0));
            flags =
                static_cast<uint8_t>((r.already_open ? kWasOpen : 0) | (r.port_cut ? kPathCut : 0));
            break;
        case RecordType::Disconnected:
            detail = static_cast<uint8_t>(r.gone);
            flags = r.port_cut ? kPathCut : 0;
            break;
        case RecordType::TickFailed:
            detail = r.phase;
            flags = r.port_open ? kHadPort : 0;
            break;
        // The remaining types keep detail and flags at 0.
        default: break;
    }
    o.u8(static_cast<uint8_t>(r.type));
    o.u8(static_cast<uint8_t>(direction_of(r.type)));
    o.u8(detail);
    o.u8(flags);
    switch (r.type) {
        case RecordType::Session:
            o.bytes(kMagic);
            o.u16(r.format_version);
            // Two bytes always written as 0; decode() steps over them without looking at their
            // value.
            o.u16(0);
            o.u64(static_cast<uint64_t>(r.start_utc_ns));
            o.text(r.program_version);
            break;
        case RecordType::FrameWritten:
            NW_REQUIRE(r.bytes.size() <= kMaxBytes);
            o.bytes(r.bytes);
            break;
        case RecordType::AnswerRead:
            // The flag and the sizes must agree: with a count of 16, a whole answer has exactly 16
            // bytes and a failed read at most 15. decode() applies the same rule.
            NW_REQUIRE(r.count <= kMaxBytes &&
                       (r.ok ? r.bytes.size() == r.count : r.bytes.size() < r.count));
            o.u16(static_cast<uint16_t>(r.count));
            o.bytes(r.bytes);
            break;
        case RecordType::BytesAfterAnswer: o.u32(r.count); break;
        case RecordType::Connected:
            NW_REQUIRE(r.port.size() <= kMaxBytes);
            o.u32(r.baud);
            o.text(r.port);
            break;
        case RecordType::Disconnected:
            NW_REQUIRE(r.port.size() <= kMaxBytes);
            o.text(r.port);
            break;
        case RecordType::TickFailed: break;
        case RecordType::Dropped:
            o.u32(r.count);
            o.u64(r.total_dropped);
            break;
        case RecordType::End: o.u64(r.total_dropped); break;
    }
    return o.size();
}

base::Result<Record, const char*> decode(std::span<const uint8_t> bytes) {
    // Covers the four header reads below, which do not check for themselves.
    if (bytes.size() < kHeader) return "a record shorter than its header";
    In in(bytes);
    Record r;
    const uint8_t type = in.u8();
    // End has to stay the highest enumerator, because a type byte above it is refused here.
    if (type > static_cast<uint8_t>(RecordType::End)) return "a record of an unknown type";
    r.type = static_cast<RecordType>(type);
    if (in.u8() != static_cast<uint8_t>(direction_of(r.type)))
        return "a record whose direction does not fit its type";
    const uint8_t detail = in.u8();
    const uint8_t flags = in.u8();
    switch (r.type) {
        case RecordType::Session: {
            // The 12 bytes after the mark are 2 for the version, 2 unused and 8 for the start
            // time. The text's length byte is left to counted_text(), which checks for it.
            if (!in.has(kMagic.size() + 12)) return "a session record too short";
            for (uint8_t m : kMagic)
                if (in.u8() != m) return "a session record without the recording's mark";
            r.format_version = static_cast<uint16_t>(in.le(2));
            in.le(2);
            // Undoes the cast in encode(), so a negative time comes back unchanged.
            r.start_utc_ns = static_cast<int64_t>(in.le(8));
            if (!counted_text(in, r.program_version)) return "a session record of a wrong length";
            break;
        }
        case RecordType::FrameWritten:
            // Checked before the cast, so the kinds of WrittenFrame must lie within 1 to 4; a new
            // one beyond that needs a wider range here.
            if (detail < 1 || detail > 4) return "a written frame of an unknown kind";
            r.written = static_cast<WrittenFrame>(detail);
            r.ok = (flags & kFailed) == 0;
            r.bytes = in.rest();
            if (r.bytes.size() > kMaxBytes) return "a written frame too long";
            break;
        case RecordType::AnswerRead:
            if (detail > kReadFailed) return "an answer read of an unknown kind";
            r.ok = detail == 0;
            // Only the count has to be present: a read that brought nothing leaves no bytes behind
            // it, which is valid when the count is above 0.
            if (!in.has(2)) return "an answer record too short";
            r.count = static_cast<uint32_t>(in.le(2));
            r.bytes = in.rest();
            if (r.count > kMaxBytes) return "an answer record asking for too many bytes";
            if (r.ok ? r.bytes.size() != r.count : r.bytes.size() >= r.count)
                return "an answer record of a wrong length";
            break;
        case RecordType::BytesAfterAnswer:
            if (in.left() != 4) return "a bytes-after-answer record of a wrong length";
            r.count = static_cast<uint32_t>(in.le(4));
            break;
        case RecordType::Connected:
            if (!in.has(4)) return "a connect record too short";
            // Only the known bits are looked at, so others set in detail or flags do not make the
            // record fail.
            r.reach = PortReach{(detail & kAdapter) != 0, (detail & kWch) != 0};
            r.already_open = (flags & kWasOpen) != 0;
            r.port_cut = (flags & kPathCut) != 0;
            r.baud = static_cast<uint32_t>(in.le(4));
            if (!counted_text(in, r.port)) return "a connect record of a wrong length";
            break;
        case RecordType::Disconnected:
            // Lost must stay the highest reason, as the range check ends there.
            if (detail > static_cast<uint8_t>(PortGone::Lost))
                return "a disconnect record of an unknown reason";
            r.gone = static_cast<PortGone>(detail);
            r.port_cut = (flags & kPathCut) != 0;
            if (!counted_text(in, r.port)) return "a disconnect record of a wrong length";
            break;
        case RecordType::TickFailed:
            if (in.left() != 0) return "a failed-tick record of a wrong length";
            // Taken as the raw byte without a range check, so a reader of the record may meet any
            // value from 0 to 255.
            r.phase = detail;
            r.port_open = (flags & kHadPort) != 0;
            break;
        case RecordType::Dropped:
            // Four bytes for the count of this gap and eight for the running total, with nothing
            // allowed behind them.
            if (in.left() != 12) return "a dropped-records record of a wrong length";
            r.count = static_cast<uint32_t>(in.le(4));
            r.total_dropped = in.le(8);
            break;
        case RecordType::End:
            if (in.left() != 8) return "an end record of a wrong length";
            r.total_dropped = in.le(8);
            break;
    }
    return r;
}

}  // namespace recording
