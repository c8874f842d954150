// The link on a thread of its own, so that the window never waits on the wire.
//
// The worker owns the LinkEngine (and through it the port). It sleeps until
// the next tick, the moment `connected` must turn false, or a command; after
// each step it publishes a NodeView when anything in it changed, and calls
// `changed` so that the window draws a frame. The window copies the latest
// view (a lock held for the length of a copy) and sends commands through a
// queue; neither side waits for the other any longer than that.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "src/core/link.h"

// What the window may ask of the link. Both calls are cheap, never block on
// the port, and may be made from any one thread.
class LinkControl {
  public:
    virtual ~LinkControl() = default;
    // Copies the latest view into `out` when it is newer than `seq` (which is
    // then updated); false when nothing changed since.
    virtual bool snapshot(NodeView& out, uint64_t& seq) const = 0;
    // The other ports that fit and the user's choice among them, as of the
    // latest snapshot's view (a change of them makes a new one).
    virtual OtherPorts other_ports() const { return {}; }
    // Queues a write for the node: done before the link's next request. False
    // (and its failure line printed) when it cannot even be queued; otherwise
    // the view's reports say what became of it.
    virtual bool send(const LinkCommand& command) = 0;
    // Paused, the link lets go of its port (the next step closes it) and
    // polls nothing until it is resumed; commands sent meanwhile wait.
    virtual void set_paused(bool paused) { (void)paused; }
};

// Where a link finds its ports and tells the time: real discovery and the
// steady clock for the program, chosen where it starts; stand-ins in tests.
struct LinkWorld {
    LinkEngine::Connector connect;
    LinkEngine::ClockFn clock;
    // Sees the wire from the first tick on (null: nobody); it must outlive the
    // worker, which still reports the port it closes on the way out.
    FrameTap* tap = nullptr;
};

class LinkWorker final : public LinkControl {
  public:
    // Starts the thread. `changed` is called from the worker thread after each
    // new view; it must stay callable until the destructor returns.
    LinkWorker(std::unique_ptr<LinkEngine> engine, std::function<void()> changed);
    // Stops the thread after the exchange under way, writes what is still
    // queued (each write bounded by the port's time-out; without a port each
    // prints its failure line), then closes the port.
    ~LinkWorker() override;
    LinkWorker(const LinkWorker&) = delete;
    LinkWorker& operator=(const LinkWorker&) = delete;

    bool snapshot(NodeView& out, uint64_t& seq) const override;
    OtherPorts other_ports() const override;
    bool send(const LinkCommand& command) override;
    void set_paused(bool paused) override;

    // A link in `world` (its port discovery and clock), started now.
    static std::unique_ptr<LinkWorker> start(const LinkWorld& world, std::function<void()> changed);

  private:
    void run();
    void publish();

    std::unique_ptr<LinkEngine> engine_;  // touched only by the worker thread
    std::function<void()> changed_;

    mutable std::mutex mu_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool commands_waiting_ = false;
    bool paused_ = false;
    NodeView published_;
    OtherPorts others_;
    uint64_t seq_ = 0;

    std::thread thread_;
};
