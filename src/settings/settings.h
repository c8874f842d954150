// The node's settings taken together: which of them an edit has changed,
// whether the node took a save, and the settings text that carries a
// configuration from one node to the next. Pure functions over the table.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/records/config.h"
#include "src/settings/table.h"

namespace node_settings {

// How the window names a setting, e.g. "Node id", "Broadcast rate mag".
std::string_view setting_name(Setting s);
// Names joined with ", ".
std::string setting_names(std::span<const Setting> settings);

// Settings whose edited value differs from the stored one; none when the two
// are not of the same kind.
std::vector<Setting> unsaved(const Config& stored, const Config& edit);
// "No unsaved edits", "1 unsaved setting", "3 unsaved settings".
std::string unsaved_text(size_t count);

// ---- after a save ----------------------------------------------------------

// The settings that did not take when the node reports `reported` after a
// save of `sent`: all of them when it reports another kind.
std::vector<Setting> not_taken(const Config& sent, const Config& reported);

// ---- settings text ---------------------------------------------------------

// First line of a settings text, followed by a space and the version.
inline constexpr std::string_view kSettingsMagic = "nodeward-settings";
inline constexpr int kSettingsVersion = 1;

// The text key of a setting, e.g. "node_id".
std::string_view setting_key(Setting s);

// "nodeward-settings 1", "kind = gnss" or "kind = rx", then one
// "key = value" line per setting. Flags read "true" or "false", whatever the
// window calls them. Empty for none.
std::string settings_text(const Config& config);

struct Refusal {
    int line = 0;      // 1-based line number in the text
    std::string text;  // the line as it was
    std::string why;
    bool operator==(const Refusal&) const = default;
};

struct PasteResult {
    // Set when the text as a whole was refused (not a settings text, another
    // version, another kind of node); nothing was taken from it.
    std::optional<std::string> refused;
    Config config;                  // the edited copy with what was taken
    std::vector<Setting> taken;     // the settings the text set, in text order
    std::vector<Refusal> refusals;  // lines left out, and why
};

// Reads a settings text into a copy of `edit`. A value is held to the range or
// choices of its control and refused, not clamped, outside them, unless it is
// the value `stored` (what the node itself holds) has for that setting: a node
// may hold what its control does not offer, and its own settings always paste
// back. Settings the text does not mention keep their edited values.
PasteResult paste_settings(std::string_view text, const Config& edit, const Config& stored);
// The lines the window shows for a paste: a summary, then the refusals as
// refusal_lines() gives them.
std::vector<std::string> paste_lines(const PasteResult& result);

// Bytes of a refused line's text that a list shows; longer ones are cut.
inline constexpr size_t kRefusedTextShown = 60;
// "Line 7 refused (mag_rate = 156): out of range 0 to 155" for each of the
// first `shown` refusals, then "… and 12 more refused lines" when there are
// more: a text of garbage gives a few lines, not thousands.
std::vector<std::string> refusal_lines(const std::vector<Refusal>& refusals, size_t shown = 5);

}  // namespace node_settings
