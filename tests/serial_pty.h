// A real pseudo-terminal for port tests: the test plays the device on the
// master side, the code under test opens the slave by its path.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

struct TestPty {
    int master = -1;
    std::string path;

    TestPty() {
        int slave = -1;
        char name[128];
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty");
        path = name;
        // Only the code under test keeps the slave open, as with a real device.
        ::close(slave);
        ::fcntl(master, F_SETFD, FD_CLOEXEC);
    }
    ~TestPty() { close_master(); }
    TestPty(const TestPty&) = delete;
    TestPty& operator=(const TestPty&) = delete;

    void close_master() {
        if (master >= 0) ::close(master);
        master = -1;
    }

    void send(const std::vector<uint8_t>& bytes) const {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(master, bytes.data() + done, bytes.size() - done);
            if (n <= 0) throw std::runtime_error("pty write");
            done += static_cast<size_t>(n);
        }
    }

    // Collects what the slave side wrote, until `count` bytes or `timeout`.
    std::vector<uint8_t> receive(
        size_t count, std::chrono::milliseconds timeout = std::chrono::milliseconds(2000)) const {
        std::vector<uint8_t> out;
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (out.size() < count && std::chrono::steady_clock::now() < deadline) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0 || !(p.revents & POLLIN)) continue;
            uint8_t buf[256];
            ssize_t n = ::read(master, buf, sizeof buf);
            if (n > 0) out.insert(out.end(), buf, buf + n);
        }
        return out;
    }
};

// Hanging a tty up takes CAP_SYS_ADMIN: tests that need it try it first on a
// scratch pty and skip what they cannot do.
inline bool may_hang_up() {
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return false;
    const bool ok = ioctl(slave, TIOCVHANGUP) == 0;
    close(slave);
    close(master);
    return ok;
}
