// Port listing and the testbed under umockdev, with real libudev.

#include <gtest/gtest.h>
#include <libudev.h>
#include <sys/stat.h>
#include <termios.h>

#include <filesystem>
#include <thread>

#include "serialport/serialport.h"
#include "sim/device.h"
#include "sim/testbed.h"
#include "tests/serial_pty.h"

using namespace std::chrono_literals;
using serialport::ErrorKind;
using serialport::PortInfo;
using serialport::PortKind;
using sim::Testbed;
using sim::TtySpec;

namespace {

// Tests serialport::list_ports and the testbed the other tests build on. Listings are turned into
// lines of text by describe and compared with a plain walk through libudev and with lines written
// out by hand. The Testbed tests then pull ttys out and plug them back while a port is open,
// watching the errors, the master descriptor and the number of open descriptors. The last one
// sends a request through an opened port to a simulated node and reads its answer.
std::string describe(const PortInfo& p) {
    auto opt = [](const std::optional<std::string>& s) {
        // A missing text becomes a bare dash and an empty one a pair of quotes, so the two cannot
        // be confused in a comparison.
        return s ? "\"" + *s + "\"" : std::string("-");
    };
    // Both ids are 16 bits wide, so the text is at most nine characters, as in 1209:c0de, plus the
    // terminator.
    char ids[16];
    std::snprintf(ids, sizeof ids, "%04x:%04x", p.usb.vid, p.usb.pid);
    // The kind is written as its enum number: 0 for USB, 1 for PCI, 2 for other. Reordering
    // PortKind changes the expected lines below.
    return p.port_name + " kind=" + std::to_string(static_cast<int>(p.kind)) + " " + ids +
           " sn=" + opt(p.usb.serial_number) + " mf=" + opt(p.usb.manufacturer) +
           " pr=" + opt(p.usb.product);
}

std::vector<std::string> describe(const std::vector<PortInfo>& ports) {
    std::vector<std::string> out;
    for (const auto& p : ports) out.push_back(describe(p));
    return out;
}

std::vector<PortInfo> listed() {
    auto r = serialport::list_ports();
    // Records a failed listing as a test failure, so the empty list returned next cannot pass for
    // "no ports".
    EXPECT_TRUE(r.ok()) << r.error().description;
    return r.ok() ? r.value() : std::vector<PortInfo>{};
}

// The slow way the listing must agree with: every tty udev enumerates, its
// attributes straight from the udev properties. Ttys with no device behind
// them are dropped, as the listing drops them.
std::vector<PortInfo> full_enumeration() {
    std::vector<PortInfo> out;
    udev* u = udev_new();
    udev_enumerate* e = udev_enumerate_new(u);
    udev_enumerate_add_match_subsystem(e, "tty");
    udev_enumerate_scan_devices(e);
    // The entries belong to the enumeration, which must therefore outlive the loop.
    for (auto* l = udev_enumerate_get_list_entry(e); l; l = udev_list_entry_get_next(l)) {
        udev_device* d = udev_device_new_from_syspath(u, udev_list_entry_get_name(l));
        if (!d) continue;
        auto prop = [&](const char* k) -> std::optional<std::string> {
            const char* v = udev_device_get_property_value(d, k);
            // Copied into a string, because the pointer belongs to d, which is released at the end
            // of each round.
            return v ? std::optional<std::string>(v) : std::nullopt;
        };
        // The parent is borrowed from d and must not be released here.
        if (udev_device_get_parent(d) != nullptr) {
            PortInfo p;
            p.port_name = udev_device_get_devnode(d);
            auto bus = prop("ID_BUS");
            // A missing ID_BUS equals neither word and so ends up as Other.
            p.kind = bus == "usb" ? PortKind::Usb : bus == "pci" ? PortKind::Pci : PortKind::Other;
            // Only USB ports get ids and texts. The PCI card below has a database vendor, yet its
            // line shows mf=-.
            if (p.kind == PortKind::Usb) {
                // The property is hex text without a prefix: "1209" is read as 0x1209, and a
                // missing one as 0.
                p.usb.vid = static_cast<uint16_t>(
                    std::stoul(prop("ID_VENDOR_ID").value_or("0"), nullptr, 16));
                p.usb.pid = static_cast<uint16_t>(
                    std::stoul(prop("ID_MODEL_ID").value_or("0"), nullptr, 16));
                p.usb.serial_number = prop("ID_SERIAL_SHORT");
                p.usb.manufacturer = prop("ID_VENDOR_FROM_DATABASE");
                // The device's own text is only a fallback for when the database has none.
                if (!p.usb.manufacturer) p.usb.manufacturer = prop("ID_VENDOR");
                p.usb.product = prop("ID_MODEL_FROM_DATABASE");
                if (!p.usb.product) p.usb.product = prop("ID_MODEL");
            }
            out.push_back(p);
        }
        udev_device_unref(d);
    }
    udev_enumerate_unref(e);
    udev_unref(u);
    return out;
}

TEST(ListPorts, AgreesWithAFullUdevEnumeration) {
    Testbed tb;
    // Added out of sort order: built-in UART, virtual console, USB, PCI card.
    tb.add_tty({.name = "ttyS0", .bus = ""});
    // Has no parent device, so it must show up in neither listing.
    tb.add_tty({.name = "tty1", .is_virtual = true});
    tb.add_tty({.name = "ttyACM0",
                .serial = "CV",
                .vendor = "Corvane",
                .model = "GNSS_node",
                .vendor_id = "1209",
                .model_id = "c0de"});
    tb.add_tty({.name = "ttyUSB0",
                .vendor = "1a86",
                .model = "USB_Serial",
                .vendor_from_database = "QinHeng Electronics",
                .model_from_database = "CH340 serial converter",
                .vendor_id = "1a86",
                .model_id = "7523"});
    tb.add_tty({.name = "ttyS4", .bus = "pci", .vendor_from_database = "Some Card Maker"});
    // Without id properties the port is still listed, with 0000:0000.
    tb.add_tty({.name = "ttyACM1", .vendor_id = std::nullopt, .model_id = std::nullopt});

    auto ports = listed();
    // Compares the order as well as the contents, since both sides are vectors.
    EXPECT_EQ(describe(ports), describe(full_enumeration()));
    // And concretely: PCI card first (lower slot), USB in plug order, UART last.
    EXPECT_EQ(describe(ports),
              (std::vector<std::string>{
                  "/dev/ttyS4 kind=1 0000:0000 sn=- mf=- pr=-",
                  "/dev/ttyACM0 kind=0 1209:c0de sn=\"CV\" mf=\"Corvane\" pr=\"GNSS_node\"",
                  "/dev/ttyUSB0 kind=0 1a86:7523 sn=- mf=\"QinHeng Electronics\" "
                  "pr=\"CH340 serial converter\"",
                  "/dev/ttyACM1 kind=0 0000:0000 sn=- mf=- pr=-",
                  "/dev/ttyS0 kind=2 0000:0000 sn=- mf=- pr=-",
              }));
}

TEST(ListPorts, EmptyAndAfterUnplug) {
    Testbed tb;
    // No ports is a successful, empty listing, not an error.
    EXPECT_TRUE(listed().empty());
    tb.add_tty({.name = "ttyACM0", .serial = "CV"});
    tb.add_tty({.name = "ttyACM1", .serial = "XY"});
    ASSERT_EQ(listed().size(), 2u);
    tb.unplug("ttyACM0");
    auto ports = listed();
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].port_name, "/dev/ttyACM1");
}

