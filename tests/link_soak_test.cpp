// A seeded soak of the link: many thousands of ticks on in-memory wires and a
// synthetic clock, through healthy nodes, broken answers, chatter, unplugs,
// ports that refuse to open, and clicks at any moment. After every tick the
// view may only hold what a node really sent in a well-formed answer.
//
// NODEWARD_SOAK_TICKS and NODEWARD_SOAK_SEED override the tick count and seed.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "sim/memory_wire.h"
#include "src/core/link.h"

using namespace std::chrono_literals;
using usb_messages::MsgType;

namespace {

size_t open_fds() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

long env_or(const char* name, long fallback) {
    const char* v = std::getenv(name);
    return v ? std::strtol(v, nullptr, 10) : fallback;
}

template <class T>
bool contains(const std::vector<T>& v, const T& x) {
    return std::find(v.begin(), v.end(), x) != v.end();
}

template <class T>
void remember(std::vector<T>& v, const T& x) {
    if (!contains(v, x)) v.push_back(x);
}

// What the view shows of the readings, as one value.
struct Shown {
    Quaternion attitude;
    int64_t lat, lon;
    float alt_msl, pressure_static;
    bool operator==(const Shown&) const = default;
};
Shown shown(const GnssReadings& r) {
    return {r.attitude, r.lat, r.lon, r.alt_msl, r.pressure_static};
}
Shown shown(const NodeView& v) { return {v.attitude, v.lat, v.lon, v.alt_msl, v.pressure_static}; }

enum class Fault {
    None,
    Silent,
    Late,
    Short,
    Stray,
    DropByte,
    Chatter,
    BadStart,
    TooLong,
    TooShort,
    Unplugged,
    OtherPortFirst,
    OpenRefused,
    Count
};
const char* const kFaultNames[] = {"healthy",     "silent",    "late",      "short",
                                   "stray",       "drop byte", "chatter",   "bad start",
                                   "too long",    "too short", "unplugged", "other port first",
                                   "open refused"};

class Soak {
  public:
    explicit Soak(uint32_t seed) : rng_(seed) {
        for (auto& w : wires_) w.on_request = [this, &w](const sim::Request& r) { heard(w, r); };
        for (int i = 0; i < 8; ++i) {
            GnssReadings r;
            r.attitude = Quaternion{0.5f, 0.5f, 0.5f, static_cast<float>(i) / 10.0f};
            r.lat = 4700000000 + i;
            r.lon = 800000000 - i;
            r.alt_msl = 400.0f + static_cast<float>(i);
            r.pressure_static = 96000.0f + static_cast<float>(i);
            readings_pool_.push_back(r);
            ConfigGnss g;
            g.common.node_id = static_cast<uint8_t>(10 + i);
            g.mag_rate = static_cast<uint8_t>(i);
            gnss_pool_.push_back(g);
            ConfigRx x;
            x.common.node_id = static_cast<uint8_t>(40 + i);
            x.aux_channel_count = static_cast<uint8_t>(i);
            rx_pool_.push_back(x);
            ChannelData ch;
            ch.channels[0] = static_cast<uint16_t>(172 + i);
            channels_pool_.push_back(i == 0 ? std::nullopt : std::optional(ch));
            LinkStats ls;
            ls.uplink_rssi_1 = static_cast<uint8_t>(60 + i);
            ls.uplink_snr = static_cast<int8_t>(-i);
            stats_pool_.push_back(ls);
        }
    }

