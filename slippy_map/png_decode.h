// PNG → RGBA decoding for map tiles, run on the download worker.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace slippy_map {

struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * 4 bytes, rows top to bottom
};

// Any PNG colour type becomes 8-bit RGBA. Returns nothing for a body that is not a
// complete PNG, or one larger than `max_side` pixels on a side (a tile server never
// sends those; a hostile one could ask for gigabytes).
std::optional<RgbaImage> decode_png(std::span<const std::uint8_t> bytes, int max_side = 1024);

}  // namespace slippy_map
