// A settings file beside the node: one row per setting with the node's value,
// the file's and the edits', the rows where the file differs marked and ticked,
// refusals beside their rows, the lines the file got wrong under the table,
// and "Apply selected", which puts the ticked values into the edits. Nothing
// is sent to the node. Main thread, inside an ImGui frame.
#pragma once

#include <string>
#include <vector>

#include "src/records/config.h"
#include "src/settings/files.h"

namespace ui {

struct CompareView {
    std::string file_path;  // named above the table; may be empty
    // What compare_with_file() gave; the ticks are the user's.
    node_settings::Comparison comparison;
    std::vector<std::string> note;  // what the last "Apply selected" did
    // The port of the node compared with: its USB socket, else its path.
    std::string port;

    // The node compared with: its settings then, of its kind.
    const Config& stored_kind() const { return comparison.stored; }
};

CompareView make_compare_view(node_settings::Comparison comparison, std::string file_path);

// Draws the comparison; the "In the edits" column shows `edit` as it is now.
// "Apply selected" puts the ticked rows' file values into `edit` and returns
// true; nothing else changes it.
bool compare_table(CompareView& view, Config& edit);

}  // namespace ui
