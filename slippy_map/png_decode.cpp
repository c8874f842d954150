#include "slippy_map/png_decode.h"

#include <png.h>

#include <cstring>

namespace slippy_map {

std::optional<RgbaImage> decode_png(std::span<const std::uint8_t> bytes, int max_side) {
    // The simplified API reports errors through return values instead of longjmp,
    // which keeps C++ destructors safe.
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (bytes.empty() || !png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        png_image_free(&image);
        return std::nullopt;
    }
    if (image.width == 0 || image.height == 0 || image.width > static_cast<png_uint_32>(max_side) ||
        image.height > static_cast<png_uint_32>(max_side)) {
        png_image_free(&image);
        return std::nullopt;
    }
    image.format = PNG_FORMAT_RGBA;
    RgbaImage out;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    // A truncated stream can still end in a warning rather than an error; a tile
    // with missing rows is worse than no tile.
    if (image.warning_or_error & PNG_IMAGE_ERROR) return std::nullopt;
    return out;
}

}  // namespace slippy_map
