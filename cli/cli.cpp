/*
 * Turns the command line into one call of a run_ function and that call's result into the exit
 * status. The builder functions add their subcommands to a CLI11 parser and hand back a closure
 * over the option values; run_command builds them all, parses, then calls the closure whose
 * subcommand was named. A mistake found while parsing goes through usage_sentence and ends as
 * Exit::Usage. run wraps this: it occupies closed standard descriptors before anything else is
 * opened, catches the exceptions for a closed or failing standard output, and closes standard
 * output last to learn of late write errors.
 */
#include "cli/cli.h"

#include <unistd.h>

// GCC sees a null dereference after inlining CLI11's string splitting that
// cannot happen; the warning is about the library's code, not ours.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <CLI/CLI.hpp>
#pragma GCC diagnostic pop
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>

#include "base/diagnostics.h"
#include "base/std_descriptors.h"
#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/output.h"
#include "serialport/baud.h"
#include "src/recording/csv_export.h"

namespace cli {

namespace {

// A number of seconds: greater than 0, or (`or_zero`) 0 or more.
CLI::Validator seconds_check(bool or_zero) {
    // CLI11 takes an empty string from a validator as accepted and other text as the error
    // message. or_zero is captured by value because the validator is used long after this function
    // has returned.
    return CLI::Validator(
        [or_zero](std::string& text) -> std::string {
            char* end = nullptr;
            // strtod sets errno on a range error but does not clear it, so an old value would make
            // a good number look bad.
            errno = 0;
            const double v = std::strtod(text.c_str(), &end);
            // Each test stops something strtod lets through: an empty text reads as 0, "5s" stops
            // at the s, "1e999" shows only in errno, and "inf" and "nan" are not finite.
            const bool number =
                !text.empty() && end && *end == '\0' && errno == 0 && std::isfinite(v);
            if (number && (or_zero ? v >= 0 : v > 0)) return "";
            return or_zero ? "takes a number of seconds, 0 or more"
                           : "takes a number of seconds greater than 0";
        },
        "SECONDS");
}

// Whole-word, case-sensitive match against the names add_command registers, so both agree on what
// a command is.
bool is_command(std::string_view word) {
    return std::any_of(std::begin(kCommands), std::end(kCommands),
                       [&](Command c) { return command_name(c) == word; });
}

// One sentence for a mistake on the command line, in place of the parser's
// own text: what is wrong, and where help is.
std::string usage_sentence(const CLI::ParseError& e, int argc, char** argv) {
    std::optional<std::string> command;
    // Stays argc when no command is found, so that the search for a misplaced option below covers
    // all the arguments.
    int command_at = argc;
    for (int i = 1; i < argc; ++i) {
        if (is_command(argv[i])) {
            command = argv[i];
            command_at = i;
            break;
        }
    }
    const std::string help =
        "; see nodeward-cli" + (command ? " " + *command : std::string()) + " --help";
    // A RequiredError also comes from a missing FILE, but then a command was named and the
    // parser's text is used. Without a command, "nodeward-cli shwo" gives "unknown command 'shwo';
    // see nodeward-cli --help".
    if (dynamic_cast<const CLI::RequiredError*>(&e) && !command) {
        for (int i = 1; i < argc; ++i) {
            if (argv[i][0] != '-') return "unknown command '" + std::string(argv[i]) + "'" + help;
        }
        return "name a command: ports, show, apply, watch, calibrate, record or export" + help;
    }
    if (dynamic_cast<const CLI::ExtrasError*>(&e)) {
        // An option before the command belongs after it.
        for (int i = 1; i < command_at; ++i) {
            if (argv[i][0] == '-') {
                std::string rest;
                // Takes the words up to the command along, so that an option keeps its value.
                // "nodeward-cli --json ports" has i = 1 and command_at = 2, and the advice reads
                // "nodeward-cli ports --json".
                for (int j = i; j < command_at; ++j) rest += " " + std::string(argv[j]);
                return std::string(argv[i]) + " goes after the command, as in nodeward-cli " +
                       (command ? *command : std::string("show")) + rest;
            }
        }
    }
    std::string what = e.what();
    // "--seconds: takes ..." reads as "--seconds takes ...".
    if (dynamic_cast<const CLI::ValidationError*>(&e) && what.starts_with("--")) {
        const size_t colon = what.find(": ");
        if (colon != std::string::npos) what.replace(colon, 2, " ");
    }
    // "The following ..." reads on in lower case; "FILE is required" keeps its name.
    if (what.size() > 1 && std::islower(static_cast<unsigned char>(what[1])))
        what[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(what[0])));
    return what + help;
}

// The options of every subcommand that speaks to a node, and the port named
// with --port put where the session reads it.
struct NodeArgs {
    NodeOptions node;
    // Kept apart from node.port.path, which is set only in options() and only when this is not
    // empty.
    std::string port;

