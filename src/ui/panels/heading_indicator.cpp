// Contents: the heading indicator's colours and its painting.
#include "src/ui/panels/heading_indicator.h"

#include <imgui.h>

#include "src/ui/logic/format.h"
#include "src/ui/logic/instruments.h"
#include "src/ui/panels/instrument_paint.h"
#include "src/ui/panels/rows.h"

namespace ui {

namespace {

using ui_format::Rgb;
using namespace instrument_paint;  // kMarks: the card's ticks, letters and rim
namespace ins = ui_instruments;

// The card's face.
constexpr Rgb kCard{32, 36, 44};

}  // namespace

void heading_indicator(float yaw, float size) {
    const ImVec2 p0 = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(size, size));
    const float radius = size * 0.5f - 1.0f;
    const ins::Vec2 c{p0.x + size * 0.5f, p0.y + size * 0.5f};
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddCircleFilled(im(c), radius, u32(kCard), 48);
    dl->AddCircle(im(c), radius, u32(kMarks), 48);
    for (const ins::HeadingMark& m : ins::heading_card(ins::heading_of(yaw), c, radius)) {
        dl->AddLine(im(m.tick.a), im(m.tick.b), u32(kMarks), m.label.empty() ? 1.0f : 2.0f);
        if (!m.label.empty()) {
            text_centred_at(dl, im(m.label_at), m.label,
                            m.label == "N" ? ui_format::kLightRed : kMarks);
        }
    }
    // The lubber line at the top, and the node in the middle, nose up.
    const ImU32 gold = u32(ui_format::kGold);
    dl->AddTriangleFilled(ImVec2(c.x, c.y - radius + 14.0f),
                          ImVec2(c.x - 6.0f, c.y - radius - 1.0f),
                          ImVec2(c.x + 6.0f, c.y - radius - 1.0f), gold);
    dl->AddLine(ImVec2(c.x, c.y - 18.0f), ImVec2(c.x, c.y + 14.0f), gold, 3.0f);
    dl->AddLine(ImVec2(c.x - 14.0f, c.y - 2.0f), ImVec2(c.x + 14.0f, c.y - 2.0f), gold, 3.0f);
    dl->AddLine(ImVec2(c.x - 6.0f, c.y + 12.0f), ImVec2(c.x + 6.0f, c.y + 12.0f), gold, 2.0f);
}

}  // namespace ui
