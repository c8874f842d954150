/*
 * Records wire events to a pcap file without making the link's thread wait for the disk. That
 * thread puts each event into a slot of a fixed ring through emit(), and counts it as dropped when
 * the ring is full; a writer thread, launched by start(), regularly empties the ring, encodes the
 * records and flushes the file. active_ and in_event_ decide who may touch the ring, while mu_
 * guards the state that start(), stop(), flush(), wait() and status() share with the writer.
 * stop() only asks: the file is closed once wait() returns.
 */
#include "src/recording/recorder.h"

#include <pcap/pcap.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/contract.h"

#ifndef NODEWARD_VERSION
#error "NODEWARD_VERSION: the program's version, from CMake"
#endif

namespace recording {

namespace {

// The file's own buffer. Each flush writes only whole records, and the
// buffer is flushed before it could fill (stdio would otherwise write out a
// record cut in two on its own), so a program killed between two flushes
// leaves whole records only.
constexpr size_t kFileBuffer = 256 * 1024;
constexpr size_t kPcapFileHeader = 24;
constexpr size_t kPcapRecordHeader = 16;
// pcap stores seconds in 32 bits: 1970 to 2106.
constexpr int64_t kMaxUtcNs = int64_t{0xFFFFFFFF} * 1'000'000'000;

int64_t nanoseconds(Instant at) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}

std::string system_error(const std::string& what, int err) {
    return what + ": " + std::strerror(err);
}

}  // namespace

// ---- Ring --------------------------------------------------------------------

Recorder::Ring::Ring(size_t capacity) : capacity_(std::max<size_t>(capacity, 2)) {}

void Recorder::Ring::allocate() {
    slots_.resize(capacity_);
    head_.store(0, std::memory_order_relaxed);
    tail_.store(0, std::memory_order_relaxed);
}

// Swapping with an empty vector gives the memory back, which clear() would not. With no slots,
// reserve() and front() both find the counters equal and return null before they could divide by
// zero.
void Recorder::Ring::release() {
    std::vector<Event>().swap(slots_);
    head_.store(0, std::memory_order_relaxed);
    tail_.store(0, std::memory_order_relaxed);
}

// For the link's thread alone. head_ and tail_ count up without being wrapped, so their difference
// is the number of slots in use: with 4 slots, head 6 and tail 2 mean full, while head 6 and tail
// 3 give slot 2. The acquire pairs with the release in pop(), so a slot is reused only after the
// writer is done with it.
Recorder::Event* Recorder::Ring::reserve() {
    const size_t head = head_.load(std::memory_order_relaxed);
    if (head - tail_.load(std::memory_order_acquire) == slots_.size()) return nullptr;
    return &slots_[head % slots_.size()];
}

