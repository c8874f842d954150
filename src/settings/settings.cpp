// Contents: value words of the settings text; unsaved settings and the save
// check; the settings text, and pasting one back line by line (the lines are
// read in text_reader.cpp); refused lines as the window lists them.
#include "src/settings/settings.h"

#include <algorithm>
#include <utility>

#include "src/settings/text_reader.h"

namespace node_settings {

namespace {

// The settings text's word for a value: a flag is "true" or "false" whatever
// the window calls it, a number its digits, any other choice its text.
std::string value_word(const Row& row, uint32_t v) {
    // Flags are settled before value_text(), which would otherwise put the window's label for the
    // choice into the text instead of "true" or "false".
    if (text::is_flag(row)) return v ? "true" : "false";
    return value_text(row, v);
}

}  // namespace

std::string_view setting_name(Setting s) { return row(s).name; }
std::string_view setting_key(Setting s) { return row(s).key; }

std::string setting_names(std::span<const Setting> settings) {
    std::string out;
    for (const Setting s : settings) {
        if (!out.empty()) out += ", ";
        out += setting_name(s);
    }
    return out;
}

std::vector<Setting> unsaved(const Config& stored, const Config& edit) {
    std::vector<Setting> out;
    // Records of different kinds give an empty list rather than a list of everything, so a caller
    // for whom another kind matters has to test for it first, as not_taken() does.
    if (!same_kind(stored, edit)) return out;
    for (const Setting s : settings_of(edit)) {
        // Both sides are optionals, and with equal kinds both hold a value, so this compares the
        // numbers. The result follows the order of settings_of().
        if (value_in(row(s), stored) != value_in(row(s), edit)) out.push_back(s);
    }
    return out;
}

std::string unsaved_text(size_t count) {
    if (count == 0) return "No unsaved edits";
    return std::to_string(count) + (count == 1 ? " unsaved setting" : " unsaved settings");
}

std::vector<Setting> not_taken(const Config& sent, const Config& reported) {
    // The node's report stands in for the stored side and the sent record for the edit. The kinds
    // are compared first because unsaved() gives an empty list for unlike kinds, which would read
    // as a save that took completely.
    if (same_kind(reported, sent)) return unsaved(reported, sent);
    const auto all = settings_of(sent);
    return {all.begin(), all.end()};
}

std::string settings_text(const Config& config) {
    if (is_none(config)) return {};
    std::string out = std::string(kSettingsMagic) + " " + std::to_string(kSettingsVersion) + "\n";
    out += "kind = " + std::string(text::kind_word(config)) + "\n";
    for (const Setting s : settings_of(config)) {
        const Row& r = row(s);
        // The dereference relies on settings_of() listing only settings whose member this kind of
        // record has.
        out += std::string(r.key) + " = " + value_word(r, *value_in(r, config)) + "\n";
    }
    return out;
}

PasteResult paste_settings(std::string_view text, const Config& edit, const Config& stored) {
    PasteResult result;
    result.config = edit;
    // Puts the untouched edit back into the result, so a refused text never leaves a partly
    // changed configuration.
    const auto refuse_all = [&](std::string why) {
        result.refused = std::move(why);
        result.config = edit;
        return result;
    };

    const text::Text read = text::read_text(text);
    // A refusal marked at_head is reported even when there is no node; any other refusal of the
    // whole text comes after the check for a node.
    if (read.refused && read.at_head) return refuse_all(*read.refused);
    if (is_none(edit)) return refuse_all("no node's settings to paste into yet");
    if (read.refused) return refuse_all(*read.refused);
    if (read.kind != text::kind_word(edit)) {
        return refuse_all("these settings are for " + std::string(text::kind_name(read.kind)) +
                          ", and this is " + std::string(text::kind_name(text::kind_word(edit))));
    }

    for (const text::Line& l : read.lines) {
        const auto refuse = [&](std::string why) {
            result.refusals.push_back({l.number, std::string(l.text), std::move(why)});
        };
        if (l.what != text::Line::What::Value) {
            refuse(l.why);
            continue;
        }
        // Only accepted settings are in `taken`, so a refused line does not use up its name: after
        // a refused "mag_rate = 156", a later "mag_rate = 100" is still taken.
        if (std::find(result.taken.begin(), result.taken.end(), l.setting) != result.taken.end()) {
            refuse("set twice: the first value stays");
            continue;
        }
        const Row& r = row(l.setting);
        const text::Value v = text::read_value(r, l.word);
        // The exception is made for the node's stored value, not for the edited one.
        if (!text::takes(v, value_in(r, stored))) {
            refuse(v.why);
            continue;
        }
        set_in(r, result.config, *v.value);
        result.taken.push_back(l.setting);
    }
    return result;
}

namespace {

// At most `max` bytes of `s`, cut before a UTF-8 sequence rather than inside one,
// with "…" when anything was left out.
std::string shortened(std::string_view s, size_t max) {
    if (s.size() <= max) return std::string(s);
    // s[n] is the first byte left out. While it is a UTF-8 continuation byte the cut moves back:
    // with max 60 and a two-byte character at bytes 59 and 60, n becomes 59 and the whole
    // character goes. The ellipsis comes on top of `max`.
    size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return std::string(s.substr(0, n)) + "\u2026";
}

}  // namespace

std::vector<std::string> refusal_lines(const std::vector<Refusal>& refusals, size_t shown) {
    std::vector<std::string> out;
    for (size_t i = 0; i < refusals.size() && i < shown; ++i) {
        const Refusal& r = refusals[i];
        out.push_back("Line " + std::to_string(r.line) + " refused (" +
                      shortened(r.text, kRefusedTextShown) + "): " + r.why);
    }
    // With 17 refusals and `shown` 5, five lines are followed by "… and 12 more refused lines".
    if (refusals.size() > shown) {
        const size_t more = refusals.size() - shown;
        out.push_back("\u2026 and " + std::to_string(more) +
                      (more == 1 ? " more refused line" : " more refused lines"));
    }
    return out;
}

std::vector<std::string> paste_lines(const PasteResult& result) {
    if (result.refused) return {"Nothing pasted: " + *result.refused};
    const size_t n = result.taken.size();
    std::vector<std::string> out{"Pasted " + std::to_string(n) +
                                 (n == 1 ? " setting" : " settings") +
                                 " into the edits; nothing is sent until you save"};
    for (std::string& line : refusal_lines(result.refusals)) out.push_back(std::move(line));
    return out;
}

}  // namespace node_settings
