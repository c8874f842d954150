// Contents: header parsing (Retry-After, Cache-Control, Expires); the worker
// (transfers, limits, pauses); the main thread's side (pump, want, the cache).
#include "slippy_map/tile_store.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <ctime>
#include <deque>
#include <list>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/clock.h"
#include "slippy_map/png_decode.h"

namespace slippy_map {
namespace {

using std::chrono::seconds;

// The worker sleeps in curl at most this long, so a stop request or a new wish list
// is seen promptly even if a wake-up were lost. Also its pause when polling fails.
constexpr std::chrono::milliseconds kPoll{100};
// A Retry-After shorter than this is taken as this, so a server answering
// "503, Retry-After: 0" every time is not asked in a tight loop.
constexpr seconds kShortestPause{1};
// Retry-After, max-age and Expires further away than this are taken as this.
constexpr seconds kLongestWait{24 * 60 * 60};

bool init_curl() {
    static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ok;
}

// ---- Response headers ----

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

bool same_word(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// A whole number of seconds ("120", or "\"120\"" as some servers quote it), capped.
std::optional<seconds> parse_seconds(std::string_view s) {
    s = trim(s);
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
    if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    long long n = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (error == std::errc::result_out_of_range || n > kLongestWait.count()) return kLongestWait;
    if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return seconds(n);
}

// The value of the n-th response header `name`, if there is one.
std::optional<std::string_view> header(CURL* easy, const char* name, std::size_t n = 0) {
    curl_header* h = nullptr;
    if (curl_easy_header(easy, name, n, CURLH_HEADER, -1, &h) != CURLHE_OK || h == nullptr)
        return std::nullopt;
    return std::string_view(h->value);
}

std::size_t header_count(CURL* easy, const char* name) {
    curl_header* h = nullptr;
    if (curl_easy_header(easy, name, 0, CURLH_HEADER, -1, &h) != CURLHE_OK || h == nullptr)
        return 0;
    return h->amount;
}

std::optional<std::time_t> http_date(std::string_view text) {
    const std::time_t t = curl_getdate(std::string(text).c_str(), nullptr);
    if (t == -1) return std::nullopt;
    return t;
}

// Seconds from the server's "now" to an HTTP date. The server's own Date header is
// the "now" when it sent one, so a wrong clock on either side does not matter.
seconds until(std::time_t when, CURL* easy) {
    std::optional<std::time_t> now;
    if (const auto date = header(easy, "Date")) now = http_date(*date);
    const double ahead = std::difftime(when, now.value_or(std::time(nullptr)));
    return seconds(static_cast<long long>(std::clamp(ahead, 0.0, double(kLongestWait.count()))));
}

// How long a 429 or 503 answer asks us to leave the server alone, if it says.
std::optional<seconds> retry_after(CURL* easy) {
    const auto value = header(easy, "Retry-After");
    if (!value) return std::nullopt;
    if (const auto s = parse_seconds(*value)) return s;
    if (const auto when = http_date(trim(*value))) return until(*when, easy);
    return std::nullopt;
}

// How long a tile stays fresh after it arrived, if the server says. max-age wins over
// Expires; no-cache and no-store make it stale at once; an Age header is taken off.
std::optional<seconds> fresh_for(CURL* easy) {
    std::optional<seconds> life;
    for (std::size_t i = 0, n = header_count(easy, "Cache-Control"); i < n && !life; ++i) {
        std::string_view rest = header(easy, "Cache-Control", i).value_or("");
        while (!rest.empty() && !life) {
            const std::size_t comma = rest.find(',');
            const std::string_view directive = trim(rest.substr(0, comma));
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
            const std::size_t eq = directive.find('=');
            const std::string_view name = trim(directive.substr(0, eq));
            if (same_word(name, "no-cache") || same_word(name, "no-store")) {
                life = seconds(0);
            } else if (same_word(name, "max-age") && eq != std::string_view::npos) {
                life = parse_seconds(directive.substr(eq + 1));
            }
        }
    }
    if (!life) {
        const auto expires = header(easy, "Expires");
        if (!expires) return std::nullopt;
        const auto when = http_date(*expires);
        life = when ? until(*when, easy) : seconds(0);  // an unreadable date means "expired"
    }
    if (const auto age = header(easy, "Age")) {
        if (const auto a = parse_seconds(*age)) life = std::max(seconds(0), *life - *a);
    }
    return life;
}

using Png = std::shared_ptr<const std::vector<std::uint8_t>>;

// A tile for the worker: to download, or to decode again from the PNG held.
struct Job {
    TileCoord tile;
    Png png;
};

struct Result {
    TileCoord tile;
    std::optional<RgbaImage> image;
    Clock::time_point renew_at;  // when it may be asked for again
    Png png;                     // a download's body, kept to decode the tile again
    bool decoded_again = false;  // from the PNG held: nothing about the tile changed
};

void raise_to(std::atomic<std::size_t>& max, std::size_t value) {
    std::size_t seen = max.load();
    while (value > seen && !max.compare_exchange_weak(seen, value)) {
    }
}

}  // namespace

struct TileStore::Impl {
    struct Transfer {
        Impl* store = nullptr;
        CURL* easy = nullptr;
        TileCoord tile;
        std::uint64_t wish = 0;  // the wish list it was taken from
        std::vector<std::uint8_t> body;
        bool too_big = false;
    };

