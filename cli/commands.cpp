// Contents: reading a settings file; show; apply, once and --each; watch;
// calibrate; ports; record and export.
#include "cli/commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>

#include "cli/exit_status.h"
#include "cli/output.h"
#include "cli/ports.h"
#include "cli/records_out.h"
#include "src/recording/csv_export.h"
#include "src/recording/recorder.h"
#include "src/records/units.h"
#include "src/settings/files.h"
#include "src/settings/settings.h"
#include "src/words/link_words.h"

namespace cli {

using node_settings::Setting;

namespace {

Instant after(double seconds) {
    return Clock::now() +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

std::string fixed(double v, int decimals) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

constexpr const char* kAdapterHasNoSettings =
    "is a serial CAN adapter: it carries no configuration of the node behind it";

// ---- Settings files ----------------------------------------------------------

// The text of the file, a pipe (`apply <(...)`) or standard input for "-",
// never more than a settings text may hold; nothing (and why, said) when it
// cannot be read or is no text.
std::optional<std::string> read_text(const std::string& file) {
    auto text = file == "-" ? node_settings::read_settings_input(STDIN_FILENO, "standard input")
                            : node_settings::read_settings_file(
                                  file, node_settings::SettingsSource::FilesAndPipes);
    if (!text) {
        std::string sentence = text.error().sentence;
        if (!sentence.empty() && std::islower(static_cast<unsigned char>(sentence[0])))
            sentence[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(sentence[0])));
        say(sentence);
        return std::nullopt;
    }
    return std::move(text.value());
}

std::string file_label(const std::string& file) {
    return file == "-" ? std::string("standard input") : file;
}

// What is wrong with the text whatever node it meets (not a settings text,
// another version, no kind or an unknown one); nothing when it reads as the
// settings of some kind of node.
std::optional<std::string> text_refusal(std::string_view text) {
    const Config gnss = ConfigGnss{};
    const auto as_gnss = node_settings::paste_settings(text, gnss, gnss);
    if (!as_gnss.refused) return std::nullopt;
    const Config rx = ConfigRx{};
    if (!node_settings::paste_settings(text, rx, rx).refused) return std::nullopt;
    return as_gnss.refused;
}

// Each setting's word in the settings text, by key.
std::map<std::string, std::string> words_of(const Config& config) {
    std::map<std::string, std::string> out;
    const std::string text = node_settings::settings_text(config);
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        const size_t eq = line.find(" = ");
        if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 3);
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return out;
}

// ---- Applying settings -------------------------------------------------------

// What became of one node's settings.
struct Applied {
    enum class Result : uint8_t {
        Passed,      // the node reports what was sent
        NotTaken,    // kSaveReads answers later it still reports other values
        NotWritten,  // the save could not be written
        Refused,     // the text was refused for this node: nothing written
        Adapter,     // a serial CAN adapter: nothing to apply to
        Gone,        // written; the node went away before it reported its settings
        Stopped,     // written; Ctrl-C or SIGTERM before the node reported its settings
    };
    Result result = Result::Passed;
    std::vector<Setting> not_taken;
    Config sent;
    Config reported;
    std::string gone;  // with Gone: how it went (Session::gone_line)
};

const char* result_word(Applied::Result r) {
    switch (r) {
        case Applied::Result::Passed: return "passed";
        case Applied::Result::NotTaken: return "not-taken";
        case Applied::Result::NotWritten: return "not-written";
        case Applied::Result::Refused: return "refused";
        case Applied::Result::Adapter: return "adapter";
        case Applied::Result::Gone: return "gone-written";
        case Applied::Result::Stopped: return "stopped-written";
    }
    return "failed";
}

// Reads the text against the node's own configuration and, when nothing in it
// is refused, writes the save and follows the link's report of it.
Applied apply_to_node(Session& s, std::string_view text, const std::string& file,
                      double follow_seconds) {
    Applied a;
    if (s.view().adapter) {
        say(s.port_name() + " " + kAdapterHasNoSettings);
        a.result = Applied::Result::Adapter;
        return a;
    }
    // A value the node holds is always taken, so its own settings apply back.
    const Config stored = s.view().config;
    const auto paste = node_settings::paste_settings(text, stored, stored);
    if (paste.refused) {
        say(file_label(file) + ": " + *paste.refused);
        a.result = Applied::Result::Refused;
        return a;
    }
    if (!paste.refusals.empty()) {
        for (const auto& r : paste.refusals)
            say(file_label(file) + ":" + std::to_string(r.line) + ": " + r.text + ": " + r.why);
        say("Nothing written: " + std::to_string(paste.refusals.size()) +
            (paste.refusals.size() == 1 ? " line" : " lines") + " refused");
        a.result = Applied::Result::Refused;
        return a;
    }

    a.sent = paste.config;
    const uint32_t id = s.send({LinkCommand::Kind::SaveConfig, paste.config, 0});
    // kSaveReads configuration answers come within about a second; a node
    // that stops answering is gone after the link's own time-out.
    const auto wait = s.run(
        [&](const NodeView& v) {
            const bool settled = v.save.id == id && v.save.outcome != SaveReport::Outcome::Written;
            return settled || s.node_gone();
        },
        after(10.0));
    const SaveReport& save = s.view().save;
    if (save.id == id) {
        switch (save.outcome) {
            case SaveReport::Outcome::Confirmed: a.result = Applied::Result::Passed; return a;
            case SaveReport::Outcome::NotTaken: {
                // Some nodes take a while: followed on for the wait, a later
                // answer that holds what was sent counts.
                const auto later = s.run(
                    [&](const NodeView& v) {
                        // An unplug does not end it: some nodes take new
                        // settings only when they start again.
                        return v.save.id == id && v.save.outcome == SaveReport::Outcome::Confirmed;
                    },
                    after(follow_seconds));
                if (s.view().save.id == id &&
                    s.view().save.outcome == SaveReport::Outcome::Confirmed) {
                    a.result = Applied::Result::Passed;
                    return a;
                }
                if (later == Session::Wait::Stopped) {
                    a.result = Applied::Result::Stopped;
                    return a;
                }
                a.result = Applied::Result::NotTaken;
                a.reported = save.reported;
                a.not_taken = node_settings::not_taken(save.sent, save.reported);
                return a;
            }
            case SaveReport::Outcome::NotWritten: a.result = Applied::Result::NotWritten; return a;
            case SaveReport::Outcome::None:
            case SaveReport::Outcome::Written: break;
        }
    }
    // The save frame was written (stop signals wait until a write is done).
    a.result = wait == Session::Wait::Stopped ? Applied::Result::Stopped : Applied::Result::Gone;
    if (a.result == Applied::Result::Gone) a.gone = s.gone_line();
    return a;
}

// What a person reads of the outcome, in the window's words.
void say_outcome(const Applied& a) {
    switch (a.result) {
        case Applied::Result::Passed: say("Saved: the node reports the new settings"); break;
        case Applied::Result::NotTaken:
            say("Not saved: after " + std::to_string(kSaveReads) +
                " configuration reads the node still reports other values for " +
                node_settings::setting_names(a.not_taken));
            break;
        case Applied::Result::NotWritten:
            say("Not saved: the settings could not be written to the node");
            break;
        case Applied::Result::Gone:
            say(a.gone + " before it reported its settings: written, not yet confirmed");
            break;
        case Applied::Result::Stopped:
            say("Stopped before the node reported its settings: written, not yet confirmed");
            break;
        case Applied::Result::Refused:
        case Applied::Result::Adapter: break;
    }
}

std::string keys_of(const std::vector<Setting>& settings) {
    std::string out;
    for (Setting s : settings) {
        if (!out.empty()) out += ' ';
        out += node_settings::setting_key(s);
    }
    return out;
}

std::string local_time_now() {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&t, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
    return buf;
}

// Appends whole lines to the --each log; a line is written by one write(2),
// so that it is never found cut in two.
class EachLog {
  public:
    bool open(const std::string& path) {
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd_ < 0) {
            say("Cannot open the log " + path + ": " + std::strerror(errno));
            return false;
        }
        path_ = path;
        if (::lseek(fd_, 0, SEEK_END) == 0) write_line("time,port,result,not_taken\n");
        return true;
    }
    ~EachLog() {
        if (fd_ >= 0) ::close(fd_);
    }
    void add(const std::string& time, const std::string& port, const Applied& a) {
        if (fd_ < 0) return;
        write_line(csv_text(time) + "," + csv_text(port) + "," + result_word(a.result) + "," +
                   csv_text(keys_of(a.not_taken)) + "\n");
    }

