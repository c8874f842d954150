// The demo's node on mocked USB ports, as the program's port listing sees
// them, plugged in and out again and again. Runs under umockdev-wrapper.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "serialport/serialport.h"
#include "sim/demo/demo_node.h"
#include "sim/testbed.h"
#include "src/core/link.h"
#include "tests/serial_pty.h"

namespace {

using namespace std::chrono_literals;
using demo::DemoNode;
using demo::Kind;
using serialport::Port;
using sim::Testbed;
using usb_messages::MsgType;
using Bytes = std::vector<uint8_t>;

std::vector<serialport::PortInfo> listed() {
    auto r = serialport::list_ports();
    if (!r) throw std::runtime_error(r.error().description);
    return r.value();
}

struct ListedCase {
    Kind kind;
    std::string port;
    uint16_t vid;
    std::optional<std::string> serial;
    std::optional<std::string> product;
};

TEST(DemoPort, EachKindIsListedWithItsUsbIdentity) {
    if (!Testbed::active()) GTEST_SKIP() << "needs umockdev-wrapper";
    const ListedCase cases[] = {
        {Kind::Gnss, "/dev/ttyACM0", 0x0483, "CV", "GNSS_Node"},
        {Kind::Rx, "/dev/ttyACM0", 0x0483, "CV", "RX_Node"},
        {Kind::Adapter, "/dev/ttyACM0", 0x1d50, std::nullopt, "slcan"},
        {Kind::WchRx, "/dev/ttyUSB0", 0x1a86, std::nullopt, "USB_Serial"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port + " " + std::to_string(static_cast<int>(c.kind)));
        Testbed bed;
        bed.add_tty(demo::tty_spec(c.kind, 0));
        const auto ports = listed();
        ASSERT_EQ(ports.size(), 1u);
        EXPECT_EQ(ports[0].port_name, c.port);
        EXPECT_EQ(ports[0].kind, serialport::PortKind::Usb);
        EXPECT_EQ(ports[0].usb.vid, c.vid);
        EXPECT_EQ(ports[0].usb.serial_number, c.serial);
        EXPECT_EQ(ports[0].usb.product, c.product);
    }
}

TEST(DemoPort, ReplugsWithoutEndAndKeepsWhatWasSaved) {
    if (!Testbed::active()) GTEST_SKIP() << "needs umockdev-wrapper";
    Testbed bed;
    std::atomic<double> now{0.0};
    DemoNode node(Kind::Gnss, [&] { return now.load(); });
    ConfigGnss saved = samples::demo_gnss();
    saved.mag_rate = 77;

    // More plug-ins than a hub has ports: each goes back into the same one.
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        const sim::TtySpec desc = demo::tty_spec(Kind::Gnss, i);
        node.plug(bed.add_tty(desc));
        const auto ports = listed();
        ASSERT_EQ(ports.size(), 1u);
        ASSERT_EQ(ports[0].port_name, Testbed::dev_path(desc.name));

        auto opened = Port::open(ports[0].port_name, 115200, 500ms);
        ASSERT_TRUE(opened) << opened.error().description;
        Port port = std::move(opened.value());
        if (i == 0) {
            const auto bytes = saved.to_bytes();
            ASSERT_TRUE(port.write_all(sim::frame(0, MsgType::SaveConfigGnss, bytes)));
            ASSERT_TRUE(node.device()->wait_for_requests(1));
        }
        ASSERT_TRUE(port.write_all(sim::frame(0, MsgType::ReqConfig, {})));
        Bytes answer(16);
        ASSERT_TRUE(port.read_exact(answer));
        EXPECT_EQ(ConfigGnss::from_bytes(std::span(answer).subspan(3)), saved);

        // Unplugged under the open port: the program's next read fails, as
        // a hang-up where the tty can be hung up (that takes CAP_SYS_ADMIN)
        // rather than by running into its time-out.
        bed.unplug(desc.name);
        node.unplug();
        Bytes more(1);
        const auto gone = port.read_exact(more);
        ASSERT_FALSE(gone.ok());
        if (may_hang_up()) {
            EXPECT_EQ(gone.error().kind, serialport::ErrorKind::Io);
        }
        EXPECT_TRUE(listed().empty());
    }
}

// The program's link on the mocked ports, ticked on a synthetic clock; each
// tick does the real discovery and the real reads.
struct Link {
    Instant now = Clock::now();
    LinkEngine engine{[] { return SerialInterface::connect(50ms); }, [this] { return now; }, now};
    const NodeView& ticks(int n) {
        for (int i = 0; i < n; ++i) {
            now += std::chrono::milliseconds(kPollIntervalMs + 1);
            engine.poll(now);
        }
        return engine.view();
    }
};

