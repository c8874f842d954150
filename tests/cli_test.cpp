// nodeward-cli end to end: the program runs as a child of this test, which
// owns the mocked USB ports and the simulated nodes on them. Runs under
// umockdev-wrapper; no window anywhere.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "sim/device.h"
#include "sim/testbed.h"
#include "src/recording/csv_export.h"
#include "src/recording/reader.h"
#include "src/settings/settings.h"
#include "tests/cli_process.h"
#include "tests/samples.h"
#include "tests/serial_pty.h"

namespace {

using namespace std::chrono_literals;
using cli_test::ChildOptions;
using cli_test::CliChild;
using cli_test::CliResult;
using cli_test::run_cli;
using samples::sample_gnss;
using samples::sample_rx;
using usb_messages::MsgType;

// Every node made here has the serial "CV", and the ports test expects the rule 'USB node "CV"' to
// take it. The model alone separates the kinds: plug_rx passes "RX_Node", plug_gnss keeps the
// default. Two nodes plugged in together therefore differ only by port name.
sim::TtySpec node_tty(const std::string& name, const std::string& model = "GNSS_Node") {
    sim::TtySpec t;
    t.name = name;
    t.serial = "CV";
    t.vendor = "Corvane";
    t.model = model;
    return t;
}

// Leaves the serial unset. The tests expect this port to match the "serial CAN adapter" rule
// without being chosen, and `show` to end with status 6 when it is the one port there.
sim::TtySpec adapter_tty(const std::string& name) {
    sim::TtySpec t;
    t.name = name;
    t.vendor = "Openlight Labs";
    t.model = "CANable slcan";
    return t;
}

// A final newline makes no extra empty line: "a\nb\n" gives two lines, and so does "a\nb". Empty
// lines in the middle are kept, so line counts in the tests are counts of what was printed. A
// carriage return stays on its line.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

std::vector<std::string> fields_of(const std::string& line, char sep) {
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string f; std::getline(in, f, sep);) out.push_back(f);
    // getline stops without giving the empty field after a last separator: "a,b," yields only "a"
    // and "b". Adding the third here keeps the field count equal to the column count when the last
    // column is empty.
    if (!line.empty() && line.back() == sep) out.emplace_back();
    return out;
}

// The result has no line ending, so it compares directly with a line from lines_of. A header read
// from an exported file still needs "\r" added.
std::string joined(std::span<const std::string_view> columns) {
    std::string out;
    for (auto c : columns) out += (out.empty() ? "" : ",") + std::string(c);
    return out;
}

// Changes one setting in the text of a whole configuration. The value is put in unchecked, and a
// key the text does not hold changes nothing and reports nothing, so a misspelt key shows up only
// as a later expectation that fails.
std::string settings_with(const Config& config, const std::string& key, const std::string& value) {
    std::string text;
    // rfind with position 0 matches only at the start of the line, and the " = " in the pattern
    // stops a key from matching a longer one that begins with it. lines_of removed the newlines,
    // so each line gets its own back.
    for (const auto& line : lines_of(node_settings::settings_text(config)))
        text += (line.rfind(key + " = ", 0) == 0 ? key + " = " + value : line) + "\n";
    return text;
}

// A node that speaks through sim::NodeModel itself, for a model setting the
// pty device does not offer: one that reads save frames and keeps its
// settings as they were.
class ModelNode {
  public:
    // The thread starts inside the initializer list and uses all the other members at once. That
    // works because thread_ is declared last and is therefore built last; a member declared after
    // it would be used before it exists.
    ModelNode(int master_fd, sim::NodeModel model)
        : fd_(master_fd), model_(std::move(model)), thread_([this] { run(); }) {}
    // run() looks at stop_ at least about every 10 ms, so the join is short. The descriptor is not
    // closed here. The tests destroy a ModelNode before TearDown drops the testbed that supplied
    // the descriptor.
    ~ModelNode() {
        stop_ = true;
        thread_.join();
    }
    int saves() const { return saves_; }

  private:
    // The node's whole life: gather bytes, cut them into requests, answer each from the model.
    // `pending` outlives a single read because a request may arrive in pieces.
    void run() {
        std::vector<uint8_t> pending;
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            // The 10 ms limit bounds how long a set stop_ can go unseen while nothing arrives.
            const int ready = ::poll(&p, 1, 10);
            uint8_t buf[256];
            // A hang-up without data makes poll return a positive count but no POLLIN. n then
            // stays 0 and the read is skipped.
            const ssize_t n = ready > 0 && (p.revents & POLLIN) ? ::read(fd_, buf, sizeof buf) : 0;
            // While the port is hung up poll returns at once, so without the sleep this loop would
            // spin. When poll timed out, ready is 0 and the 10 ms have already passed.
            if (n <= 0) {
                // No one has the port open (a hang-up), or nothing came.
                if (ready > 0) std::this_thread::sleep_for(10ms);
                continue;
            }
            pending.insert(pending.end(), buf, buf + n);
            for (const auto& r : sim::cut_requests(pending)) {
                // Counted whether or not the model acts on the save. With ignores_saves set, this
                // count is what shows that a save was sent and not merely that the settings stayed
                // the same.
                if (r.type == MsgType::SaveConfigGnss || r.type == MsgType::SaveConfigRx) ++saves_;
                const auto answer = model_.answer_for(r);
                // An empty answer means the model has nothing to say to this request. A failed
                // write drops the rest of this batch only; the outer loop goes on, so the node can
                // answer again later.
                if (!answer.empty() && ::write(fd_, answer.data(), answer.size()) < 0) break;
            }
        }
    }
    int fd_;
    // Belongs to the thread once it runs. What the test thread may touch meanwhile is atomic:
    // saves_ and stop_.
    sim::NodeModel model_;
    std::atomic<int> saves_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Gives each test its own testbed, its own nodes and a temporary folder. The child processes find
// the ports through the testbed, so a test plugs in nodes with plug_gnss or plug_rx, runs the
// program, and then compares what the program said with what the simulated node holds.
class Cli : public testing::Test {
  protected:
    void SetUp() override {
        // The skip leaves SetUp before anything is made, yet TearDown still runs. That is why
        // TearDown has to cope with a null `bed` and an empty `dir`.
        if (!sim::Testbed::active()) GTEST_SKIP() << "needs umockdev-wrapper";
        bed = std::make_unique<sim::Testbed>();
        std::string tmpl = testing::TempDir() + "nodeward-cli-XXXXXX";
        // mkdtemp writes the real name over the X's in place. `dir` is set only after it
        // succeeded, so a non-empty `dir` means there is a folder to remove.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        // The devices work on ttys the testbed made, so they have to go before it does.
        nodes.clear();
        bed.reset();
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }

