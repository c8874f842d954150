/*
 * Runs a LinkEngine on a thread of its own and hands its results out as copies. The loop in run()
 * sleeps on wake_, then runs commands, polls and publishes, while snapshot() and other_ports()
 * read only the copies kept under mu_. send(), set_paused() and the destructor set a flag under
 * mu_ and then notify, and the loop's wait tests those flags.
 */
#include "src/core/link_worker.h"

LinkWorker::LinkWorker(std::unique_ptr<LinkEngine> engine, std::function<void()> changed)
    : engine_(std::move(engine)),
      changed_(std::move(changed)),
      published_(engine_->view()),
      others_(engine_->others()) {
    // Started in the body, once the members are initialised, because run() uses the engine, mutex
    // and flags straight away.
    thread_ = std::thread([this] { run(); });
}

LinkWorker::~LinkWorker() {
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
    }
    wake_.notify_all();
    // After the join the worker no longer runs the engine, so this thread may drive it for the
    // leftover commands.
    thread_.join();
    // A click just before closing is still the click's own write.
    engine_->run_commands();
    engine_.reset();  // closes the port
}

std::unique_ptr<LinkWorker> LinkWorker::start(const LinkWorld& world,
                                              std::function<void()> changed) {
    auto engine = std::make_unique<LinkEngine>(world.connect, world.clock, world.clock());
    // Before the thread starts: from then on the engine is the worker's alone.
    if (world.tap) engine->set_tap(world.tap);
    return std::make_unique<LinkWorker>(std::move(engine), std::move(changed));
}

OtherPorts LinkWorker::other_ports() const {
    std::lock_guard lock(mu_);
    return others_;
}

bool LinkWorker::snapshot(NodeView& out, uint64_t& seq) const {
    std::lock_guard lock(mu_);
    if (seq == seq_) return false;
    out = published_;
    seq = seq_;
    return true;
}

bool LinkWorker::send(const LinkCommand& command) {
    if (!engine_->commands().push(command)) {
        // Only a burst of clicks faster than the link can write fills the ring.
        engine_->outcomes().command_unsent(command);
        return false;
    }
    {
        std::lock_guard lock(mu_);
        // The flag outlasts a pause: the paused wait ignores it, so on resuming the next wait ends
        // at once and the queue is run.
        commands_waiting_ = true;
    }
    wake_.notify_one();
    return true;
}

void LinkWorker::set_paused(bool paused) {
    {
        std::lock_guard lock(mu_);
        if (paused_ == paused) return;
        paused_ = paused;
    }
    wake_.notify_one();
}

void LinkWorker::publish() {
    {
        std::lock_guard lock(mu_);
        if (published_ == engine_->view() && others_ == engine_->others()) return;
        published_ = engine_->view();
        others_ = engine_->others();
        ++seq_;
    }
    // Called with mu_ released, so that the callback can call snapshot(), which locks the same
    // mutex.
    if (changed_) changed_();
}

void LinkWorker::run() {
    LinkEngine& engine = *engine_;
    for (;;) {
        {
            std::unique_lock lock(mu_);
            wake_.wait_until(lock, engine.next_wake(),
                             [this] { return stopping_ || commands_waiting_ || paused_; });
            if (stopping_) return;
            if (paused_) {
                lock.unlock();
                engine.release_port();
                publish();  // no node: what the window takes up on resuming
                lock.lock();
                wake_.wait(lock, [this] { return stopping_ || !paused_; });
                if (stopping_) return;
                continue;
            }
            // Cleared before the queue is run: a command sent during the run sets it again and
            // cuts the next wait short.
            commands_waiting_ = false;
        }
        engine.run_commands();
        engine.poll(engine.now());
        publish();
    }
}