TEST(DemoPort, TheLinkSaysWhyNoNodeAnswers) {
    if (!Testbed::active()) GTEST_SKIP() << "needs umockdev-wrapper";
    Testbed bed;
    std::atomic<double> now{0.0};
    DemoNode node(Kind::Rx, [&] { return now.load(); });
    const sim::TtySpec desc = demo::tty_spec(Kind::Rx, 0);
    node.plug(bed.add_tty(desc));

    Link link;
    const NodeView& healthy = link.ticks(3);
    EXPECT_TRUE(healthy.connected);
    EXPECT_EQ(healthy.problem, LinkProblem{});

    // Silent: the port opens, nothing comes back; once the second is up the
    // node is gone, and the view says where it was found.
    node.set_silent(true);
    const NodeView& silent = link.ticks(12);
    EXPECT_FALSE(silent.connected);
    EXPECT_EQ(silent.problem.kind, LinkProblem::Kind::Silent);
    EXPECT_STREQ(silent.problem.port.data(), "/dev/ttyACM0");

    // Answering again clears it.
    node.set_silent(false);
    const NodeView& back = link.ticks(3);
    EXPECT_TRUE(back.connected);
    EXPECT_EQ(back.problem, LinkProblem{});

    // Unplugged: nothing matches, nothing to say.
    bed.unplug(desc.name);
    node.unplug();
    EXPECT_EQ(link.ticks(2).problem, LinkProblem{});
}

TEST(DemoPort, AfterASaveTheNodesNextConfigurationConfirmsItThenTheViewSettles) {
    if (!Testbed::active()) GTEST_SKIP() << "needs umockdev-wrapper";
    Testbed bed;
    std::atomic<double> now{0.0};
    DemoNode node(Kind::Gnss, [&] { return now.load(); });
    node.plug(bed.add_tty(demo::tty_spec(Kind::Gnss, 0)));
    Link link;
    ASSERT_TRUE(link.ticks(3).connected);
    EXPECT_EQ(link.engine.view().save.outcome, SaveReport::Outcome::None);

    ConfigGnss sent = samples::demo_gnss();
    sent.mag_rate = 77;
    ASSERT_TRUE(link.engine.commands().push(LinkCommand{LinkCommand::Kind::SaveConfig, sent, 1}));
    // The save goes out before the next request; the configuration read three
    // ticks on is the first one after it.
    const NodeView& after = link.ticks(3);
    EXPECT_EQ(after.save.outcome, SaveReport::Outcome::Confirmed);
    EXPECT_EQ(after.save.reads, 1);
    EXPECT_EQ(after.config, Config{sent});

    // A node that stays put changes nothing in the view but the read instants.
    const SaveReport settled = link.engine.view().save;
    EXPECT_EQ(link.ticks(6).save, settled);
}

TEST(DemoPort, ARefusedPortIsRefusedToRootTooAndTheLinkSaysSo) {
    if (!Testbed::active()) GTEST_SKIP() << "needs umockdev-wrapper";
    Testbed bed;
    const sim::TtySpec desc = demo::tty_spec(Kind::Gnss, 0);
    bed.add_tty(desc);
    ASSERT_TRUE(demo::set_port_refused(bed, desc.name, true));
    // As the demo runs nodeward: in a child that cannot get the override back.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setenv("NODEWARD_REFUSED_PORT_CHILD", "1", 1);
        if (demo::drop_permission_override()) {
            ::execl("/proc/self/exe", "demo_port_test", "--gtest_filter=DemoPortChild.*",
                    static_cast<char*>(nullptr));
        }
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's checks failed (3: it could not start)";

    // Allowed again, the port opens.
    ASSERT_TRUE(demo::set_port_refused(bed, desc.name, false));
    EXPECT_TRUE(Port::open(Testbed::dev_path(desc.name), 115200, 50ms));
}

// Run by the test above in a process without root's permission override, on
// the testbed of its parent (umockdev's directory is inherited).
TEST(DemoPortChild, RefusedPortGivesPermissionDenied) {
    if (!::getenv("NODEWARD_REFUSED_PORT_CHILD")) GTEST_SKIP() << "run by its parent test";
    Link link;
    testing::internal::CaptureStdout();
    const NodeView& view = link.ticks(1);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(view.connected);
    EXPECT_EQ(view.problem.kind, LinkProblem::Kind::OpenFailed);
    EXPECT_STREQ(view.problem.port.data(), "/dev/ttyACM0");
    EXPECT_STREQ(view.problem.reason.data(), "Permission denied");
    // The program's own line on standard output stays as it was.
    EXPECT_NE(printed.find("Error opening the port: Io - \"Permission denied\"\n"),
              std::string::npos);
}

}  // namespace
