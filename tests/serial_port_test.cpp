// The serial port through real ptys: line settings, exact reads, time-outs,
// hang-ups, stale input and exclusive access.

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <thread>

#include "serialport/baud.h"
#include "serialport/serialport.h"
#include "tests/serial_pty.h"

using namespace std::chrono_literals;
using serialport::ErrorKind;
using serialport::Port;

namespace {

std::vector<uint8_t> bytes(std::initializer_list<int> v) { return {v.begin(), v.end()}; }

// Generous by default: a loaded machine may take a while to pass bytes
// through a pty. Tests that expect a time-out choose their own.
Port open_ok(const std::string& path, uint32_t baud = 115200,
             std::chrono::milliseconds t = 1000ms) {
    auto r = Port::open(path, baud, t);
    if (!r) ADD_FAILURE() << serialport::kind_name(r.error().kind) << " " << r.error().description;
    return std::move(r.value());
}

class OpenSettings : public testing::TestWithParam<serialport::BaudRate> {};

TEST_P(OpenSettings, RawEightNOneAtTheBaudRate) {
    TestPty pty;
    // A fresh pty starts cooked: echo, line editing, CR/NL translation, XON/XOFF.
    termios before{};
    ASSERT_EQ(tcgetattr(pty.master, &before), 0);
    ASSERT_TRUE(before.c_lflag & ICANON);

    Port port = open_ok(pty.path, GetParam().baud);
    EXPECT_EQ(port.baud(), GetParam().baud);

    // Settings read on the master act on the slave side the program opened.
    termios t{};
    ASSERT_EQ(tcgetattr(pty.master, &t), 0);
    EXPECT_EQ(cfgetispeed(&t), GetParam().speed);
    EXPECT_EQ(cfgetospeed(&t), GetParam().speed);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | IXON | IXOFF | IXANY | ISTRIP | PARMRK), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));

    // Bytes that a cooked line would swallow or translate pass unchanged.
    const auto raw = bytes({0x0D, 0x0A, 0x03, 0x11, 0x13, 0x7F, 0x04, 0x00, 0xFF});
    pty.send(raw);
    std::vector<uint8_t> got(raw.size());
    ASSERT_TRUE(port.read_exact(got).ok());
    EXPECT_EQ(got, raw);
    ASSERT_TRUE(port.write_all(raw).ok());
    EXPECT_EQ(pty.receive(raw.size()), raw);
}

INSTANTIATE_TEST_SUITE_P(Bauds, OpenSettings, testing::ValuesIn(serialport::kBaudRates),
                         [](const auto& test) { return std::to_string(test.param.baud); });

TEST(BaudRates, EachRateAndSpeedRoundTrip) {
    for (const auto& [baud, speed] : serialport::kBaudRates) {
        EXPECT_EQ(serialport::speed_for(baud), speed) << baud;
        EXPECT_EQ(serialport::baud_of(speed), baud) << baud;
    }
    // Anything else is no rate at all, not the nearest one.
    for (uint32_t baud : {0u, 600u, 12345u, 115201u, 4000000u})
        EXPECT_EQ(serialport::speed_for(baud), std::nullopt) << baud;
    for (speed_t speed : {B0, B600, B4000000}) EXPECT_EQ(serialport::baud_of(speed), std::nullopt);
}

TEST(OpenErrors, KindAndOsDescription) {
    TestPty pty;
    char file_template[] = "/tmp/nodeward-serial-XXXXXX";
    int file_fd = mkstemp(file_template);
    ASSERT_GE(file_fd, 0);
    close(file_fd);

    struct Case {
        std::string name;
        uint32_t baud;
        ErrorKind kind;
        std::string description;
    };
    const Case cases[] = {
        {"/dev/nodeward-no-such-port", 115200, ErrorKind::NoDevice, std::strerror(ENOENT)},
        {"/nonexistent-dir/ttyACM0", 115200, ErrorKind::NoDevice, std::strerror(ENOENT)},
        {pty.path, 12345, ErrorKind::InvalidInput, "Unsupported baud rate"},
        {pty.path, 0, ErrorKind::InvalidInput, "Unsupported baud rate"},
        {"", 115200, ErrorKind::InvalidInput, "Invalid port name"},
        // Not a tty at all.
        {file_template, 115200, ErrorKind::Io, std::strerror(ENOTTY)},
        {"/tmp", 115200, ErrorKind::Io, std::strerror(EISDIR)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " @" + std::to_string(c.baud));
        auto r = Port::open(c.name, c.baud);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().kind, c.kind);
        EXPECT_EQ(r.error().description, c.description);
    }
    unlink(file_template);
}

