// The lines under the header that name the other nodes, in a headless ImGui:
// what they say, in which colour, and what "Switch to it" sends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "src/ui/logic/format.h"
#include "src/ui/panels/port_choice.h"
#include "tests/ui_test_support.h"

namespace {

// Prepares a NodeView and an OtherPorts by hand, draws other_nodes_line from them in a headless
// ImGui, then reads back the strings, colours and positions drawn and the commands that clicks
// send. KeptCommands sits between the two sides: it answers the window from the fixture's own
// members and appends what the window sends to a list there. So a test edits those members first,
// draws, and only then looks at the result. The text of a port is checked apart from this, without
// a window.
PortAddress address(const std::string& device, const std::string& id_path) {
    PortAddress a;
    // strncpy adds no NUL when it reaches its limit, so the limit stays one below the array's size
    // and the copy never touches the last byte.
    std::strncpy(a.device.data(), device.c_str(), a.device.size() - 1);
    std::strncpy(a.id_path.data(), id_path.c_str(), a.id_path.size() - 1);
    return a;
}

TEST(PortText, DevicePathAndUsbPath) {
    // No NUL anywhere in device: port_text has to stop at the array's end, which gives the 64 x's
    // expected below.
    PortAddress unterminated;
    std::fill_n(unterminated.device.data(), unterminated.device.size(), 'x');
    struct Case {
        PortAddress port;
        std::string text;
    };
    const Case cases[] = {
        {address("/dev/ttyACM1", "pci-0000:00:14.0-usb-0:3:1.0"),
         "/dev/ttyACM1 at pci-0000:00:14.0-usb-0:3:1.0"},
        {address("/dev/ttyACM1", ""), "/dev/ttyACM1"},
        {PortAddress{}, ""},
        {unterminated, std::string(64, 'x')},
    };
    for (const auto& c : cases) EXPECT_EQ(ui::port_text(c.port), c.text);
}

// Hands the window the view the test prepared; keeps what the window sends.
class KeptCommands final : public LinkControl {
  public:
    KeptCommands(const NodeView& view, const OtherPorts& others, std::vector<LinkCommand>& sent)
        : view_(view), others_(others), sent_(sent) {}
    // Counts seq up even when the view is the same, so no two refreshes in a row see the same
    // number.
    bool snapshot(NodeView& out, uint64_t& seq) const override {
        out = view_;
        ++seq;
        return true;
    }
    OtherPorts other_ports() const override { return others_; }
    bool send(const LinkCommand& command) override {
        sent_.push_back(command);
        return true;
    }

  private:
    // References, not copies: what a test changes after SetUp shows in the next frame, and the
    // objects must outlive every call made through this link.
    const NodeView& view_;
    const OtherPorts& others_;
    std::vector<LinkCommand>& sent_;
};

class OtherNodesLine : public testing::Test {
  protected:
    void SetUp() override { state.use_link(std::make_unique<KeptCommands>(node, others, sent)); }
    // Returns the drawing as a function because gui.click needs it too, to draw the window while
    // it clicks.
    std::function<void()> drawer() {
        // In a window as wide as the display, as under the real header.
        return [this] {
            state.refresh();
            const ImGuiViewport* vp = ImGui::GetMainViewport();
            ImGui::SetNextWindowPos(vp->WorkPos);
            ImGui::SetNextWindowSize(vp->WorkSize);
            ImGui::Begin("##lines", nullptr, ImGuiWindowFlags_NoDecoration);
            ui::other_nodes_line(state);
            ImGui::End();
        };
    }
    void draw() { gui.frame(drawer()); }

    ui_test::HeadlessGui gui;
    NodeView node;      // the link's view
    OtherPorts others;  // beside it
    State state;
    std::vector<LinkCommand> sent;
};

TEST_F(OtherNodesLine, OneNodeAndNoSwitchDrawNothing) {
    node.connected = true;
    // The current port alone earns no line; that takes chosen, another port or a missed one.
    others.current = address("/dev/ttyACM0", "pci-0000:00:14.0-usb-0:2:1.0");
    draw();
    EXPECT_TRUE(gui.strings().empty());
}

TEST_F(OtherNodesLine, NamesEachOtherNodeAndSwitchesToTheOneClicked) {
    OtherPorts& o = others;
    o.current = address("/dev/ttyACM1", "pci-0000:00:14.0-usb-0:3:1.0");
    o.chosen = true;
    o.ports[0] = address("/dev/ttyACM0", "pci-0000:00:14.0-usb-0:2:1.0");
    o.ports[1] = address("/dev/ttyUSB0", "");
    o.count = 2;
    o.beyond = 3;
    o.missed = address("/dev/ttyACM5", "pci-0000:00:14.0-usb-0:6:1.0");
    draw();
    const std::vector<std::string> drawn = gui.strings();
    const std::vector<std::string> lines{
        "On the node you switched to: /dev/ttyACM1 at pci-0000:00:14.0-usb-0:3:1.0",
        "Another node: /dev/ttyACM0 at pci-0000:00:14.0-usb-0:2:1.0",
        "Switch to it",
        "Another node: /dev/ttyUSB0",
        "Switch to it",
        "and 3 more nodes not listed here",
    };
    // Strictly more, as the missed line adds at least one string; this also keeps the range below
    // inside drawn.
    ASSERT_GT(drawn.size(), lines.size());
    EXPECT_EQ(std::vector<std::string>(drawn.begin(), drawn.begin() + lines.size()), lines);
    // The last line may wrap at the window's edge.
    std::string missed;
    // Joins the wrapped pieces with one space, so the comparison holds wherever the line broke.
    for (size_t i = lines.size(); i < drawn.size(); ++i)
        missed += (missed.empty() ? "" : " ") + drawn[i];
    EXPECT_EQ(missed,
              "Cannot switch to /dev/ttyACM5 at pci-0000:00:14.0-usb-0:6:1.0: it is no longer "
              "plugged in");
    const auto chosen = gui.find_containing("On the node you switched to");
    const auto missed_line = gui.find_containing("Cannot switch to");
    ASSERT_TRUE(chosen && missed_line);
    EXPECT_EQ(chosen->colour, ui_test::packed(ui_format::kLightGreen));
    EXPECT_EQ(missed_line->colour, ui_test::packed(ui_format::kWarning));

    // The second button: the second line's port.
    std::vector<ui_test::ScreenText> buttons;
    // Both buttons carry the same label, so only their order and height tell which port each
    // belongs to.
    for (const auto& t : gui.texts())
        if (t.text == "Switch to it") buttons.push_back(t);
    ASSERT_EQ(buttons.size(), 2u);
    const auto line = gui.find("Another node: /dev/ttyUSB0");
    ASSERT_TRUE(line);
    EXPECT_NEAR(buttons[1].centre().y, line->centre().y, 2.0f);  // on the same line
    gui.click(buttons[1].centre(), drawer());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].kind, LinkCommand::Kind::SwitchPort);
    EXPECT_EQ(sent[0].port, o.ports[1]);
    // Each command the window sends has an id of its own, one more than the last.
    gui.click(buttons[0].centre(), drawer());
    // The first button's centre, measured before any click, still holds: KeptCommands only records
    // a switch, so the lines stay where they were.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].port, o.ports[0]);
    EXPECT_EQ(sent[1].id, sent[0].id + 1);
}

}  // namespace
