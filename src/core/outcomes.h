// What became of what the link did, as a program says it. The connection
// layer, the link and the window's command queue return their outcomes and
// print nothing; each program has one sink that turns the outcomes into its
// printed lines.
#pragma once

#include "shared/serial_interface.h"
#include "src/core/node_view.h"

struct LinkCommand;

class LinkOutcomes {
  public:
    virtual ~LinkOutcomes() = default;
    // A port was tried: opened, or not (`report.open_error`).
    virtual void port_tried(const ConnectReport& report) = 0;
    // A save the link wrote, or could not write (NotWritten).
    virtual void save_written(const SaveReport& report) = 0;
    // A calibration command the link wrote, or could not write.
    virtual void calibration_written(const CalReport& report) = 0;
    // A command that never reached the link (its queue was full, or there is
    // no link).
    virtual void command_unsent(const LinkCommand& command) = 0;
    // An answer the configuration check turned down, with the line it has for
    // that.
    virtual void answer_refused(const char* line) = 0;
};

// The window's: the lines it has always printed, on the diagnostic stream
// (standard output): "Connected via Ostrel" before each open of a WCH bridge,
// the open-error line, "Error saving config.", "Error sending IMU Cal
// command." and the configuration check's lines. A link that is given no
// other sink reports to this one.
LinkOutcomes& window_outcomes();