    // A line could not be written: the log lacks it.
    bool incomplete() const { return failed_; }
    const std::string& path() const { return path_; }

  private:
    void write_line(const std::string& line) {
        const ssize_t n = ::write(fd_, line.data(), line.size());
        if (n == static_cast<ssize_t>(line.size())) return;
        // Said at once, each time; the run goes on setting up nodes.
        say("Cannot write to the log " + path_ + ": " + std::strerror(n < 0 ? errno : ENOSPC));
        failed_ = true;
    }
    int fd_ = -1;
    std::string path_;
    bool failed_ = false;
};

}  // namespace

// ---- show ----------------------------------------------------------------------

int run_show(const NodeOptions& o) {
    StopSignals stop;
    Session s(o.port, stop);
    if (auto status = s.await_node(Session::NodeWait::lasting(o.wait_seconds))) return *status;
    if (auto others = s.other_ports_line()) say(*others);
    if (s.view().adapter) {
        say(s.port_name() + " " + kAdapterHasNoSettings);
        return code(Exit::NotPossible);
    }
    out(node_settings::settings_text(s.view().config));
    return code(Exit::Done);
}

// ---- apply ---------------------------------------------------------------------

int run_apply(const NodeOptions& o, const std::string& file) {
    const auto text = read_text(file);
    if (!text) return code(Exit::Usage);
    if (const auto why = text_refusal(*text)) {
        say(file_label(file) + ": " + *why);
        return code(Exit::Usage);
    }
    StopSignals stop;
    Session s(o.port, stop);
    if (auto status = s.await_node(Session::NodeWait::lasting(o.wait_seconds))) {
        if (*status == s.stopped_code()) say("Stopped before a node answered: not written");
        return *status;
    }
    if (auto others = s.other_ports_line()) say(*others);
    const Applied a = apply_to_node(s, *text, file, o.wait_seconds);
    say_outcome(a);
    switch (a.result) {
        case Applied::Result::Passed: return code(Exit::Done);
        case Applied::Result::NotTaken: {
            // On standard output, one line per setting that did not take:
            // its key, the value sent and the value the node reports.
            const auto sent = words_of(a.sent);
            const auto reported = words_of(a.reported);
            std::string lines;
            for (Setting st : a.not_taken) {
                const std::string key(node_settings::setting_key(st));
                const auto r = reported.find(key);
                lines += key + "\t" + sent.at(key) + "\t" +
                         (r == reported.end() ? std::string("-") : r->second) + "\n";
            }
            out(lines);
            return code(Exit::NotTaken);
        }
        case Applied::Result::Refused: return code(Exit::Usage);
        case Applied::Result::Adapter: return code(Exit::NotPossible);
        case Applied::Result::NotWritten:
        case Applied::Result::Gone: return code(Exit::Gone);
        case Applied::Result::Stopped: return s.stopped_code();
    }
    return code(Exit::Gone);
}

