// The node's settings one by one: the table's rows and what an entry makes of
// a typed text, unsaved edits, the check after a save, and the settings text
// that goes through the clipboard.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "src/settings/settings.h"
#include "src/settings/table.h"
#include "tests/samples.h"

using namespace node_settings;

namespace {

using samples::sample_gnss;
using samples::sample_rx;

// A configuration with a change made to it.
template <class Record, class F>
Config edited(Record c, F change) {
    // The record comes in by value, so the change touches only this copy. Lambdas written with
    // auto& serve both record kinds, and the result turns into a Config on return.
    change(c);
    return c;
}

using Settings = std::vector<Setting>;

// The version and kind lines of a settings text for this kind of node.
std::string head_of(const Config& c) {
    // The inner find gives the end of the first line and the outer one the end of the second; the
    // last + 1 keeps that newline. A Config holding no node has an empty text: both searches then
    // give npos, the + 1 wraps to 0, and the head is empty too.
    const std::string t = settings_text(c);
    return t.substr(0, t.find('\n', t.find('\n') + 1) + 1);
}

// Walks the whole table against both kinds of node. A row must sit at the index of its own
// setting, must work on the kind that has the setting, and must do nothing on the other kind.
TEST(Settings, EachRowReadsAndWritesItsOwnMember) {
    for (const Config& kind : {Config{sample_gnss()}, Config{sample_rx()}}) {
        const auto own = settings_of(kind);
        // The loop ends with OstrelMode, so a setting numbered after it is not visited until this
        // bound moves.
        for (int i = 0; i <= static_cast<int>(Setting::OstrelMode); ++i) {
            const Setting s = static_cast<Setting>(i);
            const Row& r = row(s);
            SCOPED_TRACE(std::string(r.key));
            EXPECT_EQ(r.setting, s);
            if (std::find(own.begin(), own.end(), s) == own.end()) {
                // A row of the other kind reads as nullopt, and writing through it returns false
                // and leaves the configuration as it was.
                EXPECT_EQ(value_in(r, kind), std::nullopt);
                Config c = kind;
                EXPECT_FALSE(set_in(r, c, 1));
                EXPECT_EQ(c, kind);
                continue;
            }
            // A value the sample does not hold, written and read back: only
            // this setting moves.
            const uint32_t v = *value_in(r, kind) == 1 ? 0 : 1;
            // The value picked is 0 when the sample holds 1 and 1 otherwise, so it always differs
            // and also fits a flag: node_id goes from 10 to 1, broadcast_ratio from 1 to 0.
            Config c = kind;
            ASSERT_TRUE(set_in(r, c, v));
            EXPECT_EQ(value_in(r, c), v);
            // Reading back alone would pass for a row that reads and writes some other setting's
            // member. Comparing the whole configuration shows that, because the member's real
            // owner would be listed as well.
            EXPECT_EQ(unsaved(kind, c), Settings{s});
        }
    }
    // The common part is the same member, read alone or through either kind.
    const ConfigGnss g = sample_gnss();
    // The bare common part answers only for the settings both kinds share; mag_rate belongs to the
    // GNSS record, so it gives nullopt there.
    EXPECT_EQ(value_in(row(Setting::NodeId), g.common), 10u);
    EXPECT_EQ(value_in(row(Setting::NodeId), g), 10u);
    EXPECT_EQ(value_in(row(Setting::MagRate), g.common), std::nullopt);
}

// Each text is parsed against an 8-bit and a 16-bit limit. A number above the limit gives nullopt
// and is neither clamped nor wrapped: 256 fails the first and passes the second. One leading plus
// and leading zeros are accepted; spaces, a minus sign (even in "-0") and trailing characters are
// not.
TEST(Settings, ParseUnsigned) {
    struct Case {
        const char* text;
        std::optional<uint32_t> u8;
        std::optional<uint32_t> u16;
    } cases[] = {
        {"0", 0, 0},
        {"255", 255, 255},
        {"256", std::nullopt, 256},
        {"+5", 5, 5},
        {"007", 7, 7},
        {"65535", std::nullopt, 65535},
        {"65536", std::nullopt, std::nullopt},
        {"99999999999999999999", std::nullopt, std::nullopt},  // no wrap-around
        {"", std::nullopt, std::nullopt},
        {"+", std::nullopt, std::nullopt},
        {"-1", std::nullopt, std::nullopt},
        {"-0", std::nullopt, std::nullopt},
        {"++5", std::nullopt, std::nullopt},
        {"12a", std::nullopt, std::nullopt},
        {" 12", std::nullopt, std::nullopt},
        {"12 ", std::nullopt, std::nullopt},
        {"1e2", std::nullopt, std::nullopt},
        {"\xd9\xa3", std::nullopt, std::nullopt},  // a non-ASCII digit
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_unsigned(c.text, UINT8_MAX), c.u8) << '"' << c.text << '"';
        EXPECT_EQ(parse_unsigned(c.text, UINT16_MAX), c.u16) << '"' << c.text << '"';
    }
    // The widest limit a caller can pass: 4294967296 is 2^32, which would come out as 0 if the sum
    // were kept in 32 bits without a check.
    EXPECT_EQ(parse_unsigned("4294967295", UINT32_MAX), UINT32_MAX);
    EXPECT_EQ(parse_unsigned("4294967296", UINT32_MAX), std::nullopt);
}

