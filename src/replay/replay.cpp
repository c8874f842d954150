#include "src/replay/replay.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <limits>
#include <vector>

#include "src/recording/reader.h"

namespace replay {

using recording::Record;
using recording::RecordType;

Instant instant_at(int64_t t_ns) {
    return Instant{} + std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(t_ns));
}

std::optional<WireEvent> wire_event(const Record& r) {
    const Instant at = instant_at(r.time_ns);
    switch (r.type) {
        case RecordType::FrameWritten:
            return WireEvent::frame_written(at, r.written, r.bytes, r.ok);
        case RecordType::AnswerRead: return WireEvent::answer_read(at, r.bytes, r.count, r.ok);
        case RecordType::BytesAfterAnswer: return WireEvent::bytes_after(at, r.count);
        case RecordType::Connected: return WireEvent::connected(at, r.port, r.reach, r.baud);
        case RecordType::Disconnected: return WireEvent::disconnected(at, r.port, r.gone);
        case RecordType::TickFailed: return WireEvent::tick_failed(at, r.phase, r.port_open);
        case RecordType::Session:
        case RecordType::Dropped:
        case RecordType::End: break;
    }
    return std::nullopt;
}

namespace {

// A record read ahead, with its bytes and port copied out of the reader.
struct Ahead {
    Record record;
    std::array<uint8_t, recording::kMaxBytes> bytes{};
    std::array<char, recording::kMaxBytes> port{};

    void keep(const Record& r) {
        record = r;
        const size_t n = std::min(r.bytes.size(), bytes.size());
        std::copy_n(r.bytes.begin(), n, bytes.begin());
        record.bytes = std::span<const uint8_t>(bytes.data(), n);
        const size_t m = std::min(r.port.size(), port.size());
        std::copy_n(r.port.begin(), m, port.begin());
        record.port = std::string_view(port.data(), m);
    }
};

// The replay's whole state just before a record: the first record that is at
// or after a minute boundary and later than every record before it, which a
// seek to its time lands on.
struct Checkpoint {
    int64_t time_ns = 0;
    TickState ticks;
};

// Records the link handed its tap at once one after the other, which the
// replay applies together: an answer and the bytes found after it (which turn
// it down), a port lost and the port opened in its place.
bool goes_with(const Record& first, const Record& next) {
    return (first.type == RecordType::AnswerRead && next.type == RecordType::BytesAfterAnswer) ||
           (first.type == RecordType::Disconnected && first.gone == PortGone::Lost &&
            next.type == RecordType::Connected);
}

}  // namespace

struct Replay::Impl {
    explicit Impl(recording::Reader r) : reader(std::move(r)) {}

    recording::Reader reader;
    std::string name;
    int64_t length = 0;
    TickState ticks;
    Ahead ahead;
    bool have_ahead = false;
    int64_t applied_ns = 0;  // the time of the record applied last
    FrameTap* tap = nullptr;
    bool in_tick = false;  // something of the current tick was applied
    int64_t position = 0;
    std::vector<Checkpoint> checkpoints;
    int64_t checkpoint_every = kCheckpointEveryNs;

    // The next record, not taken yet; null at the end.
    const Record* peek() {
        if (!have_ahead) {
            Record r;
            if (!reader.next(r)) return nullptr;
            ahead.keep(r);
            have_ahead = true;
        }
        return &ahead.record;
    }

    // Hands `r` to the link's bookkeeping; `out` gathers what it did.
    void feed(const Record& r, const OnAnswer& on_answer, int64_t samples_from, TickStep& out) {
        applied_ns = r.time_ns;
        const auto event = wire_event(r);
        // The recording's own records end an exchange as any other event does.
        const WireEvent e = event ? *event : WireEvent::clock(instant_at(r.time_ns));
        const TickStep step = reduce(ticks, e);
        if (tap) {
            // The recording keeps no tick starts: the tap sees one before the
            // first thing the link recorded after a tick ended, so that its
            // frames are counted by tick as they were live.
            if (event && !in_tick) tap->on_event(WireEvent::tick_begun(e.at, 0));
            tap->on_event(e);
        }
        if (event) in_tick = true;
        ended(step, out);
        if (step.answer) answered(on_answer, r.time_ns, samples_from, out);
    }

    void ended(const TickStep& step, TickStep& out) {
        out.tick_end = out.tick_end || step.tick_end;
        if (step.tick_end) in_tick = false;
    }

    void answered(const OnAnswer& on_answer, int64_t time_ns, int64_t samples_from, TickStep& out) {
        out.answer = true;
        if (on_answer && time_ns >= samples_from) on_answer(ticks.view);
    }

    // Applies the next record and those that go with it; false at the end.
    // `before` sees the state before it.
    template <class Before>
    bool apply_next(const OnAnswer& on_answer, int64_t samples_from, TickStep& out,
                    Before&& before) {
        if (!peek()) return false;
        before(ahead.record);
        Ahead first = ahead;
        first.record.bytes =
            std::span<const uint8_t>(first.bytes.data(), ahead.record.bytes.size());
        first.record.port = std::string_view(first.port.data(), ahead.record.port.size());
        have_ahead = false;
        feed(first.record, on_answer, samples_from, out);
        const Record* next = peek();
        if (next && goes_with(first.record, *next)) {
            feed(*next, on_answer, samples_from, out);
            have_ahead = false;
        } else if (first.record.type == RecordType::AnswerRead ||
                   (first.record.type == RecordType::Disconnected &&
                    first.record.gone == PortGone::Lost)) {
            // Nothing was waiting after the answer: the link took it then. No
            // port opened in place of the one lost: the link had none then.
            const WireEvent now = WireEvent::clock(instant_at(first.record.time_ns));
            const TickStep step = reduce(ticks, now);
            if (tap) tap->on_event(now);
            ended(step, out);
            if (step.answer) answered(on_answer, first.record.time_ns, samples_from, out);
        }
        return true;
    }