int run_apply_each(const NodeOptions& o, const std::string& file,
                   const std::optional<std::string>& log) {
    const auto text = read_text(file);
    if (!text) return code(Exit::Usage);
    if (const auto why = text_refusal(*text)) {
        say(file_label(file) + ": " + *why);
        return code(Exit::Usage);
    }
    EachLog each_log;
    if (log && !each_log.open(*log)) return code(Exit::Usage);

    StopSignals stop;
    Session s(o.port, stop);
    int passed = 0;
    int failed = 0;
    int stopped = 0;
    std::optional<Instant> released_at;
    say("Waiting for a node; plug in one at a time, or several. Ctrl-C ends.");
    Session::NodeWait next{};
    next.through_open_failures = true;
    next.say_silent_ports = true;
    next.on_step = [&s] {
        for (size_t n = s.opener().take_unplugged(); n > 0; --n)
            say("Unplugged; waiting for the next node.");
    };
    for (;;) {
        // Only Ctrl-C ends a wait without a deadline.
        next.fresh_after = released_at;
        if (s.await_node(next)) break;
        const std::string port = s.port_name();
        const Applied a = apply_to_node(s, *text, file, o.wait_seconds);
        say_outcome(a);
        const bool ok = a.result == Applied::Result::Passed;
        if (a.result == Applied::Result::Stopped) {
            ++stopped;
        } else {
            ok ? ++passed : ++failed;
        }
        const std::string time = local_time_now();
        std::string line =
            time + "\t" + port + "\t" + tinted(result_word(a.result), ok ? Tone::Good : Tone::Bad);
        if (!a.not_taken.empty()) line += "\t" + keys_of(a.not_taken);
        out(line + "\n");
        each_log.add(time, port, a);
        if (a.result == Applied::Result::Stopped) break;
        // This node is done until it is unplugged; a node already plugged in
        // elsewhere is next.
        s.opener().set_aside_last();
        s.engine().release_port();
        released_at = Clock::now();
        say("Unplug the node, then plug in the next.");
    }
    const int nodes = passed + failed + stopped;
    std::string summary = std::to_string(nodes) + (nodes == 1 ? " node: " : " nodes: ") +
                          std::to_string(passed) + " passed, " + std::to_string(failed) + " failed";
    if (stopped > 0) summary += ", 1 stopped after its settings were written, not yet confirmed";
    if (each_log.incomplete()) summary += "; the log " + each_log.path() + " is incomplete";
    say(summary);
    if (each_log.incomplete()) return code(Exit::Usage);
    return code(failed == 0 ? Exit::Done : Exit::NotTaken);
}