void Recorder::Ring::commit() {
    head_.store(head_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

size_t Recorder::Ring::free() const {
    return slots_.size() -
           (head_.load(std::memory_order_relaxed) - tail_.load(std::memory_order_acquire));
}

Recorder::Event* Recorder::Ring::front() {
    const size_t tail = tail_.load(std::memory_order_relaxed);
    if (head_.load(std::memory_order_acquire) == tail) return nullptr;
    return &slots_[tail % slots_.size()];
}

void Recorder::Ring::pop() {
    tail_.store(tail_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

// ---- The file ----------------------------------------------------------------

struct Recorder::File {
    std::string path;
    std::vector<char> buffer;
    FILE* stream = nullptr;
    pcap_t* dead = nullptr;
    pcap_dumper_t* dumper = nullptr;
    size_t buffered = 0;  // bytes handed to stdio since the last flush

    // The dumper owns the stream once it exists, so only one of the two is closed. Closing writes
    // out what stdio still holds in `buffer`, so it must happen here, before the members are
    // destroyed.
    ~File() {
        if (dumper) {
            pcap_dump_close(dumper);  // closes the stream too
        } else if (stream) {
            std::fclose(stream);
        }
        if (dead) pcap_close(dead);
    }
};

// ---- The recorder ------------------------------------------------------------

Recorder::Recorder() : Recorder(Options{}) {}

Recorder::Recorder(Options options) : options_(std::move(options)), ring_(options_.ring_capacity) {}

Recorder::~Recorder() {
    stop();
    wait();
}

// Refuses, changing nothing, while an earlier writer is still at work. A file that cannot be
// opened leaves the state Failed with its text and no writer running.
bool Recorder::start(const std::string& path) {
    {
        std::unique_lock lock(mu_);
        if (!writer_done_) return false;
    }
    // A thread that has ended must still be joined: assigning over a joinable std::thread ends the
    // program.
    if (writer_.joinable()) writer_.join();

    auto file = std::make_unique<File>();
    file->path = path;
    std::string error;
    file->stream = std::fopen(path.c_str(), "wbe");
    if (!file->stream) {
        error = system_error("Cannot create " + path, errno);
    } else {
        file->buffer.resize(kFileBuffer);
        // Has to precede the first output on the stream, and pcap_dump_fopen() writes the file
        // header.
        std::setvbuf(file->stream, file->buffer.data(), _IOFBF, file->buffer.size());
        file->dead = pcap_open_dead_with_tstamp_precision(kLinkType, kMaxRecordSize,
                                                          PCAP_TSTAMP_PRECISION_NANO);
        if (!file->dead) {
            error = "Cannot start a recording: libpcap is out of memory";
        } else if (!(file->dumper = pcap_dump_fopen(file->dead, file->stream))) {
            error = "Cannot write " + path + ": " + pcap_geterr(file->dead);
        }
    }

    std::unique_lock lock(mu_);
    path_ = path;
    if (!error.empty()) {
        state_ = RecorderState::Failed;
        error_ = error;
        return false;
    }
    // The header is already in the buffer. Counting it lets the first flush write it out even when
    // no record has come, since flush_file() skips a count of 0.
    file->buffered = kPcapFileHeader;
    state_ = RecorderState::Recording;
    error_.clear();
    stop_asked_ = false;
    writer_done_ = false;
    flush_asked_ = flush_done_ = 0;
    have_session_ = false;
    mono_start_ns_ = last_at_ns_ = 0;
    dropped_reported_ = 0;
    dropped_total_.store(0);
    elapsed_ns_.store(0);
    bytes_written_.store(0);
    // Must be done before active_ is set, for from then on the link's thread may reserve a slot at
    // any moment.
    ring_.allocate();
    // 0 in active_ means that nothing is recording, so a counter that wraps round goes on to 1. A
    // new number is also how emit() notices that a session has begun.
    if (++sessions_ == 0) ++sessions_;
    // From here on the link's thread fills the ring.
    active_.store(sessions_, std::memory_order_seq_cst);
    writer_ = std::thread([this, f = std::move(file)]() mutable { write_loop(std::move(f)); });
    return true;
}

void Recorder::stop() {
    std::lock_guard lock(mu_);
    if (state_ != RecorderState::Recording) return;
    state_ = RecorderState::Stopping;
    stop_asked_ = true;
    wake_.notify_all();
}

void Recorder::wait() {
    {
        std::unique_lock lock(mu_);
        done_.wait(lock, [this] { return writer_done_; });
    }
    if (writer_.joinable()) writer_.join();
}

// Each call takes a number and waits until a pass that began after it has been flushed; if calls 3
// and 4 both come before a pass, that pass answers both. A writer that ends wakes the caller too,
// and the result is false if the recording has failed or been stopped by then.
bool Recorder::flush() {
    std::unique_lock lock(mu_);
    if (state_ != RecorderState::Recording) return false;
    const uint64_t target = ++flush_asked_;
    wake_.notify_all();
    done_.wait(lock, [&] { return flush_done_ >= target || writer_done_; });
    return flush_done_ >= target && state_ == RecorderState::Recording;
}

RecorderStatus Recorder::status() const {
    RecorderStatus s;
    {
        std::lock_guard lock(mu_);
        s.state = state_;
        s.path = path_;
        s.error = error_;
    }
    s.elapsed = std::chrono::nanoseconds(elapsed_ns_.load(std::memory_order_relaxed));
    s.bytes_written = bytes_written_.load(std::memory_order_relaxed);
    // Counts lost records of every kind, not just frames.
    s.frames_dropped = dropped_total_.load(std::memory_order_relaxed);
    return s;
}

// ---- The link's thread ---------------------------------------------------------

template <class Fill>
void Recorder::emit(Instant at, Fill&& fill) {
    // Raised before active_ is read, while end_session() clears active_ before it reads this flag.
    // With both sequentially consistent, either this thread sees 0 and stays out of the ring, or
    // the writer sees the flag and waits; in another order each could miss the other.
    in_event_.store(true, std::memory_order_seq_cst);
    const uint32_t session = active_.load(std::memory_order_seq_cst);
    if (session != 0) {
        const int64_t at_ns = nanoseconds(at);
        if (session != seen_session_) begin_session(session, at_ns);
        Event* e = nullptr;
        // Where records went missing, once there is room to say so and for the next one.
        if (pending_drops_ > 0 && ring_.free() >= 2 && (e = ring_.reserve())) {
            // Stamped with the time of the first loss, so the file shows where the gap began.
            // Asking for two free slots keeps this note from taking the event's own place.
            e->at_ns = first_drop_ns_;
            e->record = Record{};
            e->record.type = RecordType::Dropped;
            e->record.count = pending_drops_;
            e->record.total_dropped = dropped_total_.load(std::memory_order_relaxed);
            e->len = 0;
            ring_.commit();
            pending_drops_ = 0;
        }
        if ((e = ring_.reserve())) {
            e->at_ns = at_ns;
            e->record = Record{};
            e->len = 0;
            fill(*e);
            ring_.commit();
        } else {
            note_drop(at_ns);
        }
    }
    in_event_.store(false, std::memory_order_release);
}

// The first event of a session opens the file's stream of records: the
// session record, stamped now in UTC, then the port already open, if any.
void Recorder::begin_session(uint32_t session, int64_t at_ns) {
    seen_session_ = session;
    pending_drops_ = 0;
    const int64_t utc =
        std::chrono::duration_cast<std::chrono::nanoseconds>(options_.utc().time_since_epoch())
            .count();
    Event* e = ring_.reserve();  // the ring is empty when a session starts
    NW_REQUIRE(e != nullptr);
    e->at_ns = at_ns;
    e->record = Record{};
    e->record.type = RecordType::Session;
    e->record.format_version = kFormatVersion;
    e->record.start_utc_ns = std::clamp<int64_t>(utc, 0, kMaxUtcNs);
    e->len = 0;
    ring_.commit();
    if (!port_open_) return;
    // The ring has at least two slots and holds only the session record, so this one fits even at
    // the smallest capacity; the event that opened the session may then be the first one dropped.
    if (Event* c = ring_.reserve()) {
        c->at_ns = at_ns;
        c->record = Record{};
        c->record.type = RecordType::Connected;
        c->record.reach = port_reach_;
        c->record.baud = port_baud_;
        c->record.already_open = true;
        c->record.port_cut = port_cut_;
        c->len = port_len_;
        c->bytes = port_;
        ring_.commit();
    }
}

void Recorder::note_drop(int64_t at_ns) {
    if (pending_drops_ == 0) first_drop_ns_ = at_ns;
    ++pending_drops_;
    dropped_total_.fetch_add(1, std::memory_order_relaxed);
}

void Recorder::set_bytes(Event& e, std::span<const uint8_t> bytes, bool& cut) {
    const size_t n = std::min(bytes.size(), e.bytes.size());
    std::copy_n(bytes.begin(), n, e.bytes.begin());
    e.len = static_cast<uint16_t>(n);
    cut = n < bytes.size();
}

void Recorder::on_event(const WireEvent& e) {
    using Kind = WireEvent::Kind;
    switch (e.kind) {
        case Kind::FrameWritten: frame_written(e.at, e.written, e.bytes, e.ok); break;
        case Kind::AnswerRead: answer_read(e.at, e.bytes, e.asked, e.whole); break;
        case Kind::BytesAfter: bytes_after_answer(e.at, e.count); break;
        case Kind::Connected: connected(e.at, e.port, e.reach, e.baud); break;
        case Kind::Disconnected: disconnected(e.at, e.port, e.gone); break;
        case Kind::TickFailed: tick_failed(e.at, e.phase, e.port_open); break;
        // The recording keeps the wire; these the link's own state says again.
        case Kind::TickBegun:
        case Kind::NoPort:
        case Kind::Time: break;
    }
}

void Recorder::frame_written(Instant at, WrittenFrame what, std::span<const uint8_t> frame,
                             bool ok) {
    emit(at, [&](Event& e) {
        e.record.type = RecordType::FrameWritten;
        e.record.written = what;
        e.record.ok = ok;
        bool cut = false;
        set_bytes(e, frame, cut);
    });
}

// With 8 bytes asked for, 8 come and `whole` false, 7 are kept beside a count of 8, so the record
// still shows a short read. asked == 0 is treated apart because 0 - 1 would wrap to a huge size.
void Recorder::answer_read(Instant at, std::span<const uint8_t> came, size_t asked, bool whole) {
    emit(at, [&](Event& e) {
        e.record.type = RecordType::AnswerRead;
        e.record.ok = whole;
        bool cut = false;
        // A failed read keeps the bytes that came before it gave up: fewer
        // than were asked for.
        const size_t kept = whole || asked == 0 ? came.size() : std::min(came.size(), asked - 1);
        set_bytes(e, came.first(kept), cut);
        e.record.count = static_cast<uint32_t>(std::min(asked, kMaxBytes));
    });
}

void Recorder::bytes_after_answer(Instant at, size_t count) {
    emit(at, [&](Event& e) {
        e.record.type = RecordType::BytesAfterAnswer;
        e.record.count = static_cast<uint32_t>(std::min<size_t>(count, UINT32_MAX));
    });
}

// If the port were noted before the event, a recording whose session begins with this event would
// name it twice: once as already open and once as connected now.
void Recorder::connected(Instant at, std::string_view port, PortReach reach, uint32_t baud) {
    const auto path = std::span(reinterpret_cast<const uint8_t*>(port.data()), port.size());
    emit(at, [&](Event& e) {
        e.record.type = RecordType::Connected;
        e.record.reach = reach;
        e.record.baud = baud;
        set_bytes(e, path, e.record.port_cut);
    });
    // Kept after the event, which names it: a recording that starts later
    // opens with it.
    port_open_ = true;
    port_reach_ = reach;
    port_baud_ = baud;
    port_len_ = static_cast<uint16_t>(std::min(path.size(), port_.size()));
    port_cut_ = port_len_ < path.size();
    std::copy_n(path.begin(), port_len_, port_.begin());
}

void Recorder::disconnected(Instant at, std::string_view port, PortGone why) {
    emit(at, [&](Event& e) {
        e.record.type = RecordType::Disconnected;
        e.record.gone = why;
        set_bytes(e, std::span(reinterpret_cast<const uint8_t*>(port.data()), port.size()),
                  e.record.port_cut);
    });
    port_open_ = false;
}

void Recorder::tick_failed(Instant at, uint8_t phase, bool port_open) {
    emit(at, [&](Event& e) {
        e.record.type = RecordType::TickFailed;
        e.record.phase = phase;
        e.record.port_open = port_open;
    });
}

// ---- The writer thread -----------------------------------------------------------

void Recorder::end_session() {
    // Stops new events first, then waits out the one that may be half written; the other way
    // round, an event could start in between.
    active_.store(0, std::memory_order_seq_cst);
    while (in_event_.load(std::memory_order_seq_cst)) std::this_thread::yield();
}

// pcap_dump() reports nothing, so a full disk is first seen here. bytes_written_ grows only after
// a flush that worked.
bool Recorder::flush_file(File& file) {
    if (file.buffered == 0) return true;
    if (pcap_dump_flush(file.dumper) != 0) {
        fail(system_error("Writing " + file.path + " failed", errno));
        return false;
    }
    bytes_written_.fetch_add(file.buffered, std::memory_order_relaxed);
    file.buffered = 0;
    return true;
}

void Recorder::fail(const std::string& what) {
    std::lock_guard lock(mu_);
    state_ = RecorderState::Failed;
    error_ = what + "; the recording stopped";
}

bool Recorder::write_record(File& file, const Record& r, int64_t at_ns) {
    std::array<uint8_t, kMaxRecordSize> bytes{};
    const size_t n = encode(r, bytes);
    const size_t whole = kPcapRecordHeader + n;
    // Flushes early enough for the record and its pcap header to fit whole: with 261'500 bytes
    // buffered, a record of 700 would make 262'216, more than the 262'144 there are, so the buffer
    // is written out first.
    if (file.buffered + whole >= file.buffer.size() && !flush_file(file)) return false;
    // The UTC clock is asked once per session, and later times are that start plus the time passed
    // between events: 1.5 s after a start at 1000 s gives 1001 s and 500'000'000 ns.
    const int64_t utc = std::clamp<int64_t>(utc_start_ns_ + (at_ns - mono_start_ns_), 0, kMaxUtcNs);
    pcap_pkthdr header{};
    header.ts.tv_sec = static_cast<time_t>(utc / 1'000'000'000);
    // A file of nanosecond precision keeps nanoseconds in this field.
    header.ts.tv_usec = static_cast<suseconds_t>(utc % 1'000'000'000);
    header.caplen = header.len = static_cast<uint32_t>(n);
    pcap_dump(reinterpret_cast<u_char*>(file.dumper), &header, bytes.data());
    file.buffered += whole;
    last_at_ns_ = at_ns;
    elapsed_ns_.store(at_ns - mono_start_ns_, std::memory_order_relaxed);
    return true;
}

// Completes the record with views into the slot, so the slot must stay taken until the record is
// written; write_loop() pops it after this returns.
bool Recorder::write_event(File& file, Event& e) {
    Record& r = e.record;
    const auto bytes = std::span<const uint8_t>(e.bytes.data(), e.len);
    switch (r.type) {
        case RecordType::Session:
            r.program_version = NODEWARD_VERSION;
            have_session_ = true;
            mono_start_ns_ = e.at_ns;
            utc_start_ns_ = r.start_utc_ns;
            break;
        case RecordType::FrameWritten:
        case RecordType::AnswerRead: r.bytes = bytes; break;
        case RecordType::Connected:
        case RecordType::Disconnected:
            r.port = std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            break;
        case RecordType::Dropped: dropped_reported_ += r.count; break;
        default: break;
    }
    return write_record(file, r, e.at_ns);
}

// One pass waits, drains the ring, flushes and answers the flushes asked for; the last pass also
// adds the closing records. Events do not wake it, so drain_every sets how often the ring is
// emptied.
void Recorder::write_loop(std::unique_ptr<File> file) {
    bool ok = true;
    for (;;) {
        bool stopping = false;
        uint64_t flush_target = 0;
        {
            std::unique_lock lock(mu_);
            wake_.wait_for(lock, options_.drain_every,
                           [this] { return stop_asked_ || flush_asked_ > flush_done_; });
            stopping = stop_asked_;
            // Taken before the ring is drained: a flush asked for later may follow events this
            // pass has missed, so it waits for the next one.
            flush_target = flush_asked_;
        }
        // Once the link's thread is out of the ring for good, what is in it is all there is.
        if (stopping) end_session();
        while (ok) {
            Event* e = ring_.front();
            if (!e) break;
            ok = write_event(*file, *e);
            ring_.pop();
        }
        if (ok && stopping) {
            if (!have_session_) {
                // Stopped before the link did anything: a recording of nothing.
                Record session;
                session.format_version = kFormatVersion;
                session.program_version = NODEWARD_VERSION;
                session.start_utc_ns =
                    std::clamp<int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                            options_.utc().time_since_epoch())
                                            .count(),
                                        0, kMaxUtcNs);
                have_session_ = true;
                utc_start_ns_ = session.start_utc_ns;
                ok = write_record(*file, session, mono_start_ns_);
            }
            const uint64_t total = dropped_total_.load();
            if (ok && total > dropped_reported_) {
                Record dropped;
                dropped.type = RecordType::Dropped;
                // Losses at the very end had no later event to be noted with: with 5 in all and 3
                // reported, 2 are written here.
                dropped.count = static_cast<uint32_t>(total - dropped_reported_);
                dropped.total_dropped = total;
                ok = write_record(*file, dropped, last_at_ns_);
            }
            Record end;
            end.type = RecordType::End;
            end.total_dropped = total;
            ok = ok && write_record(*file, end, last_at_ns_);
        }
        ok = ok && flush_file(*file);
        if (!ok) break;
        {
            std::lock_guard lock(mu_);
            flush_done_ = flush_target;
        }
        done_.notify_all();
        if (stopping) break;
    }
    // fail() has set the state, but active_ still names the session: without this the link's
    // thread would go on using a ring that is about to be released.
    if (!ok) end_session();  // the link goes on without us
    file.reset();            // closes the file
    // Out of the link's reach since end_session(): the slots cost nothing
    // until the next recording.
    ring_.release();
    {
        std::lock_guard lock(mu_);
        // After a failure the state stays Failed with its text. writer_done_ is set only now, with
        // the file closed and the ring released, because start() may reuse both once it sees it.
        if (ok) state_ = RecorderState::Idle;
        writer_done_ = true;
    }
    done_.notify_all();
}

}  // namespace recording