    void run(long ticks) {
        testing::internal::CaptureStdout();
        size_t heap_after_a_minute = 0;
        size_t fds_after_a_minute = 0;
        long ran = 0;
        for (long t = 0; t < ticks; ++t, ++ran) {
            if (stretch_left_-- <= 0) new_stretch();
            maybe_click();
            now_ += 101ms;
            const Instant tick_at = now_;
            engine_.poll(tick_at);
            check(tick_at);
            if (::testing::Test::HasFailure()) {
                ADD_FAILURE() << "at tick " << t << " in a stretch of " << kFaultNames[int(fault_)];
                break;
            }
            if (t % 1000 == 999) forget_logs();
            if (t == 600) {
                heap_after_a_minute = mallinfo2().uordblks;
                fds_after_a_minute = open_fds();
            }
        }
        engine_.run_commands();  // clicks still queued at the end
        if (fds_after_a_minute != 0) {
            EXPECT_EQ(open_fds(), fds_after_a_minute);
        }
        if (heap_after_a_minute != 0) {
            // Nothing grows with the run: the same heap at the end as after a minute.
            EXPECT_LE(mallinfo2().uordblks, heap_after_a_minute + 64 * 1024);
        }
        const std::string printed = testing::internal::GetCapturedStdout();
        // Failures were reported while standard output was captured.
        if (::testing::Test::HasFailure()) {
            std::istringstream lines(printed);
            for (std::string line; std::getline(lines, line);) {
                if (line.find("corruption") == std::string::npos)
                    std::fprintf(stderr, "%s\n", line.c_str());
            }
        }
        forget_logs();
        // Every save either reached the node with the bytes of the moment of
        // the click, or said so.
        size_t failed = 0;
        for (size_t at = 0; (at = printed.find("Error saving config.\n", at)) != std::string::npos;
             ++at)
            ++failed;
        EXPECT_EQ(saves_clicked_, saves_heard_ + failed);
        EXPECT_GT(saves_heard_, 0u);
        std::printf(
            "soak: %ld of %ld ticks, %zu saves (%zu heard), %zu calibrations, %d reconnects\n", ran,
            ticks, saves_clicked_, saves_heard_, cals_clicked_, connects_);
    }

  private:
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }

    sim::MemoryWire& active() { return wires_[active_]; }

    void plug(size_t port, sim::DeviceKind kind) {
        auto& w = wires_[port];
        w.node = sim::NodeModel{};
        w.node.kind = kind;
        w.node.config_gnss = gnss_pool_[pick(8)];
        w.node.config_rx = rx_pool_[pick(8)];
        w.faults = {};
        w.plug_in();
        listed_[port] = true;
        adapter_[port] = kind == sim::DeviceKind::CanAdapter;
        refuse_[port] = false;
    }

    void new_values() {
        auto& n = active().node;
        n.readings = readings_pool_[pick(8)];
        n.status = {uint8_t(pick(3)), uint8_t(pick(3)), uint8_t(pick(3)), uint8_t(pick(3))};
        n.channels = channels_pool_[pick(8)];
        n.link_stats = stats_pool_[pick(8)];
    }

    void new_stretch() {
        stretch_left_ = 1 + pick(60);
        ticks_in_stretch_ = 0;
        fault_ = static_cast<Fault>(pick(static_cast<int>(Fault::Count)));
        // Most stretches start from a node that is there; a third of them
        // plug in a node of another kind, or the same again.
        if (!listed_[active_] || chance(0.3)) {
            for (size_t i = 0; i < wires_.size(); ++i) {
                wires_[i].unplug();
                listed_[i] = false;
            }
            active_ = 1;
            const sim::DeviceKind kinds[] = {sim::DeviceKind::GnssNode, sim::DeviceKind::RxNode,
                                             sim::DeviceKind::CanAdapter};
            plug(active_, kinds[pick(3)]);
        }
        auto& w = active();
        w.faults = {};
        w.node.config_start_byte.reset();
        w.node.config_device_code.reset();
        w.node.config_type.reset();
        refuse_[0] = refuse_[1] = false;
        new_values();
        switch (fault_) {
            case Fault::None:
            case Fault::Count: break;
            case Fault::Silent: w.faults.silent = true; break;
            case Fault::Late: w.faults.delay = std::chrono::milliseconds(5 + pick(36)); break;
            case Fault::Short: w.faults.cut_short = static_cast<size_t>(pick(8)); break;
            case Fault::Stray: {
                w.faults.stray.resize(1 + pick(3));
                for (auto& b : w.faults.stray) b = chance(0.5) ? 0x45 : uint8_t(pick(256));
                break;
            }
            case Fault::DropByte: w.faults.drop_byte = static_cast<size_t>(pick(9)); break;
            case Fault::Chatter:
                for (int i = 0; i < stretch_left_; ++i) {
                    std::vector<uint8_t> bytes(1 + pick(20));
                    for (auto& b : bytes) b = chance(0.3) ? 0x45 : uint8_t(pick(256));
                    // A burst that opens with the start byte and happens to
                    // have exactly an answer's length, while the node itself
                    // says nothing, cannot be told from an answer without
                    // examining its type or CRC, which the link leaves alone:
                    // such bursts are left out.
                    if (bytes[0] == 0x45) bytes[0] = 0x00;
                    w.chatter(now_ + std::chrono::microseconds(pick(101000 * stretch_left_)),
                              std::move(bytes));
                }
                break;
            case Fault::BadStart: w.node.config_start_byte = uint8_t(0x46 + pick(100)); break;
            case Fault::TooLong: w.node.config_type = uint8_t(5); break;
            case Fault::TooShort:
                w.node.config_type = uint8_t(w.node.speaks_gnss() ? 2 : 11);
                break;
            case Fault::Unplugged:
                w.unplug();
                listed_[active_] = false;
                break;
            case Fault::OtherPortFirst: {
                // A second matching port appears ahead of the one in use.
                const auto kind = w.node.kind;
                plug(0, chance(0.5) ? kind : sim::DeviceKind::RxNode);
                active_ = 0;
                new_values();
                break;
            }
            case Fault::OpenRefused: refuse_[active_] = true; break;
        }
    }

