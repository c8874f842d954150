// The compare table in a headless ImGui: what each row shows and in which
// colour, refusals beside their rows, the capped lists under the table, and
// tick boxes and "Apply selected" clicked as a user would.
#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "src/settings/files.h"
#include "src/settings/settings.h"
#include "src/ui/logic/format.h"
#include "src/ui/panels/compare_table.h"
#include "tests/samples.h"
#include "tests/ui_test_support.h"

namespace {

using samples::sample_gnss;
using samples::sample_rx;
using ui_test::packed;
using ui_test::ScreenText;
namespace us = node_settings;

template <class Record, class F>
Config edited(Record c, F change) {
    change(c);
    return c;
}

// sample_gnss() has baro rate 20, fused rate 100, mag rate 50.
const std::string kFile =
    "nodeward-settings 1\n"
    "kind = gnss\n"
    "baro_rate = 10\n"                                    // 3: differs
    "fused_rate = 300\n"                                  // 4: differs
    "mag_rate = 156\n"                                    // 5: out of range
    "gnss_ratio = 2\n"                                    // 6: the node's own
    "imu_ratio = 1\n"                                     // 7
    "imu_ratio = 2\n"                                     // 8: given again
    "custom_fused_format = true\n"                        // 9: differs
    "a = 1\nb = 1\nc = 1\nd = 1\ne = 1\nf = 1\ng = 1\n";  // 10-16: unknown names

class CompareTable : public ::testing::Test {
  protected:
    void open(const Config& stored, const std::string& text) {
        edit = stored;
        view = ui::make_compare_view(us::compare_with_file(stored, edit, text), "bench.txt");
        // A table measures its columns in its first frame and draws from the second.
        draw();
        draw();
    }
    std::function<void()> drawer() {
        return [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
            ImGui::Begin("files", nullptr, ImGuiWindowFlags_NoDecoration);
            if (ui::compare_table(view, edit)) ++applied;
            ImGui::End();
        };
    }
    void draw() { gui.frame(drawer()); }
    ScreenText text(std::string_view s) const {
        const auto t = gui.find(s);
        EXPECT_TRUE(t) << s;
        return t.value_or(ScreenText{});
    }
    // The tick box on the row of the setting named `name`: at the left of the
    // Apply column, on the row's line.
    void click_tick(std::string_view name) {
        const ScreenText apply = text("Apply");
        const ScreenText row = text(name);
        gui.click(ImVec2(apply.min.x + 6.0f, row.centre().y), drawer());
    }
    bool same_line(const ScreenText& a, const ScreenText& b) const {
        return std::abs(a.centre().y - b.centre().y) < 2.0f;
    }
    // The texts on the row of the setting named `name`, left to right.
    std::vector<std::string> row_texts(std::string_view name) const {
        const ScreenText row = text(name);
        std::vector<std::string> out;
        for (const ScreenText& t : gui.texts()) {
            if (same_line(t, row)) out.push_back(t.text);
        }
        return out;
    }
    const us::CompareRow& at(us::Setting s) const {
        return *std::find_if(view.comparison.rows.begin(), view.comparison.rows.end(),
                             [&](const us::CompareRow& r) { return r.setting == s; });
    }