// A typed text goes through two steps. It is parsed against the most the member can hold, with the
// fallback used on failure, and the result is then clamped to the range. For node_id, "200" fits 8
// bits and is clamped to 127, while "300" does not fit and gives the fallback 0. For mag_rate both
// texts end at 155, by different ways.
TEST(Settings, TypedValueFallsBackThenClamps) {
    struct Case {
        Setting setting;
        const char* text;
        uint32_t expected;
    } cases[] = {
        {Setting::NodeId, "200", 127},  // clamped
        {Setting::NodeId, "300", 0},    // more than the member holds: the fallback
        {Setting::NodeId, "", 0},
        {Setting::NodeId, "+5", 5},
        {Setting::NodeId, "12a", 0},
        {Setting::AuxChannelCount, "a", 6},
        {Setting::AuxChannelCount, "20", 12},
        {Setting::MagRate, "200", 155},
        {Setting::MagRate, "300", 155},
        {Setting::GnssRatio, "300", 1},
        {Setting::FusedRate, "1000", 1000},
        {Setting::FusedRate, "abc", 500},
        {Setting::FusedRate, "", 500},
        {Setting::FusedRate, "65535", 65535},
        {Setting::FusedRate, "65536", 500},
    };
    for (const Case& c : cases) {
        // The row supplies both the range and the width of the member, which is why "1000" stands
        // for fused_rate but would not fit an 8-bit setting.
        EXPECT_EQ(entry_value(row(c.setting), c.text), c.expected)
            << row(c.setting).key << " \"" << c.text << '"';
    }
    // A range that starts above 0 holds the fallback to it too.
    const Range five_to_ten{.min = 5, .max = 10, .fallback = 2};
    // "3" parses and is raised to 5. "x" does not parse, so the fallback 2 is taken and then
    // raised to 5: the clamp has to come after the fallback.
    EXPECT_EQ(typed_value("3", five_to_ten, UINT8_MAX), 5u);
    EXPECT_EQ(typed_value("x", five_to_ten, UINT8_MAX), 5u);
}

// What an entry keeps as typed is exactly what a paste takes, so the two
// cannot drift apart.
TEST(Settings, AnEntryKeepsWhatAPasteTakes) {
    // The kind matters here because a paste refuses a setting that the node's kind does not have;
    // each row is tried only on a kind that owns it.
    for (const Config& kind : {Config{sample_gnss()}, Config{sample_rx()}}) {
        for (const Setting s : settings_of(kind)) {
            const Row& r = row(s);
            // Rows with choices are picked from a list, not typed, so they have no numeric range
            // to probe.
            if (!r.choices.empty()) continue;
            // Both ends of the range, one above it, and the most the member can hold. For mag_rate
            // these are 0, 155, 156 and 255. Where the range fills the member, as with gnss_ratio,
            // one above is 256, which does not even parse into 8 bits.
            for (const uint32_t v : {r.range.min, r.range.max, r.range.max + 1, field_max(r)}) {
                const std::string line = std::string(r.key) + " = " + std::to_string(v);
                const std::string text = head_of(kind) + line + "\n";
                // The last argument is the node's stored configuration. It is empty here, so no
                // value can pass just because the node already holds it, and the range alone
                // decides.
                const PasteResult p = paste_settings(text, kind, Config{});
                ASSERT_FALSE(p.refused) << text;
                // The entry keeps a number when it hands back the same one. 156 for mag_rate comes
                // back as 155, so it counts as not kept and the paste has to refuse that line.
                const bool kept = entry_value(r, std::to_string(v)) == v;
                EXPECT_EQ(p.refusals.empty(), kept) << line;
                if (kept) {
                    EXPECT_EQ(value_in(r, p.config), v) << line;
                }
            }
        }
    }
}

