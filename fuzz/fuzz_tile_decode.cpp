// libFuzzer target: map tile decoding fed arbitrary bytes, as a hostile tile server
// could send them. Run with -malloc_limit_mb=1: a header that claims a huge image,
// or a chunk that inflates to gigabytes, must not cost more than about one tile.
//
// Each input is decoded as it is and, when it is laid out as PNG chunks, once more
// with every chunk's checksum corrected, so mutations reach past the checksum checks
// into the image data.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "slippy_map/png_decode.h"
#include "slippy_map/tile_math.h"

namespace {

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

void decode(std::span<const std::uint8_t> bytes) {
    const auto image = slippy_map::decode_png(bytes);
    if (!image) return;
    check(image->width == slippy_map::kTileSize && image->height == slippy_map::kTileSize,
          "only tile-sized images are accepted");
    check(image->pixels.size() ==
              static_cast<std::size_t>(slippy_map::kTileSize) * slippy_map::kTileSize * 4,
          "RGBA pixels for every row");
}

std::uint32_t read_be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

// The input with each chunk's CRC recomputed; false if nothing needed fixing.
bool fix_checksums(std::vector<std::uint8_t>& png) {
    bool changed = false;
    std::size_t pos = 8;  // after the signature
    while (png.size() - pos >= 12) {
        const std::uint32_t length = read_be32(&png[pos]);
        if (length > png.size() - pos - 12) break;
        std::uint8_t* kind_and_data = &png[pos + 4];
        const auto crc = static_cast<std::uint32_t>(crc32(0L, kind_and_data, length + 4));
        std::uint8_t* stored = kind_and_data + 4 + length;
        if (read_be32(stored) != crc) {
            stored[0] = static_cast<std::uint8_t>(crc >> 24);
            stored[1] = static_cast<std::uint8_t>(crc >> 16);
            stored[2] = static_cast<std::uint8_t>(crc >> 8);
            stored[3] = static_cast<std::uint8_t>(crc);
            changed = true;
        }
        pos += 12 + length;
    }
    return changed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    decode({data, size});
    if (size > 8) {
        std::vector<std::uint8_t> fixed(data, data + size);
        if (fix_checksums(fixed)) decode(fixed);
    }
    return 0;
}