    // The node hears a request: remember what a well-formed answer to it
    // carries, and sometimes click in the middle of the exchange.
    void heard(sim::MemoryWire& w, const sim::Request& r) {
        if (!r.type) return;
        const auto& n = w.node;
        // A fault counts by what it does to this answer, not by being set: a
        // cut at or past its end, or a lost byte past it, leaves the answer
        // whole, and so does a replaced header byte that happens to be the
        // right one. Stray bytes ahead of it leave its own bytes as sent, so
        // showing them would be no lie. (Asked of copies: a save or a
        // calibration changes the node that answers it.)
        const std::vector<uint8_t> sent = sim::NodeModel(n).answer_for(r);
        sim::NodeModel healthy = n;
        healthy.config_start_byte.reset();
        healthy.config_device_code.reset();
        healthy.config_type.reset();
        const auto& f = w.faults;
        const size_t size = sent.size();
        const bool answers = size > 0 && sent == healthy.answer_for(r) && !f.silent && !f.garbage &&
                             (!f.cut_short || *f.cut_short >= size) &&
                             (!f.drop_byte || *f.drop_byte >= size);
        switch (*r.type) {
            case MsgType::ReqConfig:
                if (answers) {
                    if (n.speaks_gnss()) remember(configs_, Config{n.config_gnss});
                    if (n.kind == sim::DeviceKind::RxNode) remember(configs_, Config{n.config_rx});
                }
                break;
            case MsgType::ReqReadings:
                if (answers) remember(readings_, shown(n.readings));
                break;
            case MsgType::ReqStatusGnss:
                if (answers) remember(status_, SystemStatusGnss::from_bytes(n.status));
                break;
            case MsgType::ReqChannelData:
                if (answers) remember(channels_, n.channels);
                break;
            case MsgType::ReqLinkStats:
                if (answers) remember(stats_, n.link_stats);
                break;
            case MsgType::SaveConfigGnss:
            case MsgType::SaveConfigRx: {
                // The frame on the wire is the edited copy of the moment of a
                // click; the clicks before it that never arrived failed aloud
                // (counted at the end).
                const auto it = std::find(expected_saves_.begin(), expected_saves_.end(), r.bytes);
                EXPECT_NE(it, expected_saves_.end());
                if (it != expected_saves_.end())
                    expected_saves_.erase(expected_saves_.begin(), it + 1);
                ++saves_heard_;
            } break;
            default: break;
        }
        if (chance(0.002)) click();
    }

    void click() {
        if (chance(0.2)) {
            engine_.commands().push({LinkCommand::Kind::CalibrateImu, {}});
            ++cals_clicked_;
            return;
        }
        if (is_none(config_edit_)) return;
        // The user changes a setting now and then.
        if (auto* g = std::get_if<ConfigGnss>(&config_edit_); g && chance(0.5))
            *g = gnss_pool_[pick(8)];
        if (auto* x = std::get_if<ConfigRx>(&config_edit_); x && chance(0.5))
            *x = rx_pool_[pick(8)];
        std::vector<uint8_t> frame;
        if (const auto* g = std::get_if<ConfigGnss>(&config_edit_)) {
            frame = {0x45, 0x00, 0x03};
            for (uint8_t b : g->to_bytes()) frame.push_back(b);
        } else {
            frame = {0x45, 0x00, 0x04};
            for (uint8_t b : std::get<ConfigRx>(config_edit_).to_bytes()) frame.push_back(b);
        }
        frame.push_back(usb_messages::calc_crc(usb_messages::CRC_TABLE, frame, frame.size()));
        expected_saves_.push_back(frame);
        engine_.commands().push({LinkCommand::Kind::SaveConfig, config_edit_});
        ++saves_clicked_;
    }