TEST(KindName, WordsUsedInDiagnostics) {
    const std::pair<ErrorKind, std::string> cases[] = {
        {ErrorKind::NoDevice, "NoDevice"}, {ErrorKind::InvalidInput, "InvalidInput"},
        {ErrorKind::Unknown, "Unknown"},   {ErrorKind::Io, "Io"},
        {ErrorKind::TimedOut, "TimedOut"},
    };
    for (const auto& [kind, word] : cases) EXPECT_EQ(serialport::kind_name(kind), word);
}

TEST(ReadExact, GathersAnswerSplitAcrossWrites) {
    TestPty pty;
    // The time-out bounds each wait, not the whole read: the pieces arrive over
    // more than one time-out in total.
    Port port = open_ok(pty.path, 115200, 200ms);
    std::vector<uint8_t> answer(44);
    for (size_t i = 0; i < answer.size(); ++i) answer[i] = static_cast<uint8_t>(i * 7);
    std::thread writer([&] {
        for (size_t off = 0; off < answer.size(); off += 11) {
            std::this_thread::sleep_for(60ms);
            pty.send({answer.begin() + static_cast<long>(off),
                      answer.begin() + static_cast<long>(off + 11)});
        }
    });
    std::vector<uint8_t> got(answer.size());
    auto s = port.read_exact(got);
    writer.join();
    ASSERT_TRUE(s.ok()) << s.error().description;
    EXPECT_EQ(got, answer);
}

TEST(ReadExact, LeavesFollowingBytesForTheNextRead) {
    TestPty pty;
    Port port = open_ok(pty.path);
    pty.send(bytes({1, 2, 3, 4, 5, 6, 7}));
    std::vector<uint8_t> first(4), second(3);
    ASSERT_TRUE(port.read_exact(first).ok());
    ASSERT_TRUE(port.read_exact(second).ok());
    EXPECT_EQ(first, bytes({1, 2, 3, 4}));
    EXPECT_EQ(second, bytes({5, 6, 7}));
}

TEST(ReadExact, TimesOutWhenTheDeviceStopsSending) {
    struct Case {
        const char* what;
        size_t sent;
    };
    for (const auto& c : {Case{"silent", 0}, Case{"answer stops halfway", 22}}) {
        SCOPED_TRACE(c.what);
        TestPty pty;
        Port port = open_ok(pty.path, 115200, 100ms);
        pty.send(std::vector<uint8_t>(c.sent, 0x45));
        std::vector<uint8_t> buf(44);
        auto s = port.read_exact(buf);
        ASSERT_FALSE(s.ok());
        EXPECT_EQ(s.error().kind, ErrorKind::TimedOut);
        EXPECT_EQ(s.error().description, "Operation timed out");
        // The port stays usable: a late answer is read by the next call.
        pty.send(bytes({9, 8}));
        std::vector<uint8_t> two(2);
        ASSERT_TRUE(port.read_exact(two).ok());
    }
}

// The two ways a port goes away: the device side closes (a pty master), or
// the kernel hangs the tty up (a USB device unplugged), after which reads
// return 0 bytes.
enum class GoneBy { CloseMaster, TtyHangUp };

void hang_up(TestPty& pty, GoneBy how) {
    if (how == GoneBy::CloseMaster) {
        pty.close_master();
        return;
    }
    int peer = ioctl(pty.master, TIOCGPTPEER, O_RDWR | O_NOCTTY);
    ASSERT_GE(peer, 0);
    ASSERT_EQ(ioctl(peer, TIOCVHANGUP), 0);
    close(peer);
}

TEST(HangUp, ReadAndWriteFailInsteadOfSpinning) {
    const bool hang_up_allowed = may_hang_up();
    struct Case {
        const char* what;
        GoneBy how;
        size_t sent_before;
    };
    const Case cases[] = {
        {"device closes, nothing queued", GoneBy::CloseMaster, 0},
        {"device closes, partial answer queued", GoneBy::CloseMaster, 5},
        {"tty hung up, nothing queued", GoneBy::TtyHangUp, 0},
        {"tty hung up, partial answer queued", GoneBy::TtyHangUp, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.how == GoneBy::TtyHangUp && !hang_up_allowed) continue;
        TestPty pty;
        // A long time-out: only a recognised hang-up ends these calls early, a
        // time-out would show as the wrong kind.
        Port port = open_ok(pty.path, 115200, 5000ms);
        pty.send(std::vector<uint8_t>(c.sent_before, 0x45));
        std::this_thread::sleep_for(20ms);
        hang_up(pty, c.how);
        std::vector<uint8_t> buf(16);
        auto r = port.read_exact(buf);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().kind, ErrorKind::Io);
        auto w = port.write_all(bytes({0x45, 0x00, 0x00, 0x45}));
        ASSERT_FALSE(w.ok());
        EXPECT_EQ(w.error().kind, ErrorKind::Io);
    }
}

