/*
 * Keeps the latest wire frames in a ring filled on the link's thread, and serves the window's
 * thread from copies of its own. Events pass through log_, which hands finished frames to take();
 * shown() then copies the ring in age order and filters that copy. mu_ guards the log, the ring
 * and its counters, while the copies belong to the window's thread. taken_ doubles as a version
 * number, so an unchanged count spares both copying and filtering.
 */
#include "src/ui/logic/wire_console.h"

#include <cstdio>

void WireConsole::on_event(const WireEvent& event) {
    if (!open_.load(std::memory_order_relaxed)) return;
    std::lock_guard lock(mu_);
    // open_ was read without the lock, so the section may have closed since. Closing swaps the
    // ring's storage away, and pushing here would allocate on the link's thread.
    if (ring_.capacity() < kShown) return;  // closed meanwhile
    log_.feed(event, [this](const WireFrame& f) { take(f); });
}

// Runs with mu_ held, called back from log_.feed().
void WireConsole::take(const WireFrame& frame) {
    if (ring_.size() < kShown) {
        ring_.push_back(frame);  // within the capacity reserved: no allocation
    } else {
        // Once full, the oldest frame gives way: frame 1001 lands in slot 0 and head_ becomes 1;
        // frame 2000 lands in slot 999 and head_ wraps to 0.
        ring_[head_] = frame;
        head_ = (head_ + 1) % kShown;
    }
    ++taken_;
}

void WireConsole::set_open(bool open) {
    if (open == is_open()) return;
    std::lock_guard lock(mu_);
    if (open) {
        ring_.reserve(kShown);
        log_ = WireLog{};
    } else {
        // Swapping with a temporary frees the memory; clear() would keep the capacity that
        // on_event() tests.
        std::vector<WireFrame>().swap(ring_);
        std::vector<WireFrame>().swap(copy_);
        std::vector<WireFrame>().swap(filtered_);
        paused_ = false;
    }
    head_ = 0;
    taken_ = 0;
    // UINT64_MAX matches no real count, so the next unpaused shown() copies afresh.
    copy_taken_ = filtered_taken_ = UINT64_MAX;
    open_.store(open, std::memory_order_relaxed);
}

void WireConsole::restart(Instant started) {
    std::lock_guard lock(mu_);
    started_ = started;
    log_ = WireLog{};
    // clear() keeps the reserved capacity, so an open section goes on taking frames.
    ring_.clear();
    head_ = 0;
    taken_ = 0;
    paused_at_ = 0;
    copy_.clear();
    filtered_.clear();
    copy_taken_ = filtered_taken_ = UINT64_MAX;
}

void WireConsole::set_paused(bool paused) {
    if (paused == paused_) return;
    paused_ = paused;
    std::lock_guard lock(mu_);
    paused_at_ = taken_;
}

uint64_t WireConsole::came_while_paused() const {
    if (!paused_) return 0;
    std::lock_guard lock(mu_);
    return taken_ - paused_at_;
}

const std::vector<WireFrame>& WireConsole::shown(const Filter& filter) {
    if (!paused_) {
        std::lock_guard lock(mu_);
        if (taken_ != copy_taken_) {
            copy_.clear();
            // From head_ to the end, then the wrapped part: after 1003 frames, slots 3 to 999 come
            // before 0 to 2. Until the ring is full head_ is 0 and the second insert adds nothing.
            copy_.insert(copy_.end(), ring_.begin() + static_cast<ptrdiff_t>(head_), ring_.end());
            copy_.insert(copy_.end(), ring_.begin(), ring_.begin() + static_cast<ptrdiff_t>(head_));
            copy_taken_ = taken_;
        }
    }
    if (copy_taken_ != filtered_taken_ || !(filter == filtered_by_)) {
        filtered_.clear();
        for (const WireFrame& f : copy_) {
            if (!filter.type.empty() && filter.type != f.type) continue;
            using V = Filter::Verdicts;
            const bool accepted = f.verdict == WireFrame::Verdict::Accepted;
            const bool answer = !f.to_node;
            // Accepted shows only frames from the node; NotAccepted below also drops those merely
            // written.
            if (filter.verdicts == V::Accepted && !(answer && accepted)) continue;
            if (filter.verdicts == V::NotAccepted &&
                (accepted || f.verdict == WireFrame::Verdict::Written))
                continue;
            filtered_.push_back(f);
        }
        filtered_by_ = filter;
        filtered_taken_ = copy_taken_;
    }
    return filtered_;
}

std::array<std::string, 8> WireConsole::fields(const WireFrame& f) const {
    const auto ms = [](Clock::duration d) {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f ms",
                      std::chrono::duration<double, std::milli>(d).count());
        return std::string(text);
    };
    return {ms(f.at - started_),
            f.to_node ? "to the node" : "from the node",
            f.type,
            std::to_string(f.length) + " B",
            hex_text(f),
            f.after_request ? ms(*f.after_request) : std::string(),
            "tick " + std::to_string(f.tick),
            verdict_text(f) + (f.crc_mismatch ? " (CRC does not match)" : "")};
}

std::string WireConsole::line(const WireFrame& f) const {
    const auto parts = fields(f);
    std::string text = parts[0];
    for (size_t i = 1; i < parts.size(); ++i) text += '\t' + parts[i];
    return text;
}

std::string WireConsole::shown_text(const Filter& filter) {
    std::string text;
    for (const WireFrame& f : shown(filter)) text += line(f) + '\n';
    return text;
}
