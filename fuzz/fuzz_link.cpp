// The link fed an arbitrary byte stream as the node's side of the wire, with
// answers cut anywhere, plugs pulled and clicks in between. Whatever comes,
// nothing crashes, and the view holds only records decoded from a read that
// opened with the start byte, answered a request of that record's kind and
// left nothing behind it.
//
// The input is a script of one-byte operations, each with its arguments:
//   0: N bytes that arrive before the next request (dropped by the link)
//   1: N bytes that arrive after the next request (read as its answer)
//   2: a tick, 101 + k ms after the last one
//   3: a click (save or calibrate)
//   4: pull the plug, or plug back in
//   5: the port is an adapter port from the next connect on, or not
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "src/core/link.h"

namespace {

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// What well-formed answers carried, by kind.
struct Heard {
    std::vector<Config> configs;
    std::vector<SystemStatusGnss> status;
    std::vector<GnssReadings> readings;
    std::vector<std::optional<ChannelData>> channels;
    std::vector<LinkStats> stats;
};

template <class T>
bool has(const std::vector<T>& v, const T& x) {
    for (const auto& e : v)
        if (e == x) return true;
    return false;
}

struct Wire {
    std::deque<uint8_t> early;                 // arrived before the request
    std::deque<std::vector<uint8_t>> answers;  // each arrives after the next request
    std::deque<uint8_t> input;
    bool plugged = true;
    bool adapter = false;
    uint64_t generation = 0;
    std::optional<usb_messages::MsgType> asked;  // the last request written
    Heard heard;
};

class FuzzPort final : public NodePort {
  public:
    FuzzPort(Wire& w, uint64_t generation) : w_(w), generation_(generation) {}
    serialport::Status read_exact(std::span<uint8_t> buf, size_t& arrived) override {
        arrived = 0;
        if (!alive()) return gone();
        for (size_t i = 0; i < buf.size(); ++i) {
            if (w_.input.empty()) {
                return serialport::Error{serialport::ErrorKind::TimedOut, "Operation timed out"};
            }
            buf[i] = w_.input.front();
            w_.input.pop_front();
            arrived = i + 1;
        }
        if (buf[0] == usb_messages::kStartByte && w_.input.empty()) note(buf);
        return serialport::ok_status();
    }
    serialport::Status write_all(std::span<const uint8_t> buf) override {
        if (!alive()) return gone();
        w_.asked.reset();
        if (buf.size() == 4) w_.asked = usb_messages::try_from_primitive(buf[2]);
        // The request is on the line: what was waiting is joined by the answer.
        w_.input.insert(w_.input.end(), w_.early.begin(), w_.early.end());
        w_.early.clear();
        if (!w_.answers.empty()) {
            w_.input.insert(w_.input.end(), w_.answers.front().begin(), w_.answers.front().end());
            w_.answers.pop_front();
        }
        return serialport::ok_status();
    }
    serialport::Status discard_input() override {
        if (!alive()) return gone();
        w_.input.clear();
        w_.early.clear();
        return serialport::ok_status();
    }
    serialport::Result<size_t> bytes_waiting() const override {
        if (!alive()) return gone().error();
        return w_.input.size();
    }
    uint32_t baud() const override { return 115200; }
    const std::string& name() const override {
        static const std::string kName = "/dev/ttyFUZZ0";
        return kName;
    }