// ---- watch ---------------------------------------------------------------------

namespace {

// The frames on the wire, a line each, from the link's own events.
class FramePrinter final : public FrameTap {
  public:
    FramePrinter(Instant start, bool json) : start_(start), json_(json) {}
    void on_event(const WireEvent& e) override {
        log_.feed(e, [this](const WireFrame& f) { text_ += frame_line(f, start_, json_); });
    }
    // What came since the last call.
    std::string take() {
        std::string t;
        t.swap(text_);
        return t;
    }

  private:
    Instant start_;
    bool json_;
    WireLog log_;
    std::string text_;
};

int watch_frames(Session& s, const WatchOptions& o) {
    FramePrinter printer(Clock::now(), o.json);
    s.set_tap(&printer);
    bool gone = false;
    s.run(
        [&](const NodeView&) {
            if (std::string text = printer.take(); !text.empty()) out(text);
            gone = s.node_gone();
            return gone;
        },
        o.seconds ? std::optional(after(*o.seconds)) : std::nullopt);
    s.set_tap(nullptr);
    if (std::string text = printer.take(); !text.empty()) out(text);
    if (gone) {
        say(s.gone_line());
        return code(Exit::Gone);
    }
    return code(Exit::Done);
}

}  // namespace

int run_watch(const WatchOptions& o) {
    StopSignals stop;
    Session s(o.node.port, stop);
    if (auto status = s.await_node(Session::NodeWait::lasting(o.node.wait_seconds))) return *status;
    if (s.view().adapter) {
        say(s.port_name() + " is a serial CAN adapter: the node behind it sends no records to it");
        return code(Exit::NotPossible);
    }
    if (o.frames) return watch_frames(s, o);
    const auto node_tables = tables_of(s.view().config);
    std::vector<CsvTable> tables;
    if (o.table) {
        const auto t = table_named(*o.table);
        if (!t || std::find(node_tables.begin(), node_tables.end(), *t) == node_tables.end()) {
            say("This node sends no " + *o.table + " records: it sends " + [&] {
                std::string names;
                for (CsvTable n : node_tables)
                    names +=
                        (names.empty() ? "" : ", ") + std::string(recording::csv_table_name(n));
                return names;
            }());
            return code(Exit::NotPossible);
        }
        tables = {*t};
    } else if (o.json) {
        tables.assign(node_tables.begin(), node_tables.end());
    } else {
        tables = {*main_table(s.view().config)};
    }
    if (!o.json) out(csv_header(tables.front()));

    const TimeBase base{Clock::now(), std::chrono::system_clock::now()};
    // What was read before the watch began is not shown.
    ReadTimes seen = s.view().read_at;
    bool gone = false;
    s.run(
        [&](const NodeView& v) {
            std::string text;
            for (const RecordRow& row : new_rows(v, seen, base, tables))
                text += o.json ? json_line(row) : csv_line(row);
            if (!text.empty()) out(text);
            gone = s.node_gone();
            return gone;
        },
        o.seconds ? std::optional(after(*o.seconds)) : std::nullopt);
    if (gone) {
        say(s.gone_line());
        return code(Exit::Gone);
    }
    return code(Exit::Done);  // the time ran out, or Ctrl-C: the watch's own ends
}

