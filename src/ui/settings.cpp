// Contents: the table of settings (name, key, range or choices) and where each
// lives in a Config; value texts and parsing; unsaved settings and the save
// check; the settings text, and pasting one back line by line.
#include "src/ui/settings.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>

#include "src/ui/format.h"

namespace ui_settings {

namespace {

using S = Setting;

// The order here is the order of the lines in settings_text and of the names unsaved returns. An
// entry needs a case in info and a place in ConfigGnss through place_of, because settings_text
// reads its value without checking that there is one.
constexpr S kGnssSettings[] = {
    S::NodeId,   S::DynamicId, S::CanFd,   S::CanBitrate, S::GnssRatio,        S::FusedRate,
    S::ImuRatio, S::AhrsRatio, S::MagRate, S::BaroRate,   S::CustomFusedFormat};
// The same rules hold here against ConfigRx. The first four entries are the ones common_place
// finds in either kind of node.
constexpr S kRxSettings[] = {
    S::NodeId,          S::DynamicId,          S::CanFd,       S::CanBitrate, S::BroadcastRatio,
    S::AuxChannelCount, S::BroadcastLinkStats, S::UartEnabled, S::OstrelMode};

// Decides how value_text writes a value and how parse_value reads it: decimal digits, "true" or
// "false", or a bitrate's label.
enum class Shape : uint8_t { Number, Flag, Bitrate };

// What the window's entry for a setting accepts.
struct Info {
    // Written by settings_text and matched exactly when pasting, so renaming a key makes lines
    // from texts saved earlier be refused.
    std::string_view key;
    std::string_view name;
    Shape shape;
    // Has to fit the field that set_value casts to: a maximum of 300 on a byte field would let 300
    // through and store 44. parse_value does not consult it for flags and bitrates.
    uint32_t max;  // Number: the entry's largest value (all start at 0)
};

Info info(S s) {
    switch (s) {
        case S::NodeId: return {"node_id", "Node id", Shape::Number, 127};
        case S::DynamicId: return {"dynamic_id", "ID assignment", Shape::Flag, 1};
        case S::CanFd: return {"can_fd", "CAN protocol", Shape::Flag, 1};
        case S::CanBitrate: return {"can_bitrate", "CAN bitrate", Shape::Bitrate, 0};
        case S::GnssRatio:
            return {"gnss_ratio", "GNSS fix broadcast ratio", Shape::Number, UINT8_MAX};
        case S::FusedRate:
            return {"fused_rate", "Fused solution broadcast rate", Shape::Number, UINT16_MAX};
        case S::ImuRatio: return {"imu_ratio", "Broadcast ratio IMU", Shape::Number, UINT8_MAX};
        case S::AhrsRatio: return {"ahrs_ratio", "Broadcast ratio AHRS", Shape::Number, UINT8_MAX};
        case S::MagRate: return {"mag_rate", "Broadcast rate mag", Shape::Number, 155};
        case S::BaroRate: return {"baro_rate", "Broadcast rate baro", Shape::Number, 32};
        case S::CustomFusedFormat:
            return {"custom_fused_format", "Fused position data format", Shape::Flag, 1};
        case S::BroadcastRatio:
            return {"broadcast_ratio", "Broadcast ratio", Shape::Number, UINT8_MAX};
        case S::AuxChannelCount:
            return {"aux_channel_count", "Number of aux channels", Shape::Number, 12};
        case S::BroadcastLinkStats:
            return {"broadcast_link_stats", "Broadcast link stats", Shape::Flag, 1};
        case S::UartEnabled: return {"uart_enabled", "UART port", Shape::Flag, 1};
        case S::OstrelMode: return {"ostrel_mode", "Ostrel mode", Shape::Flag, 1};
    }
    // Reached by a value with no case above. The switch has no default, so a compiler that warns
    // about unhandled enum values can point at a forgotten setting.
    return {"", "", Shape::Number, 0};
}

// Where a setting lives in a configuration; null when it has no such setting.
struct Place {
    // At most one of the four pointers is set, and which one tells the field's type. They point
    // into the Config given to place_of, so they hold only while it lives and keeps the same kind
    // of node.
    uint8_t* byte = nullptr;
    CanBitrate* bitrate = nullptr;
    uint16_t* u16 = nullptr;
    bool* flag = nullptr;
};

Place flag_place(bool& b) { return Place{nullptr, nullptr, nullptr, &b}; }

// nullopt, rather than a Place of nulls, tells place_of to go on to the settings of its own kind.
std::optional<Place> common_place(ConfigCommon& common, S s) {
    switch (s) {
        case S::NodeId: return Place{&common.node_id};
        case S::DynamicId: return flag_place(common.dynamic_id);
        case S::CanFd: return flag_place(common.can_fd);
        case S::CanBitrate: return Place{nullptr, &common.can_bitrate};
        default: return std::nullopt;
    }
}

// Looks among the shared settings first, then among those of the kind the Config holds. Asking a
// receiver for GnssRatio gives a Place with every pointer null, which value_of turns into nullopt
// and set_value ignores.
Place place_of(Config& c, S s) {
    return std::visit(Overloaded{
                          [](std::monostate) { return Place{}; },
                          [s](ConfigGnss& g) -> Place {
                              if (auto p = common_place(g.common, s)) return *p;
                              switch (s) {
                                  case S::GnssRatio: return {&g.gnss_ratio};
                                  // Place is filled by position, so a two-byte field needs the two
                                  // nulls before it.
                                  case S::FusedRate: return {nullptr, nullptr, &g.fused_rate};
                                  case S::ImuRatio: return {&g.imu_ratio};
                                  case S::AhrsRatio: return {&g.ahrs_ratio};
                                  case S::MagRate: return {&g.mag_rate};
                                  case S::BaroRate: return {&g.baro_rate};
                                  case S::CustomFusedFormat:
                                      return flag_place(g.custom_fused_format);
                                  default: return {};
                              }
                          },
                          [s](ConfigRx& r) -> Place {
                              if (auto p = common_place(r.common, s)) return *p;
                              switch (s) {
                                  case S::BroadcastRatio: return {&r.broadcast_ratio};
                                  case S::AuxChannelCount: return {&r.aux_channel_count};
                                  case S::BroadcastLinkStats:
                                      return flag_place(r.broadcast_link_stats);
                                  case S::UartEnabled: return flag_place(r.uart_enabled);
                                  case S::OstrelMode: return flag_place(r.ostrel_mode);
                                  default: return {};
                              }
                          },
                      },
                      c);
}

// A setting's value as a number (flags 0 or 1, the bitrate its code).
std::optional<uint32_t> value_of(const Config& c, S s) {
    // One lookup serves reading and writing, so the const is cast away here; the pointers are only
    // read from below.
    const Place p = place_of(const_cast<Config&>(c), s);
    if (p.bitrate) return static_cast<uint32_t>(*p.bitrate);
    if (p.u16) return *p.u16;
    if (p.flag) return *p.flag ? 1u : 0u;
    if (p.byte) return *p.byte;
    return std::nullopt;
}

// Sets a value that has been checked against the setting's entry.
void set_value(Config& c, S s, uint32_t v) {
    // The casts below narrow without a check, so v has to come from parse_value or an equal check.
    // A setting this kind of node lacks leaves the Config unchanged.
    const Place p = place_of(c, s);
    if (p.bitrate) {
        *p.bitrate = static_cast<CanBitrate>(v);
    } else if (p.u16) {
        *p.u16 = static_cast<uint16_t>(v);
    } else if (p.flag) {
        *p.flag = v != 0;
    } else if (p.byte) {
        *p.byte = static_cast<uint8_t>(v);
    }
}

// Has to write what parse_value reads: a flag of 1 becomes "true", which parses to 1 again. A
// bitrate's label is read back when the bitrate is among kOfferedBitrates.
std::string value_text(S s, uint32_t v) {
    switch (info(s).shape) {
        case Shape::Flag: return v ? "true" : "false";
        case Shape::Bitrate: return std::string(can_bitrate_label(static_cast<CanBitrate>(v)));
        case Shape::Number: break;
    }
    return std::to_string(v);
}

std::string bitrate_choices() {
    std::string out;
    for (const CanBitrate r : ui_format::kOfferedBitrates) {
        if (!out.empty()) out += ", ";
        out += can_bitrate_label(r);
    }
    return out;
}

// The value of a "key = value" line, or why it is refused.
struct Parsed {
    // Set exactly when why is empty. Test whether it is present, not its number: "false" parses to
    // a value of 0.
    std::optional<uint32_t> value;
    std::string why;
};

Parsed parse_value(S s, std::string_view text) {
    const Info i = info(s);
    if (text.empty()) return {std::nullopt, "no value"};
    switch (i.shape) {
        case Shape::Flag:
            // The match is exact, so "True" and "1" are refused.
            if (text == "true") return {1u, {}};
            if (text == "false") return {0u, {}};
            return {std::nullopt, "not one of: true, false"};
        case Shape::Bitrate:
            for (const CanBitrate r : ui_format::kOfferedBitrates) {
                if (text == can_bitrate_label(r)) return {static_cast<uint32_t>(r), {}};
            }
            return {std::nullopt, "not one of: " + bitrate_choices()};
        case Shape::Number: break;
    }
    // The entries' own rule: ASCII digits with an optional leading "+".
    const std::string_view digits = text.front() == '+' ? text.substr(1) : text;
    // Checked before the range so that the two failures get their own reasons. For node_id, "+5"
    // gives 5, "-5" and a lone "+" are not whole numbers, and "128" is out of range 0 to 127.
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return {std::nullopt, "not a whole number"};
    }
    if (const auto v = ui_format::parse_unsigned(text, i.max)) return {*v, {}};
    return {std::nullopt, "out of range 0 to " + std::to_string(i.max)};
}

// The result is a view into the same characters, not a copy. "\r" counts as blank so that texts
// with Windows line ends read the same.
std::string_view trim(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// "key = value", both sides trimmed; nothing without an "=".
std::optional<std::pair<std::string_view, std::string_view>> split_line(std::string_view line) {
    // The first "=" divides the line, so "a = b = c" gives the key "a" and the value "b = c".
    // Either side may come out empty.
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    return std::pair{trim(line.substr(0, eq)), trim(line.substr(eq + 1))};
}

// These words go into the "kind" line and are compared with it on pasting, so they must stay the
// same as the literals paste_settings and kind_name test for.
std::string_view kind_word(const Config& c) {
    return std::visit(Overloaded{
                          [](std::monostate) -> std::string_view { return ""; },
                          [](const ConfigGnss&) -> std::string_view { return "gnss"; },
                          [](const ConfigRx&) -> std::string_view { return "rx"; },
                      },
                      c);
}

// Any word but "gnss" reads as a receiver, so paste_settings calls this only after checking the
// pasted word and that the edit holds a node's settings.
std::string_view kind_name(std::string_view word) {
    return word == "gnss" ? "a GNSS node" : "a receiver node";
}

struct Line {
    // Counted from 1 with blank lines included, so a refusal names the line the user sees in an
    // editor.
    int number;
    std::string_view text;  // trimmed
};

}  // namespace

// The spans cover the constant tables above, so they stay valid after the Config is gone.
std::span<const Setting> settings_of(const Config& config) {
    return std::visit(Overloaded{
                          [](std::monostate) { return std::span<const Setting>{}; },
                          [](const ConfigGnss&) { return std::span<const Setting>{kGnssSettings}; },
                          [](const ConfigRx&) { return std::span<const Setting>{kRxSettings}; },
                      },
                      config);
}

std::string_view setting_name(Setting s) { return info(s).name; }
std::string_view setting_key(Setting s) { return info(s).key; }

std::string setting_names(std::span<const Setting> settings) {
    std::string out;
    for (const Setting s : settings) {
        if (!out.empty()) out += ", ";
        out += setting_name(s);
    }
    return out;
}

// Each value is compared as a number, in the table's order. An empty result can also mean that the
// two kinds differ, which not_taken tests for itself.
std::vector<Setting> unsaved(const Config& stored, const Config& edit) {
    std::vector<Setting> out;
    if (!same_kind(stored, edit)) return out;
    for (const Setting s : settings_of(edit)) {
        if (value_of(stored, s) != value_of(edit, s)) out.push_back(s);
    }
    return out;
}

std::string unsaved_text(size_t count) {
    if (count == 0) return "No unsaved edits";
    return std::to_string(count) + (count == 1 ? " unsaved setting" : " unsaved settings");
}

// When the node reports another kind there is nothing to compare field by field, so every setting
// sent counts as not taken.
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
        // The dereference relies on settings_of listing only settings that place_of can find in
        // this kind of Config.
        out += std::string(setting_key(s)) + " = " + value_text(s, *value_of(config, s)) + "\n";
    }
    return out;
}