    // The reference stays valid while more nodes are plugged in, since the vector holds pointers
    // and the devices do not move when it grows. It ends with nodes.clear(), which several tests
    // call between their cases.
    sim::Device& plug(sim::DeviceKind kind, const sim::TtySpec& tty) {
        nodes.push_back(std::make_unique<sim::Device>(kind, bed->add_tty(tty)));
        return *nodes.back();
    }
    sim::Device& plug_gnss(const std::string& name = "ttyACM0", ConfigGnss c = sample_gnss()) {
        auto& d = plug(sim::DeviceKind::GnssNode, node_tty(name));
        d.set_config(c);
        return d;
    }
    sim::Device& plug_rx(const std::string& name = "ttyACM0") {
        auto& d = plug(sim::DeviceKind::RxNode, node_tty(name, "RX_Node"));
        d.set_config(sample_rx());
        return d;
    }
    std::string file(const std::string& name, const std::string& text) {
        const std::string path = dir + "/" + name;
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file. A child started with the returned path therefore reads the whole text. A name
        // used before is overwritten.
        std::ofstream(path) << text;
        return path;
    }

    std::unique_ptr<sim::Testbed> bed;
    std::vector<std::unique_ptr<sim::Device>> nodes;
    std::string dir;
};

// Looks at what reached the node and not at its settings. A node may receive a save and ignore it,
// so tests that claim nothing was written need this as well as a comparison of the configuration.
bool received_save(const sim::Device& d) {
    for (MsgType t : d.request_types())
        if (t == MsgType::SaveConfigGnss || t == MsgType::SaveConfigRx) return true;
    return false;
}

