// The node's records in a recording, as the link took them: each answer is
// paired with the request written before it and decoded exactly as the link
// decodes it, after the same checks, so that an answer the link rejected
// (read short, a wrong start byte, a configuration that fails its check,
// bytes waiting after it) gives nothing here either.
//
// Plain values; one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <variant>

#include "src/recording/format.h"
#include "src/records/config.h"
#include "src/records/types.h"
#include "usb_messages/usb_messages.h"

namespace recording {

// What one accepted answer carried. Channels are absent when the node
// reported no channel data.
using NodeRecord = std::variant<SystemStatusGnss, GnssReadings, std::optional<ChannelData>,
                                LinkStats, ConfigGnss, ConfigRx>;

struct DecodedAnswer {
    int64_t time_ns = 0;  // since the recording started: when the answer was read
    int64_t utc_ns = 0;
    NodeRecord record;
};

class AnswerDecoder {
  public:
    // Takes the recording's records in order. The link's last check of an
    // answer (nothing waiting after it) shows in the record that follows it,
    // so an answer is settled one record late: this returns the answer the
    // record before `r` settled, if the link took it.
    std::optional<DecodedAnswer> feed(const Record& r);
    // The answer still waiting at the end of the recording, if the link took it.
    std::optional<DecodedAnswer> finish();

    // Why the link turned down the latest answer, as its own view says it
    // (nothing came back, cut short after k of n bytes, or refused and why);
    // Silent when the latest request got no answer read or the answer was
    // taken. Cleared by the next frame written.
    struct Fault {
        enum class Kind : uint8_t { NothingCame, CutShort, Refused };
        Kind kind = Kind::NothingCame;
        size_t arrived = 0;
        size_t asked = 0;
        const char* why = "";
    };
    const Fault& last_fault() const { return fault_; }

  private:
    std::optional<DecodedAnswer> take_held();

    std::optional<usb_messages::MsgType> request_;  // written, not yet answered
    // An answer that passed every check the bytes show.
    bool held_ = false;
    usb_messages::MsgType held_request_ = usb_messages::MsgType::ReqConfig;
    int64_t held_time_ns_ = 0;
    int64_t held_utc_ns_ = 0;
    std::array<uint8_t, kMaxBytes> held_bytes_{};
    size_t held_len_ = 0;
    Fault fault_;
};

}  // namespace recording
