/*
 * Runs panels in an ImGui context without a window and turns what they draw back into text. Each
 * frame starts ImGui's log, calls the panel, ends the log, renders, and then matches the vertices
 * against the font atlas to rebuild runs of text with position and colour. Clicks and typing set
 * the input state and run several such frames, so a search afterwards sees the result of the last
 * one. The font atlas and the clipboard are shared by all instances, while the context, log and
 * texts belong to each.
 */
#include "tests/ui_test_support.h"

#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "tests/utf8.h"
#include "window/fonts.h"

namespace ui_test {

namespace {

struct SharedFonts {
    ImFontAtlas atlas;
    window::Fonts fonts;
    // Where each glyph sits in the atlas: how draw lists are read back as text.
    std::map<std::pair<float, float>, std::pair<const ImFont*, const ImFontGlyph*>> glyphs;

    // Fonts must be added first: asking for the texture builds the atlas, which fills in the
    // glyphs and their texture positions. The pixels themselves are not used. The map points into
    // the atlas, so the atlas must not be rebuilt afterwards.
    SharedFonts() {
        fonts = window::load_fonts(atlas);
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        atlas.GetTexDataAsRGBA32(&pixels, &w, &h);
        for (const ImFont* font : atlas.Fonts) {
            for (const ImFontGlyph& g : font->Glyphs) {
                if (g.Visible) glyphs[{g.U0, g.V0}] = {font, &g};
            }
        }
    }
};

// ImGui's logging hands the captured text to the clipboard hook when the
// window ends; the internal log buffer itself is not reachable (this ImGui's
// internal layout is private). So the last text set in a frame is the log, and
// one set before it is what a panel put on the clipboard.
std::vector<std::string> g_clipboard_sets;
// Kept from frame to frame and across instances, so a test that depends on its content has to set
// it first.
std::string g_user_clipboard;

SharedFonts& shared_fonts() {
    static SharedFonts* fonts = new SharedFonts();  // lives for the whole test program
    return *fonts;
}

// Exact comparison of floats works because text drawing copies the glyph's stored coordinates into
// the vertices without computing on them.
bool same_uv(const ImVec2& a, float u, float v) { return a.x == u && a.y == v; }

}  // namespace

ImU32 packed(ui_format::Rgb rgb) { return IM_COL32(rgb.r, rgb.g, rgb.b, 255); }

HeadlessGui::HeadlessGui() {
    SharedFonts& shared = shared_fonts();
    context_ = ImGui::CreateContext(&shared.atlas);
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = ImVec2(900.0f, 2400.0f);
    // A fixed time step keeps anything timed in ImGui independent of how fast the test runs.
    io.DeltaTime = 1.0f / 60.0f;
    // Maps each key to its own number, so that press_key can index KeysDown with an ImGuiKey value
    // directly.
    for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = k;
    io.SetClipboardTextFn = [](void*, const char* text) { g_clipboard_sets.emplace_back(text); };
    io.GetClipboardTextFn = [](void*) { return g_user_clipboard.c_str(); };
    ImGui::StyleColorsDark();
    ctx_.heading_font = shared.fonts.heading;
    ctx_.marker_font = shared.fonts.marker;
    ctx_.request_repaint = [] {};
}

// The atlas was handed to the context from outside, so it survives this and serves the next
// instance.
HeadlessGui::~HeadlessGui() { ImGui::DestroyContext(context_); }

ImFont* HeadlessGui::body_font() const { return shared_fonts().fonts.body; }

std::string& HeadlessGui::clipboard() { return g_user_clipboard; }

void HeadlessGui::frame(const std::function<void()>& draw) {
    ImGui::SetCurrentContext(context_);
    ImGui::NewFrame();
    // Cleared before the log starts, so that the list holds this frame's texts only.
    g_clipboard_sets.clear();
    ImGui::LogToClipboard();
    draw();
    ImGui::LogFinish();
    log_.clear();
    if (!g_clipboard_sets.empty()) {
        // With a panel's copy "a" and then the log in the list, the log is taken off the end and
        // "a" becomes the clipboard. In a frame without a copy, the clipboard keeps its earlier
        // text.
        log_ = g_clipboard_sets.back();
        g_clipboard_sets.pop_back();
    }
    if (!g_clipboard_sets.empty()) g_user_clipboard = g_clipboard_sets.back();
    ImGui::Render();
    read_draw_data();
}

void HeadlessGui::read_draw_data() {
    const auto& glyphs = shared_fonts().glyphs;
    texts_.clear();
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImDrawList* list = data->CmdLists[l];
        const ImDrawVert* v = list->VtxBuffer.Data;
        const int n = list->VtxBuffer.Size;
        bool open = false;
        ScreenText cur;
        float pen_x = 0.0f, pen_y = 0.0f;  // where the next glyph of the run would start
        auto close = [&] {
            if (open) texts_.push_back(cur);
            open = false;
        };
        // Steps four vertices past a glyph but only one past anything else, since other shapes may
        // have any number of vertices and the next glyph can start at any offset.
        for (int i = 0; i + 3 < n;) {
            const auto it = glyphs.find({v[i].uv.x, v[i].uv.y});
            const bool is_glyph =
                it != glyphs.end() && same_uv(v[i + 1].uv, it->second.second->U1, v[i].uv.y) &&
                same_uv(v[i + 2].uv, it->second.second->U1, it->second.second->V1) &&
                same_uv(v[i + 3].uv, v[i].uv.x, it->second.second->V1);
            if (!is_glyph) {
                close();
                ++i;
                continue;
            }
            const ImFont* font = it->second.first;
            const ImFontGlyph* g = it->second.second;
            // Takes the glyph's own offset off the corner to get the pen position: a corner at 101
            // with X0 of 1 means the pen stood at 100.
            const float x = v[i].pos.x - g->X0;
            const float y = v[i].pos.y - g->Y0;
            bool joined = false;
            if (open && font == cur.font && std::fabs(y - pen_y) < 0.5f) {
                // Spaces draw nothing: a gap of one space advance is a space in the
                // text. (The panels never put two spaces in a row, and their own
                // gaps between texts are never one space wide.)
                const float gap = x - pen_x;
                const float space = font->FindGlyph(' ')->AdvanceX;
                // If the last glyph left the pen at 108 and a space is 4 wide, a glyph at 108
                // continues the word, one at 112 adds a space first, and other gaps start a new
                // text.
                if (std::fabs(gap) < 0.01f) {
                    joined = true;
                } else if (std::fabs(gap - space) < 0.01f) {
                    cur.text += ' ';
                    joined = true;
                }
            }
            if (!joined) {
                close();
                open = true;
                cur = ScreenText{};
                cur.font = font;
                // The first glyph gives the run its colour; colour plays no part in joining.
                cur.colour = v[i].col;
                cur.min = v[i].pos;
                cur.max = v[i + 2].pos;
                cur.pen_start = x;
            }
            append_utf8(cur.text, g->Codepoint);
            cur.min = ImVec2(std::min(cur.min.x, v[i].pos.x), std::min(cur.min.y, v[i].pos.y));
            cur.max =
                ImVec2(std::max(cur.max.x, v[i + 2].pos.x), std::max(cur.max.y, v[i + 2].pos.y));
            pen_x = x + g->AdvanceX;
            pen_y = y;
            cur.pen_end = pen_x;
            i += 4;
        }
        // Ends the open run with its draw list, so that texts of two lists are never joined.
        close();
    }
}

