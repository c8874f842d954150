// The path entry the window asks in when no desktop file chooser answers,
// drawn headless: typing a path and clicking a button, as a user would.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "src/ui/panels/file_entry.h"
#include "tests/ui_test_support.h"

namespace {

namespace fs = std::filesystem;
using Step = ui::FileEntry::Step;

// The window's text can only be searched after a frame has been drawn, so each case draws once,
// types if it has something to type, clicks, and then looks at the result.
TEST(FileEntry, TakesTheSuggestionOrATypedPathAndSaysWhyNot) {
    char name[] = "/tmp/nodeward-entry-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    const std::string dir = name;
    fs::create_directories(dir + "/runs");
    const std::string suggested = dir + "/runs/nodeward-2026-12-16-153012.pcap";
    struct Case {
        const char* what;
        std::string typed;  // empty: the suggestion left as it is
        const char* button;
        Step step;
        std::string path;
        const char* error;  // a line under the buttons, or null
    };
    // The cancelled case has a path in a missing folder too, which shows that Cancel does not
    // check what was typed.
    const Case cases[] = {
        {"the suggestion", "", "OK", Step::Accepted, suggested, nullptr},
        {"a path typed over it", dir + "/runs/mine.pcap", "OK", Step::Accepted,
         dir + "/runs/mine.pcap", nullptr},
        {"a folder that does not exist", dir + "/gone/mine.pcap", "OK", Step::Editing, "",
         "does not exist"},
        {"cancelled", dir + "/gone/mine.pcap", "Cancel", Step::Cancelled, "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new window and a new entry for each case, so no typed text carries over.
        ui_test::HeadlessGui gui;
        ui::FileEntry entry(suggested, chooser::Purpose::Save);
        Step step = Step::Editing;
        const auto draw = [&] {
            ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
            ImGui::SetNextWindowSize(ImVec2(800.0f, 200.0f));
            ImGui::Begin("Record to");
            const Step s = entry.draw();
            // Keeps the last answer that ended the entry: the helpers below are given this lambda
            // to draw with, and a later frame that reports Editing must not wipe it out.
            if (s != Step::Editing) step = s;
            ImGui::End();
        };
        gui.frame(draw);
        EXPECT_TRUE(gui.find(suggested)) << "prefilled";
        if (!c.typed.empty()) {
            ASSERT_TRUE(gui.type_into_entry("File", c.typed, draw));
        }
        const auto button = gui.find(c.button);
        // Stops here when the button is not on the screen, as the next line dereferences the
        // result.
        ASSERT_TRUE(button);
        gui.click(button->centre(), draw);
        EXPECT_EQ(step, c.step);
        // The path counts only once accepted; the empty ones in the other cases are not compared.
        if (c.step == Step::Accepted) {
            EXPECT_EQ(entry.path(), c.path);
        }
        if (c.error != nullptr) {
            EXPECT_TRUE(gui.find_containing(c.error)) << ::testing::PrintToString(gui.strings());
        }
    }
    fs::remove_all(dir);
}

}  // namespace
