/*
 * Replays a recording's records through the pairing and returns each accepted answer one record
 * late, with the times of its own read. feed() needs the records in order, and finish() comes
 * after the last of them.
 */
#include "src/recording/answers.h"

namespace recording {

std::optional<DecodedAnswer> AnswerDecoder::feed(const Record& r) {
    std::optional<DecodedAnswer> settled;
    if (r.type == RecordType::BytesAfterAnswer) {
        // Told before anything is taken, so the pairing can still drop the answer it holds; this
        // record settles nothing itself.
        pairing_.bytes_after();
    } else if (auto record = pairing_.take()) {
        // Must come before the switch, where a following AnswerRead overwrites the held times.
        settled = DecodedAnswer{held_time_ns_, held_utc_ns_, std::move(*record)};
    }
    switch (r.type) {
        case RecordType::FrameWritten:
            pairing_.written(r.bytes, r.written == WrittenFrame::Request, r.ok);
            break;
        case RecordType::AnswerRead:
            pairing_.read(r.bytes, r.count, r.ok);
            held_time_ns_ = r.time_ns;
            held_utc_ns_ = r.utc_ns;
            break;
        case RecordType::BytesAfterAnswer: break;
        default: pairing_.close(); break;
    }
    return settled;
}

std::optional<DecodedAnswer> AnswerDecoder::finish() {
    auto record = pairing_.take();
    if (!record) return std::nullopt;
    return DecodedAnswer{held_time_ns_, held_utc_ns_, std::move(*record)};
}

}  // namespace recording