  private:
    bool alive() const { return w_.plugged && w_.generation == generation_; }
    static serialport::Status gone() {
        return serialport::Error{serialport::ErrorKind::Io, "Input/output error"};
    }
    // A read that could be an answer: remember what it decodes to, for the kind asked.
    void note(std::span<const uint8_t> a) {
        using usb_messages::MsgType;
        if (!w_.asked) return;
        Heard& h = w_.heard;
        switch (*w_.asked) {
            case MsgType::ReqConfig:
                if (a.size() == usb_messages::kConfigAnswerSize) {
                    const auto r = usb_messages::check_config_answer(a.first<16>());
                    if (r) h.configs.push_back(config_from_answer(r.value()));
                }
                break;
            case MsgType::ReqStatusGnss:
                h.status.push_back(SystemStatusGnss::from_bytes(usb_messages::payload_of(a)));
                break;
            case MsgType::ReqReadings:
                h.readings.push_back(GnssReadings::from_bytes(usb_messages::payload_of(a)));
                break;
            case MsgType::ReqChannelData:
                h.channels.push_back(ChannelData::from_bytes(usb_messages::payload_of(a)));
                break;
            case MsgType::ReqLinkStats:
                h.stats.push_back(LinkStats::from_bytes(usb_messages::payload_of(a)));
                break;
            default: break;
        }
    }
    Wire& w_;
    uint64_t generation_;
};

bool shown_was_heard(const NodeView& v, const Heard& h) {
    if (!is_none(v.config) && !has(h.configs, v.config)) return false;
    if (!(v.system_status == SystemStatusGnss{}) && !has(h.status, v.system_status)) return false;
    if (v.channel_data && !has(h.channels, v.channel_data)) return false;
    if (!(v.link_stats == LinkStats{}) && !has(h.stats, v.link_stats)) return false;
    const GnssReadings none{};
    const bool readings_untouched = v.attitude == Quaternion::new_identity() && v.lat == none.lat &&
                                    v.lon == none.lon && v.alt_msl == none.alt_msl &&
                                    v.pressure_static == none.pressure_static;
    if (readings_untouched) return true;
    for (const auto& r : h.readings) {
        // Compared bit for bit: a NaN read off the wire is still what was sent.
        if (std::memcmp(&r.attitude, &v.attitude, sizeof r.attitude) == 0 && r.lat == v.lat &&
            r.lon == v.lon && std::memcmp(&r.alt_msl, &v.alt_msl, sizeof(float)) == 0 &&
            std::memcmp(&r.pressure_static, &v.pressure_static, sizeof(float)) == 0)
            return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The configuration checks print their diagnostic lines; keep them off the terminal.
    static const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
    (void)quiet;

    Wire w;
    Instant now{};
    LinkEngine engine(
        [&w] {
            SerialInterface si;
            if (!w.plugged) return si;
            ++w.generation;
            w.input.clear();
            si.serial_port = std::make_unique<FuzzPort>(w, w.generation);
            si.adapter = w.adapter;
            return si;
        },
        [&now] { return now; }, now);
    Config config_edit;

    size_t at = 0;
    auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    while (at < size) {
        switch (next() % 6) {
            case 0:
            case 1: {
                const bool early = data[at - 1] % 6 == 0;
                const size_t n = next();
                std::vector<uint8_t> bytes;
                for (size_t i = 0; i < n && at < size; ++i) bytes.push_back(next());
                if (early) {
                    w.early.insert(w.early.end(), bytes.begin(), bytes.end());
                } else {
                    w.answers.push_back(std::move(bytes));
                }
                break;
            }
            case 2: {
                now += std::chrono::milliseconds(101 + next());
                const Instant tick_at = now;
                engine.poll(tick_at);
                const NodeView& v = engine.view();
                check(shown_was_heard(v, w.heard), "a value no well-formed answer carried");
                const Config before = config_edit;
                adopt_config(config_edit, v.config);
                check(!same_kind(before, config_edit) || config_edit == before,
                      "edits lost to an answer of the same kind");
                check(!v.connected || tick_at - engine.ticks().last_response <= kAnswerTimeout,
                      "connected without a recent answer");
                break;
            }
            case 3:
                if (next() % 2) {
                    engine.commands().push({LinkCommand::Kind::CalibrateImu, {}});
                } else {
                    engine.commands().push({LinkCommand::Kind::SaveConfig, config_edit});
                }
                break;
            case 4: w.plugged = !w.plugged; break;
            case 5: w.adapter = !w.adapter; break;
        }
    }
    return 0;
}
