// Map costs: decoding one tile, and filling the GNSS panel's 900 × 300 view at zoom 16
// from a local HTTPS tile server until every tile is ready.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "slippy_map/png_decode.h"
#include "slippy_map/tile_math.h"
#include "slippy_map/tile_store.h"
#include "tests/map_test_support.h"

namespace {

// A tile with flat areas and lines (state.range(0) == 0), or with a noisy band over
// half of it (1), closer to a dense city tile full of labels.
std::vector<std::uint8_t> tile_png(bool detailed) {
    auto image = map_test::sample_tile_image();
    if (detailed) {
        std::uint32_t seed = 12345;
        for (std::size_t i = 0; i < image.pixels.size() / 2; ++i) {
            if (i % 4 == 3) continue;
            seed = seed * 1664525u + 1013904223u;
            image.pixels[i] = static_cast<std::uint8_t>(200 + (seed >> 27));
        }
    }
    return map_test::encode_png(image);
}

void BM_DecodeTilePng(benchmark::State& state) {
    const auto png = tile_png(state.range(0) != 0);
    for (auto _ : state) {
        auto image = slippy_map::decode_png(png);
        benchmark::DoNotOptimize(image);
    }
    state.counters["png_bytes"] = static_cast<double>(png.size());
    state.SetBytesProcessed(state.iterations() * 256 * 256 * 4);
}
BENCHMARK(BM_DecodeTilePng)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

map_test::TileServer& server() {
    static map_test::TileServer s;
    return s;
}

std::unique_ptr<slippy_map::TileStore> make_store() {
    slippy_map::TileStoreOptions o;
    o.base_url = server().base("ok");
    o.ca_file = server().ca_file();
    return std::make_unique<slippy_map::TileStore>(
        o, nullptr,
        std::make_unique<map_test::CountingUploader>(std::make_shared<map_test::UploadCounters>()));
}

// Frames (pump, want) until the whole view is ready, as the widget would drive it.
int fill(slippy_map::TileStore& store, slippy_map::GeoPos centre) {
    const slippy_map::Projector view(centre, 16.0f, {0, 0}, {900, 300});
    std::vector<slippy_map::TileCoord> tiles;
    for (const auto& p : view.visible_tiles()) tiles.push_back(p.tile);
    while (true) {
        store.pump();
        store.want(tiles);
        bool ready = true;
        for (const auto& t : tiles) ready &= store.state(t) == slippy_map::TileState::Ready;
        if (ready) return static_cast<int>(tiles.size());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// A fresh store each time: TLS handshakes and connection set-up included.
void BM_FillViewColdStore(benchmark::State& state) {
    if (!server().running()) {
        state.SkipWithError("local tile server did not start");
        return;
    }
    int tiles = 0;
    double lon = 13.0;
    for (auto _ : state) {
        auto store = make_store();
        tiles = fill(*store, slippy_map::GeoPos{lon, 52.5});
        state.PauseTiming();
        store.reset();
        lon += 0.1;
        state.ResumeTiming();
    }
    state.counters["tiles"] = tiles;
}
BENCHMARK(BM_FillViewColdStore)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// One store, the view jumping to a new place each time: connections already open.
void BM_FillViewWarmStore(benchmark::State& state) {
    if (!server().running()) {
        state.SkipWithError("local tile server did not start");
        return;
    }
    auto store = make_store();
    fill(*store, slippy_map::GeoPos{-43.0, -22.9});
    int tiles = 0;
    double lon = -43.0;
    for (auto _ : state) {
        lon += 0.1;
        tiles = fill(*store, slippy_map::GeoPos{lon, -22.9});
    }
    state.counters["tiles"] = tiles;
}
BENCHMARK(BM_FillViewWarmStore)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

}  // namespace
