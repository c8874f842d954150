// The settings text read line by line, before any rule about which values are
// taken: which lines name which setting with which value, which are not
// "name = value" lines, which name no setting. Pasting into the edits and
// reading a file both go through it, so the two read every text alike. Pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/records/config.h"
#include "src/settings/table.h"

namespace node_settings::text {

// What a value's text names for a setting, before asking what the node holds.
struct Value {
    // The value the text names, when the setting's member can hold it (a
    // choice the control does not offer included).
    std::optional<uint32_t> value;
    bool offered = false;  // the control takes it: in its range, or an offered choice
    std::string why;       // when not offered: why the control refuses it
};
Value read_value(const Row& row, std::string_view text);

// Taken when the control takes it, or when it is the very value the node
// holds (`stored`): a node may hold what its control does not offer.
inline bool takes(const Value& v, std::optional<uint32_t> stored) {
    return v.offered || (v.value && v.value == stored);
}

bool is_flag(const Row& row);
// "gnss", "rx", or empty for none.
std::string_view kind_word(const Config& config);
// "a GNSS node", "a receiver node", for a kind word.
std::string_view kind_name(std::string_view word);

struct Line {
    enum class What {
        Value,         // names a setting of the text's kind
        NotNameValue,  // no "="
        KindAgain,     // a second "kind = ..." line
        Unknown,       // a name no setting of the text's kind has
    };
    What what = What::Value;
    int number = 0;         // 1-based
    std::string_view text;  // the line, trimmed
    Setting setting{};      // for What::Value
    std::string_view word;  // the value's text, trimmed (What::Value)
    std::string why;        // why a line that is no value is refused
};

struct Text {
    // Set when the text as a whole is refused; `at_head` when already its
    // first line was (not a settings text, another version).
    std::optional<std::string> refused;
    bool at_head = false;
    std::string_view kind;  // "gnss" or "rx"
    Config blank;           // the default record of that kind
    // Every line after the first that is not blank, a comment or the kind
    // line, in text order.
    std::vector<Line> lines;
};

// The lines of `text` refer into it.
Text read_text(std::string_view text);

}  // namespace node_settings::text