// Compares a stored configuration with its edited copy, setting by setting. When the two are of
// different kinds, or both are empty, the list is empty instead of naming every setting.
TEST(Settings, UnsavedAreTheSettingsWhoseEditDiffers) {
    struct Case {
        const char* what;
        Config stored, edit;
        Settings expected;
    } cases[] = {
        // clang-format off
        {"no edits", sample_gnss(), sample_gnss(), {}},
        {"common and own settings, in the window's order", sample_gnss(),
         edited(sample_gnss(), [](auto& g) {
             g.mag_rate = 51;
             g.common.node_id = 11;
             // 8 M is not among the bitrates offered for choice, yet the change still counts: the
             // comparison looks at the values held, not at what a control could produce.
             g.common.can_bitrate = CanBitrate::B8M;
             g.custom_fused_format = true;
         }),
         {Setting::NodeId, Setting::CanBitrate, Setting::MagRate, Setting::CustomFusedFormat}},
        {"the 16-bit rate", sample_gnss(), edited(sample_gnss(), [](auto& g) { g.fused_rate = 356; }),
         {Setting::FusedRate}},
        {"receiver flags", sample_rx(), edited(sample_rx(), [](auto& r) {
             r.ostrel_mode = false;
             r.common.dynamic_id = false;
         }),
         {Setting::DynamicId, Setting::OstrelMode}},
        {"kinds differ: nothing to compare", sample_gnss(), sample_rx(), {}},
        {"nothing stored yet", Config{}, Config{}, {}},
        // clang-format on
    };
    for (const Case& c : cases) EXPECT_EQ(unsaved(c.stored, c.edit), c.expected) << c.what;
    // The count has three wordings: none, exactly one in the singular, and the plural.
    EXPECT_EQ(unsaved_text(0), "No unsaved edits");
    EXPECT_EQ(unsaved_text(1), "1 unsaved setting");
    EXPECT_EQ(unsaved_text(4), "4 unsaved settings");
}

// Compares what was sent with what the node reports afterwards. Unlike the list of unsaved edits,
// which is empty when the kinds differ, a node of the other kind here makes every sent setting
// count as not taken.
TEST(Settings, NotTakenNamesTheSettingsThatDiffer) {
    const Config sent = edited(sample_gnss(), [](auto& g) {
        g.mag_rate = 60;
        g.common.node_id = 12;
    });
    // A save that took effect in part: the node has the new mag_rate but still its old node_id, so
    // only node_id is reported.
    const Config half = edited(sample_gnss(), [](auto& g) { g.mag_rate = 60; });
    EXPECT_EQ(not_taken(sent, half), (std::vector<Setting>{Setting::NodeId}));
    EXPECT_EQ(not_taken(sent, sample_gnss()),
              (std::vector<Setting>{Setting::NodeId, Setting::MagRate}));
    EXPECT_EQ(not_taken(sent, sent), std::vector<Setting>{});
    // A node of the other kind took none of them.
    EXPECT_EQ(not_taken(sent, Config{sample_rx()}).size(), settings_of(sent).size());
}

