// The link on its own thread against a simulated node on a pty: the window's
// side only copies views and queues commands.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "sim/pty_node.h"
#include "src/core/link_worker.h"

using namespace std::chrono_literals;
using usb_messages::MsgType;

namespace {

class Worker : public testing::Test {
  protected:
    void SetUp() override {
        node = sim::PtyNode::start(sim::DeviceKind::GnssNode);
        ASSERT_TRUE(node);
        ConfigGnss c;
        c.common.node_id = 42;
        node->set_config(c);
        GnssReadings r;
        r.lat = 4700000000;
        node->set_readings(r);
    }
    void TearDown() override {
        link.reset();
        node.reset();
    }

    // Generous waits by default: answers that should come must not be lost to a
    // busy machine.
    std::unique_ptr<LinkEngine> engine_on_pty(std::chrono::milliseconds timeout = 150ms) {
        return std::make_unique<LinkEngine>(
            node->connector(timeout), [] { return Clock::now(); }, Clock::now());
    }

    void start() {
        link = std::make_unique<LinkWorker>(engine_on_pty(), [this] {
            std::lock_guard lock(mu_);
            ++changes_;
            cv_.notify_all();
        });
    }

    // Waits (bounded) until the view satisfies `pred`.
    template <class Pred>
    bool wait_view(Pred pred) {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        std::unique_lock lock(mu_);
        for (;;) {
            lock.unlock();
            link->snapshot(view, seq);
            if (pred(view)) return true;
            lock.lock();
            if (cv_.wait_until(lock, deadline) == std::cv_status::timeout) return false;
        }
    }
    int changes() {
        std::lock_guard lock(mu_);
        return changes_;
    }

