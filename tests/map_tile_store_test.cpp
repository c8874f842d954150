#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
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

TEST(PngDecode, DecodesToRgbaAndRejectsWhatIsNotACompletePng) {
    const auto image = map_test::sample_tile_image();
    const auto png = map_test::encode_png(image);
    ASSERT_FALSE(png.empty());

    const auto decoded = slippy_map::decode_png(png);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 256);
    EXPECT_EQ(decoded->height, 256);
    EXPECT_EQ(decoded->pixels, image.pixels);

    const std::vector<std::uint8_t> html = {'<', 'h', 't', 'm', 'l', '>'};
    const std::vector<std::uint8_t> truncated(png.begin(), png.begin() + png.size() / 2);
    const std::vector<std::uint8_t> header_only(png.begin(), png.begin() + 40);
    std::vector<std::uint8_t> corrupted = png;
    corrupted[corrupted.size() / 2] ^= 0xFF;  // breaks the image data's checksum
    const std::vector<std::uint8_t> empty;
    const std::vector<std::uint8_t>* bodies[] = {&html, &truncated, &header_only, &corrupted,
                                                 &empty};
    for (const auto* bad : bodies) {
        EXPECT_FALSE(slippy_map::decode_png(*bad)) << "size " << bad->size();
    }
    // Larger than a tile server would ever send.
    EXPECT_FALSE(slippy_map::decode_png(png, 128));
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

    std::unique_ptr<TileStore> make_store(const std::string& base, int max_parallel = 2,
                                          std::size_t capacity = 64,
                                          std::chrono::milliseconds retry = 30s) {
        TileStoreOptions o;
        o.base_url = base;
        o.ca_file = server_->ca_file();
        o.max_parallel = max_parallel;
        o.cache_capacity = capacity;
        o.retry_after = retry;
        return std::make_unique<TileStore>(
            o, [this] { ++repaints_; }, std::make_unique<CountingUploader>(uploads_));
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

TEST_F(TileStoreTest, TilesArriveAsTexturesAndAskForRepaint) {
    auto store = make_store(server_->base("ok"));
    const auto tiles = block(16, 24900, 37061, 2, 2);
    store->want(tiles);
    ASSERT_TRUE(pump_until(*store, [&] { return all_in(*store, tiles, TileState::Ready); }));

    for (const auto& t : tiles) EXPECT_NE(store->texture(t), 0u);
    EXPECT_EQ(uploads_->uploaded, 4);
    EXPECT_EQ(uploads_->last_width, 256);
    EXPECT_EQ(uploads_->last_height, 256);
    EXPECT_GE(repaints_.load(), 4);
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