    // Applies the records up to `t`, in file order.
    void play(int64_t t, const OnAnswer& on_answer, int64_t samples_from) {
        TickStep out;
        while (peek() && ahead.record.time_ns <= t)
            apply_next(on_answer, samples_from, out, [](const Record&) {});
    }

    void go(int64_t t) {
        position = std::max(position, std::min(t, length));
        settle(ticks, instant_at(position));
    }

    void restart() {
        reader.rewind();
        ticks = TickState{};
        have_ahead = false;
        in_tick = false;
        position = 0;
    }

    // Plays the whole recording once, keeping the state at each minute.
    void make_checkpoints() {
        restart();
        int64_t latest = std::numeric_limits<int64_t>::min();
        int64_t next_at = checkpoint_every;
        const auto before = [&](const Record& r) {
            if (r.time_ns >= next_at && r.time_ns > latest) {
                if (checkpoints.size() == kMaxCheckpoints) {
                    size_t kept = 0;
                    for (size_t i = 1; i < checkpoints.size(); i += 2)
                        checkpoints[kept++] = checkpoints[i];
                    checkpoints.resize(kept);
                    checkpoint_every *= 2;
                }
                checkpoints.push_back({r.time_ns, ticks});
                next_at = (r.time_ns / checkpoint_every + 1) * checkpoint_every;
            }
            latest = std::max(latest, r.time_ns);
        };
        TickStep out;
        while (apply_next({}, 0, out, before)) {
        }
        restart();
    }
};

Replay::Replay(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Replay::Replay(Replay&&) noexcept = default;
Replay& Replay::operator=(Replay&&) noexcept = default;
Replay::~Replay() = default;

base::Result<Replay, std::string> Replay::open(const std::string& path) {
    auto reader = recording::Reader::open(path);
    if (!reader) return reader.error();
    auto impl = std::make_unique<Impl>(std::move(reader.value()));
    impl->name = std::filesystem::path(path).filename().string();
    return start(std::move(impl));
}

base::Result<Replay, std::string> Replay::open_bytes(std::span<const uint8_t> bytes,
                                                     std::string name) {
    auto reader = recording::Reader::open_bytes(bytes);
    if (!reader) return reader.error();
    auto impl = std::make_unique<Impl>(std::move(reader.value()));
    impl->name = std::move(name);
    return start(std::move(impl));
}

base::Result<Replay, std::string> Replay::start(std::unique_ptr<Impl> impl) {
    impl->length = std::max<int64_t>(0, impl->reader.last_time_ns());
    impl->make_checkpoints();
    impl->play(0, {}, 0);
    impl->go(0);
    return Replay(std::move(impl));
}

const std::string& Replay::file_name() const { return impl_->name; }
int64_t Replay::start_utc_ns() const { return impl_->reader.session().start_utc_ns; }
int64_t Replay::length_ns() const { return impl_->length; }
const std::string& Replay::problem() const { return impl_->reader.ending(); }
size_t Replay::checkpoints() const { return impl_->checkpoints.size(); }
int64_t Replay::position() const { return impl_->position; }
const NodeView& Replay::view() const { return impl_->ticks.view; }
void Replay::set_tap(FrameTap* tap) { impl_->tap = tap; }
bool Replay::at_end() const { return impl_->position >= impl_->length; }

void Replay::advance_to(int64_t t_ns, const OnAnswer& on_answer) {
    Impl& d = *impl_;
    if (t_ns < d.position) return;
    const int64_t t = std::min(t_ns, d.length);
    d.play(t, on_answer, std::numeric_limits<int64_t>::min());
    d.go(t);
}

void Replay::seek(int64_t t_ns, const OnAnswer& on_answer, int64_t history_ns) {
    Impl& d = *impl_;
    const int64_t t = std::clamp<int64_t>(t_ns, 0, d.length);
    const int64_t from = t - std::max<int64_t>(0, history_ns);
    const auto after =
        std::upper_bound(d.checkpoints.begin(), d.checkpoints.end(), from,
                         [](int64_t time, const Checkpoint& c) { return time < c.time_ns; });
    d.restart();
    if (after != d.checkpoints.begin()) {
        const Checkpoint& c = *std::prev(after);
        d.reader.seek(c.time_ns);
        d.ticks = c.ticks;
    }
    d.play(t, on_answer, from);
    d.go(t);
}

bool Replay::step(const OnAnswer& on_answer) {
    Impl& d = *impl_;
    const auto all = std::numeric_limits<int64_t>::min();
    const auto none = [](const Record&) {};
    while (d.peek()) {
        const Record r = d.ahead.record;
        const int64_t time = r.time_ns;
        TickStep out;
        d.apply_next(on_answer, all, out, none);
        if (!out.tick_end) continue;
        d.go(time);
        // A tick that failed on its port lets it go and looks for one again.
        if (r.type == RecordType::TickFailed && r.port_open && d.peek() &&
            d.ahead.record.type == RecordType::Disconnected) {
            d.apply_next(on_answer, all, out, none);
            d.go(d.applied_ns);
        }
        d.play(d.position, on_answer, all);
        d.go(d.position);
        return true;
    }
    d.go(d.length);
    return false;
}

}  // namespace replay
