// The tile store: downloads map tiles on a worker thread, decodes them there, and
// keeps a bounded, least-recently-used set of them for the main thread: each as the
// PNG the server sent, and as a texture while the view shows it or lies near it. A
// tile that comes back into view is decoded again from its PNG, never downloaded
// again while it is fresh.
//
// Threads: a TileStore is made, used and destroyed on one thread, the main (GUI)
// thread; none of its members may be called from anywhere else or at the same time.
// Its own worker thread runs curl and the PNG decoder and calls the repaint callback;
// the two meet only in two small queues under a mutex (the tiles the view wants,
// main → worker; finished tiles, worker → main) and in a few atomic counters.
// Textures are created and released only inside pump() and the destructor, on the
// main thread.
//
// Towards the server: every tile comes from the one host in `base_url` over HTTPS,
// with its certificate checked and no redirect followed. Slow, stalled and oversized
// answers are abandoned (see the limits in TileStoreOptions). An answer of 429 or 503
// pauses every request to the host for as long as its Retry-After says. A tile is
// not asked for again while its Cache-Control max-age or Expires says it is fresh.
// Nothing is written to disk: no cookies, no HSTS or Alt-Svc cache, no tile cache.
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
// and benchmarks put in one that only counts, so no GL context is needed. The store
// calls it on the main thread only, from pump() and its destructor.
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
    std::size_t cache_capacity = 64;  // tiles kept, failed ones included (their PNGs)
    // Tiles around the view whose textures are kept (RGBA: 256 KiB each), once the
    // view is known (see keep_textures_for).
    int texture_ring = 1;
    std::string ca_file;  // extra trust anchor; empty = system store
    // A failed tile is asked for again only after this long, so a dead server
    // is not hammered every frame. Also the pause after a 429 or 503 that names none.
    std::chrono::milliseconds retry_after{std::chrono::seconds(30)};

    // Limits on one transfer. A transfer is abandoned when it has not connected
    // within `connect_timeout`, when it is not over within `transfer_timeout`, or
    // when it moves fewer than `min_speed_bytes` a second for `min_speed_window`
    // (a stalled or trickling server). A body larger than `max_body_bytes` is cut
    // off and dropped; real tiles are a few tens of kilobytes.
    std::chrono::milliseconds connect_timeout{std::chrono::seconds(10)};
    std::chrono::milliseconds transfer_timeout{std::chrono::seconds(30)};
    long min_speed_bytes = 512;
    std::chrono::seconds min_speed_window{10};
    std::size_t max_body_bytes = std::size_t{1} << 20;
    // A tile is kept at least this long before it may be asked for again, even if
    // the server calls it stale at once (max-age=0, no-cache), so no view re-asks a
    // tile every frame.
    std::chrono::milliseconds min_fresh{std::chrono::seconds(60)};
};

enum class TileState { Absent, Ready, Failed };

// The store's own accounting of what it holds, in bytes.
struct TileMemory {
    std::size_t textures = 0;      // RGBA size of the textures in the cache
    std::size_t pngs = 0;          // the PNGs of the tiles in the cache
    std::size_t pending = 0;       // bodies being received and decoded tiles not yet pumped
    std::size_t peak = 0;          // the highest textures + pngs + pending since the store was made
    std::size_t largest_body = 0;  // the largest body held at any moment
};

class TileStore {
  public:
    // `repaint` is called on the worker thread each time a tile has arrived. It may
    // be called until the destructor returns, so whatever it uses must outlive the
    // store. The store owns the uploader (without one the GL one is used), its
    // worker thread, and every texture it uploaded until it releases it.
    // If curl cannot be set up the store still works, but no tile ever arrives.
    TileStore(TileStoreOptions options, std::function<void()> repaint,
              std::unique_ptr<TextureUploader> uploader = nullptr);
    // Stops the worker, aborting transfers in progress, then releases every texture.
    ~TileStore();
    TileStore(const TileStore&) = delete;
    TileStore& operator=(const TileStore&) = delete;

    // Once per frame, before drawing, whether or not a map is shown (the app does
    // it): turns finished downloads into textures and releases the textures of
    // tiles pushed out of the cache or away from the view. Calling it more often
    // does no harm.
    void pump();

    // The tiles the current view needs, most important first. Replaces the previous
    // wish list: queued requests for tiles no longer listed are dropped. Tiles held
    // and still fresh, or failed less than `retry_after` ago, are not asked for (a
    // fresh one without a texture is decoded again from its PNG); a stale tile is
    // asked for again and drawn as it is until the new one arrives. At most
    // `cache_capacity` tiles are asked for, so a view never evicts its own tiles.
    void want(std::span<const TileCoord> tiles);

    // The view shown, from the next pump() on: textures are kept only for the tiles
    // keeps_texture(tile, view, texture_ring, stand_in_levels) keeps, and the others
    // released (their PNGs stay). Until it is first called every texture is kept.
    void keep_textures_for(const TileSpan& view, int stand_in_levels);

    // The texture of a ready tile (marking it recently used), or 0 (also while a
    // ready tile is being decoded again). It stays valid until the next pump() or
    // the destructor, which may release it.
    TextureId texture(TileCoord tile);
    // Whether a tile is held: ready (its PNG, with or without a texture), failed,
    // or neither (never asked, queued or loading).
    TileState state(TileCoord tile) const;
    // Tiles held, ready and failed.
    std::size_t size() const;
    TileMemory memory() const;
    // The options in force (counts raised to at least 1); valid as long as the store.
    const TileStoreOptions& options() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace slippy_map
