#include "slippy_map/tile_store.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <list>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "slippy_map/png_decode.h"

namespace slippy_map {
namespace {

using Clock = std::chrono::steady_clock;

// A tile server never sends more than a few tens of kilobytes; anything far larger
// is not a tile and must not be buffered.
constexpr std::size_t kMaxBody = 4u << 20;
// The worker sleeps in curl at most this long, so a stop request or a new wish list
// is seen promptly even if a wake-up were lost.
constexpr int kPollMs = 100;

struct Result {
    TileCoord tile;
    std::optional<RgbaImage> image;
};

void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

struct TileStore::Impl {
    struct Transfer {
        CURL* easy = nullptr;
        TileCoord tile;
        std::vector<std::uint8_t> body;
        bool too_big = false;
    };

    struct Entry {
        TileState state = TileState::Absent;
        TextureId texture = 0;
        Clock::time_point failed_at;
        std::list<TileCoord>::iterator lru;
    };

    TileStoreOptions options;
    std::function<void()> repaint;
    std::unique_ptr<TextureUploader> uploader;

    // Main thread only.
    std::unordered_map<TileCoord, Entry, TileCoordHash> entries;
    std::list<TileCoord> lru;  // most recently used first
    std::vector<TileCoord> last_published;

    // Shared with the worker, under `mutex`.
    std::mutex mutex;
    std::deque<TileCoord> queue;
    std::vector<Result> done;

    std::atomic<bool> stop{false};
    CURLM* multi = nullptr;
    std::thread worker;

    // Worker only.
    std::vector<std::unique_ptr<Transfer>> active;
    std::vector<CURL*> idle;

    static size_t on_body(char* data, size_t size, size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        const size_t n = size * count;
        if (t->body.size() + n > kMaxBody) {
            t->too_big = true;
            return 0;  // makes curl abort the transfer
        }
        t->body.insert(t->body.end(), data, data + n);
        return n;
    }

    static int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        // Lets a stop request cut a transfer short even while curl is inside it.
        return static_cast<Impl*>(user)->stop.load() ? 1 : 0;
    }

    bool busy(TileCoord t) const {
        for (const auto& a : active)
            if (a->tile == t) return true;
        for (const auto& r : done)
            if (r.tile == t) return true;
        return false;
    }

    void start(TileCoord t) {
        auto transfer = std::make_unique<Transfer>();
        transfer->tile = t;
        if (!idle.empty()) {
            transfer->easy = idle.back();
            idle.pop_back();
            curl_easy_reset(transfer->easy);
        } else {
            transfer->easy = curl_easy_init();
        }
        if (transfer->easy == nullptr) {
            done.push_back(Result{t, std::nullopt});
            return;
        }
        CURL* e = transfer->easy;
        const std::string url = options.base_url + "/" + std::to_string(t.zoom) + "/" +
                                std::to_string(t.x) + "/" + std::to_string(t.y) + ".png";
        curl_easy_setopt(e, CURLOPT_URL, url.c_str());
        curl_easy_setopt(e, CURLOPT_USERAGENT, options.user_agent.c_str());
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(e, CURLOPT_MAXREDIRS, 3L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!options.ca_file.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, options.ca_file.c_str());
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
#if LIBCURL_VERSION_NUM >= 0x075700
        // Otherwise dropping a transfer still resolving its host name waits for the
        // resolver thread, which can take seconds when DNS is unreachable.
        curl_easy_setopt(e, CURLOPT_QUICK_EXIT, 1L);
#endif
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, 10000L);
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, 30000L);
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Impl::on_body);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, transfer.get());
        curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Impl::on_progress);
        curl_easy_setopt(e, CURLOPT_XFERINFODATA, this);
        curl_easy_setopt(e, CURLOPT_PRIVATE, transfer.get());
        if (curl_multi_add_handle(multi, e) != CURLM_OK) {
            idle.push_back(e);
            done.push_back(Result{t, std::nullopt});
            return;
        }
        active.push_back(std::move(transfer));
    }

    void finish(CURL* easy, CURLcode code) {
        auto it = std::find_if(active.begin(), active.end(),
                               [&](const auto& a) { return a->easy == easy; });
        if (it == active.end()) return;
        std::unique_ptr<Transfer> t = std::move(*it);
        curl_multi_remove_handle(multi, easy);
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);

        std::optional<RgbaImage> image;
        if (code == CURLE_OK && status == 200 && !t->too_big) image = decode_png(t->body);
        const bool arrived = image.has_value();
        {
            std::lock_guard lock(mutex);
            done.push_back(Result{t->tile, std::move(image)});
            active.erase(it);  // under the lock so busy() never misses the tile
        }
        idle.push_back(easy);
        if (arrived && repaint) repaint();
    }

    void run() {
        while (!stop.load()) {
            {
                std::lock_guard lock(mutex);
                while (static_cast<int>(active.size()) < options.max_parallel && !queue.empty()) {
                    const TileCoord t = queue.front();
                    queue.pop_front();
                    if (!busy(t)) start(t);
                }
            }
            int running = 0;
            curl_multi_perform(multi, &running);
            int left = 0;
            bool finished_any = false;
            while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
                if (m->msg != CURLMSG_DONE) continue;
                finish(m->easy_handle, m->data.result);
                finished_any = true;
            }
            if (stop.load()) break;
            // A freed slot goes straight to the next queued tile instead of idling
            // until some other socket stirs.
            if (finished_any) continue;
            curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr);
        }
        std::lock_guard lock(mutex);
        for (auto& a : active) {
            curl_multi_remove_handle(multi, a->easy);
            curl_easy_cleanup(a->easy);
        }
        active.clear();
        for (CURL* e : idle) curl_easy_cleanup(e);
        idle.clear();
    }

    void forget(std::unordered_map<TileCoord, Entry, TileCoordHash>::iterator it) {
        if (it->second.texture != 0) uploader->release(it->second.texture);
        lru.erase(it->second.lru);
        entries.erase(it);
    }
};

