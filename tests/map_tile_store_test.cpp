// The tile store and its PNG decoder.
//
// Contents: decoding, no network; downloads from a local HTTPS server (the
// fixture); hostile servers (stalls, trickles, huge bodies, redirects, 429/503);
// memory bounds; arrival, failure and retry; shutdown mid-download; parallel
// transfers; the view's wish list and the cache bound.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "slippy_map/png_decode.h"
#include "slippy_map/tile_store.h"
#include "tests/map_test_support.h"

using namespace std::chrono_literals;
using map_test::CountingUploader;
using map_test::pump_until;
using map_test::TileServer;
using map_test::UploadCounters;
using slippy_map::TileCoord;
using slippy_map::TileState;
using slippy_map::TileStore;
using slippy_map::TileStoreOptions;

namespace {

// ---- Decoding, no network ----

// The peak resident size of this process so far, in bytes.
std::size_t peak_rss() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::size_t>(usage.ru_maxrss) * 1024;
}

std::vector<std::uint8_t> rows_of(std::size_t count, std::size_t row_bytes, std::uint8_t value) {
    std::vector<std::uint8_t> rows;
    for (std::size_t i = 0; i < count; ++i) {
        rows.push_back(0);  // filter: none
        rows.insert(rows.end(), row_bytes, value);
    }
    return rows;
}

TEST(PngDecode, AcceptsOnlyCompleteTileSizedPngsAndNeverAllocatesForADeclaredSize) {
    using map_test::png_from_rows;
    const auto image = map_test::sample_tile_image();
    const auto png = map_test::encode_png(image);
    ASSERT_FALSE(png.empty());
    const auto decoded = slippy_map::decode_png(png);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->pixels, image.pixels);

    std::vector<std::uint8_t> corrupted = png;
    corrupted[corrupted.size() / 2] ^= 0xFF;  // breaks the image data's checksum
    std::vector<std::uint8_t> small_image = image.pixels;
    small_image.resize(128 * 128 * 4);
    const std::vector<std::uint8_t> small =
        map_test::encode_png(slippy_map::RgbaImage{128, 128, small_image});
    // Every pixel is palette entry 1 (of white, grey) in 2-bit depth.
    const std::vector<std::uint8_t> palette = {255, 255, 255, 0x80, 0x90, 0xA0};

    using Pixel = std::array<std::uint8_t, 4>;
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::optional<Pixel> pixel;  // the pixels of an accepted tile; none if refused
    };
    const Case cases[] = {
        {"8-bit grey", png_from_rows(256, 256, 8, 0, rows_of(256, 256, 0x42)),
         Pixel{0x42, 0x42, 0x42, 255}},
        {"16-bit grey and alpha", png_from_rows(256, 256, 16, 4, rows_of(256, 1024, 0x81)),
         Pixel{0x81, 0x81, 0x81, 0x81}},
        {"2-bit palette", png_from_rows(256, 256, 2, 3, rows_of(256, 64, 0x55), palette),
         Pixel{0x80, 0x90, 0xA0, 255}},
        {"HTML", {'<', 'h', 't', 'm', 'l', '>'}, std::nullopt},
        {"nothing", {}, std::nullopt},
        {"the header alone", {png.begin(), png.begin() + 40}, std::nullopt},
        {"cut in half", {png.begin(), png.begin() + png.size() / 2}, std::nullopt},
        {"the end chunk missing", {png.begin(), png.end() - 12}, std::nullopt},
        {"a broken checksum", corrupted, std::nullopt},
        {"rows missing", png_from_rows(256, 256, 8, 0, rows_of(200, 256, 0x42)), std::nullopt},
        {"128 x 128", small, std::nullopt},
        {"257 x 256", png_from_rows(257, 256, 8, 0, rows_of(256, 257, 0)), std::nullopt},
        {"256 x 255", png_from_rows(256, 255, 8, 0, rows_of(255, 256, 0)), std::nullopt},
        // 16 GiB of RGBA if anyone believed it.
        {"65535 x 65535 declared, tiny data", png_from_rows(65535, 65535, 8, 6, rows_of(1, 64, 0)),
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t rss_before = peak_rss();
        const auto out = slippy_map::decode_png(c.bytes);
        // One tile is 256 KiB; whatever a header declares, decoding costs about that.
        EXPECT_LT(peak_rss() - rss_before, std::size_t{16} << 20);
        ASSERT_EQ(out.has_value(), c.pixel.has_value());
        if (!out) continue;
        EXPECT_EQ(out->width, 256);
        EXPECT_EQ(out->height, 256);
        ASSERT_EQ(out->pixels.size(), 256u * 256 * 4);
        for (std::size_t i = 0; i < out->pixels.size(); i += 4 * 257)
            ASSERT_EQ(
                (Pixel{out->pixels[i], out->pixels[i + 1], out->pixels[i + 2], out->pixels[i + 3]}),
                *c.pixel)
                << "at byte " << i;
    }
}