// Replugging must bring back a tty that can be opened, keep its master descriptor and leave no
// descriptors behind.
TEST(Testbed, PulledOutAndPluggedBackOnTheSamePty) {
    // umockdev's preload keeps sockets of its own in this process and opens
    // or closes them when it likes, so only the testbed's kind of
    // descriptor (ptys and files) is counted.
    const auto open_fds = [] {
        size_t n = 0;
        for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            // With an error code the call does not throw if a descriptor has closed since it was
            // listed; such an entry is skipped. The iterator's own descriptor falls into both
            // counts and cancels out.
            const auto target = std::filesystem::read_symlink(e.path(), ec).string();
            if (!ec && !target.starts_with("socket:")) ++n;
        }
        return n;
    };
    Testbed tb;
    const int master = tb.add_tty({.name = "ttyACM0", .serial = "CV"});
    // The second round opens the tty after a replug. The port of the first round is closed by
    // then, as it lives inside the loop.
    for (int i = 0; i < 2; ++i) {
        auto port = serialport::Port::open(Testbed::dev_path("ttyACM0"), 115200, 200ms);
        ASSERT_TRUE(port.ok()) << i << ": " << port.error().description;
        tb.pull_out("ttyACM0");
        EXPECT_TRUE(listed().empty());
        std::vector<uint8_t> byte(1);
        EXPECT_FALSE(port.value().read_exact(byte).ok());  // the open port sees it go
        const auto gone = serialport::Port::open(Testbed::dev_path("ttyACM0"), 115200);
        ASSERT_FALSE(gone.ok());
        EXPECT_EQ(gone.error().kind, ErrorKind::NoDevice);
        tb.plug_back("ttyACM0");
        ASSERT_EQ(listed().size(), 1u);
    }
    // Whoever got the descriptor from add_tty can go on using it after a replug.
    EXPECT_EQ(tb.master_fd("ttyACM0"), master);
    // Replugs cost the testbed nothing.
    const size_t settled = open_fds();
    for (int i = 0; i < 8; ++i) {
        tb.pull_out("ttyACM0");
        tb.plug_back("ttyACM0");
    }
    EXPECT_EQ(open_fds(), settled);
}

