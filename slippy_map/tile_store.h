// The tile store: downloads map tiles on a worker thread, decodes them there, and
// keeps a bounded, least-recently-used set of them as textures for the main thread.
//
// Threads: every public member except the constructor's repaint callback is for
// the main (GUI) thread only. The worker talks to it through two small queues:
// the tiles the view wants (main → worker) and the decoded results (worker → main).
// Textures are created and released only inside pump(), i.e. on the main thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "slippy_map/tile_math.h"

namespace slippy_map {

// An opaque handle of the drawing backend (a GL texture name); 0 means none.
using TextureId = std::uintptr_t;

// Turns decoded tiles into something drawable. The GL one is the program's; tests
// and benchmarks put in one that only counts, so no GL context is needed.
class TextureUploader {
public:
    virtual ~TextureUploader() = default;
    virtual TextureId upload(const std::uint8_t* rgba, int width, int height) = 0;
    virtual void release(TextureId texture) = 0;
};

// Needs a current GL context whenever pump() or the store's destructor runs.
std::unique_ptr<TextureUploader> make_gl_texture_uploader();

struct TileStoreOptions {
    std::string base_url = "https://tile.openstreetmap.org";  // tile path "/z/x/y.png" is appended
    std::string user_agent = "Nodeward/0.1";
    int max_parallel = 2;             // transfers at once (and connections kept)
    std::size_t cache_capacity = 64;  // tiles kept, failed ones included (RGBA: 256 KiB each)
    std::string ca_file;              // extra trust anchor; empty = system store
    // A failed tile is asked for again only after this long, so a dead server
    // is not hammered every frame.
    std::chrono::milliseconds retry_after{std::chrono::seconds(30)};
};

enum class TileState { Absent, Ready, Failed };

class TileStore {
public:
    // `repaint` is called on the worker thread each time a tile has arrived.
    // Without an uploader the GL one is used.
    TileStore(TileStoreOptions options, std::function<void()> repaint,
              std::unique_ptr<TextureUploader> uploader = nullptr);
    // Stops the worker, aborting transfers in progress, then releases every texture.
    ~TileStore();
    TileStore(const TileStore&) = delete;
    TileStore& operator=(const TileStore&) = delete;

    // Once per frame, before drawing: turns finished downloads into textures and
    // releases the textures of tiles pushed out of the cache.
    void pump();

    // The tiles the current view needs, most important first. Replaces the previous
    // wish list: queued requests for tiles no longer listed are dropped. Tiles already
    // held, or failed less than `retry_after` ago, are skipped. At most
    // `cache_capacity` tiles are asked for, so a view never evicts its own tiles.
    void want(std::span<const TileCoord> tiles);

    // The texture of a ready tile (marking it recently used), or 0.
    TextureId texture(TileCoord tile);
    // Whether a tile is held: ready, failed, or neither (never asked, queued or loading).
    TileState state(TileCoord tile) const;
    // Tiles held, ready and failed.
    std::size_t size() const;
    const TileStoreOptions& options() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace slippy_map
