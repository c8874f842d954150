// Wakes the window at a steady pace while something moves on without the
// link's help: a recording's elapsed time, a replay that plays.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class Ticker {
  public:
    ~Ticker() { stop(); }
    // Calls `wake` every `period` from a thread of its own until stop();
    // nothing when already running.
    void start(const std::function<void()>& wake, std::chrono::milliseconds period) {
        if (thread_.joinable() || !wake) return;
        stopping_ = false;
        thread_ = std::thread([this, wake, period] {
            std::unique_lock lock(mu_);
            while (!cv_.wait_for(lock, period, [this] { return stopping_; })) wake();
        });
    }
    void stop() {
        {
            std::lock_guard lock(mu_);
            stopping_ = true;
        }
        cv_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    bool running() const { return thread_.joinable(); }

  private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool stopping_ = false;
    std::thread thread_;
};