TEST_F(Cli, PortsTellsWhatEachUsbPortIsAndWhetherItMayBeOpened) {
    plug_gnss("ttyACM0");
    // ID_PATH comes from udev's path_id, which the mocked tree does not run.
    std::ofstream(bed->root_dir() + bed->syspath("ttyACM0") + "/uevent", std::ios::app)
        << "ID_PATH=pci-0000:00:14.0-usb-0:1:1.0\n";
    // This port carries two vendor names. The output is expected to show the database's, "QinHeng
    // Electronics", and no rule takes the port, while ttyUSB2, whose vendor is plain "WCH", is
    // taken as a bridge.
    sim::TtySpec qinheng{.name = "ttyUSB0", .vendor = "wch.cn", .model = "USB Serial"};
    qinheng.vendor_from_database = "QinHeng Electronics";
    qinheng.model_from_database = "CH340 serial converter";
    qinheng.vendor_id = "1a86";
    bed->add_tty(qinheng);
    bed->add_tty({.name = "ttyUSB1", .serial = "A10K3XZ", .vendor = "FTDI", .model = "FT232R"});
    bed->add_tty({.name = "ttyUSB2", .vendor = "WCH", .model = "USB Serial"});
    bed->add_tty(adapter_tty("ttyACM1"));
    bed->add_tty({.name = "ttyS4", .bus = "pci"});

    const CliResult r = run_cli({"ports", "--json"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::map<std::string, nlohmann::json> by_device;
    // The output is one JSON object per line and not one array, so each line is parsed by itself.
    // A line that is not JSON throws and fails the test.
    for (const auto& line : lines_of(r.out)) {
        const auto j = nlohmann::json::parse(line);
        by_device[j["device"]] = j;
    }
    // `rule` is a JSON value so that nullptr can stand for JSON null, meaning no rule matched. A
    // matched rule does not imply `chosen`: the bridge and the adapter both match one and are
    // passed over.
    struct Case {
        std::string device;
        nlohmann::json rule;
        bool chosen;
    };
    const Case cases[] = {
        {"/dev/ttyACM0", "USB node \"CV\"", true},
        // The database's name for a WCH bridge is not "wch": an ordinary port.
        {"/dev/ttyUSB0", nullptr, false},
        {"/dev/ttyUSB1", nullptr, false},
        {"/dev/ttyUSB2", "WCH bridge", false},
        {"/dev/ttyACM1", "serial CAN adapter", false},
    };
    EXPECT_EQ(by_device.size(), std::size(cases)) << r.out;  // the PCI port is not on USB
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        // Checked first because operator[] on the map would insert a null entry for a missing
        // device and hide which port was absent.
        ASSERT_TRUE(by_device.count(c.device));
        const auto& j = by_device[c.device];
        EXPECT_EQ(j["rule"], c.rule);
        EXPECT_EQ(j["chosen"], c.chosen);
        EXPECT_EQ(j["may_open"], true);
        EXPECT_EQ(j["advice"], nullptr);
    }
    EXPECT_EQ(by_device["/dev/ttyACM0"]["usb_path"], "pci-0000:00:14.0-usb-0:1:1.0");
    EXPECT_EQ(by_device["/dev/ttyACM0"]["serial"], "CV");
    EXPECT_EQ(by_device["/dev/ttyUSB0"]["vendor"], "QinHeng Electronics");
    EXPECT_EQ(by_device["/dev/ttyUSB0"]["vendor_id"], "1a86");

    // The same for a person.
    const CliResult text = run_cli({"ports"});
    ASSERT_EQ(text.exit_code, 0);
    // No ID_PATH was given to ttyUSB0, so its usb path prints as "-". The vendor is again the
    // database's name.
    EXPECT_NE(text.out.find("/dev/ttyUSB0\n  usb path:   -\n  vendor:     QinHeng Electronics"),
              std::string::npos)
        << text.out;
}

TEST_F(Cli, ShowPrintsTheSettingsTextOfTheNode) {
    struct Case {
        const char* what;
        sim::DeviceKind kind;
        sim::TtySpec tty;
        std::vector<std::string> args;
        int exit_code;
        Config config;
    };
    // A port no rule takes is used all the same when named.
    const sim::TtySpec plain{.name = "ttyUSB0", .serial = "X1", .vendor = "FTDI"};
    const Case cases[] = {
        {"gnss", sim::DeviceKind::GnssNode, node_tty("ttyACM0"), {"show"}, 0, sample_gnss()},
        {"rx", sim::DeviceKind::RxNode, node_tty("ttyACM1"), {"show"}, 0, sample_rx()},
        {"named port",
         sim::DeviceKind::GnssNode,
         plain,
         {"show", "--port", "/dev/ttyUSB0"},
         0,
         sample_gnss()},
        {"adapter", sim::DeviceKind::CanAdapter, adapter_tty("ttyACM2"), {"show"}, 6, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto& d = plug(c.kind, c.tty);
        // get_if gives null for a kind the variant does not hold, so a case sets at most one
        // configuration, the one matching its node.
        if (auto* g = std::get_if<ConfigGnss>(&c.config)) d.set_config(*g);
        if (auto* x = std::get_if<ConfigRx>(&c.config)) d.set_config(*x);
        const CliResult r = run_cli(c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        // Compared byte for byte, because this output is also the input of `apply`: the next test
        // feeds it straight back.
        EXPECT_EQ(r.out, node_settings::settings_text(c.config));
        // Status 6 goes with a device that is present but is not one the command can work with: an
        // adapter here, a receiver node in the calibrate test. An absent node is status 3.
        if (c.exit_code == 6) {
            EXPECT_NE(r.err.find("serial CAN adapter"), std::string::npos);
        }
        // Each case must find its own port alone. A node left plugged in would be a candidate for
        // the next `show` that names no port.
        bed->unplug(c.tty.name);
        nodes.clear();
    }
}

TEST_F(Cli, ApplyWritesTheSettingsAndTheNodeTakesThem) {
    // Held by the node, outside what the window offers: a node's own
    // settings always apply back.
    ConfigGnss odd = sample_gnss();
    odd.common.node_id = 200;
    odd.mag_rate = 200;
    auto& node = plug_gnss("ttyACM0", odd);

    const CliResult shown = run_cli({"show"});
    ASSERT_EQ(shown.exit_code, 0) << shown.err;
    // The full circle: what `show` printed goes to a file and back through `apply`. The node must
    // end with exactly the configuration it began with, including the two values of 200.
    const CliResult back = run_cli({"apply", file("node.txt", shown.out)});
    EXPECT_EQ(back.exit_code, 0) << back.err;
    EXPECT_EQ(node.config_gnss(), odd);

    // A change, from standard input.
    const CliResult changed =
        run_cli({"apply", "-"}, {.input = settings_with(odd, "baro_rate", "25")});
    EXPECT_EQ(changed.exit_code, 0) << changed.err;
    EXPECT_NE(changed.err.find("Saved: the node reports the new settings"), std::string::npos);
    // Plain `apply` keeps its messages on standard error. Standard output is for settings that did
    // not take, so success leaves it empty.
    EXPECT_EQ(changed.out, "");
    EXPECT_EQ(node.config_gnss().baro_rate, 25);
}

TEST_F(Cli, ApplyToANodeThatKeepsItsSettingsNamesThoseThatDidNotTake) {
    sim::NodeModel model;
    model.kind = sim::DeviceKind::GnssNode;
    model.config_gnss = sample_gnss();
    model.ignores_saves = true;
    ModelNode node(bed->add_tty(node_tty("ttyACM0")), model);

    std::string text = settings_with(sample_gnss(), "mag_rate", "77");
    // settings_with starts from a Config and not from a text. The text with the first change is
    // therefore parsed back into a Config before the second key is changed.
    text = settings_with(node_settings::paste_settings(text, sample_gnss(), sample_gnss()).config,
                         "node_id", "11");
    const CliResult r = run_cli({"apply", file("s.txt", text)});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    // One save only: the program goes on reading the settings but does not send the save again.
    EXPECT_EQ(node.saves(), 1);
    // The columns are key, value asked for, value the node still reports. Node id 11 was asked for
    // and 10 is still there; rate 77 was asked for and 50 is still there. node_id comes first
    // although mag_rate was edited first.
    EXPECT_EQ(r.out, "node_id\t11\t10\nmag_rate\t77\t50\n");
    EXPECT_NE(r.err.find("still reports other values for Node id, Broadcast rate mag"),
              std::string::npos)
        << r.err;
}

TEST_F(Cli, ApplyFollowsASaveNotTakenForTheWait) {
    const std::string settings = file("s.txt", settings_with(sample_gnss(), "mag_rate", "99"));
    ConfigGnss edit = sample_gnss();
    edit.mag_rate = 99;
    // How the node comes to hold the edit: during the reads that follow the save, after it has
    // been away and come back, or not at all.
    enum class Then { FourthRead, Replug, Never };
    const struct {
        const char* what;
        Then then;
        int exit_code;
        const char* said;
    } cases[] = {
        {"takes on its fourth read", Then::FourthRead, 0,
         "Saved: the node reports the new settings"},
        {"takes after a replug", Then::Replug, 0, "Saved: the node reports the new settings"},
        {"never takes", Then::Never, 1, "still reports other values for Broadcast rate mag"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "ttyACM" + std::to_string(n++);
        auto& node = plug_gnss(name);
        node.set_ignores_saves(true);
        // -1 until a save arrives, then the number of configuration reads since. It is atomic
        // because the request callback updates it while the test's own loop reads it.
        std::atomic<int> reads_after_save{-1};
        node.on_request([&](const sim::Request& r) {
            if (r.type == MsgType::SaveConfigGnss) reads_after_save = 0;
            // The save sets the count to 0, and the reads before it are not counted. The increment
            // stands before the test of c.then so that the count also runs in the other cases; the
            // replug case waits for it to reach 3. In the first case the third read brings the
            // edit, so the fourth reports 99.
            if (r.type == MsgType::ReqConfig && reads_after_save >= 0 && ++reads_after_save == 3 &&
                c.then == Then::FourthRead)
                node.set_config(edit);
        });
        CliChild apply({"apply", settings, "--wait", "3"});
        if (c.then == Then::Replug) {
            // Past the three reads: the save is not taken so far.
            for (int k = 0; k < 300 && reads_after_save < 3; ++k) std::this_thread::sleep_for(10ms);
            ASSERT_GE(reads_after_save, 3);
            bed->pull_out(name);
            node.set_faults({.silent = true});
            std::this_thread::sleep_for(300ms);
            // The node gets the new settings while it is still silent. Its first answer after the
            // replug then already holds 99, and the program cannot see the old value once more.
            node.set_config(edit);
            node.clear_faults();
            bed->plug_back(name);
        }
        const CliResult r = apply.finish();
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        bed->unplug(name);
        // The callback holds references to locals of this loop body, such as reads_after_save.
        // Destroying the device here ends its use of them before they go out of scope.
        nodes.clear();
    }
}

TEST_F(Cli, ApplyRefusesABadTextBeforeWritingAnything) {
    auto& node = plug_gnss();
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> said;
    };
    const Case cases[] = {
        {"garbage",
         "\x7f"
         "ELF\x02\x01 binary junk\n",
         {"not a settings text"}},
        {"other kind", node_settings::settings_text(sample_rx()), {"for a receiver node"}},
        {"refused lines",
         "nodeward-settings 1\nkind = gnss\nmag_rate = 156\nwheels = 4\nnode_id = 12\n",
         {"s.txt:3: mag_rate = 156: out of range 0 to 155",
          "s.txt:4: wheels = 4: no setting of that name", "Nothing written: 2 lines refused"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = file("s.txt", c.text);
        const CliResult r = run_cli({"apply", path});
        EXPECT_EQ(r.exit_code, 2);
        for (const auto& s : c.said) EXPECT_NE(r.err.find(s), std::string::npos) << r.err;
    }
    // Checked once after all the cases, since the same node stays plugged in throughout: a single
    // save from any of them would show here.
    EXPECT_FALSE(received_save(node));
    EXPECT_EQ(node.config_gnss(), sample_gnss());
}

TEST_F(Cli, ApplyEachSetsUpNodesOneAfterAnother) {
    const std::string settings = file("s.txt", settings_with(sample_gnss(), "mag_rate", "99"));
    const std::string log = dir + "/each.csv";
    // Started before any node exists, so the first one is also met by waiting for it.
    CliChild each({"apply", settings, "--each", "--log", log});

    // The second node keeps its settings whatever it is sent.
    sim::NodeModel keeps;
    keeps.kind = sim::DeviceKind::GnssNode;
    keeps.config_gnss = sample_gnss();
    keeps.ignores_saves = true;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const std::string name = "ttyACM" + std::to_string(i);
        std::unique_ptr<ModelNode> model;
        sim::Device* device = nullptr;
        if (i == 1) {
            model = std::make_unique<ModelNode>(bed->add_tty(node_tty(name)), keeps);
        } else {
            device = &plug_gnss(name);
        }
        // wait_lines counts all output since the start, so node i needs i + 1 lines: one line for
        // each node finished so far.
        ASSERT_TRUE(each.wait_lines(static_cast<size_t>(i) + 1)) << each.out();
        if (device) {
            EXPECT_EQ(device->config_gnss().mag_rate, 99);
        }
        bed->unplug(name);
        // The program holding the port sees the unplug as a hang-up only where
        // the testbed may hang the tty up (that takes CAP_SYS_ADMIN); elsewhere
        // it sees the node that went answer nothing, as a node that is gone
        // cannot.
        if (!may_hang_up()) {
            model.reset();
            nodes.clear();
        }
        // The next node is plugged in only after the program has noticed that this one went. The
        // count is again the total since the start, so an earlier message cannot satisfy a later
        // round.
        ASSERT_TRUE(each.wait_err("waiting for the next node", static_cast<size_t>(i) + 1));
        model.reset();
        nodes.clear();
    }
    each.signal(SIGINT);
    const CliResult r = each.finish();
    // One node that failed makes the whole run end with 1, although the other two passed. Where
    // each node passes, the run ends with 0 after the same SIGINT.
    EXPECT_EQ(r.exit_code, 1) << r.err;
    const auto lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    const std::vector<std::vector<std::string>> expected = {
        {"/dev/ttyACM0", "passed"},
        {"/dev/ttyACM1", "not-taken", "mag_rate"},
        {"/dev/ttyACM2", "passed"}};
    for (size_t i = 0; i < lines.size(); ++i) {
        auto f = fields_of(lines[i], '\t');
        ASSERT_GE(f.size(), 3u);
        // The first field is a time, which differs from run to run, so only its length of 19
        // characters is checked.
        EXPECT_EQ(f[0].size(), std::string("2026-12-16 16:30:01").size()) << f[0];
        // Compares everything after the time, so a "passed" line must have exactly three fields. A
        // trailing tab would add an empty fourth one and fail.
        EXPECT_EQ(std::vector(f.begin() + 1, f.end()), expected[i]);
    }
    EXPECT_NE(r.err.find("3 nodes: 2 passed, 1 failed"), std::string::npos) << r.err;
    std::ifstream in(log);
    std::stringstream logged;
    logged << in.rdbuf();
    const auto rows = lines_of(logged.str());
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], "time,port,result,not_taken");
    // Row 0 is the header, so row 2 is the second node. Cutting at the first comma drops the time.
    EXPECT_EQ(rows[2].substr(rows[2].find(',')), ",/dev/ttyACM1,not-taken,mag_rate");
}

TEST_F(Cli, WatchPrintsEachRecordAsItIsRead) {
    using recording::CsvTable;
    // The row limits are wide because the child's start and the machine's load move the count. Two
    // seconds at ten ticks give about 20 channel rows, accepted from 10 to 22, and about 7 GNSS
    // readings, accepted from 3 to 8.
    struct Case {
        const char* what;
        bool gnss;
        std::vector<std::string> args;
        CsvTable table;  // CSV: the one table; JSON: any of the node's
        size_t min_rows;
        size_t max_rows;
    };
    // Ten ticks a second for two seconds: the receiver's channels every tick,
    // the GNSS node's readings every third.
    const Case cases[] = {
        {"rx csv", false, {"watch", "--csv", "--seconds", "2"}, CsvTable::ReceiverChannels, 10, 22},
        {"gnss csv", true, {"watch", "--seconds", "2"}, CsvTable::GnssReadings, 3, 8},
        {"gnss json", true, {"watch", "--json", "--seconds", "1"}, CsvTable::GnssReadings, 4, 12},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const std::string name = "ttyACM" + std::to_string(i);
        if (c.gnss) {
            GnssReadings readings;
            // 123.5 is exact in binary, so it survives the way from float to text or JSON and can
            // be compared for equality.
            readings.alt_msl = 123.5f;
            plug_gnss(name).set_readings(readings);
        } else {
            ChannelData ch;
            ch.channels[0] = 992;
            plug_rx(name).set_channels(ch);
        }
        const CliResult r = run_cli(c.args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        auto lines = lines_of(r.out);
        // Read from the second argument, so a case for JSON has to keep its flag there. The "gnss
        // csv" case names no format and expects CSV, the default.
        const bool json = c.args[1] == "--json";
        if (!json) {
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines[0], joined(recording::csv_columns(c.table)));
            // The header is taken off so that the limits below count data rows only.
            lines.erase(lines.begin());
        }
        EXPECT_GE(lines.size(), c.min_rows) << r.out;
        EXPECT_LE(lines.size(), c.max_rows) << r.out;
        for (const auto& line : lines) {
            if (json) {
                const auto j = nlohmann::json::parse(line);
                const std::string record = j["record"];
                EXPECT_TRUE(record.rfind("gnss_", 0) == 0) << line;
                if (record == "gnss_readings") {
                    EXPECT_EQ(j["altitude_m"], 123.5);
                }
                continue;
            }
            const auto f = fields_of(line, ',');
            ASSERT_EQ(f.size(), recording::csv_columns(c.table).size()) << line;
            // Column 7 of the GNSS readings is the altitude and column 3 of the receiver's table
            // is the first channel, the two values set above. The column count was asserted just
            // before, so both indexes exist.
            EXPECT_EQ(f[c.gnss ? 7 : 3], c.gnss ? "123.5" : "992") << line;
        }
        bed->unplug(name);
        nodes.clear();
    }
}

// Every frame both ways, a line each: a receiver's tick is a request and an
// answer for its channels and its link statistics, and a third of them its
// configuration too.
TEST_F(Cli, WatchFramesPrintsEachFrameOnTheWire) {
    plug_rx("ttyACM0");
    const CliResult r = run_cli({"watch", "--frames", "--seconds", "2"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto lines = lines_of(r.out);
    // Twenty ticks of four frames make 80, and a configuration request with its answer on about
    // seven of them adds 14, so about 94 frames are expected. The limits leave room for a slow
    // start.
    EXPECT_GE(lines.size(), 60u) << r.out;
    EXPECT_LE(lines.size(), 100u) << r.out;
    const std::set<std::string> types = {"ReqConfig",   "ConfigRx",     "ReqChannelData",
                                         "ChannelData", "ReqLinkStats", "LinkStats"};
    // Takes lower-case pairs with one space between them. n bytes take 3n - 1 characters, so the
    // length leaves 2 when divided by 3: "0a ff" has 5. An empty text is refused, and so is a
    // trailing space.
    const auto is_hex_pairs = [](const std::string& hex) {
        if (hex.size() % 3 != 2) return false;
        for (size_t i = 0; i < hex.size(); ++i) {
            const char c = hex[i];
            if (i % 3 == 2 ? c != ' '
                           : !std::isxdigit(static_cast<unsigned char>(c)) ||
                                 std::isupper(static_cast<unsigned char>(c)))
                return false;
        }
        return true;
    };
    double last = 0;
    for (const std::string& l : lines) {
        const auto f = fields_of(l, '\t');
        ASSERT_EQ(f.size(), 6u) << l;
        const size_t dot = f[0].find('.');
        // From the dot to the end there must be 7 characters: the dot and six decimals. In
        // "1.234567" the dot is at 1 and the size is 8.
        ASSERT_TRUE(dot != std::string::npos && f[0].size() - dot == 7) << l;
        const double t = std::stod(f[0]);
        // Two frames may share a time, but none may be printed with a time earlier than the one
        // before it.
        EXPECT_GE(t, last) << l;
        last = t;
        ASSERT_TRUE(f[1] == ">" || f[1] == "<") << l;
        EXPECT_TRUE(types.count(f[2])) << l;
        EXPECT_TRUE(is_hex_pairs(f[4])) << l;
        // Adding 1 makes up for the space the last pair lacks: "0a ff" gives (5 + 1) / 3 = 2,
        // which must equal the length field.
        EXPECT_EQ((f[4].size() + 1) / 3, std::stoul(f[3])) << l;
        EXPECT_EQ(f[5], f[1] == ">" ? "written" : "accepted") << l;
    }
    EXPECT_LE(last, 2.5);
}

TEST_F(Cli, CalibrateSendsTheCommandAndFollowsTheImuStatus) {
    auto& node = plug_gnss();
    // The node shows a problem only once the command has reached it, so the first line of output
    // proves that the command was sent.
    node.on_request([&node](const sim::Request& r) {
        if (r.type != MsgType::CalImu) return;
        SystemStatusGnss s{};
        s.imu = SensorStatus::CalibrationProblem;
        node.set_status(s);
    });
    CliChild cal({"calibrate", "--seconds", "2"});
    // The status may change to Pass only after the first one has been printed. Changed earlier,
    // the program might read Pass alone and print one line.
    ASSERT_TRUE(cal.wait_lines(1)) << cal.out();
    node.set_status(SystemStatusGnss{SensorStatus::Pass, SensorStatus::Pass, SensorStatus::Pass,
                                     SensorStatus::Pass});
    const CliResult r = cal.finish();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(node.cal_imu_count(), 1);
    const auto lines = lines_of(r.out);
    // The status is followed for two seconds but gives two lines, so a line stands for a change
    // and not for a reading.
    ASSERT_EQ(lines.size(), 2u) << r.out;
    EXPECT_EQ(fields_of(lines[0], '\t')[1], "Calibration problem");
    EXPECT_EQ(fields_of(lines[1], '\t')[1], "Pass");
    EXPECT_NE(r.err.find("reports no outcome"), std::string::npos);

    bed->unplug("ttyACM0");
    nodes.clear();
    plug_rx("ttyACM1");
    const CliResult rx = run_cli({"calibrate"});
    EXPECT_EQ(rx.exit_code, 6) << rx.err;
}

TEST_F(Cli, NoNodeEndsAfterTheWait) {
    // A port no rule takes is no node.
    bed->add_tty({.name = "ttyUSB0", .serial = "X1", .vendor = "FTDI"});
    // The cases without a node come first, because a node once plugged in stays for the rest of
    // the loop. The later cases only change how that node fails to answer.
    struct Case {
        std::vector<std::string> args;
        std::optional<sim::Faults> node;  // a node plugged in, answering so
        const char* said;
    };
    const Case cases[] = {
        {{"show", "--wait", "0.5"}, {}, "No node found within 0.5 s"},
        {{"watch", "--wait", "0.5", "--port", "/dev/ttyUSB9"},
         {},
         "No node on /dev/ttyUSB9: no such file (nothing appeared there within 0.5 s)"},
        {{"show", "--wait", "0.5"},
         sim::Faults{.silent = true},
         "Found /dev/ttyACM0, but the device does not answer"},
        {{"show", "--wait", "0.5"},
         sim::Faults{.cut_short = 6},
         "Found /dev/ttyACM0, but its answer stopped short: 6 of 16 bytes came"},
        {{"show", "--wait", "0.5"},
         sim::Faults{.config_start_byte = 0x44},
         "Found /dev/ttyACM0, and the device answers, but its answer was refused: Incorrect "
         "message start byte"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        if (c.node && nodes.empty()) plug_gnss();
        if (c.node) nodes.front()->set_faults(*c.node);
        CliChild child(c.args);
        const CliResult r = child.finish();
        EXPECT_EQ(r.exit_code, 3) << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        // lifetime() is valid only after finish(), which records the end. The limit shows that a
        // wait of 0.5 s is kept even when the device is there but gives no good answer.
        EXPECT_LT(child.lifetime(), 3s);
    }
}

TEST_F(Cli, APortThatCannotBeOpenedEndsWithTheSystemsReason) {
    auto& node = plug_gnss();
    ASSERT_EQ(::chmod((bed->root_dir() + "/dev/ttyACM0").c_str(), 0), 0);
    // Root opens a mode 000 file all the same: the child runs without that power.
    const ChildOptions refused{.before_exec = [] {
        ::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
        ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
    }};
    // Capabilities dropped from the bounding set are lost at the exec, so the hook in the child is
    // early enough and the test process keeps its own.
    const CliResult ports = run_cli({"ports", "--json"}, refused);
    ASSERT_EQ(ports.exit_code, 0) << ports.err;
    const auto j = nlohmann::json::parse(lines_of(ports.out).at(0));
    if (j["may_open"] == true) GTEST_SKIP() << "this test cannot keep the child from opening it";
    EXPECT_NE(j["advice"].get<std::string>().find("udev rule"), std::string::npos) << j;

    const CliResult r = run_cli({"show"}, refused);
    EXPECT_EQ(r.exit_code, 4) << r.err;
    // The reason once, and where the installed manual explains it.
    EXPECT_EQ(r.err,
              "Cannot open /dev/ttyACM0: Permission denied; install the package's udev rule or "
              "join the dialout group (man nodeward-cli, PERMISSIONS)\n");
    // A port that could not be opened must not have seen a single request.
    EXPECT_TRUE(node.request_types().empty());
}

TEST_F(Cli, ASecondInstanceFindsThePortBusyAndCtrlCLetsItGo) {
    plug_rx();
    CliChild watching({"watch"});
    // Two lines are the CSV header and one row. A row needs an answer from the node, so by now the
    // first program surely holds the port.
    ASSERT_TRUE(watching.wait_lines(2)) << watching.out();

    const CliResult second = run_cli({"show"});
    EXPECT_EQ(second.exit_code, 4) << second.err;
    EXPECT_NE(second.err.find("Device or resource busy; another program has the port open"),
              std::string::npos)
        << second.err;

    watching.signal(SIGINT);
    const CliResult r = watching.finish(5s);
    // Ctrl-C is the normal end of a `watch` without --seconds and gives 0. The same signal during
    // an unfinished `apply` gives 130.
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(run_cli({"show"}).exit_code, 0);
}

TEST_F(Cli, AClosedOutputEndsItAsABrokenPipe) {
    plug_rx();
    CliChild watching({"watch", "--csv"});
    ASSERT_TRUE(watching.wait_lines(2));
    watching.close_output();  // as `nodeward-cli watch | head -n 2` does
    const CliResult r = watching.finish(5s);
    EXPECT_FALSE(r.timed_out);
    // The program must die of the signal itself, as a shell pipeline expects, and not exit with a
    // status. CliChild resets SIGPIPE to its default in the child, so the test runner's own
    // setting cannot hide this.
    EXPECT_EQ(r.signal, SIGPIPE);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(run_cli({"show"}).exit_code, 0);  // the port was let go of
}

TEST_F(Cli, RecordThenExportAsCsv) {
    plug_rx();
    const std::string rec = dir + "/run1.pcap";
    const CliResult recorded = run_cli({"record", rec, "--seconds", "1"});
    ASSERT_EQ(recorded.exit_code, 0) << recorded.err;

    const CliResult exported = run_cli({"export", rec, "--csv", dir + "/csv"});
    ASSERT_EQ(exported.exit_code, 0) << exported.err;
    const std::string channels = dir + "/csv/run1-receiver_channels.csv";
    EXPECT_NE(exported.out.find(channels + "\n"), std::string::npos) << exported.out;
    std::ifstream in(channels);
    std::string header;
    std::getline(in, header);
    // Exported files end their lines with "\r\n" and getline removes only the "\n". The header
    // `watch` prints has no "\r".
    EXPECT_EQ(header, joined(recording::csv_columns(recording::CsvTable::ReceiverChannels)) + "\r");

    // A failed export names the file and leaves no folder it made behind.
    const CliResult missing = run_cli({"export", dir + "/none.pcap", "--csv", dir + "/a/b"});
    EXPECT_EQ(missing.exit_code, 2);
    EXPECT_TRUE(missing.err.starts_with(dir + "/none.pcap: ")) << missing.err;
    const CliResult text =
        run_cli({"export", file("s.txt", "nodeward-settings 1\n"), "--csv", dir + "/a/b"});
    EXPECT_EQ(text.exit_code, 2);
    EXPECT_NE(text.err.find("s.txt: Not a Nodeward recording"), std::string::npos) << text.err;
    // Both failed exports were given a/b, of which neither folder existed. Checking the outer one
    // shows that no part of the path was left.
    EXPECT_FALSE(std::filesystem::exists(dir + "/a"));
}

TEST_F(Cli, ARecordingKilledMidwaySaysSoWhenExported) {
    plug_rx();
    const std::string rec = dir + "/killed.pcap";
    CliChild recording({"record", rec, "--seconds", "30"});
    ASSERT_TRUE(recording.wait_err("Recording to"));
    std::this_thread::sleep_for(700ms);
    // SIGKILL cannot be caught, so the program has no chance to write its end record. The 700 ms
    // before it leave time for some records to be in the file.
    recording.signal(SIGKILL);
    EXPECT_EQ(recording.finish().signal, SIGKILL);

    const CliResult exported = run_cli({"export", rec, "--csv", dir + "/csv"});
    EXPECT_EQ(exported.exit_code, 0) << exported.err;
    const std::string said = "The recording ends without its end record, after its last record at ";
    EXPECT_TRUE(exported.err.starts_with(said)) << exported.err;
    EXPECT_EQ(std::count(exported.err.begin(), exported.err.end(), '\n'), 1) << exported.err;
    EXPECT_NE(exported.out.find("killed-receiver_channels.csv"), std::string::npos);
    // A replay reads the recording's ending from the same reader.
    auto reader = recording::Reader::open(rec);
    ASSERT_TRUE(reader) << reader.error();
    EXPECT_TRUE(reader.value().ending().starts_with(said)) << reader.value().ending();
}

TEST(CliUsage, EachMistakeIsStatusTwoInOneSentenceAndHelpIsNot) {
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        const char* on_stdout;
        const char* said;  // standard error starts with it
    };
    const Case cases[] = {
        {{}, 2, "", "name a command: ports, show, apply, watch, calibrate, record or export"},
        {{"bogus"}, 2, "", "unknown command 'bogus'; see nodeward-cli --help\n"},
        {{"--wait", "3", "show"},
         2,
         "",
         "--wait goes after the command, as in nodeward-cli show --wait 3\n"},
        {{"show", "--baud", "9600"}, 2, "", "--baud"},  // --baud needs --port
        {{"show", "--port", "/dev/ttyACM0", "--baud", "1234"},
         2,
         "",
         "--baud takes a baud rate a port can be opened at: 1200,"},
        {{"watch", "--seconds", "abc"},
         2,
         "",
         "--seconds takes a number of seconds greater than 0; see nodeward-cli watch --help\n"},
        {{"record", "r.pcap", "--seconds", "0"},
         2,
         "",
         "--seconds takes a number of seconds greater than 0"},
        {{"show", "--wait", "-1"}, 2, "", "--wait takes a number of seconds, 0 or more"},
        {{"apply", "s.txt", "--log", "l.csv"}, 2, "", "--log"},  // --log needs --each
        {{"watch", "--csv", "--json"}, 2, "", "--"},
        {{"watch", "--table", "wheels"}, 2, "", "--table"},
        {{"watch", "--frames", "--csv"}, 2, "", "--"},
        {{"watch", "--frames", "--table", "link_statistics"}, 2, "", "--"},
        {{"apply", "/nonexistent/s.txt"}, 2, "", "Cannot read /nonexistent/s.txt: No such file"},
        {{"--version"}, 0, "nodeward-cli " NODEWARD_VERSION "\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.back());
        const CliResult r = run_cli(c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        EXPECT_EQ(r.out, c.on_stdout);
        EXPECT_TRUE(r.err.starts_with(c.said)) << r.err;
        // At most one newline, so a usage mistake does not bring the help text with it. This also
        // limits --version, whose empty `said` is a prefix of anything.
        EXPECT_LE(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    const CliResult help = run_cli({"apply", "--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.out.find("--each"), std::string::npos);
}

// ---- What a script relies on ---------------------------------------------------

TEST_F(Cli, AWriteToStandardOutputThatFailsIsStatusTwo) {
    auto& node = plug_gnss();
    // The hook runs after CliChild has put its pipe on standard output, so its dup2 replaces the
    // pipe. Only the pointer to the path is captured, which works because the callers pass string
    // literals.
    const auto onto = [](const char* path) {
        return ChildOptions{.before_exec = [path] {
            const int fd = ::open(path, O_WRONLY);
            ::dup2(fd, STDOUT_FILENO);
        }};
    };
    const ChildOptions closed{.before_exec = [] { ::close(STDOUT_FILENO); }};
    struct Case {
        std::vector<std::string> args;
        ChildOptions child;
        const char* said;
    };
    const Case cases[] = {
        {{"show"}, onto("/dev/full"), "Cannot write to standard output: No space left on device\n"},
        {{"watch", "--seconds", "1"},
         onto("/dev/full"),
         "Cannot write to standard output: No space left on device\n"},
        {{"ports"},
         onto("/dev/full"),
         "Cannot write to standard output: No space left on device\n"},
        // Nothing else may take descriptor 1: the port opened next would.
        {{"show"}, closed, "Cannot write to standard output: Bad file descriptor\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front() + " " + c.said);
        // One node serves all the cases. Without this, the check of requests below would also see
        // those of earlier cases.
        node.clear_log();
        const CliResult r = run_cli(c.args, c.child);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.err, c.said);
        // With descriptor 1 closed, the next file opened could get that number, and the printed
        // text would then go to the node as if it were a request. Bytes that are not a 4-byte
        // request would show up here.
        for (const auto& req : node.requests()) {
            EXPECT_EQ(req.bytes.size(), 4u) << "only requests reach the node";
        }
    }
}

TEST_F(Cli, AStopDuringApplySaysWhatWasWrittenAndTheNodeAgrees) {
    const std::string settings = file("s.txt", settings_with(sample_gnss(), "mag_rate", "99"));
    struct Case {
        int signal;
        std::chrono::milliseconds after;
    };
    // The delays aim at different moments between the first request and the confirmation. Which
    // one a run hits is not fixed, so the test accepts any outcome and asks only that the
    // program's report and the node's state agree.
    const Case cases[] = {{SIGINT, 30ms}, {SIGINT, 100ms}, {SIGINT, 300ms}, {SIGTERM, 100ms}};
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.signal) + " after " + std::to_string(c.after.count()) +
                     " ms");
        auto& node = plug_gnss("ttyACM" + std::to_string(i));
        CliChild apply({"apply", settings});
        // Timed from its first request, when the program is up and speaking.
        ASSERT_TRUE(node.wait_for_requests(1));
        std::this_thread::sleep_for(c.after);
        apply.signal(c.signal);
        const CliResult r = apply.finish();
        const bool saved = node.config_gnss().mag_rate == 99;
        EXPECT_EQ(saved, received_save(node));
        if (r.exit_code == 0) {
            EXPECT_EQ(r.err, "Saved: the node reports the new settings\n");
            EXPECT_TRUE(saved);
        } else {
            // The shell's convention for a signal: SIGINT is 2 and gives 130, SIGTERM is 15 and
            // gives 143.
            EXPECT_EQ(r.exit_code, 128 + c.signal) << r.err;
            EXPECT_EQ(r.err, saved ? "Stopped before the node reported its settings: written, "
                                     "not yet confirmed\n"
                                   : "Stopped before a node answered: not written\n");
        }
        bed->unplug("ttyACM" + std::to_string(i++));
        nodes.clear();
    }
}

TEST_F(Cli, WithTwoNodesEachCommandSaysWhichItUsesAndEachSetsUpBoth) {
    const auto plug_at = [&](const std::string& name, int socket) -> sim::Device& {
        auto& d = plug_gnss(name);
        // udev's path rules and the by-path link they make, which the mocked
        // tree does not run.
        const std::string id_path = "pci-0000:00:14.0-usb-0:" + std::to_string(socket) + ":1.0";
        std::ofstream(bed->root_dir() + bed->syspath(name) + "/uevent", std::ios::app)
            << "ID_PATH=" << id_path << "\nDEVLINKS=/dev/serial/by-path/" << id_path << "\n";
        std::filesystem::create_directories(bed->root_dir() + "/dev/serial/by-path");
        // The link is relative and starts two folders below /dev, so "../../ttyACM0" leads to the
        // tty inside the mocked tree and not to the machine's own /dev.
        std::filesystem::create_symlink("../../" + name,
                                        bed->root_dir() + "/dev/serial/by-path/" + id_path);
        return d;
    };
    auto& first = plug_at("ttyACM0", 1);
    auto& second = plug_at("ttyACM1", 2);
    ConfigGnss other = sample_gnss();
    // A rate of 42 makes the two nodes distinguishable, so the text printed by `show` proves which
    // of them was read.
    other.mag_rate = 42;
    second.set_config(other);

    const CliResult shown = run_cli({"show"});
    EXPECT_EQ(shown.exit_code, 0) << shown.err;
    EXPECT_EQ(shown.err,
              "More than one node fits. Using /dev/ttyACM0 "
              "(/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0); also fits: /dev/ttyACM1 "
              "(/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0). Name one with --port.\n");
    EXPECT_EQ(shown.out, node_settings::settings_text(Config{sample_gnss()}));
    const CliResult by_path =
        run_cli({"show", "--port", "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0"});
    EXPECT_EQ(by_path.exit_code, 0) << by_path.err;
    EXPECT_EQ(by_path.out, node_settings::settings_text(Config{other}));

    // Both already plugged in: one, then the other, each once.
    const std::string settings = file("s.txt", settings_with(sample_gnss(), "mag_rate", "99"));
    CliChild each({"apply", settings, "--each"});
    ASSERT_TRUE(each.wait_lines(2)) << each.out();
    // Both nodes stay plugged in. The pause gives the program time to take one of them a second
    // time, which would appear as a third line.
    std::this_thread::sleep_for(500ms);
    each.signal(SIGINT);
    const CliResult r = each.finish();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const auto lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 2u) << r.out;
    EXPECT_EQ(fields_of(lines[0], '\t')[1], "/dev/ttyACM0");
    EXPECT_EQ(fields_of(lines[1], '\t')[1], "/dev/ttyACM1");
    EXPECT_EQ(first.config_gnss().mag_rate, 99);
    EXPECT_EQ(second.config_gnss().mag_rate, 99);
    EXPECT_NE(r.err.find("2 nodes: 2 passed, 0 failed"), std::string::npos) << r.err;
}

TEST_F(Cli, ApplyReadsNoMoreThanASettingsTextFromAnything) {
    auto& node = plug_gnss();
    const std::string big = dir + "/big.txt";
    {
        std::ofstream f(big);
        // 1 << 20 is 1,048,576 bytes, and a hundred of them are the "100.0 MiB" the message names.
        const std::string mb(1 << 20, 'a');
        for (int i = 0; i < 100; ++i) f << mb;
    }
    // 100 MB on standard input through a pipe, written by a thread that
    // stops when the program lets go of its end.
    int pipe_ends[2];
    // Close-on-exec keeps both ends out of the children. The copy that dup2 puts on standard input
    // does not inherit that flag, so it alone survives the exec.
    ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
    std::thread writer([w = pipe_ends[1]] {
        // With SIGPIPE blocked in this thread, writing to a pipe without a reader returns an error
        // and ends the loop. Otherwise the signal would end the whole test program.
        sigset_t pipe_only;
        sigemptyset(&pipe_only);
        sigaddset(&pipe_only, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &pipe_only, nullptr);
        const std::string mb(1 << 20, 'a');
        for (int i = 0; i < 100; ++i)
            if (::write(w, mb.data(), mb.size()) < 0) break;
        ::close(w);
    });
    const int piped = pipe_ends[0];
    struct Case {
        std::vector<std::string> args;
        ChildOptions child;
        std::string said;
    };
    const Case cases[] = {
        {{"apply", "/dev/zero"}, {}, "/dev/zero is a device or a socket, not a settings file\n"},
        {{"apply", big},
         {},
         big + " is 100.0 MiB, and a settings file is at most 64 KiB: this is not one\n"},
        {{"apply", "-"},
         {.before_exec = [piped] { ::dup2(piped, STDIN_FILENO); }},
         "Standard input holds more than 64 KiB, and a settings file is at most that: this is "
         "not one\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const CliResult r = run_cli(c.args, c.child);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.err, c.said);
    }
    ::close(piped);
    // Joined only after the test's own read end is closed. While that is open the pipe still has a
    // reader, and the writer would stay blocked on a full pipe for good.
    writer.join();
    // A pipe that holds a settings text is read (`apply <(nodeward-cli show)`).
    const std::string text = settings_with(sample_gnss(), "mag_rate", "98");
    // Being no regular file is not enough to be refused: /dev/zero was turned away, but a pipe
    // with a short text is read to its end.
    const CliResult from_pipe = run_cli({"apply", "/dev/stdin"}, {.input = text});
    EXPECT_EQ(from_pipe.exit_code, 0) << from_pipe.err;
    EXPECT_EQ(node.config_gnss().mag_rate, 98);
}

TEST_F(Cli, EachSaysOnceWhyItWaitsAndALogItCannotWriteIsStatusTwo) {
    plug_gnss().set_faults({.silent = true});
    const std::string settings = file("s.txt", settings_with(sample_gnss(), "mag_rate", "99"));
    {
        CliChild each({"apply", settings, "--each"});
        ASSERT_TRUE(each.wait_err("Found /dev/ttyACM0, but the device does not answer"));
        // Time for several more attempts on the silent node, in which a repeated message would
        // appear.
        std::this_thread::sleep_for(1s);
        each.signal(SIGINT);
        const CliResult r = each.finish();
        EXPECT_EQ(r.exit_code, 0) << r.err;
        const std::string said = "Found /dev/ttyACM0, but the device does not answer";
        // The first and the last place of the text are the same, so it occurs once. wait_err has
        // already seen it, so this is not a match of two failed searches.
        EXPECT_EQ(r.err.find(said), r.err.rfind(said)) << r.err;
    }
    nodes.front()->clear_faults();
    // /dev/full can be opened and fails only when written to, so the fault appears after the node
    // has been set up. The node still counts as passed, and only the final status tells of the
    // log.
    CliChild each({"apply", settings, "--each", "--log", "/dev/full"});
    ASSERT_TRUE(each.wait_lines(1)) << each.out();
    each.signal(SIGINT);
    const CliResult r = each.finish();
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_NE(r.err.find("Cannot write to the log /dev/full: No space left on device"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("1 node: 1 passed, 0 failed; the log /dev/full is incomplete"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(nodes.front()->config_gnss().mag_rate, 99);
}

TEST_F(Cli, RecordMakesItsFileOnlyForANodeAndFollowsItThroughAnUnplug) {
    // No node: no file, and an earlier recording stays as it was.
    const std::string rec = dir + "/run.pcap";
    const std::string earlier = file("earlier.pcap", "an earlier recording");
    for (const std::string& target : {rec, earlier}) {
        const CliResult none = run_cli({"record", target, "--wait", "0.3"});
        EXPECT_EQ(none.exit_code, 3) << none.err;
        EXPECT_NE(none.err.find("Nothing recorded"), std::string::npos) << none.err;
    }
    EXPECT_FALSE(std::filesystem::exists(rec));
    std::ifstream in(earlier);
    std::stringstream kept;
    kept << in.rdbuf();
    EXPECT_EQ(kept.str(), "an earlier recording");
    // Only earlier.pcap may be in the folder. Counting the entries also finds a temporary file
    // under any other name.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}),
              1);  // nothing hidden left

    auto& node = plug_rx();
    // The four seconds cover about 1.2 s of records, about a second without the node, and the rest
    // for records after it is back.
    CliChild recording({"record", rec, "--seconds", "4"});
    ASSERT_TRUE(recording.wait_err("Recording to"));
    std::this_thread::sleep_for(1200ms);
    bed->pull_out("ttyACM0");
    node.set_faults({.silent = true});  // where the tty cannot be hung up
    ASSERT_TRUE(recording.wait_err("The node was unplugged; recording goes on"));
    std::this_thread::sleep_for(1s);
    // The node can answer again before its port returns, so the program does not meet a port that
    // is back but still silent.
    node.clear_faults();
    bed->plug_back("ttyACM0");
    ASSERT_TRUE(recording.wait_err("The node answers again"));
    const CliResult r = recording.finish();
    EXPECT_EQ(r.exit_code, 0) << r.err;

    const CliResult exported = run_cli({"export", rec, "--csv", dir + "/csv"});
    ASSERT_EQ(exported.exit_code, 0) << exported.err;
    std::ifstream rows(dir + "/csv/run-receiver_channels.csv");
    std::string line;
    std::getline(rows, line);  // the header
    std::vector<double> times;
    while (std::getline(rows, line)) times.push_back(std::stod(fields_of(line, ',').at(0)));
    ASSERT_GT(times.size(), 10u);
    // Rows on both sides of a gap of about a second.
    double widest = 0;
    for (size_t k = 1; k < times.size(); ++k) widest = std::max(widest, times[k] - times[k - 1]);
    // Rows normally come about 0.1 s apart, so a gap above 0.8 s can only be the unplug. It also
    // shows that the times kept running meanwhile and were not joined up.
    EXPECT_GT(widest, 0.8);
    // The node is back about 2.2 s after recording began, so a span of more than 2.5 s needs rows
    // from after the replug.
    EXPECT_GT(times.back() - times.front(), 2.5);
}

}  // namespace