// Pins the text character by character: version line, kind line, the common settings, then those
// of the kind. Flags are written as true or false and bitrates by their label, such as "1 M". The
// paste reads the same names and labels, so a change here has to be matched there.
TEST(Settings, TextIsVersionedAndReadable) {
    EXPECT_EQ(settings_text(sample_gnss()),
              "nodeward-settings 1\n"
              "kind = gnss\n"
              "node_id = 10\n"
              "dynamic_id = false\n"
              "can_fd = false\n"
              "can_bitrate = 1 M\n"
              "gnss_ratio = 2\n"
              "fused_rate = 100\n"
              "imu_ratio = 10\n"
              "ahrs_ratio = 5\n"
              "mag_rate = 50\n"
              "baro_rate = 20\n"
              "custom_fused_format = false\n");
    EXPECT_EQ(settings_text(sample_rx()),
              "nodeward-settings 1\n"
              "kind = rx\n"
              "node_id = 20\n"
              "dynamic_id = true\n"
              "can_fd = true\n"
              "can_bitrate = 5 M\n"
              "broadcast_ratio = 1\n"
              "aux_channel_count = 4\n"
              "broadcast_link_stats = false\n"
              "uart_enabled = false\n"
              "ostrel_mode = true\n");
    // Without a node there is not even a version line, so the result can be told apart from a text
    // with settings in it.
    EXPECT_EQ(settings_text(Config{}), "");
}

// Writing a configuration and pasting the text back must give the same configuration. The edited
// cases sit at or near the ends of the ranges, where a wrong limit would show up as a refusal.
TEST(Settings, TextRoundTrips) {
    const Config cases[] = {
        sample_gnss(),
        sample_rx(),
        edited(sample_gnss(),
               [](auto& g) {
                   // The largest values that are still allowed: 127 for the node id, 155 for
                   // mag_rate and 65535 for the 16-bit rate, all of which must pass without help
                   // from a stored value.
                   g.common = ConfigCommon{127, true, true, CanBitrate::B250K};
                   g.gnss_ratio = 255;
                   g.fused_rate = 65535;
                   g.mag_rate = 155;
                   g.baro_rate = 32;
                   g.custom_fused_format = true;
               }),
        edited(sample_gnss(),
               [](auto& g) {
                   // The other end: every number is 0 and every flag is false, so a zero must not
                   // be read as a missing value.
                   g.common = ConfigCommon{0, false, false, CanBitrate::B500K};
                   g.gnss_ratio = g.imu_ratio = g.ahrs_ratio = g.mag_rate = g.baro_rate = 0;
                   g.fused_rate = 0;
               }),
        edited(sample_rx(),
               [](auto& r) {
                   r.aux_channel_count = 12;
                   r.broadcast_ratio = 255;
                   r.broadcast_link_stats = r.uart_enabled = true;
                   r.common.can_bitrate = CanBitrate::B4M;
               }),
    };
    for (const Config& c : cases) {
        // Read into a copy of the same kind with every value different.
        const Config other =
            std::holds_alternative<ConfigGnss>(c) ? Config{ConfigGnss{}} : Config{ConfigRx{}};
        // The other configuration serves as both the edits and the stored node, so a value cannot
        // pass for being already held by the node.
        const PasteResult r = paste_settings(settings_text(c), other, other);
        // The message is built only when the check fails, and then refused holds a text, so
        // reading through it is valid.
        EXPECT_FALSE(r.refused) << *r.refused;
        EXPECT_TRUE(r.refusals.empty()) << settings_text(c);
        EXPECT_EQ(r.config, c) << settings_text(c);
        // Counts the accepted lines: each setting of the kind must have been written out once and
        // read once.
        EXPECT_EQ(r.taken.size(), settings_of(c).size());
    }
}

