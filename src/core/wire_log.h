// The wire as a person reads it: each frame the link wrote or read, with the
// tick it belonged to and, for each answer, the link's own verdict in the
// words its checks use. Fed the link's events (frame_tap.h) as they happen, or
// a recording's; hands out each frame once its verdict is known (an answer's
// with the event after it, which shows whether bytes were waiting behind it).
//
// Plain values; never allocates.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "base/clock.h"
#include "src/core/frame_tap.h"
#include "src/records/exchanges.h"

struct WireFrame {
    enum class Verdict : uint8_t {
        Written,      // a frame the link wrote whole
        NotWritten,   // a write that failed (some of it may have gone)
        Accepted,     // an answer the link took
        NothingCame,  // nothing came back within the wait
        CutShort,     // `arrived` of `asked` bytes came
        Refused,      // a check refused it: `why`
    };
    Instant at{};
    bool to_node = false;
    // The message type's name ("AdapterFrame" for a serial CAN adapter's
    // frame; "?" where the bytes name no type).
    const char* type = "?";
    uint32_t tick = 0;  // 1 for the first tick seen
    std::array<uint8_t, kMaxAnswerSize> bytes{};
    uint8_t length = 0;  // of `bytes`: the frame, or the answer's bytes that came
    // An answer: from its request's write to the end of its read.
    std::optional<Clock::duration> after_request;
    Verdict verdict = Verdict::Written;
    const char* why = "";  // Refused
    size_t arrived = 0;    // CutShort
    size_t asked = 0;
    // A whole answer whose CRC does not match its bytes: marked, not refused
    // (the link does not check it).
    bool crc_mismatch = false;
};

// The verdict as the console and nodeward-cli say it: "written", "accepted",
// "nothing came back within the wait", "cut short after 3 of 16 bytes", or
// the refusing check's own words.
std::string verdict_text(const WireFrame& frame);

// The frame's bytes in hex, pairs separated by spaces: "45 00 00 45".
std::string hex_text(const WireFrame& frame);

// The message type's name for a type byte; "?" for none.
const char* message_type_name(uint8_t type);

class WireLog {
  public:
    // Takes `event`; calls `out(const WireFrame&)` for each frame it completes.
    template <class Out>
    void feed(const WireEvent& event, Out&& out) {
        if (event.kind == WireEvent::Kind::BytesAfter) {
            bytes_after();
            return;
        }
        if (pending_) {
            out(*pending_);
            pending_.reset();
        }
        if (const WireFrame* frame = take(event)) out(*frame);
    }
    // The answer still waiting for the event after it, handed out now.
    template <class Out>
    void flush(Out&& out) {
        if (pending_) out(*pending_);
        pending_.reset();
    }

  private:
    void bytes_after();
    // The frame `event` completes at once (a frame written); an answer waits.
    const WireFrame* take(const WireEvent& event);

    AnswerPairing pairing_;
    uint32_t tick_ = 0;
    std::optional<Instant> request_at_;
    WireFrame written_;
    std::optional<WireFrame> pending_;
};