// Works on a copy of the edit in two stages. Faults in the header or the kind refuse the whole
// text; after that each line stands alone, and a bad one is recorded while the good ones are still
// applied.
PasteResult paste_settings(std::string_view text, const Config& edit) {
    PasteResult result;
    result.config = edit;
    const auto refuse_all = [&](std::string why) {
        result.refused = std::move(why);
        result.config = edit;
        return result;
    };

    std::vector<Line> lines;
    // A final line break adds no line: "a\nb\n" gives two lines, and "a\n\nb" gives three, the
    // middle one empty.
    for (int number = 1; !text.empty(); ++number) {
        const size_t end = text.find('\n');
        lines.push_back({number, trim(text.substr(0, end))});
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    }

    const std::string header = std::string(kSettingsMagic) + " " + std::to_string(kSettingsVersion);
    // The empty case is tested first because lines[0] would not exist. Comparing only the opening
    // words here lets a text with another version get its own message below.
    if (lines.empty() || lines[0].text.substr(0, kSettingsMagic.size()) != kSettingsMagic) {
        return refuse_all("not a settings text: its first line is not \"" + header + "\"");
    }
    if (lines[0].text != header) {
        return refuse_all("\"" + std::string(lines[0].text) +
                          "\" is not a version this program reads (\"" + header + "\")");
    }
    // Comes after the header checks, so text that is no settings text is reported as such even
    // with no node's settings at hand.
    if (is_none(edit)) return refuse_all("no node's settings to paste into yet");

    // The kind may stand anywhere below the header, even after settings, so it is found before any
    // value is applied. "# kind = rx" does not match, since its key is "# kind".
    const auto kind_line = std::find_if(lines.begin() + 1, lines.end(), [](const Line& l) {
        const auto kv = split_line(l.text);
        return kv && kv->first == "kind";
    });
    if (kind_line == lines.end()) {
        return refuse_all(
            "the text does not say which kind of node it is for (\"kind = gnss\" or "
            "\"kind = rx\")");
    }
    // split_line cannot fail here, as the search matched a line it had already split.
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
        // Skips the one kind line found above by its position, so a second one still reaches the
        // loop and is refused.
        if (l == kind_line || l->text.empty() || l->text.front() == '#') continue;
        // Copies the line's text, so the result does not depend on the pasted text staying alive.
        // It only records the refusal: the caller must still continue to the next line.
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
        // Only accepted values count as set: after a refused "node_id = 999", a later "node_id =
        // 5" is still taken.
        if (std::find(result.taken.begin(), result.taken.end(), *s) != result.taken.end()) {
            refuse("set twice: the first value stays");
            continue;
        }
        const Parsed p = parse_value(*s, kv->second);
        if (!p.value) {
            refuse(p.why);
            continue;
        }
        set_value(result.config, *s, *p.value);
        result.taken.push_back(*s);
    }
    return result;
}

// The summary comes first, then one line for each refusal in the text's order. A text refused as a
// whole gives a single line; one with no usable settings still reports "Pasted 0 settings".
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