TEST(Settings, PasteTakesWhatItMayAndSaysWhatItRefused) {
    // The first line ends in CR LF and the others in LF alone. Both endings have to work, as a
    // text may pass through other programs on its way.
    const std::string text =
        "nodeward-settings 1\r\n"
        "# copied from the bench node\n"
        "kind = gnss\n"
        "\n"
        "  node_id   =  +7  \n"          // 5: taken, as the entry reads "+7"
        "node_id = 8\n"                  // 6
        "mag_rate = 156\n"               // 7
        "baro_rate = 3x\n"               // 8
        "gnss_ratio = 300\n"             // 9
        "imu_ratio =\n"                  // 10
        "can_fd = yes\n"                 // 11
        "can_bitrate = 8 M\n"            // 12: shown by the window, not offered
        "aux_channel_count = 4\n"        // 13: a receiver's setting
        "fused_rate 50\n"                // 14
        "kind = gnss\n"                  // 15
        "ahrs_ratio = -1\n"              // 16
        "custom_fused_format = true\n";  // 17: taken
    // The stored node is the plain sample, and none of the refused values equals what it holds, so
    // the rule for a node's own values does not come into play.
    const PasteResult r = paste_settings(text, sample_gnss(), sample_gnss());
    ASSERT_FALSE(r.refused);
    // Refusals come in the order of the text, each with line number, line and reason. "300" and
    // "-1" are reported as out of range although parse_unsigned gives nullopt for them just as for
    // "3x", so the reason has to tell a number from other text.
    const std::vector<Refusal> expected = {
        {6, "node_id = 8", "set twice: the first value stays"},
        {7, "mag_rate = 156", "out of range 0 to 155"},
        {8, "baro_rate = 3x", "not a whole number"},
        {9, "gnss_ratio = 300", "out of range 0 to 255"},
        {10, "imu_ratio =", "no value"},
        {11, "can_fd = yes", "not one of: true, false"},
        {12, "can_bitrate = 8 M", "not one of: 250 k, 500 k, 1 M, 2 M, 4 M, 5 M"},
        {13, "aux_channel_count = 4", "no setting of that name on a GNSS node"},
        {14, "fused_rate 50", "not a \"name = value\" line"},
        {15, "kind = gnss", "the kind is given twice"},
        {16, "ahrs_ratio = -1", "out of range 0 to 255"},
    };
    EXPECT_EQ(r.refusals, expected);
    EXPECT_EQ(r.taken, (Settings{Setting::NodeId, Setting::CustomFusedFormat}));
    // Refused values are not clamped into the edit: those settings keep their edits.
    EXPECT_EQ(r.config, edited(sample_gnss(), [](auto& g) {
                  g.common.node_id = 7;
                  g.custom_fused_format = true;
              }));
    // The summary comes first, then the first five refusals in full, then a count of the rest: 11
    // refusals less 5 shown leaves 6.
    EXPECT_EQ(paste_lines(r),
              (std::vector<std::string>{
                  "Pasted 2 settings into the edits; nothing is sent until you save",
                  "Line 6 refused (node_id = 8): set twice: the first value stays",
                  "Line 7 refused (mag_rate = 156): out of range 0 to 155",
                  "Line 8 refused (baro_rate = 3x): not a whole number",
                  "Line 9 refused (gnss_ratio = 300): out of range 0 to 255",
                  "Line 10 refused (imu_ratio =): no value",
                  "\u2026 and 6 more refused lines",
              }));

    // Some editors save UTF-8 text behind a byte-order mark.
    const PasteResult marked = paste_settings("\xEF\xBB\xBF" + settings_text(Config{sample_rx()}),
                                              sample_rx(), sample_rx());
    // The mark is three bytes in front of the version line; unless they are dropped, that line
    // does not match and the whole text is refused.
    EXPECT_FALSE(marked.refused) << *marked.refused;
    EXPECT_TRUE(marked.refusals.empty());
}