    // Works on a copy and must be called after parsing; before that it would give the defaults.
    NodeOptions options() const {
        NodeOptions o = node;
        if (!port.empty()) o.port.path = port;
        return o;
    }
};

// The parser keeps references into `a` and writes through them while parsing, so `a` must live
// until then. The callers pass an object held by their closure.
void add_node_options(CLI::App* sub, NodeArgs& a) {
    NodeOptions& o = a.node;
    auto* port_opt = sub->add_option(
        "--port", a.port,
        "Use this port, without the discovery rules: a node's own USB port at 115200 baud "
        "unless --baud and --adapter say otherwise");
    // needs() makes --baud without --port a usage error, since the discovery rules would otherwise
    // choose the port.
    sub->add_option("--baud", o.port.baud, "Line speed on --port")
        ->needs(port_opt)
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                // std::stoul throws on text that is no number and on one too large. Both are
                // swallowed here and end, like an unsupported rate, in the message that lists the
                // rates.
                try {
                    if (serialport::speed_for(static_cast<uint32_t>(std::stoul(text)))) return "";
                } catch (const std::exception&) {
                }
                std::string rates;
                for (const auto& r : serialport::kBaudRates)
                    rates += (rates.empty() ? "" : ", ") + std::to_string(r.baud);
                return "takes a baud rate a port can be opened at: " + rates;
            },
            "BAUD"));
    sub->add_flag("--adapter", o.port.adapter, "The port on --port is a serial CAN adapter")
        ->needs(port_opt);
    // 0 is allowed here, unlike for --seconds.
    sub->add_option("--wait", o.wait_seconds, "Seconds to wait for a node to answer (default 5)")
        ->check(seconds_check(true));
}

// Built from kCsvTables, so a table added there is accepted by watch --table without a change
// here.
std::vector<std::string> table_names() {
    std::vector<std::string> names;
    for (auto t : recording::kCsvTables) names.emplace_back(recording::csv_table_name(t));
    return names;
}

// A subcommand on the parser: once parsed, `run` does it and gives its exit
// status. Its options live as long as `run`.
struct Subcommand {
    // Owned by the parent CLI::App, so this pointer is good only while that parser lives.
    CLI::App* app;
    std::function<int()> run;
};

// Takes the name from command_name, the same source is_command reads, and ends the help with the
// exit statuses of this command.
CLI::App* add_command(CLI::App& app, Command c, const std::string& description) {
    auto* sub = app.add_subcommand(std::string(command_name(c)), description);
    sub->footer(exit_status_footer(c));
    return sub;
}

Subcommand ports_command(CLI::App& app) {
    struct Options {
        bool json = false;
    };
    // Shared, because the parser writes to the fields and the closure reads them after this
    // function has returned; a local object would be gone by then.
    auto o = std::make_shared<Options>();
    auto* sub =
        add_command(app, Command::Ports,
                    "List the USB serial ports, the rule each fits and whether you may open it");
    sub->add_flag("--json", o->json, "One JSON object per line");
    return {sub, [o] { return run_ports(o->json); }};
}

Subcommand show_command(CLI::App& app) {
    auto o = std::make_shared<NodeArgs>();
    auto* sub = add_command(
        app, Command::Show,
        "Wait for a node and print its settings as the window's \"Copy settings\" does");
    add_node_options(sub, *o);
    // options() is called inside the closure, hence after parsing, so it sees what the user gave.
    return {sub, [o] { return run_show(o->options()); }};
}