// ---- Downloads from a local HTTPS server ----

class TileStoreTest : public testing::Test {
  protected:
    static void SetUpTestSuite() { server_ = new TileServer(); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(server_->running()) << "the local tile server did not start";
        server_->reset();
    }

    static TileStoreOptions options_for(const std::string& base) {
        TileStoreOptions o;
        o.base_url = base;
        o.ca_file = server_->ca_file();
        return o;
    }

    std::unique_ptr<TileStore> make_store(const TileStoreOptions& o) {
        return std::make_unique<TileStore>(
            o, [this] { ++repaints_; }, std::make_unique<CountingUploader>(uploads_));
    }

    std::unique_ptr<TileStore> make_store(const std::string& base, int max_parallel = 2,
                                          std::size_t capacity = 64,
                                          std::chrono::milliseconds retry = 30s) {
        TileStoreOptions o = options_for(base);
        o.max_parallel = max_parallel;
        o.cache_capacity = capacity;
        o.retry_after = retry;
        return make_store(o);
    }

    static TileServer* server_;
    std::shared_ptr<UploadCounters> uploads_ = std::make_shared<UploadCounters>();
    std::atomic<int> repaints_{0};
};

TileServer* TileStoreTest::server_ = nullptr;

std::vector<TileCoord> block(int zoom, int x0, int y0, int columns, int rows) {
    std::vector<TileCoord> out;
    for (int y = y0; y < y0 + rows; ++y)
        for (int x = x0; x < x0 + columns; ++x) out.push_back(TileCoord{zoom, x, y});
    return out;
}

bool all_in(const TileStore& store, const std::vector<TileCoord>& tiles, TileState state) {
    return std::all_of(tiles.begin(), tiles.end(),
                       [&](const TileCoord& t) { return store.state(t) == state; });
}

// ---- Hostile servers ----

enum class Expect {
    Refused,     // the server's tiles in column 0 fail within a bounded time, the others arrive
    HostPaused,  // no request of any tile goes out until Retry-After has passed
    FreshFor,    // a tile is not fetched again for `seconds`, then refetched while still drawn
};

struct Hostile {
    const char* what;
    std::string mode;  // see tests/map_tile_server.py
    Expect expect;
    int seconds = 0;  // the Retry-After or lifetime the mode gives
    std::chrono::milliseconds transfer_timeout = 20s;
    std::size_t kept_at_most = std::size_t{1} << 20;  // bytes of one body ever held
};