    ui_test::HeadlessGui gui;
    ui::CompareView view;
    Config edit;
    int applied = 0;
};

TEST_F(CompareTable, ShowsTheRowsTheirRefusalsAndTheLists) {
    open(sample_gnss(), kFile);
    for (const char* header : {"Setting", "On the node", "In the file", "In the edits", "Apply"}) {
        EXPECT_TRUE(gui.find(header)) << header;
    }
    EXPECT_TRUE(gui.find("bench.txt"));
    // A differing row: its name and the file's value in the warning colour.
    const ScreenText baro = text("Broadcast rate baro");
    EXPECT_EQ(baro.colour, packed(ui_format::kWarning));
    EXPECT_EQ(row_texts("Broadcast rate baro"),
              (std::vector<std::string>{"Broadcast rate baro", "20", "10", "20"}));
    for (const ScreenText& t : gui.texts()) {
        if (same_line(t, baro) && t.text == "10") {
            EXPECT_EQ(t.colour, packed(ui_format::kWarning));
        }
    }
    // A row the file agrees with is plain; a setting it leaves out says so.
    EXPECT_NE(text("GNSS fix broadcast ratio").colour, packed(ui_format::kWarning));
    EXPECT_EQ(row_texts("Broadcast ratio AHRS"),
              (std::vector<std::string>{"Broadcast ratio AHRS", "5", "not in the file", "5"}));
    // Refusals beside their rows, in red, wrapped in the last column.
    EXPECT_EQ(row_texts("Broadcast rate mag"),
              (std::vector<std::string>{"Broadcast rate mag", "50", "156", "50",
                                        "out of range 0 to 155"}));
    EXPECT_EQ(text("out of range 0 to 155").colour, packed(ui_format::kLightRed));
    EXPECT_EQ(row_texts("Broadcast ratio IMU").back().substr(0, 22), "named on lines 7 and 8");
    // Under the table: the settings left as they are, the names given twice,
    // and the unknown names capped at five lines.
    EXPECT_TRUE(gui.find_containing("Not in the file, left as they are: Node id, ID assignment"));
    EXPECT_TRUE(gui.find(
        "Line 7 refused (imu_ratio = 1): named again on line 8: no value of imu_ratio is taken"));
    EXPECT_TRUE(gui.find("Line 10 refused (a = 1): no setting of that name on a GNSS node"));
    EXPECT_TRUE(gui.find("Line 14 refused (e = 1): no setting of that name on a GNSS node"));
    EXPECT_FALSE(gui.find_containing("Line 15 refused"));
    EXPECT_TRUE(gui.find("\u2026 and 2 more refused lines"));
}

TEST_F(CompareTable, TicksChooseWhatApplySelectedPutsIntoTheEdits) {
    open(sample_gnss(), kFile);
    ASSERT_TRUE(at(us::Setting::FusedRate).ticked);
    click_tick("Fused solution broadcast rate");  // untick
    EXPECT_FALSE(at(us::Setting::FusedRate).ticked);
    click_tick("GNSS fix broadcast ratio");  // the node's own value: may be ticked
    EXPECT_TRUE(at(us::Setting::GnssRatio).ticked);
    click_tick("Broadcast rate mag");  // refused: its box cannot be ticked
    EXPECT_FALSE(at(us::Setting::MagRate).ticked);
    EXPECT_EQ(edit, Config{sample_gnss()});  // nothing applied yet
    EXPECT_EQ(applied, 0);

    gui.click(text("Apply selected").centre(), drawer());
    draw();
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(edit, edited(sample_gnss(), [](auto& g) {
                  g.baro_rate = 10;
                  g.custom_fused_format = true;
              }));
    EXPECT_TRUE(
        gui.find("Applied 3 settings from the file to the edits; nothing is sent until you save"));
    // The edits' column shows the edits as they are now.
    EXPECT_EQ(row_texts("Broadcast rate baro"),
              (std::vector<std::string>{"Broadcast rate baro", "20", "10", "10"}));
}

TEST_F(CompareTable, AFileForTheOtherKindOfNodeShowsWhyAndNoTable) {
    open(sample_rx(), kFile);
    EXPECT_TRUE(gui.find_containing(
        "Nothing to compare: this file holds the settings of a GNSS node, and the connected node "
        "is a receiver node"));
    EXPECT_FALSE(gui.find("Apply selected"));
    EXPECT_FALSE(gui.find("In the file"));
    // Nothing differs in a file of the node's own settings: nothing to apply.
    open(sample_rx(), us::settings_text(sample_rx()));
    gui.click(text("Apply selected").centre(), drawer());
    EXPECT_EQ(applied, 0);
    EXPECT_EQ(edit, Config{sample_rx()});
}

}  // namespace