TEST(HangUp, WhileWaitingForTheAnswer) {
    TestPty pty;
    Port port = open_ok(pty.path, 115200, 5000ms);
    std::thread device([&] {
        std::this_thread::sleep_for(50ms);
        pty.close_master();
    });
    std::vector<uint8_t> buf(8);
    auto r = port.read_exact(buf);
    device.join();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, ErrorKind::Io);
}

TEST(WriteAll, TimesOutWhenTheDeviceReadsNothing) {
    TestPty pty;
    Port port = open_ok(pty.path, 115200, 100ms);
    // Far more than a pty buffers; nobody reads the master side.
    std::vector<uint8_t> big(1 << 20, 0x55);
    auto s = port.write_all(big);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().kind, ErrorKind::TimedOut);
}

TEST(Open, DiscardsInputQueuedBeforeTheOpen) {
    TestPty pty;
    {
        // A connection that leaves an answer unread behind it.
        Port first = open_ok(pty.path);
        pty.send(bytes({0xAA, 0xBB, 0xCC}));
        std::this_thread::sleep_for(20ms);
    }
    pty.send(bytes({0xDD}));
    std::this_thread::sleep_for(20ms);
    Port port = open_ok(pty.path);
    pty.send(bytes({0x45, 0x02}));
    std::vector<uint8_t> got(2);
    ASSERT_TRUE(port.read_exact(got).ok());
    EXPECT_EQ(got, bytes({0x45, 0x02}));
}

TEST(Port, MovedPortKeepsTheConnection) {
    TestPty pty;
    auto r = Port::open(pty.path, 9600);
    ASSERT_TRUE(r.ok());
    Port moved = std::move(r.value());
    EXPECT_EQ(moved.name(), pty.path);
    EXPECT_EQ(moved.baud(), 9600u);
    ASSERT_TRUE(moved.write_all(bytes({1, 2})).ok());
    EXPECT_EQ(pty.receive(2), bytes({1, 2}));
}

// The lock holds where the exclusive flag does not (for root, and between
// ports opened in one process alike), and a refused open leaves the port as
// the first program set it: its speed, its unread input, its exclusive flag.
TEST(Open, ASecondOpenIsBusyAndChangesNothing) {
    TestPty pty;
    std::optional<Port> first = open_ok(pty.path, 9600);
    pty.send(bytes({0x45, 0x02, 0x03}));
    std::this_thread::sleep_for(20ms);

    auto second = Port::open(pty.path, 115200);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().kind, ErrorKind::Io);
    EXPECT_EQ(second.error().description, std::strerror(EBUSY));

    termios tio{};
    ASSERT_EQ(tcgetattr(pty.master, &tio), 0);
    EXPECT_EQ(cfgetospeed(&tio), B9600);
    std::vector<uint8_t> got(3);
    ASSERT_TRUE(first->read_exact(got).ok());
    EXPECT_EQ(got, bytes({0x45, 0x02, 0x03}));
    int excl = 0;
    if (ioctl(first->fd(), TIOCGEXCL, &excl) == 0) {
        EXPECT_EQ(excl, 1);
    }

    first.reset();  // let go of: the port opens again
    EXPECT_TRUE(Port::open(pty.path, 115200).ok());
}

// Exit codes of the unprivileged child.
constexpr int kChildOpened = 10;
constexpr int kChildBusy = 11;
constexpr int kChildOther = 12;
constexpr int kChildCannotSwitch = 13;

int open_as_unprivileged(const std::string& path, uid_t uid, gid_t gid) {
    pid_t pid = fork();
    if (pid == 0) {
        if (setgid(gid) != 0 || setuid(uid) != 0) _exit(kChildCannotSwitch);
        auto r = Port::open(path, 115200);
        if (r.ok()) _exit(kChildOpened);
        _exit(r.error().kind == ErrorKind::Io && r.error().description == std::strerror(EBUSY)
                  ? kChildBusy
                  : kChildOther);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Open, ExclusiveAgainstOtherUsers) {
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) GTEST_SKIP() << "no user nobody";
    TestPty pty;
    // Let the other user open the tty at all, so only exclusivity can stop it.
    ASSERT_EQ(chmod(pty.path.c_str(), 0666), 0);
    {
        Port port = open_ok(pty.path);
        const int child = open_as_unprivileged(pty.path, nobody->pw_uid, nobody->pw_gid);
        if (child == kChildCannotSwitch) GTEST_SKIP() << "may not run a child as another user";
        EXPECT_EQ(child, kChildBusy);
    }
    // Released on close, while the device side stays open.
    EXPECT_EQ(open_as_unprivileged(pty.path, nobody->pw_uid, nobody->pw_gid), kChildOpened);
}

}  // namespace