    struct Entry {
        TileState state = TileState::Absent;
        TextureId texture = 0;
        std::size_t bytes = 0;       // of the texture
        Png png;                     // Ready: what the server sent
        Clock::time_point renew_at;  // Ready: stale from then on; Failed: may be retried then
        std::list<TileCoord>::iterator lru;
    };

    TileStoreOptions options;
    std::function<void()> repaint;
    std::unique_ptr<TextureUploader> uploader;

    // Main thread only.
    std::unordered_map<TileCoord, Entry, TileCoordHash> entries;
    std::list<TileCoord> lru;  // most recently used first
    std::vector<TileCoord> last_published;
    std::optional<TileSpan> view;  // textures kept only around it, once known
    int stand_in_levels = 0;
    bool textures_checked = true;  // against the view, since a texture came or the view moved

    // Shared with the worker, under `mutex`.
    std::mutex mutex;
    std::deque<Job> queue;
    std::uint64_t wish = 0;  // counts the wish lists published
    std::vector<Result> done;

    std::atomic<bool> stop{false};
    std::atomic<std::size_t> texture_bytes{0};
    std::atomic<std::size_t> png_bytes{0};
    std::atomic<std::size_t> pending_bytes{0};
    std::atomic<std::size_t> peak_bytes{0};
    std::atomic<std::size_t> largest_body{0};
    CURLM* multi = nullptr;  // null if curl could not be set up: then no worker either
    std::thread worker;

    // Worker only.
    std::vector<std::unique_ptr<Transfer>> active;
    std::vector<CURL*> idle;
    Clock::time_point paused_until;  // the server asked to be left alone until then

    void add_pending(std::size_t n) {
        raise_to(peak_bytes, texture_bytes.load() + png_bytes.load() + (pending_bytes += n));
    }

    // ---- Worker ----

    static size_t on_body(char* data, size_t size, size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        Impl& s = *t->store;
        const size_t n = size * count;
        const size_t limit = s.options.max_body_bytes;
        if (n > limit - t->body.size()) {
            // Also the only guard for a chunked body, which announces no length.
            t->too_big = true;
            return 0;  // makes curl abort the transfer
        }
        const size_t capacity = t->body.capacity();
        if (t->body.size() + n > capacity)
            t->body.reserve(std::min(limit, std::max(t->body.size() + n, 2 * capacity)));
        t->body.insert(t->body.end(), data, data + n);
        s.add_pending(t->body.capacity() - capacity);
        raise_to(s.largest_body, t->body.size());
        return n;
    }

    static int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        // Lets a stop request cut a transfer short even while curl is inside it.
        return static_cast<Impl*>(user)->stop.load() ? 1 : 0;
    }

    bool loading(TileCoord t) const {
        for (const auto& a : active)
            if (a->tile == t) return true;
        for (const auto& r : done)
            if (r.tile == t) return true;
        return false;
    }

    void fail_now(TileCoord t) {
        std::lock_guard lock(mutex);
        done.push_back(Result{t, std::nullopt, Clock::now() + options.retry_after, nullptr, false});
    }