std::vector<std::string> HeadlessGui::strings() const {
    std::vector<std::string> out;
    for (const ScreenText& t : texts_) out.push_back(t.text);
    return out;
}

std::optional<ScreenText> HeadlessGui::find(std::string_view s) const {
    for (const ScreenText& t : texts_) {
        if (t.text == s) return t;
    }
    return std::nullopt;
}

std::optional<ScreenText> HeadlessGui::find_containing(std::string_view s) const {
    for (const ScreenText& t : texts_) {
        if (t.text.find(s) != std::string::npos) return t;
    }
    return std::nullopt;
}

int HeadlessGui::count(std::string_view s) const {
    int n = 0;
    for (const ScreenText& t : texts_) n += t.text == s ? 1 : 0;
    return n;
}

// The first frame, with the button up, lets the item under the mouse become hovered before the
// press.
void HeadlessGui::click(ImVec2 pos, const std::function<void()>& draw) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = pos;
    io.MouseDown[0] = false;
    frame(draw);
    io.MouseDown[0] = true;
    frame(draw);
    io.MouseDown[0] = false;
    frame(draw);
}

void HeadlessGui::press_key(int key, bool ctrl, const std::function<void()>& draw) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyCtrl = ctrl;
    io.KeysDown[key] = true;
    frame(draw);
    io.KeysDown[key] = false;
    io.KeyCtrl = false;
    frame(draw);
}

bool HeadlessGui::type_into_entry(std::string_view label, std::string_view typed,
                                  const std::function<void()>& draw) {
    frame(draw);
    // A label ending at x = 200 puts the click at 250, the middle of an entry from 230 to 270.
    const auto l = find_containing(label);
    if (!l) return false;
    // The entry is 40 wide and starts 30 points after the label.
    click(ImVec2(l->max.x + 30.0f + 20.0f, l->centre().y), draw);
    // Selects the old text, so that typing replaces it.
    press_key(ImGuiKey_A, true, draw);
    if (typed.empty()) {
        press_key(ImGuiKey_Backspace, false, draw);
    } else {
        ImGui::GetIO().AddInputCharactersUTF8(std::string(typed).c_str());
        frame(draw);
    }
    frame(draw);
    return true;
}

}  // namespace ui_test
