// Helpers shared by the map tests and benchmarks: a local HTTPS tile server, a
// texture uploader that only counts, and PNG encoding.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "slippy_map/png_decode.h"
#include "slippy_map/tile_store.h"

namespace map_test {

// tests/map_tile_server.py run as a child process on 127.0.0.1. It goes away with
// this object (or with the process: it watches its standard input).
class TileServer {
  public:
    TileServer();
    ~TileServer();
    TileServer(const TileServer&) = delete;
    TileServer& operator=(const TileServer&) = delete;

    bool running() const { return port_ != 0; }
    // Base URL for one of the server's modes (ok, delay, notfound, truncated, garbage,
    // slow, maxage-N, expires-N, and the hostile ones that answer column x = 0 badly:
    // stall, trickle, drip, huge, endless, loop, tohttp, busy429-N, busy503-N; see
    // tests/map_tile_server.py).
    std::string base(const std::string& mode) const;
    // The same, on the port whose certificate no client trusts.
    std::string untrusted_base(const std::string& mode) const;
    const std::string& ca_file() const { return ca_file_; }

    // The server's counters (requests, current, max_current, connections,
    // open_connections, max_open_connections, hostile, plain_requests, retry_gap_ms,
    // user_agent, last_path).
    std::map<std::string, std::string> stats() const;
    long stat(const std::string& key) const;
    void reset() const;

  private:
    std::string get(const std::string& path) const;
    pid_t pid_ = -1;
    int stdin_fd_ = -1;
    int port_ = 0;
    int untrusted_port_ = 0;
    std::string ca_file_;
};

// An https URL on 127.0.0.1 where nothing listens.
std::string closed_port_base();

struct UploadCounters {
    long uploaded = 0;
    long released = 0;
    long live = 0;
    long max_live = 0;
    int last_width = 0;
    int last_height = 0;
    std::vector<slippy_map::TextureId> live_ids;
};

// Hands out increasing ids instead of GL textures.
class CountingUploader final : public slippy_map::TextureUploader {
  public:
    explicit CountingUploader(std::shared_ptr<UploadCounters> counters)
        : counters_(std::move(counters)) {}
    slippy_map::TextureId upload(const std::uint8_t* rgba, int width, int height) override;
    void release(slippy_map::TextureId texture) override;

  private:
    std::shared_ptr<UploadCounters> counters_;
    slippy_map::TextureId next_ = 1000;
};

std::vector<std::uint8_t> encode_png(const slippy_map::RgbaImage& image);
// A PNG built by hand from its header fields and `rows`: the filtered, uncompressed
// image data (each row a filter byte, then its pixels), so a test can declare any
// size or put in too few rows. `palette` (RGB triples) goes in a PLTE chunk if given.
std::vector<std::uint8_t> png_from_rows(std::uint32_t width, std::uint32_t height, int bit_depth,
                                        int colour_type, const std::vector<std::uint8_t>& rows,
                                        const std::vector<std::uint8_t>& palette = {});
// A 256×256 tile-like picture: flat areas and a few lines, so it compresses like a real tile.
slippy_map::RgbaImage sample_tile_image();

// Pumps the store until `done` holds or `timeout` passes; returns whether it held.
bool pump_until(slippy_map::TileStore& store, const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace map_test