    // Called without the mutex: only `active` and `idle` change, which are the worker's.
    void start(TileCoord t, std::uint64_t from_wish) {
        auto transfer = std::make_unique<Transfer>();
        transfer->store = this;
        transfer->tile = t;
        transfer->wish = from_wish;
        if (!idle.empty()) {
            transfer->easy = idle.back();
            idle.pop_back();
            curl_easy_reset(transfer->easy);
        } else {
            transfer->easy = curl_easy_init();
        }
        if (transfer->easy == nullptr) {
            fail_now(t);
            return;
        }
        CURL* e = transfer->easy;
        const std::string url = options.base_url + "/" + std::to_string(t.zoom) + "/" +
                                std::to_string(t.x) + "/" + std::to_string(t.y) + ".png";
        curl_easy_setopt(e, CURLOPT_URL, url.c_str());
        curl_easy_setopt(e, CURLOPT_USERAGENT, options.user_agent.c_str());
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
        // No redirect is followed: a tile server answers with the tile. Following one
        // would send requests to hosts that neither the certificate pinning in
        // ca_file nor the Retry-After pause were meant for; a 3xx is a failed tile.
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!options.ca_file.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, options.ca_file.c_str());
        // Nothing here names a file to write: no CURLOPT_COOKIEJAR, CURLOPT_ALTSVC or
        // CURLOPT_HSTS, so cookies, Alt-Svc and HSTS stay off and nothing reaches disk.
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
#if LIBCURL_VERSION_NUM >= 0x075700
        // Otherwise dropping a transfer still resolving its host name waits for the
        // resolver thread, which can take seconds when DNS is unreachable.
        curl_easy_setopt(e, CURLOPT_QUICK_EXIT, 1L);
#endif
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(options.connect_timeout.count()));
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS,
                         static_cast<long>(options.transfer_timeout.count()));
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, options.min_speed_bytes);
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME,
                         static_cast<long>(options.min_speed_window.count()));
        // Refuses a body whose announced length is too large before any of it arrives.
        curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE,
                         static_cast<curl_off_t>(options.max_body_bytes));
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Impl::on_body);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, transfer.get());
        curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Impl::on_progress);
        curl_easy_setopt(e, CURLOPT_XFERINFODATA, this);
        curl_easy_setopt(e, CURLOPT_PRIVATE, transfer.get());
        if (curl_multi_add_handle(multi, e) != CURLM_OK) {
            idle.push_back(e);
            fail_now(t);
            return;
        }
        active.push_back(std::move(transfer));
    }

    // Takes queued tiles while there is a free transfer slot and room for their
    // results: at most max_parallel tiles wait for pump(), so a main thread that
    // stops pumping holds up the downloads instead of piling up decoded tiles.
    void start_queued() {
        if (Clock::now() < paused_until) return;
        const std::size_t parallel = static_cast<std::size_t>(options.max_parallel);
        std::vector<std::pair<Job, std::uint64_t>> picked;
        {
            std::lock_guard lock(mutex);
            while (active.size() + picked.size() < parallel &&
                   active.size() + picked.size() + done.size() < 2 * parallel && !queue.empty()) {
                Job job = std::move(queue.front());
                queue.pop_front();
                if (!loading(job.tile)) picked.emplace_back(std::move(job), wish);
            }
        }
        for (auto& [job, from_wish] : picked) {
            if (job.png) {
                decode_again(job);
            } else {
                start(job.tile, from_wish);
            }
        }
    }

    // A tile held as a PNG whose texture was released, back in view.
    void decode_again(const Job& job) {
        Result r{job.tile, decode_png(*job.png), Clock::time_point{}, nullptr, true};
        if (!r.image) return;  // it decoded once: cannot happen
        add_pending(r.image->pixels.capacity());
        {
            std::lock_guard lock(mutex);
            done.push_back(std::move(r));
        }
        if (repaint) repaint();
    }

    void finish(CURL* easy, CURLcode code) {
        char* ptr = nullptr;
        curl_easy_getinfo(easy, CURLINFO_PRIVATE, &ptr);
        const auto* key = reinterpret_cast<const Transfer*>(ptr);
        const auto it = std::find_if(active.begin(), active.end(),
                                     [key](const auto& a) { return a.get() == key; });
        if (it == active.end()) return;
        const std::unique_ptr<Transfer> t = std::move(*it);
        active.erase(it);
        curl_multi_remove_handle(multi, easy);
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        const auto now = Clock::now();

        if (status == 429 || status == 503) {
            // The server is busy, not the tile: leave the whole host alone, then ask
            // for this tile again if the view still wants it.
            const auto pause = retry_after(easy).value_or(
                std::chrono::duration_cast<seconds>(options.retry_after));
            paused_until =
                std::max(paused_until, now + std::clamp(pause, kShortestPause, kLongestWait));
            pending_bytes -= t->body.capacity();
            idle.push_back(easy);
            std::lock_guard lock(mutex);
            if (wish == t->wish && std::none_of(queue.begin(), queue.end(),
                                                [&t](const Job& j) { return j.tile == t->tile; }))
                queue.push_back(Job{t->tile, nullptr});
            return;
        }

        Result r{t->tile, std::nullopt, now + options.retry_after, nullptr, false};
        if (code == CURLE_OK && status == 200 && !t->too_big) r.image = decode_png(t->body);
        const std::size_t body_bytes = t->body.capacity();
        if (r.image) {
            add_pending(r.image->pixels.capacity());
            const auto life = fresh_for(easy);
            r.renew_at = life ? now + std::max<Clock::duration>(options.min_fresh, *life)
                              : Clock::time_point::max();
            t->body.shrink_to_fit();
            add_pending(t->body.size());
            r.png = std::make_shared<const std::vector<std::uint8_t>>(std::move(t->body));
        }
        const bool arrived = r.image.has_value();
        pending_bytes -= body_bytes;
        {
            std::lock_guard lock(mutex);
            done.push_back(std::move(r));
        }
        idle.push_back(easy);
        if (arrived && repaint) repaint();
    }

    void run() {
        while (!stop.load()) {
            start_queued();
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
            auto wait = kPoll;
            const auto now = Clock::now();
            if (now < paused_until)
                wait = std::min(wait,
                                std::chrono::ceil<std::chrono::milliseconds>(paused_until - now));
            if (curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), nullptr) !=
                CURLM_OK)
                std::this_thread::sleep_for(kPoll);  // a broken poll must not spin a core
        }
        for (auto& a : active) {
            curl_multi_remove_handle(multi, a->easy);
            curl_easy_cleanup(a->easy);
        }
        active.clear();
        for (CURL* e : idle) curl_easy_cleanup(e);
        idle.clear();
    }

    // ---- Main thread ----

    void drop_texture(Entry& e) {
        if (e.texture != 0) uploader->release(e.texture);
        texture_bytes -= e.bytes;
        e.texture = 0;
        e.bytes = 0;
    }

    // Uploads a decoded tile in place of the entry's texture; false if it could not.
    bool set_texture(Entry& e, const RgbaImage& image) {
        const TextureId texture = uploader->upload(image.pixels.data(), image.width, image.height);
        if (texture == 0) return false;
        drop_texture(e);
        e.texture = texture;
        e.bytes = image.pixels.size();
        texture_bytes += e.bytes;
        textures_checked = false;
        return true;
    }

    void set_png(Entry& e, Png png) {
        png_bytes -= e.png ? e.png->size() : 0;
        e.png = std::move(png);
        png_bytes += e.png ? e.png->size() : 0;
    }

    void forget(std::unordered_map<TileCoord, Entry, TileCoordHash>::iterator it) {
        drop_texture(it->second);
        set_png(it->second, nullptr);
        lru.erase(it->second.lru);
        entries.erase(it);
    }

    // A fresh copy of a tile already held: swap the texture and the PNG, or keep the
    // stale ones (and try again later) if the new copy could not be had.
    void refresh(Entry& e, Result& r, Clock::time_point now) {
        if (r.image && set_texture(e, *r.image)) {
            set_png(e, std::move(r.png));
            e.renew_at = r.renew_at;
            return;
        }
        e.renew_at = r.image ? now + options.retry_after : r.renew_at;
    }

    void add(Result& r, Clock::time_point now) {
        while (!entries.empty() && entries.size() >= options.cache_capacity)
            forget(entries.find(lru.back()));
        Entry e;
        const bool ready = r.image && set_texture(e, *r.image);
        e.state = ready ? TileState::Ready : TileState::Failed;
        e.renew_at = ready || !r.image ? r.renew_at : now + options.retry_after;
        if (ready) set_png(e, std::move(r.png));
        lru.push_front(r.tile);
        e.lru = lru.begin();
        entries.emplace(r.tile, e);
        raise_to(peak_bytes, texture_bytes.load() + png_bytes.load() + pending_bytes.load());
    }

    // Releases the textures the view no longer keeps.
    void check_textures() {
        if (textures_checked || !view) return;
        textures_checked = true;
        for (auto& [tile, e] : entries)
            if (e.texture != 0 &&
                !keeps_texture(tile, *view, options.texture_ring, stand_in_levels))
                drop_texture(e);
    }
};