    void maybe_click() {
        if (chance(0.01)) {
            click();
            // Written at once when the link is idle, as the worker does.
            if (chance(0.5)) engine_.run_commands();
        }
    }

    void check(Instant tick_at) {
        const NodeView& v = engine_.view();
        // The window's copy follows the first configuration and kind changes only.
        const Config before = config_edit_;
        adopt_config(config_edit_, v.config);
        if (same_kind(before, config_edit_)) {
            EXPECT_EQ(config_edit_, before);
        }

        EXPECT_TRUE(is_none(v.config) || contains(configs_, v.config));
        EXPECT_TRUE(shown(v) == shown(GnssReadings{}) || contains(readings_, shown(v)));
        EXPECT_TRUE(v.system_status == SystemStatusGnss{} || contains(status_, v.system_status));
        EXPECT_TRUE(!v.channel_data || contains(channels_, v.channel_data));
        EXPECT_TRUE(v.link_stats == LinkStats{} || contains(stats_, v.link_stats));

        // Shown as gone no later than a second and a tick after the last answer.
        if (tick_at - engine_.ticks().last_response > 1s + 101ms) {
            EXPECT_FALSE(v.connected);
        }
        // A node that is there and healthy is reached by the first tick that
        // can, and shown as connected once a tick of each phase has run.
        if (fault_ == Fault::None) {
            if (ticks_in_stretch_ >= 1) {
                EXPECT_TRUE(engine_.connection().interface.serial_port != nullptr);
            }
            // (An adapter after a receiver never completes a tick: the
            // receiver's requests go unanswered after its frame.)
            const bool adapter_after_rx = active().node.kind == sim::DeviceKind::CanAdapter &&
                                          std::holds_alternative<ConfigRx>(v.config);
            if (ticks_in_stretch_ >= 4 && !adapter_after_rx) {
                EXPECT_TRUE(v.connected);
            }
        }
        ++ticks_in_stretch_;
    }

    void forget_logs() {
        for (auto& w : wires_) {
            w.log.clear();
            w.log.shrink_to_fit();
        }
    }

    SerialInterface connect() {
        ++connects_;
        for (size_t i = 0; i < wires_.size(); ++i) {
            if (!listed_[i]) continue;
            if (refuse_[i]) return {};  // EACCES or EBUSY: found, but no port
            SerialInterface si = wires_[i].connect();
            if (si.serial_port) si.adapter = adapter_[i];
            return si;
        }
        return {};
    }

    std::mt19937 rng_;
    Instant now_ = Clock::now();
    std::array<sim::MemoryWire, 2> wires_{sim::MemoryWire{now_}, sim::MemoryWire{now_}};
    std::array<bool, 2> listed_{};
    std::array<bool, 2> adapter_{};
    std::array<bool, 2> refuse_{};
    size_t active_ = 1;
    LinkEngine engine_{[this] { return connect(); }, [this] { return now_; }, now_};

    Fault fault_ = Fault::None;
    int stretch_left_ = 0;
    int ticks_in_stretch_ = 0;
    Config config_edit_;

    std::vector<GnssReadings> readings_pool_;
    std::vector<ConfigGnss> gnss_pool_;
    std::vector<ConfigRx> rx_pool_;
    std::vector<std::optional<ChannelData>> channels_pool_;
    std::vector<LinkStats> stats_pool_;

    // What nodes have sent in well-formed answers.
    std::vector<Config> configs_;
    std::vector<Shown> readings_;
    std::vector<SystemStatusGnss> status_;
    std::vector<std::optional<ChannelData>> channels_;
    std::vector<LinkStats> stats_;

    std::vector<std::vector<uint8_t>> expected_saves_;
    size_t saves_clicked_ = 0, saves_heard_ = 0, cals_clicked_ = 0;
    int connects_ = 0;
};

TEST(LinkSoak, NothingShownThatNoNodeSentAndNothingLost) {
    const long ticks = env_or("NODEWARD_SOAK_TICKS", 100000);
    const auto seed = static_cast<uint32_t>(env_or("NODEWARD_SOAK_SEED", 20261216));
    auto soak = std::make_unique<Soak>(seed);
    soak->run(ticks);
}

}  // namespace