// ---- calibrate -----------------------------------------------------------------

int run_calibrate(const NodeOptions& o, double seconds) {
    StopSignals stop;
    Session s(o.port, stop);
    if (auto status = s.await_node(Session::NodeWait::lasting(o.wait_seconds))) return *status;
    if (s.view().adapter || !std::holds_alternative<ConfigGnss>(s.view().config)) {
        say(s.view().adapter ? s.port_name() +
                                   " is a serial CAN adapter: calibration needs a GNSS node on "
                                   "its own USB port"
                             : std::string("This is a receiver node: it has no accelerometer "
                                           "to calibrate"));
        return code(Exit::NotPossible);
    }
    const uint32_t id = s.send({LinkCommand::Kind::CalibrateImu, {}, 0});
    const Instant sent = Clock::now();
    if (s.view().cal.id != id || s.view().cal.outcome != CalReport::Outcome::Written) {
        say("The calibration command was not sent to the node");
        return code(Exit::Gone);
    }
    say("Calibration command sent. The node reports no outcome of its own; its IMU status over "
        "the next " +
        fixed(seconds, 1) + " s follows.");
    std::optional<Instant> seen = s.view().read_at.status;
    std::optional<SensorStatus> last;
    bool gone = false;
    const auto wait = s.run(
        [&](const NodeView& v) {
            if (v.read_at.status && v.read_at.status != seen) {
                seen = v.read_at.status;
                if (v.system_status.imu != last) {
                    last = v.system_status.imu;
                    const double t = std::chrono::duration<double>(*seen - sent).count();
                    out(fixed(t, 1) + "\t" + std::string(sensor_status_text(v.system_status.imu)) +
                        "\n");
                }
            }
            gone = s.node_gone();
            return gone;
        },
        after(seconds));
    if (gone) {
        say(s.gone_line());
        return code(Exit::Gone);
    }
    if (wait == Session::Wait::Stopped) return s.stopped_code();
    if (!last) say("The node reported no IMU status in that time");
    return code(Exit::Done);
}

// ---- ports ---------------------------------------------------------------------

int run_ports(bool json) {
    const auto ports = serialport::list_ports();
    if (!ports) {
        say("Cannot list the serial ports: " + ports.error().description);
        return code(Exit::CannotOpen);
    }
    const auto reports = port_reports(ports.value());
    if (reports.empty()) say("No USB serial ports");
    out(json ? ports_json(reports) : ports_text(reports));
    return code(Exit::Done);
}

// ---- record and export ---------------------------------------------------------