TileStore::TileStore(TileStoreOptions options, std::function<void()> repaint,
                     std::unique_ptr<TextureUploader> uploader)
    : impl_(std::make_unique<Impl>()) {
    Impl& s = *impl_;
    s.options = std::move(options);
    s.options.max_parallel = std::max(1, s.options.max_parallel);
    s.options.cache_capacity = std::max<std::size_t>(1, s.options.cache_capacity);
    s.repaint = std::move(repaint);
    s.uploader = uploader ? std::move(uploader) : make_gl_texture_uploader();
    if (!init_curl()) return;
    s.multi = curl_multi_init();
    if (s.multi == nullptr) return;
    const long parallel = s.options.max_parallel;
    curl_multi_setopt(s.multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, parallel);
    curl_multi_setopt(s.multi, CURLMOPT_MAX_HOST_CONNECTIONS, parallel);
    curl_multi_setopt(s.multi, CURLMOPT_MAXCONNECTS, parallel);
    s.worker = std::thread([&s] { s.run(); });
}

TileStore::~TileStore() {
    Impl& s = *impl_;
    if (s.multi != nullptr) {
        s.stop.store(true);
        curl_multi_wakeup(s.multi);
        s.worker.join();
        curl_multi_cleanup(s.multi);
    }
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
    if (!results.empty() && s.multi != nullptr)
        curl_multi_wakeup(s.multi);  // room for more results: queued tiles may start
    const auto now = Clock::now();
    for (Result& r : results) {
        // Counted as pending until here, whether the cache takes it or not.
        s.pending_bytes -= r.png ? r.png->size() : 0;
        auto it = s.entries.find(r.tile);
        if (r.decoded_again) {
            // Still held, and not drawn again meanwhile by a fresh download.
            if (it != s.entries.end() && it->second.state == TileState::Ready &&
                it->second.texture == 0)
                s.set_texture(it->second, *r.image);
        } else if (it != s.entries.end() && it->second.state == TileState::Ready) {
            s.refresh(it->second, r, now);
        } else {
            if (it != s.entries.end()) s.forget(it);
            s.add(r, now);
        }
        if (r.image) {
            const std::size_t bytes = r.image->pixels.capacity();
            r.image.reset();
            s.pending_bytes -= bytes;
        }
    }
    s.check_textures();
}

