// Recording the link's wire to a file while the window runs.
//
// The recorder is the link's tap (src/core/frame_tap.h): set it on the engine
// once, and it sees every frame whether or not a recording is under way. The
// link's thread only copies each frame into a fixed ring, never allocating
// and never waiting; a writer thread of the recording's own drains the ring
// into the file (docs/recording-format.md) and flushes whole records. When the
// disk cannot keep up and the ring is full, frames are dropped, counted, and
// the count goes into the file where they went missing. A write that fails
// (disk full, folder gone) ends the recording with its error; the link goes on
// as if nothing happened.
//
// Threads: the FrameTap calls come from the link's thread only; start, stop,
// wait, flush and status from any one other thread (the window's).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "src/core/frame_tap.h"
#include "src/recording/format.h"

namespace recording {

enum class RecorderState : uint8_t {
    Idle,       // no recording; the last one, if any, ended well
    Recording,  // frames go to the file
    Stopping,   // asked to stop: what is queued is being written
    Failed,     // the last recording ended on an error (`error` says which)
};

// What the window shows of the recorder.
struct RecorderStatus {
    RecorderState state = RecorderState::Idle;
    std::string path;                     // the file of the current or last recording
    std::chrono::nanoseconds elapsed{0};  // on the link's clock, to the latest record written
    uint64_t bytes_written = 0;           // flushed to the file, headers included
    uint64_t frames_dropped = 0;          // lost because the disk could not keep up
    std::string error;                    // why the last recording failed; empty when it did not
};

class Recorder final : public FrameTap {
  public:
    struct Options {
        // Records in flight between the link's thread and the disk: at the
        // link's pace (under fifty a second) the default rides out a disk
        // that stalls for forty seconds.
        size_t ring_capacity = 2048;
        // The UTC clock the start of a recording is read from.
        std::function<std::chrono::system_clock::time_point()> utc = [] {
            return std::chrono::system_clock::now();
        };
        // How often the writer looks at the ring when nothing asks it to.
        std::chrono::milliseconds drain_every{50};
    };

    Recorder();
    explicit Recorder(Options options);
    // Stops a recording under way and waits for its file to be closed. The
    // engine must no longer call the tap (unset it first).
    ~Recorder() override;
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Starts a new recording into `path` (created, or emptied). False when a
    // recording is under way or still being written, and when the file cannot
    // be created (status() then says why). The recording's first record is
    // stamped with the next thing the link does.
    bool start(const std::string& path);
    // Asks the recording to end: what is queued is written, then the closing
    // record, and the file is closed. Returns at once; wait() waits for it.
    void stop();
    // Waits until the current recording, stopped or failed, has closed its file.
    void wait();
    // Waits until everything the link did before the call is in the file;
    // false when no recording is under way or it failed.
    bool flush();
    RecorderStatus status() const;

    // FrameTap: the link's thread.
    void on_event(const WireEvent& event) override;

  private:
    void frame_written(Instant at, WrittenFrame what, std::span<const uint8_t> frame, bool ok);
    void answer_read(Instant at, std::span<const uint8_t> came, size_t asked, bool whole);
    void bytes_after_answer(Instant at, size_t count);
    void connected(Instant at, std::string_view port, PortReach reach, uint32_t baud);
    void disconnected(Instant at, std::string_view port, PortGone why);
    void tick_failed(Instant at, uint8_t phase, bool port_open);

    // One thing the link did, on its way to the file. The record's spans and
    // texts are set from `bytes` by the writer.
    struct Event {
        int64_t at_ns = 0;  // the link's clock
        Record record;
        uint16_t len = 0;
        std::array<uint8_t, kMaxBytes> bytes{};
    };

    // Single producer (the link's thread), single consumer (the writer).
    class Ring {
      public:
        explicit Ring(size_t capacity);
        // The slots exist only while a recording is under way: made empty by
        // allocate() before the link's thread may fill them, given back by
        // release() once it no longer can and the writer is done with them.
        void allocate();
        void release();
        Event* reserve();  // null when full
        void commit();
        size_t free() const;
        Event* front();  // null when empty
        void pop();

      private:
        size_t capacity_;
        std::vector<Event> slots_;
        std::atomic<size_t> head_{0};  // written by the producer
        std::atomic<size_t> tail_{0};  // written by the consumer
    };

    struct File;  // the open pcap file and its buffer

    template <class Fill>
    void emit(Instant at, Fill&& fill);
    void begin_session(uint32_t session, int64_t at_ns);
    void note_drop(int64_t at_ns);
    void set_bytes(Event& e, std::span<const uint8_t> bytes, bool& cut);

    void write_loop(std::unique_ptr<File> file);
    bool write_event(File& file, Event& e);
    bool write_record(File& file, const Record& r, int64_t at_ns);
    bool flush_file(File& file);
    void fail(const std::string& what);
    void end_session();

    Options options_;
    Ring ring_;

    // Shared between the link's thread and the others. The link's thread
    // announces each event in `in_event_` before it reads `active_`, and the
    // side that ends a session clears `active_` before it reads `in_event_`:
    // both sequentially consistent, so that once a session has ended no
    // event of the link's thread can still be touching the ring.
    std::atomic<uint32_t> active_{0};  // the session under way; 0: none
    std::atomic<bool> in_event_{false};
    std::atomic<uint64_t> dropped_total_{0};
    std::atomic<int64_t> elapsed_ns_{0};
    std::atomic<uint64_t> bytes_written_{0};

    // The link's thread only.
    uint32_t seen_session_ = 0;
    uint32_t pending_drops_ = 0;
    int64_t first_drop_ns_ = 0;
    bool port_open_ = false;
    PortReach port_reach_;
    uint32_t port_baud_ = 0;
    uint16_t port_len_ = 0;
    bool port_cut_ = false;
    std::array<uint8_t, kMaxBytes> port_{};

    // The writer thread only.
    bool have_session_ = false;
    int64_t mono_start_ns_ = 0;
    int64_t utc_start_ns_ = 0;
    int64_t last_at_ns_ = 0;
    uint64_t dropped_reported_ = 0;

    // The other threads and the writer, under `mu_`.
    mutable std::mutex mu_;
    std::condition_variable wake_;  // the writer waits on it
    std::condition_variable done_;  // flush() and wait() wait on it
    RecorderState state_ = RecorderState::Idle;
    std::string path_;
    std::string error_;
    uint32_t sessions_ = 0;
    bool stop_asked_ = false;
    bool writer_done_ = true;
    uint64_t flush_asked_ = 0;
    uint64_t flush_done_ = 0;
    std::thread writer_;
};

}  // namespace recording
