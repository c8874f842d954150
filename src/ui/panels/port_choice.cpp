/*
 * Reads the state's other ports afresh each frame and draws a line for each case that applies,
 * keeping nothing of its own; a click only hands the port to switch_port.
 */
#include "src/ui/panels/port_choice.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "src/ui/logic/format.h"
#include "src/ui/panels/rows.h"

namespace ui {

namespace {

// The device alone decides: a port with only an id_path still counts as empty.
bool empty(const PortAddress& port) { return port.device.empty(); }

}  // namespace

std::string port_text(const PortAddress& port) {
    std::string out(port.device.view());
    const std::string_view id_path = port.id_path.view();
    if (!id_path.empty()) {
        out += " at ";
        out += id_path;
    }
    return out;
}

void other_nodes_line(State& state) {
    const OtherPorts& others = state.others();
    if (others.chosen && !empty(others.current)) {
        label("On the node you switched to: " + port_text(others.current), ui_format::kLightGreen);
    }
    // Bounded by the array as well as by the count, so a count larger than the array cannot index
    // past its end.
    const size_t shown = std::min<size_t>(others.count, others.ports.size());
    for (size_t i = 0; i < shown; ++i) {
        const PortAddress& port = others.ports[i];
        // The buttons share one label, so the index keeps their ImGui IDs apart.
        ImGui::PushID(static_cast<int>(i));
        label("Another node: " + port_text(port));
        ImGui::SameLine();
        if (ImGui::SmallButton("Switch to it")) state.switch_port(port);
        ImGui::PopID();
    }
    if (others.beyond > 0) {
        label("and " + std::to_string(others.beyond) +
              (others.beyond == 1 ? " more node" : " more nodes") + " not listed here");
    }
    if (!empty(others.missed)) {
        paragraph_coloured(
            "Cannot switch to " + port_text(others.missed) + ": it is no longer plugged in",
            ui_format::kWarning);
    }
}

}  // namespace ui
