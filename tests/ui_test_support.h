// A headless ImGui for panel tests: no window, no GL. Frames are built and
// their draw lists read back as positioned, coloured texts; input is fed
// through ImGuiIO across frames, as a user would produce it.
#pragma once

#include <imgui.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/ui/logic/format.h"
#include "window/gui_context.h"

namespace ui_test {

// A run of glyphs drawn by one text call on one line.
struct ScreenText {
    std::string text;
    ImVec2 min;
    ImVec2 max;
    float pen_start = 0.0f;  // where the text's layout begins and ends, bearings included
    float pen_end = 0.0f;
    ImU32 colour = 0;
    const ImFont* font = nullptr;
    ImVec2 centre() const { return ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f); }
};

ImU32 packed(ui_format::Rgb rgb);

class HeadlessGui {
  public:
    // The real fonts (fontconfig), shared by every instance; display 900 × 2400 so
    // that the longest panel fits without scrolling.
    HeadlessGui();
    ~HeadlessGui();
    HeadlessGui(const HeadlessGui&) = delete;
    HeadlessGui& operator=(const HeadlessGui&) = delete;

    const GuiContext& ctx() const { return ctx_; }

    // One frame drawing `draw`; input prepared by the calls below is consumed by it.
    void frame(const std::function<void()>& draw);
    // The text ImGui's logging captured in the last frame.
    const std::string& log() const { return log_; }
    // The texts of the last frame, in drawing order.
    const std::vector<ScreenText>& texts() const { return texts_; }
    std::vector<std::string> strings() const;
    // The first text exactly equal to `s`, or the first one containing it.
    std::optional<ScreenText> find(std::string_view s) const;
    std::optional<ScreenText> find_containing(std::string_view s) const;
    int count(std::string_view s) const;

    // A left click at `pos`: hover, press, release, one frame each.
    void click(ImVec2 pos, const std::function<void()>& draw);
    // Clicks the entry 30 points right of the label that contains `label`, selects
    // its text and types `typed` in one go (an empty text deletes the selection).
    // False when no such label is on screen.
    bool type_into_entry(std::string_view label, std::string_view typed,
                         const std::function<void()>& draw);

    ImFont* body_font() const;
    // The clipboard as the panels see it (ImGui's own logging aside).
    static std::string& clipboard();

  private:
    void press_key(int key, bool ctrl, const std::function<void()>& draw);
    void read_draw_data();

    ImGuiContext* context_ = nullptr;
    GuiContext ctx_;
    std::string log_;
    std::vector<ScreenText> texts_;
};

}  // namespace ui_test
