// What the attitude and heading indicators share on a draw list: the colour
// of their marks, and ui_instruments' points and the panels' colours in
// ImGui's own types. Main thread, inside an ImGui frame.
#pragma once

#include <imgui.h>

#include "src/ui/logic/format.h"
#include "src/ui/logic/instruments.h"

namespace ui::instrument_paint {

// Scales, ticks, letters and the case: one colour, so the two read as a pair.
inline constexpr ui_format::Rgb kMarks{225, 225, 225};

inline ImU32 u32(ui_format::Rgb rgb) { return IM_COL32(rgb.r, rgb.g, rgb.b, 255); }
inline ImVec2 im(ui_instruments::Vec2 v) { return ImVec2(v.x, v.y); }

}  // namespace ui::instrument_paint
