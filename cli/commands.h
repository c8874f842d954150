// The subcommands of nodeward-cli, each returning its exit status
// (exit_status.h). Options are read in cli.cpp; these do the work.
#pragma once

#include <optional>
#include <string>

#include "cli/session.h"

namespace cli {

// What every command that speaks to a node takes.
struct NodeOptions {
    PortRequest port;
    double wait_seconds = 5.0;  // for a node to answer
};

int run_ports(bool json);
int run_show(const NodeOptions& o);
int run_apply(const NodeOptions& o, const std::string& file);
int run_apply_each(const NodeOptions& o, const std::string& file,
                   const std::optional<std::string>& log);

struct WatchOptions {
    NodeOptions node;
    bool json = false;
    std::optional<double> seconds;     // none: until Ctrl-C
    std::optional<std::string> table;  // a csv_table_name
    bool frames = false;               // each frame on the wire, not the records
};
int run_watch(const WatchOptions& o);
int run_calibrate(const NodeOptions& o, double seconds);
int run_record(const NodeOptions& o, const std::string& file, std::optional<double> seconds);
int run_export(const std::string& recording, const std::string& dir);

}  // namespace cli
