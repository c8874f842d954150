// Contents: a value's text for a setting; kind words; the text split into
// lines, its head (version and kind) checked, each line sorted.
#include "src/settings/text_reader.h"

#include <algorithm>
#include <type_traits>
#include <utility>

#include "src/settings/settings.h"

namespace node_settings::text {

namespace {

// The result is a view into the same text, not a copy. Lines are cut at "\n" only, so without '\r'
// here a text with "\r\n" endings would keep a '\r' at the end of its values.
std::string_view trim(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// "key = value", both sides trimmed; nothing without an "=".
std::optional<std::pair<std::string_view, std::string_view>> split_line(std::string_view line) {
    // Only the first "=" splits: "a = b = c" gives "a" and "b = c". Nothing after it gives an
    // empty value, which `read_value` refuses as "no value".
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    return std::pair{trim(line.substr(0, eq)), trim(line.substr(eq + 1))};
}

}  // namespace

// Decided by the type of the member the row points to, so a flag that also has choice texts for
// the window still counts as a flag.
bool is_flag(const Row& row) {
    return std::visit([]<class T, class Owner>(T Owner::*) { return std::is_same_v<T, bool>; },
                      row.field);
}

// A value the member can hold but the control does not take comes back with `value` set, `offered`
// false and a reason, so `takes` can still accept it when the node already holds it.
Value read_value(const Row& row, std::string_view text) {
    if (text.empty()) return {std::nullopt, false, "no value"};
    // Flags come before choices, so a flag is read as true or false whatever its choice texts are.
    if (is_flag(row)) {
        if (text == "true") return {1u, true, {}};
        if (text == "false") return {0u, true, {}};
        return {std::nullopt, false, "not one of: true, false"};
    }
    if (!row.choices.empty()) {
        std::string words;
        Value out;
        for (const Choice& c : row.choices) {
            // The loop does not stop at a match: a choice that is not offered still needs the full
            // list of offered texts for its reason.
            if (text == c.text) out = {c.value, c.offered, {}};
            if (!c.offered) continue;
            if (!words.empty()) words += ", ";
            words += c.text;
        }
        if (!out.offered) out.why = "not one of: " + words;
        return out;
    }
    // The entries' own rule: ASCII digits with an optional leading "+".
    const std::string_view digits = text.front() == '+' ? text.substr(1) : text;
    // A negative whole number is a number, below every range here.
    const std::string_view negative = text.front() == '-' ? text.substr(1) : std::string_view{};
    if (!negative.empty() && std::all_of(negative.begin(), negative.end(),
                                         [](char c) { return c >= '0' && c <= '9'; })) {
        return {std::nullopt, false,
                "out of range " + std::to_string(row.range.min) + " to " +
                    std::to_string(row.range.max)};
    }
    // `parse_unsigned` gives nothing both for a text that is no number and for a number too large,
    // so the digits are checked first to give each its own reason. A lone "+" or "-" ends here.
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return {std::nullopt, false, "not a whole number"};
    }
    Value out;
    // With a uint8_t member and a range of 1 to 50, "200" gives the value 200, not offered, while
    // "300" is above 255 and gives no value. Both get the range as the reason.
    out.value = parse_unsigned(text, field_max(row));
    out.offered = out.value && *out.value >= row.range.min && *out.value <= row.range.max;
    if (!out.offered) {
        out.why = "out of range " + std::to_string(row.range.min) + " to " +
                  std::to_string(row.range.max);
    }
    return out;
}

std::string_view kind_word(const Config& config) {
    return std::visit(Overloaded{
                          [](std::monostate) -> std::string_view { return ""; },
                          [](const ConfigGnss&) -> std::string_view { return "gnss"; },
                          [](const ConfigRx&) -> std::string_view { return "rx"; },
                      },
                      config);
}

std::string_view kind_name(std::string_view word) {
    return word == "gnss" ? "a GNSS node" : "a receiver node";
}

// Cuts the text into numbered lines, settles version and kind, then sorts the remaining lines. A
// bad head or kind refuses the whole text, but a bad line is only recorded with its reason and
// reading goes on. Values stay as text, and a setting named twice gives two entries.
Text read_text(std::string_view text) {
    Text out;
    // Some editors save UTF-8 text with a byte-order mark in front.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    struct Raw {
        int number;
        std::string_view text;  // trimmed
    };
    std::vector<Raw> raw;
    // Blank lines are kept here so that the numbers match the text. A final "\n" leaves an empty
    // rest and adds no further line.
    for (int number = 1; !text.empty(); ++number) {
        const size_t end = text.find('\n');
        raw.push_back({number, trim(text.substr(0, end))});
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    }

    const std::string header = std::string(kSettingsMagic) + " " + std::to_string(kSettingsVersion);
    // Moves `out` away, so the result has to be returned at once.
    const auto refuse = [&](std::string why, bool at_head) {
        out.refused = std::move(why);
        out.at_head = at_head;
        return std::move(out);
    };
    if (raw.empty() || raw[0].text.substr(0, kSettingsMagic.size()) != kSettingsMagic) {
        return refuse("not a settings text: its first line is not \"" + header + "\"", true);
    }
    if (raw[0].text != header) {
        return refuse("\"" + std::string(raw[0].text) +
                          "\" is not a version this program reads (\"" + header + "\")",
                      true);
    }

    // The first kind line counts, wherever it stands after the head, so settings written above it
    // are sorted by it too. `raw` has at least one line by now, which makes `begin() + 1` valid.
    const auto kind_line = std::find_if(raw.begin() + 1, raw.end(), [](const Raw& l) {
        const auto kv = split_line(l.text);
        return kv && kv->first == "kind";
    });
    if (kind_line == raw.end()) {
        return refuse(
            "the text does not say which kind of node it is for (\"kind = gnss\" or "
            "\"kind = rx\")",
            false);
    }
    out.kind = split_line(kind_line->text)->second;
    if (out.kind == "gnss") {
        out.blank = ConfigGnss{};
    } else if (out.kind == "rx") {
        out.blank = ConfigRx{};
    } else {
        return refuse("\"" + std::string(out.kind) + "\" is not a kind of node (gnss or rx)",
                      false);
    }

    // `blank` must hold its record before this call, since the record's type selects the names
    // that are known.
    const auto known = settings_of(out.blank);
    for (auto l = raw.begin() + 1; l != raw.end(); ++l) {
        // Only the kind line found above is skipped; a further one is reported even when it names
        // the same kind.
        if (l == kind_line || l->text.empty() || l->text.front() == '#') continue;
        Line line;
        line.number = l->number;
        line.text = l->text;
        const auto kv = split_line(l->text);
        if (!kv) {
            line.what = Line::What::NotNameValue;
            line.why = "not a \"name = value\" line";
        } else if (kv->first == "kind") {
            line.what = Line::What::KindAgain;
            line.why = "the kind is given twice";
        } else if (const auto s =
                       std::find_if(known.begin(), known.end(),
                                    [&](Setting k) { return setting_key(k) == kv->first; });
                   s == known.end()) {
            line.what = Line::What::Unknown;
            line.why = "no setting of that name on " + std::string(kind_name(out.kind));
        } else {
            line.setting = *s;
            line.word = kv->second;
        }
        out.lines.push_back(std::move(line));
    }
    return out;
}

}  // namespace node_settings::text