    std::unique_ptr<sim::PtyNode> node;
    std::unique_ptr<LinkWorker> link;
    NodeView view;
    uint64_t seq = 0;
    std::mutex mu_;
    std::condition_variable cv_;
    int changes_ = 0;
};

TEST_F(Worker, PublishesWhatTheNodeReportsAndWhenItWasRead) {
    start();
    ASSERT_TRUE(wait_view([](const NodeView& v) { return v.connected && v.lat == 4700000000; }));
    EXPECT_EQ(std::get<ConfigGnss>(view.config).common.node_id, 42);
    // A node whose values stay put still answers: each answer is news, since
    // the plots run up to the latest one.
    const Instant first = *view.read_at.readings;
    ASSERT_TRUE(wait_view([first](const NodeView& v) { return *v.read_at.readings > first; }));
    EXPECT_EQ(view.lat, 4700000000);

    // A new value is published.
    GnssReadings r;
    r.lat = 4711111111;
    node->set_readings(r);
    ASSERT_TRUE(wait_view([](const NodeView& v) { return v.lat == 4711111111; }));
}

TEST_F(Worker, CommandsReachTheNodeBetweenRequestsWhileItPolls) {
    start();
    ASSERT_TRUE(wait_view([](const NodeView& v) { return v.connected; }));
    ConfigGnss edit = std::get<ConfigGnss>(view.config);
    edit.mag_rate = 100;
    for (int i = 0; i < 5; ++i) {
        link->send({LinkCommand::Kind::CalibrateImu, {}});
        std::this_thread::sleep_for(13ms);
    }
    link->send({LinkCommand::Kind::SaveConfig, Config{edit}});
    ASSERT_TRUE(wait_view(
        [](const NodeView& v) { return std::get<ConfigGnss>(v.config).mag_rate == 100; }));
    EXPECT_EQ(node->cal_imu_count(), 5);
    // Every frame arrived whole: nothing was written inside an exchange.
    for (const auto& r : node->requests()) EXPECT_TRUE(r.type.has_value());
}

// While the window replays a recording the link lets go of its port and asks
// nothing, then takes up where it was.
TEST_F(Worker, PausedItLetsGoOfThePortAndAsksNothingUntilResumed) {
    start();
    ASSERT_TRUE(wait_view([](const NodeView& v) { return v.connected; }));
    link->set_paused(true);
    // The view says no node as the port goes.
    ASSERT_TRUE(wait_view([](const NodeView& v) { return !v.connected; }));
    // The port is free once the link let go of it (it is opened exclusively).
    bool reopened = false;
    for (int i = 0; i < 100 && !reopened; ++i) {
        std::this_thread::sleep_for(10ms);
        reopened = serialport::Port::open(node->path(), 115200, 10ms).ok();
    }
    EXPECT_TRUE(reopened);
    node->clear_log();
    std::this_thread::sleep_for(400ms);  // four ticks' worth
    EXPECT_TRUE(node->requests().empty());

    link->set_paused(false);
    EXPECT_TRUE(node->wait_for_requests(1));
    const Instant resumed = Clock::now();
    ASSERT_TRUE(wait_view([resumed](const NodeView& v) {
        return v.connected && v.read_at.config && *v.read_at.config > resumed;
    }));
}

TEST_F(Worker, UnplugTurnsTheHeaderWithinASecondAndStopsPromptly) {
    start();
    ASSERT_TRUE(wait_view([](const NodeView& v) { return v.connected && v.lat == 4700000000; }));
    node->set_faults(sim::Faults{.silent = true});
    ASSERT_TRUE(wait_view([](const NodeView& v) { return !v.connected; }));
    EXPECT_EQ(view.lat, 4700000000);  // the last values stay
    link.reset();                     // joins the thread, closes the port
}

// A save clicked as the window closes is the click's own write: the worker
// writes what is still queued before it closes the port.
TEST_F(Worker, ASaveQueuedAtCloseIsWrittenBeforeThePortCloses) {
    std::mutex gate_mu;
    std::condition_variable gate_cv;
    bool hold = false, held = false;
    link = std::make_unique<LinkWorker>(engine_on_pty(), [&] {
        // Holds the worker between two steps, so that a command stays queued.
        std::unique_lock lock(gate_mu);
        held = hold;
        gate_cv.notify_all();
        gate_cv.wait(lock, [&] { return !hold; });
    });
    ASSERT_TRUE(node->wait_for_requests(3, 5s));
    {
        std::unique_lock lock(gate_mu);
        hold = true;
        ASSERT_TRUE(gate_cv.wait_for(lock, 5s, [&] { return held; }));
    }
    const size_t before = node->requests().size();
    ConfigGnss edit;
    edit.mag_rate = 77;
    ASSERT_TRUE(link->send({LinkCommand::Kind::SaveConfig, Config{edit}, 1}));
    std::thread closing([&] { link.reset(); });
    std::this_thread::sleep_for(50ms);  // the window is closing: the worker is told to stop
    {
        std::lock_guard lock(gate_mu);
        hold = false;
    }
    gate_cv.notify_all();
    closing.join();
    ASSERT_TRUE(node->wait_for_requests(before + 1, 5s));
    EXPECT_EQ(node->requests().back().type, MsgType::SaveConfigGnss);
    EXPECT_EQ(node->config_gnss().mag_rate, 77);
}

// At the link's own pace with the real 10 ms time-out, against a node whose
// answers all come late: every view published holds only values the node
// sent, read whole, never bytes shifted by a late answer.
TEST_F(Worker, LateAnswersNeverShowShiftedBytes) {
    node->set_status_bytes({0, 0, 0, 0});
    std::mutex seen_mu;
    std::vector<NodeView> seen;
    LinkWorker* raw = nullptr;
    // The worker's callback uses the locals above: it stops before they go,
    // on a failed assertion's early return too.
    struct StopsFirst {
        std::unique_ptr<LinkWorker>& worker;
        ~StopsFirst() { worker.reset(); }
    } stops_first{link};
    link = std::make_unique<LinkWorker>(engine_on_pty(10ms), [&] {
        std::lock_guard lock(seen_mu);
        NodeView v;
        uint64_t s = 0;
        if (raw && raw->snapshot(v, s)) seen.push_back(v);
    });
    {
        std::lock_guard lock(seen_mu);
        raw = link.get();
    }
    ASSERT_TRUE(node->wait_for_requests(6, 5s));
    node->set_faults(sim::Faults{.delay = 15ms});
    GnssReadings other;
    other.lat = 1;
    node->set_readings(other);
    node->set_status_bytes({1, 1, 1, 1});
    const size_t asked = node->requests().size();
    ASSERT_TRUE(node->wait_for_requests(asked + 20, 10s));
    {
        std::lock_guard lock(seen_mu);
        raw = nullptr;
        // Only what the node sent, whole: nothing read yet, the values sent
        // before the answers went late, or (when a loaded machine kept the
        // link's thread from its wait long enough for a late answer to come
        // within it) the new values, read whole. Never a value made of
        // shifted bytes.
        for (const NodeView& v : seen) {
            EXPECT_TRUE(v.lat == 0 || v.lat == 4700000000 || v.lat == 1) << v.lat;
            EXPECT_TRUE(v.system_status == SystemStatusGnss{} ||
                        v.system_status == SystemStatusGnss::from_bytes(std::array<uint8_t, 4>{}) ||
                        v.system_status ==
                            SystemStatusGnss::from_bytes(std::array<uint8_t, 4>{1, 1, 1, 1}));
        }
    }
}

}  // namespace
