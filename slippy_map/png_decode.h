// PNG → RGBA decoding for map tiles, run on the download worker.
//
// Thread-safe: decode_png keeps no state between calls, so any thread may call it.
#pragma once

#include <cstddef>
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

// The most memory libpng may take for one chunk it keeps: one tile's pixels.
inline constexpr std::size_t kMaxPngChunkBytes = 256u << 10;

// Decodes one map tile: any PNG colour type and bit depth becomes 8-bit RGBA.
// Only a complete, valid PNG of exactly kTileSize × kTileSize pixels is accepted;
// anything else (not a PNG, cut short, a bad checksum, missing rows, another size)
// gives nothing. The declared size is checked before any pixel memory is taken, so a
// header that claims gigapixels costs nothing; chunks a tile does not need (text, ICC
// profiles, anything unknown) are skipped unread, so none can inflate into gigabytes.
std::optional<RgbaImage> decode_png(std::span<const std::uint8_t> bytes);

}  // namespace slippy_map
