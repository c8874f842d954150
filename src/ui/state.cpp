#include "src/ui/state.h"

bool adopt_config(Config& config_edit, const Config& config) {
    if (is_none(config) || same_kind(config_edit, config)) return false;
    config_edit = config;
    return true;
}

State::~State() {
    // Close the port first, then let the tile store stop its worker.
    link.reset();
    street_tiles.reset();
}

bool State::refresh() {
    if (!link || !link->snapshot(node, node_seq)) return false;
    adopt_config(config_edit, node.config);
    return true;
}

void State::send(const LinkCommand& command) {
    if (link) {
        link->send(command);
        return;
    }
    report_unsent(command);
}
