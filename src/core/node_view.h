// What the link knows about the node, as the window shows it, and how the
// records the node answers with go into it.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/clock.h"
#include "base/fixed_text.h"
#include "maths/quaternion.h"
#include "src/records/config.h"
#include "src/records/exchanges.h"
#include "src/records/types.h"

// A node that has not answered for longer than this is shown as gone.
inline constexpr auto kAnswerTimeout = std::chrono::seconds(1);

// Why no node answers on a port that the discovery rules chose. Fixed-size
// texts, so that a view copies without allocating.
struct LinkProblem {
    enum class Kind : uint8_t {
        None,        // nothing to say: a node answers, or no port matched
        OpenFailed,  // the chosen port could not be opened (`reason` says why)
        Silent,      // the chosen port opened, but nothing came back
        CutShort,    // an answer stopped short: `arrived` of `asked` bytes came
        Refused,     // an answer came back and its check refused it (`reason`)
    };
    Kind kind = Kind::None;
    FixedText<64> port;  // the device path (cut if longer)
    // OpenFailed: the system's description of the error; Refused: which check
    // refused the answer, in its own words.
    FixedText<64> reason;
    uint8_t arrived = 0;  // CutShort
    uint8_t asked = 0;
    // None, when no port fits: a port behind a WCH bridge that the rules did
    // not take (empty: none), which may be an Ostrel device the user must name.
    FixedText<64> wch_port;

    bool operator==(const LinkProblem&) const = default;
};

// How many configuration answers after a save must still report other values
// before the save counts as not taken.
inline constexpr uint8_t kSaveReads = 3;

// When the link last read each of the node's records, on the link's clock:
// none before the first answer. Values in the view are kept after a node
// stops answering; these instants say how old they are.
struct ReadTimes {
    std::optional<Instant> config;
    std::optional<Instant> status;    // GNSS sensor status
    std::optional<Instant> readings;  // GNSS attitude, position, altitude, pressure
    std::optional<Instant> channels;
    std::optional<Instant> link_stats;

    bool operator==(const ReadTimes&) const = default;
};

// What became of the latest save the link was asked for. The link is the one
// owner of this: the window only shows it.
struct SaveReport {
    enum class Outcome : uint8_t {
        None,        // no save asked for yet
        NotWritten,  // no port, or the write failed: nothing reached the node
        Written,     // written; waiting for the node to report its settings (on an
                     // adapter port, which never reads a configuration, it stays here)
        Confirmed,   // a later configuration answer holds what was sent
        NotTaken,    // kSaveReads answers later the node still reports other values;
                     // the link goes on reading, and a later answer that holds what
                     // was sent (some nodes take a while, or a restart) confirms it
    };
    uint32_t id = 0;  // the command's id
    Outcome outcome = Outcome::None;
    bool adapter = false;  // written to a serial CAN adapter
    Config sent;
    Config reported;    // NotTaken: the configuration the node reported last
    uint8_t reads = 0;  // configuration answers since the write, up to kSaveReads

    bool operator==(const SaveReport&) const = default;
};

// What became of the latest calibration command. The node reports no outcome
// of its own through this link, so written is as far as it goes.
struct CalReport {
    enum class Outcome : uint8_t { None, NotWritten, Written };
    uint32_t id = 0;
    Outcome outcome = Outcome::None;

    bool operator==(const CalReport&) const = default;
};

// ---- Other nodes, and the user's choice among them --------------------------

// What the link knows about the node, as the window shows it: plain values,
// copied whole without allocating.
struct NodeView {
    bool connected = false;  // the node answered within the last second
    bool adapter = false;    // the open port is a serial CAN adapter
    Config config;           // as last read from the node
    SystemStatusGnss system_status;
    Quaternion attitude = Quaternion::new_identity();
    int64_t lat = 0;  // 1e-8 degree
    int64_t lon = 0;  // 1e-8 degree
    float alt_msl = 0.0f;
    float pressure_static = 0.0f;
    std::optional<ChannelData> channel_data;
    LinkStats link_stats;
    ReadTimes read_at;
    LinkProblem problem;
    SaveReport save;
    CalReport cal;

    bool operator==(const NodeView&) const = default;
};

// Puts a record the node answered with into the view, with the instant it was
// read. The link stores each answer that passed its checks through these, and
// a replay of a recording stores the recorded ones the same way.
void store(NodeView& view, const Config& config, Instant at);
void store(NodeView& view, const SystemStatusGnss& status, Instant at);
void store(NodeView& view, const GnssReadings& readings, Instant at);
void store(NodeView& view, const std::optional<ChannelData>& channels, Instant at);
void store(NodeView& view, const LinkStats& stats, Instant at);
void store(NodeView& view, const NodeRecord& record, Instant at);
// A record without a store of its own does not compile (rather than reach the
// NodeRecord overload through the variant's converting constructor, which
// would call itself for ever).
template <class Record>
void store(NodeView& view, const Record& record, Instant at) = delete;

// The view's problem after a tick failed on `port`, a port that had not
// answered in that tick, because of `fault` (nothing came: Silent).
LinkProblem failed_tick_problem(std::string_view port, const AnswerVerdict& fault);
