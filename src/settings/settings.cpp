// Contents: value words of the settings text and reading them back; unsaved
// settings and the save check; the settings text, and pasting one back line by
// line.
#include "src/settings/settings.h"

#include <algorithm>
#include <iterator>
#include <type_traits>
#include <utility>

namespace ui_settings {

namespace {

bool is_flag(const Row& row) {
    return std::visit([]<class T, class Owner>(T Owner::*) { return std::is_same_v<T, bool>; },
                      row.field);
}

// The settings text's word for a value: a flag is "true" or "false" whatever
// the window calls it, a number its digits, any other choice its text.
std::string value_word(const Row& row, uint32_t v) {
    if (is_flag(row)) return v ? "true" : "false";
    return value_text(row, v);
}

// The value of a "key = value" line, or why it is refused.
struct Parsed {
    std::optional<uint32_t> value;
    std::string why;
};

// `stored`: what the node holds for the setting, taken whatever the control offers.
Parsed parse_value(const Row& row, std::string_view text, std::optional<uint32_t> stored) {
    if (text.empty()) return {std::nullopt, "no value"};
    if (is_flag(row)) {
        if (text == "true") return {1u, {}};
        if (text == "false") return {0u, {}};
        return {std::nullopt, "not one of: true, false"};
    }
    if (!row.choices.empty()) {
        std::string words;
        std::optional<uint32_t> found;
        for (const Choice& c : row.choices) {
            if (text == c.text && (c.offered || c.value == stored)) found = c.value;
            if (!c.offered) continue;
            if (!words.empty()) words += ", ";
            words += c.text;
        }
        if (found) return {found, {}};
        return {std::nullopt, "not one of: " + words};
    }
    // The entries' own rule: ASCII digits with an optional leading "+".
    const std::string_view digits = text.front() == '+' ? text.substr(1) : text;
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return {std::nullopt, "not a whole number"};
    }
    const auto v = parse_unsigned(text, field_max(row));
    if (v && ((*v >= row.range.min && *v <= row.range.max) || v == stored)) return {*v, {}};
    return {std::nullopt, "out of range " + std::to_string(row.range.min) + " to " +
                              std::to_string(row.range.max)};
}

std::string_view trim(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// "key = value", both sides trimmed; nothing without an "=".
std::optional<std::pair<std::string_view, std::string_view>> split_line(std::string_view line) {
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    return std::pair{trim(line.substr(0, eq)), trim(line.substr(eq + 1))};
}

std::string_view kind_word(const Config& c) {
    return std::visit(Overloaded{
                          [](std::monostate) -> std::string_view { return ""; },
                          [](const ConfigGnss&) -> std::string_view { return "gnss"; },
                          [](const ConfigRx&) -> std::string_view { return "rx"; },
                      },
                      c);
}

std::string_view kind_name(std::string_view word) {
    return word == "gnss" ? "a GNSS node" : "a receiver node";
}

struct Line {
    int number;
    std::string_view text;  // trimmed
};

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
    if (!same_kind(stored, edit)) return out;
    for (const Setting s : settings_of(edit)) {
        if (value_in(row(s), stored) != value_in(row(s), edit)) out.push_back(s);
    }
    return out;
}

std::string unsaved_text(size_t count) {
    if (count == 0) return "No unsaved edits";
    return std::to_string(count) + (count == 1 ? " unsaved setting" : " unsaved settings");
}

std::vector<Setting> not_taken(const Config& sent, const Config& reported) {
    if (same_kind(reported, sent)) return unsaved(reported, sent);
    const auto all = settings_of(sent);
    return {all.begin(), all.end()};
}

std::string settings_text(const Config& config) {
    if (is_none(config)) return {};
    std::string out = std::string(kSettingsMagic) + " " + std::to_string(kSettingsVersion) + "\n";
    out += "kind = " + std::string(kind_word(config)) + "\n";
    for (const Setting s : settings_of(config)) {
        const Row& r = row(s);
        out += std::string(r.key) + " = " + value_word(r, *value_in(r, config)) + "\n";
    }
    return out;
}

PasteResult paste_settings(std::string_view text, const Config& edit, const Config& stored) {
    PasteResult result;
    result.config = edit;
    const auto refuse_all = [&](std::string why) {
        result.refused = std::move(why);
        result.config = edit;
        return result;
    };

    std::vector<Line> lines;
    for (int number = 1; !text.empty(); ++number) {
        const size_t end = text.find('\n');
        lines.push_back({number, trim(text.substr(0, end))});
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    }

    const std::string header = std::string(kSettingsMagic) + " " + std::to_string(kSettingsVersion);
    if (lines.empty() || lines[0].text.substr(0, kSettingsMagic.size()) != kSettingsMagic) {
        return refuse_all("not a settings text: its first line is not \"" + header + "\"");
    }
    if (lines[0].text != header) {
        return refuse_all("\"" + std::string(lines[0].text) +
                          "\" is not a version this program reads (\"" + header + "\")");
    }
    if (is_none(edit)) return refuse_all("no node's settings to paste into yet");

    const auto kind_line = std::find_if(lines.begin() + 1, lines.end(), [](const Line& l) {
        const auto kv = split_line(l.text);
        return kv && kv->first == "kind";
    });
    if (kind_line == lines.end()) {
        return refuse_all(
            "the text does not say which kind of node it is for (\"kind = gnss\" or "
            "\"kind = rx\")");
    }
    const std::string_view kind = split_line(kind_line->text)->second;
    if (kind != "gnss" && kind != "rx") {
        return refuse_all("\"" + std::string(kind) + "\" is not a kind of node (gnss or rx)");
    }
    if (kind != kind_word(edit)) {
        return refuse_all("these settings are for " + std::string(kind_name(kind)) +
                          ", and this is " + std::string(kind_name(kind_word(edit))));
    }

    const auto known = settings_of(edit);
    for (auto l = lines.begin() + 1; l != lines.end(); ++l) {
        if (l == kind_line || l->text.empty() || l->text.front() == '#') continue;
        const auto refuse = [&](std::string why) {
            result.refusals.push_back({l->number, std::string(l->text), std::move(why)});
        };
        const auto kv = split_line(l->text);
        if (!kv) {
            refuse("not a \"name = value\" line");
            continue;
        }
        if (kv->first == "kind") {
            refuse("the kind is given twice");
            continue;
        }
        const auto s = std::find_if(known.begin(), known.end(),
                                    [&](Setting k) { return setting_key(k) == kv->first; });
        if (s == known.end()) {
            refuse("no setting of that name on " + std::string(kind_name(kind)));
            continue;
        }
        if (std::find(result.taken.begin(), result.taken.end(), *s) != result.taken.end()) {
            refuse("set twice: the first value stays");
            continue;
        }
        const Row& r = row(*s);
        const Parsed p = parse_value(r, kv->second, value_in(r, stored));
        if (!p.value) {
            refuse(p.why);
            continue;
        }
        set_in(r, result.config, *p.value);
        result.taken.push_back(*s);
    }
    return result;
}

std::vector<std::string> paste_lines(const PasteResult& result) {
    if (result.refused) return {"Nothing pasted: " + *result.refused};
    const size_t n = result.taken.size();
    std::vector<std::string> out{"Pasted " + std::to_string(n) +
                                 (n == 1 ? " setting" : " settings") +
                                 " into the edits; nothing is sent until you save"};
    for (const Refusal& r : result.refusals) {
        out.push_back("Line " + std::to_string(r.line) + " refused (" + r.text + "): " + r.why);
    }
    return out;
}

}  // namespace ui_settings
