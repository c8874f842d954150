// Which port the program picks and how it opens it: the rules on plain port
// lists, then end to end through real libudev under umockdev.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>

#include "serialport/serialport.h"
#include "shared/serial_interface.h"
#include "sim/testbed.h"
#include "src/core/outcomes.h"

using serialport::ErrorKind;
using serialport::PortInfo;
using serialport::PortKind;
using sim::Testbed;
using sim::TtySpec;
using Text = std::optional<std::string>;

namespace {

// Checks the choice and opening of the serial port at two levels. Plain PortInfo lists go straight
// into choose_port, and error values into open_error_line, with no device involved. The Connect
// tests then build ttys in a testbed, let SerialInterface::connect find and open one, and compare
// the printed report, the returned interface and the line settings read on the master side. Those
// settings tell an opened tty from an untouched one: it starts with ICANON set, and opening clears
// it. StateCommon comes in where a port is fetched, released and fetched again.
PortInfo usb(std::string name, Text serial, Text manufacturer, Text product) {
    PortInfo p;
    p.port_name = std::move(name);
    p.kind = PortKind::Usb;
    p.usb.serial_number = std::move(serial);
    p.usb.manufacturer = std::move(manufacturer);
    p.usb.product = std::move(product);
    return p;
}

// Fills the USB texts as usb() does and then overrides only the kind, so a case can carry texts
// that would match on a USB port. If such a port is refused, the kind alone is the reason.
PortInfo non_usb(std::string name, PortKind kind, Text serial, Text manufacturer, Text product) {
    PortInfo p =
        usb(std::move(name), std::move(serial), std::move(manufacturer), std::move(product));
    p.kind = kind;
    return p;
}

struct RuleCase {
    const char* what;
    std::vector<PortInfo> ports;
    // Empty means that no port may be chosen.
    std::optional<PortChoice> expected;
};

PortChoice node(const char* name) { return {name, 115200, false, false}; }
PortChoice adapter(const char* name) { return {name, 115200, true, false}; }
// The wch text sets the speed to 9600 whatever the serial says; the adapter flag is decided
// separately, so both can be true at once.
PortChoice wch_bridge(const char* name, bool is_adapter = false) {
    return {name, 9600, is_adapter, true};
}

const std::string a = "/dev/ttyACM0", b = "/dev/ttyACM1";
// One constant serves for a missing text and for a missing choice, since nullopt converts to
// either optional.
const auto none = std::nullopt;

// The rows pin down how the texts combine. A serial must equal CV exactly, while wch and slcan are
// found anywhere in their text, in either case. slcan counts only when there is no serial: an
// empty serial is still a serial, so "" with slcan gives nothing. wch is enough by itself: serial
// 0001 with slcan and WCH is opened at 9600, but not as an adapter.
TEST(ChoosePort, RuleTable) {
    const RuleCase cases[] = {
        {"empty list", {}, none},
        {"serial exactly CV", {usb(a, "CV", none, none)}, node("/dev/ttyACM0")},
        {"serial in lower case", {usb(a, "cv", none, none)}, none},
        {"serial with trailing blank", {usb(a, "CV ", none, none)}, none},
        {"serial with leading blank", {usb(a, " CV", none, none)}, none},
        {"empty serial", {usb(a, "", none, "slcan")}, none},
        {"serial CV, wch in capitals wins",
         {usb(a, "CV", "WCH.CN", none)},
         wch_bridge("/dev/ttyACM0")},
        {"slcan in capitals, no serial",
         {usb(a, none, "Acme", "USB SLCAN Adapter")},
         adapter("/dev/ttyACM0")},
        {"slcan with a wch manufacturer",
         {usb(a, none, "wch", "slcan")},
         wch_bridge("/dev/ttyACM0", true)},
        {"other serial with slcan", {usb(a, "0001", "Acme", "slcan")}, none},
        {"other serial with slcan and wch",
         {usb(a, "0001", "WCH", "slcan")},
         wch_bridge("/dev/ttyACM0")},
        {"wch alone, no serial, no product",
         {usb(a, none, "QinHeng (wch)", none)},
         wch_bridge("/dev/ttyACM0")},
        {"product without slcan", {usb(a, none, "Acme", "USB Serial")}, none},
        {"needle split across words", {usb(a, none, "w ch", "sl can")}, none},
        {"non-ASCII texts around the needle",
         {usb(a, none, "Ünïcödé GmbH", "Ärger-frei SLCAN ✓")},
         adapter("/dev/ttyACM0")},
        // Ŵ lower-cases to ŵ, not w: no Ostrel.
        {"non-ASCII look-alike of W", {usb(a, "CV", "ŴCH", none)}, node("/dev/ttyACM0")},
        {"invalid UTF-8 bytes",
         {usb(a, none, "\xff\xfe", "\xc3(slcan\x80")},
         adapter("/dev/ttyACM0")},
        {"PCI port never chosen",
         {non_usb("/dev/ttyS4", PortKind::Pci, "CV", "wch", "slcan")},
         none},
        {"other port never chosen, USB after it is",
         {non_usb("/dev/ttyS0", PortKind::Other, "CV", "wch", "slcan"), usb(b, "CV", none, none)},
         node("/dev/ttyACM1")},
        {"two matches: the first",
         {usb(a, "CV", none, none), usb(b, "CV", none, none)},
         node("/dev/ttyACM0")},
        {"two matches of different kinds: the first",
         {usb(a, none, none, "slcan"), usb(b, "CV", "wch", none)},
         adapter("/dev/ttyACM0")},
        {"refused first, match second",
         {usb(a, "cv", none, none), usb(b, none, none, "SLCAN")},
         adapter("/dev/ttyACM1")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto got = choose_port(c.ports);
        // Leaves the whole test on a mismatch, because the lines below read both optionals.
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        // Both are empty here, so the case has passed.
        if (!got) continue;
        EXPECT_EQ(got->port_name, c.expected->port_name);
        EXPECT_EQ(got->baud, c.expected->baud);
        EXPECT_EQ(got->adapter, c.expected->adapter);
        EXPECT_EQ(got->wch_bridge, c.expected->wch_bridge);
    }
}

TEST(OpenErrorLine, KindAndQuotedDescription) {
    struct Case {
        serialport::Error error;
        std::optional<std::string> line;
    };
    // In the control character case the literal is split after \x01, because a hex escape takes
    // every hex digit that follows: \x01e would be the single byte 0x1e.
    const Case cases[] = {
        {{ErrorKind::NoDevice, "No such file or directory"}, std::nullopt},
        {{ErrorKind::Io, "Permission denied"},
         R"(Error opening the port: Io - "Permission denied")"},
        {{ErrorKind::InvalidInput, "Unsupported baud rate"},
         R"(Error opening the port: InvalidInput - "Unsupported baud rate")"},
        {{ErrorKind::Io, "say \"hi\" \\ bye"},
         R"(Error opening the port: Io - "say \"hi\" \\ bye")"},
        {{ErrorKind::Unknown,
          "a\nb\tc\rd\x01"
          "e\x7f"},
         R"(Error opening the port: Unknown - "a\nb\tc\rd\u{1}e\u{7f}")"},
        {{ErrorKind::TimedOut, "Gerät ✓"}, "Error opening the port: TimedOut - \"Gerät ✓\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error.description);
        EXPECT_EQ(open_error_line(c.error), c.line);
    }
}

// Before any connect, get_port must return an error that callers can show, not a null port.
TEST(GetPort, NotConnectedOnAFreshState) {
    StateCommon common;
    EXPECT_FALSE(common.interface.adapter);
    auto r = common.get_port();
    ASSERT_FALSE(r.ok());
    EXPECT_STREQ(r.error().description, "No device connected");
}

// End to end: ttys in a umockdev testbed, listed by real libudev, opened
// through their ptys.

struct ConnectCase {
    const char* what;
    std::vector<TtySpec> ttys;
    std::optional<std::string> opened;  // tty name
    // Stays 0 where nothing is opened; the loop moves on before it would compare it.
    uint32_t baud = 0;
    bool adapter = false;
    // The exact text printed for the report, so an empty string demands silence.
    std::string output;
};

TtySpec tty(std::string name, Text serial, Text vendor = std::nullopt, Text model = std::nullopt) {
    TtySpec t;
    t.name = std::move(name);
    t.serial = std::move(serial);
    t.vendor = std::move(vendor);
    t.model = std::move(model);
    return t;
}

// Adds the texts from the hardware database beside the device's own. Where both exist the database
// text decides: a device that says wch but is listed as "Acme Corp" opens at 115200, and one that
// says Acme but is listed with "(WCH)" opens at 9600.
TtySpec with_database(TtySpec t, Text vendor_db, Text model_db) {
    t.vendor_from_database = std::move(vendor_db);
    t.model_from_database = std::move(model_db);
    return t;
}

// Moves the tty off USB: "pci" makes it a PCI port, and an empty bus leaves it without one, which
// the listing reports as Other.
TtySpec on_bus(TtySpec t, std::string bus) {
    t.bus = std::move(bus);
    return t;
}

// Knows just the two speeds the cases use; any other value gives B115200, so a case with a new
// speed needs a branch here.
speed_t speed_of(uint32_t baud) { return baud == 9600 ? B9600 : B115200; }

// Connects, and gives what the window prints of it: the connection itself
// prints nothing, the window's sink says what its report holds.
SerialInterface connect_as_the_window(std::string& printed) {
    testing::internal::CaptureStdout();
    SerialInterface si = SerialInterface::connect();
    // Reading the captured text also ends the capture, which is why a second one is started for
    // the sink.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    testing::internal::CaptureStdout();
    // Prints from the report alone, so the text can be checked apart from the connecting.
    window_outcomes().port_tried(si.report);
    printed = testing::internal::GetCapturedStdout();
    return si;
}

TEST(Connect, ThroughUdevUnderUmockdev) {
    const ConnectCase cases[] = {
        {"no ports at all", {}, std::nullopt, 0, false, ""},
        {"exact CV", {tty("ttyACM0", "CV")}, "ttyACM0", 115200, false, ""},
        {"cv and CV+blank refused",
         {tty("ttyACM0", "cv"), tty("ttyACM1", "CV ")},
         std::nullopt,
         0,
         false,
         ""},
        {"wch in capitals wins",
         {tty("ttyACM0", "CV", "WCH")},
         "ttyACM0",
         9600,
         false,
         "Connected via Ostrel\n"},
        {"slcan in capitals",
         {tty("ttyACM0", std::nullopt, "Acme", "CANable SLCAN")},
         "ttyACM0",
         115200,
         true,
         ""},
        {"slcan with wch",
         {tty("ttyACM0", std::nullopt, "wch.cn", "slcan")},
         "ttyACM0",
         9600,
         true,
         "Connected via Ostrel\n"},
        {"other serial with slcan",
         {tty("ttyACM0", "12345", "Acme", "slcan")},
         std::nullopt,
         0,
         false,
         ""},
        {"non-USB never chosen",
         {on_bus(tty("ttyS4", "CV", "wch", "slcan"), "pci"),
          on_bus(tty("ttyS0", "CV", "wch", "slcan"), "")},
         std::nullopt,
         0,
         false,
         ""},
        {"two matches: the first",
         {tty("ttyACM0", "CV"), tty("ttyACM1", "CV")},
         "ttyACM0",
         115200,
         false,
         ""},
        {"database texts win over the device's own",
         {with_database(tty("ttyACM0", std::nullopt, "wch", "USB serial"), "Acme Corp",
                        "SLCAN bridge")},
         "ttyACM0",
         115200,
         true,
         ""},
        {"database manufacturer says wch",
         {with_database(tty("ttyUSB0", "CV", "Acme"), "QinHeng Electronics (WCH)", std::nullopt)},
         "ttyUSB0",
         9600,
         false,
         "Connected via Ostrel\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Testbed tb;
        // Added in the order of the case, which the "first match" cases rely on.
        for (const auto& t : c.ttys) tb.add_tty(t);

        std::string printed;
        SerialInterface si = connect_as_the_window(printed);
        EXPECT_EQ(printed, c.output);

        // Stops here on a mismatch, so that serial_port is not null where it is used below.
        ASSERT_EQ(si.serial_port != nullptr, c.opened.has_value());
        EXPECT_EQ(si.adapter, c.adapter);
        for (const auto& t : c.ttys) {
            // Only the chosen port was touched: the others are still cooked.
            termios tio{};
            ASSERT_EQ(tcgetattr(tb.master_fd(t.name), &tio), 0);
            // An empty c.opened equals no name, so in a case that opens nothing every tty must
            // still have ICANON set.
            EXPECT_EQ((tio.c_lflag & ICANON) == 0, c.opened == t.name) << t.name;
        }
        if (!c.opened) continue;
        EXPECT_EQ(si.serial_port->name(), Testbed::dev_path(*c.opened));
        EXPECT_EQ(si.serial_port->baud(), c.baud);
        // What the device side sees.
        termios tio{};
        // Termios calls on a pty master act on the settings of the slave, so this reads what the
        // program set on its side.
        ASSERT_EQ(tcgetattr(tb.master_fd(*c.opened), &tio), 0);
        EXPECT_EQ(cfgetispeed(&tio), speed_of(c.baud));
        EXPECT_EQ(cfgetospeed(&tio), speed_of(c.baud));
        EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        EXPECT_EQ(tio.c_iflag & (ICRNL | IXON | IXOFF), 0u);
        EXPECT_EQ(tio.c_oflag & OPOST, 0u);
        // One comparison covers the bits that must be set and those that must be clear: eight data
        // bits, receiver on and modem lines ignored, with no parity, second stop bit or hardware
        // flow control.
        EXPECT_EQ(tio.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS | CREAD | CLOCAL),
                  static_cast<tcflag_t>(CS8 | CREAD | CLOCAL));
    }
}

// Turns the tty's device node into something that opens but is no tty.
void replace_node_with_file(const Testbed& tb, const std::string& name) {
    const std::string node = tb.root_dir() + Testbed::dev_path(name);
    // The node has to go first, or the stream would open and write to whatever it leads to. A
    // failed ASSERT returns only from this helper, not from the calling test.
    ASSERT_EQ(unlink(node.c_str()), 0) << node;
    std::ofstream(node) << "not a tty";
}

// The first match is final: if it cannot be opened, connect must not fall back to the second tty,
// although that one would match as well.
TEST(Connect, FailedOpenPrintsTheErrorAndTriesNothingElse) {
    struct Case {
        const char* what;
        TtySpec broken;
        bool node_missing;  // else: a plain file
        std::string output;
    };
    // A plain file opens but refuses the terminal calls, hence the ENOTTY text. In the bridge case
    // the line about the choice is printed before the error, as the choice is made before the
    // open.
    const Case cases[] = {
        {"unopenable node", tty("ttyACM0", "CV"), false,
         "Error opening the port: Io - \"Inappropriate ioctl for device\"\n"},
        {"Ostrel line comes first", tty("ttyACM0", "CV", "WCH"), false,
         "Connected via Ostrel\nError opening the port: Io - \"Inappropriate ioctl for device\"\n"},
        {"missing node: no-device, nothing printed", tty("ttyACM0", "CV"), true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Testbed tb;
        tb.add_tty(c.broken);
        tb.add_tty(tty("ttyACM1", "CV"));  // would do, but comes second
        if (c.node_missing) {
            // Only the node is removed, and udev goes on listing the tty. It is therefore still
            // the one chosen, and its open fails with NoDevice.
            ASSERT_EQ(unlink((tb.root_dir() + "/dev/ttyACM0").c_str()), 0);
        } else {
            replace_node_with_file(tb, "ttyACM0");
        }

        std::string printed;
        SerialInterface si = connect_as_the_window(printed);
        EXPECT_EQ(printed, c.output);
        EXPECT_FALSE(si.serial_port != nullptr);
        EXPECT_FALSE(si.adapter);
        termios tio{};
        ASSERT_EQ(tcgetattr(tb.master_fd("ttyACM1"), &tio), 0);
        // Still in line mode, so nobody has set this tty up.
        EXPECT_TRUE(tio.c_lflag & ICANON) << "the second match was opened";
    }
}

// Takes one tty through connect, release and connect again, with StateCommon as the owner of the
// port.
TEST(Connect, ReplacingTheInterfaceReleasesThePort) {
    Testbed tb;
    tb.add_tty(tty("ttyACM0", "CV"));
    StateCommon common;
    common.interface = SerialInterface::connect();
    ASSERT_TRUE(common.interface.serial_port != nullptr);
    auto port = common.get_port();
    ASSERT_TRUE(port.ok());
    EXPECT_EQ(port.value()->name(), "/dev/ttyACM0");
    // Release first, then connect again: the same tty opens anew.
    common.interface = SerialInterface{};
    EXPECT_FALSE(common.get_port().ok());
    // This works only because the old port is already closed. Assigned straight over a live
    // interface, connect() would run before the old port is destroyed, and a port that is still
    // held refuses a second open.
    common.interface = SerialInterface::connect();
    EXPECT_TRUE(common.get_port().ok());
}

}  // namespace
