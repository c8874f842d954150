// Several nodes that fit: which ones the rules accept and which one a wish
// picks (pure), then the link naming the others and switching among them, on
// in-memory wires behind a stand-in port finder and a synthetic clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "shared/serial_interface.h"
#include "sim/memory_wire.h"
#include "src/core/link.h"
#include "tests/samples.h"

using namespace std::chrono_literals;
using serialport::PortInfo;
using serialport::PortKind;
using Text = std::optional<std::string>;

namespace {

// ---- the rules ---------------------------------------------------------------

const std::string kPathA = "pci-0000:00:14.0-usb-0:2:1.0";
const std::string kPathB = "pci-0000:00:14.0-usb-0:3:1.0";
const std::string kPathC = "pci-0000:00:14.0-usb-0:4:1.0";

PortInfo usb(std::string name, Text serial, Text manufacturer, Text product, Text path) {
    PortInfo p;
    p.port_name = std::move(name);
    p.kind = PortKind::Usb;
    p.usb.serial_number = std::move(serial);
    p.usb.manufacturer = std::move(manufacturer);
    p.usb.product = std::move(product);
    p.usb.path = std::move(path);
    return p;
}
PortInfo node(std::string name, Text path) {
    return usb(std::move(name), "CV", std::nullopt, std::nullopt, std::move(path));
}

// A choice as "<name> <baud>[ adapter][ wch] <id path>".
std::string text(const PortChoice& c) {
    return c.port_name + " " + std::to_string(c.baud) + (c.adapter ? " adapter" : "") +
           (c.wch_bridge ? " wch" : "") + " " + (c.id_path.empty() ? "-" : c.id_path);
}
std::vector<std::string> texts(const std::vector<PortChoice>& cs) {
    std::vector<std::string> out;
    for (const auto& c : cs) out.push_back(text(c));
    return out;
}

TEST(FittingPorts, EveryPortTheRulesAcceptInListOrderAndTheWishedOne) {
    const auto none = std::nullopt;
    const PortInfo a = node("/dev/ttyACM0", kPathA), b = node("/dev/ttyACM1", kPathB);
    const PortInfo b_again = node("/dev/ttyACM2", kPathB);  // b replugged, new name
    const PortInfo no_path = node("/dev/ttyACM1", none);
    const PortInfo wch = usb("/dev/ttyUSB0", none, "wch.cn", none, kPathC);
    const PortInfo slcan = usb("/dev/ttyACM3", none, "Acme", "USB SLCAN", none);
    const PortInfo refused = usb("/dev/ttyACM4", "cv", none, none, kPathC);
    PortInfo pci = node("/dev/ttyS4", none);
    pci.kind = PortKind::Pci;

    struct Case {
        const char* what;
        std::vector<PortInfo> ports;
        std::optional<PortWish> wish;
        std::vector<std::string> fitting;
        std::optional<std::string> chosen;  // text() of the choice with the wish
    };
    const std::string A = "/dev/ttyACM0 115200 " + kPathA, B = "/dev/ttyACM1 115200 " + kPathB;
    const Case cases[] = {
        {"nothing listed", {}, PortWish{kPathA, ""}, {}, none},
        {"one node", {a}, none, {A}, A},
        {"two nodes: the first by default", {a, b}, none, {A, B}, A},
        {"the second by its USB path", {a, b}, PortWish{kPathB, ""}, {A, B}, B},
        {"USB path wins over a device path that now names another port",
         {a, b},
         PortWish{kPathB, "/dev/ttyACM0"},
         {A, B},
         B},
        {"replugged under a new name, found by its USB path",
         {a, b_again},
         PortWish{kPathB, "/dev/ttyACM1"},
         {A, "/dev/ttyACM2 115200 " + kPathB},
         "/dev/ttyACM2 115200 " + kPathB},
        {"the wished port is gone: the default again",
         {a, b_again},
         PortWish{kPathC, ""},
         {A, "/dev/ttyACM2 115200 " + kPathB},
         A},
        {"no USB path: by device path",
         {a, no_path},
         PortWish{"", "/dev/ttyACM1"},
         {A, "/dev/ttyACM1 115200 -"},
         "/dev/ttyACM1 115200 -"},
        {"an empty wish names nothing", {a, no_path}, PortWish{}, {A, "/dev/ttyACM1 115200 -"}, A},
        {"a wish never matches a port that does not fit",
         {refused, pci, a},
         PortWish{kPathC, ""},
         {A},
         A},
        // A WCH bridge ends choose_port's walk: alone it would be taken, so it
        // fits, and the ports after it are the others.
        {"WCH bridge first: it is the default, the node after it another",
         {wch, a},
         none,
         {"/dev/ttyUSB0 9600 wch " + kPathC, A},
         "/dev/ttyUSB0 9600 wch " + kPathC},
        {"WCH bridge after a node, wished",
         {a, wch},
         PortWish{kPathC, ""},
         {A, "/dev/ttyUSB0 9600 wch " + kPathC},
         "/dev/ttyUSB0 9600 wch " + kPathC},
        {"an adapter fits too",
         {slcan, b},
         none,
         {"/dev/ttyACM3 115200 adapter -", B},
         "/dev/ttyACM3 115200 adapter -"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto fitting = fitting_ports(c.ports);
        EXPECT_EQ(texts(fitting), c.fitting);
        const auto chosen = choose_port(c.ports, c.wish ? &*c.wish : nullptr);
        EXPECT_EQ(chosen ? std::optional(text(*chosen)) : none, c.chosen);
        // Without a wish, exactly choose_port's choice.
        const auto plain = choose_port(c.ports);
        const auto first = choose_port(c.ports, nullptr);
        ASSERT_EQ(plain.has_value(), first.has_value());
        if (plain) {
            EXPECT_EQ(text(*plain), text(*first));
        }
    }
}

// Whatever the list, choose_port's choice is the first fitting port, and a
// wish picks only a port that fits. Random lists from a small pool of texts.
// A WCH bridge as udev names it: the database's vendor name comes before the
// device's own text, so a real bridge reads "QinHeng Electronics" and no rule
// takes it. Only then is it named, for the window's line; the vendor id never
// makes a port fit.
TEST(UnclaimedWch, TheFirstWchVendorPortTheRulesDoNotTake) {
    const auto wch = [](std::string name, Text serial, Text manufacturer) {
        PortInfo p = usb(std::move(name), std::move(serial), std::move(manufacturer), "USB Serial",
                         std::nullopt);
        p.usb.vid = kWchVendorId;
        return p;
    };
    PortInfo other_vendor = usb("/dev/ttyACM9", "A1", "QinHeng Electronics", "x", std::nullopt);
    other_vendor.usb.vid = 0x0403;
    PortInfo not_usb;
    not_usb.port_name = "/dev/ttyS0";
    not_usb.kind = PortKind::Pci;
    not_usb.usb.vid = kWchVendorId;
    struct Case {
        const char* what;
        std::vector<PortInfo> ports;
        std::optional<std::string> named;
    };
    const Case cases[] = {
        {"database name",
         {wch("/dev/ttyACM0", std::nullopt, "QinHeng Electronics")},
         "/dev/ttyACM0"},
        {"own text wch.cn: the rules take it", {wch("/dev/ttyACM0", std::nullopt, "wch.cn")}, {}},
        {"serial CV: the rules take it", {wch("/dev/ttyACM0", "CV", "QinHeng Electronics")}, {}},
        {"after one the rules take",
         {wch("/dev/ttyACM0", std::nullopt, "wch.cn"), wch("/dev/ttyACM1", "7", "QinHeng")},
         "/dev/ttyACM1"},
        {"another vendor", {other_vendor}, {}},
        {"not on USB", {not_usb}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(unclaimed_wch_port(c.ports), c.named) << c.what;
        // Never a choice of its own.
        if (c.named) {
            EXPECT_EQ(fitting_ports(c.ports).size(), c.ports.size() - 1) << c.what;
        }
    }
}

TEST(FittingPorts, ChoosePortIsTheFirstThatFitsOnRandomLists) {
    const Text serials[] = {std::nullopt, "CV", "cv", "CV ", "0001", ""};
    const Text manufacturers[] = {std::nullopt, "Acme", "WCH", "QinHeng (wch)", "w ch"};
    const Text products[] = {std::nullopt, "USB Serial", "CANable SLCAN", "slcan"};
    const Text paths[] = {std::nullopt, kPathA, kPathB, kPathC};
    const PortKind kinds[] = {PortKind::Usb, PortKind::Usb, PortKind::Pci, PortKind::Other};
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    auto pick = [&](const auto& pool) {
        return pool[std::uniform_int_distribution<size_t>(0, std::size(pool) - 1)(rng)];
    };
    for (int round = 0; round < 2000; ++round) {
        std::vector<PortInfo> ports(std::uniform_int_distribution<size_t>(0, 6)(rng));
        for (size_t i = 0; i < ports.size(); ++i) {
            ports[i] = usb("/dev/tty" + std::to_string(i), pick(serials), pick(manufacturers),
                           pick(products), pick(paths));
            ports[i].kind = pick(kinds);
        }
        const auto fitting = fitting_ports(ports);
        const auto chosen = choose_port(ports);
        ASSERT_EQ(chosen.has_value(), !fitting.empty());
        if (chosen) {
            ASSERT_EQ(text(*chosen), text(fitting.front()));
        }
        for (const auto& p : ports) {
            // Each fitting port is one that would be chosen alone.
            const auto alone = choose_port(std::span(&p, 1));
            const bool listed = std::any_of(fitting.begin(), fitting.end(), [&](const auto& f) {
                return f.port_name == p.port_name;
            });
            ASSERT_EQ(alone.has_value(), listed) << p.port_name;
        }
        const PortWish wish{pick(paths).value_or(""), "/dev/tty" + std::to_string(round % 7)};
        if (const auto got = choose_port(ports, &wish)) {
            ASSERT_FALSE(fitting.empty());
            const auto at = find_wished(fitting, wish);
            ASSERT_EQ(text(*got), text(at ? fitting[*at] : fitting.front()));
        }
    }
}

// ---- the link ----------------------------------------------------------------

std::string text(const PortAddress& a) { return a.device.str() + " @" + a.id_path.str(); }

// A port on an in-memory wire under the name it was listed by.
class NamedPort final : public NodePort {
  public:
    NamedPort(std::unique_ptr<NodePort> port, std::string name)
        : port_(std::move(port)), name_(std::move(name)) {}
    serialport::Status read_exact(std::span<uint8_t> buf, size_t& arrived) override {
        return port_->read_exact(buf, arrived);
    }
    serialport::Status write_all(std::span<const uint8_t> buf) override {
        return port_->write_all(buf);
    }
    serialport::Status discard_input() override { return port_->discard_input(); }
    serialport::Result<size_t> bytes_waiting() const override { return port_->bytes_waiting(); }
    uint32_t baud() const override { return port_->baud(); }
    const std::string& name() const override { return name_; }

  private:
    std::unique_ptr<NodePort> port_;
    std::string name_;
};

// Ports on in-memory wires, listed and opened as the machine's would be.
class StandInPorts final : public PortFinder {
  public:
    struct Port {
        std::string name;
        std::string id_path;
        sim::MemoryWire wire;
        bool listed = true;
        bool vanishes = false;  // listed, but gone by the time it is opened
        bool refuses = false;   // opening fails: permission denied
    };

    explicit StandInPorts(Instant& clock) : clock_(clock) {}

    Port& add(std::string name, std::string id_path) {
        auto& p = ports_.emplace_back(std::make_unique<Port>(
            Port{std::move(name), std::move(id_path), sim::MemoryWire{clock_}}));
        p->wire.node.kind = sim::DeviceKind::GnssNode;
        p->wire.node.config_gnss = samples::sample_gnss();
        return *p;
    }

    std::vector<PortChoice> list() override {
        ++lists;
        std::vector<PortChoice> out;
        for (const auto& p : ports_)
            if (p->listed) out.push_back(PortChoice{p->name, 115200, false, false, p->id_path});
        return out;
    }

    SerialInterface open(const PortChoice& choice) override {
        SerialInterface si;
        si.report.port_name = choice.port_name;
        for (const auto& p : ports_) {
            if (p->name != choice.port_name || !p->listed) continue;
            if (p->refuses) {
                si.report.open_error =
                    serialport::Error{serialport::ErrorKind::Io, "Permission denied"};
                return si;
            }
            auto port = p->vanishes ? nullptr : p->wire.open();
            if (port) {
                si.serial_port = std::make_unique<NamedPort>(std::move(port), p->name);
                return si;
            }
        }
        si.report.open_error =
            serialport::Error{serialport::ErrorKind::NoDevice, "No such file or directory"};
        return si;
    }

    int lists = 0;

  private:
    Instant& clock_;
    std::vector<std::unique_ptr<Port>> ports_;
};

// What the recorder would see of ports opened and let go.
class PortTap final : public FrameTap {
  public:
    void on_event(const WireEvent& e) override {
        if (e.kind == WireEvent::Kind::Connected) events.push_back("open " + std::string(e.port));
        if (e.kind == WireEvent::Kind::Disconnected)
            events.push_back((e.gone == PortGone::Released ? "released " : "lost ") +
                             std::string(e.port));
    }

    std::vector<std::string> events;
};

PortAddress address(const std::string& device, const std::string& id_path) {
    PortAddress a;
    std::strncpy(a.device.data(), device.c_str(), a.device.size() - 1);
    std::strncpy(a.id_path.data(), id_path.c_str(), a.id_path.size() - 1);
    return a;
}

LinkCommand switch_to(const PortAddress& port) {
    LinkCommand c;
    c.kind = LinkCommand::Kind::SwitchPort;
    c.id = 7;
    c.port = port;
    return c;
}

class Ports : public testing::Test {
  protected:
    using Port = StandInPorts::Port;
    using Strings = std::vector<std::string>;

    void SetUp() override { engine.set_tap(&tap); }
    void TearDown() override { engine.set_tap(nullptr); }

    void tick() {
        now += 101ms;
        ASSERT_TRUE(engine.poll(now));
    }
    void ticks(int n) {
        for (int i = 0; i < n; ++i) tick();
    }
    // As the window's click reaches the link between ticks.
    void click_switch(const PortAddress& port) {
        ASSERT_TRUE(engine.commands().push(switch_to(port)));
        engine.run_commands();
    }
    Strings others() const {
        const OtherPorts& o = engine.others();
        Strings out;
        for (size_t i = 0; i < o.count; ++i) out.push_back(text(o.ports[i]));
        return out;
    }
    static size_t heard(const Port& p) { return p.wire.log.size(); }

    Instant start = Clock::now();
    Instant now = start;
    std::shared_ptr<StandInPorts> finder = std::make_shared<StandInPorts>(now);
    Port& a = finder->add("/dev/ttyACM0", kPathA);
    Port& b = finder->add("/dev/ttyACM1", kPathB);
    PortTap tap;
    LinkEngine engine{[this] { return SerialInterface::connect(finder); }, [this] { return now; },
                      start};
};

TEST_F(Ports, TheFirstIsChosenAndTheOthersNamedUpToFour) {
    struct Case {
        int extra;  // nodes after a and b
        uint8_t count;
        uint16_t beyond;
    };
    for (const Case c : {Case{0, 1, 0}, Case{3, 4, 0}, Case{5, 4, 2}}) {
        SCOPED_TRACE(c.extra);
        Instant t = now;
        auto f = std::make_shared<StandInPorts>(t);
        f->add("/dev/ttyACM0", kPathA);
        f->add("/dev/ttyACM1", kPathB);
        for (int i = 0; i < c.extra; ++i)
            f->add("/dev/ttyUSB" + std::to_string(i),
                   "pci-0000:00:14.0-usb-0:9." + std::to_string(i));
        LinkEngine e{[f] { return SerialInterface::connect(f); }, [&t] { return t; }, t};
        t += 101ms;
        e.poll(t);
        const OtherPorts& o = e.others();
        EXPECT_TRUE(e.view().connected);
        EXPECT_EQ(o.count, c.count);
        EXPECT_EQ(o.beyond, c.beyond);
        EXPECT_EQ(text(o.current), "/dev/ttyACM0 @" + kPathA);
        EXPECT_EQ(text(o.ports[0]), "/dev/ttyACM1 @" + kPathB);
        EXPECT_FALSE(o.chosen);
    }
    tick();
    EXPECT_EQ(others(), Strings{"/dev/ttyACM1 @" + kPathB});
    EXPECT_EQ(heard(b), 0u);
    EXPECT_EQ(tap.events, Strings{"open /dev/ttyACM0"});
}

TEST_F(Ports, ASecondNodePluggedInLaterIsNamedWithinASecondListingOnceASecond) {
    b.listed = false;
    tick();
    EXPECT_EQ(others(), Strings{});
    const int lists_before = finder->lists;
    b.listed = true;
    int waited = 0;
    while (others().empty() && waited < 20) {
        tick();
        ++waited;
    }
    EXPECT_EQ(others(), Strings{"/dev/ttyACM1 @" + kPathB});
    EXPECT_LE(waited, 10);  // 10 ticks of 101 ms
    ticks(50);              // about five seconds more
    EXPECT_LE(finder->lists - lists_before, 7);
    EXPECT_GE(finder->lists - lists_before, 5);
    EXPECT_EQ(heard(b), 0u);
}

TEST_F(Ports, SwitchingReleasesTheFirstAndPollsTheSecondByChoice) {
    ticks(3);
    const size_t a_heard = heard(a);
    click_switch(address(b.name, b.id_path));
    EXPECT_EQ(tap.events,
              (Strings{"open /dev/ttyACM0", "released /dev/ttyACM0", "open /dev/ttyACM1"}));
    EXPECT_FALSE(engine.view().connected);  // until the new node answers
    EXPECT_TRUE(engine.others().chosen);
    EXPECT_EQ(text(engine.others().current), "/dev/ttyACM1 @" + kPathB);
    EXPECT_EQ(others(), Strings{"/dev/ttyACM0 @" + kPathA});
    ticks(6);
    EXPECT_TRUE(engine.view().connected);
    EXPECT_EQ(heard(a), a_heard);
    EXPECT_EQ(heard(b), 6u);
    EXPECT_EQ(engine.view().problem, LinkProblem{});

    // And back, to the port the rules would choose anyway.
    click_switch(engine.others().ports[0]);
    ticks(3);
    EXPECT_EQ(heard(b), 6u);
    EXPECT_EQ(heard(a), a_heard + 3);
    EXPECT_TRUE(engine.others().chosen);
}

// A click that lands inside a tick's exchanges waits for the tick to end; a
// save queued after it waits too, and goes to the new node.
TEST_F(Ports, ASwitchDuringATickWaitsForItsEndAndTheCommandsAfterItFollow) {
    ticks(3);  // the next tick asks for the configuration
    const size_t a_heard = heard(a);
    ASSERT_TRUE(engine.commands().push(switch_to(address(b.name, b.id_path))));
    LinkCommand save;
    save.kind = LinkCommand::Kind::SaveConfig;
    save.config = samples::sample_gnss();
    save.id = 8;
    ASSERT_TRUE(engine.commands().push(save));
    tick();
    // The tick asked a for its configuration; then the switch, then the save on b.
    EXPECT_EQ(heard(a), a_heard + 1);
    ASSERT_EQ(heard(b), 1u);
    EXPECT_EQ(b.wire.log[0].type, usb_messages::MsgType::SaveConfigGnss);
    EXPECT_EQ(engine.view().save.outcome, SaveReport::Outcome::Written);
    EXPECT_EQ(tap.events.back(), "open /dev/ttyACM1");
}

TEST_F(Ports, TheChoiceHoldsThroughAReplugOnTheSameUsbPath) {
    tick();
    click_switch(address(b.name, b.id_path));
    ticks(3);
    const size_t a_heard = heard(a);

    // Unplugged: the link falls back on the default rule.
    b.wire.unplug();
    b.listed = false;
    ticks(2);
    EXPECT_EQ(tap.events.back(), "open /dev/ttyACM0");
    EXPECT_FALSE(engine.others().chosen);
    EXPECT_EQ(others(), Strings{});
    EXPECT_GT(heard(a), a_heard);

    // Back in the same socket under a new name: the link goes back to it
    // within a second.
    b.name = "/dev/ttyACM2";
    b.wire.plug_in();
    b.listed = true;
    const size_t b_heard = heard(b);
    int waited = 0;
    while (tap.events.back() != "open /dev/ttyACM2" && waited < 20) {
        tick();
        ++waited;
    }
    EXPECT_LE(waited, 10);
    EXPECT_EQ(tap.events[tap.events.size() - 2], "released /dev/ttyACM0");
    EXPECT_TRUE(engine.others().chosen);
    EXPECT_EQ(others(), Strings{"/dev/ttyACM0 @" + kPathA});
    const size_t a_after = heard(a);
    ticks(3);
    EXPECT_EQ(heard(a), a_after);
    EXPECT_EQ(heard(b), b_heard + 3);

    // Plugged into another socket it is another port: the default holds.
    b.wire.unplug();
    b.listed = false;
    ticks(2);
    b.id_path = kPathC;
    b.wire.plug_in();
    b.listed = true;
    ticks(15);
    EXPECT_EQ(tap.events.back(), "open /dev/ttyACM0");
    EXPECT_EQ(others(), Strings{"/dev/ttyACM2 @" + kPathC});
}

TEST_F(Ports, ASwitchToAPortThatHasGoneSaysSoAndStays) {
    tick();
    const PortAddress to_b = address(b.name, b.id_path);
    struct Case {
        const char* what;
        bool listed;
        bool vanishes;
        Strings events;      // after the click
        Strings after_tick;  // after the next tick
    };
    const Case cases[] = {
        {"gone from the listing: nothing is let go", false, false, {}, {}},
        // Listed, gone when opened: the port was let go, and the next tick
        // goes back to the default.
        {"gone between listing and opening",
         true,
         true,
         {"released /dev/ttyACM0"},
         {"released /dev/ttyACM0", "open /dev/ttyACM0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        b.listed = c.listed;
        b.vanishes = c.vanishes;
        tap.events.clear();
        click_switch(to_b);
        EXPECT_EQ(tap.events, c.events);
        EXPECT_EQ(text(engine.others().missed), text(to_b));
        EXPECT_FALSE(engine.others().chosen);
        EXPECT_EQ(engine.view().problem, LinkProblem{});
        tick();
        EXPECT_EQ(tap.events, c.after_tick);
        EXPECT_TRUE(engine.view().connected);
        EXPECT_EQ(heard(b), 0u);
        // Still listed, it is offered again rather than missed.
        EXPECT_EQ(text(engine.others().missed), text(c.listed ? PortAddress{} : to_b));
    }
    // Listed again: no longer missed, offered instead.
    b.listed = true;
    b.vanishes = false;
    ticks(10);
    EXPECT_EQ(text(engine.others().missed), text(PortAddress{}));
    EXPECT_EQ(others(), Strings{"/dev/ttyACM1 @" + kPathB});
    EXPECT_EQ(heard(b), 0u);
}

TEST_F(Ports, ASwitchToAPortThatCannotBeOpenedSaysWhyAndWritesNothing) {
    tick();
    const size_t a_heard = heard(a);
    b.refuses = true;
    click_switch(address(b.name, b.id_path));
    ticks(5);
    const NodeView& v = engine.view();
    EXPECT_FALSE(v.connected);
    EXPECT_EQ(v.problem.kind, LinkProblem::Kind::OpenFailed);
    EXPECT_STREQ(v.problem.port.data(), "/dev/ttyACM1");
    EXPECT_STREQ(v.problem.reason.data(), "Permission denied");
    EXPECT_TRUE(engine.others().chosen);
    EXPECT_EQ(others(), Strings{"/dev/ttyACM0 @" + kPathA});  // the way back
    EXPECT_EQ(heard(a), a_heard);
    EXPECT_EQ(heard(b), 0u);
    EXPECT_EQ(tap.events, (Strings{"open /dev/ttyACM0", "released /dev/ttyACM0"}));

    click_switch(engine.others().ports[0]);
    tick();
    EXPECT_TRUE(engine.view().connected);
    EXPECT_EQ(engine.view().problem, LinkProblem{});
    EXPECT_EQ(heard(a), a_heard + 1);
}

// A text from the window is taken as bytes: without its NUL, or naming
// nothing, it names no port.
TEST_F(Ports, ASwitchToGarbageNamesNoPort) {
    tick();
    PortAddress garbage;
    // Filled to the last byte: no NUL ends them.
    std::fill_n(garbage.device.data(), garbage.device.size(), 'x');
    std::fill_n(garbage.id_path.data(), garbage.id_path.size(), 'y');
    for (const PortAddress& target : {garbage, PortAddress{}}) {
        tap.events.clear();
        click_switch(target);
        EXPECT_EQ(tap.events, Strings{});
        EXPECT_FALSE(engine.others().chosen);
        tick();
        EXPECT_TRUE(engine.view().connected);
    }
}

// One node: the same bytes on the wire, the same view, whether or not the link
// has a finder to list with; the only difference is the port it names as its own.
TEST(OneNode, TheWireAndTheViewAreAsWithoutListing) {
    struct Run {
        std::vector<std::vector<uint8_t>> wire;
        std::vector<NodeView> views;
    };
    auto run = [](bool with_finder) {
        const Instant start = Instant{} + std::chrono::hours(1);
        Instant now = start;
        auto finder = std::make_shared<StandInPorts>(now);
        auto& p = finder->add("/dev/ttyACM0", kPathA);
        LinkEngine engine{[&]() -> SerialInterface {
                              if (with_finder) return SerialInterface::connect(finder);
                              return p.wire.connect();
                          },
                          [&] { return now; }, start};
        Run r;
        for (int i = 0; i < 80; ++i) {
            if (i == 30) p.wire.unplug();
            if (i == 45) p.wire.plug_in();
            now += 101ms;
            engine.poll(now);
            r.views.push_back(engine.view());
        }
        for (const auto& q : p.wire.log) r.wire.push_back(q.bytes);
        return r;
    };
    const Run plain = run(false), listed = run(true);
    EXPECT_EQ(plain.wire, listed.wire);
    EXPECT_TRUE(plain.views == listed.views);
    EXPECT_FALSE(plain.wire.empty());
}

}  // namespace