TEST_F(TileStoreTest, HostileServersCostBoundedTimeAndMemoryAndAreObeyedWhenBusy) {
    const Hostile cases[] = {
        {"stalls mid-body", "stall", Expect::Refused},
        {"a byte a second", "trickle", Expect::Refused},
        {"fast enough, but never done", "drip", Expect::Refused, 0, 3s},
        // Refused from its announced length, before any of it is kept.
        {"a 50 MB body", "huge", Expect::Refused, 0, 20s, 64 << 10},
        {"a chunked body that never ends", "endless", Expect::Refused},
        {"a redirect loop", "loop", Expect::Refused},
        {"a redirect to plain HTTP", "tohttp", Expect::Refused},
        {"429 with Retry-After in seconds", "busy429-2", Expect::HostPaused, 2},
        {"503 with Retry-After as a date", "busy503-2", Expect::HostPaused, 2},
        {"Cache-Control: max-age", "maxage-2", Expect::FreshFor, 2},
        {"Expires", "expires-2", Expect::FreshFor, 2},
    };
    // One row; its ASSERTs end the row, not the table.
    const auto check = [&](const Hostile& c, int row) {
        server_->reset();
        uploads_ = std::make_shared<UploadCounters>();
        TileStoreOptions o = options_for(server_->base(c.mode));
        o.min_speed_bytes = 100;
        o.min_speed_window = 1s;
        o.transfer_timeout = c.transfer_timeout;
        o.min_fresh = 0s;
        o.max_parallel = c.expect == Expect::HostPaused ? 1 : 2;
        auto store = make_store(o);

        switch (c.expect) {
            case Expect::Refused: {
                const std::vector<TileCoord> bad = {{12, 0, row}, {12, 0, row + 1}};
                const std::vector<TileCoord> good = {{12, 1, row}, {12, 2, row}, {12, 1, row + 1}};
                std::vector<TileCoord> view = bad;  // the bad ones take both transfer slots first
                view.insert(view.end(), good.begin(), good.end());
                store->want(view);
                // Well inside the 20 s transfer time-out and the server's 60 s.
                ASSERT_TRUE(pump_until(
                    *store,
                    [&] {
                        return all_in(*store, bad, TileState::Failed) &&
                               all_in(*store, good, TileState::Ready);
                    },
                    10s));
                EXPECT_EQ(server_->stat("hostile"), 2);  // asked once each: no redirect followed
                EXPECT_EQ(server_->stat("plain_requests"), 0);
                EXPECT_EQ(uploads_->live, 3);
                const auto memory = store->memory();
                EXPECT_LE(memory.largest_body, c.kept_at_most);
                EXPECT_EQ(memory.pending, 0u);  // nothing of the bad bodies kept
                break;
            }
            case Expect::HostPaused: {
                const TileCoord held{12, 1, row}, busy{12, 0, row}, later{12, 2, row};
                store->want(std::vector<TileCoord>{held});
                ASSERT_TRUE(
                    pump_until(*store, [&] { return store->state(held) == TileState::Ready; }));
                // Each frame wants the whole view and draws what it has.
                const std::vector<TileCoord> view = {held, busy, later};
                bool drawn_throughout = true;
                ASSERT_TRUE(pump_until(
                    *store,
                    [&] {
                        store->want(view);
                        drawn_throughout &= store->texture(held) != 0;
                        return store->state(later) == TileState::Ready;
                    },
                    std::chrono::seconds(c.seconds) + 10s));
                EXPECT_TRUE(drawn_throughout);
                EXPECT_GE(server_->stat("hostile"), 1);
                // The next request, for another tile, waited as long as the server asked.
                EXPECT_GE(server_->stat("retry_gap_ms"), c.seconds * 1000);
                EXPECT_NE(store->state(busy), TileState::Ready);
                break;
            }
            case Expect::FreshFor: {
                const std::vector<TileCoord> view = {{12, 1, row}};
                store->want(view);
                ASSERT_TRUE(
                    pump_until(*store, [&] { return store->state(view[0]) == TileState::Ready; }));
                const auto arrived = std::chrono::steady_clock::now();
                // Fresh: wanted every frame for half its life, never fetched again.
                while (std::chrono::steady_clock::now() <
                       arrived + std::chrono::seconds(c.seconds) / 2) {
                    store->want(view);
                    store->pump();
                    ASSERT_NE(store->texture(view[0]), 0u);
                    std::this_thread::sleep_for(5ms);
                }
                EXPECT_EQ(server_->stat("requests"), 1);
                // Stale: fetched again, and drawn as it was until the new copy is in.
                bool drawn_throughout = true;
                ASSERT_TRUE(pump_until(
                    *store,
                    [&] {
                        store->want(view);
                        drawn_throughout &= store->texture(view[0]) != 0;
                        return uploads_->uploaded == 2;
                    },
                    std::chrono::seconds(c.seconds) + 10s));
                EXPECT_TRUE(drawn_throughout);
                EXPECT_GE(server_->stat("requests"), 2);
                EXPECT_EQ(uploads_->live, 1);  // the stale texture went with it
                break;
            }
        }
    };
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        row += 100;  // tiles of their own, so no row sees another's
        check(c, row);
    }
}

