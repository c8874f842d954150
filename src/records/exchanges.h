// The exchanges the link holds with a node: for each request, how many bytes
// of answer it reads, the checks those bytes must pass and the record they
// decode to; and which requests each poll phase sends. The link reads this
// table to speak to a node, and a recording's reader reads it to take the
// same answers from the bytes the link kept, so the two cannot differ.
//
// Plain values and pure functions; callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <variant>

#include "src/records/config.h"
#include "src/records/types.h"
#include "usb_messages/usb_messages.h"

// What one accepted answer carried. Channels are absent when the node
// reported no channel data.
using NodeRecord = std::variant<SystemStatusGnss, GnssReadings, std::optional<ChannelData>,
                                LinkStats, ConfigGnss, ConfigRx>;

struct Exchange {
    usb_messages::MsgType request;  // written without payload
    size_t answer_size;             // bytes read after it
};

// Every exchange the link holds.
std::span<const Exchange> exchanges();
// The exchange of `request`; nothing for a frame the link reads no answer to.
const Exchange* exchange_of(usb_messages::MsgType request);
// The longest answer of any exchange.
inline constexpr size_t kMaxAnswerSize = usb_messages::frame_size(usb_messages::MsgType::Readings);

// What the link makes of an answer: taken, or why not, in the words its
// checks use.
struct AnswerVerdict {
    enum class Kind : uint8_t {
        Accepted,
        NothingCame,  // the read gave up before a byte came
        CutShort,     // `arrived` of `asked` bytes came
        Refused,      // whole, and a check refused it: `why`
    };
    Kind kind = Kind::NothingCame;
    size_t arrived = 0;
    size_t asked = 0;
    const char* why = "";
    // Refused by the configuration check: the line the link prints for it
    // (nullptr: none).
    const char* line = nullptr;
    std::optional<NodeRecord> record;  // Accepted: what it carried
};

// The verdict on the answer to `exchange`: `arrived` holds the bytes that
// came, all of the answer when `whole`. One more check follows an accepted
// answer, on the live port only: nothing may be waiting after it
// (usb_messages::kBytesAfterAnswer).
AnswerVerdict judge_answer(const Exchange& exchange, std::span<const uint8_t> arrived, bool whole);

// The requests of poll phase `phase` (0, 1 or 2) that follow phase 0's
// configuration request (or the adapter frame that replaces it), for a node
// whose last configuration is `config`: a GNSS node's sensor status in
// phase 1 and its readings in phase 2, a receiver's channels and link
// statistics in every phase, nothing while no configuration was read.
std::span<const usb_messages::MsgType> phase_requests(uint8_t phase, const Config& config);

// Whether the answer carrying `record` is the last exchange of its tick, as
// phase_requests orders them: a tick whose last exchange is taken was
// answered.
bool ends_tick(const NodeRecord& record);

// Answers paired with the requests written before them, as the link takes
// them: an answer read after a request written whole is judged against that
// request's exchange, and one that passed is held until the next thing shows
// that nothing was waiting after it (the link's last check). The link, a
// replay and a recording's reader all pair answers through this.
class AnswerPairing {
  public:
    // A frame was written: a request written whole (`request`) opens its
    // exchange; any other frame closes the one open.
    void written(std::span<const uint8_t> frame, bool request, bool ok);
    // The answer to the open exchange: `came` of `asked` bytes, all of them
    // when `whole`. Its verdict; an accepted one is held, and its record is
    // then in held() until take() or bytes_after(). Without an open exchange,
    // or with a whole answer of a size the exchange does not read, nothing
    // (the link never reads such an answer).
    std::optional<AnswerVerdict> read(std::span<const uint8_t> came, size_t asked, bool whole);
    // Bytes were waiting after the answer just read: it is turned down.
    void bytes_after();
    // Something other than bytes after it followed the answer: the held
    // answer, if any, was taken.
    std::optional<NodeRecord> take() {
        std::optional<NodeRecord> taken;
        taken.swap(held_);
        return taken;
    }
    // Something other than a frame or an answer happened: the open exchange
    // is over unanswered.
    void close() { request_.reset(); }

    const std::optional<NodeRecord>& held() const { return held_; }
    // Why the latest answer was turned down (NothingCame when the latest
    // request got no answer read, or its answer was taken); cleared by the
    // next frame written.
    const AnswerVerdict& fault() const { return fault_; }

  private:
    std::optional<usb_messages::MsgType> request_;
    std::optional<NodeRecord> held_;
    AnswerVerdict fault_;
};
