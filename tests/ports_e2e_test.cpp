// Two simulated nodes on mocked USB ttys (umockdev), in different USB sockets
// and with the same serial number: real libudev discovery names the second,
// and a switch moves the link from the first node's pty to the second's.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <thread>

#include "sim/device.h"
#include "sim/testbed.h"
#include "src/core/link.h"
#include "tests/samples.h"
#include "tests/serial_pty.h"

using namespace std::chrono_literals;
using usb_messages::MsgType;

namespace {

// udev's ID_PATH of the testbed's USB socket 1-<n>.
std::string socket_path(int n) { return "pci-0000:00:14.0-usb-0:" + std::to_string(n) + ":1.0"; }

class TwoNodes : public testing::Test {
  protected:
    static constexpr auto kPatientTimeout = 150ms;

    void SetUp() override {
        if (!sim::Testbed::active()) GTEST_SKIP() << "needs umockdev-wrapper";
        bed = std::make_unique<sim::Testbed>();
        engine = std::make_unique<LinkEngine>(
            [] { return SerialInterface::connect(kPatientTimeout); }, [this] { return now; }, now);
    }
    void TearDown() override {
        engine.reset();
        first.reset();
        second.reset();
        bed.reset();
    }

    // A node with serial number CV on /dev/<name>, in USB socket `socket`
    // (the testbed hands sockets out in the order ttys are added).
    std::unique_ptr<sim::Device> plug(const std::string& name, int socket, sim::DeviceKind kind) {
        sim::TtySpec tty;
        tty.name = name;
        tty.serial = "CV";
        tty.vendor = "Corvane";
        tty.model = "Node";
        const int fd = bed->add_tty(tty);
        // udev's path rules put ID_PATH with the device's other properties.
        std::ofstream(bed->root_dir() + bed->syspath(name) + "/uevent", std::ios::app)
            << "ID_PATH=" << socket_path(socket) << "\n";
        auto dev = std::make_unique<sim::Device>(kind, fd);
        if (kind == sim::DeviceKind::RxNode) {
            dev->set_config(samples::sample_rx());
        } else {
            dev->set_config(samples::sample_gnss());
        }
        return dev;
    }

    void tick() {
        now += 101ms;
        ASSERT_TRUE(engine->poll(now));
    }
    void ticks(int n) {
        for (int i = 0; i < n; ++i) tick();
    }
    std::string others() const {
        const OtherPorts& o = engine->others();
        std::string out;
        for (size_t i = 0; i < o.count; ++i)
            out += std::string(o.ports[i].device.data()) + " at " + o.ports[i].id_path.data() + ";";
        return out;
    }

    Instant now = Clock::now();
    std::unique_ptr<sim::Testbed> bed;
    std::unique_ptr<sim::Device> first;
    std::unique_ptr<sim::Device> second;
    std::unique_ptr<LinkEngine> engine;
};

TEST_F(TwoNodes, TheFirstIsChosenTheOtherNamedAndASwitchReachesIt) {
    first = plug("ttyACM0", 1, sim::DeviceKind::GnssNode);
    second = plug("ttyACM1", 2, sim::DeviceKind::RxNode);

    ticks(3);
    EXPECT_TRUE(engine->view().connected);
    EXPECT_EQ(engine->view().config, Config{samples::sample_gnss()});
    EXPECT_EQ(others(), "/dev/ttyACM1 at " + socket_path(2) + ";");
    EXPECT_STREQ(engine->others().current.device.data(), "/dev/ttyACM0");
    EXPECT_FALSE(engine->others().chosen);
    EXPECT_EQ(first->request_types().size(), 3u);
    EXPECT_TRUE(second->requests().empty());

    LinkCommand go;
    go.kind = LinkCommand::Kind::SwitchPort;
    go.port = engine->others().ports[0];
    ASSERT_TRUE(engine->commands().push(go));
    engine->run_commands();
    ASSERT_TRUE(engine->connection().interface.serial_port);
    EXPECT_EQ(engine->connection().interface.serial_port->name(), "/dev/ttyACM1");
    // The first node's port is closed: it opens again (ports are opened exclusively).
    EXPECT_TRUE(serialport::Port::open("/dev/ttyACM0", 115200).ok());

    ticks(3);
    EXPECT_TRUE(engine->view().connected);
    EXPECT_EQ(engine->view().config, Config{samples::sample_rx()});
    EXPECT_TRUE(engine->others().chosen);
    EXPECT_EQ(others(), "/dev/ttyACM0 at " + socket_path(1) + ";");
    ASSERT_TRUE(second->wait_for_requests(1));
    EXPECT_EQ(second->request_types().front(), MsgType::ReqConfig);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(first->request_types().size(), 3u);  // nothing more since the switch
}

TEST_F(TwoNodes, ASecondNodePluggedInLaterIsNamedWithinASecond) {
    first = plug("ttyACM0", 1, sim::DeviceKind::GnssNode);
    tick();
    EXPECT_EQ(others(), "");
    second = plug("ttyACM1", 2, sim::DeviceKind::GnssNode);
    ticks(10);
    EXPECT_EQ(others(), "/dev/ttyACM1 at " + socket_path(2) + ";");
    EXPECT_TRUE(second->requests().empty());
    EXPECT_STREQ(engine->others().current.device.data(), "/dev/ttyACM0");
}

TEST_F(TwoNodes, BothUnpluggedAtOnceLeaveNoNodeAndNoOtherThenComeBack) {
    first = plug("ttyACM0", 1, sim::DeviceKind::GnssNode);
    second = plug("ttyACM1", 2, sim::DeviceKind::RxNode);
    ticks(3);
    ASSERT_EQ(others(), "/dev/ttyACM1 at " + socket_path(2) + ";");
    bed->pull_out("ttyACM0");
    bed->pull_out("ttyACM1");
    // The open port sees the unplug as a hang-up only where the testbed may
    // hang the tty up (that takes CAP_SYS_ADMIN). Elsewhere the nodes that
    // went answer nothing, as a node that is gone cannot, and the link lets
    // go of the port at the first silent tick: what follows is the same.
    const bool hung_up = may_hang_up();
    if (!hung_up) {
        first->set_faults(sim::Faults{.silent = true});
        second->set_faults(sim::Faults{.silent = true});
    }
    ticks(12);
    EXPECT_FALSE(engine->view().connected);
    EXPECT_EQ(others(), "");
    EXPECT_FALSE(engine->connection().interface.serial_port);

    bed->plug_back("ttyACM1");
    bed->plug_back("ttyACM0");
    first->clear_faults();
    second->clear_faults();
    ticks(4);
    EXPECT_TRUE(engine->view().connected);
    ASSERT_TRUE(engine->connection().interface.serial_port);
    EXPECT_FALSE(others().empty());  // the one not taken is named again
}

}  // namespace
