// The link to the node: the poll schedule, the exchanges of each phase, the
// commands the window sends, and what the node reported.
//
// LinkEngine is single-threaded and does no waiting of its own: the caller
// passes the current instant in, and the port's bounded reads are the only
// blocking. LinkWorker (link_worker.h) runs it on a thread of its own; tests
// drive it directly with a stand-in port and a synthetic clock.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/fixed_text.h"
#include "maths/quaternion.h"
#include "shared/serial_interface.h"
#include "src/core/frame_tap.h"
#include "src/records/config.h"
#include "src/records/exchanges.h"
#include "src/records/types.h"
#include "usb_messages/usb_messages.h"

// Whole milliseconds that must be exceeded between two ticks.
inline constexpr int64_t kPollIntervalMs = 100;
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

// A port as the window names it and a switch finds it again: its device path
// and udev's ID_PATH. An ID_PATH too long to keep whole
// is left empty (a cut one would name no port), and the device path serves.
struct PortAddress {
    FixedText<64> device;    // cut if longer
    FixedText<128> id_path;  // empty: none
    bool operator==(const PortAddress&) const = default;
};

// The ports the discovery rules accept besides the one the link is on (or
// tries), in list order, as of the last listing (once a second at most while
// a port is open). One node: none.
struct OtherPorts {
    static constexpr size_t kShown = 4;
    std::array<PortAddress, kShown> ports{};
    uint8_t count = 0;    // entries of `ports` in use
    uint16_t beyond = 0;  // further fitting ports that `ports` had no room for
    // The port the link is on (or tries), when it was listed (empty device: none).
    PortAddress current{};
    // That port is the one the user switched to.
    bool chosen = false;
    // The latest switch found its port gone, and the link stayed where it was:
    // that port (an empty device: no such switch). Cleared by the next switch,
    // or when the port is listed again.
    PortAddress missed{};

    bool operator==(const OtherPorts&) const = default;
};

// While a port is open, the link lists the ports again this often at most.
inline constexpr auto kListInterval = std::chrono::seconds(1);

// What the link knows about the node, as the window shows it: plain values,
// about a kilobyte and a half, copied whole without allocating.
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
    OtherPorts others;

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

// The view's problem after a tick failed on `port`, a port that had not
// answered in that tick, because of `fault` (nothing came: Silent).
LinkProblem failed_tick_problem(std::string_view port, const AnswerVerdict& fault);

// Something the window asks the link to write to the node.
struct LinkCommand {
    enum class Kind : uint8_t { SaveConfig, CalibrateImu, SwitchPort };
    Kind kind = Kind::SaveConfig;
    Config config;    // SaveConfig: the edited configuration at the moment of the click
    uint32_t id = 0;  // chosen by the sender; the view's reports name it
    // SwitchPort: the port to go to, as OtherPorts named it. The link lets go
    // of its port and opens this one, and keeps to it for the run while it is
    // plugged in (by ID_PATH, else by device path); the view's `others` say
    // whether it was there.
    PortAddress port{};
};

// Commands on their way from the window to the link: a small fixed ring,
// safe to push from one thread and pop from another. Never allocates.
class CommandQueue {
  public:
    // False when the ring is full (the command is dropped).
    bool push(const LinkCommand& command);
    bool pop(LinkCommand& out);
    bool empty() const;

  private:
    static constexpr size_t kCapacity = 16;
    mutable std::mutex mu_;
    std::array<LinkCommand, kCapacity> ring_{};
    size_t head_ = 0;
    size_t count_ = 0;
};

// Prints the line of a command that could not be written at all (nothing for
// a save of an empty configuration, which has nothing to write).
void report_unsent(const LinkCommand& command);

// Writes `config_edit` to the node (a 16- or 13-byte frame); nothing for an
// empty configuration. Prints "Error saving config." when there is no port or
// the write fails. True when the frame was written. A `tap` sees the frame,
// written at instant `at`.
bool save_config(const Config& config_edit, StateCommon& common, FrameTap* tap = nullptr,
                 Instant at = {});

// Writes the calibration command. False when there is no port or the write failed.
bool send_cal_imu(StateCommon& common, FrameTap* tap = nullptr, Instant at = {});