TEST(Testbed, PortsStartCookedAndCarryASimulatedDevice) {
    Testbed tb;
    int master = tb.add_tty({.name = "ttyACM0", .serial = "CV"});
    ASSERT_GE(master, 0);
    EXPECT_EQ(tb.master_fd("ttyACM0"), master);
    termios t{};
    ASSERT_EQ(tcgetattr(master, &t), 0);
    EXPECT_TRUE(t.c_lflag & ICANON);
    EXPECT_TRUE(t.c_lflag & ECHO);
    EXPECT_TRUE(t.c_oflag & OPOST);

    // Serves the master side, answering what the program writes to its port.
    sim::Device node(sim::DeviceKind::GnssNode, master);
    auto port = serialport::Port::open(Testbed::dev_path("ttyACM0"), 115200, 200ms);
    ASSERT_TRUE(port.ok()) << port.error().description;
    // The port the program opened is raw now, seen from the device side.
    ASSERT_EQ(tcgetattr(master, &t), 0);
    EXPECT_FALSE(t.c_lflag & ICANON);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B115200));

    const std::vector<uint8_t> req{0x45, 0x00, 0x0A, 0x1A};
    ASSERT_TRUE(port.value().write_all(req).ok());
    std::vector<uint8_t> answer(8);
    ASSERT_TRUE(port.value().read_exact(answer).ok());
    EXPECT_EQ(answer[1], 0x02);
    // The whole list is compared, so the node must have seen this one request and no other.
    // Reading the answer first ensures that it has been handled.
    EXPECT_EQ(node.request_types(), std::vector{usb_messages::MsgType::ReqStatusGnss});

    // Unplugged: the open port fails (where the testbed may hang the tty up,
    // as the kernel does for a vanished device), and the port cannot be
    // opened again.
    tb.unplug("ttyACM0");
    if (may_hang_up()) {
        auto failed = port.value().read_exact(answer);
        ASSERT_FALSE(failed.ok());
        // Io and not TimedOut: the read has to notice the hang-up, not just run out its 200 ms.
        EXPECT_EQ(failed.error().kind, ErrorKind::Io);
    }
    auto reopen = serialport::Port::open(Testbed::dev_path("ttyACM0"), 115200);
    ASSERT_FALSE(reopen.ok());
    // The old port is still held here, so a node left in place would give a busy error of kind Io
    // instead.
    EXPECT_EQ(reopen.error().kind, ErrorKind::NoDevice);
}

}  // namespace
