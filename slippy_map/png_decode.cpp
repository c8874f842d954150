#include "slippy_map/png_decode.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

#include "slippy_map/tile_math.h"

namespace slippy_map {
namespace {

constexpr std::size_t kSignatureBytes = 8;
constexpr std::size_t kRgbaRowBytes = static_cast<std::size_t>(kTileSize) * 4;
// Ancillary chunks libpng may keep at once; a hostile file may send thousands.
constexpr png_uint_32 kMaxCachedChunks = 16;

struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos;
};

void read_input(png_structp png, png_bytep out, std::size_t n) {
    auto* in = static_cast<Input*>(png_get_io_ptr(png));
    if (n > in->size - in->pos) png_error(png, "PNG cut short");
    std::memcpy(out, in->data + in->pos, n);
    in->pos += n;
}

// libpng reports errors by jumping back to the setjmp in guarded(); nothing is printed.
[[noreturn]] void on_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void on_warning(png_structp, png_const_charp) {}

// Runs `step` (libpng calls only) and says whether it finished without a libpng error.
// A libpng error jumps straight back here, past `step`'s frame and libpng's own; none
// of those frames may hold an object with a destructor.
template <class Step>
bool guarded(png_structp png, Step step) {
    if (setjmp(png_jmpbuf(png))) return false;
    return step();
}

struct ReadStruct {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ReadStruct() {
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
        if (png) info = png_create_info_struct(png);
    }
    ~ReadStruct() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
    ReadStruct(const ReadStruct&) = delete;
    ReadStruct& operator=(const ReadStruct&) = delete;
};

}  // namespace

std::optional<RgbaImage> decode_png(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kSignatureBytes || png_sig_cmp(bytes.data(), 0, kSignatureBytes) != 0)
        return std::nullopt;
    ReadStruct r;
    if (r.info == nullptr) return std::nullopt;
    Input input{bytes.data(), bytes.size(), 0};
    png_set_read_fn(r.png, &input, read_input);
    // libpng itself refuses a header wider or taller than a tile, before it sets up
    // anything sized by it; the exact size is checked below.
    png_set_user_limits(r.png, kTileSize, kTileSize);
    // A tile needs only IHDR, PLTE, tRNS, IDAT and IEND: every other chunk, known or
    // not, is skipped unread (a negative count means "all but those"), so no ICC
    // profile or text is ever inflated. The limits below are a second line.
    png_set_keep_unknown_chunks(r.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_chunk_malloc_max(r.png, kMaxPngChunkBytes);
    png_set_chunk_cache_max(r.png, kMaxCachedChunks);

    const bool header_ok = guarded(r.png, [&r] {
        png_read_info(r.png, r.info);
        png_uint_32 width = 0, height = 0;
        int depth = 0, colour = 0;
        png_get_IHDR(r.png, r.info, &width, &height, &depth, &colour, nullptr, nullptr, nullptr);
        if (width != static_cast<png_uint_32>(kTileSize) ||
            height != static_cast<png_uint_32>(kTileSize))
            return false;
        png_set_expand(r.png);  // palette and low-bit grey to 8 bits, tRNS to alpha
        png_set_strip_16(r.png);
        png_set_gray_to_rgb(r.png);
        png_set_add_alpha(r.png, 0xFF, PNG_FILLER_AFTER);  // only where there is none
        png_set_interlace_handling(r.png);
        png_read_update_info(r.png, r.info);
        return png_get_rowbytes(r.png, r.info) == kRgbaRowBytes;
    });
    if (!header_ok) return std::nullopt;

    RgbaImage out;
    out.width = out.height = kTileSize;
    out.pixels.resize(kRgbaRowBytes * kTileSize);
    png_bytep rows[kTileSize];
    for (int y = 0; y < kTileSize; ++y) rows[y] = out.pixels.data() + y * kRgbaRowBytes;
    // Reading to the end also checks the trailing chunks' checksums: a tile with
    // missing rows or a damaged tail is worse than no tile.
    const bool pixels_ok = guarded(r.png, [&r, &rows] {
        png_read_image(r.png, rows);
        png_read_end(r.png, nullptr);
        return true;
    });
    if (!pixels_ok) return std::nullopt;
    return out;
}

}  // namespace slippy_map