class LinkEngine {
  public:
    // Lists, chooses and opens a port; an empty interface when none. When the
    // interface carries a finder, the link also names the other ports that fit
    // and can switch to one of them; without one it knows only this port.
    using Connector = std::function<SerialInterface()>;
    // The monotonic clock (synthetic in tests).
    using ClockFn = std::function<Instant()>;

    LinkEngine(Connector connect, ClockFn clock, Instant start);

    // At instant `now`: a poll tick when one is due, then the `connected`
    // time-out. Returns true when a tick ran.
    bool poll(Instant now);
    // Writes every queued command now. Also runs before each request of a
    // tick, so a click never waits for a whole tick and never lands inside an
    // exchange. A switch of port waits for the tick under way to end, and the
    // commands after it wait with it.
    void run_commands();
    // Closes the port, if one is open, and shows no node connected; the next
    // tick looks for one afresh.
    void release_port();
    // Looks for a port and opens it now, if none is open, as a tick does
    // before its exchanges; nothing is written.
    void connect_now();

    // The first instant at which poll() has something to do: the next tick,
    // or the moment `connected` must turn false.
    Instant next_wake() const;

    const NodeView& view() const { return view_; }
    CommandQueue& commands() { return commands_; }
    // The instant on the link's own clock.
    Instant now() const { return clock_(); }
    // Shows the wire to `tap` from now on (null: to nobody); a port already
    // open is reported to it as connected at once. Set on the link's thread,
    // or before it runs; the tap must outlive the engine or be unset first.
    void set_tap(FrameTap* tap);

    // The open port's device path; empty when no port is open.
    std::string_view port_name() const;

    // Read-only, for tests and diagnostics: the connection, the phase of the
    // next tick and the instant of the last one.
    const StateCommon& connection() const { return common; }
    uint8_t phase() const { return PAYLOAD_SYNC; }
    Instant last_poll_at() const { return last_poll; }

  private:
    // One poll tick at instant `now` (timing already decided).
    void tick(Instant now);
    // The exchanges of one tick for `phase` on the open port; false on the
    // first failure. Sets `answered` when the node took part.
    bool run_exchanges(uint8_t phase, bool& answered);
    // One exchange of the table; false when it failed (fault_ says why).
    bool exchange(const Exchange& exchange);
    bool nothing_after(NodePort& port);
    void follow_save();
    // Whether the open port is the one the latest save was written to: the
    // same USB socket (whatever its name after a replug), else the same path.
    bool on_saved_port() const;
    bool adapter_frame_write();
    void reconnect();
    void mark_tick_sent();
    void note_connect();
    void tap_connected();
    void tap_disconnected(PortGone why);

    // ---- the other fitting ports and the user's choice among them ----
    // Opens the wished port while it fits, else what the connector chooses.
    SerialInterface open_port();
    void switch_port(const PortAddress& target);
    // Lets go of the port and opens `choice` (listed in fitting_).
    void move_to(const PortChoice& choice);
    // Lists again when a port is open and the last listing is kListInterval
    // old; goes back to the wished port when it is listed again.
    void list_again(Instant now);
    // The view's `others` from fitting_ and the port the link is on.
    void note_others();

    std::shared_ptr<PortFinder> finder_;  // from the latest connection that had one
    std::vector<PortChoice> fitting_;     // as last listed
    Instant listed_at_;
    std::optional<PortWish> wish_;  // the user's choice, for the run
    std::optional<PortAddress> pending_switch_;
    bool in_tick_ = false;
    // What failed the exchange that ended this tick, for the view's problem.
    AnswerVerdict fault_;
    bool tick_unsent_ = false;  // the tick under way has written nothing yet
    // Where the latest save was written: the port's USB socket (ID_PATH) when
    // it has one, else its path.
    std::string saved_port_;
    bool follow_on_ = false;  // a save not taken is still followed

    StateCommon common;
    // Poll phase, 0, 1, 2 in turn, advanced once per tick whatever its outcome.
    uint8_t PAYLOAD_SYNC = 0;
    // When the last tick wrote its first request; when it began, if it wrote
    // nothing. The next tick is due more than kPollIntervalMs after it.
    Instant last_poll;
    Connector connect_;
    ClockFn clock_;
    CommandQueue commands_;
    NodeView view_;
    FrameTap* tap_ = nullptr;
};