Subcommand apply_command(CLI::App& app) {
    struct Options {
        NodeArgs node;
        std::string file;
        bool each = false;
        std::string log;
    };
    auto o = std::make_shared<Options>();
    auto* sub = add_command(app, Command::Apply,
                            "Write a settings text to the node and check that it took");
    sub->add_option("FILE", o->file, "The settings text, or - for standard input")->required();
    auto* each_opt = sub->add_flag("--each", o->each,
                                   "Set up one node after another until Ctrl-C, one line per node");
    // Tied to --each because the single run has no log to write; without the tie the option would
    // be silently ignored.
    sub->add_option("--log", o->log, "With --each: append each node's line to this CSV file")
        ->needs(each_opt);
    add_node_options(sub, o->node);
    return {sub, [o] {
                if (o->each) {
                    // An empty path counts as no log, so run_apply_each gets nullopt and opens no
                    // file.
                    return run_apply_each(o->node.options(), o->file,
                                          o->log.empty() ? std::nullopt : std::optional(o->log));
                }
                return run_apply(o->node.options(), o->file);
            }};
}

Subcommand watch_command(CLI::App& app) {
    struct Options {
        NodeArgs node;
        bool csv = false;
        bool json = false;
        bool frames = false;
        double seconds = 0;
        std::string table;
        // The option handles are kept to tell "not given" from a value: they test true only when
        // the option was on the command line.
        CLI::Option* seconds_opt = nullptr;
        CLI::Option* table_opt = nullptr;
    };
    auto o = std::make_shared<Options>();
    auto* sub =
        add_command(app, Command::Watch, "Print each record the node sends, as CSV or JSON lines");
    auto* csv_opt = sub->add_flag("--csv", o->csv, "CSV with a header line (the default)");
    sub->add_flag("--json", o->json, "One JSON object per record")->excludes(csv_opt);
    o->seconds_opt = sub->add_option("--seconds", o->seconds, "Stop after this many seconds")
                         ->check(seconds_check(false));
    // This checks only that the table exists. Whether the connected node sends it is known once
    // the node has answered, and run_watch checks that.
    o->table_opt = sub->add_option("--table", o->table,
                                   "Only these records (CSV default: gnss_readings or "
                                   "receiver_channels; JSON default: all)")
                       ->check(CLI::IsMember(table_names()));
    // May be combined with --json but not with --csv or --table: frames are printed as they pass
    // on the wire, before any sorting into tables.
    sub->add_flag("--frames", o->frames,
                  "Each frame on the wire instead, both ways, with the link's verdict on each "
                  "answer (tab-separated; with --json, one object per frame)")
        ->excludes(csv_opt)
        ->excludes(o->table_opt);
    add_node_options(sub, o->node);
    return {sub, [o] {
                WatchOptions w;
                w.node = o->node.options();
                w.json = o->json;
                w.frames = o->frames;
                // Without --seconds the field stays unset and the watch has no deadline. Passing
                // the default 0 on would set a deadline that has already come.
                if (*o->seconds_opt) w.seconds = o->seconds;
                if (*o->table_opt) w.table = o->table;
                return run_watch(w);
            }};
}

Subcommand calibrate_command(CLI::App& app) {
    struct Options {
        NodeArgs node;
        // Passed on as it stands, given or not, because calibration always follows the status for
        // a limited time.
        double seconds = 15;
    };
    auto o = std::make_shared<Options>();
    auto* sub =
        add_command(app, Command::Calibrate,
                    "Calibrate a GNSS node's accelerometer and print the IMU status it reports");
    sub->add_option("--seconds", o->seconds, "How long to follow the IMU status (default 15)")
        ->check(seconds_check(false));
    add_node_options(sub, o->node);
    return {sub, [o] { return run_calibrate(o->node.options(), o->seconds); }};
}

Subcommand record_command(CLI::App& app) {
    struct Options {
        NodeArgs node;
        std::string file;
        double seconds = 0;
        CLI::Option* seconds_opt = nullptr;
    };
    auto o = std::make_shared<Options>();
    auto* sub = add_command(app, Command::Record, "Record the link's traffic to a file");
    sub->add_option("FILE", o->file, "The recording to write")->required();
    // A limit of 0 is refused, and leaving the option out means recording until stopped: the
    // closure then passes nullopt.
    o->seconds_opt = sub->add_option("--seconds", o->seconds, "Stop after this many seconds")
                         ->check(seconds_check(false));
    add_node_options(sub, o->node);
    return {sub, [o] {
                return run_record(o->node.options(), o->file,
                                  *o->seconds_opt ? std::optional(o->seconds) : std::nullopt);
            }};
}

