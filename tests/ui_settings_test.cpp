// The node's settings one by one: unsaved edits, the check after a save, and
// the settings text that goes through the clipboard.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/ui/settings.h"
#include "tests/samples.h"

using namespace ui_settings;

namespace {

using samples::sample_gnss;
using samples::sample_rx;

// A configuration with a change made to it.
template <class Record, class F>
Config edited(Record c, F change) {
    change(c);
    return c;
}

using Settings = std::vector<Setting>;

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
    EXPECT_EQ(unsaved_text(0), "No unsaved edits");
    EXPECT_EQ(unsaved_text(1), "1 unsaved setting");
    EXPECT_EQ(unsaved_text(4), "4 unsaved settings");
}

TEST(Settings, NotTakenNamesTheSettingsThatDiffer) {
    const Config sent = edited(sample_gnss(), [](auto& g) {
        g.mag_rate = 60;
        g.common.node_id = 12;
    });
    const Config half = edited(sample_gnss(), [](auto& g) { g.mag_rate = 60; });
    EXPECT_EQ(not_taken(sent, half), (std::vector<Setting>{Setting::NodeId}));
    EXPECT_EQ(not_taken(sent, sample_gnss()),
              (std::vector<Setting>{Setting::NodeId, Setting::MagRate}));
    EXPECT_EQ(not_taken(sent, sent), std::vector<Setting>{});
    // A node of the other kind took none of them.
    EXPECT_EQ(not_taken(sent, Config{sample_rx()}).size(), settings_of(sent).size());
}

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
    EXPECT_EQ(settings_text(Config{}), "");
}

TEST(Settings, TextRoundTrips) {
    const Config cases[] = {
        sample_gnss(),
        sample_rx(),
        edited(sample_gnss(),
               [](auto& g) {
                   g.common = ConfigCommon{127, true, true, CanBitrate::B250K};
                   g.gnss_ratio = 255;
                   g.fused_rate = 65535;
                   g.mag_rate = 155;
                   g.baro_rate = 32;
                   g.custom_fused_format = true;
               }),
        edited(sample_gnss(),
               [](auto& g) {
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
        const PasteResult r = paste_settings(settings_text(c), other);
        EXPECT_FALSE(r.refused) << *r.refused;
        EXPECT_TRUE(r.refusals.empty()) << settings_text(c);
        EXPECT_EQ(r.config, c) << settings_text(c);
        EXPECT_EQ(r.taken.size(), settings_of(c).size());
    }
}

TEST(Settings, PasteTakesWhatItMayAndSaysWhatItRefused) {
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
    const PasteResult r = paste_settings(text, sample_gnss());
    ASSERT_FALSE(r.refused);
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
        {16, "ahrs_ratio = -1", "not a whole number"},
    };
    EXPECT_EQ(r.refusals, expected);
    EXPECT_EQ(r.taken, (Settings{Setting::NodeId, Setting::CustomFusedFormat}));
    // Refused values are not clamped into the edit: those settings keep their edits.
    EXPECT_EQ(r.config, edited(sample_gnss(), [](auto& g) {
                  g.common.node_id = 7;
                  g.custom_fused_format = true;
              }));
    EXPECT_EQ(
        paste_lines(r),
        (std::vector<std::string>{
            "Pasted 2 settings into the edits; nothing is sent until you save",
            "Line 6 refused (node_id = 8): set twice: the first value stays",
            "Line 7 refused (mag_rate = 156): out of range 0 to 155",
            "Line 8 refused (baro_rate = 3x): not a whole number",
            "Line 9 refused (gnss_ratio = 300): out of range 0 to 255",
            "Line 10 refused (imu_ratio =): no value",
            "Line 11 refused (can_fd = yes): not one of: true, false",
            "Line 12 refused (can_bitrate = 8 M): not one of: 250 k, 500 k, 1 M, 2 M, 4 M, 5 M",
            "Line 13 refused (aux_channel_count = 4): no setting of that name on a GNSS node",
            "Line 14 refused (fused_rate 50): not a \"name = value\" line",
            "Line 15 refused (kind = gnss): the kind is given twice",
            "Line 16 refused (ahrs_ratio = -1): not a whole number",
        }));
}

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
        const PasteResult r = paste_settings(c.text, c.edit);
        ASSERT_TRUE(r.refused) << c.what;
        EXPECT_EQ(*r.refused, c.why) << c.what;
        EXPECT_EQ(r.config, c.edit) << c.what;
        EXPECT_EQ(paste_lines(r), std::vector<std::string>{"Nothing pasted: " + c.why}) << c.what;
    }
}

}  // namespace