TEST_F(TileStoreTest, AFullCacheStaysWithinItsTexturesPlusTenPercent) {
    auto store = make_store(server_->base("ok"));
    const TileStoreOptions& o = store->options();
    const std::size_t textures = o.cache_capacity * 256 * 256 * 4;
    // The GNSS panel's view (4 × 3 tiles) wanders over 20 places, frame by frame;
    // both the app and the map widget pump the store each frame.
    for (int step = 0; step < 20; ++step) {
        const auto view = block(16, 30000 + 3 * step, 20000 + step % 2, 4, 3);
        ASSERT_TRUE(pump_until(*store, [&] {
            store->pump();
            store->want(view);
            for (const auto& t : view) store->texture(t);
            return all_in(*store, view, TileState::Ready);
        }));
    }
    EXPECT_EQ(store->size(), o.cache_capacity);
    EXPECT_EQ(uploads_->live, static_cast<long>(o.cache_capacity));
    const auto memory = store->memory();
    EXPECT_EQ(memory.textures, textures);
    EXPECT_LE(memory.peak, textures + textures / 10);

    // A main thread that stops pumping (a frame that never comes) holds the
    // downloads up; decoded tiles do not pile up waiting for it.
    const auto next = block(16, 40000, 20000, 4, 3);
    store->want(next);
    std::this_thread::sleep_for(1s);
    EXPECT_LE(store->memory().pending, 2 * o.max_parallel * (256 * 256 * 4 + (64 << 10)));
    ASSERT_TRUE(pump_until(*store, [&] { return all_in(*store, next, TileState::Ready); }));
    EXPECT_LE(store->memory().peak, textures + textures / 10);
}

TEST_F(TileStoreTest, TilesArriveAsTexturesAndAskForRepaint) {
    auto store = make_store(server_->base("ok"));
    const auto tiles = block(16, 24900, 37061, 2, 2);
    store->want(tiles);
    ASSERT_TRUE(pump_until(*store, [&] { return all_in(*store, tiles, TileState::Ready); }));

    for (const auto& t : tiles) EXPECT_NE(store->texture(t), 0u);
    EXPECT_EQ(uploads_->uploaded, 4);
    EXPECT_EQ(uploads_->last_width, 256);
    EXPECT_EQ(uploads_->last_height, 256);
    // The worker asks for the repaint just after handing the tile over, so the
    // last request may come a moment after the last tile shows as ready.
    EXPECT_TRUE(pump_until(*store, [&] { return repaints_.load() >= 4; }));
    EXPECT_EQ(store->texture(TileCoord{16, 1, 1}), 0u);  // never asked for

    // The request the server saw: our product token and the z/x/y path.
    const auto stats = server_->stats();
    EXPECT_EQ(stats.at("user_agent"), "Nodeward/0.1");
    EXPECT_EQ(stats.at("requests"), "4");
    EXPECT_TRUE(stats.at("last_path").starts_with("/ok/16/2490"));
    EXPECT_TRUE(stats.at("last_path").ends_with(".png"));

    // Asking again for tiles already held costs no request.
    for (int i = 0; i < 5; ++i) {
        store->want(tiles);
        store->pump();
    }
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(server_->stat("requests"), 4);
}

