/*
 * Backs the map tests with an HTTPS tile server in a child process, texture bookkeeping without a
 * GPU, and PNG data built to order. The TileServer constructor blocks until one line from the
 * script names the ports and the CA file; the URL builders and get() depend on those values, so
 * check running() first. stats(), stat() and reset() all go through get(), and pump_until() drives
 * a tile store on the calling thread.
 */
#include "tests/map_test_support.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <png.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <thread>

extern char** environ;

namespace map_test {
namespace {

// libcurl write callback; user is the string get() set as CURLOPT_WRITEDATA. Returning a count
// other than size * count would abort the transfer.
size_t append(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

}  // namespace

TileServer::TileServer() {
    int in[2], out[2];
    // O_CLOEXEC keeps the original pipe ends out of the child, while the copies on 0 and 1 stay
    // open. Had the child inherited in[1], its input would not end when the parent closes its own
    // copy.
    if (pipe2(in, O_CLOEXEC) != 0) return;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const char* python = MAP_PYTHON;
    const char* script = MAP_TILE_SERVER_SCRIPT;
    char* argv[] = {const_cast<char*>(python), const_cast<char*>(script), nullptr};
    const int rc = posix_spawn(&pid_, python, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its out[1], or the read loop below would wait forever on a child that
    // exits without printing a line.
    close(in[0]);
    close(out[1]);
    stdin_fd_ = in[1];
    if (rc != 0) {
        // Makes the destructor skip the wait and the kill.
        pid_ = -1;
        close(out[0]);
        return;
    }
    // One line: "<port> <untrusted_port> <plain_port> <ca_file>"; certificates take a moment.
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    close(out[0]);
    std::istringstream words(line);
    int plain_port = 0;
    words >> port_ >> untrusted_port_ >> plain_port >> ca_file_;
    // A missing word or a bad number fails the stream, as does the empty line of a child that
    // died; port 0 then makes running() false.
    if (!words) port_ = 0;
}

TileServer::~TileServer() {
    if (stdin_fd_ >= 0) close(stdin_fd_);  // the server leaves when its input closes
    if (pid_ <= 0) return;
    // 200 tries 10 ms apart give the child about two seconds to leave. After SIGKILL the last
    // waitpid reaps it, so no zombie remains.
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
}

std::string TileServer::base(const std::string& mode) const {
    return "https://127.0.0.1:" + std::to_string(port_) + "/" + mode;
}

std::string TileServer::untrusted_base(const std::string& mode) const {
    return "https://127.0.0.1:" + std::to_string(untrusted_port_) + "/" + mode;
}

// path brings its own leading slash. A refused connection yields an empty string, which stats()
// turns into an empty map and stat() into -1.
std::string TileServer::get(const std::string& path) const {
    std::string body;
    CURL* e = curl_easy_init();
    const std::string url = "https://127.0.0.1:" + std::to_string(port_) + path;
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_CAINFO, ca_file_.c_str());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, 5000L);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &append);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &body);
    curl_easy_perform(e);
    curl_easy_cleanup(e);
    return body;
}

std::map<std::string, std::string> TileServer::stats() const {
    std::map<std::string, std::string> out;
    std::istringstream lines(get("/stats"));
    std::string key, value;
    while (lines >> key >> value) out[key] = value;
    return out;
}

long TileServer::stat(const std::string& key) const {
    const auto all = stats();
    const auto it = all.find(key);
    // std::stol throws on a value that does not begin with a number, so text entries must be read
    // through stats().
    return it == all.end() ? -1 : std::stol(it->second);
}

void TileServer::reset() const { get("/reset"); }

std::string closed_port_base() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // sin_port is still 0, so the kernel picks a free port and getsockname() reads it back.
    // Without listen() a connection is refused, as long as nothing else takes the port.
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return "https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/ok";
}

