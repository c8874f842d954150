// The demo's node on mocked USB ports, as the program's port listing sees
// them, plugged in and out again and again. Runs under umockdev-wrapper.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "serialport/serialport.h"
#include "sim/demo/demo_node.h"
#include "sim/testbed.h"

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
        {Kind::Ostrel, "/dev/ttyUSB0", 0x1a86, std::nullopt, "USB_Serial"},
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
    ConfigGnss saved = demo::initial_gnss_config();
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

        // Unplugged under the open port: the program's next read fails, and
        // at once where the tty can be hung up (that takes root), rather
        // than running into its time-out.
        bed.unplug(desc.name);
        node.unplug();
        const auto before = std::chrono::steady_clock::now();
        Bytes more(1);
        EXPECT_FALSE(port.read_exact(more));
        if (::geteuid() == 0) {
            EXPECT_LT(std::chrono::steady_clock::now() - before, 400ms);
        }
        EXPECT_TRUE(listed().empty());
    }
}

}  // namespace