TEST_F(TileStoreTest, TilesThatCannotBeHadAreNeverDrawn) {
    struct Case {
        const char* what;
        std::string base;
    };
    const Case cases[] = {
        {"404 with a PNG body", server_->base("notfound")},
        {"PNG cut in half", server_->base("truncated")},
        {"HTML instead of a PNG", server_->base("garbage")},
        {"certificate nobody vouches for", server_->untrusted_base("ok")},
        {"no server listening", map_test::closed_port_base()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto store = make_store(c.base);
        const auto tiles = block(12, 1200, 1500, 2, 1);
        store->want(tiles);
        ASSERT_TRUE(pump_until(*store, [&] { return all_in(*store, tiles, TileState::Failed); }));
        for (const auto& t : tiles) EXPECT_EQ(store->texture(t), 0u);
    }
    EXPECT_EQ(uploads_->uploaded, 0);
    EXPECT_EQ(repaints_.load(), 0);
}

TEST_F(TileStoreTest, FailedTileIsAskedForAgainOnlyAfterTheRetryDelay) {
    auto store = make_store(server_->base("notfound"), 2, 64, 300ms);
    const std::vector<TileCoord> tile = {{10, 5, 5}};
    store->want(tile);
    ASSERT_TRUE(pump_until(*store, [&] { return store->state(tile[0]) == TileState::Failed; }));
    // Every frame still wants it, but a dead tile is not hammered.
    const auto until = std::chrono::steady_clock::now() + 150ms;
    while (std::chrono::steady_clock::now() < until) {
        store->want(tile);
        store->pump();
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(server_->stat("requests"), 1);
    ASSERT_TRUE(pump_until(*store, [&] {
        store->want(tile);
        return server_->stat("requests") == 2;
    }));
}

TEST_F(TileStoreTest, DestroyingMidDownloadReturnsWithinASecond) {
    auto store = make_store(server_->base("slow"));
    store->want(block(14, 100, 100, 3, 1));
    // Wait until the server is trickling bodies to us.
    ASSERT_TRUE(pump_until(*store, [&] { return server_->stat("current") >= 2; }));
    const auto start = std::chrono::steady_clock::now();
    store.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_EQ(uploads_->uploaded, 0);
}

TEST_F(TileStoreTest, ParallelTransfersStayWithinTheBoundAndReuseConnections) {
    for (int bound : {1, 3}) {
        SCOPED_TRACE(bound);
        server_->reset();
        auto store = make_store(server_->base("delay"), bound);
        const auto tiles = block(15, 2000 + bound * 10, 3000, 4, 3);
        store->want(tiles);
        ASSERT_TRUE(pump_until(*store, [&] { return all_in(*store, tiles, TileState::Ready); }));
        const auto s = server_->stats();
        EXPECT_EQ(std::stol(s.at("requests")), 12);
        EXPECT_LE(std::stol(s.at("max_current")), bound);
        EXPECT_LE(std::stol(s.at("max_open_connections")), bound);
        // Twelve tiles over at most `bound` connections: they were reused.
        EXPECT_LE(std::stol(s.at("connections")), bound);
        if (bound > 1) {
            EXPECT_GE(std::stol(s.at("max_current")), 2);
        }
    }
}

TEST_F(TileStoreTest, RequestsForTilesNoLongerInViewAreDropped) {
    auto store = make_store(server_->base("delay"), 1);
    const auto old_view = block(17, 500, 500, 5, 2);
    store->want(old_view);
    ASSERT_TRUE(pump_until(*store, [&] { return server_->stat("requests") >= 1; }));

    const std::vector<TileCoord> new_view = {{17, 9000, 9000}};
    store->want(new_view);
    ASSERT_TRUE(pump_until(*store, [&] { return store->state(new_view[0]) == TileState::Ready; }));
    std::this_thread::sleep_for(300ms);
    store->pump();
    // The one in flight when the view moved may finish (and perhaps one more that had
    // just been picked up), but the other eight are never fetched.
    EXPECT_LE(server_->stat("requests"), 3);
    int old_held = 0;
    for (const auto& t : old_view) old_held += store->state(t) != TileState::Absent;
    EXPECT_LE(old_held, 2);
}

TEST_F(TileStoreTest, TexturesFollowTheViewAndTilesComeBackFromTheirPngs) {
    auto store = make_store(server_->base("ok"));
    const slippy_map::TileSpan first{16, 24900, 37061, 24901, 37062};
    const auto first_tiles = block(16, 24900, 37061, 2, 2);
    // A parent of tiles in both views' rings, as a stand-in would be drawn from it.
    const std::vector<TileCoord> parent = {{15, 12451, 18530}};
    for (const auto& view : {parent, first_tiles}) {
        store->want(view);
        ASSERT_TRUE(pump_until(*store, [&] { return all_in(*store, view, TileState::Ready); }));
    }
    store->keep_textures_for(first, 5);
    store->pump();
    EXPECT_EQ(uploads_->live, 5);
    EXPECT_EQ(store->memory().textures, 5u * 256 * 256 * 4);

    // Three columns east: the first view is outside the ring; its textures go, its
    // PNGs stay, and the parent still stands in for the new view.
    const slippy_map::TileSpan second{16, 24904, 37061, 24905, 37062};
    const auto second_tiles = block(16, 24904, 37061, 2, 2);
    store->want(second_tiles);
    store->keep_textures_for(second, 5);
    ASSERT_TRUE(pump_until(*store, [&] { return all_in(*store, second_tiles, TileState::Ready); }));
    for (const auto& t : first_tiles) {
        EXPECT_EQ(store->state(t), TileState::Ready);
        EXPECT_EQ(store->texture(t), 0u);
    }
    EXPECT_NE(store->texture(parent[0]), 0u);
    EXPECT_EQ(uploads_->live, 5);
    EXPECT_EQ(store->memory().textures, 5u * 256 * 256 * 4);
    EXPECT_GT(store->memory().pngs, 0u);
    EXPECT_EQ(server_->stat("requests"), 9);

    // Back again: drawn from the PNGs held, with no request.
    store->want(first_tiles);
    store->keep_textures_for(first, 5);
    ASSERT_TRUE(pump_until(*store, [&] {
        return std::all_of(first_tiles.begin(), first_tiles.end(),
                           [&](const TileCoord& t) { return store->texture(t) != 0; });
    }));
    EXPECT_EQ(server_->stat("requests"), 9);
    EXPECT_EQ(uploads_->live, 5);
    EXPECT_EQ(uploads_->uploaded, 13);

    // Zoomed out past the stand-in levels: nothing of zoom 15 or 16 is kept.
    store->keep_textures_for(slippy_map::TileSpan{9, 0, 0, 3, 2}, 5);
    store->pump();
    EXPECT_EQ(uploads_->live, 0);
    EXPECT_EQ(store->memory().textures, 0u);
    EXPECT_EQ(store->size(), 9u);
}

TEST_F(TileStoreTest, CacheStaysWithinItsBoundWhileTheViewWanders) {
    constexpr std::size_t kCapacity = 6;
    auto store = make_store(server_->base("ok"), 2, kCapacity);
    for (int step = 0; step < 12; ++step) {
        const auto view = block(13, 4000 + step, 2000 + step % 3, 2, 2);
        store->want(view);
        ASSERT_TRUE(pump_until(*store, [&] {
            for (const auto& t : view) store->texture(t);  // drawing marks them used
            return all_in(*store, view, TileState::Ready);
        }));
        EXPECT_LE(store->size(), kCapacity);
        EXPECT_LE(uploads_->live, static_cast<long>(kCapacity));
    }
    EXPECT_EQ(uploads_->released, uploads_->uploaded - uploads_->live);

    // Least recently used goes first: keep touching one old tile while new ones come in.
    const TileCoord favourite{13, 4011, 2002};
    ASSERT_NE(store->texture(favourite), 0u);
    for (int step = 0; step < 6; ++step) {
        const std::vector<TileCoord> view = {{13, 7000 + step, 100}};
        store->want(view);
        ASSERT_TRUE(pump_until(*store, [&] {
            store->texture(favourite);
            return store->state(view[0]) == TileState::Ready;
        }));
    }
    EXPECT_NE(store->texture(favourite), 0u);
    EXPECT_EQ(store->state(TileCoord{13, 4011, 2003}), TileState::Absent);

    // A view asking for more than the cache can keep is cut to the capacity.
    server_->reset();
    store->want(block(18, 100, 100, 4, 4));
    std::this_thread::sleep_for(300ms);
    store->pump();
    EXPECT_LE(server_->stat("requests"), static_cast<long>(kCapacity));

    store.reset();
    EXPECT_EQ(uploads_->live, 0);  // every texture released with the store
}

}  // namespace
