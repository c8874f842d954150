// The part of the screen that changed between two frames: the shapes compared as
// sets, and the shapes of real ImGui frames.
#include <gtest/gtest.h>
#include <imgui.h>

#include <string>
#include <vector>

#include "window/damage.h"
#include "window/present.h"

using window::Area;
using window::changed_area;
using window::Shape;

namespace {

TEST(ChangedArea, HoldsWhatOneFrameDrawsAndTheOtherDoesNot) {
    const Shape a{1, {0, 0, 10, 10}};
    const Shape b{2, {100, 100, 110, 120}};
    const Shape c{3, {50, 20, 60, 30}};
    const Shape b_moved{4, {102, 100, 112, 120}};
    struct Case {
        const char* what;
        std::vector<Shape> before, after;
        Area changed;
    };
    const Case cases[] = {
        {"the same shapes", {a, b, c}, {a, b, c}, {}},
        {"the same shapes in another order", {a, b, c}, {c, a, b}, {}},
        {"one moved: where it was and where it is",
         {a, b, c},
         {a, b_moved, c},
         {100, 100, 112, 120}},
        {"one added", {a, b}, {a, b, c}, {50, 20, 60, 30}},
        {"one gone", {a, b, c}, {a, c}, {100, 100, 110, 120}},
        {"one drawn twice, then once", {a, c, c}, {a, c}, {50, 20, 60, 30}},
        {"two apart: the rectangle holding both", {a, b}, {b, c, a, b_moved}, {50, 20, 112, 120}},
        {"from nothing", {}, {a, c}, {0, 0, 60, 30}},
        {"to nothing", {b}, {}, {100, 100, 110, 120}},
    };
    for (const auto& t : cases) {
        EXPECT_EQ(changed_area(t.before, t.after), t.changed) << t.what;
        EXPECT_EQ(changed_area(t.after, t.before), t.changed) << t.what << ", backwards";
    }
}

class FrameShapes : public testing::Test {
  protected:
    void SetUp() override {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(400, 300);
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    void TearDown() override { ImGui::DestroyContext(); }

    // A frame with two texts and a bar drawn partly outside the window's clip.
    std::vector<Shape> frame(const std::string& first, const std::string& second, float bar) {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 300));
        ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::SetCursorScreenPos(ImVec2(20, 20));
        ImGui::TextUnformatted(first.c_str());
        ImGui::SetCursorScreenPos(ImVec2(20, 200));
        ImGui::TextUnformatted(second.c_str());
        ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(bar, 100), ImVec2(bar + 30, 120),
                                                  IM_COL32(255, 0, 0, 255));
        ImGui::End();
        ImGui::Render();
        return window::shapes_of(*ImGui::GetDrawData());
    }
};

TEST_F(FrameShapes, ATextThatChangesIsTheChangedAreaAndTheRestStaysOut) {
    const auto before = frame("12.5", "static", 200);
    EXPECT_TRUE(changed_area(before, frame("12.5", "static", 200)).empty());

    const Area text = changed_area(before, frame("12.6", "static", 200));
    ASSERT_FALSE(text.empty());
    EXPECT_GE(text.x0, 20.0f);
    EXPECT_LE(text.x1, 60.0f);
    EXPECT_GE(text.y0, 20.0f);
    EXPECT_LE(text.y1, 40.0f);  // the other text, 180 points below, is not in it

    // The bar moved: where it was and where it is.
    const Area bar = changed_area(before, frame("12.5", "static", 240));
    EXPECT_EQ(bar, (Area{200, 100, 270, 120}));

    // A bar moved wholly outside the window is clipped away: only where it was.
    const Area gone = changed_area(before, frame("12.5", "static", 500));
    EXPECT_EQ(gone, (Area{200, 100, 230, 120}));
}

}  // namespace
