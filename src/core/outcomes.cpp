/*
 * Turns link outcomes into lines on the diagnostic stream, through a sink that keeps no state.
 * Successful writes print nothing, so a line about a save or a calibration means that it failed.
 */
#include "src/core/outcomes.h"

#include "base/diagnostics.h"
#include "src/core/link.h"

namespace {

class WindowOutcomes final : public LinkOutcomes {
  public:
    void port_tried(const ConnectReport& report) override {
        if (report.wch_bridge) print_diagnostic("Connected via Ostrel");
        if (report.open_error) {
            // When open_error_line() gives no line, the error is passed over without output.
            if (auto line = open_error_line(*report.open_error)) print_diagnostic(*line);
        }
    }
    void save_written(const SaveReport& report) override {
        if (report.outcome == SaveReport::Outcome::NotWritten)
            print_diagnostic("Error saving config.");
    }
    void calibration_written(const CalReport& report) override {
        if (report.outcome == CalReport::Outcome::NotWritten)
            print_diagnostic("Error sending IMU Cal command.");
    }
    void command_unsent(const LinkCommand& command) override {
        if (command.kind == LinkCommand::Kind::CalibrateImu) {
            // A save whose configuration is none gets no line, just as save_config() returns
            // quietly for one.
            print_diagnostic("Error sending IMU Cal command.");
        } else if (command.kind == LinkCommand::Kind::SaveConfig && !is_none(command.config)) {
            print_diagnostic("Error saving config.");
        }
    }
    void answer_refused(const char* line) override { print_diagnostic(line); }
};

}  // namespace

LinkOutcomes& window_outcomes() {
    // Built on the first call and shared by the callers after it.
    static WindowOutcomes outcomes;
    return outcomes;
}
