#include "src/recording/answers.h"

namespace recording {

std::optional<DecodedAnswer> AnswerDecoder::feed(const Record& r) {
    std::optional<DecodedAnswer> settled;
    if (held_) {
        if (r.type == RecordType::BytesAfterAnswer) {
            held_.reset();  // the link turned it down for them
            fault_ = Fault{};
            fault_.kind = Fault::Kind::Refused;
            fault_.why = usb_messages::kBytesAfterAnswer;
        } else {
            settled = std::exchange(held_, std::nullopt);
        }
    }
    switch (r.type) {
        case RecordType::FrameWritten:
            request_.reset();
            fault_ = Fault{};
            // A request the link wrote whole, and therefore went on to read an answer to.
            if (r.written == WrittenFrame::Request && r.ok &&
                r.bytes.size() == usb_messages::kRequestFrameSize &&
                r.bytes[0] == usb_messages::kStartByte) {
                request_ = usb_messages::try_from_primitive(r.bytes[2]);
            }
            break;
        case RecordType::AnswerRead: {
            const auto request = request_;
            request_.reset();
            if (!request) break;
            const Exchange* exchange = exchange_of(*request);
            // A whole answer of another size is not one the link read.
            if (!exchange || (r.ok && r.bytes.size() != exchange->answer_size)) break;
            Fault verdict = judge_answer(*exchange, r.bytes, r.ok);
            if (verdict.kind != Fault::Kind::Accepted) {
                // A failed read keeps the size it asked for.
                if (!r.ok) verdict.asked = r.count;
                fault_ = verdict;
                fault_.record.reset();
                break;
            }
            held_ = DecodedAnswer{r.time_ns, r.utc_ns, std::move(*verdict.record)};
            break;
        }
        case RecordType::BytesAfterAnswer: break;
        default: request_.reset(); break;
    }
    return settled;
}

std::optional<DecodedAnswer> AnswerDecoder::finish() { return std::exchange(held_, std::nullopt); }

}  // namespace recording