// Works on files alone, so it takes none of the node options.
Subcommand export_command(CLI::App& app) {
    struct Options {
        std::string recording;
        std::string csv_dir;
    };
    auto o = std::make_shared<Options>();
    auto* sub = add_command(app, Command::Export, "Export a recording's records as CSV files");
    sub->add_option("RECORDING", o->recording, "The recording to read")->required();
    sub->add_option("--csv", o->csv_dir, "The folder to write one CSV file per table into")
        ->required();
    return {sub, [o] { return run_export(o->recording, o->csv_dir); }};
}

// Declared ahead because run comes first; the definition is in the unnamed namespace further down,
// which is the same one within this source file.
int run_command(int argc, char** argv);

}  // namespace

int run(int argc, char** argv) {
    // A descriptor closed at start is held on /dev/null, so that no port
    // opened later takes its number; data meant for a closed standard output
    // is a failure to write it.
    if (open_closed_standard_descriptors() & (1u << STDOUT_FILENO)) stdout_closed_at_start();
    // Holds if run_command leaves by an exception before it gives a status.
    int status = code(Exit::Usage);
    try {
        status = run_command(argc, argv);
    } catch (const StdoutClosed&) {
        // Everything the command held (the port first) is let go of by now.
        end_as_broken_pipe();
    } catch (const StdoutFailed& failed) {
        say(std::string("Cannot write to standard output: ") + std::strerror(failed.error));
        // Returns before the close below, so that the same failure is not reported twice.
        return code(Exit::Usage);
    }
    // Some file systems report a failed write only when the file is closed.
    if (::close(STDOUT_FILENO) != 0 && errno != EINTR && errno != EBADF) {
        say(std::string("Cannot write to standard output: ") + std::strerror(errno));
        // Only a success is turned into a failure. Another status already tells the caller what
        // went wrong and is kept.
        if (status == code(Exit::Done)) return code(Exit::Usage);
    }
    return status;
}

namespace {

// Builds the parser, parses and runs one subcommand. StdoutClosed and StdoutFailed pass through to
// run, and the unwinding destroys what the command held on the way.
int run_command(int argc, char** argv) {
    // Standard output carries data only: the lines the window prints go with
    // every other message to standard error.
    set_diagnostic_destination(STDERR_FILENO);
    // A closed standard output shows as EPIPE, so that the port is let go of
    // before the program ends as a broken pipe would end it.
    std::signal(SIGPIPE, SIG_IGN);

    // Must outlive `commands`, which hold pointers to its subcommands.
    CLI::App app("Checks and configures Corvane CAN-bus nodes over USB without a window.",
                 "nodeward-cli");
    app.set_version_flag("--version", std::string("nodeward-cli ") + NODEWARD_VERSION);
    // Exactly one: a command line without a command makes parse throw a RequiredError, which
    // usage_sentence words.
    app.require_subcommand(1);
    app.footer(exit_status_footer(std::nullopt));

    // In the order of kCommands.
    const Subcommand commands[] = {ports_command(app), show_command(app),      apply_command(app),
                                   watch_command(app), calibrate_command(app), record_command(app),
                                   export_command(app)};

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 also throws for --help and --version, with exit code 0, so the code separates
        // those from real mistakes.
        if (e.get_exit_code() != 0) {
            say(usage_sentence(e, argc, argv));
            return code(Exit::Usage);
        }
        app.exit(e, std::cout, std::cerr);  // --help or --version
        // Buffered text has to be written out before the stream's state can show whether it
        // arrived.
        std::cout.flush();
        // The stream remembers only that it failed. errno gives the cause if it is set; EIO stands
        // in otherwise, so that the message never reports success.
        if (!std::cout) throw StdoutFailed{errno != 0 ? errno : EIO};
        return code(Exit::Done);
    }
    // At most one subcommand can have been parsed, so the order of this search does not matter.
    for (const Subcommand& c : commands)
        if (c.app->parsed()) return c.run();
    return code(Exit::Usage);
}

}  // namespace

}  // namespace cli
