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

namespace {

// Turning records into events. An answer is settled by the record after it
// (AnswerDecoder), and a port let go of after a failed tick is known to stay
// closed only when the next record is not the port opened again: both come
// out one record late, with their own times.
struct Feed {
    recording::AnswerDecoder decoder;
    bool lost = false;  // the last record let go of a port after a failed tick
    int64_t lost_ns = 0;
};

// The replay's whole state just before a record: the first record that is at
// or after a minute boundary and later than every record before it, which a
// seek to its time lands on.
struct Checkpoint {
    int64_t time_ns = 0;
    Machine machine;
    Feed feed;
};

Event answer_event(const recording::DecodedAnswer& a) {
    Event e;
    e.kind = Event::Kind::Answer;
    e.time_ns = a.time_ns;
    e.answer = a.record;
    return e;
}

Event plain_event(Event::Kind kind, int64_t time_ns) {
    Event e;
    e.kind = kind;
    e.time_ns = time_ns;
    return e;
}

// A few events in hand: one record makes at most two.
class Queue {
  public:
    bool empty() const { return count_ == 0; }
    const Event& front() const { return ring_[head_]; }
    void pop() {
        head_ = (head_ + 1) % ring_.size();
        --count_;
    }
    void push(Event e) {
        ring_[(head_ + count_) % ring_.size()] = std::move(e);
        ++count_;
    }
    void clear() { head_ = count_ = 0; }

  private:
    std::array<Event, 4> ring_{};
    size_t head_ = 0;
    size_t count_ = 0;
};

}  // namespace

struct Replay::Impl {
    explicit Impl(recording::Reader r) : reader(std::move(r)) {}

    recording::Reader reader;
    std::string name;
    int64_t length = 0;
    Machine machine;
    Feed feed;
    Queue queue;
    bool eof = false;
    int64_t position = 0;
    std::vector<Checkpoint> checkpoints;
    int64_t checkpoint_every = kCheckpointEveryNs;

    // Reads the next record and queues what it settles and what it does.
    // The record is handed to `before` first (with the state before it).
    template <class Before>
    void fetch(Before&& before) {
        Record r;
        if (!reader.next(r)) {
            eof = true;
            if (auto a = feed.decoder.finish()) queue.push(answer_event(*a));
            if (feed.lost) queue.push(plain_event(Event::Kind::PortLost, feed.lost_ns));
            feed.lost = false;
            return;
        }
        before(r);
        if (auto a = feed.decoder.feed(r)) queue.push(answer_event(*a));
        if (feed.lost && r.type != RecordType::Connected)
            queue.push(plain_event(Event::Kind::PortLost, feed.lost_ns));
        feed.lost = false;
        switch (r.type) {
            case RecordType::Connected:
                queue.push(connected_event(r.time_ns, r.port, r.reach.adapter));
                break;
            case RecordType::Disconnected:
                // Let go of as asked, the view changes at the next tick's search.
                if (r.gone == PortGone::Lost) {
                    feed.lost = true;
                    feed.lost_ns = r.time_ns;
                }
                break;
            case RecordType::TickFailed: {
                Event e = plain_event(Event::Kind::TickFailed, r.time_ns);
                e.port_open = r.port_open;
                e.fault = feed.decoder.last_fault();
                queue.push(e);
                break;
            }
            case RecordType::FrameWritten:
                if (r.written == WrittenFrame::AdapterFrame && r.ok)
                    queue.push(plain_event(Event::Kind::AdapterFrame, r.time_ns));
                break;
            default: break;
        }
    }

    // Some event in hand, unless the recording has none left.
    bool ensure() {
        while (queue.empty() && !eof) fetch([](const Record&) {});
        return !queue.empty();
    }

    Applied apply_front(const OnAnswer& on_answer, int64_t samples_from) {
        const Event& e = queue.front();
        const Applied applied = apply(machine, e);
        if (applied.answer && on_answer && e.time_ns >= samples_from) {
            settle(machine, e.time_ns);
            on_answer(machine.view);
        }
        queue.pop();
        return applied;
    }

    // Applies the events up to `t`, in file order.
    void play(int64_t t, const OnAnswer& on_answer, int64_t samples_from) {
        while (ensure() && queue.front().time_ns <= t) apply_front(on_answer, samples_from);
    }

    void go(int64_t t) {
        position = std::max(position, std::min(t, length));
        settle(machine, position);
    }

    void restart() {
        reader.rewind();
        machine = Machine{};
        feed = Feed{};
        queue.clear();
        eof = false;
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
                checkpoints.push_back({r.time_ns, machine, feed});
                next_at = (r.time_ns / checkpoint_every + 1) * checkpoint_every;
            }
            latest = std::max(latest, r.time_ns);
        };
        while (!eof) {
            fetch(before);
            while (!queue.empty()) apply_front({}, 0);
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
const NodeView& Replay::view() const { return impl_->machine.view; }
bool Replay::at_end() const { return impl_->position >= impl_->length; }

void Replay::advance_to(int64_t t_ns, const OnAnswer& on_answer) {
    Impl& d = *impl_;
    if (t_ns < d.position) return;
    const int64_t t = std::min(t_ns, d.length);
    d.play(t, on_answer, std::numeric_limits<int64_t>::min());
    d.go(t);
}

void Replay::seek(int64_t t_ns, const OnAnswer& on_answer) {
    Impl& d = *impl_;
    const int64_t t = std::clamp<int64_t>(t_ns, 0, d.length);
    const int64_t from = t - kSeekHistoryNs;
    const auto after =
        std::upper_bound(d.checkpoints.begin(), d.checkpoints.end(), from,
                         [](int64_t time, const Checkpoint& c) { return time < c.time_ns; });
    d.restart();
    if (after != d.checkpoints.begin()) {
        const Checkpoint& c = *std::prev(after);
        d.reader.seek(c.time_ns);
        d.machine = c.machine;
        d.feed = c.feed;
    }
    d.play(t, on_answer, from);
    d.go(t);
}

bool Replay::step(const OnAnswer& on_answer) {
    Impl& d = *impl_;
    const auto all = std::numeric_limits<int64_t>::min();
    while (d.ensure()) {
        const Event::Kind kind = d.queue.front().kind;
        const bool port_open = d.queue.front().port_open;
        const int64_t time = d.queue.front().time_ns;
        if (!d.apply_front(on_answer, all).tick_end) continue;
        d.go(time);
        // A tick that failed on its port lets it go and looks for one again.
        if (kind == Event::Kind::TickFailed && port_open && d.ensure() &&
            (d.queue.front().kind == Event::Kind::PortLost ||
             d.queue.front().kind == Event::Kind::Connected)) {
            d.go(d.queue.front().time_ns);
            d.apply_front(on_answer, all);
        }
        d.play(d.position, on_answer, all);
        d.go(d.position);
        return true;
    }
    d.go(d.length);
    return false;
}

}  // namespace replay
