/*
 * Opens a pty pair, hands the master to the Device base and keeps the slave's path, by which
 * connect() opens it as a serial port.
 */
#include "sim/pty_node.h"

#include <pty.h>
#include <unistd.h>

#include <utility>

namespace sim {

std::unique_ptr<PtyNode> PtyNode::start(DeviceKind kind) {
    int master = -1, slave = -1;
    char name[128];
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) return nullptr;
    // Only the program keeps the slave open, as with a real device.
    ::close(slave);
    // The node owns `master` from here on. The constructor is private, so make_unique could not
    // call it.
    return std::unique_ptr<PtyNode>(new PtyNode(kind, master, name));
}

PtyNode::PtyNode(DeviceKind kind, int master, std::string path)
    : Device(kind, master, /*own_fd=*/true), path_(std::move(path)) {}

SerialInterface PtyNode::connect(std::chrono::milliseconds timeout) const {
    SerialInterface si;
    if (auto port = serialport::Port::open(path_, 115200, timeout))
        si.serial_port = std::make_unique<SerialNodePort>(std::move(port.value()));
    return si;
}

std::function<SerialInterface()> PtyNode::connector(std::chrono::milliseconds timeout) const {
    return [this, timeout] { return connect(timeout); };
}

}  // namespace sim
