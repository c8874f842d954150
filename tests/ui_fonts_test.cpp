// The window's fonts: every character of every text the program can draw is in
// the atlas (none falls back to '?'), each font holds only what it draws, and
// the fonts stay usable once the atlas's CPU copy is freed.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cctype>
#include <cfloat>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/utf8.h"
#include "window/fonts.h"
#include "window/gui_context.h"

namespace {

namespace fs = std::filesystem;

uint32_t hex_value(const std::string& s, size_t& i, size_t max_digits) {
    uint32_t v = 0;
    for (size_t n = 0;
         n < max_digits && i < s.size() && std::isxdigit(static_cast<unsigned char>(s[i]));
         ++n, ++i) {
        v = v * 16 + static_cast<uint32_t>(std::stoi(std::string(1, s[i]), nullptr, 16));
    }
    return v;
}

// The string literals of a C++ source, escapes resolved, as bytes (UTF-8).
// Comments and character literals are skipped; raw strings are taken as they are.
std::vector<std::string> string_literals(const std::string& src) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < src.size()) {
        if (src.compare(i, 2, "//") == 0) {
            i = src.find('\n', i);
            if (i == std::string::npos) break;
        } else if (src.compare(i, 2, "/*") == 0) {
            i = src.find("*/", i + 2);
            if (i == std::string::npos) break;
            i += 2;
        } else if (src[i] == '\'') {
            // A character literal, or a digit separator (1'000): skip to the closing quote
            // only when it is one.
            const bool digit = i > 0 && std::isxdigit(static_cast<unsigned char>(src[i - 1]));
            ++i;
            if (!digit) {
                while (i < src.size() && src[i] != '\'') i += src[i] == '\\' ? 2 : 1;
                ++i;
            }
        } else if (src[i] == 'R' && i + 1 < src.size() && src[i + 1] == '"' &&
                   (i == 0 || !std::isalnum(static_cast<unsigned char>(src[i - 1])) ||
                    src[i - 1] == '8')) {
            const size_t open = src.find('(', i + 2);
            const std::string delim = ")" + src.substr(i + 2, open - i - 2) + "\"";
            const size_t close = src.find(delim, open);
            out.push_back(src.substr(open + 1, close - open - 1));
            i = close + delim.size();
        } else if (src[i] == '"') {
            std::string s;
            ++i;
            while (i < src.size() && src[i] != '"') {
                if (src[i] != '\\') {
                    s += src[i++];
                    continue;
                }
                ++i;
                const char c = src[i];
                if (c == 'x') {
                    ++i;
                    s += static_cast<char>(hex_value(src, i, 2));
                } else if (c == 'u') {
                    ++i;
                    append_utf8(s, hex_value(src, i, 4));
                } else if (c == 'U') {
                    ++i;
                    append_utf8(s, hex_value(src, i, 8));
                } else if (c >= '0' && c <= '7') {
                    uint32_t v = 0;
                    for (int n = 0; n < 3 && src[i] >= '0' && src[i] <= '7'; ++n, ++i)
                        v = v * 8 + static_cast<uint32_t>(src[i] - '0');
                    s += static_cast<char>(v);
                } else {
                    s += '\n';  // \n, \t, \", \\ and the like: none is a glyph to check
                    ++i;
                }
            }
            ++i;
            out.push_back(s);
        } else {
            ++i;
        }
    }
    return out;
}