// A node may hold what its controls do not offer (a node id set by another
// tool, a bitrate the combo leaves out): its own settings always paste back,
// and only the very value it holds is let through.
TEST(Settings, ANodesOwnValuesPasteBackOutsideTheControls) {
    struct Case {
        const char* what;
        Config node;
        std::vector<std::string> outside;  // the lines no control would take
    } cases[] = {
        {"GNSS node",
         edited(sample_gnss(),
                [](auto& g) {
                    // 200 is above the 127 allowed for a node id and above the 155 for mag_rate,
                    // but both fit their 8-bit members, so a node can hold them.
                    g.common.node_id = 200;
                    g.common.can_bitrate = CanBitrate::B8M;
                    g.mag_rate = 200;
                }),
         {"node_id = 200", "can_bitrate = 8 M", "mag_rate = 200"}},
        {"receiver",
         edited(sample_rx(),
                [](auto& r) {
                    // 255 is the most an 8-bit id can hold, and 13 is one above the highest
                    // channel count an entry accepts.
                    r.common.node_id = 255;
                    r.aux_channel_count = 13;
                }),
         {"node_id = 255", "aux_channel_count = 13"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = settings_text(c.node);
        // Into the edits of another node of the kind, or of this one.
        const Config other =
            std::holds_alternative<ConfigGnss>(c.node) ? Config{ConfigGnss{}} : Config{ConfigRx{}};
        // The edits belong to another node and only the last argument holds the odd values, so it
        // is the stored configuration that lets them through, not the edits.
        const PasteResult back = paste_settings(text, other, c.node);
        EXPECT_FALSE(back.refused);
        EXPECT_TRUE(back.refusals.empty()) << paste_lines(back).back();
        EXPECT_EQ(back.config, c.node);

        // Another node's values are held to the controls.
        const PasteResult elsewhere = paste_settings(text, other, other);
        std::vector<std::string> refused;
        for (const Refusal& r : elsewhere.refusals) refused.push_back(r.text);
        EXPECT_EQ(refused, c.outside);
        // Every other line was taken, so the result differs from the node in exactly the settings
        // that were refused.
        EXPECT_EQ(unsaved(c.node, elsewhere.config).size(), c.outside.size());
    }
    // Only the stored value itself: one more is refused.
    const Config node = edited(sample_gnss(), [](auto& g) { g.common.node_id = 200; });
    // The node holds 200, which does not widen the range to 200: 201 is still measured against 0
    // to 127.
    const PasteResult r =
        paste_settings("nodeward-settings 1\nkind = gnss\nnode_id = 201\n", node, node);
    EXPECT_EQ(r.refusals, (std::vector<Refusal>{{3, "node_id = 201", "out of range 0 to 127"}}));
}

// These faults concern the text as a whole, so no line of it is applied. Each case expects one
// reason, and a different version number gets its own message instead of the one for a text that
// is no settings text at all.
TEST(Settings, PasteRefusesAWholeTextThatIsNotForThisNode) {
    const std::string gnss_text = settings_text(sample_gnss());
    struct Case {
        const char* what;
        std::string text;
        Config edit;
        std::string why;
    } cases[] = {
        {"not a settings text", "node_id = 5\n", sample_gnss(),
         "not a settings text: its first line is not \"nodeward-settings 1\""},
        {"empty", "", sample_gnss(),
         "not a settings text: its first line is not \"nodeward-settings 1\""},
        {"a later version", "nodeward-settings 2\nkind = gnss\n", sample_gnss(),
         "\"nodeward-settings 2\" is not a version this program reads (\"nodeward-settings 1\")"},
        {"no kind", "nodeward-settings 1\nnode_id = 5\n", sample_gnss(),
         "the text does not say which kind of node it is for (\"kind = gnss\" or \"kind = rx\")"},
        {"an unknown kind", "nodeward-settings 1\nkind = gps\n", sample_gnss(),
         "\"gps\" is not a kind of node (gnss or rx)"},
        {"a receiver's settings on a GNSS node", settings_text(sample_rx()), sample_gnss(),
         "these settings are for a receiver node, and this is a GNSS node"},
        {"a GNSS node's settings on a receiver", gnss_text, sample_rx(),
         "these settings are for a GNSS node, and this is a receiver node"},
        {"no configuration yet", gnss_text, Config{}, "no node's settings to paste into yet"},
    };
    for (const Case& c : cases) {
        const PasteResult r = paste_settings(c.text, c.edit, c.edit);
        // An assertion that stops the test here, because the next line reads the reason and needs
        // it to be present.
        ASSERT_TRUE(r.refused) << c.what;
        EXPECT_EQ(*r.refused, c.why) << c.what;
        // The edits come back unchanged, and the message is a single line without a list of
        // refused lines.
        EXPECT_EQ(r.config, c.edit) << c.what;
        EXPECT_EQ(paste_lines(r), std::vector<std::string>{"Nothing pasted: " + c.why}) << c.what;
    }
}

}  // namespace