void TileStore::want(std::span<const TileCoord> tiles) {
    Impl& s = *impl_;
    if (s.multi == nullptr) return;
    const auto now = Clock::now();
    std::vector<TileCoord> considered;
    std::vector<TileCoord> missing;
    std::vector<Job> jobs;
    for (const TileCoord& t : tiles) {
        if (considered.size() >= s.options.cache_capacity) break;
        // Low zooms show the same tile more than once side by side.
        if (std::find(considered.begin(), considered.end(), t) != considered.end()) continue;
        considered.push_back(t);
        auto it = s.entries.find(t);
        Png png;
        if (it != s.entries.end()) {
            const Impl::Entry& e = it->second;
            if (now < e.renew_at) {
                if (e.state != TileState::Ready || e.texture != 0 || !e.png) continue;
                png = e.png;  // fresh, its texture released: decoded again
            } else if (e.state == TileState::Failed) {
                s.forget(it);
            }
            // A stale ready tile stays and is drawn until its new copy arrives.
        }
        missing.push_back(t);
        jobs.push_back(Job{t, std::move(png)});
    }
    if (missing == s.last_published) return;
    {
        std::lock_guard lock(s.mutex);
        s.queue.assign(std::make_move_iterator(jobs.begin()), std::make_move_iterator(jobs.end()));
        ++s.wish;
    }
    s.last_published = std::move(missing);
    curl_multi_wakeup(s.multi);
}

void TileStore::keep_textures_for(const TileSpan& view, int stand_in_levels) {
    Impl& s = *impl_;
    if (s.view == view && s.stand_in_levels == stand_in_levels) return;
    s.view = view;
    s.stand_in_levels = stand_in_levels;
    s.textures_checked = false;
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

std::size_t TileStore::size() const { return impl_->entries.size(); }

TileMemory TileStore::memory() const {
    const Impl& s = *impl_;
    return TileMemory{s.texture_bytes.load(), s.png_bytes.load(), s.pending_bytes.load(),
                      s.peak_bytes.load(), s.largest_body.load()};
}

const TileStoreOptions& TileStore::options() const { return impl_->options; }

}  // namespace slippy_map
