// A simulated node on a pty of its own, for tests and benchmarks that reach it
// through a real serial port: the node speaks on the master side, the program
// opens the slave by its path, as it would open a USB device's tty.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "shared/serial_interface.h"
#include "sim/device.h"

namespace sim {

class PtyNode : public Device {
  public:
    // Null when the system has no pty to give. The node owns the master side:
    // hang_up() without the right to hang a tty up closes it instead.
    static std::unique_ptr<PtyNode> start(DeviceKind kind);

    // The slave's device path.
    const std::string& path() const { return path_; }
    // The slave opened as the program opens its port (115200 baud, each wait
    // bounded by `timeout`); no port when that fails. connector() is that for
    // a LinkEngine, which must not outlive the node.
    SerialInterface connect(std::chrono::milliseconds timeout) const;
    std::function<SerialInterface()> connector(std::chrono::milliseconds timeout) const;

  private:
    PtyNode(DeviceKind kind, int master, std::string path);

    std::string path_;
};

}  // namespace sim