slippy_map::TextureId CountingUploader::upload(const std::uint8_t*, int width, int height) {
    auto& c = *counters_;
    ++c.uploaded;
    ++c.live;
    c.max_live = std::max(c.max_live, c.live);
    c.last_width = width;
    c.last_height = height;
    c.live_ids.push_back(next_);
    return next_++;
}

void CountingUploader::release(slippy_map::TextureId texture) {
    auto& c = *counters_;
    ++c.released;
    --c.live;
    // An id not in the list still lowers live, which then no longer matches live_ids.size().
    std::erase(c.live_ids, texture);
}

std::vector<std::uint8_t> encode_png(const slippy_map::RgbaImage& image) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With a null buffer libpng just reports the size needed; the second call writes. Row stride 0
    // means tightly packed rows, so pixels must hold width * height * 4 bytes.
    if (!png_image_write_to_memory(&png, nullptr, &size, 0, image.pixels.data(), 0, nullptr))
        return {};
    std::vector<std::uint8_t> out(size);
    if (!png_image_write_to_memory(&png, out.data(), &size, 0, image.pixels.data(), 0, nullptr))
        return {};
    out.resize(size);
    return out;
}

namespace {

void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void put_chunk(std::vector<std::uint8_t>& out, const char* kind,
               const std::vector<std::uint8_t>& data) {
    put_be32(out, static_cast<std::uint32_t>(data.size()));
    // The length counts the data alone, but the CRC covers the four type bytes too, so it starts
    // here.
    const std::size_t start = out.size();
    out.insert(out.end(), kind, kind + 4);
    out.insert(out.end(), data.begin(), data.end());
    put_be32(out, static_cast<std::uint32_t>(
                      crc32(0L, &out[start], static_cast<uInt>(out.size() - start))));
}

}  // namespace

std::vector<std::uint8_t> png_from_rows(std::uint32_t width, std::uint32_t height, int bit_depth,
                                        int colour_type, const std::vector<std::uint8_t>& rows,
                                        const std::vector<std::uint8_t>& palette) {
    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    put_be32(header, width);
    put_be32(header, height);
    // The three zeros are the compression, filter and interlace methods, completing PNG's fixed
    // 13-byte header.
    header.insert(header.end(), {static_cast<std::uint8_t>(bit_depth),
                                 static_cast<std::uint8_t>(colour_type), 0, 0, 0});
    put_chunk(out, "IHDR", header);
    if (!palette.empty()) put_chunk(out, "PLTE", palette);
    uLongf size = compressBound(static_cast<uLong>(rows.size()));
    std::vector<std::uint8_t> packed(size);
    if (compress2(packed.data(), &size, rows.data(), static_cast<uLong>(rows.size()), 6) != Z_OK)
        return {};
    packed.resize(size);
    put_chunk(out, "IDAT", packed);
    put_chunk(out, "IEND", {});
    return out;
}

slippy_map::RgbaImage sample_tile_image() {
    slippy_map::RgbaImage img;
    img.width = img.height = 256;
    img.pixels.resize(256 * 256 * 4);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            std::uint8_t* p = &img.pixels[(y * 256 + x) * 4];
            // Roads are x 86 to 94, y 167 to 173 and a diagonal 5 pixels wide. The park, x 151 to
            // 229 and y 21 to 89, meets none of them.
            const bool road = std::abs(x - 90) < 5 || std::abs(y - 170) < 4 || std::abs(x - y) < 3;
            const bool park = x > 150 && x < 230 && y > 20 && y < 90;
            const std::uint8_t r = road ? 255 : park ? 200 : 242;
            const std::uint8_t g = road ? 255 : park ? 230 : 239;
            const std::uint8_t b = road ? 255 : park ? 190 : 233;
            p[0] = r;
            p[1] = g;
            p[2] = b;
            p[3] = 255;
        }
    }
    return img;
}

bool pump_until(slippy_map::TileStore& store, const std::function<bool()>& done,
                std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        store.pump();
        // Tested after a pump and before the deadline, so even a zero timeout gets one pump and
        // one check.
        if (done()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace map_test