namespace {

// A file beside `target` that no one else uses: the recording is written
// there and takes the target's name only once a node has answered, so that a
// recording of nothing never replaces an earlier one.
std::optional<std::string> scratch_beside(const std::string& target) {
    const std::filesystem::path t(target);
    std::string pattern = (t.parent_path() / ("." + t.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) return std::nullopt;
    ::close(fd);
    return pattern;
}

}  // namespace

int run_record(const NodeOptions& o, const std::string& file, std::optional<double> seconds) {
    const auto scratch = scratch_beside(file);
    if (!scratch) {
        say("Cannot record to " + file + ": " + std::strerror(errno));
        return code(Exit::Usage);
    }
    recording::Recorder recorder;
    StopSignals stop;
    Session s(o.port, stop);
    if (!recorder.start(*scratch)) {
        say("Cannot record to " + file + ": " + recorder.status().error);
        ::unlink(scratch->c_str());
        return code(Exit::Usage);
    }
    // From the first port opened on, so that the first answers are on record.
    s.engine().set_tap(&recorder);
    auto status = s.await_node(Session::NodeWait::lasting(o.wait_seconds));
    bool named = false;
    if (!status) {
        if (::rename(scratch->c_str(), file.c_str()) != 0) {
            say("Cannot record to " + file + ": " + std::strerror(errno));
            status = code(Exit::Usage);
        } else {
            named = true;
        }
    }
    if (named) {
        say("Recording to " + file + (seconds ? " for " + fixed(*seconds, 1) + " s" : "") +
            "; Ctrl-C ends. Unplugs and replugs are recorded too.");
        // Through unplugs and replugs, until the time is up or Ctrl-C: the
        // recording holds the disconnects, and saying them helps whoever
        // watches a flaky cable.
        bool there = true;
        s.run(
            [&](const NodeView& v) {
                const bool now_there = !s.node_gone();
                if (there && !now_there) say(s.gone_line() + "; recording goes on");
                if (!there && now_there && v.connected) say("The node answers again");
                there = now_there;
                return false;
            },
            seconds ? std::optional(after(*seconds)) : std::nullopt);
    }
    s.engine().set_tap(nullptr);
    recorder.stop();
    recorder.wait();
    if (!named) {
        ::unlink(scratch->c_str());
        // A rename that failed has said why; otherwise no node answered.
        if (*status != code(Exit::Usage)) {
            say("Nothing recorded: no node answered" +
                std::string(std::filesystem::exists(file) ? "; " + file + " is as it was" : ""));
        }
        return *status;
    }
    const auto st = recorder.status();
    if (st.state == recording::RecorderState::Failed) {
        say("The recording failed: " + st.error);
        return code(Exit::Usage);
    }
    say("Recorded " + fixed(std::chrono::duration<double>(st.elapsed).count(), 1) + " s (" +
        std::to_string(st.bytes_written) + " bytes) to " + file);
    return code(Exit::Done);
}

int run_export(const std::string& recording_file, const std::string& dir) {
    // The folders this makes, outermost first, taken away again when the
    // export fails, so that a mistake leaves nothing behind.
    std::vector<std::filesystem::path> made;
    for (std::filesystem::path p = dir; !p.empty() && !std::filesystem::exists(p);
         p = p.parent_path()) {
        made.insert(made.begin(), p);
        if (p == p.parent_path()) break;
    }
    const auto take_back = [&made] {
        std::error_code ignored;
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            std::filesystem::remove(*it, ignored);
    };
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        say("Cannot make " + dir + ": " + ec.message());
        take_back();
        return code(Exit::Usage);
    }
    // The recording's name first, so that several recordings go to one folder.
    const std::string prefix =
        (std::filesystem::path(dir) / std::filesystem::path(recording_file).stem()).string() + "-";
    const auto done = recording::export_csv_files(recording_file, prefix);
    if (!done) {
        say(recording_file + ": " + done.error());
        take_back();
        return code(Exit::Usage);
    }
    std::string files;
    for (const auto& f : done.value().files) files += f + "\n";
    out(files);
    if (done.value().files.empty()) say("The recording holds no records of a node");
    // Said, and what could be read is exported all the same.
    if (!done.value().problem.empty()) say(done.value().problem);
    return code(Exit::Done);
}

}  // namespace cli
