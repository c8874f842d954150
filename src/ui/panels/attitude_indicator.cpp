// Contents: the attitude indicator's colours and its painting.
#include "src/ui/panels/attitude_indicator.h"

#include <imgui.h>

#include <cmath>
#include <cstddef>
#include <string>

#include "src/ui/logic/format.h"
#include "src/ui/logic/instruments.h"
#include "src/ui/panels/instrument_paint.h"
#include "src/ui/panels/rows.h"

namespace ui {

namespace {

using ui_format::Rgb;
using namespace instrument_paint;  // kMarks: the pitch ladder, the roll scale and the case
namespace ins = ui_instruments;

constexpr Rgb kSky{58, 116, 190};
constexpr Rgb kGround{136, 88, 44};

}  // namespace

void attitude_indicator(float pitch, float roll, float size) {
    const ImVec2 p0 = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(size, size));
    const float half = size * 0.5f;
    const ins::Vec2 c{p0.x + half, p0.y + half};
    const ImVec2 p1(p0.x + size, p0.y + size);
    const ins::Attitude a = ins::attitude(pitch, roll, c, half);

    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PushClipRect(p0, p1, true);
    dl->AddRectFilled(p0, p1, u32(kSky));
    if (a.ground_count >= 3) {
        ImVec2 ground[8];
        for (int i = 0; i < a.ground_count; ++i) ground[i] = im(a.ground[static_cast<size_t>(i)]);
        dl->AddConvexPolyFilled(ground, a.ground_count, u32(kGround));
    }
    if (a.horizon_visible) {
        dl->AddLine(im(a.horizon.a), im(a.horizon.b), u32(ui_format::kWhite), 2.0f);
    }
    for (int i = 0; i < a.rung_count; ++i) {
        const ins::Rung& r = a.rungs[static_cast<size_t>(i)];
        dl->AddLine(im(r.line.a), im(r.line.b), u32(kMarks), 1.0f);
        if (r.degrees % 10 == 0) {
            const ImVec2 at(r.line.b.x + 10.0f, r.line.b.y);
            text_centred_at(dl, at, std::to_string(std::abs(r.degrees)), kMarks);
        }
    }
    for (const float bank : ins::kRollMarks) {
        const ins::Segment m = ins::roll_mark(bank, c, half);
        dl->AddLine(im(m.a), im(m.b), u32(kMarks), 1.5f);
    }
    if (a.horizon_visible || a.ground_count > 0) {
        dl->AddTriangleFilled(im(a.roll_pointer[0]), im(a.roll_pointer[1]), im(a.roll_pointer[2]),
                              u32(ui_format::kGold));
    }
    // The aircraft, fixed to the case: two wings and the nose.
    const float w = 0.42f * half, gap = 0.14f * half;
    const ImU32 gold = u32(ui_format::kGold);
    dl->AddLine(ImVec2(c.x - w, c.y), ImVec2(c.x - gap, c.y), gold, 3.0f);
    dl->AddLine(ImVec2(c.x + gap, c.y), ImVec2(c.x + w, c.y), gold, 3.0f);
    dl->AddCircleFilled(ImVec2(c.x, c.y), 3.0f, gold);
    dl->PopClipRect();
    dl->AddRect(p0, p1, u32(kMarks));
}

}  // namespace ui
