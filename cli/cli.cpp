#include "cli/cli.h"

#include <unistd.h>

// GCC sees a null dereference after inlining CLI11's string splitting that
// cannot happen; the warning is about the library's code, not ours.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <CLI/CLI.hpp>
#pragma GCC diagnostic pop
#include <csignal>
#include <iostream>

#include "base/diagnostics.h"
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
                return "not a baud rate a port can be opened at (" + rates + ")";
            },
            "BAUD"));
    sub->add_flag("--adapter", o.port.adapter, "The port on --port is a serial CAN adapter")
        ->needs(port_opt);
    sub->add_option("--wait", o.wait_seconds, "Seconds to wait for a node to answer (default 5)")
        ->check(CLI::NonNegativeNumber);
}

std::vector<std::string> table_names() {
    std::vector<std::string> names;
    for (auto t : recording::kCsvTables) names.emplace_back(recording::csv_table_name(t));
    return names;
}

}  // namespace

int run(int argc, char** argv) {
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
            ->check(CLI::PositiveNumber);
    auto* table_opt = watch_cmd
                          ->add_option("--table", table,
                                       "Only these records (CSV default: gnss_readings or "
                                       "receiver_channels; JSON default: all)")
                          ->check(CLI::IsMember(table_names()));
    add_node_options(watch_cmd, node, port);

    double cal_seconds = 5;
    auto* calibrate = app.add_subcommand(
        "calibrate", "Calibrate a GNSS node's accelerometer and print the IMU status it reports");
    calibrate->add_option("--seconds", cal_seconds, "How long to follow the IMU status (default 5)")
        ->check(CLI::PositiveNumber);
    add_node_options(calibrate, node, port);

    std::string record_file;
    double record_seconds = 0;
    auto* record = app.add_subcommand("record", "Record the link's traffic to a file");
    record->add_option("FILE", record_file, "The recording to write")->required();
    auto* record_seconds_opt =
        record->add_option("--seconds", record_seconds, "Stop after this many seconds")
            ->check(CLI::PositiveNumber);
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
        const int status = app.exit(e, std::cout, std::cerr);
        return status == 0 ? code(Exit::Done) : code(Exit::Usage);
    }
    if (!port.empty()) node.port.path = port;
    watch.node = node;
    if (*watch_seconds_opt) watch.seconds = watch_seconds;
    if (*table_opt) watch.table = table;

    try {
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
    } catch (const StdoutClosed&) {
        // Everything the command held (the port first) is let go of by now.
        end_as_broken_pipe();
    }
    return code(Exit::Usage);
}

}  // namespace cli
