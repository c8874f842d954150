// The other nodes the link could speak to, for lines under the header: each
// with a "Switch to it" button; the node the user switched to; a switch whose
// node had gone. Main thread, inside an ImGui frame.
#pragma once

#include <string>

#include "src/core/link.h"
#include "src/ui/logic/state.h"

namespace ui {

// "/dev/ttyACM1 at pci-0000:00:14.0-usb-0:3:1.0", or the device path alone
// when the port has no ID_PATH. Takes any bytes: a text without its NUL ends
// with its array.
std::string port_text(const PortAddress& port);

// One line for each other node that fits ("Another node: <port>" and a
// "Switch to it" button that sends SwitchPort for it), a count of those left
// out, the node the link is on when the user switched to it, and a switch that
// found its node gone. Draws nothing while there is one node and no switch.
void other_nodes_line(State& state);

}  // namespace ui
