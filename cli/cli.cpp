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
#include <iostream>

#include "base/diagnostics.h"
#include "base/std_descriptors.h"
#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/output.h"
#include "serialport/baud.h"
#include "src/recording/csv_export.h"

namespace cli {

namespace {

constexpr const char* kExitStatuses =
    "Exit status: 0 done; 1 the node did not take the settings (apply), or a node failed "
    "(apply --each); 2 bad usage or a bad file; 3 no node within the wait, or a port that never "
    "answers; 4 the port cannot be opened; 5 the node went away; 6 not possible on this node or "
    "port; 128 + the signal's number when SIGINT or SIGTERM stop a command before it is done.";

// A number of seconds: greater than 0, or (`or_zero`) 0 or more.
CLI::Validator seconds_check(bool or_zero) {
    return CLI::Validator(
        [or_zero](std::string& text) -> std::string {
            char* end = nullptr;
            errno = 0;
            const double v = std::strtod(text.c_str(), &end);
            const bool number =
                !text.empty() && end && *end == '\0' && errno == 0 && std::isfinite(v);
            if (number && (or_zero ? v >= 0 : v > 0)) return "";
            return or_zero ? "takes a number of seconds, 0 or more"
                           : "takes a number of seconds greater than 0";
        },
        "SECONDS");
}

constexpr const char* kCommands[] = {"ports",     "show",   "apply", "watch",
                                     "calibrate", "record", "export"};

bool is_command(std::string_view word) {
    return std::find(std::begin(kCommands), std::end(kCommands), word) != std::end(kCommands);
}

// One sentence for a mistake on the command line, in place of the parser's
// own text: what is wrong, and where help is.
std::string usage_sentence(const CLI::ParseError& e, int argc, char** argv) {
    std::optional<std::string> command;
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

// The options of every subcommand that speaks to a node.
void add_node_options(CLI::App* sub, NodeOptions& o, std::string& port) {
    auto* port_opt = sub->add_option(
        "--port", port,
        "Use this port, without the discovery rules: a node's own USB port at 115200 baud "
        "unless --baud and --adapter say otherwise");
    sub->add_option("--baud", o.port.baud, "Line speed on --port")
        ->needs(port_opt)
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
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
    sub->add_option("--wait", o.wait_seconds, "Seconds to wait for a node to answer (default 5)")
        ->check(seconds_check(true));
}

std::vector<std::string> table_names() {
    std::vector<std::string> names;
    for (auto t : recording::kCsvTables) names.emplace_back(recording::csv_table_name(t));
    return names;
}

}  // namespace

namespace {

int run_command(int argc, char** argv);

}  // namespace

int run(int argc, char** argv) {
    // A descriptor closed at start is held on /dev/null, so that no port
    // opened later takes its number; data meant for a closed standard output
    // is a failure to write it.
    if (open_closed_standard_descriptors() & (1u << STDOUT_FILENO)) stdout_closed_at_start();
    int status = code(Exit::Usage);
    try {
        status = run_command(argc, argv);
    } catch (const StdoutClosed&) {
        // Everything the command held (the port first) is let go of by now.
        end_as_broken_pipe();
    } catch (const StdoutFailed& failed) {
        say(std::string("Cannot write to standard output: ") + std::strerror(failed.error));
        return code(Exit::Usage);
    }
    // Some file systems report a failed write only when the file is closed.
    if (::close(STDOUT_FILENO) != 0 && errno != EINTR && errno != EBADF) {
        say(std::string("Cannot write to standard output: ") + std::strerror(errno));
        if (status == code(Exit::Done)) return code(Exit::Usage);
    }
    return status;
}

namespace {

int run_command(int argc, char** argv) {
    // Standard output carries data only: the lines the window prints go with
    // every other message to standard error.
    set_diagnostic_destination(STDERR_FILENO);
    // A closed standard output shows as EPIPE, so that the port is let go of
    // before the program ends as a broken pipe would end it.
    std::signal(SIGPIPE, SIG_IGN);

    CLI::App app("Checks and configures Corvane CAN-bus nodes over USB without a window.",
                 "nodeward-cli");
    app.set_version_flag("--version", std::string("nodeward-cli ") + NODEWARD_VERSION);
    app.require_subcommand(1);
    app.footer(kExitStatuses);

    bool ports_json = false;
    auto* ports = app.add_subcommand(
        "ports", "List the USB serial ports, the rule each fits and whether you may open it");
    ports->add_flag("--json", ports_json, "One JSON object per line");

    NodeOptions node;
    std::string port;
    auto* show = app.add_subcommand(
        "show", "Wait for a node and print its settings as the window's \"Copy settings\" does");
    add_node_options(show, node, port);

    std::string file;
    bool each = false;
    std::string log;
    auto* apply =
        app.add_subcommand("apply", "Write a settings text to the node and check that it took");
    apply->add_option("FILE", file, "The settings text, or - for standard input")->required();
    auto* each_opt = apply->add_flag(
        "--each", each, "Set up one node after another until Ctrl-C, one line per node");
    apply->add_option("--log", log, "With --each: append each node's line to this CSV file")
        ->needs(each_opt);
    add_node_options(apply, node, port);

    WatchOptions watch;
    bool csv = false;
    double watch_seconds = 0;
    std::string table;
    auto* watch_cmd =
        app.add_subcommand("watch", "Print each record the node sends, as CSV or JSON lines");
    auto* csv_opt = watch_cmd->add_flag("--csv", csv, "CSV with a header line (the default)");
    watch_cmd->add_flag("--json", watch.json, "One JSON object per record")->excludes(csv_opt);
    auto* watch_seconds_opt =
        watch_cmd->add_option("--seconds", watch_seconds, "Stop after this many seconds")
            ->check(seconds_check(false));
    auto* table_opt = watch_cmd
                          ->add_option("--table", table,
                                       "Only these records (CSV default: gnss_readings or "
                                       "receiver_channels; JSON default: all)")
                          ->check(CLI::IsMember(table_names()));
    add_node_options(watch_cmd, node, port);

    double cal_seconds = 15;
    auto* calibrate = app.add_subcommand(
        "calibrate", "Calibrate a GNSS node's accelerometer and print the IMU status it reports");
    calibrate
        ->add_option("--seconds", cal_seconds, "How long to follow the IMU status (default 15)")
        ->check(seconds_check(false));
    add_node_options(calibrate, node, port);

    std::string record_file;
    double record_seconds = 0;
    auto* record = app.add_subcommand("record", "Record the link's traffic to a file");
    record->add_option("FILE", record_file, "The recording to write")->required();
    auto* record_seconds_opt =
        record->add_option("--seconds", record_seconds, "Stop after this many seconds")
            ->check(seconds_check(false));
    add_node_options(record, node, port);

    std::string recording_file;
    std::string csv_dir;
    auto* export_cmd = app.add_subcommand("export", "Export a recording's records as CSV files");
    export_cmd->add_option("RECORDING", recording_file, "The recording to read")->required();
    export_cmd->add_option("--csv", csv_dir, "The folder to write one CSV file per table into")
        ->required();

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() != 0) {
            say(usage_sentence(e, argc, argv));
            return code(Exit::Usage);
        }
        app.exit(e, std::cout, std::cerr);  // --help or --version
        std::cout.flush();
        if (!std::cout) throw StdoutFailed{errno != 0 ? errno : EIO};
        return code(Exit::Done);
    }
    if (!port.empty()) node.port.path = port;
    watch.node = node;
    if (*watch_seconds_opt) watch.seconds = watch_seconds;
    if (*table_opt) watch.table = table;

    {
        if (ports->parsed()) return run_ports(ports_json);
        if (show->parsed()) return run_show(node);
        if (apply->parsed()) {
            if (each)
                return run_apply_each(node, file, log.empty() ? std::nullopt : std::optional(log));
            return run_apply(node, file);
        }
        if (watch_cmd->parsed()) return run_watch(watch);
        if (calibrate->parsed()) return run_calibrate(node, cal_seconds);
        if (record->parsed()) {
            return run_record(node, record_file,
                              *record_seconds_opt ? std::optional(record_seconds) : std::nullopt);
        }
        if (export_cmd->parsed()) return run_export(recording_file, csv_dir);
    }
    return code(Exit::Usage);
}

}  // namespace

}  // namespace cli
