/*
 * Finds the part of the screen that differs between two frames by pairing off shapes with equal
 * digests and joining the boxes of those left over. A digest can be built up over several calls of
 * fold, each taking the last result as h.
 */
#include "window/damage.h"

#include <algorithm>
#include <cstring>

namespace window {

Area joined(const Area& a, const Area& b) {
    // A default Area is all zeros; without these checks it would stretch the result to the corner
    // at 0, 0.
    if (a.empty()) return b;
    if (b.empty()) return a;
    return Area{std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1),
                std::max(a.y1, b.y1)};
}

std::uint64_t fold(std::uint64_t h, const void* data, std::size_t size) {
    constexpr std::uint64_t kPrime = 0x100000001b3ULL;
    const auto* p = static_cast<const unsigned char*>(data);
    for (; size >= 8; size -= 8, p += 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        h = (h ^ word) * kPrime;
    }
    for (; size > 0; --size, ++p) h = (h ^ *p) * kPrime;
    return h;
}

Area changed_area(std::span<const Shape> before, std::span<const Shape> after) {
    auto sorted = [](std::span<const Shape> shapes) {
        std::vector<Shape> out(shapes.begin(), shapes.end());
        std::sort(out.begin(), out.end(),
                  [](const Shape& a, const Shape& b) { return a.look < b.look; });
        return out;
    };
    const std::vector<Shape> a = sorted(before);
    const std::vector<Shape> b = sorted(after);
    Area changed;
    std::size_t i = 0, j = 0;
    // Looks 5, 5, 9 against 5, 9: the first 5s pair off, the second 5 is below 9 so its box counts
    // as changed, then the 9s pair off.
    while (i < a.size() || j < b.size()) {
        if (j == b.size() || (i < a.size() && a[i].look < b[j].look)) {
            changed = joined(changed, a[i++].box);
        } else if (i == a.size() || b[j].look < a[i].look) {
            changed = joined(changed, b[j++].box);
        } else {
            ++i;
            ++j;
        }
    }
    return changed;
}

}  // namespace window
