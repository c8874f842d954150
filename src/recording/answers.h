// The node's records in a recording, as the link took them: each answer is
// paired with the request written before it and decoded exactly as the link
// decodes it, after the same checks, so that an answer the link rejected
// (read short, a wrong start byte, a configuration that fails its check,
// bytes waiting after it) gives nothing here either.
//
// Plain values; one thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>

#include "src/recording/format.h"
#include "src/records/config.h"
#include "src/records/exchanges.h"
#include "src/records/types.h"
#include "usb_messages/usb_messages.h"

namespace recording {

// What one accepted answer carried (the exchange table's record).
using NodeRecord = ::NodeRecord;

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
    // NothingCame when the latest request got no answer read or the answer
    // was taken. Cleared by the next frame written.
    const AnswerVerdict& last_fault() const { return pairing_.fault(); }

  private:
    AnswerPairing pairing_;
    // When the answer held by the pairing was read.
    int64_t held_time_ns_ = 0;
    int64_t held_utc_ns_ = 0;
};

}  // namespace recording
