// What changed between two frames, as a rectangle of the screen: the shell draws
// and shows only that part where the GL driver lets it. Pure: no ImGui, no GL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace window {

// A rectangle in ImGui's display coordinates; empty unless x1 > x0 and y1 > y0.
struct Area {
    float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
    bool empty() const { return !(x1 > x0 && y1 > y0); }
    friend bool operator==(const Area&, const Area&) = default;
};

// One triangle of a frame: a digest of how it looks (its vertices, clip
// rectangle and texture) and the part of the screen it can touch.
struct Shape {
    std::uint64_t look = 0;
    Area box;
};

// The smallest rectangle holding every shape that one frame draws and the other
// does not, counting repeats (a shape drawn twice in one frame and once in the
// other counts once as changed). Empty when both draw the same shapes.
Area changed_area(std::span<const Shape> before, std::span<const Shape> after);

// The smallest rectangle holding both (an empty one adds nothing).
Area joined(const Area& a, const Area& b);

// Folds `size` bytes into the digest `h` (FNV-1a, eight bytes at a time).
std::uint64_t fold(std::uint64_t h, const void* data, std::size_t size);
inline constexpr std::uint64_t kFoldSeed = 0xcbf29ce484222325ULL;

}  // namespace window