// The code points of UTF-8 text; bytes that are not UTF-8 are left out (some
// literals are binary test data, not text).
std::vector<uint32_t> code_points(const std::string& s) {
    std::vector<uint32_t> cps;
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
        if (extra < 0 || i + static_cast<size_t>(extra) >= s.size()) {
            ++i;
            continue;
        }
        uint32_t cp = extra == 0 ? b : b & (0x3F >> extra);
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            const auto c = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
            if ((c & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (!ok) {
            ++i;
            continue;
        }
        cps.push_back(cp);
        i += static_cast<size_t>(extra) + 1;
    }
    return cps;
}

// Every character outside ASCII in the string literals of the sources the window
// draws texts from, with one file it appears in.
std::map<uint32_t, std::string> characters_in_sources() {
    std::map<uint32_t, std::string> found;
    const fs::path root = NODEWARD_SOURCE_DIR;
    for (const char* dir : {"src", "slippy_map", "shared", "usb_messages", "window"}) {
        for (const auto& entry : fs::recursive_directory_iterator(root / dir)) {
            const auto ext = entry.path().extension();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream buf;
            buf << in.rdbuf();
            for (const std::string& literal : string_literals(buf.str())) {
                for (uint32_t cp : code_points(literal)) {
                    if (cp >= 0x80) found.emplace(cp, entry.path().lexically_relative(root));
                }
            }
        }
    }
    return found;
}

// Characters of literals that are never drawn: the byte-order mark that
// reading a settings file strips.
bool never_drawn(uint32_t cp) { return cp == 0xFEFF; }

// The characters only the body font has (Symbola's, merged into it).
bool body_only(uint32_t cp) { return cp == 0x2639 || cp == 0x2795 || cp == 0x2796; }

class Fonts : public ::testing::TestWithParam<float> {
  protected:
    void SetUp() override {
        ctx_ = ImGui::CreateContext();
        fonts_ = window::load_fonts(*ImGui::GetIO().Fonts, GetParam());
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        ImGui::GetIO().Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
        ASSERT_NE(pixels, nullptr);
    }
    void TearDown() override { ImGui::DestroyContext(ctx_); }

    ImGuiContext* ctx_ = nullptr;
    window::Fonts fonts_;
};

TEST_P(Fonts, EveryCharacterOfEveryTextIsInTheAtlas) {
    ASSERT_TRUE(fonts_.text_font_found) << "DejaVu Sans is not installed";
    ASSERT_TRUE(fonts_.symbol_font_found) << "Symbola is not installed";
    // Texts from outside the sources (numbers, paths, port names) are printable ASCII.
    for (uint32_t cp = 0x20; cp < 0x7F; ++cp) {
        EXPECT_NE(fonts_.body->FindGlyphNoFallback(static_cast<ImWchar>(cp)), nullptr) << cp;
        EXPECT_NE(fonts_.heading->FindGlyphNoFallback(static_cast<ImWchar>(cp)), nullptr) << cp;
    }
    const auto found = characters_in_sources();
    // The scan does see the texts: the degree sign and the symbols are among them.
    for (uint32_t cp : {0x00B0u, 0x2639u, 0x2795u, 0x2796u, window::kMarkerGlyph})
        EXPECT_TRUE(found.count(cp)) << std::hex << cp;
    for (const auto& [cp, file] : found) {
        if (cp == window::kMarkerGlyph) continue;  // the marker font's alone
        if (never_drawn(cp)) continue;
        ASSERT_LE(cp, 0xFFFFu) << file;
        const auto c = static_cast<ImWchar>(cp);
        EXPECT_NE(fonts_.body->FindGlyphNoFallback(c), nullptr)
            << "U+" << std::hex << cp << " of " << file << " is not in the body font";
        if (!body_only(cp)) {
            EXPECT_NE(fonts_.heading->FindGlyphNoFallback(c), nullptr)
                << "U+" << std::hex << cp << " of " << file << " is not in the heading font";
        }
    }
    const ImFontGlyph* marker =
        fonts_.marker->FindGlyphNoFallback(static_cast<ImWchar>(window::kMarkerGlyph));
    ASSERT_NE(marker, nullptr);
    EXPECT_TRUE(marker->Visible);
}

TEST_P(Fonts, EachFontHoldsOnlyWhatItDraws) {
    ASSERT_TRUE(fonts_.text_font_found && fonts_.symbol_font_found);
    // The lookup tables reach the highest character of each font: the body's ➖,
    // the headings' punctuation block, the marker's ⬉.
    EXPECT_EQ(fonts_.body->IndexLookup.Size, 0x2796 + 1);
    EXPECT_EQ(fonts_.heading->IndexLookup.Size, 0x206F + 1);
    EXPECT_EQ(fonts_.marker->IndexLookup.Size, static_cast<int>(window::kMarkerGlyph) + 1);
    // The marker's text part gives it DejaVu Sans's line box, and no letters.
    EXPECT_EQ(fonts_.marker->FindGlyphNoFallback('A'), nullptr);
    EXPECT_EQ(fonts_.heading->FindGlyphNoFallback(0x2795), nullptr);
    // One copy of each font file, owned once.
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    std::map<void*, int> owners;
    for (const ImFontConfig& cfg : atlas.ConfigData)
        owners[cfg.FontData] += cfg.FontDataOwnedByAtlas;
    EXPECT_EQ(owners.size(), 2u);
    for (const auto& [data, count] : owners) EXPECT_EQ(count, 1);
}

TEST_P(Fonts, TextMeasuresTheSameOnceTheSourcesAreFreed) {
    ImGuiIO& io = ImGui::GetIO();
    const char* text = "Calibration error; try again \xE2\x98\xB9 12.5\xC2\xB0";
    const ImVec2 before = fonts_.body->CalcTextSizeA(fonts_.body->FontSize, FLT_MAX, 0.0f, text);
    window::release_font_sources(*io.Fonts);
    EXPECT_EQ(io.Fonts->TexPixelsAlpha8, nullptr);
    EXPECT_EQ(io.Fonts->TexPixelsRGBA32, nullptr);
    EXPECT_TRUE(io.Fonts->ConfigData.empty());
    EXPECT_TRUE(io.Fonts->IsBuilt());
    const ImVec2 after = fonts_.body->CalcTextSizeA(fonts_.body->FontSize, FLT_MAX, 0.0f, text);
    EXPECT_EQ(before.x, after.x);
    EXPECT_EQ(before.y, after.y);
}

INSTANTIATE_TEST_SUITE_P(Scales, Fonts, ::testing::Values(1.0f, 2.0f));

}  // namespace