TileStore::TileStore(TileStoreOptions options, std::function<void()> repaint,
                     std::unique_ptr<TextureUploader> uploader)
    : impl_(std::make_unique<Impl>()) {
    init_curl_once();
    Impl& s = *impl_;
    s.options = std::move(options);
    s.options.max_parallel = std::max(1, s.options.max_parallel);
    s.options.cache_capacity = std::max<std::size_t>(1, s.options.cache_capacity);
    s.repaint = std::move(repaint);
    s.uploader = uploader ? std::move(uploader) : make_gl_texture_uploader();
    s.multi = curl_multi_init();
    const long parallel = s.options.max_parallel;
    curl_multi_setopt(s.multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, parallel);
    curl_multi_setopt(s.multi, CURLMOPT_MAX_HOST_CONNECTIONS, parallel);
    curl_multi_setopt(s.multi, CURLMOPT_MAXCONNECTS, parallel);
    s.worker = std::thread([&s] { s.run(); });
}

TileStore::~TileStore() {
    Impl& s = *impl_;
    s.stop.store(true);
    curl_multi_wakeup(s.multi);
    s.worker.join();
    curl_multi_cleanup(s.multi);
    for (auto& [tile, entry] : s.entries)
        if (entry.texture != 0) s.uploader->release(entry.texture);
}

void TileStore::pump() {
    Impl& s = *impl_;
    std::vector<Result> results;
    {
        std::lock_guard lock(s.mutex);
        results.swap(s.done);
    }
    const auto now = Clock::now();
    for (Result& r : results) {
        auto it = s.entries.find(r.tile);
        if (it != s.entries.end()) {
            // A tile fetched twice (a wish list raced with its arrival): keep the first.
            if (it->second.state == TileState::Ready) continue;
            s.forget(it);
        }
        Impl::Entry e;
        if (r.image)
            e.texture = s.uploader->upload(r.image->pixels.data(), r.image->width, r.image->height);
        e.state = e.texture != 0 ? TileState::Ready : TileState::Failed;
        e.failed_at = now;
        s.lru.push_front(r.tile);
        e.lru = s.lru.begin();
        s.entries.emplace(r.tile, e);
    }
    while (s.entries.size() > s.options.cache_capacity) s.forget(s.entries.find(s.lru.back()));
}

void TileStore::want(std::span<const TileCoord> tiles) {
    Impl& s = *impl_;
    const auto now = Clock::now();
    std::vector<TileCoord> considered;
    std::vector<TileCoord> missing;
    for (const TileCoord& t : tiles) {
        if (considered.size() >= s.options.cache_capacity) break;
        // Low zooms show the same tile more than once side by side.
        if (std::find(considered.begin(), considered.end(), t) != considered.end()) continue;
        considered.push_back(t);
        auto it = s.entries.find(t);
        if (it != s.entries.end()) {
            if (it->second.state == TileState::Ready) continue;
            if (now - it->second.failed_at < s.options.retry_after) continue;
            s.forget(it);
        }
        missing.push_back(t);
    }
    if (missing == s.last_published) return;
    {
        std::lock_guard lock(s.mutex);
        s.queue.assign(missing.begin(), missing.end());
    }
    s.last_published = std::move(missing);
    curl_multi_wakeup(s.multi);
}

TextureId TileStore::texture(TileCoord tile) {
    Impl& s = *impl_;
    auto it = s.entries.find(tile);
    if (it == s.entries.end() || it->second.state != TileState::Ready) return 0;
    s.lru.splice(s.lru.begin(), s.lru, it->second.lru);
    return it->second.texture;
}

TileState TileStore::state(TileCoord tile) const {
    auto it = impl_->entries.find(tile);
    return it == impl_->entries.end() ? TileState::Absent : it->second.state;
}

std::size_t TileStore::size() const {
    return impl_->entries.size();
}

const TileStoreOptions& TileStore::options() const {
    return impl_->options;
}

}  // namespace slippy_map
